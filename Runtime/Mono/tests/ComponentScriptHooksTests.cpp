/*
 * Adds, refuses, copies and destroys script components through a live test runtime, then compares
 * component counts, script ids and exact refusal texts. The fixture loads the assemblies before a
 * test and keeps lists of the GameObjects and script assets that its helpers make, so that
 * TearDown can destroy the GameObjects first and the assets after them. Call order inside a test
 * matters: a class added after its script asset was made takes that asset's id, while one added
 * through the Add helper without an asset keeps id 0. Most tests start from a GameObject with a
 * Transform at index 0, and the expected counts include it.
 */
#include "Runtime/Mono/ComponentScriptHooks.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// Adding and removing script components through a real runtime. The test scripts'
// rule: a class whose name ends in "Probe" requires a Component.
class ComponentScriptHooksTest : public testing::Test
{
protected:
    // When the assertion fails, gtest skips the test body but still runs TearDown, which then
    // finds both lists empty and does nothing.
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
    }
    // GameObjects go before script assets, so the script components are destroyed while the assets
    // they refer to still exist. The lists hold raw pointers: a test must not itself destroy what
    // NewGameObject or Script returned, or this would touch a dead object.
    void TearDown() override
    {
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        for (MonoScript* script : scripts)
        {
            // The assets were produced by hand, so the fixture owns them and has to run the
            // main-thread cleanup itself before the delete.
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
    }

    // Makes the script asset of a class in the Game namespace of GameScripts.dll. Components of
    // that class added afterwards report this asset's instance id, so tests call it before Add
    // when they want the asset and leave it out when they want the class alone. The fixture keeps
    // ownership of the returned pointer.
    MonoScript* Script(const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The last argument is the editor flag. It is false here; the refusal test builds its own
        // assets because it has to vary it.
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        return script;
    }

    // Makes an active GameObject that TearDown destroys. A null firstComponent ends the argument
    // list at once and gives a GameObject without components. The name matters: several expected
    // messages contain 'holder'.
    GameObject* NewGameObject(const char* firstComponent)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags("holder", true, 0, firstComponent, nullptr);
        gameObjects.push_back(gameObject);
        return gameObject;
    }

    // Both lookups go by assembly, namespace and class name and need the assemblies that SetUp
    // loads. Asking twice for one class gives equal pointers, which the comparisons with
    // GetScriptClass depend on.
    static ManagedClassPtr Class(const char* name) { return scripting::FindClass("GameScripts.dll", "Game", name); }
    static ManagedClassPtr EngineClass(const char* name) { return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name); }

    // Adds a script by class and expects it to succeed without an error text. A null result is
    // handed on, so callers assert on it before use. Tests that expect a refusal call AddComponent
    // themselves, because the check on the text here would fail them.
    MonoBehaviour* Add(GameObject* gameObject, const char* className)
    {
        EngineString error;
        Component* added = AddComponent(*gameObject, &MonoBehaviour::s_TypeRecord, Class(className), &error);
        EXPECT_EQ("", std::string(error.c_str()));
        return static_cast<MonoBehaviour*>(added);
    }

    MonoManager* manager = nullptr;
    // Destroyed in TearDown in the order they were added. A GameObject that comes from elsewhere,
    // such as a clone, has to be pushed here by the test.
    std::vector<GameObject*> gameObjects;
    std::vector<MonoScript*> scripts;
};
} // namespace

// Counter gets a script asset and PlainStart gets none, so the two additions take different ways
// to their script and must both end with a managed instance.
TEST_F(ComponentScriptHooksTest, AnAddedScriptComponentGetsItsScriptAssetOrElseItsClass)
{
    MonoScript* script = Script("Counter");
    GameObject* gameObject = NewGameObject("Transform");

    // Only the class is passed in, so a matching instance id shows that the asset was found from
    // the class.
    MonoBehaviour* withAsset = Add(gameObject, "Counter");
    ASSERT_NE(nullptr, withAsset);
    EXPECT_EQ(script->GetInstanceID(), withAsset->GetScriptInstanceID());
    EXPECT_EQ(Class("Counter"), withAsset->GetScriptClass());
    EXPECT_NE(nullptr, withAsset->GetInstance());
    EXPECT_TRUE(withAsset->DidAwake());

    // No script asset for the class: the class alone.
    MonoBehaviour* classOnly = Add(gameObject, "PlainStart");
    ASSERT_NE(nullptr, classOnly);
    EXPECT_EQ(0, classOnly->GetScriptInstanceID());
    EXPECT_EQ(Class("PlainStart"), classOnly->GetScriptClass());
    EXPECT_NE(nullptr, classOnly->GetInstance());
    // The Transform plus the two scripts: 1 + 2 = 3.
    EXPECT_EQ(3, gameObject->GetComponentCount());
}

// StateProbe requires a Component by the rule of the test scripts. The steps ask about removing
// the Counter while it is the one component that meets this, then with a replacement named, with a
// second Counter beside it, and with a Transform beside it.
TEST_F(ComponentScriptHooksTest, ARemovalAScriptStillNeedsIsRefusedNamingBothScripts)
{
    Script("Counter");
    Script("StateProbe");
    // No Transform: the counter is the only other Component the probe can lean on.
    GameObject* gameObject = NewGameObject(nullptr);
    // The counter goes on first, so the probe's requirement is already met when the probe is
    // added.
    MonoBehaviour* counter = Add(gameObject, "Counter");
    MonoBehaviour* probe = Add(gameObject, "StateProbe");
    ASSERT_NE(nullptr, counter);
    ASSERT_NE(nullptr, probe);

    // Starts with leftover text to show that a refusal replaces the string and does not append to
    // it.
    EngineString error("stale");
    EXPECT_FALSE(CanRemoveComponent(*counter, &error));
    EXPECT_EQ("Can't remove Counter (Script) because StateProbe (Script) depends on it", std::string(error.c_str()));
    // A replacement whose managed class is a Component keeps the requirement met.
    EXPECT_TRUE(CanRemoveComponent(*counter, &Transform::s_TypeRecord, &error));
    // An accepted check also empties the string, so the refusal text from the call before is gone.
    EXPECT_EQ("", std::string(error.c_str()));
    // The probe itself needs nothing of the counter's removal check.
    EXPECT_TRUE(CanRemoveComponent(*probe, &error));

    // A second component of the same script stays: accepted.
    MonoBehaviour* second = Add(gameObject, "Counter");
    // The GameObject now holds counter, probe and second counter. With the first one gone, the
    // probe still has the last to lean on.
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(CanRemoveComponent(*counter, &error));
    EXPECT_EQ("", std::string(error.c_str()));

    // Another Component on the GameObject satisfies the probe as well.
    GameObject* withTransform = NewGameObject("Transform");
    MonoBehaviour* lone = Add(withTransform, "Counter");
    ASSERT_NE(nullptr, Add(withTransform, "StateProbe"));
    EXPECT_TRUE(CanRemoveComponent(*lone, &error));
}

// Covers the two entry points scripts use. Both answer with the managed instance and not the
// native component, so the tests fetch the native side by index.
TEST_F(ComponentScriptHooksTest, ScriptsAddComponentsByTypeAndByName)
{
    GameObject* gameObject = NewGameObject("Transform");
    // Taken before anything is added, so it doubles as the index of the next component: count is
    // 1, the first addition lands at index 1 and the second at index 2.
    const int32_t count = gameObject->GetComponentCount();
    {
        // A script class without a script asset gets one made; the answer is the instance.
        ManagedObjectPtr added = AddComponentWithType(*gameObject, scripting::GetTypeObjectOfClass(Class("Counter")));
        ASSERT_NE(nullptr, added);
        auto* behaviour = static_cast<MonoBehaviour*>(gameObject->GetComponentAtIndex(count));
        EXPECT_EQ(behaviour->GetInstance(), added);
        // A nonzero id is the sign of the asset that was made. A class added through AddComponent
        // without an asset, like PlainStart in the first test, stays at 0.
        EXPECT_NE(0, behaviour->GetScriptInstanceID());
    }
    // A null klass stands for a null type object; the loop passes it on as null instead of asking
    // for the type of no class.
    struct Refusal
    {
        ManagedClassPtr klass;
        const char* message;
    };
    const Refusal refusals[] = {
        {EngineClass("MonoBehaviour"),
            "AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead."},
        {EngineClass("YieldInstruction"), "AddComponent asking for \"YieldInstruction\" which is not a Quarn engine type."},
        {EngineClass("Object"), "Can't add component because 'Object' is not derived from Component."},
        {nullptr, "AddComponent asking for invalid type"},
    };
    for (const Refusal& refusal : refusals)
    {
        // A new log for each row, so a message from an earlier refusal cannot satisfy this one.
        CapturedLog log;
        EXPECT_EQ(nullptr, AddComponentWithType(*gameObject, refusal.klass != nullptr ? scripting::GetTypeObjectOfClass(refusal.klass) : nullptr));
        EXPECT_TRUE(log.Contains(refusal.message)) << refusal.message << "\n" << log.Text();
    }
    // The four refusals added nothing: 1 Transform + 1 Counter = 2.
    EXPECT_EQ(count + 1, gameObject->GetComponentCount());

    // By name: a script asset's class, then an unknown name logged.
    Script("PlainStart");
    // The name is given with its namespace. The asset made on the line before is what lets it be
    // found.
    ManagedObjectPtr byName = AddComponentWithName(*gameObject, "Game.PlainStart");
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(Class("PlainStart"), static_cast<MonoBehaviour*>(gameObject->GetComponentAtIndex(count + 1))->GetScriptClass());
    CapturedLog log;
    EXPECT_EQ(nullptr, AddComponentWithName(*gameObject, "NoSuchThing"));
    EXPECT_TRUE(log.Contains("Can't add component because class 'NoSuchThing' doesn't exist!")) << log.Text();
}

// Checks order through indices: when a script needs another component, the needed one is created
// first and takes the lower index.
TEST_F(ComponentScriptHooksTest, AScriptsRequiredComponentsAreAddedFirst)
{
    Script("Counter");
    Script("CounterNeeder");
    GameObject* gameObject = NewGameObject("Transform");
    // A required script class with a script asset: its component comes first.
    MonoBehaviour* needer = Add(gameObject, "CounterNeeder");
    ASSERT_NE(nullptr, needer);
    // One Add call grew the GameObject by two: Transform at 0, the required Counter at 1, the
    // needer at 2.
    ASSERT_EQ(3, gameObject->GetComponentCount());
    EXPECT_EQ(Class("Counter"), static_cast<MonoBehaviour*>(gameObject->GetComponentAtIndex(1))->GetScriptClass());
    // The caller gets the component it asked for, not the one added on its behalf.
    EXPECT_EQ(needer, gameObject->GetComponentAtIndex(2));
    // Met by then: a second one adds nothing more.
    ASSERT_NE(nullptr, Add(gameObject, "CounterNeeder"));
    EXPECT_EQ(4, gameObject->GetComponentCount());

    // An engine class: the native RectTransform takes the Transform's place first.
    Script("RectTransformNeeder");
    GameObject* other = NewGameObject("Transform");
    ASSERT_NE(nullptr, Add(other, "RectTransformNeeder"));
    // The Transform was replaced and not joined, so the count is 2 (RectTransform and script) and
    // not 3, and index 0 is kept.
    ASSERT_EQ(2, other->GetComponentCount());
    EXPECT_STREQ("RectTransform", other->GetComponentAtIndex(0)->GetType()->className);

    // A required script class without a script asset counts as met.
    GameObject* third = NewGameObject("Transform");
    Script("UnlistedNeeder");
    ASSERT_NE(nullptr, Add(third, "UnlistedNeeder"));
    // Transform and needer only, 1 + 1 = 2: nothing was created for the requirement, and the
    // addition still succeeded.
    EXPECT_EQ(2, third->GetComponentCount());
}

// An abstract class cannot be created to meet the requirement, so the request fails as a whole and
// the text offers the concrete classes instead.
TEST_F(ComponentScriptHooksTest, AScriptRequiringAnAbstractEngineClassIsRefusedNamingItsConcreteClasses)
{
    Script("AudioBehaviourNeeder");
    GameObject* gameObject = NewGameObject("Transform");
    EngineString error;
    EXPECT_EQ(nullptr, AddComponent(*gameObject, &MonoBehaviour::s_TypeRecord, Class("AudioBehaviourNeeder"), &error));
    const std::string text(error.c_str());
    EXPECT_EQ("Adding component failed. Add required component of type 'AudioListener' or 'AudioSource' to the game object 'holder' first.", text);
    // Without an error string the refusal is quiet; nothing is added either way.
    EXPECT_EQ(nullptr, AddComponent(*gameObject, &MonoBehaviour::s_TypeRecord, Class("AudioBehaviourNeeder"), nullptr));
    EXPECT_EQ(1, gameObject->GetComponentCount());
}

// Runs the validation directly for three unusable assets and for null, then once through
// AddComponent. That last part relies on the NotAScript asset made in the loop still being there.
TEST_F(ComponentScriptHooksTest, ScriptAssetsThatCannotBeAttachedAreRefused)
{
    struct Case
    {
        const char* className;
        bool editor;
        const char* message;
    };
    const Case cases[] = {
        // The editor flag counts only for a script that is not a valid component.
        {"GenericScript`1", true, "Can't add script behaviour GenericScript`1 because it is an editor script. To attach a script it needs to be outside the 'Editor' folder."},
        {"AbstractScript", false, "Can't add script behaviour AbstractScript. The script class can't be abstract!"},
        {"NotAScript", false, "Can't add script behaviour NotAScript. The script needs to derive from MonoBehaviour!"},
    };
    for (const Case& each : cases)
    {
        // Built by hand instead of with Script(), since the editor flag and the name vary by row.
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), each.className, "Game", "GameScripts.dll", each.editor);
        script->SetName(each.className);
        script->Awake(kAwakeDefault);
        // Handing it to the fixture keeps the asset alive for the AddComponent part below and gets
        // it deleted in TearDown.
        scripts.push_back(script);
        EngineString error;
        EXPECT_FALSE(ValidateScriptForAddComponent(script, &error)) << each.className;
        EXPECT_EQ(each.message, std::string(error.c_str()));
    }
    EngineString error;
    EXPECT_FALSE(ValidateScriptForAddComponent(nullptr, &error));
    EXPECT_EQ("Can't add script behaviour because the script couldn't be found.", std::string(error.c_str()));

    // Through AddComponent: a script asset that cannot be attached refuses the request.
    GameObject* gameObject = NewGameObject("Transform");
    // Drops the text of the null check, so the comparison below can only match what AddComponent
    // wrote.
    error = EngineString();
    EXPECT_EQ(nullptr, AddComponent(*gameObject, &MonoBehaviour::s_TypeRecord, Class("NotAScript"), &error));
    EXPECT_EQ("Can't add script behaviour NotAScript. The script needs to derive from MonoBehaviour!", std::string(error.c_str()));
    EXPECT_EQ(1, gameObject->GetComponentCount());
}

// The limit is tested in both directions of the inheritance: base then base, base then derived,
// derived then base.
TEST_F(ComponentScriptHooksTest, AClassAllowedOnceRefusesASecondOfItOrOfWhatDerivesFromIt)
{
    Script("SingleCounter");
    Script("DerivedCounter");
    struct Case
    {
        const char* existing;
        const char* added;
        const char* message;
    };
    // In the last row the class that carries the limit is not the one already present, so the
    // message gets a second line naming the limited class.
    const Case cases[] = {
        {"SingleCounter", "SingleCounter", "Can't add 'SingleCounter' to holder because a 'SingleCounter' is already added to the game object!"},
        {"SingleCounter", "DerivedCounter", "Can't add 'DerivedCounter' to holder because a 'SingleCounter' is already added to the game object!"},
        {"DerivedCounter", "SingleCounter",
            "Can't add 'SingleCounter' to holder because a 'DerivedCounter' is already added to the game object!\n"
            "A GameObject can only contain one 'SingleCounter' component."},
    };
    for (const Case& each : cases)
    {
        // A new GameObject for each row; components left from an earlier row would trigger the
        // limit too early.
        GameObject* gameObject = NewGameObject("Transform");
        ASSERT_NE(nullptr, Add(gameObject, each.existing));
        EngineString error;
        EXPECT_EQ(nullptr, AddComponent(*gameObject, &MonoBehaviour::s_TypeRecord, Class(each.added), &error));
        EXPECT_EQ(each.message, std::string(error.c_str()));
        // Transform and the existing script: the refused one left nothing behind.
        EXPECT_EQ(2, gameObject->GetComponentCount());
    }
    // Other scripts are not limited.
    GameObject* gameObject = NewGameObject("Transform");
    Script("Counter");
    ASSERT_NE(nullptr, Add(gameObject, "Counter"));
    ASSERT_NE(nullptr, Add(gameObject, "Counter"));
}

// Calls the internal entry points directly, with no error string. Given the asset or given just
// the class, the component must end up with the same script id.
TEST_F(ComponentScriptHooksTest, ScriptComponentsMadeFromAScriptAssetOrClassDirectly)
{
    MonoScript* script = Script("Counter");
    GameObject* gameObject = NewGameObject("Transform");
    auto* fromAsset = static_cast<MonoBehaviour*>(AddComponentInternalWithScript(*gameObject, &MonoBehaviour::s_TypeRecord, script, nullptr));
    ASSERT_NE(nullptr, fromAsset);
    EXPECT_EQ(script->GetInstanceID(), fromAsset->GetScriptInstanceID());
    auto* fromClass =
        static_cast<MonoBehaviour*>(AddComponentInternalWithScriptClass(*gameObject, &MonoBehaviour::s_TypeRecord, Class("Counter"), nullptr));
    ASSERT_NE(nullptr, fromClass);
    EXPECT_EQ(script->GetInstanceID(), fromClass->GetScriptInstanceID());

    // Without a GameObject, with its script's instance.
    auto* loose = static_cast<MonoBehaviour*>(CreateComponentWithoutGameObject(&MonoBehaviour::s_TypeRecord, script, nullptr));
    ASSERT_NE(nullptr, loose);
    // It belongs to no GameObject, so TearDown would not reach it; the test destroys it at the
    // end.
    EXPECT_EQ(nullptr, loose->GetGameObjectPtr());
    EXPECT_EQ(script->GetInstanceID(), loose->GetScriptInstanceID());
    EXPECT_NE(nullptr, loose->GetInstance());
    DestroyObjectImmediate(loose);
}

// Two ways of asking twice: from the script's own OnDestroy, and from native code after
// OnWillDestroy has run. In both, the second request is refused with the same message.
TEST_F(ComponentScriptHooksTest, AScriptComponentIsNotDestroyedAgainWhileItIsBeingDestroyed)
{
    GameObject* gameObject = NewGameObject("Transform");
    {
        // Its OnDestroy asks for its destruction: refused, the first one goes on.
        MonoBehaviour* behaviour = Add(gameObject, "SelfDestroyingOnDestroy");
        ASSERT_NE(nullptr, behaviour);
        // Kept because the pointer must not be used after the destruction; the table is asked by
        // id instead.
        const int32_t id = behaviour->GetInstanceID();
        CapturedLog log;
        DestroyObjectImmediate(behaviour);
        EXPECT_EQ(nullptr, FindInstanceIDInTable(id));
        // Only the Transform is left, so the first destruction ran to its end although the nested
        // one was refused.
        EXPECT_EQ(1, gameObject->GetComponentCount());
        EXPECT_EQ(1u, log.Count("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy."))
            << log.Text();
        EXPECT_FALSE(log.Contains("DestroyImmediate should not be called")) << log.Text();
    }
    {
        // Native code asking once its will-destroy step has run: refused, nothing runs.
        MonoBehaviour* behaviour = Add(gameObject, "Counter");
        ASSERT_NE(nullptr, behaviour);
        const int32_t id = behaviour->GetInstanceID();
        // Called by hand to put the component in the state of one being destroyed, without
        // destroying it.
        behaviour->OnWillDestroy();
        CapturedLog log;
        DestroyObjectImmediate(behaviour);
        // The same object is still registered under its id, and below it still sits at index 1.
        EXPECT_EQ(behaviour, FindInstanceIDInTable(id));
        ASSERT_EQ(2, gameObject->GetComponentCount());
        EXPECT_EQ(behaviour, gameObject->GetComponentAtIndex(1));
        EXPECT_TRUE(log.Contains("Destroying object multiple times.")) << log.Text();
        EXPECT_FALSE(log.Contains("DestroyImmediate should not be called")) << log.Text();
    }
}

// The string is the object's name followed by its full class name in parentheses. A script shows
// its managed class, an engine component its engine class.
TEST_F(ComponentScriptHooksTest, AScriptComponentShowsItsScriptClassInItsDisplayString)
{
    GameObject* gameObject = NewGameObject("Transform");
    MonoBehaviour* behaviour = Add(gameObject, "Counter");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ(std::string(behaviour->GetName()) + " (Game.Counter)", std::string(GetObjectDisplayString(behaviour).c_str()));
    EXPECT_EQ("holder (QuarnEngine.Transform)", std::string(GetObjectDisplayString(gameObject->GetComponentAtIndex(0)).c_str()));
}

// A copy of a script component takes the source's script before its data: the asset
// when there is one, else the class alone, which the stored data does not carry.
TEST_F(ComponentScriptHooksTest, AClonedScriptComponentKeepsItsScriptAssetOrClass)
{
    MonoScript* script = Script("Counter");
    GameObject* gameObject = NewGameObject("Transform");
    ASSERT_NE(nullptr, Add(gameObject, "Counter"));
    MonoBehaviour* classOnly = Add(gameObject, "PlainStart");
    ASSERT_NE(nullptr, classOnly);
    // Makes sure PlainStart has no asset; with one, the class-only path would go untested.
    ASSERT_EQ(0, classOnly->GetScriptInstanceID());
    // A script object without GameObject, given its class alone.
    MonoBehaviour* loose = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    loose->SetScriptClass(Class("PlainStart"), nullptr);

    GameObject* clone = static_cast<GameObject*>(InstantiateObject(*gameObject));
    ASSERT_NE(nullptr, clone);
    // The clone did not come from NewGameObject, so it is recorded here for TearDown.
    gameObjects.push_back(clone);
    ASSERT_EQ(3, clone->GetComponentCount());
    // Cloning keeps component order: Transform at 0, Counter at 1, PlainStart at 2.
    MonoBehaviour* counterClone = static_cast<MonoBehaviour*>(clone->GetComponentAtIndex(1));
    MonoBehaviour* classOnlyClone = static_cast<MonoBehaviour*>(clone->GetComponentAtIndex(2));
    EXPECT_EQ(script->GetInstanceID(), counterClone->GetScriptInstanceID());
    EXPECT_EQ(Class("Counter"), counterClone->GetScriptClass());
    EXPECT_EQ(Class("PlainStart"), classOnlyClone->GetScriptClass());
    EXPECT_NE(nullptr, classOnlyClone->GetInstance());
    // The copy has a managed object of its own and does not share the source's.
    EXPECT_NE(classOnly->GetInstance(), classOnlyClone->GetInstance());

    MonoBehaviour* looseClone = static_cast<MonoBehaviour*>(InstantiateObject(*loose));
    ASSERT_NE(nullptr, looseClone);
    EXPECT_EQ(Class("PlainStart"), looseClone->GetScriptClass());
    // Neither of the two loose objects is in the fixture's lists, so both are destroyed here.
    DestroyObjectImmediate(looseClone);
    DestroyObjectImmediate(loose);
}

/*
 * Tests two queries that scripts make: finding a component by its script class, and turning a tag
 * name into an id or a managed exception. The fixture loads the script assemblies, builds script
 * objects and behaviours on demand, and destroys them after each test. The tag test swaps its own
 * tag manager into the global manager table and puts the earlier one back at the end.
 */
#include "Runtime/Mono/GameObjectScriptQueries.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
class GameObjectScriptQueriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
    }
    // Game objects go first, because their behaviours refer to the scripts by instance ID; the
    // scripts are deleted only once no behaviour uses them.
    void TearDown() override
    {
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        for (MonoScript* script : scripts)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
    }

    // Builds a script object bound to a class name in the Game namespace of GameScripts.dll. The
    // fixture keeps it in the scripts list and deletes it in TearDown, so callers must not. The
    // name need not match a real class: a test below passes one that is expected to match no
    // component.
    MonoScript* Script(const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        return script;
    }

    MonoBehaviour* AddScript(GameObject* gameObject, MonoScript* script)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        // The behaviour is tied to its script by instance ID, so the script has to be alive here.
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        return behaviour;
    }

    MonoManager* manager = nullptr;
    std::vector<GameObject*> gameObjects;
    std::vector<MonoScript*> scripts;
};

// A null name is sent as a null managed object and not as an empty string, so both inputs can be
// tested apart. The managed method's text is returned whether the lookup gave an id or raised.
std::string DescribeTagLookup(const char* name)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames("QuarnTests.dll", "QuarnTests", "TagQuery", "Describe"));
    if (name != nullptr)
        call.AddString(name);
    else
        call.AddNullObject();
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}
} // namespace

TEST_F(GameObjectScriptQueriesTest, AScriptQueryFindsTheFirstComponentOfTheScriptsClassOrDerived)
{
    GameObject* gameObject = CreateGameObjectWithHideFlags("queried", true, 0, "Transform", nullptr);
    gameObjects.push_back(gameObject);
    MonoScript* plain = Script("PlainStart");
    MonoScript* base = Script("BaseEnable");
    MonoScript* derived = Script("DerivedEnable");
    MonoBehaviour* plainBehaviour = AddScript(gameObject, plain);
    MonoBehaviour* derivedBehaviour = AddScript(gameObject, derived);
    // Both behaviours need a managed instance before the class queries mean anything.
    ASSERT_NE(nullptr, plainBehaviour->GetInstance());
    ASSERT_NE(nullptr, derivedBehaviour->GetInstance());

    const TypeRecord* behaviour = &MonoBehaviour::s_TypeRecord;
    // The plain behaviour was added first, so returning the derived one shows that the class is
    // checked and not just the component type. Asking for the base class also accepts the class
    // derived from it.
    EXPECT_EQ(derivedBehaviour, GetComponentOfTypeOrScript(*gameObject, behaviour, base));
    EXPECT_EQ(derivedBehaviour, GetComponentOfTypeOrScript(*gameObject, behaviour, derived));
    EXPECT_EQ(plainBehaviour, GetComponentOfTypeOrScript(*gameObject, behaviour, plain));
    // With MonoBehaviour as the type, a null script matches nothing, although two behaviours are
    // present.
    EXPECT_EQ(nullptr, GetComponentOfTypeOrScript(*gameObject, behaviour, nullptr));
    EXPECT_EQ(nullptr, GetComponentOfTypeOrScript(*gameObject, behaviour, Script("NoSuchScriptClass")));
    // Any other class is the plain component query; the script is not looked at.
    EXPECT_EQ(gameObject->GetTransformPtr(), GetComponentOfTypeOrScript(*gameObject, &Transform::s_TypeRecord, base));
}

TEST_F(GameObjectScriptQueriesTest, ATagNameFromAScriptIsItsIdOrARaisedException)
{
    // Keeps the registration to one per process, even if the test is repeated.
    static bool s_Registered = false;
    if (!s_Registered)
    {
        s_Registered = true;
        scripting::RegisterInternalCall("QuarnTests.TagQuery::TagFromName", reinterpret_cast<const void*>(TagFromScriptString));
    }
    GameManagerTable& managers = GetManagerContext();
    // Saved so that the table can be restored below; it may be null.
    Object* const previous = managers.GetManagerOrNull(kManagerTagManager);
    Object* tags = Object::Produce(&TagManager::s_TypeRecord, &TagManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    // No tags are added by hand, so the ids 0 and 5 expected below are those the manager holds
    // after this reset.
    tags->Reset();
    managers.SetManager(kManagerTagManager, tags);

    const struct
    {
        const char* name;
        std::string expected;
    } cases[] = {{"Untagged", "tag 0"}, {"MainCamera", "tag 5"}, {"Nowhere", "QuarnEngine.QuarnException: Tag: Nowhere is not defined."},
        {"", "System.ArgumentException: Tag: tag name is null or empty."}, {nullptr, "System.ArgumentException: Tag: tag name is null or empty."}};
    for (const auto& entry : cases)
        EXPECT_EQ(entry.expected, DescribeTagLookup(entry.name)) << (entry.name != nullptr ? entry.name : "null");

    // A name too long for the string's inline buffer: the raise leaves no copy of it behind.
    BaseAllocator* strings = GetMemoryManager().GetAllocator(kMemString);
    ASSERT_NE(nullptr, strings);
    // Measured after the cases above have taken the same path, so whatever those calls leave
    // allocated is already in the figure. The 19-character name must then bring the total back to
    // exactly this value.
    const size_t before = strings->GetAllocatedMemorySize();
    EXPECT_EQ("QuarnEngine.QuarnException: Tag: NoTagOfThisLongName is not defined.", DescribeTagLookup("NoTagOfThisLongName"));
    EXPECT_EQ(before, strings->GetAllocatedMemorySize());

    // The table gets its earlier manager back before the temporary one is deleted, so it never
    // points at a dead object.
    managers.SetManager(kManagerTagManager, previous);
    DeleteObject(tags);
}

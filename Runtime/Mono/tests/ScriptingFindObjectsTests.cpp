/*
 * Checks the search for live objects by managed type, and the naming of managed code in addresses
 * and stack traces. The fixture loads the script assemblies and registers a delayed call manager;
 * its helpers create scripts and behaviours and record them in lists, which TearDown works through
 * in a fixed order. A search returns a managed array of wrappers, which is turned back into native
 * pointers to compare with the objects a test made. The test of the search modes asks about
 * membership and order, so other live objects of the same type do not disturb it.
 */
#include "Runtime/Mono/ScriptingFindObjects.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "platform/linux/threads/StackTrace.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// Stands behind the managed Traces.NativeTrace method. It takes the native stack while its managed
// caller is still on it, so frames of both kinds end up in the text.
MonoString* Traces_NativeTrace()
{
    return reinterpret_cast<MonoString*>(scripting::CreateString(GetNativeStackTrace(0).c_str()));
}

class ScriptingFindObjectsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        // The assemblies must be loaded before a test looks up a class in GameScripts.dll.
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        delayed = static_cast<DelayedCallManager*>(Object::Produce(
            &DelayedCallManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerDelayedCallManager, delayed);
    }

    // Behaviours without a game object go first, since no game object would take them along; those
    // added to a game object are not listed separately. Scripts follow once the behaviours that
    // refer to them are gone, and the delayed call manager goes last, after the destroy calls.
    void TearDown() override
    {
        for (MonoBehaviour* behaviour : detached)
            DestroyObjectImmediate(behaviour);
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        for (MonoScript* script : scripts)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
        // The entry is cleared before the manager is deleted, so the table does not keep a pointer
        // to freed memory.
        GetManagerContext().SetManager(kManagerDelayedCallManager, nullptr);
        DeleteObject(delayed);
    }

    // Makes a new script object on each call, even for a repeated class name, so two behaviours
    // can share a managed class without sharing a script. TearDown deletes it.
    MonoScript* Script(const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        return script;
    }

    // active applies to the new game object, not to the behaviour. Only the game object is
    // recorded for TearDown.
    MonoBehaviour* AddScript(bool active, const char* className)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags("found", active, 0, "Transform", nullptr);
        gameObjects.push_back(gameObject);
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        // The behaviour is given the script's instance ID and not its pointer, so the script has
        // to stay alive along with it.
        behaviour->SetScript(Script(className)->GetInstanceID(), nullptr);
        return behaviour;
    }

    // Makes a behaviour that has no game object. Depending on the class this is either a script
    // component without an owner or a scriptable object, and the search treats the two
    // differently.
    MonoBehaviour* Detached(const char* className)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        behaviour->SetScript(Script(className)->GetInstanceID(), nullptr);
        detached.push_back(behaviour);
        return behaviour;
    }

    // The namespace comes first here but the assembly comes first in FindClass, so the arguments
    // change places.
    static ManagedTypeObjectPtr TypeOf(const char* nameSpace, const char* assembly, const char* className)
    {
        return scripting::GetTypeObjectOfClass(scripting::FindClass(assembly, nameSpace, className));
    }

    // The native objects behind the found wrappers, in the array's order.
    static std::vector<Object*> Found(ManagedArrayPtr array)
    {
        std::vector<Object*> objects;
        for (int32_t i = 0; i < scripting::GetArrayLength(array); ++i)
            objects.push_back(static_cast<Object*>(scripting::GetWrapperNativePointer(scripting::GetArrayObjectElement(array, i))));
        return objects;
    }

    static bool Has(const std::vector<Object*>& objects, Object* object)
    {
        for (Object* found : objects)
            if (found == object)
                return true;
        return false;
    }

    MonoManager* manager = nullptr;
    DelayedCallManager* delayed = nullptr;
    // The three lists hold what the helpers created, and TearDown relies on them; an object made
    // without being added here would outlive its test.
    std::vector<GameObject*> gameObjects;
    std::vector<MonoBehaviour*> detached;
    std::vector<MonoScript*> scripts;
};
} // namespace

TEST_F(ScriptingFindObjectsTest, EachModeKeepsItsObjectsInInstanceIdOrder)
{
    MonoBehaviour* active = AddScript(true, "PlainStart");
    // From here to withoutGameObject, each object differs from active in one trait, so a change in
    // the result can be traced to that trait.
    MonoBehaviour* inactive = AddScript(false, "PlainStart");
    MonoBehaviour* persistent = AddScript(true, "PlainStart");
    persistent->SetIsPersistent(true);
    MonoBehaviour* hidden = AddScript(true, "PlainStart");
    hidden->SetHideFlags(4);
    MonoBehaviour* otherFlags = AddScript(true, "PlainStart");
    // Hide flags do not exclude an object as such: the value 3 stays in all three modes, while the
    // value 4 above is found only by kFindAllObjects.
    otherFlags->SetHideFlags(3);
    MonoBehaviour* otherScript = AddScript(true, "CoroutineStart");
    MonoBehaviour* withoutGameObject = Detached("PlainStart");
    MonoBehaviour* scriptable = Detached("VovizaScript");
    // The last check depends on this type. A plain behaviour without a game object is not a scene
    // object, so the wrong type would change the expected answer.
    ASSERT_EQ(kScriptTypeZuvuvezuvoVoviza, scriptable->GetScriptType());

    Object* const all[] = {active, inactive, persistent, hidden, otherFlags, withoutGameObject};
    struct Case
    {
        FindObjectsMode mode;
        std::vector<Object*> expected;
    };
    // The scene mode drops the inactive, persistent, hidden and ownerless objects, leaving two of
    // the six. The mode with assets takes back all but the hidden one, and the last mode finds all
    // six.
    const Case cases[] = {
        {kFindSceneObjects, {active, otherFlags}},
        {kFindObjectsIncludingAssets, {active, inactive, persistent, otherFlags, withoutGameObject}},
        {kFindAllObjects, {active, inactive, persistent, hidden, otherFlags, withoutGameObject}},
    };
    ManagedTypeObjectPtr type = TypeOf("Game", "GameScripts.dll", "PlainStart");
    for (const Case& c : cases)
    {
        ManagedArrayPtr array = FindObjectsOfManagedType(type, c.mode);
        ASSERT_NE(nullptr, array);
        // The array is typed by the class asked for, not by a common base class.
        EXPECT_EQ(scripting::FindClass("GameScripts.dll", "Game", "PlainStart"),
            mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(array))));
        const std::vector<Object*> found = Found(array);
        for (Object* object : all)
        {
            // Presence is compared in both directions, so an object that should have been left out
            // fails the test just like a missing one.
            bool expected = false;
            for (Object* e : c.expected)
                expected = expected || e == object;
            EXPECT_EQ(expected, Has(found, object)) << "mode " << c.mode << " object " << object->GetInstanceID();
        }
        EXPECT_FALSE(Has(found, otherScript));
        // The comparison is strict, so it also rules out the same object appearing twice.
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_LT(found[i - 1]->GetInstanceID(), found[i]->GetInstanceID());
    }

    // A base class finds every script deriving from it; a scriptable object made at run
    // time counts as a scene object.
    const std::vector<Object*> behaviours = Found(FindObjectsOfManagedType(
        TypeOf("QuarnEngine", "QuarnEngine.CoreModule.dll", "MonoBehaviour"), kFindSceneObjects));
    EXPECT_TRUE(Has(behaviours, active));
    EXPECT_TRUE(Has(behaviours, otherScript));
    // Searching by a base class widens the type but not the mode: the ownerless behaviour is still
    // no scene object.
    EXPECT_FALSE(Has(behaviours, withoutGameObject));
    EXPECT_TRUE(Has(Found(FindObjectsOfManagedType(
                        TypeOf("Game", "GameScripts.dll", "VovizaScript"), kFindSceneObjects)),
        scriptable));
}

TEST_F(ScriptingFindObjectsTest, TypesWithoutNativeTypeOrObjectsAndABadType)
{
    // Refused types log and still answer an empty array, never null.
    CapturedLog log;
    ManagedArrayPtr invalid = FindObjectsOfManagedType(nullptr, kFindSceneObjects);
    EXPECT_TRUE(log.Contains("FindAllObjectsOfType: Invalid Type"));
    ASSERT_NE(nullptr, invalid);
    EXPECT_EQ(0, scripting::GetArrayLength(invalid));
    // This type is found in its assembly but does not derive from QuarnEngine.Object, so the
    // refusal can name it in the log.
    ManagedTypeObjectPtr notAnObject =
        TypeOf("QuarnEngine", "QuarnEngine.CoreModule.dll", "ISerializationCallbackReceiver");
    ManagedArrayPtr refused = FindObjectsOfManagedType(notAnObject, kFindAllObjects);
    EXPECT_TRUE(log.Contains("FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. Type is "
                             "ISerializationCallbackReceiver."));
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ(0, scripting::GetArrayLength(refused));
    // No object in this test has this class, so even the widest mode gives an array of length 0.
    ManagedArrayPtr none =
        FindObjectsOfManagedType(TypeOf("Game", "GameScripts.dll", "AbstractScript"), kFindAllObjects);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, scripting::GetArrayLength(none));
}

TEST_F(ScriptingFindObjectsTest, ManagedCodeAddressesAreDescribedAndOthersAreNot)
{
    using CompileMethod = void* (*)(MonoMethod*);
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the test works with the
    // running runtime and cannot start a second copy.
    void* runtime = dlopen(TestShimPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, runtime);
    auto compile = reinterpret_cast<CompileMethod>(dlsym(runtime, "mono_compile_method"));
    // This gives back only the reference taken just above. The library stays loaded, so the
    // function pointer remains valid.
    dlclose(runtime);
    ASSERT_NE(nullptr, compile);
    ManagedMethodPtr method = scripting::FindMethod(TestClass("Throwers"), "Inner", 0);
    ASSERT_NE(nullptr, method);
    // Compiling returns the start of the method's machine code, so there is an address to describe
    // without running a method meant to throw.
    char* code = static_cast<char*>(compile(method));
    ASSERT_NE(nullptr, code);

    ManagedFrameDescription description;
    // No real line is negative, so a later -3 shows that the field was not written.
    description.line = -3;
    // One byte past the start shows that an address inside the code is resolved, not just the
    // entry point.
    ASSERT_TRUE(DescribeManagedCodeAddress(code + 1, description));
    EXPECT_STREQ("Inner", description.methodName.c_str());
    EXPECT_STREQ("QuarnTests.Throwers:Inner ()", description.fullMethodName.c_str());
    EXPECT_STREQ("QuarnTests", description.imageName.c_str());
    // The assemblies carry no debug information: the source fields are untouched.
    EXPECT_EQ(-3, description.line);
    EXPECT_TRUE(description.sourceFile.empty());

    ManagedFrameDescription native;
    native.methodName = "kept";
    // The address of a native function is refused, and the description keeps what it held before.
    EXPECT_FALSE(DescribeManagedCodeAddress(reinterpret_cast<void*>(&DescribeManagedCodeAddress), native));
    EXPECT_STREQ("kept", native.methodName.c_str());
}

TEST_F(ScriptingFindObjectsTest, NativeStackTracesNameTheManagedFramesInThem)
{
    // The registration belongs to the process and not to the fixture, so the flag keeps a repeated
    // run of this test from registering again.
    static bool s_Registered = false;
    if (!s_Registered)
    {
        s_Registered = true;
        // The registered name has two colons between class and method, whereas the trace text
        // prints one.
        scripting::RegisterInternalCall("QuarnTests.Traces::NativeTrace", reinterpret_cast<const void*>(Traces_NativeTrace));
    }
    ManagedMethodPtr method = scripting::FindMethod(TestClass("Traces"), "FromManaged", 0);
    ASSERT_NE(nullptr, method);
    MonoObject* exception = nullptr;
    MonoObject* trace = mono_runtime_invoke(method, nullptr, nullptr, &exception);
    // After an exception the result would not be the trace string, so the test stops before
    // converting it.
    ASSERT_EQ(nullptr, exception);
    const std::string text = scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(trace)).c_str();
    // The internal call's caller is the runtime's generated transition into native code.
    EXPECT_NE(std::string::npos,
        text.find("[Mono JITed code]                  (managed code) (wrapper managed-to-native) QuarnTests.Traces:NativeTrace () in QuarnTests\n"))
        << text;
    // Native frames stay in the same text. The check ends at "0x" because the offset inside the
    // function depends on the build.
    EXPECT_NE(std::string::npos, text.find("(mono_runtime_invoke+0x")) << text;
}

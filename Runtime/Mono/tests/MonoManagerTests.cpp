/*
 * Exercises the scripting layer end to end: assembly loading, name lookups, type conversion, the
 * manager's serialization, domain callbacks, shutdown, thread attachment and profiler markers.
 * Tests that need loaded images share one MonoManager, which is produced and reloaded on the first
 * call of LoadedManager::Get; they therefore see what earlier tests of the process did to it, and
 * several load the images again before they look anything up. Producing a further MonoManager
 * makes that one current, so a test that does so sets the shared one back before it deletes its
 * own. Cases that change the process for good, such as stopping the runtime or filling the
 * callback lists, run in a death-test child and report through its exit code.
 */
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedProfilerHooks.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/threads/Log.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstring>
#include <atomic>
#include <dlfcn.h>
#include <latch>
#include <thread>
#include <vector>

namespace
{
// Must stay the same text as entry 1 of the list below, because lookups find the assembly by this
// name.
const char* const kCore = "QuarnEngine.CoreModule.dll";

// The assembly list of the tests: the engine at 0, its core module at 1, missing
// engine assemblies up to 46, at 47 a file that exists (never loaded), the game's
// scripts at 48 and a truncated copy at 49.
void FillAssemblyNames(MonoManager& manager)
{
    // Edits the manager's own list in place, so a load has to follow before images and names agree
    // again.
    std::vector<EngineString>& names = manager.AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    // Makes 45 names for the indices 2 to 46, so the three names pushed after the loop land at 47,
    // 48 and 49. The tests use those numbers as fixed indices; a change of the bounds here shifts
    // them all.
    for (int i = 2; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    // Its image slot stays null after a load, yet lookups that give this file name still find the
    // core library's classes.
    names.push_back("mscorlib.dll");
    names.push_back("GameScripts.dll");
    // The one entry whose file is there but fails to load; the log checks and the nativex case
    // depend on it.
    names.push_back("BrokenScripts.dll");
}

// Finds the method by name in the core module and invokes it. The exception is received but
// dropped, and a method that isn't found gives 0, so a result of 0 can mean a missing method as
// well as a count of zero.
int32_t CallStaticInt(const char* className, const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kCore, "QuarnEngine", className, method));
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningInt(&exception);
}

// One MonoManager for the test process, loaded once (a player reloads once).
class LoadedManager
{
public:
    static MonoManager* Get()
    {
        // Stays null when the test runtime can't start, so the next call tries again and the
        // caller's ASSERT_NE ends its test.
        static MonoManager* s_Manager = nullptr;
        static int32_t s_Result = -1;
        if (s_Manager == nullptr && EnsureTestRuntime())
        {
            EnsureTestTypes();
            // The log names the files by the relative path "Managed/...", so the working directory
            // has to be the test data folder before the reload.
            VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
            // Kept for the rest of the process: no test deletes it, and later ones look up classes
            // and images through it.
            s_Manager = static_cast<MonoManager*>(
                Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            FillAssemblyNames(*s_Manager);
            // Has to open before the reload. The messages are then copied out, since the test that
            // reads them runs after this capture is gone.
            CapturedLog log;
            s_Result = s_Manager->ReloadAssembly();
            s_Log() = log.Text();
            s_ReloadResult() = s_Result;
            s_InitCounts()[0] = CallStaticInt("ClassLibraryInitializer", "GetInitCount");
            s_InitCounts()[1] = CallStaticInt("QuarnSynchronizationContext", "GetInitializeCount");
        }
        return s_Manager;
    }
    // The engine initialiser's and the synchronization context's counts right after
    // the first reload (later tests of the process may load the images again).
    static int32_t* s_InitCounts()
    {
        static int32_t s_Counts[2] = {-1, -1};
        return s_Counts;
    }
    // The returned reference is writable: Get fills the text through it and the tests read it. The
    // function-local static spares the class a definition of its own outside.
    static std::string& s_Log()
    {
        static std::string s_Text;
        return s_Text;
    }
    // Reads -1 until Get has done the reload, so a test that asks for it without calling Get first
    // fails its check.
    static int32_t& s_ReloadResult()
    {
        static int32_t s_Value = -1;
        return s_Value;
    }
};
} // namespace

// Stands outside the unnamed namespace, so other test sources can declare it and share the same
// loaded manager. Gives null when the test runtime can't start.
MonoManager* GetLoadedTestMonoManager()
{
    return LoadedManager::Get();
}

// Checks the log and the image table that the single reload inside Get left behind; it starts no
// reload of its own unless it is the first test to call Get.
TEST(MonoManagerTest, TheFirstReloadLoadsEngineAndScriptsAndReportsTheBrokenOne)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    const std::string& log = LoadedManager::s_Log();
    EXPECT_NE(std::string::npos, log.find("Begin MonoManager ReloadAssembly\n"));
    EXPECT_NE(std::string::npos, log.find("Failed loading assembly"));
    EXPECT_NE(std::string::npos, log.find("Managed/BrokenScripts.dll"));
    EXPECT_NE(std::string::npos, log.find("Loading script assembly \"Managed/BrokenScripts.dll\" failed!"));
    EXPECT_NE(std::string::npos, log.find("- Completed reload, in "));
    // npos is the largest size_t, so a completion line that was not logged would satisfy this
    // comparison; the search just before it is what catches that case.
    EXPECT_LT(log.find("Loading script assembly"), log.find("- Completed reload"));
    // Every logging row exists in the test core module; missing engine files say nothing.
    EXPECT_EQ(std::string::npos, log.find("Unable to find"));
    // The generated file names all contain this word, so one search covers the 45 absent engine
    // assemblies.
    EXPECT_EQ(std::string::npos, log.find("Missing"));
    EXPECT_EQ(std::string::npos, log.find("Reload Assembly may not be called multiple times"));
    // The result is 1 although one script assembly failed. It can't be read as "everything
    // loaded"; the image table tells which entries did.
    EXPECT_EQ(1, LoadedManager::s_ReloadResult());

    const std::vector<MonoImage*>& images = manager->GetAssemblyImages();
    // Fatal, because the checks below index up to 49.
    ASSERT_EQ(50u, images.size());
    EXPECT_NE(nullptr, images[0]);
    EXPECT_NE(nullptr, images[1]);
    // An absent file still takes a slot, which keeps the images and the names on the same indices.
    EXPECT_EQ(nullptr, images[2]);
    EXPECT_EQ(nullptr, images[47]);
    EXPECT_NE(nullptr, images[48]);
    EXPECT_EQ(nullptr, images[49]);
    // An assembly that failed to load keeps its slot, but its name reads back as empty, unlike
    // that of its loaded neighbour at 48.
    EXPECT_EQ(EngineString(""), manager->GetAssemblyName(49));
    EXPECT_EQ(EngineString("GameScripts.dll"), manager->GetAssemblyName(48));
    // One index below the list and one above its last entry, 49: both give 2 instead of reading
    // outside the list.
    EXPECT_EQ(2, manager->GetAssemblyType(-1));
    EXPECT_EQ(2, manager->GetAssemblyType(50));

    // The engine's initialiser ran once, the synchronization context was set up and the
    // project folder handed over with its separator.
    EXPECT_EQ(1, LoadedManager::s_InitCounts()[0]);
    EXPECT_EQ(1, LoadedManager::s_InitCounts()[1]);
    ManagedMethodCall folder;
    folder.ConstructForMethod(scripting::FindMethodByNames(kCore, "QuarnEngine", "StackTraceUtility", "GetProjectFolder"));
    ManagedObjectPtr exception = nullptr;
    EXPECT_EQ(EngineString((TestDataFolder() + "/").c_str()), folder.InvokeReturningString(&exception));
}

// Counts allocations by label around one operation at a time: the expected label has to rise above
// 0 while the plain heap's label stays at 0.
TEST(MonoManagerTest, TheManagersTablesTakeTheirLabels)
{
    // The assembly masks carry "Default" and the script caches' map nodes
    // "ScriptManager"; neither comes from the plain heap.
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Another test may have left slot 48 without its image, and the class looked up next lives
    // there.
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    MonoClass* klass = scripting::FindClass("GameScripts.dll", "Game", "PlainStart");
    ASSERT_NE(nullptr, klass);
    // Created before the counting starts, so the cache's own blocks stay out of the numbers and
    // just the map's node is measured.
    MonoScriptCache* cache = MonoScriptCache::Create(klass, nullptr, 0);
    // The complement of 0x5000 is 0xFFFFFFFFFFFFAFFF. The map must not hold this key yet, since
    // the case measures the node that a new entry costs.
    const uint64_t key = ~uint64_t(0x5000);
    const struct
    {
        const char* what;
        MemoryLabel label;
        // A std::function may take a heap block for its captures. The table is built before the
        // counting starts, so such a block can't spoil the check on the plain heap.
        std::function<void()> operation;
    } cases[] = {
        {"the available assemblies' mask", kMemDefault, [manager] { (void)manager->GetAvailableAssemblies(); }},
        {"a script cache's map node", kMemScriptManager, [manager, cache, key] { manager->RegisterScriptCache(cache, key); }},
    };
    for (const auto& c : cases)
    {
        // Starts each row from zero, so one operation's blocks don't count for the next.
        memory.ResetLabelAllocationCounts();
        // Limited to this thread, as allocations made meanwhile by background threads would
        // otherwise land in the counts.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        c.operation();
        // Stopped before the checks, because the test library may allocate while it compares and
        // builds its messages.
        memory.SetLabelCounting(false);
        EXPECT_LT(0u, memory.GetLabelAllocationCount(c.label)) << c.what;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete)) << c.what;
    }
    // The map's entry was the cache's last reference.
    manager->ReleaseScriptCache(key);
    EXPECT_EQ(nullptr, manager->FindScriptCache(key));
}

// The checks compare class pointers, so two routes to a type count as equal just when they reach
// the same MonoClass.
TEST(MonoManagerTest, LookupsByAssemblyNamespaceAndName)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    MonoClass* object = scripting::FindClass(kCore, "QuarnEngine", "Object");
    ASSERT_NE(nullptr, object);
    // The forwarded type of "QuarnEngine.dll" is the core module's class.
    EXPECT_EQ(object, scripting::FindClass("QuarnEngine.dll", "QuarnEngine", "Object"));
    // The class table filled at load time and a lookup by name have to agree on one pointer.
    EXPECT_EQ(object, GetCoreScriptingClasses().Class(kCoreClassObject));
    EXPECT_EQ(scripting::GetClassImage(object), manager->GetCommonClasses().EngineImage());
    // Not forwarded: found in the engine assemblies 1 to 46 after the first one.
    EXPECT_NE(nullptr, scripting::FindClass("QuarnEngine.dll", "QuarnEngine.Playables.Audio", "AudioOnlyThing"));
    // The same class asked for through the scripts assembly is not found: the search that goes on
    // into the engine assemblies isn't made for this name.
    EXPECT_EQ(nullptr, scripting::FindClass("GameScripts.dll", "QuarnEngine.Playables.Audio", "AudioOnlyThing"));
    EXPECT_NE(nullptr, scripting::FindClass("GameScripts.dll", "Game", "LifecycleProbe"));
    // The core library by its file name, a loaded assembly that is not listed by its name.
    EXPECT_EQ(CoreClass("System", "String"), scripting::FindClass("mscorlib.dll", "System", "String"));
    EXPECT_EQ(TestClass("Thing"), scripting::FindClass("QuarnTests.dll", "QuarnTests", "Thing"));
    EXPECT_EQ(nullptr, scripting::FindClass("NotLoaded.dll", "QuarnTests", "Thing"));
    // Listed, failed to load.
    EXPECT_EQ(nullptr, scripting::FindClass("BrokenScripts.dll", "Game", "LifecycleProbe"));

    MonoClass* outer = scripting::FindClass(kCore, "QuarnEngine", "Outer");
    ASSERT_NE(nullptr, outer);
    // A slash steps into a nested type: Outer, then Inner inside it, then Innermost inside that. A
    // step that finds nothing gives null, while a trailing slash with no name after it gives the
    // class reached so far.
    MonoClass* innermost = scripting::FindClass(kCore, "QuarnEngine", "Outer/Inner/Innermost");
    ASSERT_NE(nullptr, innermost);
    EXPECT_STREQ("Innermost", scripting::GetClassName(innermost));
    EXPECT_EQ(nullptr, scripting::FindClass(kCore, "QuarnEngine", "Outer/Nowhere"));
    EXPECT_EQ(outer, scripting::FindClass(kCore, "QuarnEngine", "Outer/"));

    {
        CapturedLog log;
        EXPECT_EQ(nullptr, scripting::FindClassOrLogError(kCore, "QuarnEngine", "Absent"));
        EXPECT_EQ(nullptr, scripting::FindMethodByNamesOrLogError(kCore, "QuarnEngine", "Object", "Absent"));
        // This lookup logs its failure although its name lacks the OrLogError ending, and its
        // message says "corlib" where the others print the assembly in square brackets.
        EXPECT_EQ(nullptr, scripting::FindCorlibMethod("System", "Object", "Absent"));
        EXPECT_TRUE(log.Contains("Unable to find type [QuarnEngine.CoreModule.dll]QuarnEngine.Absent"));
        EXPECT_TRUE(log.Contains("Unable to find method Absent in [QuarnEngine.CoreModule.dll]QuarnEngine.Object"));
        EXPECT_TRUE(log.Contains("Unable to find method Absent in corlib System.Object"));
    }
    EXPECT_NE(nullptr, manager->FindEngineMethod("ClassLibraryInitializer", "Init"));
    EXPECT_NE(nullptr, manager->FindMethodInAssemblies("Game", "LifecycleProbe", "ToString"));
    // Takes the class name before the namespace, the reverse of FindClass; both are plain strings,
    // so swapped arguments compile and simply find nothing.
    EXPECT_EQ(CoreClass("System", "String"), manager->FindClassInAnyAssembly("String", "System"));

    // The common classes.
    const CommonManagedClassTable& common = manager->GetCommonClasses();
    EXPECT_EQ(CoreClass("System", "Int32"), common.Class(CommonManagedClassTable::kInt32));
    EXPECT_EQ(CoreClass("System.Runtime.CompilerServices", "FixedBufferAttribute"),
        common.Class(CommonManagedClassTable::kFixedBufferAttribute));
    EXPECT_EQ(scripting::GetArrayClass(CoreClass("System", "Single"), 1), common.Class(CommonManagedClassTable::kSingleArray));
    EXPECT_NE(nullptr, common.Method(CommonManagedClassTable::kIDisposableDispose));
}

// The two directions are not mirror images. A native type without a managed class takes that of a
// base, so several native types can share one class, while the way back from Object gives Object's
// own record and not the manager's.
TEST(MonoManagerTest, NativeClassesMapToTheirNearestManagedClass)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    MonoClass* object = scripting::FindClass(kCore, "QuarnEngine", "Object");
    MonoClass* behaviour = scripting::FindClass(kCore, "QuarnEngine", "MonoBehaviour");
    // The manager's class has no managed counterpart: its nearest base that has one.
    EXPECT_EQ(object, manager->GetManagedClassOfRuntimeTypeIndex(MonoManager::s_TypeRecord.runtimeTypeIndex));
    EXPECT_EQ(&Object::s_TypeRecord, manager->FindNativeTypeForClass(object));
    EXPECT_EQ(nullptr, manager->FindNativeTypeForClass(scripting::FindClass(kCore, "QuarnEngine", "Outer")));
    // Parameter types use the same TypeRecord form as native classes, so a primitive such as Int32
    // goes through the same lookup.
    EXPECT_EQ(&MessageParameterTypes::Int, manager->FindNativeTypeForClass(CoreClass("System", "Int32")));
    (void)behaviour;
    // No namespace is passed, although the class lives in QuarnEngine.Playables.Audio. The module
    // goes by its short name, "Core" for QuarnEngine.CoreModule.dll.
    EXPECT_NE(nullptr, scripting::FindEngineModuleClass("AudioOnlyThing", "Core"));
    EXPECT_EQ(nullptr, scripting::FindEngineModuleClass("AudioOnlyThing", "Absent"));
    EXPECT_STREQ("4.5", GetScriptingFrameworkVersionName());
}

// Message parameter types and managed classes convert both ways, directly and through
// System.Type objects; what has no counterpart converts to null.
TEST(MonoManagerTest, ParameterTypesAndManagedClassesConvertBothWays)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    const struct
    {
        const TypeRecord* type;
        MonoClass* klass;
    } cases[] = {
        {&Object::s_TypeRecord, scripting::FindClass(kCore, "QuarnEngine", "Object")},
        {&MessageParameterTypes::Int, CoreClass("System", "Int32")},
        {&MessageParameterTypes::Bool, CoreClass("System", "Boolean")},
        {&MessageParameterTypes::Float, CoreClass("System", "Single")},
    };
    for (const auto& test : cases)
    {
        // Stops the test when a class isn't found, since a null here would compare equal to a
        // conversion that also gave null.
        ASSERT_NE(nullptr, test.klass);
        EXPECT_EQ(test.klass, scripting::GetManagedClassForParameterType(test.type)) << test.type->className;
        EXPECT_EQ(test.type, scripting::GetParameterTypeForClass(test.klass)) << test.type->className;
        // Goes the long way round. For the Int row the type object is that of System.Int32;
        // reading it back gives the Int32 class, and converting the object directly gives the Int
        // record again.
        ManagedObjectPtr typeObject = scripting::GetTypeObjectForParameterType(test.type);
        ASSERT_NE(nullptr, typeObject) << test.type->className;
        EXPECT_EQ(test.klass, scripting::GetClassFromTypeObject(typeObject)) << test.type->className;
        EXPECT_EQ(test.type, scripting::GetParameterTypeForTypeObject(typeObject)) << test.type->className;
    }
    // Having a TypeRecord isn't enough for a conversion: Vector3f gets no class here and Void no
    // type object, and a null argument gives null as well.
    EXPECT_EQ(nullptr, scripting::GetManagedClassForParameterType(&MessageParameterTypes::Vector3f));
    EXPECT_EQ(nullptr, scripting::GetManagedClassForParameterType(nullptr));
    EXPECT_EQ(nullptr, scripting::GetTypeObjectForParameterType(&MessageParameterTypes::Void));
    // Float pairs with Single alone; Double is not narrowed to it but has no parameter type.
    EXPECT_EQ(nullptr, scripting::GetParameterTypeForClass(CoreClass("System", "Double")));
    EXPECT_EQ(nullptr, scripting::GetParameterTypeForClass(scripting::FindClass(kCore, "QuarnEngine", "Outer")));
    EXPECT_EQ(nullptr, scripting::GetParameterTypeForTypeObject(nullptr));
}

TEST(MonoManagerTest, ASecondReloadIsReportedAndRebuildsTheTables)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    // Other tests of the process may have loaded the engine's images again.
    const int32_t initsBefore = CallStaticInt("ClassLibraryInitializer", "GetInitCount");
    CapturedLog log;
    // The message about repeated calls does not stop the reload: it runs to its end and gives 1,
    // as the first one did.
    EXPECT_EQ(1, manager->ReloadAssembly());
    EXPECT_TRUE(log.Contains("Reload Assembly may not be called multiple times in the player"));
    EXPECT_TRUE(log.Contains("- Completed reload, in "));
    // The reload drops every image first, so the engine's initialiser runs again.
    EXPECT_LE(1, initsBefore);
    EXPECT_EQ(initsBefore + 1, CallStaticInt("ClassLibraryInitializer", "GetInitCount"));
    // A class pointer belongs to the image it came from. Both sides are therefore fetched after
    // the reload, which shows that the table was filled again from the new image.
    EXPECT_EQ(scripting::FindClass(kCore, "QuarnEngine", "Object"), GetCoreScriptingClasses().Class(kCoreClassObject));
}

TEST(MonoManagerTest, ANativexBuildReportsNoFailedScriptAssembly)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    // One bit per assembly index, and just the broken copy at 49 is set. Clear bits drop images
    // that are already loaded, so this mask also unloads the engine and the scripts until the end
    // of the test loads them again.
    AssemblyMask mask(64, false);
    mask[49] = true;
    // The setting is process-wide and matters at load time: the same mask gives false while it is
    // "nativex" and true once it has been changed below. Left in place, it would alter the results
    // of later loads.
    BootConfig::Set("mono-codegen", "nativex");
    {
        CapturedLog log;
        EXPECT_FALSE(manager->LoadAssemblies(mask));
        // The general load failure is still logged. What this setting takes away is the message
        // about the script assembly and the true result.
        EXPECT_TRUE(log.Contains("Failed loading assembly"));
        EXPECT_FALSE(log.Contains("Loading script assembly"));
    }
    BootConfig::Set("mono-codegen", "");
    EXPECT_TRUE(manager->LoadAssemblies(mask));
    // An empty mask loads nothing; a clear bit drops the image.
    EXPECT_FALSE(manager->LoadAssemblies(AssemblyMask(64, false)));
    EXPECT_EQ(nullptr, manager->GetAssemblyImages()[48]);
    // The images back, for the tests that follow in this process.
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    EXPECT_NE(nullptr, manager->GetAssemblyImages()[48]);
}

TEST(MonoManagerTest, ScriptsAndNamesRoundTripThroughTheStream)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // Fetched before the other managers are produced, because it is the one to be put back as
    // current at the end.
    MonoManager* saved = LoadedManager::Get();
    ASSERT_NE(nullptr, saved);
    // A second manager takes slot 5; the loaded one goes back afterwards.
    MonoManager* written = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    MonoManager* read = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The entries are instance IDs of scripts. The stream holds each as a file ID and a path ID,
    // and reading turns the pair back into an instance ID.
    written->Scripts().push_back(12);
    written->Scripts().push_back(-4);
    written->AssemblyNames().push_back("A.dll");
    written->AssemblyNames().push_back("QuarnEngine.CoreModule.dll");
    written->AssemblyTypes().push_back(1);
    written->AssemblyTypes().push_back(2);
    const std::vector<uint8_t> bytes = WriteDirect(*written);
    // 4 + 2x12, 4 + (4 + 5 + 3) + (4 + 26 + 2), 4 + 8.
    EXPECT_EQ(28u + 48u + 12u, bytes.size());
    EXPECT_EQ(bytes.size(), ReadDirect(*read, bytes));
    ASSERT_EQ(2u, read->GetScripts().size());
    // A negative instance ID comes back with its sign.
    EXPECT_EQ(-4, read->GetScripts()[1]);
    ASSERT_EQ(2u, read->GetAssemblyNames().size());
    EXPECT_EQ(EngineString("QuarnEngine.CoreModule.dll"), read->GetAssemblyNames()[1]);
    EXPECT_EQ(2, read->GetAssemblyType(1));

    // No names at all.
    MonoManager* empty = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const std::vector<uint8_t> none = WriteDirect(*empty);
    // Three empty lists cost three 4-byte counts and nothing else.
    EXPECT_EQ(12u, none.size());
    // Reads into the manager that still holds two entries per list, so the checks below also show
    // that a read replaces the old contents and doesn't append to them.
    EXPECT_EQ(12u, ReadDirect(*read, none));
    EXPECT_TRUE(read->GetAssemblyNames().empty());
    EXPECT_TRUE(read->GetScripts().empty());

    // A hostile count gives an empty list, not a huge allocation.
    std::vector<uint8_t> hostile = bytes;
    // The stream opens with the count of m_Scripts, low byte first. The bytes ff ff ff 7f make
    // 0x7fffffff, or 2147483647 entries of 12 bytes, while just 84 bytes follow.
    hostile[0] = 0xff;
    hostile[1] = 0xff;
    hostile[2] = 0xff;
    hostile[3] = 0x7f;
    bool outOfBounds = false;
    // The flag is how the caller learns that the data ended too early; the read itself still
    // returns normally.
    ReadDirect(*read, hostile, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    EXPECT_TRUE(read->GetScripts().empty());

    // The type tree: "set" of references, vectors of strings and ints.
    const TypeTree tree = GenerateTree(*written, "MonoManager");
    std::vector<std::string> nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator it(&tree, i);
        char line[160];
        // Puts each node on one line in the tree's own order, so comparing the two vectors checks
        // the layout along with names and flags. snprintf cuts at 159 characters, well above the
        // longest expected line.
        snprintf(line, sizeof(line), "%s %s flags:%x", it.GetTypeName(), it.GetName(), it->m_MetaFlag);
        nodes.push_back(line);
    }
    // The references' members carry 0x800001; the set is not aligned after, the two
    // vectors are (0x4000).
    const std::vector<std::string> expected = {
        "MonoManager Base flags:8000",
        "set m_Scripts flags:0",
        "Array Array flags:0",
        "int size flags:0",
        "PPtr<MonoScript> data flags:0",
        "int m_FileID flags:800001",
        "SInt64 m_PathID flags:800001",
        "vector m_AssemblyNames flags:c000",
        "Array Array flags:8000",
        "int size flags:0",
        "string data flags:8000",
        "Array Array flags:4001",
        "int size flags:1",
        "char data flags:1",
        "vector m_AssemblyTypes flags:4000",
        "Array Array flags:0",
        "int size flags:0",
        "int data flags:0",
    };
    // In this table 0x8000 stands on the nodes that have an aligned node somewhere below them. So
    // m_AssemblyNames shows c000, 0x4000 of its own plus 0x8000 for the character array inside its
    // strings, while m_AssemblyTypes has plain 4000 because its ints need no alignment.
    EXPECT_EQ(expected, nodes);
    EXPECT_EQ(3, tree.Root()->m_Version);

    // The loaded manager is the current one again before the extra ones go.
    GetManagerContext().SetManager(kManagerMonoManager, saved);
    DeleteObject(written);
    DeleteObject(read);
    DeleteObject(empty);
    EXPECT_EQ(saved, GetMonoManagerPtr());
}

namespace
{
// Shifts an ID by 100, so a list that was written back can't be taken for the original: 12 becomes
// 112 and -4 becomes 96.
class ShiftingRemap final : public RemapFunctor
{
public:
    int32_t Remap(int32_t instanceID, uint32_t) override { return instanceID + 100; }
};
} // namespace

// A remap pass visits every script reference and, when it writes back, the manager keeps
// its answers.
TEST(MonoManagerTest, ARemapOfTheScriptsIsKeptOnlyWhenItWritesBack)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    MonoManager* saved = LoadedManager::Get();
    ASSERT_NE(nullptr, saved);
    MonoManager* manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    for (bool writeBack : {false, true})
    {
        // Filled anew for both passes, so each starts from 12 and -4 whatever the pass before it
        // left behind.
        manager->Scripts().clear();
        manager->Scripts().push_back(12);
        manager->Scripts().push_back(-4);
        // The transfer is handed this object's address, so it is declared first and destroyed
        // last.
        ShiftingRemap remap;
        PPtrRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&remap);
        manager->VirtualTransfer(transfer);
        ASSERT_EQ(2u, manager->GetScripts().size());
        // Without write-back the functor's answers are dropped and the list keeps its old IDs.
        EXPECT_EQ(writeBack ? 112 : 12, manager->GetScripts()[0]) << writeBack;
        EXPECT_EQ(writeBack ? 96 : -4, manager->GetScripts()[1]) << writeBack;
    }
    GetManagerContext().SetManager(kManagerMonoManager, saved);
    DeleteObject(manager);
    EXPECT_EQ(saved, GetMonoManagerPtr());
}

// The domain's tables belong to the manager that loaded it: a manager that is not the
// current one leaves them built when it is deleted.
TEST(MonoManagerTest, DeletingAManagerThatIsNotTheCurrentOneLeavesTheLoadedTablesBuilt)
{
    MonoManager* loaded = LoadedManager::Get();
    ASSERT_NE(nullptr, loaded);
    // An earlier test of the process may have dropped images.
    loaded->LoadAssemblies(loaded->GetAvailableAssemblies());
    // The table's address and the engine image are noted before the other manager is deleted; the
    // checks at the end compare with these two.
    const CoreManagedClassTable* core = &GetCoreScriptingClasses();
    ASSERT_NE(nullptr, core->Class(kCoreClassObject));
    const MonoImage* engineImage = loaded->GetCommonClasses().EngineImage();

    MonoManager* other = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Producing a manager makes it current at once. Without the SetManager call that follows, the
    // test would delete the current manager, which is a different case.
    ASSERT_EQ(other, GetMonoManagerPtr());
    GetManagerContext().SetManager(kManagerMonoManager, loaded);
    DeleteObject(other);

    EXPECT_EQ(loaded, GetMonoManagerPtr());
    EXPECT_EQ(core, GetCoreScriptingClassesIfBuilt());
    EXPECT_EQ(engineImage, loaded->GetCommonClasses().EngineImage());
    // The exception support set up by the load has to outlast the other manager too.
    EXPECT_TRUE(scripting::HasManagedExceptionExtraction());
}

TEST(MissingManagedMethodTest, ACallDoesNothingAndGivesTheFailureValue)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ManagedMethodCall call;
    // Constructing a call for names that aren't found is allowed. It leaves a null method, and the
    // invokes below then give 0, null and false.
    call.ConstructForMethodByNames(kCore, "QuarnEngine", "NoSuchClass", "NoSuchMethod");
    ASSERT_EQ(nullptr, call.GetMethod());
    // Starts as a value that is not null, to show that the call itself writes null here. Left
    // untouched, it would look like an exception that had been thrown.
    ManagedObjectPtr exception = reinterpret_cast<ManagedObjectPtr>(uintptr_t(1));
    EXPECT_EQ(0, call.InvokeReturningInt(&exception));
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(nullptr, call.Invoke(&exception));
    EXPECT_FALSE(call.InvokeReturningBool(&exception));
    // A missing class matches nothing.
    EXPECT_FALSE(scripting::IsSubclassOf(nullptr, CoreClass("System", "Object")));
    EXPECT_FALSE(scripting::IsSubclassOf(CoreClass("System", "String"), nullptr));
    // Null on both sides is false as well: a missing class does not even match itself.
    EXPECT_FALSE(scripting::IsSubclassOfClass(nullptr, nullptr));
}

// ---- Domain callbacks (the lists are process-wide: each case runs in a child)

namespace
{
// Changed in the death-test child alone; the parent's copies stay 0, so the results can leave the
// child just through its exit code.
int s_LoadRuns = 0;
int s_LateRuns = 0;
void CountLoad()
{
    ++s_LoadRuns;
}
// This function and the next have the same empty body, but need different addresses: the callback
// lists tell entries apart by pointer. A linker set to fold identical functions would break the
// counts.
void CountUnload() {}
void OtherUnload() {}
void LateLoad()
{
    ++s_LateRuns;
}
// Adds an entry while the list is being walked, so the walk has to take notice of entries that
// appear behind the one it is running.
void RegisteringLoad()
{
    scripting::RegisterDomainCallbacks(LateLoad, OtherUnload);
}
// Gives a separate function, and so a separate address, for each number; the lists would drop a
// repeated pointer as a duplicate.
template<int N>
void Numbered()
{
}
// Expands to one registration per number, in rising order. The offset of 1000 keeps the unload
// functions apart from the load functions: 66 numbers use 0 to 65 and 1000 to 1065.
template<int... N>
void RegisterNumbered(std::integer_sequence<int, N...>)
{
    (scripting::RegisterDomainCallbacks(Numbered<N>, Numbered<N + 1000>), ...);
}
} // namespace

TEST(DomainCallbacksDeathTest, DuplicatesAreSkippedAndLateEntriesRunInTheSamePass)
{
    // This style runs the test binary again for the child instead of going on from a plain fork,
    // so the child doesn't inherit locks held by threads that no longer exist in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each list drops its own duplicates. The three registrations with CountLoad add one load
    // entry, while CountUnload twice and OtherUnload once add two unload entries. The totals are
    // compared before RegisteringLoad goes in, as that adds another load entry. In the pass,
    // CountLoad and the late entry must then have run exactly once.
    EXPECT_EXIT(
        {
            const int32_t loads = scripting::GetDomainLoadCallbackCount();
            const int32_t unloads = scripting::GetDomainUnloadCallbackCount();
            scripting::RegisterDomainCallbacks(CountLoad, CountUnload);
            scripting::RegisterDomainCallbacks(CountLoad, CountUnload);
            scripting::RegisterDomainCallbacks(CountLoad, OtherUnload);
            const bool counted = scripting::GetDomainLoadCallbackCount() == loads + 1 &&
                scripting::GetDomainUnloadCallbackCount() == unloads + 2;
            scripting::RegisterDomainCallbacks(RegisteringLoad, CountUnload);
            CommonManagedClassTable table;
            table.Clear();
            // Without a core table the engine image stays null; the core library's
            // classes are still found.
            if (EnsureTestRuntime())
                scripting::RunDomainLoadCallbacks(table);
            std::exit(counted && s_LoadRuns == 1 && s_LateRuns == 1 && table.Class(CommonManagedClassTable::kString) != nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DomainCallbacksDeathTest, ASixtySixthEntryIsRefusedWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Of 66 pairs 65 are kept, and the refused last pair is reported twice, once for each list.
    // The count of 2 also needs both lists to be empty when the child starts, since an earlier
    // entry would cause one more refusal.
    EXPECT_EXIT(
        {
            CapturedLog log;
            RegisterNumbered(std::make_integer_sequence<int, 66>());
            const bool full = scripting::GetDomainLoadCallbackCount() == 65 && scripting::GetDomainUnloadCallbackCount() == 65;
            std::exit(full && log.Count("Callback registration failed. Increase kMaxCallback.") == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ShutdownDeathTest, TheRuntimeStopsItsStartStateIsFreedAndEveryCrashSignalGoesBackToItsDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means that the runtime did not start, 1 that a check failed. With two search
    // folders the expected minimum is 3 + 2 = 5 blocks; it is a lower bound because the stop may
    // free other blocks of the same label. The signals are read after the stop, and the second
    // stop comes last, so it can't affect the values already taken.
    EXPECT_EXIT(
        {
            if (!EnsureTestRuntime() || !IsScriptingRuntimeInitialized() || GetAssemblySearchPaths().empty())
                std::exit(2);
            // The domain start's blocks (label Mono): the started record, the folder
            // list, its elements and each folder's text (every test folder is a long
            // absolute path, so none is held inside its string). The hook object goes
            // first, so that only they are counted.
            const uint32_t heldBlocks = 3 + uint32_t(GetAssemblySearchPaths().size());
            ManagedProfilerHooks::Destroy();
            BaseAllocator* monoAllocator = GetMemoryManager().GetAllocator(kMemMono);
            const uint32_t blocksBefore = monoAllocator->GetNumberOfAllocations();
            ShutdownScriptingRuntime();
            const bool freed = blocksBefore - monoAllocator->GetNumberOfAllocations() >= heldBlocks && GetAssemblySearchPaths().empty();
            int bad = 0;
            for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            {
                struct sigaction current;
                // With a null new action sigaction changes nothing and just reports the handler in
                // place.
                sigaction(signalNumber, nullptr, &current);
                if (current.sa_handler != SIG_DFL)
                    ++bad;
            }
            const bool stopped = !IsScriptingRuntimeInitialized() && !ManagedProfilerHooks::Exists();
            // A second call finds nothing to stop.
            ShutdownScriptingRuntime();
            std::exit(bad == 0 && stopped && freed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace
{
int s_StackTraceRequests = 0;

// Fits the provider's signature but leaves the output strings and numbers as they came, so the
// counter is its one effect.
void CountStackTraceRequests(const EngineString&, EngineString&, EngineString&, int32_t, EngineString&, int32_t&, int32_t, int32_t)
{
    ++s_StackTraceRequests;
}
} // namespace

// The runtime's stop clears the script stack-trace provider: later reports ask no
// script for its stack.
TEST(ShutdownDeathTest, TheRuntimesStopClearsTheScriptStackTraceProvider)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first message proves that the provider is really asked, which takes the count to 1; the
    // second, after the stop, must leave it there. Without the first half, a provider that was
    // never called at all would pass.
    EXPECT_EXIT(
        {
            if (!EnsureTestRuntime())
                std::exit(2);
            SetAllStackTraceLogTypes(StackTraceLogType_ScriptOnly);
            SetScriptStackTraceProvider(CountStackTraceRequests);
            LogMessage("before the stop", 0, "", __LINE__, 0x1);
            const bool askedWhileRunning = s_StackTraceRequests == 1;
            ShutdownScriptingRuntime();
            LogMessage("after the stop", 0, "", __LINE__, 0x1);
            std::exit(askedWhileRunning && s_StackTraceRequests == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The player's accepted quit stops the runtime: the domain's exit handlers run, and the
// runtime counts as stopped afterwards.
TEST(ShutdownDeathTest, ThePlayersQuitStopsTheRuntime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The probe's Hook has to run before the quit, so that there is a handler for the domain to
    // call. The text at the end is matched against the child's error output and shows that the
    // handler ran, which the exit code alone can't tell. Code 2 means no runtime, 3 that the
    // probe's method was not found.
    EXPECT_EXIT(
        {
            if (!EnsureTestRuntime())
                std::exit(2);
            ManagedMethodPtr hook = scripting::FindMethod(TestClass("ExitProbe"), "Hook", 0);
            if (hook == nullptr)
                std::exit(3);
            MonoObject* exception = nullptr;
            mono_runtime_invoke(hook, nullptr, nullptr, &exception);
            const bool quit = PlayerCleanup(true);
            std::exit(quit && exception == nullptr && !IsScriptingRuntimeInitialized() && mono_runtime_is_shutting_down() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "the domain's exit handlers ran");
}

// ---- Thread attachment and sample names

TEST(ThreadAttachmentTest, NestedPairsOnAWorkerAttachOnceAndTheMainThreadIsLeftAlone)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_EQ(kScriptingRuntimeLatest, GetScriptingRuntimeKind());
    // Attaching treats the main thread apart: it makes no entry, so the count stays 0 and the
    // detach has nothing to undo. The calling thread has to be marked as the main one before the
    // first attach.
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    scripting::ThreadAttachGuard guard;
    scripting::AttachCurrentThread(guard, scripting::GetRootDomain());
    EXPECT_EQ(0, scripting::GetAttachedThreadCount());
    scripting::DetachCurrentThread(guard);

    // The start values are ones that a correct run replaces, so a step that was skipped fails its
    // check. The worker writes these variables and the test reads them after the join, so no lock
    // is needed.
    int32_t afterFirst = -1, afterSecond = -1, afterOneDetach = -1, afterBoth = -1, afterStray = -1;
    bool attachedInside = false, attachedAfter = true;
    std::thread worker([&] {
        scripting::ThreadAttachGuard inner;
        scripting::DetachCurrentThread(inner); // no entry: nothing
        afterStray = scripting::GetAttachedThreadCount();
        scripting::AttachCurrentThread(inner, scripting::GetRootDomain());
        afterFirst = scripting::GetAttachedThreadCount();
        scripting::AttachCurrentThread(inner, scripting::GetRootDomain());
        afterSecond = scripting::GetAttachedThreadCount();
        attachedInside = scripting::GetCurrentThread() != nullptr;
        // The count is of threads, not of nested pairs: it reads 1 after either attach and still 1
        // after this first detach. The second detach closes the outer pair, takes it to 0 and lets
        // go of the runtime thread.
        scripting::DetachCurrentThread(inner);
        afterOneDetach = scripting::GetAttachedThreadCount();
        scripting::DetachCurrentThread(inner);
        afterBoth = scripting::GetAttachedThreadCount();
        attachedAfter = scripting::GetCurrentThread() != nullptr;
    });
    worker.join();
    EXPECT_EQ(0, afterStray);
    EXPECT_EQ(1, afterFirst);
    EXPECT_EQ(1, afterSecond);
    EXPECT_TRUE(attachedInside);
    EXPECT_EQ(1, afterOneDetach);
    EXPECT_EQ(0, afterBoth);
    EXPECT_FALSE(attachedAfter);
}

TEST(ThreadAttachmentTest, TheThreadContextIsPerThread)
{
    int value = 0;
    SetThreadScriptingContext(&value);
    // Starts as a pointer that is not null, so the null checked below must have come from the
    // worker's own slot.
    void* seen = &value;
    std::thread worker([&] { seen = GetThreadScriptingContext(); });
    worker.join();
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(&value, GetThreadScriptingContext());
    // The slot holds the address of a local variable, so it is emptied before that variable goes.
    SetThreadScriptingContext(nullptr);
}

// The run-time clean-up starts the slot afresh: no thread keeps its context.
TEST(ThreadAttachmentDeathTest, TheRuntimeCleanupClearsTheThreadContext)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last set and get show that the slot can be used again after the clean-up, and not just
    // that it reads null.
    EXPECT_EXIT(
        {
            int value = 0;
            SetThreadScriptingContext(&value);
            const bool set = GetThreadScriptingContext() == &value;
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool cleared = GetThreadScriptingContext() == nullptr;
            SetThreadScriptingContext(&value);
            std::exit(set && cleared && GetThreadScriptingContext() == &value ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProfilerSampleNameTest, MethodsAndCoroutineStepsAreNamed)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    // A mask with clear bits drops those images (see the Nativex case): load again.
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    MonoClass* player = scripting::FindClass("GameScripts.dll", "Game", "Player");
    ASSERT_NE(nullptr, player);
    MonoClass* iterator = nullptr;
    // Mono keeps its place in the cursor, which has to start as null; the walk ends when the call
    // gives null.
    void* cursor = nullptr;
    // The C# compiler names the class behind an iterator method with the method's name in angle
    // brackets and a suffix that can vary. Comparing the six characters of "<Fire>" leaves that
    // suffix out.
    while (MonoClass* nested = mono_class_get_nested_types(player, &cursor))
        if (std::strncmp(scripting::GetClassName(nested), "<Fire>", 6) == 0)
            iterator = nested;
    ASSERT_NE(nullptr, iterator);
    MonoMethod* moveNext = scripting::FindMethod(iterator, "MoveNext", 0);
    MonoMethod* fire = scripting::FindMethod(player, "Fire", 0);
    ASSERT_NE(nullptr, moveNext);
    // The arguments name just MoveNext and Player, so "Fire" has to come from the iterator's class
    // name. The given name goes into the brackets at the end.
    EXPECT_EQ(EngineString("Player.Fire() [Coroutine: MoveNext]"),
        scripting::BuildMethodSampleName(moveNext, "MoveNext", player, moveNext));
    EXPECT_EQ(EngineString("Player.Fire()"), scripting::BuildMethodSampleName(fire, "Fire", nullptr, nullptr));
    // Without an enumerator method: the method's class and the given name.
    EXPECT_EQ(EngineString("Player.Player() [Coroutine: Step]"),
        scripting::BuildMethodSampleName(fire, "Step", player, nullptr));
    // An empty name is kept as it is; the dot and the parentheses are still written.
    EXPECT_EQ(EngineString("Player.()"), scripting::BuildMethodSampleName(fire, "", nullptr, nullptr));

    // The method is the same in all three checks, so the name passed in decides. The
    // runtime_invoke name is ignored, while "BeginFire" shows that a leading "Begin" is not
    // enough.
    EXPECT_TRUE(ManagedProfilerHooks::IsIgnoredMethod(fire, "runtime_invoke_void"));
    EXPECT_FALSE(ManagedProfilerHooks::IsIgnoredMethod(fire, "BeginFire"));
    EXPECT_FALSE(ManagedProfilerHooks::IsIgnoredMethod(fire, "Fire"));
}

TEST(ProfilerSampleNameTest, AMethodGetsOneMarkerAndTheProfilerClassesBeginAndEndGetNone)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    ASSERT_TRUE(ManagedProfilerHooks::Exists());
    // Another test of the process may have made the registry already, so it is created just when
    // there is none.
    if (GetProfilerMarkerRegistry() == nullptr)
        CreateProfilerMarkerRegistry();
    MonoClass* player = scripting::FindClass("GameScripts.dll", "Game", "Player");
    MonoClass* profiler = scripting::FindClass(kCore, "QuarnEngine.Profiling", "Profiler");
    ASSERT_NE(nullptr, player);
    ASSERT_NE(nullptr, profiler);
    MonoMethod* fire = scripting::FindMethod(player, "Fire", 0);
    ProfilerMarker* marker = ManagedProfilerHooks::GetMethodMarker(fire);
    ASSERT_NE(nullptr, marker);
    EXPECT_EQ(EngineString("Player.Fire()"), marker->GetName());
    // A second request gives the stored marker, so a method doesn't gain a new one with every
    // call.
    EXPECT_EQ(marker, ManagedProfilerHooks::GetMethodMarker(fire));

    struct Case
    {
        const char* method;
        int32_t arguments;
        bool ignored;
    };
    // The number is the parameter count for the method lookup. Flush is the counterexample: it
    // belongs to the same class but does get a marker.
    const Case cases[] = {{"BeginSample", 1, true}, {"EndSample", 0, true}, {"Flush", 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        MonoMethod* method = scripting::FindMethod(profiler, c.method, c.arguments);
        ASSERT_NE(nullptr, method);
        ProfilerMarker* first = ManagedProfilerHooks::GetMethodMarker(method);
        EXPECT_EQ(c.ignored, first == nullptr);
        // For the two ignored methods both requests give null, so asking again doesn't create a
        // marker after all.
        EXPECT_EQ(first, ManagedProfilerHooks::GetMethodMarker(method));
    }

    // A coroutine step is keyed by its method, named with the owner and the enumerator.
    MonoClass* iterator = nullptr;
    void* cursor = nullptr;
    while (MonoClass* nested = mono_class_get_nested_types(player, &cursor))
        if (std::strncmp(scripting::GetClassName(nested), "<Fire>", 6) == 0)
            iterator = nested;
    ASSERT_NE(nullptr, iterator);
    MonoMethod* moveNext = scripting::FindMethod(iterator, "MoveNext", 0);
    ProfilerMarker* step = ManagedProfilerHooks::GetCoroutineMarker(moveNext, "MoveNext", player, moveNext, 0);
    ASSERT_NE(nullptr, step);
    EXPECT_EQ(EngineString("Player.Fire() [Coroutine: MoveNext]"), step->GetName());
    // Another name and no owner still give the first marker: these arguments count just when the
    // marker is made.
    EXPECT_EQ(step, ManagedProfilerHooks::GetCoroutineMarker(moveNext, "Other", nullptr, nullptr, 0));
}

// Threads asking for the markers of one class at once, from an empty table: each
// method ends with one stored marker, the one every thread was given.
TEST(ProfilerSampleNameTest, ThreadsAskingAtOnceShareOneMarkerPerMethod)
{
    MonoManager* manager = LoadedManager::Get();
    ASSERT_NE(nullptr, manager);
    manager->LoadAssemblies(manager->GetAvailableAssemblies());
    if (GetProfilerMarkerRegistry() == nullptr)
        CreateProfilerMarkerRegistry();
    MonoClass* player = scripting::FindClass("GameScripts.dll", "Game", "Player");
    ASSERT_NE(nullptr, player);
    std::vector<MonoMethod*> methods;
    void* cursor = nullptr;
    while (MonoMethod* method = mono_class_get_methods(player, &cursor))
        methods.push_back(method);
    ASSERT_LT(1u, methods.size());
    // Drops the markers that earlier tests left. Otherwise the threads would find them ready and
    // nobody would compete to create one.
    ManagedProfilerHooks::ClearSamples();

    constexpr int kThreads = 4;
    // Holds the threads until all four are attached, so that their first requests fall as close
    // together as possible.
    std::latch start(kThreads);
    // Has its full size before the threads start, and each thread appends to its own inner vector.
    // The outer one never moves and no lock is needed; the joins come before the reads.
    std::vector<std::vector<ProfilerMarker*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Keeps the thread attached to the runtime while it asks for markers, and detaches it
            // when the lambda ends.
            scripting::ScopedThreadAttach attach(scripting::GetRootDomain());
            start.arrive_and_wait();
            for (MonoMethod* method : methods)
                seen[size_t(i)].push_back(ManagedProfilerHooks::GetMethodMarker(method));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t m = 0; m < methods.size(); ++m)
    {
        // Asked for after the joins, so this is the marker that stayed in the table; a thread that
        // was given another one had a duplicate.
        ProfilerMarker* stored = ManagedProfilerHooks::GetMethodMarker(methods[m]);
        ASSERT_NE(nullptr, stored);
        for (const std::vector<ProfilerMarker*>& markers : seen)
            EXPECT_EQ(stored, markers[m]);
    }
}

// The hook object reads the option when it is made; 0 when it follows it both ways.
int DeepProfilingFollowsTheCommandLine()
{
    // Static, so the array handed to SetupCommandLine stays valid after this function returns.
    static const char* deep[] = {"player", "-deepprofiling"};
    static const char* plain[] = {"player"};
    // The option is read when the object is made, so one left from before would keep its old
    // answer. That is why a Destroy and a Create surround each change of the command line.
    ManagedProfilerHooks::Destroy();
    SetupCommandLine(2, deep);
    ManagedProfilerHooks::Create();
    const bool on = ManagedProfilerHooks::IsDeepProfiling();
    ManagedProfilerHooks::Destroy();
    SetupCommandLine(1, plain);
    ManagedProfilerHooks::Create();
    const bool off = !ManagedProfilerHooks::IsDeepProfiling();
    ManagedProfilerHooks::Destroy();
    return on && off ? 0 : 1;
}

// The run-time clean-up frees the field converter tables and their registry; the next
// start-up begins with an empty registry that an assembly load fills again.
TEST(FieldConverterTablesDeathTest, TheRuntimeCleanupFreesTheTables)
{
    // Each failed step sets its own bit in the exit code: 1 for the first registration, 2 for the
    // freeing, 4 for the empty restart, 8 for the refill. A code of 12 would mean that the last
    // two failed. The early exit for a runtime that did not start also uses 2.
    EXPECT_EXIT(
        {
            if (!EnsureTestRuntime())
                std::exit(2);
            RegisterFieldConverterTables();
            const bool registered = GetFieldConverterTable(kScriptTransferDirectRead) != nullptr;
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool freed = GetFieldConverterTable(kScriptTransferDirectRead) == nullptr &&
                GetFieldConverterTable(kScriptTransferTypeTreeRead) == nullptr;
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            const bool empty = GetFieldConverterTable(kScriptTransferDirectRead) == nullptr;
            RegisterFieldConverterTables();
            const bool refilled = GetFieldConverterTable(kScriptTransferRemap) != nullptr;
            std::exit((registered ? 0 : 1) | (freed ? 0 : 2) | (empty ? 0 : 4) | (refilled ? 0 : 8));
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProfilerHooksDeathTest, DeepProfilingFollowsTheCommandLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child because the helper replaces the command line and destroys the hook object of
    // its process.
    EXPECT_EXIT(std::exit(DeepProfilingFollowsTheCommandLine()), testing::ExitedWithCode(0), "");
}

// On the recording runtime: two workers, each with two nested pairs at once; each
// worker costs one runtime attach and one detach.
TEST(ThreadAttachmentDeathTest, NestedPairsOnWorkersMakeOneRuntimeAttachEach)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main thread waits until both workers hold their nested pairs, reads the count, and lets
    // them go after that. The count has to be 2, one per thread, although four pairs are open. The
    // runtime's log must then show two attaches and two detaches, so the inner pairs never reached
    // the runtime.
    EXPECT_EXIT(
        {
            if (!LoadScriptingRuntimeLibrary(EngineString(QUARN_FAKE_RUNTIME)))
                std::exit(2);
            SetScriptingRuntimeKind(kScriptingRuntimeLatest);
            Thread::SetMainThreadID(Thread::GetCurrentThreadID());
            // The start-up makes the attached-thread list, as the player's does.
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            std::atomic<int> attached{0};
            std::atomic<bool> release{false};
            auto work = [&] {
                scripting::ThreadAttachGuard guard;
                scripting::AttachCurrentThread(guard, nullptr);
                scripting::AttachCurrentThread(guard, nullptr);
                // Raised after both attaches, so a total of 2 tells the main thread that neither
                // worker is still on its way.
                attached.fetch_add(1);
                // Keeps the worker attached until the main thread has read the count.
                while (!release.load())
                    std::this_thread::yield();
                scripting::DetachCurrentThread(guard);
                scripting::DetachCurrentThread(guard);
            };
            std::thread first(work);
            std::thread second(work);
            while (attached.load() != 2)
                std::this_thread::yield();
            const int32_t during = scripting::GetAttachedThreadCount();
            release.store(true);
            first.join();
            second.join();
            auto record = reinterpret_cast<const char* (*)()>(dlsym(GetScriptingRuntimeLibrary(), "fake_runtime_log"));
            const std::string calls = record != nullptr ? record() : "";
            auto count = [&](const std::string& name) {
                size_t n = 0;
                // The newline in the search text makes the name match at the end of a log line, so
                // a longer name that starts the same way is not counted. Each search resumes one
                // character after the last hit.
                for (size_t at = calls.find(name + "\n"); at != std::string::npos; at = calls.find(name + "\n", at + 1))
                    ++n;
                return n;
            };
            std::exit(during == 2 && scripting::GetAttachedThreadCount() == 0 && count("mono_thread_attach") == 2 &&
                        count("mono_thread_detach") == 2
                    ? 0
                    : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The run-time start-up makes the attached-thread list (a block of label Mono) and the
// clean-up frees it, entries still open included; the next start-up begins empty.
// Before the start-up a worker is attached uncounted and stays attached.
TEST(ThreadAttachmentDeathTest, TheListIsMadeAtStartUpAndFreedAtCleanup)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 16 is for the state before the start-up and ends the child at once, as the later
    // steps build on it. After that each step has its own bit: 1 listed, 2 freed, 4 made, 8
    // counted. Block counts are compared as "at least 1", since other blocks of the label may come
    // and go in the same calls.
    EXPECT_EXIT(
        {
            if (!LoadScriptingRuntimeLibrary(EngineString(QUARN_FAKE_RUNTIME)))
                std::exit(2);
            SetScriptingRuntimeKind(kScriptingRuntimeLatest);
            Thread::SetMainThreadID(Thread::GetCurrentThreadID());
            auto attachOnWorker = [](bool detach) {
                int32_t during = -1;
                std::thread worker([&] {
                    scripting::ThreadAttachGuard guard;
                    scripting::AttachCurrentThread(guard, nullptr);
                    // Read while the worker is attached, because after a detach its entry would be
                    // gone.
                    during = scripting::GetAttachedThreadCount();
                    if (detach)
                        scripting::DetachCurrentThread(guard);
                });
                worker.join();
                return during;
            };
            auto record = reinterpret_cast<const char* (*)()>(dlsym(GetScriptingRuntimeLibrary(), "fake_runtime_log"));
            auto calls = [&](const std::string& name) {
                // Fetches the log anew at each call, since it grows between one check and the
                // next.
                const std::string text = record != nullptr ? record() : "";
                size_t n = 0;
                for (size_t at = text.find(name + "\n"); at != std::string::npos; at = text.find(name + "\n", at + 1))
                    ++n;
                return n;
            };
            const bool uncounted = attachOnWorker(true) == 0 && calls("mono_thread_attach") == 1 && calls("mono_thread_detach") == 0;
            if (!uncounted)
                std::exit(16);

            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            BaseAllocator* monoAllocator = GetMemoryManager().GetAllocator(kMemMono);
            // A worker that ends attached leaves its entry in the list.
            const bool listed = attachOnWorker(false) == 1 && scripting::GetAttachedThreadCount() == 1;
            const uint32_t blocksBefore = monoAllocator->GetNumberOfAllocations();
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool freed = blocksBefore - monoAllocator->GetNumberOfAllocations() >= 1 &&
                scripting::GetAttachedThreadCount() == 0;
            const uint32_t blocksAfterCleanup = monoAllocator->GetNumberOfAllocations();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            const bool made = monoAllocator->GetNumberOfAllocations() - blocksAfterCleanup >= 1 &&
                scripting::GetAttachedThreadCount() == 0;
            const bool counted = attachOnWorker(true) == 1 && scripting::GetAttachedThreadCount() == 0;
            std::exit((listed ? 0 : 1) | (freed ? 0 : 2) | (made ? 0 : 4) | (counted ? 0 : 8));
        },
        testing::ExitedWithCode(0), "");
}

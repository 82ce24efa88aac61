/*
 * Times the scripting layer's building blocks against the plain Mono calls or general searches
 * that do the same job: string conversion, method invocation, thread attachment, wrapper lookup,
 * calls from C#, the Update list, messages and component queries. StartRuntime must succeed before
 * anything else, since it sets the image that class lookups use and registers the internal calls.
 * The later benchmarks go through GetUpdateScene, which calls StartRuntime itself and then builds
 * 10,000 script components once for all of them. Both remember a failure, so the benchmarks that
 * follow skip with an error rather than try again.
 */
#include "bench/BenchPairs.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <benchmark/benchmark.h>

#include <string>

#ifdef QUARN_MONO_FIXTURE
namespace
{
// The native side of a managed Wrapper in the call benchmarks. The internal call and the P/Invoke
// both read this one field, so they differ only in how they reach the object.
struct BenchNativeObject
{
    int32_t value;
};

// Null until StartRuntime has succeeded.
MonoImage* s_Image = nullptr;

bool QuietLog(LogOutputKind, const char*, va_list)
{
    return false;
}

// The engine-object pattern of an internal call: the native object behind `this`,
// or the script's NullReferenceException.
int32_t Wrapper_GetValue(ManagedObjectPtr self)
{
    if (self == nullptr || scripting::GetWrapperNativePointer(self) == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return static_cast<BenchNativeObject*>(scripting::GetWrapperNativePointer(self))->value;
}

// The argument is tested before its length is read, so a null string ends as a script exception.
int32_t Wrapper_Length(ManagedStringPtr text)
{
    scripting::RaiseIfNullArgument(text);
    return scripting::GetStringLength(text);
}

// Bound to the test assembly's internal call of this name. Raising makes an unexpected call show
// up as a script exception instead of passing unnoticed.
void Wrapper_RaiseByName(ManagedStringPtr, ManagedStringPtr)
{
    scripting::RaiseInvalidOperationException("not used by the benchmarks");
}

// Raises a script exception like the one above and does not crash the process.
void Faults_CrashNative()
{
    scripting::RaiseInvalidOperationException("not used by the benchmarks");
}

// Starts the runtime once, from the test data folder; false when it cannot.
bool StartRuntime()
{
    static int state = 0;
    if (state != 0)
        return state > 0;
    state = -1;
    const std::string fixture = QUARN_MONO_FIXTURE;
    const std::string data = fixture + "/Player_Data";
    // Another benchmark of the same run may have started it already (from the same
    // folder); the runtime starts once per process.
    if (!IsScriptingRuntimeInitialized())
    {
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((fixture + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        dynamic_array<EngineString> folders;
        folders.push_back((data + "/Managed").c_str());
        const LogOutputHook previous = GetLogOutputHook();
        SetLogOutputHook(QuietLog);
        InstallCoreBindingRegistrations();
        const bool started = InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr);
        SetLogOutputHook(previous);
        if (!started)
            return false;
    }
    // Done whether the runtime was started here or found running, as the code that started it may
    // not have opened this assembly.
    MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnTests.dll").c_str());
    if (assembly == nullptr)
        return false;
    s_Image = mono_assembly_get_image(assembly);
    // Mono matches an internal call by namespace, class and method name, and has to know the
    // function before the managed method is first called. That is why the registrations belong to
    // the startup and not to single benchmarks.
    scripting::RegisterInternalCall("QuarnTests.Wrapper::GetValue", reinterpret_cast<const void*>(Wrapper_GetValue));
    scripting::RegisterInternalCall("QuarnTests.Wrapper::Length", reinterpret_cast<const void*>(Wrapper_Length));
    scripting::RegisterInternalCall("QuarnTests.Wrapper::RaiseByName", reinterpret_cast<const void*>(Wrapper_RaiseByName));
    scripting::RegisterInternalCall("QuarnTests.Faults::CrashNative", reinterpret_cast<const void*>(Faults_CrashNative));
    state = 1;
    return true;
}

// Needs a successful StartRuntime, which sets the image. An unknown name gives null.
ManagedClassPtr BenchClass(const char* name)
{
    return mono_class_from_name(s_Image, "QuarnTests", name);
}

// Makes a new managed string on each call. Its 18 characters are all ASCII, so the UTF-8 form has
// 18 bytes as well.
ManagedStringPtr ShortAsciiString()
{
    return scripting::CreateString("Main Camera/Player");
}
} // namespace

// Exported under its plain name so that P/Invoke can find it. It gets the native address directly,
// so nothing is resolved from a wrapper, and the caller must pass a live object.
extern "C" __attribute__((visibility("default"))) int32_t QuarnTestNativeGetValue(void* nativeObject)
{
    return static_cast<BenchNativeObject*>(nativeObject)->value;
}

// A short name as bindings convert it on nearly every call.
static void BM_ConvertStringToUTF8_ShortAscii(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    ManagedStringPtr string = ShortAsciiString();
    for (auto _ : state)
    {
        // The converted string is destroyed at the end of each iteration, so its cleanup is part
        // of the measured time, as the free is in the Mono variant.
        EngineString text = scripting::ConvertStringToUTF8(string);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_ConvertStringToUTF8_ShortAscii);

static void BM_MonoStringToUTF8AndFree_ShortAscii(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    MonoString* string = reinterpret_cast<MonoString*>(ShortAsciiString());
    for (auto _ : state)
    {
        char* text = mono_string_to_utf8(string);
        benchmark::DoNotOptimize(static_cast<const void*>(text));
        // mono_string_to_utf8 returns a buffer the caller owns. It has to go back to Mono's own
        // allocator, and freeing it inside the loop keeps memory use level.
        mono_quarn_g_free(text);
    }
}
BENCHMARK(BM_MonoStringToUTF8AndFree_ShortAscii);
QUARN_BENCHMARK_PAIR(BM_ConvertStringToUTF8_ShortAscii, BM_MonoStringToUTF8AndFree_ShortAscii);

// A two-argument static call built on the stack and invoked, against the runtime's
// invoke with a hand-made argument array.
static void BM_ManagedMethodCall_TwoArguments(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    // Looked up before the loop, so only building and invoking the call are timed.
    ManagedMethodPtr add = scripting::FindMethod(BenchClass("Derived"), "Add", 2);
    if (add == nullptr)
        return state.SkipWithError("QuarnTests.Derived.Add is missing");
    int32_t a = 1;
    for (auto _ : state)
    {
        ManagedObjectPtr exception = nullptr;
        ManagedMethodCall call;
        call.ConstructForMethod(add);
        // The first argument changes with each call: the first iteration passes 1 and 2, the next
        // 2 and 2.
        call.AddInt(a++);
        call.AddInt(2);
        benchmark::DoNotOptimize(call.Invoke(&exception));
    }
}
BENCHMARK(BM_ManagedMethodCall_TwoArguments);

static void BM_MonoRuntimeInvoke_TwoArguments(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    ManagedMethodPtr add = scripting::FindMethod(BenchClass("Derived"), "Add", 2);
    if (add == nullptr)
        return state.SkipWithError("QuarnTests.Derived.Add is missing");
    int32_t a = 1;
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        int32_t first = a++;
        int32_t second = 2;
        // mono_runtime_invoke takes value types by address, so both integers need storage that
        // lasts through the call. The null target below fits a static method.
        void* arguments[] = {&first, &second};
        benchmark::DoNotOptimize(mono_runtime_invoke(add, nullptr, arguments, &exception));
    }
}
BENCHMARK(BM_MonoRuntimeInvoke_TwoArguments);
QUARN_BENCHMARK_PAIR(BM_ManagedMethodCall_TwoArguments, BM_MonoRuntimeInvoke_TwoArguments);

// A nested attach and detach on a thread that is already attached (the latest runtime):
// one locked scan of the attached threads, no runtime call; against asking the runtime
// to attach the thread again.
namespace
{
// The benchmark thread counts as a worker while it lives.
struct WorkerScope
{
    // Saves the main thread's ID and replaces it with an empty one, so the current thread no
    // longer compares equal to it. The destructor puts the saved ID back, which lets later
    // benchmarks run as the main thread again.
    WorkerScope() : mainThread(Thread::GetMainThreadID()) { Thread::SetMainThreadID(pthread_t()); }
    ~WorkerScope() { Thread::SetMainThreadID(mainThread); }
    Thread::ThreadID mainThread;
};
} // namespace

static void BM_NestedThreadAttachDetach(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    // Declared before the guards, so it is destroyed after them and the thread counts as a worker
    // through the last detach.
    WorkerScope worker;
    scripting::ThreadAttachGuard outer;
    // Attaches once outside the loop, so every attach inside it is a nested one. Each guard is
    // detached by its own call, the inner one before the next iteration and this one at the end.
    scripting::AttachCurrentThread(outer, scripting::GetRootDomain());
    for (auto _ : state)
    {
        scripting::ThreadAttachGuard inner;
        scripting::AttachCurrentThread(inner, scripting::GetRootDomain());
        scripting::DetachCurrentThread(inner);
    }
    scripting::DetachCurrentThread(outer);
}
BENCHMARK(BM_NestedThreadAttachDetach);

static void BM_MonoThreadAttachAgain(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    MonoDomain* domain = scripting::GetRootDomain();
    // For a thread that is already attached, Mono returns the existing thread object, so the
    // repeated calls need no matching detach.
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_thread_attach(domain));
}
BENCHMARK(BM_MonoThreadAttachAgain);
QUARN_BENCHMARK_PAIR(BM_NestedThreadAttachDetach, BM_MonoThreadAttachAgain);

// Reading an engine object's existing wrapper (the cached target of its strong
// reference), against reading the target of a pinned handle through the runtime.
struct WrappedObject
{
    Object* object = nullptr;
    uint32_t pin = 0;
};

// Needs a successful StartRuntime, because it creates an instance of the test assembly's Wrapper.
// The object is made on the first call and shared by both lookup benchmarks, so they return the
// same wrapper.
WrappedObject& GetWrappedObject()
{
    static WrappedObject s_Wrapped;
    if (s_Wrapped.object == nullptr)
    {
        // Kept for the process: the benchmark binary never tears the runtime down.
        s_Wrapped.object = new (NewWithLabel(sizeof(Object), kMemBaseObject, 16)) Object(kMemBaseObject);
        ManagedObjectPtr wrapper = scripting::CreateObject(BenchClass("Wrapper"));
        scripting::BindManagedWrapper(wrapper, s_Wrapped.object);
        // The second argument asks for a pinned handle. It keeps the wrapper alive and is also the
        // handle whose target lookup is timed.
        s_Wrapped.pin = mono_gchandle_new(reinterpret_cast<MonoObject*>(wrapper), 1);
    }
    return s_Wrapped;
}

static void BM_GetManagedWrapperExisting(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    Object* object = GetWrappedObject().object;
    for (auto _ : state)
    {
        // Makes the compiler assume that the pointer may have changed, so it cannot move the
        // lookup out of the loop.
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(scripting::GetManagedWrapper(object));
    }
}
BENCHMARK(BM_GetManagedWrapperExisting);

static void BM_GCHandleGetTarget(benchmark::State& state)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    uint32_t pin = GetWrappedObject().pin;
    for (auto _ : state)
    {
        // Serves the same purpose for the handle: its value has to be loaded again in each
        // iteration.
        benchmark::DoNotOptimize(pin);
        benchmark::DoNotOptimize(mono_gchandle_get_target(pin));
    }
}
BENCHMARK(BM_GCHandleGetTarget);
QUARN_BENCHMARK_PAIR(BM_GetManagedWrapperExisting, BM_GCHandleGetTarget);

// From C#: 1000 internal calls that resolve their engine object from `this`, against
// 1000 P/Invokes of the same function given the native pointer.
constexpr int kCallsPerIteration = 1000;

// Creates a Wrapper over one native object and invokes the named managed loop on it, with the loop
// count as second argument. The two benchmarks below differ only in the method name, so setup and
// invoke overhead are the same for both.
void RunManagedLoop(benchmark::State& state, const char* loopMethod)
{
    if (!StartRuntime())
        return state.SkipWithError("the managed runtime did not start");
    // Static, so the address stored in the wrapper stays valid after this function returns, even
    // if the wrapper is collected later.
    static BenchNativeObject native = {3};
    ManagedObjectPtr wrapper = scripting::CreateObject(BenchClass("Wrapper"));
    scripting::SetWrapperNativePointer(wrapper, &native);
    // Keeps the wrapper alive and in place while the loop runs; it is released after the last
    // iteration.
    const uint32_t pin = mono_gchandle_new(reinterpret_cast<MonoObject*>(wrapper), 1);
    ManagedMethodPtr loop = scripting::FindMethod(BenchClass("Wrapper"), loopMethod, 2);
    if (loop == nullptr)
        return state.SkipWithError("the managed loop is missing");
    int32_t count = kCallsPerIteration;
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        // Reference arguments go into the array as the object pointer itself, value types as the
        // address of the value.
        void* arguments[] = {wrapper, &count};
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
    }
    mono_gchandle_free(pin);
    // Each iteration is one invoke that makes 1000 calls, so the rate is per call from C# and the
    // invoke's own cost is divided by 1000.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

static void BM_InternalCallResolvingThis_x1000(benchmark::State& state)
{
    RunManagedLoop(state, "CallInternal");
}
BENCHMARK(BM_InternalCallResolvingThis_x1000);

static void BM_PInvokeWithPointer_x1000(benchmark::State& state)
{
    RunManagedLoop(state, "CallPInvoke");
}
BENCHMARK(BM_PInvokeWithPointer_x1000);
QUARN_BENCHMARK_PAIR(BM_InternalCallResolvingThis_x1000, BM_PInvokeWithPointer_x1000);
#endif

// The Update list of 10,000 script components, against the runtime's invoke of the
// same Update on the same instances, and against a managed loop calling them.
#ifdef QUARN_MONO_FIXTURE
#include "Runtime/Mono/CachedMethodLookup.h"
#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "bench/BenchEngine.h"

#include <vector>

namespace
{
constexpr int kBehaviourCount = 10000;

// behaviours and instances run in parallel: entry i of one belongs to entry i of the other. The
// managed array holds the same instances in the same order, so each Update benchmark works on the
// same set of objects.
struct UpdateScene
{
    std::vector<MonoBehaviour*> behaviours;
    std::vector<ManagedObjectPtr> instances;
    ManagedMethodPtr update = nullptr;
    ManagedMethodPtr updateAll = nullptr;
    ManagedArrayPtr array = nullptr;
    uint32_t arrayPin = 0;
};

// The scripting manager with the game's scripts loaded, and the components, once.
const UpdateScene* GetUpdateScene()
{
    static UpdateScene s_Scene;
    static int state = 0;
    if (state != 0)
        return state > 0 ? &s_Scene : nullptr;
    state = -1;
    if (!StartRuntime())
        return nullptr;
    StartBenchEngine();
    // The class initializers are run only when there is no update manager yet, so an engine that
    // was set up earlier is not initialized twice.
    if (GetUpdateBehaviourManager() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
    const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
    VirtualFileSystem::SetCurrentDirectory(data.c_str());
    MonoManager* manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    // The numbers 2 to 47 give 46 names. With the two engine assemblies above, 48 names stand
    // ahead of GameScripts.dll.
    for (int i = 2; i < 48; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("GameScripts.dll");
    const LogOutputHook previous = GetLogOutputHook();
    // Silenced only for the reload and restored straight after it, so later messages are logged as
    // usual.
    SetLogOutputHook(QuietLog);
    manager->ReloadAssembly();
    SetLogOutputHook(previous);
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Comes after the reload because the script's class is looked up in the loaded assemblies. The
    // class is Game.Counter in GameScripts.dll, and a null class after Awake means it was not
    // found.
    script->Init(EngineString(), "Counter", "Game", "GameScripts.dll", false);
    script->Awake(kAwakeDefault);
    if (script->GetClass() == nullptr)
        return nullptr;
    // The last argument is the number of parameters: Update takes none, while UpdateAll takes the
    // array and a pass count.
    s_Scene.update = scripting::FindMethod(script->GetClass(), "Update", 0);
    s_Scene.updateAll = scripting::FindMethod(script->GetClass(), "UpdateAll", 2);
    for (int i = 0; i < kBehaviourCount; ++i)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags("counter", true, 0, "Transform", nullptr);
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        // A component without a managed instance would leave a gap in the lists and a null target
        // for the invokes, so a single one fails the whole scene.
        if (behaviour->GetInstance() == nullptr)
            return nullptr;
        s_Scene.behaviours.push_back(behaviour);
        s_Scene.instances.push_back(behaviour->GetInstance());
    }
    // The managed loop takes its objects as an array of the script's class. The scene keeps only a
    // raw pointer to it, so the handle below holds it for the process.
    s_Scene.array = scripting::CreateObjectArrayFromList(s_Scene.instances.data(), kBehaviourCount, script->GetClass());
    s_Scene.arrayPin = mono_gchandle_new(reinterpret_cast<MonoObject*>(s_Scene.array), 1);
    // The first pass runs the starts.
    GetUpdateBehaviourManager()->Update();
    state = 1;
    return &s_Scene;
}
} // namespace

// Each iteration is one pass of the update manager, the path a running game takes. It takes part
// in two pairs, measured once against separate runtime invokes and once against a loop inside C#.
static void BM_UpdateList_10000Behaviours(benchmark::State& state)
{
    if (GetUpdateScene() == nullptr)
        return state.SkipWithError("the script components could not be made");
    BehaviourUpdateList* list = GetUpdateBehaviourManager();
    for (auto _ : state)
        list->Update();
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(BM_UpdateList_10000Behaviours);

static void BM_RuntimeInvokeUpdate_10000Behaviours(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    for (auto _ : state)
    {
        // Enters the runtime once per instance, 10,000 times per iteration, with the method
        // already resolved. The argument array is null because Update has no parameters.
        for (ManagedObjectPtr instance : scene->instances)
        {
            MonoObject* exception = nullptr;
            benchmark::DoNotOptimize(mono_runtime_invoke(scene->update, instance, nullptr, &exception));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(BM_RuntimeInvokeUpdate_10000Behaviours);
QUARN_BENCHMARK_PAIR(BM_UpdateList_10000Behaviours, BM_RuntimeInvokeUpdate_10000Behaviours);

// Script methods by name on a script class with a base: the cached lookup against the
// search of the class and its bases it replaces (a hit, a base-class hit, a miss).
static const char* const kLookupNames[] = {"Update", "StopAllCoroutines", "Missing"};

static void BM_FindMethodCached_ScriptClassWithBase(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    ManagedClassPtr klass = scene->behaviours[0]->GetScriptClass();
    // Each iteration looks up all three names, so the item count below uses a factor of 3, which
    // has to follow the length of the name list.
    for (auto _ : state)
        for (const char* name : kLookupNames)
            benchmark::DoNotOptimize(FindMethodCached(klass, name));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_FindMethodCached_ScriptClassWithBase);

static void BM_FindMethodByNameWithFlags_ScriptClassWithBase(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    // The same class as in the cached variant; all components share one script, so the first
    // stands for the rest.
    ManagedClassPtr klass = scene->behaviours[0]->GetScriptClass();
    for (auto _ : state)
        for (const char* name : kLookupNames)
            benchmark::DoNotOptimize(scripting::FindMethodByNameWithFlags(klass, name, 1));
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_FindMethodByNameWithFlags_ScriptClassWithBase);
QUARN_BENCHMARK_PAIR(BM_FindMethodCached_ScriptClassWithBase, BM_FindMethodByNameWithFlags_ScriptClassWithBase);

// A message by name to a GameObject with one receiver, against the runtime's invoke of
// the same method on the same instance.
static void BM_SendMessageToGameObject_OneReceiver(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    // Each of the scene's objects was given one script component, so the message has a single
    // receiver, the same instance the runtime invoke below uses.
    GameObject& gameObject = *scene->behaviours[0]->GetGameObjectPtr();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageToGameObject(gameObject, "Update", nullptr));
}
BENCHMARK(BM_SendMessageToGameObject_OneReceiver);

static void BM_RuntimeInvoke_OneReceiver(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(scene->update, scene->instances[0], nullptr, &exception));
    }
}
BENCHMARK(BM_RuntimeInvoke_OneReceiver);
QUARN_BENCHMARK_PAIR(BM_SendMessageToGameObject_OneReceiver, BM_RuntimeInvoke_OneReceiver);

// GetComponent of an engine type: the fast path against the general search.
static ManagedTypeObjectPtr BehaviourTypeObject()
{
    return scripting::GetTypeObjectOfClass(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "MonoBehaviour"));
}

static void BM_GetComponentFastPath_EngineType(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    GameObject& gameObject = *scene->behaviours[0]->GetGameObjectPtr();
    ManagedTypeObjectPtr type = BehaviourTypeObject();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetComponentFastPath(gameObject, type));
}
BENCHMARK(BM_GetComponentFastPath_EngineType);

static void BM_FindComponentsOfManagedType_EngineType(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    ComponentQuery query;
    // Asks for the same object and type as the fast path. The query is filled once and reused, so
    // only the search is timed.
    query.gameObject = scene->behaviours[0]->GetGameObjectPtr();
    query.type = BehaviourTypeObject();
    query.single = true;
    query.includeInactive = true;
    query.typedResult = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindComponentsOfManagedType(query));
}
BENCHMARK(BM_FindComponentsOfManagedType_EngineType);
QUARN_BENCHMARK_PAIR(BM_GetComponentFastPath_EngineType, BM_FindComponentsOfManagedType_EngineType);

static void BM_ManagedLoopUpdate_10000Behaviours(benchmark::State& state)
{
    const UpdateScene* scene = GetUpdateScene();
    if (scene == nullptr)
        return state.SkipWithError("the script components could not be made");
    // One pass per invoke, so an iteration updates each of the 10,000 instances once and matches
    // one pass of the update list.
    int32_t passes = 1;
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        // The array is a reference and is passed as it is, while the count is passed by address.
        // The runtime is entered once per iteration, and the calls to the instances stay inside
        // managed code.
        void* arguments[] = {scene->array, &passes};
        benchmark::DoNotOptimize(mono_runtime_invoke(scene->updateAll, nullptr, arguments, &exception));
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(BM_ManagedLoopUpdate_10000Behaviours);
QUARN_BENCHMARK_PAIR(BM_UpdateList_10000Behaviours, BM_ManagedLoopUpdate_10000Behaviours);
#endif

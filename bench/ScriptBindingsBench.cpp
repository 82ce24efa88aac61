/*
 * Times the crossings between C# scripts and native code, and the reading and writing of script
 * fields, each against a cheaper or more direct way to do the same work. Two lazily built states
 * feed the benchmarks: the first starts or joins the managed runtime and binds a Transform, and
 * the second builds on it to add a Material and two memory blocks. Setup is tried once per
 * process, and whatever could not be found stays null. A benchmark that depends on such a pointer
 * checks it first and skips with an error. Managed objects kept across calls are held by pinned
 * handles, because the collector does not look for references in native heap memory.
 */
#include "bench/BenchPairs.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#ifdef QUARN_MONO_FIXTURE
namespace
{
// Passed to the managed loop as its count and used again for the item rate, so the two cannot
// drift apart.
constexpr int32_t kReads = 10000000;

// The class pointers are filled independently of each other. The wrapper and the transform exist
// only when loops is not null, so a check of loops covers all three.
struct BindingBenchState
{
    ManagedClassPtr loops = nullptr;
    ManagedClassPtr twentyFields = nullptr;
    ManagedClassPtr intArrayField = nullptr;
    ManagedObjectPtr wrapper = nullptr;
    Transform* transform = nullptr;
};

// Installed only around the runtime's start, to swallow its messages; the former hook is put back
// afterwards.
bool QuietBindingLog(LogOutputKind, const char*, va_list)
{
    return false;
}

// The runtime of the scripting test data folder (started here unless another
// benchmark did), the core assembly's Transform class bound to one native Transform,
// and the loops of "BindingProbe.dll". Null loops when any of it is missing.
BindingBenchState& GetBindingBenchState()
{
    static BindingBenchState s_State;
    static bool s_Tried = false;
    if (s_Tried)
        return s_State;
    // Set before the work begins, so a failed setup is not tried again: later callers get the same
    // state with its null pointers.
    s_Tried = true;
    const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
    if (!IsScriptingRuntimeInitialized())
    {
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        dynamic_array<EngineString> folders;
        folders.push_back((data + "/Managed").c_str());
        const LogOutputHook previous = GetLogOutputHook();
        SetLogOutputHook(QuietBindingLog);
        InstallCoreBindingRegistrations();
        const bool started = InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr);
        // Restored before the result is looked at, so a failed start does not leave the log
        // silenced.
        SetLogOutputHook(previous);
        if (!started)
            return s_State;
    }
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    MonoAssembly* core = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.CoreModule.dll").c_str());
    MonoAssembly* probe = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/BindingProbe.dll").c_str());
    // Both assemblies are needed from here on. Returning now leaves every class pointer null, so
    // all benchmarks built on this state skip.
    if (core == nullptr || probe == nullptr)
        return s_State;
    ManagedClassPtr transformClass = mono_class_from_name(mono_assembly_get_image(core), "QuarnEngine", "Transform");
    s_State.loops = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "BindingBench");
    s_State.twentyFields = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "TwentyFields");
    s_State.intArrayField = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "IntArrayField");
    RegisterFieldConverterTables();
    // loops doubles as the success flag for the Transform part, so it is cleared when only the
    // Transform class is missing. The two field classes keep their values, since the serialization
    // benchmarks need no Transform.
    if (transformClass == nullptr || s_State.loops == nullptr)
    {
        s_State.loops = nullptr;
        return s_State;
    }
    // Built in place in a labelled block with 16-byte alignment, and never freed: the state that
    // points to it lives as long as the process.
    s_State.transform = new (NewWithLabel(sizeof(Transform), kMemTransform, 16)) Transform(kMemTransform, CreationMode::Default);
    s_State.transform->Reset();
    s_State.transform->SetSerializedPose(Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity, Vector3f::one);
    s_State.transform->BuildTransformHierarchy();
    s_State.wrapper = scripting::CreateObject(transformClass);
    // Kept for the process: a pinned handle holds the wrapper.
    mono_gchandle_new(reinterpret_cast<MonoObject*>(s_State.wrapper), 1);
    // Ties the two halves together: from here C# code holding the wrapper reaches this native
    // Transform.
    scripting::SetWrapperNativePointer(s_State.wrapper, s_State.transform);
    return s_State;
}

// Runs one managed loop per iteration, named by the caller, with the wrapper and the read count as
// arguments. A single invoke covers 10,000,000 reads, so the cost of building the call and finding
// the method by name is spread until it hardly shows in the time per read. The float the loop
// returns is passed to DoNotOptimize to keep the result in use.
void ReadPositions(benchmark::State& state, const char* loop)
{
    BindingBenchState& bench = GetBindingBenchState();
    if (bench.loops == nullptr)
        return state.SkipWithError("the managed runtime or the binding loops are missing");
    for (auto _ : state)
    {
        // Built anew for each iteration, since the arguments are added to the call one after
        // another in the order the managed method takes them.
        ManagedMethodCall call;
        call.ConstructForMethodByName(bench.loops, loop);
        call.AddObject(bench.wrapper);
        call.AddInt(kReads);
        ManagedObjectPtr exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeReturningFloat(&exception));
        // A script exception comes back through the pointer instead of unwinding into native code,
        // so it has to be tested here to stop a run that did not finish its reads.
        if (exception != nullptr)
            return state.SkipWithError("the loop raised");
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
} // namespace

// P/Invoke finds its target by symbol name, so the function needs C linkage to stay unmangled and
// default visibility to stay exported. The position goes out through a pointer, which avoids
// returning a struct by value across the boundary. The native argument must be a live Transform.
extern "C" __attribute__((visibility("default"))) void QuarnBenchTransformGetPosition(void* native, Vector3f* position)
{
    *position = static_cast<Transform*>(native)->GetPosition();
}

// 10^7 reads of Transform.position from C#, through the Transform binding's internal call.
static void BM_TransformGetPositionInternalCall(benchmark::State& state)
{
    ReadPositions(state, "ReadPositionsInternalCall");
}
BENCHMARK(BM_TransformGetPositionInternalCall)->Unit(benchmark::kMillisecond);

// The same reads through a P/Invoke of the native object's address.
static void BM_TransformGetPositionPInvoke(benchmark::State& state)
{
    ReadPositions(state, "ReadPositionsPInvoke");
}
BENCHMARK(BM_TransformGetPositionPInvoke)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TransformGetPositionInternalCall, BM_TransformGetPositionPInvoke, 1.15);

namespace
{
// 10,000 script objects of twenty stored fields, each written and read back; with
// perObject the class's field list is reflected anew for every transfer (no script
// cache to keep it), otherwise it is taken from the class's script cache.
void WriteAndReadScriptObjects(benchmark::State& state, bool perObject)
{
    constexpr int32_t kObjects = 10000;
    BindingBenchState& bench = GetBindingBenchState();
    if (bench.twentyFields == nullptr)
        return state.SkipWithError("the managed runtime or the field class is missing");
    // Static, so the two variants share the same 10,000 objects and only the first one to run
    // creates them, outside the timed loop.
    static std::vector<ManagedObjectPtr> s_Objects;
    if (s_Objects.empty())
        for (int32_t i = 0; i < kObjects; ++i)
        {
            ManagedObjectPtr object = scripting::CreateObject(bench.twentyFields);
            // The vector's storage is native memory that the collector does not scan, so each
            // object needs its own handle to stay alive.
            mono_gchandle_new(reinterpret_cast<MonoObject*>(object), 1);
            s_Objects.push_back(object);
        }
    // A null cache is what selects the per-object variant: both the write and the read below then
    // go without a stored field list.
    MonoScriptCache* scriptCache = perObject ? nullptr : GetOrCreateMonoScriptCache(bench.twentyFields, false, nullptr, 0);
    // Holds a reference for the length of the loop, matched by the Release after it.
    if (scriptCache != nullptr)
        scriptCache->Retain();
    dynamic_array<uint8_t> bytes;
    for (auto _ : state)
    {
        for (ManagedObjectPtr object : s_Objects)
        {
            // The array is reused for all objects, so it is emptied to make each stream start at
            // byte 0.
            bytes.clear();
            {
                // The inner scope destroys the writer before the reader opens the same bytes.
                // FinishWriting must come first, as the reader below takes its end from
                // bytes.size().
                ByteArrayCacheWriter cache(bytes);
                DirectWriteTransfer write(0);
                write.GetCachedWriter().InitWrite(&cache);
                TransferScriptFields(write, object, bench.twentyFields, scriptCache);
                write.GetCachedWriter().FinishWriting();
            }
            ByteArrayCacheReader cache(bytes);
            DirectReadTransfer read(0, kMemTempAlloc);
            read.GetCachedReader().InitRead(&cache, 0, bytes.size());
            TransferScriptFields(read, object, bench.twentyFields, scriptCache);
            read.GetCachedReader().End();
        }
    }
    if (scriptCache != nullptr)
        scriptCache->Release();
    // One item is one object written and read, so an iteration counts 10,000 items, not 20,000.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
} // namespace

static void BM_ScriptFieldsCachedLists(benchmark::State& state)
{
    WriteAndReadScriptObjects(state, false);
}
BENCHMARK(BM_ScriptFieldsCachedLists)->Unit(benchmark::kMillisecond);

static void BM_ScriptFieldsListPerObject(benchmark::State& state)
{
    WriteAndReadScriptObjects(state, true);
}
BENCHMARK(BM_ScriptFieldsListPerObject)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ScriptFieldsCachedLists, BM_ScriptFieldsListPerObject);

namespace
{
constexpr int32_t kIntArrayElements = 1000000;

// The stored form of an int[1,000,000]: its count, then the elements.
const dynamic_array<uint8_t>& IntArrayStream()
{
    // Built on first use and then shared. It holds 4 + 1,000,000 x 4 = 4,000,004 bytes.
    static dynamic_array<uint8_t> s_Stream(kMemDefault);
    if (s_Stream.empty())
    {
        // The storage may start uninitialized because the count and the loop below fill every word
        // of it.
        s_Stream.resize_uninitialized(4 + size_t(kIntArrayElements) * 4);
        int32_t* words = reinterpret_cast<int32_t*>(s_Stream.data());
        words[0] = kIntArrayElements;
        // Elements sit one word after their index because word 0 is the count: element 2 is stored
        // in words[3] as 14. The largest value, 999,999 x 7 = 6,999,993, fits an int32_t.
        for (int32_t i = 0; i < kIntArrayElements; ++i)
            words[i + 1] = i * 7;
    }
    return s_Stream;
}
} // namespace

// An int[1,000,000] field read from its stream into the array it already holds.
static void BM_ScriptFieldIntArrayRead(benchmark::State& state)
{
    BindingBenchState& bench = GetBindingBenchState();
    if (bench.intArrayField == nullptr)
        return state.SkipWithError("the managed runtime or the field class is missing");
    ManagedObjectPtr object = scripting::CreateObject(bench.intArrayField);
    mono_gchandle_new(reinterpret_cast<MonoObject*>(object), 1);
    MonoScriptCache* scriptCache = GetOrCreateMonoScriptCache(bench.intArrayField, false, nullptr, 0);
    scriptCache->Retain();
    // A copy made outside the timed loop, which leaves the shared stream untouched by the reads.
    dynamic_array<uint8_t> stream = IntArrayStream();
    for (auto _ : state)
    {
        ByteArrayCacheReader cache(stream);
        DirectReadTransfer read(0, kMemTempAlloc);
        read.GetCachedReader().InitRead(&cache, 0, stream.size());
        TransferScriptFields(read, object, bench.intArrayField, scriptCache);
        read.GetCachedReader().End();
        benchmark::DoNotOptimize(object);
    }
    scriptCache->Release();
    // Counts the 4,000,000 bytes of elements and leaves out the 4-byte count. The memcpy benchmark
    // uses the same formula, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(kIntArrayElements) * 4);
}
BENCHMARK(BM_ScriptFieldIntArrayRead)->Unit(benchmark::kMicrosecond);

// The same bytes copied into a native array of the same size.
static void BM_IntArrayMemcpy(benchmark::State& state)
{
    const dynamic_array<uint8_t>& stream = IntArrayStream();
    dynamic_array<int32_t> target(kMemDefault);
    target.resize_initialized(size_t(kIntArrayElements));
    for (auto _ : state)
    {
        int32_t count = 0;
        // The length is taken from the stream's first word, as a reader would do it, and must not
        // exceed the target's element count. Here it is 1,000,000, so the second copy moves
        // 4,000,000 bytes from offset 4.
        memcpy(&count, stream.data(), 4);
        memcpy(target.data(), stream.data() + 4, size_t(count) * 4);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied memory as read, so the copies cannot be dropped as
        // dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kIntArrayElements) * 4);
}
BENCHMARK(BM_IntArrayMemcpy)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_ScriptFieldIntArrayRead, BM_IntArrayMemcpy, 1.3);
#endif

// ---- Raw memory and material calls from scripts, against the same work done natively ----
#ifdef QUARN_MONO_FIXTURE
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/PropertyNameHash.h"

namespace
{
constexpr int32_t kScriptCopyBenchCopies = 100000;
constexpr int32_t kScriptCopyBenchSets = 1000000;
constexpr size_t kScriptCopyBenchBlock = 4096;

// The blocks are members of a static object, so they start zeroed, keep their address for the
// whole process and exist even when the managed setup fails.
struct ScriptCopyBenchState
{
    ManagedClassPtr loops = nullptr;
    Material* material = nullptr;
    ManagedObjectPtr materialWrapper = nullptr;
    alignas(64) uint8_t source[kScriptCopyBenchBlock];
    alignas(64) uint8_t destination[kScriptCopyBenchBlock];
};

// The binding benchmarks' runtime, this file's loops, and one material bound to a
// wrapper of the core assembly's Material class.
ScriptCopyBenchState& GetScriptCopyBenchState()
{
    static ScriptCopyBenchState s_State;
    static bool s_Tried = false;
    if (s_Tried)
        return s_State;
    s_Tried = true;
    // Runs the other setup first, since it starts the runtime. Without its loops nothing here is
    // attempted.
    if (GetBindingBenchState().loops == nullptr)
        return s_State;
    const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
    MonoAssembly* core = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.CoreModule.dll").c_str());
    MonoAssembly* probe = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/BindingProbe.dll").c_str());
    ManagedClassPtr materialClass = core != nullptr ? mono_class_from_name(mono_assembly_get_image(core), "QuarnEngine", "Material") : nullptr;
    s_State.loops = probe != nullptr ? mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "ScriptCopyAndMaterialBench") : nullptr;
    // As above, loops is the success flag. The material is created only past this point, so it is
    // null whenever either class is missing.
    if (materialClass == nullptr || s_State.loops == nullptr)
    {
        s_State.loops = nullptr;
        return s_State;
    }
    // Gives the source a value that differs from the zeroed destination, which the copy benchmark
    // checks for afterwards.
    std::memset(s_State.source, 7, sizeof(s_State.source));
    s_State.material = new (NewWithLabel(sizeof(Material), kMemBaseObject, 16)) Material(kMemBaseObject, CreationMode::Default);
    s_State.material->Reset();
    s_State.materialWrapper = scripting::CreateObject(materialClass);
    mono_gchandle_new(reinterpret_cast<MonoObject*>(s_State.materialWrapper), 1);
    scripting::SetWrapperNativePointer(s_State.materialWrapper, s_State.material);
    return s_State;
}

// Hashes the name once and keeps the result, so both material benchmarks set the same property and
// time no hashing. The array has no terminator, hence the explicit length of 11.
int32_t ScriptCopyBenchNameID()
{
    static const uint16_t kName[] = {'_', 'G', 'l', 'o', 's', 's', 'i', 'n', 'e', 's', 's'};
    static const int32_t s_ID = int32_t(PropertyNameHashFromUTF16(kName, 11));
    return s_ID;
}
} // namespace

// 10^5 copies of 4 KiB from C# through UnsafeUtility.MemCpy.
static void BM_UnsafeUtilityMemCpy(benchmark::State& state)
{
    ScriptCopyBenchState& bench = GetScriptCopyBenchState();
    if (bench.loops == nullptr)
        return state.SkipWithError("the managed runtime or the copy loops are missing");
    // AddValuePointer takes the address of the value, so the two block addresses are put in locals
    // that outlive every invoke.
    void* destination = bench.destination;
    void* source = bench.source;
    for (auto _ : state)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(bench.loops, "CopyBlocks");
        call.AddValuePointer(&destination);
        call.AddValuePointer(&source);
        call.AddInt(kScriptCopyBenchCopies);
        ManagedObjectPtr exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeReturningFloat(&exception));
        if (exception != nullptr)
            return state.SkipWithError("the loop raised");
    }
    // Byte 4095 is the last of the block, so any other value there means the data did not reach
    // the end.
    if (bench.destination[kScriptCopyBenchBlock - 1] != 7)
        state.SkipWithError("the copies did not arrive");
    // One iteration moves 100,000 x 4096 = 409,600,000 bytes. Six iterations already exceed the
    // int32_t range, so the product has to be 64-bit.
    state.SetBytesProcessed(state.iterations() * int64_t(kScriptCopyBenchCopies) * int64_t(kScriptCopyBenchBlock));
}
BENCHMARK(BM_UnsafeUtilityMemCpy)->Unit(benchmark::kMillisecond);

// The same copies made natively.
static void BM_MemcpyFromNative(benchmark::State& state)
{
    ScriptCopyBenchState& bench = GetScriptCopyBenchState();
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kScriptCopyBenchCopies; ++i)
        {
            std::memcpy(bench.destination, bench.source, kScriptCopyBenchBlock);
            // Keeps the compiler from folding 100,000 identical copies into one.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kScriptCopyBenchCopies) * int64_t(kScriptCopyBenchBlock));
}
BENCHMARK(BM_MemcpyFromNative)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_UnsafeUtilityMemCpy, BM_MemcpyFromNative, 1.1);

// 10^6 float sets by property id from C# through Material.SetFloat.
static void BM_MaterialSetFloatFromScript(benchmark::State& state)
{
    ScriptCopyBenchState& bench = GetScriptCopyBenchState();
    if (bench.loops == nullptr)
        return state.SkipWithError("the managed runtime or the material loops are missing");
    for (auto _ : state)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(bench.loops, "SetFloats");
        call.AddObject(bench.materialWrapper);
        call.AddInt(ScriptCopyBenchNameID());
        call.AddInt(kScriptCopyBenchSets);
        ManagedObjectPtr exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeReturningFloat(&exception));
        if (exception != nullptr)
            return state.SkipWithError("the loop raised");
    }
    state.SetItemsProcessed(state.iterations() * kScriptCopyBenchSets);
}
BENCHMARK(BM_MaterialSetFloatFromScript)->Unit(benchmark::kMillisecond);

// The same sets on the same material, natively.
static void BM_MaterialSetFloatNative(benchmark::State& state)
{
    ScriptCopyBenchState& bench = GetScriptCopyBenchState();
    // Tests the material rather than the loops, as this side calls no script.
    if (bench.material == nullptr)
        return state.SkipWithError("the material is missing");
    const int32_t id = ScriptCopyBenchNameID();
    // The value changes with every set. Each i is below 2^24, so its conversion to float is exact.
    for (auto _ : state)
        for (int32_t i = 0; i < kScriptCopyBenchSets; ++i)
            bench.material->SetFloat(id, float(i));
    state.SetItemsProcessed(state.iterations() * kScriptCopyBenchSets);
}
BENCHMARK(BM_MaterialSetFloatNative)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_MaterialSetFloatFromScript, BM_MaterialSetFloatNative, 1.5);
#endif

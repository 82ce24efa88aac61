// Fuzz target of script fields: every input is read as the stored fields of a script
// object holding every field kind (primitives, strings, enums, the engine's value
// structs, references, nested classes and structs, a fixed-size buffer, arrays and
// lists of each), streamed in either byte order or by the type tree of the class's
// own layout, as a script component's data is read from a file. The first byte picks
// the back end, the rest is the data.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (a default object written by the engine's own writer, for each back end) into
// that folder instead of fuzzing.

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QUARN_SCRIPT_FIELDS_FUZZ_DATA
#error "the fuzzer needs the data folder of the scripting runtime"
#endif

namespace
{
enum Mode : uint8_t
{
    kStreamed,
    kStreamedOtherOrder,
    kByTypeTree,
    kModeCount,
};

struct FuzzState
{
    ManagedClassPtr klass = nullptr;
    MonoScriptCache* cache = nullptr;
    TypeTree tree;
};

bool QuietLog(LogOutputKind, const char*, va_list)
{
    return true;
}

FuzzState& State()
{
    static FuzzState s_State;
    return s_State;
}

ManagedObjectPtr NewObject()
{
    ManagedObjectPtr exception = nullptr;
    return scripting::CreateObjectAndConstruct(State().klass, &exception);
}

void GenerateTree(TypeTree& tree, ManagedObjectPtr object)
{
    TypeTreeGenerateTransfer generate(tree, 0, object, int32_t(scripting::GetObjectSize(object)));
    generate.BeginTransfer("Base", "MonoBehaviour", object, 0);
    TransferScriptFields(generate, object, State().klass, State().cache);
    generate.EndTransfer();
}

bool StartEngine()
{
    StartFuzzEngine({.postInitializers = true});

    const std::string data = QUARN_SCRIPT_FIELDS_FUZZ_DATA;
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    SetScriptingRuntimeKind(kScriptingRuntimeLatest);
    dynamic_array<EngineString> folders;
    folders.push_back((data + "/Managed").c_str());
    InstallCoreBindingRegistrations();
    if (!InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr))
        return false;
    // The engine's assemblies and the test scripts loaded by a scripting manager, as a
    // game's are: its load builds the field converter tables.
    VirtualFileSystem::SetCurrentDirectory(data.c_str());
    MonoManager* manager = ProduceFuzzObject<MonoManager>();
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (int i = 2; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    names.push_back("BindingProbe.dll");
    manager->ReloadAssembly();
    FuzzState& state = State();
    state.klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "FuzzFields");
    if (state.klass == nullptr)
        return false;
    state.cache = GetOrCreateMonoScriptCache(state.klass, false, nullptr, 0);
    state.cache->Retain();
    GenerateTree(state.tree, NewObject());
    // Corrupt data is reported through the log on every other input.
    SetLogOutputHook(QuietLog);
    return true;
}

void ReadInto(ManagedObjectPtr object, Mode mode, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    if (mode == kByTypeTree)
    {
        TypeTreeReadTransfer transfer;
        transfer.Init(State().tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
        if (transfer.BeginTransfer("Base", "MonoBehaviour", nullptr, true) > 0)
        {
            TransferScriptFields(transfer, object, State().klass, State().cache);
            transfer.EndTransfer();
        }
        transfer.GetCachedReader().End();
        return;
    }
    DirectReadTransfer transfer(0, kMemTempAlloc, mode == kStreamedOtherOrder);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    TransferScriptFields(transfer, object, State().klass, State().cache);
    transfer.GetCachedReader().End();
}

dynamic_array<uint8_t> Write(ManagedObjectPtr object, bool otherOrder)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, otherOrder);
    transfer.GetCachedWriter().InitWrite(&cache);
    TransferScriptFields(transfer, object, State().klass, State().cache);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    if (!StartEngine())
    {
        fprintf(stderr, "script_fields_fuzzer: the scripting runtime or the fuzz class is missing\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cached reader over an empty byte array is left to its own area (as the mesh
    // fuzzer does): at least one byte of data.
    if (size < 2)
        return 0;
    const Mode mode = Mode(data[0] % kModeCount);
    ManagedObjectPtr object = NewObject();
    ReadInto(object, mode, data + 1, size - 1);
    // Whatever was read must write again.
    Write(object, false);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    if (!StartEngine())
    {
        fprintf(stderr, "script_fields_fuzzer: the scripting runtime or the fuzz class is missing\n");
        return 1;
    }
    ManagedObjectPtr object = NewObject();
    for (uint8_t mode = 0; mode < kModeCount; ++mode)
    {
        // The type-tree reader reads the streamed form of the class's own layout.
        const dynamic_array<uint8_t> bytes = Write(object, mode == kStreamedOtherOrder);
        const std::string path = folder + "/fields-" + std::to_string(mode);
        if (!WriteFuzzSeedFile(path, uint8_t(mode), bytes.data(), bytes.size()))
            return 1;
    }
    return 0;
}

// Fuzz target of the input manager's cluster snapshot: every input is read with
// InputManager::ReadState into a manager with the default state. A snapshot the
// stream reports as corrupt must leave the manager as it was (its own snapshot is
// unchanged); any other must survive its own form: written and read again, it gives
// the same bytes.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (snapshots of InputManager::WriteState of managers set up as the tests set
// them up) into that folder instead of fuzzing.

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
bool QuietLog(LogOutputKind, const char*, va_list)
{
    return false;
}

void StartEngine()
{
    StartFuzzRuntime();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    SetLogOutputHook(QuietLog);
}

std::vector<uint8_t> Snapshot(InputManager& input)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    input.WriteState(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
// True when the stream reported the snapshot as corrupt.
bool Read(InputManager& input, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    input.ReadState(transfer);
    const bool corrupt = transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return corrupt;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cached reader over an empty byte array has no block to read from (the
    // unit tests read the empty snapshot); every cut of a real one is fuzzed.
    if (size == 0)
        return 0;
    InputManager* input = NewFuzzObject<InputManager>();
    const std::vector<uint8_t> before = Snapshot(*input);
    if (Read(*input, data, size))
    {
        if (Snapshot(*input) != before)
            abort();
    }
    else
    {
        const std::vector<uint8_t> written = Snapshot(*input);
        InputManager* again = NewFuzzObject<InputManager>();
        if (Read(*again, written.data(), written.size()) || Snapshot(*again) != written)
            abort();
        DeleteObject(again);
    }
    DeleteObject(input);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    std::vector<std::vector<uint8_t>> seeds;
    InputManager* input = NewFuzzObject<InputManager>();
    seeds.push_back(Snapshot(*input));
    input->SetKeyState(97, true);
    input->SetKeyState(669, true);
    input->SetJoystickAxis(3, 27, -0.5f);
    input->m_MousePosition = Vector2f(12.5f, 7.0f);
    input->m_Axes.emplace_back("Extra").SetKeyAxis(97, 98, 0, 0);
    seeds.push_back(Snapshot(*input));
    input->m_JoystickAxes.resize_initialized(16, dynamic_array<float>(kMemInput), true);
    input->m_Axes.resize_initialized(2);
    seeds.push_back(Snapshot(*input));
    DeleteObject(input);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/snapshot-" + std::to_string(i);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size())
            return 1;
        fclose(file);
    }
    return 0;
}

// Fuzz target of the occlusion module's kit: every input is handed to LoadTome; a tome
// it accepts is asked for its counts and user indices, written back, queried whole and
// in six merged parts, and has every gate (and one beyond) set, before it is unloaded.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (tomes of the kit's own writer: empty, objects only, gates only, both) into
// that folder instead of fuzzing.

#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/math/AABB.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
bool QuietLog(LogOutputKind, const char*, va_list)
{
    return false;
}

void Exercise(StandInUmbraModule& kit, OcclusionTome* tome, const uint8_t* data, size_t size)
{
    if (size_t(kit.GetTomeSize(tome)) != size || std::memcmp(tome, data, size) != 0)
        __builtin_trap();
    const int32_t objects = kit.GetObjectCount(tome);
    for (int32_t i = 0; i < objects && i < 4096; ++i)
        (void)kit.GetObjectUserIndex(tome, i);
    SceneCullingParameters parameters;
    std::vector<OcclusionVisibility*> records;
    for (int32_t j = 0; j < 6; ++j)
    {
        records.push_back(kit.CreateVisibility(tome, nullptr, kMemTempJobAlloc));
        if (kit.QueryPortalVisibility(records.back(), parameters, 0, j, 6))
            __builtin_trap();
    }
    OcclusionCullOutput output{records[0]->objects->indices, 0, objects, records[0]};
    kit.MergeVisibilities(output, tome, records.data(), int32_t(records.size()));
    if (output.count != objects)
        __builtin_trap();
    std::vector<AABB> boxes(size_t(objects > 4096 ? 4096 : objects));
    IndexList list{records[0]->objects->indices, uint32_t(boxes.size()), uint32_t(boxes.size())};
    kit.CullBoxIndices(boxes.data(), kit.GetVisibilityOcclusionBuffer(records[0]), list);
    for (OcclusionVisibility* record : records)
        kit.DestroyVisibility(record, true, kMemTempJobAlloc);

    const int32_t gates = StandInUmbraModule::GetGateCount(tome);
    std::vector<uint32_t> states((size_t(gates) + 31) / 32 + 1, 0xFFFFFFFFu);
    for (int32_t g = 0; g <= gates && g < 4096; ++g)
        kit.SetGateState(tome, states.data(), uint32_t(g), (g & 1) != 0);
    uint32_t* created = kit.CreateGateStates(tome);
    if (created != nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        GetMemoryManager().InitializeMainThread();
        SetLogOutputHook(QuietLog);
        // The refusals log on most inputs: without stack traces they cost little.
        SetAllStackTraceLogTypes(StackTraceLogType_None);
        started = true;
    }
    if (size > (1u << 24))
        return 0;
    StandInUmbraModule kit;
    OcclusionTome* tome = kit.LoadTome(data, int32_t(size));
    if (tome == nullptr)
        return 0;
    Exercise(kit, tome, data, size);
    kit.UnloadTome(tome);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    GetMemoryManager().InitializeMainThread();
    struct Seed
    {
        const char* name;
        std::vector<int32_t> objects;
        std::vector<int32_t> gates;
    };
    const Seed seeds[] = {
        {"empty", {}, {}},
        {"objects", {0, 1, 2, 120, 149}, {}},
        {"gates", {}, {0, 1, 2, 3}},
        {"both", {3, 2, 1, 0, -1}, {4, 5, 6, 40}},
    };
    int written = 0;
    for (const Seed& seed : seeds)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        occlusion_kit::WriteTome(seed.objects.data(), nullptr, seed.objects.size(), seed.gates.data(), seed.gates.size(), bytes);
        const std::string path = folder + "/tome-" + seed.name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr)
            continue;
        written += fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 1 : 0;
        fclose(file);
    }
    return written == int(sizeof(seeds) / sizeof(seeds[0])) ? 0 : 1;
}

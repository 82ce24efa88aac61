// Bytes as the frame state a cluster slave receives from its master: the engine's
// ClusterSyncState applies them (the scripting random words, the input manager's and
// the time manager's snapshots, the cluster input values) to a slave with an input
// manager, a time manager and cluster inputs, which then runs its frame as the player
// does: the fixed steps the state leaves due, the clock update and the frame pacing.
// Whatever the state says, the frame must end: a bounded number of fixed steps and a
// pacing wait no longer than one frame.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus there (states the master's writer writes from managers set up as a game sets
// them up) instead of fuzzing.
#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Modules/networking/cluster/ClusterNode.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/math/Random.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Above the most fixed steps a frame state may leave due: a loop beyond it does not end.
constexpr uint32_t kStepCeiling = (1u << 22) + 2;
// The pacing's frame rate: a wait beyond one of its frames does not end either.
constexpr float kTargetFrameRate = 1000.0f;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "cluster sync fuzzer: %s\n", what);
    std::abort();
}

bool QuietLog(LogOutputKind, const char*, va_list)
{
    return false;
}

void CheckedSleep(double seconds)
{
    if (!(seconds <= 1.0 / double(kTargetFrameRate)))
        Fail("the frame pacing waited longer than a frame");
}

struct Slave
{
    InputManager* input = NewFuzzObject<InputManager>();
    TimeManager* time = NewFuzzObject<TimeManager>();
    networking::ClusterInputManager* cluster = NewFuzzObject<networking::ClusterInputManager>();

    Slave()
    {
        time->Awake(0);
        cluster->GetInputs().resize_initialized(2);
        cluster->GetRuntimeInputs().resize_initialized(1);
        GetManagerContext().SetManager(kManagerInputManager, input);
        GetManagerContext().SetManager(kManagerTimeManager, time);
        GetManagerContext().SetManager(kManagerClusterInputManager, cluster);
    }
    ~Slave()
    {
        GetManagerContext().SetManager(kManagerInputManager, nullptr);
        GetManagerContext().SetManager(kManagerTimeManager, nullptr);
        GetManagerContext().SetManager(kManagerClusterInputManager, nullptr);
        DeleteObject(cluster);
        DeleteObject(time);
        DeleteObject(input);
    }
    Slave(const Slave&) = delete;
    Slave& operator=(const Slave&) = delete;
};

std::vector<uint8_t> WriteState()
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    networking::ClusterSyncState().Write(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine();
    SetLogOutputHook(QuietLog);
    TimeManager::SetSleeper(CheckedSleep);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cached reader over an empty byte array has no block to read from; the slave
    // never applies an empty message (the master's state is never empty).
    if (size == 0)
        return 0;
    Slave slave;
    {
        // A copy of exactly the input's length, so that reads past it show.
        dynamic_array<uint8_t> bytes;
        bytes.assign(data, data + size);
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        networking::ClusterSyncState().Apply(transfer);
        transfer.GetCachedReader().End();
    }
    // The frame after the state, twice over, as the player runs it.
    for (int frame = 0; frame < 2; ++frame)
    {
        uint32_t steps = 0;
        while (slave.time->StepFixedTime())
        {
            if (++steps > kStepCeiling)
                Fail("the state's fixed steps never end");
        }
        slave.time->WaitForTargetFrameRate(kTargetFrameRate);
        slave.time->Update();
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine();
    std::vector<std::vector<uint8_t>> seeds;
    {
        Slave master;
        GetScriptingRand().InitState(77);
        seeds.push_back(WriteState());
        // A game some frames in: keys and axes held, cluster values set, time scaled.
        master.input->SetKeyState(97, true);
        master.input->SetJoystickAxis(1, 2, 0.25f);
        master.cluster->GetInputs()[0].m_AxisValue = 0.75f;
        master.cluster->GetInputs()[1].m_ButtonValue = true;
        master.time->SetFixedDeltaTime(0.01f);
        master.time->SetTimeScale(2.0f);
        for (int frame = 0; frame < 3; ++frame)
        {
            master.time->Update();
            while (master.time->StepFixedTime())
            {
            }
        }
        seeds.push_back(WriteState());
        master.time->SetTimeScale(0.0f);
        master.time->Update();
        seeds.push_back(WriteState());
    }
    // Without the managers: the random words alone.
    seeds.push_back(WriteState());
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/frame-state-" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size())
            return 1;
        std::fclose(file);
    }
    return 0;
}

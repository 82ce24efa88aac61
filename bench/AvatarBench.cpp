/*
 * Measures how much of a crowd update's time the job system saves. Both benchmarks build their own
 * crowd before the timed loop and send each index through the same static Job function, so they
 * differ in who calls it and not in the work done. The avatars live on from iteration to
 * iteration, each iteration taking them one step of a thirtieth of a second further.
 */
#include "bench/BenchPairs.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "tools/quarn-fixture/HumanoidFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// One frame of 64 walking humanoids (root motion, retargeting, IK with four goals and a
// look-at, twist, skeleton output), one job per humanoid on the job system against the
// same loop on one thread.
namespace
{
constexpr int kAvatarBenchCount = 64;

void AvatarBenchGoals(void*, AvatarDriver& d)
{
    HumanPose& pose = *d.m_Output->m_HumanPose;
    for (HumanGoal& goal : pose.m_GoalArray)
    {
        // Added to the height the goal already has, whereas both weights are overwritten.
        goal.m_X.t.y += 0.05f;
        goal.m_WeightT = 1.0f;
        goal.m_WeightR = 0.5f;
    }
    pose.m_LookAtPosition = float4{1.0f, 1.6f, 3.0f, 0.0f};
    pose.m_LookAtWeight = float4{0.5f, 0.5f, 1.0f, 0.0f};
}

struct AvatarBenchCrowd
{
    std::vector<std::unique_ptr<animtest::WalkingAvatar>> avatars;

    AvatarBenchCrowd()
    {
        for (int i = 0; i < kAvatarBenchCount; ++i)
        {
            avatars.push_back(std::make_unique<animtest::WalkingAvatar>());
            avatars.back()->driver.m_IK = &AvatarBenchGoals;
        }
    }
    // Parallel calls get different indices, so here they share no more than the crowd's vector,
    // which they just read.
    static void Job(void* data, unsigned index)
    {
        AvatarBenchCrowd& crowd = *static_cast<AvatarBenchCrowd*>(data);
        AvatarDriverUpdate(crowd.avatars[index]->driver, 1.0f / 30.0f);
    }
};

void BM_AvatarEvaluateJobs(benchmark::State& state)
{
    if (!JobQueueExists())
        CreateJobSystem();
    AvatarBenchCrowd crowd;
    for (auto _ : state)
    {
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, &AvatarBenchCrowd::Job, &crowd, kAvatarBenchCount, nullptr);
        // Without the wait, the next iteration would update avatars whose jobs are still running.
        WaitForJobs(handle);
    }
    state.counters["workers"] = double(GetJobQueueWorkerCount());
    state.SetItemsProcessed(state.iterations() * kAvatarBenchCount);
}

void BM_AvatarEvaluateOneThread(benchmark::State& state)
{
    AvatarBenchCrowd crowd;
    for (auto _ : state)
        for (unsigned i = 0; i < kAvatarBenchCount; ++i)
            AvatarBenchCrowd::Job(&crowd, i);
    state.SetItemsProcessed(state.iterations() * kAvatarBenchCount);
}
} // namespace

// Wall time, because the workers' processor time doesn't show up in the calling thread's.
BENCHMARK(BM_AvatarEvaluateJobs)->UseRealTime();
BENCHMARK(BM_AvatarEvaluateOneThread)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_AvatarEvaluateJobs, BM_AvatarEvaluateOneThread, 0.75);

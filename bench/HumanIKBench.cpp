#include "bench/BenchPairs.h"
#include "Modules/animation/runtime/human/HumanIK.h"
#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "tools/quarn-fixture/HumanoidFixture.h"

#include <benchmark/benchmark.h>

// The humanoid IK solve (look-at and four goals with hints and rotations) as built, which
// brings the global pose up to date along the chains each step reads, against the same
// solve updating the whole global pose at each of those steps.
namespace
{
struct HumanIKBenchRig
{
    animtest::HumanoidRig rig;
    SkeletonPose* start;
    SkeletonPose* local;
    SkeletonPose* global;
    SkeletonPose* scratch;
    HumanPose pose;

    HumanIKBenchRig()
    {
        const uint32_t count = rig.skeleton->m_Count;
        start = CreateSkeletonPose(count, rig.heap);
        local = CreateSkeletonPose(count, rig.heap);
        global = CreateSkeletonPose(count, rig.heap);
        scratch = CreateSkeletonPose(count, rig.heap);
        SkeletonPoseCopy(*rig.local, *start);
        SkeletonPoseComputeGlobal(*rig.skeleton, *start, *global);
        pose.Reset();
        pose.m_LookAtPosition = float4{1.0f, 1.6f, 3.0f, 0.0f};
        pose.m_LookAtWeight = float4{0.5f, 0.5f, 1.0f, 1.0f};
        for (int32_t goal = 0; goal < kLastGoal; ++goal)
        {
            HumanGoal& g = pose.m_GoalArray[goal];
            g.m_X = global->m_X[rig.Node(HumanGoalChainOf(goal).goalBone)];
            g.m_X.t.y += 0.05f;
            g.m_WeightT = 1.0f;
            g.m_WeightR = 0.5f;
            g.m_HintT = float4{0.0f, 1.0f, 1.0f, 0.0f};
            g.m_HintWeightT = 0.5f;
        }
    }
    ~HumanIKBenchRig()
    {
        DestroySkeletonPose(scratch, rig.heap);
        DestroySkeletonPose(global, rig.heap);
        DestroySkeletonPose(local, rig.heap);
        DestroySkeletonPose(start, rig.heap);
    }
    // Every solve starts from the same pose, its global current.
    template <typename Solve>
    void Run(benchmark::State& state, Solve solve)
    {
        for (auto _ : state)
        {
            SkeletonPoseCopy(*start, *local);
            SkeletonPoseComputeGlobal(*rig.skeleton, *local, *global);
            solve(*rig.human, pose, *local, *global, *scratch);
            benchmark::DoNotOptimize(local->m_X[0]);
        }
        state.SetItemsProcessed(state.iterations());
    }
};

void BM_HumanSolveIK(benchmark::State& state)
{
    HumanIKBenchRig bench;
    bench.Run(state, &HumanSolveIK);
}

void BM_HumanSolveIKWholePose(benchmark::State& state)
{
    HumanIKBenchRig bench;
    bench.Run(state, &HumanSolveIKWholePose);
}
} // namespace

BENCHMARK(BM_HumanSolveIK);
BENCHMARK(BM_HumanSolveIKWholePose);
QUARN_BENCHMARK_PAIR(BM_HumanSolveIK, BM_HumanSolveIKWholePose, 0.6);

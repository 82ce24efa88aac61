/*
 * Proves that animation work done each frame takes no memory after set-up. Each test builds its
 * objects, records a baseline, runs frames and compares. The memory manager's total shows memory
 * that was kept, while the counting allocator and, in sanitizer builds, the malloc hooks also
 * catch blocks that were taken and given back. Creation has to come before the baseline, and
 * malloc counting has to stop before the results are checked.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipTime.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"
#include "Modules/animation/tests/StateMachineRig.h"
#include "Modules/animation/tests/WalkingAvatar.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocation hooks (declared here: GCC ships no header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
// Only builds with the address or thread sanitizer compile the malloc counting; the others rely on
// the remaining counters.
#define QUARN_ANIMATION_MALLOC_HOOKS 1
#endif

namespace
{
// Counts the blocks taken through it, forwarding to the heap.
class CountingRuntimeAllocator final : public RuntimeAllocator
{
public:
    // The count only rises and Deallocate leaves it alone, so a block that is taken and freed
    // within one frame still shows.
    void* Allocate(size_t size, size_t alignment) override
    {
        ++allocations;
        return heap.Allocate(size, alignment);
    }
    void Deallocate(void* pointer) override { heap.Deallocate(pointer); }
    size_t allocations = 0;

private:
    HeapRuntimeAllocator heap{kMemAnimation};
};

#ifdef QUARN_ANIMATION_MALLOC_HOOKS
// Every malloc of the process while this thread counts (the system allocator set-up
// sends the engine's own allocations there too).
thread_local bool t_CountMallocs = false;
// A plain counter is enough as long as a single thread has its flag set, because the hook changes
// it on no other thread.
size_t g_Mallocs = 0;

// This runs inside malloc itself, so it must not allocate; it touches just a flag and a number.
void CountMalloc(const volatile void*, size_t)
{
    if (t_CountMallocs)
        ++g_Mallocs;
}
void IgnoreFree(const volatile void*) {}

bool InstallMallocHooks()
{
    // The static makes installation happen once per process. A second installation would call the
    // hook twice per malloc and double the count.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
    return installed;
}
#endif

// Stores the bits of the float, not its converted value: 1.0f becomes the word 0x3F800000.
void PushFloat(std::vector<uint32_t>& words, float value)
{
    uint32_t word;
    memcpy(&word, &value, 4);
    words.push_back(word);
}

// A node chain with Axes, mapped as every human bone.
struct HumanSet
{
    // The skeleton points into these vectors, and human points at the skeleton and hand members
    // beside it, so the set must stay where it was built.
    std::vector<Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<Axes> axes;
    Skeleton skeleton;
    Human human;
    Hand hand;

    HumanSet() : nodes(kLastBone), ids(kLastBone), axes(kLastBone)
    {
        for (int32_t i = 0; i < kLastBone; ++i)
        {
            nodes[size_t(i)] = {i - 1, i};
            ids[size_t(i)] = uint32_t(i + 1);
            // Types 0 to 3 take turns along the chain, so the conversions of all four run in the
            // measured frames.
            axes[size_t(i)].m_Type = uint32_t(i % 4);
            axes[size_t(i)].m_Limit.m_Min = float3{-1.0f, -1.0f, -1.0f, 0.0f};
            axes[size_t(i)].m_Limit.m_Max = float3{1.0f, 1.0f, 1.0f, 0.0f};
            human.m_HumanBoneIndex[i] = i;
        }
        skeleton.m_Count = kLastBone;
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        skeleton.m_AxesCount = kLastBone;
        skeleton.m_AxesArray = axes.data();
        // The hand shares nodes with the body; the modulo keeps the index inside the skeleton
        // however many hand bones there are.
        for (int32_t b = 0; b < kLastHandBone; ++b)
            hand.m_HandBoneIndex[b] = b % kLastBone;
        human.m_Skeleton = &skeleton;
        human.m_LeftHand = &hand;
        human.m_HasLeftHand = true;
    }
};
} // namespace

// What runs every frame (clip evaluation and clip time, pose conversions, muscle space,
// human pose and value-array blending) takes nothing from any allocator once its
// records exist.
TEST(PerFrameAllocationTest, FrameCodeAllocatesNothing)
{
    CountingRuntimeAllocator counting;

    // Two streamed curves keyed at 0 and 1 s, one dense curve, one constant.
    std::vector<uint32_t> stream;
    // Each key time is written as the time, the number of curves, then an index and four floats
    // per curve. That makes 2 + 2 * 5 = 12 words, or 24 for both times.
    for (float time : {0.0f, 1.0f})
    {
        PushFloat(stream, time);
        stream.push_back(2);
        for (uint32_t curve = 0; curve < 2; ++curve)
        {
            stream.push_back(curve);
            for (float c : {0.0f, 0.5f, 1.0f, time})
                PushFloat(stream, c);
        }
    }
    float samples[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    float constant = 7.0f;
    // The clip only borrows stream, samples and constant, which have to outlive its evaluation.
    // Its outputs are ordered streamed, dense, constant: slots 0 and 1, slot 2, slot 3.
    Clip clip;
    clip.m_StreamedClip.dataSize = uint32_t(stream.size());
    clip.m_StreamedClip.data = stream.data();
    clip.m_StreamedClip.curveCount = 2;
    clip.m_DenseClip.m_FrameCount = 4;
    clip.m_DenseClip.m_CurveCount = 1;
    clip.m_DenseClip.m_SampleRate = 2.0f;
    clip.m_DenseClip.m_SampleArraySize = 4;
    clip.m_DenseClip.m_SampleArray = samples;
    clip.m_ConstantClip.curveCount = 1;
    clip.m_ConstantClip.data = &constant;
    ClipMemory* memory = CreateClipMemory(clip, counting);
    ClipOutput* output = CreateClipOutput(clip, counting);

    HumanSet set;
    SkeletonPose* local = CreateSkeletonPose(kLastBone, counting);
    SkeletonPose* global = CreateSkeletonPose(kLastBone, counting);
    // Only the local pose needs a start value, since the global one is computed from it before
    // being read.
    for (uint32_t i = 0; i < local->m_Count; ++i)
        local->m_X[i] = xformIdentity();
    HumanPose pose, other, accumulator;
    other.m_DoFArray[3] = 0.5f;

    // One value of each type, so the copy and blend calls meet every kind listed here.
    const uint32_t types[] = {kPositionType, kQuaternionType, kScaleType, kFloatType, kInt32Type, kBoolType};
    ValueArrayConstant* constantArray = CreateValueArrayConstantFromTypes(types, 6, counting);
    ValueArray* input = CreateValueArray(constantArray, counting);
    ValueArray* defaults = CreateValueArray(constantArray, counting);
    ValueArray* values = CreateValueArray(constantArray, counting);
    ValueArrayMask* mask = CreateValueArrayMask(constantArray, counting);
    ValueArrayMask* written = CreateValueArrayMask(constantArray, counting);
    ValueArrayWeight* weights = CreateValueArrayWeight(constantArray, counting);
    ASSERT_TRUE(memory && output && local && global && input && defaults && values && mask && written && weights);
    ValueArrayMaskSet(*mask, true);

    // Set-up must have gone through the counter, or an unchanged count after the frames would
    // prove nothing.
    const size_t createdBlocks = counting.allocations;
    EXPECT_GT(createdBlocks, 0u);
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    ASSERT_TRUE(InstallMallocHooks());
    g_Mallocs = 0;
    // Switched on last, so neither installing the hooks nor the assertion around it is counted.
    t_CountMallocs = true;
#endif
    // The memory manager's total counts every thread: another thread's block may come
    // or go inside the window, so a window is measured again before it counts; frame
    // code that keeps memory shows in every window.
    uint64_t allocatedBefore = 0, allocatedAfter = 1;
    // The unequal start values force a first window, and the loop ends at the first window with no
    // change. The other two counters are not reset, so they cover every window that ran.
    for (int window = 0; window < 3 && allocatedAfter != allocatedBefore; ++window)
    {
        allocatedBefore = GetMemoryManager().GetTotalAllocatedMemory();
        for (int frame = 0; frame < 120; ++frame)
        {
            float position = 0.0f, cycle = 0.0f;
            // The time input climbs to 119 / 40 = 2.975, well past the 1.5 s that four samples at
            // 2 per second span, and the last argument changes sign every frame.
            const float time = ComputeClipTime(true, position, cycle, false, float(frame) / 40.0f, 0.0f, 1.5f, 0.0f, frame % 2 == 0 ? 1.0f : -1.0f);
            EvaluateClip(clip, time, *memory, *output);
            (void)EvaluateClipCurve(clip, time, memory->m_StreamedClipCache, 1);

            // Ties the pose to the clip result, so it follows the time. The fixed z and w keep the
            // length above 0 for Normalize.
            local->m_X[3].q = quat::Normalize(float4{output->m_Values[0] * 0.1f, 0.0f, 0.1f, 1.0f});
            SkeletonPoseComputeGlobal(set.skeleton, *local, *global);
            SkeletonPoseComputeLocal(set.skeleton, *global, *local);
            HumanSkeletonPoseToDoF(set.human, *local, pose);
            HumanPoseMergeMissingBoneDoF(set.human, pose);
            // Writes back into the pose that the next frame starts from, so the conversions work
            // on their own results for the whole run.
            HumanDoFToSkeletonPose(set.human, pose, *local);
            HumanPoseBlendMasked(pose, other, FullHumanPoseMask(), 0.3f);
            HumanPoseClear(accumulator);
            HumanPoseAccumulate(accumulator, pose, 0.5f);
            HumanPoseAccumulate(accumulator, other, 0.25f);
            // The total of the two weights accumulated above, 0.5 + 0.25, which the closing call
            // receives by pointer.
            const float sum = 0.75f;
            HumanPoseAccumulateEnd(accumulator, &sum);
            HumanPoseMirror(accumulator);

            input->m_FloatValues[0] = output->m_Values[2];
            // The mask and weights link the next calls: accumulation fills them, and blending in
            // the defaults reads them. Without the clear, marks from the previous frame would
            // remain.
            ValueArrayMaskClear(*written);
            ValueArrayAccumulate(*input, *mask, *values, *written, *weights, 0.6f);
            ValueArrayBlendDefaults(defaults, *written, *weights, *values);
            // The flag is true on every third frame, so both of its settings are measured.
            ValueArrayLayerBlend(*defaults, *input, *mask, frame % 3 == 0, *values, *written, 0.5f);
            ValueArrayCopy(*values, *input);
        }
        allocatedAfter = GetMemoryManager().GetTotalAllocatedMemory();
    }
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    // Stopped before the first check, because the test framework may allocate when it reports a
    // failure.
    t_CountMallocs = false;
    EXPECT_EQ(g_Mallocs, 0u);
#endif
    EXPECT_EQ(allocatedAfter, allocatedBefore);
    EXPECT_EQ(counting.allocations, createdBlocks);
    // The constant arrived in the last slot, which shows that the clip really was evaluated.
    EXPECT_EQ(output->m_Values[3], 7.0f);

    // Everything is released in reverse order of creation, so the constant goes only after the
    // arrays, masks and weights made from it.
    DestroyValueArrayWeight(weights, counting);
    DestroyValueArrayMask(written, counting);
    DestroyValueArrayMask(mask, counting);
    CallOptionalAllocatorFree(values, counting);
    CallOptionalAllocatorFree(defaults, counting);
    CallOptionalAllocatorFree(input, counting);
    DestroyValueArrayConstant(constantArray, counting);
    DestroySkeletonPose(global, counting);
    DestroySkeletonPose(local, counting);
    DestroyClipOutput(output, counting);
    DestroyClipMemory(memory, counting);
}

// One step of 100 state machines (transitions, interruptions, selectors, requests and
// blend trees on the way) takes nothing from any allocator.
TEST(PerFrameAllocationTest, StateMachineStepsAllocateNothing)
{
    // Holding the rigs by pointer keeps each at a fixed address while the vector grows.
    std::vector<std::unique_ptr<animtest::StateMachineRig>> rigs;
    for (uint32_t i = 0; i < 100; ++i)
    {
        rigs.push_back(std::make_unique<animtest::StateMachineRig>());
        rigs.back()->BuildVariant(i);
    }
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    ASSERT_TRUE(InstallMallocHooks());
    g_Mallocs = 0;
    t_CountMallocs = true;
#endif
    // No step has run yet, so even the very first step of each machine must manage without an
    // allocation.
    const uint64_t allocatedBefore = GetMemoryManager().GetTotalAllocatedMemory();
    uint32_t transitions = 0;
    // 60 steps of 1 / 30 s carry every machine through two seconds.
    for (int frame = 0; frame < 60; ++frame)
        for (uint32_t i = 0; i < rigs.size(); ++i)
        {
            rigs[i]->DriveVariant(i, frame);
            rigs[i]->Step(1.0f / 30.0f);
            transitions += rigs[i]->output->m_TransitionCompleted ? 1 : 0;
        }
    const uint64_t allocatedAfter = GetMemoryManager().GetTotalAllocatedMemory();
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    t_CountMallocs = false;
    EXPECT_EQ(g_Mallocs, 0u);
#endif
    EXPECT_EQ(allocatedAfter, allocatedBefore);
    // Guards against an idle run: on average each of the 100 machines must complete more than one
    // transition.
    EXPECT_GT(transitions, 100u);
}

// One frame of 64 walking humanoids (root motion, retargeting, IK with four goals and a
// look-at, twist, skeleton output) takes nothing from any allocator.
TEST(PerFrameAllocationTest, HumanoidFramesAllocateNothing)
{
    std::vector<std::unique_ptr<animtest::WalkingAvatar>> avatars;
    for (int i = 0; i < 64; ++i)
    {
        avatars.push_back(std::make_unique<animtest::WalkingAvatar>());
        // Captures nothing and reaches the pose through the driver it is given. It is run by the
        // update, so its work falls inside the measured window too.
        avatars.back()->driver.m_IK = [](void*, AvatarDriver& d) {
            HumanPose& pose = *d.m_Output->m_HumanPose;
            for (HumanGoal& goal : pose.m_GoalArray)
            {
                // Lifts the goal from where the pose already has it, so the target follows the
                // walk instead of standing at a fixed place.
                goal.m_X.t.y += 0.05f;
                goal.m_WeightT = 1.0f;
                goal.m_WeightR = 0.5f;
            }
            pose.m_LookAtPosition = float4{1.0f, 1.6f, 3.0f, 0.0f};
            pose.m_LookAtWeight = float4{0.5f, 0.5f, 1.0f, 0.0f};
        };
    }
    // A first update runs before the baseline, so whatever is set up on first use is not counted;
    // the window holds exactly one further update per avatar.
    for (auto& avatar : avatars)
        AvatarDriverUpdate(avatar->driver, 1.0f / 30.0f);
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    ASSERT_TRUE(InstallMallocHooks());
    g_Mallocs = 0;
    t_CountMallocs = true;
#endif
    const uint64_t allocatedBefore = GetMemoryManager().GetTotalAllocatedMemory();
    for (auto& avatar : avatars)
        AvatarDriverUpdate(avatar->driver, 1.0f / 30.0f);
    const uint64_t allocatedAfter = GetMemoryManager().GetTotalAllocatedMemory();
#ifdef QUARN_ANIMATION_MALLOC_HOOKS
    t_CountMallocs = false;
    EXPECT_EQ(g_Mallocs, 0u);
#endif
    EXPECT_EQ(allocatedAfter, allocatedBefore);
    // The last avatar has moved forward, so the updates did produce root motion.
    EXPECT_GT(avatars.back()->driver.m_Memory->m_AvatarX.t.z, 0.0f);
}

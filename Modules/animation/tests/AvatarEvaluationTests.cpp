/*
 * Drives a walking humanoid through whole updates and through single evaluation steps, and checks
 * the state that is carried from frame to frame. Whole updates go through AvatarDriverUpdate; the
 * single-step tests fill the driver's input, memory, workspace and output by hand and then call
 * one step on them. Those tests clear m_FirstEval first, so that the values they put in memory
 * count as left by an earlier step. Many cases use delta times that are zero, negative, NaN or
 * extremely short, where a division by the step would spoil the memory for the frames after it.
 * The last test runs a crowd as jobs and compares it bit by bit with a serial one.
 */
#include "Modules/animation/AvatarDriver.h"
#include "Modules/animation/ClipPlayableRootMotion.h"
#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"
#include "Modules/animation/runtime/human/HumanBody.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Modules/animation/tests/WalkingAvatar.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace animtest;

namespace
{
// Reads the record as a plain float array up to m_FirstEval. This holds as long as the fields
// before that one consist of floats; an integer or pointer placed there would be judged as a
// float, and a float placed after it would go unchecked.
bool AvatarMemoryFinite(const AvatarMemory& memory)
{
    const float* f = reinterpret_cast<const float*>(&memory);
    for (size_t i = 0; i < offsetof(AvatarMemory, m_FirstEval) / sizeof(float); ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

// 90 frames of 1/30 s are 3 s, and the walk covers one body scale per second, so the avatar should
// end at 3 * scale, within 2 %. The single steps are checked against scale / 30, within 10 %,
// because an even total could hide jerks.
TEST(AvatarEvaluationTest, WalkStepsForwardEvenly)
{
    WalkingAvatar walk;
    const float scale = walk.rig.human->m_Scale;
    float lastZ = 0.0f;
    float handOffset = 0.0f;
    std::vector<float> steps;
    for (int32_t frame = 1; frame <= 90; ++frame)
    {
        AvatarDriverUpdate(walk.driver, 1.0f / 30.0f);
        const float z = walk.driver.m_Memory->m_AvatarX.t.z;
        // Measured after the first update, when there is an output pose to read, and compared
        // again after the last one.
        if (frame == 1)
            handOffset = walk.HandPosition().z - z;
        steps.push_back(z - lastZ);
        lastZ = z;
    }
    EXPECT_NEAR(lastZ, 3.0f * scale, 0.02f * 3.0f * scale);
    for (float step : steps)
        EXPECT_NEAR(step, scale / 30.0f, 0.1f * scale / 30.0f);
    // The skeleton output follows the avatar: the hand keeps its place relative to it.
    EXPECT_NEAR(walk.HandPosition().z - lastZ, handOffset, 0.01f);
    EXPECT_EQ(walk.driver.m_Memory->m_SkeletonPoseOutputReady, 1);
    EXPECT_EQ(walk.driver.m_Memory->m_FirstEval, 0);
}

TEST(AvatarEvaluationTest, PausedAndBadDeltaTimesLeaveNoNaN)
{
    for (float dt : {0.0f, NAN, -0.1f})
    {
        SCOPED_TRACE(dt);
        WalkingAvatar walk;
        walk.driver.m_Input->m_StabilizeFeet = true;
        walk.driver.m_Input->m_FootIK = true;
        // One normal step first, so the bad delta times meet a memory that already holds a
        // previous frame.
        AvatarDriverUpdate(walk.driver, 1.0f / 30.0f);
        // Set again before the next update, here and in the loop, so that the repeated steps run
        // with foot IK as well and not just the first.
        walk.driver.m_Input->m_FootIK = true;
        for (int32_t i = 0; i < 3; ++i)
        {
            AvatarDriverUpdate(walk.driver, dt);
            walk.driver.m_Input->m_FootIK = true;
        }
        EXPECT_TRUE(AvatarMemoryFinite(*walk.driver.m_Memory));
    }
}

TEST(AvatarEvaluationTest, AStepTooShortForItsMoveMovesNothing)
{
    // A memory of sane values whose pivot is some units ahead of the feet (the avatar was
    // placed anew), then the shortest normal delta times: the pivot's correction over the
    // step has no float velocity, and the step moves nothing, as a subnormal one.
    const float shortest = std::numeric_limits<float>::min();
    // Divided by the shortest normal float, about 1.18e-38, a move of 6.75 gives 5.7e38, beyond
    // the float maximum of 3.4e38. With 1.5 times that step it is 3.8e38, still too large. The
    // negative step covers the other sign.
    for (float dt : {shortest, -shortest, 1.5f * shortest})
    {
        SCOPED_TRACE(dt);
        WalkingAvatar walk;
        AvatarMemory& memory = *walk.driver.m_Memory;
        // 0 is the state after a first update; it makes the pivot written below count as the
        // previous step's.
        memory.m_FirstEval = 0;
        memory.m_Pivot = float3{0.0f, 0.1f, 6.75f, 0.0f};
        AvatarDriverUpdate(walk.driver, dt);
        EXPECT_TRUE(AvatarMemoryFinite(memory));
        EXPECT_NEAR(memory.m_AvatarX.t.z, 0.0f, 1e-6f);
    }
    // The blended deltas of the animator's graph as velocities over such a step: the same.
    WalkingAvatar walk;
    MotionOutput& motion = *walk.driver.m_Output->m_Motion;
    AvatarInput& input = *walk.driver.m_Input;
    // With this off, the motion holds moves per step, which AvatarPrepareMotion divides by the
    // delta time.
    input.m_LinearVelocityBlending = false;
    input.m_DeltaTime = shortest;
    motion.m_Velocity = float4{0.0f, 0.0f, 6.75f, 0.0f};
    motion.m_AngularVelocity = float4{0.0f, 0.5f, 0.0f, 0.0f};
    AvatarPrepareMotion(input, motion);
    EXPECT_EQ(motion.m_Velocity.z, 0.0f);
    // The two velocities are judged separately: 6.75 over this step overflows and becomes 0, while
    // 0.5 gives about 4.3e37, which a float can hold. Multiplied by the step again it must return
    // the 0.5.
    EXPECT_NEAR(motion.m_AngularVelocity.y * shortest, 0.5f, 1e-6f);
}

TEST(AvatarEvaluationTest, StabilizedFootWithZeroDeltaTime)
{
    // The pinned foot with a paused step: the limit is skipped, the goal taken as it is.
    WalkingAvatar walk;
    AvatarDriver& d = walk.driver;
    d.m_Memory->m_FirstEval = 0;
    d.m_Input->m_StabilizeFeet = true;
    d.m_Input->m_DeltaTime = 0.0f;
    // Goal 0 belongs to the left foot, the one that the first argument of AvatarStabilizeFoot
    // selects with true.
    HumanGoal& goal = d.m_Output->m_HumanPose->m_GoalArray[0];
    goal.m_X = xformIdentity();
    goal.m_X.t = float3{0.3f, 0.0f, 0.0f, 0.0f};
    AvatarStabilizeFoot(true, *walk.constant, *d.m_Input, *d.m_Memory, *d.m_Workspace, *d.m_Output);
    EXPECT_TRUE(AvatarMemoryFinite(*d.m_Memory));
    EXPECT_EQ(goal.m_WeightT, 1.0f);
    // Compared exactly: with the limit skipped, nothing is computed on the goal's position.
    EXPECT_EQ(goal.m_X.t.x, 0.3f);
}

TEST(AvatarEvaluationTest, StabilizedFootKeepsItsPlaceOnANaNGoal)
{
    WalkingAvatar walk;
    AvatarDriver& d = walk.driver;
    d.m_Memory->m_FirstEval = 0;
    d.m_Input->m_StabilizeFeet = true;
    d.m_Input->m_DeltaTime = 0.1f;
    d.m_Workspace->m_BodyX = d.m_Memory->m_AvatarX;
    d.m_Memory->m_LeftFootX = xformIdentity();
    HumanGoal& goal = d.m_Output->m_HumanPose->m_GoalArray[0];
    goal.m_X = xformIdentity();
    // Only y is NaN, while x asks for a valid 0.5. The remembered foot must still stay at x 0: one
    // bad component rejects the whole move and not just its own axis.
    goal.m_X.t = float3{0.5f, NAN, 0.0f, 0.0f};
    AvatarStabilizeFoot(true, *walk.constant, *d.m_Input, *d.m_Memory, *d.m_Workspace, *d.m_Output);
    EXPECT_TRUE(AvatarMemoryFinite(*d.m_Memory));
    EXPECT_EQ(d.m_Memory->m_LeftFootX.t.x, 0.0f);
}

TEST(AvatarEvaluationTest, StabilizeLimitsTheFootStep)
{
    // The expected x follows from the allowed speed times the 0.1 s step. 0.5 gives 0.05. 2 is
    // doubled to 4 and gives 0.4. 10 is more than the 5 per second the goal needs, so the goal's
    // 0.5 is reached. 0.1 counts as standing still and gives 0.
    struct Case
    {
        const char* name;
        float footSpeed; // allowed speed: the body is still
        float expectedX;
    };
    // The goal wants 0.5 in a 0.1 s step (5 per second).
    for (const Case& c : {Case{"allowed 0.1 counts as 0", 0.1f, 0.0f}, {"allowed 0.5 stays", 0.5f, 0.05f}, {"allowed 2 doubles", 2.0f, 0.4f},
             {"allowed 10 reaches", 10.0f, 0.5f}})
    {
        SCOPED_TRACE(c.name);
        WalkingAvatar walk;
        AvatarDriver& d = walk.driver;
        d.m_Memory->m_FirstEval = 0;
        d.m_Input->m_StabilizeFeet = true;
        d.m_Input->m_DeltaTime = 0.1f;
        // Body and avatar at the same place mean no body movement, so the foot's own speed is all
        // that is allowed.
        d.m_Workspace->m_BodyX = d.m_Memory->m_AvatarX;
        d.m_Output->m_Motion->m_LeftFootSpeedT = c.footSpeed;
        d.m_Memory->m_LeftFootX = xformIdentity();
        HumanGoal& goal = d.m_Output->m_HumanPose->m_GoalArray[0];
        goal.m_X = xformIdentity();
        goal.m_X.t = float3{0.5f, 0.0f, 0.0f, 0.0f};
        AvatarStabilizeFoot(true, *walk.constant, *d.m_Input, *d.m_Memory, *d.m_Workspace, *d.m_Output);
        EXPECT_NEAR(goal.m_X.t.x, c.expectedX, 1e-5f);
        // Goal and memory must agree: the next step is limited from the place the foot really got
        // to, not from where the goal wanted it.
        EXPECT_NEAR(d.m_Memory->m_LeftFootX.t.x, c.expectedX, 1e-5f);
    }
}

TEST(AvatarEvaluationTest, FeetPivot)
{
    // The pivot weight starts at 0.5 and goes to left / (left + right) of the foot speeds: 0.3 and
    // 0.1 give 0.75, 0.3 and 0 give 1. It keeps 0.5 when the step is 0, when both feet are still
    // or when the root's xz weight is 0. An inactive pivot still updates the weight but doesn't
    // correct the motion.
    struct Case
    {
        const char* name;
        float dt, rootXZ, pivotActive;
        float leftSpeed, rightSpeed;
        float pivotWeight;
        bool corrected;
    };
    for (const Case& c : {Case{"delta 0", 0.0f, 1.0f, 1.0f, 0.3f, 0.0f, 0.5f, true}, {"still feet", 0.1f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, true},
             {"root xz weight 0", 0.1f, 0.0f, 1.0f, 0.3f, 0.0f, 0.5f, false}, {"pivot inactive", 0.1f, 1.0f, 0.0f, 0.3f, 0.0f, 1.0f, false},
             {"left moves", 0.1f, 1.0f, 1.0f, 0.3f, 0.1f, 0.75f, true},
             // A clip played backwards hands a negative delta time; the feet's speeds
             // stay magnitudes and the pivot still goes to the stiller foot.
             {"left moves, played backwards", -0.1f, 1.0f, 1.0f, 0.3f, 0.1f, 0.75f, true}})
    {
        SCOPED_TRACE(c.name);
        WalkingAvatar walk;
        AvatarDriver& d = walk.driver;
        MotionOutput& m = *d.m_Output->m_Motion;
        m.Reset();
        m.m_DeltaTime = c.dt;
        m.m_RootXZWeight = c.rootXZ;
        m.m_LeftFootX.t = float3{-0.1f, 0.0f, 0.0f, 0.0f};
        m.m_RightFootX.t = float3{0.1f, 0.0f, 0.0f, 0.0f};
        // The foot's movement is per step, so the speed is multiplied by the delta time. For the
        // backwards case this is 0.3 * -0.1 = -0.03, and dividing by the step gives 0.3 again.
        m.m_LeftFootVelocityX.t = float3{0.0f, 0.0f, c.leftSpeed * c.dt, 0.0f};
        m.m_RightFootVelocityX.t = float3{0.0f, 0.0f, c.rightSpeed * c.dt, 0.0f};
        d.m_Memory->m_FirstEval = 0;
        // The feet are at z 0, so the remembered pivot leaves a difference of 0.2 along z, and a
        // correction shows as a z velocity that isn't 0.
        d.m_Memory->m_Pivot = float3{0.0f, 0.0f, 0.2f, 0.0f}; // the pivot was ahead
        d.m_Memory->m_PivotWeight = 0.5f;
        d.m_Input->m_FeetPivotActive = c.pivotActive;
        AvatarComputeBodyX(*walk.constant, *d.m_Input, *d.m_Memory, *d.m_Workspace, *d.m_Output);
        EXPECT_NEAR(d.m_Memory->m_PivotWeight, c.pivotWeight, 1e-6f);
        // With a step of 0 there is no velocity to correct, so this branch leaves the corrected
        // column aside and expects exactly 0.
        if (c.dt != 0.0f)
            EXPECT_EQ(m.m_Velocity.z != 0.0f, c.corrected);
        else
            EXPECT_EQ(m.m_Velocity.z, 0.0f);
        EXPECT_TRUE(std::isfinite(d.m_Workspace->m_BodyX.t.z));
    }
}

TEST(AvatarEvaluationTest, StepsSkipANonHumanoidAndIKRunsOnAnyWeight)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    AvatarDriver plain;
    ASSERT_TRUE(AvatarDriverSetUp(plain, nullptr, true, nullptr, heap));
    // Without a human the three steps have to return before touching human data; the missing
    // output pose afterwards shows that nothing was written.
    AvatarRetarget(*plain.m_Constant, *plain.m_Input, *plain.m_Output, *plain.m_Memory, *plain.m_Workspace, false);
    AvatarIKPass(*plain.m_Constant, *plain.m_Input, *plain.m_Output, *plain.m_Memory, *plain.m_Workspace, true);
    AvatarWriteSkeletonPose(*plain.m_Constant, *plain.m_Input, *plain.m_Output, *plain.m_Memory, *plain.m_Workspace);
    EXPECT_EQ(plain.m_Output->m_SkeletonPoseOutput, nullptr);
    AvatarDriverTearDown(plain);
    AvatarDriver none;
    // The same call with false instead of true is refused, so this driver isn't torn down.
    EXPECT_FALSE(AvatarDriverSetUp(none, nullptr, false, nullptr, heap));

    WalkingAvatar walk;
    // A full update fills the local body pose that the IK pass below changes in place.
    AvatarDriverUpdate(walk.driver, 1.0f / 30.0f);
    AvatarDriver& d = walk.driver;
    HumanPose& pose = *d.m_Output->m_HumanPose;
    const int32_t head = walk.rig.Node(kHead);
    // A copy, because the pass overwrites this rotation.
    const float4 before = d.m_Workspace->m_BodySkeletonPoseLocal->m_X[head].q;
    pose.m_LookAtPosition = float4{5.0f, 1.6f, 0.0f, 0.0f};
    // A single weight is set, which must be enough for the pass to run. The target lies 5 to the
    // side, so the head turns about y.
    pose.m_LookAtWeight = float4{0.0f, 0.0f, 0.5f, 0.0f};
    AvatarIKPass(*walk.constant, *d.m_Input, *d.m_Output, *d.m_Memory, *d.m_Workspace, false);
    EXPECT_NE(d.m_Workspace->m_BodySkeletonPoseLocal->m_X[head].q.y, before.y);
    EXPECT_EQ(pose.m_LookAtWeight.z, 0.0f); // cleared after the pass

    // Hints from the pose alone: hints refreshed, foot transforms copied, no solve.
    const float4 knee = d.m_Workspace->m_BodySkeletonPoseLocal->m_X[walk.rig.Node(kLeftUpperLeg)].q;
    // The last argument decides: false solved the look-at above, true refreshes the hints and
    // leaves the pose alone.
    AvatarIKPass(*walk.constant, *d.m_Input, *d.m_Output, *d.m_Memory, *d.m_Workspace, true);
    EXPECT_EQ(d.m_Workspace->m_BodySkeletonPoseLocal->m_X[walk.rig.Node(kLeftUpperLeg)].q.x, knee.x);
    EXPECT_NE(pose.m_GoalArray[0].m_HintT.y, 0.0f);
    EXPECT_EQ(d.m_Memory->m_LeftFootX.t.x, pose.m_GoalArray[0].m_X.t.x);
}

// Each humanoid owns its records, so 64 of them updated as 64 jobs end every frame exactly
// as the same crowd updated on one thread (the ThreadSanitizer run checks the sharing).
TEST(AvatarEvaluationTest, SixtyFourJobsEvaluateLikeOneThread)
{
    constexpr unsigned kCrowd = 64;
    struct Crowd
    {
        std::vector<std::unique_ptr<WalkingAvatar>> avatars;
        Crowd()
        {
            for (unsigned i = 0; i < kCrowd; ++i)
            {
                avatars.push_back(std::make_unique<WalkingAvatar>());
                // Without a capture, the callback touches nothing but the driver it is given, so
                // it can run on several threads. Raised goals and a look-at give the IK real work
                // in both crowds.
                avatars.back()->driver.m_IK = [](void*, AvatarDriver& d) {
                    HumanPose& pose = *d.m_Output->m_HumanPose;
                    for (HumanGoal& goal : pose.m_GoalArray)
                    {
                        goal.m_X.t.y += 0.05f;
                        goal.m_WeightT = 1.0f;
                        goal.m_WeightR = 0.5f;
                    }
                    pose.m_LookAtPosition = float4{1.0f, 1.6f, 3.0f, 0.0f};
                    pose.m_LookAtWeight = float4{0.5f, 0.5f, 1.0f, 0.0f};
                };
            }
        }
        // The index picks one avatar, and no other job of the same frame gets that index. The
        // serial crowd goes through this same function, so the thread is the only difference.
        static void Job(void* data, unsigned index)
        {
            AvatarDriverUpdate(static_cast<Crowd*>(data)->avatars[index]->driver, 1.0f / 30.0f);
        }
    } jobs, serial;
    ASSERT_TRUE(jobs.avatars[0]->ready);

    CreateJobSystem();
    for (int frame = 0; frame < 3; ++frame)
    {
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, &Crowd::Job, &jobs, kCrowd, nullptr, 1);
        // An update continues from the memory of the frame before, so all jobs of a frame must be
        // done before the next is scheduled.
        WaitForJobs(handle);
        for (unsigned i = 0; i < kCrowd; ++i)
            Crowd::Job(&serial, i);
    }
    DestroyJobSystem();

    for (unsigned i = 0; i < kCrowd; ++i)
    {
        const AvatarDriver& a = jobs.avatars[i]->driver;
        const AvatarDriver& b = serial.avatars[i]->driver;
        const SkeletonPose& poseA = *a.m_Output->m_SkeletonPoseOutput;
        const SkeletonPose& poseB = *b.m_Output->m_SkeletonPoseOutput;
        // Checked before the memcmp, which reads poseA's count from both arrays.
        ASSERT_EQ(poseA.m_Count, poseB.m_Count);
        // Compared as bytes and without a tolerance: the same calculation on the same input must
        // not depend on the thread it runs on.
        EXPECT_EQ(memcmp(&poseA.m_X[0], &poseB.m_X[0], sizeof(poseA.m_X[0]) * poseA.m_Count), 0) << "avatar " << i;
        EXPECT_EQ(memcmp(&a.m_Memory->m_AvatarX, &b.m_Memory->m_AvatarX, sizeof(xform)), 0) << "avatar " << i;
    }
    // Two crowds that both stood still would be equal too, so this makes sure that the walk moved.
    EXPECT_GT(jobs.avatars[0]->driver.m_Memory->m_AvatarX.t.z, 0.0f);
}
} // namespace

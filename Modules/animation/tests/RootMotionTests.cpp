/*
 * Checks how root motion comes out of a clip: first the transform helpers on their own, then whole
 * evaluations with results worked out by hand. A small holder builds a dense clip from literal
 * frames, binds its curves to root or foot slots and precomputes the constant; the tests then
 * change the loop, bake, speed or mirror settings on it. Most evaluations are handed the curve
 * values of the previous and the current time directly, so no sampling is involved. The clip
 * player test is the one that lets the clip be sampled at both times.
 */
#include "Modules/animation/ClipPlayableRootMotion.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/clip/RootMotion.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{
// A dense clip sampled once per second from 0; curve c at frame f is frames[f][c].
struct RootMotionClip
{
    // Owns the numbers m_SampleArray points at, so it must not grow or be reassigned once the
    // constructor has taken data().
    std::vector<float> samples;
    Clip clip;
    // Declared before the constant it allocates: the destructor body returns the constant to this
    // heap while the heap is still alive.
    HeapRuntimeAllocator heap{kMemAnimation};
    ClipMuscleConstant* constant = nullptr;

    // A binding pairs a slot of m_IndexArray with a curve number: {kRootTZ, 0} makes curve 0 drive
    // the root's z. The human flag only goes to Precompute.
    RootMotionClip(std::initializer_list<std::vector<float>> frames, std::initializer_list<std::pair<int32_t, int32_t>> bindings, bool human)
    {
        // Frames are laid end to end, so curve c of frame f lands at f * m_CurveCount + c.
        for (const std::vector<float>& frame : frames)
            samples.insert(samples.end(), frame.begin(), frame.end());
        clip.m_DenseClip.m_FrameCount = int32_t(frames.size());
        // The width comes from the first frame, so there must be at least one frame and all of
        // them must be equally long.
        clip.m_DenseClip.m_CurveCount = uint32_t(frames.begin()->size());
        clip.m_DenseClip.m_SampleRate = 1.0f;
        clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
        clip.m_DenseClip.m_SampleArray = samples.data();
        // The constant is made first, then its bindings and stop time are filled in, and
        // Precompute runs last so that it sees both.
        constant = CreateClipMuscleConstant(&clip, heap);
        for (const auto& [binding, curve] : bindings)
            constant->m_IndexArray[binding] = curve;
        // One sample per second means N frames span N - 1 seconds: three frames stop at 2.
        constant->m_StopTime = float(frames.size() - 1);
        EXPECT_TRUE(constant->Precompute(human));
    }
    ~RootMotionClip() { DestroyClipMuscleConstant(constant, heap); }
};

// Fills in the two times only. Speed and mirroring keep the defaults of ClipMuscleInput unless a
// test sets them afterwards.
ClipMuscleInput RootMotionInput(float previous, float time)
{
    ClipMuscleInput input;
    input.m_PreviousTime = previous;
    input.m_Time = time;
    return input;
}

// Seven slots in a row: translation x, y, z at 0 to 2, then the quaternion x, y, z, w at 3 to 6.
constexpr int32_t kRootTY = kFirstRootBinding + 1, kRootTZ = kFirstRootBinding + 2;
constexpr int32_t kRootQY = kFirstRootBinding + 4, kRootQW = kFirstRootBinding + 6;

TEST(RootMotionTest, TransformOperations)
{
    xform step = xformIdentity();
    step.s.w = 1.0f;
    step.t = float3{1.0f, 0.0f, 0.0f, 0.0f};
    // The quaternion holds the sine and cosine of half the angle; at 45 degrees both are the root
    // of 0.5.
    step.q = float4{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)}; // a quarter turn about y
    // Four quarter turns, stepping 1 along the turned x each time, come back home.
    const xform four = XformPower(step, 4);
    EXPECT_NEAR(four.t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(four.t.z, 0.0f, 1e-5f);
    // A full turn has a half angle of 180 degrees, so w may come out as -1. That is the same
    // rotation as 1, hence the absolute value.
    EXPECT_NEAR(std::fabs(four.q.w), 1.0f, 1e-5f);
    const xform three = XformPower(step, 3);
    // (1,0,0) + (0,0,-1) + (-1,0,0): the third step lands at (0, 0, -1).
    EXPECT_NEAR(three.t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(three.t.z, -1.0f, 1e-5f);
    // A negative count does not step backwards: undoing two steps would leave x at 1, and 0 is
    // expected.
    EXPECT_EQ(XformPower(step, -2).t.x, 0.0f);

    // Cycles of a motion from z 0 to z 2: two forwards add 4, one backwards takes 2.
    xform start = step, stop = step, x = step;
    // With no rotation in any of the three, a cycle is a plain shift of 2 along z.
    start.q = stop.q = x.q = float4{0.0f, 0.0f, 0.0f, 1.0f};
    start.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
    stop.t = float3{0.0f, 0.0f, 2.0f, 0.0f};
    x.t = float3{0.0f, 0.0f, 0.5f, 0.0f};
    struct Case
    {
        float cycles, speed, z;
    };
    // The sign of the speed flips the direction of the cycles. One cycle at speed 1 would give 0.5
    // + 2 = 2.5, but at speed -1 it gives 0.5 - 2 = -1.5; minus one cycle at speed -1 gives 2.5.
    for (const Case& c : {Case{0.0f, 1.0f, 0.5f}, {2.0f, 1.0f, 4.5f}, {-1.0f, 1.0f, -1.5f}, {1.0f, -1.0f, -1.5f}, {-1.0f, -1.0f, 2.5f}})
        EXPECT_NEAR(CycleXform(x, start, stop, c.cycles, c.speed).t.z, c.z, 1e-5f) << c.cycles << " " << c.speed;

    // Offsets add unrotated, then the bakes take the reference's parts.
    xform reference = start;
    reference.t = float3{7.0f, 8.0f, 9.0f, 0.0f};
    reference.q = step.q;
    // The middle flag bakes the height: y is the reference's 8, not 0 + 1. With the other two
    // flags off, x keeps its offset, 0 + 1 = 1, and ignores the reference's 7.
    const xform offset = ApplyMotionOffset(x, float4{1.0f, 1.0f, 1.0f, 0.0f}, step.q, reference, false, true, false);
    EXPECT_NEAR(offset.t.x, 1.0f, 1e-6f);
    EXPECT_EQ(offset.t.y, 8.0f);
    EXPECT_NEAR(offset.q.y, std::sqrt(0.5f), 1e-6f);
    // The outer two flags together take x, z and the rotation from the reference, so the 0.5 along
    // z is replaced by 9 and not added to it.
    const xform baked = ApplyMotionOffset(x, float4{0.0f, 0.0f, 0.0f, 0.0f}, float4{0.0f, 0.0f, 0.0f, 1.0f}, reference, true, false, true);
    EXPECT_EQ(baked.t.x, 7.0f);
    EXPECT_EQ(baked.t.z, 9.0f);
    EXPECT_EQ(baked.q.y, reference.q.y);

    // The vertical part of a tilt-and-turn is the turn.
    const float4 tilt{std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
    // The product tilts by 0.6 radians about x first and then turns about y. Only the turn may
    // remain, so x has to be 0.
    const float4 yaw = RootMotionYaw(quat::Mul(step.q, tilt));
    EXPECT_NEAR(yaw.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(yaw.x, 0.0f, 1e-5f);
}

TEST(RootMotionTest, NoCurvesGiveAResetOutput)
{
    // The clip has a moving curve, but no root slot is bound to it.
    RootMotionClip walk({{0.0f}, {1.0f}}, {}, false);
    MotionOutput out;
    out.Reset();
    // Stale values put in on purpose: they show that the evaluation clears the output even when
    // there is no root motion to write.
    out.m_DeltaTime = 3.0f;
    out.m_RootX.t.x = 5.0f;
    const float values[1] = {0.5f};
    walk.constant->EvaluateRootMotion(RootMotionInput(0.1f, 0.5f), values, values, out, false);
    EXPECT_EQ(out.m_DeltaTime, 0.0f);
    EXPECT_EQ(out.m_RootX.t.x, 0.0f);
    EXPECT_EQ(out.m_Velocity.z, 0.0f);
}

TEST(RootMotionTest, StepsAlongTheRootCurves)
{
    // The root goes 1 forward along z over one second.
    RootMotionClip walk({{0.0f}, {1.0f}}, {{kRootTZ, 0}}, false);
    // previousZ and currentZ are the root curve's values at the two times, written by hand to
    // match the clip.
    struct Case
    {
        const char* name;
        bool loop;
        float previous, time, speed;
        float previousZ, currentZ;
        float deltaTime, velocityZ;
    };
    // Across the loop point z drops from 0.95 to 0.05; adding the cycle's length of 1 makes it 0.1
    // forward in 0.1 s, a velocity of 1. At half speed the same 0.1 of clip time takes 0.1 / 0.5 =
    // 0.2 s, so the velocity is 0.5. Equal times and speed 0 must give zeros, not a division by
    // zero.
    for (const Case& c : {Case{"a looping walk across its loop point", true, 0.95f, 1.05f, 1.0f, 0.95f, 0.05f, 0.1f, 1.0f},
             {"looping within a cycle", true, 0.2f, 0.3f, 1.0f, 0.2f, 0.3f, 0.1f, 1.0f},
             {"not looping", false, 0.2f, 0.3f, 1.0f, 0.2f, 0.3f, 0.1f, 1.0f},
             {"equal times, not looping", false, 0.4f, 0.4f, 1.0f, 0.4f, 0.4f, 0.0f, 0.0f},
             {"speed 0", false, 0.2f, 0.3f, 0.0f, 0.2f, 0.3f, 0.0f, 0.0f}, {"half speed", false, 0.2f, 0.3f, 0.5f, 0.2f, 0.3f, 0.2f, 0.5f}})
    {
        SCOPED_TRACE(c.name);
        // All cases share one constant, so the loop flag is set anew for each.
        walk.constant->m_LoopTime = c.loop;
        ClipMuscleInput input = RootMotionInput(c.previous, c.time);
        input.m_Speed = c.speed;
        MotionOutput out;
        out.Reset();
        // The clip has a single curve, so the address of one float serves as its whole array of
        // values.
        walk.constant->EvaluateRootMotion(input, &c.previousZ, &c.currentZ, out, false);
        EXPECT_NEAR(out.m_DeltaTime, c.deltaTime, 1e-6f);
        EXPECT_NEAR(out.m_Velocity.z, c.velocityZ, 1e-4f);
        EXPECT_NEAR(out.GetDeltaPosition().z, c.velocityZ * c.deltaTime, 1e-5f);
        EXPECT_EQ(out.m_AngularVelocity.y, 0.0f);
        // The root rides on the motion: nothing is left relative to it.
        EXPECT_NEAR(out.m_RootX.t.z, 0.0f, 1e-6f);
        // The motion transform holds the position within the current cycle: 0.05 after the wrap,
        // not 1.05.
        EXPECT_NEAR(out.m_MotionX.t.z, c.currentZ, 1e-6f);
        EXPECT_EQ(out.m_RootXZWeight, 1.0f);
    }
}

TEST(RootMotionTest, ClipPlayerEvaluatesBothTimes)
{
    // Two seconds, 1 forward per second; the player hands seconds.
    RootMotionClip walk({{0.0f}, {1.0f}, {2.0f}}, {{kRootTZ, 0}}, false);
    // Memory and outputs come from this heap and go back to it below; the clip's constant belongs
    // to the heap inside the holder.
    HeapRuntimeAllocator heap(kMemAnimation);
    ClipMemory* memory = CreateClipMemory(walk.clip, heap);
    ClipOutput* previous = CreateClipOutput(walk.clip, heap);
    ClipOutput* current = CreateClipOutput(walk.clip, heap);
    ClipPlayableRootMotionStep step;
    step.m_PreviousTime = 0.5f;
    step.m_Time = 0.75f;
    step.m_ControllerGravityWeight = 0.25f;
    // Both rounds reuse the clip memory and the two outputs, while the input and the motion output
    // start fresh.
    for (bool bakedHeight : {false, true})
    {
        walk.constant->m_LoopBlendPositionY = bakedHeight;
        ClipMuscleInput input;
        MotionOutput motion;
        ConstructMotionOutput(motion);
        ClipPlayableEvaluateRootMotion(*walk.constant, step, *memory, *previous, *current, input, motion, false);
        // The player writes the input's time as a fraction of the clip: 0.75 s of 2 s is 0.375.
        // The delta time still comes out in seconds, 0.75 - 0.5 = 0.25.
        EXPECT_EQ(input.m_Time, 0.375f);
        EXPECT_NEAR(motion.m_DeltaTime, 0.25f, 1e-6f);
        EXPECT_NEAR(motion.m_Velocity.z, 1.0f, 1e-5f);
        // A baked height overrides the controller's weight of 0.25 with full gravity.
        EXPECT_EQ(motion.m_GravityWeight, bakedHeight ? 1.0f : 0.25f);
    }
    DestroyClipOutput(previous, heap);
    DestroyClipOutput(current, heap);
    DestroyClipMemory(memory, heap);
}

TEST(RootMotionTest, BakesKeepParentsOutOfTheMotion)
{
    // The root rises 0.5 and turns a quarter about y over the second, moving along z.
    const float s = std::sqrt(0.5f);
    // Curves in order: height, z, and the y and w of the rotation. The last frame's s, s is the
    // quarter turn.
    RootMotionClip turn({{0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 1.0f, s, s}}, {{kRootTY, 0}, {kRootTZ, 1}, {kRootQY, 2}, {kRootQW, 3}}, false);
    // Heights and z fit the clip at 0.2 and 0.4 s. The rotations are set directly, with half
    // angles of 0.1 and 0.2 radians.
    const float previous[4] = {0.1f, 0.2f, std::sin(0.1f), std::cos(0.1f)};
    const float current[4] = {0.2f, 0.4f, std::sin(0.2f), std::cos(0.2f)};
    struct Case
    {
        const char* name;
        bool bakeY, bakeQ;
    };
    for (const Case& c : {Case{"nothing baked", false, false}, {"height baked", true, false}, {"orientation baked", false, true}})
    {
        SCOPED_TRACE(c.name);
        turn.constant->m_LoopBlendPositionY = c.bakeY;
        turn.constant->m_LoopBlendOrientation = c.bakeQ;
        MotionOutput out;
        out.Reset();
        turn.constant->EvaluateRootMotion(RootMotionInput(0.2f, 0.4f), previous, current, out, false);
        ASSERT_NEAR(out.m_DeltaTime, 0.2f, 1e-6f);
        // A baked height belongs to the pose: the motion stays at 0 and the root carries the whole
        // 0.2. Unbaked, it rises 0.1 in 0.2 s, well above the limit tested.
        if (c.bakeY)
        {
            EXPECT_EQ(out.m_Velocity.y, 0.0f);
            EXPECT_NEAR(out.m_MotionX.t.y, 0.0f, 1e-6f);
            EXPECT_NEAR(out.m_RootX.t.y, 0.2f, 1e-6f);
        }
        else
            EXPECT_GT(std::fabs(out.m_Velocity.y), 0.1f);
        // Likewise a baked turn leaves the motion without rotation, so its w is 1 and nothing
        // spins.
        if (c.bakeQ)
        {
            EXPECT_EQ(out.m_AngularVelocity.y, 0.0f);
            EXPECT_NEAR(out.m_MotionX.q.w, 1.0f, 1e-6f);
        }
        else // half angles 0.1 to 0.2: a 0.2 radian turn over 0.2 s
            EXPECT_NEAR(out.m_AngularVelocity.y, 1.0f, 1e-3f);
    }
}

TEST(RootMotionTest, MirroringSwapsTheFeet)
{
    // A goal takes seven slots, three for translation and four for rotation, so the right foot
    // starts 7 after the left.
    constexpr int32_t kLeftFootTX = kFirstGoalBinding, kRightFootTX = kFirstGoalBinding + 7;
    RootMotionClip feet({{0.3f, -0.2f}, {0.3f, -0.2f}}, {{kLeftFootTX, 0}, {kRightFootTX, 1}}, true);
    const float values[2] = {0.3f, -0.2f};
    struct Case
    {
        bool mirror;
        float left, right;
    };
    // Mirroring swaps the feet and also negates x: the left gets -(-0.2) = 0.2 and the right gets
    // -0.3.
    for (const Case& c : {Case{false, 0.3f, -0.2f}, {true, 0.2f, -0.3f}})
    {
        SCOPED_TRACE(c.mirror);
        ClipMuscleInput input = RootMotionInput(0.2f, 0.3f);
        input.m_Mirror = c.mirror;
        MotionOutput out;
        out.Reset();
        feet.constant->EvaluateRootMotion(input, values, values, out, true);
        EXPECT_NEAR(out.m_LeftFootX.t.x, c.left, 1e-6f);
        EXPECT_NEAR(out.m_RightFootX.t.x, c.right, 1e-6f);
        // Still feet: no foot speed.
        EXPECT_NEAR(out.m_LeftFootSpeedT, 0.0f, 1e-5f);

        HumanPose pose;
        pose.Reset();
        // The pose must show the same mirrored feet as the motion output, goal 0 being the left
        // and goal 1 the right. Mirroring twice would bring back 0.3 and -0.2.
        feet.constant->EvaluatePose(input, values, out, pose);
        EXPECT_NEAR(pose.m_GoalArray[0].m_X.t.x, c.left, 1e-6f);
        EXPECT_NEAR(pose.m_GoalArray[1].m_X.t.x, c.right, 1e-6f);
    }
}
// The feet's speeds are magnitudes, the same whichever way the clip plays; only the
// velocity and the delta time carry the direction.
TEST(RootMotionTest, FootSpeedsDoNotDependOnThePlayingDirection)
{
    constexpr int32_t kLeftFootTX = kFirstGoalBinding, kRightFootQY = kFirstGoalBinding + 7 + 4, kRightFootQW = kFirstGoalBinding + 7 + 6;
    // Over one second the left foot moves 1 along x and the right foot turns 90 degrees
    // about y.
    const float half = std::sqrt(0.5f);
    RootMotionClip feet({{0.0f, 0.0f, 1.0f}, {1.0f, half, half}}, {{kLeftFootTX, 0}, {kRightFootQY, 1}, {kRightFootQW, 2}}, true);
    // The half angles are about 0.0785 and 0.1178 radians, so the foot turns about 0.0785 radians
    // between the two samples.
    const float early[3] = {0.2f, std::sin(0.1f * 0.7853982f), std::cos(0.1f * 0.7853982f)};
    const float late[3] = {0.3f, std::sin(0.15f * 0.7853982f), std::cos(0.15f * 0.7853982f)};
    struct Case
    {
        const char* name;
        float previous, time;
        const float *previousValues, *currentValues;
        float deltaTime;
    };
    // Playing backwards swaps the times and the values together. The left foot then moves -0.1 in
    // -0.1 s, and its speed is still 1.
    for (const Case& c : {Case{"forwards", 0.2f, 0.3f, early, late, 0.1f}, {"backwards", 0.3f, 0.2f, late, early, -0.1f}})
    {
        SCOPED_TRACE(c.name);
        ClipMuscleInput input = RootMotionInput(c.previous, c.time);
        MotionOutput out;
        out.Reset();
        feet.constant->EvaluateRootMotion(input, c.previousValues, c.currentValues, out, true);
        EXPECT_NEAR(out.m_DeltaTime, c.deltaTime, 1e-6f);
        EXPECT_NEAR(out.m_LeftFootSpeedT, 1.0f, 1e-3f);
        EXPECT_NEAR(out.m_LeftFootSpeedQ, 0.0f, 1e-3f);
        EXPECT_NEAR(out.m_RightFootSpeedT, 0.0f, 1e-3f);
        // 0.0785 radians in 0.1 s is about 0.785 radians per second, which is half of 1.5707964.
        EXPECT_NEAR(out.m_RightFootSpeedQ, 0.5f * 1.5707964f, 1e-2f);
    }
}
} // namespace

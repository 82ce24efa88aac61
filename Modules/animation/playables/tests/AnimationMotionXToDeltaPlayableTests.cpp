// The motion-to-delta playable: two frames of absolute root transforms become the
// relative transform between them; the first frame, and the first after a frame without
// root motion, give no delta of their own.
#include "Modules/animation/playables/AnimationMotionXToDeltaPlayable.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/director/Playable.h"

#include <gtest/gtest.h>

namespace
{
// Writes the absolute root position it is given, with or without root motion.
class AbsoluteRoot : public AnimationPlayable
{
public:
    void EvaluatePose(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        MotionOutput& motion = *ref.m_State->m_MotionOutput;
        motion.m_MotionX = xformIdentity();
        motion.m_MotionX.t = float3{x, 0.0f, 0.0f, 0.0f};
        motion.m_Velocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
        ref.m_State->m_HasRootMotion = rootMotion ? 1 : 0;
    }
    float x = 0.0f;
    bool rootMotion = true;
};
} // namespace

TEST(AnimationMotionXToDeltaPlayable, ConsecutiveFramesGiveTheirRelativeTransform)
{
    // The delta is scaled by the frame's delta time unless the Animator blends
    // velocities linearly, which keeps them per second.
    for (const bool linearVelocityBlending : {false, true})
    {
        SCOPED_TRACE(linearVelocityBlending ? "linear velocity blending" : "scaled by the delta time");
        PlayableGraph graph;
        AnimationMotionXToDeltaPlayable* delta = new AnimationMotionXToDeltaPlayable();
        AbsoluteRoot* source = new AbsoluteRoot();
        graph.AddPlayable(delta);
        graph.AddPlayable(source);
        delta->SetInputCount(1);
        ASSERT_TRUE(graph.Connect(source, 0, delta, 0));
        EXPECT_TRUE(delta->HasMotionXToDelta());

        MotionOutput motion;
        ConstructMotionOutput(motion);
        AnimationNodeState state;
        state.m_MotionOutput = &motion;
        AnimationNodeStateRef ref{&state, false};
        AvatarInput avatarInput;
        avatarInput.m_DeltaTime = 0.5f;
        avatarInput.m_LinearVelocityBlending = linearVelocityBlending;
        AnimationEvaluationInput input;
        input.m_AvatarInput = &avatarInput;
        const struct
        {
            float x;
            bool rootMotion;
            float velocityX;
        } frames[] = {
            {1.0f, true, 0.0f},   // the first: no delta
            {3.0f, true, 2.0f},   // moved by 2 since the last
            {4.0f, false, 0.0f},  // no root motion: nothing computed, the last X forgotten
            {6.0f, true, 0.0f},   // starts again
            {6.5f, true, 0.5f},
        };
        for (const auto& frame : frames)
        {
            SCOPED_TRACE(frame.x);
            source->x = frame.x;
            source->rootMotion = frame.rootMotion;
            delta->EvaluatePose(AnimationEvaluationConstant(), input, ref);
            const float expected = linearVelocityBlending ? frame.velocityX / avatarInput.m_DeltaTime : frame.velocityX;
            EXPECT_NEAR(expected, motion.m_Velocity.x, 1e-5f);
            EXPECT_EQ(frame.rootMotion, delta->HasLastX());
        }
    }
}

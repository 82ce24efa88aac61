// The offset playable: its rotation read back normalised (identity for a near-zero one),
// its time reaching its inputs, and the absolute root transform moved and turned.
#include "Modules/animation/playables/AnimationOffsetPlayable.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/director/Playable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Writes an absolute root transform one unit along x.
class RootSource : public AnimationPlayable
{
public:
    // Writes through m_MotionOutput without a null check, so this source may only be evaluated
    // with a state that has a motion record.
    void EvaluateRootMotion(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        ref.m_State->m_MotionOutput->m_MotionX = xformIdentity();
        ref.m_State->m_MotionOutput->m_MotionX.t = float3{1.0f, 0.0f, 0.0f, 0.0f};
    }
};
} // namespace

TEST(AnimationOffsetPlayable, RotationsReadBackNormalisedOrAsTheIdentity)
{
    // Any length is accepted when storing: (0, 3, 0, 4) has length 5 and reads back as (0, 0.6, 0,
    // 0.8). The 1e-16 case must not be scaled up to a unit x, which would be a half turn.
    const struct
    {
        Quaternionf stored;
        Quaternionf read;
    } cases[] = {
        {Quaternionf(0.0f, 0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)},
        {Quaternionf(0.0f, 0.0f, 0.0f, 2.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)},
        {Quaternionf(0.0f, 3.0f, 0.0f, 4.0f), Quaternionf(0.0f, 0.6f, 0.0f, 0.8f)},
        {Quaternionf(1e-16f, 0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)},
    };
    // One playable serves all cases, so the last identity cannot be left over from the case before
    // it, which read 0.6 and 0.8.
    AnimationOffsetPlayable playable;
    for (const auto& c : cases)
    {
        playable.SetOffsetRotation(c.stored);
        const Quaternionf read = playable.GetOffsetRotation();
        EXPECT_FLOAT_EQ(c.read.x, read.x);
        EXPECT_FLOAT_EQ(c.read.y, read.y);
        EXPECT_FLOAT_EQ(c.read.z, read.z);
        EXPECT_FLOAT_EQ(c.read.w, read.w);
    }
}

TEST(AnimationOffsetPlayable, MovesAndTurnsTheRootAndPassesItsTimeDown)
{
    PlayableGraph graph;
    AnimationOffsetPlayable* offset = new AnimationOffsetPlayable();
    RootSource* source = new RootSource();
    graph.AddPlayable(offset);
    graph.AddPlayable(source);
    offset->SetInputCount(1);
    ASSERT_TRUE(graph.Connect(source, 0, offset, 0));
    // Set after connecting, and only on the offset: the source can get 2.5 only through the
    // connection.
    offset->SetTime(2.5);
    EXPECT_EQ(2.5, source->GetTime());

    // A quarter turn about y, then five units along z.
    const float half = std::sqrt(0.5f);
    offset->SetOffsetRotation(Quaternionf(0.0f, half, 0.0f, half));
    offset->SetOffsetPosition(Vector3f(0.0f, 0.0f, 5.0f));
    MotionOutput motion;
    ConstructMotionOutput(motion);
    AnimationNodeState state;
    state.m_MotionOutput = &motion;
    AnimationNodeStateRef ref{&state, false};
    // The source's (1, 0, 0) turns to (0, 0, -1), and adding (0, 0, 5) gives z = 4. Moving before
    // turning would give (5, 0, -1) instead, so the checks below fix the order.
    offset->EvaluateRootMotion(AnimationEvaluationConstant(), AnimationEvaluationInput(), ref);
    EXPECT_NEAR(0.0f, motion.m_MotionX.t.x, 1e-6f);
    EXPECT_NEAR(0.0f, motion.m_MotionX.t.y, 1e-6f);
    EXPECT_NEAR(4.0f, motion.m_MotionX.t.z, 1e-6f);
    // The source's own rotation is the identity, so the result is the offset's rotation alone.
    EXPECT_NEAR(half, motion.m_MotionX.q.y, 1e-6f);
    EXPECT_NEAR(half, motion.m_MotionX.q.w, 1e-6f);

    // Without a motion record nothing changes after the inputs ran.
    AnimationNodeState bare;
    AnimationNodeStateRef bareRef{&bare, false};
    // The source has to go first, as it would write through the null record.
    offset->SetInputCount(0);
    offset->EvaluateRootMotion(AnimationEvaluationConstant(), AnimationEvaluationInput(), bareRef);
    EXPECT_EQ(nullptr, bare.m_MotionOutput);
}

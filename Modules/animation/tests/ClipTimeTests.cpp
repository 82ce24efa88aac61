/*
 * Checks how ComputeClipTime turns normalized time, offset and direction into a position, a cycle
 * and a time in seconds, and how the damping types approach a target. Both are compared with
 * values worked out by hand.
 */
#include "Modules/animation/runtime/clip/ClipTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct ClipTimeCase
{
    const char* what;
    bool loop;
    bool negative;
    float normalizedTime;
    float cycleOffset;
    float direction;
    float expectedPosition;
    float expectedCycle;
};

TEST(ComputeClipTime, CasesOverARangeOfTwoToFour)
{
    // With looping, 2.25 splits into cycle 2 and position 0.25. Without it, 1.7 + 0.3 = 2 is held
    // at 1. Backwards gives 1 - 0.25 = 0.75, and a direction of -0 counts as backwards too.
    const ClipTimeCase cases[] = {
        {"looping 2.25", true, false, 2.25f, 0.0f, 1.0f, 0.25f, 2.0f},
        {"looping -0.25 with the flag", true, true, -0.25f, 0.0f, 1.0f, 0.75f, -0.0f},
        {"looping exactly 1", true, false, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"not looping past the end", false, false, 1.7f, 0.3f, 1.0f, 1.0f, 0.0f},
        {"not looping below 0", false, true, -0.3f, 0.5f, 1.0f, 0.0f, 0.0f},
        {"negative flag and offset past 0", true, true, -0.3f, 0.5f, 1.0f, 1.2f, 0.0f},
        {"backwards", true, false, 0.25f, 0.0f, -1.0f, 0.75f, 0.0f},
        {"backwards by -0", true, false, 0.25f, 0.0f, -0.0f, 0.75f, 0.0f},
    };
    for (const ClipTimeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        float position = -1.0f, cycle = -1.0f;
        const float time = ComputeClipTime(c.loop, position, cycle, c.negative, c.normalizedTime, 2.0f, 4.0f, c.cycleOffset, c.direction);
        EXPECT_NEAR(position, c.expectedPosition, 1e-6f);
        EXPECT_EQ(cycle, c.expectedCycle);
        // Needed because -0.0 == 0.0 holds, so EXPECT_EQ alone cannot tell the two zeros apart.
        EXPECT_EQ(std::signbit(cycle), std::signbit(c.expectedCycle));
        EXPECT_NEAR(time, 2.0f + 2.0f * c.expectedPosition, 1e-5f);
    }
}

TEST(Damping, MovesPartWayOrJumps)
{
    FloatDamp damp;
    damp.m_DampTime = 0.1f;
    // A step as long as the damp time covers half the remaining distance, from 0 to 0.5.
    damp.Evaluate(1.0f, 0.1f);
    EXPECT_FLOAT_EQ(damp.m_Value, 0.5f);
    // A negative step counts by its size: half of the remaining 0.5 is added.
    damp.Evaluate(1.0f, -0.1f);
    EXPECT_FLOAT_EQ(damp.m_Value, 0.75f);
    for (float dampTime : {0.0f, -1.0f})
    {
        FloatDamp jump;
        jump.m_DampTime = dampTime;
        jump.Evaluate(3.0f, 0.01f);
        EXPECT_EQ(jump.m_Value, 3.0f);
    }
    VectorDamp vector;
    vector.m_DampTime = 0.1f;
    vector.Evaluate(float4{2.0f, 4.0f, -2.0f, 0.0f}, 0.1f);
    EXPECT_FLOAT_EQ(vector.m_Value.y, 2.0f);
    EXPECT_FLOAT_EQ(vector.m_Value.z, -1.0f);
}
}

/*
 * Maps a player's normalized time to seconds within a clip's playing range, and moves scalar and
 * vector parameters towards a target without overshooting it.
 */
#include "Modules/animation/runtime/clip/ClipTime.h"

#include <cmath>

float ComputeClipTime(bool loop, float& position, float& cycle, bool negative, float normalizedTime, float start, float stop, float cycleOffset,
    float direction)
{
    float integral = 0.0f;
    const float fraction = std::modf(normalizedTime + cycleOffset, &integral);
    float u;
    if (loop)
    {
        cycle = integral;
        // A looped time of -0.25 has fraction -0.25, so u is 0.75; a range of 1 to 3 seconds then
        // gives 2.5.
        u = negative ? fraction + 1.0f : fraction;
    }
    else
    {
        cycle = 0.0f;
        u = normalizedTime < 0.0f ? 0.0f : normalizedTime > 1.0f ? 1.0f : normalizedTime;
    }
    if (std::signbit(direction))
        u = 1.0f - u;
    position = u;
    return start + (stop - start) * u;
}

void FloatDamp::Evaluate(float target, float deltaTime)
{
    const float d = std::fabs(deltaTime);
    // The factor stays below 1: a damp time of 0.1 and a step of 0.1 cover half the distance.
    m_Value = m_DampTime > 0.0f ? m_Value + (target - m_Value) * d / (m_DampTime + d) : target;
}

void VectorDamp::Evaluate(const float4& target, float deltaTime)
{
    const float d = std::fabs(deltaTime);
    if (!(m_DampTime > 0.0f))
    {
        m_Value = target;
        return;
    }
    const float k = d / (m_DampTime + d);
    m_Value.x += (target.x - m_Value.x) * k;
    m_Value.y += (target.y - m_Value.y) * k;
    m_Value.z += (target.z - m_Value.z) * k;
    m_Value.w += (target.w - m_Value.w) * k;
}

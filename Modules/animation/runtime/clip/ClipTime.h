#pragma once

// Clip players keep a normalized time (1.0 per pass through the clip's playing range);
// ComputeClipTime turns it into clip-local seconds with the loop setting, the cycle
// offset and the playing direction. The dampers smooth parameter changes over time.

#include "Modules/animation/runtime/blob/Blob.h"

// Returns the clip-local time; position receives the place within the cycle
// (normalized) and cycle the completed cycles (keeping the sign, so -0 below 0).
// negative says the player's normalized time, before the offset, is below 0. Only the
// sign bit of direction is read: set means playing backwards.
float ComputeClipTime(bool loop, float& position, float& cycle, bool negative, float normalizedTime, float start, float stop, float cycleOffset,
    float direction);

struct FloatDamp
{
    float m_DampTime = 0.0f;
    float m_Value = 0.0f;

    // Moves the value towards target: value + (target - value) * d / (dampTime + d)
    // with d = |deltaTime|; straight to target without a damp time.
    void Evaluate(float target, float deltaTime);
};

struct VectorDamp
{
    float m_DampTime = 0.0f;
    float4 m_Value = {0.0f, 0.0f, 0.0f, 0.0f};

    void Evaluate(const float4& target, float deltaTime);
};

#pragma once

// Root motion: what one clip contributes to moving the character as a whole, and the
// operations the animator blends the outputs of all playing clips with. ClipMuscleInput
// is the per-evaluation input of a humanoid clip.

#include "Modules/animation/runtime/blob/Blob.h"
#include "Modules/animation/runtime/human/HumanPose.h"

struct ClipMuscleInput
{
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    // Its sign is the direction; its magnitude turns normalized time into seconds.
    float m_Speed = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    // Express the current motion including every completed cycle.
    bool m_AccumulateCycles = false;
    // Express the motion transforms relative to the motion at the clip's start.
    bool m_RelativeToStart = true;
};

ClipMuscleInput* CreateClipMuscleInput(RuntimeAllocator& allocator);
void DestroyClipMuscleInput(ClipMuscleInput* input, RuntimeAllocator& allocator);

// Blending works on three groups: the root group (velocities, gravity weight, the root,
// motion, start, stop and auxiliary transforms) when the root flag or the mask's root
// bit is set; with the human flag, each foot group when its goal bit is set, and the
// horizontal-root weight. The delta time is never blended.
struct alignas(16) MotionOutput
{
    float m_DeltaTime;
    float4 m_Velocity;
    float4 m_AngularVelocity;
    xform m_RootX;
    xform m_MotionX;
    xform m_MotionStartX;
    xform m_MotionStopX;
    xform m_LeftFootX;
    xform m_RightFootX;
    xform m_LeftFootVelocityX;
    xform m_RightFootVelocityX;
    float m_LeftFootSpeedT;
    float m_LeftFootSpeedQ;
    float m_RightFootSpeedT;
    float m_RightFootSpeedQ;
    float m_GravityWeight;
    float m_RootXZWeight;
    xform m_AuxiliaryX;

    // Identity transforms, every other value 0.
    void Reset();
    // As Reset, keeping the root and motion transforms and the two weights.
    void ClearMotion();
    // An empty accumulator: translations and rotations all zero, scales 1, values 0;
    // the delta time stays.
    void ClearForBlend();
    void CopyMasked(const MotionOutput& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask);
    void AddWeighted(const MotionOutput& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float weight);
    // Ends an accumulation of total weight W: missing weight rotates by the identity.
    void NormalizeBlend(bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float totalWeight);
    // Towards source by weight; a copy from weight 1 on.
    void Lerp(const MotionOutput& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float weight);

    float4 GetDeltaPosition() const;
    float4 GetDeltaRotation() const;
    xform GetDeltaX() const;
    void SetVelocityFromDelta(const float4& translation);
    // rotation's w is expected non-negative.
    void SetAngularVelocityFromDelta(const float4& rotation);
    void SetVelocitiesFromDeltaX(const xform& delta);
};

// The construction of a freshly allocated output: Reset.
void ConstructMotionOutput(MotionOutput& output);

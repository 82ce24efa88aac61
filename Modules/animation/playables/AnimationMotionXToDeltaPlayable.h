#pragma once

// Turns the absolute root transform produced below it into the delta from the previous
// frame's, so that absolute root curves drive an Animator's root motion. The first frame
// with root motion (and the first after a frame without) gives no delta of its own.

#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/runtime/blob/Blob.h"

class AnimationMotionXToDeltaPlayable : public AnimationPlayable
{
public:
    // The module's AnimationMotionXToDeltaPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    bool HasMotionXToDelta() override { return true; }

    // The last absolute root transform seen with root motion.
    bool HasLastX() const { return m_HasLastX; }
    const float3& GetLastPosition() const { return m_LastPosition; }
    const float4& GetLastRotation() const { return m_LastRotation; }
    const float3& GetLastScale() const { return m_LastScale; }

private:
    float3 m_LastPosition{0.0f, 0.0f, 0.0f, 0.0f};
    float4 m_LastRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float3 m_LastScale{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_HasLastX = false;
};

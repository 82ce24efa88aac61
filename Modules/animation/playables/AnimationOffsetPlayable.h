#pragma once

// Moves and turns the absolute root transform (the motion X) of everything below it by a
// fixed position and rotation; the delta and the pose are left as they are. Setting its
// time sets its inputs' too.

#include "Modules/animation/playables/AnimationPlayable.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

class AnimationOffsetPlayable : public AnimationPlayable
{
public:
    AnimationOffsetPlayable();

    // The module's AnimationOffsetPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;

    Vector3f GetOffsetPosition() const { return m_OffsetPosition; }
    void SetOffsetPosition(const Vector3f& position) { m_OffsetPosition = position; }
    // The stored rotation divided by its length; the identity when its squared length is
    // not above 1e-30.
    Quaternionf GetOffsetRotation() const;
    // Stored as given, unnormalised.
    void SetOffsetRotation(const Quaternionf& rotation) { m_OffsetRotation = rotation; }

private:
    Vector3f m_OffsetPosition = Vector3f::zero;
    Quaternionf m_OffsetRotation = Quaternionf::identity;
};

#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/MessageDescriptor.h"

// The data of "OnAnimatorMoveBuiltin": the animation's root motion of one update,
// which the first component able to apply it takes (setting applied).
struct RootMotionData
{
    Vector3f deltaPosition;
    Quaternionf targetRotation = Quaternionf::identity;
    float gravityWeight = 0.0f;
    bool applied = false;
};

// "OnAnimatorMoveBuiltin": sent by the Animator to its GameObject with a RootMotionData
// before it moves the Transform itself; declared here so that the Animator and the
// components that apply root motion (rigidbodies) share one message.
extern MessageDescriptor kOnAnimatorMoveBuiltin;

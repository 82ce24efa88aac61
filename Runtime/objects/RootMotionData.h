#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

// The data of "OnAnimatorMoveBuiltin": the animation's root motion of one update,
// which the first component able to apply it takes (setting applied).
struct RootMotionData
{
    Vector3f deltaPosition;
    Quaternionf targetRotation = Quaternionf::identity;
    float gravityWeight = 0.0f;
    bool applied = false;
};

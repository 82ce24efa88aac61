#pragma once

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/utilities/EngineString.h"

// A rotation curve of a clip: the binding path of the animated transform and its
// quaternion keys.
struct QuaternionCurve
{
    AnimationCurveQuaternion curve;
    EngineString path;
};

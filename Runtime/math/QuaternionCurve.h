#pragma once

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// A rotation curve of a clip: the binding path of the animated transform, its
// quaternion keys and the cached hash of its curve id (0 until computed).
struct QuaternionCurve
{
    // The keys under the label of the curve's owner ("Animation" for a clip's curves).
    explicit QuaternionCurve(MemoryLabel keyLabel = kMemAnimation) : curve(keyLabel) {}

    AnimationCurveQuaternion curve;
    EngineString path;
    uint32_t hash = 0;
};

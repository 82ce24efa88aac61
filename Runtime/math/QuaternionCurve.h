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

    // The stored record: the curve (whose form the owner's transfer gives), then the
    // path.
    static const char* GetTypeString() { return "QuaternionCurve"; }
    // Key count, three curve integers, the path's length.
    static constexpr size_t kMinimumSerializedSize = 20;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

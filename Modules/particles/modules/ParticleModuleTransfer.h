#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <algorithm>
#include <cstdint>

// Shared pieces of the module transfers. Every check runs in every transfer kind
// (writing and remapping included), so each one must leave a value it already
// holds unchanged.

// Both constants of a curve into [low, high]: the scalar before the optimized form is
// rebuilt, the lower constant after it.
inline void ClampModuleCurve(MinMaxCurve& curve, float low, float high)
{
    curve.SetScalar(std::clamp(curve.GetScalar(), low, high));
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    curve.SetMinScalar(std::clamp(curve.GetMinScalar(), low, high));
}

// A curve field without a range: transferred, then its optimized form rebuilt.
template<typename TransferFunction>
void TransferModuleCurve(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
{
    transfer.Transfer(curve, name);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

template<typename TransferFunction>
void TransferModuleCurve(TransferFunction& transfer, MinMaxCurve& curve, const char* name, float low, float high)
{
    transfer.Transfer(curve, name);
    ClampModuleCurve(curve, low, high);
}

// A flag held as a byte and stored as "bool". The caller aligns after the last flag
// of a run.
template<typename TransferFunction>
void TransferModuleFlag(TransferFunction& transfer, uint8_t& flag, const char* name)
{
    bool value = flag != 0;
    transfer.Transfer(value, name);
    flag = value ? 1 : 0;
}

// An object reference held as its instance id, stored under the given type string.
template<const char* TypeString, typename TransferFunction>
void TransferModuleReference(TransferFunction& transfer, int32_t& instanceID, const char* name)
{
    ReferenceByID<TypeString> reference;
    reference.instanceID = instanceID;
    transfer.Transfer(reference, name);
    instanceID = reference.instanceID;
}

// A value not below low; NaN becomes low.
inline float AtLeast(float value, float low)
{
    return std::max(low, value);
}

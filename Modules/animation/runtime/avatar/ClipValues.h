#pragma once

// Non-humanoid animation: clip curves into value arrays (positions, rotations, scales,
// floats, ints), the start, stop and reference values of a clip's curves, and bound
// transforms between value arrays and skeleton poses.

#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <cstdint>

// Which clip curve feeds each entry of a value array: one int16 curve index per entry of
// the matching type, -1 for none. Positions, scales and Euler angles take three
// consecutive curves from the index, quaternions four.
struct ClipValueBinding
{
    const int16_t* m_PositionCurves = nullptr;
    const int16_t* m_QuaternionCurves = nullptr;
    // Used where the quaternion curve is -1; angles in degrees.
    const int16_t* m_EulerCurves = nullptr;
    // Rotation order 0 to 5 per quaternion entry.
    const int16_t* m_EulerOrders = nullptr;
    const int16_t* m_ScaleCurves = nullptr;
    const int16_t* m_FloatCurves = nullptr;
    const int16_t* m_IntCurves = nullptr;
    // Non-zero: the int curve's value selects an entry of the reference table.
    const int16_t* m_IntReferenceFlags = nullptr;
    // Entries of the caller's stride; value v selects the 32-bit value at byte trunc(v) * stride.
    const uint8_t* m_ReferenceTable = nullptr;
    uint32_t m_ReferenceTableCount = 0;
};

// Per skeleton node: its position, quaternion and scale entries, -1 when not bound.
struct TransformValueBinding
{
    int32_t m_PositionIndex = -1;
    int32_t m_QuaternionIndex = -1;
    int32_t m_ScaleIndex = -1;
};

// The rotation of Euler angles in degrees in one of the six orders; order 0 is Rz Ry Rx.
// Not normalised.
float4 EulerToQuaternion(const float4& degrees, int32_t order);

// Entries without a curve take their default and defaultMask in the mask; the filter
// (may be null) selects the position, quaternion, scale and float entries written. An int
// whose reference lies outside the table takes its default.
void ClipOutputToValues(const ValueArray& defaults, const ClipOutput& output, const ClipValueBinding& binding, int32_t referenceStride,
    ValueArray& values, ValueArrayMask& mask, bool defaultMask, const ValueArrayMask* filter);
void ClipOutputToFloatValues(const ValueArray& defaults, const ClipOutput& output, const ClipValueBinding& binding, ValueArray& values,
    ValueArrayMask& mask, bool defaultMask, const ValueArrayMask* filter);
void ClipOutputToTransformValues(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& defaults,
    const ClipOutput& output, const ClipValueBinding& binding, ValueArray& values, ValueArrayMask& mask, bool defaultMask);

// From the constant's value deltas; the reference is the start without a reference pose.
// Entries not selected or without a curve keep their values.
void ClipDeltaToValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding, const ValueArrayMask& filter, ValueArray& start,
    ValueArray& stop, ValueArray& reference);
void ClipDeltaToFloatValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding, const ValueArrayMask& filter, ValueArray& start,
    ValueArray& stop, ValueArray& reference);
// Parts not bound, not selected or without a curve are the identity's in all three.
void ClipDeltaToTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ClipMuscleConstant& constant,
    const ClipValueBinding& binding, const ValueArrayMask& filter, xform& start, xform& stop, xform& reference);

void PoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings, ValueArray& values);
// Nodes from firstNode on whose filter entry is -1 (every node without a filter): bound
// parts from the values, the rest from the default pose.
void ValuesToSkeletonPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values, const TransformValueBinding* bindings,
    SkeletonPose& pose, const int32_t* nodeFilter, int32_t firstNode);
void ValuesToSkeletonPoseAffine(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
    const TransformValueBinding* bindings, AffinePose& pose, const int32_t* nodeFilter, int32_t firstNode);
// The chain from the root side down to a, without b and its ancestors; node n uses row
// nodeToRow[n] of the bindings and of the default pose.
void ValuesToPoseChain(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values, const TransformValueBinding* bindings,
    const int32_t* nodeToRow, SkeletonPose& pose, int32_t a, int32_t b);
void PoseChainToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings, const int32_t* nodeToRow,
    ValueArray& values, int32_t a, int32_t b);

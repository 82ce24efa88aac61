#include "Modules/animation/runtime/avatar/ClipValues.h"

#include "Modules/animation/runtime/human/MuscleSpace.h"

#include <cmath>
#include <cstring>

namespace
{
float4 ClipValuesVector(const float* c, int32_t k)
{
    return float4{c[k], c[k + 1], c[k + 2], 0.0f};
}

float4 ClipValuesQuaternion(const float* c, int32_t k)
{
    const float4 q{c[k], c[k + 1], c[k + 2], c[k + 3]};
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(squared > 1e-30f))
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    const float inverse = 1.0f / std::sqrt(squared);
    return float4{q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

bool ClipValuesSelected(const ValueArrayMask* filter, const OffsetPtr<bool> ValueArrayMask::*member, uint32_t i)
{
    return filter == nullptr || (filter->*member)[i];
}

float4 ClipValuesRotation(const float* c, const ClipValueBinding& binding, uint32_t i, const float4& fallback, bool& bound)
{
    const int32_t qk = binding.m_QuaternionCurves != nullptr ? binding.m_QuaternionCurves[i] : -1;
    const int32_t ek = binding.m_EulerCurves != nullptr ? binding.m_EulerCurves[i] : -1;
    bound = qk != -1 || ek != -1;
    if (qk != -1)
        return ClipValuesQuaternion(c, qk);
    if (ek != -1)
        return EulerToQuaternion(ClipValuesVector(c, ek), binding.m_EulerOrders != nullptr ? binding.m_EulerOrders[i] : 0);
    return fallback;
}

void ClipValuesPositions(const float* c, const int16_t* curves, uint32_t count, float4* out, const float4* defaultValues,
    bool* mask, bool defaultMask, const ValueArrayMask* filter, const OffsetPtr<bool> ValueArrayMask::*member)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!ClipValuesSelected(filter, member, i))
            continue;
        const int32_t k = curves != nullptr ? curves[i] : -1;
        out[i] = k == -1 ? defaultValues[i] : ClipValuesVector(c, k);
        mask[i] = k == -1 ? defaultMask : true;
    }
}

void ClipValuesFloats(const ValueArray& defaults, const float* c, const ClipValueBinding& binding, ValueArray& values, ValueArrayMask& mask,
    bool defaultMask, const ValueArrayMask* filter)
{
    for (uint32_t i = 0; i < values.m_FloatCount; ++i)
    {
        if (!ClipValuesSelected(filter, &ValueArrayMask::m_FloatValues, i))
            continue;
        const int32_t k = binding.m_FloatCurves != nullptr ? binding.m_FloatCurves[i] : -1;
        values.m_FloatValues[i] = k == -1 ? defaults.m_FloatValues[i] : c[k];
        mask.m_FloatValues[i] = k == -1 ? defaultMask : true;
    }
}

// The reference table's entry for a curve value; false when the value selects no entry.
bool ClipValuesReference(const ClipValueBinding& binding, int32_t stride, float value, int32_t& out)
{
    if (binding.m_ReferenceTable == nullptr || stride < 4 || !(double(value) >= 0.0) ||
        !(double(value) < double(binding.m_ReferenceTableCount)))
        return false;
    std::memcpy(&out, binding.m_ReferenceTable + size_t(value) * size_t(stride), sizeof(out));
    return true;
}

// The delta sources of curve k: start, stop and reference (the start without a reference pose).
struct ClipDeltaSource
{
    const ValueDelta* d;
    const float* r;

    float Start(int32_t k) const { return d[k].m_Start; }
    float Stop(int32_t k) const { return d[k].m_Stop; }
    float Reference(int32_t k) const { return r != nullptr ? r[k] : d[k].m_Start; }
};

ClipDeltaSource ClipDeltaSourceOf(const ClipMuscleConstant& constant)
{
    return ClipDeltaSource{constant.m_ValueArrayDelta.Get(), constant.m_ValueArrayReferencePoseCount != 0 ? constant.m_ValueArrayReferencePose.Get() : nullptr};
}

template<typename Read>
float4 ClipDeltaVector(Read read, int32_t k)
{
    return float4{read(k), read(k + 1), read(k + 2), 0.0f};
}

template<typename Read>
float4 ClipDeltaQuaternion(Read read, int32_t k)
{
    return float4{read(k), read(k + 1), read(k + 2), read(k + 3)};
}

// Writes start, stop and reference of a three-curve vector from curve k.
void ClipDeltaVectors(const ClipDeltaSource& s, int32_t k, float4& start, float4& stop, float4& reference)
{
    start = ClipDeltaVector([&](int32_t i) { return s.Start(i); }, k);
    stop = ClipDeltaVector([&](int32_t i) { return s.Stop(i); }, k);
    reference = ClipDeltaVector([&](int32_t i) { return s.Reference(i); }, k);
}

// The same for a rotation entry; false when it has no curve.
bool ClipDeltaRotations(const ClipDeltaSource& s, const ClipValueBinding& binding, uint32_t i, float4& start, float4& stop, float4& reference)
{
    const int32_t qk = binding.m_QuaternionCurves != nullptr ? binding.m_QuaternionCurves[i] : -1;
    const int32_t ek = binding.m_EulerCurves != nullptr ? binding.m_EulerCurves[i] : -1;
    if (qk != -1)
    {
        start = ClipDeltaQuaternion([&](int32_t j) { return s.Start(j); }, qk);
        stop = ClipDeltaQuaternion([&](int32_t j) { return s.Stop(j); }, qk);
        reference = ClipDeltaQuaternion([&](int32_t j) { return s.Reference(j); }, qk);
        return true;
    }
    if (ek == -1)
        return false;
    const int32_t order = binding.m_EulerOrders != nullptr ? binding.m_EulerOrders[i] : 0;
    ClipDeltaVectors(s, ek, start, stop, reference);
    start = EulerToQuaternion(start, order);
    stop = EulerToQuaternion(stop, order);
    reference = EulerToQuaternion(reference, order);
    return true;
}

void ClipDeltaFloats(const ClipDeltaSource& s, const ClipValueBinding& binding, const ValueArrayMask& filter, ValueArray& start, ValueArray& stop,
    ValueArray& reference)
{
    for (uint32_t i = 0; i < start.m_FloatCount; ++i)
    {
        const int32_t k = binding.m_FloatCurves != nullptr ? binding.m_FloatCurves[i] : -1;
        if (!filter.m_FloatValues[i] || k == -1)
            continue;
        start.m_FloatValues[i] = s.Start(k);
        stop.m_FloatValues[i] = s.Stop(k);
        reference.m_FloatValues[i] = s.Reference(k);
    }
}

void ClipDeltaVectorEntries(const ClipDeltaSource& s, const int16_t* curves, uint32_t count, const bool* filter, float4* start, float4* stop,
    float4* reference)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t k = curves != nullptr ? curves[i] : -1;
        if (filter[i] && k != -1)
            ClipDeltaVectors(s, k, start[i], stop[i], reference[i]);
    }
}

float3 ClipValuesAsFloat3(const float4& v)
{
    return float3{v.x, v.y, v.z, v.w};
}

float4 ClipValuesAsFloat4(const float3& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}

xform ClipValuesNodeX(const xform& fallback, const ValueArray& values, const TransformValueBinding& row)
{
    xform x = fallback;
    if (row.m_PositionIndex != -1)
        x.t = ClipValuesAsFloat3(values.m_PositionValues[row.m_PositionIndex]);
    if (row.m_QuaternionIndex != -1)
        x.q = values.m_QuaternionValues[row.m_QuaternionIndex];
    if (row.m_ScaleIndex != -1)
        x.s = ClipValuesAsFloat3(values.m_ScaleValues[row.m_ScaleIndex]);
    return x;
}

void ClipValuesFromNodeX(const xform& x, const TransformValueBinding& row, ValueArray& values)
{
    if (row.m_PositionIndex != -1)
        values.m_PositionValues[row.m_PositionIndex] = ClipValuesAsFloat4(x.t);
    if (row.m_QuaternionIndex != -1)
        values.m_QuaternionValues[row.m_QuaternionIndex] = x.q;
    if (row.m_ScaleIndex != -1)
        values.m_ScaleValues[row.m_ScaleIndex] = ClipValuesAsFloat4(x.s);
}

// Visits the chain from the root side down to a, stopping at b and at the root.
template<typename Visit>
void ClipValuesChain(const Skeleton& skeleton, int32_t a, int32_t b, Visit visit)
{
    if (a == b || a < 0)
        return;
    ClipValuesChain(skeleton, skeleton.m_Node[a].m_ParentId, b, visit);
    visit(a);
}
} // namespace

float4 EulerToQuaternion(const float4& degrees, int32_t order)
{
    static constexpr float kSigns[6][2][4] = {
        {{1, 1, 1, 1}, {-1, 1, -1, 1}},
        {{1, 1, 1, 1}, {1, 1, -1, -1}},
        {{1, -1, 1, 1}, {-1, 1, 1, 1}},
        {{1, 1, 1, 1}, {-1, 1, 1, -1}},
        {{1, -1, 1, 1}, {1, 1, -1, 1}},
        {{1, -1, 1, 1}, {1, 1, 1, -1}},
    };
    const float(&a)[4] = kSigns[order >= 0 && order < 6 ? order : 0][0];
    const float(&b)[4] = kSigns[order >= 0 && order < 6 ? order : 0][1];
    const float k = 0.017453292f * 0.5f;
    const float sx = muscle::Sin(degrees.x * k), cx = muscle::Cos(degrees.x * k);
    const float sy = muscle::Sin(degrees.y * k), cy = muscle::Cos(degrees.y * k);
    const float sz = muscle::Sin(degrees.z * k), cz = muscle::Cos(degrees.z * k);
    return float4{a[0] * sx * cy * cz + b[0] * cx * sy * sz, a[1] * sx * cy * sz + b[1] * cx * sy * cz, a[2] * cx * cy * sz + b[2] * sx * sy * cz,
        a[3] * cx * cy * cz + b[3] * sx * sy * sz};
}

void ClipOutputToValues(const ValueArray& defaults, const ClipOutput& output, const ClipValueBinding& binding, int32_t referenceStride,
    ValueArray& values, ValueArrayMask& mask, bool defaultMask, const ValueArrayMask* filter)
{
    const float* c = output.m_Values;
    ClipValuesPositions(c, binding.m_PositionCurves, values.m_PositionCount, values.m_PositionValues.Get(), defaults.m_PositionValues.Get(),
        mask.m_PositionValues.Get(), defaultMask, filter, &ValueArrayMask::m_PositionValues);
    for (uint32_t i = 0; i < values.m_QuaternionCount; ++i)
    {
        if (!ClipValuesSelected(filter, &ValueArrayMask::m_QuaternionValues, i))
            continue;
        bool bound = false;
        values.m_QuaternionValues[i] = ClipValuesRotation(c, binding, i, defaults.m_QuaternionValues[i], bound);
        mask.m_QuaternionValues[i] = bound ? true : defaultMask;
    }
    ClipValuesPositions(c, binding.m_ScaleCurves, values.m_ScaleCount, values.m_ScaleValues.Get(), defaults.m_ScaleValues.Get(),
        mask.m_ScaleValues.Get(), defaultMask, filter, &ValueArrayMask::m_ScaleValues);
    for (uint32_t i = 0; i < values.m_IntCount; ++i)
    {
        const int32_t k = binding.m_IntCurves != nullptr ? binding.m_IntCurves[i] : -1;
        int32_t value = 0;
        bool bound = k != -1;
        if (bound && binding.m_IntReferenceFlags != nullptr && binding.m_IntReferenceFlags[i] != 0)
            bound = ClipValuesReference(binding, referenceStride, c[k], value);
        else if (bound)
            value = std::isfinite(c[k]) && std::fabs(c[k]) < 2147483520.0f ? int32_t(c[k]) : 0;
        values.m_IntValues[i] = bound ? value : defaults.m_IntValues[i];
        mask.m_IntValues[i] = bound ? true : defaultMask;
    }
    ClipValuesFloats(defaults, c, binding, values, mask, defaultMask, filter);
}

void ClipOutputToFloatValues(const ValueArray& defaults, const ClipOutput& output, const ClipValueBinding& binding, ValueArray& values,
    ValueArrayMask& mask, bool defaultMask, const ValueArrayMask* filter)
{
    ClipValuesFloats(defaults, output.m_Values, binding, values, mask, defaultMask, filter);
}

void ClipOutputToTransformValues(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& defaults,
    const ClipOutput& output, const ClipValueBinding& binding, ValueArray& values, ValueArrayMask& mask, bool defaultMask)
{
    const float* c = output.m_Values;
    if (positionIndex != -1)
    {
        const int32_t k = binding.m_PositionCurves != nullptr ? binding.m_PositionCurves[positionIndex] : -1;
        values.m_PositionValues[positionIndex] = k == -1 ? defaults.m_PositionValues[positionIndex] : ClipValuesVector(c, k);
        mask.m_PositionValues[positionIndex] = k == -1 ? defaultMask : true;
    }
    if (quaternionIndex != -1)
    {
        bool bound = false;
        values.m_QuaternionValues[quaternionIndex] = ClipValuesRotation(c, binding, uint32_t(quaternionIndex), defaults.m_QuaternionValues[quaternionIndex], bound);
        mask.m_QuaternionValues[quaternionIndex] = bound ? true : defaultMask;
    }
    if (scaleIndex != -1)
    {
        const int32_t k = binding.m_ScaleCurves != nullptr ? binding.m_ScaleCurves[scaleIndex] : -1;
        values.m_ScaleValues[scaleIndex] = k == -1 ? defaults.m_ScaleValues[scaleIndex] : ClipValuesVector(c, k);
        mask.m_ScaleValues[scaleIndex] = k == -1 ? defaultMask : true;
    }
}

void ClipDeltaToValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding, const ValueArrayMask& filter, ValueArray& start,
    ValueArray& stop, ValueArray& reference)
{
    const ClipDeltaSource s = ClipDeltaSourceOf(constant);
    ClipDeltaVectorEntries(s, binding.m_PositionCurves, start.m_PositionCount, filter.m_PositionValues.Get(), start.m_PositionValues.Get(),
        stop.m_PositionValues.Get(), reference.m_PositionValues.Get());
    for (uint32_t i = 0; i < start.m_QuaternionCount; ++i)
    {
        float4 a, b, r;
        if (filter.m_QuaternionValues[i] && ClipDeltaRotations(s, binding, i, a, b, r))
        {
            start.m_QuaternionValues[i] = a;
            stop.m_QuaternionValues[i] = b;
            reference.m_QuaternionValues[i] = r;
        }
    }
    ClipDeltaVectorEntries(s, binding.m_ScaleCurves, start.m_ScaleCount, filter.m_ScaleValues.Get(), start.m_ScaleValues.Get(), stop.m_ScaleValues.Get(),
        reference.m_ScaleValues.Get());
    ClipDeltaFloats(s, binding, filter, start, stop, reference);
}

void ClipDeltaToFloatValues(const ClipMuscleConstant& constant, const ClipValueBinding& binding, const ValueArrayMask& filter, ValueArray& start,
    ValueArray& stop, ValueArray& reference)
{
    ClipDeltaFloats(ClipDeltaSourceOf(constant), binding, filter, start, stop, reference);
}

void ClipDeltaToTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ClipMuscleConstant& constant,
    const ClipValueBinding& binding, const ValueArrayMask& filter, xform& start, xform& stop, xform& reference)
{
    const ClipDeltaSource s = ClipDeltaSourceOf(constant);
    float4 a{0.0f, 0.0f, 0.0f, 0.0f}, b = a, r = a;
    const int32_t pk = positionIndex != -1 && filter.m_PositionValues[positionIndex] && binding.m_PositionCurves != nullptr
        ? binding.m_PositionCurves[positionIndex]
        : -1;
    if (pk != -1)
        ClipDeltaVectors(s, pk, a, b, r);
    start.t = ClipValuesAsFloat3(a);
    stop.t = ClipValuesAsFloat3(b);
    reference.t = ClipValuesAsFloat3(r);

    a = b = r = float4{0.0f, 0.0f, 0.0f, 1.0f};
    if (quaternionIndex != -1 && filter.m_QuaternionValues[quaternionIndex])
        ClipDeltaRotations(s, binding, uint32_t(quaternionIndex), a, b, r);
    start.q = a;
    stop.q = b;
    reference.q = r;

    a = b = r = float4{1.0f, 1.0f, 1.0f, 1.0f};
    const int32_t sk = scaleIndex != -1 && filter.m_ScaleValues[scaleIndex] && binding.m_ScaleCurves != nullptr ? binding.m_ScaleCurves[scaleIndex] : -1;
    if (sk != -1)
        ClipDeltaVectors(s, sk, a, b, r);
    start.s = ClipValuesAsFloat3(a);
    stop.s = ClipValuesAsFloat3(b);
    reference.s = ClipValuesAsFloat3(r);
}

void PoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings, ValueArray& values)
{
    for (uint32_t n = 0; n < skeleton.m_Count; ++n)
        ClipValuesFromNodeX(pose.m_X[n], bindings[n], values);
}

void ValuesToSkeletonPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values, const TransformValueBinding* bindings,
    SkeletonPose& pose, const int32_t* nodeFilter, int32_t firstNode)
{
    for (uint32_t n = uint32_t(firstNode < 0 ? 0 : firstNode); n < skeleton.m_Count; ++n)
        if (nodeFilter == nullptr || nodeFilter[n] == -1)
            pose.m_X[n] = ClipValuesNodeX(defaultPose.m_X[n], values, bindings[n]);
}

void ValuesToSkeletonPoseAffine(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
    const TransformValueBinding* bindings, AffinePose& pose, const int32_t* nodeFilter, int32_t firstNode)
{
    for (uint32_t n = uint32_t(firstNode < 0 ? 0 : firstNode); n < skeleton.m_Count; ++n)
        if (nodeFilter == nullptr || nodeFilter[n] == -1)
            pose.m_X[n] = AffineFromXform(ClipValuesNodeX(defaultPose.m_X[n], values, bindings[n]));
}

void ValuesToPoseChain(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values, const TransformValueBinding* bindings,
    const int32_t* nodeToRow, SkeletonPose& pose, int32_t a, int32_t b)
{
    ClipValuesChain(skeleton, a, b, [&](int32_t n) {
        const int32_t row = nodeToRow != nullptr ? nodeToRow[n] : n;
        if (row >= 0)
            pose.m_X[n] = ClipValuesNodeX(defaultPose.m_X[row], values, bindings[row]);
    });
}

void PoseChainToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings, const int32_t* nodeToRow,
    ValueArray& values, int32_t a, int32_t b)
{
    ClipValuesChain(skeleton, a, b, [&](int32_t n) {
        const int32_t row = nodeToRow != nullptr ? nodeToRow[n] : n;
        if (row >= 0)
            ClipValuesFromNodeX(pose.m_X[n], bindings[row], values);
    });
}

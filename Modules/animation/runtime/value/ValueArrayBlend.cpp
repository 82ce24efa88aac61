/*
 * Does the arithmetic for mixing flat arrays of positions, quaternions, scales, floats and ints.
 * The public functions choose the indices, from a whole array or from one transform's bindings,
 * and pass them to the helpers in the unnamed namespace, so the forms of an operation share their
 * arithmetic. In a weighted mix the written mask starts clear, the inputs are accumulated, and the
 * defaults are then blended in with the weights that accumulation left; until that last step a
 * quaternion is a raw sum, not a unit rotation. Subtraction and the additive operations are a
 * pair: reference times difference gives the value back.
 */
#include "Modules/animation/runtime/value/ValueArrayBlend.h"

#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
float4 Add4(const float4& a, const float4& b)
{
    return float4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

float4 Sub4(const float4& a, const float4& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

float4 Scale4(const float4& a, float x)
{
    return float4{a.x * x, a.y * x, a.z * x, a.w * x};
}

// q on r's hemisphere: negated when the dot product has its sign bit set.
float4 AlignedTo(const float4& r, const float4& q)
{
    // q and -q are the same rotation, but adding quaternions from opposite hemispheres cancels
    // them out, so the sign is settled before any sum. Against an accumulator of zeros the dot
    // product is a zero of either sign; whichever way it falls, the first input keeps its
    // rotation.
    return std::signbit(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w) ? Scale4(q, -1.0f) : q;
}

// Scales a rotation's strength by shrinking or stretching the vector part against w and
// normalising. The tangent of the half angle is what scales, not the angle: a 90 degree turn at x
// 0.5 has half-angle tangent 0.5 and comes out near 53 degrees, not 45. At x 1 a unit quaternion
// is unchanged.
float4 ScaleW(const float4& q, float x)
{
    return quat::Normalize(float4{q.x * x, q.y * x, q.z * x, q.w});
}

// The fourth lane is only carried along: SubVector and AddDeltaVector read x, y and z alone for
// positions and scales.
float4 VectorOf(const float3& v)
{
    return float4{v.x, v.y, v.z, v.w};
}

// One value kind's arrays of a call, by kind.
enum Kind
{
    kPosition,
    kQuaternion,
    kScale
};

// Positions, quaternions and scales are all stored as float4, which lets one loop over the kinds
// serve the three arrays. The four selectors from here on must agree on the order, since a kind
// that is neither position nor quaternion falls through to scale.
float4* Vectors(const ValueArray& values, Kind kind)
{
    return kind == kPosition ? values.m_PositionValues.Get() : kind == kQuaternion ? values.m_QuaternionValues.Get() : values.m_ScaleValues.Get();
}

uint32_t VectorCount(const ValueArray& values, Kind kind)
{
    return kind == kPosition ? values.m_PositionCount : kind == kQuaternion ? values.m_QuaternionCount : values.m_ScaleCount;
}

bool* VectorMask(const ValueArrayMask& mask, Kind kind)
{
    return kind == kPosition ? mask.m_PositionValues.Get() : kind == kQuaternion ? mask.m_QuaternionValues.Get() : mask.m_ScaleValues.Get();
}

float* VectorWeights(const ValueArrayWeight& weights, Kind kind)
{
    return kind == kPosition ? weights.m_PositionValues.Get() : kind == kQuaternion ? weights.m_QuaternionValues.Get() : weights.m_ScaleValues.Get();
}

// --- accumulate ---

void AccumulateVector(Kind kind, uint32_t i, const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written,
    ValueArrayWeight& weights, float x)
{
    if (!VectorMask(inputMask, kind)[i])
        return;
    float4& value = Vectors(accumulator, kind)[i];
    float& weight = VectorWeights(weights, kind)[i];
    bool& wasWritten = VectorMask(written, kind)[i];
    // The first contribution clears whatever an earlier mix left in the value and its weight.
    // Clearing the mask is therefore enough to start a new mix, and a value with no input keeps
    // its old contents and stays unwritten.
    if (!wasWritten)
    {
        value = float4{0.0f, 0.0f, 0.0f, 0.0f};
        weight = 0.0f;
        wasWritten = true;
    }
    // The sum stays undivided and the weight records how much of it is filled. Inputs of 2 at
    // weight 0.25 and 4 at weight 0.5 leave a value of 2.5 and a weight of 0.75.
    weight += x;
    const float4& in = Vectors(input, kind)[i];
    // Quaternions add all four lanes, each input turned to the hemisphere of the sum so far, so
    // the order of inputs can matter. The result has no unit length until BlendDefaultVector
    // normalises it.
    if (kind == kQuaternion)
        value = Add4(value, Scale4(AlignedTo(value, in), x));
    else
    {
        value.x += x * in.x;
        value.y += x * in.y;
        value.z += x * in.z;
    }
}

void AccumulateVectors(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    // The accumulator's counts bound the loops, so the input, masks and weights must be at least
    // as long as it is.
    for (Kind kind : {kPosition, kQuaternion, kScale})
        for (uint32_t i = 0, count = VectorCount(accumulator, kind); i < count; ++i)
            AccumulateVector(kind, i, input, inputMask, accumulator, written, weights, x);
}

void AccumulateFloatValues(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    for (uint32_t i = 0; i < accumulator.m_FloatCount; ++i)
    {
        if (!inputMask.m_FloatValues[i])
            continue;
        if (!written.m_FloatValues[i])
        {
            accumulator.m_FloatValues[i] = 0.0f;
            weights.m_FloatValues[i] = 0.0f;
            written.m_FloatValues[i] = true;
        }
        weights.m_FloatValues[i] += x;
        accumulator.m_FloatValues[i] += x * input.m_FloatValues[i];
    }
}

void AccumulateIntValues(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    // The input with the largest weight wins; among equal weights the first.
    for (uint32_t i = 0; i < accumulator.m_IntCount; ++i)
    {
        if (!inputMask.m_IntValues[i])
            continue;
        if (!written.m_IntValues[i])
        {
            accumulator.m_IntValues[i] = 0;
            // Starting below zero lets an input of weight 0 win over no input at all, since 0 >
            // -1. For ints the weight entry holds the largest weight so far, not a sum.
            weights.m_IntValues[i] = -1.0f;
            written.m_IntValues[i] = true;
        }
        if (x > weights.m_IntValues[i])
        {
            weights.m_IntValues[i] = x;
            accumulator.m_IntValues[i] = input.m_IntValues[i];
        }
    }
}

// --- defaults ---

void BlendDefaultVector(Kind kind, uint32_t i, const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    if (!VectorMask(mask, kind)[i])
        return;
    float4& value = Vectors(values, kind)[i];
    // Accumulation sets this weight only for values it wrote, so the mask given here must not mark
    // others, or a stale weight decides the share of the default.
    const float weight = VectorWeights(weights, kind)[i];
    if (kind == kQuaternion)
    {
        if (defaults != nullptr && weight < 1.0f)
            value = Add4(value, Scale4(AlignedTo(value, Vectors(*defaults, kind)[i]), 1.0f - weight));
        // Runs whether or not there are defaults, because an accumulated quaternion is still a
        // weighted sum. Leaving out this pass would hand on rotations of the wrong length.
        value = quat::Normalize(value);
    }
    else if (defaults != nullptr && weight < 1.0f)
    {
        // The default fills the missing share. A sum of 2.5 at weight 0.75 with a default of 8
        // becomes 2.5 + 0.25 x 8 = 4.5.
        const float4& d = Vectors(*defaults, kind)[i];
        value.x += (1.0f - weight) * d.x;
        value.y += (1.0f - weight) * d.y;
        value.z += (1.0f - weight) * d.z;
    }
}

void BlendDefaultFloats(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    if (defaults == nullptr)
        return;
    // A weight of 1 or more takes no default, and the sum is then left as it is, not divided by
    // the weight. Ints have no such step, as they pick a winner and do not sum.
    for (uint32_t i = 0; i < values.m_FloatCount; ++i)
        if (mask.m_FloatValues[i] && weights.m_FloatValues[i] < 1.0f)
            values.m_FloatValues[i] += (1.0f - weights.m_FloatValues[i]) * defaults->m_FloatValues[i];
}

// --- layer blend ---

void LayerBlendVector(Kind kind, uint32_t i, const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output,
    ValueArrayMask& written, float x)
{
    if (!VectorMask(layerMask, kind)[i])
        return;
    bool& wasWritten = VectorMask(written, kind)[i];
    float4& out = Vectors(output, kind)[i];
    // The first layer to write a value starts from the default, later ones from the result so far.
    // Layers must therefore come lowest first and share one written mask that was clear before the
    // first. The copy keeps the old value while out is assigned.
    const float4 base = wasWritten ? out : Vectors(defaults, kind)[i];
    const float4& value = Vectors(layer, kind)[i];
    if (kind == kQuaternion)
    {
        // The additive layer's rotation goes on the right of the base, matching SubVector's
        // conj(reference) x value. An override moves a share x along the straight line to the
        // aligned layer value and normalises; from x 1 on it copies the layer exactly.
        if (additive)
            out = quat::Mul(base, ScaleW(value, x));
        else if (x < 1.0f)
            out = quat::Normalize(Add4(base, Scale4(Sub4(AlignedTo(base, value), base), x)));
        else
            out = value;
    }
    else if (additive)
        out = Add4(Scale4(value, x), base);
    else
        out = x < 1.0f ? Add4(base, Scale4(Sub4(value, base), x)) : value;
    // Set at any x, even 0, where the output simply receives the base. Ints differ: they count as
    // written only above half weight.
    wasWritten = true;
}

void LayerBlendFloatValues(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x)
{
    for (uint32_t i = 0; i < layer.m_FloatCount; ++i)
    {
        if (!layerMask.m_FloatValues[i])
            continue;
        const float base = written.m_FloatValues[i] ? output.m_FloatValues[i] : defaults.m_FloatValues[i];
        const float value = layer.m_FloatValues[i];
        // With base 2, layer 6 and x 0.25 an override gives 0.75 x 2 + 0.25 x 6 = 3, while an
        // additive layer gives 6 x 0.25 + 2 = 3.5.
        output.m_FloatValues[i] = additive ? value * x + base : x < 1.0f ? (1.0f - x) * base + x * value : value;
        written.m_FloatValues[i] = true;
    }
}

// Ints cannot be mixed, so a layer takes over whole or not at all. There is no additive form: an
// additive layer also replaces the int once x exceeds 0.5.
void LayerBlendIntValues(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, ValueArray& output, ValueArrayMask& written, float x)
{
    for (uint32_t i = 0; i < layer.m_IntCount; ++i)
    {
        if (!layerMask.m_IntValues[i])
            continue;
        if (x > 0.5f)
        {
            output.m_IntValues[i] = layer.m_IntValues[i];
            written.m_IntValues[i] = true;
        }
        else
        {
            // At half weight or less the layer keeps what is there (or the default)
            // and leaves the int unwritten, so a later light layer starts from the
            // default again.
            output.m_IntValues[i] = written.m_IntValues[i] ? output.m_IntValues[i] : defaults.m_IntValues[i];
            written.m_IntValues[i] = false;
        }
    }
}

// --- sub and add delta ---

void SubVector(Kind kind, float4& value, const float4& reference)
{
    // The difference is expressed in the reference's own frame, so multiplying the reference by it
    // on the right restores the value. Scales are subtracted like positions, not divided, which
    // fits the plain addition used when they are put back.
    if (kind == kQuaternion)
        value = quat::Normalize(quat::Mul(quat::Conj(reference), value));
    else
    {
        value.x -= reference.x;
        value.y -= reference.y;
        value.z -= reference.z;
    }
}

void AddDeltaVector(Kind kind, float4& destination, const float4& a, const float4& b, float x)
{
    // Takes the rotation from b to a, weakens it by x and applies it after the destination's own.
    // For the other kinds, a 5, b 3 and x 0.5 move a destination of 10 to 11.
    if (kind == kQuaternion)
        destination = quat::Normalize(quat::Mul(destination, ScaleW(quat::Mul(quat::Conj(b), a), x)));
    else
    {
        destination.x += (a.x - b.x) * x;
        destination.y += (a.y - b.y) * x;
        destination.z += (a.z - b.z) * x;
    }
}

void SubFloatValues(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values)
{
    for (uint32_t i = 0; i < values.m_FloatCount; ++i)
        if (mask.m_FloatValues[i])
            values.m_FloatValues[i] -= reference.m_FloatValues[i];
}

void AddDeltaFloatValues(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& destination, float x)
{
    for (uint32_t i = 0; i < destination.m_FloatCount; ++i)
        if (mask.m_FloatValues[i])
            destination.m_FloatValues[i] += (a.m_FloatValues[i] - b.m_FloatValues[i]) * x;
}

// Calls f(kind, index) for the transform's three values, skipping -1.
template<typename Function>
void ForTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, Function f)
{
    // An index of -1 means the transform has no such value bound; cast to unsigned it would point
    // far outside the arrays, so it has to be dropped before the cast.
    if (positionIndex != -1)
        f(kPosition, uint32_t(positionIndex));
    if (quaternionIndex != -1)
        f(kQuaternion, uint32_t(quaternionIndex));
    if (scaleIndex != -1)
        f(kScale, uint32_t(scaleIndex));
}
} // namespace

void ValueArrayAccumulate(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    AccumulateVectors(input, inputMask, accumulator, written, weights, x);
    AccumulateFloatValues(input, inputMask, accumulator, written, weights, x);
    AccumulateIntValues(input, inputMask, accumulator, written, weights, x);
}

void ValueArrayAccumulateFloats(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    AccumulateFloatValues(input, inputMask, accumulator, written, weights, x);
}

void ValueArrayAccumulateTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& input, const ValueArrayMask& inputMask,
    ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x)
{
    // The mask is still consulted for each bound index, so a bound value that the input lacks is
    // skipped. Floats and ints are not reached from here.
    ForTransform(positionIndex, quaternionIndex, scaleIndex, [&](Kind kind, uint32_t i) { AccumulateVector(kind, i, input, inputMask, accumulator, written, weights, x); });
}

void ValueArrayBlendDefaults(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    for (Kind kind : {kPosition, kQuaternion, kScale})
        for (uint32_t i = 0, count = VectorCount(values, kind); i < count; ++i)
            BlendDefaultVector(kind, i, defaults, mask, weights, values);
    BlendDefaultFloats(defaults, mask, weights, values);
}

void ValueArrayBlendDefaultsFloats(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    BlendDefaultFloats(defaults, mask, weights, values);
}

void ValueArrayBlendDefaultsTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray* defaults, const ValueArrayMask& mask,
    const ValueArrayWeight& weights, ValueArray& values)
{
    ForTransform(positionIndex, quaternionIndex, scaleIndex, [&](Kind kind, uint32_t i) { BlendDefaultVector(kind, i, defaults, mask, weights, values); });
}

void ValueArrayLayerBlend(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x)
{
    for (Kind kind : {kPosition, kQuaternion, kScale})
        for (uint32_t i = 0, count = VectorCount(layer, kind); i < count; ++i)
            LayerBlendVector(kind, i, defaults, layer, layerMask, additive, output, written, x);
    LayerBlendFloatValues(defaults, layer, layerMask, additive, output, written, x);
    LayerBlendIntValues(defaults, layer, layerMask, output, written, x);
}

void ValueArrayLayerBlendFloats(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x)
{
    LayerBlendFloatValues(defaults, layer, layerMask, additive, output, written, x);
}

void ValueArrayLayerBlendTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& defaults, const ValueArray& layer,
    const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x)
{
    ForTransform(positionIndex, quaternionIndex, scaleIndex, [&](Kind kind, uint32_t i) { LayerBlendVector(kind, i, defaults, layer, layerMask, additive, output, written, x); });
}

void ValueArraySub(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values)
{
    for (Kind kind : {kPosition, kQuaternion, kScale})
        for (uint32_t i = 0, count = VectorCount(values, kind); i < count; ++i)
            if (VectorMask(mask, kind)[i])
                SubVector(kind, Vectors(values, kind)[i], Vectors(reference, kind)[i]);
    // Ints are left as they are; a difference is taken for vectors and floats only.
    SubFloatValues(reference, mask, values);
}

void ValueArraySubFloats(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values)
{
    SubFloatValues(reference, mask, values);
}

// There is no mask here: each bound index is changed, so the caller must have valid values in all
// of them. Values are replaced in place, and a second call would subtract the reference again.
void ValueArraySubTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const xform& reference, ValueArray& values)
{
    ForTransform(positionIndex, quaternionIndex, scaleIndex, [&](Kind kind, uint32_t i) {
        const float4 r = kind == kPosition ? VectorOf(reference.t) : kind == kQuaternion ? reference.q : VectorOf(reference.s);
        SubVector(kind, Vectors(values, kind)[i], r);
    });
}

void ValueArrayAddDelta(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& destination, float x)
{
    for (Kind kind : {kPosition, kQuaternion, kScale})
        for (uint32_t i = 0, count = VectorCount(destination, kind); i < count; ++i)
            if (VectorMask(mask, kind)[i])
                AddDeltaVector(kind, Vectors(destination, kind)[i], Vectors(a, kind)[i], Vectors(b, kind)[i], x);
    AddDeltaFloatValues(a, b, mask, destination, x);
}

void ValueArrayAddDeltaFloats(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& destination, float x)
{
    AddDeltaFloatValues(a, b, mask, destination, x);
}

void ValueArrayAddDeltaTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const xform& a, const xform& b, ValueArray& destination, float x)
{
    ForTransform(positionIndex, quaternionIndex, scaleIndex, [&](Kind kind, uint32_t i) {
        // The two poses come as transforms and not as arrays, so the component is picked by kind;
        // the indices apply to the destination alone.
        const float4 va = kind == kPosition ? VectorOf(a.t) : kind == kQuaternion ? a.q : VectorOf(a.s);
        const float4 vb = kind == kPosition ? VectorOf(b.t) : kind == kQuaternion ? b.q : VectorOf(b.s);
        AddDeltaVector(kind, Vectors(destination, kind)[i], va, vb, x);
    });
}

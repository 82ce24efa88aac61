/*
 * Sorts animation curves into three storage forms and packs them into one muscle clip. The Add
 * methods classify a curve at the current sample rate and file a pointer to it, with its binding,
 * in one of three groups. ComputeTotals then sizes the groups and numbers the muscle channels, and
 * Build uses those sizes to fill the streamed, dense and constant parts. So the rate is set before
 * the first Add, ComputeTotals runs before Build, and the curves stay in place until Build
 * returns. Values and bindings match by order alone, so the steps share one order of kinds.
 */
#include "Modules/animation/clips/MuscleClipBuilder.h"

#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/runtime/blob/Blob.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/StreamedClipKeyList.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kConstantTolerance = 0.000001f;
// The square of 1e-6, since the vector tests compare sums of squares and need no square root. It
// bounds the length of the whole difference, not one component.
constexpr float kConstantSquaredTolerance = 1e-12f;
// In seconds: how far below one sample period the gap between two keys may fall before the curve
// is streamed. It absorbs rounding in the key times.
constexpr float kSpacingTolerance = 0.0005f;

// An empty curve answers false before its range is asked for. Classify calls this first, so the
// steps after it can read key 0.
template<typename T>
bool HasFiniteRange(const AnimationCurveTpl<T>& curve)
{
    if (curve.GetKeyCount() == 0)
        return false;
    float first, last;
    curve.GetRange(first, last);
    return std::isfinite(first) && std::isfinite(last);
}

template<typename T>
bool AllFinite(const T& value)
{
    const float* components = CurveComponents(value);
    for (int c = 0; c < kCurveComponentCount<T>; ++c)
        if (!std::isfinite(components[c]))
            return false;
    return true;
}

template<typename T>
float SquaredLength(const T& value)
{
    const float* components = CurveComponents(value);
    float sum = 0.0f;
    for (int c = 0; c < kCurveComponentCount<T>; ++c)
        sum += components[c] * components[c];
    return sum;
}

// With sign -1 this gives the squared length of a + b, which is zero when b is exactly -a.
template<typename T>
float SquaredDistance(const T& a, const T& b, float sign = 1.0f)
{
    const float* x = CurveComponents(a);
    const float* y = CurveComponents(b);
    float sum = 0.0f;
    for (int c = 0; c < kCurveComponentCount<T>; ++c)
        sum += (x[c] - sign * y[c]) * (x[c] - sign * y[c]);
    return sum;
}

// Needs at least one key. Equal values are not enough: with a slope at either key the curve would
// swing between them, so the slopes must be near zero too. The loop starts at key 0 for the sake
// of that key's own slopes.
template<typename T>
bool IsConstant(const AnimationCurveTpl<T>& curve)
{
    const auto& first = curve.GetKey(0);
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        const auto& key = curve.GetKey(i);
        if constexpr (kCurveComponentCount<T> == 1)
        {
            // The whole test is negated so that a NaN, which fails any comparison, makes the curve
            // not constant. Turned into "greater than" tests, it would let NaN through as
            // constant.
            if (!(std::fabs(key.value - first.value) <= kConstantTolerance && std::fabs(key.inSlope) <= kConstantTolerance &&
                    std::fabs(key.outSlope) <= kConstantTolerance))
                return false;
        }
        else
        {
            bool near = SquaredDistance(key.value, first.value) <= kConstantSquaredTolerance;
            // q and -q are one rotation.
            if (kCurveComponentCount<T> == 4)
                near = near || SquaredDistance(key.value, first.value, -1.0f) <= kConstantSquaredTolerance;
            if (!(near && SquaredLength(key.inSlope) <= kConstantSquaredTolerance && SquaredLength(key.outSlope) <= kConstantSquaredTolerance))
                return false;
        }
    }
    return true;
}

// One dense sample's bytes (C) against one streamed key's (K).
template<typename T>
constexpr float kDenseBytes = kCurveComponentCount<T> == 1 ? 4.0f : kCurveComponentCount<T> == 3 ? 12.0f : 16.0f;
template<typename T>
constexpr float kStreamedBytes = kCurveComponentCount<T> == 1 ? 28.0f : kCurveComponentCount<T> == 3 ? 60.0f : 76.0f;

// The order of the tests matters: empty or unbounded curves leave first, then constant ones, and
// just the rest are weighed between dense and streamed. Whatever resampling could spoil, or would
// store in more bytes, stays streamed.
template<typename T>
MuscleClipBuilder::Group Classify(const AnimationCurveTpl<T>& curve, bool streamOnly, float sampleRate)
{
    if (!HasFiniteRange(curve))
        return MuscleClipBuilder::kSkip;
    if (IsConstant(curve))
        return MuscleClipBuilder::kConstant;
    // Comes after the constant test, so a stream-only curve that does not change is still stored
    // as a single value.
    if (streamOnly)
        return MuscleClipBuilder::kStreamed;
    const int count = curve.GetKeyCount();
    const auto& first = curve.GetKey(0);
    if (!AllFinite(first.inSlope) || !AllFinite(first.outSlope))
        return MuscleClipBuilder::kStreamed;
    const float period = 1.0f / sampleRate;
    const float duration = curve.GetKey(count - 1).time - first.time;
    // Weighs the bytes of the samples against the bytes of the keys. A float curve of one second
    // at 30 samples costs 30 x 4 = 120 bytes dense; 4 keys cost 112 and stay streamed, 5 keys cost
    // 140 and go dense. A NaN fails the comparison and streams.
    if (!(duration / period * kDenseBytes<T> <= float(count) * kStreamedBytes<T>))
        return MuscleClipBuilder::kStreamed;
    // A single key gets here when its slopes are finite but not near zero: its duration is 0, so
    // the size test passes.
    if (count == 1)
        return MuscleClipBuilder::kDense;
    for (int i = 1; i < count; ++i)
    {
        const auto& key = curve.GetKey(i);
        if (!AllFinite(key.inSlope) || !AllFinite(key.outSlope))
            return MuscleClipBuilder::kStreamed;
        // Keys closer than one sample could fall between two samples and be lost. At 30 samples a
        // second the period is about 0.0333, so a gap under about 0.0328 streams the curve.
        if (std::fabs(key.time - curve.GetKey(i - 1).time) - period < -kSpacingTolerance)
            return MuscleClipBuilder::kStreamed;
    }
    return MuscleClipBuilder::kDense;
}

bool IsTransformClass(const GenericBinding& binding)
{
    return binding.typeID == Transform::s_TypeRecord.persistentTypeID;
}

void LogTransformFloatCurve()
{
    LogMessage("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported.", 0, "", 0, 512);
}

// The samples lie frame by frame, m_CurveCount floats to a frame. With 10 columns, component 1 of
// a curve at column 4 in frame 2 is at 4 + 2 x 10 + 1 = 25. A clip without a sample array is left
// alone.
template<typename T>
void SampleDense(DenseClip& clip, uint32_t firstColumn, const AnimationCurveTpl<T>& curve)
{
    float* samples = clip.m_SampleArray.Get();
    if (samples == nullptr)
        return;
    for (int32_t i = 0; i < clip.m_FrameCount; ++i)
    {
        // Computed from the frame number rather than summed step by step, so rounding does not
        // build up over a long clip.
        const float time = float(i) / clip.m_SampleRate + clip.m_BeginTime;
        typename AnimationCurveTpl<T>::Cache cache;
        const T value = curve.EvaluateClamp(time, &cache);
        const float* components = CurveComponents(value);
        for (int c = 0; c < kCurveComponentCount<T>; ++c)
            samples[firstColumn + uint32_t(i) * clip.m_CurveCount + uint32_t(c)] = components[c];
    }
}
} // namespace

// The range starts inverted, so that a caller can widen it by minimum and maximum from the first
// curve on. The Add methods do not touch it: both ends need finite values before Build, which
// sizes the dense clip from them.
MuscleClipBuilder::MuscleClipBuilder()
    : m_StartTime(INFINITY)
    , m_StopTime(-INFINITY)
    , m_SampleRate(30.0f)
    , m_ForceBuild(false)
{
    // -1 marks a channel that no curve drives; ComputeTotals overwrites just the channels it
    // finds.
    for (int32_t& index : m_IndexArray)
        index = -1;
}

MuscleClipBuilder::Group MuscleClipBuilder::ClassifyFloat(const AnimationCurve& curve, bool streamOnly) const
{
    return Classify(curve, streamOnly, m_SampleRate);
}

MuscleClipBuilder::Group MuscleClipBuilder::ClassifyVector3(const AnimationCurveVector3& curve, bool streamOnly) const
{
    return Classify(curve, streamOnly, m_SampleRate);
}

MuscleClipBuilder::Group MuscleClipBuilder::ClassifyQuaternion(const AnimationCurveQuaternion& curve, bool streamOnly) const
{
    return Classify(curve, streamOnly, m_SampleRate);
}

// A skipped curve leaves neither a pointer nor a binding. The two lists must grow together, since
// nothing but position links a binding to its values; the other Add methods keep the same rule.
void MuscleClipBuilder::AddPositionCurve(const Vector3Curve& curve, bool streamOnly)
{
    const Group group = ClassifyVector3(curve.curve, streamOnly);
    if (group == kSkip)
        return;
    m_Groups[group].positions.push_back(&curve);
    GenericBinding binding;
    CreateTransformBinding(curve.path, 1, binding);
    m_Groups[group].bindings.push_back(binding);
}

void MuscleClipBuilder::AddRotationCurve(const QuaternionCurve& curve, bool streamOnly)
{
    const Group group = ClassifyQuaternion(curve.curve, streamOnly);
    if (group == kSkip)
        return;
    m_Groups[group].rotations.push_back(&curve);
    GenericBinding binding;
    CreateTransformBinding(curve.path, 2, binding);
    m_Groups[group].bindings.push_back(binding);
}

void MuscleClipBuilder::AddEulerCurve(const Vector3Curve& curve, bool streamOnly)
{
    const Group group = ClassifyVector3(curve.curve, streamOnly);
    if (group == kSkip)
        return;
    m_Groups[group].eulers.push_back(&curve);
    GenericBinding binding;
    CreateTransformBinding(curve.path, 4, binding);
    // Three angles do not say in which order they turn, so the binding carries the curve's
    // rotation order in its low byte.
    binding.customType = int32_t(curve.curve.GetRotationOrder()) & 0xFF;
    m_Groups[group].bindings.push_back(binding);
}

void MuscleClipBuilder::AddScaleCurve(const Vector3Curve& curve, bool streamOnly)
{
    const Group group = ClassifyVector3(curve.curve, streamOnly);
    if (group == kSkip)
        return;
    m_Groups[group].scales.push_back(&curve);
    GenericBinding binding;
    CreateTransformBinding(curve.path, 3, binding);
    m_Groups[group].bindings.push_back(binding);
}

void MuscleClipBuilder::AddFloatCurve(const FloatCurve& curve, const GenericBinding& binding, bool streamOnly)
{
    const Group group = ClassifyFloat(curve.curve, streamOnly);
    // Tested before the skip, so a float curve on Transform is reported even when it has no keys.
    if (IsTransformClass(binding))
    {
        LogTransformFloatCurve();
        return;
    }
    if (group == kSkip)
        return;
    m_Groups[group].floats.push_back(&curve);
    m_Groups[group].bindings.push_back(binding);
}

// Object references cannot be blended, so these curves are not classified: they go to the streamed
// group even with a single key. An empty curve or one bound to Transform is dropped without a
// message.
void MuscleClipBuilder::AddPPtrCurve(const PPtrCurve& curve, const GenericBinding& binding)
{
    if (curve.curve.empty() || IsTransformClass(binding))
        return;
    m_Groups[kStreamed].pptrs.push_back(&curve);
    m_Groups[kStreamed].bindings.push_back(binding);
}

// Run it after the last Add and before Build. The groups are walked as streamed, dense, constant,
// and offset holds the number of values in the groups already passed.
bool MuscleClipBuilder::ComputeTotals()
{
    uint32_t offset = 0;
    m_BindingCount = 0;
    m_ValueCount = 0;
    for (MuscleClipCurveGroup& group : m_Groups)
    {
        group.valueCount = uint32_t(3 * group.positions.size() + 4 * group.rotations.size() + 3 * group.eulers.size() + 3 * group.scales.size() +
                                    group.floats.size() + group.pptrs.size());
        // Counts a key once per component: a Vector3 curve of 4 keys adds 12, a quaternion curve
        // of 4 keys adds 16.
        uint32_t keys = 0;
        for (const Vector3Curve* curve : group.positions)
            keys += uint32_t(curve->curve.GetKeyCount()) * 3;
        for (const QuaternionCurve* curve : group.rotations)
            keys += uint32_t(curve->curve.GetKeyCount()) * 4;
        for (const Vector3Curve* curve : group.eulers)
            keys += uint32_t(curve->curve.GetKeyCount()) * 3;
        for (const Vector3Curve* curve : group.scales)
            keys += uint32_t(curve->curve.GetKeyCount()) * 3;
        for (const FloatCurve* curve : group.floats)
            keys += uint32_t(curve->curve.GetKeyCount());
        for (const PPtrCurve* curve : group.pptrs)
            keys += uint32_t(curve->curve.size());
        group.keyCount = keys;
        // The floats follow the vector kinds; their bindings follow the vector
        // kinds' bindings in the same order.
        const uint32_t firstFloat = uint32_t(3 * group.positions.size() + 4 * group.rotations.size() + 3 * group.eulers.size() + 3 * group.scales.size());
        // Counts curves where firstFloat counts values: one position and one rotation put the
        // first float at value 7 but at binding 2. This holds only if the floats were added after
        // the vector kinds.
        const size_t firstFloatBinding = group.positions.size() + group.rotations.size() + group.eulers.size() + group.scales.size();
        for (size_t f = 0; f < group.floats.size(); ++f)
        {
            const GenericBinding& binding = group.bindings[firstFloatBinding + f];
            // 200 is the length of m_IndexArray, so the test also keeps the write in bounds. If
            // the streamed group has 8 values and the dense group one scale curve followed by a
            // muscle float, that channel gets 8 + 3 + 0 = 11. When two curves drive one channel,
            // the later one wins.
            if (binding.typeID == kAnimatorClassID && binding.customType == kMuscleBindingType && binding.attribute < 200)
                m_IndexArray[binding.attribute] = int32_t(offset + firstFloat + uint32_t(f));
        }
        offset += group.valueCount;
        m_BindingCount += group.bindings.size();
        m_ValueCount += group.valueCount;
    }
    return m_ValueCount > 0 || m_ForceBuild;
}

// Returns null when the clip or the muscle constant cannot be made; the bindings have been
// replaced by then. The curves are read through the stored pointers.
ClipMuscleConstant* MuscleClipBuilder::Build(AnimationClipBindingConstant& bindings, RuntimeAllocator& allocator) const
{
    bindings.genericBindings.clear();
    bindings.pptrCurveMapping.clear();
    for (const MuscleClipCurveGroup& group : m_Groups)
        for (const GenericBinding& binding : group.bindings)
            bindings.genericBindings.push_back(binding);

    Clip* clip = CreateClip(allocator);
    if (clip == nullptr)
        return nullptr;
    // Streamed: every curve's keys under its first value index.
    const MuscleClipCurveGroup& streamed = m_Groups[kStreamed];
    StreamedClipKeyList* keys = CreateStreamedClipKeyList(streamed.valueCount, streamed.keyCount * 2);
    int32_t index = 0;
    // The expression moves index past the curve and passes the value from before: the first curve
    // gets 0 and leaves 3, the next gets 3. The kinds must come in the order ComputeTotals counted
    // them.
    for (const Vector3Curve* curve : streamed.positions)
        keys->AddVector3CurveKeys((index += 3) - 3, curve->curve);
    for (const QuaternionCurve* curve : streamed.rotations)
        keys->AddQuaternionCurveKeys((index += 4) - 4, curve->curve);
    for (const Vector3Curve* curve : streamed.eulers)
        keys->AddVector3CurveKeys((index += 3) - 3, curve->curve);
    for (const Vector3Curve* curve : streamed.scales)
        keys->AddVector3CurveKeys((index += 3) - 3, curve->curve);
    for (const FloatCurve* curve : streamed.floats)
        keys->AddFloatCurveKeys(index++, curve->curve);
    for (const PPtrCurve* curve : streamed.pptrs)
    {
        // The values are indices into the object-reference mapping, one entry a key.
        dynamic_array<float> times(kMemTempAlloc);
        dynamic_array<int32_t> values(kMemTempAlloc);
        for (const PPtrKeyframe& key : curve->curve)
        {
            times.push_back(key.time);
            // Taken before the push, so it is the place the new reference will have. Numbering
            // runs on across curves: after a curve of 2 keys, the next one starts at 2. Equal
            // references are not merged.
            values.push_back(int32_t(bindings.pptrCurveMapping.size()));
            ObjectReferenceByID reference;
            reference.instanceID = key.value;
            bindings.pptrCurveMapping.push_back(reference);
        }
        keys->AddDiscreteKeys(index++, times.data(), values.data(), int32_t(values.size()));
    }
    keys->Build(clip->m_StreamedClip, allocator);
    // The key list is scratch space that ends here; the result is in the streamed clip.
    DestroyStreamedClipKeyList(keys);

    // Dense: each curve's columns, in value order.
    const MuscleClipCurveGroup& dense = m_Groups[kDense];
    // Must come before the sampling, which takes the frame count, rate and start time from the
    // clip.
    CreateDenseClip(clip->m_DenseClip, dense.valueCount, allocator, m_StartTime, m_StopTime, m_SampleRate);
    uint32_t column = 0;
    for (const Vector3Curve* curve : dense.positions)
        SampleDenseVector3Curve(clip->m_DenseClip, (column += 3) - 3, curve->curve);
    for (const QuaternionCurve* curve : dense.rotations)
        SampleDenseQuaternionCurve(clip->m_DenseClip, (column += 4) - 4, curve->curve);
    for (const Vector3Curve* curve : dense.eulers)
        SampleDenseVector3Curve(clip->m_DenseClip, (column += 3) - 3, curve->curve);
    for (const Vector3Curve* curve : dense.scales)
        SampleDenseVector3Curve(clip->m_DenseClip, (column += 3) - 3, curve->curve);
    for (const FloatCurve* curve : dense.floats)
        SampleDenseFloatCurve(clip->m_DenseClip, column++, curve->curve);

    // Constant: key 0's value of each curve.
    const MuscleClipCurveGroup& constant = m_Groups[kConstant];
    // The allocation runs even for a count of zero, so the constant part is set up in that case
    // too; only the copying is skipped.
    if (ConstantClip::AllocateData(clip->m_ConstantClip, constant.valueCount, allocator) && constant.valueCount != 0)
    {
        float* out = clip->m_ConstantClip.data.Get();
        // Each call moves out forward, so the values land in the order of the loops below, which
        // has to match the order of the bindings.
        auto put = [&out](const float* components, int count) {
            std::memcpy(out, components, sizeof(float) * size_t(count));
            out += count;
        };
        for (const Vector3Curve* curve : constant.positions)
            put(curve->curve.GetKey(0).value.GetPtr(), 3);
        for (const QuaternionCurve* curve : constant.rotations)
            put(CurveComponents(curve->curve.GetKey(0).value), 4);
        for (const Vector3Curve* curve : constant.eulers)
            put(curve->curve.GetKey(0).value.GetPtr(), 3);
        for (const Vector3Curve* curve : constant.scales)
            put(curve->curve.GetKey(0).value.GetPtr(), 3);
        for (const FloatCurve* curve : constant.floats)
            put(&curve->curve.GetKey(0).value, 1);
    }

    // Guards the memcpy below, which copies by the size of this class's array.
    static_assert(sizeof(m_IndexArray) == sizeof(ClipMuscleConstant::m_IndexArray), "one index per muscle and root channel");
    ClipMuscleConstant* muscle = CreateClipMuscleConstant(clip, allocator);
    if (muscle != nullptr)
        std::memcpy(muscle->m_IndexArray, m_IndexArray, sizeof(m_IndexArray));
    return muscle;
}

void CreateDenseClip(DenseClip& clip, uint32_t columns, RuntimeAllocator& allocator, float start, float stop, float rate)
{
    const float x = (stop - start) * rate;
    // Adding just under 1 before the cut rounds up. For 0 to 1 second at 30, 30 + 0.99999994
    // rounds to 31 in single precision, which gives 32 frames, the last at 31/30 s. A negative
    // span is cut without the addition.
    const int32_t n = x >= 0.0f ? int32_t(x + 0.99999994f) : int32_t(x);
    // A range of zero length gives n = 0 and still gets 2 frames.
    clip.m_FrameCount = n + 1 < 2 ? 2 : n + 1;
    clip.m_CurveCount = columns;
    clip.m_SampleRate = rate;
    clip.m_BeginTime = start;
    const size_t count = size_t(clip.m_FrameCount) * columns;
    // With no columns nothing is allocated and the array is null with size 0, though the frame
    // count stays set. A failed allocation ends the same way, and the sampling functions then
    // write nothing.
    float* samples = count != 0 ? static_cast<float*>(allocator.Allocate(count * sizeof(float), 4)) : nullptr;
    if (samples != nullptr)
        std::memset(samples, 0, count * sizeof(float));
    clip.m_SampleArray = samples;
    clip.m_SampleArraySize = samples != nullptr ? uint32_t(count) : 0;
}

void SampleDenseFloatCurve(DenseClip& clip, uint32_t firstColumn, const AnimationCurve& curve)
{
    SampleDense(clip, firstColumn, curve);
}

void SampleDenseVector3Curve(DenseClip& clip, uint32_t firstColumn, const AnimationCurveVector3& curve)
{
    SampleDense(clip, firstColumn, curve);
}

void SampleDenseQuaternionCurve(DenseClip& clip, uint32_t firstColumn, const AnimationCurveQuaternion& curve)
{
    SampleDense(clip, firstColumn, curve);
}

/*
 * Converts quaternion curves to and from packed bit vectors. Compression stores key times as
 * differences in hundredths, each rotation in 32 bits, and the slopes as packed floats, with the
 * outgoing set left out when it equals the incoming one. Decompression checks that the three
 * vectors agree on the key count, then restores the times first, because that step sizes the key
 * array which values and slopes are written into.
 */
#include "Runtime/meshes/CompressedAnimationCurve.h"

#include "Runtime/math/QuaternionCurve.h"

#include <cmath>
#include <cstring>

namespace compressed_curve
{
// The bit widths of the three kept components, in index order, for a dropped index.
void KeptComponentBits(int dropped, int out[3])
{
    for (int i = 0, k = 0; i < 4; ++i)
    {
        if (i == dropped)
            continue;
        // The component after the dropped one, wrapping round, gets 9 bits and the other two 10.
        // That makes 29, which with the 3 header bits fills 32. For dropped index 3, x has 9 bits
        // and y and z have 10.
        out[k++] = i == (dropped + 1) % 4 ? 9 : 10;
    }
}

float QuaternionComponent(const Quaternionf& q, int index)
{
    return index == 0 ? q.x : index == 1 ? q.y : index == 2 ? q.z : q.w;
}

void SetQuaternionComponent(Quaternionf& q, int index, float value)
{
    (index == 0 ? q.x : index == 1 ? q.y : index == 2 ? q.z : q.w) = value;
}
} // namespace compressed_curve

// Each word holds the dropped component's index in bits 0 and 1, its sign in bit 2, and the three
// kept components from bit 3 up in index order. The dropped value is rebuilt from unit length, so
// the inputs must be normalized.
void PackQuaternions(PackedBitVector& vector, const Quaternionf* quaternions, uint32_t count)
{
    using namespace compressed_curve;
    vector.m_NumItems = count;
    vector.m_Data.clear();
    vector.m_Data.resize_initialized(size_t(count) * 4, uint8_t(0));
    for (uint32_t item = 0; item < count; ++item)
    {
        const Quaternionf& q = quaternions[item];
        const float ax = std::fabs(q.x), ay = std::fabs(q.y), az = std::fabs(q.z), aw = std::fabs(q.w);
        int dropped = 0;
        // Drops the component of largest magnitude, whose rebuilt value suffers least from
        // rounding in the others. The strict comparisons give a tie to the lowest index.
        if (aw > std::fmax(ax, std::fmax(ay, az)))
            dropped = 3;
        else if (az > std::fmax(ax, ay))
            dropped = 2;
        else if (ay > ax)
            dropped = 1;
        uint32_t word = uint32_t(dropped) | (QuaternionComponent(q, dropped) < 0.0f ? 4u : 0u);
        int bits[3];
        KeptComponentBits(dropped, bits);
        int shift = 3;
        for (int i = 0, k = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            float scaled = (QuaternionComponent(q, i) + 1.0f) * 0.5f;
            // Rounding can push a component slightly past 1, which would spill into the
            // neighbouring bits. A NaN fails the first comparison and becomes 0, so the integer
            // conversion stays defined.
            scaled = scaled > 0.0f ? (scaled < 1.0f ? scaled : 1.0f) : 0.0f;
            const uint32_t levels = (1u << bits[k]) - 1;
            // Maps -1..1 onto 0..levels and truncates: 0.0 in 10 bits gives 511.5, stored as 511
            // and read back as about -0.001.
            word |= uint32_t(scaled * float(levels)) << shift;
            shift += bits[k++];
        }
        // Items are 32 bits, least significant bit first: little-endian words.
        uint8_t* bytes = vector.m_Data.data() + size_t(item) * 4;
        for (int b = 0; b < 4; ++b)
            bytes[b] = uint8_t(word >> (8 * b));
    }
}

// `out` must have room for m_NumItems quaternions and m_Data must hold four bytes for each;
// DecompressQuaternionCurve checks the latter before calling.
void UnpackQuaternions(const PackedBitVector& vector, Quaternionf* out)
{
    using namespace compressed_curve;
    for (uint32_t item = 0; item < vector.m_NumItems; ++item)
    {
        const uint8_t* bytes = vector.m_Data.data() + size_t(item) * 4;
        const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        const int dropped = int(word & 3);
        int bits[3];
        // The widths depend on the dropped index, so the header has to be read before the
        // components can be located.
        KeptComponentBits(dropped, bits);
        Quaternionf q;
        float sum = 0.0f;
        int shift = 3;
        for (int i = 0, k = 0; i < 4; ++i)
        {
            if (i == dropped)
                continue;
            const uint32_t levels = (1u << bits[k]) - 1;
            const uint32_t quantised = (word >> shift) & levels;
            const float value = float(double(quantised) / (double(levels) * 0.5) - 1.0);
            SetQuaternionComponent(q, i, value);
            sum += value * value;
            shift += bits[k++];
        }
        // Quantised components can add up to slightly more than 1 in squares; the clamp then gives
        // 0 instead of the NaN of a negative root.
        const float rest = 1.0f - sum;
        float last = std::sqrt(rest > 0.0f ? rest : 0.0f);
        if ((word & 4) != 0)
            last = -last;
        SetQuaternionComponent(q, dropped, last);
        out[item] = q;
    }
}

void PackKeyTimes(PackedBitVector& times, const AnimationCurveQuaternion& curve)
{
    const int count = curve.GetKeyCount();
    // The origin is the earliest time, or 0 when no time is negative. CompressQuaternionCurve
    // admits no negative times, so for its curves it stays 0.
    float origin = 0.0f;
    for (int i = 0; i < count; ++i)
        origin = curve.GetKey(i).time < origin ? curve.GetKey(i).time : origin;
    dynamic_array<uint32_t> items(size_t(count), kMemTempAlloc);
    uint32_t previous = 0;
    for (int i = 0; i < count; ++i)
    {
        // Times are cut to whole hundredths before subtracting, so errors do not build up from key
        // to key. Times 0, 0.5 and 1.25 become 0, 50 and 125, stored as 0, 50 and 75.
        const uint32_t t = uint32_t((curve.GetKey(i).time - origin) * 100.0f);
        items[size_t(i)] = t - previous;
        previous = t;
    }
    times.PackInts(items.data(), uint32_t(count));
}

// Resizes the curve to the stored number of keys and sets just their times; the caller fills in
// values and slopes.
void UnpackKeyTimes(const PackedBitVector& times, AnimationCurveQuaternion& curve)
{
    dynamic_array<uint32_t> items(size_t(times.m_NumItems), kMemTempAlloc);
    times.UnpackInts(items.data());
    AnimationCurveQuaternion::KeyframeContainer& keys = curve.GetKeysForEditing();
    keys.resize_initialized(items.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < items.size(); ++i)
    {
        // The sum is kept in whole hundredths and scaled per key, which avoids accumulating float
        // error: 0, 50, 75 gives 0, 0.5 and 1.25.
        sum += items[i];
        keys[i].time = float(double(sum) * 0.01);
    }
    curve.InvalidateCache();
}

bool CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurve& source)
{
    const AnimationCurveQuaternion& curve = source.curve;
    const int count = curve.GetKeyCount();
    // Differences are unsigned: refuse what they cannot hold.
    for (int i = 0; i < count; ++i)
    {
        const float time = curve.GetKey(i).time;
        // The negated test also catches NaN. Equal neighbouring times pass and give a difference
        // of 0. A refused curve leaves this object reset to its default state.
        if (!(time >= 0.0f) || (i > 0 && time < curve.GetKey(i - 1).time))
        {
            *this = CompressedAnimationCurve();
            return false;
        }
    }
    PackKeyTimes(m_Times, curve);

    dynamic_array<Quaternionf> values(size_t(count), kMemTempAlloc);
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = curve.GetKey(i).value;
    PackQuaternions(m_Values, values.data(), uint32_t(count));

    // All incoming slopes come first, then all outgoing ones: with 2 keys, floats 0 to 7 are
    // incoming and 8 to 15 outgoing. That lets the second half be cut off when both halves match.
    dynamic_array<float> slopes(size_t(count) * 8, kMemTempAlloc);
    bool same = true;
    for (int i = 0; i < count; ++i)
    {
        const Quaternionf& in = curve.GetKey(i).inSlope;
        const Quaternionf& out = curve.GetKey(i).outSlope;
        const float inValues[4] = {in.x, in.y, in.z, in.w};
        const float outValues[4] = {out.x, out.y, out.z, out.w};
        for (int c = 0; c < 4; ++c)
        {
            slopes[size_t(i) * 4 + size_t(c)] = inValues[c];
            slopes[size_t(count + i) * 4 + size_t(c)] = outValues[c];
            // The comparison is exact, so a single differing component, or a NaN, keeps both
            // halves.
            same = same && inValues[c] == outValues[c];
        }
    }
    m_Slopes.PackFloatsSixBits(slopes.data(), same ? count * 4 : count * 8);

    m_PreInfinity = curve.GetPreInfinityInternal();
    m_PostInfinity = curve.GetPostInfinityInternal();
    m_Path = source.path;
    return true;
}

bool CompressedAnimationCurve::DecompressQuaternionCurve(QuaternionCurve& out) const
{
    AnimationCurveQuaternion& curve = out.curve;
    const uint32_t count = m_Times.m_NumItems;
    const uint32_t slopeCount = m_Slopes.m_NumItems;
    // The slope count tells which layout was stored: 4 floats a key for shared slopes, 8 for
    // separate ones. The limit on count keeps count * 8 within 32 bits, since 0x1FFFFFFF * 8 is
    // 0xFFFFFFF8.
    const bool consistent = m_Times.IsConsistent(false) && m_Slopes.IsConsistent(true) && m_Values.m_NumItems >= count &&
        m_Values.m_Data.size() >= size_t(m_Values.m_NumItems) * 4 && (slopeCount == count * 4 || slopeCount == count * 8) &&
        count <= 0x1FFFFFFFu;
    // Inconsistent data leaves the curve without keys, while the output's path and infinity
    // settings are not touched.
    if (!consistent)
    {
        curve.GetKeysForEditing().clear();
        curve.InvalidateCache();
        return false;
    }
    UnpackKeyTimes(m_Times, curve);
    AnimationCurveQuaternion::KeyframeContainer& keys = curve.GetKeysForEditing();

    // Sized by the stored values, not by `count`: UnpackQuaternions writes every stored item, and
    // there may be more of them than keys.
    dynamic_array<Quaternionf> values(size_t(m_Values.m_NumItems), kMemTempAlloc);
    UnpackQuaternions(m_Values, values.data());
    dynamic_array<float> slopes(size_t(slopeCount), kMemTempAlloc);
    m_Slopes.UnpackFloats(slopes.data(), 1, 0, 0, int(slopeCount));
    const bool separate = slopeCount == count * 8;
    for (uint32_t j = 0; j < count; ++j)
    {
        keys[j].value = values[j];
        const float* in = slopes.data() + size_t(j) * 4;
        // With shared slopes the outgoing pointer refers to the incoming floats, so both sides of
        // the key get the same slope.
        const float* outSlope = separate ? slopes.data() + size_t(count + j) * 4 : in;
        keys[j].inSlope = Quaternionf(in[0], in[1], in[2], in[3]);
        keys[j].outSlope = Quaternionf(outSlope[0], outSlope[1], outSlope[2], outSlope[3]);
    }
    curve.SetPreInfinityInternal(m_PreInfinity);
    curve.SetPostInfinityInternal(m_PostInfinity);
    out.path = m_Path;
    return true;
}

#pragma once

#include "Runtime/meshes/PackedBitVector.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct Quaternionf;
struct QuaternionCurve;
template<typename T>
class AnimationCurveTpl;

// A clip's rotation curve packed bit by bit: key times as differences in hundredths of a
// second, key rotations in 32 bits each (the largest component dropped, the other three
// quantised), the in-slopes of all keys and, when any key's tangent is broken, the
// out-slopes after them in six bits each, the two wrap modes and the binding path.
// Plain value type; any thread.
struct CompressedAnimationCurve
{
    PackedBitVector m_Times;
    PackedBitVector m_Values;
    PackedBitVector m_Slopes;
    // The curve defaults (clamp): a record made by a read keeps them when the stored form
    // has no wrap modes.
    int32_t m_PreInfinity = 2;
    int32_t m_PostInfinity = 2;
    EngineString m_Path;

    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Fills the record from the curve. False (the record cleared) for a key time that is
    // negative, not a number or earlier than the key before it, which the packed
    // differences cannot hold.
    bool CompressQuaternionCurve(const QuaternionCurve& source);
    // Rebuilds the keys, wrap modes and path. False (the curve left without keys) when
    // the values or slopes hold fewer items than the key times need, or a vector's data
    // is shorter than its items.
    bool DecompressQuaternionCurve(QuaternionCurve& out) const;
};

// Each item 32 bits: a 3-bit code (the dropped component's index, plus 4 when it is
// negative), then the other three components in index order, the one after the dropped
// index in 9 bits and the others in 10.
void PackQuaternions(PackedBitVector& vector, const Quaternionf* quaternions, uint32_t count);
// Writes m_NumItems quaternions; the caller checks the data holds them.
void UnpackQuaternions(const PackedBitVector& vector, Quaternionf* out);

// Key times as the differences of truncate(time x 100), each from the key before (the
// first from 0), packed as integers; unpacking sums them back in hundredths. Times are
// measured from min(0, the first key's time): callers pack curves without negative times.
void PackKeyTimes(PackedBitVector& times, const AnimationCurveTpl<Quaternionf>& curve);
// Resizes the curve's keys to the item count and sets their times.
void UnpackKeyTimes(const PackedBitVector& times, AnimationCurveTpl<Quaternionf>& curve);

// The packed rotations' stored shape: only the item count and the data.
struct PackedItemsField
{
    PackedBitVector* vector;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(vector->m_NumItems, "m_NumItems");
        transfer.Transfer(vector->m_Data, "m_Data");
        transfer.Align();
    }
};

template<class TransferFunction>
void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Path, "m_Path");
    PackedIntVectorField times{&m_Times};
    transfer.Transfer(times, "m_Times");
    PackedItemsField values{&m_Values};
    transfer.Transfer(values, "m_Values");
    PackedFloatVectorField slopes{&m_Slopes};
    transfer.Transfer(slopes, "m_Slopes");
    transfer.Transfer(m_PreInfinity, "m_PreInfinity");
    transfer.Transfer(m_PostInfinity, "m_PostInfinity");
}

#pragma once

// The keys of a clip's streamed curves before they are packed: each curve cut into
// cubic segment keys (one per component, from the segment's start), sorted by time
// then curve index and packed into the time-ordered frames of a StreamedClip. A curve
// holds its first value from the beginning of time (a key at -FLT_MAX) and its last
// value for ever (a constant key at its last key's time). Single-threaded.

#include "Modules/animation/runtime/clip/Clip.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RuntimeAllocator;

struct StreamedClipKey
{
    float time;
    int32_t curveIndex;
    // ((coeff[0] t + coeff[1]) t + coeff[2]) t + coeff[3], t the time since `time`.
    float coeff[4];
};

class StreamedClipKeyList
{
public:
    StreamedClipKeyList(uint32_t curveCount, uint32_t expectedKeyCount);

    // Object-reference curves: index i holds values[i] (as a float) from times[i], the
    // first from -FLT_MAX. Nothing for count < 1.
    void AddDiscreteKeys(int32_t curveIndex, const float* times, const int32_t* values, int32_t count);
    void AddFloatCurveKeys(int32_t curveIndex, const AnimationCurveTpl<float>& curve);
    // Component c goes under firstCurveIndex + c.
    void AddVector3CurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<Vector3f>& curve);
    void AddQuaternionCurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<Quaternionf>& curve);
    void AddKeyFromSegment(const AnimationCurveCacheTpl<float>& segment, int32_t curveIndex);

    // Packs the keys into clip in order of time, then curve index, then the order they
    // were added in (the list itself keeps that order); the words come from the
    // allocator (alignment 4). False, with the clip left empty, when the allocator gives
    // nothing.
    bool Build(StreamedClip& clip, RuntimeAllocator& allocator);

    const dynamic_array<StreamedClipKey>& GetKeys() const { return m_Keys; }
    uint32_t GetCurveCount() const { return m_CurveCount; }

private:
    template<typename T>
    void AddCurveKeys(int32_t firstCurveIndex, const AnimationCurveTpl<T>& curve);
    void AddConstant(float time, int32_t curveIndex, float value);

    dynamic_array<StreamedClipKey> m_Keys;
    uint32_t m_CurveCount;
};

// The list on TempAlloc (alignment 16); destroyed with its keys.
StreamedClipKeyList* CreateStreamedClipKeyList(uint32_t curveCount, uint32_t expectedKeyCount);
void DestroyStreamedClipKeyList(StreamedClipKeyList* list);
inline bool BuildStreamedClip(StreamedClipKeyList& list, StreamedClip& clip, RuntimeAllocator& allocator)
{
    return list.Build(clip, allocator);
}

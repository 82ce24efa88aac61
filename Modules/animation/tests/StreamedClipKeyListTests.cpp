#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/StreamedClipKeyList.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
float WordAsFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The packed frames as (time, [(curve, c3)]), checked for the terminator.
struct Frame
{
    float time;
    std::vector<std::pair<int32_t, float>> keys;
};

std::vector<Frame> Unpack(const StreamedClip& clip)
{
    std::vector<Frame> frames;
    const uint32_t* words = clip.data.Get();
    size_t at = 0;
    while (at + 2 <= clip.dataSize)
    {
        Frame frame{WordAsFloat(words[at]), {}};
        const uint32_t count = words[at + 1];
        at += 2;
        if (std::isinf(frame.time) && count == 0)
        {
            EXPECT_EQ(at, size_t(clip.dataSize)) << "the terminator ends the stream";
            return frames;
        }
        for (uint32_t k = 0; k < count; ++k, at += 5)
            frame.keys.push_back({int32_t(words[at]), WordAsFloat(words[at + 4])});
        frames.push_back(frame);
    }
    ADD_FAILURE() << "no terminating frame";
    return frames;
}

AnimationCurveTpl<float> KeyedCurve(std::initializer_list<std::pair<float, float>> keys)
{
    AnimationCurveTpl<float> curve;
    for (const auto& [time, value] : keys)
        curve.AddKey(KeyframeTpl<float>(time, value));
    return curve;
}
} // namespace

TEST(StreamedClipKeyListTest, CurvesBecomeSegmentKeysHeldBeforeAndAfter)
{
    StreamedClipKeyList list(4, 0);
    // One key at 5: held from the beginning of time and from 5 on.
    list.AddFloatCurveKeys(0, KeyedCurve({{5.0f, 3.0f}}));
    // A first key at -FLT_MAX gets no extra leading key; no keys add nothing.
    list.AddFloatCurveKeys(1, KeyedCurve({{-FLT_MAX, 1.0f}, {2.0f, 4.0f}}));
    list.AddFloatCurveKeys(2, KeyedCurve({}));
    const float times[] = {9.0f, 1.5f};
    const int32_t values[] = {7, 8};
    list.AddDiscreteKeys(3, times, values, 2);
    list.AddDiscreteKeys(3, times, values, 0);
    struct Expected
    {
        float time;
        int32_t curve;
        float constant;
    };
    const Expected kKeys[] = {
        {-FLT_MAX, 0, 3.0f},
        {5.0f, 0, 3.0f},
        {-FLT_MAX, 1, 1.0f}, // the segment from -FLT_MAX starts at its first value
        {2.0f, 1, 4.0f},
        {-FLT_MAX, 3, 7.0f}, // the first discrete value from the beginning, not times[0]
        {1.5f, 3, 8.0f},
    };
    ASSERT_EQ(std::size(kKeys), list.GetKeys().size());
    for (size_t i = 0; i < std::size(kKeys); ++i)
    {
        const StreamedClipKey& key = list.GetKeys()[i];
        EXPECT_EQ(kKeys[i].time, key.time) << i;
        EXPECT_EQ(kKeys[i].curve, key.curveIndex) << i;
        EXPECT_EQ(kKeys[i].constant, key.coeff[3]) << i;
    }
    // The segment of curve 1 is its cubic; the held keys are constant.
    EXPECT_EQ(0.0f, list.GetKeys()[0].coeff[0]);
    EXPECT_EQ(0.0f, list.GetKeys()[1].coeff[2]);
}

TEST(StreamedClipKeyListTest, VectorAndQuaternionComponentsTakeConsecutiveCurves)
{
    StreamedClipKeyList list(7, 0);
    AnimationCurveTpl<Vector3f> position;
    position.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(1.0f, 2.0f, 3.0f)));
    position.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(4.0f, 5.0f, 6.0f)));
    list.AddVector3CurveKeys(0, position);
    AnimationCurveTpl<Quaternionf> rotation;
    rotation.AddKey(KeyframeTpl<Quaternionf>(0.5f, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)));
    list.AddQuaternionCurveKeys(3, rotation);
    // Position: 3 leading, 3 segment and 3 trailing keys; rotation: 4 + 4.
    ASSERT_EQ(17u, list.GetKeys().size());
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(c, list.GetKeys()[size_t(c)].curveIndex);
        EXPECT_EQ(float(c + 1), list.GetKeys()[size_t(c)].coeff[3]);
        EXPECT_EQ(float(c + 4), list.GetKeys()[size_t(6 + c)].coeff[3]);
    }
    EXPECT_EQ(6, list.GetKeys()[12].curveIndex);
    EXPECT_EQ(1.0f, list.GetKeys()[12].coeff[3]);
}

TEST(StreamedClipKeyListTest, BuildSortsIntoFramesEndedByTheTerminator)
{
    HeapRuntimeAllocator allocator(kMemAnimation);
    {
        // An empty list packs to the terminating frame alone.
        StreamedClipKeyList list(0, 0);
        StreamedClip clip;
        ASSERT_TRUE(list.Build(clip, allocator));
        ASSERT_EQ(2u, clip.dataSize);
        EXPECT_EQ(0x7F800000u, clip.data[0]);
        EXPECT_EQ(0u, clip.data[1]);
        allocator.Deallocate(clip.data.Get());
    }
    StreamedClipKeyList* list = CreateStreamedClipKeyList(3, 8);
    // Added out of order: curves 2 then 0 at time 1 share a frame, in curve order.
    list->AddFloatCurveKeys(2, KeyedCurve({{1.0f, 20.0f}}));
    list->AddFloatCurveKeys(0, KeyedCurve({{1.0f, 5.0f}, {3.0f, 6.0f}}));
    list->AddFloatCurveKeys(1, KeyedCurve({{-FLT_MAX, 9.0f}}));
    StreamedClip clip;
    ASSERT_TRUE(BuildStreamedClip(*list, clip, allocator));
    EXPECT_EQ(3u, clip.curveCount);
    const std::vector<Frame> frames = Unpack(clip);
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(-FLT_MAX, frames[0].time);
    ASSERT_EQ(3u, frames[0].keys.size());
    EXPECT_EQ(0, frames[0].keys[0].first);
    EXPECT_EQ(1, frames[0].keys[1].first);
    EXPECT_EQ(2, frames[0].keys[2].first);
    EXPECT_EQ(1.0f, frames[1].time);
    ASSERT_EQ(2u, frames[1].keys.size());
    EXPECT_EQ(0, frames[1].keys[0].first);
    EXPECT_EQ(5.0f, frames[1].keys[0].second);
    EXPECT_EQ(2, frames[1].keys[1].first);
    EXPECT_EQ(20.0f, frames[1].keys[1].second);
    EXPECT_EQ(3.0f, frames[2].time);
    // Words: 3 frames of 2 + 6 keys of 5 + the terminator.
    EXPECT_EQ(2u * 3 + 5u * 6 + 2u, clip.dataSize);
    allocator.Deallocate(clip.data.Get());
    DestroyStreamedClipKeyList(list);

    // Two segments of one curve at one time (two keys at one time) keep the order they
    // were added in: the later one last.
    StreamedClipKeyList twice(1, 0);
    AnimationCurveCacheTpl<float> segment;
    segment.time = 0.5f;
    for (float value : {3.0f, 1.0f, 2.0f})
    {
        segment.coeff[3] = value;
        twice.AddKeyFromSegment(segment, 0);
    }
    StreamedClip packed;
    ASSERT_TRUE(twice.Build(packed, allocator));
    const std::vector<Frame> one = Unpack(packed);
    ASSERT_EQ(1u, one.size());
    ASSERT_EQ(3u, one[0].keys.size());
    EXPECT_EQ(3.0f, one[0].keys[0].second);
    EXPECT_EQ(1.0f, one[0].keys[1].second);
    EXPECT_EQ(2.0f, one[0].keys[2].second);
    allocator.Deallocate(packed.data.Get());
}

// What the runtime reads back from a packed clip is the curves' values: held before
// the first key, the cubics between keys, held after the last.
TEST(StreamedClipKeyListTest, PackedClipEvaluatesAsTheCurves)
{
    AnimationCurveTpl<float> rise = KeyedCurve({{0.5f, 1.0f}, {1.0f, 3.0f}, {2.0f, 2.0f}});
    rise.RecalculateSplineSlopes();
    AnimationCurveTpl<Vector3f> move;
    move.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 1.0f, 2.0f)));
    move.AddKey(KeyframeTpl<Vector3f>(1.5f, Vector3f(3.0f, -1.0f, 2.0f)));
    StreamedClipKeyList list(4, 0);
    list.AddFloatCurveKeys(0, rise);
    list.AddVector3CurveKeys(1, move);
    HeapRuntimeAllocator allocator(kMemAnimation);
    StreamedClip clip;
    ASSERT_TRUE(list.Build(clip, allocator));
    StreamedClipCache cache;
    ASSERT_TRUE(CreateStreamedClipCache(cache, clip.curveCount, allocator));
    for (float time : {0.0f, 0.25f, 0.5f, 0.7f, 1.0f, 1.3f, 1.75f, 2.0f, 3.0f})
    {
        EXPECT_NEAR(rise.EvaluateClamp(time), ClipEvaluation::EvaluateStreamedCurve(clip, cache, 0, time), 1e-4f) << time;
        const Vector3f expected = move.EvaluateClamp(time);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(expected.GetPtr()[c], ClipEvaluation::EvaluateStreamedCurve(clip, cache, 1 + c, time), 1e-4f) << time << " component " << c;
    }
    DestroyStreamedClipCache(cache, allocator);
    allocator.Deallocate(clip.data.Get());
}

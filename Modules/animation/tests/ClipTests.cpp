/*
 * Checks clip evaluation, storage and allocation on a small clip whose values can be worked out by
 * hand. KeyStream packs keys into the words of the streamed part, ClipFixture points a clip at
 * those words and at its dense and constant arrays, and Evaluate runs the whole clip into one
 * vector. Curve numbers run through the parts in order: in the fixture 0 to 2 are streamed, 3 and
 * 4 dense, 5 and 6 constant. A ClipMemory carries state between evaluations, so the order of the
 * times given to it matters.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace animtest;

namespace
{
// One cubic piece of one curve, c0 being the factor of the highest power and c3 the constant term.
// The key {0, 0, 0, 1, 1} at time 0 thus gives 1 + t, which is 1.5 at 0.5 s.
struct Key
{
    int32_t index;
    float c0, c1, c2, c3;
};

struct Frame
{
    float time;
    std::vector<Key> keys;
};

// Lays each frame out as its time, its key count and then five words per key: the index and c0 to
// c3. Floats go in by bit pattern through memcpy, not by value. The fixture's first frame has two
// keys, so it takes 2 + 2 * 5 = 12 words and the second frame's time is word 12.
std::vector<uint32_t> KeyStream(const std::vector<Frame>& frames)
{
    std::vector<uint32_t> words;
    for (const Frame& frame : frames)
    {
        uint32_t word;
        memcpy(&word, &frame.time, 4);
        words.push_back(word);
        words.push_back(uint32_t(frame.keys.size()));
        for (const Key& key : frame.keys)
        {
            words.push_back(uint32_t(key.index));
            for (float c : {key.c0, key.c1, key.c2, key.c3})
            {
                memcpy(&word, &c, 4);
                words.push_back(word);
            }
        }
    }
    return words;
}

// Three streamed curves (curve 0 is 1 + t until 1 s, then 10; curve 1 is 5, then 20
// from 2 s; curve 2 starts at 1.5 s with 3), two dense curves over three frames at
// 10 per second from 0, and the constants 7 and 8.
struct ClipFixture
{
    std::vector<uint32_t> stream = KeyStream({{0.0f, {{0, 0, 0, 1, 1}, {1, 0, 0, 0, 5}}}, {1.0f, {{0, 0, 0, 0, 10}}}, {1.5f, {{2, 0, 0, 0, 3}}},
        {2.0f, {{1, 0, 0, 0, 20}}}});
    // Samples are stored frame by frame: dense curve 0 reads 0, 1, 2 and dense curve 1 reads 100,
    // 200, 300.
    float samples[6] = {0, 100, 1, 200, 2, 300};
    float constants[2] = {7, 8};
    Clip clip;

    ClipFixture()
    {
        // The size is counted in 32-bit words, not bytes: four frames with five keys in all make 4
        // * 2 + 5 * 5 = 33. The clip refers to arrays of this same object, so they must live as
        // long as the clip is used.
        clip.m_StreamedClip.dataSize = uint32_t(stream.size());
        clip.m_StreamedClip.data = stream.data();
        clip.m_StreamedClip.curveCount = 3;
        clip.m_DenseClip.m_FrameCount = 3;
        clip.m_DenseClip.m_CurveCount = 2;
        clip.m_DenseClip.m_SampleRate = 10.0f;
        clip.m_DenseClip.m_SampleArraySize = 6;
        clip.m_DenseClip.m_SampleArray = samples;
        clip.m_ConstantClip.curveCount = 2;
        clip.m_ConstantClip.data = constants;
    }
};

struct ClipTest : ::testing::Test
{
    HeapRuntimeAllocator heap{kMemAnimation};
    ClipFixture fixture;

    std::vector<float> Evaluate(const Clip& clip, ClipMemory& memory, float time)
    {
        // The -1 marks a value that EvaluateClip did not write; the test with fewer constants
        // relies on it.
        std::vector<float> values(clip.GetCurveCount(), -1.0f);
        ClipOutput output;
        output.m_Values = values.data();
        EvaluateClip(clip, time, memory, output);
        return values;
    }
};

TEST_F(ClipTest, StreamedKeysHoldUntilTheNextAndRewindsMatchAFreshCache)
{
    ClipMemory* memory = CreateClipMemory(fixture.clip, heap);
    std::vector<float> values = Evaluate(fixture.clip, *memory, 0.5f);
    EXPECT_FLOAT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], 5.0f);
    EXPECT_EQ(values[2], 0.0f); // before its first key
    // 0.5 s at 10 frames per second is frame 5, while the last frame is 2, so the last sample
    // holds.
    EXPECT_EQ(values[3], 2.0f); // past the last dense frame
    EXPECT_EQ(values[5], 7.0f);
    EXPECT_EQ(values[6], 8.0f);

    // Evaluating the same time again must read no further keys, so the stream position stays where
    // it was.
    const int32_t position = memory->m_StreamedClipCache.position;
    EXPECT_EQ(Evaluate(fixture.clip, *memory, 0.5f), values);
    EXPECT_EQ(memory->m_StreamedClipCache.position, position);

    values = Evaluate(fixture.clip, *memory, 2.5f);
    EXPECT_EQ(values[0], 10.0f);
    EXPECT_EQ(values[1], 20.0f);
    EXPECT_EQ(values[2], 3.0f);

    // Back to 1.2: every curve re-read; curve 2 keeps what it held.
    values = Evaluate(fixture.clip, *memory, 1.2f);
    ClipMemory* fresh = CreateClipMemory(fixture.clip, heap);
    const std::vector<float> freshValues = Evaluate(fixture.clip, *fresh, 1.2f);
    // Curves 0 and 1 have keys at or before 1.2 s, so a rewound cache and a fresh one agree on
    // them. Curve 2 has its first key at 1.5 s: the rewound cache still holds the 3 read on the
    // way to 2.5 s, the fresh one gives 0.
    EXPECT_EQ(values[0], freshValues[0]);
    EXPECT_EQ(values[1], freshValues[1]);
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_EQ(freshValues[2], 0.0f);

    EXPECT_EQ(EvaluateClipCurve(fixture.clip, 2.5f, fresh->m_StreamedClipCache, 1), 20.0f);
    // Curve 6 is the second constant, after three streamed and two dense curves, so neither the
    // time nor the key cache affects it.
    EXPECT_EQ(EvaluateClipCurve(fixture.clip, 0.0f, fresh->m_StreamedClipCache, 6), 8.0f);
    DestroyClipMemory(memory, heap);
    DestroyClipMemory(fresh, heap);
}

TEST_F(ClipTest, DenseSamplesInterpolateAndClampAtTheEnds)
{
    const DenseClip& dense = fixture.clip.m_DenseClip;
    struct Case
    {
        // The time times 10 is the frame number: 0.15 gives 1.5, half way between samples 1 and 2.
        // Slightly below 0 the first segment is extended, so -0.05 gives -0.5, but from frame -1
        // down the first sample holds, so -0.15 (frame -1.5) gives 0.
        float time;
        float expected;
    } cases[] = {{0.05f, 0.5f}, {0.15f, 1.5f}, {0.2f, 2.0f}, {5.0f, 2.0f}, {-0.05f, -0.5f}, {-0.15f, 0.0f}, {-1e12f, 0.0f},
        // Frame numbers past the int32 range count as its minimum.
        {1e12f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(ClipEvaluation::EvaluateDenseCurve(dense, 0, c.time), c.expected, 1e-5f) << c.time;

    // With a single frame there is no second sample to blend with, so curve 1 must give its 9 at
    // times before, on and after that frame.
    DenseClip single;
    float sample[2] = {4.0f, 9.0f};
    single.m_FrameCount = 1;
    single.m_CurveCount = 2;
    single.m_SampleRate = 30.0f;
    single.m_SampleArraySize = 2;
    single.m_SampleArray = sample;
    for (float time : {-1.0f, 0.0f, 0.01f, 3.0f})
        EXPECT_EQ(ClipEvaluation::EvaluateDenseCurve(single, 1, time), 9.0f);
}

TEST_F(ClipTest, FewerConstantsCopyOnlyThoseAndEmptyFormsAreSkipped)
{
    // Of the 6 curves asked for, the 3 streamed and 2 dense ones take 5, which leaves room for one
    // constant. Evaluation then writes curve 5 and leaves curve 6 at the -1 from Evaluate.
    ClipMemory* memory = CreateClipMemoryForCurveCount(fixture.clip, 6, heap);
    EXPECT_EQ(memory->m_ConstantClipValueCount, 1u);
    const std::vector<float> values = Evaluate(fixture.clip, *memory, 0.0f);
    EXPECT_EQ(values[5], 7.0f);
    EXPECT_EQ(values[6], -1.0f);
    DestroyClipMemory(memory, heap);

    Clip* onlyConstants = CreateClip(heap);
    ASSERT_TRUE(ConstantClip::AllocateData(onlyConstants->m_ConstantClip, 2, heap));
    // Entry 0 is not set here, yet 0 is expected for it below, so AllocateData has to hand out
    // zeroed values.
    onlyConstants->m_ConstantClip.data[1] = 4.0f;
    ClipMemory* constantMemory = CreateClipMemory(*onlyConstants, heap);
    EXPECT_EQ(Evaluate(*onlyConstants, *constantMemory, 3.0f), (std::vector<float>{0.0f, 4.0f}));
    DestroyClipMemory(constantMemory, heap);
    DestroyClip(onlyConstants, heap);
    DestroyClip(nullptr, heap);
}

// Whole-clip evaluation takes streamed curves four at a time; each value equals the
// single-curve evaluation (Horner's scheme on one key) exactly.
TEST_F(ClipTest, StreamedCurvesFourAtATimeMatchOneAtATime)
{
    constexpr int32_t kCurves = 11; // two groups of four and three left over
    std::vector<Frame> frames;
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        // Keys of all curves are replaced every half second, with coefficients that differ by
        // curve and frame, so a value taken from the wrong curve or key does not match.
        Frame f{float(frame) * 0.5f, {}};
        for (int32_t curve = 0; curve < kCurves; ++curve)
            f.keys.push_back({curve, 0.3f * float(curve) - 1.0f, float(frame) - 0.7f, 0.1f * float(curve + frame), float(curve) * 1.5f + 0.25f});
        frames.push_back(f);
    }
    std::vector<uint32_t> stream = KeyStream(frames);
    Clip clip;
    clip.m_StreamedClip.dataSize = uint32_t(stream.size());
    clip.m_StreamedClip.data = stream.data();
    clip.m_StreamedClip.curveCount = kCurves;
    ClipMemory* memory = CreateClipMemory(clip, heap);
    // The single-curve path gets a cache of its own, shared by all 11 curves. Both caches see the
    // same sequence of times, including the step back from 1.2 to 0.1, so their states stay
    // comparable.
    StreamedClipCache single;
    ASSERT_TRUE(CreateStreamedClipCache(single, kCurves, heap));
    for (float time : {0.0f, 0.3f, 0.75f, 1.2f, 0.1f, 2.0f})
    {
        const std::vector<float> values = Evaluate(clip, *memory, time);
        for (int32_t curve = 0; curve < kCurves; ++curve)
            EXPECT_EQ(values[size_t(curve)], EvaluateClipCurve(clip, time, single, uint32_t(curve))) << time << " " << curve;
    }
    DestroyStreamedClipCache(single, heap);
    DestroyClipMemory(memory, heap);
}

TEST_F(ClipTest, ImageCopiesEvaluateAlikeOnEightJobs)
{
    dynamic_array<uint8_t> image;
    WriteBlobImage(fixture.clip, image);
    Clip* copy = CopyBlobImage<Clip>(image, heap);
    ASSERT_NE(copy, nullptr);
    ClipMemory* memory = CreateClipMemory(fixture.clip, heap);
    // At 1.7 s all three streamed curves have passed a key, so the result does not depend on
    // earlier times: 10, 5, 3, then 2 and 300 from the last dense frame, then 7 and 8.
    const std::vector<float> expected = Evaluate(fixture.clip, *memory, 1.7f);
    DestroyClipMemory(memory, heap);

    // Eight jobs share the image; each evaluates through its own memory.
    struct Shared
    {
        ClipTest* test;
        const Clip* clip;
        // Sized for the eight jobs beforehand. Each job writes only the element at its own index,
        // so the vector needs no lock.
        std::vector<std::vector<float>> results;
    } shared{this, copy, std::vector<std::vector<float>>(8)};
    CreateJobSystem();
    JobWaitHandle jobs;
    ScheduleJobParallelFor(jobs, [](void* data, unsigned index) {
        Shared& shared = *static_cast<Shared*>(data);
        HeapRuntimeAllocator own(kMemAnimation);
        ClipMemory* jobMemory = CreateClipMemory(*shared.clip, own);
        // Going past 1.7 and back exercises the rewind in each job. Each pass overwrites the
        // result, so only the values at 1.7 are compared. Evaluate touches no member of the test,
        // which lets the jobs call it through one shared pointer.
        for (float time : {0.1f, 2.2f, 1.7f})
            shared.results[index] = shared.test->Evaluate(*shared.clip, *jobMemory, time);
        DestroyClipMemory(jobMemory, own);
    }, &shared, uint32_t(shared.results.size()), nullptr, 1);
    // The jobs use the local shared object through a plain pointer, so they must be finished
    // before the results are read and before the copy is freed.
    WaitForJobs(jobs);
    DestroyJobSystem();
    for (const std::vector<float>& result : shared.results)
        EXPECT_EQ(result, expected);
    heap.Deallocate(copy);
}

TEST_F(ClipTest, StoredClipsRoundTripAndBadOnesAreRejected)
{
    LinearRuntimeAllocator linear(4096, kMemAnimation);
    const std::vector<uint8_t> stream = WriteStreamed(fixture.clip, &linear);
    Clip generator;
    const TypeTree tree = GenerateTree(generator);
    // Both ways of reading, direct and through the type tree, must give the same outcome for the
    // same bytes.
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        Clip read;
        const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        EXPECT_EQ(read.GetCurveCount(), 7u);
        EXPECT_FALSE(read.m_Binding.IsNull()); // the streamed writer stored an empty binding
        EXPECT_EQ(read.m_Binding->m_Count, 0u);
    }

    // A key index past the curves, a key count of 0, samples of the wrong count.
    struct Case
    {
        const char* what;
        // Changes a fresh fixture in place. Word 1 of the stream is the first frame's key count
        // and word 2 its first key's index; with three curves, index 3 is the first one out of
        // range.
        void (*spoil)(ClipFixture&);
    } cases[] = {
        {"key index past the curves", [](ClipFixture& f) { f.stream[2] = 3; }},
        {"negative key index", [](ClipFixture& f) { f.stream[2] = 0x80000000u; }},
        {"no keys", [](ClipFixture& f) { f.stream[1] = 0; }},
        {"frame past the end", [](ClipFixture& f) { f.clip.m_StreamedClip.dataSize -= 1; }},
        // The key cache would take 2^31 entries that no key backs.
        {"more streamed curves than keys", [](ClipFixture& f) { f.clip.m_StreamedClip.curveCount = 0x80000000u; }},
        {"samples short", [](ClipFixture& f) { f.clip.m_DenseClip.m_FrameCount = 4; }},
        {"no frame with dense curves", [](ClipFixture& f) {
             // Both go to 0 together, so frames times curves still equals the sample count (0 * 2
             // = 0). The clip has to be refused for having dense curves without a frame.
             f.clip.m_DenseClip.m_FrameCount = 0;
             f.clip.m_DenseClip.m_SampleArraySize = 0;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClipFixture spoiled;
        c.spoil(spoiled);
        const std::vector<uint8_t> bad = WriteStreamed(spoiled.clip, &linear);
        for (int throughTree = 0; throughTree < 2; ++throughTree)
        {
            Clip read;
            const ReadResult result = throughTree ? ReadThroughTree(read, tree, bad, &linear) : ReadStreamed(read, bad, &linear);
            EXPECT_TRUE(result.outOfBounds);
            // A refused clip comes back empty instead of half filled, so nothing can evaluate the
            // bad keys later.
            EXPECT_EQ(read.GetCurveCount(), 0u);
            EXPECT_TRUE(read.m_StreamedClip.data.IsNull());
        }
    }

    // A binding with one entry too few.
    ValueArrayConstant* binding = CreateValueArrayConstant(kFloatType, 6, linear);
    ClipFixture bound;
    bound.clip.m_Binding = binding;
    Clip read;
    EXPECT_TRUE(ReadStreamed(read, WriteStreamed(bound.clip, &linear), &linear).outOfBounds);

    // Tries every shorter prefix of a good stream, the empty one included. Whatever the cut hits,
    // the clip left behind must pass IsClipValid; the direct reader must also report the overrun.
    for (size_t length = 0; length < stream.size(); ++length)
    {
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
        Clip streamed;
        EXPECT_TRUE(ReadStreamed(streamed, cut, &linear).outOfBounds) << length;
        EXPECT_TRUE(IsClipValid(streamed));
        Clip throughTree;
        ReadThroughTree(throughTree, tree, cut, &linear);
        EXPECT_TRUE(IsClipValid(throughTree));
    }
}

TEST_F(ClipTest, ExhaustedAllocatorGivesNullAndKeepsNothing)
{
    alignas(16) uint8_t buffer[40];
    FixedBufferRuntimeAllocator fixed(buffer, sizeof(buffer));
    // The memory record fits, its three cache entries do not.
    EXPECT_EQ(CreateClipMemory(fixture.clip, fixed), nullptr);
    FixedBufferRuntimeAllocator outputs(buffer, sizeof(buffer));
    // 100 float values need 400 bytes, ten times what the buffer has.
    EXPECT_EQ(CreateClipOutputForCurveCount(100, outputs), nullptr);
    FixedBufferRuntimeAllocator none(buffer, 0);
    EXPECT_EQ(CreateClip(none), nullptr);
}
}

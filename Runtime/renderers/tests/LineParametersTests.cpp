/*
 * Checks the line settings record: its defaults, how a version 1 record turns into the current
 * form, the clamping of bad values, the copy made when a shared record is split, and its streamed
 * size. Old data comes from a small struct with the old fields, which yields both a type tree and
 * matching bytes; ReadThroughTree then loads those into a current record. Records are reference
 * counted, so most tests hold them through a pointer that releases instead of deleting. The last
 * test covers LineUtility::SimplifyIndices on its own.
 */
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineUtility.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct LineParametersReleaser
{
    // The record goes away through its count, not through delete, so another holder of a reference
    // keeps it alive after this pointer is gone.
    void operator()(LineParameters* params) const { params->Release(); }
};
using LineParametersPtr = std::unique_ptr<LineParameters, LineParametersReleaser>;

LineParametersPtr MakeLineParameters()
{
    return LineParametersPtr(LineParameters::Create(kMemTempAlloc));
}

// The record as it was stored before widths became a curve and colours a gradient.
// Version 1 (the default of a generated tree).
struct LineParametersVersion1
{
    // The widths default to 1 and the colours to opaque white, so a test sets just the fields it
    // is about. The count of 4 is checked after a read to show that an untouched field came
    // through as well.
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    ColorRGBA32 startColor{ 255, 255, 255, 255 };
    ColorRGBA32 endColor{ 255, 255, 255, 255 };
    int32_t numCornerVertices = 4;

    static const char* GetTypeString() { return "LineParameters"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order fixes the bytes: widths at 0 and 4, colours at 8 and 12, the count at 16, 20
        // bytes in all. The byte order test counts on those offsets.
        transfer.Transfer(startWidth, "startWidth");
        transfer.Transfer(endWidth, "endWidth");
        transfer.Transfer(startColor, "m_StartColor");
        transfer.Transfer(endColor, "m_EndColor");
        transfer.Transfer(numCornerVertices, "numCornerVertices");
    }
};

LineParametersPtr ReadVersion1(LineParametersVersion1& stored)
{
    // The tree and the bytes both come from the old struct, so they describe the same layout, and
    // the current record learns from the tree that it is reading version 1.
    const TypeTree tree = GenerateTree(stored, "LineParameters");
    LineParametersPtr params = MakeLineParameters();
    ReadThroughTree(*params, "LineParameters", tree, WriteDirect(stored));
    return params;
}
} // namespace

TEST(LineParameters, DefaultsAreOneWidthKeyAndOpaqueWhite)
{
    LineParametersPtr params = MakeLineParameters();
    EXPECT_EQ(1, params->refCount.load());
    EXPECT_EQ(1.0f, params->widthMultiplier);
    ASSERT_EQ(1, params->widthCurve.GetKeyCount());
    EXPECT_EQ(0.0f, params->widthCurve.GetKey(0).time);
    EXPECT_EQ(1.0f, params->widthCurve.GetKey(0).value);
    EXPECT_EQ(kCurveWrapClamp, params->widthCurve.GetPreInfinityInternal());
    EXPECT_EQ(2, params->colorGradient.GetColorKeyCount());
    // Gradient times are integers that run up to 65535, where the curve's times run up to 1.0.
    EXPECT_EQ(65535, params->colorGradient.GetAlphaTime(1));
    EXPECT_EQ(ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), params->colorGradient.GetKey(1));
}

TEST(LineParameters, VersionOneWidthsBecomeMultiplierAndTwoKeys)
{
    struct Case
    {
        float start, end, multiplier, startKey, endKey;
    };
    // The multiplier is the larger width but at least 1, and the keys are the widths divided by
    // it: 0.5 and 2 give 2 with keys 0.25 and 1. In the second row both widths are below 1, so
    // they become the keys unchanged.
    const Case cases[] = {
        { 0.5f, 2.0f, 2.0f, 0.25f, 1.0f },
        { 0.3f, 0.5f, 1.0f, 0.3f, 0.5f },
        { 3.0f, 3.0f, 3.0f, 1.0f, 1.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        LineParametersVersion1 stored;
        stored.startWidth = c.start;
        stored.endWidth = c.end;
        LineParametersPtr params = ReadVersion1(stored);
        EXPECT_FLOAT_EQ(c.multiplier, params->widthMultiplier);
        ASSERT_EQ(2, params->widthCurve.GetKeyCount());
        EXPECT_EQ(0.0f, params->widthCurve.GetKey(0).time);
        EXPECT_FLOAT_EQ(c.startKey, params->widthCurve.GetKey(0).value);
        EXPECT_EQ(1.0f, params->widthCurve.GetKey(1).time);
        EXPECT_FLOAT_EQ(c.endKey, params->widthCurve.GetKey(1).value);
        EXPECT_EQ(4, params->numCornerVertices);
    }
}

TEST(LineParameters, VersionOnePackedColoursBecomeGradientKeys)
{
    LineParametersVersion1 stored;
    stored.startColor = ColorRGBA32(255, 0, 0, 128);
    stored.endColor = ColorRGBA32(0, 0, 255, 255);
    LineParametersPtr params = ReadVersion1(stored);
    const Gradient& gradient = params->colorGradient;
    ASSERT_EQ(2, gradient.GetColorKeyCount());
    ASSERT_EQ(2, gradient.GetAlphaKeyCount());
    EXPECT_EQ(1.0f, gradient.GetKey(0).r);
    EXPECT_EQ(0.0f, gradient.GetKey(0).g);
    // A channel byte is divided by 255, so alpha 128 reads as about 0.502 and not as 0.5.
    EXPECT_FLOAT_EQ(128.0f / 255.0f, gradient.GetKey(0).a);
    EXPECT_EQ(1.0f, gradient.GetKey(1).b);
    EXPECT_EQ(0, gradient.GetColorTime(0));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
}

// The packed colours keep their stored byte order in a file of the other byte order:
// only the words of the widths and the count are swapped there.
TEST(LineParameters, VersionOnePackedColoursKeepTheirByteOrderInSwappedFiles)
{
    LineParametersVersion1 stored;
    stored.startWidth = 0.5f;
    stored.startColor = ColorRGBA32(255, 0, 0, 128);
    // 51 / 255 is 0.2, which makes the channel order visible: with its four bytes reversed as one
    // word, this colour would read as red 1, green 0.2, blue 1 and alpha 0.
    stored.endColor = ColorRGBA32(0, 255, 51, 255);
    const std::vector<uint8_t> native = WriteDirect(stored);
    // The offsets reversed below fit this packed layout of five four-byte fields, so a change of
    // size stops the test first.
    ASSERT_EQ(20u, native.size());
    std::vector<uint8_t> swapped = native;
    for (const size_t word : {0u, 4u, 16u})
        std::reverse(swapped.begin() + long(word), swapped.begin() + long(word) + 4);
    const TypeTree tree = GenerateTree(stored, "LineParameters");
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        LineParametersPtr params = MakeLineParameters();
        ReadThroughTree(*params, "LineParameters", tree, swap ? swapped : native, swap ? uint32_t(kSwapEndianess) : 0u);
        const Gradient& gradient = params->colorGradient;
        // The end width keeps its default of 1, so the multiplier is 1 and the first key is the
        // stored 0.5 itself.
        EXPECT_FLOAT_EQ(0.5f, params->widthCurve.GetKey(0).value);
        EXPECT_EQ(4, params->numCornerVertices);
        EXPECT_EQ(ColorRGBA(1.0f, 0.0f, 0.0f, 128.0f / 255.0f), gradient.GetKey(0));
        EXPECT_EQ(0.0f, gradient.GetKey(1).r);
        EXPECT_EQ(1.0f, gradient.GetKey(1).g);
        EXPECT_FLOAT_EQ(0.2f, gradient.GetKey(1).b);
        EXPECT_EQ(1.0f, gradient.GetKey(1).a);
    }
}

TEST(LineParameters, ConsistencyCheckClampsCountsAndMultiplier)
{
    struct Case
    {
        int32_t count;
        float multiplier;
        int32_t expectedCount;
        float expectedMultiplier;
    };
    // Counts are held to 0 through 90 and the multiplier to 0 or more. NaN has to end as 0 too,
    // which a plain less-than-zero test would miss, because comparisons with NaN are false. The
    // last row sits on the upper limit and passes unchanged.
    const Case cases[] = {
        { 500, -1.0f, 90, 0.0f },
        { -3, std::numeric_limits<float>::quiet_NaN(), 0, 0.0f },
        { 90, 2.5f, 90, 2.5f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        LineParametersPtr params = MakeLineParameters();
        params->numCornerVertices = c.count;
        params->numCapVertices = c.count;
        params->widthMultiplier = c.multiplier;
        params->CheckConsistency();
        EXPECT_EQ(c.expectedCount, params->numCornerVertices);
        EXPECT_EQ(c.expectedCount, params->numCapVertices);
        EXPECT_EQ(c.expectedMultiplier, params->widthMultiplier);
    }
}

TEST(LineParameters, MakeUniqueLeavesTheSharedRecordToItsOtherOwner)
{
    // Plain pointers are used here because MakeUnique may point its argument at a new record.
    LineParameters* rendererCopy = LineParameters::Create(kMemTempAlloc);
    rendererCopy->widthCurve.AddKey(Keyframe(1.0f, 0.5f));
    rendererCopy->numCapVertices = 3;
    LineParameters* jobCopy = rendererCopy;
    // This second reference raises the count to 2, which is what makes the first MakeUnique call
    // copy.
    jobCopy->AddRef();

    LineParameters::MakeUnique(rendererCopy);
    ASSERT_NE(jobCopy, rendererCopy);
    EXPECT_EQ(1, rendererCopy->refCount.load());
    EXPECT_EQ(1, jobCopy->refCount.load());
    rendererCopy->numCapVertices = 7;
    // Writing into the key array shows that the keys were copied as well: had the two curves
    // shared them, jobCopy would read 2.0 below instead of 0.5.
    rendererCopy->widthCurve.GetKeysForEditing()[1].value = 2.0f;
    EXPECT_EQ(3, jobCopy->numCapVertices);
    EXPECT_EQ(0.5f, jobCopy->widthCurve.GetKey(1).value);
    EXPECT_EQ(2, rendererCopy->widthCurve.GetKeyCount());

    // With a count of 1 there is no other owner to protect, so the second call keeps the same
    // record.
    LineParameters* unique = rendererCopy;
    LineParameters::MakeUnique(rendererCopy);
    EXPECT_EQ(unique, rendererCopy);
    // Each pointer still owns one reference to its own record, and both are given back by hand.
    jobCopy->Release();
    rendererCopy->Release();
}

TEST(LineParameters, StreamedFormRoundTripsAndTwoKeysTake240Bytes)
{
    LineParametersPtr params = MakeLineParameters();
    params->widthMultiplier = 0.75f;
    params->widthCurve.AddKey(Keyframe(1.0f, 0.25f));
    params->numCornerVertices = 5;
    params->textureMode = 3;
    params->generateLightingData = 1;
    const std::vector<uint8_t> bytes = WriteDirect(*params);
    EXPECT_EQ(240u, bytes.size());

    LineParametersPtr read = MakeLineParameters();
    // ReadDirect returns how many bytes it consumed; a match with the written size shows that
    // reading and writing walk the same amount of data.
    EXPECT_EQ(bytes.size(), ReadDirect(*read, bytes));
    EXPECT_EQ(0.75f, read->widthMultiplier);
    ASSERT_EQ(2, read->widthCurve.GetKeyCount());
    EXPECT_EQ(0.25f, read->widthCurve.GetKey(1).value);
    EXPECT_EQ(5, read->numCornerVertices);
    EXPECT_EQ(3, read->textureMode);
    EXPECT_EQ(1, read->generateLightingData);
}

TEST(LineParameters, AGradientStoredWithOneKeyReadsWithTwo)
{
    LineParametersPtr params = MakeLineParameters();
    params->colorGradient.SetConstantColor(ColorRGBA(0.0f, 1.0f, 0.0f, 0.5f));
    ASSERT_EQ(1, params->colorGradient.GetColorKeyCount());
    const TypeTree tree = GenerateTree(*params, "LineParameters");
    // The current form is already version 2, so the second key checked below does not come from
    // the version 1 conversion.
    EXPECT_EQ(2, tree.Root()->m_Version);
    LineParametersPtr read = MakeLineParameters();
    ReadThroughTree(*read, "LineParameters", tree, WriteDirect(*params));
    const Gradient& gradient = read->colorGradient;
    ASSERT_EQ(2, gradient.GetColorKeyCount());
    ASSERT_EQ(2, gradient.GetAlphaKeyCount());
    // The added key repeats the stored colour at the far end, so the gradient stays constant over
    // its length.
    EXPECT_EQ(ColorRGBA(0.0f, 1.0f, 0.0f, 0.5f), gradient.GetKey(1));
    EXPECT_EQ(0, gradient.GetColorTime(0));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
}

TEST(LineUtility, SimplifyIndicesKeepsTheEndsAndPointsBeyondTheTolerance)
{
    struct Case
    {
        std::vector<Vector3f> positions;
        float tolerance;
        std::vector<int32_t> kept;
    };
    // At tolerance 0 the two inner points of a straight line go and the ends stay. A bump of
    // height 1 exceeds 0.5 and is kept, while one of 0.4 is dropped. A single point yields no
    // index at all, not index 0.
    const Case cases[] = {
        { { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 } }, 0.0f, { 0, 3 } },
        { { { 0, 0, 0 }, { 1, 1, 0 }, { 2, 0, 0 } }, 0.5f, { 0, 1, 2 } },
        { { { 0, 0, 0 }, { 1, 0.4f, 0 }, { 2, 0, 0 } }, 0.5f, { 0, 2 } },
        { { { 0, 0, 0 } }, 0.0f, {} },
        { {}, 0.0f, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.positions.size());
        dynamic_array<int32_t> kept(kMemTempAlloc);
        // The leftover 99 shows that the output is replaced and not appended to, also when nothing
        // is kept.
        kept.push_back(99);
        LineUtility::SimplifyIndices(c.positions.data(), int32_t(c.positions.size()), c.tolerance, kept);
        EXPECT_EQ(c.kept, std::vector<int32_t>(kept.begin(), kept.end()));
    }
}

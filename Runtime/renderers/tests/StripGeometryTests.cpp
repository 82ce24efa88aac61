/*
 * Checks the triangle strips built from polylines: how many vertices are reserved, where they lie,
 * and their texture coordinates, colours, joins and caps. One helper runs the whole build into an
 * exactly sized buffer and decodes the bytes; another stops after the preparation step, so tests
 * can look at the normals and joins directly. The last two tests demand bit-identical results,
 * first between the joins and a plain formula written out in the test, then between four strips
 * prepared at once and the same strips prepared singly. Their input is pseudo-random from fixed
 * seeds, so a failure repeats.
 */
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/math/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Lets unique_ptr give parameters back through Release instead of delete, so an early return from
// a failed ASSERT still releases them.
struct StripTestReleaser
{
    void operator()(LineParameters* params) const { params->Release(); }
};
using StripTestParams = std::unique_ptr<LineParameters, StripTestReleaser>;

// Tests begin from fresh parameters and change only the fields they care about. The rest of their
// expected numbers rest on the defaults, such as an opaque white gradient and a width of 1.
StripTestParams MakeStripParams()
{
    return StripTestParams(LineParameters::Create(kMemTempAlloc));
}

// The decoded form of a vertex, not its layout in the buffer. The normal and tangent are read only
// when lighting data was generated, so tests must not look at them otherwise.
struct StripTestVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float u, v;
    float tangent[4];
};

// Builds into a buffer of exactly the reserved size (AddressSanitizer catches a write
// past it) and decodes every vertex.
std::vector<StripTestVertex> BuildStrip(const LineParameters& params, const std::vector<Vector3f>& positions, bool loop,
    const Matrix4x4f& build = Matrix4x4f::identity, const Matrix4x4f& output = Matrix4x4f::identity)
{
    // The number of points without the closing one, which is what the count function expects for
    // loops too.
    const uint64_t distinct = positions.size();
    // Passes the corner and cap counts as stored, even negative or huge ones, so the reservation
    // and the build have to limit them in the same way.
    const uint64_t count = CalculateStripVertexCount(distinct, params.numCornerVertices, params.numCapVertices, loop);
    const uint32_t stride = params.generateLightingData ? kStripLitVertexStride : kStripVertexStride;
    // The fill makes a vertex that was reserved but left unwritten recognisable after decoding.
    std::vector<uint8_t> bytes(size_t(count * stride), 0xCD);
    // For a loop the build's count includes the closing point, though the array holds only the
    // distinct ones: three points are passed as 4.
    BuildStripGeometry(bytes.data(), params, build, output, positions.data(), int32_t(distinct + (loop ? 1 : 0)), loop);
    std::vector<StripTestVertex> vertices(static_cast<size_t>(count));
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const uint8_t* p = bytes.data() + i * stride;
        StripTestVertex& out = vertices[i];
        std::memcpy(&out.position, p, 12);
        // The lit layout puts a normal between position and colour, which moves the colour and
        // texture coordinates 12 bytes back and adds a tangent at the end. The two branches read
        // 52 and 24 bytes per vertex.
        if (params.generateLightingData)
        {
            std::memcpy(&out.normal, p + 12, 12);
            std::memcpy(&out.color, p + 24, 4);
            std::memcpy(&out.u, p + 28, 4);
            std::memcpy(&out.v, p + 32, 4);
            std::memcpy(out.tangent, p + 36, 16);
        }
        else
        {
            std::memcpy(&out.color, p + 12, 4);
            std::memcpy(&out.u, p + 16, 4);
            std::memcpy(&out.v, p + 20, 4);
        }
    }
    return vertices;
}

// The working arrays of a build, for looking at normals and joins.
struct StripTestPrepared
{
    std::vector<Vector4f> positions;
    std::vector<float> lengths, ratios;
    std::vector<Vector2f> normals, joins;
    // Holds raw pointers into the vectors above, set in the constructor. A copy of this struct
    // would still point at the original's vectors, so it is meant to be built in place.
    StripBuildData data;
    // Element 0 is the strip's length and the one the tests read; the function takes an array of
    // four.
    float total[4] = {};

    StripTestPrepared(const std::vector<Vector3f>& input, float width, int32_t alignment)
        : positions(input.size()), lengths(input.size()), ratios(input.size()), normals(input.size()), joins(input.size())
    {
        data.positions = positions.data();
        data.lengths = lengths.data();
        data.ratios = ratios.data();
        data.normals = normals.data();
        data.joins = joins.data();
        data.count = input.size();
        data.alignment = alignment;
        PrepareStripData(data, total, Matrix4x4f::identity, input.data(), width);
    }
};

float StripTestLength(const Vector2f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
} // namespace

TEST(StripGeometry, VertexCountsOfLinesLoopsCornersAndCaps)
{
    struct Case
    {
        uint64_t positions;
        int32_t corners, caps;
        bool loop;
        uint64_t expected;
    };
    // Without caps a strip has two vertices per point, a loop counting its first point again, plus
    // 2 * corners at each corner. Four looped points with 2 corner vertices give 10 + 16 = 26.
    // Caps add 4 * caps + 8 to an open strip, so 4 points with 2 and 3 give 8 + 8 + 20 = 36.
    // Negative counts act as 0. The last case exceeds 32 bits, so the sum has to be done in 64.
    const Case cases[] = {
        { 2, 0, 0, false, 4 },
        { 4, 2, 0, true, 26 },
        { 4, 2, 3, false, 36 },
        { 4, 0, 3, false, 28 },
        { 3, 0, 0, true, 8 },
        { 3, 4, 0, false, 6 + 8 },
        { 2, -5, -1, false, 4 },
        { 2, 0, 2, false, 4 + 16 },
        // Scripts store counts unclamped: huge ones build as 90 and never wrap around.
        { 4, INT_MAX, 0, false, 8 + 2 * 90 * 2 },
        { 3, 0, INT_MAX, false, 6 + 4 * 90 + 8 },
        { 1ull << 31, 90, 0, false, (2ull << 31) + 180 * ((1ull << 31) - 2) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, CalculateStripVertexCount(c.positions, c.corners, c.caps, c.loop));
    }
}

TEST(StripGeometry, BuildsExactlyTheReservedVertices)
{
    struct Case
    {
        int32_t corners, caps;
        bool loop, lighting;
    };
    // Mixes open and closed strips, both vertex layouts, and counts below and far above the usable
    // range; the buffer has exactly the reserved size in each case.
    const Case cases[] = {
        { 0, 0, false, false }, { 4, 0, false, true }, { 0, 2, false, false }, { 3, 3, false, true },
        { 2, 0, true, false }, { 0, 5, true, true }, { 1000000, -7, false, false }, { INT_MAX, INT_MAX, false, false },
    };
    const std::vector<Vector3f> positions = { { 0, 0, -5 }, { 1, 0, -5 }, { 1, 1, -5 }, { 3, 2, -6 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.corners);
        StripTestParams params = MakeStripParams();
        params->numCornerVertices = c.corners;
        params->numCapVertices = c.caps;
        params->generateLightingData = c.lighting ? 1 : 0;
        const std::vector<StripTestVertex> vertices = BuildStrip(*params, positions, c.loop);
        // Guards the loop below, which would pass without checking anything if no vertices came
        // back.
        ASSERT_FALSE(vertices.empty());
        // Every vertex was written: the fill pattern decodes as a huge negative float.
        for (const StripTestVertex& vertex : vertices)
        {
            ASSERT_TRUE(std::isfinite(vertex.position.x));
            // The input z values are -5 and -6, while the fill bytes decode to about -4.3e8. That
            // number is finite, so the check on x would let it through and this one does the work.
            ASSERT_GT(vertex.position.z, -7.0f);
        }
    }
}

TEST(StripGeometry, TwoPositionsGiveFourVerticesAndTheirTextureU)
{
    // With just two points these modes agree: u runs from 0 to 1 whatever the length, here 4. The
    // value 7 lies outside the 0 to 3 used by the next test and gives the same result.
    const int32_t modes[] = { 0, 2, 7 };
    for (int32_t mode : modes)
    {
        SCOPED_TRACE(mode);
        StripTestParams params = MakeStripParams();
        params->textureMode = mode;
        // A width of 0.5 puts the two sides 0.25 either side of the line.
        params->widthMultiplier = 0.5f;
        const std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 4, 0, -5 } }, false);
        ASSERT_EQ(4u, vertices.size());
        EXPECT_EQ(0.0f, vertices[0].u);
        EXPECT_EQ(0.0f, vertices[1].u);
        EXPECT_FLOAT_EQ(1.0f, vertices[2].u);
        EXPECT_FLOAT_EQ(1.0f, vertices[3].u);
        // Within a pair, the first vertex has v 1 and the second v 0.
        EXPECT_EQ(1.0f, vertices[0].v);
        EXPECT_EQ(0.0f, vertices[1].v);
        // Camera-facing along x: the sides lie a half width off in y.
        EXPECT_NEAR(-0.25f, vertices[0].position.y, 1e-6f);
        EXPECT_NEAR(0.25f, vertices[1].position.y, 1e-6f);
        EXPECT_EQ(-5.0f, vertices[0].position.z);
        EXPECT_EQ(0xFFFFFFFFu, vertices[0].color);
    }
}

TEST(StripGeometry, TileAndPerSegmentModesRepeatTheTexture)
{
    struct Case
    {
        int32_t mode;
        float middleU, lastU;
    };
    // The points lie at distances 0, 1 and 4. Mode 1 gives the distance itself (1, 4), mode 3 the
    // point's number (1, 2), mode 2 that number over the last one (0.5, 1), and mode 0 the
    // distance over the total (0.25, 1).
    const Case cases[] = { { 1, 1.0f, 4.0f }, { 3, 1.0f, 2.0f }, { 2, 0.5f, 1.0f }, { 0, 0.25f, 1.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        StripTestParams params = MakeStripParams();
        params->textureMode = c.mode;
        const std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 }, { 4, 0, -5 } }, false);
        ASSERT_EQ(6u, vertices.size());
        // Vertices come in pairs per point, so index 2 is the first vertex of the middle point and
        // index 5 the second vertex of the last.
        EXPECT_FLOAT_EQ(c.middleU, vertices[2].u);
        EXPECT_FLOAT_EQ(c.lastU, vertices[5].u);
    }
}

TEST(StripGeometry, StraightLinesKeepInteriorPairsOneHalfWidthOff)
{
    StripTestParams params = MakeStripParams();
    params->widthMultiplier = 0.2f;
    const std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 }, { 2, 0, -5 }, { 3, 0, -5 } }, false);
    ASSERT_EQ(8u, vertices.size());
    // Visits the pairs at vertices 2 and 4, the two inner points. Where the line goes straight on,
    // both segments have the same normal, so the join must stay at the plain side offset of 0.1.
    for (size_t i = 2; i < 6; i += 2)
    {
        EXPECT_NEAR(-0.1f, vertices[i].position.y, 1e-6f);
        EXPECT_NEAR(0.1f, vertices[i + 1].position.y, 1e-6f);
        EXPECT_FLOAT_EQ(float(i / 2), vertices[i].position.x);
    }
}

TEST(StripGeometry, JoinsOfReversedSharpAndShortCorners)
{
    // Flat in the transform plane: the normals are (d.y, -d.x) of each segment.
    const StripTestPrepared reversed({ { 0, 0, 0 }, { 10, 0, 0 }, { 0, 0, 0 } }, 1.0f, 1);
    EXPECT_NEAR(0.0f, reversed.normals[1].x, 1e-6f);
    EXPECT_NEAR(1.0f, reversed.normals[1].y, 1e-6f);
    // A 180-degree turn: no blend, the join is minus the side normal (no spike).
    EXPECT_NEAR(-reversed.normals[1].x, reversed.joins[0].x, 1e-6f);
    EXPECT_NEAR(-reversed.normals[1].y, reversed.joins[0].y, 1e-6f);

    struct Case
    {
        float width, limit;
    };
    // The cap is 3 half widths when the ratio before the corner is at least 1, and
    // 1 half width when it is small.
    const Case cases[] = { { 1.0f, 3.0f }, { 100.0f, 1.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        // The second segment nearly folds back over the first. Uncapped, the join would be about
        // 10 half widths long, so in both cases the measured length is the cap itself.
        const StripTestPrepared sharp({ { 0, 0, 0 }, { 10, 0, 0 }, { 0, 1, 0 } }, c.width, 1);
        EXPECT_NEAR(c.limit, StripTestLength(sharp.joins[0]), 1e-5f);
    }

    // Here d points from the segment's end back to its start: for (3, 4) it is (-0.6, -0.8), so
    // the normal is (-0.8, 0.6). The total is the 3-4-5 triangle's 5.
    const StripTestPrepared inPlane({ { 0, 0, 0 }, { 3, 4, 0 } }, 1.0f, 1);
    EXPECT_NEAR(-0.8f, inPlane.normals[0].x, 1e-6f);
    EXPECT_NEAR(0.6f, inPlane.normals[0].y, 1e-6f);
    EXPECT_FLOAT_EQ(5.0f, inPlane.total[0]);
}

TEST(StripGeometry, CoincidentPositionsBorrowADirection)
{
    // A duplicate takes the next segment's direction; the last point the previous one.
    const StripTestPrepared duplicate({ { 0, 0, 0 }, { 0, 0, 0 }, { 0, 2, 0 }, { 0, 2, 0 } }, 1.0f, 1);
    // One real segment, straight up y, so the four points must share its normal (-1, 0) even
    // though two of the three steps have no direction.
    for (const Vector2f& normal : duplicate.normals)
    {
        EXPECT_NEAR(-1.0f, normal.x, 1e-6f);
        EXPECT_NEAR(0.0f, normal.y, 1e-6f);
    }
    // Entry i is the distance from point i - 1 to point i, so the repeated points 1 and 3 have
    // length 0 and add nothing to the total.
    EXPECT_EQ(0.0f, duplicate.lengths[1]);
    EXPECT_EQ(0.0f, duplicate.lengths[3]);
    EXPECT_FLOAT_EQ(2.0f, duplicate.total[0]);

    // All coincident: (1, 0, 0), and the total never drops below 1e-6.
    const StripTestPrepared allSame({ { 1, 1, 0 }, { 1, 1, 0 } }, 1.0f, 1);
    EXPECT_NEAR(0.0f, allSame.normals[0].x, 1e-6f);
    EXPECT_NEAR(-1.0f, allSame.normals[0].y, 1e-6f);
    // The floor keeps a division by the total finite when the strip has no length.
    EXPECT_EQ(1e-6f, allSame.total[0]);
}

TEST(StripGeometry, RoundedCornersAndCapsWriteTheirFans)
{
    StripTestParams params = MakeStripParams();
    params->numCornerVertices = 4;
    // A 90-degree corner: its point writes (4 + 1) pairs, all at the corner's u.
    std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 }, { 1, 1, -5 } }, false);
    // Two vertices for each end and 2 * (4 + 1) for the corner: 14. The corner's own are 2 to 11,
    // and both segments being 1 long puts the corner at u 0.5.
    ASSERT_EQ(14u, vertices.size());
    for (size_t i = 2; i < 12; ++i)
        EXPECT_FLOAT_EQ(0.5f, vertices[i].u);

    params->numCornerVertices = 0;
    params->numCapVertices = 2;
    vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 } }, false);
    // The plain strip's 4 vertices plus 2 * 2 + 4 = 8 for each of the two caps.
    ASSERT_EQ(20u, vertices.size());
    // The start cap: rim and centre alternate, the centre at v 0.5; the rim ends half a
    // width across from where it began.
    for (size_t i = 0; i < 8; i += 2)
    {
        EXPECT_EQ(0.5f, vertices[i + 1].v);
        EXPECT_EQ(0.0f, vertices[i + 1].position.x);
    }
    // The rim points of the start cap are vertices 0, 2, 4 and 6. The first and last lie on
    // opposite sides of the line, which shows the fan covers the full width.
    EXPECT_NEAR(-vertices[0].position.y, vertices[6].position.y, 1e-6f);
    EXPECT_NEAR(0.5f, std::fabs(vertices[0].position.y), 1e-6f);
}

TEST(StripGeometry, LoopOfThreeClosesOnItsFirstPoint)
{
    StripTestParams params = MakeStripParams();
    // Caps are requested but a loop has no ends, so the count stays at 2 * (3 + 1) = 8.
    params->numCapVertices = 4;
    const std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 2, 0, -5 }, { 1, 2, -5 } }, true);
    ASSERT_EQ(8u, vertices.size());
    for (int i = 0; i < 2; ++i)
    {
        // The closing pair lies on the first one but is stored separately, because the same place
        // needs u 0 where the texture starts and u 1 where it ends.
        EXPECT_NEAR(vertices[i].position.x, vertices[6 + i].position.x, 1e-5f);
        EXPECT_NEAR(vertices[i].position.y, vertices[6 + i].position.y, 1e-5f);
    }
    EXPECT_FLOAT_EQ(1.0f, vertices[7].u);
}

TEST(StripGeometry, LightingDataCarriesTheOutputZAxisAndATangent)
{
    StripTestParams params = MakeStripParams();
    params->generateLightingData = 1;
    Matrix4x4f output;
    output.SetTranslate(Vector3f(0, 0, 3));
    // The z axis is scaled by 2 and the translation adds 3, so an input z of -5 comes out as -5 *
    // 2 + 3 = -7.
    output.Get(2, 2) = 2.0f;
    const std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 } }, false, Matrix4x4f::identity, output);
    ASSERT_EQ(4u, vertices.size());
    for (const StripTestVertex& vertex : vertices)
    {
        // The normal is the output matrix's z column as it stands, scale included; it is not
        // brought to unit length.
        EXPECT_EQ(Vector3f(0, 0, 2), vertex.normal);
        EXPECT_EQ(1.0f, vertex.tangent[3]);
        EXPECT_FLOAT_EQ(-7.0f, vertex.position.z);
    }
    // Direction (0, 1) gives the tangent col0 * 1 - col1 * 0.
    EXPECT_NEAR(1.0f, vertices[0].tangent[0], 1e-6f);
    EXPECT_NEAR(0.0f, vertices[0].tangent[1], 1e-6f);
}

TEST(StripGeometry, GradientColoursAlongTheStrip)
{
    StripTestParams params = MakeStripParams();
    // The colour and alpha keys have different times on purpose, so the two tracks have to be
    // looked up separately. Colours are packed with alpha in the top byte and red in the lowest.
    const GradientColorKey colors[2] = { { ColorRGBA(1, 0, 0, 1), 0.0f }, { ColorRGBA(0, 0, 1, 1), 0.5f } };
    const GradientAlphaKey alphas[2] = { { 0.5f, 0.0f }, { 1.0f, 1.0f } };
    params->colorGradient.SetColorKeys(colors, 2);
    params->colorGradient.SetAlphaKeys(alphas, 2);
    params->colorGradient.SetMode(Gradient::kModeFixed);
    // Evenly spaced points put the three pairs at t 0, 0.5 and 1.
    std::vector<StripTestVertex> vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 }, { 2, 0, -5 } }, false);
    ASSERT_EQ(6u, vertices.size());
    // Fixed mode: the first key only at t 0, the second for every t above it.
    EXPECT_EQ(0x800000FFu, vertices[0].color);
    EXPECT_EQ(0xFFFF0000u, vertices[2].color);
    EXPECT_EQ(0xFFFF0000u, vertices[4].color);

    params->colorGradient.SetMode(Gradient::kModeBlend);
    vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 }, { 2, 0, -5 } }, false);
    // Blending, alpha halfway from 0.5 to 1; 0.5 of a channel converts to 128.
    EXPECT_EQ(0xBFFF0000u, vertices[2].color);
    EXPECT_EQ(0x80u, vertices[0].color >> 24);

    // Stored colours out of range: NaN gives 0, infinities clamp.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Red and alpha are NaN, green is plus infinity and blue minus infinity, so green alone should
    // survive, at 255.
    const GradientColorKey odd[2] = { { ColorRGBA(nan, inf, -inf, nan), 0.0f }, { ColorRGBA(nan, inf, -inf, nan), 1.0f } };
    const GradientAlphaKey oddAlphas[2] = { { nan, 0.0f }, { nan, 1.0f } };
    params->colorGradient.SetColorKeys(odd, 2);
    params->colorGradient.SetAlphaKeys(oddAlphas, 2);
    params->colorGradient.SetMode(Gradient::kModeFixed);
    vertices = BuildStrip(*params, { { 0, 0, -5 }, { 1, 0, -5 } }, false);
    for (const StripTestVertex& vertex : vertices)
        EXPECT_EQ(0x0000FF00u, vertex.color);
}

TEST(StripGeometry, JoinsAreTheOneJoinFormBitForBit)
{
    // Polylines of 3 to 23 points (the joins go four at a time while four remain, the
    // rest one by one), bending by varied angles and spacings, some points repeated
    // and some segments shorter than the width: every join is the one from its ratio
    // and its two normals.
    uint32_t seed = 0x2468ACEu;
    // A multiply-and-add generator; the unsigned overflow wraps by definition. Its top 24 bits
    // divided by 2^24 give a fraction from 0 to just under 1, which a float holds exactly.
    const auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / 16777216.0f;
    };
    // A strip has count - 2 joins, here 1 to 21, so the leftovers after the groups of four take
    // each size from 0 to 3.
    for (size_t count = 3; count <= 23; ++count)
        for (int variant = 0; variant < 6; ++variant)
        {
            std::vector<Vector3f> points(count);
            // In variant 5 the points 2, 6, 10 and so on repeat the one before them, which gives
            // corners next to a segment without length.
            for (size_t i = 0; i < count; ++i)
                points[i] = i > 0 && variant == 5 && i % 4 == 2 ? points[i - 1]
                                                                 : Vector3f(next(-3.0f, 3.0f), next(-3.0f, 3.0f), next(-12.0f, -2.0f));
            // The larger width makes many segments shorter than the strip is wide, bringing in
            // ratios below 1 and with them tighter caps.
            const float width = variant < 3 ? 0.2f : 2.5f;
            StripTestPrepared prepared(points, width, LineParameters::kAlignmentView);
            // Join k belongs to the corner at point k + 1, between the segments whose normals are
            // k + 1 and k + 2. The expected value repeats the formula step by step, because
            // reordering the arithmetic could change the last bit.
            for (size_t k = 0; k + 2 < count; ++k)
            {
                const float s = std::clamp(prepared.ratios[k], 0.0f, 1.0f);
                const Vector2f a = -prepared.normals[k + 1];
                const Vector2f b = -prepared.normals[k + 2];
                // In half widths: 3 for a ratio of 1 or more, 1.5 for 0.5, and never under 1.
                const float limit = std::max(1.0f, 3.0f * s);
                const Vector2f sum = a + b;
                const Vector2f difference = a - b;
                // Zero at both extremes: the sum vanishes when the line turns right back, the
                // difference when it goes straight on. At a right angle both squared lengths are
                // 2, giving 100, which limits to a full blend of 1.
                const float blend = std::min(std::clamp(50.0f * (sum.x * sum.x + sum.y * sum.y), 0.0f, 1.0f),
                    std::max(0.0f, 50.0f * (difference.x * difference.x + difference.y * difference.y)));
                // The slope of the side line through a, which runs at right angles to a. When a.y
                // is 0 the division gives an infinity, and the clamp turns it into a steep but
                // finite slope.
                const float m1 = std::clamp(a.x / -a.y, -100000.0f, 100000.0f);
                const float m2 = std::clamp(b.x / -b.y, -100000.0f, 100000.0f);
                Vector2f join = a;
                // Lines of nearly equal slope have no usable crossing, and dividing by the
                // difference would blow up, so the join stays at a.
                if (std::fabs(m1 - m2) >= 1e-5f)
                {
                    const float c1 = a.y - m1 * a.x;
                    const float c2 = b.y - m2 * b.x;
                    // Where the two side lines cross. With a = (0, -1) and b = (1, 0) the slopes
                    // are 0 and -100000 and the intercepts -1 and 100000, so x is about 1 and y is
                    // -1: the outer corner of a right angle.
                    const float x = (c2 - c1) / (m1 - m2);
                    join = a + (Vector2f(x, m1 * x + c1) - a) * blend;
                }
                const float lengthSquared = join.x * join.x + join.y * join.y;
                if (lengthSquared > limit * limit)
                    join = join * (limit / std::sqrt(lengthSquared));
                const Vector2f& written = prepared.joins[k];
                // Compares bits, so 0 and -0 count as different. NaN is accepted against NaN
                // whatever its bits, since its payload is not part of the result.
                const bool same = (std::memcmp(&join.x, &written.x, 4) == 0 || (std::isnan(join.x) && std::isnan(written.x))) &&
                    (std::memcmp(&join.y, &written.y, 4) == 0 || (std::isnan(join.y) && std::isnan(written.y)));
                ASSERT_TRUE(same) << count << " points, variant " << variant << ", join " << k << ": (" << join.x << ", " << join.y << ") against ("
                                  << written.x << ", " << written.y << ")";
            }
        }
}

TEST(StripGeometry, FourStripsAtOnceAreTheOneStripFormBitForBit)
{
    // Groups of four polylines of 2 to 23 points (lanes ending at different points, some
    // absent), through a perspective-like matrix: bends of varied spacing, repeated
    // points (borrowed directions), a polyline all at one place, segments shorter and
    // longer than the width (pulled and unpulled normals), points on the view plane,
    // both alignments, and a closed strip that sends its group lane by lane.
    uint32_t seed = 0x13579BDu;
    const auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / 16777216.0f;
    };
    Matrix4x4f matrix;
    matrix.SetTRS(Vector3f(0.5f, -1.0f, -6.0f), Quaternionf(0.1f, 0.2f, 0.05f, 0.97341669f), Vector3f(1.0f, 1.5f, 0.75f));
    // Makes w depend on depth: 1 - 0.25 * z, so 1 at z 0 and 4 at z -12. Without it the divide by
    // w would have nothing to do.
    matrix.Get(3, 2) = -0.25f;
    // One strip with its own storage. The build data points into these vectors, so Bind must run
    // after the points are set and the vectors must not be resized afterwards.
    struct Lane
    {
        std::vector<Vector3f> points;
        std::vector<Vector4f> positions;
        std::vector<float> lengths, ratios;
        std::vector<Vector2f> normals, joins;
        StripBuildData data;
        float width = 1.0f;
        void Bind(int32_t alignment, bool loop)
        {
            // A closed strip gets three entries beyond its points, and the count passed on
            // includes them.
            const size_t n = points.size() + (loop ? 3 : 0);
            // The 7s are a marker. Both twins start from the same fill, so an entry written by
            // just one form shows up as a difference, and an absent lane can be shown to be
            // untouched.
            positions.assign(n, Vector4f(7.0f, 7.0f, 7.0f, 7.0f));
            lengths.assign(n, 7.0f);
            ratios.assign(n, 7.0f);
            normals.assign(n, Vector2f(7.0f, 7.0f));
            joins.assign(std::max<size_t>(n, 2), Vector2f(7.0f, 7.0f));
            data = StripBuildData();
            data.positions = positions.data();
            data.lengths = lengths.data();
            data.ratios = ratios.data();
            data.normals = normals.data();
            data.joins = joins.data();
            data.count = n;
            data.alignment = alignment;
            data.loop = loop ? 1 : 0;
        }
    };
    // Compares raw floats one by one, which lets the same check serve vectors of two and four
    // components. Bits must match, except that NaN matches NaN.
    const auto same = [](const void* a, const void* b, size_t floats) {
        const float* x = static_cast<const float*>(a);
        const float* y = static_cast<const float*>(b);
        for (size_t i = 0; i < floats; ++i)
            if (std::memcmp(&x[i], &y[i], 4) != 0 && !(std::isnan(x[i]) && std::isnan(y[i])))
                return false;
        return true;
    };
    for (int group = 0; group < 240; ++group)
    {
        // Variants repeat every 8 groups and alignments every 3, so each pairing comes round once
        // in 24 groups, ten times in all.
        const int variant = group % 8;
        const int32_t alignment = group % 3 == 0 ? LineParameters::kAlignmentTransformZ : LineParameters::kAlignmentView;
        Lane mine[4], theirs[4];
        bool present[4];
        for (int k = 0; k < 4; ++k)
        {
            present[k] = !(variant == 6 && k == 2);
            // The fraction is cut off, giving 2 to 23 points. Lanes draw their counts separately,
            // so lanes in a group usually end at different points.
            const size_t count = 2 + size_t(next(0.0f, 22.0f));
            std::vector<Vector3f> points(count);
            // Variant 3 steps by at most 0.01 per axis at a width of 0.5, so its segments are far
            // shorter than the strip is wide.
            const float spacing = variant == 3 ? 0.01f : next(0.05f, 2.0f);
            Vector3f at(next(-3.0f, 3.0f), next(-3.0f, 3.0f), variant == 4 ? 0.0f : next(-12.0f, -2.0f));
            // A random walk, except that lane 1 of variant 5 stays at one place and variant 2
            // repeats points 1, 4, 7 and so on.
            for (size_t i = 0; i < count; ++i)
            {
                if (variant == 5 && k == 1)
                    points[i] = Vector3f(1.0f, 2.0f, -3.0f);
                else if (i > 0 && variant == 2 && i % 3 == 1)
                    points[i] = points[i - 1];
                else
                {
                    at = at + Vector3f(next(-spacing, spacing), next(-spacing, spacing), variant == 4 ? 0.0f : next(-spacing, spacing));
                    points[i] = at;
                }
            }
            // Only lane 3 of variant 7 closes, and only with three or more points, while its
            // neighbours stay open: one closed strip in the group is enough to change how the
            // group is handled.
            const bool loop = variant == 7 && k == 3 && count >= 3;
            // Twins with the same points but separate storage: one goes through the four-wide
            // form, the other through the single form.
            for (Lane* lane : { &mine[k], &theirs[k] })
            {
                lane->points = points;
                lane->width = variant == 3 ? 0.5f : next(0.01f, 1.0f);
                lane->Bind(alignment, loop);
            }
            // The loop above draws a new width for each twin outside variant 3, so the first
            // twin's is copied to compare equal strips.
            theirs[k].width = mine[k].width;
        }
        StripBuildData* data[4];
        const Vector3f* positions[4];
        float widths[4];
        for (int k = 0; k < 4; ++k)
        {
            // A null entry marks the lane as absent, though its points and width are still passed.
            data[k] = present[k] ? &mine[k].data : nullptr;
            positions[k] = mine[k].points.data();
            widths[k] = mine[k].width;
        }
        // Real lengths are not negative, so -1 shows whether a total was written.
        float totals[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
        PrepareStripDataX4(data, totals, matrix, positions, widths);
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(testing::Message() << "group " << group << " lane " << k << ", " << mine[k].data.count << " points");
            if (!present[k])
            {
                EXPECT_EQ(7.0f, mine[k].lengths[0]) << "an absent lane is left alone";
                EXPECT_EQ(-1.0f, totals[k]);
                continue;
            }
            float total[4];
            PrepareStripData(theirs[k].data, total, matrix, theirs[k].points.data(), theirs[k].width);
            // Covers the extra entries of a closed strip as well, so the wrapped part is compared
            // too.
            const size_t n = mine[k].positions.size();
            EXPECT_TRUE(same(mine[k].positions.data(), theirs[k].positions.data(), 4 * n)) << "positions";
            EXPECT_TRUE(same(mine[k].lengths.data(), theirs[k].lengths.data(), n)) << "lengths";
            EXPECT_TRUE(same(mine[k].ratios.data(), theirs[k].ratios.data(), n)) << "ratios";
            EXPECT_TRUE(same(mine[k].normals.data(), theirs[k].normals.data(), 2 * n)) << "normals";
            EXPECT_TRUE(same(mine[k].joins.data(), theirs[k].joins.data(), 2 * mine[k].joins.size())) << "joins";
            EXPECT_TRUE(same(&totals[k], &total[0], 1)) << totals[k] << " against " << total[0];
        }
        // The checks above do not stop the test, so this ends it after the first bad group instead
        // of repeating similar failures for the rest.
        if (HasFailure())
            break;
    }
}

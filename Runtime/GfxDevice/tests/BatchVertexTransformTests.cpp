/*
 * Checks the routine that writes vertices into a batch by sending one vertex through it and
 * comparing the output as floats. A helper sizes the output with the stride function, so stride
 * and writer are tested against each other. The cases cover generated and mirrored channels, the
 * order of the channels, normals under uneven scale and an empty batch.
 */
#include "Runtime/GfxDevice/BatchVertexTransform.h"

#include "Runtime/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A source vertex: position, normal, tangent, two extra words.
struct SourceVertex
{
    // The helper passes byte offsets 12 and 24 for normal and tangent, so the order and sizes of
    // these fields must stay as they are.
    float position[3];
    float normal[3];
    float tangent[4];
    uint32_t extra[2];
};

// Returns the floats of one transformed vertex. The output has one float more than the stride
// needs, filled with a marker: if the marker changes, the writer went past its stride. It is
// removed before returning. An offset of -1 says that the source has no such channel.
std::vector<float> TransformOneVertex(const Matrix4x4f& matrix, const SourceVertex& vertex, bool normal, bool tangent, uint32_t extraBytes,
    uint32_t flags, uint32_t constant = 0)
{
    const uint32_t stride = BatchVertexStride(normal, tangent, extraBytes, flags);
    std::vector<float> out(stride / 4 + 1, 12345.0f);
    TransformVerticesForBatch(out.data(), matrix, 1, &vertex, normal ? 12 : -1, tangent ? 24 : -1, sizeof(SourceVertex),
        vertex.extra, sizeof(SourceVertex), extraBytes, flags, constant);
    EXPECT_EQ(12345.0f, out.back()) << "written past the vertex";
    out.pop_back();
    return out;
}

TEST(BatchVertexTransformTest, MirrorsAndGeneratedChannels)
{
    const SourceVertex vertex = {{1, 1, 0}, {0, 0, 1}, {0, 1, 0, 1}, {0x11111111u, 0x22222222u}};
    struct Case
    {
        const char* name;
        bool normal;
        bool tangent;
        uint32_t flags;
        std::vector<float> expected;
    };
    // The mirrored flag affects generated channels only: it turns the generated normal to z = -1
    // and the generated tangent's w to -1. Where the source has the channel, its values win over
    // the add flag and keep their sign.
    const Case cases[] = {
        {"mirrors move positions, not normals", true, false, kBatchMirrorX | kBatchMirrorY, {-1, -1, 0, 0, 0, 1}},
        {"generated normal, mirrored", false, false, kBatchAddNormal | kBatchMirrored, {1, 1, 0, 0, 0, -1}},
        {"generated normal", false, false, kBatchAddNormal, {1, 1, 0, 0, 0, 1}},
        {"generated tangent, mirrored", false, false, kBatchAddTangent | kBatchMirrored, {1, 1, 0, 1, 0, 0, -1}},
        {"source tangent kept over the flag", false, true, kBatchAddTangent | kBatchMirrored, {1, 1, 0, 0, 1, 0, 1}},
        {"source normal kept over the flag", true, false, kBatchAddNormal | kBatchMirrored, {1, 1, 0, 0, 0, 1}},
        {"texture coordinate zero", false, false, kBatchAddTexCoord, {1, 1, 0, 0, 0}},
        {"nothing added", false, false, 0, {1, 1, 0}},
    };
    // Comparing whole vectors also compares their length, so a missing or surplus channel fails
    // too.
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, TransformOneVertex(Matrix4x4f::identity, vertex, test.normal, test.tangent, 0, test.flags)) << test.name;
}

TEST(BatchVertexTransformTest, ChannelOrderWithTheConstantAndWholeExtraWords)
{
    const SourceVertex vertex = {{1, 2, 3}, {0, 1, 0}, {1, 0, 0, -1}, {0x11111111u, 0x22222222u}};
    Matrix4x4f moved = Matrix4x4f::identity;
    // A shift by 5 in x takes the position from 1 to 6 but must not touch the normal, whose y
    // stays 1 in out[4].
    moved.Get(0, 3) = 5.0f;
    // 7 extra bytes copy one whole word.
    const std::vector<float> out =
        TransformOneVertex(moved, vertex, true, true, 7, kBatchAddConstant | kBatchAddTexCoord, 0xAABBCCDDu);
    // The order is position (0 to 2), normal (3 to 5), constant (6), extra word (7), texture
    // coordinate (8 and 9) and tangent (10 to 13), 14 floats in all.
    ASSERT_EQ(3u + 3 + 1 + 1 + 2 + 4, out.size());
    EXPECT_EQ(6.0f, out[0]);
    EXPECT_EQ(1.0f, out[4]);
    uint32_t constant, extra;
    // These slots hold raw bits in a float array, so they are copied out bytewise instead of being
    // converted.
    memcpy(&constant, &out[6], 4);
    memcpy(&extra, &out[7], 4);
    EXPECT_EQ(0xAABBCCDDu, constant);
    EXPECT_EQ(0x11111111u, extra);
    EXPECT_EQ(0.0f, out[8]);
    EXPECT_EQ(0.0f, out[9]);
    EXPECT_EQ(1.0f, out[10]);
    EXPECT_EQ(-1.0f, out[13]);
}

TEST(BatchVertexTransformTest, InverseTransposeKeepsNormalsPerpendicularUnderNonUniformScale)
{
    // A surface tilted 45 degrees in x-y, scaled 2 in x.
    const float s = std::sqrt(0.5f);
    const SourceVertex vertex = {{0, 0, 0}, {s, s, 0}, {0, 0, 1, 1}, {}};
    Matrix4x4f scale = Matrix4x4f::identity;
    scale.Get(0, 0) = 2.0f;
    const float surface[3] = {2.0f * s, -s, 0.0f}; // the direction (s, -s, 0) along the surface, scaled
    // Without the flag the normal (s, s, 0) becomes (2s, s, 0), and its dot product with the
    // surface (2s, -s, 0) is 4s² - s² = 1.5. The inverse transpose halves x instead, which gives
    // s² - s² = 0.
    for (uint32_t flags : {0u, uint32_t(kBatchInverseTransposeNormals)})
    {
        const std::vector<float> out = TransformOneVertex(scale, vertex, true, false, 0, flags);
        const float dot = out[3] * surface[0] + out[4] * surface[1] + out[5] * surface[2];
        if (flags != 0)
            EXPECT_NEAR(0.0f, dot, 1e-6f);
        else
        {
            EXPECT_GT(std::fabs(dot), 0.5f); // like a direction: no longer perpendicular
            EXPECT_FLOAT_EQ(2.0f * s, out[3]);
        }
    }
}

TEST(BatchVertexTransformTest, ZeroVerticesWriteNothing)
{
    float out[4] = {7, 7, 7, 7};
    const float source[3] = {1, 2, 3};
    // With a count of zero the null extra pointer is never needed, and even the requested normal
    // is not generated.
    TransformVerticesForBatch(out, Matrix4x4f::identity, 0, source, -1, -1, 12, nullptr, 0, 0, kBatchAddNormal, 0);
    EXPECT_EQ(7.0f, out[0]);
}
}

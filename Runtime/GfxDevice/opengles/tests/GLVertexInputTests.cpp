/*
 * Checks how a vertex layout, a mask of used channels and the bound streams turn into
 * glVertexAttribPointer calls. Tests bind through one call layer that caches attribute state, so a
 * repeated bind is judged by which calls it leaves out.
 */
#include "Runtime/GfxDevice/opengles/GLVertexInput.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class GLVertexInputTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        InitAndReset(layer, kGLLevelCore45);
        layout = {};
        // Position (float3), normal, texcoord0 (float2) and tangent (float4) in stream 0.
        layout.channels[0] = {0, 0, 0, 3};
        // A channel is listed as stream, offset, format and component count. Offsets are packed:
        // 12 + 12 = 24, 24 + 8 = 32, and 32 + 16 = 48 is the stride.
        layout.channels[1] = {0, 12, 0, 3};
        layout.channels[3] = {0, 24, 0, 2};
        layout.channels[7] = {0, 32, 0, 4};
    }
    GLCallLayer layer;
    VertexChannelLayout layout;
};

TEST_F(GLVertexInputTest, UsedChannelsTakeConsecutiveAttributes)
{
    const GLVertexDeclaration declaration(layout);
    const GLVertexStream stream{7, 48};
    BindVertexAttributes(layer, (1u << 0) | (1u << 3) | (1u << 7), declaration, &stream, 1, 0, 0, nullptr);
    const std::vector<FakeGLCall> pointers = fake.CallsOf("glVertexAttribPointer");
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(pointers[0].args, (std::vector<double>{0, 3, 0x1406, 0, 48, 0}));
    // Channel 1 is not in the mask, so channel 3 moves up to attribute 1 but keeps its own offset
    // of 24.
    EXPECT_EQ(pointers[1].args, (std::vector<double>{1, 2, 0x1406, 0, 48, 24}));
    EXPECT_EQ(pointers[2].args, (std::vector<double>{2, 4, 0x1406, 0, 48, 32}));
    // Bits 0 to 2, one for each attribute in use.
    EXPECT_EQ(layer.GetEnabledAttributeMask(), 7u);

    // The same bind again makes no GL call; a narrower shader disables attribute 2.
    fake.ClearCalls();
    BindVertexAttributes(layer, (1u << 0) | (1u << 3) | (1u << 7), declaration, &stream, 1, 0, 0, nullptr);
    EXPECT_TRUE(fake.calls.empty());
    BindVertexAttributes(layer, (1u << 0) | (1u << 3), declaration, &stream, 1, 0, 0, nullptr);
    EXPECT_EQ(fake.Count("glDisableVertexAttribArray"), 1u);
    EXPECT_EQ(fake.Last("glDisableVertexAttribArray")->args[0], 2);
}

TEST_F(GLVertexInputTest, BaseVertexMovesEveryOffsetByWholeVertices)
{
    const GLVertexDeclaration declaration(layout);
    const GLVertexStream stream{7, 32};
    BindVertexAttributes(layer, (1u << 0) | (1u << 3), declaration, &stream, 1, 10, 0, nullptr);
    const std::vector<FakeGLCall> pointers = fake.CallsOf("glVertexAttribPointer");
    ASSERT_EQ(pointers.size(), 2u);
    // Ten vertices of 32 bytes are 320; the second channel adds its own 24.
    EXPECT_EQ(pointers[0].args[5], 320);
    EXPECT_EQ(pointers[1].args[5], 344);
}

TEST_F(GLVertexInputTest, DefaultStreamAndAttributeLimit)
{
    // Puts the channel in stream 1, while one stream is bound.
    layout.channels[2] = {1, 0, 2, 4};
    const GLVertexDeclaration declaration(layout);
    const GLVertexStream stream{7, 48};
    const GLVertexStream defaults{9, 4};
    BindVertexAttributes(layer, (1u << 0) | (1u << 2), declaration, &stream, 1, 0, 0, &defaults);
    EXPECT_EQ(fake.Count("glVertexAttribPointer"), 1u);
    BindVertexAttributes(layer, (1u << 0) | (1u << 2), declaration, &stream, 1, 0, 100, &defaults);
    // One more call, not two: attribute 0 is unchanged, and just the channel from the default
    // stream is new.
    EXPECT_EQ(fake.Count("glVertexAttribPointer"), 2u);
    EXPECT_EQ(fake.Last("glVertexAttribPointer")->args, (std::vector<double>{1, 4, 0x1401, 1, 4, 0}));

    LogCapture capture;
    GetGLCaps().maxVertexAttributes = 4;
    layout.channels[2] = {0, 44, 2, 4};
    const GLVertexDeclaration wide(layout);
    // 0x8F selects channels 0 to 3 and 7, five against a limit of four.
    BindVertexAttributes(layer, 0x8F, wide, &stream, 1, 0, 0, nullptr);
    ASSERT_EQ(capture.Printed().size(), 1u);
    EXPECT_EQ(capture.Printed()[0], "OpenGL warning: Trying to bind too many vertex attributes (got 4 max is 4).\n");
}
}

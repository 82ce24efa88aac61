/*
 * Checks the two halves of the Vulkan graphics state. FillGraphicsPipelineCreateInfo expands a
 * GraphicsPipelineKey, with the program, state objects and render pass it refers to, into the
 * create-info block of a pipeline; ApplyDynamicStateAndPipeline compares a wanted VKRenderState
 * with the applied one and records only the differences. The fixture holds a key that points at
 * its own program and layout, so a test changes these in place and fills again. Other tests cover
 * the resets, the byte form of the key and the stage query. Recorded commands land in the fake's
 * call list, which is compared as text.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The numbers are not followed as pointers here; they only have to be distinct and non-null so
// that a test recognises the handle again.
template<typename Handle>
Handle FakeHandle(uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

// A key with one subpass writing the given colour formats (none: a depth-only
// pass over one depth attachment).
RenderPassKeyVK PassKey(std::vector<VkFormat> colors, uint8_t sampleBits = 0)
{
    // For one R8G8B8A8_UNORM colour the bytes are: attachment count 1, attachment {37, 0}, subpass
    // count 1, and in the subpass a colour count of 1 with attachment index 0 at byte 3. Bytes not
    // written keep the zeros of a new key.
    RenderPassKeyVK key;
    // Taken before the depth format is pushed, after which the list is no longer empty.
    const bool depthOnly = colors.empty();
    if (depthOnly)
        colors.push_back(VK_FORMAT_D32_SFLOAT);
    key.bytes[0] = uint8_t(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
    {
        // A format takes one byte. The ones used here fit: 37, 108 and 126.
        key.Attachment(uint32_t(i))[0] = uint8_t(colors[i]);
        key.Attachment(uint32_t(i))[1] = uint8_t(sampleBits | (depthOnly ? RenderPassKeyVK::kDepthBit : 0));
    }
    key.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
    uint8_t* subpass = key.Subpass(0);
    // The depth attachment counts as an attachment but not as a colour output, so a depth-only
    // subpass writes zero colours and the index loop below is skipped.
    subpass[0] = depthOnly ? 0 : uint8_t(colors.size());
    for (size_t i = 0; !depthOnly && i < colors.size(); ++i)
        subpass[3 + i] = uint8_t(i);
    return key;
}

// Writes all four channels and uses one operation for both colour and alpha; members not set stay
// zero.
GfxBlendTargetDesc BlendTarget(uint8_t src, uint8_t dst, uint8_t srcAlpha, uint8_t dstAlpha, uint8_t op)
{
    GfxBlendTargetDesc target = {};
    target.writeMask = 0xF;
    target.srcBlend = src;
    target.dstBlend = dst;
    target.srcBlendAlpha = srcAlpha;
    target.dstBlendAlpha = dstAlpha;
    target.blendOp = op;
    target.blendOpAlpha = op;
    return target;
}

// Graphics states over the scripted driver: a program with vertex and fragment
// stages reading position (channel 0, location 0) and colour (channel 3, location
// 1), a one-stream layout holding only the position, and a pass with one RGBA8
// colour attachment.
class GraphicsStateVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Device.physicalDevice = VulkanFake::GpuHandle(0);
        m_Device.maxVertexInputBindingStride = 2048;

        m_Program.stages[VKPipelineProgramInfo::kVertexStage].stage = VK_SHADER_STAGE_VERTEX_BIT;
        m_Program.stages[VKPipelineProgramInfo::kVertexStage].module = FakeHandle<VkShaderModule>(0x51);
        m_Program.stages[VKPipelineProgramInfo::kFragmentStage].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        m_Program.stages[VKPipelineProgramInfo::kFragmentStage].module = FakeHandle<VkShaderModule>(0x52);
        m_Program.layout = FakeHandle<VkPipelineLayout>(0x61);
        // Bit n asks for channel n, so the mask is 0x9, and attributeLocations is indexed by the
        // same channel number.
        m_Program.vertexInputMask = (1u << 0) | (1u << 3);
        m_Program.attributeLocations[0] = 0;
        m_Program.attributeLocations[3] = 1;

        memset(&m_Layout, 0, sizeof(m_Layout));
        m_Layout.channels[0] = ChannelInfo{0, 0, 0, 3};

        // The key stores addresses. Edits to m_Program or m_Layout therefore take effect at the
        // next Fill without touching the key.
        m_State.key.program = &m_Program;
        m_State.key.streamCount = 1;
        m_State.key.streamStrides[0] = 12;
        m_State.key.vertexLayout = &m_Layout;
        m_State.key.renderPass = PassKey({VK_FORMAT_R8G8B8A8_UNORM});
    }

    // Rebuilds the one m_Block from the current key and device and returns a reference to it. A
    // reference kept from an earlier call shows the new contents afterwards, so check a result
    // before filling again. No render pass cache is passed.
    const VKPipelineCreateInfoBlock& Fill()
    {
        FillGraphicsPipelineCreateInfo(m_Block, m_State.key, nullptr, m_Device);
        return m_Block;
    }

    VulkanFake m_Fake;
    VKPipelineDeviceInfo m_Device;
    VKPipelineProgramInfo m_Program;
    ChannelLayout m_Layout;
    VKRenderState m_State;
    VKPipelineCreateInfoBlock m_Block;
};

// The vertex stage is present in every case. The fragment stage joins it when the pass has colour,
// when bit 0x1 of the program flags is set, or when the device demands one; any one of these is
// enough.
TEST_F(GraphicsStateVKTest, FragmentStageIsLeftOutOfPassesWithoutColourUnlessItIsNeeded)
{
    struct Case
    {
        const char* name;
        bool depthOnly;
        uint32_t programFlags;
        bool deviceNeedsFragment;
        uint32_t stages;
    };
    const Case cases[] = {
        {"colour pass", false, 0, false, 2},
        {"depth-only pass", true, 0, false, 1},
        {"depth-only, fragment with effects", true, 0x1, false, 2},
        {"depth-only, device needs a fragment stage", true, 0, true, 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_State.key.renderPass = test.depthOnly ? PassKey({}) : PassKey({VK_FORMAT_R8G8B8A8_UNORM});
        m_Program.flags = test.programFlags;
        m_Device.fragmentStageAlways = test.deviceNeedsFragment;
        const VKPipelineCreateInfoBlock& block = Fill();
        ASSERT_EQ(test.stages, block.pipeline.stageCount);
        EXPECT_EQ(VK_SHADER_STAGE_VERTEX_BIT, block.pipeline.pStages[0].stage);
        if (test.stages == 2)
        {
            EXPECT_EQ(FakeHandle<VkShaderModule>(0x52), block.pipeline.pStages[1].module);
        }
        EXPECT_EQ(test.depthOnly ? 0u : 1u, block.colorBlend.attachmentCount);
        EXPECT_EQ(FakeHandle<VkPipelineLayout>(0x61), block.pipeline.layout);
        EXPECT_EQ(-1, block.pipeline.basePipelineIndex);
    }
}

// Depth runs from 1 at the near plane to 0 at the far one, so a less test has to become greater.
// Stencil values are not depths and keep their comparison.
TEST_F(GraphicsStateVKTest, DepthComparesAreReversedAndStencilComparesKept)
{
    DeviceDepthState depth = {};
    DeviceStencilState stencil = {};
    m_State.key.depth = &depth;
    m_State.key.stencil = &stencil;
    struct Case
    {
        uint8_t function;
        VkCompareOp depth;
        VkCompareOp stencil;
    };
    // less-equal, less, greater-equal, disabled
    const Case cases[] = {
        {4, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL},
        {2, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_LESS},
        {7, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL},
        {0, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_ALWAYS},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(int(test.function));
        // Depth writes are on in every row. Vulkan skips depth writes when the depth test is off,
        // so the disabled function 0 still expects the test enabled, with a compare that lets
        // everything through.
        depth.sourceState = GfxDepthState{1, test.function};
        // The front face gets three different operations, so two of them swapped would show. The
        // masks 0x0F and 0xF0 differ to the same effect, and the back face has its own function,
        // which must not follow the front.
        stencil.sourceState = GfxStencilState{1, 0x0F, 0xF0, 0, {test.function, 2, 1, 6}, {8, 0, 0, 0}};
        const VKPipelineCreateInfoBlock& block = Fill();
        EXPECT_TRUE(block.depthStencil.depthTestEnable);
        EXPECT_TRUE(block.depthStencil.depthWriteEnable);
        EXPECT_EQ(test.depth, block.depthStencil.depthCompareOp);
        EXPECT_TRUE(block.depthStencil.stencilTestEnable);
        EXPECT_EQ(test.stencil, block.depthStencil.front.compareOp);
        EXPECT_EQ(VK_STENCIL_OP_REPLACE, block.depthStencil.front.passOp);
        EXPECT_EQ(VK_STENCIL_OP_ZERO, block.depthStencil.front.failOp);
        EXPECT_EQ(VK_STENCIL_OP_INCREMENT_AND_WRAP, block.depthStencil.front.depthFailOp);
        EXPECT_EQ(0x0Fu, block.depthStencil.front.compareMask);
        EXPECT_EQ(0xF0u, block.depthStencil.front.writeMask);
        EXPECT_EQ(VK_COMPARE_OP_ALWAYS, block.depthStencil.back.compareOp);
    }

    // Without state objects: no depth test, stencil off with plain faces.
    m_State.key.depth = nullptr;
    m_State.key.stencil = nullptr;
    const VKPipelineCreateInfoBlock& block = Fill();
    EXPECT_FALSE(block.depthStencil.depthTestEnable);
    EXPECT_EQ(VK_COMPARE_OP_ALWAYS, block.depthStencil.depthCompareOp);
    EXPECT_FALSE(block.depthStencil.stencilTestEnable);
    EXPECT_EQ(255u, block.depthStencil.back.writeMask);
    EXPECT_EQ(1.0f, block.depthStencil.maxDepthBounds);
}

TEST_F(GraphicsStateVKTest, BlendingFollowsFactorsAndTheAttachmentFormat)
{
    DeviceBlendState blend = {};
    m_State.key.blend = &blend;
    struct Case
    {
        const char* name;
        GfxBlendTargetDesc target;
        VkFormat format;
        // Device support for logic operations. In the xor row the logic operation takes the place
        // of blending, so no row expects both at once.
        bool logicOps;
        bool blending;
        bool logicOp;
        const char* printed;
    };
    const Case cases[] = {
        {"one/zero with max is a copy", BlendTarget(1, 0, 1, 0, 4), VK_FORMAT_R8G8B8A8_UNORM, false, false, false, nullptr},
        {"alpha blending", BlendTarget(5, 10, 1, 0, 0), VK_FORMAT_R8G8B8A8_UNORM, false, true, false, nullptr},
        {"logic xor", BlendTarget(5, 10, 1, 0, 15), VK_FORMAT_R8G8B8A8_UNORM, true, false, true, nullptr},
        {"format without blending", BlendTarget(5, 10, 1, 0, 0), VK_FORMAT_R32G32B32A32_SINT, false, false, false,
            "Vulkan: Blending not supported for format 108\n"},
    };
    // This format renders but lacks the blend bit, so the factors that blend on R8G8B8A8_UNORM are
    // switched off and a message names the format by its VkFormat value, 108.
    m_Fake.formatProperties[VK_FORMAT_R32G32B32A32_SINT] = VkFormatProperties{0, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, 0};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        blend.sourceState.renderTarget[0] = test.target;
        m_State.key.renderPass = PassKey({test.format});
        m_Device.logicOp = test.logicOps;
        LogCapture capture;
        const VKPipelineCreateInfoBlock& block = Fill();
        ASSERT_EQ(1u, block.colorBlend.attachmentCount);
        const VkPipelineColorBlendAttachmentState& attachment = block.colorBlend.pAttachments[0];
        EXPECT_EQ(test.blending, attachment.blendEnable != VK_FALSE);
        EXPECT_EQ(test.logicOp, block.colorBlend.logicOpEnable != VK_FALSE);
        EXPECT_EQ(test.logicOp ? VK_LOGIC_OP_XOR : VK_LOGIC_OP_NO_OP, block.colorBlend.logicOp);
        if (test.blending)
        {
            EXPECT_EQ(VK_BLEND_FACTOR_SRC_ALPHA, attachment.srcColorBlendFactor);
            EXPECT_EQ(VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, attachment.dstColorBlendFactor);
            EXPECT_EQ(VK_BLEND_OP_ADD, attachment.colorBlendOp);
        }
        else
        {
            // With blending off the expected factor is a fixed ONE, whatever the row asked for (0
            // or 10).
            EXPECT_EQ(VK_BLEND_FACTOR_ONE, attachment.dstColorBlendFactor);
        }
        if (test.printed != nullptr)
        {
            ASSERT_EQ(1u, capture.Printed().size());
            EXPECT_EQ(test.printed, capture.Printed()[0]);
        }
        else
        {
            EXPECT_TRUE(capture.Printed().empty());
        }
    }

    // Write masks convert bit by bit; a second target's record is used only with
    // independent blending on the device.
    blend.sourceState.renderTarget[0] = BlendTarget(1, 0, 1, 0, 0);
    // The engine's mask has red as 8 and alpha as 1, the reverse of Vulkan's order. 8 | 1 reads
    // the same both ways; it is the 4 of the second target that proves the conversion, since
    // Vulkan's own 4 would be blue and green is expected.
    blend.sourceState.renderTarget[0].writeMask = 8 | 1;
    blend.sourceState.renderTarget[1] = BlendTarget(1, 0, 1, 0, 0);
    blend.sourceState.renderTarget[1].writeMask = 4;
    blend.sourceState.separateMRTBlend = 1;
    m_State.key.renderPass = PassKey({VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
    for (bool independent : {false, true})
    {
        // Vulkan requires identical blend states on all attachments unless independentBlend is
        // enabled. Without it the second attachment repeats red and alpha from target 0, even
        // though separateMRTBlend is set.
        m_Device.independentBlend = independent;
        const VKPipelineCreateInfoBlock& block = Fill();
        ASSERT_EQ(2u, block.colorBlend.attachmentCount);
        EXPECT_EQ(VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_A_BIT, block.blendAttachments[0].colorWriteMask);
        EXPECT_EQ(independent ? VkColorComponentFlags(VK_COLOR_COMPONENT_G_BIT) : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_A_BIT,
            block.blendAttachments[1].colorWriteMask);
    }
}

TEST_F(GraphicsStateVKTest, TopologiesAndTessellation)
{
    struct Case
    {
        uint8_t topology;
        VkPrimitiveTopology expected;
        // Vertices per patch once a hull stage is present. Topologies 0 and 2 both draw as
        // triangle lists but need 3 and 4, so the count has to come from the engine's topology and
        // not from the converted one.
        uint32_t controlPoints;
    };
    const Case cases[] = {
        {0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 3},
        {1, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, 0},
        {2, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 4},
        {3, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, 2},
        {4, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, 0},
        {5, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(int(test.topology));
        m_State.key.primitiveType = test.topology;
        // Cleared again because the second half of the previous row left a hull stage in the
        // shared program.
        m_Program.stages[VKPipelineProgramInfo::kHullStage].module = VK_NULL_HANDLE;
        const VKPipelineCreateInfoBlock& plain = Fill();
        EXPECT_EQ(test.expected, plain.inputAssembly.topology);
        EXPECT_EQ(nullptr, plain.pipeline.pTessellationState);

        m_Program.stages[VKPipelineProgramInfo::kHullStage].module = FakeHandle<VkShaderModule>(0x53);
        const VKPipelineCreateInfoBlock& tessellated = Fill();
        EXPECT_EQ(VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, tessellated.inputAssembly.topology);
        ASSERT_NE(nullptr, tessellated.pipeline.pTessellationState);
        EXPECT_EQ(test.controlPoints, tessellated.pipeline.pTessellationState->patchControlPoints);
        EXPECT_EQ(3u, tessellated.pipeline.stageCount);
    }
}

TEST_F(GraphicsStateVKTest, VertexInputTakesEveryProgramInput)
{
    m_State.key.streamCount = 2;
    // Above the limit of 2048. The stride is reported in the log but passed on unchanged.
    m_State.key.streamStrides[1] = 4000;
    LogCapture capture;
    const VKPipelineCreateInfoBlock& block = Fill();
    ASSERT_EQ(2u, block.vertexInput.vertexBindingDescriptionCount);
    EXPECT_EQ(4000u, block.vertexInput.pVertexBindingDescriptions[1].stride);
    ASSERT_EQ(1u, capture.Printed().size());
    EXPECT_EQ("Error: Vertex input binding stride (4000) is above the device limit (2048)\n", capture.Printed()[0]);

    ASSERT_EQ(2u, block.vertexInput.vertexAttributeDescriptionCount);
    const VkVertexInputAttributeDescription& position = block.vertexInput.pVertexAttributeDescriptions[0];
    EXPECT_EQ(0u, position.location);
    EXPECT_EQ(VK_FORMAT_R32G32B32_SFLOAT, position.format);
    // The colour the layout lacks still gets its attribute.
    const VkVertexInputAttributeDescription& color = block.vertexInput.pVertexAttributeDescriptions[1];
    EXPECT_EQ(1u, color.location);
    // The program's input decides whether there is an attribute. The empty colour channel of the
    // layout only leaves the format open, and R8G8B8A8_UNORM is expected for it.
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, color.format);

    m_State.key.vertexLayout = nullptr;
    // Without a layout there are no bindings or attributes, even though the key has two streams
    // and the program two inputs. This refills the block, so position and color above must not be
    // read any more.
    const VKPipelineCreateInfoBlock& none = Fill();
    EXPECT_EQ(0u, none.vertexInput.vertexBindingDescriptionCount);
    EXPECT_EQ(0u, none.vertexInput.vertexAttributeDescriptionCount);

    struct Case
    {
        uint32_t format;
        uint32_t dimension;
        VkFormat expected;
    };
    // The last two rows lie just past the ends: format 13 after 12 and dimension 5 after 4, and
    // both give VK_FORMAT_UNDEFINED.
    const Case formats[] = {
        {2, 4, VK_FORMAT_R8G8B8A8_UNORM},
        {1, 2, VK_FORMAT_R16G16_SFLOAT},
        {6, 3, VK_FORMAT_R16G16B16_SNORM},
        {12, 1, VK_FORMAT_R32_SINT},
        {13, 1, VK_FORMAT_UNDEFINED},
        {0, 5, VK_FORMAT_UNDEFINED},
    };
    for (const Case& test : formats)
    {
        EXPECT_EQ(test.expected, VertexAttributeFormat(test.format, test.dimension)) << test.format << " " << test.dimension;
    }
}

TEST_F(GraphicsStateVKTest, RasterizationReadsTheRasterStateAndPassFlags)
{
    DeviceRasterState raster = {};
    // The raster state's biases and the global ones add up and change sign because depth is
    // reversed: -(3 + 1.0) = -4 and -(1.5 + 0.5) = -2.
    raster.sourceState = GfxRasterState{2, 3, 1.5f, 1};
    m_State.key.raster = &raster;
    m_State.key.globalDepthBias = 1.0f;
    m_State.key.globalSlopeBias = 0.5f;
    struct Case
    {
        // 0x10 turns the winding around and 0x20 beside it turns it back, so 0x30 is clockwise
        // again.
        uint8_t passFlags;
        // 255 leaves the raster state's back-face culling alone; 0 and 1 override it with none and
        // front.
        uint8_t forcedCull;
        VkFrontFace front;
        VkCullModeFlags cull;
        VkPolygonMode mode;
    };
    const Case cases[] = {
        {0x00, 255, VK_FRONT_FACE_CLOCKWISE, VK_CULL_MODE_BACK_BIT, VK_POLYGON_MODE_FILL},
        {0x10, 255, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_CULL_MODE_BACK_BIT, VK_POLYGON_MODE_FILL},
        {0x30, 1, VK_FRONT_FACE_CLOCKWISE, VK_CULL_MODE_FRONT_BIT, VK_POLYGON_MODE_FILL},
        {0xF0, 0, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_CULL_MODE_NONE, VK_POLYGON_MODE_LINE},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(int(test.passFlags));
        m_State.key.flags = test.passFlags;
        m_State.key.forcedCullMode = test.forcedCull;
        const VKPipelineCreateInfoBlock& block = Fill();
        EXPECT_EQ(test.front, block.rasterization.frontFace);
        EXPECT_EQ(test.cull, block.rasterization.cullMode);
        EXPECT_EQ(test.mode, block.rasterization.polygonMode);
        EXPECT_FALSE(block.rasterization.depthClampEnable);
        EXPECT_TRUE(block.rasterization.depthBiasEnable);
        EXPECT_FLOAT_EQ(-4.0f, block.rasterization.depthBiasConstantFactor);
        EXPECT_FLOAT_EQ(-2.0f, block.rasterization.depthBiasSlopeFactor);
    }

    // Without a raster state neither the 0x10 flag nor the global constant bias still in the key
    // has an effect.
    m_State.key.raster = nullptr;
    m_State.key.flags = 0x10;
    const VKPipelineCreateInfoBlock& block = Fill();
    EXPECT_EQ(VK_FRONT_FACE_CLOCKWISE, block.rasterization.frontFace);
    EXPECT_EQ(VK_CULL_MODE_NONE, block.rasterization.cullMode);
    EXPECT_EQ(0.0f, block.rasterization.depthBiasConstantFactor);
}

TEST_F(GraphicsStateVKTest, PassSamplesAndDynamicStatesAndRenderPass)
{
    m_State.key.renderPass = PassKey({VK_FORMAT_R8G8B8A8_UNORM}, 2);
    RenderPassCacheVK passes(VulkanFake::DeviceHandle());
    // Called directly because Fill passes no cache, and this test is about the render pass that
    // the cache supplies.
    FillGraphicsPipelineCreateInfo(m_Block, m_State.key, &passes, m_Device);
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, m_Block.multisample.rasterizationSamples);
    EXPECT_NE(VK_NULL_HANDLE, m_Block.pipeline.renderPass);
    // A second lookup with the same key must return the same pass instead of a new one.
    EXPECT_EQ(passes.Get(m_State.key.renderPass), m_Block.pipeline.renderPass);
    ASSERT_EQ(3u, m_Block.dynamicState.dynamicStateCount);
    EXPECT_EQ(VK_DYNAMIC_STATE_VIEWPORT, m_Block.dynamicState.pDynamicStates[0]);
    EXPECT_EQ(VK_DYNAMIC_STATE_SCISSOR, m_Block.dynamicState.pDynamicStates[1]);
    EXPECT_EQ(VK_DYNAMIC_STATE_STENCIL_REFERENCE, m_Block.dynamicState.pDynamicStates[2]);
    EXPECT_EQ(1u, m_Block.viewport.viewportCount);
    EXPECT_EQ(1u, m_Block.viewport.scissorCount);
    passes.Destroy();
}

// Pipeline lookup for ApplyDynamicStateAndPipeline. It ignores the key and returns what context
// points to, so a test picks the result, including a null handle for a failed lookup.
VkPipeline FixedPipeline(const GraphicsPipelineKey&, void* context)
{
    return *static_cast<VkPipeline*>(context);
}

TEST_F(GraphicsStateVKTest, DynamicStateIsRecordedOnlyWhenItChanges)
{
    VkCommandBuffer commands = FakeHandle<VkCommandBuffer>(0x71);
    VkPipeline pipeline = FakeHandle<VkPipeline>(0x81);
    VKRenderState applied;
    // Puts the applied state into a form that differs from the wanted one in every part, so the
    // first call records all four commands.
    ResetAppliedState(applied);
    m_State.viewport[2] = 320;
    m_State.viewport[3] = 240;
    memcpy(m_State.scissor, m_State.viewport, sizeof(m_State.viewport));
    m_State.stencilReference = 3;

    m_Fake.calls.clear();
    ASSERT_TRUE(ApplyDynamicStateAndPipeline(applied, commands, m_State, FixedPipeline, &pipeline));
    // Handles are logged in decimal: 0x71 is 113 and 0x81 is 129. The order counts as well, with
    // the pipeline bound last.
    const std::vector<std::string> first = {"vkCmdSetScissor 113 first=0 count=1 0,0,320,240", "vkCmdSetViewport 113 first=0 count=1 0,0,320,240",
        "vkCmdSetStencilReference 113 faces=3 reference=3", "vkCmdBindPipeline 113 point=0 pipeline=129"};
    EXPECT_EQ(first, m_Fake.calls);

    // The same state again records nothing; a new viewport only that.
    m_Fake.calls.clear();
    ASSERT_TRUE(ApplyDynamicStateAndPipeline(applied, commands, m_State, FixedPipeline, &pipeline));
    EXPECT_TRUE(m_Fake.calls.empty());
    m_State.viewport[0] = 10;
    ASSERT_TRUE(ApplyDynamicStateAndPipeline(applied, commands, m_State, FixedPipeline, &pipeline));
    EXPECT_EQ(std::vector<std::string>{"vkCmdSetViewport 113 first=0 count=1 10,0,320,240"}, m_Fake.calls);

    // No pipeline: false, nothing bound, and the bound one is kept.
    m_Fake.calls.clear();
    VkPipeline none = VK_NULL_HANDLE;
    EXPECT_FALSE(ApplyDynamicStateAndPipeline(applied, commands, m_State, FixedPipeline, &none));
    EXPECT_TRUE(m_Fake.calls.empty());
    // The bound pipeline stays on record because no bind took place; on the command buffer it is
    // still the current one.
    EXPECT_EQ(pipeline, applied.boundPipeline);

    // After a reset of the applied state everything is recorded again.
    ResetAppliedState(applied);
    ASSERT_TRUE(ApplyDynamicStateAndPipeline(applied, commands, m_State, FixedPipeline, &pipeline));
    EXPECT_EQ(4u, m_Fake.calls.size());
}

TEST_F(GraphicsStateVKTest, ResetsKeepWhatTheyShould)
{
    DeviceDepthState depth = {};
    m_State.key.depth = &depth;
    m_State.key.forcedCullMode = 2;
    m_State.viewport[2] = 5;
    m_State.boundPipeline = FakeHandle<VkPipeline>(0x81);
    VKRenderState state = m_State;
    // Clears the program, state objects, forced cull, viewport, stencil reference and bound
    // pipeline. Vertex layout, strides and render pass survive until ResetGraphicsState.
    ResetPipelineState(state);
    EXPECT_EQ(nullptr, state.key.program);
    EXPECT_EQ(nullptr, state.key.depth);
    EXPECT_EQ(GraphicsPipelineKey::kNoForcedCull, state.key.forcedCullMode);
    EXPECT_EQ(0, state.viewport[2]);
    EXPECT_EQ(0xFFFFFFFFu, state.stencilReference);
    EXPECT_EQ(VK_NULL_HANDLE, state.boundPipeline);
    EXPECT_EQ(&m_Layout, state.key.vertexLayout);
    EXPECT_EQ(12u, state.key.streamStrides[0]);
    EXPECT_TRUE(state.key.renderPass == m_State.key.renderPass);

    ResetGraphicsState(state);
    EXPECT_EQ(nullptr, state.key.vertexLayout);
    EXPECT_EQ(0u, state.key.streamCount);
    EXPECT_TRUE(state.key.renderPass == RenderPassKeyVK());
}

TEST_F(GraphicsStateVKTest, PipelineKeysAreCanonicalBytes)
{
    GraphicsPipelineKey fresh;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&fresh);
    // Looks at every byte, padding too, since a stray value there would make equal keys differ
    // when taken as bytes.
    for (size_t i = 0; i < sizeof(fresh); ++i)
    {
        const bool cullByte = i == offsetof(GraphicsPipelineKey, forcedCullMode);
        ASSERT_EQ(cullByte ? 255 : 0, bytes[i]) << i;
    }

    // Two streams after four leave strides 2 and 3 zero: the key of two streams alone.
    const uint32_t four[] = {12, 0x10010, 24, 32};
    const uint32_t two[] = {12, 16};
    GraphicsPipelineKey reused;
    reused.SetVertexStreams(four, 4, &m_Layout);
    // 0x10010 comes back as 0x10: only the low 16 bits of a stride are kept.
    EXPECT_EQ(16u, reused.streamStrides[1]);
    reused.SetVertexStreams(two, 2, &m_Layout);
    GraphicsPipelineKey direct;
    direct.SetVertexStreams(two, 2, &m_Layout);
    EXPECT_TRUE(reused == direct);
    EXPECT_EQ(0u, reused.streamStrides[3]);
}
} // namespace

// The render state answers which stages its program has; type 0 only whether one is bound.
TEST(VKRenderStateTest, HasStageAnswersFromTheKeysProgram)
{
    VKRenderState state;
    for (int type = 0; type <= 6; ++type)
        EXPECT_FALSE(state.HasStage(type)) << type;
    VKPipelineProgramInfo program = {};
    program.stages[VKPipelineProgramInfo::kVertexStage].module = reinterpret_cast<VkShaderModule>(uintptr_t(1));
    program.stages[VKPipelineProgramInfo::kFragmentStage].module = reinterpret_cast<VkShaderModule>(uintptr_t(2));
    // HasStage reads the program through this pointer, so the hull module set further down is seen
    // without assigning the key again.
    state.key.program = &program;
    const bool expected[] = {true, true, true, false, false, false, false};
    for (int type = 0; type <= 6; ++type)
        EXPECT_EQ(expected[type], state.HasStage(type)) << type;
    program.stages[VKPipelineProgramInfo::kHullStage].module = reinterpret_cast<VkShaderModule>(uintptr_t(3));
    EXPECT_TRUE(state.HasStage(4));
    EXPECT_FALSE(state.HasStage(5));
    // A negative type is answered with false instead of being used as an index.
    EXPECT_FALSE(state.HasStage(-1));
}

/*
 * Turns engine render state into Vulkan graphics pipeline descriptions and records the state that
 * stays outside the pipeline. The VKRenderState methods gather the bound program, its layouts,
 * textures and built-in matrix slots, and keep the pipeline key in step with them.
 * FillGraphicsPipelineCreateInfo expands such a key into a block of create infos, with one helper
 * for each larger group of state. At a draw, ApplyDynamicStateAndPipeline compares a wanted state
 * with the applied one, records only the differences and binds the pipeline that the key selects.
 * The reset functions at the end decide how much of a state is forgotten, and so how much is
 * recorded again.
 */
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
// Engine primitive types, as meshes store them.
enum : uint8_t
{
    // Topology and PatchControlPoints both switch on these values, so a new primitive type needs a
    // case in each; without one it is drawn as a triangle list.
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
    kTopologyQuads = 2,
    kTopologyLines = 3,
    kTopologyLineStrip = 4,
    kTopologyPoints = 5,
};

// Engine blend factors 0-10 (zero, one, destination colour, source colour, one minus
// destination colour, source alpha, one minus source colour, destination alpha, one
// minus destination alpha, source alpha saturate, one minus source alpha).
const VkBlendFactor kBlendFactors[] = {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_DST_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
// Engine logical operations 5-20.
const VkLogicOp kLogicOps[] = {VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET, VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED, VK_LOGIC_OP_NO_OP,
    VK_LOGIC_OP_INVERT, VK_LOGIC_OP_AND, VK_LOGIC_OP_NAND, VK_LOGIC_OP_OR, VK_LOGIC_OP_NOR, VK_LOGIC_OP_XOR, VK_LOGIC_OP_EQUIVALENT,
    VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED};
// Logical operations share the number range of the blend operations: 0-4 blend, 5-20 are logical.
// The table index is the operation minus 5, so operation 7 reads kLogicOps[2], VK_LOGIC_OP_COPY.
constexpr uint8_t kFirstLogicOp = 5;
constexpr uint8_t kLastLogicOp = 20;
// Engine compare functions 0-8 (disabled, never, less, equal, less-equal, greater,
// not-equal, greater-equal, always). Depth is rendered reversed, so its comparisons
// turn around; stencil ones do not.
const VkCompareOp kReversedDepthCompare[] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_EQUAL,
    VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
const VkCompareOp kStencilCompare[] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_LESS, VK_COMPARE_OP_EQUAL,
    VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};

// Rows by engine vertex format, columns by dimension 1-4.
const VkFormat kVertexFormats[13][4] = {
    {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT},
    {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT},
    {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
    {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
    {VK_FORMAT_R8_SNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8B8_SNORM, VK_FORMAT_R8G8B8A8_SNORM},
    {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
    {VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16_SNORM, VK_FORMAT_R16G16B16A16_SNORM},
    {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT},
    {VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT},
    {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT},
    {VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16_SINT, VK_FORMAT_R16G16B16A16_SINT},
    {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT},
    {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT},
};

// The array size is deduced from the table, so the bound follows when entries are added. An index
// past the end gives the fallback instead of reading beyond the table.
template<typename T, size_t N>
T Lookup(const T (&table)[N], uint32_t index, T fallback)
{
    return index < N ? table[index] : fallback;
}

// Factors above 10 fall back to one.
VkBlendFactor BlendFactor(uint8_t factor)
{
    return Lookup(kBlendFactors, factor, VK_BLEND_FACTOR_ONE);
}

// Engine operations 0-4 have the same numbers as VkBlendOp (add, subtract, reverse subtract, min,
// max), so a cast is enough. Anything higher becomes add, including a logical operation on a
// device without logicOp, which FillColorBlend passes on to here.
VkBlendOp BlendOp(uint8_t op)
{
    return op <= 4 ? VkBlendOp(op) : VK_BLEND_OP_ADD;
}

// Engine operations 0-7 are numbered as VkStencilOp is, from keep to decrement-and-wrap; other
// values keep the stencil.
VkStencilOp StencilOp(uint8_t op)
{
    return op <= 7 ? VkStencilOp(op) : VK_STENCIL_OP_KEEP;
}

// Operations and comparison come from the face, but both masks come from the shared stencil state,
// so front and back always get the same read and write mask.
VkStencilOpState StencilFace(const GfxStencilState& stencil, const GfxStencilFaceDesc& face)
{
    VkStencilOpState state = {};
    state.failOp = StencilOp(face.fail);
    state.passOp = StencilOp(face.pass);
    state.depthFailOp = StencilOp(face.zFail);
    state.compareOp = Lookup(kStencilCompare, face.func, VK_COMPARE_OP_ALWAYS);
    state.compareMask = stencil.readMask;
    state.writeMask = stencil.writeMask;
    // Ignored by the pipeline, because the stencil reference is one of its dynamic states;
    // ApplyDynamicStateAndPipeline records the real value.
    state.reference = 0;
    return state;
}

// Engine write mask bits red 8, green 4, blue 2, alpha 1.
VkColorComponentFlags WriteMask(uint8_t mask)
{
    // The engine's bit order is the reverse of Vulkan's, where red is 1 and alpha is 8, so the
    // mask can't be cast. Mask 12 (red and green) becomes 3.
    VkColorComponentFlags flags = 0;
    if (mask & 8)
        flags |= VK_COLOR_COMPONENT_R_BIT;
    if (mask & 4)
        flags |= VK_COLOR_COMPONENT_G_BIT;
    if (mask & 2)
        flags |= VK_COLOR_COMPONENT_B_BIT;
    if (mask & 1)
        flags |= VK_COLOR_COMPONENT_A_BIT;
    return flags;
}

// Gives an attachment a complete set of values with blending off. FillColorBlend calls it before
// its early exits, so an attachment that skips blending still has defined factors and operations.
void SetBlendOff(VkPipelineColorBlendAttachmentState& attachment)
{
    attachment.blendEnable = VK_FALSE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
}

// Asks about optimal tiling only, not linear images. Without the entry point the format is taken
// to support blending.
bool FormatCanBlend(const VKPipelineDeviceInfo& device, VkFormat format)
{
    if (g_Vulkan.vkGetPhysicalDeviceFormatProperties == nullptr)
        return true;
    VkFormatProperties properties = {};
    g_Vulkan.vkGetPhysicalDeviceFormatProperties(device.physicalDevice, format, &properties);
    return (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0;
}

VkPrimitiveTopology Topology(uint8_t topology)
{
    switch (topology)
    {
        case kTopologyTriangleStrip:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        case kTopologyLines:
            return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case kTopologyLineStrip:
            return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case kTopologyPoints:
            return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        default:
            // Triangles, and quads, which reach the device as triangle lists.
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// Used only with tessellation, where a patch has one control point per corner of the primitive.
// Quads stay four-cornered here, whereas Topology treats them as triangle lists.
uint32_t PatchControlPoints(uint8_t topology)
{
    switch (topology)
    {
        case kTopologyTriangles:
            return 3;
        case kTopologyQuads:
            return 4;
        case kTopologyLines:
            return 2;
        case kTopologyPoints:
            return 1;
        default:
            return 0;
    }
}

// Only 1 and 2 cull; 0 and every other value draw both faces.
VkCullModeFlags CullMode(int32_t mode)
{
    if (mode == 1)
        return VK_CULL_MODE_FRONT_BIT;
    if (mode == 2)
        return VK_CULL_MODE_BACK_BIT;
    return VK_CULL_MODE_NONE;
}

// The first entry of a subpass record is its colour count. It is limited to kMaxAttachments, the
// size of the block's blendAttachments array, which FillColorBlend indexes up to this count. A
// subpass outside the key has no colours.
uint32_t SubpassColorCount(const RenderPassKeyVK& key, uint32_t subpass)
{
    if (subpass >= RenderPassKeyVK::kMaxSubpasses)
        return 0;
    const uint32_t count = key.Subpass(subpass)[0];
    return count < RenderPassKeyVK::kMaxAttachments ? count : RenderPassKeyVK::kMaxAttachments;
}

// Colour references start at entry 3 of the subpass record, so colour 1 reads entry 4. That entry
// is an index into the key's attachments, and the first word there is the format. An index outside
// the attachments gives VK_FORMAT_UNDEFINED. The subpass itself is not checked here, so callers
// pass one that SubpassColorCount accepted.
VkFormat SubpassColorFormat(const RenderPassKeyVK& key, uint32_t subpass, uint32_t color)
{
    const uint8_t attachment = key.Subpass(subpass)[3 + color];
    if (attachment >= key.GetAttachmentCount() || attachment >= RenderPassKeyVK::kMaxAttachments)
        return VK_FORMAT_UNDEFINED;
    return VkFormat(key.Attachment(attachment)[0]);
}

// Packs the program's present stages at the front of the block's array, since Vulkan reads
// stageCount consecutive entries. A program with only vertex (0) and geometry (4) stages fills
// entries 0 and 1. Without a program the count stays 0.
void FillStages(VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state, const VKPipelineDeviceInfo& device, uint32_t colorCount)
{
    uint32_t count = 0;
    const VKPipelineProgramInfo* program = state.program;
    if (program != nullptr)
    {
        // In a pass without colour attachments, such as a depth-only one, the fragment stage is
        // dropped unless the device insists on one or the program's flags say it has effects of
        // its own.
        const bool keepFragment =
            colorCount != 0 || device.fragmentStageAlways || (program->flags & VKPipelineProgramInfo::kFragmentEffectsFlags) != 0;
        for (int stage = 0; stage < VKPipelineProgramInfo::kStageCount; ++stage)
        {
            if (!program->HasStage(stage) || (stage == VKPipelineProgramInfo::kFragmentStage && !keepFragment))
                continue;
            block.stages[count] = program->stages[stage];
            // The copy above overwrote the structure type that FillGraphicsPipelineCreateInfo had
            // set, so it is set again.
            block.stages[count].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            ++count;
        }
    }
    block.pipeline.stageCount = count;
    block.pipeline.pStages = block.stages;
}

// Describes one binding per vertex stream and one attribute per channel the program reads. Without
// a layout both counts stay at the zero the block was cleared to, which is a valid pipeline
// without vertex input. With a layout but no program, only the bindings are described.
void FillVertexInput(VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state, const VKPipelineDeviceInfo& device)
{
    VkPipelineVertexInputStateCreateInfo& input = block.vertexInput;
    input.pVertexBindingDescriptions = block.bindings;
    input.pVertexAttributeDescriptions = block.attributes;
    if (state.vertexLayout == nullptr)
        return;
    // SetVertexStreams stores its count unchecked, so the limit is applied here to stay inside
    // bindings and streamStrides.
    const uint32_t streams = state.streamCount < uint32_t(GraphicsPipelineKey::kMaxStreams) ? state.streamCount : GraphicsPipelineKey::kMaxStreams;
    for (uint32_t i = 0; i < streams; ++i)
    {
        const uint32_t stride = state.streamStrides[i];
        if (stride > device.maxVertexInputBindingStride)
            PrintToLog("Error: Vertex input binding stride (%d) is above the device limit (%d)\n", int32_t(stride),
                int32_t(device.maxVertexInputBindingStride));
        block.bindings[i] = VkVertexInputBindingDescription{i, stride, VK_VERTEX_INPUT_RATE_VERTEX};
    }
    input.vertexBindingDescriptionCount = streams;
    if (state.program == nullptr)
        return;
    uint32_t count = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // Bit c of the mask stands for engine channel c, while the attributes are packed. With
        // mask 5, channels 0 and 2 become attributes 0 and 1, each keeping the shader location
        // from attributeLocations[c].
        if ((state.program->vertexInputMask & (1u << c)) == 0)
            continue;
        const ChannelInfo& channel = state.vertexLayout->channels[c];
        VkVertexInputAttributeDescription& attribute = block.attributes[count++];
        attribute.location = state.program->attributeLocations[c];
        attribute.binding = channel.stream;
        attribute.offset = channel.offset;
        // A channel the mesh lacks still feeds the program, from zeroed bytes.
        attribute.format = channel.dimension == 0 ? VK_FORMAT_R8G8B8A8_UNORM : VertexAttributeFormat(channel.format, channel.dimension);
    }
    input.vertexAttributeDescriptionCount = count;
}

// Sets defaults first and overrides them from the raster state. Without one the result is filled
// polygons, no culling, clockwise front faces and no bias.
void FillRasterization(VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state)
{
    VkPipelineRasterizationStateCreateInfo& raster = block.rasterization;
    raster.rasterizerDiscardEnable = VK_FALSE;
    raster.lineWidth = 1.0f;
    // Bias is always enabled and is not a dynamic state; zero factors make it have no effect. The
    // factors are baked into the pipeline, which is why the global biases are part of the key.
    raster.depthBiasEnable = VK_TRUE;
    raster.depthBiasClamp = 0.0f;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    if (state.raster == nullptr)
        return;
    const GfxRasterState& source = state.raster->sourceState;
    // Vulkan states the opposite of the engine flag: turning clipping off means depth is clamped
    // instead.
    raster.depthClampEnable = source.depthClip != 0 ? VK_FALSE : VK_TRUE;
    if ((state.flags & GraphicsPipelineKey::kWireframeBit) != 0)
        raster.polygonMode = VK_POLYGON_MODE_LINE;
    // A forced mode of 0 is a real override that turns culling off. Only kNoForcedCull (255) lets
    // the raster state's own mode through.
    raster.cullMode = CullMode(state.forcedCullMode == GraphicsPipelineKey::kNoForcedCull ? source.cullMode : state.forcedCullMode);
    // Each winding bit turns the front face around, so only their parity counts. Mirrored alone
    // (0x20) gives counter-clockwise; mirrored with an inverted projection (0x60) is two turns and
    // gives clockwise again.
    const uint32_t inversions = __builtin_popcount(uint32_t(state.flags & GraphicsPipelineKey::kWindingBits));
    raster.frontFace = (inversions & 1) == 0 ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // The device renders with reversed depth, so biases turn around too.
    raster.depthBiasConstantFactor = -(float(source.depthBias) + state.globalDepthBias);
    // The global bias is added before the sign turns: a slope bias of 1.5 with a global 0.5 gives
    // -2.0.
    raster.depthBiasSlopeFactor = -(source.slopeScaledDepthBias + state.globalSlopeBias);
}

// Without a depth state, test and write stay off, as the cleared block left them.
void FillDepthStencil(VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state)
{
    VkPipelineDepthStencilStateCreateInfo& depth = block.depthStencil;
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    if (state.depth != nullptr)
    {
        // Enabled even when the comparison always passes, because Vulkan writes no depth while the
        // depth test is off.
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = state.depth->sourceState.depthWrite != 0 ? VK_TRUE : VK_FALSE;
        // The table is indexed by the engine function: less-equal (4) becomes greater-or-equal. An
        // unknown function always passes.
        depth.depthCompareOp = Lookup(kReversedDepthCompare, state.depth->sourceState.depthFunc, VK_COMPARE_OP_ALWAYS);
    }
    depth.depthBoundsTestEnable = VK_FALSE;
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;
    // The stencil test is already off from the clearing; the faces still get neutral values that
    // keep the stencil and always pass.
    if (state.stencil == nullptr)
    {
        const VkStencilOpState plain = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 255, 255, 0};
        depth.front = plain;
        depth.back = plain;
        return;
    }
    const GfxStencilState& stencil = state.stencil->sourceState;
    depth.stencilTestEnable = stencil.stencilEnable != 0 ? VK_TRUE : VK_FALSE;
    depth.front = StencilFace(stencil, stencil.front);
    depth.back = StencilFace(stencil, stencil.back);
}

// Settles each colour attachment in turn: write mask first, then a logical operation, then
// blending. An attachment that leaves the loop body early keeps the values of SetBlendOff. Without
// a blend state, every channel is written unblended.
void FillColorBlend(VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state, const VKPipelineDeviceInfo& device, uint32_t subpass,
    uint32_t colorCount)
{
    VkPipelineColorBlendStateCreateInfo& blend = block.colorBlend;
    blend.logicOpEnable = VK_FALSE;
    blend.logicOp = VK_LOGIC_OP_NO_OP;
    // No entry in kBlendFactors refers to the blend constants, so their value does not affect the
    // result.
    for (float& constant : blend.blendConstants)
        constant = 1.0f;
    blend.attachmentCount = colorCount;
    blend.pAttachments = block.blendAttachments;
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        VkPipelineColorBlendAttachmentState& attachment = block.blendAttachments[i];
        SetBlendOff(attachment);
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        if (state.blend == nullptr)
            continue;
        const GfxBlendState& source = state.blend->sourceState;
        // Vulkan requires equal blend states on all attachments unless the independentBlend
        // feature is enabled, so otherwise every attachment reads target 0. With separate
        // blending, attachment 2 reads target 2. The last condition sends attachments past the
        // engine's target limit back to target 0 as well.
        const bool separate = device.independentBlend && source.separateMRTBlend != 0 && i < uint32_t(kMaxSupportedRenderTargets);
        const GfxBlendTargetDesc& target = source.renderTarget[separate ? i : 0];
        attachment.colorWriteMask = WriteMask(target.writeMask);
        // Vulkan has a single logical operation for all attachments of a pipeline. One target
        // asking for it enables it for the whole pipeline, and if several targets do, the last one
        // decides which operation is used.
        if (target.blendOp >= kFirstLogicOp && target.blendOp <= kLastLogicOp && device.logicOp)
        {
            blend.logicOpEnable = VK_TRUE;
            blend.logicOp = kLogicOps[target.blendOp - kFirstLogicOp];
            continue;
        }
        const bool replaces = target.srcBlend == 1 && target.dstBlend == 0 && target.srcBlendAlpha == 1 && target.dstBlendAlpha == 0;
        if (replaces)
            continue;
        const VkFormat format = SubpassColorFormat(state.renderPass, subpass, i);
        // Vulkan does not allow blending on a format without the blend feature, so the attachment
        // is written unblended. The write mask set above still applies.
        if (!FormatCanBlend(device, format))
        {
            PrintToLog("Vulkan: Blending not supported for format %d\n", int32_t(format));
            continue;
        }
        attachment.blendEnable = VK_TRUE;
        attachment.srcColorBlendFactor = BlendFactor(target.srcBlend);
        attachment.dstColorBlendFactor = BlendFactor(target.dstBlend);
        attachment.srcAlphaBlendFactor = BlendFactor(target.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = BlendFactor(target.dstBlendAlpha);
        attachment.colorBlendOp = BlendOp(target.blendOp);
        attachment.alphaBlendOp = BlendOp(target.blendOpAlpha);
    }
}
} // namespace

// Dimensions count from 1 and columns from 0: format 1 with dimension 4 reads row 1, column 3,
// VK_FORMAT_R16G16B16A16_SFLOAT. Both arguments are unsigned, so a negative value converted on the
// way in is rejected as too large.
VkFormat VertexAttributeFormat(uint32_t format, uint32_t dimension)
{
    if (format >= 13 || dimension < 1 || dimension > 4)
        return VK_FORMAT_UNDEFINED;
    return kVertexFormats[format][dimension - 1];
}

// The finished pipeline info holds pointers to other members of the block, and the pipeline
// layout, shader modules and render pass are handles owned elsewhere. The block therefore has to
// stay in place, and those objects alive, until the pipeline has been created from it.
void FillGraphicsPipelineCreateInfo(
    VKPipelineCreateInfoBlock& block, const GraphicsPipelineKey& state, RenderPassCacheVK* renderPasses, const VKPipelineDeviceInfo& device)
{
    // The helpers rely on this: they leave fields alone when zero, false or null is the wanted
    // value, so clearing has to come before all of them. It also drops everything from an earlier
    // use of the block.
    memset(&block, 0, sizeof(block));
    block.pipeline.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    for (VkPipelineShaderStageCreateInfo& stage : block.stages)
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    block.vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    block.inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    block.tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
    block.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    block.rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    block.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    block.depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    block.colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    block.dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;

    // The low four flag bits hold the subpass. The colour count derived from it goes to both
    // FillStages and FillColorBlend, so the choice to drop the fragment stage and the number of
    // blend attachments agree.
    const uint32_t subpass = state.flags & GraphicsPipelineKey::kSubpassBits;
    const uint32_t colorCount = SubpassColorCount(state.renderPass, subpass);
    FillStages(block, state, device, colorCount);

    VkGraphicsPipelineCreateInfo& pipeline = block.pipeline;
    pipeline.layout = state.program != nullptr ? state.program->layout : VK_NULL_HANDLE;
    pipeline.renderPass = renderPasses != nullptr ? renderPasses->Get(state.renderPass) : VK_NULL_HANDLE;
    pipeline.subpass = subpass;
    pipeline.basePipelineHandle = VK_NULL_HANDLE;
    // No pipeline derives from another; -1 is Vulkan's value for no base index.
    pipeline.basePipelineIndex = -1;

    FillVertexInput(block, state, device);
    pipeline.pVertexInputState = &block.vertexInput;

    const bool tessellated = state.program != nullptr && state.program->HasTessellation();
    // Vulkan accepts only patch lists when tessellation stages are present, so the primitive type
    // then selects the number of control points instead of the topology.
    block.inputAssembly.topology = tessellated ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : Topology(state.primitiveType);
    block.inputAssembly.primitiveRestartEnable = VK_FALSE;
    pipeline.pInputAssemblyState = &block.inputAssembly;
    if (tessellated)
    {
        block.tessellation.patchControlPoints = PatchControlPoints(state.primitiveType);
        pipeline.pTessellationState = &block.tessellation;
    }

    // The rectangles themselves are dynamic and their pointers stay null, but Vulkan still takes
    // the counts from the pipeline.
    block.viewport.viewportCount = 1;
    block.viewport.scissorCount = 1;
    pipeline.pViewportState = &block.viewport;

    FillRasterization(block, state);
    pipeline.pRasterizationState = &block.rasterization;

    // The masked bits of the first attachment's second word hold the sample count as a power of
    // two: a value of 2 gives 1 << 2, four samples.
    const uint32_t sampleBits = state.renderPass.Attachment(0)[1] & RenderPassKeyVK::kSampleBits;
    block.multisample.rasterizationSamples = ToVkSampleCount(int32_t(1u << sampleBits));
    block.multisample.sampleShadingEnable = VK_FALSE;
    block.multisample.minSampleShading = 1.0f;
    // The engine keeps this switch in the blend state, while Vulkan expects it in the multisample
    // state.
    block.multisample.alphaToCoverageEnable = state.blend != nullptr && state.blend->sourceState.alphaToMask != 0 ? VK_TRUE : VK_FALSE;
    block.multisample.alphaToOneEnable = VK_FALSE;
    pipeline.pMultisampleState = &block.multisample;

    FillDepthStencil(block, state);
    pipeline.pDepthStencilState = &block.depthStencil;

    FillColorBlend(block, state, device, subpass, colorCount);
    pipeline.pColorBlendState = &block.colorBlend;

    // These three are left out of the pipeline so that draws differing only in them share one.
    // Each has to be recorded on a command buffer before it draws, which is the job of
    // ApplyDynamicStateAndPipeline. Adding another means enlarging dynamicStates and the count,
    // and recording it there.
    block.dynamicStates[0] = VK_DYNAMIC_STATE_VIEWPORT;
    block.dynamicStates[1] = VK_DYNAMIC_STATE_SCISSOR;
    block.dynamicStates[2] = VK_DYNAMIC_STATE_STENCIL_REFERENCE;
    block.dynamicState.dynamicStateCount = 3;
    block.dynamicState.pDynamicStates = block.dynamicStates;
    pipeline.pDynamicState = &block.dynamicState;
}

// Dynamic state is recorded before the pipeline is looked up. When this returns false, those
// commands are therefore already in the command buffer and remembered in applied, and only the
// binding is missing, so a later call does not repeat them. The caller must not draw after false.
bool ApplyDynamicStateAndPipeline(
    VKRenderState& applied, VkCommandBuffer commands, const VKRenderState& wanted, VKPipelineSource pipelines, void* context)
{
    // Takes over bit 0 alone and keeps applied's other bits: applied 6 with wanted 3 gives 7.
    applied.stateFlags = uint8_t((applied.stateFlags & ~1u) | (wanted.stateFlags & 1u));
    // The four values are x, y, width and height. The comparison is against what this command
    // buffer last received, so applied has to be reset whenever recording moves to another one.
    if (memcmp(applied.scissor, wanted.scissor, sizeof(wanted.scissor)) != 0)
    {
        const VkRect2D rect = {{wanted.scissor[0], wanted.scissor[1]}, {uint32_t(wanted.scissor[2]), uint32_t(wanted.scissor[3])}};
        g_Vulkan.vkCmdSetScissor(commands, 0, 1, &rect);
        memcpy(applied.scissor, wanted.scissor, sizeof(wanted.scissor));
    }
    if (memcmp(applied.viewport, wanted.viewport, sizeof(wanted.viewport)) != 0)
    {
        const VkViewport viewport = {
            float(wanted.viewport[0]), float(wanted.viewport[1]), float(wanted.viewport[2]), float(wanted.viewport[3]), 0.0f, 1.0f};
        g_Vulkan.vkCmdSetViewport(commands, 0, 1, &viewport);
        memcpy(applied.viewport, wanted.viewport, sizeof(wanted.viewport));
    }
    if (applied.stencilReference != wanted.stencilReference)
    {
        g_Vulkan.vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, wanted.stencilReference);
        applied.stencilReference = wanted.stencilReference;
    }
    // A missing source counts as having no pipeline. The source is asked on every call, even when
    // the key has not changed since the last one.
    const VkPipeline pipeline = pipelines != nullptr ? pipelines(wanted.key, context) : VK_NULL_HANDLE;
    if (pipeline == VK_NULL_HANDLE)
        return false;
    // Compares handles rather than keys, so two keys that lead to the same pipeline cause no
    // second bind.
    if (pipeline != applied.boundPipeline)
    {
        g_Vulkan.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        applied.boundPipeline = pipeline;
    }
    return true;
}

// With two streams of strides 32 and 16, the stored strides are 32, 16, 0, 0. They are held in 16
// bits, so a stride has to be below 65536. The layout is kept as a pointer and compared by address
// in the key, so it has to outlive the key's use.
void GraphicsPipelineKey::SetVertexStreams(const uint32_t* strides, uint32_t count, const ChannelLayout* layout)
{
    streamCount = count;
    for (uint32_t i = 0; i < uint32_t(kMaxStreams); ++i)
        streamStrides[i] = i < count ? uint16_t(strides[i]) : 0;
    vertexLayout = layout;
}

// The program, parameters and key are set first because the later steps read them from the
// members. The constant buffers are prepared before the built-in slots are resolved, since the
// slots look up their buffers in that same constant buffer state.
void VKRenderState::SetProgram(uint64_t fenceValue, GpuProgramVK* bound, const GpuProgramParameters* boundParameters, int stage,
    VKConstantBufferState& constants, VKDescriptorState& descriptors)
{
    program = bound;
    // Parameters without a program are dropped, so ResolveBuiltinSlots then finds none and only
    // clears the slots.
    parameters = bound != nullptr ? boundParameters : nullptr;
    programStage = stage;
    // The key stores the address of information inside the program, so the program has to outlive
    // each use of the key, and two programs never give equal keys even if their contents match.
    key.program = bound != nullptr ? &bound->GetPipelineInfo() : nullptr;
    if (bound != nullptr)
    {
        if (parameters != nullptr)
            constants.Prepare(fenceValue, parameters->constantBuffers, bound->GetTotalDynamicSize());
        InstallProgramLayouts(descriptors);
    }
    // Runs without a program too, so that no slot keeps pointing into the previous program's
    // parameters.
    ResolveBuiltinSlots(constants);
}

// Works from the parameters member, so it has to run again whenever that changes. The slots keep
// pointers to its records, which are valid only as long as the parameters are.
void VKRenderState::ResolveBuiltinSlots(const VKConstantBufferState& constants)
{
    static_assert(kBuiltinSlotCount == kGpuBuiltinMatrixCount, "one slot per built-in matrix");
    for (BuiltinSlot& slot : builtinSlots)
        slot = BuiltinSlot{};
    if (parameters == nullptr)
        return;
    for (int k = 0; k < kBuiltinSlotCount; ++k)
    {
        BuiltinSlot& slot = builtinSlots[k];
        const GpuBuiltinMatrixParameter& record = parameters->builtinMatrices[k];
        slot.record = &record;
        // A negative index marks a matrix the program does not read. Its slot keeps the record but
        // has no buffer and no sub-entries.
        slot.valid = record.index >= 0;
        if (!slot.valid)
            continue;
        // A constant buffer is identified by name and size together, so buffers of the same name
        // but different sizes are told apart.
        slot.buffer = constants.FindByIdentity(MakeConstantBufferIdentity(record.cbNameId, record.cbSize));
        // The list ends at the first negative offset. With offsets 64 and -1, sub-entry 0 gets 64
        // and its buffer, and the other three keep their -1.
        for (int i = 0; i < 4; ++i)
        {
            const GpuProgramParameters::Extra& earlier = parameters->builtinMatrixExtras[k][i];
            if (earlier.index < 0)
                break;
            slot.subEntries[i].value = earlier.index;
            slot.subEntries[i].buffer = constants.FindByIdentity(MakeConstantBufferIdentity(earlier.cbNameId, earlier.cbSize));
        }
    }
}

// Compares serials so that binding the same program again costs nothing. Whoever clears or
// replaces the descriptor state has to set installedLayouts to 0, or this returns early and the
// layouts are missing. Without a program, the layouts installed last stay.
void VKRenderState::InstallProgramLayouts(VKDescriptorState& descriptors)
{
    if (program == nullptr || program->GetSerial() == installedLayouts)
        return;
    installedLayouts = program->GetSerial();
    const VKProgramLayout& layout = program->GetLayout();
    for (uint32_t set = 0; set < layout.setCount; ++set)
        descriptors.SetSetLayout(int(set), layout.sets[set], layout.types[set], layout.highestBinding[set]);
    descriptors.SetPipelineLayout(layout.pipelineLayout, layout.setCount);
    descriptors.SetPushConstantWord(layout.pushConstantWord);
}

// Looks up each texture by ID, notes the ID for StampBoundTextures, then writes image view,
// sampler and layout into the descriptor state as one binding.
void VKRenderState::SetTextures(int count, const GfxTextureParam* textures, TextureIdTable& table, uint64_t fenceValue,
    VKDescriptorState& descriptors, VKTextureBindingHost& host)
{
    for (int i = 0; i < count; ++i)
    {
        const uint32_t word = uint32_t(textures[i].unit);
        // Each set has 32 slots, so set 1, binding 3 is slot 35. The table covers sets 0 to 3; a
        // binding beyond them is still bound, but its ID is not noted.
        const uint32_t slot = VKBindingWordSet(word) * 32 + VKBindingWordBinding(word);
        TextureVK* texture = table.Find(textures[i].textureID);
        VKImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        VKSampler* sampler = texture != nullptr ? texture->GetSampler() : nullptr;
        // Written before the default is chosen: a binding that falls back notes 0, which also
        // clears the texture bound there earlier, and StampBoundTextures skips it.
        if (slot < uint32_t(kBoundTextureSlots))
            boundTextureIDs[slot] = image != nullptr && sampler != nullptr ? textures[i].textureID : 0;
        if (image == nullptr || sampler == nullptr)
        {
            // A binding left unwritten is undefined to sample (drivers crash on it):
            // a texture the registry does not know, or one without an image, reads the
            // default image of the binding's kind instead of being skipped.
            image = host.DefaultImageForBinding(word);
            // Image and sampler are replaced together, even when the texture lacked only one of
            // them.
            sampler = host.DefaultSampler();
            if (image == nullptr || sampler == nullptr)
                continue;
        }
        // Covers the defaults as well as the texture's own objects, so whatever the descriptor
        // names carries this fence value.
        image->SetLastUse(fenceValue);
        sampler->SetLastUse(fenceValue);
        VkDescriptorImageInfo info = {};
        info.sampler = sampler->GetSampler();
        // A depth-stencil image is sampled through its depth aspect alone.
        info.imageView = image->GetDepthView() != VK_NULL_HANDLE ? image->GetDepthView() : image->GetMainView();
        info.imageLayout = host.SampledImageLayout(*image);
        descriptors.BindTexture(word, info);
    }
}

// Finds the textures again by ID instead of keeping pointers, so one that has left the table since
// it was bound is skipped. The value is noted in boundTexturesStamp but not compared here;
// checking whether stamping is needed is up to the caller.
void VKRenderState::StampBoundTextures(TextureIdTable& table, uint64_t fenceValue)
{
    boundTexturesStamp = fenceValue;
    for (TextureID id : boundTextureIDs)
    {
        if (id == 0)
            continue;
        TextureVK* texture = table.Find(id);
        if (texture == nullptr)
            continue;
        if (VKImage* image = texture->GetImage())
            image->SetLastUse(fenceValue);
        if (VKSampler* sampler = texture->GetSampler())
            sampler->SetLastUse(fenceValue);
    }
}

// Shader types and stage indices are numbered differently, so they can't be converted by
// subtracting one: geometry is type 3 but stage 4, hull type 4 but stage 2, domain type 5 but
// stage 3.
bool VKRenderState::HasStage(int shaderType) const
{
    if (key.program == nullptr)
        return false;
    switch (shaderType)
    {
        case 0:
            return true;
        case 1:
            return key.program->HasStage(VKPipelineProgramInfo::kVertexStage);
        case 2:
            return key.program->HasStage(VKPipelineProgramInfo::kFragmentStage);
        case 3:
            return key.program->HasStage(VKPipelineProgramInfo::kGeometryStage);
        case 4:
            return key.program->HasStage(VKPipelineProgramInfo::kHullStage);
        case 5:
            return key.program->HasStage(VKPipelineProgramInfo::kDomainStage);
        default:
            return false;
    }
}

// This includes the program, the noted textures and installedLayouts, so the next SetProgram with
// a program installs its layouts again. The key's constructor puts the forced cull mode back to
// kNoForcedCull.
void ResetGraphicsState(VKRenderState& state)
{
    state = VKRenderState();
}

void ResetPipelineState(VKRenderState& state)
{
    // Copied first because the assignment below overwrites the whole key. Program, blend, raster,
    // depth and stencil states are lost, and so are the flags with their subpass bits; only the
    // fields put back below survive.
    const GraphicsPipelineKey kept = state.key;
    state = VKRenderState();
    state.key.streamCount = kept.streamCount;
    memcpy(state.key.streamStrides, kept.streamStrides, sizeof(kept.streamStrides));
    state.key.vertexLayout = kept.vertexLayout;
    state.key.renderPass = kept.renderPass;
}

// Leaves the key, program, noted textures and installedLayouts alone, so it does not cause
// descriptor layouts to be installed again.
void ResetAppliedState(VKRenderState& state)
{
    // Zeros serve as "nothing recorded": a usable viewport has a width above zero, so it differs
    // from this and is recorded on the next apply.
    memset(state.viewport, 0, sizeof(state.viewport));
    memset(state.scissor, 0, sizeof(state.scissor));
    // All bits set stands for no reference recorded yet, the same value a new VKRenderState starts
    // with. Zero would not do, since it is an ordinary reference and would be taken as already
    // applied.
    state.stencilReference = 0xFFFFFFFFu;
    state.stateFlags = 0;
    state.boundPipeline = VK_NULL_HANDLE;
}

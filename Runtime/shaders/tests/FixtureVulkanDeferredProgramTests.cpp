/*
 * Takes the shader stages of the deferred and pre-pass lighting paths through the Vulkan device as
 * far as a finished pipeline, on the lavapipe software driver. A table gives each program its
 * stages, resource interface and expected counts. For each entry the loop packs the stages into a
 * blob, describes its interface, creates the program and asks for a pipeline through a hand-filled
 * key. The device, render pass cache and creation context are shared by all entries and must
 * outlive the loop.
 */
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/memory/Allocation.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/VulkanDeferredPrograms.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A binding word holds the binding number in its low bits and the stage in bit 26 or 27, so 1u |
// kFragmentStageWord means binding 1, used by the fragment stage.
constexpr uint32_t kVertexStageWord = 1u << 26;
constexpr uint32_t kFragmentStageWord = 1u << 27;

// The deferred paths' programs as the sample's shaders store them: each pass's first
// program is the blob written here, the device makes it a program (not the
// placeholder) with its layout's bindings, and lavapipe builds its pipeline, into a
// pass with as many colour targets as the stage writes.
TEST(FixtureVulkanDeferredPrograms, DeferredAndPrePassProgramsBuildPipelinesOnLavapipe)
{
    struct Case
    {
        const char* name;
        FixtureShaderKind kind;
        // The pass whose first stored Vulkan program is the blob (-1: a keyword variant).
        int pass;
        std::vector<uint32_t> vertex;
        std::vector<uint32_t> fragment;
        // Each entry is a binding word and the block's size in bytes.
        std::vector<VKProgramDescription::ConstantBuffer> constantBuffers;
        std::vector<VKProgramDescription::Texture> textures;
        // Vertex channel to location.
        std::vector<std::pair<int, int>> channels;
        // Expected bindings in descriptor set 0, which is constant buffers plus textures: the
        // G-buffer case has 2 + 1 = 3, a deferred light 2 + 5 = 7.
        uint32_t bindings;
        // Must match the number of outputs the fragment stage writes; only the G-buffer case has
        // more than one.
        uint32_t colorTargets;
    };
    const std::vector<VKProgramDescription::ConstantBuffer> litBuffers = {{0u | kVertexStageWord, 144}, {1u | kFragmentStageWord, 32}};
    const std::vector<VKProgramDescription::ConstantBuffer> lightBuffers = {{0u | kVertexStageWord, 208}, {1u | kFragmentStageWord, 320}};
    const std::vector<VKProgramDescription::Texture> deferredTextures = {{"_CameraDepthTexture", 2u | kFragmentStageWord, 2},
        {"_LightTextureB0", 3u | kFragmentStageWord, 2}, {"_CameraGBufferTexture0", 4u | kFragmentStageWord, 2},
        {"_CameraGBufferTexture2", 5u | kFragmentStageWord, 2}, {"_ShadowMapTexture", 6u | kFragmentStageWord, 2}};
    // Binding 5 is absent here and the shadow map stays at 6, so the numbers have a gap. The count
    // of bindings is therefore 2 + 4 = 6, not the highest number plus one.
    const std::vector<VKProgramDescription::Texture> prePassTextures = {{"_CameraDepthTexture", 2u | kFragmentStageWord, 2},
        {"_LightTextureB0", 3u | kFragmentStageWord, 2}, {"_CameraNormalsTexture", 4u | kFragmentStageWord, 2},
        {"_ShadowMapTexture", 6u | kFragmentStageWord, 2}};
    // Channel 2 is not used, and channel 3 keeps location 3 instead of moving down.
    const std::vector<std::pair<int, int>> litChannels = {{0, 0}, {1, 1}, {3, 3}};
    const std::vector<std::pair<int, int>> lightChannels = {{0, 0}, {1, 1}};
    // Entries with pass -1 are keyword variants: their blobs still have to build, but are not
    // compared with the stored shader text.
    const std::vector<Case> cases = {
        {"G-buffer", FixtureShaderKind::ForwardLitShadowed, 3, LitVulkanVertexStage(), GBufferVulkanFragmentStage(), litBuffers,
            {{"_MainTex", 2u | kFragmentStageWord, 2}}, litChannels, 3, 4},
        {"pre-pass base", FixtureShaderKind::ForwardLitShadowed, 4, LitVulkanVertexStage(), PrePassBaseVulkanFragmentStage(),
            {{0u | kVertexStageWord, 144}}, {}, litChannels, 1, 1},
        {"pre-pass final", FixtureShaderKind::ForwardLitShadowed, 5, LitVulkanVertexStage(), PrePassFinalVulkanFragmentStage(),
            {{0u | kVertexStageWord, 144}, {1u | kFragmentStageWord, 64}},
            {{"_MainTex", 2u | kFragmentStageWord, 2}, {"_LightBuffer", 3u | kFragmentStageWord, 2}}, litChannels, 4, 1},
        {"deferred final", FixtureShaderKind::DeferredShading, 1, TransformedVulkanVertexStage(false), DeferredFinalVulkanFragmentStage(),
            {{0u | kVertexStageWord, 128}, {1u | kFragmentStageWord, 32}}, {{"_LightBuffer", 2u | kFragmentStageWord, 2}}, {{0, 0}}, 3, 1},
        {"deferred directional", FixtureShaderKind::DeferredShading, 0, LightPassVulkanVertexStage(),
            DeferredLightVulkanFragmentStage(VulkanLightKind::Directional), lightBuffers, deferredTextures, lightChannels, 7, 1},
        {"deferred point", FixtureShaderKind::DeferredShading, -1, LightPassVulkanVertexStage(),
            DeferredLightVulkanFragmentStage(VulkanLightKind::Point), lightBuffers, deferredTextures, lightChannels, 7, 1},
        {"deferred spot", FixtureShaderKind::DeferredShading, -1, LightPassVulkanVertexStage(),
            DeferredLightVulkanFragmentStage(VulkanLightKind::Spot), lightBuffers, deferredTextures, lightChannels, 7, 1},
        {"deferred directional, screen shadow", FixtureShaderKind::DeferredShading, -1, LightPassVulkanVertexStage(),
            DeferredLightVulkanFragmentStage(VulkanLightKind::DirectionalScreenShadow), lightBuffers, deferredTextures, lightChannels, 7, 1},
        {"deferred spot, shadow map", FixtureShaderKind::DeferredShading, -1, LightPassVulkanVertexStage(),
            DeferredLightVulkanFragmentStage(VulkanLightKind::SpotDepthShadow), lightBuffers, deferredTextures, lightChannels, 7, 1},
        {"pre-pass directional, LDR", FixtureShaderKind::PrePassLighting, 0, LightPassVulkanVertexStage(),
            PrePassLightVulkanFragmentStage(VulkanLightKind::Directional, false), lightBuffers, prePassTextures, lightChannels, 6, 1},
        {"pre-pass directional, HDR", FixtureShaderKind::PrePassLighting, 1, LightPassVulkanVertexStage(),
            PrePassLightVulkanFragmentStage(VulkanLightKind::Directional, true), lightBuffers, prePassTextures, lightChannels, 6, 1},
        {"pre-pass point, HDR", FixtureShaderKind::PrePassLighting, -1, LightPassVulkanVertexStage(),
            PrePassLightVulkanFragmentStage(VulkanLightKind::Point, true), lightBuffers, prePassTextures, lightChannels, 6, 1},
        {"pre-pass spot, shadow map, LDR", FixtureShaderKind::PrePassLighting, -1, LightPassVulkanVertexStage(),
            PrePassLightVulkanFragmentStage(VulkanLightKind::SpotDepthShadow, false), lightBuffers, prePassTextures, lightChannels, 6, 1},
        {"pre-pass directional, screen shadow, HDR", FixtureShaderKind::PrePassLighting, -1, LightPassVulkanVertexStage(),
            PrePassLightVulkanFragmentStage(VulkanLightKind::DirectionalScreenShadow, true), lightBuffers, prePassTextures, lightChannels, 6,
            1},
    };
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;
    // Created on the raw device handle, so it has to be destroyed before the device goes away.
    RenderPassCacheVK passes(handle);
    VKPipelineDeviceInfo deviceInfo;
    deviceInfo.physicalDevice = vk.GetContext()->physicalDevice;
    VKPipelineCreationContext context;
    // The context only points at the cache and device info, so these locals have to stay alive for
    // every pipeline built below.
    context.device = handle;
    context.renderPasses = &passes;
    context.deviceInfo = &deviceInfo;
    DeviceBlendState blend = {};
    // All targets get the same state, so one blend object serves entries with one colour target
    // and with four.
    for (GfxBlendTargetDesc& target : blend.sourceState.renderTarget)
        target = GfxBlendTargetDesc{0xF, 1, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {c.vertex, c.fragment});
        ASSERT_FALSE(blob.empty()) << c.name;
        if (c.pass >= 0)
        {
            // The blob is binary and may contain zero bytes. Building the string from iterators
            // keeps them, where a C string would stop at the first.
            EXPECT_EQ(std::string(blob.begin(), blob.end()), FixtureShaderText(c.kind, c.pass, 18)) << c.name;
        }
        VKProgramDescription description;
        // The description points into the blob, which lives until the end of this iteration, after
        // the program has been deleted.
        description.blob = blob.data();
        description.blobSize = blob.size();
        for (const VKProgramDescription::ConstantBuffer& buffer : c.constantBuffers)
            description.constantBuffers.push_back(buffer);
        for (const VKProgramDescription::Texture& texture : c.textures)
            description.textures.push_back(texture);
        for (const auto& [channel, location] : c.channels)
            description.channelLocations[channel] = location;
        VKProgramEnvironment environment;
        environment.device = handle;
        environment.provider = vk.GetDescriptorSetProvider();
        GpuProgramVK* program = CreateGpuProgramVK(description, environment);
        // A placeholder would mean the blob was rejected, and the layout and pipeline checks below
        // would then say nothing about these stages.
        ASSERT_FALSE(program->IsPlaceholder()) << c.name;
        EXPECT_EQ(c.bindings, program->GetLayout().bindingCount[0]) << c.name;

        GraphicsPipelineKey key;
        // The key refers to the program, blend state and vertex layout by address, so all three
        // must exist until FindOrCreate returns.
        key.program = &program->GetPipelineInfo();
        key.blend = &blend;
        ChannelLayout vertices = {};
        // One interleaved stream of floats: four at offset 0, three at 16, two at 28, which ends
        // at 28 + 8 = 36, the stride set below. The same layout serves entries that read fewer
        // channels.
        vertices.channels[0] = ChannelInfo{0, 0, 0, 4};
        vertices.channels[1] = ChannelInfo{0, 16, 0, 3};
        vertices.channels[3] = ChannelInfo{0, 28, 0, 2};
        key.vertexLayout = &vertices;
        key.streamCount = 1;
        key.streamStrides[0] = 36;
        // The render pass key is filled byte by byte: the attachment count here, then each
        // attachment's format, then the subpass that writes them.
        key.renderPass.bytes[0] = uint8_t(c.colorTargets);
        for (uint32_t target = 0; target < c.colorTargets; ++target)
        {
            key.renderPass.Attachment(target)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
            // Colour slots start at byte 3 of the subpass, and slot n names attachment n. The
            // G-buffer case fills bytes 3 to 6 with 0 to 3.
            key.renderPass.Subpass(0)[3 + target] = uint8_t(target);
        }
        key.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
        key.renderPass.Subpass(0)[0] = uint8_t(c.colorTargets);
        // These entries need the explicit none value, because a zero in an attachment slot means
        // attachment 0.
        memset(key.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
        EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context)) << c.name;
        // The pipeline map belongs to the program, so the program is released only after the
        // lookup, and while the device still exists.
        QuarnDelete(program, kMemGfxDevice);
    }
    // The cache goes before the scope finishes, since its render passes belong to that device.
    passes.Destroy();
    lavapipe.Finish();
    // Read after the loop and teardown, so a failure message from any entry is caught even if its
    // handle looked valid.
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}
} // namespace

/*
 * Takes the fixture shaders' Vulkan programs from stored bytes up to drawn pixels. Shader stages,
 * built as 32-bit words, are packed into a blob that is unpacked again, compared with a shader's
 * stored program, or passed through a VKProgramDescription to CreateGpuProgramVK; the resulting
 * program then yields a pipeline through its pipeline map or is bound for a draw. The compute
 * stage skips the blob and goes to the device as raw words. The tests share no objects: those that
 * need a device open their own LavapipeScope and release what they built before calling Finish on
 * it. Binding words, buffer sizes and channel locations are stated here separately from the stage
 * code, so a change to a stage usually needs a matching change in its description.
 */
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/SpirvPatching.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/GfxDevice/opengles/tests/GLGoldenImages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/SerializedSubProgram.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/ShaderFixture.h"
#include "tools/quarn-fixture/VulkanBlitPrograms.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A binding word carries the binding number in its low bits and the stage that reads it as one of
// these two high bits. Constant buffer 0 of the vertex stage is 0x04000000, and texture 2 of the
// fragment stage is 2 | 1 << 27 = 0x08000002. The last test spells these words out as literals, so
// a change here has to be repeated there.
constexpr uint32_t kVertexStageBit = 1u << 26;
constexpr uint32_t kFragmentStageBit = 1u << 27;

// The written modules come back word for word out of the stored blob, stage by stage.
TEST(FixtureVulkanPrograms, TheBlobCarriesTheWrittenStages)
{
    const std::vector<uint32_t> vertex = UnlitVulkanVertexStage();
    const std::vector<uint32_t> fragment = UnlitVulkanFragmentStage();
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {vertex, fragment});
    ASSERT_FALSE(blob.empty());
    // Indexed by stage number, which follows the order the stages were given to the blob: vertex
    // is 0, fragment is 1. There are two entries, so stages 2 to 4 have to leave the loop body
    // before the lookup.
    const std::vector<uint32_t>* expected[2] = {&vertex, &fragment};
    // Asks for three stages more than were written, to show that a missing stage is reported as
    // absent and not as an empty unpack.
    for (int stage = 0; stage < 5; ++stage)
    {
        dynamic_array<uint32_t> words(kMemTempAlloc);
        const VKStageUnpackResult result = UnpackProgramStage(blob.data(), blob.size(), stage, words);
        if (stage >= 2)
        {
            EXPECT_EQ(kVKStageAbsent, result) << stage;
            continue;
        }
        // Fatal, because the word comparison below means nothing unless the unpack succeeded.
        ASSERT_EQ(kVKStageUnpacked, result) << stage;
        EXPECT_EQ(*expected[stage], std::vector<uint32_t>(words.begin(), words.end())) << stage;
    }
}

// The unlit program's stages become modules, layouts and a pipeline lavapipe accepts
// under the validation layer (which checks each module as it is created).
TEST(FixtureVulkanPrograms, UnlitProgramValidatesOnLavapipe)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;

    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()});
    VKProgramDescription description;
    // The description takes a pointer into the vector, so blob has to stay alive and unchanged in
    // size while the program is created from it.
    description.blob = blob.data();
    description.blobSize = blob.size();
    // The 144 bytes are two 4 x 4 matrices (2 x 64) and one four-float vector (16). The last test
    // places quarn_MatrixVP at 64 and _MainTex_ST at 128 in the same layout. The fragment stage's
    // 16 bytes are the single vector _Color.
    description.constantBuffers.push_back({0u | kVertexStageBit, 144});
    description.constantBuffers.push_back({1u | kFragmentStageBit, 16});
    description.textures.push_back({"_MainTex", 2u | kFragmentStageBit, 2});
    // The position channel feeds location 0, the first UV channel location 3.
    description.channelLocations[0] = 0;
    // Indexed by vertex channel, with the shader location as the value. The two numbers agree
    // here, but they need not: the clear program sends channel 2 to location 1.
    description.channelLocations[3] = 3;
    VKProgramEnvironment environment;
    environment.device = handle;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    // The layout, stage and pipeline checks that follow need a real program, so a placeholder ends
    // the test at once.
    ASSERT_FALSE(program->IsPlaceholder());
    EXPECT_EQ(1u, program->GetLayout().setCount);
    // Two constant buffers and one texture make three bindings, all in set 0, although two
    // different stages read them.
    EXPECT_EQ(3u, program->GetLayout().bindingCount[0]);
    EXPECT_NE(VK_NULL_HANDLE, program->GetStageCreateInfo(0).module);
    EXPECT_NE(VK_NULL_HANDLE, program->GetStageCreateInfo(1).module);
    // Bits 0 and 3 are set for the position and the first UV: 1 + 8 = 9. A third channel in the
    // description, or a missing one, would change the mask.
    EXPECT_EQ(0x9u, program->GetPipelineInfo().vertexInputMask);
    EXPECT_EQ(3u, program->GetPipelineInfo().attributeLocations[3]);

    RenderPassCacheVK passes(handle);
    VKPipelineDeviceInfo deviceInfo;
    deviceInfo.physicalDevice = vk.GetContext()->physicalDevice;
    VKPipelineCreationContext context;
    context.device = handle;
    // The context borrows the render pass cache and the device info by address, so both locals
    // have to outlive the FindOrCreate call that uses them.
    context.renderPasses = &passes;
    context.deviceInfo = &deviceInfo;
    DeviceBlendState blend = {};
    // Fills the whole array with the same description, so no target is left in the zeroed state
    // from the initializer above.
    for (GfxBlendTargetDesc& target : blend.sourceState.renderTarget)
        target = GfxBlendTargetDesc{0xF, 1, 0, 0, 0, 0, 0, 0};
    // The key refers to the program's pipeline info, the blend state and the vertex layout by
    // pointer. Those objects have to stay in place until the pipeline has been looked up.
    GraphicsPipelineKey key;
    key.program = &program->GetPipelineInfo();
    key.blend = &blend;
    // Position (three floats) then the UV (two floats) in one stream.
    ChannelLayout vertices = {};
    vertices.channels[0] = ChannelInfo{0, 0, 0, 3};
    // The second number is the byte offset and the last the float count. The UV starts after the
    // position's 3 x 4 = 12 bytes and takes 2 x 4 = 8, which gives the stride of 20 set below.
    // Adding or widening a channel means recomputing the later offsets and the stride.
    vertices.channels[3] = ChannelInfo{0, 12, 0, 2};
    key.vertexLayout = &vertices;
    key.streamCount = 1;
    key.streamStrides[0] = 20;
    key.renderPass.bytes[0] = 1;
    // The key stores the format in one byte. VK_FORMAT_R8G8B8A8_UNORM is 37, so the cast loses
    // nothing; a format above 255 would be cut off here.
    key.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
    key.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
    key.renderPass.Subpass(0)[0] = 1;
    // The run of kMaxAttachments bytes from byte 21 of the subpass is written as kNone explicitly,
    // since kNone is the key's own marker and the entries are not left to their initial value.
    memset(key.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
    // This is where the description, the vertex layout and the stages meet: the pipeline is built
    // from the key, with the device and render pass cache taken from the context.
    EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context));

    // Vulkan wants objects destroyed before the device they were made from. The program goes
    // first, then the render pass cache, and the scope is finished after both.
    QuarnDelete(program, kMemGfxDevice);
    passes.Destroy();
    lavapipe.Finish();
    // The log is read after Finish, so lines printed during the teardown are searched as well. A
    // failed creation that still returned something usable to the checks above would show up here.
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}
} // namespace

namespace
{
// The error, clear, copy and forward-lit programs: each shader's Vulkan slice carries the written
// stages, and each becomes a program and a pipeline that lavapipe accepts under the
// validation layer.
TEST(FixtureVulkanPrograms, ErrorClearAndCopyProgramsValidateOnLavapipe)
{
    // One shader to build and check. The flags describe what the stages read, and the loop turns
    // them into textures and channel locations of the program description.
    struct Case
    {
        const char* name;
        FixtureShaderKind kind;
        std::vector<uint32_t> vertex;
        std::vector<uint32_t> fragment;
        // Constant buffers {binding word, size}, textures, channels read.
        std::vector<VKProgramDescription::ConstantBuffer> constantBuffers;
        // Adds _MainTex at binding 2 and the UV channel at location 3 together, since the programs
        // here that sample the texture also read its coordinates.
        bool texture;
        // Shader location for the vertex colour, which is channel 2, or -1 when the program does
        // not read it. Location 0 is a valid value, which is why the absent case is negative.
        int colorChannel;
        // Expected number of bindings in set 0, constant buffers plus textures. The copy has 2 + 1
        // = 3, and the additive lit pass has 2 + 2 = 4 with its light texture.
        uint32_t bindings;
        // The lit programs: the normal at location 1, the light texture at binding 3.
        bool lit = false;
        // Also selects the stored program to compare with: the case that sets this is pass 1 of
        // the lit shader, the others are pass 0 of theirs.
        bool lightTexture = false;
    };
    // The first three rows leave out the last two members and so get their false defaults. New
    // members belong at the end of the struct with a default, or these positional initializers
    // shift.
    const Case cases[] = {
        {"error", FixtureShaderKind::Error, TransformedVulkanVertexStage(false), ErrorVulkanFragmentStage(), {{0u | kVertexStageBit, 128}},
            false, -1, 1},
        {"clear", FixtureShaderKind::Clear, ClearQuadVulkanVertexStage(), ClearVulkanFragmentStage(), {{0u | kVertexStageBit, 128}}, false, 1,
            1},
        {"copy", FixtureShaderKind::BlitCopy, UnlitVulkanVertexStage(), UnlitVulkanFragmentStage(),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 16}}, true, -1, 3},
        {"lit base", FixtureShaderKind::ForwardLit, LitVulkanVertexStage(), LitVulkanFragmentStage(false),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 64}}, true, -1, 3, true, false},
        {"lit add", FixtureShaderKind::ForwardLit, LitVulkanVertexStage(), LitVulkanFragmentStage(true),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 112}}, true, -1, 4, true, true},
    };
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;
    // One cache, one blend state and one device serve all the cases. Programs and keys are made
    // afresh in the loop, so a case does not inherit another's bindings or channels.
    RenderPassCacheVK passes(handle);
    VKPipelineDeviceInfo deviceInfo;
    deviceInfo.physicalDevice = vk.GetContext()->physicalDevice;
    VKPipelineCreationContext context;
    context.device = handle;
    context.renderPasses = &passes;
    context.deviceInfo = &deviceInfo;
    DeviceBlendState blend = {};
    for (GfxBlendTargetDesc& target : blend.sourceState.renderTarget)
        target = GfxBlendTargetDesc{0xF, 1, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {c.vertex, c.fragment});
        const std::string stored = FixtureShaderText(c.kind, c.lightTexture ? 1 : 0, 18);
        // The blob is binary and may hold zero bytes. Building the string from an iterator pair
        // keeps its full length, where a C string would end at the first zero. A mismatch does not
        // stop the loop, so the remaining cases are still compared.
        EXPECT_EQ(std::string(blob.begin(), blob.end()), stored) << c.name;

        VKProgramDescription description;
        description.blob = blob.data();
        description.blobSize = blob.size();
        for (const VKProgramDescription::ConstantBuffer& buffer : c.constantBuffers)
            description.constantBuffers.push_back(buffer);
        if (c.texture)
        {
            description.textures.push_back({"_MainTex", 2u | kFragmentStageBit, 2});
            description.channelLocations[3] = 3;
        }
        if (c.lightTexture)
            description.textures.push_back({"_LightTexture0", 3u | kFragmentStageBit, 2});
        if (c.lit)
            description.channelLocations[1] = 1;
        description.channelLocations[0] = 0;
        // Left untouched for programs without a colour input, so the description does not announce
        // a channel that the vertex stage does not read.
        if (c.colorChannel >= 0)
            description.channelLocations[2] = c.colorChannel;
        VKProgramEnvironment environment;
        environment.device = handle;
        environment.provider = vk.GetDescriptorSetProvider();
        GpuProgramVK* program = CreateGpuProgramVK(description, environment);
        ASSERT_FALSE(program->IsPlaceholder()) << c.name;
        // Catches a buffer or texture missing from the description, or one too many, before a
        // pipeline is built on the layout.
        EXPECT_EQ(c.bindings, program->GetLayout().bindingCount[0]) << c.name;

        GraphicsPipelineKey key;
        key.program = &program->GetPipelineInfo();
        key.blend = &blend;
        // Position (three floats), the colour (four floats), the UV (two floats), the
        // normal (three floats).
        ChannelLayout vertices = {};
        // One vertex layout serves all the cases, holding every channel that some case reads. The
        // error program takes just the position from it; the program's own channel locations
        // decide what is used.
        vertices.channels[0] = ChannelInfo{0, 0, 0, 3};
        vertices.channels[2] = ChannelInfo{0, 12, 0, 4};
        vertices.channels[3] = ChannelInfo{0, 28, 0, 2};
        // The channel number says nothing about the place in memory: the normal is channel 1 but
        // comes last. The offsets run 0, 0 + 12 = 12, 12 + 16 = 28, 28 + 8 = 36, and the normal's
        // 12 bytes end at the stride of 48.
        vertices.channels[1] = ChannelInfo{0, 36, 0, 3};
        key.vertexLayout = &vertices;
        key.streamCount = 1;
        key.streamStrides[0] = 48;
        key.renderPass.bytes[0] = 1;
        key.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
        key.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
        key.renderPass.Subpass(0)[0] = 1;
        memset(key.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
        EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context)) << c.name;
        // Deleted inside the loop, as the next case creates its own, and while the render pass
        // cache that its pipeline was built with still exists.
        QuarnDelete(program, kMemGfxDevice);
    }
    passes.Destroy();
    lavapipe.Finish();
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}

// The shadow programs (the caster, the screen-space collection and the base pass
// through either shadow), the realtime-lightmapped base passes, the realtime GI's
// META pass, the copy with depth and the XR eye blits, each stored in its shader's Vulkan slice, made into a
// program whose layouts hold its buffers and textures, and a pipeline that
// lavapipe's validation layer accepts (depth comparisons included).
TEST(FixtureVulkanPrograms, ShadowProgramsValidateOnLavapipe)
{
    // One program to build and check, with its textures and channels listed outright instead of
    // through flags, because the cases here differ in more ways than the earlier ones.
    struct Case
    {
        const char* name;
        // The pass whose stored Vulkan program is the blob (-1: a keyword variant, not
        // a pass's first program).
        FixtureShaderKind kind;
        int pass;
        std::vector<uint32_t> vertex;
        std::vector<uint32_t> fragment;
        std::vector<VKProgramDescription::ConstantBuffer> constantBuffers;
        // Name, binding word and dimension. The dimension is 5 in the cases that sample an array
        // slice and 2 in the rest, the multisampled case without an array included.
        std::vector<VKProgramDescription::Texture> textures;
        // Vertex channel to location.
        std::vector<std::pair<int, int>> channels;
        // Expected number of bindings in set 0, which is the number of constant buffers plus the
        // number of textures in the row. It counts bindings and not the highest number used: the
        // realtime lightmap case has 0, 1, 2 and 4, with 3 unused, and expects 4.
        uint32_t bindings;
    };
    // The fragment buffer's size follows the way the shadow is read: 64 bytes without one, 96 with
    // the screen-space shadow and 432 with the shadow map, the same with or without the realtime
    // lightmap. The lightmap enlarges the vertex buffer instead, from 144 to 160. A new variant
    // has to keep both sizes in step with its stages.
    const Case cases[] = {
        {"shadow caster", FixtureShaderKind::ForwardLitShadowed, 2, ShadowCasterVulkanVertexStage(), ConstantColorVulkanFragmentStage(0, 0, 0, 0),
            {{0u | kVertexStageBit, 160}}, {}, {{0, 0}, {1, 1}}, 1},
        {"screen-space shadows", FixtureShaderKind::ScreenSpaceShadows, 0, ScreenSpaceShadowsVulkanVertexStage(),
            ScreenSpaceShadowsVulkanFragmentStage(), {{0u | kVertexStageBit, 128}, {1u | kFragmentStageBit, 384}},
            {{"_CameraDepthTexture", 2u | kFragmentStageBit, 2}, {"_ShadowMapTexture", 3u | kFragmentStageBit, 2}}, {{0, 0}, {3, 3}, {4, 4}},
            4},
        {"lit base, screen shadow", FixtureShaderKind::ForwardLitShadowed, -1, LitVulkanVertexStage(), LitShadowedVulkanFragmentStage(true),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 96}},
            {{"_MainTex", 2u | kFragmentStageBit, 2}, {"_ShadowMapTexture", 3u | kFragmentStageBit, 2}}, {{0, 0}, {1, 1}, {3, 3}}, 4},
        {"lit base, shadow map", FixtureShaderKind::ForwardLitShadowed, -1, LitVulkanVertexStage(), LitShadowedVulkanFragmentStage(false),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 432}},
            {{"_MainTex", 2u | kFragmentStageBit, 2}, {"_ShadowMapTexture", 3u | kFragmentStageBit, 2}}, {{0, 0}, {1, 1}, {3, 3}}, 4},
        {"lit base, realtime lightmap", FixtureShaderKind::ForwardLitShadowed, -1, LitLightmappedVulkanVertexStage(),
            LitLightmappedVulkanFragmentStage(0), {{0u | kVertexStageBit, 160}, {1u | kFragmentStageBit, 64}},
            {{"_MainTex", 2u | kFragmentStageBit, 2}, {"quarn_DynamicLightmap", 4u | kFragmentStageBit, 2}}, {{0, 0}, {1, 1}, {3, 3}}, 4},
        {"lit base, realtime lightmap, screen shadow", FixtureShaderKind::ForwardLitShadowed, -1, LitLightmappedVulkanVertexStage(),
            LitLightmappedVulkanFragmentStage(1), {{0u | kVertexStageBit, 160}, {1u | kFragmentStageBit, 96}},
            {{"_MainTex", 2u | kFragmentStageBit, 2}, {"_ShadowMapTexture", 3u | kFragmentStageBit, 2},
                {"quarn_DynamicLightmap", 4u | kFragmentStageBit, 2}},
            {{0, 0}, {1, 1}, {3, 3}}, 5},
        {"lit base, realtime lightmap, shadow map", FixtureShaderKind::ForwardLitShadowed, -1, LitLightmappedVulkanVertexStage(),
            LitLightmappedVulkanFragmentStage(2), {{0u | kVertexStageBit, 160}, {1u | kFragmentStageBit, 432}},
            {{"_MainTex", 2u | kFragmentStageBit, 2}, {"_ShadowMapTexture", 3u | kFragmentStageBit, 2},
                {"quarn_DynamicLightmap", 4u | kFragmentStageBit, 2}},
            {{0, 0}, {1, 1}, {3, 3}}, 5},
        {"realtime GI meta pass", FixtureShaderKind::ForwardLitShadowed, 6, MetaVulkanVertexStage(), MetaVulkanFragmentStage(),
            {{0u | kVertexStageBit, 96}, {1u | kFragmentStageBit, 32}}, {{"_MainTex", 2u | kFragmentStageBit, 2}}, {{0, 0}, {3, 3}}, 3},
        {"copy with depth", FixtureShaderKind::BlitCopyWithDepth, 0, UnlitVulkanVertexStage(), BlitCopyWithDepthVulkanFragmentStage(),
            {{0u | kVertexStageBit, 144}}, {{"_MainTex", 2u | kFragmentStageBit, 2}, {"_dname", 3u | kFragmentStageBit, 2}},
            {{0, 0}, {3, 3}}, 3},
        {"XR array slice", FixtureShaderKind::VRBlitTexArraySlice, 0, UnlitVulkanVertexStage(), XRBlitVulkanFragmentStage(true, false, false),
            {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 16}}, {{"_MainTex", 2u | kFragmentStageBit, 5}}, {{0, 0}, {3, 3}}, 3},
        {"XR to depth", FixtureShaderKind::BlitToDepth, 0, UnlitVulkanVertexStage(), XRBlitVulkanFragmentStage(false, false, true),
            {{0u | kVertexStageBit, 144}}, {{"_MainTex", 2u | kFragmentStageBit, 2}}, {{0, 0}, {3, 3}}, 2},
        {"XR multisampled to depth", FixtureShaderKind::BlitToDepthMSAA, 0, UnlitVulkanVertexStage(),
            XRBlitVulkanFragmentStage(false, true, true), {{0u | kVertexStageBit, 144}}, {{"_MainTex", 2u | kFragmentStageBit, 2}},
            {{0, 0}, {3, 3}}, 2},
        {"XR array slice to depth", FixtureShaderKind::VRBlitTexArraySliceToDepth, 0, UnlitVulkanVertexStage(),
            XRBlitVulkanFragmentStage(true, false, true), {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 16}},
            {{"_MainTex", 2u | kFragmentStageBit, 5}}, {{0, 0}, {3, 3}}, 3},
        {"XR multisampled array slice to depth", FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA, 0, UnlitVulkanVertexStage(),
            XRBlitVulkanFragmentStage(true, true, true), {{0u | kVertexStageBit, 144}, {1u | kFragmentStageBit, 16}},
            {{"_MainTex", 2u | kFragmentStageBit, 5}}, {{0, 0}, {3, 3}}, 3},
    };
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;
    RenderPassCacheVK passes(handle);
    VKPipelineDeviceInfo deviceInfo;
    deviceInfo.physicalDevice = vk.GetContext()->physicalDevice;
    VKPipelineCreationContext context;
    context.device = handle;
    context.renderPasses = &passes;
    context.deviceInfo = &deviceInfo;
    DeviceBlendState blend = {};
    for (GfxBlendTargetDesc& target : blend.sourceState.renderTarget)
        target = GfxBlendTargetDesc{0xF, 1, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {c.vertex, c.fragment});
        ASSERT_FALSE(blob.empty()) << c.name;
        // Rows with pass -1 have no single stored program to compare with, so for them the blob is
        // tested by the program and pipeline it produces and not against the shader's text.
        if (c.pass >= 0)
        {
            EXPECT_EQ(std::string(blob.begin(), blob.end()), FixtureShaderText(c.kind, c.pass, 18)) << c.name;
        }

        VKProgramDescription description;
        description.blob = blob.data();
        description.blobSize = blob.size();
        for (const VKProgramDescription::ConstantBuffer& buffer : c.constantBuffers)
            description.constantBuffers.push_back(buffer);
        for (const VKProgramDescription::Texture& texture : c.textures)
            description.textures.push_back(texture);
        // Channels that the row does not list keep the description's initial location. The shadow
        // caster lists the position and the normal alone, so its UVs stay unmapped.
        for (const auto& [channel, location] : c.channels)
            description.channelLocations[channel] = location;
        VKProgramEnvironment environment;
        environment.device = handle;
        environment.provider = vk.GetDescriptorSetProvider();
        GpuProgramVK* program = CreateGpuProgramVK(description, environment);
        ASSERT_FALSE(program->IsPlaceholder()) << c.name;
        EXPECT_EQ(c.bindings, program->GetLayout().bindingCount[0]) << c.name;

        GraphicsPipelineKey key;
        key.program = &program->GetPipelineInfo();
        key.blend = &blend;
        // Position (four floats), normal (three), the UVs (two of three floats each).
        ChannelLayout vertices = {};
        // The position has four floats here, so the offsets differ from the layouts in the tests
        // above: 0, 16, 16 + 12 = 28 and 28 + 12 = 40. The second UV ends at 52, the stride.
        // Channel 4 is there for the screen-space shadows, the one case that reads it.
        vertices.channels[0] = ChannelInfo{0, 0, 0, 4};
        vertices.channels[1] = ChannelInfo{0, 16, 0, 3};
        vertices.channels[3] = ChannelInfo{0, 28, 0, 3};
        vertices.channels[4] = ChannelInfo{0, 40, 0, 3};
        key.vertexLayout = &vertices;
        key.streamCount = 1;
        key.streamStrides[0] = 52;
        key.renderPass.bytes[0] = 1;
        key.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
        key.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
        key.renderPass.Subpass(0)[0] = 1;
        memset(key.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
        // The case's name is streamed into the failure, as the loop would otherwise not tell which
        // of the programs was refused.
        EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context)) << c.name;
        QuarnDelete(program, kMemGfxDevice);
    }
    passes.Destroy();
    lavapipe.Finish();
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}

// Compute through the device on lavapipe, without a swap chain: the fill program's
// constant buffer feeds its dispatch and the buffer it wrote reads back, under the
// validation layer without a report.
TEST(FixtureVulkanPrograms, ComputeFillsABufferThatReadsBackOnLavapipe)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    const std::vector<uint32_t> code = FillVulkanComputeStage();
    // The size is in bytes while the vector counts 32-bit words, hence the factor of 4.
    ComputeProgram* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(code.data()), 4 * code.size());
    ASSERT_NE(nullptr, program);
    constexpr uint32_t kCount = 256;
    GfxBufferDesc desc;
    desc.size = 4 * kCount;
    desc.stride = 4;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* buffer = device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, buffer);
    const ComputeBufferID id = ComputeBufferID(buffer->GetDesc().computeBufferID);
    // Gives the buffer known contents before the first dispatch. An element the program skipped
    // would read as 0, and the smallest expected value is 7.
    const std::vector<uint32_t> zeros(kCount, 0u);
    device->SetComputeBufferData(id, zeros.data(), 4 * kCount, 0);

    // Two rounds over the same buffer, to show that a new constant buffer takes effect. Element 51
    // should go from 51 x 3 + 7 = 160 to 51 x 5 + 7 = 262, so results left from the first round
    // fail the second.
    for (const uint32_t scale : {3u, 5u})
    {
        ComputeBufferID constants = 0;
        const uint32_t sizes[1] = {16};
        device->CreateComputeConstantBuffers(1, sizes, &constants);
        // Four words fill the 16 bytes declared above. The program writes element i as i * fill[0]
        // + fill[1]; the last two words are padding as far as the checks are concerned.
        const uint32_t fill[4] = {scale, 7, 0, 0};
        const uint32_t offsets[1] = {0};
        const int32_t bindings[1] = {0};
        device->UpdateComputeConstantBuffers(1, &constants, 1u, reinterpret_cast<const uint8_t*>(fill), sizes, offsets, bindings);
        ComputeResourceBindings resources;
        // The written buffer sits at bind point 1, next to the constants at 0. The resources hold
        // pointers to these locals, so they have to live at least until UpdateComputeResources has
        // been called.
        const uint32_t word = 1u;
        const TextureID noTexture = 0;
        resources.outputCount = 1;
        resources.outputBuffers = &id;
        resources.outputTextures = &noTexture;
        resources.outputBindPoints = &word;
        device->UpdateComputeResources(resources);
        // 256 / 64 = 4 groups in x, so a group covers 64 elements. kCount has to stay a multiple
        // of 64, because the division drops a remainder and the tail would not be written.
        device->DispatchComputeProgram(program, int(kCount / 64), 1, 1);
        // Prefilled with a value the program cannot produce here (the largest expected is 255 x 5
        // + 7 = 1282), so a readback that copies nothing does not pass.
        std::vector<uint32_t> values(kCount, 0xFFFFFFFFu);
        device->GetComputeBufferData(id, values.data(), 4 * kCount, 0);
        // Samples elements 0, 51, 102, 153, 204 and 255, which touches each of the four 64-element
        // groups.
        for (uint32_t i = 0; i < kCount; i += 51)
            EXPECT_EQ(i * scale + 7, values[i]) << "element " << i << ", scale " << scale;
        EXPECT_EQ((kCount - 1) * scale + 7, values[kCount - 1]) << scale;
    }
    device->DestroyComputeProgram(program);
    // Destroying the program also clears the caller's pointer, and the test holds the device to
    // that.
    EXPECT_EQ(nullptr, program);
    device->DeleteBuffer(buffer);
    lavapipe.Finish();
}

// A device without a swap chain draws into a render texture and reads it back on
// lavapipe: the clear colour, then the clear program's triangle in its vertex colour
// over it, the corners keeping the clear colour; under the validation layer without a
// report.
TEST(FixtureVulkanPrograms, RenderTexturesDrawAndReadBackWithoutASwapChainOnLavapipe)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    constexpr int kSize = 32;
    RenderSurfaceBase* color = device->CreateRenderColorSurface(61, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    RenderTargetSetup target;
    target.color[0] = color;
    target.colorCount = 1;
    // The old contents need not be loaded, because the clear below covers the whole target before
    // anything is read.
    target.colorLoadAction[0] = kLoadActionDontCare;
    device->SetRenderTargets(target);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    // Wraps a local vector in an ImageReference, so the device writes straight into the pixels
    // that are returned. The fill of 0x5A matches neither 0 nor 255, the bytes expected later, so
    // unwritten pixels show up. The check is an EXPECT because a fatal gtest assertion cannot be
    // used in a function that returns a value.
    const auto readBack = [&] {
        std::vector<uint8_t> pixels(kSize * kSize * 4, 0x5A);
        ImageReference image(kSize, kSize, kSize * 4, TextureFormat(4), pixels.data());
        EXPECT_TRUE(device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
        return pixels;
    };
    // Four bytes per pixel, rows packed without padding. Pixel (16, 16) of the 32-wide image
    // starts at byte (16 x 32 + 16) x 4 = 2112.
    const auto at = [&](const std::vector<uint8_t>& pixels, int x, int y) {
        return std::vector<uint8_t>(pixels.begin() + (y * kSize + x) * 4, pixels.begin() + (y * kSize + x) * 4 + 4);
    };
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    // Read before any drawing, so a failing clear can be told apart from a failing draw.
    const std::vector<uint8_t> cleared = readBack();
    EXPECT_EQ(red, at(cleared, 0, 0));
    EXPECT_EQ(red, at(cleared, kSize / 2, kSize / 2));

    // The clear program: the position as given, the vertex colour passed on.
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {ClearVulkanVertexStage(), ClearVulkanFragmentStage()});
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    // The program has no buffers or textures, so the channel locations are all it needs: the
    // position at 0 and the colour, channel 2, at 1.
    description.channelLocations[0] = 0;
    description.channelLocations[2] = 1;
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    ASSERT_FALSE(program->IsPlaceholder());
    GpuProgramBindings bindings;
    // One GpuProgramVK holds both the vertex and the fragment stage, so the same pointer fills
    // both slots.
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    vk.SetShadersThreadable(bindings);
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(opaque));
    device->SetForceCullMode(0);
    // A triangle about the middle, green.
    const float vertices[3][7] = {{-0.5f, -0.5f, 0.5f, 0, 1, 0, 1}, {0.5f, -0.5f, 0.5f, 0, 1, 0, 1}, {0.0f, 0.5f, 0.5f, 0, 1, 0, 1}};
    GfxBufferDesc desc;
    desc.size = sizeof(vertices);
    desc.stride = 28;
    desc.target = BufferVK::kTargetVertex;
    GfxBuffer* buffer = device->CreateBuffer(desc, vertices);
    ASSERT_NE(nullptr, buffer);
    ChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[2] = ChannelInfo{0, 12, 0, 4};
    VertexStreamSource source;
    source.buffer = buffer;
    source.stride = 28;
    DrawBuffersRange range;
    range.vertexCount = 3;
    range.firstVertex = 0;
    // The last argument has one bit per channel supplied by the layout, here 0 and 2. It has to
    // agree with the channels set above.
    device->DrawBuffersImpl(nullptr, 0, &source, 1, &range, 1, device->GetVertexDeclaration(layout), (1u << 0) | (1u << 2));
    const std::vector<uint8_t> drawn = readBack();
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), at(drawn, kSize / 2, kSize / 2)) << "the triangle's colour in the middle";
    EXPECT_EQ(red, at(drawn, 0, 0)) << "the corners keep the clear colour";
    EXPECT_EQ(red, at(drawn, kSize - 1, kSize - 1));
    device->PresentFrame();

    // Replaces the bound programs with empty bindings before the delete, so the device is not left
    // holding a pointer to a program that no longer exists.
    vk.SetShadersThreadable(GpuProgramBindings());
    QuarnDelete(program, kMemGfxDevice);
    device->DeleteBuffer(buffer);
    device->DestroyRenderSurface(color);
    lavapipe.Finish();
}

// The device draw tests' triangle on Vulkan, into a render texture of a device
// without a swap chain on lavapipe: with the identity colour scale it matches the GL
// device's golden image triangle.png (the uniform's colour in the middle, the clear
// colour in the corners); the 2 x 2 scale doubles red and halves green; a property
// sheet's colour replaces the bound one.
TEST(FixtureVulkanPrograms, TheTriangleMatchesTheGLGoldenImageOnLavapipe)
{
    constexpr int kSize = 64;
    // The centre colour is the tint times the scale, in bytes: 0.2, 0.4 and 0.6 of 255 are 51, 102
    // and 153. With the scale {2, 0, 0, 0.5} red becomes 0.4 (102) and green 0.2 (51), while blue
    // is left alone. In the last row the sheet's pure red takes the tint's place.
    const struct
    {
        const char* name;
        float scale[4];
        bool golden;
        std::vector<uint8_t> centre;
        // A property sheet's colour after the program is bound (none: alpha 0).
        float sheetColor[4];
    } cases[] = {
        {"identity", {1, 0, 0, 1}, true, {51, 102, 153, 255}, {}},
        {"red doubled, green halved", {2, 0, 0, 0.5f}, false, {102, 51, 153, 255}, {}},
        {"a sheet's colour", {1, 0, 0, 1}, false, {255, 0, 0, 255}, {1, 0, 0, 1}},
    };
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    RenderSurfaceBase* color = device->CreateRenderColorSurface(62, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    RenderTargetSetup target;
    target.color[0] = color;
    target.colorCount = 1;
    target.colorLoadAction[0] = kLoadActionDontCare;
    device->SetRenderTargets(target);
    device->SetViewport(RectInt{0, 0, kSize, kSize});

    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {TriangleVulkanVertexStage(), TriangleVulkanFragmentStage()});
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    // _Color takes bytes 0 to 15 and the 2 x 2 scale bytes 16 to 47, as each of its two columns
    // fills a 16-byte slot: 16 + 2 x 16 = 48. The same size and binding word are repeated in the
    // parameters below and have to match.
    description.constantBuffers.push_back({1u | kFragmentStageBit, 48});
    description.channelLocations[0] = 0;
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    ASSERT_FALSE(program->IsPlaceholder());
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].size = 48;
    parameters.constantBuffers[0].bindPoint = int32_t(1u | kFragmentStageBit);
    parameters.constantBuffers[0].vectorCount = 1;
    // The vector comes first and the matrix second, at offset 16, and the value stream written in
    // the loop keeps that order. The vector is registered under the index of the name _Color,
    // which is the index the property sheet uses to replace it.
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{FastPropertyName("_Color").index, 0, 1, 0, 1, 4, 0});
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{1, 16, 1, 0, 2, 2, 1});

    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(opaque));
    device->SetForceCullMode(0);
    // Two floats a vertex, so the stride is 8. As in the draw test above, the centre pixel lies
    // inside the triangle and pixel (0, 0) outside it.
    const float positions[6] = {-0.75f, -0.75f, 0.0f, 0.75f, 0.75f, -0.75f};
    GfxBufferDesc desc;
    desc.size = sizeof(positions);
    desc.stride = 8;
    desc.target = BufferVK::kTargetVertex;
    GfxBuffer* buffer = device->CreateBuffer(desc, positions);
    ASSERT_NE(nullptr, buffer);
    ChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 2};
    VertexStreamSource source;
    source.buffer = buffer;
    source.stride = 8;
    DrawBuffersRange range;
    range.vertexCount = 3;
    range.firstVertex = 0;
    for (const auto& c : cases)
    {
        const float tint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        // The 2 x 2 scale in the first two columns of a column-major 4 x 4 matrix.
        float scale[16] = {};
        // Each column starts four floats after the last, so the second column's two values go to
        // elements 4 and 5, not 2 and 3.
        scale[0] = c.scale[0];
        scale[1] = c.scale[1];
        scale[4] = c.scale[2];
        scale[5] = c.scale[3];
        dynamic_array<uint8_t> stream;
        GpuParameterStreamWriter writer(stream);
        // The stream is read back by position, so the calls have to keep this order: an empty
        // value list, the constant buffer's two values in the order of its parameters, then no
        // textures and no samplers. The matrix is written as a full 4 x 4 of 64 bytes although the
        // constant buffer has room for just its two columns.
        writer.EndValues();
        writer.Value(0, 1, tint, 16);
        writer.Value(1, 1, scale, 64);
        writer.EndValues();
        writer.Textures(0, nullptr);
        writer.EndBuffers();
        writer.Samplers(0);
        GpuProgramBindings bindings;
        bindings.programs[1] = program;
        bindings.programs[2] = program;
        bindings.parameters[1] = &parameters;
        // Taken after the writer is done, since the array may move its storage while it grows.
        // Both the stream and the parameters have to stay alive through the draw.
        bindings.streams[1] = stream.data();
        // Wipes the triangle of the previous case, so that a draw that does nothing leaves black
        // in the centre and fails.
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        vk.SetShadersThreadable(bindings);
        // Rows that leave the sheet colour empty have alpha 0 and keep the bound tint. The sheet
        // has to come after the program is bound and before the draw, since binding supplies the
        // tint it is meant to replace.
        if (c.sheetColor[3] != 0.0f)
        {
            ShaderPropertySheet sheet(kMemTempAlloc);
            sheet.SetVector(FastPropertyName("_Color").index, c.sheetColor);
            device->SetShaderProperties(sheet.GetDeviceValues());
        }
        device->DrawBuffersImpl(nullptr, 0, &source, 1, &range, 1, device->GetVertexDeclaration(layout), 1u);
        std::vector<uint8_t> image(kSize * kSize * 4, 0x5A);
        ImageReference destination(kSize, kSize, kSize * 4, TextureFormat(4), image.data());
        // A fatal check is possible here, unlike in the lambda of the previous draw test, because
        // the test body returns nothing.
        ASSERT_TRUE(device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0)) << c.name;
        const auto at = [&](int x, int y) {
            return std::vector<uint8_t>(image.begin() + (y * kSize + x) * 4, image.begin() + (y * kSize + x) * 4 + 4);
        };
        EXPECT_EQ(c.centre, at(kSize / 2, kSize / 2)) << c.name;
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), at(0, 0)) << c.name;
        // The golden image shows the unscaled tint, so the identity row is the one that can match
        // it.
        if (c.golden)
        {
            // The triangle's positions are clip-space ones, with no projection to
            // turn around for the render texture: its rows come back top-down, the
            // golden image's run bottom-up.
            std::vector<uint8_t> upright(image.size());
            // Row 0 takes the last row of the readback: 63 x 64 x 4 = 16128 bytes in. The offsets
            // are computed as size_t and a whole 256-byte row is copied at a time, so the pixels
            // keep their order from left to right.
            for (int row = 0; row < kSize; ++row)
                memcpy(upright.data() + size_t(row) * kSize * 4, image.data() + size_t(kSize - 1 - row) * kSize * 4, kSize * 4);
            EXPECT_TRUE(MatchesGoldenImage(TestSourcePath("Runtime/GfxDevice/opengles/tests/golden/triangle.png", __FILE__,
                                               "../../GfxDevice/opengles/tests/golden/triangle.png"),
                upright, kSize, kSize))
                << c.name;
        }
        device->PresentFrame();
    }
    // The bindings still name the program, the parameters and a stream whose storage ended with
    // the last loop round. Empty bindings are set before the program is deleted.
    vk.SetShadersThreadable(GpuProgramBindings());
    QuarnDelete(program, kMemGfxDevice);
    device->DeleteBuffer(buffer);
    device->DestroyRenderSurface(color);
    lavapipe.Finish();
}

// The unlit shader's Vulkan program description, as the shader system reads it: the
// blob of the written stages, the channels, both constant buffers with their values
// at their offsets, and the binding words of the buffers and the texture.
TEST(FixtureVulkanPrograms, UnlitDescriptionReadsBackWithItsBindings)
{
    const std::string code = FixtureShaderText(FixtureShaderKind::Unlit, 0, 18);
    const std::vector<uint8_t> expected = MakeVulkanProgramBlob(0, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()});
    // The program data below is built around the stored text, so it is first shown to equal a blob
    // made from the same stages.
    EXPECT_EQ(std::string(expected.begin(), expected.end()), code);

    FixtureProgramText program{code, 25, {}};
    program.channels = {{0, 12}, {3, 15}};
    // The flag at the end of a value tells a matrix from a vector, and the checks below expect the
    // two in separate lists. The matrix at 64 ends at 128, where _MainTex_ST begins, and that ends
    // at the buffer's size of 144.
    program.constantBuffers = {{"VGlobals", 144, {{"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0x04000000u},
        {"PGlobals", 16, {{"_Color", 0, 4, false}}, 0x08000001u}};
    program.textures = {{"_MainTex", 0x08000002u, 2}};
    const std::vector<uint8_t> data = MakeFixtureProgramData(std::vector<FixtureProgramText>{program});
    uint32_t entry[2];
    // The entry of the one program starts four bytes into the data and holds its offset and then
    // its length. It is copied out with memcpy because the data is a plain byte array, with no
    // promise that a uint32_t may be read from it in place.
    memcpy(entry, data.data() + 4, sizeof(entry));
    // Widened to size_t before the addition, so with 64-bit sizes two large 32-bit values cannot
    // wrap around to a small sum. It is fatal because the pointers passed to the parser are
    // computed from these numbers.
    ASSERT_LE(size_t(entry[0]) + entry[1], data.size());
    int32_t codeOffset = 0;
    SerializedSubProgram* parsed = CreateSubProgramFromBlob(data.data() + entry[0], data.data() + entry[0] + entry[1], &codeOffset);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(25, parsed->m_GpuProgramType);
    EXPECT_EQ(code.size(), parsed->m_ProgramCode.size());
    ASSERT_EQ(2u, parsed->m_ConstantBuffers.size());
    EXPECT_STREQ("VGlobals", parsed->m_ConstantBuffers[0].m_Name.c_str());
    EXPECT_EQ(144, parsed->m_ConstantBuffers[0].m_Size);
    // Each list is checked for its size before its first element is read, since indexing an empty
    // one would be undefined.
    ASSERT_EQ(1u, parsed->m_ConstantBuffers[0].m_MatrixParams.size());
    EXPECT_EQ(64, parsed->m_ConstantBuffers[0].m_MatrixParams[0].m_Index);
    ASSERT_EQ(1u, parsed->m_ConstantBuffers[0].m_VectorParams.size());
    EXPECT_EQ(128, parsed->m_ConstantBuffers[0].m_VectorParams[0].m_Index);
    EXPECT_EQ(4, parsed->m_ConstantBuffers[0].m_VectorParams[0].m_Dim);
    EXPECT_EQ(16, parsed->m_ConstantBuffers[1].m_Size);
    // The binding words are kept in a list of their own, in the same order as the buffers: entry 0
    // belongs to VGlobals and entry 1 to PGlobals.
    ASSERT_EQ(2u, parsed->m_ConstantBufferBindings.size());
    EXPECT_EQ(0x04000000, parsed->m_ConstantBufferBindings[0].m_Index);
    EXPECT_EQ(0x08000001, parsed->m_ConstantBufferBindings[1].m_Index);
    ASSERT_EQ(1u, parsed->m_TextureParams.size());
    EXPECT_STREQ("_MainTex", parsed->m_TextureParams[0].m_Name.c_str());
    EXPECT_EQ(0x08000002, parsed->m_TextureParams[0].m_Index);
    // The texture was described without a sampler, and that reads back as -1, not as 0, which
    // would be a valid index.
    EXPECT_EQ(-1, parsed->m_TextureParams[0].m_SamplerIndex);
    EXPECT_EQ(2, parsed->m_TextureParams[0].m_Dim);
    QuarnDelete(parsed, kMemShader);
}
} // namespace

/*
 * Runs the creation of Vulkan shader programs first against a fake driver that records what it is
 * asked to create, then against lavapipe. The tests build a blob of compressed SPIR-V stages and a
 * description of its parameters, pass both to CreateGpuProgramVK, and compare the returned program
 * with the modules and layouts the fake recorded. The fixture's environment holds the feature
 * switches, and its provider shares descriptor set layouts between programs. Programs have to be
 * deleted before their test ends, because the teardown expects the provider's layout count and the
 * fake's live counts to be zero.
 */
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

namespace
{
// These two bits sit above the set and binding fields of a parameter word and name the stages that
// read the parameter. The specialisation constants below carry the same bits, with the constant's
// id in the low part instead of a binding.
constexpr uint32_t kVertexStageBit = 1u << 26;
constexpr uint32_t kFragmentStageBit = 1u << 27;

// Packs the binding into the low 16 bits and the set from bit 16 up. Set 2, binding 3 for the
// fragment stage alone gives 0x08020003. Nothing is masked, so the refusal tests can pass a set of
// 4 or a binding of 40 through unchanged. Other flags, such as bits 23 and 25, go in through
// extra, which replaces the default and therefore has to name the stages again.
uint32_t ProgramWord(uint32_t set, uint32_t binding, uint32_t extra = kVertexStageBit | kFragmentStageBit)
{
    return binding | (set << 16) | extra;
}

// A minimal module: the header and one OpCapability Shader.
std::vector<uint8_t> CompressedModule(uint32_t tag)
{
    // Five header words and one two-word instruction make seven. The tag takes the generator word,
    // the third of the header, so a test can tell from word 2 of a recorded module which stage it
    // came from.
    const uint32_t words[7] = {0x07230203u, 0x00010000u, tag, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> out;
    EXPECT_TRUE(SmolvEncode(words, 7, out));
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A blob of the flags and the given stages (empty: absent).
std::vector<uint8_t> Blob(uint32_t flags, std::initializer_list<int> stages)
{
    // The 44 bytes are a 4-byte flags word and five 8-byte entries, each holding the offset and
    // size of one stage's code. A stage left at offset 0 and size 0 counts as absent.
    std::vector<uint8_t> blob(44, 0);
    memcpy(blob.data(), &flags, 4);
    for (int stage : stages)
    {
        const std::vector<uint8_t> code = CompressedModule(uint32_t(stage));
        // The offset is taken before the code is appended, so it is the blob's size at that
        // moment: 44 for the first stage given, and 44 plus the first code's size for the second.
        // Code therefore lies in the order of the list, and the last stage given ends exactly at
        // the blob's end, which the truncation case below relies on.
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(code.size())};
        memcpy(&blob[4 + 8 * size_t(stage)], entry, sizeof(entry));
        blob.insert(blob.end(), code.begin(), code.end());
    }
    return blob;
}

// The members serve one test at a time. A test may switch off a feature in the environment before
// a Create call without affecting other tests, since the framework builds a fresh fixture for
// each.
class GpuProgramVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake needs a GPU and the library has to be loaded before the instance functions are
        // looked up, and those have to be in place before the provider is used with the fake's
        // device.
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Provider = new VKDescriptorSetProvider(VulkanFake::DeviceHandle());
        m_Environment.device = VulkanFake::DeviceHandle();
        m_Environment.provider = m_Provider;
        // These four features start switched on, so that a program becomes a placeholder only for
        // the reason its test sets up.
        m_Environment.imageCubeArray = true;
        m_Environment.shaderClipDistance = true;
        m_Environment.tessellationShader = true;
        m_Environment.geometryShader = true;
    }

    void TearDown() override
    {
        // The count is read while the provider still exists. A non-zero value means that a program
        // was not deleted or did not give back its set layouts. The fake's counts are checked
        // after the provider is gone, because deleting it is the last chance for set layouts to be
        // destroyed.
        EXPECT_EQ(0u, m_Provider->GetLayoutCount());
        delete m_Provider;
        EXPECT_EQ(0, m_Fake.liveShaderModules);
        EXPECT_EQ(0, m_Fake.livePipelineLayouts);
        EXPECT_EQ(0, m_Fake.liveDescriptorSetLayouts);
    }

    // Points the description at the caller's bytes without copying them. Tests often pass a
    // temporary blob, whose bytes last only until the end of the calling statement, so a
    // description that is used again has to go through here with a new blob. The caller owns the
    // returned program, placeholder or not, and frees it with QuarnDelete.
    GpuProgramVK* Create(const std::vector<uint8_t>& blob, VKProgramDescription& description)
    {
        description.blob = blob.data();
        description.blobSize = blob.size();
        return CreateGpuProgramVK(description, m_Environment);
    }

    VulkanFake m_Fake;
    VKDescriptorSetProvider* m_Provider = nullptr;
    VKProgramEnvironment m_Environment;
};

TEST_F(GpuProgramVKTest, StagesBecomeModulesAndTheLayoutHasNoHoles)
{
    // No stage and no parameter: no module, no set, an empty pipeline layout.
    {
        VKProgramDescription description;
        GpuProgramVK* empty = Create(Blob(0, {}), description);
        EXPECT_TRUE(empty->IsSupported());
        EXPECT_FALSE(empty->IsPlaceholder());
        EXPECT_EQ(0u, empty->GetLayout().setCount);
        EXPECT_NE(VK_NULL_HANDLE, empty->GetLayout().pipelineLayout);
        EXPECT_EQ(empty->GetLayout().pipelineLayout, empty->GetPipelineInfo().layout);
        EXPECT_EQ(0u, m_Fake.shaderModulesCreated.size());
        ASSERT_EQ(1u, m_Fake.pipelineLayoutsCreated.size());
        EXPECT_TRUE(m_Fake.pipelineLayoutsCreated[0].sets.empty());
        QuarnDelete(empty, kMemGfxDevice);
    }

    // Vertex and fragment stages, parameters in set 2 only.
    VKProgramDescription description;
    // The six parameters take bindings 0, 1, 3, 4, 5 and 6 of set 2. Binding 2 stays free to show
    // that a gap inside a set is kept, while the unused sets 0 and 1 have to be filled with a
    // layout.
    description.constantBuffers.push_back({ProgramWord(2, 0), 100});
    description.constantBuffers.push_back({ProgramWord(2, 1, kFragmentStageBit), 300});
    description.textures.push_back({"_MainTex", ProgramWord(2, 3, kFragmentStageBit), 2});
    description.buffers.push_back({ProgramWord(2, 4, kVertexStageBit)});
    description.buffers.push_back({ProgramWord(2, 5, kVertexStageBit | (1u << 23))});
    description.randomWrites.push_back({ProgramWord(2, 6, kFragmentStageBit | (1u << 25)), 1});
    // The index is the built-in's slot and the value is the constant buffer that serves it: slot 0
    // uses the first buffer and slot 5 the second.
    description.builtinConstantBuffers[0] = 0;
    description.builtinConstantBuffers[5] = 1;
    GpuProgramVK* program = Create(Blob(0, {0, 1}), description);
    ASSERT_FALSE(program->IsPlaceholder());
    // The empty program above created no module, so the first two records belong to this one, in
    // stage order. Word 2 of the second record is the tag 1, which shows that the fragment code
    // was not mixed up with the vertex code.
    ASSERT_EQ(2u, m_Fake.shaderModulesCreated.size());
    EXPECT_EQ(7u, m_Fake.shaderModulesCreated[0].size());
    EXPECT_EQ(1u, m_Fake.shaderModulesCreated[1][2]);
    EXPECT_EQ(VK_SHADER_STAGE_VERTEX_BIT, program->GetStageCreateInfo(0).stage);
    EXPECT_EQ(VK_SHADER_STAGE_FRAGMENT_BIT, program->GetStageCreateInfo(1).stage);
    EXPECT_STREQ("main", program->GetStageCreateInfo(1).pName);
    EXPECT_EQ(VK_NULL_HANDLE, program->GetStageCreateInfo(2).module);

    const VKProgramLayout& layout = program->GetLayout();
    EXPECT_EQ(3u, layout.setCount);
    // Sets 0 and 1 share the empty layout; set 2 has all six bindings.
    ASSERT_NE(nullptr, layout.sets[0]);
    EXPECT_EQ(layout.sets[0], layout.sets[1]);
    EXPECT_EQ(0u, layout.bindingCount[1]);
    EXPECT_EQ(6u, layout.bindingCount[2]);
    // The highest binding is a number and not a count: six bindings end at 6 because of the gap at
    // 2. A set without bindings reports -1, so that it differs from a set that uses only binding
    // 0.
    EXPECT_EQ(6, layout.highestBinding[2]);
    EXPECT_EQ(-1, layout.highestBinding[0]);
    // Indexed by binding number, with -1 for the gap at 2. Of the two read-only buffers, the one
    // with bit 23 in its word becomes a texel buffer and the other a storage buffer. The random
    // write at binding 6 becomes a storage buffer as well.
    const int32_t expected[7] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, -1,
        VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
        VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    for (int b = 0; b < 7; ++b)
        EXPECT_EQ(expected[b], layout.types[2][b]) << b;
    // One layout for the empty sets, shared by sets 0 and 1, and one for set 2. The pipeline
    // layout still lists three sets, since a set's position in that list is its number.
    EXPECT_EQ(2u, m_Provider->GetLayoutCount());
    ASSERT_EQ(2u, m_Fake.pipelineLayoutsCreated.size());
    const VulkanFake::PipelineLayoutRecord& record = m_Fake.pipelineLayoutsCreated[1];
    ASSERT_EQ(3u, record.sets.size());
    EXPECT_EQ(layout.sets[2]->GetLayout(), record.sets[2]);
    EXPECT_EQ(record.sets[0], record.sets[1]);
    EXPECT_TRUE(record.pushConstants.empty());
    // 100 and 300 bytes at a 256-byte alignment.
    EXPECT_EQ(768u, program->GetTotalDynamicSize());
    // One bit per served built-in slot: bit 0 and bit 5 give 0x01 + 0x20 = 0x21.
    EXPECT_EQ(0x21u, program->GetBuiltinConstantBufferMask());
    // Slot 1 returns the parameter's word with its flags intact. Slot 0 was never described and
    // returns all ones, which a caller has to test for before taking a set or binding out of the
    // word.
    EXPECT_EQ(ProgramWord(2, 6, kFragmentStageBit | (1u << 25)), program->GetRandomWriteWord(1));
    EXPECT_EQ(0xFFFFFFFFu, program->GetRandomWriteWord(0));
    QuarnDelete(program, kMemGfxDevice);
}

// The threaded client answers IsShaderActive from the kind of the programs bound: a
// Vulkan program holds the vertex and the fragment stage, so both are active there (the
// immediate-mode drawing of the probes' cube filters draws only with an active vertex
// stage); a placeholder marks none.
TEST_F(GpuProgramVKTest, TheThreadedClientSeesTheVertexAndFragmentStagesActive)
{
    VKProgramDescription description;
    GpuProgramVK* program = Create(Blob(0, {0, 1}), description);
    ASSERT_FALSE(program->IsPlaceholder());
    // Switched off only after the first program exists. The same description with a geometry
    // stage, number 4 in the blob, then gives the placeholder.
    m_Environment.geometryShader = false;
    GpuProgramVK* placeholder = Create(Blob(0, {0, 1, 4}), description);
    ASSERT_TRUE(placeholder->IsPlaceholder());
    // The threading mode is global, so it is saved here and put back after the loop for the tests
    // that follow.
    const GfxThreadingMode saved = GetGfxThreadingMode();
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SetGfxThreadingMode(mode);
        GfxDevice* client = CreateClientGfxDevice(kGfxRendererNull, 0);
        ASSERT_NE(nullptr, client);
        SetGfxDevice(client);
        // Writes one character per stage, so a single comparison covers them all and a failure
        // shows the whole pattern.
        const auto active = [client] {
            std::string stages;
            for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
                stages += client->IsShaderActive(stage) ? '1' : '0';
            return stages;
        };
        // Declared outside the inner loop because the bindings hold only its address. It outlives
        // both calls and the FinishRendering that ends this client's work.
        GpuProgramParameters parameters;
        // The real program goes first, so the placeholder has to clear the stages that were marked
        // before it. Starting with the placeholder would not show that.
        for (GpuProgramVK* bound : {program, placeholder})
        {
            GpuProgramBindings bindings;
            // The program is bound in slot 1 alone, yet "011000" has stages 1 and 2 active: one
            // Vulkan program answers for both. The client's numbers are one higher than the
            // blob's, where the vertex stage is 0 and the fragment stage 1.
            bindings.programs[1] = bound;
            bindings.parameters[1] = &parameters;
            client->SetShadersWithProperties(bindings, nullptr, nullptr);
            EXPECT_EQ(bound == program ? "011000" : "000000", active()) << "mode " << int(mode);
        }
        // The client finishes its work, stops being the current device and is then destroyed. The
        // two programs are deleted only after both clients are gone, so no client is left holding
        // a deleted program.
        client->FinishRendering();
        SetGfxDevice(nullptr);
        DestroyClientGfxDevice(static_cast<GfxDeviceClient*>(client));
    }
    SetGfxThreadingMode(saved);
    QuarnDelete(placeholder, kMemGfxDevice);
    QuarnDelete(program, kMemGfxDevice);
}

// A texture whose name goes on after "hlslcc_fbinput" is bound as an input attachment, and the
// number after the underscore is its index in the program's table. A suffix that is no number
// still changes the descriptor type.
TEST_F(GpuProgramVKTest, FramebufferInputsBecomeInputAttachments)
{
    VKProgramDescription description;
    description.textures.push_back({"hlslcc_fbinput_3", ProgramWord(0, 2, kFragmentStageBit), 2});
    description.textures.push_back({"hlslcc_fbinput_x", ProgramWord(0, 4, kFragmentStageBit), 2});
    description.textures.push_back({"hlslcc_fbinput", ProgramWord(0, 5, kFragmentStageBit), 2});
    GpuProgramVK* program = Create(Blob(0, {1}), description);
    const VKProgramLayout& layout = program->GetLayout();
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, layout.types[0][2]);
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, layout.types[0][4]);
    // Exactly fourteen characters: a plain texture.
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, layout.types[0][5]);
    const dynamic_array<uint32_t>& inputs = program->GetInputAttachments();
    // The table reaches to the highest index named, so index 3 gives four entries, and those that
    // no texture names hold the unused marker. The name ending in "_x" does not lengthen it.
    ASSERT_EQ(4u, inputs.size());
    EXPECT_EQ(kVKUnusedInputAttachment, inputs[0]);
    EXPECT_EQ(kVKUnusedInputAttachment, inputs[2]);
    // Binding 2 on top, the fragment stage bit (bit 2 of the stage field).
    EXPECT_EQ((2u << 16) | (1u << 2), inputs[3]);
    QuarnDelete(program, kMemGfxDevice);
}

TEST_F(GpuProgramVKTest, ASmallFragmentBlockBecomesThePushConstantBlock)
{
    // A fragment stage reading a 16-byte uniform block at set 0, binding 3.
    const uint32_t fragment[] = {
        0x07230203u, 0x00010000u, 0u, 12u, 0u,
        (2u << 16) | 17u, 1u,                          // OpCapability Shader
        (3u << 16) | 14u, 0u, 1u,                      // OpMemoryModel Logical GLSL450
        (5u << 16) | 15u, 4u, 1u, 0x6E69616Du, 0u,     // OpEntryPoint Fragment %1 "main"
        (3u << 16) | 16u, 1u, 7u,                      // OpExecutionMode %1 OriginUpperLeft
        (5u << 16) | 72u, 7u, 0u, 35u, 0u,             // OpMemberDecorate %7 0 Offset 0
        (3u << 16) | 71u, 7u, 2u,                      // OpDecorate %7 Block
        (4u << 16) | 71u, 9u, 34u, 0u,                 // OpDecorate %9 DescriptorSet 0
        (4u << 16) | 71u, 9u, 33u, 3u,                 // OpDecorate %9 Binding 3
        (2u << 16) | 19u, 2u,                          // %2 = OpTypeVoid
        (3u << 16) | 33u, 3u, 2u,                      // %3 = OpTypeFunction %2
        (3u << 16) | 22u, 5u, 32u,                     // %5 = OpTypeFloat 32
        (4u << 16) | 23u, 6u, 5u, 4u,                  // %6 = OpTypeVector %5 4
        (3u << 16) | 30u, 7u, 6u,                      // %7 = OpTypeStruct %6
        (4u << 16) | 32u, 8u, 2u, 7u,                  // %8 = OpTypePointer Uniform %7
        (4u << 16) | 59u, 8u, 9u, 2u,                  // %9 = OpVariable %8 Uniform
        (5u << 16) | 54u, 2u, 1u, 0u, 3u,              // %1 = OpFunction %2 None %3
        (2u << 16) | 248u, 10u,                        // OpLabel
        (1u << 16) | 253u,                             // OpReturn
        (1u << 16) | 56u,                              // OpFunctionEnd
    };
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(fragment, sizeof(fragment) / 4, code));
    // Built by hand because Blob() encodes only the minimal module. The code starts right after
    // the 44-byte table, and byte 12 is 4 + 8 * 1, the entry of stage 1.
    std::vector<uint8_t> blob(44, 0);
    const uint32_t entry[2] = {44u, uint32_t(code.size())};
    memcpy(&blob[12], entry, sizeof(entry));
    blob.insert(blob.end(), code.begin(), code.end());

    // The same blob and buffers are created with the feature off and then on, so the differences
    // below come from the switch alone.
    for (bool pushConstants : {false, true})
    {
        m_Environment.fragmentPushConstants = pushConstants;
        VKProgramDescription description;
        // Only the 16-byte buffer matches the block the module declares at binding 3. The 64-byte
        // one at binding 4 remains an ordinary uniform buffer in both rounds, which is why the
        // binding count falls from two to one and not to zero.
        description.constantBuffers.push_back({ProgramWord(0, 3, kFragmentStageBit), 16});
        description.constantBuffers.push_back({ProgramWord(0, 4, kFragmentStageBit), 64});
        // The fake's list keeps growing over the rounds, so the test counts from here and reads
        // the last record.
        const size_t layoutsBefore = m_Fake.pipelineLayoutsCreated.size();
        GpuProgramVK* program = Create(blob, description);
        ASSERT_FALSE(program->IsPlaceholder()) << pushConstants;
        const VKProgramLayout& layout = program->GetLayout();
        ASSERT_EQ(layoutsBefore + 1, m_Fake.pipelineLayoutsCreated.size());
        const VulkanFake::PipelineLayoutRecord& record = m_Fake.pipelineLayoutsCreated.back();
        if (pushConstants)
        {
            // The first buffer is the push-constant block: no descriptor, one range.
            EXPECT_EQ(0, layout.pushConstantBuffer);
            EXPECT_EQ(ProgramWord(0, 3, kFragmentStageBit), layout.pushConstantWord);
            EXPECT_EQ(-1, layout.types[0][3]);
            EXPECT_EQ(1u, layout.bindingCount[0]);
            ASSERT_EQ(1u, record.pushConstants.size());
            EXPECT_EQ(16u, record.pushConstants[0].size);
            EXPECT_EQ(VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT), record.pushConstants[0].stageFlags);
            // The module the driver got has lost the block's set and binding decorations.
            const std::vector<uint32_t>& words = m_Fake.shaderModulesCreated.back();
            // Words 26 to 29 of the source are the DescriptorSet decoration of %9, and the Binding
            // decoration follows in words 30 to 33. Losing both takes the module from 66 words to
            // 58.
            EXPECT_EQ(words.end(), std::search(words.begin(), words.end(), fragment + 26, fragment + 30));
            // Eight words fewer: no access chain needs a pointer type of its own.
            EXPECT_EQ(sizeof(fragment) / 4 - 8, words.size());
        }
        else
        {
            EXPECT_EQ(-1, layout.pushConstantBuffer);
            EXPECT_EQ(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, layout.types[0][3]);
            EXPECT_EQ(2u, layout.bindingCount[0]);
            EXPECT_TRUE(record.pushConstants.empty());
        }
        QuarnDelete(program, kMemGfxDevice);
    }
}

TEST_F(GpuProgramVKTest, SpecialisationConstantsReachTheirStages)
{
    // "a > 0.5" over a member of the first constant buffer, used by the fragment stage.
    VKProgramDescription description;
    // The member is a float at byte 4 of buffer 0, and the symbol found for "a" below has to
    // report the same buffer and offset. The name is stored as a property index, so it has to go
    // through FastPropertyName just as the expression's names do.
    description.constantBuffers.push_back({ProgramWord(0, 0), 16});
    description.constantBufferMembers.push_back({0, FastPropertyName("a").index, 4, 0, 1});
    description.specializationConstants.push_back({"YSAXAIDAuNQXCXC", 0 | kFragmentStageBit});
    GpuProgramVK* program = Create(Blob(0, {0, 1}), description);
    ASSERT_FALSE(program->IsPlaceholder());
    // The constant's word names the fragment stage only, so the vertex stage gets no
    // specialisation info at all.
    EXPECT_EQ(nullptr, program->GetStageCreateInfo(0).pSpecializationInfo);
    ASSERT_NE(nullptr, program->GetStageCreateInfo(1).pSpecializationInfo);
    // The program's constant and the device's row order.
    EXPECT_EQ(2u, program->GetStageCreateInfo(1).pSpecializationInfo->mapEntryCount);
    const dynamic_array<VKSpecializationSymbol>& symbols = program->GetSpecializationConstants().GetSymbols();
    ASSERT_EQ(1u, symbols.size());
    EXPECT_EQ(0, symbols[0].buffer);
    EXPECT_EQ(4, symbols[0].offset);
    EXPECT_EQ(kExpressionFloat, symbols[0].type);
    QuarnDelete(program, kMemGfxDevice);
}

// Each case takes a program that would be created normally and spoils one thing. Creation must
// then still return an object, but one that reports itself unsupported and has left no module, set
// layout or pipeline layout behind.
TEST_F(GpuProgramVKTest, WhatTheDeviceCannotRunIsAPlaceholder)
{
    struct Case
    {
        const char* name;
        std::function<void(VKProgramEnvironment&, VKProgramDescription&, std::vector<uint8_t>&, VulkanFake&)> setUp;
    };
    const Case cases[] = {
        {"a cube-map array without the feature",
            [](VKProgramEnvironment& e, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                // The blob's two stages stay as they are. The described texture of dimension 6 is
                // enough for the refusal, whether or not any code reads it.
                e.imageCubeArray = false;
                d.textures.push_back({"_Unused", ProgramWord(0, 0), 6});
            }},
        {"clip distances without the feature",
            [](VKProgramEnvironment& e, VKProgramDescription&, std::vector<uint8_t>& blob, VulkanFake&) {
                e.shaderClipDistance = false;
                // Bit 2 of the blob's flags word states the need for clip distances. The stages
                // themselves do not mention them.
                blob = Blob(4, {0, 1});
            }},
        {"a hull stage without tessellation",
            [](VKProgramEnvironment& e, VKProgramDescription&, std::vector<uint8_t>& blob, VulkanFake&) {
                e.tessellationShader = false;
                blob = Blob(0, {0, 1, 2});
            }},
        {"a geometry stage without the feature",
            [](VKProgramEnvironment& e, VKProgramDescription&, std::vector<uint8_t>& blob, VulkanFake&) {
                e.geometryShader = false;
                blob = Blob(0, {0, 4});
            }},
        {"a module the driver refuses",
            [](VKProgramEnvironment&, VKProgramDescription&, std::vector<uint8_t>&, VulkanFake& fake) {
                // The driver's refusal comes after the blob and the description have passed, so
                // this case covers the clean-up of a creation that has already started.
                fake.createShaderModuleResult = VK_ERROR_INVALID_SHADER_NV;
            }},
        {"a stage past the blob's end",
            [](VKProgramEnvironment&, VKProgramDescription&, std::vector<uint8_t>& blob, VulkanFake&) {
                // The fragment code was appended last, so cutting three bytes makes its offset
                // plus size run three bytes past the end, while the vertex stage stays whole.
                blob.resize(blob.size() - 3);
            }},
        {"a stage that does not decode",
            [](VKProgramEnvironment&, VKProgramDescription&, std::vector<uint8_t>& blob, VulkanFake&) { blob.back() = 0x80; }},
        {"a blob shorter than its flags", [](VKProgramEnvironment&, VKProgramDescription&, std::vector<uint8_t>& blob,
                                              VulkanFake&) { blob.resize(2); }},
        {"two specialisation constants of one id",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                d.specializationConstants.push_back({"dHJ1ZQXCXC", 0 | kFragmentStageBit});
                d.specializationConstants.push_back({"dHJ1ZQXCXC", 0 | kFragmentStageBit});
            }},
        {"a specialisation constant id past the count",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                // There is one constant, so the only valid id is 0, and an id of 1 would lie past
                // the end of the program's values.
                d.specializationConstants.push_back({"dHJ1ZQXCXC", 1 | kFragmentStageBit});
            }},
        {"a binding in a fifth set",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                // Sets are numbered 0 to 3, so set 4 is the first one refused.
                d.textures.push_back({"_Far", ProgramWord(4, 0), 2});
            }},
        {"a binding number past 31",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                d.constantBuffers.push_back({ProgramWord(0, 40), 16});
            }},
        {"two parameters at one binding",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                // Two textures at set 1, binding 3 would need two descriptors in one place. Equal
                // types do not make this acceptable.
                d.textures.push_back({"_A", ProgramWord(1, 3), 2});
                d.textures.push_back({"_B", ProgramWord(1, 3), 2});
            }},
        {"a random-write slot past 7",
            [](VKProgramEnvironment&, VKProgramDescription& d, std::vector<uint8_t>&, VulkanFake&) {
                // The slots run from 0 to 7. The binding itself is valid, so only the slot can
                // cause the refusal.
                d.randomWrites.push_back({ProgramWord(0, 1), 8});
            }},
    };
    const VKProgramEnvironment full = m_Environment;
    for (const Case& test : cases)
    {
        // The environment, the driver's answer, the description and the blob all start afresh, so
        // one case's damage cannot make the next one pass.
        m_Environment = full;
        m_Fake.createShaderModuleResult = VK_SUCCESS;
        VKProgramDescription description;
        description.textures.push_back({"_MainTex", ProgramWord(0, 2), 2});
        std::vector<uint8_t> blob = Blob(0, {0, 1});
        test.setUp(m_Environment, description, blob, m_Fake);
        const size_t layoutsBefore = m_Fake.pipelineLayoutsCreated.size();
        GpuProgramVK* program = Create(blob, description);
        EXPECT_TRUE(program->IsPlaceholder()) << test.name;
        EXPECT_FALSE(program->IsSupported()) << test.name;
        // These checks run before the placeholder is deleted, so they show that creation itself
        // cleaned up and did not leave it to the destructor.
        EXPECT_EQ(VK_NULL_HANDLE, program->GetStageCreateInfo(0).module) << test.name;
        EXPECT_EQ(0, m_Fake.liveShaderModules) << test.name;
        EXPECT_EQ(0u, m_Provider->GetLayoutCount()) << test.name;
        EXPECT_EQ(layoutsBefore, m_Fake.pipelineLayoutsCreated.size()) << test.name;
        QuarnDelete(program, kMemGfxDevice);
    }
    m_Fake.createShaderModuleResult = VK_SUCCESS;
}

// Two stages of the smallest pipeline: a constant position and a constant red.
const uint32_t kLavapipeVertex[] = {
    0x07230203u, 0x00010000u, 0u, 12u, 0u,
    (2u << 16) | 17u, 1u,                          // OpCapability Shader
    (3u << 16) | 14u, 0u, 1u,                      // OpMemoryModel Logical GLSL450
    (6u << 16) | 15u, 0u, 1u, 0x6E69616Du, 0u, 2u, // OpEntryPoint Vertex %1 "main" %2
    (4u << 16) | 71u, 2u, 11u, 0u,                 // OpDecorate %2 BuiltIn Position
    (2u << 16) | 19u, 3u,                          // %3 = OpTypeVoid
    (3u << 16) | 33u, 4u, 3u,                      // %4 = OpTypeFunction %3
    (3u << 16) | 22u, 5u, 32u,                     // %5 = OpTypeFloat 32
    (4u << 16) | 23u, 6u, 5u, 4u,                  // %6 = OpTypeVector %5 4
    (4u << 16) | 32u, 7u, 3u, 6u,                  // %7 = OpTypePointer Output %6
    (4u << 16) | 59u, 7u, 2u, 3u,                  // %2 = OpVariable %7 Output
    (4u << 16) | 43u, 5u, 8u, 0u,                  // %8 = OpConstant %5 0.0
    (4u << 16) | 43u, 5u, 9u, 0x3F800000u,         // %9 = OpConstant %5 1.0
    (7u << 16) | 44u, 6u, 10u, 8u, 8u, 8u, 9u,     // %10 = OpConstantComposite %6 0 0 0 1
    (5u << 16) | 54u, 3u, 1u, 0u, 4u,              // %1 = OpFunction %3 None %4
    (2u << 16) | 248u, 11u,                        // OpLabel
    (3u << 16) | 62u, 2u, 10u,                     // OpStore %2 %10
    (1u << 16) | 253u,                             // OpReturn
    (1u << 16) | 56u,                              // OpFunctionEnd
};
// The specialisation constant %12 is declared, but the colour does not depend on it. Both values
// of it therefore draw the same red, and the test can give it a value without needing a different
// shader.
const uint32_t kLavapipeFragment[] = {
    0x07230203u, 0x00010000u, 0u, 14u, 0u,
    (2u << 16) | 17u, 1u,                          // OpCapability Shader
    (3u << 16) | 14u, 0u, 1u,                      // OpMemoryModel Logical GLSL450
    (6u << 16) | 15u, 4u, 1u, 0x6E69616Du, 0u, 2u, // OpEntryPoint Fragment %1 "main" %2
    (3u << 16) | 16u, 1u, 7u,                      // OpExecutionMode %1 OriginUpperLeft
    (4u << 16) | 71u, 2u, 30u, 0u,                 // OpDecorate %2 Location 0
    (4u << 16) | 71u, 12u, 1u, 0u,                 // OpDecorate %12 SpecId 0
    (2u << 16) | 19u, 3u,                          // %3 = OpTypeVoid
    (3u << 16) | 33u, 4u, 3u,                      // %4 = OpTypeFunction %3
    (3u << 16) | 22u, 5u, 32u,                     // %5 = OpTypeFloat 32
    (4u << 16) | 23u, 6u, 5u, 4u,                  // %6 = OpTypeVector %5 4
    (4u << 16) | 32u, 7u, 3u, 6u,                  // %7 = OpTypePointer Output %6
    (4u << 16) | 59u, 7u, 2u, 3u,                  // %2 = OpVariable %7 Output
    (2u << 16) | 20u, 13u,                         // %13 = OpTypeBool
    (3u << 16) | 49u, 13u, 12u,                    // %12 = OpSpecConstantFalse %13
    (4u << 16) | 43u, 5u, 8u, 0u,                  // %8 = OpConstant %5 0.0
    (4u << 16) | 43u, 5u, 9u, 0x3F800000u,         // %9 = OpConstant %5 1.0
    (7u << 16) | 44u, 6u, 10u, 9u, 8u, 8u, 9u,     // %10 = OpConstantComposite %6 1 0 0 1
    (5u << 16) | 54u, 3u, 1u, 0u, 4u,              // %1 = OpFunction %3 None %4
    (2u << 16) | 248u, 11u,                        // OpLabel
    (3u << 16) | 62u, 2u, 10u,                     // OpStore %2 %10
    (1u << 16) | 253u,                             // OpReturn
    (1u << 16) | 56u,                              // OpFunctionEnd
};

// A stored program with both stages, a constant buffer in set 0 and a texture in
// set 2 becomes modules, layouts and a pipeline lavapipe accepts under the
// validation layer.
TEST(GpuProgramVKOnLavapipe, StoredProgramsAndTheirPipelinesValidate)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;

    // The same table layout as Blob(), filled with complete modules, since a real driver compiles
    // them and a bare capability would not give it an entry point.
    std::vector<uint8_t> blob(44, 0);
    const uint32_t* modules[2] = {kLavapipeVertex, kLavapipeFragment};
    const size_t counts[2] = {sizeof(kLavapipeVertex) / 4, sizeof(kLavapipeFragment) / 4};
    for (int stage = 0; stage < 2; ++stage)
    {
        dynamic_array<uint8_t> code;
        ASSERT_TRUE(SmolvEncode(modules[stage], counts[stage], code));
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(code.size())};
        memcpy(&blob[4 + 8 * size_t(stage)], entry, sizeof(entry));
        blob.insert(blob.end(), code.begin(), code.end());
    }
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    // Sets 0 and 2 are used and set 1 is not, so the driver and the validation layer also see the
    // empty set layout that fills the gap. That makes three sets in the pipeline layout.
    description.constantBuffers.push_back({ProgramWord(0, 0), 64});
    description.textures.push_back({"_MainTex", ProgramWord(2, 1, kFragmentStageBit), 2});
    // The fragment stage's specialisation constant 0, from "true".
    description.specializationConstants.push_back({"dHJ1ZQXCXC", 0 | kFragmentStageBit});
    VKProgramEnvironment environment;
    environment.device = handle;
    environment.provider = vk.GetDescriptorSetProvider();
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    ASSERT_FALSE(program->IsPlaceholder());
    EXPECT_EQ(3u, program->GetLayout().setCount);
    EXPECT_NE(VK_NULL_HANDLE, program->GetLayout().pipelineLayout);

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
    GraphicsPipelineKey key;
    // The key holds the addresses of the program's pipeline info and of the local blend state, so
    // both have to stay alive while the key is used for the lookups below.
    key.program = &program->GetPipelineInfo();
    key.blend = &blend;
    key.renderPass.bytes[0] = 1;
    key.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
    key.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
    key.renderPass.Subpass(0)[0] = 1;
    memset(key.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
    EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context));
    // The mask is part of the key, so this second lookup asks for a specialised pipeline next to
    // the plain one. The expression for constant 0 comes out true, and the value read back
    // afterwards is 1.
    key.specializationMask = 1;
    EXPECT_NE(VK_NULL_HANDLE, program->GetPipelineMap().FindOrCreate(key, context));
    EXPECT_EQ(1u, program->GetSpecializationConstants().GetData()[0]);

    // The program goes first, then the render passes, and only then is lavapipe finished, because
    // the first two hold objects of the device.
    QuarnDelete(program, kMemGfxDevice);
    passes.Destroy();
    lavapipe.Finish();
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}
} // namespace

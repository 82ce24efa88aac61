/*
 * Checks how VKDescriptorState turns layouts and bindings into descriptor sets, binds and push
 * constants when Flush records them on a command buffer. The fixture's tests run against
 * VulkanFake, whose records show how often sets were allocated, written and bound, so caching is
 * checked by counting. A set is marked for rebuilding when its content changes, marked with
 * changed offsets when just a buffer offset moves, and up to date after a successful Flush.
 * DeclareSet supplies the set layouts through the provider, which has to outlive them. The last
 * test repeats the offset case on a real driver.
 */
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Turns a number into a Vulkan handle. The fixture's tests only compare such handles, so distinct
// numbers are enough and no real object has to exist behind them.
template<typename Handle>
Handle StateHandle(uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

// Stage flags sit in bits 26 to 31 of a binding word;
// BindingWordStagesMapToShaderAndPipelineStages below goes through them.
constexpr uint32_t kVertexBit = 1u << 26;
constexpr uint32_t kFragmentBit = 1u << 27;

// Packs the binding word that the Bind calls take: binding in the low bits, set from bit 16 up,
// stage bits on top. Word(1, 4) is 4 | 0x10000 | 0x0C000000 = 0x0C010004. The parts are ORed
// without masking, so a binding must stay below 65536 and a set below 1024, or they would run into
// their neighbours.
uint32_t Word(uint32_t set, uint32_t binding, uint32_t stages = kVertexBit | kFragmentBit)
{
    return binding | (set << 16) | stages;
}

// One program's set: per binding the descriptor type (-1 none), the layout made
// from them through the provider.
struct ProgramSet
{
    // DeclareSet fills this with -1 first, because 0 is itself a descriptor type
    // (VK_DESCRIPTOR_TYPE_SAMPLER) and could not mark an absent binding.
    int32_t types[VKDescriptorState::kBindingCount];
    // Largest declared binding number, or -1 while the set declares none.
    int32_t highest = -1;
    // Owes the provider one ReleaseSetLayout, made by DeclareSet when the layout is replaced and
    // by TearDown at the end.
    VKDescriptorSetLayout* layout = nullptr;
};

// Gives each test a fresh fake driver and provider. The states are locals of the tests, so they
// are gone before TearDown releases the layouts they were given.
class VKDescriptorStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        ASSERT_TRUE(LoadVulkanLibrary());
        // The fake's own address serves as the instance handle, so no instance has to be created.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Provider = new VKDescriptorSetProvider(VulkanFake::DeviceHandle());
    }

    void TearDown() override
    {
        // The layouts came from the provider, so they go back before it is deleted. Slots that a
        // test did not declare still hold null and are passed along as well.
        for (ProgramSet& set : m_Sets)
            ReleaseSetLayout(set.layout);
        delete m_Provider;
    }

    // Describes set s of the bound program and hands it to the state.
    void DeclareSet(VKDescriptorState& state, int s, std::initializer_list<std::pair<int, VkDescriptorType>> bindings)
    {
        ProgramSet& set = m_Sets[s];
        std::fill(set.types, set.types + VKDescriptorState::kBindingCount, -1);
        VKDescriptorSetLayoutKey key;
        // Clears unused entries and any padding too, so two keys with the same bindings hold the
        // same bytes.
        memset(&key, 0, sizeof(key));
        for (const auto& binding : bindings)
        {
            set.types[binding.first] = binding.second;
            set.highest = std::max(set.highest, binding.first);
            // Entries follow the order of the caller's list, not the binding numbers: {0, a}, {1,
            // b} fills entries 0 and 1 and leaves count at 2.
            key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(uint32_t(binding.first), binding.second, VK_SHADER_STAGE_ALL_GRAPHICS);
        }
        // The slot's former layout is given back before the new one is fetched; on the first call
        // for a slot it is null.
        ReleaseSetLayout(set.layout);
        set.layout = m_Provider->GetSetLayout(key);
        state.SetSetLayout(s, set.layout, set.types, set.highest);
    }

    static VkDescriptorImageInfo Image(uintptr_t view)
    {
        // Sampler and image layout are fixed, so two results differ only when their views do.
        return VkDescriptorImageInfo{StateHandle<VkSampler>(0x51), StateHandle<VkImageView>(view), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    }

    static VkDescriptorBufferInfo Buffer(uintptr_t buffer, VkDeviceSize offset)
    {
        // The range is fixed at 64 bytes, so a test can change the offset alone and leave the rest
        // of the content equal.
        return VkDescriptorBufferInfo{StateHandle<VkBuffer>(buffer), offset, 64};
    }

    size_t UpdateCount() const
    {
        // With start position 0, rfind can match only at the front, which makes it a prefix test:
        // a logged call counts even when more text follows the name.
        return size_t(std::count_if(m_Fake.calls.begin(), m_Fake.calls.end(),
            [](const std::string& call) { return call.rfind("vkUpdateDescriptorSets", 0) == 0; }));
    }

    VulkanFake m_Fake;
    VKDescriptorSetProvider* m_Provider = nullptr;
    // Kept in the fixture so that the type arrays handed to SetSetLayout outlive the states that
    // received them.
    ProgramSet m_Sets[VKDescriptorState::kSetCount];
    const VkPipelineLayout m_PipelineLayout = StateHandle<VkPipelineLayout>(0x9001);
    const VkCommandBuffer m_Commands = StateHandle<VkCommandBuffer>(0x9002);
};

// Follows one set through its states: built by the first Flush, left alone when an equal texture
// is bound, rebuilt for a different one. Three flushes end with two binds and two allocated sets.
TEST_F(VKDescriptorStateTest, UnchangedBindingsCostNothingAtTheNextFlush)
{
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_GRAPHICS);
    state.SetPipelineLayout(m_PipelineLayout, 1);
    DeclareSet(state, 0, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
    state.BindTexture(Word(0, 0), Image(0x71));
    ASSERT_TRUE(state.Flush(m_Commands));
    ASSERT_EQ(1u, m_Fake.descriptorSetBinds.size());
    EXPECT_EQ(VKDescriptorState::kSetUpToDate, state.GetSetState(0));
    EXPECT_EQ(VK_PIPELINE_BIND_POINT_GRAPHICS, m_Fake.descriptorSetBinds[0].bindPoint);
    EXPECT_EQ(m_PipelineLayout, m_Fake.descriptorSetBinds[0].layout);

    // The same texture again: the set stays up to date and is not bound again.
    state.BindTexture(Word(0, 0), Image(0x71));
    // Binding compares the new content with what is already there, so an equal texture does not
    // mark the set.
    EXPECT_EQ(VKDescriptorState::kSetUpToDate, state.GetSetState(0));
    ASSERT_TRUE(state.Flush(m_Commands));
    EXPECT_EQ(1u, m_Fake.descriptorSetBinds.size());

    // Another texture is a new set.
    state.BindTexture(Word(0, 0), Image(0x72));
    EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(0));
    ASSERT_TRUE(state.Flush(m_Commands));
    ASSERT_EQ(2u, m_Fake.descriptorSetBinds.size());
    // The new content needs another set, because the first one is already referenced by recorded
    // commands and Vulkan does not allow rewriting it under them.
    EXPECT_NE(m_Fake.descriptorSetBinds[0].sets, m_Fake.descriptorSetBinds[1].sets);
    EXPECT_EQ(2, m_Fake.descriptorSetsAllocated);
}

// Binds a buffer at offset 256 and then at 512, with the binding declared once as dynamic and once
// as plain. Both declarations mark the set kSetOffsetsChanged; the difference shows in Flush,
// which can reuse the set when the offset is an argument of the bind but needs another set when
// the offset is written into the descriptor.
TEST_F(VKDescriptorStateTest, OffsetChangesRebindTheCachedSetOnlyForDynamicBuffers)
{
    struct Case
    {
        const char* name;
        VkDescriptorType declared;
        bool rebindsCachedSet;
    };
    const Case cases[] = {
        {"dynamic uniform buffer", VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, true},
        {"plain uniform buffer", VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, false},
    };
    for (const Case& test : cases)
    {
        // Both cases share the fake, so its lists are emptied here. The allocation counter keeps
        // running, which is why its value is noted before the case.
        m_Fake.descriptorSetBinds.clear();
        m_Fake.calls.clear();
        const int allocatedBefore = m_Fake.descriptorSetsAllocated;
        VKDescriptorState state(VK_PIPELINE_BIND_POINT_GRAPHICS);
        state.SetPipelineLayout(m_PipelineLayout, 1);
        DeclareSet(state, 0, {{0, test.declared}, {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
        state.BindTexture(Word(0, 1), Image(0x71));
        state.BindUniformBuffer(Word(0, 0), Buffer(0xB1, 256), nullptr);
        ASSERT_TRUE(state.Flush(m_Commands)) << test.name;
        // Number of writes made for the first offset; reusing the cached set must leave it as it
        // is.
        const size_t updates = UpdateCount();

        state.BindUniformBuffer(Word(0, 0), Buffer(0xB1, 512), nullptr);
        EXPECT_EQ(VKDescriptorState::kSetOffsetsChanged, state.GetSetState(0)) << test.name;
        ASSERT_TRUE(state.Flush(m_Commands)) << test.name;
        ASSERT_EQ(2u, m_Fake.descriptorSetBinds.size()) << test.name;
        const VulkanFake::DescriptorSetBind& first = m_Fake.descriptorSetBinds[0];
        const VulkanFake::DescriptorSetBind& second = m_Fake.descriptorSetBinds[1];
        if (test.rebindsCachedSet)
        {
            // One set serves every offset: the offsets travel with the bind.
            EXPECT_EQ(std::vector<uint32_t>{256}, first.dynamicOffsets);
            EXPECT_EQ(std::vector<uint32_t>{512}, second.dynamicOffsets);
            EXPECT_EQ(first.sets, second.sets);
            EXPECT_EQ(updates, UpdateCount());
            EXPECT_EQ(allocatedBefore + 1, m_Fake.descriptorSetsAllocated);
        }
        else
        {
            EXPECT_TRUE(first.dynamicOffsets.empty());
            EXPECT_TRUE(second.dynamicOffsets.empty());
            EXPECT_NE(first.sets, second.sets) << test.name;
            // A plain descriptor holds the offset itself, so going from 256 to 512 costs at least
            // one more write.
            EXPECT_GT(UpdateCount(), updates) << test.name;
        }
        EXPECT_EQ(VKDescriptorState::kSetUpToDate, state.GetSetState(0)) << test.name;
        // Another buffer is a new content whatever the declaration.
        state.BindUniformBuffer(Word(0, 0), Buffer(0xB2, 512), nullptr);
        EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(0)) << test.name;
        ASSERT_TRUE(state.Flush(m_Commands)) << test.name;
        // So is another range of the same buffer: a set bound again with new offsets
        // keeps its old range, and reads past it see nothing (a 144-byte buffer after a
        // 128-byte one lost its last member).
        state.BindUniformBuffer(Word(0, 0), VkDescriptorBufferInfo{StateHandle<VkBuffer>(0xB2), 768, 144}, nullptr);
        // The offset moved from 512 to 768 and the range from 64 to 144. The range decides, as a
        // new offset alone would give kSetOffsetsChanged.
        EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(0)) << test.name;
    }
}

// Checks that Flush groups neighbouring touched sets into one bind, and that push constants take a
// path of their own which touches no set.
TEST_F(VKDescriptorStateTest, TouchedSetsAreBoundInRunsAndPushConstantsFollow)
{
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_GRAPHICS);
    state.SetPipelineLayout(m_PipelineLayout, 4);
    for (int s = 0; s < 4; ++s)
        DeclareSet(state, s, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
    // Set 3, binding 5, fragment stage: 5 | 0x30000 | 0x08000000 = 0x08030005. Set 3 is also a
    // declared set of this layout, so the test shows that the push constant word does not count as
    // a binding of it.
    const uint32_t pushWord = Word(3, 5, kFragmentBit);
    // Named before the bind, so that BindUniformBuffer recognises the word and keeps the data for
    // the push instead of marking set 3.
    state.SetPushConstantWord(pushWord);
    const float constants[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Push constants have no buffer behind them: the handle is null, the range gives the size of
    // 16 bytes and the last argument points to the data.
    state.BindUniformBuffer(pushWord, VkDescriptorBufferInfo{VK_NULL_HANDLE, 0, sizeof(constants)}, constants);
    EXPECT_EQ(0u, state.GetTouchedMask());

    // Sets 0, 2 and 3 touched, set 1 not: two binds, from set 0 and from set 2.
    state.BindTexture(Word(0, 0), Image(0x70));
    state.BindTexture(Word(2, 0), Image(0x72));
    state.BindTexture(Word(3, 0), Image(0x73));
    ASSERT_TRUE(state.Flush(m_Commands));
    ASSERT_EQ(2u, m_Fake.descriptorSetBinds.size());
    EXPECT_EQ(0u, m_Fake.descriptorSetBinds[0].firstSet);
    EXPECT_EQ(1u, m_Fake.descriptorSetBinds[0].sets.size());
    // One bind call covers consecutive set numbers, so the untouched set 1 ends the first run and
    // sets 2 and 3 share the second call.
    EXPECT_EQ(2u, m_Fake.descriptorSetBinds[1].firstSet);
    EXPECT_EQ(2u, m_Fake.descriptorSetBinds[1].sets.size());
    ASSERT_EQ(1u, m_Fake.pushConstants.size());
    // The stage comes from bit 27 of the push constant word.
    EXPECT_EQ(VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT), m_Fake.pushConstants[0].stages);
    EXPECT_EQ(0u, m_Fake.pushConstants[0].offset);
    ASSERT_EQ(sizeof(constants), m_Fake.pushConstants[0].bytes.size());
    EXPECT_EQ(0, memcmp(constants, m_Fake.pushConstants[0].bytes.data(), sizeof(constants)));

    // Nothing changed: no sets bound, the push constants all the same.
    ASSERT_TRUE(state.Flush(m_Commands));
    EXPECT_EQ(2u, m_Fake.descriptorSetBinds.size());
    EXPECT_EQ(2u, m_Fake.pushConstants.size());
}

// Checks how much each change throws away: nothing for equal layouts, one cached set for a new set
// layout, both for a new pipeline layout, and the bindings as well for Reset.
TEST_F(VKDescriptorStateTest, LayoutChangesDropCachedSets)
{
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_COMPUTE);
    state.SetPipelineLayout(m_PipelineLayout, 2);
    DeclareSet(state, 0, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
    DeclareSet(state, 1, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
    state.BindTexture(Word(0, 0), Image(0x70));
    state.BindTexture(Word(1, 0), Image(0x71));
    ASSERT_TRUE(state.Flush(m_Commands));
    EXPECT_EQ(VK_PIPELINE_BIND_POINT_COMPUTE, m_Fake.descriptorSetBinds.back().bindPoint);
    const VkDescriptorSet cached = state.GetCachedSet(1);
    // Without a cached set at this point, finding null after the layout changes would prove
    // nothing.
    ASSERT_NE(VK_NULL_HANDLE, cached);

    // The same pipeline layout and set layouts change nothing.
    state.SetPipelineLayout(m_PipelineLayout, 2);
    state.SetSetLayout(1, m_Sets[1].layout, m_Sets[1].types, m_Sets[1].highest);
    EXPECT_EQ(cached, state.GetCachedSet(1));
    EXPECT_EQ(VKDescriptorState::kSetUpToDate, state.GetSetState(1));

    // Another set layout drops that set only.
    DeclareSet(state, 1, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}});
    // The new layout has a second binding, so a set allocated from the old layout no longer fits
    // it.
    EXPECT_EQ(VK_NULL_HANDLE, state.GetCachedSet(1));
    EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(1));
    EXPECT_EQ(VKDescriptorState::kSetUpToDate, state.GetSetState(0));
    // Another pipeline layout drops them all.
    state.SetPipelineLayout(StateHandle<VkPipelineLayout>(0x9009), 2);
    // Set 0 kept its own set layout and is dropped all the same.
    EXPECT_EQ(VK_NULL_HANDLE, state.GetCachedSet(0));
    EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(0));
    // The bindings stay valid and build the sets again.
    ASSERT_TRUE(state.Flush(m_Commands));
    // Set 1 now declares a storage image at binding 1 that no call has bound, and Flush still
    // succeeds. Both sets are marked, so they go out in one bind starting at set 0.
    EXPECT_EQ(0u, m_Fake.descriptorSetBinds.back().firstSet);
    EXPECT_EQ(2u, m_Fake.descriptorSetBinds.back().sets.size());

    // A reset forgets the bindings too.
    state.Reset();
    EXPECT_EQ(0u, state.GetValidMask(0));
    EXPECT_EQ(0u, state.GetTouchedMask());
    EXPECT_EQ(VK_NULL_HANDLE, state.GetPipelineLayout());
}

// Fills two sets with uniform buffers and other kinds, then checks both clears through the valid
// masks, where bit n stands for binding n. No layout is given, since bindings are recorded without
// one.
TEST_F(VKDescriptorStateTest, ClearsTakeOutUniformBuffersOrEverythingElse)
{
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_COMPUTE);
    state.BindUniformBuffer(Word(0, 0), Buffer(0xB1, 0), nullptr);
    state.BindTexture(Word(0, 1), Image(0x71));
    state.BindStorageImage(Word(1, 2), Image(0x72));
    state.BindInputAttachment(Word(1, 3), Image(0x73));
    state.BindUniformBuffer(Word(1, 4), Buffer(0xB2, 0), nullptr);
    // One bit per set: 0x3 means that sets 0 and 1 were touched.
    EXPECT_EQ(0x3u, state.GetTouchedMask());
    EXPECT_EQ(uint32_t(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE), state.GetBinding(1, 2).type);
    EXPECT_EQ(uint32_t(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT), state.GetBinding(1, 3).type);
    // The stages come from the word, which defaults to vertex and fragment here, and not from the
    // state's compute bind point.
    EXPECT_EQ(VkPipelineStageFlags(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT), state.GetBinding(0, 1).stages);

    VKDescriptorState other(VK_PIPELINE_BIND_POINT_COMPUTE);
    // Copied before the first clear, so both clears start from the same masks: 0x3 in set 0 and
    // 0x1C in set 1.
    other.CopyFrom(state);
    state.ClearUniformBufferBindings();
    // Set 0 loses bit 0 (0x3 becomes 0x2) and set 1 loses bit 4 (0x1C becomes 0xC).
    EXPECT_EQ(0x2u, state.GetValidMask(0));
    EXPECT_EQ(0xCu, state.GetValidMask(1));
    other.ClearOtherBindings();
    // The other clear leaves exactly the bits that the first one removed, so the two results of a
    // set add up to its full mask.
    EXPECT_EQ(0x1u, other.GetValidMask(0));
    EXPECT_EQ(0x10u, other.GetValidMask(1));
}

// A word without stage bits stands for compute. Bits 30 and 31 are tried together and give the
// single geometry stage.
TEST_F(VKDescriptorStateTest, BindingWordStagesMapToShaderAndPipelineStages)
{
    struct Case
    {
        uint32_t bits;
        VkShaderStageFlags shaders;
        VkPipelineStageFlags pipeline;
    };
    const Case cases[] = {
        {0, VK_SHADER_STAGE_COMPUTE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT},
        {1u << 26, VK_SHADER_STAGE_VERTEX_BIT, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT},
        {1u << 27, VK_SHADER_STAGE_FRAGMENT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
        {1u << 28, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT},
        {1u << 29, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT},
        {(1u << 30) | (1u << 31), VK_SHADER_STAGE_GEOMETRY_BIT, VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT},
    };
    for (const Case& test : cases)
    {
        // 0x30007 is set 3, binding 7, mixed in to show that the lower bits have no influence on
        // the stages.
        EXPECT_EQ(test.shaders, VKBindingWordShaderStages(test.bits | 0x30007u)) << test.bits;
        EXPECT_EQ(test.pipeline, VKBindingWordPipelineStages(test.bits | 0x30007u)) << test.bits;
    }
}

// Checks recovery when no descriptor set can be had: Flush returns false, binds nothing and leaves
// the set marked, so a later Flush can succeed without any new Bind call.
TEST_F(VKDescriptorStateTest, ASetNoPoolCanHoldSkipsTheDraw)
{
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_GRAPHICS);
    state.SetPipelineLayout(m_PipelineLayout, 1);
    DeclareSet(state, 0, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}});
    state.BindTexture(Word(0, 0), Image(0x70));
    // The driver refuses the set twice: from the current pool and from a new one.
    m_Fake.descriptorSetResults = {VK_ERROR_OUT_OF_POOL_MEMORY, VK_ERROR_OUT_OF_POOL_MEMORY};
    // This one Flush uses up both queued errors, which is why the next one gets its set.
    EXPECT_FALSE(state.Flush(m_Commands));
    EXPECT_TRUE(m_Fake.descriptorSetBinds.empty());
    EXPECT_EQ(VKDescriptorState::kSetRebuild, state.GetSetState(0));
    // The next draw asks again and gets it.
    EXPECT_TRUE(state.Flush(m_Commands));
    EXPECT_EQ(1u, m_Fake.descriptorSetBinds.size());
}

// On lavapipe under the validation layer: a set of two dynamic uniform buffers is
// written once and bound again with new dynamic offsets.
TEST(VKDescriptorStateOnLavapipe, OffsetRebindsValidate)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;
    // Vulkan requires dynamic uniform offsets to be multiples of this device limit, so the draws
    // below step by it and not by a fixed number.
    const uint32_t alignment = uint32_t(GetGraphicsCapsVK().vulkanLimits->minUniformBufferOffsetAlignment);

    // Vulkan allows the alignment limit to be at most 256, so the farthest range ends at 3 * 256 +
    // 64 = 832, inside the 4096 bytes.
    VKBufferResource* uniforms = vk.GetBufferAllocator()->CreateBuffer(4096, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    ASSERT_NE(nullptr, uniforms);
    VKDescriptorSetLayoutKey key;
    memset(&key, 0, sizeof(key));
    key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_SHADER_STAGE_VERTEX_BIT);
    key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_SHADER_STAGE_FRAGMENT_BIT);
    VKDescriptorSetLayout* layout = vk.GetDescriptorSetProvider()->GetSetLayout(key);
    const VkDescriptorSetLayout setLayout = layout->GetLayout();
    VkPipelineLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    // The pipeline layout is made from the same set layout the state allocates from, because a set
    // can only be bound through a compatible pipeline layout.
    layoutInfo.pSetLayouts = &setLayout;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkCreatePipelineLayout(handle, &layoutInfo, nullptr, &pipelineLayout));
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = vk.GetContext()->queueFamilyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkCreateCommandPool(handle, &poolInfo, nullptr, &pool));
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkAllocateCommandBuffers(handle, &allocateInfo, &commands));
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The commands are recorded but not submitted. Binding descriptor sets needs neither a
    // pipeline nor a render pass, so none is made.
    g_Vulkan.vkBeginCommandBuffer(commands, &begin);

    int32_t types[VKDescriptorState::kBindingCount];
    std::fill(types, types + VKDescriptorState::kBindingCount, -1);
    types[0] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    types[1] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_GRAPHICS);
    // The set layout comes before the pipeline layout here, the reverse of the fixture's tests,
    // and the set is built all the same. The last argument is the highest declared binding.
    state.SetSetLayout(0, layout, types, 1);
    state.SetPipelineLayout(pipelineLayout, 1);
    for (uint32_t draw = 0; draw < 3; ++draw)
    {
        // Binding 0 moves through 0, 1 and 2 times the alignment while binding 1 stays at 3 times.
        // Draw 0 needs a new set; draws 1 and 2 change just one dynamic offset.
        state.BindUniformBuffer(1u << 26, VkDescriptorBufferInfo{uniforms->GetBuffer(), VkDeviceSize(draw * alignment), 64}, nullptr);
        state.BindUniformBuffer(1u | (1u << 27), VkDescriptorBufferInfo{uniforms->GetBuffer(), VkDeviceSize(3 * alignment), 64}, nullptr);
        EXPECT_TRUE(state.Flush(commands)) << draw;
    }
    g_Vulkan.vkEndCommandBuffer(commands);
    // Three flushes must leave a single set in the layout's cache; a second one would mean that an
    // offset was treated as content.
    EXPECT_EQ(1u, layout->GetCachedSetCount());

    // Destroying the pool frees its command buffer too, so the recorded binds are gone before the
    // layouts and the buffer they refer to are released.
    g_Vulkan.vkDestroyCommandPool(handle, pool, nullptr);
    g_Vulkan.vkDestroyPipelineLayout(handle, pipelineLayout, nullptr);
    ReleaseSetLayout(layout);
    DeferredReleaseNode::Release(uniforms);
    lavapipe.Finish();
}
} // namespace

/*
 * Checks the caching of descriptor set layouts and of the sets made from them, against a fake
 * driver that records its calls. A key leads to a shared, reference-counted layout; a layout turns
 * a content (buffers, views, samplers) into a set, written once and found again for an equal
 * content. When a resource is destroyed, a notification moves the sets that name it to the
 * layout's free list, where the next new content picks one up. Each GetSetLayout is paired with a
 * ReleaseSetLayout, except where a test leaves the rest to the provider's destructor.
 */
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Makes a recognizable handle from a number. The fake driver never follows it, so the value only
// has to differ where the tests need a difference.
template<typename Handle>
Handle ProviderHandle(uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

class VKDescriptorSetProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
    }

    // Appends the packed bindings in the order given and counts them; the list has to fit the
    // key's array.
    static VKDescriptorSetLayoutKey Key(std::initializer_list<uint32_t> packed)
    {
        VKDescriptorSetLayoutKey key;
        // Clears unused entries and padding too, so keys built from the same list are equal byte
        // for byte.
        memset(&key, 0, sizeof(key));
        for (uint32_t binding : packed)
            key.bindings[key.count++] = binding;
        return key;
    }

    // A content of one dynamic uniform buffer at binding 0 and a texture at binding 1.
    static VKDescriptorBindings Content(VKDescriptorSetLayout* layout, uintptr_t buffer, uintptr_t view)
    {
        VKDescriptorBindings bindings;
        // Bytes that are not filled in below have to be equal in two contents built from the same
        // handles, or the cache could take them for different ones.
        memset(&bindings, 0, sizeof(bindings));
        bindings.layout = layout;
        // Bits 0 and 1, for the two bindings filled in below.
        bindings.usedMask = 0x3;
        bindings.types[0] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        bindings.resources[0].buffer = VkDescriptorBufferInfo{ProviderHandle<VkBuffer>(buffer), 0, 256};
        bindings.types[1] = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // Field by field: the info's padding stays zero.
        bindings.resources[1].image.sampler = ProviderHandle<VkSampler>(0x51);
        bindings.resources[1].image.imageView = ProviderHandle<VkImageView>(view);
        bindings.resources[1].image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // Covers the resources of bindings 0 and 1 only; a content with one binding uses the size
        // of one.
        bindings.compareLength = 2 * sizeof(VKDescriptorBindings::Resource);
        return bindings;
    }

    // Matches the start of the entry, since the fake may record more than the function's name.
    size_t UpdateCount() const
    {
        return size_t(std::count_if(m_Fake.calls.begin(), m_Fake.calls.end(),
            [](const std::string& call) { return call.rfind("vkUpdateDescriptorSets", 0) == 0; }));
    }

    VulkanFake m_Fake;
    // Lists binding 1 before binding 0 on purpose: the layout test expects the driver to receive
    // them sorted.
    const VKDescriptorSetLayoutKey m_Key = Key({VKDescriptorSetLayoutKey::Pack(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT),
        VKDescriptorSetLayoutKey::Pack(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)});
};

TEST_F(VKDescriptorSetProviderTest, EqualKeysShareOneLayoutUntilTheLastReferenceGoes)
{
    VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
    VKDescriptorSetLayout* first = provider.GetSetLayout(m_Key);
    VKDescriptorSetLayout* second = provider.GetSetLayout(m_Key);
    VKDescriptorSetLayout* other = provider.GetSetLayout(Key({VKDescriptorSetLayoutKey::Pack(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0x20)}));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Two from the two lookups: each GetSetLayout adds a reference, even when the layout already
    // exists.
    EXPECT_EQ(2, first->GetReferenceCount());
    EXPECT_EQ(2u, provider.GetLayoutCount());
    ASSERT_EQ(2u, m_Fake.descriptorSetLayoutsCreated.size());
    // The driver sees the bindings by binding number, one descriptor each.
    const std::vector<VkDescriptorSetLayoutBinding>& made = m_Fake.descriptorSetLayoutsCreated[0];
    ASSERT_EQ(2u, made.size());
    EXPECT_EQ(0u, made[0].binding);
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, made[0].descriptorType);
    EXPECT_EQ(VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT), made[0].stageFlags);
    EXPECT_EQ(1u, made[1].binding);
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, made[1].descriptorType);
    EXPECT_EQ(1u, made[1].descriptorCount);
    EXPECT_EQ(1u, first->GetTypeCounts()[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC]);

    // Only drops the count from 2 to 1, so both layouts stay alive; the release after it destroys
    // the shared one.
    ReleaseSetLayout(first);
    EXPECT_EQ(2, m_Fake.liveDescriptorSetLayouts);
    EXPECT_EQ(1, second->GetReferenceCount());
    ReleaseSetLayout(second);
    EXPECT_EQ(1, m_Fake.liveDescriptorSetLayouts);
    EXPECT_EQ(1u, provider.GetLayoutCount());
    // The key is made again once it was let go.
    VKDescriptorSetLayout* again = provider.GetSetLayout(m_Key);
    EXPECT_EQ(3u, m_Fake.descriptorSetLayoutsCreated.size());
    ReleaseSetLayout(again);
    ReleaseSetLayout(other);
    EXPECT_EQ(0, m_Fake.liveDescriptorSetLayouts);
    // No set was ever asked for, and no pool is alive.
    EXPECT_EQ(0, m_Fake.liveDescriptorPools);
}

TEST_F(VKDescriptorSetProviderTest, ManyKeysGrowAndShrinkTheTableWithoutLosingOne)
{
    VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
    std::vector<VKDescriptorSetLayout*> layouts;
    // Binding i % 32 with stage bits 1 + i / 32 keeps the 40 keys distinct: 0 gives binding 0 with
    // stages 1, and 32 gives binding 0 with stages 2.
    for (uint32_t i = 0; i < 40; ++i)
        layouts.push_back(provider.GetSetLayout(Key({VKDescriptorSetLayoutKey::Pack(i % 32, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1u + i / 32)})));
    EXPECT_EQ(128u, provider.GetSlotCount());
    for (uint32_t i = 0; i < 40; ++i)
    {
        // Has to find the same layout after the table has grown; the extra reference is given back
        // at once, leaving one.
        VKDescriptorSetLayout* found = provider.GetSetLayout(Key({VKDescriptorSetLayoutKey::Pack(i % 32, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1u + i / 32)}));
        EXPECT_EQ(layouts[i], found) << i;
        ReleaseSetLayout(found);
    }
    // Drops the last reference of 35 layouts. The table shrinks from 128 slots to 32, and the five
    // survivors must still be found in it.
    for (size_t i = 0; i < 35; ++i)
        ReleaseSetLayout(layouts[i]);
    EXPECT_EQ(5u, provider.GetLayoutCount());
    EXPECT_EQ(32u, provider.GetSlotCount());
    for (size_t i = 35; i < 40; ++i)
    {
        VKDescriptorSetLayout* found = provider.GetSetLayout(layouts[i]->GetKey());
        EXPECT_EQ(layouts[i], found) << i;
        ReleaseSetLayout(found);
    }
    // Still 40, so no lookup failed and made a layout a second time.
    EXPECT_EQ(40u, m_Fake.descriptorSetLayoutsCreated.size());
    // The provider destroys what is still held.
}

TEST_F(VKDescriptorSetProviderTest, EqualContentsGetOneSetWrittenOnce)
{
    VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
    VKDescriptorSetLayout* layout = provider.GetSetLayout(m_Key);
    // Forgets the calls made so far, so that the counts below start from zero.
    m_Fake.calls.clear();
    const VkDescriptorSet first = layout->GetDescriptorSet(Content(layout, 0xB1, 0x71));
    ASSERT_NE(VK_NULL_HANDLE, first);
    // Two recorded updates, one for each binding; the repeated lookup below adds none.
    EXPECT_EQ(2u, UpdateCount());
    EXPECT_EQ(first, layout->GetDescriptorSet(Content(layout, 0xB1, 0x71)));
    EXPECT_EQ(2u, UpdateCount());
    EXPECT_EQ(1, m_Fake.descriptorSetsAllocated);

    // Another view is another content.
    const VkDescriptorSet second = layout->GetDescriptorSet(Content(layout, 0xB1, 0x72));
    EXPECT_NE(first, second);
    EXPECT_EQ(2u, layout->GetCachedSetCount());

    // Many contents grow the cache, every one still found.
    std::vector<VkDescriptorSet> sets;
    // These views differ from 0x71 and 0x72, so the loop makes 100 new sets. With the two from
    // before that gives the 102 allocations checked below, and the second loop adds none.
    for (uintptr_t view = 0x100; view < 0x100 + 100; ++view)
        sets.push_back(layout->GetDescriptorSet(Content(layout, 0xB1, view)));
    for (uintptr_t view = 0x100; view < 0x100 + 100; ++view)
        EXPECT_EQ(sets[view - 0x100], layout->GetDescriptorSet(Content(layout, 0xB1, view)));
    EXPECT_EQ(102, m_Fake.descriptorSetsAllocated);
    ReleaseSetLayout(layout);
}

TEST_F(VKDescriptorSetProviderTest, DestroyedResourcesSendTheirSetsToTheFreeList)
{
    struct Case
    {
        const char* name;
        VKResourceEvent kind;
        uint64_t handle;
        size_t erased;
    };
    // Contents: (buffer B1, view 71), (B1, 72), (B2, 72).
    const Case cases[] = {
        {"a buffer", kVKEventShaderBuffer, 0xB1, 2},
        {"an image view", kVKEventImageView, 0x72, 2},
        {"a buffer no set names", kVKEventShaderBuffer, 0x71, 0},
        {"a buffer view no set names", kVKEventBufferView, 0xB2, 0},
    };
    for (const Case& test : cases)
    {
        VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
        VKDescriptorSetLayout* layout = provider.GetSetLayout(m_Key);
        const VkDescriptorSet a = layout->GetDescriptorSet(Content(layout, 0xB1, 0x71));
        const VkDescriptorSet b = layout->GetDescriptorSet(Content(layout, 0xB1, 0x72));
        const VkDescriptorSet c = layout->GetDescriptorSet(Content(layout, 0xB2, 0x72));
        // The fake lives through the whole loop and its count keeps rising, so the check below
        // compares against this value.
        const int allocated = m_Fake.descriptorSetsAllocated;
        GetVKResourceListeners().Notify(test.kind, test.handle);
        EXPECT_EQ(3u - test.erased, layout->GetCachedSetCount()) << test.name;
        EXPECT_EQ(test.erased, layout->GetFreeSetCount()) << test.name;
        // A new content reuses a freed set before the pools are asked again.
        const VkDescriptorSet fresh = layout->GetDescriptorSet(Content(layout, 0xB3, 0x73));
        // An unchanged count means the set came from the free list. With nothing erased the list
        // is empty and one more set is allocated.
        EXPECT_EQ(test.erased != 0 ? allocated : allocated + 1, m_Fake.descriptorSetsAllocated) << test.name;
        if (test.erased != 0)
        {
            EXPECT_TRUE(fresh == a || fresh == b || fresh == c) << test.name;
        }
        ReleaseSetLayout(layout);
    }
    // Layouts listen for destroyed resources. After the loop they are gone and none may still be
    // registered, or a later notification would reach a dead layout.
    EXPECT_EQ(0u, GetVKResourceListeners().GetListenerCount(kVKEventShaderBuffer));
}

TEST_F(VKDescriptorSetProviderTest, RefusedLayoutsAndUnpooledTypesGiveNoSet)
{
    VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
    {
        LogCapture capture;
        m_Fake.createDescriptorSetLayoutResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        VKDescriptorSetLayout* refused = provider.GetSetLayout(m_Key);
        // A refused layout is still an object with a reference to release; only its Vulkan handle
        // is null, so callers have to check the handle.
        EXPECT_EQ(VK_NULL_HANDLE, refused->GetLayout());
        ASSERT_EQ(1u, capture.Printed().size());
        EXPECT_NE(std::string::npos, capture.Printed()[0].find("Vulkan error VK_ERROR_OUT_OF_DEVICE_MEMORY (-2) file: Runtime/GfxDevice/vulkan/VKDescriptorSetProvider"));
        ReleaseSetLayout(refused);
        // The result stays in force until it is changed, and the sampler layout below has to be
        // created successfully.
        m_Fake.createDescriptorSetLayoutResult = VK_SUCCESS;
    }
    // Samplers get no pool space: the set cannot be had, and nothing is written.
    VKDescriptorSetLayout* samplers = provider.GetSetLayout(Key({VKDescriptorSetLayoutKey::Pack(0, VK_DESCRIPTOR_TYPE_SAMPLER, 0x10)}));
    VKDescriptorBindings bindings;
    memset(&bindings, 0, sizeof(bindings));
    bindings.usedMask = 1;
    bindings.types[0] = VK_DESCRIPTOR_TYPE_SAMPLER;
    bindings.compareLength = sizeof(VKDescriptorBindings::Resource);
    m_Fake.calls.clear();
    EXPECT_EQ(VK_NULL_HANDLE, samplers->GetDescriptorSet(bindings));
    EXPECT_EQ(0u, UpdateCount());
    // The content takes a place in the cache even though no set could be had for it.
    EXPECT_EQ(1u, samplers->GetCachedSetCount());
    ReleaseSetLayout(samplers);
}
} // namespace

// The provider's slots and a layout's pool records are growable lists counted as dynamic
// arrays; the layouts and pools themselves stay device bookkeeping.
TEST_F(VKDescriptorSetProviderTest, TheProvidersListsAreCountedAsDynamicArrays)
{
    MemoryManager& memory = GetMemoryManager();
    // Done before counting starts, so that its own allocations stay out of the figures.
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    // Counts this thread only, so work on other threads cannot change the result.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        // The block keeps the provider's whole life, destruction included, inside the counted
        // stretch.
        VKDescriptorSetProvider provider(VulkanFake::DeviceHandle());
        VKDescriptorSetLayout* layout = provider.GetSetLayout(m_Key);
        ASSERT_NE(nullptr, layout);
        ReleaseSetLayout(layout);
    }
    memory.SetLabelCounting(false);
    // Read after counting has stopped, so nothing the checks allocate is included. Only lower
    // bounds are tested, as the exact number depends on what ran before.
    const uint64_t arrays = memory.GetLabelAllocationCount(kMemDynamicArray);
    // At least the slots and the pool records (a listener list may be made on first use too).
    EXPECT_LE(2u, arrays);
    EXPECT_LE(2u, memory.GetLabelAllocationCount(kMemGfxDevice));
}

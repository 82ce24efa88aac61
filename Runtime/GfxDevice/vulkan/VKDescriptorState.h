#pragma once

#include "Runtime/GfxDevice/vulkan/VKSamplers.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VKBufferResource;
class VKCommandBuffer;
class VKDescriptorSetLayout;

// The shader stages of a binding word's stage bits (26 vertex, 27 fragment,
// 28 hull, 29 domain, 30 geometry); compute when none is set.
VkShaderStageFlags VKBindingWordShaderStages(uint32_t word);
// The pipeline stages of the same bits; the compute shader stage when none is set.
VkPipelineStageFlags VKBindingWordPipelineStages(uint32_t word);

// What a program's descriptor sets should contain, binding by binding, gathered
// while the device processes its calls and turned into descriptor sets right before
// a draw or dispatch. The set obtained last for each set number is kept and bound
// again while only dynamic uniform-buffer offsets change, so new per-draw constants
// in the same buffers cost one vkCmdBindDescriptorSets with new offsets. Also
// carries the bound program's push-constant block. Belongs to one device object
// and its recording thread.
//
// Bindings are named by binding words: binding number in bits 0-15, set number in
// bits 16-22, texel-buffer kind in bits 23-24, storage-buffer flag in bit 25 and
// the stage bits 26-30.
class VKDescriptorState
{
public:
    static constexpr int kSetCount = 4;
    static constexpr int kBindingCount = 32;

    // What a set needs at the next flush.
    enum SetState : int32_t
    {
        kSetUpToDate = 0,
        kSetOffsetsChanged = 1,
        kSetRebuild = 2,
    };

    struct Binding
    {
        uint32_t type;
        VkPipelineStageFlags stages;
        VKDescriptorBindings::Resource payload;
    };

    explicit VKDescriptorState(VkPipelineBindPoint bindPoint);

    // Nothing touched, no program layout, every set without a cached set and to be
    // rebuilt, no valid binding. At every command-buffer begin: cached sets never
    // reach a new command buffer.
    void Reset();
    // Takes every set, the scalar fields and the pending arrays of another state.
    void CopyFrom(const VKDescriptorState& other);

    // The program's layout for one set, its descriptor type per binding (-1: none)
    // and its highest binding number. Another layout drops the set's cached set.
    void SetSetLayout(int set, VKDescriptorSetLayout* layout, const int32_t types[kBindingCount], int32_t highestBinding);
    // Another layout drops the cached sets of all four sets; an equal one changes nothing.
    void SetPipelineLayout(VkPipelineLayout layout, uint32_t setCount);
    // The bound program's push-constant block (-1: none).
    void SetPushConstantWord(uint32_t word) { m_PushConstantWord = word; }

    // data is what a push-constant block at this word holds (range bytes).
    void BindUniformBuffer(uint32_t word, const VkDescriptorBufferInfo& info, const void* data);
    // The image infos come from the image code: the texture's view, its layout and
    // the sampler that goes with the texture's own sampling settings.
    void BindTexture(uint32_t word, const VkDescriptorImageInfo& info);
    void BindInputAttachment(uint32_t word, const VkDescriptorImageInfo& info);
    void BindStorageImage(uint32_t word, const VkDescriptorImageInfo& info);
    // A texel buffer through the view bits 23-24 select, or a whole storage buffer;
    // the resource is stamped with the command buffer's fence value.
    void BindBuffer(uint32_t word, VKBufferResource& buffer, const VKCommandBuffer& commands);

    // Valid bits off for the uniform buffers, or for every other binding; cached
    // sets and set states stay.
    void ClearUniformBufferBindings();
    void ClearOtherBindings();

    // Brings the touched sets up to date and records their binds (consecutive sets
    // in one call), then the push constants. False when a set could not be had
    // (no pool could hold it): the caller skips its draw or dispatch.
    bool Flush(VkCommandBuffer commands);

    SetState GetSetState(int set) const { return m_Sets[set].state; }
    VkDescriptorSet GetCachedSet(int set) const { return m_Sets[set].cached; }
    uint32_t GetValidMask(int set) const { return m_Sets[set].validMask; }
    uint32_t GetTouchedMask() const { return m_TouchedMask; }
    VkPipelineLayout GetPipelineLayout() const { return m_PipelineLayout; }
    uint32_t GetSetCount() const { return m_SetCount; }
    const Binding& GetBinding(int set, int binding) const { return m_Sets[set].bindings[binding]; }

private:
    struct Set
    {
        Binding bindings[kBindingCount];
        VKDescriptorSetLayout* layout;
        int32_t types[kBindingCount];
        int32_t highestBinding;
        VkDescriptorSet cached;
        uint32_t validMask;
        SetState state;
    };

    void Write(uint32_t word, uint32_t type, const VKDescriptorBindings::Resource& payload);
    void DropCachedSet(Set& set);
    // Appends the set's dynamic offsets for a rebind; false (nothing appended) when
    // a uniform buffer of the set is not dynamic in the program.
    bool AppendOffsets(const Set& set);
    VkDescriptorSet Rebuild(Set& set);
    void RecordBatch(VkCommandBuffer commands);

    Set m_Sets[kSetCount];
    uint32_t m_TouchedMask = 0;
    uint32_t m_SetCount = 0;
    VkPipelineLayout m_PipelineLayout = VK_NULL_HANDLE;
    VkPipelineBindPoint m_BindPoint;
    uint32_t m_PushConstantWord = 0xFFFFFFFFu;
    const void* m_PushConstantData = nullptr;
    uint32_t m_PushConstantSize = 0;
    dynamic_array<uint32_t> m_DynamicOffsets;
    dynamic_array<VkDescriptorSet> m_PendingSets;
    uint32_t m_BatchFirstSet = 0;
};

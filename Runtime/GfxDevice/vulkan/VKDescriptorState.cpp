/*
 * Records what draws and dispatches bind, by set and binding, and at Flush turns the sets that
 * changed into descriptor sets and binds them. Bind calls pass a packed word naming set, binding
 * and stages; new content drops the set's cached handle, while a uniform buffer that only moved
 * marks its offsets as changed. Flush needs the pipeline layout and set layouts in place first, as
 * it asks each set's layout for a descriptor set with the recorded content. Bindings persist from
 * flush to flush until they are replaced, cleared or reset.
 */
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <cstring>

namespace
{
constexpr uint32_t kNoWord = 0xFFFFFFFFu;

// Bits 16 to 22 hold the set and bits 0 to 15 the binding: 0x08020003 is binding 3 of set 2, with
// bit 27 naming the fragment stage.
int SetOfWord(uint32_t word)
{
    return int((word >> 16) & 0x7Fu);
}

int BindingOfWord(uint32_t word)
{
    return int(word & 0xFFFFu);
}

// The image info with its padding zeroed: payloads are compared as bytes.
VKDescriptorBindings::Resource ImagePayload(const VkDescriptorImageInfo& info)
{
    VKDescriptorBindings::Resource payload;
    memset(&payload, 0, sizeof(payload));
    payload.image.sampler = info.sampler;
    payload.image.imageView = info.imageView;
    payload.image.imageLayout = info.imageLayout;
    return payload;
}

bool IsUniformBufferType(uint32_t type)
{
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
}
} // namespace

// Bits 26 to 30 name the graphics stages. A word with none of them set belongs to compute, so the
// result is never empty.
VkShaderStageFlags VKBindingWordShaderStages(uint32_t word)
{
    VkShaderStageFlags stages = 0;
    if ((word & (1u << 26)) != 0)
        stages |= VK_SHADER_STAGE_VERTEX_BIT;
    if ((word & (1u << 27)) != 0)
        stages |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if ((word & (1u << 28)) != 0)
        stages |= VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
    if ((word & (1u << 29)) != 0)
        stages |= VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
    if ((word & (1u << 30)) != 0)
        stages |= VK_SHADER_STAGE_GEOMETRY_BIT;
    return stages != 0 ? stages : VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT);
}

VkPipelineStageFlags VKBindingWordPipelineStages(uint32_t word)
{
    VkPipelineStageFlags stages = 0;
    if ((word & (1u << 26)) != 0)
        stages |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    if ((word & (1u << 27)) != 0)
        stages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if ((word & (1u << 28)) != 0)
        stages |= VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT;
    if ((word & (1u << 29)) != 0)
        stages |= VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
    if ((word & (1u << 30)) != 0)
        stages |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
    return stages != 0 ? stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
}

VKDescriptorState::VKDescriptorState(VkPipelineBindPoint bindPoint)
    : m_BindPoint(bindPoint), m_DynamicOffsets(kMemGfxDevice), m_PendingSets(kMemGfxDevice)
{
    memset(m_Sets, 0, sizeof(m_Sets));
    for (Set& set : m_Sets)
    {
        // Zero is a valid descriptor type, so -1 marks a binding the layout does not have. A
        // highest binding of -1 likewise makes the loops over an empty set run zero times.
        for (int32_t& type : set.types)
            type = -1;
        set.highestBinding = -1;
    }
    m_DynamicOffsets.reserve(48);
    m_PendingSets.reserve(4);
    Reset();
}

// Payloads, layouts and types stay in place; clearing validMask is enough to have the payloads
// ignored. The push constant pointer stays too, but Flush does not use it while the word is
// kNoWord.
void VKDescriptorState::Reset()
{
    m_TouchedMask = 0;
    m_SetCount = 0;
    m_PipelineLayout = VK_NULL_HANDLE;
    m_PushConstantWord = kNoWord;
    for (Set& set : m_Sets)
    {
        set.cached = VK_NULL_HANDLE;
        set.state = kSetRebuild;
        set.validMask = 0;
    }
}

void VKDescriptorState::CopyFrom(const VKDescriptorState& other)
{
    memcpy(m_Sets, other.m_Sets, sizeof(m_Sets));
    m_TouchedMask = other.m_TouchedMask;
    m_SetCount = other.m_SetCount;
    m_PipelineLayout = other.m_PipelineLayout;
    m_BindPoint = other.m_BindPoint;
    m_PushConstantWord = other.m_PushConstantWord;
    m_PushConstantData = other.m_PushConstantData;
    m_PushConstantSize = other.m_PushConstantSize;
    m_DynamicOffsets.assign(other.m_DynamicOffsets.begin(), other.m_DynamicOffsets.end());
    m_PendingSets.assign(other.m_PendingSets.begin(), other.m_PendingSets.end());
    m_BatchFirstSet = other.m_BatchFirstSet;
}

// Forgets the handle alone. The set stays in its layout's cache, where a rebuild with the same
// content can find it again.
void VKDescriptorState::DropCachedSet(Set& set)
{
    set.cached = VK_NULL_HANDLE;
    set.state = kSetRebuild;
}

void VKDescriptorState::SetSetLayout(int index, VKDescriptorSetLayout* layout, const int32_t types[kBindingCount], int32_t highestBinding)
{
    Set& set = m_Sets[index];
    if (set.layout != layout)
        DropCachedSet(set);
    set.layout = layout;
    memcpy(set.types, types, sizeof(set.types));
    set.highestBinding = highestBinding < kBindingCount ? highestBinding : kBindingCount - 1;
}

void VKDescriptorState::SetPipelineLayout(VkPipelineLayout layout, uint32_t setCount)
{
    // With an unchanged layout setCount is not looked at, and the cached sets stay in use.
    if (layout == m_PipelineLayout)
        return;
    m_PipelineLayout = layout;
    m_SetCount = setCount < uint32_t(kSetCount) ? setCount : uint32_t(kSetCount);
    for (Set& set : m_Sets)
        DropCachedSet(set);
}

void VKDescriptorState::Write(uint32_t word, uint32_t type, const VKDescriptorBindings::Resource& payload)
{
    const int setIndex = SetOfWord(word);
    const int binding = BindingOfWord(word);
    if (setIndex >= kSetCount || binding >= kBindingCount)
        return;
    Set& set = m_Sets[setIndex];
    m_TouchedMask |= 1u << setIndex;
    Binding& record = set.bindings[binding];
    const uint32_t bit = 1u << binding;
    // Binding the same content again keeps the cached set, though the set still counts as touched.
    // The comparison is by bytes, so the payload must come with its padding zeroed.
    if ((set.validMask & bit) != 0 && record.type == type && memcmp(&record.payload, &payload, sizeof(payload)) == 0)
        return;
    set.validMask |= bit;
    record.type = type;
    record.stages = VKBindingWordPipelineStages(word);
    record.payload = payload;
    DropCachedSet(set);
}

void VKDescriptorState::BindUniformBuffer(uint32_t word, const VkDescriptorBufferInfo& info, const void* data)
{
    // A uniform buffer at the push constant word does not become a descriptor. Only its pointer
    // and size are kept, so the data must stay valid for each Flush until it is replaced or the
    // state is reset.
    if (word == m_PushConstantWord)
    {
        m_PushConstantData = data;
        m_PushConstantSize = uint32_t(info.range);
        return;
    }
    const int setIndex = SetOfWord(word);
    const int binding = BindingOfWord(word);
    if (setIndex >= kSetCount || binding >= kBindingCount)
        return;
    Set& set = m_Sets[setIndex];
    Binding& record = set.bindings[binding];
    // The same buffer and range at another offset is an offset change; another range
    // is new content (a set bound again keeps the range it was written with).
    if ((set.validMask & (1u << binding)) != 0 && record.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER &&
        record.payload.buffer.buffer == info.buffer && record.payload.buffer.range == info.range)
    {
        m_TouchedMask |= 1u << setIndex;
        if (record.payload.buffer.offset == info.offset)
            return;
        record.payload.buffer.offset = info.offset;
        // A set waiting for a rebuild keeps that state, since Rebuild reads the new offset anyway.
        // Moving a 128-byte range from offset 256 to 512 turns an up-to-date set into
        // kSetOffsetsChanged and keeps its cached handle.
        if (set.state == kSetUpToDate)
            set.state = kSetOffsetsChanged;
        return;
    }
    VKDescriptorBindings::Resource payload;
    memset(&payload, 0, sizeof(payload));
    payload.buffer = info;
    Write(word, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, payload);
}

void VKDescriptorState::BindTexture(uint32_t word, const VkDescriptorImageInfo& info)
{
    const VKDescriptorBindings::Resource payload = ImagePayload(info);
    Write(word, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, payload);
}

void VKDescriptorState::BindInputAttachment(uint32_t word, const VkDescriptorImageInfo& info)
{
    const VKDescriptorBindings::Resource payload = ImagePayload(info);
    Write(word, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, payload);
}

void VKDescriptorState::BindStorageImage(uint32_t word, const VkDescriptorImageInfo& info)
{
    const VKDescriptorBindings::Resource payload = ImagePayload(info);
    Write(word, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, payload);
}

void VKDescriptorState::BindBuffer(uint32_t word, VKBufferResource& buffer, const VKCommandBuffer& commands)
{
    VKDescriptorBindings::Resource payload;
    memset(&payload, 0, sizeof(payload));
    // Bits 23 and 24 pick a typed view, and bit 25 makes it a storage texel buffer. With both kind
    // bits zero the whole buffer is bound as a storage buffer.
    const int texelKind = int((word >> 23) & 3u);
    uint32_t type;
    if (texelKind != 0)
    {
        type = (word & (1u << 25)) != 0 ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        payload.texelView = buffer.GetTypedView(texelKind);
    }
    else
    {
        type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        payload.buffer = VkDescriptorBufferInfo{buffer.GetBuffer(), 0, buffer.GetSize()};
    }
    buffer.SetLastUse(commands.GetFenceValue());
    Write(word, type, payload);
}

// Only the valid bits go; payloads and cached handles stay. A later bind of the same buffer then
// fails the valid test in BindUniformBuffer and Write, and so forces a rebuild.
void VKDescriptorState::ClearUniformBufferBindings()
{
    for (Set& set : m_Sets)
    {
        for (int i = 0; i < kBindingCount; ++i)
        {
            if (IsUniformBufferType(set.bindings[i].type))
                set.validMask &= ~(1u << i);
        }
    }
}

void VKDescriptorState::ClearOtherBindings()
{
    for (Set& set : m_Sets)
    {
        for (int i = 0; i < kBindingCount; ++i)
        {
            if (!IsUniformBufferType(set.bindings[i].type))
                set.validMask &= ~(1u << i);
        }
    }
}

// Adds the offsets in ascending binding order, the order in which Vulkan assigns dynamic offsets
// within a set. A uniform buffer that the layout does not declare dynamic has its offset inside
// the descriptor set, so the offsets added so far are taken back and false sends Flush to Rebuild.
bool VKDescriptorState::AppendOffsets(const Set& set)
{
    const size_t start = m_DynamicOffsets.size();
    for (int i = 0; i <= set.highestBinding; ++i)
    {
        if ((set.validMask & (1u << i)) == 0 || set.bindings[i].type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
            continue;
        if (set.types[i] != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
        {
            m_DynamicOffsets.resize_uninitialized(start);
            return false;
        }
        m_DynamicOffsets.push_back(uint32_t(set.bindings[i].payload.buffer.offset));
    }
    return true;
}

VkDescriptorSet VKDescriptorState::Rebuild(Set& set)
{
    VKDescriptorBindings description;
    // Zeroed whole because the cache compares contents as bytes. The hash stays 0, which makes the
    // cache compute it.
    memset(&description, 0, sizeof(description));
    description.layout = set.layout;
    for (int i = 0; i <= set.highestBinding; ++i)
    {
        // The type comes from the layout, because the record of a uniform buffer says
        // UNIFORM_BUFFER even where the layout is dynamic.
        const int32_t type = set.types[i];
        if ((set.validMask & (1u << i)) == 0 || type == -1)
            continue;
        description.usedMask |= 1u << i;
        description.types[i] = uint8_t(type);
        const VKDescriptorBindings::Resource& payload = set.bindings[i].payload;
        switch (type)
        {
            case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
            case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
                description.resources[i] = payload;
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
                description.resources[i].texelView = payload.texelView;
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
                description.resources[i].buffer = payload.buffer;
                // The offset is left out of the content and goes to the bind call instead, so one
                // cached set serves the buffer at offsets 256 and 512 alike.
                description.resources[i].buffer.offset = 0;
                m_DynamicOffsets.push_back(uint32_t(payload.buffer.offset));
                break;
            default:
                break;
        }
    }
    // Covers the resources up to the highest binding: 3 gives the size of four resources, -1 gives
    // 0.
    description.compareLength = uint16_t(sizeof(VKDescriptorBindings::Resource) * size_t(set.highestBinding + 1));
    if (set.layout == nullptr)
        return VK_NULL_HANDLE;
    return set.layout->GetDescriptorSet(description);
}

// Binds the gathered sets as consecutive set numbers from m_BatchFirstSet. Both lists are emptied
// afterwards, since the offsets belong to the sets of one call.
void VKDescriptorState::RecordBatch(VkCommandBuffer commands)
{
    if (!m_PendingSets.empty())
    {
        g_Vulkan.vkCmdBindDescriptorSets(commands, m_BindPoint, m_PipelineLayout, m_BatchFirstSet, uint32_t(m_PendingSets.size()),
            m_PendingSets.data(), uint32_t(m_DynamicOffsets.size()), m_DynamicOffsets.empty() ? nullptr : m_DynamicOffsets.data());
    }
    m_PendingSets.clear();
    m_DynamicOffsets.clear();
}

bool VKDescriptorState::Flush(VkCommandBuffer commands)
{
    m_PendingSets.clear();
    m_DynamicOffsets.clear();
    m_BatchFirstSet = 0;
    for (uint32_t s = 0; s < m_SetCount; ++s)
    {
        Set& set = m_Sets[s];
        // A skipped set ends the run, because one call binds only neighbouring set numbers. If set
        // 1 of sets 0 to 3 is up to date and the others changed, set 0 is bound alone, then the
        // batch restarts at 2 and binds 2 and 3 together.
        if ((m_TouchedMask & (1u << s)) == 0 || set.state == kSetUpToDate)
        {
            RecordBatch(commands);
            m_BatchFirstSet = s + 1;
            continue;
        }
        // AppendOffsets is tested last because it adds to the offset list. When it fails the list
        // is as before, and Rebuild adds its own offsets.
        if (set.cached != VK_NULL_HANDLE && set.state == kSetOffsetsChanged && AppendOffsets(set))
        {
            // The dynamic offsets alone changed; the cached set is bound again with them.
            // It is then up to date: bound with these offsets in this command buffer, it
            // needs no rebind at the next flush unless an offset changes again.
            set.state = kSetUpToDate;
            m_PendingSets.push_back(set.cached);
            continue;
        }
        const VkDescriptorSet built = Rebuild(set);
        if (built == VK_NULL_HANDLE)
        {
            // No pool could hold the set: nothing is bound for this draw.
            DropCachedSet(set);
            m_PendingSets.clear();
            m_DynamicOffsets.clear();
            return false;
        }
        set.cached = built;
        set.state = kSetUpToDate;
        m_PendingSets.push_back(built);
    }
    RecordBatch(commands);
    // Push constants are recorded at each flush that gets this far, changed or not, starting at
    // byte 0.
    if (m_PushConstantWord != kNoWord && m_PushConstantData != nullptr && m_PushConstantSize != 0)
    {
        g_Vulkan.vkCmdPushConstants(commands, m_PipelineLayout, VKBindingWordShaderStages(m_PushConstantWord), 0, m_PushConstantSize,
            m_PushConstantData);
    }
    return true;
}

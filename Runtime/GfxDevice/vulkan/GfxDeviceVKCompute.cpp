// Compute: programs, constant buffers, resource bindings and dispatches.
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <cstddef>
#include <cstring>

// ---- Compute.

VKCommandBuffer* GfxDeviceVK::BeginComputeWork()
{
    // The frame begins where there is one; without a swap chain (a device that only
    // computes) the work is recorded all the same and submitted by the next flush or
    // read-back, as work recorded ahead of a frame is.
    AcquireBackBuffer();
    if (m_PrimaryCommandBuffer == nullptr)
        return nullptr;
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    return &commands;
}

ComputeProgram* GfxDeviceVK::CreateComputeProgram(const uint8_t* code, size_t size)
{
    if (code == nullptr || size == 0)
        return nullptr;
    ComputeProgramVK* program = QUARN_NEW(ComputeProgramVK, kMemGfxDevice)(m_VKContext->device, code, size);
    if (!program->CreateModule())
    {
        QuarnDelete(program, kMemGfxDevice);
        return nullptr;
    }
    return reinterpret_cast<ComputeProgram*>(program);
}

void GfxDeviceVK::DestroyComputeProgram(ComputeProgram*& program)
{
    ComputeProgramVK* vk = reinterpret_cast<ComputeProgramVK*>(program);
    if (vk != nullptr)
        QuarnDelete(vk, kMemGfxDevice);
    program = nullptr;
}

void GfxDeviceVK::CreateComputeConstantBuffers(int count, const uint32_t*, ComputeBufferID* outBuffers)
{
    for (int i = 0; i < count; ++i)
        outBuffers[i] = ComputeBufferID(i + 1);
}

void GfxDeviceVK::UpdateComputeConstantBuffers(int count, const ComputeBufferID*, uint32_t, const uint8_t* data, const uint32_t* sizes,
    const uint32_t* offsets, const int32_t* bindings)
{
    m_ComputeDescriptors->ClearUniformBufferBindings();
    if (count <= 0 || data == nullptr || BeginComputeWork() == nullptr)
        return;
    // Every buffer goes to fresh ring memory: the dispatches recorded before still
    // read what they were given.
    for (int i = 0; i < count; ++i)
    {
        if (bindings[i] < 0 || sizes[i] == 0)
            continue;
        const VKUploadAllocation allocation = m_ConstantsRing->Allocate(sizes[i], m_CurrentCommandBuffer, m_FenceValue);
        if (allocation.mapped == nullptr)
            continue;
        memcpy(allocation.mapped, data + offsets[i], sizes[i]);
        const VkDescriptorBufferInfo info = {allocation.buffer, allocation.offset, sizes[i]};
        m_ComputeDescriptors->BindUniformBuffer(uint32_t(bindings[i]), info, allocation.mapped);
    }
    m_ConstantsRing->FlushAndCopy(nullptr);
}

void GfxDeviceVK::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    m_ComputeDescriptors->ClearOtherBindings();
    VKCommandBuffer* recording = BeginComputeWork();
    if (recording == nullptr)
        return;
    VKCommandBuffer& commands = *recording;
    // Textures: the binding in the low 16 bits of the word, the sampler flags in the
    // high 16. Flags below 0x200 name a sampler state of the shader's own (an entry of
    // the table of sampler settings); any other value keeps the texture's own sampler.
    constexpr uint32_t kOwnSamplerWords = VKImageManager::kSettingsCount << 16;
    for (int i = 0; i < bindings.textureCount; ++i)
    {
        const uint32_t word = uint32_t(bindings.textureBindPoints[i]);
        TextureVK* texture = GetVKTextureIdTable().Find(bindings.textures[i]);
        VKImage* image = texture != nullptr ? texture->GetImage() : nullptr;
        VKSampler* sampler = nullptr;
        if (texture != nullptr)
            sampler = word < kOwnSamplerWords ? m_ImageManager->GetSamplerForSettings(word >> 16) : texture->GetSampler();
        if (image == nullptr || sampler == nullptr)
        {
            // As for draws: a binding left unwritten is undefined to read, so a texture
            // without an image reads the default image of its kind.
            image = DefaultImageOfDimension(bindings.textureDimensions != nullptr ? bindings.textureDimensions[i] : kTexDim2D);
            sampler = m_ImageManager->GetDefaultSampler();
            if (image == nullptr || sampler == nullptr)
                continue;
        }
        if (texture != nullptr && image == texture->GetImage() && HasDepthAspect(image->GetFormat()))
        {
            // The end of a depth target's pass made it readable for the vertex and
            // fragment shaders only: the dispatch waits for its writes itself.
            VkDescriptorImageInfo info = {};
            DepthTextureImageInfo(info, *texture, commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, sampler);
            m_ComputeDescriptors->BindTexture(word & 0xFFFFu, info);
            continue;
        }
        if (texture != nullptr && image == texture->GetImage() && (image->GetUsage() & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0)
        {
            // Likewise a colour render texture: its pass's end ordered the colour
            // writes before the vertex and fragment shaders only, and a storage write
            // before this dispatch left it in the general layout.
            VkDescriptorImageInfo info = {};
            ColorTextureImageInfo(info, *texture, commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, sampler);
            m_ComputeDescriptors->BindTexture(word & 0xFFFFu, info);
            continue;
        }
        image->SetLastUse(m_FenceValue);
        sampler->SetLastUse(m_FenceValue);
        VkDescriptorImageInfo info = {};
        info.sampler = sampler->GetSampler();
        info.imageView = image->GetDepthView() != VK_NULL_HANDLE ? image->GetDepthView() : image->GetMainView();
        info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        m_ComputeDescriptors->BindTexture(word & 0xFFFFu, info);
    }
    // Buffers read by the shader, ready for reads at the stages their words name.
    for (int i = 0; i < bindings.inputCount; ++i)
    {
        BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(bindings.inputBuffers[i]));
        const uint32_t word = uint32_t(bindings.inputBindPoints[i]);
        if (buffer == nullptr)
            continue;
        if (VKBufferResource* resource = buffer->Barrier(commands, VKPipelineStagesOfWord(word), VK_ACCESS_SHADER_READ_BIT))
            m_ComputeDescriptors->BindBuffer(word, *resource, commands);
    }
    // Random-write targets: images in the general layout at their storage view (bit 31
    // of the word), buffers ready for reads and writes with their counters at the next
    // binding.
    for (int i = 0; i < bindings.outputCount; ++i)
    {
        const uint32_t word = bindings.outputBindPoints[i] & 0x7FFFFFFFu;
        if ((bindings.outputBindPoints[i] & 0x80000000u) != 0)
        {
            TextureVK* texture = GetVKTextureIdTable().Find(bindings.outputTextures[i]);
            VKImage* image = texture != nullptr ? texture->GetImage() : nullptr;
            if (image == nullptr || image->GetStorageView() == VK_NULL_HANDLE)
                continue;
            // Each dispatch's barrier also orders its writes after those of the work before.
            VkDescriptorImageInfo info = {};
            StorageImageInfo(info, *texture, commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            m_ComputeDescriptors->BindStorageImage(word, info);
            continue;
        }
        BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(bindings.outputBuffers[i]));
        if (buffer == nullptr)
            continue;
        const uint32_t stages = VKPipelineStagesOfWord(word);
        if (VKBufferResource* resource = buffer->Barrier(commands, stages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT))
            m_ComputeDescriptors->BindBuffer(word, *resource, commands);
        if (buffer->GetCounterResource() != nullptr)
        {
            if (VKBufferResource* counter = buffer->CounterBarrier(commands, stages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT))
                m_ComputeDescriptors->BindBuffer(word + 1, *counter, commands);
        }
    }
}

VkCommandBuffer GfxDeviceVK::PrepareDispatch(ComputeProgram* handle)
{
    ComputeProgramVK* program = reinterpret_cast<ComputeProgramVK*>(handle);
    VKCommandBuffer* recording = program != nullptr ? BeginComputeWork() : nullptr;
    if (recording == nullptr)
        return VK_NULL_HANDLE;
    const VkPipeline pipeline = program->GetPipeline(*m_ComputeDescriptors, *m_DescriptorSetProvider);
    if (pipeline == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    const VkCommandBuffer current = recording->GetCurrent();
    if (current != m_ComputeAppliedCommands || recording != m_ComputeAppliedBuffer || recording->GetBeginCount() != m_ComputeAppliedBegin)
    {
        // Nothing of an earlier command buffer is bound in this one. The bindings stay;
        // every set is bound again from the cache.
        m_ComputeDescriptors->SetPipelineLayout(VK_NULL_HANDLE, 0);
        m_ComputeAppliedCommands = current;
        m_ComputeAppliedBuffer = recording;
        m_ComputeAppliedBegin = recording->GetBeginCount();
    }
    const VKProgramLayout& layout = program->GetLayout();
    for (uint32_t set = 0; set < layout.setCount; ++set)
        m_ComputeDescriptors->SetSetLayout(int(set), layout.sets[set], layout.types[set], layout.highestBinding[set]);
    m_ComputeDescriptors->SetPipelineLayout(layout.pipelineLayout, layout.setCount);
    g_Vulkan.vkCmdBindPipeline(current, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    // A set that no pool can hold skips the dispatch.
    if (!m_ComputeDescriptors->Flush(current))
        return VK_NULL_HANDLE;
    return current;
}

void GfxDeviceVK::DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ)
{
    if (groupsX <= 0 || groupsY <= 0 || groupsZ <= 0)
        return;
    const VkCommandBuffer commands = PrepareDispatch(program);
    if (commands != VK_NULL_HANDLE)
        g_Vulkan.vkCmdDispatch(commands, uint32_t(groupsX), uint32_t(groupsY), uint32_t(groupsZ));
}

void GfxDeviceVK::DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset)
{
    BufferVK* arguments = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(uint32_t(argumentBuffer)) : nullptr;
    VKCommandBuffer* recording = arguments != nullptr && program != nullptr ? BeginComputeWork() : nullptr;
    if (recording == nullptr)
        return;
    arguments->Barrier(*recording, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    const VkBuffer buffer = arguments->UseInCommandBuffer(*recording);
    const VkCommandBuffer commands = PrepareDispatch(program);
    if (commands != VK_NULL_HANDLE && buffer != VK_NULL_HANDLE)
        g_Vulkan.vkCmdDispatchIndirect(commands, buffer, offset);
}

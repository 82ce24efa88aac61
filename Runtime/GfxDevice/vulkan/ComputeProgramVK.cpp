/*
 * Builds a compute pipeline in steps that each leave their result in a member. CreateModule has to
 * succeed before GetPipeline runs, because the pipeline's shader stage takes m_Module as it is.
 * GetPipeline then goes from descriptor state to set layouts, to a pipeline layout, to the
 * pipeline. A handle already made is kept, so a call after a failure resumes at the first missing
 * piece. The destructor gives everything up in the reverse order.
 */
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"

#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <cstring>

namespace
{
const char* const kComputeReportSource = "Runtime/GfxDevice/vulkan/ComputeProgramVK";
}

ComputeProgramVK::ComputeProgramVK(VkDevice device, const void* code, size_t byteSize)
{
    m_Layout.device = device;
    m_Code.resize_uninitialized(byteSize);
    // The size test keeps memcpy from being handed null pointers for empty code, which is
    // undefined even for zero bytes.
    if (byteSize != 0)
        std::memcpy(m_Code.data(), code, byteSize);
}

ComputeProgramVK::~ComputeProgramVK()
{
    const VkDevice device = m_Layout.device;
    g_Vulkan.vkDeviceWaitIdle(device);
    if (m_Pipeline != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyPipeline(device, m_Pipeline, nullptr);
    m_Pipeline = VK_NULL_HANDLE;
    if (m_Layout.pipelineLayout != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyPipelineLayout(device, m_Layout.pipelineLayout, nullptr);
    m_Layout.pipelineLayout = VK_NULL_HANDLE;
    for (VKDescriptorSetLayout*& set : m_Layout.sets)
    {
        // Set layouts come from the provider and may be shared with other programs, so they are
        // released rather than destroyed here. Entries GetPipeline never filled are still null.
        if (set != nullptr)
            ReleaseSetLayout(set);
        set = nullptr;
    }
    if (m_Module != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyShaderModule(device, m_Module, nullptr);
    m_Module = VK_NULL_HANDLE;
}

bool ComputeProgramVK::CreateModule()
{
    // The code is whole words of SPIR-V; a part word at the end is not passed on.
    m_Module = CreateShaderModuleVK(m_Layout.device, reinterpret_cast<const uint32_t*>(m_Code.data()), m_Code.size() & ~size_t(3));
    return m_Module != VK_NULL_HANDLE;
}

VkPipeline ComputeProgramVK::GetPipeline(const VKDescriptorState& state, VKDescriptorSetProvider& provider)
{
    if (m_Pipeline != VK_NULL_HANDLE)
        return m_Pipeline;
    const uint32_t touched = state.GetTouchedMask();
    // The highest touched set decides the count, since a pipeline layout numbers its sets from 0
    // without gaps. A mask of 0b0101 gives 3, with set 1 left empty; a mask of 0 still gives 1.
    m_Layout.setCount = (touched & 8u) != 0 ? 4 : (touched & 4u) != 0 ? 3 : (touched & 2u) != 0 ? 2 : 1;
    VkDescriptorSetLayout handles[VKProgramLayout::kSetCount] = {};
    for (uint32_t set = 0; set < m_Layout.setCount; ++set)
    {
        // Made once per program: the first try's layouts stay for a retried creation.
        // A set below the highest touched one that holds nothing gets the empty layout:
        // a pipeline layout with a null set layout is invalid, and drivers crash on it.
        if (m_Layout.sets[set] == nullptr)
        {
            VKDescriptorSetLayoutKey key;
            std::memset(&key, 0, sizeof(key));
            // An untouched set counts as having no valid bindings, whatever the state holds for
            // it, so its key stays empty.
            const uint32_t valid = (touched & (1u << set)) != 0 ? state.GetValidMask(int(set)) : 0u;
            for (uint32_t binding = 0; binding < uint32_t(VKProgramLayout::kBindingCount); ++binding)
            {
                if ((valid & (1u << binding)) == 0)
                    continue;
                const VkDescriptorType type = VkDescriptorType(state.GetBinding(int(set), int(binding)).type);
                // Entries are packed without gaps in rising binding order. A valid mask of 0b1001
                // gives a count of 2, for bindings 0 and 3, and leaves highestBinding at 3.
                key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(binding, type, VK_SHADER_STAGE_COMPUTE_BIT);
                m_Layout.types[set][binding] = int32_t(type);
                m_Layout.highestBinding[set] = int32_t(binding);
                ++m_Layout.bindingCount[set];
            }
            m_Layout.sets[set] = provider.GetSetLayout(key);
        }
        // The handle array is local, so it is filled again at every attempt, also from layouts
        // kept from an earlier one.
        if (m_Layout.sets[set] != nullptr)
            handles[set] = m_Layout.sets[set]->GetLayout();
    }
    if (m_Layout.pipelineLayout == VK_NULL_HANDLE)
    {
        VkPipelineLayoutCreateInfo layoutInfo = {};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = m_Layout.setCount;
        layoutInfo.pSetLayouts = handles;
        VKCheckResult(g_Vulkan.vkCreatePipelineLayout(m_Layout.device, &layoutInfo, nullptr, &m_Layout.pipelineLayout), kComputeReportSource);
        if (m_Layout.pipelineLayout == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;
    }
    VkComputePipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = m_Module;
    info.stage.pName = "main";
    info.layout = m_Layout.pipelineLayout;
    // -1 means no base pipeline by index; it has no effect without the derivative flag.
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VKCheckResult(g_Vulkan.vkCreateComputePipelines(m_Layout.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline), kComputeReportSource);
    m_Pipeline = pipeline;
    return m_Pipeline;
}

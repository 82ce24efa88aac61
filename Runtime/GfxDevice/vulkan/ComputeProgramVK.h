#pragma once

#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class VKDescriptorSetProvider;
class VKDescriptorState;

// A compute shader on Vulkan: its SPIR-V copied at creation, the shader module made
// at once, and its set layouts, pipeline layout and pipeline made at the first
// dispatch from what the compute descriptor state has bound then; later dispatches
// reuse that pipeline whatever is bound. The device's thread only.
class ComputeProgramVK
{
public:
    ComputeProgramVK(VkDevice device, const void* code, size_t byteSize);
    // Waits for the device to be idle (no submitted dispatch may still use the
    // program), then destroys the pipeline, its layout, the set layouts' references
    // and the module.
    ~ComputeProgramVK();
    ComputeProgramVK(const ComputeProgramVK&) = delete;
    ComputeProgramVK& operator=(const ComputeProgramVK&) = delete;

    // False when the driver refuses the code: the device then makes no program.
    bool CreateModule();
    // The pipeline, made on the first call from the sets touched in the state (set
    // layouts shared through the provider, the empty one for an untouched set below
    // the highest touched one); null when its creation failed (reported,
    // and tried again at the next call).
    VkPipeline GetPipeline(const VKDescriptorState& state, VKDescriptorSetProvider& provider);

    const VKProgramLayout& GetLayout() const { return m_Layout; }
    VkShaderModule GetModule() const { return m_Module; }

private:
    VKProgramLayout m_Layout;
    dynamic_array<uint8_t> m_Code{kMemGfxDevice};
    VkShaderModule m_Module = VK_NULL_HANDLE;
    VkPipeline m_Pipeline = VK_NULL_HANDLE;
};

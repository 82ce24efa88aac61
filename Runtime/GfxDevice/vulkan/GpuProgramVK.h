#pragma once

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VKSpecializationConstants.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class VKDescriptorSetLayout;
class VKDescriptorSetProvider;

// Binding words: what a program's parameter description gives every constant
// buffer, buffer, texture and random-write parameter. Bits 0-15 the binding number
// in its set, 16-22 the set number, 23-24 the texel-buffer kind (non-zero: a texel
// buffer), 25 a storage buffer rather than a storage image (random-write
// parameters), 26-30 the stages that use it (vertex, fragment, hull, domain,
// geometry), 31 carried through.
inline uint32_t VKBindingWordSet(uint32_t word)
{
    return (word >> 16) & 0x7Fu;
}
inline uint32_t VKBindingWordBinding(uint32_t word)
{
    return word & 0xFFFFu;
}
// The pipeline stages bits 26-30 name; the compute shader stage when they name none.
uint32_t VKPipelineStagesOfWord(uint32_t word);
// The same facts with the binding number on top, for tables indexed per resource:
// bit 0 word bit 31, bits 1-5 the stage bits, bit 6 word bit 25, bits 7-8 word bits
// 23-24, bits 9-15 the set, bits 16-31 the binding.
uint32_t VKCompactBinding(uint32_t word);
// An input-attachment index no texture of the program uses: never bound.
constexpr uint32_t kVKUnusedInputAttachment = 0xFFFFFFFFu;

// The descriptor-set side of a program (graphics and compute): the shared layout of
// each used set, per set the descriptor type of each binding (-1 none), its highest
// binding number and binding count, the set count, the pipeline layout and the
// push-constant block's binding word and constant-buffer index (-1 none).
struct VKProgramLayout
{
    static constexpr int kSetCount = 4;
    static constexpr int kBindingCount = 32;

    VKDescriptorSetLayout* sets[kSetCount] = {};
    int32_t types[kSetCount][kBindingCount];
    int32_t highestBinding[kSetCount] = {-1, -1, -1, -1};
    uint32_t bindingCount[kSetCount] = {};
    uint32_t setCount = 0;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    uint32_t pushConstantWord = 0xFFFFFFFFu;
    int32_t pushConstantBuffer = -1;
    uint32_t pushConstantSize = 0;
    VkShaderStageFlags pushConstantStages = 0;
    VkDevice device = VK_NULL_HANDLE;

    VKProgramLayout();
};

// What program creation reads of a stored Vulkan program: the blob (a flags word,
// then per stage the offset and size of its compressed SPIR-V within the blob) and
// its parameters in declaration order with their binding words.
struct VKProgramDescription
{
    struct ConstantBuffer
    {
        uint32_t word;
        int32_t size;
    };
    struct Texture
    {
        const char* name;
        uint32_t word;
        int32_t dimension;
    };
    struct Buffer
    {
        uint32_t word;
    };
    struct RandomWrite
    {
        uint32_t word;
        int32_t slot;
    };

    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    dynamic_array<ConstantBuffer> constantBuffers{kMemTempAlloc};
    dynamic_array<Texture> textures{kMemTempAlloc};
    dynamic_array<Buffer> buffers{kMemTempAlloc};
    dynamic_array<RandomWrite> randomWrites{kMemTempAlloc};
    // Per built-in constant buffer, its index among the constant buffers (-1 unused).
    int32_t builtinConstantBuffers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // An instanced program gets its per-instance array sized to this count (0: as
    // compiled).
    bool usesInstancing = false;
    uint32_t instanceCount = 0;
    // The boolean specialisation constants (value parameters outside the constant
    // buffers) and the constant buffers' members their expressions may name.
    dynamic_array<VKSpecializationConstantSource> specializationConstants{kMemTempAlloc};
    dynamic_array<VKConstantBufferMember> constantBufferMembers{kMemTempAlloc};
    // Per vertex channel, the vertex-stage input location it feeds (-1: not read);
    // the pipeline's vertex attributes come from it.
    int32_t channelLocations[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The device facts program creation depends on.
struct VKProgramEnvironment
{
    VkDevice device = VK_NULL_HANDLE;
    VKDescriptorSetProvider* provider = nullptr;
    bool imageCubeArray = false;
    bool shaderClipDistance = false;
    bool tessellationShader = false;
    bool geometryShader = false;
    uint32_t minUniformBufferOffsetAlignment = 256;
    uint32_t maxPushConstantsSize = 128;
    // Small fragment uniform blocks go to push constants (a vendor choice).
    bool fragmentPushConstants = false;
};

// A stored Vulkan program made ready to draw: a shader module per stage, the
// descriptor-set layouts and pipeline layout, the framebuffer inputs and its
// pipelines by render state. A program the device cannot run (a feature it lacks, a
// stage the driver or the checks refuse, bindings outside the four sets of 32) is a
// placeholder: unsupported for the shader system, with no Vulkan objects.
class GpuProgramVK final : public GpuProgram
{
public:
    static constexpr int kStageCount = VKPipelineProgramInfo::kStageCount;

    // Made only by CreateGpuProgramVK (below).
    friend GpuProgramVK* CreateGpuProgramVK(const VKProgramDescription& description, const VKProgramEnvironment& environment);
    // Destroys the modules, releases the set layouts, destroys the pipeline layout
    // and every pipeline of the map.
    ~GpuProgramVK() override;
    GpuProgramVK(const GpuProgramVK&) = delete;
    GpuProgramVK& operator=(const GpuProgramVK&) = delete;

    bool IsPlaceholder() const { return m_Placeholder; }
    // Unique for the process: a program made at a freed one's address has another.
    uint64_t GetSerial() const { return m_Serial; }
    const VkPipelineShaderStageCreateInfo& GetStageCreateInfo(int stage) const { return m_Info.stages[stage]; }
    // What pipeline creation reads of the program (stages, pipeline layout, flags).
    const VKPipelineProgramInfo& GetPipelineInfo() const { return m_Info; }
    const VKProgramLayout& GetLayout() const { return m_Layout; }
    VKPipelineMap& GetPipelineMap() { return m_Pipelines; }
    const VKSpecializationConstants& GetSpecializationConstants() const { return m_Specialization; }
    // Constant i of the program's specialisation data becomes bit i of the mask;
    // pipeline creation calls it before it reads the stage create records.
    void SetSpecializationData(uint64_t mask) { m_Specialization.SetSpecializationData(mask); }
    uint32_t GetFlags() const { return m_Flags; }
    uint32_t GetTotalDynamicSize() const { return m_TotalDynamicSize; }
    uint8_t GetBuiltinConstantBufferMask() const { return m_BuiltinMask; }
    uint32_t GetRandomWriteWord(int slot) const { return m_RandomWriteWords[slot]; }
    // One compact binding per framebuffer input index (kVKUnusedInputAttachment for
    // indices no texture uses).
    const dynamic_array<uint32_t>& GetInputAttachments() const { return m_InputAttachments; }

private:
    GpuProgramVK();
    // Builds set layouts and the pipeline layout; false for bindings the layout
    // cannot hold.
    bool BuildLayouts(const VKProgramDescription& description, const VKProgramEnvironment& environment);

    VKProgramLayout m_Layout;
    bool m_Placeholder = false;
    uint64_t m_Serial = 0;
    VkShaderModule m_Modules[kStageCount] = {};
    VKPipelineProgramInfo m_Info;
    uint32_t m_RandomWriteWords[8];
    uint8_t m_BuiltinMask = 0;
    uint32_t m_Flags = 0;
    VKSpecializationConstants m_Specialization;
    VKPipelineMap m_Pipelines;
    uint32_t m_TotalDynamicSize = 0;
    dynamic_array<uint32_t> m_InputAttachments{kMemDynamicArray};
};

// The program for a description: one shader module per stage of its blob, its layout
// and parameters. Never null; nothing is logged for a placeholder.
GpuProgramVK* CreateGpuProgramVK(const VKProgramDescription& description, const VKProgramEnvironment& environment);

// A shader module of the words, or null when the driver refuses it (not reported).
VkShaderModule CreateShaderModuleVK(VkDevice device, const uint32_t* words, size_t byteSize);

// The process-wide device and pipeline cache that program and pipeline creation
// use: set by the device's creation, the cache cleared at its shutdown.
void SetDeviceVK(VkDevice device);
void SetPipelineCacheVK(VkPipelineCache cache);
VkPipelineCache GetPipelineCacheVK();

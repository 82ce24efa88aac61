/*
 * Builds a Vulkan program object from a description: a blob with the shader stages plus lists of
 * the bindings those stages use. CreateGpuProgramVK checks device features, unpacks and patches
 * each stage, makes its shader module, and then BuildLayouts turns the binding lists into
 * descriptor set layouts and a pipeline layout. The stage loop has to come first, because it finds
 * the push constant word that BuildLayouts matches against the constant buffers. A failed check
 * does not yield null but a program marked as an unsupported placeholder, which holds no device
 * objects. The pipeline cache handle is process-wide and shared between threads through an atomic.
 */
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"

#include "Runtime/GfxDevice/vulkan/SpirvPatching.h"
#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <cstring>

namespace
{
constexpr const char* kProgramReportSource = "Runtime/GfxDevice/vulkan/GpuProgramsVK";
constexpr int32_t kCubeArrayDimension = 6;
constexpr uint32_t kClipDistanceFlag = 1u << 2;
// Marks an absent binding word. It equals -1 cast to uint32_t, so a negative index result of -1
// converts straight into it.
constexpr uint32_t kNoWord = 0xFFFFFFFFu;
// The device-program kind of a program holding both the vertex and the fragment stage.
constexpr int32_t kVertexAndFragmentProgramKind = 6;

std::atomic<VkDevice> s_ProgramDevice{VK_NULL_HANDLE};
std::atomic<VkPipelineCache> s_ProgramPipelineCache{VK_NULL_HANDLE};

const VkShaderStageFlagBits kStageBits[GpuProgramVK::kStageCount] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
    VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, VK_SHADER_STAGE_GEOMETRY_BIT};

// Works for any alignment, not just powers of two; zero means no alignment. For example 100 with
// alignment 64 gives 163 / 64 * 64 = 128, and a value of 0 stays 0.
uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// The set descriptions gathered while the layouts are built.
struct SetDescriptions
{
    VKDescriptorSetLayoutKey keys[VKProgramLayout::kSetCount];
    bool used[VKProgramLayout::kSetCount] = {};
    bool overflow = false;

    // Zeroed counts make Add start at the first binding slot of each set.
    SetDescriptions() { memset(keys, 0, sizeof(keys)); }

    // False for a set or binding the layout cannot hold.
    void Add(VKProgramLayout& layout, uint32_t word, VkDescriptorType type)
    {
        const uint32_t set = VKBindingWordSet(word);
        const uint32_t binding = VKBindingWordBinding(word);
        // The set is range-checked first, since the later tests index by it. A type other than -1
        // means the binding is already taken, so a duplicate counts as overflow too. The flag is
        // sticky: callers add everything and test it once at the end.
        if (set >= uint32_t(VKProgramLayout::kSetCount) || binding >= uint32_t(VKProgramLayout::kBindingCount) ||
            keys[set].count >= VKDescriptorSetLayoutKey::kMaxBindings || layout.types[set][binding] != -1)
        {
            overflow = true;
            return;
        }
        VKDescriptorSetLayoutKey& key = keys[set];
        key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(binding, type, VKBindingWordShaderStages(word));
        used[set] = true;
        layout.types[set][binding] = type;
        if (int32_t(binding) > layout.highestBinding[set])
            layout.highestBinding[set] = int32_t(binding);
    }
};
} // namespace

// Bits 26 to 30 of a binding word name the graphics stages, in the order of the table below. A
// word with bits 26 and 27 set gives vertex plus fragment; a word with none of the five gives
// compute, so the result is never zero.
uint32_t VKPipelineStagesOfWord(uint32_t word)
{
    constexpr uint32_t kStages[5] = {VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT, VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT,
        VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT};
    uint32_t stages = 0;
    for (uint32_t bit = 0; bit < 5; ++bit)
    {
        if ((word & (1u << (26 + bit))) != 0)
            stages |= kStages[bit];
    }
    return stages != 0 ? stages : uint32_t(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
}

// Repacks a binding word: bit 31 goes to bit 0, the stage bits 26-30 to bits 1-5, bit 25 to bit 6,
// bits 23-24 to bits 7-8, then the set from bit 9 and the binding from bit 16. With only stage bit
// 27, set 1 and binding 3, this gives 4 + 0x200 + 0x30000 = 0x30204.
uint32_t VKCompactBinding(uint32_t word)
{
    return (word >> 31) | (((word >> 26) & 0x1Fu) << 1) | (((word >> 25) & 1u) << 6) | (((word >> 23) & 3u) << 7) |
        (VKBindingWordSet(word) << 9) | (VKBindingWordBinding(word) << 16);
}

VKProgramLayout::VKProgramLayout()
{
    // Free bindings are -1 rather than 0, because 0 is itself a valid VkDescriptorType.
    for (auto& set : types)
    {
        for (int32_t& type : set)
            type = -1;
    }
}

void SetDeviceVK(VkDevice device)
{
    s_ProgramDevice.store(device, std::memory_order_release);
}

void SetPipelineCacheVK(VkPipelineCache cache)
{
    // Pairs with the acquire load in GetPipelineCacheVK: a thread that sees the handle also sees
    // the writes made before it was published.
    s_ProgramPipelineCache.store(cache, std::memory_order_release);
}

VkPipelineCache GetPipelineCacheVK()
{
    return s_ProgramPipelineCache.load(std::memory_order_acquire);
}

// The size is in bytes, not words, and the caller owns the returned module. Failure is reported
// only as a null handle.
VkShaderModule CreateShaderModuleVK(VkDevice device, const uint32_t* words, size_t byteSize)
{
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = byteSize;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    if (g_Vulkan.vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return module;
}

GpuProgramVK::GpuProgramVK()
{
    static std::atomic<uint64_t> s_NextSerial{1};
    // Relaxed order is enough, as only uniqueness matters. Counting starts at 1, so the first
    // program does not get serial 0.
    m_Serial = s_NextSerial.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t& word : m_RandomWriteWords)
        word = kNoWord;
}

GpuProgramVK* CreateGpuProgramVK(const VKProgramDescription& description, const VKProgramEnvironment& environment)
{
    // Under the GfxDevice label, not the global operator new: every device's programs
    // are freed through that label (GfxDeviceVKJobs::DestroyGpuProgram and the shared
    // destroy path), so the allocation has to match it.
    GpuProgramVK* program = QUARN_NEW(GpuProgramVK, kMemGfxDevice)();
    // Turns the half-built program into the placeholder. Modules are destroyed while the device
    // handle is still set, and the stage infos are cleared because they may name those modules.
    // Clearing the device comes last and also makes the destructor return early, so anything else
    // the program holds must be released before this is called.
    auto placeholder = [program]() {
        for (VkShaderModule& module : program->m_Modules)
        {
            if (module != VK_NULL_HANDLE)
                g_Vulkan.vkDestroyShaderModule(program->m_Layout.device, module, nullptr);
            module = VK_NULL_HANDLE;
        }
        for (VkPipelineShaderStageCreateInfo& stage : program->m_Info.stages)
            stage = VkPipelineShaderStageCreateInfo{};
        program->m_Placeholder = true;
        program->m_NotSupported = true;
        program->m_Layout.device = VK_NULL_HANDLE;
        return program;
    };

    if (!environment.imageCubeArray)
    {
        for (const VKProgramDescription::Texture& texture : description.textures)
        {
            if (texture.dimension == kCubeArrayDimension)
                return placeholder();
        }
    }
    // The flags word read next takes the first four bytes of the blob.
    if (description.blob == nullptr || description.blobSize < 4)
        return placeholder();
    uint32_t flags;
    // Copying avoids assuming that the blob is aligned for a uint32_t.
    memcpy(&flags, description.blob, sizeof(flags));
    if ((flags & kClipDistanceFlag) != 0 && !environment.shaderClipDistance)
        return placeholder();

    // Must be set before the first module is created, since the placeholder path destroys modules
    // through this handle.
    program->m_Layout.device = environment.device;
    program->m_Flags = flags;
    program->m_Info.flags = flags;
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
    {
        const int32_t location = description.channelLocations[channel];
        // Locations are stored in one byte. A channel outside 0 to 255 stays out of the mask;
        // channel 1 at location 5 sets mask bit 0x2 and stores 5.
        if (location < 0 || location > 255)
            continue;
        program->m_Info.vertexInputMask |= 1u << channel;
        program->m_Info.attributeLocations[channel] = uint8_t(location);
    }
    uint32_t pushConstantWord = kNoWord;
    dynamic_array<uint32_t> words(kMemTempAlloc);
    for (int stage = 0; stage < GpuProgramVK::kStageCount; ++stage)
    {
        words.clear();
        const VKStageUnpackResult unpacked = UnpackProgramStage(description.blob, description.blobSize, stage, words);
        // An absent stage is normal and leaves its stage info untouched; only an invalid one fails
        // the whole program.
        if (unpacked == kVKStageAbsent)
            continue;
        if (unpacked == kVKStageInvalid)
            return placeholder();
        if (stage == VKPipelineProgramInfo::kFragmentStage && environment.fragmentPushConstants)
        {
            // Edits the words in place, so it has to run before the module is created. The
            // returned word is only a candidate until BuildLayouts finds a constant buffer with
            // the same set and binding.
            const int word = MoveUniformBufferToPushConstants(words, environment.maxPushConstantsSize, nullptr);
            pushConstantWord = uint32_t(word);
        }
        if (description.usesInstancing && description.instanceCount != 0)
        {
            const int at = PatchInstancingArraySize(words);
            // The patch function gives the position of the word to overwrite with the real
            // instance count. A negative or out-of-range position leaves the code as it is.
            if (at >= 0 && size_t(at) < words.size())
                words[size_t(at)] = description.instanceCount;
        }
        VkPipelineShaderStageCreateInfo& info = program->m_Info.stages[stage];
        info = VkPipelineShaderStageCreateInfo{};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = kStageBits[stage];
        info.pName = "main";
        if ((stage == VKPipelineProgramInfo::kHullStage || stage == VKPipelineProgramInfo::kDomainStage) && !environment.tessellationShader)
            return placeholder();
        if (stage == VKPipelineProgramInfo::kGeometryStage && !environment.geometryShader)
            return placeholder();
        program->m_Modules[stage] = CreateShaderModuleVK(environment.device, words.data(), words.size() * sizeof(uint32_t));
        if (program->m_Modules[stage] == VK_NULL_HANDLE)
            return placeholder();
        info.module = program->m_Modules[stage];
    }
    program->m_Layout.pushConstantWord = pushConstantWord;
    // Constant ids must each name one of the constants: others would be written past
    // the data block or overflow the 64-bit mask.
    if (!program->m_Specialization.Setup(description.specializationConstants.data(), description.specializationConstants.size()))
        return placeholder();
    for (const VKConstantBufferMember& member : description.constantBufferMembers)
        program->m_Specialization.BindMember(member);
    // Runs after the stage loop, because that loop resets each stage info it fills and would wipe
    // what is attached here.
    program->m_Specialization.AttachToStages(program->m_Info.stages);
    // Points into the program itself, so it stays valid exactly as long as the program does.
    program->m_Info.specialization = &program->m_Specialization;
    if (!program->BuildLayouts(description, environment))
    {
        // Bindings past the four sets of 32: release what was made and stand in.
        for (VKDescriptorSetLayout*& set : program->m_Layout.sets)
        {
            ReleaseSetLayout(set);
            set = nullptr;
        }
        return placeholder();
    }
    for (int i = 0; i < 8; ++i)
    {
        program->m_BuiltinConstantBuffers[i] = description.builtinConstantBuffers[i];
        // A slot of -1 is unused. With slots 0 and 3 in use the mask becomes 0x09.
        if (description.builtinConstantBuffers[i] != -1)
            program->m_BuiltinMask |= uint8_t(1u << i);
    }
    // One program holds the vertex and the fragment stage: the kind that tells the
    // threaded client both stages are active (what GfxDevice::IsShaderActive answers
    // there, and immediate-mode drawing asks before it draws).
    program->m_BackendKind = kVertexAndFragmentProgramKind;
    return program;
}

// Assigns a descriptor type to each binding, then creates the layouts. Both false returns come
// before any layout is requested or created.
bool GpuProgramVK::BuildLayouts(const VKProgramDescription& description, const VKProgramEnvironment& environment)
{
    SetDescriptions sets;
    int32_t index = 0;
    for (const VKProgramDescription::ConstantBuffer& buffer : description.constantBuffers)
    {
        // Sums the aligned sizes of all constant buffers, including one that becomes push
        // constants; negative sizes count as zero. With alignment 256, sizes 100 and 300 add 256 +
        // 512 = 768.
        m_TotalDynamicSize += RoundUp(uint32_t(buffer.size > 0 ? buffer.size : 0), environment.minUniformBufferOffsetAlignment);
        const uint32_t push = m_Layout.pushConstantWord;
        // Only set and binding are compared, since the other bits may differ. On a match the
        // description's own word replaces the candidate, as its stage bits supply the push
        // constant stages, and the buffer gets no descriptor.
        if (push != kNoWord && VKBindingWordSet(push) == VKBindingWordSet(buffer.word) &&
            VKBindingWordBinding(push) == VKBindingWordBinding(buffer.word))
        {
            m_Layout.pushConstantWord = buffer.word;
            m_Layout.pushConstantBuffer = index;
            m_Layout.pushConstantSize = uint32_t(buffer.size);
            m_Layout.pushConstantStages = VKBindingWordShaderStages(buffer.word);
        }
        else
        {
            sets.Add(m_Layout, buffer.word, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
        }
        ++index;
    }
    // No constant buffer matched the candidate, so the program has no push constants.
    if (m_Layout.pushConstantBuffer == -1)
        m_Layout.pushConstantWord = kNoWord;
    // Nonzero bits 23-24 select a texel buffer, zero a storage buffer.
    for (const VKProgramDescription::Buffer& buffer : description.buffers)
        sets.Add(m_Layout, buffer.word, ((buffer.word >> 23) & 3u) != 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    for (const VKProgramDescription::Texture& texture : description.textures)
    {
        const char* name = texture.name != nullptr ? texture.name : "";
        const size_t length = strlen(name);
        // The marker is 14 characters long, so something must follow it. In "hlslcc_fbinput_2" the
        // character at index 15 is the digit, giving input 2.
        if (strstr(name, "hlslcc_fbinput") != nullptr && length > 14)
        {
            sets.Add(m_Layout, texture.word, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT);
            if (length > 15 && name[15] >= '0' && name[15] <= '8')
            {
                const size_t input = size_t(name[15] - '0');
                if (m_InputAttachments.size() < input + 1)
                {
                    m_InputAttachments.reserve(input + 1 > 8 ? input + 1 : 8);
                    // Fills gaps with the unused marker: input 2 on an empty list appends three
                    // entries, and the last is then overwritten.
                    while (m_InputAttachments.size() < input + 1)
                        m_InputAttachments.push_back(kVKUnusedInputAttachment);
                }
                m_InputAttachments[input] = VKCompactBinding(texture.word);
            }
            // Without this the same binding would be added again as a sampler and counted as a
            // duplicate.
            continue;
        }
        sets.Add(m_Layout, texture.word, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    }
    for (const VKProgramDescription::RandomWrite& target : description.randomWrites)
    {
        // Bits 23-24 are tested before bit 25, so a word with both becomes a texel buffer; with
        // neither it is a storage image.
        VkDescriptorType type = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        if (((target.word >> 23) & 3u) != 0)
            type = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        else if ((target.word & (1u << 25)) != 0)
            type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        sets.Add(m_Layout, target.word, type);
        if (target.slot < 0 || target.slot >= 8)
            return false;
        m_RandomWriteWords[target.slot] = target.word;
    }
    if (sets.overflow)
        return false;

    int highestSet = -1;
    for (int s = 0; s < VKProgramLayout::kSetCount; ++s)
    {
        if (sets.used[s])
            highestSet = s;
    }
    // With sets 0 and 2 in use the count is 3; with no bindings it is 0.
    m_Layout.setCount = uint32_t(highestSet + 1);
    VkDescriptorSetLayout handles[VKProgramLayout::kSetCount] = {};
    for (int s = 0; s <= highestSet; ++s)
    {
        // A set below the highest one without bindings gets the empty layout, so the
        // pipeline layout has no holes.
        m_Layout.bindingCount[s] = sets.keys[s].count;
        m_Layout.sets[s] = environment.provider->GetSetLayout(sets.keys[s]);
        handles[s] = m_Layout.sets[s]->GetLayout();
    }

    VkPushConstantRange range = {};
    range.stageFlags = m_Layout.pushConstantStages;
    range.offset = 0;
    range.size = m_Layout.pushConstantSize;
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = m_Layout.setCount;
    info.pSetLayouts = m_Layout.setCount != 0 ? handles : nullptr;
    // Vulkan does not allow a range of size zero, so none is passed when no buffer became push
    // constants.
    info.pushConstantRangeCount = m_Layout.pushConstantBuffer != -1 ? 1 : 0;
    info.pPushConstantRanges = m_Layout.pushConstantBuffer != -1 ? &range : nullptr;
    const VkResult result = g_Vulkan.vkCreatePipelineLayout(environment.device, &info, nullptr, &m_Layout.pipelineLayout);
    if (result != VK_SUCCESS)
        m_Layout.pipelineLayout = VK_NULL_HANDLE;
    VKCheckResult(result, kProgramReportSource);
    m_Info.layout = m_Layout.pipelineLayout;
    return true;
}

// A placeholder has already given up its modules and owns nothing here. For a real program the
// device must still exist, and no submitted work may still be using its pipelines.
GpuProgramVK::~GpuProgramVK()
{
    if (m_Placeholder || m_Layout.device == VK_NULL_HANDLE)
        return;
    for (VkShaderModule module : m_Modules)
    {
        if (module != VK_NULL_HANDLE)
            g_Vulkan.vkDestroyShaderModule(m_Layout.device, module, nullptr);
    }
    for (VKDescriptorSetLayout* set : m_Layout.sets)
        ReleaseSetLayout(set);
    if (m_Layout.pipelineLayout != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyPipelineLayout(m_Layout.device, m_Layout.pipelineLayout, nullptr);
    m_Pipelines.DestroyPipelines(m_Layout.device);
}

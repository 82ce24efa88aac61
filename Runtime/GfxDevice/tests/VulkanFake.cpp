#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
VulkanFake* s_Fake = nullptr;
// The device's render thread and its submission thread call the driver at once: every
// entry point holds this lock while it reads the script or writes what happened.
std::recursive_mutex s_FakeMutex;
struct FakeLock
{
    FakeLock() { s_FakeMutex.lock(); }
    ~FakeLock() { s_FakeMutex.unlock(); }
};
// Handles the fake hands out: addresses inside this block, never dereferenced.
char s_Handles[64];

VkInstance FakeInstanceHandle()
{
    return reinterpret_cast<VkInstance>(&s_Handles[1]);
}

VkQueue FakeQueueHandle()
{
    return reinterpret_cast<VkQueue>(&s_Handles[3]);
}

const VulkanFake::Gpu* FindGpu(VkPhysicalDevice gpu)
{
    for (size_t i = 0; i < s_Fake->gpus.size(); ++i)
    {
        if (VulkanFake::GpuHandle(i) == gpu)
            return &s_Fake->gpus[i];
    }
    return nullptr;
}

// The count-then-fill pattern of the enumerations.
template<typename T, typename Fill>
VkResult Enumerate(size_t available, uint32_t* count, T* out, Fill fill)
{
    if (out == nullptr)
    {
        *count = uint32_t(available);
        return VK_SUCCESS;
    }
    const uint32_t written = *count < available ? *count : uint32_t(available);
    for (uint32_t i = 0; i < written; ++i)
        fill(out[i], i);
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

VkResult ExtensionList(const std::vector<std::string>& names, uint32_t* count, VkExtensionProperties* out)
{
    return Enumerate(names.size(), count, out, [&names](VkExtensionProperties& entry, uint32_t i) {
        entry = VkExtensionProperties{};
        strncpy(entry.extensionName, names[i].c_str(), sizeof(entry.extensionName) - 1);
        entry.specVersion = 1;
    });
}

std::vector<std::string> NameList(uint32_t count, const char* const* names)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i)
        out.emplace_back(names[i]);
    return out;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*, VkInstance* instance)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateInstance");
    s_Fake->instanceLayers = NameList(info->enabledLayerCount, info->ppEnabledLayerNames);
    s_Fake->instanceExtensionsEnabled = NameList(info->enabledExtensionCount, info->ppEnabledExtensionNames);
    s_Fake->instanceApiVersion = info->pApplicationInfo != nullptr ? info->pApplicationInfo->apiVersion : 0;
    s_Fake->applicationName = info->pApplicationInfo != nullptr ? info->pApplicationInfo->pApplicationName : "";
    if (s_Fake->createInstanceResult != VK_SUCCESS)
        return s_Fake->createInstanceResult;
    ++s_Fake->liveInstances;
    *instance = FakeInstanceHandle();
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyInstance");
    if (instance == FakeInstanceHandle())
        --s_Fake->liveInstances;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, uint32_t* count, VkExtensionProperties* out)
{
    FakeLock lock;
    auto found = s_Fake->instanceExtensions.find(layer != nullptr ? layer : "");
    static const std::vector<std::string> kNone;
    return ExtensionList(found != s_Fake->instanceExtensions.end() ? found->second : kNone, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties* out)
{
    FakeLock lock;
    if (out != nullptr && s_Fake->layerEnumerationResult != VK_SUCCESS)
        return s_Fake->layerEnumerationResult;
    return Enumerate(s_Fake->layers.size(), count, out, [](VkLayerProperties& entry, uint32_t i) {
        entry = VkLayerProperties{};
        strncpy(entry.layerName, s_Fake->layers[i].c_str(), sizeof(entry.layerName) - 1);
    });
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* out)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkEnumeratePhysicalDevices");
    if (s_Fake->enumerateGpusResult != VK_SUCCESS)
        return s_Fake->enumerateGpusResult;
    return Enumerate(s_Fake->gpus.size(), count, out, [](VkPhysicalDevice& entry, uint32_t i) { entry = VulkanFake::GpuHandle(i); });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice gpu, VkPhysicalDeviceProperties* out)
{
    FakeLock lock;
    const VulkanFake::Gpu* found = FindGpu(gpu);
    *out = found != nullptr ? found->properties : VkPhysicalDeviceProperties{};
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice gpu, VkPhysicalDeviceFeatures* out)
{
    FakeLock lock;
    const VulkanFake::Gpu* found = FindGpu(gpu);
    *out = found != nullptr ? found->features : VkPhysicalDeviceFeatures{};
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice gpu, uint32_t* count, VkQueueFamilyProperties* out)
{
    FakeLock lock;
    const VulkanFake::Gpu* found = FindGpu(gpu);
    const size_t available = found != nullptr ? found->families.size() : 0;
    Enumerate(available, count, out, [found](VkQueueFamilyProperties& entry, uint32_t i) { entry = found->families[i]; });
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceLayerProperties(VkPhysicalDevice, uint32_t* count, VkLayerProperties*)
{
    FakeLock lock;
    *count = 0;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice gpu, const char*, uint32_t* count, VkExtensionProperties* out)
{
    FakeLock lock;
    const VulkanFake::Gpu* found = FindGpu(gpu);
    static const std::vector<std::string> kNone;
    return ExtensionList(found != nullptr ? found->extensions : kNone, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info, const VkAllocationCallbacks*, VkDevice* device)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateDevice");
    s_Fake->deviceGpu = gpu;
    s_Fake->deviceQueueFamily = info->queueCreateInfoCount > 0 ? info->pQueueCreateInfos[0].queueFamilyIndex : 0;
    s_Fake->deviceQueueCount = info->queueCreateInfoCount > 0 ? info->pQueueCreateInfos[0].queueCount : 0;
    s_Fake->deviceLayers = NameList(info->enabledLayerCount, info->ppEnabledLayerNames);
    s_Fake->deviceExtensionsEnabled = NameList(info->enabledExtensionCount, info->ppEnabledExtensionNames);
    s_Fake->deviceFeatures = info->pEnabledFeatures != nullptr ? *info->pEnabledFeatures : VkPhysicalDeviceFeatures{};
    const VulkanFake::Gpu* found = FindGpu(gpu);
    const bool familyExists = found != nullptr && s_Fake->deviceQueueFamily < found->families.size();
    if (s_Fake->createDeviceResult != VK_SUCCESS || !familyExists)
        return s_Fake->createDeviceResult != VK_SUCCESS ? s_Fake->createDeviceResult : VK_ERROR_INITIALIZATION_FAILED;
    ++s_Fake->liveDevices;
    *device = VulkanFake::DeviceHandle();
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyDevice");
    if (device == VulkanFake::DeviceHandle())
        --s_Fake->liveDevices;
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t, uint32_t, VkQueue* queue)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkGetDeviceQueue");
    *queue = FakeQueueHandle();
}

uint32_t s_NextFence = 0;

VKAPI_ATTR VkResult VKAPI_CALL CreateFence(VkDevice, const VkFenceCreateInfo* info, const VkAllocationCallbacks*, VkFence* fence)
{
    FakeLock lock;
    *fence = reinterpret_cast<VkFence>(uintptr_t(0x1000 + ++s_NextFence));
    s_Fake->calls.push_back("vkCreateFence " + std::to_string(s_NextFence) + " flags=" + std::to_string(info->flags));
    ++s_Fake->liveFences;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyFence(VkDevice, VkFence fence, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyFence " + std::to_string(VulkanFake::FenceNumber(fence)));
    --s_Fake->liveFences;
}

VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice, uint32_t count, const VkFence* fences)
{
    FakeLock lock;
    for (uint32_t i = 0; i < count; ++i)
    {
        s_Fake->calls.push_back("vkResetFences " + std::to_string(VulkanFake::FenceNumber(fences[i])));
        if (s_Fake->resetFencesWaitForSubmission)
            s_Fake->unsubmittedFences.insert(VulkanFake::FenceNumber(fences[i]));
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice, uint32_t count, const VkFence* fences, VkBool32, uint64_t timeout)
{
    FakeLock lock;
    std::string call = "vkWaitForFences";
    for (uint32_t i = 0; i < count; ++i)
        call += " " + std::to_string(VulkanFake::FenceNumber(fences[i]));
    call += timeout == 0 ? " poll" : " block";
    s_Fake->calls.push_back(call);
    if (timeout != 0)
        return s_Fake->blockingWaitResult;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (s_Fake->runningFences.count(VulkanFake::FenceNumber(fences[i])) != 0 ||
            s_Fake->unsubmittedFences.count(VulkanFake::FenceNumber(fences[i])) != 0)
            return VK_TIMEOUT;
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDeviceWaitIdle");
    return VK_SUCCESS;
}

// Memory objects are real host blocks, so mapped addresses can be written.
VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*, VkDeviceMemory* memory)
{
    FakeLock lock;
    ++s_Fake->allocationCount;
    s_Fake->calls.push_back("vkAllocateMemory " + std::to_string(info->allocationSize) + " type=" + std::to_string(info->memoryTypeIndex));
    if (s_Fake->failAllocationsFrom != 0 && s_Fake->allocationCount >= s_Fake->failAllocationsFrom)
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    s_Fake->allocationSizes.push_back(info->allocationSize);
    ++s_Fake->liveMemory;
    *memory = reinterpret_cast<VkDeviceMemory>(new char[info->allocationSize]);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkFreeMemory");
    --s_Fake->liveMemory;
    delete[] reinterpret_cast<char*>(memory);
}

VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize, VkMemoryMapFlags, void** data)
{
    FakeLock lock;
    ++s_Fake->mappedMemory;
    *data = reinterpret_cast<char*>(memory) + offset;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory)
{
    FakeLock lock;
    --s_Fake->mappedMemory;
}

VKAPI_ATTR void VKAPI_CALL GetBufferMemoryRequirements(VkDevice, VkBuffer buffer, VkMemoryRequirements* requirements)
{
    FakeLock lock;
    *requirements = s_Fake->bufferRequirements;
    if (requirements->size == 0)
        requirements->size = s_Fake->bufferSizes[buffer];
}

VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
    FakeLock lock;
    s_Fake->bufferMemory[buffer] = {memory, offset};
    s_Fake->calls.push_back("vkBindBufferMemory " + std::to_string(offset));
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL FlushMappedMemoryRanges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkFlushMappedMemoryRanges " + std::to_string(count));
    s_Fake->flushedRanges.insert(s_Fake->flushedRanges.end(), ranges, ranges + count);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL InvalidateMappedMemoryRanges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
    FakeLock lock;
    s_Fake->invalidatedRanges.insert(s_Fake->invalidatedRanges.end(), ranges, ranges + count);
    return VK_SUCCESS;
}

uint32_t s_NextObject = 0;

// Logs a command recorded into a command buffer: a secondary buffer's commands are kept
// for the primary buffers that execute it.
void RecordCommand(VkCommandBuffer buffer, const std::string& call)
{
    s_Fake->calls.push_back(call);
    const auto level = s_Fake->commandBufferLevels.find(buffer);
    if (level != s_Fake->commandBufferLevels.end() && level->second == VK_COMMAND_BUFFER_LEVEL_SECONDARY)
        s_Fake->secondaryRecordings[buffer].push_back(call);
    else
        s_Fake->executed.push_back(call);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*, VkBuffer* buffer)
{
    FakeLock lock;
    *buffer = reinterpret_cast<VkBuffer>(uintptr_t(0x100000 + ++s_NextObject));
    s_Fake->bufferSizes[*buffer] = info->size;
    s_Fake->calls.push_back("vkCreateBuffer " + std::to_string(info->size) + " usage=" + std::to_string(info->usage));
    ++s_Fake->liveBuffers;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (buffer == VK_NULL_HANDLE)
        return;
    s_Fake->calls.push_back("vkDestroyBuffer");
    --s_Fake->liveBuffers;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateBufferView(VkDevice, const VkBufferViewCreateInfo* info, const VkAllocationCallbacks*, VkBufferView* view)
{
    FakeLock lock;
    *view = reinterpret_cast<VkBufferView>(uintptr_t(0x100000 + ++s_NextObject));
    s_Fake->bufferViewFormats.push_back(info->format);
    ++s_Fake->liveBufferViews;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyBufferView(VkDevice, VkBufferView, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyBufferView");
    --s_Fake->liveBufferViews;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* properties)
{
    FakeLock lock;
    *properties = s_Fake->memoryProperties;
}

VKAPI_ATTR void VKAPI_CALL UpdateDescriptorSets(VkDevice, uint32_t writeCount, const VkWriteDescriptorSet* writes, uint32_t copyCount, const VkCopyDescriptorSet*)
{
    FakeLock lock;
    for (uint32_t i = 0; i < writeCount; ++i)
    {
        const VkWriteDescriptorSet& write = writes[i];
        if (write.pImageInfo != nullptr)
            s_Fake->imageDescriptors.insert(s_Fake->imageDescriptors.end(), write.pImageInfo, write.pImageInfo + write.descriptorCount);
        const char* pointer = write.pImageInfo != nullptr ? "image" : write.pBufferInfo != nullptr ? "buffer" : write.pTexelBufferView != nullptr ? "texel" : "none";
        s_Fake->calls.push_back("vkUpdateDescriptorSets writes=" + std::to_string(writeCount) + " copies=" + std::to_string(copyCount) +
            " binding=" + std::to_string(write.dstBinding) + " type=" + std::to_string(write.descriptorType) + " " + pointer);
    }
}

std::string Handle(const void* handle)
{
    return std::to_string(reinterpret_cast<uintptr_t>(handle) & 0xFFFF);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateCommandPool(VkDevice, const VkCommandPoolCreateInfo* info, const VkAllocationCallbacks*, VkCommandPool* pool)
{
    FakeLock lock;
    *pool = reinterpret_cast<VkCommandPool>(uintptr_t(0x200000 + ++s_NextObject));
    s_Fake->calls.push_back("vkCreateCommandPool family=" + std::to_string(info->queueFamilyIndex) + " flags=" + std::to_string(info->flags));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyCommandPool(VkDevice, VkCommandPool, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyCommandPool");
}

VKAPI_ATTR VkResult VKAPI_CALL ResetCommandPool(VkDevice, VkCommandPool, VkCommandPoolResetFlags flags)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkResetCommandPool flags=" + std::to_string(flags));
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo* info, VkCommandBuffer* buffers)
{
    FakeLock lock;
    for (uint32_t i = 0; i < info->commandBufferCount; ++i)
    {
        buffers[i] = reinterpret_cast<VkCommandBuffer>(uintptr_t(0x300000 + ++s_NextObject));
        s_Fake->calls.push_back("vkAllocateCommandBuffers level=" + std::to_string(info->level) + " -> " + Handle(buffers[i]));
        s_Fake->commandBufferLevels[buffers[i]] = uint32_t(info->level);
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer buffer, const VkCommandBufferBeginInfo* info)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkBeginCommandBuffer " + Handle(buffer) + " flags=" + std::to_string(info->flags) +
        (info->pInheritanceInfo != nullptr ? " inherits" : ""));
    s_Fake->secondaryRecordings[buffer].clear();
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer buffer)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkEndCommandBuffer " + Handle(buffer));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(VkCommandBuffer recorded, VkPipelineStageFlags source, VkPipelineStageFlags destination,
    VkDependencyFlags, uint32_t memoryCount, const VkMemoryBarrier* memory, uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
    uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    FakeLock lock;
    for (uint32_t i = 0; i < bufferCount; ++i)
        s_Fake->bufferBarriers.push_back({source, destination, buffers[i]});
    for (uint32_t i = 0; i < imageCount; ++i)
    {
        s_Fake->imageBarriers.push_back(images[i]);
        s_Fake->imageBarrierStages.push_back({source, destination, images[i]});
    }
    std::string call = "vkCmdPipelineBarrier " + std::to_string(source) + " " + std::to_string(destination) + " memory=" +
        std::to_string(memoryCount) + " buffers=" + std::to_string(bufferCount) + " images=" + std::to_string(imageCount);
    if (memoryCount != 0)
        call += " access=" + std::to_string(memory[0].srcAccessMask) + "->" + std::to_string(memory[0].dstAccessMask);
    RecordCommand(recorded, call);
}

VKAPI_ATTR void VKAPI_CALL CmdCopyBuffer(VkCommandBuffer buffer, VkBuffer, VkBuffer, uint32_t count, const VkBufferCopy* regions)
{
    FakeLock lock;
    s_Fake->bufferCopies.insert(s_Fake->bufferCopies.end(), regions, regions + count);
    RecordCommand(buffer, "vkCmdCopyBuffer " + Handle(buffer) + " regions=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdBeginRenderPass(VkCommandBuffer buffer, const VkRenderPassBeginInfo* info, VkSubpassContents contents)
{
    FakeLock lock;
    s_Fake->renderPassBegins.push_back(*info);
    s_Fake->renderPassBegins.back().pClearValues = nullptr;
    s_Fake->renderPassClearValues.emplace_back(info->pClearValues, info->pClearValues + info->clearValueCount);
    RecordCommand(buffer, "vkCmdBeginRenderPass " + Handle(buffer) + " contents=" + std::to_string(contents));
}

VKAPI_ATTR void VKAPI_CALL CmdEndRenderPass(VkCommandBuffer buffer)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdEndRenderPass " + Handle(buffer));
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice, const VkSamplerCreateInfo*, const VkAllocationCallbacks*, VkSampler* sampler)
{
    FakeLock lock;
    ++s_Fake->samplersCreated;
    if (s_Fake->createSamplerResult != VK_SUCCESS)
        return s_Fake->createSamplerResult;
    *sampler = reinterpret_cast<VkSampler>(uintptr_t(0x400000 + ++s_NextObject));
    ++s_Fake->liveSamplers;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroySampler(VkDevice, VkSampler sampler, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (sampler != VK_NULL_HANDLE)
        --s_Fake->liveSamplers;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat format, VkFormatProperties* out)
{
    FakeLock lock;
    const auto found = s_Fake->formatProperties.find(format);
    *out = found != s_Fake->formatProperties.end() ? found->second : s_Fake->defaultFormatProperties;
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType, VkImageTiling,
    VkImageUsageFlags, VkImageCreateFlags, VkImageFormatProperties* out)
{
    FakeLock lock;
    *out = VkImageFormatProperties{};
    if (s_Fake->imageSampleCounts == 0)
        return VK_ERROR_FORMAT_NOT_SUPPORTED;
    out->sampleCounts = s_Fake->imageSampleCounts;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*, VkImage* image)
{
    FakeLock lock;
    if (s_Fake->createImageResult != VK_SUCCESS)
    {
        *image = VK_NULL_HANDLE;
        s_Fake->calls.push_back("vkCreateImage refused");
        return s_Fake->createImageResult;
    }
    *image = reinterpret_cast<VkImage>(uintptr_t(0x500000 + ++s_NextObject));
    s_Fake->imagesCreated.push_back(*info);
    s_Fake->calls.push_back("vkCreateImage format=" + std::to_string(info->format));
    ++s_Fake->liveImages;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyImage");
    if (image != VK_NULL_HANDLE)
        --s_Fake->liveImages;
}

VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements(VkDevice, VkImage, VkMemoryRequirements* requirements)
{
    FakeLock lock;
    *requirements = s_Fake->imageRequirements;
    if (requirements->size == 0)
        *requirements = VkMemoryRequirements{4096, 256, 0xFFFFFFFFu};
}

VKAPI_ATTR VkResult VKAPI_CALL BindImageMemory(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize offset)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkBindImageMemory offset=" + std::to_string(offset));
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImageView(VkDevice, const VkImageViewCreateInfo* info, const VkAllocationCallbacks*, VkImageView* view)
{
    FakeLock lock;
    if (s_Fake->createImageViewResult != VK_SUCCESS)
        return s_Fake->createImageViewResult;
    *view = reinterpret_cast<VkImageView>(uintptr_t(0x600000 + ++s_NextObject));
    s_Fake->viewsCreated.push_back(*info);
    ++s_Fake->liveImageViews;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyImageView(VkDevice, VkImageView view, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (view != VK_NULL_HANDLE)
        --s_Fake->liveImageViews;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFramebuffer(VkDevice, const VkFramebufferCreateInfo* info, const VkAllocationCallbacks*,
    VkFramebuffer* framebuffer)
{
    FakeLock lock;
    ++s_Fake->framebuffersCreated;
    if (s_Fake->createFramebufferResult != VK_SUCCESS)
        return s_Fake->createFramebufferResult;
    *framebuffer = reinterpret_cast<VkFramebuffer>(uintptr_t(0x700000 + ++s_NextObject));
    s_Fake->framebufferAttachments.emplace_back(info->pAttachments, info->pAttachments + info->attachmentCount);
    ++s_Fake->liveFramebuffers;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyFramebuffer(VkDevice, VkFramebuffer framebuffer, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (framebuffer != VK_NULL_HANDLE)
        --s_Fake->liveFramebuffers;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSemaphore(VkDevice, const VkSemaphoreCreateInfo*, const VkAllocationCallbacks*, VkSemaphore* semaphore)
{
    FakeLock lock;
    if (s_Fake->createSemaphoreResult != VK_SUCCESS)
    {
        *semaphore = VK_NULL_HANDLE;
        s_Fake->calls.push_back("vkCreateSemaphore refused");
        return s_Fake->createSemaphoreResult;
    }
    *semaphore = reinterpret_cast<VkSemaphore>(uintptr_t(0x800000 + ++s_NextObject));
    s_Fake->calls.push_back("vkCreateSemaphore");
    ++s_Fake->liveSemaphores;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroySemaphore(VkDevice, VkSemaphore semaphore, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroySemaphore");
    if (semaphore != VK_NULL_HANDLE)
        --s_Fake->liveSemaphores;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkQueueWaitIdle");
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    FakeLock lock;
    uint32_t buffers = 0;
    for (uint32_t i = 0; i < count; ++i)
        buffers += submits[i].commandBufferCount;
    VkResult result = VK_SUCCESS;
    if (!s_Fake->queueSubmitResults.empty())
    {
        result = s_Fake->queueSubmitResults.front();
        s_Fake->queueSubmitResults.erase(s_Fake->queueSubmitResults.begin());
    }
    if (result != VK_SUCCESS)
    {
        s_Fake->calls.push_back("vkQueueSubmit refused" +
            (fence != VK_NULL_HANDLE ? " fence=" + std::to_string(VulkanFake::FenceNumber(fence)) : std::string()));
        return result;
    }
    if (fence != VK_NULL_HANDLE)
        s_Fake->unsubmittedFences.erase(VulkanFake::FenceNumber(fence));
    for (uint32_t i = 0; i < count; ++i)
    {
        VulkanFake::Submission record;
        record.buffers = submits[i].commandBufferCount;
        record.waits.assign(submits[i].pWaitSemaphores, submits[i].pWaitSemaphores + submits[i].waitSemaphoreCount);
        record.signals.assign(submits[i].pSignalSemaphores, submits[i].pSignalSemaphores + submits[i].signalSemaphoreCount);
        record.fence = fence;
        s_Fake->submissions.push_back(record);
    }
    s_Fake->calls.push_back("vkQueueSubmit buffers=" + std::to_string(buffers) +
        (fence != VK_NULL_HANDLE ? " fence=" + std::to_string(VulkanFake::FenceNumber(fence)) : std::string()));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice, VkCommandPool, uint32_t count, const VkCommandBuffer*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkFreeCommandBuffers " + std::to_string(count));
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineCache(VkDevice, const VkPipelineCacheCreateInfo* info, const VkAllocationCallbacks*,
    VkPipelineCache* cache)
{
    FakeLock lock;
    const uint8_t* initial = static_cast<const uint8_t*>(info->pInitialData);
    s_Fake->pipelineCacheInitialData.assign(initial, initial + (initial != nullptr ? info->initialDataSize : 0));
    *cache = reinterpret_cast<VkPipelineCache>(uintptr_t(0x900000 + ++s_NextObject));
    s_Fake->calls.push_back("vkCreatePipelineCache");
    ++s_Fake->livePipelineCaches;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice, VkPipelineCache, uint32_t count,
    const VkGraphicsPipelineCreateInfo* infos, const VkAllocationCallbacks*, VkPipeline* pipelines)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateGraphicsPipelines count=" + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        s_Fake->lastPipelineInfo = infos[i];
        s_Fake->lastSpecializationData.clear();
        for (uint32_t stage = 0; stage < infos[i].stageCount && s_Fake->lastSpecializationData.empty(); ++stage)
        {
            const VkSpecializationInfo* specialization = infos[i].pStages[stage].pSpecializationInfo;
            if (specialization == nullptr)
                continue;
            const uint32_t* values = static_cast<const uint32_t*>(specialization->pData);
            s_Fake->lastSpecializationData.assign(values, values + specialization->dataSize / 4);
        }
        if (infos[i].pRasterizationState != nullptr)
            s_Fake->lastPipelineDepthBias = infos[i].pRasterizationState->depthBiasConstantFactor;
        if (s_Fake->graphicsPipelineResult != VK_SUCCESS)
        {
            pipelines[i] = VK_NULL_HANDLE;
            continue;
        }
        pipelines[i] = reinterpret_cast<VkPipeline>(uintptr_t(0xA00000 + ++s_NextObject));
        ++s_Fake->graphicsPipelinesCreated;
        ++s_Fake->livePipelines;
    }
    return s_Fake->graphicsPipelineResult;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateComputePipelines(VkDevice, VkPipelineCache, uint32_t count,
    const VkComputePipelineCreateInfo* infos, const VkAllocationCallbacks*, VkPipeline* pipelines)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateComputePipelines count=" + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        s_Fake->lastComputePipelineLayout = infos[i].layout;
        if (s_Fake->computePipelineResult != VK_SUCCESS)
        {
            pipelines[i] = VK_NULL_HANDLE;
            continue;
        }
        pipelines[i] = reinterpret_cast<VkPipeline>(uintptr_t(0xA00000 + ++s_NextObject));
        ++s_Fake->computePipelinesCreated;
        ++s_Fake->livePipelines;
    }
    return s_Fake->computePipelineResult;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline pipeline, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (pipeline != VK_NULL_HANDLE)
        --s_Fake->livePipelines;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice, const VkDescriptorPoolCreateInfo* info, const VkAllocationCallbacks*,
    VkDescriptorPool* pool)
{
    FakeLock lock;
    s_Fake->descriptorPoolsCreated.push_back(*info);
    s_Fake->descriptorPoolsCreated.back().pPoolSizes = nullptr;
    s_Fake->descriptorPoolSizes.emplace_back(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
    *pool = reinterpret_cast<VkDescriptorPool>(uintptr_t(0xB00000 + ++s_NextObject));
    ++s_Fake->liveDescriptorPools;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice, VkDescriptorPool pool, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (pool != VK_NULL_HANDLE)
        --s_Fake->liveDescriptorPools;
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets)
{
    FakeLock lock;
    VkResult result = VK_SUCCESS;
    if (!s_Fake->descriptorSetResults.empty())
    {
        result = s_Fake->descriptorSetResults.front();
        s_Fake->descriptorSetResults.erase(s_Fake->descriptorSetResults.begin());
    }
    s_Fake->calls.push_back("vkAllocateDescriptorSets pool=" + Handle(info->descriptorPool) + " result=" + std::to_string(result));
    for (uint32_t i = 0; i < info->descriptorSetCount; ++i)
        sets[i] = result == VK_SUCCESS ? reinterpret_cast<VkDescriptorSet>(uintptr_t(0xC00000 + ++s_NextObject)) : VK_NULL_HANDLE;
    if (result == VK_SUCCESS)
        s_Fake->descriptorSetsAllocated += int(info->descriptorSetCount);
    return result;
}

// Answers the scripted data: its size without a buffer, else as much as fits
// (VK_INCOMPLETE when that is not all).
VKAPI_ATTR VkResult VKAPI_CALL GetPipelineCacheData(VkDevice, VkPipelineCache, size_t* size, void* data)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkGetPipelineCacheData " + std::to_string(data != nullptr ? *size : 0));
    const std::vector<uint8_t>& stored = s_Fake->pipelineCacheData;
    if (data == nullptr)
    {
        *size = stored.size();
        return VK_SUCCESS;
    }
    const size_t written = std::min(*size, stored.size());
    memcpy(data, stored.data(), written);
    *size = written;
    return written < stored.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipelineCache(VkDevice, VkPipelineCache cache, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyPipelineCache");
    if (cache != VK_NULL_HANDLE)
        --s_Fake->livePipelineCaches;
}

VKAPI_ATTR void VKAPI_CALL CmdClearColorImage(VkCommandBuffer buffer, VkImage, VkImageLayout layout, const VkClearColorValue*,
    uint32_t, const VkImageSubresourceRange*)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdClearColorImage " + Handle(buffer) + " layout=" + std::to_string(layout));
}

VKAPI_ATTR void VKAPI_CALL CmdBlitImage(VkCommandBuffer buffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t count,
    const VkImageBlit* regions, VkFilter filter)
{
    FakeLock lock;
    s_Fake->imageBlits.insert(s_Fake->imageBlits.end(), regions, regions + count);
    s_Fake->blitFilters.push_back(filter);
    RecordCommand(buffer, "vkCmdBlitImage " + Handle(buffer));
}

VKAPI_ATTR void VKAPI_CALL CmdClearAttachments(VkCommandBuffer buffer, uint32_t count, const VkClearAttachment*, uint32_t rectCount,
    const VkClearRect* rects)
{
    FakeLock lock;
    s_Fake->clearRects.insert(s_Fake->clearRects.end(), rects, rects + rectCount);
    RecordCommand(buffer, "vkCmdClearAttachments " + Handle(buffer) + " count=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdExecuteCommands(VkCommandBuffer buffer, uint32_t count, const VkCommandBuffer* secondaries)
{
    FakeLock lock;
    s_Fake->executedCommandBuffers.insert(s_Fake->executedCommandBuffers.end(), secondaries, secondaries + count);
    RecordCommand(buffer, "vkCmdExecuteCommands " + Handle(buffer) + " count=" + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::vector<std::string>& recorded = s_Fake->secondaryRecordings[secondaries[i]];
        s_Fake->executed.insert(s_Fake->executed.end(), recorded.begin(), recorded.end());
    }
}

VKAPI_ATTR void VKAPI_CALL CmdNextSubpass(VkCommandBuffer buffer, VkSubpassContents contents)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdNextSubpass " + Handle(buffer) + " contents=" + std::to_string(contents));
}

VKAPI_ATTR void VKAPI_CALL CmdCopyImage(VkCommandBuffer buffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t count,
    const VkImageCopy* regions)
{
    FakeLock lock;
    s_Fake->imageCopies.insert(s_Fake->imageCopies.end(), regions, regions + count);
    RecordCommand(buffer, "vkCmdCopyImage " + Handle(buffer) + " regions=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdCopyBufferToImage(VkCommandBuffer buffer, VkBuffer source, VkImage, VkImageLayout, uint32_t count,
    const VkBufferImageCopy* regions)
{
    FakeLock lock;
    s_Fake->bufferImageCopies.insert(s_Fake->bufferImageCopies.end(), regions, regions + count);
    const auto bound = s_Fake->bufferMemory.find(source);
    std::vector<uint8_t> bytes;
    if (bound != s_Fake->bufferMemory.end())
    {
        const uint8_t* start = reinterpret_cast<const uint8_t*>(bound->second.first) + bound->second.second;
        bytes.assign(start, start + s_Fake->bufferSizes[source]);
    }
    s_Fake->copiedBufferBytes.push_back(std::move(bytes));
    RecordCommand(buffer, "vkCmdCopyBufferToImage " + Handle(buffer) + " regions=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdCopyImageToBuffer(VkCommandBuffer buffer, VkImage, VkImageLayout, VkBuffer, uint32_t count,
    const VkBufferImageCopy* regions)
{
    FakeLock lock;
    s_Fake->bufferImageCopies.insert(s_Fake->bufferImageCopies.end(), regions, regions + count);
    RecordCommand(buffer, "vkCmdCopyImageToBuffer " + Handle(buffer) + " regions=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdResolveImage(VkCommandBuffer buffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t count,
    const VkImageResolve* regions)
{
    FakeLock lock;
    s_Fake->imageResolves.insert(s_Fake->imageResolves.end(), regions, regions + count);
    RecordCommand(buffer, "vkCmdResolveImage " + Handle(buffer) + " regions=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdClearDepthStencilImage(VkCommandBuffer buffer, VkImage, VkImageLayout, const VkClearDepthStencilValue*,
    uint32_t, const VkImageSubresourceRange*)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdClearDepthStencilImage " + Handle(buffer));
}

VKAPI_ATTR void VKAPI_CALL CmdWriteTimestamp(VkCommandBuffer buffer, VkPipelineStageFlagBits stage, VkQueryPool, uint32_t query)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdWriteTimestamp " + Handle(buffer) + " stage=" + std::to_string(stage) + " query=" + std::to_string(query));
}

VKAPI_ATTR void VKAPI_CALL CmdSetViewport(VkCommandBuffer buffer, uint32_t first, uint32_t count, const VkViewport* viewports)
{
    FakeLock lock;
    std::string call = "vkCmdSetViewport " + Handle(buffer) + " first=" + std::to_string(first) + " count=" + std::to_string(count);
    if (count != 0)
        call += " " + std::to_string(int(viewports[0].x)) + "," + std::to_string(int(viewports[0].y)) + "," +
                std::to_string(int(viewports[0].width)) + "," + std::to_string(int(viewports[0].height));
    RecordCommand(buffer, call);
}

VKAPI_ATTR void VKAPI_CALL CmdSetScissor(VkCommandBuffer buffer, uint32_t first, uint32_t count, const VkRect2D* rects)
{
    FakeLock lock;
    std::string call = "vkCmdSetScissor " + Handle(buffer) + " first=" + std::to_string(first) + " count=" + std::to_string(count);
    if (count != 0)
        call += " " + std::to_string(rects[0].offset.x) + "," + std::to_string(rects[0].offset.y) + "," +
                std::to_string(rects[0].extent.width) + "," + std::to_string(rects[0].extent.height);
    RecordCommand(buffer, call);
}

VKAPI_ATTR void VKAPI_CALL CmdSetStencilReference(VkCommandBuffer buffer, VkStencilFaceFlags faces, uint32_t reference)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdSetStencilReference " + Handle(buffer) + " faces=" + std::to_string(faces) + " reference=" +
                            std::to_string(reference));
}

VKAPI_ATTR void VKAPI_CALL CmdBindPipeline(VkCommandBuffer buffer, VkPipelineBindPoint point, VkPipeline pipeline)
{
    FakeLock lock;
    RecordCommand(buffer, "vkCmdBindPipeline " + Handle(buffer) + " point=" + std::to_string(point) + " pipeline=" + Handle(pipeline));
}

VKAPI_ATTR VkResult VKAPI_CALL CreateRenderPass(VkDevice, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks*,
    VkRenderPass* pass)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateRenderPass");
    VulkanFake::RenderPassRecord record;
    record.attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    for (uint32_t s = 0; s < info->subpassCount; ++s)
    {
        const VkSubpassDescription& subpass = info->pSubpasses[s];
        record.resolves.emplace_back();
        if (subpass.pResolveAttachments != nullptr)
            record.resolves.back().assign(subpass.pResolveAttachments, subpass.pResolveAttachments + subpass.colorAttachmentCount);
        record.depths.push_back(subpass.pDepthStencilAttachment != nullptr ? *subpass.pDepthStencilAttachment
                                                                            : VkAttachmentReference{0xDEADu, VK_IMAGE_LAYOUT_UNDEFINED});
    }
    record.dependencies = info->dependencyCount;
    s_Fake->renderPassesCreated.push_back(record);
    if (s_Fake->createRenderPassResult != VK_SUCCESS)
        return s_Fake->createRenderPassResult;
    *pass = reinterpret_cast<VkRenderPass>(uintptr_t(0xC00000 + ++s_NextObject));
    s_Fake->renderPassesCreated.back().handle = *pass;
    ++s_Fake->liveRenderPasses;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyRenderPass(VkDevice, VkRenderPass pass, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroyRenderPass");
    if (pass != VK_NULL_HANDLE)
        --s_Fake->liveRenderPasses;
}

VkResult CreateSurface(VkSurfaceKHR* surface, const char* kind)
{
    s_Fake->calls.push_back(std::string("vkCreate") + kind + "SurfaceKHR");
    if (s_Fake->createSurfaceResult != VK_SUCCESS)
        return s_Fake->createSurfaceResult;
    *surface = reinterpret_cast<VkSurfaceKHR>(uintptr_t(0xA00000 + ++s_NextObject));
    ++s_Fake->liveSurfaces;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateXlibSurface(VkInstance, const VkXlibSurfaceCreateInfoKHR*, const VkAllocationCallbacks*,
    VkSurfaceKHR* surface)
{
    FakeLock lock;
    return CreateSurface(surface, "Xlib");
}

VKAPI_ATTR VkResult VKAPI_CALL CreateWaylandSurface(VkInstance, const VkWaylandSurfaceCreateInfoKHR*, const VkAllocationCallbacks*,
    VkSurfaceKHR* surface)
{
    FakeLock lock;
    return CreateSurface(surface, "Wayland");
}

VKAPI_ATTR void VKAPI_CALL DestroySurface(VkInstance, VkSurfaceKHR surface, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroySurfaceKHR");
    if (surface != VK_NULL_HANDLE)
        --s_Fake->liveSurfaces;
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceSupport(VkPhysicalDevice, uint32_t, VkSurfaceKHR, VkBool32* supported)
{
    FakeLock lock;
    *supported = VK_TRUE;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceCapabilities(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR* capabilities)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    if (s_Fake->surfaceCapabilitiesResult != VK_SUCCESS)
        return s_Fake->surfaceCapabilitiesResult;
    *capabilities = s_Fake->surfaceCapabilities;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfaceFormats(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count, VkSurfaceFormatKHR* out)
{
    FakeLock lock;
    return Enumerate(s_Fake->surfaceFormats.size(), count, out,
        [](VkSurfaceFormatKHR& entry, uint32_t i) { entry = s_Fake->surfaceFormats[i]; });
}

VKAPI_ATTR VkResult VKAPI_CALL GetSurfacePresentModes(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count, VkPresentModeKHR* out)
{
    FakeLock lock;
    return Enumerate(s_Fake->presentModes.size(), count, out, [](VkPresentModeKHR& entry, uint32_t i) { entry = s_Fake->presentModes[i]; });
}

// A swap chain's images: its handle's number in the high bits, the index below.
uint32_t s_SwapchainImageCounts[64];
uint32_t s_NextAcquire[64];

uint32_t SwapchainSlot(VkSwapchainKHR swapchain)
{
    return uint32_t(reinterpret_cast<uintptr_t>(swapchain) - 0xB00000) % 64;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR* info, const VkAllocationCallbacks*,
    VkSwapchainKHR* swapchain)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkCreateSwapchainKHR");
    s_Fake->swapchainsCreated.push_back(*info);
    if (s_Fake->createSwapchainResult != VK_SUCCESS)
        return s_Fake->createSwapchainResult;
    *swapchain = reinterpret_cast<VkSwapchainKHR>(uintptr_t(0xB00000 + ++s_NextObject));
    s_SwapchainImageCounts[SwapchainSlot(*swapchain)] = info->minImageCount;
    s_NextAcquire[SwapchainSlot(*swapchain)] = 0;
    ++s_Fake->liveSwapchains;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroySwapchain(VkDevice, VkSwapchainKHR swapchain, const VkAllocationCallbacks*)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkDestroySwapchainKHR");
    if (swapchain != VK_NULL_HANDLE)
        --s_Fake->liveSwapchains;
}

VKAPI_ATTR VkResult VKAPI_CALL GetSwapchainImages(VkDevice, VkSwapchainKHR swapchain, uint32_t* count, VkImage* out)
{
    FakeLock lock;
    const uint32_t slot = SwapchainSlot(swapchain);
    const VkResult listed = Enumerate(s_SwapchainImageCounts[slot], count, out, [swapchain](VkImage& entry, uint32_t i) {
        entry = reinterpret_cast<VkImage>((reinterpret_cast<uintptr_t>(swapchain) << 8) + i);
    });
    return s_Fake->swapchainImagesResult != VK_SUCCESS ? s_Fake->swapchainImagesResult : listed;
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice, VkSwapchainKHR swapchain, uint64_t, VkSemaphore, VkFence, uint32_t* index)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkAcquireNextImageKHR");
    // A scripted failure gives no image; a scripted positive answer (suboptimal) gives
    // one as success does.
    VkResult result = VK_SUCCESS;
    if (!s_Fake->acquireResults.empty())
    {
        result = s_Fake->acquireResults.front();
        s_Fake->acquireResults.erase(s_Fake->acquireResults.begin());
        if (result < 0)
            return result;
    }
    const uint32_t slot = SwapchainSlot(swapchain);
    *index = s_NextAcquire[slot];
    s_NextAcquire[slot] = s_SwapchainImageCounts[slot] != 0 ? (s_NextAcquire[slot] + 1) % s_SwapchainImageCounts[slot] : 0;
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresent(VkQueue, const VkPresentInfoKHR* info)
{
    FakeLock lock;
    s_Fake->calls.push_back("vkQueuePresentKHR");
    for (uint32_t i = 0; i < info->swapchainCount; ++i)
    {
        VulkanFake::Presentation record;
        record.swapchain = info->pSwapchains[i];
        record.imageIndex = info->pImageIndices[i];
        record.waits.assign(info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount);
        s_Fake->presentations.push_back(record);
    }
    return s_Fake->presentResult;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorSetLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo* info, const VkAllocationCallbacks*,
    VkDescriptorSetLayout* layout)
{
    FakeLock lock;
    s_Fake->descriptorSetLayoutsCreated.emplace_back(info->pBindings, info->pBindings + info->bindingCount);
    if (s_Fake->createDescriptorSetLayoutResult != VK_SUCCESS)
    {
        *layout = VK_NULL_HANDLE;
        return s_Fake->createDescriptorSetLayoutResult;
    }
    ++s_Fake->liveDescriptorSetLayouts;
    *layout = reinterpret_cast<VkDescriptorSetLayout>(uintptr_t(0xD00000 + ++s_NextObject));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorSetLayout(VkDevice, VkDescriptorSetLayout layout, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (layout != VK_NULL_HANDLE)
        --s_Fake->liveDescriptorSetLayouts;
}

VKAPI_ATTR void VKAPI_CALL CmdBindDescriptorSets(VkCommandBuffer, VkPipelineBindPoint bindPoint, VkPipelineLayout layout, uint32_t firstSet,
    uint32_t setCount, const VkDescriptorSet* sets, uint32_t offsetCount, const uint32_t* offsets)
{
    FakeLock lock;
    VulkanFake::DescriptorSetBind bind;
    bind.bindPoint = bindPoint;
    bind.layout = layout;
    bind.firstSet = firstSet;
    bind.sets.assign(sets, sets + setCount);
    if (offsetCount != 0)
        bind.dynamicOffsets.assign(offsets, offsets + offsetCount);
    s_Fake->descriptorSetBinds.push_back(bind);
}

VKAPI_ATTR void VKAPI_CALL CmdPushConstants(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags stages, uint32_t offset, uint32_t size,
    const void* values)
{
    FakeLock lock;
    const uint8_t* bytes = static_cast<const uint8_t*>(values);
    s_Fake->pushConstants.push_back(VulkanFake::PushConstants{stages, offset, std::vector<uint8_t>(bytes, bytes + size)});
}

VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice, const VkShaderModuleCreateInfo* info, const VkAllocationCallbacks*, VkShaderModule* module)
{
    FakeLock lock;
    s_Fake->shaderModulesCreated.emplace_back(info->pCode, info->pCode + info->codeSize / 4);
    if (s_Fake->createShaderModuleResult != VK_SUCCESS)
    {
        *module = VK_NULL_HANDLE;
        return s_Fake->createShaderModuleResult;
    }
    ++s_Fake->liveShaderModules;
    *module = reinterpret_cast<VkShaderModule>(uintptr_t(0xE00000 + ++s_NextObject));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyShaderModule(VkDevice, VkShaderModule module, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (module != VK_NULL_HANDLE)
        --s_Fake->liveShaderModules;
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice, const VkPipelineLayoutCreateInfo* info, const VkAllocationCallbacks*,
    VkPipelineLayout* layout)
{
    FakeLock lock;
    VulkanFake::PipelineLayoutRecord record;
    record.sets.assign(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
    record.pushConstants.assign(info->pPushConstantRanges, info->pPushConstantRanges + info->pushConstantRangeCount);
    s_Fake->pipelineLayoutsCreated.push_back(record);
    if (s_Fake->createPipelineLayoutResult != VK_SUCCESS)
    {
        *layout = VK_NULL_HANDLE;
        return s_Fake->createPipelineLayoutResult;
    }
    ++s_Fake->livePipelineLayouts;
    *layout = reinterpret_cast<VkPipelineLayout>(uintptr_t(0xF00000 + ++s_NextObject));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice, VkPipelineLayout layout, const VkAllocationCallbacks*)
{
    FakeLock lock;
    if (layout != VK_NULL_HANDLE)
        --s_Fake->livePipelineLayouts;
}

VKAPI_ATTR void VKAPI_CALL CmdBindVertexBuffers(VkCommandBuffer recorded, uint32_t first, uint32_t count, const VkBuffer*, const VkDeviceSize*)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdBindVertexBuffers first=" + std::to_string(first) + " count=" + std::to_string(count));
}

VKAPI_ATTR void VKAPI_CALL CmdBindIndexBuffer(VkCommandBuffer recorded, VkBuffer, VkDeviceSize offset, VkIndexType type)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdBindIndexBuffer offset=" + std::to_string(offset) + " type=" + std::to_string(type));
}

VKAPI_ATTR void VKAPI_CALL CmdDraw(VkCommandBuffer recorded, uint32_t vertices, uint32_t instances, uint32_t firstVertex, uint32_t firstInstance)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDraw " + std::to_string(vertices) + " " + std::to_string(instances) + " " + std::to_string(firstVertex) + " " +
        std::to_string(firstInstance));
}

VKAPI_ATTR void VKAPI_CALL CmdDrawIndirect(VkCommandBuffer recorded, VkBuffer buffer, VkDeviceSize offset, uint32_t count, uint32_t stride)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDrawIndirect " + Handle(buffer) + " " + std::to_string(offset) + " " + std::to_string(count) + " " +
        std::to_string(stride));
}

VKAPI_ATTR void VKAPI_CALL CmdDispatch(VkCommandBuffer recorded, uint32_t x, uint32_t y, uint32_t z)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
}

VKAPI_ATTR void VKAPI_CALL CmdDispatchIndirect(VkCommandBuffer recorded, VkBuffer buffer, VkDeviceSize offset)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDispatchIndirect " + Handle(buffer) + " " + std::to_string(offset));
}

VKAPI_ATTR void VKAPI_CALL CmdDrawIndexedIndirect(VkCommandBuffer recorded, VkBuffer buffer, VkDeviceSize offset, uint32_t count, uint32_t stride)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDrawIndexedIndirect " + Handle(buffer) + " " + std::to_string(offset) + " " + std::to_string(count) + " " +
        std::to_string(stride));
}

VKAPI_ATTR void VKAPI_CALL CmdDrawIndexed(VkCommandBuffer recorded, uint32_t indices, uint32_t instances, uint32_t firstIndex, int32_t vertexOffset,
    uint32_t firstInstance)
{
    FakeLock lock;
    RecordCommand(recorded, "vkCmdDrawIndexed " + std::to_string(indices) + " " + std::to_string(instances) + " " + std::to_string(firstIndex) + " " +
        std::to_string(vertexOffset) + " " + std::to_string(firstInstance));
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance, const char* name);

struct NamedFunction
{
    const char* name;
    PFN_vkVoidFunction function;
};

#define QUARN_FAKE(name, function) {name, reinterpret_cast<PFN_vkVoidFunction>(function)}
const NamedFunction kFunctions[] = {
    QUARN_FAKE("vkGetInstanceProcAddr", GetInstanceProcAddr),
    QUARN_FAKE("vkCreateInstance", CreateInstance),
    QUARN_FAKE("vkDestroyInstance", DestroyInstance),
    QUARN_FAKE("vkEnumerateInstanceExtensionProperties", EnumerateInstanceExtensionProperties),
    QUARN_FAKE("vkEnumerateInstanceLayerProperties", EnumerateInstanceLayerProperties),
    QUARN_FAKE("vkEnumeratePhysicalDevices", EnumeratePhysicalDevices),
    QUARN_FAKE("vkGetPhysicalDeviceProperties", GetPhysicalDeviceProperties),
    QUARN_FAKE("vkGetPhysicalDeviceFeatures", GetPhysicalDeviceFeatures),
    QUARN_FAKE("vkGetPhysicalDeviceQueueFamilyProperties", GetPhysicalDeviceQueueFamilyProperties),
    QUARN_FAKE("vkEnumerateDeviceLayerProperties", EnumerateDeviceLayerProperties),
    QUARN_FAKE("vkEnumerateDeviceExtensionProperties", EnumerateDeviceExtensionProperties),
    QUARN_FAKE("vkCreateDevice", CreateDevice),
    QUARN_FAKE("vkDestroyDevice", DestroyDevice),
    QUARN_FAKE("vkGetDeviceQueue", GetDeviceQueue),
    QUARN_FAKE("vkCreateFence", CreateFence),
    QUARN_FAKE("vkDestroyFence", DestroyFence),
    QUARN_FAKE("vkResetFences", ResetFences),
    QUARN_FAKE("vkWaitForFences", WaitForFences),
    QUARN_FAKE("vkDeviceWaitIdle", DeviceWaitIdle),
    QUARN_FAKE("vkAllocateMemory", AllocateMemory),
    QUARN_FAKE("vkFreeMemory", FreeMemory),
    QUARN_FAKE("vkMapMemory", MapMemory),
    QUARN_FAKE("vkUnmapMemory", UnmapMemory),
    QUARN_FAKE("vkGetBufferMemoryRequirements", GetBufferMemoryRequirements),
    QUARN_FAKE("vkBindBufferMemory", BindBufferMemory),
    QUARN_FAKE("vkFlushMappedMemoryRanges", FlushMappedMemoryRanges),
    QUARN_FAKE("vkInvalidateMappedMemoryRanges", InvalidateMappedMemoryRanges),
    QUARN_FAKE("vkCreateBuffer", CreateBuffer),
    QUARN_FAKE("vkCreateSampler", CreateSampler),
    QUARN_FAKE("vkDestroySampler", DestroySampler),
    QUARN_FAKE("vkCreateCommandPool", CreateCommandPool),
    QUARN_FAKE("vkDestroyCommandPool", DestroyCommandPool),
    QUARN_FAKE("vkResetCommandPool", ResetCommandPool),
    QUARN_FAKE("vkAllocateCommandBuffers", AllocateCommandBuffers),
    QUARN_FAKE("vkBeginCommandBuffer", BeginCommandBuffer),
    QUARN_FAKE("vkEndCommandBuffer", EndCommandBuffer),
    QUARN_FAKE("vkCmdPipelineBarrier", CmdPipelineBarrier),
    QUARN_FAKE("vkCmdCopyBuffer", CmdCopyBuffer),
    QUARN_FAKE("vkCmdBeginRenderPass", CmdBeginRenderPass),
    QUARN_FAKE("vkCmdEndRenderPass", CmdEndRenderPass),
    QUARN_FAKE("vkUpdateDescriptorSets", UpdateDescriptorSets),
    QUARN_FAKE("vkDestroyBuffer", DestroyBuffer),
    QUARN_FAKE("vkCreateBufferView", CreateBufferView),
    QUARN_FAKE("vkDestroyBufferView", DestroyBufferView),
    QUARN_FAKE("vkGetPhysicalDeviceMemoryProperties", GetPhysicalDeviceMemoryProperties),
    QUARN_FAKE("vkGetPhysicalDeviceFormatProperties", GetPhysicalDeviceFormatProperties),
    QUARN_FAKE("vkGetPhysicalDeviceImageFormatProperties", GetPhysicalDeviceImageFormatProperties),
    QUARN_FAKE("vkCreateImage", CreateImage),
    QUARN_FAKE("vkDestroyImage", DestroyImage),
    QUARN_FAKE("vkGetImageMemoryRequirements", GetImageMemoryRequirements),
    QUARN_FAKE("vkBindImageMemory", BindImageMemory),
    QUARN_FAKE("vkCreateImageView", CreateImageView),
    QUARN_FAKE("vkDestroyImageView", DestroyImageView),
    QUARN_FAKE("vkCreateFramebuffer", CreateFramebuffer),
    QUARN_FAKE("vkDestroyFramebuffer", DestroyFramebuffer),
    QUARN_FAKE("vkCreateSemaphore", CreateSemaphore),
    QUARN_FAKE("vkDestroySemaphore", DestroySemaphore),
    QUARN_FAKE("vkQueueWaitIdle", QueueWaitIdle),
    QUARN_FAKE("vkQueueSubmit", QueueSubmit),
    QUARN_FAKE("vkFreeCommandBuffers", FreeCommandBuffers),
    QUARN_FAKE("vkCreatePipelineCache", CreatePipelineCache),
    QUARN_FAKE("vkCreateGraphicsPipelines", CreateGraphicsPipelines),
    QUARN_FAKE("vkCreateComputePipelines", CreateComputePipelines),
    QUARN_FAKE("vkCreateDescriptorPool", CreateDescriptorPool),
    QUARN_FAKE("vkDestroyDescriptorPool", DestroyDescriptorPool),
    QUARN_FAKE("vkAllocateDescriptorSets", AllocateDescriptorSets),
    QUARN_FAKE("vkCreateDescriptorSetLayout", CreateDescriptorSetLayout),
    QUARN_FAKE("vkDestroyDescriptorSetLayout", DestroyDescriptorSetLayout),
    QUARN_FAKE("vkCmdBindDescriptorSets", CmdBindDescriptorSets),
    QUARN_FAKE("vkCmdPushConstants", CmdPushConstants),
    QUARN_FAKE("vkCmdBindVertexBuffers", CmdBindVertexBuffers),
    QUARN_FAKE("vkCmdBindIndexBuffer", CmdBindIndexBuffer),
    QUARN_FAKE("vkCmdDraw", CmdDraw),
    QUARN_FAKE("vkCmdDrawIndexed", CmdDrawIndexed),
    QUARN_FAKE("vkCmdDrawIndirect", CmdDrawIndirect),
    QUARN_FAKE("vkCmdDispatch", CmdDispatch),
    QUARN_FAKE("vkCmdDispatchIndirect", CmdDispatchIndirect),
    QUARN_FAKE("vkCmdDrawIndexedIndirect", CmdDrawIndexedIndirect),
    QUARN_FAKE("vkCreateShaderModule", CreateShaderModule),
    QUARN_FAKE("vkDestroyShaderModule", DestroyShaderModule),
    QUARN_FAKE("vkCreatePipelineLayout", CreatePipelineLayout),
    QUARN_FAKE("vkDestroyPipelineLayout", DestroyPipelineLayout),
    QUARN_FAKE("vkDestroyPipeline", DestroyPipeline),
    QUARN_FAKE("vkGetPipelineCacheData", GetPipelineCacheData),
    QUARN_FAKE("vkDestroyPipelineCache", DestroyPipelineCache),
    QUARN_FAKE("vkCmdClearColorImage", CmdClearColorImage),
    QUARN_FAKE("vkCmdBlitImage", CmdBlitImage),
    QUARN_FAKE("vkCmdClearAttachments", CmdClearAttachments),
    QUARN_FAKE("vkCmdExecuteCommands", CmdExecuteCommands),
    QUARN_FAKE("vkCreateRenderPass", CreateRenderPass),
    QUARN_FAKE("vkDestroyRenderPass", DestroyRenderPass),
    QUARN_FAKE("vkCmdNextSubpass", CmdNextSubpass),
    QUARN_FAKE("vkCmdCopyImage", CmdCopyImage),
    QUARN_FAKE("vkCmdCopyBufferToImage", CmdCopyBufferToImage),
    QUARN_FAKE("vkCmdCopyImageToBuffer", CmdCopyImageToBuffer),
    QUARN_FAKE("vkCmdResolveImage", CmdResolveImage),
    QUARN_FAKE("vkCmdClearDepthStencilImage", CmdClearDepthStencilImage),
    QUARN_FAKE("vkCmdWriteTimestamp", CmdWriteTimestamp),
    QUARN_FAKE("vkCmdSetViewport", CmdSetViewport),
    QUARN_FAKE("vkCmdSetScissor", CmdSetScissor),
    QUARN_FAKE("vkCmdSetStencilReference", CmdSetStencilReference),
    QUARN_FAKE("vkCmdBindPipeline", CmdBindPipeline),
    QUARN_FAKE("vkCreateXlibSurfaceKHR", CreateXlibSurface),
    QUARN_FAKE("vkCreateWaylandSurfaceKHR", CreateWaylandSurface),
    QUARN_FAKE("vkDestroySurfaceKHR", DestroySurface),
    QUARN_FAKE("vkGetPhysicalDeviceSurfaceSupportKHR", GetSurfaceSupport),
    QUARN_FAKE("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", GetSurfaceCapabilities),
    QUARN_FAKE("vkGetPhysicalDeviceSurfaceFormatsKHR", GetSurfaceFormats),
    QUARN_FAKE("vkGetPhysicalDeviceSurfacePresentModesKHR", GetSurfacePresentModes),
    QUARN_FAKE("vkCreateSwapchainKHR", CreateSwapchain),
    QUARN_FAKE("vkDestroySwapchainKHR", DestroySwapchain),
    QUARN_FAKE("vkGetSwapchainImagesKHR", GetSwapchainImages),
    QUARN_FAKE("vkAcquireNextImageKHR", AcquireNextImage),
    QUARN_FAKE("vkQueuePresentKHR", QueuePresent),
};
#undef QUARN_FAKE

PFN_vkVoidFunction Lookup(const char* name)
{
    if (s_Fake == nullptr || s_Fake->missingSymbols.count(name) != 0)
        return nullptr;
    for (const NamedFunction& entry : kFunctions)
    {
        if (strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance, const char* name)
{
    FakeLock lock;
    return Lookup(name);
}

void* OpenFakeLibrary(const char* name)
{
    s_Fake->calls.push_back(std::string("open ") + name);
    ++s_Fake->libraryOpenCount;
    return s_Fake->libraryOpens ? &s_Handles[0] : nullptr;
}

void* FindFakeSymbol(void*, const char* name)
{
    return reinterpret_cast<void*>(Lookup(name));
}

void CloseFakeLibrary(void*)
{
    s_Fake->calls.push_back("close");
}

const VulkanLibraryOps kFakeOps = {OpenFakeLibrary, FindFakeSymbol, CloseFakeLibrary};
}

std::vector<std::string> VulkanFake::CallsSoFar() const
{
    FakeLock lock;
    return calls;
}

void VulkanFake::ClearCalls()
{
    FakeLock lock;
    calls.clear();
}

VulkanFake::VulkanFake()
{
    s_Fake = this;
    s_NextFence = 0;
    UnloadVulkanLibrary();
    SetVulkanLibraryOps(&kFakeOps);
}

VulkanFake::~VulkanFake()
{
    UnloadVulkanLibrary();
    SetVulkanLibraryOps(nullptr);
    s_Fake = nullptr;
}

VkDevice VulkanFake::DeviceHandle()
{
    return reinterpret_cast<VkDevice>(&s_Handles[2]);
}

VkPhysicalDevice VulkanFake::GpuHandle(size_t index)
{
    return reinterpret_cast<VkPhysicalDevice>(&s_Handles[16 + index]);
}

VulkanFake::Gpu VulkanFake::MakeGpu(uint32_t vendorID, const char* name)
{
    Gpu gpu;
    gpu.properties.apiVersion = VK_MAKE_VERSION(1, 1, 0);
    gpu.properties.vendorID = vendorID;
    gpu.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    strncpy(gpu.properties.deviceName, name, sizeof(gpu.properties.deviceName) - 1);
    VkQueueFamilyProperties family = {};
    family.queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    family.queueCount = 1;
    gpu.families.push_back(family);
    gpu.extensions = {"VK_KHR_swapchain"};
    return gpu;
}

void VulkanFake::SupportEveryFormat()
{
    defaultFormatProperties = VkFormatProperties{0x1FFFFu, 0x1FFFFu, 0x1FFFFu};
}

uint32_t VulkanFake::FenceNumber(VkFence fence)
{
    return uint32_t(reinterpret_cast<uintptr_t>(fence) - 0x1000);
}

void VulkanFake::RestartFenceNumbers()
{
    s_NextFence = 0;
}

VulkanFake* VulkanFake::Current()
{
    return s_Fake;
}

#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A scripted Vulkan driver and loader behind the entry-point table: tests say what
// the loader lacks, which layers, extensions and GPUs it offers and which calls
// fail, and read back what the back end asked for. Installing it replaces the
// loader library; destroying it restores the real one and empties the table.
// One at a time; its entry points may be called from several threads (a lock).
class VulkanFake
{
public:
    struct Gpu
    {
        VkPhysicalDeviceProperties properties = {};
        VkPhysicalDeviceFeatures features = {};
        std::vector<VkQueueFamilyProperties> families;
        std::vector<std::string> extensions;
    };

    VulkanFake();
    ~VulkanFake();

    // ---- The script.
    bool libraryOpens = true;
    std::set<std::string> missingSymbols;
    std::vector<std::string> layers;
    // The instance's own extensions under "", a layer's under its name.
    std::map<std::string, std::vector<std::string>> instanceExtensions;
    std::vector<Gpu> gpus;
    VkResult layerEnumerationResult = VK_SUCCESS;
    VkResult createInstanceResult = VK_SUCCESS;
    VkResult enumerateGpusResult = VK_SUCCESS;
    VkResult createDeviceResult = VK_SUCCESS;
    // Fences are numbered 1, 2, ... in creation order; a running one answers a poll
    // with VK_TIMEOUT. A blocking wait answers blockingWaitResult.
    std::set<uint32_t> runningFences;
    // With resetFencesWaitForSubmission a reset fence stays unsignalled until a
    // submission names it, as on a real queue (a poll answers VK_TIMEOUT): work handed
    // to the submission thread is not seen finished before it is submitted.
    bool resetFencesWaitForSubmission = false;
    std::set<uint32_t> unsubmittedFences;
    VkResult blockingWaitResult = VK_SUCCESS;
    // What vkQueueSubmit answers, taken from the front (VK_SUCCESS once empty); a
    // refused submission leaves its fence as it was, unsignalled after a reset.
    std::vector<VkResult> queueSubmitResults;
    // Memory: the allocations made so far fail from this number on (1 = the first).
    int failAllocationsFrom = 0;
    // A size of 0 makes every buffer's requirement its own size.
    VkMemoryRequirements bufferRequirements = {};
    std::map<VkBuffer, VkDeviceSize> bufferSizes;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkResult createSamplerResult = VK_SUCCESS;
    // Formats the driver lists: a format without an entry has the default features.
    std::map<VkFormat, VkFormatProperties> formatProperties;
    VkFormatProperties defaultFormatProperties = {};
    // Every image format query answers these sample counts (0: the query fails).
    VkSampleCountFlags imageSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    // A size of 0 gives every image a requirement of 4096 bytes in every memory type.
    VkMemoryRequirements imageRequirements = {};
    // A refused image or semaphore comes back null with the result.
    VkResult createImageResult = VK_SUCCESS;
    VkResult createSemaphoreResult = VK_SUCCESS;
    VkResult createImageViewResult = VK_SUCCESS;
    VkResult createFramebufferResult = VK_SUCCESS;
    // Surfaces and swap chains: what every surface offers, and the results of
    // creation, acquisition (taken from the front, VK_SUCCESS once empty; images
    // are handed out round the swap chain) and present.
    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    std::vector<VkSurfaceFormatKHR> surfaceFormats;
    std::vector<VkPresentModeKHR> presentModes;
    VkResult createSurfaceResult = VK_SUCCESS;
    // A failed capabilities query writes nothing; the image list answers its result
    // with the images still listed.
    VkResult surfaceCapabilitiesResult = VK_SUCCESS;
    VkResult createSwapchainResult = VK_SUCCESS;
    VkResult swapchainImagesResult = VK_SUCCESS;
    std::vector<VkResult> acquireResults;
    VkResult presentResult = VK_SUCCESS;
    VkResult createRenderPassResult = VK_SUCCESS;
    // What vkGetPipelineCacheData answers.
    std::vector<uint8_t> pipelineCacheData;

    // ---- What happened.
    std::vector<std::string> calls;
    // The calls so far, copied under the fake's lock, and emptying them under it: a
    // threaded device's submission thread may be calling the driver meanwhile.
    std::vector<std::string> CallsSoFar() const;
    void ClearCalls();
    // The commands as the queue runs them: those recorded into primary buffers in
    // order, each vkCmdExecuteCommands followed by what its secondary buffers recorded
    // (since they were last begun).
    std::vector<std::string> executed;
    std::map<VkCommandBuffer, uint32_t> commandBufferLevels;
    std::map<VkCommandBuffer, std::vector<std::string>> secondaryRecordings;
    int libraryOpenCount = 0;
    int liveInstances = 0;
    int liveDevices = 0;
    std::vector<std::string> instanceLayers;
    std::vector<std::string> instanceExtensionsEnabled;
    uint32_t instanceApiVersion = 0;
    std::string applicationName;
    VkPhysicalDevice deviceGpu = VK_NULL_HANDLE;
    uint32_t deviceQueueFamily = 0;
    uint32_t deviceQueueCount = 0;
    std::vector<std::string> deviceLayers;
    std::vector<std::string> deviceExtensionsEnabled;
    VkPhysicalDeviceFeatures deviceFeatures = {};
    int liveFences = 0;
    int liveMemory = 0;
    int allocationCount = 0;
    int mappedMemory = 0;
    std::vector<VkDeviceSize> allocationSizes;
    std::vector<VkMappedMemoryRange> flushedRanges;
    int liveBuffers = 0;
    int liveBufferViews = 0;
    std::vector<VkFormat> bufferViewFormats;
    int liveSamplers = 0;
    int samplersCreated = 0;
    int liveImages = 0;
    int liveImageViews = 0;
    int liveFramebuffers = 0;
    int framebuffersCreated = 0;
    int liveSemaphores = 0;
    int livePipelineCaches = 0;
    // Graphics pipelines: the answer of vkCreateGraphicsPipelines, how many were
    // made and live, and the create info of the last one (its pointers are dead).
    VkResult graphicsPipelineResult = VK_SUCCESS;
    int graphicsPipelinesCreated = 0;
    int livePipelines = 0;
    VkGraphicsPipelineCreateInfo lastPipelineInfo = {};
    // Compute pipelines: the answer of vkCreateComputePipelines, how many were made
    // and the layout of the last one.
    VkResult computePipelineResult = VK_SUCCESS;
    int computePipelinesCreated = 0;
    VkPipelineLayout lastComputePipelineLayout = VK_NULL_HANDLE;
    // The specialisation values the last pipeline's first specialised stage gave.
    std::vector<uint32_t> lastSpecializationData;
    float lastPipelineDepthBias = 0.0f;
    // Descriptor pools asked for, live pools, and the answers of the next descriptor
    // set allocations (VK_SUCCESS once they run out).
    std::vector<VkDescriptorPoolCreateInfo> descriptorPoolsCreated;
    std::vector<std::vector<VkDescriptorPoolSize>> descriptorPoolSizes;
    int liveDescriptorPools = 0;
    std::vector<VkResult> descriptorSetResults;
    int descriptorSetsAllocated = 0;
    // Descriptor set layouts: the answer of creation, the bindings of each one made
    // and how many live; the descriptor set binds and push constants recorded.
    VkResult createDescriptorSetLayoutResult = VK_SUCCESS;
    std::vector<std::vector<VkDescriptorSetLayoutBinding>> descriptorSetLayoutsCreated;
    int liveDescriptorSetLayouts = 0;
    struct DescriptorSetBind
    {
        VkPipelineBindPoint bindPoint;
        VkPipelineLayout layout;
        uint32_t firstSet;
        std::vector<VkDescriptorSet> sets;
        std::vector<uint32_t> dynamicOffsets;
    };
    std::vector<DescriptorSetBind> descriptorSetBinds;
    // The secondary buffers of every vkCmdExecuteCommands, in the order they were named.
    std::vector<VkCommandBuffer> executedCommandBuffers;
    // The image descriptors written, in order.
    std::vector<VkDescriptorImageInfo> imageDescriptors;
    struct PushConstants
    {
        VkShaderStageFlags stages;
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<PushConstants> pushConstants;
    // Shader modules (the answer of creation, the code of each one made, how many
    // live) and pipeline layouts (their set layouts and push-constant ranges).
    VkResult createShaderModuleResult = VK_SUCCESS;
    std::vector<std::vector<uint32_t>> shaderModulesCreated;
    int liveShaderModules = 0;
    VkResult createPipelineLayoutResult = VK_SUCCESS;
    struct PipelineLayoutRecord
    {
        std::vector<VkDescriptorSetLayout> sets;
        std::vector<VkPushConstantRange> pushConstants;
    };
    std::vector<PipelineLayoutRecord> pipelineLayoutsCreated;
    int livePipelineLayouts = 0;
    // The initial data of the last pipeline cache made.
    std::vector<uint8_t> pipelineCacheInitialData;
    std::vector<VkImageCreateInfo> imagesCreated;
    std::vector<VkImageViewCreateInfo> viewsCreated;
    std::vector<std::vector<VkImageView>> framebufferAttachments;
    std::vector<VkImageMemoryBarrier> imageBarriers;
    // Every image barrier with the stages of its call, in order (cleared by the tests
    // that read them).
    struct ImageBarrier
    {
        VkPipelineStageFlags source;
        VkPipelineStageFlags destination;
        VkImageMemoryBarrier barrier;
    };
    std::vector<ImageBarrier> imageBarrierStages;
    int liveSurfaces = 0;
    int liveSwapchains = 0;
    std::vector<VkSwapchainCreateInfoKHR> swapchainsCreated;
    // Per submission: command buffers, wait and signal semaphores.
    struct Submission
    {
        uint32_t buffers = 0;
        std::vector<VkSemaphore> waits;
        std::vector<VkSemaphore> signals;
        VkFence fence = VK_NULL_HANDLE;
    };
    std::vector<Submission> submissions;
    struct Presentation
    {
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        uint32_t imageIndex = 0;
        std::vector<VkSemaphore> waits;
    };
    std::vector<Presentation> presentations;
    // The render pass and framebuffer of every vkCmdBeginRenderPass, and its clear values.
    std::vector<VkRenderPassBeginInfo> renderPassBegins;
    // Every render pass asked for: its attachments, and per subpass its resolve
    // references (empty without an array) and its depth reference.
    struct RenderPassRecord
    {
        std::vector<VkAttachmentDescription> attachments;
        std::vector<std::vector<VkAttachmentReference>> resolves;
        std::vector<VkAttachmentReference> depths;
        uint32_t dependencies = 0;
        // What vkCreateRenderPass answered (what vkCmdBeginRenderPass names).
        VkRenderPass handle = VK_NULL_HANDLE;
    };
    std::vector<RenderPassRecord> renderPassesCreated;
    int liveRenderPasses = 0;
    std::vector<std::vector<VkClearValue>> renderPassClearValues;
    // The regions of the transfer commands, in recording order, and the filter of
    // every blit command. A buffer copied into an image is read out whole when the
    // command is recorded (its bytes from the memory it was bound to).
    std::vector<VkBufferImageCopy> bufferImageCopies;
    std::vector<std::vector<uint8_t>> copiedBufferBytes;
    std::vector<VkImageCopy> imageCopies;
    std::vector<VkImageBlit> imageBlits;
    // The rectangles of every vkCmdClearAttachments, in call order.
    std::vector<VkClearRect> clearRects;
    std::vector<VkFilter> blitFilters;
    std::vector<VkImageResolve> imageResolves;
    std::vector<VkBufferCopy> bufferCopies;
    struct BufferBarrier
    {
        VkPipelineStageFlags sourceStages;
        VkPipelineStageFlags destinationStages;
        VkBufferMemoryBarrier barrier;
    };
    std::vector<BufferBarrier> bufferBarriers;
    std::vector<VkMappedMemoryRange> invalidatedRanges;
    std::map<VkBuffer, std::pair<VkDeviceMemory, VkDeviceSize>> bufferMemory;

    static uint32_t FenceNumber(VkFence fence);
    // The next fence made is number 1 again.
    static void RestartFenceNumbers();

    // The logical device the fake creates.
    static VkDevice DeviceHandle();
    // The handle the fake gives the GPU at this position.
    static VkPhysicalDevice GpuHandle(size_t index);
    // Every feature of every format: a driver that can do anything.
    void SupportEveryFormat();
    // A GPU with one graphics family and the given vendor.
    static Gpu MakeGpu(uint32_t vendorID, const char* name);
    static VulkanFake* Current();
};

// The device's life: its creation and registration with the device factory, its
// construction and destruction orders, its displays and swap-chain rebuilds, and the
// pool of idle jobs devices. The rest of the class: its frame (GfxDeviceVKFrame.cpp),
// draws and render states (GfxDeviceVKDraw.cpp), resources (GfxDeviceVKResources.cpp),
// compute (GfxDeviceVKCompute.cpp) and the jobs device's graphics jobs
// (GfxDeviceVKJobs.cpp).
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"
#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/SwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VKProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineCache.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/vulkan/internal/GraphicsJobsMode.h"
#include "Runtime/memory/Allocation.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{
GfxDeviceVK* s_Device = nullptr;
// A provider whose layouts outlived its device (programs freed later): kept, as the
// Vulkan device itself lives until the process ends.
VKDescriptorSetProvider* s_OrphanedProvider = nullptr;

// Programs of type 25: the stored blob with the binding words of the subprogram's
// parameter table (constant-buffer bind points, texture, buffer and random-write
// indices).
GpuProgram* CreateGpuProgramFromStoredData(const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr || device->GetDescriptorSetProvider() == nullptr)
        return nullptr;
    VKProgramDescription description;
    description.blob = source.data();
    description.blobSize = source.size();
    memcpy(description.channelLocations, args.channelAttributes, sizeof(description.channelLocations));
    if (const GpuProgramParameters* parameters = args.parameters)
    {
        for (size_t k = 0; k < parameters->constantBuffers.size(); ++k)
        {
            const GpuConstantBuffer& buffer = parameters->constantBuffers[k];
            description.constantBuffers.push_back({uint32_t(buffer.bindPoint), buffer.size});
            for (const GpuValueParameter& member : buffer.values)
                description.constantBufferMembers.push_back({int32_t(k), member.nameId, member.index, member.type, member.columnCount});
        }
        // Values outside every constant buffer are the specialisation constants.
        for (const GpuValueParameter& value : parameters->valueParams)
            description.specializationConstants.push_back({FastPropertyName::GetNameOf(value.nameId), uint32_t(value.index)});
        for (const GpuTextureParameter& texture : parameters->textureParams)
            description.textures.push_back({FastPropertyName::GetNameOf(texture.nameId), uint32_t(texture.index), texture.dimension});
        for (const GpuBufferParameter& buffer : parameters->bufferParams)
            description.buffers.push_back({uint32_t(buffer.index)});
        for (size_t i = 0; i < parameters->uavParams.size(); ++i)
        {
            const GpuUAVParameter& target = parameters->uavParams[i];
            const int32_t slot = target.originalIndex >= 0 && target.originalIndex < 8 ? target.originalIndex : int32_t(i);
            description.randomWrites.push_back({uint32_t(target.index), slot});
        }
        FindBuiltinConstantBuffers(*parameters, description.builtinConstantBuffers);
    }
    description.usesInstancing = args.instanceLimit != 0;
    description.instanceCount = args.instanceLimit;
    VKProgramEnvironment environment;
    const VKContext* context = device->GetContext();
    environment.device = context->device;
    environment.provider = device->GetDescriptorSetProvider();
    environment.imageCubeArray = context->enabledFeatures.imageCubeArray != VK_FALSE;
    environment.shaderClipDistance = context->enabledFeatures.shaderClipDistance != VK_FALSE;
    environment.tessellationShader = context->enabledFeatures.tessellationShader != VK_FALSE;
    environment.geometryShader = context->enabledFeatures.geometryShader != VK_FALSE;
    const GraphicsCapsVK& caps = GetGraphicsCapsVK();
    if (caps.vulkanLimits != nullptr)
    {
        environment.minUniformBufferOffsetAlignment = uint32_t(caps.vulkanLimits->minUniformBufferOffsetAlignment);
        environment.maxPushConstantsSize = caps.vulkanLimits->maxPushConstantsSize;
    }
    environment.fragmentPushConstants = caps.useFragmentPushConstants != 0;
    return CreateGpuProgramVK(description, environment);
}

// The back-buffer colour surface is the swap chain's image of the frame; other
// surfaces get their images with the render surfaces.
VKSurfaceKeyInfo DescribeBackBufferSurface(const RenderSurfaceBase* surface)
{
    VKSurfaceKeyInfo info;
    GfxDeviceVK* device = s_Device;
    if (device == nullptr || surface == nullptr)
        return info;
    // Render-texture surfaces are the device's own records; the back buffer's are not.
    if (!surface->backBuffer && surface != device->GetBackBufferColorSurface() && surface != device->GetBackBufferDepthSurface())
        return DescribeRenderSurfaceVK(*static_cast<const RenderSurfaceVK*>(surface));
    if (surface == device->GetBackBufferDepthSurface())
    {
        if (VKImage* depth = device->GetBackBufferDepthImage())
        {
            info.format = depth->GetFormat();
            info.samples = uint32_t(depth->GetSamples());
            info.image = depth;
        }
        return info;
    }
    if (surface != device->GetBackBufferColorSurface() || device->GetBackBufferImageIndex() < 0)
        return info;
    VKImage* image = device->GetSwapChain()->GetBackBufferImage(uint32_t(device->GetBackBufferImageIndex()));
    if (image != nullptr)
    {
        info.format = image->GetFormat();
        info.image = image;
    }
    // Multisampled: drawn into the twin, resolved into the swap chain's image.
    if (VKImage* twin = device->GetBackBufferTwin(); twin != nullptr && image != nullptr)
    {
        info.samples = uint32_t(twin->GetSamples());
        info.image = twin;
        info.resolveImage = image;
        info.hasResolveTarget = true;
    }
    return info;
}
VKProcessorCountQuery s_ProcessorCountQuery = nullptr;
VKBackBufferWithoutDepthQuery s_BackBufferWithoutDepthQuery = nullptr;

constexpr uint32_t kNodePoolSize = 64;

template<typename T>
T* NewWithLabel()
{
    return new (MallocWithLabel(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kMemGfxDevice)) T();
}
}

// ---- The device.

// The display list's side of the device: the main display borrows the device's swap
// chain, back buffer and frame; a further display gets a swap chain over its own
// window, back-buffer records and a depth image of its size, which become the
// device's while it is current. Its images are acquired with a fence the device
// waits on (the frame's submission waits on the main image's semaphore alone), and
// its present is queued without a fence while the frame goes on.
class GfxDeviceVK::DisplayHost final : public VKDisplayHost
{
public:
    explicit DisplayHost(GfxDeviceVK& device) : m_Device(device) {}
    ~DisplayHost() override
    {
        for (DisplayChain* chain : m_Chains)
            DestroyChain(chain);
    }

    // The device's own swap chain, made after the host.
    void SetMainSwapChain(VKSwapChain* swapChain) { m_Main = swapChain; }
    bool IsMainCurrent() const { return m_Device.m_SwapChain == m_Main; }

    VKSwapChain* GetCurrentSwapChain() override { return m_Device.m_SwapChain; }
    void SetCurrentSwapChain(VKSwapChain* swapChain) override
    {
        VKSwapChain* current = m_Device.m_SwapChain;
        if (swapChain == current)
            return;
        m_Device.LeaveBackBuffer();
        if (current == m_Main)
        {
            m_MainDepthImage = m_Device.m_BackBufferDepthImage;
            m_MainTwin = m_Device.m_BackBufferTwin;
        }
        m_Device.m_SwapChain = swapChain;
        if (swapChain == m_Main)
        {
            m_Device.m_BackBufferDepthImage = m_MainDepthImage;
            m_Device.m_BackBufferTwin = m_MainTwin;
        }
        else
        {
            const DisplayChain* chain = Find(swapChain);
            m_Device.m_BackBufferDepthImage = chain != nullptr ? chain->depthImage : nullptr;
            m_Device.m_BackBufferTwin = nullptr;
        }
    }
    RenderSurfaceBase* GetDisplayBackBufferColor() override { return m_Device.GetBackBufferColorSurface(); }
    RenderSurfaceBase* GetDisplayBackBufferDepth() override { return m_Device.GetBackBufferDepthSurface(); }
    void SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth) override
    {
        RenderSurfaceBase* ownColor = m_Device.GetBackBufferColorSurface();
        RenderSurfaceBase* ownDepth = m_Device.GetBackBufferDepthSurface();
        if (ownColor == nullptr || ownDepth == nullptr)
            return;
        // The main display's records are the device's own: they are put back as they
        // were when another display's took their place.
        if (color == ownColor)
        {
            if (m_MainSaved && m_Device.m_SwapChain != m_Main)
            {
                *ownColor = m_MainColor;
                *ownDepth = m_MainDepth;
            }
            return;
        }
        if (m_Device.m_SwapChain == m_Main)
        {
            m_MainColor = *ownColor;
            m_MainDepth = *ownDepth;
            m_MainSaved = true;
        }
        // The device's records are base records: only their base part is taken.
        if (color != nullptr)
            *ownColor = *color;
        if (depth != nullptr)
            *ownDepth = *depth;
        ownColor->backBuffer = true;
        ownDepth->backBuffer = true;
    }
    // The whole back buffer of the display made current: its records hold its size
    // now, the main window's as last resized.
    void SetDisplayViewport(int32_t width, int32_t height) override
    {
        if (const RenderSurfaceBase* color = m_Device.GetBackBufferColorSurface(); color != nullptr && color->width > 0)
        {
            width = color->width;
            height = color->height;
        }
        m_Device.SetViewport(RectInt{0, 0, width, height});
    }
    void SetBackBufferImage(int32_t imageIndex) override { m_Device.EnterBackBuffer(imageIndex, m_Device.m_SwapChain != m_Main); }
    int32_t AcquireNextImage(VKSwapChain& swapChain) override
    {
        // The main display's image comes with the device's frame.
        DisplayChain* chain = Find(&swapChain);
        if (chain == nullptr)
            return -1;
        const VkDevice device = m_Device.m_VKContext->device;
        uint32_t index = 0;
        // A failed acquisition signals nothing.
        if (!swapChain.AcquireNextImage(VK_NULL_HANDLE, index, nullptr, chain->acquired))
            return -1;
        g_Vulkan.vkWaitForFences(device, 1, &chain->acquired, VK_TRUE, UINT64_MAX);
        g_Vulkan.vkResetFences(device, 1, &chain->acquired);
        return int32_t(index);
    }
    void PresentBackBuffer(int32_t imageIndex, bool presentNow) override
    {
        if (m_Device.m_SwapChain == m_Main)
        {
            // The main display's frame: nothing to present while it holds no image.
            if (m_Device.m_BackBufferImageIndex != -2)
                m_Device.PresentBackBuffer(presentNow);
            return;
        }
        if (imageIndex < 0 || m_Device.m_BackBufferImageIndex < 0)
            return;
        m_Device.PresentBackBuffer(false);
        // The presented image is the display's no more: nothing draws into it again
        // before its next acquisition.
        m_Device.m_RenderPassState->DropPending();
        m_Device.m_BackBufferImageIndex = -2;
    }
    // The main window as the window layer last asked for its swap chain; the swap
    // chain stands in for it before that.
    void* GetMainWindow() override
    {
        if (SDL_Window* window = GetLastSwapChainRequest().window)
            return window;
        return m_Device.m_SwapChain;
    }
    bool CreateDisplaySwapChain(VKDisplayOutput& output) override
    {
        if (output.window == nullptr || m_Main == nullptr)
            return false;
        VKWindowDescription window;
        if (GetVKDisplayWindowing().describeWindow != nullptr)
            GetVKDisplayWindowing().describeWindow(output.window, window);
        else
        {
            const NativeWindowInfo info = GetNativeWindowInfo(static_cast<SDL_Window*>(output.window));
            window.backend = info.kind;
            window.display = info.display;
            window.window = info.window;
        }
        window.width = uint32_t(output.width > 0 ? output.width : 0);
        window.height = uint32_t(output.height > 0 ? output.height : 0);
        window.vSyncCount = output.vSyncCount;
        // Further displays draw single-sampled.
        window.samples = 1;
        const VkDevice device = m_Device.m_VKContext->device;
        DisplayChain* chain = QUARN_NEW(DisplayChain, kMemGfxDevice)();
        chain->swapChain = QUARN_NEW(VKSwapChain, kMemGfxDevice)(m_Device.m_VKContext, &m_Device.m_ImageManager->GetImageEnvironment());
        VkFenceCreateInfo fenceInfo = {};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (g_Vulkan.vkCreateFence(device, &fenceInfo, nullptr, &chain->acquired) != VK_SUCCESS ||
            !chain->swapChain->Recreate(window, nullptr))
        {
            DestroyChain(chain);
            return false;
        }
        const VkExtent2D extent = chain->swapChain->GetExtent();
        chain->color = m_MainSaved && m_Device.m_SwapChain != m_Main ? m_MainColor : *m_Device.GetBackBufferColorSurface();
        chain->depth = m_MainSaved && m_Device.m_SwapChain != m_Main ? m_MainDepth : *m_Device.GetBackBufferDepthSurface();
        for (RenderSurfaceBase* record : {&chain->color, &chain->depth})
        {
            record->width = int32_t(extent.width);
            record->height = int32_t(extent.height);
            record->samples = 1;
            record->backBuffer = true;
        }
        if (extent.width != 0 && extent.height != 0)
            chain->depthImage = VKImage::CreateDepthRenderImage(m_Device.m_ImageManager->GetImageEnvironment(), kVKImageDimension2D, 1,
                VkExtent3D{extent.width, extent.height, 1}, GetBackBufferDepthMode(), false, 1, 0, VK_SAMPLE_COUNT_1_BIT);
        m_Chains.push_back(chain);
        output.swapChain = chain->swapChain;
        output.colorSurface = &chain->color;
        output.depthSurface = &chain->depth;
        return true;
    }
    void DestroyDisplaySwapChain(VKDisplayOutput& output) override
    {
        DisplayChain* chain = Find(output.swapChain);
        if (chain == nullptr)
            return;
        if (m_Device.m_SwapChain == chain->swapChain)
        {
            SetBackBufferSurfaces(GetDisplayBackBufferColor(), GetDisplayBackBufferDepth());
            SetCurrentSwapChain(m_Main);
            m_Device.m_BackBufferImageIndex = m_Device.m_DisplayList->GetOutput(0)->imageIndex;
        }
        // The GPU may still read the images it presented.
        m_Device.m_TaskExecutor->Sync();
        g_Vulkan.vkQueueWaitIdle(m_Device.m_Queue);
        m_Chains.erase(std::find(m_Chains.begin(), m_Chains.end(), chain));
        DestroyChain(chain);
        output.swapChain = nullptr;
        output.colorSurface = nullptr;
        output.depthSurface = nullptr;
    }

private:
    struct DisplayChain
    {
        VKSwapChain* swapChain = nullptr;
        RenderSurfaceBase color = {};
        RenderSurfaceBase depth = {};
        VKImage* depthImage = nullptr;
        VkFence acquired = VK_NULL_HANDLE;
    };

    DisplayChain* Find(const VKSwapChain* swapChain) const
    {
        for (DisplayChain* chain : m_Chains)
        {
            if (chain->swapChain == swapChain)
                return chain;
        }
        return nullptr;
    }
    void DestroyChain(DisplayChain* chain)
    {
        DeferredReleaseNode::Release(chain->depthImage);
        QuarnDelete(chain->swapChain, kMemGfxDevice);
        if (chain->acquired != VK_NULL_HANDLE)
            g_Vulkan.vkDestroyFence(m_Device.m_VKContext->device, chain->acquired, nullptr);
        QuarnDelete(chain, kMemGfxDevice);
    }

    GfxDeviceVK& m_Device;
    VKSwapChain* m_Main = nullptr;
    dynamic_array<DisplayChain*> m_Chains{kMemGfxDevice};
    // The main display's back buffer while another display's is the device's.
    RenderSurfaceBase m_MainColor = {};
    RenderSurfaceBase m_MainDepth = {};
    bool m_MainSaved = false;
    VKImage* m_MainDepthImage = nullptr;
    VKImage* m_MainTwin = nullptr;
};

GfxDeviceVK::GfxDeviceVK(MemoryLabel label, VKContext* context)
    : GfxDeviceVKJobs(label, context)
    , m_FlushList(InGraphicsJobsMode(), context->device)
    , m_Queue(context->queue)
    , m_ReleaseQueue(context->device)
{
    const VkDevice device = context->device;
    m_DisplayHost = QUARN_NEW(DisplayHost, kMemGfxDevice)(*this);
    m_DisplayList = QUARN_NEW(VKDisplayList, kMemGfxDevice)(*m_DisplayHost);
    s_Device = this;
    SetMainDeferredReleaseQueue(&m_ReleaseQueue);

    m_FenceValue = VKFence::Initialize(device, 3);
    m_IsJobsDevice = false;

    m_RenderPassCache = QUARN_NEW(RenderPassCacheVK, kMemGfxDevice)(device);
    m_FramebufferCache = QUARN_NEW(VKFramebufferCache, kMemGfxDevice)(device);
    for (uint32_t i = 0; i < kNodePoolSize; ++i)
    {
        AtomicNode* node = NewWithLabel<AtomicNode>();
        m_AllNodes.push_back(node);
        m_NodePool.Push(node);
    }

    m_BufferAllocator = QUARN_NEW(BufferAllocator, kMemGfxDevice)(context->physicalDevice, device);
    m_ImageManager = QUARN_NEW(VKImageManager, kMemGfxDevice)(context->physicalDevice, device, m_BufferAllocator, m_FramebufferCache);
    m_StateCaches = QUARN_NEW(VKStateCaches, kMemGfxDevice)();
    m_DescriptorSetProvider = QUARN_NEW(VKDescriptorSetProvider, kMemGfxDevice)(device);
    m_SwapChain = QUARN_NEW(VKSwapChain, kMemGfxDevice)(context, &m_ImageManager->GetImageEnvironment());
    m_DisplayHost->SetMainSwapChain(m_SwapChain);
    // The device records into worker contexts: a pass's begin and end go into the
    // context's stream and what is drawn inside into secondary buffers continuing it.
    m_RenderPassState = QUARN_NEW(RenderPassStateVK, kMemGfxDevice)(m_FramebufferCache, m_RenderPassCache, true);
    SetVKSurfaceKeyQuery(DescribeBackBufferSurface);
    SetVKMipGenerator(GenerateAllLayerMips);

    const VkPhysicalDeviceLimits* limits = GetGraphicsCapsVK().vulkanLimits;
    const uint32_t atom = limits != nullptr ? uint32_t(limits->nonCoherentAtomSize) : 1;
    const uint32_t uniformAlignment = limits != nullptr ? uint32_t(limits->minUniformBufferOffsetAlignment) : 256;
    m_GeometryRing = QUARN_NEW(VKUploadRing, kMemGfxDevice)(m_BufferAllocator,
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, 4u << 20, false, atom > 16 ? atom : 16, 0, &m_FlushList);
    m_ConstantsRing = QUARN_NEW(VKUploadRing, kMemGfxDevice)(m_BufferAllocator,
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, 8u << 20, false, uniformAlignment, 1, &m_FlushList);
    m_ComputeDescriptors = QUARN_NEW(VKDescriptorState, kMemGfxDevice)(VK_PIPELINE_BIND_POINT_COMPUTE);
    m_VertexDeclarations = QUARN_NEW(VertexDeclarationCacheVK, kMemGfxDevice)();
    VKPipelineDeviceInfo pipelineDeviceInfo;
    pipelineDeviceInfo.physicalDevice = context->physicalDevice;
    if (limits != nullptr)
        pipelineDeviceInfo.maxVertexInputBindingStride = limits->maxVertexInputBindingStride;
    pipelineDeviceInfo.independentBlend = context->enabledFeatures.independentBlend != VK_FALSE;
    pipelineDeviceInfo.logicOp = context->enabledFeatures.logicOp != VK_FALSE;
    pipelineDeviceInfo.fragmentStageAlways = GetGraphicsCaps().alwaysNeedsFragmentStage;
    InitializeDrawState(m_ConstantsRing, uniformAlignment, pipelineDeviceInfo);

    VkPhysicalDeviceProperties properties = {};
    g_Vulkan.vkGetPhysicalDeviceProperties(context->physicalDevice, &properties);
    m_PipelineCache = QUARN_NEW(VKPipelineCache, kMemGfxDevice)(device, properties, VKPipelineCache::GetDefaultPath());
    m_PipelineCache->Create();
    SetDeviceVK(device);
    SetPipelineCacheVK(m_PipelineCache->GetPipelineCache());
    SetVKGpuProgramCreator(CreateGpuProgramFromStoredData);

    // The back-buffer surfaces are the null device's records (set by its construction).
    m_PrimaryCommandBuffer = AcquirePrimaryCommandBuffer();

    m_TaskExecutor = QUARN_NEW(VKTaskExecutor, kMemGfxDevice)();
    m_TaskExecutor->Initialize(this, context, InGraphicsJobsMode() ? VKTaskExecutor::kModeThreaded : VKTaskExecutor::kModeImmediate,
        &m_FlushList);
    m_TaskExecutor->SetDeferredCallbacks(&m_DeferredCallbacks);
    m_TaskExecutor->Start();
    m_TaskExecutor->SetCommandBuffer(m_PrimaryCommandBuffer);
    // The one-vertex buffers that zero-stride default streams read (their upload, with
    // separate device memory, goes through the executor just started).
    CreateDefaultVertexBuffers();
    // No worker context is taken here: the first operation takes one, in the state it
    // needs. The projection conventions are read from the caps at each use, so no
    // post-creation step caches them.
    SendGraphicsDeviceEvent(nullptr, kGfxRendererVulkan, 0);

    if (InGraphicsJobsMode())
    {
        const int processors = s_ProcessorCountQuery != nullptr ? s_ProcessorCountQuery() : GetProcessorCount();
        for (int i = 0; i < processors + 1; ++i)
        {
            void* memory = MallocWithLabel(sizeof(GfxDeviceVKJobs), 16, kMemGfxDevice);
            GfxDeviceVKJobs* jobs = new (memory) GfxDeviceVKJobs(kMemGfxDevice, context);
            jobs->SetRenderPassState(QUARN_NEW(RenderPassStateVK, kMemGfxDevice)(m_FramebufferCache, m_RenderPassCache, true));
            jobs->SetStateCaches(m_StateCaches);
            jobs->InitializeDrawState(m_ConstantsRing, uniformAlignment, m_PipelineDeviceInfo);
            PushIdleJobsDevice(jobs);
        }
    }
    m_DisplayList->Resize();
    // A window that asked for its swap chain before the device existed gets it now.
    ApplySwapChainRequest(GetLastSwapChainRequest());
}

DynamicVertexBuffer* GfxDeviceVK::CreateDynamicVertexBuffer()
{
    // Made by the thread that first uses it (the base takes that thread's chunk
    // counters), not in the constructor, which may run on another.
    return QUARN_NEW(DynamicVertexBufferVK, kMemGfxDevice)(*this, *m_GeometryRing, m_FenceValue);
}

GfxDeviceVK::~GfxDeviceVK()
{
    SendGraphicsDeviceEvent(nullptr, kGfxRendererVulkan, 1);
    SetVKGpuProgramCreator(nullptr);
    SetPipelineCacheVK(VK_NULL_HANDLE);
    // A frame left open (the player ended by a signal) ends its pass first: no command
    // buffer may end inside one.
    if (m_BackBufferImageIndex != -2 && m_CurrentCommandBuffer != nullptr && m_RenderPassState != nullptr)
    {
        m_RenderPassState->FinishPass(*m_CurrentCommandBuffer, false, 3, 4);
        m_RenderPassState->DropPending();
    }
    SubmitCommandBuffers(false);
    m_TaskExecutor->Submit(VK_NULL_HANDLE);
    if (m_PipelineCache != nullptr)
    {
        // The cache is read once the queue side and the GPU are done with it.
        m_TaskExecutor->Sync();
        g_Vulkan.vkQueueWaitIdle(m_Queue);
        m_PipelineCache->Save();
        QuarnDelete(m_PipelineCache, kMemGfxDevice);
        m_PipelineCache = nullptr;
    }

    // Texture objects hold images of this device.
    GetVKTextureIdTable().Clear();
    m_DisplayList->ReleaseAll();
    QuarnDelete(m_DisplayList, kMemGfxDevice);
    m_DisplayList = nullptr;
    QuarnDelete(m_DisplayHost, kMemGfxDevice);
    m_DisplayHost = nullptr;
    DeferredReleaseNode::Release(m_BackBufferTwin);
    m_BackBufferTwin = nullptr;
    DeferredReleaseNode::Release(m_BackBufferDepthImage);
    m_BackBufferDepthImage = nullptr;
    // Freed here, not after the allocator: its intermediate images go through the
    // release queue, emptied before the allocator goes. The submission thread is past
    // every present (the wait before the pipeline cache's save).
    QuarnDelete(m_SwapChain, kMemGfxDevice);
    m_SwapChain = nullptr;
    CleanupSharedResources();
    CleanupGeometryJobs();
    DestroyDynamicVertexBuffer();

    m_TaskExecutor->Shutdown();
    m_TaskExecutor->Destroy();
    QuarnDelete(m_TaskExecutor, kMemGfxDevice);
    m_TaskExecutor = nullptr;

    const VkDevice device = m_VKContext->device;
    g_Vulkan.vkQueueWaitIdle(m_Queue);
    VKFence::Shutdown(device);
    RecycleCompletedWork();

    m_ReleaseQueue.DestroyAll();

    // The primary of the frame that never ran is ready as well.
    if (m_PrimaryCommandBuffer != nullptr)
        m_PrimaryFree.push_back(m_PrimaryCommandBuffer);
    m_PrimaryCommandBuffer = nullptr;
    if (m_UploadCommandBuffer != nullptr)
        m_PrimaryFree.push_back(m_UploadCommandBuffer);
    m_UploadCommandBuffer = nullptr;
    for (VKCommandBuffer* commands : m_PrimaryFree)
        QuarnDelete(commands, kMemGfxDevice);
    m_PrimaryFree.clear();
    while (!m_WorkerFree.empty())
    {
        QuarnDelete(m_WorkerFree.back(), kMemGfxDevice);
        m_WorkerFree.pop_back();
    }

    for (JobSemaphore* semaphore : m_JobSemaphoreFree)
        QuarnDelete(semaphore, kMemGfxDevice);
    m_JobSemaphoreFree.clear();
    for (VkSemaphore semaphore : m_SemaphoreFree)
        g_Vulkan.vkDestroySemaphore(device, semaphore, nullptr);
    m_SemaphoreFree.clear();

    while (GfxDeviceVKJobs* jobs = TakeIdleJobsDevice())
        QuarnDelete(jobs, kMemGfxDevice);

    QuarnDelete(m_ConstantBufferState, kMemGfxDevice);
    m_ConstantBufferState = nullptr;
    QuarnDelete(m_Descriptors, kMemGfxDevice);
    m_Descriptors = nullptr;
    QuarnDelete(m_ComputeDescriptors, kMemGfxDevice);
    m_ComputeDescriptors = nullptr;
    QuarnDelete(m_VertexDeclarations, kMemGfxDevice);
    m_VertexDeclarations = nullptr;
    m_GraphicsState.program = nullptr;
    m_GraphicsState.parameters = nullptr;
    QuarnDelete(m_ConstantsRing, kMemGfxDevice);
    m_ConstantsRing = nullptr;
    QuarnDelete(m_GeometryRing, kMemGfxDevice);
    m_GeometryRing = nullptr;
    QuarnDelete(m_StateCaches, kMemGfxDevice);
    m_StateCaches = nullptr;
    QuarnDelete(m_RenderPassState, kMemGfxDevice);
    m_RenderPassState = nullptr;
    QuarnDelete(m_ImageManager, kMemGfxDevice);
    m_ImageManager = nullptr;
    // The image manager's samplers went to the queue: they go before the allocator.
    m_ReleaseQueue.DestroyAll();
    // Programs released above gave their set layouts back.
    if (m_DescriptorSetProvider->GetLayoutCount() == 0)
        QuarnDelete(m_DescriptorSetProvider, kMemGfxDevice);
    else
        s_OrphanedProvider = m_DescriptorSetProvider;
    m_DescriptorSetProvider = nullptr;
    QuarnDelete(m_BufferAllocator, kMemGfxDevice);
    m_BufferAllocator = nullptr;
    m_IdleJobsDevices.Reset();
    m_NodePool.Reset();
    for (AtomicNode* node : m_AllNodes)
        FreeWithLabel(node, kMemGfxDevice);
    m_AllNodes.clear();
    QuarnDelete(m_FramebufferCache, kMemGfxDevice);
    m_FramebufferCache = nullptr;
    for (const DepthResolvePassEntry& entry : m_DepthResolvePasses)
        g_Vulkan.vkDestroyRenderPass(device, entry.pass, nullptr);
    m_DepthResolvePasses.clear();
    QuarnDelete(m_RenderPassCache, kMemGfxDevice);
    m_RenderPassCache = nullptr;

    s_Device = nullptr;
    SetVKSurfaceKeyQuery(nullptr);
    SetVKMipGenerator(nullptr);
    SetMainDeferredReleaseQueue(nullptr);
}

// ---- Displays.

bool GfxDeviceVK::ActivateDisplay(int displayIndex)
{
    return m_DisplayList->ActivateDisplay(displayIndex);
}

intptr_t GfxDeviceVK::SetActiveDisplay(int displayIndex)
{
    return m_DisplayList->SetCurrentDisplay(displayIndex) ? 1 : 0;
}

bool GfxDeviceVK::RecreateSwapChainWithSettings(SDL_Window* window, int32_t width, int32_t height, int32_t samples, int32_t vSyncCount)
{
    if (window == nullptr)
        return false;
    const NativeWindowInfo info = GetNativeWindowInfo(window);
    VKWindowDescription description;
    description.backend = info.kind;
    description.display = info.display;
    description.window = info.window;
    description.width = uint32_t(width > 0 ? width : 0);
    description.height = uint32_t(height > 0 ? height : 0);
    description.vSyncCount = vSyncCount;
    description.samples = samples;
    return RecreateSwapChain(description);
}

bool GfxDeviceVK::RecreateSwapChain(const VKWindowDescription& window)
{
    if (m_SwapChain == nullptr)
        return false;
    // The main window's swap chain is rebuilt: its display becomes current again.
    if (!m_DisplayHost->IsMainCurrent())
        m_DisplayList->SetCurrentDisplay(0);
    // The held image belongs to the old swap chain: its pass ends unpresented.
    if (m_BackBufferImageIndex != -2 && m_CurrentCommandBuffer != nullptr)
    {
        m_RenderPassState->FinishPass(*m_CurrentCommandBuffer, false, 3, 4);
        m_RenderPassState->DropPending();
    }
    // The submission moves the fences on (the update of a frame without an image).
    SubmitCommandBuffers(true);
    m_TaskExecutor->Sync();
    g_Vulkan.vkQueueWaitIdle(m_Queue);
    // No image of the new swap chain is taken here: the next operation that needs one
    // begins the frame as every frame begins (AcquireBackBuffer: the image, the back
    // buffer's pass with nothing loaded when it is the target), so that a recreation
    // between frames (the window layer's, the replay at creation) holds no image.
    m_BackBufferImageIndex = -2;
    m_DisplayList->GetOutput(0)->imageIndex = -2;
    const bool created = m_SwapChain->Recreate(window, nullptr);
    DeferredReleaseNode::Release(m_BackBufferTwin);
    m_BackBufferTwin = nullptr;
    DeferredReleaseNode::Release(m_BackBufferDepthImage);
    m_BackBufferDepthImage = nullptr;
    RenderSurfaceBase* color = GetBackBufferColorSurface();
    if (created && color != nullptr)
    {
        color->width = int32_t(m_SwapChain->GetExtent().width);
        color->height = int32_t(m_SwapChain->GetExtent().height);
        color->samples = 1;
        VKImage* image = m_SwapChain->GetBackBufferImage(0);
        // A driver that must not multisample its swap chain's drawing keeps one sample.
        if (window.samples >= 2 && image != nullptr && !GetGraphicsCapsVK().swapChainFlag)
        {
            VkImageFormatProperties properties = {};
            const VkResult result = g_Vulkan.vkGetPhysicalDeviceImageFormatProperties(m_VKContext->physicalDevice, image->GetFormat(),
                VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &properties);
            const int32_t samples =
                ChooseBackBufferSampleCount(window.samples, result == VK_SUCCESS ? properties.sampleCounts : VkSampleCountFlags(VK_SAMPLE_COUNT_1_BIT));
            if (samples >= 2)
                m_BackBufferTwin = VKImage::CreateMultisampledTwin(m_ImageManager->GetImageEnvironment(), *image, 0,
                    VkSampleCountFlagBits(samples));
            if (m_BackBufferTwin != nullptr)
                color->samples = samples;
        }
        // The depth the back buffer's passes test against, as many samples as the
        // image drawn into; it starts in its attachment layout.
        const VkExtent3D extent{m_SwapChain->GetExtent().width, m_SwapChain->GetExtent().height, 1};
        if (extent.width != 0 && extent.height != 0)
            m_BackBufferDepthImage = VKImage::CreateDepthRenderImage(m_ImageManager->GetImageEnvironment(), kVKImageDimension2D, 1, extent,
                GetBackBufferDepthMode(), false, 1, 0, VkSampleCountFlagBits(color->samples));
        if (RenderSurfaceBase* depth = GetBackBufferDepthSurface())
        {
            depth->width = color->width;
            depth->height = color->height;
            depth->samples = m_BackBufferDepthImage != nullptr ? color->samples : 1;
        }
    }
    return created;
}

int32_t ChooseBackBufferSampleCount(int32_t requested, VkSampleCountFlags supported)
{
    if (requested < 2)
        return 1;
    if (requested > 64)
        requested = 64;
    auto offered = [supported](int32_t count) { return (supported & VkSampleCountFlags(count)) != 0; };
    // A count that is not a power of two is no sample-count bit: the next one below is
    // (3 gives 2, not the 1 that halving 3 would give, when 2 is supported).
    int32_t count = 1;
    while (count * 2 <= requested)
        count *= 2;
    if (count == requested && offered(count))
        return count;
    if (requested == 2 && offered(4))
        return 4;
    while (count > 1 && !offered(count))
        count /= 2;
    return count;
}

// ---- Idle jobs devices.

void GfxDeviceVK::PushIdleJobsDevice(GfxDeviceVKJobs* device)
{
    AtomicNode* node = static_cast<AtomicNode*>(m_NodePool.Pop());
    if (node == nullptr)
    {
        node = NewWithLabel<AtomicNode>();
        m_AllNodes.push_back(node);
    }
    node->SetPointer(0, device);
    m_IdleJobsDevices.Push(node);
}

void GfxDeviceVK::ReturnIdleJobsDevice(GfxDeviceVKJobs* device)
{
    PushIdleJobsDevice(device);
}

GfxDeviceVKJobs* GfxDeviceVK::TakeIdleJobsDevice()
{
    AtomicNode* node = static_cast<AtomicNode*>(m_IdleJobsDevices.Pop());
    if (node == nullptr)
        return nullptr;
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(node->GetPointer(0));
    m_NodePool.Push(node);
    return device;
}

size_t GfxDeviceVK::GetIdleJobsDeviceCount()
{
    // Counted by taking them all and putting them back in the same order.
    dynamic_array<GfxDeviceVKJobs*> taken(kMemTempAlloc);
    while (GfxDeviceVKJobs* device = TakeIdleJobsDevice())
        taken.push_back(device);
    for (size_t i = taken.size(); i > 0; --i)
        PushIdleJobsDevice(taken[i - 1]);
    return taken.size();
}

// ---- Creation.

GfxDevice* CreateGfxDeviceVK()
{
    VKContext* context = InitializeVKContext();
    // A context whose device could not be made has nothing to run on either.
    if (context == nullptr || context->device == VK_NULL_HANDLE || context->queue == VK_NULL_HANDLE)
        return nullptr;
    InitializeGraphicsCapsVK(GetGraphicsCaps(), *context);
    void* memory = MallocWithLabel(sizeof(GfxDeviceVK), 16, kMemGfxDevice);
    return new (memory) GfxDeviceVK(kMemGfxDevice, context);
}

namespace
{
GfxDevice* CreateVulkanBackend(GfxRendererId)
{
    return CreateGfxDeviceVK();
}
}

void RegisterVulkanBackendCreator()
{
    RegisterGfxBackendCreator(kGfxRendererVulkan, CreateVulkanBackend);
}

GfxDeviceVK* GetGfxDeviceVK()
{
    return s_Device;
}

GfxDeviceVK* GetRealGfxDeviceVK()
{
    return s_Device;
}

GfxDeviceVKJobs* GetRecordingGfxDeviceVK()
{
    GfxDevice* device = InGraphicsJobsMode() ? GetGfxDevice() : GetRealGfxDevice();
    return static_cast<GfxDeviceVKJobs*>(device);
}

void SetVKBackBufferWithoutDepthQuery(VKBackBufferWithoutDepthQuery query)
{
    s_BackBufferWithoutDepthQuery = query;
}

int32_t GfxDeviceVK::GetBackBufferDepthMode()
{
    return s_BackBufferWithoutDepthQuery != nullptr && s_BackBufferWithoutDepthQuery() ? 0 : 2;
}

void SetVKProcessorCountQuery(VKProcessorCountQuery query)
{
    s_ProcessorCountQuery = query;
}

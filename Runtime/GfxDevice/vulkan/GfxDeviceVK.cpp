#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"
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
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineCache.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Image.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>
#include <typeinfo>

namespace
{
// The device's declarations are all of the final Vulkan class: its type alone says so,
// without a cast through the hierarchy on every draw.
const VertexDeclarationVK* AsVertexDeclarationVK(const VertexDeclaration* declaration)
{
    return declaration != nullptr && typeid(*declaration) == typeid(VertexDeclarationVK) ? static_cast<const VertexDeclarationVK*>(declaration)
                                                                                       : nullptr;
}

GfxDeviceVK* s_Device = nullptr;
// A provider whose layouts outlived its device (programs freed later): kept, as the
// Vulkan device itself lives until the process ends.
VKDescriptorSetProvider* s_OrphanedProvider = nullptr;

// A device program freed once the GPU is past the fence value it was stamped with.
class GpuProgramReleaseNode : public DeferredReleaseNode
{
public:
    explicit GpuProgramReleaseNode(GpuProgram* program) : m_Program(program) {}
    ~GpuProgramReleaseNode() override { QuarnDelete(m_Program, kMemGfxDevice); }

private:
    GpuProgram* m_Program;
};

// Primitives of n indices or vertices by topology (0 triangles, 1 triangle strip,
// 2 quads, 3 lines, 4 line strip, 5 points).
uint64_t PrimitiveCountForTopology(uint32_t topology, uint32_t n)
{
    switch (topology)
    {
        case 0:
            return n / 3;
        case 1:
            return n >= 2 ? n - 2 : 0;
        case 2:
            return n / 4 * 2;
        case 3:
            return n / 2;
        case 4:
            return n >= 1 ? n - 1 : 0;
        case 5:
            return n;
        default:
            return 0;
    }
}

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
    return GpuProgramVK::Create(description, environment);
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

constexpr uint32_t kNodePoolSize = 64;

bool InGraphicsJobsMode()
{
    return GetGfxThreadingMode() == kGfxThreadingNativeJobs;
}

template<typename T>
T* NewWithLabel()
{
    return new (MallocWithLabel(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kMemGfxDevice)) T();
}
}

// ---- The jobs device.

GfxDeviceVKJobs::GfxDeviceVKJobs(MemoryLabel, VKContext* context) : m_VKContext(context)
{
    // The null device's construction invalidated the state and reset the frame
    // statistics; the Vulkan values follow.
    m_Renderer = kGfxRendererVulkan;
    m_Context.invertCulling = false;
    m_Context.stateChanged = true;
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    m_MaxBufferedFrames = -1;
}

GfxDeviceVKJobs::~GfxDeviceVKJobs()
{
    QuarnDelete(m_RenderPassState, kMemGfxDevice);
    m_RenderPassState = nullptr;
    QuarnDelete(m_ConstantBufferState, kMemGfxDevice);
    m_ConstantBufferState = nullptr;
    QuarnDelete(m_Descriptors, kMemGfxDevice);
    m_Descriptors = nullptr;
}

void GfxDeviceVKJobs::InitializeDrawState(VKUploadRing* constantsRing, uint32_t uniformAlignment, const VKPipelineDeviceInfo& deviceInfo)
{
    m_Descriptors = QUARN_NEW(VKDescriptorState, kMemGfxDevice)(VK_PIPELINE_BIND_POINT_GRAPHICS);
    m_ConstantBufferState = QUARN_NEW(VKConstantBufferState, kMemGfxDevice)(constantsRing, uniformAlignment);
    m_PipelineDeviceInfo = deviceInfo;
    ResetGraphicsState(m_AppliedState);
}

VKCommandBuffer* GfxDeviceVKJobs::BeginDrawCommands()
{
    // A job's context continues the pass it was given; outside one nothing is drawn.
    if (m_CurrentCommandBuffer == nullptr || m_CommandBufferState != kInsideRenderPass || m_CurrentCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        return nullptr;
    return m_CurrentCommandBuffer;
}

int GfxDeviceVKJobs::GetDefaultHDRRenderTextureFormat() const
{
    return GetGraphicsCapsVK().defaultHDRRenderTextureFormat;
}

VKCommandBuffer* GfxDeviceVKJobs::AcquireWorkerCommandBuffer()
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    return device != nullptr ? device->AcquireWorkerCommandBuffer() : nullptr;
}

VKCommandBuffer* GfxDeviceVKJobs::GetUploadCommandBuffer()
{
    // The main device's upload buffer is the render thread's: it takes, begins and
    // submits it while jobs run, so a job never reaches for it. A job makes no uploads
    // of its own (they are the main device's operations) and is given none.
    return m_UploadCommandBuffer;
}

GpuProgram* GfxDeviceVKJobs::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    if (programType == 25)
        return GfxDevice::CreateGpuProgram(programType, source, args);
    return NullGfxDevice::CreateGpuProgram(programType, source, args);
}

VertexDeclaration* GfxDeviceVKJobs::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr || device->GetVertexDeclarations() == nullptr)
        return nullptr;
    return device->GetVertexDeclarations()->GetVertexDeclaration(layout);
}

void GfxDeviceVKJobs::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr)
    {
        QuarnDelete(program, kMemGfxDevice);
        return;
    }
    device->ForgetProgram(program);
    // Pipelines of the program may be in frames the GPU has not finished.
    GpuProgramReleaseNode* node = QUARN_NEW(GpuProgramReleaseNode, kMemGfxDevice)(program);
    node->SetLastUse(device->GetFenceValue());
    DeferredReleaseNode::Release(node);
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
            const SystemWindowInfo info = GetSystemWindowInfo(static_cast<SDL_Window*>(output.window));
            window.backend = info.kind;
            window.display = info.x11Display;
            window.window = info.x11Window;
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
                VkExtent3D{extent.width, extent.height, 1}, kBackBufferDepthMode, false, 1, 0, VK_SAMPLE_COUNT_1_BIT);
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
    InitializeDrawState(m_ConstantsRing, uniformAlignment, pipelineDeviceInfo);

    // The dynamic vertex buffer is the base device's until the draws come: it is
    // made on first use, as the null device makes it.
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
    m_TaskExecutor->Start();
    m_TaskExecutor->SetCommandBuffer(m_PrimaryCommandBuffer);
    SendGraphicsDeviceEvent(this, kGfxRendererVulkan, 0);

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

GfxDeviceVK::~GfxDeviceVK()
{
    SendGraphicsDeviceEvent(this, kGfxRendererVulkan, 1);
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
    // Its intermediate images go through the release queue, before the allocator.
    QuarnDelete(m_SwapChain, kMemGfxDevice);
    m_SwapChain = nullptr;
    CleanupSharedResources();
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
    m_Program = nullptr;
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
    QuarnDelete(m_RenderPassCache, kMemGfxDevice);
    m_RenderPassCache = nullptr;

    s_Device = nullptr;
    SetVKSurfaceKeyQuery(nullptr);
    SetVKMipGenerator(nullptr);
    SetMainDeferredReleaseQueue(nullptr);
}

VKCommandBuffer* GfxDeviceVK::NewCommandBuffer()
{
    return QUARN_NEW(VKCommandBuffer, kMemGfxDevice)(
        m_VKContext->device, m_VKContext->queueFamilyIndex, GetGraphicsCapsVK().qualcommRecreateCommandPools);
}

VKCommandBuffer* GfxDeviceVK::AcquirePrimaryCommandBuffer()
{
    VKCommandBuffer* commands = nullptr;
    if (!m_PrimaryFree.empty())
    {
        commands = m_PrimaryFree.back();
        m_PrimaryFree.pop_back();
    }
    else
        commands = NewCommandBuffer();
    commands->Reset(m_FenceValue);
    return commands;
}

VKCommandBuffer* GfxDeviceVK::AcquireWorkerCommandBuffer()
{
    VKCommandBuffer* commands = nullptr;
    {
        MutexAutoLock lock(m_WorkerPoolLock);
        if (!m_WorkerFree.empty())
        {
            commands = m_WorkerFree.back();
            m_WorkerFree.pop_back();
        }
    }
    if (commands == nullptr)
        commands = NewCommandBuffer();
    commands->Reset(m_FenceValue);
    return commands;
}

VKCommandBuffer* GfxDeviceVK::GetUploadCommandBuffer()
{
    if (m_UploadCommandBuffer == nullptr)
        m_UploadCommandBuffer = AcquirePrimaryCommandBuffer();
    if (m_UploadCommandBuffer->GetKind() == VKCommandBuffer::kNotRecording)
        m_UploadCommandBuffer->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    return m_UploadCommandBuffer;
}

VkSemaphore GfxDeviceVK::AcquireSemaphore()
{
    if (!m_SemaphoreFree.empty())
    {
        const VkSemaphore semaphore = m_SemaphoreFree.back();
        m_SemaphoreFree.pop_back();
        return semaphore;
    }
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    g_Vulkan.vkCreateSemaphore(m_VKContext->device, &info, nullptr, &semaphore);
    return semaphore;
}

GfxDeviceVK::JobSemaphore* GfxDeviceVK::AcquireJobSemaphore()
{
    if (!m_JobSemaphoreFree.empty())
    {
        JobSemaphore* semaphore = m_JobSemaphoreFree.back();
        m_JobSemaphoreFree.pop_back();
        return semaphore;
    }
    JobSemaphore* semaphore = QUARN_NEW(JobSemaphore, kMemGfxDevice);
    semaphore->pending.store(0, std::memory_order_relaxed);
    return semaphore;
}

template<typename T>
void GfxDeviceVK::Recycle(dynamic_array<InFlight<T>>& inFlight, dynamic_array<T>& free, uint64_t completed)
{
    // Appended in fence order: the first unfinished entry ends the scan.
    size_t finished = 0;
    while (finished < inFlight.size() && inFlight[finished].fenceValue <= completed)
        free.push_back(inFlight[finished++].value);
    if (finished > 0)
        inFlight.erase(inFlight.begin(), inFlight.begin() + finished);
}

void GfxDeviceVK::RecycleCompletedWork()
{
    GetVKResourceListeners().Notify(kVKEventRecycle);
    m_ReleaseQueue.ProcessCompleted();
    Recycle(m_SemaphoreInFlight, m_SemaphoreFree, VKFence::GetLastCompletedValue());
    Recycle(m_JobSemaphoreInFlight, m_JobSemaphoreFree, VKFence::GetLastCompletedValue());
    Recycle(m_PrimaryInFlight, m_PrimaryFree, VKFence::GetLastCompletedValue());
    MutexAutoLock lock(m_WorkerPoolLock);
    Recycle(m_WorkerInFlight, m_WorkerFree, VKFence::GetLastCompletedValue());
}

void GfxDeviceVK::SubmitUploads(uint64_t fenceValue)
{
    if (m_UploadCommandBuffer == nullptr || m_UploadCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        return;
    // Uploads go first, in the same submission.
    m_TaskExecutor->ExecuteRecordedLists(&m_UploadCommandBuffer, 1);
    ParkPrimary(fenceValue, m_UploadCommandBuffer);
    m_UploadCommandBuffer = nullptr;
}

void GfxDeviceVK::SubmitCurrentContext(uint64_t fenceValue)
{
    if (m_CurrentCommandBuffer == nullptr)
        return;
    // The context's secondary buffers are complete; the replay places them on the
    // primary buffer in the order its stream names them.
    if (m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
        m_CurrentCommandBuffer->End();
    m_TaskExecutor->ExecuteRecordedLists(&m_CurrentCommandBuffer, 1);
    ParkWorker(fenceValue, m_CurrentCommandBuffer);
    m_CurrentCommandBuffer = nullptr;
    m_CommandBufferState = kNoCommandBuffer;
}

void GfxDeviceVK::SubmitCommandBuffers(bool continueRecording)
{
    if (m_TaskExecutor == nullptr || m_PrimaryCommandBuffer == nullptr)
        return;
    // Nothing is recorded yet: the submission only carries the frame's fence, so that
    // everything stamped with the value counts as finished once it signals.
    m_GeometryRing->FlushAndCopy(nullptr);
    m_ConstantsRing->FlushAndCopy(nullptr);
    const uint64_t submitted = m_FenceValue;
    SubmitUploads(submitted);
    SubmitCurrentContext(submitted);
    VKFence::Update(m_VKContext->device);
    const VkFence fence = VKFence::Submit(m_VKContext->device, m_FenceValue);
    m_TaskExecutor->Submit(fence);
    ReplacePrimary(submitted, continueRecording);
}

void GfxDeviceVK::ReplacePrimary(uint64_t fenceValue, bool continueRecording)
{
    // The submitted primary buffer is the queue's until its fence value completes.
    ParkPrimary(fenceValue, m_PrimaryCommandBuffer);
    m_PrimaryCommandBuffer = continueRecording ? AcquirePrimaryCommandBuffer() : nullptr;
    m_TaskExecutor->ClearCommandBuffer();
    if (m_PrimaryCommandBuffer != nullptr)
        m_TaskExecutor->SetCommandBuffer(m_PrimaryCommandBuffer);
}

void GfxDeviceVK::ContinueOutsidePasses()
{
    if (m_CurrentCommandBuffer == nullptr || m_RenderPassState == nullptr || m_RenderPassState->IsInsidePass())
        return;
    if (m_CurrentCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        m_CurrentCommandBuffer->Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_CommandBufferState = kOutsideRenderPass;
}

VKCommandBuffer* GfxDeviceVK::CurrentContext()
{
    if (m_CurrentCommandBuffer == nullptr && m_PrimaryCommandBuffer != nullptr)
    {
        m_CurrentCommandBuffer = AcquireWorkerCommandBuffer();
        m_CommandBufferState = kOutsideRenderPass;
    }
    return m_CurrentCommandBuffer;
}

void GfxDeviceVK::SetCommandBufferState(uint32_t state)
{
    if (m_PrimaryCommandBuffer == nullptr || m_RenderPassState == nullptr)
        return;
    // Asking for the state the device records in changes nothing (inside a pass, as
    // long as no other pass waits to be begun).
    if (m_CurrentCommandBuffer != nullptr && m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
    {
        const VKCommandBuffer::Kind kind = m_CurrentCommandBuffer->GetKind();
        const bool inside = m_RenderPassState->IsInsidePass();
        if (state == kInsideRenderPass ? kind == VKCommandBuffer::kSecondaryInRenderPass && inside && !m_RenderPassState->HasPendingPass()
                                       : kind == VKCommandBuffer::kSecondary && !inside)
        {
            m_CommandBufferState = state;
            return;
        }
    }
    VKCommandBuffer& commands = *CurrentContext();
    if (state != kInsideRenderPass)
    {
        // Transfers and barriers cannot be recorded inside a pass: an open one ends,
        // storing what it drew, and is asked for again (loading it) for what draws next.
        if (m_RenderPassState->IsInsidePass())
        {
            RenderPassSetup setup = m_RenderPassState->GetSetup();
            m_RenderPassState->FinishPass(commands, false, -1, RenderPassStateVK::kResolveNone);
            for (RenderPassAttachment& attachment : setup.attachments)
                attachment.loadAction = kLoadActionLoad;
            m_RenderPassState->SetRenderPass(commands, setup);
        }
        // A secondary buffer that continued a pass is complete; the work outside passes
        // goes into one of its own.
        if (commands.GetCurrent() != VK_NULL_HANDLE && commands.GetKind() != VKCommandBuffer::kSecondary)
            commands.End();
        if (commands.GetCurrent() == VK_NULL_HANDLE)
            commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        m_CommandBufferState = kOutsideRenderPass;
        return;
    }
    // Nothing asked for (a present that kept the frame ended the pass): the target's
    // pass, the back buffer's or the render textures', keeping what was drawn into it.
    if (!m_RenderPassState->HasPendingPass() && !m_RenderPassState->IsInsidePass())
    {
        if (m_BackBufferActive && m_BackBufferImageIndex >= 0)
            RequestBackBufferPass(commands, kLoadActionLoad);
        else if (!m_BackBufferActive && !m_TargetPass.attachments.empty())
        {
            RenderPassSetup setup = m_TargetPass;
            for (RenderPassAttachment& attachment : setup.attachments)
                attachment.loadAction = kLoadActionLoad;
            m_RenderPassState->SetRenderPass(commands, setup);
        }
    }
    // The begin goes into the context's stream and the pass continues in a secondary
    // buffer of its own (the tracker records both).
    if (m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    if (m_RenderPassState->IsInsidePass() && commands.GetCurrent() != VK_NULL_HANDLE &&
        commands.GetKind() == VKCommandBuffer::kSecondaryInRenderPass)
    {
        m_CommandBufferState = kInsideRenderPass;
        return;
    }
    // No pass could begin: the work goes on outside passes.
    if (commands.GetCurrent() != VK_NULL_HANDLE && commands.GetKind() != VKCommandBuffer::kSecondary)
        commands.End();
    if (commands.GetCurrent() == VK_NULL_HANDLE)
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_CommandBufferState = kOutsideRenderPass;
}

void GfxDeviceVK::RequestBackBufferPass(VKCommandBuffer& commands, uint32_t loadAction)
{
    RenderPassSetup setup;
    RenderPassAttachment attachment;
    attachment.surface = GetBackBufferColorSurface();
    attachment.loadAction = loadAction;
    setup.attachments.push_back(attachment);
    RenderPassSubPass subPass;
    subPass.colorAttachments.push_back(0);
    setup.subPasses.push_back(subPass);
    AddBackBufferDepth(setup, loadAction, kStoreActionStore);
    m_RenderPassState->SetRenderPass(commands, setup);
}

// ---- Graphics jobs.

struct GfxDeviceVKJobs::JobBatch
{
    RenderPassStateVK::JobSnapshot pass;
    GfxDeviceContextData context;
    GraphicsStateVK state;
    VKDescriptorState descriptors{VK_PIPELINE_BIND_POINT_GRAPHICS};
    RectInt viewport = {0, 0, 0, 0};
    RectInt scissor = {0, 0, 0, 0};
    bool scissorEnabled = false;
    bool backBufferActive = true;
    int32_t backBufferImageIndex = -2;
    const RenderSurfaceBase* target = nullptr;
    uint64_t fenceValue = 0;
    BufferAllocator* allocator = nullptr;
    VKImageManager* images = nullptr;
    VKStateCaches* caches = nullptr;
    VKUploadRing* geometry = nullptr;
    RenderPassCacheVK* renderPasses = nullptr;
    // The jobs that have not finished with the batch; the last one frees it.
    std::atomic<int32_t> running{0};
};

struct GfxDeviceVK::JobRecord
{
    GfxDeviceVK* device = nullptr;
    JobBatch* batch = nullptr;
    GfxAsyncCommandFunction function = nullptr;
    void* record = nullptr;
    void* userData = nullptr;
    VKCommandBuffer* commands = nullptr;
    JobSemaphore* semaphore = nullptr;
};

void GfxDeviceVKJobs::BeginJob(const JobBatch& batch, VKCommandBuffer& commands)
{
    InvalidateState();
    RestoreBuiltinValues(batch.context);
    m_BufferAllocator = batch.allocator;
    m_ImageManager = batch.images;
    m_StateCaches = batch.caches;
    m_GeometryRing = batch.geometry;
    m_RenderPassCache = batch.renderPasses;
    m_FenceValue = batch.fenceValue;
    m_BackBufferImageIndex = batch.backBufferImageIndex;
    m_BackBufferActive = batch.backBufferActive;
    m_DrawTarget = batch.target;
    m_Viewport = batch.viewport;
    m_Scissor = batch.scissor;
    m_ScissorEnabled = batch.scissorEnabled;
    // The job binds its own programs; nothing of an earlier job's stays.
    m_GraphicsState = batch.state;
    m_GraphicsState.key.program = nullptr;
    m_Program = nullptr;
    m_ProgramParameters = nullptr;
    m_ProgramStage = 0;
    m_LastPipeline = VK_NULL_HANDLE;
    m_LastPipelineKeyVersion = 0;
    m_CompatibleKeyVersion = 0;
    m_InstalledLayoutProgram = 0;
    m_AppliedBuffer = nullptr;
    m_AppliedCommands = VK_NULL_HANDLE;
    m_BoundVertexCommands = nullptr;
    m_Descriptors->CopyFrom(batch.descriptors);
    m_CurrentCommandBuffer = &commands;
    m_RenderPassState->RestoreForJob(commands, batch.pass, true);
    m_CommandBufferState = commands.GetKind() == VKCommandBuffer::kSecondaryInRenderPass ? kInsideRenderPass : kOutsideRenderPass;
    BeginFrame();
}

void GfxDeviceVKJobs::EndJob()
{
    EndFrame();
    if (m_CurrentCommandBuffer != nullptr)
    {
        if (m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
            m_CurrentCommandBuffer->End();
        // The pass goes on in the batch's next context: its end is not this job's.
        const RenderPassStateVK::JobSnapshot outside;
        m_RenderPassState->RestoreForJob(*m_CurrentCommandBuffer, outside, false);
    }
    m_CurrentCommandBuffer = nullptr;
    m_CommandBufferState = kNoCommandBuffer;
    m_Program = nullptr;
    m_ProgramParameters = nullptr;
    m_GraphicsState.key.program = nullptr;
    m_LastPipeline = VK_NULL_HANDLE;
}

void GfxDeviceVK::ExecuteAsyncJob(void* data)
{
    JobRecord* job = static_cast<JobRecord*>(data);
    GfxDeviceVK& device = *job->device;
    GfxDevice* previous = GetGfxDevice();
    // There are more jobs devices than threads that run jobs: one is always idle soon.
    GfxDeviceVKJobs* jobs = device.TakeIdleJobsDevice();
    while (jobs == nullptr)
    {
        std::this_thread::yield();
        jobs = device.TakeIdleJobsDevice();
    }
    SetGfxDeviceForThread(jobs);
    jobs->BeginJob(*job->batch, *job->commands);
    job->function(job->record, job->userData);
    jobs->EndJob();
    SetGfxDeviceForThread(previous);
    device.ReturnIdleJobsDevice(jobs);

    JobSemaphore* semaphore = job->semaphore;
    if (job->batch->running.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(job->batch, kMemTempJobAlloc);
    QuarnDelete(job, kMemTempJobAlloc);
    // The submission thread replays the contexts once the last job is done with its own.
    if (semaphore->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        semaphore->semaphore.Signal();
}

void GfxDeviceVK::ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence)
{
    if (!InGraphicsJobsMode() || count <= 0 || !JobQueueExists() || GetIdleJobsDeviceCount() == 0 || m_TaskExecutor == nullptr)
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }
    // The jobs continue the target's pass: it is begun here (a clear waiting as its
    // load operation is done by it); a batch outside any pass, or in a later subpass,
    // runs here.
    if (BeginDrawCommands() == nullptr || m_RenderPassState->GetCurrentSubpass() != 0)
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }

    JobBatch* batch = QUARN_NEW(JobBatch, kMemTempJobAlloc)();
    SaveBuiltinValues(batch->context);
    batch->state = m_GraphicsState;
    batch->descriptors.CopyFrom(*m_Descriptors);
    batch->viewport = m_Viewport;
    batch->scissor = m_Scissor;
    batch->scissorEnabled = m_ScissorEnabled;
    batch->backBufferActive = m_BackBufferActive;
    batch->backBufferImageIndex = m_BackBufferImageIndex;
    batch->target = GetDrawTarget();
    batch->fenceValue = m_FenceValue;
    batch->allocator = m_BufferAllocator;
    batch->images = m_ImageManager;
    batch->caches = m_StateCaches;
    batch->geometry = m_GeometryRing;
    batch->renderPasses = m_RenderPassCache;
    batch->running.store(count, std::memory_order_relaxed);

    // Entry 0 is the device's own context, up to its secondary buffer in the pass (the
    // pass's begin, when it was begun in this context, is in its stream); the jobs'
    // contexts follow in job order.
    const size_t listCount = size_t(count) + 1;
    dynamic_array<VKCommandBuffer*> lists(kMemTempAlloc);
    lists.resize_uninitialized(listCount);
    VKCommandBuffer* own = m_CurrentCommandBuffer;
    if (own->GetCurrent() != VK_NULL_HANDLE)
        own->End();
    lists[0] = own;
    m_RenderPassState->CaptureForJob(batch->pass);
    // The device goes on in the same pass in a new context, after the jobs' secondary
    // buffers; what the pass's end records later comes with it.
    m_CurrentCommandBuffer = AcquireWorkerCommandBuffer();
    m_RenderPassState->RestoreForJob(*m_CurrentCommandBuffer, batch->pass, true);
    m_CommandBufferState = m_CurrentCommandBuffer->GetKind() == VKCommandBuffer::kSecondaryInRenderPass ? kInsideRenderPass : kOutsideRenderPass;

    JobSemaphore* semaphore = AcquireJobSemaphore();
    semaphore->pending.store(count, std::memory_order_relaxed);
    JobBatchDispatcher dispatcher;
    for (int i = 0; i < count; ++i)
    {
        JobRecord* job = QUARN_NEW(JobRecord, kMemTempJobAlloc)();
        job->device = this;
        job->batch = batch;
        job->function = function;
        job->record = records[i];
        job->userData = userData;
        job->commands = AcquireWorkerCommandBuffer();
        job->semaphore = semaphore;
        lists[size_t(i) + 1] = job->commands;
        // Pending until it has run: the caller's SyncPendingJobs waits for it before
        // freeing the job data.
        RegisterPendingJob(dispatcher, ExecuteAsyncJob, job, fence);
    }

    // The jobs start now; the replay waits for them on the submission thread.
    dispatcher.KickJobs();
    m_TaskExecutor->WaitOnSemaphore(&semaphore->semaphore);
    m_TaskExecutor->ExecuteRecordedLists(lists.data(), int32_t(listCount));
    const uint64_t fenceValue = m_FenceValue;
    m_JobSemaphoreInFlight.push_back({fenceValue, semaphore});
    for (VKCommandBuffer* list : lists)
        ParkWorker(fenceValue, list);
}

// ---- The frame.

bool GfxDeviceVK::AcquireBackBuffer()
{
    if (m_BackBufferImageIndex != -2)
        return true;
    if (m_PrimaryCommandBuffer == nullptr)
        return false;
    if (m_SwapChain == nullptr || m_SwapChain->GetSwapchain() == VK_NULL_HANDLE)
        return BeginFrameWithoutImage();
    const VkDevice device = m_VKContext->device;
    m_TaskExecutor->Sync();
    if (m_CurrentCommandBuffer != nullptr || (m_UploadCommandBuffer != nullptr && m_UploadCommandBuffer->GetCurrent() != VK_NULL_HANDLE))
    {
        // Work recorded before the frame began (uploads) goes first.
        SubmitCommandBuffers(true);
    }
    VKFence::Update(device);
    RecycleCompletedWork();

    const VkSemaphore semaphore = AcquireSemaphore();
    uint32_t index = 0;
    if (!m_SwapChain->AcquireNextImage(semaphore, index, nullptr))
    {
        // No image this frame: the semaphore was not signalled and can be used again.
        m_SemaphoreFree.push_back(semaphore);
        return false;
    }
    m_TaskExecutor->SetAcquireWait(int32_t(index), semaphore);
    ParkSemaphore(m_FenceValue, semaphore);
    m_BackBufferImageIndex = int32_t(index);
    m_DisplayList->GetOutput(0)->imageIndex = int32_t(index);

    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    VKImage* image = m_SwapChain->GetBackBufferImage(index);
    if (image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
    {
        // The previous contents are not kept.
        image->SetLayoutState(VK_IMAGE_LAYOUT_UNDEFINED, 0);
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    if (m_BackBufferActive)
    {
        RequestBackBufferPass(commands, kLoadActionDontCare);
        m_RenderPassState->ForceLoadActions(-1, kLoadActionDontCare);
    }
    else if (!m_TargetPass.attachments.empty())
        m_RenderPassState->SetRenderPass(commands, m_TargetPass);
    return true;
}

void GfxDeviceVK::LeaveBackBuffer()
{
    if (m_BackBufferImageIndex < 0 || m_PrimaryCommandBuffer == nullptr || m_RenderPassState == nullptr || !m_BackBufferActive)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // A requested pass may carry a clear as its load operation: it is begun first.
    if (m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    if (m_RenderPassState->IsInsidePass())
        m_RenderPassState->FinishPass(commands, false, -1, RenderPassStateVK::kResolveNone);
    m_RenderPassState->DropPending();
    EnsureOutsideRenderPass();
}

void GfxDeviceVK::EnterBackBuffer(int32_t imageIndex, bool furtherDisplay)
{
    m_BackBufferImageIndex = imageIndex;
    if (imageIndex < 0 || m_PrimaryCommandBuffer == nullptr || m_SwapChain == nullptr || m_RenderPassState == nullptr)
        return;
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    VKImage* image = m_SwapChain->GetBackBufferImage(uint32_t(imageIndex));
    if (furtherDisplay && image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
    {
        // Freshly acquired: its previous contents are not kept.
        image->SetLayoutState(VK_IMAGE_LAYOUT_UNDEFINED, 0);
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    if (m_BackBufferActive)
        RequestBackBufferPass(commands, kLoadActionLoad);
}

bool GfxDeviceVK::BeginFrameWithoutImage()
{
    // A device without a window draws into render textures only: the frame has no
    // back-buffer image (index -1) and ends in a plain submission. What the GPU has
    // finished goes back to the free lists, as at the start of a frame with an image.
    m_BackBufferImageIndex = -1;
    m_TaskExecutor->Sync();
    VKFence::Update(m_VKContext->device);
    RecycleCompletedWork();
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    if (!m_BackBufferActive && !m_TargetPass.attachments.empty())
        m_RenderPassState->SetRenderPass(commands, m_TargetPass);
    return true;
}

void GfxDeviceVK::FinishTargetPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode)
{
    RenderPassSetup finished;
    const RenderPassSetup& current = m_RenderPassState->GetSetup();
    for (const RenderPassAttachment& attachment : current.attachments)
        finished.attachments.push_back(attachment);
    m_RenderPassState->FinishPass(commands, override, depthStore, resolveMode);
    if (m_RenderPassState->IsInsidePass())
        return;
    ContinueOutsidePasses();
    for (const RenderPassAttachment& attachment : finished.attachments)
    {
        const RenderSurfaceBase* surface = attachment.surface;
        if (surface == nullptr || surface->backBuffer || surface == GetBackBufferColorSurface() || surface == GetBackBufferDepthSurface())
            continue;
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(surface);
        for (VKImage* image : {info.image, info.resolveImage})
        {
            if (image == nullptr || (image->GetUsage() & VK_IMAGE_USAGE_SAMPLED_BIT) == 0 ||
                image->GetLayout() == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
                continue;
            const VkPipelineStageFlags written = HasDepthAspect(image->GetFormat())
                ? VkPipelineStageFlags(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT)
                : VkPipelineStageFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            TransitionImage(commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, written,
                VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            image->SetLastUse(m_FenceValue);
        }
    }
}

void GfxDeviceVK::AddBackBufferDepth(RenderPassSetup& setup, uint32_t loadAction, uint32_t storeAction) const
{
    if (m_BackBufferDepthImage == nullptr || GetBackBufferDepthSurface() == nullptr)
        return;
    RenderPassAttachment attachment;
    attachment.surface = GetBackBufferDepthSurface();
    attachment.loadAction = loadAction;
    attachment.storeAction = storeAction;
    setup.depthAttachmentIndex = int32_t(setup.attachments.size());
    setup.attachments.push_back(attachment);
}

void GfxDeviceVKJobs::ForgetProgram(const GpuProgram* program)
{
    // Another program may come to the freed one's address: no key of it stays.
    m_LastPipeline = VK_NULL_HANDLE;
    if (program == nullptr || static_cast<const GpuProgram*>(m_Program) != program)
        return;
    m_Program = nullptr;
    m_ProgramParameters = nullptr;
    m_GraphicsState.key.program = nullptr;
}

void GfxDeviceVKJobs::WriteBuiltinMatrices()
{
    if (m_ProgramParameters == nullptr)
        return;
    // The inverse only for a program that reads it.
    Matrix4x4f worldToObject;
    if (m_ProgramParameters->builtinMatrices[1].index >= 0)
        m_Context.worldMatrix.InvertGeneral3D(worldToObject);
    const Matrix4x4f* values[kGpuBuiltinMatrixCount] = {&m_Context.worldMatrix, &worldToObject,
        &m_Context.builtins.matrices[kBuiltinMatrixView], &m_Context.builtins.matrices[kBuiltinMatrixInverseView],
        &m_Context.builtins.matrices[kBuiltinMatrixProjection], &m_Context.builtins.matrices[kBuiltinMatrixViewProjection]};
    for (int slot = 0; slot < kGpuBuiltinMatrixCount; ++slot)
    {
        const GpuBuiltinMatrixParameter& record = m_ProgramParameters->builtinMatrices[slot];
        if (record.index < 0)
            continue;
        const int32_t buffer = m_ConstantBufferState->FindByIdentity(MakeConstantBufferIdentity(record.cbNameId, record.cbSize));
        if (buffer >= 0)
            m_ConstantBufferState->Write(m_FenceValue, buffer, values[slot]->GetPtr(), sizeof(Matrix4x4f), size_t(record.index), false);
    }
}

void GfxDeviceVKJobs::InstallProgramLayouts()
{
    if (m_Program == nullptr || m_Program->GetSerial() == m_InstalledLayoutProgram)
        return;
    m_InstalledLayoutProgram = m_Program->GetSerial();
    const VKProgramLayout& layout = m_Program->GetLayout();
    for (uint32_t set = 0; set < layout.setCount; ++set)
        m_Descriptors->SetSetLayout(int(set), layout.sets[set], layout.types[set], layout.highestBinding[set]);
    m_Descriptors->SetPipelineLayout(layout.pipelineLayout, layout.setCount);
    m_Descriptors->SetPushConstantWord(layout.pushConstantWord);
}

void GfxDeviceVKJobs::SetShadersThreadable(const GpuProgramBindings& programs)
{
    // One Vulkan program holds every stage; the first stage that names one binds it.
    GpuProgramVK* program = nullptr;
    int stage = 0;
    for (int i = 1; i < kGpuProgramStageCount && program == nullptr; ++i)
    {
        // The class is final: its type alone says what the program is, without the
        // cost of a cast through the hierarchy on every bind.
        GpuProgram* const bound = programs.programs[i];
        GpuProgramVK* candidate = bound != nullptr && typeid(*bound) == typeid(GpuProgramVK) ? static_cast<GpuProgramVK*>(bound) : nullptr;
        if (candidate != nullptr && !candidate->IsPlaceholder())
        {
            program = candidate;
            stage = i;
        }
    }
    m_Program = program;
    m_ProgramParameters = program != nullptr ? programs.parameters[stage] : nullptr;
    m_ProgramStage = stage;
    m_GraphicsState.key.program = program != nullptr ? &program->GetPipelineInfo() : nullptr;
    if (program == nullptr)
        return;
    const GpuProgramParameters* parameters = programs.parameters[stage];
    if (parameters != nullptr)
        m_ConstantBufferState->Prepare(m_FenceValue, parameters->constantBuffers, program->GetTotalDynamicSize());
    InstallProgramLayouts();
    if (parameters != nullptr && programs.streams[stage] != nullptr)
    {
        const uint8_t* textures = ApplyGpuProgramVKConstants(*parameters, *m_ConstantBufferState, m_FenceValue, programs.streams[stage]);
        ApplyStreamTextures(textures, *this, stage);
    }
    EvaluateSpecialization(*program);
}

void GfxDeviceVKJobs::SetShaderProperties(const ShaderPropertySheet& properties)
{
    if (properties.IsEmpty() || m_Program == nullptr || m_ProgramParameters == nullptr)
        return;
    m_PropertyValues.resize_uninitialized(0);
    m_ProgramParameters->PrepareValues(properties, m_PropertyValues);
    const uint8_t* textures = ApplyGpuProgramVKConstants(*m_ProgramParameters, *m_ConstantBufferState, m_FenceValue, m_PropertyValues.data());
    ApplyStreamTextures(textures, *this, m_ProgramStage);
    EvaluateSpecialization(*m_Program);
}

void GfxDeviceVKJobs::EvaluateSpecialization(const GpuProgramVK& program)
{
    const VKSpecializationConstants& constants = program.GetSpecializationConstants();
    if (!constants.HasConstants() && !constants.HasSymbols())
        return;
    // The shadow contents of the program's constant buffers, as just written.
    const size_t count = std::min<size_t>(m_ConstantBufferState->GetRecordCount(), 64);
    const uint8_t* contents[64];
    uint32_t sizes[64];
    for (size_t k = 0; k < count; ++k)
    {
        const VKConstantBufferRecord& record = m_ConstantBufferState->GetRecord(k);
        contents[k] = record.contents;
        sizes[k] = uint32_t(record.identity >> 32);
    }
    constants.Evaluate(contents, sizes, count, &m_GraphicsState.key.specializationMask);
}

bool GfxDeviceVKJobs::IsShaderActive(int shaderStage) const
{
    if (m_Program == nullptr)
        return false;
    switch (shaderStage)
    {
        case 0:
            return true;
        case 1:
            return m_Program->GetPipelineInfo().HasStage(VKPipelineProgramInfo::kVertexStage);
        case 2:
            return m_Program->GetPipelineInfo().HasStage(VKPipelineProgramInfo::kFragmentStage);
        case 3:
            return m_Program->GetPipelineInfo().HasStage(VKPipelineProgramInfo::kGeometryStage);
        case 4:
            return m_Program->GetPipelineInfo().HasStage(VKPipelineProgramInfo::kHullStage);
        case 5:
            return m_Program->GetPipelineInfo().HasStage(VKPipelineProgramInfo::kDomainStage);
        default:
            return false;
    }
}

void GfxDeviceVKJobs::SetTextures(int, int count, const GfxTextureParam* textures)
{
    for (int i = 0; i < count; ++i)
    {
        TextureVK* texture = GetVKTextureIdTable().Find(textures[i].textureID);
        if (texture == nullptr || texture->GetImage() == nullptr || texture->GetSampler() == nullptr)
            continue;
        VKImage* image = texture->GetImage();
        image->SetLastUse(m_FenceValue);
        texture->GetSampler()->SetLastUse(m_FenceValue);
        VkDescriptorImageInfo info = {};
        info.sampler = texture->GetSampler()->GetSampler();
        // A depth-stencil image is sampled through its depth aspect alone.
        info.imageView = image->GetDepthView() != VK_NULL_HANDLE ? image->GetDepthView() : image->GetMainView();
        info.imageLayout = SampledImageLayout(*image);
        m_Descriptors->BindTexture(uint32_t(textures[i].unit), info);
    }
}

VkImageLayout GfxDeviceVK::SampledImageLayout(const VKImage& image)
{
    const int32_t depth = m_TargetPass.depthAttachmentIndex;
    if (m_BackBufferActive || depth < 0 || size_t(depth) >= m_TargetPass.attachments.size() || m_TargetPass.subPasses.size() != 1 ||
        GetVKSurfaceKeyInfo(m_TargetPass.attachments[size_t(depth)].surface).image != &image)
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    RenderPassSubPass& subPass = m_TargetPass.subPasses[0];
    if (subPass.flags == 0)
    {
        subPass.flags = 1;
        // A pass already asked for goes on as the read-only one: what it cleared or
        // drew so far is loaded.
        if (m_CurrentCommandBuffer != nullptr)
        {
            for (RenderPassAttachment& attachment : m_TargetPass.attachments)
                attachment.loadAction = kLoadActionLoad;
            m_RenderPassState->SetRenderPass(*m_CurrentCommandBuffer, m_TargetPass);
        }
    }
    return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
}

bool GfxDeviceVKJobs::SameKeyAsLast(const GfxDeviceVKJobs& device, const GraphicsPipelineKey& key)
{
    // The wanted key's render pass is made only when the pass's key version changes: with
    // the version of the last lookup, the rest of the key alone is compared.
    if (&key != &device.m_GraphicsState.key || device.m_LastPipelineKeyVersion == 0 ||
        device.m_LastPipelineKeyVersion != device.m_CompatibleKeyVersion)
        return memcmp(&device.m_LastPipelineKey, &key, sizeof(key)) == 0;
    constexpr size_t passBegin = offsetof(GraphicsPipelineKey, renderPass);
    constexpr size_t passEnd = passBegin + sizeof(RenderPassKeyVK);
    const uint8_t* last = reinterpret_cast<const uint8_t*>(&device.m_LastPipelineKey);
    const uint8_t* wanted = reinterpret_cast<const uint8_t*>(&key);
    return memcmp(last, wanted, passBegin) == 0 && memcmp(last + passEnd, wanted + passEnd, sizeof(key) - passEnd) == 0;
}

VkPipeline GfxDeviceVKJobs::FindPipeline(const GraphicsPipelineKey& key, void* context)
{
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(context);
    if (device->m_Program == nullptr || key.program == nullptr)
        return VK_NULL_HANDLE;
    const uint64_t serial = device->m_Program->GetSerial();
    if (device->m_LastPipeline != VK_NULL_HANDLE && device->m_LastPipelineProgram == serial && SameKeyAsLast(*device, key))
        return device->m_LastPipeline;
    VKPipelineCreationContext creation;
    creation.device = device->m_VKContext->device;
    creation.pipelineCache = GetPipelineCacheVK();
    creation.renderPasses = device->m_RenderPassCache;
    creation.deviceInfo = &device->m_PipelineDeviceInfo;
    const VkPipeline pipeline = device->m_Program->GetPipelineMap().FindOrCreate(key, creation);
    device->m_LastPipeline = pipeline;
    device->m_LastPipelineProgram = serial;
    device->m_LastPipelineKeyVersion = &key == &device->m_GraphicsState.key ? device->m_CompatibleKeyVersion : 0;
    memcpy(static_cast<void*>(&device->m_LastPipelineKey), &key, sizeof(key));
    return pipeline;
}

bool GfxDeviceVKJobs::PrepareDraw(uint32_t topology, const uint32_t* strides, uint32_t streamCount, const ChannelLayout* layout)
{
    if (m_Program == nullptr)
        return false;
    VKCommandBuffer* const drawCommands = BeginDrawCommands();
    if (drawCommands == nullptr)
        return false;
    VKCommandBuffer& commands = *drawCommands;
    if (commands.GetCurrent() != m_AppliedCommands || &commands != m_AppliedBuffer || commands.GetBeginCount() != m_AppliedBegin)
    {
        // Nothing of an earlier command buffer is bound in this one.
        // The bindings stay; every set is bound again from the cache.
        ResetAppliedState(m_AppliedState);
        m_AppliedState.boundPipeline = VK_NULL_HANDLE;
        m_Descriptors->SetPipelineLayout(VK_NULL_HANDLE, 0);
        m_InstalledLayoutProgram = 0;
        InstallProgramLayouts();
        m_AppliedCommands = commands.GetCurrent();
        m_AppliedBuffer = &commands;
        m_AppliedBegin = commands.GetBeginCount();
    }

    GraphicsStateVK& wanted = m_GraphicsState;
    wanted.key.SetVertexStreams(strides, streamCount, layout);
    wanted.key.primitiveType = uint8_t(topology);
    // The compatible key is made again only when the pass's key may have changed: the
    // copy is most of a draw's own work when nothing else changes.
    if (m_CompatibleKeyVersion != m_RenderPassState->GetKeyVersion())
    {
        wanted.key.renderPass = m_RenderPassState->GetCurrentKey();
        MakeCompatibleRenderPassKey(wanted.key.renderPass);
        m_CompatibleKeyVersion = m_RenderPassState->GetKeyVersion();
    }
    wanted.key.flags = uint8_t((wanted.key.flags & ~GraphicsPipelineKey::kSubpassBits) |
        (uint32_t(m_RenderPassState->GetCurrentSubpass()) & GraphicsPipelineKey::kSubpassBits));
    wanted.key.flags = uint8_t(GetInvertProjectionMatrix() ? wanted.key.flags | GraphicsPipelineKey::kProjectionInvertedBit
                                                           : wanted.key.flags & ~GraphicsPipelineKey::kProjectionInvertedBit);
    // Rectangles turn into the target's rows (the back buffer's run top-down).
    const RenderSurfaceBase* target = GetDrawTarget();
    const RectInt viewport = FlipRectVertically(target, m_Viewport);
    RectInt scissor = m_ScissorEnabled ? FlipRectVertically(target, m_Scissor) : viewport;
    // Scissor offsets cannot be negative.
    if (scissor.x < 0)
    {
        scissor.width = std::max(scissor.width + scissor.x, 0);
        scissor.x = 0;
    }
    if (scissor.y < 0)
    {
        scissor.height = std::max(scissor.height + scissor.y, 0);
        scissor.y = 0;
    }
    const int32_t viewportRect[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    const int32_t scissorRect[4] = {scissor.x, scissor.y, scissor.width, scissor.height};
    memcpy(wanted.viewport, viewportRect, sizeof(viewportRect));
    memcpy(wanted.scissor, scissorRect, sizeof(scissorRect));

    WriteBuiltinMatrices();
    m_ConstantBufferState->BindAll(*m_Descriptors);
    if (!ApplyDynamicStateAndPipeline(m_AppliedState, commands.GetCurrent(), wanted, FindPipeline, this))
        return false;
    return m_Descriptors->Flush(commands.GetCurrent());
}

void GfxDeviceVKJobs::DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
    const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t)
{
    if (rangeCount <= 0 || ranges == nullptr)
        return;
    const uint32_t count = streamCount < 0 ? 0u : streamCount > GraphicsPipelineKey::kMaxStreams ? uint32_t(GraphicsPipelineKey::kMaxStreams) : uint32_t(streamCount);
    uint32_t strides[GraphicsPipelineKey::kMaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i)
        strides[i] = streams[i].stride;
    const VertexDeclarationVK* vertices = AsVertexDeclarationVK(declaration);
    if (!PrepareDraw(ranges[0].topology, strides, count, vertices != nullptr ? &vertices->layout : nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    BindVertexStreams(streams, count);
    const uint32_t stride = indexStride == 4 ? 4u : 2u;
    if (indexBuffer != nullptr)
        g_Vulkan.vkCmdBindIndexBuffer(commands, static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
            stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    GfxDeviceStats::DrawGroup& counted = m_Stats.m_Draw.groups[0];
    for (int i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& range = ranges[i];
        const uint32_t instances = range.instanceCount > 1 ? range.instanceCount : 1u;
        if (indexBuffer != nullptr)
            g_Vulkan.vkCmdDrawIndexed(commands, range.indexCount, instances, range.firstIndexByte / stride, int32_t(range.baseVertex), 0);
        else
            g_Vulkan.vkCmdDraw(commands, range.vertexCount, instances, range.firstVertex, 0);
        if (m_Stats.timing)
        {
            // Draw calls, batches (the call's first range), both primitive counters
            // and the vertex counter.
            const uint64_t primitives =
                uint64_t(instances) * PrimitiveCountForTopology(range.topology, indexBuffer != nullptr ? range.indexCount : range.vertexCount);
            counted.counts[0] += 1;
            counted.counts[1] += i == 0 ? 1 : 0;
            counted.totals[0] += primitives;
            counted.totals[1] += primitives;
            m_Stats.m_Draw.firstGroupExtraTotal += uint64_t(instances) * range.vertexCount;
        }
    }
}

void GfxDeviceVKJobs::BindVertexStreams(const VertexStreamSource* streams, uint32_t count)
{
    if (count == 0)
        return;
    VkBuffer buffers[GraphicsPipelineKey::kMaxStreams] = {};
    VkDeviceSize offsets[GraphicsPipelineKey::kMaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i)
        buffers[i] =
            streams[i].buffer != nullptr ? static_cast<BufferVK*>(streams[i].buffer)->UseInCommandBuffer(*m_CurrentCommandBuffer) : VK_NULL_HANDLE;
    // Bindings stay in the command buffer across draws and pipelines: the same
    // buffers are not bound again.
    const VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    if (&commands == m_BoundVertexCommands && commands.GetBeginCount() == m_BoundVertexBegin && count == m_BoundVertexBufferCount &&
        memcmp(buffers, m_BoundVertexBuffers, sizeof(VkBuffer) * count) == 0)
        return;
    g_Vulkan.vkCmdBindVertexBuffers(commands.GetCurrent(), 0, count, buffers, offsets);
    m_BoundVertexCommands = &commands;
    m_BoundVertexBegin = commands.GetBeginCount();
    m_BoundVertexBufferCount = count;
    memcpy(m_BoundVertexBuffers, buffers, sizeof(VkBuffer) * count);
}

VkBuffer GfxDeviceVKJobs::PrepareIndirectArguments(ComputeBufferID argumentBuffer)
{
    BufferVK* arguments = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(uint32_t(argumentBuffer)) : nullptr;
    if (arguments == nullptr || m_CurrentCommandBuffer == nullptr)
        return VK_NULL_HANDLE;
    // Inside the continued pass the barrier goes into the stream, ahead of the pass.
    arguments->Barrier(*m_CurrentCommandBuffer, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    return arguments->UseInCommandBuffer(*m_CurrentCommandBuffer);
}

void GfxDeviceVKJobs::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
    ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t)
{
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    if (arguments == VK_NULL_HANDLE)
        return;
    const uint32_t count = streamCount < 0 ? 0u : streamCount > GraphicsPipelineKey::kMaxStreams ? uint32_t(GraphicsPipelineKey::kMaxStreams) : uint32_t(streamCount);
    uint32_t strides[GraphicsPipelineKey::kMaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i)
        strides[i] = streams[i].stride;
    const VertexDeclarationVK* vertices = AsVertexDeclarationVK(declaration);
    if (!PrepareDraw(uint32_t(topology), strides, count, vertices != nullptr ? &vertices->layout : nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    BindVertexStreams(streams, count);
    if (indexBuffer != nullptr)
    {
        const bool wide = indexBuffer->GetDesc().stride == 4;
        g_Vulkan.vkCmdBindIndexBuffer(commands, static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
            wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        g_Vulkan.vkCmdDrawIndexedIndirect(commands, arguments, argumentOffset, 1, 0);
    }
    else
        g_Vulkan.vkCmdDrawIndirect(commands, arguments, argumentOffset, 1, 0);
}

void GfxDeviceVKJobs::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    if (arguments == VK_NULL_HANDLE || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    g_Vulkan.vkCmdDrawIndirect(m_CurrentCommandBuffer->GetCurrent(), arguments, offset, 1, 0);
}

void GfxDeviceVKJobs::DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    if (indexBuffer == nullptr)
        return;
    const VkBuffer arguments = PrepareIndirectArguments(argumentBuffer);
    if (arguments == VK_NULL_HANDLE || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    const bool wide = indexBuffer->GetDesc().stride == 4;
    g_Vulkan.vkCmdBindIndexBuffer(commands, static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
        wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    g_Vulkan.vkCmdDrawIndexedIndirect(commands, arguments, offset, 1, 0);
}

void GfxDeviceVKJobs::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    if (indexBuffer == nullptr || !PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    const VkCommandBuffer commands = m_CurrentCommandBuffer->GetCurrent();
    const bool wide = indexBuffer->GetDesc().stride == 4;
    g_Vulkan.vkCmdBindIndexBuffer(commands, static_cast<BufferVK*>(indexBuffer)->UseInCommandBuffer(*m_CurrentCommandBuffer), 0,
        wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    g_Vulkan.vkCmdDrawIndexed(commands, uint32_t(indexCount), uint32_t(instanceCount > 1 ? instanceCount : 1), 0, 0, 0);
}

void GfxDeviceVKJobs::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    if (!PrepareDraw(uint32_t(topology), nullptr, 0, nullptr))
        return;
    g_Vulkan.vkCmdDraw(m_CurrentCommandBuffer->GetCurrent(), uint32_t(vertexCount), uint32_t(instanceCount > 1 ? instanceCount : 1), 0, 0);
}

VKCommandBuffer* GfxDeviceVK::BeginDrawCommands()
{
    if (!AcquireBackBuffer() || (!m_BackBufferActive && m_TargetPass.attachments.empty()) || (m_BackBufferActive && m_BackBufferImageIndex < 0))
        return nullptr;
    SetCommandBufferState(kInsideRenderPass);
    if (m_CommandBufferState != kInsideRenderPass)
        return nullptr;
    return m_CurrentCommandBuffer;
}

const RenderSurfaceBase* GfxDeviceVK::GetDrawTarget() const
{
    return m_BackBufferActive ? GetBackBufferColorSurface() : m_TargetPass.attachments[0].surface;
}

VkBuffer GfxDeviceVK::PrepareIndirectArguments(ComputeBufferID argumentBuffer)
{
    BufferVK* arguments = m_ImageManager != nullptr ? m_ImageManager->FindComputeBuffer(uint32_t(argumentBuffer)) : nullptr;
    if (arguments == nullptr || !AcquireBackBuffer())
        return VK_NULL_HANDLE;
    // Recorded ahead of the pass the draw begins (a pass that is open already keeps
    // the buffer's earlier state: barriers cannot go inside it).
    VKCommandBuffer* commands = CurrentContext();
    if (commands == nullptr)
        return VK_NULL_HANDLE;
    arguments->Barrier(*commands, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
    return arguments->UseInCommandBuffer(*commands);
}

namespace
{
// The texture format of read-back pixels of a Vulkan format; 0 when none converts.
int32_t ReadbackTextureFormat(VkFormat format)
{
    switch (format)
    {
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
            return 4;
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return 14;
        case VK_FORMAT_R16G16B16A16_SFLOAT:
            return 17;
        case VK_FORMAT_R32G32B32A32_SFLOAT:
            return 20;
        default:
            return 0;
    }
}
} // namespace

bool GfxDeviceVK::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    if (!AcquireBackBuffer())
        return false;
    // The back buffer's image, or the render texture target's first colour image
    // (its resolve target when it has one); a multisampled image or a target without
    // colour reads nothing.
    VKImage* source = nullptr;
    VKImage* multisampled = nullptr;
    if (m_BackBufferActive)
        source = m_BackBufferImageIndex >= 0 ? m_SwapChain->GetBackBufferImage(uint32_t(m_BackBufferImageIndex)) : nullptr;
    else if (!m_TargetPass.subPasses.empty() && !m_TargetPass.subPasses[0].colorAttachments.empty())
    {
        const int32_t color = m_TargetPass.subPasses[0].colorAttachments[0];
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(m_TargetPass.attachments[size_t(color)].surface);
        source = info.image;
        // A multisampled image is read through its resolve image, resolved here: the
        // pass that drew it may still be open.
        if (source != nullptr && source->GetSamples() != VK_SAMPLE_COUNT_1_BIT)
        {
            multisampled = source;
            source = info.resolveImage;
        }
    }
    if (source == nullptr)
        return false;
    // The back buffer's rows run top-down; a render texture's, drawn with the projection
    // turned around, bottom-up as the engine's images.
    const bool topDown = m_BackBufferActive;
    const int32_t format = ReadbackTextureFormat(source->GetFormat());
    if (format == 0)
        return false;
    // Clipped to the back buffer, the destination moving with the source's cut, then
    // to the destination.
    const VkExtent3D extent = source->GetExtent();
    int x0 = x;
    int y0 = y;
    int x1 = x + width;
    int y1 = y + height;
    if (x0 < 0)
    {
        destinationX -= x0;
        x0 = 0;
    }
    if (y0 < 0)
    {
        destinationY -= y0;
        y0 = 0;
    }
    x1 = std::min(x1, int(extent.width));
    y1 = std::min(y1, int(extent.height));
    if (destinationX < 0)
    {
        x0 -= destinationX;
        destinationX = 0;
    }
    if (destinationY < 0)
    {
        y0 -= destinationY;
        destinationY = 0;
    }
    x1 = std::min(x1, x0 + image.GetWidth() - destinationX);
    y1 = std::min(y1, y0 + image.GetHeight() - destinationY);
    if (x1 <= x0 || y1 <= y0)
        return false;
    const int clippedWidth = x1 - x0;
    const int clippedHeight = y1 - y0;

    // Copies cannot be recorded inside the back buffer's pass: an open one ends first.
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    // A multisampled back buffer or target is read through its resolve.
    if (topDown && m_BackBufferTwin != nullptr)
        ResolveImage(commands, *m_BackBufferTwin, *source, 0, 0);
    if (multisampled != nullptr)
        ResolveImage(commands, *multisampled, *source, 0, 0);
    const VkOffset3D offset = {x0, topDown ? int32_t(extent.height) - y0 - clippedHeight : y0, 0};
    VKBufferResource* pixels =
        ::ReadbackImage(commands, *source, *m_BufferAllocator, offset, VkExtent3D{uint32_t(clippedWidth), uint32_t(clippedHeight), 1});
    if (pixels == nullptr)
        return false;
    FinishRendering();
    bool result = false;
    const uint8_t* mapped = static_cast<const uint8_t*>(pixels->GetAllocation()->mapped);
    if (mapped != nullptr)
    {
        // The rows as the GPU holds them, made bottom-up like every engine image.
        Image read(clippedWidth, clippedHeight, TextureFormat(format));
        if (read.GetImageData() != nullptr)
        {
            const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(clippedWidth), TextureFormat(format));
            for (int row = 0; row < clippedHeight; ++row)
                memcpy(read.GetImageData() + size_t(row) * size_t(read.GetRowBytes()), mapped + size_t(row) * rowBytes, rowBytes);
            if (topDown)
                read.FlipImageY();
            ImageReference::BlitImageAt(image, destinationX, destinationY, read);
            result = true;
        }
    }
    DeferredReleaseNode::Release(pixels);
    return result;
}

void GfxDeviceVK::GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height)
{
    constexpr uint32_t kMemorylessSurface = 0x2000;
    if (surface == nullptr || surface->backBuffer || (surface->flags & kMemorylessSurface) != 0 || !AcquireBackBuffer())
        return;
    // The source: the back buffer's image (rows top-down), or the render texture
    // target's first colour image (rows bottom-up, as drawn), a multisampled one
    // resolved first into its resolve image.
    VKImage* source = nullptr;
    VKImage* multisampled = nullptr;
    const bool topDown = m_BackBufferActive;
    if (m_BackBufferActive)
    {
        if (m_BackBufferImageIndex < 0)
            return;
        source = m_SwapChain->GetBackBufferImage(uint32_t(m_BackBufferImageIndex));
        multisampled = m_BackBufferTwin;
    }
    else if (!m_TargetPass.subPasses.empty() && !m_TargetPass.subPasses[0].colorAttachments.empty())
    {
        const int32_t color = m_TargetPass.subPasses[0].colorAttachments[0];
        const RenderSurfaceBase* active = m_TargetPass.attachments[size_t(color)].surface;
        if (active == surface || (active->flags & kMemorylessSurface) != 0)
            return;
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(active);
        source = info.image;
        if (source != nullptr && source->GetSamples() != VK_SAMPLE_COUNT_1_BIT)
        {
            multisampled = source;
            source = info.resolveImage;
        }
    }
    RenderSurfaceVK& target = *static_cast<RenderSurfaceVK*>(surface);
    VKImage* destination = GetSurfaceResolveImage(target) != nullptr ? GetSurfaceResolveImage(target) : GetSurfaceImage(target);
    if (source == nullptr || destination == nullptr || source == destination)
        return;
    // The rectangle's first row: H - (y + height) in top-down rows, y in bottom-up ones.
    const VkExtent3D sourceExtent = source->GetExtent();
    const VkExtent3D destinationExtent = destination->GetExtent();
    int left = x;
    int top = topDown ? int(sourceExtent.height) - (y + height) : y;
    int right = std::min(x + width, int(sourceExtent.width));
    int bottom = std::min(top + height, int(sourceExtent.height));
    int destinationX = 0;
    int destinationY = 0;
    if (left < 0)
    {
        destinationX = -left;
        left = 0;
    }
    if (top < 0)
    {
        destinationY = -top;
        top = 0;
    }
    right = std::min(right, left + int(destinationExtent.width) - destinationX);
    bottom = std::min(bottom, top + int(destinationExtent.height) - destinationY);
    if (right <= left || bottom <= top)
        return;
    // Copies cannot be recorded inside a pass: an open one ends first.
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    if (multisampled != nullptr)
        ResolveImage(commands, *multisampled, *source, 0, 0);
    CopyImageRegion(commands, *source, 0, 0, VkOffset3D{left, top, 0}, VkExtent3D{uint32_t(right - left), uint32_t(bottom - top), 1},
        *destination, 0, 0, VkOffset3D{destinationX, destinationY, 0});
    source->SetLastUse(commands.GetFenceValue());
    destination->SetLastUse(commands.GetFenceValue());
}

void GfxDeviceVKJobs::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorEnabled = true;
}

void GfxDeviceVKJobs::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    m_RenderPassState->SetViewport(rect);
}

void GfxDeviceVK::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    NullGfxDevice::SetRenderTargetsImpl(setup);
    const bool wasTexture = !m_BackBufferActive;
    m_BackBufferActive = setup.colorCount == 0 || setup.color[0] == nullptr || setup.color[0] == GetBackBufferColorSurface() ||
        setup.color[0]->backBuffer;
    RenderPassSetup pass;
    if (!m_BackBufferActive)
    {
        // The render texture's surfaces with their actions, at the target's mip,
        // face and slice; a depth surface goes with them.
        const uint32_t target = PackRenderPassTarget(setup.depthSlice, setup.mipLevel, setup.cubeFace);
        RenderPassSubPass subPass;
        const uint32_t colorCount = setup.colorCount < uint32_t(kMaxSupportedRenderTargets) ? setup.colorCount : uint32_t(kMaxSupportedRenderTargets);
        for (uint32_t i = 0; i < colorCount && setup.color[i] != nullptr; ++i)
        {
            // A surface without storage (the colour beside a shadow map) is no attachment.
            if (GetVKSurfaceKeyInfo(setup.color[i]).image == nullptr)
                continue;
            RenderPassAttachment attachment;
            attachment.surface = setup.color[i];
            attachment.loadAction = setup.colorLoadAction[i];
            attachment.storeAction = setup.colorStoreAction[i];
            attachment.packedTarget = target;
            subPass.colorAttachments.push_back(int32_t(pass.attachments.size()));
            pass.attachments.push_back(attachment);
        }
        if (setup.depth != nullptr && !setup.depth->backBuffer && GetVKSurfaceKeyInfo(setup.depth).image != nullptr)
        {
            RenderPassAttachment attachment;
            attachment.surface = setup.depth;
            attachment.loadAction = setup.depthLoadAction;
            attachment.storeAction = setup.depthStoreAction;
            attachment.packedTarget = target;
            pass.depthAttachmentIndex = int32_t(pass.attachments.size());
            pass.attachments.push_back(attachment);
        }
        pass.subPasses.push_back(subPass);
    }
    // A texture target stands until the targets change (the next frame begins it too).
    const bool sameTexture = wasTexture && !m_BackBufferActive && pass.attachments.size() == m_TargetPass.attachments.size() &&
        std::equal(pass.attachments.begin(), pass.attachments.end(), m_TargetPass.attachments.begin(),
            [](const RenderPassAttachment& a, const RenderPassAttachment& b) { return a.surface == b.surface && a.packedTarget == b.packedTarget; });
    m_TargetPass.attachments.clear();
    m_TargetPass.subPasses.clear();
    m_TargetPass.depthAttachmentIndex = pass.depthAttachmentIndex;
    for (const RenderPassAttachment& attachment : pass.attachments)
        m_TargetPass.attachments.push_back(attachment);
    for (const RenderPassSubPass& subPass : pass.subPasses)
        m_TargetPass.subPasses.push_back(subPass);
    if (m_PrimaryCommandBuffer == nullptr || m_BackBufferImageIndex == -2)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // What a render texture's pass drew becomes readable by the draws after it.
    if (wasTexture && !sameTexture)
        FinishTargetPass(commands, false, -1, RenderPassStateVK::kResolveNone);
    if (m_BackBufferActive)
    {
        RenderPassAttachment attachment;
        attachment.surface = GetBackBufferColorSurface();
        attachment.loadAction = setup.colorLoadAction[0];
        pass.attachments.push_back(attachment);
        RenderPassSubPass subPass;
        subPass.colorAttachments.push_back(0);
        pass.subPasses.push_back(subPass);
        // The back buffer's colour goes with its own depth; a render texture's depth
        // cannot share its pass.
        if (setup.depth == nullptr || setup.depth == GetBackBufferDepthSurface() || setup.depth->backBuffer)
            AddBackBufferDepth(pass, setup.depthLoadAction, kStoreActionStore);
        m_RenderPassState->SetRenderPass(commands, pass);
    }
    else if (pass.attachments.empty())
    {
        // Nothing to draw into: nothing is recorded until the targets change.
        m_RenderPassState->FinishPass(commands, true, 0, 3);
        m_RenderPassState->DropPending();
        ContinueOutsidePasses();
    }
    else
        m_RenderPassState->SetRenderPass(commands, pass);
}

void GfxDeviceVK::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    if (!AcquireBackBuffer() || (!m_BackBufferActive && m_TargetPass.attachments.empty()) || (m_BackBufferActive && m_BackBufferImageIndex < 0))
        return;
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    const bool folded = m_RenderPassState->TryFoldClear(clearFlags, rgba, stencil, depth);
    SetCommandBufferState(kInsideRenderPass);
    if (!folded && m_CurrentCommandBuffer != nullptr)
    {
        m_RenderPassState->AllowInPassClears(true);
        m_RenderPassState->ClearInPass(*m_CurrentCommandBuffer, clearFlags, rgba, stencil, depth);
    }
}

void GfxDeviceVK::PresentFrame()
{
    if (m_BackBufferImageIndex == -1)
    {
        // Nothing to present: what the frame drew is submitted.
        if (m_PrimaryCommandBuffer == nullptr)
            return;
        FinishTargetPass(*CurrentContext(), true, 3, RenderPassStateVK::kResolveNone);
        m_RenderPassState->DropPending();
        SubmitCommandBuffers(true);
        m_BackBufferImageIndex = -2;
        return;
    }
    m_DisplayList->PresentAll();
}

bool GfxDeviceVK::ActivateDisplay(int displayIndex)
{
    return m_DisplayList->ActivateDisplay(displayIndex);
}

intptr_t GfxDeviceVK::SetActiveDisplay(int displayIndex)
{
    return m_DisplayList->SetCurrentDisplay(displayIndex) ? 1 : 0;
}

void GfxDeviceVK::PresentBackBuffer(bool presentNow)
{
    if (m_PrimaryCommandBuffer == nullptr)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // A back buffer nobody drew into still shows something defined.
    if (m_BackBufferActive && m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    FinishTargetPass(commands, true, 3, RenderPassStateVK::kResolveNone);
    const uint32_t index = uint32_t(m_BackBufferImageIndex);
    // A multisampled back buffer is resolved into the swap chain's image after its pass
    // (a pass that resolved already leaves the same pixels).
    if (m_BackBufferTwin != nullptr)
    {
        if (VKImage* target = m_SwapChain->GetBackBufferImage(index))
            ResolveImage(commands, *m_BackBufferTwin, *target, 0, 0);
    }
    VKImage* image = m_SwapChain->GetPresentImage(commands, index);
    if (image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
    {
        const VkPipelineStageFlags source = (image->GetAccess() & (VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT)) != 0
            ? VK_PIPELINE_STAGE_TRANSFER_BIT
            : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, source, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    }
    m_GeometryRing->FlushAndCopy(nullptr);
    m_ConstantsRing->FlushAndCopy(nullptr);
    const uint64_t submitted = m_FenceValue;
    SubmitUploads(submitted);
    SubmitCurrentContext(submitted);
    VKFence::Update(m_VKContext->device);
    if (!presentNow)
    {
        // The frame goes on with its image and fence value, outside any pass.
        m_TaskExecutor->SubmitAndPresent(m_SwapChain, int32_t(index), VK_NULL_HANDLE);
        ReplacePrimary(submitted, true);
        EnsureOutsideRenderPass();
        return;
    }
    const VkFence fence = VKFence::Submit(m_VKContext->device, m_FenceValue);
    m_TaskExecutor->SubmitAndPresent(m_SwapChain, int32_t(index), fence);
    ReplacePrimary(submitted, true);
    m_BackBufferImageIndex = -2;
    m_DisplayList->GetOutput(0)->imageIndex = -2;
}

void GfxDeviceVK::Flush()
{
    if (m_TaskExecutor == nullptr || m_PrimaryCommandBuffer == nullptr)
        return;
    if (m_CurrentCommandBuffer == nullptr)
    {
        SubmitCommandBuffers(true);
        return;
    }
    // The work so far is submitted and the device goes on in a fresh context of the
    // same kind: an open pass ends, storing, and is begun again, loading what it stored.
    const uint32_t kind = m_CommandBufferState == kInsideRenderPass && m_RenderPassState->IsInsidePass() ? kInsideRenderPass : kOutsideRenderPass;
    EnsureOutsideRenderPass();
    SubmitCommandBuffers(true);
    SetCommandBufferState(kind);
}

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

namespace
{
// The pipeline stages a buffer binding's stage bits (26 to 30) name; the compute
// stage without any.
uint32_t ShaderStagesOfWord(uint32_t word)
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
} // namespace

void GfxDeviceVK::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    m_ComputeDescriptors->ClearOtherBindings();
    VKCommandBuffer* recording = BeginComputeWork();
    if (recording == nullptr)
        return;
    VKCommandBuffer& commands = *recording;
    // Textures: the binding in the low 16 bits of the word, each with its own sampler.
    for (int i = 0; i < bindings.textureCount; ++i)
    {
        TextureVK* texture = GetVKTextureIdTable().Find(bindings.textures[i]);
        if (texture == nullptr || texture->GetImage() == nullptr || texture->GetSampler() == nullptr)
            continue;
        VKImage* image = texture->GetImage();
        image->SetLastUse(m_FenceValue);
        texture->GetSampler()->SetLastUse(m_FenceValue);
        VkDescriptorImageInfo info = {};
        info.sampler = texture->GetSampler()->GetSampler();
        info.imageView = image->GetDepthView() != VK_NULL_HANDLE ? image->GetDepthView() : image->GetMainView();
        info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        m_ComputeDescriptors->BindTexture(uint32_t(bindings.textureBindPoints[i]) & 0xFFFFu, info);
    }
    // Buffers read by the shader, ready for reads at the stages their words name.
    for (int i = 0; i < bindings.inputCount; ++i)
    {
        BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(bindings.inputBuffers[i]));
        const uint32_t word = uint32_t(bindings.inputBindPoints[i]);
        if (buffer == nullptr)
            continue;
        if (VKBufferResource* resource = buffer->Barrier(commands, ShaderStagesOfWord(word), VK_ACCESS_SHADER_READ_BIT))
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
            TransitionImage(commands, *image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            image->SetLastUse(m_FenceValue);
            VkDescriptorImageInfo info = {};
            info.imageView = image->GetStorageView();
            info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
            m_ComputeDescriptors->BindStorageImage(word, info);
            continue;
        }
        BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(bindings.outputBuffers[i]));
        if (buffer == nullptr)
            continue;
        const uint32_t stages = ShaderStagesOfWord(word);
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
    const VKProgramLayout& layout = program->GetLayout();
    for (uint32_t set = 0; set < layout.setCount; ++set)
        m_ComputeDescriptors->SetSetLayout(int(set), layout.sets[set], layout.types[set], layout.highestBinding[set]);
    m_ComputeDescriptors->SetPipelineLayout(layout.pipelineLayout, layout.setCount);
    const VkCommandBuffer current = recording->GetCurrent();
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

void GfxDeviceVK::FinishRendering()
{
    // As a flush: an open pass ends in the submitted buffer and goes on in the next.
    Flush();
    m_TaskExecutor->Sync();
    g_Vulkan.vkQueueWaitIdle(m_Queue);
}

void GfxDeviceVK::FinishCommands()
{
    FinishRendering();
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
    SubmitCommandBuffers(true);
    m_TaskExecutor->Sync();
    g_Vulkan.vkQueueWaitIdle(m_Queue);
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
        if (window.samples >= 2 && image != nullptr)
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
                kBackBufferDepthMode, false, 1, 0, VkSampleCountFlagBits(color->samples));
        if (RenderSurfaceBase* depth = GetBackBufferDepthSurface())
        {
            depth->width = color->width;
            depth->height = color->height;
            depth->samples = m_BackBufferDepthImage != nullptr ? color->samples : 1;
        }
    }
    return created;
}

void GfxDeviceVK::ParkPrimary(uint64_t fenceValue, VKCommandBuffer* commands)
{
    m_PrimaryInFlight.push_back(InFlight<VKCommandBuffer*>{fenceValue, commands});
}

void GfxDeviceVK::ParkWorker(uint64_t fenceValue, VKCommandBuffer* commands)
{
    MutexAutoLock lock(m_WorkerPoolLock);
    m_WorkerInFlight.push_back(InFlight<VKCommandBuffer*>{fenceValue, commands});
}

void GfxDeviceVK::ParkSemaphore(uint64_t fenceValue, VkSemaphore semaphore)
{
    m_SemaphoreInFlight.push_back(InFlight<VkSemaphore>{fenceValue, semaphore});
}

void GfxDeviceVK::FreePrimary(VKCommandBuffer* commands)
{
    m_PrimaryFree.push_back(commands);
}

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

// ---- Buffers.

GfxBuffer* GfxDeviceVK::CreateBuffer(const GfxBufferDesc& desc, const void* initialData)
{
    GfxBufferDesc described = desc;
    if ((described.target & BufferVK::kTargetCompute) != 0 && described.computeBufferID == 0)
        described.computeBufferID = uint32_t(CreateComputeBufferID());
    const bool separate = GetGraphicsCapsVK().hasSeparateDeviceMemory;
    VKCommandBuffer* commands = separate && initialData != nullptr ? GetUploadCommandBuffer() : nullptr;
    BufferVK* buffer = QUARN_NEW(BufferVK, kMemGfxDevice)(
        m_BufferAllocator, described, initialData, commands, m_ConstantsRing, m_FenceValue, separate, m_ImageManager);
    LinkResourceListNode(*this, &buffer->GetResourceNode());
    return buffer;
}

void GfxDeviceVK::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size)
{
    if (buffer == nullptr)
        return;
    VKCommandBuffer* commands = GetGraphicsCapsVK().hasSeparateDeviceMemory ? GetUploadCommandBuffer() : nullptr;
    static_cast<BufferVK*>(buffer)->Update(data, commands, m_ConstantsRing, m_FenceValue, size, 0);
}

void* GfxDeviceVK::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t)
{
    return buffer != nullptr ? static_cast<BufferVK*>(buffer)->BeginWrite(offset) : nullptr;
}

void GfxDeviceVK::EndBufferWrite(GfxBuffer* buffer, size_t)
{
    if (buffer != nullptr)
        static_cast<BufferVK*>(buffer)->EndWrite();
}

namespace
{
constexpr int32_t kLogError = 1;

void LogDeviceError(const char* message)
{
    LogMessage(message, 0, __FILE__, __LINE__, kLogError);
}

template<typename Object, typename Description>
void* CreateStateObject(const void* description, void*)
{
    Object* object = static_cast<Object*>(MallocWithLabel(sizeof(Object), alignof(Object), kMemGfxDevice));
    memcpy(&object->sourceState, description, sizeof(Description));
    return object;
}
} // namespace

DeviceBlendState* GfxDeviceVKJobs::CreateBlendState(const GfxBlendState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateBlendState(state);
    return static_cast<DeviceBlendState*>(
        m_StateCaches->blend.GetOrCreate(&state, CreateStateObject<DeviceBlendState, GfxBlendState>, nullptr));
}

DeviceDepthState* GfxDeviceVKJobs::CreateDepthState(const GfxDepthState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateDepthState(state);
    return static_cast<DeviceDepthState*>(
        m_StateCaches->depth.GetOrCreate(&state, CreateStateObject<DeviceDepthState, GfxDepthState>, nullptr));
}

DeviceStencilState* GfxDeviceVKJobs::CreateStencilState(const GfxStencilState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateStencilState(state);
    return static_cast<DeviceStencilState*>(
        m_StateCaches->stencil.GetOrCreate(&state, CreateStateObject<DeviceStencilState, GfxStencilState>, nullptr));
}

DeviceRasterState* GfxDeviceVKJobs::CreateRasterState(const GfxRasterState& state)
{
    if (m_StateCaches == nullptr)
        return NullGfxDevice::CreateRasterState(state);
    return static_cast<DeviceRasterState*>(
        m_StateCaches->raster.GetOrCreate(&state, CreateStateObject<DeviceRasterState, GfxRasterState>, nullptr));
}

void GfxDeviceVKJobs::SetBlendState(const DeviceBlendState* state)
{
    m_GraphicsState.key.blend = state;
}

void GfxDeviceVKJobs::SetRasterState(const DeviceRasterState* state)
{
    m_GraphicsState.key.raster = state;
}

void GfxDeviceVKJobs::SetDepthState(const DeviceDepthState* state)
{
    m_GraphicsState.key.depth = state;
}

void GfxDeviceVKJobs::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    m_GraphicsState.key.stencil = state;
    m_GraphicsState.stencilReference = uint32_t(stencilRef);
}

void GfxDeviceVKJobs::SetSRGBWrite(bool enable)
{
    constexpr uint8_t kSRGBWriteBit = 0x2;
    m_GraphicsState.stateFlags = uint8_t(enable ? m_GraphicsState.stateFlags | kSRGBWriteBit : m_GraphicsState.stateFlags & ~kSRGBWriteBit);
}

namespace
{
void SetKeyFlag(GraphicsPipelineKey& key, uint8_t bit, bool set)
{
    key.flags = uint8_t(set ? key.flags | bit : key.flags & ~bit);
}
} // namespace

void GfxDeviceVKJobs::SetInvertCulling(bool enable)
{
    NullGfxDevice::SetInvertCulling(enable);
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kInvertCullingBit, enable);
}

void GfxDeviceVKJobs::SetForceCullMode(int32_t cullMode)
{
    // Negative modes (none forced) become 255.
    m_GraphicsState.key.forcedCullMode = cullMode < 0 || cullMode > 2 ? GraphicsPipelineKey::kNoForcedCull : uint8_t(cullMode);
}

void GfxDeviceVKJobs::SetWireframe(bool enable)
{
    if (!GetGraphicsCapsVK().hasWireframe)
        return;
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kWireframeBit, enable);
}

void GfxDeviceVKJobs::SetWorldMatrixMirrored(bool mirrored)
{
    SetKeyFlag(m_GraphicsState.key, GraphicsPipelineKey::kMirroredBit, mirrored);
}

void GfxDeviceVKJobs::SetGlobalDepthBias(float bias, float slopeBias)
{
    NullGfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_GraphicsState.key.globalDepthBias = bias;
    m_GraphicsState.key.globalSlopeBias = slopeBias;
}

GfxBuffer* GfxDeviceVKJobs::CreateBuffer(const GfxBufferDesc&, const void*)
{
    LogDeviceError("Can't create buffers from graphics jobs");
    return nullptr;
}

void GfxDeviceVKJobs::DeleteBuffer(GfxBuffer*)
{
    LogDeviceError("Can't delete buffers from graphics jobs");
}

void GfxDeviceVK::CopyContextDataFrom(const GfxDevice&)
{
    LogDeviceError("vulkan: CopyContextDataFrom call is invalid on core device.");
}

void GfxDeviceVK::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkResourceListNode(&buffer->GetResourceNode());
    const bool compute = static_cast<BufferVK*>(buffer)->IsCompute();
    const uint32_t id = buffer->GetDesc().computeBufferID;
    QuarnDelete(static_cast<BufferVK*>(buffer), kMemGfxDevice);
    if (compute && id != 0)
        FreeComputeBufferID(ComputeBufferID(id));
}

void* GfxDeviceVK::GetNativeBufferPointer(GfxBuffer* buffer)
{
    return buffer != nullptr ? reinterpret_cast<void*>(static_cast<BufferVK*>(buffer)->GetNativeBuffer()) : nullptr;
}

void GfxDeviceVK::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->Update(data, GetUploadCommandBuffer(), m_ConstantsRing, m_FenceValue, size, offset);
}

void GfxDeviceVK::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size, size_t offset)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->ReadBack(destination, size, offset, *GetUploadCommandBuffer(), [this] { FinishRendering(); });
}

void GfxDeviceVK::SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->SetCounterValue(value, *GetUploadCommandBuffer(), m_ConstantsRing, m_FenceValue);
}

void GfxDeviceVK::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    BufferVK* from = m_ImageManager->FindComputeBuffer(uint32_t(source));
    BufferVK* to = m_ImageManager->FindComputeBuffer(uint32_t(destination));
    if (from != nullptr && to != nullptr)
        from->CopyCounterTo(*to, offset, *GetUploadCommandBuffer());
}

int32_t ChooseBackBufferSampleCount(int32_t requested, VkSampleCountFlags supported)
{
    if (requested < 2)
        return 1;
    if (requested > 64)
        requested = 64;
    auto offered = [supported](int32_t count) { return (supported & VkSampleCountFlags(count)) != 0; };
    // A count that is not a power of two is no sample-count bit: the next one below is.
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

// ---- Render surfaces.

size_t GfxDeviceVK::GetRenderSurfaceRecordSize(bool) const
{
    return sizeof(RenderSurfaceVK);
}

bool GfxDeviceVK::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat)
{
    if (surface == nullptr || surface->backBuffer)
        return true;
    return CreateColorSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), *GetUploadCommandBuffer(), *m_ImageManager, GetVKTextureIdTable(),
        colorFormat);
}

bool GfxDeviceVK::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    if (surface == nullptr || surface->backBuffer)
        return true;
    return CreateDepthSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), *GetUploadCommandBuffer(), *m_ImageManager, GetVKTextureIdTable(),
        depthFormat);
}

void GfxDeviceVK::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (surface == nullptr || surface->backBuffer || surface == GetBackBufferColorSurface() || surface == GetBackBufferDepthSurface())
        return;
    ForgetDestroyedSurface(surface);
    ReleaseSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), GetVKTextureIdTable());
}

void GfxDeviceVK::ForgetDestroyedSurface(const RenderSurfaceBase* surface)
{
    auto names = [surface](const RenderPassSetup& setup) {
        return std::any_of(setup.attachments.begin(), setup.attachments.end(),
            [surface](const RenderPassAttachment& attachment) { return attachment.surface == surface; });
    };
    // The images themselves stay until the buffers recording them have finished; the
    // pass must not be resumed (by a flush, the next frame) with the surface gone.
    if (m_RenderPassState != nullptr && names(m_RenderPassState->GetSetup()))
    {
        if (m_RenderPassState->IsInsidePass() && m_CurrentCommandBuffer != nullptr)
            FinishTargetPass(*m_CurrentCommandBuffer, false, -1, RenderPassStateVK::kResolveNone);
        m_RenderPassState->ForgetSetup();
        if (m_CurrentCommandBuffer != nullptr)
            EnsureOutsideRenderPass();
    }
    if (names(m_TargetPass))
    {
        // Nothing is drawn until the targets change, as for a target without storage.
        m_TargetPass.attachments.clear();
        m_TargetPass.subPasses.clear();
        m_TargetPass.depthAttachmentIndex = -1;
    }
}

// ---- Textures.

void GfxDeviceVK::UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t, int width, int height, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), dimension, 1, data, VkExtent3D{uint32_t(width), uint32_t(height), 1}, format,
            colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y, int width,
    int height, int format, int)
{
    TextureVK* object = GetVKTextureIdTable().Find(texture);
    if (object == nullptr || width <= 0 || height <= 0 || data == nullptr)
        return;
    object->UpdateTextureSubData(*GetUploadCommandBuffer(), mipLevel, data, format, RectInt{x, y, width, height},
        VkExtent3D{uint32_t(width), uint32_t(height), 1}, uint32_t(size / size_t(height)));
}

void GfxDeviceVK::UploadTextureCube(TextureID texture, const uint8_t* data, size_t, int faceSize, int format, int mipCount,
    uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && faceSize > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimensionCube, 6, data,
            VkExtent3D{uint32_t(faceSize), uint32_t(faceSize), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTexture3D(TextureID texture, const uint8_t* data, size_t, int width, int height, int depth, int format,
    int mipCount, uint32_t uploadFlags)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0 && depth > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimension3D, 1, data,
            VkExtent3D{uint32_t(width), uint32_t(height), uint32_t(depth)}, format, 0, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t, int width, int height, int depth, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0 && depth > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimension2DArray, depth, data,
            VkExtent3D{uint32_t(width), uint32_t(height), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t, int faceSize, int count, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && faceSize > 0 && count > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimensionCubeArray, 6 * count, data,
            VkExtent3D{uint32_t(faceSize), uint32_t(faceSize), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::SetTextureParams(TextureID texture, int, const void* samplingSettings)
{
    TextureVK* object = GetVKTextureIdTable().Find(texture);
    if (object != nullptr && samplingSettings != nullptr)
        object->SetSamplerState(*static_cast<const GfxTextureParams*>(samplingSettings));
}

void GfxDeviceVK::DeleteTexture(TextureID texture)
{
    GetVKTextureIdTable().Erase(texture);
}

intptr_t GfxDeviceVK::GetNativeTexturePointer(TextureID texture)
{
    const TextureVK* object = GetVKTextureIdTable().Find(texture);
    return object != nullptr && object->GetImage() != nullptr ? intptr_t(object->GetImage()->GetImage()) : 0;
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

void SetVKProcessorCountQuery(VKProcessorCountQuery query)
{
    s_ProcessorCountQuery = query;
}

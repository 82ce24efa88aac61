/*
 * Stands in for a real graphics device: creation calls return shared or empty objects, read-backs
 * return zeroes, and the capabilities are fixed values. CreateNullGfxDevice fills the global
 * capabilities first and then builds the device, whose constructor resets the back-buffer records
 * and active targets. SetRenderTargetsImpl stores the targets that the surface queries later
 * return, with the back buffer answering for empty slots. The state objects and back-buffer
 * records are file-level and shared by all null devices, so resetting one device resets these
 * records for the others too.
 */
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

const char* const kNullDeviceVendor = "Quarn Engine Developers";

namespace
{
// Every null device shares these: one state object per kind, and the back buffer.
DeviceBlendState s_BlendState;
DeviceDepthState s_DepthState;
DeviceStencilState s_StencilState;
DeviceRasterState s_RasterState;
RenderSurfaceBase s_BackBufferColor;
RenderSurfaceBase s_BackBufferDepth;

// Fills the shared state objects during static initialisation. Its instance must stay below them
// in this file, because objects of one file are constructed in the order of their definitions.
struct NullDeviceStaticState
{
    NullDeviceStaticState()
    {
        for (GfxBlendTargetDesc& target : s_BlendState.sourceState.renderTarget)
            target = GfxBlendTargetDesc{15, 1, 0, 1, 0, 0, 0, 0};
        s_BlendState.sourceState.separateMRTBlend = 0;
        s_BlendState.sourceState.alphaToMask = 0;
        s_BlendState.sourceState.reserved = 0;
        s_DepthState.sourceState = GfxDepthState{1, 2};
        s_StencilState.sourceState = GfxStencilState{0, 255, 255, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};
        s_RasterState.sourceState = GfxRasterState{2, 0, 0.0f, 1};
        s_BackBufferColor.textureID = 0;
        s_BackBufferDepth.textureID = 0;
    }
} s_StaticState;

// Zeroing first gives every field a defined value, whatever an earlier device or
// SetBackBufferColorDepthSurface left in the record; the few fields that must not be zero follow.
void ResetBackBufferRecord(RenderSurfaceBase& record, bool color)
{
    memset(static_cast<void*>(&record), 0, sizeof(record));
    record.samples = 1;
    record.dimension = kTexDim2D;
    record.backBuffer = true;
    record.colorSurface = color;
}

// Writes straight into the global capabilities, so it replaces whatever was there, and then logs
// the strings it has just set.
void FillNullCaps()
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererString = "Null Device";
    caps.vendorString = kNullDeviceVendor;
    caps.driverVersionString = "1.0";
    caps.fixedVersionString = "NULL 1.0 [1.0]";
    caps.driverLibraryString = "(null)";
    caps.videoMemoryMB = 128.0f;
    caps.vendorID = 0;
    caps.rendererID = 0;
    caps.shaderCaps = 0xE3;
    caps.maxAnisoLevel = 0;
    caps.maxTexUnits = 16;
    caps.maxTextureSize = 4096;
    caps.maxCubeMapSize = 512;
    caps.maxRenderTextureSize = 4096;
    caps.npotSupport = 2;
    caps.hasHalfFloatFiltering = true;
    caps.hasFloatFiltering = true;
    caps.hasDepthFiltering = true;
    caps.hasMirrorOnceWrap = true;
    caps.renderTextureSupportLevel = 2;
    caps.backendFlags[0] = false;
    caps.backendFlags[1] = false;
    caps.backendFlags[4] = false;
    caps.backendFlags[11] = true;
    // No 3D textures and no rendering into cube maps (what scripts read as
    // supports3DTextures and supportsRenderToCubemap); 3D render textures stay off too.
    caps.has3DTextures = false;
    caps.hasRenderToCubemap = false;
    caps.hasRenderTo3DTexture = false;
    caps.featureFlags[11] = false;
    caps.featureFlags[12] = false;
    caps.featureFlags[13] = false;
    for (bool& supported : caps.supportsTextureFormat)
        supported = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = false;
    // Has to come after the loop, which clears every entry: format 0 is the single render texture
    // format reported as supported.
    caps.supportsRenderTextureFormat[0] = true;
    for (int32_t& limit : caps.limits)
        limit = 15;
    // The null device runs every pass.
    caps.hasSeparateMRTBlend = true;
    caps.hasBlendMinMax = true;
    caps.hasBlendLogicOps = true;
    caps.hasBlendAdvanced = true;
    caps.hasDeferredShading = true;
    caps.hasPrePassRenderLoop = true;
    caps.grabCapabilityCount = 1;
    // Render textures of the other dimensions, single-sampled; depth surfaces sample.
    caps.has2DArrayTextures = true;
    caps.hasCubeArrayTextures = true;
    caps.npotRenderTextureSupport = 2;
    caps.canSampleDepthSurfaces = true;
    PrintToLog("NullGfxDevice:\n");
    PrintToLog("    Version:  %s\n", caps.fixedVersionString.c_str());
    PrintToLog("    Renderer: %s\n", caps.rendererString.c_str());
    PrintToLog("    Vendor:   %s\n", caps.vendorString.c_str());
}
}

// The capabilities are in place before the constructor runs, and stay changed even if the
// allocation then fails and null is returned.
GfxDevice* CreateNullGfxDevice()
{
    FillNullCaps();
    void* memory = MallocWithLabel(sizeof(NullGfxDevice), 32, kMemGfxDevice, kMemoryOptionNullAllowed, "", __LINE__);
    if (memory == nullptr)
        return nullptr;
    // The object is built in place in the labelled block, so its memory belongs to kMemGfxDevice,
    // the label also given to the base constructor.
    return new (memory) NullGfxDevice();
}

NullGfxDevice::NullGfxDevice() : GfxBackendDevice(kMemGfxDevice)
{
    GfxDevice::InvalidateState();
    ResetFrameStats();
    ResetNullState();
    m_Renderer = kGfxRendererNull;
    m_MaxBufferedFrames = -1;
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    m_Context.stateChanged = true;
}

// The clean-up runs here and not in the base destructor, because virtual calls made from there
// would no longer reach this class's overrides.
NullGfxDevice::~NullGfxDevice()
{
    CleanupGeometryJobs();
    DestroyDynamicVertexBuffer();
    CleanupSharedResources();
}

DynamicVertexBuffer* NullGfxDevice::CreateDynamicVertexBuffer()
{
    return QUARN_NEW(GenericDynamicVertexBuffer, kMemGfxDevice)(*this, 1, 0, 0);
}

// Empty colour slots together with a count of 1 describe a device drawing to its back buffer: the
// surface queries turn a null slot into the back-buffer record.
void NullGfxDevice::ResetNullState()
{
    for (RenderSurfaceBase*& surface : m_ActiveColor)
        surface = nullptr;
    ResetBackBufferRecord(s_BackBufferColor, true);
    ResetBackBufferRecord(s_BackBufferDepth, false);
    m_BackBufferColor = &s_BackBufferColor;
    m_BackBufferDepth = &s_BackBufferDepth;
    m_ActiveDepth = nullptr;
    m_ActiveColorCount = 1;
}

// Copies contents, not pointers: the device's records keep their addresses, and the caller keeps
// its own surfaces. A null argument leaves the matching record as it was.
void NullGfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    RenderSurfaceBase* const records[2] = {m_BackBufferColor, m_BackBufferDepth};
    const RenderSurfaceBase* const sources[2] = {color, depth};
    for (int i = 0; i < 2; ++i)
    {
        if (records[i] == nullptr || sources[i] == nullptr)
            continue;
        memcpy(static_cast<void*>(records[i]), sources[i], sizeof(RenderSurfaceBase));
        // The copy brings the source's flag with it, so the mark is set again: the record stays a
        // back buffer whatever surface it was filled from.
        records[i]->backBuffer = true;
    }
}

// The description is ignored and the same object returned for every request, as in the three
// methods below. Callers therefore get equal pointers for different descriptions and must not free
// them.
DeviceBlendState* NullGfxDevice::CreateBlendState(const GfxBlendState&)
{
    return &s_BlendState;
}

DeviceDepthState* NullGfxDevice::CreateDepthState(const GfxDepthState&)
{
    return &s_DepthState;
}

DeviceStencilState* NullGfxDevice::CreateStencilState(const GfxStencilState&)
{
    return &s_StencilState;
}

DeviceRasterState* NullGfxDevice::CreateRasterState(const GfxRasterState&)
{
    return &s_RasterState;
}

// Nothing is drawn with the value; it is kept in the context, with the change mark raised as
// BeginFrame and EndFrame also do.
void NullGfxDevice::SetInvertCulling(bool enable)
{
    m_Context.invertCulling = enable;
    m_Context.stateChanged = true;
}

// Type, source and arguments are all ignored, so any input gives the same kind of empty program.
// DestroyGpuProgram frees it under the same memory label.
GpuProgram* NullGfxDevice::CreateGpuProgram(int32_t, const dynamic_array<uint8_t>&, CreateGpuProgramArgs&)
{
    void* memory = MallocWithLabel(sizeof(NullGpuProgram), 16, kMemGfxDevice, 0, "", __LINE__);
    return new (memory) NullGpuProgram();
}

namespace
{
// Constant-initialised: the shader runtime installs it from a static initialiser.
SubProgramDeleter s_SubProgramDeleter = nullptr;
}

void SetSubProgramDeleter(SubProgramDeleter deleter)
{
    s_SubProgramDeleter = deleter;
}

// Deletion goes through the installed function pointer, so this file needs no knowledge of how a
// sub-program was allocated.
void NullGfxDevice::DestroySubProgram(SubProgram* subProgram)
{
    if (s_SubProgramDeleter != nullptr)
        s_SubProgramDeleter(subProgram);
}

void NullGfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    QuarnDelete(program, kMemGfxDevice);
}

// The initial data is not read. The new buffer joins the device's resource list, and DeleteBuffer
// takes it out again.
GfxBuffer* NullGfxDevice::CreateBuffer(const GfxBufferDesc& desc, const void*)
{
    NullGfxBuffer* buffer = QUARN_NEW(NullGfxBuffer, kMemGfxDevice)(desc);
    LinkResourceListNode(*this, &buffer->GetResourceNode());
    return buffer;
}

void NullGfxDevice::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Unlinked before it is freed, because the list node lies inside the buffer and its neighbours
    // would otherwise point at released memory.
    UnlinkResourceListNode(&buffer->GetResourceNode());
    QuarnDelete(buffer, kMemGfxDevice);
}

// Null means an index out of range, not an empty slot. After a set-up with one colour target,
// index 1 still returns the back buffer.
RenderSurfaceBase* NullGfxDevice::GetActiveRenderColorSurface(int index) const
{
    if (index < 0 || index >= kMaxSupportedRenderTargets)
        return nullptr;
    return m_ActiveColor[index] != nullptr ? m_ActiveColor[index] : m_BackBufferColor;
}

RenderSurfaceBase* NullGfxDevice::GetActiveRenderDepthSurface() const
{
    return m_ActiveDepth != nullptr ? m_ActiveDepth : m_BackBufferDepth;
}

void NullGfxDevice::BeginFrame()
{
    m_Context.insideFrame = true;
    m_Context.stateChanged = true;
}

void NullGfxDevice::EndFrame()
{
    m_Context.insideFrame = false;
    m_Context.stateChanged = true;
}

// Position is ignored and success is returned even when nothing was written. The sizes are widened
// before they are multiplied, so a large picture does not overflow int.
bool NullGfxDevice::CaptureScreenshot(int, int, int width, int height, uint8_t* rgba32)
{
    // Nothing is rendered, so the picture is black: the caller's buffer is written
    // all the same, so that no uninitialised memory reaches an image.
    if (rgba32 != nullptr && width > 0 && height > 0)
        memset(rgba32, 0, size_t(width) * size_t(height) * 4);
    return true;
}

bool NullGfxDevice::ReadbackImage(const GfxPixelBuffer& image, int, int, int width, int height, int destinationX, int destinationY)
{
    // As CaptureScreenshot: the rectangle the read-back would fill is zeroed.
    const int bytesPerPixel = int(GetBytesPerPixel(image.format));
    if (image.data == nullptr || bytesPerPixel == 0)
        return true;
    // The rectangle is clipped to the image: destinationX -4 and width 10 clear columns 0 to 5,
    // and destinationX 96 in an image 100 wide clears only 96 to 99. A rectangle wholly outside
    // clears nothing.
    const int x0 = std::max(destinationX, 0);
    const int y0 = std::max(destinationY, 0);
    const int x1 = std::min(destinationX + width, image.width);
    const int y1 = std::min(destinationY + height, image.height);
    for (int y = y0; y < y1 && x0 < x1; ++y)
        memset(image.GetRowPtr(y) + x0 * bytesPerPixel, 0, size_t(x1 - x0) * bytesPerPixel);
    return true;
}

void NullGfxDevice::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    m_ActiveColorCount = int32_t(setup.colorCount);
    const uint32_t count = std::min<uint32_t>(setup.colorCount, kMaxSupportedRenderTargets);
    // Goes over all slots, not just the given ones, so that targets of an earlier, larger set-up
    // do not linger. The surfaces are only pointed to, so they must outlive their time as active
    // targets.
    for (uint32_t i = 0; i < uint32_t(kMaxSupportedRenderTargets); ++i)
        m_ActiveColor[i] = i < count ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
}

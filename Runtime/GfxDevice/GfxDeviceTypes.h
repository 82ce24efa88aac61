#pragma once

#include <cstdint>
#include <cstring>

// The plain records and numbers that the graphics device interface, its back ends
// and its callers share.

// Renderer ids: what API a device drives. Names by GetGfxDeviceTypeName.
typedef int32_t GfxRendererId;
constexpr GfxRendererId kGfxRendererNone = -1;
constexpr GfxRendererId kGfxRendererNull = 4;
constexpr GfxRendererId kGfxRendererOpenGLES20 = 8;
constexpr GfxRendererId kGfxRendererOpenGLES3x = 11;
constexpr GfxRendererId kGfxRendererOpenGLCore = 17;
constexpr GfxRendererId kGfxRendererVulkan = 21;

// How device calls reach the back end. 5 and 6 are only requests (decide later).
enum GfxThreadingMode : int32_t
{
    kGfxThreadingDirect = 0,
    kGfxThreadingClientOnly = 1,
    kGfxThreadingThreaded = 2,
    kGfxThreadingLegacyJobs = 3,
    kGfxThreadingNativeJobs = 4,
    kGfxThreadingJobsFromSettings = 5,
    kGfxThreadingAuto = 6,
};

// Process-wide ids of textures and compute buffers; 0 is never a valid id.
typedef int32_t TextureID;
typedef int32_t ComputeBufferID;

// Texture dimension codes of the texture system.
enum TextureDimension : int32_t
{
    kTexDimNone = 0,
    kTexDimAny = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
};

struct RectInt
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct ColorRGBAf
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Bits of GfxDevice::Clear.
enum GfxClearFlags : uint32_t
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearDepthStencil = 6,
    kGfxClearAll = 7,
};

// Render-surface load and store actions.
enum RenderSurfaceLoadAction : uint8_t
{
    kLoadActionLoad = 0,
    kLoadActionClear = 1,
    kLoadActionDontCare = 2,
};

enum RenderSurfaceStoreAction : uint8_t
{
    kStoreActionStore = 0,
    kStoreActionResolve = 1,
    kStoreActionStoreAndResolve = 2,
    kStoreActionDontCare = 3,
};

// Flag bits of a render surface.
enum RenderSurfaceFlags : uint32_t
{
    // Set by the device on a surface it handed to the XR device, when the XR device
    // answers that cameras never render into it: it only receives copies of the XR
    // device's own intermediate eye textures.
    kSurfaceVRCopiesOnly = 0x1,
    kSurfaceCreateMipmap = 0x2,
    kSurfaceCreateSRGB = 0x4,
    kSurfaceCreateShadowMap = 0x8,
    kSurfaceCreateRandomWrite = 0x10,
    kSurfaceCreateDepthOption = 0x20,
    // Asked for (a surface that needs no storage of its own), or set by the device
    // when its creation failed.
    kSurfaceCreateNoStorage = 0x40,
    kSurfaceCreateFailed = 0x40,
    kSurfaceCreateAutoGenerateMips = 0x80,
    kSurfaceCreateVRUsage = 0x200,
    kSurfaceCreateAllocatedByVRDevice = 0x400,
    kSurfaceCreateDynamicScale = 0x100,
    kSurfaceCreateNoDepthScale = 0x1000,
    kSurfaceCreateNoDepth = 0x1000,
    kSurfaceCreateMemoryless = 0x2000,
    kSurfaceCreateKeepStoreAction = 0x4000,
    kSurfaceCreateMultisampledTexture = 0x4000,
    kSurfaceCreateTopDown = 0x8000,
    kSurfaceCreateNoFlip = 0x8000,
};

// The first part of every back end's render-surface record; a back end appends its
// own fields and reports the whole size through GfxDevice::GetRenderSurfaceRecordSize.
struct RenderSurfaceBase
{
    TextureID textureID;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t samples;
    uint32_t flags;
    int32_t dimension;
    uint8_t loadAction;
    uint8_t storeAction;
    bool colorSurface;
    bool backBuffer;
    RenderSurfaceBase* resolveSurface;
};
static_assert(sizeof(RenderSurfaceBase) == 40, "the base record is 40 bytes");

constexpr int kMaxSupportedRenderTargets = 8;

// What GfxDevice::SetRenderTargets takes.
struct RenderTargetSetup
{
    RenderSurfaceBase* color[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depth = nullptr;
    uint32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubeFace = -1;
    int32_t depthSlice = 0;
    uint32_t flags = 0;
    uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;
};

static_assert(sizeof(RenderTargetSetup) == 112, "the render-target setup is 112 bytes");

// Bits of the render-target setup flags that the render-pass emulation sets.
constexpr uint32_t kRenderTargetFlagSubPass = 0x20;
constexpr uint32_t kRenderTargetFlagReadOnlyDepth = 0x40;

// Clear values of an attachment: RGBA for colour, depth and stencil for depth.
union RenderPassClearValue
{
    float color[4];
    struct
    {
        float depth;
        uint32_t stencil;
        uint32_t unused[2];
    } depthStencil;
};

struct RenderPassAttachment
{
    RenderSurfaceBase* surface = nullptr;
    uint32_t loadAction = kLoadActionLoad;
    uint32_t storeAction = kStoreActionStore;
    RenderPassClearValue clear = {};
    // Bits 0-19 depth slice, 20-27 mip level, 28-31 cube face.
    uint32_t packedTarget = 0;
};

inline uint32_t PackRenderPassTarget(int32_t depthSlice, int32_t mipLevel, int32_t cubeFace)
{
    return (uint32_t(depthSlice) & 0xFFFFFu) | ((uint32_t(mipLevel) & 0xFFu) << 20) | ((uint32_t(cubeFace) & 0xFu) << 28);
}

// Render-pass records use the engine's array; the include stays below the plain
// records so that they stand without it.
#include "Runtime/utilities/dynamic_array.h"

struct RenderPassSubPass
{
    dynamic_array<int32_t> inputAttachments{kMemDynamicArray};
    dynamic_array<int32_t> colorAttachments{kMemDynamicArray};
    // The sub-pass also reads the depth attachment (read-only depth).
    uint8_t flags = 0;
};

// What GfxDevice::BeginRenderPass takes.
struct RenderPassSetup
{
    dynamic_array<RenderPassSubPass> subPasses{kMemDynamicArray};
    dynamic_array<RenderPassAttachment> attachments{kMemDynamicArray};
    int32_t depthAttachmentIndex = -1;
};

// The actions one sub-pass of the emulated render pass applies.
struct RenderPassSubPassActions
{
    dynamic_array<int32_t> colorLoadActions{kMemDynamicArray};
    dynamic_array<int32_t> colorStoreActions{kMemDynamicArray};
    int32_t depthLoadAction = kLoadActionLoad;
    int32_t depthStoreAction = kStoreActionStore;
};

// Render-state descriptions and the shared state objects a device makes of them.
struct GfxBlendTargetDesc
{
    uint8_t writeMask;
    uint8_t srcBlend;
    uint8_t dstBlend;
    uint8_t srcBlendAlpha;
    uint8_t dstBlendAlpha;
    uint8_t blendOp;
    uint8_t blendOpAlpha;
    uint8_t reserved;
};

struct GfxBlendState
{
    GfxBlendTargetDesc renderTarget[kMaxSupportedRenderTargets];
    uint8_t separateMRTBlend;
    uint8_t alphaToMask;
    uint16_t reserved;
};

struct GfxDepthState
{
    uint8_t depthWrite;
    uint8_t depthFunc;
};

struct GfxStencilFaceDesc
{
    uint8_t func;
    uint8_t pass;
    uint8_t fail;
    uint8_t zFail;
};

struct GfxStencilState
{
    uint8_t stencilEnable;
    uint8_t readMask;
    uint8_t writeMask;
    uint8_t reserved;
    GfxStencilFaceDesc front;
    GfxStencilFaceDesc back;
};

struct GfxRasterState
{
    int32_t cullMode;
    int32_t depthBias;
    float slopeScaledDepthBias;
    uint8_t depthClip;
};

// The state objects: the description they were made from. Back ends derive from
// them to add their API objects.
struct DeviceBlendState
{
    GfxBlendState sourceState;
};
struct DeviceDepthState
{
    GfxDepthState sourceState;
};
struct DeviceStencilState
{
    GfxStencilState sourceState;
};
struct DeviceRasterState
{
    GfxRasterState sourceState;
};

// A node of a device's intrusive resource list: every back-end resource embeds one.
struct GfxResourceListNode
{
    GfxResourceListNode* prev = nullptr;
    GfxResourceListNode* next = nullptr;
    uint64_t byteSize = 0;
    uint64_t backendData = 0;
    // 0: a buffer counted as geometry memory.
    int32_t kind = 0;
};

// The 32-byte description of a device buffer; the size is 32-bit: the threaded device's ring carries buffer data in 32-bit lengths.
struct GfxBufferDesc
{
    uint32_t size = 0;
    int32_t target = 0;
    int32_t usage = 0;
    uint32_t stride = 0;
    uint32_t flags = 0;
    // The compute buffer id a compute buffer (target bits 0x7C) is known by; 0: the
    // device gives it one.
    uint32_t computeBufferID = 0;
    uint32_t reserved[2] = {};
};
static_assert(sizeof(GfxBufferDesc) == 32, "the buffer description is 32 bytes");

// The device-buffer base shared by the back ends' and the client's buffers.
class GfxBuffer
{
public:
    explicit GfxBuffer(const GfxBufferDesc& desc) : m_Desc(desc) {}
    virtual ~GfxBuffer() = default;

    const GfxBufferDesc& GetDesc() const { return m_Desc; }
    GfxResourceListNode& GetResourceNode() { return m_ResourceNode; }

private:
    GfxResourceListNode m_ResourceNode;
    GfxBufferDesc m_Desc;
};

// One vertex channel of a layout: which stream, where in the vertex, its format
// and its component count.
struct ChannelInfo
{
    uint8_t stream;
    uint8_t offset;
    uint8_t format;
    uint8_t dimension;
};

constexpr int kShaderChannelCount = 8;

// A vertex channel layout (eight channels in channel order), the key of the
// vertex-declaration cache and the channel description of a mesh's vertex data.
struct ChannelLayout
{
    ChannelInfo channels[kShaderChannelCount];

    bool operator==(const ChannelLayout& other) const { return memcmp(channels, other.channels, sizeof(channels)) == 0; }
};
static_assert(sizeof(ChannelLayout) == 32, "a channel layout is 32 bytes");
// The device code's older name of the same type.
using VertexChannelLayout = ChannelLayout;

// The device's object for a vertex layout; back ends derive from it.
class VertexDeclaration
{
public:
    virtual ~VertexDeclaration() = default;
};

// A vertex stream of a draw.
struct VertexStreamSource
{
    GfxBuffer* buffer = nullptr;
    uint32_t stride = 0;
};

// One draw range: eight 32-bit words. Word 0 is the topology, word 6 the instance
// count, word 7 the base instance.
struct DrawBuffersRange
{
    uint32_t topology = 0;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t baseInstance = 0;
};
static_assert(sizeof(DrawBuffersRange) == 32, "a draw range is eight words");

// A sampler record of a program's parameter stream: bind point and sampler state.
struct GfxSamplerBinding
{
    int32_t bindPoint;
    uint32_t samplerState;
};

// A texture bound to a unit.
// What a native plug-in's texture-update callback is given (events 7 before and 8
// after the upload): the callback may point the data at level 0 of the whole texture,
// bytesPerPixel bytes per texel in the texture's format.
struct TextureUploadUpdate
{
    void* data;
    TextureID textureID;
    int32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerPixel;
    uint32_t userData;
};
static_assert(sizeof(TextureUploadUpdate) == 32, "the plug-in texture-update record is 32 bytes");
typedef void (*TextureUpdateCallback)(int32_t eventID, void* data);
constexpr int32_t kTextureUpdateEventBegin = 7;
constexpr int32_t kTextureUpdateEventEnd = 8;

struct GfxTextureParam
{
    int32_t unit;
    int32_t samplerIndex;
    uint8_t multisampled;
    uint8_t reserved[3];
    TextureID textureID;
};

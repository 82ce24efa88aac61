#pragma once

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/DeviceStateBlock.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/CallbackArray.h"
#include "Runtime/utilities/VersionedIndexAllocator.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// GfxDevice: the one road from the engine to the GPU.
//
// How to use it: take the calling thread's device from GetGfxDevice (never keep one
// across threads) and call its operations. A device that does not support a feature
// keeps the base behaviour (nothing, false, 0 or null), and callers read that as
// "not supported". Validation failures (render targets, render passes, stereo
// matrices) are logged as errors and change nothing. Objects the device creates
// (state objects, buffers, programs, surfaces) are released through the device that
// made them; state objects are shared and never released by callers.
//
// The base class carries the state every device shares (matrices and the built-in
// shader values, render-target and render-pass state, statistics, the resource list)
// and a working default for most operations; the back ends override what their API
// needs, and every concrete device implements the pure operations.
//
// Threads: a device is used from the thread that owns it. The id counters, the shared
// texture map and reference-count releases are safe from any thread.

class GpuProgram;
class JobBatchDispatcher;
struct CreateGpuProgramArgs;
class SubProgram;
class GfxPropertyValues;
class ImmediateModeRenderer;
struct GfxPixelBuffer;
struct GraphicsContextHandle;
struct GPUFence;
class GfxTimerQuery;
class ThreadSharedObject;
class GfxCountedRecord;
struct GPUSkinningInfo;
struct SkinningData;
class DeviceDisplayList;
struct GpuProgramBindings;
struct TextureUploadUpdate;
struct AsyncUploadRequest;
struct ComputeProgram;
struct ComputeShaderKernel;
struct ComputeShaderCB;
struct ComputeProgramUniform;
struct ComputeResourceBindings;

typedef void (*GfxPluginRenderCallback)(int32_t eventID);
typedef void (*GfxPluginRenderCallbackWithData)(int32_t eventID, void* data);
typedef void (*GfxAsyncCommandFunction)(void* record, void* userData);

// The vertices a GPU skinning call reads: the mesh's vertex buffer and the stride of
// its first stream (where positions, normals and tangents are).
struct GfxSkinSource
{
    GfxBuffer* vertexBuffer;
    uint64_t stride;
};
static_assert(sizeof(GfxSkinSource) == 16, "the skin source is two 8-byte words");

// How a device reads a skinning record and gives it back: told by the skinned-mesh
// code before its first record exists (a skinning record is that code's type, not the
// device's). Without it the device reads no pose and gives nothing back. Any thread.
struct GfxSkinningRecordAccess
{
    // The record's bone count (fixed before the record is handed out).
    int32_t (*boneCount)(const SkinningData* record);
    // Waits for the job that writes the record's bone matrices and answers them (64
    // bytes each).
    const void* (*waitForPose)(SkinningData* record);
    // Gives back one reference.
    void (*release)(SkinningData* record);
};
void SetGfxSkinningRecordAccess(const GfxSkinningRecordAccess* access);
// 0 and null without the access (or for null).
int32_t GetGfxSkinningBoneCount(const SkinningData* record);
const void* WaitForGfxSkinningPose(SkinningData* record);
void ReleaseGfxSkinningRecord(SkinningData* record);

// The built-in skinning compute shader ("internalskinning.compute") as the area that
// owns compute shaders offers it to the device base, which skins by compute through
// it. find runs on the main thread only; the other three act on the shader through the
// calling thread's device, as its own operations do.
struct GfxSkinningShaderAccess
{
    // The loaded shader, null when the built-in resources do not hold it.
    void* (*find)();
    void (*setInt)(void* shader, FastPropertyName name, int32_t value);
    void (*setBuffer)(void* shader, uint32_t kernel, FastPropertyName name, ComputeBufferID buffer);
    void (*dispatch)(void* shader, uint32_t kernel, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);
};
// Installing (or removing) an access forgets what an earlier one found.
void SetGfxSkinningShaderAccess(const GfxSkinningShaderAccess* access);
// Whether the skinning shader is there. The first call on the main thread looks it up
// (a miss turns GraphicsCaps' compute skinning off, so meshes skin on the CPU); other
// threads and later calls only read that answer, false until it exists.
bool ResolveGfxSkinningShader();
// The shader found is going away: it is forgotten, and the next main-thread call looks
// up again. Other objects are ignored.
void ForgetGfxSkinningShader(const void* shader);
// The skinning kernel for bones per vertex (1, 2 or 4) and the channels present.
uint32_t GfxSkinningKernelIndex(uint32_t bonesPerVertex, bool hasNormals, bool hasTangents);

// The data of IssuePluginCustomBlit: the source texture (0 for none), the destination
// colour surface (null for none), the command, the user data and flags. The callback
// is handed the record with the destination as the back end's own surface.
struct GfxPluginBlitParameters
{
    uint32_t sourceTexture;
    uint32_t pad0;
    RenderSurfaceBase* destination;
    int32_t command;
    int32_t userData;
    int32_t userFlags;
    uint32_t pad1;
};

// The device's context data: the built-in value block and the transform and render
// state after it, copied as one record by SaveBuiltinValues and RestoreBuiltinValues.
struct GfxDeviceContextData
{
    BuiltinShaderValues builtins;
    Matrix4x4f worldMatrix;
    Matrix4x4f projectionMatrix;
    Matrix4x4f worldViewMatrix;
    bool worldViewDirty;
    bool insideFrame;
    int32_t cubeFace;
    int32_t mipLevel;
    int32_t depthSlice;
    int32_t xrFlag;
    int32_t singlePassStereo;
    int32_t stereoEyeMask;
    bool invertProjection;
    bool invertCulling;
    int32_t forcedCullMode;
    float globalDepthBias;
    float globalSlopeDepthBias;
    bool stateChanged;
};

// Bits of the change mask the back ends read before a draw.
enum GfxDeviceChangeMask : uint32_t
{
    kGfxChangedView = 1,
    kGfxChangedProjection = 2,
};

// The default bodies below keep the parameter names, so that the declaration
// documents every operation; they ignore what they do not need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class GfxDevice
{
public:
    explicit GfxDevice(MemoryLabel label);
    virtual ~GfxDevice();

    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // ---- The virtual operations, in declaration order ----
    virtual void InvalidateState();
    virtual void BeforePluginRender();
    virtual void AfterPluginRender();
    virtual int GetRendererLevel() const { return 0; }
    virtual void SetActiveTier(int tier);
    virtual void SetMaxBufferedFrames(int count) { m_MaxBufferedFrames = count; }
    virtual void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) = 0;
    virtual void SetInvertProjectionMatrix(bool enable);
    virtual void RenderTargetBarrier() {}
    virtual int GetParallelRenderingThreadCount(int itemCount) const;
    virtual int GetMinItemsPerRenderJob() const { return 128; }

    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) = 0;
    virtual void SetStencilRefOnly(int32_t stencilRef) { m_StencilRef = stencilRef; }
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetInvertCulling(bool enable) = 0;
    virtual void SetForceCullMode(int32_t cullMode) = 0;
    virtual void SetWireframe(bool enable) = 0;
    virtual bool GetWireframe() const = 0;

    virtual void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix);
    virtual void SetViewMatrix(const Matrix4x4f& matrix);
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix);
    virtual void UpdateViewProjectionMatrix();
    virtual void UpdateStereoMatrices(int eye);
    virtual void SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix);
    virtual void GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const;
    virtual void SetStereoEyeValue(int eye, const float value[4], bool deferred);
    virtual void SetStereoEyeValuePair(const float left[4], const float right[4]);
    virtual void ReservedStereoHook() {}
    virtual void SetStereoEyeMask(int32_t mask);
    virtual void SaveBuiltinParameters();
    virtual void RestoreBuiltinParameters();
    virtual const Matrix4x4f& GetWorldViewMatrix() const;
    virtual const Matrix4x4f& GetWorldMatrix() const { return m_Context.worldMatrix; }
    virtual const Matrix4x4f& GetViewMatrix() const { return m_Context.builtins.matrices[kBuiltinMatrixView]; }
    virtual const Matrix4x4f& GetProjectionMatrix() const { return m_Context.projectionMatrix; }
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const { return m_Context.builtins.matrices[kBuiltinMatrixProjection]; }
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesOpenGLConventions, bool invertY) const;
    virtual void SetWorldMatrixMirrored(bool mirrored) = 0;
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual RectInt GetViewportForReadback() const { return GetViewport(); }
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    virtual void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) = 0;
    virtual void SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers) {}
    virtual void SetTextureParams(TextureID texture, int dimension, const void* samplingSettings) = 0;
    // The draw's own property values (a sheet's GetDeviceValues), read before the call
    // returns.
    virtual void SetShaderProperties(const GfxPropertyValues& properties) = 0;
    virtual void SetShaderPropertiesReferenced(const GfxPropertyValues& properties) { SetShaderProperties(properties); }
    virtual GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args);
    virtual void SetShadersMainThread(const GpuProgramBindings& programs) = 0;
    // Devices with prepared parameter buffers (graphics-jobs devices) take the per-stage
    // records over values the pass set-up prepared into a temporary buffer; the records'
    // streams point into `prepared`. Other devices are never asked.
    virtual void SetShadersPrepared(const dynamic_array<uint8_t>& /*prepared*/, const GpuProgramBindings& stages) { SetShadersMainThread(stages); }
    bool UsesPreparedParameterBuffers() const { return m_UsesPreparedParameterBuffers; }
    // Devices that prepare the stages' values themselves (the threaded client, which
    // notes where each value came from so that a display list can refresh it) take
    // the programs and parameter tables of the stages with the per-draw and the global
    // values here (each may be null), instead of prepared values. The base prepares
    // them and calls SetShadersPrepared.
    bool PreparesShaderValues() const { return m_PreparesShaderValues; }
    virtual void SetShadersWithProperties(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
        const GfxPropertyValues* globalProperties);
    virtual bool IsShaderActive(int shaderStage) const = 0;
    virtual void DestroySubProgram(SubProgram* subProgram) = 0;
    virtual void DestroyGpuProgram(GpuProgram* program);
    virtual void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) {}
    virtual void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) {}
    virtual void AllocateConstantBufferData(void** outData, const uint64_t* keys, const uint32_t* sizes, int count);
    virtual void CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count);

    virtual GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) = 0;
    virtual void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) = 0;
    virtual void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) = 0;
    virtual void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) = 0;
    virtual void DeleteBuffer(GfxBuffer* buffer) = 0;
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) { return nullptr; }
    // The shared buffer of default vertices (type 0: 16-byte colours, type 1: 28-byte
    // normal and tangent) for at least vertexCount vertices, grown on demand; drawn
    // with GetDefaultVertexStride.
    virtual GfxBuffer* GetDefaultVertexBuffer(int defaultType, int vertexCount);
    virtual void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels) {}
    virtual void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
        ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels) {}
    // Maps each request's buffer ranges, hands the pointers to its job data and runs
    // the function once per request on the job workers, each into its fence.
    virtual void ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count);
    // Lays the jobs out in one chunk of the dynamic vertex buffer (each at a running
    // offset rounded up to its own stride), fills the records' pointers and runs the
    // function once per record index with the completion after them; the chunk goes
    // to outChunk and is released with its counts once the jobs are done.
    virtual JobWaitHandle ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
        DynamicGeometryJobRecord* records, int count, int topology, ChunkHandle& outChunk);
    // Waits for a live fence's job and unmaps its buffers; a fence no longer live is ignored.
    virtual void WaitOnGeometryJobFence(uint32_t fence);
    // Finishes every geometry job and the pending dynamic chunk; every fence becomes free.
    virtual void EndGeometryJobFrame();
    virtual void SyncPendingJobs();
    // Dynamic batching: small meshes copied (transformed) into one chunk and drawn with
    // one call. Begin answers the chunk's vertex memory, null when no chunk was granted
    // (the batch is then inactive: meshes are not added and nothing is drawn).
    virtual void* BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
        VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology);
    // Adds one mesh: indices (16-bit) offset by the vertices written so far, vertices
    // transformed by `transform` (flags and constant as TransformVerticesForBatch takes them).
    virtual void DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant);
    virtual void EndDynamicBatching(uint32_t transformType);
    virtual void CountSetPassCall() { ++m_Stats.m_Draw.setPassCalls; }
    // The caller's reference of a mesh's geometry or a texture's pixels, given back
    // once the commands queued before have run (a device that runs commands at once
    // does nothing: the caller drops its own reference).
    virtual void ReleaseSharedMeshData(GfxCountedRecord* data) {}
    virtual void ReleaseSharedTextureData(GfxCountedRecord* data) {}
    virtual void ReleaseRefCountedObject(ThreadSharedObject* object) {}
    // GPU skinning. A device that skins answers a skinning state from
    // CreateGPUSkinningInfo (the base answers null, and skinned meshes are skinned on the
    // CPU). One renderer's frame is one skinning record of the skinned-mesh code: the
    // call that receives it (UpdateSkinSourceData, or UpdateSkinBonePoses for the compute
    // form) takes over the caller's reference, waits for the job that writes its bone
    // matrices before it reads them, and gives the reference back with
    // ReleaseGfxSkinningRecord once it no longer reads them (the base at once).
    virtual GPUSkinningInfo* CreateGPUSkinningInfo() { return nullptr; }
    // Whether CreateGPUSkinningInfo answers skinning states: a layer in front of the
    // device (the threaded client) answers none either when it does not, so that the
    // meshes are skinned on the CPU rather than drawn from buffers nothing writes. Any
    // thread; the answer never changes.
    virtual bool CreatesGPUSkinningInfo() const { return false; }
    virtual void DeleteGPUSkinningInfo(GPUSkinningInfo* info) {}
    // The skinning state takes the record's pose.
    virtual void UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record);
    // Skins vertexCount vertices of source with the influences in skinBuffer
    // (bonesPerVertex each) and the state's pose into output; channels is the source
    // stream's channel mask; lastInBatch marks the frame's last GPU-skinned renderer,
    // after which the device may finish its batch.
    virtual void SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch) {}
    // The compute form: the pose comes from boneBuffer, filled by UpdateSkinBonePoses.
    // The base dispatches the built-in skinning shader's kernel for bonesPerVertex and
    // the channels (positions, optionally normals and tangents, nothing else), one
    // thread per vertex in groups of 64; every buffer is bound by its compute buffer
    // id. Without the shader, for other channels, or when this is not the calling
    // thread's device, it does nothing.
    virtual void SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer,
        GfxBuffer* output, uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels);
    // Writes the record's bone matrices (64 bytes each) into boneBuffer; the base waits
    // for the pose, writes it with SetComputeBufferData and gives the record back.
    virtual void UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record);

    virtual RenderSurfaceBase* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth,
        int dimension, int colorFormat, uint32_t surfaceFlags);
    virtual RenderSurfaceBase* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth,
        int dimension, int depthFormat, uint32_t surfaceFlags);
    virtual void DestroyRenderSurface(RenderSurfaceBase*& surface);
    virtual void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) = 0;
    virtual void ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) {}
    virtual void DiscardContents(RenderSurfaceBase* surface) = 0;
    // The surface's contents are expected to be kept although nothing cleared or
    // discarded them (a hint for tile-based devices; nothing here).
    virtual void MarkSurfaceRestoreExpected(RenderSurfaceBase* surface) {}
    // Hints when a pooled render texture's surfaces go back to the pool or are handed
    // out again (for devices that keep per-surface memory); nothing here.
    virtual void ColorSurfacePoolHook(RenderSurfaceBase* surface, bool flag) {}
    virtual void DepthSurfacePoolHook(RenderSurfaceBase* surface, bool flag) {}
    virtual void ColorSurfaceReuseHook(RenderSurfaceBase* surface, int first, int second, uint8_t third, float fourth) {}
    virtual void DepthSurfaceReuseHook(RenderSurfaceBase* surface, int selector, int first, int second, uint8_t third, float fourth) {}
    // Whether a multisampled surface's contents are kept (4) or may go (0), and the
    // depth surface of a target about to be drawn: hints for tile-based devices, which
    // the OpenGL and Vulkan back ends leave empty.
    virtual void SurfaceUsageHint(RenderSurfaceBase* surface, uint32_t usage) {}
    virtual void DepthSurfaceHint(RenderSurfaceBase* surface) {}
    virtual void IgnoreActiveTargetsContents() {}
    // Given before a pass draws into a target it did not set up through a clear (a
    // shadow map, the reflections, a fake light buffer, or a forward loop that keeps
    // the target's contents): whatever the device tracks about the active surfaces'
    // contents starts over. Nothing in the base device nor on OpenGL.
    virtual void ResetActiveRenderSurfaceState() {}
    // Given after a pass makes a stand-in target active (a fake light buffer) with the
    // depth surface the camera's target keeps: the device may treat that depth as the
    // one in use. Same contract on the threaded client as the reset above; nothing in
    // the base device nor on OpenGL.
    virtual void SetActiveDepthSurfaceHint(RenderSurfaceBase* depth) {}
    virtual void IgnoreSurfaceContents(RenderSurfaceBase* surface) {}
    virtual RenderSurfaceBase* GetActiveRenderColorSurface(int index) const = 0;
    virtual RenderSurfaceBase* GetActiveRenderDepthSurface() const = 0;
    virtual int GetActiveRenderTargetCount() const = 0;
    virtual int GetActiveRenderTargets(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth) const;
    virtual int GetCurrentTargetWidth() const;
    virtual int GetCurrentTargetHeight() const;
    virtual bool IsCurrentTargetBackBuffer() const;
    virtual RenderSurfaceBase* GetBackBufferColorSurface() const { return m_BackBufferColor; }
    virtual RenderSurfaceBase* GetBackBufferDepthSurface() const { return m_BackBufferDepth; }
    virtual void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    virtual void SetScalableBufferFactors(const void* scaleRecord) {}
    virtual size_t GetRenderSurfaceRecordSize(bool colorSurface) const = 0;
    virtual RenderSurfaceBase* AllocRenderSurface(bool colorSurface);
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface);
    virtual bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) = 0;
    virtual bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) = 0;
    virtual void SetColorSurfaceInUse(RenderSurfaceBase* surface, bool inUse) {}
    virtual void SetDepthSurfaceInUse(RenderSurfaceBase* surface, bool inUse) {}
    virtual void SetColorSurfaceSampling(RenderSurfaceBase* surface, int filter, int wrap, int anisotropy, float mipBias) {}
    virtual void SetDepthSurfaceSampling(RenderSurfaceBase* surface, int view, int filter, int wrap, int anisotropy, float mipBias) {}
    virtual void ScaleRenderSurface(RenderSurfaceBase* surface, float widthFactor, float heightFactor) {}
    virtual void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) = 0;
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source);
    virtual void SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture) {}
    virtual bool IsRenderTargetSizeSupported(int width, int height) const;
    virtual void SetMultisampleSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) {}

    virtual TextureID CreateTextureID();
    virtual void FreeTextureID(TextureID texture) {}
    // The id stands for a texture made outside the device (a plug-in's, the XR device's);
    // the dimension (kTexDim*) tells the back end how to bind it.
    virtual void UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension);
    virtual void ReleaseExternalTexture(TextureID texture);
    virtual void UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width, int height,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y,
        int width, int height, int format, int colorSpace) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
        uint32_t uploadFlags, int colorSpace) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
        int format, int mipCount, uint32_t uploadFlags) = 0;
    virtual void DeleteTexture(TextureID texture) = 0;
    virtual void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) {}
    virtual void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) {}
    virtual void GenerateMips(RenderSurfaceBase* surface) {}
    // Device-side copies between textures of matching layout (callers check it): the
    // whole texture, one element's mip level, or a rectangle of one; an element is a
    // face, slice or cube face (cubemap x 6 + face). The mip counts are the textures'.
    virtual void CopyTexture(TextureID source, TextureID destination) {}
    virtual void CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
        int destinationElement, int destinationMip, int destinationMipCount) {}
    virtual void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY,
        int width, int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
        int destinationX, int destinationY) {}
    virtual void CreateSparseTexture(TextureID texture, int width, int height, int graphicsFormat, int mipCount, int& outTileWidth, int& outTileHeight)
    {
        outTileWidth = 1;
        outTileHeight = 1;
    }
    virtual void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size, int rowPitch) {}
    virtual int GetPresentStage() const = 0;
    // True for a device whose frame the player presents in its end-of-frame present
    // stage, right after rendering, as it does a threaded device's (its statistics then
    // run to the frame's end too), instead of at the start of the next frame.
    virtual bool PresentsAtEndOfFrame() const { return false; }
    virtual void CommitVertexDeclarations() {}
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    virtual void PresentFrameWithBlitPass(int32_t blitPass) { PresentFrame(); }
    // Ends the dynamic-buffer frame `frame` (the value AdvanceDynamicBufferFrame answered).
    virtual void AdvanceDynamicVertexBufferFrame(uint32_t frame);
    virtual bool IsValidState() { return true; }
    virtual bool HandleInvalidState() { return true; }
    virtual void Flush() {}
    // Submits what was recorded and waits until it has run (the Vulkan device); other
    // devices do nothing.
    virtual void FinishCommands() {}
    virtual void FinishRendering() = 0;
    virtual uint32_t InsertCPUFence() { return 0; }
    virtual uint32_t GetNextCPUFence() { return 0; }
    virtual void WaitOnCPUFence(uint32_t fence) {}
    virtual void AcquireThreadOwnership() {}
    virtual void ReleaseThreadOwnership() {}
    // Immediate-mode drawing forwards to the immediate-mode renderer once it exists.
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int unit, float x, float y, float z);
    // The vertices carry the channels of the mask (the one Material::SetPass returned);
    // -1 gives all of them.
    virtual void ImmediateBegin(int primitive, int32_t channelMask = -1);
    // True when a primitive was open.
    virtual bool ImmediateEnd();
    virtual bool BeginRecording() { return false; }
    // Ends a recording: on success hands out the recording (one reference, the
    // caller's) after playing it once with the properties; false and null otherwise.
    virtual bool EndRecording(DeviceDisplayList** outDisplayList, const GfxPropertyValues* properties)
    {
        *outDisplayList = nullptr;
        return false;
    }
    // The buffer holds width x height RGBA8 pixels.
    virtual bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) = 0;
    // Copies width x height pixels at (x, y) of the bound colour target into the buffer
    // at (destinationX, destinationY), converted into the buffer's format; false when
    // nothing was read.
    virtual bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) = 0;
    virtual void BeforeDrawCall() = 0;
    virtual void AfterDrawCall(int count, const void* data, size_t size) {}
    virtual void SetActiveContext(GraphicsContextHandle* context) {}
    virtual void ResetFrameStats() { m_Stats.Reset(); }
    virtual void BeginFrameStats() { m_Stats.BeginTiming(); }
    virtual void EndFrameStats() { m_Stats.EndTiming(); }
    virtual void SaveDrawStats();
    virtual void RestoreDrawStats();
    virtual void SynchronizeStats() {}
    // Ends one frame's statistics interval on the main thread's device and starts the
    // next, so that the back ends count every frame's draws: the timing stops, the
    // finished frame's draw counts become GetLastFrameDrawCounts, the record is cleared
    // and the timing starts again. A threaded client takes the counts of the device
    // thread's last snapshot, a frame or two old. The player calls it once a frame,
    // where the frame statistics are reset.
    void RestartFrameStats();
    virtual void SetGlobalDepthBias(float bias, float slopeBias);
    virtual void GetGlobalDepthBias(float& bias, float& slopeBias) const;
    virtual void ReservedProfilerHookA() {}
    virtual void ReservedProfilerHookB() {}
    virtual void ReservedProfilerHookC() {}
    virtual GfxTimerQuery* CreateTimerQuery() { return nullptr; }
    virtual void DeleteTimerQuery(GfxTimerQuery* query) {}
    virtual void BeginTimerQueries() {}
    virtual void EndTimerQueries() {}
    virtual int ReservedProfilerQuery() { return 0; }
    virtual void SetTextureName(TextureID texture, const char* name) {}
    virtual void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) {}
    virtual void SetBufferName(GfxBuffer* buffer, const char* name) {}
    virtual void SetGpuProgramName(GpuProgram* program, const char* name) {}
    virtual void SetComputeProgramName(ComputeProgram* program, const char* name) {}
    virtual int GetDefaultRenderTextureFormat() const { return 0; }
    virtual int GetDefaultHDRRenderTextureFormat() const { return 2; }
    virtual void* GetNativeGfxDevice() { return nullptr; }
    virtual intptr_t GetNativeTexturePointer(TextureID texture) { return 0; }
    virtual void* GetNativeBufferPointer(GfxBuffer* buffer) { return nullptr; }
    virtual void* GetNativeRenderBufferPointer(RenderSurfaceBase* surface) { return surface; }
    virtual void IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data);
    // data: a GfxPluginBlitParameters record (or null).
    virtual void IssuePluginCustomBlit(GfxPluginRenderCallbackWithData callback, void* data) { IssuePluginEventAndData(callback, 6, data); }
    virtual void IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update) {}
    // Sends the render event to the native plug-ins (SendPluginRenderEvent).
    virtual void IssuePluginEvent(int32_t eventID);
    virtual void IssuePluginEventWithCallback(GfxPluginRenderCallback callback, int32_t eventID);
    virtual ComputeBufferID CreateComputeBufferID();
    virtual void FreeComputeBufferID(ComputeBufferID buffer) {}
    virtual void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) {}
    virtual void GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset) {}
    virtual void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) {}
    virtual void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) {}
    virtual void SetRandomWriteTargetTexture(int index, TextureID texture) {}
    virtual void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) {}
    virtual void ClearRandomWriteTargets() {}
    virtual bool HasRandomWriteTargets() const { return false; }
    virtual ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) { return nullptr; }
    virtual void DestroyComputeProgram(ComputeProgram*& program) {}
    virtual void BindComputeKernel(void* kernel) {}
    virtual void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) {}
    virtual void DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers) {}
    virtual void SetComputeUniform(ComputeProgram* program, int parameter, size_t size, const void* data) {}
    virtual void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t bindings, const uint8_t* data,
        const uint32_t* sizes) {}
    virtual void UpdateComputeResources(ComputeProgram* program, const void* textures, const void* buffers, const void* samplers,
        const void* randomWriteTargets) {}
    virtual void SetComputeProgram(ComputeProgram* program) {}
    // A compute shader's kernel preparation (the records are the compute shader's):
    // fills the kernel's uniform list from the program and may rewrite the kernel's
    // binding lists and the variant's constant-buffer list; nothing for a null program.
    virtual void ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms, bool resourcesResolved) {}
    virtual void SetComputeUniform(ComputeProgram* program, const ComputeProgramUniform& uniform, size_t size, const void* data) {}
    // Uploads the buffers whose dirty bit is set (data + offsets[i], sizes[i] bytes)
    // and binds each one whose binding is not negative.
    virtual void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
        const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) {}
    virtual void UpdateComputeResources(const ComputeResourceBindings& bindings) {}
    virtual void DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ) {}
    virtual void DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset) {}
    virtual void SetExecutionQueue(int queue) {}
    // The queue the following commands go to: 3 the graphics queue, other values an
    // async-compute queue type. It is the execution queue under the command buffers'
    // name, so that a back end (and the client, which sends it to its worker) sees one
    // operation; devices without async compute (GL) run every queue in order on the
    // graphics queue and ignore it.
    virtual void SetActiveQueue(int32_t queue) { SetExecutionQueue(queue); }
    virtual void DrawNullGeometry(int topology, int vertexCount, int instanceCount) {}
    virtual void DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset) {}
    virtual void DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount) {}
    virtual void DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset) {}
    virtual void SetStereoTarget(int eye) {}
    virtual void SetXRDisplay(int displayIndex) {}
    virtual void SetSinglePassStereo(int mode);
    // Called as the device's state block binds to it; nothing in the base device.
    virtual void OnStereoStateInitialize(int) {}
    // The XR device's rendering-thread event (kind, value as 32 bits): the threaded
    // client records it as one command; the device that executes it hands it to the
    // XR render-event handler (SetVRRenderEventHandler), nothing without one. Answers null.
    virtual void* XRDeviceRequest(int requestKind, intptr_t value);
    // The XR device's render events, on the thread that executes commands, after the
    // commands recorded before them. The float form passes the value's bits.
    void IssueVRRenderEvent(int32_t kind, uint32_t data) { XRDeviceRequest(kind, intptr_t(data)); }
    void IssueVRRenderEventFloat(int32_t kind, float data);
    // The eye whose stereo matrices are current (0 left, 1 right) and the shader's eye
    // index that goes with it (1.0 for eye 1, else 0.0).
    virtual void SetActiveStereoEye(int eye);
    int32_t GetActiveStereoEye() const { return m_ActiveStereoEye; }
    float GetStereoEyeIndex() const { return m_StereoEyeIndex; }
    // Finishes one eye of a stereo window, after SetStereoTarget; empty in the base device.
    virtual void EndStereoEye(int eye) {}
    virtual bool ReservedTrueQuery() { return true; }
    virtual uint64_t GetStateCacheKey() const { return 0; }
    virtual bool ActivateDisplay(int displayIndex) { return false; }
    virtual intptr_t SetActiveDisplay(int displayIndex) { return 0; }
    // Hands the asynchronous upload settings to the upload manager: one step of it on
    // this device with that time slice and buffer size (megabytes). The manager keeps no
    // staging buffer across idle steps, so the persistence flag changes nothing there.
    virtual void SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool persistent);
    // One step of the streamed-upload manager on this device; and the steps (2 ms
    // each, stopping after the texture) until the request's sequence has moved on.
    virtual void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID);
    virtual void SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB);
    virtual void SaveBuiltinValues(GfxDeviceContextData& out) const { out = m_Context; }
    virtual void RestoreBuiltinValues(const GfxDeviceContextData& in) { m_Context = in; }
    virtual void CopyContextDataFrom(const GfxDevice& other);
    virtual bool StepsFrameInRender() const { return true; }
    virtual void SetOwnerThread(uint64_t threadID) {}
    virtual void ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence);
    virtual void* CreateRenderSurfaceHandle() { return nullptr; }
    virtual void SetRenderSurfaceHandle(RenderSurfaceBase** slot, RenderSurfaceBase* surface, uint32_t value) { *slot = surface; }
    virtual void ReleaseRenderSurfaceHandle(RenderSurfaceBase** slot) { *slot = nullptr; }
    virtual void CreateGPUFence(GPUFence* fence, int stage) {}
    virtual void WaitOnGPUFence(GPUFence* fence, int stage) {}
    virtual DynamicVertexBuffer* CreateDynamicVertexBuffer() = 0;
    virtual void SetRenderTargetsImpl(const RenderTargetSetup& setup) = 0;
    virtual bool HasGPUFencePassed(void* fenceObject) { return true; }
    virtual void ReleaseGPUFenceObject(void* fenceObject) {}
    virtual void BeginRenderPassImpl();
    virtual void NextSubPassImpl();
    virtual void EndRenderPassImpl();

    // ---- Non-virtual operations of the base ----
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
        int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels);
    void SetRenderTargets(const RenderTargetSetup& setup);
    void BeginRenderPass(const RenderPassSetup& setup);
    void NextSubPass();
    void EndRenderPass();
    bool IsInsideRenderPass() const { return m_CurrentSubPass != -1; }
    // Counts the shader passes set (one at the start of every pass application).
    void IncrementPassCounter() { ++m_PassCounter; }
    uint64_t GetPassCounter() const { return m_PassCounter; }
    int GetCurrentSubPass() const { return m_CurrentSubPass; }
    const dynamic_array<RenderPassSubPassActions>& GetSubPassActions() const { return m_SubPassActions; }
    // Whether the viewport covers the whole current target (mip level included), or the
    // XR device says it does (SetVRViewportFullTargetQuery).
    bool IsViewportFullTarget() const;
    void SetXRFlag(bool enable);
    int32_t GetStereoEyeMask() const { return m_Context.stereoEyeMask; }
    int32_t GetSinglePassStereo() const { return m_Context.singlePassStereo; }
    void RegisterPendingJob(JobFunction function, void* userData, const JobWaitHandle& dependsOn);
    // The same through a batch: the job starts when the batch is handed over, and
    // SyncPendingJobs waits for it like the others.
    void RegisterPendingJob(JobBatchDispatcher& batch, JobFunction function, void* userData, const JobWaitHandle& dependsOn);
    // Destroys the immediate-mode renderer and both default vertex buffers; concrete
    // devices call it from their destructors.
    void CleanupSharedResources();
    // Both default vertex buffers with one vertex each (back ends call it at start-up).
    void CreateDefaultVertexBuffers();
    // Created on first use (under the process-wide dynamic-buffer mutex).
    DynamicVertexBuffer* GetDynamicVertexBuffer();
    // Made on first use, freed with the device.
    ImmediateModeRenderer& GetImmediateModeRenderer();
    void DestroyDynamicVertexBuffer();
    // Waits for every geometry job still running and ends their writes and the pending
    // dynamic chunk: a concrete device calls it in its destructor before it destroys the
    // dynamic vertex buffer and the buffers those jobs write into.
    void CleanupGeometryJobs();
    // A geometry-job fence (24-bit index, 8-bit version), good until the frame's end.
    uint32_t CreateGeometryJobFence();
    // Waits for the geometry job at the fence's index (its low 24 bits) and ends its
    // buffer writes, whichever device made the fence: the threaded client makes them,
    // its worker finishes the jobs on the real device.
    void FinishGeometryJobAt(uint32_t fence);
    // Waits for the jobs filling the pending dynamic-geometry chunk and releases it.
    void FinishPendingDynamicChunk();
    bool IsDynamicBatchActive() const { return m_DynamicBatch.active; }
    // Binds a mask-interaction stencil state (CreateMaskInteractionStencilState) with
    // its reference value 1.
    void SetMaskInteractionStencilState(const DeviceStencilState* state) { SetStencilState(state, 1); }
    // 16 for type 0, 28 for type 1; 0 on devices that read one default vertex for
    // every vertex of a draw.
    static uint32_t GetDefaultVertexStride(int defaultType);
    // Two device-wide lists modules enter callbacks into at start-up and remove at
    // shutdown (the text module: its atlas textures' reset in the first, its mesh
    // cache's flush in the second). No device of this player resets its resources (a
    // GL context is never reported lost here), so nothing runs them.
    static CallbackArray<> s_ResourceResetCallbacks;
    static CallbackArray<> s_CacheFlushCallbacks;
    static GfxResourceListNode* LinkResourceListNode(GfxDevice& device, GfxResourceListNode* node);
    static void UnlinkResourceListNode(GfxResourceListNode* node);
    int CountGeometryBuffers() const;
    uint64_t GetGeometryBufferMemory() const;

    GfxRendererId GetRenderer() const { return m_Renderer; }
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetSavedFrameStats() const { return m_SavedStats; }
    // The first draw group (draw calls, batches and their totals) of the last interval
    // RestartFrameStats ended; zero before the first. Main thread.
    const GfxDeviceStats::DrawGroup& GetLastFrameDrawCounts() const { return m_LastFrameDraws; }
    const BuiltinShaderValues& GetBuiltinParamValues() const { return m_Context.builtins; }
    BuiltinShaderValues& GetBuiltinParamValues() { return m_Context.builtins; }
    DeviceStateBlock& GetDeviceStateBlock() { return m_StateBlock; }
    bool IsStateChanged() const { return m_Context.stateChanged; }
    void ClearStateChanged() { m_Context.stateChanged = false; }
    uint32_t GetChangeMask() const { return m_ChangeMask; }
    void ClearChangeMask() { m_ChangeMask = 0; }
    bool IsInsideFrame() const { return m_Context.insideFrame; }
    // Projection = orthographic (0, 1, 0, 1, zNear, zFar), view = identity: full-target
    // drawing in unit coordinates.
    void SetUnitOrthoProjection(float zNear, float zFar);
    // Stores the frustum planes of the device projection times the view matrix.
    void RecalculateClipPlanes();
    // Left, right, bottom, top, near, far; valid once RecalculateClipPlanes ran.
    const Plane* GetClipPlanes() const { return m_ClipPlanes; }
    bool AreClipPlanesValid() const { return m_ClipPlanesValid; }
    bool GetInvertProjectionMatrix() const { return m_Context.invertProjection; }
    // After a back end's start-up: caches the two values the device projection is made
    // with (the GL clip conventions and the reversed depth buffer) from the capabilities
    // it detected. Before that (and on devices that never call it) they are read from
    // the capabilities at each projection change.
    void FinishInit();
    bool IsInitFinished() const { return m_ProjectionValuesCached; }
    bool GetInvertCulling() const { return m_Context.invertCulling; }
    int32_t GetForcedCullMode() const { return m_Context.forcedCullMode; }
    int32_t GetStencilRef() const { return m_StencilRef; }
    int32_t GetActiveCubeFace() const { return m_Context.cubeFace; }
    int32_t GetActiveMipLevel() const { return m_Context.mipLevel; }
    int32_t GetActiveDepthSlice() const { return m_Context.depthSlice; }
    const FastPropertyName& GetFramebufferInputName(int index) const { return m_FramebufferInputNames[index]; }
    // Whether this device, called on this thread, asks the XR device for an eye surface's
    // storage itself while it makes and releases that storage (the GL back end on the
    // main device's thread, whose handlers the XR device installed: directly, or lent to
    // that thread by the threaded client). Otherwise the surface records made are handed
    // over afterwards (TellVRDeviceOfNewSurface).
    virtual bool HandsEyeSurfacesToVRDevice() const { return false; }

protected:
    // The state every device starts from (also used by back ends that re-create
    // their context).
    void ResetBaseState();
    // A surface made or about to be destroyed for the XR device goes to its handlers
    // (SetVREyeSurfaceHandlers); other surfaces, and failed ones, do not. A new one
    // that cameras never render into takes kSurfaceVRCopiesOnly. Nothing is told here
    // for a back end that hands the surfaces over from its own storage.
    void TellVRDeviceOfNewSurface(RenderSurfaceBase* surface);
    void TellVRDeviceOfSurfaceRelease(RenderSurfaceBase* surface);

    DeviceStateBlock m_StateBlock;
    MemoryLabel m_MemoryLabel;
    GfxDeviceContextData m_Context;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    GfxDeviceStats::DrawGroup m_LastFrameDraws = {};
    bool m_IsRecording = false;
    bool m_UsesThreadableShaders = false;
    GfxBuffer* m_DefaultVertexBuffers[2] = {};
    int32_t m_StencilRef = 0;
    int32_t m_ActiveStereoEye = 0;
    float m_StereoEyeIndex = 0.0f;
    uint32_t m_ChangeMask = 0;
    bool m_UsesPreparedParameterBuffers = false;
    bool m_PreparesShaderValues = false;
    GfxRendererId m_Renderer = kGfxRendererNone;
    int32_t m_MaxBufferedFrames = 1;
    RenderSurfaceBase* m_BackBufferColor = nullptr;
    RenderSurfaceBase* m_BackBufferDepth = nullptr;
    ImmediateModeRenderer* m_ImmediateMode = nullptr;
    // The dynamic-geometry batch waiting to be released.
    struct PendingDynamicChunk
    {
        ChunkHandle chunk;
        bool pending = false;
        uint32_t vertexUnits = 0;
        uint32_t indexUnits = 0;
        uint32_t sequence = 0;
        JobWaitHandle fence;
        uint32_t scheduled = 0;
        uint32_t finished = 0;
    };
    struct DynamicBatchState
    {
        bool active = false;
        uint64_t startTime = 0;
        uint32_t channelMask = 0;
        uint32_t secondChannelMask = 0;
        uint32_t vertexCapacity = 0;
        uint32_t indexCapacity = 0;
        uint32_t verticesWritten = 0;
        uint32_t indicesWritten = 0;
        uint32_t meshCount = 0;
        int32_t topology = 0;
        uint32_t vertexStride = 0;
        ChunkHandle chunk;
        uint8_t* vertexWrite = nullptr;
        uint16_t* indexWrite = nullptr;
        VertexDeclaration* declaration = nullptr;
    };
    void FinishGeometryJob(GeometryJobRecord& record);

    Mutex m_GeometryJobMutex;
    dynamic_array<GeometryJobRecord> m_GeometryJobs;
    PendingDynamicChunk m_PendingDynamicChunk;
    DynamicBatchState m_DynamicBatch;
    VersionedIndexAllocator m_GeometryJobFences;
    dynamic_array<JobWaitHandle> m_PendingJobFences;
    int32_t m_CurrentSubPass = -1;
    RenderPassSetup m_ActiveRenderPass;
    dynamic_array<uint8_t> m_ParameterScratch;
    dynamic_array<RenderPassSubPassActions> m_SubPassActions;
    // The device's dynamic vertex buffer, made on first use.
    DynamicVertexBuffer* m_DynamicVBO = nullptr;
    GfxResourceListNode* m_ResourceListHead = nullptr;
    FastPropertyName m_FramebufferInputNames[8];
    bool m_ProjectionValuesCached = false;
    uint64_t m_PassCounter = 0;
    Plane m_ClipPlanes[6] = {};
    bool m_ClipPlanesValid = false;
    bool m_ProjectionUsesOpenGLConventions = false;
    bool m_ProjectionReversedZ = false;
};
#pragma GCC diagnostic pop

// Flips a rectangle between bottom-up and top-down addressing for a surface that
// is the back buffer or carries kSurfaceCreateTopDown; other surfaces keep it.
RectInt FlipRectVertically(const RenderSurfaceBase* surface, const RectInt& rect);
RectInt FlipRectVerticallyInHeight(int height, const RectInt& rect);

// A new record of the source's kind with the source's contents, and the same with
// a new texture id (render textures use it).
RenderSurfaceBase* CloneRenderSurface(GfxDevice& device, const RenderSurfaceBase* source);
RenderSurfaceBase* CloneRenderSurfaceWithTextureID(GfxDevice& device, TextureID texture, const RenderSurfaceBase* source);

// Called by a back end after it lost and re-created its context: bit 4 uploads every
// texture again, bit 2 logs that shaders cannot reload, bit 1 releases the render
// textures' surfaces (in that order, through what the textures install).
void ReloadGraphicsResources(uint32_t flags);

// Users of device objects that a lost context takes with it (the skinned renderers'
// vertex buffers and skinning states): ReloadGraphicsResources calls every registered
// release, then every recreate, before its flagged steps. A pair registered twice is
// kept once. Main thread.
typedef void (*GfxDeviceResourceCallback)();
void RegisterDeviceResourceCallbacks(GfxDeviceResourceCallback release, GfxDeviceResourceCallback recreate);
void UnregisterDeviceResourceCallbacks(GfxDeviceResourceCallback release, GfxDeviceResourceCallback recreate);
// A sub-pass of an emulated render pass binds its input attachments as global shader
// textures ("_QuarnFBInput0" …). The shader runtime installs the binder where it keeps
// the global properties; without one (nothing can read them then) nothing is bound.
typedef void (*GfxGlobalTextureBinder)(const FastPropertyName& name, int32_t textureID, int32_t dimension);
void SetGfxGlobalTextureBinder(GfxGlobalTextureBinder binder);

// Flag 1's step of ReloadGraphicsResources: back to the back buffer and every render
// texture's surfaces released. The render textures install it where they keep their
// list, so the device names none of them.
void SetReleaseAllRenderTexturesHook(GfxDeviceResourceCallback releaseAll);
// Flag 4's step: every texture object unloaded and uploaded again. The textures
// install it where their reload lives.
void SetReloadAllTexturesHook(GfxDeviceResourceCallback reloadAll);

// Where the devices that execute commands hand the XR device's render events (kind,
// data): the XR device installs it while it exists; null (the default) drops them.
// Called on the thread that executes commands.
typedef void (*VRRenderEventHandler)(int32_t kind, uint32_t data);
void SetVRRenderEventHandler(VRRenderEventHandler handler);

// Where a device tells the XR device about a texture-backed colour surface made with
// kSurfaceCreateAllocatedByVRDevice: the surface, the texture's native image and the
// surface's own image (null when it renders into the texture's). The XR module installs
// it; null (the default) tells nobody. Called on the thread that executes commands.
typedef void (*VRSurfaceTextureHandler)(RenderSurfaceBase* surface, void* textureImage, void* surfaceImage);
void SetVRSurfaceTextureHandler(VRSurfaceTextureHandler handler);
void NotifyVRSurfaceTextureCreated(RenderSurfaceBase* surface, void* textureImage, void* surfaceImage);

// Whether the XR device in use paces the frames itself: a swap chain made meanwhile
// presents as with vertical sync off, and the threaded device's frame start does not
// wait for the previous present. The XR module installs the query; without one (the
// default) the answer is no.
typedef bool (*VRPresentationPacingQuery)();
void SetVRPresentationPacingQuery(VRPresentationPacingQuery query);
bool VRDevicePacesPresentation();

// Whether the XR device, present and active, counts the device's viewport as covering
// its whole current target (IsViewportFullTarget answers yes when it does, else from the
// viewport's own size). The XR module installs the query; without one (the default) the
// viewport alone decides. Called on the thread that owns the device.
typedef bool (*VRViewportFullTargetQuery)(const GfxDevice& device);
void SetVRViewportFullTargetQuery(VRViewportFullTargetQuery query);

// Where a render surface made or destroyed through CreateRenderColorSurface,
// CreateRenderDepthSurface or DestroyRenderSurface with kSurfaceCreateAllocatedByVRDevice
// is handed to the XR device, which keeps it with its eye textures. `created` gets the
// surface's current native texture and answers the native texture the device wants in
// its place (0 or the same value: keep it); `released` answers whether the device let it
// go. The XR module installs them; null entries (the default) tell nobody. Main thread.
// A device that hands the surfaces over itself (HandsEyeSurfacesToVRDevice: the GL back
// end on the main device's thread, directly or behind the threaded client, which then
// makes and destroys eye surfaces on that thread with the worker waiting) asks `created`
// before it makes the storage, with its own surface record and GL name,
// no full-render flag and its texture record as the native texture, and makes no
// storage for a texture of the device's; on `released` true it forgets that texture
// without deleting it.
struct VREyeSurfaceHandlers
{
    uint32_t (*created)(uint32_t currentTexture, RenderSurfaceBase* surface, bool* fullRender, void* native) = nullptr;
    bool (*released)(RenderSurfaceBase* surface) = nullptr;
};
void SetVREyeSurfaceHandlers(const VREyeSurfaceHandlers& handlers);
const VREyeSurfaceHandlers& GetVREyeSurfaceHandlers();

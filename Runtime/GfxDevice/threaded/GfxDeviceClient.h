#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/CommandRingBuffer.h"

#include <initializer_list>
#include <type_traits>

class ClientDisplayList;
class GfxDeviceWorker;
struct ChunkSubset;
struct ClientStateCaches;
struct GfxChunkDrawRecord;
struct GfxChunkFillRecord;
class ChainedCommandRingBuffer;

// A vertex declaration made through the client: the layout and, once a back end has
// made it, the real declaration.
struct ClientVertexDeclaration : VertexDeclaration
{
    VertexChannelLayout layout;
    VertexDeclaration* realDeclaration;
};

// The real declaration behind a client declaration (null for none), made on first use
// on the device that draws with it.
inline VertexDeclaration* RealDeclarationOf(GfxDevice& real, VertexDeclaration* declaration)
{
    if (declaration == nullptr)
        return nullptr;
    ClientVertexDeclaration& record = *static_cast<ClientVertexDeclaration*>(declaration);
    if (record.realDeclaration == nullptr)
        record.realDeclaration = real.GetVertexDeclaration(record.layout);
    return record.realDeclaration;
}

// The same for the client declaration whose address a command carries.
inline VertexDeclaration* RealDeclarationAt(GfxDevice& real, uint64_t address)
{
    return RealDeclarationOf(real, reinterpret_cast<VertexDeclaration*>(uintptr_t(address)));
}

// A client record's address as the commands carry it.
inline uint64_t ClientAddressOf(const void* pointer)
{
    return uint64_t(reinterpret_cast<uintptr_t>(pointer));
}

// The declaration cache every client shares (counted: the last client destroys it).
class ClientVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ~ClientVertexDeclarationCache() override;

protected:
    VertexDeclaration* CreateDeclaration(const VertexChannelLayout& layout) override;
    void DestroyDeclaration(VertexDeclaration* declaration) override;
};
ClientVertexDeclarationCache* GetClientVertexDeclarationCache();
int32_t GetClientVertexDeclarationCacheCount();

// One recording context: context 0 feeds the worker, context 1 collects a display
// list. Besides its queue it keeps what a display list takes over: the parameter
// patches, whether shaders were set and which stages hold a program, and the last
// SetStencilRefOnly value.
struct ClientRecordingContext
{
    CommandRingBuffer* queue = nullptr;
    ParameterPatchTable patches;
    bool notReplayable = false;
    bool shadersSet = false;
    bool stageFlags[kGpuProgramStageCount] = {};
    int32_t stencilRef = 0;
};

// The device the main thread talks to in the client modes (1, 2 and 3). In modes 2
// and 3 it writes each call as a command into its ring for the device worker; in
// mode 1 it calls the real device at once. Queries it can answer itself come from
// mirrored state.
//
// The native handles (and the calls that wait for an answer when no worker thread can
// give one) run on the real device inside an ownership bracket (AcquireThreadOwnership
// ... ReleaseThreadOwnership): the worker has executed everything recorded before, and
// the order is kept. Calls without a command of their own reach the real device only
// while it is the calling thread's.
//
// Threads: one thread at a time uses a client (the main thread, or the job thread a
// pooled secondary client was handed to).
class GfxDeviceClient : public GfxDevice
{
public:
    enum Flags : uint32_t
    {
        kClientSecondary = 1,
    };

    GfxDeviceClient(MemoryLabel label, uint32_t flags, uint32_t bufferSize);
    ~GfxDeviceClient() override;
    // Clients are allocated under "GfxDevice" (CreateClientGfxDevice, the pool), so a
    // delete expression frees them under that label too.
    static void operator delete(void* memory) { FreeWithLabel(memory, kMemGfxDevice); }

    void AttachRealDevice(GfxDevice* device);
    // The form pooled clients use: a worker without a real device is accepted.
    void AttachRealDeviceOrNull(GfxDevice* device);
    void SetWorker(GfxDeviceWorker* worker) { m_Worker = worker; }
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    GfxDevice* GetRealDevice() const { return m_RealDevice; }
    CommandRingBuffer* GetCurrentQueue() const { return m_CurrentQueue; }
    bool IsThreaded() const { return m_Threaded; }
    bool IsSerializing() const { return m_Serializing; }
    bool IsSecondary() const { return m_Secondary; }
    int32_t GetOwnershipCount() const { return m_OwnershipCount; }
    // Tests start the fence ids near their wrap.
    void SetLastCPUFence(int32_t fence) { m_LastCPUFence = fence; }

    void ResendGlobalRenderState();
    // A pooled client's shared resources (its default vertex buffers) are released
    // through the primary client's queue, which the worker still plays: the pooled
    // client's own queue goes unplayed with the client.
    void ReleaseSharedResourcesThrough(GfxDeviceClient& primary);

    // A pooled client's job thread still touches the queue right after it published the
    // release command (the publish wakes the worker); the worker, releasing the client,
    // waits for that to end before it resets the queue.
    void BeginJobRecording() { __atomic_store_n(&m_JobRecording, 1, __ATOMIC_RELEASE); }
    void EndJobRecording() { __atomic_store_n(&m_JobRecording, 0, __ATOMIC_RELEASE); }
    void WaitForJobRecordingEnd() const;
    // Makes everything recorded visible to the worker.
    void SubmitCommands() { m_CurrentQueue->WriteSubmitData(); }

    // Display lists. One level: a second BeginRecording while recording is refused
    // (false) and EndRecording while idle gives false and null. While recording,
    // commands the client waits for still go to the worker's queue (the recording
    // buffer is played only by EndRecording) and make the recording play only once,
    // as does any call that reaches the real device outside the recording.
    // Draws, geometry jobs, dynamic batching, skinning and the releases of shared data
    // follow the serializing flag as state changes do, also without a worker thread:
    // a list recorded there holds the draws made while recording, as it does with the
    // worker, so a draw never reaches the back end ahead of the state recorded before
    // it. Those that cannot be played twice make the recording play once.
    bool BeginRecording() override;
    bool EndRecording(DeviceDisplayList** outDisplayList, const GfxPropertyValues* properties) override;
    int32_t GetRecordingDepth() const { return m_RecordingDepth; }
    // A list's play with the sheet's values: queued with its values when serializing,
    // else patched and played at once on this thread by the worker object.
    void CallDisplayList(ClientDisplayList& list, const GfxPropertyValues* properties);

    // The dynamic vertex buffer's commands: a filled chunk with its bytes, and a draw of
    // it with its ranges (null when the record names none).
    void RecordDynamicChunkFill(const GfxChunkFillRecord& record, const void* vertices, const void* indices);
    void RecordDynamicChunkDraw(const GfxChunkDrawRecord& record, const ChunkSubset* ranges);

    // ---- Recorded, forwarded or answered here ----
    void InvalidateState() override;
    void SetMaxBufferedFrames(int count) override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void RenderTargetBarrier() override;
    int GetParallelRenderingThreadCount(int itemCount) const override;
    int GetMinItemsPerRenderJob() const override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetInvertCulling(bool enable) override;
    void SetForceCullMode(int32_t cullMode) override;
    void SetWireframe(bool enable) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetStencilRefOnly(int32_t stencilRef) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetWorldMatrixMirrored(bool mirrored) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorState == 1; }
    RectInt GetScissorRect() const override { return m_ScissorRect; }
    void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) override;
    void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) override;
    void AllocateConstantBufferData(void** outData, const uint64_t* keys, const uint32_t* sizes, int count) override;
    void CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count) override;
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;
    void CommitVertexDeclarations() override;
    int GetPresentStage() const override;
    bool PresentsAtEndOfFrame() const override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameWithBlitPass(int32_t blitPass) override;
    void AdvanceDynamicVertexBufferFrame(uint32_t frame) override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void Flush() override;
    void FinishRendering() override;
    uint32_t InsertCPUFence() override;
    uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    // The fence travels with one more reference, which the worker drops after use.
    void CreateGPUFence(GPUFence* fence, int stage) override;
    void WaitOnGPUFence(GPUFence* fence, int stage) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    // Native plug-in callbacks run on the device's thread, after what was recorded before.
    void IssuePluginEvent(int32_t eventID) override;
    void IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data) override;
    void IssuePluginEventWithCallback(GfxPluginRenderCallback callback, int32_t eventID) override;
    void SetActiveContext(GraphicsContextHandle* context) override;
    // The back end's display for the following rendering; when the display has
    // back-buffer surfaces of its own, the back-buffer records take them (on the worker
    // when recording, which nothing waits for). Answers true.
    intptr_t SetActiveDisplay(int displayIndex) override;
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveDrawStats() override;
    void RestoreDrawStats() override;
    void SynchronizeStats() override;
    // Counted by the device that draws: its statistics are the ones SynchronizeStats reads.
    void CountSetPassCall() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    int GetDefaultRenderTextureFormat() const override;
    int GetDefaultHDRRenderTextureFormat() const override;
    bool IsRenderTargetSizeSupported(int width, int height) const override;
    bool ReservedTrueQuery() override;
    uint64_t GetStateCacheKey() const override { return m_StateCacheKey; }
    bool StepsFrameInRender() const override;
    void SetExecutionQueue(int queue) override;
    void ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence) override;
    size_t GetRenderSurfaceRecordSize(bool colorSurface) const override;
    // The bound targets as the client set them; an empty slot answers the back buffer,
    // as the back ends do.
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    // Inside a render pass: the current sub-pass's attachments (null past its count).
    int GetActiveRenderTargetCount() const override;
    // The first active colour record's size (its real surface's when it has none),
    // times the scale factor and rounded up when the record scales dynamically; 0
    // without an active colour surface.
    int GetCurrentTargetWidth() const override;
    int GetCurrentTargetHeight() const override;
    bool IsCurrentTargetBackBuffer() const override;
    void IgnoreActiveTargetsContents() override;
    void ResetActiveRenderSurfaceState() override;
    void SetActiveDepthSurfaceHint(RenderSurfaceBase* depth) override;
    void IgnoreSurfaceContents(RenderSurfaceBase* surface) override;
    bool ImmediateEnd() override;
    // Another client's context: its transforms and sRGB-write flag, no bound targets.
    void CopyContextDataFrom(const GfxDevice& other) override;

    // ---- Client records: state objects, shaders, buffers, surfaces, textures ----
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) override;
    void SetTextureParams(TextureID texture, int dimension, const void* samplingSettings) override;
    // SetShaderPropertiesReferenced (a renderer's own sheet) keeps the base's form and
    // comes here: the values travel flattened in the command, not as a reference to
    // the sheet. The device is handed a view of the values, never the sheet (which the
    // shaders own), so it has no reference to take; the copy keeps the values as they
    // were at the call until the worker runs it.
    void SetShaderProperties(const GfxPropertyValues& properties) override;
    // Prepared values cannot be refreshed: a recording that holds them plays once.
    void SetShadersMainThread(const GpuProgramBindings& programs) override;
    // Recorded with the values prepared into the command; while recording, every value
    // that did not come from the per-draw sheet becomes a patch of the display list.
    void SetShadersWithProperties(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
        const GfxPropertyValues* globalProperties) override;
    // Whether the current recording context has a program of the stage.
    bool IsShaderActive(int shaderStage) const override
    {
        return shaderStage >= 0 && shaderStage < kGpuProgramStageCount && m_CurrentContext->stageFlags[shaderStage];
    }
    // Buffers are client records (ClientGfxBuffer) and draws name them: the back end
    // is handed its own buffers, and a declaration made through the client is made on
    // the real device on first use.
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;
    void DestroySubProgram(SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // Render surfaces: the client hands out ClientRenderSurface records; each holds a
    // record of the back end's own kind, which the back end allocates, creates, binds
    // and frees on the thread that owns it. The back end is only ever given its records.
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    // An XR eye surface of a back end that hands eye surfaces to the XR device itself is
    // made and destroyed on this thread, the worker waiting, so that the XR device's
    // handlers run on the thread they belong to and decide the storage the back end
    // makes and keeps.
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    // The back end's answer on this thread.
    bool HandsEyeSurfacesToVRDevice() const override;
    void SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    void ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    void GenerateMips(RenderSurfaceBase* surface) override;
    void SetColorSurfaceInUse(RenderSurfaceBase* surface, bool inUse) override;
    void SetDepthSurfaceInUse(RenderSurfaceBase* surface, bool inUse) override;
    void SetColorSurfaceSampling(RenderSurfaceBase* surface, int filter, int wrap, int anisotropy, float mipBias) override;
    void SetDepthSurfaceSampling(RenderSurfaceBase* surface, int view, int filter, int wrap, int anisotropy, float mipBias) override;
    void ScaleRenderSurface(RenderSurfaceBase* surface, float widthFactor, float heightFactor) override;
    void SetMultisampleSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    // The upload manager's step and the wait for one upload: commands the worker runs
    // on the real device when threaded (the manager works on the device's thread).
    void SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool persistent) override;
    void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID) override;
    void SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
        int destinationElement, int destinationMip, int destinationMipCount) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int width,
        int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX,
        int destinationY) override;
    // The back end binds the given surfaces whenever the back buffer is bound (a
    // downscaled screen); the client's back-buffer records take their description.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DeleteTexture(TextureID texture) override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) override;
    void ColorSurfacePoolHook(RenderSurfaceBase* surface, bool flag) override;
    void DepthSurfacePoolHook(RenderSurfaceBase* surface, bool flag) override;
    void ColorSurfaceReuseHook(RenderSurfaceBase* surface, int first, int second, uint8_t third, float fourth) override;
    void DepthSurfaceReuseHook(RenderSurfaceBase* surface, int selector, int first, int second, uint8_t third, float fourth) override;
    void BeforeDrawCall() override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    // Surface handles are blank client records: set, one takes the source's description,
    // refers to the source as its real record and keeps the value.
    void* CreateRenderSurfaceHandle() override;
    void SetRenderSurfaceHandle(RenderSurfaceBase** slot, RenderSurfaceBase* surface, uint32_t value) override;
    void ReleaseRenderSurfaceHandle(RenderSurfaceBase** slot) override;
    // The plug-in render hooks are the real device's, on its thread: nothing here.
    void BeforePluginRender() override {}
    void AfterPluginRender() override {}
    // Without native passes (every device here) the base's emulation on the client;
    // with them the pass travels whole or goes to the real device translated.
    void BeginRenderPassImpl() override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override;
    void DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers) override;
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t bindings, const uint8_t* data,
        const uint32_t* sizes) override;

    // Texture uploads and compute: recorded with their data when serializing, forwarded
    // otherwise. The data goes by address when bit 0 of the upload flags says the caller
    // keeps it alive until the command has run, else it is copied (a sub-image always is).
    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width, int height, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y, int width,
        int height, int format, int colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
        uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth, int format,
        int mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override;
    // Waits for the worker: the data is in the destination when it returns.
    void GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    // Only a device that can write randomly has random-write targets.
    bool HasRandomWriteTargets() const override
    {
        return m_HasRandomWriteTargets && GetGraphicsCaps().HasShaderCapabilities(kRandomWriteShaderCapability);
    }
    void DestroyComputeProgram(ComputeProgram*& program) override;
    void SetComputeProgramName(ComputeProgram* program, const char* name) override;
    void SetComputeProgram(ComputeProgram* program) override;
    void DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset) override;
    // A compute program is a client cell (ClientComputeProgramCell) that holds the back
    // end's program; every call given one hands the back end its program.
    ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) override;
    // Constant buffers are client cells under ids the client issues
    // (ClientComputeConstantBuffers.h); a kernel's preparation waits for the worker,
    // which fills the caller's lists; uniforms have no command and are set only while
    // the real device is the calling thread's.
    void BindComputeKernel(void* kernel) override;
    void SetComputeUniform(ComputeProgram* program, int parameter, size_t size, const void* data) override;
    void SetComputeUniform(ComputeProgram* program, const ComputeProgramUniform& uniform, size_t size, const void* data) override;
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
        const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    void UpdateComputeResources(ComputeProgram* program, const void* textures, const void* buffers, const void* samplers,
        const void* randomWriteTargets) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms,
        bool resourcesResolved) override;

    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
        ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    void DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    void DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount) override;
    void DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    void SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    GfxTimerQuery* CreateTimerQuery() override;
    void DeleteTimerQuery(GfxTimerQuery* query) override;
    void BeginTimerQueries() override;
    void EndTimerQueries() override;
    bool HasGPUFencePassed(void* fenceObject) override;
    void ReleaseGPUFenceObject(void* fenceObject) override;
    void* GetNativeGfxDevice() override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    // The back end's record behind a client record (null for null).
    void* GetNativeRenderBufferPointer(RenderSurfaceBase* surface) override;
    void IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update) override;
    void CreateSparseTexture(TextureID texture, int width, int height, int graphicsFormat, int mipCount, int& outTileWidth,
        int& outTileHeight) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
        int rowPitch) override;
    // Null when the real device makes no skinning states (in every mode: the worker's
    // answer would come too late to choose CPU skinning).
    GPUSkinningInfo* CreateGPUSkinningInfo() override;
    bool CreatesGPUSkinningInfo() const override { return m_RealDevice != nullptr && m_RealDevice->CreatesGPUSkinningInfo(); }
    void DeleteGPUSkinningInfo(GPUSkinningInfo* info) override;
    void UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record) override;
    void SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch) override;
    void SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels) override;
    void UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record) override;
    void SetStereoTarget(int eye) override;
    // The current mode again changes nothing and sends nothing.
    void SetSinglePassStereo(int mode) override;
    void SetScalableBufferFactors(const void* scaleRecord) override;
    int GetRendererLevel() const override;

    // ---- Geometry jobs, dynamic batching, releases of shared data, immediate mode,
    // external textures and XR (GfxDeviceClientGeometry.cpp) ----
    // Geometry jobs are scheduled and finished by the real device on its thread; the
    // fences stay this client's. Dynamic geometry jobs fill a chunk of the real device's
    // dynamic vertex buffer, which the handle the caller gets stands for.
    void ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count) override;
    JobWaitHandle ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
        DynamicGeometryJobRecord* records, int count, int topology, ChunkHandle& outChunk) override;
    void WaitOnGeometryJobFence(uint32_t fence) override;
    void EndGeometryJobFrame() override;
    // On the record path the batch is the real device's: Begin answers null.
    void* BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
        VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology) override;
    void DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant) override;
    void EndDynamicBatching(uint32_t transformType) override;
    // The command holds a reference of its own until the worker ran it.
    void ReleaseSharedMeshData(GfxCountedRecord* data) override;
    void ReleaseSharedTextureData(GfxCountedRecord* data) override;
    void ReleaseRefCountedObject(ThreadSharedObject* object) override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(int primitive, int32_t channelMask = -1) override;
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension) override;
    void ReleaseExternalTexture(TextureID texture) override;
    void SetXRDisplay(int displayIndex) override;
    // Recorded without waiting: null on the record path.
    void* XRDeviceRequest(int requestKind, intptr_t value) override;
    // The parameters (GfxPluginBlitParameters) travel as a copy whose destination the
    // worker replaces by the back end's surface.
    void IssuePluginCustomBlit(GfxPluginRenderCallbackWithData callback, void* data) override;

    // The most constant buffers one compute call may name, and the most entries of one
    // group of a kernel's resources.
    static constexpr int kMaxComputeConstantBuffers = 16;
    static constexpr int kMaxComputeResourceEntries = 16;
    // The shader capability bit of random-write targets.
    static constexpr uint32_t kRandomWriteShaderCapability = 0x8000;

private:
    template<typename T>
    void Put(const T& value, uint32_t alignment = alignof(T) < 4 ? 4 : uint32_t(alignof(T)))
    {
        m_CurrentQueue->WriteValueType(value, alignment);
    }
    void PutCommand(GfxCommand command) { Put<int32_t>(int32_t(command)); }
    void PutPointer(const void* pointer) { Put<uint64_t>(ClientAddressOf(pointer), 8); }
    void PutFlag(bool value) { Put<uint32_t>(value ? 1u : 0u); }
    void RecordFlagCommand(GfxCommand command, bool value);
    // A surface made with the XR device, of a back end that hands it over on this thread.
    bool IsEyeSurfaceOfThisThread(const RenderSurfaceBase* surface) const;
    void RecordMatrix(GfxCommand command, const Matrix4x4f& matrix);
    // A name command: the object, the name's length with its zero, then the name.
    void RecordName(GfxCommand command, const void* object, const char* name);
    // The streams of a draw as one item of client buffer entries.
    void PutStreams(const VertexStreamSource* streams, int count);
    // A count (64-bit) and the indices as one item.
    void PutIndexList(const dynamic_array<int32_t>& indices);
    void RecordSkin(const GfxSkinSource& source, GfxBuffer* skinBuffer, const void* skin, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch, bool compute);
    void RecordSurfacePair(GfxCommand command, const RenderSurfaceBase* first, const RenderSurfaceBase* second);
    void RecordGPUFence(GfxCommand command, GPUFence* fence, int stage);
    // Appends the data that follows a command: its address (byPointer), a copy in one
    // item when it fits the queue's largest item, else streamed in pieces.
    void SendData(const void* data, size_t size, bool byPointer);
    // A recording holding this command can be played only once.
    void MarkNotReplayable()
    {
        if (m_CurrentContext != nullptr)
            m_CurrentContext->notReplayable = true;
    }
    // The client waits for the worker's reply only as the main thread's client of a
    // running worker; otherwise a call that needs an answer runs on the real device.
    bool WaitsForWorkerReplies() const;
    // Commands the client waits for (and fences) are recorded only by a threaded client
    // that does not own the real device, and always into the worker's queue: while a
    // display list is recorded, nobody would play them before EndRecording.
    bool RecordsWaitedCommands() const { return m_Threaded && m_Serializing; }
    template<typename Function>
    void OnWorkerQueue(Function function)
    {
        CommandRingBuffer* const saved = m_CurrentQueue;
        m_CurrentQueue = m_Contexts[0].queue;
        function();
        m_CurrentQueue = saved;
    }
    void SetStageFlags(const GpuProgramBindings& programs);
    // Hands the real device a program set whose values are prepared.
    void SetRealDeviceShaders(const GpuProgramBindings& stages);
    // The shader command's head: the id and the programs' and tables' records.
    void PutShaderSetup(const GpuProgramBindings& programs);
    // A stage's values: their size, then the bytes on the 4-byte grid.
    void PutStageValues(const void* values, uint32_t size);
    void RecordUpload(GfxCommand command, const uint8_t* data, size_t size, uint32_t uploadFlags,
        std::initializer_list<int32_t> arguments);
    void RecordArrayUpload(GfxCommand command, TextureID texture, const uint8_t* data, size_t size, int colorSpace,
        uint32_t uploadFlags, std::initializer_list<int32_t> arguments);

    // The real device when the calling thread may call it at once (the client does not
    // run threaded, or this thread owns the device), else null: the calls without a
    // command of their own go there or nowhere. Called while a display list records,
    // the call takes effect now, so the recording plays once.
    GfxDevice* RealDeviceOfCallingThread()
    {
        if (m_RealDevice == nullptr || (m_Threaded && m_OwnershipCount <= 0))
            return nullptr;
        if (m_RecordingDepth != 0)
            MarkNotReplayable();
        return m_RealDevice;
    }
    // Runs the call on the real device while the calling thread owns it: the native
    // handles, and the calls that wait for an answer when no worker thread gives one.
    template<typename Function>
    auto OnRealDevice(Function function) -> decltype(function(*static_cast<GfxDevice*>(nullptr)))
    {
        typedef decltype(function(*static_cast<GfxDevice*>(nullptr))) Result;
        if (m_RealDevice == nullptr)
        {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        // The call takes effect now, not when a display list being recorded plays.
        MarkNotReplayable();
        const bool bracket = m_Threaded && !m_Secondary;
        if (bracket)
            AcquireThreadOwnership();
        if constexpr (std::is_void_v<Result>)
        {
            function(*m_RealDevice);
            if (bracket)
                ReleaseThreadOwnership();
        }
        else
        {
            Result result = function(*m_RealDevice);
            if (bracket)
                ReleaseThreadOwnership();
            return result;
        }
    }
    template<typename Function>
    auto OnRealDeviceConst(Function function) const
    {
        return const_cast<GfxDeviceClient*>(this)->OnRealDevice(function);
    }

    void CreateQueues(uint32_t bufferSize);
    // The creating command of a new state record, or the real state made at once.
    template<typename Create>
    void RecordOrCreateState(GfxCommand command, const void* record, Create create);
    void SetBackBufferRealSurfaces();
    // With zero-stride default vertex streams the client's default vertex buffers are
    // records of the real device's one-vertex buffers (which the real device owns and
    // never grows): made when the real device is attached, freed without a deletion
    // reaching the real device.
    void AdoptRealDefaultVertexBuffers();
    void DropAdoptedDefaultVertexBuffers();

    GfxDeviceWorker* m_Worker = nullptr;
    GfxDevice* m_RealDevice = nullptr;
    bool m_AdoptsDefaultVertexBuffers = false;
    bool m_Threaded = false;
    bool m_Serializing = false;
    bool m_Secondary = false;
    int32_t m_RecordingDepth = 0;
    CommandRingBuffer* m_CurrentQueue = nullptr;
    ClientRecordingContext m_Contexts[2];
    ClientRecordingContext* m_CurrentContext = nullptr;
    ClientStateCaches* m_StateCaches = nullptr;
    RectInt m_Viewport;
    RectInt m_ScissorRect;
    int32_t m_ScissorState = -1;
    RenderSurfaceBase* m_ActiveColor[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    int32_t m_ActiveTargetCount = 1;
    int32_t m_OwnershipCount = 0;
    int32_t m_LastCPUFence = 0;
    uint64_t m_StateCacheKey = 0;
    int32_t m_PresentCount = 0;
    bool m_PresentPending = false;
    bool m_Wireframe = false;
    bool m_SRGBWrite = false;
    bool m_HasRandomWriteTargets = false;
    int32_t m_JobRecording = 0;
    // The prepared values of one shader set-up, kept to be reused. A pooled secondary
    // client records on whichever job thread runs its job, so this never comes from a
    // thread's temporary stack.
    dynamic_array<uint8_t> m_ShaderValueScratch{kMemGfxThread};
    // An immediate-mode primitive was begun and not yet ended.
    bool m_ImmediateOpen = false;
};

// Writes a staged range into a back-end buffer as the EndBufferWrite command does: a
// range outside the buffer is logged and writes nothing, a refused mapping nothing.
void WriteBufferRange(GfxDevice& device, GfxBuffer* buffer, uint64_t offset, uint64_t size, const void* data);

// Creates the device for the threading mode in force: the back end itself in modes
// 0 and 4, a client over it otherwise (flags 0). Null when the back end cannot be made.
GfxDevice* CreateClientGfxDevice(GfxRendererId renderer, uint32_t flags);
// Tests make their own back end here instead of the factory's; null restores it.
typedef GfxDevice* (*RealGfxDeviceCreator)(GfxRendererId renderer);
void SetRealGfxDeviceCreator(RealGfxDeviceCreator creator);
// Destroys a client made by CreateClientGfxDevice or the pool and frees it with its label.
void DestroyClientGfxDevice(GfxDeviceClient* client);

// The pool of secondary clients that graphics jobs record into (last in, first out).
class ClientDevicePool
{
public:
    Mutex mutex;
    dynamic_array<GfxDeviceClient*> inUse{kMemDynamicArray};
    dynamic_array<GfxDeviceClient*> free{kMemDynamicArray};
};
ClientDevicePool& GetClientDevicePool();
GfxDeviceClient* AcquireClientDevice(ClientDevicePool& pool, GfxDeviceWorker* worker);
void ReleaseClientDevice(ClientDevicePool& pool, GfxDeviceClient* client);
void CleanupClientDevicePool(ClientDevicePool& pool, GfxDevice* primary);

// The 128 KiB blocks of the secondary clients' queues, cached for reuse.
void* AllocateClientStreamBlock(uint32_t size);
void FreeClientStreamBlock(void* block, uint32_t size);
void ReleaseCachedClientStreamBlocks();
// Blocks made and not yet freed (cached ones included).
int32_t GetClientStreamBlockCount();
// The clean-up at shut-down: the cached blocks and the pool go.
void DestroyClientStreamBlockPool();
constexpr uint32_t kClientStreamBlockSize = 128u * 1024u;

#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

// A back end for tests: the null device that writes every call it receives into a
// log (name and arguments, one line each) and fills read-backs with a known pattern
// (byte i of a screenshot is i & 0xff). Ownership changes are counted, not logged,
// so that the same calls give the same log in every threading mode. Its buffers have
// memory behind them (MemoryBufferDeviceOf): writes land there and draws are recorded.
class RecordingGfxDevice : public MemoryBufferDeviceOf<NullGfxDevice>
{
public:
    RecordingGfxDevice();

    std::vector<std::string> GetLog();
    void ClearLog();
    // The checksum the log lines of data-carrying calls show for the bytes given.
    static uint32_t Checksum(const void* data, size_t size);

    // Cleared: the device reports an invalid state (a lost context).
    std::atomic<bool> valid{true};
    bool IsValidState() override { return valid.load(); }
    std::atomic<int> acquireCount{0};
    std::atomic<int> releaseCount{0};
    std::atomic<int> createdPrograms{0};
    std::atomic<int> createdComputePrograms{0};
    // The thread the last call ran on.
    std::atomic<uint64_t> lastCallThread{0};

    // State objects of its own, numbered in creation order; setting one logs its number
    // (-1 for an object this device did not make).
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetRasterState(const DeviceRasterState* state) override;

    void InvalidateState() override;
    void SetMaxBufferedFrames(int count) override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void RenderTargetBarrier() override;
    void SetSRGBWrite(bool enable) override;
    void SetInvertCulling(bool enable) override;
    void SetForceCullMode(int32_t mode) override;
    void SetWireframe(bool enable) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetWorldMatrixMirrored(bool mirrored) override;
    void SetViewport(const RectInt& rect) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) override;
    void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameWithBlitPass(int32_t blitPass) override;
    void Flush() override;
    void FinishRendering() override;
    void SetExecutionQueue(int queue) override;
    void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID) override;
    void SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB) override;
    void AdvanceDynamicVertexBufferFrame(uint32_t frame) override;
    void ResetFrameStats() override;
    void SaveDrawStats() override;
    void RestoreDrawStats() override;
    void SetActiveContext(GraphicsContextHandle* context) override;
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override;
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
    // Fills the destination with bytes (offset + i) & 0xff.
    void GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    // Programs are the addresses 0x1000, 0x2000, ... in the order of creation.
    ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) override;
    void DestroyComputeProgram(ComputeProgram*& program) override;
    void SetComputeProgramName(ComputeProgram* program, const char* name) override;
    void SetComputeProgram(ComputeProgram* program) override;
    void DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset) override;
    // Logs each buffer with its size, offset, binding and, when dirty and bound, its bytes' checksum.
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
        const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    // Ignores no program; else logs the program and the flag, adds one uniform (name 77, its location the list's
    // size before) and makes the kernel's first thread-group size 8.
    void ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms,
        bool resourcesResolved) override;
    void DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers) override;
    // Logs every column of the kernel's resources.
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    // Calls without a command of their own are counted, never logged, so that the log
    // stays the same in every threading mode.
    std::atomic<int> uncarriedCalls{0};
    void ColorSurfacePoolHook(RenderSurfaceBase*, bool) override { uncarriedCalls.fetch_add(1); }
    void DepthSurfacePoolHook(RenderSurfaceBase*, bool) override { uncarriedCalls.fetch_add(1); }
    void ColorSurfaceReuseHook(RenderSurfaceBase*, int, int, uint8_t, float) override { uncarriedCalls.fetch_add(1); }
    void DepthSurfaceReuseHook(RenderSurfaceBase*, int, int, int, uint8_t, float) override { uncarriedCalls.fetch_add(1); }
    void SetComputeUniform(ComputeProgram*, int, size_t, const void*) override { uncarriedCalls.fetch_add(1); }
    void SetComputeUniform(ComputeProgram*, const ComputeProgramUniform&, size_t, const void*) override { uncarriedCalls.fetch_add(1); }
    void UpdateComputeConstantBuffers(int, const ComputeBufferID*, uint32_t, const uint8_t*, const uint32_t*) override
    {
        uncarriedCalls.fetch_add(1);
    }
    void UpdateComputeResources(ComputeProgram*, const void*, const void*, const void*, const void*) override
    {
        uncarriedCalls.fetch_add(1);
    }
    void BindComputeKernel(void*) override { uncarriedCalls.fetch_add(1); }
    GfxTimerQuery* CreateTimerQuery() override
    {
        uncarriedCalls.fetch_add(1);
        return nullptr;
    }
    void DeleteTimerQuery(GfxTimerQuery*) override { uncarriedCalls.fetch_add(1); }
    void BeginTimerQueries() override { uncarriedCalls.fetch_add(1); }
    void EndTimerQueries() override { uncarriedCalls.fetch_add(1); }
    // Unpassed fences: the client's own answer while serializing is "passed".
    bool HasGPUFencePassed(void*) override
    {
        uncarriedCalls.fetch_add(1);
        return false;
    }
    void ReleaseGPUFenceObject(void*) override { uncarriedCalls.fetch_add(1); }
    void DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    void DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount) override;
    void SetTextureName(TextureID texture, const char* name) override;
    intptr_t GetNativeTexturePointer(TextureID texture) override { return intptr_t(texture) * 2; }
    // Logs the stages that have a program ("SetShaders 1 2"); with keptStreamBytes set,
    // each stage's first keptStreamBytes bytes of values are kept in lastStageValues
    // and their checksum logged ("SetShaders 1:1a2b3c4d").
    void SetShadersThreadable(const GpuProgramBindings& programs) override;
    // Logs the property count and the checksum of the value bytes.
    void SetShaderProperties(const GfxPropertyValues& properties) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    // Logged with their arguments (buffers as the checksum of their bytes, surfaces as
    // their size).
    void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) override;
    void SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers) override;
    void DeleteTexture(TextureID texture) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY,
        int width, int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
        int destinationX, int destinationY) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    // Refused with these arguments, to show a failure reaching the client's record.
    int refusedSurfaceWidth = -1;
    int GetRendererLevel() const override { return rendererLevel; }
    // Skinning records are the addresses 0x5000, 0x5100, ... in the order of creation.
    // Null when makesSkinningStates is off.
    GPUSkinningInfo* CreateGPUSkinningInfo() override;
    bool CreatesGPUSkinningInfo() const override { return makesSkinningStates; }
    bool makesSkinningStates = true;
    void DeleteGPUSkinningInfo(GPUSkinningInfo* info) override;
    // The two calls handed a skinning record log its address and give it back.
    void UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record) override;
    void SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch) override;
    void SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer, GfxBuffer* output,
        uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels) override;
    void UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record) override;
    int skinningRecords = 0;
    // Logs the record's texture and user value and calls the callback with event 7.
    void IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update) override;
    int rendererLevel = 0;
    void SetStereoTarget(int eye) override;
    void SetSinglePassStereo(int mode) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void CreateGPUFence(GPUFence* fence, int stage) override;
    void WaitOnGPUFence(GPUFence* fence, int stage) override;

    // The bytes of the last constant-buffer update and where the device was given them.
    std::vector<uint8_t> lastConstantData;
    const void* lastConstantPointer = nullptr;
    // The same for the last texture upload and compute buffer write.
    std::vector<uint8_t> lastUploadData;
    const void* lastUploadPointer = nullptr;
    size_t keptStreamBytes = 0;
    std::vector<uint8_t> lastStageValues[6];
    // Counted always; logged only while quiet is false.
    std::atomic<int> worldMatrixCount{0};
    std::atomic<int> clearCount{0};
    bool quiet = false;
    // Called at every BeginFrame the device executes.
    void (*beginFrameHook)(void* user) = nullptr;
    void* beginFrameUser = nullptr;

    // Geometry jobs, dynamic batching, immediate mode, external textures and XR: logged
    // with their arguments, then the base behaviour (jobs run, batches and immediate
    // geometry drawn through the dynamic vertex buffer).
    void ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count) override;
    void EndGeometryJobFrame() override;
    void* BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
        VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology) override;
    void DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant) override;
    void EndDynamicBatching(uint32_t transformType) override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(int primitive, int32_t channelMask = -1) override;
    bool ImmediateEnd() override;
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension) override;
    void ReleaseExternalTexture(TextureID texture) override;
    void SetXRDisplay(int displayIndex) override;
    // Display 0 renders into the window's back buffer, every other display into the
    // pair below (32 x 16), as a back end with a second output does; answers 1.
    intptr_t SetActiveDisplay(int displayIndex) override;
    RenderSurfaceBase secondDisplayColor = {};
    RenderSurfaceBase secondDisplayDepth = {};
    void SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool persistent) override;
    void* XRDeviceRequest(int requestKind, intptr_t value) override;
    void IssuePluginCustomBlit(GfxPluginRenderCallbackWithData callback, void* data) override;

private:
    void Log(const std::string& line);
    int StateNumber(const void* state) const;

    std::deque<DeviceBlendState> m_BlendStates;
    std::deque<DeviceDepthState> m_DepthStates;
    std::deque<DeviceStencilState> m_StencilStates;
    std::deque<DeviceRasterState> m_RasterStates;
    std::vector<const void*> m_States;
    // The window's back-buffer records, kept while another display is active.
    RenderSurfaceBase* m_WindowColor = nullptr;
    RenderSurfaceBase* m_WindowDepth = nullptr;

    Mutex m_Mutex;
    std::vector<std::string> m_Log;
};

// Installs RecordingGfxDevice as the back end client creation makes; the last one made
// is reachable through GetLastRecordingDevice.
void UseRecordingGfxDevice(bool enable);
// A device allocated the way back ends are (label "GfxDevice"), for a worker to own.
RecordingGfxDevice* NewRecordingGfxDevice();
RecordingGfxDevice* GetLastRecordingDevice();

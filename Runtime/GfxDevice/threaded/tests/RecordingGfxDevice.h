#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/threads/Mutex.h"

#include <atomic>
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

    std::atomic<int> acquireCount{0};
    std::atomic<int> releaseCount{0};
    std::atomic<int> createdPrograms{0};
    // The thread the last call ran on.
    std::atomic<uint64_t> lastCallThread{0};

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
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void CreateGPUFence(GPUFence* fence, int stage) override;
    void WaitOnGPUFence(GPUFence* fence, int stage) override;

    // The bytes of the last constant-buffer update and where the device was given them.
    std::vector<uint8_t> lastConstantData;
    const void* lastConstantPointer = nullptr;
    // Counted always; logged only while quiet is false.
    std::atomic<int> worldMatrixCount{0};
    std::atomic<int> clearCount{0};
    bool quiet = false;
    // Called at every BeginFrame the device executes.
    void (*beginFrameHook)(void* user) = nullptr;
    void* beginFrameUser = nullptr;

private:
    void Log(const std::string& line);

    Mutex m_Mutex;
    std::vector<std::string> m_Log;
};

// Installs RecordingGfxDevice as the back end client creation makes; the last one made
// is reachable through GetLastRecordingDevice.
void UseRecordingGfxDevice(bool enable);
// A device allocated the way back ends are (label "GfxDevice"), for a worker to own.
RecordingGfxDevice* NewRecordingGfxDevice();
RecordingGfxDevice* GetLastRecordingDevice();

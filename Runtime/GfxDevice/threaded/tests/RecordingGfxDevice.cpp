#include "Runtime/GfxDevice/threaded/tests/RecordingGfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/Allocation.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace
{
RecordingGfxDevice* s_LastDevice = nullptr;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

GfxDevice* CreateRecording(GfxRendererId)
{
    return NewRecordingGfxDevice();
}
}

RecordingGfxDevice* NewRecordingGfxDevice()
{
    void* memory = MallocWithLabel(sizeof(RecordingGfxDevice), 32, kMemGfxDevice);
    s_LastDevice = new (memory) RecordingGfxDevice();
    return s_LastDevice;
}

void UseRecordingGfxDevice(bool enable)
{
    SetRealGfxDeviceCreator(enable ? &CreateRecording : nullptr);
}

RecordingGfxDevice* GetLastRecordingDevice()
{
    return s_LastDevice;
}

RecordingGfxDevice::RecordingGfxDevice() = default;

std::vector<std::string> RecordingGfxDevice::GetLog()
{
    MutexAutoLock lock(m_Mutex);
    return m_Log;
}

void RecordingGfxDevice::ClearLog()
{
    MutexAutoLock lock(m_Mutex);
    m_Log.clear();
}

void RecordingGfxDevice::Log(const std::string& line)
{
    lastCallThread.store(GetCurrentGfxThreadID());
    MutexAutoLock lock(m_Mutex);
    m_Log.push_back(line);
}

void RecordingGfxDevice::InvalidateState() { Log("InvalidateState"); }
void RecordingGfxDevice::SetMaxBufferedFrames(int count)
{
    NullGfxDevice::SetMaxBufferedFrames(count);
    Log(Format("SetMaxBufferedFrames %d", count));
}
void RecordingGfxDevice::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    clearCount.fetch_add(1);
    if (quiet)
        return;
    Log(Format("Clear %u %g %g %g %g %g %u", clearFlags, color.r, color.g, color.b, color.a, depth, stencil));
}
void RecordingGfxDevice::SetInvertProjectionMatrix(bool enable) { Log(Format("SetInvertProjectionMatrix %d", enable)); }
void RecordingGfxDevice::RenderTargetBarrier() { Log("RenderTargetBarrier"); }
void RecordingGfxDevice::SetSRGBWrite(bool enable) { Log(Format("SetSRGBWrite %d", enable)); }
void RecordingGfxDevice::SetInvertCulling(bool enable)
{
    NullGfxDevice::SetInvertCulling(enable);
    Log(Format("SetInvertCulling %d", enable));
}
void RecordingGfxDevice::SetForceCullMode(int32_t mode) { Log(Format("SetForceCullMode %d", mode)); }
void RecordingGfxDevice::SetWireframe(bool enable) { Log(Format("SetWireframe %d", enable)); }
void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    NullGfxDevice::SetWorldMatrix(matrix);
    worldMatrixCount.fetch_add(1);
    if (quiet)
        return;
    Log(Format("SetWorldMatrix %g %g", matrix.Get(0, 0), matrix.Get(0, 3)));
}
void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    NullGfxDevice::SetViewMatrix(matrix);
    Log(Format("SetViewMatrix %g", matrix.Get(1, 3)));
}
void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    NullGfxDevice::SetProjectionMatrix(matrix);
    Log(Format("SetProjectionMatrix %g", matrix.Get(0, 0)));
}
void RecordingGfxDevice::UpdateViewProjectionMatrix()
{
    NullGfxDevice::UpdateViewProjectionMatrix();
    Log("UpdateViewProjectionMatrix");
}
void RecordingGfxDevice::SetWorldMatrixMirrored(bool mirrored) { Log(Format("SetWorldMatrixMirrored %d", mirrored)); }
void RecordingGfxDevice::SetViewport(const RectInt& rect)
{
    Log(Format("SetViewport %d %d %d %d", rect.x, rect.y, rect.width, rect.height));
}
void RecordingGfxDevice::CreateGPUFence(GPUFence*, int stage)
{
    Log(Format("CreateGPUFence %d", stage));
}
void RecordingGfxDevice::WaitOnGPUFence(GPUFence*, int stage)
{
    Log(Format("WaitOnGPUFence %d", stage));
}
void RecordingGfxDevice::SetScissorRect(const RectInt& rect)
{
    Log(Format("SetScissorRect %d %d %d %d", rect.x, rect.y, rect.width, rect.height));
}
void RecordingGfxDevice::DisableScissor() { Log("DisableScissor"); }
void RecordingGfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    NullGfxDevice::SetGlobalDepthBias(bias, slopeBias);
    Log(Format("SetGlobalDepthBias %g %g", bias, slopeBias));
}
void RecordingGfxDevice::UpdateConstantBuffer(uint64_t key, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    lastConstantData.assign(bytes, bytes + size);
    lastConstantPointer = data;
    Log(Format("UpdateConstantBuffer %llu %zu", static_cast<unsigned long long>(key), size));
}
void RecordingGfxDevice::SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount)
{
    std::string line = Format("SetConstantBuffers %d %d", count, instanceCount);
    for (int i = 0; i < count && previousKeys != nullptr && keys != nullptr; ++i)
        line += Format(" %llx>%llx", static_cast<unsigned long long>(previousKeys[i]), static_cast<unsigned long long>(keys[i]));
    Log(line);
}
void RecordingGfxDevice::BeginFrame()
{
    NullGfxDevice::BeginFrame();
    if (beginFrameHook != nullptr)
        beginFrameHook(beginFrameUser);
    Log("BeginFrame");
}
void RecordingGfxDevice::EndFrame()
{
    NullGfxDevice::EndFrame();
    Log("EndFrame");
}
void RecordingGfxDevice::PresentFrame() { Log("PresentFrame"); }
void RecordingGfxDevice::PresentFrameWithBlitPass(int32_t blitPass) { Log(Format("PresentFrameWithBlitPass %d", blitPass)); }
void RecordingGfxDevice::Flush() { Log("Flush"); }
void RecordingGfxDevice::FinishRendering() { Log("FinishRendering"); }
void RecordingGfxDevice::SetExecutionQueue(int queue) { Log(Format("SetExecutionQueue %d", queue)); }
void RecordingGfxDevice::AdvanceDynamicVertexBufferFrame(uint32_t frame)
{
    Log(Format("AdvanceDynamicVertexBufferFrame %u", frame));
    NullGfxDevice::AdvanceDynamicVertexBufferFrame(frame);
}
void RecordingGfxDevice::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID)
{
    Log(Format("AsyncResourceUpload %d %d %u", timeSliceMs, bufferSizeMB, stopTextureID));
}
void RecordingGfxDevice::SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB)
{
    Log(Format("SyncAsyncResourceUpload %d %p %u %d", texture, static_cast<void*>(request), sequence, bufferSizeMB));
}
void RecordingGfxDevice::ResetFrameStats()
{
    NullGfxDevice::ResetFrameStats();
    Log("ResetFrameStats");
}
void RecordingGfxDevice::SaveDrawStats()
{
    NullGfxDevice::SaveDrawStats();
    Log("SaveDrawStats");
}
void RecordingGfxDevice::RestoreDrawStats()
{
    NullGfxDevice::RestoreDrawStats();
    Log("RestoreDrawStats");
}
void RecordingGfxDevice::SetActiveContext(GraphicsContextHandle* context)
{
    Log(Format("SetActiveContext %p", static_cast<void*>(context)));
}
GpuProgram* RecordingGfxDevice::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    createdPrograms.fetch_add(1);
    Log(Format("CreateGpuProgram %d %zu", programType, source.size()));
    return NullGfxDevice::CreateGpuProgram(programType, source, args);
}
bool RecordingGfxDevice::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    for (int i = 0; i < width * height * 4; ++i)
        rgba32[i] = uint8_t(i);
    Log(Format("CaptureScreenshot %d %d %d %d", x, y, width, height));
    return true;
}
void RecordingGfxDevice::CreateComputeConstantBuffers(int count, const uint32_t*, ComputeBufferID* outBuffers)
{
    for (int i = 0; i < count; ++i)
        outBuffers[i] = 100 + i;
    Log(Format("CreateComputeConstantBuffers %d", count));
}
void RecordingGfxDevice::AcquireThreadOwnership() { acquireCount.fetch_add(1); }
void RecordingGfxDevice::ReleaseThreadOwnership() { releaseCount.fetch_add(1); }

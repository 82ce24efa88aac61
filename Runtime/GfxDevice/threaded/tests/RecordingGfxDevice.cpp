/*
 * Implements a graphics device that draws nothing and turns the calls it receives into lines of
 * text, so a test can check which calls came through, in what order and with what data. A line
 * goes from Format through Log into m_Log, which m_Mutex guards; the counters and the copies of
 * the latest data are kept outside that lock. Some methods also pass the call on to NullGfxDevice
 * or MemoryBufferDeviceOf<NullGfxDevice>, so that buffers, matrices and frame state still behave.
 * UseRecordingGfxDevice installs the creator, and GetLastRecordingDevice then finds the device
 * that was made.
 */
#include "Runtime/GfxDevice/threaded/tests/RecordingGfxDevice.h"

#include "Runtime/GfxDevice/ComputeShaderTypes.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Set by NewRecordingGfxDevice, which CreateRecording also goes through, so it names the newest
// device whichever way it was made. It does not own the device.
RecordingGfxDevice* s_LastDevice = nullptr;

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf: argument 1 is the format and the values start at argument 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts the text to 255 characters plus the terminator. Methods that log lists
    // therefore call Format once per item and join the pieces in a std::string, which has no such
    // limit; a line made by a single call is cut, for example by a very long name.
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
    // The object is built in place in memory from the labelled allocator, so it has to be freed
    // through that allocator too; a plain delete expression would not match.
    void* memory = MallocWithLabel(sizeof(RecordingGfxDevice), 32, kMemGfxDevice);
    s_LastDevice = new (memory) RecordingGfxDevice();
    return s_LastDevice;
}

void UseRecordingGfxDevice(bool enable)
{
    // Only the creator changes here. A device that already exists goes on as it is, and
    // GetLastRecordingDevice still returns it after recording is turned off.
    SetRealGfxDeviceCreator(enable ? &CreateRecording : nullptr);
}

RecordingGfxDevice* GetLastRecordingDevice()
{
    return s_LastDevice;
}

RecordingGfxDevice::RecordingGfxDevice() = default;

// Returns a copy made under the lock, so the caller can walk through the lines while another
// thread goes on logging.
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

// The thread is stored before the line is added, so whoever finds a line in the log also finds
// lastCallThread set by that call or a later one. Methods that return before they log, such as
// Clear while quiet, leave lastCallThread as it was.
void RecordingGfxDevice::Log(const std::string& line)
{
    lastCallThread.store(GetCurrentGfxThreadID());
    MutexAutoLock lock(m_Mutex);
    m_Log.push_back(line);
}

// Gives a state its position in creation order, counted across all four kinds together: a blend
// state, a depth state and a second blend state made in that order are 0, 1 and 2. Numbers keep
// the log the same from run to run, where addresses would not. Null, or a state this device did
// not make, gives -1.
int RecordingGfxDevice::StateNumber(const void* state) const
{
    for (size_t i = 0; i < m_States.size(); ++i)
        if (m_States[i] == state)
            return int(i);
    return -1;
}

DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& state)
{
    // The address of the stored element is both returned and kept in m_States, so the container
    // must not move its elements as it grows. The same holds for the other three kinds. Equal
    // descriptions are not merged: two identical requests give two states with two numbers.
    DeviceBlendState& made = m_BlendStates.emplace_back(DeviceBlendState{state});
    m_States.push_back(&made);
    Log(Format("CreateBlendState %u", state.renderTarget[0].writeMask));
    return &made;
}
DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState& state)
{
    DeviceDepthState& made = m_DepthStates.emplace_back(DeviceDepthState{state});
    m_States.push_back(&made);
    Log(Format("CreateDepthState %u %u", state.depthWrite, state.depthFunc));
    return &made;
}
DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState& state)
{
    DeviceStencilState& made = m_StencilStates.emplace_back(DeviceStencilState{state});
    m_States.push_back(&made);
    Log(Format("CreateStencilState %u", state.readMask));
    return &made;
}
DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState& state)
{
    DeviceRasterState& made = m_RasterStates.emplace_back(DeviceRasterState{state});
    m_States.push_back(&made);
    Log(Format("CreateRasterState %d %d", state.cullMode, state.depthBias));
    return &made;
}
void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state) { Log(Format("SetBlendState %d", StateNumber(state))); }
void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state) { Log(Format("SetDepthState %d", StateNumber(state))); }
void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    Log(Format("SetStencilState %d %d", StateNumber(state), stencilRef));
}
void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state) { Log(Format("SetRasterState %d", StateNumber(state))); }

// Builds one line from the stages that have a program. With programs in stages 0 and 1 and a value
// stream for stage 0 only, the line reads "SetShaders 0:" plus eight hex digits, then " 1". The
// line is logged even when no stage has a program.
void RecordingGfxDevice::SetShadersThreadable(const GpuProgramBindings& programs)
{
    std::string line = "SetShaders";
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        // Cleared before the null test, so a stage without a program or stream ends up empty
        // instead of keeping the values of an earlier call.
        lastStageValues[stage].clear();
        if (programs.programs[stage] == nullptr)
            continue;
        line += Format(" %d", stage);
        // keptStreamBytes is set from outside and applies to every stage alike. That many bytes
        // are read from each stream, so it must not be larger than the shortest stream bound; 0
        // turns the copying and the checksum off.
        if (programs.streams[stage] != nullptr && keptStreamBytes != 0)
        {
            lastStageValues[stage].assign(programs.streams[stage], programs.streams[stage] + keptStreamBytes);
            line += Format(":%08x", Checksum(programs.streams[stage], keptStreamBytes));
        }
    }
    Log(line);
}
void RecordingGfxDevice::SetShaderProperties(const GfxPropertyValues& properties)
{
    // The values go in as a count and a checksum, which keeps the line short; two property sets
    // with the same bytes and count give the same line.
    Log(Format("SetShaderProperties %d %08x", properties.GetPropertyCount(),
        Checksum(properties.GetValueBytes(), properties.GetValueByteCount())));
}
void RecordingGfxDevice::SetStereoTarget(int eye)
{
    Log(Format("SetStereoTarget %d", eye));
}
void RecordingGfxDevice::SetSinglePassStereo(int mode)
{
    // The base version still has to run, because this override replaces it. The same goes for the
    // other methods that call NullGfxDevice; without that call the base class would never hear of
    // the change.
    NullGfxDevice::SetSinglePassStereo(mode);
    Log(Format("SetSinglePassStereo %d", mode));
}
void RecordingGfxDevice::CopyTexture(TextureID source, TextureID destination)
{
    Log(Format("CopyTexture %u %u", uint32_t(source), uint32_t(destination)));
}

void RecordingGfxDevice::InvalidateState() { Log("InvalidateState"); }
void RecordingGfxDevice::SetMaxBufferedFrames(int count)
{
    NullGfxDevice::SetMaxBufferedFrames(count);
    Log(Format("SetMaxBufferedFrames %d", count));
}
void RecordingGfxDevice::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // Counted before the quiet test, so clearCount stays right when logging is off. Quiet skips
    // the formatting, the lock and the growth of the log, which matters when a test issues very
    // many calls.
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
    // The matrix reaches the base class and the counter goes up even while quiet; only the log
    // line is left out.
    NullGfxDevice::SetWorldMatrix(matrix);
    worldMatrixCount.fetch_add(1);
    if (quiet)
        return;
    // Just two elements are logged, so matrices that differ elsewhere give the same line. The view
    // and projection setters log a single element each.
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
    // The fence itself is neither read nor changed, so the line tells only the stage.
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
    // The bytes are copied because the caller's memory may be reused after the call. The pointer
    // is kept beside them for comparison only, so a test can tell whether the data came straight
    // from its own memory or by way of a copy. The data must be readable for the whole size.
    lastConstantData.assign(bytes, bytes + size);
    lastConstantPointer = data;
    Log(Format("UpdateConstantBuffer %llu %zu", static_cast<unsigned long long>(key), size));
}
void RecordingGfxDevice::SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount)
{
    std::string line = Format("SetConstantBuffers %d %d", count, instanceCount);
    // The pairs are written as old>new in hex, and only when both arrays are given. Changing a
    // single buffer from 0 to 26 for one instance logs "SetConstantBuffers 1 1 0>1a"; with either
    // array null the line ends after the two counts.
    for (int i = 0; i < count && previousKeys != nullptr && keys != nullptr; ++i)
        line += Format(" %llx>%llx", static_cast<unsigned long long>(previousKeys[i]), static_cast<unsigned long long>(keys[i]));
    Log(line);
}
void RecordingGfxDevice::BeginFrame()
{
    NullGfxDevice::BeginFrame();
    // The hook runs inside the call, on the calling thread, after the base class has begun the
    // frame and before the line is logged. A hook that waits therefore holds back "BeginFrame" and
    // all that this thread would do next. The log lock is not held here, so the hook may read or
    // clear the log.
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
    // Counts and logs the request, then lets the base class make the program. Only the source size
    // is logged, so different sources of the same length look alike.
    createdPrograms.fetch_add(1);
    Log(Format("CreateGpuProgram %d %zu", programType, source.size()));
    return NullGfxDevice::CreateGpuProgram(programType, source, args);
}
bool RecordingGfxDevice::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    // Fills the picture with a known pattern, the low eight bits of the byte's position, so the
    // caller can check that the pixels came back whole and in order. The pattern repeats every 256
    // bytes, which is 64 pixels. The caller must provide width * height * 4 bytes.
    for (int i = 0; i < width * height * 4; ++i)
        rgba32[i] = uint8_t(i);
    Log(Format("CaptureScreenshot %d %d %d %d", x, y, width, height));
    return true;
}
void RecordingGfxDevice::CreateComputeConstantBuffers(int count, const uint32_t*, ComputeBufferID* outBuffers)
{
    // Hands out made-up ids: a count of 3 gives 100, 101 and 102. The numbering starts at 100
    // again in every call.
    for (int i = 0; i < count; ++i)
        outBuffers[i] = 100 + i;
    Log(Format("CreateComputeConstantBuffers %d", count));
}
// FNV-1a of the bytes a call was given, so that logs show the data arrived whole.
uint32_t RecordingGfxDevice::Checksum(const void* data, size_t size)
{
    // These are the standard 32-bit FNV start value and prime, and the unsigned wraparound is part
    // of the hash. Null data or a size of 0 leaves the start value, so an upload without data ends
    // in 811c9dc5 in the log.
    uint32_t hash = 2166136261u;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; bytes != nullptr && i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void RecordingGfxDevice::UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width,
    int height, int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    // Null data adds 0 to the pointer and leaves lastUploadData empty, while the line still shows
    // the size the caller passed. All texture uploads and SetComputeBufferData share this copy and
    // lastUploadPointer, so a test must look at them before the next upload of any kind.
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTexture2D %u %d %zu %d %d %d %d %u %d %08x", unsigned(texture), dimension, size, width, height, format,
        mipCount, uploadFlags, colorSpace, Checksum(data, size)));
}
void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y,
    int width, int height, int format, int colorSpace)
{
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTextureSubData2D %u %zu %d %d %d %d %d %d %d %08x", unsigned(texture), size, mipLevel, x, y, width, height,
        format, colorSpace, Checksum(data, size)));
}
void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTextureCube %u %zu %d %d %d %u %d %08x", unsigned(texture), size, faceSize, format, mipCount, uploadFlags,
        colorSpace, Checksum(data, size)));
}
void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t uploadFlags)
{
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTexture3D %u %zu %d %d %d %d %d %u %08x", unsigned(texture), size, width, height, depth, format, mipCount,
        uploadFlags, Checksum(data, size)));
}
void RecordingGfxDevice::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height,
    int depth, int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTexture2DArray %u %zu %d %d %d %d %d %u %d %08x", unsigned(texture), size, width, height, depth, format,
        mipCount, uploadFlags, colorSpace, Checksum(data, size)));
}
void RecordingGfxDevice::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
    int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    lastUploadData.assign(data, data + (data != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("UploadTextureCubeArray %u %zu %d %d %d %d %u %d %08x", unsigned(texture), size, faceSize, count, format, mipCount,
        uploadFlags, colorSpace, Checksum(data, size)));
}
void RecordingGfxDevice::SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    lastUploadData.assign(bytes, bytes + (bytes != nullptr ? size : 0));
    lastUploadPointer = data;
    Log(Format("SetComputeBufferData %d %zu %zu %08x", buffer, size, offset, Checksum(data, size)));
}
void RecordingGfxDevice::GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset)
{
    // Answers with a pattern that depends on the offset: offset 16 and size 4 give the bytes 16,
    // 17, 18, 19, and offset 254 gives 254, 255, 0, 1. A caller can thus see that both the offset
    // and the size arrived and that every byte was filled.
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(offset + i);
    Log(Format("GetComputeBufferData %d %zu %zu", buffer, size, offset));
}
void RecordingGfxDevice::SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value)
{
    Log(Format("SetComputeBufferCounterValue %d %u", buffer, value));
}
void RecordingGfxDevice::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    Log(Format("CopyComputeBufferCount %d %d %u", source, destination, offset));
}
void RecordingGfxDevice::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    Log(Format("SetRandomWriteTargetTexture %d %u", index, unsigned(texture)));
}
void RecordingGfxDevice::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    Log(Format("SetRandomWriteTargetBuffer %d %d", index, buffer));
}
void RecordingGfxDevice::ClearRandomWriteTargets() { Log("ClearRandomWriteTargets"); }
ComputeProgram* RecordingGfxDevice::CreateComputeProgram(const uint8_t* code, size_t size)
{
    // fetch_add returns the count before the addition, so adding 1 makes the first number 1 and no
    // handle comes out null.
    const int number = createdComputePrograms.fetch_add(1) + 1;
    Log(Format("CreateComputeProgram %zu %08x", size, Checksum(code, size)));
    // The handle is only a number in the shape of a pointer: 0x1000 for the first program, 0x2000
    // for the second. There is no object behind it, so it must never be dereferenced, only passed
    // back and compared.
    return reinterpret_cast<ComputeProgram*>(uintptr_t(number) * 0x1000u);
}
void RecordingGfxDevice::DestroyComputeProgram(ComputeProgram*& program)
{
    // Logged before the handle is cleared, as the line needs its value. The parameter is a
    // reference, so the caller's own variable becomes null; there is no memory to free.
    Log(Format("DestroyComputeProgram %p", static_cast<void*>(program)));
    program = nullptr;
}
void RecordingGfxDevice::SetComputeProgramName(ComputeProgram* program, const char* name)
{
    Log(Format("SetComputeProgramName %p %s", static_cast<void*>(program), name));
}
void RecordingGfxDevice::SetComputeProgram(ComputeProgram* program)
{
    Log(Format("SetComputeProgram %p", static_cast<void*>(program)));
}
void RecordingGfxDevice::DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ)
{
    Log(Format("DispatchComputeProgram %p %d %d %d", static_cast<void*>(program), groupsX, groupsY, groupsZ));
}
void RecordingGfxDevice::DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset)
{
    Log(Format("DispatchComputeProgramIndirect %p %d %u", static_cast<void*>(program), argumentBuffer, offset));
}
void RecordingGfxDevice::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
    const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    std::string line = Format("UpdateComputeConstantBuffers %d %x", count, dirtyMask);
    for (int i = 0; i < count; ++i)
    {
        // The data is read only for buffers that are marked dirty and have a binding. With
        // dirtyMask 5 and bindings 0, 1, -1, buffer 0 gets a checksum, buffer 1 is not dirty and
        // buffer 2 is not bound, so those two are listed without "=". The mask has 32 bits, so
        // count must not go above 32.
        const bool read = (dirtyMask & (1u << i)) != 0 && bindings[i] >= 0;
        line += Format(" %d:%u@%u>%d", buffers[i], sizes[i], offsets[i], bindings[i]);
        if (read)
            line += Format("=%08x", Checksum(data + offsets[i], sizes[i]));
    }
    Log(line);
}
void RecordingGfxDevice::ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
    dynamic_array<ComputeShaderCB>&, dynamic_array<ComputeProgramUniform>& uniforms, bool resourcesResolved)
{
    // Ignored for no program, as the back ends do.
    if (program == nullptr)
        return;
    Log(Format("ResolveComputeProgramResources %p %d", static_cast<void*>(program), resourcesResolved ? 1 : 0));
    // Adds one made-up uniform so the caller has a result to work with. Its location is its own
    // index, since the size is read after the element was added: 0 in an empty array, 3 behind
    // three others. Only the first thread group dimension is set; the other kernel fields stay as
    // the caller left them, and the constant buffer array is not touched.
    ComputeProgramUniform& uniform = uniforms.emplace_back();
    uniform.name.index = 77;
    uniform.location = int32_t(uniforms.size()) - 1;
    kernel.threadGroupSize[0] = 8;
}
void RecordingGfxDevice::DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers)
{
    std::string line = Format("DestroyComputeConstantBuffers %d", count);
    for (int i = 0; i < count; ++i)
        line += Format(" %d", buffers[i]);
    Log(line);
}
void RecordingGfxDevice::UpdateComputeResources(const ComputeResourceBindings& b)
{
    // The four section words are written even when a section is empty, so a reader can tell where
    // each list starts. One texture with id 5, dimension 2 and bind point 0 and nothing else gives
    // "UpdateComputeResources textures 5/2@0 samplers inputs outputs".
    std::string line = "UpdateComputeResources textures";
    for (int i = 0; i < b.textureCount; ++i)
        line += Format(" %u/%d@%d", unsigned(b.textures[i]), b.textureDimensions[i], b.textureBindPoints[i]);
    line += " samplers";
    for (int i = 0; i < b.samplerCount; ++i)
        line += Format(" %x", b.samplers[i]);
    line += " inputs";
    for (int i = 0; i < b.inputCount; ++i)
        line += Format(" %d@%d(%d,%d)", b.inputBuffers[i], b.inputBindPoints[i], b.inputCounters[i].bindpoint, b.inputCounters[i].offset);
    line += " outputs";
    for (int i = 0; i < b.outputCount; ++i)
        line += Format(" %d/%u/%d@%x(%d,%d)", b.outputBuffers[i], unsigned(b.outputTextures[i]), b.outputTextureDimensions[i],
            b.outputBindPoints[i], b.outputCounters[i].bindpoint, b.outputCounters[i].offset);
    Log(line);
}
void RecordingGfxDevice::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    Log(Format("DrawNullGeometryIndirect %d %d %u", topology, argumentBuffer, offset));
}
void RecordingGfxDevice::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    Log(Format("DrawProceduralIndexed %p %d %d %d", static_cast<void*>(indexBuffer), topology, indexCount, instanceCount));
}
void RecordingGfxDevice::SetTextureName(TextureID texture, const char* name)
{
    Log(Format("SetTextureName %u %s", unsigned(texture), name));
}
// Ownership changes are counted but not logged, so they neither appear between the recorded calls
// nor change lastCallThread.
void RecordingGfxDevice::AcquireThreadOwnership() { acquireCount.fetch_add(1); }
void RecordingGfxDevice::ReleaseThreadOwnership() { releaseCount.fetch_add(1); }

void RecordingGfxDevice::SetTextures(int shaderStage, int count, const GfxTextureParam* textures)
{
    // The line starts with the stage and the count, followed by unit:texture pairs. Two textures
    // for stage 1, id 7 in unit 0 and id 9 in unit 3, give "SetTextures 1 2 0:7 3:9".
    std::string line = Format("SetTextures %d %d", shaderStage, count);
    for (int i = 0; i < count; ++i)
        line += Format(" %d:%u", textures[i].unit, unsigned(textures[i].textureID));
    Log(line);
}
void RecordingGfxDevice::SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers)
{
    std::string line = Format("SetSamplers %d %d", shaderStage, count);
    for (int i = 0; i < count; ++i)
        line += Format(" %d:%u", samplers[i].bindPoint, samplers[i].samplerState);
    Log(line);
}
void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
    Log(Format("DeleteTexture %u", unsigned(texture)));
}
void RecordingGfxDevice::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX,
    int sourceY, int width, int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
    int destinationX, int destinationY)
{
    // The source id and its values come first, then width and height, then the destination id as
    // the ninth number.
    Log(Format("CopyTextureRegion %u %d %d %d %d %d %d %d %u %d %d %d %d %d", unsigned(source), sourceElement, sourceMip,
        sourceMipCount, sourceX, sourceY, width, height, unsigned(destination), destinationElement, destinationMip,
        destinationMipCount, destinationX, destinationY));
}
void RecordingGfxDevice::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size)
{
    // The cast is unchecked, so the buffer must be a MemoryGfxBuffer. The copy stops at the end of
    // the smaller side: 100 bytes sent to a 64-byte buffer write 64, while the checksum still
    // covers all 100. Null data copies nothing and logs 00000000, unlike the upload methods, which
    // log the hash start value.
    MemoryGfxBuffer* memory = static_cast<MemoryGfxBuffer*>(buffer);
    if (memory != nullptr && data != nullptr)
        memcpy(memory->bytes.data(), data, std::min(size, memory->bytes.size()));
    Log(Format("UpdateBuffer %zu %08x", size, data != nullptr ? unsigned(Checksum(data, size)) : 0u));
}
void RecordingGfxDevice::SetBufferName(GfxBuffer* buffer, const char* name)
{
    // Buffers are named in the log by their size rather than their address, which would change
    // between runs. A null buffer shows as 0.
    Log(Format("SetBufferName %u %s", buffer != nullptr ? buffer->GetDesc().size : 0u, name));
}
void RecordingGfxDevice::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    Log(Format("DrawNullGeometry %d %d %d", topology, vertexCount, instanceCount));
    // Counted as a back end counts its draws: one call and one batch while timed.
    if (GetFrameStats().timing)
    {
        GetFrameStats().m_Draw.groups[0].counts[0] += 1;
        GetFrameStats().m_Draw.groups[0].counts[1] += 1;
    }
}
bool RecordingGfxDevice::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat)
{
    Log(Format("CreateColorSurfacePlatform %dx%d %d", surface->width, surface->height, colorFormat));
    // Setting refusedSurfaceWidth lets a test make creation fail for surfaces of that width and no
    // others. The request is logged either way.
    return surface->width != refusedSurfaceWidth;
}
void RecordingGfxDevice::DiscardContents(RenderSurfaceBase* surface)
{
    Log(Format("DiscardContents %dx%d", surface != nullptr ? surface->width : 0, surface != nullptr ? surface->height : 0));
}
void RecordingGfxDevice::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    Log(Format("SetRenderSurfaceName %dx%d %s", surface != nullptr ? surface->width : 0, surface != nullptr ? surface->height : 0, name));
}
bool RecordingGfxDevice::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    Log(Format("ReadbackImage %d %d %d %d %d %d", x, y, width, height, destinationX, destinationY));
    // Naming MemoryBufferDeviceOf<NullGfxDevice> starts the lookup at the direct layer below;
    // naming NullGfxDevice would bypass whatever that layer does with memory buffers.
    return MemoryBufferDeviceOf<NullGfxDevice>::ReadbackImage(image, x, y, width, height, destinationX, destinationY);
}

GPUSkinningInfo* RecordingGfxDevice::CreateGPUSkinningInfo()
{
    // Without makesSkinningStates the device answers null and logs nothing, so a caller's path for
    // missing skinning states can be tested.
    if (!makesSkinningStates)
        return nullptr;
    // Made-up handles again: 0x5000, 0x5100, 0x5200 and so on. They are for passing back and
    // logging only, and deleting one does not free its number for reuse.
    GPUSkinningInfo* info = reinterpret_cast<GPUSkinningInfo*>(uintptr_t(0x5000 + 0x100 * skinningRecords++));
    Log(Format("CreateGPUSkinningInfo %p", static_cast<void*>(info)));
    return info;
}
void RecordingGfxDevice::DeleteGPUSkinningInfo(GPUSkinningInfo* info)
{
    Log(Format("DeleteGPUSkinningInfo %p", static_cast<void*>(info)));
}
namespace
{
unsigned RecordedBufferSize(const GfxBuffer* buffer)
{
    return buffer != nullptr ? buffer->GetDesc().size : 0u;
}
}
void RecordingGfxDevice::UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record)
{
    Log(Format("UpdateSkinSourceData %p %p", static_cast<void*>(info), static_cast<void*>(record)));
    // The record is released by this call, so the caller must not release it again or use it
    // afterwards. The line is logged first, while the pointer is still valid. UpdateSkinBonePoses
    // follows the same rule.
    ReleaseGfxSkinningRecord(record);
}
void RecordingGfxDevice::SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
    uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch)
{
    Log(Format("SkinOnGPU %u/%u %u %p %u %u %u %x %d", RecordedBufferSize(source.vertexBuffer), unsigned(source.stride),
        RecordedBufferSize(skinBuffer), static_cast<void*>(info), RecordedBufferSize(output), vertexCount, bonesPerVertex, channels,
        lastInBatch ? 1 : 0));
}
void RecordingGfxDevice::SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer,
    GfxBuffer* output, uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels)
{
    Log(Format("SkinOnGPUWithCompute %u/%u %u %u %u %u %u %x", RecordedBufferSize(source.vertexBuffer), unsigned(source.stride),
        RecordedBufferSize(skinBuffer), RecordedBufferSize(boneBuffer), RecordedBufferSize(output), vertexCount, bonesPerVertex,
        channels));
}
void RecordingGfxDevice::UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record)
{
    Log(Format("UpdateSkinBonePoses %u %p", RecordedBufferSize(boneBuffer), static_cast<void*>(record)));
    ReleaseGfxSkinningRecord(record);
}
void RecordingGfxDevice::IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update)
{
    // The update is read even when there is no callback, so it must not be null. Logging first
    // also means the line shows the values as they arrived, before the callback can change them.
    Log(Format("IssueTextureUpdateCallback %u %u", unsigned(update->textureID), update->userData));
    // The callback comes in as a plain pointer and is cast back, so it must really have the
    // TextureUpdateCallback signature. It runs on the calling thread, inside this call.
    if (callback != nullptr)
        reinterpret_cast<TextureUpdateCallback>(callback)(kTextureUpdateEventBegin, update);
}

// ---- Geometry jobs, dynamic batching, immediate mode, external textures, XR ----

void RecordingGfxDevice::ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count)
{
    std::string line = Format("ScheduleGeometryJobs %d", count);
    // Only the low 24 bits of the fence are logged: 0x02000005 shows as 5. Each entry reads
    // fence:offset+size for the vertex range.
    for (int i = 0; i < count; ++i)
        line += Format(" %u:%u+%u", requests[i].fence & 0xFFFFFFu, requests[i].vertexOffset, requests[i].vertexSize);
    // Logged before the base class gets the requests, so this line comes ahead of anything the
    // jobs themselves cause to be logged.
    Log(line);
    MemoryBufferDeviceOf<NullGfxDevice>::ScheduleGeometryJobs(function, requests, count);
}

void RecordingGfxDevice::EndGeometryJobFrame()
{
    Log("EndGeometryJobFrame");
    MemoryBufferDeviceOf<NullGfxDevice>::EndGeometryJobFrame();
}

void* RecordingGfxDevice::BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
    VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology)
{
    // The declaration is logged as a word, not as an address, so the line is the same in every
    // run.
    Log(Format("BeginDynamicBatching %u %u %u %s %u %u %d", channelMask, secondChannelMask, vertexStride,
        declaration != nullptr ? "declaration" : "none", vertexCapacity, indexCapacity, topology));
    return MemoryBufferDeviceOf<NullGfxDevice>::BeginDynamicBatching(channelMask, secondChannelMask, vertexStride, declaration,
        vertexCapacity, indexCapacity, topology);
}

void RecordingGfxDevice::DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant)
{
    // The checksum runs from the start of the vertex data to the end of the last vertex used, so
    // it also covers the vertices before firstVertex: stride 12, first vertex 4 and count 8 hash
    // 144 bytes. All of that memory must be readable. Of the indices only the count is logged.
    Log(Format("DynamicBatchMesh %u %u %u %u %u %g %08x", firstVertex, vertexCount, indexCount, flags, constant, transform.GetPtr()[12],
        Checksum(mesh.vertices, size_t(mesh.stride) * (firstVertex + vertexCount))));
    MemoryBufferDeviceOf<NullGfxDevice>::DynamicBatchMesh(mesh, transform, firstVertex, vertexCount, indices, indexCount, flags, constant);
}

void RecordingGfxDevice::EndDynamicBatching(uint32_t transformType)
{
    Log(Format("EndDynamicBatching %u", transformType));
    MemoryBufferDeviceOf<NullGfxDevice>::EndDynamicBatching(transformType);
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    Log(Format("ImmediateVertex %g %g %g", x, y, z));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateVertex(x, y, z);
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    Log(Format("ImmediateNormal %g %g %g", x, y, z));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateNormal(x, y, z);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    Log(Format("ImmediateColor %g %g %g %g", r, g, b, a));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateColor(r, g, b, a);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    Log(Format("ImmediateTexCoordAll %g %g %g", x, y, z));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateTexCoordAll(x, y, z);
}

void RecordingGfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    Log(Format("ImmediateTexCoord %d %g %g %g", unit, x, y, z));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateTexCoord(unit, x, y, z);
}

void RecordingGfxDevice::ImmediateBegin(int primitive, int32_t channelMask)
{
    Log(Format("ImmediateBegin %d %d", primitive, channelMask));
    MemoryBufferDeviceOf<NullGfxDevice>::ImmediateBegin(primitive, channelMask);
}

bool RecordingGfxDevice::ImmediateEnd()
{
    // Here the base class goes first, unlike in the other immediate calls, because its answer is
    // part of the line.
    const bool wasOpen = MemoryBufferDeviceOf<NullGfxDevice>::ImmediateEnd();
    Log(Format("ImmediateEnd %d", wasOpen ? 1 : 0));
    return wasOpen;
}

void RecordingGfxDevice::UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension)
{
    Log(Format("UpdateExternalTextureFromNative %u %lld %d", uint32_t(texture), static_cast<long long>(nativeTexture), dimension));
}

void RecordingGfxDevice::ReleaseExternalTexture(TextureID texture)
{
    Log(Format("ReleaseExternalTexture %u", uint32_t(texture)));
}

void RecordingGfxDevice::SetXRDisplay(int displayIndex)
{
    Log(Format("SetXRDisplay %d", displayIndex));
}

intptr_t RecordingGfxDevice::SetActiveDisplay(int displayIndex)
{
    Log(Format("SetActiveDisplay %d", displayIndex));
    // A null m_WindowColor marks the first call. The window's surfaces must be saved just once:
    // after a switch to display 1 the back buffer pointers name the second display's records, and
    // saving again would lose the window. The back buffers must therefore be set before the first
    // call.
    if (m_WindowColor == nullptr)
    {
        m_WindowColor = m_BackBufferColor;
        m_WindowDepth = m_BackBufferDepth;
        for (RenderSurfaceBase* record : {&secondDisplayColor, &secondDisplayDepth})
        {
            record->width = 32;
            record->height = 16;
            record->samples = 1;
            record->dimension = kTexDim2D;
            record->backBuffer = true;
        }
        secondDisplayColor.colorSurface = true;
    }
    // Display 0 brings back the saved window surfaces; any other index selects the one pair of
    // second display records. Calling with 1 and then 0 ends with the same pointers as before.
    m_BackBufferColor = displayIndex == 0 ? m_WindowColor : &secondDisplayColor;
    m_BackBufferDepth = displayIndex == 0 ? m_WindowDepth : &secondDisplayDepth;
    return 1;
}

void RecordingGfxDevice::SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool persistent)
{
    Log(Format("SetAsyncUploadSettings %d %d %d", timeSliceMs, bufferSize, persistent));
}

void* RecordingGfxDevice::XRDeviceRequest(int requestKind, intptr_t value)
{
    // Every request is logged and answered with null, so callers get no XR object from this
    // device.
    Log(Format("XRDeviceRequest %d %lld", requestKind, static_cast<long long>(value)));
    return nullptr;
}

void RecordingGfxDevice::IssuePluginCustomBlit(GfxPluginRenderCallbackWithData callback, void* data)
{
    // Only the presence of the callback is logged, as its address would differ between runs; the
    // base class then gets the callback and its data unchanged.
    Log(Format("IssuePluginCustomBlit %s", callback != nullptr ? "callback" : "none"));
    MemoryBufferDeviceOf<NullGfxDevice>::IssuePluginCustomBlit(callback, data);
}

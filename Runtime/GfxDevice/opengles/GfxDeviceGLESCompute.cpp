// Compute on GL: programs from GLSL text, dispatch, compute buffer data, storage
// buffer bindings.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <cstring>

// The compute program handle: a cell holding the GL program name.
struct ComputeProgram
{
    uint32_t program;
};

namespace
{
constexpr uint32_t kBufferUpdateBarrier = 0x200;
constexpr uint32_t kStorageBarrier = 0x2000;
}

ComputeProgram* GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, size_t size)
{
    if (!GetGLCaps().hasCompute || code == nullptr)
        return nullptr;
    const EngineString source(reinterpret_cast<const char*>(code), size);
    uint32_t shader = m_CallLayer.CreateShader(5, source.c_str());
    if (!m_CallLayer.CheckShaderCompiled(shader))
    {
        m_CallLayer.DeleteShader(shader);
        return nullptr;
    }
    uint32_t program = m_CallLayer.CreateComputeProgram(shader);
    m_CallLayer.DeleteShader(shader);
    GLint linked = 0;
    GL_CALL(m_CallLayer.Table(), glGetProgramiv)(program, GL_LINK_STATUS, &linked);
    if (linked != 1)
    {
        LogMessage("ERROR: Unable to link compute shader!", 0, "", 0, 1);
        m_CallLayer.DeleteProgram(program);
        return nullptr;
    }
    ComputeProgram* cell = QUARN_NEW(ComputeProgram, kMemGfxDevice)();
    cell->program = program;
    return cell;
}

void GfxDeviceGLES::DestroyComputeProgram(ComputeProgram*& program)
{
    if (program == nullptr)
        return;
    m_CallLayer.DeleteProgram(program->program);
    QuarnDelete(program, kMemGfxDevice);
    program = nullptr;
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ)
{
    if (program == nullptr)
        return;
    m_CallLayer.UseProgram(program->program, false);
    m_NeededBarriers = 0x382C;
    IssuePendingBarriers();
    m_CallLayer.Dispatch(uint32_t(groupsX), uint32_t(groupsY), uint32_t(groupsZ));
}

void GfxDeviceGLES::BindComputeBuffer(ComputeBufferID id, int32_t binding, int32_t, int32_t, bool markUsed, bool written)
{
    const auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || it->second->m_Storage == nullptr)
        return;
    GLDeviceBuffer& buffer = *it->second;
    if (binding != 0x7FFFFFFF && (uint32_t(binding) & 0xC0000000u) == 0)
        m_CallLayer.BindShaderStorageBuffer(binding, buffer.m_Storage->GetName());
    if (markUsed)
        buffer.m_Storage->StampUsed();
    if (buffer.m_LastWrittenAt != 0)
        m_PendingBarriers |= kStorageBarrier;
    if (written)
        buffer.m_LastWrittenAt = m_BarrierClock + 1;
}

void GfxDeviceGLES::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    const auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || data == nullptr)
        return;
    GLDeviceBuffer& buffer = *it->second;
    if (size == 0)
        size = size_t(buffer.m_Size);
    if ((m_PendingBarriers & kBufferUpdateBarrier) != 0)
    {
        GL_CALL(m_CallLayer.Table(), glMemoryBarrier)(kBufferUpdateBarrier);
        m_PendingBarriers &= ~kBufferUpdateBarrier;
        ++m_BarrierClock;
    }
    buffer.EnsureWritableStorage(buffer.m_Size)->SetSubData(offset, size, data);
    buffer.m_LastWrittenAt = m_BarrierClock;
    m_PendingBarriers |= kBufferUpdateBarrier;
}

void GfxDeviceGLES::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size, size_t offset)
{
    const auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || it->second->m_Storage == nullptr || destination == nullptr)
        return;
    // A GPU write must be visible to the mapping.
    GL_CALL(m_CallLayer.Table(), glMemoryBarrier)(kBufferUpdateBarrier | kStorageBarrier);
    m_PendingBarriers &= ~(kBufferUpdateBarrier | kStorageBarrier);
    ++m_BarrierClock;
    DataBufferGLES& storage = *it->second->m_Storage;
    const void* mapped = storage.Map(offset, size, GL_MAP_READ_BIT);
    if (mapped == nullptr)
        return;
    memcpy(destination, mapped, size);
    storage.Unmap();
}

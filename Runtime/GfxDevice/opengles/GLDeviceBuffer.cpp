#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"

#include "Runtime/GfxDevice/opengles/GLBufferPool.h"

namespace
{
int32_t UsageKind(uint32_t flags, uint32_t mode, bool hasCompute)
{
    if ((flags & 0x7Cu) != 0 && hasCompute)
        return 9;
    if (flags & 2u)
        return mode <= 2 ? int32_t(4 + mode) : 5;
    if (flags & 1u)
        return mode <= 3 ? int32_t(mode) : 1;
    return 0;
}
}

GLDeviceBuffer::GLDeviceBuffer(const GfxBufferDesc& desc, const void* initialData, bool hasCompute, ComputeBufferID id)
    : GfxBuffer(desc), m_Size(desc.size), m_Flags(uint32_t(desc.target)), m_UpdateMode(uint32_t(desc.usage)),
      m_Stride(desc.stride), m_ComputeID(id)
{
    const bool compute = (m_Flags & 0x7Cu) != 0;
    if (compute && !hasCompute)
        return;
    m_UsageKind = UsageKind(m_Flags, m_UpdateMode, hasCompute);
    m_Storage = GetGLBufferPool().Acquire(m_Size, m_UsageKind, compute);
    if (m_UsageKind == 3)
        m_Storage->EnsureStorage(m_Size);
    if ((m_Flags & 0x30u) != 0)
        m_Counter = GetGLBufferPool().Acquire(4, 9, true);
    if (initialData != nullptr)
        EnsureWritableStorage(m_Size)->SetSubData(0, m_Size, initialData);
}

GLDeviceBuffer::~GLDeviceBuffer()
{
    if (m_Storage != nullptr)
        m_Storage->Release();
    if (m_Counter != nullptr)
        m_Counter->Release();
}

// New storage holds at least the buffer's own size, not only the bytes about to be
// written: a write of part of the buffer (a range set at an offset) must not leave
// storage too small for the rest. Usage 3 only ensures its storage, as the device's
// uploads do; storage re-specified before each write would lose the bytes around a
// partial write.
DataBufferGLES* GLDeviceBuffer::EnsureWritableStorage(uint64_t size)
{
    if (m_Storage == nullptr || m_Storage->GetSize() < size || m_Storage->IsInUseByGPU())
    {
        if (m_Storage != nullptr)
            m_Storage->Release();
        m_Storage = GetGLBufferPool().Acquire(size > m_Size ? size : m_Size, m_UsageKind, (m_Flags & 0x7Cu) != 0);
    }
    if (m_UsageKind == 3)
        m_Storage->EnsureStorage(m_Storage->GetSize());
    return m_Storage;
}

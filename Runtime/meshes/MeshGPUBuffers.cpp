/*
 * Manages the lifetime of the reference-counted record of device buffers: allocation under a
 * memory label, copying, two ways to drop a reference, and deletion of the buffers. Both release
 * paths destroy the record only for the holder that takes the count from 1 to 0. Buffer deletion
 * goes through one helper that clears the pointer, so releasing a buffer twice does nothing the
 * second time.
 */
#include "Runtime/meshes/MeshGPUBuffers.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
void DeleteDeviceBuffer(GfxBuffer*& buffer)
{
    if (buffer == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteBuffer(buffer);
    buffer = nullptr;
}
}

MeshGPUBuffers* MeshGPUBuffers::Create(MemoryLabel label)
{
    void* memory = NewWithLabel(sizeof(MeshGPUBuffers), label, alignof(MeshGPUBuffers), __FILE__, __LINE__);
    return new (memory) MeshGPUBuffers(label);
}

MeshGPUBuffers* MeshGPUBuffers::CloneTakingBuffers(const MeshGPUBuffers& source)
{
    MeshGPUBuffers* copy = Create(source.m_MemLabel);
    // No device buffer is duplicated: the source still holds equal pointers, so only one of the
    // two records may delete them.
    copy->m_IndexBuffer = source.m_IndexBuffer;
    for (int s = 0; s < kMaxVertexStreams; ++s)
        copy->m_Streams[s] = source.m_Streams[s];
    copy->m_VertexFormat = source.m_VertexFormat;
    return copy;
}

void MeshGPUBuffers::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means that this caller held the
    // last reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    NoOpRelease();
    // The label is stored inside the object, so it is copied out before the destructor runs.
    const MemoryLabel label = m_MemLabel;
    this->~MeshGPUBuffers();
    FreeWithLabel(this, label);
}

void MeshGPUBuffers::ReleaseDeletingBuffersAtLast()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ReleaseAll();
    NoOpRelease();
    const MemoryLabel label = m_MemLabel;
    this->~MeshGPUBuffers();
    FreeWithLabel(this, label);
}

void MeshGPUBuffers::ReleaseAll()
{
    ReleaseIndexBuffer();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        ReleaseVertexStream(s);
    m_VertexFormat = nullptr;
}

void MeshGPUBuffers::ReleaseIndexBuffer()
{
    DeleteDeviceBuffer(m_IndexBuffer);
}

void MeshGPUBuffers::ReleaseVertexStream(int stream)
{
    DeleteDeviceBuffer(m_Streams[stream].buffer);
    m_Streams[stream].stride = 0;
}

uint64_t MeshGPUBuffers::GetTotalBufferSize() const
{
    uint64_t total = m_IndexBuffer != nullptr ? m_IndexBuffer->GetDesc().size : 0;
    for (const Stream& stream : m_Streams)
        if (stream.buffer != nullptr)
            total += stream.buffer->GetDesc().size;
    return total;
}

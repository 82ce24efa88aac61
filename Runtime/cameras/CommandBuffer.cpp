#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>

CommandBuffer::CommandBuffer(MemoryLabel label)
    : m_Label(label)
    , m_Stream(label)
    , m_Name("Unnamed command buffer")
{
    m_Stream.reserve(256);
}

CommandBuffer* CommandBuffer::Create(MemoryLabel label)
{
    return new (NewWithLabel(sizeof(CommandBuffer), label, 16, "", __LINE__)) CommandBuffer(label);
}

void CommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemoryLabel label = m_Label;
    this->~CommandBuffer();
    FreeWithLabel(this, label);
}

void CommandBuffer::AppendCommand(int32_t kind, const void* payload, size_t size)
{
    const size_t padded = (size + 3) & ~size_t(3);
    const size_t start = m_Stream.size();
    m_Stream.resize_uninitialized(start + sizeof(kind) + padded);
    std::memcpy(m_Stream.data() + start, &kind, sizeof(kind));
    if (size != 0)
        std::memcpy(m_Stream.data() + start + sizeof(kind), payload, size);
    std::memset(m_Stream.data() + start + sizeof(kind) + size, 0, padded - size);
}

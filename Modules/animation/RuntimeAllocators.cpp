#include "Modules/animation/RuntimeAllocators.h"

#include "Runtime/memory/Allocation.h"

#include <cstdint>

namespace
{
uintptr_t AlignUp(uintptr_t value, size_t alignment)
{
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}
}

void* HeapRuntimeAllocator::Allocate(size_t size, size_t alignment)
{
    return MallocWithLabel(size, alignment, m_Label);
}

void HeapRuntimeAllocator::Deallocate(void* pointer)
{
    if (pointer != nullptr)
        FreeWithLabel(pointer, m_Label);
}

LinearRuntimeAllocator::Chunk* LinearRuntimeAllocator::AddChunk(size_t capacity)
{
    if (capacity > SIZE_MAX / 2)
        return nullptr;
    void* memory = MallocWithLabel(sizeof(Chunk) + capacity, alignof(Chunk), m_Label);
    if (memory == nullptr)
        return nullptr;
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = m_Current;
    chunk->capacity = capacity;
    chunk->used = 0;
    m_Current = chunk;
    return chunk;
}

void* LinearRuntimeAllocator::Allocate(size_t size, size_t alignment)
{
    if (size > SIZE_MAX / 2 || alignment == 0 || alignment > 4096)
        return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (m_Current != nullptr)
        {
            const uintptr_t base = reinterpret_cast<uintptr_t>(ChunkData(m_Current));
            const uintptr_t start = AlignUp(base + m_Current->used, alignment);
            if (start + size <= base + m_Current->capacity)
            {
                m_Current->used = start + size - base;
                return reinterpret_cast<void*>(start);
            }
        }
        if (attempt == 0 && AddChunk((size > m_ChunkSize ? size : m_ChunkSize) + alignment) == nullptr)
            return nullptr;
    }
    return nullptr;
}

void LinearRuntimeAllocator::Reserve(size_t bytes)
{
    if (bytes != 0)
        AddChunk(bytes + 16);
}

void LinearRuntimeAllocator::ReleaseAll()
{
    while (m_Current != nullptr)
    {
        Chunk* next = m_Current->next;
        FreeWithLabel(m_Current, m_Label);
        m_Current = next;
    }
}

size_t LinearRuntimeAllocator::GetChunkCount() const
{
    size_t count = 0;
    for (const Chunk* chunk = m_Current; chunk != nullptr; chunk = chunk->next)
        ++count;
    return count;
}

void* FixedBufferRuntimeAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_Start);
    const uintptr_t start = AlignUp(base + m_Used, alignment);
    if (start < base || start - base > m_Capacity || size > m_Capacity - (start - base))
        return nullptr;
    m_Used = start - base + size;
    return reinterpret_cast<void*>(start);
}

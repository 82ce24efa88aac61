#include "Runtime/memory/MemoryPool.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/LogHook.h"

#include <cstdio>
#include <cstring>

namespace
{
// A free block holds the link to the next one in its first 8 bytes. Blocks lie one
// block size apart, so a link may sit at any address the block size allows.
void* ReadLink(const void* block)
{
    void* next;
    memcpy(&next, block, sizeof(next));
    return next;
}

void WriteLink(void* block, void* next)
{
    memcpy(block, &next, sizeof(next));
}
}

MemoryPool::MemoryPool(MemoryLabel label, bool /*threadSafe*/, const char* /*name*/, int blockSize, int chunkBytes, int alignment)
    : m_BlockSize(blockSize < 8 ? 8 : blockSize)
    , m_ChunkSize((chunkBytes + 4095) & ~4095)
    , m_BlocksPerChunk(m_ChunkSize / m_BlockSize)
    , m_Alignment(alignment)
    , m_Label(label)
{
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void* MemoryPool::Allocate(uint32_t size)
{
    if (size > uint32_t(m_BlockSize))
    {
        char message[128];
        snprintf(message, sizeof(message), "requested larger amount than block size! requested: %d, blocksize: %d", int(size), m_BlockSize);
        LogThroughHook(message, 0, "", 39, 0x1);
        return nullptr;
    }
    if (m_FreeList == nullptr)
    {
        if (!m_AllowGrowth)
            return nullptr;
        AddChunk();
        if (m_FreeList == nullptr)
            return nullptr;
    }
    void* block = m_FreeList;
    m_FreeList = ReadLink(block);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    WriteLink(block, m_FreeList);
    m_FreeList = block;
}

void MemoryPool::AddChunk()
{
    char* chunk = static_cast<char*>(MallocWithLabel(size_t(m_ChunkSize), size_t(m_Alignment), m_Label, 0, "", __LINE__));
    if (chunk == nullptr || m_BlocksPerChunk == 0)
    {
        FreeWithLabel(chunk, m_Label);
        LogThroughHook("out of memory!", 0, "", 69, 0x1);
        return;
    }
    if (m_ChunkCount == m_ChunkCapacity)
    {
        const size_t capacity = m_ChunkCapacity == 0 ? 4 : m_ChunkCapacity * 2;
        void** chunks = static_cast<void**>(MallocWithLabel(capacity * sizeof(void*), alignof(void*), m_Label, 0, "", __LINE__));
        if (chunks == nullptr)
        {
            FreeWithLabel(chunk, m_Label);
            LogThroughHook("out of memory!", 0, "", 69, 0x1);
            return;
        }
        if (m_ChunkCount != 0)
            memcpy(chunks, m_Chunks, m_ChunkCount * sizeof(void*));
        FreeWithLabel(m_Chunks, m_Label);
        m_Chunks = chunks;
        m_ChunkCapacity = capacity;
    }
    m_Chunks[m_ChunkCount++] = chunk;
    for (int i = 0; i + 1 < m_BlocksPerChunk; ++i)
        WriteLink(chunk + size_t(i) * size_t(m_BlockSize), chunk + size_t(i + 1) * size_t(m_BlockSize));
    WriteLink(chunk + size_t(m_BlocksPerChunk - 1) * size_t(m_BlockSize), m_FreeList);
    m_FreeList = chunk;
}

void MemoryPool::DeallocateAll()
{
    for (size_t i = 0; i < m_ChunkCount; ++i)
        FreeWithLabel(m_Chunks[i], m_Label);
    FreeWithLabel(m_Chunks, m_Label);
    m_Chunks = nullptr;
    m_ChunkCount = 0;
    m_ChunkCapacity = 0;
    m_FreeList = nullptr;
}

#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// Hands out blocks of one size carved from larger chunks obtained under one label.
// Free blocks form a singly linked list through their first word, so allocation
// and release are a pointer swap. The pool grows by whole chunks and gives memory
// back only when emptied as a whole (DeallocateAll).
//
// The block size is at least 8 (a free block holds the link). Blocks lie at the start
// of a chunk and every block size after it: only the first of a chunk has the
// chunk's alignment, the others what the block size allows (an object's size is a
// multiple of its own alignment, so pooled objects of one class stay aligned).
//
// No lock: one thread at a time, as the owner arranges. Release does not check
// ownership or double release.
class MemoryPool
{
public:
    // The thread-safe flag and the name are accepted and not kept.
    MemoryPool(MemoryLabel label, bool threadSafe, const char* name, int blockSize, int chunkBytes, int alignment);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // One block, or null when no chunk can be had. The memory is not cleared.
    void* Allocate() { return Allocate(uint32_t(m_BlockSize)); }
    // A size above the block size is logged as an error and gives null.
    void* Allocate(uint32_t size);
    // Null is ignored; the block is the next one handed out.
    void Deallocate(void* block);
    // One more chunk; logs "out of memory!" when it cannot be had.
    void AddChunk();
    // Frees every chunk; blocks still in use become invalid. The pool can be used again.
    void DeallocateAll();

    void SetAllowGrowth(bool allow) { m_AllowGrowth = allow; }
    int GetBlockSize() const { return m_BlockSize; }
    int GetChunkSize() const { return m_ChunkSize; }
    int GetBlocksPerChunk() const { return m_BlocksPerChunk; }
    size_t GetChunkCount() const { return m_ChunkCount; }
    MemoryLabel GetLabel() const { return m_Label; }

private:
    int32_t m_BlockSize;
    int32_t m_ChunkSize;
    int32_t m_BlocksPerChunk;
    // The chunks, in a table of their own under the pool's label that doubles as it
    // fills (the containers sit above the allocators).
    void** m_Chunks = nullptr;
    size_t m_ChunkCount = 0;
    size_t m_ChunkCapacity = 0;
    void* m_FreeList = nullptr;
    bool m_AllowGrowth = true;
    int32_t m_Alignment;
    MemoryLabel m_Label;
};

#pragma once

#include <cstdint>

// Small-block allocator with fourteen size classes (16 to 640 bytes). Blocks are cut
// from 16 KB chunks taken from b2Alloc; a released block goes back on its class's free
// list, and chunk memory returns only at destruction or Reset. Larger requests go
// straight to b2Alloc. Not thread-safe.
class b2BlockAllocator
{
public:
    static constexpr int32_t kChunkSize = 16 * 1024;
    static constexpr int32_t kMaxBlockSize = 640;
    static constexpr int32_t kClassCount = 14;
    static constexpr int32_t kChunkArrayIncrement = 128;

    b2BlockAllocator();
    ~b2BlockAllocator();
    b2BlockAllocator(const b2BlockAllocator&) = delete;
    b2BlockAllocator& operator=(const b2BlockAllocator&) = delete;

    // Size 0 gives null.
    void* Allocate(int32_t size);
    // size must be the size given to Allocate.
    void Release(void* ptr, int32_t size);
    // Frees every chunk; keeps the chunk array and its capacity.
    void Reset();

    int32_t ChunkCount() const { return m_chunkCount; }
    int32_t ChunkCapacity() const { return m_chunkCapacity; }
    // The block size of the class a request of this size uses (0 for 0 or above 640).
    static int32_t ClassSizeFor(int32_t size);

private:
    struct Chunk
    {
        int32_t blockSize;
        struct Block* blocks;
    };

    Chunk* m_chunks;
    int32_t m_chunkCount;
    int32_t m_chunkCapacity;
    struct Block* m_freeLists[kClassCount];
};

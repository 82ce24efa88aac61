#pragma once

// The allocators that the owners of animation blobs hand to the runtime.

#include "Modules/animation/runtime/blob/Blob.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// Forwards to the labelled heap.
class HeapRuntimeAllocator final : public RuntimeAllocator
{
public:
    explicit HeapRuntimeAllocator(MemoryLabel label) : m_Label(label) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;

private:
    MemoryLabel m_Label;
};

// Places blobs one after another in a fixed buffer the caller owns; a request that does
// not fit is refused (null) and the cursor stays. Nothing is freed singly.
class InPlaceBlobAllocator final : public RuntimeAllocator
{
public:
    InPlaceBlobAllocator(void* buffer, size_t size) : m_Cursor(static_cast<uint8_t*>(buffer)), m_Base(static_cast<uint8_t*>(buffer)), m_Size(size) {}
    void* Allocate(size_t size, size_t alignment) override
    {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            return nullptr;
        const uintptr_t cursor = reinterpret_cast<uintptr_t>(m_Cursor);
        const size_t gap = size_t((alignment - cursor % alignment) % alignment);
        const size_t left = size_t(m_Base + m_Size - m_Cursor);
        if (gap > left || size > left - gap)
            return nullptr;
        uint8_t* result = m_Cursor + gap;
        m_Cursor = result + size;
        return result;
    }
    void Deallocate(void*) override {}
    size_t GetUsedBytes() const { return size_t(m_Cursor - m_Base); }

private:
    uint8_t* m_Cursor;
    uint8_t* m_Base;
    size_t m_Size;
};

// Serves requests from a chain of chunks; nothing is freed until the owner drops all
// chunks at once (ReleaseAll, or destruction). One thread at a time.
class LinearRuntimeAllocator final : public RuntimeAllocator
{
public:
    LinearRuntimeAllocator(size_t chunkSize, MemoryLabel label) : m_ChunkSize(chunkSize), m_Label(label) {}
    ~LinearRuntimeAllocator() { ReleaseAll(); }
    LinearRuntimeAllocator(const LinearRuntimeAllocator&) = delete;
    LinearRuntimeAllocator& operator=(const LinearRuntimeAllocator&) = delete;

    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void*) override {}
    // Adds a chunk of bytes (plus alignment slack) and makes it current; 0 does nothing.
    void Reserve(size_t bytes);
    void ReleaseAll();
    size_t GetChunkCount() const;

private:
    // 16-aligned, so that the data behind the header starts 16-aligned too.
    struct alignas(16) Chunk
    {
        Chunk* next;
        size_t capacity;
        size_t used;
    };
    // Null when the heap refuses the chunk.
    Chunk* AddChunk(size_t capacity);
    static uint8_t* ChunkData(Chunk* chunk) { return reinterpret_cast<uint8_t*>(chunk + 1); }

    size_t m_ChunkSize;
    MemoryLabel m_Label;
    Chunk* m_Current = nullptr;
};

// The allocator an asset keeps for its compiled blobs (a clip's muscle clip, an
// avatar's constant): allocations bump a position through a chain of blocks and are
// never freed one by one; the owner drops every block at once (ReleaseAll, or
// destruction). A request that does not fit the current block starts a new one of at
// least the minimum size; the space left behind is not used again. An owner that knows
// a blob's whole size reserves it first so that the blob lands in one block. One
// thread at a time.
class ChunkedBlobAllocator final : public RuntimeAllocator
{
public:
    ChunkedBlobAllocator(size_t minimumBlockSize, MemoryLabel label) : m_MinimumBlockSize(minimumBlockSize), m_Label(label) {}
    ~ChunkedBlobAllocator() { ReleaseAll(); }
    ChunkedBlobAllocator(const ChunkedBlobAllocator&) = delete;
    ChunkedBlobAllocator& operator=(const ChunkedBlobAllocator&) = delete;

    // alignment is a power of two (at most 4096); null for other alignments, for sizes
    // no block can hold, or when the heap refuses the block. The bump inside the
    // current block is inline; a new block is taken out of line.
    void* Allocate(size_t size, size_t alignment) override
    {
        if (m_Current != nullptr && alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 4096)
        {
            const uintptr_t start = (reinterpret_cast<uintptr_t>(m_Position) + alignment - 1) & ~uintptr_t(alignment - 1);
            const uintptr_t end = reinterpret_cast<uintptr_t>(m_Current->data) + m_Current->capacity;
            if (start <= end && size <= end - start)
            {
                m_Position = reinterpret_cast<uint8_t*>(start + size);
                return reinterpret_cast<void*>(start);
            }
        }
        return AllocateInNewBlock(size, alignment);
    }
    // Single allocations are never freed.
    void Deallocate(void*) override {}
    // Appends a block of exactly size usable bytes and makes it current; 0 does
    // nothing. False when the heap refused the block (nothing changed then): sizes
    // that come from stored data are bounded by the caller first.
    bool Reserve(size_t size);
    void ReleaseAll();

    bool IsEmpty() const { return m_First == nullptr; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    // The usable capacity of each block, first to last (for tests and statistics).
    size_t GetBlockCount() const;
    size_t GetBlockCapacity(size_t index) const;

private:
    struct Block
    {
        Block* next;
        uint8_t* data;
        size_t capacity;
    };
    static_assert(sizeof(Block) == 24, "block header layout");
    // Null when the heap refuses it; otherwise linked after the current block and
    // made current.
    Block* AddBlock(size_t capacity, size_t alignment);
    void* AllocateInNewBlock(size_t size, size_t alignment);

    Block* m_First = nullptr;
    Block* m_Current = nullptr;
    uint8_t* m_Position = nullptr;
    size_t m_MinimumBlockSize;
    MemoryLabel m_Label;
};

struct ClipMuscleConstant;
// A default muscle clip constructed in memory from the allocator; null when the
// allocator gives none.
ClipMuscleConstant* NewClipMuscleConstant(RuntimeAllocator& allocator, size_t alignment);

// Hands out one caller-supplied buffer front to back; null once it is exhausted.
class FixedBufferRuntimeAllocator final : public RuntimeAllocator
{
public:
    FixedBufferRuntimeAllocator(void* buffer, size_t capacity) : m_Start(static_cast<uint8_t*>(buffer)), m_Capacity(capacity) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void*) override {}
    size_t GetUsed() const { return m_Used; }

private:
    uint8_t* m_Start;
    size_t m_Capacity;
    size_t m_Used = 0;
};

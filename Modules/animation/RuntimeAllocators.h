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

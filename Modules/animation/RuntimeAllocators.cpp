/*
 * Serves memory requests from the labelled heap, from chained blocks or from one caller-owned
 * buffer. The three bump allocators round a position up to the alignment and move it past the
 * request, so padding counts as used space. When the current block is too small, the two chained
 * ones take another from the heap and go on there, while the fixed buffer refuses. Chained memory
 * stays valid until ReleaseAll walks the chain and frees it.
 */
#include "Modules/animation/RuntimeAllocators.h"

#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/memory/Allocation.h"

#include <cstdint>
#include <new>

namespace
{
// Adds alignment - 1 and clears the low bits, which needs a power of two: 35 at 16 becomes 50,
// then 48.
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
    // Keeps the sum with the header size below from wrapping to a small heap request.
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
    // The first pass tries the current chunk; a miss adds one for the second pass. The extra
    // alignment bytes cover the padding: with a chunk size of 1024, 3000 bytes at 16 get a
    // 3016-byte chunk, and padding takes at most 15.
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
        // The link lies inside the memory about to be freed, so it is read first.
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
    // Compares size with the space left, as adding it to the offset could wrap. With capacity 64
    // and an aligned offset of 16, up to 48 bytes fit; a refusal leaves m_Used unchanged.
    if (start < base || start - base > m_Capacity || size > m_Capacity - (start - base))
        return nullptr;
    m_Used = start - base + size;
    return reinterpret_cast<void*>(start);
}

ChunkedBlobAllocator::Block* ChunkedBlobAllocator::AddBlock(size_t capacity, size_t alignment)
{
    // The header rounded up to 16 (the block's own alignment: 32 bytes), room to align
    // the data start further when the alignment is larger, then the data rounded up to
    // 16; every size checked first.
    const size_t header = (sizeof(Block) + 15) & ~size_t(15);
    const size_t slack = alignment > 16 ? alignment - 16 : 0;
    if (capacity > SIZE_MAX / 2 - slack - header)
        return nullptr;
    const size_t rounded = (capacity + 15) & ~size_t(15);
    void* memory = MallocWithLabel(header + slack + rounded, 16, m_Label);
    if (memory == nullptr)
        return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->next = nullptr;
    // Aligning starts right behind the 24-byte header. In 16-aligned memory, alignment 16 gives
    // offset 32, and alignment 64 at most 80: the 32-byte header plus 48 of slack.
    block->data = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(block + 1), alignment));
    block->capacity = capacity;
    if (m_Current != nullptr)
        m_Current->next = block;
    else
        m_First = block;
    m_Current = block;
    m_Position = block->data;
    return block;
}

void* ChunkedBlobAllocator::AllocateInNewBlock(size_t size, size_t alignment)
{
    // The inline Allocate also lands here with alignments it turned down, so they are tested again
    // before AddBlock aligns with them.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096)
        return nullptr;
    if (AddBlock(size > m_MinimumBlockSize ? size : m_MinimumBlockSize, alignment) == nullptr)
        return nullptr;
    // AddBlock has already aligned the position for this request, so no padding is needed.
    void* result = m_Position;
    m_Position += size;
    return result;
}

bool ChunkedBlobAllocator::Reserve(size_t size)
{
    return size == 0 || AddBlock(size, 16) != nullptr;
}

void ChunkedBlobAllocator::ReleaseAll()
{
    Block* block = m_First;
    while (block != nullptr)
    {
        Block* next = block->next;
        FreeWithLabel(block, m_Label);
        block = next;
    }
    // With the chain forgotten, the next request starts a new one and a repeated release finds
    // nothing to free.
    m_First = nullptr;
    m_Current = nullptr;
    m_Position = nullptr;
}

size_t ChunkedBlobAllocator::GetBlockCount() const
{
    size_t count = 0;
    for (const Block* block = m_First; block != nullptr; block = block->next)
        ++count;
    return count;
}

size_t ChunkedBlobAllocator::GetBlockCapacity(size_t index) const
{
    const Block* block = m_First;
    for (; block != nullptr && index != 0; --index)
        block = block->next;
    return block != nullptr ? block->capacity : 0;
}

ClipMuscleConstant* NewClipMuscleConstant(RuntimeAllocator& allocator, size_t alignment)
{
    // The caller can raise the alignment but not lower it below what the type needs.
    if (alignment < alignof(ClipMuscleConstant))
        alignment = alignof(ClipMuscleConstant);
    void* memory = allocator.Allocate(sizeof(ClipMuscleConstant), alignment);
    return memory != nullptr ? new (memory) ClipMuscleConstant() : nullptr;
}

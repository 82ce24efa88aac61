/*
 * Serves small requests by mapping the size to a class through a lookup table shared by all
 * allocators, then popping that class's free list. An empty list is refilled by cutting one new
 * chunk into equal blocks linked through their own first bytes. Release pushes the block back on
 * the list, so the most recently released block is handed out first.
 */
#include "Modules/physics2d/engine/b2BlockAllocator.h"

#include "Modules/physics2d/engine/b2Settings.h"

#include <cstring>

// The link overlays the start of a free block, so it costs no extra memory, and handing the block
// out lets the user overwrite it.
struct Block
{
    Block* next;
};

static const int32_t s_b2BlockClassSizes[b2BlockAllocator::kClassCount] = {
    16, 32, 64, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640
};

// Request size to class index; filled by the first allocator constructed.
static uint8_t s_b2BlockClassOfSize[b2BlockAllocator::kMaxBlockSize + 1];
static bool s_b2BlockClassTableFilled = false;

static void FillBlockClassTable()
{
    int32_t classIndex = 0;
    for (int32_t size = 1; size <= b2BlockAllocator::kMaxBlockSize; ++size)
    {
        // One step is enough because sizes grow by one and the classes ascend: 16 stays in class
        // 0, 17 moves to class 1 (32 bytes), and 640 ends in class 13, the last.
        if (size > s_b2BlockClassSizes[classIndex])
            ++classIndex;
        s_b2BlockClassOfSize[size] = uint8_t(classIndex);
    }
    s_b2BlockClassTableFilled = true;
}

b2BlockAllocator::b2BlockAllocator()
    : m_chunkCount(0)
    , m_chunkCapacity(kChunkArrayIncrement)
{
    m_chunks = static_cast<Chunk*>(b2Alloc(int32_t(m_chunkCapacity * sizeof(Chunk))));
    std::memset(m_chunks, 0, m_chunkCapacity * sizeof(Chunk));
    std::memset(m_freeLists, 0, sizeof(m_freeLists));
    if (!s_b2BlockClassTableFilled)
        FillBlockClassTable();
}

b2BlockAllocator::~b2BlockAllocator()
{
    for (int32_t i = 0; i < m_chunkCount; ++i)
        b2Free(m_chunks[i].blocks);
    b2Free(m_chunks);
}

int32_t b2BlockAllocator::ClassSizeFor(int32_t size)
{
    if (size <= 0 || size > kMaxBlockSize)
        return 0;
    if (!s_b2BlockClassTableFilled)
        FillBlockClassTable();
    return s_b2BlockClassSizes[s_b2BlockClassOfSize[size]];
}

void* b2BlockAllocator::Allocate(int32_t size)
{
    if (size == 0)
        return nullptr;
    if (size > kMaxBlockSize)
        return b2Alloc(size);

    int32_t index = s_b2BlockClassOfSize[size];
    if (Block* block = m_freeLists[index])
    {
        Block* next = block->next;
        m_freeLists[index] = next;
        // The next allocation of this class reads the new head's link: fetch it now.
        __builtin_prefetch(next);
        return block;
    }

    // The chunk array grows by a fixed 128 entries; only the records move, so blocks already
    // handed out keep their addresses.
    if (m_chunkCount == m_chunkCapacity)
    {
        Chunk* oldChunks = m_chunks;
        m_chunkCapacity += kChunkArrayIncrement;
        m_chunks = static_cast<Chunk*>(b2Alloc(int32_t(m_chunkCapacity * sizeof(Chunk))));
        std::memcpy(m_chunks, oldChunks, m_chunkCount * sizeof(Chunk));
        std::memset(m_chunks + m_chunkCount, 0, kChunkArrayIncrement * sizeof(Chunk));
        b2Free(oldChunks);
    }

    Chunk* chunk = m_chunks + m_chunkCount;
    chunk->blocks = static_cast<Block*>(b2Alloc(kChunkSize));
    int32_t blockSize = s_b2BlockClassSizes[index];
    chunk->blockSize = blockSize;
    // The division rounds down and the rest of the chunk stays unused: 640-byte blocks give 25 per
    // chunk with 384 bytes left over.
    int32_t blockCount = kChunkSize / blockSize;
    char* base = reinterpret_cast<char*>(chunk->blocks);
    for (int32_t i = 0; i < blockCount - 1; ++i)
        reinterpret_cast<Block*>(base + blockSize * i)->next = reinterpret_cast<Block*>(base + blockSize * (i + 1));
    reinterpret_cast<Block*>(base + blockSize * (blockCount - 1))->next = nullptr;

    // The first block goes to the caller, so the free list starts at the second.
    m_freeLists[index] = chunk->blocks->next;
    ++m_chunkCount;
    return chunk->blocks;
}

void b2BlockAllocator::Release(void* ptr, int32_t size)
{
    if (size == 0)
        return;
    if (size > kMaxBlockSize)
    {
        b2Free(ptr);
        return;
    }
    // The class is found from the size alone, since blocks carry no header; a size from another
    // class would put the block on the wrong list.
    int32_t index = s_b2BlockClassOfSize[size];
    Block* block = static_cast<Block*>(ptr);
    block->next = m_freeLists[index];
    m_freeLists[index] = block;
}

// Every block cut from a chunk becomes invalid here, released or not. Requests above 640 bytes are
// not tracked and must still be released one by one.
void b2BlockAllocator::Reset()
{
    for (int32_t i = 0; i < m_chunkCount; ++i)
        b2Free(m_chunks[i].blocks);
    m_chunkCount = 0;
    std::memset(m_chunks, 0, m_chunkCapacity * sizeof(Chunk));
    std::memset(m_freeLists, 0, sizeof(m_freeLists));
}

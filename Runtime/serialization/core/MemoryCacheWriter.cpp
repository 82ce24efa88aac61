/*
 * Holds written data in separately allocated blocks, found by index in one pointer list. LockBlock
 * creates a block on first use, and a null slot marks an index not yet locked. FinishWriting goes
 * through Resize, which trims or fills the list to match the final size.
 */
#include "Runtime/serialization/core/MemoryCacheWriter.h"

#include "Runtime/memory/Allocation.h"

namespace
{
constexpr size_t kBlockAlignment = 16;
constexpr size_t kInitialBlockSlots = 256;
}

MemoryCacheWriter::MemoryCacheWriter()
    : m_Blocks(kMemTempAlloc)
{
    m_Blocks.reserve(kInitialBlockSlots);
}

MemoryCacheWriter::~MemoryCacheWriter()
{
    // Last made, first freed: the TempAlloc stack takes its top back without a search.
    for (size_t i = m_Blocks.size(); i-- > 0;)
        if (m_Blocks[i] != nullptr)
            FreeWithLabel(m_Blocks[i], kMemTempAlloc);
}

void MemoryCacheWriter::EnsureBlocks(size_t count)
{
    if (m_Blocks.size() < count)
        m_Blocks.resize_initialized(count, nullptr);
}

void MemoryCacheWriter::LockBlock(int block, char** start, char** end)
{
    const size_t index = size_t(block);
    EnsureBlocks(index + 1);
    if (m_Blocks[index] == nullptr)
        m_Blocks[index] = static_cast<char*>(MallocWithLabel(kBlockSize, kBlockAlignment, kMemTempAlloc));
    *start = m_Blocks[index];
    *end = *start + kBlockSize;
}

void MemoryCacheWriter::Resize(size_t size)
{
    // Sizes 0 to 255 give 1 block; 256 gives 2, the last one holding no data.
    const size_t count = size / kBlockSize + 1;
    // Surplus blocks are freed before the list shrinks, which would otherwise lose their pointers.
    for (size_t i = m_Blocks.size(); i-- > count;)
        if (m_Blocks[i] != nullptr)
            FreeWithLabel(m_Blocks[i], kMemTempAlloc);
    if (m_Blocks.size() > count)
        m_Blocks.resize_uninitialized(count);
    // Indexes that were never locked get a block too, leaving no null within the kept range.
    EnsureBlocks(count);
    for (char*& block : m_Blocks)
        if (block == nullptr)
            block = static_cast<char*>(MallocWithLabel(kBlockSize, kBlockAlignment, kMemTempAlloc));
}

bool MemoryCacheWriter::FinishWriting(size_t size)
{
    Resize(size);
    return true;
}

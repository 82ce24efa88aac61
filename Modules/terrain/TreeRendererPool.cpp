/*
 * Hands out memory in order from the last of a chain of blocks and adds a block when a request
 * does not fit. Neither Clear nor the destructor destroys the objects inside, so their owner must
 * do that first.
 */
#include "Modules/terrain/TreeRendererPool.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>

TreeRendererPool::~TreeRendererPool()
{
    for (Block* block = m_First; block != nullptr;)
    {
        Block* next = block->next;
        FreeWithLabel(block->base, m_Label);
        QuarnDelete(block, kMemPoolAlloc);
        block = next;
    }
}

void* TreeRendererPool::Allocate(size_t bytes, size_t alignment)
{
    if (m_Last != nullptr)
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(m_Last->base) + m_Last->current;
        // Aligns the address, not the offset; alignment must be a power of two. With a base
        // divisible by 16, current 20 and alignment 16 give offset 32.
        const size_t aligned = size_t(((start + alignment - 1) & ~uintptr_t(alignment - 1)) - reinterpret_cast<uintptr_t>(m_Last->base));
        if (aligned + bytes <= m_Last->size)
        {
            m_Last->current = aligned + bytes;
            return m_Last->base + aligned;
        }
    }
    // A new block; its base is aligned for every renderer object.
    const size_t size = std::max(bytes, kBlockSize);
    Block* block = QUARN_NEW(Block, kMemPoolAlloc)();
    block->next = nullptr;
    block->base = static_cast<uint8_t*>(MallocWithLabel(size, std::max<size_t>(alignment, 16), m_Label));
    // The request takes the start of the new block; what was left in the previous one stays unused
    // until Clear.
    block->current = bytes;
    block->size = size;
    if (m_Last != nullptr)
        m_Last->next = block;
    else
        m_First = block;
    m_Last = block;
    return block->base;
}

void TreeRendererPool::Clear()
{
    if (m_First == nullptr)
        return;
    for (Block* block = m_First->next; block != nullptr;)
    {
        Block* next = block->next;
        FreeWithLabel(block->base, m_Label);
        QuarnDelete(block, kMemPoolAlloc);
        block = next;
    }
    m_First->next = nullptr;
    m_First->current = 0;
    // Must move back with the list, or Allocate would write into a freed block.
    m_Last = m_First;
}

size_t TreeRendererPool::GetBlockCount() const
{
    size_t count = 0;
    for (const Block* block = m_First; block != nullptr; block = block->next)
        ++count;
    return count;
}

#include "Runtime/serialization/ChunkedRecordQueue.h"

#include "Runtime/memory/Allocation.h"

namespace
{
uint32_t PowerOfTwoAtLeast(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size *= 2;
    return size;
}

uint32_t Load(const uint32_t& value)
{
    return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

void Advance(uint32_t& position, uint32_t bytes)
{
    __atomic_add_fetch(&position, bytes, __ATOMIC_ACQ_REL);
}
}

ChunkedRecordQueue::ChunkedRecordQueue(uint32_t initialBlockSize, MemoryLabel label) : m_InitialBlockSize(initialBlockSize), m_Label(label)
{
    Block* block = NewBlock(initialBlockSize);
    m_TotalCapacity = int32_t(block->size);
    m_ReadBlock = block;
    m_WriteBlock = block;
}

ChunkedRecordQueue::~ChunkedRecordQueue()
{
    FreeBlocks();
}

ChunkedRecordQueue::Block* ChunkedRecordQueue::NewBlock(uint32_t minimumSize)
{
    Block* block = QUARN_NEW(Block, m_Label)();
    block->size = PowerOfTwoAtLeast(minimumSize);
    block->data = static_cast<uint8_t*>(MallocWithLabel(block->size, 16, m_Label));
    block->ownsData = true;
    block->label = m_Label;
    block->read = 0;
    block->write = 0;
    block->next = nullptr;
    return block;
}

void ChunkedRecordQueue::AppendBlock()
{
    Block* block = NewBlock(uint32_t(GetTotalCapacity()));
    __atomic_add_fetch(&m_TotalCapacity, int32_t(block->size), __ATOMIC_ACQ_REL);
    Block* previous = m_WriteBlock;
    m_WriteBlock = block;
    // Publishing the successor hands the old block over to the consumer.
    __atomic_store_n(&previous->next, block, __ATOMIC_RELEASE);
}

bool ChunkedRecordQueue::Push(const void* record, uint32_t size)
{
    if (m_WriteBlock == nullptr)
    {
        Block* block = NewBlock(m_InitialBlockSize);
        m_TotalCapacity = int32_t(block->size);
        m_ReadBlock = block;
        m_WriteBlock = block;
    }
    for (;;)
    {
        Block& block = *m_WriteBlock;
        const uint32_t write = block.write;
        const uint32_t used = uint32_t(GetUsedBytes());
        uint32_t n = size;
        const uint32_t room = uint32_t(m_MaximumSize) - used;
        if (room < n)
            n = room;
        const uint32_t free = block.size - (write - Load(block.read));
        if (free < n)
            n = free;
        const uint32_t toEnd = block.size - (write & (block.size - 1));
        if (toEnd < n)
            n = toEnd;
        if (n == 0)
            return false;
        if (n == size)
        {
            memcpy(block.data + (write & (block.size - 1)), record, size);
            Advance(block.write, size);
        }
        else
            Advance(block.write, n); // padding up to the block's end
        const int32_t nowUsed = __atomic_add_fetch(&m_UsedBytes, int32_t(n), __ATOMIC_ACQ_REL);
        if (block.write - Load(block.read) == block.size && nowUsed != m_MaximumSize)
            AppendBlock();
        if (n == size)
            return true;
    }
}

void ChunkedRecordQueue::ReleaseReadBlock()
{
    Block* block = m_ReadBlock;
    m_ReadBlock = __atomic_load_n(&block->next, __ATOMIC_ACQUIRE);
    __atomic_sub_fetch(&m_TotalCapacity, int32_t(block->size), __ATOMIC_ACQ_REL);
    if (block->ownsData)
        FreeWithLabel(block->data, block->label);
    QuarnDelete(block, m_Label);
}

const void* ChunkedRecordQueue::Peek(uint32_t size)
{
    for (;;)
    {
        if (m_ReadBlock == nullptr)
            return nullptr;
        Block& block = *m_ReadBlock;
        const uint32_t read = block.read;
        uint32_t available = Load(block.write) - read;
        const uint32_t toEnd = block.size - (read & (block.size - 1));
        if (toEnd < available)
            available = toEnd;
        if (available == 0)
        {
            // Read empty: move on only when the producer has moved on.
            if (__atomic_load_n(&block.next, __ATOMIC_ACQUIRE) == nullptr || Load(block.write) != read)
                return nullptr;
            ReleaseReadBlock();
            continue;
        }
        if (available < size)
        {
            // Padding before the block's end.
            Advance(block.read, available);
            __atomic_sub_fetch(&m_UsedBytes, int32_t(available), __ATOMIC_ACQ_REL);
            if (Load(block.write) == block.read && __atomic_load_n(&block.next, __ATOMIC_ACQUIRE) != nullptr)
                ReleaseReadBlock();
            continue;
        }
        return block.data + (read & (block.size - 1));
    }
}

void ChunkedRecordQueue::Pop(uint32_t size)
{
    if (Peek(size) == nullptr)
        return;
    Block& block = *m_ReadBlock;
    Advance(block.read, size);
    __atomic_sub_fetch(&m_UsedBytes, int32_t(size), __ATOMIC_ACQ_REL);
    if (Load(block.write) == block.read && __atomic_load_n(&block.next, __ATOMIC_ACQUIRE) != nullptr)
        ReleaseReadBlock();
}

void ChunkedRecordQueue::FreeBlocks()
{
    while (m_ReadBlock != nullptr)
    {
        Block* block = m_ReadBlock;
        m_ReadBlock = block->next;
        if (block->ownsData)
            FreeWithLabel(block->data, block->label);
        QuarnDelete(block, m_Label);
    }
    m_WriteBlock = nullptr;
    m_TotalCapacity = 0;
    m_UsedBytes = 0;
}

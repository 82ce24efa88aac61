/*
 * Passes records from a producer thread to a consumer thread through a chain of ring blocks, with
 * acquire loads and release stores in place of a lock. Push and PushRange copy into the write
 * block, then publish its write position and the pushed count; Peek returns a pointer into the
 * read block, and Pop publishes the read position and the popped count. The memory Peek returns
 * may therefore be used only until the matching Pop. Positions run on past the block size and may
 * wrap at 32 bits: unsigned differences stay right and masking gives the offset, because block
 * sizes are powers of two.
 */
#include "Runtime/serialization/ChunkedRecordQueue.h"

#include "Runtime/memory/Allocation.h"

namespace
{
// Rounds up by doubling: 100 gives 128, 128 stays 128, and 0 gives 1.
uint32_t PowerOfTwoAtLeast(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size *= 2;
    return size;
}

// Pairs with Publish on the other side: whoever sees a new position also sees the writes made
// before it, such as the record bytes below a new write position.
uint32_t LoadAcquire(const uint32_t& value)
{
    return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

// Each position and count has a single writer: a plain increment published with a
// release store.
void Publish(uint32_t& position, uint32_t value)
{
    __atomic_store_n(&position, value, __ATOMIC_RELEASE);
}

void Publish(uint64_t& count, uint64_t value)
{
    __atomic_store_n(&count, value, __ATOMIC_RELEASE);
}
}

ChunkedRecordQueue::ChunkedRecordQueue(uint32_t initialBlockSize, MemoryLabel label) : m_InitialBlockSize(initialBlockSize), m_Label(label)
{
    Block* block = NewBlock(initialBlockSize);
    m_Producer.allocatedBytes = block->size;
    m_Producer.writeBlock = block;
    m_Consumer.readBlock = block;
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
    // The new block is as large as the current capacity: with one block of 1024 bytes it gets
    // 1024, and if nothing is released meanwhile the next one gets 2048.
    Block* block = NewBlock(uint32_t(GetTotalCapacity()));
    // Counted before the block is linked, so the consumer cannot add a block to releasedBytes that
    // allocatedBytes does not yet hold.
    Publish(m_Producer.allocatedBytes, m_Producer.allocatedBytes + block->size);
    // Kept for the link below, which must be the last access to the old block: once it has a
    // successor the consumer may free it.
    Block* previous = m_Producer.writeBlock;
    m_Producer.writeBlock = block;
    // Publishing the successor hands the old block over to the consumer.
    __atomic_store_n(&previous->next, block, __ATOMIC_RELEASE);
}

ChunkedRecordQueue::Block& ChunkedRecordQueue::WriteBlock()
{
    if (m_Producer.writeBlock == nullptr)
    {
        // After FreeBlocks (neither side runs).
        Block* block = NewBlock(m_InitialBlockSize);
        m_Producer.allocatedBytes = block->size;
        m_Consumer.releasedBytes = 0;
        m_Producer.pushedBytes = 0;
        m_Consumer.poppedBytes = 0;
        m_Producer.writeBlock = block;
        m_Consumer.readBlock = block;
    }
    return *m_Producer.writeBlock;
}

// With a 64-byte block and 24-byte records, two records end at 48. The third finds 16 bytes left,
// publishes them as padding, which fills the block and appends another, and the next round stores
// the record at the new block's start.
bool ChunkedRecordQueue::Push(const void* record, uint32_t size)
{
    for (;;)
    {
        Block& block = WriteBlock();
        const uint32_t write = block.write;
        const uint32_t mask = block.size - 1;
        uint32_t n = size;
        if (m_MaximumSize >= 0)
        {
            const uint32_t room = uint32_t(m_MaximumSize) - uint32_t(GetUsedBytes());
            if (room < n)
                n = room;
        }
        const uint32_t read = LoadAcquire(block.read);
        const uint32_t free = block.size - (write - read);
        if (free < n)
            n = free;
        const uint32_t toEnd = block.size - (write & mask);
        if (toEnd < n)
            n = toEnd;
        // Without a maximum this is not reached for a record of at least one byte, since a write
        // block that becomes full gets a successor at once.
        if (n == 0)
            return false;
        if (n == size)
            memcpy(block.data + (write & mask), record, size);
        // Otherwise n bytes of padding up to the block's end.
        Publish(block.write, write + n);
        // Published after the write position, so a consumer that sees the higher count also finds
        // the bytes in the block.
        Publish(m_Producer.pushedBytes, m_Producer.pushedBytes + n);
        // The block may still be read here although its bytes are published: only AppendBlock
        // gives it a successor, and without one the consumer keeps it. At the maximum no block is
        // added, as nothing more could be stored; the default of -1 never equals a used count.
        if (write + n - LoadAcquire(block.read) == block.size && GetUsedBytes() != m_MaximumSize)
            AppendBlock();
        if (n == size)
            return true;
    }
}

uint32_t ChunkedRecordQueue::PushRange(const void* records, uint32_t size, uint32_t count)
{
    const uint8_t* next = static_cast<const uint8_t*>(records);
    uint32_t pushed = 0;
    while (pushed < count)
    {
        // The records that fit the write block before its end, its read position
        // and the maximum size: a Push of each would land exactly there.
        Block& block = WriteBlock();
        const uint32_t write = block.write;
        const uint32_t mask = block.size - 1;
        uint32_t bytes = block.size - (write - LoadAcquire(block.read));
        const uint32_t toEnd = block.size - (write & mask);
        if (toEnd < bytes)
            bytes = toEnd;
        if (m_MaximumSize >= 0)
        {
            const uint32_t room = uint32_t(m_MaximumSize) - uint32_t(GetUsedBytes());
            if (room < bytes)
                bytes = room;
        }
        // Whole records only. With 64 free bytes and 24-byte records the run is 2; the next round
        // has 16 bytes, so the run is 0 and Push does the padding.
        uint32_t run = bytes / size;
        if (run > count - pushed)
            run = count - pushed;
        if (run == 0)
        {
            // Padding, a full block or the maximum: Push handles each as it would.
            if (!Push(next, size))
                return pushed;
            next += size;
            ++pushed;
            continue;
        }
        memcpy(block.data + (write & mask), next, size_t(run) * size);
        Publish(block.write, write + run * size);
        Publish(m_Producer.pushedBytes, m_Producer.pushedBytes + run * size);
        if (write + run * size - LoadAcquire(block.read) == block.size && GetUsedBytes() != m_MaximumSize)
            AppendBlock();
        next += size_t(run) * size;
        pushed += run;
    }
    return pushed;
}

// Needs a read block with a successor, which both callers check first. The consumer moves on
// before the memory goes, and the size is read while the block still exists.
void ChunkedRecordQueue::ReleaseReadBlock()
{
    Block* block = m_Consumer.readBlock;
    m_Consumer.readBlock = __atomic_load_n(&block->next, __ATOMIC_ACQUIRE);
    Publish(m_Consumer.releasedBytes, m_Consumer.releasedBytes + block->size);
    if (block->ownsData)
        FreeWithLabel(block->data, block->label);
    QuarnDelete(block, m_Label);
}

const void* ChunkedRecordQueue::Peek(uint32_t size)
{
    for (;;)
    {
        Block* current = m_Consumer.readBlock;
        if (current == nullptr)
            return nullptr;
        Block& block = *current;
        const uint32_t read = block.read;
        const uint32_t mask = block.size - 1;
        uint32_t available = LoadAcquire(block.write) - read;
        const uint32_t toEnd = block.size - (read & mask);
        if (toEnd < available)
            available = toEnd;
        // The producer publishes a whole record or padding in one store, so a remainder shorter
        // than a record, such as 16 bytes for a 24-byte record, is padding and not a half-written
        // record.
        if (available >= size)
            return block.data + (read & mask);
        // The write position is loaded again after the successor is seen, because the producer may
        // have filled this block and moved on since the first load. In that case this call returns
        // null and the next one finds the records.
        if (available == 0)
        {
            // Read empty: move on only once the producer has moved on (and so will
            // never write here again).
            if (__atomic_load_n(&block.next, __ATOMIC_ACQUIRE) == nullptr || LoadAcquire(block.write) != read)
                return nullptr;
            ReleaseReadBlock();
            continue;
        }
        // Padding before the block's end.
        Publish(block.read, read + available);
        Publish(m_Consumer.poppedBytes, m_Consumer.poppedBytes + available);
        if (LoadAcquire(block.write) == read + available && __atomic_load_n(&block.next, __ATOMIC_ACQUIRE) != nullptr)
            ReleaseReadBlock();
    }
}

// The size must be the one given to Peek, as the read position advances by it unchecked.
void ChunkedRecordQueue::Pop(uint32_t size)
{
    Block& block = *m_Consumer.readBlock;
    const uint32_t read = block.read + size;
    Publish(block.read, read);
    Publish(m_Consumer.poppedBytes, m_Consumer.poppedBytes + size);
    if (LoadAcquire(block.write) == read && __atomic_load_n(&block.next, __ATOMIC_ACQUIRE) != nullptr)
        ReleaseReadBlock();
}

const void* ChunkedRecordQueue::PeekAhead(uint32_t ahead, uint32_t size) const
{
    const Block* block = m_Consumer.readBlock;
    if (block == nullptr)
        return nullptr;
    const uint32_t read = block->read;
    const uint32_t mask = block->size - 1;
    uint32_t available = LoadAcquire(block->write) - read;
    const uint32_t toEnd = block->size - (read & mask);
    if (toEnd < available)
        available = toEnd;
    // The end of the wanted record counted from the read position: one record ahead at 24 bytes
    // gives 48, so 48 bytes must be available and the result lies 24 bytes in.
    const uint64_t end = uint64_t(ahead + 1) * size;
    if (end > available)
        return nullptr;
    return block->data + (read & mask) + (end - size);
}

void ChunkedRecordQueue::FreeBlocks()
{
    while (m_Consumer.readBlock != nullptr)
    {
        Block* block = m_Consumer.readBlock;
        m_Consumer.readBlock = block->next;
        if (block->ownsData)
            FreeWithLabel(block->data, block->label);
        QuarnDelete(block, m_Label);
    }
    // The write block was the last of the chain and is gone with it; null tells WriteBlock to
    // start again.
    m_Producer.writeBlock = nullptr;
    m_Producer.allocatedBytes = 0;
    m_Consumer.releasedBytes = 0;
    m_Producer.pushedBytes = 0;
    m_Consumer.poppedBytes = 0;
}

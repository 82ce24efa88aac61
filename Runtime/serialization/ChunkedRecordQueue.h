#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>
#include <cstring>

// A queue of fixed-size records between exactly one producer thread and one consumer
// thread, without a lock. Records live in a chain of blocks, each a ring of a power
// of two bytes; when the write block fills up a block as large as the whole queue is
// appended, so capacity doubles. A record never straddles a block's end: the bytes
// that cannot hold one are skipped by both sides as padding. The consumer frees a
// block once it is read empty and has a successor, so the producer never writes
// into a freed block.
class ChunkedRecordQueue
{
public:
    ChunkedRecordQueue(uint32_t initialBlockSize, MemoryLabel label);
    ~ChunkedRecordQueue();
    ChunkedRecordQueue(const ChunkedRecordQueue&) = delete;
    ChunkedRecordQueue& operator=(const ChunkedRecordQueue&) = delete;

    // Producer. False only when a maximum size is set and reached.
    bool Push(const void* record, uint32_t size);
    // Producer: count records of the given size in a row, as that many Pushes would
    // place them (same blocks, same padding), each run that fits the write block
    // copied and published at once. Returns how many were pushed: fewer than count
    // only when a maximum size is set and reached.
    uint32_t PushRange(const void* records, uint32_t size, uint32_t count);
    // Consumer: the next record, or null when the queue is empty.
    const void* Peek(uint32_t size);
    // Consumer, after a Peek that found a record.
    void Pop(uint32_t size);
    // Consumer: the record `ahead` records behind the next one, when it is written
    // and lies in the read block without padding before it; null otherwise (also
    // when the queue simply holds fewer). For looking ahead only; consumes nothing.
    const void* PeekAhead(uint32_t ahead, uint32_t size) const;
    bool IsEmpty() const { return GetUsedBytes() == 0; }
    // Releases every block; only while neither side runs. The queue is then empty
    // and grows a new first block on the next Push.
    void FreeBlocks();

    // Bytes written and not yet consumed, padding included: the producer's count of
    // bytes pushed minus the consumer's count of bytes consumed, each kept on its own
    // side's cache line so that neither side writes to the other's.
    int32_t GetUsedBytes() const
    {
        return int32_t(__atomic_load_n(&m_Producer.pushedBytes, __ATOMIC_ACQUIRE) - __atomic_load_n(&m_Consumer.poppedBytes, __ATOMIC_ACQUIRE));
    }
    int32_t GetTotalCapacity() const
    {
        return int32_t(__atomic_load_n(&m_Producer.allocatedBytes, __ATOMIC_ACQUIRE) - __atomic_load_n(&m_Consumer.releasedBytes, __ATOMIC_ACQUIRE));
    }
    int32_t GetMaximumSize() const { return m_MaximumSize; }
    void SetMaximumSize(int32_t bytes) { m_MaximumSize = bytes; }

private:
    // A ring of a power of two bytes. Its read position (consumer) and write position
    // (producer) only grow; each lives on its own cache line.
    struct Block
    {
        uint8_t* data;
        bool ownsData;
        MemoryLabel label;
        uint32_t size;
        Block* next;
        alignas(64) uint32_t read;
        alignas(64) uint32_t write;
    };

    Block* NewBlock(uint32_t minimumSize);
    // The write block, made anew after FreeBlocks.
    Block& WriteBlock();
    void AppendBlock();
    void ReleaseReadBlock();

    int32_t m_MaximumSize = -1;
    uint32_t m_InitialBlockSize;
    MemoryLabel m_Label;
    struct alignas(64) ProducerSide
    {
        Block* writeBlock = nullptr;
        uint64_t pushedBytes = 0;
        uint64_t allocatedBytes = 0;
    } m_Producer;
    struct alignas(64) ConsumerSide
    {
        Block* readBlock = nullptr;
        uint64_t poppedBytes = 0;
        uint64_t releasedBytes = 0;
    } m_Consumer;
};

// A typed view of a queue of records of type T.
template<typename T>
class RecordQueue
{
public:
    RecordQueue(uint32_t initialBlockSize, MemoryLabel label) : m_Queue(initialBlockSize, label) {}
    bool Push(const T& record) { return m_Queue.Push(&record, sizeof(T)); }
    uint32_t PushRange(const T* records, uint32_t count) { return m_Queue.PushRange(records, sizeof(T), count); }
    bool Peek(T& out)
    {
        const void* record = m_Queue.Peek(sizeof(T));
        if (record == nullptr)
            return false;
        memcpy(static_cast<void*>(&out), record, sizeof(T));
        return true;
    }
    void Pop() { m_Queue.Pop(sizeof(T)); }
    bool PeekAhead(uint32_t ahead, T& out) const
    {
        const void* record = m_Queue.PeekAhead(ahead, sizeof(T));
        if (record == nullptr)
            return false;
        memcpy(static_cast<void*>(&out), record, sizeof(T));
        return true;
    }
    bool IsEmpty() const { return m_Queue.IsEmpty(); }
    void FreeBlocks() { m_Queue.FreeBlocks(); }
    ChunkedRecordQueue& GetQueue() { return m_Queue; }

private:
    ChunkedRecordQueue m_Queue;
};

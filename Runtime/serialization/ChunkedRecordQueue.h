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
    // Consumer: the next record, or null when the queue is empty.
    const void* Peek(uint32_t size);
    void Pop(uint32_t size);
    bool IsEmpty() const { return __atomic_load_n(&m_UsedBytes, __ATOMIC_ACQUIRE) == 0; }
    // Releases every block; only while neither side runs. The queue is then empty
    // and grows a new first block on the next Push.
    void FreeBlocks();

    int32_t GetUsedBytes() const { return __atomic_load_n(&m_UsedBytes, __ATOMIC_ACQUIRE); }
    int32_t GetTotalCapacity() const { return __atomic_load_n(&m_TotalCapacity, __ATOMIC_ACQUIRE); }
    int32_t GetMaximumSize() const { return m_MaximumSize; }
    void SetMaximumSize(int32_t bytes) { m_MaximumSize = bytes; }

private:
    struct Block
    {
        uint8_t* data;
        bool ownsData;
        MemoryLabel label;
        uint32_t size;
        uint32_t read;
        uint32_t write;
        Block* next;
    };

    Block* NewBlock(uint32_t minimumSize);
    void AppendBlock();
    void ReleaseReadBlock();

    int32_t m_MaximumSize = -1;
    uint32_t m_InitialBlockSize;
    MemoryLabel m_Label;
    int32_t m_TotalCapacity = 0;
    int32_t m_UsedBytes = 0;
    Block* m_ReadBlock = nullptr;
    Block* m_WriteBlock = nullptr;
};

// A typed view of a queue of records of type T.
template<typename T>
class RecordQueue
{
public:
    RecordQueue(uint32_t initialBlockSize, MemoryLabel label) : m_Queue(initialBlockSize, label) {}
    bool Push(const T& record) { return m_Queue.Push(&record, sizeof(T)); }
    bool Peek(T& out)
    {
        const void* record = m_Queue.Peek(sizeof(T));
        if (record == nullptr)
            return false;
        memcpy(static_cast<void*>(&out), record, sizeof(T));
        return true;
    }
    void Pop() { m_Queue.Pop(sizeof(T)); }
    bool IsEmpty() const { return m_Queue.IsEmpty(); }
    void FreeBlocks() { m_Queue.FreeBlocks(); }
    ChunkedRecordQueue& GetQueue() { return m_Queue; }

private:
    ChunkedRecordQueue m_Queue;
};

#pragma once

#include "Runtime/files/MemoryFileData.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A one-way pipe between one writing thread and one reading thread, read through an
// ordinary MemoryFile while the bytes arrive. Writes always append; the reader
// gives back the bytes it no longer needs (ReleaseConsumed) so that their blocks
// are reused. Memory is bounded by a pool of fixed-size blocks once the data is
// bounded: the writer then waits for a free block, and a reader waits for a
// complete block, while blocking is on. Bytes become readable a whole block at a
// time, and the last partial block with FinishWriting.
//
// The queue mutex guards the queued blocks and their byte count, the pool mutex
// the free blocks, the allocation count, the limit and the block size. The owner
// destroys the data only after both sides have stopped using it.
class StreamingMemoryFileData : public MemoryFileData
{
public:
    static constexpr uint64_t kDefaultBlockSize = 32768;
    static constexpr uint64_t kDefaultBlockLimit = 4;

    explicit StreamingMemoryFileData(MemoryLabel label);
    ~StreamingMemoryFileData() override;

    bool AcquireData(void** pointer) override;
    void ReleaseData(void* pointer) override;
    // Copies from queued blocks; waits for more while blocking is on. 0 for bytes
    // already given back.
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    // Appends (the position is ignored); fewer bytes when no block can be had
    // without waiting, 0 after FinishWriting.
    uint64_t WriteAt(uint64_t position, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    // Bytes readable so far, given-back bytes included.
    uint64_t Length() override;
    MemoryFileData* Clone() override;

    // Clearing it wakes both sides and lets neither wait again.
    void SetBlocking(bool blocking);
    void SetUnbounded(bool unbounded);
    void RaiseBlockLimit(uint64_t count);
    // Only before the first block is allocated.
    void SetBlockSize(uint64_t size);
    // No further writes; the partly filled block becomes readable.
    void FinishWriting();
    // Gives back every queued block that ends at or before the stream offset.
    void ReleaseConsumed(uint64_t offset);

    uint64_t GetBlocksAllocated();
    uint64_t GetBlockLimit();
    // Threads waiting for data (readers) and for a free block (the writer).
    int32_t GetWaitingReaders() const { return Waiting(m_DataSignal); }
    int32_t GetWaitingWriters() const { return Waiting(m_SpaceSignal); }

private:
    // A semaphore whose count never passes its cap: signals beyond it are dropped.
    struct CappedSemaphore
    {
        int32_t m_Count = 0;
        int32_t m_Cap = 1;
        Semaphore m_Semaphore;
        void Signal();
        void Wait();
    };

    static int32_t Waiting(const CappedSemaphore& signal)
    {
        const int32_t count = __atomic_load_n(&signal.m_Count, __ATOMIC_ACQUIRE);
        return count < 0 ? -count : 0;
    }
    uint8_t* TakeFreeBlock();
    void QueueBlock(uint8_t* block, uint64_t bytes);
    bool IsBlocking() const { return __atomic_load_n(&m_Blocking, __ATOMIC_ACQUIRE) != 0; }

    MemoryLabel m_StorageLabel;
    uint64_t m_BlocksAllocated;
    uint64_t m_BlockSize;
    uint64_t m_BlockLimit;
    uint64_t m_Fill;
    uint8_t* m_CurrentBlock;
    uint64_t m_ConsumedBase;
    uint64_t m_QueuedBytes;
    dynamic_array<uint8_t*> m_Queue;
    Mutex m_QueueMutex;
    dynamic_array<uint8_t*> m_Pool;
    Mutex m_PoolMutex;
    bool m_Unbounded;
    bool m_Finished;
    CappedSemaphore m_SpaceSignal;
    CappedSemaphore m_DataSignal;
    int64_t m_Blocking;
};

#pragma once

#include "Runtime/profiler/ProfilerBlockPool.h"
#include "Runtime/profiler/ProfilerMessages.h"
#include "Runtime/profiler/internal/ProfilerSpinLock.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

class EngineString;
class ProfilerMarker;

// Writes messages into blocks: takes a block from its source, fills it, and commits
// it (to its release operation) when full, when asked, or around a frame boundary.
// Every block starts with {0xB10C7EAD, block index, thread id, payload size} and ends
// with {index + 1, 0xB10CF007}; the index counts this writer's committed blocks.
//
// A writer belongs to one thread. A shared writer is also written by another thread
// (the main thread writes frame boundaries into the buffers of threads without a
// frame callback), so every message and commit then happens under its spin lock.
// A message needs at most 8 MiB - 28 bytes of block space; when no block can be had
// the message is dropped.
class ProfilerBlockWriter
{
public:
    ProfilerBlockWriter() = default;
    virtual ~ProfilerBlockWriter() = default;
    ProfilerBlockWriter(const ProfilerBlockWriter&) = delete;
    ProfilerBlockWriter& operator=(const ProfilerBlockWriter&) = delete;

    virtual ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) = 0;
    virtual void ReleaseBlock(ProfilerBlock* block) = 0;

    bool IsDisabled() const { return __atomic_load_n(&m_Disabled, __ATOMIC_ACQUIRE); }
    void SetDisabled(bool disabled) { __atomic_store_n(&m_Disabled, disabled, __ATOMIC_RELEASE); }
    bool IsShared() const { return __atomic_load_n(&m_Shared, __ATOMIC_ACQUIRE); }
    void SetShared(bool shared) { __atomic_store_n(&m_Shared, shared, __ATOMIC_RELEASE); }
    uint64_t GetThreadId() const { return m_ThreadId; }
    uint32_t GetBlockCounter() const { return m_BlockCounter; }
    bool HasBlock() const { return m_Block != nullptr; }
    // Anything written into the current block.
    bool HoldsData() const { return m_Block != nullptr && m_Cursor != m_PayloadStart; }

    // Commits the current block (when valid) and takes one with room for bytes.
    void AcquireBlock(uint32_t bytes);
    void CommitBlock();
    // CommitBlock under the spin lock when shared, only when something was written.
    void CommitBlockIfHoldsData();

    // Each commits the current block if it holds anything, writes the boundary into a
    // block of its own and commits it at once.
    void WriteFrameBoundary(uint64_t time, uint32_t frameIndex);
    void WriteThreadInfo(const EngineString& groupName, const EngineString& threadName, uint32_t shared);
    void WriteThreadInfoFor(uint64_t threadId, const EngineString& groupName, const EngineString& threadName, uint32_t shared);
    void WriteIntArray(const dynamic_array<int32_t>& values);
    // The record arrays as 32-bit words (kind 5) or bytes (kinds 6 and 7).
    void WriteRecordArrays5(const dynamic_array<uint32_t>& first, const dynamic_array<uint32_t>& second,
        const dynamic_array<uint32_t>& third, const dynamic_array<uint8_t>& bytes);
    void WriteRecordArrays6(const dynamic_array<uint8_t>& records, const dynamic_array<uint8_t>& bytes);
    void WriteRecordArrays7(const dynamic_array<uint8_t>& records, const dynamic_array<uint8_t>& bytes, const dynamic_array<uint8_t>& values);

    // Samples: 15 bytes, then 16 with a byte, 19 with a word.
    void WriteSample(uint16_t kind, uint8_t flags, uint32_t markerId, uint64_t time)
    {
        LockScope lock(*this);
        WriteFields(20, kind, flags, markerId, time);
    }
    void WriteSampleWithByte(uint16_t kind, uint8_t flags, uint32_t markerId, uint64_t time, uint8_t value);
    void WriteSampleWithWord(uint16_t kind, uint8_t flags, uint32_t markerId, uint64_t time, uint32_t value);
    void WriteGCAllocation(uint32_t size);
    void WriteGPUSampleBeginMessage(uint32_t sampleId)
    {
        LockScope lock(*this);
        WriteGPUSampleBeginLocked(sampleId);
    }
    void WriteGPUSampleResult(uint32_t sampleId, uint32_t microseconds, uint8_t kind);
    void WriteCallstack(uint32_t value, const uint64_t* addresses, uint8_t count);
    void WriteProfilerState(uint32_t state, uint64_t time, uint32_t frameIndex);
    void WriteMarkerInfo(const ProfilerMarker& marker);

    // Metadata values: fixed-size ones, and byte runs (string 8, UTF-16 9, blob 11),
    // whose bytes may continue in the next block.
    template<typename T>
    void WriteMetadataValue(uint8_t type, T value)
    {
        LockScope lock(*this);
        WriteFields(sizeof(T) == 8 ? 12 : 8, type, value);
    }
    void WriteMetadataBytes(uint8_t type, const void* bytes, uint32_t length);

protected:
    class LockScope
    {
    public:
        explicit LockScope(ProfilerBlockWriter& writer) : m_Word(writer.IsShared() ? &writer.m_SpinLock : nullptr)
        {
            if (m_Word != nullptr)
                ProfilerSpinLockAcquire(m_Word);
        }
        ~LockScope()
        {
            if (m_Word != nullptr)
                ProfilerSpinLockRelease(m_Word);
        }
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;

    private:
        uint64_t* m_Word;
    };

    template<typename T>
    static uint8_t* Put(uint8_t* out, T value)
    {
        memcpy(out, &value, sizeof(T));
        return out + sizeof(T);
    }
    static uint8_t* PutBytes(uint8_t* out, const void* bytes, size_t length)
    {
        if (length != 0)
            memcpy(out, bytes, length);
        return out + length;
    }
    // The cursor after making room for reservation bytes; null when no block came.
    uint8_t* Reserve(uint32_t reservation)
    {
        if (__builtin_expect(m_Block == nullptr || uint64_t(m_End - m_Cursor) < reservation, 0))
        {
            AcquireBlock(reservation);
            if (m_Block == nullptr)
                return nullptr;
        }
        return m_Cursor;
    }
    // Bytes a message carries as they are, after the length field it gives them.
    struct Bytes
    {
        const void* data;
        size_t size;
    };
    static uint8_t* PutField(uint8_t* out, Bytes bytes) { return PutBytes(out, bytes.data, bytes.size); }
    template<typename T>
    static uint8_t* PutField(uint8_t* out, T value)
    {
        return Put<T>(out, value);
    }
    // One message: makes room for reservation bytes (the message's bound, which may
    // exceed what it writes and decides when a new block is taken), then puts the
    // fields in order, each of its own type's size. Drops the message when no block
    // came. The caller holds the lock where one is needed.
    template<typename... Fields>
    void WriteFields(uint32_t reservation, Fields... fields)
    {
        uint8_t* out = Reserve(reservation);
        if (out == nullptr)
            return;
        ((out = PutField(out, fields)), ...);
        m_Cursor = out;
    }
    void WriteFrameBoundaryLocked(uint64_t time, uint32_t frameIndex);
    void WriteGPUSampleBeginLocked(uint32_t sampleId);

    bool m_Disabled = false;
    bool m_Shared = true;
    uint64_t m_SpinLock = 0;
    uint8_t* m_Cursor = nullptr;
    uint8_t* m_End = nullptr;
    uint8_t* m_PayloadStart = nullptr;
    ProfilerBlock* m_Block = nullptr;
    uint64_t m_ThreadId = kProfilerStreamThreadId;
    uint32_t m_BlockCounter = 0;
};

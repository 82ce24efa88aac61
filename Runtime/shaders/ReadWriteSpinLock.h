#pragma once

#include <atomic>
#include <cstdint>

#include <immintrin.h>

// A reader/writer lock in one 64-bit word: 0 free, n > 0 held by n readers,
// kWriterValue held by a writer. Readers never block readers; a writer waits for
// every reader to leave. Meant for short sections (a map lookup or insertion):
// waiting spins with the processor's pause hint.
class ReadWriteSpinLock
{
public:
    static constexpr int64_t kWriterValue = 0xFFFFFFF1;

    void ReadLock()
    {
        int64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            if (expected == kWriterValue)
            {
                _mm_pause();
                expected = 0;
            }
        }
    }
    void ReadUnlock() { m_Word.fetch_sub(1, std::memory_order_release); }
    void WriteLock()
    {
        int64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, kWriterValue, std::memory_order_acquire, std::memory_order_relaxed))
        {
            _mm_pause();
            expected = 0;
        }
    }
    void WriteUnlock() { m_Word.store(0, std::memory_order_release); }

private:
    std::atomic<int64_t> m_Word{0};
};

class ReadSpinLockScope
{
public:
    explicit ReadSpinLockScope(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
    ~ReadSpinLockScope() { m_Lock.ReadUnlock(); }
    ReadSpinLockScope(const ReadSpinLockScope&) = delete;
    ReadSpinLockScope& operator=(const ReadSpinLockScope&) = delete;

private:
    ReadWriteSpinLock& m_Lock;
};

class WriteSpinLockScope
{
public:
    explicit WriteSpinLockScope(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
    ~WriteSpinLockScope() { m_Lock.WriteUnlock(); }
    WriteSpinLockScope(const WriteSpinLockScope&) = delete;
    WriteSpinLockScope& operator=(const WriteSpinLockScope&) = delete;

private:
    ReadWriteSpinLock& m_Lock;
};

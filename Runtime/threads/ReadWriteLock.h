#pragma once

#include "Runtime/threads/Semaphore.h"

#include <cstdint>

// Any number of readers at once, or one writer alone; writers take precedence.
// One atomic 64-bit word holds three signed counts: bits 0-20 active readers,
// bits 21-41 waiting readers, bits 42-63 writers (the active one and those
// waiting). A thread that finds no conflict changes the word by one
// compare-and-swap and never touches a semaphore.
//
// While a writer holds or waits for the lock, arriving readers queue; when it
// leaves, every queued reader is released at once, ahead of any further writer,
// and the last of them to leave wakes the next writer. A writer that arrives while
// readers are active waits for the last of them.
//
// Not recursive: a thread holding the lock in either mode must not lock it again,
// nor turn a read lock into a write lock. Semaphore failures are reported by the
// semaphore (see Semaphore).
class ReadWriteLock
{
public:
    static constexpr int64_t kReaderUnit = 1;
    static constexpr int64_t kWaitingReaderUnit = int64_t(1) << 21;
    static constexpr int64_t kWriterUnit = int64_t(1) << 42;

    ReadWriteLock() : m_State(0) {}
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void ReadLock()
    {
        int64_t old = Load();
        int64_t desired;
        do
            desired = old + (HasWriters(old) ? kWaitingReaderUnit : kReaderUnit);
        while (!CompareExchange(old, desired));
        if (HasWriters(old))
            m_ReaderSemaphore.Wait();
    }

    void ReadUnlock()
    {
        int64_t old = Load();
        while (!CompareExchange(old, old - kReaderUnit))
        {
        }
        if (ActiveReaders(old) == 1 && HasWriters(old))
            m_WriterSemaphore.Signal();
    }

    void WriteLock()
    {
        int64_t old = Load();
        while (!CompareExchange(old, old + kWriterUnit))
        {
        }
        if (ActiveReaders(old) != 0 || Writers(old) != 0)
            m_WriterSemaphore.Wait();
    }

    void WriteUnlock()
    {
        int64_t old = Load();
        int64_t desired;
        do
        {
            desired = old - kWriterUnit;
            const int64_t waiting = WaitingReaders(old);
            if (waiting > 0)
                desired = (desired & ~(kFieldMask | (kFieldMask << 21))) | waiting;
        } while (!CompareExchange(old, desired));

        const int64_t released = ActiveReaders(desired);
        if (released > 0)
            m_ReaderSemaphore.Signal(int(released));
        else if (HasWriters(desired))
            m_WriterSemaphore.Signal();
    }

    // WriteUnlock as an ordinary call, for callers that must not inline it.
    void WriteUnlockOutOfLine();

    // The word as it is now, and the counts it holds; for diagnostics and tests.
    int64_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_SEQ_CST); }
    static int64_t ActiveReaders(int64_t state) { return int64_t(uint64_t(state) << 43) >> 43; }
    static int64_t WaitingReaders(int64_t state) { return int64_t(uint64_t(state) << 22) >> 43; }
    static int64_t Writers(int64_t state) { return state >> 42; }
    static bool HasWriters(int64_t state) { return state > kWriterUnit - 1; }

private:
    static constexpr int64_t kFieldMask = (int64_t(1) << 21) - 1;

    int64_t Load() const { return __atomic_load_n(&m_State, __ATOMIC_SEQ_CST); }
    // On failure, expected holds the value found.
    bool CompareExchange(int64_t& expected, int64_t desired)
    {
        return __atomic_compare_exchange_n(&m_State, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }

    int64_t m_State;
    Semaphore m_ReaderSemaphore;
    Semaphore m_WriterSemaphore;
};

// Holds a read lock for the lifetime of a scope.
class ReadWriteLockReadScope
{
public:
    explicit ReadWriteLockReadScope(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
    ~ReadWriteLockReadScope() { m_Lock.ReadUnlock(); }
    ReadWriteLockReadScope(const ReadWriteLockReadScope&) = delete;
    ReadWriteLockReadScope& operator=(const ReadWriteLockReadScope&) = delete;

private:
    ReadWriteLock& m_Lock;
};

// Holds the write lock for the lifetime of a scope.
class ReadWriteLockWriteScope
{
public:
    explicit ReadWriteLockWriteScope(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
    ~ReadWriteLockWriteScope() { m_Lock.WriteUnlock(); }
    ReadWriteLockWriteScope(const ReadWriteLockWriteScope&) = delete;
    ReadWriteLockWriteScope& operator=(const ReadWriteLockWriteScope&) = delete;

private:
    ReadWriteLock& m_Lock;
};

// Both spellings are in use.
typedef ReadWriteLockReadScope AutoReadLock;
typedef ReadWriteLockWriteScope AutoWriteLock;

/*
 * Checks the reader-writer lock at two levels: the arithmetic of its packed 64-bit state, and the
 * behaviour of real threads that contend for it. Where the order of events matters, a test spins
 * on the lock's own counts until they show that another thread has queued, and only then unlocks
 * or checks a flag. Every threaded test ends by expecting a state of 0, so a count left behind by
 * any path through the lock fails it.
 */
#include "Runtime/threads/ReadWriteLock.h"

#include "Runtime/threads/Thread.h"
#include "Runtime/threads/tests/ThreadLayerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(ReadWriteLockTest, StateFieldsAreSignedCountsOfTheirWidths)
{
    struct Case
    {
        int64_t state;
        int64_t active;
        int64_t waiting;
        int64_t writers;
        bool hasWriters;
    };
    const int64_t R = ReadWriteLock::kReaderUnit;
    const int64_t Q = ReadWriteLock::kWaitingReaderUnit;
    const int64_t W = ReadWriteLock::kWriterUnit;
    // The fourth row reads back its own multipliers: 1 active, 5 waiting, 2 writers. The last row
    // sets the top bit and the lowest writer bit. The writer count is the 22 bits above the low
    // 42, read as signed, so it gives -2097152 + 1, and HasWriters must be false although the
    // field is not zero.
    const Case cases[] = {
        {0, 0, 0, 0, false},
        {2 * R, 2, 0, 0, false},
        {W + 3 * Q, 0, 3, 1, true},
        {2 * W + 5 * Q + 1 * R, 1, 5, 2, true},
        {W - 1, -1, -1, 0, false}, // all 42 low bits set: both reader counts read as -1
        {int64_t((uint64_t(1) << 63) | uint64_t(W)), 0, 0, -(int64_t(1) << 21) + 1, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ReadWriteLock::ActiveReaders(c.state), c.active) << c.state;
        EXPECT_EQ(ReadWriteLock::WaitingReaders(c.state), c.waiting) << c.state;
        EXPECT_EQ(ReadWriteLock::Writers(c.state), c.writers) << c.state;
        EXPECT_EQ(ReadWriteLock::HasWriters(c.state), c.hasWriters) << c.state;
    }
}

TEST(ReadWriteLockTest, UncontendedLocksLeaveTheStateAsTheyFoundIt)
{
    ReadWriteLock lock;
    lock.WriteLock();
    EXPECT_EQ(lock.GetState(), ReadWriteLock::kWriterUnit);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), 0);
    lock.ReadLock();
    lock.ReadLock();
    // Each active reader adds 1 to the state. With no writer about, one thread may take the read
    // lock twice without blocking.
    EXPECT_EQ(lock.GetState(), 2);
    lock.ReadUnlock();
    lock.ReadUnlock();
    {
        // The inner block makes the scope unlock before the next WriteLock, which would otherwise
        // wait for this same thread.
        ReadWriteLockWriteScope scoped(lock);
        EXPECT_EQ(ReadWriteLock::Writers(lock.GetState()), 1);
    }
    lock.WriteLock();
    lock.WriteUnlockOutOfLine();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(ReadWriteLockTest, TwoReadersHoldTheLockAtOnce)
{
    ReadWriteLock lock;
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    auto reader = [&] {
        ReadWriteLockReadScope scoped(lock);
        ++holding;
        // Neither reader leaves before release is set, so holding can reach 2 only if the lock
        // admits both together.
        SpinUntil([&] { return release.load(); });
    };
    std::thread first(reader);
    std::thread second(reader);
    SpinUntil([&] { return holding.load() == 2; });
    EXPECT_EQ(ReadWriteLock::ActiveReaders(lock.GetState()), 2);
    release = true;
    first.join();
    second.join();
    EXPECT_EQ(lock.GetState(), 0);
}

// The writer announces itself and sleeps until the one reader leaves. Having run
// uncontended lock cycles first, a stray post left by them would let it through.
TEST(ReadWriteLockTest, WriterWaitsForTheActiveReaderToLeave)
{
    ReadWriteLock lock;
    lock.WriteLock();
    lock.WriteUnlock();
    lock.ReadLock();
    lock.ReadUnlock();

    lock.ReadLock();
    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        lock.WriteLock();
        acquired = true;
        lock.WriteUnlock();
    });
    // The writer count rises when the writer arrives, not when it gets the lock, so 1 here means
    // it has announced itself.
    SpinUntil([&] { return ReadWriteLock::Writers(lock.GetState()) == 1; });
    // Gives a wrongly admitted writer time to set the flag. Without the pause the check could pass
    // only because the writer had not run on yet.
    Thread::Sleep(0.01);
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(ReadWriteLock::ActiveReaders(lock.GetState()), 1);
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(ReadWriteLockTest, ReaderArrivingUnderAWriterQueuesAndIsMovedToActiveOnUnlock)
{
    ReadWriteLock lock;
    lock.WriteLock();
    std::atomic<bool> acquired{false};
    std::atomic<bool> release{false};
    std::thread reader([&] {
        lock.ReadLock();
        acquired = true;
        // Holding on until release keeps the state at 1 while the main thread checks it after the
        // unlock.
        SpinUntil([&] { return release.load(); });
        lock.ReadUnlock();
    });
    // Unlocking before the reader has queued would let it in uncontended, and the move from
    // waiting to active would go untested.
    SpinUntil([&] { return ReadWriteLock::WaitingReaders(lock.GetState()) == 1; });
    EXPECT_FALSE(acquired.load());
    lock.WriteUnlock();
    // The unlock itself moved the reader to the active count.
    EXPECT_EQ(lock.GetState(), 1);
    SpinUntil([&] { return acquired.load(); });
    release = true;
    reader.join();
    EXPECT_EQ(lock.GetState(), 0);
}

// Three readers queue behind a writer and a second writer waits too: the unlock
// releases all three readers at once, ahead of the second writer, which runs only
// after the last of them left.
TEST(ReadWriteLockTest, QueuedReadersGoAheadOfTheNextWriter)
{
    ReadWriteLock lock;
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto record = [&](const char* event) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(event);
    };

    lock.WriteLock();
    std::atomic<int> holding{0};
    std::atomic<int> readersLeft{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back([&] {
            lock.ReadLock();
            record("read");
            ++holding;
            // All three hold the lock together before any leaves.
            SpinUntil([&] { return holding.load() == 3; });
            // Counted before the unlock, so a writer admitted after the last reader must see 3.
            // Counted afterwards, the writer could run first and see fewer.
            ++readersLeft;
            lock.ReadUnlock();
        });
    }
    SpinUntil([&] { return ReadWriteLock::WaitingReaders(lock.GetState()) == 3; });

    // No reader count can be -1, so a writer that never stored its reading is noticed.
    int readersLeftWhenWriting = -1;
    std::thread secondWriter([&] {
        lock.WriteLock();
        readersLeftWhenWriting = readersLeft.load();
        record("write");
        lock.WriteUnlock();
    });
    // The two are this thread, which still holds the lock, and the second writer waiting behind
    // it.
    SpinUntil([&] { return ReadWriteLock::Writers(lock.GetState()) == 2; });

    lock.WriteUnlock();
    for (std::thread& reader : readers)
        reader.join();
    secondWriter.join();

    const std::vector<std::string> expected = {"read", "read", "read", "write"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(readersLeftWhenWriting, 3);
    EXPECT_EQ(lock.GetState(), 0);
}

// Many readers and writers at once: a writer is always alone, readers overlap, and
// the shared value is never seen half-written.
TEST(ReadWriteLockTest, ExclusionHoldsUnderContention)
{
    ReadWriteLock lock;
    std::atomic<int> activeReaders{0};
    std::atomic<int> activeWriters{0};
    std::atomic<int> violations{0};
    // Plain integers guarded by nothing but the lock. A reader let in between the two increments
    // would find first one ahead of second.
    uint64_t first = 0;
    uint64_t second = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        const bool isWriter = t < 2;
        // isWriter is copied because it ends with each pass of the loop, while the thread runs on.
        threads.emplace_back([&, isWriter] {
            for (int i = 0; i < 20000; ++i)
            {
                if (isWriter)
                {
                    ReadWriteLockWriteScope scoped(lock);
                    // fetch_add returns the value from before the addition, so anything but 0
                    // means another writer is inside.
                    if (activeWriters.fetch_add(1) != 0 || activeReaders.load() != 0)
                        ++violations;
                    ++first;
                    ++second;
                    activeWriters.fetch_sub(1);
                }
                else
                {
                    ReadWriteLockReadScope scoped(lock);
                    activeReaders.fetch_add(1);
                    if (activeWriters.load() != 0 || first != second)
                        ++violations;
                    activeReaders.fetch_sub(1);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(violations.load(), 0);
    // Two writers make 20000 rounds each. Overlapping writers could lose increments and leave a
    // smaller sum.
    EXPECT_EQ(first, 40000u);
    EXPECT_EQ(lock.GetState(), 0);
}
}

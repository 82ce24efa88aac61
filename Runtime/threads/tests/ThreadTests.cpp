/*
 * Tests threads, their sleep and priority arithmetic, and the mutex and semaphore. The
 * calculations are checked from tables without starting a thread. The lifetime tests run small
 * entry functions that write what they saw into a record, which the test reads once the run has
 * ended. Gates and running flags order the threads, and a captured log shows which errors were
 * reported. Checks that abort, or that leave a thread nobody can join, run in a child process as
 * death tests.
 */
#include "Runtime/threads/Thread.h"

#include "Runtime/threads/internal/SemaphoreFailure.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/tests/JobTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(ThreadSleepTest, IntervalIsWholeSecondsAndTruncatedMicroseconds)
{
    struct Case
    {
        double seconds;
        time_t wholeSeconds;
        long nanoseconds;
    };
    // The fraction is cut to whole microseconds: 2.0000019 leaves 1.9 microseconds, which becomes
    // 1, or 1000 ns. Seconds round down rather than toward zero, so -0.5 becomes -1 s plus
    // 500000000 ns and the nanoseconds stay non-negative.
    const Case cases[] = {
        {0.0, 0, 0},
        {1.5, 1, 500000000},
        {0.0000005, 0, 0},
        {0.25, 0, 250000000},
        {2.0000019, 2, 1000},
        {-0.5, -1, 500000000},
    };
    for (const Case& c : cases)
    {
        const timespec interval = Thread::SleepInterval(c.seconds);
        EXPECT_EQ(interval.tv_sec, c.wholeSeconds) << c.seconds;
        EXPECT_EQ(interval.tv_nsec, c.nanoseconds) << c.seconds;
    }
}

TEST(ThreadPriorityTest, EnginePrioritiesMapOntoTheSchedulerRange)
{
    struct Case
    {
        int32_t priority;
        bool atCreation;
        int expected;
    };
    // Policy range 1..99, base priority 50, current priority 30.
    const Case cases[] = {
        {2, true, 30},  // a normal priority changes nothing at creation
        {2, false, 50}, // later it restores the base priority
        {1, false, 25}, // 1 + (50 - 1) / 2
        {4, false, 99},
        {5, true, 99},
        {0, false, 1},
        {3, false, 1},
        {-1, false, 1},
        {6, false, 1},
    };
    // Priorities 4 and 5 give the maximum. Priorities 0 and 3 give the minimum, and so do the
    // values -1 and 6 on either side of the range.
    for (const Case& c : cases)
        EXPECT_EQ(Thread::TargetSchedulerPriority(c.priority, c.atCreation, 50, 1, 99, 30), c.expected) << c.priority;
    // The halving truncates toward zero for a base below the minimum.
    EXPECT_EQ(Thread::TargetSchedulerPriority(1, false, 0, -3, 3, 0), -3 + 1);
}

// Shared by a test and the entry function it runs. The entry writes through a raw pointer, so the
// record must outlive the run, and its plain fields are read only after the run is seen to end.
struct ThreadRecord
{
    Gate release;
    const char* name = nullptr;
    pthread_t id = 0;
    bool sawQuit = false;
    // RecordAndWaitForQuit follows this pointer without a check, so it must be set before Run.
    // RecordAndReturn does not use it.
    Thread* self = nullptr;
};

// Stays alive until a quit request arrives, which lets a test inspect a running thread. Waiting
// for it without requesting quit would never finish.
void* RecordAndWaitForQuit(void* data)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(data);
    // Only the pointer is kept, so the name must still exist when the test compares it after the
    // join.
    record->name = Thread::GetCurrentThreadName();
    record->id = pthread_self();
    while (!record->self->IsQuitSignaled())
        sched_yield();
    record->sawQuit = true;
    return nullptr;
}

void* RecordAndReturn(void* data)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(data);
    record->name = Thread::GetCurrentThreadName();
    record->id = pthread_self();
    return nullptr;
}

TEST(ThreadTest, RunsNamedEntryAndStopsOnQuitRequest)
{
    Thread thread;
    ThreadRecord record;
    record.self = &thread;
    thread.SetName("Test Worker");
    thread.SetTempAllocatorSize(0x8000);
    thread.Run(&RecordAndWaitForQuit, &record);
    EXPECT_TRUE(thread.IsRunning());
    // Passing true requests the quit that the entry polls for and then joins. With false this call
    // would block for good.
    thread.WaitForExit(true);

    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(record.sawQuit);
    EXPECT_STREQ(record.name, "Test Worker");
    EXPECT_FALSE(pthread_equal(record.id, pthread_self()));
    // The join resets the handle to 0, which stands for no thread.
    EXPECT_EQ(thread.GetThreadID(), pthread_t(0));
    // The test's own thread was not started through Run with a name, so it has none.
    EXPECT_EQ(Thread::GetCurrentThreadName(), nullptr);
}

TEST(ThreadTest, WaitWithoutQuitJoinsAReturnedThreadAndTheObjectRunsAgain)
{
    Thread thread;
    ThreadRecord record;
    thread.Run(&RecordAndReturn, &record);
    // The flag drops when the entry is done, but the thread still has to be joined, which the next
    // call does without requesting quit.
    while (thread.IsRunning())
        sched_yield();
    thread.WaitForExit(false);
    EXPECT_FALSE(thread.IsQuitSignaled());
    // No name was set before this run, so the entry saw null.
    EXPECT_EQ(record.name, nullptr);

    // Joined objects may be run again; Run clears an earlier quit request.
    thread.SignalQuit();
    thread.Run(&RecordAndReturn, &record);
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit(false);
    EXPECT_FALSE(thread.IsRunning());
}

// A run that has returned still holds its thread until it is joined: running the
// object again without a wait joins it first, as a restarting owner (the archive
// converter's worker) never waits in between. Left unjoined, each earlier run's
// thread would keep its stack to the end of the process (the ThreadSanitizer run
// reports it as a thread leak).
TEST(ThreadTest, RunningAReturnedThreadAgainJoinsTheEarlierRun)
{
    Thread thread;
    ThreadRecord record;
    for (int run = 0; run < 4; ++run)
    {
        thread.Run(&RecordAndReturn, &record);
        // Waits for the flag only, so the next pass calls Run on a thread that has returned but is
        // not joined.
        while (thread.IsRunning())
            sched_yield();
        EXPECT_FALSE(pthread_equal(record.id, pthread_self()));
    }
    // No later Run follows the fourth one to join its thread, so it is joined here.
    thread.WaitForExit(false);
    EXPECT_EQ(pthread_t(0), thread.GetThreadID());
}

TEST(ThreadTest, NeverStartedThreadOnlyClearsTheRunningFlag)
{
    LogCapture log;
    Thread thread;
    // Even with true, no quit request is left behind when there is no thread to stop, and no join
    // error is logged.
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(ThreadTest, PrioritiesAreStoredAndAppliedToRunningThreads)
{
    Thread thread;
    ThreadRecord record;
    record.self = &thread;
    // Set before Run, the priority is only stored for the coming thread. The later calls act on a
    // live one, and repeating the same value must change nothing.
    thread.SetPriority(1);
    thread.Run(&RecordAndWaitForQuit, &record);
    thread.SetPriority(2);
    thread.SetPriority(2);
    EXPECT_EQ(thread.GetPriority(), 2);
    int policy = 0;
    sched_param parameter;
    ASSERT_EQ(pthread_getschedparam(thread.GetThreadID(), &policy, &parameter), 0);
    // Normal threads run under a policy whose whole range is 0.
    EXPECT_EQ(parameter.sched_priority, 0);
    thread.WaitForExit(true);
}

// done opens once the self-join has come back, so the checker does not examine the log or the
// handle while the join is in progress.
struct SelfJoin
{
    Thread thread;
    Gate done;
};

void* JoinSelf(void* data)
{
    SelfJoin* selfJoin = static_cast<SelfJoin*>(data);
    // Joining the calling thread fails with EDEADLK instead of blocking, so the entry goes on to
    // open the gate.
    selfJoin->thread.WaitForExit(false);
    selfJoin->done.Open();
    return nullptr;
}

// Prints why it failed and exits 1, or exits 0; the check runs in a child process
// because the thread that joined itself can never be joined again.
[[noreturn]] void CheckSelfJoinReports()
{
    LogCapture log;
    SelfJoin selfJoin;
    selfJoin.thread.SetName("Lonely");
    selfJoin.thread.Run(&JoinSelf, &selfJoin);
    selfJoin.done.WaitOpen();
    while (selfJoin.thread.IsRunning())
        sched_yield();

    const std::vector<LogCapture::Entry> entries = log.Entries();
    const std::string joinError = "Error joining threads: " + std::to_string(EDEADLK);
    // The size is tested before any entry is indexed. The line values 128 and 135 are compared
    // exactly, so they count as part of the expected reports.
    const bool ok = selfJoin.thread.GetThreadID() == pthread_t(0) && entries.size() == 2
        && entries[0].message == "***Thread 'Lonely' tried to join itself!***" && entries[0].line == 128
        && entries[0].type == LogType_Error && entries[1].message == joinError && entries[1].line == 135
        && entries[1].type == LogType_Error;
    if (!ok)
    {
        fprintf(stderr, "handle cleared: %d, reports: %zu\n", int(selfJoin.thread.GetThreadID() == pthread_t(0)), entries.size());
        for (const LogCapture::Entry& entry : entries)
            fprintf(stderr, "line %d type %d: %s\n", entry.line, int(entry.type), entry.message.c_str());
    }
    // The self-joined thread must not be reported as leaked.
    ExitWithoutExitHandlers(ok ? 0 : 1);
}

TEST(ThreadDeathTest, JoiningItselfReportsBothErrorsAndClearsTheHandle)
{
    // This style runs the test binary afresh for the child instead of continuing from a fork,
    // which suits a check that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckSelfJoinReports(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadTest, MainThreadIsTheProcessInitialThread)
{
    EXPECT_TRUE(CurrentThreadIsMainThread());
    // Starts as the opposite of the expected answer, so a lambda that never assigned it would fail
    // the test.
    bool onMain = true;
    std::thread other([&] { onMain = CurrentThreadIsMainThread(); });
    other.join();
    EXPECT_FALSE(onMain);
}

TEST(MutexTest, IsLockedSeesOtherOwnersButNotItself)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.IsLocked());
    mutex.Lock();
    mutex.Lock(); // recursive
    // The owner is told false, since IsLocked reports whether another thread holds the mutex.
    EXPECT_FALSE(mutex.IsLocked());
    bool seenLocked = false;
    bool tookIt = true;
    std::thread other([&] {
        seenLocked = mutex.IsLocked();
        tookIt = mutex.TryLock();
    });
    other.join();
    EXPECT_TRUE(seenLocked);
    EXPECT_FALSE(tookIt);
    // Two locks were taken, so the mutex is free for others only after the second unlock.
    mutex.Unlock();
    mutex.Unlock();

    std::thread again([&] {
        seenLocked = mutex.IsLocked();
        tookIt = mutex.TryLock();
        if (tookIt)
            mutex.Unlock();
    });
    again.join();
    EXPECT_FALSE(seenLocked);
    EXPECT_TRUE(tookIt);
}

TEST(MutexTest, BlockUntilUnlockedWaitsForTheOwner)
{
    Mutex mutex;
    Gate locked;
    Gate release;
    bool released = false;
    std::thread owner([&] {
        MutexAutoLock lock(mutex);
        // Opened while the mutex is held, so the main thread cannot reach BlockUntilUnlocked
        // before there is an owner to wait for.
        locked.Open();
        release.WaitOpen();
        // Set before the scope unlocks. The main thread reads it before joining, so seeing true
        // depends on BlockUntilUnlocked really having waited.
        released = true;
    });
    locked.WaitOpen();
    release.Open();
    mutex.BlockUntilUnlocked();
    EXPECT_TRUE(released);
    owner.join();
}

TEST(SemaphoreTest, CountsSignalsAcrossThreads)
{
    Semaphore semaphore;
    int produced = 0;
    std::thread producer([&] {
        produced = 3;
        semaphore.Signal(3);
        semaphore.Signal(0);
        semaphore.Signal(-2);
        semaphore.Signal();
    });
    // Takes all three posts of the first Signal, so produced has been written by the time this
    // returns.
    semaphore.Wait(3);
    EXPECT_EQ(produced, 3);
    semaphore.Wait();
    producer.join();
    // The counts of 0 and -2 posted nothing: the semaphore (a bare sem_t) is at 0.
    static_assert(sizeof(Semaphore) == sizeof(sem_t), "the semaphore is only its sem_t");
    // Signal(3) and Signal() post 4, and the two waits take 4. Had a count of 0 or -2 posted
    // anything, sem_trywait would succeed and return 0.
    EXPECT_NE(sem_trywait(reinterpret_cast<sem_t*>(&semaphore)), 0);
}

// A handler must exist even though it does nothing: by default SIGUSR1 ends the process, and an
// ignored signal would not interrupt the wait.
void IgnoreSignal(int) {}

TEST(SemaphoreTest, WaitInterruptedBySignalHandlerKeepsWaitingSilently)
{
    struct sigaction action;
    struct sigaction previous;
    // Zeroed flags leave SA_RESTART off, so the handler makes sem_wait return EINTR, and Wait
    // itself has to start over.
    memset(&action, 0, sizeof(action));
    action.sa_handler = &IgnoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);

    LogCapture log;
    Semaphore semaphore;
    Gate started;
    bool woke = false;
    std::thread waiter([&] {
        started.Open();
        semaphore.Wait();
        woke = true;
    });
    started.WaitOpen();
    // One signal might land before the waiter has reached sem_wait. Twenty, a millisecond apart,
    // make it very likely that some interrupt the wait itself.
    for (int i = 0; i < 20; ++i)
    {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        Thread::Sleep(0.001);
    }
    EXPECT_FALSE(__atomic_load_n(&woke, __ATOMIC_ACQUIRE));
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(log.Entries().empty());
    // Signal handlers belong to the whole process, so the earlier one is put back for the tests
    // that follow.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(SemaphoreTest, FailuresAreReportedWithVerbReasonAndLine)
{
    struct Case
    {
        SemaphoreOperation operation;
        const char* message;
        int32_t line;
    };
    const Case cases[] = {
        {kSemaphoreOpen, "Failed to open a semaphore (Invalid argument)\n", 40},
        {kSemaphoreDestroy, "Failed to destroy a semaphore (Invalid argument)\n", 46},
        {kSemaphoreWait, "Failed to wait on a semaphore (Invalid argument)\n", 56},
        {kSemaphorePost, "Failed to post to a semaphore (Invalid argument)\n", 62},
    };
    LogCapture log;
    for (const Case& c : cases)
        ReportSemaphoreFailure(c.operation, EINVAL);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    // An ASSERT, because the loop below indexes four entries.
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(entries[i].message, cases[i].message);
        EXPECT_EQ(entries[i].line, cases[i].line);
        EXPECT_EQ(entries[i].type, LogType_Error);
    }
}

// Death tests match their pattern against the child's standard error, so the log message has to be
// copied there.
void EchoToStandardError(const LogMessageData& record, LogType, bool)
{
    fprintf(stderr, "%s", record.m_Message);
}

TEST(SemaphoreDeathTest, FailedWaitAbortsAfterTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs only in the child, so the callback is never registered in the parent. A
    // FailSemaphoreWait that returned would fail the test.
    EXPECT_DEATH(
        {
            GetGlobalCallbacks().logMessage.Register(&EchoToStandardError);
            FailSemaphoreWait(EINVAL);
        },
        "Failed to wait on a semaphore \\(Invalid argument\\)");
}
}

/*
 * Drives whole profiler sessions whose output file stops taking bytes, once for good and once in
 * the middle of a block. Each session function runs in a death-test child: it calls the fixture's
 * SetUp by hand, lowers the file size limit, records frames and gathers its checks in a local
 * flag. The flag becomes the exit code, which is all the parent test looks at.
 */
#include "Runtime/profiler/Profiler.h"

#include "Runtime/profiler/ProfilerBlockPool.h"
#include "Runtime/profiler/ProfilerStream.h"
#include "Runtime/profiler/tests/ProfilerSessionSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

// These sessions run in a child process: the file size limit that makes the output
// file refuse writes must not touch the test runner.
namespace
{
// Ends the process at once, with other threads possibly still alive, and runs no destructors or
// exit handlers. Stdio is therefore flushed first, or buffered failure messages could be lost.
[[noreturn]] void EndChild(bool ok)
{
    fflush(nullptr);
    syscall(SYS_exit_group, ok ? 0 : 1);
    _exit(ok ? 0 : 1);
}

// Needs a local bool named ok. A failed check is printed and the session goes on, so one run can
// report several failures.
#define CHILD_CHECK(condition)                                                   \
    do                                                                           \
    {                                                                            \
        if (!(condition))                                                        \
        {                                                                        \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
            ok = false;                                                          \
        }                                                                        \
    } while (0)

// Changes only the soft limit. The hard limit stays as it was, which is what lets a session raise
// the limit again later.
void LimitFileSize(rlim_t bytes)
{
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Gives the fixture an empty TestBody so it can be created as a plain object, and makes the
// helpers public for the free functions below.
class ChildSession : public ProfilerSessionTest
{
public:
    void TestBody() override {}
    using ProfilerSessionTest::Path;
    using ProfilerSessionTest::ReadFile;
    using ProfilerSessionTest::SetUp;
    using ProfilerSessionTest::TearDown;
};

// The file accepts its header and nothing more, so every block stays pending and the
// pool grows to the overflow threshold while a thread with a shared buffer records.
void RunRefusingFileSession()
{
    // The default action of this signal kills the process. When it is ignored, a write beyond the
    // limit fails with an error the profiler can handle.
    signal(SIGXFSZ, SIG_IGN);
    bool ok = true;
    ChildSession session;
    session.SetUp();
    // 36 bytes is exactly the file header, so SetOutputFile succeeds and the first block already
    // fails.
    LimitFileSize(36);
    ProfilerLogCapture log;
    Profiler* profiler = GetProfiler();
    CHILD_CHECK(profiler->SetOutputFile(EngineString(session.Path("capture").c_str())));
    profiler->SetOutputEnabled(true);
    profiler->SetEnabled(true);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> batches{0};
    std::thread worker([&] {
        profiler->InitializeThread("Workers", "Shared", nullptr, nullptr);
        while (!stop.load())
        {
            for (int i = 0; i < 256; ++i)
            {
                profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 36);
                profiler->WriteSample(g_ProfilerMarkerGCCollect.GetId(), 37);
            }
            batches.fetch_add(1);
        }
        profiler->CleanupThread();
    });
    const char* warning = "Skipping profile frame. Receiver can not keep up with the amount of data sent";
    int32_t lastFrame = 0;
    for (int frame = 0; frame < 100000; ++frame)
    {
        // Waits for the worker to finish another batch, so every frame has new samples to queue.
        const uint64_t seen = batches.load();
        while (batches.load() == seen)
            std::this_thread::yield();
        // Tested before NewFrame, because one more call would perform the restart that the checks
        // below expect to be still pending.
        if (log.Count(warning) != 0)
            break;
        profiler->NewFrame();
        lastFrame = profiler->GetFrameIndex();
    }
    // The worker must be gone before the state is checked, so that nothing records meanwhile.
    stop = true;
    worker.join();
    CHILD_CHECK(log.Count(warning) == 1);
    CHILD_CHECK(lastFrame > 0);
    CHILD_CHECK(GetActiveProfiler() == nullptr);
    CHILD_CHECK(profiler->IsReenablePending());
    // The next frame drops the queued and pending blocks and starts again at 0.
    profiler->NewFrame();
    CHILD_CHECK(GetActiveProfiler() == profiler);
    // Counting restarted instead of going on from lastFrame: the index is 1 after this call and 2
    // after the next.
    CHILD_CHECK(profiler->GetFrameIndex() == 1);
    CHILD_CHECK(!profiler->IsReenablePending());
    // Below 8 MiB, so the blocks piled up during the refusal have been given back.
    CHILD_CHECK(profiler->GetBlockPool()->GetAllocatedBytes() < 0x1000000 / 2);
    profiler->NewFrame();
    CHILD_CHECK(profiler->GetFrameIndex() == 2);
    CHILD_CHECK(log.Count(warning) == 1);
    session.TearDown();
    EndChild(ok);
}

// The first block written after the header is cut short by the file size limit; the
// stream writes it again once the file takes more, and the file stays well formed.
void RunShortWriteSession()
{
    signal(SIGXFSZ, SIG_IGN);
    bool ok = true;
    ChildSession session;
    session.SetUp();
    // Leaves room for the header and 10 bytes, less than the 28 bytes that a block's head and foot
    // take, so the first block cannot fit.
    LimitFileSize(36 + 10);
    Profiler* profiler = GetProfiler();
    CHILD_CHECK(profiler->SetOutputFile(EngineString(session.Path("capture").c_str())));
    profiler->SetOutputEnabled(true);
    CHILD_CHECK(profiler->GetFileStream()->GetPendingCount() == 1);
    LimitFileSize(RLIM_INFINITY);
    profiler->SetEnabled(true);
    profiler->NewFrame();
    profiler->NewFrame();
    profiler->SetEnabled(false);
    // Finishes the output before the file is read back.
    DestroyProfiler();
    const std::string bytes = session.ReadFile(session.Path("capture.raw"));
    RawReader reader(bytes);
    for (const std::string& failure : reader.failures)
        fprintf(stderr, "reader: %s\n", failure.c_str());
    // Leftover bytes of the cut write would show here: with 10 of them kept, the block head would
    // sit at 46 and not at 36, where the reader looks for it.
    CHILD_CHECK(reader.failures.empty());
    // One frame message for each of the two NewFrame calls.
    CHILD_CHECK(reader.Count(0) == 2);
    CHILD_CHECK(reader.Count(33) >= 1);
    session.TearDown();
    EndChild(ok);
}

TEST(ProfilerOutputFailureDeathTest, AFileThatRefusesWritesSkipsTheFrameOnceAndRecordingRestartsAtFrameZero)
{
    // This style runs the test binary anew for the child instead of continuing in a forked copy,
    // which suits a session that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunRefusingFileSession(), ::testing::ExitedWithCode(0), "");
}

TEST(ProfilerOutputFailureDeathTest, AShortWriteIsWrittenAgainWholeWhereItBegan)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunShortWriteSession(), ::testing::ExitedWithCode(0), "");
}
}

#include "Runtime/files/AsyncReadManager.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Collects the messages the log receives while it lives.
class ReadLogCapture
{
public:
    ReadLogCapture() { GetGlobalCallbacks().logMessage.Register(&ReadLogCapture::Receive, this); }
    ~ReadLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&ReadLogCapture::Receive, this); }

    int Count(const std::string& fragment)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int count = 0;
        for (const std::string& message : m_Messages)
            if (message.find(fragment) != std::string::npos)
                ++count;
        return count;
    }

private:
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        ReadLogCapture* capture = static_cast<ReadLogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        capture->m_Messages.emplace_back(record.m_Message);
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

class AsyncReadManagerTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Manager = new AsyncReadManager();
    }

    void TearDown() override
    {
        delete m_Manager;
        FileSystemTest::TearDown();
    }

    void Prepare(AsyncReadCommand& command, const std::string& path, void* buffer, uint64_t size, uint64_t offset)
    {
        command.path = path.c_str();
        command.buffer = buffer;
        command.size = size;
        command.offset = offset;
    }

    AsyncReadManager* m_Manager = nullptr;
};

TEST_F(AsyncReadManagerTest, QueuedAndSynchronousReadsDeliverTheRequestedRange)
{
    WriteFile(Path("data.bin"), "0123456789abcdefghij");
    char queued[8] = {};
    char direct[8] = {};
    AsyncReadCommand first;
    AsyncReadCommand second;
    EXPECT_EQ(first.GetStatus(), AsyncReadCommand::kStatusNeverUsed);
    Prepare(first, Path("data.bin"), queued, 5, 3);
    Prepare(second, Path("data.bin"), direct, 4, 16);

    m_Manager->Request(&first);
    first.Wait();
    m_Manager->ReadSync(&second);

    EXPECT_EQ(first.GetStatus(), AsyncReadCommand::kStatusCompleted);
    EXPECT_EQ(std::string(queued, 5), "34567");
    EXPECT_EQ(second.GetStatus(), AsyncReadCommand::kStatusCompleted);
    EXPECT_EQ(std::string(direct, 4), "ghij");
    // A finished command may be reused, and waiting on it again returns at once.
    first.Wait();
    Prepare(first, Path("data.bin"), queued, 2, 0);
    m_Manager->Request(&first);
    first.Wait();
    EXPECT_EQ(std::string(queued, 2), "01");
}

TEST_F(AsyncReadManagerTest, WaitReturnsAtOnceWhenNotQueued)
{
    // A command that was never queued has no manager to wait with: each wait
    // returns at once and leaves the status as it is.
    AsyncReadCommand command;
    for (uint32_t status : {AsyncReadCommand::kStatusNeverUsed, AsyncReadCommand::kStatusFailed, AsyncReadCommand::kStatusCompleted})
    {
        command.status = status;
        command.Wait();
        EXPECT_EQ(command.GetStatus(), status);
    }
}

TEST_F(AsyncReadManagerTest, MissingFileFailsWithOneMessageAndIsTriedAgain)
{
    ReadLogCapture capture;
    char buffer[4];
    AsyncReadCommand command;
    Prepare(command, Path("missing.bin"), buffer, 4, 0);
    m_Manager->Request(&command);
    command.Wait();
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusFailed);
    const std::string message = "Could not open file " + Path("missing.bin") + " for read";
    EXPECT_EQ(capture.Count(message), 1);
    EXPECT_FALSE(m_Manager->IsFileCached(command.path));

    WriteFile(Path("missing.bin"), "late");
    m_Manager->Request(&command);
    command.Wait();
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
    EXPECT_EQ(capture.Count(message), 1);
}

TEST_F(AsyncReadManagerTest, ShortReadFailsAndKeepsTheBytesThatArrived)
{
    WriteFile(Path("short.bin"), std::string(90, 'x') + "0123456789");
    char buffer[100];
    memset(buffer, '-', sizeof(buffer));
    AsyncReadCommand command;
    Prepare(command, Path("short.bin"), buffer, 100, 90);
    m_Manager->ReadSync(&command);
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusFailed);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST_F(AsyncReadManagerTest, SkippedCommandFailsWithoutOpeningItsFile)
{
    WriteFile(Path("skip.bin"), "abcd");
    char buffer[4];
    AsyncReadCommand command;
    Prepare(command, Path("skip.bin"), buffer, 4, 0);
    command.skipFlag = 1;
    m_Manager->Request(&command);
    command.Wait();
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusFailed);
    EXPECT_FALSE(m_Manager->IsFileCached(command.path));
}

TEST_F(AsyncReadManagerTest, EleventhFileClosesTheLeastRecentlyUsed)
{
    char buffer[1];
    AsyncReadCommand command;
    std::vector<EngineString> paths;
    for (int i = 0; i < 11; ++i)
    {
        const std::string path = Path("file" + std::to_string(i));
        WriteFile(path, "z");
        paths.emplace_back(path.c_str());
    }
    for (int i = 0; i < 10; ++i)
    {
        Prepare(command, paths[i].c_str(), buffer, 1, 0);
        m_Manager->ReadSync(&command);
        ASSERT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
    }
    // Touch file 0 again so file 1 becomes the least recently used.
    Prepare(command, paths[0].c_str(), buffer, 1, 0);
    m_Manager->ReadSync(&command);
    Prepare(command, paths[10].c_str(), buffer, 1, 0);
    m_Manager->ReadSync(&command);
    EXPECT_TRUE(m_Manager->IsFileCached(paths[0]));
    EXPECT_FALSE(m_Manager->IsFileCached(paths[1]));
    EXPECT_TRUE(m_Manager->IsFileCached(paths[10]));

    // Reading file 1 again reopens it, closing file 2 now.
    Prepare(command, paths[1].c_str(), buffer, 1, 0);
    m_Manager->ReadSync(&command);
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
    EXPECT_TRUE(m_Manager->IsFileCached(paths[1]));
    EXPECT_FALSE(m_Manager->IsFileCached(paths[2]));

    m_Manager->CloseCachedFile(EngineString(Path("never-opened").c_str()));
    m_Manager->CloseCachedFile(paths[1]);
    EXPECT_FALSE(m_Manager->IsFileCached(paths[1]));
    m_Manager->CloseAllCachedFiles();
    for (const EngineString& path : paths)
        EXPECT_FALSE(m_Manager->IsFileCached(path));
}

TEST_F(AsyncReadManagerTest, ManyThreadsRequestAndWait)
{
    std::string contents;
    for (int i = 0; i < 4096; ++i)
        contents += char('a' + i % 26);
    WriteFile(Path("shared.bin"), contents);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            AsyncReadCommand command;
            char buffer[64];
            for (int i = 0; i < 200; ++i)
            {
                const uint64_t offset = uint64_t((t * 200 + i) * 5 % 4000);
                Prepare(command, Path("shared.bin"), buffer, 64, offset);
                m_Manager->Request(&command);
                command.Wait();
                if (command.GetStatus() != AsyncReadCommand::kStatusCompleted || memcmp(buffer, contents.data() + offset, 64) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace
{
// The threads of this process (its task list).
int CountThreads()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const struct dirent* task = readdir(tasks))
        count += task->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return count;
}
} // namespace

TEST_F(AsyncReadManagerTest, DestroyingAnIdleManagerJoinsItsWorker)
{
    const int before = CountThreads();
    ASSERT_GE(before, 2);
    AsyncReadManager* second = new AsyncReadManager();
    EXPECT_EQ(CountThreads(), before + 1);
    delete second;
    // The joined thread leaves the task list as it is reaped, which may trail the
    // join by a moment: a bounded number of looks, never a wait on the clock.
    int after = CountThreads();
    for (int look = 0; look < 100000 && after != before; ++look)
    {
        sched_yield();
        after = CountThreads();
    }
    EXPECT_EQ(after, before);

    // The manager that stayed still serves reads.
    WriteFile(Path("after.bin"), "kept");
    char buffer[4];
    AsyncReadCommand command;
    Prepare(command, Path("after.bin"), buffer, 4, 0);
    m_Manager->Request(&command);
    command.Wait();
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
}

// While the worker is stuck in a read (opening a FIFO blocks until a writer
// appears), a second command is queued and the manager is destroyed. The worker
// ends after its batch; the second command is failed and its waiter wakes.
TEST_F(AsyncReadManagerTest, CommandsLeftAtShutdownFailAndWakeTheirWaiters)
{
    const std::string fifo = Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(Path("later.bin"), "abcd");
    char stuckBuffer[4];
    char laterBuffer[4];
    AsyncReadCommand stuck;
    AsyncReadCommand later;
    Prepare(stuck, fifo, stuckBuffer, 4, 0);
    Prepare(later, Path("later.bin"), laterBuffer, 4, 0);

    m_Manager->Request(&stuck);
    // Once the worker has taken the first batch it is stuck in the open.
    while (m_Manager->GetPendingCount() != 0)
        sched_yield();
    m_Manager->Request(&later);
    AsyncReadManager* stopping = m_Manager;

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        later.Wait();
        woke = true;
    });
    // The FIFO gets its writer only after the destruction below has asked the worker
    // to quit, so the worker ends after its batch.
    std::thread unblocker([&fifo, stopping] {
        // The worker may close its end before the write; the write then fails with
        // EPIPE instead of raising SIGPIPE, which is kept pending on this thread and
        // discarded when it ends.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // The manager stays alive until its worker ends, which needs this writer.
        while (!stopping->IsWorkerQuitSignaled())
            sched_yield();
        const int writer = open(fifo.c_str(), O_WRONLY);
        if (writer >= 0)
        {
            (void)!write(writer, "pipe", 4);
            close(writer);
        }
    });
    delete m_Manager;
    m_Manager = nullptr;
    unblocker.join();
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(later.GetStatus(), AsyncReadCommand::kStatusFailed);
    m_Manager = new AsyncReadManager();
}

TEST_F(AsyncReadManagerTest, GlobalManagerForwardsAndFailsWithoutOne)
{
    WriteFile(Path("global.bin"), "wxyz");
    char buffer[4];
    AsyncReadCommand command;
    Prepare(command, Path("global.bin"), buffer, 4, 0);
    ASSERT_EQ(GetAsyncReadManager(), nullptr);
    AsyncReadSync(&command);
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusFailed);

    CreateAsyncReadManager();
    ASSERT_NE(GetAsyncReadManager(), nullptr);
    AsyncReadRequest(&command);
    command.Wait();
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
    AsyncReadSync(&command);
    EXPECT_EQ(command.GetStatus(), AsyncReadCommand::kStatusCompleted);
    EXPECT_TRUE(GetAsyncReadManager()->IsFileCached(command.path));
    AsyncReadCloseCachedFile(command.path);
    EXPECT_FALSE(GetAsyncReadManager()->IsFileCached(command.path));
    AsyncReadCloseAllCachedFiles();
    DestroyAsyncReadManager();
    EXPECT_EQ(GetAsyncReadManager(), nullptr);
}
}

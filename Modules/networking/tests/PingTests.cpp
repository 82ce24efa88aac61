#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/Ping.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace networking;

namespace
{
// A stand-in ping program: a shell script in a fresh folder that records its
// arguments, prints the given text and exits with the given status.
class FakePingProgram
{
public:
    FakePingProgram(const std::string& output, int status, bool hang = false)
    {
        char folder[] = "/tmp/quarn-ping-XXXXXX";
        m_Folder = mkdtemp(folder);
        m_Path = m_Folder + "/ping";
        std::ofstream script(m_Path);
        script << "#!/bin/sh\n"
               << "echo \"$@\" > '" << ArgumentsPath() << "'\n"
               << "printf '%s' '" << output << "'\n";
        if (hang)
            script << "exec sleep 1000\n";
        script << "exit " << status << "\n";
        script.close();
        chmod(m_Path.c_str(), 0755);
    }
    ~FakePingProgram()
    {
        unlink(ArgumentsPath().c_str());
        unlink(m_Path.c_str());
        rmdir(m_Folder.c_str());
    }
    const char* Path() const { return m_Path.c_str(); }
    std::string ArgumentsPath() const { return m_Folder + "/arguments"; }
    // The arguments of the last run, or "none".
    std::string Arguments() const
    {
        std::ifstream file(ArgumentsPath());
        if (!file)
            return "none";
        std::string line;
        std::getline(file, line);
        return line;
    }

private:
    std::string m_Folder;
    std::string m_Path;
};

// Waits for the child to end without reaping it, so the ping's own wait sees it.
void WaitForChild(void*, int child)
{
    siginfo_t info;
    while (waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
}

// Lets the polls run out on a child that never ends.
void RecordChild(void* seen, int child)
{
    *static_cast<int*>(seen) = child;
}

Ping* MakePing(const char* address)
{
    return QUARN_NEW(Ping, kMemNetwork)(EngineString(address));
}

// An exit handler that marks any process other than the test's own that runs it.
pid_t s_TestProcess = 0;
const char* s_ExitMarker = nullptr;
void MarkForeignExit()
{
    if (s_ExitMarker != nullptr && getpid() != s_TestProcess)
        if (FILE* file = fopen(s_ExitMarker, "w"))
            fclose(file);
}
} // namespace

TEST(LegacyPing, TheSummaryLineGivesWholeMilliseconds)
{
    struct Case
    {
        const char* output;
        int status;
        int32_t time;
        const char* logged;
    };
    const Case cases[] = {
        {"1 packets transmitted, 1 received\nrtt min/avg/max/mdev = 12.9/13.1/13.4/0.2 ms\n", 0, 12, nullptr},
        {"rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n", 0, 0, nullptr},
        {"1 packets transmitted, 1 received\n", 0, -1, "Error parsing ping output!\n1 packets transmitted"},
        {"1 packets transmitted, 0 received\n", 1, -1, "1 packets transmitted, 0 received"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        LogLines lines;
        FakePingProgram program(c.output, c.status);
        PingProgram run;
        run.path = program.Path();
        run.pause = &WaitForChild;
        Ping* ping = MakePing("127.0.0.1");
        PerformPing(*ping, run);
        EXPECT_TRUE(ping->IsDone());
        EXPECT_EQ(c.time, ping->GetTime());
        EXPECT_EQ("-qnc 1 -- 127.0.0.1", program.Arguments());
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(lines.Contains(c.logged));
        }
        ping->Release();
    }
}

TEST(LegacyPing, OnlyANumericAddressReachesTheProgram)
{
    for (const char* address : {"-c", "-f 127.0.0.1", "localhost", "127.0.0.1; true", ""})
    {
        SCOPED_TRACE(address);
        LogLines lines;
        FakePingProgram program("rtt min/avg/max/mdev = 1.0/1.0/1.0/0.0 ms\n", 0);
        PingProgram run;
        run.path = program.Path();
        run.pause = &WaitForChild;
        Ping* ping = MakePing(address);
        PerformPing(*ping, run);
        EXPECT_TRUE(ping->IsDone());
        EXPECT_EQ(-1, ping->GetTime());
        EXPECT_EQ("none", program.Arguments());
        EXPECT_TRUE(lines.Contains("is not a numeric IPv4 address"));
        ping->Release();
    }
}

TEST(LegacyPing, AChildThatOutlivesTheReadsIsKilledAndReaped)
{
    LogLines lines;
    FakePingProgram program("waiting\n", 0, true);
    int child = 0;
    PingProgram run;
    run.path = program.Path();
    run.pause = &RecordChild;
    run.pauseData = &child;
    Ping* ping = MakePing("127.0.0.1");
    PerformPing(*ping, run);
    EXPECT_TRUE(ping->IsDone());
    EXPECT_EQ(-1, ping->GetTime());
    ASSERT_GT(child, 0);
    // Neither running nor a zombie: nothing of it is left.
    EXPECT_EQ(-1, kill(child, 0));
    EXPECT_EQ(ESRCH, errno);
    ping->Release();
}

TEST(LegacyPing, AProgramThatCannotStartFailsWithoutRunningTheEnginesExitHandlers)
{
    char folder[] = "/tmp/quarn-ping-exit-XXXXXX";
    const std::string marker = std::string(mkdtemp(folder)) + "/marker";
    static bool s_Registered = false;
    if (!s_Registered)
    {
        atexit(&MarkForeignExit);
        s_Registered = true;
    }
    s_TestProcess = getpid();
    s_ExitMarker = marker.c_str();
    LogLines lines;
    PingProgram run;
    run.path = "/nonexistent/ping";
    run.pause = &WaitForChild;
    Ping* ping = MakePing("127.0.0.1");
    PerformPing(*ping, run);
    s_ExitMarker = nullptr;
    EXPECT_TRUE(ping->IsDone());
    EXPECT_EQ(-1, ping->GetTime());
    EXPECT_TRUE(lines.Contains("Error spawning child process '/nonexistent/ping'!"));
    EXPECT_NE(0, access(marker.c_str(), F_OK));
    unlink(marker.c_str());
    rmdir(folder);
    ping->Release();
}

// Holds the job queue's only worker until the test opens the gate.
struct WorkerGate
{
    Semaphore started;
    Semaphore open;
};

void HoldWorker(void* data)
{
    WorkerGate* gate = static_cast<WorkerGate*>(data);
    gate->started.Signal();
    gate->open.Wait();
}

TEST(LegacyPing, TheManagerRunsQueuedPingsOneAtATimeAsJobs)
{
    LogLines lines;
    CreateMainJobQueue("Ping test jobs", "Ping test worker", 1);
    WorkerGate gate;
    JobWaitHandle held;
    ScheduleJob(held, &HoldWorker, &gate);
    gate.started.Wait();
    Ping* first = MakePing("-first");
    Ping* second = MakePing("-second");
    {
        networking::NetworkManager manager;
        // None runs: the first starts at once, without waiting for an update.
        manager.QueuePing(first);
        EXPECT_EQ(0u, manager.GetQueuedPingCount());
        // The first has not run (the worker is held): the second waits for it,
        // through updates too.
        manager.QueuePing(second);
        EXPECT_EQ(1u, manager.GetQueuedPingCount());
        manager.NetworkUpdate();
        EXPECT_EQ(1u, manager.GetQueuedPingCount());
        gate.open.Signal();
        WaitForJobs(held);
        // The manager's end waits for the running one and starts no other.
    }
    EXPECT_TRUE(first->IsDone());
    EXPECT_FALSE(second->IsDone());
    EXPECT_TRUE(lines.Contains("Ping address '-first' is not a numeric IPv4 address"));
    EXPECT_FALSE(lines.Contains("-second"));
    first->Release();
    second->Release();
    DestroyMainJobQueue();
}

// The player's manager is a static that outlives the job system: what it knows of a
// ping that finished unwaited must not read the job system's freed records when it is
// destroyed (on the system heap the address sanitizer sees such a read).
TEST(LegacyPing, AManagerThatOutlivesTheJobSystemLeavesItsFinishedPingAlone)
{
    const bool hadJobSystem = JobQueueExists();
    if (!hadJobSystem)
        CreateJobSystem();
    networking::NetworkManager* manager = new networking::NetworkManager();
    Ping* ping = MakePing("not-an-address");
    manager->QueuePing(ping);
    // Started as a job at once.
    EXPECT_EQ(0u, manager->GetQueuedPingCount());
    while (!ping->IsDone())
        sched_yield();
    ping->Release();
    // The job system ends with its workers, after the ping's job.
    DestroyJobSystem();
    delete manager;
    if (hadJobSystem)
        CreateJobSystem();
}

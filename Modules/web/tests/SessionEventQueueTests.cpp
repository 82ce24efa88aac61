// The session event queue on a scheduler the test runs by hand and a clock it sets:
// how events group into blocks, when blocks close, what reaches the dispatcher; and
// the real scheduler's one ordered worker.
#include "Modules/web/cloud/CloudJobScheduler.h"
#include "Modules/web/cloud/SessionEventQueue.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Holds the jobs until the test runs them, in order, as the single worker would.
class ManualScheduler : public CloudJobSchedulerBase
{
public:
    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool ScheduleJob(JobFunction function, void* userData) override
    {
        // Scheduling only stores the pair and reports success. Nothing runs before RunAll, so a
        // test can look at the queue while adds are still pending.
        m_Jobs.push_back({function, userData});
        return true;
    }
    void RunAll()
    {
        // The index and the size are read again on each turn, so a job that schedules another has
        // it run in the same call. Iterators would not survive the push_back that such a job
        // causes.
        for (size_t i = 0; i < m_Jobs.size(); ++i)
            m_Jobs[i].first(m_Jobs[i].second);
        // Clearing waits until the loop has ended, and keeps the next RunAll from running the same
        // jobs twice.
        m_Jobs.clear();
    }

private:
    std::vector<std::pair<JobFunction, void*>> m_Jobs;
};

// Each block handed on, as the events' texts joined by spaces.
class RecordingListener : public SessionEventQueueListener
{
public:
    // The texts are copied during the callback, so the record stays as it was at that moment even
    // if the block grows or is released later.
    void OnBlockStarted(SessionEventBlock& block) override { started.push_back(Texts(block)); }
    void OnBlockReady(SessionEventBlock& block) override { ready.push_back(Texts(block)); }
    static std::string Texts(const SessionEventBlock& block)
    {
        std::string text;
        for (size_t i = 0; i < block.events.size(); ++i)
            text += (i != 0 ? " " : "") + std::string(block.events[i]->text.c_str());
        return text;
    }
    std::vector<std::string> started;
    std::vector<std::string> ready;
};

// This is a global because the clock hook is a plain function without an argument that could carry
// state.
double g_Now = 0.0;
double ScriptedClock()
{
    return g_Now;
}

class SessionEventQueueTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/quarn-cloud-queue-XXXXXX";
        root = mkdtemp(folder);
        ASSERT_TRUE(queue.Init(EngineString(root.c_str()), &scheduler));
        queue.SetListener(&listener);
        g_Now = 0.0;
        SetStartupClockReading(ScriptedClock);
        GetTimeSinceStartup();
    }
    void TearDown() override
    {
        // The clock hook outlives the fixture, so it is taken out here; otherwise later tests
        // would go on reading g_Now.
        SetStartupClockReading(nullptr);
        queue.Shutdown();
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(0, system(command.c_str()));
        WebRequestTest::TearDown();
    }
    // A record of group kind and flags; the queue keeps its own reference.
    void Add(const char* text, int32_t groupKind = 0, uint32_t flags = 0, const char* name = "custom")
    {
        // Create leaves this function with a reference of its own, which the Release below gives
        // back once the queue has taken the record.
        EventRecord* record = EventRecord::Create(text, flags);
        record->groupKind = groupKind;
        record->name = name;
        EXPECT_TRUE(queue.AddEvent(record));
        record->Release();
    }
    std::string root;
    ManualScheduler scheduler;
    RecordingListener listener;
    SessionEventQueue queue;
};
} // namespace

TEST_F(SessionEventQueueTest, GroupsKeepBlocksApartAndGroupThreeEventsStandAlone)
{
    // Six events cannot fill a block of ten, and the clock stands still, so neither size nor time
    // closes a block here. What separates them is the kind: {6} has the kind of {1} to {3} but
    // does not rejoin their block, and {4} and {5} share kind 3 yet end up apart.
    ASSERT_TRUE(queue.Start(EngineString("{}"), 10, 60));
    Add("{1}", 2);
    Add("{2}", 2);
    Add("{3}", 2);
    Add("{4}", 3);
    Add("{5}", 3, 0, "other");
    Add("{6}", 2);
    scheduler.RunAll();
    // Pause(true) hands on the block that is still open, here {6}. The second RunAll carries out
    // whatever jobs that needed.
    ASSERT_TRUE(queue.Pause(true));
    scheduler.RunAll();
    EXPECT_EQ((std::vector<std::string>{"{1} {2} {3}", "{4}", "{5}", "{6}"}), listener.ready);
    EXPECT_EQ(SessionEventQueue::kNoBlock, queue.GetCurrentBlock());
    EXPECT_EQ(0, queue.GetPendingAdds());
}

TEST_F(SessionEventQueueTest, FullBlocksAndBitZeroEventsCloseAtOnceAndBitOneSavesTheBlock)
{
    struct Case
    {
        int32_t eventsPerBlock;
        std::vector<uint32_t> flags;
        std::vector<std::string> ready;
        std::vector<std::string> started;
    };
    // A limit of 0 behaves like 1. In the third row flag value 1 closes the block at {1}, so {2}
    // stays open and is missing from ready. In the last row two events carry flag value 2, but
    // OnBlockStarted comes once, when the block holds only {0}.
    const Case cases[] = {
        {1, {0, 0, 0}, {"{0}", "{1}", "{2}"}, {}},
        {0, {0, 0}, {"{0}", "{1}"}, {}},
        {10, {0, 1, 0}, {"{0} {1}"}, {}},
        {3, {0, 0, 0, 0}, {"{0} {1} {2}"}, {}},
        {10, {2, 2, 1}, {"{0} {1} {2}"}, {"{0}"}},
    };
    for (const Case& c : cases)
    {
        // The queue and the listener are shared by the rows, so the records of the row before must
        // go first.
        listener.ready.clear();
        listener.started.clear();
        ASSERT_TRUE(queue.Start(EngineString("{}"), c.eventsPerBlock, 60));
        for (size_t i = 0; i < c.flags.size(); ++i)
            Add(("{" + std::to_string(i) + "}").c_str(), 0, c.flags[i]);
        scheduler.RunAll();
        EXPECT_EQ(c.ready, listener.ready) << c.eventsPerBlock;
        EXPECT_EQ(c.started, listener.started) << c.eventsPerBlock;
        // What is left open is closed without being handed on.
        queue.Stop();
        // Stop returns the queue to its initialised state, which is what allows the next row to
        // call Start again.
        EXPECT_EQ(SessionEventQueue::kInitialized, queue.GetState());
        EXPECT_EQ(c.ready, listener.ready) << c.eventsPerBlock;
    }
}

TEST_F(SessionEventQueueTest, TheFlushIntervalCountsFromWhenTheTimerFirstSawTheBlock)
{
    ASSERT_TRUE(queue.Start(EngineString("{}"), 100, 10));
    g_Now = 5.0;
    Add("{a}");
    scheduler.RunAll();
    g_Now = 7.0;
    // Timing starts with this update at 7, not with the add at 5. At 16.9 only 9.9 seconds have
    // passed, and at 17.0 exactly 10, which is enough. Counted from 5, the block would already
    // have been due at 15.
    queue.Update();
    g_Now = 16.9;
    queue.Update();
    scheduler.RunAll();
    EXPECT_TRUE(listener.ready.empty());
    g_Now = 17.0;
    queue.Update();
    scheduler.RunAll();
    EXPECT_EQ(std::vector<std::string>{"{a}"}, listener.ready);

    // A refill of the same block within the same second is timed afresh; paused, the
    // timer does not run and nothing is handed on.
    Add("{b}");
    scheduler.RunAll();
    // The clock still reads 17. Had the old start of 7 been kept, {b} would count as ten seconds
    // old and be handed on at once.
    queue.Update();
    ASSERT_TRUE(queue.Pause(false));
    g_Now = 100.0;
    queue.Update();
    scheduler.RunAll();
    EXPECT_EQ(std::vector<std::string>{"{a}"}, listener.ready);
}

TEST_F(SessionEventQueueTest, StopLetsTheLastPendingAddSaveTheBlockWithoutHandingItOn)
{
    ASSERT_TRUE(queue.Start(EngineString(R"({"h":1})"), 100, 60));
    Add("{x}");
    Add("{y}");
    // No job has run yet, so both adds are still waiting when Stop is called.
    EXPECT_EQ(2, queue.GetPendingAdds());
    ASSERT_TRUE(queue.Stop());
    EventRecord* refused = EventRecord::Create("{z}", 0);
    EXPECT_FALSE(queue.AddEvent(refused));
    refused->Release();
    // The two adds run after Stop, and the second of them finds no other pending and closes the
    // block.
    scheduler.RunAll();
    EXPECT_TRUE(listener.ready.empty());
    EXPECT_EQ(SessionEventQueue::kNoBlock, queue.GetCurrentBlock());
    // On disk: one block folder with both events.
    SessionEventBlock loaded;
    loaded.archiveRoot = root.c_str();
    // The list is written beside the root, not inside it, so it does not list itself. TearDown
    // removes only the root, hence the unlink below.
    std::string command = "ls '" + root + "' > '" + root + ".list'";
    ASSERT_EQ(0, system(command.c_str()));
    FILE* list = fopen((root + ".list").c_str(), "r");
    ASSERT_NE(nullptr, list);
    char name[128] = {};
    ASSERT_NE(nullptr, fgets(name, sizeof(name), list));
    fclose(list);
    unlink((root + ".list").c_str());
    // fgets keeps the line break, which is not part of the folder name.
    name[strcspn(name, "\n")] = '\0';
    char buffer[64];
    ASSERT_TRUE(loaded.Load(name, buffer, sizeof(buffer)));
    EXPECT_EQ("{x} {y}", RecordingListener::Texts(loaded));
    EXPECT_STREQ(R"({"h":1})", loaded.headerText.c_str());
}

TEST(CloudJobSchedulerWorker, OneNamedWorkerRunsTheJobsInOrder)
{
    CloudJobScheduler scheduler;
    EXPECT_FALSE(scheduler.Stop());
    ASSERT_TRUE(scheduler.Start());
    EXPECT_FALSE(scheduler.Start());
    ASSERT_NE(nullptr, scheduler.GetQueue());
    EXPECT_EQ(1u, scheduler.GetQueue()->GetWorkerCount());
    EXPECT_STREQ("CloudJobScheduler", scheduler.GetQueue()->GetQueueName());
    EXPECT_STREQ("Worker Thread", scheduler.GetQueue()->GetThreadName());
    // The job is a lambda without captures and gets a single pointer, so the results go to a
    // static. Clearing it keeps a repeated run from starting with old entries.
    static std::vector<int> s_Order;
    s_Order.clear();
    // Each job needs its own slot that lives until the job runs; a pointer to the loop counter
    // would show a later number.
    static int s_Values[200];
    for (int i = 0; i < 200; ++i)
    {
        s_Values[i] = i;
        // The push_back takes no lock, which holds only while there is a single worker. The vector
        // is read again only after Stop has joined it.
        scheduler.ScheduleJob([](void* value) { s_Order.push_back(*static_cast<int*>(value)); }, &s_Values[i]);
    }
    // Stopping lets the queued jobs finish and joins the worker.
    ASSERT_TRUE(scheduler.Stop());
    ASSERT_EQ(200u, s_Order.size());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(i, s_Order[size_t(i)]);
    EXPECT_FALSE(scheduler.IsStarted());
}

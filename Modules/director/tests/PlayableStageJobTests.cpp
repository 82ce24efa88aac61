#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
// Records where and how often it was prepared; a "managed" one is not native-only.
class ThreadProbe : public Playable
{
public:
    explicit ThreadProbe(bool managed) : Playable(kPlayableKindPlain), m_Managed(managed) {}
    bool IsNativeOnly() const override { return !m_Managed; }
    void PrepareFrame(const PlayableFrameData&) override
    {
        prepares.fetch_add(1);
        if (!CurrentThreadIsMainThread())
            offMainThread.fetch_add(1);
    }
    std::atomic<int> prepares{0};
    std::atomic<int> offMainThread{0};
    bool m_Managed;
};

class PlayableStageJobs : public testing::Test
{
protected:
    // A job system of the test's own: the other tests' graphs stay on the main thread.
    void SetUp() override
    {
        m_OwnsJobSystem = !JobQueueExists();
        if (m_OwnsJobSystem)
            CreateJobSystem();
    }
    void TearDown() override
    {
        for (PlayableGraph* graph : m_Graphs)
            delete graph;
        GetPlayableManager().ProcessPendingCommands();
        if (m_OwnsJobSystem)
            DestroyJobSystem();
    }
    bool m_OwnsJobSystem = false;
    ThreadProbe* MakeGraph(bool managed)
    {
        PlayableGraph* graph = new PlayableGraph();
        m_Graphs.push_back(graph);
        ThreadProbe* probe = new ThreadProbe(managed);
        graph->AddPlayable(probe);
        CreateScriptPlayableOutput(*graph, "Out")->SetSourcePlayable(probe);
        graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
        graph->Play();
        return probe;
    }
    std::vector<PlayableGraph*> m_Graphs;
};

// Native-only graphs are prepared by the stage's jobs while graphs with managed
// playables stay on the main thread; every graph advances once per stage.
TEST_F(PlayableStageJobs, NativeOnlyGraphsArePreparedByJobsTheOthersOnTheMainThread)
{
    std::vector<ThreadProbe*> native;
    for (int i = 0; i < 16; ++i)
        native.push_back(MakeGraph(false));
    ThreadProbe* managed = MakeGraph(true);
    PlayableManager& manager = GetPlayableManager();
    for (int frame = 0; frame < 3; ++frame)
        manager.RunStage(2, 0.25, 0, 0);
    for (ThreadProbe* probe : native)
    {
        EXPECT_EQ(probe->prepares.load(), 3);
        EXPECT_DOUBLE_EQ(probe->GetTime(), 0.75);
    }
    // Which thread runs a job is the job system's choice (the waiting main thread
    // takes jobs too); the stage's split is not.
    EXPECT_EQ(manager.GetStageJobCount(), 16u);
    EXPECT_EQ(manager.GetStageMainThreadCount(), 1u);
    EXPECT_EQ(managed->prepares.load(), 3);
    EXPECT_EQ(managed->offMainThread.load(), 0);
    EXPECT_FALSE(managed->GetGraph()->IsNativeOnly());
}

// A managed playable joins a playing native-only graph: the job's pass stops at it and
// the graph moves to the main thread from the next stage on.
TEST_F(PlayableStageJobs, AManagedPlayableMovesItsGraphToTheMainThread)
{
    ThreadProbe* top = MakeGraph(false);
    PlayableGraph* graph = top->GetGraph();
    PlayableManager& manager = GetPlayableManager();
    manager.RunStage(2, 0.25, 0, 0);
    ASSERT_TRUE(graph->IsNativeOnly());
    ASSERT_EQ(manager.GetStageJobCount(), 1u);

    ThreadProbe* managed = new ThreadProbe(true);
    graph->AddPlayable(managed);
    top->SetInputCount(1);
    ASSERT_TRUE(graph->Connect(managed, 0, top, 0));
    manager.RunStage(2, 0.25, 0, 0);
    EXPECT_FALSE(graph->IsNativeOnly());
    EXPECT_EQ(managed->prepares.load(), 0) << "a job's pass never reaches it";
    manager.RunStage(2, 0.25, 0, 0);
    EXPECT_EQ(manager.GetStageMainThreadCount(), 1u);
    EXPECT_EQ(managed->prepares.load(), 1);
    EXPECT_EQ(managed->offMainThread.load(), 0);
    EXPECT_EQ(top->prepares.load(), 3);

    // It goes again: the graph is refreshed at the next stage and is the jobs' again.
    graph->DestroyPlayable(managed);
    graph->DestroyPendingPlayables();
    manager.RunStage(2, 0.25, 0, 0);
    EXPECT_TRUE(graph->IsNativeOnly());
    EXPECT_EQ(manager.GetStageJobCount(), 1u);
    EXPECT_EQ(manager.GetStageMainThreadCount(), 0u);
    EXPECT_EQ(top->prepares.load(), 4);
}

// A pass off the main thread stops an output's traversal at its first playable that
// needs managed code: the playables it would have visited after it, siblings included,
// wait for the main thread's pass. Another output's traversal starts afresh.
TEST_F(PlayableStageJobs, AJobsPassStopsAnOutputsTraversalAtItsFirstManagedPlayable)
{
    ThreadProbe* top = MakeGraph(false);
    PlayableGraph* graph = top->GetGraph();
    ThreadProbe* before = new ThreadProbe(false);
    ThreadProbe* managed = new ThreadProbe(true);
    ThreadProbe* after = new ThreadProbe(false);
    ThreadProbe* other = new ThreadProbe(false);
    ThreadProbe* inputs[] = {before, managed, after};
    top->SetInputCount(3);
    for (int32_t port = 0; port < 3; ++port)
    {
        graph->AddPlayable(inputs[port]);
        ASSERT_TRUE(graph->Connect(inputs[port], 0, top, port));
    }
    graph->AddPlayable(other);
    CreateScriptPlayableOutput(*graph, "Other")->SetSourcePlayable(other);
    graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 1, 0.25);
    EXPECT_EQ(top->prepares.load(), 1);
    EXPECT_EQ(before->prepares.load(), 1);
    EXPECT_EQ(managed->prepares.load(), 0);
    EXPECT_EQ(after->prepares.load(), 0) << "after the managed playable";
    EXPECT_EQ(other->prepares.load(), 1) << "the next output's traversal";
    EXPECT_FALSE(graph->IsNativeOnly());
}
}

namespace
{
// A stage of 100 native-only graphs (three playables each, under a script output)
// once warm allocates only temporary memory, its jobs included: the schedule, the work
// lists, the frame records and the callback groups are all kept between stages. The
// job system's own records ("Thread") are recycled through per-thread caches that
// fill over many frames; until they do, a stage may still make its group and a few job
// records, never one per graph.
TEST_F(PlayableStageJobs, AWarmStageOfNativeOnlyGraphsAllocatesOnlyTemporaryMemory)
{
    for (int i = 0; i < 100; ++i)
    {
        ThreadProbe* root = MakeGraph(false);
        PlayableGraph* graph = root->GetGraph();
        root->SetInputCount(2);
        for (int port = 0; port < 2; ++port)
        {
            Playable* input = new ThreadProbe(false);
            graph->AddPlayable(input);
            ASSERT_TRUE(graph->Connect(input, 0, root, port, 0.5f));
        }
    }
    PlayableManager& manager = GetPlayableManager();
    for (int frame = 0; frame < 100; ++frame)
        manager.RunStage(2, 0.02, 0, 0);
    ASSERT_EQ(100u, manager.GetStageJobCount());

    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true);
    manager.RunStage(2, 0.02, 0, 0);
    memory.SetLabelCounting(false);
    std::string allocated;
    for (MemoryLabel label = 0; label <= kMemLabelCount; ++label)
    {
        if (label == kMemTempAlloc || label == kMemTempJobAlloc || label == kMemThread)
            continue;
        if (const uint64_t count = memory.GetLabelAllocationCount(label))
            allocated += std::string(" ") + GetMemoryLabelName(label) + " " + std::to_string(count);
    }
    EXPECT_EQ("", allocated);
    EXPECT_LE(memory.GetLabelAllocationCount(kMemThread), uint64_t(GetJobQueueWorkerCount()) + 3);
    EXPECT_EQ(100u, manager.GetStageJobCount());
}
} // namespace

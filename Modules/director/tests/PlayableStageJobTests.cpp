#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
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
}
}

/*
 * Pins down how a PlayableGraph keeps its playables, outputs and roots, and what the shared
 * manager knows about it. The fixture builds one graph per test, and its playables write what
 * happens to them into a journal, so a test can compare the order of events and not just their
 * number. Control reaches a graph by direct calls such as Evaluate, by commands that wait until
 * the manager processes them, and by stage runs. Destruction has two steps, a request and a later
 * flush, and many checks look at the state in between.
 */
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class PlayableGraphs : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopFlags();
        m_Graph = new PlayableGraph();
    }
    void TearDown() override
    {
        // The manager outlives the graph, so commands still queued after the deletion are drained
        // here; left in place, they would carry over into the next test.
        delete m_Graph;
        GetPlayableManager().ProcessPendingCommands();
    }
    // The graph takes the playable over, and the tests never delete one themselves. The returned
    // pointer is only borrowed and dangles once the graph has freed the playable, so tests that
    // look past that point take a handle first.
    JournalPlayable* Make(const char* name)
    {
        JournalPlayable* playable = new JournalPlayable(m_Journal, name);
        m_Graph->AddPlayable(playable);
        return playable;
    }
    // Looks the graph up by address in the manager's own list. This is a separate record from the
    // graph's IsPlaying flag, and the two may disagree, as the manual mode test shows.
    bool IsStopped(PlayableGraph* graph)
    {
        const std::vector<PlayableGraph*>& stopped = GetPlayableManager().GetStoppedGraphs();
        return std::find(stopped.begin(), stopped.end(), graph) != stopped.end();
    }
    bool IsPlayingListed(PlayableGraph* graph)
    {
        const std::vector<PlayableGraph*>& playing = GetPlayableManager().GetPlayingGraphs();
        return std::find(playing.begin(), playing.end(), graph) != playing.end();
    }

    // Playables write here through a reference, so the vector has to outlive the graph. As a
    // fixture member it is destroyed after TearDown has deleted the graph.
    std::vector<std::string> m_Journal;
    PlayableGraph* m_Graph = nullptr;
};

TEST_F(PlayableGraphs, ANewGraphIsStoppedNativeOnlyAndNotDone)
{
    EXPECT_EQ(m_Graph->GetFrameId(), 0xDEADBEEFu);
    EXPECT_EQ(m_Graph->GetUpdateStage(), 2);
    EXPECT_EQ(m_Graph->GetTimeUpdateMode(), kPlayableUpdateDSPClock);
    EXPECT_FALSE(m_Graph->IsPlaying());
    EXPECT_TRUE(m_Graph->IsNativeOnly());
    EXPECT_EQ(m_Graph->GetPlayableCount(), 0);
    EXPECT_EQ(m_Graph->GetOutputCount(), 0);
    EXPECT_EQ(m_Graph->GetOutput(0), nullptr);
    // Being done takes at least one output: an empty graph has nothing left to play, yet does not
    // count as finished.
    EXPECT_FALSE(m_Graph->IsDone()) << "no outputs";
    // The graph is listed as stopped straight from its construction; no pending command has been
    // processed since SetUp.
    EXPECT_TRUE(IsStopped(m_Graph));
}

// The update stage is stored as given while the graph is stopped, one outside 0 to 6
// included (no stage then runs the graph); while it plays the stage is kept.
TEST_F(PlayableGraphs, TheUpdateStageIsStoredWhileStopped)
{
    struct Case
    {
        int32_t set, stored;
    };
    // The last entry matters to the end of the test: it leaves stage 3 behind, the value expected
    // to survive the refused change to 1.
    const Case cases[] = {{5, 5}, {0, 0}, {6, 6}, {7, 7}, {-1, -1}, {3, 3}};
    for (const Case& c : cases)
    {
        m_Graph->SetUpdateStage(c.set);
        EXPECT_EQ(m_Graph->GetUpdateStage(), c.stored) << c.set;
    }
    // No command is processed between these calls, so the stage is already locked by Play itself,
    // not by the manager applying the start.
    m_Graph->Play();
    m_Graph->SetUpdateStage(1);
    EXPECT_EQ(m_Graph->GetUpdateStage(), 3) << "kept while playing";
}

TEST_F(PlayableGraphs, AGraphAtAStageOutside0To6IsNeverPrepared)
{
    const int32_t stages[] = {7, -1};
    PlayableManager& manager = GetPlayableManager();
    for (int32_t stage : stages)
    {
        SCOPED_TRACE(stage);
        PlayableGraph* graph = new PlayableGraph();
        std::vector<std::string> journal;
        JournalPlayable* playable = new JournalPlayable(journal, "p");
        graph->AddPlayable(playable);
        CreateScriptPlayableOutput(*graph, "Out")->SetSourcePlayable(playable);
        graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
        graph->SetUpdateStage(stage);
        graph->Play();
        // Each stage runs once, so a graph moved to the nearest valid stage, 7 to 6 or -1 to 0,
        // would be prepared here and fail the check.
        for (int32_t run = 0; run < kPlayableStageCount; ++run)
            manager.RunStage(run, 0.25, 0, 0);
        EXPECT_EQ(playable->prepares, 0) << "no stage prepares it";
        EXPECT_EQ(graph->GetUpdateStage(), stage);
        // The graph goes before the loop body ends, because its playable writes to the journal
        // local to this round.
        delete graph;
        manager.ProcessPendingCommands();
    }
}

TEST_F(PlayableGraphs, ManualGraphsPlayWithoutACommandAndSwitchingToManualQueuesAStop)
{
    PlayableManager& manager = GetPlayableManager();
    // The counts below are absolute, 0 and then 1, so the queue has to be empty before the first
    // of them.
    manager.ProcessPendingCommands();
    m_Graph->SetTimeUpdateMode(kPlayableUpdateManual);
    manager.ProcessPendingCommands(); // a stop of a stopped graph
    m_Graph->Play();
    EXPECT_TRUE(m_Graph->IsPlaying());
    EXPECT_EQ(manager.GetPendingCommandCount(), 0u);
    m_Graph->Stop();
    manager.ProcessPendingCommands();

    m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    m_Graph->Play();
    manager.ProcessPendingCommands();
    // For a graph in game time the move to the playing list is made by the processed command,
    // unlike the manual graph above, whose Play queued nothing.
    ASSERT_TRUE(IsPlayingListed(m_Graph));
    m_Graph->SetTimeUpdateMode(kPlayableUpdateManual);
    EXPECT_EQ(manager.GetPendingCommandCount(), 1u);
    manager.ProcessPendingCommands();
    // The flag and the manager's list part here: the queued stop moves the graph to the stopped
    // list, while the flag still holds what Play set.
    EXPECT_TRUE(m_Graph->IsPlaying()) << "the flag stays until Stop";
    EXPECT_TRUE(IsStopped(m_Graph));
}

TEST_F(PlayableGraphs, RootsAreThePlayablesFeedingNothing)
{
    JournalPlayable* a = Make("a");
    JournalPlayable* b = Make("b");
    JournalPlayable* top = Make("top");
    top->SetInputCount(2);
    // A playable without any connection is a root too, so all three count. Once a and b feed top,
    // only top is left.
    EXPECT_EQ(m_Graph->GetRootPlayableCount(), 3);
    ASSERT_TRUE(m_Graph->Connect(a, 0, top, 0));
    ASSERT_TRUE(m_Graph->Connect(b, 0, top, 1));
    ASSERT_EQ(m_Graph->GetRootPlayableCount(), 1);
    EXPECT_EQ(m_Graph->GetRootPlayable(0).Resolve(), top);
    // With a single root, index 0 is the only valid one; -1 and 1 lie just outside on either side
    // and give an empty handle instead of failing.
    for (int32_t index : {-1, 1})
    {
        const PlayableHandle none = m_Graph->GetRootPlayable(index);
        EXPECT_EQ(none.node, nullptr) << index;
        EXPECT_EQ(none.version, 10) << index;
    }
    // Freed from top, b feeds nothing again and joins top as a root, which makes two.
    m_Graph->Disconnect(top, 1);
    EXPECT_EQ(m_Graph->GetRootPlayableCount(), 2);
    m_Graph->DestroyPlayable(b);
    EXPECT_EQ(m_Graph->GetRootPlayableCount(), 1) << "a playable queued for destruction is no root";
}

// A subgraph with a feeder shared by two consumers and a cycle through the inputs:
// every playable feeding the start goes once, inputs before the playables they feed,
// and the walk ends.
TEST_F(PlayableGraphs, DestroyingASubgraphTakesEveryFeederOnceAndEndsOnACycle)
{
    JournalPlayable* shared = Make("shared");
    shared->SetOutputCount(2);
    JournalPlayable* left = Make("left");
    JournalPlayable* right = Make("right");
    JournalPlayable* top = Make("top");
    JournalPlayable* outside = Make("outside");
    left->SetInputCount(2);
    right->SetInputCount(1);
    top->SetInputCount(2);
    outside->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(shared, 0, left, 0));
    ASSERT_TRUE(m_Graph->Connect(shared, 1, right, 0));
    ASSERT_TRUE(m_Graph->Connect(left, 0, top, 0));
    ASSERT_TRUE(m_Graph->Connect(right, 0, top, 1));
    // A cycle: top feeds left's second input through its own output.
    ASSERT_TRUE(left->ConnectInput(1, top, 0, 1.0f));
    // Outside feeds keeper and neither leads to top, so both must survive: six playables are made,
    // four go, two remain.
    JournalPlayable* keeper = Make("keeper");
    keeper->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(outside, 0, keeper, 0));

    m_Graph->DestroySubgraph(top->GetHandle());
    m_Graph->DestroyPendingPlayables();
    // The order follows the inputs from top: left comes first, but its input shared goes before
    // it, and its other input, top, is already being visited. Then right follows, whose feeder
    // shared has been taken, and top is last.
    const std::vector<std::string> expected = {"shared cleanup", "left cleanup", "right cleanup", "top cleanup"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_EQ(m_Graph->GetPlayableCount(), 2);
    EXPECT_EQ(keeper->GetInput(0).peer, outside);
}

TEST_F(PlayableGraphs, ADestructionAskedInCleanupWaitsForTheNextCall)
{
    JournalPlayable* first = Make("first");
    JournalPlayable* second = Make("second");
    // The lambda captures nothing, so the playable it is to destroy reaches it through the user
    // pointer.
    first->user = second;
    first->onCleanup = [](JournalPlayable& self) {
        self.GetGraph()->DestroyPlayable(static_cast<JournalPlayable*>(self.user));
    };
    // Taken while second is alive: after the second flush the raw pointer dangles, but the handle
    // can still be asked whether it is valid.
    const PlayableHandle secondHandle = second->GetHandle();
    m_Graph->DestroyPlayable(first);
    m_Graph->DestroyPlayable(first); // twice is harmless
    m_Graph->DestroyPendingPlayables();
    EXPECT_EQ(m_Journal, std::vector<std::string>{"first cleanup"});
    // The first flush frees only what was queued when it began. The request made inside the
    // cleanup is recorded, so second is marked but still alive.
    EXPECT_TRUE(secondHandle.IsValid());
    EXPECT_TRUE(second->IsQueuedForDestruction());
    m_Graph->DestroyPendingPlayables();
    EXPECT_FALSE(secondHandle.IsValid());
    EXPECT_EQ(m_Graph->GetPlayableCount(), 0);
}

// A playable's callback destroys the playable the running traversal is visiting and
// asks for the pending destructions at once: nothing is freed while the graph
// evaluates; the evaluation's end frees it.
TEST_F(PlayableGraphs, ADestructionFlushedDuringAnEvaluationWaitsForItsEnd)
{
    JournalPlayable* top = Make("top");
    JournalPlayable* below = Make("below");
    top->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(below, 0, top, 0));
    CountingOutput* output = new CountingOutput(m_Graph, kPlayableOutputScript);
    output->SetSourcePlayable(top);
    static bool s_AliveAfterFlush = false;
    // The lambda captures nothing and reports through a static, which keeps its value when the
    // test is repeated in one process; hence the reset on each run.
    s_AliveAfterFlush = false;
    below->onPrepare = [](JournalPlayable& self) {
        const PlayableHandle handle = self.GetHandle();
        PlayableGraph* graph = self.GetGraph();
        graph->DestroyPlayable(&self);
        graph->DestroyPendingPlayables();
        s_AliveAfterFlush = handle.IsValid();
    };
    const PlayableHandle belowHandle = below->GetHandle();
    m_Graph->Evaluate(0.1);
    EXPECT_TRUE(s_AliveAfterFlush);
    EXPECT_FALSE(belowHandle.IsValid()) << "freed at the evaluation's end";
    EXPECT_EQ(m_Graph->GetPlayableCount(), 1);
    // Freeing the playable also empties the input it fed, so top holds no pointer to freed memory.
    EXPECT_EQ(top->GetInput(0).peer, nullptr);
}

TEST_F(PlayableGraphs, EvaluatingNextFrameTwiceQueuesOnce)
{
    CountingOutput* output = new CountingOutput(m_Graph, kPlayableOutputScript);
    JournalPlayable* playable = Make("p");
    output->SetSourcePlayable(playable);
    m_Graph->EvaluateNextFrame();
    m_Graph->EvaluateNextFrame();
    EXPECT_TRUE(m_Graph->IsEvaluateNextFrameQueued());
    // The graph is never played, so this preparation comes from the queued request alone. The run
    // also clears the request, which is why the second run leaves the count at 1.
    PlayablesEvaluateNextFrameStage();
    EXPECT_EQ(playable->prepares, 1);
    EXPECT_FALSE(m_Graph->IsEvaluateNextFrameQueued());
    PlayablesEvaluateNextFrameStage();
    EXPECT_EQ(playable->prepares, 1);
}

TEST_F(PlayableGraphs, OutputsTakeTheirOwnKindOrPlainPlayables)
{
    struct Case
    {
        int32_t outputKind, playableKind;
        bool accepted;
    };
    // A plain playable suits any output kind listed here, while a typed one needs the matching
    // output. A refusal leaves the source null and reports no change.
    const Case cases[] = {
        {kPlayableOutputAnimation, kPlayableKindAudio, false},
        {kPlayableOutputAnimation, kPlayableKindPlain, true},
        {kPlayableOutputAudio, kPlayableKindAudio, true},
        {kPlayableOutputScript, kPlayableKindAudio, false},
        {kPlayableOutputTexture, kPlayableKindPlain, true},
    };
    for (const Case& c : cases)
    {
        // The outputs stay in the graph from round to round, so their indices follow the table:
        // the animation outputs sit at 0 and 1, which the lookups after the loop rely on.
        CountingOutput* output = new CountingOutput(m_Graph, c.outputKind);
        Playable* playable = new Playable(c.playableKind);
        m_Graph->AddPlayable(playable);
        EXPECT_EQ(output->SetSourcePlayable(playable), c.accepted) << c.outputKind << " " << c.playableKind;
        EXPECT_EQ(output->GetSourcePlayable(), c.accepted ? playable : nullptr);
        EXPECT_EQ(output->IsSourceChanged(), c.accepted);
    }
    EXPECT_EQ(m_Graph->GetOutputCountByKind(kPlayableOutputAnimation), 2);
    EXPECT_EQ(m_Graph->GetOutputByKind(kPlayableOutputAnimation, 1), m_Graph->GetOutput(1));
    EXPECT_EQ(m_Graph->GetOutputByKind(kPlayableOutputAnimation, 2), nullptr);
    EXPECT_EQ(m_Graph->GetOutputByKind(kPlayableOutputAnimation, -1), nullptr);
    // The two lookups treat a negative index differently: GetOutput gives the first output,
    // whereas GetOutputByKind gives null.
    EXPECT_EQ(m_Graph->GetOutput(-3), m_Graph->GetOutput(0));
    EXPECT_EQ(m_Graph->GetOutput(5), nullptr);
}

TEST_F(PlayableGraphs, ANewOutputIsDoneAndReportsAChangedSourceOnce)
{
    CountingOutput* output = new CountingOutput(m_Graph, kPlayableOutputScript);
    EXPECT_EQ(output->GetWeight(), 1.0f);
    EXPECT_EQ(output->GetSourceInputPort(), -1);
    EXPECT_EQ(output->GetReferenceObject(), 0);
    EXPECT_EQ(output->GetSourcePlayable(), nullptr);
    EXPECT_TRUE(output->IsDone());
    EXPECT_TRUE(output->SetSourcePlayable(nullptr));
    EXPECT_FALSE(output->IsSourceChanged()) << "clearing is no change";

    JournalPlayable* playable = Make("p");
    output->SetSourcePlayable(playable);
    // The first call reports the new source and clears the mark, so the second finds nothing to
    // report and the count stays at 1.
    output->ApplyChanges();
    output->ApplyChanges();
    EXPECT_EQ(output->changes, 1);
    EXPECT_FALSE(output->IsDone());
    m_Graph->DestroyPlayable(playable);
    // The source reads as null as soon as its destruction is requested, before the flush frees it.
    EXPECT_EQ(output->GetSourcePlayable(), nullptr) << "queued for destruction";
    m_Graph->DestroyPendingPlayables();
    EXPECT_TRUE(output->IsDone());
    const PlayableOutputHandle handle = output->GetHandle();
    m_Graph->DestroyOutput(output);
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(m_Graph->GetOutputCount(), 0);
}

TEST_F(PlayableGraphs, TwoScriptOutputsNamedAlikeHashAlikeAndTheirTreesAreProcessed)
{
    ScriptPlayableOutput* first = CreateScriptPlayableOutput(*m_Graph, "Out");
    ScriptPlayableOutput* second = CreateScriptPlayableOutput(*m_Graph, "Out");
    EXPECT_EQ(first->GetNameHash(), second->GetNameHash());
    EXPECT_EQ(first->GetOutputKind(), kPlayableOutputScript);
    JournalPlayable* top = Make("top");
    JournalPlayable* below = Make("below");
    top->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(below, 0, top, 0));
    first->SetSourcePlayable(top);
    second->SetSourcePlayable(top);
    second->SetSourceInputPort(0); // starts at the playable on input 0
    m_Graph->Evaluate(0.0);
    // Both outputs reach the same tree, but each playable starts playing only once. The process
    // pass runs per output: the first walks top and below, the second starts at below.
    const std::vector<std::string> expected = {"top playing", "below playing", "top process", "below process", "below process"};
    EXPECT_EQ(m_Journal, expected);
    // A port past the inputs starts at the source itself.
    m_Journal.clear();
    second->SetSourceInputPort(3);
    m_Graph->Evaluate(0.0);
    // Nothing changes its play state in this second evaluation, so no playing entries appear. Port
    // 3 lies past top's single input, so the second output now walks the whole tree as well.
    const std::vector<std::string> again = {"top process", "below process", "top process", "below process"};
    EXPECT_EQ(m_Journal, again);
}

TEST_F(PlayableGraphs, AGraphWithoutOutputsWarnsAndARecursiveEvaluationIsRefused)
{
    DirectorLogCapture log;
    m_Graph->Evaluate(0.0);
    EXPECT_EQ(log.Count("PlayableGraph being evaluated with no outputs. Playables will not be updated"), 1);

    CountingOutput* output = new CountingOutput(m_Graph, kPlayableOutputScript);
    JournalPlayable* playable = Make("p");
    output->SetSourcePlayable(playable);
    // Evaluates the graph from within its own preparation. The inner call only logs its refusal,
    // so the playable is still prepared once.
    playable->onPrepare = [](JournalPlayable& self) { self.GetGraph()->Evaluate(0.0); };
    m_Graph->Evaluate(0.0);
    EXPECT_EQ(log.Count("A PlayableGraph is being directly or indirectly evaluated recursively."), 1);
    EXPECT_EQ(playable->prepares, 1);
}

// The root list and the pending destructions are the graph's own memory, under the
// label "Director".
TEST_F(PlayableGraphs, RootAndPendingArraysAreKeptUnderTheDirectorLabel)
{
    JournalPlayable* a = Make("a");
    JournalPlayable* b = Make("b");
    // Handles are asked for before the counts are reset, so whatever asking for them allocates
    // stays out of the numbers.
    a->GetHandle();
    b->GetHandle();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Only this thread is counted, so allocations made under the same label elsewhere cannot
    // disturb the result.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const int32_t rootCount = m_Graph->GetRootPlayableCount();
    const uint64_t afterRoots = memory.GetLabelAllocationCount(kMemDirector);
    m_Graph->DestroyPlayable(a);
    const uint64_t afterQueue = memory.GetLabelAllocationCount(kMemDirector);
    memory.SetLabelCounting(false);
    EXPECT_EQ(rootCount, 2);
    EXPECT_GE(afterRoots, 1u);
    // The bounds are minimums, leaving the arrays free to grow in their own way: if building the
    // root list took 1 allocation, queuing a must bring the count to at least 2.
    EXPECT_GE(afterQueue, afterRoots + 1);
}
}

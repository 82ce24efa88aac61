#include "Modules/director/Playable.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
bool Listed(const std::vector<PlayableGraph*>& list, const PlayableGraph* graph)
{
    return std::find(list.begin(), list.end(), graph) != list.end();
}

class PlayableManagerCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopFlags();
        m_Manager.ProcessPendingCommands();
        CountingOutput::s_Calls = 0;
        CountingOutput::s_LastOutputs.clear();
    }
    void TearDown() override
    {
        for (PlayableGraph* graph : m_Graphs)
            delete graph;
        m_Manager.ProcessPendingCommands();
        ResetPlayerLoopFlags();
    }
    // A graph with one journalled playable under an output of the kind and stage.
    PlayableGraph* MakeGraph(const char* name, JournalPlayable** playable = nullptr, int32_t stage = 2, bool keep = true)
    {
        PlayableGraph* graph = keep ? new PlayableGraph() : m_Manager.CreateGraphObject();
        if (keep)
            m_Graphs.push_back(graph);
        JournalPlayable* p = new JournalPlayable(m_Journal, name);
        graph->AddPlayable(p);
        (new CountingOutput(graph, kPlayableOutputScript, stage))->SetSourcePlayable(p);
        if (playable != nullptr)
            *playable = p;
        return graph;
    }

    PlayableManager& m_Manager = GetPlayableManager();
    std::vector<std::string> m_Journal;
    std::vector<PlayableGraph*> m_Graphs;
};

TEST_F(PlayableManagerCommands, AGraphStartedThenDestroyedBeforeAStageHearsBothAndGoes)
{
    PlayableGraph* graph = MakeGraph("p", nullptr, 2, false);
    graph->Play();
    const PlayableGraphHandle handle = graph->GetHandle();
    const PlayableGraphHandle copy = handle;
    m_Manager.QueueGraphDestroy(handle);
    EXPECT_FALSE(handle.IsValid()) << "invalid right after the request";
    m_Manager.QueueGraphDestroy(copy); // ignored: the copy is invalid too
    EXPECT_EQ(m_Manager.GetPendingCommandCount(), 2u);
    EXPECT_TRUE(m_Journal.empty());

    m_Manager.RunStage(2, 0.1, 0, 0);
    const std::vector<std::string> expected = {"p playing", "p paused", "p cleanup"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_FALSE(Listed(m_Manager.GetPlayingGraphs(), graph));
    EXPECT_FALSE(Listed(m_Manager.GetStoppedGraphs(), graph));
    EXPECT_EQ(CountingOutput::s_Calls, 0) << "gone before any evaluation";
}

TEST_F(PlayableManagerCommands, AGraphNeverPlayedIsNeverEvaluated)
{
    JournalPlayable* playable = nullptr;
    PlayableGraph* graph = MakeGraph("p", &playable);
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_EQ(playable->prepares, 0);
    EXPECT_TRUE(Listed(m_Manager.GetStoppedGraphs(), graph));
    // Started and stopped before the stage: both notifications, then the stopped list.
    graph->Play();
    graph->Stop();
    m_Manager.RunStage(2, 0.1, 0, 0);
    const std::vector<std::string> expected = {"p playing", "p paused"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_TRUE(Listed(m_Manager.GetStoppedGraphs(), graph));
    EXPECT_EQ(playable->prepares, 0);
}

TEST_F(PlayableManagerCommands, ACommandQueuedByACallbackIsAppliedInTheSameCall)
{
    JournalPlayable* first = nullptr;
    PlayableGraph* a = MakeGraph("a", &first);
    PlayableGraph* b = MakeGraph("b");
    first->user = b;
    first->onPlayState = [](JournalPlayable& self, int32_t state) {
        if (state == kPlayablePlaying)
            static_cast<PlayableGraph*>(self.user)->Play();
    };
    a->Play();
    m_Manager.ProcessPendingCommands();
    EXPECT_TRUE(Listed(m_Manager.GetPlayingGraphs(), a));
    EXPECT_TRUE(Listed(m_Manager.GetPlayingGraphs(), b));
    EXPECT_EQ(m_Manager.GetPendingCommandCount(), 0u);
}

// A cascade of commands longer than ten passes: the commands of the eleventh pass and
// later are kept, so a destruction queued there still happens at the next application.
TEST_F(PlayableManagerCommands, ACascadePastTenPassesKeepsItsCommandsForTheNextApplication)
{
    JournalPlayable* relay = nullptr;
    MakeGraph("relay", &relay);
    PlayableGraph* victim = MakeGraph("victim", nullptr, 2, false);
    const PlayableGraphHandle victimHandle = victim->GetHandle();
    static int s_Toggles = 0;
    static PlayableGraphHandle s_Victim;
    s_Toggles = 12;
    s_Victim = victimHandle;
    // Every start stops the graph again and every stop starts it, one command a pass;
    // the last toggle destroys the victim instead.
    relay->onPlayState = [](JournalPlayable& self, int32_t) {
        if (s_Toggles == 0)
            return;
        if (--s_Toggles == 0)
        {
            GetPlayableManager().QueueGraphDestroy(s_Victim);
            return;
        }
        PlayableGraph* graph = self.GetGraph();
        if (graph->IsPlayingFlag())
            graph->Stop();
        else
            graph->Play();
    };
    relay->GetGraph()->Play();
    m_Manager.ProcessPendingCommands();
    EXPECT_GT(m_Manager.GetPendingCommandCount(), 0u) << "kept, not discarded";
    for (int i = 0; i < 4 && m_Manager.GetPendingCommandCount() != 0; ++i)
        m_Manager.ProcessPendingCommands();
    EXPECT_EQ(s_Toggles, 0);
    EXPECT_EQ(std::count(m_Journal.begin(), m_Journal.end(), std::string("victim cleanup")), 1);
    EXPECT_FALSE(Listed(m_Manager.GetStoppedGraphs(), victim));
}

TEST_F(PlayableManagerCommands, OneCallbackPerStageTakesTheOutputsOfEveryPlayingGraph)
{
    PlayableGraph* first = MakeGraph("a");
    PlayableGraph* second = MakeGraph("b");
    MakeGraph("stopped");
    first->Play();
    second->Play();
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_EQ(CountingOutput::s_Calls, 1);
    ASSERT_EQ(CountingOutput::s_LastOutputs.size(), 2u);
    EXPECT_EQ(CountingOutput::s_LastOutputs[0], first->GetOutput(0));
    EXPECT_EQ(CountingOutput::s_LastOutputs[1], second->GetOutput(0));
    m_Manager.RunStage(3, 0.1, 0, 0);
    EXPECT_EQ(CountingOutput::s_Calls, 1) << "stage 3 names no callback";
    m_Manager.RunStage(7, 0.1, 0, 0);
    m_Manager.RunStage(-1, 0.1, 0, 0);
    EXPECT_EQ(CountingOutput::s_Calls, 1);
}

// Graphs of stage 0 in fixed steps: each mode's delta from the fixed-step clock, which
// has no audio part; two steps prepare twice.
// The schedule is worked out again only after a change that concerns it; the stage
// after each change runs with what changed (an output gone is never handed out).
TEST_F(PlayableManagerCommands, TheScheduleIsRebuiltOnlyWhenItChanged)
{
    PlayableGraph* playing = MakeGraph("playing");
    playing->Play();
    PlayableGraph* stopped = MakeGraph("stopped");
    m_Manager.RunStage(2, 0.1, 0, 0);
    struct Case
    {
        const char* change;
        void (*apply)(PlayableGraph& playing, PlayableGraph& stopped);
        bool rebuilt;
        size_t outputsAfter;
    };
    const Case cases[] = {
        {"nothing", [](PlayableGraph&, PlayableGraph&) {}, false, 2},
        {"an output of a stopped graph", [](PlayableGraph&, PlayableGraph& s) { new CountingOutput(&s, kPlayableOutputScript); }, false, 2},
        {"an output added to a playing graph", [](PlayableGraph& p, PlayableGraph&) { new CountingOutput(&p, kPlayableOutputScript); },
            true, 3},
        {"an output of a playing graph destroyed", [](PlayableGraph& p, PlayableGraph&) { p.DestroyOutput(p.GetOutput(0)); }, true, 2},
        {"a stopped graph started", [](PlayableGraph&, PlayableGraph& s) { s.Play(); }, true, 4},
        {"a playing graph stopped", [](PlayableGraph&, PlayableGraph& s) { s.Stop(); }, true, 2},
        {"a refresh that changes nothing", [](PlayableGraph& p, PlayableGraph&) { GetPlayableManager().QueueGraphNativeOnlyRefresh(p.GetHandle()); },
            false, 2},
        {"a managed playable", [](PlayableGraph& p, PlayableGraph&) { p.SetHasScriptPlayables(); }, true, 2},
    };
    // The playing graph starts with two outputs: MakeGraph's and one more.
    new CountingOutput(playing, kPlayableOutputScript);
    m_Manager.RunStage(2, 0.1, 0, 0);
    for (const Case& c : cases)
    {
        const uint64_t before = m_Manager.GetScheduleRebuildCount();
        c.apply(*playing, *stopped);
        CountingOutput::s_LastOutputs.clear();
        m_Manager.RunStage(2, 0.1, 0, 0);
        EXPECT_EQ(c.rebuilt, m_Manager.GetScheduleRebuildCount() != before) << c.change;
        EXPECT_EQ(c.outputsAfter, CountingOutput::s_LastOutputs.size()) << c.change;
        for (PlayableOutput* output : CountingOutput::s_LastOutputs)
        {
            const std::vector<PlayableOutput*>& mine = output->GetGraph()->GetOutputs();
            EXPECT_NE(mine.end(), std::find(mine.begin(), mine.end(), output)) << c.change << ": a live output";
        }
    }
    // A playing graph that goes (freed directly) leaves the schedule at once.
    const std::vector<PlayableGraph*>::iterator kept = std::find(m_Graphs.begin(), m_Graphs.end(), playing);
    m_Graphs.erase(kept);
    delete playing;
    CountingOutput::s_LastOutputs.clear();
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_TRUE(CountingOutput::s_LastOutputs.empty());
}

// The engine's clean-up: a queued start is dropped, graphs still alive leave both lists
// (and may still be freed later), the pooled handle nodes are freed; the pools are set
// up again when used next.
TEST_F(PlayableManagerCommands, ShutdownDropsQueuedCommandsAndEmptiesThePools)
{
    JournalPlayable* playable = nullptr;
    PlayableGraph* graph = MakeGraph("kept", &playable);
    graph->Play();
    PlayableGraph* stopped = MakeGraph("stopped");
    ASSERT_GT(CountFreePlayableHandleNodes(kPlayableHandleNodePlayable), 0);
    m_Manager.Shutdown();
    EXPECT_EQ(0, CountFreePlayableHandleNodes(kPlayableHandleNodePlayable));
    EXPECT_EQ(0, CountFreePlayableHandleNodes(kPlayableHandleNodeGraph));
    EXPECT_EQ(0u, m_Manager.GetPendingCommandCount());
    EXPECT_TRUE(m_Manager.GetPlayingGraphs().empty());
    EXPECT_TRUE(m_Manager.GetStoppedGraphs().empty());
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_EQ(0, playable->prepares) << "the start was never applied";

    PlayableGraph* again = MakeGraph("again");
    EXPECT_TRUE(Listed(m_Manager.GetStoppedGraphs(), again));
    EXPECT_FALSE(Listed(m_Manager.GetStoppedGraphs(), stopped));
    EXPECT_GT(CountFreePlayableHandleNodes(kPlayableHandleNodePlayable), 0) << "made again on use";
    again->Play();
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_TRUE(Listed(m_Manager.GetPlayingGraphs(), again));
}

// Every applied command, frame and fixed step opens one new frame id before the graph is
// prepared, and an evaluation one on each side of its preparation; a stage run outside
// the frame's bookkeeping still opens its own, so its playables are prepared again.
TEST_F(PlayableManagerCommands, EachCommandFrameAndEvaluationOpensOneFrameId)
{
    JournalPlayable* playable = nullptr;
    PlayableGraph* graph = MakeGraph("p", &playable);
    JournalPlayable* fixedPlayable = nullptr;
    PlayableGraph* fixed = MakeGraph("f", &fixedPlayable, 0);
    fixed->SetUpdateStage(0);
    const uint64_t created = graph->GetFrameId();
    graph->Play();
    fixed->Play();
    m_Manager.ProcessPendingCommands();
    EXPECT_EQ(graph->GetFrameId(), created + 1) << "the start command";
    EXPECT_EQ(fixed->GetFrameId(), created + 1) << "the start command";

    for (int frame = 0; frame < 3; ++frame)
    {
        const uint64_t before = graph->GetFrameId();
        const uint64_t fixedBefore = fixed->GetFrameId();
        m_Manager.BeginFrame();
        m_Manager.BeginFixedStep();
        m_Manager.RunStage(0);
        m_Manager.BeginFixedStep();
        m_Manager.RunStage(0);
        m_Manager.RunStage(2);
        EXPECT_EQ(graph->GetFrameId(), before + 1) << "frame " << frame;
        EXPECT_EQ(playable->lastFrame.frameId, before + 1) << "frame " << frame;
        EXPECT_EQ(fixed->GetFrameId(), fixedBefore + 2) << "two fixed steps in frame " << frame;
        EXPECT_EQ(fixedPlayable->lastFrame.frameId, fixedBefore + 2) << "frame " << frame;
    }
    EXPECT_EQ(playable->prepares, 3);
    EXPECT_EQ(fixedPlayable->prepares, 6);

    const uint64_t evaluated = graph->GetFrameId();
    graph->Evaluate(0.0);
    EXPECT_EQ(playable->lastFrame.frameId, evaluated + 1) << "opened before the preparation";
    EXPECT_EQ(graph->GetFrameId(), evaluated + 2) << "and again after it";

    const uint64_t unkept = graph->GetFrameId();
    m_Manager.RunStage(2, 0.1, 0, 0);
    m_Manager.RunStage(2, 0.1, 0, 0);
    EXPECT_EQ(playable->prepares, 6) << "each stage run without the frame's bookkeeping prepares";
    EXPECT_EQ(playable->lastFrame.frameId, unkept + 1) << "the first at the id the evaluation left open";
}

// The stages' graph lists and the evaluate-once list are growable arrays of the
// "DynamicArray" label.
TEST_F(PlayableManagerCommands, TheScheduleAndTheEvaluateOnceListAreGrowableArrays)
{
    std::vector<PlayableGraph*> graphs;
    for (int i = 0; i < 64; ++i)
    {
        PlayableGraph* graph = MakeGraph("p", nullptr, 4);
        graph->SetUpdateStage(4);
        graph->Play();
        graphs.push_back(graph);
    }
    m_Manager.ProcessPendingCommands();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    m_Manager.RebuildSchedule();
    const uint64_t schedule = memory.GetLabelAllocationCount(kMemDynamicArray);
    for (PlayableGraph* graph : graphs)
        m_Manager.QueueEvaluateNextFrame(graph->GetHandle());
    const uint64_t queued = memory.GetLabelAllocationCount(kMemDynamicArray) - schedule;
    memory.SetLabelCounting(false);
    m_Manager.EvaluateQueuedGraphs();
    EXPECT_GE(schedule, 1u) << "the stage's list of 64 graphs";
    EXPECT_GE(queued, 1u) << "64 graphs to evaluate once";
}

// Each stage callback's output list grows as "DynamicArray" memory, not from the general
// heap: a rebuild with one graph of 64 outputs takes more growable-array blocks than one
// with a single output, and no more general blocks.
TEST_F(PlayableManagerCommands, TheStageCallbacksOutputListsAreGrowableArrays)
{
    struct Tally
    {
        uint64_t arrays;
        uint64_t general;
    };
    auto rebuildWith = [this](int outputs) {
        PlayableGraph* graph = MakeGraph("p");
        for (int i = 1; i < outputs; ++i)
            new CountingOutput(graph, kPlayableOutputScript);
        graph->Play();
        m_Manager.ProcessPendingCommands();
        m_Manager.RebuildSchedule(); // warm: the lists the rebuild keeps
        MemoryManager& memory = GetMemoryManager();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        m_Manager.RebuildSchedule();
        const Tally tally{memory.GetLabelAllocationCount(kMemDynamicArray), memory.GetLabelAllocationCount(kMemNewDelete)};
        memory.SetLabelCounting(false);
        graph->Stop();
        m_Manager.ProcessPendingCommands();
        return tally;
    };
    const Tally one = rebuildWith(1);
    const Tally many = rebuildWith(64);
    EXPECT_GT(many.arrays, one.arrays) << "the list of 64 outputs grows as DynamicArray memory";
    EXPECT_EQ(many.general, one.general) << "and not from the general heap";
}

namespace
{
    // An output whose stage-2 callback is one of two functions; each call is journalled.
    class TwoCallbackOutput final : public PlayableOutput
    {
    public:
        TwoCallbackOutput(PlayableGraph* graph, bool second) : PlayableOutput(0, graph), m_Second(second) { graph->AddOutput(this); }
        int32_t GetOutputKind() const override { return kPlayableOutputScript; }
        void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override
        {
            entries.push_back({m_Second ? &Second : &First, 2});
        }
        void OnOutputChanged() override {}
        static void First(dynamic_array<PlayableOutput*>&) { s_Calls.push_back("first"); }
        static void Second(dynamic_array<PlayableOutput*>&) { s_Calls.push_back("second"); }
        static inline std::vector<std::string> s_Calls;

    private:
        bool m_Second;
    };
}

// A stage calls its callbacks in the order of the graphs playing now: a graph stopped
// and started again comes after those that kept playing, its callback too.
TEST_F(PlayableManagerCommands, AStagesCallbacksFollowTheCurrentPlayingOrder)
{
    PlayableGraph* first = new PlayableGraph();
    PlayableGraph* second = new PlayableGraph();
    m_Graphs.push_back(first);
    m_Graphs.push_back(second);
    new TwoCallbackOutput(first, false);
    new TwoCallbackOutput(second, true);
    struct Step
    {
        const char* change;
        void (*apply)(PlayableGraph& first, PlayableGraph& second);
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"both started", [](PlayableGraph& f, PlayableGraph& s) { f.Play(); s.Play(); }, {"first", "second"}},
        {"the first stopped", [](PlayableGraph& f, PlayableGraph&) { f.Stop(); }, {"second"}},
        {"the first started again", [](PlayableGraph& f, PlayableGraph&) { f.Play(); }, {"second", "first"}},
    };
    for (const Step& step : steps)
    {
        step.apply(*first, *second);
        TwoCallbackOutput::s_Calls.clear();
        m_Manager.RunStage(2, 0.1, 0, 0);
        EXPECT_EQ(TwoCallbackOutput::s_Calls, step.calls) << step.change;
    }
}

TEST_F(PlayableManagerCommands, FixedStepGraphsTakeTheFixedClockByTheirModes)
{
    struct Case
    {
        int32_t mode;
        double timeAfterTwoSteps;
    };
    const Case cases[] = {
        {kPlayableUpdateDSPClock, 0.0},
        {kPlayableUpdateGameTime, 2 * double(0.02f)},
        {kPlayableUpdateUnscaledGameTime, 2 * double(0.05f)},
        {kPlayableUpdateManual, 0.0},
    };
    std::vector<JournalPlayable*> playables;
    for (const Case& c : cases)
    {
        JournalPlayable* playable = nullptr;
        PlayableGraph* graph = MakeGraph("p", &playable, 0);
        graph->SetUpdateStage(0);
        graph->SetTimeUpdateMode(c.mode);
        graph->Play();
        if (c.mode == kPlayableUpdateManual)
            m_Manager.QueueGraphStart(graph->GetHandle()); // scheduled anyway
        playables.push_back(playable);
    }
    PlayableFrameClock& fixed = m_Manager.GetFixedStepClock();
    fixed.Update(1.0f, 0.02f, 0.05f, true, nullptr);
    for (int step = 0; step < 2; ++step)
        m_Manager.RunStage(0);
    for (size_t i = 0; i < playables.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(playables[i]->GetTime(), cases[i].timeAfterTwoSteps) << cases[i].mode;
        EXPECT_EQ(playables[i]->prepares, 2) << cases[i].mode;
    }
}

// Frames of 0.1 s of real time that advance game time by 0.04 s (a capture frame rate
// of 25) over fixed steps of 0.02 s: two fixed steps a frame, whose own unscaled deltas
// (0.08 and 0.02) add up to the frame's 0.1. In each fixed step a graph on unscaled
// game time advances by the whole frame's unscaled delta, one on game time by the
// fixed step.
double s_ScriptedNow = 0.0;
double ReadScriptedNow()
{
    return s_ScriptedNow;
}

TEST_F(PlayableManagerCommands, FixedStepsTakeTheFramesUnscaledDeltaFromTheTimeManager)
{
    s_ScriptedNow = 0.0;
    SetStartupClockReading(ReadScriptedNow);
    GetTimeSinceStartup();
    TimeManager* time = NewTestObject<TimeManager>();
    time->Reset();
    time->SetFixedDeltaTime(0.02f);
    time->SetCaptureFramerate(25);
    GetManagerContext().SetManager(kManagerTimeManager, time);

    JournalPlayable* unscaled = nullptr;
    PlayableGraph* unscaledGraph = MakeGraph("unscaled", &unscaled, 0);
    unscaledGraph->SetUpdateStage(0);
    unscaledGraph->SetTimeUpdateMode(kPlayableUpdateUnscaledGameTime);
    JournalPlayable* scaled = nullptr;
    PlayableGraph* scaledGraph = MakeGraph("scaled", &scaled, 0);
    scaledGraph->SetUpdateStage(0);
    scaledGraph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    unscaledGraph->Play();
    scaledGraph->Play();
    m_Manager.ProcessPendingCommands();

    auto frame = [&] {
        s_ScriptedNow += 0.1;
        time->Update();
        m_Manager.BeginFrame();
        int steps = 0;
        for (; time->StepFixedTime(); ++steps)
        {
            m_Manager.BeginFixedStep();
            m_Manager.RunStage(0);
        }
        return steps;
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        frame();
    for (int i = 0; i < 3; ++i)
    {
        const double unscaledBefore = unscaled->GetTime();
        const double scaledBefore = scaled->GetTime();
        const int steps = frame();
        const float frameDelta = time->GetFrameClock().m_UnscaledDeltaTime;
        ASSERT_EQ(steps, 2) << "frame " << i;
        ASSERT_NEAR(frameDelta, 0.1f, 1e-5f);
        EXPECT_FLOAT_EQ(float(unscaled->GetTime() - unscaledBefore), 2 * frameDelta) << "frame " << i;
        EXPECT_FLOAT_EQ(float(scaled->GetTime() - scaledBefore), 2 * 0.02f) << "frame " << i;
        EXPECT_EQ(m_Manager.GetFixedStepClock().unscaledDeltaTime, frameDelta);
    }

    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
    SetStartupClockReading(nullptr);
}

// While playables are paused (from the player's "pausing" state until the loop stops)
// the stages still prepare their graphs with the clock's delta.
TEST_F(PlayableManagerCommands, PausedPlayablesArePreparedWithTheClocksDelta)
{
    JournalPlayable* playable = nullptr;
    PlayableGraph* graph = MakeGraph("p", &playable);
    graph->Play();
    m_Manager.ProcessPendingCommands();
    m_Manager.SetPaused(true);
    m_Manager.RunStage(2, 0.1, 0, 0);
    m_Manager.SetPaused(false);
    EXPECT_EQ(playable->prepares, 1);
    EXPECT_DOUBLE_EQ(playable->GetTime(), 0.1);
}

TEST_F(PlayableManagerCommands, StagesRunWhileTheWorldPlaysAndStage6OnlyOnAValidDevice)
{
    JournalPlayable* early = nullptr;
    JournalPlayable* late = nullptr;
    PlayableGraph* two = MakeGraph("two", &early);
    PlayableGraph* six = MakeGraph("six", &late, 6);
    six->SetUpdateStage(6);
    two->Play();
    six->Play();
    m_Manager.ProcessPendingCommands();

    PlayablesUpdateStage2();
    EXPECT_EQ(early->prepares, 0) << "the world is not playing";
    SetWorldPlayingThisFrame(true);
    PlayablesUpdateStage2();
    EXPECT_EQ(early->prepares, 1);

    // Stage 6 does not test the world, but graphics and the device.
    SetWorldPlayingThisFrame(false);
    PlayablesUpdateStage6();
    EXPECT_EQ(late->prepares, 0) << "no device";
    class LosableDevice : public NullGfxDevice
    {
    public:
        bool IsValidState() override { return valid; }
        bool valid = false;
    };
    // The device registers its property names' storage with the engine for the rest of
    // the process (the scripting runtime's start fills it): it is never destroyed.
    static LosableDevice* s_Device = new LosableDevice();
    LosableDevice* device = s_Device;
    device->valid = false;
    SetGfxDevice(device);
    PlayablesUpdateStage6();
    EXPECT_EQ(late->prepares, 0) << "a lost device";
    device->valid = true;
    SetGraphicsEnabled(false);
    PlayablesUpdateStage6();
    EXPECT_EQ(late->prepares, 0) << "graphics disabled";
    SetGraphicsEnabled(true);
    PlayablesUpdateStage6();
    EXPECT_EQ(late->prepares, 1);
    SetGfxDevice(nullptr);
}

TEST_F(PlayableManagerCommands, PausingReachesEveryPlayingGraphAndResumingResetsTheAudioClocks)
{
    class PauseProbe : public Playable
    {
    public:
        PauseProbe() : Playable(kPlayableKindPlain) {}
        void OnPlayablesPaused(bool paused) override { events.push_back(paused); }
        std::vector<bool> events;
    };
    PlayableGraph* graph = MakeGraph("p");
    PauseProbe* probe = new PauseProbe();
    graph->AddPlayable(probe);
    graph->Play();
    m_Manager.ProcessPendingCommands();
    m_Manager.GetFrameClock().audioSamplePosition = 500;
    m_Manager.SetPaused(true);
    EXPECT_FALSE(graph->IsPlaying());
    EXPECT_EQ(m_Manager.GetFrameClock().audioSamplePosition, 500u);
    m_Manager.SetPaused(false);
    EXPECT_TRUE(graph->IsPlaying());
    EXPECT_EQ(probe->events, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_Manager.GetFrameClock().audioSamplePosition, 0u);
}

// The runtime's clean-up destroys the manager and forgets it (the player's playables
// service with it), whatever graphs still live; its initialisation makes a new one as
// "Director" memory aligned to 16. In a child: the rest of this process keeps its
// runtime.
TEST(PlayablesRuntimeInitialization, TheManagerIsDirectorMemoryOfTheRuntimeSpan)
{
    GetPlayableManager();
    ASSERT_NE(GetPlayableManagerInterface(), nullptr);
    EXPECT_EXIT(
        {
            PlayableGraph* outliving = new PlayableGraph();
            outliving->Play();
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool gone = GetPlayableManagerInterface() == nullptr;
            // The clean-up callbacks stay registered and find nothing to do, and a graph
            // freed afterwards is on no list: neither brings a manager back.
            GetGlobalCallbacks().engineCleanupFinished.Invoke();
            delete outliving;
            const bool stillGone = GetPlayableManagerInterface() == nullptr && GetPlayableManagerIfExists() == nullptr;
            MemoryManager& memory = GetMemoryManager();
            memory.ResetLabelAllocationCounts();
            memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            memory.SetLabelCounting(false);
            const bool made = memory.GetLabelAllocationCount(kMemDirector) >= 1;
            PlayableManagerInterface* service = GetPlayableManagerInterface();
            const bool remade = service != nullptr && service == static_cast<PlayableManagerInterface*>(&GetPlayableManager()) &&
                reinterpret_cast<uintptr_t>(&GetPlayableManager()) % 16 == 0;
            std::_Exit((gone ? 0 : 1) | (stillGone ? 0 : 2) | (made ? 0 : 4) | (remade ? 0 : 8));
        },
        testing::ExitedWithCode(0), "");
}

TEST(PlayablesRuntimeInitialization, TheManagerFillsItsTenPlayerLoopEntries)
{
    ClearPlayablesPlayerLoopStages();
    RegisterPlayablesPlayerLoopStages();
    EXPECT_EQ(PlayerLoopTable[32], &PlayablesBeginFrameStage);
    EXPECT_EQ(PlayerLoopTable[39], &PlayablesBeginFixedStepStage);
    const PlayerLoopFunction stages[] = {PlayablesUpdateStage0, PlayablesUpdateStage1, PlayablesUpdateStage2, PlayablesUpdateStage3,
        PlayablesUpdateStage4, PlayablesUpdateStage5, PlayablesUpdateStage6};
    const int32_t entries[] = {42, 47, 62, 65, 67, 81, 93};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PlayerLoopTable[entries[i]], stages[i]) << i;
    EXPECT_EQ(PlayerLoopTable[68], &PlayablesEvaluateNextFrameStage);
    ClearPlayablesPlayerLoopStages();
    EXPECT_EQ(PlayerLoopTable[81], nullptr);
}
}

namespace
{
// The engine's clean-up steps and a domain unload apply the queued commands; a change
// of the audio configuration restarts the audio clocks.
TEST(PlayablesGlobalCallbacks, CleanUpAppliesQueuedCommandsAndAudioChangesResetTheClocks)
{
    PlayableManager& manager = GetPlayableManager();
    manager.ProcessPendingCommands();
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    CallbackRegistry::EventCallbacks* lists[] = {&callbacks.engineCleanupStarted, &callbacks.engineObjectsDestroyed,
        &callbacks.engineCleanupFinished, &callbacks.beforeDomainUnload};
    for (CallbackRegistry::EventCallbacks* list : lists)
    {
        PlayableGraph* graph = new PlayableGraph();
        graph->Play();
        ASSERT_EQ(manager.GetPendingCommandCount(), 1u);
        list->Invoke();
        EXPECT_EQ(manager.GetPendingCommandCount(), 0u);
        EXPECT_TRUE(Listed(manager.GetPlayingGraphs(), graph));
        delete graph;
    }
    manager.GetFrameClock().audioSamplePosition = 77;
    manager.GetFixedStepClock().sampleRate = 48000;
    callbacks.audioConfigurationChanged.Invoke();
    EXPECT_EQ(manager.GetFrameClock().audioSamplePosition, 0u);
    EXPECT_EQ(manager.GetFixedStepClock().sampleRate, 0u);
}
}

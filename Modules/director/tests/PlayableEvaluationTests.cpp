#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
class PlayableEvaluation : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopFlags();
        m_Graph = new PlayableGraph();
        m_Output = CreateScriptPlayableOutput(*m_Graph, "Out");
    }
    void TearDown() override
    {
        delete m_Graph;
        GetPlayableManager().ProcessPendingCommands();
    }
    JournalPlayable* Make(const char* name)
    {
        JournalPlayable* playable = new JournalPlayable(m_Journal, name);
        m_Graph->AddPlayable(playable);
        return playable;
    }
    void Prepare(double delta, int32_t type = kPlayableEvaluationFrameUpdate)
    {
        m_Graph->PrepareFrame(type, 0, 0, 0, delta);
    }

    std::vector<std::string> m_Journal;
    PlayableGraph* m_Graph = nullptr;
    ScriptPlayableOutput* m_Output = nullptr;
};

// Every playable of a pass sees its root's local time after the root advanced: 1.0
// after two steps of 0.25 at speed 2, also at a grandchild that does not move itself.
TEST_F(PlayableEvaluation, ThePassCarriesTheRootsTimeAfterItAdvanced)
{
    JournalPlayable* root = Make("root");
    JournalPlayable* child = Make("child");
    JournalPlayable* grandchild = Make("grandchild");
    root->SetInputCount(1);
    child->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(child, 0, root, 0));
    ASSERT_TRUE(m_Graph->Connect(grandchild, 0, child, 0));
    root->SetSpeed(2.0);
    grandchild->Pause();
    grandchild->SetDelay(1.0);
    m_Output->SetSourcePlayable(root);
    Prepare(0.25);
    Prepare(0.25);
    EXPECT_DOUBLE_EQ(1.0, root->lastFrame.rootTime);
    EXPECT_DOUBLE_EQ(1.0, child->lastFrame.rootTime);
    EXPECT_DOUBLE_EQ(1.0, grandchild->lastFrame.rootTime) << "its data preparation";
    EXPECT_EQ(0.0, grandchild->GetTime());
}

// A child with a delay of 0.5 s under a playing root, for one step: the delay counts
// down in parent time; when it runs out in the step, only the rest of the step moves
// the child's time.
TEST_F(PlayableEvaluation, ADelayCountsDownAndTheStepsRemainderMovesTheTime)
{
    struct Case
    {
        double step;
        double delay, time;
        int dataPrepares, prepares;
        int32_t state;
    };
    const Case cases[] = {
        {0.2, 0.3, 0.0, 1, 0, kPlayableDelayed},
        {0.7, 0.0, 0.2 * 2.0, 0, 1, kPlayablePlaying}, // the child's own speed is 2
        {0.5, 0.0, 0.0, 0, 1, kPlayablePlaying},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        JournalPlayable* root = Make("root");
        JournalPlayable* child = Make("child");
        root->SetInputCount(1);
        ASSERT_TRUE(m_Graph->Connect(child, 0, root, 0));
        child->SetDelay(0.5);
        child->SetSpeed(2.0);
        m_Output->SetSourcePlayable(root);
        Prepare(c.step);
        EXPECT_NEAR(child->GetDelay(), c.delay, 1e-12);
        EXPECT_NEAR(child->GetTime(), c.time, 1e-12);
        EXPECT_EQ(child->dataPrepares, c.dataPrepares);
        EXPECT_EQ(child->prepares, c.prepares);
        EXPECT_EQ(child->GetPlayState(), c.state);
        EXPECT_NEAR(root->GetTime(), c.step, 1e-12);
        if (c.prepares != 0)
        {
            EXPECT_NEAR(child->lastFrame.delta, c.step - 0.5, 1e-12) << "the remainder of the step";
        }
    }
}

TEST_F(PlayableEvaluation, APausedRootKeepsItsInputsPausedUnlessTheyWait)
{
    JournalPlayable* root = Make("root");
    JournalPlayable* plain = Make("plain");
    JournalPlayable* waiting = Make("waiting");
    root->SetInputCount(2);
    ASSERT_TRUE(m_Graph->Connect(plain, 0, root, 0));
    ASSERT_TRUE(m_Graph->Connect(waiting, 0, root, 1));
    waiting->SetDelay(1.0);
    root->Pause();
    m_Output->SetSourcePlayable(root);
    Prepare(0.25);
    const std::vector<std::string> expected = {"root paused", "plain paused", "waiting delayed"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_EQ(root->GetTime(), 0.0);
    EXPECT_EQ(plain->GetTime(), 0.0);
    EXPECT_EQ(waiting->GetDelay(), 1.0) << "a paused parent does not count the delay down";
    EXPECT_EQ(plain->prepares, 0);
}

TEST_F(PlayableEvaluation, WeightsAndSpeedsMultiplyDownThePath)
{
    JournalPlayable* root = Make("root");
    JournalPlayable* middle = Make("middle");
    JournalPlayable* leaf = Make("leaf");
    root->SetInputCount(1);
    middle->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(middle, 0, root, 0, 0.5f));
    ASSERT_TRUE(m_Graph->Connect(leaf, 0, middle, 0, 0.25f));
    root->SetSpeed(2.0);
    middle->SetSpeed(3.0);
    leaf->SetSpeed(0.5);
    m_Output->SetSourcePlayable(root);
    Prepare(0.1);
    EXPECT_FLOAT_EQ(leaf->lastFrame.effectiveWeight, 0.125f);
    EXPECT_FLOAT_EQ(leaf->lastFrame.weight, 0.25f);
    EXPECT_FLOAT_EQ(leaf->lastFrame.effectiveSpeed, 3.0f);
    EXPECT_FLOAT_EQ(leaf->lastFrame.effectiveParentSpeed, 6.0f);
    EXPECT_FLOAT_EQ(middle->lastFrame.effectiveWeight, 0.5f);
    EXPECT_NEAR(root->GetTime(), 0.2, 1e-6);
    EXPECT_NEAR(middle->GetTime(), 0.6, 1e-6);
    EXPECT_NEAR(leaf->GetTime(), 0.3, 1e-6);
}

TEST_F(PlayableEvaluation, ASharedFeederIsPreparedOnceButProcessedOncePerPath)
{
    JournalPlayable* root = Make("root");
    JournalPlayable* left = Make("left");
    JournalPlayable* right = Make("right");
    JournalPlayable* shared = Make("shared");
    shared->SetOutputCount(2);
    root->SetInputCount(2);
    left->SetInputCount(1);
    right->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(left, 0, root, 0));
    ASSERT_TRUE(m_Graph->Connect(right, 0, root, 1));
    ASSERT_TRUE(m_Graph->Connect(shared, 0, left, 0));
    ASSERT_TRUE(m_Graph->Connect(shared, 1, right, 0));
    m_Output->SetSourcePlayable(root);
    m_Graph->Evaluate(0.1);
    EXPECT_EQ(shared->prepares, 1);
    EXPECT_NEAR(shared->GetTime(), 0.1, 1e-12);
    EXPECT_EQ(shared->processes, 2);
}

TEST_F(PlayableEvaluation, AStopPassMovesNoTimeButTellsEveryPlayableItPaused)
{
    JournalPlayable* root = Make("root");
    JournalPlayable* child = Make("child");
    root->SetInputCount(1);
    ASSERT_TRUE(m_Graph->Connect(child, 0, root, 0));
    m_Output->SetSourcePlayable(root);
    Prepare(0.1);
    m_Journal.clear();
    Prepare(0.5, kPlayableEvaluationGraphStop);
    const std::vector<std::string> expected = {"root paused", "child paused"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_NEAR(root->GetTime(), 0.1, 1e-12);
    EXPECT_EQ(root->prepares, 1);
    EXPECT_EQ(child->prepares, 1);
}

// Playables of the class Playable itself are prepared without dispatching their passes;
// a class derived from it that overrides nothing takes the dispatched passes. Two graphs
// of the same shape, one of each, stay alike in everything a pass changes, over starts,
// updates with delays, pauses, wraps, holds and ends, set times, a manual evaluation
// and a stop.
TEST(PlayableBasePasses, PlainPlayablesMoveExactlyAsThroughTheDispatchedPasses)
{
    class DispatchedPlayable : public Playable
    {
    public:
        DispatchedPlayable() : Playable(kPlayableKindPlain) {}
    };
    struct Setting
    {
        int parent; // -1: the root
        double speed, delay, duration;
        int32_t wrap;
        bool paused;
    };
    const Setting settings[] = {
        {-1, 1.5, 0.0, 0.7, kPlayableWrapLoop, false},
        {0, 2.0, 0.3, 0.5, kPlayableWrapHold, false},
        {0, 1.0, 0.0, 10.0, kPlayableWrapNone, true},
        {1, 0.5, 0.0, 0.4, kPlayableWrapNone, false},
        {1, 0.0, 0.05, 1.0, kPlayableWrapLoop, false},
        {2, 1.0, 0.1, 1e-7, kPlayableWrapLoop, false},
        {3, -1.0, 0.0, 0.2, kPlayableWrapHold, false},
    };
    constexpr size_t kCount = sizeof(settings) / sizeof(settings[0]);
    struct Tree
    {
        PlayableGraph graph;
        ScriptPlayableOutput* output = nullptr;
        std::vector<Playable*> nodes;
    };
    Tree trees[2];
    for (int t = 0; t < 2; ++t)
    {
        Tree& tree = trees[t];
        tree.output = CreateScriptPlayableOutput(tree.graph, "Out");
        for (const Setting& setting : settings)
        {
            Playable* playable = t == 0 ? new Playable(kPlayableKindPlain) : new DispatchedPlayable();
            tree.graph.AddPlayable(playable);
            playable->SetInputCount(2);
            playable->SetOutputCount(2);
            playable->SetSpeed(setting.speed);
            playable->SetDuration(setting.duration);
            playable->SetWrapMode(setting.wrap);
            if (setting.paused)
                playable->Pause();
            playable->SetDelay(setting.delay);
            tree.nodes.push_back(playable);
        }
        int32_t used[kCount] = {};
        for (size_t i = 1; i < kCount; ++i)
        {
            Playable* parent = tree.nodes[size_t(settings[i].parent)];
            ASSERT_TRUE(tree.graph.Connect(tree.nodes[i], 0, parent, used[settings[i].parent]++, 0.5f));
        }
        // A feeder reached along two paths is prepared once per evaluation.
        ASSERT_TRUE(tree.graph.Connect(tree.nodes[4], 1, tree.nodes[2], used[2]++, 0.25f));
        tree.output->SetSourcePlayable(tree.nodes[0]);
    }
    struct Step
    {
        int32_t type;
        double delta;
        int node; // -1: none
        char action; // 't' set the time to 0.2, 'p' pause, 'g' play
    };
    const Step steps[] = {
        {kPlayableEvaluationGraphStart, 0.0, -1, 0},
        {kPlayableEvaluationFrameUpdate, 0.1, -1, 0},
        {kPlayableEvaluationFrameUpdate, 0.1, 3, 't'},
        {kPlayableEvaluationFrameUpdate, 0.15, 1, 'p'},
        {kPlayableEvaluationFrameUpdate, 0.2, 2, 'g'},
        {kPlayableEvaluationEvaluate, 0.25, 1, 'g'},
        {kPlayableEvaluationFrameUpdate, 0.3, 0, 't'},
        {kPlayableEvaluationFrameUpdate, 0.45, -1, 0},
        {kPlayableEvaluationGraphStop, 0.5, -1, 0},
        // Paused as the stop left them, the playables are started again by a manual
        // evaluation all the same.
        {kPlayableEvaluationEvaluate, 0.1, 0, 'p'},
        {kPlayableEvaluationFrameUpdate, 0.1, 0, 'g'},
    };
    constexpr size_t kRestart = 9;
    for (size_t s = 0; s < sizeof(steps) / sizeof(steps[0]); ++s)
    {
        const Step& step = steps[s];
        for (Tree& tree : trees)
        {
            if (step.node >= 0)
            {
                Playable* playable = tree.nodes[size_t(step.node)];
                if (step.action == 't')
                    playable->SetTime(0.2);
                else if (step.action == 'p')
                    playable->Pause();
                else
                    playable->Play();
            }
            tree.graph.PrepareFrame(step.type, 0, 0, 0, step.delta);
        }
        for (size_t i = 0; i < kCount; ++i)
        {
            const Playable& plain = *trees[0].nodes[i];
            const Playable& dispatched = *trees[1].nodes[i];
            SCOPED_TRACE(testing::Message() << "step " << s << ", playable " << i);
            EXPECT_EQ(plain.GetTime(), dispatched.GetTime());
            EXPECT_EQ(plain.GetPreviousTime(), dispatched.GetPreviousTime());
            EXPECT_EQ(plain.GetPlayState(), dispatched.GetPlayState());
            EXPECT_EQ(plain.GetDelay(), dispatched.GetDelay());
            EXPECT_EQ(plain.IsDone(), dispatched.IsDone());
            EXPECT_EQ(plain.HasWrapped(), dispatched.HasWrapped());
            EXPECT_EQ(plain.HasReachedDurationExactly(), dispatched.HasReachedDurationExactly());
            EXPECT_EQ(plain.WasTimeAdvanced(), dispatched.WasTimeAdvanced());
            EXPECT_EQ(plain.IsTimeSet(), dispatched.IsTimeSet());
            EXPECT_EQ(plain.GetGraphStartState(), dispatched.GetGraphStartState());
            EXPECT_EQ(plain.GetPreparedFrameId(), dispatched.GetPreparedFrameId());
        }
        EXPECT_EQ(trees[0].output->IsSourceChanged(), trees[1].output->IsSourceChanged()) << "step " << s;
        if (s == kRestart - 1 || s == kRestart)
        {
            for (const Tree& tree : trees)
                for (const Playable* playable : tree.nodes)
                    EXPECT_EQ(playable->GetGraphStartState(), s == kRestart ? 1 : 2) << "step " << s;
        }
    }
    // The walk above went through every branch: times moved, wrapped, held and ended.
    EXPECT_NE(trees[0].nodes[0]->GetTime(), 0.0);
    EXPECT_TRUE(trees[0].nodes[3]->IsDone() || trees[0].nodes[6]->IsDone());
}

// The whole road: a plain playable of 1 s (wrap None) under a script output, in a
// game-time graph prepared by stage 2 over four frames of 0.25 s.
TEST_F(PlayableEvaluation, APlainPlayableUnderAScriptOutputEndsAfterFourQuarterSecondFrames)
{
    JournalPlayable* playable = Make("p");
    playable->SetDuration(1.0);
    playable->SetWrapMode(kPlayableWrapNone);
    m_Output->SetSourcePlayable(playable);
    m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    m_Graph->Play();
    PlayableManager& manager = GetPlayableManager();
    PlayableFrameClock clock;
    clock.deltaTime = 0.25f;
    clock.unscaledDeltaTime = 0.5f;
    for (int frame = 0; frame < 4; ++frame)
    {
        EXPECT_FALSE(m_Graph->IsDone()) << frame;
        manager.RunStage(2, clock);
    }
    EXPECT_DOUBLE_EQ(playable->GetTime(), 1.0);
    EXPECT_TRUE(playable->IsDone());
    EXPECT_TRUE(m_Graph->IsDone());
    EXPECT_EQ(playable->processes, 4) << "the script output's process pass, each frame";
}

// The start command opens the frame id its graph is first prepared at: the stage that
// applies it prepares the playables at that id, one past the new graph's, and leaves the
// graph there.
TEST_F(PlayableEvaluation, TheStageThatStartsAGraphPreparesItAtTheStartsFrameId)
{
    JournalPlayable* playable = Make("p");
    m_Output->SetSourcePlayable(playable);
    m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
    ASSERT_EQ(m_Graph->GetFrameId(), 0xDEADBEEFu);
    m_Graph->Play();
    PlayableFrameClock clock;
    clock.deltaTime = 0.25f;
    clock.unscaledDeltaTime = 0.25f;
    GetPlayableManager().RunStage(2, clock);
    ASSERT_EQ(playable->prepares, 1);
    EXPECT_EQ(playable->lastFrame.frameId, 0xDEADBEEFu + 1);
    EXPECT_EQ(playable->GetPreparedFrameId(), 0xDEADBEEFu + 1);
    EXPECT_EQ(m_Graph->GetFrameId(), 0xDEADBEEFu + 1);
}

// A connection change is reported by the next pass that moves time: start, stop and
// destroy passes leave it for that pass, so the output hears of it once, then.
TEST(PlayableChangeReports, OnlyAFrameOrManualPassReportsAChangedConnection)
{
    const int32_t keeping[] = {kPlayableEvaluationGraphStart, kPlayableEvaluationGraphStop, kPlayableEvaluationGraphDestroy};
    for (int32_t type : keeping)
    {
        SCOPED_TRACE(type);
        std::vector<std::string> journal;
        PlayableGraph* graph = new PlayableGraph();
        CountingOutput* output = new CountingOutput(graph, kPlayableOutputScript);
        JournalPlayable* top = new JournalPlayable(journal, "top");
        JournalPlayable* input = new JournalPlayable(journal, "input");
        graph->AddPlayable(top);
        graph->AddPlayable(input);
        ASSERT_TRUE(output->SetSourcePlayable(top));
        graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 0, 0.1);
        graph->ApplyOutputChanges();
        const int before = output->changes;
        top->SetInputCount(1);
        ASSERT_TRUE(graph->Connect(input, 0, top, 0));
        graph->PrepareFrame(type, 0, 0, 0, 0.0);
        graph->ApplyOutputChanges();
        EXPECT_EQ(output->changes, before) << "not reported by this pass";
        graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 0, 0.1);
        graph->ApplyOutputChanges();
        EXPECT_EQ(output->changes, before + 1) << "reported by the next frame pass";
        graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 0, 0.1);
        graph->ApplyOutputChanges();
        EXPECT_EQ(output->changes, before + 1) << "once";
        delete graph;
    }
    GetPlayableManager().ProcessPendingCommands();
}

// A playable that keeps the record of each process call.
class ProcessProbe : public Playable
{
public:
    ProcessProbe() : Playable(kPlayableKindPlain) {}
    void ProcessFrame(const PlayableFrameData& frame) override { frames.push_back(frame); }
    std::vector<PlayableFrameData> frames;
};

// The process pass carries the path's weights and speeds down the tree as the prepare
// pass does: a start at the source takes the source's speed; a start at one of its
// inputs (the output's source input port) starts from unit weight and speed.
TEST_F(PlayableEvaluation, TheProcessPassCarriesWeightsAndSpeedsAlongThePath)
{
    struct Expected
    {
        int node; // 0 root, 1 middle, 2 leaf
        float weight, effectiveWeight, effectiveSpeed, effectiveParentSpeed;
    };
    struct Case
    {
        int32_t sourceInputPort;
        std::vector<Expected> calls;
    };
    const Case cases[] = {
        {-1, {{0, 1.0f, 1.0f, 2.0f, 1.0f}, {1, 0.5f, 0.5f, 6.0f, 2.0f}, {2, 0.25f, 0.125f, 6.0f, 6.0f}}},
        {0, {{1, 1.0f, 1.0f, 1.0f, 1.0f}, {2, 0.25f, 0.25f, 1.0f, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source input port " << c.sourceInputPort);
        PlayableGraph graph;
        ScriptPlayableOutput* output = CreateScriptPlayableOutput(graph, "Out");
        ProcessProbe* nodes[3];
        for (ProcessProbe*& node : nodes)
        {
            node = new ProcessProbe();
            graph.AddPlayable(node);
        }
        nodes[0]->SetInputCount(1);
        nodes[1]->SetInputCount(1);
        ASSERT_TRUE(graph.Connect(nodes[1], 0, nodes[0], 0, 0.5f));
        ASSERT_TRUE(graph.Connect(nodes[2], 0, nodes[1], 0, 0.25f));
        nodes[0]->SetSpeed(2.0);
        nodes[1]->SetSpeed(3.0);
        output->SetSourcePlayable(nodes[0]);
        output->SetSourceInputPort(c.sourceInputPort);
        graph.Evaluate(0.1);
        for (const Expected& e : c.calls)
        {
            SCOPED_TRACE(testing::Message() << "node " << e.node);
            ASSERT_EQ(nodes[e.node]->frames.size(), 1u);
            const PlayableFrameData& frame = nodes[e.node]->frames[0];
            EXPECT_FLOAT_EQ(frame.weight, e.weight);
            EXPECT_FLOAT_EQ(frame.effectiveWeight, e.effectiveWeight);
            EXPECT_FLOAT_EQ(frame.effectiveSpeed, e.effectiveSpeed);
            EXPECT_FLOAT_EQ(frame.effectiveParentSpeed, e.effectiveParentSpeed);
            EXPECT_DOUBLE_EQ(frame.delta, 0.1);
            EXPECT_EQ(frame.effectiveParentDelay, 0.0);
        }
        if (c.sourceInputPort == 0)
        {
            EXPECT_TRUE(nodes[0]->frames.empty()) << "the source itself is above the start";
        }
    }
}

// An output that notes each call of its preparation hook in a shared journal.
class HookJournalOutput : public CountingOutput
{
public:
    HookJournalOutput(PlayableGraph* graph, std::vector<std::string>& journal, std::string name)
        : CountingOutput(graph, kPlayableOutputScript), m_Journal(journal), m_Name(std::move(name))
    {
    }
    void PrepareFrameHook(const PlayableFrameData&) override { m_Journal.push_back(m_Name); }

private:
    std::vector<std::string>& m_Journal;
    std::string m_Name;
};

// What one source's first preparation does to its graph's outputs, as a managed
// "PrepareFrame" may: destroy some and create some, each new one with a source.
struct OutputChange
{
    PlayableGraph* graph = nullptr;
    std::vector<std::string>* journal = nullptr;
    std::vector<std::string>* states = nullptr;
    std::vector<PlayableOutput*> destroy;
    int create = 0;
    std::vector<JournalPlayable*> made;
    bool done = false;
};

void ChangeOutputs(JournalPlayable& playable)
{
    OutputChange& change = *static_cast<OutputChange*>(playable.user);
    if (change.done)
        return;
    change.done = true;
    for (PlayableOutput* output : change.destroy)
        change.graph->DestroyOutput(output);
    for (int i = 0; i < change.create; ++i)
    {
        JournalPlayable* source = new JournalPlayable(*change.states, "made");
        change.graph->AddPlayable(source);
        HookJournalOutput* output = new HookJournalOutput(change.graph, *change.journal, "N" + std::to_string(i));
        ASSERT_TRUE(output->SetSourcePlayable(source));
        change.made.push_back(source);
    }
}

// Outputs O0, O1, O2 read P0, P1, P2; the preparation of one source changes the output
// list. The pass goes on in list order from where it is: an output destroyed before its
// turn is not prepared, the one being prepared may go, and outputs made meanwhile join
// the end of the list and are prepared in the same pass.
TEST(PlayableOutputList, APreparationThatChangesTheOutputsLeavesThePassInListOrder)
{
    struct Case
    {
        const char* name;
        int actor;
        std::vector<int> destroy;
        int create;
        std::vector<std::string> hooks;
        std::vector<int> prepares;
    };
    const std::vector<std::string> made = {"O0", "O1", "O2", "N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"};
    const Case cases[] = {
        {"a later output destroyed", 0, {1}, 0, {"O0", "O2"}, {1, 0, 1}},
        {"an earlier output destroyed", 1, {0}, 0, {"O0", "O1", "O2"}, {1, 1, 1}},
        {"the current output destroyed", 1, {1}, 0, {"O0", "O1", "O2"}, {1, 1, 1}},
        {"the current and a later output destroyed", 1, {1, 2}, 0, {"O0", "O1"}, {1, 1, 0}},
        {"the last output destroying itself", 2, {2}, 0, {"O0", "O1", "O2"}, {1, 1, 1}},
        {"every output destroyed by the first", 0, {0, 1, 2}, 0, {"O0"}, {1, 0, 0}},
        {"outputs made", 0, {}, 10, made, {1, 1, 1}},
        {"outputs made by the current output's source, which then goes", 1, {1}, 10, made, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> journal;
        std::vector<std::string> states;
        PlayableGraph* graph = new PlayableGraph();
        std::vector<PlayableOutput*> outputs;
        std::vector<JournalPlayable*> sources;
        for (int i = 0; i < 3; ++i)
        {
            sources.push_back(new JournalPlayable(states, "P"));
            graph->AddPlayable(sources.back());
            outputs.push_back(new HookJournalOutput(graph, journal, "O" + std::to_string(i)));
            ASSERT_TRUE(outputs.back()->SetSourcePlayable(sources.back()));
        }
        OutputChange change;
        change.graph = graph;
        change.journal = &journal;
        change.states = &states;
        change.create = c.create;
        for (int index : c.destroy)
            change.destroy.push_back(outputs[size_t(index)]);
        sources[size_t(c.actor)]->user = &change;
        sources[size_t(c.actor)]->onPrepare = &ChangeOutputs;
        graph->PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 0, 0.1);
        EXPECT_EQ(journal, c.hooks);
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(sources[i]->prepares, c.prepares[i]) << "P" << i;
        for (JournalPlayable* source : change.made)
            EXPECT_EQ(source->prepares, 1);
        EXPECT_EQ(graph->GetOutputCount(), 3 - int32_t(c.destroy.size()) + c.create);
        delete graph;
    }
    GetPlayableManager().ProcessPendingCommands();
}
}

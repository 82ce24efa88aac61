/*
 * Exercises playables and their graph from the outside: ports and weights, connecting and cutting,
 * time advance, propagation, and the memory they take. Tests size ports first with SetInputCount
 * or SetOutputCount, then join them from one side (ConnectInput, ConnectOutput) or from both
 * (Connect), and read the result back at either end. Playables are handed to a graph that frees
 * them, so tests keep raw pointers and do not delete. The last two tests touch process-wide state,
 * the port pool and the allocation counters, so they take a baseline or reset the counts first.
 */
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Plain playables in a graph of their own; the graph frees them.
class PlayableNodes : public testing::Test
{
protected:
    // Adding the playable to m_Graph hands over its ownership, so the pointer is good until the
    // fixture goes at the end of the test. One created without being added would have no owner
    // here.
    Playable* Make()
    {
        Playable* playable = new Playable(kPlayableKindPlain);
        m_Graph.AddPlayable(playable);
        return playable;
    }

    // A new fixture is built for each test, so no playable or link carries over from one to the
    // next.
    PlayableGraph m_Graph;
};

TEST_F(PlayableNodes, ANewPlayableHasOneFreeOutputAndTheDefaultClock)
{
    Playable* playable = Make();
    EXPECT_EQ(playable->GetInputCount(), 0);
    ASSERT_EQ(playable->GetOutputCount(), 1);
    EXPECT_EQ(playable->GetOutput(0).peer, nullptr);
    EXPECT_EQ(playable->GetOutput(0).weight, 0.0f);
    EXPECT_EQ(playable->GetPlayState(), kPlayablePlaying);
    EXPECT_EQ(playable->GetSpeed(), 1.0);
    // The largest finite double: ordinary advances from 0 do not reach it, so a playable left at
    // its defaults does not become done.
    EXPECT_EQ(playable->GetDuration(), 1.7976931348623157e308);
    EXPECT_EQ(playable->GetWrapMode(), kPlayableWrapNone);
    EXPECT_EQ(playable->GetTime(), 0.0);
    EXPECT_EQ(playable->GetPortSizeClass(), 0);
    EXPECT_FALSE(playable->IsDone());
    // Never visited (no frame id matches all ones), and its connections count as
    // changed until the first visit reports them.
    EXPECT_EQ(playable->GetPreparedFrameId(), std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(playable->IsChanged());
}

// Connecting a counted port replaces its source but keeps the weight scripts gave it;
// only an appended port starts at weight 1. The graph's own connect sets the weight
// it is given.
TEST_F(PlayableNodes, ConnectingAnExistingInputKeepsItsWeight)
{
    Playable* a = Make();
    Playable* b = Make();
    Playable* mixer = Make();
    mixer->SetInputCount(3);
    mixer->SetInputWeight(1, 0.25f);
    // The 1.0f passed here has no effect because port 0 is already counted: it still reads 0
    // below, and port 1 still reads its 0.25.
    ASSERT_TRUE(mixer->ConnectInput(0, a, 0, 1.0f));
    ASSERT_TRUE(mixer->ConnectInput(1, b, 0, 1.0f));
    EXPECT_EQ(mixer->GetInputWeight(0), 0.0f) << "a fresh port's weight";
    EXPECT_EQ(mixer->GetInputWeight(1), 0.25f) << "a weight set before the connect";
    EXPECT_EQ(mixer->GetInput(1).peer, b);

    Playable* c = Make();
    ASSERT_TRUE(m_Graph.Connect(c, 0, mixer, 2, 0.75f));
    EXPECT_EQ(mixer->GetInputWeight(2), 0.75f);
}

// A call that reaches every playable feeding the one it starts at, inputs in port
// order, with the same arguments; empty ports are passed over.
class PropagationProbe : public Playable
{
public:
    // The vector is a local of the test and dies before the fixture's graph frees the probes. A
    // probe may therefore use the reference while propagating, but not from a destructor.
    explicit PropagationProbe(std::vector<std::pair<PropagationProbe*, double>>& calls) : Playable(kPlayableKindPlain), m_Calls(calls) {}
    void PropagateToInputs(intptr_t first, intptr_t second, double value) override
    {
        EXPECT_EQ(first, 7);
        EXPECT_EQ(second, -3);
        m_Calls.push_back({this, value});
        // The base call carries the walk on to the inputs; without it the walk would stop at this
        // probe. Recording before it puts a parent ahead of its inputs in the list.
        Playable::PropagateToInputs(first, second, value);
    }

private:
    std::vector<std::pair<PropagationProbe*, double>>& m_Calls;
};

TEST_F(PlayableNodes, PropagationReachesEveryInputDepthFirst)
{
    std::vector<std::pair<PropagationProbe*, double>> calls;
    auto make = [&] {
        PropagationProbe* probe = new PropagationProbe(calls);
        m_Graph.AddPlayable(probe);
        return probe;
    };
    PropagationProbe* top = make();
    PropagationProbe* left = make();
    PropagationProbe* leaf = make();
    PropagationProbe* right = make();
    top->SetInputCount(3);
    left->SetInputCount(1);
    ASSERT_TRUE(m_Graph.Connect(left, 0, top, 0));
    ASSERT_TRUE(m_Graph.Connect(right, 0, top, 2));
    ASSERT_TRUE(m_Graph.Connect(leaf, 0, left, 0));

    top->PropagateToInputs(7, -3, 1.5);
    // Depth first puts leaf, the input of left, before right; a breadth-first walk would have
    // right third. Port 1 of top was left empty and adds no entry.
    const std::vector<std::pair<PropagationProbe*, double>> expected = {{top, 1.5}, {left, 1.5}, {leaf, 1.5}, {right, 1.5}};
    EXPECT_EQ(calls, expected);
}

TEST_F(PlayableNodes, AnAppendedInputComesAfterTheCountedPortsWithWeightOneAndPortZero)
{
    Playable* source = Make();
    Playable* mixer = Make();
    mixer->SetInputCount(2);
    ASSERT_EQ(mixer->GetInputCount(), 2);
    EXPECT_EQ(mixer->GetInputWeight(0), 0.0f);
    EXPECT_EQ(mixer->GetInputWeight(1), 0.0f);
    // An input index of -1 appends: the count goes from 2 to 3 and the new port takes the weight
    // passed in. A source port of -1 is stored as 0.
    ASSERT_TRUE(mixer->ConnectInput(-1, source, -1, 1.0f));
    ASSERT_EQ(mixer->GetInputCount(), 3);
    EXPECT_EQ(mixer->GetInput(2).peer, source);
    EXPECT_EQ(mixer->GetInput(2).peerPort, 0);
    EXPECT_EQ(mixer->GetInputWeight(2), 1.0f);
    EXPECT_EQ(mixer->FindInputIndex(source), 2);
    EXPECT_EQ(mixer->FindInputIndex(mixer), -1);
    // Out-of-range ports: refused connects, -1 weights, ignored weights.
    EXPECT_FALSE(mixer->ConnectInput(3, source, 0, 1.0f));
    // Only -1 means append. Index 3, one past the last port, is refused just as -2 is, so a caller
    // cannot grow the node by naming the next index.
    EXPECT_FALSE(mixer->ConnectInput(-2, source, 0, 1.0f));
    EXPECT_EQ(mixer->GetInputWeight(3), -1.0f);
    EXPECT_EQ(mixer->GetInputWeight(-1), -1.0f);
    mixer->SetInputWeight(0, -0.5f);
    EXPECT_EQ(mixer->GetInputWeight(0), 0.0f);
    mixer->SetInputWeight(0, 0.25f);
    EXPECT_EQ(mixer->GetInputWeight(0), 0.25f);
}

// An input weight is refused only below 0: every other value, NaN and infinity
// included, is stored and read back as given.
TEST_F(PlayableNodes, AnInputWeightIsRefusedOnlyBelowZero)
{
    // The weight to set, and the weight expected to be read back after it.
    struct Case
    {
        float weight;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN of either sign passes, since any comparison with NaN is false and so it is not below 0.
    // A check turned round to accept only weights of at least 0 would refuse it and break the last
    // two cases.
    const Case cases[] = {{-0.5f, 0.75f}, {-inf, 0.75f}, {0.0f, 0.0f}, {2.5f, 2.5f}, {inf, inf}, {nan, nan}, {-nan, nan}};
    Playable* mixer = Make();
    mixer->SetInputCount(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.weight);
        // A known weight goes in first so that a refusal shows: after the refused -0.5 the port
        // still reads 0.75, not a default.
        mixer->SetInputWeight(0, 0.75f);
        mixer->SetInputWeight(0, c.weight);
        const float read = mixer->GetInputWeight(0);
        // NaN is not equal to itself, so an equality check would fail even when the value was
        // stored as given.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(read)) << read;
        else
            EXPECT_EQ(read, c.stored);
    }
}

// A node of class n has room for 4 << n ports: 4 in class 0, 8 in class 1, 64 in class 4. Class 4
// is the last, so the 65th port enlarges the node without changing its class.
TEST_F(PlayableNodes, PortsPastFourMoveToLargerNodesAndPast64TheNodeDoubles)
{
    Playable* mixer = Make();
    mixer->SetInputCount(4);
    EXPECT_EQ(mixer->GetPortSizeClass(), 0);
    mixer->SetInputCount(5);
    EXPECT_EQ(mixer->GetPortSizeClass(), 1);
    mixer->SetInputCount(64);
    EXPECT_EQ(mixer->GetPortSizeClass(), 4);
    mixer->SetInputCount(65);
    EXPECT_EQ(mixer->GetPortSizeClass(), 4);
    ASSERT_EQ(mixer->GetInputCount(), 65);
    EXPECT_EQ(mixer->GetInputWeight(64), 0.0f);
    // Appends keep growing the node.
    Playable* source = Make();
    // One source can feed all 70 inputs because ConnectInput does not ask whether the source's
    // output is free; a two-sided connect would refuse the second. The count becomes 65 + 70 =
    // 135, so the last port is 134, and it has the weight passed to the append.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(mixer->ConnectInput(-1, source, 0, 0.5f));
    EXPECT_EQ(mixer->GetInputCount(), 135);
    EXPECT_EQ(mixer->GetInputWeight(134), 0.5f);
}

// Shrinking a port count cuts the dropped ports on both sides: no peer is left
// naming a port that is gone.
TEST_F(PlayableNodes, AShrinkDisconnectsTheDroppedPortsOnBothSides)
{
    Playable* a = Make();
    Playable* b = Make();
    Playable* mixer = Make();
    mixer->SetInputCount(2);
    ASSERT_TRUE(m_Graph.Connect(a, 0, mixer, 0));
    ASSERT_TRUE(m_Graph.Connect(b, 0, mixer, 1));

    // Drops port 1 only, so b must lose its peer while a keeps the link through port 0.
    mixer->SetInputCount(1);
    EXPECT_EQ(a->GetOutput(0).peer, mixer) << "a kept port stays connected";
    EXPECT_EQ(b->GetOutput(0).peer, nullptr) << "the source of a dropped input is told";

    // An output count shrink: the destination's input no longer names the source.
    Playable* feeder = Make();
    // The link is made on output 1, the one that the shrink back to a single output removes.
    feeder->SetOutputCount(2);
    Playable* second = Make();
    second->SetInputCount(1);
    ASSERT_TRUE(m_Graph.Connect(feeder, 1, second, 0));
    feeder->SetOutputCount(1);
    EXPECT_EQ(second->GetInput(0).peer, nullptr);
    EXPECT_EQ(second->FindInputIndex(feeder), -1);
    // Zero outputs is a valid count, even though a new playable starts with one.
    feeder->SetOutputCount(0);
    EXPECT_EQ(feeder->GetOutputCount(), 0);
}

TEST_F(PlayableNodes, ConnectionsRefuseTakenPortsAndDisconnectsResetTheWeightToOne)
{
    Playable* a = Make();
    Playable* b = Make();
    Playable* c = Make();
    b->SetInputCount(1);
    c->SetInputCount(1);
    DirectorLogCapture log;
    // The 0.3 belongs to the input side; the output's own weight stays at 0.
    ASSERT_TRUE(m_Graph.Connect(a, 0, b, 0, 0.3f));
    EXPECT_EQ(a->GetOutput(0).peer, b);
    EXPECT_EQ(a->GetOutput(0).weight, 0.0f) << "an output connect names the destination only";
    EXPECT_FALSE(a->ConnectOutput(0, c));
    EXPECT_EQ(log.Count("Cannot connect output 0, it is already connected, the tree topology will be invalid. Disconnect it first"), 1);
    EXPECT_FALSE(a->ConnectOutput(1, c));
    EXPECT_EQ(log.Count("attempting to explicitely set an output connection to a non-existing port"), 1);
    // The reserved peer fills a port without any playable behind it. It counts as a connection, so
    // the connect that follows is refused although no real source is there.
    ASSERT_TRUE(c->ConnectInput(0, ReservedPortPeer, 0, 1.0f));
    EXPECT_FALSE(c->ConnectInput(0, a, 0, 1.0f)) << "a reserved port is taken";

    // Cutting does not restore a port to its fresh state: a new input has weight 0, a cut one has
    // weight 1. As connecting a counted port keeps its weight, a reconnected input would start
    // from that 1.
    b->DisconnectInputBothSides(0);
    EXPECT_EQ(b->GetInput(0).peer, nullptr);
    EXPECT_EQ(b->GetInput(0).peerPort, -1);
    EXPECT_EQ(b->GetInputWeight(0), 1.0f);
    EXPECT_EQ(a->GetOutput(0).peer, nullptr);
    EXPECT_EQ(a->GetOutput(0).weight, 1.0f);

    // b has a single input, so port 1 is already out of range. Bad indexes are reported in the log
    // and change nothing.
    b->DisconnectInputBothSides(1);
    EXPECT_EQ(log.Count("Attempt to disconnect invalid input (1)"), 1);
    EXPECT_FALSE(b->DisconnectInput(-1));
    EXPECT_EQ(log.Count("Attempt to disconnect invalid input (-1)"), 1);
    EXPECT_FALSE(a->DisconnectOutput(3));
    EXPECT_EQ(log.Count("Attempt to disconnect invalid output (3)"), 1);
}

// The two-sided connect, case by case: what is joined, what is refused and undone.
TEST_F(PlayableNodes, ConnectJoinsBothSidesOrUndoesTheOutputSide)
{
    Playable* source = Make();
    Playable* destination = Make();
    destination->SetInputCount(1);

    EXPECT_TRUE(Playable::Connect(source, nullptr, 0, 0)) << "no destination: nothing to do";
    EXPECT_EQ(source->GetOutput(0).peer, nullptr);

    EXPECT_TRUE(Playable::Connect(nullptr, ReservedPortPeer, 0, 0));
    EXPECT_TRUE(Playable::Connect(source, ReservedPortPeer, 0, 0));
    EXPECT_EQ(source->GetOutput(0).peer, ReservedPortPeer) << "the reserved peer takes the output port";
    // Frees output 0 again; the connects from source further down need it untaken.
    ASSERT_TRUE(source->DisconnectOutput(0));

    EXPECT_TRUE(Playable::Connect(nullptr, destination, 0, 0)) << "no source: the input is connected to nothing";
    EXPECT_EQ(destination->GetInput(0).peer, nullptr);
    // A connect without a source still writes the peer port, so 0 is read here where a cut input
    // would read -1. The null peer leaves the input free, which lets the real connect below
    // succeed.
    EXPECT_EQ(destination->GetInput(0).peerPort, 0);
    // The input index is checked even when there is no source to join.
    EXPECT_FALSE(Playable::Connect(nullptr, destination, 0, 5));

    // The output side is joined first, then input 3 is refused because destination has one input.
    // Without the undo, source would go on naming a destination that does not know it, and its
    // output would stay taken.
    EXPECT_FALSE(Playable::Connect(source, destination, 0, 3)) << "the input side refuses";
    EXPECT_EQ(source->GetOutput(0).peer, nullptr) << "and the output side is undone";

    // A source port of -1 stands for output 0 here as well.
    ASSERT_TRUE(Playable::Connect(source, destination, -1, 0));
    EXPECT_EQ(source->GetOutput(0).peer, destination);
    EXPECT_EQ(destination->GetInput(0).peer, source);
    EXPECT_EQ(destination->GetInput(0).peerPort, 0);

    Playable* other = Make();
    other->SetInputCount(1);
    EXPECT_FALSE(Playable::Connect(source, other, 0, 0)) << "a taken output port";
    EXPECT_EQ(other->GetInput(0).peer, nullptr) << "refused before the input side";
}

TEST_F(PlayableNodes, DisconnectingAllCutsBothSidesOfEveryLink)
{
    Playable* a = Make();
    Playable* middle = Make();
    Playable* top = Make();
    middle->SetInputCount(1);
    top->SetInputCount(1);
    ASSERT_TRUE(m_Graph.Connect(a, 0, middle, 0));
    ASSERT_TRUE(m_Graph.Connect(middle, 0, top, 0));
    // Each call cuts one direction: the first must clear the output of a, the second the input of
    // top. The ends of middle alone would not show that the neighbours were told.
    middle->DisconnectAllInputs();
    middle->DisconnectAllOutputs();
    EXPECT_EQ(a->GetOutput(0).peer, nullptr);
    EXPECT_EQ(top->GetInput(0).peer, nullptr);
    EXPECT_EQ(middle->GetInput(0).peer, nullptr);
    EXPECT_EQ(middle->GetOutput(0).peer, nullptr);
}

// One advance from a start time, by wrap mode: the new time and the flags it raises.
TEST_F(PlayableNodes, AnAdvanceWrapsHoldsOrEndsByTheWrapMode)
{
    // Wrap mode, duration, start time and step, followed by the time and the three flags expected
    // after that one step.
    struct Case
    {
        int32_t mode;
        double duration, start, delta;
        double time;
        bool done, wrapped, reachedExactly;
    };
    // With no wrapping, 0.5 + 2.0 = 2.5 is held to the duration 1.0 and the playable is done. Hold
    // stops at the same 1.0 but raises the reached flag instead of done, even when the step
    // overshoots. Loop turns 1.5 + 1.0 = 2.5 of 2.0 into 0.5. A loop of duration 0 stays at 0 and
    // counts as wrapped, where a plain remainder would give NaN.
    const Case cases[] = {
        {kPlayableWrapNone, 1.0, 0.5, 0.5, 1.0, true, false, false},
        {kPlayableWrapNone, 1.0, 0.5, 2.0, 1.0, true, false, false},
        {kPlayableWrapNone, 1.0, 0.0, 0.25, 0.25, false, false, false},
        {kPlayableWrapLoop, 2.0, 1.5, 1.0, 0.5, false, true, false},
        {kPlayableWrapLoop, 2.0, 0.5, 1.0, 1.5, false, false, false},
        {kPlayableWrapLoop, 0.0, 0.0, 1.0, 0.0, false, true, false},
        {kPlayableWrapLoop, 2.0, -3.0, 0.5, -2.5, false, false, false}, // negative times are not wrapped
        {kPlayableWrapHold, 1.0, 0.5, 0.5, 1.0, false, false, true},
        {kPlayableWrapHold, 1.0, 0.5, 2.0, 1.0, false, false, true},
        {kPlayableWrapHold, 1.0, 0.0, 0.5, 0.5, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.start << " + " << c.delta << " of " << c.duration);
        Playable* playable = Make();
        playable->SetWrapMode(c.mode);
        playable->SetDuration(c.duration);
        playable->SetTime(c.start);
        // A time just set does not move in the next advance. Without this empty step, the advance
        // by c.delta would be used up and the time would stay at c.start.
        playable->AdvanceTime(0.0); // consumes the set
        EXPECT_FALSE(playable->WasTimeAdvanced());
        playable->AdvanceTime(c.delta);
        EXPECT_DOUBLE_EQ(playable->GetTime(), c.time);
        // The previous time is the start as it was, also after a wrap, so it can be later than the
        // current time: 1.5 before, 0.5 after.
        EXPECT_DOUBLE_EQ(playable->GetPreviousTime(), c.start);
        EXPECT_TRUE(playable->WasTimeAdvanced());
        EXPECT_EQ(playable->IsDone(), c.done);
        EXPECT_EQ(playable->HasWrapped(), c.wrapped);
        EXPECT_EQ(playable->HasReachedDurationExactly(), c.reachedExactly);
    }
    // 5.0 + 0.5 = 5.5, and taking off two whole durations of 2.0 leaves 1.5, so a time several
    // loops ahead is brought back in one call.
    EXPECT_DOUBLE_EQ(WrapLocalTime(kPlayableWrapLoop, 5.0, 0.5, 2.0), 1.5);
    // Mode 7 neither wraps nor holds: 1.0 + 0.5 stays 1.5, past the duration of 1.0.
    EXPECT_EQ(WrapLocalTime(7, 1.0, 0.5, 1.0), 1.5);
}

TEST_F(PlayableNodes, SetTimeKeepsThePreviousTimeOfBeforeTheFirstSetAndCanReachTheInputs)
{
    Playable* source = Make();
    Playable* top = Make();
    top->SetInputCount(1);
    ASSERT_TRUE(m_Graph.Connect(source, 0, top, 0));
    top->AdvanceTime(1.0);
    top->SetTime(3.0);
    // The second set comes before any advance, so the previous time stays 1.0, the time before
    // both sets, and does not become 3.0.
    top->SetTime(4.0);
    EXPECT_EQ(top->GetPreviousTime(), 1.0);
    EXPECT_EQ(top->GetTime(), 4.0);
    top->AdvanceTime(1.0);
    EXPECT_EQ(top->GetTime(), 4.0) << "a set time does not move in the next advance";
    EXPECT_FALSE(top->IsTimeSet());
    // Neither the advances nor the sets on top moved its input; passing a set time on has to be
    // switched on, as below.
    EXPECT_EQ(source->GetTime(), 0.0);

    top->SetPropagateSetTime(true);
    top->SetTime(2.0);
    EXPECT_EQ(source->GetTime(), 2.0);
}

TEST_F(PlayableNodes, DelaysAreNeverNegativeAndMakeThePlayableDelayed)
{
    Playable* playable = Make();
    struct Case
    {
        double set, stored;
    };
    // NaN becomes 0 here, unlike an input weight, which keeps it. The last case leaves a delay of
    // 0.5 in place, so the Pause that follows has something to clear.
    const Case cases[] = {{-3.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}, {0.5, 0.5}};
    for (const Case& c : cases)
    {
        playable->SetDelay(c.set);
        EXPECT_EQ(playable->GetDelay(), c.stored) << c.set;
    }
    playable->Pause();
    EXPECT_EQ(playable->GetDelay(), 0.0);
    // Set on a paused playable: a pending delay hides the paused state from GetPlayState until
    // Play or Pause clears it.
    playable->SetDelay(0.5);
    EXPECT_EQ(playable->GetPlayState(), kPlayableDelayed) << "whatever the stored state";
    playable->Play();
    EXPECT_EQ(playable->GetDelay(), 0.0);
    EXPECT_EQ(playable->GetPlayState(), kPlayablePlaying);
}

// The port nodes go back to the pool with their playables.
TEST(PlayablePorts, PlayablesReturnTheirPortNodes)
{
    // Called for its effect: the manager sets up the process's port pool, which has to be ready
    // before it is counted.
    GetPlayableManager();
    PlayablePortPool& pool = GetPlayablePortPool();
    // The pool is shared by the whole process, so the test measures the change from this count and
    // does not expect zero.
    const int32_t before = pool.CountInUse();
    {
        PlayableGraph graph;
        for (int i = 0; i < 3; ++i)
            graph.AddPlayable(new Playable(kPlayableKindPlain));
        EXPECT_EQ(pool.CountInUse(), before + 3);
    }
    EXPECT_EQ(pool.CountInUse(), before);
}

// Playables and outputs live under the label "Director", however their makers create
// them; the graph frees them under it.
TEST(PlayableMemory, PlayablesAndOutputsAreAllocatedUnderTheDirectorLabel)
{
    GetPlayableManager();
    PlayableGraph graph;
    // The port pool holds a free node, so the playable's ports take nothing new.
    graph.AddPlayable(new Playable(kPlayableKindPlain));
    // Sends the first playable's port node back to the pool before counting starts, ready for the
    // playable that is measured.
    graph.DestroyContents();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting this thread alone keeps allocations made elsewhere at the same time out of the
    // exact totals below.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    Playable* playable = new Playable(kPlayableKindPlain);
    // Read between the two creations, so each is charged separately: the total is 1 after the
    // playable and 2 after the output.
    const uint64_t afterPlayable = memory.GetLabelAllocationCount(kMemDirector);
    ScriptPlayableOutput* output = CreateScriptPlayableOutput(graph, "Out");
    const uint64_t afterOutput = memory.GetLabelAllocationCount(kMemDirector);
    memory.SetLabelCounting(false);
    // Added only once counting is off, so anything the graph allocates for itself is not counted.
    // It must still be added, as the graph is what frees it.
    graph.AddPlayable(playable);
    EXPECT_EQ(afterPlayable, 1u);
    EXPECT_EQ(afterOutput, 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(playable) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(output) % 16, 0u);
}
}

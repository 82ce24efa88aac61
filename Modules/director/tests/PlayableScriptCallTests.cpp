/*
 * Calls the managed playable API from native tests and checks what a script would see. Probe
 * methods in the QuarnTests namespace run a series of API calls and return one string, its parts
 * split by bars, holding results or exception texts. Some tests first build a graph natively and
 * pass handles to the probe by address; the last one queries native objects only. When no
 * scripting runtime can be had, the fixture's tests are skipped.
 */
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorScriptRuntime.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class PlayableScriptCalls : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!EnsureDirectorScriptRuntime())
            GTEST_SKIP() << "no scripting runtime";
    }
    // googletest runs this after a skipped SetUp too, so it may rely on nothing that SetUp made.
    // It runs the commands still queued in the manager, which would otherwise reach the next test.
    void TearDown() override { GetPlayableManager().ProcessPendingCommands(); }
    // The probe turns the exceptions it expects into text itself. One that escapes it lands in the
    // local pointer, which is not looked at, so it shows up only as a string that differs. The
    // result is copied into a std::string before the returned temporary goes away.
    static std::string Call(const char* method)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", "GraphCalls"), method);
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningString(&exception).c_str();
    }
};

TEST_F(PlayableScriptCalls, ADestroyedGraphIsInvalidAtOnceAndRaisesWhenDestroyedAgain)
{
    EXPECT_EQ(Call("DestroyTwice"), "True|False|InvalidOperationException: This PlayableGraph is invalid. It may have been deleted.");
    const std::string stale = "InvalidOperationException: This PlayableGraph is invalid. It may have been deleted.";
    EXPECT_EQ(Call("OnAStaleGraph"), stale + "|" + stale +
                                         "|InvalidOperationException: This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method."
                                         "|ArgumentNullException: The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid before you use them.");
}

TEST_F(PlayableScriptCalls, ScriptsBuildAGraphThroughHandles)
{
    EXPECT_EQ(Call("Build"),
        "True|2|1|1|True|True|True|True|ArgumentException: Playable Input Count cannot be a negative number."
        "|False Playing|True|ArgumentException: The playable passed as an argument is invalid. To create a valid playable, please use the appropriate Create method");
}

// A null or never-made playable handed to the graph's connect (as the destination),
// disconnect and destroy calls raises the graph's membership exception; nothing changes.
TEST_F(PlayableScriptCalls, GraphCallsWithoutAPlayableRaise)
{
    const std::string raised = "InvalidOperationException: The playable passed as an argument is invalid. It may have been deleted.|";
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += raised;
    EXPECT_EQ(Call("WithoutAPlayable"), expected + "1");
}

// A playable whose owner locked its inputs and weights: the connect, disconnect and
// indexed weight calls log and change nothing; the weight by input playable still works.
TEST_F(PlayableScriptCalls, LockedInputsAndWeightsAreRefusedWithTheirMessages)
{
    PlayableGraph* graph = new PlayableGraph();
    Playable* source = graph->CreatePlayable();
    Playable* locked = graph->CreatePlayable();
    locked->SetInputCount(1);
    // Connecting has to come after SetInputCount, which makes port 0, and before the locks, which
    // would refuse it. The weight 0.5 is the value that the refused call below must leave alone.
    ASSERT_TRUE(graph->Connect(source, 0, locked, 0, 0.5f));
    locked->SetLockFlags(Playable::kLockInputs | Playable::kLockWeights);
    // The call is given the addresses of these handles, so they have to live until the invoke has
    // returned.
    PlayableGraphHandle graphHandle = graph->GetHandle();
    PlayableHandle sourceHandle = source->GetHandle();
    PlayableHandle lockedHandle = locked->GetHandle();
    DirectorLogCapture log;
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", "GraphCalls"), "Locked");
    call.AddValuePointer(&graphHandle);
    call.AddValuePointer(&sourceHandle);
    call.AddValuePointer(&lockedHandle);
    ManagedObjectPtr exception = nullptr;
    // 0.5 is the weight from the native connect, unchanged by the refused indexed call; 0.75 is
    // what the call by input playable then stores.
    EXPECT_EQ(std::string(call.InvokeReturningString(&exception).c_str()), "False|0.5|0.75|False False");
    EXPECT_EQ(log.Count("Cannot change inputs on playables where canChangeInputs is false."), 2);
    EXPECT_EQ(log.Count("Cannot change weights on playables where canSetWeights is false."), 1);
    EXPECT_EQ(locked->GetInput(0).peer, source);
    delete graph;
}
}

namespace
{
// Each lock flag answers its own query: 1 inputs, 2 weights, 4 destruction.
TEST_F(PlayableScriptCalls, EachLockFlagAnswersItsQuery)
{
    struct Case
    {
        uint8_t flags;
        const char* answers;
    };
    // Flags combine as bits: 5 is 4 + 1, so inputs and destruction answer False while weights stay
    // True.
    const Case cases[] = {{0, "True True True"}, {1, "False True True"}, {2, "True False True"}, {4, "True True False"}, {5, "False True False"}};
    PlayableGraph* graph = new PlayableGraph();
    Playable* playable = graph->CreatePlayable();
    PlayableHandle handle = playable->GetHandle();
    for (const Case& c : cases)
    {
        // Setting replaces the earlier flags rather than adding to them: after the case 1, the
        // case 2 answers True for inputs again.
        playable->SetLockFlags(c.flags);
        ManagedMethodCall call;
        call.ConstructForMethodByName(scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", "GraphCalls"), "LockQueries");
        call.AddValuePointer(&handle);
        ManagedObjectPtr exception = nullptr;
        // The cast makes a failure print the flags as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(std::string(call.InvokeReturningString(&exception).c_str()), c.answers) << int(c.flags);
    }
    // Membership: a valid playable of another graph is not contained, and no exception.
    PlayableGraph* other = new PlayableGraph();
    EXPECT_TRUE(PlayableGraph::ContainsPlayable(graph->GetHandle(), handle));
    EXPECT_FALSE(PlayableGraph::ContainsPlayable(other->GetHandle(), handle));
    delete other;
    delete graph;
}

// Does for the GraphicsCalls probes what the fixture's Call does for GraphCalls, and likewise
// leaves an escaped exception unread.
std::string CallGraphics(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", "GraphicsCalls"), method);
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}

TEST_F(PlayableScriptCalls, GraphicsPlayablesAreNotMadeInADestroyedGraph)
{
    const std::string stale = "InvalidOperationException: This PlayableGraph is invalid. It may have been deleted.";
    EXPECT_EQ(CallGraphics("InADestroyedGraph"), stale + "|" + stale + "|" + stale + "|" + stale);
}

// A mixer has two inputs; each class test answers for its own class only; a null camera
// or material is stored as none; the texture output joins the graph's outputs.
TEST_F(PlayableScriptCalls, GraphicsPlayablesAreMadeClassifiedAndConfigured)
{
    EXPECT_EQ(CallGraphics("CreateAndClassify"),
        "2|3|True False False True False|True|3|-7|True|True|1|True|True"
        "|ArgumentNullException: The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid before you use them.");
}

// Outputs are counted and picked by their managed type in list order; a playable
// answers the managed type of its class.
TEST_F(PlayableScriptCalls, OutputsAndPlayablesAnswerTheirManagedTypes)
{
    PlayableGraph graph;
    ScriptPlayableOutput* first = CreateScriptPlayableOutput(graph, "A");
    // This output sits between the two script outputs, so a place in the list and a place among
    // outputs of one type are different numbers. The constructor alone adds it to the graph, as
    // the count of 1 below shows.
    CountingOutput* plain = new CountingOutput(&graph, kPlayableOutputAnimation);
    ScriptPlayableOutput* second = CreateScriptPlayableOutput(graph, "B");
    const ManagedObjectPtr scriptType = first->GetOutputType();
    const ManagedObjectPtr baseType = plain->GetOutputType();
    ASSERT_NE(scriptType, nullptr);
    ASSERT_NE(baseType, nullptr);
    EXPECT_NE(scriptType, baseType);

    EXPECT_EQ(graph.GetOutputCountByType(scriptType), 2);
    EXPECT_EQ(graph.GetOutputCountByType(baseType), 1);
    EXPECT_EQ(graph.GetOutputCountByType(nullptr), 0);
    struct Pick
    {
        ManagedObjectPtr type;
        int32_t n;
        PlayableOutput* expected;
    };
    // The index counts within one type: script index 1 gives the second script output, though it
    // is third in the list. An index equal to the count, a negative one and a null type all give
    // null.
    const Pick picks[] = {{scriptType, 0, first}, {scriptType, 1, second}, {scriptType, 2, nullptr}, {scriptType, -1, nullptr},
        {baseType, 0, plain}, {baseType, 1, nullptr}, {nullptr, 0, nullptr}};
    for (const Pick& pick : picks)
        EXPECT_EQ(graph.GetOutputByType(pick.type, pick.n), pick.expected) << pick.n;

    Playable* playable = graph.CreatePlayable();
    EXPECT_EQ(playable->GetPlayableType(), scripting::GetTypeObjectOfClass(GetCoreScriptingClasses().Class(103)));
}
} // namespace

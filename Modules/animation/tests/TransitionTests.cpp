/*
 * Checks how transitions between states are chosen: conditions tested against parameter values,
 * exit times crossed within a step, the search through a transition list, selector chains followed
 * to a state, and the order of interruption lists. TransitionFixture owns the heap, the constants
 * and the parameter values and wires them into the input and workspace structures the calls take,
 * while RecordingSink plays the Animator's end of the messages. Tests that need a state machine
 * add their selectors first and then call Machine(), which takes the selector list as it stands at
 * that moment.
 */
#include "Modules/animation/AnimationPlayables.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/statemachine/Transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Records the state machine messages; the Animator goes away after a given count.
class RecordingSink final : public StateMachineMessageSink
{
public:
    bool IsAnimatorValid() const override { return valid; }
    bool WantsStateMachineMessages() const override { return true; }
    bool AreStateMachineMessagesSuppressed() const override { return false; }
    void SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag) override
    {
        messages.push_back({fullPathID, uint32_t(layerIndex), flag});
        if (messages.size() == goneAfter)
            valid = false;
    }
    struct Message
    {
        uint32_t path, layer, flag;
    };
    std::vector<Message> messages;
    // Zero means the Animator stays: the comparison follows a push, when the size is at least 1.
    size_t goneAfter = 0;
    bool valid = true;
};

// Parameters: 1 float Speed, 2 int Count, 3 trigger Jump, 4 bool Grounded.
struct TransitionFixture
{
    HeapRuntimeAllocator heap{kMemAnimation};
    ValueArrayConstant* parameters = nullptr;
    ValueArray* values = nullptr;
    // The workspace keeps the address of this pointer, and the input keeps addresses of other
    // members, so a fixture must stay where it was constructed and not be copied.
    bool* mask = nullptr;
    bool maskStorage[2] = {false, false};
    std::vector<ConditionConstant*> conditions;
    std::vector<TransitionConstant*> transitions;
    std::vector<SelectorTransitionConstant*> selectorTransitions;
    std::vector<SelectorStateConstant*> selectors;
    std::vector<StateConstant*> states;
    StateMachineConstant* machine = nullptr;
    StateMachineMemory* memory = nullptr;
    StateMachineWorkspace workspace;
    StateMachineOutput output;
    StateMachineInput input;
    StateRequest request;
    RecordingSink sink;

    TransitionFixture()
    {
        // Values are stored per type, so the trigger and the bool share one array: ID 3 is
        // m_BoolValues[0] and ID 4 is m_BoolValues[1].
        const uint32_t types[4] = {kFloatType, kInt32Type, kTriggerType, kBoolType};
        parameters = CreateValueArrayConstantFromTypes(types, 4, heap);
        for (uint32_t i = 0; i < 4; ++i)
            parameters->m_ValueArray[i].m_ID = i + 1;
        values = CreateValueArray(parameters, heap);
        mask = maskStorage;
        workspace.m_TriggerResetMask = &mask;
        workspace.m_ValuesConstant = parameters;
        input.m_Values = values;
        input.m_StateRequest = &request;
        input.m_MessageSink = &sink;
        input.m_LayerIndex = 2;
    }
    ~TransitionFixture()
    {
        // Teardown runs from the users down to what they were built from: memory, machine, states,
        // selectors, their transitions, conditions, and last the values before the constant that
        // laid them out.
        DestroyStateMachineMemory(memory, heap);
        DestroyStateMachineConstant(machine, heap);
        for (StateConstant* state : states)
            DestroyStateConstant(state, heap);
        for (SelectorStateConstant* selector : selectors)
            DestroySelectorStateConstant(selector, heap);
        for (SelectorTransitionConstant* transition : selectorTransitions)
            DestroySelectorTransitionConstant(transition, heap);
        for (TransitionConstant* transition : transitions)
            DestroyTransitionConstant(transition, heap);
        for (ConditionConstant* condition : conditions)
            DestroyConditionConstant(condition, heap);
        CallOptionalAllocatorFree(values, heap);
        DestroyValueArrayConstant(parameters, heap);
    }
    ConditionConstant* Condition(uint32_t mode, uint32_t id, float threshold = 0.0f)
    {
        // The vector holds pointers, so a returned condition stays valid when later additions make
        // the vector grow.
        conditions.push_back(CreateConditionConstant(mode, id, threshold, heap));
        return conditions.back();
    }
    TransitionConstant* Transition(uint32_t destination, std::vector<ConditionConstant*> with, bool hasExitTime = false, float exitTime = 0.9f)
    {
        // The 0.125 is what the list search test reads back as the request's normalized time. An
        // exit time is passed even when hasExitTime is false, so a test can check that it is then
        // ignored.
        transitions.push_back(CreateTransitionConstant(with.data(), uint32_t(with.size()), destination, 0.25f, 0.125f, exitTime, hasExitTime, false,
            kInterruptionNone, true, false, 0, 0, 0, heap));
        return transitions.back();
    }
    SelectorStateConstant* Selector(bool entry, uint32_t path, std::vector<std::pair<uint32_t, std::vector<ConditionConstant*>>> out)
    {
        std::vector<SelectorTransitionConstant*> made;
        for (auto& [destination, with] : out)
        {
            selectorTransitions.push_back(CreateSelectorTransitionConstant(with.data(), uint32_t(with.size()), destination, heap));
            made.push_back(selectorTransitions.back());
        }
        // Selectors are addressed by the order in which they are added: the first becomes
        // destination 30000, the second 30001, and so on.
        selectors.push_back(CreateSelectorStateConstant(made.data(), uint32_t(made.size()), path, entry, heap));
        return selectors.back();
    }
    // Three states without motion; state 0 current.
    void Machine()
    {
        for (uint32_t i = 0; i < 3; ++i)
            states.push_back(CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, nullptr, 0, i + 1, 0, 0, 0, false, heap));
        machine = CreateStateMachineConstant(states.data(), 3, 0, nullptr, 0, selectors.data(), uint32_t(selectors.size()), 0, heap);
        memory = CreateStateMachineMemory(*machine, heap);
        // Two seconds per normalized unit, so an overshoot of 0.05 in normalized time is 0.1
        // seconds.
        memory->m_CurrentStateDuration = 2.0f;
    }
    // Times are given as current, then previous: the default step runs from 0.4 to 0.5. The result
    // is true when a transition was started, and the details are then found in memory, request and
    // output.
    bool Search(std::vector<TransitionConstant*> list, TransitionTimes times = {0.5f, 0.4f})
    {
        std::vector<OffsetPtr<TransitionConstant>> pointers(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            pointers[i].Set(list[i]);
        TransitionResult result;
        return EvaluateTransitionList(pointers.data(), uint32_t(list.size()), times, result, parameters, *machine, input, output, *memory, workspace, 0);
    }
};

TEST(Transitions, ConditionsOnEachParameterType)
{
    TransitionFixture f;
    f.values->m_FloatValues[0] = 0.75f;
    f.values->m_IntValues[0] = 3;
    f.values->m_BoolValues[0] = true; // the trigger
    struct Case
    {
        const char* name;
        uint32_t mode, id;
        float threshold;
        bool passes;
    };
    // Rows that fail show that a mode only works on matching types. Equals fails on a float even
    // at exactly 0.75, and greater than -1 fails on a bool, although false taken as 0 would pass.
    // NaN differs from every number, so 3 passes not-equal. An unknown ID or mode fails.
    for (const Case& c : {Case{"float greater", kConditionGreater, 1, 0.5f, true}, {"float less", kConditionLess, 1, 0.5f, false},
             {"float equals never", kConditionEquals, 1, 0.75f, false}, {"int 3 greater 2.5", kConditionGreater, 2, 2.5f, true},
             {"int 3 equals 3.0", kConditionEquals, 2, 3.0f, true}, {"int not equal NaN", kConditionNotEqual, 2, std::nanf(""), true},
             {"trigger if", kConditionIf, 3, 0, true}, {"bool if not", kConditionIfNot, 4, 0, true}, {"if on a float", kConditionIf, 1, 0, false},
             {"greater on a bool", kConditionGreater, 4, -1, false}, {"missing parameter", kConditionIf, 9, 0, false}, {"mode 5", 5, 1, 0, false}})
    {
        SCOPED_TRACE(c.name);
        ConditionConstant condition;
        condition.m_ConditionMode = c.mode;
        condition.m_EventID = c.id;
        condition.m_EventThreshold = c.threshold;
        EXPECT_EQ(EvaluateCondition(condition, f.parameters, *f.values), c.passes);
    }
}

TEST(Transitions, ExitTimesCrossedDuringTheStep)
{
    TransitionFixture f;
    ConditionConstant* never = f.Condition(kConditionLess, 1, -100.0f);
    struct Case
    {
        float exitTime, previous, current;
        bool withFailingCondition;
        bool passes;
        float overshoot;
    };
    // An exit time below 1 repeats each loop: 0.75 is crossed again at 1.75, so a step from 1.7 to
    // 1.8 overshoots by 0.05. From 1 upwards it counts once: 2.5 passes between 2.4 and 2.6 but
    // not between 3.4 and 3.6. The last row crosses its exit time and still reports the overshoot,
    // although the condition keeps it from passing.
    for (const Case& c : {Case{0.75f, 1.7f, 1.8f, false, true, 0.05f}, {0.75f, 0.9f, 1.8f, false, true, 0.05f}, {2.5f, 2.4f, 2.6f, false, true, 0.1f},
             {2.5f, 3.4f, 3.6f, false, false, 0.0f}, {0.75f, 0.5f, 0.7f, false, false, 0.0f}, {0.75f, 0.7f, 0.8f, true, false, 0.05f}})
    {
        SCOPED_TRACE(testing::Message() << c.exitTime << " from " << c.previous << " to " << c.current);
        TransitionConstant* transition = f.Transition(1, c.withFailingCondition ? std::vector<ConditionConstant*>{never} : std::vector<ConditionConstant*>{},
            true, c.exitTime);
        // Starts with values no row expects together, so the evaluation has to write both fields
        // even when nothing is crossed.
        TransitionResult result{true, 9.0f};
        EvaluateTransition(*transition, {c.current, c.previous}, result, f.parameters, *f.values);
        EXPECT_EQ(result.passed, c.passes);
        EXPECT_NEAR(result.overshoot, c.overshoot, 1e-5f);
    }
    // No exit time and no condition: never.
    TransitionResult result;
    // The step from 0.85 to 0.95 crosses the helper's default exit time of 0.9, which must not
    // count while hasExitTime is false.
    EvaluateTransition(*f.Transition(1, {}), {0.95f, 0.85f}, result, f.parameters, *f.values);
    EXPECT_FALSE(result.passed);
}

TEST(Transitions, ListSearchStartsTheFirstPassingTransition)
{
    TransitionFixture f;
    f.Machine();
    f.values->m_BoolValues[0] = true; // Jump
    ConditionConstant* jump = f.Condition(kConditionIf, 3);
    ConditionConstant* fast = f.Condition(kConditionGreater, 1, -1.0f);
    // A passing self transition is skipped (its trigger stays), then the first of two.
    TransitionConstant* self = f.Transition(0, {jump});
    TransitionConstant* first = f.Transition(2, {fast});
    // This one would pass too and uses the trigger, so the clear reset mask below also shows that
    // the search stopped before consuming it.
    TransitionConstant* second = f.Transition(1, {jump});
    ASSERT_TRUE(f.Search({self, first, second}));
    EXPECT_FALSE(f.maskStorage[0]);
    EXPECT_TRUE(f.memory->m_InTransition);
    EXPECT_EQ(f.memory->m_NextStateIndex, 2u);
    // The index is the position in the searched list, where the skipped self transition still
    // counts as 0.
    EXPECT_EQ(f.memory->m_TransitionIndex, 1);
    EXPECT_EQ(f.memory->m_TransitionSourceStateIndex, 0);
    // Without an exit time the transition starts at the step's current time, 0.5.
    EXPECT_EQ(f.memory->m_TransitionStartTime, 0.5f);
    EXPECT_TRUE(f.memory->m_ActiveGotoState);
    EXPECT_EQ(f.request.m_NormalizedTime, 0.125f);
    EXPECT_EQ(f.output.m_NextStateMessages, kStateMessagesEnter);

    // In a transition the self transition may start, and its trigger is consumed.
    ASSERT_TRUE(f.Search({self}));
    // Relies on the memory left by the first search, whose running transition is what lets state 0
    // be a destination now.
    EXPECT_TRUE(f.maskStorage[0]);
    EXPECT_EQ(f.memory->m_NextStateIndex, 0u);
}

// The exit-time overshoot becomes the next state's start offset in seconds of the
// state left; a state that never moves (speed 0, infinite duration) hands none.
TEST(Transitions, ExitOvershootHandsSecondsToTheNextState)
{
    for (float duration : {2.0f, INFINITY})
    {
        SCOPED_TRACE(duration);
        TransitionFixture f;
        f.Machine();
        f.memory->m_CurrentStateDuration = duration;
        TransitionConstant* onExit = f.Transition(1, {}, true, 0.75f);
        ASSERT_TRUE(f.Search({onExit}, {0.8f, 0.7f}));
        // The start is put back to the exit time itself, not the 0.8 at which the step ended.
        EXPECT_EQ(f.memory->m_TransitionStartTime, 0.75f);
        // The step passes 0.75 by 0.05, which at 2 seconds per unit is 0.1 seconds. Multiplying by
        // an infinite duration would give infinity, so that case must yield 0.
        EXPECT_NEAR(f.request.m_TimeOffset, std::isinf(duration) ? 0.0f : 0.1f, 1e-6f);
        EXPECT_EQ(f.request.m_StateID, 0u);
    }
}

TEST(Transitions, SelectorsResolveToAState)
{
    TransitionFixture f;
    f.values->m_BoolValues[1] = false; // Grounded
    ConditionConstant* grounded = f.Condition(kConditionIf, 4);
    // 30000: an entry whose only transition fails; 30001: an exit going to the entry
    // of 30002, which goes to state 2; 30003 and 30004 go round in a circle.
    f.Selector(true, 70, {{1, {grounded}}});
    f.Selector(false, 71, {{30002, {}}});
    f.Selector(true, 72, {{2, {}}});
    f.Selector(true, 73, {{30004, {}}});
    f.Selector(true, 74, {{30003, {}}});
    // Must follow the Selector calls, since the machine is created from the selectors collected so
    // far.
    f.Machine();
    struct Case
    {
        uint32_t destination, state, type;
        size_t messages;
    };
    // The type starts at 1, and passing an entry adds 2 and an exit adds 4: 30001 goes through
    // both and ends at 7 with one message for each. A selector without a passing transition falls
    // back to state 0, as does the circle, which is given up after six messages.
    for (const Case& c : {Case{30000, 0, 3, 1}, {30001, 2, 7, 2}, {kNoDestination, 0, 1, 0}, {1, 1, 1, 0}, {30003, 0, 3, 6}})
    {
        SCOPED_TRACE(c.destination);
        f.sink.messages.clear();
        f.memory->m_TransitionType = 1;
        EXPECT_EQ(ResolveDestinationState(*f.machine, f.parameters, *f.values, c.destination, f.input, *f.memory, f.workspace), c.state);
        EXPECT_EQ(f.memory->m_TransitionType, c.type);
        EXPECT_EQ(f.sink.messages.size(), c.messages);
    }
    f.sink.messages.clear();
    ResolveDestinationState(*f.machine, f.parameters, *f.values, 30001, f.input, *f.memory, f.workspace);
    ASSERT_EQ(f.sink.messages.size(), 2u);
    EXPECT_EQ(f.sink.messages[0].path, 71u);
    EXPECT_EQ(f.sink.messages[0].flag, 64u);
    EXPECT_EQ(f.sink.messages[0].layer, 2u);
    EXPECT_EQ(f.sink.messages[1].flag, 32u);

    // The Animator going away during the messages stops the resolution and the search.
    f.sink.goneAfter = 1;
    // The sink compares the message count for equality, so the two old messages must go or the
    // count would never be 1.
    f.sink.messages.clear();
    EXPECT_EQ(ResolveDestinationState(*f.machine, f.parameters, *f.values, 30001, f.input, *f.memory, f.workspace), 0u);
    f.sink.valid = false;
    f.memory->m_InTransition = false;
    // Grounded is false, so the condition itself passes and only the missing Animator can make the
    // search fail.
    EXPECT_FALSE(f.Search({f.Transition(30001, {f.Condition(kConditionIfNot, 4)})}));
}

TEST(Transitions, InterruptionListOrder)
{
    struct Case
    {
        int32_t source, count, kind1, kind2;
    };
    // Kind 0 takes the first position for each source, then 1 for the source state's list and 2
    // for the destination state's, in the order the setting names. Values outside the known
    // settings, 7 and -1, give a count of 0.
    for (const Case& c : {Case{kInterruptionNone, 0, 0, 0}, {kInterruptionSource, 2, 1, 0}, {kInterruptionDestination, 2, 2, 0},
             {kInterruptionSourceThenDestination, 3, 1, 2}, {kInterruptionDestinationThenSource, 3, 2, 1}, {7, 0, 0, 0}, {-1, 0, 0, 0}})
    {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(GetInterruptionListCount(c.source), c.count);
        EXPECT_EQ(GetInterruptionListKind(c.source, 0), 0);
        // Kinds and positions are checked as inverses of each other, but only for slots the count
        // covers, since the zeros in shorter rows are fillers.
        if (c.count >= 2)
        {
            EXPECT_EQ(GetInterruptionListKind(c.source, 1), c.kind1);
            EXPECT_EQ(GetInterruptionListPosition(c.source, c.kind1), 1);
        }
        if (c.count == 3)
        {
            EXPECT_EQ(GetInterruptionListKind(c.source, 2), c.kind2);
            EXPECT_EQ(GetInterruptionListPosition(c.source, c.kind2), 2);
        }
        EXPECT_EQ(GetInterruptionListPosition(c.source, 0), 0);
    }
    // A list that the setting leaves out has no position, reported as -1.
    EXPECT_EQ(GetInterruptionListPosition(kInterruptionSource, kDestinationStateList), -1);
}
} // namespace

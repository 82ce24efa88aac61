/*
 * Builds small state machines in memory and checks their creation, lookups, stored forms and
 * per-instance memory. A builder creates the records from the conditions up to the machine and
 * destroys them when the test ends. Storage tests write a record to a byte stream, read it back
 * directly or through a type tree, and compare the fields; setting the tree's root version makes
 * the same bytes pass as older data. Spoiled indices and shortened streams have to be reported by
 * the read. The last test checks after which fields the stored form is padded.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/tests/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animtest;

namespace
{
// Records made for a test, freed with it (children before the records pointing to them
// are freed in reverse order of making).
struct MachineBuilder
{
    // The destructor body still uses this heap; members are destroyed after that body has run, so
    // it is available for the whole clean-up.
    HeapRuntimeAllocator heap{kMemAnimation};
    std::vector<ConditionConstant*> conditions;
    std::vector<TransitionConstant*> transitions;
    std::vector<StateConstant*> states;
    std::vector<BlendTreeConstant*> trees;
    std::vector<SelectorStateConstant*> selectors;
    std::vector<SelectorTransitionConstant*> selectorTransitions;
    std::vector<StateMachineConstant*> machines;

    // The builder keeps ownership of what it returns. Callers pass the pointer on to other records
    // and must not destroy it.
    ConditionConstant* Condition(uint32_t mode, uint32_t id, float threshold)
    {
        conditions.push_back(CreateConditionConstant(mode, id, threshold, heap));
        return conditions.back();
    }
    // The destination and the conditions vary; the rest is fixed. The full path id is 11 for each
    // transition made here, which the round-trip test reads back.
    TransitionConstant* Transition(uint32_t destination, std::vector<ConditionConstant*> with = {})
    {
        transitions.push_back(CreateTransitionConstant(with.data(), uint32_t(with.size()), destination, 0.25f, 0.0f, 0.9f, false, true, kInterruptionNone, true,
            false, 11, 12, 13, heap));
        return transitions.back();
    }
    // Takes one motion per motion set, where null means no tree for that set. The full path id is
    // 100 + nameID, so a state named 6 is also found under 106.
    StateConstant* State(uint32_t nameID, uint32_t pathID, std::vector<BlendTreeConstant*> motions, std::vector<TransitionConstant*> out = {})
    {
        states.push_back(CreateStateConstant(out.data(), uint32_t(out.size()), 0, true, true, false, 1.0f, 0.0f, 0, 0, 0, motions.data(),
            uint32_t(motions.size()), nameID, pathID, 100 + nameID, 0, true, heap));
        return states.back();
    }
    BlendTreeConstant* Tree(uint32_t clip)
    {
        trees.push_back(CreateSingleClipBlendTree(clip, heap));
        return trees.back();
    }
    // A tree of childless leaves with these clip indices.
    BlendTreeConstant* Leaves(std::vector<uint32_t> clips)
    {
        // Leaf i carries clips[i]; the renumbering test reads the nodes back in this order.
        std::vector<BlendTreeNodeConstant*> nodes;
        for (uint32_t clip : clips)
            nodes.push_back(CreateBlendTreeLeafNode(clip, false, heap, 1.0f, 0.0f));
        trees.push_back(CreateBlendTreeConstant(nodes.data(), uint32_t(nodes.size()), heap));
        return trees.back();
    }
    // By default a machine has no any-state transitions, no selectors and one motion set. The
    // motion set count should match the number of motions given to its states.
    StateMachineConstant* Machine(std::vector<StateConstant*> with, uint32_t defaultState, std::vector<TransitionConstant*> any = {},
        std::vector<SelectorStateConstant*> selectorStates = {}, uint32_t motionSets = 1)
    {
        machines.push_back(CreateStateMachineConstant(with.data(), uint32_t(with.size()), defaultState, any.data(), uint32_t(any.size()),
            selectorStates.data(), uint32_t(selectorStates.size()), motionSets, heap));
        return machines.back();
    }
    ~MachineBuilder()
    {
        // A record goes before the records it points to: machines, then states, then trees and
        // transitions, and conditions last. Two records may share a child, since each was listed
        // once when made and is destroyed once from that list.
        for (StateMachineConstant* machine : machines)
            DestroyStateMachineConstant(machine, heap);
        for (StateConstant* state : states)
            DestroyStateConstant(state, heap);
        for (BlendTreeConstant* tree : trees)
            DestroyBlendTreeConstant(tree, heap);
        for (SelectorStateConstant* selector : selectors)
            DestroySelectorStateConstant(selector, heap);
        for (SelectorTransitionConstant* transition : selectorTransitions)
            DestroySelectorTransitionConstant(transition, heap);
        for (TransitionConstant* transition : transitions)
            DestroyTransitionConstant(transition, heap);
        for (ConditionConstant* condition : conditions)
            DestroyConditionConstant(condition, heap);
    }
};

TEST(StateMachineConstant, CreationAndLookups)
{
    MachineBuilder b;
    // State 0's path id and state 2's name id are both 77: the first state wins.
    BlendTreeConstant* a = b.Tree(0);
    BlendTreeConstant* c = b.Tree(1);
    StateConstant* first = b.State(5, 77, {a, nullptr, c});
    // Three motion sets, so each state lists three motions even where all of them are null.
    StateMachineConstant* machine = b.Machine({first, b.State(6, 8, {nullptr, nullptr, nullptr}), b.State(77, 9, {nullptr, nullptr, nullptr})}, 1, {}, {}, 3);
    const StateConstant* found = nullptr;
    EXPECT_EQ(FindStateIndex(*machine, 77, &found), 0);
    EXPECT_EQ(found, first);
    EXPECT_EQ(FindStateIndex(*machine, 106), 1); // full path id of state 1
    // The out pointer still holds the first state from the lookup above, so the null below must
    // have been written by this failed lookup.
    EXPECT_EQ(FindStateIndex(*machine, 4242, &found), -1);
    EXPECT_EQ(found, nullptr);
    // The default state 0 names no real state here; the lookup has to cope with an empty list.
    StateMachineConstant* empty = b.Machine({}, 0);
    EXPECT_EQ(FindStateIndex(*empty, 0), -1);

    ASSERT_EQ(first->m_BlendTreeConstantIndexCount, 3u);
    // The trees are packed without the null, and the index array maps motion sets to them: {a,
    // null, c} gives two trees and the indices 0, -1, 1.
    EXPECT_EQ(first->m_BlendTreeConstantIndexArray[0], 0);
    EXPECT_EQ(first->m_BlendTreeConstantIndexArray[1], -1);
    EXPECT_EQ(first->m_BlendTreeConstantIndexArray[2], 1);
    ASSERT_EQ(first->m_BlendTreeConstantCount, 2u);
    EXPECT_EQ(GetBlendTreeConstant(*first, 0), a);
    EXPECT_EQ(GetBlendTreeConstant(*first, 1), nullptr);
    // Motion set 2 goes through index 1 to the second tree. Using the set number directly would
    // run past the two trees.
    EXPECT_EQ(GetBlendTreeConstant(*first, 2), c);
    EXPECT_TRUE(IsStateMachineConstantValid(*machine));

    // The id and threshold expected after creation. Each condition is created with 9 and 2.5,
    // whatever the mode.
    struct Case
    {
        uint32_t mode;
        uint32_t id;
        float threshold;
    };
    // Modes 5 and 99 drop both values, kConditionIf keeps the id but not the threshold, and the
    // two comparing modes keep both.
    for (const Case& c : {Case{5, 0, 0}, {kConditionIf, 9, 0}, {kConditionGreater, 9, 2.5f}, {kConditionNotEqual, 9, 2.5f}, {99, 0, 0}})
    {
        SCOPED_TRACE(c.mode);
        const ConditionConstant* condition = b.Condition(c.mode, 9, 2.5f);
        EXPECT_EQ(condition->m_ConditionMode, c.mode);
        EXPECT_EQ(condition->m_EventID, c.id);
        EXPECT_EQ(condition->m_EventThreshold, c.threshold);
    }
}

// A transition as older data stored it: no exit time, no ordered interruption.
struct OldTransition
{
    // Carries the type name of the current record, so the generated tree describes the same type
    // with fewer fields.
    static const char* GetTypeString() { return "TransitionConstant"; }
    uint32_t m_DestinationState = 3;
    float m_TransitionDuration = 0.5f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_DestinationState, "m_DestinationState");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
    }
};

// A state that named its path "m_ID".
struct OldState
{
    static const char* GetTypeString() { return "StateConstant"; }
    // Holds a value that is not a default, so finding 55 in m_PathID shows that it came from the
    // data.
    uint32_t m_ID = 55;
    float m_CycleOffset = 0.5f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
    }
};

TEST(StateMachineConstant, OlderStoredForms)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    // What the reads allocate comes from this arena and is released with it, so the records read
    // need no destroy calls.
    LinearRuntimeAllocator linear(4096, kMemAnimation);
    OldTransition old;
    // The fields the data lacks keep the defaults.
    TransitionConstant transition;
    const TransitionConstant fresh;
    // Fields are matched by name through the old tree, so the two stored ones arrive and the
    // others are left alone.
    EXPECT_FALSE(ReadThroughTree(transition, GenerateTree(old), WriteStreamed(old, &heap), &linear).outOfBounds);
    EXPECT_EQ(transition.m_DestinationState, 3u);
    EXPECT_EQ(transition.m_TransitionDuration, 0.5f);
    // Compared with a fresh record to show that the field was untouched, and then with 0.9 to pin
    // the default itself.
    EXPECT_EQ(transition.m_ExitTime, fresh.m_ExitTime);
    EXPECT_FLOAT_EQ(transition.m_ExitTime, 0.9f);
    EXPECT_TRUE(transition.m_OrderedInterruption);

    // Has to come before the reads, which rely on it to bring the stored m_ID into m_PathID.
    RegisterStateConstantRenames();
    OldState oldState;
    for (int16_t version : {int16_t(1), StateConstant::kVersion})
    {
        SCOPED_TRACE(version);
        TypeTree tree = GenerateTree(oldState);
        // The bytes are the same in both rounds; the root version alone decides how they are
        // interpreted.
        tree.m_Nodes[0].m_Version = version;
        StateConstant state;
        EXPECT_FALSE(ReadThroughTree(state, tree, WriteStreamed(oldState, &heap), &linear).outOfBounds);
        EXPECT_EQ(state.m_PathID, 55u);
        // The rename applies to both versions, but version 1 discards the stored cycle offset of
        // 0.5 and leaves 0.
        EXPECT_EQ(state.m_CycleOffset, version == 1 ? 0.0f : 0.5f);
    }
}

// A state as versions 2 and older stored it: the fields of today and a leaf info per
// motion set.
struct StateWithLeafInfos
{
    static const char* GetTypeString() { return "StateConstant"; }
    // Borrowed from the builder. It must be set before a tree is generated or the record is
    // written, since Transfer dereferences it.
    StateConstant* state = nullptr;
    dynamic_array<LeafInfoConstant> m_LeafInfoArray{kMemTempAlloc};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The current fields go first and the leaf infos last; the stored bytes follow this order.
        state->Transfer(transfer);
        transfer.Transfer(m_LeafInfoArray, "m_LeafInfoArray");
    }
};

TEST(StateMachineConstant, OlderStatesRenumberTheirLeafClips)
{
    struct Info
    {
        // Old clip ids. A clip found at position p becomes p plus the offset.
        std::vector<uint32_t> ids;
        uint32_t offset;
    };
    struct Case
    {
        const char* name;
        int16_t version;
        // Limits how many leaf infos count, without limiting the trees that get renumbered.
        uint32_t motionSets; // stored indices; the state's two trees stay either way
        std::vector<Info> infos;
        std::vector<uint32_t> first;  // tree 0 after reading, stored {5, 7, 9}
        uint32_t second;              // tree 1 after reading, stored 5
    };
    // In the first case the ids {9, 5} with offset 10 turn 9 into 10 and 5 into 11, while 7 has no
    // match and stays. In the second, 5 is found last at position 2 and becomes 2; 7 would become
    // 1 by the first entry, but the second entry gives 0 + 30. Matches are made against the stored
    // ids, so a new number is not looked up again.
    const Case cases[] = {
        {"a match and no match", 2, 2, {{{9, 5}, 10}}, {11, 7, 10}, 11},
        {"the last of two matches wins", 2, 2, {{{5, 7, 5}, 0}, {{7}, 30}}, {2, 30, 9}, 2},
        {"entries past the motion sets are ignored", 2, 2, {{{1}, 0}, {{2}, 0}, {{5, 9}, 40}}, {5, 7, 9}, 5},
        {"an empty entry and offsets past the clips", 1, 2, {{{}, 3}, {{7}, 0xFFFFFFF0u}}, {5, 0xFFFFFFF0u, 9}, 5},
        {"no motion sets", 2, 0, {{{5}, 1}}, {5, 7, 9}, 5},
        {"today's layout has no leaf infos", StateConstant::kVersion, 2, {{{5}, 1}}, {5, 7, 9}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MachineBuilder b;
        StateConstant* state = b.State(1, 2, {b.Leaves({5, 7, 9}), b.Leaves({5})});
        state->m_CycleOffset = 0.5f;
        // Shortens the stored index list and leaves the trees in place. With 0, both trees are
        // still written and read, but no leaf info applies to them.
        state->m_BlendTreeConstantIndexCount = c.motionSets;
        StateWithLeafInfos old;
        old.state = state;
        for (const Info& info : c.infos)
        {
            LeafInfoConstant& entry = old.m_LeafInfoArray.emplace_back();
            entry.m_IDArray.assign(info.ids.data(), info.ids.data() + info.ids.size());
            entry.m_IndexOffset = info.offset;
        }
        TypeTree tree = GenerateTree(old);
        // Set after generating the tree and before reading. With the current version the leaf
        // infos are in the stream but have no effect on the clips.
        tree.m_Nodes[0].m_Version = c.version;
        const std::vector<uint8_t> stream = WriteStreamed(old, &b.heap);

        LinearRuntimeAllocator linear(4096, kMemAnimation);
        StateConstant read;
        ASSERT_FALSE(ReadThroughTree(read, tree, stream, &linear).outOfBounds);
        ASSERT_EQ(read.m_BlendTreeConstantCount, 2u);
        const BlendTreeConstant& first = *read.m_BlendTreeConstantArray[0];
        ASSERT_EQ(first.m_NodeCount, 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(first.GetNode(i)->m_ClipID, c.first[i]) << "node " << i;
        // One set of infos serves both trees: the lone clip 5 here gets the same number as the 5
        // in the first tree.
        EXPECT_EQ(read.m_BlendTreeConstantArray[1]->GetNode(0)->m_ClipID, c.second);
        EXPECT_EQ(read.m_CycleOffset, c.version <= 1 ? 0.0f : 0.5f);

        // Cut anywhere, the old form fails cleanly (today's skips the leaf infos).
        for (size_t length = 0; c.version <= 2 && length < stream.size(); length += 3)
        {
            // A new arena per cut, so that memory taken by failed reads does not add up.
            LinearRuntimeAllocator cutArena(4096, kMemAnimation);
            StateConstant cut;
            EXPECT_TRUE(ReadThroughTree(cut, tree, std::vector<uint8_t>(stream.begin(), stream.begin() + long(length)), &cutArena).outOfBounds)
                << length;
        }
    }
}

TEST(StateMachineConstant, StoredMachinesRoundTripAndBadIndicesAreRejected)
{
    MachineBuilder b;
    ConditionConstant* fast = b.Condition(kConditionGreater, 1, 0.5f);
    // The two states lead to each other and the any-state transition leads to state 1, so the
    // destinations are valid as built. The cases below break one index at a time.
    StateMachineConstant* machine =
        b.Machine({b.State(1, 1, {b.Tree(0)}, {b.Transition(1, {fast})}), b.State(2, 2, {b.Tree(1)}, {b.Transition(0)})}, 0, {b.Transition(1)});
    const std::vector<uint8_t> stream = WriteStreamed(*machine, &b.heap);
    {
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        StateMachineConstant read;
        ASSERT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
        ASSERT_EQ(read.m_StateConstantCount, 2u);
        // Follows state, transition and condition, which shows that nested records are restored
        // and not just the top one.
        EXPECT_EQ(read.GetState(0).m_TransitionConstantArray[0]->m_ConditionConstantArray[0]->m_EventThreshold, 0.5f);
        EXPECT_EQ(read.m_AnyStateTransitionConstantArray[0]->m_FullPathID, 11u);
        EXPECT_EQ(GetBlendTreeConstant(read.GetState(1), 0)->GetNode(0)->m_ClipID, 1u);
        // A default record is enough to generate the tree, as the layout comes from the type and
        // not from the contents.
        StateMachineConstant generator;
        StateMachineConstant viaTree;
        EXPECT_FALSE(ReadThroughTree(viaTree, GenerateTree(generator), stream, &linear).outOfBounds);
        EXPECT_EQ(viaTree.GetState(1).m_NameID, 2u);
        dynamic_array<uint8_t> image(kMemDynamicArray);
        WriteBlobImage(read, image);
        // Copies the flat image into the arena; the checks below then follow the pointers inside
        // the copy.
        const StateMachineConstant* copy = CopyBlobImage<StateMachineConstant>(image, linear);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(IsStateMachineConstantValid(*copy));
        EXPECT_EQ(copy->GetState(0).m_TransitionConstantArray[0]->m_DestinationState, 1u);
    }

    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a case can carry its
        // own edit.
        void (*spoil)(StateMachineConstant&);
    };
    // With two states and no selectors, the destinations 0 and 1 are valid and 2 is the first bad
    // one. State 0 has one tree, so tree index 1 is past the end, and its one index cannot serve
    // two motion sets.
    for (const Case& c : {Case{"destination past the states", [](StateMachineConstant& m) { m.GetState(1).m_TransitionConstantArray[0]->m_DestinationState = 2; }},
             {"any-state destination past the selectors", [](StateMachineConstant& m) { m.m_AnyStateTransitionConstantArray[0]->m_DestinationState = 30000; }},
             {"default state past the states", [](StateMachineConstant& m) { m.m_DefaultState = 2; }},
             {"blend tree index past the trees", [](StateMachineConstant& m) { m.GetState(0).m_BlendTreeConstantIndexArray[0] = 1; }},
             {"more motion sets than indices", [](StateMachineConstant& m) { m.m_MotionSetCount = 2; }}})
    {
        SCOPED_TRACE(c.name);
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        StateMachineConstant read;
        // Each case starts from a new read of the good stream, so one case's damage does not reach
        // the next.
        ASSERT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
        c.spoil(read);
        // Writing accepts the bad index; it is the read that has to reject it.
        const std::vector<uint8_t> spoiled = WriteStreamed(read, &linear);
        StateMachineConstant again;
        EXPECT_TRUE(ReadStreamed(again, spoiled, &linear).outOfBounds);
        // A rejected machine is left with no states, so a caller cannot follow its bad indices.
        EXPECT_EQ(again.m_StateConstantCount, 0u);
    }
    // Even a stream that lacks just its last bytes must be reported, and so must an empty one.
    for (size_t length = 0; length < stream.size(); length += 3)
    {
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        StateMachineConstant read;
        EXPECT_TRUE(ReadStreamed(read, std::vector<uint8_t>(stream.begin(), stream.begin() + long(length)), &linear).outOfBounds) << length;
    }
}

TEST(StateMachineMemory, CreationStreamingAndFit)
{
    MachineBuilder b;
    // No motion sets at all: the memory then has a null weight array.
    StateMachineConstant* none = b.Machine({b.State(1, 1, {})}, 0, {}, {}, 0);
    StateMachineMemory* empty = CreateStateMachineMemory(*none, b.heap);
    EXPECT_EQ(empty->m_MotionSetCount, 0u);
    EXPECT_TRUE(empty->m_MotionSetAutoWeightArray.IsNull());
    DestroyStateMachineMemory(empty, b.heap);

    // The default state is 1, not 0, so the current state checked below cannot be right by mere
    // zero-initialization.
    StateMachineConstant* machine = b.Machine({b.State(1, 1, {b.Tree(0), nullptr}, {b.Transition(0)}), b.State(2, 2, {nullptr, nullptr})}, 1, {}, {}, 2);
    StateMachineMemory* memory = CreateStateMachineMemory(*machine, b.heap);
    EXPECT_EQ(memory->m_TransitionIndex, -1);
    EXPECT_EQ(memory->m_TransitionSourceStateIndex, -1);
    EXPECT_EQ(memory->m_TransitionType, 1u);
    EXPECT_EQ(memory->m_CurrentStateIndex, 1u);
    ASSERT_EQ(memory->m_MotionSetCount, 2u);
    EXPECT_EQ(memory->m_MotionSetAutoWeightArray[1], 0.0f);
    // A source of -1 reads as any-state, even while no transition is running.
    EXPECT_TRUE(IsAnyStateTransition(*memory));
    // Both indices matter: an index of -1 means no active transition whatever the source is. Only
    // after source 0 and index 0 are set does the lookup return state 0's transition.
    EXPECT_EQ(GetActiveTransition(*machine, *memory), nullptr);
    memory->m_TransitionSourceStateIndex = 0;
    EXPECT_EQ(GetActiveTransition(*machine, *memory), nullptr);
    memory->m_TransitionIndex = 0;
    EXPECT_EQ(GetActiveTransition(*machine, *memory), machine->GetState(0).m_TransitionConstantArray[0].Get());

    memory->m_MotionSetAutoWeightArray[1] = 0.75f;
    memory->m_TransitionTime = 0.3f;
    memory->m_ResetPlayableGraph = true;
    const std::vector<uint8_t> stream = WriteStreamed(*memory, &b.heap);
    // The parts add up to 115 bytes, and one byte of padding brings them to 116.
    EXPECT_EQ(stream.size(), 116u); // 4 + 2 x 4 + 24 x 4 + 7, padded
    LinearRuntimeAllocator linear(1024, kMemAnimation);
    StateMachineMemory read;
    ASSERT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
    EXPECT_EQ(read.m_MotionSetAutoWeightArray[1], 0.75f);
    EXPECT_EQ(read.m_TransitionTime, 0.3f);
    EXPECT_TRUE(read.m_ResetPlayableGraph);
    EXPECT_EQ(read.m_TransitionIndex, 0);
    // Valid with respect to this machine: the indices stored in the memory are checked against its
    // lists.
    EXPECT_TRUE(IsStateMachineMemoryValid(read, *machine));

    struct Case
    {
        const char* name;
        void (*spoil)(StateMachineMemory&);
    };
    // State 0 has one transition, so index 1 is past its list. With source -1 the index 0 refers
    // to the any-state list, which is empty here. The last case stores one motion set where the
    // machine has two.
    for (const Case& c : {Case{"current state past the states", [](StateMachineMemory& m) { m.m_CurrentStateIndex = 2; }},
             {"interrupted state past the states", [](StateMachineMemory& m) { m.m_InterruptedStateIndex = 9; }},
             {"transition past its list", [](StateMachineMemory& m) { m.m_TransitionIndex = 1; }},
             {"source past the states", [](StateMachineMemory& m) { m.m_TransitionSourceStateIndex = 5; }},
             {"any-state transition the machine lacks", [](StateMachineMemory& m) { m.m_TransitionSourceStateIndex = -1; }},
             {"motion sets short", [](StateMachineMemory& m) { m.m_MotionSetCount = 1; }}})
    {
        SCOPED_TRACE(c.name);
        StateMachineMemory copy;
        // Reads the good stream again, so each case has exactly one wrong field.
        ASSERT_FALSE(ReadStreamed(copy, stream, &linear).outOfBounds);
        c.spoil(copy);
        EXPECT_FALSE(IsStateMachineMemoryValid(copy, *machine));
    }
    DestroyStateMachineMemory(memory, b.heap);

    StateMachineOutput* output = CreateStateMachineOutput(b.heap);
    // A new output starts with the unset marker and not with a message that could be taken for a
    // real one.
    EXPECT_EQ(output->m_CurrentStateMessages, kStateMessageUnset);
    EXPECT_FALSE(output->m_DefaultPoseFallback);
    DestroyStateMachineOutput(output, b.heap);
    StateMachineWorkspace* workspace = CreateStateMachineWorkspace(*machine, 1, b.heap);
    ASSERT_EQ(workspace->m_BlendTreeRecords->m_Count, 2u);
    EXPECT_EQ(workspace->m_BlendTreeRecords->m_Outputs[1]->m_EntryCount, 1u);
    EXPECT_EQ(workspace->m_BlendTreeRecords->m_Workspaces[0]->m_NodeCount, 1u);
    DestroyStateMachineWorkspace(workspace, b.heap);
}
} // namespace

namespace
{
// The fields of a record's stored form after which the stream is padded to 4 bytes.
template<typename T>
std::vector<std::string> PaddedFields()
{
    T record;
    const TypeTree tree = GenerateTree(record);
    std::vector<std::string> padded;
    // Walks the direct children in stored order, so the names come out in that order and padding
    // inside nested records is not reported.
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
        if ((field->m_MetaFlag & kAlignBytesFlag) != 0)
            padded.push_back(field.GetName());
    return padded;
}
} // namespace

TEST(StateMachineConstant, StoredRecordsArePaddedWhereTheirLayoutSays)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(PaddedFields<ConditionConstant>(), Names{});
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the names would split the macro's arguments.
    EXPECT_EQ(PaddedFields<TransitionConstant>(), (Names{"m_HasFixedDuration", "m_CanTransitionToSelf"}));
    EXPECT_EQ(PaddedFields<SelectorTransitionConstant>(), Names{});
    EXPECT_EQ(PaddedFields<SelectorStateConstant>(), Names{"m_IsEntry"});
    // Its four flags end on a 4-byte boundary, yet the stored tree still marks the
    // padding step after them: a stored tree without the mark would not match.
    EXPECT_EQ(PaddedFields<StateConstant>(), Names{"m_Mirror"});
    EXPECT_EQ(PaddedFields<StateMachineConstant>(), Names{});
    // This is the padding that rounds the stored memory up from 115 to 116 bytes in the streaming
    // test.
    EXPECT_EQ(PaddedFields<StateMachineMemory>(), Names{"m_ResetPlayableGraph"});
}

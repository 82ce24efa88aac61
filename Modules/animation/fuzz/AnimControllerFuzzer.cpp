// Fuzz target of the animator controller runtime: the first byte picks a record (a
// controller constant with its machines, trees and conditions; a controller memory for
// the locomotion controller; a clip muscle constant) and a reader (streamed, or through
// the record's type tree as the current version or marked as an older one); the rest
// is read through a linear allocator. What passes is stepped ten times on fake
// playables as an Animator steps it: a controller with its parameters driven by the
// input's bytes, the locomotion controller from the stored memory, or the locomotion
// controller with clips timed by the muscle constant. Every state machine memory must
// still fit its machine after each step. Two more records come in older stored
// layouts: a state with leaf infos and a blend tree whose nodes hold their own
// thresholds; their trees must pass the blend tree check.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each record's stored form from the project's own writers, in every reader
// mode, and memories of the locomotion controller mid-transition) into that folder
// instead of fuzzing.

#include "Modules/animation/fuzz/AnimFuzzSupport.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "tools/quarn-fixture/AnimationFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace animfuzz;

namespace
{
enum ControllerFuzzRecord
{
    kFuzzController,
    kFuzzControllerMemory,
    kFuzzMuscle,
    kFuzzOldState,
    kFuzzOldBlendTree,
    kFuzzRecordCount
};

// A state as versions 2 and older stored it: today's fields and a leaf info per
// motion set (the type tree modes mark it version 1 or 2).
struct OldStateLayout
{
    static const char* GetTypeString() { return "StateConstant"; }
    StateConstant own;
    StateConstant* state = nullptr;
    dynamic_array<LeafInfoConstant> m_LeafInfoArray{kMemTempAlloc};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        (state != nullptr ? *state : own).Transfer(transfer);
        transfer.Transfer(m_LeafInfoArray, "m_LeafInfoArray");
    }
};

// A blend tree node as version 1 stored it, its thresholds in the node itself.
struct Version1BlendNode
{
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    uint32_t m_BlendType = kBlend1D;
    uint32_t m_BlendEventID = kNoBlendParameter;
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;
    uint32_t m_ChildThresholdCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;
    uint32_t m_ClipID = kNoClip;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        SetBlobVersion(transfer, 1);
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        TransferBlobArray(m_ChildCount, m_ChildIndices, "m_ChildIndices", transfer);
        TransferBlobArray(m_ChildThresholdCount, m_ChildThresholdArray, "m_ChildThresholdArray", transfer);
        transfer.Transfer(m_ClipID, "m_ClipID");
    }
};

struct Version1BlendTree
{
    static const char* GetTypeString() { return "BlendTreeConstant"; }
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<Version1BlendNode>> m_NodeArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_NodeCount, m_NodeArray, "m_NodeArray", transfer);
    }
};

// What evaluation trusts of a tree that passed its read, and the walks over it.
[[maybe_unused]] void CheckReadBlendTree(const BlendTreeConstant& tree)
{
    Check(IsBlendTreeValid(tree), "blend tree check");
    volatile uint32_t leaves = BlendTreeMaxActiveLeaves(tree);
    (void)leaves;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    BlendTreeCollectEventIDs(tree, ids);
}

constexpr uint32_t kFuzzClipCount = 8;

// Ten steps of varying length; parameters from the input's bytes when given.
[[maybe_unused]] void StepTenTimes(FakeControllerPlayer& player, const ControllerConstant& constant, const uint8_t* data, size_t size)
{
    const ValueArrayConstant* parameters = constant.m_Values.Get();
    for (int step = 0; step < 10; ++step)
    {
        if (parameters != nullptr && size != 0)
            for (uint32_t i = 0; i < parameters->m_Count && i < 8; ++i)
                player.SetParameter(parameters->m_ValueArray[i].m_ID, float(data[(uint32_t(step) * 8 + i) % size]) / 64.0f - 1.0f);
        player.Step(step % 3 == 0 ? 0.0f : 0.05f * float(step));
        for (uint32_t m = 0; m < player.GetStateMachineCount(); ++m)
            Check(IsStateMachineMemoryValid(player.GetMemory(m), constant.GetStateMachine(m)), "memory fits its machine after a step");
    }
}

// The seeds' memories: the locomotion controller at rest and in its transition.
[[maybe_unused]] std::vector<std::vector<uint8_t>> LocomotionMemorySeeds(LocomotionControllerFixture& fixture, RuntimeAllocator& allocator)
{
    std::vector<std::vector<uint8_t>> seeds{WriteStream(*fixture.memory, allocator)};
    const uint32_t speed = fixture.constant->m_Values->m_ValueArray[0].m_ID;
    FakeControllerPlayer player(*fixture.constant, kFuzzClipCount);
    player.SetParameter(speed, 1.0f);
    player.Step(0.1f);
    player.Step(0.1f);
    ControllerMemory* memory = fixture.memory;
    StateMachineMemory& machine = *memory->m_StateMachineMemory[0];
    const StateMachineMemory& stepped = player.GetMemory(0);
    machine.m_InTransition = stepped.m_InTransition;
    machine.m_NextStateIndex = stepped.m_NextStateIndex;
    machine.m_TransitionIndex = stepped.m_TransitionIndex;
    machine.m_TransitionSourceStateIndex = stepped.m_TransitionSourceStateIndex;
    machine.m_TransitionTime = stepped.m_TransitionTime;
    machine.m_TransitionDuration = stepped.m_TransitionDuration;
    machine.m_FixedTransition = stepped.m_FixedTransition;
    machine.m_CurrentStateDuration = stepped.m_CurrentStateDuration;
    memory->m_Values->m_FloatValues[0] = 1.0f;
    seeds.push_back(WriteStream(*memory, allocator));
    return seeds;
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    const int record = (selector / kModeCount) % kFuzzRecordCount;
    const int mode = selector % kModeCount;
    LinearRuntimeAllocator allocator(4096, kMemAnimation);
    static LocomotionControllerFixture locomotion;
    if (record == kFuzzController)
    {
        ControllerConstant controller;
        if (!ReadRecord(controller, mode, data + 1, size - 1, allocator))
            return 0;
        Check(IsControllerConstantValid(controller), "controller check");
        FakeControllerPlayer player(controller, kFuzzClipCount);
        if (player.IsReady())
            StepTenTimes(player, controller, data + 1, size - 1);
    }
    else if (record == kFuzzControllerMemory)
    {
        ControllerMemory memory;
        if (!ReadRecord(memory, mode, data + 1, size - 1, allocator) || !IsControllerMemoryValid(memory, *locomotion.constant))
            return 0;
        FakeControllerPlayer player(*locomotion.constant, kFuzzClipCount);
        if (player.IsReady() && player.LoadMemory(memory))
            StepTenTimes(player, *locomotion.constant, nullptr, 0);
    }
    else if (record == kFuzzOldState)
    {
        StateConstant state;
        if (!ReadRecord<StateConstant, OldStateLayout>(state, mode, data + 1, size - 1, allocator))
            return 0;
        for (uint32_t i = 0; !state.m_BlendTreeConstantArray.IsNull() && i < state.m_BlendTreeConstantCount; ++i)
            if (const BlendTreeConstant* tree = state.m_BlendTreeConstantArray[i].Get())
                CheckReadBlendTree(*tree);
    }
    else if (record == kFuzzOldBlendTree)
    {
        BlendTreeConstant tree;
        if (ReadRecord<BlendTreeConstant, Version1BlendTree>(tree, mode, data + 1, size - 1, allocator))
            CheckReadBlendTree(tree);
    }
    else
    {
        ClipMuscleConstant* muscle = new (allocator.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
        if (!ReadRecord(*muscle, mode, data + 1, size - 1, allocator))
            return 0;
        Check(IsClipMuscleConstantValid(*muscle), "muscle constant check");
        FakeControllerPlayer player(*locomotion.constant, kFuzzClipCount);
        player.SetClipMuscleConstant(muscle);
        if (player.IsReady())
            StepTenTimes(player, *locomotion.constant, data + 1, size - 1);
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    // The streamed writer gives null pointers default targets; they go with it.
    LinearRuntimeAllocator heap(4096, kMemAnimation);
    LocomotionControllerFixture locomotion;
    RampClipFixture ramp;
    ClipMuscleConstant* muscle = CreateClipMuscleConstant(&ramp.clip, heap);
    muscle->m_StopTime = 1.5f;
    struct Seed
    {
        ControllerFuzzRecord record;
        std::string name;
        std::vector<uint8_t> stream;
    };
    std::vector<Seed> seeds{{kFuzzController, "controller", WriteStream(*locomotion.constant, heap)}, {kFuzzMuscle, "muscle", WriteStream(*muscle, heap)}};
    // The walk state with a leaf info that swaps its two clips, and its tree in the
    // version 1 node layout.
    OldStateLayout oldState;
    oldState.state = const_cast<StateConstant*>(&locomotion.constant->GetStateMachine(0).GetState(1));
    LeafInfoConstant& swap = oldState.m_LeafInfoArray.emplace_back();
    const uint32_t swapped[] = {1, 0};
    swap.m_IDArray.assign(swapped, swapped + 2);
    seeds.push_back({kFuzzOldState, "old-state", WriteStream(oldState, heap)});
    uint32_t children[] = {1, 2};
    float thresholds[] = {0.0f, 1.0f};
    Version1BlendNode nodes[3];
    nodes[0].m_ChildCount = 2;
    nodes[0].m_ChildIndices.Set(children);
    nodes[0].m_ChildThresholdCount = 2;
    nodes[0].m_ChildThresholdArray.Set(thresholds);
    nodes[1].m_ClipID = 0;
    nodes[2].m_ClipID = 1;
    OffsetPtr<Version1BlendNode> nodePointers[3];
    for (int i = 0; i < 3; ++i)
        nodePointers[i].Set(&nodes[i]);
    Version1BlendTree oldTree;
    oldTree.m_NodeCount = 3;
    oldTree.m_NodeArray.Set(nodePointers);
    seeds.push_back({kFuzzOldBlendTree, "old-blend-tree", WriteStream(oldTree, heap)});
    const std::vector<std::vector<uint8_t>> memories = LocomotionMemorySeeds(locomotion, heap);
    for (size_t i = 0; i < memories.size(); ++i)
        seeds.push_back({kFuzzControllerMemory, "memory-" + std::to_string(i), memories[i]});
    int written = 0;
    for (const Seed& seed : seeds)
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + seed.name + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(int(seed.record) * kModeCount + mode), seed.stream.data(), seed.stream.size()))
                return 1;
            ++written;
        }
    printf("%d seeds\n", written);
    return 0;
}

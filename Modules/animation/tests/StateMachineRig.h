#pragma once

// One state machine with everything a step needs: parameters (1 float "Speed", 2 bool
// "Mirror", 3 float "Cycle", 4 trigger "Go"), eight builder clips of 1 s in a bound clip
// set, the machine's memory, workspace and output, recording mixers per motion set and
// a message sink. Records come from one linear allocator, freed with the rig.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/statemachine/StateMachineEvaluation.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "tools/quarn-fixture/AnimationPlayableFakes.h"

#include <memory>
#include <vector>

namespace animtest
{
struct StateMachineRig
{
    static constexpr uint32_t kClipCount = 8;
    enum Parameter : uint32_t
    {
        kSpeed = 1,
        kMirror = 2,
        kCycle = 3,
        kGo = 4,
    };

    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ValueArrayConstant* parameters = nullptr;
    ValueArray* values = nullptr;
    BuilderAnimationClip clips[kClipCount];
    BoundClipSet* clipSet = nullptr;
    StateMachineConstant* machine = nullptr;
    StateMachineMemory* memory = nullptr;
    StateMachineWorkspace* workspace = nullptr;
    StateMachineOutput* output = nullptr;
    std::vector<std::unique_ptr<FakeStateMachineMixer>> mixers;
    std::vector<StateMachineMixerView*> mixerPointers;
    std::vector<float> motionSetWeights;
    bool triggerResets[2] = {false, false};
    bool* triggerMask = triggerResets;
    StateRequest request;
    FakeMessageSink sink;
    StateMachineInput input;

    StateMachineRig()
    {
        const uint32_t types[4] = {kFloatType, kBoolType, kFloatType, kTriggerType};
        parameters = CreateValueArrayConstantFromTypes(types, 4, heap);
        for (uint32_t i = 0; i < 4; ++i)
            parameters->m_ValueArray[i].m_ID = i + 1;
        values = CreateValueArray(parameters, heap);
        clipSet = CreateBoundClipSet(kClipCount, heap);
        for (uint32_t i = 0; i < kClipCount; ++i)
            clipSet->m_Clips[i].m_Clip = &clips[i];
        input.m_BoundClipSet = clipSet;
        input.m_Values = values;
        input.m_StateRequest = &request;
        input.m_MessageSink = &sink;
        input.m_LayerIndex = 3;
    }
    StateMachineRig(const StateMachineRig&) = delete;
    StateMachineRig& operator=(const StateMachineRig&) = delete;

    float& Float(uint32_t id) { return values->m_FloatValues[parameters->m_ValueArray[id - 1].m_Index]; }
    bool& Bool(uint32_t id) { return values->m_BoolValues[parameters->m_ValueArray[id - 1].m_Index]; }

    ConditionConstant* Condition(uint32_t mode, uint32_t id, float threshold = 0.0f) { return CreateConditionConstant(mode, id, threshold, heap); }
    TransitionConstant* Transition(uint32_t destination, std::vector<ConditionConstant*> conditions, float duration, bool fixed = false,
        int32_t interruption = kInterruptionNone, bool ordered = true, bool hasExitTime = false, float exitTime = 0.9f, float offset = 0.0f)
    {
        return CreateTransitionConstant(conditions.data(), uint32_t(conditions.size()), destination, duration, offset, exitTime, hasExitTime, fixed,
            interruption, ordered, false, 0, 0, 0, heap);
    }
    // A 1D tree over Speed whose leaves play the clips given (thresholds 0, 1, ...).
    BlendTreeConstant* Tree1D(std::vector<uint32_t> clipIDs)
    {
        std::vector<BlendTreeNodeConstant*> nodes;
        std::vector<uint32_t> children;
        std::vector<float> thresholds;
        for (uint32_t i = 0; i < clipIDs.size(); ++i)
        {
            children.push_back(i + 1);
            thresholds.push_back(float(i));
        }
        nodes.push_back(CreateBlendTreeNode1D(kSpeed, uint32_t(clipIDs.size()), children.data(), thresholds.data(), heap));
        for (uint32_t clip : clipIDs)
            nodes.push_back(CreateBlendTreeLeafNode(clip, false, heap, 1.0f, 0.0f));
        return CreateBlendTreeConstant(nodes.data(), uint32_t(nodes.size()), heap);
    }
    BlendTreeConstant* Clip(uint32_t clipID) { return CreateSingleClipBlendTree(clipID, heap); }
    // A state playing one tree per motion set (null: no motion there); the name id is
    // 100 + the index it is given.
    StateConstant* State(uint32_t nameIndex, std::vector<TransitionConstant*> transitions, std::vector<BlendTreeConstant*> motions, float speed = 1.0f,
        bool writeDefaults = true)
    {
        return CreateStateConstant(transitions.data(), uint32_t(transitions.size()), 0, true, writeDefaults, false, speed, 0.0f, 0, 0, 0,
            motions.data(), uint32_t(motions.size()), 100 + nameIndex, 200 + nameIndex, 300 + nameIndex, 0, true, heap);
    }
    // Builds the machine and its per-instance records; every motion set weighs 1
    // unless set after.
    void Build(std::vector<StateConstant*> states, uint32_t motionSets = 1, std::vector<TransitionConstant*> anyState = {},
        std::vector<SelectorStateConstant*> selectors = {}, uint32_t defaultState = 0)
    {
        machine = CreateStateMachineConstant(states.data(), uint32_t(states.size()), defaultState, anyState.data(), uint32_t(anyState.size()),
            selectors.data(), uint32_t(selectors.size()), motionSets, heap);
        memory = CreateStateMachineMemory(*machine, heap);
        const uint32_t nodes = GetMaxBlendTreeNodeCount(*machine);
        workspace = CreateStateMachineWorkspace(*machine, nodes, heap);
        workspace->m_ValuesConstant = parameters;
        workspace->m_TriggerResetMask = &triggerMask;
        output = CreateStateMachineOutput(heap);
        for (uint32_t set = 0; set < motionSets; ++set)
        {
            mixers.push_back(std::make_unique<FakeStateMachineMixer>(nodes));
            mixerPointers.push_back(mixers.back().get());
        }
        output->m_StateMixers = mixerPointers.data();
        motionSetWeights.assign(motionSets, 1.0f);
        input.m_MotionSetWeights = motionSetWeights.data();
    }
    void Step(float deltaTime)
    {
        input.m_DeltaTime = deltaTime;
        EvaluateStateMachine(*machine, input, *output, *memory, *workspace);
    }
    // One of a family of locomotion machines (two motion sets): Idle, Walk (a 1D tree
    // over Speed) and Run; Idle and Walk go back and forth on Speed (fixed or normalized
    // by the variant, interruptible from the source), Walk runs on its exit time, and
    // the trigger Go leads from any state through an entry selector to Idle or Run.
    void BuildVariant(uint32_t variant)
    {
        const float duration = 0.1f + 0.05f * float(variant % 5);
        const bool fixed = variant % 2 == 0;
        clips[1].SetLength(1.0f + 0.25f * float(variant % 3));
        TransitionConstant* toWalk = Transition(1, {Condition(kConditionGreater, kSpeed, 0.5f)}, duration, fixed, kInterruptionSource);
        TransitionConstant* toIdle = Transition(0, {Condition(kConditionLess, kSpeed, 0.5f)}, duration, !fixed, kInterruptionSourceThenDestination);
        TransitionConstant* toRun = Transition(2, {}, duration, fixed, kInterruptionDestination, variant % 3 == 0, true, 0.8f);
        TransitionConstant* any = Transition(kSelectorStateIdBase, {Condition(kConditionIf, kGo)}, 0.0f);
        SelectorTransitionConstant* selected[2] = {CreateSelectorTransitionConstant(nullptr, 0, 2, heap), nullptr};
        ConditionConstant* mirrored = Condition(kConditionIf, kMirror);
        selected[1] = selected[0];
        selected[0] = CreateSelectorTransitionConstant(&mirrored, 1, 0, heap);
        SelectorStateConstant* entry = CreateSelectorStateConstant(selected, 2, 50 + variant, true, heap);
        Build({State(0, {toWalk}, {Clip(0), nullptr}), State(1, {toIdle, toRun}, {Tree1D({1, 2}), Clip(3)}), State(2, {toIdle}, {Clip(4), Clip(5)}, 1.5f)},
            2, {any}, {entry});
        motionSetWeights[1] = 0.5f;
    }
    // The parameters at a frame of a variant's run.
    void DriveVariant(uint32_t variant, int frame)
    {
        Float(kSpeed) = float((frame / (3 + int(variant % 4))) % 3) * 0.5f;
        Bool(kGo) = frame % 17 == int(variant % 17);
        Bool(kMirror) = frame % 2 == 0;
        if (frame % 23 == 11)
        {
            request.m_StateID = 101;
            request.m_TransitionDuration = 0.25f;
            memory->m_ActiveGotoState = true;
        }
    }
    FakeStateMixer& Current(uint32_t set = 0) { return mixers[set]->m_Current; }
    FakeStateMixer& Next(uint32_t set = 0) { return mixers[set]->m_Next; }
};
} // namespace animtest

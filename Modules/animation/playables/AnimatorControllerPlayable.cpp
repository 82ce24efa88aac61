/*
 * Plays an animator controller as a single playable backed by a hidden tree of mixers, clips and
 * poses. Setting a controller creates its runtime data, then the tree, then the script behaviours.
 * Each frame PrepareFrame steps the state machines, which write into view objects; the views and
 * the layer weights are then copied to the tree, and the evaluation passes run over that tree.
 * Parameters, layer weights and state requests are written into the same runtime memory that the
 * next step reads. That memory is either a set of separate allocations or one packed block, and a
 * non-zero m_MemoryBlobSize marks the packed form.
 */
#include "Modules/animation/playables/AnimatorControllerPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/playables/StateMachineMixerPlayable.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineEvaluation.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringChecksums.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
// Playables of the internal tree: their inputs, weights and lifetime are the
// controller's alone.
constexpr uint8_t kInternalLocks = Playable::kLockInputs | Playable::kLockWeights | Playable::kLockDestroy;
// The creator values of the controller playable and of every playable of its tree.
constexpr uint32_t kControllerCreatorValue = 3;
constexpr uint32_t kInternalTreeCreatorValue = 7;
} // namespace

// What the state machine step writes about one leaf, handed to its clip playable.
struct AnimatorControllerPlayable::ClipView final : StateClipView
{
    explicit ClipView(AnimationClipPlayable& p) : playable(p) {}
    void SetClip(AnimationClip* clip) override
    {
        StateClipView::SetClip(clip);
        playable.SetClip(clip);
    }
    // The answer comes from the playable and not from the view, so the state machine step sees the
    // clip that is really set there.
    AnimationClip* GetClip() const override { return playable.GetClip(); }
    void SetTime(double time) override
    {
        StateClipView::SetTime(time);
        playable.SetTime(time);
    }
    void Apply()
    {
        // Clip and time reach the playable as soon as they are set. The rest waits in the view
        // until this call, so the playable keeps the previous step's values while a step is
        // running.
        playable.m_PlaybackSpeed = m_Speed;
        playable.m_MirrorPose = m_Mirror;
        playable.m_ExtraCycleOffset = m_CycleOffset;
        // The two flags have opposite senses: a state that writes default values gives false here,
        // and one that does not gives true.
        playable.m_KeepUnanimatedValues = !m_WriteDefaultValues;
        playable.m_StateMachineMemory = m_StateMachineMemory;
        playable.SetApplyFootIK(m_FootIK);
        playable.m_StateInfo.nameID = int32_t(m_StateNameID);
        playable.m_StateInfo.pathID = int32_t(m_StatePathID);
        playable.m_StateInfo.fullPathID = int32_t(m_StateFullPathID);
        playable.m_StateInfo.normalizedTime = m_NormalizedTime;
        playable.m_StateInfo.length = m_StateDuration;
        playable.m_StateInfo.speed = m_StateSpeed;
        playable.m_StateInfo.speedMultiplier = m_SpeedModifier;
        playable.m_StateInfo.tagID = int32_t(m_StateTagID);
        playable.m_StateInfo.loop = m_Loop;
    }
    AnimationClipPlayable& playable;
};

// A transition pose; a capture the step asks for is passed on after the step.
struct AnimatorControllerPlayable::PoseView final : StatePoseView
{
    explicit PoseView(TransitionPosePlayable& p) : playable(p) {}
    void Apply()
    {
        if (!IsPoseCaptureRequested())
            return;
        playable.RequestCapture();
        // Clearing makes one request give one capture. It also means that code which wants to know
        // about a request has to look before Apply, as UpdateStateMachines does.
        ClearPoseCaptureRequest();
    }
    TransitionPosePlayable& playable;
};

// A state mixer: its leaves' weights are the mixer's port weights.
struct AnimatorControllerPlayable::StateMixer final : StateMixerView
{
    // The base keeps a pointer into the vector's storage, so the vector must have its final size
    // before this runs and must not be resized afterwards.
    StateMixer(AnimationMixerPlayable& m, std::vector<StateMixerInput>& in) : StateMixerView(in.data(), uint32_t(in.size())), mixer(m) {}
    // View index and port number are the same thing here: leaf j sits on port j and the fallback
    // pose on the last port.
    float GetInputWeight(uint32_t index) const override { return mixer.GetInputWeight(int32_t(index)); }
    void SetInputWeight(uint32_t index, float weight) override { mixer.SetInputWeight(int32_t(index), weight); }
    AnimationMixerPlayable& mixer;
    // Held through pointers because the input table stores each view's address, which has to stay
    // the same while this vector grows.
    std::vector<std::unique_ptr<ClipView>> clips;
    std::unique_ptr<PoseView> fallback;
};

// A state machine mixer: the state mixers are found by the playable at input 0 or 1,
// which the rewiring moves.
struct AnimatorControllerPlayable::MachineMixer final : StateMachineMixerView
{
    explicit MachineMixer(StateMachineMixerPlayable& m) : mixer(m) {}
    StateMixerView* GetStateMixer(bool isCurrent) const override
    {
        // Compared by playable and not by a stored index, because a transition swaps the mixers
        // between the inputs. When the input holds something else, such as the kept pose, no entry
        // matches and the answer is null.
        const Playable* source = mixer.GetStateInput(isCurrent);
        for (const std::unique_ptr<StateMixer>& state : states)
            if (source == &state->mixer)
                return state.get();
        return nullptr;
    }
    StatePoseView* GetInterruptedInput() const override { return pose.get(); }
    void CleanAfterTransition() override
    {
        // The next state becomes the current one, so a no-motion mark left by an interruption no
        // longer describes what input 0 plays.
        mixer.AdvanceToNextState();
        hadNoMotion = false;
    }
    void BeginInterruption(bool ikOnFeet, bool currentStateHadNoMotion) override
    {
        mixer.InterruptWithPose(ikOnFeet, true);
        hadNoMotion = currentStateHadNoMotion;
    }
    bool CurrentStateHadNoMotion() const override { return hadNoMotion; }
    void SetInputWeight(uint32_t index, float weight) override { mixer.SetInputWeight(int32_t(index), weight); }
    // Whether the step asked one of the machine's poses to keep the pose of the frame.
    bool IsCaptureRequested() const
    {
        // Reads the requests still pending in the views, so it gives a useful answer only between
        // a step and the Apply that clears them.
        if (pose->IsPoseCaptureRequested())
            return true;
        for (const std::unique_ptr<StateMixer>& state : states)
            if (state->fallback->IsPoseCaptureRequested())
                return true;
        return false;
    }
    void Apply()
    {
        // Both state mixers are applied, not just the current one, because during a transition the
        // step writes into the next state's leaves as well.
        pose->Apply();
        for (const std::unique_ptr<StateMixer>& state : states)
        {
            for (const std::unique_ptr<ClipView>& clip : state->clips)
                clip->Apply();
            state->fallback->Apply();
        }
    }

    StateMachineMixerPlayable& mixer;
    std::unique_ptr<StateMixer> states[2];
    // Backing storage for the input tables that the two state mixers point into: one entry per
    // clip leaf and a last one for the fallback pose.
    std::vector<StateMixerInput> inputs[2];
    std::unique_ptr<PoseView> pose;
    bool hadNoMotion = false;
};

AnimatorControllerPlayable::AnimatorControllerPlayable()
{
    m_MessageSender.m_Provider = this;
    // Its input is the internal tree's: scripts neither rewire nor reweigh it.
    SetLockFlags(Playable::kLockInputs | Playable::kLockWeights);
    SetCreatorValue(kControllerCreatorValue);
}

AnimatorControllerPlayable::~AnimatorControllerPlayable()
{
    // Cleanup has freed both already when the graph destroyed the playable.
    FreeStateMachineTable();
    // Running these again after Cleanup does nothing, because each of them resets its pointers and
    // counts once it has freed what they held.
    ReleaseControllerData();
}

const void* AnimatorControllerPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimatorControllerPlayable] : nullptr;
}

bool AnimatorControllerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // The null test comes first because GetScriptingClass returns null when the module's classes
    // are not there, and a null argument would then match it.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

AnimationLayerMixerPlayable* AnimatorControllerPlayable::GetLayerMixer() const
{
    // The cast relies on BuildInternalTree being the place that sets the handle, always from a
    // layer mixer. The tree may not exist, so callers test the result.
    return static_cast<AnimationLayerMixerPlayable*>(m_LayerMixer.Resolve());
}

AnimatorControllerPlayable::MachineMixer* AnimatorControllerPlayable::GetMachineMixer(uint32_t stateMachine, uint32_t motionSet) const
{
    // Null is an ordinary answer: a motion set that no layer uses keeps its zeroed slot. Callers
    // therefore test for null even when both indices are in range.
    if (stateMachine >= m_StateMachineCount || motionSet >= m_StateMachines[stateMachine].motionSetCount)
        return nullptr;
    return static_cast<MachineMixer*>(m_StateMachines[stateMachine].mixers[motionSet]);
}

StateMachineMixerPlayable* AnimatorControllerPlayable::GetStateMachineMixer(uint32_t stateMachine, uint32_t motionSet) const
{
    MachineMixer* mixer = GetMachineMixer(stateMachine, motionSet);
    return mixer != nullptr ? &mixer->mixer : nullptr;
}

StateMachineMemory* AnimatorControllerPlayable::GetStateMachineMemory(int32_t layer) const
{
    // The layer must already be valid and the controller data present. What is checked here is the
    // machine index, since a layer may name no machine.
    const uint32_t machine = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    return machine < m_Memory->m_StateMachineCount ? m_Memory->m_StateMachineMemory[machine].Get() : nullptr;
}

void AnimatorControllerPlayable::SetAnimatorController(RuntimeAnimatorController* controller)
{
    // Setting the controller already in use is a no-op, so parameter values, layer weights and the
    // playing states survive it.
    if (controller == m_Controller)
        return;
    // The tree goes before the data because its clip playables carry the state machine memory that
    // ClipView::Apply gave them.
    DestroyInternalTree();
    ReleaseControllerData();
    m_Controller = controller;
    SetAssetReference(controller);
    InvalidateMemory();
    if (controller == nullptr)
        return;
    // On failure the controller stays assigned but has no data or tree behind it. ReloadController
    // can try again from that state.
    if (!CreateControllerData())
    {
        EngineString message =
            FormatString("The Animator Controller (%s) you have used is not valid. Animations will not play", controller->GetName());
        LogMessage(message.c_str(), 0, "", 0, 0x200, 0);
        return;
    }
    BuildInternalTree();
    CreateStateMachineBehaviours();
    const bool nativeOnly = controller->IsMultiThreadedStateMachine();
    // The graph is told only when the value changes. A controller that becomes native-only asks
    // for a refresh, while one that stops being so marks the graph as having script playables at
    // once.
    if (nativeOnly != m_NativeOnly)
    {
        m_NativeOnly = nativeOnly;
        if (PlayableGraph* graph = GetGraph())
        {
            if (nativeOnly)
                graph->RequestNativeOnlyRefresh();
            else
                graph->SetHasScriptPlayables();
        }
    }
}

void AnimatorControllerPlayable::ReloadController()
{
    // Builds only when a controller is assigned and its data does not exist yet, for instance
    // after AssignController on an empty playable. A controller that is already running is left as
    // it is.
    if (m_Controller == nullptr || IsInitialized())
        return;
    DestroyInternalTree();
    if (!CreateControllerData())
    {
        EngineString message =
            FormatString("The Animator Controller (%s) you have used is not valid. Animations will not play", m_Controller->GetName());
        LogMessage(message.c_str(), 0, "", 0, 0x200, 0);
        return;
    }
    BuildInternalTree();
    CreateStateMachineBehaviours();
}

void AnimatorControllerPlayable::CompactMemory()
{
    // A non-zero blob size means that the memory is packed already, so a second call does nothing.
    if (m_Memory == nullptr || m_MemoryBlobSize != 0)
        return;
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(*m_Memory, image);
    ControllerMemory* packed = CopyBlobImage<ControllerMemory>(image, m_Allocator);
    if (packed == nullptr)
        return;
    // The separate allocations are freed only once the packed copy exists. If the copy cannot be
    // made, the playable goes on with the memory it had.
    DestroyControllerMemory(m_Memory, m_Allocator);
    m_Memory = packed;
    // From here on the size also decides how the memory is freed: as one block, not piece by
    // piece.
    m_MemoryBlobSize = image.size();
}

void AnimatorControllerPlayable::RestoreMemory(const ControllerMemory& source)
{
    if (m_Memory == nullptr)
        return;
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(const_cast<ControllerMemory&>(source), image);
    // Separately allocated memory cannot take an image in place, and neither can a block smaller
    // than the image. For example, a 640-byte image fits a recorded size of 800 and is copied over
    // it, while a 900-byte image gets a new block.
    if (m_MemoryBlobSize == 0 || image.size() > m_MemoryBlobSize)
    {
        ControllerMemory* packed = CopyBlobImage<ControllerMemory>(image, m_Allocator);
        if (packed == nullptr)
            return;
        // The old memory is freed according to the form it had, so this test must run before
        // m_MemoryBlobSize takes the new size.
        if (m_MemoryBlobSize != 0)
            m_Allocator.Deallocate(m_Memory);
        else
            DestroyControllerMemory(m_Memory, m_Allocator);
        m_Memory = packed;
        m_MemoryBlobSize = image.size();
    }
    else
    {
        // The block holds the image: written again in place (it is relocatable).
        memcpy(static_cast<void*>(m_Memory), image.data(), image.size());
        // The recorded size follows the last image and not the allocation. After 640 bytes were
        // written into an 800-byte block, an image of 700 bytes gets a block of its own.
        m_MemoryBlobSize = image.size();
    }
    // While this is set PrepareFrame returns early, so the restored states are not stepped forward
    // by the frame's time.
    m_Memory->m_InPlayback = true;
    // Each used state machine's mixers follow the transition state its memory holds.
    for (uint32_t s = 0; s < m_StateMachineCount && s < m_Memory->m_StateMachineCount; ++s)
        for (uint32_t m = 0; m < m_StateMachines[s].motionSetCount; ++m)
            if (StateMachineMixerPlayable* mixer = GetStateMachineMixer(s, m))
            {
                // The cast can fail because the rewiring of a transition moves the inputs. Foot IK
                // is then taken as off.
                const auto* pose = dynamic_cast<TransitionPosePlayable*>(mixer->GetInput(2));
                mixer->UsePoseAsSource(m_Memory->m_StateMachineMemory[s]->m_InInterruptedTransition, pose != nullptr && pose->GetFootIK());
            }
}

namespace
{
// The Animator's persistent class id: curves on its attributes drive parameters.
constexpr int32_t kAnimatorClassID = 95;

// A parameter's present value as a float, and a float back into the parameter.
float ReadParameter(const ValueArray& values, const ValueConstant& parameter)
{
    // Whole numbers are widened to float, bools and triggers read as 1 or 0, and an unknown type
    // or an index outside its group reads as 0.
    switch (parameter.m_Type)
    {
    case kFloatType: return parameter.m_Index < values.m_FloatCount ? values.m_FloatValues[parameter.m_Index] : 0.0f;
    case kInt32Type: return parameter.m_Index < values.m_IntCount ? float(values.m_IntValues[parameter.m_Index]) : 0.0f;
    case kBoolType:
    case kTriggerType: return parameter.m_Index < values.m_BoolCount && values.m_BoolValues[parameter.m_Index] ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

void WriteParameter(ValueArray& values, const ValueConstant& parameter, float value)
{
    switch (parameter.m_Type)
    {
    case kFloatType:
        if (parameter.m_Index < values.m_FloatCount)
            values.m_FloatValues[parameter.m_Index] = value;
        break;
    // The conversion cuts toward zero: a curve value of 2.9 stores 2 and -2.9 stores -2.
    case kInt32Type:
        if (parameter.m_Index < values.m_IntCount)
            values.m_IntValues[parameter.m_Index] = int32_t(value);
        break;
    // The threshold is strict, so a curve at exactly 0.5 leaves the bool or trigger false and 0.51
    // sets it.
    case kBoolType:
    case kTriggerType:
        if (parameter.m_Index < values.m_BoolCount)
            values.m_BoolValues[parameter.m_Index] = value > 0.5f;
        break;
    default: break;
    }
}

// The driven parameters' values into the float values their curves write.
void WriteParameterValuesToOutput(const dynamic_array<int32_t>& table, const ValueArrayConstant& parameters, const ValueArray& values, ValueArray& output)
{
    // The table is indexed by parameter and holds the index of the float its curve writes, or -1.
    // With {-1, 12}, parameter 0 is skipped and parameter 1 goes to float 12. Both ends are
    // bounded because the table and the output come from different sources.
    for (size_t p = 0; p < table.size() && p < parameters.m_Count; ++p)
        if (const int32_t at = table[p]; at >= 0 && uint32_t(at) < output.m_FloatCount)
            output.m_FloatValues[at] = ReadParameter(values, parameters.m_ValueArray[p]);
}
} // namespace

void AnimatorControllerPlayable::BindParameterCurves(uint64_t bindingCount, const GenericBinding* bindings, dynamic_array<int32_t>& table) const
{
    // Cleared even without a controller, so the caller never keeps a table that was made for an
    // earlier one.
    table.clear();
    if (m_Constant != nullptr)
        BindParameterCurves(*m_Constant, bindingCount, bindings, table);
}

void AnimatorControllerPlayable::CopyCurveValuesToParameters(const dynamic_array<int32_t>& table, const ValueArrayConstant& parameters,
    const ValueArray& sampled, ValueArray& parameterValues)
{
    // The reverse of WriteParameterValuesToOutput: it reads the sampled floats and converts each
    // to its parameter's own type. Parameters without a curve keep their values.
    for (size_t p = 0; p < table.size() && p < parameters.m_Count; ++p)
        if (const int32_t at = table[p]; at >= 0 && uint32_t(at) < sampled.m_FloatCount)
            WriteParameter(parameterValues, parameters.m_ValueArray[p], sampled.m_FloatValues[at]);
}

void AnimatorControllerPlayable::BindParameterCurves(const ControllerConstant& constant, uint64_t bindingCount, const GenericBinding* bindings,
    dynamic_array<int32_t>& table)
{
    table.clear();
    const ValueArrayConstant* parameters = constant.m_Values.Get();
    if (parameters == nullptr)
        return;
    // Each parameter starts as not driven. The table has one entry per parameter even when no
    // binding matches, and AllocateMemory later drops a table that holds nothing but -1.
    table.resize_initialized(parameters->m_Count, -1);
    for (uint64_t i = 0; i < bindingCount; ++i)
    {
        if (bindings[i].typeID != kAnimatorClassID)
            continue;
        // The attribute of an Animator curve is compared with the parameter ids. A curve on
        // another Animator attribute finds nothing and is passed over.
        const int32_t parameter = ValueArrayConstant::FindValueIndex(parameters, bindings[i].attribute);
        // The binding's own index is stored, which later serves as the index into the float
        // values. If binding 3 matches parameter 1 of two, the table becomes {-1, 3}. When two
        // bindings match one parameter, the later one wins.
        if (parameter >= 0)
            table[size_t(parameter)] = int32_t(i);
    }
}

void AnimatorControllerPlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    // The memory walk can reach a playable once per path to it, so a repeated visit must not
    // allocate a second time.
    if (m_MemoryAllocated)
        return;
    if (m_Controller != nullptr && IsInitialized())
    {
        BindParameterCurves(constant.m_GenericBindingCount, constant.m_GenericBindings, m_ParameterCurves);
        // An empty table is the sign for "no parameter is driven" that both passes and the
        // parameter setters test. A table of nothing but -1 is emptied so that they take the short
        // way.
        if (std::find_if(m_ParameterCurves.begin(), m_ParameterCurves.end(), [](int32_t at) { return at >= 0; }) == m_ParameterCurves.end())
            m_ParameterCurves.clear();
        if (constant.m_Owner != nullptr)
            m_MessageSender.m_Animator = constant.m_Owner->GetInstanceID();
        // Only driven parameters make the tree's defaults differ from the Animator's.
        if (!m_ParameterCurves.empty() && constant.m_Values != nullptr && constant.m_DefaultValues != nullptr)
        {
            m_BoundDefaultValues = CreateValueArray(constant.m_Values, m_Allocator);
            // If the array cannot be created the pointer stays null, and the passes go on with the
            // default values they were given.
            if (m_BoundDefaultValues != nullptr)
            {
                // All defaults are copied first and the driven entries are then overwritten with
                // the parameters' present values, so the rest of the tree sees the Animator's own
                // defaults unchanged.
                ValueArrayCopy(*constant.m_DefaultValues, *m_BoundDefaultValues);
                WriteParameterValuesToOutput(m_ParameterCurves, *m_Constant->m_Values, *m_Memory->m_Values, *m_BoundDefaultValues);
            }
        }
    }
    // Called with or without a controller, so that the base part of the memory is made in both
    // cases.
    AnimationPlayable::AllocateMemory(constant);
}

void AnimatorControllerPlayable::FreeMemory()
{
    if (m_MemoryAllocated)
    {
        m_ParameterCurves.clear();
        // clear alone keeps the capacity, and this call is meant to give the memory back.
        m_ParameterCurves.shrink_to_fit();
        if (m_BoundDefaultValues != nullptr)
            CallOptionalAllocatorFree(m_BoundDefaultValues, m_Allocator);
        // The passes choose the override by this pointer, so it must not outlive the array.
        m_BoundDefaultValues = nullptr;
    }
    AnimationPlayable::FreeMemory();
}

void AnimatorControllerPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state)
{
    // Changes to this copy reach the tree below and not the caller. The frame mask is different:
    // the copy shares it by pointer, so edits to the mask are visible outside.
    AnimationEvaluationInput own = input;
    if (m_BoundDefaultValues != nullptr)
        own.m_DefaultValuesOverride = m_BoundDefaultValues;
    // Driving parameters needs the curve table, the controller data, a state to sample into and a
    // mask to switch on. Lacking one of these, the pass still evaluates the tree but leaves the
    // parameters alone.
    const bool driven = !m_ParameterCurves.empty() && IsInitialized() && state.m_State != nullptr && input.m_FrameMask != nullptr;
    if (driven)
    {
        // The pass's own mask: the driven parameters' curves are sampled with the root.
        ValueArrayMask& mask = const_cast<ValueArrayMask&>(*input.m_FrameMask);
        for (int32_t at : m_ParameterCurves)
            if (at >= 0 && uint32_t(at) < mask.m_FloatCount)
                mask.m_FloatValues[at] = true;
        own.m_WriteValues = true;
        // The driven floats are set to the controller's defaults before the tree is evaluated. A
        // curve that writes nothing this frame therefore does not leave a float from an earlier
        // one to be copied back.
        if (const ValueArray* defaults = m_Constant->m_DefaultValues.Get())
            WriteParameterValuesToOutput(m_ParameterCurves, *m_Constant->m_Values, *defaults, *state.m_State->m_Values);
    }
    AnimationPlayable::EvaluateRootMotion(constant, own, state);
    // The tests below read the controller's memory, which exists only when a controller is loaded.
    // Evaluation itself works without one.
    if (!IsInitialized())
        return;
    // A transition that has just ended leaves no target to match: the Animator's
    // avatar input, which this pass reads, forgets it.
    if (input.m_AvatarInput != nullptr && m_Memory->m_StateMachineCount > 0 && m_Memory->m_StateMachineMemory[0]->m_CleanAfterTransition)
        const_cast<AvatarInput*>(input.m_AvatarInput)->m_TargetIndex = -1;
    if (!driven)
        return;
    // A parameter a curve drives takes the curve's value every frame.
    CopyCurveValuesToParameters(m_ParameterCurves, *m_Constant->m_Values, *state.m_State->m_Values, *m_Memory->m_Values);
}

void AnimatorControllerPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state)
{
    AnimationEvaluationInput own = input;
    if (m_BoundDefaultValues != nullptr)
        own.m_DefaultValuesOverride = m_BoundDefaultValues;
    // The same table whose entries the root motion pass switched on. If both passes are given one
    // mask, those entries would still be on when the pose pass starts.
    if (!m_ParameterCurves.empty() && input.m_FrameMask != nullptr)
    {
        // The parameters are not the Animator's properties: the pose pass leaves them.
        ValueArrayMask& mask = const_cast<ValueArrayMask&>(*input.m_FrameMask);
        for (int32_t at : m_ParameterCurves)
            if (at >= 0 && uint32_t(at) < mask.m_FloatCount)
                mask.m_FloatValues[at] = false;
        own.m_WriteValues = true;
    }
    AnimationPlayable::EvaluatePose(constant, own, state);
}

void AnimatorControllerPlayable::CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state)
{
    // The base form is not called. Each layer must receive its own part of the state, which only
    // the layer mixer can supply, so the walk goes through the mixer's inputs.
    m_TopologyChanged = false;
    AnimationLayerMixerPlayable* mixer = GetLayerMixer();
    if (IsInitialized() && GetInputCount() > 0 && mixer != nullptr)
        for (int32_t i = 0; i < mixer->GetInputCount(); ++i)
            if (AnimationPlayable* layer = mixer->GetInput(i))
                layer->CommitState(constant, mixer->GetLayerState(i, state));
    // Cleared even when there was no tree to commit, so a request does not stay pending into the
    // next frame.
    m_CaptureRequested = false;
}

void AnimatorControllerPlayable::AssignController(RuntimeAnimatorController* controller)
{
    // Only the reference changes here. No data or tree is made or freed, and ReloadController
    // builds them when there are none.
    m_Controller = controller;
    SetAssetReference(controller);
    InvalidateMemory();
}

void AnimatorControllerPlayable::RebindClips()
{
    if (!IsInitialized() || m_StateMachineCount == 0)
        return;
    for (uint32_t s = 0; s < m_Constant->m_StateMachineCount && s < m_StateMachineCount; ++s)
    {
        const StateMachineConstant& machine = m_Constant->GetStateMachine(s);
        const StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[s];
        StateMachineInput input;
        // Run for what it gathers, with no time passing: the clip set, the weights and the mixers
        // that BindStateClips needs. No step is evaluated, so state times and transitions stay as
        // they are.
        PrepareStateMachineStep(s, 0.0f, 1.0f, input);
        StateMachineOutput& output = *m_Workspace->m_StateMachineOutputs[s];
        // An index outside the machine's states means that there is no next state to bind.
        if (memory.m_NextStateIndex < machine.m_StateConstantCount)
            BindStateClips(machine, input, output, memory, false);
        // In an interrupted transition input 0 holds the pose kept, not the current
        // state's mixer.
        if (memory.m_CurrentStateIndex < machine.m_StateConstantCount && !memory.m_InInterruptedTransition)
            BindStateClips(machine, input, output, memory, true);
    }
    // The evaluation memory was made for the clips bound before, so it has to be made again.
    InvalidateMemory();
}

const StateMachineBehaviourVectorDescription* AnimatorControllerPlayable::GetBehaviourDescription() const
{
    return m_Controller != nullptr ? &m_Controller->GetBehaviourDescription() : nullptr;
}

namespace
{
// Whether one instance of the behaviour's class serves every Animator.
bool IsSharedBetweenAnimators(const MonoBehaviour& behaviour)
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ManagedClassPtr shared = classes != nullptr ? classes->GetSharedBetweenAnimatorsAttributeClass() : nullptr;
    ManagedClassPtr klass = behaviour.GetScriptClass();
    // When a class or the attribute is missing the answer is no, and the behaviour is then treated
    // as needing an instance of its own.
    return shared != nullptr && klass != nullptr && scripting::ClassHasAttribute(klass, shared);
}

// Clones of behaviours are hidden and neither saved nor unloaded with scenes.
constexpr uint32_t kBehaviourCloneHideFlags = 61;
} // namespace

bool AnimatorControllerPlayable::CreateStateMachineBehaviours()
{
    // Set before the early return, so messages find this playable even when no behaviours are
    // created.
    m_MessageSender.m_Playable = GetHandle();
    // Existing instances are kept, so calling this again makes no second set of clones.
    if (!IsInitialized() || !m_BehaviourInstances.empty())
        return true;
    RuntimeAnimatorController* controller = m_Controller;
    m_BehaviourInstances.reserve(controller->GetBehaviourList().size());
    // A handle can still be asked after the playable is gone, whereas reading a member of this
    // object then could not be done.
    const PlayableHandle self = GetHandle();
    EngineString className;
    // A clone's Awake runs script code that may change the controller: the list's
    // length is read again before each step.
    for (size_t i = 0; i < controller->GetBehaviourList().size(); ++i)
    {
        const int32_t assetID = controller->GetBehaviourList()[i].instanceID;
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(assetID).Get());
        if (behaviour == nullptr || behaviour->GetScriptClass() == nullptr)
        {
            // The id is stored even though nothing can run from it. Each pass of the loop adds one
            // entry, which keeps this list index for index in line with the controller's behaviour
            // list.
            m_BehaviourInstances.push_back(assetID);
            continue;
        }
        className = behaviour->GetScriptFullClassName();
        if (IsSharedBetweenAnimators(*behaviour))
            m_BehaviourInstances.push_back(assetID);
        else
        {
            Object* clone = InstantiateObject(*behaviour);
            // The clone's Awake may have destroyed this playable's graph.
            if (!self.IsValid())
                return false;
            MonoBehaviour* cloned = dynamic_cast<MonoBehaviour*>(clone);
            // A clone that is no behaviour is recorded as 0, for the same one-to-one match.
            // BehaviourOfClass later passes over 0.
            m_BehaviourInstances.push_back(cloned != nullptr ? cloned->GetInstanceID() : 0);
            if (clone != nullptr)
                clone->SetHideFlags(kBehaviourCloneHideFlags);
        }
        if (m_Controller != controller || controller->GetBehaviourList().empty())
        {
            // The controller was reset while its behaviours woke: the instances and
            // the data made from it are given up.
            m_BehaviourInstances.clear();
            m_BehaviourInstances.shrink_to_fit();
            ReleaseControllerData();
            EngineString message = FormatString("An animator Reset was caused during %s::Awake. This will lead to undefined behaviour", className.c_str());
            LogMessage(message.c_str(), 0, "", 0, 1, 0);
            break;
        }
    }
    return !m_BehaviourInstances.empty();
}

void AnimatorControllerPlayable::DestroyStateMachineBehaviours()
{
    dynamic_array<int32_t> instances(kMemDynamicArray);
    // The member list is emptied before the first object is destroyed. Destroying a behaviour can
    // run its script code, and a call from there back into this playable then finds no
    // half-destroyed list.
    instances.swap(m_BehaviourInstances);
    for (int32_t instanceID : instances)
    {
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(instanceID).Get());
        // Only the clones belong to this playable. A shared behaviour is the asset's own object,
        // used by other Animators too, and must stay.
        if (behaviour != nullptr && behaviour->GetScriptClass() != nullptr && !IsSharedBetweenAnimators(*behaviour))
            DestroyObjectImmediate(behaviour);
    }
}

namespace
{
// The behaviour of the instance id when its script class is the class or derives from it.
MonoBehaviour* BehaviourOfClass(int32_t instanceID, const void* managedClass)
{
    if (instanceID == 0 || managedClass == nullptr)
        return nullptr;
    MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(instanceID).Get());
    ManagedClassPtr klass = behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
    ManagedClassPtr wanted = static_cast<ManagedClassPtr>(const_cast<void*>(managedClass));
    // Equality is tested apart from the subclass check, so the class itself matches as well as
    // those that derive from it.
    if (klass == nullptr || (klass != wanted && !scripting::IsSubclassOf(klass, wanted)))
        return nullptr;
    return behaviour;
}
} // namespace

Object* AnimatorControllerPlayable::GetBehaviour(const void* managedClass) const
{
    // The first match in the controller's order is returned. GetBehaviours applies the same test
    // but collects the ids of all matches.
    for (int32_t instanceID : m_BehaviourInstances)
        if (MonoBehaviour* behaviour = BehaviourOfClass(instanceID, managedClass))
            return behaviour;
    return nullptr;
}

dynamic_array<int32_t> AnimatorControllerPlayable::GetBehaviours(const void* managedClass) const
{
    dynamic_array<int32_t> found(kMemDynamicArray);
    for (int32_t instanceID : m_BehaviourInstances)
        if (BehaviourOfClass(instanceID, managedClass) != nullptr)
            found.push_back(instanceID);
    return found;
}

void AnimatorControllerPlayable::SendStateMachineMessage(uint32_t fullPathID, int32_t layerIndex, uint32_t flag)
{
    m_MessageSender.SendStateMachineMessage(fullPathID, layerIndex, flag);
}

bool AnimatorControllerPlayable::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const
{
    // On a false return info is not written, so callers must not read it. The which argument
    // selects 0 for the current state, 1 for the next, 2 for the one left and 3 for the
    // interrupted one.
    if (!ValidateLayerIndex(layer))
        return false;
    const uint32_t machineIndex = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    if (machineIndex >= m_Constant->m_StateMachineCount)
        return false;
    const StateMachineConstant& machine = m_Constant->GetStateMachine(machineIndex);
    const StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[machineIndex];
    uint32_t index = 0;
    float time = 0.0f;
    float duration = 0.0f;
    float speedModifier = 0.0f;
    switch (which)
    {
    case 0:
        index = memory.m_CurrentStateIndex;
        time = memory.m_CurrentStatePreviousTime;
        duration = memory.m_CurrentStateDuration;
        speedModifier = memory.m_CurrentStateSpeedModifier;
        break;
    case 1:
        // The next-state fields mean something only during a transition. Outside one the request
        // is refused, so old values are not reported.
        if (!memory.m_InTransition)
            return false;
        index = memory.m_NextStateIndex;
        time = memory.m_NextStatePreviousTime;
        duration = memory.m_NextStateDuration;
        speedModifier = memory.m_NextStateSpeedModifier;
        break;
    case 2:
        index = memory.m_ExitStateIndex;
        time = memory.m_ExitStatePreviousTime;
        duration = memory.m_ExitStateDuration;
        speedModifier = memory.m_ExitStateSpeedModifier;
        break;
    case 3:
        index = memory.m_InterruptedStateIndex;
        time = memory.m_InterruptedStatePreviousTime;
        duration = memory.m_InterruptedStateDuration;
        speedModifier = memory.m_InterruptedStateSpeedModifier;
        break;
    default:
        return false;
    }
    // Guards the state table: an index beyond it stands for "no such state", for instance when
    // nothing has been interrupted.
    if (index >= machine.m_StateConstantCount)
        return false;
    const StateConstant& state = machine.GetState(index);
    info.nameID = int32_t(state.m_NameID);
    info.pathID = int32_t(state.m_PathID);
    info.fullPathID = int32_t(state.m_FullPathID);
    // Times, length and speed multiplier come from the running memory, while the names, base
    // speed, tag and loop flag come from the controller's constant.
    info.normalizedTime = time;
    info.length = duration;
    info.speed = state.m_Speed;
    info.speedMultiplier = speedModifier;
    info.tagID = int32_t(state.m_TagID);
    info.loop = state.m_Loop ? 1 : 0;
    return true;
}

void AnimatorControllerPlayable::EndFirstEvaluation()
{
    // The field moves from 0 to 1 in PrepareFrame at the first frame with non-zero delta, and from
    // 1 to 2 here. Calls at 0 or 2 change nothing.
    if (IsInitialized() && m_Memory->m_FirstEval == 1)
        m_Memory->m_FirstEval = 2;
}

bool AnimatorControllerPlayable::SendStateMessages(uint32_t mask, bool (*goOn)(void* context), void* context)
{
    // Nothing is sent before the first frame in which time has moved, because m_FirstEval is still
    // 0 until then.
    if (!IsInitialized() || !HasStateMachineBehaviours() || m_Memory->m_FirstEval == 0)
        return false;
    const PlayableHandle self = GetHandle();
    bool result = false;
    const uint32_t machines = m_Constant->m_StateMachineCount;
    for (uint32_t s = 0; s < machines; ++s)
    {
        for (uint32_t l = 0; l < m_Constant->m_LayerCount; ++l)
        {
            // One machine can serve several layers when they are synced. Each of those layers gets
            // its own messages with its own layer index.
            if (m_Constant->GetLayer(l).m_StateMachineIndex != s)
                continue;
            const StateMachineOutput& output = *m_Workspace->m_StateMachineOutputs[s];
            // Suppose the machine has just gone from state A to B. The current word was written
            // for A, which is now asked for as 2, and the next word for B, which is now asked for
            // as 0.
            const bool swapped = output.m_TransitionCompleted;
            // Current, interrupted and next: after a completed transition the current
            // word belongs to the state it left and the next word to the new current.
            const struct
            {
                uint32_t word;
                int32_t which;
            } words[3] = {
                {output.m_CurrentStateMessages, swapped ? 2 : 0},
                {output.m_ExitStateMessages, 3},
                {output.m_NextStateMessages, swapped ? 0 : 1},
            };
            // The words were copied into the array before the first send, so a behaviour that
            // changes the machine's output does not alter what is still to be sent for this layer.
            for (const auto& word : words)
            {
                const uint32_t message = word.word & mask;
                // A word with the unset bit carries no valid messages, whatever its other bits
                // say.
                if (message == 0 || (word.word & kStateMessageUnset) != 0)
                    continue;
                AnimatorStateInfo info;
                if (!GetAnimatorStateInfo(int32_t(l), word.which, info))
                    continue;
                // The results are joined, so the return value is true if at least one send
                // reported true, even when a later one stops the loop.
                result |= m_MessageSender.SendStateMessage(info, int32_t(l), message);
                // A behaviour may have unbound the controller or the Animator, or destroyed
                // the playable.
                if (!self.IsValid() || IsQueuedForDestruction() || !IsInitialized() || (goOn != nullptr && !goOn(context)))
                    return result;
            }
        }
    }
    return result;
}

bool AnimatorControllerPlayable::CreateControllerData()
{
    // The constant is borrowed from the controller asset. ReleaseControllerData only drops the
    // pointer, while the memory, workspace and input made below are owned here.
    const ControllerConstant* constant = m_Controller->GetControllerConstant(true);
    if (constant == nullptr || !IsControllerConstantValid(*constant))
        return false;
    // A constant made in memory was never checked as a read checks it: a machine whose
    // indices leave it would have its step read past its states.
    for (uint32_t s = 0; s < constant->m_StateMachineCount; ++s)
        if (!IsStateMachineConstantValid(constant->GetStateMachine(s)))
            return false;
    m_Memory = CreateControllerMemory(*constant, m_Allocator);
    m_Workspace = m_Memory != nullptr ? CreateControllerWorkspace(*constant, m_Allocator) : nullptr;
    m_Input = m_Workspace != nullptr ? CreateControllerInput(*constant, m_Allocator) : nullptr;
    m_Constant = constant;
    // One test covers all three creations, because a failure in one leaves those after it null.
    // Whatever was created before the failure is released.
    if (m_Input == nullptr)
    {
        ReleaseControllerData();
        return false;
    }
    return true;
}

// Works on partly created data too, as each part is tested for null. The input and workspace go
// before the memory, the reverse of how they were made.
void AnimatorControllerPlayable::ReleaseControllerData()
{
    if (m_Input != nullptr)
        DestroyControllerInput(m_Input, m_Allocator);
    if (m_Workspace != nullptr)
        DestroyControllerWorkspace(m_Workspace, m_Allocator);
    if (m_Memory != nullptr)
    {
        // A packed memory is one block.
        if (m_MemoryBlobSize != 0)
            m_Allocator.Deallocate(m_Memory);
        else
            DestroyControllerMemory(m_Memory, m_Allocator);
    }
    // Reset along with the pointers, so that memory created later by CreateControllerMemory is not
    // mistaken for a packed block.
    m_MemoryBlobSize = 0;
    m_Input = nullptr;
    m_Workspace = nullptr;
    m_Memory = nullptr;
    m_Constant = nullptr;
}

template<typename T>
T* AnimatorControllerPlayable::AddToGraph(T* playable)
{
    // The playable must already belong to a graph. BuildInternalTree checks this before it adds
    // anything.
    PlayableGraph* graph = GetGraph();
    graph->AddPlayable(playable);
    playable->SetLockFlags(kInternalLocks);
    playable->SetCreatorValue(kInternalTreeCreatorValue);
    return playable;
}

AnimatorControllerPlayable::MachineMixer* AnimatorControllerPlayable::BuildMachineMixer(uint32_t leafCount)
{
    // Builds one machine's part of the tree: a mixer with two state mixers and a pose, each state
    // mixer holding leafCount clips and a fallback pose. With three leaves this makes 1 + 2 + 1 +
    // 6 + 2 = 12 playables. The returned view is owned by the caller, and the playables by the
    // graph.
    StateMachineMixerPlayable* playable = AddToGraph(new StateMachineMixerPlayable());
    MachineMixer* machine = new MachineMixer(*playable);
    for (int side = 0; side < 2; ++side)
    {
        AnimationMixerPlayable* mixer = AddToGraph(new AnimationMixerPlayable());
        // Sized before the StateMixer is made, because that keeps a pointer to the storage. The
        // extra entry is for the fallback pose.
        machine->inputs[side].resize(size_t(leafCount) + 1);
        machine->states[side] = std::make_unique<StateMixer>(*mixer, machine->inputs[side]);
        // Appending makes the order of the calls decide the ports: the state mixers take 0 and 1,
        // and the pose that follows takes 2, which is the index given to SetPoseInputIndex.
        mixer->ConnectTo(*playable, 0, -1);
    }
    TransitionPosePlayable* pose = AddToGraph(new TransitionPosePlayable());
    pose->ConnectTo(*playable, 0, -1);
    machine->pose = std::make_unique<PoseView>(*pose);
    playable->SetPoseInputIndex(2);
    // Starts with the current state at full weight and the next state and pose silent, as is right
    // when no transition runs.
    playable->SetInputWeight(0, 1.0f);
    playable->SetInputWeight(1, 0.0f);
    playable->SetInputWeight(2, 0.0f);
    for (int side = 0; side < 2; ++side)
    {
        StateMixer& state = *machine->states[side];
        for (uint32_t j = 0; j < leafCount; ++j)
        {
            AnimationClipPlayable* clip = AddToGraph(new AnimationClipPlayable());
            clip->ConnectTo(state.mixer, 0, -1);
            // Leaves start silent. The state machine step raises the weights of those that the
            // state's motion uses.
            state.mixer.SetInputWeight(int32_t(j), 0.0f);
            state.clips.push_back(std::make_unique<ClipView>(*clip));
            // The step reaches the clip through this entry, so the entry's index must equal the
            // clip's port.
            machine->inputs[side][j].m_Playable = state.clips.back().get();
        }
        TransitionPosePlayable* fallback = AddToGraph(new TransitionPosePlayable());
        // Connected after all the clips, so it takes the last port. Loops that should see clips
        // alone rely on this and stop one input early.
        fallback->ConnectTo(state.mixer, 0, -1);
        state.mixer.SetInputWeight(int32_t(leafCount), 0.0f);
        state.fallback = std::make_unique<PoseView>(*fallback);
        machine->inputs[side][leafCount].m_Playable = state.fallback.get();
    }
    return machine;
}

void AnimatorControllerPlayable::BuildInternalTree()
{
    DestroyInternalTree();
    if (m_Controller == nullptr || m_Constant == nullptr || m_Memory == nullptr || GetGraph() == nullptr)
        return;
    const ControllerConstant& constant = *m_Constant;
    AnimationLayerMixerPlayable* layerMixer = AddToGraph(new AnimationLayerMixerPlayable());
    m_LayerMixer = layerMixer->GetHandle();
    // An input that is already there is used again, so rebuilding the tree does not add an input
    // to this playable each time.
    layerMixer->ConnectTo(*this, 0, GetInputCount() > 0 ? 0 : -1);

    // The table, zeroed: an entry per machine and a null slot per motion set.
    if (constant.m_StateMachineCount != 0)
    {
        m_StateMachines = static_cast<MachineEntry*>(m_Allocator.Allocate(sizeof(MachineEntry) * constant.m_StateMachineCount, 8));
        if (m_StateMachines == nullptr)
            return;
        memset(static_cast<void*>(m_StateMachines), 0, sizeof(MachineEntry) * constant.m_StateMachineCount);
        m_StateMachineCount = constant.m_StateMachineCount;
    }
    for (uint32_t s = 0; s < m_StateMachineCount; ++s)
    {
        // The number of motion sets is taken from the memory, which the step also uses.
        const uint32_t sets = m_Memory->m_StateMachineMemory[s]->m_MotionSetCount;
        if (sets == 0)
            continue;
        m_StateMachines[s].mixers = static_cast<StateMachineMixerView**>(m_Allocator.Allocate(sizeof(StateMachineMixerView*) * sets, 8));
        // The entry's count stays 0 when the allocation fails, so the range tests turn its motion
        // sets away and no null array is read.
        if (m_StateMachines[s].mixers == nullptr)
            continue;
        memset(static_cast<void*>(m_StateMachines[s].mixers), 0, sizeof(StateMachineMixerView*) * sets);
        m_StateMachines[s].motionSetCount = sets;
    }
    for (uint32_t l = 0; l < constant.m_LayerCount; ++l)
    {
        const LayerConstant& layer = constant.GetLayer(l);
        const uint32_t s = layer.m_StateMachineIndex;
        if (s >= m_StateMachineCount || layer.m_StateMachineMotionSetIndex >= m_StateMachines[s].motionSetCount)
            continue;
        // The new mixer has the current state at input 0 and no pose in its place, so the memory
        // must not claim that an interrupted transition is running.
        m_Memory->m_StateMachineMemory[s]->m_InInterruptedTransition = false;
        // Sized for the machine's largest blend tree, so that any of its states fits and a change
        // of state needs no new playables.
        MachineMixer* machine = BuildMachineMixer(GetMaxBlendTreeNodeCount(constant.GetStateMachine(s)));
        machine->mixer.ConnectTo(*layerMixer, 0, -1);
        // The first layer is the base that the others are laid over and always has full weight,
        // whatever weight the memory holds for it.
        layerMixer->SetInputWeight(int32_t(l), l == 0 ? 1.0f : m_Memory->m_LayerWeights[l]);
        layerMixer->SetLayerMask(int32_t(l), layer.m_BodyMask, layer.m_SkeletonMask.Get());
        StateMachineMixerView*& slot = m_StateMachines[s].mixers[layer.m_StateMachineMotionSetIndex];
        // Two layers on one machine and motion set: the later layer's mixer takes the
        // slot (the earlier one stays in the graph, unused by the machine).
        delete static_cast<MachineMixer*>(slot);
        // The table owns the view from here on, and FreeStateMachineTable deletes it.
        slot = machine;
    }

    // Every machine starts in its default state, its clips bound.
    for (uint32_t s = 0; s < constant.m_StateMachineCount; ++s)
    {
        // Cleared so that the evaluation below starts with clean marks. They are not applied to
        // the parameters here, unlike in UpdateStateMachines.
        for (uint32_t i = 0; i < m_Workspace->m_TriggerResetCount; ++i)
            m_Workspace->m_TriggerResetMask[i] = false;
        StateMachineInput input;
        // With a delta of 0 the default state is set up at its start and no time passes while the
        // tree is being built.
        PrepareStateMachineStep(s, 0.0f, 1.0f, input);
        EvaluateCurrentState(constant.GetStateMachine(s), input, *m_Workspace->m_StateMachineOutputs[s], *m_Memory->m_StateMachineMemory[s],
            *m_Workspace->m_StateMachineWorkspaces[s]);
    }
    // The evaluation above wrote only into the views. The playables need these values now, because
    // the tree can be evaluated before the next step.
    ApplyViews();
    UpdateLayerWeights();
    InvalidateMemory();
}

void AnimatorControllerPlayable::DestroyInternalTree()
{
    // The handle is tested because the graph may have destroyed the tree already, for instance
    // while the whole graph goes away.
    if (PlayableGraph* graph = GetGraph(); graph != nullptr && m_LayerMixer.IsValid())
    {
        // The whole tree goes, not the layer mixer alone: its mixers, clips and poses
        // would otherwise stay in the graph unconnected. The tree's locks keep scripts
        // from destroying its playables, not the owner.
        graph->DestroySubgraph(m_LayerMixer);
    }
    m_LayerMixer = PlayableHandle::Null;
    // Runs even when there was no graph or tree: the views are plain objects owned by this class.
    // They only refer to the playables, so deleting them afterwards touches none of these.
    FreeStateMachineTable();
}

void AnimatorControllerPlayable::FreeStateMachineTable()
{
    for (uint32_t s = 0; s < m_StateMachineCount; ++s)
    {
        // A null slot is fine for delete, and an entry without an array has a count of 0, so the
        // loop does not read it.
        for (uint32_t m = 0; m < m_StateMachines[s].motionSetCount; ++m)
            delete static_cast<MachineMixer*>(m_StateMachines[s].mixers[m]);
        if (m_StateMachines[s].mixers != nullptr)
            m_Allocator.Deallocate(m_StateMachines[s].mixers);
    }
    if (m_StateMachines != nullptr)
        m_Allocator.Deallocate(m_StateMachines);
    m_StateMachines = nullptr;
    m_StateMachineCount = 0;
}

void AnimatorControllerPlayable::PrepareStateMachineStep(uint32_t s, float deltaTime, float speed, StateMachineInput& input)
{
    const ControllerConstant& constant = *m_Constant;
    const StateMachineConstant& machine = constant.GetStateMachine(s);
    input.m_DeltaTime = deltaTime;
    const ClipBindingSet* bindings = m_Controller->GetClipBindingSet();
    input.m_BoundClipSet = bindings != nullptr ? bindings->clipSet : nullptr;
    input.m_Speed = speed;
    input.m_Values = m_Memory->m_Values.Get();
    // One array serves all the machines, so it is cleared and filled again for each. The input
    // points straight at it and is valid only until the next machine is prepared.
    float* weights = m_Workspace->m_MotionSetWeights;
    for (uint32_t set = 0; set < machine.m_MotionSetCount && set < m_Workspace->m_MotionSetWeightCount; ++set)
        weights[set] = 0.0f;
    // Stays -1 for a machine that no layer uses with motion set 0. Such a machine takes no state
    // request either.
    input.m_LayerIndex = -1;
    for (uint32_t l = 0; l < constant.m_LayerCount; ++l)
    {
        const LayerConstant& layer = constant.GetLayer(l);
        if (layer.m_StateMachineIndex != s || layer.m_StateMachineMotionSetIndex >= m_Workspace->m_MotionSetWeightCount)
            continue;
        // The layer with motion set 0 owns the machine: it gives the layer index and the state
        // request and counts fully for timing. A synced layer counts by its weight only if it is
        // set to affect timing. With layer weight 0.4, set 1 gets 0.4 in that case and 0
        // otherwise.
        if (layer.m_StateMachineMotionSetIndex == 0)
        {
            input.m_LayerIndex = int32_t(l);
            input.m_StateRequest = l < m_Input->m_StateRequestCount ? &m_Input->m_StateRequests[l] : nullptr;
            weights[0] = 1.0f;
        }
        else
            weights[layer.m_StateMachineMotionSetIndex] = layer.m_SyncedLayerAffectsTiming ? m_Memory->m_LayerWeights[l] : 0.0f;
    }
    input.m_MotionSetWeights = weights;
    input.m_FirstEval = m_Memory->m_FirstEval;
    // Messages raised in the middle of a step come back through SendStateMachineMessage on this
    // object.
    input.m_MessageSink = this;

    StateMachineWorkspace& workspace = *m_Workspace->m_StateMachineWorkspaces[s];
    workspace.m_ValuesConstant = constant.m_Values.Get();
    // All machines of a step mark used triggers in the same mask, so no machine's marks are lost
    // before the triggers are reset.
    workspace.m_TriggerResetMask = &m_Workspace->m_TriggerResetMask;
    // Connects the step to the playables: through these mixers it sets clips, times and weights.
    // Null when the machine has no table entry.
    m_Workspace->m_StateMachineOutputs[s]->m_StateMixers = s < m_StateMachineCount ? m_StateMachines[s].mixers : nullptr;
}

void AnimatorControllerPlayable::UpdateStateMachines(float deltaTime)
{
    // Cleared before the early return, so that a playable that lost its controller does not keep
    // asking for a capture.
    m_CaptureRequested = false;
    if (!IsInitialized() || m_StateMachineCount == 0)
        return;
    // Cleared once for the whole step and not per machine, because the marks of every machine are
    // needed after the loop.
    for (uint32_t i = 0; i < m_Workspace->m_TriggerResetCount; ++i)
        m_Workspace->m_TriggerResetMask[i] = false;
    const ControllerConstant& constant = *m_Constant;
    for (uint32_t s = 0; s < constant.m_StateMachineCount; ++s)
    {
        StateMachineInput input;
        PrepareStateMachineStep(s, deltaTime, m_Input->m_Speed, input);
        StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[s];
        EvaluateStateMachine(constant.GetStateMachine(s), input, *m_Workspace->m_StateMachineOutputs[s], memory, *m_Workspace->m_StateMachineWorkspaces[s]);
        // A pose to keep (an interrupted transition's, or the one a state without
        // motion holds) is taken from the last frame's layer pose before this frame's
        // evaluation.
        if (memory.m_InInterruptedTransition)
            m_CaptureRequested = true;
        else
            for (uint32_t m = 0; m < m_StateMachines[s].motionSetCount; ++m)
                if (MachineMixer* mixer = GetMachineMixer(s, m); mixer != nullptr && mixer->IsCaptureRequested())
                    m_CaptureRequested = true;
        memory.m_ResetPlayableGraph = false;
        if (!IsInitialized())
            return;
    }
    ValueArray& values = *m_Memory->m_Values;
    // Used triggers are reset after the loop, so every machine is stepped before the values
    // change. If machine 0 uses the trigger at bool 2, that value goes back to false only once
    // machine 1 has also been stepped. Mask and bool values share their index.
    for (uint32_t i = 0; i < m_Workspace->m_TriggerResetCount && i < values.m_BoolCount; ++i)
        if (m_Workspace->m_TriggerResetMask[i])
            values.m_BoolValues[i] = false;
    // Only now do the leaf settings written by all the steps reach the clip and pose playables.
    // The layer weights follow, since they use the auto weights that the steps left in the memory.
    ApplyViews();
    UpdateLayerWeights();
}

void AnimatorControllerPlayable::ApplyViews()
{
    for (uint32_t s = 0; s < m_StateMachineCount; ++s)
        for (uint32_t m = 0; m < m_StateMachines[s].motionSetCount; ++m)
            if (MachineMixer* mixer = GetMachineMixer(s, m))
                mixer->Apply();
}

void AnimatorControllerPlayable::UpdateLayerWeights()
{
    AnimationLayerMixerPlayable* layerMixer = GetLayerMixer();
    if (layerMixer == nullptr || !IsInitialized())
        return;
    const ControllerConstant& constant = *m_Constant;
    // Bounded by the mixer's inputs as well, since the two counts come from different places.
    for (uint32_t l = 0; l < constant.m_LayerCount && int32_t(l) < layerMixer->GetInputCount(); ++l)
    {
        const LayerConstant& layer = constant.GetLayer(l);
        layerMixer->SetLayerAdditive(int32_t(l), layer.m_LayerBlendingMode == 1);
        if (l == 0)
        {
            // The base layer's stored weight is not used, so setting it has no effect on the
            // blend.
            layerMixer->SetInputWeight(0, 1.0f);
            layerMixer->SetLayerWeight(0, 1.0f);
            continue;
        }
        const StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[layer.m_StateMachineIndex];
        const uint32_t set = layer.m_StateMachineMotionSetIndex;
        // The auto weight comes from the step and is 0 for a motion set that the machine does not
        // have, which silences the layer.
        const float autoWeight = set < memory.m_MotionSetCount ? memory.m_MotionSetAutoWeightArray[set] : 0.0f;
        // The pose blends with the product, while the layer weight is passed on alone. A layer
        // weight of 0.8 with an auto weight of 0.5 gives an input weight of 0.4 and a layer weight
        // of 0.8. CollectEventRanges reads the second.
        layerMixer->SetInputWeight(int32_t(l), m_Memory->m_LayerWeights[l] * autoWeight);
        layerMixer->SetLayerWeight(int32_t(l), m_Memory->m_LayerWeights[l]);
    }
}

void AnimatorControllerPlayable::PrepareFrame(const PlayableFrameData& frame)
{
    // Nothing is stepped without a connected tree, or while the memory was restored for playback,
    // where the states must stay as they were recorded.
    if (!IsInitialized() || GetInputCount() == 0 || Playable::GetInput(0).peer == nullptr || m_Memory->m_InPlayback)
        return;
    const float delta = float(frame.delta);
    // Frames with no delta are still stepped below, but they do not count as the first evaluation.
    if (m_Memory->m_FirstEval == 0 && delta != 0.0f)
        m_Memory->m_FirstEval = 1;
    UpdateStateMachines(delta);
    // The Animator prepares the memory and takes captures from the playable its output
    // reaches: below a script's mixer, the step's needs are told to that one.
    AnimationPlayable* top = FindTopAnimationPlayable();
    // When this is the top playable its own flags are the ones that get read, so there is nothing
    // to pass on.
    if (top == this)
        return;
    // Either flag, or memory not yet allocated, means that this part of the graph needs its memory
    // walked again. The top one is only ever marked here and never cleared.
    if (m_MemoryDirty || !m_MemoryAllocated || m_SubtreeDirty)
        top->MarkSubtreeDirty();
    if (m_CaptureRequested)
        top->SetCaptureRequested(true);
}

void AnimatorControllerPlayable::Cleanup()
{
    // The tree goes first because its clips carry the state machine memory. The behaviours go
    // next, while the controller data still exists for their script code, and then the data
    // itself.
    DestroyInternalTree();
    DestroyStateMachineBehaviours();
    ReleaseControllerData();
    AnimationPlayable::Cleanup();
}

// The state machines here keep no per-state flag words ("collect at weight 0", "collect
// at weight 0 instead"): each clip playable tracks its own entering and leaving, so a
// leaf of non-zero port weight is always asked, and at weight 0 it collects the rest of
// its range once as it leaves. A state entered at weight 0 and a state left after the
// mixers swapped collect what the flags would have given.
void AnimatorControllerPlayable::CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight)
{
    AnimationLayerMixerPlayable* layers = GetLayerMixer();
    if (!IsInitialized() || layers == nullptr)
        return;
    const ControllerConstant& constant = *m_Constant;
    for (uint32_t l = 0; l < constant.m_LayerCount && int32_t(l) < layers->GetLayerCount(); ++l)
    {
        const LayerConstant& layer = constant.GetLayer(l);
        StateMachineMixerPlayable* machine = GetStateMachineMixer(layer.m_StateMachineIndex, layer.m_StateMachineMotionSetIndex);
        const float layerWeight = layers->GetLayerWeight(int32_t(l));
        // A silent layer is skipped as a whole, so its clips neither collect ranges nor take a new
        // event weight.
        if (machine == nullptr || layerWeight == 0.0f)
            continue;
        // While the kept pose sits at input 0 there is no current state mixer, so the loop starts
        // with the next state at input 1.
        for (int32_t side = machine->GetPoseInputIndex() != 0 ? 0 : 1; side < 2; ++side)
        {
            auto* mixer = dynamic_cast<AnimationMixerPlayable*>(machine->GetStateInput(side == 0));
            if (mixer == nullptr)
                continue;
            // Weights multiply down the tree. With weight 1, layer weight 0.5 and machine input
            // 0.8, e is 0.4, and a clip at port weight 0.25 collects with 0.1.
            const float e = weight * layerWeight * machine->GetInputWeight(side);
            // Stops one short of the input count because the last port holds the fallback pose,
            // which has no events.
            for (int32_t i = 0; i + 1 < mixer->GetInputCount(); ++i)
            {
                auto* clip = dynamic_cast<AnimationClipPlayable*>(mixer->Playable::GetInput(i).peer);
                if (clip == nullptr)
                    continue;
                const float c = mixer->GetInputWeight(i);
                if (c == 0.0f)
                {
                    // A silent clip is not asked for ranges but is told the weight its state has
                    // now. A weight of 0 is not passed on, so the last positive one is kept.
                    if (e > 0.0f)
                        clip->SetLastEventWeight(e);
                }
                else
                    // At weight 0 a clip that had weight before collects the rest of
                    // its range once, as it leaves.
                    clip->CollectEventRanges(ranges, e * c);
            }
        }
    }
}

void AnimatorControllerPlayable::GetAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    if (!IsInitialized())
        return;
    // The list comes from the controller asset and not from the tree, so it also holds clips of
    // states that are not playing. References that lead to no clip are skipped, and repeated ones
    // are kept.
    for (const ControllerClipReference& clip : m_Controller->GetClipList())
        if (AnimationClip* object = dynamic_cast<AnimationClip*>(PPtr<Object>(clip.instanceID).Get()))
            clips.push_back(object);
}

void AnimatorControllerPlayable::CollectControllerPlayables(dynamic_array<AnimationPlayable*>& playables)
{
    // Does not go on into the inputs, since everything below this playable is its own internal
    // tree.
    playables.push_back(this);
}

void AnimatorControllerPlayable::AddControllerUsers(UserList& users)
{
    if (m_Controller != nullptr)
        users.AddUser(m_Controller->GetUsers());
    AnimationPlayable::AddControllerUsers(users);
}

Object* AnimatorControllerPlayable::GetAsset() const
{
    return m_Controller;
}

ParameterStatus AnimatorControllerPlayable::FindParameter(
    int32_t id, bool write, uint32_t acceptA, uint32_t acceptB, const ValueConstant*& entry) const
{
    // Callers get a null entry with every status but success, so a failed look-up leaves nothing
    // to read through.
    entry = nullptr;
    if (!IsInitialized())
        return kParameterNotInitialized;
    const ValueArrayConstant* table = m_Constant->m_Values.Get();
    const int32_t index = ValueArrayConstant::FindValueIndex(table, static_cast<uint32_t>(id));
    if (index < 0)
        return kParameterDoesNotExist;
    // Only writing is refused. The curve would overwrite a value set here at the next root motion
    // pass, while reading a driven parameter is fine.
    if (write && !m_ParameterCurves.empty() && static_cast<size_t>(index) < m_ParameterCurves.size() &&
        m_ParameterCurves[static_cast<size_t>(index)] != -1)
        return kParameterControlledByCurve;
    const ValueConstant& found = table->m_ValueArray[static_cast<uint32_t>(index)];
    // Tested last, so a driven parameter that also has the wrong type is reported to a writer as
    // driven by a curve.
    if (found.m_Type != acceptA && found.m_Type != acceptB)
        return kParameterMismatchType;
    entry = &found;
    return kParameterSucceeded;
}

namespace
{
// The value group of a parameter type, and the two value types it accepts.
template<typename T>
T* ControllerParameterGroup(ValueArray& values)
{
    if constexpr (std::is_same_v<T, float>)
        return values.m_FloatValues.Get();
    else if constexpr (std::is_same_v<T, int32_t>)
        return values.m_IntValues.Get();
    else
        return values.m_BoolValues.Get();
}

struct ControllerParameterTypeSet
{
    uint32_t accept;
    uint32_t alsoAccept;
};
template<typename T>
constexpr ControllerParameterTypeSet ControllerParameterTypes()
{
    // Bools and triggers share one value group and both are accepted for bool access. The other
    // kinds take exactly one type, so they name it twice.
    if constexpr (std::is_same_v<T, float>)
        return {kFloatType, kFloatType};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {kInt32Type, kInt32Type};
    else
        return {kBoolType, kTriggerType};
}
} // namespace

template<typename T>
ParameterStatus AnimatorControllerPlayable::GetParameter(int32_t id, T* value) const
{
    const ValueConstant* entry = nullptr;
    constexpr ControllerParameterTypeSet types = ControllerParameterTypes<T>();
    // value is written in every case: the parameter on success and zero or false on failure, so
    // callers may use it without looking at the status.
    const ParameterStatus status = FindParameter(id, false, types.accept, types.alsoAccept, entry);
    *value = status == kParameterSucceeded ? ControllerParameterGroup<T>(*m_Memory->m_Values)[entry->m_Index] : T();
    return status;
}

template<typename T>
ParameterStatus AnimatorControllerPlayable::SetParameter(int32_t id, const T* value)
{
    const ValueConstant* entry = nullptr;
    constexpr ControllerParameterTypeSet types = ControllerParameterTypes<T>();
    const ParameterStatus status = FindParameter(id, true, types.accept, types.alsoAccept, entry);
    // On a failure nothing is stored, and the status tells the caller why.
    if (status == kParameterSucceeded)
        ControllerParameterGroup<T>(*m_Memory->m_Values)[entry->m_Index] = *value;
    return status;
}

ParameterStatus AnimatorControllerPlayable::GetFloat(int32_t id, float* value) const
{
    return GetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::SetFloat(int32_t id, const float* value)
{
    return SetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::GetInteger(int32_t id, int32_t* value) const
{
    return GetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::SetInteger(int32_t id, const int32_t* value)
{
    return SetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::GetBool(int32_t id, bool* value) const
{
    return GetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::SetBool(int32_t id, const bool* value)
{
    return SetParameter(id, value);
}

ParameterStatus AnimatorControllerPlayable::ResetTrigger(int32_t id)
{
    // Goes through SetBool, which takes both bools and triggers, so this also clears a plain bool
    // parameter.
    const bool value = false;
    return SetBool(id, &value);
}

ParameterStatus AnimatorControllerPlayable::SetTrigger(int32_t id)
{
    // The value stays true until a state machine step marks the trigger as used, or until
    // ResetTrigger clears it.
    const bool value = true;
    return SetBool(id, &value);
}

ParameterStatus AnimatorControllerPlayable::IsParameterControlledByCurve(int32_t id) const
{
    if (!IsInitialized())
        return kParameterNotInitialized;
    const int32_t index = ValueArrayConstant::FindValueIndex(m_Constant->m_Values.Get(), static_cast<uint32_t>(id));
    if (index < 0)
        return kParameterDoesNotExist;
    // The table is either empty or has one entry per parameter, where -1 stands for not driven.
    // kParameterSucceeded thus means that the parameter exists and can be set.
    if (!m_ParameterCurves.empty() && static_cast<size_t>(index) < m_ParameterCurves.size() &&
        m_ParameterCurves[static_cast<size_t>(index)] != -1)
        return kParameterControlledByCurve;
    return kParameterSucceeded;
}

bool AnimatorControllerPlayable::HasParameter(int32_t id) const
{
    return IsInitialized() && ValueArrayConstant::FindValueIndex(m_Constant->m_Values.Get(), static_cast<uint32_t>(id)) >= 0;
}

std::vector<AnimatorControllerParameter> AnimatorControllerPlayable::GetParameters() const
{
    std::vector<AnimatorControllerParameter> parameters;
    if (!IsInitialized())
        return parameters;
    const ValueArrayConstant* table = m_Constant->m_Values.Get();
    if (table == nullptr)
        return parameters;
    const ValueArray* defaults = m_Constant->m_DefaultValues.Get();
    parameters.reserve(table->m_Count);
    for (uint32_t i = 0; i < table->m_Count; ++i)
    {
        const ValueConstant& entry = table->m_ValueArray[i];
        AnimatorControllerParameter parameter;
        if (m_Controller != nullptr)
            parameter.m_Name = m_Controller->LookupNameByHash(entry.m_ID);
        parameter.m_Type = static_cast<int32_t>(entry.m_Type);
        if (defaults != nullptr)
        {
            // Each default is read from the group of the parameter's type. A trigger has none, so
            // its fields keep the values they were constructed with, as do those of an index
            // outside its group.
            if (entry.m_Type == kInt32Type && entry.m_Index < defaults->m_IntCount)
                parameter.m_DefaultInt = defaults->m_IntValues[entry.m_Index];
            else if (entry.m_Type == kBoolType && entry.m_Index < defaults->m_BoolCount)
                parameter.m_DefaultBool = defaults->m_BoolValues[entry.m_Index];
            else if (entry.m_Type == kFloatType && entry.m_Index < defaults->m_FloatCount)
                parameter.m_DefaultFloat = defaults->m_FloatValues[entry.m_Index];
        }
        parameters.push_back(parameter);
    }
    return parameters;
}

void AnimatorControllerPlayable::ReportParameterError(int32_t status, int32_t id) const
{
    // Without a name to print, the message shows the id itself: an id of 42 is reported as "Hash
    // 42".
    const EngineString name = FormatString("Hash %d", id);
    ReportParameterError(status, name.c_str());
}

void AnimatorControllerPlayable::ReportParameterError(int32_t status, const char* name) const
{
    const int32_t context = m_Controller != nullptr ? m_Controller->GetInstanceID() : 0;
    auto warn = [context](const EngineString& message) { LogMessage(message.c_str(), 0, "", 0, 0x200, context); };
    // The status is read as a set of bits, so a combination gives one warning for each bit that is
    // set.
    if ((status & kParameterMismatchType) != 0)
        warn(FormatString("Parameter type '%s' does not match.", name));
    if ((status & kParameterDoesNotExist) != 0)
        warn(FormatString("Parameter '%s' does not exist.", name));
    if ((status & kParameterNotInitialized) != 0)
        warn(EngineString("Animator has not been initialized."));
    if ((status & kParameterControlledByCurve) != 0)
        warn(FormatString("Parameter '%s' is controlled by a curve.", name));
}

bool AnimatorControllerPlayable::ValidateLayerIndex(int32_t layer) const
{
    // Without a controller this fails silently, while a bad index on a loaded one is logged. With
    // two layers, 0 and 1 pass and -1 and 2 are reported. The constant and the memory may be read
    // once this has returned true.
    if (!IsInitialized())
        return false;
    if (layer >= 0 && uint32_t(layer) < m_Constant->m_LayerCount)
        return true;
    const int32_t context = m_Controller != nullptr ? m_Controller->GetInstanceID() : 0;
    LogMessage(FormatString("Invalid Layer Index '%d'", layer).c_str(), 0, "", 0, 0x200, context);
    return false;
}

StateMachineMixerPlayable* AnimatorControllerPlayable::GetLayerMachineMixer(int32_t layer) const
{
    // Needs a layer that ValidateLayerIndex has accepted. The result can still be null, when no
    // mixer was built for the layer.
    const LayerConstant& constant = m_Constant->GetLayer(uint32_t(layer));
    return GetStateMachineMixer(constant.m_StateMachineIndex, constant.m_StateMachineMotionSetIndex);
}

int32_t AnimatorControllerPlayable::GetLayerCount() const
{
    return IsInitialized() ? int32_t(m_Constant->m_LayerCount) : 0;
}

EngineString AnimatorControllerPlayable::GetLayerName(int32_t layer) const
{
    if (!ValidateLayerIndex(layer) || m_Controller == nullptr)
        return EngineString();
    return m_Controller->LookupNameByHash(m_Constant->GetLayer(uint32_t(layer)).m_Binding);
}

int32_t AnimatorControllerPlayable::GetLayerIndex(const char* name) const
{
    if (!IsInitialized() || name == nullptr)
        return -1;
    // Layer names are kept as CRC-32 hashes, so the name is hashed and compared with each. The
    // first match wins, and -1 means none.
    const uint32_t hash = ComputeCRC32OfString(name);
    for (uint32_t l = 0; l < m_Constant->m_LayerCount; ++l)
        if (m_Constant->GetLayer(l).m_Binding == hash)
            return int32_t(l);
    return -1;
}

float AnimatorControllerPlayable::GetLayerWeight(int32_t layer) const
{
    // Layer 0 counts as full even without a controller, and every other layer that cannot be read
    // as silent.
    if (!ValidateLayerIndex(layer))
        return layer == 0 ? 1.0f : 0.0f;
    return m_Memory->m_LayerWeights[uint32_t(layer)];
}

void AnimatorControllerPlayable::SetLayerWeight(int32_t layer, float weight)
{
    // The weight is stored as given, without clamping, and reaches the mixer at the next
    // UpdateLayerWeights.
    if (ValidateLayerIndex(layer))
        m_Memory->m_LayerWeights[uint32_t(layer)] = weight;
}

bool AnimatorControllerPlayable::IsInTransitionNoCheck(int32_t layer) const
{
    // For callers that have already validated the layer. The machine index is still tested, so a
    // layer without a machine reads as not in a transition.
    const uint32_t machine = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    return machine < m_Memory->m_StateMachineCount && m_Memory->m_StateMachineMemory[machine]->m_InTransition;
}

bool AnimatorControllerPlayable::IsInTransition(int32_t layer) const
{
    return ValidateLayerIndex(layer) && IsInTransitionNoCheck(layer);
}

bool AnimatorControllerPlayable::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    if (!ValidateLayerIndex(layer))
        return false;
    const uint32_t machineIndex = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    if (machineIndex >= m_Constant->m_StateMachineCount)
        return false;
    const StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[machineIndex];
    // Outside a transition info is left unwritten, and the false return tells the caller not to
    // read it.
    if (!memory.m_InTransition)
        return false;
    if (const TransitionConstant* transition = GetActiveTransition(m_Constant->GetStateMachine(machineIndex), memory))
    {
        info.fullPathHash = int32_t(transition->m_FullPathID);
        info.userNameHash = int32_t(transition->m_UserID);
        info.nameHash = int32_t(transition->m_ID);
        info.anyState = IsAnyStateTransition(memory) ? 1 : 0;
        info.transitionType = int32_t(memory.m_TransitionType);
    }
    else
    {
        // Started by a state request: no transition of the controller.
        info.fullPathHash = 0;
        info.userNameHash = 0;
        info.nameHash = 0;
        info.anyState = 1;
        info.transitionType = 0;
    }
    // Timing comes from the memory in both cases, since a transition started by a request has a
    // duration and a progress too.
    info.hasFixedDuration = memory.m_FixedTransition ? 1 : 0;
    info.duration = memory.m_TransitionDuration;
    info.normalizedTime = memory.m_TransitionTime;
    return true;
}

int32_t AnimatorControllerPlayable::GetAnimatorClipInfoCount(int32_t layer, bool current) const
{
    if (!ValidateLayerIndex(layer))
        return 0;
    StateMachineMixerPlayable* machine = GetLayerMachineMixer(layer);
    // Input 0 holds the transition pose: no state's clips play there.
    if (machine == nullptr || machine->GetPoseInputIndex() == 0)
        return 0;
    const AnimationMixerPlayable* state = dynamic_cast<const AnimationMixerPlayable*>(machine->GetStateInput(current));
    if (state == nullptr)
        return 0;
    int32_t count = 0;
    // The last input is the fallback pose and no clip, so it is left out of the count.
    for (int32_t i = 0; i + 1 < state->GetInputCount(); ++i)
        if (state->GetInputWeight(i) != 0.0f)
            ++count;
    return count;
}

bool AnimatorControllerPlayable::GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& infos) const
{
    if (!ValidateLayerIndex(layer))
        return false;
    const uint32_t machineIndex = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    if (machineIndex >= m_Memory->m_StateMachineCount)
        return false;
    // The kept pose has replaced the current state, so there are no current clips to list. The
    // next state's can still be asked for.
    if (current && m_Memory->m_StateMachineMemory[machineIndex]->m_InInterruptedTransition)
        return false;
    StateMachineMixerPlayable* machine = GetLayerMachineMixer(layer);
    if (machine == nullptr)
        return false;
    // The state mixers trade places when a transition ends, so input 0 is always the
    // current state's.
    const float currentShare = machine->GetInputWeight(0);
    // The machine's first input gives both shares. With 0.7 on the current state the next one has
    // 0.3, so a clip at weight 0.5 in the next state is reported with 0.15.
    const float share = current ? currentShare : 1.0f - currentShare;
    const AnimationMixerPlayable* state = dynamic_cast<const AnimationMixerPlayable*>(machine->GetStateInput(current));
    // Returns true with nothing added: the layer is valid, it just has no state mixer at that
    // input.
    if (state == nullptr)
        return true;
    // Entries are appended, so what infos already holds is kept. The reserve covers the most that
    // one state can add.
    infos.reserve(infos.size() + size_t(state->GetInputCount()));
    for (int32_t i = 0; i + 1 < state->GetInputCount(); ++i)
    {
        const float weight = state->GetInputWeight(i);
        const AnimationPlayable* leaf = dynamic_cast<const AnimationPlayable*>(state->Playable::GetInput(i).peer);
        const AnimationClip* clip = leaf != nullptr ? dynamic_cast<const AnimationClip*>(leaf->GetAsset()) : nullptr;
        // A leaf without a clip, or with no weight, adds nothing to the pose and is not listed.
        if (clip == nullptr || weight == 0.0f)
            continue;
        AnimatorClipInfo info;
        info.clipInstanceID = clip->GetInstanceID();
        info.weight = weight * share;
        infos.push_back(info);
    }
    return true;
}

bool AnimatorControllerPlayable::HasState(int32_t layer, int32_t id) const
{
    if (!ValidateLayerIndex(layer))
        return false;
    const uint32_t machineIndex = m_Constant->GetLayer(uint32_t(layer)).m_StateMachineIndex;
    return machineIndex < m_Constant->m_StateMachineCount &&
           FindStateIndex(m_Constant->GetStateMachine(machineIndex), uint32_t(id)) >= 0;
}

EngineString AnimatorControllerPlayable::GetCurrentStatePath(int32_t layer, bool current) const
{
    AnimatorStateInfo info;
    // Asking for the next state outside a transition gives an empty string, as
    // GetAnimatorStateInfo refuses it.
    if (m_Controller == nullptr || !GetAnimatorStateInfo(layer, current ? 0 : 1, info))
        return EngineString();
    return m_Controller->LookupNameByHash(uint32_t(info.pathID));
}

EngineString AnimatorControllerPlayable::ResolveHash(int32_t hash) const
{
    return m_Controller != nullptr ? m_Controller->LookupNameByHash(uint32_t(hash)) : EngineString();
}

void AnimatorControllerPlayable::GotoState(
    int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime, bool fixedTime)
{
    if (!IsInitialized())
        return;
    // With layer -1 the state decides. Id 0 means layer 0, and any other id takes the first layer
    // that owns its machine and has the state. Synced layers are passed over, because they cannot
    // take a request.
    if (layer == -1)
    {
        if (stateID == 0)
            layer = 0;
        else
        {
            for (uint32_t l = 0; l < m_Constant->m_LayerCount && layer == -1; ++l)
            {
                const LayerConstant& candidate = m_Constant->GetLayer(l);
                if (candidate.m_StateMachineMotionSetIndex == 0 && candidate.m_StateMachineIndex < m_Constant->m_StateMachineCount &&
                    FindStateIndex(m_Constant->GetStateMachine(candidate.m_StateMachineIndex), uint32_t(stateID)) >= 0)
                    layer = int32_t(l);
            }
            if (layer == -1)
                LogMessage("Animator.GotoState: State could not be found", 0, "", 0, 0x200, 0);
        }
    }
    // Also catches a search that found nothing: the layer is still -1 then, so the invalid index
    // is logged after the message above.
    if (!ValidateLayerIndex(layer))
        return;
    const LayerConstant& target = m_Constant->GetLayer(uint32_t(layer));
    // The layer has no state machine at all, so there is nothing to go to and nothing to warn
    // about.
    if (target.m_StateMachineIndex == uint32_t(-1))
        return;
    if (target.m_StateMachineIndex >= m_Constant->m_StateMachineCount)
    {
        LogMessage("Animator.GotoState: Cannot find statemachine", 0, "", 0, 0x200, 0);
        return;
    }
    // A synced layer follows the machine of another layer. Only the layer with motion set 0 can
    // send it to a state.
    if (target.m_StateMachineMotionSetIndex != 0)
    {
        LogMessage("Calling Animator.GotoState on Synchronize layer", 0, "", 0, 0x200, 0);
        return;
    }
    StateMachineMemory& memory = *m_Memory->m_StateMachineMemory[target.m_StateMachineIndex];
    // Only negative infinity lies below the lowest finite float, so it serves as "no time given".
    // The state then starts at 0, unless it is already playing outside a transition, in which case
    // the call does nothing instead of starting it again.
    if (time < -3.4028235e38f)
    {
        time = 0.0f;
        AnimatorStateInfo playing;
        const uint32_t id = uint32_t(stateID);
        // The id may be the hash of the full path, the path or the name, so all three are
        // compared.
        if (!memory.m_InTransition && GetAnimatorStateInfo(layer, 0, playing) &&
            (uint32_t(playing.fullPathID) == id || uint32_t(playing.pathID) == id || uint32_t(playing.nameID) == id))
            return;
    }
    if (uint32_t(layer) >= m_Input->m_StateRequestCount)
        return;
    memory.m_ActiveGotoState = true;
    // There is one request per layer, so a second call before the next step replaces the first.
    // PrepareStateMachineStep hands the request to the layer's machine.
    StateRequest& request = m_Input->m_StateRequests[uint32_t(layer)];
    request.m_StateID = uint32_t(stateID);
    request.m_FixedDuration = fixedTime;
    // The time goes into one of two fields and the other is set to 0. A time of 0.5 becomes an
    // offset of 0.5 with fixed time, and a normalized time of 0.5 without.
    request.m_NormalizedTime = fixedTime ? 0.0f : time;
    request.m_TimeOffset = fixedTime ? time : 0.0f;
    request.m_TransitionDuration = transitionDuration;
    request.m_TransitionTime = transitionTime;
}

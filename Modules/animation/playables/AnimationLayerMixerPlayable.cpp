#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"

HumanPoseMask LayerMixerLayer::FullLayerBodyMask()
{
    HumanPoseMask mask;
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        mask.SetBit(bit);
    return mask;
}

AnimationLayerMixerPlayable::AnimationLayerMixerPlayable() : m_Layers(kMemDynamicArray), m_LayerStates(kMemDynamicArray) {}

AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable()
{
    DestroyLayerStates();
}

const void* AnimationLayerMixerPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationLayerMixerPlayable] : nullptr;
}

bool AnimationLayerMixerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

void AnimationLayerMixerPlayable::ResizeLayers()
{
    const size_t count = size_t(GetInputCount());
    if (m_Layers.size() == count)
        return;
    m_Layers.resize_initialized(count, LayerMixerLayer());
    InvalidateMemory();
}

void AnimationLayerMixerPlayable::SetInputCount(int32_t count)
{
    AnimationPlayable::SetInputCount(count);
    ResizeLayers();
}

void AnimationLayerMixerPlayable::SetInputWeight(int32_t port, float weight)
{
    ResizeLayers();
    AnimationPlayable::SetInputWeight(port, weight);
    if (port >= 0 && size_t(port) < m_Layers.size())
        m_Layers[size_t(port)].m_Weight = weight;
}

bool AnimationLayerMixerPlayable::ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight)
{
    const bool connected = AnimationPlayable::ConnectInput(port, source, sourceOutputPort, weight);
    ResizeLayers();
    if (connected && port >= 0 && size_t(port) < m_Layers.size())
        m_Layers[size_t(port)].m_Weight = weight;
    return connected;
}

bool AnimationLayerMixerPlayable::IsLayerAdditive(int32_t index) const
{
    return index >= 0 && size_t(index) < m_Layers.size() && m_Layers[size_t(index)].m_Additive;
}

void AnimationLayerMixerPlayable::SetLayerAdditive(int32_t index, bool additive)
{
    ResizeLayers();
    if (index >= 0 && size_t(index) < m_Layers.size())
        m_Layers[size_t(index)].m_Additive = additive;
}

void AnimationLayerMixerPlayable::SetLayerBodyMask(int32_t index, const HumanPoseMask& mask)
{
    ResizeLayers();
    if (index < 0 || size_t(index) >= m_Layers.size())
        return;
    m_Layers[size_t(index)].m_BodyMask = mask;
    InvalidateMemory();
}

void AnimationLayerMixerPlayable::SetLayerWeight(int32_t index, float weight)
{
    ResizeLayers();
    if (index >= 0 && size_t(index) < m_Layers.size())
        m_Layers[size_t(index)].m_Weight = weight;
}

float AnimationLayerMixerPlayable::GetLayerWeight(int32_t index) const
{
    return m_Layers[size_t(index)].m_Weight;
}

void AnimationLayerMixerPlayable::DestroyLayerStates()
{
    for (AnimationNodeState* state : m_LayerStates)
        DestroyAnimationNodeState(state, m_Allocator);
    m_LayerStates.clear();
}

void AnimationLayerMixerPlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    ResizeLayers();
    DestroyLayerStates();
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        AnimationNodeState* state =
            CreateAnimationNodeState(constant.m_Values, constant.m_HasRootMotion, constant.m_IsHuman, constant.m_SingleHumanPose, m_Allocator);
        if (state != nullptr && state->m_Values != nullptr && constant.m_DefaultValues != nullptr)
            ValueArrayCopy(*constant.m_DefaultValues, *state->m_Values);
        m_LayerStates.push_back(state);
    }
    m_MemoryAllocated = true;
    m_MemoryDirty = false;
}

void AnimationLayerMixerPlayable::FreeMemory()
{
    if (m_MemoryAllocated)
        DestroyLayerStates();
    m_MemoryAllocated = false;
}

void AnimationLayerMixerPlayable::CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight)
{
    for (int32_t i = 0; i < GetInputCount() && size_t(i) < m_Layers.size(); ++i)
        if (m_Layers[size_t(i)].m_Weight > 0.0f)
            if (AnimationPlayable* source = GetInput(i))
                source->CollectEventRanges(ranges, weight * GetInputWeight(i));
}

AnimationNodeState* AnimationLayerMixerPlayable::GetLayerState(int32_t index, AnimationNodeState* whole) const
{
    if (m_Layers.size() == 1 && !m_Layers[0].m_Additive)
        return whole;
    if (index < 0 || size_t(index) >= m_LayerStates.size() || m_LayerStates[size_t(index)] == nullptr)
        return whole;
    return m_LayerStates[size_t(index)];
}

void AnimationLayerMixerPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    EvaluateLayers(constant, input, ref, true);
}

void AnimationLayerMixerPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    EvaluateLayers(constant, input, ref, false);
}

void AnimationLayerMixerPlayable::EvaluateLayers(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref,
    bool rootPass)
{
    ResizeLayers();
    AnimationNodeState& state = *ref.m_State;
    // A single overriding layer: straight into the caller's state, whatever its weight.
    if (m_Layers.size() == 1 && !m_Layers[0].m_Additive)
    {
        if (AnimationPlayable* source = GetInput(0))
        {
            AnimationEvaluationInput layerInput = input;
            layerInput.m_HumanPoseMask = &m_Layers[0].m_BodyMask;
            if (rootPass)
                source->EvaluateRootMotion(constant, layerInput, ref);
            else
                source->EvaluatePose(constant, layerInput, ref);
        }
        return;
    }
    if (rootPass)
        state.ResetMotion();
    else
        state.ResetHumanPoses();
    ValueArrayMaskClear(*state.m_Mask);
    if (m_Layers.empty() || m_LayerStates.size() != m_Layers.size() || state.m_Values == nullptr)
        return;
    const ValueArray* defaults = input.m_DefaultValuesOverride != nullptr ? input.m_DefaultValuesOverride : constant.m_DefaultValues;
    HeapRuntimeAllocator temporary{kMemTempJobAlloc};
    // What lower layers wrote, else the values the caller's state held: the fallback
    // of an overriding layer's unanimated values.
    ValueArray* reference = CreateValueArray(constant.m_Values, temporary);
    if (reference == nullptr || defaults == nullptr)
    {
        if (reference != nullptr)
            CallOptionalAllocatorFree(reference, temporary);
        return;
    }
    ValueArrayCopy(*state.m_Values, *reference);
    const bool motion = constant.m_HasRootMotion || constant.m_IsHuman;
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        const LayerMixerLayer& layer = m_Layers[i];
        const float w = GetInputWeight(int32_t(i));
        AnimationPlayable* source = GetInput(int32_t(i));
        AnimationNodeState* layerState = m_LayerStates[i];
        if (w <= 0.0f || source == nullptr || source->GetDelay() > 0.0 || layerState == nullptr)
            continue;
        AnimationEvaluationInput layerInput = input;
        layerInput.m_HumanPoseMask = &layer.m_BodyMask;
        layerInput.m_Additive = layer.m_Additive;
        layerInput.m_FallbackValues = reference;
        ValueArrayCopyMasked(*state.m_Values, *reference, *state.m_Mask);
        AnimationNodeStateRef layerRef{layerState, false};
        if (rootPass)
        {
            layerState->ResetMotion();
            source->EvaluateRootMotion(constant, layerInput, layerRef);
            if (constant.m_HasRootValues)
                ValueArrayLayerBlendTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *defaults,
                    *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            if (input.m_WriteValues)
                ValueArrayLayerBlendFloats(*defaults, *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            if (motion && !layer.m_Additive && layerState->m_HasRootMotion && state.m_MotionOutput != nullptr && layerState->m_MotionOutput != nullptr)
                state.m_MotionOutput->Lerp(*layerState->m_MotionOutput, constant.m_HasRootMotion, constant.m_IsHuman, layer.m_BodyMask, w);
            state.m_HasRootMotion |= layerState->m_HasRootMotion;
        }
        else
        {
            layerState->ResetHumanPoses();
            source->EvaluatePose(constant, layerInput, layerRef);
            ValueArrayLayerBlend(*defaults, *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            if (constant.m_IsHuman && layerState->m_HasHumanPose && state.m_HumanPose != nullptr && layerState->m_HumanPose != nullptr)
            {
                ref.m_FootIK |= layerRef.m_FootIK;
                if (layer.m_Additive)
                    HumanPoseAddMasked(*state.m_HumanPose, *layerState->m_HumanPose, layer.m_BodyMask, w);
                else
                    HumanPoseBlendMasked(*state.m_HumanPose, *layerState->m_HumanPose, layer.m_BodyMask, w);
                if (state.m_SecondHumanPose != nullptr && layerState->m_SecondHumanPose != nullptr && HumanPoseMaskTestBit(layer.m_BodyMask, HumanPoseMask::kRootBit))
                {
                    if (layer.m_Additive)
                        HumanPoseAddMasked(*state.m_SecondHumanPose, *layerState->m_SecondHumanPose, layer.m_BodyMask, w);
                    else
                        HumanPoseBlendMasked(*state.m_SecondHumanPose, *layerState->m_SecondHumanPose, layer.m_BodyMask, w);
                }
            }
            state.m_HasHumanPose |= layerState->m_HasHumanPose;
        }
    }
    CallOptionalAllocatorFree(reference, temporary);
}

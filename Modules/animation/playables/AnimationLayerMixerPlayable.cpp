/*
 * Blends the connected inputs as layers, in port order, into the node state the caller passes in.
 * Each layer's source is evaluated into that layer's own state, filtered by the layer's masks,
 * then blended onto the result so far by its input weight, so a higher port works on top of the
 * lower ones. Both passes run through EvaluateLayers, told apart by a flag, and a single
 * overriding layer skips the blending. AllocateMemory builds the states and value masks from the
 * layer settings, so the layered path produces nothing until it has run for the current layer
 * count.
 */
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"

// Sets each of the kBitCount bits in turn, so the mask leaves out no body part.
HumanPoseMask LayerMixerLayer::FullLayerBodyMask()
{
    HumanPoseMask mask;
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        mask.SetBit(bit);
    return mask;
}

AnimationLayerMixerPlayable::AnimationLayerMixerPlayable() : m_Layers(kMemDynamicArray), m_LayerStates(kMemDynamicArray) {}

// Frees the layer states and value masks without asking m_MemoryAllocated: both helpers clear
// their arrays, so after a FreeMemory they find nothing left to free.
AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable()
{
    DestroyLayerStates();
    DestroyLayerValueMasks();
    for (LayerMixerLayer& layer : m_Layers)
        DestroyTransformMask(layer);
}

// The layers themselves stay in the array, now without transform masks; only the masks are owned
// through raw pointers and need explicit destruction.
void AnimationLayerMixerPlayable::Cleanup()
{
    for (LayerMixerLayer& layer : m_Layers)
        DestroyTransformMask(layer);
    AnimationPlayable::Cleanup();
}

void AnimationLayerMixerPlayable::CleanupLayers()
{
    Cleanup();
}

// The index is not checked here, so it must lie below the layer count. The reference holds only
// until ResizeLayers changes that count.
LayerMixerLayer& AnimationLayerMixerPlayable::GetLayer(int32_t index)
{
    return m_Layers[size_t(index)];
}

const LayerMixerLayer& AnimationLayerMixerPlayable::GetLayerConst(int32_t index) const
{
    return m_Layers[size_t(index)];
}

void AnimationLayerMixerPlayable::DestroyTransformMask(LayerMixerLayer& layer)
{
    if (layer.m_TransformMask != nullptr)
        DestroySkeletonMask(layer.m_TransformMask, m_Allocator);
    // Resetting the pointer lets Cleanup and the destructor both run over the same layer without
    // freeing its mask twice.
    layer.m_TransformMask = nullptr;
}

const void* AnimationLayerMixerPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationLayerMixerPlayable] : nullptr;
}

bool AnimationLayerMixerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // The null test comes first because GetScriptingClass returns null while the class table is
    // missing; without it a null argument would then count as a match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

// Brings the layer array in line with the input count. The setters and the evaluation call it
// first, so a count changed through the base class is picked up before a layer is indexed.
void AnimationLayerMixerPlayable::ResizeLayers()
{
    const size_t count = size_t(GetInputCount());
    if (m_Layers.size() == count)
        return;
    // The layers that go take their masks with them.
    for (size_t i = count; i < m_Layers.size(); ++i)
        DestroyTransformMask(m_Layers[i]);
    m_Layers.resize_initialized(count, LayerMixerLayer());
    // The layer states and value masks are stored per layer index, so those built for the old
    // count no longer fit.
    InvalidateMemory();
}

void AnimationLayerMixerPlayable::SetInputCount(int32_t count)
{
    AnimationPlayable::SetInputCount(count);
    // Runs after the base call because ResizeLayers takes its size from GetInputCount.
    ResizeLayers();
}

// The weight is kept twice: the base class holds the input weight that scales the blend, and the
// layer holds a copy that CollectEventRanges tests.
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
    // A refused connection leaves the layer's weight as it was.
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
    // No memory is invalidated: the flag is read afresh in each evaluation and nothing allocated
    // depends on it.
    if (index >= 0 && size_t(index) < m_Layers.size())
        m_Layers[size_t(index)].m_Additive = additive;
}

void AnimationLayerMixerPlayable::SetLayerMask(int32_t index, const HumanPoseMask& body, const SkeletonMask* transforms)
{
    ResizeLayers();
    if (index < 0 || size_t(index) >= m_Layers.size())
        return;
    LayerMixerLayer& layer = m_Layers[size_t(index)];
    layer.m_BodyMask = body;
    DestroyTransformMask(layer);
    // The layer gets a mask of its own, built from the given elements and freed with the layer. A
    // null or empty mask leaves the pointer null, which means that no transform is filtered, not
    // that all are.
    if (transforms != nullptr && transforms->m_Count != 0 && !transforms->m_Data.IsNull())
        layer.m_TransformMask = CreateSkeletonMask(transforms->m_Count, transforms->m_Data.Get(), m_Allocator);
    // The value masks are derived from the transform mask only in AllocateMemory, so they have to
    // be rebuilt.
    InvalidateMemory();
}

const SkeletonMask* AnimationLayerMixerPlayable::GetLayerTransformMask(int32_t index) const
{
    return index >= 0 && size_t(index) < m_Layers.size() ? m_Layers[size_t(index)].m_TransformMask : nullptr;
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

void AnimationLayerMixerPlayable::DestroyLayerValueMasks()
{
    // Layers without a transform mask have a null entry here.
    for (ValueArrayMask* mask : m_LayerValueMasks)
        if (mask != nullptr)
            DestroyValueArrayMask(mask, m_Allocator);
    m_LayerValueMasks.clear();
}

namespace
{
// A layer's body mask as its human pose is blended with: the fingers of a hand the
// avatar does not have are left to the layers below.
HumanPoseMask LayerBlendMask(const HumanPoseMask& body, const AnimationEvaluationConstant& constant)
{
    const Human* human = constant.m_Avatar != nullptr && !constant.m_Avatar->m_Human.IsNull() ? constant.m_Avatar->m_Human.Get() : nullptr;
    HumanPoseMask mask = body;
    // Without a human in the avatar, both hand bits are cleared.
    if (human == nullptr || !human->m_HasLeftHand)
        mask.SetBit(HumanPoseMask::kLeftHandBit, false);
    if (human == nullptr || !human->m_HasRightHand)
        mask.SetBit(HumanPoseMask::kRightHandBit, false);
    return mask;
}

// Whether the transform mask weighs the path above 0; path 0 (the root) passes when
// any path does.
bool TransformMaskKeeps(const SkeletonMask& mask, uint32_t path)
{
    // A path the mask does not list counts as left out. When a hash is listed twice, one element
    // above 0 is enough.
    for (uint32_t i = 0; i < mask.m_Count; ++i)
        if (const SkeletonMaskElement& element = mask.m_Data[i]; element.m_Weight > 0.0f && (element.m_PathHash == path || path == 0))
            return true;
    return false;
}
} // namespace

// Turns each layer's transform mask into flags over the bound values, so the passes can filter
// with a plain mask AND. With path A at weight 1, path B at 0 and path C not listed, the values of
// A and of path 0 stay on, while those of B and C go off.
void AnimationLayerMixerPlayable::BuildLayerValueMasks(const AnimationEvaluationConstant& constant)
{
    DestroyLayerValueMasks();
    const ValueArrayConstant* layout = constant.m_Values;
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        const SkeletonMask* transforms = m_Layers[i].m_TransformMask;
        ValueArrayMask* mask = nullptr;
        if (transforms != nullptr && layout != nullptr)
            mask = CreateValueArrayMask(layout, m_Allocator);
        if (mask != nullptr)
        {
            // Starting with everything on keeps the value types the switch does not handle, such
            // as floats: a transform mask never filters them.
            ValueArrayMaskSet(*mask, true);
            for (uint32_t v = 0; v < layout->m_Count; ++v)
            {
                const ValueConstant& value = layout->m_ValueArray[v];
                bool* flag = nullptr;
                switch (value.m_Type)
                {
                // m_Index counts within the array of the value's own type, so each case checks it
                // against that type's count. With 3 positions, index 2 is the last one that gets a
                // flag; a value beyond that is passed over.
                case kPositionType: flag = value.m_Index < mask->m_PositionCount ? &mask->m_PositionValues[value.m_Index] : nullptr; break;
                case kQuaternionType: flag = value.m_Index < mask->m_QuaternionCount ? &mask->m_QuaternionValues[value.m_Index] : nullptr; break;
                case kScaleType: flag = value.m_Index < mask->m_ScaleCount ? &mask->m_ScaleValues[value.m_Index] : nullptr; break;
                case kInt32Type: flag = value.m_Index < mask->m_IntCount ? &mask->m_IntValues[value.m_Index] : nullptr; break;
                default: break;
                }
                if (flag != nullptr)
                    *flag = TransformMaskKeeps(*transforms, value.m_ID);
            }
        }
        // A null entry is pushed too, so that index i in this array remains layer i.
        m_LayerValueMasks.push_back(mask);
    }
}

// Decides whether a layer may change the root motion. Layer 0 and layers without a transform mask
// may; another layer must list the root motion bone's own path with a weight above 0. Unlike
// TransformMaskKeeps, path 0 gets no special treatment, and an avatar without a valid root motion
// bone gives false.
bool AnimationLayerMixerPlayable::LayerKeepsRootMotion(size_t index, const AnimationEvaluationConstant& constant) const
{
    const SkeletonMask* transforms = index < m_Layers.size() ? m_Layers[index].m_TransformMask : nullptr;
    if (index == 0 || transforms == nullptr)
        return true;
    const AvatarConstant* avatar = constant.m_Avatar;
    if (avatar == nullptr || avatar->m_RootMotionBoneIndex < 0 || avatar->m_AvatarSkeleton.IsNull())
        return false;
    const Skeleton& skeleton = *avatar->m_AvatarSkeleton;
    if (uint32_t(avatar->m_RootMotionBoneIndex) >= skeleton.m_Count)
        return false;
    const uint32_t node = skeleton.m_ID[uint32_t(avatar->m_RootMotionBoneIndex)];
    for (uint32_t i = 0; i < transforms->m_Count; ++i)
        if (transforms->m_Data[i].m_PathHash == node && transforms->m_Data[i].m_Weight > 0.0f)
            return true;
    return false;
}

// Does nothing while m_MemoryAllocated is set, so new masks or a new layer count take effect only
// after that flag has been cleared.
void AnimationLayerMixerPlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    if (m_MemoryAllocated)
        return;
    ResizeLayers();
    DestroyLayerStates();
    BuildLayerValueMasks(constant);
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        AnimationNodeState* state =
            CreateAnimationNodeState(constant.m_Values, constant.m_HasRootMotion, constant.m_IsHuman, constant.m_SingleHumanPose, m_Allocator);
        // Seeds the state with the defaults, so a value that no pass has written yet reads as its
        // default.
        if (state != nullptr && state->m_Values != nullptr && constant.m_DefaultValues != nullptr)
            ValueArrayCopy(*constant.m_DefaultValues, *state->m_Values);
        // A state that could not be created is stored as null to keep the indices aligned; the
        // evaluation skips such a layer.
        m_LayerStates.push_back(state);
    }
    m_MemoryAllocated = true;
    m_MemoryDirty = false;
}

// The layers and their transform masks survive, and AllocateMemory can rebuild everything freed
// here from them.
void AnimationLayerMixerPlayable::FreeMemory()
{
    if (m_MemoryAllocated)
    {
        DestroyLayerStates();
        DestroyLayerValueMasks();
    }
    m_MemoryAllocated = false;
}

void AnimationLayerMixerPlayable::CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight)
{
    // Both limits are needed because this method does not call ResizeLayers, so the two counts may
    // differ. The weights multiply down the graph: a caller's 0.5 and an input weight of 0.4 give
    // the source 0.2.
    for (int32_t i = 0; i < GetInputCount() && size_t(i) < m_Layers.size(); ++i)
        if (m_Layers[size_t(i)].m_Weight > 0.0f)
            if (AnimationPlayable* source = GetInput(i))
                source->CollectEventRanges(ranges, weight * GetInputWeight(i));
}

// Falls back to the given whole state where the layer has none of its own; GetLayerNodeState
// returns null in that case.
AnimationNodeState* AnimationLayerMixerPlayable::GetLayerState(int32_t index, AnimationNodeState* whole) const
{
    if (index < 0 || size_t(index) >= m_LayerStates.size() || m_LayerStates[size_t(index)] == nullptr)
        return whole;
    return m_LayerStates[size_t(index)];
}

const AnimationNodeState* AnimationLayerMixerPlayable::GetLayerNodeState(int32_t index) const
{
    return index < 0 || size_t(index) >= m_LayerStates.size() ? nullptr : m_LayerStates[size_t(index)];
}

void AnimationLayerMixerPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    EvaluateLayers(constant, input, ref, true);
}

void AnimationLayerMixerPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    EvaluateLayers(constant, input, ref, false);
}

// Needs exactly the case EvaluateLayers checks for, since it reads layer 0 directly. The source
// receives the caller's ref itself, so its foot IK request reaches the caller without merging. The
// layer state is only a copy of the result and may be missing.
void AnimationLayerMixerPlayable::EvaluateSingleLayer(AnimationPlayable& source, const AnimationEvaluationConstant& constant,
    const AnimationEvaluationInput& input, AnimationNodeStateRef& ref, bool rootPass)
{
    AnimationNodeState& state = *ref.m_State;
    const LayerMixerLayer& layer = m_Layers[0];
    AnimationNodeState* layerState = m_LayerStates.empty() ? nullptr : m_LayerStates[0];
    AnimationEvaluationInput layerInput = input;
    layerInput.m_HumanPoseMask = &layer.m_BodyMask;
    layerInput.m_Additive = false;
    // The caller's fallback stays: the mirror holds the last pass's values, and as the
    // fallback it would keep a state that writes defaults at the previous state's pose.
    // What the transform mask leaves out counts as unwritten.
    const ValueArrayMask* kept = m_LayerValueMasks.empty() ? nullptr : m_LayerValueMasks[0];
    if (rootPass)
    {
        source.EvaluateRootMotion(constant, layerInput, ref);
        if (layerState != nullptr)
            layerState->CopyMotionFrom(state, true, true, FullHumanPoseMask());
        // Without root values or requested floats, this pass has no values to filter or mirror;
        // the motion has already been copied.
        if (!constant.m_HasRootValues && !input.m_WriteValues)
            return;
        if (kept != nullptr && state.m_Mask != nullptr)
            ValueArrayMaskAnd(*kept, *state.m_Mask);
        if (layerState == nullptr || layerState->m_Values == nullptr || state.m_Values == nullptr || state.m_Mask == nullptr)
            return;
        // Only the root transform, and below it the floats if requested, are mirrored, because the
        // pose pass brings the rest.
        ValueArrayCopyTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Values, *layerState->m_Values);
        ValueArrayMaskCopyTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state.m_Mask, *layerState->m_Mask);
        if (input.m_WriteValues)
        {
            ValueArrayCopyFloats(*state.m_Values, *layerState->m_Values);
            ValueArrayMaskCopyFloats(*state.m_Mask, *layerState->m_Mask);
        }
        return;
    }
    source.EvaluatePose(constant, layerInput, ref);
    if (kept != nullptr && state.m_Mask != nullptr)
        ValueArrayMaskAnd(*kept, *state.m_Mask);
    if (layerState == nullptr || layerState->m_Values == nullptr || state.m_Values == nullptr || state.m_Mask == nullptr)
        return;
    ValueArrayCopyMasked(*state.m_Values, *layerState->m_Values, *state.m_Mask);
    // OR instead of a copy, so that marks already in the layer state, such as those from the root
    // pass, stay set.
    ValueArrayMaskOr(*state.m_Mask, *layerState->m_Mask);
    if (constant.m_IsHuman)
    {
        // The mask is applied before the mirroring, so the caller's pose and the layer's copy
        // leave out the same body parts.
        if (state.m_HumanPose != nullptr)
            HumanPoseApplyMask(*state.m_HumanPose, layer.m_BodyMask);
        layerState->CopyHumanPosesFrom(state);
    }
}

void AnimationLayerMixerPlayable::EvaluateLayers(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref,
    bool rootPass)
{
    ResizeLayers();
    AnimationNodeState& state = *ref.m_State;
    // A single overriding layer: straight into the caller's state, whatever its weight,
    // then mirrored into layer state 0.
    if (m_Layers.size() == 1 && !m_Layers[0].m_Additive)
    {
        if (AnimationPlayable* source = GetInput(0))
            EvaluateSingleLayer(*source, constant, input, ref, rootPass);
        return;
    }
    if (rootPass)
        state.ResetMotion();
    else
        state.ResetHumanPoses();
    // Cleared before the checks below, so an early return reports that nothing was written.
    ValueArrayMaskClear(*state.m_Mask);
    // A differing count means the states were not built for the current layers.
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
    // Copied without a mask, so every value has a fallback before the first layer has written
    // anything.
    ValueArrayCopy(*state.m_Values, *reference);
    const bool motion = constant.m_HasRootMotion || constant.m_IsHuman;
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        const LayerMixerLayer& layer = m_Layers[i];
        const float w = GetInputWeight(int32_t(i));
        AnimationPlayable* source = GetInput(int32_t(i));
        AnimationNodeState* layerState = m_LayerStates[i];
        // A skipped layer keeps its state from an earlier evaluation, since the resets come
        // further down.
        if (w <= 0.0f || source == nullptr || source->GetDelay() > 0.0 || layerState == nullptr)
            continue;
        AnimationEvaluationInput layerInput = input;
        layerInput.m_HumanPoseMask = &layer.m_BodyMask;
        layerInput.m_Additive = layer.m_Additive;
        layerInput.m_FallbackValues = reference;
        // Refreshes the fallback with what the layers below have marked so far. If the caller held
        // 5 for a value and layer 0 wrote 2, layer 1 falls back to 2; had layer 0 left it
        // unmarked, layer 1 would fall back to 5.
        ValueArrayCopyMasked(*state.m_Values, *reference, *state.m_Mask);
        // A fresh foot IK flag per layer, so that the request is passed on only if the layer's
        // human pose is really blended.
        AnimationNodeStateRef layerRef{layerState, false};
        const ValueArrayMask* kept = i < m_LayerValueMasks.size() ? m_LayerValueMasks[i] : nullptr;
        if (rootPass)
        {
            layerState->ResetMotion();
            source->EvaluateRootMotion(constant, layerInput, layerRef);
            // The filter must come before the blends, which take from the layer's mask which
            // values it supplies.
            if (kept != nullptr && (constant.m_HasRootValues || input.m_WriteValues))
                ValueArrayMaskAnd(*kept, *layerState->m_Mask);
            if (constant.m_HasRootValues)
                ValueArrayLayerBlendTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *defaults,
                    *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            if (input.m_WriteValues)
                ValueArrayLayerBlendFloats(*defaults, *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            // Additive layers leave the motion alone. Layer 0 gets no exception: it too is
            // interpolated by its weight, starting from the motion reset above. The two flags
            // passed on select the root motion part and the human part separately, so a layer
            // whose mask drops the root motion bone can still contribute the latter.
            if (motion && !layer.m_Additive && layerState->m_HasRootMotion && state.m_MotionOutput != nullptr && layerState->m_MotionOutput != nullptr)
                state.m_MotionOutput->Lerp(
                    *layerState->m_MotionOutput, constant.m_HasRootMotion && LayerKeepsRootMotion(i, constant), constant.m_IsHuman, layer.m_BodyMask, w);
            state.m_HasRootMotion |= layerState->m_HasRootMotion;
        }
        else
        {
            layerState->ResetHumanPoses();
            source->EvaluatePose(constant, layerInput, layerRef);
            if (kept != nullptr)
                ValueArrayMaskAnd(*kept, *layerState->m_Mask);
            // The defaults are passed along with the additive flag; the accumulated fallback in
            // reference serves only the source's evaluation, not this blend.
            ValueArrayLayerBlend(*defaults, *layerState->m_Values, *layerState->m_Mask, layer.m_Additive, *state.m_Values, *state.m_Mask, w);
            if (constant.m_IsHuman && layerState->m_HasHumanPose && state.m_HumanPose != nullptr && layerState->m_HumanPose != nullptr)
            {
                ref.m_FootIK |= layerRef.m_FootIK;
                const HumanPoseMask mask = LayerBlendMask(layer.m_BodyMask, constant);
                if (layer.m_Additive)
                    HumanPoseAddMasked(*state.m_HumanPose, *layerState->m_HumanPose, mask, w);
                else
                    HumanPoseBlendMasked(*state.m_HumanPose, *layerState->m_HumanPose, mask, w);
                // The second pose is optional, and it takes part only for layers whose body mask
                // includes the root.
                if (state.m_SecondHumanPose != nullptr && layerState->m_SecondHumanPose != nullptr && HumanPoseMaskTestBit(mask, HumanPoseMask::kRootBit))
                {
                    if (layer.m_Additive)
                        HumanPoseAddMasked(*state.m_SecondHumanPose, *layerState->m_SecondHumanPose, mask, w);
                    else
                        HumanPoseBlendMasked(*state.m_SecondHumanPose, *layerState->m_SecondHumanPose, mask, w);
                }
            }
            state.m_HasHumanPose |= layerState->m_HasHumanPose;
        }
    }
    // The reference array lives for this one call; the early return above frees it on its own
    // path.
    CallOptionalAllocatorFree(reference, temporary);
}

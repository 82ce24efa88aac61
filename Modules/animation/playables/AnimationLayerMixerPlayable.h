#pragma once

// Stacks its inputs as layers: input 0 is the bottom one and each further input is
// applied over the result of those below, overriding by the layer's weight (blending
// towards it) or adding its values as deltas, restricted to the layer's human body
// mask and its transform mask. A single overriding layer is evaluated straight into
// the caller's state.
// Layers follow the input count; their settings are changed on the main thread, the
// passes run in the Animator's jobs with one node state per layer kept between frames.

#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cstdint>

struct ValueArrayMask;

struct LayerMixerLayer
{
    // The layer's transform mask, owned by its mixer (on the Animation label); null: every
    // transform.
    SkeletonMask* m_TransformMask = nullptr;
    // A new layer has the whole body.
    HumanPoseMask m_BodyMask = FullLayerBodyMask();
    float m_Weight = 0.0f;
    bool m_Additive = false;

    static HumanPoseMask FullLayerBodyMask();
};

class AnimationLayerMixerPlayable final : public AnimationPlayable
{
public:
    AnimationLayerMixerPlayable();
    ~AnimationLayerMixerPlayable() override;

    // The module's AnimationLayerMixerPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void SetInputCount(int32_t count) override;
    // The layer's weight follows the port weight.
    void SetInputWeight(int32_t port, float weight) override;
    bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight) override;
    // Every layer's transform mask goes, then the base's clean-up.
    void Cleanup() override;

    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    // Each input whose layer weighs above 0, with the weight times its port weight.
    void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight) override;
    // One node state per layer.
    void AllocateMemory(const AnimationEvaluationConstant& constant) override;
    void FreeMemory() override;

    // Out of range: false, or nothing.
    bool IsLayerAdditive(int32_t index) const;
    void SetLayerAdditive(int32_t index, bool additive);
    // The layer's body mask and a copy of its transform mask (null or empty: every
    // transform); the next evaluation builds the layer's value mask from it.
    void SetLayerMask(int32_t index, const HumanPoseMask& body, const SkeletonMask* transforms);
    // The transform mask (path hash and weight of each element) of a layer; null for none
    // or out of range.
    const SkeletonMask* GetLayerTransformMask(int32_t index) const;
    // Only the layer's weight, not the port's.
    void SetLayerWeight(int32_t index, float weight);
    float GetLayerWeight(int32_t index) const;
    int32_t GetLayerCount() const { return int32_t(m_Layers.size()); }
    // The pose the last pass gave the layer: the layer's own state (for a single
    // overriding layer, evaluated straight into the caller's, the copy kept of it), so
    // that a capture before a pass finds the last frame's pose; the caller's state
    // where the layer has none.
    AnimationNodeState* GetLayerState(int32_t index, AnimationNodeState* whole) const;
    // The node state kept for a layer (for a single overriding layer, the mirror of what
    // the last pass wrote into the caller's state); null out of range or unallocated.
    const AnimationNodeState* GetLayerNodeState(int32_t index) const;

    // The clean-up of the whole mixer, its layers' masks first.
    virtual void CleanupLayers();
    // The layer at the index, which must be in range.
    virtual LayerMixerLayer& GetLayer(int32_t index);
    virtual const LayerMixerLayer& GetLayerConst(int32_t index) const;

private:
    // The layers follow the input count; a change invalidates the memory.
    void ResizeLayers();
    void DestroyTransformMask(LayerMixerLayer& layer);
    void DestroyLayerStates();
    // The passes: root (motion, root values, floats when writing values) or pose (every
    // value and the human poses).
    void EvaluateLayers(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref, bool rootPass);
    // A single overriding layer: evaluated into the caller's state and mirrored into
    // layer state 0 (the root pass its motion, root values and, writing values, floats;
    // the pose pass the written values, OR-ing their mask, and the masked human poses).
    void EvaluateSingleLayer(AnimationPlayable& source, const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input,
        AnimationNodeStateRef& ref, bool rootPass);

    // The values a layer with a transform mask passes: the transform values (and ints)
    // of paths the mask weighs above 0, a path hash 0 for any such path, and every
    // float; null for a layer without a transform mask. Made with the layer states.
    void BuildLayerValueMasks(const AnimationEvaluationConstant& constant);
    void DestroyLayerValueMasks();
    // A layer above the first keeps its root motion only when its transform mask keeps
    // the avatar's root-motion node (or it has no transform mask).
    bool LayerKeepsRootMotion(size_t index, const AnimationEvaluationConstant& constant) const;

    dynamic_array<LayerMixerLayer> m_Layers;
    dynamic_array<AnimationNodeState*> m_LayerStates;
    dynamic_array<ValueArrayMask*> m_LayerValueMasks;
};

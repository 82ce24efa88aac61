#pragma once

// Blends any number of animation inputs by their port weights. An input counts when its
// weight is above 0, it resolves to an animation playable and that playable has no
// delay left; a single counted input of weight exactly 1 is evaluated straight into the
// caller's node state, every other case through one temporary state per pass, the
// values that miss weight topped up with the defaults (not when additive).

#include "Modules/animation/playables/AnimationPlayable.h"

struct ValueArrayMask;

class AnimationMixerPlayable : public AnimationPlayable
{
public:
    AnimationMixerPlayable() = default;
    ~AnimationMixerPlayable() override;

    // The module's AnimationMixerPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    // The saved float mask of the value layout.
    void AllocateMemory(const AnimationEvaluationConstant& constant) override;
    void FreeMemory() override;

private:
    struct KeptInput
    {
        AnimationPlayable* playable;
        float weight;
    };
    // The counted inputs, in port order. The passes keep up to this many on the stack
    // (a job's allocations are shared by every worker); more go to job memory.
    static constexpr size_t kInlineInputCount = 8;
    void CollectInputs(dynamic_array<KeptInput>& kept) const;

    ValueArrayMask* m_SavedFloatMask = nullptr;
};

#pragma once

// The leaf of every animation graph: samples one clip at the playable's local time and
// writes the sampled values into the node state it is given, and collects the range of
// the clip's events that the frame passed. The root pass samples the clip once at the
// current time; the pose pass of the same frame reuses that sample. A clip missing
// from the constant's clip bindings, or without compiled curves, leaves the playable
// without data: both passes take their no-data paths and no event range is collected.

#include "Modules/animation/playables/AnimationPlayable.h"

#include <cstdint>

struct BoundClip;
struct ClipMemory;
struct ClipMuscleInput;
struct ClipMuscleConstant;
struct ClipOutput;
struct MotionOutput;
struct StateMachineMemory;

class AnimationClipPlayable : public AnimationPlayable
{
public:
    // Also sets the playable's creator value to 1.
    AnimationClipPlayable();
    ~AnimationClipPlayable() override;

    // The previous time follows the time the playable had before.
    void SetTime(double time) override;
    // Unless the time was set this frame, the time before the advance becomes the previous time.
    void AdvanceTime(double delta) override;
    // The module's AnimationClipPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    void GetAnimationClips(dynamic_array<AnimationClip*>& clips) override;
    void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight) override;
    void CollectClipPlayables(dynamic_array<AnimationPlayable*>& playables) override;
    void AllocateMemory(const AnimationEvaluationConstant& constant) override;
    void FreeMemory() override;
    Object* GetAsset() const override;
    void SetLastEventWeight(float weight) override { m_LastEventWeight = weight; }

    // A different clip invalidates the memory.
    void SetClip(AnimationClip* clip);
    AnimationClip* GetClip() const { return m_Clip; }
    bool GetApplyFootIK() const { return m_ApplyFootIK; }
    void SetApplyFootIK(bool value) { m_ApplyFootIK = value; }
    bool GetRemoveStartOffset() const { return m_RemoveStartOffset; }
    void SetRemoveStartOffset(bool value) { m_RemoveStartOffset = value; }

    bool HasClipData() const { return m_MuscleConstant != nullptr; }
    float GetPreviousTime() const { return m_PreviousTime; }
    float GetCycleTime() const { return m_CycleTime; }
    // The number of the clip's curves sampled, fixed by AllocateMemory.
    uint32_t GetCurveCount() const { return m_CurveCount; }

    // Signed: a negative speed samples the cycle backwards; also scales the event speed.
    float m_PlaybackSpeed = 1.0f;
    bool m_MirrorPose = false;
    // Added to the clip's own cycle offset.
    float m_ExtraCycleOffset = 0.0f;
    // Values the clip does not animate are left unwritten; when false they receive fallback values.
    bool m_KeepUnanimatedValues = true;
    // Normalized previous and current times set by a controller; used when the start is not negative.
    float m_EventRangeStart = -1.0f;
    float m_EventRangeEnd = -1.0f;
    // The owning controller state machine's memory and state, set by the controller.
    const StateMachineMemory* m_StateMachineMemory = nullptr;
    AnimatorStateInfo m_StateInfo;

private:
    float GetLength() const;
    bool IsLoopBlended() const;
    // The sampling times and options of this frame.
    ClipMuscleInput MakeTiming(const AnimationEvaluationConstant& constant) const;
    // The cycle fraction and the clip-local sample time of normalized time t.
    float WrapTime(float t, bool negative, float& fraction, float& cycles) const;

    const ClipMuscleConstant* m_MuscleConstant = nullptr;
    const BoundClip* m_Binding = nullptr;
    ClipMemory* m_ClipMemory = nullptr;
    ClipOutput* m_ClipOutput = nullptr;
    // The motion of the last root pass, for the pose pass; only with root motion or a human.
    MotionOutput* m_RootMotionCache = nullptr;
    uint32_t m_CurveCount = 0;
    float m_CycleTime = 0.0f;
    bool m_RootMotionEvaluated = false;
    float m_PreviousTime = 0.0f;
    float m_LastEventWeight = 0.0f;
    AnimationClip* m_Clip = nullptr;
    bool m_ApplyFootIK = true;
    bool m_RemoveStartOffset = false;
    bool m_HasMuscleCurves = false;
    bool m_HasRootCurves = false;
};

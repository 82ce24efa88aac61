#pragma once

// Holds the pose of a controller layer captured when a transition is interrupted and
// replays it as the source of the new transition. The capture is asked for by the state
// machine step and taken by the next CommitState with the layer's pose.

#include "Modules/animation/playables/AnimationPlayable.h"

class TransitionPosePlayable : public AnimationPlayable
{
public:
    ~TransitionPosePlayable() override;

    // The snapshot with the constant's root-motion, human and single-pose flags.
    void AllocateMemory(const AnimationEvaluationConstant& constant) override;
    void FreeMemory() override;
    // With a capture asked for: the state into the snapshot (the root entries of the
    // mask set when the constant has root values). Then the base's.
    void CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state) override;
    // The snapshot's motion, root values and (writing values) floats.
    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;
    // The snapshot's values but the root ones, its human poses, and the foot-IK flag.
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override;

    void RequestCapture() { m_PoseCaptureRequested = true; }
    bool IsCaptureRequestPending() const { return m_PoseCaptureRequested; }
    void SetFootIK(bool value) { m_FootIK = value; }
    bool GetFootIK() const { return m_FootIK; }
    const AnimationNodeState* GetSnapshot() const { return m_Snapshot; }

private:
    AnimationNodeState* m_Snapshot = nullptr;
    bool m_PoseCaptureRequested = false;
    bool m_FootIK = false;
};

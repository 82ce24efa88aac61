#pragma once

// The mixer of one state machine's motion set in a controller's graph: exactly three
// inputs, the current source (the current state's mixer, or the transition pose after
// an interruption), the destination state's mixer, and the one of the transition pose
// and the former current mixer that is not in use. The state machine step rewires it
// when a transition ends or is interrupted; the rewiring goes around the topology
// flags, so the Animator does not bind again for it. Main thread, like every
// connection; the blend passes are the mixer's.

#include "Modules/animation/playables/AnimationMixerPlayable.h"

#include <cstdint>

class TransitionPosePlayable;

class StateMachineMixerPlayable final : public AnimationMixerPlayable
{
public:
    // The raw source at input 0 (current) or 1 (next); null when the port is empty or
    // missing.
    Playable* GetStateInput(bool current) const;
    // The source at the pose input.
    Playable* GetPoseInput() const;
    int32_t GetPoseInputIndex() const { return m_PoseInput; }
    // Modulo 3.
    void SetPoseInputIndex(int32_t value);
    bool GetPoseInterruption() const { return m_PoseInterruption; }

    // The destination becomes the current source. With the pose unused (index not 0)
    // the two state mixers trade places and the former current mixer's leaves lose
    // their weights and clips; after an interruption the pose moves back to input 2.
    // Inputs 1 and 2 end at weight 0.
    void AdvanceToNextState();
    // With apply and the pose unused: the pose (foot IK as given) becomes the current
    // source and the former one moves to input 2. Without apply while the pose is the
    // source: AdvanceToNextState. Otherwise nothing.
    void UsePoseAsSource(bool apply, bool footIK);
    // The pose becomes the current source whatever it was before.
    void InterruptWithPose(bool footIK, bool interruption);

private:
    // The pose input's playable when it is a transition pose.
    TransitionPosePlayable* GetTransitionPose() const;
    Playable* SourceAt(int32_t port) const;
    void PoseAsSource(bool footIK);

    int32_t m_PoseInput = 2;
    bool m_PoseInterruption = false;
};

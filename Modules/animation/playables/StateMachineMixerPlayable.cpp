/*
 * Swaps the three sources of a mixer between its ports when a transition ends or is interrupted.
 * m_PoseInput records which port holds the pose and decides which rewiring runs, so it has to
 * change together with the connections. A rewiring reads the peers it will move, disconnects their
 * ports, connects them in the new order and then resets weights. With fewer than three inputs the
 * wiring and the index stay as they are.
 */
#include "Modules/animation/playables/StateMachineMixerPlayable.h"

#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"

namespace
{
// Connects source's output 0 to port of the mixer without reporting a topology change.
void Reconnect(Playable* source, AnimationPlayable& mixer, int32_t port)
{
    if (source == nullptr)
        return;
    if (source->GetKind() == kPlayableKindAnimation)
        static_cast<AnimationPlayable*>(source)->ConnectTo(mixer, 0, port);
    else if (PlayableGraph* graph = mixer.GetGraph())
        graph->Connect(source, 0, &mixer, port);
}

// The former current mixer's leaves (all inputs but the last) lose weight and clip.
void ClearStateMixer(Playable* source)
{
    if (source == nullptr || source->GetKind() != kPlayableKindAnimation)
        return;
    AnimationPlayable& mixer = *static_cast<AnimationPlayable*>(source);
    // The bound leaves out the last input: of four inputs, 0 to 2 are cleared; with one or none
    // the loop does not run.
    for (int32_t i = 0; i + 1 < mixer.GetInputCount(); ++i)
    {
        mixer.SetInputWeight(i, 0.0f);
        if (AnimationClipPlayable* clip = dynamic_cast<AnimationClipPlayable*>(mixer.Playable::GetInput(i).peer))
            clip->SetClip(nullptr);
    }
}
} // namespace

Playable* StateMachineMixerPlayable::SourceAt(int32_t port) const
{
    return port >= 0 && port < GetInputCount() ? Playable::GetInput(port).peer : nullptr;
}

Playable* StateMachineMixerPlayable::GetStateInput(bool current) const
{
    return SourceAt(current ? 0 : 1);
}

Playable* StateMachineMixerPlayable::GetPoseInput() const
{
    return SourceAt(m_PoseInput);
}

TransitionPosePlayable* StateMachineMixerPlayable::GetTransitionPose() const
{
    return dynamic_cast<TransitionPosePlayable*>(GetPoseInput());
}

void StateMachineMixerPlayable::SetPoseInputIndex(int32_t value)
{
    // A C++ remainder keeps the sign of the value, hence the added 3: -1 gives 2 and 4 gives 1.
    m_PoseInput = ((value % 3) + 3) % 3;
}

void StateMachineMixerPlayable::AdvanceToNextState()
{
    if (GetInputCount() < 3)
        return;
    // Read before the disconnects, which empty these ports.
    Playable* current = SourceAt(0);
    Playable* next = SourceAt(1);
    if (m_PoseInput != 0)
    {
        DisconnectInputQuiet(0);
        DisconnectInputQuiet(1);
        Reconnect(next, *this, 0);
        Reconnect(current, *this, 1);
        ClearStateMixer(current);
    }
    else
    {
        // A rotation with the pose at input 0: (pose, next, spare) becomes (next, spare, pose).
        Playable* spare = SourceAt(2);
        DisconnectInputQuiet(0);
        DisconnectInputQuiet(1);
        DisconnectInputQuiet(2);
        Reconnect(next, *this, 0);
        Reconnect(spare, *this, 1);
        Reconnect(current, *this, 2);
        m_PoseInput = 2;
        // GetTransitionPose looks the pose up through m_PoseInput, so the index must already be 2
        // here.
        if (TransitionPosePlayable* pose = GetTransitionPose())
            pose->SetFootIK(false);
    }
    SetInputWeight(1, 0.0f);
    SetInputWeight(2, 0.0f);
}

void StateMachineMixerPlayable::PoseAsSource(bool footIK)
{
    if (GetInputCount() < 3)
        return;
    // Done before the early return, so a repeated interruption still updates foot IK while the
    // pose stays at input 0.
    if (TransitionPosePlayable* pose = GetTransitionPose())
        pose->SetFootIK(footIK);
    if (m_PoseInput == 0)
        return;
    Playable* current = SourceAt(0);
    Playable* pose = SourceAt(m_PoseInput);
    DisconnectInputQuiet(0);
    DisconnectInputQuiet(m_PoseInput);
    Reconnect(pose, *this, 0);
    Reconnect(current, *this, 2);
    SetInputWeight(2, 0.0f);
    m_PoseInput = 0;
}

void StateMachineMixerPlayable::UsePoseAsSource(bool apply, bool footIK)
{
    // With apply set and the pose already at input 0, neither branch runs, and the interruption
    // and foot-IK flags keep their values.
    if (m_PoseInput != 0 && apply)
    {
        m_PoseInterruption = false;
        PoseAsSource(footIK);
    }
    else if (m_PoseInput == 0 && !apply)
        AdvanceToNextState();
}

void StateMachineMixerPlayable::InterruptWithPose(bool footIK, bool interruption)
{
    m_PoseInterruption = interruption;
    PoseAsSource(footIK);
}

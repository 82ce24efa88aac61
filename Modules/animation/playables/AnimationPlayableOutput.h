#pragma once

// The output that connects a playable graph to an Animator: it names the source playable
// and port the Animator evaluates and keeps the Animator's bound outputs up to date, so
// that an output is listed by its target exactly while it has both a live source playable
// and a target. Main thread.

#include "Modules/director/Playable.h"

#include <cstdint>
#include <vector>

class Animator;
class InstanceIDTable;
class Object;

class AnimationPlayableOutput final : public PlayableOutput
{
public:
    AnimationPlayableOutput(uint32_t nameHash, PlayableGraph* graph) : PlayableOutput(nameHash, graph) {}

    // The output leaves its target before the graph frees it.
    void OnOutputDestroy() override { Detach(); }
    // The module's AnimationPlayableOutput class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    // Animation playables (kind 0) and plain ones.
    int32_t GetOutputKind() const override { return kPlayableOutputAnimation; }
    // The target Animator's two phases: stages 3 and 4 in the frame's update, 0 and 1
    // in the fixed step for an Animator updated with the physics.
    void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override;
    // Leaves the target, sets the source, joins the target again.
    bool SetSourcePlayable(Playable* playable) override;
    void SetSourceInputPort(int32_t port) override;
    // The target hears of the edited graph below the source.
    void OnOutputChanged() override;
    // The target is going away: the output forgets it.
    void TargetDestroyed(Object* object) override;

    // Held by instance id: an Animator destroyed while targeted is no target.
    Animator* GetTarget() const;
    void SetTarget(Animator* target);

private:
    void Detach();
    void Attach();

    int32_t m_Target = 0;
    // The target as last looked up: it stays the id's object while no object has left
    // the instance-id table since (the phases ask every frame).
    mutable Animator* m_FoundTarget = nullptr;
    mutable const InstanceIDTable* m_FoundIn = nullptr;
    mutable uint64_t m_FoundAtRemovals = 0;
};

// A new animation output named name (its type hash is the name's CRC-32), linked at the
// front of the graph's outputs; the Animator's own is named "AnimatorOuput".
AnimationPlayableOutput* CreateAnimationPlayableOutput(PlayableGraph& graph, const char* name);

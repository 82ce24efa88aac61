/*
 * Binds a graph output to an Animator held by instance id and keeps that Animator's list of bound
 * outputs in step. Each setter that changes the source, port or target first calls Detach with the
 * old values and then Attach with the new ones, so the target is told about both sides of the
 * change. GetTarget resolves the id for all of them and caches the answer until the instance-id
 * table reports a removal.
 */
#include "Modules/animation/playables/AnimationPlayableOutput.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/animator/Animator.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/utilities/StringChecksums.h"

Animator* AnimationPlayableOutput::GetTarget() const
{
    const InstanceIDTable* table = GetInstanceIDTable();
    // Taken before the look-up: a removal after it makes the next call look again.
    const uint64_t removals = table != nullptr ? table->GetRemovalCount() : 0;
    // A null result is not served from the cache, so an id without an object is looked up again on
    // each call.
    if (m_FoundTarget != nullptr && table != nullptr && table == m_FoundIn && removals == m_FoundAtRemovals)
        return m_FoundTarget;
    Animator* target = PPtr<Animator>(m_Target).Get();
    m_FoundTarget = target;
    m_FoundIn = table;
    m_FoundAtRemovals = removals;
    return target;
}

const void* AnimationPlayableOutput::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationPlayableOutput] : nullptr;
}

bool AnimationPlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    // The null test comes first because GetScriptingClass can itself return null, and two nulls
    // must not count as a match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || PlayableOutput::IsOfScriptingClass(managedClass));
}

void AnimationPlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
    // No stages of their own while the world does not play (after Update and after
    // LateUpdate): this player's world always plays, and its manager runs no stage
    // outside play.
    const Animator* target = GetTarget();
    const bool physics = target != nullptr && target->GetUpdateMode() == Animator::kUpdateAnimatePhysics;
    entries.push_back({&AnimatorUpdatePhase, physics ? 0 : 3});
    entries.push_back({&AnimatorEvaluatePhase, physics ? 1 : 4});
}

void AnimationPlayableOutput::Detach()
{
    Animator* target = GetTarget();
    if (target != nullptr && GetSourcePlayableRaw() != nullptr)
        target->RemoveBoundOutput(*this);
}

void AnimationPlayableOutput::Attach()
{
    Animator* target = GetTarget();
    if (target != nullptr && GetSourcePlayable() != nullptr)
        target->AddBoundOutput(*this);
}

bool AnimationPlayableOutput::SetSourcePlayable(Playable* playable)
{
    // Detach must see the old source: it only unbinds while a raw source is set.
    Detach();
    const bool accepted = PlayableOutput::SetSourcePlayable(playable);
    Attach();
    return accepted;
}

void AnimationPlayableOutput::SetSourceInputPort(int32_t port)
{
    Detach();
    PlayableOutput::SetSourceInputPort(port);
    Attach();
}

void AnimationPlayableOutput::OnOutputChanged()
{
    if (Animator* target = GetTarget())
        target->OnSourceTopologyChanged(GetSourcePlayable(), GetSourceInputPort());
}

void AnimationPlayableOutput::TargetDestroyed(Object* object)
{
    if (object == nullptr || object->GetInstanceID() != m_Target)
        return;
    // Runs while m_Target still holds the id, since Detach finds the Animator through it.
    Detach();
    m_Target = 0;
    m_FoundTarget = nullptr;
}

void AnimationPlayableOutput::SetTarget(Animator* target)
{
    Detach();
    m_Target = target != nullptr ? target->GetInstanceID() : 0;
    // The cached pointer belongs to the old id, so it is dropped before Attach asks for the
    // target.
    m_FoundTarget = nullptr;
    Attach();
}

AnimationPlayableOutput* CreateAnimationPlayableOutput(PlayableGraph& graph, const char* name)
{
    AnimationPlayableOutput* output = new AnimationPlayableOutput(ComputeCRC32OfString(name), &graph);
    graph.AddOutput(output);
    return output;
}

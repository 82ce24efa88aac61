#include "Modules/animation/playables/AnimationPlayableOutput.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/animator/Animator.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/utilities/StringChecksums.h"

Animator* AnimationPlayableOutput::GetTarget() const
{
    return PPtr<Animator>(m_Target).Get();
}

const void* AnimationPlayableOutput::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationPlayableOutput] : nullptr;
}

bool AnimationPlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || PlayableOutput::IsOfScriptingClass(managedClass));
}

void AnimationPlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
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
    Detach();
    m_Target = 0;
}

void AnimationPlayableOutput::SetTarget(Animator* target)
{
    Detach();
    m_Target = target != nullptr ? target->GetInstanceID() : 0;
    Attach();
}

AnimationPlayableOutput* CreateAnimationPlayableOutput(PlayableGraph& graph, const char* name)
{
    AnimationPlayableOutput* output = new AnimationPlayableOutput(ComputeCRC32OfString(name), &graph);
    graph.AddOutput(output);
    return output;
}

// The script calls an Animator forwards to the controller playables below its outputs:
// the parameters (set on every controller playable, read from the first), the layers,
// the state, transition and clip information, and the jumps to a state.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/clip/ClipTime.h"

// Source of the single-playable reads below. Only entry 0 is looked at, and it may itself convert
// to null, so each caller tests the result and supplies its own fallback.
AnimatorControllerPlayable* Animator::FirstControllerPlayable() const
{
    if (m_BoundOutputs.empty() || m_ControllerPlayables.empty())
        return nullptr;
    return m_ControllerPlayables[0]->AsControllerPlayable();
}

// Runs the operation on each entry that converts to a controller playable and merges the results
// with a bitwise or: results of 1 and 4 come back as 5, and 0 means that no call reported
// anything. Bound outputs with no controller playable also give 0, not the unbound code.
template<typename Operation>
int32_t Animator::ForEachControllerPlayable(Operation operation) const
{
    if (m_BoundOutputs.empty())
        return kParameterAnimatorUnbound;
    int32_t status = 0;
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (AnimatorControllerPlayable* controller = playable->AsControllerPlayable())
            status |= operation(*controller);
    return status;
}

int32_t Animator::SetFloat(int32_t id, float value)
{
    // The playable gets a pointer to this call's own argument, which is valid only until the call
    // returns. The integer and bool setters pass theirs the same way.
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetFloat(id, &value); });
}

// Moves the parameter towards the value over several calls instead of setting it at once. The
// damping state is local, so each call starts again from the parameter's current value.
int32_t Animator::SetFloat(int32_t id, float value, float dampTime, float deltaTime)
{
    if (m_BoundOutputs.empty())
        return kParameterAnimatorUnbound;
    // A damping time of zero or less skips the damping and sets the value directly.
    if (dampTime > 0.0f)
    {
        // The last controller playable read gives the value the damping starts from.
        FloatDamp damp;
        damp.m_DampTime = dampTime;
        // The status of these reads is dropped; the one the caller sees comes from the SetFloat at
        // the end.
        for (AnimationPlayable* playable : m_ControllerPlayables)
            if (AnimatorControllerPlayable* controller = playable->AsControllerPlayable())
                controller->GetFloat(id, &damp.m_Value);
        damp.Evaluate(value, deltaTime);
        value = damp.m_Value;
    }
    // Every controller playable receives the same damped value, even if their own values differed
    // before.
    return SetFloat(id, value);
}

int32_t Animator::SetInteger(int32_t id, int32_t value)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetInteger(id, &value); });
}

int32_t Animator::SetBool(int32_t id, bool value)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetBool(id, &value); });
}

int32_t Animator::SetTrigger(int32_t id)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.SetTrigger(id); });
}

int32_t Animator::ResetTrigger(int32_t id)
{
    return ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) { return playable.ResetTrigger(id); });
}

int32_t Animator::GetFloat(int32_t id, float& value) const
{
    // Cleared first, so the caller gets a defined value even when no playable is there to write
    // one. GetInteger and GetBool do the same.
    value = 0.0f;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetFloat(id, &value) : kParameterAnimatorUnbound;
}

int32_t Animator::GetInteger(int32_t id, int32_t& value) const
{
    value = 0;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetInteger(id, &value) : kParameterAnimatorUnbound;
}

int32_t Animator::GetBool(int32_t id, bool& value) const
{
    value = false;
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetBool(id, &value) : kParameterAnimatorUnbound;
}

// The answer shares its integer with the unbound code, so a caller should rule that code out
// before reading it as yes or no.
int32_t Animator::IsParameterControlledByCurve(int32_t id) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->IsParameterControlledByCurve(id) : kParameterAnimatorUnbound;
}

std::vector<AnimatorControllerParameter> Animator::GetParameters() const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetParameters() : std::vector<AnimatorControllerParameter>();
}

int32_t Animator::GetLayerCount() const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetLayerCount() : 0;
}

int32_t Animator::GetLayerIndex(const char* name) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    // -1 stands for no playable, as 0 would be a valid layer index.
    return playable != nullptr ? playable->GetLayerIndex(name) : -1;
}

float Animator::GetLayerWeight(int32_t layer) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    // The negative fallback keeps a missing playable apart from a layer whose weight is 0.
    return playable != nullptr ? playable->GetLayerWeight(layer) : -1.0f;
}

void Animator::SetLayerWeight(int32_t layer, float weight)
{
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        playable.SetLayerWeight(layer, weight);
        // The helper needs a status to merge, so a constant 0 is returned. Its own result is
        // ignored too: with nothing bound, the call does nothing and reports nothing.
        return 0;
    });
}

bool Animator::IsInTransition(int32_t layer) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->IsInTransition(layer);
}

// Without a playable the result is false and info is left as the caller passed it, so it should be
// read only after true. GetAnimatorTransitionInfo follows the same rule.
bool Animator::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->GetAnimatorStateInfo(layer, which, info);
}

bool Animator::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->GetAnimatorTransitionInfo(layer, info);
}

int32_t Animator::GetAnimatorClipInfoCount(int32_t layer, bool current) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr ? playable->GetAnimatorClipInfoCount(layer, current) : 0;
}

// Without a playable the array is not touched, not even emptied, so entries the caller left in it
// remain.
void Animator::GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& infos) const
{
    if (AnimatorControllerPlayable* playable = FirstControllerPlayable())
        playable->GetAnimatorClipInfo(layer, current, infos);
}

bool Animator::HasState(int32_t layer, int32_t id) const
{
    AnimatorControllerPlayable* playable = FirstControllerPlayable();
    return playable != nullptr && playable->HasState(layer, id);
}

EngineString Animator::ResolveHash(int32_t hash) const
{
    // Asks the Animator's own controller playable, not the first in the list, and also requires an
    // assigned controller; otherwise the string is empty.
    AnimatorControllerPlayable* own = GetControllerPlayable();
    if (m_Controller.instanceID == 0 || own == nullptr)
        return EngineString();
    return own->ResolveHash(hash);
}

void Animator::GotoState(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime)
{
    // The test is on the Animator's own controller, yet the jump below goes to every controller
    // playable. Without an own controller none of them jumps, and the caller is not told.
    if (m_Controller.instanceID == 0 || GetControllerPlayable() == nullptr)
        return;
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        playable.GotoState(layer, stateID, time, transitionDuration, transitionTime, false);
        return 0;
    });
}

void Animator::GotoStateInFixedTime(int32_t layer, int32_t stateID, float time, float transitionDuration, float transitionTime)
{
    if (m_Controller.instanceID == 0 || GetControllerPlayable() == nullptr)
        return;
    ForEachControllerPlayable([&](AnimatorControllerPlayable& playable) {
        // The last argument is the only difference from GotoState: true here makes the playable
        // take the times as fixed time.
        playable.GotoState(layer, stateID, time, transitionDuration, transitionTime, true);
        return 0;
    });
}

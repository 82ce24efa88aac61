/*
 * Plays clips on a game object through a list of states: one for each usable attached clip, plus
 * clones made for queued plays. The states are built from the serialized clip list on first
 * lookup; play, fade, blend and stop calls then change their enabled flags, weights and queue
 * entries. The state list owns the states, while the queue and the active set merely point at
 * them, so a state may be deleted only once those pointers are dropped. With culling type 1,
 * renderers on the object and below it report visibility changes back to the component.
 */
#include "Modules/animation/legacy/Animation.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/CopySerialized.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <new>
#include <type_traits>

TypeRecord Animation::s_TypeRecord;

namespace
{
// Attached clips are kept as instance ids, so a clip that is gone shows up here as null. Code that
// goes on to use the clip has to test for that.
AnimationClip* ResolveClip(int32_t instanceID)
{
    return PPtr<AnimationClip>(instanceID).Get();
}

// Pairs with DeleteState: the memory comes from a labelled allocation, so plain delete must not be
// used on a state.
AnimationState* NewState()
{
    return new (MallocWithLabel(sizeof(AnimationState), 16, kMemAnimation)) AnimationState();
}

void DeleteState(AnimationState* state)
{
    // Cleanup needs the state still whole, so it comes before the destructor, and the memory is
    // released last under the label NewState used.
    state->Cleanup();
    state->~AnimationState();
    FreeWithLabel(state, kMemAnimation);
}
} // namespace

Animation::Animation(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_AffectedTransforms(kMemAnimation)
    , m_ContainedRenderers(kMemAnimation)
    , m_BoundCurves(label)
    , m_AnimationStates(kMemAnimation)
    , m_BoundCurveMasks(kMemAnimation)
    , m_SyncedLayers(kMemAnimation)
    , m_Animations(kMemAnimation)
    , m_OwnedClips(kMemAnimation)
    , m_QueuedAnimations(kMemAnimation)
{
    // The manager's list links nodes, not components, so the node has to carry the way back to its
    // animation.
    m_ManagerNode.owner = this;
}

Animation::~Animation()
{
    // A node still linked after this point would leave the list pointing into freed memory.
    m_ManagerNode.Unlink();
}

void Animation::InitializeClass()
{
    AnimationState::RegisterClipCallback();
    InitializeLegacyAnimationModule();
    // Data that carries m_PlayFixedFrameRate is read as m_AnimatePhysics. The target of the second
    // pair is the flag Transfer asks for in version 2 data.
    RegisterRenamedSerializedField("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    RegisterRenamedSerializedField("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void Animation::CleanupClass()
{
    AnimationState::UnregisterClipCallback();
    CleanupLegacyAnimationModule();
}

// Answers 0.0 without a time manager, so states can still be built and cloned then.
double Animation::CurrentTime() const
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetActiveClock().m_Time : 0.0;
}

// A clip's own mode wins and 0 means it has none. With a component mode of 2, a clip mode of 0
// gives 2 and a clip mode of 1 gives 1.
int32_t Animation::WrapModeFor(const AnimationClip& clip) const
{
    return clip.GetWrapMode() != 0 ? clip.GetWrapMode() : m_WrapMode;
}

void Animation::LogNotFound(const EngineString& name) const
{
    EngineString message = FormatString("The animation state %s could not be played because it couldn't be found!\nPlease attach an animation clip "
                                        "with the name '%s' or call this function only for existing animations.",
        name.c_str(), name.c_str());
    LogMessage(message.c_str(), 0, "", 0, 1, GetInstanceID());
}

void Animation::LogNotAttached(const EngineString& name) const
{
    EngineString message = FormatString("The animation state %s could not be played because it is not attached to the animation component!\nYou "
                                        "have to provide an animation state that is attached to the same animation component.",
        name.c_str());
    LogMessage(message.c_str(), 0, "", 0, 1, GetInstanceID());
}

// Null and non-legacy clips both come back as null, so callers need a single test. Only the second
// case is logged, and against the clip's id instead of the component's, since the clip is what has
// to be changed.
AnimationClip* Animation::EnsureLegacyClip(AnimationClip* clip) const
{
    if (clip == nullptr || clip->IsLegacy())
        return clip;
    EngineString message = FormatString("The AnimationClip '%s' used by the Animation component '%s' must be marked as Legacy.", clip->GetName(), GetName());
    LogMessage(message.c_str(), 0, "", 0, 512, clip->GetInstanceID());
    return nullptr;
}

// Does nothing once states exist, so each lookup can call it first; from then on AddClip and
// RemoveClip keep the states in step with m_Animations. If no clip was usable the list stays empty
// and the next lookup tries again.
void Animation::BuildAnimationStates()
{
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    m_AnimationStates.reserve(m_Animations.size());
    const double now = CurrentTime();
    for (const ClipReferenceByID& reference : m_Animations)
    {
        AnimationClip* clip = EnsureLegacyClip(ResolveClip(reference.instanceID));
        // Skipped entries leave no gap, so a state's index can differ from its clip's index in
        // m_Animations.
        if (clip == nullptr)
            continue;
        AnimationState* state = NewState();
        state->Init(EngineString(clip->GetName()), clip, now, WrapModeFor(*clip), false);
        m_AnimationStates.push_back(state);
    }
    // SetCullingType and Awake gather no renderers while there are no states, so that work is
    // caught up on here.
    if (m_CullingType == 1)
        RecomputeContainedRenderers();
    m_DirtyBits |= 1;
    AddToManager();
}

void Animation::SetCullingType(int32_t type)
{
    // Transfer folds 2 and 3 into 1 in the same way, so the rest of the class has to test for 1
    // alone.
    const int32_t stored = type == 2 || type == 3 ? 1 : type;
    // What the old type set up is undone before the new one is stored: 1 holds events on
    // renderers, 0 a place in the manager's list. Going from 0 to 3 leaves the list, stores 1 and
    // gathers the renderers if there are states.
    if (m_CullingType == 1)
        ClearContainedRenderers();
    else if (m_CullingType == 0)
        RemoveFromManager();
    m_CullingType = stored;
    if (stored == 1)
    {
        if (!m_AnimationStates.empty())
            RecomputeContainedRenderers();
    }
    else if (stored == 0 && !m_ManagerNode.IsLinked())
        AddToManager();
}

// Each AddEvent has to be undone with the same function and user data. A renderer that outlives
// this component would otherwise call OnRendererEvent with a dangling pointer.
void Animation::ClearContainedRenderers()
{
    for (Renderer* renderer : m_ContainedRenderers)
        renderer->RemoveEvent(OnRendererEvent, this);
    m_ContainedRenderers.clear();
}

void Animation::RecomputeContainedRenderers()
{
    // The old events go first; a renderer found again below would otherwise be registered twice.
    ClearContainedRenderers();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* root = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (root != nullptr)
    {
        // Depth first, a transform before its children, children in order.
        dynamic_array<Transform*> pending(kMemTempAlloc);
        pending.push_back(root);
        while (!pending.empty())
        {
            Transform* transform = pending.back();
            pending.pop_back();
            GameObject* owner = transform->GetGameObjectPtr();
            if (Renderer* renderer = owner != nullptr ? static_cast<Renderer*>(owner->GetComponentOfType(&Renderer::s_TypeRecord)) : nullptr)
            {
                renderer->AddEvent(OnRendererEvent, this);
                m_ContainedRenderers.push_back(renderer);
            }
            // Pushed from last to first because the stack is taken from its back: children 0, 1, 2
            // go in as 2, 1, 0 and come out as 0, 1, 2. With no children the unsigned counter
            // stops before it wraps.
            for (size_t i = transform->GetChildrenCount(); i-- > 0;)
                pending.push_back(&transform->GetChild(i));
        }
    }
    // Runs even when no renderer was found, so m_Visible does not keep the answer of the old set.
    // An empty list counts as not visible.
    EvaluateVisibility();
}

void Animation::EvaluateVisibility()
{
    bool visible = false;
    for (Renderer* renderer : m_ContainedRenderers)
        visible = visible || renderer->IsVisibleInScene();
    SetVisible(visible);
}

// The flag is stored in any case, but the manager's list is left alone and no update runs unless
// the world is playing.
void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsWorldPlaying())
        return;
    const bool wasListed = m_ManagerNode.IsLinked();
    AddToManager();
    // A component that has just entered the list is updated at once instead of keeping its old
    // pose until the manager's next round. One that was listed already gets no extra update.
    if (m_ManagerNode.IsLinked() && !wasListed)
        UpdateAnimation(CurrentTime());
}

void Animation::OnRendererEvent(void* userData, Object* renderer, int32_t kind)
{
    Animation& animation = *static_cast<Animation*>(userData);
    switch (kind)
    {
        // One visible renderer is enough, so the others need not be asked.
        case 0:
            animation.SetVisible(true);
            break;
        // Another renderer may still be in view, so the whole list is asked before the component
        // counts as hidden.
        case 1:
            animation.EvaluateVisibility();
            break;
        case kObjectEventDestroy:
        {
            // The dying renderer has to leave the list before EvaluateVisibility, which calls into
            // each one listed. Order does not matter in this list, so the last entry fills the
            // gap: A, B, C without A becomes C, B.
            dynamic_array<Renderer*>& renderers = animation.m_ContainedRenderers;
            for (size_t i = 0; i < renderers.size(); ++i)
                if (renderers[i] == renderer)
                {
                    renderers[i] = renderers.back();
                    renderers.pop_back();
                    break;
                }
            animation.EvaluateVisibility();
            break;
        }
        default:
            break;
    }
}

// The first state with the name wins. A clone's own name has a suffix, so asking for the source's
// name does not find the clone.
AnimationState* Animation::GetState(const EngineString& name)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

int32_t Animation::GetStateCount()
{
    BuildAnimationStates();
    return int32_t(m_AnimationStates.size());
}

AnimationState* Animation::GetStateAtIndex(int32_t index)
{
    BuildAnimationStates();
    return index >= 0 && size_t(index) < m_AnimationStates.size() ? m_AnimationStates[size_t(index)] : nullptr;
}

// Compares addresses and never reads through the pointer, so a state of another component can be
// passed in. It builds no states either.
bool Animation::HasState(const AnimationState* state) const
{
    return std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state) != m_AnimationStates.end();
}

AnimationState* Animation::GetStateByClip(const AnimationClip* clip)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

bool Animation::IsLayerPlaying(int32_t layer) const
{
    for (const AnimationState* state : m_AnimationStates)
        if (state->GetLayer() == layer && state->IsEnabled())
            return true;
    return false;
}

// Poses the object straight from the clip; no state, weight or queue entry takes part.
void Animation::SampleDefaultClip(double time)
{
    AnimationClip* clip = GetClip();
    GameObject* gameObject = GetGameObjectPtr();
    if (clip != nullptr && gameObject != nullptr)
        AnimationClip::SampleAnimation(*gameObject, *clip, WrapModeFor(*clip), float(time));
}

// Walks the states of the target's layer, or all layers when playMode has the kStopAll bit. The
// target heads for weight 1 and the others for 0. The result tells whether the target was among
// the states walked, which CrossFadeState uses to report a foreign state.
bool Animation::StartState(AnimationState& target, float fadeLength, int32_t playMode)
{
    const bool all = (playMode & kStopAll) != 0;
    bool found = false;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!all && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            found = true;
            state->SetEnabled(true);
            // A fade of 0.001 or less counts as a cut: with 0.0 the target has weight 1 at once
            // and the others are stopped at 0, while with 0.3 both sides move over that length.
            if (fadeLength > 0.001f)
                state->SetWeightTarget(1.0f, fadeLength, false);
            else
                state->SetWeightImmediate(1.0f, false);
            state->SetFadeOutLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            state->SetWeightTarget(0.0f, fadeLength, true);
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
    return found;
}

// Starts the target and then cancels the queue entries on the layers it takes over. An entry on
// another layer keeps waiting unless kStopAll is set.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode)
{
    const bool all = (playMode & kStopAll) != 0;
    const bool found = StartState(target, fadeLength, playMode);
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        AnimationState* queued = m_QueuedAnimations[i].state;
        if (!all && queued->GetLayer() != target.GetLayer())
        {
            ++i;
            continue;
        }
        // The clone is marked instead of deleted here, so it stays in m_AnimationStates until an
        // update removes it. The index stays put after the erase because the next entry has moved
        // into its place.
        queued->Stop();
        queued->SetAutoCleanup(true);
        queued->SetDestroyPending(true);
        m_QueuedAnimations.erase(m_QueuedAnimations.begin() + i);
    }
    if (!found)
        LogNotAttached(target.GetName());
}

// Unlike StartState this leaves the other states alone, so several can be mixed on one layer. The
// target is checked first because the caller may hold a state of another component.
void Animation::BlendState(AnimationState& target, float weight, float fadeLength)
{
    if (!HasState(&target))
    {
        LogNotAttached(target.GetName());
        return;
    }
    target.SetEnabled(true);
    target.SetWeightTarget(weight, fadeLength, false);
    target.SetFadeOutLength(fadeLength);
}

void Animation::PlayState(AnimationState& state, int32_t playMode)
{
    // Tested as a whole value, whereas kStopAll is tested as a bit in StartState.
    if (playMode == kQueue)
        QueueState(state, 0.0f, 0, kStopSameLayer);
    else
        CrossFadeState(state, 0.0f, playMode);
}

// Gives the same clip a second state with its own time and weight, so a clip can be queued while
// it is already playing. Answers null for a state that is not in this component's list.
AnimationState* Animation::CloneQueuedState(AnimationState& state)
{
    BuildAnimationStates();
    if (!HasState(&state))
        return nullptr;
    AnimationState* clone = NewState();
    EngineString name = state.GetName();
    name += " - Queued Clone";
    clone->Init(name, state.GetClip(), CurrentTime(), state.GetWrapMode(), true);
    // The link back to the source: Stop and IsPlaying by name find a clone through it, as its own
    // name differs.
    clone->SetParentName(state.GetName());
    clone->SetLayer(state.GetLayer());
    clone->ShareCurves(state);
    // Comes after Init, SetLayer and ShareCurves, so marks left by those calls are dropped as
    // well.
    clone->ClearDirtyMask();
    m_AnimationStates.push_back(clone);
    // A new clone sets bit 2 and not bit 1, the one set when clips are added or removed: it shares
    // its source's curves.
    m_DirtyBits |= 2;
    return clone;
}

AnimationState* Animation::QueueState(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode)
{
    AnimationState* clone = CloneQueuedState(state);
    if (clone == nullptr)
    {
        LogNotAttached(state.GetName());
        return nullptr;
    }
    clone->SetAutoCleanup(true);
    // A nonzero mode starts the clone now, and 0 lets it wait with its fade length and play mode.
    // When started now it is not in the queue yet, so the queue sweep in CrossFadeState cannot
    // cancel it.
    if (queueMode != 0)
        CrossFadeState(*clone, fadeLength, playMode);
    else
        m_QueuedAnimations.push_back(QueuedAnimation{playMode, fadeLength, clone});
    return clone;
}

// Answers true even for an unknown name, which is only logged; PlayDefaultAnimation is the call
// whose result reports failure.
bool Animation::Play(const EngineString& name, int32_t playMode)
{
    if (playMode == kQueue)
    {
        // kQueue has taken the place of a stop mode in the argument, so the clone gets
        // kStopSameLayer.
        CrossFadeQueued(name, 0.0f, 0, kStopSameLayer);
        return true;
    }
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, 0.0f, playMode);
    else
        LogNotFound(name);
    return true;
}

bool Animation::PlayDefaultAnimation(int32_t playMode)
{
    AnimationClip* clip = GetClip();
    if (clip == nullptr)
        return false;
    // Looked up by clip and not by name, so a default clip that was never attached is reported
    // even when another clip shares its name.
    if (AnimationState* state = GetStateByClip(clip))
    {
        PlayState(*state, playMode);
        return true;
    }
    LogMessage("Default clip could not be found in attached animations list.", 0, "", 0, 4, GetInstanceID());
    return false;
}

void Animation::CrossFade(const EngineString& name, float fadeLength, int32_t playMode)
{
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, fadeLength, playMode);
    else
        LogNotFound(name);
}

void Animation::Blend(const EngineString& name, float weight, float fadeLength)
{
    if (AnimationState* state = GetState(name))
        BlendState(*state, weight, fadeLength);
    else
        LogNotFound(name);
}

AnimationState* Animation::CrossFadeQueued(const EngineString& name, float fadeLength, int32_t queueMode, int32_t playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        LogNotFound(name);
        return nullptr;
    }
    // The caller gets the clone, so changes to speed or weight made through the result leave the
    // named state alone.
    return QueueState(*state, fadeLength, queueMode, playMode);
}

void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    // The clones the queue held are stopped with the rest; they go as the clearing of
    // a starting state lets them go, at the next update. Kept among the states they would
    // stay for good (only a clone that starts is let go when it ends), one more state each
    // time a script queues and stops.
    for (QueuedAnimation& queued : m_QueuedAnimations)
    {
        queued.state->SetAutoCleanup(true);
        queued.state->SetDestroyPending(true);
    }
    m_QueuedAnimations.clear();
}

void Animation::Stop(const EngineString& name)
{
    for (AnimationState* state : m_AnimationStates)
        if (state->IsClone() ? state->GetParentName() == name : state->GetName() == name)
            state->Stop();
    // A dropped entry's clone never started: it goes at the next update, as the
    // clones of a stop without name do.
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        AnimationState* queued = m_QueuedAnimations[i].state;
        if (queued->GetParentName() == name)
        {
            queued->SetAutoCleanup(true);
            queued->SetDestroyPending(true);
            m_QueuedAnimations.erase(m_QueuedAnimations.begin() + i);
        }
        else
            ++i;
    }
}

// Only the time changes: a playing state goes on from its start and a stopped one stays stopped.
// Clones are included.
void Animation::Rewind()
{
    for (AnimationState* state : m_AnimationStates)
        state->SetTime(0.0f);
}

void Animation::Rewind(const EngineString& name)
{
    // GetState would build the states just to set a time they do not need.
    if (m_AnimationStates.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->SetTime(0.0f);
}

// Builds nothing, since a state that does not exist yet cannot be enabled.
bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->IsEnabled())
            return true;
    return false;
}

bool Animation::IsPlaying(const EngineString& name)
{
    AnimationState* found = GetState(name);
    if (found != nullptr && found->IsEnabled())
        return true;
    // A clone still counts as its source's animation, so the name reads as playing while either of
    // them is enabled.
    for (AnimationState* state : m_AnimationStates)
        if (state->IsClone() && state->GetParentName() == name && state->IsEnabled())
            return true;
    return false;
}

void Animation::SyncLayer(int32_t layer)
{
    // Keeps the list sorted and free of duplicates: adding 3 to 1, 4 gives 1, 3, 4, and adding 3
    // again changes nothing.
    auto at = std::lower_bound(m_SyncedLayers.begin(), m_SyncedLayers.end(), layer);
    if (at == m_SyncedLayers.end() || *at != layer)
        m_SyncedLayers.insert(at, layer);
}

void Animation::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    // Also replaces modes that came from a clip. A state built later goes through WrapModeFor and
    // takes its clip's mode first again.
    for (AnimationState* state : m_AnimationStates)
        state->SetWrapMode(mode);
}

// Searches the attached clips and not the states, so it also works before any state is built.
// Entries whose clip is gone are passed over.
AnimationClip* Animation::GetClipByName(const EngineString& name) const
{
    for (const ClipReferenceByID& reference : m_Animations)
        if (AnimationClip* clip = ResolveClip(reference.instanceID))
            if (name == clip->GetName())
                return clip;
    return nullptr;
}

void Animation::DropQueueEntriesOf(const AnimationState* state)
{
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        if (m_QueuedAnimations[i].state == state)
            m_QueuedAnimations.erase(m_QueuedAnimations.begin() + i);
        else
            ++i;
    }
}

// The index must be valid. Later states move down by one, so a caller that removes several has to
// go from the end, as RemoveClip does.
void Animation::DestroyState(size_t index)
{
    AnimationState* state = m_AnimationStates[index];
    // A queue entry never outlives its state.
    DropQueueEntriesOf(state);
    m_AnimationStates.erase(m_AnimationStates.begin() + index);
    // The active set may name the state: it is recomputed.
    m_ActiveAnimationStatesSize = 0;
    for (AnimationState*& active : m_ActiveAnimationStates)
        active = nullptr;
    DeleteState(state);
}

// Attaches a clip under a name, replacing the entry and the state that had it. The given clip
// itself is used when neither its range nor its name changes; otherwise a copy owned by this
// component is made, so the source stays as it was.
void Animation::AddClip(AnimationClip* source, const EngineString& newName, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame)
{
    AnimationClip* clip = EnsureLegacyClip(source);
    if (clip == nullptr)
        return;
    const bool wholeClip = firstFrame == INT32_MIN && lastFrame == INT32_MAX && !addLoopFrame;
    if (!(wholeClip && newName == clip->GetName()))
    {
        AnimationClip* copy = static_cast<AnimationClip*>(
            Object::Produce(&AnimationClip::s_TypeRecord, &AnimationClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        if (copy == nullptr)
            return;
        // Brings over all serialized settings along with the curves. For a partial range the
        // curves are then thrown away and cut anew from the source.
        CopySerialized(*clip, *copy);
        copy->SetName(newName.c_str());
        if (!wholeClip)
        {
            copy->ClearCurves();
            const float rate = clip->GetSampleRate();
            // Frames become times through the source's sample rate: frames 30 to 60 at a rate of
            // 30 cover 1.0 to 2.0.
            AnimationClip::CopyCurvesInRange(*clip, *copy, addLoopFrame, float(firstFrame) / rate, float(lastFrame) / rate);
        }
        // Only copies are listed, in sorted order, because CleanupOnMainThread destroys what is
        // listed; a clip passed in by the caller must not end up there.
        const int32_t id = copy->GetInstanceID();
        auto at = std::lower_bound(m_OwnedClips.begin(), m_OwnedClips.end(), id);
        if (at == m_OwnedClips.end() || *at != id)
            m_OwnedClips.insert(at, id);
        clip = copy;
    }
    ClipReferenceByID reference;
    reference.instanceID = clip->GetInstanceID();
    bool replaced = false;
    for (ClipReferenceByID& entry : m_Animations)
    {
        AnimationClip* existing = ResolveClip(entry.instanceID);
        if (existing != nullptr && newName == existing->GetName())
        {
            // Replaced in place, so the order of the attached clips does not change.
            entry = reference;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(reference);
    // Without states the new entry simply waits for BuildAnimationStates.
    if (m_AnimationStates.empty())
        return;
    m_DirtyBits |= 1;
    for (size_t i = 0; i < m_AnimationStates.size(); ++i)
        if (m_AnimationStates[i]->GetName() == newName)
        {
            DestroyState(i);
            break;
        }
    // The replacement starts afresh at the end of the list; time, weight and layer of the old
    // state are not carried over.
    AnimationState* state = NewState();
    state->Init(newName, clip, CurrentTime(), WrapModeFor(*clip), false);
    m_AnimationStates.push_back(state);
}

// Full range and unchanged name, so no copy is made and the clip itself is attached.
void Animation::AddClip(AnimationClip* clip)
{
    if (clip != nullptr)
        AddClip(clip, EngineString(clip->GetName()), INT32_MIN, INT32_MAX, false);
}

void Animation::RemoveClip(AnimationClip* clip)
{
    bool removed = false;
    // Goes from the end because erasing moves later entries down; a clip attached twice loses both
    // entries.
    for (size_t i = m_Animations.size(); i-- > 0;)
        if (ResolveClip(m_Animations[i].instanceID) == clip)
        {
            m_Animations.erase(m_Animations.begin() + i);
            removed = true;
        }
    if (!removed)
        return;
    // Matched by clip, so queued clones of it go too.
    for (size_t i = m_AnimationStates.size(); i-- > 0;)
        if (m_AnimationStates[i]->GetClip() == clip)
            DestroyState(i);
    m_DirtyBits |= 1;
}

void Animation::RemoveClip(const EngineString& name)
{
    bool removed = false;
    for (size_t i = m_Animations.size(); i-- > 0;)
    {
        AnimationClip* clip = ResolveClip(m_Animations[i].instanceID);
        if (clip != nullptr && name == clip->GetName())
        {
            m_Animations.erase(m_Animations.begin() + i);
            removed = true;
        }
    }
    if (!removed)
        return;
    for (size_t i = m_AnimationStates.size(); i-- > 0;)
        if (m_AnimationStates[i]->GetName() == name)
            DestroyState(i);
    m_DirtyBits |= 1;
}

// Does for all states at once what DestroyState does for one: the active set and the queue must
// not keep pointers to deleted states.
void Animation::ClearStates()
{
    for (AnimationState* state : m_AnimationStates)
        DeleteState(state);
    m_AnimationStates.clear();
    m_ActiveAnimationStatesSize = 0;
    for (AnimationState*& active : m_ActiveAnimationStates)
        active = nullptr;
    m_QueuedAnimations.clear();
}

void Animation::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    ClearContainedRenderers();
    if (m_CullingType == 1 && !m_AnimationStates.empty())
        RecomputeContainedRenderers();
    GameObject* gameObject = GetGameObjectPtr();
    // Automatic play needs bit 1, 4 or 8 in the mode, an active object and a playing world; a mode
    // of 2 alone starts nothing.
    if (m_PlayAutomatically && (mode & (0x1 | 0x4 | 0x8)) != 0 && gameObject != nullptr && gameObject->IsActive() && IsWorldPlaying())
        PlayDefaultAnimation(kStopAll);
}

void Animation::Deactivate(int32_t mode)
{
    // The behaviour's own step first: out of its update list, an inactive component's
    // states do not advance when a script enables one.
    Behaviour::Deactivate(mode);
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    m_QueuedAnimations.clear();
    if (!m_BoundCurves.empty())
        ClearBoundCurves();
}

void Animation::CleanupOnMainThread()
{
    // The states go before the owned clips because they refer to them.
    ClearStates();
    for (int32_t id : m_OwnedClips)
        if (Object* clip = FindInstanceIDInTable(id))
            DestroyObjectImmediate(clip);
    m_OwnedClips.clear();
    m_ManagerNode.Unlink();
    ClearContainedRenderers();
    if (!m_BoundCurves.empty())
        ClearBoundCurves();
    Behaviour::CleanupOnMainThread();
}

// The order of the transfers is the order of the fields in the data, so moving or inserting one
// changes the format.
template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Animation, "m_Animation");
    transfer.Transfer(m_Animations, "m_Animations");
    transfer.Align();
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically");
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
    transfer.Align();
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersion(2))
        {
            // Version 2 data has a flag where later data has a type: true becomes 1 and false 0.
            // If the flag is absent the current type stays.
            bool onlyIfVisible = m_CullingType == 1;
            transfer.Transfer(onlyIfVisible, "m_AnimateOnlyIfVisible");
            if (transfer.DidReadLastField())
                m_CullingType = onlyIfVisible ? 1 : 0;
        }
    }
    transfer.Transfer(m_CullingType, "m_CullingType");
    if constexpr (TransferFunction::IsReading())
        if (m_CullingType == 2 || m_CullingType == 3)
            m_CullingType = 1;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Animation)

void RegisterAnimationType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Animation::s_TypeRecord, &Behaviour::s_TypeRecord, "Animation", "", 111, int32_t(sizeof(Animation)), false, true);
    // The factory and both class hooks have to be in place before RegisterType receives the
    // record.
    s_Info.factory = ProduceObjectOfClass<Animation>;
    s_Info.initializeClass = Animation::InitializeClass;
    s_Info.cleanupClass = Animation::CleanupClass;
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the animation classes in
    // QuarnEngine.AnimationModule.dll, so "Core" would find no managed class for them
    // and hand scripts their wrappers as plain Objects.
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}

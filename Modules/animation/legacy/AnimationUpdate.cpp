/*
 * Steps the legacy Animation components from the player loop and writes the blended values of
 * their clips to the bound targets. Two loop stages call UpdateLegacyAnimations, which picks one
 * list of the shared AnimationManager and updates the components linked there. A component's
 * update advances its states, starts queued ones and ends in SampleInternal, which rebuilds or
 * sorts when dirty bits ask for it, blends the normal states, adds the additive ones on top and
 * then notifies the transforms. One curve index k is shared by m_BoundCurves, m_BoundCurveMasks
 * and the states' curve arrays, so these have to stay in step.
 */
#include "Modules/animation/clips/BoundCurveTable.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/legacy/LegacyAnimationModule.h"

#include "Runtime/math/EulerAngles.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Null outside the span between initialization and cleanup; the stages and AddToManager check it,
// so components may exist without a manager.
AnimationManager* s_Manager = nullptr;

// Weights and weight sums at or below this are treated as nothing, which also keeps the divisions
// by a weight sum away from zero.
constexpr float kWeightThreshold = 0.0001f;
// Single-precision pi / 180 of the blend.
constexpr float kBlendDegreesToRadians = 0.017453292f;
constexpr int32_t kFixedStepEntry = 43;
constexpr int32_t kUpdateEntry = 66;

// The comparison is strict: a state at exactly the threshold is not sampled. The blend mode is not
// looked at here, so the normal and the additive blend each test it themselves.
bool Counts(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.IsEnabled() && state.GetWeight() > kWeightThreshold;
}

// The two player-loop stages, the fixed step's and the update's: one body, two
// functions, so that each slot names its own stage.
void LegacyAnimationFixedUpdateStage()
{
    if (IsWorldPlayingThisFrame() && s_Manager != nullptr)
        UpdateLegacyAnimations(*s_Manager);
}

void LegacyAnimationUpdateStage()
{
    if (IsWorldPlayingThisFrame() && s_Manager != nullptr)
        UpdateLegacyAnimations(*s_Manager);
}

// A sum too short to have a direction becomes the identity rotation instead of being divided by
// almost zero.
Quaternionf Normalized(const Quaternionf& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return length < 0.00001f ? Quaternionf(0.0f, 0.0f, 0.0f, 1.0f) : Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

Quaternionf EulerDegreesToRotation(const Vector3f& degrees)
{
    return EulerToQuaternion(Vector3f(degrees.x * kBlendDegreesToRadians, degrees.y * kBlendDegreesToRadians, degrees.z * kBlendDegreesToRadians),
        RotationOrder(4));
}

// Quaternion product in which the order matters: the result rotates by b first and then by a.
Quaternionf Multiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// The rotation a state's curve gives at its wrapped time: quaternion or Euler curve.
Quaternionf SampleRotation(const BoundCurve& bound, const void* curve, float time)
{
    // Every kind but Euler is read as a quaternion curve, so callers may pass rotation kinds only,
    // with a curve that is not null.
    if (bound.kind == kBoundTransformEuler)
        return EulerDegreesToRotation(static_cast<const Vector3Curve*>(curve)->curve.EvaluateClamp(time));
    return static_cast<const QuaternionCurve*>(curve)->curve.EvaluateClamp(time);
}

// The reference pose of an additive state: BlendAdditive applies only the difference from this
// key. The curve needs at least one key.
Quaternionf FirstKeyRotation(const BoundCurve& bound, const void* curve)
{
    if (bound.kind == kBoundTransformEuler)
        return EulerDegreesToRotation(static_cast<const Vector3Curve*>(curve)->curve.GetKey(0).value);
    return static_cast<const QuaternionCurve*>(curve)->curve.GetKey(0).value;
}

// Wakes a property target once per run of curves written into its fields.
struct AwakeRun
{
    Object* pending = nullptr;
    void Written(const BoundCurve& bound)
    {
        // Other kinds neither start nor end a run, so a transform curve between two float curves
        // of one target does not cause a second wake.
        if (!(bound.kind == kBoundFloat || bound.kind == kBoundBool || bound.kind == kBoundInt || bound.kind == kBoundEnum))
            return;
        // The previous target is woken when the first curve of another one is noted, by which time
        // its own values are all written. With three curves on A and then one on B, A is woken
        // once as B is noted, and B is woken by Finish.
        if (bound.targetObject != pending && pending != nullptr)
            AwakeBoundTarget(pending);
        pending = bound.targetObject;
    }
    // Has to be called after the last curve, since nothing else wakes the target of the final run.
    void Finish()
    {
        if (pending != nullptr)
            AwakeBoundTarget(pending);
        pending = nullptr;
    }
};

bool IsTransformKind(int32_t kind)
{
    return kind == kBoundTransformPosition || kind == kBoundTransformScale || kind == kBoundTransformRotation || kind == kBoundTransformEuler;
}

// Writes one bound curve from the weighted samples of the contributing states.
void WriteBlend(const BoundCurve& bound, size_t index, AnimationState* const* states, const float* weights, const bool* contributes, int32_t count,
    uint64_t mask, AwakeRun& awake)
{
    // Only the transform kinds' targets are transforms (others are GameObjects,
    // materials, scripts ...): the pointer is converted in those cases alone.
    Transform* const transform = IsTransformKind(bound.kind) ? static_cast<Transform*>(bound.targetObject) : nullptr;
    // The weights are expected to be normalized by ComputeWeights, so no case divides by their
    // sum.
    switch (bound.kind)
    {
        case kBoundNone: return;
        case kBoundTransformRotation:
        case kBoundTransformEuler:
        {
            Quaternionf acc(0.0f, 0.0f, 0.0f, 0.0f);
            for (int32_t i = 0; i < count; ++i)
            {
                if (!contributes[i])
                    continue;
                const Quaternionf q = SampleRotation(bound, states[i]->GetCurves()[index], states[i]->GetWrappedTime());
                // q and -q are the same rotation, so a sample pointing away from the sum is
                // negated before it is added. Without this, q and -q at weight 0.5 each would
                // cancel to zero and give the identity. The first sample meets a zero sum, whose
                // dot product is 0, and keeps its sign.
                const float sign = (acc.x * q.x + acc.y * q.y + acc.z * q.z + acc.w * q.w) < 0.0f ? -1.0f : 1.0f;
                const float w = weights[i] * sign;
                acc = Quaternionf(acc.x + w * q.x, acc.y + w * q.y, acc.z + w * q.z, acc.w + w * q.w);
            }
            // The weighted sum is generally shorter than unit length and has to be normalized
            // before it is a rotation.
            transform->SetLocalRotationNoNotify(Normalized(acc), mask);
            return;
        }
        case kBoundTransformPosition:
        case kBoundTransformScale:
        {
            Vector3f sum(0.0f, 0.0f, 0.0f);
            for (int32_t i = 0; i < count; ++i)
                if (contributes[i])
                    sum = sum + static_cast<const Vector3Curve*>(states[i]->GetCurves()[index])->curve.EvaluateClamp(states[i]->GetWrappedTime()) * weights[i];
            if (bound.kind == kBoundTransformPosition)
                transform->SetLocalPositionNoNotify(sum, mask);
            else
                transform->SetLocalScaleNoNotify(sum, mask);
            return;
        }
        default:
        {
            float value = 0.0f;
            if (bound.kind == kBoundEnum)
            {
                // Enum values are not mixed: the state with the largest weight supplies the value.
                // Weights 0.3 and 0.7 take the second state's value; at 0.5 and 0.5 the strict
                // comparison keeps the earlier state in the list.
                float best = kWeightThreshold;
                for (int32_t i = 0; i < count; ++i)
                    if (contributes[i] && weights[i] > best)
                    {
                        best = weights[i];
                        value = static_cast<const FloatCurve*>(states[i]->GetCurves()[index])->curve.EvaluateClamp(states[i]->GetWrappedTime());
                    }
            }
            else
                for (int32_t i = 0; i < count; ++i)
                    if (contributes[i])
                        value += static_cast<const FloatCurve*>(states[i]->GetCurves()[index])->curve.EvaluateClamp(states[i]->GetWrappedTime()) * weights[i];
            // Noted before the write: a written value (a GameObject's active state) can
            // deactivate this Animation, which lets its bound curves go.
            awake.Written(bound);
            SetBoundCurveFloatValue(bound, value);
            return;
        }
    }
}
} // namespace

AnimationManager* GetAnimationManager()
{
    return s_Manager;
}

void InitializeLegacyAnimationModule()
{
    if (s_Manager != nullptr)
        return;
    // Placement construction on labelled memory, so cleanup has to run the destructor by hand and
    // free with the same label.
    s_Manager = new (MallocWithLabel(sizeof(AnimationManager), 16, kMemAnimation)) AnimationManager();
    PlayerLoopTable[kFixedStepEntry] = LegacyAnimationFixedUpdateStage;
    PlayerLoopTable[kUpdateEntry] = LegacyAnimationUpdateStage;
    CreateLegacyAnimationModuleInterface();
}

void CleanupLegacyAnimationModule()
{
    if (s_Manager == nullptr)
        return;
    // Unlinking each component first leaves no node pointing at the list heads, which are about to
    // be freed with the manager.
    for (Animation::ManagerNode* list : {&s_Manager->updateList, &s_Manager->fixedUpdateList})
        while (list->next != list)
            list->next->Unlink();
    s_Manager->~AnimationManager();
    FreeWithLabel(s_Manager, kMemAnimation);
    s_Manager = nullptr;
    // A slot is emptied only while it still holds this module's stage, so a function installed
    // there by someone else stays.
    if (PlayerLoopTable[kFixedStepEntry] == LegacyAnimationFixedUpdateStage)
        PlayerLoopTable[kFixedStepEntry] = nullptr;
    if (PlayerLoopTable[kUpdateEntry] == LegacyAnimationUpdateStage)
        PlayerLoopTable[kUpdateEntry] = nullptr;
    DestroyLegacyAnimationModuleInterface();
}

void UpdateLegacyAnimations(AnimationManager& manager)
{
    const TimeManager* timeManager = GetTimeManagerPtr();
    const double time = timeManager != nullptr ? timeManager->GetActiveClock().m_Time : 0.0;
    // The stage does not say which list to use; the time manager's fixed-step state does. Without
    // a time manager the update list runs at time 0.
    Animation::ManagerNode& list = timeManager != nullptr && timeManager->IsInFixedStep() ? manager.fixedUpdateList : manager.updateList;
    // The nodes move to a private list; each goes back before its component updates,
    // so a component taken out meanwhile is not visited.
    Animation::ManagerNode pending;
    pending.previous = pending.next = &pending;
    // The splice is skipped for an empty list: its links point back at its own head, and copying
    // them would pull that head into pending as if it were a component.
    if (list.next != &list)
    {
        pending.next = list.next;
        pending.previous = list.previous;
        // The outer nodes still point at the old head and must be turned to the private one before
        // the old list is reset to empty.
        pending.next->previous = &pending;
        pending.previous->next = &pending;
        list.next = list.previous = &list;
    }
    while (pending.next != &pending)
    {
        Animation::ManagerNode* node = pending.next;
        // Appending takes the node out of pending, which is what ends the loop. It comes before
        // the update, so that a component which unlinks itself during its own update stays
        // unlinked. Components added meanwhile go to the real list and are first visited in the
        // next pass.
        node->AppendTo(list);
        node->owner->UpdateAnimation(time);
    }
}

// Decides afresh whether and where the component is linked. It unlinks first, so it can be called
// after any change of enabled state, visibility, activity or states, and a component that no
// longer qualifies simply stays out.
void Animation::AddToManager()
{
    m_ManagerNode.Unlink();
    if (s_Manager == nullptr)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    if (IsWorldPlaying())
    {
        // An invisible component is left out unless its culling type is 0, and one without states
        // has nothing to update.
        if (!GetEnabled() || (!m_Visible && m_CullingType != 0) || gameObject == nullptr || !gameObject->IsActive() || m_AnimationStates.empty())
            return;
        m_ManagerNode.AppendTo(m_AnimatePhysics ? s_Manager->fixedUpdateList : s_Manager->updateList);
    }
    else if (gameObject != nullptr && gameObject->IsActive())
        m_ManagerNode.AppendTo(s_Manager->updateList);
}

void Animation::RemoveFromManager()
{
    m_ManagerNode.Unlink();
}

void Animation::SetAnimatePhysics(bool value)
{
    m_AnimatePhysics = value;
    // Only a linked component changes lists; an unlinked one uses the new value when AddToManager
    // next links it.
    if (m_ManagerNode.IsLinked() && s_Manager != nullptr)
        m_ManagerNode.AppendTo(value ? s_Manager->fixedUpdateList : s_Manager->updateList);
}

// Supplies the mask passed with each transform write of the blend. It is 0 unless the component
// animates with physics and a change dispatch exists.
uint64_t Animation::TransformWriteMask() const
{
    const TransformChangeDispatch* dispatch = m_AnimatePhysics ? GetTransformChangeDispatch() : nullptr;
    return dispatch != nullptr ? dispatch->GetMaskForFlags(TransformChangeDispatch::kAnimation) : 0;
}

// Brings the enabled states of a layer to one shared normalized time and speed, the averages by
// weight. Two states of equal weight with lengths 2 and 1, times 1 and 0.25 and speed 1 stand at
// 0.5 and 0.25, average 0.375 and are set to times 0.75 and 0.375. Their normalized speeds 0.5 and
// 1 average 0.75, giving synced speeds 1.5 and 0.75.
void Animation::SyncLayerTimes(int32_t layer)
{
    float sumW = 0.0f, speedSum = 0.0f, timeSum = 0.0f;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!state->IsEnabled() || state->GetLayer() != layer)
            continue;
        // A negative weight counts as 0 in the average, but the state still receives the shared
        // time and speed below.
        const float w = state->GetWeight() >= 0.0f ? state->GetWeight() : 0.0f;
        sumW += w;
        speedSum += (state->GetSpeed() / state->GetLength()) * w;
        timeSum += float(state->GetTime() / double(state->GetLength())) * w;
    }
    // Written as a negated comparison so that a NaN sum leaves the layer alone too.
    if (!(sumW > kWeightThreshold))
        return;
    const float speed = speedSum / sumW;
    const float time = timeSum / sumW;
    for (AnimationState* state : m_AnimationStates)
        if (state->IsEnabled() && state->GetLayer() == layer)
        {
            // Only the synced speed is written. The averages are taken from the state's own speed,
            // so the result does not feed into the next frame's average.
            state->SetSyncedSpeed(speed * state->GetLength());
            state->SetTime(time * state->GetLength());
        }
}

void Animation::UpdateAnimation(double time)
{
    // Runs before the states advance, so that synced states take this frame's step from a common
    // time.
    for (int32_t layer : m_SyncedLayers)
        SyncLayerTimes(layer);
    bool needsSample = false;
    // Room for every state: callbacks only remove states or add clones after them.
    StackOrTempArray<AnimationState*> stopped(m_AnimationStates.size());
    size_t stoppedCount = 0;
    // The index moves on only at the end of the body. When a state is destroyed or was removed by
    // a callback, another one may have slid into slot i and must be visited as well.
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (state->IsEnabled() && state->UpdateAnimationState(time, this) && !state->IsDestroyPending() && stoppedCount < stopped.size())
            stopped[stoppedCount++] = state;
        // Callbacks may have removed states: look again.
        if (i >= m_AnimationStates.size() || m_AnimationStates[i] != state)
            continue;
        if (Counts(*state))
            needsSample = true;
        // The states' dirty bits have the component's meaning: 1 asks for a curve rebuild, 2 for a
        // new sort.
        m_DirtyBits |= state->GetDirtyMask();
        state->ClearDirtyMask();
        if (state->IsDestroyPending())
        {
            // The state is also taken out of the stopped list, as the sampling below would
            // otherwise still use its pointer.
            stoppedCount = size_t(std::remove(stopped.data(), stopped.data() + stoppedCount, state) - stopped.data());
            DestroyState(i);
            m_DirtyBits |= 2;
            continue;
        }
        ++i;
    }
    // Starting a queued entry sets needsSample, so the new state can show in this frame.
    UpdateQueuedAnimations(needsSample);
    if (stoppedCount != 0)
    {
        // States stopped by their fade are sampled once more at a weight just above the threshold.
        // Alone, such a state is normalized to weight 1 and writes its last pose in full; beside a
        // state of weight 1 on its layer it adds only about 0.0001.
        for (size_t i = 0; i < stoppedCount; ++i)
            stopped[i]->BeginSampleAtStop();
        SampleInternal();
        for (size_t i = 0; i < stoppedCount; ++i)
            stopped[i]->EndSampleAtStop();
    }
    else if (needsSample)
        SampleInternal();
}

// Samples the states at the times they already have: no time advances, no events fire and the
// queue is not looked at.
void Animation::Sample()
{
    bool needsSample = false;
    for (AnimationState* state : m_AnimationStates)
    {
        if (Counts(*state))
            needsSample = true;
        m_DirtyBits |= state->GetDirtyMask();
        state->ClearDirtyMask();
    }
    if (needsSample)
        SampleInternal();
}

void Animation::StartQueued(AnimationState& target, float fadeLength, int32_t playMode)
{
    // As a cross-fade, but the other queue entries stay.
    if (!StartState(target, fadeLength, playMode))
        LogNotAttached(target.GetName());
}

void Animation::UpdateQueuedAnimations(bool& needsSample)
{
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        // A copy, because the entry is erased before its values are used.
        const QueuedAnimation entry = m_QueuedAnimations[i];
        // The longest time left among the enabled states that the entry waits for: those on its
        // layer, or all of them for kStopAll. With no such state it stays 0 and the entry can
        // start at once.
        float remaining = 0.0f;
        for (AnimationState* state : m_AnimationStates)
        {
            if (!state->IsEnabled() || (entry.playMode != kStopAll && state->GetLayer() != entry.state->GetLayer()))
                continue;
            // The unsigned comparison leaves only wrap modes 0 and 1 with an end; any other value,
            // negative ones included, never finishes by itself and holds the entry back.
            const float left = uint32_t(state->GetWrapMode()) > 1 ? INFINITY : state->GetLength() - float(state->GetTime());
            remaining = std::max(remaining, left);
        }
        // An entry starts once its fade covers the time left: at 1.7 in a clip of length 2, a fade
        // of 0.5 starts and one of 0.2 waits.
        if (!(entry.fadeLength >= remaining))
        {
            ++i;
            continue;
        }
        m_QueuedAnimations.erase(m_QueuedAnimations.begin() + i);
        StartQueued(*entry.state, entry.fadeLength, entry.playMode);
        needsSample = true;
    }
}

// Puts higher layers first, as ComputeWeights hands out weight from the front of the list. Within
// a layer names go in descending byte order, the longer first when one begins with the other:
// "walk", "run2", "run". The tie-break keeps the order from depending on when states were added.
void Animation::SortStates()
{
    std::sort(m_AnimationStates.begin(), m_AnimationStates.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        const EngineString& x = a->GetName();
        const EngineString& y = b->GetName();
        const int order = memcmp(x.c_str(), y.c_str(), std::min(x.size(), y.size()));
        return order != 0 ? order > 0 : x.size() > y.size();
    });
    m_DirtyBits &= ~2;
    // The mask bits stand for positions in the active list, so the size is reset to force
    // UpdateActiveStates to build them again.
    m_ActiveAnimationStatesSize = 0;
}

// Collects the counting states of blend mode 0 in list order and, when that list changed, the mask
// of states driving each curve. False means the list is full while states remain to be looked at,
// and the caller uses BlendGeneric instead.
bool Animation::UpdateActiveStates()
{
    int32_t count = 0;
    bool changed = false;
    for (size_t i = 0; i < m_AnimationStates.size(); ++i)
    {
        if (i != 0 && count == kMaxActiveStates)
            return false;
        AnimationState* state = m_AnimationStates[i];
        if (!Counts(*state) || state->GetBlendMode() != 0)
            continue;
        changed = changed || m_ActiveAnimationStates[count] != state;
        m_ActiveAnimationStates[count++] = state;
    }
    // Catches a list that only became shorter: going from A, B to A changes no compared entry.
    changed = changed || count != m_ActiveAnimationStatesSize;
    if (!changed)
        return true;
    m_ActiveAnimationStatesSize = count;
    m_BoundCurveMasks.resize_initialized(m_BoundCurves.size(), 0u, true);
    for (size_t k = 0; k < m_BoundCurves.size(); ++k)
    {
        uint32_t mask = 0;
        // Bit i is the state at place i of the active list, so kMaxActiveStates cannot exceed the
        // 32 bits of the mask.
        for (int32_t i = 0; i < count; ++i)
            if (m_ActiveAnimationStates[i]->GetCurves() != nullptr && m_ActiveAnimationStates[i]->GetCurves()[k] != nullptr)
                mask |= 1u << i;
        m_BoundCurveMasks[k] = mask;
    }
    return true;
}

// Turns state weights into shares that sum to 1, front groups first. With weight 0.25 on the upper
// layer and 1 on the lower, the upper keeps 0.25 and leaves 0.75, so the shares are 0.25 and 0.75.
// The states have to be sorted by layer.
void Animation::ComputeWeights(AnimationState* const* states, int32_t count, const bool* contributes, float* weights) const
{
    // At most one group per state.
    StackOrTempArray<float> groupSum(size_t(count) + 1);
    StackOrTempArray<int32_t> group(size_t(count) + 1);
    StackOrTempArray<float> scale(size_t(count) + 1);
    if (scale.size() == 0)
        return;
    // A new group starts at a contributing state whose layer differs from the state
    // listed just before it, contributing or not: a listed state that does not
    // contribute never starts a group itself.
    int32_t g = 0;
    groupSum[0] = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        group[size_t(i)] = 0;
        if (!contributes[i])
            continue;
        if (i != 0 && states[i]->GetLayer() != states[i - 1]->GetLayer())
            groupSum[size_t(++g)] = 0.0f;
        group[size_t(i)] = g;
        groupSum[size_t(g)] += states[i]->GetWeight();
    }
    const size_t groups = size_t(g) + 1;
    float remaining = 1.0f;
    for (size_t k = 0; k < groups; ++k)
    {
        // A group summing above 1 is scaled down to what is left, while a smaller one keeps its
        // weights and passes the rest on. Two states of weight 1 in the first group get 0.5 each
        // and leave 0 for the groups below.
        scale[k] = remaining / std::max(groupSum[k], 1.0f);
        remaining = std::max(remaining - groupSum[k] * remaining, 0.0f);
    }
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        weights[i] = contributes[i] ? states[i]->GetWeight() * scale[size_t(group[size_t(i)])] : 0.0f;
        total += weights[i];
    }
    // The shares are normalized last, so a lone state at weight 0.5 still writes its full value
    // and does not pull the target toward zero.
    for (int32_t i = 0; i < count; ++i)
        weights[i] = total > kWeightThreshold ? weights[i] / total : 0.0f;
}

// The faster blend for a list that fits the masks. Weights depend only on which states drive a
// curve, so neighbouring curves with equal masks reuse them.
void Animation::BlendMasked()
{
    const int32_t count = m_ActiveAnimationStatesSize;
    bool contributes[kMaxActiveStates];
    float weights[kMaxActiveStates];
    uint32_t weightsMask = 0;
    bool haveWeights = false;
    AwakeRun awake;
    const uint64_t writeMask = TransformWriteMask();
    for (size_t k = 0; k < m_BoundCurves.size(); ++k)
    {
        const uint32_t mask = k < m_BoundCurveMasks.size() ? m_BoundCurveMasks[k] : 0;
        // No active state drives this curve, so its target keeps the value it has.
        if (mask == 0)
            continue;
        if (!haveWeights || mask != weightsMask)
        {
            for (int32_t i = 0; i < count; ++i)
                contributes[i] = (mask >> i & 1) != 0;
            ComputeWeights(m_ActiveAnimationStates, count, contributes, weights);
            // A state whose layered weight is exactly 0 adds nothing to any sum (a
            // higher layer took all the weight): it is not sampled.
            for (int32_t i = 0; i < count; ++i)
                contributes[i] = contributes[i] && weights[i] != 0.0f;
            weightsMask = mask;
            haveWeights = true;
        }
        // Kept to notice that a write replaced the array: the storage address differs afterwards,
        // and indexing on with k would read curves that no longer exist.
        const BoundCurve* curves = m_BoundCurves.data();
        WriteBlend(m_BoundCurves[k], k, m_ActiveAnimationStates, weights, contributes, count, writeMask, awake);
        if (m_BoundCurves.data() != curves)
            break; // the write deactivated this Animation: its curves are gone
    }
    awake.Finish();
}

// The blend without a limit on the number of states. It works on the full sorted list and computes
// the weights anew for each curve, as it has no masks to compare.
void Animation::BlendGeneric()
{
    const int32_t count = int32_t(m_AnimationStates.size());
    StackOrTempArray<bool> contributesStorage(static_cast<size_t>(count));
    StackOrTempArray<float> weights(static_cast<size_t>(count));
    if (contributesStorage.size() != size_t(count) || weights.size() != size_t(count))
        return;
    bool* contributes = contributesStorage.data();
    AwakeRun awake;
    const uint64_t writeMask = TransformWriteMask();
    for (size_t k = 0; k < m_BoundCurves.size(); ++k)
    {
        bool any = false;
        for (int32_t i = 0; i < count; ++i)
        {
            const AnimationState& state = *m_AnimationStates[size_t(i)];
            contributes[i] = Counts(state) && state.GetBlendMode() == 0 && state.GetCurves() != nullptr && state.GetCurves()[k] != nullptr;
        }
        ComputeWeights(m_AnimationStates.data(), count, contributes, weights.data());
        for (int32_t i = 0; i < count; ++i)
        {
            // A share has to exceed the threshold here, where BlendMasked drops only exact zeros.
            // The remaining shares are not normalized again.
            contributes[i] = contributes[i] && weights[size_t(i)] > kWeightThreshold;
            any = any || contributes[i];
        }
        if (!any)
            continue;
        const BoundCurve* curves = m_BoundCurves.data();
        WriteBlend(m_BoundCurves[k], k, m_AnimationStates.data(), weights.data(), contributes, count, writeMask, awake);
        if (m_BoundCurves.data() != curves)
            break; // the write deactivated this Animation: its curves are gone
    }
    awake.Finish();
}

// Adds each additive state's change since its first key to the transforms' present values, so it
// has to run after the normal blend. The weights are clamped to 0 to 1 and neither layered nor
// normalized; several states simply add up.
void Animation::BlendAdditive()
{
    StackOrTempArray<AnimationState*> additive(m_AnimationStates.size());
    size_t additiveCount = 0;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetBlendMode() == 1 && Counts(*state) && additiveCount < additive.size())
            additive[additiveCount++] = state;
    if (additiveCount == 0)
        return;
    const uint64_t writeMask = TransformWriteMask();
    for (size_t k = 0; k < m_BoundCurves.size(); ++k)
    {
        const BoundCurve& bound = m_BoundCurves[k];
        // Relies on the transform kinds lying together in the enum between these two values;
        // RebuildBoundCurves uses the same range.
        if (bound.kind < kBoundTransformPosition || bound.kind > kBoundTransformEuler)
            continue;
        Transform* transform = static_cast<Transform*>(bound.targetObject);
        Quaternionf rotation = transform->GetLocalRotation();
        Vector3f vector = bound.kind == kBoundTransformScale ? transform->GetLocalScale() : transform->GetLocalPosition();
        bool any = false;
        for (size_t a = 0; a < additiveCount; ++a)
        {
            AnimationState* state = additive[a];
            const void* curve = state->GetCurves() != nullptr ? state->GetCurves()[k] : nullptr;
            if (curve == nullptr)
                continue;
            any = true;
            const float w = std::clamp(state->GetWeight(), 0.0f, 1.0f);
            if (bound.kind == kBoundTransformRotation || bound.kind == kBoundTransformEuler)
            {
                const Quaternionf q = SampleRotation(bound, curve, state->GetWrappedTime());
                const Quaternionf q0 = FirstKeyRotation(bound, curve);
                // The conjugate inverts a unit quaternion, so d is the rotation from the first key
                // to the current sample.
                Quaternionf d = Multiply(Quaternionf(-q0.x, -q0.y, -q0.z, q0.w), q);
                // The form with a positive w turns the shorter way, so a partial weight does not
                // scale the long way round.
                if (d.w < 0.0f)
                    d = Quaternionf(-d.x, -d.y, -d.z, -d.w);
                // Blends from the identity toward d: weight 0 gives (0, 0, 0, 1) and weight 1
                // gives d itself. The product applies the change in the transform's own local
                // frame.
                rotation = Multiply(rotation, Normalized(Quaternionf(w * d.x, w * d.y, w * d.z, 1.0f + w * (d.w - 1.0f))));
            }
            else
            {
                const AnimationCurveVector3& keys = static_cast<const Vector3Curve*>(curve)->curve;
                // With a first key of 1, a current value of 3 and weight 0.5, this adds 1.
                vector = vector + (keys.EvaluateClamp(state->GetWrappedTime()) - keys.GetKey(0).value) * w;
            }
        }
        if (!any)
            continue;
        if (bound.kind == kBoundTransformRotation || bound.kind == kBoundTransformEuler)
            transform->SetLocalRotationNoNotify(Normalized(rotation), writeMask);
        else if (bound.kind == kBoundTransformPosition)
            transform->SetLocalPositionNoNotify(vector, writeMask);
        else
            transform->SetLocalScaleNoNotify(vector, writeMask);
    }
}

// Assigning a new array releases the storage, and dirty bit 1 makes the next SampleInternal
// rebuild it.
void Animation::ClearBoundCurves()
{
    if (!m_BoundCurves.empty())
        m_BoundCurves = dynamic_array<BoundCurve>(GetMemoryLabel());
    m_DirtyBits |= 1;
}

// Looks up each target's instance ID again, since a bound target may have been destroyed since the
// rebuild. One mismatch drops all the curves.
void Animation::ValidateBoundCurves()
{
    for (const BoundCurve& bound : m_BoundCurves)
        if (FindInstanceIDInTable(bound.targetInstanceID) != bound.targetObject)
        {
            ClearBoundCurves();
            // The loop must end here: the array it walks has just been replaced.
            return;
        }
}

// Works in two passes. The first gives each distinct curve of all clips an index in the lookup;
// the second points each state's array at its clip's records under those indices. A null entry
// means that the state does not drive the curve, which is how the blends choose their
// contributors.
void Animation::RebuildBoundCurves()
{
    CurveIDLookup lookup(kMemHashMap);
    lookup.Reserve();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* root = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (root != nullptr)
    {
        // Every curve of every clip gets its id (hashes cached in the records).
        auto collect = [&](auto& records, const char* attribute) {
            for (auto& record : records)
            {
                CurveID id;
                id.path = record.path.c_str();
                id.type = &Transform::s_TypeRecord;
                id.attribute = attribute;
                // Hash 0 stands for not yet computed. The result stays in the clip's record, so
                // states sharing the clip and later rebuilds reuse it.
                if (record.hash == 0)
                    record.hash = id.CalculateHash();
                id.hash = record.hash;
                lookup.InsertCurve(id);
            }
        };
        auto floatID = [](FloatCurve& record) {
            CurveID id;
            id.path = record.path.c_str();
            id.type = record.type;
            id.attribute = record.attribute.c_str();
            id.script = record.script != 0 ? PPtr<Object>(record.script).Get() : nullptr;
            if (record.hash == 0)
                record.hash = id.CalculateHash();
            id.hash = record.hash;
            return id;
        };
        for (AnimationState* state : m_AnimationStates)
            if (AnimationClip* clip = state->GetClip())
            {
                collect(clip->GetRotationCurves(), "m_LocalRotation");
                collect(clip->GetEulerCurves(), "m_LocalEuler");
                collect(clip->GetPositionCurves(), "m_LocalPosition");
                collect(clip->GetScaleCurves(), "m_LocalScale");
                for (FloatCurve& record : clip->GetFloatCurves())
                    lookup.InsertCurve(floatID(record));
            }
        BuildBoundCurves(lookup, *root, m_BoundCurves, m_AffectedTransforms);
        for (AnimationState* state : m_AnimationStates)
        {
            state->ReleaseCurves();
            // A state without a clip gets an array too, with nothing assigned to it.
            state->AllocateCurves(int32_t(lookup.GetCount()));
            AnimationClip* clip = state->GetClip();
            if (clip == nullptr)
                continue;
            auto assign = [&](auto& records, const char* attribute) {
                for (auto& record : records)
                {
                    // A skipped record leaves the entry null, so the state takes no part in that
                    // curve while other states still can.
                    if (!HasFiniteKeyRange(record))
                        continue;
                    CurveID id;
                    id.path = record.path.c_str();
                    id.type = &Transform::s_TypeRecord;
                    id.attribute = attribute;
                    // The first pass has filled this hash for every record of the clip, so it is
                    // not computed again.
                    id.hash = record.hash;
                    const int32_t k = lookup.Find(id);
                    if (k < 0)
                        continue;
                    const BoundCurve& bound = m_BoundCurves[size_t(k)];
                    // Mixing transforms limit only transform curves; the float curves below are
                    // assigned without this check.
                    if (bound.kind >= kBoundTransformPosition && bound.kind <= kBoundTransformEuler &&
                        !state->ShouldMixTransform(static_cast<Transform*>(bound.targetObject)))
                        continue;
                    // The state points into the clip's own record and copies nothing, so a change
                    // that moves the clip's curves needs a rebuild before the next sample.
                    state->GetCurves()[k] = &record;
                }
            };
            assign(clip->GetRotationCurves(), "m_LocalRotation");
            assign(clip->GetEulerCurves(), "m_LocalEuler");
            assign(clip->GetPositionCurves(), "m_LocalPosition");
            assign(clip->GetScaleCurves(), "m_LocalScale");
            for (FloatCurve& record : clip->GetFloatCurves())
            {
                if (!HasFiniteKeyRange(record))
                    continue;
                const int32_t k = lookup.Find(floatID(record));
                if (k >= 0)
                    state->GetCurves()[k] = &record;
            }
        }
    }
    m_DirtyBits &= ~1;
    // The curve indices may have changed, so the active list is emptied to make UpdateActiveStates
    // build new masks.
    m_ActiveAnimationStatesSize = 0;
}

void Animation::SampleInternal()
{
    // Comes first because it can raise the rebuild bit tested next.
    ValidateBoundCurves();
    if ((m_DirtyBits & 1) != 0)
    {
        RebuildBoundCurves();
        if ((m_DirtyBits & 2) != 0)
            SortStates();
    }
    else if ((m_DirtyBits & 2) != 0)
        SortStates();
    if (m_BoundCurves.empty())
        return;
    // The sort and any rebuild have to be finished by now, as the active list and its masks follow
    // the state order and the curve indices.
    if (!m_ForceGenericBlend && UpdateActiveStates())
    {
        if (m_ActiveAnimationStatesSize != 0)
            BlendMasked();
    }
    else
        BlendGeneric();
    BlendAdditive();
    // The blends write without notifying; each affected transform is reported here once, even if
    // its position, rotation and scale were all written.
    for (Transform* transform : m_AffectedTransforms)
        transform->NotifyChangeDispatch();
}

// The Animators' two phases of a frame over the outputs the player loop hands them:
// the update (the root pass, clip events, state machine messages, root motion) and the
// evaluation (the pose pass, the IK passes layer by layer, the write-back), the work
// items and jobs that run an Animator's passes, and an Animator's own step outside the
// player loop (Animator.Update).
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/StateMachineMessageSender.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <vector>

namespace
{
// A set of pointers for one pass over a list (open addressing in a power-of-two table
// at least twice the expected count, from the job allocator): membership in constant
// time where a sort of the list would cost n log n. Null is never a member.
class PointerSet
{
public:
    explicit PointerSet(size_t expected) : m_Slots(kMemTempJobAlloc)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_Slots.resize_initialized(capacity, nullptr);
        m_Mask = capacity - 1;
    }
    // True when the pointer was not in the set yet (it is now).
    bool Insert(const void* pointer)
    {
        // The low bits of an object's address are its alignment: multiplied away.
        size_t index = size_t((uint64_t(uintptr_t(pointer)) * 0x9E3779B97F4A7C15ull) >> 32) & m_Mask;
        while (m_Slots[index] != nullptr)
        {
            if (m_Slots[index] == pointer)
                return false;
            index = (index + 1) & m_Mask;
        }
        m_Slots[index] = pointer;
        return true;
    }

private:
    dynamic_array<const void*> m_Slots;
    size_t m_Mask = 0;
};

// The distinct Animators the outputs target, in output order (the first output of each).
// Only an output whose source reaches an animation playable (through the pass-through
// playables above it) brings its Animator; the update binds the Animators of the others,
// which the next use then finds bound, and nothing more.
void CollectTargets(const dynamic_array<PlayableOutput*>& outputs, dynamic_array<Animator*>& animators, bool bindSourceless)
{
    PointerSet seen(outputs.size());
    animators.reserve(animators.size() + outputs.size());
    for (PlayableOutput* output : outputs)
    {
        if (output == nullptr || output->GetOutputKind() != kPlayableOutputAnimation)
            continue;
        Animator* animator = static_cast<AnimationPlayableOutput*>(output)->GetTarget();
        if (animator == nullptr)
            continue;
        Playable* source = output->GetSourcePlayable();
        if (source == nullptr)
        {
            if (bindSourceless)
                animator->EnsureInitialized();
            continue;
        }
        AnimatorOutputRecord record;
        record.playable = source->GetHandle();
        record.port = output->GetSourceInputPort() < 0 ? 0 : output->GetSourceInputPort();
        if (Animator::GetBoundPlayable(record) != nullptr && seen.Insert(animator))
            animators.push_back(animator);
    }
}

struct PassJobData
{
    const AnimatorWorkItem* items;
    Animator* const* animators;
    bool rootPass;
};

// The Animators of one work item, one after the other.
void PassJob(void* userData, unsigned index)
{
    const PassJobData& data = *static_cast<const PassJobData*>(userData);
    const AnimatorWorkItem& item = data.items[index];
    for (uint32_t i = item.first; i < item.first + item.count; ++i)
    {
        if (data.rootPass)
            data.animators[i]->EvaluateRootMotionJob();
        else
        {
            data.animators[i]->EvaluatePoseJob();
            // The playables of the item's graphs commit what this pass evaluated. Kept
            // beyond the commits after a rebinding and before a capturing root pass: a
            // transition pose asked to capture outside the state machine step (so not
            // flagged to its controller) is served here, from this frame's layer pose.
            data.animators[i]->CommitPlayables();
        }
    }
}

// One job per work item while the main thread waits; in line without a job queue.
void RunPass(dynamic_array<Animator*>& animators, bool rootPass)
{
    if (animators.empty())
        return;
    dynamic_array<AnimatorWorkItem> items(kMemTempJobAlloc);
    Animator::BuildWorkItems(animators, items);
    PassJobData data{items.data(), animators.data(), rootPass};
    if (!JobQueueExists() || items.size() == 1)
    {
        for (unsigned i = 0; i < items.size(); ++i)
            PassJob(&data, i);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &PassJob, &data, uint32_t(items.size()), nullptr);
    WaitForJobs(fence);
}

// The Animators of a phase by instance id, and whether each one still lives once
// scripts ran: an id is looked up again only after some object left the instance-id
// table, since until then every id keeps the object it named when the phase listed it.
class PhaseAnimators
{
public:
    explicit PhaseAnimators(const dynamic_array<Animator*>& animators)
        : m_Table(GetInstanceIDTable())
        , m_Removals(m_Table != nullptr ? m_Table->GetRemovalCount() : 0)
        , m_Ids(kMemTempJobAlloc)
    {
        m_Ids.reserve(animators.size());
        for (Animator* animator : animators)
            m_Ids.push_back(animator->GetInstanceID());
    }
    bool IsAlive(size_t i) const
    {
        if (m_Table != nullptr && GetInstanceIDTable() == m_Table && m_Table->GetRemovalCount() == m_Removals)
            return true;
        return PPtr<Animator>(m_Ids[i]).Get() != nullptr;
    }

private:
    const InstanceIDTable* m_Table;
    uint64_t m_Removals;
    dynamic_array<int32_t> m_Ids;
};

uint32_t FindGroup(dynamic_array<uint32_t>& parents, uint32_t i)
{
    while (parents[i] != i)
    {
        parents[i] = parents[parents[i]];
        i = parents[i];
    }
    return i;
}
} // namespace

void Animator::BuildWorkItems(const dynamic_array<Animator*>& animators, dynamic_array<AnimatorWorkItem>& items)
{
    items.clear();
    const uint32_t count = uint32_t(animators.size());
    // Outputs of one graph may reach the same playables, which a pass changes: the
    // Animators whose bound outputs share a graph are one work item.
    struct GraphUse
    {
        const PlayableGraph* graph;
        uint32_t animator;
    };
    dynamic_array<GraphUse> uses(kMemTempJobAlloc);
    for (uint32_t i = 0; i < count; ++i)
        for (const AnimatorOutputRecord& record : animators[i]->m_BoundOutputs)
            if (const PlayableOutput* output = record.output.Resolve())
                uses.push_back({output->GetGraph(), i});
    // Mostly every graph is one Animator's alone: then each Animator is an item of its
    // own, in the order given.
    {
        bool shared = false;
        PointerSet graphs(uses.size());
        for (size_t u = 0; u < uses.size() && !shared; ++u)
            // An Animator's own outputs may share a graph without making a group.
            shared = uses[u].graph == nullptr ||
                     (!graphs.Insert(uses[u].graph) && !(u > 0 && uses[u - 1].graph == uses[u].graph && uses[u - 1].animator == uses[u].animator));
        if (!shared)
        {
            items.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                items.push_back(AnimatorWorkItem{i, 1});
            return;
        }
    }
    dynamic_array<uint32_t> parents(kMemTempJobAlloc);
    parents.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        parents[i] = i;
    std::sort(uses.begin(), uses.end(), [](const GraphUse& a, const GraphUse& b) { return a.graph < b.graph; });
    for (size_t u = 1; u < uses.size(); ++u)
        if (uses[u].graph == uses[u - 1].graph)
        {
            const uint32_t a = FindGroup(parents, uses[u - 1].animator);
            const uint32_t b = FindGroup(parents, uses[u].animator);
            if (a != b)
                parents[a > b ? a : b] = a < b ? a : b;
        }
    // Each group in the order of its first Animator; the array is reordered so that a
    // group's Animators follow each other (a counting sort by group).
    dynamic_array<uint32_t> groupOf(kMemTempJobAlloc);
    groupOf.resize_initialized(count, uint32_t(0));
    dynamic_array<uint32_t> groupIndex(kMemTempJobAlloc);
    groupIndex.resize_initialized(count, ~0u);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t root = FindGroup(parents, i);
        if (groupIndex[root] == ~0u)
        {
            groupIndex[root] = uint32_t(items.size());
            items.push_back(AnimatorWorkItem{0, 0});
        }
        groupOf[i] = groupIndex[root];
        ++items[groupOf[i]].count;
    }
    uint32_t next = 0;
    for (AnimatorWorkItem& item : items)
    {
        item.first = next;
        next += item.count;
    }
    dynamic_array<uint32_t> filled(kMemTempJobAlloc);
    filled.resize_initialized(items.size(), uint32_t(0));
    dynamic_array<Animator*> ordered(kMemTempJobAlloc);
    ordered.resize_initialized(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t g = groupOf[i];
        ordered[items[g].first + filled[g]++] = animators[i];
    }
    std::copy(ordered.begin(), ordered.end(), const_cast<Animator**>(animators.data()));
}

void AnimatorUpdatePhase(dynamic_array<PlayableOutput*>& outputs)
{
    Animator::UpdateAndEvaluate(outputs, true, false, false);
}

void AnimatorEvaluatePhase(dynamic_array<PlayableOutput*>& outputs)
{
    Animator::UpdateAndEvaluate(outputs, false, true, false);
}

void Animator::UpdateAndEvaluate(dynamic_array<PlayableOutput*>& outputs, bool doUpdate, bool doEvaluate, bool force)
{
    if (doUpdate)
        RunUpdate(outputs, force);
    if (doEvaluate)
        RunEvaluation(outputs, force);
}

void Animator::Update(float deltaTime)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    EnsureInitialized();
    PlayableGraph* graph = m_Graph.Resolve();
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    PlayableOutput* own = m_AnimatorOutput.Resolve();
    if (graph == nullptr || playable == nullptr || own == nullptr)
        return;
    // A frame of its own on both sides of the preparation, so that nothing the graph
    // cached for the player's frame is taken for this step.
    graph->AdvanceFrameId();
    graph->PrepareFrame(kPlayableEvaluationEvaluate, 0, 0, 0, deltaTime);
    graph->AdvanceFrameId();
    playable->EndFirstEvaluation();
    dynamic_array<PlayableOutput*> outputs(1, own, kMemDynamicArray);
    UpdateAndEvaluate(outputs, true, true, true);
}

void Animator::RunUpdate(dynamic_array<PlayableOutput*>& outputs, bool force)
{
    dynamic_array<Animator*> animators(kMemTempJobAlloc);
    CollectTargets(outputs, animators, true);
    // The phase's delta is the first output's graph's; unscaled-time Animators take the
    // frame's unscaled delta while the world plays.
    float phaseDelta = 0.0f;
    for (PlayableOutput* output : outputs)
        if (output != nullptr)
        {
            if (const PlayableGraph* graph = output->GetGraph())
                phaseDelta = float(graph->GetLastDelta());
            break;
        }
    const TimeManager* time = GetTimeManagerPtr();
    const float unscaledDelta = time != nullptr ? time->GetFrameClock().m_UnscaledDeltaTime : phaseDelta;
    // Animators out of their managers (disabled or inactive) are not evaluated.
    dynamic_array<Animator*> bound(kMemTempJobAlloc);
    for (Animator* animator : animators)
        if ((force || animator->IsAddedToManager()) && animator->EnsureInitialized())
        {
            // Culled completely, an invisible Animator rests once its first frames are done
            // (forced too: the scripts' manual step does not see through culling).
            const bool firstFrames = animator->m_AvatarBinding.m_Memory != nullptr && animator->m_AvatarBinding.m_Memory->m_FirstEval != 0;
            if (!firstFrames && !animator->IsVisibleForCulling() && animator->m_CullingMode == kCullCompletely)
                continue;
            // Unscaled, the own graph (which runs on unscaled time then) has the frame's
            // unscaled step.
            float delta = phaseDelta;
            if (animator->m_UpdateMode == kUpdateUnscaledTime && IsWorldPlaying())
            {
                const PlayableGraph* own = animator->m_Graph.Resolve();
                delta = own != nullptr && own->GetTimeUpdateMode() == kPlayableUpdateUnscaledGameTime ? float(own->GetLastDelta()) : unscaledDelta;
            }
            animator->PrepareAvatarInput(delta);
            // The skinning jobs of the last frame read the pose this frame replaces.
            animator->WaitForSkinning();
            if (animator->m_AvatarBinding.m_Memory != nullptr)
                animator->m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 0;
            // Played back, the controller steps outside its graph, by the playback delta.
            if (animator->IsPlayingBack())
                animator->RunControllerStateMachines(animator->m_AvatarBinding.m_Input->m_DeltaTime);
            bound.push_back(animator);
        }
    RunPass(bound, true);
    // Scripts run between the jobs; none may destroy an object at once meanwhile.
    const uint32_t restricted = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
    const PhaseAnimators ids(bound);
    for (size_t i = 0; i < bound.size(); ++i)
    {
        Animator* animator = bound[i];
        animator->FireAnimationEvents();
        if (!ids.IsAlive(i))
            continue;
        if (animator->m_IsInitialized && animator->m_HasStateMachineBehaviours)
            animator->FireStateMachineMessages(kOnStateEnter | kOnStateExit | kOnStateUpdate);
    }
    // Root motion once every Animator's events and messages ran.
    for (size_t i = 0; i < bound.size(); ++i)
    {
        Animator* animator = bound[i];
        if (!ids.IsAlive(i))
            continue;
        animator->EndFirstEvaluation();
        if (!animator->m_IsInitialized)
            continue;
        animator->ApplyRootMotion();
        // The first frames end between the root-motion pass and the pose pass, so the first
        // step that moves already stabilizes the feet (the pivot correction waits one more).
        // They end by the phase's step, not the Animator's own: played back, that is the
        // playback's, mostly 0.
        if (ids.IsAlive(i) && animator->m_IsInitialized && animator->m_AvatarBinding.m_Memory != nullptr)
            AvatarUpdateFirstEval(*animator->m_AvatarBinding.m_Memory, phaseDelta);
    }
    SetRestrictedOperations(restricted);
}

void Animator::PrepareAvatarInput(float deltaTime)
{
    AvatarInput* input = m_AvatarBinding.m_Input;
    if (input == nullptr)
        return;
    // Recording backwards plays back from the frame the step reaches.
    if (m_RecorderMode == kRecorderRecord && m_Speed < 0.0f)
        SeekPlayback(m_Recorder.GetCurrentFrameTime() + deltaTime);
    else
        input->m_DeltaTime = deltaTime;
    if (IsPlayingBack())
    {
        input->m_DeltaTime = m_PlaybackDelta;
        m_PlaybackDelta = 0.0f;
    }
    input->m_LinearVelocityBlending = m_LinearVelocityBlending;
}

void Animator::RunControllerStateMachines(float deltaTime)
{
    AnimatorControllerPlayable* playable = GetControllerPlayable();
    if (playable == nullptr || !playable->IsInitialized())
        return;
    ControllerMemory& memory = *playable->GetMemory();
    if (memory.m_FirstEval == 0 && !(deltaTime == 0.0f && GetEnabled()))
        memory.m_FirstEval = 1;
    playable->UpdateStateMachines(deltaTime);
}

bool Animator::FireStateMachineMessages(uint32_t mask)
{
    // A behaviour may change the Animator's playables: the list is copied, and each
    // playable is checked to be alive before it is used.
    dynamic_array<PlayableHandle> playables(kMemTempJobAlloc);
    for (AnimationPlayable* playable : m_ControllerPlayables)
        playables.push_back(playable->GetHandle());
    int32_t self = GetInstanceID();
    // The messages go on only while the Animator lives and stays bound.
    auto stillBound = [](void* context) {
        const Animator* animator = PPtr<Animator>(*static_cast<const int32_t*>(context)).Get();
        return animator != nullptr && animator->m_IsInitialized;
    };
    bool result = false;
    for (const PlayableHandle& handle : playables)
    {
        auto* playable = dynamic_cast<AnimatorControllerPlayable*>(handle.Resolve());
        if (playable == nullptr || playable->IsQueuedForDestruction())
            continue;
        result |= playable->SendStateMessages(mask, stillBound, &self);
        if (PPtr<Animator>(self).Get() == nullptr || !m_IsInitialized)
            break;
    }
    return result;
}

void Animator::EndFirstEvaluation()
{
    for (AnimationPlayable* playable : m_ControllerPlayables)
        if (auto* controller = playable->AsControllerPlayable())
            controller->EndFirstEvaluation();
}

void Animator::RunEvaluation(dynamic_array<PlayableOutput*>& outputs, bool force)
{
    dynamic_array<Animator*> animators(kMemTempJobAlloc);
    CollectTargets(outputs, animators, false);
    dynamic_array<Animator*> bound(kMemTempJobAlloc);
    // Only what is seen is evaluated, forced or not.
    for (Animator* animator : animators)
        if ((force || animator->IsAddedToManager()) && animator->IsInitialized() && animator->IsVisibleForCulling())
            bound.push_back(animator);
    RunPass(bound, false);
    // Every evaluated pose waits for its write-back. The humans are written back first,
    // before their IK passes: the scripts there read this frame's Transforms (and,
    // without Transforms, the skinning's pose).
    dynamic_array<Animator*> humans(kMemTempJobAlloc);
    for (Animator* animator : bound)
    {
        animator->SetPoseDirty(true);
        if (animator->m_EvaluationConstant.m_IsHuman)
            humans.push_back(animator);
    }
    WriteBackHumans(humans);
    // The IK passes, layer by layer, for the humans whose controllers ask for them, with
    // their bones as Transforms or optimised away.
    int32_t layers = 0;
    for (Animator* animator : bound)
        if (animator->m_EvaluationConstant.m_IsHuman)
            layers = std::max(layers, animator->m_MaxLayerCount);
    const PhaseAnimators boundIds(bound);
    // A layer's scripts and behaviours set the goals on the main thread, then the humans
    // that took a pass are solved in parallel and their bones written again.
    dynamic_array<size_t> passed(kMemTempJobAlloc);
    dynamic_array<Animator*> solving(kMemTempJobAlloc);
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        passed.clear();
        for (size_t i = 0; i < bound.size(); ++i)
        {
            Animator* animator = bound[i];
            if (!boundIds.IsAlive(i) || !animator->m_IsInitialized || !animator->m_EvaluationConstant.m_IsHuman)
                continue;
            // Only a pass moves the pose again.
            const bool needed = animator->LayerNeedsIKPass(layer);
            if (needed)
            {
                animator->RunIKPass(layer);
                passed.push_back(i);
            }
            if (boundIds.IsAlive(i) && animator->m_IsInitialized)
                animator->SetPoseDirty(needed);
        }
        // A later callback may have destroyed or unbound an earlier Animator.
        solving.clear();
        for (size_t i : passed)
            if (boundIds.IsAlive(i) && bound[i]->m_IsInitialized && bound[i]->m_EvaluationConstant.m_IsHuman)
                solving.push_back(bound[i]);
        SolveHumanIKInJobs(solving);
        WriteBackHumans(solving);
    }
    // The Transforms, one job per hierarchy; then the other values on the main thread.
    dynamic_array<Animator*> alive(kMemTempJobAlloc);
    for (size_t i = 0; i < bound.size(); ++i)
        if (boundIds.IsAlive(i))
            alive.push_back(bound[i]);
    for (Animator* animator : alive)
        animator->m_TransformChangeMask = animator->GetTransformChangeMask();
    // The rest that wait for their write-back: the Animators that are not human. The
    // finish runs no script, so destroying at once needs no refusing there.
    WriteTransformsByHierarchy(alive);
    for (Animator* animator : alive)
        animator->FinishAnimatorWrite();
}

namespace
{
struct WriteBackJobData
{
    Animator* const* animators;
    const uint32_t* groupStarts;
};

void WriteBackJob(void* userData, unsigned index)
{
    const WriteBackJobData& data = *static_cast<const WriteBackJobData*>(userData);
    for (uint32_t i = data.groupStarts[index]; i < data.groupStarts[index + 1]; ++i)
        data.animators[i]->WriteBackAnimator();
}
} // namespace

void Animator::WriteTransformsByHierarchy(dynamic_array<Animator*>& animators)
{
    if (animators.empty())
        return;
    // Animators of one hierarchy are written by one job, in their order.
    // (A sort that keeps the order by its index: std::stable_sort takes a heap buffer.)
    struct Entry
    {
        const void* hierarchy;
        uint32_t order;
    };
    dynamic_array<Entry> entries(kMemTempJobAlloc);
    entries.reserve(animators.size());
    for (uint32_t i = 0; i < animators.size(); ++i)
    {
        const Transform* root = animators[i]->GetAvatarRoot();
        entries.push_back({root != nullptr ? static_cast<const void*>(root->GetHierarchy()) : nullptr, i});
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.hierarchy != b.hierarchy ? a.hierarchy < b.hierarchy : a.order < b.order; });
    dynamic_array<Animator*> sorted(kMemTempJobAlloc);
    sorted.reserve(animators.size());
    dynamic_array<uint32_t> starts(kMemTempJobAlloc);
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        sorted.push_back(animators[entries[i].order]);
        if (i == 0 || entries[i].hierarchy != entries[i - 1].hierarchy)
            starts.push_back(i);
    }
    const uint32_t groups = uint32_t(starts.size());
    starts.push_back(uint32_t(sorted.size()));
    WriteBackJobData data{sorted.data(), starts.data()};
    if (!JobQueueExists() || groups == 1)
    {
        for (unsigned g = 0; g < groups; ++g)
            WriteBackJob(&data, g);
        return;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, &WriteBackJob, &data, groups, nullptr);
    WaitForJobs(fence);
}

/*
 * Gives animation playables their default behaviour: evaluation passes, commits and collecting
 * calls are handed on to every animation input, found through GetInput. It also keeps the flags
 * for changed topology and stale memory, which travel in opposite directions: topology is searched
 * downwards from a node, while invalid memory is reported upwards to the top playable. The free
 * functions at the end walk a whole tree to rebuild or release its memory.
 */
#include "Modules/animation/playables/AnimationPlayable.h"

#include "Modules/director/PlayablePortPool.h"
#include "Runtime/objects/Object.h"

AnimationPlayable::AnimationPlayable() : Playable(kPlayableKindAnimation) {}

AnimationPlayable::~AnimationPlayable() = default;

void AnimationPlayable::Cleanup()
{
    // FreeMemory is virtual, so a derived class releases its own memory here, before the base
    // clean-up.
    FreeMemory();
    Playable::Cleanup();
}

bool AnimationPlayable::ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight)
{
    const bool connected = Playable::ConnectInput(port, source, sourceOutputPort, weight);
    // Set whatever the outcome, so a refused connection is reported as a change too.
    m_TopologyChanged = true;
    return connected;
}

// Finds the animation playable behind a port, passing through playables of other kinds. Null when
// the index is out of range, a port is unconnected or reserved, or the chain ends without one.
AnimationPlayable* AnimationPlayable::GetInput(int32_t index) const
{
    const Playable* current = this;
    while (current != nullptr)
    {
        if (index < 0 || index >= current->GetInputCount())
            return nullptr;
        const PortEntry& port = current->GetInput(index);
        Playable* source = port.peer;
        if (source == nullptr || source == ReservedPortPeer)
            return nullptr;
        if (source->GetKind() == kPlayableKindAnimation)
            return static_cast<AnimationPlayable*>(source);
        // A playable of another kind is taken to pass output n on from its input n: arriving at
        // its output 1 continues at its input 1, and a negative port counts as 0.
        index = port.peerPort < 0 ? 0 : port.peerPort;
        current = source;
    }
    return nullptr;
}

void AnimationPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state)
{
    // The inputs run in port order on the same state, without regard to weights; a class that
    // mixes several inputs has to override this.
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->EvaluateRootMotion(constant, input, state);
}

void AnimationPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->EvaluatePose(constant, input, state);
}

void AnimationPlayable::GetAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->GetAnimationClips(clips);
}

void AnimationPlayable::CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state)
{
    // Clears the flag here and, through the recursion, in the animation playables below, so
    // HasTopologyChanged reports only later changes.
    m_TopologyChanged = false;
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->CommitState(constant, state);
}

void AnimationPlayable::CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->CollectEventRanges(ranges, weight * GetInputWeight(i));
}

void AnimationPlayable::CollectControllerPlayables(dynamic_array<AnimationPlayable*>& playables)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->CollectControllerPlayables(playables);
}

void AnimationPlayable::CollectClipPlayables(dynamic_array<AnimationPlayable*>& playables)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->CollectClipPlayables(playables);
}

void AnimationPlayable::AddControllerUsers(UserList& users)
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            source->AddControllerUsers(users);
}

void AnimationPlayable::AllocateMemory(const AnimationEvaluationConstant&)
{
    // Only the flags are kept here. An override that allocates must call this, and must test
    // m_MemoryAllocated before it does, as AnimationMixerPlayable does.
    m_MemoryAllocated = true;
    m_MemoryDirty = false;
}

bool AnimationPlayable::HasTopologyChanged()
{
    // Stops at the first change found and clears nothing; that is left to CommitState.
    if (m_TopologyChanged)
        return true;
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            if (source->HasTopologyChanged())
                return true;
    return false;
}

bool AnimationPlayable::HasMotionXToDelta()
{
    for (int32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationPlayable* source = GetInput(i))
            if (source->HasMotionXToDelta())
                return true;
    return false;
}

void AnimationPlayable::InvalidateMemory()
{
    m_MemoryDirty = true;
    // The top playable is told as well, so stale memory deeper down can be noticed there without
    // walking the tree. When this is the top, its own flag is enough.
    if (AnimationPlayable* top = FindTopAnimationPlayable(); top != this)
        top->m_SubtreeDirty = true;
}

// Climbs single outputs for as long as the target is an animation playable. In a chain A to B to C
// with nothing after C, A gets C.
AnimationPlayable* AnimationPlayable::FindTopAnimationPlayable()
{
    Playable* current = this;
    AnimationPlayable* top = this;
    for (;;)
    {
        // Several outputs leave no single way up, and top is still the starting playable: if B has
        // two outputs, A gets A, not B. A reserved peer ends the walk the same way.
        if (current->GetOutputCount() > 1)
            break;
        Playable* target = current->GetOutputCount() == 1 ? current->GetOutput(0).peer : nullptr;
        if (target == ReservedPortPeer)
            break;
        if (target == nullptr)
        {
            if (current->GetKind() == kPlayableKindAnimation)
                top = static_cast<AnimationPlayable*>(current);
            break;
        }
        if (target->GetKind() != kPlayableKindAnimation)
        {
            if (current->GetKind() == kPlayableKindAnimation)
                top = static_cast<AnimationPlayable*>(current);
            break;
        }
        current = target;
    }
    return top;
}

void AnimationPlayable::SetAssetReference(const Object* asset)
{
    // The instance ID is stored instead of the pointer, with 0 for no asset.
    m_AssetReference = AssetReference(asset != nullptr ? asset->GetInstanceID() : 0);
}

bool AnimationPlayable::ConnectTo(Playable& target, int32_t outputPort, int32_t inputPort)
{
    PlayableGraph* graph = GetGraph();
    // Port -1 appends: a target with two inputs grows to three and is connected at port 2. Without
    // a graph the target is not resized.
    if (graph != nullptr && inputPort == -1)
    {
        inputPort = target.GetInputCount();
        target.SetInputCount(inputPort + 1);
    }
    const bool connected = graph != nullptr && graph->Connect(this, outputPort < 0 ? 0 : outputPort, &target, inputPort);
    // Both ends are cleared so this connection is not reported as a topology change; a change
    // already pending on either of them is dropped with it.
    m_TopologyChanged = false;
    if (target.GetKind() == kPlayableKindAnimation)
        static_cast<AnimationPlayable&>(target).m_TopologyChanged = false;
    return connected;
}

void AnimationPlayable::DisconnectInputQuiet(int32_t index)
{
    if (PlayableGraph* graph = GetGraph())
        graph->Disconnect(this, index);
    // Also clears a change that was pending on this playable before the call.
    m_TopologyChanged = false;
}

namespace
{
// Visits the playable before its inputs; a null constant means release only.
void WalkGraphMemory(AnimationPlayable& playable, const AnimationEvaluationConstant* constant)
{
    // Freeing comes first because an override may skip creation while m_MemoryAllocated is set,
    // which would keep memory made for the old value layout. A playable reached by two paths is
    // simply rebuilt twice.
    playable.FreeMemory();
    if (constant != nullptr)
        playable.AllocateMemory(*constant);
    for (int32_t i = 0; i < playable.GetInputCount(); ++i)
        if (AnimationPlayable* source = playable.GetInput(i))
            WalkGraphMemory(*source, constant);
    if (constant != nullptr)
        playable.ClearSubtreeDirty();
}
} // namespace

void ReallocateGraphMemory(AnimationPlayable& root, const AnimationEvaluationConstant& constant)
{
    WalkGraphMemory(root, &constant);
}

void FreeGraphMemory(AnimationPlayable& root)
{
    // Releases without allocating, so the subtree-dirty flags stay as they were.
    WalkGraphMemory(root, nullptr);
}

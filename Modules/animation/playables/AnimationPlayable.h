#pragma once

// The base of every playable that produces animation (playable kind 0): the passes an
// Animator runs over a graph of them (root motion, then pose), per-playable evaluation
// memory, topology bookkeeping and a few graph queries. Every operation's base form
// forwards to the inputs, resolved through any non-animation playables between: such a
// playable passes its input i straight through to its output i. The passes and the
// memory walk run in the Animator's jobs; connections and setters on the main thread
// while no job runs.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/playables/AnimationEvaluationRecords.h"
#include "Modules/director/Playable.h"
#include "Runtime/serialization/AssetReferenceStorage.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AnimationClip;
class AnimatorControllerPlayable;
class UserList;

constexpr int32_t kPlayableKindAnimation = 0;

class AnimationPlayable : public Playable
{
public:
    AnimationPlayable();
    ~AnimationPlayable() override;

    // Frees the evaluation memory first.
    void Cleanup() override;
    // Marks the topology changed whether or not the connection was made.
    bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight) override;

    virtual void AllocateMemoryEntry(const AnimationEvaluationConstant& constant) { AllocateMemory(constant); }
    virtual void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state);
    virtual void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state);
    virtual void GetAnimationClips(dynamic_array<AnimationClip*>& clips);
    // Clears the topology flag here and below.
    virtual void CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state);
    // Each input with the weight times its port weight.
    virtual void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight);
    virtual void CollectControllerPlayables(dynamic_array<AnimationPlayable*>& playables);
    // The controller playable this one is (null for every other playable): the
    // Animator's per-frame walks over its controllers ask this rather than cast.
    virtual AnimatorControllerPlayable* AsControllerPlayable() { return nullptr; }
    virtual void CollectClipPlayables(dynamic_array<AnimationPlayable*>& playables);
    virtual void AddControllerUsers(UserList& users);
    virtual void AllocateMemory(const AnimationEvaluationConstant& constant);
    virtual void FreeMemory() { m_MemoryAllocated = false; }
    virtual bool HasTopologyChanged();
    virtual bool HasMotionXToDelta();
    virtual Object* GetAsset() const { return nullptr; }
    virtual void SetLastEventWeight(float) {}

    // The animation playable that feeds input index, looking through non-animation
    // playables (their matching output and input ports); null for an index outside
    // the inputs, an empty port, or a chain that ends without one.
    AnimationPlayable* GetInput(int32_t index) const;
    // The memory must be made again; the topmost animation playable above learns that
    // some playable below it needs it.
    void InvalidateMemory();
    // The animation playable a climb along single outputs ends at: this one when the
    // climb meets a playable of several outputs or the graph's placeholder target, the
    // last animation playable before a playable of another kind or no target.
    AnimationPlayable* FindTopAnimationPlayable();
    // Keeps the asset the playable plays from being unloaded (null: none).
    void SetAssetReference(const Object* asset);
    int32_t GetAssetReferenceID() const { return m_AssetReference.GetInstanceID(); }
    // Connects this playable's output to the target's input (-1 appends) and clears
    // both topology flags.
    bool ConnectTo(Playable& target, int32_t outputPort, int32_t inputPort);
    void DisconnectInputQuiet(int32_t index);

    bool IsMemoryDirty() const { return m_MemoryDirty; }
    bool IsSubtreeDirty() const { return m_SubtreeDirty; }
    void ClearSubtreeDirty() { m_SubtreeDirty = false; }
    void MarkSubtreeDirty() { m_SubtreeDirty = true; }
    bool IsMemoryAllocated() const { return m_MemoryAllocated; }
    bool IsCaptureRequested() const { return m_CaptureRequested; }
    void SetCaptureRequested(bool value) { m_CaptureRequested = value; }

protected:
    HeapRuntimeAllocator m_Allocator{kMemAnimation};
    bool m_TopologyChanged = false;
    bool m_CaptureRequested = false;
    bool m_MemoryDirty = false;
    bool m_SubtreeDirty = false;
    bool m_MemoryAllocated = false;
    AssetReference m_AssetReference;
};

// The Animator's memory walks, depth first from a root, once per path to a playable:
// free and allocate again (clearing each subtree flag after its inputs), or free only.
void ReallocateGraphMemory(AnimationPlayable& root, const AnimationEvaluationConstant& constant);
void FreeGraphMemory(AnimationPlayable& root);

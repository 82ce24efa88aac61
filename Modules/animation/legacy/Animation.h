#pragma once

#include "Modules/animation/legacy/AnimationState.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AnimationClip;
class Renderer;

inline constexpr char kAnimationClipReferenceTypeString[] = "PPtr<AnimationClip>";
using ClipReferenceByID = ReferenceByID<kAnimationClipReferenceTypeString>;
class Transform;

// The legacy animation component: a list of legacy clips, one state per clip (plus
// the clones of queued plays), played, cross-faded, blended and queued onto its own
// hierarchy. The component owns its states; a clip that is not legacy stays listed
// but gets no state. Main thread only.
class Animation final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    enum PlayMode : int32_t
    {
        kStopSameLayer = 0,
        kQueue = 1,
        kStopAll = 4,
    };
    struct QueuedAnimation
    {
        int32_t playMode;
        float fadeLength;
        AnimationState* state;
    };

    Animation(MemoryLabel label, CreationMode mode);
    ~Animation() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void CleanupOnMainThread() override;
    // Joins the update list (the fixed-step list when it animates physics) while it
    // plays; RemoveFromManager leaves it.
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();
    static void CleanupClass();

    void BuildAnimationStates();
    AnimationClip* EnsureLegacyClip(AnimationClip* clip) const;
    AnimationState* GetState(const EngineString& name);
    AnimationState* GetStateAtIndex(int32_t index);
    int32_t GetStateCount();
    bool HasState(const AnimationState* state) const;
    // The first state that plays the clip (the states built first); null when none.
    AnimationState* GetStateByClip(const AnimationClip* clip);
    // Whether some state of the layer is enabled.
    bool IsLayerPlaying(int32_t layer) const;
    void StopState(AnimationState& state) { state.Stop(); }
    void RewindState(AnimationState& state) { state.SetTime(0.0f); }
    // Samples the default clip onto the GameObject at the time (seconds); nothing
    // without a default clip.
    void SampleDefaultClip(double time);

    void CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode);
    void BlendState(AnimationState& target, float weight, float fadeLength);
    void PlayState(AnimationState& state, int32_t playMode);
    AnimationState* QueueState(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode);
    AnimationState* CloneQueuedState(AnimationState& state);

    // Script-facing operations; Play answers true in every case.
    bool Play(const EngineString& name, int32_t playMode);
    bool PlayDefaultAnimation(int32_t playMode);
    void CrossFade(const EngineString& name, float fadeLength, int32_t playMode);
    void Blend(const EngineString& name, float weight, float fadeLength);
    AnimationState* CrossFadeQueued(const EngineString& name, float fadeLength, int32_t queueMode, int32_t playMode);
    void Stop();
    void Stop(const EngineString& name);
    void Rewind();
    void Rewind(const EngineString& name);
    bool IsPlaying();
    bool IsPlaying(const EngineString& name);
    void SyncLayer(int32_t layer);
    // frames give the range in the source's frames; the whole clip under its own name
    // adds the clip itself, anything else an owned copy.
    void AddClip(AnimationClip* clip, const EngineString& newName, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame);
    void AddClip(AnimationClip* clip);
    void RemoveClip(AnimationClip* clip);
    void RemoveClip(const EngineString& name);
    AnimationClip* GetClipByName(const EngineString& name) const;
    int32_t GetClipCount() const { return int32_t(m_Animations.size()); }

    AnimationClip* GetClip() const { return PPtr<AnimationClip>(m_Animation.instanceID).Get(); }
    void SetClip(AnimationClip* clip) { m_Animation.instanceID = clip != nullptr ? clip->GetInstanceID() : 0; }
    // The default clip by instance id (0: none), as scripts and writers name it.
    void SetClipInstanceID(int32_t instanceID) { m_Animation.instanceID = instanceID; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool value) { m_PlayAutomatically = value; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    int32_t GetCullingType() const { return m_CullingType; }
    // 2 and 3 are stored as 1. Type 1 follows the visibility of the hierarchy's
    // renderers; leaving it stops listening to them.
    void SetCullingType(int32_t type);
    // The last known visibility of the contained renderers. While the world plays, a
    // component that comes into view joins its update list and is updated at once.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_Visible; }
    const dynamic_array<Renderer*>& GetContainedRenderers() const { return m_ContainedRenderers; }
    bool IsInUpdateList() const { return m_ManagerNode.IsLinked(); }
    dynamic_array<ClipReferenceByID>& GetClips() { return m_Animations; }
    const dynamic_array<AnimationState*>& GetStates() const { return m_AnimationStates; }
    const dynamic_array<QueuedAnimation>& GetQueue() const { return m_QueuedAnimations; }
    const dynamic_array<int32_t>& GetSyncedLayers() const { return m_SyncedLayers; }
    int32_t GetDirtyBits() const { return m_DirtyBits; }
    const dynamic_array<BoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
    const dynamic_array<Transform*>& GetAffectedTransforms() const { return m_AffectedTransforms; }
    void SetAnimatePhysics(bool value);

    // One frame: synced layers, the states' steps, due queue entries, then sampling
    // (states that stopped in the step once more at their last time).
    void UpdateAnimation(double time);
    // The states where they are, without moving time.
    void Sample();
    void SampleInternal();
    void SyncLayerTimes(int32_t layer);
    void UpdateQueuedAnimations(bool& needsSample);
    void SortStates();
    // False when more than 32 states would be active (the generic blend then runs).
    bool UpdateActiveStates();
    void RebuildBoundCurves();
    void ValidateBoundCurves();
    void ClearBoundCurves();

    static constexpr int32_t kMaxActiveStates = 32;
    // The per-curve blend even when the masked one could run (for comparing the two).
    void SetForceGenericBlend(bool force) { m_ForceGenericBlend = force; }
    struct ManagerNode
    {
        ManagerNode* previous = nullptr;
        ManagerNode* next = nullptr;
        Animation* owner = nullptr;
        bool IsLinked() const { return next != nullptr; }
        void Unlink()
        {
            if (next == nullptr)
                return;
            previous->next = next;
            next->previous = previous;
            previous = next = nullptr;
        }
        // Before the sentinel: at the end of its list.
        void AppendTo(ManagerNode& sentinel)
        {
            Unlink();
            previous = sentinel.previous;
            next = &sentinel;
            sentinel.previous->next = this;
            sentinel.previous = this;
        }
    };

private:
    double CurrentTime() const;
    int32_t WrapModeFor(const AnimationClip& clip) const;
    void LogNotFound(const EngineString& name) const;
    // Culling: the first renderer of each transform of the hierarchy, depth first, each
    // listened to; the listener's events; the visibility they give.
    void RecomputeContainedRenderers();
    void ClearContainedRenderers();
    void EvaluateVisibility();
    static void OnRendererEvent(void* userData, Object* renderer, int32_t kind);
    void LogNotAttached(const EngineString& name) const;
    void DestroyState(size_t index);
    void DropQueueEntriesOf(const AnimationState* state);
    void ClearStates();
    // The target on, the other affected states faded out or stopped; false when the
    // target is not among the states.
    bool StartState(AnimationState& target, float fadeLength, int32_t playMode);
    void StartQueued(AnimationState& target, float fadeLength, int32_t playMode);
    void ComputeWeights(AnimationState* const* states, int32_t count, const bool* contributes, float* weights) const;
    void BlendMasked();
    void BlendGeneric();
    void BlendAdditive();
    uint64_t TransformWriteMask() const;

    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_Visible = false;
    int32_t m_CullingType = 0;
    dynamic_array<Transform*> m_AffectedTransforms;
    dynamic_array<Renderer*> m_ContainedRenderers;
    dynamic_array<BoundCurve> m_BoundCurves;
    dynamic_array<AnimationState*> m_AnimationStates;
    AnimationState* m_ActiveAnimationStates[kMaxActiveStates] = {};
    int32_t m_ActiveAnimationStatesSize = 0;
    dynamic_array<uint32_t> m_BoundCurveMasks;
    int32_t m_DirtyBits = 0;
    bool m_ForceGenericBlend = false;
    ManagerNode m_ManagerNode;
    dynamic_array<int32_t> m_SyncedLayers;
    ClipReferenceByID m_Animation;
    dynamic_array<ClipReferenceByID> m_Animations;
    dynamic_array<int32_t> m_OwnedClips;
    dynamic_array<QueuedAnimation> m_QueuedAnimations;
};

void RegisterAnimationType();

// The two lists of components the legacy stages update; null outside the Animation
// class's initialisation and clean-up.
struct AnimationManager
{
    Animation::ManagerNode updateList;
    Animation::ManagerNode fixedUpdateList;
    AnimationManager()
    {
        updateList.previous = updateList.next = &updateList;
        fixedUpdateList.previous = fixedUpdateList.next = &fixedUpdateList;
    }
};
AnimationManager* GetAnimationManager();
void InitializeLegacyAnimationModule();
void CleanupLegacyAnimationModule();
// Updates the components of the list of the current block (fixed step or frame) at
// the time manager's current time; components added meanwhile wait for the next pass.
void UpdateLegacyAnimations(AnimationManager& manager);

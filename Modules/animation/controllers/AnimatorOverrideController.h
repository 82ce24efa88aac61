#pragma once

// A controller that plays another controller's state machine (its base) with some of
// that controller's clips replaced (class id 221). It answers the controller interface
// by forwarding to the base, substituting its overrides where clips are concerned.
// Chains of override controllers stored in data are followed for at most 32 links and
// never twice through one controller: a longer or looping chain has no base. Main thread.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"

#include <cstdint>

extern MessageDescriptor kDidModifyOverrideClip;

class AnimatorOverrideController final : public RuntimeAnimatorController
{
public:
    static TypeRecord s_TypeRecord;
    // The longest chain of override controllers followed to a base controller.
    static constexpr int32_t kMaxChainLength = 32;

    AnimatorOverrideController(MemoryLabel label, CreationMode mode);
    ~AnimatorOverrideController() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override;
    void CheckConsistency() override {}
    QUARN_DECLARE_OBJECT_SERIALIZE()

    ControllerConstant* GetControllerConstant(bool forEvaluation = false) override;
    ClipBindingSet* GetClipBindingSet() override;
    // The effective clips, one per clip of the base controller.
    dynamic_array<ControllerClipReference>& GetClipList() override;
    EngineString LookupNameByHash(uint32_t id) const override;
    // Only for an override controller whose base resolves (GetControllerConstant not null).
    dynamic_array<BehaviourReference>& GetBehaviourList() override;
    const StateMachineBehaviourVectorDescription& GetBehaviourDescription() const override;
    bool IsMultiThreadedStateMachine() const override;
    const void* GetClipOverridePairs() const override { return &m_Clips; }
    // The raw override of each original clip, 0 where there is none.
    dynamic_array<int32_t> CopyClipList() const override;

    // Refuses an override controller ("Cannot nest AnimatorOverrideController '%s' with
    // '%s'."); the same base again sends nothing.
    void SetController(int32_t controllerID);
    int32_t GetControllerID() const { return m_Controller.instanceID; }
    // The base controller when its chain ends in a controller that is not an override
    // within kMaxChainLength links without a repeat; else null.
    RuntimeAnimatorController* GetBaseController() const;

    // For a clip of the base controller: its override (effective or raw), or the clip
    // itself without an entry; 0 for any other clip.
    int32_t GetClip(int32_t clipID, bool effective) const;
    // Only for clips of the base controller unless unchecked; notify clears the caches
    // and tells the users.
    void SetClip(int32_t originalID, int32_t overrideID, bool notify);
    void SetClipUnchecked(int32_t originalID, int32_t overrideID, bool notify);
    int32_t GetClipByName(const EngineString& name, bool effective) const;
    void SetClipByName(const EngineString& name, int32_t overrideID, bool notify);
    int32_t GetOverrideClip(int32_t originalID) const;
    // The base controller's distinct clips in ascending id order; the override count.
    const dynamic_array<int32_t>& GetOriginalClips() const;
    int32_t GetOriginalClip(int32_t index) const;
    bool IsOriginalClip(int32_t clipID) const;
    void SendNotification();
    void RebuildBindings();
    void ClearCaches();

    const dynamic_array<AnimationClipOverride>& GetOverrides() const { return m_Clips; }
    dynamic_array<AnimationClipOverride>& GetOverridesForEditing() { return m_Clips; }
    bool IsLinkedToController() const { return m_ControllerLink.IsLinked(); }

    // The message handlers of the base controller's and the clips' changes.
    static void InitializeClass();
    // Drops the caches and tells the users.
    void OnDependencyChanged();

private:
    int32_t FindClipByName(const EngineString& name) const;
    const AnimationClipOverride* FindOverride(int32_t originalID) const;
    void LinkToController();

    ControllerReference m_Controller;
    dynamic_array<AnimationClipOverride> m_Clips;
    ClipBindingSet* m_ClipBindingSet = nullptr;
    HeapRuntimeAllocator m_Allocator;
    UserListNode m_ControllerLink;
    mutable dynamic_array<int32_t> m_OriginalClips;
    mutable dynamic_array<ControllerClipReference> m_EffectiveClips;
    // Set while the users hear of a change: a change message that comes back round
    // a loop of users is not passed on again.
    bool m_Notifying = false;
};

// The controller an Animator plays for the given one: null for null, the controller
// itself when it is not an override controller, else the end of its chain of bases
// (null when a link is missing, the chain repeats or passes kMaxChainLength links).
RuntimeAnimatorController* ResolveBaseController(RuntimeAnimatorController* controller);

void RegisterAnimatorOverrideControllerType();

#pragma once

// The animator controller asset (class id 91): a controller constant blob in its own
// chunked allocator, the names of the blob's identifiers, the clips its blend-tree
// leaves name by index and the state machine behaviours of its states. Loaded, never
// changed; users read it through RuntimeAnimatorController. Main thread, except the
// transfers, which run where the object loads.

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"

#include <cstdint>
#include <map>

typedef std::map<uint32_t, EngineString> ControllerTOS;

class AnimatorController final : public RuntimeAnimatorController
{
public:
    static TypeRecord s_TypeRecord;

    AnimatorController(MemoryLabel label, CreationMode mode);
    ~AnimatorController() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Builds the clip binding set once a constant exists (once per load).
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override;
    void CheckConsistency() override {}
    // A read sizes the blob's first block from m_ControllerSize, cut to the object's
    // stored bytes, and always leaves a constant; behaviour ranges that cannot be
    // searched or indexed are dropped with the behaviours, reported as corrupt.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    ControllerConstant* GetControllerConstant(bool = false) override { return m_Controller; }
    ClipBindingSet* GetClipBindingSet() override { return m_ClipBindingSet; }
    dynamic_array<ControllerClipReference>& GetClipList() override { return m_AnimationClips; }
    // "" for an identifier the table does not hold.
    EngineString LookupNameByHash(uint32_t id) const override;
    dynamic_array<BehaviourReference>& GetBehaviourList() override { return m_StateMachineBehaviours; }
    const StateMachineBehaviourVectorDescription& GetBehaviourDescription() const override { return m_StateMachineBehaviourVectorDescription; }
    bool IsMultiThreadedStateMachine() const override { return m_MultiThreadedStateMachine; }
    dynamic_array<int32_t> CopyClipList() const override;

    // "OnDidModifyAnimatorController" to the users.
    void NotifyModified();
    // Empties the controller: no constant, names, clips or behaviours; the stored size stays.
    void ClearData();

    // Replaces the constant with a blob copy of the given one and the name table,
    // clips and behaviours with the given ones (the writers' and tests' entry).
    void SetData(const ControllerConstant& constant, const ControllerTOS& tos, const dynamic_array<int32_t>& clipIDs);
    StateMachineBehaviourVectorDescription& GetBehaviourDescriptionForEditing() { return m_StateMachineBehaviourVectorDescription; }
    void SetMultiThreadedStateMachine(bool value) { m_MultiThreadedStateMachine = value; }
    const ControllerTOS& GetTOS() const { return m_TOS; }
    uint32_t GetControllerSize() const { return m_ControllerSize; }
    ChunkedBlobAllocator& GetBlobMemory() { return m_BlobMemory; }

    static void OnClassRegistered();

private:
    // After a read: ranges past the index list, out of order or naming missing
    // behaviours leave the controller without behaviours.
    void CheckBehaviourDescription();

    dynamic_array<ControllerClipReference> m_AnimationClips;
    ChunkedBlobAllocator m_BlobMemory;
    ControllerConstant* m_Controller = nullptr;
    uint32_t m_ControllerSize = 0;
    ClipBindingSet* m_ClipBindingSet = nullptr;
    ControllerTOS m_TOS;
    bool m_MultiThreadedStateMachine = true;
    StateMachineBehaviourVectorDescription m_StateMachineBehaviourVectorDescription;
    dynamic_array<BehaviourReference> m_StateMachineBehaviours;
};

void RegisterAnimatorControllerType();

#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/serialization/SerializeObject.h"

#include <cstdint>
#include <map>

class Behaviour;

// The intrusive link by which a behaviour sits in one update list. prev and next are
// null while the node is in no list; the lists never allocate or free nodes.
struct BehaviourListNode
{
    BehaviourListNode* prev = nullptr;
    BehaviourListNode* next = nullptr;
    Behaviour* behaviour = nullptr;

    bool IsInList() const { return prev != nullptr; }
};

// One per-frame call list: behaviours by execution order (ascending), each order a
// bucket with an active list (called by the current or next pass) and a pending list
// (added since the last pass started, first called by the next pass). Behaviours may
// join and leave while a pass runs. Buckets are never erased. Main thread only.
class BehaviourUpdateList
{
public:
    BehaviourUpdateList() = default;
    virtual ~BehaviourUpdateList();
    BehaviourUpdateList(const BehaviourUpdateList&) = delete;
    BehaviourUpdateList& operator=(const BehaviourUpdateList&) = delete;

    // Links the node into the pending list of the order's bucket (leaving any list
    // it is in first).
    void AddBehaviour(BehaviourListNode& node, int32_t executionOrder);
    // Unlinks the node from whatever list holds it; nothing when it is in none.
    static void RemoveBehaviour(BehaviourListNode& node);
    // One pass: every bucket's pending behaviours join its active ones, then each
    // bucket's active behaviours are called in order.
    virtual void Update();

protected:
    virtual void CallBehaviour(Behaviour& behaviour) = 0;

private:
    struct Bucket
    {
        BehaviourListNode* active;
        BehaviourListNode* pending;
    };
    std::map<int32_t, Bucket> m_Buckets;
};

// The abstract component that can be switched on and off. While it has a
// GameObject active in the hierarchy and is enabled, it is "added to the manager":
// its class's AddToManager has linked it into the update lists it uses.
class Behaviour : public Component
{
public:
    static TypeRecord s_TypeRecord;

    Behaviour(MemoryLabel label, CreationMode mode);
    ~Behaviour() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    bool HasEnabledFlag() override { return true; }
    bool GetEnabled() override { return m_Enabled != 0; }
    void SetEnabled(bool value) override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

    bool IsAddedToManager() const { return m_IsAddedToManager != 0; }
    // The participation rule of Awake and SetEnabled.
    void UpdateEnabledState();
    void UpdateEnabledState(bool active);

    static void InitializeClass();
    static void CleanupClass();

protected:
    uint8_t m_Enabled = 1;
    uint8_t m_IsAddedToManager = 0;
};

// The process-wide lists; null outside Behaviour's class initialiser and cleanup.
BehaviourUpdateList* GetUpdateBehaviourManager();
BehaviourUpdateList* GetFixedUpdateBehaviourManager();
BehaviourUpdateList* GetLateUpdateBehaviourManager();

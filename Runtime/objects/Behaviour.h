#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <map>

#include "Runtime/utilities/dynamic_array.h"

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

    // The pass with the call made by the caller's function (no second virtual call).
    // The active list is walked in place with a cursor that removals advance, which
    // calls the same behaviours in the same order as moving each node out of a local
    // list first: a node removed before its turn is skipped, and nodes added during
    // the pass go to a pending list.
    template<typename Call>
    void RunPass(Call call);

private:
    struct Bucket
    {
        BehaviourListNode* active;
        BehaviourListNode* pending;
        // The active nodes in order as last seen, used only to fetch nodes ahead of
        // the walk (the list is the truth); rebuilt when any list changed since.
        dynamic_array<BehaviourListNode*> ahead;
        uint64_t aheadVersion;
    };
    std::map<int32_t, Bucket> m_Buckets;

    static void SpliceAll(BehaviourListNode& from, BehaviourListNode& to);
    static void RefreshAhead(Bucket& bucket);

public:
    // Counts every change of membership of any list.
    static uint64_t s_ListVersion;

public:
    // The cursors of the passes running now (passes of different lists may nest).
    static constexpr int kMaxNestedPasses = 8;
    static BehaviourListNode** s_Cursors[kMaxNestedPasses];
    static int s_CursorCount;
    // Moves every running pass's cursor off a node about to leave its list.
    static void AdvanceCursorsPast(BehaviourListNode& node)
    {
        for (int i = 0; i < s_CursorCount; ++i)
            if (*s_Cursors[i] == &node)
                *s_Cursors[i] = node.next;
    }
};

template<typename Call>
void BehaviourUpdateList::RunPass(Call call)
{
    for (auto& entry : m_Buckets)
        SpliceAll(*entry.second.pending, *entry.second.active);
    BehaviourListNode* next = nullptr;
    // A pass nested deeper than the cursor table falls back on the local-list walk.
    const bool tracked = s_CursorCount < kMaxNestedPasses;
    if (!tracked)
    {
        BehaviourUpdateList::Update();
        return;
    }
    s_Cursors[s_CursorCount++] = &next;
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        Bucket& bucket = it->second;
        if (bucket.aheadVersion != s_ListVersion)
            RefreshAhead(bucket);
        BehaviourListNode* head = bucket.active;
        BehaviourListNode* const* ahead = bucket.ahead.data();
        const size_t aheadCount = bucket.ahead.size();
        // Nodes are fetched this far ahead, and the behaviours they name (whose start
        // the call reads, often on another cache line) half as far, once their node
        // has had time to arrive.
        constexpr size_t kDistance = 32;
        size_t index = 0;
        const uint64_t seen = bucket.aheadVersion;
        for (BehaviourListNode* node = head->next; node != head; node = next, ++index)
        {
            // Only while no list has changed since: a node that left may have been
            // freed with its behaviour, and reading it to fetch the behaviour is unsafe.
            if (s_ListVersion == seen)
            {
                if (index + kDistance < aheadCount)
                    __builtin_prefetch(ahead[index + kDistance]);
                if (index + kDistance / 2 < aheadCount)
                    __builtin_prefetch(ahead[index + kDistance / 2]->behaviour);
            }
            next = node->next;
            call(*node->behaviour);
        }
    }
    --s_CursorCount;
}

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

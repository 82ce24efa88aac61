/*
 * Decides when a behaviour takes part in the per-frame calls and runs the linked lists that those
 * calls walk. Awake, SetEnabled and Deactivate compare the wanted state with m_IsAddedToManager
 * and call AddToManager or RemoveFromManager on a change. A pass first moves pending nodes to the
 * active lists, then calls the behaviours bucket by bucket. Linking and unlinking share one cursor
 * table and one version counter across the lists, which lets behaviours join and leave during a
 * pass.
 */
#include "Runtime/objects/Behaviour.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"

TypeRecord Behaviour::s_TypeRecord;

namespace
{
template<void (Behaviour::*Slot)()>
class SlotUpdateList final : public BehaviourUpdateList
{
protected:
    void CallBehaviour(Behaviour& behaviour) override { (behaviour.*Slot)(); }

public:
    void Update() override
    {
        RunPass([](Behaviour& behaviour) { (behaviour.*Slot)(); });
    }
};

BehaviourUpdateList* s_UpdateList = nullptr;
BehaviourUpdateList* s_FixedUpdateList = nullptr;
BehaviourUpdateList* s_LateUpdateList = nullptr;
// Made and destroyed with the other three; nothing adds to it or runs it.
BehaviourUpdateList* s_SpareList = nullptr;

// The head is a sentinel in a ring: an empty list is a head linked to itself. Its behaviour stays
// null, so a walk must stop on reaching it.
BehaviourListNode* NewHead()
{
    BehaviourListNode* head = new BehaviourListNode;
    head->prev = head;
    head->next = head;
    return head;
}

void Unlink(BehaviourListNode& node)
{
    // Must come before the links are cleared. With A, B, C linked and A being called, the pass
    // holds B as its next node; if A removes B, the cursor moves to C and B is skipped.
    BehaviourUpdateList::AdvanceCursorsPast(node);
    ++BehaviourUpdateList::s_ListVersion;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = nullptr;
    node.next = nullptr;
}

void AppendTo(BehaviourListNode& head, BehaviourListNode& node)
{
    ++BehaviourUpdateList::s_ListVersion;
    node.prev = head.prev;
    node.next = &head;
    head.prev->next = &node;
    head.prev = &node;
}

}

BehaviourListNode** BehaviourUpdateList::s_Cursors[BehaviourUpdateList::kMaxNestedPasses];
int BehaviourUpdateList::s_CursorCount = 0;
// Starts at 1 while a new bucket's aheadVersion is 0, so the bucket's first RunPass builds its
// ahead array.
uint64_t BehaviourUpdateList::s_ListVersion = 1;

void BehaviourUpdateList::RefreshAhead(Bucket& bucket)
{
    bucket.ahead.clear();
    for (BehaviourListNode* node = bucket.active->next; node != bucket.active; node = node->next)
        bucket.ahead.push_back(node);
    bucket.aheadVersion = s_ListVersion;
}

// Moves every node of from to the end of to, keeping their order.
void BehaviourUpdateList::SpliceAll(BehaviourListNode& from, BehaviourListNode& to)
{
    // Splicing an empty list would link its head into the other one. Returning before the version
    // changes also keeps the ahead arrays current when nothing was pending.
    if (from.next == &from)
        return;
    ++s_ListVersion;
    BehaviourListNode* first = from.next;
    BehaviourListNode* last = from.prev;
    first->prev = to.prev;
    to.prev->next = first;
    last->next = &to;
    to.prev = last;
    from.next = &from;
    from.prev = &from;
}

BehaviourUpdateList::~BehaviourUpdateList()
{
    for (auto& [order, bucket] : m_Buckets)
    {
        (void)order;
        delete bucket.active;
        delete bucket.pending;
    }
}

void BehaviourUpdateList::AddBehaviour(BehaviourListNode& node, int32_t executionOrder)
{
    auto found = m_Buckets.find(executionOrder);
    if (found == m_Buckets.end())
        found = m_Buckets.emplace(executionOrder, Bucket{NewHead(), NewHead(), dynamic_array<BehaviourListNode*>(kMemBaseObject), 0}).first;
    BehaviourListNode* pending = found->second.pending;
    if (&node == pending)
        return;
    // Adding a linked node again moves it instead of linking it twice; one taken from an active
    // list before its turn waits for the next pass.
    if (node.IsInList())
        Unlink(node);
    AppendTo(*pending, node);
}

void BehaviourUpdateList::RemoveBehaviour(BehaviourListNode& node)
{
    if (node.prev != nullptr)
        Unlink(node);
}

void BehaviourUpdateList::Update()
{
    // Done for every bucket before the first call, so a behaviour added by a call waits for the
    // next pass whatever its order.
    for (auto& [order, bucket] : m_Buckets)
    {
        (void)order;
        SpliceAll(*bucket.pending, *bucket.active);
    }
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        BehaviourListNode* active = it->second.active;
        BehaviourListNode local;
        local.prev = &local;
        local.next = &local;
        SpliceAll(*active, local);
        while (local.next != &local)
        {
            BehaviourListNode* node = local.next;
            // The node is back in the active list before its call, so the behaviour may remove
            // itself; the loop reads local.next afresh each time.
            Unlink(*node);
            AppendTo(*active, *node);
            CallBehaviour(*node->behaviour);
        }
    }
}

Behaviour::Behaviour(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

Behaviour::~Behaviour() = default;

void Behaviour::Awake(int32_t mode)
{
    Component::Awake(mode);
    UpdateEnabledState();
}

void Behaviour::Deactivate(int32_t mode)
{
    (void)mode;
    if (m_IsAddedToManager == 0)
        return;
    // Cleared before the call, so a nested state change sees the new state and does not remove
    // twice.
    m_IsAddedToManager = 0;
    RemoveFromManager();
}

void Behaviour::SetEnabled(bool value)
{
    if ((m_Enabled != 0) == value)
        return;
    m_Enabled = value ? 1 : 0;
    UpdateEnabledState();
}

void Behaviour::UpdateEnabledState()
{
    GameObject* gameObject = GetGameObjectPtr();
    UpdateEnabledState(gameObject != nullptr && gameObject->IsActive());
}

void Behaviour::UpdateEnabledState(bool active)
{
    // Without a GameObject the behaviour stays out even when the caller passes true. Repeated
    // calls with the same outcome do nothing.
    const bool shouldTakePart = active && m_Enabled != 0 && GetGameObjectPtr() != nullptr;
    if (shouldTakePart && m_IsAddedToManager == 0)
    {
        m_IsAddedToManager = 1;
        AddToManager();
    }
    else if (!shouldTakePart && m_IsAddedToManager != 0)
    {
        m_IsAddedToManager = 0;
        RemoveFromManager();
    }
}

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    // m_IsAddedToManager is not stored, and reading a new m_Enabled links nothing until
    // UpdateEnabledState runs.
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask | kEditorDisplaysCheckBoxMask);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

QUARN_INSTANTIATE_TRANSFERS(Behaviour);

void Behaviour::InitializeClass()
{
    s_UpdateList = new SlotUpdateList<&Behaviour::Update>;
    s_FixedUpdateList = new SlotUpdateList<&Behaviour::FixedUpdate>;
    s_LateUpdateList = new SlotUpdateList<&Behaviour::LateUpdate>;
    s_SpareList = new SlotUpdateList<&Behaviour::Update>;
}

void Behaviour::CleanupClass()
{
    for (BehaviourUpdateList** list : {&s_UpdateList, &s_FixedUpdateList, &s_LateUpdateList, &s_SpareList})
    {
        delete *list;
        *list = nullptr;
    }
}

BehaviourUpdateList* GetUpdateBehaviourManager()
{
    return s_UpdateList;
}

BehaviourUpdateList* GetFixedUpdateBehaviourManager()
{
    return s_FixedUpdateList;
}

BehaviourUpdateList* GetLateUpdateBehaviourManager()
{
    return s_LateUpdateList;
}

void RegisterBehaviourType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Behaviour::s_TypeRecord, &Component::s_TypeRecord, "Behaviour", "", 8, int32_t(sizeof(Behaviour)), true, false);
    // No factory is set, since the two pure virtual manager methods make the class abstract.
    s_Info.initializeClass = Behaviour::InitializeClass;
    s_Info.cleanupClass = Behaviour::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

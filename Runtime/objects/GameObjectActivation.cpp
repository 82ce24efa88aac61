// The active-in-hierarchy state of GameObjects and the activation pass.
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

namespace
{
constexpr int kAwakeGroupCount = 18;

// The classes that decide an object's awake group, first match counting. Classes of
// modules that are not part of this build have no record and match nothing.
struct AwakeGroupRule
{
    const char* className;
    bool includesDerived;
    int group;
};

const AwakeGroupRule kAwakeGroupRules[] = {
    {"Transform", true, 2},
    {"MonoBehaviour", false, 17},
    {"GameObject", false, 1},
    {"TerrainData", false, 6},
    {"Animator", false, 15},
    {"Rigidbody", false, 11},
    {"Rigidbody2D", false, 11},
    {"CompositeCollider2D", false, 12},
    {"Collider2D", true, 13},
    {"Canvas", false, 8},
    {"SortingGroup", false, 16},
    {"Grid", false, 9},
    {"Tilemap", false, 10},
    {"Component", true, 14},
    {"GameManager", true, 0},
    {"Material", false, 5},
    {"Shader", false, 4},
    {"Texture", true, 3},
};
constexpr int kAwakeGroupRuleCount = int(sizeof(kAwakeGroupRules) / sizeof(kAwakeGroupRules[0]));
constexpr int kOtherClassesGroup = 7;

int AwakeGroupOf(const TypeRecord* type)
{
    // The registry is fixed once the engine has started, so the records are looked up once.
    static const TypeRecord* s_Records[kAwakeGroupRuleCount] = {};
    static bool s_Resolved = false;
    if (!s_Resolved)
    {
        for (int i = 0; i < kAwakeGroupRuleCount; ++i)
        {
            const TypeRecord* record = FindTypeByName(kAwakeGroupRules[i].className);
            s_Records[i] = record != nullptr && record->HasRuntimeIndex() ? record : nullptr;
        }
        s_Resolved = true;
    }
    for (int i = 0; i < kAwakeGroupRuleCount; ++i)
    {
        const TypeRecord* record = s_Records[i];
        if (record == nullptr)
            continue;
        if (kAwakeGroupRules[i].includesDerived ? type->IsDerivedFrom(record) : type == record)
            return kAwakeGroupRules[i].group;
    }
    return kOtherClassesGroup;
}
}

// The queue of one activation pass: components to wake, in groups by class, woken
// group by group after the whole subtree has been visited. Entries are resolved by
// instance id when woken, so a component destroyed meanwhile is passed over.
class GameObject::ActivationQueue
{
public:
    ActivationQueue()
    {
        for (dynamic_array<Entry>& group : m_Groups)
            group.set_memory_label(kMemTempAlloc);
    }

    void Add(Object& object)
    {
        const TypeRecord* type = object.GetType();
        m_Groups[AwakeGroupOf(type)].push_back(Entry{&object, object.GetInstanceID(), type});
    }

    void AwakeAll(int32_t mode)
    {
        for (dynamic_array<Entry>& group : m_Groups)
        {
            for (size_t i = 0; i < group.size(); ++i)
            {
                const int32_t instanceID = group[i].instanceID;
                if (instanceID == 0)
                    continue;
                if (Object* object = FindInstanceIDInTable(instanceID))
                    object->Awake(mode);
            }
        }
    }

private:
    struct Entry
    {
        Object* object;
        int32_t instanceID;
        const TypeRecord* type;
    };
    dynamic_array<Entry> m_Groups[kAwakeGroupCount];
};

bool GameObject::IsActive()
{
    if (activeCache != kActiveCacheUnknown)
        return activeCache != 0;
    return ComputeActiveInHierarchy();
}

bool GameObject::ComputeActiveInHierarchy()
{
    // GameObjects of stored files (assets such as prefabs) are never active in the hierarchy.
    const bool self = m_IsActive && !IsPersistent();
    activeCache = self ? 1 : 0;
    const Transform* transform = GetTransformPtr();
    if (transform == nullptr || transform->GetParent() == nullptr || transform->GetParent()->GetGameObjectPtr() == nullptr)
        return self;
    bool active = false;
    if (self)
    {
        GameObject* parent = transform->GetParent()->GetGameObjectPtr();
        active = parent->activeCache != kActiveCacheUnknown ? parent->activeCache != 0 : parent->ComputeActiveInHierarchy();
    }
    activeCache = active ? 1 : 0;
    return active;
}

bool GameObject::IsSelfAndParentsActive() const
{
    const Transform* transform = GetTransformPtr();
    if (transform == nullptr || transform->GetParent() == nullptr || transform->GetParent()->GetGameObjectPtr() == nullptr)
        return m_IsActive;
    return m_IsActive && transform->GetParent()->GetGameObjectPtr()->IsSelfAndParentsActive();
}

void GameObject::Activate()
{
    if (IsActive())
        return;
    if (activationState == kBeingDestroyed)
    {
        LogMessage("GameObjects can not be made active when they are being destroyed.", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_IsActive = true;
    ActivateHierarchy(kAwakeDefault);
}

void GameObject::Deactivate(int32_t mode)
{
    if (IsActive())
    {
        m_IsActive = false;
        ActivateHierarchy(mode);
        return;
    }
    m_IsActive = false;
}

void GameObject::SetActive(bool value)
{
    if (value)
        Activate();
    else
        Deactivate(kAwakeDefault);
}

namespace
{
void SetSubtreeSelfActive(Transform& transform, bool value)
{
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        SetSubtreeSelfActive(child, value);
        if (GameObject* gameObject = child.GetGameObjectPtr())
            gameObject->SetSelfActiveInternal(value);
    }
}
}

void GameObject::SetActiveRecursively(bool value)
{
    if (Transform* transform = GetTransformPtr())
        SetSubtreeSelfActive(*transform, value);
    m_IsActive = value;
    ActivateHierarchy(kAwakeDefault);
}

void GameObject::TransformParentHasChanged()
{
    if (activeCache != kActiveCacheUnknown)
        ActivateHierarchy(kAwakeDefault);
}

void GameObject::ActivateHierarchy(int32_t mode)
{
    ActivationQueue queue;
    ActivateAwakeRecursively(queue, mode);
    queue.AwakeAll(kAwakeActivation);
}

void GameObject::ActivateAwakeRecursively(ActivationQueue& queue, int32_t mode)
{
    if ((activationState & 15) != 0)
    {
        LogMessage("GameObject is already being activated or deactivated.", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    const bool wasBeingDestroyed = activationState == kBeingDestroyed;
    const uint8_t old = activeCache;
    bool active;
    bool changed;
    if (old == kActiveCacheUnknown)
    {
        active = ComputeActiveInHierarchy();
        changed = true;
    }
    else
    {
        activeCache = kActiveCacheUnknown;
        active = ComputeActiveInHierarchy();
        changed = (old == 1) != active;
    }
    activationState = active ? kActivatingChildren : kDeactivatingChildren;

    // Children are settled before this GameObject's components are queued or told.
    if (Transform* transform = GetTransformPtr())
    {
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                child->ActivateAwakeRecursively(queue, mode);
    }

    if (changed && active)
    {
        activationState = kActivatingComponents;
        for (size_t i = 0; i < m_Component.size(); ++i)
        {
            if (Component* component = m_Component[i].component)
            {
                component->SetGameObjectInternal(this);
                queue.Add(*component);
            }
        }
        RelinkActiveListNode();
    }
    else if (changed)
    {
        activationState = kDeactivatingComponents;
        for (size_t i = 0; i < m_Component.size(); ++i)
            if (Component* component = m_Component[i].component)
                component->Deactivate(mode);
        activeListNode.Unlink();
    }
    // A GameObject being destroyed stays marked as such.
    activationState = wasBeingDestroyed ? kBeingDestroyed : kActivationIdle;
}

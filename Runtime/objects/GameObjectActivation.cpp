// The active-in-hierarchy state of GameObjects and the activation pass.
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/LoadAwakeQueue.h"
#include "Runtime/threads/Log.h"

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
    // Components of GameObjects that became active are woken in one sweep, in the
    // loader's class order, after the whole subtree has been visited.
    LoadAwakeQueue queue(kMemTempAlloc);
    ActivateAwakeRecursively(queue, mode);
    queue.AwakeAll(kAwakeActivation, false);
}

void GameObject::ActivateAwakeRecursively(LoadAwakeQueue& queue, int32_t mode)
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

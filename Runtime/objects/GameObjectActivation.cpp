// The active-in-hierarchy state of GameObjects and the activation pass.
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectActivationPass.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

// Answers from the cache when it is known. Otherwise the computation fills the cache, so a second
// call returns early.
bool GameObject::IsActive()
{
    if (activeCache != kActiveCacheUnknown)
        return activeCache != 0;
    return ComputeActiveInHierarchy();
}

// Recurses upward until an ancestor's cache is known or there is no parent GameObject, caching the
// result at every level it passes. With own flag on and a parent cached as 0, the result and the
// cache are 0.
bool GameObject::ComputeActiveInHierarchy()
{
    // GameObjects of stored files (assets such as prefabs) are never active in the hierarchy.
    const bool self = m_IsActive && !IsPersistent();
    activeCache = self ? 1 : 0;
    const Transform* transform = GetTransformPtr();
    if (transform == nullptr || transform->GetParent() == nullptr || transform->GetParent()->GetGameObjectPtr() == nullptr)
        return self;
    bool active = false;
    // With the own flag off the parent is not asked, so its cache may stay unknown.
    if (self)
    {
        GameObject* parent = transform->GetParent()->GetGameObjectPtr();
        active = parent->activeCache != kActiveCacheUnknown ? parent->activeCache != 0 : parent->ComputeActiveInHierarchy();
    }
    activeCache = active ? 1 : 0;
    return active;
}

// Reads the raw flags up the chain without touching the cache. Unlike IsActive, it ignores
// persistence, so a prefab with its flags set yields true here.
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
    // Under an inactive parent the flag is still stored, but the pass finds no change and wakes
    // nothing.
    m_IsActive = true;
    ActivateHierarchy(kAwakeDefault);
}

void GameObject::Deactivate(int32_t mode)
{
    ActivationPassUnobserved unobserved;
    DeactivateObserved(mode, unobserved);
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
    // The flags of the whole subtree are written first, so that the single pass below settles it
    // in one go.
    if (Transform* transform = GetTransformPtr())
        SetSubtreeSelfActive(*transform, value);
    m_IsActive = value;
    ActivateHierarchy(kAwakeDefault);
}

void GameObject::TransformParentHasChanged()
{
    // An unknown cache holds nothing stale: it will be computed from the new parent when first
    // needed.
    if (activeCache != kActiveCacheUnknown)
        ActivateHierarchy(kAwakeDefault);
}

void GameObject::ActivateHierarchy(int32_t mode)
{
    ActivationPassUnobserved unobserved;
    ActivateHierarchyObserved(mode, unobserved);
}

#pragma once

// The activation pass over a subtree, for the code that runs it: GameObject's own
// activation and deactivation, and the destruction of a hierarchy, which watches the
// deactivation it starts with.
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

// An observer of the pass that sees nothing.
struct ActivationPassUnobserved
{
    void Reached(GameObject&) {}
    void Settled(GameObject&) {}
};

template<class Observer>
void GameObject::DeactivateObserved(int32_t mode, Observer& observer)
{
    if (IsActive())
    {
        m_IsActive = false;
        ActivateHierarchyObserved(mode, observer);
        return;
    }
    m_IsActive = false;
}

template<class Observer>
void GameObject::ActivateHierarchyObserved(int32_t mode, Observer& observer)
{
    // Components of GameObjects that became active are woken in one sweep, in the
    // loader's class order, after the whole subtree has been visited.
    LoadAwakeQueue queue(kMemTempAlloc);
    ActivateAwakeRecursively(queue, mode, observer);
    queue.AwakeAll(kAwakeActivation, false);
}

template<class Observer>
void GameObject::ActivateAwakeRecursively(LoadAwakeQueue& queue, int32_t mode, Observer& observer)
{
    observer.Reached(*this);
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
        // The walk is a chain of dependent reads (a child's Transform, its GameObject,
        // that one's component array): the children's Transforms are fetched a few
        // visits ahead and the next sibling's GameObject one visit ahead, so that their
        // misses overlap instead of following each other.
        constexpr size_t kTransformsAhead = 8;
        for (size_t i = 0; i < transform->GetChildrenCount() && i < kTransformsAhead; ++i)
            __builtin_prefetch(&transform->GetChild(i));
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        {
            if (i + kTransformsAhead < transform->GetChildrenCount())
                __builtin_prefetch(&transform->GetChild(i + kTransformsAhead));
            if (i + 1 < transform->GetChildrenCount())
                __builtin_prefetch(transform->GetChild(i + 1).GetGameObjectPtr());
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                child->ActivateAwakeRecursively(queue, mode, observer);
        }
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
    observer.Settled(*this);
}

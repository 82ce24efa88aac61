/*
 * Registers one callback twice with the transform change dispatch and keeps the two system
 * handles, -1 standing for none. Register has to come before SetInterest has any effect, and
 * Unregister makes it do nothing again.
 */
#include "Runtime/cameras/TransformReplacementSystems.h"

#include "Runtime/objects/Transform.h"

void TransformReplacementSystems::Register(const char* name, TransformHierarchyChangeDispatch::SystemCallback callback)
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        for (int32_t& system : m_Systems)
            system = dispatch->RegisterSystem(name, TransformHierarchyChangeDispatch::kTransformReplaced, callback);
}

void TransformReplacementSystems::Unregister()
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        for (int32_t& system : m_Systems)
            dispatch->UnregisterSystem(system);
    m_Systems[0] = m_Systems[1] = -1;
}

void TransformReplacementSystems::SetInterest(Transform* transform, int32_t systemIndex, bool interested) const
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    // An index out of range takes the same path as an unregistered system, so the array is never
    // read outside its two entries.
    const int32_t system = systemIndex >= 0 && systemIndex < 2 ? m_Systems[systemIndex] : -1;
    if (dispatch == nullptr || system < 0 || transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    dispatch->SetSystemInterested(*transform->GetHierarchy(), transform->GetHierarchyIndex(), system, interested);
}

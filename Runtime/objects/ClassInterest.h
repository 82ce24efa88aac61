#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRecord.h"

// The interest a transform's slot takes from classes: the bits registered for the
// transform's own class and for the class of every other component of its
// GameObject, in component order. classInterest (runtime type index) -> Mask is the
// dispatch's table lookup; both change dispatches share this walk.
template<typename Mask, typename Lookup>
Mask CollectClassInterest(const Transform& transform, Lookup classInterest)
{
    Mask interest = classInterest(transform.GetType()->runtimeTypeIndex);
    const GameObjectComponentAccess* access = GetGameObjectComponentAccess();
    if (GameObject* gameObject = transform.GetGameObjectPtr(); gameObject != nullptr && access != nullptr)
    {
        for (int32_t i = 0; i < access->getComponentCount(*gameObject); ++i)
        {
            const Component* component = access->getComponentAt(*gameObject, i);
            if (component == nullptr || component->IsDerivedFrom(&Transform::s_TypeRecord))
                continue;
            interest |= classInterest(component->GetType()->runtimeTypeIndex);
        }
    }
    return interest;
}

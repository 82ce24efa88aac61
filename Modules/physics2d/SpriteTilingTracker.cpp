/*
 * Holds one process-wide pointer to the tiling services and, per collider, decides when a tiling
 * change must rebuild shapes. Properties arrive by message or are pulled from the renderer, pass
 * through StoreTilingProperty, which reports whether anything changed, and only SetTilingProperty
 * and SetAutoTiling go on to OnTilingChanged.
 */
#include "Modules/physics2d/SpriteTilingTracker.h"

#include "Runtime/objects/GameObject.h"

namespace
{
// Only the pointer is kept, so the installed table must outlive its use here.
const SpriteTilingServices* s_SpriteTilingServices = nullptr;
} // namespace

void SetSpriteTilingServices(const SpriteTilingServices* services)
{
    s_SpriteTilingServices = services;
}

const SpriteTilingServices* GetSpriteTilingServices()
{
    return s_SpriteTilingServices;
}

bool SpriteTilingPropertiesEqual(const SpriteTilingProperty& a, const SpriteTilingProperty& b)
{
    return a == b;
}

void SpriteTilingTracker::SetAutoTiling(bool value)
{
    if (value == m_AutoTiling)
        return;
    m_AutoTiling = value;
    OnTilingChanged();
}

bool SpriteTilingTracker::StoreTilingProperty(const SpriteTilingProperty* property)
{
    if (property == nullptr)
    {
        if (m_SpriteTilingProperty.drawMode == 0)
            return false;
        m_SpriteTilingProperty.drawMode = 0;
        return true;
    }
    if (SpriteTilingPropertiesEqual(*property, m_SpriteTilingProperty))
        return false;
    m_SpriteTilingProperty = *property;
    return true;
}

void SpriteTilingTracker::SetTilingProperty(const SpriteTilingProperty* property)
{
    // Storing comes first in the test so that the property stays current while auto tiling is off;
    // switching it on later then rebuilds from the latest state.
    if (StoreTilingProperty(property) && m_AutoTiling)
        OnTilingChanged();
}

bool SpriteTilingTracker::UpdateFromRenderer(GameObject* gameObject)
{
    const SpriteTilingServices* services = GetSpriteTilingServices();
    SpriteTilingProperty property;
    if (gameObject == nullptr || services == nullptr || services->getRendererTilingProperty == nullptr ||
        !services->getRendererTilingProperty(*gameObject, property))
        return false;
    // The change result is dropped: true means a renderer answered, and any rebuild is left to the
    // caller.
    StoreTilingProperty(&property);
    return true;
}

bool SpriteTilingTracker::GetRendererBounds(GameObject* gameObject, AABB& bounds)
{
    if (gameObject == nullptr)
        return true;
    const SpriteTilingServices* services = GetSpriteTilingServices();
    if (services != nullptr && services->getSpriteBounds != nullptr && services->getSpriteBounds(*gameObject, bounds))
        return true;
    return gameObject->GetRendererLocalBounds(bounds);
}

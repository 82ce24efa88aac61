#include "Modules/physics2d/SpriteTilingTracker.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/TypeRecord.h"

#include <cmath>

TypeRecord g_SpriteTilingPropertyMessageType;
MessageDescriptor kOnSpriteTilingPropertyChange("OnSpriteTilingPropertyChange", 0, &g_SpriteTilingPropertyMessageType);
MessageDescriptor kOnSetPolygon2D("OnSetPolygon2D", 0, &MessageParameterTypes::Polygon2D);

namespace
{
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
    const float first[10] = {a.border.x, a.border.y, a.border.z, a.border.w, a.pivot.x, a.pivot.y, a.oldSize.x, a.oldSize.y, a.newSize.x, a.newSize.y};
    const float second[10] = {b.border.x, b.border.y, b.border.z, b.border.w, b.pivot.x, b.pivot.y, b.oldSize.x, b.oldSize.y, b.newSize.x, b.newSize.y};
    for (int i = 0; i < 10; ++i)
        if (!(first[i] == second[i]))
            return false;
    return a.drawMode == b.drawMode && a.adaptiveTiling == b.adaptiveTiling &&
           std::fabs(a.adaptiveTilingThreshold - b.adaptiveTilingThreshold) <= 1e-6f;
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

#pragma once

#include "Modules/physics2d/SpriteTilingProperty.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/sprites/SpriteMessages.h"
#include "Runtime/threads/JobWaitHandle.h"

class GameObject;
struct Polygon2D;
struct TypeRecord;

// What the sprite renderer provides to auto-tiled colliders. The sprite module
// installs it; without it no GameObject has a sprite renderer, so nothing is tiled.
// The two generators schedule a job and return its fence (or an empty handle when
// they finished at once); the caller waits before reading the output.
struct SpriteTilingServices
{
    // The renderer's tiling property; false when the GameObject has no sprite renderer.
    bool (*getRendererTilingProperty)(GameObject& gameObject, SpriteTilingProperty& property) = nullptr;
    // The local bounds of the sprite renderer's sprite; false without one.
    bool (*getSpriteBounds)(GameObject& gameObject, AABB& bounds) = nullptr;
    // The source paths cut and repeated as the renderer draws the sprite, keeping
    // paths of at least minimumPoints points.
    JobWaitHandle (*generateTiledColliderPaths)(const SpriteTilingProperty& property, int32_t minimumPoints, const Polygon2D& source,
        Polygon2D& output, float mergeDistance) = nullptr;
    // The tiled outline of the rectangle as four-corner paths.
    JobWaitHandle (*generateTilingOutline)(const SpriteTilingProperty& property, const Vector2f& lowerLeft, const Vector2f& upperRight,
        Polygon2D& output, float tolerance) = nullptr;
};
void SetSpriteTilingServices(const SpriteTilingServices* services);
const SpriteTilingServices* GetSpriteTilingServices();

// Equal when the ten floats of border, pivot and the sizes are equal (a NaN never
// is), the draw mode and adaptive flag too, and the thresholds are within 1e-6.
bool SpriteTilingPropertiesEqual(const SpriteTilingProperty& a, const SpriteTilingProperty& b);

// The auto-tiling switch and the last tiling property of a collider that can follow
// a sliced or tiled sprite; the collider's second base. OnTilingChanged rebuilds the
// collider's shapes.
class SpriteTilingTracker
{
public:
    SpriteTilingTracker() = default;
    virtual ~SpriteTilingTracker() = default;
    SpriteTilingTracker(const SpriteTilingTracker&) = delete;
    SpriteTilingTracker& operator=(const SpriteTilingTracker&) = delete;

    // Clears auto tiling. The owning collider overrides this slot with its own Reset
    // (one function for both bases), so a reset through the tracker resets the whole
    // collider; the collider's Reset calls this version by its qualified name.
    virtual void Reset() { m_AutoTiling = false; }
    virtual void OnTilingChanged() = 0;

    bool GetAutoTiling() const { return m_AutoTiling; }
    // A change is stored and rebuilds the collider.
    void SetAutoTiling(bool value);
    const SpriteTilingProperty& GetSpriteTilingProperty() const { return m_SpriteTilingProperty; }
    // A changed property is stored (null clears only the draw mode) and, with auto
    // tiling on, rebuilds the collider.
    void SetTilingProperty(const SpriteTilingProperty* property);
    // As SetTilingProperty without the rebuild; true when something was stored.
    bool StoreTilingProperty(const SpriteTilingProperty* property);
    // Pulls the property from the GameObject's sprite renderer; false without one.
    bool UpdateFromRenderer(GameObject* gameObject);
    // The sprite renderer's sprite bounds, else the GameObject's renderer bounds;
    // true without touching the output when there is no GameObject.
    static bool GetRendererBounds(GameObject* gameObject, AABB& bounds);
    bool IsTilingActive() const { return m_AutoTiling && m_SpriteTilingProperty.drawMode != 0; }

    // The property a "OnSpriteTilingPropertyChange" message carries (null for none).
    static const SpriteTilingProperty* PropertyOfMessage(const MessageData& data)
    {
        return reinterpret_cast<const SpriteTilingProperty*>(uintptr_t(data.value));
    }

protected:
    bool m_AutoTiling = false;
    SpriteTilingProperty m_SpriteTilingProperty;
};

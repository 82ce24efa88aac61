#include "Modules/physics2d/SpriteRendererTiling.h"

#include "Modules/physics2d/SpriteTilingTracker.h"
#include "Runtime/sprites/SpriteColliderTiling.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/objects/GameObject.h"

namespace
{
bool GetRendererTilingProperty(GameObject& gameObject, SpriteTilingProperty& property)
{
    const SpriteRenderer* renderer = gameObject.QueryComponent<SpriteRenderer>();
    return renderer != nullptr && renderer->GetTilingProperty(property);
}

// The bounds of the sprite a renderer draws. A renderer without a sprite draws nothing
// and answers false, so a box collider added beside it keeps its unit box as beside no
// renderer: the empty bounds would fit a 0 x 0 box, below the size floor of 0.0001 that
// the box's setters and its load keep, with no shape and so colliding with nothing.
bool GetSpriteBounds(GameObject& gameObject, AABB& bounds)
{
    const SpriteRenderer* renderer = gameObject.QueryComponent<SpriteRenderer>();
    if (renderer == nullptr || renderer->GetSprite() == 0)
        return false;
    bounds = renderer->GetSpriteBounds();
    return true;
}

JobWaitHandle TileColliderPaths(const SpriteTilingProperty& property, int32_t minimumPoints, const Polygon2D& source, Polygon2D& output,
    float mergeDistance)
{
    JobWaitHandle fence;
    ScheduleSpriteTilingForPolygon(fence, property, minimumPoints, source, output, mergeDistance);
    return fence;
}

JobWaitHandle TileBox(const SpriteTilingProperty& property, const Vector2f& lowerLeft, const Vector2f& upperRight, Polygon2D& output, float tolerance)
{
    JobWaitHandle fence;
    ScheduleSpriteTilingForBox(fence, property, Vector4f(lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y), output, tolerance);
    return fence;
}

const SpriteTilingServices s_SpriteRendererTilingServices = {GetRendererTilingProperty, GetSpriteBounds, TileColliderPaths, TileBox};
} // namespace

void InstallSpriteRendererTilingServices()
{
    SetSpriteTilingServices(&s_SpriteRendererTilingServices);
}

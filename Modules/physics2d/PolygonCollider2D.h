#pragma once

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/SpriteTilingTracker.h"
#include "Runtime/sprites/Polygon2D.h"

// One or more closed paths in local space, cut into convex polygons (odd winding).
// Hands its paths, not shapes, to a composite (capability 2). With auto tiling over a
// sliced or tiled sprite the paths are first tiled as the sprite renderer draws the
// sprite, and the tiles united.
class PolygonCollider2D final : public Collider2D, public SpriteTilingTracker
{
public:
    static TypeRecord s_TypeRecord;

    PolygonCollider2D(MemoryLabel label, CreationMode mode);
    ~PolygonCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()
    static void InitializeClass();

    int32_t GetCompositeCapability() const override { return 2; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;
    bool GeneratePaths(ColliderIntPaths& paths, const Matrix4x4f& relative) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;
    void OnTilingChanged() override { RecreateShapes(nullptr); }

    const Polygon2D& GetPaths() const { return m_Points; }
    Polygon2D& GetPaths() { return m_Points; }
    // After the bindings changed the paths: non-finite points become (0, 0), then
    // the shapes are rebuilt.
    void OnPathsChanged();
    // One regular polygon of the sides, scaled per axis and moved by the offset.
    void CreatePrimitive(int32_t sides, const Vector2f& scale, const Vector2f& offset, bool recreate);

private:
    // The paths tiled by the sprite renderer's routine; false when the routine is
    // not there.
    bool TilePaths(Polygon2D& tiled) const;

    // Under the object's memory label.
    Polygon2D m_Points;
};

void RegisterPolygonCollider2DType();

#pragma once

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/SpriteTilingTracker.h"

// A rectangle of m_Size around the offset as one convex polygon, with the edge radius
// added to the polygon skin; with auto tiling over a sliced or tiled sprite, one
// polygon per tile of the sprite's tiled outline. Contributes shapes to a composite
// (capability 1).
class BoxCollider2D final : public Collider2D, public SpriteTilingTracker
{
public:
    static TypeRecord s_TypeRecord;

    BoxCollider2D(MemoryLabel label, CreationMode mode);
    ~BoxCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()
    static void InitializeClass();

    int32_t GetCompositeCapability() const override { return 1; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;
    void OnTilingChanged() override { RecreateShapes(nullptr); }

    const Vector2f& GetSize() const { return m_Size; }
    // Each axis at least 0.0001; a change within 0.00001 does nothing.
    void SetSize(const Vector2f& size);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);

private:
    Vector2f m_Size{1.0f, 1.0f};
    float m_EdgeRadius = 0.0f;
};

void RegisterBoxCollider2DType();

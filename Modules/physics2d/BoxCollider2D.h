#pragma once

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/SpriteTilingProperty.h"

// A rectangle of m_Size around the offset as one convex polygon, with the edge radius
// added to the polygon skin. Contributes shapes to a composite (capability 1).
class BoxCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;

    BoxCollider2D(MemoryLabel label, CreationMode mode);
    ~BoxCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetCompositeCapability() const override { return 1; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;
    virtual void OnTilingChanged() { RecreateShapes(nullptr); }

    const Vector2f& GetSize() const { return m_Size; }
    // Each axis at least 0.0001; a change within 0.00001 does nothing.
    void SetSize(const Vector2f& size);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);
    bool GetAutoTiling() const { return m_AutoTiling; }
    void SetAutoTiling(bool value) { m_AutoTiling = value; }
    const SpriteTilingProperty& GetSpriteTilingProperty() const { return m_SpriteTilingProperty; }

private:
    bool m_AutoTiling = false;
    SpriteTilingProperty m_SpriteTilingProperty;
    Vector2f m_Size{1.0f, 1.0f};
    float m_EdgeRadius = 0.0f;
};

void RegisterBoxCollider2DType();

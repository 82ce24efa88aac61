#pragma once

#include "Modules/physics2d/Collider2D.h"

// One open chain through the points, with an optional radius around it. Never
// composited.
class EdgeCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;

    EdgeCollider2D(MemoryLabel label, CreationMode mode);
    ~EdgeCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    // Added to a GameObject that draws something: fits the collider to the renderer's
    // local bounds.
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetCompositeCapability() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;
    void OnSetPolygon2D(const Polygon2D& polygon) override;

    float GetEdgeRadius() const { return m_EdgeRadius; }
    // Kept in [0, 1000000]; a change within 0.000001 does nothing.
    void SetEdgeRadius(float radius);
    const dynamic_array<Vector2f>& GetPoints() const { return m_Points; }
    // Fewer than 2 points answer false and keep the old ones.
    bool SetPoints(const Vector2f* points, size_t count);
    // Replaces the points (a non-finite one by (0, 0)) and rebuilds the shape.
    void AssignPoints(const Vector2f* points, size_t count);
    // The chain's edges, 0 below 2 points (the script property edgeCount is the point
    // count minus one instead).
    int32_t GetEdgeCount() const { return m_Points.size() > 1 ? int32_t(m_Points.size()) - 1 : 0; }

private:
    float m_EdgeRadius = 0.0f;
    dynamic_array<Vector2f> m_Points{kMemDynamicArray};
};

void RegisterEdgeCollider2DType();

#pragma once

#include "Modules/physics2d/Collider2D.h"

// One circle around the offset; the radius scales with the larger absolute axis of
// the Transform's lossy scale. Never composited.
class CircleCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;

    CircleCollider2D(MemoryLabel label, CreationMode mode);
    ~CircleCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    // Added to a GameObject that draws something: fits the collider to the renderer's
    // local bounds.
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetCompositeCapability() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;

    float GetRadius() const { return m_Radius; }
    // Kept in [0.0001, 1000000]; a change within 0.000001 does nothing.
    void SetRadius(float radius);

private:
    float m_Radius = 0.5f;
};

void RegisterCircleCollider2DType();

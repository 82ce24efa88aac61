#pragma once

#include "Modules/physics2d/Collider2D.h"

// One capsule filling a box of m_Size around the offset, its rounded ends along the
// direction (0 vertical, 1 horizontal). Never composited.
class CapsuleCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;

    CapsuleCollider2D(MemoryLabel label, CreationMode mode);
    ~CapsuleCollider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    // Added to a GameObject that draws something: fits the collider to the renderer's
    // local bounds.
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetCompositeCapability() const override { return 0; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;

    const Vector2f& GetSize() const { return m_Size; }
    // Each axis at least 0.0001 (NaN gives 0.0001); a change within 0.00001 does nothing.
    void SetSize(const Vector2f& size);
    int32_t GetDirection() const { return m_Direction; }
    void SetDirection(int32_t direction);

private:
    Vector2f m_Size{0.5f, 1.0f};
    int32_t m_Direction = 0;
};

void RegisterCapsuleCollider2DType();

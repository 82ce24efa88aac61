/*
 * Produces one circle shape from a stored radius and offset. SetRadius asks for new shapes when
 * some exist, and GenerateShapes reads the stored values, placing the centre with the given matrix
 * but sizing the circle by the GameObject's own world scale. The radius limits of 0.0001 and
 * 1000000 apply to the stored value and again to the scaled one.
 */
#include "Modules/physics2d/CircleCollider2D.h"

#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>

TypeRecord CircleCollider2D::s_TypeRecord;

namespace
{
float ClampCircleRadius(float radius)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends at the
    // minimum.
    if (!(radius > 0.0001f))
        return 0.0001f;
    return radius > 1000000.0f ? 1000000.0f : radius;
}
} // namespace

CircleCollider2D::CircleCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
}

CircleCollider2D::~CircleCollider2D() = default;

void CircleCollider2D::Reset()
{
    Collider2D::Reset();
    m_Radius = 0.5f;
}

void CircleCollider2D::ResetWithContext()
{
    const GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject == nullptr || !gameObject->GetRendererLocalBounds(bounds))
        return;
    // The larger half size makes the circle span the longer side: bounds of 2 by 1 give a radius
    // of 1. The corners of the bounds can still lie outside it.
    const float radius = std::max(bounds.m_Extent.x, bounds.m_Extent.y);
    m_Radius = radius < 0.0001f ? 0.0001f : (radius > 1000000.0f ? 1000000.0f : radius);
    m_Offset = Vector2f(bounds.m_Center.x, bounds.m_Center.y);
}

void CircleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Radius = m_Radius < 0.0001f ? 0.0001f : (m_Radius > 1000000.0f ? 1000000.0f : m_Radius);
}

void CircleCollider2D::SetRadius(float radius)
{
    if (std::fabs(radius - m_Radius) <= 0.000001f)
        return;
    m_Radius = radius < 0.0001f ? 0.0001f : (radius > 1000000.0f ? 1000000.0f : radius);
    // Before any shapes exist, storing the radius is enough, as GenerateShapes reads it later.
    if (HasShapes())
        RecreateShapes(nullptr);
}

bool CircleCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    const Vector3f center = relative.MultiplyPoint3(Vector3f(m_Offset.x, m_Offset.y, 0.0f));
    // Without a Transform the radius is used unscaled.
    const Vector3f scale = gameObject->GetTransformPtr() != nullptr ? gameObject->GetTransformPtr()->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    b2CircleShape* circle = static_cast<b2CircleShape*>(NewCircleShape());
    if (circle == nullptr)
        return false;
    circle->m_p = b2Vec2(center.x, center.y);
    // A circle cannot become an ellipse, so the larger absolute axis scale is used: scale (-2, 1)
    // with radius 0.5 gives 1. Clamping after the scaling keeps a zero scale from producing a zero
    // radius.
    circle->m_radius = ClampCircleRadius(std::max(std::fabs(scale.x), std::fabs(scale.y)) * m_Radius);
    shapes.push_back(circle);
    return true;
}

template<class TransferFunction>
void CircleCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Radius, "m_Radius");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Version 1 named the offset m_Center, so it is read over the base class's value, and
            // a non-finite result falls back to no offset.
            transfer.Transfer(m_Offset, "m_Center");
            if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CircleCollider2D)

void RegisterCircleCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CircleCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord,
        "CircleCollider2D", "", 58, int32_t(sizeof(CircleCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<CircleCollider2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

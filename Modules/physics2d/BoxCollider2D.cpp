#include "Modules/physics2d/BoxCollider2D.h"

#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/serialization/TypeTreeReadTransfer.h"

#include <cmath>

TypeRecord BoxCollider2D::s_TypeRecord;

namespace
{
constexpr float kBoxWeldDistanceSquared = 0.00000625f;
}

BoxCollider2D::BoxCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
}

BoxCollider2D::~BoxCollider2D() = default;

void BoxCollider2D::Reset()
{
    Collider2D::Reset();
    m_AutoTiling = false;
    m_EdgeRadius = 0.0f;
    m_Size = Vector2f(1.0f, 1.0f);
}

void BoxCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    if (!std::isfinite(m_Size.x) || !std::isfinite(m_Size.y))
        m_Size = Vector2f(1.0f, 1.0f);
    else
        m_Size = Vector2f(std::max(0.0001f, m_Size.x), std::max(0.0001f, m_Size.y));
    if (!std::isfinite(m_EdgeRadius))
        m_EdgeRadius = 0.0f;
    else
        m_EdgeRadius = m_EdgeRadius < 0.0f ? 0.0f : (m_EdgeRadius > 1000000.0f ? 1000000.0f : m_EdgeRadius);
}

void BoxCollider2D::SetSize(const Vector2f& size)
{
    const float dx = size.x - m_Size.x;
    const float dy = size.y - m_Size.y;
    if (dx * dx + dy * dy <= 0.00001f * 0.00001f)
        return;
    m_Size = Vector2f(std::max(0.0001f, size.x), std::max(0.0001f, size.y));
    RecreateShapes(nullptr);
}

void BoxCollider2D::SetEdgeRadius(float radius)
{
    if (std::fabs(radius - m_EdgeRadius) <= 0.000001f)
        return;
    m_EdgeRadius = radius < 0.0f ? 0.0f : (radius > 1000000.0f ? 1000000.0f : radius);
    if (HasShapes())
        RecreateShapes(nullptr);
}

void BoxCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    // No polygon type exists in this player yet: nothing reaches here.
    (void)polygon;
}

bool BoxCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    const float hw = m_Size.x * 0.5f;
    const float hh = m_Size.y * 0.5f;
    // Counter-clockwise from the lower left. Auto tiling needs the sprite renderer's
    // outline, which this player does not have yet: the plain box is used.
    const Vector2f corners[4] = {{m_Offset.x - hw, m_Offset.y - hh}, {m_Offset.x + hw, m_Offset.y - hh}, {m_Offset.x + hw, m_Offset.y + hh},
        {m_Offset.x - hw, m_Offset.y + hh}};
    Vector2f mapped[4];
    for (int i = 0; i < 4; ++i)
    {
        const float x = corners[i].x;
        const float y = corners[i].y;
        mapped[i] = Vector2f(relative.Get(0, 0) * x + relative.Get(0, 1) * y + relative.Get(0, 3),
            relative.Get(1, 0) * x + relative.Get(1, 1) * y + relative.Get(1, 3));
    }
    if (IsValidPolygonPointSet(mapped, 4, kBoxWeldDistanceSquared))
    {
        if (b2PolygonShape* polygon = static_cast<b2PolygonShape*>(NewPolygonShape()))
        {
            b2Vec2 points[4];
            for (int i = 0; i < 4; ++i)
                points[i] = b2Vec2(mapped[i].x, mapped[i].y);
            polygon->Set(points, 4);
            polygon->m_radius = m_EdgeRadius + GetPolygonRadius();
            shapes.push_back(polygon);
        }
    }
    if (shapes.empty())
    {
        m_ErrorState = 1;
        return false;
    }
    return true;
}

template<class TransferFunction>
void BoxCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_SpriteTilingProperty, "m_SpriteTilingProperty", 0x800011);
    transfer.Transfer(m_AutoTiling, "m_AutoTiling", 0x800000);
    NormalizeStoredBools(transfer, m_AutoTiling, m_SpriteTilingProperty.adaptiveTiling);
    transfer.Align();
    transfer.Transfer(m_Size, "m_Size", 0x200000);
    transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            transfer.Transfer(m_Offset, "m_Center");
            if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BoxCollider2D)

void RegisterBoxCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &BoxCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord, "BoxCollider2D", "", 61, int32_t(sizeof(BoxCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<BoxCollider2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

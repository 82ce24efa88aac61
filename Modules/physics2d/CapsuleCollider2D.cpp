/*
 * Fits a single capsule into a box given by size, offset and direction. SetSize and SetDirection
 * store a changed value and then call RecreateShapes, while GenerateShapes works from the stored
 * fields alone. It maps the midpoints of the box's four sides through the matrix and measures the
 * result, so scale and rotation are already part of the lengths from which it takes the radius and
 * the end centres.
 */
#include "Modules/physics2d/CapsuleCollider2D.h"

#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>

TypeRecord CapsuleCollider2D::s_TypeRecord;

namespace
{
constexpr float kMinimumCapsuleSize = 0.0001f;
constexpr float kCapsuleAxisEpsilon = 1.1920929e-7f;

// At least the minimum size; NaN gives the minimum.
float AtLeastMinimumSize(float value)
{
    return value > kMinimumCapsuleSize ? value : kMinimumCapsuleSize;
}

// Treats the point as lying at z = 0 and drops the resulting z, which projects a tilted collider
// onto the XY plane.
b2Vec2 TransformCapsulePoint(const Matrix4x4f& m, float x, float y)
{
    const Vector3f p = m.MultiplyPoint3(Vector3f(x, y, 0.0f));
    return b2Vec2(p.x, p.y);
}

// The axis from a to b, normalised unless it is too short; its length.
b2Vec2 CapsuleAxis(const b2Vec2& a, const b2Vec2& b, float* length)
{
    b2Vec2 axis = b - a;
    *length = axis.Length();
    // Dividing by a length near zero would blow the axis up. The axis stays tiny instead and the
    // length reads as exactly 0.
    if (*length < kCapsuleAxisEpsilon)
        *length = 0.0f;
    else
        axis = (1.0f / *length) * axis;
    return axis;
}
} // namespace

CapsuleCollider2D::CapsuleCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
}

CapsuleCollider2D::~CapsuleCollider2D() = default;

void CapsuleCollider2D::Reset()
{
    Collider2D::Reset();
    m_Size = Vector2f(0.5f, 1.0f);
    m_Direction = 0;
}

void CapsuleCollider2D::ResetWithContext()
{
    // Stored as fitted; the shapes are made when the collider wakes.
    const GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject == nullptr || !gameObject->GetRendererLocalBounds(bounds))
        return;
    m_Size = Vector2f(2.0f * bounds.m_Extent.x, 2.0f * bounds.m_Extent.y);
    m_Offset = Vector2f(bounds.m_Center.x, bounds.m_Center.y);
}

void CapsuleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    // Tested first because infinity would pass the minimum-size clamp. One bad axis replaces both.
    if (!std::isfinite(m_Size.x) || !std::isfinite(m_Size.y))
        m_Size = Vector2f(1.0f, 1.0f);
    else
        m_Size = Vector2f(AtLeastMinimumSize(m_Size.x), AtLeastMinimumSize(m_Size.y));
    // The unsigned cast turns negatives into huge values (-1 becomes 4294967295), so one
    // comparison rejects everything but 0 and 1.
    if (uint32_t(m_Direction) > 1)
        m_Direction = 0;
}

template<class TransferFunction>
void CapsuleCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size", 0x200000);
    transfer.Transfer(m_Direction, "m_Direction");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider2D)

void CapsuleCollider2D::SetSize(const Vector2f& size)
{
    const float dx = size.x - m_Size.x;
    const float dy = size.y - m_Size.y;
    // The limit is 0.00001 squared, held against the squared length of the change over both axes
    // together.
    if (dx * dx + dy * dy <= 1e-10f)
        return;
    m_Size = Vector2f(AtLeastMinimumSize(size.x), AtLeastMinimumSize(size.y));
    RecreateShapes(nullptr);
}

void CapsuleCollider2D::SetDirection(int32_t direction)
{
    if (direction == m_Direction)
        return;
    m_Direction = direction;
    RecreateShapes(nullptr);
}

bool CapsuleCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    const float ox = m_Offset.x;
    const float oy = m_Offset.y;
    const float w = m_Size.x;
    const float h = m_Size.y;
    const b2Vec2 left = TransformCapsulePoint(relative, ox - w * 0.5f, oy);
    const b2Vec2 right = TransformCapsulePoint(relative, ox + w * 0.5f, oy);
    const b2Vec2 bottom = TransformCapsulePoint(relative, ox, oy - h * 0.5f);
    const b2Vec2 top = TransformCapsulePoint(relative, ox, oy + h * 0.5f);
    float width = 0.0f;
    float height = 0.0f;
    const b2Vec2 across = CapsuleAxis(left, right, &width);
    const b2Vec2 along = CapsuleAxis(bottom, top, &height);
    // Any direction other than 0 is built as horizontal.
    const bool vertical = m_Direction == 0;
    const float radius = (vertical ? width : height) * 0.5f;
    // 6.25e-6 is 0.0025 squared, so a mapped cross width under 0.005 yields no capsule and sets
    // the error state.
    if (radius * radius < 6.25e-6f)
    {
        SetErrorState(1);
        return false;
    }
    b2Vec2 first, second;
    if (vertical)
    {
        // The end centres move in by the radius so that the caps touch the box: width 1 and height
        // 3 give an inset of 0.5 and centres 2 apart. When the box is not taller than wide, the
        // inset stops just short of half the height, leaving the centres 0.0001 apart instead of
        // crossing over. Width 2 and height 1 thus give almost a circle of radius 1, which reaches
        // beyond the height.
        const float inset = width < height ? radius : (height - 0.0001f) * 0.5f;
        first = bottom + inset * along;
        second = top - inset * along;
    }
    else
    {
        // The same rule with the axes swapped: width 4 and height 2 give radius 1 and centres 2
        // apart.
        const float inset = width > height ? radius : (width - 0.0001f) * 0.5f;
        first = left + inset * across;
        second = right - inset * across;
    }
    b2CapsuleShape* capsule = static_cast<b2CapsuleShape*>(NewCapsuleShape());
    if (capsule == nullptr)
        return false;
    capsule->SetEnds(first, second, radius);
    shapes.push_back(capsule);
    return true;
}

void RegisterCapsuleCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CapsuleCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord,
        "CapsuleCollider2D", "", 70, int32_t(sizeof(CapsuleCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<CapsuleCollider2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

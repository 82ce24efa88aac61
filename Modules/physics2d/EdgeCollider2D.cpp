/*
 * Turns a list of local points into one open chain shape. Points set at run time go through
 * AssignPoints, which replaces non-finite ones and asks for new shapes, while loaded points are
 * repaired in CheckConsistency. GenerateShapes moves the points into the body's space, welds close
 * neighbours and needs at least two survivors; otherwise it sets error state 1 and makes nothing.
 */
#include "Modules/physics2d/EdgeCollider2D.h"

#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/sprites/Polygon2D.h"

#include <cmath>

TypeRecord EdgeCollider2D::s_TypeRecord;

namespace
{
// Points closer than this (squared) to the last kept point are dropped.
constexpr float kEdgeWeldDistanceSquared = 5.025e-5f;
// Paths of up to this many points are transformed on the stack.
constexpr size_t kEdgeStackPoints = 250;

// One bad coordinate sends the whole point to the origin, so the number of points does not change.
Vector2f FinitePoint(const Vector2f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) ? p : Vector2f(0.0f, 0.0f);
}

float ClampEdgeRadius(float radius)
{
    // Written as a negated test so that NaN ends up at 0 along with negative values.
    if (!(radius > 0.0f))
        return 0.0f;
    return radius > 1000000.0f ? 1000000.0f : radius;
}
} // namespace

EdgeCollider2D::EdgeCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
}

EdgeCollider2D::~EdgeCollider2D() = default;

void EdgeCollider2D::Reset()
{
    Collider2D::Reset();
    m_EdgeRadius = 0.0f;
    m_Points.clear();
    m_Points.push_back(Vector2f(-0.5f, 0.0f));
    m_Points.push_back(Vector2f(0.5f, 0.0f));
}

void EdgeCollider2D::ResetWithContext()
{
    // One segment across the bounds at their centre height; bounds too thin along x
    // keep the default segment.
    const GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject == nullptr || !gameObject->GetRendererLocalBounds(bounds))
        return;
    if (bounds.m_Extent.x < 5.025e-5f)
    {
        m_Points.clear();
        m_Points.push_back(Vector2f(-0.5f, 0.0f));
        m_Points.push_back(Vector2f(0.5f, 0.0f));
        return;
    }
    // With a centre x of 2 and an extent of 0.5, the segment runs from 1.5 to 2.5.
    const Vector2f points[2] = {Vector2f(bounds.m_Center.x - bounds.m_Extent.x, bounds.m_Center.y),
        Vector2f(bounds.m_Center.x + bounds.m_Extent.x, bounds.m_Center.y)};
    AssignPoints(points, 2);
}

void EdgeCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    // An infinite radius becomes 0 here, whereas ClampEdgeRadius alone would turn positive
    // infinity into 1000000.
    m_EdgeRadius = std::isfinite(m_EdgeRadius) ? ClampEdgeRadius(m_EdgeRadius) : 0.0f;
    for (Vector2f& point : m_Points)
        point = FinitePoint(point);
}

template<class TransferFunction>
void EdgeCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
    TransferPointArray(transfer, m_Points, "m_Points");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(EdgeCollider2D)

void EdgeCollider2D::SetEdgeRadius(float radius)
{
    if (std::fabs(radius - m_EdgeRadius) <= 0.000001f)
        return;
    m_EdgeRadius = ClampEdgeRadius(radius);
    // Without shapes the radius is only stored; the next GenerateShapes picks it up.
    if (HasShapes())
        RecreateShapes(nullptr);
}

bool EdgeCollider2D::SetPoints(const Vector2f* points, size_t count)
{
    // Too few points are refused and the old ones stay.
    if (count < 2)
        return false;
    AssignPoints(points, count);
    return true;
}

void EdgeCollider2D::AssignPoints(const Vector2f* points, size_t count)
{
    // The old points go before the new ones are read, so the input must not point into m_Points.
    m_Points.clear();
    m_Points.reserve(count);
    for (size_t i = 0; i < count; ++i)
        m_Points.push_back(FinitePoint(points[i]));
    RecreateShapes(nullptr);
}

void EdgeCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    // Only the first path is used, as an open line: no edge joins its last point to its first. A
    // path with fewer than two points leaves the collider unchanged.
    if (polygon.GetPathCount() > 0 && polygon.GetPath(0).size() > 1)
        AssignPoints(polygon.GetPath(0).data(), polygon.GetPath(0).size());
}

bool EdgeCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    if (m_Points.size() < 2)
    {
        SetErrorState(1);
        return false;
    }
    b2Vec2 onStack[kEdgeStackPoints];
    dynamic_array<b2Vec2> onHeap(kMemTempAlloc);
    b2Vec2* kept = onStack;
    // Sized for the case that no point is welded: 250 points still fit on the stack, 251 go to the
    // temporary allocator.
    if (m_Points.size() > kEdgeStackPoints)
    {
        onHeap.resize_uninitialized(m_Points.size());
        kept = onHeap.data();
    }
    int32_t count = 0;
    for (const Vector2f& point : m_Points)
    {
        // The offset is added in local space, so the matrix rotates and scales it along with the
        // point.
        const Vector3f p = relative.MultiplyPoint3(Vector3f(point.x + m_Offset.x, point.y + m_Offset.y, 0.0f));
        const b2Vec2 q(p.x, p.y);
        // Compared with the last kept point, in body space after scaling. A step of 0.005 (2.5e-5
        // squared) is dropped and one of 0.008 (6.4e-5) kept; the limit lies near 0.0071.
        if (count == 0 || b2DistanceSquared(kept[count - 1], q) > kEdgeWeldDistanceSquared)
            kept[count++] = q;
    }
    // Even a long list can shrink to a single point, for example when the scale is tiny.
    if (count < 2)
    {
        SetErrorState(1);
        return false;
    }
    b2ChainShape* chain = static_cast<b2ChainShape*>(NewChainShape());
    if (chain == nullptr)
        return false;
    chain->CreateChain(kept, count);
    chain->m_radius = m_EdgeRadius + GetPolygonRadius();
    shapes.push_back(chain);
    return true;
}

void RegisterEdgeCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&EdgeCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord,
        "EdgeCollider2D", "", 68, int32_t(sizeof(EdgeCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<EdgeCollider2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

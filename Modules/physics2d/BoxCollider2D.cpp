/*
 * Turns a stored size, offset and edge radius into convex box polygons, one for a plain box or one
 * for each usable tile of a tiled sprite. The setters and OnSetPolygon2D store the new values
 * first and then call RecreateShapes, because GenerateShapes reads nothing but the stored fields.
 * Resetting, consistency checks and Transfer write the fields without requesting new shapes
 * themselves. One static type record ties the class to its message callback and its registration.
 */
#include "Modules/physics2d/BoxCollider2D.h"

#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/sprites/Polygon2D.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>

#include <cmath>

TypeRecord BoxCollider2D::s_TypeRecord;

namespace
{
// Equals 0.0025 * 0.0025, the square of the tiling tolerance below, since the point check takes a
// squared distance. A change to one length needs the matching change to the other.
constexpr float kBoxWeldDistanceSquared = 0.00000625f;
constexpr float kBoxTilingTolerance = 0.0025f;
}

BoxCollider2D::BoxCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
}

BoxCollider2D::~BoxCollider2D() = default;

void BoxCollider2D::Reset()
{
    Collider2D::Reset();
    SpriteTilingTracker::Reset();
    m_EdgeRadius = 0.0f;
    m_Size = Vector2f(1.0f, 1.0f);
}

void BoxCollider2D::ResetWithContext()
{
    GameObject* gameObject = GetGameObjectPtr();
    UpdateFromRenderer(gameObject);
    AABB bounds;
    if (gameObject != nullptr && GetRendererBounds(gameObject, bounds))
    {
        // Extents are half sizes, hence the doubling: an extent of 1.5 gives a size of 3. Without
        // renderer bounds the size and offset stay as they were.
        m_Size = Vector2f(2.0f * bounds.m_Extent.x, 2.0f * bounds.m_Extent.y);
        m_Offset = Vector2f(bounds.m_Center.x, bounds.m_Center.y);
    }
}

void BoxCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    // One non-finite axis replaces both, so (3, NaN) becomes (1, 1), while (3, -2) keeps its good
    // axis and becomes (3, 0.0001).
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
    // Compares the squared length of the whole difference, which avoids a square root. A change of
    // 0.000008 on both axes sums to 1.28e-10, above the limit of 1e-10, and so counts although
    // neither axis alone would.
    if (dx * dx + dy * dy <= 0.00001f * 0.00001f)
        return;
    // The limit has to be the first argument: std::max returns its first argument when the second
    // is NaN, so a NaN axis becomes 0.0001.
    m_Size = Vector2f(std::max(0.0001f, size.x), std::max(0.0001f, size.y));
    RecreateShapes(nullptr);
}

void BoxCollider2D::SetEdgeRadius(float radius)
{
    if (std::fabs(radius - m_EdgeRadius) <= 0.000001f)
        return;
    m_EdgeRadius = radius < 0.0f ? 0.0f : (radius > 1000000.0f ? 1000000.0f : radius);
    // With no shapes yet there is nothing to replace; the stored radius is picked up by the next
    // GenerateShapes.
    if (HasShapes())
        RecreateShapes(nullptr);
}

// Fits the box to the bounding rectangle of all the polygon's points. Points spanning x 1 to 3 and
// y 0 to 4 give offset (2, 2) and size (2, 4).
void BoxCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    // Without points the limits below would stay infinite and the centre would come out as NaN.
    if (polygon.GetTotalPointCount() == 0)
        return;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Polygon2D::Path& path : polygon.m_Paths)
        for (const Vector2f& point : path)
        {
            minX = std::min(minX, point.x);
            minY = std::min(minY, point.y);
            maxX = std::max(maxX, point.x);
            maxY = std::max(maxY, point.y);
        }
    // Set before the size test, so a polygon that moved but kept its size still updates the
    // offset.
    SetOffset(Vector2f((minX + maxX) * 0.5f, (minY + maxY) * 0.5f));
    const float w = maxX - minX;
    const float h = maxY - minY;
    const float dx = w - m_Size.x;
    const float dy = h - m_Size.y;
    if (dx * dx + dy * dy <= 0.00001f * 0.00001f)
        return;
    m_Size = Vector2f(std::max(0.0001f, w), std::max(0.0001f, h));
    RecreateShapes(nullptr);
}

// Appends polygons to shapes, with corners mapped through relative. An inactive or absent
// GameObject gives false without touching the error state, whereas finding no usable box also sets
// it to 1.
bool BoxCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    const float hw = m_Size.x * 0.5f;
    const float hh = m_Size.y * 0.5f;
    // Counter-clockwise from the lower left.
    const Vector2f corners[4] = {{m_Offset.x - hw, m_Offset.y - hh}, {m_Offset.x + hw, m_Offset.y - hh}, {m_Offset.x + hw, m_Offset.y + hh},
        {m_Offset.x - hw, m_Offset.y + hh}};
    Polygon2D tiles;
    const SpriteTilingServices* services = GetSpriteTilingServices();
    if (IsTilingActive() && services != nullptr && services->generateTilingOutline != nullptr)
    {
        JobWaitHandle fence = services->generateTilingOutline(m_SpriteTilingProperty, corners[0], corners[2], tiles, kBoxTilingTolerance);
        // The outline may come from a job that writes to the local tiles, so it must finish before
        // the paths are read.
        if (!fence.IsEmpty())
            WaitForJobs(fence);
    }
    else
        tiles.SetPoints(corners, 4);
    // The edge radius is added as it is, not scaled by relative, which affects the corners alone.
    const float radius = m_EdgeRadius + GetPolygonRadius();
    for (const Polygon2D::Path& path : tiles.m_Paths)
    {
        if (path.size() < 4)
            continue;
        Vector2f mapped[4];
        for (int i = 0; i < 4; ++i)
        {
            const float x = path[size_t(i)].x;
            const float y = path[size_t(i)].y;
            // The points lie at z = 0, so the matrix's third column drops out and the translation
            // comes from column 3.
            mapped[i] = Vector2f(relative.Get(0, 0) * x + relative.Get(0, 1) * y + relative.Get(0, 3),
                relative.Get(1, 0) * x + relative.Get(1, 1) * y + relative.Get(1, 3));
        }
        // Checked after mapping, because a scale in relative can bring together corners that were
        // well apart. A rejected tile is skipped and the others still count.
        if (!IsValidPolygonPointSet(mapped, 4, kBoxWeldDistanceSquared))
            continue;
        b2PolygonShape* polygon = static_cast<b2PolygonShape*>(NewPolygonShape());
        if (polygon == nullptr)
            break;
        b2Vec2 points[4];
        for (int i = 0; i < 4; ++i)
            points[i] = b2Vec2(mapped[i].x, mapped[i].y);
        polygon->Set(points, 4);
        polygon->m_radius = radius;
        shapes.push_back(polygon);
    }
    // Tests the caller's whole array, so polygons added before a failed allocation are kept and
    // still count as success.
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
            // Data of version 1 holds the offset under the name m_Center. This overwrites what the
            // base transfer left in m_Offset, so it has to come after it.
            transfer.Transfer(m_Offset, "m_Center");
            if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BoxCollider2D)

void BoxCollider2D::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&BoxCollider2D::s_TypeRecord, kOnSpriteTilingPropertyChange,
        [](Object* receiver, int32_t, MessageData& data) { static_cast<BoxCollider2D*>(receiver)->SetTilingProperty(PropertyOfMessage(data)); },
        kOnSpriteTilingPropertyChange.parameterType);
}

void RegisterBoxCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &BoxCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord, "BoxCollider2D", "", 61, int32_t(sizeof(BoxCollider2D)), false, true);
    // The factory and class initialiser must be in place before the record is handed to
    // RegisterType.
    s_Info.factory = ProduceObjectOfClass<BoxCollider2D>;
    s_Info.initializeClass = BoxCollider2D::InitializeClass;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Keeps a set of polygon paths and turns them into physics shapes for the collider itself or into
 * integer paths for a composite. The paths come from a sprite, a generated primitive, stored data
 * or another polygon, and edits that must show in the physics end in OnPathsChanged, which cleans
 * them and rebuilds the shapes. GenerateShapes and GeneratePaths apply the same entry checks and,
 * with tiling active, work on a temporary tiled copy, so m_Points stays the untiled source.
 */
#include "Modules/physics2d/PolygonCollider2D.h"

#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Modules/physics2d/StoredBool.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"

TypeRecord PolygonCollider2D::s_TypeRecord;

namespace
{
// Tessellated pieces closer than this merge their points.
constexpr float kPolygonPieceDistance = 0.0025f;
} // namespace

PolygonCollider2D::PolygonCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
{
    m_Points.m_Paths.set_memory_label(label);
}

PolygonCollider2D::~PolygonCollider2D() = default;

void PolygonCollider2D::Reset()
{
    Collider2D::Reset();
    SpriteTilingTracker::Reset();
    m_Points.SetPathCount(0);
}

void PolygonCollider2D::ResetWithContext()
{
    // The sprite's shape when a sprite renderer shows one that gives a path; otherwise a
    // pentagon over the renderer's bounds, else the unit pentagon.
    GameObject* gameObject = GetGameObjectPtr();
    const SpriteRenderer* spriteRenderer = gameObject != nullptr ? gameObject->QueryComponent<SpriteRenderer>() : nullptr;
    const Sprite* sprite = spriteRenderer != nullptr ? PPtr<Sprite>(spriteRenderer->GetSprite()).Get() : nullptr;
    bool fromSprite = false;
    if (sprite != nullptr)
    {
        // A sprite may yield no outline, so success is judged by the path count afterwards; zero
        // paths leads to the pentagon below.
        m_Points.CreateFromSprite(*sprite, Vector2f(0.0f, 0.0f), 200, true, 0.25f);
        fromSprite = m_Points.GetPathCount() > 0;
    }
    if (!fromSprite)
    {
        AABB bounds;
        if (gameObject != nullptr && gameObject->GetRendererLocalBounds(bounds))
        {
            // The larger extent scales both axes, which keeps the pentagon regular: extents of 2
            // and 0.5 give a scale of 2. Bounds without size fall back to 1 so that the points
            // don't collapse into one.
            const float extent = std::max(bounds.m_Extent.x, bounds.m_Extent.y);
            const float scale = extent > 0.0f ? extent : 1.0f;
            m_Points.CreateEllipse(5, Vector2f(scale, scale), Vector2f(bounds.m_Center.x, bounds.m_Center.y));
        }
        else
            m_Points.CreateEllipse(5, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    }
    UpdateFromRenderer(gameObject);
}

void PolygonCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Points.RemoveNonFinite();
}

template<class TransferFunction>
void PolygonCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_SpriteTilingProperty, "m_SpriteTilingProperty", 0x800011);
    transfer.Transfer(m_AutoTiling, "m_AutoTiling", 0x800000);
    NormalizeStoredBools(transfer, m_AutoTiling, m_SpriteTilingProperty.adaptiveTiling);
    // Pads the stream after the one-byte flag so that the paths start aligned. The call order in
    // this function is the stored layout, so moving a line changes the format.
    transfer.Align();
    transfer.Transfer(m_Points, "m_Points");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PolygonCollider2D)

void PolygonCollider2D::InitializeClass()
{
    // Data stored under the name m_Poly is still read into m_Points.
    RegisterRenamedSerializedField("PolygonCollider2D", "m_Poly", "m_Points");
    GetMessageHandler().RegisterMessageCallback(&PolygonCollider2D::s_TypeRecord, kOnSpriteTilingPropertyChange,
        [](Object* receiver, int32_t, MessageData& data) { static_cast<PolygonCollider2D*>(receiver)->SetTilingProperty(PropertyOfMessage(data)); },
        kOnSpriteTilingPropertyChange.parameterType);
}

// Fills the given polygon with the tiled form of m_Points. False means the tiling service is
// absent, and both callers then continue with the untiled paths. True says only that generation
// ran: the result can still be empty, so callers test it after the union.
bool PolygonCollider2D::TilePaths(Polygon2D& tiled) const
{
    const SpriteTilingServices* services = GetSpriteTilingServices();
    if (services == nullptr || services->generateTiledColliderPaths == nullptr)
        return false;
    JobWaitHandle fence = services->generateTiledColliderPaths(m_SpriteTilingProperty, 3, m_Points, tiled, kPolygonPieceDistance);
    // The work may still be writing into the caller's local polygon, so it has to finish before
    // this returns.
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    return true;
}

void PolygonCollider2D::OnPathsChanged()
{
    // Non-finite points go first because the rebuild reads m_Points directly.
    m_Points.RemoveNonFinite();
    RecreateShapes(nullptr);
}

void PolygonCollider2D::CreatePrimitive(int32_t sides, const Vector2f& scale, const Vector2f& offset, bool recreate)
{
    m_Points.CreateEllipse(sides, scale, offset);
    // Without recreate only the stored paths change; the existing shapes keep the old outline
    // until something else rebuilds them.
    if (recreate)
        OnPathsChanged();
}

void PolygonCollider2D::OnSetPolygon2D(const Polygon2D& polygon)
{
    // An empty polygon is ignored rather than clearing the collider. Otherwise just path 0 is
    // replaced from the source's path 0: a collider with three paths keeps its second and third.
    if (polygon.GetPathCount() == 0)
        return;
    // SetPath writes to an existing index, so a collider without paths first gets one.
    if (m_Points.GetPathCount() == 0)
        m_Points.SetPathCount(1);
    m_Points.SetPath(0, polygon.GetPath(0).data(), polygon.GetPath(0).size());
    OnPathsChanged();
}

bool PolygonCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    // Only the first path is tested, as a polygon needs three points to enclose an area; later
    // paths are left to the generation step. An inactive object returned earlier without touching
    // the error state, whereas this case records one.
    if (m_Points.GetPathCount() == 0 || m_Points.GetPath(0).size() < 3)
    {
        SetErrorState(1);
        return false;
    }
    // Starts from the current state, is passed by pointer to the generator and is stored back
    // whether or not shapes were made.
    int32_t errorState = GetErrorState();
    Polygon2D tiled;
    if (IsTilingActive() && TilePaths(tiled))
    {
        ColliderIntPaths tiles;
        // Identity and a zero offset keep the tiles in local space, because GeneratePolygonShapes
        // below applies the relative matrix and m_Offset. Passing them here too would apply them
        // twice.
        ConvertToIntPaths(tiled, tiles, Matrix4x4f::identity, Vector2f(0.0f, 0.0f));
        ColliderIntPaths united;
        // Neighbouring tiles are merged into common outlines before shapes are made, so edges
        // shared between tiles don't become separate pieces.
        UnionAndCleanPaths(tiles, united);
        if (united.empty())
        {
            SetErrorState(1);
            return false;
        }
        // The tiled polygon is reused as the output and now holds the united outlines in place of
        // the raw tiles.
        ConvertFromIntPaths(united, tiled, 1e-7f);
        const bool made = GeneratePolygonShapes(shapes, tiled, relative, m_Offset, &errorState, kPolygonPieceDistance);
        SetErrorState(errorState);
        return made;
    }
    const bool made = GeneratePolygonShapes(shapes, m_Points, relative, m_Offset, &errorState, kPolygonPieceDistance);
    SetErrorState(errorState);
    return made;
}

bool PolygonCollider2D::GeneratePaths(ColliderIntPaths& paths, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    if (m_Points.GetPathCount() == 0 || m_Points.GetPath(0).size() < 3)
    {
        SetErrorState(1);
        return false;
    }
    Polygon2D tiled;
    if (IsTilingActive() && TilePaths(tiled))
    {
        ColliderIntPaths tiles;
        // Unlike in GenerateShapes, the matrix and offset go in here, since these integer paths
        // are the final result and no later step in this function would apply them.
        ConvertToIntPaths(tiled, tiles, relative, m_Offset);
        UnionAndCleanPaths(tiles, paths);
        return !paths.empty();
    }
    // The composite unites a member's paths itself.
    ConvertToIntPaths(m_Points, paths, relative, m_Offset);
    return !paths.empty();
}

void RegisterPolygonCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PolygonCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord,
        "PolygonCollider2D", "", 60, int32_t(sizeof(PolygonCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<PolygonCollider2D>;
    // This hook brings in the field rename and the tiling message callback; without it neither
    // would be registered for the type.
    s_Info.initializeClass = PolygonCollider2D::InitializeClass;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

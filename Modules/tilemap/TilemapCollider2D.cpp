/*
 * Turns the cells of a tilemap into 2D physics geometry, either as fixtures of its own or as paths
 * handed to a composite collider. A full build walks the whole map in GenerateShapes or
 * GeneratePaths. Single edits arrive as messages before and after a cell changes, are queued as
 * removal (kind 1) and addition (kind 0) records, and are applied in order in LateUpdate. Both
 * routes get their outlines from BuildTilePaths. m_ShapeRanges ties each cell to its inclusive
 * range of fixture indices, so it has to follow every removal and addition in the fixture list.
 */
#include "Modules/tilemap/TilemapCollider2D.h"

#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/sprites/Sprite.h"

#include <polyclipping/clipper.hpp>

TypeRecord TilemapCollider2D::s_TypeRecord;

namespace
{
// Cell changes that move geometry: tile data, the transform matrix, the collider type
// (and the tilemap-wide geometry bit).
constexpr uint32_t kGeometryChangeMask = 0x8B0004;
// Shared by the full build and the single-cell edits, so that an edited cell is cut into shapes
// with the same tolerance as in a full build.
constexpr float kShapeTolerance = 0.0025f;

// A component without a game object counts as inactive. Only the game object's state is asked, not
// whether the component itself is enabled.
bool IsActive(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

// Combines clip into subject in place. An empty subject is not added: a union then yields the clip
// paths alone and a difference yields nothing. The result goes to a separate list because subject
// is still an input while Execute runs.
void Unite(ClipperLib::Paths& subject, const ClipperLib::Paths& clip, ClipperLib::ClipType type)
{
    ClipperLib::Clipper clipper(0);
    if (!subject.empty())
        clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    subject.swap(result);
}

// Copies coordinates one to one without scaling; turning floats into integers is left to
// ToClipperPaths.
ClipperLib::Paths ToClipper(const ColliderIntPaths& paths)
{
    ClipperLib::Paths out(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        for (const ColliderIntPoint& point : paths[i])
            out[i].push_back(ClipperLib::IntPoint(point.X, point.Y));
    return out;
}

ColliderIntPaths FromClipper(const ClipperLib::Paths& paths)
{
    ColliderIntPaths out(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        for (const ClipperLib::IntPoint& point : paths[i])
            out[i].push_back(ColliderIntPoint{point.X, point.Y});
    return out;
}
} // namespace

TilemapCollider2D::TilemapCollider2D(MemoryLabel label, CreationMode mode) : Collider2D(label, mode)
{
    // The list node is a member and points back at this object, so it has to be off the update
    // list before the object is freed. Deactivate, RemoveFromManager and the destructor each
    // remove it, so removal can be asked for a node that has already left.
    m_LateUpdateNode.behaviour = this;
}

TilemapCollider2D::~TilemapCollider2D()
{
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
}

void TilemapCollider2D::Deactivate(int32_t mode)
{
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    Collider2D::Deactivate(mode);
}

void TilemapCollider2D::Awake(int32_t mode)
{
    // Looked up before the base Awake, so that a shape build started from there finds the tilemap;
    // GenerateShapes gives up without one.
    if (IsActive(*this))
        m_Tilemap = GetGameObjectPtr()->QueryComponent<Tilemap>();
    Collider2D::Awake(mode);
}

void TilemapCollider2D::Reset()
{
    Collider2D::Reset();
    m_Changes.clear();
    // The outline cache is dropped here but kept by DestroyShapes, because outlines depend on the
    // sprite and not on the fixtures.
    m_SpriteOutlines.clear();
    m_ShapeRanges.clear();
}

void TilemapCollider2D::AddToManager()
{
    Collider2D::AddToManager();
    if (BehaviourUpdateList* list = GetLateUpdateBehaviourManager())
        list->AddBehaviour(m_LateUpdateNode, -1);
}

void TilemapCollider2D::RemoveFromManager()
{
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    Collider2D::RemoveFromManager();
}

// Once the fixtures are gone their index ranges mean nothing, and queued edits no longer have an
// old state to be applied to, so both are emptied along with them.
void TilemapCollider2D::DestroyShapes(int32_t mode, bool dispatchNow)
{
    Collider2D::DestroyShapes(mode, dispatchNow);
    m_Changes.clear();
    m_ShapeRanges.clear();
}

void TilemapCollider2D::LateUpdate()
{
    if (m_FullRebuildPending)
    {
        // Cleared before the rebuild, so that a request made while it runs is kept for the next
        // LateUpdate.
        m_FullRebuildPending = false;
        RecreateShapes(nullptr);
        return;
    }
    ProcessTileChanges();
}

void TilemapCollider2D::RequestFullRebuild()
{
    // A full rebuild reads the current map, which makes the edits queued so far redundant.
    m_Changes.clear();
    m_FullRebuildPending = true;
}

// Paths -------------------------------------------------------------------------

bool TilemapCollider2D::BuildTilePaths(const Vector3Int& cell, int32_t sprite, const Matrix4x4f& matrix, int32_t colliderType, Polygon2D& paths)
{
    if (m_Tilemap == nullptr || colliderType == 0)
        return false;
    // The caller may pass a polygon that already holds other cells' paths, as BuildCompositePaths
    // does. Only paths from this index on are moved into place at the end; without it, earlier
    // cells would be shifted again.
    const size_t first = paths.GetPathCount();
    if (colliderType == 1)
    {
        const Sprite* resolved = sprite != 0 ? PPtr<Sprite>(sprite).Get() : nullptr;
        if (resolved == nullptr)
            return false;
        // Physics shapes stored with the sprite win; an outline is generated only for a sprite
        // that has none.
        if (resolved->GetPhysicsShapeCount() > 0)
        {
            for (int32_t s = 0; s < resolved->GetPhysicsShapeCount(); ++s)
            {
                const std::vector<Vector2f>& shape = resolved->GetPhysicsShape(s);
                paths.SetPathCount(int64_t(paths.GetPathCount()) + 1);
                paths.SetPath(int64_t(paths.GetPathCount()) - 1, shape.data(), shape.size());
            }
        }
        else
        {
            // Outlines are generated once per sprite id and kept in sprite space, before any tile
            // matrix. An empty result is cached too, so a sprite without an outline is not traced
            // again for every cell that uses it.
            auto [it, inserted] = m_SpriteOutlines.try_emplace(sprite);
            if (inserted)
            {
                Sprite::OutlineList outlines(kMemPhysics2D);
                resolved->GenerateOutline(200, true, outlines, -1, 0.25f);
                for (const dynamic_array<Vector2f>& outline : outlines)
                {
                    it->second.SetPathCount(int64_t(it->second.GetPathCount()) + 1);
                    it->second.SetPath(int64_t(it->second.GetPathCount()) - 1, outline.data(), outline.size());
                }
            }
            if (it->second.GetPathCount() == 0)
                return false;
            for (const Polygon2D::Path& path : it->second.m_Paths)
            {
                paths.SetPathCount(int64_t(paths.GetPathCount()) + 1);
                paths.SetPath(int64_t(paths.GetPathCount()) - 1, path.data(), path.size());
            }
        }
    }
    else if (colliderType == 2)
    {
        // Layout vertices are four floats apart, with x and y first. They are centred on the cell
        // and scaled to its size: with a centre of 0.5 and a cell size of 2, a vertex at x = 1
        // becomes (1 - 0.5) * 2 = 1.
        const int32_t n = m_Tilemap->GetLayoutCellVertexCount();
        const float* v = m_Tilemap->GetLayoutCellVertices();
        if (v == nullptr || n < 2)
            return false;
        const Vector3f c = m_Tilemap->GetLayoutCellCenter();
        const Vector3f size = m_Tilemap->GetCellSize();
        std::vector<Vector2f> points(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            points[size_t(i)] = Vector2f((v[4 * i] - c.x) * size.x, (v[4 * i + 1] - c.y) * size.y);
        paths.SetPathCount(int64_t(paths.GetPathCount()) + 1);
        paths.SetPath(int64_t(paths.GetPathCount()) - 1, points.data(), points.size());
    }
    // The tile matrix is applied first, then the cell's position and the anchor offset are added,
    // so a rotation or scale acts about the anchor. With an identity matrix, a cell at (3, 2) and
    // an anchor offset of (0.5, 0.5), the point (-0.5, -0.5) lands on (3, 2).
    const Vector3f p = m_Tilemap->CellToLocal(cell);
    const Vector3f a = m_Tilemap->CellToLocalInterpolated(m_Tilemap->GetTileAnchorInCells());
    for (size_t i = first; i < paths.GetPathCount(); ++i)
    {
        for (Vector2f& point : paths.m_Paths[i])
        {
            const float x = point.x, y = point.y;
            point = Vector2f(matrix.Get(0, 0) * x + matrix.Get(0, 1) * y + matrix.Get(0, 3) + p.x + a.x,
                matrix.Get(1, 0) * x + matrix.Get(1, 1) * y + matrix.Get(1, 3) + p.y + a.y);
        }
    }
    return true;
}

// Resolves a tile's palette indices for BuildTilePaths. Animated tiles get no geometry. A missing
// sprite entry becomes id 0, which matters only for collider type 1, whereas a missing matrix
// entry rejects the tile. Each false return comes before anything is appended, so paths is then
// unchanged.
bool TilemapCollider2D::BuildTilePathsForCell(const Vector3Int& cell, const TilemapTile& tile, Polygon2D& paths)
{
    if ((tile.m_TileFlags & TileFlags::Animated) != 0 || m_Tilemap == nullptr)
        return false;
    const TilemapPalette<int32_t>& sprites = m_Tilemap->GetSpritePalette();
    const int32_t sprite = sprites.Contains(tile.m_TileSpriteIndex) ? sprites[tile.m_TileSpriteIndex].m_Data : 0;
    const TilemapPalette<Matrix4x4f>& matrices = m_Tilemap->GetMatrixPalette();
    if (!matrices.Contains(tile.m_TileMatrixIndex))
        return false;
    return BuildTilePaths(cell, sprite, matrices[tile.m_TileMatrixIndex].m_Data, tile.m_ColliderType, paths);
}

bool TilemapCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    // The ranges are rebuilt from nothing, so an early return leaves none behind.
    m_ShapeRanges.clear();
    if (!IsActive(*this) || m_Tilemap == nullptr)
        return false;
    // A copy: building may resolve sprites, which may run code that edits the map.
    const Tilemap::TileMap tiles = m_Tilemap->GetTiles();
    int32_t errorState = GetErrorState();
    for (const auto& [cell, tile] : tiles)
    {
        Polygon2D paths;
        if (!BuildTilePathsForCell(cell, tile, paths))
            continue;
        // Ranges are positions in the shape list but are used later as fixture indices, so
        // fixtures have to be created one per shape and in this order. If a cell adds three shapes
        // after the first four, its range is (4, 6). A cell that adds none gets no entry.
        const int32_t before = int32_t(shapes.size());
        CreatePolygonShapesFromPaths(shapes, paths, relative, m_Offset, &errorState, kShapeTolerance);
        const int32_t after = int32_t(shapes.size());
        if (!m_UsedByComposite && after - 1 >= before)
            m_ShapeRanges.emplace(cell, ShapeRange(before, after - 1));
    }
    SetErrorState(errorState);
    return !shapes.empty();
}

bool TilemapCollider2D::GeneratePaths(ColliderIntPaths& paths, const Matrix4x4f& relative)
{
    if (!IsActive(*this) || m_Tilemap == nullptr)
        return false;
    return BuildCompositePaths(paths, relative);
}

// Expects a tilemap: GeneratePaths checks for it first. The outlines of all cells are collected
// and united in one pass, which merges touching tiles, and the result replaces whatever paths
// held.
bool TilemapCollider2D::BuildCompositePaths(ColliderIntPaths& paths, const Matrix4x4f& relative)
{
    const Tilemap::TileMap tiles = m_Tilemap->GetTiles();
    Polygon2D all;
    for (const auto& [cell, tile] : tiles)
        BuildTilePathsForCell(cell, tile, all);
    ColliderIntPaths integer;
    ToClipperPaths(all, integer, relative, m_Offset);
    ClipperLib::Clipper clipper(0);
    clipper.AddPaths(ToClipper(integer), ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    paths = FromClipper(united);
    return !paths.empty();
}

// Edits -------------------------------------------------------------------------

void TilemapCollider2D::RecordTileChange(const Vector3Int& cell, uint32_t mask, int32_t kind)
{
    // A mask with its top bit set is ignored even when geometry bits are set as well.
    if (!IsActive(*this) || m_Tilemap == nullptr || int32_t(mask) < 0 || (mask & kGeometryChangeMask) == 0)
        return;
    // Reads the tile as the map holds it at this moment, so a removal has to be recorded before
    // the cell changes and an addition after it. An empty cell or collider type 0 records nothing,
    // which is how erasing a tile leaves just its removal.
    const TilemapTile* tile = m_Tilemap->GetTile(cell);
    if (tile == nullptr || tile->m_ColliderType == 0)
        return;
    // Stays 0 for other collider types, whose outline does not depend on the sprite. Changing only
    // the sprite of a type 2 tile therefore gives a removal and an addition that compare equal and
    // cancel below.
    int32_t sprite = 0;
    if (tile->m_ColliderType == 1)
    {
        const TilemapPalette<int32_t>& sprites = m_Tilemap->GetSpritePalette();
        sprite = sprites.Contains(tile->m_TileSpriteIndex) ? sprites[tile->m_TileSpriteIndex].m_Data : 0;
        if (sprite == 0 || InstanceIDToObject(sprite) == nullptr)
            return;
    }
    const TilemapPalette<Matrix4x4f>& matrices = m_Tilemap->GetMatrixPalette();
    if (!matrices.Contains(tile->m_TileMatrixIndex))
        return;
    const Matrix4x4f& matrix = matrices[tile->m_TileMatrixIndex].m_Data;
    // Only the latest record is compared. An equal record of the opposite kind undoes it, so both
    // vanish; one of the same kind is a repeat and is dropped.
    if (!m_Changes.empty())
    {
        const TileChangeRecord& last = m_Changes.back();
        if (last.sprite == sprite && last.cell == cell && last.colliderType == tile->m_ColliderType &&
            CompareApproximately(last.matrix, matrix, 1e-5f))
        {
            if (last.kind != kind)
                m_Changes.pop_back();
            return;
        }
    }
    m_Changes.push_back(TileChangeRecord{kind, sprite, matrix, cell, tile->m_ColliderType});
}

void TilemapCollider2D::ProcessTileChanges()
{
    // Returning early keeps the queue, so the edits wait for a later LateUpdate, for instance
    // until a composite can be found.
    CompositeCollider2D* composite = m_UsedByComposite ? GetComposite() : nullptr;
    if (m_Changes.empty() || !IsActive(*this) || m_Tilemap == nullptr || (m_UsedByComposite && composite == nullptr))
        return;
    if (m_UsedByComposite)
    {
        b2Body* body = nullptr;
        // Only the relative transform is used on this path; the body is found along the way.
        Matrix4x4f relative;
        FindBodyAndRelativeTransform(body, relative, nullptr);
        // A member without an entry starts from no paths.
        const CompositeCollider2D::SubCollider* entry = composite->FindColliderEntry(this);
        ClipperLib::Paths current = entry != nullptr ? ToClipper(entry->m_ColliderPaths) : ClipperLib::Paths();
        // Order matters: a cell's removal is subtracted before its addition is united, and the
        // reverse would cut the new outline away again. The composite receives the result once,
        // after the last record.
        for (const TileChangeRecord& record : m_Changes)
        {
            Polygon2D paths;
            if (!BuildTilePaths(record.cell, record.sprite, record.matrix, record.colliderType, paths))
                continue;
            ColliderIntPaths integer;
            ToClipperPaths(paths, integer, relative, m_Offset);
            Unite(current, ToClipper(integer), record.kind == 1 ? ClipperLib::ctDifference : ClipperLib::ctUnion);
        }
        composite->SetColliderPaths(this, FromClipper(current));
    }
    else
    {
        Rigidbody2D* rigidbody = GetAttachedRigidbody(true);
        // Without a rigidbody body the fixtures go on the world's ground body. If there is none
        // either, removals are still carried out and additions are skipped.
        b2Body* body = rigidbody != nullptr ? rigidbody->GetBody() : nullptr;
        if (body == nullptr)
            if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
                body = manager->GetGroundBody();
        dynamic_array<b2Shape*> shapes(kMemTempAlloc);
        int32_t errorState = GetErrorState();
        for (const TileChangeRecord& record : m_Changes)
        {
            // Additions also clear the cell's old range first, so a cell never holds two sets of
            // fixtures and the emplace below finds its key free.
            auto found = m_ShapeRanges.find(record.cell);
            if (found != m_ShapeRanges.end())
            {
                const ShapeRange range = found->second;
                const int32_t n = range.second - range.first + 1;
                // Removing fixtures closes the gap in the list, so later ranges move down by the
                // number removed. Removing 4 to 6 (n = 3) turns a range of 7 to 8 into 4 to 5. The
                // removed range itself does not match, as its first index is not above its last.
                for (auto& [cell, other] : m_ShapeRanges)
                    if (other.first > range.second)
                        other = ShapeRange(other.first - n, other.second - n);
                DestroyFixtureRange(range.first, range.second);
                m_ShapeRanges.erase(found);
            }
            if (record.kind != 0 || body == nullptr)
                continue;
            Polygon2D paths;
            if (!BuildTilePaths(record.cell, record.sprite, record.matrix, record.colliderType, paths))
                continue;
            if (CreatePolygonShapesFromPaths(shapes, paths, GetRelativeTransform(), m_Offset, &errorState, kShapeTolerance) && !shapes.empty())
            {
                // The range comes from the fixture count before and after, not from the number of
                // shapes, so it covers only fixtures that were really added. Going from 10 to 12
                // fixtures gives (10, 11); this relies on new ones being appended at the end.
                const int32_t before = int32_t(GetFixtures().size());
                CreateFixtures(*body, shapes);
                const int32_t after = int32_t(GetFixtures().size());
                if (after > before)
                    m_ShapeRanges.emplace(record.cell, ShapeRange(before, after - 1));
            }
            // The shapes are deleted whether or not fixtures were made from them, and the list is
            // emptied so that the next record does not create them again.
            for (b2Shape* shape : shapes)
                DeleteWorldShape(shape);
            shapes.clear();
        }
        SetErrorState(errorState);
        // Done once after the last record rather than for each one, as the mass depends on the
        // final set of fixtures.
        if (body != nullptr)
            body->ResetMassData();
    }
    // Swapping with a temporary destroys the applied records together with their storage.
    ChangeQueue().swap(m_Changes);
}

// Class set-up --------------------------------------------------------------------

namespace
{
// A change to the tilemap as a whole names no cell, so a geometry change can only be answered with
// a full rebuild.
void OnColliderTilemapChanged(Object* receiver, int32_t, MessageData& data)
{
    if ((uint32_t(data.GetInt()) & kGeometryChangeMask) != 0)
        static_cast<TilemapCollider2D*>(receiver)->RequestFullRebuild();
}

// Recorded as a removal, which relies on the cell still holding its old tile. The message value is
// the address of the change, read only during this call.
void OnColliderTilePreChange(Object* receiver, int32_t, MessageData& data)
{
    const TilemapTileChange& change = *reinterpret_cast<const TilemapTileChange*>(uintptr_t(data.value));
    static_cast<TilemapCollider2D*>(receiver)->RecordTileChange(Vector3Int(change.x, change.y, change.z), change.mask, 1);
}

// Recorded as an addition, from the tile the cell holds now.
void OnColliderTileChanged(Object* receiver, int32_t, MessageData& data)
{
    const TilemapTileChange& change = *reinterpret_cast<const TilemapTileChange*>(uintptr_t(data.value));
    static_cast<TilemapCollider2D*>(receiver)->RecordTileChange(Vector3Int(change.x, change.y, change.z), change.mask, 0);
}

void OnColliderDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
    TilemapCollider2D& collider = *static_cast<TilemapCollider2D*>(receiver);
    Object* added = data.GetObject();
    // Covers a tilemap added after Awake, under the same condition that the object is active.
    if (IsActive(collider) && added != nullptr && added->IsDerivedFrom(&Tilemap::s_TypeRecord))
        collider.SetTilemap(static_cast<Tilemap*>(added));
}

void OnColliderDidRemoveComponent(Object* receiver, int32_t, MessageData& data)
{
    TilemapCollider2D& collider = *static_cast<TilemapCollider2D*>(receiver);
    // The null test matters: with no tilemap set, a message without an object would otherwise
    // match.
    if (data.GetObject() != nullptr && data.GetObject() == collider.GetTilemap())
    {
        collider.SetTilemap(nullptr);
        // Queued edits, cached outlines and ranges all came from the removed tilemap.
        collider.Reset();
    }
}
} // namespace

void TilemapCollider2D::InitializeClass()
{
    MessageDispatchTable& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&s_TypeRecord, kOnTilemapChanged, OnColliderTilemapChanged, nullptr);
    handler.RegisterMessageCallback(&s_TypeRecord, kOnTilemapTilePreChange, OnColliderTilePreChange, nullptr);
    handler.RegisterMessageCallback(&s_TypeRecord, kOnTilemapTileChanged, OnColliderTileChanged, nullptr);
    handler.RegisterMessageCallback(&s_TypeRecord, kOnDidAddComponent, OnColliderDidAddComponent, &Component::s_TypeRecord);
    handler.RegisterMessageCallback(&s_TypeRecord, kOnDidRemoveComponent, OnColliderDidRemoveComponent, &Component::s_TypeRecord);
}

template<class TransferFunction>
void TilemapCollider2D::Transfer(TransferFunction& transfer)
{
    // Adds no data of its own: the tilemap is looked up again in Awake, and the queue, outlines
    // and ranges are rebuilt at run time.
    Collider2D::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TilemapCollider2D)
template void TilemapCollider2D::Transfer(DirectWriteTransfer&);
// The template's body is in this source file, so each transfer type used elsewhere has to be
// instantiated here.
template void TilemapCollider2D::Transfer(TypeTreeGenerateTransfer&);
template void TilemapCollider2D::Transfer(DirectReadTransfer&);

void RegisterTilemapCollider2DType()
{
    // Any id other than -1 counts as registered, which makes repeated calls harmless.
    if (TilemapCollider2D::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TilemapCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord, "TilemapCollider2D", "",
        TilemapCollider2D::kClassID, int32_t(sizeof(TilemapCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<TilemapCollider2D>;
    s_Info.module = "Tilemap";
    s_Info.initializeClass = TilemapCollider2D::InitializeClass;
    TypeRegistry::RegisterType(s_Info);
}

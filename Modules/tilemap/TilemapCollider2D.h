#pragma once

#include "Modules/physics2d/Collider2D.h"
#include "Modules/tilemap/Tilemap.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3Int.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/sprites/Polygon2D.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// One queued cell edit: kind 1 the cell is about to change (its geometry goes), 0 it
// has changed (its new geometry comes).
struct TileChangeRecord
{
    int32_t kind;
    int32_t sprite;
    Matrix4x4f matrix;
    Vector3Int cell;
    int32_t colliderType;
};

// The 2D collider of the Tilemap on its GameObject: every cell's outline (its sprite's
// physics shape or traced outline, or the grid cell) as polygon fixtures, or merged
// paths for a composite. A full build happens when the physics integration creates the
// collider; single-cell edits are queued from the tilemap's change messages and applied
// in the late update, replacing only the fixtures of the cells concerned. The stored
// form is Collider2D's. Main thread.
class TilemapCollider2D final : public Collider2D
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 19719996;
    using ShapeRange = std::pair<int32_t, int32_t>;
    // The shapes (and fixtures) each cell made, by cell; nodes under "Physics2D".
    using ShapeRanges = std::map<Vector3Int, ShapeRange, TilemapCellOrder, TilemapAllocator<std::pair<const Vector3Int, ShapeRange>, kMemPhysics2D>>;
    // The outlines traced from sprites without a physics shape, by sprite; nodes under
    // "Physics2D".
    using SpriteOutlines = std::map<int32_t, Polygon2D, std::less<int32_t>, TilemapAllocator<std::pair<const int32_t, Polygon2D>, kMemPhysics2D>>;
    using ChangeQueue = TilemapVector<TileChangeRecord, kMemDynamicArray>;

    TilemapCollider2D(MemoryLabel label, CreationMode mode);
    // Leaves the late-update list whatever path took it out of its managers.
    ~TilemapCollider2D() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Awake(int32_t mode) override;
    // Collider2D's settings, then the queue and both caches emptied.
    void Reset() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    // Collider2D's deactivation leaves its managers without the virtual call: the
    // late-update list is left here too.
    void Deactivate(int32_t mode) override;
    // Collider2D's, then the queue and the shape ranges are dropped.
    void DestroyShapes(int32_t mode, bool dispatchNow) override;
    int32_t GetCompositeCapability() const override { return 2; }
    bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) override;
    bool GeneratePaths(ColliderIntPaths& paths, const Matrix4x4f& relative) override;

    static void InitializeClass();

    Tilemap* GetTilemap() const { return m_Tilemap; }
    void SetTilemap(Tilemap* tilemap) { m_Tilemap = tilemap; }

    // The outline of one cell appended to paths in tilemap local space; false (nothing
    // appended) for collider type 0, an unresolvable or outline-less sprite, or a grid
    // cell without a layout grid. Other unknown types give true with no paths.
    bool BuildTilePaths(const Vector3Int& cell, int32_t sprite, const Matrix4x4f& matrix, int32_t colliderType, Polygon2D& paths);
    // The same from a cell record; false for cells showing an animated sprite and cells
    // without a matrix.
    bool BuildTilePathsForCell(const Vector3Int& cell, const TilemapTile& tile, Polygon2D& paths);
    // The union (NonZero) of every cell's outline in the composite's integer paths.
    bool BuildCompositePaths(ColliderIntPaths& paths, const Matrix4x4f& relative);

    // A cell is about to change (kind 1) or has changed (0): its geometry is queued,
    // cancelling against the last record of the other kind for the same geometry.
    void RecordTileChange(const Vector3Int& cell, uint32_t mask, int32_t kind);
    // Applies the queue: fixtures of the cells concerned replaced (or the composite's
    // paths cut and united); kept when the collider cannot apply it yet.
    void ProcessTileChanges();
    // A tilemap-wide geometry change: the queue goes, the next late update rebuilds.
    void RequestFullRebuild();

    const ChangeQueue& GetChangeQueue() const { return m_Changes; }
    const ShapeRanges& GetShapeRanges() const { return m_ShapeRanges; }
    bool IsFullRebuildPending() const { return m_FullRebuildPending; }
    size_t GetOutlineCacheSize() const { return m_SpriteOutlines.size(); }

private:
    Tilemap* m_Tilemap = nullptr;
    ChangeQueue m_Changes;
    SpriteOutlines m_SpriteOutlines;
    ShapeRanges m_ShapeRanges;
    BehaviourListNode m_LateUpdateNode;
    bool m_FullRebuildPending = false;
};

void RegisterTilemapCollider2DType();

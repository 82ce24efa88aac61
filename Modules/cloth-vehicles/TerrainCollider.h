#pragma once

#include "Modules/physics/Collider.h"
#include "Modules/terrain/Heightmap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <memory>

class TerrainData;

// The collider that puts a terrain into the 3D physics world: one height-field shape
// over the heightmap of its TerrainData, scaled by the heightmap's world scale per
// sample, and, with tree colliders on, the box, capsule and sphere colliders of the
// tree prototypes' prefabs copied onto every tree instance as shapes of a small grid of
// static actors (about 64 trees a cell). It follows its GameObject's position only.
// Never a trigger. Main thread only.
class TerrainCollider : public physics::Collider, public HeightmapColliderUser
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 154;

    TerrainCollider(MemoryLabel label, CreationMode mode);
    ~TerrainCollider() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Builds the shape like joining the world does, also when the collider had joined.
    void Awake(int32_t mode) override;
    void AddToManager() override { Create(); }
    void RemoveFromManager() override { Cleanup(); }
    bool SupportsTrigger() const override { return false; }
    // A point over the terrain in its texture space: its x and z from the terrain's
    // origin (the GameObject's position) over the terrain's size. False without data.
    bool TexCoordOfSurfacePoint(const Vector3f& point, Vector2f& coordinate) const override;
    // True logs that terrains are no triggers; the collider stays solid.
    void SetIsTrigger(bool trigger) override;

    // The terrain data (null when the id names none).
    TerrainData* GetTerrainData() const;
    int32_t GetTerrainDataID() const { return m_TerrainData; }
    // Builds everything again when the id differs; 0 removes it all.
    void SetTerrainData(int32_t instanceID);
    bool GetEnableTreeColliders() const { return m_EnableTreeColliders; }
    // Takes effect at the next build.
    void SetEnableTreeColliders(bool enable) { m_EnableTreeColliders = enable; }

    bool BuildShape(const Vector3f& scale, physics::ShapeDesc& desc) const override;
    // Cleans up, then makes the height-field shape and the tree shapes of an enabled
    // collider on an active GameObject whose data has a height field.
    void Create();
    // A terrain joins no body: joining the world again is the build above.
    void Create(physics::Rigidbody*) override { Create(); }
    // Removes the shape, the tree actors and the heightmap's link.
    void Cleanup() override;
    // The actors of the terrain and of every tree cell at the GameObject's position,
    // unrotated.
    void UpdateStaticActorPose();
    void UpdatePoseFromTransform() override { UpdateStaticActorPose(); }
    // The GameObject's scale does not enter: a scale change only re-poses.
    void RebuildShape() override { UpdateStaticActorPose(); }
    // Takes up heights the heightmap changed in place, keeping the shape.
    void RefreshHeightFieldGeometry() override;
    // The same for a block of samples: only its vertices move.
    void RefreshHeightFieldRegion(int32_t xBase, int32_t yBase, int32_t width, int32_t height) override;
    void RecreateOnHeightField() override { Create(); }

    // One static actor per grid cell with trees (kInvalidId for a cell without).
    const dynamic_array<physics::ActorId>& GetTreeCellActors() const { return m_TreeCellActors; }
    bool IsListedOnHeightmap() const { return m_HeightmapListNode.IsLinked(); }

private:
    void CreateTreeColliders();
    void ReleaseTreeActors();

    int32_t m_TerrainData = 0;
    bool m_EnableTreeColliders = true;
    HeightmapColliderNode m_HeightmapListNode;
    // The mesh of the height-field shape, kept writable for region refreshes.
    mutable std::shared_ptr<physics::TriangleMesh> m_HeightFieldMesh;
    // Under the collider's own label.
    dynamic_array<physics::ActorId> m_TreeCellActors;
};

// The side of the square grid of tree cells for a tree count (about 64 trees a cell).
int32_t TreeColliderGridSize(size_t treeCount);
// The cell of a tree at a position in fractions of the terrain size.
int32_t TreeColliderCell(const Vector3f& position, int32_t gridSize);

// Registers TerrainCollider (module "TerrainPhysics"); once.
void RegisterTerrainColliderType();

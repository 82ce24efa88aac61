#pragma once

#include "Modules/physics/Collider.h"

#include <cstdint>

class TerrainData;

// The collider that puts a terrain into the 3D physics world: one height-field shape
// over the heightmap of its TerrainData, scaled by the heightmap's world scale per
// sample. Never a trigger. Main thread only.
class TerrainCollider : public physics::Collider
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 154;

    TerrainCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    bool SupportsTrigger() const override { return false; }
    // True logs that terrains are no triggers; the collider stays solid.
    void SetIsTrigger(bool trigger) override;

    // The terrain data (null when the id names none).
    TerrainData* GetTerrainData() const;
    int32_t GetTerrainDataID() const { return m_TerrainData; }
    // Rebuilds the shape when the id differs; 0 removes it.
    void SetTerrainData(int32_t instanceID);
    bool GetEnableTreeColliders() const { return m_EnableTreeColliders; }
    // Takes effect at the next build of the shape.
    void SetEnableTreeColliders(bool enable) { m_EnableTreeColliders = enable; }

    bool BuildShape(const Vector3f& scale, physics::ShapeDesc& desc) const override;
    // Takes up heights the heightmap changed in place, keeping the shape.
    void RefreshHeightFieldGeometry();
    // Removes the shape (until the collider is built again).
    void Cleanup() override;

private:
    int32_t m_TerrainData = 0;
    bool m_EnableTreeColliders = true;
};

// Registers TerrainCollider (module "TerrainPhysics"); once.
void RegisterTerrainColliderType();

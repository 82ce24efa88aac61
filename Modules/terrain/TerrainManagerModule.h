#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The services the terrain module offers the rest of the player, published through
// SetTerrainManagerModule while the engine runs (null without terrain code).
class TerrainManagerModuleInterface
{
public:
    virtual ~TerrainManagerModuleInterface() = default;
    // The instance ids of the active terrains, in activation order.
    virtual const dynamic_array<int32_t>& GetActiveTerrains() const = 0;
};

// The terrain module's service object: the ordered list of active terrains.
class TerrainManagerModule final : public TerrainManagerModuleInterface
{
public:
    const dynamic_array<int32_t>& GetActiveTerrains() const override { return m_ActiveTerrains; }
    // Appends once; a terrain already listed keeps its place.
    void AddTerrain(int32_t terrainInstanceID);
    void RemoveTerrain(int32_t terrainInstanceID);

private:
    dynamic_array<int32_t> m_ActiveTerrains{kMemTerrain};
};

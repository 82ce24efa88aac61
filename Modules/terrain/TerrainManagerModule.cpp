#include "Modules/terrain/TerrainManagerModule.h"

#include <algorithm>

void TerrainManagerModule::AddTerrain(int32_t terrainInstanceID)
{
    if (std::find(m_ActiveTerrains.begin(), m_ActiveTerrains.end(), terrainInstanceID) == m_ActiveTerrains.end())
        m_ActiveTerrains.push_back(terrainInstanceID);
}

void TerrainManagerModule::RemoveTerrain(int32_t terrainInstanceID)
{
    int32_t* place = std::find(m_ActiveTerrains.begin(), m_ActiveTerrains.end(), terrainInstanceID);
    if (place != m_ActiveTerrains.end())
        m_ActiveTerrains.erase(place);
}

#include "Modules/terrain/TerrainManagerModule.h"

#include "Modules/terrain/TerrainData.h"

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

bool TerrainManagerModule::GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height)
{
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return false;
    const Heightmap& map = static_cast<TerrainData*>(object)->GetHeightmap();
    const Vector3f size = map.GetSize();
    const float u = (point.x - position.x) / size.x;
    const float v = (point.z - position.z) / size.z;
    // NaN fails both ranges.
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return false;
    height = map.GetInterpolatedHeight(u, v) + position.y;
    return true;
}

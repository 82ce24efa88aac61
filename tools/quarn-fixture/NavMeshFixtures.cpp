/*
 * Builds a navigation mesh from three boxes and stores it together with three damaged copies.
 * BuildNavMeshFixtureFloor can be used alone and hands its result to the caller.
 * WriteNavMeshFixtureSet first rearranges the tiles so that tile 1 has content, then lets
 * BrokenCopy spoil one tile per copy, and deletes each object once the writer has taken it.
 */
#include "tools/quarn-fixture/NavMeshFixtures.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cstring>

namespace
{
// An unrotated box: the centre goes into the translation column of the matrix, and size is the
// full edge length. The floor, centred at y -0.5 with height 1, therefore has its top at 0.
NavMeshBuildSource FixtureBox(const Vector3f& centre, const Vector3f& size)
{
    NavMeshBuildSource source{};
    source.transform = Matrix4x4f::identity;
    source.transform.Get(0, 3) = centre.x;
    source.transform.Get(1, 3) = centre.y;
    source.transform.Get(2, 3) = centre.z;
    source.size = size;
    source.shape = kBuildSourceBox;
    return source;
}

// The caller owns the object until it calls DeleteObject.
NavMeshData* NewNavMeshData(const char* name)
{
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    data->SetName(name);
    return data;
}

// A copy of the built data whose tile 'tile' is damaged by 'damage'.
template<class Damage>
NavMeshData* BrokenCopy(const NavMeshData& built, const char* name, size_t tile, Damage damage)
{
    NavMeshData* copy = NewNavMeshData(name);
    copy->m_NavMeshBuildSettings = built.m_NavMeshBuildSettings;
    copy->m_SourceBounds = built.m_SourceBounds;
    copy->m_NavMeshTiles = built.m_NavMeshTiles;
    // The header is copied out and back with memcpy, as a byte array promises no alignment for it.
    // It is written back after 'damage' has run, so header changes belong in the header argument;
    // made through the bytes they would be overwritten. The tile must be at least one header long.
    dynamic_array<uint8_t>& bytes = copy->m_NavMeshTiles[tile].m_MeshData;
    NavMeshTileHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    damage(header, bytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    return copy;
}
} // namespace

NavMeshData* BuildNavMeshFixtureFloor()
{
    // Registers the type if it is not yet known, so repeated calls do not register it twice.
    if (FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
    // A floor of 40 by 40 and two walls along x 0: one from z -20 to 4, the other from 8 to 20.
    // The gap from 4 to 8 joins the two halves.
    const NavMeshBuildSource sources[3] = {FixtureBox(Vector3f(0, -0.5f, 0), Vector3f(40, 1, 40)), FixtureBox(Vector3f(0, 1, -8), Vector3f(0.5f, 2, 24)),
        FixtureBox(Vector3f(0, 1, 14), Vector3f(0.5f, 2, 12))};
    NavMeshBuildSettings settings;
    settings.manualTileSize = 1;
    settings.tileSize = 64;
    NavMeshData* built = NewNavMeshData("navmesh");
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(25, 10, 25));
    if (!RuntimeNavMeshBuilder::UpdateNavMeshData(*built, settings, sources, 3, bounds))
    {
        DeleteObject(built);
        return nullptr;
    }
    return built;
}

std::vector<std::string> WriteNavMeshFixtureSet(const std::string& folder)
{
    NavMeshData* built = BuildNavMeshFixtureFloor();
    // Two tiles are needed because the copies below damage tiles 0 and 1.
    if (built == nullptr || built->m_NavMeshTiles.size() < 2)
    {
        if (built != nullptr)
            DeleteObject(built);
        return {};
    }
    // The broken tiles: tile 1 must hold a polygon for the vertex damage.
    size_t withPolygons = 0;
    // Finds the first tile that holds more than a bare header. If that is tile 3, it trades places
    // with tile 1; the swap precedes the copies, so they all share the new order.
    for (size_t i = 0; i < built->m_NavMeshTiles.size(); ++i)
        if (built->m_NavMeshTiles[i].m_MeshData.size() > sizeof(NavMeshTileHeader))
        {
            withPolygons = i;
            break;
        }
    std::swap(built->m_NavMeshTiles[1], built->m_NavMeshTiles[withPolygons]);

    std::vector<NavMeshData*> datas = {built};
    datas.push_back(BrokenCopy(*built, "navmesh-wrong-magic", 0, [](NavMeshTileHeader& header, dynamic_array<uint8_t>&) { header.magic = 0x12345678; }));
    datas.push_back(BrokenCopy(*built, "navmesh-wrong-version", 0, [](NavMeshTileHeader& header, dynamic_array<uint8_t>&) { header.version = 15; }));
    datas.push_back(BrokenCopy(*built, "navmesh-bad-vertex", 1, [](NavMeshTileHeader& header, dynamic_array<uint8_t>& bytes) {
        NavMeshPoly poly;
        // The polygons follow the vertices, which take 12 bytes each: with 6 vertices the first
        // polygon starts 72 bytes after the header. Its first corner is set to the vertex count,
        // one past the last valid index.
        const size_t at = sizeof(NavMeshTileHeader) + size_t(header.vertCount) * 12;
        std::memcpy(&poly, bytes.data() + at, sizeof(poly));
        poly.verts[0] = uint16_t(header.vertCount);
        std::memcpy(bytes.data() + at, &poly, sizeof(poly));
    }));

    SerializedFileWriteSettings writeSettings;
    writeSettings.typeTrees = true;
    writeSettings.userInformation = "fixture";
    SerializedFileWriter writer(writeSettings);
    int64_t localID = 1;
    for (NavMeshData* data : datas)
    {
        // The intact mesh gets id 1 and the damaged copies 2 to 4, in the order they were added.
        writer.AddObject(localID++, *data);
        DeleteObject(data);
    }
    if (!writer.WriteToFile((folder + "/navmesh.assets").c_str()))
        return {};
    return {"navmesh.assets"};
}

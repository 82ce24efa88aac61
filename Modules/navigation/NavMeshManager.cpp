#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <new>

namespace
{
    NavMeshManager* s_Manager = nullptr;

    template<typename T>
    T* NewAI()
    {
        void* memory = MallocWithLabel(sizeof(T), 16, kMemAI, 0, __FILE__, __LINE__);
        return memory != nullptr ? new (memory) T() : nullptr;
    }

    template<typename T>
    void DeleteAI(T* object)
    {
        if (object == nullptr)
            return;
        object->~T();
        FreeWithLabel(object, kMemAI);
    }

    const int kScriptQueryNodes = 4096;
}

NavMeshManager* GetNavMeshManagerPtr() { return s_Manager; }
void SetNavMeshManager(NavMeshManager* manager) { s_Manager = manager; }

NavMeshManager::NavMeshManager()
{
    m_BuildManager = NewAI<NavMeshBuildManager>();
    m_NavMesh = NewAI<TiledNavMesh>();
    m_NavMeshQuery = NewAI<NavQuery>();
    if (m_NavMesh != nullptr && m_NavMeshQuery != nullptr)
        m_NavMeshQuery->InitQuery(m_NavMesh, kScriptQueryNodes);
}

NavMeshManager::~NavMeshManager()
{
    if (m_BuildManager != nullptr)
        m_BuildManager->ReleaseAll();
    while (!m_Surfaces.empty())
        RemoveNavMeshData(m_Surfaces.back()->m_SurfaceID);
    DeleteAI(m_NavMeshQuery);
    DeleteAI(m_NavMesh);
    DeleteAI(m_BuildManager);
}

void NavMeshManager::Update()
{
    if (m_BuildManager != nullptr)
        m_BuildManager->Update();
}

NavMeshManager::SurfaceInstance* NavMeshManager::FindSurfaceMutable(int32_t surfaceID)
{
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surfaceID, [](const SurfaceInstance* s, int32_t id) { return s->m_SurfaceID < id; });
    return it != m_Surfaces.end() && (*it)->m_SurfaceID == surfaceID ? *it : nullptr;
}

const NavMeshManager::SurfaceInstance* NavMeshManager::FindSurface(int32_t surfaceID) const
{
    return const_cast<NavMeshManager*>(this)->FindSurfaceMutable(surfaceID);
}

int32_t NavMeshManager::AddNavMeshData(NavMeshData* data)
{
    return data != nullptr ? AddNavMeshData(data, data->m_Position, data->m_Rotation) : 0;
}

int32_t NavMeshManager::AddNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation)
{
    if (data == nullptr || m_NavMesh == nullptr)
        return 0;
    const NavMeshData::TileVector& tiles = data->m_NavMeshTiles;
    const int32_t id = m_NavMesh->AddInstance(int32_t(tiles.size()), data->m_NavMeshBuildSettings, position, rotation);
    SurfaceInstance* surface = NewAI<SurfaceInstance>();
    surface->m_SurfaceID = id;
    surface->m_Data = data;
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        NavMeshTileData& tile = const_cast<NavMeshTileData&>(tiles[i]);
        if (tile.m_MeshData.empty())
            continue;
        PolygonRef ref = 0;
        const NavMeshStatus status = m_NavMesh->AddTileData(tile.m_MeshData.data(), int32_t(tile.m_MeshData.size()), 0, id, &ref);
        if (NavMeshStatusFailed(status))
        {
            if ((status & (kNavMeshWrongMagic | kNavMeshWrongVersion)) != 0)
                LogMessage("Loading NavMesh failed - wrong format. Please rebake the NavMesh.", 0, "", __LINE__, 1);
            else if ((status & kNavMeshOutOfMemory) != 0)
                LogMessage("Loading NavMesh failed - out of memory.", 0, "", __LINE__, 1);
            else
                LogMessage(FormatString("Loading NavMesh tile #%d failed. Error code: %x", int(i), status).c_str(), 0, "", __LINE__, 1);
            for (PolygonRef loaded : surface->m_TileRefs)
                m_NavMesh->RemoveTileData(loaded, id, nullptr, nullptr);
            m_NavMesh->RemoveInstance(id);
            DeleteAI(surface);
            return 0;
        }
        surface->m_TileRefs.push_back(ref);
    }
    AddGeneratedOffMeshLinks(*data, *surface);
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), id, [](const SurfaceInstance* s, int32_t v) { return s->m_SurfaceID < v; });
    m_Surfaces.insert(it, surface);
    return id;
}

// The bake's generated links become off-mesh links of the data's agent type; the first
// the mesh refuses ends the loading of links, the surface keeps what it has.
void NavMeshManager::AddGeneratedOffMeshLinks(const NavMeshData& data, SurfaceInstance& surface)
{
    const NavMeshBuildSettings& settings = data.m_NavMeshBuildSettings;
    int loaded = 0;
    for (const AutoOffMeshLinkData& link : data.m_OffMeshLinks)
    {
        OffMeshLinkParams params;
        params.start = link.m_Start;
        params.end = link.m_End;
        params.up = Vector3f(0, 1, 0);
        params.width = 0.0f;
        params.costModifier = -1.0f;
        params.bidirectional = link.m_LinkDirection;
        // Areas are 0..31; a file's larger area gives a link no filter walks.
        params.flags = link.m_Area < kNavMeshMaxAreas ? 1u << link.m_Area : 0u;
        params.area = link.m_Area;
        params.linkType = link.m_LinkType;
        params.ownerID = 0;
        params.agentTypeID = data.m_AgentTypeID;
        const PolygonRef ref = m_NavMesh->AddOffMeshLink(params, settings.agentRadius, settings.agentClimb);
        if (ref == 0)
        {
            LogMessage(FormatString("Only %d autogenerated OffMeshLinks have been loaded out of a total of %d.", loaded, int(data.m_OffMeshLinks.size())).c_str(), 0, "",
                __LINE__, 0x200); // a warning
            break;
        }
        surface.m_LinkRefs.push_back(ref);
        ++loaded;
    }
}

void NavMeshManager::RemoveNavMeshData(int32_t surfaceID)
{
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surfaceID, [](const SurfaceInstance* s, int32_t v) { return s->m_SurfaceID < v; });
    if (it == m_Surfaces.end() || (*it)->m_SurfaceID != surfaceID)
        return;
    SurfaceInstance* surface = *it;
    for (PolygonRef ref : surface->m_TileRefs)
        if (ref != 0)
            m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
    for (PolygonRef ref : surface->m_LinkRefs)
        m_NavMesh->RemoveOffMeshLink(ref);
    m_Surfaces.erase(it);
    m_NavMesh->RemoveInstance(surfaceID);
    DeleteAI(surface);
}

void NavMeshManager::PurgeNavMeshData(NavMeshData* data)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    GetSurfaceIDsForData(data, ids);
    for (int32_t id : ids)
        RemoveNavMeshData(id);
    if (m_BuildManager != nullptr)
        m_BuildManager->Cancel(data);
}

void NavMeshManager::GetSurfaceIDsForData(const NavMeshData* data, dynamic_array<int32_t>& ids) const
{
    for (const SurfaceInstance* surface : m_Surfaces)
        if (surface->m_Data == data)
            ids.push_back(surface->m_SurfaceID);
}

void NavMeshManager::RemoveSurfaceTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr)
        return;
    for (int32_t k : tileIndices)
    {
        if (k < 0 || size_t(k) >= surface->m_TileRefs.size())
            continue;
        if (surface->m_TileRefs[size_t(k)] != 0)
            m_NavMesh->RemoveTileData(surface->m_TileRefs[size_t(k)], surfaceID, nullptr, nullptr);
        surface->m_TileRefs[size_t(k)] = 0;
    }
}

void NavMeshManager::UpdateNavMeshData(int32_t surfaceID, const NavMeshBuildSettings& settings, const dynamic_array<int32_t>& addedIndices)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr)
        return;
    // Pending builds of this data read its tiles without a lock: none may run on.
    if (m_BuildManager != nullptr)
        m_BuildManager->Cancel(surface->m_Data);
    // Loaded tiles are matched to the data's new tile list by the address of their bytes
    // (the data keeps unchanged tiles' bytes where they were); the added ones are linked.
    NavMeshData::TileVector& tiles = surface->m_Data->m_NavMeshTiles;
    dynamic_array<PolygonRef> refs(kMemDynamicArray);
    refs.resize_initialized(tiles.size(), PolygonRef(0));
    for (PolygonRef ref : surface->m_TileRefs)
    {
        const NavMeshTile* tile = ref != 0 ? m_NavMesh->TileFromRef(ref) : nullptr;
        if (tile == nullptr || tile->data == nullptr)
            continue;
        bool kept = false;
        for (size_t i = 0; i < tiles.size() && !kept; ++i)
            if (!tiles[i].m_MeshData.empty() && tiles[i].m_MeshData.data() == tile->data)
                refs[i] = ref, kept = true;
        if (!kept)
            m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
    }
    m_NavMesh->SetInstanceSettings(surfaceID, settings);
    for (int32_t index : addedIndices)
    {
        if (index < 0 || size_t(index) >= tiles.size() || tiles[size_t(index)].m_MeshData.empty() || refs[size_t(index)] != 0)
            continue;
        dynamic_array<uint8_t>& bytes = tiles[size_t(index)].m_MeshData;
        PolygonRef ref = 0;
        if (!NavMeshStatusFailed(m_NavMesh->AddTileData(bytes.data(), int32_t(bytes.size()), 0, surfaceID, &ref)))
            refs[size_t(index)] = ref;
    }
    surface->m_TileRefs.swap(refs);
}

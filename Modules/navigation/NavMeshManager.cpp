/*
 * Owns the runtime navigation mesh with its queries, crowd and carving, and drives them from two
 * stages of the player loop. Loading data creates the mesh on first use, adds the tiles as one
 * surface, carves that surface and then tells agents and links. The obstacle stage starts carve
 * jobs; the navigation stage lands them before links and agents move, so tiles do not change under
 * a running job. Removing the last surface tears the mesh down again unless off-mesh links still
 * need it. A surface id of 0 means failure, and a tile reference of 0 marks an empty slot.
 */
#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/bindings/NavMeshScriptClasses.h"
#include "Modules/navigation/carving/NavMeshCarving.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    // The single instance. It is null before creation and from the start of destruction, so the
    // stage functions test it.
    NavMeshManager* s_Manager = nullptr;

    // Returns null on failure instead of aborting, which lets NewAI and its callers handle a lack
    // of memory.
    void* DefaultAllocate(size_t size)
    {
        return MallocWithLabel(size, 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
    }

    // Replaceable so that allocation failures can be produced on demand. NewAI's objects are freed
    // through FreeWithLabel with kMemAI, so a replacement must hand out memory which that call can
    // free.
    NavMeshManagerAllocator s_Allocate = DefaultAllocate;

    // Allocates and default-constructs an object, or returns null without running the constructor
    // when memory is short. Callers must test the result.
    template<typename T>
    T* NewAI()
    {
        void* memory = s_Allocate(sizeof(T));
        return memory != nullptr ? new (memory) T() : nullptr;
    }

    // Counterpart of NewAI: placement new needs an explicit destructor call before the memory is
    // freed. The caller's pointer is taken by reference and set to null, so a second call does
    // nothing.
    template<typename T>
    void DeleteAI(T*& object)
    {
        if (object == nullptr)
            return;
        object->~T();
        FreeWithLabel(object, kMemAI);
        object = nullptr;
    }

    // Node limit handed both to the script query and to the crowd's queries.
    const int kScriptQueryNodes = 4096;

    void NavigationStage()
    {
        if (s_Manager != nullptr)
            s_Manager->UpdateNavigation();
    }

    void NavMeshObstacleStage()
    {
        if (s_Manager != nullptr)
            s_Manager->UpdateObstacleStage();
    }

    // Orders surfaces against a bare id for std::lower_bound. It relies on m_Surfaces being sorted
    // by ascending id.
    struct SurfaceIDLess
    {
        bool operator()(const NavMeshManager::SurfaceInstance* s, int32_t id) const { return s->m_SurfaceID < id; }
    };
}

NavMeshManager* GetNavMeshManagerPtr() { return s_Manager; }
void SetNavMeshManager(NavMeshManager* manager) { s_Manager = manager; }

// Null restores the default allocator, so s_Allocate can be called without a test.
void SetNavMeshManagerAllocator(NavMeshManagerAllocator allocator)
{
    s_Allocate = allocator != nullptr ? allocator : DefaultAllocate;
}

// Calling this again keeps the existing manager and only sets the two loop entries anew.
void CreateNavMeshManager()
{
    if (s_Manager == nullptr)
    {
        void* memory = MallocWithLabel(sizeof(NavMeshManager), 16, kMemAI, 0, __FILE__, __LINE__);
        s_Manager = new (memory) NavMeshManager();
    }
    PlayerLoopTable[kPlayerLoopNavigation] = NavigationStage;
    PlayerLoopTable[kPlayerLoopNavMeshObstacles] = NavMeshObstacleStage;
}

void DestroyNavMeshManager()
{
    // An entry is cleared only while it still holds this module's function, so a stage that
    // someone else installed there stays.
    if (PlayerLoopTable[kPlayerLoopNavigation] == NavigationStage)
        PlayerLoopTable[kPlayerLoopNavigation] = nullptr;
    if (PlayerLoopTable[kPlayerLoopNavMeshObstacles] == NavMeshObstacleStage)
        PlayerLoopTable[kPlayerLoopNavMeshObstacles] = nullptr;
    NavMeshManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    // The global goes null before the destructor runs, so callbacks sent during cleanup find no
    // half-destroyed manager through GetNavMeshManagerPtr.
    s_Manager = nullptr;
    manager->~NavMeshManager();
    FreeWithLabel(manager, kMemAI);
}

// Only the build manager exists from the start. Mesh, queries, crowd and carving are created when
// the first data is loaded.
NavMeshManager::NavMeshManager()
{
    void* memory = MallocWithLabel(sizeof(NavMeshBuildManager), 16, kMemAI, 0, __FILE__, __LINE__);
    m_BuildManager = new (memory) NavMeshBuildManager();
}

// The order matters: CleanupMesh still lands carve jobs and notifies components, so the carving
// and the crowd must outlive it.
NavMeshManager::~NavMeshManager()
{
    if (m_BuildManager != nullptr)
        m_BuildManager->ReleaseAll();
    CleanupMesh();
    DeleteAI(m_BuildManager);
    DeleteAI(m_Carving);
    DeleteAI(m_Crowd);
}

// Runs one navigation frame in a fixed order: scripts, finished carving, links, agents, builds.
// The mesh pointers are tested after the script callback because scripts may create or remove the
// mesh in it.
void NavMeshManager::UpdateNavigation()
{
    // The scripts' chance to add or change nav-mesh data before the agents move; a
    // thrown exception is logged and the stage goes on.
    InvokeNavMeshPreUpdate(nullptr);
    // A paused frame (delta time 0) moves no agent.
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the frame counts as paused.
    const float dt = time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f;
    // The carve batch of the last obstacle stage lands before anything moves.
    if (m_NavMesh != nullptr)
        ApplyCarving();
    // Links do not depend on delta time, so they are updated in a paused frame too.
    if (m_NavMeshQuery != nullptr && !m_OffMeshLinks.empty())
        UpdateOffMeshLinks(IsWorldPlaying());
    if (m_NavMeshQuery != nullptr && dt != 0.0f && !m_Agents.empty())
        UpdateCrowd(dt);
    if (m_BuildManager != nullptr)
        m_BuildManager->Update();
}

// Updates the obstacles first, so the carve jobs prepared afterwards see this frame's footprints.
// Obstacles are updated even when no mesh exists.
void NavMeshManager::UpdateObstacleStage()
{
    // Without obstacles the carving may still hold footprints that obstacles left.
    if (m_Obstacles.empty() && m_Carving == nullptr)
        return;
    const TimeManager* time = GetTimeManagerPtr();
    UpdateObstacles(time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f);
    if (m_Carving == nullptr || m_NavMesh == nullptr)
        return;
    // While the world plays the jobs run across the frame boundary and land in the next
    // navigation stage; otherwise they land at once.
    ApplyCarving();
    // The previous batch has to land before a new one is prepared, otherwise two batches could
    // work on the same tiles.
    m_Carving->PrepareCarveJobs();
    m_Carving->ScheduleCarveJobs();
    if (!IsWorldPlaying())
        m_Carving->ApplyCarveResults();
}

// Creates the carving once and keeps it when the mesh goes. If memory is short the pointer stays
// null, and its users treat that as no carving.
void NavMeshManager::EnsureCarving()
{
    if (m_Carving == nullptr)
        m_Carving = NewAI<NavMeshCarving>();
}

// Lands the batch in flight, if there is one. Code that removes or replaces tiles calls this
// first, because the jobs read tile bytes without a lock.
void NavMeshManager::ApplyCarving()
{
    if (m_Carving != nullptr)
        m_Carving->ApplyCarveResults();
}

// Runs a whole carve cycle at once for a surface just loaded or updated. Callers send
// NotifyNavMeshAdded after it, so agents and links are placed on the carved surface and not on
// ground an obstacle covers.
void NavMeshManager::CarveSurfaceNow(int32_t surfaceID)
{
    if (m_Carving == nullptr || m_NavMesh == nullptr)
        return;
    m_Carving->ApplyCarveResults();
    // The obstacles' pass counts the frame's time, as the obstacle stage does: an obstacle about
    // to rest carves the new surface now.
    const TimeManager* time = GetTimeManagerPtr();
    UpdateObstacles(time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f);
    // Marking the surface comes before the preparation, so that the batch about to be built
    // includes it.
    m_Carving->AddPendingSurface(surfaceID);
    m_Carving->PrepareCarveJobs();
    m_Carving->ScheduleCarveJobs();
    m_Carving->ApplyCarveResults();
}

// One crowd step: read moved Transforms, simulate, write back. Reading first keeps a position set
// by a script from being overwritten by an older simulated one.
void NavMeshManager::UpdateCrowd(float dt)
{
    if (m_Crowd == nullptr || m_NavMeshQuery == nullptr)
        return;
    // Moved Transforms reach the crowd first, and its results go back to the Transforms.
    if (!m_Agents.empty())
        ApplyAgentTransformChanges();
    m_Crowd->Update(dt);
    WriteAgentTransforms(dt);
}

// Builds mesh, query, height query and crowd from scratch, replacing what was there. Each failing
// step goes through CreateNavMeshFailed, which removes the partial result; callers detect failure
// by m_NavMesh being null afterwards.
void NavMeshManager::CreateNavMesh()
{
    CleanupMesh();
    m_NavMesh = NewAI<TiledNavMesh>();
    if (m_NavMesh == nullptr)
        return CreateNavMeshFailed("Out of memory");
    m_NavMeshQuery = NewAI<NavQuery>();
    if (m_NavMeshQuery == nullptr || NavMeshStatusFailed(m_NavMeshQuery->InitQuery(m_NavMesh, kScriptQueryNodes)))
        return CreateNavMeshFailed("Query allocation");
    m_HeightQuery = NewAI<NavMeshHeightQuery>();
    if (m_HeightQuery == nullptr)
        return CreateNavMeshFailed("Height query allocation");
    if (!InitializeCrowd())
        return CreateNavMeshFailed("Crowd initialization");
    // The carving must exist before the obstacles hear of the new mesh in the loop below.
    EnsureCarving();
    for (const ObstacleEntry& entry : m_Obstacles)
        entry.m_Obstacle->OnNavMeshChanged();
}

// The crowd is created and configured once and then survives mesh changes; each call binds it to
// the current mesh and height query. Returns false when creation or binding fails, and the caller
// then cleans up.
bool NavMeshManager::InitializeCrowd()
{
    if (m_Crowd == nullptr)
    {
        m_Crowd = NewAI<CrowdSimulation>();
        if (m_Crowd == nullptr || !m_Crowd->Init(4))
        {
            // A crowd that failed to initialise is removed, so that the next attempt starts anew
            // instead of taking it for a ready one.
            DeleteAI(m_Crowd);
            return false;
        }
        // Qualities 1 to 4 sample ever more finely: (divisions, rings, depth).
        static const uint8_t kSampling[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
        for (int32_t quality = 1; quality <= 4; ++quality)
        {
            // Starts from the settings of quality 0, which stay as they are, and replaces just the
            // sampling values. Quality 3 reads row 2 and gets 7 divisions, 2 rings and depth 3.
            AvoidanceSettings settings = m_Crowd->GetAvoidanceSettings(0);
            settings.divisions = kSampling[quality - 1][0];
            settings.rings = kSampling[quality - 1][1];
            settings.depth = kSampling[quality - 1][2];
            m_Crowd->SetAvoidanceSettings(quality, settings);
        }
    }
    // Passed on at each call, not just at creation, because CleanupMesh resets these two values
    // while the crowd lives on.
    m_Crowd->SetPredictionTime(m_AvoidancePredictionTime);
    m_Crowd->SetPathIterationsPerFrame(m_PathfindingIterationsPerFrame);
    return m_Crowd->InitQueries(m_NavMesh, m_HeightQuery, kScriptQueryNodes);
}

// Logs the reason, which may be null, and then removes the parts already built. CleanupMesh
// accepts null members, so it can be called after any step.
void NavMeshManager::CreateNavMeshFailed(const char* reason)
{
    if (reason != nullptr)
        LogMessage(FormatString("Creating NavMesh failed: '%s'", reason).c_str(), 0, "", __LINE__, 1);
    else
        LogMessage("Creating NavMesh failed", 0, "", __LINE__, 1);
    CleanupMesh();
}

void NavMeshManager::DestroySurfaces()
{
    // Taken by reference because DeleteAI sets the array's own pointer to null.
    for (SurfaceInstance*& surface : m_Surfaces)
        DeleteAI(surface);
    m_Surfaces.clear();
}

// Takes down the mesh and all surfaces but leaves the carving, the crowd and the registered
// components in place for the next mesh. It also works when no mesh exists.
void NavMeshManager::CleanupMesh()
{
    // Carve jobs read the surfaces' tiles: none may run on while they go.
    ApplyCarving();
    // Components are told while mesh and queries still exist, so their handlers can still use them
    // to let go.
    NotifyNavMeshCleanup();
    // The mesh frees its tiles; the surfaces only point at them.
    DeleteAI(m_NavMesh);
    DeleteAI(m_NavMeshQuery);
    DeleteAI(m_HeightQuery);
    DestroySurfaces();
    // Both tuning values return to their defaults with the mesh, so values set for one mesh do not
    // carry over to the next.
    m_PathfindingIterationsPerFrame = kDefaultPathfindingIterationsPerFrame;
    m_AvoidancePredictionTime = kDefaultAvoidancePredictionTime;
}

// The mesh stays as long as a surface, a registered link component or a link active in the mesh
// itself needs it. Callers must expect m_NavMesh to be null after this.
void NavMeshManager::CleanupIfEmpty()
{
    if (!m_Surfaces.empty())
        return;
    if (!m_OffMeshLinks.empty())
        return;
    if (m_NavMesh != nullptr && m_NavMesh->FirstActiveOffMeshLink() != nullptr)
        return;
    CleanupMesh();
}

void NavMeshManager::SetAvoidancePredictionTime(float seconds)
{
    // Written as a positive test so that NaN, like a negative value, becomes 0.
    m_AvoidancePredictionTime = seconds > 0.0f ? seconds : 0.0f;
    if (m_Crowd != nullptr)
        m_Crowd->SetPredictionTime(m_AvoidancePredictionTime);
}

void NavMeshManager::SetPathfindingIterationsPerFrame(int32_t iterations)
{
    m_PathfindingIterationsPerFrame = std::max(iterations, 0);
    if (m_Crowd != nullptr)
        m_Crowd->SetPathIterationsPerFrame(m_PathfindingIterationsPerFrame);
}

// The cost is held by the crowd alone and is not stored here, so the call has no effect before the
// first mesh has created the crowd.
void NavMeshManager::SetAreaCost(int32_t area, float cost)
{
    if (m_Crowd != nullptr)
        m_Crowd->SetAreaCost(area, cost);
}

// Binary search over the sorted list, null when the id is not loaded. A surface exists only
// together with the mesh, so callers that find one use m_NavMesh without testing it.
NavMeshManager::SurfaceInstance* NavMeshManager::FindSurfaceMutable(int32_t surfaceID)
{
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surfaceID, SurfaceIDLess());
    return it != m_Surfaces.end() && (*it)->m_SurfaceID == surfaceID ? *it : nullptr;
}

const NavMeshManager::SurfaceInstance* NavMeshManager::FindSurface(int32_t surfaceID) const
{
    // The cast is harmless because the lookup changes nothing and the result is const again.
    return const_cast<NavMeshManager*>(this)->FindSurfaceMutable(surfaceID);
}

// Places the data at its own stored position and rotation; null data gives 0.
int32_t NavMeshManager::AddNavMeshData(NavMeshData* data)
{
    return data != nullptr ? AddNavMeshData(data, data->m_Position, data->m_Rotation) : 0;
}

// Loads data as a new surface and returns its id, or 0 on failure. The same data may be loaded
// several times and gets a surface of its own each time.
int32_t NavMeshManager::AddNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation)
{
    if (data == nullptr)
        return 0;
    if (m_NavMesh == nullptr)
        CreateNavMesh();
    if (m_NavMesh == nullptr)
        return 0;
    const int32_t id = LoadNavMeshData(data, position, rotation);
    if (id == 0)
    {
        // The mesh may have been created just for this load; when nothing else uses it, it goes
        // again.
        CleanupIfEmpty();
        return 0;
    }
    CarveSurfaceNow(id);
    NotifyNavMeshAdded();
    return id;
}

// Adds all tiles or none: the first tile that fails undoes the whole surface. Expects a mesh and a
// height query to exist, which AddNavMeshData ensures.
int32_t NavMeshManager::LoadNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation)
{
    const NavMeshBuildSettings& settings = data->m_NavMeshBuildSettings;
    // The search extents follow the data loaded last. An agent of radius 0.5, height 2 and climb
    // 0.4 gives (0.5, 2, 0.5) here and (0.5, 0.4, 0.5) for links.
    m_QueryExtents = Vector3f(settings.agentRadius, settings.agentHeight, settings.agentRadius);
    m_LinkQueryExtents = Vector3f(settings.agentRadius, settings.agentClimb, settings.agentRadius);
    SurfaceInstance* surface = NewAI<SurfaceInstance>();
    if (surface == nullptr)
    {
        LogMessage("Loading NavMesh failed - out of memory.", 0, "", __LINE__, 1);
        return 0;
    }
    const NavMeshData::TileVector& tiles = data->m_NavMeshTiles;
    const int32_t id = m_NavMesh->AddInstance(int32_t(tiles.size()), settings, position, rotation);
    surface->m_SurfaceID = id;
    surface->m_Data = data;
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        NavMeshTileData& tile = const_cast<NavMeshTileData&>(tiles[i]);
        if (tile.m_MeshData.empty())
            continue;
        PolygonRef ref = 0;
        // Flag 0 leaves the bytes in the hands of the NavMeshData. The mesh points straight into
        // them, so they must stay at their address while the tile is loaded.
        const NavMeshStatus status = m_NavMesh->AddTileData(tile.m_MeshData.data(), int32_t(tile.m_MeshData.size()), 0, id, &ref);
        if (NavMeshStatusFailed(status))
        {
            if ((status & (kNavMeshWrongMagic | kNavMeshWrongVersion)) != 0)
                LogMessage("Loading NavMesh failed - wrong format. Please rebake the NavMesh.", 0, "", __LINE__, 1);
            else if ((status & kNavMeshOutOfMemory) != 0)
                LogMessage("Loading NavMesh failed - out of memory.", 0, "", __LINE__, 1);
            else
                LogMessage(FormatString("Loading NavMesh tile #%d failed. Error code: %x", int(i), status).c_str(), 0, "", __LINE__, 1);
            // Tiles go before their instance, the reverse of the order in which they were added.
            // Neither height data nor links need undoing, as they are added only after this loop.
            for (PolygonRef loaded : surface->m_TileRefs)
                m_NavMesh->RemoveTileData(loaded, id, nullptr, nullptr);
            m_NavMesh->RemoveInstance(id);
            DeleteAI(surface);
            return 0;
        }
        surface->m_TileRefs.push_back(ref);
    }
    m_HeightQuery->AddSurface(id, &data->m_HeightMeshes, &data->m_Heightmaps, settings.cellSize, settings.agentClimb);
    AddGeneratedOffMeshLinks(*data, *surface);
    // Inserting at the lower bound keeps the list sorted by id, which every lookup here depends
    // on.
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), id, SurfaceIDLess());
    m_Surfaces.insert(it, surface);
    return id;
}

// The bake's generated links become off-mesh links of the data's agent type. A link
// whose area is no area index (the file's byte may hold up to 255) would give a mask
// shifted past 32 bits: it is not loaded, and counts as refused. The first link the
// mesh refuses ends the loading of links; the surface keeps what it has.
void NavMeshManager::AddGeneratedOffMeshLinks(const NavMeshData& data, SurfaceInstance& surface)
{
    const NavMeshBuildSettings& settings = data.m_NavMeshBuildSettings;
    int loaded = 0;
    for (const AutoOffMeshLinkData& link : data.m_OffMeshLinks)
    {
        PolygonRef ref = 0;
        if (link.m_Area < kNavMeshMaxAreas)
        {
            OffMeshLinkParams params;
            params.start = link.m_Start;
            params.end = link.m_End;
            params.up = Vector3f(0, 1, 0);
            params.width = 0.0f;
            params.costModifier = -1.0f;
            params.bidirectional = link.m_LinkDirection;
            // The area index becomes a single mask bit: area 2 gives 1u << 2 = 4.
            params.flags = 1u << link.m_Area;
            params.area = link.m_Area;
            params.linkType = link.m_LinkType;
            params.ownerID = 0;
            params.agentTypeID = data.m_AgentTypeID;
            ref = m_NavMesh->AddOffMeshLink(params, settings.agentRadius, settings.agentClimb);
        }
        if (ref == 0)
        {
            LogMessage(FormatString("Only %d autogenerated OffMeshLinks have been loaded out of a total of %d.", loaded, int(data.m_OffMeshLinks.size())).c_str(), 0, "",
                __LINE__, 0x200); // a warning
            break;
        }
        // Kept so that the links can be removed with the surface and given its owner.
        surface.m_LinkRefs.push_back(ref);
        ++loaded;
    }
}

void NavMeshManager::RemoveNavMeshData(int32_t surfaceID)
{
    // No carve batch may run while tiles go; a batch in flight lands even when the id is not loaded.
    ApplyCarving();
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surfaceID, SurfaceIDLess());
    if (it == m_Surfaces.end() || (*it)->m_SurfaceID != surfaceID)
        return;
    SurfaceInstance* surface = *it;
    // The surface's height entry was given pointers into the data, so it goes together with the
    // tiles.
    m_HeightQuery->RemoveSurface(surfaceID);
    for (PolygonRef ref : surface->m_TileRefs)
        if (ref != 0)
            m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
    for (PolygonRef ref : surface->m_LinkRefs)
        m_NavMesh->RemoveOffMeshLink(ref);
    // The surface has to be out of the list before CleanupIfEmpty counts what is left. The local
    // pointer keeps it reachable until it is deleted.
    m_Surfaces.erase(it);
    m_NavMesh->RemoveInstance(surfaceID);
    DeleteAI(surface);
    CleanupIfEmpty();
}

// Drops every use of the data: its surfaces, its scene bindings and any build of it.
void NavMeshManager::PurgeNavMeshData(NavMeshData* data)
{
    // The ids are copied first because RemoveNavMeshData erases from the list that a direct walk
    // would be reading.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    GetSurfaceIDsForData(data, ids);
    for (int32_t id : ids)
        RemoveNavMeshData(id);
    for (size_t i = 0; i < m_SceneBindings.size();)
    {
        if (m_SceneBindings[i].m_Data == data)
        {
            // The last binding fills the gap, and i stays where it is so that the moved one is
            // tested as well. The order of bindings is not kept.
            m_SceneBindings[i] = m_SceneBindings.back();
            m_SceneBindings.pop_back();
        }
        else
            ++i;
    }
    if (m_BuildManager != nullptr)
        m_BuildManager->Cancel(data);
}

// The generated links get the owner too, because GetPolygonOwner asks the mesh for a link's owner
// and not the surface. Returns false for an id that is not loaded.
bool NavMeshManager::SetSurfaceOwner(int32_t surfaceID, int32_t ownerID)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr)
        return false;
    surface->m_OwnerID = ownerID;
    for (PolygonRef ref : surface->m_LinkRefs)
        m_NavMesh->SetOffMeshLinkOwner(ref, uint32_t(ownerID));
    return true;
}

int32_t NavMeshManager::GetSurfaceOwner(int32_t surfaceID) const
{
    const SurfaceInstance* surface = FindSurface(surfaceID);
    return surface != nullptr ? surface->m_OwnerID : 0;
}

// Scenes that share the same data share one surface: the id of an existing binding is reused, and
// each call adds a binding of its own.
void NavMeshManager::AddSceneNavMeshData(int32_t sceneHandle, NavMeshData* data)
{
    if (data == nullptr)
        return;
    int32_t id = 0;
    for (const SceneDataBinding& binding : m_SceneBindings)
        if (binding.m_Data == data)
        {
            id = binding.m_SurfaceID;
            break;
        }
    // A surface a script removed meanwhile is loaded again.
    if (id == 0 || !IsValidNavMeshDataHandle(id))
        id = AddNavMeshData(data);
    m_SceneBindings.push_back(SceneDataBinding{data, sceneHandle, id});
}

// Bindings act as a use count. If scenes 1 and 2 are bound to surface 7, removing scene 1 leaves
// the surface loaded and removing scene 2 unloads it.
void NavMeshManager::RemoveSceneNavMeshData(int32_t sceneHandle)
{
    size_t index = 0;
    while (index < m_SceneBindings.size() && m_SceneBindings[index].m_SceneHandle != sceneHandle)
        ++index;
    if (index == m_SceneBindings.size())
        return;
    const int32_t id = m_SceneBindings[index].m_SurfaceID;
    m_SceneBindings[index] = m_SceneBindings.back();
    m_SceneBindings.pop_back();
    for (const SceneDataBinding& binding : m_SceneBindings)
        if (binding.m_SurfaceID == id)
            return; // another scene uses the surface
    RemoveNavMeshData(id);
}

void NavMeshManager::MoveSceneBindings(int32_t sourceScene, int32_t destinationScene)
{
    for (SceneDataBinding& binding : m_SceneBindings)
        if (binding.m_SceneHandle == sourceScene)
            binding.m_SceneHandle = destinationScene;
}

// Appends to ids without clearing it; one data object can yield several ids.
void NavMeshManager::GetSurfaceIDsForData(const NavMeshData* data, dynamic_array<int32_t>& ids) const
{
    for (const SurfaceInstance* surface : m_Surfaces)
        if (surface->m_Data == data)
            ids.push_back(surface->m_SurfaceID);
}

// Empties the given slots but keeps the array's length, because a slot's position is the tile
// index other methods use. Indices out of range are skipped.
void NavMeshManager::RemoveSurfaceTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices)
{
    ApplyCarving();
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

// Brings a loaded surface in line with its data after a rebuild while keeping unchanged tiles in
// the mesh. Suppose tiles A, B, C are loaded and the new list holds A's bytes, new bytes and C's
// bytes, with 1 as added index: B is removed, the new tile is added, and the slots become A, new,
// C.
void NavMeshManager::UpdateNavMeshData(int32_t surfaceID, const NavMeshBuildSettings& settings, const dynamic_array<int32_t>& addedIndices)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr)
        return;
    // Pending builds and carve jobs of this data read its tiles without a lock: none
    // may run on.
    if (m_BuildManager != nullptr)
        m_BuildManager->Cancel(surface->m_Data);
    ApplyCarving();
    // Loaded tiles are matched to the data's new tile list by the address of their bytes
    // (the data keeps unchanged tiles' bytes where they were); the added ones are linked.
    NavMeshData::TileVector& tiles = surface->m_Data->m_NavMeshTiles;
    // Built apart from the old list because tiles may have changed position. Slots that are not
    // filled stay 0.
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
        // Reached by tiles whose bytes are no longer in the data's list, including carved tiles,
        // which have bytes of their own.
        if (!kept)
            m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
    }
    m_NavMesh->SetInstanceSettings(surfaceID, settings);
    for (int32_t index : addedIndices)
    {
        // A slot already filled by the matching above is skipped, so a tile is not added twice.
        if (index < 0 || size_t(index) >= tiles.size() || tiles[size_t(index)].m_MeshData.empty() || refs[size_t(index)] != 0)
            continue;
        dynamic_array<uint8_t>& bytes = tiles[size_t(index)].m_MeshData;
        PolygonRef ref = 0;
        if (!NavMeshStatusFailed(m_NavMesh->AddTileData(bytes.data(), int32_t(bytes.size()), 0, surfaceID, &ref)))
            refs[size_t(index)] = ref;
    }
    surface->m_TileRefs.swap(refs);
    CarveSurfaceNow(surfaceID);
    NotifyNavMeshAdded();
}

// Bounds come from the header of each tile's bytes (minimum at byte 44, maximum at 56);
// a tile too short for a header has no bounds and is left out.
void NavMeshManager::CollectTileBounds(dynamic_array<TileBoundsRecord>& out) const
{
    size_t total = 0;
    for (const SurfaceInstance* surface : m_Surfaces)
        total += surface->m_Data->m_NavMeshTiles.size();
    // Records are appended to what out already holds, so its present size counts towards the
    // reservation.
    out.reserve(out.size() + total);
    for (const SurfaceInstance* surface : m_Surfaces)
    {
        const NavMeshData::TileVector& tiles = surface->m_Data->m_NavMeshTiles;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const dynamic_array<uint8_t>& bytes = tiles[i].m_MeshData;
            if (bytes.size() < 72)
                continue;
            TileBoundsRecord record;
            // Copied with memcpy because a byte array promises no float alignment. The six floats
            // fill bytes 44 to 67, within the 72 tested above.
            float corners[6];
            std::memcpy(corners, bytes.data() + 44, sizeof(corners));
            record.m_Min = Vector3f(corners[0], corners[1], corners[2]);
            record.m_Max = Vector3f(corners[3], corners[4], corners[5]);
            record.m_SurfaceID = surface->m_SurfaceID;
            // The index into the data's tile list, not into out; the two differ once a short tile
            // was skipped.
            record.m_TileIndex = int32_t(i);
            out.push_back(record);
        }
    }
}

// Points into the NavMeshData, so the result is valid only while that data lives. Null when the
// surface is not loaded.
const NavMeshBuildSettings* NavMeshManager::GetSurfaceBuildSettings(int32_t surfaceID) const
{
    const SurfaceInstance* surface = FindSurface(surfaceID);
    return surface != nullptr ? &surface->m_Data->m_NavMeshBuildSettings : nullptr;
}

// Returns the baked tile as stored in the data, even while a carved tile stands in for it in the
// mesh.
const NavMeshTileData* NavMeshManager::GetTileData(int32_t surfaceID, int32_t tileIndex) const
{
    const SurfaceInstance* surface = FindSurface(surfaceID);
    if (surface == nullptr || tileIndex < 0 || size_t(tileIndex) >= surface->m_Data->m_NavMeshTiles.size())
        return nullptr;
    return &surface->m_Data->m_NavMeshTiles[size_t(tileIndex)];
}

// Removes whatever tile fills the slot, baked or carved, and leaves the slot at 0. Nobody is
// notified.
void NavMeshManager::RemoveSurfaceTile(int32_t surfaceID, int32_t tileIndex)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr || tileIndex < 0 || size_t(tileIndex) >= surface->m_TileRefs.size())
        return;
    PolygonRef& ref = surface->m_TileRefs[size_t(tileIndex)];
    if (ref != 0)
        m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
    ref = 0;
}

// Puts the baked tile back in place of a carved one or into an empty slot. If the baked tile is
// empty or refused by the mesh, the slot stays 0.
void NavMeshManager::RestoreSurfaceTile(int32_t surfaceID, int32_t tileIndex)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr || tileIndex < 0 || size_t(tileIndex) >= surface->m_TileRefs.size() ||
        size_t(tileIndex) >= surface->m_Data->m_NavMeshTiles.size())
        return;
    dynamic_array<uint8_t>& bytes = surface->m_Data->m_NavMeshTiles[size_t(tileIndex)].m_MeshData;
    PolygonRef& ref = surface->m_TileRefs[size_t(tileIndex)];
    if (ref != 0)
    {
        const NavMeshTile* tile = m_NavMesh->TileFromRef(ref);
        // The address tells the two kinds apart: a baked tile points into the data's bytes, a
        // carved one into its own buffer.
        if (tile != nullptr && tile->data == bytes.data())
            return; // the baked tile is loaded already
        m_NavMesh->RemoveTileData(ref, surfaceID, nullptr, nullptr);
        ref = 0;
    }
    if (bytes.empty())
        return;
    PolygonRef added = 0;
    if (!NavMeshStatusFailed(m_NavMesh->AddTileData(bytes.data(), int32_t(bytes.size()), 0, surfaceID, &added)))
        ref = added;
    if (ref != 0)
        NotifyNavMeshAdded();
}

// Takes ownership of bytes, which must have been allocated with kMemAI. On success the mesh frees
// them with the tile, on failure they are freed here. The slot should be empty beforehand, since
// its old reference is overwritten without removing that tile.
void NavMeshManager::AddCarvedTile(int32_t surfaceID, int32_t tileIndex, uint8_t* bytes, int32_t size)
{
    SurfaceInstance* surface = FindSurfaceMutable(surfaceID);
    if (surface == nullptr || tileIndex < 0 || size_t(tileIndex) >= surface->m_TileRefs.size())
    {
        FreeWithLabel(bytes, kMemAI);
        return;
    }
    PolygonRef added = 0;
    if (NavMeshStatusFailed(m_NavMesh->AddTileData(bytes, size, kTileFreeData, surfaceID, &added)))
    {
        FreeWithLabel(bytes, kMemAI);
        added = 0;
    }
    surface->m_TileRefs[size_t(tileIndex)] = added;
    if (added != 0)
        NotifyNavMeshAdded();
}

// Stores the agent's position in the list in index, which must refer to the agent's own field
// because UnregisterAgent updates it later. An obstacle registered on the same GameObject only
// causes a warning.
void NavMeshManager::RegisterAgent(NavMeshAgent& agent, int32_t& index)
{
    if (GameObject* gameObject = agent.GetGameObjectPtr())
        if (const NavMeshObstacle* obstacle = gameObject->QueryComponent<NavMeshObstacle>(); obstacle != nullptr && obstacle->GetManagerIndexValue() != -1)
            WarnAgentAndObstacle(*gameObject);
    index = int32_t(m_Agents.size());
    m_Agents.push_back(&agent);
}

// Removes in constant time by moving the last agent into the gap. With A, B, C, D and index 1, D
// moves to slot 1 and its stored index becomes 1, leaving A, D, C. An index out of range, such as
// -1, is ignored.
void NavMeshManager::UnregisterAgent(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_Agents.size())
        return;
    const size_t last = m_Agents.size() - 1;
    if (size_t(index) != last)
    {
        m_Agents[size_t(index)] = m_Agents[last];
        m_Agents[size_t(index)]->GetManagerIndex() = index;
    }
    m_Agents.pop_back();
    index = -1;
}

void NavMeshManager::NotifyNavMeshAdded()
{
    // An agent placed here may register or leave others: walk by index.
    for (size_t i = 0; i < m_Agents.size(); ++i)
        m_Agents[i]->OnNavMeshAdded();
    for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
        m_OffMeshLinks[i]->OnNavMeshAdded();
}

// Obstacles are told here but not in NotifyNavMeshAdded; for a new mesh they get OnNavMeshChanged
// from CreateNavMesh.
void NavMeshManager::NotifyNavMeshCleanup()
{
    for (size_t i = 0; i < m_Agents.size(); ++i)
        m_Agents[i]->OnNavMeshCleanup();
    for (size_t i = 0; i < m_Obstacles.size(); ++i)
        m_Obstacles[i].m_Obstacle->OnNavMeshCleanup();
    for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
        m_OffMeshLinks[i]->OnNavMeshCleanup();
}

// Moves the crowd's agent to where its Transform now stands. Agents that are not placed, or do not
// let the simulation drive their position, are left alone.
void NavMeshManager::SyncAgentFromTransform(NavMeshAgent& agent, int32_t workerQuery)
{
    if (m_Crowd == nullptr || !agent.IsPlaced() || !agent.GetUpdatePosition())
        return;
    m_Crowd->MoveAgentPosition(agent.GetAgentHandle(), agent.ComputeSimulationPosition(), workerQuery);
}

namespace
{
    // Null when the Transform has no GameObject or the GameObject carries no agent, so callers can
    // pass any changed Transform.
    NavMeshAgent* AgentOfTransform(const TransformAccess& access)
    {
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        return gameObject != nullptr ? gameObject->QueryComponent<NavMeshAgent>() : nullptr;
    }
}

// The moved Transforms are collected on the main thread and their agents moved there
// with the first worker query: moves by others than the write-back are few, and one
// query serves them without any sharing between jobs.
void NavMeshManager::ApplyAgentTransformChanges()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_Crowd == nullptr)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    // A negative interest means there is nothing to ask the dispatch for.
    if (NavMeshAgent::s_MoveInterest >= 0)
    {
        dispatch->GetAndClearChangedTransforms(NavMeshAgent::s_MoveInterest, changed);
        for (const TransformAccess& access : changed)
            if (NavMeshAgent* agent = AgentOfTransform(access))
                SyncAgentFromTransform(*agent, 0);
    }
    if (NavMeshAgent::s_ScaleInterest >= 0)
    {
        changed.clear();
        dispatch->GetAndClearChangedTransforms(NavMeshAgent::s_ScaleInterest, changed);
        for (const TransformAccess& access : changed)
            if (NavMeshAgent* agent = AgentOfTransform(access))
                agent->UpdateActiveAgentParameters();
    }
}

// Splits agents sorted by hierarchy into at most 16 ranges, given by their ends, without dividing
// a hierarchy. For 25 agents in separate hierarchies, 25 / 10 + 1 = 3 batches end at 8, 16 and 25.
// If agents 5 to 11 share one, the first end moves from 8 to 12 and the others become 18 and 25.
void NavMeshManager::ComputeWriteBatches(const void* const* sortedHierarchies, size_t count, dynamic_array<size_t>& ends)
{
    ends.clear();
    if (count == 0)
        return;
    const size_t batches = std::min<size_t>(count / 10 + 1, 16);
    size_t begin = 0;
    for (size_t c = 0; c < batches && begin < count; ++c)
    {
        size_t end = begin + (count - begin) / (batches - c);
        // After a long shared run fewer agents than batches may be left, and the division gives 0;
        // each batch still takes at least one.
        if (end <= begin)
            end = begin + 1;
        while (end < count && sortedHierarchies[end] == sortedHierarchies[end - 1])
            ++end;
        ends.push_back(end);
        begin = end;
    }
    if (ends.back() != count)
        ends.back() = count;
}

namespace
{
    // One job's share: parallel ranges of the sorted arrays. It owns nothing, so the arrays must
    // outlive the jobs.
    struct AgentTransformBatch
    {
        NavMeshAgent* const* agents;
        const TransformAccess* access;
        uint8_t* changed;
        size_t count;
        float dt;
    };

    struct WriteBackJob
    {
        const AgentTransformBatch* batches;
    };

    void WriteAgentTransformsJob(void* data, uint32_t batchIndex)
    {
        const AgentTransformBatch& batch = static_cast<const WriteBackJob*>(data)->batches[batchIndex];
        // Each job writes only its own range of flags, so no lock is needed. The flags are read on
        // the calling thread once all jobs are done.
        for (size_t i = 0; i < batch.count; ++i)
            batch.changed[i] = batch.agents[i]->WriteTransform(batch.access[i], batch.dt) ? 1 : 0;
    }
}

// Writes the crowd's results to the Transforms in parallel. Agents are sorted by hierarchy first,
// so that each hierarchy falls into one batch and no two jobs write to the same one.
void NavMeshManager::WriteAgentTransforms(float dt)
{
    const size_t n = m_Agents.size();
    if (n == 0)
        return;
    dynamic_array<TransformAccess> access(kMemTempAlloc);
    dynamic_array<size_t> order(kMemTempAlloc);
    access.resize_uninitialized(n);
    order.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
    {
        access[i] = m_Agents[i]->GetGameObjectPtr()->GetTransformPtr()->GetTransformAccess();
        order[i] = i;
    }
    // Addresses are compared as integers because ordering unrelated pointers with < is
    // unspecified. Within a hierarchy the Transform index decides.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uintptr_t ha = reinterpret_cast<uintptr_t>(access[a].hierarchy);
        const uintptr_t hb = reinterpret_cast<uintptr_t>(access[b].hierarchy);
        return ha != hb ? ha < hb : access[a].index < access[b].index;
    });
    dynamic_array<NavMeshAgent*> agents(kMemTempAlloc);
    dynamic_array<TransformAccess> sortedAccess(kMemTempAlloc);
    dynamic_array<const void*> hierarchies(kMemTempAlloc);
    dynamic_array<uint8_t> changed(kMemTempAlloc);
    agents.resize_uninitialized(n);
    sortedAccess.resize_uninitialized(n);
    hierarchies.resize_uninitialized(n);
    changed.resize_initialized(n, uint8_t(0));
    for (size_t i = 0; i < n; ++i)
    {
        agents[i] = m_Agents[order[i]];
        sortedAccess[i] = access[order[i]];
        hierarchies[i] = sortedAccess[i].hierarchy;
    }
    dynamic_array<size_t> ends(kMemTempAlloc);
    ComputeWriteBatches(hierarchies.data(), n, ends);
    dynamic_array<AgentTransformBatch> batches(kMemTempAlloc);
    size_t begin = 0;
    for (size_t end : ends)
    {
        batches.push_back(AgentTransformBatch{agents.data() + begin, sortedAccess.data() + begin, changed.data() + begin, end - begin, dt});
        begin = end;
    }
    // Taken after the last push_back, since growing the array could move its storage.
    WriteBackJob job{batches.data()};
    if (JobQueueExists() && batches.size() > 1)
    {
        JobWaitHandle fence;
        ScheduleJobParallelFor(fence, WriteAgentTransformsJob, &job, uint32_t(batches.size()), nullptr);
        // The job data lives on this stack frame and in temporary arrays, so the wait must come
        // before anything goes out of scope.
        WaitForJobs(fence);
    }
    else
        for (uint32_t b = 0; b < batches.size(); ++b)
            WriteAgentTransformsJob(&job, b);
    // Change notices are sent here and not in the jobs, so the shared dispatch is reached from one
    // thread.
    for (size_t i = 0; i < n; ++i)
        if (changed[i] != 0)
            agents[i]->GetGameObjectPtr()->GetTransformPtr()->NotifyChangeDispatch();
    // The moves just written are the crowd's own: the next frame collects only others'.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && NavMeshAgent::s_MoveInterest >= 0)
        dispatch->HasChanges(uint64_t(1) << NavMeshAgent::s_MoveInterest);
}

// Off-mesh links keep their owner in the mesh, while ground polygons get it from the surface their
// tile belongs to. 0 means no owner or an unknown polygon.
int32_t NavMeshManager::GetPolygonOwner(PolygonRef polygon) const
{
    if (m_NavMesh == nullptr || polygon == 0)
        return 0;
    if (IsOffMeshRef(polygon))
    {
        uint32_t owner = 0;
        return NavMeshStatusFailed(m_NavMesh->GetOffMeshLinkOwner(polygon, &owner)) ? 0 : int32_t(owner);
    }
    const NavMeshTile* tile = m_NavMesh->TileFromRef(polygon);
    return tile != nullptr ? GetSurfaceOwner(tile->instanceID) : 0;
}

// A link counts as active while its flags are not 0. Switching it on restores the bit of its area,
// so area 3 gives 8; an area of 32 or more has no bit and leaves the flags at 0.
void NavMeshManager::SetOffMeshConnectionActivated(PolygonRef link, bool activated)
{
    if (m_NavMesh == nullptr || link == 0)
        return;
    uint32_t flags = 0;
    uint8_t area = 0;
    m_NavMesh->GetRefFlagsAndArea(link, &flags, &area);
    if ((flags != 0) == activated)
        return;
    m_NavMesh->SetOffMeshLinkFlags(link, activated ? (area < 32 ? 1u << area : 0u) : 0u);
}

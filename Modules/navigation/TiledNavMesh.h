#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The mesh's growable arrays: under "AI", 16-byte aligned like all of its storage.
template<typename T>
using NavMeshStorage = dynamic_array<T, 16>;

// One cell of an instance's tile grid.
struct NavMeshGridEntry
{
    int32_t x;
    int32_t y;
    int32_t tileIndex;
};

// One loaded piece of nav-mesh data, placed in the world by its own transform.
struct NavMeshInstance
{
    int32_t id = 0;
    NavMeshBuildSettings settings;
    Vector3f boundsMin;
    Vector3f boundsMax;
    Quaternionf rotation{0, 0, 0, 0};
    Vector3f position{0, 0, 0};
    NavMeshStorage<NavMeshGridEntry> grid{kMemAI};
};

struct NavMeshTile
{
    int32_t instanceID = 0;
    uint32_t salt = 1;
    const NavMeshTileHeader* header = nullptr;
    const NavMeshPoly* polys = nullptr;
    const float* verts = nullptr;
    const NavMeshPolyDetail* detailMeshes = nullptr;
    const float* detailVerts = nullptr;
    const uint16_t* detailTris = nullptr; // four uint16 per triangle
    const NavMeshBVNode* bvTree = nullptr;
    int32_t* firstLink = nullptr;
    uint8_t* data = nullptr;
    int32_t dataSize = 0;
    int32_t flags = 0;
    int32_t nextFree = -1;
    Quaternionf rotation;
    Vector3f position{0, 0, 0};
    int32_t transformed = 0;

    Vector3f Vertex(int index) const { return Vector3f(verts[3 * index], verts[3 * index + 1], verts[3 * index + 2]); }
    Vector3f ToWorld(const Vector3f& local) const;
    Vector3f ToLocal(const Vector3f& world) const;
};

struct PolyLink
{
    PolygonRef ref = 0;
    int32_t next = -1;
    uint8_t edge = 0;
    uint8_t side = 0xFF;
    uint8_t bmin = 0;
    uint8_t bmax = 0;
};

// What a caller passes to add an off-mesh link.
struct OffMeshLinkParams
{
    Vector3f start{0, 0, 0};
    Vector3f end{0, 0, 0};
    Vector3f up{0, 1, 0};
    float width = 0.0f;
    float costModifier = -1.0f;
    uint8_t bidirectional = 1;
    uint32_t flags = 1;
    uint8_t area = 0;
    uint16_t linkType = 0;
    uint32_t ownerID = 0;
    int32_t agentTypeID = 0;
};

// One off-mesh link: a start and an end joined to the ground polygons under them.
struct OffMeshLinkRecord
{
    int32_t agentTypeID = 0;
    Vector3f boundsMin;
    Vector3f boundsMax;
    Vector3f startPos{0, 0, 0};
    Vector3f startStrip[2];
    PolygonRef startPoly = 0;
    Vector3f endPos{0, 0, 0};
    Vector3f endStrip[2];
    PolygonRef endPoly = 0;
    Vector3f axisSide{0, 0, 0};
    Vector3f up{0, 1, 0};
    Vector3f axisForward{0, 0, 0};
    float width = 0.0f;
    float costModifier = -1.0f;
    uint8_t bidirectional = 0;
    uint32_t flags = 0;
    uint8_t area = 0;
    uint16_t linkType = 0;
    uint32_t ownerID = 0;
    int32_t firstLink = -1;
    uint32_t salt = 1;
    // The next record of the free or active list; the active list's previous one.
    int32_t next = -1;
    int32_t previous = -1;
};

enum : uint32_t
{
    kMaxOffMeshLinks = 65535,
};

// Receives the polygons a lookup finds, in batches of at most 32 of one tile.
class NavMeshPolyCollector
{
public:
    virtual ~NavMeshPolyCollector() = default;
    virtual void Process(const NavMeshTile& tile, const NavMeshPoly* const* polys, const PolygonRef* refs, int count) = 0;
};

enum : int32_t
{
    kTileFreeData = 1, // the mesh owns the block and frees it on removal
};

// The run-time navigation mesh: every loaded tile of every nav-mesh data instance,
// joined into one graph through a shared pool of adjacency links. Polygons are named by
// PolygonRef; a removed tile's references stop validating because its slot's salt moves.
// Takes no locks: adding or removing tiles must not overlap queries. All memory is
// allocated under "AI".
class TiledNavMesh
{
public:
    TiledNavMesh();
    ~TiledNavMesh();
    TiledNavMesh(const TiledNavMesh&) = delete;
    TiledNavMesh& operator=(const TiledNavMesh&) = delete;

    // Instances.
    int32_t AddInstance(int32_t expectedTileCount, const NavMeshBuildSettings& settings, const Vector3f& position, const Quaternionf& rotation);
    NavMeshInstance& GetOrCreateInstance(int32_t id);
    void SetInstanceSettings(int32_t id, const NavMeshBuildSettings& settings);
    NavMeshStatus GetInstanceTransform(int32_t id, Vector3f* position, Quaternionf* rotation) const;
    const NavMeshBuildSettings* FindInstanceSettings(int32_t id) const;
    const NavMeshInstance* FindInstance(int32_t id) const;
    void RemoveInstance(int32_t id);
    const NavMeshStorage<NavMeshInstance*>& GetInstances() const { return m_Instances; }

    // Tiles. The block is checked whole before anything points into it (0x80000001 wrong
    // magic, 0x80000002 wrong version, 0x80000000 a size or index that does not fit);
    // flags kTileFreeData hands the block to the mesh.
    NavMeshStatus AddTileData(uint8_t* data, int32_t dataSize, int32_t flags, int32_t instanceID, PolygonRef* tileRef);
    // A block the mesh does not own is handed back through data and dataSize.
    NavMeshStatus RemoveTileData(PolygonRef tileRef, int32_t instanceID, uint8_t** data, int32_t* dataSize);

    // Links the pool holds room for: no walk through sound tiles follows more.
    uint32_t GetLinkCapacity() const { return m_LinkCapacity; }
    const NavMeshTile* TileFromRef(PolygonRef ref) const;
    // There is no unchecked form: its checks are a few compares, and a reference a
    // caller has already validated passes them again with the same result.
    NavMeshStatus ResolveRef(PolygonRef ref, const NavMeshTile** tile, const NavMeshPoly** poly) const;
    bool IsRefValid(PolygonRef ref) const;
    PolygonRef TileRef(const NavMeshTile* tile) const;
    uint32_t GetRefFlags(PolygonRef ref) const;
    uint8_t GetRefArea(PolygonRef ref) const;
    void GetRefFlagsAndArea(PolygonRef ref, uint32_t* flags, uint8_t* area) const;
    // Tile-local vertices; neighbours (optional) get slotsPerEdge entries per edge.
    int GetPolyGeometry(PolygonRef ref, Vector3f* verts, PolygonRef* neighbours, int slotsPerEdge) const;
    const PolyLink* FirstLinkOf(PolygonRef ref) const;
    const PolyLink& GetLink(int32_t index) const { return m_Links[index]; }
    const NavMeshTile& GetTile(uint32_t index) const { return m_Tiles[index]; }
    uint32_t GetTileCapacity() const { return m_TileCapacity; }
    const NavMeshTile* GetTileAt(const NavMeshInstance& instance, int32_t x, int32_t y) const;
    // Advances (never to 0, nor to 0xFFFFFFFF, which stamps read as -1) on every tile added or removed and every change of the off-mesh
    // links and their costs: paths and corridors stamped with it go stale.
    uint32_t GetOffMeshChangeCounter() const { return m_OffMeshChangeCounter; }
    // For tests of the wrap.
    void SetOffMeshChangeCounter(uint32_t counter) { m_OffMeshChangeCounter = counter; }

    // Off-mesh links. Adding logs and returns 0 past 65,535 links.
    PolygonRef AddOffMeshLink(const OffMeshLinkParams& params, float agentRadius, float agentClimb);
    NavMeshStatus RemoveOffMeshLink(PolygonRef ref);
    void ConnectOffMeshLink(uint32_t slot, float agentRadius, float agentClimb);
    void ConnectOffMeshLinksToTile(const NavMeshTile& tile);
    const OffMeshLinkRecord* OffMeshLinkFromRef(PolygonRef ref) const;
    const OffMeshLinkRecord* FirstActiveOffMeshLink() const { return m_FirstActiveOffMeshLink >= 0 ? &m_OffMeshLinks[m_FirstActiveOffMeshLink] : nullptr; }
    const OffMeshLinkRecord* NextActiveOffMeshLink(const OffMeshLinkRecord* record) const { return record->next >= 0 ? &m_OffMeshLinks[record->next] : nullptr; }
    // Entry and exit points for an agent leaving polygon `from` through the link.
    NavMeshStatus GetOffMeshLinkEnds(PolygonRef from, PolygonRef link, Vector3f* entry, Vector3f* exit) const;
    // Like GetOffMeshLinkEnds, for an agent at `position` crossing into polygon `to`: a wide
    // link gives the point of its entry strip nearest the agent and the point straight across.
    NavMeshStatus GetOffMeshLinkCrossing(PolygonRef from, PolygonRef link, PolygonRef to, const Vector3f& position, Vector3f* entry, Vector3f* exit) const;
    NavMeshStatus SetOffMeshLinkCostModifier(PolygonRef ref, float cost);
    NavMeshStatus SetOffMeshLinkFlags(PolygonRef ref, uint32_t flags);
    NavMeshStatus SetOffMeshLinkOwner(PolygonRef ref, uint32_t owner);
    NavMeshStatus GetOffMeshLinkOwner(PolygonRef ref, uint32_t* owner) const;
    // Ground polygons whose outline the strip a-b crosses, with entry and exit parameters.
    int CollectPolysUnderStrip(int32_t agentTypeID, const Vector3f& a, const Vector3f& b, float climb, PolygonRef* refs, float* t0, float* t1, int capacity) const;

    // Lookups (world space, agent type -1 every instance).
    void CollectPolysInBox(int32_t agentTypeID, const Vector3f& center, const Vector3f& extents, NavMeshPolyCollector& collector) const;
    void CollectPolysInTile(const NavMeshTile& tile, const Vector3f& localCenter, const Vector3f& localExtents, NavMeshPolyCollector& collector) const;
    PolygonRef FindNearestPolyInMesh(int32_t agentTypeID, const Vector3f& center, const Vector3f& extents, Vector3f* nearest) const;

    // Border stitching (side -1: every side).
    void LinkTileSide(int32_t tileA, int32_t tileB, int side);
    NavMeshStatus BuildEdgeDetailPolyline(const NavMeshTile& tile, int polyIndex, int edge, Vector3f* points, int* count, int maxPoints) const;
    int FindTouchingPolys(const Vector3f* polyline, int pointCount, const NavMeshTile* tileB, int sideB, PolygonRef* refs, float cellSize, float* intervals, int maxRefs) const;

private:
    int32_t AllocLink();
    void FreeLink(int32_t index);
    void ConnectInternalLinks(NavMeshTile& tile);
    void UnlinkBackLinks(NavMeshTile& tile, PolygonRef tileRef);
    NavMeshInstance* FindInstanceMutable(int32_t id);
    OffMeshLinkRecord* OffMeshLinkFromRefMutable(PolygonRef ref);
    int32_t* LinkListOf(PolygonRef ref);
    void RemoveLinkBetween(PolygonRef owner, PolygonRef target);
    void DisconnectOffMeshLink(OffMeshLinkRecord& record, PolygonRef self);
    void BumpOffMeshChangeCounter();
    PolygonRef OffMeshRefOf(uint32_t slot) const;

    NavMeshStorage<NavMeshInstance*> m_Instances{kMemAI};
    int32_t m_FirstFreeTile = -1;
    uint32_t m_TileCapacity = 0;
    NavMeshTile* m_Tiles = nullptr;
    int32_t m_FirstFreeLink = -1;
    uint32_t m_LinkCapacity = 0;
    PolyLink* m_Links = nullptr;
    // Off-mesh links share the link pool.
    int32_t m_FirstFreeOffMeshLink = -1;
    uint32_t m_OffMeshLinkCapacity = 0;
    OffMeshLinkRecord* m_OffMeshLinks = nullptr;
    int32_t m_FirstActiveOffMeshLink = -1;
    uint32_t m_OffMeshChangeCounter = 1;
};

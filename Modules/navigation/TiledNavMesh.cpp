/*
 * Stores a navigation mesh as separately loaded tiles, links their polygons across borders and
 * through off-mesh links, and answers box and nearest-polygon lookups. Tiles, links and off-mesh
 * records live in growing arrays whose unused slots form free lists; refs carry a salt, so a ref
 * to a removed slot stops resolving. Adding a tile enters it in its instance's sorted grid, then
 * links inner edges, neighbouring cells and off-mesh links, in that order. Lookups go from
 * instance to grid to tile and pass polygons in batches to a collector. Growing an array moves it,
 * so pointers into it must not be kept across additions.
 */
#include "Modules/navigation/TiledNavMesh.h"

#include "Modules/navigation/NavMeshMath.h"
#include "Runtime/math/TriangleClosestPoint.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
    // Shared by all meshes in the process, so ids from AddInstance differ between meshes too,
    // until the counter wraps.
    std::atomic<int32_t> s_NextInstanceID{1};

    // Returns raw storage with nothing constructed in it, or null on failure. Callers copy the old
    // elements in with memcpy and build the new tail with placement new, so the element types must
    // tolerate a bytewise move.
    template<typename T>
    T* AllocateArray(uint32_t count)
    {
        return static_cast<T*>(MallocWithLabel(sizeof(T) * size_t(count), 16, kMemAI, 0, __FILE__, __LINE__));
    }

    // A quaternion and its negative describe the same rotation, so (0,0,0,1) and (0,0,0,-1) both
    // count as identity. The limits apply to squared distances: 1e-10 allows a position about
    // 0.00001 units from the origin.
    bool IsIdentityPlacement(const Quaternionf& q, const Vector3f& p)
    {
        const float toIdentity = q.x * q.x + q.y * q.y + q.z * q.z + (q.w - 1) * (q.w - 1);
        const float toNegIdentity = q.x * q.x + q.y * q.y + q.z * q.z + (q.w + 1) * (q.w + 1);
        return (toIdentity <= 1e-10f || toNegIdentity <= 1e-10f) && SqrMagnitude(p) <= 1e-10f;
    }

    // The world box of a local box under rotation and translation.
    void TransformBounds(const Quaternionf& q, const Vector3f& p, const Vector3f& bmin, const Vector3f& bmax, Vector3f& outMin, Vector3f& outMax)
    {
        // Rotates the three half-axes and adds their absolute values, which gives the half size of
        // the axis-aligned box around the turned one without visiting eight corners. Half sizes
        // (2,1,1) turned 90 degrees about y become (1,1,2). At other angles the result is larger
        // than the turned box, so it may admit too much but cuts nothing off.
        const Vector3f center = (bmin + bmax) * 0.5f;
        const Vector3f extents = (bmax - bmin) * 0.5f;
        const Vector3f ax = RotateVectorByQuat(q, Vector3f(extents.x, 0, 0));
        const Vector3f ay = RotateVectorByQuat(q, Vector3f(0, extents.y, 0));
        const Vector3f az = RotateVectorByQuat(q, Vector3f(0, 0, extents.z));
        const Vector3f e = Abs(ax) + Abs(ay) + Abs(az);
        const Vector3f c = RotateVectorByQuat(q, center) + p;
        outMin = c - e;
        outMax = c + e;
    }

    // Grid order is x first, then y: (1,9) comes before (2,0). Insertion and search have to share
    // this order, or the binary search misses entries.
    bool CompareGrid(const NavMeshGridEntry& e, int32_t x, int32_t y) { return e.x < x || (e.x == x && e.y < y); }

    NavMeshGridEntry* FindGridEntry(NavMeshStorage<NavMeshGridEntry>& grid, int32_t x, int32_t y)
    {
        // The 0 is a dummy value; the cell sought enters through the captured x and y. lower_bound
        // stops at the first entry not before that cell, so the comparison after it decides
        // whether the cell is really there. The pointer returned goes stale when the grid is
        // changed.
        NavMeshGridEntry* it = std::lower_bound(grid.begin(), grid.end(), 0, [&](const NavMeshGridEntry& e, int) { return CompareGrid(e, x, y); });
        return it != grid.end() && it->x == x && it->y == y ? it : nullptr;
    }

    // A BV coordinate of a box clamped into the tile: within 0..65535 (a query without a
    // number gives 0). Saturating rather than keeping the low 16 bits, so that a box past
    // the far side of a very wide tile cannot wrap round to its near side.
    uint32_t QuantizeSaturated(float v)
    {
        return v > 0.0f ? (v < 65535.0f ? uint32_t(v) : 65535u) : 0u;
    }

    // Points of a detail triangle corner k of polygon p.
    Vector3f DetailVertex(const NavMeshTile& tile, const NavMeshPoly& poly, const NavMeshPolyDetail& detail, uint16_t k)
    {
        // Corner numbers below vertCount name the polygon's own vertices; higher ones continue
        // into the extra detail vertices. With vertCount 5 and vertBase 20, corner 3 is the
        // polygon's fourth vertex and corner 6 is detail vertex 21.
        if (k < poly.vertCount)
            return tile.Vertex(poly.verts[k]);
        const float* v = tile.detailVerts + 3 * (size_t(detail.vertBase) + (k - poly.vertCount));
        return Vector3f(v[0], v[1], v[2]);
    }

    // A point of a border edge seen from the side: u is its place along the border and h its
    // height. Edges of two tiles can then be compared in two dimensions.
    struct SlabPoint
    {
        float u;
        float h;
    };

    // Projects an edge polyline onto its border. Sides 0 and 4 face along x, so their edges run
    // along z and u is taken from z; the other sides use x.
    int MakeSlab(const Vector3f* points, int count, int side, SlabPoint* slab)
    {
        const bool alongZ = side == 0 || side == 4;
        for (int i = 0; i < count; ++i)
            slab[i] = SlabPoint{alongZ ? points[i].z : points[i].x, points[i].y};
        // SlabsTouch and the interval code expect u to rise. Facing edges of two tiles usually run
        // in opposite directions, so one of them arrives here backwards.
        if (count > 1 && !(slab[count - 1].u > slab[0].u))
            std::reverse(slab, slab + count);
        return count;
    }

    // Tells whether two side-on polylines overlap along the border at nearly the same height.
    // Every segment pair is tried, and one match is enough.
    bool SlabsTouch(const SlabPoint* a, int na, const SlabPoint* b, int nb, float tolerance)
    {
        const float margin = 0.01f;
        const float tol2 = tolerance * tolerance;
        for (int i = 0; i + 1 < na; ++i)
        {
            for (int j = 0; j + 1 < nb; ++j)
            {
                // Both ends of the shared range are drawn in by 0.01, so edges that meet at a
                // corner alone do not link: ranges 0..5 and 5..10 give lo 5.01 and hi 4.99, and
                // the pair is skipped.
                const float lo = std::max(a[i].u, b[j].u) + margin;
                const float hi = std::min(a[i + 1].u, b[j + 1].u) - margin;
                if (lo > hi)
                    continue;
                auto heightAt = [](const SlabPoint& p, const SlabPoint& q, float u) {
                    const float du = q.u - p.u;
                    return du != 0.0f ? p.h + (q.h - p.h) * (u - p.u) / du : p.h;
                };
                // Height differences at the two ends of the shared range. Opposite signs mean the
                // edges cross in between; otherwise one end within the tolerance suffices. With
                // tolerance 0.2, differences of 0.5 and 0.1 touch, while 0.5 and 0.3 do not.
                const float d0 = heightAt(b[j], b[j + 1], lo) - heightAt(a[i], a[i + 1], lo);
                const float d1 = heightAt(b[j], b[j + 1], hi) - heightAt(a[i], a[i + 1], hi);
                if (d0 * d1 < 0.0f || d0 * d0 <= tol2 || d1 * d1 <= tol2)
                    return true;
            }
        }
        return false;
    }
}

// Tile vertices are kept in the space of the tile's instance. A tile placed at the identity has
// transformed 0 and returns its input bit for bit.
Vector3f NavMeshTile::ToWorld(const Vector3f& local) const
{
    return transformed ? position + RotateVectorByQuat(rotation, local) : local;
}

// Inverse of ToWorld: the translation comes off first, then the conjugate turns back. The
// conjugate is the inverse for a unit quaternion, so the rotation has to be normalised.
Vector3f NavMeshTile::ToLocal(const Vector3f& world) const
{
    return transformed ? RotateVectorByQuat(Conjugate(rotation), world - position) : world;
}

TiledNavMesh::TiledNavMesh() = default;

TiledNavMesh::~TiledNavMesh()
{
    for (uint32_t i = 0; i < m_TileCapacity; ++i)
    {
        NavMeshTile& tile = m_Tiles[i];
        // Tile data belongs to the mesh only when it was added with kTileFreeData; otherwise the
        // caller still owns it and it is left alone here.
        if ((tile.flags & kTileFreeData) != 0)
            FreeWithLabel(tile.data, kMemAI);
        FreeWithLabel(tile.firstLink, kMemAI);
    }
    FreeWithLabel(m_Tiles, kMemAI);
    FreeWithLabel(m_Links, kMemAI);
    FreeWithLabel(m_OffMeshLinks, kMemAI);
    for (NavMeshInstance* instance : m_Instances)
    {
        // Instances were built with placement new in labelled memory, so the destructor is called
        // by hand, which releases their grid, before the memory goes back.
        instance->~NavMeshInstance();
        FreeWithLabel(instance, kMemAI);
    }
}

// Instances ---------------------------------------------------------------------------

NavMeshInstance* TiledNavMesh::FindInstanceMutable(int32_t id)
{
    // m_Instances is kept in ascending id order, which this binary search relies on.
    // GetOrCreateInstance upholds the order by inserting at the same lower bound.
    auto it = std::lower_bound(m_Instances.begin(), m_Instances.end(), id, [](const NavMeshInstance* e, int32_t v) { return e->id < v; });
    return it != m_Instances.end() && (*it)->id == id ? *it : nullptr;
}

const NavMeshInstance* TiledNavMesh::FindInstance(int32_t id) const
{
    return const_cast<TiledNavMesh*>(this)->FindInstanceMutable(id);
}

// Instances are allocated one by one and the array holds pointers, so a reference returned here
// stays valid when further instances are added, up to RemoveInstance for that id.
NavMeshInstance& TiledNavMesh::GetOrCreateInstance(int32_t id)
{
    if (NavMeshInstance* found = FindInstanceMutable(id))
        return *found;
    void* memory = MallocWithLabel(sizeof(NavMeshInstance), 16, kMemAI, 0, __FILE__, __LINE__);
    NavMeshInstance* instance = new (memory) NavMeshInstance();
    instance->id = id;
    // An inverted box stands for "no tiles yet". The first tile's Min and Max replace it entirely,
    // and until then CollectPolysInBox finds lo above hi and skips the instance.
    instance->boundsMin = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
    instance->boundsMax = Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    auto it = std::lower_bound(m_Instances.begin(), m_Instances.end(), id, [](const NavMeshInstance* e, int32_t v) { return e->id < v; });
    m_Instances.insert(it, instance);
    return *instance;
}

int32_t TiledNavMesh::AddInstance(int32_t expectedTileCount, const NavMeshBuildSettings& settings, const Vector3f& position, const Quaternionf& rotation)
{
    int32_t id;
    // 0 is not given out, and an id already present in this mesh is passed over. The second case
    // can arise because SetInstanceSettings and AddTileData create instances under ids chosen by
    // the caller.
    do
        id = s_NextInstanceID.fetch_add(1);
    while (id == 0 || FindInstanceMutable(id) != nullptr);
    NavMeshInstance& instance = GetOrCreateInstance(id);
    instance.settings = settings;
    instance.position = position;
    instance.rotation = rotation;
    // The tile count is a hint that saves reallocations of the grid; zero or less just means no
    // reservation.
    if (expectedTileCount > 0)
        instance.grid.reserve(size_t(expectedTileCount));
    return id;
}

// Creates the instance when the id is unknown, so settings can be given before the first tile
// arrives.
void TiledNavMesh::SetInstanceSettings(int32_t id, const NavMeshBuildSettings& settings)
{
    GetOrCreateInstance(id).settings = settings;
}

// Either output may be null when the caller does not want it. On an unknown id both are left
// unwritten.
NavMeshStatus TiledNavMesh::GetInstanceTransform(int32_t id, Vector3f* position, Quaternionf* rotation) const
{
    const NavMeshInstance* instance = FindInstance(id);
    if (instance == nullptr)
        return kNavMeshFailure;
    if (position != nullptr)
        *position = instance->position;
    if (rotation != nullptr)
        *rotation = instance->rotation;
    return kNavMeshSuccess;
}

const NavMeshBuildSettings* TiledNavMesh::FindInstanceSettings(int32_t id) const
{
    const NavMeshInstance* instance = FindInstance(id);
    return instance != nullptr ? &instance->settings : nullptr;
}

// Removes the instance record alone, with its grid and settings; tiles are not touched. Remove the
// instance's tiles first, since RemoveTileData looks the instance up by id and would create an
// empty record again. An unknown id is ignored.
void TiledNavMesh::RemoveInstance(int32_t id)
{
    auto it = std::lower_bound(m_Instances.begin(), m_Instances.end(), id, [](const NavMeshInstance* e, int32_t v) { return e->id < v; });
    if (it == m_Instances.end() || (*it)->id != id)
        return;
    NavMeshInstance* instance = *it;
    m_Instances.erase(it);
    instance->~NavMeshInstance();
    FreeWithLabel(instance, kMemAI);
}

const NavMeshTile* TiledNavMesh::GetTileAt(const NavMeshInstance& instance, int32_t x, int32_t y) const
{
    // The cast is there because FindGridEntry takes a mutable grid; nothing is written through it.
    // Of several tiles loaded for one cell, the grid names the newest, and that is the one
    // returned.
    NavMeshGridEntry* entry = FindGridEntry(const_cast<NavMeshStorage<NavMeshGridEntry>&>(instance.grid), x, y);
    return entry != nullptr ? &m_Tiles[entry->tileIndex] : nullptr;
}

// Links -------------------------------------------------------------------------------

int32_t TiledNavMesh::AllocLink()
{
    // Links come from one pool whose free slots are chained through next. When the chain is empty
    // the pool doubles: from 4 to 8, the new slots are chained 4, 5, 6, 7, -1 and slot 4 is handed
    // out.
    if (m_FirstFreeLink == -1)
    {
        const uint32_t capacity = m_LinkCapacity == 0 ? 4 : m_LinkCapacity * 2;
        // The first test catches the doubling wrapping round, the second keeps indices within
        // int32, where -1 is reserved as the end mark. Failure leaves the pool as it was.
        if (capacity <= m_LinkCapacity || capacity > 0x7FFFFFFFu)
            return -1;
        PolyLink* links = AllocateArray<PolyLink>(capacity);
        if (links == nullptr)
            return -1;
        if (m_Links != nullptr)
            memcpy(static_cast<void*>(links), m_Links, sizeof(PolyLink) * m_LinkCapacity);
        for (uint32_t i = m_LinkCapacity; i < capacity; ++i)
            new (&links[i]) PolyLink{0, i + 1 < capacity ? int32_t(i + 1) : -1, 0, 0xFF, 0, 0};
        // From here on, PolyLink pointers and references taken earlier are dead. Callers therefore
        // take their link from m_Links after AllocLink has returned, and hold indices in between.
        FreeWithLabel(m_Links, kMemAI);
        m_Links = links;
        m_FirstFreeLink = int32_t(m_LinkCapacity);
        m_LinkCapacity = capacity;
    }
    const int32_t index = m_FirstFreeLink;
    m_FirstFreeLink = m_Links[index].next;
    m_Links[index].next = -1;
    return index;
}

// Puts the slot at the head of the free chain, overwriting next. The caller must have read next
// and taken the link out of its owner's list beforehand, or that list would run on into free
// slots.
void TiledNavMesh::FreeLink(int32_t index)
{
    m_Links[index].next = m_FirstFreeLink;
    m_FirstFreeLink = index;
}

void TiledNavMesh::ConnectInternalLinks(NavMeshTile& tile)
{
    // Turns the neighbour numbers stored in the tile into links between its own polygons. It needs
    // header, polys and firstLink set, with the lists started at -1.
    const PolygonRef base = TileRef(&tile);
    for (int32_t i = 0; i < tile.header->polyCount; ++i)
    {
        const NavMeshPoly& poly = tile.polys[i];
        // Links are pushed at the head of the list, so walking the edges from last to first leaves
        // the list in rising edge order.
        for (int j = poly.vertCount - 1; j >= 0; --j)
        {
            const uint16_t nei = poly.neis[j];
            // A neighbour number is the polygon index plus one: 0 means no neighbour and 7 means
            // polygon 6. Numbers with the external bit describe a tile border and are left to
            // LinkTileSide.
            if (nei == 0 || (nei & kNavMeshExternalLink) != 0)
                continue;
            const int32_t index = AllocLink();
            // When the pool cannot grow, this edge stays unlinked and the rest go on; the tile is
            // still added.
            if (index == -1)
                continue;
            PolyLink& link = m_Links[index];
            link.ref = base | PolygonRef(nei - 1);
            link.edge = uint8_t(j);
            link.side = 0xFF;
            link.bmin = link.bmax = 0;
            link.next = tile.firstLink[i];
            tile.firstLink[i] = index;
        }
    }
}

const PolyLink* TiledNavMesh::FirstLinkOf(PolygonRef ref) const
{
    // Serves polygons and off-mesh links alike. Null covers both an invalid ref and an empty list,
    // and the pointer holds only until AllocLink grows the pool.
    if (IsOffMeshRef(ref))
    {
        const OffMeshLinkRecord* record = OffMeshLinkFromRef(ref);
        return record != nullptr && record->firstLink >= 0 ? &m_Links[record->firstLink] : nullptr;
    }
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(ResolveRef(ref, &tile, &poly)))
        return nullptr;
    const int32_t index = tile->firstLink[DecodePolyIndex(ref)];
    return index >= 0 ? &m_Links[index] : nullptr;
}

// Tiles -------------------------------------------------------------------------------

PolygonRef TiledNavMesh::TileRef(const NavMeshTile* tile) const
{
    if (tile == nullptr)
        return 0;
    // The index comes from pointer arithmetic, so the tile must be an element of m_Tiles; a copy
    // would give nonsense. The polygon part is 0, and callers OR a polygon index into it.
    const uint32_t index = uint32_t(tile - m_Tiles);
    return EncodePolyRef(tile->salt, index, 0, 0);
}

const NavMeshTile* TiledNavMesh::TileFromRef(PolygonRef ref) const
{
    if (ref == 0)
        return nullptr;
    // Does not look at the header, so the result can be a tile slot without data. ResolveRef does
    // make that check.
    const uint32_t index = DecodeTileIndex(ref);
    if (index >= m_TileCapacity || m_Tiles[index].salt != DecodeSalt(ref))
        return nullptr;
    return &m_Tiles[index];
}

NavMeshStatus TiledNavMesh::ResolveRef(PolygonRef ref, const NavMeshTile** tile, const NavMeshPoly** poly) const
{
    *tile = nullptr;
    *poly = nullptr;
    if (ref == 0)
        return kNavMeshFailure;
    // An off-mesh ref succeeds with tile and poly both null. Callers that go on to use the two
    // pointers have to rule out off-mesh refs first.
    if (IsOffMeshRef(ref))
    {
        if (OffMeshLinkFromRef(ref) == nullptr)
            return kNavMeshFailure | kNavMeshInvalidParam;
        return kNavMeshSuccess;
    }
    const uint32_t index = DecodeTileIndex(ref);
    if (index >= m_TileCapacity)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const NavMeshTile& t = m_Tiles[index];
    // The salt shows that the slot still holds the tile the ref was made for. The header test must
    // come before the polygon count is read, since an empty slot has no header.
    if (t.salt != DecodeSalt(ref) || t.header == nullptr || DecodePolyIndex(ref) >= uint32_t(t.header->polyCount))
        return kNavMeshFailure | kNavMeshInvalidParam;
    *tile = &t;
    *poly = &t.polys[DecodePolyIndex(ref)];
    return kNavMeshSuccess;
}

// Covers both kinds of ref: an off-mesh ref is valid while its record's salt matches, a polygon
// ref while its tile is loaded and the index is in range.
bool TiledNavMesh::IsRefValid(PolygonRef ref) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    return ref != 0 && !NavMeshStatusFailed(ResolveRef(ref, &tile, &poly));
}

uint32_t TiledNavMesh::GetRefFlags(PolygonRef ref) const
{
    uint32_t flags;
    uint8_t area;
    GetRefFlagsAndArea(ref, &flags, &area);
    return flags;
}

uint8_t TiledNavMesh::GetRefArea(PolygonRef ref) const
{
    uint32_t flags;
    uint8_t area;
    GetRefFlagsAndArea(ref, &flags, &area);
    return area;
}

// Both outputs are cleared first, so a ref that no longer resolves reads as flags 0 and area 0.
// GetRefFlags and GetRefArea rely on this, as they ignore failure.
void TiledNavMesh::GetRefFlagsAndArea(PolygonRef ref, uint32_t* flags, uint8_t* area) const
{
    *flags = 0;
    *area = 0;
    if (IsOffMeshRef(ref))
    {
        if (const OffMeshLinkRecord* record = OffMeshLinkFromRef(ref))
        {
            *flags = record->flags;
            *area = record->area;
        }
        return;
    }
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(ResolveRef(ref, &tile, &poly)))
        return;
    *flags = poly->flags;
    *area = poly->area;
}

// Returns the vertex count, or 0 for an off-mesh or stale ref. The vertices are in the tile's own
// space. When given, neighbours must hold vertex count times slotsPerEdge refs.
int TiledNavMesh::GetPolyGeometry(PolygonRef ref, Vector3f* verts, PolygonRef* neighbours, int slotsPerEdge) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (ref == 0 || IsOffMeshRef(ref) || NavMeshStatusFailed(ResolveRef(ref, &tile, &poly)))
        return 0;
    const int count = poly->vertCount;
    for (int i = 0; i < count; ++i)
        verts[i] = tile->Vertex(poly->verts[i]);
    if (neighbours != nullptr)
    {
        std::fill(neighbours, neighbours + count * slotsPerEdge, PolygonRef(0));
        for (int32_t l = tile->firstLink[DecodePolyIndex(ref)]; l != -1; l = m_Links[l].next)
        {
            const PolyLink& link = m_Links[l];
            if (IsOffMeshRef(link.ref) || link.edge >= count)
                continue;
            // Each edge owns a run of slotsPerEdge entries: with 4 slots, edge 2 uses entries 8 to
            // 11. A border edge can touch several polygons; they fill the run in list order, and
            // those beyond its length are dropped.
            PolygonRef* group = neighbours + link.edge * slotsPerEdge;
            for (int s = 0; s < slotsPerEdge; ++s)
                if (group[s] == 0)
                {
                    group[s] = link.ref;
                    break;
                }
        }
    }
    return count;
}

// Adds a validated block of tile data to an instance and links it up. The block is used in place,
// not copied, so it has to outlive the tile. On failure it stays with the caller, even when
// kTileFreeData was passed.
NavMeshStatus TiledNavMesh::AddTileData(uint8_t* data, int32_t dataSize, int32_t flags, int32_t instanceID, PolygonRef* tileRef)
{
    const NavMeshStatus check = dataSize < 0 ? kNavMeshFailure : ValidateNavMeshTileData(data, size_t(dataSize));
    if (NavMeshStatusFailed(check))
        return check;

    if (m_FirstFreeTile == -1)
    {
        const uint32_t capacity = m_TileCapacity == 0 ? 4 : m_TileCapacity * 2;
        // Capacity stops at kOffMeshTileIndex, so the highest tile index stays below the value
        // that marks off-mesh refs.
        if (capacity <= m_TileCapacity || capacity > kOffMeshTileIndex)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        NavMeshTile* tiles = AllocateArray<NavMeshTile>(capacity);
        if (tiles == nullptr)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        if (m_Tiles != nullptr)
            memcpy(static_cast<void*>(tiles), m_Tiles, sizeof(NavMeshTile) * m_TileCapacity);
        for (uint32_t i = m_TileCapacity; i < capacity; ++i)
        {
            new (&tiles[i]) NavMeshTile();
            tiles[i].nextFree = i + 1 < capacity ? int32_t(i + 1) : -1;
        }
        // Growing moves the tiles, so the tile reference below is taken after this block. Pointers
        // handed out earlier by GetTileAt, TileFromRef or ResolveRef are dead as well.
        FreeWithLabel(m_Tiles, kMemAI);
        m_Tiles = tiles;
        m_FirstFreeTile = int32_t(m_TileCapacity);
        m_TileCapacity = capacity;
    }
    const NavMeshTileHeader* header = reinterpret_cast<const NavMeshTileHeader*>(data);
    int32_t* firstLink = nullptr;
    // The link heads are allocated before a tile slot is taken, so running out of memory here
    // leaves the free list and the grid unchanged. A tile without polygons keeps a null array.
    if (header->polyCount > 0)
    {
        firstLink = static_cast<int32_t*>(MallocWithLabel(sizeof(int32_t) * size_t(header->polyCount), 16, kMemAI, 0, __FILE__, __LINE__));
        if (firstLink == nullptr)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        std::fill(firstLink, firstLink + header->polyCount, -1);
    }
    const int32_t tileIndex = m_FirstFreeTile;
    NavMeshTile& tile = m_Tiles[tileIndex];
    m_FirstFreeTile = tile.nextFree;
    tile.nextFree = -1;

    NavMeshInstance& instance = GetOrCreateInstance(instanceID);
    // A cell that is already occupied is pointed at the new tile. The older one stays loaded and
    // can still be reached by its ref, but grid lookups no longer see it.
    if (NavMeshGridEntry* entry = FindGridEntry(instance.grid, header->x, header->y))
        entry->tileIndex = tileIndex;
    else
    {
        auto it = std::lower_bound(instance.grid.begin(), instance.grid.end(), 0, [&](const NavMeshGridEntry& e, int) { return CompareGrid(e, header->x, header->y); });
        instance.grid.insert(it, NavMeshGridEntry{header->x, header->y, tileIndex});
    }
    Vector3f worldMin, worldMax;
    TransformBounds(instance.rotation, instance.position, Vector3f(header->bmin[0], header->bmin[1], header->bmin[2]),
        Vector3f(header->bmax[0], header->bmax[1], header->bmax[2]), worldMin, worldMax);
    // The instance's world box grows with each tile added, and RemoveTileData does not shrink it.
    // It serves as a quick reject, so being too large costs time but loses no results.
    instance.boundsMin = Min(instance.boundsMin, worldMin);
    instance.boundsMax = Max(instance.boundsMax, worldMax);

    // The sections follow the header without gaps: vertices at 12 bytes, polygons, detail meshes,
    // detail vertices at 12 bytes, detail triangles at 8 bytes (four 16-bit values), then the
    // tree. Ten vertices put the polygons 120 bytes after the header. ValidateNavMeshTileData has
    // to pass first, as these pointers trust the counts.
    uint8_t* p = data + sizeof(NavMeshTileHeader);
    tile.instanceID = instanceID;
    tile.header = header;
    tile.verts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(header->vertCount);
    tile.polys = reinterpret_cast<const NavMeshPoly*>(p);
    p += sizeof(NavMeshPoly) * size_t(header->polyCount);
    tile.detailMeshes = reinterpret_cast<const NavMeshPolyDetail*>(p);
    p += sizeof(NavMeshPolyDetail) * size_t(header->detailMeshCount);
    tile.detailVerts = reinterpret_cast<const float*>(p);
    p += 12 * size_t(header->detailVertCount);
    tile.detailTris = reinterpret_cast<const uint16_t*>(p);
    p += 8 * size_t(header->detailTriCount);
    tile.bvTree = header->bvNodeCount != 0 ? reinterpret_cast<const NavMeshBVNode*>(p) : nullptr;
    tile.firstLink = firstLink;
    tile.data = data;
    tile.dataSize = dataSize;
    tile.flags = flags;
    // A placement within rounding of the identity is replaced by the exact identity, so queries on
    // such tiles skip the rotation and add no rounding of their own.
    if (IsIdentityPlacement(instance.rotation, instance.position))
    {
        tile.rotation = Quaternionf(0, 0, 0, 1);
        tile.position = Vector3f(0, 0, 0);
        tile.transformed = 0;
    }
    else
    {
        tile.rotation = instance.rotation;
        tile.position = instance.position;
        tile.transformed = 1;
    }

    // Linking comes after the tile's pointers and the grid entry are set, because the functions
    // below read both.
    ConnectInternalLinks(tile);
    // Cell steps in side order. The side number is twice the index: 0 is +x, 2 is +y, 4 is -x and
    // 6 is -y, so the opposite side is (side + 4) % 8, and 6 faces 2.
    static const int kNeighbourOffsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int s = 0; s < 4; ++s)
    {
        // Tiles at the edge of the 32-bit grid have no neighbour beyond it.
        const int64_t nx = int64_t(header->x) + kNeighbourOffsets[s][0], ny = int64_t(header->y) + kNeighbourOffsets[s][1];
        if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
            continue;
        NavMeshGridEntry* entry = FindGridEntry(instance.grid, int32_t(nx), int32_t(ny));
        if (entry == nullptr || m_Tiles[entry->tileIndex].instanceID != instanceID)
            continue;
        const int side = s * 2;
        // A link list belongs to one polygon and leads one way, so each pair of tiles is linked
        // twice, from the new tile outwards and from the neighbour back.
        LinkTileSide(tileIndex, entry->tileIndex, side);
        LinkTileSide(entry->tileIndex, tileIndex, (side + 4) % 8);
    }
    // Loading a tile can supply polygons that an off-mesh link lacked when it was added, so the
    // links near this tile are tried again.
    ConnectOffMeshLinksToTile(tile);
    if (tileRef != nullptr)
        *tileRef = TileRef(&tile);
    BumpOffMeshChangeCounter();
    return kNavMeshSuccess;
}

// Empties the link lists of the tile and, for each link, drops its counterpart on the other side.
// It must run while the tile still has its header and old salt, since the counterparts are found
// by the ref built from them.
void TiledNavMesh::UnlinkBackLinks(NavMeshTile& tile, PolygonRef tileRef)
{
    for (int32_t i = 0; i < tile.header->polyCount; ++i)
    {
        const PolygonRef self = tileRef | PolygonRef(i);
        for (int32_t l = tile.firstLink[i]; l != -1;)
        {
            // Read before anything is freed: FreeLink reuses next for the free chain.
            const int32_t next = m_Links[l].next;
            const PolygonRef target = m_Links[l].ref;
            if (IsOffMeshRef(target))
                RemoveLinkBetween(target, self);
            else
            {
                const uint32_t targetIndex = DecodeTileIndex(target);
                if (targetIndex < m_TileCapacity && m_Tiles[targetIndex].header != nullptr && m_Tiles[targetIndex].salt == DecodeSalt(target))
                {
                    NavMeshTile& other = m_Tiles[targetIndex];
                    // slot points at the index that leads to the current link, be it the list head
                    // or another link's next, so removing the first link needs no special case.
                    // For links inside the tile, other is the tile itself, and taking the
                    // counterpart out here keeps it from being freed a second time later.
                    int32_t* slot = &other.firstLink[DecodePolyIndex(target)];
                    while (*slot != -1)
                    {
                        if (m_Links[*slot].ref == self)
                        {
                            const int32_t back = *slot;
                            *slot = m_Links[back].next;
                            FreeLink(back);
                            break;
                        }
                        slot = &m_Links[*slot].next;
                    }
                }
            }
            FreeLink(l);
            l = next;
        }
        tile.firstLink[i] = -1;
    }
}

// Takes a tile out by ref and releases its slot. Without kTileFreeData the data block goes back to
// the caller through data and dataSize; with it, the block is freed and these outputs are set to
// null and 0.
NavMeshStatus TiledNavMesh::RemoveTileData(PolygonRef tileRef, int32_t instanceID, uint8_t** data, int32_t* dataSize)
{
    if (tileRef == 0)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const uint32_t index = DecodeTileIndex(tileRef);
    if (index >= m_TileCapacity)
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshTile& tile = m_Tiles[index];
    if (tile.salt != DecodeSalt(tileRef) || tile.header == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;

    // Only the grid entry that still names this tile goes: a newer tile of the same
    // cell stays reachable.
    NavMeshInstance& instance = GetOrCreateInstance(instanceID);
    if (NavMeshGridEntry* entry = FindGridEntry(instance.grid, tile.header->x, tile.header->y))
        if (entry->tileIndex == int32_t(index))
            instance.grid.erase(instance.grid.begin() + (entry - instance.grid.begin()));

    // The ref is built now, while the old salt is still in place; the scan of off-mesh links below
    // compares against it.
    const PolygonRef removedRef = TileRef(&tile);
    UnlinkBackLinks(tile, removedRef);
    // One-way ends have no back link on the polygon: drop the links of every connected
    // off-mesh link that still reach this tile.
    for (int32_t slot = m_FirstActiveOffMeshLink; slot != -1; slot = m_OffMeshLinks[slot].next)
    {
        OffMeshLinkRecord& record = m_OffMeshLinks[slot];
        if (record.startPoly == 0 && record.endPoly == 0)
            continue;
        const PolygonRef self = OffMeshRefOf(uint32_t(slot));
        for (int32_t* l = &record.firstLink; *l != -1;)
        {
            const PolygonRef target = m_Links[*l].ref;
            // Clearing the low 16 bits removes the polygon index, so one comparison matches links
            // to whichever polygon of the removed tile.
            if (!IsOffMeshRef(target) && (target & ~PolygonRef(0xFFFF)) == removedRef)
            {
                const int32_t dead = *l;
                // Edge 0 marks the start of an off-mesh link and edge 1 its end. Resetting the
                // polygon to 0 reopens that end, so ConnectOffMeshLink will look for a polygon
                // again when a tile is loaded there.
                if (m_Links[dead].edge == 0 && record.startPoly == target)
                    record.startPoly = 0;
                if (m_Links[dead].edge == 1 && record.endPoly == target)
                    record.endPoly = 0;
                *l = m_Links[dead].next;
                FreeLink(dead);
            }
            else
                l = &m_Links[*l].next;
        }
        (void)self;
    }

    if ((tile.flags & kTileFreeData) != 0)
    {
        FreeWithLabel(tile.data, kMemAI);
        if (data != nullptr)
            *data = nullptr;
        if (dataSize != nullptr)
            *dataSize = 0;
    }
    else
    {
        if (data != nullptr)
            *data = tile.data;
        if (dataSize != nullptr)
            *dataSize = tile.dataSize;
    }
    FreeWithLabel(tile.firstLink, kMemAI);
    tile.firstLink = nullptr;
    tile.header = nullptr;
    tile.polys = nullptr;
    tile.verts = nullptr;
    tile.detailMeshes = nullptr;
    tile.detailVerts = nullptr;
    tile.detailTris = nullptr;
    tile.bvTree = nullptr;
    tile.data = nullptr;
    tile.dataSize = 0;
    tile.flags = 0;
    // The new salt makes old refs to this slot fail. It stays within 16 bits and skips 0: 0xFFFF
    // plus one masks to 0 and becomes 1. A ref could match again only after the salt has gone
    // through its whole range.
    tile.salt = (tile.salt + 1) & 0xFFFF;
    if (tile.salt == 0)
        tile.salt = 1;
    tile.nextFree = m_FirstFreeTile;
    m_FirstFreeTile = int32_t(index);
    BumpOffMeshChangeCounter();
    return kNavMeshSuccess;
}

// Border links ------------------------------------------------------------------------

NavMeshStatus TiledNavMesh::BuildEdgeDetailPolyline(const NavMeshTile& tile, int polyIndex, int edge, Vector3f* points, int* count, int maxPoints) const
{
    // Builds the edge as a line of points from its first vertex to its second, with the detail
    // vertices that lie on it in between, so heights along the border follow the detail mesh.
    // maxPoints should be at least 2, because the two ends are not dropped.
    const NavMeshPoly& poly = tile.polys[polyIndex];
    const NavMeshPolyDetail& detail = tile.detailMeshes[polyIndex];
    const Vector3f va = tile.Vertex(poly.verts[edge]);
    const Vector3f vb = tile.Vertex(poly.verts[(edge + 1) % poly.vertCount]);
    struct Point
    {
        float t;
        Vector3f p;
    };
    // Room for both end vertices and up to 62 detail points, the limit the loop below keeps.
    Point found[64];
    int n = 0;
    found[n++] = Point{0.0f, va};
    if (detail.vertCount > 0)
    {
        const float dx = vb.x - va.x, dz = vb.z - va.z;
        // An edge shorter than 0.01 in x and z has no usable direction, and the division for tu
        // would blow up, so it yields no points.
        if (dx * dx + dz * dz < 1e-4f)
        {
            *count = 0;
            return kNavMeshFailure;
        }
        int extra = 0;
        for (uint32_t k = 0; k < detail.vertCount && extra < 62; ++k)
        {
            const float* v = tile.detailVerts + 3 * (size_t(detail.vertBase) + k);
            const Vector3f point(v[0], v[1], v[2]);
            float t;
            const float d = SqrDistancePointSegmentXZ(t, point, va, vb);
            // The unclamped projection decides whether the point lies along the edge.
            const float tu = ((point.x - va.x) * dx + (point.z - va.z) * dz) / (dx * dx + dz * dz);
            // The range leaves out the two ends, which are in the list already, and d is a squared
            // distance, so a point may lie up to 0.01 off the edge in x and z.
            if (tu >= 1e-4f && tu <= 0.9999f && d <= 1e-4f)
            {
                found[n++] = Point{tu, point};
                ++extra;
            }
        }
        // Detail vertices come in storage order. The sort starts after the first entry because the
        // edge's first vertex is already in place.
        std::stable_sort(found + 1, found + n, [](const Point& a, const Point& b) { return a.t < b.t; });
    }
    found[n++] = Point{1.0f, vb};
    // Over the limit, the inner point nearest to the line between its two neighbours is removed,
    // one at a time, so the shape changes least at each step. For heights 0, 0.1, 2, 0 at even
    // spacing, the choice falls on whichever of the two inner points deviates less.
    while (n > maxPoints && n > 2)
    {
        int best = 1;
        float bestDist = FLT_MAX;
        for (int i = 1; i + 1 < n; ++i)
        {
            float t;
            const float d = SqrDistancePointSegment(t, found[i].p, found[i - 1].p, found[i + 1].p);
            if (d < bestDist)
            {
                bestDist = d;
                best = i;
            }
        }
        std::copy(found + best + 1, found + n, found + best);
        --n;
    }
    for (int i = 0; i < n; ++i)
        points[i] = found[i].p;
    *count = n;
    return kNavMeshSuccess;
}

int TiledNavMesh::FindTouchingPolys(const Vector3f* polyline, int pointCount, const NavMeshTile* tileB, int sideB, PolygonRef* refs, float cellSize, float* intervals, int maxRefs) const
{
    // Finds the polygons of tileB whose border edges on sideB touch the given polyline. refs must
    // hold maxRefs entries and intervals twice as many; matches beyond that are not reported. The
    // polyline and tileB must be in the same space, which holds for tiles of one instance.
    if (pointCount < 2 || tileB == nullptr || tileB->header == nullptr)
        return 0;
    SlabPoint slabA[16];
    MakeSlab(polyline, pointCount, sideB, slabA);
    const bool borderIsX = sideB == 0 || sideB == 4;
    // The edge lies on the border, so its first point gives the border's position for the whole
    // polyline.
    const float borderA = borderIsX ? polyline[0].x : polyline[0].z;
    const PolygonRef base = TileRef(tileB);
    int found = 0;
    for (int32_t i = 0; i < tileB->header->polyCount && found < maxRefs; ++i)
    {
        const NavMeshPoly& poly = tileB->polys[i];
        for (int j = 0; j < poly.vertCount && found < maxRefs; ++j)
        {
            if (poly.neis[j] != (kNavMeshExternalLink | uint16_t(sideB)))
                continue;
            const Vector3f first = tileB->Vertex(poly.verts[j]);
            // Tiles in adjacent cells share the border plane, so an edge more than 0.01 away from
            // it does not belong to this border.
            if (std::fabs((borderIsX ? first.x : first.z) - borderA) > 0.01f)
                continue;
            Vector3f points[16];
            int count = 0;
            BuildEdgeDetailPolyline(*tileB, i, j, points, &count, 16);
            if (count == 0)
                continue;
            SlabPoint slabB[16];
            MakeSlab(points, count, sideB, slabB);
            if (!SlabsTouch(slabA, pointCount, slabB, count, cellSize))
                continue;
            refs[found] = base | PolygonRef(i);
            // The shared stretch, as the larger start and the smaller end in border coordinates:
            // 2..8 against 5..12 gives 5..8. LinkTileSide converts it into a fraction of its own
            // edge.
            intervals[2 * found] = std::max(slabA[0].u, slabB[0].u);
            intervals[2 * found + 1] = std::min(slabA[pointCount - 1].u, slabB[count - 1].u);
            ++found;
        }
    }
    return found;
}

// Adds links from the border polygons of tile A to those of tile B, in that direction alone. A
// side of -1 takes A's edges on whichever side they lie. AllocLink does not move the tiles, so the
// references to them stay good throughout.
void TiledNavMesh::LinkTileSide(int32_t tileAIndex, int32_t tileBIndex, int side)
{
    NavMeshTile& a = m_Tiles[tileAIndex];
    const NavMeshTile& b = m_Tiles[tileBIndex];
    const NavMeshInstance* instance = FindInstance(a.instanceID);
    // The cell size is the height difference that still counts as touching. Without an instance it
    // is 0, and edges then have to meet exactly or cross.
    const float cellSize = instance != nullptr ? instance->settings.cellSize : 0.0f;
    for (int32_t i = 0; i < a.header->polyCount; ++i)
    {
        const NavMeshPoly& poly = a.polys[i];
        for (int j = 0; j < poly.vertCount; ++j)
        {
            const uint16_t nei = poly.neis[j];
            if ((nei & kNavMeshExternalLink) == 0 || (side != -1 && nei != (kNavMeshExternalLink | uint16_t(side))))
                continue;
            // The low byte of an external neighbour number is the side the edge faces, in the same
            // 0 to 7 numbering as the side argument.
            const int edgeSide = nei & 0xFF;
            Vector3f points[16];
            int count = 0;
            BuildEdgeDetailPolyline(a, i, j, points, &count, 16);
            if (count < 2)
                continue;
            // One edge links to at most four polygons of the neighbouring tile; further ones are
            // not looked for.
            PolygonRef refs[4];
            float intervals[8];
            const int found = FindTouchingPolys(points, count, &b, (edgeSide + 4) % 8, refs, cellSize, intervals, 4);
            const Vector3f va = a.Vertex(poly.verts[j]);
            const Vector3f vb = a.Vertex(poly.verts[(j + 1) % poly.vertCount]);
            for (int k = 0; k < found; ++k)
            {
                const int32_t index = AllocLink();
                if (index == -1)
                    continue;
                PolyLink& link = m_Links[index];
                link.ref = refs[k];
                link.edge = uint8_t(j);
                link.side = uint8_t(edgeSide);
                const bool alongZ = edgeSide == 0 || edgeSide == 4;
                // Expresses the shared stretch as a fraction of this edge, from va to vb. An edge
                // from z 0 to z 10 that shares 2.5..5 gives 0.25..0.5.
                const float from = alongZ ? va.z : va.x;
                const float span = (alongZ ? vb.z : vb.x) - from;
                float t0 = span != 0.0f ? (intervals[2 * k] - from) / span : 0.0f;
                float t1 = span != 0.0f ? (intervals[2 * k + 1] - from) / span : 1.0f;
                // Vertices without a number (or an infinite span) give no parameter
                // at all: the link then covers the whole edge.
                if (!std::isfinite(t0))
                    t0 = 0.0f;
                if (!std::isfinite(t1))
                    t1 = 1.0f;
                // An edge running towards smaller coordinates has a negative span, which turns the
                // two fractions round; the swap restores their order.
                if (t0 > t1)
                    std::swap(t0, t1);
                t0 = std::clamp(t0, 0.0f, 1.0f);
                t1 = std::clamp(t1, 0.0f, 1.0f);
                // The fraction is stored in 255ths, rounded down: 0.25 becomes 63 and 0.5 becomes
                // 127, and 0 and 255 mean the full edge.
                link.bmin = uint8_t(t0 * 255.0f);
                link.bmax = uint8_t(t1 * 255.0f);
                link.next = a.firstLink[i];
                a.firstLink[i] = index;
            }
        }
    }
}

// Lookups -----------------------------------------------------------------------------

void TiledNavMesh::CollectPolysInTile(const NavMeshTile& tile, const Vector3f& center, const Vector3f& extents, NavMeshPolyCollector& collector) const
{
    // center and extents are in the tile's own space. This is a coarse filter on bounding boxes:
    // the collector gets candidates and has to make the exact test itself.
    const NavMeshTileHeader& header = *tile.header;
    const PolygonRef base = TileRef(&tile);
    const NavMeshPoly* batchPolys[32];
    PolygonRef batchRefs[32];
    int batch = 0;
    auto report = [&](int32_t index) {
        // Polygons are handed over 32 at a time, so a collector may be called several times for
        // one tile and has to carry its result from call to call. The rest goes out at the end,
        // and an empty batch is not sent.
        if (batch == 32)
        {
            collector.Process(tile, batchPolys, batchRefs, batch);
            batch = 0;
        }
        batchPolys[batch] = &tile.polys[index];
        batchRefs[batch] = base | PolygonRef(index);
        ++batch;
    };
    const Vector3f qmin = center - extents;
    const Vector3f qmax = center + extents;
    if (tile.bvTree != nullptr)
    {
        uint16_t bmin[3], bmax[3];
        const float factor = header.bvQuantFactor;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = std::clamp(qmin[axis], header.bmin[axis], header.bmax[axis]) - header.bmin[axis];
            const float hi = std::clamp(qmax[axis], header.bmin[axis], header.bmax[axis]) - header.bmin[axis];
            // Brings the query box to the tree's 16-bit units, widened so that rounding loses
            // nothing: the minimum goes down to an even number and the maximum up to an odd one.
            // Scaled values 7.3 and 9.2 become 6 and 11.
            bmin[axis] = uint16_t(QuantizeSaturated(lo * factor) & 0xFFFE);
            bmax[axis] = uint16_t(QuantizeSaturated(hi * factor + 1.0f) | 1);
        }
        const int32_t end = header.bvNodeCount - 1;
        for (int32_t n = 0; n < end;)
        {
            const NavMeshBVNode& node = tile.bvTree[n];
            const bool overlap = bmin[0] <= node.bmax[0] && bmax[0] >= node.bmin[0] && bmin[1] <= node.bmax[1] && bmax[1] >= node.bmin[1]
                && bmin[2] <= node.bmax[2] && bmax[2] >= node.bmin[2];
            // Leaves hold a polygon index, which is 0 or more. In other nodes i is negative and
            // gives the distance to the next node outside their subtree, so -5 on a missed node
            // moves on by 5 and skips everything below it. A hit, or a leaf, moves on by one.
            const bool leaf = node.i >= 0;
            if (leaf && overlap)
                report(node.i);
            if (overlap || leaf)
                ++n;
            else
                n += -node.i;
        }
    }
    else
    {
        // Without a tree, each polygon's box is computed from its own vertices. Detail vertices
        // are not included, so their extra height does not count here.
        for (int32_t i = 0; i < header.polyCount; ++i)
        {
            const NavMeshPoly& poly = tile.polys[i];
            Vector3f pmin = tile.Vertex(poly.verts[0]);
            Vector3f pmax = pmin;
            for (int j = 1; j < poly.vertCount; ++j)
            {
                pmin = Min(pmin, tile.Vertex(poly.verts[j]));
                pmax = Max(pmax, tile.Vertex(poly.verts[j]));
            }
            if (qmin.x <= pmax.x && qmax.x >= pmin.x && qmin.y <= pmax.y && qmax.y >= pmin.y && qmin.z <= pmax.z && qmax.z >= pmin.z)
                report(i);
        }
    }
    if (batch > 0)
        collector.Process(tile, batchPolys, batchRefs, batch);
}

void TiledNavMesh::CollectPolysInBox(int32_t agentTypeID, const Vector3f& center, const Vector3f& extents, NavMeshPolyCollector& collector) const
{
    // Takes a world-space box. An agentTypeID of -1 matches instances of all agent types.
    const Vector3f qmin = center - extents;
    const Vector3f qmax = center + extents;
    for (const NavMeshInstance* instance : m_Instances)
    {
        if (agentTypeID != -1 && instance->settings.agentTypeID != agentTypeID)
            continue;
        // Cutting the box to the instance's bounds rejects distant instances and also limits the
        // cell range when the query is huge.
        const Vector3f lo = Max(qmin, instance->boundsMin);
        const Vector3f hi = Min(qmax, instance->boundsMax);
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
            continue;
        Vector3f localMin, localMax;
        // Moves the clipped box into the instance's space by taking the position off and turning
        // back with the conjugate. Under a rotation the box grows, which can add candidates but
        // drops none.
        TransformBounds(Conjugate(instance->rotation), Vector3f(0, 0, 0), lo - instance->position, hi - instance->position, localMin, localMax);
        const Vector3f c = (localMin + localMax) * 0.5f;
        const Vector3f e = (localMax - localMin) * 0.5f;
        const float w = float(instance->settings.tileSize) * instance->settings.cellSize;
        // Written as a negated comparison so that a tile width that is not a number is refused
        // along with zero and negative ones, before it is used as a divisor.
        if (!(w > 0.0f))
            continue;
        // The exact floor: truncating after subtracting just under one, in float, would
        // put a box edge a hair below a tile border in the tile above it.
        const double x0 = std::floor(double(c.x - e.x) / w), x1 = std::floor(double(c.x + e.x) / w);
        const double y0 = std::floor(double(c.z - e.z) / w), y1 = std::floor(double(c.z + e.z) / w);
        if (!(x0 <= x1 && y0 <= y1))
            continue;
        // A range of more cells than the instance has tiles (or beyond the grid's
        // coordinates) is answered from the grid itself, in the same (x, y) order.
        const bool inRange = x0 >= double(INT32_MIN) && x1 <= double(INT32_MAX) && y0 >= double(INT32_MIN) && y1 <= double(INT32_MAX);
        // Nine cells against a grid of four entries, for example, means scanning the four entries.
        // The product is computed in double, where large ranges do not overflow.
        if (!inRange || (x1 - x0 + 1) * (y1 - y0 + 1) > double(instance->grid.size()))
        {
            for (const NavMeshGridEntry& entry : instance->grid)
                if (double(entry.x) >= x0 && double(entry.x) <= x1 && double(entry.y) >= y0 && double(entry.y) <= y1)
                    CollectPolysInTile(m_Tiles[entry.tileIndex], c, e, collector);
            continue;
        }
        for (int32_t x = int32_t(x0); x <= int32_t(x1); ++x)
            for (int32_t y = int32_t(y0); y <= int32_t(y1); ++y)
                if (const NavMeshTile* tile = GetTileAt(*instance, x, y))
                    CollectPolysInTile(*tile, c, e, collector);
    }
}

namespace
{
    // Keeps the closest surface point over all batches and tiles of one lookup. It is measured on
    // the detail triangles, not on the flat polygon.
    class NearestInMeshCollector : public NavMeshPolyCollector
    {
    public:
        explicit NearestInMeshCollector(const Vector3f& center) : m_Center(center) {}

        void Process(const NavMeshTile& tile, const NavMeshPoly* const* polys, const PolygonRef* refs, int count) override
        {
            // Placement is a rotation and a translation, which keep lengths, so distances measured
            // in different tiles' spaces can be compared with each other.
            const Vector3f local = tile.ToLocal(m_Center);
            for (int i = 0; i < count; ++i)
            {
                const NavMeshPoly& poly = *polys[i];
                const NavMeshPolyDetail& detail = tile.detailMeshes[DecodePolyIndex(refs[i])];
                for (uint32_t t = 0; t < detail.triCount; ++t)
                {
                    const uint16_t* tri = tile.detailTris + 4 * (size_t(detail.triBase) + t);
                    const Vector3f point = ClosestPointOnTriangle(local, DetailVertex(tile, poly, detail, tri[0]), DetailVertex(tile, poly, detail, tri[1]),
                        DetailVertex(tile, poly, detail, tri[2]));
                    const float d = SqrMagnitude(point - local);
                    // Squared distances suffice for finding the smallest. The strict comparison
                    // lets the first polygon found win a tie.
                    if (d < m_Best)
                    {
                        m_Best = d;
                        bestRef = refs[i];
                        bestTile = &tile;
                        // This point is in the space of bestTile, so the two have to be set
                        // together; FindNearestPolyInMesh converts the point to world space
                        // afterwards.
                        bestPoint = point;
                    }
                }
            }
        }

        PolygonRef bestRef = 0;
        const NavMeshTile* bestTile = nullptr;
        Vector3f bestPoint;

    private:
        Vector3f m_Center;
        float m_Best = FLT_MAX;
    };
}

// Returns 0 when the box holds no candidate, and nearest is then not written. The box only selects
// candidates, so the point found can lie outside it; callers that need a strict limit must check
// the distance, as ConnectOffMeshLink does.
PolygonRef TiledNavMesh::FindNearestPolyInMesh(int32_t agentTypeID, const Vector3f& center, const Vector3f& extents, Vector3f* nearest) const
{
    NearestInMeshCollector collector(center);
    CollectPolysInBox(agentTypeID, center, extents, collector);
    if (collector.bestRef != 0 && nearest != nullptr)
        *nearest = collector.bestTile->ToWorld(collector.bestPoint);
    return collector.bestRef;
}

// Off-mesh links -----------------------------------------------------------------------

PolygonRef TiledNavMesh::OffMeshRefOf(uint32_t slot) const
{
    // Off-mesh refs share the layout of polygon refs, with the reserved tile index and the slot
    // where the polygon index would be.
    return EncodePolyRef(m_OffMeshLinks[slot].salt, kOffMeshTileIndex, kPolyTypeOffMeshLink, slot);
}

OffMeshLinkRecord* TiledNavMesh::OffMeshLinkFromRefMutable(PolygonRef ref)
{
    if (ref == 0 || !IsOffMeshRef(ref) || DecodeTileIndex(ref) != kOffMeshTileIndex)
        return nullptr;
    const uint32_t slot = DecodePolyIndex(ref);
    // The salt test rejects refs to a record that has since been removed, even if its slot is in
    // use again. The pointer returned is good until AddOffMeshLink grows the table.
    if (slot >= m_OffMeshLinkCapacity || m_OffMeshLinks[slot].salt != DecodeSalt(ref))
        return nullptr;
    return &m_OffMeshLinks[slot];
}

const OffMeshLinkRecord* TiledNavMesh::OffMeshLinkFromRef(PolygonRef ref) const
{
    return const_cast<TiledNavMesh*>(this)->OffMeshLinkFromRefMutable(ref);
}

void TiledNavMesh::BumpOffMeshChangeCounter()
{
    // Stamps hold the counter as int32, where -1 and 0 mean no stamp: both are skipped.
    m_OffMeshChangeCounter = m_OffMeshChangeCounter >= 0xFFFFFFFEu ? 1 : m_OffMeshChangeCounter + 1;
}

// Returns the address of a list's head, or null for a stale ref. The heads lie in the tile's
// firstLink array or in the off-mesh record, not in the link pool, so the address survives
// AllocLink growing the pool.
int32_t* TiledNavMesh::LinkListOf(PolygonRef ref)
{
    if (IsOffMeshRef(ref))
    {
        OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(ref);
        return record != nullptr ? &record->firstLink : nullptr;
    }
    const uint32_t index = DecodeTileIndex(ref);
    if (index >= m_TileCapacity || m_Tiles[index].salt != DecodeSalt(ref) || m_Tiles[index].header == nullptr
        || DecodePolyIndex(ref) >= uint32_t(m_Tiles[index].header->polyCount))
        return nullptr;
    return &m_Tiles[index].firstLink[DecodePolyIndex(ref)];
}

// Removes the first link from owner to target and stops there, so repeated links between the same
// pair take one call each. A stale owner or a missing link is ignored.
void TiledNavMesh::RemoveLinkBetween(PolygonRef owner, PolygonRef target)
{
    int32_t* slot = LinkListOf(owner);
    if (slot == nullptr)
        return;
    for (; *slot != -1; slot = &m_Links[*slot].next)
    {
        if (m_Links[*slot].ref != target)
            continue;
        const int32_t dead = *slot;
        // This lookup succeeds only for off-mesh owners. Their start or end polygon is cleared
        // with the link, which marks that end as open.
        if (OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(owner))
        {
            if (m_Links[dead].edge == 0)
                record->startPoly = 0;
            else
                record->endPoly = 0;
        }
        *slot = m_Links[dead].next;
        FreeLink(dead);
        return;
    }
}

// Frees the record's own list together with the return links on the polygons. A one-way end has no
// return link of its own, and RemoveLinkBetween then simply finds nothing to remove.
void TiledNavMesh::DisconnectOffMeshLink(OffMeshLinkRecord& record, PolygonRef self)
{
    for (int32_t l = record.firstLink; l != -1;)
    {
        const int32_t next = m_Links[l].next;
        RemoveLinkBetween(m_Links[l].ref, self);
        FreeLink(l);
        l = next;
    }
    record.firstLink = -1;
}

// Stores the link, connects it at once to the polygons loaded so far and returns its ref, or 0
// when no slot can be had. An end without a polygon stays open until a suitable tile is added.
PolygonRef TiledNavMesh::AddOffMeshLink(const OffMeshLinkParams& params, float agentRadius, float agentClimb)
{
    if (m_FirstFreeOffMeshLink == -1 && m_OffMeshLinkCapacity < kMaxOffMeshLinks)
    {
        // Doubles from 4, capped at one slot above the maximum. That last slot is refused by the
        // test below, so usable slots stay under kMaxOffMeshLinks.
        const uint32_t capacity = std::min<uint32_t>(m_OffMeshLinkCapacity == 0 ? 4 : m_OffMeshLinkCapacity * 2, kMaxOffMeshLinks + 1);
        OffMeshLinkRecord* records = AllocateArray<OffMeshLinkRecord>(capacity);
        if (records != nullptr)
        {
            if (m_OffMeshLinks != nullptr)
                memcpy(static_cast<void*>(records), m_OffMeshLinks, sizeof(OffMeshLinkRecord) * m_OffMeshLinkCapacity);
            for (uint32_t i = m_OffMeshLinkCapacity; i < capacity; ++i)
            {
                new (&records[i]) OffMeshLinkRecord();
                records[i].boundsMin = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
                records[i].boundsMax = Vector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
                records[i].next = i + 1 < capacity ? int32_t(i + 1) : -1;
            }
            FreeWithLabel(m_OffMeshLinks, kMemAI);
            m_OffMeshLinks = records;
            m_FirstFreeOffMeshLink = int32_t(m_OffMeshLinkCapacity);
            m_OffMeshLinkCapacity = capacity;
        }
    }
    const int32_t slot = m_FirstFreeOffMeshLink;
    if (slot == -1 || uint32_t(slot) >= kMaxOffMeshLinks)
    {
        LogMessage(FormatString("Failed to allocate OffMeshLink. Exceeding maximum count of %d.", int(kMaxOffMeshLinks)).c_str(), 0, "", __LINE__, 1);
        return 0;
    }
    OffMeshLinkRecord& record = m_OffMeshLinks[slot];
    m_FirstFreeOffMeshLink = record.next;
    // The reset would wipe the salt, and with it the protection against refs to the slot's former
    // user, so the salt is carried across.
    const uint32_t salt = record.salt;
    record = OffMeshLinkRecord();
    record.salt = salt;
    // New records go to the head of the active list. The old head gets its previous set so that
    // RemoveOffMeshLink can unhook a record without a search.
    record.next = m_FirstActiveOffMeshLink;
    if (m_FirstActiveOffMeshLink != -1)
        m_OffMeshLinks[m_FirstActiveOffMeshLink].previous = slot;
    m_FirstActiveOffMeshLink = slot;

    record.agentTypeID = params.agentTypeID;
    record.startPos = params.start;
    record.endPos = params.end;
    record.up = params.up;
    record.width = params.width;
    record.costModifier = params.costModifier;
    record.bidirectional = params.bidirectional;
    record.flags = params.flags;
    record.area = params.area;
    record.linkType = params.linkType;
    record.ownerID = params.ownerID;
    const Vector3f delta = params.end - params.start;
    // Ends that nearly coincide have no direction to normalise, so +z stands in for it.
    const Vector3f direction = Magnitude(delta) > 1e-5f ? Normalize(delta) : Vector3f(0, 0, 1);
    // With up (0,1,0) and direction (0,0,1), the side axis is (1,0,0) and the forward axis
    // (0,0,1). Forward has no component along up, so it stays level even when the link climbs. The
    // side axis is not of unit length on a sloping link, hence the divisions by its length.
    record.axisSide = Cross(params.up, direction);
    record.axisForward = Cross(record.axisSide, params.up);
    record.boundsMin = Min(params.start, params.end);
    record.boundsMax = Max(params.start, params.end);
    // A wide link covers two strips, so its box takes in the four strip corners.
    // ConnectOffMeshLinksToTile uses the box to decide which links a new tile concerns. A link
    // parallel to up has no side axis and its strips shrink to points.
    if (params.width > 0.0f)
    {
        const float sideLength = Magnitude(record.axisSide);
        const Vector3f half = sideLength > 1e-5f ? record.axisSide / sideLength * (params.width * 0.5f) : Vector3f(0, 0, 0);
        for (const Vector3f& corner : {params.start - half, params.start + half, params.end - half, params.end + half})
        {
            record.boundsMin = Min(record.boundsMin, corner);
            record.boundsMax = Max(record.boundsMax, corner);
        }
    }
    ConnectOffMeshLink(uint32_t(slot), agentRadius, agentClimb);
    BumpOffMeshChangeCounter();
    return OffMeshRefOf(uint32_t(slot));
}

NavMeshStatus TiledNavMesh::RemoveOffMeshLink(PolygonRef ref)
{
    OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Has to precede the salt change: the polygons' return links are found by the ref with the old
    // salt.
    DisconnectOffMeshLink(*record, ref);
    const int32_t slot = int32_t(DecodePolyIndex(ref));
    // Out of the active list in constant time: removing every link of a full table one
    // by one walked the list each time.
    if (record->previous != -1)
        m_OffMeshLinks[record->previous].next = record->next;
    else if (m_FirstActiveOffMeshLink == slot)
        m_FirstActiveOffMeshLink = record->next;
    if (record->next != -1)
        m_OffMeshLinks[record->next].previous = record->previous;
    record->previous = -1;
    record->salt = (record->salt + 1) & 0xFFFF;
    if (record->salt == 0)
        record->salt = 1;
    record->startPoly = record->endPoly = 0;
    // next now serves the free list, which is why the record was taken out of the active list
    // first.
    record->next = m_FirstFreeOffMeshLink;
    m_FirstFreeOffMeshLink = slot;
    BumpOffMeshChangeCounter();
    return kNavMeshSuccess;
}

int TiledNavMesh::CollectPolysUnderStrip(int32_t agentTypeID, const Vector3f& a, const Vector3f& b, float climb, PolygonRef* refs, float* t0, float* t1, int capacity) const
{
    // Records, for each polygon under the strip, which part of the strip lies over it. The part is
    // measured in x and z alone; height is limited by the query box.
    class StripCollector : public NavMeshPolyCollector
    {
    public:
        StripCollector(const Vector3f& a, const Vector3f& b, PolygonRef* refs, float* t0, float* t1, int capacity)
            : m_A(a), m_B(b), m_Refs(refs), m_T0(t0), m_T1(t1), m_Capacity(capacity) {}
        void Process(const NavMeshTile& tile, const NavMeshPoly* const* polys, const PolygonRef* refs, int count) override
        {
            // Moving both ends into the tile's space leaves fractions along the strip unchanged,
            // so t values from differently placed tiles agree.
            const Vector3f a = tile.ToLocal(m_A), b = tile.ToLocal(m_B);
            for (int i = 0; i < count && found < m_Capacity; ++i)
            {
                Vector3f verts[kNavMeshVertsPerPoly];
                const NavMeshPoly& poly = *polys[i];
                for (int v = 0; v < poly.vertCount; ++v)
                    verts[v] = tile.Vertex(poly.verts[v]);
                float tmin, tmax;
                int entering, leaving;
                if (!ClipSegmentByConvexPolygonXZ(tmin, tmax, entering, leaving, a, b, verts, poly.vertCount))
                    continue;
                tmin = std::clamp(tmin, 0.0f, 1.0f);
                tmax = std::clamp(tmax, 0.0f, 1.0f);
                // Drops polygons that the strip misses after clamping or merely touches at one
                // point.
                if (tmin >= tmax)
                    continue;
                m_Refs[found] = refs[i];
                m_T0[found] = tmin;
                m_T1[found] = tmax;
                ++found;
            }
        }
        int found = 0;

    private:
        Vector3f m_A, m_B;
        PolygonRef* m_Refs;
        float* m_T0;
        float* m_T1;
        int m_Capacity;
    };
    StripCollector collector(a, b, refs, t0, t1, capacity);
    // Widens the box by the climb height up and down: a level strip at height 1 with climb 0.5
    // searches heights 0.5 to 1.5.
    const Vector3f lo = Min(a, b) - Vector3f(0, climb, 0);
    const Vector3f hi = Max(a, b) + Vector3f(0, climb, 0);
    CollectPolysInBox(agentTypeID, (lo + hi) * 0.5f, (hi - lo) * 0.5f, collector);
    return collector.found;
}

void TiledNavMesh::ConnectOffMeshLink(uint32_t slot, float agentRadius, float agentClimb)
{
    // Wide links and point links take separate paths. A wide link is disconnected and built again
    // in full, since a new tile can add polygons anywhere under its strips; a point link only
    // fills ends that are still open.
    OffMeshLinkRecord& record = m_OffMeshLinks[slot];
    const PolygonRef self = OffMeshRefOf(slot);
    // Pushes one link on the head of a list. It serves the record's list and a polygon's list
    // alike, with the pass number as edge: 0 at the start, 1 at the end. When the pool is full the
    // link is left out.
    auto addLink = [&](int32_t* list, PolygonRef target, int pass, uint8_t bmin, uint8_t bmax) {
        const int32_t index = AllocLink();
        if (index == -1)
            return;
        PolyLink& link = m_Links[index];
        link.ref = target;
        link.edge = uint8_t(pass);
        link.side = 0xFF;
        link.bmin = bmin;
        link.bmax = bmax;
        link.next = *list;
        *list = index;
    };
    if (record.width > 0.0f)
    {
        DisconnectOffMeshLink(record, self);
        const float sideLength = Magnitude(record.axisSide);
        const Vector3f half = sideLength > 1e-5f ? record.axisSide / sideLength * (record.width * 0.5f) : Vector3f(0, 0, 0);
        for (int pass = 0; pass < 2; ++pass)
        {
            OffMeshLinkRecord& r = m_OffMeshLinks[slot];
            const Vector3f position = pass == 0 ? r.startPos : r.endPos;
            Vector3f* strip = pass == 0 ? r.startStrip : r.endStrip;
            // The end strip runs opposite to the start strip, so fraction t on one lies straight
            // across from 1 - t on the other. GetOffMeshLinkCrossing depends on this order.
            strip[0] = pass == 0 ? position - half : position + half;
            strip[1] = pass == 0 ? position + half : position - half;
            PolygonRef refs[32];
            float t0[32], t1[32];
            const int found = CollectPolysUnderStrip(r.agentTypeID, strip[0], strip[1], agentClimb, refs, t0, t1, 32);
            for (int k = 0; k < found; ++k)
            {
                if (!IsRefValid(refs[k]))
                    continue;
                OffMeshLinkRecord& current = m_OffMeshLinks[slot];
                (pass == 0 ? current.startPoly : current.endPoly) = refs[k];
                const uint8_t bmin = uint8_t(255.0f * t0[k]), bmax = uint8_t(255.0f * t1[k]);
                // Fractions are kept in 255ths, so a stretch too thin for that is skipped: 0.5 and
                // 0.501 both become 127.
                if (bmin >= bmax)
                    continue;
                addLink(&current.firstLink, refs[k], pass, bmin, bmax);
                // The record lists both ends, but the end polygon gets a link back only when the
                // link is bidirectional. Otherwise a search standing on the end polygon finds no
                // way into it.
                if (!(pass == 1 && current.bidirectional == 0))
                    if (int32_t* list = LinkListOf(refs[k]))
                        addLink(list, self, pass, bmin, bmax);
            }
        }
        return;
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        OffMeshLinkRecord& r = m_OffMeshLinks[slot];
        if ((pass == 0 ? r.startPoly : r.endPoly) != 0)
            continue;
        const Vector3f position = pass == 0 ? r.startPos : r.endPos;
        Vector3f nearest;
        const PolygonRef ref = FindNearestPolyInMesh(r.agentTypeID, position, Vector3f(agentRadius, agentClimb, agentRadius), &nearest);
        if (ref == 0)
            continue;
        const float dx = nearest.x - position.x, dz = nearest.z - position.z;
        // The search box reaches past the agent's radius in its corners. With radius 0.5, an
        // offset of 0.4 in both x and z is inside the box, but 0.32 exceeds 0.25 and the polygon
        // is refused.
        if (dx * dx + dz * dz > agentRadius * agentRadius || std::fabs(nearest.y - position.y) > agentClimb)
            continue;
        OffMeshLinkRecord& current = m_OffMeshLinks[slot];
        Vector3f* strip = pass == 0 ? current.startStrip : current.endStrip;
        // A point link has strips of no length, and the end sits on the mesh surface point that
        // was found.
        strip[0] = strip[1] = nearest;
        (pass == 0 ? current.startPoly : current.endPoly) = ref;
        // A range of 0..0 fits a strip without length.
        addLink(&current.firstLink, ref, pass, 0, 0);
        if (!(pass == 1 && current.bidirectional == 0))
            if (int32_t* list = LinkListOf(ref))
                addLink(list, self, pass, 0, 0);
    }
}

void TiledNavMesh::ConnectOffMeshLinksToTile(const NavMeshTile& tile)
{
    const NavMeshInstance& instance = GetOrCreateInstance(tile.instanceID);
    Vector3f tileMin, tileMax;
    const Vector3f bmin(tile.header->bmin[0], tile.header->bmin[1], tile.header->bmin[2]);
    const Vector3f bmax(tile.header->bmax[0], tile.header->bmax[1], tile.header->bmax[2]);
    // Off-mesh links are kept in world space, so the tile's box is brought there before the
    // comparison.
    if (tile.transformed)
        TransformBounds(tile.rotation, tile.position, bmin, bmax, tileMin, tileMax);
    else
        tileMin = bmin, tileMax = bmax;
    const float radius = instance.settings.agentRadius, climb = instance.settings.agentClimb;
    // Walks the active list while connecting; ConnectOffMeshLink changes link lists but not this
    // one, so the walk is not disturbed.
    for (int32_t slot = m_FirstActiveOffMeshLink; slot != -1; slot = m_OffMeshLinks[slot].next)
    {
        const OffMeshLinkRecord& record = m_OffMeshLinks[slot];
        // A link connects only to tiles built for its own agent type.
        if (record.agentTypeID != tile.header->agentTypeID)
            continue;
        if (record.boundsMin.x > tileMax.x || record.boundsMax.x < tileMin.x || record.boundsMin.y > tileMax.y || record.boundsMax.y < tileMin.y
            || record.boundsMin.z > tileMax.z || record.boundsMax.z < tileMin.z)
            continue;
        ConnectOffMeshLink(uint32_t(slot), radius, climb);
    }
}

NavMeshStatus TiledNavMesh::GetOffMeshLinkEnds(PolygonRef from, PolygonRef ref, Vector3f* entry, Vector3f* exit) const
{
    // Gives the two ends in travel order, judged by the polygon the agent comes from: arriving
    // from the start polygon enters at startPos, from the end polygon at endPos. The outputs are
    // left unwritten when from is not connected to the link.
    const OffMeshLinkRecord* record = OffMeshLinkFromRef(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    for (int32_t l = record->firstLink; l != -1; l = m_Links[l].next)
    {
        if (m_Links[l].ref != from)
            continue;
        if (m_Links[l].edge > 1)
            return kNavMeshFailure;
        *entry = m_Links[l].edge == 0 ? record->startPos : record->endPos;
        *exit = m_Links[l].edge == 0 ? record->endPos : record->startPos;
        return kNavMeshSuccess;
    }
    return kNavMeshFailure;
}

namespace
{
// The point at parameter t along the strip a-b.
Vector3f StripPoint(const Vector3f* strip, float t)
{
    return strip[0] + (strip[1] - strip[0]) * t;
}

// Clamps t into a link's [bmin, bmax] range, kept in 255ths of its strip.
float ClampToLinkRange(float t, const PolyLink& link)
{
    return std::clamp(t, float(link.bmin) / 255.0f, float(link.bmax) / 255.0f);
}
}

NavMeshStatus TiledNavMesh::GetOffMeshLinkCrossing(PolygonRef from, PolygonRef ref, PolygonRef to, const Vector3f& position, Vector3f* entry, Vector3f* exit) const
{
    const OffMeshLinkRecord* record = OffMeshLinkFromRef(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const PolyLink* entryLink = nullptr;
    const PolyLink* exitLink = nullptr;
    for (int32_t l = record->firstLink; l != -1; l = m_Links[l].next)
    {
        // The first link that matches each polygon is used. Both must exist, because their ranges
        // limit where the strips may be entered and left.
        if (entryLink == nullptr && m_Links[l].ref == from)
            entryLink = &m_Links[l];
        if (exitLink == nullptr && m_Links[l].ref == to)
            exitLink = &m_Links[l];
    }
    if (entryLink == nullptr || exitLink == nullptr || entryLink->edge > 1)
        return kNavMeshFailure;
    const bool enterAtStart = entryLink->edge == 0;
    if (record->width <= 0.0f)
    {
        *entry = enterAtStart ? record->startPos : record->endPos;
        *exit = enterAtStart ? record->endPos : record->startPos;
        return kNavMeshSuccess;
    }

    // Project the agent onto the entry strip in x and z; the exit strip runs the other way,
    // so 1 - t on it lies straight across from the entry point.
    const Vector3f* entryStrip = enterAtStart ? record->startStrip : record->endStrip;
    const Vector3f* exitStrip = enterAtStart ? record->endStrip : record->startStrip;
    const float dx = entryStrip[1].x - entryStrip[0].x, dz = entryStrip[1].z - entryStrip[0].z;
    const float lengthSq = dx * dx + dz * dz;
    float t = 0.0f;
    // A strip without length in x and z gives no direction to project on, so t stays 0.
    if (lengthSq > 0.0f)
        t = ((position.x - entryStrip[0].x) * dx + (position.z - entryStrip[0].z) * dz) / lengthSq;
    // Clamping keeps the entry point over the polygon the agent stands on, and the exit point over
    // the polygon it goes to. An entry at t 0.25 asks for 0.75 on the exit strip; if that polygon
    // covers 0 to 0.6, the exit moves to about 0.6.
    t = ClampToLinkRange(t, *entryLink);
    *entry = StripPoint(entryStrip, t);
    *exit = StripPoint(exitStrip, ClampToLinkRange(1.0f - t, *exitLink));
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::SetOffMeshLinkCostModifier(PolygonRef ref, float cost)
{
    OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Negative costs are folded into the single value -1: -0.5 is stored as -1, while 0 is kept as
    // it is.
    record->costModifier = cost < 0.0f ? -1.0f : cost;
    BumpOffMeshChangeCounter();
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::SetOffMeshLinkFlags(PolygonRef ref, uint32_t flags)
{
    OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    record->flags = flags;
    // Flags and cost bump the change counter, so holders of an older stamp can tell that the link
    // has changed.
    BumpOffMeshChangeCounter();
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::SetOffMeshLinkOwner(PolygonRef ref, uint32_t owner)
{
    OffMeshLinkRecord* record = OffMeshLinkFromRefMutable(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Setting the owner leaves the change counter alone, unlike the cost and flag setters.
    record->ownerID = owner;
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::GetOffMeshLinkOwner(PolygonRef ref, uint32_t* owner) const
{
    // On a stale ref the output is not written, so the status has to be checked before owner is
    // used.
    const OffMeshLinkRecord* record = OffMeshLinkFromRef(ref);
    if (record == nullptr)
        return kNavMeshFailure | kNavMeshInvalidParam;
    *owner = record->ownerID;
    return kNavMeshSuccess;
}

/*
 * Finds what is near an agent: other agents and obstacles through a hashed grid, and walls through
 * a short sorted list. A grid is sized once by Init, then emptied by Clear, filled by AddItem and
 * read by QueryItems, which walks the cells of a rectangle outward from its centre. Entries of a
 * bucket form a chain of indices into the item pool, so clearing resets the bucket heads and the
 * item count and leaves the pool alone. The wall cache is separate: its Update asks the navigation
 * query for nearby polygons and passes their blocked edges to AddSegment.
 */
#include "Modules/navigation/crowd/NeighbourGrid.h"

#include "Modules/navigation/NavMeshMath.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    // Cells are stored in 16 bits: a coordinate beyond them (a swept box of a huge
    // speed) takes the last cell, and NaN the first, instead of an out-of-range
    // conversion.
    int32_t CellOf(float coordinate, float inverseSize)
    {
        // Floor rather than truncation, so the cells on both sides of zero stay distinct: -0.5
        // falls in cell -1 and 0.5 in cell 0.
        const float cell = std::floor(coordinate * inverseSize);
        // Written as a negated test because a comparison with NaN is false, which sends NaN down
        // this branch.
        if (!(cell > -32768.0f))
            return -32768;
        if (cell > 32767.0f)
            return 32767;
        return int32_t(cell);
    }
}

bool NeighbourGrid::Init(int32_t maxItems)
{
    if (maxItems <= 0)
        return false;
    // BucketOf masks with the bucket count minus 1, so the count must be a power of two. For 100
    // items the power is 128 and there are 64 buckets; for 5 items it is 8 and there are 4.
    uint32_t power = 1;
    while (power < uint32_t(maxItems))
        power <<= 1;
    m_Items.resize_uninitialized(size_t(maxItems));
    m_Buckets.resize_uninitialized(std::max<size_t>(4, power / 2));
    // The arrays are uninitialised until this call, which puts the end mark in the bucket heads.
    Clear(1.0f, 1.0f);
    return true;
}

// Sizes must not be zero. Changing them also empties the grid, because stored entries carry cell
// numbers of the old size.
void NeighbourGrid::Clear(float cellSizeX, float cellSizeZ)
{
    m_InvCellSize[0] = 1.0f / cellSizeX;
    m_InvCellSize[1] = 1.0f / cellSizeZ;
    Clear();
}

void NeighbourGrid::Clear()
{
    std::fill(m_Buckets.begin(), m_Buckets.end(), -1);
    m_ItemCount = 0;
    // An inverted range: the first cell added replaces both ends, and a query on an empty grid
    // gets x0 > x1 and returns at once.
    m_MinCell[0] = m_MinCell[1] = 65535;
    m_MaxCell[0] = m_MaxCell[1] = -65535;
}

void NeighbourGrid::AddItem(CrowdHandle handle, float minX, float minZ, float maxX, float maxZ)
{
    // Without a successful Init there are no buckets, and the mask in BucketOf would be
    // meaningless.
    if (m_Buckets.empty())
        return;
    const int32_t x0 = CellOf(minX, m_InvCellSize[0]), x1 = CellOf(maxX, m_InvCellSize[0]);
    const int32_t z0 = CellOf(minZ, m_InvCellSize[1]), z1 = CellOf(maxZ, m_InvCellSize[1]);
    // The cell range grows with each cell added; cells dropped for a full pool leave it alone.
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x)
        {
            if (m_ItemCount >= int32_t(m_Items.size()))
                return;
            const int32_t bucket = BucketOf(x, z);
            Item& item = m_Items[size_t(m_ItemCount)];
            item.handle = handle;
            // The new entry becomes the head of its chain, so within a cell the item added last is
            // found first.
            item.next = m_Buckets[size_t(bucket)];
            item.cellX = int16_t(x);
            item.cellY = int16_t(z);
            m_Buckets[size_t(bucket)] = m_ItemCount++;
            m_MinCell[0] = std::min(m_MinCell[0], x);
            m_MinCell[1] = std::min(m_MinCell[1], z);
            m_MaxCell[0] = std::max(m_MaxCell[0], x);
            m_MaxCell[1] = std::max(m_MaxCell[1], z);
        }
}

bool NeighbourGrid::CollectCell(int32_t cellX, int32_t cellZ, CrowdHandle* out, int32_t& count, int32_t maxCount, HandleSet* seen) const
{
    for (int32_t i = m_Buckets[size_t(BucketOf(cellX, cellZ))]; i != -1; i = m_Items[size_t(i)].next)
    {
        const Item& item = m_Items[size_t(i)];
        // Different cells can hash into the same bucket, so the chain may hold entries of other
        // cells.
        if (item.cellX != int16_t(cellX) || item.cellY != int16_t(cellZ))
            continue;
        // Tested before the room in out, so a handle already taken does not end the query.
        if (seen != nullptr && seen->Contains(item.handle))
            continue;
        if (count >= maxCount)
            return false;
        out[count++] = item.handle;
        if (seen != nullptr)
            seen->Insert(item.handle);
    }
    // Also false when the last free place has just been filled, which lets the caller stop without
    // looking at another cell.
    return count < maxCount;
}

bool NeighbourGrid::CollectCellSearching(int32_t cellX, int32_t cellZ, CrowdHandle* out, int32_t& count, int32_t maxCount) const
{
    for (int32_t i = m_Buckets[size_t(BucketOf(cellX, cellZ))]; i != -1; i = m_Items[size_t(i)].next)
    {
        const Item& item = m_Items[size_t(i)];
        if (item.cellX != int16_t(cellX) || item.cellY != int16_t(cellZ))
            continue;
        if (std::find(out, out + count, item.handle) != out + count)
            continue;
        if (count >= maxCount)
            return false;
        out[count++] = item.handle;
    }
    return count < maxCount;
}

int32_t NeighbourGrid::QueryItems(float minX, float minZ, float maxX, float maxZ, CrowdHandle* out, int32_t maxCount) const
{
    if (m_Buckets.empty() || maxCount <= 0)
        return 0;
    // Cut down to the cells touched since the last Clear, so a huge rectangle does not make the
    // spiral below walk over empty space.
    const int32_t x0 = std::max(CellOf(minX, m_InvCellSize[0]), m_MinCell[0]), x1 = std::min(CellOf(maxX, m_InvCellSize[0]), m_MaxCell[0]);
    const int32_t z0 = std::max(CellOf(minZ, m_InvCellSize[1]), m_MinCell[1]), z1 = std::min(CellOf(maxZ, m_InvCellSize[1]), m_MaxCell[1]);
    if (x0 > x1 || z0 > z1)
        return 0;
    int32_t count = 0;
    // Within a single cell an item added once has one entry, so no check for repeated handles is
    // needed.
    if (x0 == x1 && z0 == z1)
    {
        CollectCell(x0, z0, out, count, maxCount, nullptr);
        return count;
    }
    // The handles taken so far, to take each once: a small open-addressed set on the
    // stack while the result fits it, else a search of the result itself.
    HandleSet seen;
    // With at most 128 results the set of 256 slots is never more than half full, so its probing
    // always meets an empty slot and ends.
    HandleSet* distinct = maxCount <= int32_t(HandleSet::kCapacity / 2) ? &seen : nullptr;
    // The side is made odd so the square reaches equally far on both sides of the centre cell. For
    // x 2 to 5 and z 1 to 2 the larger extent is 4, n becomes 5 and the centre is (3, 1), so the
    // square covers x 1 to 5 and z -1 to 3; cells outside the rectangle are stepped over.
    const int32_t n = std::max(x1 - x0 + 1, z1 - z0 + 1) | 1;
    const int32_t centerX = (x0 + x1) / 2, centerZ = (z0 + z1) / 2;
    int32_t x = 0, z = 0, dx = 0, dz = -1;
    for (int32_t visit = 0; visit < n * n; ++visit)
    {
        const int32_t cellX = centerX + x, cellZ = centerZ + z;
        if (cellX >= x0 && cellX <= x1 && cellZ >= z0 && cellZ <= z1 &&
            !(distinct != nullptr ? CollectCell(cellX, cellZ, out, count, maxCount, distinct) : CollectCellSearching(cellX, cellZ, out, count, maxCount)))
            break;
        // At a corner of the spiral the direction makes a quarter turn. The offsets run (0, 0),
        // (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1) and then go on to
        // the next ring at (2, -1).
        if (x == z || (x < 0 && x == -z) || (x > 0 && x == 1 - z))
        {
            const int32_t turned = -dz;
            dz = dx;
            dx = turned;
        }
        x += dx;
        z += dz;
    }
    return count;
}

int32_t NeighbourGrid::GetItemCountAt(int32_t cellX, int32_t cellZ) const
{
    if (m_Buckets.empty())
        return 0;
    int32_t count = 0;
    for (int32_t i = m_Buckets[size_t(BucketOf(cellX, cellZ))]; i != -1; i = m_Items[size_t(i)].next)
        count += m_Items[size_t(i)].cellX == int16_t(cellX) && m_Items[size_t(i)].cellY == int16_t(cellZ) ? 1 : 0;
    return count;
}

void ComputeSweptBounds(const Vector3f& position, const Vector3f& velocity, const Vector2f& halfSize, float time, float bounds[4])
{
    // Taking the minimum and maximum of both ends handles motion in either direction. From x 1
    // with velocity -4, time 0.5 and half size 0.5, the end is -1 and the bounds are -1.5 and 1.5.
    // The y of halfSize applies to world z.
    const Vector3f end = position + velocity * time;
    bounds[0] = std::min(position.x, end.x) - halfSize.x;
    bounds[1] = std::min(position.z, end.z) - halfSize.y;
    bounds[2] = std::max(position.x, end.x) + halfSize.x;
    bounds[3] = std::max(position.z, end.z) + halfSize.y;
}

void WallSegmentCache::Reset()
{
    // A centre this far from real positions, together with polygon 0, marks the cache as not
    // built.
    m_BuildCenter = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
    m_Poly = 0;
    m_BuildRange = 0.0f;
    m_SegmentCount = 0;
}

// Sorted nearest first; when full, a segment not nearer than the last one is dropped (of
// equally near ones the first kept stays).
void WallSegmentCache::AddSegment(const Vector3f& start, const Vector3f& end, float sqrDistance)
{
    if (m_SegmentCount == kMaxSegments && !(sqrDistance < m_Segments[kMaxSegments - 1].sqrDistance))
        return;
    int32_t at = 0;
    // Stops at the first segment that is not nearer, so a new one goes ahead of its equals: adding
    // 4 to 1, 4, 9 puts it at index 1.
    while (at < m_SegmentCount && m_Segments[at].sqrDistance < sqrDistance)
        ++at;
    if (at >= kMaxSegments)
        return;
    // In a full list the last segment is overwritten by the shift. Moving from the back keeps an
    // entry from being overwritten before it is copied.
    const int32_t last = std::min(m_SegmentCount, kMaxSegments - 1);
    for (int32_t i = last; i > at; --i)
        m_Segments[i] = m_Segments[i - 1];
    m_Segments[at] = Segment{start, end, sqrDistance};
    m_SegmentCount = std::min(m_SegmentCount + 1, kMaxSegments);
}

void WallSegmentCache::Update(PolygonRef polygon, const Vector3f& position, NavQuery& query, const PathQueryFilter& filter, float range)
{
    if (polygon == 0)
    {
        Reset();
        return;
    }
    // The place, range and polygon of the build are kept with the result, so a caller can tell
    // through the getters what the segments were built for.
    m_BuildCenter = position;
    m_BuildRange = range;
    m_Poly = polygon;
    m_SegmentCount = 0;
    const int kMaxPolygons = 16, kMaxPolygonSegments = 18;
    PolygonRef polygons[kMaxPolygons];
    int polygonCount = 0;
    query.GatherNeighbourhood(polygon, position, &filter, polygons, nullptr, range, &polygonCount, kMaxPolygons);
    const TiledNavMesh* mesh = query.GetMesh();
    for (int p = 0; p < polygonCount; ++p)
    {
        Vector3f segments[kMaxPolygonSegments * 2];
        PolygonRef across[kMaxPolygonSegments];
        int count = 0;
        // A polygon whose edges can't be read is left out, and the others still give their walls.
        if (NavMeshStatusFailed(query.CollectPolyBoundarySegments(polygons[p], &filter, segments, across, &count, kMaxPolygonSegments)))
            continue;
        const NavMeshTile* tile = mesh->TileFromRef(polygons[p]);
        for (int s = 0; s < count; ++s)
        {
            // A wall: nothing across, or an area the filter refuses.
            if (across[s] != 0 && filter.Passes(mesh->GetRefFlags(across[s])))
                continue;
            Vector3f a = segments[2 * s], b = segments[2 * s + 1];
            // Edges of a transformed tile are in its own space, while position is in the world, so
            // they are converted before the distance is taken.
            if (tile != nullptr && tile->transformed)
            {
                a = tile->ToWorld(a);
                b = tile->ToWorld(b);
            }
            float t = 0.0f;
            const float distance = SqrDistancePointSegmentXZ(t, position, a, b);
            // The distance is squared and ignores height, hence the squared range: with range 3, a
            // wall 2 away gives 4 against 9 and is kept.
            if (distance > range * range)
                continue;
            AddSegment(a, b, distance);
        }
    }
}

#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class NavQuery;
struct PathQueryFilter;

typedef uint64_t CrowdHandle;

// The crowd's spatial hash of agents and obstacles on world x and z: each item is
// stored once in every cell its rectangle touches, in a fixed pool; cells hash into a
// power-of-two bucket table. Refilled every update on the calling thread; the parallel
// jobs only read it.
class NeighbourGrid
{
public:
    struct Item
    {
        CrowdHandle handle;
        int32_t next;
        int16_t cellX;
        int16_t cellY;
    };

    // Room for maxItems cell entries and max(4, next power of two of maxItems / 2)
    // buckets; cell size 1 × 1.
    bool Init(int32_t maxItems);
    void Clear(float cellSizeX, float cellSizeZ);
    void Clear();
    // A full pool drops the item's remaining cells.
    void AddItem(CrowdHandle handle, float minX, float minZ, float maxX, float maxZ);
    // The distinct handles of the rectangle's cells, nearer cells first (a square spiral
    // from the centre cell), at most maxCount.
    int32_t QueryItems(float minX, float minZ, float maxX, float maxZ, CrowdHandle* out, int32_t maxCount) const;

    int32_t GetItemCapacity() const { return int32_t(m_Items.size()); }
    int32_t GetBucketCount() const { return int32_t(m_Buckets.size()); }
    Vector2f GetCellSize() const { return Vector2f(1.0f / m_InvCellSize[0], 1.0f / m_InvCellSize[1]); }
    int32_t GetItemCountAt(int32_t cellX, int32_t cellZ) const;
    // The range of cells touched since the last Clear (min x, min z, max x, max z); an
    // empty grid gives 65535 and -65535.
    void GetBounds(int32_t bounds[4]) const
    {
        bounds[0] = m_MinCell[0];
        bounds[1] = m_MinCell[1];
        bounds[2] = m_MaxCell[0];
        bounds[3] = m_MaxCell[1];
    }

private:
    int32_t BucketOf(int32_t cellX, int32_t cellZ) const
    {
        return int32_t((uint32_t(cellX) * 73856093u) ^ (uint32_t(cellZ) * 19349663u)) & (int32_t(m_Buckets.size()) - 1);
    }
    // The handles a query has taken (handles are never 0, the empty mark).
    struct HandleSet
    {
        static constexpr uint32_t kCapacity = 256;
        CrowdHandle slots[kCapacity] = {};
        static uint32_t Hash(CrowdHandle handle) { return uint32_t((handle * 0x9E3779B97F4A7C15ull) >> 56); }
        bool Contains(CrowdHandle handle) const
        {
            for (uint32_t i = Hash(handle);; i = (i + 1) & (kCapacity - 1))
                if (slots[i] == handle)
                    return true;
                else if (slots[i] == 0)
                    return false;
        }
        void Insert(CrowdHandle handle)
        {
            uint32_t i = Hash(handle);
            while (slots[i] != 0)
                i = (i + 1) & (kCapacity - 1);
            slots[i] = handle;
        }
    };
    // Appends the cell's items (not yet in the set, with one) to out; false once out is
    // full.
    bool CollectCell(int32_t cellX, int32_t cellZ, CrowdHandle* out, int32_t& count, int32_t maxCount, HandleSet* seen) const;
    // The same, telling taken items by a search of out.
    bool CollectCellSearching(int32_t cellX, int32_t cellZ, CrowdHandle* out, int32_t& count, int32_t maxCount) const;

    int32_t m_ItemCount = 0;
    dynamic_array<Item> m_Items{kMemAI};
    dynamic_array<int32_t> m_Buckets{kMemAI};
    float m_InvCellSize[2] = {1.0f, 1.0f};
    int32_t m_MinCell[2] = {65535, 65535};
    int32_t m_MaxCell[2] = {-65535, -65535};
};

// The rectangle (min x, min z, max x, max z) swept by a half size moving with the
// velocity for the time.
void ComputeSweptBounds(const Vector3f& position, const Vector3f& velocity, const Vector2f& halfSize, float time, float bounds[4]);

// The nearest walls around an agent: at most 8 segments sorted by squared x-z distance,
// rebuilt from the polygons within range of where it was built.
class WallSegmentCache
{
public:
    struct Segment
    {
        Vector3f start;
        Vector3f end;
        float sqrDistance;
    };
    static constexpr int32_t kMaxSegments = 8;

    void Reset();
    void AddSegment(const Vector3f& start, const Vector3f& end, float sqrDistance);
    void Update(PolygonRef polygon, const Vector3f& position, NavQuery& query, const PathQueryFilter& filter, float range);

    const Vector3f& GetBuildCenter() const { return m_BuildCenter; }
    PolygonRef GetPolygon() const { return m_Poly; }
    float GetBuildRange() const { return m_BuildRange; }
    int32_t GetSegmentCount() const { return m_SegmentCount; }
    const Segment& GetSegment(int32_t i) const { return m_Segments[i]; }

private:
    Vector3f m_BuildCenter{3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
    PolygonRef m_Poly = 0;
    float m_BuildRange = 0.0f;
    Segment m_Segments[kMaxSegments] = {};
    int32_t m_SegmentCount = 0;
};

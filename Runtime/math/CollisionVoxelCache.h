#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/OpenHashMap.h"

#include <cstdint>

// The last collision contact found in a voxel of space for one direction of travel.
// The particle collision module stores the contacts its physics queries return and
// lets the particles it did not query this frame reuse them: a lookup costs one
// hash probe instead of a physics query.
//
// A voxel is voxelSize wide in x and z and 4 * voxelSize tall in y. The key is the
// CityHash64 of the voxel's three int32 coordinates, with the direction's dominant
// axis and sign folded into its three lowest bits; its bits 32 to 63 choose the
// bucket and make the stored tag, so the six directions of one voxel share a home
// bucket and are told apart by the full key. Keys made with another voxel size never
// match the old entries. Entries are never removed one by one.
//
// No lock: one thread at a time.
class CollisionVoxelCache
{
public:
    struct Contact
    {
        Vector3f normal;
        Vector3f point;
        int32_t colliderId;
        int32_t bodyId;
    };

    CollisionVoxelCache() : m_Map(kMemHashMap) {}

    // Stores the contact under the voxel and direction, overwriting the values of an
    // existing entry. Always true.
    bool Insert(const Vector3f& position, const Vector3f& direction, const Vector3f& normal, const Vector3f& point,
        int32_t colliderId, float voxelSize, int32_t bodyId);
    // Writes the stored contact to the outputs and returns true; false, outputs
    // untouched, when the voxel and direction hold none. Never allocates.
    bool Find(const Vector3f& position, const Vector3f& direction, Vector3f& normal, Vector3f& point,
        int32_t& colliderId, float voxelSize, int32_t& bodyId) const;

    uint32_t size() const { return m_Map.size(); }
    uint32_t bucket_count() const { return m_Map.bucket_count(); }
    int32_t insert_budget() const { return m_Map.insert_budget(); }

    // The parts of the key, exposed for the tests of the key rules.
    static int32_t VoxelCoordinate(float value, float divisor);
    static uint32_t DirectionCode(const Vector3f& direction);
    static uint64_t MakeKey(const Vector3f& position, const Vector3f& direction, float voxelSize);
    // The home bucket of a key in a map of bucketCount buckets.
    static uint32_t HomeBucket(uint64_t key, uint32_t bucketCount);

private:
    struct KeyTraits
    {
        static uint32_t Hash(uint64_t key) { return uint32_t(key >> 32); }
        static bool Equal(uint64_t stored, uint64_t probe) { return stored == probe; }
    };
    static constexpr uint32_t kHomeShift = 4;

    OpenHashMap<uint64_t, Contact, KeyTraits, kHomeShift> m_Map;
};

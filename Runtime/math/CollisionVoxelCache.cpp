/*
 * Turns a position, a travel direction and a voxel size into a 64-bit key, and stores or looks up
 * one contact under it. Insert and Find both build the key through MakeKey, so a lookup matches a
 * stored contact when it passes the same voxel size and falls in the same cell with the same
 * dominant direction. The map is the sole state, and a later contact for a key replaces the
 * earlier one.
 */
#include "Runtime/math/CollisionVoxelCache.h"

#include "Runtime/utilities/CityHash.h"

#include <cmath>
#include <cstring>

int32_t CollisionVoxelCache::VoxelCoordinate(float value, float divisor)
{
    // Floor, not truncation: -0.5 / 1 gives cell -1 and 0.5 / 1 gives cell 0, so the two sides of
    // zero don't share a cell.
    const float cell = floorf(value / divisor);
    // Outside int32 (or NaN) the coordinate is INT32_MIN, as the hardware conversion
    // gives it, without the undefined plain cast.
    if (!(cell >= -2147483648.0f && cell < 2147483648.0f))
        return INT32_MIN;
    return int32_t(cell);
}

uint32_t CollisionVoxelCache::DirectionCode(const Vector3f& direction)
{
    const float ax = fabsf(direction.x);
    const float ay = fabsf(direction.y);
    const float az = fabsf(direction.z);
    float component;
    uint32_t code;
    // Ties go to x before y before z: (1, 1, 0) codes as 0, and a zero vector as 1.
    if (ax >= ay && ax >= az)
    {
        component = direction.x;
        code = 0;
    }
    else if (ay >= az)
    {
        component = direction.y;
        code = 2;
    }
    else
    {
        component = direction.z;
        code = 4;
    }
    // Zero, negative and NaN components count as negative.
    if (!(component > 0.0f))
        code += 1;
    return code;
}

uint64_t CollisionVoxelCache::MakeKey(const Vector3f& position, const Vector3f& direction, float voxelSize)
{
    // With voxelSize 0.5, position (1.2, 5, -0.3) gives the cells 2, 2 and -1, since y is divided
    // by 2.
    const int32_t coordinates[3] = {
        VoxelCoordinate(position.x, voxelSize),
        VoxelCoordinate(position.y, 4.0f * voxelSize),
        VoxelCoordinate(position.z, voxelSize),
    };
    unsigned char bytes[12];
    memcpy(bytes, coordinates, sizeof(bytes));
    return CityHash64(bytes, sizeof(bytes)) ^ DirectionCode(direction);
}

uint32_t CollisionVoxelCache::HomeBucket(uint64_t key, uint32_t bucketCount)
{
    return OpenHashing::HomeBucket(KeyTraits::Hash(key), bucketCount - 1, kHomeShift);
}

bool CollisionVoxelCache::Insert(const Vector3f& position, const Vector3f& direction, const Vector3f& normal,
    const Vector3f& point, int32_t colliderId, float voxelSize, int32_t bodyId)
{
    m_Map.Set(MakeKey(position, direction, voxelSize), Contact{normal, point, colliderId, bodyId});
    return true;
}

bool CollisionVoxelCache::Find(const Vector3f& position, const Vector3f& direction, Vector3f& normal, Vector3f& point,
    int32_t& colliderId, float voxelSize, int32_t& bodyId) const
{
    const Contact* contact = m_Map.Find(MakeKey(position, direction, voxelSize));
    if (contact == nullptr)
        return false;
    normal = contact->normal;
    point = contact->point;
    colliderId = contact->colliderId;
    bodyId = contact->bodyId;
    return true;
}

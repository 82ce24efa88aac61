#include "Runtime/services/settings/PositionWelding.h"

#include <cstring>

namespace
{
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The sign bit only adds a multiple of 0x80000000, which the mask drops, so 0.0 and
// -0.0 share a bucket.
uint32_t WeldBucket(const Vector3f& position, uint32_t mask)
{
    const uint32_t h = (FloatBits(position.x) + 11u * FloatBits(position.y) - 17u * FloatBits(position.z)) & 0x7FFFFFFFu;
    return (h ^ (h >> 12) ^ (h >> 22)) & mask;
}

void MakeIdentity(dynamic_array<int32_t>& remap, size_t count)
{
    remap.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        remap[i] = int32_t(i);
}
} // namespace

bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<int32_t>& indices, dynamic_array<int32_t>& remap)
{
    const size_t count = positions.size();
    // An index outside the vertices would read past the remap table.
    for (int32_t index : indices)
    {
        if (uint32_t(index) >= count)
        {
            MakeIdentity(remap, count);
            return false;
        }
    }

    size_t tableSize = 1;
    while (tableSize < count)
        tableSize <<= 1;
    const uint32_t mask = uint32_t(tableSize - 1);

    // Bucket heads, then the chain link of each kept vertex; one block of the global
    // array allocator, freed on return.
    dynamic_array<int32_t> table(tableSize + count, kMemNewDelete);
    int32_t* heads = table.data();
    int32_t* links = heads + tableSize;
    for (size_t i = 0; i < tableSize; ++i)
        heads[i] = -1;

    remap.resize_uninitialized(count);
    Vector3f* data = positions.data();
    int32_t kept = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const Vector3f position = data[i];
        const uint32_t bucket = WeldBucket(position, mask);
        int32_t match = heads[bucket];
        while (match >= 0)
        {
            const Vector3f& other = data[match];
            if (other.x == position.x && other.y == position.y && other.z == position.z)
                break;
            match = links[match];
        }
        if (match >= 0)
        {
            remap[i] = match;
            continue;
        }
        remap[i] = kept;
        data[kept] = position;
        links[kept] = heads[bucket];
        heads[bucket] = kept;
        ++kept;
    }

    if (size_t(kept) == count)
        return false;
    positions.resize_uninitialized(size_t(kept));
    for (int32_t& index : indices)
        index = remap[uint32_t(index)];
    return true;
}

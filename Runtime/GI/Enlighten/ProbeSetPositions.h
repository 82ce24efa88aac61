#pragma once

#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

namespace Geo
{
class IGeoInputStream;
}
struct Vector3f;

struct alignas(16) ProbePosition
{
    float x, y, z, w;
};

// The positions of one probe set: four floats per probe. Stored as a uint32 count,
// then count x 16 bytes (little-endian). The object itself is kit memory (it is
// shared with the kit's probe solver); its elements are under label DynamicArray.
class ProbeSetPositions
{
public:
    // Null when the allocation fails. Destroy accepts null.
    static ProbeSetPositions* Create();
    static ProbeSetPositions* Create(const Vector3f* positions, size_t count);
    static void Destroy(ProbeSetPositions* positions);

    // False when the count or the elements come up short; the array then holds what
    // was read and the caller discards it.
    bool Read(Geo::IGeoInputStream& stream);
    bool Write(Geo::IGeoInputStream& stream) const;
    // SpookyHash 128 (seeds 0, 0) of the element bytes.
    Hash128 GetHash() const;

    size_t size() const { return m_Positions.size(); }
    const ProbePosition* data() const { return m_Positions.data(); }

private:
    ProbeSetPositions() = default;
    dynamic_array<ProbePosition> m_Positions{kMemDynamicArray};
};

/*
 * Builds, streams, hashes and frees an array of probe positions kept as raw 16-byte elements.
 * Objects come from the Create overloads and end in Destroy, since memory and destructor are both
 * handled by hand. Read and Write mirror each other, a 32-bit count and then the elements, while
 * GetHash covers the elements alone.
 */
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"

#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/GI/Enlighten/kit/GeoStream.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/SpookyHash.h"

#include <new>

ProbeSetPositions* ProbeSetPositions::Create()
{
    void* memory = Geo::GeoAlloc(sizeof(ProbeSetPositions), alignof(ProbeSetPositions), __FILE__, __LINE__, "ProbeSetPositions");
    return memory != nullptr ? new (memory) ProbeSetPositions() : nullptr;
}

ProbeSetPositions* ProbeSetPositions::Create(const Vector3f* positions, size_t count)
{
    ProbeSetPositions* result = Create();
    if (result == nullptr)
        return nullptr;
    result->m_Positions.resize_uninitialized(count, true);
    // Every component is written, w included, because the storage starts uninitialized and both
    // Write and GetHash take its raw bytes.
    for (size_t i = 0; i < count; ++i)
        result->m_Positions[i] = ProbePosition{positions[i].x, positions[i].y, positions[i].z, 0.0f};
    return result;
}

void ProbeSetPositions::Destroy(ProbeSetPositions* positions)
{
    if (positions == nullptr)
        return;
    // Placement new made the object, so its destructor is run by hand to release the array before
    // the object's own memory goes.
    positions->~ProbeSetPositions();
    Geo::GeoFree(positions, "ProbeSetPositions ptr");
}

bool ProbeSetPositions::Read(Geo::IGeoInputStream& stream)
{
    uint32_t count = 0;
    if (stream.Read(&count, 4, 1) != 1)
        return false;
    // A count the stream cannot hold is refused before anything is allocated for it.
    if (!Geo::StreamHoldsBytes(stream, uint64_t(count) * sizeof(ProbePosition)))
        return false;
    m_Positions.resize_uninitialized(count, true);
    return count == 0 || stream.Read(m_Positions.data(), sizeof(ProbePosition), count) == count;
}

bool ProbeSetPositions::Write(Geo::IGeoInputStream& stream) const
{
    const uint32_t count = uint32_t(m_Positions.size());
    return stream.Write(&count, 4, 1) == 1
        && (count == 0 || stream.Write(m_Positions.data(), sizeof(ProbePosition), count) == count);
}

Hash128 ProbeSetPositions::GetHash() const
{
    Hash128 hash;
    SpookyHash::Hash128(m_Positions.data(), m_Positions.size() * sizeof(ProbePosition), &hash.u64[0], &hash.u64[1]);
    return hash;
}

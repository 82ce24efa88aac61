/*
 * Implements reading and writing over memory, with GeoByteArray as the store that grows under
 * writes. Reads and writes share one position; seeking accepts any value, and a later read or
 * write finds out whether it was usable. A short read or refused write clears the ok flag, which
 * is not set again here.
 */
#include "Runtime/GI/Enlighten/kit/GeoStream.h"

#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <cstring>

namespace Geo
{
bool IGeoInputStream::ReadAll(GeoByteArray& out)
{
    uint8_t chunk[1024];
    while (!IsEof())
    {
        size_t got = Read(chunk, 1, sizeof(chunk));
        if (got == 0)
            break;
        if (!out.Append(chunk, got))
            return false;
    }
    return true;
}

bool StreamHoldsBytes(IGeoInputStream& stream, uint64_t count)
{
    if (count == 0)
        return true;
    const uint64_t position = stream.GetPosition();
    uint8_t last = 0;
    // Probes the last byte needed: at position 8 with count 4, that is byte 11.
    stream.SetPosition(position + count - 1);
    const bool held = stream.Read(&last, 1, 1) == 1;
    stream.SetPosition(position);
    return held;
}

GeoByteArray::~GeoByteArray()
{
    GeoFree(m_Data, "GeoByteArray");
}

bool GeoByteArray::Append(const void* bytes, size_t count)
{
    if (count == 0)
        return true;
    if (m_Size + count > m_Capacity)
    {
        // Doubling keeps repeated appends cheap: 60 bytes held plus 100 more takes 64 to 256.
        size_t capacity = m_Capacity < 64 ? 64 : m_Capacity;
        while (capacity < m_Size + count)
            capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(GeoAlloc(capacity, 16, __FILE__, __LINE__, "GeoByteArray"));
        if (grown == nullptr)
            return false;
        if (m_Size != 0)
            memcpy(grown, m_Data, m_Size);
        GeoFree(m_Data, "GeoByteArray");
        m_Data = grown;
        m_Capacity = capacity;
    }
    memcpy(m_Data + m_Size, bytes, count);
    m_Size += count;
    return true;
}

GeoMemoryStream::GeoMemoryStream(const void* data, size_t size)
    : m_ReadData(static_cast<const uint8_t*>(data))
    , m_ReadSize(size)
{
}

size_t GeoMemoryStream::Read(void* buffer, size_t elementSize, size_t count)
{
    if (elementSize == 0 || count == 0)
        return 0;
    size_t available = m_Position < Size() ? Size() - size_t(m_Position) : 0;
    // Only whole elements are taken: 10 bytes left and 3 elements of 4 bytes gives 2, moves the
    // position by 8 and clears ok.
    size_t whole = available / elementSize < count ? available / elementSize : count;
    if (whole < count)
        m_Ok = false;
    if (whole != 0)
        memcpy(buffer, Data() + m_Position, whole * elementSize);
    m_Position += whole * elementSize;
    return whole;
}

bool GeoMemoryStream::SetPosition(uint64_t position)
{
    m_Position = position;
    return true;
}

size_t GeoMemoryStream::Write(const void* buffer, size_t elementSize, size_t count)
{
    // Writing can only append, so a moved position is refused.
    if (m_ReadData != nullptr || m_Position != m_Written.Size())
    {
        m_Ok = false;
        return 0;
    }
    if (!m_Written.Append(buffer, elementSize * count))
    {
        m_Ok = false;
        return 0;
    }
    m_Position += elementSize * count;
    return count;
}
} // namespace Geo

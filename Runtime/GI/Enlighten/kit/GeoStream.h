#pragma once

#include <cstddef>
#include <cstdint>

namespace Geo
{
class GeoByteArray;

// The stream through which the kit reads and writes its data blobs. The host
// implements it over its own files; the kit's readers test IsOk after reading a blob.
class IGeoInputStream
{
public:
    virtual ~IGeoInputStream() = default;
    // Number of whole elements read.
    virtual size_t Read(void* buffer, size_t elementSize, size_t count) = 0;
    // Reads everything that remains, 1024 bytes at a time, until IsEof. False when
    // the array could not grow.
    virtual bool ReadAll(GeoByteArray& out);
    virtual uint64_t GetPosition() const = 0;
    virtual bool SetPosition(uint64_t position) = 0;
    virtual bool IsEof() const = 0;
    virtual bool IsOk() const = 0;
    // Number of whole elements written.
    virtual size_t Write(const void* buffer, size_t elementSize, size_t count) = 0;
};

// Whether the stream holds `count` more bytes from its position: the last of them is
// read and the position restored. Readers ask before allocating for a stored length, so
// a length the data cannot back is refused without allocating for it (a failed probe
// leaves the stream's ok flag cleared, as the short read it foretells would).
bool StreamHoldsBytes(IGeoInputStream& stream, uint64_t count);

// A growable byte array of kit memory.
class GeoByteArray
{
public:
    GeoByteArray() = default;
    ~GeoByteArray();
    GeoByteArray(const GeoByteArray&) = delete;
    GeoByteArray& operator=(const GeoByteArray&) = delete;

    bool Append(const void* bytes, size_t count);
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};

// A stream over memory, used by the kit's writers and tests: reads from a fixed
// buffer, or writes into a growing one. Reads past the end come up short and clear ok.
class GeoMemoryStream final : public IGeoInputStream
{
public:
    GeoMemoryStream() = default;
    GeoMemoryStream(const void* data, size_t size);

    size_t Read(void* buffer, size_t elementSize, size_t count) override;
    uint64_t GetPosition() const override { return m_Position; }
    bool SetPosition(uint64_t position) override;
    bool IsEof() const override { return m_Position >= Size(); }
    bool IsOk() const override { return m_Ok; }
    size_t Write(const void* buffer, size_t elementSize, size_t count) override;

    const uint8_t* Data() const { return m_ReadData != nullptr ? m_ReadData : m_Written.Data(); }
    size_t Size() const { return m_ReadData != nullptr ? m_ReadSize : m_Written.Size(); }

private:
    const uint8_t* m_ReadData = nullptr;
    size_t m_ReadSize = 0;
    GeoByteArray m_Written;
    uint64_t m_Position = 0;
    bool m_Ok = true;
};
} // namespace Geo

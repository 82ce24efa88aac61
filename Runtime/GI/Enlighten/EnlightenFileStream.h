#pragma once

#include "Runtime/GI/Enlighten/kit/GeoStream.h"

#include <cstdint>

class FileAccessor;

// The kit's stream over an open file, reading through one 4096-byte page: small
// reads inside a page are served from it, anything else goes straight to the file in
// pieces of at most 512 MiB. A failed file read clears the ok flag, which the kit's
// readers test after a blob. The file is not owned; nothing is flushed on destruction.
class EnlightenFileStream final : public Geo::IGeoInputStream
{
public:
    static constexpr uint64_t kPageSize = 4096;
    static constexpr uint64_t kMaxPiece = uint64_t(512) * 1024 * 1024;

    explicit EnlightenFileStream(FileAccessor& file)
        : m_File(&file)
    {
    }

    size_t Read(void* buffer, size_t elementSize, size_t count) override;
    uint64_t GetPosition() const override { return m_Position; }
    bool SetPosition(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsEof() const override { return m_End != 0; }
    bool IsOk() const override { return m_Ok != 0; }
    size_t Write(const void* buffer, size_t elementSize, size_t count) override;
    // Writes the pending page bytes; true when nothing was pending or all were written.
    bool Flush();

private:
    bool ReadDirect(uint8_t* destination, uint64_t size);
    // A read at a file position: a plain read when the file already stands there (the
    // kit reads blobs front to back), else a positioned one.
    bool ReadFileAt(uint64_t position, uint64_t size, void* destination, uint64_t* got);
    bool WritePending();

    FileAccessor* m_File;
    uint8_t m_Ok = 1;
    uint8_t m_End = 0;
    uint64_t m_Position = 0;
    uint64_t m_PageStart = 0;
    uint64_t m_PageLength = 0;
    // Where the file's own position stands after our last read; unknown (all ones)
    // after a failure or a write.
    uint64_t m_FilePosition = ~uint64_t(0);
    uint8_t m_Page[kPageSize];
};

#pragma once

#include "Runtime/files/FileObject.h"

// An open in-memory file: a position over shared MemoryFileData (one reference,
// released by Close). Mode 0 reads, 1 writes, 2 reads and writes, 3 appends; the
// wrong mode refuses reads (1 and 3) or writes and Truncate (0) without touching
// the data.
class MemoryFile : public FileObject
{
public:
    // Takes a reference on the data; null data gives the file its own block data.
    MemoryFile(MemoryLabel label, MemoryFileData* data, int32_t mode);
    ~MemoryFile() override;

    bool IsOpen() override;
    bool Close() override;
    // Reading at the very end succeeds with 0 bytes; beyond it fails.
    bool ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count) override;
    bool Read(uint64_t size, void* destination, uint64_t* count) override;
    bool WriteAt(uint64_t position, uint64_t size, const void* source, uint64_t* count) override;
    bool Write(uint64_t size, const void* source, uint64_t* count) override;
    // A target beyond the data's length fails and keeps the position.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override;
    bool Truncate(uint64_t length) override;
    uint64_t Size() override;
    bool IsDirectAccess() override;

    MemoryFileData* GetData() const { return m_Data; }

private:
    MemoryFileData* m_Data;
    int32_t m_Mode;
    [[maybe_unused]] MemoryLabel m_Label; // kept with the file; no member reads it
    uint64_t m_Position;
};

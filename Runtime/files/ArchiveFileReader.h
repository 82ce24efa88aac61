#pragma once

#include "Runtime/files/FileAccessor.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/threads/Mutex.h"

#include <cstdint>

// One file of an archive's directory: where its bytes start in the archive's
// decompressed data and how many there are.
struct ArchiveNode
{
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;
};

// Serves reads of an archive's decompressed data to the archive's open entries.
//
// Reference counted: the count starts at 1 for the creator; every holder retains
// one reference and the holder that releases the last one destroys the reader and
// frees it with the label it was created under (create it with QUARN_NEW and the
// same label). Open and ReleaseFile are counted under the file mutex: the archive
// file is open while the count is above zero, so any thread may read through a
// reader it has opened.
class ArchiveFileReader
{
public:
    explicit ArchiveFileReader(MemoryLabel label);
    virtual ~ArchiveFileReader();
    ArchiveFileReader(const ArchiveFileReader&) = delete;
    ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

    // Binds the archive file that Open opens (not opened here). Call before the
    // first Open.
    void SetFile(const FileEntry& file);
    void SetFile(const char* path);
    const char* GetPath() const { return m_File.GetPath(); }

    void Retain() { __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED); }
    // Releases one reference; the last one destroys and frees the reader.
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    // Counts one open and opens the archive file for reading while it is not open;
    // false, after logging "Unable to open archive file: <path>", when it cannot be
    // opened. The open is counted either way, so every Open is balanced by one
    // ReleaseFile, and a later Open tries the file again.
    bool Open();
    // Balances one Open; the last one closes the archive file.
    void ReleaseFile();
    uint32_t GetOpenCount();
    bool IsFileOpen();

    // Reads up to size bytes at an absolute offset of the archive's decompressed
    // data; count (may be null) receives the bytes read. False when the offset lies
    // at or beyond the end of the data, when the archive is not open, or when the
    // file read fails. This base form treats the archive's bytes as stored
    // uncompressed and reads them straight from the file; the block-decompressing
    // archive reader replaces it.
    virtual bool ReadAt(uint64_t offset, uint64_t size, void* destination, uint64_t* count);

protected:
    // Guards the file, the accessor and the open count.
    Mutex m_FileMutex;
    FileEntry m_File;
    FileAccessor m_Accessor;
    uint32_t m_OpenCount;
    bool m_FileOpen;

private:
    MemoryLabel m_Label;
    int32_t m_ReferenceCount;
};

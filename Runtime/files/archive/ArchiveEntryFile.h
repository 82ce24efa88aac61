#pragma once

#include "Runtime/files/FileObject.h"

class ArchiveFileReader;
struct ArchiveNode;

// An open file inside an archive, read only: a position over one directory node,
// read through the archive's reader at the node's offset. The file holds one
// reference on the reader and one open of it until Close; the node must outlive
// the file (the reader owns it). Failures show only in the results.
class ArchiveEntryFile : public FileObject
{
public:
    // Takes a reference on the reader and opens it (ArchiveFileReader::Open).
    ArchiveEntryFile(ArchiveFileReader* reader, const ArchiveNode* node);
    ~ArchiveEntryFile() override;

    // The reader opened the archive file.
    bool IsOpen() override;
    // Releases the reader's open and the reference; true.
    bool Close() override;
    // False beyond the node's end; the size is cut to the node's end. A failed
    // read leaves the position at the requested position.
    bool ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count) override;
    bool Read(uint64_t size, void* destination, uint64_t* count) override;
    // Archive entries are read only: false.
    bool WriteAt(uint64_t position, uint64_t size, const void* source, uint64_t* count) override;
    bool Write(uint64_t size, const void* source, uint64_t* count) override;
    // A target at or beyond the node's size (so also the exact end) fails and keeps
    // the position.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override;
    bool Truncate(uint64_t length) override;
    uint64_t Size() override;
    bool IsDirectAccess() override;

    ArchiveFileReader* GetReader() const { return m_Reader; }

private:
    ArchiveFileReader* m_Reader;
    const ArchiveNode* m_Node;
    uint64_t m_Position;
    bool m_Opened;
};

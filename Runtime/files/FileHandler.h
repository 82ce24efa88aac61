#pragma once

#include <cstdint>

class FileEntry;

// The input/output half of a file system: the operations on an open file. The entry
// carries the open file's handle; the handler created it in Open and releases it in
// Close. Every FileSystemLayer is one; an entry made over a file object that is not
// on any layer has a FileObjectHandler instead.
//
// Results: false (or 0) on failure with the entry's error set, as the layer documents.
class FileHandler
{
public:
    virtual ~FileHandler() {}

    // Mode 0 read, 1 write (create or truncate), 2 read and write (open existing,
    // else create), 3 append (create when missing, position at the end). The flags
    // are the layer's own; the local layers ignore them.
    virtual bool Open(FileEntry& entry, int32_t mode, int32_t flags) = 0;
    // Seek to the position from the beginning, then Read.
    virtual bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count) = 0;
    // True with the count when at least one byte was read; false with count 0 at the
    // end of the file or on failure.
    virtual bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) = 0;
    virtual bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) = 0;
    virtual bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count) = 0;
    // Releases the handle; true when nothing was open.
    virtual bool Close(FileEntry& entry) = 0;
    // Origin 1 from the beginning, 2 from the current position, 3 from the end.
    virtual bool Seek(FileEntry& entry, int64_t offset, int32_t origin) = 0;
    // 0 when not open.
    virtual uint64_t Position(FileEntry& entry) = 0;
    virtual bool Truncate(FileEntry& entry, uint64_t length) = 0;
    // 0 when the length cannot be read.
    virtual uint64_t Size(FileEntry& entry) = 0;

    // An entry with this handler and no file system (an entry over a file object)
    // holds a reference on it: copying such an entry adds one, dropping or re-binding
    // it removes one. Layers live on their own and ignore both.
    virtual void AddEntryReference() {}
    virtual void RemoveEntryReference() {}
};

#pragma once

#include "Runtime/files/FileSystemLayer.h"

class FileObject;

// A layer whose open files are FileObjects kept in the entry's handle (memory files,
// archive entries): the positioned input/output of an open entry goes to its object.
// Without an open file, ReadAt, Read, WriteAt, Write, Seek and Truncate answer false
// and Position 0, leaving the entry's error as it was. Opening, closing and the size
// stay with each layer: what a closed entry's size is, and what closing releases,
// are the layer's own.
class FileObjectLayer : public FileSystemLayer
{
public:
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool Truncate(FileEntry& entry, uint64_t length) override;

protected:
    // The entry's open file, or null.
    static FileObject* OpenFile(FileEntry& entry);
    // Ends an Open: binds the entry to this layer with the file as its handle, or,
    // when the file did not open, destroys it (label kMemFile), sets error
    // kFileErrorOther and answers false.
    bool BindOpenFile(FileEntry& entry, FileObject* file);
};

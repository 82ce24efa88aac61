#pragma once

#include "Runtime/files/FileHandler.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class FileEntry;
class MemoryFileData;

// An open file that is not on disk (a memory file, an archive entry, a managed
// stream), with its own position. A layer serving such files keeps the object in the
// entry's handle and forwards the entry's input/output to it. Allocated with a
// MemoryLabel and freed with the same label after its destructor ran. One open file
// is used by one thread at a time. Failures are reported only by the results.
class FileObject
{
public:
    virtual ~FileObject() {}

    virtual bool IsOpen() = 0;
    virtual bool Close() = 0;
    // The count may be null.
    virtual bool ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count) = 0;
    virtual bool Read(uint64_t size, void* destination, uint64_t* count) = 0;
    virtual bool WriteAt(uint64_t position, uint64_t size, const void* source, uint64_t* count) = 0;
    virtual bool Write(uint64_t size, const void* source, uint64_t* count) = 0;
    // Origin 1 from the beginning, 2 from the current position, 3 from the end.
    virtual bool Seek(int64_t offset, int32_t origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool Truncate(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    virtual bool IsDirectAccess() = 0;
};

// Destroys the object and frees it with its label.
void DestroyFileObject(FileObject* object, MemoryLabel label);

// The file handler of an entry made over one file object. Open (any mode) makes the
// object the entry's handle; input/output goes to the object. Close closes the
// object (destroying it when owned) and clears the entry's handle and handler; the
// other entries that share this handler (copies of the entry) then see a closed
// file: Open fails, input/output fails or answers 0. The handler is destroyed with
// the last entry that holds it, and an owned object that was never closed with it.
// The entry's path operations never reach it.
class FileObjectHandler : public FileHandler
{
public:
    FileObjectHandler(FileObject* object, MemoryLabel label, bool ownsObject);

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool Truncate(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;
    void AddEntryReference() override;
    void RemoveEntryReference() override;

private:
    ~FileObjectHandler() override;
    void CloseObject(bool& result);

    FileObject* m_Object; // null once closed
    MemoryLabel m_Label;
    bool m_OwnsObject;
    int32_t m_EntryCount = 1; // the entry it was made for
};

// Makes out an entry with an empty path, no file system and a new FileObjectHandler
// (allocated with the label) over the object, held by out and its copies.
void MakeFileObjectEntry(FileEntry& out, MemoryLabel label, FileObject* object, bool ownsObject);
// An entry over a MemoryFile (label, mode) on contiguous data over the bytes,
// adopted when takeOwnership is set, else borrowed.
void CreateMemoryFileEntry(FileEntry& out, MemoryLabel label, int32_t mode, void* bytes, uint64_t size, bool takeOwnership);
// An entry over a MemoryFile (label, mode) on the data; dropCallerReference releases
// one reference the caller held.
void CreateMemoryFileEntryForData(FileEntry& out, MemoryLabel label, int32_t mode, MemoryFileData* data, bool dropCallerReference);

#pragma once

#include "Runtime/files/FileEntry.h"

// An open file over a FileEntry: every call goes to the entry's file handler (false
// or 0 without one). The destructor closes a file opened through this accessor and
// detaches the entry. Used by one thread at a time.
class FileAccessor
{
public:
    FileAccessor();
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // Binds the entry to the path and opens it (modes as FileHandler::Open).
    bool Open(const char* path, int32_t mode, int32_t flags);
    // Opens a copy of the entry (the copy rules of FileEntry).
    bool Open(const FileEntry& entry, int32_t mode, int32_t flags);
    // True when never opened; else the handler's Close.
    bool Close();

    bool Read(uint64_t size, void* buffer, uint64_t* count);
    bool Write(uint64_t size, const void* buffer, uint64_t* count);
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* count);
    bool WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t* count);
    // Origin 1 from the beginning, 2 from the current position, 3 from the end.
    bool Seek(int64_t offset, int32_t origin);
    uint64_t Position();
    uint64_t Size();
    bool Truncate(uint64_t length);

    FileEntry& GetEntry() { return m_Entry; }
    // An open was attempted through this accessor (also when it failed); never
    // cleared, so the destructor closes again after an explicit Close, which the
    // layers treat as success.
    bool IsOpenAttempted() const { return m_Open; }

private:
    bool OpenEntry(int32_t mode, int32_t flags);
    void CloseOpenHandle();

    FileEntry m_Entry;
    bool m_Open;
};

// Copies size bytes from reader to writer through one temporary buffer of at most
// 64 KB, then closes the writer. True when every byte was written and the close
// succeeded.
bool StreamFileContents(FileAccessor& reader, FileAccessor& writer, uint64_t size);

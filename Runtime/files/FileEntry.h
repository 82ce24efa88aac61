#pragma once

#include "Runtime/files/FileSystemTypes.h"

class FileAccessor;
class FileHandler;
class FileSystemLayer;

// The handle by which engine code names a file: a path bound to the layer that
// serves it. Path operations go to the file system, input/output (Size included)
// to the file handler; an entry made over an open file object has only a handler,
// so its path operations answer false. Every method of an unbound entry returns
// false, 0 or null without a call.
//
// A plain record of fixed size kept on the caller's stack; binding allocates
// nothing. Copying copies the path and both layer pointers, clears the handle and
// the error and attaches the copy: an open handle is never shared by copying.
// Entries are not shared between threads.
class FileEntry
{
public:
    FileEntry();
    // Bound through the VirtualFileSystem (Set).
    explicit FileEntry(const char* path);
    // Bound to the given layer without asking the VirtualFileSystem.
    FileEntry(const char* path, FileSystemLayer* layer);
    FileEntry(const FileEntry& other);
    FileEntry& operator=(const FileEntry& other);
    ~FileEntry();

    // Empties the entry (detaching it), copies at most 1039 characters of the path
    // with backslashes turned into '/', and binds it to the layer FindHandler picks
    // for the path as given.
    void Set(const char* path);
    // Detaches and empties the entry: empty path, unbound, no handle, error 0.
    void Reset();

    const char* GetPath() const { return m_Path; }
    FileSystemLayer* GetFileSystem() const { return m_FileSystem; }
    FileHandler* GetFileHandler() const { return m_FileHandler; }
    void* GetHandle() const { return m_Handle; }
    int32_t GetError() const { return m_Error; }
    bool IsBound() const { return m_FileSystem != nullptr; }

    // For layers and handlers: the binding, the open file's data and the last error.
    void SetFileSystem(FileSystemLayer* layer) { m_FileSystem = layer; }
    void SetFileHandler(FileHandler* handler) { m_FileHandler = handler; }
    void SetHandle(void* handle) { m_Handle = handle; }
    void SetError(int32_t error) { m_Error = error; }
    // Replaces the path text (cut at 1039 characters) without re-binding.
    void SetPathText(const char* path);

    // The text after the last '/', else after the last '\\', else the whole path.
    static const char* GetLastPathComponent(const char* path);

    uint64_t Size();
    bool Exists();
    bool IsDirectory();
    bool IsExistingDirectory();
    bool IsFlaggedFile();
    bool IsSymLink();
    bool IsReadOnly();
    bool IsLocked();
    DateTime LastModified();
    bool SetLastModified(DateTime time);
    bool SetReadOnly(bool readOnly);
    bool SetFileFlags(uint32_t mask, uint32_t value);
    bool CreateEmptyFile();
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool DeleteRecursively();
    bool GetRealPath(FileEntry& realPath);
    // On success the out entry is bound to the parent path.
    bool GetParent(FileEntry& parent);
    FileTag GetFileTag();
    bool IsOnDisk(bool flag);
    // The local layer's answer for this path, whatever layer the entry is bound to.
    bool ExistsOnLocalDisk();
    // Clears the record; false when the local layer has the path, else the layer's answer.
    bool QueryFileRecord(FileRecord& record);
    // Within one layer only: entries on different layers get error 10 and false.
    bool Rename(FileEntry& target);
    // Takes (mode 1 or 2) or releases (mode 8) the lock. With an accessor, a taken
    // lock is shared with it: the accessor's entry becomes a copy of this one holding
    // this entry's handle, so it can read and write the locked file; the handle stays
    // owned by this entry, which releases it with Lock (8).
    bool Lock(int32_t mode, FileAccessor* accessor = nullptr);
    // Renames when both entries share a layer; otherwise (or when the layer cannot
    // rename) copies and deletes. Flag 2 keeps an existing target as ".bak" until the
    // copy is complete and restores it when the copy fails. The moved data is never
    // deleted before its copy is complete.
    bool Move(FileEntry& target, uint32_t flags);

private:
    void CopyPathFrom(const char* path);
    // Detaches from the layer, or drops the reference on a file object's handler.
    void ReleaseBinding();

    char m_Path[kFilePathBufferSize];
    FileSystemLayer* m_FileSystem;
    FileHandler* m_FileHandler;
    void* m_Handle;
    int32_t m_Error;
};

// Copies a file or a directory tree from source to target (flag 1 deletes the target
// first). Directory children keep their last path component. False when either
// entry is unbound or a child fails.
bool CopyFileTree(FileEntry& source, FileEntry& target, uint32_t flags);

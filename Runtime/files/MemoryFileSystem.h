#pragma once

#include "Runtime/files/FileObjectLayer.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

class MemoryFileData;

// One path of a memory file system: a directory (no data) or a file.
struct MemoryFileNode
{
    enum State : int32_t
    {
        kOpenForReading = 1,
        kOpenForWriting = 2,
        kClosed = 8,
    };

    MemoryFileData* m_Data = nullptr; // one reference; null for a directory
    DateTime m_LastModified; // nothing changes it
    int32_t m_State = kClosed;
    uint32_t m_FileFlags = 0;
    // The data may also be held by another node (after Copy): a write open takes a
    // private copy first.
    bool m_Shared = false;
    // The path as first given, when it differs from the key in letter case.
    EngineString m_CasePreservedPath;
};

// A key of the directory and its node.
struct MemoryFileSlot
{
    EngineString m_Key;
    MemoryFileNode* m_Node;
};

// The layer whose files live only in memory, named "Memory". It keeps a flat,
// ordered directory: the key of a path is the text after the first occurrence of the
// prefix, without leading '/' and one trailing '/', lowered (mem:/Data/A.bytes and
// mem:data/a.bytes/ are one file). Directories exist only where created; a file
// a/b/c needs no node for a.
//
// A file opened for writing refuses every further open until it is closed; files
// opened for reading may still be opened for writing. Copies share bytes until one
// of them is opened for writing. The recursive mutex guards the directory and every
// node; the bytes of an open file are guarded by their data's own lock.
class MemoryFileSystem : public FileObjectLayer
{
public:
    // One trailing '/' of the prefix is dropped; the root directory (empty key)
    // exists from the start.
    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override;
    bool Close(FileEntry& entry) override;
    uint64_t Size(FileEntry& entry) override;

    // The prefix occurs anywhere in the path.
    bool AcceptsPath(const char* path) override;
    // The prefix joined with the path (also when the path already begins with it).
    EngineString ToAbsolutePath(const char* path) override;
    // The path begins with the prefix.
    bool IsAbsolutePath(const char* path) override;
    void Attach(FileEntry& entry) override;
    void Detach(FileEntry& entry) override;
    const char* GetName() override;
    bool GetParent(const char* path, EngineString& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsFlaggedFile(FileEntry& entry) override;
    bool IsSymLink(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool QueryFileRecord(FileEntry& entry, FileRecord& record) override;
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) override;
    bool CreateEmptyFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteRecursively(FileEntry& entry) override;
    bool GetRealPath(FileEntry& entry, FileEntry& realPath) override;
    bool Lock(FileEntry& entry, int32_t mode) override;
    bool Copy(FileEntry& source, FileEntry& target) override;
    bool Rename(FileEntry& source, FileEntry& target) override;
    FileTag GetFileTag(FileEntry& entry) override;
    bool IsOnDisk(FileEntry& entry, bool flag) override;
    bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) override;
    bool SetLastModified(FileEntry& entry, DateTime time) override;
    bool Exists(FileEntry& entry) override;

    // Makes the path a file over the bytes (adopted when takeOwnership is set, else
    // borrowed); its state and flags stay as they were.
    bool AddFile(const char* path, void* bytes, uint64_t size, bool takeOwnership);
    // Only the root is left.
    bool IsEmpty();
    // References on the file's data (one per node and per open MemoryFile); 0 for a
    // directory or a missing path.
    int32_t GetUseCount(const char* path);
    // The file's bytes in one piece, under the data's lock until ReleaseFileData.
    bool AcquireFileData(const char* path, void** pointer, uint64_t* length);
    bool ReleaseFileData(const char* path, void* pointer);

    // The caller holds the mutex (GetMutex) for these two.
    MemoryFileNode* FindNode(const char* path);
    MemoryFileNode* GetOrCreateNode(const char* path, bool asDirectory);
    Mutex& GetMutex() { return m_Mutex; }

    // The key of a path: after the prefix, without leading and one trailing '/', lowered.
    EngineString MakeKey(const char* path) const;

private:
    // The path after the prefix and its leading '/', without one trailing '/'.
    EngineString StripPrefix(const char* path) const;
    // Index of the first key not less than the key.
    size_t LowerBound(const EngineString& key) const;
    // Index of the key, or -1.
    ptrdiff_t FindIndex(const EngineString& key) const;
    void FreeNode(MemoryFileNode* node);
    void EraseAt(size_t index);

    dynamic_array<MemoryFileSlot> m_Directory;
    Mutex m_Mutex;
    EngineString m_Prefix;
};

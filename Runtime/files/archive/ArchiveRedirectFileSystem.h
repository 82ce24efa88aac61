#pragma once

#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"

#include <map>

class ArchiveFileReader;
class ArchiveFileSystem;

// The layer named "ArchiveRedirect" that owns every path under "archive:/": files
// inside the archives of loaded bundles (kept in an archive file system of its
// own) and single paths redirected to any other path. It never serves a file
// itself: Attach hands each entry on to the layer that really serves it. Mounted
// in the virtual file system while it holds an archive or a redirect.
//
// Any thread may bind paths while bundles and redirects come and go: the redirect
// table and the mounted flag are guarded by the layer's mutex, which is never held
// while the virtual file system's lock is taken.
class ArchiveRedirectFileSystem : public FileSystemLayer
{
public:
    ArchiveRedirectFileSystem(MemoryLabel label, const char* prefix);
    ~ArchiveRedirectFileSystem() override;

    bool AddArchive(ArchiveFileReader* reader);
    void RemoveArchive(ArchiveFileReader* reader);
    bool MountArchive(const char* path);
    void UnmountArchive(const char* path);
    // table[key of path] = target; an existing key gets the new target.
    void AddRedirect(const char* path, const char* target);
    void RemoveRedirect(const char* path);
    void EnsureMounted();
    // Unmounts the layer when no redirect is left and its archive file system holds
    // no archive (without one the layer stays mounted).
    void UnmountIfEmpty();
    // The key of a path: after the prefix and any '/' that follow it, else the path.
    const char* StripPrefix(const char* path) const;

    bool IsMounted();
    ArchiveFileSystem* GetArchiveFileSystem() { return m_ArchiveFileSystem; }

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

    bool AcceptsPath(const char* path) override;
    EngineString ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void Attach(FileEntry& entry) override;
    void Detach(FileEntry& entry) override;
    const char* GetName() override;
    bool IsDirectory(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) override;
    bool Exists(FileEntry& entry) override;

private:
    struct KeyLess
    {
        bool operator()(const EngineString& a, const EngineString& b) const { return a.compare(b) < 0; }
    };

    ArchiveFileSystem* GetOrCreateArchiveFileSystem();

    std::map<EngineString, EngineString, KeyLess> m_Redirects;
    ArchiveFileSystem* m_ArchiveFileSystem;
    EngineString m_Prefix;
    bool m_Mounted;
    MemoryLabel m_Label;
    Mutex m_Mutex;
};

// The one instance, created on first use (label File) and destroyed at run-time clean-up.
ArchiveRedirectFileSystem* GetArchiveRedirectFileSystem();
void DestroyArchiveRedirectFileSystem();

#pragma once

#include "Runtime/files/FileObjectLayer.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <functional>
#include <map>
#include <utility>

class ArchiveFileReader;
class MemoryFileSystem;
struct ArchiveNode;

// A read-only file system layer over the nodes of archives: every path that begins
// with the prefix (or with the folder an archive was mounted from) names the node
// whose key is the rest of the path, a key being the archive's mount point followed
// by the node's path. When two archives give the same key, the one listed later
// serves it; removing an archive gives its keys back to the latest remaining
// archive that has them.
//
// Any thread may use the layer. The layer lock (recursive) guards the lists and
// tables; reads through an open node do not take it. A caller holding the virtual
// file system's lock may take it; the layer never calls back into the virtual file
// system while holding it. Operations that would change a file fail: IsReadOnly,
// SetReadOnly and Rename set error 15, the others answer false.
class ArchiveFileSystem : public FileObjectLayer
{
public:
    // The prefix is stored without one trailing '/'.
    ArchiveFileSystem(MemoryLabel label, const char* prefix);
    ~ArchiveFileSystem() override;

    // Opens the archive at the path (the header is read before the lock is taken)
    // and lists it under the mount point (null: none); the folder of the path is
    // the archive's second prefix. False when it cannot be read or the path is
    // already mounted.
    bool MountArchive(const char* path, const char* mountPoint);
    bool UnmountArchive(const char* path);
    // Lists a reader its owner keeps; the layer takes no reference. True.
    bool AddArchive(ArchiveFileReader* reader);
    bool RemoveArchive(ArchiveFileReader* reader);
    bool HasArchives();
    // An archive in memory becomes the memory file "memarchive<n>" of a private
    // memory file system (the flag is its takeOwnership) and is read from there.
    bool MountMemoryArchive(const void* data, uint64_t size, bool flag);
    bool UnmountMemoryArchive(const void* data);

    // The reader and node a path names; the caller holds the lock.
    bool LookupNode(const char* path, ArchiveFileReader** reader, const ArchiveNode** node);
    // Where the key of the path starts.
    const char* StripPrefix(const char* path);
    Mutex& GetMutex() { return m_Mutex; }
    const EngineString& GetPrefix() const { return m_Prefix; }

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override;
    bool Close(FileEntry& entry) override;
    uint64_t Size(FileEntry& entry) override;

    bool AcceptsPath(const char* path) override;
    EngineString ToAbsolutePath(const char* path) override;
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
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteRecursively(FileEntry& entry) override;
    bool GetRealPath(FileEntry& entry, FileEntry& realPath) override;
    bool Lock(FileEntry& entry, int32_t mode) override;
    bool Copy(FileEntry& source, FileEntry& target) override;
    bool IsOnDisk(FileEntry& entry, bool flag) override;
    bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) override;
    bool SetLastModified(FileEntry& entry, DateTime time) override;
    bool Exists(FileEntry& entry) override;

private:
    struct NodeRef
    {
        ArchiveFileReader* m_Reader;
        const ArchiveNode* m_Node;
    };
    struct KeyLess
    {
        bool operator()(const EngineString& a, const EngineString& b) const;
    };
    struct MemoryArchive
    {
        uint32_t m_Number;
        ArchiveFileReader* m_Reader;
    };

    void AddArchiveNodes(ArchiveFileReader* reader);
    void RemoveArchiveNodes(ArchiveFileReader* reader);
    // A non-empty prefix matches only when '/' or the end follows it.
    static const char* SkipMatchingPrefix(const char* path, const EngineString& prefix);
    bool MatchesPrefixOrFolder(const char* path);
    const NodeRef* FindKey(const char* key);

    MemoryLabel m_Label;
    EngineString m_Prefix;
    dynamic_array<ArchiveFileReader*> m_Readers;
    // The three tables' nodes carry the layer's label.
    std::map<EngineString, ArchiveFileReader*, KeyLess, RuntimeLabelAllocator<std::pair<const EngineString, ArchiveFileReader*>>> m_MountedPaths;
    std::map<const void*, MemoryArchive, std::less<const void*>, RuntimeLabelAllocator<std::pair<const void* const, MemoryArchive>>> m_MemoryArchives;
    Mutex m_Mutex;
    std::map<EngineString, NodeRef, KeyLess, RuntimeLabelAllocator<std::pair<const EngineString, NodeRef>>> m_Nodes;
    MemoryFileSystem* m_MemoryFileSystem;
    uint32_t m_MemoryArchiveCounter;
};

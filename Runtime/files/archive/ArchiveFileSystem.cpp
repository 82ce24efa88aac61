/*
 * Presents the nodes of all registered archives as one read-only file system with a single sorted
 * map from key to node. Registering a reader puts its nodes into the map under mount point plus
 * node path, and lookups strip the prefix or an archive folder from a path before searching for
 * the rest. The map points into node lists owned by the readers, so a reader's nodes are taken out
 * before its reference is dropped. One mutex guards the maps and the reader list; it is locked
 * again by nested calls, so it has to be recursive. File opens and closes on a reader stay outside
 * it.
 */
#include "Runtime/files/archive/ArchiveFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/archive/ArchiveEntryFile.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <strings.h>

#include <cstring>

namespace
{
bool EndsWithIgnoringCase(const char* text, const char* suffix)
{
    const size_t length = strlen(text);
    const size_t suffixLength = strlen(suffix);
    // The length test comes first so that the pointer never starts before the text.
    return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}
} // namespace

// Orders by bytes, then shorter first, so a directory sorts ahead of what lies beneath it: "a",
// "a-b", "a/b". Enumerate depends on this to walk forward from a root key.
bool ArchiveFileSystem::KeyLess::operator()(const EngineString& a, const EngineString& b) const
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int order = memcmp(a.c_str(), b.c_str(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
}

ArchiveFileSystem::ArchiveFileSystem(MemoryLabel label, const char* prefix)
    : m_Label(label)
    , m_Prefix(label)
    , m_Readers(label)
    , m_MountedPaths(KeyLess(), RuntimeLabelAllocator<std::pair<const EngineString, ArchiveFileReader*>>(label))
    , m_MemoryArchives(std::less<const void*>(), RuntimeLabelAllocator<std::pair<const void* const, MemoryArchive>>(label))
    , m_Nodes(KeyLess(), RuntimeLabelAllocator<std::pair<const EngineString, NodeRef>>(label))
    , m_MemoryFileSystem(nullptr)
    , m_MemoryArchiveCounter(0)
{
    m_Prefix = prefix != nullptr ? prefix : "";
    // SkipMatchingPrefix expects the separator right after the prefix. With "data/" kept as it is,
    // "data/x" would be tested at 'x' and refused.
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.resize(m_Prefix.size() - 1);
}

// Gives back the references held by the two mount maps. Readers registered through AddArchive are
// not released here, as no reference was taken for them.
ArchiveFileSystem::~ArchiveFileSystem()
{
    for (auto& mounted : m_MountedPaths)
        mounted.second->Release();
    for (auto& memory : m_MemoryArchives)
        memory.second.m_Reader->Release();
    // Comes after the readers are released, because the memory archives' readers are bound to
    // files in this file system.
    QuarnDelete(m_MemoryFileSystem, kMemFile);
}

// Returns the rest of the path, starting at its separator, or null without a match. For the prefix
// "data", "data/x" gives "/x", "data" gives "" and "database" gives null. An empty prefix matches
// every path and strips nothing.
const char* ArchiveFileSystem::SkipMatchingPrefix(const char* path, const EngineString& prefix)
{
    const size_t length = prefix.size();
    if (strncmp(path, prefix.c_str(), length) != 0)
        return nullptr;
    if (length != 0 && path[length] != '/' && path[length] != '\0')
        return nullptr;
    return path + length;
}

// Walks m_Readers without locking, so the caller must hold m_Mutex.
bool ArchiveFileSystem::MatchesPrefixOrFolder(const char* path)
{
    if (SkipMatchingPrefix(path, m_Prefix) != nullptr)
        return true;
    for (ArchiveFileReader* reader : m_Readers)
    {
        if (SkipMatchingPrefix(path, reader->GetFolder()) != nullptr)
            return true;
    }
    return false;
}

// Turns a path into a key without allocating: the result points into the argument and lives only
// as long as it does. The prefix is tried first, then the folders in registration order, and the
// first match wins even if a later folder is longer. A path that matches nothing is used whole.
const char* ArchiveFileSystem::StripPrefix(const char* path)
{
    MutexAutoLock lock(m_Mutex);
    const char* rest = SkipMatchingPrefix(path, m_Prefix);
    if (rest == nullptr)
    {
        rest = path;
        for (ArchiveFileReader* reader : m_Readers)
        {
            if (const char* skipped = SkipMatchingPrefix(path, reader->GetFolder()))
            {
                rest = skipped;
                break;
            }
        }
    }
    // One leading separator goes, also when no prefix matched, so "/a/b" and "a/b" lead to the
    // same key.
    if (*rest == '/')
        ++rest;
    return rest;
}

// The caller must hold m_Mutex, and the returned pointer is good only while the entry stays in the
// map.
const ArchiveFileSystem::NodeRef* ArchiveFileSystem::FindKey(const char* key)
{
    auto found = m_Nodes.find(EngineString::CreateReference(key, strlen(key)));
    return found != m_Nodes.end() ? &found->second : nullptr;
}

// Both outputs are set to null when nothing is found. The lock taken here ends on return, so a
// caller that uses the reader or node must already hold m_Mutex around the call and keep it, or
// retain the reader before letting go.
bool ArchiveFileSystem::LookupNode(const char* path, ArchiveFileReader** reader, const ArchiveNode** node)
{
    MutexAutoLock lock(m_Mutex);
    const NodeRef* ref = FindKey(StripPrefix(path));
    *reader = ref != nullptr ? ref->m_Reader : nullptr;
    *node = ref != nullptr ? ref->m_Node : nullptr;
    return ref != nullptr;
}

void ArchiveFileSystem::AddArchiveNodes(ArchiveFileReader* reader)
{
    // Registration order matters: RemoveArchiveNodes searches this list from the back to find the
    // next archive for a key.
    m_Readers.push_back(reader);
    for (const ArchiveNode& node : reader->GetNodes())
    {
        if (!IsContainedArchiveNodePath(node.m_Path.c_str()))
            continue;
        EngineString key(m_Label);
        key = reader->GetMountPoint();
        key += node.m_Path;
        // Assignment replaces an existing entry, so the archive added last serves a shared key.
        // The stored address points into the reader's node list, which must stay unchanged while
        // the entry exists.
        m_Nodes[key] = NodeRef{reader, &node};
    }
}

// Takes a reader's nodes out and uncovers what they hid. If A and then B both have "data/x",
// removing B hands the key back to A, while removing A leaves B's entry alone. An unregistered
// reader is ignored. The caller holds m_Mutex and still owns a reference, since the node list is
// read throughout.
void ArchiveFileSystem::RemoveArchiveNodes(ArchiveFileReader* reader)
{
    size_t index = 0;
    while (index < m_Readers.size() && m_Readers[index] != reader)
        ++index;
    if (index == m_Readers.size())
        return;
    // The reader leaves the list before the search below, so it cannot be chosen as its own
    // replacement.
    m_Readers.erase(m_Readers.begin() + index);
    for (const ArchiveNode& node : reader->GetNodes())
    {
        EngineString key(m_Label);
        key = reader->GetMountPoint();
        key += node.m_Path;
        auto found = m_Nodes.find(key);
        // Only this reader's entry goes; a key another archive serves stays with it.
        if (found == m_Nodes.end() || found->second.m_Reader != reader)
            continue;
        m_Nodes.erase(found);
        // The key goes back to the latest remaining archive that has it.
        for (size_t i = m_Readers.size(); i-- > 0;)
        {
            ArchiveFileReader* other = m_Readers[i];
            const EngineString& mountPoint = other->GetMountPoint();
            // The other archive may have a different mount point, so its part is cut off before
            // asking for the node: key "m/a.txt" with mount point "m/" looks for "a.txt".
            if (key.size() < mountPoint.size() || memcmp(key.c_str(), mountPoint.c_str(), mountPoint.size()) != 0)
                continue;
            if (const ArchiveNode* otherNode = other->FindNode(key.c_str() + mountPoint.size()))
            {
                m_Nodes[key] = NodeRef{other, otherNode};
                break;
            }
        }
    }
}

bool ArchiveFileSystem::MountArchive(const char* path, const char* mountPoint)
{
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    // A result of 1, for bytes still missing, also refuses the mount. ReadHeader has already
    // released the file on failure, so only the creator's reference is left to give back.
    if (reader->ReadHeader(path, 0) != 0)
    {
        reader->Release();
        return false;
    }
    reader->SetMountPoint(mountPoint);
    EngineString key(m_Label);
    key = path;
    bool added = false;
    {
        MutexAutoLock lock(m_Mutex);
        if (m_MountedPaths.find(key) == m_MountedPaths.end())
        {
            // The map takes over the creator's reference, which UnmountArchive or the destructor
            // releases.
            m_MountedPaths[key] = reader;
            // The folder is set before the reader joins m_Readers, where path matching reads it.
            reader->SetFolder(GetParentFolder(EngineString(path)));
            AddArchiveNodes(reader);
            added = true;
        }
    }
    // The reader's file lock is taken outside the layer lock: opening the archive
    // file can come back to this layer (through the chain of the data archive).
    reader->ReleaseFile();
    // The path was already mounted, so this second reader was never registered and goes away here.
    if (!added)
        reader->Release();
    return added;
}

// The path must have the same bytes as the one given to MountArchive; another spelling of the same
// file is not found.
bool ArchiveFileSystem::UnmountArchive(const char* path)
{
    MutexAutoLock lock(m_Mutex);
    auto found = m_MountedPaths.find(EngineString::CreateReference(path, strlen(path)));
    if (found == m_MountedPaths.end())
        return false;
    ArchiveFileReader* reader = found->second;
    RemoveArchiveNodes(reader);
    m_MountedPaths.erase(found);
    // Drops the layer's reference only. An Open that retained the reader before this lock was
    // taken keeps it alive until it is done.
    reader->Release();
    return true;
}

// Takes no reference: the caller must keep the reader alive until RemoveArchive has been called
// for it. The mount point has to be set beforehand, since the keys are built from it now.
bool ArchiveFileSystem::AddArchive(ArchiveFileReader* reader)
{
    MutexAutoLock lock(m_Mutex);
    AddArchiveNodes(reader);
    return true;
}

bool ArchiveFileSystem::RemoveArchive(ArchiveFileReader* reader)
{
    MutexAutoLock lock(m_Mutex);
    RemoveArchiveNodes(reader);
    return true;
}

bool ArchiveFileSystem::HasArchives()
{
    MutexAutoLock lock(m_Mutex);
    return !m_Readers.empty();
}

// Mounts are identified by the address of the data, not its contents, so the same address is
// refused while it is mounted.
bool ArchiveFileSystem::MountMemoryArchive(const void* data, uint64_t size, bool flag)
{
    uint32_t number;
    EngineString name(m_Label);
    {
        MutexAutoLock lock(m_Mutex);
        if (m_MemoryFileSystem == nullptr)
            m_MemoryFileSystem = QUARN_NEW(MemoryFileSystem, kMemFile)("");
        // Each call takes a new number, which gives the file its own name. It is stored with the
        // reader so that UnmountMemoryArchive can build that name again.
        number = m_MemoryArchiveCounter++;
        name = FormatString("memarchive%u", number);
        m_MemoryFileSystem->AddFile(name.c_str(), const_cast<void*>(data), size, flag);
    }
    FileEntry entry(name.c_str(), m_MemoryFileSystem);
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    if (reader->ReadHeader(entry, 0, true) != 0)
    {
        reader->Release();
        return false;
    }
    bool added = false;
    {
        MutexAutoLock lock(m_Mutex);
        if (m_MemoryArchives.find(data) == m_MemoryArchives.end())
        {
            m_MemoryArchives[data] = MemoryArchive{number, reader};
            AddArchiveNodes(reader);
            added = true;
        }
    }
    // Balances the open left by ReadHeader. This reader closes when idle, so its file is closed
    // here unless someone else has it open.
    reader->ReleaseFile();
    if (!added)
        reader->Release();
    return added;
}

bool ArchiveFileSystem::UnmountMemoryArchive(const void* data)
{
    MutexAutoLock lock(m_Mutex);
    auto found = m_MemoryArchives.find(data);
    if (found == m_MemoryArchives.end())
        return false;
    // The nodes go while the reader still exists, and the map entry is erased last because the
    // file name below needs its number.
    RemoveArchiveNodes(found->second.m_Reader);
    found->second.m_Reader->Release();
    if (m_MemoryFileSystem != nullptr)
    {
        FileEntry file(FormatString("memarchive%u", found->second.m_Number).c_str(), m_MemoryFileSystem);
        m_MemoryFileSystem->Delete(file, false);
    }
    m_MemoryArchives.erase(found);
    return true;
}

bool ArchiveFileSystem::Open(FileEntry& entry, int32_t mode, int32_t)
{
    if (mode != kFileRead)
        return false;
    ArchiveFileReader* reader;
    const ArchiveNode* node;
    {
        MutexAutoLock lock(m_Mutex);
        if (!LookupNode(entry.GetPath(), &reader, &node))
            return false;
        // Held while the node file is made: the reader (and its node) outlive an
        // unmount that happens meanwhile.
        reader->Retain();
    }
    // Opening the archive file takes the reader's file lock, which may come back to
    // this layer: it is never taken while the layer lock is held.
    ArchiveEntryFile* file = QUARN_NEW(ArchiveEntryFile, kMemFile)(reader, node);
    // Gives back the temporary reference. Nothing in this function keeps the reader or node alive
    // any longer, so neither may be used after this point.
    reader->Release();
    return BindOpenFile(entry, file);
}

bool ArchiveFileSystem::Close(FileEntry& entry)
{
    ArchiveEntryFile* file = static_cast<ArchiveEntryFile*>(OpenFile(entry));
    if (file == nullptr)
        return false;
    QuarnDelete(file, kMemFile);
    entry.SetHandle(nullptr);
    entry.SetError(kFileErrorNone);
    return true;
}

// An open file answers for itself without the lock; otherwise the node is read under it. A missing
// path also gives 0, so the result does not tell it from an empty file.
uint64_t ArchiveFileSystem::Size(FileEntry& entry)
{
    if (ArchiveEntryFile* file = static_cast<ArchiveEntryFile*>(OpenFile(entry)))
        return file->Size();
    ArchiveFileReader* reader;
    const ArchiveNode* node;
    MutexAutoLock lock(m_Mutex);
    return LookupNode(entry.GetPath(), &reader, &node) ? node->m_Size : 0;
}

// Judges the path by its prefix alone: a path under the prefix is accepted even when no archive
// holds such a node.
bool ArchiveFileSystem::AcceptsPath(const char* path)
{
    MutexAutoLock lock(m_Mutex);
    return MatchesPrefixOrFolder(path);
}

EngineString ArchiveFileSystem::ToAbsolutePath(const char* path)
{
    return AppendPathName(m_Prefix, EngineString(path));
}

bool ArchiveFileSystem::IsAbsolutePath(const char* path)
{
    MutexAutoLock lock(m_Mutex);
    return MatchesPrefixOrFolder(path);
}

void ArchiveFileSystem::Attach(FileEntry& entry)
{
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
}

void ArchiveFileSystem::Detach(FileEntry&)
{
}

const char* ArchiveFileSystem::GetName()
{
    return "Archive";
}

// The parent is written in either case; the result says whether it is itself a node of an archive.
bool ArchiveFileSystem::GetParent(const char* path, EngineString& parent)
{
    parent = GetParentFolder(EngineString(path));
    ArchiveFileReader* reader;
    const ArchiveNode* node;
    MutexAutoLock lock(m_Mutex);
    return LookupNode(parent.c_str(), &reader, &node);
}

const char* ArchiveFileSystem::GetLastPathComponent(const char* path)
{
    return path;
}

bool ArchiveFileSystem::IsDirectory(FileEntry& entry)
{
    ArchiveFileReader* reader;
    const ArchiveNode* node;
    MutexAutoLock lock(m_Mutex);
    return LookupNode(entry.GetPath(), &reader, &node) && (node->m_Flags & kNodeDirectory) != 0;
}

bool ArchiveFileSystem::IsFlaggedFile(FileEntry&)
{
    return false;
}

bool ArchiveFileSystem::IsSymLink(FileEntry&)
{
    return false;
}

DateTime ArchiveFileSystem::LastModified(FileEntry&)
{
    return DateTime();
}

bool ArchiveFileSystem::IsLocked(FileEntry&)
{
    return false;
}

bool ArchiveFileSystem::CreateDirectory(FileEntry&)
{
    return false;
}

bool ArchiveFileSystem::Delete(FileEntry&, bool)
{
    return false;
}

bool ArchiveFileSystem::DeleteRecursively(FileEntry&)
{
    return false;
}

bool ArchiveFileSystem::GetRealPath(FileEntry&, FileEntry&)
{
    return false;
}

bool ArchiveFileSystem::Lock(FileEntry&, int32_t)
{
    return false;
}

bool ArchiveFileSystem::Copy(FileEntry&, FileEntry&)
{
    return false;
}

// False even when the archive is a disk file, since a node is a range of its data and not a file
// of its own.
bool ArchiveFileSystem::IsOnDisk(FileEntry&, bool)
{
    return false;
}

bool ArchiveFileSystem::SetLastModified(FileEntry&, DateTime)
{
    return false;
}

// Directory nodes count as well as files.
bool ArchiveFileSystem::Exists(FileEntry& entry)
{
    ArchiveFileReader* reader;
    const ArchiveNode* node;
    MutexAutoLock lock(m_Mutex);
    return LookupNode(entry.GetPath(), &reader, &node);
}

// Lists the nodes below a path by walking the sorted map forward from its key. The root must be a
// node itself, so a folder implied only by longer keys gives false. A root with nothing beneath it
// gives true and adds nothing.
bool ArchiveFileSystem::Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t*, uint32_t filterFlags)
{
    MutexAutoLock lock(m_Mutex);
    const bool absolute = MatchesPrefixOrFolder(path);
    EngineString root(kMemTempAlloc);
    root = StripPrefix(path);
    // Keys are compared exactly, so "dir/" is searched for as "dir".
    if (!root.empty() && root.back() == '/')
        root.resize(root.size() - 1);

    auto walk = m_Nodes.begin();
    if (root.empty())
    {
        if (m_Nodes.empty())
            return false;
    }
    else
    {
        walk = m_Nodes.find(root);
        if (walk == m_Nodes.end())
            return false;
        ++walk;
    }
    // Children of R are the keys under R + '/': a key such as R-x sorts between R
    // and R/a but is not inside it.
    const size_t childStart = root.empty() ? 0 : root.size() + 1;
    for (; walk != m_Nodes.end(); ++walk)
    {
        const EngineString& key = walk->first;
        if (!root.empty())
        {
            // Keys that begin with the root are neighbours in the map, so the first one that does
            // not ends the walk. The size test also keeps memcmp and the separator check within
            // the key.
            if (key.size() < childStart || memcmp(key.c_str(), root.c_str(), root.size()) != 0)
                break;
            if (key[root.size()] != '/')
                continue;
        }
        // A further separator means a deeper level. With root "a/b" the search starts at 4:
        // "a/b/c" is a direct child, while "a/b/c/d" has one at 5 and is skipped.
        if (!recursive && key.find('/', childStart) != EngineString::npos)
            continue;
        const ArchiveNode* node = walk->second.m_Node;
        const bool directory = (node->m_Flags & kNodeDirectory) != 0;
        EngineString reported(kMemTempAlloc);
        if (absolute)
        {
            // Uses the folder of the archive serving this node, so one listing can report
            // different folders, and a query made under the prefix still reports archive folders.
            reported = walk->second.m_Reader->GetFolder();
            reported += "/";
        }
        reported += key;
        const EngineString name = GetLastPathNameComponent(reported);
        // Filters see only the last path component. In a recursive walk, skipping a directory
        // therefore does not skip what lies beneath it.
        if (filterFlags != 0)
        {
            if (!directory && (filterFlags & kEnumerateSkipFiles))
                continue;
            if (directory && (filterFlags & kEnumerateSkipDirectories))
                continue;
            if ((filterFlags & kEnumerateSkipVersionControlAndBackups) &&
                (name[0] == '.' || strcasecmp(name.c_str(), "cvs") == 0 || (!name.empty() && name.back() == '~')))
                continue;
            if ((filterFlags & kEnumerateSkipTemporaryFiles) && !directory && EndsWithIgnoringCase(name.c_str(), ".tmp"))
                continue;
        }
        list.Add(reported.c_str(), DateTime(), directory, false, false);
    }
    return true;
}

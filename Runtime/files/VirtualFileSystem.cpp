/*
 * Routes paths to file system layers and owns the process's local, memory and archive layers. Path
 * queries walk the mounted layers from last to first under the read lock and fall back to the
 * default handler or the local layer. Deleting, listing and creating go through a FileEntry bound
 * to the chosen layer, while folder queries go straight to the local layer. A single global object
 * is reached through GetFileSystem; the current directory and application path live in static
 * buffers that work without it.
 */
#include "Runtime/files/VirtualFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/LinuxFileSystem.h"

#include <cstring>

namespace
{
VirtualFileSystem* s_FileSystem = nullptr;

// Process-wide buffers that outlive the object; written on the main thread only.
char s_CurrentDirectory[kFilePathBufferSize];
char s_ApplicationPath[kFilePathBufferSize];

// Null empties the buffer, and a path longer than kMaxFilePathLength is cut without notice. The
// buffer needs room for one more character, the terminator. memmove allows the source to lie in
// the buffer itself, which GetApplicationPathBuffer hands out.
void CopyIntoBuffer(char* buffer, const char* path)
{
    if (path == nullptr)
        path = "";
    const size_t length = strnlen(path, kMaxFilePathLength);
    memmove(buffer, path, length);
    buffer[length] = '\0';
}

// Counterpart of placement new on labelled memory: the label has to be the one used for the
// allocation. When called with the base type, it relies on a virtual destructor to destroy the
// derived layer.
template<typename T>
void DestroyLayer(T* layer, MemoryLabel label)
{
    if (layer == nullptr)
        return;
    layer->~T();
    FreeWithLabel(layer, label);
}
} // namespace

VirtualFileSystem::VirtualFileSystem(MemoryLabel label)
    : m_DefaultHandler(nullptr), m_LocalLayer(nullptr), m_ArchiveLayer(nullptr), m_MemoryLayer(nullptr),
      m_MountedLayers(label), m_MemoryMountCount(0), m_Label(label)
{
    m_LocalLayer = new (NewWithLabel(sizeof(LinuxFileSystem), label, alignof(LinuxFileSystem), "", __LINE__)) LinuxFileSystem();
    m_DefaultHandler = m_LocalLayer;
    m_MemoryLayer = new (NewWithLabel(sizeof(MemoryFileSystem), label, alignof(MemoryFileSystem), "", __LINE__)) MemoryFileSystem("mem:/");
}

VirtualFileSystem::~VirtualFileSystem()
{
    DestroyLayer<FileSystemLayer>(m_MemoryLayer, m_Label);
    // The archive layer's readers keep entries bound to the default handler: it goes last.
    DestroyLayer<FileSystemLayer>(m_ArchiveLayer, m_Label);
    // m_DefaultHandler itself is not destroyed: it starts as an alias of m_LocalLayer, which would
    // then be freed twice.
    DestroyLayer<FileSystemLayer>(m_OwnedDefaultHandler, m_Label);
    DestroyLayer<FileSystemLayer>(m_LocalLayer, m_Label);
}

// The returned pointer is used after the read lock is gone, so whoever unmounts a layer has to
// make sure that nobody still works with it before destroying it.
FileSystemLayer* VirtualFileSystem::FindHandler(const char* path)
{
    AutoReadLock lock(m_Lock);
    // Testing before decrementing lets the unsigned index stop at zero: two layers are visited as
    // 1, 0, and an empty list not at all.
    for (size_t i = m_MountedLayers.size(); i-- > 0;)
    {
        if (m_MountedLayers[i]->AcceptsPath(path))
            return m_MountedLayers[i];
    }
    return m_DefaultHandler;
}

bool VirtualFileSystem::IsAbsolutePath(const char* path)
{
    {
        AutoReadLock lock(m_Lock);
        for (size_t i = m_MountedLayers.size(); i-- > 0;)
        {
            if (m_MountedLayers[i]->IsAbsolutePath(path))
                return true;
        }
    }
    return m_LocalLayer->IsAbsolutePath(path);
}

EngineString VirtualFileSystem::ToAbsolutePath(const char* path)
{
    {
        AutoReadLock lock(m_Lock);
        for (size_t i = m_MountedLayers.size(); i-- > 0;)
        {
            FileSystemLayer* layer = m_MountedLayers[i];
            if (layer->IsAbsolutePath(path))
                return EngineString(path);
            // A layer that neither calls the path absolute nor converts relative paths is passed
            // over, and the next older mount is asked.
            if (layer->ConvertsRelativePaths(path))
                return layer->ToAbsolutePath(path);
        }
    }
    return m_LocalLayer->ToAbsolutePath(path);
}

bool VirtualFileSystem::Mount(FileSystemLayer* layer)
{
    if (layer == nullptr)
        return false;
    AutoWriteLock lock(m_Lock);
    // The search and the insertion share one write lock, so two threads mounting the same layer
    // cannot both add it. The list stores the bare pointer and takes no ownership.
    for (FileSystemLayer* mounted : m_MountedLayers)
    {
        if (mounted == layer)
            return false;
    }
    m_MountedLayers.push_back(layer);
    return true;
}

bool VirtualFileSystem::Unmount(FileSystemLayer* layer)
{
    AutoWriteLock lock(m_Lock);
    for (size_t i = 0; i < m_MountedLayers.size(); ++i)
    {
        if (m_MountedLayers[i] == layer)
        {
            m_MountedLayers.erase(m_MountedLayers.begin() + i);
            return true;
        }
    }
    return false;
}

MemoryFileSystem* VirtualFileSystem::AcquireMemoryFileSystem()
{
    // The mutex is held across Mount, so a second caller cannot get the layer before it is
    // mounted. Lock order is m_MemoryMutex, then m_Lock.
    MutexAutoLock lock(m_MemoryMutex);
    if (m_MemoryMountCount++ < 1)
        Mount(m_MemoryLayer);
    return m_MemoryLayer;
}

void VirtualFileSystem::ReleaseMemoryFileSystem()
{
    MutexAutoLock lock(m_MemoryMutex);
    // Compares the count before the decrement: going from 2 to 1 leaves the layer mounted, going
    // from 1 to 0 unmounts it. Each release has to match an earlier acquire.
    if (m_MemoryMountCount-- == 1)
        Unmount(m_MemoryLayer);
}

bool VirtualFileSystem::DeletePath(const char* path, bool recursive)
{
    FileEntry entry(path);
    return entry.IsBound() && entry.GetFileSystem()->Delete(entry, recursive);
}

bool VirtualFileSystem::DeletePathRecursively(const char* path)
{
    FileEntry entry(path);
    return entry.IsBound() && entry.GetFileSystem()->DeleteRecursively(entry);
}

bool VirtualFileSystem::EnumerateDirectory(const char* path, FileInfoList& list, bool recursive, uint32_t filterFlags)
{
    // Bound without the separator conversion of FileEntry::Set: the path is listed as given.
    FileEntry entry;
    entry.SetPathText(path);
    FindHandler(path)->Attach(entry);
    if (!entry.IsBound())
        return false;
    uint64_t userValue = 0;
    return entry.GetFileSystem()->Enumerate(entry.GetPath(), list, recursive, &userValue, filterFlags);
}

bool VirtualFileSystem::CreateDirectoryRecursive(const char* path)
{
    const dynamic_array<EngineString> components = SplitCharsToVector(path, strlen(path), '/');
    // Shortcut for an absolute path of which just the last directory is missing: one creation then
    // does the job.
    if (IsAbsolutePath(path))
    {
        FileEntry whole(path);
        if (whole.CreateDirectory())
            return true;
    }

    // Each prefix in turn, outermost first; a prefix that exists already simply
    // fails to be created again.
    EngineString prefix(kMemTempAlloc);
    if (IsAbsolutePath(path))
        prefix = "/";
    // For "/a/b" this tries "/a" and then "/a/b"; for the relative "a/b" it tries "a" and then
    // "a/b".
    for (const EngineString& component : components)
    {
        if (!prefix.empty() && prefix[prefix.size() - 1] != '/')
            prefix += '/';
        prefix += component;
        FileEntry entry(prefix.c_str());
        entry.CreateDirectory();
    }
    // The results of the single creations are ignored, so success is judged by what exists now. A
    // directory that was there from the start therefore counts as success too.
    FileEntry whole(path);
    return whole.IsExistingDirectory();
}

EngineString VirtualFileSystem::GetCurrentDirectory()
{
    return EngineString(s_CurrentDirectory);
}

EngineString VirtualFileSystem::SetCurrentDirectory(const char* path)
{
    // The old value is copied out before the buffer is overwritten.
    EngineString previous(s_CurrentDirectory, strlen(s_CurrentDirectory), kMemTempAlloc);
    CopyIntoBuffer(s_CurrentDirectory, path);
    return previous;
}

void VirtualFileSystem::SetApplicationPath(const char* path)
{
    CopyIntoBuffer(s_ApplicationPath, path);
}

const char* VirtualFileSystem::GetApplicationPathBuffer()
{
    return s_ApplicationPath;
}

// With "/opt/game/player" recorded, the folder is the first 9 characters: "/opt/game/data" gives
// 9, "/opt/games/x" gives 0 because character 9 is 's'. An executable directly under "/" gives 0
// for any path.
size_t VirtualFileSystem::GetMachineFolderLength(const char* path)
{
    const char* lastSlash = strrchr(s_ApplicationPath, '/');
    if (path == nullptr || lastSlash == nullptr || lastSlash == s_ApplicationPath)
        return 0;
    const size_t length = static_cast<size_t>(lastSlash - s_ApplicationPath);
    // The equal prefix is tested first, which guarantees that path has at least length characters
    // and path[length] can be read.
    if (strncmp(path, s_ApplicationPath, length) != 0 || (path[length] != '/' && path[length] != '\0'))
        return 0;
    return length;
}

EngineString VirtualFileSystem::GetApplicationPath()
{
    return m_LocalLayer->GetApplicationPath();
}

EngineString VirtualFileSystem::GetApplicationFolder()
{
    return m_LocalLayer->GetApplicationFolder();
}

EngineString VirtualFileSystem::GetManagedFolder()
{
    return m_LocalLayer->GetManagedFolder();
}

EngineString VirtualFileSystem::GetDataFolder()
{
    return m_LocalLayer->GetDataFolder();
}

EngineString VirtualFileSystem::GetApplicationLaunchPath()
{
    return m_LocalLayer->GetApplicationLaunchPath();
}

EngineString VirtualFileSystem::GetUserCacheFolder()
{
    return m_LocalLayer->GetUserCacheFolder();
}

EngineString VirtualFileSystem::GetUserDataFolder()
{
    return m_LocalLayer->GetUserDataFolder();
}

EngineString VirtualFileSystem::GetUserConfigFolder()
{
    return m_LocalLayer->GetUserConfigFolder();
}

EngineString VirtualFileSystem::GetLastErrorText()
{
    return m_LocalLayer->GetLastErrorText();
}

bool VirtualFileSystem::GetAvailableDiskSpace(const char* path, uint64_t& bytes)
{
    return m_LocalLayer->GetAvailableDiskSpace(path, bytes);
}

// Expects that no file system exists yet, since the global pointer is simply overwritten.
void CreateVirtualFileSystem()
{
    void* memory = NewWithLabel(sizeof(VirtualFileSystem), kMemFile, alignof(VirtualFileSystem), "", __LINE__);
    s_FileSystem = new (memory) VirtualFileSystem(kMemFile);
}

void DestroyVirtualFileSystem()
{
    // The pointer is cleared after the destructor has run, so code called by the layers'
    // destructors still gets the object from GetFileSystem. A second call finds null and does
    // nothing.
    DestroyLayer(s_FileSystem, kMemFile);
    s_FileSystem = nullptr;
}

VirtualFileSystem* GetFileSystem()
{
    return s_FileSystem;
}

bool VirtualFileSystemExists()
{
    return s_FileSystem != nullptr;
}

#pragma once

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>

class FileInfoList;
class FileSystemLayer;
class LocalFileSystem;
class MemoryFileSystem;

// The one road to every file of the process. It keeps the list of mounted file
// system layers and binds each path to the layer that serves it: the last mounted
// layer that accepts the path, else the default handler (the local disk, or the
// chain of data archive and disk once the archive is mounted).
//
// Any thread may bind paths: the mount list is guarded by a reader-writer lock, so
// binding takes only the read lock and, without a writer, no system call. Mounting
// takes the write lock. The layers guard their own state. The current directory and
// the application path are process-wide buffers outside the object, written only on
// the main thread during start-up and clean-up.
class VirtualFileSystem
{
public:
    // Creates the local layer (the default handler) and the unmounted memory layer
    // rooted at "mem:/". Every allocation of the object uses the label.
    explicit VirtualFileSystem(MemoryLabel label);
    // Destroys the memory, archive and local layers; mounted layers belong to
    // whoever mounted them.
    ~VirtualFileSystem();
    VirtualFileSystem(const VirtualFileSystem&) = delete;
    VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;

    // The last mounted layer that accepts the path, else the default handler. Never null.
    FileSystemLayer* FindHandler(const char* path);
    // True as soon as a mounted layer (last to first) calls the path absolute;
    // otherwise the local layer's answer.
    bool IsAbsolutePath(const char* path);
    // The path made absolute by the first mounted layer (last to first) that calls it
    // absolute (unchanged) or converts relative paths; else by the local layer.
    EngineString ToAbsolutePath(const char* path);

    // False for null or an already mounted layer; later mounts take precedence.
    bool Mount(FileSystemLayer* layer);
    // False when the layer is not mounted; the order of the others is kept.
    bool Unmount(FileSystemLayer* layer);

    // The memory layer is mounted while at least one holder has it.
    MemoryFileSystem* AcquireMemoryFileSystem();
    void ReleaseMemoryFileSystem();

    // Bind the path and delete it through its layer; false when it has no layer.
    bool DeletePath(const char* path, bool recursive);
    bool DeletePathRecursively(const char* path);
    // Lists the directory through its layer (filter bits as FileEnumerateFilter).
    bool EnumerateDirectory(const char* path, FileInfoList& list, bool recursive, uint32_t filterFlags);
    // Creates every missing directory of the path, outermost first. True when the
    // whole path is a directory afterwards.
    bool CreateDirectoryRecursive(const char* path);

    // A copy of the current-directory buffer (label String).
    static EngineString GetCurrentDirectory();
    // Replaces it (at most 1039 characters) and returns the previous one (label TempAlloc).
    static EngineString SetCurrentDirectory(const char* path);
    // Records the executable's path (at most 1039 characters).
    static void SetApplicationPath(const char* path);
    // The recorded executable path; empty until set.
    static const char* GetApplicationPathBuffer();
    // How many leading characters of the path name the executable's folder (the folder
    // the data folder, the runtime and the player's own files are found in): the
    // folder's whole name followed by '/' or the end; 0 for any other path. Those
    // characters are this machine's and are kept as they are where a path set on an
    // entry turns backslashes into '/'.
    static size_t GetMachineFolderLength(const char* path);

    LocalFileSystem* GetLocalFileSystem() { return m_LocalLayer; }
    MemoryFileSystem* GetMemoryFileSystem() { return m_MemoryLayer; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

    // The local layer's platform folders.
    EngineString GetApplicationPath();
    EngineString GetApplicationFolder();
    EngineString GetManagedFolder();
    EngineString GetDataFolder();
    EngineString GetApplicationLaunchPath();
    EngineString GetUserCacheFolder();
    EngineString GetUserDataFolder();
    EngineString GetUserConfigFolder();
    EngineString GetLastErrorText();
    bool GetAvailableDiskSpace(const char* path, uint64_t& bytes);

    FileSystemLayer* GetArchiveLayer() { return m_ArchiveLayer; }
    FileSystemLayer* GetDefaultHandler() { return m_DefaultHandler; }

    // When the archive file exists: logs "Loading player data from <archive>" and
    // mounts it in front of the local disk under the data folder (created with a
    // chain of the local and archive layers on first use, the archive asked first).
    // A damaged archive logs "Failed to install Player data archive: <archive>!";
    // loose files keep working. True when the archive was mounted.
    bool MountDataArchive(const char* dataFolder, const char* archivePath);

private:
    FileSystemLayer* m_DefaultHandler;
    LocalFileSystem* m_LocalLayer;
    FileSystemLayer* m_ArchiveLayer;
    FileSystemLayer* m_OwnedDefaultHandler = nullptr;
    MemoryFileSystem* m_MemoryLayer;
    dynamic_array<FileSystemLayer*> m_MountedLayers;
    ReadWriteLock m_Lock;
    Mutex m_MemoryMutex;
    int32_t m_MemoryMountCount;
    MemoryLabel m_Label;
};

// The process's file system: created by the runtime's start-up (label File) before
// the static initialise callbacks run, destroyed by its clean-up after them.
void CreateVirtualFileSystem();
void DestroyVirtualFileSystem();
// Null before creation and after destruction.
VirtualFileSystem* GetFileSystem();
bool VirtualFileSystemExists();

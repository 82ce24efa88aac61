// The data archive in front of the local disk: VirtualFileSystem::MountDataArchive
// lives beside the archive layers it builds.
#include "Runtime/files/VirtualFileSystem.h"

#include "Runtime/files/ChainFileSystem.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

// Returns true only if the archive was mounted. An archive that has no file system or doesn't
// exist gives false before anything is logged or built.
bool VirtualFileSystem::MountDataArchive(const char* dataFolder, const char* archivePath)
{
    FileEntry archive(archivePath);
    if (archive.GetFileSystem() == nullptr || !archive.Exists())
        return false;
    PrintToLog("Loading player data from %s\n", archivePath);
    ArchiveFileSystem* layer;
    {
        AutoWriteLock lock(m_Lock);
        // The layer and its chain are built once, under the write lock, and later calls add their
        // archive to the same layer. The dataFolder of those later calls therefore has no effect.
        if (m_ArchiveLayer == nullptr)
        {
            layer = new (NewWithLabel(sizeof(ArchiveFileSystem), m_Label, alignof(ArchiveFileSystem), "", __LINE__))
                ArchiveFileSystem(m_Label, dataFolder);
            ChainFileSystem* chain = new (NewWithLabel(sizeof(ChainFileSystem), m_Label, alignof(ChainFileSystem), "", __LINE__)) ChainFileSystem();
            chain->AddLayer(m_LocalLayer).AddLayer(layer);
            m_ArchiveLayer = layer;
            m_DefaultHandler = chain;
            m_OwnedDefaultHandler = chain;
        }
        layer = static_cast<ArchiveFileSystem*>(m_ArchiveLayer);
    }
    // Mounting runs after the write lock is released. If it fails, the new layer and default
    // handler stay in place, and the next call reuses them.
    const bool mounted = layer->MountArchive(archivePath, nullptr);
    if (!mounted)
        PrintToLog("Failed to install Player data archive: %s!\n", archivePath);
    return mounted;
}

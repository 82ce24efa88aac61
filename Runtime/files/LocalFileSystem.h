#pragma once

#include "Runtime/files/FileSystemLayer.h"

// The shared part of the layers that serve the machine's disks: it accepts every
// path, treats paths beginning with '/' as absolute and takes relative paths against
// the VirtualFileSystem's current directory. It adds the platform folder operations,
// which the VirtualFileSystem forwards to.
class LocalFileSystem : public FileSystemLayer
{
public:
    bool AcceptsPath(const char* path) override;
    // Unchanged when absolute, else the current directory joined with the path.
    EngineString ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void Attach(FileEntry& entry) override;
    void Detach(FileEntry& entry) override;
    const char* GetName() override;
    // False when the flag is set, else Exists.
    bool IsOnDisk(FileEntry& entry, bool flag) override;
    bool ConvertsRelativePaths(const char* path) override;

    // The executable's path recorded at start-up.
    virtual EngineString GetApplicationPath() = 0;
    virtual EngineString GetApplicationFolder() = 0;
    // The folder of the managed assemblies; empty by default.
    virtual EngineString GetManagedFolder();
    // The player's data folder; empty by default.
    virtual EngineString GetDataFolder();
    // GetApplicationPath by default.
    virtual EngineString GetApplicationLaunchPath();
    // The per-user folders; empty by default.
    virtual EngineString GetUserCacheFolder();
    virtual EngineString GetUserDataFolder();
    virtual EngineString GetUserConfigFolder();
    // No layer of this system fills it: empty.
    virtual EngineString GetLastErrorText();
    // Bytes available to unprivileged users on the path's disk; false by default.
    virtual bool GetAvailableDiskSpace(const char* path, uint64_t& bytes);
};

#include "Runtime/files/LocalFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/PathNameUtility.h"

bool LocalFileSystem::AcceptsPath(const char*)
{
    return true;
}

EngineString LocalFileSystem::ToAbsolutePath(const char* path)
{
    if (IsAbsolutePath(path))
        return EngineString(path);
    return AppendPathName(VirtualFileSystem::GetCurrentDirectory(), path != nullptr ? path : "");
}

bool LocalFileSystem::IsAbsolutePath(const char* path)
{
    return path != nullptr && path[0] == '/';
}

void LocalFileSystem::Attach(FileEntry& entry)
{
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
}

void LocalFileSystem::Detach(FileEntry&)
{
}

const char* LocalFileSystem::GetName()
{
    return "Local";
}

bool LocalFileSystem::IsOnDisk(FileEntry& entry, bool flag)
{
    return !flag && Exists(entry);
}

bool LocalFileSystem::ConvertsRelativePaths(const char*)
{
    return true;
}

EngineString LocalFileSystem::GetManagedFolder()
{
    return EngineString();
}

EngineString LocalFileSystem::GetDataFolder()
{
    return EngineString();
}

EngineString LocalFileSystem::GetApplicationLaunchPath()
{
    return GetApplicationPath();
}

EngineString LocalFileSystem::GetUserCacheFolder()
{
    return EngineString();
}

EngineString LocalFileSystem::GetUserDataFolder()
{
    return EngineString();
}

EngineString LocalFileSystem::GetUserConfigFolder()
{
    return EngineString();
}

EngineString LocalFileSystem::GetLastErrorText()
{
    return EngineString();
}

bool LocalFileSystem::GetAvailableDiskSpace(const char*, uint64_t&)
{
    return false;
}

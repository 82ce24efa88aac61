/*
 * Decides whether a stored path may be opened for streaming: ".." parts are refused first, then a
 * mounted layer or the data archive may claim the path, and last comes a text comparison with the
 * data folder.
 */
#include "Runtime/files/StreamedResourcePath.h"

#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/files/VirtualFileSystem.h"

#include <cstring>

namespace
{
bool HasDotDotPart(const char* path)
{
    for (const char* part = path; *part != '\0';)
    {
        const char* end = strchr(part, '/');
        const size_t length = end != nullptr ? size_t(end - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return true;
        if (end == nullptr)
            break;
        part = end + 1;
    }
    return false;
}

// Trailing slashes are dropped so that "/game/data/" compares as 10 characters; "/game/data/x"
// then passes, and "/game/data2/x" fails because its character 10 is '2'. For the folder "/" the
// length stays 1 and no further slash is asked for. The folder itself is not inside itself.
bool IsInsideFolder(const EngineString& path, const EngineString& folder)
{
    if (folder.empty())
        return false;
    size_t length = folder.size();
    while (length > 1 && folder.c_str()[length - 1] == '/')
        --length;
    return path.size() > length && memcmp(path.c_str(), folder.c_str(), length) == 0 && (path.c_str()[length] == '/' || length == 1);
}
} // namespace

bool IsAllowedStreamPath(const EngineString& path)
{
    if (path.empty() || HasDotDotPart(path.c_str()))
        return false;
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return false;
    // A mounted layer (an asset bundle's archive) or the data archive serves it.
    if (fileSystem->FindHandler(path.c_str()) != fileSystem->GetDefaultHandler())
        return true;
    if (FileSystemLayer* archive = fileSystem->GetArchiveLayer(); archive != nullptr && archive->IsAbsolutePath(path.c_str()))
        return true;
    const EngineString dataFolder = fileSystem->GetDataFolder();
    return IsInsideFolder(path, dataFolder.empty() ? VirtualFileSystem::GetCurrentDirectory() : dataFolder);
}

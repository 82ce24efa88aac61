/*
 * Repairs the letter case of paths for a case-sensitive disk and supplies the platform's folder
 * answers. Attach lets the local layer bind the entry first, then swaps in the repaired path if
 * the bound one does not exist. RepairPathCase does the work from left to right: each component is
 * tested as written and searched for in its already repaired parent only when that test fails. The
 * folder getters forward to free functions of the same names.
 */
#include "platform/linux/files/LinuxFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/files/DataFolder.h"
#include "platform/linux/files/UserFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace
{
bool PathExists(const char* path)
{
    struct stat64 status;
    int result;
    do
        result = stat64(path, &status);
    while (result == -1 && errno == EINTR);
    return result == 0;
}

// Replaces the last `length` characters of the candidate with the first entry of the
// folder whose name has the same length and matches ignoring ASCII case. False when
// the folder cannot be read or nothing matches.
bool FindComponentCase(EngineString& candidate, const EngineString& folder, size_t length)
{
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return false;
    const size_t start = candidate.size() - length;
    bool found = false;
    while (const struct dirent* item = readdir(directory))
    {
        if (strlen(item->d_name) == length && StrNICmp(item->d_name, candidate.c_str() + start, length) == 0)
        {
            // The match has the same length, so the swap leaves the parent part and the total size
            // unchanged.
            candidate.replace(start, length, item->d_name, length);
            found = true;
            break;
        }
    }
    closedir(directory);
    return found;
}
} // namespace

EngineString RepairPathCase(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return EngineString();
    if (PathExists(path))
        return EngineString(path);

    EngineString result;
    const char* cursor = path;
    if (*cursor == '/')
    {
        result = "/";
        // A run of leading slashes becomes one, and the walk starts from the root folder instead
        // of the current one.
        while (*cursor == '/')
            ++cursor;
    }
    bool first = true;
    while (*cursor != '\0')
    {
        while (*cursor == '/')
            ++cursor;
        if (*cursor == '\0')
            break;
        const char* end = cursor;
        while (*end != '\0' && *end != '/')
            ++end;
        const size_t length = static_cast<size_t>(end - cursor);

        EngineString candidate(result);
        if (!first && !candidate.empty() && candidate[candidate.size() - 1] != '/')
            candidate += '/';
        candidate.append(cursor, length);
        first = false;

        bool matched = true;
        // For Data/Level0 with data/level0 on disk, the first round turns "Data" into "data",
        // found in "."; the second searches "data" and yields "data/level0". Without a match the
        // candidate keeps its spelling, so a file yet to be created gets repaired parents and its
        // own name as given.
        if (!PathExists(candidate.c_str()))
            matched = FindComponentCase(candidate, result, length);
        result = candidate;

        // Stop as soon as the rest of the path, as given, completes an existing path.
        if (!matched || PathExists((result + end).c_str()))
            return result + end;
        cursor = end;
    }
    return result;
}

EngineString RepairAbsolutePathCase(const char* path)
{
    return RepairPathCase(GetAbsolutePath(path).c_str());
}

void LinuxFileSystem::Attach(FileEntry& entry)
{
    LocalFileSystem::Attach(entry);
    const char* path = entry.GetPath();
    if (path[0] == '\0' || PathExists(path))
        return;
    const EngineString repaired = RepairPathCase(path);
    entry.SetPathText(repaired.c_str());
}

bool LinuxFileSystem::DeleteRecursively(FileEntry&)
{
    return false;
}

EngineString LinuxFileSystem::GetDataFolder()
{
    // The leading :: is needed: an unqualified call would find this member and recurse without
    // end.
    return ::GetDataFolder();
}

EngineString LinuxFileSystem::GetUserCacheFolder()
{
    return ::GetUserCacheFolder();
}

EngineString LinuxFileSystem::GetUserDataFolder()
{
    return ::GetUserDataFolder();
}

EngineString LinuxFileSystem::GetUserConfigFolder()
{
    return ::GetUserConfigFolder();
}

/*
 * Offers file operations by path: a function binds a short-lived FileEntry or FileAccessor to the
 * path, makes the call and lets it go. Many first pass the path through Absolute, which asks the
 * global file system; others give the entry the path as it came. The error code left in an entry
 * is dropped with it, so callers learn of a failure from the return value, in a few cases also
 * from the log. Checks such as Exists and the action that follows are separate calls, so the file
 * system may change between them.
 */
#include "Runtime/files/FileUtilities.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>
#include <unistd.h>

namespace
{
// The path made absolute by the file system (unchanged without one).
EngineString Absolute(const EngineString& path)
{
    // A relative path therefore stays relative while there is no file system, and the entry
    // receives it in that form.
    VirtualFileSystem* fileSystem = GetFileSystem();
    return fileSystem != nullptr ? fileSystem->ToAbsolutePath(path.c_str()) : path;
}

bool ListFolder(const EngineString& path, SortedPathSet& paths, int32_t nameKind, const EngineString& basePath, bool recursive, uint32_t filterFlags)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return false;
    FileInfoList list;
    FileEntry entry(Absolute(path).c_str());
    // The outcome of the listing is not looked at: true from this function means that a file
    // system was there to ask, and the set may still have gained nothing.
    fileSystem->EnumerateDirectory(entry.GetPath(), list, recursive, filterFlags);

    // Stays empty for a name kind that is neither of the two relative ones. The absolute kind does
    // not use it at all.
    EngineString base(kMemTempAlloc);
    if (nameKind == kPathNameRelativeToCurrentDirectory)
        base = VirtualFileSystem::GetCurrentDirectory();
    else if (nameKind == kPathNameRelativeToBase)
        base = basePath;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const char* listed = list[i].m_Path;
        if (nameKind == kPathNameAbsolute)
            paths.Insert(EngineString(listed));
        else
            paths.Insert(EngineString(SkipPathPrefix(listed, base.c_str(), base.size(), true)));
    }
    return true;
}

EngineString NewGUIDText()
{
    return GUIDToString(GenerateGUID());
}
} // namespace

bool IsDirectoryCreated(const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    return entry.IsExistingDirectory();
}

bool IsFileCreated(const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    // Both tests are needed: a missing path is not a directory either, and would otherwise count
    // as a file.
    return entry.Exists() && !entry.IsDirectory();
}

bool IsFileOrDirectoryCreated(const EngineString& path)
{
    if (path.empty())
        return false;
    FileEntry entry(Absolute(path).c_str());
    return entry.Exists();
}

bool IsDirectoryEmpty(const EngineString& path)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return true;
    FileInfoList list;
    // Filter 0 skips nothing, so a folder holding only a hidden ".x" is not empty. One level is
    // enough to decide.
    fileSystem->EnumerateDirectory(Absolute(path).c_str(), list, false, 0);
    return list.empty();
}

bool IsAbsoluteFilePath(const EngineString& path)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    return fileSystem != nullptr && fileSystem->IsAbsolutePath(path.c_str());
}

EngineString GetAbsolutePath(const EngineString& path)
{
    return Absolute(path);
}

uint64_t GetFileLengthAtPath(const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    return entry.Size();
}

DateTime GetFileLastModified(const EngineString& path)
{
    // The path goes to the entry as given, without Absolute, so a relative one is resolved by the
    // entry's binding, if at all.
    FileEntry entry(path.c_str());
    return entry.LastModified();
}

bool IsFileLocked(const EngineString& path)
{
    FileEntry entry(path.c_str());
    return entry.IsLocked();
}

bool IsPathReadOnly(const EngineString& path)
{
    if (path.empty())
        return false;
    FileEntry entry(path.c_str());
    // For anything but a directory the entry is bound anew to the containing folder: "/a/b.txt"
    // answers whether "/a" is read-only, not what the file's own permissions say.
    if (!entry.IsDirectory())
        entry.Set(DeleteLastPathNameComponent(path, "/").c_str());
    return entry.IsReadOnly();
}

bool IsSymbolicLink(const EngineString& path)
{
    FileEntry entry(path.c_str());
    return entry.IsSymLink();
}

bool IsParentFolderCreated(const EngineString& path)
{
    const EngineString folder = DeleteLastPathNameComponent(Absolute(path), "/");
    // A path with no folder part left has no parent that could be missing, and counts as having
    // one.
    return folder.empty() || IsDirectoryCreated(folder);
}

bool CreateDirectory(const EngineString& path)
{
    const EngineString absolute = Absolute(path);
    FileEntry entry(absolute.c_str());
    // Makes a repeated call succeed when the directory is already there, while a file of that name
    // gives false without a log line.
    if (entry.Exists())
        return entry.IsDirectory();
    if (entry.CreateDirectory())
        return true;
    // Asked at once: the local layer's text describes the failed call's error.
    VirtualFileSystem* fileSystem = GetFileSystem();
    const EngineString error = fileSystem != nullptr ? fileSystem->GetLastErrorText() : EngineString();
    // Without a current directory of the file system's, a relative path is the process's
    // working folder's: that one is named.
    EngineString current = VirtualFileSystem::GetCurrentDirectory();
    char working[kFilePathBufferSize];
    if (current.empty() && getcwd(working, sizeof(working)) != nullptr)
        current = working;
    PrintToLog("CreateDirectory '%s' failed: %s (current dir: %s)\n", absolute.c_str(), error.c_str(), current.c_str());
    return false;
}

bool CreateDirectoryRecursive(const EngineString& path)
{
    // An empty path has no parent to climb to, so it gets one plain attempt instead of recursing.
    if (path.empty())
        return CreateDirectory(path);
    if (IsDirectoryCreated(path))
        return true;
    const EngineString parent = GetParentFolder(path);
    if (IsDirectoryCreated(parent))
        return !IsFileCreated(path) && CreateDirectory(path);
    // With no parent left to make, success is whether the directory itself could be made.
    if (parent.empty())
        return CreateDirectory(path);
    // Climbs until a parent exists, then creates on the way back. For "/a/b/c" with only "/a"
    // present, this call creates "/a/b"; the call below then finds that parent in place and
    // creates "c" directly.
    if (!CreateDirectoryRecursive(parent))
        return false;
    return CreateDirectoryRecursive(path);
}

bool CreateDirectoryAtPath(const char* path, bool recursive)
{
    const EngineString text(path);
    FileEntry entry(Absolute(text).c_str());
    if (entry.Exists())
        return entry.IsDirectory();
    if (recursive)
        return CreateDirectoryRecursive(text);
    // Goes to the entry, not to CreateDirectory above, so a failure here writes nothing to the
    // log.
    return entry.CreateDirectory();
}

bool CreateEmptyFileAtPath(const char* path)
{
    FileEntry entry(Absolute(EngineString(path)).c_str());
    // A file already there is a success and keeps its contents; a directory of that name is a
    // failure.
    if (entry.Exists())
        return !entry.IsDirectory();
    return entry.CreateEmptyFile();
}

bool CreateEmptyFileInExistingFolder(const EngineString& path)
{
    const EngineString absolute = Absolute(path);
    // The folder is taken from the absolute path, so a bare name such as "x.txt" is checked
    // against the folder it resolves to. Unlike CreateEmptyFileAtPath, an existing file is not
    // accepted as success here.
    if (!IsDirectoryCreated(DeleteLastPathNameComponent(absolute, "/")))
        return false;
    FileEntry entry(absolute.c_str());
    return entry.CreateEmptyFile();
}

bool DeleteFileOrDirectory(const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    return entry.Delete(true);
}

bool DeleteFile(const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    // Nothing here checks that the path is a file; passing false only asks that a directory's
    // contents not be deleted along with it.
    return entry.Delete(false);
}

bool DeleteFileOrDirectoryAtPath(const char* path, bool recursive)
{
    FileEntry entry(Absolute(EngineString(path)).c_str());
    if (!entry.Exists())
        return false;
    return entry.Delete(recursive);
}

bool SetFileFlags(const EngineString& path, uint32_t mask, uint32_t flags)
{
    FileEntry entry(Absolute(path).c_str());
    return entry.SetFileFlags(mask, flags);
}

bool TouchFile(const EngineString& path)
{
    FileEntry entry(path.c_str());
    // The empty time carries no information, since layers do not read the argument.
    return entry.SetLastModified(DateTime());
}

bool MoveReplaceFile(const EngineString& from, const EngineString& to)
{
    FileEntry source(Absolute(from).c_str());
    // Directories are refused before the target is looked at; MoveFileOrDirectory is the call that
    // accepts them.
    if (source.IsExistingDirectory())
    {
        const EngineString message = FormatString("Path %s is a directory", from.c_str());
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return false;
    }
    FileEntry target(Absolute(to).c_str());
    // An existing target file is replaced, not refused. It is kept as ".bak" until the move is
    // done.
    return source.Move(target, kFileMoveKeepBackup);
}

bool MoveFileOrDirectory(const EngineString& from, const EngineString& to)
{
    if (!IsParentFolderCreated(to))
        return false;
    // Renaming "Foo" to "foo" on a file system that ignores case finds the source itself at the
    // target, and the directory check below would refuse it. The sizes are compared first, which
    // spares the text comparison when they differ.
    const bool caseOnlyRename = from.size() == to.size() && StrICmp(from.c_str(), to.c_str()) == 0;
    if (!caseOnlyRename && IsDirectoryCreated(to))
        return false;
    if (from.empty() || to.empty())
        return false;
    FileEntry source(Absolute(from).c_str());
    FileEntry target(Absolute(to).c_str());
    return source.Move(target, kFileMoveKeepBackup);
}

bool ReadTextFile(EngineString& text, const EngineString& path)
{
    FileEntry entry(Absolute(path).c_str());
    const uint64_t length = entry.Size();
    FileAccessor file;
    if (!file.Open(entry, kFileRead, 0))
        return false;
    // The largest 64-bit value is not taken as a length, since the buffer is sized from it. The
    // caller's text is unchanged up to here.
    if (length == ~uint64_t(0))
        return false;
    text.resize(static_cast<size_t>(length));
    uint64_t read = 0;
    // With length 0 there is nothing to read: the count stays 0, equals the length, and the call
    // succeeds with an empty text.
    if (length != 0)
        file.Read(length, text.data(), &read);
    file.Close();
    // The count decides, not the result of Read. If the file had 100 bytes when measured and only
    // 80 arrive, the text is emptied and the call fails; bytes added after measuring are not
    // noticed.
    if (read == length)
        return true;
    text.clear();
    text.reserve(0);
    return false;
}

bool ReadFileToArray(const EngineString& path, dynamic_array<uint8_t>& bytes)
{
    FileEntry entry(Absolute(path).c_str());
    const uint64_t length = entry.Size();
    FileAccessor file;
    if (!file.Open(entry, kFileRead, 0))
        return false;
    if (length == ~uint64_t(0))
        return false;
    // The new bytes hold no defined values until Read fills them, which is why a short read must
    // not leave the array as it is.
    bytes.resize_uninitialized(static_cast<size_t>(length));
    uint64_t read = 0;
    if (length != 0)
        file.Read(length, bytes.data(), &read);
    file.Close();
    if (read == length)
        return true;
    bytes.clear();
    // Gives the memory back as well, so a failed read of a large file does not leave its buffer
    // with the caller.
    bytes.shrink_to_fit();
    return false;
}

bool WriteBytesToFile(const void* bytes, size_t count, const EngineString& path)
{
    FileAccessor file;
    // Opening in this mode already empties an existing file, before the first byte is written.
    if (!file.Open(Absolute(path).c_str(), kFileWrite, 0))
        return false;
    uint64_t written = 0;
    const bool result = file.Write(count, bytes, &written);
    file.Close();
    return result;
}

bool ReadFromFile(const EngineString& path, void* buffer, uint64_t position, uint64_t count)
{
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileRead, 0))
        return false;
    uint64_t read = 0;
    const bool result = file.ReadAt(position, count, buffer, &read);
    // Closed before returning, whatever ReadAt answered. The number of bytes read stays here; the
    // caller receives only the result.
    file.Close();
    return result;
}

bool GetFolderContentsAtPath(const EngineString& path, SortedPathSet& paths, int32_t nameKind, const EngineString& basePath, uint32_t filterFlags)
{
    return ListFolder(path, paths, nameKind, basePath, false, filterFlags);
}

bool GetFolderContentsAtPathRecursive(const EngineString& path, SortedPathSet& paths, int32_t nameKind, const EngineString& basePath, uint32_t filterFlags)
{
    return ListFolder(path, paths, nameKind, basePath, true, filterFlags);
}

EngineString CreateTemporaryCacheDirectory(const EngineString& basePath, uint64_t attempts)
{
    for (uint64_t attempt = 0; attempt < attempts; ++attempt)
    {
        // Joined without a separator: "Cache/" gives a folder inside Cache, while "Cache" gives a
        // sibling whose name begins with it.
        const EngineString candidate = basePath + NewGUIDText();
        FileEntry entry(Absolute(candidate).c_str());
        if (entry.Exists())
        {
            const EngineString message = FormatString("Temporary cache directory '%s' exists", candidate.c_str());
            LogMessage(message.c_str(), 0, "", 382, 0x200);
            // A taken name uses up one attempt, just as a failed creation does, and the next round
            // tries a new GUID.
            continue;
        }
        if (entry.CreateDirectory())
            return candidate;
        const EngineString message = FormatString("Failed to create temporary cache directory '%s'", candidate.c_str());
        LogMessage(message.c_str(), 0, "", 389, 0x200);
    }
    // The empty path is the failure answer, also when attempts is 0 and the loop did not run.
    return EngineString(kMemString);
}

EngineString GetUniquePathWithPrefix(const EngineString& prefix)
{
    // Has no limit: it ends only when a name is free. The name is found, not reserved, since
    // nothing is created; the caller's own creation has to cope with somebody else taking it
    // meanwhile.
    for (;;)
    {
        EngineString candidate = prefix + NewGUIDText();
        FileEntry entry(Absolute(candidate).c_str());
        if (!entry.Exists())
            return candidate;
    }
}

EngineString GetUniquePathInFolder(const EngineString& folder)
{
    for (;;)
    {
        // The name is added as a path component, so the folder needs no trailing separator, unlike
        // the prefix above.
        EngineString candidate = AppendPathName(folder, NewGUIDText());
        FileEntry entry(Absolute(candidate).c_str());
        if (!entry.Exists())
            return candidate;
    }
}

EngineString GetUniqueTempPath()
{
    // The result is a relative path, and nothing here creates the "Temp" folder.
    return GetUniquePathWithPrefix("Temp/QuarnTempFile-");
}

bool IsDirectoryWritable(const EngineString& folder)
{
    // Finds out by really creating a file instead of reading permissions, so whatever else
    // prevents creation also answers false.
    const EngineString probe = GetUniquePathWithPrefix(AppendPathName(folder, "QuarnTempFile-"));
    FileEntry entry(Absolute(probe).c_str());
    // The exclusive create fails rather than write through anything planted at the name.
    const bool created = entry.CreateEmptyFile();
    // Deletes only what this call created. Whether the deletion works does not change the answer.
    if (created)
        entry.Delete(false);
    return created;
}

EngineString GetCurrentDirectory()
{
    return VirtualFileSystem::GetCurrentDirectory();
}

void SetCurrentDirectory(const EngineString& path)
{
    VirtualFileSystem::SetCurrentDirectory(path.c_str());
}

void ResetCurrentDirectory()
{
    VirtualFileSystem::SetCurrentDirectory("");
}

void SetExecutablePath(const EngineString& path)
{
    VirtualFileSystem::SetApplicationPath(path.c_str());
}

EngineString GetExecutablePath()
{
    return EngineString(VirtualFileSystem::GetApplicationPathBuffer());
}

EngineString GetExecutableFolder()
{
    return GetParentFolder(GetExecutablePath());
}

EngineString GetDataFolderPath()
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    // An empty path means that there is no file system yet to ask; the user cache folder below
    // answers the same way.
    return fileSystem != nullptr ? fileSystem->GetDataFolder() : EngineString();
}

EngineString GetUserCacheFolderPath()
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    return fileSystem != nullptr ? fileSystem->GetUserCacheFolder() : EngineString();
}

EngineString ResolveSymbolicLink(const EngineString& path)
{
    if (path.empty())
        return path;
    FileEntry entry(path.c_str());
    // A path that is not a link comes back as given, not made absolute or canonical.
    if (!entry.IsSymLink())
        return path;
    FileEntry resolved;
    // Resolved into a second entry. On failure the link's own path is returned, so the caller
    // cannot tell this case from a path that is no link.
    if (!entry.GetRealPath(resolved))
        return path;
    return EngineString(resolved.GetPath());
}

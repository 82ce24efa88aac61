/*
 * Carries out the engine's file operations with POSIX calls. Open puts a descriptor into a heap
 * cell owned by the entry; Read, Write, Seek, Position and Lock fetch it through Descriptor, and
 * Close frees it. Size, Truncate, Delete and the status queries work from the entry's path instead
 * and need no open handle. Enumerate feeds Delete with the contents of a folder. The folder
 * getters build on each other, partly through virtual calls that a derived class can redirect. The
 * function used for opening is shared by all instances.
 */
#include "platform/linux/files/PosixFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Repeats a system call while it is interrupted by a signal.
template<typename Call>
auto Retry(Call call) -> decltype(call())
{
    // The result type follows the call, so this serves both int and ssize_t results. After a
    // failure errno still belongs to the last attempt, which lets callers read it straight
    // afterwards.
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

// The descriptor in the entry's handle cell; -1 without a cell.
int Descriptor(const FileEntry& entry)
{
    const int* cell = static_cast<const int*>(entry.GetHandle());
    return cell != nullptr ? *cell : -1;
}

bool StatPath(const char* path, struct stat64& status)
{
    return Retry([&] { return stat64(path, &status); }) == 0;
}

bool LstatPath(const char* path, struct stat64& status)
{
    return Retry([&] { return lstat64(path, &status); }) == 0;
}

int OpenFlagsForMode(int32_t mode)
{
    // Write and append create a missing file, read-write does not: Open handles that case with a
    // second attempt. A mode not listed here opens for reading.
    switch (mode)
    {
        case kFileWrite: return O_WRONLY | O_CREAT | O_TRUNC;
        case kFileReadWrite: return O_RDWR;
        case kFileAppend: return O_WRONLY | O_CREAT | O_APPEND;
        default: return O_RDONLY;
    }
}

// Whether the listing filter skips the entry.
bool IsFilteredOut(const char* name, bool isDirectory, bool isHidden, uint32_t filterFlags)
{
    if (filterFlags == 0)
        return false;
    // Hidden and ordinary entries have separate flags. With only kEnumerateSkipDirectories set, a
    // folder "saves" is skipped but ".saves" stays.
    if (isDirectory && isHidden && (filterFlags & kEnumerateSkipHiddenDirectories) != 0)
        return true;
    if (isDirectory && !isHidden && (filterFlags & kEnumerateSkipDirectories) != 0)
        return true;
    if (!isDirectory && isHidden && (filterFlags & kEnumerateSkipHiddenFiles) != 0)
        return true;
    if (!isDirectory && !isHidden && (filterFlags & kEnumerateSkipFiles) != 0)
        return true;
    const size_t length = strlen(name);
    // This flag drops hidden entries of both kinds as well: ".git", "CVS" and "notes.txt~" go,
    // while "cvs2" stays.
    if ((filterFlags & kEnumerateSkipVersionControlAndBackups) != 0 &&
        (isHidden || StrICmp(name, "cvs") == 0 || EndsWith(name, length, "~", 1)))
        return true;
    if ((filterFlags & kEnumerateSkipTemporaryFiles) != 0 && !isDirectory && EndsWithCaseInsensitive(name, length, ".tmp", 4))
        return true;
    return false;
}
} // namespace

namespace
{
int SystemOpen(const char* path, int flags, unsigned mode)
{
    return open64(path, flags, mode_t(mode));
}

// Used by Open alone; CreateEmptyFile calls open64 directly and is not affected by a replacement.
PosixFileSystem::OpenFunction s_Open = &SystemOpen;
} // namespace

void PosixFileSystem::SetOpenFunction(OpenFunction open)
{
    s_Open = open != nullptr ? open : &SystemOpen;
}

PosixFileSystem::PosixFileSystem()
    : m_HomeFolder(kMemString)
{
}

PosixFileSystem::~PosixFileSystem()
{
}

bool PosixFileSystem::Open(FileEntry& entry, int32_t mode, int32_t)
{
    const char* path = entry.GetPath();
    // O_CLOEXEC keeps the descriptor out of programs started with exec, where an inherited copy
    // would also keep an flock alive after Close here. The permissions 0666 are narrowed by the
    // process's umask.
    int descriptor = Retry([&] { return s_Open(path, OpenFlagsForMode(mode) | O_CLOEXEC, 0666); });
    if (descriptor == -1 && mode == kFileReadWrite)
    {
        // Creates the file when it is missing. Without O_TRUNC: a file that appeared
        // meanwhile, or that refused the first open, must never lose its contents.
        descriptor = Retry([&] { return s_Open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666); });
    }
    // Saved at once because the allocation and the entry calls below may change errno. If
    // read-write mode made two attempts, this is the error of the second.
    const int openError = errno;

    int* cell = static_cast<int*>(MallocWithLabel(sizeof(int), 16, kMemFile, 0, "", __LINE__));
    *cell = descriptor;
    entry.SetHandle(cell);
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
    if (descriptor == -1)
    {
        entry.SetError(FileErrorFromErrno(openError));
        return false;
    }
    // O_APPEND moves the offset only when a write happens. This seek makes Position report the end
    // of the file right after opening.
    if (mode == kFileAppend)
        lseek64(descriptor, 0, SEEK_END);
    entry.SetError(kFileErrorNone);
    return true;
}

bool PosixFileSystem::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    errno = 0;
    // A short read counts as success, so callers must look at count. With 40 bytes left in a file,
    // a request for 100 gives true and 40; the next one gives false and 0. End of file reaches the
    // error mapping as 0 and a failed read as its errno. Without a descriptor count is not written
    // at all.
    const ssize_t result = Retry([&] { return read(descriptor, buffer, static_cast<size_t>(size)); });
    if (result > 0)
    {
        if (count != nullptr)
            *count = static_cast<uint64_t>(result);
        return true;
    }
    if (count != nullptr)
        *count = 0;
    entry.SetError(FileErrorFromErrno(result < 0 ? errno : 0));
    return false;
}

bool PosixFileSystem::Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    // Fewer bytes than asked for still count as success, so a caller that needs everything written
    // must compare count with size. Unlike in Read, a result of zero bytes is not a failure.
    const ssize_t result = Retry([&] { return write(descriptor, buffer, static_cast<size_t>(size)); });
    if (result >= 0)
    {
        if (count != nullptr)
            *count = static_cast<uint64_t>(result);
        return true;
    }
    if (count != nullptr)
        *count = 0;
    entry.SetError(FileErrorFromErrno(errno));
    return false;
}

bool PosixFileSystem::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count)
{
    // This moves the entry's file offset: a following Read continues after the data read here, not
    // where the offset stood before. If the seek fails, count stays unwritten.
    return Seek(entry, static_cast<int64_t>(position), kFileSeekBegin) && Read(entry, size, buffer, count);
}

bool PosixFileSystem::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count)
{
    return Seek(entry, static_cast<int64_t>(position), kFileSeekBegin) && Write(entry, size, buffer, count);
}

bool PosixFileSystem::Seek(FileEntry& entry, int64_t offset, int32_t origin)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return false;
    // An origin other than current or end is taken as the beginning.
    const int whence = origin == kFileSeekCurrent ? SEEK_CUR : (origin == kFileSeekEnd ? SEEK_END : SEEK_SET);
    return lseek64(descriptor, offset, whence) >= 0;
}

uint64_t PosixFileSystem::Position(FileEntry& entry)
{
    const int descriptor = Descriptor(entry);
    if (descriptor == -1)
        return 0;
    return static_cast<uint64_t>(lseek64(descriptor, 0, SEEK_CUR));
}

bool PosixFileSystem::Close(FileEntry& entry)
{
    int* cell = static_cast<int*>(entry.GetHandle());
    if (cell == nullptr)
        return true;
    // The cell is freed and the handle cleared before the descriptor is closed, so a second Close
    // finds no cell and returns true. A cell holding -1 returns before the error is reset, which
    // keeps the reason of a failed Open readable after Close.
    const int descriptor = *cell;
    FreeWithLabel(cell, kMemFile);
    entry.SetHandle(nullptr);
    if (descriptor == -1)
        return true;
    entry.SetError(kFileErrorNone);
    // Not repeated on EINTR: the descriptor is released either way, and closing it
    // again could close a descriptor another thread has just been given.
    if (close(descriptor) != 0 && errno != EINTR)
        entry.SetError(FileErrorFromErrno(errno));
    return entry.GetError() == kFileErrorNone;
}

bool PosixFileSystem::Truncate(FileEntry& entry, uint64_t length)
{
    // Works on the path, so the entry need not be open. A length beyond the current end extends
    // the file with zero bytes.
    const char* path = entry.GetPath();
    return Retry([&] { return truncate64(path, static_cast<off64_t>(length)); }) == 0;
}

uint64_t PosixFileSystem::Size(FileEntry& entry)
{
    struct stat64 status;
    // Gives 0 for a file that cannot be queried as well as for an empty one; Exists tells the two
    // apart for a missing file.
    return StatPath(entry.GetPath(), status) ? static_cast<uint64_t>(status.st_size) : 0;
}

EngineString PosixFileSystem::GetHomeFolder()
{
    // Only a found folder is cached. While none is found the member stays empty and each call
    // searches again.
    if (m_HomeFolder.empty())
    {
        const char* home = getenv("HOME");
        if (home != nullptr && home[0] != '\0')
            m_HomeFolder = home;
        else
        {
            const struct passwd* user = getpwuid(getuid());
            if (user != nullptr && user->pw_dir != nullptr)
                m_HomeFolder = user->pw_dir;
        }
    }
    return m_HomeFolder;
}

EngineString PosixFileSystem::ToAbsolutePath(const char* path)
{
    if (IsAbsolutePath(path))
        return EngineString(path);
    // With the home folder /home/user, "~/saves" becomes "/home/user/saves": only the '~' is
    // dropped, and the slash after it joins the two parts.
    if (path != nullptr && path[0] == '~')
        return GetHomeFolder() + (path + 1);
    return AppendPathName(VirtualFileSystem::GetCurrentDirectory(), path != nullptr ? path : "");
}

bool PosixFileSystem::GetParent(const char* path, EngineString& parent)
{
    EngineString text(path != nullptr ? path : "", path != nullptr ? strlen(path) : 0, kMemTempAlloc);
    for (char& c : text)
    {
        if (c == '\\')
            c = '/';
    }
    // Trailing separators are removed first so that they do not count as an empty last component:
    // "a/b//" becomes "a/b" and gives "a". "/a" succeeds with an empty parent, whereas "a" and "/"
    // return false and leave parent untouched.
    const size_t last = text.find_last_not_of("\\/");
    if (last == EngineString::npos)
        return false;
    text.resize(last + 1);
    const size_t slash = text.rfind('/');
    if (slash == EngineString::npos)
        return false;
    parent.assign(text.c_str(), slash);
    return true;
}

const char* PosixFileSystem::GetLastPathComponent(const char* path)
{
    return FileEntry::GetLastPathComponent(path);
}

bool PosixFileSystem::IsDirectory(FileEntry& entry)
{
    // Follows links, so a link to a folder is a directory here and a symbolic link in IsSymLink.
    // Delete relies on asking both questions.
    struct stat64 status;
    return StatPath(entry.GetPath(), status) && S_ISDIR(status.st_mode);
}

bool PosixFileSystem::IsFlaggedFile(FileEntry&)
{
    return false;
}

bool PosixFileSystem::IsSymLink(FileEntry& entry)
{
    struct stat64 status;
    return LstatPath(entry.GetPath(), status) && S_ISLNK(status.st_mode);
}

bool PosixFileSystem::IsReadOnly(FileEntry& entry)
{
    struct stat64 status;
    // Looks at the owner's write bit alone, the bit SetReadOnly gives back. A path that cannot be
    // queried is not reported as read-only.
    return LstatPath(entry.GetPath(), status) && (status.st_mode & S_IWUSR) == 0;
}

DateTime PosixFileSystem::LastModified(FileEntry& entry)
{
    struct stat64 status;
    if (!StatPath(entry.GetPath(), status))
        return DateTime();
    return DateTimeFromUnixSeconds(status.st_mtime);
}

bool PosixFileSystem::IsLocked(FileEntry& entry)
{
    const EngineString path(entry.GetPath());
    if (IsDirectoryCreated(path))
    {
        // Locks are found at any depth: IsFileLocked on a folder lists it in turn.
        SortedPathSet contents;
        GetFolderContentsAtPath(path, contents, kPathNameAbsolute, EngineString());
        for (const EngineString& child : contents)
        {
            if (IsFileLocked(child))
                return true;
        }
        return false;
    }
    if (!IsFileCreated(path))
        return false;

    // The lock test runs on a separate entry object, so the caller's entry is passed to neither
    // Open nor Close. A file that cannot be opened for reading counts as locked.
    FileEntry probe(entry);
    if (!Open(probe, kFileRead, 0))
    {
        Close(probe);
        return true;
    }
    const int descriptor = Descriptor(probe);
    // An exclusive request conflicts with shared and exclusive holders alike, so either kind is
    // noticed. Because the probe opens the file anew, a lock held through another descriptor of
    // this same process counts too. LOCK_NB makes the call answer at once instead of waiting.
    const bool locked = Retry([&] { return flock(descriptor, LOCK_EX | LOCK_NB); }) != 0;
    if (!locked)
        Retry([&] { return flock(descriptor, LOCK_UN | LOCK_NB); });
    Close(probe);
    return locked;
}

bool PosixFileSystem::SetFileFlags(FileEntry&, uint32_t, uint32_t)
{
    // Accepts any flags and changes nothing; IsFlaggedFile correspondingly answers false for each
    // entry.
    return true;
}

bool PosixFileSystem::CreateEmptyFile(FileEntry& entry)
{
    // Checking for the name and then creating it would follow a link planted in
    // between; the exclusive create does both in one step and never follows a link.
    const char* path = entry.GetPath();
    const int descriptor = Retry([&] { return open64(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (descriptor == -1)
        return false;
    close(descriptor);
    return true;
}

bool PosixFileSystem::CreateDirectory(FileEntry& entry)
{
    // Creates one level only. A missing parent gives false, and so does a name that already
    // exists.
    const char* path = entry.GetPath();
    return Retry([&] { return mkdir(path, 0755); }) == 0;
}

bool PosixFileSystem::Delete(FileEntry& entry, bool recursive)
{
    const char* path = entry.GetPath();
    struct stat64 status;
    // The status follows links, so a link to a folder enters this branch and is told apart by
    // IsSymLink; rmdir would refuse it. A dangling link has no status to read and falls through to
    // the unlink at the end.
    if (StatPath(path, status) && S_ISDIR(status.st_mode))
    {
        const bool isLink = IsSymLink(entry);
        if (recursive && !isLink)
        {
            // A folder whose listing breaks off (a child path that does not fit) is
            // left as it is, rather than losing the part listed. One that cannot be
            // opened at all lists nothing and goes on to the rmdir, which removes it
            // only when it is empty.
            FileInfoList list;
            uint64_t userValue = 0;
            // The filter is 0 so that hidden entries are listed too; one left behind would make
            // the rmdir fail. Only one level is listed, as the recursion happens through each
            // child's own Delete.
            if (!Enumerate(path, list, false, &userValue, 0) && list.size() != 0)
                return false;
            for (size_t i = 0; i < list.size(); ++i)
            {
                FileEntry child(list[i].m_Path);
                // The child's result is not checked here. A child that remains keeps the folder
                // non-empty, so the rmdir below fails and reports it.
                child.Delete(true);
            }
        }
        if (isLink)
            return Retry([&] { return unlink(path); }) == 0;
        return Retry([&] { return rmdir(path); }) == 0;
    }
    return Retry([&] { return unlink(path); }) == 0;
}

bool PosixFileSystem::GetRealPath(FileEntry& entry, FileEntry& realPath)
{
    char resolved[4096];
    // realpath needs the path to exist, so for a missing file this returns false and realPath
    // keeps its former value.
    if (realpath(entry.GetPath(), resolved) == nullptr)
        return false;
    realPath.Set(resolved);
    return true;
}

bool PosixFileSystem::Lock(FileEntry& entry, int32_t mode)
{
    if (mode == kFileLockRelease)
    {
        if (entry.GetHandle() == nullptr)
            return false;
        // Releasing also closes the entry, whether Lock or the caller opened it.
        const int descriptor = Descriptor(entry);
        if (Retry([&] { return flock(descriptor, LOCK_UN); }) != 0)
            return false;
        return Close(entry);
    }
    // An flock belongs to an open file, so an entry without a handle is opened first and stays
    // open while the lock is held. Read-write mode creates a missing file on the way.
    if (entry.GetHandle() == nullptr && !Open(entry, kFileReadWrite, 1))
    {
        Close(entry);
        return false;
    }
    const int descriptor = Descriptor(entry);
    // A mode other than shared or release asks for an exclusive lock. The request never waits: if
    // another holder conflicts, the entry is closed, even one that was open before the call, and
    // the result is false.
    const int operation = (mode == kFileLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (Retry([&] { return flock(descriptor, operation); }) == 0)
        return true;
    Close(entry);
    return false;
}

bool PosixFileSystem::SetReadOnly(FileEntry& entry, bool readOnly)
{
    const char* path = entry.GetPath();
    struct stat64 status;
    if (!LstatPath(path, status))
        return false;
    // Drops the file type bits and keeps the permissions. Setting read-only clears all three write
    // bits, but clearing it returns only the owner's: 0664 becomes 0444 and then 0644.
    mode_t mode = status.st_mode & 07777;
    if (readOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return Retry([&] { return chmod(path, mode); }) == 0;
}

bool PosixFileSystem::Copy(FileEntry& source, FileEntry& target)
{
    FileAccessor reader;
    FileAccessor writer;
    // The order matters: opening the target empties it, so the source must have opened first. If
    // it cannot be opened, the target is not touched.
    if (!reader.Open(source.GetPath(), kFileRead, 0) || !writer.Open(target.GetPath(), kFileWrite, 0))
        return false;
    const uint64_t size = reader.Size();
    // Opening the writer has already created or emptied the target, so an empty source needs no
    // streaming.
    if (size == 0)
        return true;

    return StreamFileContents(reader, writer, size);
}

bool PosixFileSystem::Rename(FileEntry& source, FileEntry& target)
{
    // Both paths go through ToAbsolutePath, so a leading '~' works here. An existing target file
    // is replaced; a target on another file system makes the call fail. The outcome is stored in
    // source only.
    const EngineString from = ToAbsolutePath(source.GetPath());
    const EngineString to = ToAbsolutePath(target.GetPath());
    const int result = Retry([&] { return ::rename(from.c_str(), to.c_str()); });
    source.SetError(result == 0 ? kFileErrorNone : FileErrorFromErrno(errno));
    return source.GetError() == kFileErrorNone;
}

bool PosixFileSystem::Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags)
{
    DIR* directory = opendir(path);
    if (directory == nullptr)
        return false;
    EngineString prefix(path);
    if (prefix.empty() || prefix[prefix.size() - 1] != '/')
        prefix += '/';
    const size_t prefixLength = prefix.size();

    while (const struct dirent* item = readdir(directory))
    {
        const char* name = item->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        // A child path that does not fit an entry is never cut: the cut path would
        // name the folder itself or a sibling, and a walk over it would work on that.
        if (prefixLength + strlen(name) > kMaxFilePathLength)
        {
            LogMessage(FormatString("Unable to list '%s': the path of its entry '%s' is longer than %d characters.", path, name, int(kMaxFilePathLength)).c_str(), 0, "", __LINE__, 0x1);
            closedir(directory);
            return false;
        }
        // One string serves all entries of the folder. For "/data" the prefix "/data/" has length
        // 6; after "/data/a.txt" it is cut back to 6 before the next name is added. fullPath
        // points into this string and holds only until the next change.
        prefix.resize(prefixLength);
        prefix += name;
        const char* fullPath = prefix.c_str();

        // An entry whose status cannot be read (a dangling link) is kept as a file
        // without a time.
        struct stat64 status;
        const bool hasStatus = StatPath(fullPath, status);
        struct stat64 linkStatus;
        const bool isLink = LstatPath(fullPath, linkStatus) && S_ISLNK(linkStatus.st_mode);
        const bool isDirectory = hasStatus && S_ISDIR(status.st_mode);
        const bool isHidden = name[0] == '.';
        // Decided before the entry is added and before the descent, so a filtered folder takes its
        // whole subtree out of the listing.
        if (IsFilteredOut(name, isDirectory, isHidden, filterFlags))
            continue;

        list.Add(fullPath, hasStatus ? DateTimeFromUnixSeconds(status.st_mtime) : DateTime(), isDirectory, isLink, isHidden);
        if (recursive && isDirectory)
        {
            const EngineString child(fullPath);
            // A subfolder that cannot be opened or listed completely ends the whole walk with
            // false. What was added up to then stays in the list, so callers must check the result
            // and not just the contents.
            if (!Enumerate(child.c_str(), list, true, userValue, filterFlags))
            {
                closedir(directory);
                return false;
            }
        }
    }
    closedir(directory);
    return true;
}

bool PosixFileSystem::SetLastModified(FileEntry& entry, DateTime)
{
    const char* path = entry.GetPath();
    return Retry([&] { return utime(path, nullptr); }) == 0;
}

bool PosixFileSystem::Exists(FileEntry& entry)
{
    const char* path = entry.GetPath();
    // Follows links: a dangling link does not exist here, although CreateEmptyFile refuses to
    // create a file in its place.
    return Retry([&] { return access(path, F_OK); }) == 0;
}

EngineString PosixFileSystem::GetApplicationPath()
{
    return EngineString(VirtualFileSystem::GetApplicationPathBuffer());
}

EngineString PosixFileSystem::GetApplicationFolder()
{
    return GetParentFolder(GetApplicationPath());
}

EngineString PosixFileSystem::GetManagedFolder()
{
    // A virtual call, so a derived class that overrides GetDataFolder, as LinuxFileSystem does,
    // also moves the managed folder.
    return AppendPathName(GetDataFolder(), "Managed");
}

EngineString PosixFileSystem::GetDataFolder()
{
    return AppendPathName(GetApplicationFolder(), "Data");
}

EngineString PosixFileSystem::GetUserConfigFolder()
{
    // Reads HOME directly and does not use the password database as GetHomeFolder does. Without
    // HOME the result is empty and no folder is created.
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return EngineString();
    const EngineString folder = AppendPathName(home, ".config/quarn3d");
    struct stat64 status;
    if (!StatPath(folder.c_str(), status) || !S_ISDIR(status.st_mode))
    {
        PrintToLog("Creating user config folder: %s\n", folder.c_str());
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

EngineString PosixFileSystem::GetUserDataFolder()
{
    // The class name in front turns off virtual dispatch. Without it, a derived override would be
    // called and this folder would no longer match the one built here.
    return PosixFileSystem::GetUserConfigFolder();
}

EngineString PosixFileSystem::GetUserCacheFolder()
{
    const EngineString data = PosixFileSystem::GetUserDataFolder();
    // An empty folder is passed on as it is; joining it with "Caches" would give a path unrelated
    // to the user's home.
    if (data.empty())
        return data;
    const EngineString caches = AppendPathName(data, "Caches");
    ::CreateDirectory(caches);
    return caches;
}

EngineString PosixFileSystem::GetLastErrorText()
{
    const int error = errno;
    if (error == 0)
        return EngineString();
    char buffer[128];
    // The returned pointer is used, not the buffer, because this form of strerror_r may return a
    // fixed text and leave the buffer unwritten.
    return EngineString(strerror_r(error, buffer, sizeof(buffer)));
}

bool PosixFileSystem::GetAvailableDiskSpace(const char* path, uint64_t& bytes)
{
    struct statvfs status;
    if (Retry([&] { return statvfs(path, &status); }) != 0)
    {
        PrintToLog("statvfs failed with errno=%d; path was %s\n", errno, path);
        return false;
    }
    // f_bavail counts blocks open to unprivileged users in units of f_frsize. Both are widened
    // before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32 bits
    // hold. On failure bytes is not written.
    bytes = static_cast<uint64_t>(status.f_bavail) * static_cast<uint64_t>(status.f_frsize);
    return true;
}

#pragma once

#include "Runtime/files/LocalFileSystem.h"

// The local layer over the POSIX calls. Paths are the entries' path buffers; every
// call interrupted by a signal is repeated. Errors of open, read, write, close and
// rename are stored in the entry (through FileErrorFromErrno); the other operations
// report only their result. An open entry's handle is a heap cell (label File)
// holding the descriptor; a failed open stores a cell holding -1 so that Close always
// has a cell to free. Locks between processes are flock on the open descriptor.
//
// Never created on its own: LinuxFileSystem derives from it.
class PosixFileSystem : public LocalFileSystem
{
public:
    PosixFileSystem();
    ~PosixFileSystem() override;

    // The system call Open makes (open64 with O_CLOEXEC added by Open). Replaceable so
    // that a test can make a file appear between the two attempts of mode 2; null
    // restores open64. Set before any thread opens files.
    typedef int (*OpenFunction)(const char* path, int flags, unsigned mode);
    static void SetOpenFunction(OpenFunction open);

    bool Open(FileEntry& entry, int32_t mode, int32_t flags) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* count) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t* count) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool Truncate(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;

    // Also expands a leading '~' to the home folder ($HOME, else the password
    // database entry of the real user id; cached once found).
    EngineString ToAbsolutePath(const char* path) override;
    bool GetParent(const char* path, EngineString& parent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsFlaggedFile(FileEntry& entry) override;
    bool IsSymLink(FileEntry& entry) override;
    bool IsReadOnly(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) override;
    // Creates the file only when nothing (not even a dangling link) is at the path.
    bool CreateEmptyFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    // A symbolic link to a directory is unlinked, never descended into.
    bool Delete(FileEntry& entry, bool recursive) override;
    bool GetRealPath(FileEntry& entry, FileEntry& realPath) override;
    bool Lock(FileEntry& entry, int32_t mode) override;
    bool SetReadOnly(FileEntry& entry, bool readOnly) override;
    bool Copy(FileEntry& source, FileEntry& target) override;
    bool Rename(FileEntry& source, FileEntry& target) override;
    bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) override;
    // Sets both times to now; the given time is not used.
    bool SetLastModified(FileEntry& entry, DateTime time) override;
    bool Exists(FileEntry& entry) override;

    EngineString GetApplicationPath() override;
    EngineString GetApplicationFolder() override;
    EngineString GetManagedFolder() override;
    EngineString GetDataFolder() override;
    EngineString GetUserCacheFolder() override;
    EngineString GetUserDataFolder() override;
    EngineString GetUserConfigFolder() override;
    bool GetAvailableDiskSpace(const char* path, uint64_t& bytes) override;
    // The system's description of errno on the calling thread (empty when errno is 0):
    // asked right after an operation that reports only its result, it says why that
    // operation failed.
    EngineString GetLastErrorText() override;

    // The home folder used for '~'; empty when none can be found.
    EngineString GetHomeFolder();

private:
    EngineString m_HomeFolder;
};

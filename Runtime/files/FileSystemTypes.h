#pragma once

#include "Runtime/utilities/DateTime.h"

#include <cstddef>
#include <cstdint>

// Values shared by every file system layer, the entries bound to them and their users.

// Longest path an entry or a listing record keeps; longer paths are cut to it.
constexpr size_t kMaxFilePathLength = 1039;
// Size of the path buffers: the longest path and its terminator.
constexpr size_t kFilePathBufferSize = kMaxFilePathLength + 1;

// Modification times are DateTime values (Runtime/utilities/DateTime.h); the empty
// time stands for "no time".

// The codes a file operation leaves in its entry. Nothing else is ever stored.
enum FileError : int32_t
{
    kFileErrorNone = 0,
    kFileErrorNotFound = 1,
    kFileErrorAccessDenied = 9,
    kFileErrorDifferentFileSystems = 10,
    kFileErrorOther = 14,
    kFileErrorNotSupported = 15,
};

// The entry code for a system error number (0 gives none, EPERM and EACCES access
// denied, ENOENT not found, EXDEV different file systems, anything else other).
FileError FileErrorFromErrno(int errorNumber);

// Open modes.
enum FileOpenMode : int32_t
{
    kFileRead = 0,
    kFileWrite = 1, // create or truncate
    kFileReadWrite = 2, // open existing, else create
    kFileAppend = 3, // create when missing, position at the end
};

// Seek origins.
enum FileSeekOrigin : int32_t
{
    kFileSeekBegin = 1,
    kFileSeekCurrent = 2,
    kFileSeekEnd = 3,
};

// Lock modes: shared and exclusive take the lock without waiting; release drops it
// (and closes the file the lock opened).
enum FileLockMode : int32_t
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockRelease = 8,
};

// Filter bits of a directory listing: set bits skip entries.
enum FileEnumerateFilter : uint32_t
{
    kEnumerateSkipHiddenFiles = 2,
    kEnumerateSkipHiddenDirectories = 4,
    kEnumerateSkipFiles = 8,
    kEnumerateSkipDirectories = 16,
    // Hidden entries, "cvs" in any case and names ending with '~'.
    kEnumerateSkipVersionControlAndBackups = 32,
    // Files (not directories) whose name ends with ".tmp" in any case.
    kEnumerateSkipTemporaryFiles = 64,
};

// Flags Move understands.
enum FileMoveFlags : uint32_t
{
    kFileMoveOverwrite = 1, // the copy deletes an existing target first
    kFileMoveKeepBackup = 2, // an existing target is kept as ".bak" until the move is done
    kFileMoveRollback = 4, // internal: the copy that restores a failed directory move
};

// The 16-byte record QueryFileRecord would fill; no layer fills it.
struct FileRecord
{
    uint8_t bytes[16];
};

// A 128-bit tag of a file; zero in every layer.
struct FileTag
{
    uint64_t low = 0;
    uint64_t high = 0;
};

#pragma once

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/SortedPathSet.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

// The everyday file API: path-level questions and actions, whole-file reads and
// writes, folder listings, unique temporary names, and the standard folders. Every
// helper reaches the disk only through the VirtualFileSystem: unless a comment says
// otherwise it first makes its path absolute (VirtualFileSystem::ToAbsolutePath; a
// relative path is taken against the file system's current directory), binds an
// entry and asks the entry's layer. Failure is false, an empty string or 0; only the
// messages named below reach the log. No state of their own: any thread may call.

// Queries.
bool IsDirectoryCreated(const EngineString& path);
// Exists and is not a directory.
bool IsFileCreated(const EngineString& path);
// False for an empty path.
bool IsFileOrDirectoryCreated(const EngineString& path);
// A non-recursive listing yields nothing.
bool IsDirectoryEmpty(const EngineString& path);
bool IsAbsoluteFilePath(const EngineString& path);
// Unchanged when already absolute.
EngineString GetAbsolutePath(const EngineString& path);
uint64_t GetFileLengthAtPath(const EngineString& path);
// Not made absolute; 0 when the path cannot be examined.
DateTime GetFileLastModified(const EngineString& path);
// Not made absolute: another holder keeps a lock on the file (a directory: on any
// file below it).
bool IsFileLocked(const EngineString& path);
// Not made absolute: the directory, or the folder of a path that is not one, may not
// be written by its owner. False for an empty path.
bool IsPathReadOnly(const EngineString& path);
// Not made absolute: the path itself is a symbolic link.
bool IsSymbolicLink(const EngineString& path);
// The absolute path's folder exists as a directory; true when it has no folder.
bool IsParentFolderCreated(const EngineString& path);

// Creation and deletion.
// True when the path already is a directory, false when it is something else;
// otherwise creates the one directory and prints
// "CreateDirectory '%s' failed: %s (current dir: %s)\n" when that fails.
bool CreateDirectory(const EngineString& path);
// Creates the directory and every missing parent; false when a file is in the way.
bool CreateDirectoryRecursive(const EngineString& path);
// An existing path: true when it is a directory. Otherwise CreateDirectoryRecursive,
// or a single create without any message.
bool CreateDirectoryAtPath(const char* path, bool recursive);
// An existing path: true when it is not a directory; otherwise creates an empty file.
bool CreateEmptyFileAtPath(const char* path);
// Creates an empty file only when the path's folder exists.
bool CreateEmptyFileInExistingFolder(const EngineString& path);
// The file, or the directory with everything below it.
bool DeleteFileOrDirectory(const EngineString& path);
// Without recursion: a non-empty directory stays.
bool DeleteFile(const EngineString& path);
// False when the path does not exist.
bool DeleteFileOrDirectoryAtPath(const char* path, bool recursive);
bool SetFileFlags(const EngineString& path, uint32_t mask, uint32_t flags);
// Not made absolute: the modification time becomes now.
bool TouchFile(const EngineString& path);

// Moving, replacing an existing target (kept as ".bak" until the move is complete).
// From a directory: logs "Path %s is a directory" and fails.
bool MoveReplaceFile(const EngineString& from, const EngineString& to);
// Fails when to's folder is missing, when to is an existing directory (unless the two
// paths differ only in ASCII case) or when either path is empty.
bool MoveFileOrDirectory(const EngineString& from, const EngineString& to);

// Whole files.
// The whole file into the text (its label kept); on failure the text is left empty
// (or unchanged when the file cannot be opened).
bool ReadTextFile(EngineString& text, const EngineString& path);
bool ReadFileToArray(const EngineString& path, dynamic_array<uint8_t>& bytes);
// Creates or truncates the file and writes the bytes in one request.
bool WriteBytesToFile(const void* bytes, size_t count, const EngineString& path);
// Not made absolute: one read request of count bytes at the position.
bool ReadFromFile(const EngineString& path, void* buffer, uint64_t position, uint64_t count);

// Folder listings: each item's path in the form the name kind asks for.
enum PathNameKind : int32_t
{
    kPathNameRelativeToCurrentDirectory = 0,
    kPathNameRelativeToBase = 1,
    kPathNameAbsolute = 2,
};
// The directory's items (not recursive); the filter bits go to the layer's listing.
bool GetFolderContentsAtPath(const EngineString& path, SortedPathSet& paths, int32_t nameKind, const EngineString& basePath, uint32_t filterFlags = 0);
bool GetFolderContentsAtPathRecursive(const EngineString& path, SortedPathSet& paths, int32_t nameKind, const EngineString& basePath, uint32_t filterFlags = 0);

// Unique names from new GUIDs.
// A new, empty directory named base + GUID text, or an empty string after the
// attempts (each failure logged as a warning).
EngineString CreateTemporaryCacheDirectory(const EngineString& basePath, uint64_t attempts);
// The prefix followed by a new GUID's text, until nothing of that name exists. The
// name may be taken by someone else before the caller uses it: create it exclusively.
EngineString GetUniquePathWithPrefix(const EngineString& prefix);
// The folder joined with a new GUID's text, until nothing of that name exists.
EngineString GetUniquePathInFolder(const EngineString& folder);
// GetUniquePathWithPrefix ("Temp/QuarnTempFile-").
EngineString GetUniqueTempPath();
// Creates (exclusively, never through a link) and deletes a probe file in the folder.
bool IsDirectoryWritable(const EngineString& folder);

// The current directory, the executable and the standard folders.
EngineString GetCurrentDirectory();
void SetCurrentDirectory(const EngineString& path);
void ResetCurrentDirectory();
// At most 1039 characters are kept.
void SetExecutablePath(const EngineString& path);
EngineString GetExecutablePath();
EngineString GetExecutableFolder();
EngineString GetDataFolderPath();
EngineString GetUserCacheFolderPath();
// The real path of a non-empty path that is a symbolic link the file system can
// resolve; otherwise a copy of the path.
EngineString ResolveSymbolicLink(const EngineString& path);

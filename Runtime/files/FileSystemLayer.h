#pragma once

#include "Runtime/files/FileHandler.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/utilities/EngineString.h"

class FileInfoList;

// One file system the VirtualFileSystem can bind paths to: the local disk, memory
// files, archives, redirections and chains of other layers. A path is bound to a
// layer once (FileEntry); every later operation on that entry is a call on this
// interface. Each layer guards its own state: any thread may call any operation.
//
// "Unsupported" operations keep the defaults below: the entry's error becomes 15 and
// the result is false (or 0). A layer must stay alive while it is mounted and while
// an entry is bound to it.
class FileSystemLayer : public FileHandler
{
public:
    virtual ~FileSystemLayer() {}

    // Whether this layer serves the path (asked by VirtualFileSystem::FindHandler).
    virtual bool AcceptsPath(const char* path) = 0;
    virtual EngineString ToAbsolutePath(const char* path) = 0;
    virtual bool IsAbsolutePath(const char* path) = 0;
    // Binds the entry: sets its file system and file handler to this layer; a layer
    // may rewrite the path while binding.
    virtual void Attach(FileEntry& entry) = 0;
    // Releases what Attach took; called before an entry is re-bound or dropped.
    virtual void Detach(FileEntry& entry) = 0;
    // "" by default.
    virtual const char* GetName();
    // The parent of the path; false when it has none (the default).
    virtual bool GetParent(const char* path, EngineString& parent);
    // The text after the last separator; null by default.
    virtual const char* GetLastPathComponent(const char* path);
    virtual bool IsDirectory(FileEntry& entry) = 0;
    // The file carries file flag 4 (SetFileFlags).
    virtual bool IsFlaggedFile(FileEntry& entry);
    virtual bool IsSymLink(FileEntry& entry);
    // The owner may not write the file.
    virtual bool IsReadOnly(FileEntry& entry);
    // 0 when it cannot be read.
    virtual DateTime LastModified(FileEntry& entry);
    // Another holder keeps a lock on the file (a directory: on any file below it).
    virtual bool IsLocked(FileEntry& entry);
    // No layer fills the record: false, no error.
    virtual bool QueryFileRecord(FileEntry& entry, FileRecord& record);
    // flags = (flags & ~mask) | value where a layer keeps flags; false, no error, by default.
    virtual bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value);
    // Creates an empty file; false when the path exists (and, by default, always).
    virtual bool CreateEmptyFile(FileEntry& entry);
    // Creates one directory, not its parents.
    virtual bool CreateDirectory(FileEntry& entry) = 0;
    // A file, or a directory (its contents first when recursive).
    virtual bool Delete(FileEntry& entry, bool recursive) = 0;
    // By default Delete (entry, true), then true whatever it returned.
    virtual bool DeleteRecursively(FileEntry& entry);
    // The canonical path, set into the out entry.
    virtual bool GetRealPath(FileEntry& entry, FileEntry& realPath);
    // Mode 1 shared, 2 exclusive (both without waiting), 8 release.
    virtual bool Lock(FileEntry& entry, int32_t mode);
    virtual bool SetReadOnly(FileEntry& entry, bool readOnly);
    // Copies the contents within this layer.
    virtual bool Copy(FileEntry& source, FileEntry& target);
    // Renames within this layer; the error is set on the source.
    virtual bool Rename(FileEntry& source, FileEntry& target);
    // Zero in every layer.
    virtual FileTag GetFileTag(FileEntry& entry);
    virtual bool IsOnDisk(FileEntry& entry, bool flag);
    // Appends one record per directory entry. The user value is passed on to
    // recursive calls and never read.
    virtual bool Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags) = 0;
    // Sets the modification time; no layer reads the given time.
    virtual bool SetLastModified(FileEntry& entry, DateTime time);
    virtual bool Exists(FileEntry& entry) = 0;
    // True only for the local layers: lets VirtualFileSystem::ToAbsolutePath convert
    // a relative path with a mounted layer. False by default.
    virtual bool ConvertsRelativePaths(const char* path);

protected:
    // Sets the entry's error to 15 (not supported); returns false.
    static bool Unsupported(FileEntry& entry);
};

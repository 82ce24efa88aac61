/*
 * Translates system error numbers into entry codes and supplies the default answers of a layer
 * that lacks an operation. The defaults come in two kinds: those going through Unsupported leave
 * an error in the entry, the others answer false or an empty value and leave the error alone. A
 * layer overrides just what it can do.
 */
#include "Runtime/files/FileSystemLayer.h"

#include "Runtime/files/FileEntry.h"

FileError FileErrorFromErrno(int errorNumber)
{
    // Indexed by the system error number; numbers above 18 are "other".
    static const FileError kTable[19] = {
        kFileErrorNone, kFileErrorAccessDenied, kFileErrorNotFound, kFileErrorOther, kFileErrorOther,
        kFileErrorOther, kFileErrorOther, kFileErrorOther, kFileErrorOther, kFileErrorOther,
        kFileErrorOther, kFileErrorOther, kFileErrorOther, kFileErrorAccessDenied, kFileErrorOther,
        kFileErrorOther, kFileErrorOther, kFileErrorOther, kFileErrorDifferentFileSystems,
    };
    // The table covers 0 to 18, so the range is checked before indexing: 13 (EACCES) reads access
    // denied, 18 (EXDEV) is the last entry, and 19 or -1 answers other.
    if (errorNumber < 0 || errorNumber > 18)
        return kFileErrorOther;
    return kTable[errorNumber];
}

bool FileSystemLayer::Unsupported(FileEntry& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}

const char* FileSystemLayer::GetName()
{
    return "";
}

bool FileSystemLayer::GetParent(const char*, EngineString&)
{
    return false;
}

const char* FileSystemLayer::GetLastPathComponent(const char*)
{
    return nullptr;
}

bool FileSystemLayer::IsFlaggedFile(FileEntry& entry)
{
    return Unsupported(entry);
}

bool FileSystemLayer::IsSymLink(FileEntry& entry)
{
    return Unsupported(entry);
}

bool FileSystemLayer::IsReadOnly(FileEntry& entry)
{
    return Unsupported(entry);
}

DateTime FileSystemLayer::LastModified(FileEntry& entry)
{
    // Called only for the error it sets; the result here is a time, not a bool.
    Unsupported(entry);
    return DateTime();
}

bool FileSystemLayer::IsLocked(FileEntry& entry)
{
    return Unsupported(entry);
}

bool FileSystemLayer::QueryFileRecord(FileEntry&, FileRecord&)
{
    // The entry keeps whatever error an earlier operation left, so its code says nothing about
    // this call.
    return false;
}

bool FileSystemLayer::SetFileFlags(FileEntry&, uint32_t, uint32_t)
{
    return false;
}

bool FileSystemLayer::CreateEmptyFile(FileEntry&)
{
    return false;
}

bool FileSystemLayer::DeleteRecursively(FileEntry& entry)
{
    // Runs the layer's own Delete. The result here does not tell whether anything was deleted.
    Delete(entry, true);
    return true;
}

bool FileSystemLayer::GetRealPath(FileEntry& entry, FileEntry&)
{
    return Unsupported(entry);
}

bool FileSystemLayer::Lock(FileEntry& entry, int32_t)
{
    return Unsupported(entry);
}

bool FileSystemLayer::SetReadOnly(FileEntry& entry, bool)
{
    return Unsupported(entry);
}

bool FileSystemLayer::Copy(FileEntry& source, FileEntry&)
{
    // The error goes to the source alone; the target entry is not touched.
    return Unsupported(source);
}

bool FileSystemLayer::Rename(FileEntry& source, FileEntry&)
{
    return Unsupported(source);
}

FileTag FileSystemLayer::GetFileTag(FileEntry&)
{
    return FileTag();
}

bool FileSystemLayer::IsOnDisk(FileEntry& entry, bool)
{
    return Unsupported(entry);
}

bool FileSystemLayer::SetLastModified(FileEntry& entry, DateTime)
{
    return Unsupported(entry);
}

bool FileSystemLayer::ConvertsRelativePaths(const char*)
{
    return false;
}

#include "Runtime/files/FileEntry.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

namespace
{
// Both entries are served by the same layer for paths and for input/output.
bool ShareLayers(const FileEntry& a, const FileEntry& b)
{
    return a.GetFileSystem() == b.GetFileSystem() && a.GetFileHandler() == b.GetFileHandler();
}

void LogMoveError(const char* format, const char* source, const char* target, const char* backup = nullptr)
{
    const EngineString message = FormatString(format, source, target, backup);
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
}

const char kCleanupFailed[] = "Unable to cleanup copied data after failed file move operation from '%s' to '%s'.";
const char kRollbackFailed[] = "Error while rolling data back after failed file move operation from '%s' to '%s'. Backup is located at '%s'";

// Copies one file through two accessors, streaming through one temporary buffer of
// at most 64 KB.
bool CopyFileThroughAccessors(FileEntry& source, FileEntry& target)
{
    FileAccessor reader;
    FileAccessor writer;
    if (!reader.Open(source, kFileRead, 0) || !writer.Open(target, kFileWrite, 0))
        return false;
    const uint64_t size = reader.Size();
    if (size == 0)
        return writer.Close();

    return StreamFileContents(reader, writer, size);
}

// Paths of the targets a copy created, outermost first: a created folder stands for
// everything in it. Null for a plain copy that keeps whatever it wrote.
typedef dynamic_array<EngineString> CreatedPaths;

bool CopyTree(FileEntry& source, FileEntry& target, uint32_t flags, CreatedPaths* created);

// Copies the tree for a move. On failure only what this copy created is removed: a
// target that existed before (a file, or a folder the copy merged into) is kept, and
// in a kept folder only the entries the copy created go.
bool CopyForMove(FileEntry& source, FileEntry& target, uint32_t flags)
{
    CreatedPaths created(kMemTempAlloc);
    if (CopyTree(source, target, flags, &created))
        return true;
    bool cleanedUp = true;
    for (size_t i = created.size(); i-- > 0;)
    {
        FileEntry copy(created[i].c_str());
        if (copy.IsBound() && copy.Exists() && !copy.Delete(true))
            cleanedUp = false;
    }
    if (!cleanedUp)
        LogMoveError(kCleanupFailed, source.GetPath(), target.GetPath());
    return false;
}

// Removes the complete copy at the target (the copy succeeded, the move did not).
bool RemoveCopy(FileEntry& target, bool recursive)
{
    FileSystemLayer* layer = target.GetFileSystem();
    return !layer->Exists(target) || layer->Delete(target, recursive);
}

// Copies the tree, deletes the source; on any failure removes what was copied and
// puts back what was deleted.
bool CopyMove(FileEntry& source, FileEntry& target, uint32_t flags)
{
    if (!CopyForMove(source, target, flags))
        return false;

    if (!source.IsDirectory())
    {
        if (source.GetFileSystem()->Delete(source, false))
            return true;
        if (!RemoveCopy(target, false))
            LogMoveError(kCleanupFailed, source.GetPath(), target.GetPath());
        return false;
    }

    // A directory is first renamed aside so that a failed delete leaves the original
    // path free for the rollback; where the layer cannot rename it is deleted in place.
    FileEntry temporary(AppendPathNameExtension(source.GetPath(), "tmp").c_str());
    bool renamed = false;
    if (ShareLayers(source, temporary))
        renamed = source.GetFileSystem()->Rename(source, temporary);
    else
        source.SetError(kFileErrorDifferentFileSystems);
    if (!renamed)
    {
        if (source.GetError() != kFileErrorNotSupported && source.GetError() != kFileErrorDifferentFileSystems)
        {
            if (!RemoveCopy(target, true))
                LogMoveError(kCleanupFailed, source.GetPath(), target.GetPath());
            return false;
        }
        temporary.Set(source.GetPath());
    }

    if (temporary.IsBound() && temporary.GetFileSystem()->Delete(temporary, true))
        return true;

    // The delete stopped part way. The copy is complete, so it restores every file
    // the source lost; files still at the source are kept as they are. Once the
    // source is whole again the copy goes, so that an outer rollback finds the
    // target's path free.
    source.SetError(temporary.GetError());
    if (!CopyFileTree(target, source, kFileMoveRollback))
        LogMoveError(kRollbackFailed, source.GetPath(), target.GetPath(), target.GetPath());
    else if (!RemoveCopy(target, true))
        LogMoveError(kCleanupFailed, source.GetPath(), target.GetPath());
    return false;
}
} // namespace

FileEntry::FileEntry()
    : m_FileSystem(nullptr), m_FileHandler(nullptr), m_Handle(nullptr), m_Error(0)
{
    m_Path[0] = '\0';
}

FileEntry::FileEntry(const char* path)
    : FileEntry()
{
    Set(path);
}

FileEntry::FileEntry(const char* path, FileSystemLayer* layer)
    : FileEntry()
{
    CopyPathFrom(path);
    if (layer != nullptr)
        layer->Attach(*this);
}

FileEntry::FileEntry(const FileEntry& other)
    : m_FileSystem(other.m_FileSystem), m_FileHandler(other.m_FileHandler), m_Handle(nullptr), m_Error(0)
{
    memcpy(m_Path, other.m_Path, strlen(other.m_Path) + 1);
    if (m_FileSystem != nullptr)
        m_FileSystem->Attach(*this);
    else if (m_FileHandler != nullptr)
        m_FileHandler->AddEntryReference();
}

FileEntry& FileEntry::operator=(const FileEntry& other)
{
    if (this == &other)
        return *this;
    // The new handler's reference is taken before the old one is dropped: both may
    // be the same handler, held by this entry alone.
    if (other.m_FileSystem == nullptr && other.m_FileHandler != nullptr)
        other.m_FileHandler->AddEntryReference();
    ReleaseBinding();
    memcpy(m_Path, other.m_Path, strlen(other.m_Path) + 1);
    m_FileSystem = other.m_FileSystem;
    m_FileHandler = other.m_FileHandler;
    m_Handle = nullptr;
    m_Error = 0;
    if (m_FileSystem != nullptr)
        m_FileSystem->Attach(*this);
    return *this;
}

FileEntry::~FileEntry()
{
    ReleaseBinding();
}

void FileEntry::ReleaseBinding()
{
    if (m_FileSystem != nullptr)
    {
        m_FileSystem->Detach(*this);
    }
    else if (m_FileHandler != nullptr)
    {
        FileHandler* handler = m_FileHandler;
        m_FileHandler = nullptr;
        handler->RemoveEntryReference();
    }
}

void FileEntry::Reset()
{
    ReleaseBinding();
    m_Path[0] = '\0';
    m_FileSystem = nullptr;
    m_FileHandler = nullptr;
    m_Handle = nullptr;
    m_Error = 0;
}

void FileEntry::CopyPathFrom(const char* path)
{
    SetPathText(path);
    // A path of this machine keeps its backslashes (an ordinary character in a Linux
    // name); what game data appends to it, written on any system, has them as
    // separators.
    const size_t kept = VirtualFileSystem::GetMachineFolderLength(m_Path);
    for (char* c = m_Path + kept; *c != '\0'; ++c)
    {
        if (*c == '\\')
            *c = '/';
    }
}

void FileEntry::SetPathText(const char* path)
{
    if (path == nullptr)
        path = "";
    size_t length = strnlen(path, kMaxFilePathLength);
    memmove(m_Path, path, length);
    m_Path[length] = '\0';
}

void FileEntry::Set(const char* path)
{
    Reset();
    CopyPathFrom(path);
    VirtualFileSystem* fileSystem = ::GetFileSystem();
    if (fileSystem == nullptr)
        return;
    FileSystemLayer* layer = fileSystem->FindHandler(path != nullptr ? path : "");
    if (layer != nullptr)
        layer->Attach(*this);
}

const char* FileEntry::GetLastPathComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    return path;
}

uint64_t FileEntry::Size()
{
    return m_FileHandler != nullptr ? m_FileHandler->Size(*this) : 0;
}

bool FileEntry::Exists()
{
    return m_FileSystem != nullptr && m_FileSystem->Exists(*this);
}

bool FileEntry::IsDirectory()
{
    return m_FileSystem != nullptr && m_FileSystem->IsDirectory(*this);
}

bool FileEntry::IsExistingDirectory()
{
    return IsDirectory() && Exists();
}

bool FileEntry::IsFlaggedFile()
{
    return m_FileSystem != nullptr && m_FileSystem->IsFlaggedFile(*this);
}

bool FileEntry::IsSymLink()
{
    return m_FileSystem != nullptr && m_FileSystem->IsSymLink(*this);
}

bool FileEntry::IsReadOnly()
{
    return m_FileSystem != nullptr && m_FileSystem->IsReadOnly(*this);
}

bool FileEntry::IsLocked()
{
    return m_FileSystem != nullptr && m_FileSystem->IsLocked(*this);
}

DateTime FileEntry::LastModified()
{
    return m_FileSystem != nullptr ? m_FileSystem->LastModified(*this) : DateTime();
}

bool FileEntry::SetLastModified(DateTime time)
{
    return m_FileSystem != nullptr && m_FileSystem->SetLastModified(*this, time);
}

bool FileEntry::SetReadOnly(bool readOnly)
{
    return m_FileSystem != nullptr && m_FileSystem->SetReadOnly(*this, readOnly);
}

bool FileEntry::SetFileFlags(uint32_t mask, uint32_t value)
{
    return m_FileSystem != nullptr && m_FileSystem->SetFileFlags(*this, mask, value);
}

bool FileEntry::CreateEmptyFile()
{
    return m_FileSystem != nullptr && m_FileSystem->CreateEmptyFile(*this);
}

bool FileEntry::CreateDirectory()
{
    return m_FileSystem != nullptr && m_FileSystem->CreateDirectory(*this);
}

bool FileEntry::Delete(bool recursive)
{
    return m_FileSystem != nullptr && m_FileSystem->Delete(*this, recursive);
}

bool FileEntry::DeleteRecursively()
{
    return m_FileSystem != nullptr && m_FileSystem->DeleteRecursively(*this);
}

bool FileEntry::GetRealPath(FileEntry& realPath)
{
    return m_FileSystem != nullptr && m_FileSystem->GetRealPath(*this, realPath);
}

bool FileEntry::GetParent(FileEntry& parent)
{
    if (m_FileSystem == nullptr)
        return false;
    EngineString parentPath(kMemTempAlloc);
    if (!m_FileSystem->GetParent(m_Path, parentPath))
        return false;
    parent.Set(parentPath.c_str());
    return true;
}

FileTag FileEntry::GetFileTag()
{
    return m_FileSystem != nullptr ? m_FileSystem->GetFileTag(*this) : FileTag();
}

bool FileEntry::IsOnDisk(bool flag)
{
    return m_FileSystem != nullptr && m_FileSystem->IsOnDisk(*this, flag);
}

bool FileEntry::ExistsOnLocalDisk()
{
    VirtualFileSystem* fileSystem = ::GetFileSystem();
    if (fileSystem == nullptr)
        return false;
    return fileSystem->GetLocalFileSystem()->Exists(*this);
}

bool FileEntry::QueryFileRecord(FileRecord& record)
{
    memset(&record, 0, sizeof(record));
    if (m_FileSystem == nullptr || ExistsOnLocalDisk())
        return false;
    return m_FileSystem->QueryFileRecord(*this, record);
}

bool FileEntry::Rename(FileEntry& target)
{
    if (m_FileSystem == nullptr)
        return false;
    if (!ShareLayers(*this, target))
    {
        m_Error = kFileErrorDifferentFileSystems;
        return false;
    }
    return m_FileSystem->Rename(*this, target);
}

bool FileEntry::Lock(int32_t mode, FileAccessor* accessor)
{
    if (m_FileSystem == nullptr || !m_FileSystem->Lock(*this, mode))
        return false;
    if (accessor != nullptr && mode != kFileLockRelease)
    {
        FileEntry& shared = accessor->GetEntry();
        shared = *this;
        shared.SetHandle(m_Handle);
    }
    return true;
}

bool FileEntry::Move(FileEntry& target, uint32_t flags)
{
    if (m_FileSystem == nullptr || target.m_FileSystem == nullptr)
        return false;

    if (ShareLayers(*this, target))
    {
        if (m_FileSystem->Rename(*this, target))
            return true;
    }
    else
    {
        m_Error = kFileErrorDifferentFileSystems;
    }
    if (m_Error != kFileErrorNotSupported && m_Error != kFileErrorDifferentFileSystems)
        return false;

    if ((flags & kFileMoveKeepBackup) == 0 || (flags & kFileMoveOverwrite) != 0 || !target.m_FileSystem->Exists(target))
        return CopyMove(*this, target, flags);

    FileEntry backup(AppendPathNameExtension(target.GetPath(), "bak").c_str());
    if (!ShareLayers(backup, target))
    {
        target.SetError(kFileErrorDifferentFileSystems);
        return false;
    }
    if (!target.m_FileSystem->Rename(target, backup))
        return false;
    backup.GetFileSystem()->SetFileFlags(backup, 11, 3);

    if (CopyMove(*this, target, flags))
    {
        if (!backup.GetFileSystem()->Delete(backup, true))
        {
            const EngineString message = FormatString("Unable to delete backup after file move operation from '%s' to '%s'.", m_Path, target.GetPath());
            LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        }
        return true;
    }

    bool restored = false;
    if (ShareLayers(backup, target))
        restored = backup.GetFileSystem()->Rename(backup, target);
    else
        backup.SetError(kFileErrorDifferentFileSystems);
    if (!restored)
        LogMoveError(kRollbackFailed, m_Path, target.GetPath(), backup.GetPath());
    return false;
}

bool CopyFileTree(FileEntry& source, FileEntry& target, uint32_t flags)
{
    return CopyTree(source, target, flags, nullptr);
}

namespace
{
bool CopyTree(FileEntry& source, FileEntry& target, uint32_t flags, CreatedPaths* created)
{
    if (!source.IsBound() || !target.IsBound())
        return false;
    FileSystemLayer* targetLayer = target.GetFileSystem();
    if ((flags & kFileMoveOverwrite) != 0)
        targetLayer->Delete(target, true);
    const bool targetExisted = targetLayer->Exists(target);
    // Inside a folder this copy created, everything is created by it.
    CreatedPaths* record = targetExisted ? created : nullptr;
    auto noteCreated = [&]() {
        if (created != nullptr && !targetExisted && targetLayer->Exists(target))
            created->push_back(EngineString(target.GetPath()));
    };

    if (source.IsDirectory())
    {
        // A directory that cannot be listed is not copied: a move would otherwise
        // delete data whose copy is incomplete.
        FileInfoList list;
        uint64_t userValue = 0;
        if (!source.GetFileSystem()->Enumerate(source.GetPath(), list, false, &userValue, 0))
            return false;
        // An existing folder is merged into; anything else in the way (a file) stops
        // the copy before it has written anything.
        targetLayer->CreateDirectory(target);
        noteCreated();
        if (!targetLayer->IsDirectory(target) || !targetLayer->Exists(target))
            return false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            FileEntry childSource(list[i].m_Path);
            EngineString childPath = FormatString("%s/%s", target.GetPath(), FileEntry::GetLastPathComponent(list[i].m_Path));
            FileEntry childTarget(childPath.c_str());
            if (!CopyTree(childSource, childTarget, flags, record))
                return false;
        }
        return true;
    }

    // The rollback copy restores only files that are missing where it copies to.
    if ((flags & kFileMoveRollback) != 0 && targetExisted)
        return true;
    const bool copied = ShareLayers(source, target) ? source.GetFileSystem()->Copy(source, target) : CopyFileThroughAccessors(source, target);
    noteCreated();
    return copied;
}
} // namespace

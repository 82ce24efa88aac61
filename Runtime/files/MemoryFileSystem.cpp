#include "Runtime/files/MemoryFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/MemoryFile.h"
#include "Runtime/files/MemoryFileData.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>

namespace
{
// Byte order, a shorter key that is a prefix of a longer one first.
int CompareKeys(const EngineString& a, const EngineString& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int result = memcmp(a.c_str(), b.c_str(), common);
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The key lies below the directory's key: it continues it with '/' (ASCII case
// ignored), or the directory is the root or ends with '/'.
bool IsPathAtOrBelow(const EngineString& key, const EngineString& directory)
{
    if (directory.empty() || directory[directory.size() - 1] == '/')
        return key.size() >= directory.size() && StrNICmp(key.c_str(), directory.c_str(), directory.size()) == 0;
    return key.size() > directory.size() && StrNICmp(key.c_str(), directory.c_str(), directory.size()) == 0 &&
        key[directory.size()] == '/';
}

} // namespace

MemoryFileSystem::MemoryFileSystem(const char* prefix)
    : m_Directory(kMemFile), m_Prefix(prefix != nullptr ? prefix : "")
{
    if (!m_Prefix.empty() && m_Prefix[m_Prefix.size() - 1] == '/')
        m_Prefix.resize(m_Prefix.size() - 1);
    MutexAutoLock lock(m_Mutex);
    GetOrCreateNode("", true);
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (MemoryFileSlot& slot : m_Directory)
        FreeNode(slot.m_Node);
}

void MemoryFileSystem::FreeNode(MemoryFileNode* node)
{
    if (node->m_Data != nullptr)
        node->m_Data->Release();
    QuarnDelete(node, kMemFile);
}

void MemoryFileSystem::EraseAt(size_t index)
{
    FreeNode(m_Directory[index].m_Node);
    m_Directory.erase(m_Directory.begin() + index);
}

EngineString MemoryFileSystem::StripPrefix(const char* path) const
{
    const char* rest = SkipPathPrefix(path != nullptr ? path : "", m_Prefix.c_str(), m_Prefix.size(), false);
    size_t length = strlen(rest);
    if (length > 0 && rest[length - 1] == '/')
        --length;
    return EngineString(rest, length);
}

EngineString MemoryFileSystem::MakeKey(const char* path) const
{
    EngineString key = StripPrefix(path);
    for (char& c : key)
        c = ToLower(c);
    return key;
}

size_t MemoryFileSystem::LowerBound(const EngineString& key) const
{
    size_t low = 0;
    size_t high = m_Directory.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (CompareKeys(m_Directory[middle].m_Key, key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

ptrdiff_t MemoryFileSystem::FindIndex(const EngineString& key) const
{
    const size_t index = LowerBound(key);
    if (index < m_Directory.size() && CompareKeys(m_Directory[index].m_Key, key) == 0)
        return static_cast<ptrdiff_t>(index);
    return -1;
}

MemoryFileNode* MemoryFileSystem::FindNode(const char* path)
{
    const ptrdiff_t index = FindIndex(MakeKey(path));
    return index >= 0 ? m_Directory[index].m_Node : nullptr;
}

MemoryFileNode* MemoryFileSystem::GetOrCreateNode(const char* path, bool asDirectory)
{
    const EngineString stripped = StripPrefix(path);
    EngineString key = stripped;
    for (char& c : key)
        c = ToLower(c);
    const size_t index = LowerBound(key);
    if (index < m_Directory.size() && CompareKeys(m_Directory[index].m_Key, key) == 0)
        return m_Directory[index].m_Node;

    MemoryFileNode* node = QUARN_NEW(MemoryFileNode, kMemFile)();
    if (!asDirectory)
        node->m_Data = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, BlockMemoryFileData::kDefaultBlockSize);
    if (stripped != key)
        node->m_CasePreservedPath = stripped;
    MemoryFileSlot slot = {key, node};
    m_Directory.insert(m_Directory.begin() + index, slot);
    return node;
}

bool MemoryFileSystem::Open(FileEntry& entry, int32_t mode, int32_t)
{
    if (mode < kFileRead || mode > kFileAppend)
        return false;
    MutexAutoLock lock(m_Mutex);
    MemoryFile* file = nullptr;
    if (mode != kFileRead)
    {
        MemoryFileNode* node = GetOrCreateNode(entry.GetPath(), false);
        if (node->m_Data == nullptr || node->m_State == MemoryFileNode::kOpenForWriting)
            return false;
        if (node->m_Shared)
        {
            MemoryFileData* clone = node->m_Data->Clone();
            if (clone != nullptr)
            {
                node->m_Data->Release();
                node->m_Data = clone;
                node->m_Shared = false;
            }
        }
        node->m_State = MemoryFileNode::kOpenForWriting;
        file = QUARN_NEW(MemoryFile, kMemFile)(kMemFile, node->m_Data, mode);
        if (mode == kFileWrite)
            file->Truncate(0);
        else if (mode == kFileAppend && !file->Seek(0, kFileSeekEnd))
            file->Close();
    }
    else
    {
        MemoryFileNode* node = FindNode(entry.GetPath());
        if (node == nullptr || node->m_State == MemoryFileNode::kOpenForWriting)
            return false;
        node->m_State = MemoryFileNode::kOpenForReading;
        // A directory opens as an empty file of its own.
        file = QUARN_NEW(MemoryFile, kMemFile)(kMemFile, node->m_Data, kFileRead);
    }

    return BindOpenFile(entry, file);
}

bool MemoryFileSystem::Close(FileEntry& entry)
{
    MemoryFile* file = static_cast<MemoryFile*>(OpenFile(entry));
    if (file == nullptr)
        return true;
    MutexAutoLock lock(m_Mutex);
    QuarnDelete(file, kMemFile);
    entry.SetError(kFileErrorNone);
    entry.SetHandle(nullptr);
    MemoryFileNode* node = FindNode(entry.GetPath());
    if (node != nullptr && (node->m_Data == nullptr || node->m_Data->GetReferenceCount() == 1))
        node->m_State = MemoryFileNode::kClosed;
    return true;
}

uint64_t MemoryFileSystem::Size(FileEntry& entry)
{
    MemoryFile* file = static_cast<MemoryFile*>(OpenFile(entry));
    if (file != nullptr)
        return file->Size();
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    return node != nullptr && node->m_Data != nullptr ? node->m_Data->Length() : 0;
}

bool MemoryFileSystem::AcceptsPath(const char* path)
{
    return path != nullptr && StrStr(path, m_Prefix.c_str()) != nullptr;
}

EngineString MemoryFileSystem::ToAbsolutePath(const char* path)
{
    return AppendPathName(m_Prefix, path != nullptr ? path : "");
}

bool MemoryFileSystem::IsAbsolutePath(const char* path)
{
    return path != nullptr && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void MemoryFileSystem::Attach(FileEntry& entry)
{
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
}

void MemoryFileSystem::Detach(FileEntry&)
{
}

const char* MemoryFileSystem::GetName()
{
    return "Memory";
}

bool MemoryFileSystem::GetParent(const char* path, EngineString& parent)
{
    parent = GetParentFolder(path);
    MutexAutoLock lock(m_Mutex);
    return FindNode(parent.c_str()) != nullptr;
}

const char* MemoryFileSystem::GetLastPathComponent(const char* path)
{
    return FileEntry::GetLastPathComponent(path);
}

bool MemoryFileSystem::IsDirectory(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    return node != nullptr && node->m_Data == nullptr;
}

bool MemoryFileSystem::IsFlaggedFile(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    return node != nullptr && (node->m_FileFlags & 4) != 0;
}

bool MemoryFileSystem::IsSymLink(FileEntry&)
{
    return false;
}

DateTime MemoryFileSystem::LastModified(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    return node != nullptr ? node->m_LastModified : DateTime();
}

bool MemoryFileSystem::IsLocked(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    return node != nullptr && node->m_Data != nullptr && node->m_State == MemoryFileNode::kOpenForWriting;
}

bool MemoryFileSystem::QueryFileRecord(FileEntry&, FileRecord&)
{
    return false;
}

bool MemoryFileSystem::SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(entry.GetPath());
    if (node == nullptr)
        return false;
    node->m_FileFlags = (node->m_FileFlags & ~mask) | value;
    return true;
}

bool MemoryFileSystem::CreateEmptyFile(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    if (FindNode(entry.GetPath()) != nullptr)
        return false;
    GetOrCreateNode(entry.GetPath(), false);
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    if (FindNode(entry.GetPath()) != nullptr)
        return false;
    GetOrCreateNode(entry.GetPath(), true);
    return true;
}

bool MemoryFileSystem::Delete(FileEntry& entry, bool recursive)
{
    MutexAutoLock lock(m_Mutex);
    const EngineString key = MakeKey(entry.GetPath());
    if (key.empty())
        return false;
    const ptrdiff_t found = FindIndex(key);
    if (found < 0)
        return false;
    const size_t index = static_cast<size_t>(found);

    if (m_Directory[index].m_Node->m_Data == nullptr)
    {
        // The entries that begin with the directory's key follow it; those that
        // continue with '/' are its children (dir.txt beside dir is not).
        size_t end = index + 1;
        bool hasChild = false;
        while (end < m_Directory.size() && BeginsWith(m_Directory[end].m_Key.c_str(), key.c_str()))
        {
            if (m_Directory[end].m_Key[key.size()] == '/')
                hasChild = true;
            ++end;
        }
        if (hasChild && !recursive)
            return false;
        for (size_t i = end; i-- > index + 1;)
        {
            if (m_Directory[i].m_Key[key.size()] == '/')
                EraseAt(i);
        }
    }
    EraseAt(index);
    return true;
}

bool MemoryFileSystem::DeleteRecursively(FileEntry&)
{
    return false;
}

bool MemoryFileSystem::GetRealPath(FileEntry&, FileEntry&)
{
    return false;
}

bool MemoryFileSystem::Lock(FileEntry&, int32_t)
{
    MutexAutoLock lock(m_Mutex);
    return false;
}

bool MemoryFileSystem::Copy(FileEntry& source, FileEntry& target)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* from = FindNode(source.GetPath());
    if (from == nullptr || from->m_Data == nullptr || from->m_State == MemoryFileNode::kOpenForWriting)
        return false;
    MemoryFileNode* to = GetOrCreateNode(target.GetPath(), true);
    // The new reference is taken first, so copying a file onto itself keeps its data.
    from->m_Data->Retain();
    if (to->m_Data != nullptr)
        to->m_Data->Release();
    to->m_Data = from->m_Data;
    from->m_Shared = true;
    to->m_Shared = true;
    return true;
}

bool MemoryFileSystem::Rename(FileEntry& source, FileEntry& target)
{
    MutexAutoLock lock(m_Mutex);
    const EngineString sourceKey = MakeKey(source.GetPath());
    if (sourceKey.empty() || IsDirectory(target))
        return false;
    MemoryFileNode* from = FindNode(source.GetPath());
    if (from == nullptr)
        return false;
    MemoryFileNode* existing = FindNode(target.GetPath());
    if (existing != nullptr && (existing == from || (existing->m_Data != nullptr && existing->m_State == MemoryFileNode::kOpenForWriting)))
        return false;

    // The source first, then (for a directory) every path below it.
    const EngineString sourcePath = from->m_CasePreservedPath.empty() ? sourceKey : from->m_CasePreservedPath;
    dynamic_array<EngineString> paths(kMemTempAlloc);
    paths.push_back(sourceKey);
    if (from->m_Data == nullptr)
    {
        FileInfoList below;
        uint64_t userValue = 0;
        Enumerate(sourcePath.c_str(), below, true, &userValue, 0);
        for (size_t i = 0; i < below.size(); ++i)
            paths.push_back(EngineString(below[i].m_Path));
    }
    for (const EngineString& path : paths)
    {
        MemoryFileNode* node = FindNode(path.c_str());
        if (node != nullptr && node->m_Data != nullptr && node->m_State == MemoryFileNode::kOpenForWriting)
            return false;
    }

    for (const EngineString& path : paths)
    {
        const ptrdiff_t oldIndex = FindIndex(MakeKey(path.c_str()));
        if (oldIndex < 0)
            continue;
        const EngineString rest = path.substr(sourcePath.size());
        const EngineString newPath = AppendPathName(EngineString(target.GetPath()), rest);
        MemoryFileNode* old = m_Directory[oldIndex].m_Node;
        MemoryFileNode* moved = GetOrCreateNode(newPath.c_str(), true);
        if (moved == nullptr)
            return false;
        if (moved == old)
            continue;
        if (moved->m_Data != nullptr)
        {
            moved->m_Data->Release();
            moved->m_Shared = false;
        }
        moved->m_Data = old->m_Data;
        moved->m_LastModified = old->m_LastModified;
        moved->m_FileFlags = old->m_FileFlags;
        moved->m_Shared = old->m_Shared;
        old->m_Data = nullptr;
        // The insertion above may have moved the old slot.
        EraseAt(static_cast<size_t>(FindIndex(MakeKey(path.c_str()))));
    }
    return true;
}

FileTag MemoryFileSystem::GetFileTag(FileEntry&)
{
    return FileTag();
}

bool MemoryFileSystem::IsOnDisk(FileEntry&, bool)
{
    return false;
}

bool MemoryFileSystem::Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t*, uint32_t filterFlags)
{
    MutexAutoLock lock(m_Mutex);
    const bool absoluteOutput = IsAbsolutePath(path);
    const EngineString key = MakeKey(path);
    const ptrdiff_t found = FindIndex(key);
    if (found < 0)
        return false;

    size_t index = static_cast<size_t>(found) + 1;
    while (index < m_Directory.size() && !IsPathAtOrBelow(m_Directory[index].m_Key, key))
        ++index;
    const size_t childStart = key.empty() ? 0 : key.size() + 1;
    for (; index < m_Directory.size() && IsPathAtOrBelow(m_Directory[index].m_Key, key); ++index)
    {
        const MemoryFileSlot& slot = m_Directory[index];
        if (!recursive && slot.m_Key.find('/', childStart) != EngineString::npos)
            continue;
        const EngineString& text = slot.m_Node->m_CasePreservedPath.empty() ? slot.m_Key : slot.m_Node->m_CasePreservedPath;
        const bool isDirectory = slot.m_Node->m_Data == nullptr;

        if (filterFlags != 0)
        {
            const char* name = FileEntry::GetLastPathComponent(text.c_str());
            const size_t nameLength = strlen(name);
            if (isDirectory && (filterFlags & kEnumerateSkipDirectories) != 0)
                continue;
            if (!isDirectory && (filterFlags & kEnumerateSkipFiles) != 0)
                continue;
            if ((filterFlags & kEnumerateSkipVersionControlAndBackups) != 0 &&
                (name[0] == '.' || StrICmp(name, "cvs") == 0 || EndsWith(name, nameLength, "~", 1)))
                continue;
            if ((filterFlags & kEnumerateSkipTemporaryFiles) != 0 && !isDirectory && EndsWithCaseInsensitive(name, nameLength, ".tmp", 4))
                continue;
        }

        if (absoluteOutput)
        {
            const EngineString output = m_Prefix + "/" + text;
            list.Add(output.c_str(), slot.m_Node->m_LastModified, isDirectory, false, false);
        }
        else
        {
            list.Add(text.c_str(), slot.m_Node->m_LastModified, isDirectory, false, false);
        }
    }
    return true;
}

bool MemoryFileSystem::SetLastModified(FileEntry&, DateTime)
{
    return false;
}

bool MemoryFileSystem::Exists(FileEntry& entry)
{
    MutexAutoLock lock(m_Mutex);
    return FindNode(entry.GetPath()) != nullptr;
}

bool MemoryFileSystem::AddFile(const char* path, void* bytes, uint64_t size, bool takeOwnership)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = GetOrCreateNode(path, true);
    if (node->m_Data != nullptr)
        node->m_Data->Release();
    node->m_Data = QUARN_NEW(ContiguousMemoryFileData, kMemFile)(kMemFile, bytes, size, takeOwnership);
    return true;
}

bool MemoryFileSystem::IsEmpty()
{
    MutexAutoLock lock(m_Mutex);
    return m_Directory.size() == 1;
}

int32_t MemoryFileSystem::GetUseCount(const char* path)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(path);
    return node != nullptr && node->m_Data != nullptr ? node->m_Data->GetReferenceCount() : 0;
}

bool MemoryFileSystem::AcquireFileData(const char* path, void** pointer, uint64_t* length)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(path);
    if (node == nullptr || node->m_Data == nullptr)
        return false;
    *length = node->m_Data->Length();
    return node->m_Data->AcquireData(pointer);
}

bool MemoryFileSystem::ReleaseFileData(const char* path, void* pointer)
{
    MutexAutoLock lock(m_Mutex);
    MemoryFileNode* node = FindNode(path);
    if (node == nullptr || node->m_Data == nullptr)
        return false;
    node->m_Data->ReleaseData(pointer);
    return true;
}

/*
 * Forwards file operations to a stack of layers, walking m_Layers from the highest index down.
 * Most operations stop at the first layer that answers true; questions about a file's properties
 * go to the layer FirstExisting picks; Enumerate asks every layer. Attach binds an entry to the
 * chain, and a successful Open rebinds it to the layer that opened it. Reads, writes and seeks
 * thus reach the chain only for entries still bound to it, and get fixed answers here.
 */
#include "Runtime/files/ChainFileSystem.h"

#include "Runtime/files/FileEntry.h"

#include <cstring>

// Visits the layers from the last added to the first; the first true answer wins.
#define QUARN_CHAIN_ANY(call)                          \
    for (size_t i = m_Layers.size(); i-- > 0;)         \
    {                                                  \
        if (m_Layers[i]->call)                         \
            return true;                               \
    }                                                  \
    return false

ChainFileSystem::ChainFileSystem() : m_Layers(kMemFile)
{
}

ChainFileSystem::~ChainFileSystem()
{
}

ChainFileSystem& ChainFileSystem::AddLayer(FileSystemLayer* layer)
{
    m_Layers.push_back(layer);
    return *this;
}

void ChainFileSystem::RemoveLayer(FileSystemLayer* layer)
{
    // Compacts in place: kept never passes i, so no unread element is overwritten. Removing A from
    // A, B, A, C moves B and C to the front and leaves kept at 2.
    size_t kept = 0;
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        if (m_Layers[i] != layer)
            m_Layers[kept++] = m_Layers[i];
    }
    m_Layers.resize_uninitialized(kept);
}

void ChainFileSystem::SetSingleLayer(FileSystemLayer* layer)
{
    m_Layers.clear();
    m_Layers.push_back(layer);
}

void ChainFileSystem::Clear()
{
    m_Layers.clear();
}

FileSystemLayer* ChainFileSystem::FirstExisting(FileEntry& entry)
{
    // The test runs before the decrement, so three layers are visited as 2, 1, 0, and an empty
    // list ends the loop at once without the unsigned index wrapping into the body.
    for (size_t i = m_Layers.size(); i-- > 0;)
    {
        if (m_Layers[i]->Exists(entry))
            return m_Layers[i];
    }
    return nullptr;
}

bool ChainFileSystem::Open(FileEntry& entry, int32_t mode, int32_t flags)
{
    for (size_t i = m_Layers.size(); i-- > 0;)
    {
        FileSystemLayer* layer = m_Layers[i];
        if (layer->Open(entry, mode, flags))
        {
            // The layer that opened the file serves the entry from now on.
            if (entry.GetFileHandler() == this)
                entry.SetFileHandler(layer);
            // Tested apart from the handler: a binding that the layer's own Open has already
            // changed is kept.
            if (entry.GetFileSystem() == this)
                entry.SetFileSystem(layer);
            return true;
        }
    }
    return false;
}

// Fails without touching the buffer or the count, so a caller must not use either after false.
bool ChainFileSystem::ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*)
{
    return false;
}

bool ChainFileSystem::Read(FileEntry&, uint64_t, void*, uint64_t*)
{
    return false;
}

bool ChainFileSystem::WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool ChainFileSystem::Write(FileEntry&, uint64_t, const void*, uint64_t*)
{
    return false;
}

// Succeeds because the chain holds nothing open for an entry.
bool ChainFileSystem::Close(FileEntry&)
{
    return true;
}

bool ChainFileSystem::Seek(FileEntry&, int64_t, int32_t)
{
    return false;
}

uint64_t ChainFileSystem::Position(FileEntry&)
{
    return 0;
}

bool ChainFileSystem::Truncate(FileEntry&, uint64_t)
{
    return false;
}

// Takes the size from the topmost layer that has the file, even when it is 0, so an empty file
// there hides a longer one below. A file found in no layer also gives 0; use Exists to tell the
// two apart.
uint64_t ChainFileSystem::Size(FileEntry& entry)
{
    FileSystemLayer* layer = FirstExisting(entry);
    return layer != nullptr ? layer->Size(entry) : 0;
}

bool ChainFileSystem::AcceptsPath(const char* path)
{
    // The macro supplies the loop and both returns, so a statement placed after it would never
    // run.
    QUARN_CHAIN_ANY(AcceptsPath(path));
}

EngineString ChainFileSystem::ToAbsolutePath(const char* path)
{
    const size_t length = strlen(path);
    for (size_t i = m_Layers.size(); i-- > 0;)
    {
        EngineString converted = m_Layers[i]->ToAbsolutePath(path);
        // A layer that hands the path back unchanged counts as having no answer. For "Data/a", a
        // result of "Data/a" is passed over, while "/app/Data/a" differs in length and is
        // returned. Comparing lengths first keeps memcmp within both strings.
        if (converted.size() != length || memcmp(converted.c_str(), path, length) != 0)
            return converted;
    }
    return EngineString(path);
}

bool ChainFileSystem::IsAbsolutePath(const char* path)
{
    QUARN_CHAIN_ANY(IsAbsolutePath(path));
}

// Open looks for exactly these two bindings when it hands the entry over to a layer.
void ChainFileSystem::Attach(FileEntry& entry)
{
    entry.SetFileSystem(this);
    entry.SetFileHandler(this);
}

void ChainFileSystem::Detach(FileEntry&)
{
}

const char* ChainFileSystem::GetName()
{
    return "Chain";
}

bool ChainFileSystem::GetParent(const char* path, EngineString& parent)
{
    QUARN_CHAIN_ANY(GetParent(path, parent));
}

const char* ChainFileSystem::GetLastPathComponent(const char* path)
{
    for (size_t i = m_Layers.size(); i-- > 0;)
    {
        if (const char* component = m_Layers[i]->GetLastPathComponent(path))
            return component;
    }
    return nullptr;
}

bool ChainFileSystem::IsDirectory(FileEntry& entry)
{
    FileSystemLayer* layer = FirstExisting(entry);
    return layer != nullptr && layer->IsDirectory(entry);
}

bool ChainFileSystem::IsFlaggedFile(FileEntry& entry)
{
    FileSystemLayer* layer = FirstExisting(entry);
    return layer != nullptr && layer->IsFlaggedFile(entry);
}

bool ChainFileSystem::IsSymLink(FileEntry& entry)
{
    FileSystemLayer* layer = FirstExisting(entry);
    return layer != nullptr && layer->IsSymLink(entry);
}

DateTime ChainFileSystem::LastModified(FileEntry& entry)
{
    FileSystemLayer* layer = FirstExisting(entry);
    return layer != nullptr ? layer->LastModified(entry) : DateTime();
}

// Asks the layers without looking for the file first, so a lower layer can answer true even when a
// higher one holds the file.
bool ChainFileSystem::IsLocked(FileEntry& entry)
{
    QUARN_CHAIN_ANY(IsLocked(entry));
}

bool ChainFileSystem::QueryFileRecord(FileEntry& entry, FileRecord& record)
{
    QUARN_CHAIN_ANY(QueryFileRecord(entry, record));
}

bool ChainFileSystem::SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value)
{
    QUARN_CHAIN_ANY(SetFileFlags(entry, mask, value));
}

bool ChainFileSystem::CreateEmptyFile(FileEntry& entry)
{
    QUARN_CHAIN_ANY(CreateEmptyFile(entry));
}

bool ChainFileSystem::CreateDirectory(FileEntry& entry)
{
    QUARN_CHAIN_ANY(CreateDirectory(entry));
}

// Stops at the first layer that reports success; the layers below it are not asked, so what they
// hold under the same path stays.
bool ChainFileSystem::Delete(FileEntry& entry, bool recursive)
{
    QUARN_CHAIN_ANY(Delete(entry, recursive));
}

// Goes through Delete, so the layers receive Delete with recursive set, not DeleteRecursively.
bool ChainFileSystem::DeleteRecursively(FileEntry& entry)
{
    return Delete(entry, true);
}

bool ChainFileSystem::GetRealPath(FileEntry& entry, FileEntry& realPath)
{
    QUARN_CHAIN_ANY(GetRealPath(entry, realPath));
}

bool ChainFileSystem::Lock(FileEntry& entry, int32_t mode)
{
    QUARN_CHAIN_ANY(Lock(entry, mode));
}

// Both entries go to the same layer; the chain itself moves no data from one layer to another.
bool ChainFileSystem::Copy(FileEntry& source, FileEntry& target)
{
    QUARN_CHAIN_ANY(Copy(source, target));
}

bool ChainFileSystem::Rename(FileEntry& source, FileEntry& target)
{
    QUARN_CHAIN_ANY(Rename(source, target));
}

FileTag ChainFileSystem::GetFileTag(FileEntry& entry)
{
    for (size_t i = m_Layers.size(); i-- > 0;)
    {
        const FileTag tag = m_Layers[i]->GetFileTag(entry);
        // Only a tag with both halves 0 means no answer; low 0 with high 5 is returned.
        if (tag.low != 0 || tag.high != 0)
            return tag;
    }
    return FileTag();
}

bool ChainFileSystem::IsOnDisk(FileEntry& entry, bool flag)
{
    QUARN_CHAIN_ANY(IsOnDisk(entry, flag));
}

bool ChainFileSystem::Enumerate(const char* path, FileInfoList& list, bool recursive, uint64_t* userValue, uint32_t filterFlags)
{
    bool any = false;
    // The call stands left of the || so that it runs for each layer; the other way round, the
    // first true would skip the rest. All layers add to the same list, and names found in several
    // layers are not merged here.
    for (size_t i = m_Layers.size(); i-- > 0;)
        any = m_Layers[i]->Enumerate(path, list, recursive, userValue, filterFlags) || any;
    return any;
}

bool ChainFileSystem::SetLastModified(FileEntry&, DateTime)
{
    return false;
}

bool ChainFileSystem::Exists(FileEntry& entry)
{
    QUARN_CHAIN_ANY(Exists(entry));
}

// The stored-object manager's files, paths and instance-id conversions. Loading and
// integration of objects are in StoredObjectLoading.cpp.
#include "Runtime/serialization/StoredObjectManager.h"

#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <map>

namespace
{
// Null until CreateStoredObjectManager runs and again after DestroyStoredObjectManager.
StoredObjectManager* s_Manager = nullptr;

constexpr uint32_t kBuiltinResourceOptions = 0x1000000;

// The two built-in resource files are read with the built-in option.
bool IsBuiltinResourcePath(const EngineString& path)
{
    return StrICmp(path.c_str(), "library/quarn default resources") == 0 || StrICmp(path.c_str(), "library/quarn editor resources") == 0;
}
}

// Construction ------------------------------------------------------------------------

StoredObjectManager::StoredObjectManager()
    : m_Pending(kMemManager)
{
    m_PathRemaps.set_memory_label(kMemSerialization);
}

StoredObjectManager::~StoredObjectManager()
{
    {
        // The file lock is let go before the pending lock is taken, so the two are not held
        // together here.
        MutexAutoLock lock(m_FileLock);
        for (StreamRecord& record : m_Records)
        {
            if (record.destroyed != nullptr)
                QuarnDelete(record.destroyed, kMemSerialization);
            record.destroyed = nullptr;
            if (record.file != nullptr)
                record.file->Release();
            record.file = nullptr;
        }
    }
    // Objects still pending are not deleted: they belong to whoever loaded them.
    MutexAutoLock lock(m_PendingLock);
    m_Pending.Clear();
    m_PreallocatedCount = 0;
}

// Extends three parallel lists by one, so that a stream index is valid in all of them.
// AddStreamPathInternal calls this once for each new path, which keeps the lists as long as the
// path table.
void StoredObjectManager::AppendStreamRecord()
{
    m_Records.emplace_back();
    m_GlobalToLocal.emplace_back(kMemSerialization);
    m_LocalToGlobal.emplace_back(kMemSerialization);
}

// Path remapping --------------------------------------------------------------------

void StoredObjectManager::AddPathRemap(const EngineString& from, const EngineString& to)
{
    MutexAutoLock lock(m_FileLock);
    // The list stays sorted by source path without regard to case, and RemapPath searches it with
    // the same comparison. A different order in either place would make the binary search miss
    // entries.
    PathRemap* position = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), from,
        [](const PathRemap& entry, const EngineString& key) { return StrICmp(entry.from.c_str(), key.c_str()) < 0; });
    const bool present = position != m_PathRemaps.end() && StrICmp(position->from.c_str(), from.c_str()) == 0;
    // An empty target removes the mapping, and removing one that does not exist does nothing.
    if (to.empty())
    {
        if (present)
            m_PathRemaps.erase(position);
        return;
    }
    // The first mapping wins: after "a" to "x", adding "A" to "y" changes nothing. To replace a
    // target, remove the mapping with an empty one first.
    if (present)
        return;
    m_PathRemaps.insert(position, PathRemap{from, to});
}

// A mapped path is returned exactly as it was registered, while an unmapped one is made absolute.
EngineString StoredObjectManager::RemapPath(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    const PathRemap* position = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path,
        [](const PathRemap& entry, const EngineString& key) { return StrICmp(entry.from.c_str(), key.c_str()) < 0; });
    if (position != m_PathRemaps.end() && StrICmp(position->from.c_str(), path.c_str()) == 0)
        return position->to;
    return GetAbsolutePath(path);
}

// Streams ------------------------------------------------------------------------------

namespace
{
// A file that ends before its stated size is refused with the reader's message for a
// corrupted file, naming it and both sizes; a record says it once however often it is
// opened again. Kept on purpose in place of the bare unknown error: it names what is
// wrong with the file, and GetStreamLoadError says the same.
void NoteOpenFailure(StoredObjectManager::StreamRecord& record, const SerializedFile& file, const EngineString& path)
{
    const bool cutShort = file.EndsBeforeStatedSize();
    if (cutShort && !record.endsBeforeStatedSize)
        LogMessage(FormatString("The file '%s' is corrupted! Remove it and launch quarn again!\n[The file has %llu bytes; its header states %llu]",
                       path.c_str(), (unsigned long long)file.GetPresentSize(), (unsigned long long)file.GetStatedSize())
                       .c_str(),
            0, __FILE__, __LINE__, 1);
    // Stored on each failed open, so a later failure with another cause clears the flag and
    // GetStreamLoadError does not blame the file's length.
    record.endsBeforeStatedSize = cutShort;
}
} // namespace

StoredObjectManager::StreamRecord& StoredObjectManager::OpenStream(int32_t index)
{
    // An index the path table never gave out names no file: a closed record answers.
    if (index < 0 || size_t(index) >= m_Records.size())
    {
        // The shared closed record is reset on each use, so nothing written to it through an
        // earlier reference carries over.
        m_NoStream = StreamRecord();
        return m_NoStream;
    }
    if (m_Records[index].file != nullptr)
        return m_Records[index];
    const EngineString path = GetStreamPath(index);
    if (path.empty())
        return m_Records[index];
    const EngineString real = RemapPath(path);
    // A missing file stays closed and keeps its old load error (0 when never opened).
    if (!IsFileCreated(real))
        return m_Records[index];
    // The registered path decides, not the remapped one, so a built-in file keeps its option
    // wherever a remap sends it.
    const uint32_t options = IsBuiltinResourcePath(path) ? kBuiltinResourceOptions : 0;

    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    m_Records[index].file = file;
    ResourceImageGroup images;
    LoadResourceImageGroup(real, images);
    const int32_t code = file->InitializeRead(real.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, options);
    // The file took the images over; whatever it did not take is released here.
    DestroyResourceImageGroup(images);
    m_Records[index].loadError = code;
    if (code != kSerializedFileOpened)
    {
        // Comes before Release, because the message takes its sizes from the file object.
        NoteOpenFailure(m_Records[index], *file, real);
        file->Release();
        m_Records[index].file = nullptr;
        return m_Records[index];
    }
    // The maximum is kept across openings, so reopening a file does not lower a value the record
    // already holds.
    m_Records[index].highestLocalID = std::max(m_Records[index].highestLocalID, file->GetHighestLocalID());
    // Needs the file in its record, where BuildExternalTables looks for it. The files this one
    // refers to are registered but not opened, so opening one file does not open a chain of
    // others.
    BuildExternalTables(index);
    return m_Records[index];
}

// Registers the path even when no such file exists, and returns null if the file does not open.
SerializedFile* StoredObjectManager::GetStreamFile(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    return OpenStream(index).file;
}

// Opens filePath, or a part of it set by offset and end, under the name streamPath. Later lookups
// by streamPath then use this file. filePath is not remapped and no resource images are loaded. It
// fails if the stream is already open, the file is missing, or the read does not start.
bool StoredObjectManager::OpenStreamFromFile(const EngineString& streamPath, const EngineString& filePath, int32_t options, int32_t offset,
    int32_t end)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(streamPath, true);
    if (m_Records[index].file != nullptr)
    {
        LogMessage("Tryng to load a stream which is already loaded.", 0, __FILE__, __LINE__, 1);
        return false;
    }
    if (!IsFileCreated(filePath))
        return false;
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    m_Records[index].file = file;
    ResourceImageGroup noImages;
    const int32_t code = file->InitializeRead(filePath.c_str(), noImages, FileCacheReader::kSerializedFileBlockSize, false, uint32_t(options),
        uint32_t(offset), uint32_t(end));
    m_Records[index].loadError = code;
    if (code != kSerializedFileOpened)
    {
        NoteOpenFailure(m_Records[index], *file, filePath);
        file->Release();
        m_Records[index].file = nullptr;
        return false;
    }
    // The mark makes UnloadUnusedStreams keep the file. Once closed, OpenStream would look for
    // streamPath itself and would not know the file path, options and offsets given here.
    file->SetExplicitStream(true);
    m_Records[index].highestLocalID = std::max(m_Records[index].highestLocalID, file->GetHighestLocalID());
    BuildExternalTables(index);
    // Taken inside the file lock, in the same order as in UnloadStream. Having its own lock lets
    // IsExplicitStream answer without waiting for a load that holds the file lock.
    MutexAutoLock explicitLock(m_ExplicitStreamLock);
    m_ExplicitStreams.insert(std::string(streamPath.c_str(), streamPath.size()));
    return true;
}

bool StoredObjectManager::IsPathKnown(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    return AddStreamPathInternal(path, false) != -1;
}

// Looks up the path without registering it and does not open the file.
bool StoredObjectManager::IsStreamOpen(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, false);
    return index != -1 && m_Records[index].file != nullptr;
}

bool StoredObjectManager::IsExplicitStream(const EngineString& path)
{
    MutexAutoLock lock(m_ExplicitStreamLock);
    // Compares the bytes of the path as given to OpenStreamFromFile; the lowering done by the path
    // table does not apply here.
    return m_ExplicitStreams.count(std::string(path.c_str(), path.size())) != 0;
}

// Tries to open the stream, so the answer reflects a current attempt where the file exists. Codes
// other than the two tested below give an empty string.
EngineString StoredObjectManager::GetStreamLoadError(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    const StreamRecord& record = index == -1 ? m_NoStream : OpenStream(index);
    const int32_t code = index == -1 ? -1 : record.loadError;
    if (code == kSerializedFileInvalid && record.endsBeforeStatedSize)
        return FormatString("Failed to load '%s' because the file ends before its stated size.", path.c_str());
    if (code == kSerializedFileInvalid)
        return FormatString("Unknown error occurred while loading '%s'.", path.c_str());
    if (code == kSerializedFileNewerVersion)
        return FormatString("Failed to load '%s' because its serialized file version is higher than what this version of Quarn supports.",
            path.c_str());
    return EngineString();
}

// Expects an open file. The index tables are emptied because BuildExternalTables fills them again
// on the next open. The destroyed list, the load error and the instance-id mappings stay, so a
// later lookup by id can open the file again.
void StoredObjectManager::CloseRecord(int32_t index)
{
    StreamRecord& record = m_Records[index];
    record.file->Release();
    record.file = nullptr;
    m_GlobalToLocal[index].clear();
    m_LocalToGlobal[index].clear();
}

void StoredObjectManager::UnloadStream(const EngineString& path, bool forgetDestroyed)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, false);
    if (index == -1 || m_Records[index].file == nullptr)
        return;
    StreamRecord& record = m_Records[index];
    // Without forgetDestroyed the list outlives the file, and its objects stay hidden when the
    // file is opened again.
    if (forgetDestroyed && record.destroyed != nullptr)
    {
        QuarnDelete(record.destroyed, kMemSerialization);
        record.destroyed = nullptr;
    }
    CloseRecord(index);
    MutexAutoLock explicitLock(m_ExplicitStreamLock);
    m_ExplicitStreams.erase(std::string(path.c_str(), path.size()));
}

// Closes open files without asking whether they are in use, as OpenStream brings them back on
// demand. Explicit streams and files with destroyed objects stay open. With five open files, one
// explicit and one with a destroyed object, the log line reports 3 unloaded and 2 loaded.
void StoredObjectManager::UnloadUnusedStreams()
{
    MutexAutoLock lock(m_FileLock);
    int unloaded = 0;
    int kept = 0;
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        StreamRecord& record = m_Records[i];
        if (record.file == nullptr)
            continue;
        if (record.file->IsExplicitStream() || (record.destroyed != nullptr && !record.destroyed->empty()))
        {
            ++kept;
            continue;
        }
        if (record.destroyed != nullptr)
        {
            QuarnDelete(record.destroyed, kMemSerialization);
            record.destroyed = nullptr;
        }
        CloseRecord(int32_t(i));
        ++unloaded;
    }
    PrintToLog("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", unloaded, kept);
}

// Stored objects without loading them ------------------------------------------------

bool StoredObjectManager::IsOnDestroyedList(const StreamRecord& record, int64_t localID) const
{
    if (record.destroyed == nullptr)
        return false;
    return std::find(record.destroyed->begin(), record.destroyed->end(), localID) != record.destroyed->end();
}

// Appends to out and leaves what was there. With 7 already in out and a file holding 1, 2 and 3,
// of which 2 is destroyed, the result is 7, 1, 3.
void StoredObjectManager::GetLocalIDsOfStream(const EngineString& path, dynamic_array<int64_t>& out)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    const StreamRecord& record = OpenStream(index);
    if (record.file == nullptr)
        return;
    const size_t first = out.size();
    record.file->CollectProducibleObjectIDs(out);
    if (record.destroyed == nullptr || record.destroyed->empty())
        return;
    // Moves the surviving ids down over the dropped ones in place, starting at the part this call
    // added. kept does not pass i, so no id is overwritten before it is tested.
    size_t kept = first;
    for (size_t i = first; i < out.size(); ++i)
        if (!IsOnDestroyedList(record, out[i]))
            out[kept++] = out[i];
    out.resize_uninitialized(kept);
}

void StoredObjectManager::GetLocalIDsAndTypesOfStream(const EngineString& path, dynamic_array<int64_t>& ids,
    dynamic_array<const TypeRecord*>& types)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    const StreamRecord& record = OpenStream(index);
    if (record.file == nullptr)
        return;
    // Ids and classes in one pass over the object table, then the destroyed dropped
    // from both.
    const size_t first = ids.size(), firstType = types.size();
    record.file->CollectProducibleObjectIDsAndTypes(ids, types);
    if (record.destroyed == nullptr || record.destroyed->empty())
        return;
    size_t kept = 0;
    for (size_t i = 0; first + i < ids.size(); ++i)
        if (!IsOnDestroyedList(record, ids[first + i]))
        {
            ids[first + kept] = ids[first + i];
            // kept advances here, after the id line has used it; moving the increment up would
            // shift the classes by one against their ids.
            types[firstType + kept++] = types[firstType + i];
        }
    ids.resize_uninitialized(first + kept);
    types.resize_uninitialized(firstType + kept);
}

const TypeRecord* StoredObjectManager::FindStreamObjectType(const EngineString& path, int64_t localID)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    const StreamRecord& record = OpenStream(index);
    return record.file != nullptr ? record.file->GetObjectClassIfPresent(localID) : nullptr;
}

// Finds the class from the file's object table without producing the object, though the file may
// be opened for it. Null stands for an id without a mapping, a file that does not open, or an
// object that is not present.
const TypeRecord* StoredObjectManager::GetStoredObjectType(int32_t instanceID)
{
    MutexAutoLock lock(m_FileLock);
    StoredObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToIdentifier(instanceID, identifier) || identifier.serializedFileIndex == -1)
        return nullptr;
    const StreamRecord& record = OpenStream(identifier.serializedFileIndex);
    return record.file != nullptr ? record.file->GetObjectClassIfPresent(identifier.localID) : nullptr;
}

void StoredObjectManager::GetStoredObjectTypes(const dynamic_array<int32_t>& ids, dynamic_array<const TypeRecord*>& types)
{
    // Held across the loop so that the answers belong to one state of the mappings;
    // GetStoredObjectType takes the same lock again inside. One entry is added per id, null
    // included, so types lines up with ids.
    MutexAutoLock lock(m_FileLock);
    for (int32_t id : ids)
        types.push_back(GetStoredObjectType(id));
}

void StoredObjectManager::GetStoredObjectTypesAndIdentifiers(const dynamic_array<int32_t>& ids, dynamic_array<const TypeRecord*>& types,
    dynamic_array<StoredObjectIdentifier>& identifiers)
{
    MutexAutoLock lock(m_FileLock);
    for (int32_t id : ids)
    {
        StoredObjectIdentifier identifier;
        m_Remapper.InstanceIDToIdentifier(id, identifier);
        const TypeRecord* type = GetStoredObjectType(id);
        types.push_back(type);
        // An id without a class gets a default identifier even if it was mapped, so the two output
        // arrays agree on which ids were found.
        identifiers.push_back(type != nullptr ? identifier : StoredObjectIdentifier());
    }
}

// Instance ids ---------------------------------------------------------------------

int32_t StoredObjectManager::GetInstanceIDFromPathAndLocalID(const EngineString& path, int64_t localID)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    // Asks for the mapping without opening the file, so a returned id does not show that the
    // object exists.
    return m_Remapper.IdentifierToInstanceID(StoredObjectIdentifier{index, localID});
}

bool StoredObjectManager::InstanceIDToIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier)
{
    MutexAutoLock lock(m_FileLock);
    return m_Remapper.InstanceIDToIdentifier(instanceID, identifier);
}

// The variant without a lock, for code that already holds the file lock, such as the load loops.
bool StoredObjectManager::LookUpIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier) const
{
    return m_Remapper.InstanceIDToIdentifier(instanceID, identifier);
}

// Keeps the table sorted by key with one entry per key, which FindFileIDEntry's binary search
// needs. Setting a key that is present replaces its value.
void StoredObjectManager::SetFileIDEntry(FileIDTable& table, int32_t key, int32_t value)
{
    FileIDPair* position =
        std::lower_bound(table.begin(), table.end(), key, [](const FileIDPair& entry, int32_t probe) { return entry.key < probe; });
    if (position != table.end() && position->key == key)
        position->value = value;
    else
        table.insert(position, FileIDPair{key, value});
}

const StoredObjectManager::FileIDPair* StoredObjectManager::FindFileIDEntry(const FileIDTable& table, int32_t key)
{
    const FileIDPair* position =
        std::lower_bound(table.begin(), table.end(), key, [](const FileIDPair& entry, int32_t probe) { return entry.key < probe; });
    return position != table.end() && position->key == key ? position : nullptr;
}

// Fills both directions between a file's own numbering and the stream indexes. Local numbers start
// at 1 for the externals, and 0 is the file itself. For file 5 with externals at streams 8 and 2,
// local to global is 0 to 5, 1 to 8, 2 to 2, and global to local is the reverse.
void StoredObjectManager::BuildExternalTables(int32_t serializedFileIndex)
{
    MutexAutoLock lock(m_FileLock);
    SerializedFile* file = m_Records[serializedFileIndex].file;
    if (file == nullptr)
        return;
    const size_t count = file->GetExternalCount();
    for (size_t k = 1; k <= count; ++k)
    {
        // Resolved before the tables are indexed, because registering a new path appends to those
        // same lists.
        const int32_t global = AddStreamPath(file->GetExternal(k - 1), true);
        SetFileIDEntry(m_LocalToGlobal[serializedFileIndex], int32_t(k), global);
        SetFileIDEntry(m_GlobalToLocal[serializedFileIndex], global, int32_t(k));
    }
    // Written after the externals, so a file that lists itself as an external is still numbered 0.
    SetFileIDEntry(m_GlobalToLocal[serializedFileIndex], serializedFileIndex, 0);
    SetFileIDEntry(m_LocalToGlobal[serializedFileIndex], 0, serializedFileIndex);
}

// Turns a reference stored in a file into an instance id, with -1 standing for the file now being
// read. With file 5 as above, local file 1 and identifier 40 lead to stream 8, object 40. An
// identifier of 0 or an unlisted file number gives 0, the null reference.
void StoredObjectManager::FileReferenceToInstanceIDInFile(int32_t serializedFileIndex, const LocalFileReference& reference, int32_t& instanceID)
{
    instanceID = 0;
    if (reference.localIdentifierInFile == 0)
        return;
    const int32_t file = serializedFileIndex == -1 ? m_ActiveReadFile : serializedFileIndex;
    int32_t target = file;
    if (reference.localFileIndex != 0)
    {
        if (file < 0 || size_t(file) >= m_LocalToGlobal.size())
            return;
        const FileIDPair* entry = FindFileIDEntry(m_LocalToGlobal[file], reference.localFileIndex);
        if (entry == nullptr)
            return;
        target = entry->value;
    }
    instanceID = m_Remapper.IdentifierToInstanceID(StoredObjectIdentifier{target, reference.localIdentifierInFile});
}

void StoredObjectManager::FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID)
{
    FileReferenceToInstanceIDInFile(-1, reference, instanceID);
}

// The reverse step while a file is written: finds the number that the written file uses for the
// target's stream. An id of 0, an unmapped id, or a call with no file being written leaves the
// reference empty.
void StoredObjectManager::InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference)
{
    reference = LocalFileReference();
    StoredObjectIdentifier identifier;
    if (instanceID == 0 || !m_Remapper.InstanceIDToIdentifier(instanceID, identifier))
        return;
    const int32_t written = m_ActiveWriteFile;
    if (written < 0 || size_t(written) >= m_Records.size())
        return;
    if (const FileIDPair* entry = FindFileIDEntry(m_GlobalToLocal[written], identifier.serializedFileIndex))
    {
        reference.localFileIndex = entry->value;
        reference.localIdentifierInFile = identifier.localID;
        return;
    }
    SerializedFile* file = m_Records[written].file;
    if (file == nullptr)
        return;
    file->AppendExternal(GetStreamExternalReference(identifier.serializedFileIndex));
    // The count after the append is the new number, since externals are numbered from 1: a file
    // that had two now has three, and the new one is 3. Both tables are updated at once, so the
    // next reference to that stream finds it and adds no second external.
    const int32_t local = int32_t(file->GetExternalCount());
    SetFileIDEntry(m_GlobalToLocal[written], identifier.serializedFileIndex, local);
    SetFileIDEntry(m_LocalToGlobal[written], local, identifier.serializedFileIndex);
    reference.localFileIndex = local;
    reference.localIdentifierInFile = identifier.localID;
}

// Drops the id mappings of the stream and leaves its file open if it was. The result says whether
// the path was known, not whether something was removed.
bool StoredObjectManager::ForgetStreamMappings(const EngineString& path)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, false);
    if (index == -1)
        return false;
    dynamic_array<int32_t> removed(kMemTempAlloc);
    m_Remapper.RemoveStream(index, removed);
    return true;
}

void StoredObjectManager::CollectLoadedInstanceIDsOfStream(const EngineString& path, std::set<int32_t>& out)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, false);
    if (index != -1)
        m_Remapper.CollectLoadedInstanceIDs(index, out);
}

// Unlike the function above, this opens the file and asks for an id for each object in it, so
// objects without a mapping get one here.
void StoredObjectManager::CollectInstanceIDsOfStream(const EngineString& path, std::set<int32_t>& out)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    dynamic_array<int64_t> localIDs(kMemTempAlloc);
    GetLocalIDsOfStream(path, localIDs);
    for (int64_t localID : localIDs)
        if (const int32_t id = m_Remapper.IdentifierToInstanceID(StoredObjectIdentifier{index, localID}))
            out.insert(id);
    // Adds ids the remapper holds for the stream that the walk over the file did not give; the set
    // drops the repeats.
    m_Remapper.CollectLoadedInstanceIDs(index, out);
}

// The player's path table ------------------------------------------------------------

struct PlayerStoredObjectManager::PathTable
{
    // Lowered path -> index, ordered by the bytes of the lowered path.
    std::map<std::string, int32_t> byLoweredPath;
    // The path as first registered, at position = index.
    std::deque<EngineString> paths;
};

PlayerStoredObjectManager::PlayerStoredObjectManager()
    : m_Paths(QUARN_NEW(PathTable, kMemManager)())
{
}

PlayerStoredObjectManager::~PlayerStoredObjectManager()
{
    // The base destructor runs after this and must not ask for a path; it works from the records
    // alone.
    QuarnDelete(m_Paths, kMemManager);
}

int32_t PlayerStoredObjectManager::AddStreamPath(const ExternalFileReference& reference, bool create)
{
    return AddStreamPathInternal(reference.pathName, create);
}

// Paths that differ only in case share one index, and the first spelling is the one kept: if
// "Data/A" was given 3, "data/a" also answers 3 and GetStreamPath(3) still returns "Data/A".
// Entries are not removed, so an index stays good for the life of the manager. With create false,
// an unknown path gives -1 and adds nothing.
int32_t PlayerStoredObjectManager::AddStreamPathInternal(const EngineString& path, bool create)
{
    const EngineString lowered = ToLower(path);
    std::string key(lowered.c_str(), lowered.size());
    auto found = m_Paths->byLoweredPath.find(key);
    if (found != m_Paths->byLoweredPath.end())
        return found->second;
    if (!create)
        return -1;
    const int32_t index = int32_t(m_Paths->paths.size());
    m_Paths->byLoweredPath.emplace(std::move(key), index);
    m_Paths->paths.push_back(path);
    // Done before the index is handed out, so a caller can use it on m_Records at once, as
    // OpenStreamFromFile does.
    AppendStreamRecord();
    return index;
}

EngineString PlayerStoredObjectManager::GetStreamPath(int32_t index)
{
    // The index has to be one that AddStreamPathInternal gave out; OpenStream checks its range
    // before asking.
    return m_Paths->paths[size_t(index)];
}

SerializedFile::ExternalFileReference PlayerStoredObjectManager::GetStreamExternalReference(int32_t index)
{
    ExternalFileReference reference;
    reference.pathName = m_Paths->paths[size_t(index)];
    return reference;
}

// The process-wide instance ------------------------------------------------------------

void CreateStoredObjectManager()
{
    // Awake queues built on a loading thread read the execution-order table, which
    // must exist before that thread starts.
    CreateExecutionOrderTable();
    s_Manager = QUARN_NEW(PlayerStoredObjectManager, kMemManager)();
    SetStoredObjectAccess(s_Manager);
    RegisterAllTypeConversions();
}

// Valid between creation and destruction of the manager; code that may run outside that time uses
// GetStoredObjectManagerPtr and tests for null.
StoredObjectManager& GetStoredObjectManager()
{
    return *s_Manager;
}

StoredObjectManager* GetStoredObjectManagerPtr()
{
    return s_Manager;
}

void DestroyStoredObjectManager()
{
    if (s_Manager == nullptr)
        return;
    // The access pointer is cleared only while it still names this manager, so one that was
    // installed in its place stays. This comes before the delete, so the pointer does not outlive
    // the object.
    if (GetStoredObjectAccess() == s_Manager)
        SetStoredObjectAccess(nullptr);
    QuarnDelete(s_Manager, kMemManager);
    s_Manager = nullptr;
}

// The object half of the stored-object manager: producing stored objects, reading
// them into the pending table, loading on demand and in bulk, integrating them into
// the instance-id table through an awake queue, detaching and re-reading them.
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/utilities/ManagedReference.h"

#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/ScriptHost.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/ThreadScriptingContext.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <climits>

// A bucket that grows, for instance through a new field, stops the build here. The size counts
// because ReadPreallocatedObjects and AddPendingToQueue walk the table bucket by bucket and
// ReservePending sets aside room for whole loads.
static_assert(sizeof(StoredObjectManager::PendingObjectTable::Bucket) == 24, "a pending-table bucket is tag, id, object and the read flags");

namespace
{
constexpr int32_t kReadModeFromFile = 1;
constexpr size_t kPreallocatedListCapacity = 100;

// These hooks are process-wide and are set by the two setters below without a lock, so they belong
// in place before loading starts. While s_ScriptBinding is null, ProduceObject treats a script
// component like other types and looks for a host attribute instead.
const TypeRecord* s_ScriptComponentType = nullptr;
ScriptBindingFunction s_ScriptBinding = nullptr;
ScriptHostBindingFunction s_ScriptHostBinding = nullptr;

// Pairs an id with its place on disk, so that a batch can be sorted by place and still be read by
// id. In LoadObjectList an instanceID of 0 marks an entry to skip.
struct IdentifiedID
{
    StoredObjectIdentifier identifier;
    int32_t instanceID;
};

bool ByIdentifier(const IdentifiedID& a, const IdentifiedID& b)
{
    return a.identifier < b.identifier;
}

// The instance-id table's object, under the table's lock.
Object* FindRegisteredObjectLocked(int32_t instanceID)
{
    InstanceIDTableLock lock;
    InstanceIDTable* table = GetInstanceIDTable();
    return table != nullptr ? table->Find(instanceID) : nullptr;
}

// FindOrLoadObject and IntegratePendingObject call this while holding the pending lock, which
// makes the table lock the inner one of the two. Code that holds the table lock must therefore not
// go on to take the pending lock.
void InsertIntoInstanceIDTable(Object* object)
{
    InstanceIDTableLock lock;
    Object::RegisterInstanceIDNoLock(object);
}
}

// Producing and reading -----------------------------------------------------------------

void SetScriptBindingFunction(const TypeRecord* scriptComponentType, ScriptBindingFunction function)
{
    s_ScriptComponentType = scriptComponentType;
    s_ScriptBinding = function;
}

void SetScriptHostBindingFunction(ScriptHostBindingFunction function)
{
    s_ScriptHostBinding = function;
}

// Makes the object without its data: class, script reference and memory label come from the file,
// and the new object is then tied to its script or managed wrapper. The result is null when the
// file cannot describe the object or the class cannot be produced. Entering the object in the
// pending table is left to GetOrProducePending.
Object* StoredObjectManager::ProduceObject(SerializedFile& file, int32_t serializedFileIndex, int64_t localID, int32_t instanceID)
{
    const TypeRecord* type = nullptr;
    SerializedFile::ScriptReference script;
    MemoryLabel label;
    if (!file.GetObjectCreationInfo(localID, type, script, label))
        return nullptr;
    Object* object = Object::Produce(&Object::s_TypeRecord, type, instanceID, label, CreationMode::Deferred);
    if (object == nullptr)
    {
        if (type == nullptr)
            LogMessage("Could not produce class with NULL type.", 0, __FILE__, __LINE__, 1);
        else
            LogMessage(FormatString("Could not produce class with ID %d.", type->persistentTypeID).c_str(), 0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    // Objects with a script reference (script components, and the script hosts their
    // class's attribute yields) are bound to their script before their data is read;
    // without one, a produce callback may hand over an existing managed object.
    if (script.localID != 0)
    {
        const bool scriptComponent = s_ScriptBinding != nullptr && type->IsDerivedFrom(s_ScriptComponentType);
        ScriptHost* host = nullptr;
        // A host is looked for only when the object is not bound as a script component, so the two
        // bindings exclude each other. A type that is neither keeps its script reference unused.
        if (!scriptComponent)
            if (const ScriptHostAttribute* attribute = FindScriptHostAttribute(*type); attribute != nullptr && attribute->getHost != nullptr)
                host = attribute->getHost(*object);
        if (scriptComponent || host != nullptr)
        {
            // Nothing is loaded here: a script neither pending nor loaded is missing.
            int32_t scriptID = 0;
            // The file index is passed explicitly because m_ActiveReadFile does not yet name this
            // file. Production comes before the read, and during a preallocation the active file
            // is the one holding the reference, which may be another file.
            FileReferenceToInstanceIDInFile(serializedFileIndex, LocalFileReference{script.fileIndex, script.localID}, scriptID);
            // Entries in whatever state will do, since a script that is produced but still unread
            // already has the address it will keep.
            Object* scriptObject = FindPendingObjectAnyState(scriptID);
            if (scriptObject == nullptr)
                scriptObject = FindRegisteredObjectLocked(scriptID);
            if (scriptComponent)
            {
                void* existing =
                    m_ProduceCallback != nullptr ? m_ProduceCallback(m_ProduceCallbackUserData, instanceID, type, object, scriptID) : nullptr;
                s_ScriptBinding(object, scriptID, scriptObject, existing);
            }
            else
            {
                host->SetScriptInstanceID(scriptID);
                if (s_ScriptHostBinding != nullptr)
                    s_ScriptHostBinding(*host, scriptObject);
            }
        }
    }
    else if (m_ProduceCallback != nullptr)
    {
        if (void* managed = m_ProduceCallback(m_ProduceCallbackUserData, instanceID, type, object, 0))
        {
            // Bound both ways: the wrapper, unbound when its old object went, names the
            // new one, so scripts holding it see the new object.
            object->SetManagedWrapper(static_cast<ManagedObjectPtr>(managed));
            if (const ScriptingHandleFunctions* functions = GetScriptingHandleFunctions())
                functions->setNativeObjectPointer(static_cast<ManagedObjectPtr>(managed), object);
        }
    }
    return object;
}

// Keeps m_PreallocatedCount equal to the number of entries whose readRequested is false.
// Preallocating A and B gives 2, a read request for A gives 1, and a second request for A leaves
// it at 1. ReadPreallocatedObjects stops at 0, so a missed update would end it too early or send
// it searching for nothing.
StoredObjectManager::PendingObject* StoredObjectManager::GetOrProducePending(SerializedFile& file, int32_t serializedFileIndex, int64_t localID,
    int32_t instanceID, bool requestRead)
{
    MutexAutoLock lock(m_PendingLock);
    if (PendingObject* entry = m_Pending.Find(instanceID))
    {
        if (requestRead && !entry->readRequested)
        {
            entry->readRequested = true;
            --m_PreallocatedCount;
        }
        return entry;
    }
    // Producing under the pending lock keeps two threads from making two objects for one id.
    // ProduceObject takes the same lock again through FindPendingObjectAnyState, so the lock has
    // to be recursive.
    Object* object = ProduceObject(file, serializedFileIndex, localID, instanceID);
    if (object == nullptr)
        return nullptr;
    if (!requestRead)
        ++m_PreallocatedCount;
    // The pointer leads into the table's own storage and holds only until the table changes.
    // ReadIntoPendingLocked therefore copies the object pointer out at once and finds the entry
    // again after the read.
    return &m_Pending.FindOrInsert(instanceID, PendingObject{object, instanceID, false, false, requestRead});
}

SerializedFile* StoredObjectManager::GetStreamIfObjectAvailable(int32_t serializedFileIndex, int64_t localID)
{
    MutexAutoLock lock(m_FileLock);
    return StreamIfObjectAvailableLocked(serializedFileIndex, localID);
}

// Opens the file if needed, with the file lock held by the caller. The answer is null when the
// index is out of range, the file does not open, the object is not in it, or the object is on the
// destroyed list; that last test keeps a destroyed object from being loaded again.
SerializedFile* StoredObjectManager::StreamIfObjectAvailableLocked(int32_t serializedFileIndex, int64_t localID)
{
    if (serializedFileIndex < 0 || size_t(serializedFileIndex) >= GetStreamRecordCount())
        return nullptr;
    const StreamRecord& record = OpenStream(serializedFileIndex);
    if (record.file == nullptr || !record.file->HasObject(localID) || IsOnDestroyedList(record, localID))
        return nullptr;
    return record.file;
}

Object* StoredObjectManager::ReadObjectIntoPending(int32_t instanceID, const StoredObjectIdentifier& identifier, SerializedFile* file,
    bool persistent)
{
    MutexAutoLock lock(m_FileLock);
    return ReadIntoPendingLocked(instanceID, identifier, file, persistent);
}

// The bulk loads hold the file lock throughout, so their reads do not take it again
// for every object.
Object* StoredObjectManager::ReadIntoPendingLocked(int32_t instanceID, const StoredObjectIdentifier& identifier, SerializedFile* file,
    bool persistent)
{
    // A caller that passes the file skips the presence and destroyed-list tests, as
    // LoadStreamObjects does for the one file it has open. With null, the file is looked up and
    // tested here.
    if (file == nullptr)
        file = StreamIfObjectAvailableLocked(identifier.serializedFileIndex, identifier.localID);
    if (file == nullptr)
        return nullptr;
    // An object that was preallocated earlier is reused, so pointers already handed out by
    // GetOrPreallocateObject stay right and the data arrives behind them.
    PendingObject* entry = GetOrProducePending(*file, identifier.serializedFileIndex, identifier.localID, instanceID, true);
    if (entry == nullptr)
        return nullptr;
    Object* object = entry->object;

    // The active read file is also the recursion guard of FindOrLoadObject; reads
    // nest (a read may preallocate, never read), so the previous value is restored.
    const int32_t previous = m_ActiveReadFile;
    m_ActiveReadFile = identifier.serializedFileIndex;
    TypeTree* storedTree = nullptr;
    bool readThroughTree = false;
    file->ReadObject(identifier.localID, kReadModeFromFile, persistent, &storedTree, &readThroughTree, *object);
    m_ActiveReadFile = previous;

    MutexAutoLock pendingLock(m_PendingLock);
    // The entry is searched for again because the read may have preallocated other objects, and a
    // table that grows moves its buckets.
    if (PendingObject* again = m_Pending.Find(instanceID))
    {
        again->object->AwakeOnLoadThread();
        again->readThroughTree = readThroughTree;
        // Set last and under the lock, so that FindOrLoadObject and IntegratePendingObject, which
        // test this flag, do not take an object that is still being filled.
        again->readDone = true;
    }
    return object;
}

// Reads one object and leaves it pending for the caller to integrate. An entry whose read was
// already requested is returned as it stands, while a merely preallocated one goes on to be read.
Object* StoredObjectManager::ReadObjectNow(int32_t instanceID)
{
    MutexAutoLock lock(m_FileLock);
    {
        MutexAutoLock pendingLock(m_PendingLock);
        if (PendingObject* entry = m_Pending.Find(instanceID))
            if (entry->readRequested)
                return entry->object;
    }
    StoredObjectIdentifier identifier;
    if (!LookUpIdentifier(instanceID, identifier))
        return nullptr;
    return ReadIntoPendingLocked(instanceID, identifier, nullptr, true);
}

// Works in passes, because reading an object can preallocate the objects it refers to. If B is
// waiting and refers to C and D, the first pass reads B, the second reads C and D, and the count
// is then 0 and the loop ends. The bulk loads call this last, so that references are filled before
// integration.
void StoredObjectManager::ReadPreallocatedObjects()
{
    MutexAutoLock lock(m_FileLock);
    dynamic_array<IdentifiedID> preallocated(kMemTempAlloc);
    preallocated.reserve(kPreallocatedListCapacity);
    for (;;)
    {
        preallocated.clear();
        {
            MutexAutoLock pendingLock(m_PendingLock);
            if (m_PreallocatedCount == 0)
                return;
            // The ids are gathered first and read afterwards, since a read can add entries and the
            // table must not change while it is walked.
            m_Pending.ForEach([&](auto& bucket) {
                if (!bucket.value.readRequested)
                    preallocated.push_back(IdentifiedID{StoredObjectIdentifier(), bucket.key});
            });
        }
        if (preallocated.empty())
            return;
        for (IdentifiedID& entry : preallocated)
            if (!LookUpIdentifier(entry.instanceID, entry.identifier))
                entry.identifier = StoredObjectIdentifier();
        std::sort(preallocated.begin(), preallocated.end(), ByIdentifier);
        for (const IdentifiedID& entry : preallocated)
        {
            // An index of -1 belongs to a default identifier, which the lookup loop above stores
            // for ids that have no mapping.
            if (entry.identifier.serializedFileIndex != -1
                && ReadIntoPendingLocked(entry.instanceID, entry.identifier, nullptr, true) != nullptr)
                continue;
            // The id lost its identifier or its object since it was preallocated. A
            // reader may already hold the object's pointer, so it is kept, unread,
            // and integrated with the rest instead of being read again forever.
            MutexAutoLock pendingLock(m_PendingLock);
            PendingObject* pending = m_Pending.Find(entry.instanceID);
            if (pending != nullptr && !pending->readRequested)
            {
                pending->readRequested = true;
                pending->readDone = true;
                --m_PreallocatedCount;
            }
        }
    }
}

// Finding objects ---------------------------------------------------------------------

Object* StoredObjectManager::FindOrLoadObject(int32_t instanceID)
{
    // A pending entry that is fully read is integrated by itself; otherwise the object is read and
    // everything pending is integrated with it. The instance-id table is not searched, so this is
    // for ids the caller did not find there.
    m_PendingLock.Lock();
    if (PendingObject* entry = m_Pending.Find(instanceID))
    {
        if (entry->readDone)
        {
            Object* object = entry->object;
            m_Pending.Erase(instanceID);
            // The object leaves one table and enters the other under a single hold of the pending
            // lock. GetOrPreallocateObject searches both under that lock and so finds it in one of
            // them.
            InsertIntoInstanceIDTable(object);
            m_PendingLock.Unlock();
            // Awake runs after the lock is released, so the work it does, which may include
            // loading, does not hold up threads waiting for the pending table.
            ThreadScriptingContextClearScope noContext;
            object->Awake(kAwakeFromLoad);
            return object;
        }
    }
    m_PendingLock.Unlock();

    MutexAutoLock lock(m_FileLock);
    // The file lock admits its own thread again while other threads wait for the read to end, so
    // an active file seen here means this thread is inside a ReadObject call. Going on would
    // integrate the pending table, and with it an object that is only half filled.
    if (m_ActiveReadFile != -1)
    {
        LogMessage("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes may "
                   "not load objects either. See stacktrace.)",
            0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    Object* object = ReadObjectNow(instanceID);
    // The read may have preallocated objects that this one refers to. They are read and integrated
    // before the caller gets the pointer.
    if (object != nullptr)
        LoadAndIntegratePending();
    return object;
}

// Gives a reference its pointer without reading data: the registered object, the pending one in
// whatever state, or a newly produced one that is counted for ReadPreallocatedObjects. This lets a
// read meet references without nesting another read, and lets two objects refer to each other.
// Null means the id has no identifier or its file has no such object.
Object* StoredObjectManager::GetOrPreallocateObject(int32_t instanceID)
{
    MutexAutoLock pendingLock(m_PendingLock);
    if (Object* object = FindRegisteredObjectLocked(instanceID))
        return object;
    if (PendingObject* entry = m_Pending.Find(instanceID))
        return entry->object;
    MutexAutoLock lock(m_FileLock);
    StoredObjectIdentifier identifier;
    if (!LookUpIdentifier(instanceID, identifier))
        return nullptr;
    SerializedFile* file = GetStreamIfObjectAvailable(identifier.serializedFileIndex, identifier.localID);
    if (file == nullptr)
        return nullptr;
    PendingObject* entry = GetOrProducePending(*file, identifier.serializedFileIndex, identifier.localID, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

Object* StoredObjectManager::FindPendingObject(int32_t instanceID)
{
    MutexAutoLock lock(m_PendingLock);
    const PendingObject* entry = m_Pending.Find(instanceID);
    return entry != nullptr && entry->readDone ? entry->object : nullptr;
}

Object* StoredObjectManager::FindPendingObjectAnyState(int32_t instanceID)
{
    MutexAutoLock lock(m_PendingLock);
    const PendingObject* entry = m_Pending.Find(instanceID);
    return entry != nullptr ? entry->object : nullptr;
}

// Sets to 0 the ids that need no load and leaves the others in their positions, so arrays that run
// parallel to ids still match. With 12 pending, {10, 12, 14} becomes {10, 0, 14}. An entry that is
// preallocated but unread is zeroed too; the ReadPreallocatedObjects call that ends each bulk load
// reads it.
void StoredObjectManager::FilterNotLoaded(int32_t* ids, int32_t count)
{
    {
        MutexAutoLock lock(m_PendingLock);
        for (int32_t i = 0; i < count; ++i)
            if (ids[i] != 0 && m_Pending.Find(ids[i]) != nullptr)
                ids[i] = 0;
    }
    InstanceIDTableLock lock;
    InstanceIDTable* table = GetInstanceIDTable();
    if (table == nullptr)
        return;
    // Ids being loaded are mostly not in the table, and each miss probes a random
    // bucket: fetching a few ids ahead lets those misses overlap.
    constexpr int32_t kAhead = 16;
    for (int32_t i = 0; i < count; ++i)
    {
        // The bound keeps the look-ahead inside the array: with 20 ids, turns 0 to 3 fetch for ids
        // 16 to 19 and the last 16 turns fetch nothing.
        if (i + kAhead < count && ids[i + kAhead] != 0)
            table->Prefetch(ids[i + kAhead]);
        if (ids[i] != 0 && table->Find(ids[i]) != nullptr)
            ids[i] = 0;
    }
}

// Bulk loads -------------------------------------------------------------------------

void StoredObjectManager::ReservePending(const int32_t* ids, int32_t count)
{
    uint32_t toRead = 0;
    for (int32_t i = 0; i < count; ++i)
        toRead += ids[i] != 0 ? 1u : 0u;
    // The table is freed whenever everything pending is integrated, so without this a
    // bulk load would grow it from its first 64 buckets, doubling a dozen times.
    MutexAutoLock pendingLock(m_PendingLock);
    // The figure is a total that includes what is already pending: 10 entries and 300 ids to read
    // ask for 310.
    m_Pending.Reserve(m_Pending.size() + toRead);
}

// Reads the listed objects into the pending table and leaves their integration to a later call.
// Filtering works on a copy, so the caller's array is not changed.
void StoredObjectManager::LoadObjectList(const int32_t* ids, int32_t count, LoadProgress& progress, bool sortByFile)
{
    if (count <= 0)
        return;
    MutexAutoLock lock(m_FileLock);
    dynamic_array<int32_t> filtered(kMemTempAlloc);
    filtered.assign(ids, ids + count);
    FilterNotLoaded(filtered.data(), count);
    dynamic_array<IdentifiedID> entries(kMemTempAlloc);
    entries.reserve(size_t(count));
    for (int32_t id : filtered)
    {
        StoredObjectIdentifier identifier;
        const bool known = id != 0 && LookUpIdentifier(id, identifier);
        // Ids that are zero, already loaded or unmapped stay in the list with id 0, so that
        // progress.Step still runs once for each requested id.
        entries.push_back(IdentifiedID{identifier, known ? id : 0});
    }
    if (sortByFile)
        std::sort(entries.begin(), entries.end(), ByIdentifier);
    ReservePending(filtered.data(), count);
    for (const IdentifiedID& entry : entries)
    {
        progress.Step();
        if (entry.instanceID == 0)
            continue;
        if (Object* object = ReadIntoPendingLocked(entry.instanceID, entry.identifier, nullptr, true))
            progress.NotifyObjectRead(object);
    }
    ReadPreallocatedObjects();
}

// Returns true when the file cannot be opened and false after a load. With a count of -1 the
// file's own object list is used and the ids stay inside this call; otherwise ids receives the
// instance id for each local id, or 0 where FilterNotLoaded found the object already there. The
// objects are left pending.
bool StoredObjectManager::LoadStreamObjects(const EngineString& path, const int64_t* localIDs, int32_t* ids, int32_t count, bool sceneMode,
    LoadProgress& progress)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t index = AddStreamPathInternal(path, true);
    SerializedFile* file = OpenStream(index).file;
    if (file == nullptr)
        return true;

    dynamic_array<int64_t> allLocalIDs(kMemTempAlloc);
    dynamic_array<int32_t> allIDs(kMemTempAlloc);
    if (count == -1)
    {
        GetLocalIDsOfStream(path, allLocalIDs);
        count = int32_t(allLocalIDs.size());
        progress.totalCount += float(count);
        allIDs.resize_initialized(size_t(count), 0);
        localIDs = allLocalIDs.data();
        ids = allIDs.data();
    }

    // The scene mode gives local id x the id first + 2x of a reserved range and keeps
    // the objects out of the maps. Local ids the range cannot hold (negative ones, or
    // a range that would pass the largest positive id) load with ordinary mappings
    // instead, removed again when the load ends, so no id lands outside its file.
    bool useRange = false;
    int32_t first = 0;
    int32_t last = 0;
    // Taken before this load hands out ids, so that an id above it is known to be new. Both the
    // allNew test and the removal of temporary scene mappings rest on this.
    const int32_t highestBefore = m_Remapper.GetHighestInstanceID();
    if (sceneMode)
    {
        int64_t largest = 0;
        bool negative = false;
        for (int32_t j = 0; j < count; ++j)
        {
            largest = std::max(largest, localIDs[j]);
            negative = negative || localIDs[j] < 0;
        }
        useRange = !negative && m_Remapper.ReserveRange(largest, index, first, last);
    }
    if (useRange)
    {
        // With first at 1000, local ids 1, 2 and 5 become 1002, 1004 and 1010. The sum is computed
        // in 64 bits, and the cast fits because ReserveRange accepted the largest local id.
        for (int32_t j = 0; j < count; ++j)
            ids[j] = int32_t(first + 2 * localIDs[j]);
    }
    else
    {
        // A file mapped for the first time maps all its objects here: grow the map
        // once. Its first and last objects unmapped tell it apart from a reload.
        if (count > 0 && !m_Remapper.IsMapped(StoredObjectIdentifier{index, localIDs[0]})
            && !m_Remapper.IsMapped(StoredObjectIdentifier{index, localIDs[count - 1]}))
            m_Remapper.ReserveMappings(index, localIDs, size_t(count));
        bool allNew = true;
        for (int32_t j = 0; j < count; ++j)
        {
            ids[j] = m_Remapper.IdentifierToInstanceID(StoredObjectIdentifier{index, localIDs[j]});
            allNew = allNew && ids[j] > highestBefore;
        }
        // Ids handed out by this call were unknown until now: no object can be
        // pending or registered under them (objects made at run time get negative
        // ids), so only a load that met known ids looks them up.
        if (!allNew)
            FilterNotLoaded(ids, count);
    }
    ReservePending(ids, count);

    for (int32_t j = 0; j < count; ++j)
    {
        progress.Step();
        if (ids[j] == 0)
            continue;
        // Scene objects are read as not persistent and the others as persistent.
        // DetachObjectFromStream uses that difference and leaves objects that are not persistent
        // alone.
        if (Object* object = ReadIntoPendingLocked(ids[j], StoredObjectIdentifier{index, localIDs[j]}, file, !sceneMode))
            progress.NotifyObjectRead(object);
    }
    // Has to run while the range or the temporary mappings still stand, because it turns the
    // preallocated ids back into identifiers through them.
    ReadPreallocatedObjects();
    if (useRange)
        m_Remapper.ClearRange();
    else if (sceneMode)
        m_Remapper.RemoveStreamMappingsAbove(index, highestBefore);
    return false;
}

bool StoredObjectManager::LoadAllObjectsOfStream(const EngineString& path)
{
    // Loads the whole file and integrates it at once, returning true on failure. ids and localIDs
    // correspond by position, which is why loaded ids are zeroed in place and not removed.
    // Integration runs even if the file did not open, and takes in whatever else is pending.
    m_FileLock.Lock();
    m_FileLock.Lock();
    bool failed = true;
    const int32_t index = AddStreamPathInternal(path, true);
    SerializedFile* file = OpenStream(index).file;
    if (file != nullptr)
    {
        dynamic_array<int64_t> localIDs(kMemTempAlloc);
        GetLocalIDsOfStream(path, localIDs);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.reserve(localIDs.size());
        for (int64_t localID : localIDs)
            ids.push_back(m_Remapper.IdentifierToInstanceID(StoredObjectIdentifier{index, localID}));
        FilterNotLoaded(ids.data(), int32_t(ids.size()));
        ReservePending(ids.data(), int32_t(ids.size()));
        for (size_t j = 0; j < ids.size(); ++j)
            if (ids[j] != 0)
                ReadIntoPendingLocked(ids[j], StoredObjectIdentifier{index, localIDs[j]}, file, true);
        ReadPreallocatedObjects();
        failed = false;
    }
    // The lock was taken twice, so this release leaves it held until integration is over.
    m_FileLock.Unlock();
    IntegrateAllPending();
    m_FileLock.Unlock();
    return failed;
}

// Integration --------------------------------------------------------------------------

void StoredObjectManager::AddPendingToQueue(LoadAwakeQueue& queue)
{
    // Called with the pending lock held. Entries are queued whether or not they have been read,
    // which is why LoadAndIntegratePending reads the preallocated ones first.
    queue.Reserve(m_Pending.size());
    m_Pending.ForEach([&](auto& bucket) {
        if (bucket.value.object != nullptr)
            queue.Add(*bucket.value.object);
    });
}

void StoredObjectManager::IntegrateAllPending()
{
    LoadAwakeQueue queue(kMemTempAlloc);
    {
        MutexAutoLock lock(m_PendingLock);
        AddPendingToQueue(queue);
        // Emptied before the objects awake, so entries that an Awake call adds are kept for a
        // later pass.
        m_Pending.Clear();
        m_PreallocatedCount = 0;
    }
    queue.SortByInstanceIDs();
    // The whole batch is registered before the first object awakes, so an Awake that looks up
    // another object of the batch finds it.
    queue.RegisterAll();
    queue.AwakeAllAfterLoad();
}

void StoredObjectManager::LoadAndIntegratePending()
{
    MutexAutoLock lock(m_PendingLock);
    // Awakening objects can bring in further pending entries, so the two steps repeat until the
    // table stays empty.
    while (!m_Pending.empty())
    {
        ReadPreallocatedObjects();
        IntegrateAllPending();
    }
}

Object* StoredObjectManager::IntegratePendingObject(int32_t instanceID)
{
    // The caller enters with the pending lock held, and both ways out release it. The null result
    // covers an id that is not pending as well as one whose read has not finished. Erasing through
    // the bucket saves a second search.
    PendingObjectTable::Bucket* bucket = m_Pending.FindLiveBucket(instanceID);
    if (bucket == nullptr || !bucket->value.readDone)
    {
        m_PendingLock.Unlock();
        return nullptr;
    }
    Object* object = bucket->value.object;
    m_Pending.EraseBucket(bucket);
    InsertIntoInstanceIDTable(object);
    m_PendingLock.Unlock();
    {
        ThreadScriptingContextClearScope noContext;
        object->Awake(kAwakeFromLoad);
    }
    return object;
}

// A hint that changes no state, meant to come shortly before IntegratePendingObject for the same
// id: it fetches the object's memory and the table bucket that registration will write. It takes
// no lock itself, though it searches the pending table.
void StoredObjectManager::PrefetchPendingObject(int32_t instanceID)
{
    const PendingObject* entry = m_Pending.Find(instanceID);
    if (entry == nullptr || entry->object == nullptr)
        return;
    OpenHashing::PrefetchForWriting(entry->object);
    if (const InstanceIDTable* table = GetInstanceIDTable())
        table->Prefetch(instanceID);
}

void StoredObjectManager::MovePendingToAwakeQueue(const int32_t* ids, int32_t count, LoadAwakeQueue& queue)
{
    // Hands the objects to the caller's queue without testing readDone and without registering
    // them, so both matters rest with the caller. An id that is unknown, or repeated and already
    // moved, is passed over.
    MutexAutoLock lock(m_PendingLock);
    queue.Reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
    {
        PendingObject* entry = m_Pending.Find(ids[i]);
        if (entry == nullptr)
            continue;
        if (entry->object != nullptr)
            queue.Add(*entry->object);
        // An entry that was still waiting for its read leaves the table here, so the count must
        // drop with it.
        if (!entry->readRequested)
            --m_PreallocatedCount;
        m_Pending.Erase(ids[i]);
    }
}

void StoredObjectManager::QueuePendingForIntegration(dynamic_array<int32_t>& idQueue)
{
    // The queue serves here to list the ids; nothing is registered or awoken. The entries stay
    // pending, so the ids can be passed one by one to IntegratePendingObject.
    LoadAwakeQueue queue(kMemTempAlloc);
    size_t count;
    {
        MutexAutoLock lock(m_PendingLock);
        count = m_Pending.size();
        AddPendingToQueue(queue);
    }
    idQueue.reserve(idQueue.size() + count);
    queue.AppendInstanceIDs(idQueue);
}

size_t StoredObjectManager::GetPendingCount()
{
    MutexAutoLock lock(m_PendingLock);
    return m_Pending.size();
}

// Lifetime ------------------------------------------------------------------------------

void StoredObjectManager::AddToDestroyedList(int32_t instanceID)
{
    // Runs under the file lock of DetachObjectFromStream and opens the file if it is closed. An
    // object without a mapping, or whose file does not open, is not recorded.
    StoredObjectIdentifier identifier;
    if (!LookUpIdentifier(instanceID, identifier) || identifier.serializedFileIndex == -1)
        return;
    StreamRecord& record = OpenStream(identifier.serializedFileIndex);
    if (record.file == nullptr)
        return;
    if (record.destroyed == nullptr)
        record.destroyed = QUARN_NEW(dynamic_array<int64_t>, kMemSerialization)(kMemSerialization);
    record.destroyed->push_back(identifier.localID);
}

void StoredObjectManager::DetachObjectFromStream(int32_t instanceID, int32_t mode)
{
    Object* object = FindInstanceIDInTable(instanceID);
    if (object != nullptr && !object->IsPersistent())
        return;
    MutexAutoLock lock(m_FileLock);
    // Comes before RemoveInstanceID, because the list entry is made from the identifier which that
    // call forgets.
    if (mode == 1)
        AddToDestroyedList(instanceID);
    m_Remapper.RemoveInstanceID(instanceID);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

// Reads the stored data into the existing object, so its address and instance id stay the same and
// pointers to it remain good. The pending table is used just for objects that the new data refers
// to.
bool StoredObjectManager::RereadObjectFromStream(Object& object)
{
    MutexAutoLock lock(m_FileLock);
    const int32_t instanceID = object.GetInstanceID();
    StoredObjectIdentifier identifier;
    if (!LookUpIdentifier(instanceID, identifier))
    {
        LogMessage("Trying to reload asset from disk that is not stored on disk", 0, __FILE__, __LINE__, 1, instanceID);
        return false;
    }
    SerializedFile* file = GetStreamIfObjectAvailable(identifier.serializedFileIndex, identifier.localID);
    if (file == nullptr)
    {
        LogMessage("Trying to reload asset but can't find object on disk", 0, __FILE__, __LINE__, 1, instanceID);
        return false;
    }
    const int32_t previous = m_ActiveReadFile;
    m_ActiveReadFile = identifier.serializedFileIndex;
    TypeTree* storedTree = nullptr;
    bool readThroughTree = false;
    file->ReadObject(identifier.localID, kReadModeFromFile, true, &storedTree, &readThroughTree, object);
    object.AwakeOnLoadThread();
    // Restored before Awake, which may load other objects: FindOrLoadObject refuses to load while
    // a file is marked as being read.
    m_ActiveReadFile = previous;
    {
        ThreadScriptingContextClearScope noContext;
        object.Awake(kAwakeFromLoad);
    }
    LoadAndIntegratePending();
    return true;
}

// Makes the same tests as StreamIfObjectAvailableLocked and also requires a known class that is
// not abstract. It may open the file but produces no object.
bool StoredObjectManager::IsObjectInStream(int32_t instanceID)
{
    MutexAutoLock lock(m_FileLock);
    StoredObjectIdentifier identifier;
    if (!LookUpIdentifier(instanceID, identifier) || identifier.serializedFileIndex == -1)
        return false;
    const StreamRecord& record = OpenStream(identifier.serializedFileIndex);
    if (record.file == nullptr || !record.file->HasObject(identifier.localID) || IsOnDestroyedList(record, identifier.localID))
        return false;
    const TypeRecord* type = record.file->FindObject(identifier.localID);
    return type != nullptr && !type->isAbstract;
}

void StoredObjectManager::SetProduceCallback(ProduceCallback callback, void* userData)
{
    m_ProduceCallback = callback;
    m_ProduceCallbackUserData = userData;
}

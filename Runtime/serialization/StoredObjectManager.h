#pragma once

#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/serialization/InstanceIDRemapper.h"
#include "Runtime/serialization/LoadProgress.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>

class LoadAwakeQueue;
class Object;
class ScriptHost;
class TypeTree;
struct TypeRecord;

// The single owner of every serialized file the player has open (a stream). It keeps
// the path table that gives each file path an index for the whole run, opens files
// on first need and closes them again, maps stored objects to instance ids and back,
// reads objects on demand or in bulk, holds them pending and integrates them.
//
// How to use it:
// - CreateStoredObjectManager at start-up installs the player implementation as the
//   object core's StoredObjectAccess; DestroyStoredObjectManager removes it.
// - Failures are logged and answered with false, null or an empty text; a missing
//   file is simply not opened.
// - Threads: the main thread and one loading thread. Locks, all recursive, in this
//   order: the file lock (path table, streams, tables, remapper and every read), the
//   pending lock (the pending-object table), the instance-id table's lock; the file
//   lock before the explicit-stream lock. The main thread takes the pending lock only
//   with a try-lock while it integrates a frame's portion.
// - Instance ids of stored objects survive unloading: a later dereference of the
//   same id loads the object again.
class StoredObjectManager : public StoredObjectAccess
{
public:
    typedef SerializedFile::ExternalFileReference ExternalFileReference;

    struct StreamRecord
    {
        SerializedFile* file = nullptr;
        int64_t highestLocalID = 0;
        // Local ids destroyed or made unpersistent at run time: treated as absent.
        dynamic_array<int64_t>* destroyed = nullptr;
        int32_t loadError = 0;
        // The last open found the file cut short (it was reported then, once).
        bool endsBeforeStatedSize = false;
    };

    // An entry takes 16 bytes and a table bucket 24, so a bulk load's table (262,144
    // buckets for 100,000 objects) is 6 MB. The stored type tree that a read hands
    // back is not kept: nothing here or later uses it, and the pointer alone would make
    // every bucket a third larger.
    struct PendingObject
    {
        Object* object;
        int32_t instanceID;
        bool readThroughTree;
        bool readDone;
        bool readRequested;
    };

    // Ids are placed by Jenkins' hash of the whole id, as in the instance-id table:
    // the table's order is the order in which a load of many objects wakes the
    // objects of one class, which scripts can see.
    typedef IntegerHashTraits<int32_t> PendingHashTraits;
    // The pending-object table: instance id -> entry, open addressing over the
    // object core's scheme; guarded by the pending lock.
    typedef OpenHashMap<int32_t, PendingObject, PendingHashTraits> PendingObjectTable;

    // Answers a managed object to adopt for a produced object, or null. scriptInstanceID
    // is the script a script component is about to be bound to (0 for other objects).
    typedef void* (*ProduceCallback)(void* userData, int32_t instanceID, const TypeRecord* type, Object* object, int32_t scriptInstanceID);

    ~StoredObjectManager() override;

    // The path table (callers hold the file lock).
    virtual int32_t AddStreamPath(const ExternalFileReference& reference, bool create) = 0;
    virtual int32_t AddStreamPathInternal(const EngineString& path, bool create) = 0;
    virtual EngineString GetStreamPath(int32_t index) = 0;
    virtual ExternalFileReference GetStreamExternalReference(int32_t index) = 0;

    void LockFiles() { m_FileLock.Lock(); }
    void UnlockFiles() { m_FileLock.Unlock(); }

    // Path remapping: the first registration of a path stays; an empty target removes.
    void AddPathRemap(const EngineString& from, const EngineString& to);
    EngineString RemapPath(const EngineString& path);

    // Streams ---------------------------------------------------------------------
    // Opens a closed file (the caller holds the file lock).
    StreamRecord& OpenStream(int32_t index);
    SerializedFile* GetStreamFile(const EngineString& path);
    // A stream whose registered path differs from the file it is read from.
    bool OpenStreamFromFile(const EngineString& streamPath, const EngineString& filePath, int32_t options, int32_t offset, int32_t end);
    bool IsStreamOpen(const EngineString& path);
    // Whether the path table holds the path (opened or referenced before).
    bool IsPathKnown(const EngineString& path);
    bool IsExplicitStream(const EngineString& path);
    EngineString GetStreamLoadError(const EngineString& path);
    void UnloadStream(const EngineString& path, bool forgetDestroyed);
    // Closes every open file that is neither explicit nor has destroyed objects.
    void UnloadUnusedStreams();

    // Stored objects without loading them ------------------------------------------
    void GetLocalIDsOfStream(const EngineString& path, dynamic_array<int64_t>& out);
    void GetLocalIDsAndTypesOfStream(const EngineString& path, dynamic_array<int64_t>& ids, dynamic_array<const TypeRecord*>& types);
    const TypeRecord* FindStreamObjectType(const EngineString& path, int64_t localID);
    const TypeRecord* GetStoredObjectType(int32_t instanceID);
    void GetStoredObjectTypes(const dynamic_array<int32_t>& ids, dynamic_array<const TypeRecord*>& types);
    void GetStoredObjectTypesAndIdentifiers(const dynamic_array<int32_t>& ids, dynamic_array<const TypeRecord*>& types,
        dynamic_array<StoredObjectIdentifier>& identifiers);

    // Instance ids ----------------------------------------------------------------
    InstanceIDRemapper& GetRemapper() { return m_Remapper; }
    int32_t GetInstanceIDFromPathAndLocalID(const EngineString& path, int64_t localID);
    // {-1, 0} and false for unknown ids; takes the file lock.
    bool InstanceIDToIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier);
    // The read conversion of the active read file, or of the given file (-1: active).
    void FileReferenceToInstanceIDInFile(int32_t serializedFileIndex, const LocalFileReference& reference, int32_t& instanceID);
    void BuildExternalTables(int32_t serializedFileIndex);
    bool ForgetStreamMappings(const EngineString& path);
    void CollectLoadedInstanceIDsOfStream(const EngineString& path, std::set<int32_t>& out);
    void CollectInstanceIDsOfStream(const EngineString& path, std::set<int32_t>& out);
    // The file being written with references converted through this manager (-1: none).
    void SetActiveWriteFile(int32_t serializedFileIndex) { m_ActiveWriteFile = serializedFileIndex; }

    // Producing and reading ---------------------------------------------------------
    Object* ProduceObject(SerializedFile& file, int32_t serializedFileIndex, int64_t localID, int32_t instanceID);
    PendingObject* GetOrProducePending(SerializedFile& file, int32_t serializedFileIndex, int64_t localID, int32_t instanceID, bool requestRead);
    Object* ReadObjectIntoPending(int32_t instanceID, const StoredObjectIdentifier& identifier, SerializedFile* file, bool persistent);
    Object* ReadObjectNow(int32_t instanceID);
    void ReadPreallocatedObjects();
    SerializedFile* GetStreamIfObjectAvailable(int32_t serializedFileIndex, int64_t localID);

    // Finding objects (StoredObjectAccess) -----------------------------------------
    Object* FindOrLoadObject(int32_t instanceID) override;
    Object* GetOrPreallocateObject(int32_t instanceID) override;
    // A pending object whose read is done.
    Object* FindPendingObject(int32_t instanceID) override;
    Object* FindPendingObjectAnyState(int32_t instanceID);
    void FilterNotLoaded(int32_t* ids, int32_t count);

    // Bulk loads (each holds the file lock throughout) ---------------------------
    void LoadObjectList(const int32_t* ids, int32_t count, LoadProgress& progress, bool sortByFile);
    // count -1: every object of the file. Returns true when the file cannot be opened.
    bool LoadStreamObjects(const EngineString& path, const int64_t* localIDs, int32_t* ids, int32_t count, bool sceneMode, LoadProgress& progress);
    bool LoadAllObjectsOfStream(const EngineString& path);

    // Integration ---------------------------------------------------------------------
    void IntegrateAllPending();
    void LoadAndIntegratePending();
    // The caller holds the pending lock (TryLockPending); it is released here.
    Object* IntegratePendingObject(int32_t instanceID);
    void MovePendingToAwakeQueue(const int32_t* ids, int32_t count, LoadAwakeQueue& queue);
    // Appends the ids of every pending object in awake order, leaving them pending.
    void QueuePendingForIntegration(dynamic_array<int32_t>& idQueue);
    // Hints for ids about to be integrated one at a time (the caller holds the pending
    // lock): the first fetches the id's pending entry into the cache, the second the
    // object of a pending entry and the instance-id table slot it will enter. Nothing
    // is read for the caller or changed, so the integration stays as it would be.
    void PrefetchPendingEntry(int32_t instanceID) const { m_Pending.Prefetch(instanceID); }
    void PrefetchPendingObject(int32_t instanceID);
    bool TryLockPending() { return m_PendingLock.TryLock(); }
    void LockPending() { m_PendingLock.Lock(); }
    void UnlockPending() { m_PendingLock.Unlock(); }
    size_t GetPendingCount();

    // Lifetime -----------------------------------------------------------------------
    // Mode 1: the object is being destroyed, its local id is never loaded again while
    // its file stays open; mode 0: it only leaves its file.
    void DetachObjectFromStream(int32_t instanceID, int32_t mode) override;
    bool RereadObjectFromStream(Object& object);
    bool IsObjectInStream(int32_t instanceID) override;
    void SetProduceCallback(ProduceCallback callback, void* userData);

    // The conversions of the transfer back ends.
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override;
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override;

protected:
    StoredObjectManager();
    // A new path index: a closed record and empty tables.
    void AppendStreamRecord();
    size_t GetStreamRecordCount() const { return m_Records.size(); }

private:
    struct FileIDPair
    {
        int32_t key;
        int32_t value;
    };
    typedef dynamic_array<FileIDPair> FileIDTable;
    struct PathRemap
    {
        EngineString from;
        EngineString to;
    };

    static void SetFileIDEntry(FileIDTable& table, int32_t key, int32_t value);
    static const FileIDPair* FindFileIDEntry(const FileIDTable& table, int32_t key);
    void CloseRecord(int32_t index);
    bool IsOnDestroyedList(const StreamRecord& record, int64_t localID) const;
    void AddToDestroyedList(int32_t instanceID);
    void AddPendingToQueue(LoadAwakeQueue& queue);
    // The identifier of an id without taking the file lock.
    bool LookUpIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier) const;
    // Makes room in the pending table for the ids of a bulk load that are not 0.
    void ReservePending(const int32_t* ids, int32_t count);
    // ReadObjectIntoPending and GetStreamIfObjectAvailable for a caller that holds the
    // file lock.
    Object* ReadIntoPendingLocked(int32_t instanceID, const StoredObjectIdentifier& identifier, SerializedFile* file, bool persistent);
    SerializedFile* StreamIfObjectAvailableLocked(int32_t serializedFileIndex, int64_t localID);

    std::deque<StreamRecord> m_Records;
    // What OpenStream answers for an index outside the table.
    StreamRecord m_NoStream;
    std::deque<FileIDTable> m_GlobalToLocal;
    std::deque<FileIDTable> m_LocalToGlobal;
    InstanceIDRemapper m_Remapper;
    dynamic_array<PathRemap> m_PathRemaps;
    int32_t m_ActiveReadFile = -1;
    int32_t m_ActiveWriteFile = -1;
    std::set<std::string> m_ExplicitStreams;
    Mutex m_FileLock;
    Mutex m_PendingLock;
    Mutex m_ExplicitStreamLock;
    PendingObjectTable m_Pending;
    // Entries only preallocated (read not requested); guarded by the pending lock.
    size_t m_PreallocatedCount = 0;
    ProduceCallback m_ProduceCallback = nullptr;
    void* m_ProduceCallbackUserData = nullptr;
};

// The player's manager: the path table of ASCII case-insensitive paths, each kept in
// the spelling of its first registration. Takes no lock of its own.
class PlayerStoredObjectManager : public StoredObjectManager
{
public:
    PlayerStoredObjectManager();
    ~PlayerStoredObjectManager() override;

    int32_t AddStreamPath(const ExternalFileReference& reference, bool create) override;
    int32_t AddStreamPathInternal(const EngineString& path, bool create) override;
    EngineString GetStreamPath(int32_t index) override;
    ExternalFileReference GetStreamExternalReference(int32_t index) override;

private:
    struct PathTable;
    PathTable* m_Paths;
};

// Creates the player's manager, installs it as the object core's stored-object access
// and registers the primitive type conversions. Once, at start-up.
void CreateStoredObjectManager();
StoredObjectManager& GetStoredObjectManager();
// Null before CreateStoredObjectManager and after DestroyStoredObjectManager.
StoredObjectManager* GetStoredObjectManagerPtr();
void DestroyStoredObjectManager();

// Gives a produced script component its script and managed instance before its data
// is read: the script's instance id, the script object when it is pending or loaded
// (else null; nothing is loaded for it) and the produce callback's managed object.
// Installed by the scripting layer with the class it applies to.
typedef void (*ScriptBindingFunction)(Object* object, int32_t scriptInstanceID, Object* script, void* existingManagedObject);
void SetScriptBindingFunction(const TypeRecord* scriptComponentType, ScriptBindingFunction function);
// Binds a produced script host (an object whose class lists the script-host attribute,
// Runtime/objects/ScriptHost.h) to its script, once the host has the script's instance
// id: the script object when it is pending or loaded, else null. Installed by the
// scripting layer, which resolves the script's managed class; without it a host only
// gets the id.
typedef void (*ScriptHostBindingFunction)(ScriptHost& host, Object* script);
void SetScriptHostBindingFunction(ScriptHostBindingFunction function);

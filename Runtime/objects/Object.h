#pragma once

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

class DirectWriteTransfer;
class DirectReadTransfer;
class PPtrRemapTransfer;
class TypeTreeGenerateTransfer;
class TypeTreeReadTransfer;
struct EventEntry;
struct LocalFileReference;
class Object;

// Awake modes passed to Object::Awake.
enum AwakeMode : int32_t
{
    kAwakeDefault = 0,
    kAwakeFromLoad = 3,
    kAwakeComponentCreation = 4,
    kAwakeActivation = 8,
};

// Operations refused while their bit is set in the restricted-operations mask.
enum RestrictedOperation : uint32_t
{
    RestrictDestroyImmediate = 1,
    RestrictSendMessage = 4,
};

// Kinds of object events (third argument of event callbacks).
enum ObjectEventKind : int32_t
{
    kObjectEventBecameVisible = 0,
    kObjectEventBecameInvisible = 1,
    kObjectEventDestroy = 2,
    kObjectEventAnimatorClearing = 3,
};

typedef void ObjectEventCallback(void* userData, Object* object, int32_t kind);

// The root of every engine object. An object carries its instance id (0 until it is
// registered; negative and even for objects made at run time, positive for objects
// of serialized files), a flags word (memory label, hide flags, persistent bit and
// the cached run-time type index of its class), the head of its event list and its
// binding to a managed wrapper.
//
// Objects are made through Object::Produce or constructed and then passed through
// Object::AssignNewInstanceID, and destroyed only through DeleteObject and its
// variants, never by a plain delete: the memory is freed with the label kept in the
// flags word. Type checks use the cached run-time type index (IsDerivedFrom) and
// never call a virtual function.
//
// The instance-id lock (LockInstanceIDTable) guards every write to the instance-id
// table and the whole unregister-destroy-free sequence of a deletion. The main
// thread looks objects up without it; every other thread's lookup takes it.
class Object
{
public:
    static TypeRecord s_TypeRecord;

    explicit Object(MemoryLabel label);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Called by Object::UnregisterInstanceID just before the destructor.
    virtual void CleanupOnMainThread() {}
    virtual void Awake(int32_t mode) { (void)mode; }
    virtual void AwakeOnLoadThread() {}
    virtual void CheckConsistency() {}
    // Restores the class's default field values.
    virtual void Reset() {}
    // Runs after Reset when the object was created in a context.
    virtual void ResetWithContext() {}
    // True only for classes whose managed wrapper is made by themselves (the script
    // component), so that no default wrapper is made for them on demand.
    virtual bool CreatesOwnManagedWrapper() const { return false; }
    // Every class returns its own static record.
    virtual const TypeRecord* GetType() const { return &s_TypeRecord; }
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) { (void)name; }
    // True for classes whose objects hold no references to follow.
    virtual bool SkipInDependencyScan() const { return false; }
    // Stores the low 7 bits in the hide-flags bits.
    virtual void SetHideFlags(uint32_t flags);
    virtual size_t GetRuntimeMemorySize() const { return 0; }
    // Binds (non-null) or unbinds (null) the managed wrapper. Not to be overridden.
    virtual void SetManagedWrapper(ManagedObjectPtr managedObject);
    // True only for classes whose serialized fields depend on the instance.
    virtual bool HasPerInstanceSerializedLayout() const { return false; }
    virtual void VirtualTransfer(DirectWriteTransfer& transfer) { (void)transfer; }
    virtual void VirtualTransfer(DirectReadTransfer& transfer) { (void)transfer; }
    virtual void VirtualTransfer(PPtrRemapTransfer& transfer) { (void)transfer; }
    virtual void VirtualTransfer(TypeTreeGenerateTransfer& transfer) { (void)transfer; }
    virtual void SpareTransferSlot0() {}
    virtual void VirtualTransfer(TypeTreeReadTransfer& transfer) { (void)transfer; }
    virtual void SpareTransferSlot1() {}

    // Object's own fields are not serialized: a class's transfer function calls its
    // base's first, and the chain ends here.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        (void)transfer;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    MemoryLabel GetMemoryLabel() const { return MemoryLabel(m_Bits & kLabelMask); }
    uint32_t GetHideFlags() const { return (m_Bits >> kHideFlagsShift) & kHideFlagsMask; }
    bool IsPersistent() const { return (m_Bits & kPersistentBit) != 0; }
    // Only the stored-object manager calls it.
    void SetIsPersistent(bool value);
    // All ones (kUncachedTypeIndex) until cached.
    uint32_t GetCachedTypeIndex() const { return m_Bits >> kTypeIndexShift; }
    // Caches the run-time type index of GetType(); a class without an index (beyond
    // the registry's bound) caches kUncachedTypeIndex, which no type's range holds.
    void UpdateCachedTypeIndex();
    bool IsDerivedFrom(const TypeRecord* type) const { return GetCachedTypeIndex() - type->runtimeTypeIndex < type->descendantCount; }

    ManagedReference& GetManagedReference() { return m_ManagedReference; }
    const ManagedReference& GetManagedReference() const { return m_ManagedReference; }
    // Replaces a held reference by a weak one to the same managed object.
    void MakeManagedReferenceWeak();
    // Replaces a held reference by a strong one; false when the managed object is
    // gone or no reference is held.
    bool MakeManagedReferenceStrong();

    // Object events. Lists are edited and fired by one thread at a time per object.
    // New entries go first; adding a pair twice makes two entries.
    void AddEvent(ObjectEventCallback* callback, void* userData);
    // Removes the first entry with both values; nothing when none matches.
    void RemoveEvent(ObjectEventCallback* callback, void* userData);
    bool HasEvent(ObjectEventCallback* callback, void* userData) const;
    // Fires the kind to every entry of the list, newest first. Entries removed by a
    // callback are skipped, entries added meanwhile are not visited.
    void InvokeEvent(int32_t kind);
    EventEntry* GetEventList() const { return m_EventList; }

    // Instance ids. The AssignNewInstanceID forms give the object the next run-time
    // id, cache its type index and register it; RegisterInstanceID registers under
    // the current id. The NoLock forms are for callers that hold the lock.
    static Object* AssignNewInstanceID(Object* object);
    static Object* AssignNewInstanceIDNoLock(Object* object);
    static void RegisterInstanceID(Object* object);
    static void RegisterInstanceIDNoLock(Object* object);
    // Fires the destruction event, leaves the table, calls the unregistered hook and
    // CleanupOnMainThread, clears the id and releases the managed wrapper. The
    // caller holds the lock.
    static void UnregisterInstanceID(Object* object);

    // Creates an object of producedType through its factory and returns it only when
    // it derives from requestedType (otherwise it is reset, unregistered and freed).
    // Instance id 0 asks for a new run-time id. Null for a missing type, a type
    // without factory and a factory that fails.
    static Object* Produce(const TypeRecord* requestedType, const TypeRecord* producedType, int32_t instanceID, MemoryLabel label,
        CreationMode mode);

    static constexpr uint32_t kUncachedTypeIndex = 0x7FF;

private:
    friend void DeleteObjectMemory(Object* object);

    static constexpr uint32_t kLabelMask = 0xFFF;
    static constexpr uint32_t kSpareBit = 1u << 12;
    static constexpr uint32_t kHideFlagsShift = 13;
    static constexpr uint32_t kHideFlagsMask = 0x7F;
    static constexpr uint32_t kPersistentBit = 1u << 20;
    static constexpr uint32_t kTypeIndexShift = 21;

    static void InsertIntoTable(Object* object);

    int32_t m_InstanceID;
    uint32_t m_Bits;
    EventEntry* m_EventList;
    ManagedReference m_ManagedReference;
};

// Instance ids ---------------------------------------------------------------

// The next run-time id: the counter (starting at -10) lowered by 2 atomically, so
// -12, -14, ...; never 0, never odd.
int32_t GenerateInstanceID();
void LockInstanceIDTable();
void UnlockInstanceIDTable();

// Holds the instance-id lock for a scope.
class InstanceIDTableLock
{
public:
    InstanceIDTableLock() { LockInstanceIDTable(); }
    ~InstanceIDTableLock() { UnlockInstanceIDTable(); }
    InstanceIDTableLock(const InstanceIDTableLock&) = delete;
    InstanceIDTableLock& operator=(const InstanceIDTableLock&) = delete;
};

// The process-wide table; null outside InitializeObjectSystem..CleanupObjectSystem.
InstanceIDTable* GetInstanceIDTable();

// Lookup ------------------------------------------------------------------------

namespace InstanceIDLookup
{
// 1 on the main thread once it has looked an id up: that thread reads the table
// without the lock. The main thread is recorded at start-up, before any lookup.
extern __thread int8_t t_ReadsLockFree;
extern InstanceIDTable* g_Table;
// Every other case: other threads (under the lock), a thread's first lookup, and
// old bucket arrays to free first.
Object* FindInTableSlow(int32_t instanceID);
Object* FindThreadSafe(int32_t instanceID);
}

// The table's object alone, without asking the stored-object manager. Inline: this
// is the main thread's hot path (and every PPtr dereference).
inline Object* FindInstanceIDInTable(int32_t instanceID)
{
    const InstanceIDTable* table = InstanceIDLookup::g_Table;
    if (InstanceIDLookup::t_ReadsLockFree == 1 && table != nullptr && !table->HasRetiredBuckets())
        return table->Find(instanceID);
    return InstanceIDLookup::FindInTableSlow(instanceID);
}

// The slow path alone: null for ids <= 0, else FindOrLoadObject.
Object* LoadObjectFromPersistence(int32_t instanceID);

// With threadSafe: the stored-object manager's GetOrPreallocateObject. Otherwise
// null for id 0; the registered object; else null for negative ids and the
// stored-object manager's FindOrLoadObject for positive ones.
inline Object* InstanceIDToObject(int32_t instanceID, bool threadSafe = false)
{
    if (threadSafe)
        return InstanceIDLookup::FindThreadSafe(instanceID);
    if (instanceID == 0)
        return nullptr;
    if (Object* object = FindInstanceIDInTable(instanceID))
        return object;
    return LoadObjectFromPersistence(instanceID);
}

// For callers off the main thread. With takeLock: the table under the lock, else the
// stored-object manager's FindPendingObject (which never loads). Without: as
// InstanceIDToObject(id, false).
Object* FindObjectByInstanceID(int32_t instanceID, bool takeLock);
bool IsObjectAvailableByInstanceID(int32_t instanceID);
// Sets to 0 every element whose id has an entry in the table.
void ClearRegisteredInstanceIDs(int32_t* instanceIDs, int32_t count);
// Forward to the stored-object manager; zeros (id 0) while it does not exist.
void InstanceIDToLocalIdentifier(int32_t instanceID, LocalFileReference& reference);
void LocalIdentifierToInstanceID(const LocalFileReference& reference, int32_t& instanceID);

// Deletion -------------------------------------------------------------------

// Tells the stored-object manager (persistent objects, before any lock), then under
// the lock unregisters, destroys and frees. Null does nothing.
void DeleteObject(Object* object);
// As DeleteObject without telling the stored-object manager.
void DeleteObjectQuiet(Object* object);
// As DeleteObjectQuiet for a caller that holds the lock.
void DeleteObjectQuietUnlocked(Object* object);
// Destructor and free with the recorded label, for objects already unregistered.
void DeleteObjectMemory(Object* object);
void DeleteObjectByInstanceID(int32_t instanceID, bool forgetPersistence);
// Deletes every object of the list that is in the instance-id table, in batches of
// at most kDeleteObjectsBatchSize ids under one hold of the instance-id lock;
// loads nothing and does not tell the stored-object manager (the ids keep their
// file mapping). Returns the number of batches.
constexpr int32_t kDeleteObjectsBatchSize = 256;
int32_t DeleteObjectsByInstanceID(const int32_t* instanceIDs, int32_t count);

// Enumeration ------------------------------------------------------------------

// Appends every live object whose class derives from the type (null: nothing), in
// table order; with sorting the whole array is then sorted by instance id.
void FindObjectsOfType(const TypeRecord* type, dynamic_array<Object*>& out, bool sortByInstanceID = false);
void FindAllInstanceIDsOfType(const TypeRecord* type, dynamic_array<int32_t>& out, bool sort = false);
// Ids (or objects) of every live object deriving from at least one listed type; the
// list ends with a null type. Unsorted.
void FindObjectsOfTypes(dynamic_array<int32_t>& out, const TypeRecord* type, ...);
void FindObjectsOfTypes(dynamic_array<Object*>& out, const TypeRecord* type, ...);

// Switches ---------------------------------------------------------------------

uint32_t GetRestrictedOperations();
// Returns the previous mask.
uint32_t SetRestrictedOperations(uint32_t mask);
// True for the player's whole life.
bool IsWorldPlaying();

// The object system ---------------------------------------------------------------

// Start-up (a run-time initialisation callback): the object memory label holder,
// the type registry, then InitializeObjectSystem.
void SetupObjectSystem();
// The instance-id table (65536 buckets) and Object's type record.
void InitializeObjectSystem();
void CleanupObjectSystem();
void CleanupInstanceIDTable();
// The label objects of the object system are made with ("BaseObject").
MemoryLabel GetObjectMemoryLabel();

typedef void (*ObjectUnregisteredCallback)(int32_t instanceID);
// A hook that Object::UnregisterInstanceID calls with the id; null at start.
void SetObjectUnregisteredCallback(ObjectUnregisteredCallback callback);

// The byte offset of m_InstanceID in every object, which the scripting layer reads.
size_t GetOffsetOfInstanceIDInCPlusPlusObject();

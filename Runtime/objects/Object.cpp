/*
 * Gives objects their instance ids, keeps the table from id to object, and creates, finds,
 * enumerates and deletes objects through it. Produce runs a type's factory and registers the
 * result; the delete functions unregister an object first, then destroy and free it. One mutex
 * guards changes to the table, and the functions marked NoLock or Unlocked expect the caller to
 * hold it; the main thread reads without it. Stored objects are reached through a
 * StoredObjectAccess set from outside. Until InitializeObjectSystem has made the table, insertions
 * are silently skipped and lookups find nothing in it.
 */
#include "Runtime/objects/Object.h"

#include "Runtime/objects/EventManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstdarg>

TypeRecord Object::s_TypeRecord;

namespace
{
constexpr uint32_t kInstanceIDTableBuckets = 65536;
// The id directly follows the virtual table pointer, so this constant must change if a member is
// placed before it.
constexpr size_t kInstanceIDOffset = sizeof(void*);

int64_t s_InstanceIDCounter = -10;
MemoryLabel* s_ObjectMemoryLabel = nullptr;
ObjectUnregisteredCallback s_ObjectUnregisteredCallback = nullptr;
StoredObjectAccess* s_StoredObjectAccess = nullptr;
uint32_t s_RestrictedOperations = 0;
bool s_IsWorldPlaying = true;


Mutex& InstanceIDLock()
{
    // Constructed on first use, so the lock also works for callers that run during static
    // initialisation.
    static Mutex s_Lock;
    return s_Lock;
}

void SetupObjectSystemCallback(void*)
{
    SetupObjectSystem();
}

void CleanupObjectSystemCallback(void*)
{
    CleanupObjectSystem();
}

RegisterRuntimeInitializeAndCleanup s_ObjectSystemRegistration(SetupObjectSystemCallback, CleanupObjectSystemCallback, 0);

// The scripting manager's slot: managed wrappers are released only while it exists.
bool ScriptingManagerExists()
{
    return GetManagerContext().GetManagerOrNull(kManagerMonoManager) != nullptr;
}

// Whether the table may be read without the lock on this thread: only the main
// thread reads lock-free (see InstanceIDTable.h). It frees what rebuilds on other
// threads retired before it reads, when it can take the lock at once.
bool BeginLockFreeRead(InstanceIDTable& table)
{
    // The flag caches the main-thread test per thread; it becomes 1 on the main thread only, so
    // other threads repeat the test on each call.
    if (InstanceIDLookup::t_ReadsLockFree != 1)
    {
        if (!CurrentThreadIsMainThread())
            return false;
        InstanceIDLookup::t_ReadsLockFree = 1;
    }
    // The old buckets can go now because this thread is the only lock-free reader and has not
    // started its read. TryLock keeps it from waiting; if the lock is taken, they stay until a
    // later read.
    if (table.HasRetiredBuckets() && InstanceIDLock().TryLock())
    {
        table.ReleaseRetiredBuckets();
        InstanceIDLock().Unlock();
    }
    return true;
}

// Visits every live entry {id, object} in bucket order, lock-free on the main
// thread and under the lock elsewhere.
template<typename Function>
void VisitInstanceIDTable(Function&& function)
{
    InstanceIDTable* table = InstanceIDLookup::g_Table;
    if (table == nullptr)
        return;
    if (BeginLockFreeRead(*table))
    {
        table->ForEach(function);
        return;
    }
    // Off the main thread the function runs with the lock held, for the whole walk.
    InstanceIDTableLock lock;
    table->ForEach(function);
}

void AppendObjectsOfTypes(const TypeRecord* const* types, size_t typeCount, dynamic_array<int32_t>* ids, dynamic_array<Object*>* objects)
{
    VisitInstanceIDTable([&](int32_t id, Object* object) {
        if (object == nullptr)
            return;
        for (size_t i = 0; i < typeCount; ++i)
        {
            if (!object->IsDerivedFrom(types[i]))
                continue;
            // Exactly one of the two outputs is given; when ids is null, objects must not be.
            if (ids != nullptr)
                ids->push_back(id);
            else
                objects->push_back(object);
            // Leaves the visitor at the first match, so an object that derives from two of the
            // listed types is added once.
            return;
        }
    });
}

// The types of a null-terminated argument list.
void CollectTypeList(const TypeRecord* first, va_list rest, dynamic_array<const TypeRecord*>& types)
{
    // The terminating null is required, as nothing else ends the loop. A null first type gives an
    // empty list, which matches no object.
    for (const TypeRecord* type = first; type != nullptr; type = va_arg(rest, const TypeRecord*))
        types.push_back(type);
}
}

// Object --------------------------------------------------------------------------

Object::Object(MemoryLabel label)
    : m_InstanceID(0)
    , m_Bits((uint32_t(label) & kLabelMask) | (kUncachedTypeIndex << kTypeIndexShift))
    , m_EventList(nullptr)
{
}

Object::~Object() = default;

void Object::SetHideFlags(uint32_t flags)
{
    // Bits of flags beyond the mask are dropped, so they cannot spill into the neighbouring
    // fields.
    m_Bits = (m_Bits & ~(kHideFlagsMask << kHideFlagsShift)) | ((flags & kHideFlagsMask) << kHideFlagsShift);
}

void Object::SetIsPersistent(bool value)
{
    if (value)
        m_Bits |= kPersistentBit;
    else
        m_Bits &= ~kPersistentBit;
}

// Has to run after construction: within Object's constructor the virtual GetType would not reach
// the derived class, which is why the constructor stores the uncached mark.
void Object::UpdateCachedTypeIndex()
{
    uint32_t index = GetType()->runtimeTypeIndex;
    // An index that does not fit into the field is stored as the uncached mark instead of being
    // cut to a wrong index.
    if (index >= kUncachedTypeIndex)
        index = kUncachedTypeIndex;
    // The type index takes the topmost bits, so keeping everything below its shift preserves the
    // label, the hide flags and the persistent bit.
    m_Bits = (m_Bits & ((1u << kTypeIndexShift) - 1)) | (index << kTypeIndexShift);
}

void Object::SetManagedWrapper(ManagedObjectPtr managedObject)
{
    if (managedObject != nullptr)
    {
        m_ManagedReference.AcquireStrong(managedObject);
        return;
    }
    if (!m_ManagedReference.HasHandle())
        return;
    ManagedObjectPtr target = m_ManagedReference.GetTarget();
    const ScriptingHandleFunctions* functions = GetScriptingHandleFunctions();
    // The managed object may outlive this one, so its native pointer is cleared before the handle
    // is released. The target is null when it has already been collected.
    if (target != nullptr && functions != nullptr)
        functions->setNativeObjectPointer(target, nullptr);
    m_ManagedReference.Release();
}

void Object::MakeManagedReferenceWeak()
{
    if (!m_ManagedReference.HasHandle())
        return;
    ManagedReference weak;
    // Taken while the strong handle still keeps the target alive; after the release it could be
    // collected.
    weak.AcquireWeak(m_ManagedReference.GetTarget());
    SetManagedWrapper(nullptr);
    m_ManagedReference = weak;
}

bool Object::MakeManagedReferenceStrong()
{
    if (!m_ManagedReference.HasHandle())
        return false;
    // Read before the release, which gives up the handle. A null target means that the wrapper is
    // gone, and the reference then stays empty.
    ManagedObjectPtr target = m_ManagedReference.GetTarget();
    m_ManagedReference.Release();
    if (target == nullptr)
        return false;
    SetManagedWrapper(target);
    return true;
}

void Object::InsertIntoTable(Object* object)
{
    if (InstanceIDLookup::g_Table != nullptr)
        InstanceIDLookup::g_Table->Insert(object->m_InstanceID, object);
}

Object* Object::AssignNewInstanceID(Object* object)
{
    InstanceIDTableLock lock;
    return AssignNewInstanceIDNoLock(object);
}

Object* Object::AssignNewInstanceIDNoLock(Object* object)
{
    // Id and type index are set before the insertion, because a lock-free reader on the main
    // thread can find the object as soon as it is in the table.
    object->m_InstanceID = GenerateInstanceID();
    object->UpdateCachedTypeIndex();
    InsertIntoTable(object);
    return object;
}

// Enters an object whose id and cached type index are already set, as Produce leaves one that it
// did not insert. The variant without the lock also updates the type index.
void Object::RegisterInstanceID(Object* object)
{
    InstanceIDTableLock lock;
    InsertIntoTable(object);
}

void Object::RegisterInstanceIDNoLock(Object* object)
{
    object->UpdateCachedTypeIndex();
    InsertIntoTable(object);
}

// The steps depend on the id: the destroy event runs while the table still finds the object, and
// the callback gets the id before it is set to 0. The callers here hold the table lock, so event
// handlers and callback run under it.
void Object::UnregisterInstanceID(Object* object)
{
    if (object->m_EventList != nullptr)
    {
        object->InvokeEvent(kObjectEventDestroy);
        GetEventManager().FreeList(object->m_EventList);
        // Cleared so that a second call does not send the event or free the list again.
        object->m_EventList = nullptr;
    }
    if (InstanceIDLookup::g_Table != nullptr)
        InstanceIDLookup::g_Table->Erase(object->m_InstanceID, object);
    if (s_ObjectUnregisteredCallback != nullptr)
        s_ObjectUnregisteredCallback(object->m_InstanceID);
    object->CleanupOnMainThread();
    object->m_InstanceID = 0;
    if (ScriptingManagerExists() && object->m_ManagedReference.HasHandle())
        object->SetManagedWrapper(nullptr);
}

Object* Object::Produce(const TypeRecord* requestedType, const TypeRecord* producedType, int32_t instanceID, MemoryLabel label,
    CreationMode mode)
{
    if (producedType == nullptr || producedType->factory == nullptr)
        return nullptr;
    Object* object = producedType->factory(label, mode);
    if (object == nullptr)
        return nullptr;

    // A given id is inserted only in the modes Default and LockHeld; in other modes the object has
    // its id but stays out of the table until it is registered. With id 0 a new id is generated
    // and the object is inserted in every mode.
    if (instanceID != 0)
    {
        object->m_InstanceID = instanceID;
        object->UpdateCachedTypeIndex();
        if (mode == CreationMode::Default)
        {
            InstanceIDTableLock lock;
            InsertIntoTable(object);
        }
        else if (mode == CreationMode::LockHeld)
        {
            InsertIntoTable(object);
        }
    }
    else if (mode == CreationMode::LockHeld)
    {
        AssignNewInstanceIDNoLock(object);
    }
    else
    {
        AssignNewInstanceID(object);
    }

    // The type is tested on the finished object, and a null requested type accepts anything. An
    // object of the wrong type is taken apart again and the caller gets null.
    if (requestedType == nullptr || object->IsDerivedFrom(requestedType))
        return object;

    object->Reset();
    // Done before the unregistration, which sets the id to 0.
    if (object->IsPersistent() && s_StoredObjectAccess != nullptr)
        s_StoredObjectAccess->DetachObjectFromStream(object->m_InstanceID, 1);
    InstanceIDTableLock lock;
    UnregisterInstanceID(object);
    DeleteObjectMemory(object);
    return nullptr;
}

size_t GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return kInstanceIDOffset;
}

// Instance ids ----------------------------------------------------------------------

int32_t GenerateInstanceID()
{
    // The counter starts at -10 and is lowered before it is returned, so the ids are -12, -14, -16
    // and so on: negative and even. The atomic step lets threads draw ids without the lock.
    return int32_t(__atomic_sub_fetch(&s_InstanceIDCounter, 2, __ATOMIC_SEQ_CST));
}

void LockInstanceIDTable()
{
    InstanceIDLock().Lock();
}

void UnlockInstanceIDTable()
{
    InstanceIDLock().Unlock();
}

InstanceIDTable* GetInstanceIDTable()
{
    return InstanceIDLookup::g_Table;
}

// Lookup ---------------------------------------------------------------------------

__thread int8_t InstanceIDLookup::t_ReadsLockFree = 0;
InstanceIDTable* InstanceIDLookup::g_Table = nullptr;

Object* InstanceIDLookup::FindInTableSlow(int32_t instanceID)
{
    InstanceIDTable* table = InstanceIDLookup::g_Table;
    if (table == nullptr)
        return nullptr;
    // Only the main thread passes here; any other waits for the lock, since a rebuild could
    // otherwise replace the buckets during its search.
    if (BeginLockFreeRead(*table))
        return table->Find(instanceID);
    InstanceIDTableLock lock;
    return table->Find(instanceID);
}

Object* InstanceIDLookup::FindThreadSafe(int32_t instanceID)
{
    return s_StoredObjectAccess != nullptr ? s_StoredObjectAccess->GetOrPreallocateObject(instanceID) : nullptr;
}

Object* LoadObjectFromPersistence(int32_t instanceID)
{
    // Ids made at run time are negative and 0 means no object, so neither can name a stored
    // object.
    if (instanceID <= 0 || s_StoredObjectAccess == nullptr)
        return nullptr;
    return s_StoredObjectAccess->FindOrLoadObject(instanceID);
}

Object* FindObjectByInstanceID(int32_t instanceID, bool takeLock)
{
    if (!takeLock)
        return InstanceIDToObject(instanceID, false);
    {
        InstanceIDTableLock lock;
        if (InstanceIDLookup::g_Table != nullptr)
            if (Object* object = InstanceIDLookup::g_Table->Find(instanceID))
                return object;
    }
    // Reached after the lock's scope has ended, so the manager is asked without the table lock. It
    // may know objects that are not in the table yet.
    return s_StoredObjectAccess != nullptr ? s_StoredObjectAccess->FindPendingObject(instanceID) : nullptr;
}

bool IsObjectAvailableByInstanceID(int32_t instanceID)
{
    // The table is asked first; the stored data counts only for an object that is not in memory.
    if (FindInstanceIDInTable(instanceID) != nullptr)
        return true;
    return s_StoredObjectAccess != nullptr && s_StoredObjectAccess->IsObjectInStream(instanceID);
}

void ClearRegisteredInstanceIDs(int32_t* instanceIDs, int32_t count)
{
    // Leaves the ids that still have no object, each at its position: 12, 14, 16 with only 14 in
    // the table becomes 12, 0, 16.
    for (int32_t i = 0; i < count; ++i)
        if (FindInstanceIDInTable(instanceIDs[i]) != nullptr)
            instanceIDs[i] = 0;
}

void InstanceIDToLocalIdentifier(int32_t instanceID, LocalFileReference& reference)
{
    // Reset first, so without a manager the caller gets an empty reference and not its old
    // contents.
    reference = LocalFileReference();
    if (s_StoredObjectAccess != nullptr)
        s_StoredObjectAccess->InstanceIDToFileReference(instanceID, reference);
}

void LocalIdentifierToInstanceID(const LocalFileReference& reference, int32_t& instanceID)
{
    instanceID = 0;
    if (s_StoredObjectAccess != nullptr)
        s_StoredObjectAccess->FileReferenceToInstanceID(reference, instanceID);
}

namespace
{
void InstanceIDToStoredReferenceThroughAccess(int32_t instanceID, int32_t& fileID, int64_t& pathID)
{
    LocalFileReference reference;
    InstanceIDToLocalIdentifier(instanceID, reference);
    fileID = reference.localFileIndex;
    pathID = reference.localIdentifierInFile;
}

int32_t StoredReferenceToInstanceIDThroughAccess(int32_t fileID, int64_t pathID)
{
    LocalFileReference reference;
    reference.localFileIndex = fileID;
    reference.localIdentifierInFile = pathID;
    int32_t instanceID = 0;
    LocalIdentifierToInstanceID(reference, instanceID);
    return instanceID;
}

constexpr StoredReferenceTranslation kStoredReferenceTranslation{InstanceIDToStoredReferenceThroughAccess,
                                                                 StoredReferenceToInstanceIDThroughAccess};
}

void SetStoredObjectAccess(StoredObjectAccess* access)
{
    s_StoredObjectAccess = access;
    // The PPtr transfers translate references through the same manager; without one
    // they store (0, 0) and read 0, as the two functions above answer.
    SetStoredReferenceTranslation(access != nullptr ? &kStoredReferenceTranslation : nullptr);
}

StoredObjectAccess* GetStoredObjectAccess()
{
    return s_StoredObjectAccess;
}

// Deletion -------------------------------------------------------------------------

void DeleteObjectMemory(Object* object)
{
    // Read before the destructor runs, because the label is stored inside the object and the
    // memory must be freed under it.
    const MemoryLabel label = object->GetMemoryLabel();
    object->~Object();
    FreeWithLabel(object, label);
}

// The caller must hold the table lock, as DeleteObjectQuiet and the batch deletion do.
void DeleteObjectQuietUnlocked(Object* object)
{
    if (object == nullptr)
        return;
    Object::UnregisterInstanceID(object);
    DeleteObjectMemory(object);
}

void DeleteObjectQuiet(Object* object)
{
    if (object == nullptr)
        return;
    // Held until the memory is freed, so the destructor runs under the lock too.
    InstanceIDTableLock lock;
    DeleteObjectQuietUnlocked(object);
}

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    // The stored data is detached while the object still has its id; the deletion below resets it.
    if (object->IsPersistent() && s_StoredObjectAccess != nullptr)
        s_StoredObjectAccess->DetachObjectFromStream(object->GetInstanceID(), 1);
    DeleteObjectQuiet(object);
}

void DeleteObjectByInstanceID(int32_t instanceID, bool forgetPersistence)
{
    // Works by id alone, so it also takes effect when the object is not in memory.
    if (forgetPersistence && s_StoredObjectAccess != nullptr)
        s_StoredObjectAccess->DetachObjectFromStream(instanceID, 0);
    if (Object* object = FindInstanceIDInTable(instanceID))
        DeleteObjectQuiet(object);
}

int32_t DeleteObjectsByInstanceID(const int32_t* instanceIDs, int32_t count)
{
    int32_t batches = 0;
    while (count > 0)
    {
        // Work is split so that the lock is released between batches and other threads can get in.
        // One id more than two full batches makes three rounds; a count of 0 or less makes none.
        const int32_t batch = count < kDeleteObjectsBatchSize ? count : kDeleteObjectsBatchSize;
        {
            // Each id is resolved under the lock just before its deletion, never in
            // advance: a destruction callback may delete another object of the
            // batch, and an id may be listed twice.
            InstanceIDTableLock lock;
            for (int32_t i = 0; i < batch; ++i)
                if (Object* object = FindInstanceIDInTable(instanceIDs[i]))
                    DeleteObjectQuietUnlocked(object);
        }
        instanceIDs += batch;
        count -= batch;
        ++batches;
    }
    return batches;
}

// Enumeration -----------------------------------------------------------------------

void FindObjectsOfType(const TypeRecord* type, dynamic_array<Object*>& out, bool sortByInstanceID)
{
    if (type == nullptr)
        return;
    // Results are appended after what out already holds, in bucket order; the optional sort then
    // orders the whole array, earlier elements included.
    AppendObjectsOfTypes(&type, 1, nullptr, &out);
    if (sortByInstanceID)
        std::sort(out.begin(), out.end(), [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void FindAllInstanceIDsOfType(const TypeRecord* type, dynamic_array<int32_t>& out, bool sort)
{
    if (type == nullptr)
        return;
    // Appends too, and sorting again covers the whole array. Generated ids are negative, so they
    // come before positive ones.
    AppendObjectsOfTypes(&type, 1, &out, nullptr);
    if (sort)
        std::sort(out.begin(), out.end());
}

void FindObjectsOfTypes(dynamic_array<int32_t>& out, const TypeRecord* type, ...)
{
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    va_list rest;
    va_start(rest, type);
    CollectTypeList(type, rest, types);
    va_end(rest);
    AppendObjectsOfTypes(types.data(), types.size(), &out, nullptr);
}

void FindObjectsOfTypes(dynamic_array<Object*>& out, const TypeRecord* type, ...)
{
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    va_list rest;
    va_start(rest, type);
    CollectTypeList(type, rest, types);
    va_end(rest);
    AppendObjectsOfTypes(types.data(), types.size(), nullptr, &out);
}

// Switches ---------------------------------------------------------------------------

uint32_t GetRestrictedOperations()
{
    return s_RestrictedOperations;
}

uint32_t SetRestrictedOperations(uint32_t mask)
{
    // The old mask is returned so that a caller can put it back afterwards.
    const uint32_t previous = s_RestrictedOperations;
    s_RestrictedOperations = mask;
    return previous;
}

bool IsWorldPlaying()
{
    return s_IsWorldPlaying;
}

// The object system -----------------------------------------------------------------

void SetupObjectSystem()
{
    // Cleanup sets this pointer back to null, so the system can be set up again.
    if (s_ObjectMemoryLabel == nullptr)
    {
        s_ObjectMemoryLabel = static_cast<MemoryLabel*>(MallocWithLabel(sizeof(MemoryLabel), 16, kMemBaseObject, 0, __FILE__, __LINE__));
        *s_ObjectMemoryLabel = kMemBaseObject;
    }
    // The registry has to exist first, since InitializeObjectSystem skips adding Object's type
    // without one.
    CreateTypeRegistry();
    InitializeObjectSystem();
}

void InitializeObjectSystem()
{
    // A repeated call keeps the existing table and its entries.
    if (InstanceIDLookup::g_Table == nullptr)
        InstanceIDLookup::g_Table = QUARN_NEW(InstanceIDTable, kMemBaseObject)(kInstanceIDTableBuckets, kMemBaseObject);

    static TypeRegistrationInfo s_Info;
    s_Info.className = "Object";
    s_Info.classNamespace = "";
    s_Info.module = "Core";
    s_Info.persistentTypeID = 0;
    s_Info.size = int32_t(sizeof(Object));
    s_Info.isAbstract = true;
    s_Info.target = &Object::s_TypeRecord;
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->AddType(s_Info);
}

void CleanupInstanceIDTable()
{
    QuarnDelete(InstanceIDLookup::g_Table, kMemBaseObject);
    // With the pointer at null, later lookups and insertions do nothing instead of using freed
    // memory.
    InstanceIDLookup::g_Table = nullptr;
}

void CleanupObjectSystem()
{
    // Takes things down in the order table, registry, label.
    CleanupInstanceIDTable();
    DestroyTypeRegistry();
    FreeWithLabel(s_ObjectMemoryLabel, kMemBaseObject);
    s_ObjectMemoryLabel = nullptr;
}

MemoryLabel GetObjectMemoryLabel()
{
    // Gives the same label before setup and after cleanup as in between, unless the stored one has
    // been changed.
    return s_ObjectMemoryLabel != nullptr ? *s_ObjectMemoryLabel : kMemBaseObject;
}

void SetObjectUnregisteredCallback(ObjectUnregisteredCallback callback)
{
    // There is one slot: a new callback replaces the old one, and null switches the notification
    // off.
    s_ObjectUnregisteredCallback = callback;
}

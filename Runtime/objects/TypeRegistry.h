#pragma once

#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/objects/TypeRecord.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The types by run-time type index. At most kMaxRuntimeTypes types receive an index.
struct RuntimeTypeArray
{
    static constexpr int32_t kMaxRuntimeTypes = 1024;

    int32_t count;
    const TypeRecord* types[kMaxRuntimeTypes];
};

// The catalogue of every class's TypeRecord: registration at start-up, the class
// tree with its run-time type indices, lookups by persistent class id and by name,
// placeholder records for ids no class registered, and the class callbacks.
//
// Threads: registration, InitializeAllTypes and the class callbacks run on the
// main thread during start-up and shutdown. Afterwards the maps and records are
// read without locks from any thread; only the placeholders change later, under
// their reader-writer lock.
class TypeRegistry
{
public:
    // rootType is the class tree's first root: Object's record for the engine's
    // registry.
    explicit TypeRegistry(const TypeRecord* rootType);
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // Every class's registration function calls this; forwards to AddType on the
    // engine's registry.
    static void RegisterType(const TypeRegistrationInfo& info);

    // Copies the info's record fields into its target and enters it by id (the last
    // registration of an id wins, after the conflict message), by name (unless
    // stripped) and, when it has a callback, into the class callbacks.
    void AddType(const TypeRegistrationInfo& info);
    // Logs "ClassID %d (%s) conflicts with that of another class (%s). Please resolve
    // the conflict." when the id is registered or reserved already.
    void CheckClassIDConflict(int32_t id, const char* name);
    // A non-object type: no base, no factory, size 0.
    void RegisterPseudoType(int32_t id, TypeRecord* record, const char* name, const char* nameSpace);
    // A class left out of the build: found by id only, size -1, no run-time index.
    void RegisterStrippedType(int32_t id, TypeRecord* record, const char* name, const char* nameSpace);

    // Builds the class tree and numbers it depth-first (children by name), so that
    // every class's subtree is one index range; then fills the run-time type array
    // and the attribute bit sets. Types beyond kMaxRuntimeTypes are refused (logged)
    // and keep no index. Runs once, after every class is registered.
    void InitializeAllTypes();

    const TypeRecord* FindTypeByClassID(int32_t id) const;
    // caseInsensitive 1 folds ASCII case (then the first match in bucket order wins).
    const TypeRecord* FindTypeByName(const char* name, int32_t caseInsensitive) const;
    // The placeholder record of an id, made on first request ("[UNREGISTERED]", size
    // -1, no index). Consults the placeholders only. Any thread.
    const TypeRecord* FindOrCreateTypeByClassID(int32_t id);
    // Appends the base's subtree in index order, the base included; onlyNonAbstract 1
    // skips abstract classes.
    void FindAllDerivedTypes(const TypeRecord* base, dynamic_array<const TypeRecord*>& out, int32_t onlyNonAbstract) const;
    void FindAllDerivedClassIDs(int32_t id, dynamic_array<int32_t>& out, int32_t onlyNonAbstract) const;

    // The type of a run-time index; null for an index without a type.
    const TypeRecord* GetTypeByRuntimeIndex(uint32_t index) const;
    int32_t GetRuntimeTypeCount() const { return m_RuntimeTypes.count; }

    // Ascending by persistent class id (cleanups descending).
    void CallClassInitializers();
    void CallClassPostInitializers();
    void CallClassCleanups();

private:
    struct ClassCallbacks
    {
        int32_t persistentTypeID;
        TypeCallback initializeClass;
        TypeCallback postInitializeClass;
        TypeCallback cleanupClass;
    };

    const TypeRecord* m_RootType;
    RuntimeTypeArray m_RuntimeTypes;
    dynamic_array<ClassCallbacks> m_ClassCallbacks;
    OpenHashMap<const char*, TypeRecord*, CStringHashTraits> m_TypesByName;
    OpenHashMap<int32_t, TypeRecord*> m_TypesByID;
    OpenHashMap<int32_t, const char*> m_ReservedIDs;
    ReadWriteLock m_PlaceholderLock;
    OpenHashMap<int32_t, TypeRecord*> m_Placeholders;
};

// The engine's registry: made by SetupObjectSystem, destroyed by CleanupObjectSystem.
void CreateTypeRegistry();
void DestroyTypeRegistry();
TypeRegistry* GetTypeRegistry();

// The engine registry's lookups as free functions; null while there is no registry.
const TypeRecord* FindTypeByClassID(int32_t id);
const TypeRecord* FindTypeByName(const char* name, int32_t caseInsensitive = 0);
const TypeRecord* FindOrCreateTypeByClassID(int32_t id);
void FindAllDerivedTypes(const TypeRecord* base, dynamic_array<const TypeRecord*>& out, int32_t onlyNonAbstract = 0);
void FindAllDerivedClassIDs(int32_t id, dynamic_array<int32_t>& out, int32_t onlyNonAbstract = 0);
const TypeRecord* GetTypeByRuntimeIndex(uint32_t index);

// Per-class attribute bit sets: a subsystem that wants a one-bit test for an
// attribute registers (from a static initialiser) its attribute type with a set of
// 1024 bits; InitializeAllTypes sets the bit of every class listing that attribute
// in each set registered for it.
constexpr int32_t kTypeAttributeBitSetWords = RuntimeTypeArray::kMaxRuntimeTypes / 64;
void RegisterTypeAttributeBitSet(const TypeRecord* attributeType, uint64_t* bits);
inline bool TestTypeAttributeBit(const uint64_t* bits, uint32_t runtimeTypeIndex)
{
    return runtimeTypeIndex < uint32_t(RuntimeTypeArray::kMaxRuntimeTypes) && (bits[runtimeTypeIndex / 64] >> (runtimeTypeIndex % 64) & 1) != 0;
}

// The attribute of classes whose objects hold no references for the unused-asset
// collector to follow; classes list {&g_NoReferencesAttributeType, nullptr} among
// their attributes.
extern TypeRecord g_NoReferencesAttributeType;
bool TypeHoldsNoReferences(const TypeRecord* type);
// Makes the no-references attribute the registration's only attribute.
void SetHoldsNoReferencesAttribute(TypeRegistrationInfo& info);

// Registration helpers ----------------------------------------------------------------

// The constant part of a class's registration: its record, base, names, id, size and
// flags (module "Core"). The registration function adds factory, attributes and
// callbacks; an abstract class's factory stays null.
inline TypeRegistrationInfo MakeTypeRegistrationInfo(TypeRecord* target, const TypeRecord* base, const char* className,
    const char* classNamespace, int32_t persistentTypeID, int32_t size, bool isAbstract, bool isSealed)
{
    TypeRegistrationInfo info;
    info.target = target;
    info.base = base;
    info.className = className;
    info.classNamespace = classNamespace;
    info.module = "Core";
    info.persistentTypeID = persistentTypeID;
    info.size = size;
    info.isAbstract = isAbstract;
    info.isSealed = isSealed;
    return info;
}

// The factory of a concrete class: allocates the object under the requested label
// (alignment at least 16) and constructs it with (label, mode).
template<typename T>
Object* ProduceObjectOfClass(MemoryLabel label, CreationMode mode)
{
    void* memory = NewWithLabel(sizeof(T), label, alignof(T) > 16 ? alignof(T) : 16, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(label, mode);
}

#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class Object;

// How a factory registers the object it makes (Object::Produce passes it on).
enum class CreationMode : int32_t
{
    // Registered in the instance-id table under the instance-id lock.
    Default = 0,
    // With a given id: left out of the table (the stored-object manager registers it
    // later); without an id: as Default.
    Deferred = 1,
    // Registered without taking the lock: the caller holds it.
    LockHeld = 2,
};

typedef Object* (*ObjectFactory)(MemoryLabel label, CreationMode mode);

struct TypeRecord;

// One attribute of a class. The attribute type is only a key.
struct TypeAttribute
{
    const TypeRecord* attributeType;
    const void* attributeData;
};

// The static description of one class (or of a non-object type such as a message
// parameter type). Every class owns one, filled by its registration; until then it
// reads as unregistered. The run-time index and descendant count are assigned by
// TypeRegistry::InitializeAllTypes so that every class's subtree is the contiguous
// index range [runtimeTypeIndex, runtimeTypeIndex + descendantCount).
struct TypeRecord
{
    static constexpr uint32_t kUnassignedRuntimeIndex = 0x80000000u;

    const TypeRecord* base = nullptr;
    ObjectFactory factory = nullptr;
    const char* className = "[UNREGISTERED]";
    const char* classNamespace = "";
    const char* module = "Core";
    int32_t persistentTypeID = -1;
    int32_t size = -1;
    uint32_t runtimeTypeIndex = kUnassignedRuntimeIndex;
    uint32_t descendantCount = 0;
    bool isAbstract = false;
    bool isSealed = false;
    bool isStripped = false;
    const TypeAttribute* attributes = nullptr;
    uint64_t attributeCount = 0;

    // One unsigned subtraction and comparison; never walks the base chain.
    bool IsDerivedFrom(const TypeRecord* other) const { return runtimeTypeIndex - other->runtimeTypeIndex < other->descendantCount; }
    // Whether a run-time type index lies in this class's subtree.
    bool ContainsRuntimeIndex(uint32_t index) const { return index - runtimeTypeIndex < descendantCount; }
    bool HasRuntimeIndex() const { return runtimeTypeIndex != kUnassignedRuntimeIndex; }
};

typedef void (*TypeCallback)();

// What a class's registration function hands to TypeRegistry::RegisterType: the
// record's values, the record to fill and the class callbacks. Registration
// functions keep it as a static and fill the factory, attributes and callbacks just
// before registering.
struct TypeRegistrationInfo : TypeRecord
{
    TypeRecord* target = nullptr;
    // Run once by TypeRegistry::CallClassInitializers at the end of engine start-up.
    TypeCallback initializeClass = nullptr;
    // Run once by TypeRegistry::CallClassPostInitializers after the graphics device exists.
    TypeCallback postInitializeClass = nullptr;
    // Run once by TypeRegistry::CallClassCleanups at shutdown.
    TypeCallback cleanupClass = nullptr;
};

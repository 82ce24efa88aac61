// The physics module's managed class table, the hit-record conversions, the
// registration of every physics internal call and ContactPoint's call.
#include "Modules/physics/Collider.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"

#include <cstring>

namespace physics
{
namespace
{
// Keeps a lazily built table of managed class and method handles and uses it to call the managed
// raycasts and to build managed arrays of hits. The first GetPhysicsScriptingClasses call fills
// the table and hands its create and release functions to the scripting domain. Hit records carry
// a native collider pointer until ConvertRaycastHitToManaged swaps it for the wrapper, which must
// happen before scripts see them. At startup, RegisterPhysicsInternalCalls walks the tables of the
// binding files and picks the raw or the safe entry by name.
const char kPhysicsAssembly[] = "QuarnEngine.PhysicsModule.dll";

// One lookup. quiet is read only for class rows, where it picks FindClass over
// FindClassOrLogError; a method row logs whatever quiet says.
struct ClassRow
{
    const char* className;
    const char* methodName; // null for a class
    bool quiet;
};

// A row's position is its slot in the handle table, so the order must match the kPhysicsClass and
// kPhysicsMethod constants. Physics.Raycast, for instance, is row 7 and RaycastHit row 9; a row
// inserted above them shifts both.
const ClassRow kRows[kPhysicsScriptingClassCount] = {
    {"BoxCollider", nullptr, false},
    {"CapsuleCollider", nullptr, false},
    {"Collider", nullptr, false},
    {"Collision", nullptr, false},
    {"ContactPoint", nullptr, true},
    {"ControllerColliderHit", nullptr, false},
    {"MeshCollider", nullptr, false},
    {"Physics", "Raycast", false},
    {"Physics", "RaycastAll", false},
    {"RaycastHit", nullptr, true},
    {"SphereCollider", nullptr, false},
};

// Null before the first use, after a release and when the allocation failed, so users test the
// table before reading a handle.
PhysicsScriptingClasses* s_Classes = nullptr;

ManagedObjectPtr ContactPoint_ColliderFromInstanceId(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    // Only a collider: the wrapper of any other object would give scripts a Collider
    // whose calls reach an object of another class.
    if (object == nullptr || !object->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
        return nullptr;
    return scripting::GetManagedWrapper(object);
}

const bindings::InternalCallEntry kContactPointCalls[] = {
    {"QuarnEngine.ContactPoint::ColliderFromInstanceId", bindings::Fn(ContactPoint_ColliderFromInstanceId)},
};
} // namespace

PhysicsScriptingClasses* GetPhysicsScriptingClasses()
{
    if (s_Classes == nullptr)
    {
        CreatePhysicsScriptingClasses();
        scripting::RegisterDomainCallbacks(CreatePhysicsScriptingClasses, ReleasePhysicsScriptingClasses);
    }
    return s_Classes;
}

void CreatePhysicsScriptingClasses()
{
    void* memory = MallocWithLabel(sizeof(PhysicsScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    PhysicsScriptingClasses* table = static_cast<PhysicsScriptingClasses*>(memory);
    // Zeroing makes a slot read as null until its lookup has run, and the table is already
    // published while the loop fills it.
    std::memset(table, 0, sizeof(*table));
    s_Classes = table;
    for (int32_t slot = 0; slot < kPhysicsScriptingClassCount; ++slot)
    {
        const ClassRow& row = kRows[slot];
        if (row.methodName != nullptr)
            table->handles[slot] = scripting::FindMethodByNamesOrLogError(kPhysicsAssembly, "QuarnEngine", row.className, row.methodName);
        else
            table->handles[slot] = row.quiet ? scripting::FindClass(kPhysicsAssembly, "QuarnEngine", row.className)
                                             : scripting::FindClassOrLogError(kPhysicsAssembly, "QuarnEngine", row.className);
    }
}

// Clearing the pointer after the free makes a second release a no-op and keeps stale handles from
// being read.
void ReleasePhysicsScriptingClasses()
{
    if (s_Classes == nullptr)
        return;
    FreeWithLabel(s_Classes, kMemScriptManager);
    s_Classes = nullptr;
}

// Works in place and only once per record: afterwards the field holds a managed object, and a
// second pass would treat that as a native Collider. A null collider stays null.
void ConvertRaycastHitToManaged(RaycastHit& hit)
{
    Collider* collider = static_cast<Collider*>(hit.collider);
    hit.collider = collider != nullptr ? scripting::GetManagedWrapper(collider) : nullptr;
}

// Arguments are pushed in the order of the managed parameters. False can mean a miss, an exception
// or a missing method; in the last case *exceptionOut is not written, so callers should start it
// at null.
bool InvokeManagedRaycast(const Vector3f& origin, const Vector3f& direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
    ManagedObjectPtr* exceptionOut)
{
    const PhysicsScriptingClasses* table = GetPhysicsScriptingClasses();
    if (table == nullptr || table->Method(kPhysicsMethodRaycast) == nullptr)
        return false;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(kPhysicsMethodRaycast));
    // The call receives addresses, so the copies must live until the invoke below; the caller's
    // const vectors stay out of its reach.
    Vector3f originCopy = origin, directionCopy = direction;
    call.AddValuePointer(&originCopy);
    call.AddValuePointer(&directionCopy);
    call.AddOutReference(&hit);
    call.AddFloat(maxDistance);
    call.AddInt(layerMask);
    // A caller that takes the exception deals with it; otherwise it is logged.
    call.SetLogExceptions(exceptionOut == nullptr);
    ManagedObjectPtr local = nullptr;
    ManagedObjectPtr* exception = exceptionOut != nullptr ? exceptionOut : &local;
    const bool result = call.InvokeReturningBool(exception);
    // The returned bool counts only when no exception was raised.
    return *exception == nullptr && result;
}

// Unlike the single raycast, origin and direction travel as one Ray3 value. Null stands for a
// missing method or an exception.
ManagedArrayPtr InvokeManagedRaycastAll(const Vector3f& origin, const Vector3f& direction, float maxDistance, int32_t layerMask,
    ManagedObjectPtr* exceptionOut)
{
    const PhysicsScriptingClasses* table = GetPhysicsScriptingClasses();
    if (table == nullptr || table->Method(kPhysicsMethodRaycastAll) == nullptr)
        return nullptr;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(kPhysicsMethodRaycastAll));
    Ray3 ray{origin, direction};
    call.AddValuePointer(&ray);
    call.AddFloat(maxDistance);
    call.AddInt(layerMask);
    call.SetLogExceptions(exceptionOut == nullptr);
    ManagedObjectPtr local = nullptr;
    ManagedObjectPtr* exception = exceptionOut != nullptr ? exceptionOut : &local;
    ManagedObjectPtr result = call.Invoke(exception);
    return *exception == nullptr ? reinterpret_cast<ManagedArrayPtr>(result) : nullptr;
}

namespace bindings
{
// The records are copied first and converted inside the array, so the caller's hits keep their
// native pointers. The block copy requires RaycastHit to have the same layout on both sides. With
// count 0 hits is never read and may be null.
ManagedArrayPtr CreateManagedRaycastHitArray(const RaycastHit* hits, size_t count)
{
    const PhysicsScriptingClasses* table = GetPhysicsScriptingClasses();
    ManagedClassPtr element = table != nullptr ? table->Class(kPhysicsClassRaycastHit) : nullptr;
    ManagedArrayPtr array = scripting::CreateArray(element, sizeof(RaycastHit), int32_t(count));
    if (array == nullptr || count == 0)
        return array;
    RaycastHit* out = static_cast<RaycastHit*>(scripting::GetArrayElementAddress(array, 0, sizeof(RaycastHit)));
    std::memcpy(static_cast<void*>(out), hits, count * sizeof(RaycastHit));
    for (size_t i = 0; i < count; ++i)
        ConvertRaycastHitToManaged(out[i]);
    return array;
}

ManagedArrayPtr CreateManagedColliderArray(Collider* const* colliders, size_t count)
{
    ManagedClassPtr element = scripting::GetManagedClassOfNativeType(&Collider::s_TypeRecord);
    ManagedArrayPtr array = scripting::CreateArray(element, sizeof(void*), int32_t(count));
    if (array == nullptr)
        return nullptr;
    // Elements here are references, not structs, so each wrapper is stored through
    // SetArrayObjectElement instead of a block copy.
    for (size_t i = 0; i < count; ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), Wrap(colliders[i]));
    return array;
}
} // namespace bindings
} // namespace physics

bool PhysicsCallEntersRaw(const char* name)
{
    // Stepping the world or rebuilding a mesh shape runs long (and the step waits for its
    // jobs): the collector must not wait for these, so they take the runtime's safe switch.
    // Every other call is short and never waits; entered raw it costs a script about half
    // of a raycast's overhead.
    static const char* const kLongCalls[] = {
        "QuarnEngine.Physics::Simulate",
        "QuarnEngine.Physics::SyncTransforms",
        "QuarnEngine.MeshCollider::set_sharedMesh",
        "QuarnEngine.MeshCollider::set_convex",
        "QuarnEngine.MeshCollider::set_cookingOptions",
    };
    // The whole name must match. A long call that is renamed in its binding table but not here
    // would silently be registered raw.
    for (const char* call : kLongCalls)
        if (std::strcmp(call, name) == 0)
            return false;
    return true;
}

void RegisterPhysicsInternalCalls()
{
    using namespace physics::bindings;
    size_t count = 0;
    for (const InternalCallEntry* (*table)(size_t&) : {PhysicsClassCalls, RigidbodyCalls, ColliderCalls, CharacterControllerCalls, JointCalls})
    {
        // Each table function overwrites count with its own length, so it has to run before the
        // inner loop reads count.
        const InternalCallEntry* entries = table(count);
        for (size_t i = 0; i < count; ++i)
            if (PhysicsCallEntersRaw(entries[i].name))
                scripting::RegisterRawInternalCall(entries[i].name, entries[i].function);
            else
                scripting::RegisterInternalCall(entries[i].name, entries[i].function);
    }
    // This table bypasses PhysicsCallEntersRaw and its list of long calls.
    binding::RegisterTable(physics::kContactPointCalls);
}

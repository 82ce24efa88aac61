// The 2D module's script side: the managed Collision2D of a collision message, the
// query calls of the module's own assembly ("QuarnEngine.Physics2DModule.dll"), then
// the class calls (Modules/physics2d/generated).
// Main thread only.

#include "Modules/physics2d/Physics2DBindings.h"

#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"

#include <cstring>

namespace
{
int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

void SetField(ManagedObjectPtr object, ManagedClassPtr klass, const char* name, void* value)
{
    if (ManagedFieldPtr field = scripting::GetClassField(klass, name))
        scripting::SetFieldValue(object, field, value);
}
} // namespace

// The object of the id only when its class derives from the one asked for: the script
// takes the answer as a collider (or rigid body) unchecked, and the calls on it cast the
// wrapper's native pointer without a class check, so the wrapper of, say, a Transform
// would have that Transform read and written as a collider.
Collider2D* Collider2DFromInstanceID(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Collider2D>(instanceID).Get() : nullptr;
}

Rigidbody2D* Rigidbody2DFromInstanceID(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Rigidbody2D>(instanceID).Get() : nullptr;
}

ManagedObjectPtr CreateManagedCollision2D(const ColliderPairRecord& record)
{
    ManagedClassPtr klass = GetPhysics2DCollisionClass();
    if (klass == nullptr)
        return nullptr;
    ManagedObjectPtr object = scripting::CreateObject(klass);
    if (object == nullptr)
        return nullptr;
    const bool receiverIsSecond = record.receiver == record.secondCollider;
    int32_t other = InstanceIDOf(receiverIsSecond ? record.firstCollider : record.secondCollider);
    int32_t receiver = InstanceIDOf(record.receiver);
    int32_t otherBody = InstanceIDOf(receiverIsSecond ? record.firstRigidbody : record.secondRigidbody);
    int32_t receiverBody = InstanceIDOf(receiverIsSecond ? record.secondRigidbody : record.firstRigidbody);
    Vector2f velocity;
    if (!record.contacts.empty() && record.contacts[0].pointCount > 0)
    {
        velocity = record.contacts[0].relativeVelocities[0];
        if (receiverIsSecond)
            velocity = Vector2f(-velocity.x, -velocity.y);
    }
    int32_t enabled = record.enabled ? 1 : 0;
    SetField(object, klass, "m_Collider", &other);
    SetField(object, klass, "m_OtherCollider", &receiver);
    SetField(object, klass, "m_Rigidbody", &otherBody);
    SetField(object, klass, "m_OtherRigidbody", &receiverBody);
    SetField(object, klass, "m_RelativeVelocity", &velocity);
    SetField(object, klass, "m_Enabled", &enabled);
    return object;
}

ManagedArrayPtr Physics2DWorldManager::GetContactsManaged(const Collider2D* collider, const Collider2D* other, const Rigidbody2D* rigidbody,
    const Rigidbody2D* otherRigidbody, bool enabled) const
{
    ManagedClassPtr klass = GetPhysics2DContactPointClass();
    if (klass == nullptr)
        return nullptr;
    dynamic_array<ContactPoint2D> points(kMemTempAlloc);
    GetCollisionContactPoints(collider, other, rigidbody, otherRigidbody, enabled, points);
    static_assert(sizeof(ContactPoint2D) == 56, "the managed ContactPoint2D's layout");
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(ContactPoint2D), int32_t(points.size()));
    if (array != nullptr && !points.empty())
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(ContactPoint2D)), points.data(), points.size() * sizeof(ContactPoint2D));
    return array;
}

void RegisterPhysics2DBindings()
{
    RegisterPhysics2DQueryBindings();
    RegisterPhysics2DClassBindings();
}

/*
 * Turns the contacts and trigger overlaps of a finished physics step into Enter, Stay and Exit
 * messages for scripts. ProcessStep first marks the pairs the world reports, then walks all
 * remembered pairs to collect copies of the records to send, and only then dispatches them. The
 * map of pairs is the state kept between steps; it tells a new touch from a lasting one. Records
 * are held from the side of the collider with the lower id, and the managed Collision is flipped
 * when the other side receives it.
 */
#include "Modules/physics/PhysicsCollisionMessages.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/Object.h"

#include <algorithm>
#include <cstring>
#include <utility>

MessageDescriptor kOnCollisionEnter("OnCollisionEnter", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision);
MessageDescriptor kOnCollisionExit("OnCollisionExit", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision);
MessageDescriptor kOnCollisionStay("OnCollisionStay", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision);
MessageDescriptor kOnTriggerEnter("OnTriggerEnter", MessageOption::ScriptCallable, &physics::Collider::s_TypeRecord);
MessageDescriptor kOnTriggerExit("OnTriggerExit", MessageOption::ScriptCallable, &physics::Collider::s_TypeRecord);
MessageDescriptor kOnTriggerStay("OnTriggerStay", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &physics::Collider::s_TypeRecord);
TypeRecord g_ControllerColliderHitMessageType;
MessageDescriptor kOnJointBreak("OnJointBreak", MessageOption::ScriptCallable, &MessageParameterTypes::Float);
MessageDescriptor kOnControllerColliderHit("OnControllerColliderHit", MessageOption::ScriptCallable, &g_ControllerColliderHitMessageType);

namespace physics
{
namespace
{
// The key of a pair: the two instance ids, lower first.
uint64_t PairKey(int32_t a, int32_t b)
{
    // The order of the arguments doesn't matter: 12 and 5 give 5 in the upper half and 12 in the
    // lower either way. Negative ids become large unsigned numbers, so a pair with a negative id
    // sorts after pairs without one.
    const uint32_t low = uint32_t(std::min(a, b)), high = uint32_t(std::max(a, b));
    return (uint64_t(low) << 32) | high;
}

Collider* ColliderOfShape(const World& world, ShapeId id)
{
    const Shape* shape = world.GetShape(id);
    return shape != nullptr ? static_cast<Collider*>(shape->desc.owner) : nullptr;
}

Collider* ColliderOfID(int32_t instanceID)
{
    // The records keep ids, not pointers, so an id that no longer has an object, or that belongs
    // to another type, gives null here.
    Object* object = instanceID != 0 ? FindInstanceIDInTable(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Collider::s_TypeRecord) ? static_cast<Collider*>(object) : nullptr;
}

const MessageDescriptor& MessageOf(const CollisionRecord& record)
{
    if (record.trigger)
        return record.state == CollisionState::kEntered ? kOnTriggerEnter : record.state == CollisionState::kExited ? kOnTriggerExit : kOnTriggerStay;
    return record.state == CollisionState::kEntered ? kOnCollisionEnter : record.state == CollisionState::kExited ? kOnCollisionExit : kOnCollisionStay;
}
} // namespace

void CollisionMessages::ProcessStep(World& world)
{
    // A pair is a collision pair or a trigger pair: a collider that turns into a trigger
    // leaves its collision pairs (an exit) and enters trigger pairs.
    const auto touch = [&](ShapeId shapeA, ShapeId shapeB, bool trigger) -> CollisionRecord* {
        Collider* a = ColliderOfShape(world, shapeA);
        Collider* b = ColliderOfShape(world, shapeB);
        // Two shapes of one collider make no pair, as a collider gets no messages about itself.
        if (a == nullptr || b == nullptr || a == b)
            return nullptr;
        const int32_t idA = a->GetInstanceID(), idB = b->GetInstanceID();
        const auto [at, inserted] = m_Pairs.try_emplace(std::make_pair(PairKey(idA, idB), trigger));
        // Several shape pairs can belong to the same two colliders. The second one in a step finds
        // the record still kEntered and leaves it so, which keeps the Enter message.
        Pair& pair = at->second;
        if (inserted)
        {
            pair.record.firstCollider = std::min(idA, idB);
            pair.record.secondCollider = std::max(idA, idB);
            pair.record.trigger = trigger;
            pair.record.state = CollisionState::kEntered;
        }
        else if (pair.record.state != CollisionState::kEntered)
            pair.record.state = CollisionState::kStaying;
        pair.touched = true;
        // The pointer outlasts later insertions, because a map doesn't move its elements.
        return &pair.record;
    };

    const std::vector<ContactPointReport>& points = world.GetContactPoints();
    for (const ContactPair& contactPair : world.GetContactPairs())
    {
        CollisionRecord* record = touch(contactPair.shapeA, contactPair.shapeB, false);
        if (record == nullptr)
            continue;
        // The world's pair is seen from A: its normals point from B towards A, its
        // velocity is B's minus A's. The record is seen from the first collider.
        const int32_t idA = ColliderOfShape(world, contactPair.shapeA)->GetInstanceID();
        const bool aIsFirst = idA == record->firstCollider;
        // Say A has id 20 and B id 8: B is first, so a world normal of (0, 1, 0) is stored as (0,
        // -1, 0), pointing from A towards B, and the velocity becomes A's minus B's.
        const float sign = aIsFirst ? 1.0f : -1.0f;
        record->relativeVelocity = contactPair.relativeVelocity * sign;
        // The record lives on from the previous step, so its old impulse and points have to go
        // first.
        record->impulse = Vector3f::zero;
        record->contacts.clear();
        for (uint32_t i = 0; i < contactPair.pointCount; ++i)
        {
            const ContactPointReport& report = points[contactPair.firstPoint + i];
            ContactPoint contact;
            contact.point = report.point;
            contact.normal = report.normal * sign;
            contact.thisColliderInstanceID = record->firstCollider;
            contact.otherColliderInstanceID = record->secondCollider;
            contact.separation = report.separation;
            record->contacts.push_back(contact);
            // The normal is already flipped here, so the sum is what acts on the first collider:
            // two points with normal (0, 1, 0) and impulses 2 and 3 give (0, 5, 0). Friction isn't
            // part of it.
            record->impulse = record->impulse + contact.normal * report.normalImpulse;
        }
    }
    for (const TriggerPair& triggerPair : world.GetTriggerPairs())
        touch(triggerPair.a, triggerPair.b, true);

    // The pass: entered pairs say "Enter", touching ones "Stay", the others "Exit"
    // and go, unless they rest asleep, which keeps them as they were.
    std::vector<CollisionRecord> callbacks;
    for (auto at = m_Pairs.begin(); at != m_Pairs.end();)
    {
        Pair& pair = at->second;
        if (pair.touched)
        {
            // The copy is taken before the state moves on, so it still says kEntered on the first
            // step while the stored record is ready for Stay on the next.
            callbacks.push_back(pair.record);
            pair.record.state = CollisionState::kStaying;
            pair.touched = false;
            ++at;
            continue;
        }
        const Collider* first = ColliderOfID(pair.record.firstCollider);
        const Collider* second = ColliderOfID(pair.record.secondCollider);
        if (first != nullptr && second != nullptr && world.IsPairResting(first->GetShape(), second->GetShape()))
        {
            ++at;
            continue;
        }
        // An Exit goes out only for a pair whose Enter has been queued before.
        if (pair.record.state != CollisionState::kEntered)
        {
            CollisionRecord exit = pair.record;
            exit.state = CollisionState::kExited;
            exit.contacts.clear();
            exit.impulse = Vector3f::zero;
            callbacks.push_back(std::move(exit));
        }
        at = m_Pairs.erase(at);
    }
    // Sent only after the walk: a handler that disables a collider can lead to
    // RemoveColliderPairs, which would erase entries under the loop's iterator. The copies in
    // callbacks aren't affected.
    Dispatch(callbacks);
}

void CollisionMessages::RemoveColliderPairs(int32_t colliderInstanceID)
{
    for (auto at = m_Pairs.begin(); at != m_Pairs.end();)
    {
        const CollisionRecord& record = at->second.record;
        if (record.firstCollider == colliderInstanceID || record.secondCollider == colliderInstanceID)
            at = m_Pairs.erase(at);
        else
            ++at;
    }
}

void CollisionMessages::Dispatch(std::vector<CollisionRecord>& records)
{
    if (records.empty())
        return;
    // Scripts destroy with Destroy while the messages run: the records name colliders
    // by id, and each receiver is found again before its message, since an earlier
    // message may have disabled, deactivated or removed it.
    const uint32_t restrictions = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
    for (CollisionRecord& record : records)
    {
        const MessageDescriptor& message = MessageOf(record);
        for (int side = 0; side < 2; ++side)
        {
            const int32_t receiverID = side == 0 ? record.firstCollider : record.secondCollider;
            const int32_t otherID = side == 0 ? record.secondCollider : record.firstCollider;
            Collider* receiver = ColliderOfID(receiverID);
            if (receiver == nullptr || receiver->GetGameObjectPtr() == nullptr)
                continue;
            MessageData data;
            if (record.trigger)
            {
                // A trigger message carries the other collider itself, so it is skipped when that
                // one is gone. A collision message carries ids and is still sent.
                Collider* other = ColliderOfID(otherID);
                if (other == nullptr)
                    continue;
                data.SetObject(&Collider::s_TypeRecord, other);
            }
            else
            {
                // Both sides get the same record one after the other; the receiver field tells
                // which view to build.
                record.receiver = receiverID;
                // The record is no Object: the pseudo-type says what the pointer is, and it is
                // valid only until the records are freed after dispatch.
                data.SetObject(&MessageParameterTypes::Collision, reinterpret_cast<Object*>(&record));
            }
            Component::SendMessage(*receiver, message, data);
        }
    }
    SetRestrictedOperations(restrictions);
}

ManagedObjectPtr CreateManagedCollision(const CollisionRecord& record)
{
    const PhysicsScriptingClasses* table = GetPhysicsScriptingClasses();
    ManagedClassPtr klass = table != nullptr ? table->Class(kPhysicsClassCollision) : nullptr;
    ManagedObjectPtr object = klass != nullptr ? scripting::CreateObject(klass) : nullptr;
    if (object == nullptr)
        return nullptr;
    const bool receiverIsFirst = record.receiver == record.firstCollider;
    // If the record's impulse is (0, 5, 0), the first collider is told that and the second (0, -5,
    // 0).
    const float sign = receiverIsFirst ? 1.0f : -1.0f;
    Collider* other = ColliderOfID(receiverIsFirst ? record.secondCollider : record.firstCollider);
    // Reference fields take the object itself, value fields the address of the value.
    const auto set = [&](const char* name, void* value) {
        if (ManagedFieldPtr field = scripting::GetClassField(klass, name))
            scripting::SetFieldValue(object, field, value);
    };
    set("m_Collider", scripting::GetManagedWrapper(other));
    set("m_Rigidbody", scripting::GetManagedWrapper(other != nullptr ? other->GetRigidbody() : nullptr));
    Vector3f relativeVelocity = record.relativeVelocity * sign;
    Vector3f impulse = record.impulse * sign;
    set("m_RelativeVelocity", &relativeVelocity);
    set("m_Impulse", &impulse);
    ManagedClassPtr element = table->Class(kPhysicsClassContactPoint);
    // A record without contacts, such as an Exit, asks for an array of length 0 when the element
    // class is known.
    ManagedArrayPtr contacts = element != nullptr ? scripting::CreateArray(element, sizeof(ContactPoint), int32_t(record.contacts.size())) : nullptr;
    if (contacts != nullptr && !record.contacts.empty())
    {
        ContactPoint* out = static_cast<ContactPoint*>(scripting::GetArrayElementAddress(contacts, 0, sizeof(ContactPoint)));
        for (size_t i = 0; i < record.contacts.size(); ++i)
        {
            ContactPoint contact = record.contacts[i];
            if (!receiverIsFirst)
            {
                contact.normal = -contact.normal;
                std::swap(contact.thisColliderInstanceID, contact.otherColliderInstanceID);
            }
            // Raw bytes go into the managed array, so the native ContactPoint must have the same
            // layout and size as the managed struct.
            std::memcpy(static_cast<void*>(out + i), &contact, sizeof(contact));
        }
    }
    set("m_Contacts", contacts);
    return object;
}
} // namespace physics

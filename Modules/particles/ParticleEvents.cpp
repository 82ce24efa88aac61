/*
 * Turns stored collision records and trigger lists into script messages and into arrays that
 * scripts can read. The collision functions work on a list sorted by collider id, so equal ids
 * form one run, which is messaged once or copied as a block. The trigger functions read four lists
 * of particle indices, passing over those outside the live count, and empty them on request. Two
 * further functions choose the 3x3 matrices between the simulation's space and a module's. The
 * functions keep nothing between calls; what they work on comes in through their arguments.
 */
#include "Modules/particles/ParticleEvents.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Object.h"

#include <algorithm>

// "OnParticleCollision" is the legacy particles' message too (one descriptor for both).
MessageDescriptor kOnParticleTrigger("OnParticleTrigger", MessageOption::ScriptCallable);

namespace
{
void SendWithGameObject(GameObject& receiver, const MessageDescriptor& message, GameObject& argument)
{
    MessageData data;
    data.SetObject(&GameObject::s_TypeRecord, &argument);
    receiver.SendMessage(message, data);
}

// The collider component of a record when it is still registered (never loaded).
Component* RegisteredCollider(int32_t colliderID)
{
    // Id 0 names no object and skips the table. The type test has to come before the cast, since
    // an id in the table may belong to something other than a component.
    Object* object = colliderID != 0 ? FindInstanceIDInTable(colliderID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(object) : nullptr;
}
}

void FillCollisionEventRecord(CollisionEventRecord& out, const Vector3f& first, const Vector3f& second, const Vector3f& third, int32_t scriptID,
    int32_t colliderID)
{
    out.first = first;
    out.second = second;
    out.third = third;
    out.scriptID = scriptID;
    out.colliderID = colliderID;
}

void SendCollisionMessages(ParticleSystem& system, const dynamic_array<CollisionEventRecord>& events, ParticleEventSender send)
{
    if (send == nullptr)
        send = SendWithGameObject;
    bool messaged = false;
    int32_t last = 0;
    for (const CollisionEventRecord& record : events)
    {
        // Sorted ids 7, 7, 9 message 7 once and then 9; an unsorted 7, 9, 7 would message 7 twice.
        if (messaged && record.colliderID == last)
            continue;
        // Noted before the lookup, so a collider that is gone is looked up once and not again for
        // each of its records.
        messaged = true;
        last = record.colliderID;
        Component* collider = RegisteredCollider(record.colliderID);
        GameObject* colliderObject = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
        // Both GameObjects are fetched anew for each collider, because a handler run for an
        // earlier one can have destroyed or detached them.
        GameObject* systemObject = system.GetGameObjectPtr();
        if (colliderObject == nullptr || systemObject == nullptr)
            continue;
        send(*systemObject, kOnParticleCollision, *colliderObject);
        send(*colliderObject, kOnParticleCollision, *systemObject);
    }
}

void SendTriggerMessage(ParticleSystem& system, ParticleArrays& particles)
{
    if (GameObject* gameObject = system.GetGameObjectPtr())
    {
        MessageData data;
        gameObject->SendMessage(kOnParticleTrigger, data);
    }
    // Particles a script killed stay just past their end until they are removed.
    const size_t end = std::min((particles.GetParticleCount() + 3) & ~size_t(3), particles.agePercent.size());
    // Runs after the message, so ages changed by its handlers are capped too. The count is rounded
    // up to a whole group of four but held to the array's size: 5 particles make 8.
    for (size_t i = 0; i < end; ++i)
        particles.agePercent[i] = std::min(particles.agePercent[i], 100.00001f);
}

int32_t GetCollisionEventsForCollider(const dynamic_array<CollisionEventRecord>& events, int32_t gameObjectInstanceID, CollisionEventRecord* out,
    int32_t capacity)
{
    if (capacity <= 0)
        return 0;
    // The list's size stands for "no match": the copy loop then ends on its first test, before
    // events[first] could be read out of range.
    size_t first = events.size();
    for (size_t i = 0; i < events.size(); ++i)
    {
        // A script asking about a GameObject may name a stored collider that is not in
        // memory yet: it is loaded rather than taken for gone.
        Object* object = InstanceIDToObject(events[i].colliderID);
        Component* collider = object != nullptr && object->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(object) : nullptr;
        GameObject* owner = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
        if ((owner != nullptr && owner->GetInstanceID() == gameObjectInstanceID) || (owner == nullptr && gameObjectInstanceID == 0))
        {
            first = i;
            break;
        }
    }
    int32_t copied = 0;
    // Stops at the first other id, so a GameObject with two colliders gets only the records of the
    // one sorted first.
    for (size_t i = first; i < events.size() && copied < capacity && events[i].colliderID == events[first].colliderID; ++i)
    {
        out[copied] = events[i];
        // The collider id is blanked in the copy alone; the stored list still needs it for its
        // order.
        out[copied].colliderID = 0;
        ++copied;
    }
    return copied;
}

int32_t CopyTriggerParticles(const dynamic_array<int32_t> (&lists)[4], int kind, const ParticleArrays& particles, ParticleSystemParticle* out,
    int32_t capacity)
{
    if (kind < 0 || kind > 3 || capacity <= 0)
        return 0;
    const dynamic_array<int32_t>& list = lists[kind];
    // The capacity bounds the entries looked at: with 5 entries, room for 3 and one stale among
    // the first 3, 2 are copied.
    const int32_t count = std::min(int32_t(list.size()), capacity);
    int32_t copied = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // An index past the live particles (the list of an earlier step) names none.
        if (list[size_t(i)] < 0 || size_t(list[size_t(i)]) >= particles.GetParticleCount())
            continue;
        particles.CopyToParticleRecords(out + copied, 1, size_t(list[size_t(i)]));
        ++copied;
    }
    return copied;
}

void ClearTriggerLists(dynamic_array<int32_t> (&lists)[4])
{
    for (dynamic_array<int32_t>& list : lists)
        list.resize_uninitialized(0);
}

void SelectModuleSpaceMatrix(Matrix3x3f& out, bool simulationInWorld, bool moduleInWorld, const Matrix4x4f& toWorld, const Matrix4x4f& toLocal,
    const Vector3f& scale)
{
    if (simulationInWorld == moduleInWorld)
    {
        out = Matrix3x3f::identity;
        if (simulationInWorld)
        {
            out.Get(0, 0) = scale.x;
            out.Get(1, 1) = scale.y;
            out.Get(2, 2) = scale.z;
        }
    }
    else if (simulationInWorld)
        out = Matrix3x3f(toWorld);
    else
    {
        out = Matrix3x3f(toLocal);
        // Multiplying column i by scale[i] equals toLocal times a diagonal scale matrix, so a
        // value is scaled along its own axes first and rotated after.
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                out.Get(row, column) *= scale[column];
    }
}

bool SelectModuleSpaceMatrices(Matrix3x3f& into, Matrix3x3f& back, bool simulationInWorld, bool moduleInWorld, const Matrix4x4f& toWorld,
    const Matrix4x4f& toLocal)
{
    if (simulationInWorld == moduleInWorld)
    {
        into = Matrix3x3f::identity;
        back = Matrix3x3f::identity;
        return false;
    }
    into = Matrix3x3f(simulationInWorld ? toWorld : toLocal);
    back = Matrix3x3f(simulationInWorld ? toLocal : toWorld);
    return true;
}

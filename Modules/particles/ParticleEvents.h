#pragma once

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class GameObject;
class MessageDescriptor;
class ParticleSystem;
struct ParticleArrays;
struct ParticleSystemParticle;

// "OnParticleTrigger": sent to a system's GameObject once an update while its trigger
// module is enabled.
extern MessageDescriptor kOnParticleTrigger;

// The scripts' side of particle events: collision records and their messages, the
// trigger message and lists, and the space matrices of the velocity, force and
// limit-velocity modules. Main thread unless said otherwise.

// One collision of a particle: three vectors (the collision module's), the id scripts
// see, and the id of the collider component (the sort key and the message target).
// A system's list is sorted by the collider id.
struct CollisionEventRecord
{
    Vector3f first;
    Vector3f second;
    Vector3f third;
    int32_t scriptID;
    int32_t colliderID;
};

void FillCollisionEventRecord(CollisionEventRecord& out, const Vector3f& first, const Vector3f& second, const Vector3f& third, int32_t scriptID,
    int32_t colliderID);

// How a message reaches a GameObject with another as its argument.
typedef void (*ParticleEventSender)(GameObject& receiver, const MessageDescriptor& message, GameObject& argument);

// "OnParticleCollision" once per collider of the sorted list: to the system's
// GameObject with the collider's as argument, then to the collider's with the
// system's. Colliders no longer registered (or detached) are passed over; none is
// loaded. send null sends through GameObject::SendMessage.
void SendCollisionMessages(ParticleSystem& system, const dynamic_array<CollisionEventRecord>& events, ParticleEventSender send = nullptr);

// "OnParticleTrigger" to the system's GameObject, then every particle's age held at
// most just past its end (100.00001 %).
void SendTriggerMessage(ParticleSystem& system, ParticleArrays& particles);

// The records of the first collider that belongs to the GameObject (id 0: also the
// first collider no longer on a GameObject) and those after it of the same collider,
// at most capacity; the number copied. Stored colliders not in memory are loaded.
int32_t GetCollisionEventsForCollider(const dynamic_array<CollisionEventRecord>& events, int32_t gameObjectInstanceID, CollisionEventRecord* out,
    int32_t capacity);

// The particles named by trigger list kind (0..3), at most capacity, as script records.
int32_t CopyTriggerParticles(const dynamic_array<int32_t> (&lists)[4], int kind, const ParticleArrays& particles, ParticleSystemParticle* out,
    int32_t capacity);
void ClearTriggerLists(dynamic_array<int32_t> (&lists)[4]);
template<typename T>
void ClearEventList(dynamic_array<T>& list)
{
    list.resize_uninitialized(0);
}

// The matrix that takes a module's values (in world or local space) into the
// simulation space: a scale in world, nothing in local, the emitter's rotation or its
// inverse (scaled per column) across.
void SelectModuleSpaceMatrix(Matrix3x3f& out, bool simulationInWorld, bool moduleInWorld, const Matrix4x4f& toWorld, const Matrix4x4f& toLocal,
    const Vector3f& scale);
// Into the module's space and back, for the limit-velocity module; false when the two
// spaces are the same (both identity).
bool SelectModuleSpaceMatrices(Matrix3x3f& into, Matrix3x3f& back, bool simulationInWorld, bool moduleInWorld, const Matrix4x4f& toWorld,
    const Matrix4x4f& toLocal);

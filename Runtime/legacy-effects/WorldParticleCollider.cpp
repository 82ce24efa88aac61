/*
 * Casts a ray along the step a particle has just made, bounces it off the surface struck and
 * stores the result back in the particle array. UpdateParticleCollisions does its geometry in
 * world space: emitter-local particles are converted on the way in and converted back after a hit.
 * With messages turned on, SendCollisionMessages can run scripts in the middle of the loop, so the
 * array's size and the current element are read afresh afterwards. Transfer carries the settings
 * to and from storage, with the layer mask wrapped in CollidesWithField so that old masks can be
 * widened.
 */
#include "Runtime/legacy-effects/WorldParticleCollider.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <type_traits>

namespace
{
// The stored layer mask: one unsigned "m_Bits" in a "BitField" of version 2; data of
// version 1 with bit 5 set also collides with layers 16 to 31.
struct CollidesWithField
{
    static const char* GetTypeString() { return "BitField"; }
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // Through a stored layout the serializer's own bit-field read widens older masks
        // (16-bit ones with their sign, version 1 ones with layer 5).
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            transfer.TransferBitField(bits);
        else
        {
            // Version 1 data holding 0x21 becomes 0xFFFF0021 on reading, while the same bits at
            // version 2 stay 0x21.
            transfer.Transfer(bits, "m_Bits", 0x400001);
            if constexpr (TransferFunction::IsReading())
                if (transfer.IsVersionAtMost(1) && (bits & 32u) != 0)
                    bits |= 0xFFFF0000u;
        }
    }
    uint32_t bits = 0;
};

// The struck GameObject is null when the hit names no collider, and the particles' own GameObject
// then gets that null as its message data.
void SendCollisionMessages(Component& self, Component* collider)
{
    GameObject* own = self.GetGameObjectPtr();
    GameObject* struck = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
    MessageData toOwn;
    toOwn.SetObject(&GameObject::s_TypeRecord, struck);
    SendMessageToGameObject(own, kOnParticleCollision, toOwn);
    MessageData toStruck;
    toStruck.SetObject(&GameObject::s_TypeRecord, own);
    SendMessageToGameObject(struck, kOnParticleCollision, toStruck);
}
} // namespace

MessageDescriptor kOnParticleCollision("OnParticleCollision", MessageOption::ScriptCallable, &GameObject::s_TypeRecord);

TypeRecord WorldParticleCollider::s_TypeRecord;

WorldParticleCollider::WorldParticleCollider(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

WorldParticleCollider::~WorldParticleCollider() = default;

void WorldParticleCollider::Reset()
{
    Component::Reset();
    minKillVelocity = 0.0f;
    bounceFactor = 0.5f;
    collisionEnergyLoss = 0.0f;
    collidesWith = 0xFFFFFFFFu;
    sendCollisionMessage = false;
}

void WorldParticleCollider::UpdateParticleCollisions(LegacyParticleArray& particles, ParticleEmitterInfo& info, float dt)
{
    RaycastModuleInterface* raycasts = GetRaycastModule();
    if (raycasts == nullptr || collidesWith == 0)
        return;
    // Comparing squares spares a square root per hit: a limit of 2 becomes 4, and a speed of 1.5,
    // squared 2.25, falls below it.
    const float killSpeedSquared = minKillVelocity * minKillVelocity;
    const int32_t mask = int32_t(collidesWith);

    // World-space particles use the identity; local ones go through the emitter's
    // position and rotation (never its scale) and come back by the transpose.
    Matrix4x4f toWorld;
    toWorld.SetIdentity();
    const bool local = !info.useWorldSpace;
    if (local)
        if (GameObject* gameObject = GetGameObjectPtr())
            if (const Transform* transform = gameObject->GetTransformPtr())
                toWorld = transform->GetLocalToWorldMatrixNoScale();
    const Vector3f translation = toWorld.GetPosition();
    // Multiplying by the transpose undoes a rotation, which works because the matrix carries no
    // scale. Translation is left out, so a point must have it subtracted first.
    auto toLocalDirection = [&toWorld](const Vector3f& v) {
        return Vector3f(toWorld.Get(0, 0) * v.x + toWorld.Get(1, 0) * v.y + toWorld.Get(2, 0) * v.z,
            toWorld.Get(0, 1) * v.x + toWorld.Get(1, 1) * v.y + toWorld.Get(2, 1) * v.z,
            toWorld.Get(0, 2) * v.x + toWorld.Get(1, 2) * v.y + toWorld.Get(2, 2) * v.z);
    };

    size_t count = particles.size();
    for (size_t i = 0; i < count;)
    {
        LegacyParticle& p = particles[i];
        const Vector3f velocity = local ? toWorld.MultiplyVector3(p.velocity) : p.velocity;
        const Vector3f step = velocity * dt;
        const float length = Magnitude(step);
        // The negated test also skips a NaN length, and it keeps the division by length below away
        // from zero.
        if (!(length >= 1e-5f))
        {
            ++i;
            continue;
        }
        const Vector3f position = local ? toWorld.MultiplyPoint3(p.position) : p.position;
        // The particle already stands at the end of its step, so the ray starts one step back. At
        // speed 10, dt 0.02 and size 0.1 the step is 0.2 and the ray 0.25 long; the extra half
        // size catches a surface the particle's edge has reached.
        const Vector3f origin = position - step;
        RaycastModuleHit hit;
        if (!raycasts->Raycast(origin, step / length, mask, 0, hit, length + 0.5f * p.size))
        {
            ++i;
            continue;
        }
        const Vector3f bounced = velocity * bounceFactor;
        // Mirrors the damped velocity about the surface: (3, -4, 0) with factor 0.5 on an upward
        // normal becomes (1.5, -2, 0), then (1.5, 2, 0).
        const Vector3f newVelocity = bounced - hit.normal * (2.0f * Dot(bounced, hit.normal));
        // Slightly more than half the size, so the particle's edge clears the surface by a
        // hundredth of its size.
        const Vector3f newPosition = hit.point + hit.normal * (0.51f * p.size);
        if (local)
        {
            p.velocity = toLocalDirection(newVelocity);
            p.position = toLocalDirection(newPosition - translation);
        }
        else
        {
            p.velocity = newVelocity;
            p.position = newPosition;
        }
        if (sendCollisionMessage)
        {
            SendCollisionMessages(*this, hit.collider);
            // A script's handler may have emitted, cleared or replaced the particles:
            // the pass goes on with the array as it is now.
            count = particles.size();
            if (i >= count)
                break;
        }
        // Looked up again instead of reusing p, which dangles if a handler made the array
        // reallocate.
        LegacyParticle& hitParticle = particles[i];
        hitParticle.energy -= collisionEnergyLoss;
        if (hitParticle.energy <= 0.0f || SqrMagnitude(hitParticle.velocity) < killSpeedSquared)
        {
            // The last particle fills the gap, so order is not kept, and i stays put to test the
            // one moved in.
            hitParticle = particles[count - 1];
            particles.pop_back();
            --count;
            continue;
        }
        // A survivor was moved by the bounce, so its new position is reported to the emitter's
        // info; particles that hit nothing keep theirs and skip this.
        info.Extend(hitParticle.position);
        ++i;
    }
}

template<class TransferFunction>
void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(bounceFactor, "m_BounceFactor");
    transfer.Transfer(collisionEnergyLoss, "m_CollisionEnergyLoss");
    CollidesWithField field;
    field.bits = collidesWith;
    transfer.Transfer(field, "m_CollidesWith");
    collidesWith = field.bits;
    transfer.Transfer(sendCollisionMessage, "m_SendCollisionMessage");
    // Pads after the one-byte flag so that the float behind it starts aligned; the calls here set
    // the stored order.
    transfer.Align();
    transfer.Transfer(minKillVelocity, "m_MinKillVelocity");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)

void RegisterWorldParticleColliderType()
{
    // An ID other than -1 means the type is already registered, so a repeated call does nothing.
    if (WorldParticleCollider::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&WorldParticleCollider::s_TypeRecord, &Component::s_TypeRecord,
        "WorldParticleCollider", "", WorldParticleCollider::kClassID, int32_t(sizeof(WorldParticleCollider)), false, false);
    s_Info.factory = ProduceObjectOfClass<WorldParticleCollider>;
    TypeRegistry::RegisterType(s_Info);
}

#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"

namespace physics
{
// Friction and bounciness of colliders' surfaces, with how two surfaces combine them.
// The world uses the dynamic friction; the static one is stored. Main thread only.
class PhysicMaterial : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 134;
    PhysicMaterial(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    Material ToMaterial() const;
    void CopyFrom(const PhysicMaterial& other);

    // The setters log "Physics material <name> cannot have <property> = <value>" for a
    // value out of range (negative frictions become 0, bounciness is held to 0..1) and
    // hand the new values to the shapes of every collider using the material.
    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    void SetBounciness(float value);
    // Script combine modes (average 0, multiply 1, minimum 2, maximum 3) are stored in
    // the world's order (average, minimum, multiply, maximum); other values average.
    void SetFrictionCombine(int32_t mode);
    void SetBounceCombine(int32_t mode);
    int32_t GetFrictionCombine() const;
    int32_t GetBounceCombine() const;

    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0.0f;
    // In the world's order (Combine).
    int32_t frictionCombine = 0;
    int32_t bounceCombine = 0;

private:
    void ApplyToColliders();
};

// A new material object (label BaseObject, as every object scripts make), awake,
// under the given name.
PhysicMaterial* CreatePhysicMaterial(const char* name);

void RegisterPhysicMaterialType();
} // namespace physics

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

    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0.0f;
    int32_t frictionCombine = 0;
    int32_t bounceCombine = 0;
};

// A new material object, awake, under the given name.
PhysicMaterial* CreatePhysicMaterial(const char* name);

void RegisterPhysicMaterialType();
} // namespace physics

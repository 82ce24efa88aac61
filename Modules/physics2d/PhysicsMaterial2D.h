#pragma once

#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"

class EngineString;

// The friction and bounciness of 2D colliders, each kept in [0, 100000].
class PhysicsMaterial2D final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    PhysicsMaterial2D(MemoryLabel label, CreationMode mode);
    ~PhysicsMaterial2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetFriction() const { return m_Friction; }
    float GetBounciness() const { return m_Bounciness; }
    void SetFriction(float value) { m_Friction = Clamp(value); }
    void SetBounciness(float value) { m_Bounciness = Clamp(value); }

    // A material made by a script's constructor: a new object, reset and awake, named
    // and bound to the managed object under construction (never null).
    static PhysicsMaterial2D* CreateFromScript(ManagedObjectPtr managed, const EngineString& name);

private:
    static float Clamp(float value) { return value < 0.0f ? 0.0f : (value > 100000.0f ? 100000.0f : value); }
    float m_Friction = 0.4f;
    float m_Bounciness = 0.0f;
};

void RegisterPhysicsMaterial2DType();

#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

// The base of the 2D components that act once per fixed step before the 2D world
// steps: it sits in the fixed-update list at execution order -1, ahead of the
// scripts' FixedUpdate of the default order and of the 2D simulation stage.
class PhysicsUpdateBehaviour2D : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    PhysicsUpdateBehaviour2D(MemoryLabel label, CreationMode mode);
    ~PhysicsUpdateBehaviour2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void AddToManager() override;
    void RemoveFromManager() override;

    static constexpr int32_t kExecutionOrder = -1;

private:
    BehaviourListNode m_FixedUpdateNode;
};

// Adds a world-space force, a body-space force and a torque (degrees) to the rigid
// body of its GameObject in every fixed step.
class ConstantForce2D final : public PhysicsUpdateBehaviour2D
{
public:
    static TypeRecord s_TypeRecord;

    ConstantForce2D(MemoryLabel label, CreationMode mode);
    ~ConstantForce2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override;
    void Reset() override;
    void FixedUpdate() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    const Vector2f& GetForce() const { return m_Force; }
    void SetForce(const Vector2f& force) { m_Force = force; }
    const Vector2f& GetRelativeForce() const { return m_RelativeForce; }
    void SetRelativeForce(const Vector2f& force) { m_RelativeForce = force; }
    float GetTorque() const { return m_Torque; }
    void SetTorque(float torque) { m_Torque = torque; }

private:
    Vector2f m_Force;
    Vector2f m_RelativeForce;
    float m_Torque = 0.0f;
};

void RegisterPhysicsUpdateBehaviour2DType();
void RegisterConstantForce2DType();

/*
 * Applies a steady push and turn to a rigid body in each fixed step. The base class owns the list
 * node that ties a component to the fixed-update list: AddToManager links it, and
 * RemoveFromManager or the destructor unlinks it. While linked, ConstantForce2D gets its
 * FixedUpdate from that list and passes its three values to the body found at that moment.
 */
#include "Modules/physics2d/ConstantForce2D.h"

#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <cmath>

TypeRecord PhysicsUpdateBehaviour2D::s_TypeRecord;
TypeRecord ConstantForce2D::s_TypeRecord;

PhysicsUpdateBehaviour2D::PhysicsUpdateBehaviour2D(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
    m_FixedUpdateNode.behaviour = this;
}

PhysicsUpdateBehaviour2D::~PhysicsUpdateBehaviour2D()
{
    // The node is part of this object, so it must leave the list before its memory goes.
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
}

void PhysicsUpdateBehaviour2D::AddToManager()
{
    // Without a fixed-update list the node stays unlinked.
    if (BehaviourUpdateList* list = GetFixedUpdateBehaviourManager())
        list->AddBehaviour(m_FixedUpdateNode, kExecutionOrder);
}

void PhysicsUpdateBehaviour2D::RemoveFromManager()
{
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
}

// No factory is set, unlike for ConstantForce2D: this type serves only as a base.
void RegisterPhysicsUpdateBehaviour2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PhysicsUpdateBehaviour2D::s_TypeRecord, &Behaviour::s_TypeRecord,
        "PhysicsUpdateBehaviour2D", "", 246, int32_t(sizeof(PhysicsUpdateBehaviour2D)), true, false);
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

ConstantForce2D::ConstantForce2D(MemoryLabel label, CreationMode mode)
    : PhysicsUpdateBehaviour2D(label, mode)
{
}

ConstantForce2D::~ConstantForce2D() = default;

void ConstantForce2D::Reset()
{
    PhysicsUpdateBehaviour2D::Reset();
    m_Force = Vector2f(0.0f, 0.0f);
    m_RelativeForce = Vector2f(0.0f, 0.0f);
    m_Torque = 0.0f;
}

void ConstantForce2D::CheckConsistency()
{
    PhysicsUpdateBehaviour2D::CheckConsistency();
    // One bad component clears the whole vector: (NaN, 5) becomes (0, 0), not (0, 5).
    if (!std::isfinite(m_Force.x) || !std::isfinite(m_Force.y))
        m_Force = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_RelativeForce.x) || !std::isfinite(m_RelativeForce.y))
        m_RelativeForce = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_Torque))
        m_Torque = 0.0f;
}

template<class TransferFunction>
void ConstantForce2D::Transfer(TransferFunction& transfer)
{
    PhysicsUpdateBehaviour2D::Transfer(transfer);
    transfer.Transfer(m_Force, "m_Force");
    transfer.Transfer(m_RelativeForce, "m_RelativeForce");
    transfer.Transfer(m_Torque, "m_Torque");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ConstantForce2D)

void ConstantForce2D::FixedUpdate()
{
    GameObject* gameObject = GetGameObjectPtr();
    // Looked up in each step instead of cached, so no pointer to a removed body is kept; without a
    // body the step does nothing.
    Rigidbody2D* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody2D>() : nullptr;
    if (body == nullptr)
        return;
    body->AddForce(m_Force, 0);
    body->AddRelativeForce(m_RelativeForce, 0);
    // The factor is pi / 180: a torque of 90 is passed on as about 1.5708.
    body->AddTorque(m_Torque * 0.017453292f, 0);
}

void RegisterConstantForce2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ConstantForce2D::s_TypeRecord, &PhysicsUpdateBehaviour2D::s_TypeRecord,
        "ConstantForce2D", "", 247, int32_t(sizeof(ConstantForce2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<ConstantForce2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

#include "Modules/physics/PhysicMaterial.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

namespace physics
{
TypeRecord PhysicMaterial::s_TypeRecord;

template<class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)

Material PhysicMaterial::ToMaterial() const
{
    Material material;
    material.dynamicFriction = dynamicFriction;
    material.staticFriction = staticFriction;
    material.bounciness = bounciness;
    material.frictionCombine = Combine(uint8_t(frictionCombine) & 3);
    material.bounceCombine = Combine(uint8_t(bounceCombine) & 3);
    return material;
}

void PhysicMaterial::CopyFrom(const PhysicMaterial& other)
{
    dynamicFriction = other.dynamicFriction;
    staticFriction = other.staticFriction;
    bounciness = other.bounciness;
    frictionCombine = other.frictionCombine;
    bounceCombine = other.bounceCombine;
}

PhysicMaterial* CreatePhysicMaterial(const char* name)
{
    Object* object = Object::Produce(&PhysicMaterial::s_TypeRecord, &PhysicMaterial::s_TypeRecord, 0, kMemPhysics, CreationMode::Default);
    if (object == nullptr)
        return nullptr;
    PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
    material->Reset();
    material->Awake(0);
    material->SetName(name);
    return material;
}

void RegisterPhysicMaterialType()
{
    if (FindTypeByClassID(PhysicMaterial::kClassID) != nullptr)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PhysicMaterial::s_TypeRecord, &NamedObject::s_TypeRecord,
        "PhysicMaterial", "", PhysicMaterial::kClassID, int32_t(sizeof(PhysicMaterial)), false, false);
    s_Info.factory = ProduceObjectOfClass<PhysicMaterial>;
    s_Info.module = "Physics";
    TypeRegistry::RegisterType(s_Info);
    RegisterRenamedSerializedField("PhysicMaterial", "bouncyness", "bounciness");
}
} // namespace physics

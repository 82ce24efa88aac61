/*
 * Keeps a surface's friction and bounciness as a scriptable object and turns them into the plain
 * Material that the physics world works with. Each setter corrects its value, stores it and then
 * asks the physics manager to refresh the colliders that use the material. Combine modes pass
 * through a mapping on the way in and out, so scripts and the world can number them differently.
 * Registration gives the type its factory and may be called more than once.
 */
#include "Modules/physics/PhysicMaterial.h"

#include "Modules/physics/PhysicsManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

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
    // The mask keeps any stored number inside the four modes: 2 stays 2, and 5 becomes 1.
    material.frictionCombine = Combine(uint8_t(frictionCombine) & 3);
    material.bounceCombine = Combine(uint8_t(bounceCombine) & 3);
    return material;
}

// Takes the modes in stored order, so nothing is mapped again. Name and id stay, and no collider
// is refreshed here.
void PhysicMaterial::CopyFrom(const PhysicMaterial& other)
{
    dynamicFriction = other.dynamicFriction;
    staticFriction = other.staticFriction;
    bounciness = other.bounciness;
    frictionCombine = other.frictionCombine;
    bounceCombine = other.bounceCombine;
}

namespace
{
// Script order to the world's and back: the table swaps multiply and minimum.
int32_t MapCombineMode(int32_t mode)
{
    // The mapping is its own inverse for 0 to 3, so setters and getters share it: script mode 1 is
    // stored as 2 and read back as 1. Any other number, such as 7, ends as 0.
    switch (mode)
    {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

void LogMaterialValue(const PhysicMaterial& material, const char* property, float value)
{
    const EngineString message = FormatString("Physics material %s cannot have %s = %f", material.GetName(), property, double(value));
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1, material.GetInstanceID());
}
} // namespace

void PhysicMaterial::SetDynamicFriction(float value)
{
    if (value < 0.0f)
    {
        LogMaterialValue(*this, "dynamicFriction", value);
        value = 0.0f;
    }
    // Stored before the refresh, which is handed only this material's id and so has to find the
    // new value in the object.
    dynamicFriction = value;
    ApplyToColliders();
}

void PhysicMaterial::SetStaticFriction(float value)
{
    if (value < 0.0f)
    {
        LogMaterialValue(*this, "staticFriction", value);
        value = 0.0f;
    }
    staticFriction = value;
    ApplyToColliders();
}

void PhysicMaterial::SetBounciness(float value)
{
    if (value < 0.0f || value > 1.0f)
    {
        LogMaterialValue(*this, "bounciness", value);
        value = std::clamp(value, 0.0f, 1.0f);
    }
    bounciness = value;
    ApplyToColliders();
}

void PhysicMaterial::SetFrictionCombine(int32_t mode)
{
    frictionCombine = MapCombineMode(mode);
    ApplyToColliders();
}

void PhysicMaterial::SetBounceCombine(int32_t mode)
{
    bounceCombine = MapCombineMode(mode);
    ApplyToColliders();
}

int32_t PhysicMaterial::GetFrictionCombine() const
{
    return MapCombineMode(frictionCombine);
}

int32_t PhysicMaterial::GetBounceCombine() const
{
    return MapCombineMode(bounceCombine);
}

// The world's shapes hold a copy of their material's values.
void PhysicMaterial::ApplyToColliders()
{
    // Without a manager the values just stay in the object.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RefreshColliderMaterials(GetInstanceID());
}

PhysicMaterial* CreatePhysicMaterial(const char* name)
{
    Object* object = Object::Produce(&PhysicMaterial::s_TypeRecord, &PhysicMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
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
    // A second call ends here, so the type is registered once.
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

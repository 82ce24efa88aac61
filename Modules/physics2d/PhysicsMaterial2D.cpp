/*
 * Stores the friction and bounciness of 2D colliders and keeps both within the range that Clamp
 * allows. Scripts get a material through CreateFromScript, stored data enters through Transfer,
 * and CheckConsistency applies to that data the limits the setters apply to single values.
 */
#include "Modules/physics2d/PhysicsMaterial2D.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord PhysicsMaterial2D::s_TypeRecord;

PhysicsMaterial2D::PhysicsMaterial2D(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
{
}

PhysicsMaterial2D::~PhysicsMaterial2D() = default;

void PhysicsMaterial2D::Reset()
{
    NamedObject::Reset();
    m_Friction = 0.4f;
    m_Bounciness = 0.0f;
}

PhysicsMaterial2D* PhysicsMaterial2D::CreateFromScript(ManagedObjectPtr managed, const EngineString& name)
{
    Object* object = Object::Produce(&s_TypeRecord, &s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    if (object == nullptr)
        return nullptr;
    PhysicsMaterial2D* material = static_cast<PhysicsMaterial2D*>(object);
    // The defaults go in before Awake, and the managed object is bound last, so it is attached to
    // a material that already has its values and name.
    material->Reset();
    material->Awake(0);
    material->SetName(name.c_str());
    scripting::BindManagedWrapper(managed, material);
    return material;
}

void PhysicsMaterial2D::CheckConsistency()
{
    NamedObject::CheckConsistency();
    // Transfer writes the fields directly, past the clamping setters, so the range is restored
    // here: -0.5 becomes 0 and 250000 becomes 100000.
    m_Friction = Clamp(m_Friction);
    m_Bounciness = Clamp(m_Bounciness);
}

template<class TransferFunction>
void PhysicsMaterial2D::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Friction, "friction");
    transfer.Transfer(m_Bounciness, "bounciness");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PhysicsMaterial2D)

void RegisterPhysicsMaterial2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PhysicsMaterial2D::s_TypeRecord, &NamedObject::s_TypeRecord,
        "PhysicsMaterial2D", "", 62, int32_t(sizeof(PhysicsMaterial2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<PhysicsMaterial2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Keeps the sky material as an instance id and resolves it through PPtr on each request, so no
 * material pointer is held between calls. Null and "none" are both id 0. Serialization carries the
 * id through a typed reference, and registration ties in the drawing code from SkyboxDrawing.
 */
#include "Runtime/legacy-effects/Skybox.h"

#include "Runtime/legacy-effects/SkyboxDrawing.h"

#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/shaders/Material.h"

namespace
{
inline constexpr char kSkyboxMaterialReferenceTypeString[] = "PPtr<Material>";
} // namespace

TypeRecord Skybox::s_TypeRecord;

Skybox::Skybox(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

Skybox::~Skybox() = default;

Material* Skybox::GetMaterial() const
{
    return PPtr<Material>(m_CustomSkybox).Get();
}

void Skybox::SetMaterial(Material* material)
{
    m_CustomSkybox = material != nullptr ? material->GetInstanceID() : 0;
}

template<class TransferFunction>
void Skybox::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    ReferenceByID<kSkyboxMaterialReferenceTypeString> material;
    // The id goes in before the transfer and comes back out after it, so the same lines serve both
    // writing and reading.
    material.instanceID = m_CustomSkybox;
    transfer.Transfer(material, "m_CustomSkybox");
    m_CustomSkybox = material.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Skybox)

void RegisterSkyboxType()
{
    // Runs ahead of the early return: a repeated call installs the hooks again but does not
    // register the type twice.
    InstallSkyboxDrawingHooks();
    if (Skybox::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Skybox::s_TypeRecord, &Behaviour::s_TypeRecord, "Skybox", "", Skybox::kClassID, int32_t(sizeof(Skybox)), false, false);
    s_Info.factory = ProduceObjectOfClass<Skybox>;
    TypeRegistry::RegisterType(s_Info);
}

void CleanupSkyboxStatics()
{
    ReleaseSkyboxMeshes();
}

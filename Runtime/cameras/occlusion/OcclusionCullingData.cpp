/*
 * Owns a baked occlusion tome and the table that says which renderer and portal indices belong to
 * which scene. Bytes come in through SetPVSData or a reading Transfer; both release the old tome
 * before LoadTomeFrom asks the Umbra module for a new one. ReleaseTome also detaches the renderer
 * registry when it uses the same tome, and main-thread cleanup ends there too.
 */
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"

#include <cstring>

TypeRecord OcclusionCullingData::s_TypeRecord;

template<class TransferFunction>
void OcclusionScene::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(indexRenderers, "indexRenderers");
    transfer.Transfer(sizeRenderers, "sizeRenderers");
    transfer.Transfer(indexPortals, "indexPortals");
    transfer.Transfer(sizePortals, "sizePortals");
    // The GUID passes through a local wrapper, so the value must be copied back for a read to
    // reach the field.
    StoredGUID guid{scene};
    transfer.Transfer(guid, "scene");
    scene = guid.value;
}

OcclusionCullingData::OcclusionCullingData(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}

OcclusionCullingData::~OcclusionCullingData() = default;

void OcclusionCullingData::CleanupOnMainThread()
{
    ReleaseTome();
}

void OcclusionCullingData::ReleaseTome()
{
    if (m_Tome == nullptr)
        return;
    OcclusionTome* tome = m_Tome;
    if (UmbraModuleInterface* umbra = GetUmbraModule())
        umbra->UnloadTome(tome);
    // The tome is already unloaded at this point when the module exists, so its address is only
    // compared. A registry that uses another object's tome keeps its state.
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr && registry->GetOcclusionTome() == tome)
        ReleaseOcclusionData(*registry);
    m_Tome = nullptr;
}

void OcclusionCullingData::LoadTomeFrom(const uint8_t* bytes, size_t size)
{
    UmbraModuleInterface* umbra = GetUmbraModule();
    // The pointer is overwritten without a release, so callers must call ReleaseTome first. With
    // no module or no bytes it stays as it was, null after that release. A size above INT32_MAX is
    // passed on as 0.
    if (umbra != nullptr && size != 0)
        m_Tome = umbra->LoadTome(bytes, size > size_t(INT32_MAX) ? 0 : int32_t(size));
}

void OcclusionCullingData::SetPVSData(const uint8_t* bytes, int32_t size)
{
    ReleaseTome();
    // A zero or negative size just drops the current tome.
    if (size > 0)
        LoadTomeFrom(bytes, size_t(size));
}

const OcclusionScene* OcclusionCullingData::FindScene(const GUID& guid) const
{
    for (const OcclusionScene& entry : m_Scenes)
        if (entry.scene == guid)
            return &entry;
    return nullptr;
}

int32_t OcclusionCullingData::GetStaticRendererCount() const
{
    // Portal indices start after this sum: with shares of 10 and 5 renderers it is 15, so a portal
    // at indexPortals 2 has user index 17.
    int32_t count = 0;
    for (const OcclusionScene& entry : m_Scenes)
        count += entry.sizeRenderers;
    return count;
}

template<class TransferFunction>
void OcclusionCullingData::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // No references of its own.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        // The tome is written back as the bytes it was made from.
        UmbraModuleInterface* umbra = GetUmbraModule();
        // Without a tome or the module the array stays empty, and an empty field is written.
        if (m_Tome != nullptr && umbra != nullptr)
        {
            const int32_t size = umbra->GetTomeSize(m_Tome);
            bytes.resize_uninitialized(size_t(size));
            // The copy relies on the tome being one contiguous block of GetTomeSize bytes that
            // starts at its pointer.
            std::memcpy(bytes.data(), m_Tome, size_t(size));
        }
    }
    transfer.Transfer(bytes, "m_PVSData");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // A safe read may find no such field in the data; the present tome is then kept. A field
        // that is there but empty still releases it.
        bool stored = true;
        if constexpr (TransferFunction::IsSafeReading())
            stored = transfer.DidReadLastField();
        if (stored)
        {
            ReleaseTome();
            LoadTomeFrom(bytes.data(), bytes.size());
        }
    }
    transfer.Transfer(m_Scenes, "m_Scenes");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(OcclusionCullingData)

template void OcclusionCullingData::Transfer(DirectWriteTransfer& transfer);
template void OcclusionCullingData::Transfer(DirectReadTransfer& transfer);
template void OcclusionCullingData::Transfer(TypeTreeGenerateTransfer& transfer);
template void OcclusionCullingData::Transfer(TypeTreeReadTransfer& transfer);

void RegisterOcclusionCullingDataType()
{
    // Only the first call registers; later ones find the id set and return.
    if (OcclusionCullingData::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OcclusionCullingData::s_TypeRecord, &NamedObject::s_TypeRecord,
        "OcclusionCullingData", "", OcclusionCullingData::kClassID, int32_t(sizeof(OcclusionCullingData)), false, false);
    s_Info.factory = ProduceObjectOfClass<OcclusionCullingData>;
    TypeRegistry::RegisterType(s_Info);
}

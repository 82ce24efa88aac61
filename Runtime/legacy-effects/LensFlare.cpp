#include "Runtime/legacy-effects/LensFlare.h"

#include "Runtime/legacy-effects/IgnoreLayersField.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"

namespace
{
inline constexpr char kLensFlareReferenceTypeString[] = "PPtr<Flare>";
} // namespace

TypeRecord LensFlare::s_TypeRecord;

LensFlare::LensFlare(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

LensFlare::~LensFlare() = default;

// The flare asset stays.
void LensFlare::Reset()
{
    Behaviour::Reset();
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    m_Brightness = 1.0f;
    m_FadeSpeed = 3.0f;
    m_IgnoreLayers = 6;
    m_Directional = false;
}

template<class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    ReferenceByID<kLensFlareReferenceTypeString> flare;
    flare.instanceID = m_Flare;
    transfer.Transfer(flare, "m_Flare");
    m_Flare = flare.instanceID;
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_FadeSpeed, "m_FadeSpeed");
    TransferIgnoreLayers(m_IgnoreLayers, transfer);
    transfer.Transfer(m_Directional, "m_Directional");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LensFlare)

void RegisterLensFlareType()
{
    if (LensFlare::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &LensFlare::s_TypeRecord, &Behaviour::s_TypeRecord, "LensFlare", "", LensFlare::kClassID, int32_t(sizeof(LensFlare)), false, false);
    s_Info.factory = ProduceObjectOfClass<LensFlare>;
    TypeRegistry::RegisterType(s_Info);
}

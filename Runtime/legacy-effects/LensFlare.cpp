/*
 * Keeps one entry in the flare manager in step with the component's settings. Adding to the
 * manager yields a handle, and that handle, -1 when there is none, gates later refreshes and the
 * removal. Setters store their value first and then push the whole state through RefreshFlare, so
 * a value set without an entry simply waits for the next AddToManager.
 */
#include "Runtime/legacy-effects/LensFlare.h"

#include "Runtime/legacy-effects/FlareManager.h"
#include "Runtime/legacy-effects/IgnoreLayersField.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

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

void LensFlare::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Settings are sent again only when an entry exists and bit 0 of the mode is clear: mode 2
    // refreshes, mode 3 does not.
    if (m_FlareHandle != -1 && (mode & 1) == 0)
        RefreshFlare();
}

void LensFlare::AddToManager()
{
    FlareManager* manager = GetFlareManager();
    if (manager == nullptr)
        return;
    // The handle must be stored before the refresh, which returns early while it is still -1.
    m_FlareHandle = manager->AddFlare(0);
    RefreshFlare();
}

void LensFlare::RemoveFromManager()
{
    if (m_FlareHandle == -1)
        return;
    if (FlareManager* manager = GetFlareManager())
        manager->DeleteFlare(m_FlareHandle);
    // Cleared even when the manager is already gone, so a second removal does nothing and later
    // setters stop at the handle check.
    m_FlareHandle = -1;
}

void LensFlare::RefreshFlare()
{
    FlareManager* manager = GetFlareManager();
    if (manager == nullptr || m_FlareHandle == -1)
        return;
    // A flare asset that cannot be loaded leaves the entry without one: it draws nothing.
    const Object* object = m_Flare != 0 ? InstanceIDToObject(m_Flare) : nullptr;
    // An id that resolves to an object of another class counts as no flare.
    const Object* flare = object != nullptr && object->IsDerivedFrom(&Flare::s_TypeRecord) ? object : nullptr;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    manager->UpdateFlare(m_FlareHandle, flare, transform, m_Directional, m_Color, m_Brightness, m_FadeSpeed, m_IgnoreLayers);
}

void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    RefreshFlare();
}

void LensFlare::SetFadeSpeed(float speed)
{
    m_FadeSpeed = speed;
    RefreshFlare();
}

void LensFlare::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    RefreshFlare();
}

void LensFlare::SetFlare(int32_t flareInstanceID)
{
    m_Flare = flareInstanceID;
    RefreshFlare();
}

template<class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // The id travels through a temporary reference: copied in for writing and copied back
    // afterwards for reading, so one function serves both directions.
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
    // Placed before the early return, so the hooks are requested on each call while the type
    // itself is registered once.
    InstallFlareHooks();
    if (LensFlare::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &LensFlare::s_TypeRecord, &Behaviour::s_TypeRecord, "LensFlare", "", LensFlare::kClassID, int32_t(sizeof(LensFlare)), false, false);
    s_Info.factory = ProduceObjectOfClass<LensFlare>;
    TypeRegistry::RegisterType(s_Info);
}

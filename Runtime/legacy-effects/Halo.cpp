/*
 * Keeps one halo manager entry for a registered component and pushes the component's values into
 * it. AddToManager obtains a handle, RefreshHalo copies the values under it, and RemoveFromManager
 * gives it back. The handle is the only link between the two sides. The setters change fields
 * alone, so the manager sees a new colour or size at the next RefreshHalo. Registering the type
 * also installs a hook that yields a GameObject's halo handle.
 */
#include "Runtime/legacy-effects/Halo.h"

#include "Runtime/cameras/HaloManager.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

namespace
{
// The stored colour: one packed "rgba" word in a "ColorRGBA" of version 2 (byte-swapped
// data swaps it as one word).
struct HaloColorField
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba");
    }
    uint32_t rgba = 0;
};

// 0 stands both for a GameObject without a Halo and for a Halo that is not registered.
int32_t HaloHandleOf(GameObject& gameObject)
{
    const Halo* halo = gameObject.QueryComponent<Halo>();
    return halo != nullptr ? halo->GetHaloHandle() : 0;
}
} // namespace

TypeRecord Halo::s_TypeRecord;

Halo::Halo(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

Halo::~Halo() = default;

void Halo::Reset()
{
    Behaviour::Reset();
    m_Color = 0xFF808080u;
    m_Size = 5.0f;
}

void Halo::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // An entry that already exists is brought up to date here; without one, AddToManager does it
    // later. Bit 0 of the mode skips this.
    if (m_HaloHandle != 0 && (mode & 1) == 0)
        RefreshHalo();
}

void Halo::AddToManager()
{
    HaloManager* manager = GetHaloManagerPtr();
    if (manager == nullptr)
        return;
    // The new entry has no transform until RefreshHalo fills it, so the two calls belong together.
    m_HaloHandle = manager->AddHalo(0);
    RefreshHalo();
}

void Halo::RemoveFromManager()
{
    if (HaloManager* manager = GetHaloManagerPtr(); manager != nullptr && m_HaloHandle != 0)
        manager->DeleteHalo(m_HaloHandle);
    // Cleared even when the manager is already gone, so that a later RefreshHalo returns early.
    m_HaloHandle = 0;
}

void Halo::RefreshHalo()
{
    HaloManager* manager = GetHaloManagerPtr();
    GameObject* gameObject = GetGameObjectPtr();
    if (manager == nullptr || m_HaloHandle == 0 || gameObject == nullptr)
        return;
    // The mask keeps the shift within 0 to 31; layer 5 gives the bit 32.
    manager->UpdateHalo(m_HaloHandle, gameObject->GetTransformPtr(), m_Color, 1u << (gameObject->GetLayer() & 31u), this, m_Size);
}

template<class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    HaloColorField color;
    color.rgba = m_Color;
    transfer.Transfer(color, "m_Color");
    m_Color = color.rgba;
    transfer.Transfer(m_Size, "m_Size");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Halo)

TypeRecord HaloLayer::s_TypeRecord;

HaloLayer::HaloLayer(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

HaloLayer::~HaloLayer() = default;

template<class TransferFunction>
void HaloLayer::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(HaloLayer)

void RegisterHaloType()
{
    // Set ahead of the early return, so a repeated call installs the hook again.
    GetLegacyEffectHooks().haloHandleOf = HaloHandleOf;
    if (Halo::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&Halo::s_TypeRecord, &Behaviour::s_TypeRecord, "Halo", "", Halo::kClassID, int32_t(sizeof(Halo)), false, false);
    s_Info.factory = ProduceObjectOfClass<Halo>;
    TypeRegistry::RegisterType(s_Info);
}

void RegisterHaloLayerType()
{
    if (HaloLayer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &HaloLayer::s_TypeRecord, &Behaviour::s_TypeRecord, "HaloLayer", "", HaloLayer::kClassID, int32_t(sizeof(HaloLayer)), false, false);
    s_Info.factory = ProduceObjectOfClass<HaloLayer>;
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Implements the light component around a reference-counted data record that several holders may
 * share. Code that changes the record first calls MakeWritable, which swaps in a private copy when
 * others hold it too; many setters then call SetDirty to recompute derived values and refresh the
 * halo and flare. Entering the manager computes matrices and derived values before the light is
 * listed, and leaving it gives up the halo and flare handles. Transfer moves the settings to and
 * from stored form and upgrades old versions while reading. Registration ties the class to its
 * factory and animation bindings.
 */
#include "Runtime/cameras/Light.h"

#include "Runtime/cameras/LightAnimationBindings.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/HaloManager.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <cmath>

TypeRecord Light::s_TypeRecord;

namespace
{
constexpr int32_t kLightLogError = 1;
// Named arrays are needed because a string literal cannot be a template argument of ReferenceByID.
inline constexpr char kLightTextureReferenceTypeString[] = "PPtr<Texture>";
inline constexpr char kLightFlareReferenceTypeString[] = "PPtr<Flare>";

// The shadow settings' stored form.
struct LightShadowSettingsField
{
    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The strings are the names the fields are stored under, so changing one cuts the link to
        // data already saved.
        transfer.Transfer(value.m_Type, "m_Type");
        transfer.Transfer(value.m_Resolution, "m_Resolution");
        transfer.Transfer(value.m_CustomResolution, "m_CustomResolution");
        transfer.Transfer(value.m_Strength, "m_Strength");
        transfer.Transfer(value.m_Bias, "m_Bias");
        transfer.Transfer(value.m_NormalBias, "m_NormalBias");
        transfer.Transfer(value.m_NearPlane, "m_NearPlane");
    }
    ShadowSettings value;
};

struct LightBakeModeField
{
    static const char* GetTypeString() { return "LightmapBakeMode"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.lightmapBakeType, "lightmapBakeType");
        transfer.Transfer(value.mixedLightingMode, "mixedLightingMode");
    }
    LightmapBakeMode value;
};

// The bake output's stored form, version 2; version 1 kept one bit mask instead.
struct LightBakingOutputField
{
    // Reads, writes and upgrades through the same Transfer; the caller copies the record's value
    // in before and out after, so a writer sees current settings and a reader's results are kept.
    static const char* GetTypeString() { return "LightBakingOutput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        if constexpr (TransferFunction::IsSafeReading())
        {
            if (transfer.IsVersionAtMost(1))
            {
                // Defaults go in first because UpgradeBakeMask leaves the value alone when no
                // known bit is set. The early return keeps the version 2 fields from being looked
                // for in version 1 data.
                value.probeOcclusionLightIndex = -1;
                value.occlusionMaskChannel = -1;
                value.lightmapBakeMode.lightmapBakeType = kLightBakeRealtime;
                value.isBaked = false;
                int32_t mask = 0;
                transfer.Transfer(mask, "lightmapBakeMask");
                UpgradeBakeMask(mask);
                return;
            }
        }
        transfer.Transfer(value.probeOcclusionLightIndex, "probeOcclusionLightIndex");
        transfer.Transfer(value.occlusionMaskChannel, "occlusionMaskChannel");
        LightBakeModeField mode;
        mode.value = value.lightmapBakeMode;
        transfer.Transfer(mode, "lightmapBakeMode");
        value.lightmapBakeMode = mode.value;
        transfer.Transfer(value.isBaked, "isBaked");
        // The single-byte flag before this leaves the stream unaligned for whatever is transferred
        // next.
        transfer.Align();
    }
    // The first matching bit decides.
    void UpgradeBakeMask(int32_t mask)
    {
        // Order matters, since masks can hold several bits. 0x20001 gives mixed with indirect
        // only, while 1 alone gives realtime; 6 gives baked, because bit 2 is tested before bit 4.
        // A mask of 0x20000 alone matches nothing and leaves isBaked false. The realtime and baked
        // cases keep the mixed lighting mode already there.
        LightmapBakeMode& mode = value.lightmapBakeMode;
        if ((mask & 1) != 0 && (mask & 0x20000) != 0)
            mode = LightmapBakeMode{kLightBakeMixed, kMixedLightingIndirectOnly};
        else if ((mask & 1) != 0)
            mode.lightmapBakeType = kLightBakeRealtime;
        else if ((mask & 2) != 0)
            mode.lightmapBakeType = kLightBakeBaked;
        else if ((mask & 4) != 0)
            mode = LightmapBakeMode{kLightBakeMixed, kMixedLightingSubtractive};
        else if ((mask & 8) != 0)
            mode = LightmapBakeMode{kLightBakeMixed, kMixedLightingShadowmask};
        else
            return;
        value.isBaked = true;
    }
    LightBakingOutput value;
};

struct LightCullingMaskField
{
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(bits, "m_Bits");
    }
    uint32_t bits = 0;
};

// Takes null because CleanupOnMainThread may have dropped the record before the destructor runs.
void LightReleaseData(SharedLightData* data)
{
    if (data != nullptr)
        data->Release();
}
} // namespace

Light::Light(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_Data(QUARN_NEW(SharedLightData, label)(label))
{
    // The back pointer leads from the manager's link to the light that owns it.
    m_ManagerLink.light = this;
}

Light::~Light()
{
    LightReleaseData(m_Data);
}

// Gives up the record ahead of destruction. The null left behind makes a second call harmless and
// tells the destructor there is nothing to release; methods that use the record must not run after
// this.
void Light::CleanupOnMainThread()
{
    if (m_Data == nullptr)
        return;
    m_Data->ClearCommandBuffers();
    LightReleaseData(m_Data);
    m_Data = nullptr;
}

// The copy is made before the release, as releasing first could destroy the source. Other holders
// go on with the old record and see none of this light's later changes.
void Light::UnshareLightData()
{
    SharedLightData* copy = QUARN_NEW(SharedLightData, GetMemoryLabel())(*m_Data, GetMemoryLabel());
    m_Data->Release();
    m_Data = copy;
}

// A count of 1 means this light is the sole holder and may write in place. Otherwise m_Data is
// replaced, so a reference to the record taken before this call may point to the old one.
void Light::MakeWritable()
{
    if (m_Data->referenceCount.load(std::memory_order_acquire) != 1)
        UnshareLightData();
}

void Light::CheckConsistency()
{
    MakeWritable();
    m_Data->CheckConsistency();
}

void Light::Reset()
{
    Behaviour::Reset();
    MakeWritable();
    m_Data->Reset();
}

// The order is fixed: hasCookie is derived from the cookie info refreshed just before it, and the
// halo and flare come last so that they read shaderData as Precalc left it.
void Light::SetDirty()
{
    MakeWritable();
    m_Data->UpdateCookieInfo();
    m_Data->hasCookie = m_Data->cookieInfo.textureID != 0;
    m_Data->Precalc();
    UpdateHalo();
    UpdateFlare();
}

// Brings the flare in line with the light's present state, creating, updating or deleting it as
// needed, so callers need not know whether one exists. The handle is -1 while there is none. A
// missing flare asset, an inactive object, a disabled light or an absent add or update hook all
// lead to deletion.
void Light::UpdateFlare()
{
    const LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    const Object* flare = hooks.resolveFlare != nullptr ? hooks.resolveFlare(m_Flare) : nullptr;
    GameObject* gameObject = GetGameObjectPtr();
    if (flare != nullptr && gameObject != nullptr && gameObject->IsActive() && GetEnabled() && hooks.addFlare != nullptr &&
        hooks.updateFlare != nullptr)
    {
        // Pending transform changes are applied first, so the flare is not updated from stale
        // light data.
        if (LightManager* manager = GetLightManagerPtr(); manager != nullptr && !manager->IsTransformUpToDate(*this))
            manager->UpdateChangedTransforms();
        if (m_FlareHandle == -1)
            m_FlareHandle = hooks.addFlare(1);
        // The add hook can fail, for example without a flare manager; the handle stays -1 and the
        // next update tries again.
        if (m_FlareHandle == -1)
            return;
        ColorRGBA color = m_Data->shaderData.color;
        // In linear colour space the three colour channels are converted back to gamma for the
        // flare; alpha is left as it is.
        if (GetActiveColorSpace() == kLinearColorSpace)
            for (int i = 0; i < 3; ++i)
                color[i] = LinearToGammaSpace(color[i]);
        const RenderSettings& settings = GetRenderSettings();
        hooks.updateFlare(m_FlareHandle, flare, gameObject->GetTransformPtr(), m_Data->m_Type == kLightDirectional, color, settings.m_FlareStrength,
            settings.m_FlareFadeSpeed, 6u);
        return;
    }
    if (m_FlareHandle != -1)
    {
        if (hooks.deleteFlare != nullptr)
            hooks.deleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// Follows the same create, update or delete pattern as UpdateFlare, but here 0 is the handle for
// no halo. Without a halo manager the handle is simply forgotten.
void Light::UpdateHalo()
{
    HaloManager* halos = GetHaloManagerPtr();
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Data->m_DrawHalo && gameObject != nullptr && gameObject->IsActive() && GetEnabled() && halos != nullptr)
    {
        const float strength = GetRenderSettings().m_HaloStrength;
        if (m_HaloHandle == 0)
            m_HaloHandle = halos->AddHalo(1);
        if (m_HaloHandle == 0)
            return;
        ColorRGBA color = m_Data->shaderData.color;
        if (GetActiveColorSpace() == kLinearColorSpace)
            for (int i = 0; i < 3; ++i)
                color[i] = LinearToGammaSpace(color[i]);
        // The strength is converted in both colour spaces, unlike the colour, and scales alpha as
        // well.
        const float scale = LinearToGammaSpace(strength);
        uint32_t packed = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Clamping before packing keeps a bright channel from spilling into its neighbour's
            // byte, and fmax turns a NaN into 0. A channel of 0.5 becomes 127.5 + 0.5 = 128.
            // Component 0 lands in the lowest byte and component 3 in the highest.
            const float channel = std::fmin(std::fmax(color[i] * scale, 0.0f), 1.0f);
            packed |= uint32_t(255.0f * channel + 0.5f) << (8 * i);
        }
        // An area light is measured by its longer side, the others by range; a range of 10 at
        // strength 0.5 gives a halo size of 5.
        const float extent = m_Data->m_Type == kLightArea ? std::fmax(m_Data->m_AreaSize.x, m_Data->m_AreaSize.y) : m_Data->m_Range;
        // Masking the layer with 31 keeps the shift within 32 bits; layer 5 becomes 0x20.
        halos->UpdateHalo(m_HaloHandle, gameObject->GetTransformPtr(), packed, 1u << (gameObject->GetLayer() & 31u), this, extent * strength);
        return;
    }
    if (m_HaloHandle != 0)
    {
        if (halos != nullptr)
            halos->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

// Writes into the record without unsharing it, so callers must call MakeWritable first. The
// matrices leave out the transform's scale. Without a game object or transform the previous
// matrices stay.
void Light::UpdateMatricesFromTransform()
{
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform != nullptr)
        m_Data->UpdateMatrices(transform->GetLocalToWorldMatrixNoScale(), transform->GetWorldToLocalMatrixNoScale());
}

// The owner id is written after MakeWritable, so another holder's record does not get this light's
// id. With bit 0 of mode set, or the light disabled or inactive, the matrices are left for
// AddToManager or OnTransformChanged.
void Light::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    MakeWritable();
    m_Data->ownerInstanceID = GetInstanceID();
    GameObject* gameObject = GetGameObjectPtr();
    if ((mode & 1) == 0 && GetEnabled() && gameObject != nullptr && gameObject->IsActive())
        UpdateMatricesFromTransform();
    SetDirty();
    m_Data->UpdateCookieInfo();
}

// Matrices come before Precalc, and both before AddLight, so the manager is given a light whose
// data is already current.
void Light::AddToManager()
{
    MakeWritable();
    UpdateMatricesFromTransform();
    m_Data->Precalc();
    if (LightManager* manager = GetLightManagerPtr())
        manager->AddLight(*this);
    UpdateHalo();
    UpdateFlare();
}

// May be called for a light that was never listed. Both handles are reset even when their manager
// or hook is already gone, so a later AddToManager starts afresh instead of using a dead handle.
void Light::RemoveFromManager()
{
    if (LightManager* manager = GetLightManagerPtr(); manager != nullptr && manager->IsListed(*this))
        manager->RemoveLight(*this);
    if (HaloManager* halos = GetHaloManagerPtr(); halos != nullptr && m_HaloHandle != 0)
        halos->DeleteHalo(m_HaloHandle);
    m_HaloHandle = 0;
    if (m_FlareHandle != -1)
    {
        if (const auto deleteFlare = GetLegacyEffectHooks().deleteFlare)
            deleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// Renews matrices and derived values only; the halo and flare are not updated here.
void Light::OnTransformChanged()
{
    MakeWritable();
    UpdateMatricesFromTransform();
    m_Data->Precalc();
}

// Lets a caller read current matrices before the manager's regular pass; it costs nothing more
// than the check when the transform is unchanged.
void Light::EnsureUpToDate()
{
    LightManager* manager = GetLightManagerPtr();
    if (manager != nullptr && !manager->IsTransformUpToDate(*this))
        manager->UpdateChangedTransforms();
}

// Choosing the area type also forces baked lightmapping, and switching to another type later does
// not restore the earlier setting.
void Light::SetType(int32_t type)
{
    MakeWritable();
    m_Data->m_Type = type;
    if (type == kLightArea)
        m_Data->m_Lightmapping = kLightBakeBaked;
    SetDirty();
}

void Light::SetColor(const ColorRGBA& color)
{
    MakeWritable();
    m_Data->m_Color = color;
    SetDirty();
}

void Light::SetIntensity(float intensity)
{
    MakeWritable();
    // Written so that a NaN, for which the comparison is false, becomes 0 just as a negative value
    // does.
    m_Data->m_Intensity = intensity > 0.0f ? intensity : 0.0f;
    SetDirty();
}

void Light::SetRange(float range)
{
    MakeWritable();
    m_Data->m_Range = range;
    SetDirty();
}

bool Light::SetFalloffTable(const float* values, int32_t count)
{
    MakeWritable();
    return m_Data->SetFalloffTable(values, count);
}

void Light::SetSpotAngle(float angle)
{
    MakeWritable();
    m_Data->m_SpotAngle = angle;
    SetDirty();
}

void Light::SetCookieSize(float size)
{
    MakeWritable();
    m_Data->m_CookieSize = size;
    SetDirty();
}

// Only the stored value changes here and in the next three setters. They skip SetDirty, so the
// derived data, halo and flare stay as they were.
void Light::SetShadows(int32_t type)
{
    MakeWritable();
    m_Data->m_Shadows.m_Type = type;
}

void Light::SetRenderMode(int32_t mode)
{
    MakeWritable();
    m_Data->m_RenderMode = mode;
}

void Light::SetCullingMask(uint32_t mask)
{
    MakeWritable();
    m_Data->m_CullingMask = mask;
}

void Light::SetBakingOutput(const LightBakingOutput& output)
{
    MakeWritable();
    m_Data->m_BakingOutput = output;
}

// The flare id lives in the light itself and not in the shared record, so no private copy is
// needed. For a disabled or inactive light just the id is kept, and AddToManager picks it up
// later.
void Light::SetFlare(int32_t flareInstanceID)
{
    if (m_Flare == flareInstanceID)
        return;
    m_Flare = flareInstanceID;
    GameObject* gameObject = GetGameObjectPtr();
    if (GetEnabled() && gameObject != nullptr && gameObject->IsActive())
        UpdateFlare();
}

// Compares the resolved objects, not the ids, so two ids that lead to the same object count as no
// change. An id that resolves to nothing is likewise ignored when the light has no cookie. This
// check precedes MakeWritable, which saves a copy when nothing changes.
void Light::SetCookie(int32_t textureInstanceID)
{
    const Object* current = m_Data->m_Cookie != 0 ? InstanceIDToObject(m_Data->m_Cookie) : nullptr;
    const Object* wanted = textureInstanceID != 0 ? InstanceIDToObject(textureInstanceID) : nullptr;
    if (current == wanted)
        return;
    MakeWritable();
    m_Data->SetCookie(textureInstanceID);
    CheckConsistency();
    SetDirty();
}

// Although it only answers a colour, this may replace a shared record with a private copy, so
// don't hold a reference to the record across the call.
ColorRGBA Light::GetFinalColor(bool linearIntensity)
{
    MakeWritable();
    return m_Data->ComputeFinalColor(linearIntensity);
}

void Light::AddCommandBuffer(int32_t event, CommandBuffer* buffer, int32_t flags)
{
    // Null is logged against this light and dropped before the record is unshared.
    if (buffer == nullptr)
    {
        LogMessage("null CommandBuffer passed to Light.AddCommandBuffer", 0, "", __LINE__, kLightLogError, GetInstanceID());
        return;
    }
    MakeWritable();
    m_Data->commandBuffers.AddCommandBuffer(event, buffer, flags);
}

void Light::RemoveCommandBuffer(int32_t event, CommandBuffer* buffer)
{
    MakeWritable();
    m_Data->commandBuffers.RemoveCommandBuffer(event, buffer);
}

void Light::RemoveCommandBuffers(int32_t event)
{
    MakeWritable();
    m_Data->commandBuffers.ClearEvent(event);
}

void Light::RemoveAllCommandBuffers()
{
    MakeWritable();
    m_Data->commandBuffers.ClearAll();
}

// One body serves reading, writing and reference remapping, and the order of the calls is the
// stored layout. Wrapper structs are filled from the record before each transfer and copied back
// after it, so the same lines work in both directions.
template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    // Readers, and a reference remap that stores its answers, write the record.
    if constexpr (TransferFunction::IsReading())
        MakeWritable();
    else if constexpr (IsRemapTransfer<TransferFunction>())
    {
        if (transfer.WritesBack())
            MakeWritable();
    }
    // Bound only now, because MakeWritable above may have replaced m_Data.
    SharedLightData& data = *m_Data;
    transfer.SetVersion(8);
    Behaviour::Transfer(transfer);
    transfer.Transfer(data.m_Type, "m_Type");
    transfer.Transfer(data.m_Color, "m_Color");
    transfer.Transfer(data.m_Intensity, "m_Intensity");
    transfer.Transfer(data.m_Range, "m_Range");
    transfer.Transfer(data.m_SpotAngle, "m_SpotAngle");
    bool readsOldVersion = false;
    int32_t oldestUpgrade = 8;
    if constexpr (TransferFunction::IsSafeReading())
    {
        readsOldVersion = transfer.IsVersionAtMost(7);
        // Finds the lowest listed version that covers the stored one: version 4 gives 5, version 1
        // gives 2, and current data stays at 8. The upgrade steps test with <=, so data from
        // version 4 passes through the steps for 5, 6 and 7 but not the one for 2.
        for (int32_t version : {2, 5, 6, 7})
            if (oldestUpgrade == 8 && transfer.IsVersionAtMost(version))
                oldestUpgrade = version;
    }
    // Data this old takes its cookie size from the spot angle, which must therefore be read first;
    // an angle of 30 gives a size of 60.
    if (oldestUpgrade <= 2)
        data.m_CookieSize = 2.0f * data.m_SpotAngle;
    else
        transfer.Transfer(data.m_CookieSize, "m_CookieSize");
    LightShadowSettingsField shadows;
    shadows.value = data.m_Shadows;
    transfer.Transfer(shadows, "m_Shadows");
    data.m_Shadows = shadows.value;
    ReferenceByID<kLightTextureReferenceTypeString> cookie;
    cookie.instanceID = data.m_Cookie;
    transfer.Transfer(cookie, "m_Cookie");
    data.m_Cookie = cookie.instanceID;
    transfer.Transfer(data.m_DrawHalo, "m_DrawHalo");
    transfer.Align();
    LightBakingOutputField baking;
    baking.value = data.m_BakingOutput;
    transfer.Transfer(baking, "m_BakingOutput");
    data.m_BakingOutput = baking.value;
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Up to version 6 one flag decided the baking state, so this runs after m_BakingOutput and
        // overrides what that left. A set flag means baked, a clear one realtime, and both drop
        // the probe and mask indices to -1.
        if (oldestUpgrade <= 6)
        {
            bool lightmapped = data.m_BakingOutput.isBaked;
            transfer.Transfer(lightmapped, "m_ActuallyLightmapped");
            transfer.Align();
            data.m_BakingOutput.probeOcclusionLightIndex = -1;
            data.m_BakingOutput.occlusionMaskChannel = -1;
            if (lightmapped)
            {
                data.m_BakingOutput.lightmapBakeMode.lightmapBakeType = kLightBakeBaked;
                data.m_BakingOutput.isBaked = true;
            }
            else
            {
                data.m_BakingOutput.lightmapBakeMode = LightmapBakeMode{kLightBakeRealtime, kMixedLightingShadowmask};
                data.m_BakingOutput.isBaked = false;
            }
        }
    }
    ReferenceByID<kLightFlareReferenceTypeString> flare;
    flare.instanceID = m_Flare;
    transfer.Transfer(flare, "m_Flare");
    m_Flare = flare.instanceID;
    transfer.Transfer(data.m_RenderMode, "m_RenderMode");
    LightCullingMaskField cullingMask;
    cullingMask.bits = data.m_CullingMask;
    transfer.Transfer(cullingMask, "m_CullingMask");
    data.m_CullingMask = cullingMask.bits;
    transfer.Transfer(data.m_Lightmapping, "m_Lightmapping");
    transfer.Transfer(data.m_AreaSize, "m_AreaSize", 0x200000);
    transfer.Transfer(data.m_BounceIntensity, "m_BounceIntensity");
    data.giData.RefreshFalloffTable();
    // Custom samples keep their own shared record, not the default table.
    if (!data.giData.HasDefaultSamples())
        data.giData.Rebind();
    transfer.Transfer(data.m_ColorTemperature, "m_ColorTemperature");
    transfer.Transfer(data.m_UseColorTemperature, "m_UseColorTemperature");
    transfer.Align();
    // Upgrades run after the fields are transferred, or the transfers could overwrite them. An
    // intensity of 1 from version 5 or earlier becomes 2 in gamma space, and the gamma value of 2
    // in linear space. Everything up to version 7 ends with colour temperature switched off.
    if (readsOldVersion)
    {
        if (oldestUpgrade <= 5)
            data.m_Intensity = GetActiveColorSpace() == kLinearColorSpace ? LinearToGammaSpace(2.0f * data.m_Intensity) : 2.0f * data.m_Intensity;
        data.m_ColorTemperature = 6570.0f;
        data.m_UseColorTemperature = false;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Light)

QUARN_INSTANTIATE_TRANSFERS(Light);

// The type id is -1 until registration, so repeated calls do nothing.
void RegisterLightType()
{
    if (Light::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Light::s_TypeRecord, &Behaviour::s_TypeRecord, "Light", "", Light::kClassID, int32_t(sizeof(Light)), false, true);
    s_Info.factory = ProduceObjectOfClass<Light>;
    s_Info.initializeClass = RegisterLightAnimationBindings;
    s_Info.cleanupClass = ReleaseLightAnimationBindings;
    TypeRegistry::RegisterType(s_Info);
    RegisterRenamedSerializedField("Light", "m_IndirectIntensity", "m_BounceIntensity");
    RegisterRenamedSerializedField("Light", "m_Color", "m_ColorFilter");
}

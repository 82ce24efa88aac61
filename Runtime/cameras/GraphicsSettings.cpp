/*
 * Keeps the project's rendering choices in one manager object, moves them to and from serialized
 * data and answers queries about them. Registration gives the type registry a factory and the
 * class hooks, which also create and destroy the camera manager. Transfer fills most fields
 * directly but sends the two light flags through their setters, so that a changed flag recomputes
 * the lights. References to other objects are held as instance IDs and resolved only when used.
 * SelectPlatformShaderDefines has to run after the per-platform array is loaded, because
 * HasShaderDefine looks only at the entry it copied.
 */
#include "Runtime/cameras/GraphicsSettings.h"

#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/shaders/Material.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/Light.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderProgramData.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/shaders/ShaderVariantCollection.h"

#include <algorithm>

TypeRecord GraphicsSettings::s_TypeRecord;

namespace
{
// These are named arrays because a string literal cannot be a template argument, and the type
// string is a template parameter of the reference helpers below.
inline constexpr char kShaderVariantCollectionReferenceString[] = "PPtr<ShaderVariantCollection>";
inline constexpr char kMaterialReferenceString[] = "PPtr<Material>";
inline constexpr char kMonoBehaviourReferenceString[] = "PPtr<MonoBehaviour>";

// Every live light recomputes its final colour with the new flag.
void RecalculateAllLightColors(bool linearIntensity)
{
    dynamic_array<Object*> lights(kMemTempAlloc);
    // The search is by the Light type record, which is what makes the static_cast in the loop
    // valid.
    FindObjectsOfType(&Light::s_TypeRecord, lights);
    for (Object* light : lights)
        static_cast<Light*>(light)->GetFinalColor(linearIntensity);
}

// Both light setters call through this pointer. It is shared by the whole process and is never
// null, since the function that replaces it turns null back into the default.
GraphicsSettings::RecalculateLightColors s_RecalculateLightColors = RecalculateAllLightColors;

// Serializes a list of instance IDs as typed references, by way of a temporary array of
// ReferenceByID that carries the type string.
template<const char* TypeString, class TransferFunction>
void TransferReferenceArray(dynamic_array<int32_t>& ids, const char* name, TransferFunction& transfer)
{
    dynamic_array<ReferenceByID<TypeString>> references(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        // The elements start uninitialized, so the loop has to give each one its ID before the
        // transfer looks at it.
        references.resize_uninitialized(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            references[i].instanceID = ids[i];
    }
    transfer.Transfer(references, name);
    transfer.Align();
    // A remapping transfer is not a reading one, yet it may change the IDs in the temporary array,
    // so its results are copied back too. Other non-reading transfers leave the list untouched.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        ids.clear();
        ids.reserve(references.size());
        for (const auto& reference : references)
            ids.push_back(reference.instanceID);
    }
}

// The single-reference form copies the ID in and back out for every kind of transfer; when the
// transfer changes nothing, the same value is written back.
template<const char* TypeString, class TransferFunction>
void TransferReference(int32_t& id, const char* name, TransferFunction& transfer)
{
    ReferenceByID<TypeString> reference;
    reference.instanceID = id;
    transfer.Transfer(reference, name);
    id = reference.instanceID;
}

// A flag read applies itself like its setter; a type-tree read only when stored.
template<class TransferFunction>
bool WasStored(TransferFunction& transfer)
{
    // Transfers without DidReadLastField cannot report a missing field, so their fields count as
    // stored. The answer concerns the latest field only, so ask before transferring another.
    if constexpr (requires { transfer.DidReadLastField(); })
        return transfer.DidReadLastField();
    else
        return true;
}
} // namespace

template<class TransferFunction>
void TierGraphicsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderingPath, "renderingPath");
    transfer.Transfer(hdrMode, "hdrMode");
    transfer.Transfer(realtimeGICPUUsage, "realtimeGICPUUsage");
    transfer.Transfer(useCascadedShadowMaps, "useCascadedShadowMaps");
    transfer.Transfer(prefer32BitShadowMaps, "prefer32BitShadowMaps");
    transfer.Transfer(enableLPPV, "enableLPPV");
    transfer.Transfer(useHDR, "useHDR");
    transfer.Align();
}

template<class TransferFunction>
void ShaderDefineBits::Transfer(TransferFunction& transfer)
{
    // The array reader refuses a count the remaining bytes cannot hold (the file is
    // reported corrupted), so a bad count never sizes the temporary words.
    dynamic_array<uint32_t> words(kMemTempAlloc);
    // On writing, the array holds exactly this one word; on reading, it starts empty and is filled
    // by the transfer.
    if constexpr (!TransferFunction::IsReading())
        words.push_back(word);
    transfer.TransferSTLStyleArray(words);
    if constexpr (TransferFunction::IsReading())
    {
        if (words.size() == 1)
            word = words[0];
    }
    transfer.Align();
}

template<class TransferFunction>
void PlatformShaderDefines::Transfer(TransferFunction& transfer)
{
    // Array indices start at 0 and the stored names at 1, so tier 0 in HasShaderDefine is the
    // field "defines_Tier1".
    transfer.Transfer(shaderPlatform, "shaderPlatform");
    transfer.Transfer(defines[0], "defines_Tier1");
    transfer.Transfer(defines[1], "defines_Tier2");
    transfer.Transfer(defines[2], "defines_Tier3");
    transfer.Align();
}

GraphicsSettings::GraphicsSettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
    , m_AlwaysIncludedShaders(kMemRenderer)
    , m_PreloadedShaders(kMemRenderer)
    , m_ShaderDefinesPerShaderCompiler(kMemDynamicArray)
{
}

// Resets only the fields named here; the always-included shaders, sprite material, pipeline asset
// and shader defines keep their values. The light flags are assigned directly, so no light is
// recomputed.
void GraphicsSettings::ResetWithContext()
{
    // The bound must cover every BuiltinShaderType value, 0 to 7. Type 0 has no case of its own in
    // GetBuiltinShaderSettings and reaches m_Deferred through the default branch.
    for (int32_t type = 0; type < 8; ++type)
        GetBuiltinShaderSettings(type).m_Mode = 1;
    m_PreloadedShaders.clear();
    for (TierGraphicsSettings& tier : m_TierSettings)
        tier = TierGraphicsSettings();
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0, 0, 1);
    m_LightsUseLinearIntensity = false;
    m_LightsUseColorTemperature = false;
}

BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int32_t type)
{
    switch (type)
    {
        case kBuiltinShaderDeferredReflections: return m_DeferredReflections;
        case kBuiltinShaderLegacyDeferred: return m_LegacyDeferred;
        case kBuiltinShaderScreenSpaceShadows: return m_ScreenSpaceShadows;
        case kBuiltinShaderDepthNormals: return m_DepthNormals;
        case kBuiltinShaderMotionVectors: return m_MotionVectors;
        case kBuiltinShaderLightHalo: return m_LightHalo;
        case kBuiltinShaderLensFlare: return m_LensFlare;
        default: return m_Deferred;
    }
}

const BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int32_t type) const
{
    // Casting const away is harmless here, because the other overload only picks a member and
    // writes nothing.
    return const_cast<GraphicsSettings*>(this)->GetBuiltinShaderSettings(type);
}

int32_t GraphicsSettings::GetDefault2DMaterialPPtr(int32_t kind) const
{
    if (kind != 0)
        return 0;
    // A render pipeline asset may give its own.
    if (Material* pipeline = GetRenderPipelineDefaultMaterial(7))
        return pipeline->GetInstanceID();
    return m_SpritesDefaultMaterial;
}

void GraphicsSettings::SetRenderPipelineAsset(int32_t instanceID)
{
    // The clean-up must come before the new ID is stored, while the old asset is still the current
    // one. It is skipped when no asset is set, when the ID no longer resolves to an object, or
    // when there is no Mono manager. Setting the same ID again still runs it.
    if (m_CustomRenderPipeline != 0 && InstanceIDToObject(m_CustomRenderPipeline) != nullptr && GetMonoManagerPtr() != nullptr)
        scripting::CallStaticMethodInNamespace("RenderPipelineManager", "QuarnEngine.Experimental.Rendering", "CleanupRenderPipeline", nullptr);
    m_CustomRenderPipeline = instanceID;
}

void GraphicsSettings::SetLightsUseLinearIntensity(bool value)
{
    if (value == m_LightsUseLinearIntensity)
        return;
    // The field is stored before the recomputation, so code reached from there that queries this
    // object sees the new value.
    m_LightsUseLinearIntensity = value;
    s_RecalculateLightColors(value);
}

void GraphicsSettings::SetLightsUseColorTemperature(bool value)
{
    if (value == m_LightsUseColorTemperature)
        return;
    m_LightsUseColorTemperature = value;
    // The hook's argument is the linear-intensity flag, not the one that just changed, so the
    // current linear setting is passed along.
    s_RecalculateLightColors(m_LightsUseLinearIntensity);
}

void GraphicsSettings::SetRecalculateLightColorsForTests(RecalculateLightColors recalculate)
{
    s_RecalculateLightColors = recalculate != nullptr ? recalculate : RecalculateAllLightColors;
}

void GraphicsSettings::WarmUpPreloadedShaders()
{
    for (int32_t id : m_PreloadedShaders)
    {
        // An ID that does not resolve to a collection is skipped, and the rest are still warmed
        // up.
        if (ShaderVariantCollection* collection = PPtr<ShaderVariantCollection>(id).Get())
            collection->WarmUp();
    }
}

void GraphicsSettings::SelectPlatformShaderDefines()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return;
    const int32_t platform = GetShaderCompilerPlatform(int(device->GetRenderer()));
    for (const PlatformShaderDefines& defines : m_ShaderDefinesPerShaderCompiler)
    {
        if (defines.shaderPlatform == platform)
        {
            // The first matching entry is copied, so later edits to the array have no effect until
            // this runs again. With no device or no match, the previous copy stays, which is all
            // zero bits if nothing was ever selected.
            m_CurrentPlatformDefines = defines;
            return;
        }
    }
}

bool GraphicsSettings::HasShaderDefine(int32_t tier, int32_t define) const
{
    // The range check protects both the array index and the shift, which is undefined for 32 or
    // more. With a word of 5 (binary 101), define 2 gives 5 >> 2 = 1 and so true, while define 1
    // gives 2, whose low bit is 0, and so false.
    if (tier < 0 || tier > 2 || define < 0 || define > 31)
        return false;
    return ((m_CurrentPlatformDefines.defines[tier].word >> define) & 1u) != 0;
}

const TierGraphicsSettings& GraphicsSettings::GetTierSettings(int32_t tier) const
{
    // Out-of-range tiers take the nearest record: -1 reads tier 0 and 5 reads tier 2.
    // HasShaderDefine differs, as it answers false for them.
    return m_TierSettings[std::clamp(tier, 0, 2)];
}

TierGraphicsSettings& GraphicsSettings::GetTierSettingsForWriting(int32_t tier)
{
    return m_TierSettings[std::clamp(tier, 0, 2)];
}

const TierGraphicsSettings& GraphicsSettings::GetActiveTierSettings() const
{
    return GetTierSettings(GetGraphicsCaps().activeTier);
}

void GraphicsSettings::InitializeClass()
{
    // The camera manager lives as long as this type's class set-up, not as long as a
    // GraphicsSettings object; CleanupClass is the matching half.
    CreateCameraManager();
}

void GraphicsSettings::CleanupClass()
{
    DestroyCameraManager();
}

template<class TransferFunction>
void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(12);
    bool atMost10 = false;
    // Only a reading transfer that knows its data version can set this. The result is kept until
    // the end of the function, where it overrides the light flags.
    if constexpr (requires { transfer.IsVersionAtMost(10); } && TransferFunction::IsReading())
        atMost10 = transfer.IsVersionAtMost(10);
    GlobalGameManager::Transfer(transfer);
    // Stream order: depth-normals before motion vectors.
    transfer.Transfer(m_Deferred, "m_Deferred");
    transfer.Transfer(m_DeferredReflections, "m_DeferredReflections");
    transfer.Transfer(m_ScreenSpaceShadows, "m_ScreenSpaceShadows");
    transfer.Transfer(m_LegacyDeferred, "m_LegacyDeferred");
    // The header declares these two members the other way round, so take the stream layout from
    // this sequence of calls and not from the class.
    transfer.Transfer(m_DepthNormals, "m_DepthNormals");
    transfer.Transfer(m_MotionVectors, "m_MotionVectors");
    transfer.Transfer(m_LightHalo, "m_LightHalo");
    transfer.Transfer(m_LensFlare, "m_LensFlare");
    TransferReferenceArray<kShaderReferenceTypeString>(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders", transfer);
    TransferReferenceArray<kShaderVariantCollectionReferenceString>(m_PreloadedShaders, "m_PreloadedShaders", transfer);
    TransferReference<kMaterialReferenceString>(m_SpritesDefaultMaterial, "m_SpritesDefaultMaterial", transfer);
    TransferReference<kMonoBehaviourReferenceString>(m_CustomRenderPipeline, "m_CustomRenderPipeline", transfer);
    transfer.Transfer(m_TransparencySortMode, "m_TransparencySortMode");
    transfer.Transfer(m_TransparencySortAxis, "m_TransparencySortAxis", 0x200000);
    transfer.Transfer(m_TierSettings[0], "m_TierSettings_Tier1");
    transfer.Transfer(m_TierSettings[1], "m_TierSettings_Tier2");
    transfer.Transfer(m_TierSettings[2], "m_TierSettings_Tier3");
    transfer.Transfer(m_ShaderDefinesPerShaderCompiler, "m_ShaderDefinesPerShaderCompiler");
    transfer.Align();
    // The value is read into a local because the setter compares it with the member. Reading
    // straight into the member would make the two equal, and the setter would return without
    // recomputing the lights.
    bool linearIntensity = m_LightsUseLinearIntensity;
    transfer.Transfer(linearIntensity, "m_LightsUseLinearIntensity");
    if constexpr (TransferFunction::IsReading())
    {
        if (WasStored(transfer))
            SetLightsUseLinearIntensity(linearIntensity);
    }
    // Handled after the linear flag, so a recomputation started here already uses the linear
    // setting that was just read.
    bool colorTemperature = m_LightsUseColorTemperature;
    transfer.Transfer(colorTemperature, "m_LightsUseColorTemperature");
    if constexpr (TransferFunction::IsReading())
    {
        if (WasStored(transfer))
            SetLightsUseColorTemperature(colorTemperature);
    }
    // Data of version 10 or lower ends with both flags off, whatever the reads above produced;
    // version 11 keeps what was read.
    if (atMost10)
    {
        m_LightsUseLinearIntensity = false;
        m_LightsUseColorTemperature = false;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(GraphicsSettings)

QUARN_INSTANTIATE_TRANSFERS(GraphicsSettings);

GraphicsSettings* GetGraphicsSettingsPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
    // The slot's object is checked against the type record before the cast, so an object of
    // another type gives null just as an empty slot does.
    return manager != nullptr && manager->IsDerivedFrom(&GraphicsSettings::s_TypeRecord) ? static_cast<GraphicsSettings*>(manager) : nullptr;
}

GraphicsSettings& GetGraphicsSettings()
{
    // There is no null check, so call this only once the manager is in its slot; use
    // GetGraphicsSettingsPtr when it may not be.
    return *GetGraphicsSettingsPtr();
}

void RegisterGraphicsSettingsType()
{
    // An ID other than -1 means the type is already registered, which makes repeated calls
    // harmless.
    if (GraphicsSettings::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static storage keeps the registration record valid after this function returns.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&GraphicsSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "GraphicsSettings", "", GraphicsSettings::kClassID, int32_t(sizeof(GraphicsSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<GraphicsSettings>;
    s_Info.initializeClass = [] { GraphicsSettings::InitializeClass(); };
    s_Info.cleanupClass = [] { GraphicsSettings::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}

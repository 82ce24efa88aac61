// The native side of the global-illumination classes: QuarnEngine.ReflectionProbe,
// LightProbeProxyVolume, Rendering.SphericalHarmonicsL2, LightProbeGroup, DynamicGI and
// QuarnEngineInternal.GIDebugVisualisation, each with its own entry of the core table,
// and the exposed-property resolver's call, which nothing registers.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/director/ExposedReferenceTable.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

void RegisterExposedPropertyResolverBindings();

using namespace binding;

namespace
{
constexpr int32_t kProbeBindingLogWarning = 0x200;
constexpr float kProbeBindingMaxIndirectScale = 5.0f;

ReflectionProbe& ProbeBindingProbe(ManagedObjectPtr self) { return Self<ReflectionProbe>(self); }

// ---- ReflectionProbe ----
bool ReflectionProbe_BlendCubemap(ManagedObjectPtr source, ManagedObjectPtr destination, float blend, ManagedObjectPtr target)
{
    return BlendCubemap(dynamic_cast<Texture*>(NativeOrNull<Object>(source)), dynamic_cast<Texture*>(NativeOrNull<Object>(destination)),
        dynamic_cast<RenderTexture*>(NativeOrNull<Object>(target)), blend);
}

int32_t ReflectionProbe_get_minBakedCubemapResolution() { return ReflectionProbeManager::GetMinBakedCubemapResolution(); }
int32_t ReflectionProbe_get_maxBakedCubemapResolution() { return ReflectionProbeManager::GetMaxBakedCubemapResolution(); }
// The default reflection, the built-in black cube without one; null without the manager.
ManagedObjectPtr ReflectionProbe_get_defaultTexture()
{
    const ReflectionProbeManager* manager = GetReflectionProbeManager();
    const Texture* texture = manager != nullptr ? manager->GetDefaultTexture() : nullptr;
    return texture != nullptr ? WrapInstanceID(texture->GetInstanceID()) : nullptr;
}

void ReflectionProbe_INTERNAL_get_defaultTextureHDRDecodeValues(Vector4f* out)
{
    const ReflectionProbeManager* manager = GetReflectionProbeManager();
    *out = manager != nullptr ? manager->GetDefaultTextureHDRDecodeValues(manager->GetDefaultTexture()) : GetReflectionDecodeValues(nullptr, 1.0f);
}

ManagedObjectPtr ReflectionProbe_get_texture(ManagedObjectPtr self) { return WrapInstanceID(ProbeBindingProbe(self).GetTexture()); }
void ReflectionProbe_INTERNAL_get_textureHDRDecodeValues(ManagedObjectPtr self, Vector4f* out) { *out = ProbeBindingProbe(self).GetTextureHDRDecodeValues(); }
void ReflectionProbe_INTERNAL_get_bounds(ManagedObjectPtr self, AABB* out) { *out = ProbeBindingProbe(self).GetWorldBounds(); }

int32_t ReflectionProbe_get_type(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_Type; }
void ReflectionProbe_set_type(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).m_Type = value; }
int32_t ReflectionProbe_get_mode(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_Mode; }
void ReflectionProbe_set_mode(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).SetMode(value); }
int32_t ReflectionProbe_get_refreshMode(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_RefreshMode; }
void ReflectionProbe_set_refreshMode(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).SetRefreshMode(value); }
int32_t ReflectionProbe_get_timeSlicingMode(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_TimeSlicingMode; }
void ReflectionProbe_set_timeSlicingMode(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).SetTimeSlicingMode(value); }
int32_t ReflectionProbe_get_resolution(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_Resolution; }
void ReflectionProbe_set_resolution(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).SetResolution(value); }
bool ReflectionProbe_get_hdr(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_HDR; }
void ReflectionProbe_set_hdr(ManagedObjectPtr self, bool value) { ProbeBindingProbe(self).m_HDR = value; }
bool ReflectionProbe_get_boxProjection(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_BoxProjection; }
void ReflectionProbe_set_boxProjection(ManagedObjectPtr self, bool value) { ProbeBindingProbe(self).m_BoxProjection = value; }
int32_t ReflectionProbe_get_importance(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_Importance; }
// A negative value is refused (logged, 0 stored); any other is kept as its low 16 bits.
void ReflectionProbe_set_importance(ManagedObjectPtr self, int32_t value)
{
    ReflectionProbe& probe = ProbeBindingProbe(self);
    if (value < 0)
        probe.SetImportance(-1);
    else
        probe.m_Importance = int16_t(uint16_t(uint32_t(value)));
}
float ReflectionProbe_get_intensity(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_IntensityMultiplier; }
void ReflectionProbe_set_intensity(ManagedObjectPtr self, float value) { ProbeBindingProbe(self).m_IntensityMultiplier = value; }
float ReflectionProbe_get_blendDistance(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_BlendDistance; }
void ReflectionProbe_set_blendDistance(ManagedObjectPtr self, float value) { ProbeBindingProbe(self).m_BlendDistance = value; }
float ReflectionProbe_get_nearClipPlane(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_NearClip; }
void ReflectionProbe_set_nearClipPlane(ManagedObjectPtr self, float value) { ProbeBindingProbe(self).m_NearClip = value; }
float ReflectionProbe_get_farClipPlane(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_FarClip; }
void ReflectionProbe_set_farClipPlane(ManagedObjectPtr self, float value) { ProbeBindingProbe(self).m_FarClip = value; }
float ReflectionProbe_get_shadowDistance(ManagedObjectPtr self) { return ProbeBindingProbe(self).m_ShadowDistance; }
void ReflectionProbe_set_shadowDistance(ManagedObjectPtr self, float value) { ProbeBindingProbe(self).m_ShadowDistance = value; }
int32_t ReflectionProbe_get_cullingMask(ManagedObjectPtr self) { return int32_t(ProbeBindingProbe(self).m_CullingMask); }
void ReflectionProbe_set_cullingMask(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).m_CullingMask = uint32_t(value); }
int32_t ReflectionProbe_get_clearFlags(ManagedObjectPtr self) { return int32_t(ProbeBindingProbe(self).m_ClearFlags); }
void ReflectionProbe_set_clearFlags(ManagedObjectPtr self, int32_t value) { ProbeBindingProbe(self).m_ClearFlags = uint32_t(value); }
void ReflectionProbe_INTERNAL_get_backgroundColor(ManagedObjectPtr self, ColorRGBA* out) { *out = ProbeBindingProbe(self).m_BackGroundColor; }
void ReflectionProbe_INTERNAL_set_backgroundColor(ManagedObjectPtr self, const ColorRGBA* value) { ProbeBindingProbe(self).m_BackGroundColor = *value; }
void ReflectionProbe_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* out) { *out = ProbeBindingProbe(self).m_BoxOffset; }
void ReflectionProbe_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { ProbeBindingProbe(self).m_BoxOffset = *value; }
void ReflectionProbe_INTERNAL_get_size(ManagedObjectPtr self, Vector3f* out) { *out = ProbeBindingProbe(self).m_BoxSize; }
void ReflectionProbe_INTERNAL_set_size(ManagedObjectPtr self, const Vector3f* value) { ProbeBindingProbe(self).m_BoxSize = *value; }
ManagedObjectPtr ReflectionProbe_get_bakedTexture(ManagedObjectPtr self) { return WrapInstanceID(ProbeBindingProbe(self).m_BakedTexture); }
void ReflectionProbe_set_bakedTexture(ManagedObjectPtr self, ManagedObjectPtr texture) { ProbeBindingProbe(self).SetBakedTexture(WrapperInstanceID(texture)); }
ManagedObjectPtr ReflectionProbe_get_customBakedTexture(ManagedObjectPtr self) { return WrapInstanceID(ProbeBindingProbe(self).m_CustomBakedTexture); }

void ReflectionProbe_set_customBakedTexture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    ProbeBindingProbe(self).SetCustomBakedTexture(WrapperInstanceID(texture));
}

int32_t ReflectionProbe_RenderProbe(ManagedObjectPtr self, ManagedObjectPtr target)
{
    ReflectionProbe& probe = ProbeBindingProbe(self);
    return probe.RenderProbe(probe.m_TimeSlicingMode, WrapperInstanceID(target), false);
}

bool ReflectionProbe_IsFinishedRendering(ManagedObjectPtr self, int32_t renderID) { return ProbeBindingProbe(self).IsFinishedRendering(renderID); }

const InternalCallEntry kReflectionProbeCalls[] = {
    {"QuarnEngine.ReflectionProbe::BlendCubemap", Fn(ReflectionProbe_BlendCubemap)},
    {"QuarnEngine.ReflectionProbe::get_minBakedCubemapResolution", Fn(ReflectionProbe_get_minBakedCubemapResolution)},
    {"QuarnEngine.ReflectionProbe::get_maxBakedCubemapResolution", Fn(ReflectionProbe_get_maxBakedCubemapResolution)},
    {"QuarnEngine.ReflectionProbe::get_defaultTexture", Fn(ReflectionProbe_get_defaultTexture)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_defaultTextureHDRDecodeValues", Fn(ReflectionProbe_INTERNAL_get_defaultTextureHDRDecodeValues)},
    {"QuarnEngine.ReflectionProbe::get_texture", Fn(ReflectionProbe_get_texture)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_textureHDRDecodeValues", Fn(ReflectionProbe_INTERNAL_get_textureHDRDecodeValues)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_bounds", Fn(ReflectionProbe_INTERNAL_get_bounds)},
    {"QuarnEngine.ReflectionProbe::get_type", Fn(ReflectionProbe_get_type)},
    {"QuarnEngine.ReflectionProbe::set_type", Fn(ReflectionProbe_set_type)},
    {"QuarnEngine.ReflectionProbe::get_mode", Fn(ReflectionProbe_get_mode)},
    {"QuarnEngine.ReflectionProbe::set_mode", Fn(ReflectionProbe_set_mode)},
    {"QuarnEngine.ReflectionProbe::get_refreshMode", Fn(ReflectionProbe_get_refreshMode)},
    {"QuarnEngine.ReflectionProbe::set_refreshMode", Fn(ReflectionProbe_set_refreshMode)},
    {"QuarnEngine.ReflectionProbe::get_timeSlicingMode", Fn(ReflectionProbe_get_timeSlicingMode)},
    {"QuarnEngine.ReflectionProbe::set_timeSlicingMode", Fn(ReflectionProbe_set_timeSlicingMode)},
    {"QuarnEngine.ReflectionProbe::get_resolution", Fn(ReflectionProbe_get_resolution)},
    {"QuarnEngine.ReflectionProbe::set_resolution", Fn(ReflectionProbe_set_resolution)},
    {"QuarnEngine.ReflectionProbe::get_hdr", Fn(ReflectionProbe_get_hdr)},
    {"QuarnEngine.ReflectionProbe::set_hdr", Fn(ReflectionProbe_set_hdr)},
    {"QuarnEngine.ReflectionProbe::get_boxProjection", Fn(ReflectionProbe_get_boxProjection)},
    {"QuarnEngine.ReflectionProbe::set_boxProjection", Fn(ReflectionProbe_set_boxProjection)},
    {"QuarnEngine.ReflectionProbe::get_importance", Fn(ReflectionProbe_get_importance)},
    {"QuarnEngine.ReflectionProbe::set_importance", Fn(ReflectionProbe_set_importance)},
    {"QuarnEngine.ReflectionProbe::get_intensity", Fn(ReflectionProbe_get_intensity)},
    {"QuarnEngine.ReflectionProbe::set_intensity", Fn(ReflectionProbe_set_intensity)},
    {"QuarnEngine.ReflectionProbe::get_blendDistance", Fn(ReflectionProbe_get_blendDistance)},
    {"QuarnEngine.ReflectionProbe::set_blendDistance", Fn(ReflectionProbe_set_blendDistance)},
    {"QuarnEngine.ReflectionProbe::get_nearClipPlane", Fn(ReflectionProbe_get_nearClipPlane)},
    {"QuarnEngine.ReflectionProbe::set_nearClipPlane", Fn(ReflectionProbe_set_nearClipPlane)},
    {"QuarnEngine.ReflectionProbe::get_farClipPlane", Fn(ReflectionProbe_get_farClipPlane)},
    {"QuarnEngine.ReflectionProbe::set_farClipPlane", Fn(ReflectionProbe_set_farClipPlane)},
    {"QuarnEngine.ReflectionProbe::get_shadowDistance", Fn(ReflectionProbe_get_shadowDistance)},
    {"QuarnEngine.ReflectionProbe::set_shadowDistance", Fn(ReflectionProbe_set_shadowDistance)},
    {"QuarnEngine.ReflectionProbe::get_cullingMask", Fn(ReflectionProbe_get_cullingMask)},
    {"QuarnEngine.ReflectionProbe::set_cullingMask", Fn(ReflectionProbe_set_cullingMask)},
    {"QuarnEngine.ReflectionProbe::get_clearFlags", Fn(ReflectionProbe_get_clearFlags)},
    {"QuarnEngine.ReflectionProbe::set_clearFlags", Fn(ReflectionProbe_set_clearFlags)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_backgroundColor", Fn(ReflectionProbe_INTERNAL_get_backgroundColor)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_set_backgroundColor", Fn(ReflectionProbe_INTERNAL_set_backgroundColor)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_center", Fn(ReflectionProbe_INTERNAL_get_center)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_set_center", Fn(ReflectionProbe_INTERNAL_set_center)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_get_size", Fn(ReflectionProbe_INTERNAL_get_size)},
    {"QuarnEngine.ReflectionProbe::INTERNAL_set_size", Fn(ReflectionProbe_INTERNAL_set_size)},
    {"QuarnEngine.ReflectionProbe::get_bakedTexture", Fn(ReflectionProbe_get_bakedTexture)},
    {"QuarnEngine.ReflectionProbe::set_bakedTexture", Fn(ReflectionProbe_set_bakedTexture)},
    {"QuarnEngine.ReflectionProbe::get_customBakedTexture", Fn(ReflectionProbe_get_customBakedTexture)},
    {"QuarnEngine.ReflectionProbe::set_customBakedTexture", Fn(ReflectionProbe_set_customBakedTexture)},
    {"QuarnEngine.ReflectionProbe::RenderProbe", Fn(ReflectionProbe_RenderProbe)},
    {"QuarnEngine.ReflectionProbe::IsFinishedRendering", Fn(ReflectionProbe_IsFinishedRendering)},
};

// ---- LightProbeProxyVolume: setters store a changed value and mark the volume for rebuild ----
LightProbeProxyVolume& ProbeBindingVolume(ManagedObjectPtr self) { return Self<LightProbeProxyVolume>(self); }

template<class Value>
void ProbeBindingStoreChanged(LightProbeProxyVolume& volume, Value& field, const Value& value)
{
    if (field == value)
        return;
    field = value;
    volume.MarkDirty();
}

bool LightProbeProxyVolume_get_isFeatureSupported()
{
    if (!SupportsLightProbeProxyVolumes())
        return false;
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetTierSettings(GetGraphicsCaps().activeTier).enableLPPV;
}

void LightProbeProxyVolume_INTERNAL_get_boundsGlobal(ManagedObjectPtr self, AABB* out) { *out = ProbeBindingVolume(self).GetWorldBounds(); }
void LightProbeProxyVolume_INTERNAL_get_sizeCustom(ManagedObjectPtr self, Vector3f* out) { *out = ProbeBindingVolume(self).m_BoundingBoxSize; }

void LightProbeProxyVolume_INTERNAL_set_sizeCustom(ManagedObjectPtr self, const Vector3f* value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_BoundingBoxSize, *value);
}

void LightProbeProxyVolume_INTERNAL_get_originCustom(ManagedObjectPtr self, Vector3f* out) { *out = ProbeBindingVolume(self).m_BoundingBoxOrigin; }

void LightProbeProxyVolume_INTERNAL_set_originCustom(ManagedObjectPtr self, const Vector3f* value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_BoundingBoxOrigin, *value);
}

float LightProbeProxyVolume_get_probeDensity(ManagedObjectPtr self) { return ProbeBindingVolume(self).m_ResolutionProbesPerUnit; }

void LightProbeProxyVolume_set_probeDensity(ManagedObjectPtr self, float value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ResolutionProbesPerUnit, value);
}

int32_t LightProbeProxyVolume_get_gridResolutionX(ManagedObjectPtr self) { return int32_t(ProbeBindingVolume(self).m_ResolutionX); }
int32_t LightProbeProxyVolume_get_gridResolutionY(ManagedObjectPtr self) { return int32_t(ProbeBindingVolume(self).m_ResolutionY); }
int32_t LightProbeProxyVolume_get_gridResolutionZ(ManagedObjectPtr self) { return int32_t(ProbeBindingVolume(self).m_ResolutionZ); }

void LightProbeProxyVolume_set_gridResolutionX(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ResolutionX, uint32_t(value));
}

void LightProbeProxyVolume_set_gridResolutionY(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ResolutionY, uint32_t(value));
}

void LightProbeProxyVolume_set_gridResolutionZ(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ResolutionZ, uint32_t(value));
}

int32_t LightProbeProxyVolume_get_boundingBoxMode(ManagedObjectPtr self) { return ProbeBindingVolume(self).m_BoundingBoxMode; }

void LightProbeProxyVolume_set_boundingBoxMode(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_BoundingBoxMode, value);
}

int32_t LightProbeProxyVolume_get_resolutionMode(ManagedObjectPtr self) { return ProbeBindingVolume(self).m_ResolutionMode; }

void LightProbeProxyVolume_set_resolutionMode(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ResolutionMode, value);
}

int32_t LightProbeProxyVolume_get_probePositionMode(ManagedObjectPtr self) { return ProbeBindingVolume(self).m_ProbePositionMode; }

void LightProbeProxyVolume_set_probePositionMode(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_ProbePositionMode, value);
}

int32_t LightProbeProxyVolume_get_refreshMode(ManagedObjectPtr self) { return ProbeBindingVolume(self).m_RefreshMode; }

void LightProbeProxyVolume_set_refreshMode(ManagedObjectPtr self, int32_t value)
{
    LightProbeProxyVolume& volume = ProbeBindingVolume(self);
    ProbeBindingStoreChanged(volume, volume.m_RefreshMode, value);
}

void LightProbeProxyVolume_Update(ManagedObjectPtr self) { ProbeBindingVolume(self).MarkDirty(); }

const InternalCallEntry kLightProbeProxyVolumeCalls[] = {
    {"QuarnEngine.LightProbeProxyVolume::INTERNAL_get_boundsGlobal", Fn(LightProbeProxyVolume_INTERNAL_get_boundsGlobal)},
    {"QuarnEngine.LightProbeProxyVolume::get_isFeatureSupported", Fn(LightProbeProxyVolume_get_isFeatureSupported)},
    {"QuarnEngine.LightProbeProxyVolume::INTERNAL_get_sizeCustom", Fn(LightProbeProxyVolume_INTERNAL_get_sizeCustom)},
    {"QuarnEngine.LightProbeProxyVolume::INTERNAL_set_sizeCustom", Fn(LightProbeProxyVolume_INTERNAL_set_sizeCustom)},
    {"QuarnEngine.LightProbeProxyVolume::INTERNAL_get_originCustom", Fn(LightProbeProxyVolume_INTERNAL_get_originCustom)},
    {"QuarnEngine.LightProbeProxyVolume::INTERNAL_set_originCustom", Fn(LightProbeProxyVolume_INTERNAL_set_originCustom)},
    {"QuarnEngine.LightProbeProxyVolume::get_probeDensity", Fn(LightProbeProxyVolume_get_probeDensity)},
    {"QuarnEngine.LightProbeProxyVolume::set_probeDensity", Fn(LightProbeProxyVolume_set_probeDensity)},
    {"QuarnEngine.LightProbeProxyVolume::get_gridResolutionX", Fn(LightProbeProxyVolume_get_gridResolutionX)},
    {"QuarnEngine.LightProbeProxyVolume::set_gridResolutionX", Fn(LightProbeProxyVolume_set_gridResolutionX)},
    {"QuarnEngine.LightProbeProxyVolume::get_gridResolutionY", Fn(LightProbeProxyVolume_get_gridResolutionY)},
    {"QuarnEngine.LightProbeProxyVolume::set_gridResolutionY", Fn(LightProbeProxyVolume_set_gridResolutionY)},
    {"QuarnEngine.LightProbeProxyVolume::get_gridResolutionZ", Fn(LightProbeProxyVolume_get_gridResolutionZ)},
    {"QuarnEngine.LightProbeProxyVolume::set_gridResolutionZ", Fn(LightProbeProxyVolume_set_gridResolutionZ)},
    {"QuarnEngine.LightProbeProxyVolume::get_boundingBoxMode", Fn(LightProbeProxyVolume_get_boundingBoxMode)},
    {"QuarnEngine.LightProbeProxyVolume::set_boundingBoxMode", Fn(LightProbeProxyVolume_set_boundingBoxMode)},
    {"QuarnEngine.LightProbeProxyVolume::get_resolutionMode", Fn(LightProbeProxyVolume_get_resolutionMode)},
    {"QuarnEngine.LightProbeProxyVolume::set_resolutionMode", Fn(LightProbeProxyVolume_set_resolutionMode)},
    {"QuarnEngine.LightProbeProxyVolume::get_probePositionMode", Fn(LightProbeProxyVolume_get_probePositionMode)},
    {"QuarnEngine.LightProbeProxyVolume::set_probePositionMode", Fn(LightProbeProxyVolume_set_probePositionMode)},
    {"QuarnEngine.LightProbeProxyVolume::get_refreshMode", Fn(LightProbeProxyVolume_get_refreshMode)},
    {"QuarnEngine.LightProbeProxyVolume::set_refreshMode", Fn(LightProbeProxyVolume_set_refreshMode)},
    {"QuarnEngine.LightProbeProxyVolume::Update", Fn(LightProbeProxyVolume_Update)},
};

// ---- SphericalHarmonicsL2 ----
void SphericalHarmonicsL2_ClearInternal(SphericalHarmonicsL2* coefficients) { coefficients->SetZero(); }

void SphericalHarmonicsL2_AddAmbientLightInternal(const ColorRGBA* color, SphericalHarmonicsL2* coefficients)
{
    coefficients->AddAmbientLight(*color);
}

void SphericalHarmonicsL2_AddDirectionalLightInternal(const Vector3f* direction, const ColorRGBA* color, SphericalHarmonicsL2* coefficients)
{
    coefficients->AddDirectionalLight(*direction, *color);
}

// The null checks come first, then an empty direction list returns before the lengths
// are compared.
void SphericalHarmonicsL2_Evaluate(const SphericalHarmonicsL2* coefficients, ManagedArrayPtr directions, ManagedArrayPtr results)
{
    if (directions == nullptr)
        scripting::RaiseArgumentNullException("directions");
    if (results == nullptr)
        scripting::RaiseArgumentNullException("results");
    const int32_t count = scripting::GetArrayLength(directions);
    if (count == 0)
        return;
    if (count != scripting::GetArrayLength(results))
        scripting::RaiseArgumentException("Length of the directions array and the results array must match.");
    coefficients->Evaluate(static_cast<const Vector3f*>(scripting::GetArrayElementAddress(directions, 0, sizeof(Vector3f))), count,
        static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(results, 0, sizeof(ColorRGBA))));
}

const InternalCallEntry kSphericalHarmonicsCalls[] = {
    {"QuarnEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal", Fn(SphericalHarmonicsL2_ClearInternal)},
    {"QuarnEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddAmbientLightInternal", Fn(SphericalHarmonicsL2_AddAmbientLightInternal)},
    {"QuarnEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddDirectionalLightInternal", Fn(SphericalHarmonicsL2_AddDirectionalLightInternal)},
    {"QuarnEngine.Rendering.SphericalHarmonicsL2::Evaluate", Fn(SphericalHarmonicsL2_Evaluate)},
};

// ---- LightProbeGroup: the baked probes live in the scene's probe asset ----
ManagedArrayPtr LightProbeGroup_get_probePositions(ManagedObjectPtr)
{
    return scripting::CreateArray(scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Vector3"), sizeof(Vector3f), 0);
}

void LightProbeGroup_set_probePositions(ManagedObjectPtr, ManagedArrayPtr) {}

// ---- GIDebugVisualisation: the debug view's state; every call does nothing while the
// state does not exist ----
int32_t GIDebugVisualisation_get_texType()
{
    return HasGIDebugVisualisation() ? GetGIDebugVisualisation()->texType : 0;
}
void GIDebugVisualisation_set_texType(int32_t type)
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->texType = type;
}
bool GIDebugVisualisation_get_cycleMode()
{
    return HasGIDebugVisualisation() && GetGIDebugVisualisation()->cycleMode;
}
bool GIDebugVisualisation_get_pauseCycleMode()
{
    return HasGIDebugVisualisation() && GetGIDebugVisualisation()->paused;
}
void GIDebugVisualisation_PlayCycleMode()
{
    if (!HasGIDebugVisualisation())
        return;
    GetGIDebugVisualisation()->SetCycleMode(true);
    GetGIDebugVisualisation()->paused = false;
}
void GIDebugVisualisation_PauseCycleMode()
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->paused = true;
}
void GIDebugVisualisation_StopCycleMode()
{
    if (!HasGIDebugVisualisation())
        return;
    GetGIDebugVisualisation()->SetCycleMode(false);
    GetGIDebugVisualisation()->paused = false;
}
void GIDebugVisualisation_CycleSkipInstances(int32_t n)
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->CycleSkipInstances(n);
}
void GIDebugVisualisation_CycleSkipSystems(int32_t n)
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->CycleSkipSystems(n);
}

void GIDebugVisualisation_ResetRuntimeInputTextures()
{
    if (RealtimeGIManager* gi = GetRealtimeGIManager())
        gi->ReleaseDebugTextures();
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->ResetTexture();
}

const InternalCallEntry kGIDebugVisualisationCalls[] = {
    {"QuarnEngineInternal.GIDebugVisualisation::ResetRuntimeInputTextures", Fn(GIDebugVisualisation_ResetRuntimeInputTextures)},
    {"QuarnEngineInternal.GIDebugVisualisation::PlayCycleMode", Fn(GIDebugVisualisation_PlayCycleMode)},
    {"QuarnEngineInternal.GIDebugVisualisation::PauseCycleMode", Fn(GIDebugVisualisation_PauseCycleMode)},
    {"QuarnEngineInternal.GIDebugVisualisation::StopCycleMode", Fn(GIDebugVisualisation_StopCycleMode)},
    {"QuarnEngineInternal.GIDebugVisualisation::get_cycleMode", Fn(GIDebugVisualisation_get_cycleMode)},
    {"QuarnEngineInternal.GIDebugVisualisation::get_pauseCycleMode", Fn(GIDebugVisualisation_get_pauseCycleMode)},
    {"QuarnEngineInternal.GIDebugVisualisation::get_texType", Fn(GIDebugVisualisation_get_texType)},
    {"QuarnEngineInternal.GIDebugVisualisation::set_texType", Fn(GIDebugVisualisation_set_texType)},
    {"QuarnEngineInternal.GIDebugVisualisation::CycleSkipInstances", Fn(GIDebugVisualisation_CycleSkipInstances)},
    {"QuarnEngineInternal.GIDebugVisualisation::CycleSkipSystems", Fn(GIDebugVisualisation_CycleSkipSystems)},
};

// ---- DynamicGI ----
float DynamicGI_get_indirectScale()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? settings->GetSharedData().m_GISettings.m_IndirectOutputScale : GISettings().m_IndirectOutputScale;
}

void DynamicGI_set_indirectScale(float value)
{
    if (!(value >= 0.0f && value <= kProbeBindingMaxIndirectScale))
    {
        LogMessage(FormatString("Clamping DynamicGI.indirectScale to 0-%i range, was set to %f.", int(kProbeBindingMaxIndirectScale), double(value))
                       .c_str(),
            0, "", __LINE__, kProbeBindingLogWarning);
        value = value > kProbeBindingMaxIndirectScale ? kProbeBindingMaxIndirectScale : (value > 0.0f ? value : 0.0f);
    }
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        GetWritableDynamicGISettings(*settings).m_IndirectOutputScale = value;
}

float DynamicGI_get_updateThreshold()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? settings->GetSharedData().m_GISettings.m_TemporalCoherenceThreshold : GISettings().m_TemporalCoherenceThreshold;
}

void DynamicGI_set_updateThreshold(float value)
{
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        GetWritableDynamicGISettings(*settings).m_TemporalCoherenceThreshold = value;
}

bool DynamicGI_get_isConverged()
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    return gi != nullptr && gi->IsConverged();
}

bool DynamicGI_get_synchronousMode()
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    return gi != nullptr && gi->m_Synchronous;
}

void DynamicGI_set_synchronousMode(bool value)
{
    if (RealtimeGIManager* gi = GetRealtimeGIManager())
        gi->m_Synchronous = value;
}

void DynamicGI_SetEmissive(ManagedObjectPtr renderer, const ColorRGBA* color)
{
    if (RealtimeGIManager* gi = GetRealtimeGIManager())
    {
        const float rgba[4] = {color->r, color->g, color->b, color->a};
        gi->SetEmissive(WrapperInstanceID(renderer), rgba);
    }
}

void DynamicGI_SetEnvironmentData(ManagedArrayPtr input)
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    if (gi == nullptr)
        return;
    size_t count = 0;
    const float* values = nullptr;
    if (input != nullptr)
    {
        const int32_t face = gi->m_EnvironmentFaceResolution;
        const int32_t required = 24 * face * face;
        count = size_t(scripting::GetArrayLength(input));
        if (count != size_t(required))
            scripting::RaiseArgumentException(
                "Array size is wrong. It must have %d elements. The resolution of each face is %dx%d texels.", required, face, face);
        values = count != 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(input, 0, sizeof(float))) : nullptr;
    }
    if (!gi->SetEnvironmentData(values, count))
        scripting::RaiseArgumentException("Failed setting GI environment data: Memory allocation failure.");
}

// The scene's ambient data first, then the GI's environment built from it.
void DynamicGI_UpdateEnvironment()
{
    GetWritableRenderSettings().UpdateSkyboxAmbientProbe();
    if (RealtimeGIManager* gi = GetRealtimeGIManager())
        gi->InvalidateEnvironment();
}

const InternalCallEntry kDynamicGICalls[] = {
    {"QuarnEngine.DynamicGI::get_indirectScale", Fn(DynamicGI_get_indirectScale)},
    {"QuarnEngine.DynamicGI::set_indirectScale", Fn(DynamicGI_set_indirectScale)},
    {"QuarnEngine.DynamicGI::get_updateThreshold", Fn(DynamicGI_get_updateThreshold)},
    {"QuarnEngine.DynamicGI::set_updateThreshold", Fn(DynamicGI_set_updateThreshold)},
    {"QuarnEngine.DynamicGI::INTERNAL_CALL_SetEmissive", Fn(DynamicGI_SetEmissive)},
    {"QuarnEngine.DynamicGI::SetEnvironmentData", Fn(DynamicGI_SetEnvironmentData)},
    {"QuarnEngine.DynamicGI::get_synchronousMode", Fn(DynamicGI_get_synchronousMode)},
    {"QuarnEngine.DynamicGI::set_synchronousMode", Fn(DynamicGI_set_synchronousMode)},
    {"QuarnEngine.DynamicGI::get_isConverged", Fn(DynamicGI_get_isConverged)},
    {"QuarnEngine.DynamicGI::UpdateEnvironment", Fn(DynamicGI_UpdateEnvironment)},
};

// ---- ExposedPropertyResolver: the resolver is a director's table of exposed references ----
ManagedObjectPtr ExposedPropertyResolver_ResolveReferenceInternal(void* resolver, const int32_t* nameID, bool* valid)
{
    if (resolver == nullptr)
        scripting::RaiseNullReferenceException("(null)");
    return Wrap(static_cast<const ExposedReferenceTable*>(resolver)->GetReferenceValue(*nameID, *valid));
}
} // namespace

void RegisterReflectionProbeBindings()
{
    RegisterTable(kReflectionProbeCalls);
}

void RegisterLightProbeProxyVolumeBindings()
{
    RegisterTable(kLightProbeProxyVolumeCalls);
}

void RegisterSphericalHarmonicsBindings()
{
    RegisterTable(kSphericalHarmonicsCalls);
}

void RegisterLightProbeGroupBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.LightProbeGroup::get_probePositions", Fn(LightProbeGroup_get_probePositions));
    scripting::RegisterInternalCall("QuarnEngine.LightProbeGroup::set_probePositions", Fn(LightProbeGroup_set_probePositions));
}

void RegisterGIDebugVisualisationBindings()
{
    RegisterTable(kGIDebugVisualisationCalls);
}

void RegisterDynamicGIBindings()
{
    RegisterTable(kDynamicGICalls);
}

// Its own registration function, which no table runs: the name stays unregistered.
void RegisterExposedPropertyResolverBindings()
{
    scripting::RegisterInternalCall(
        "QuarnEngine.ExposedPropertyResolver::INTERNAL_CALL_ResolveReferenceInternal", Fn(ExposedPropertyResolver_ResolveReferenceInternal));
}

// The native side of the per-name RenderSettings and QualitySettings properties: the
// scene's fog, ambient, halo, flare, skybox, sun and reflection settings, and the
// quality level's fields. Static calls of the main thread; none raises: values out of
// range are clamped as each row says or stored unchanged.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/shaders/Material.h"

#include <algorithm>

using namespace binding;

namespace
{
// ---- RenderSettings: the scene's record; every setter refreshes what depends on its
// value (the fog, the probe rendering uses, the lights' halos and flares, the default
// reflection). ----
RenderSettings& RenderSettingsRecord()
{
    // Getters and setters alike come through here, and the record is asked for anew on each call.
    // No reference is kept between calls, so each one works on whatever record is handed out at
    // that moment.
    return GetWritableRenderSettings();
}

// Colours cross by pointer: a getter copies the record's field into the caller's ColorRGBA, a
// setter reads the caller's one. Neither tests the pointer, so it has to be a valid one. The
// getters read the fields directly because a read has nothing to refresh.
void RenderSettings_get_ambientSkyColor(ColorRGBA* out) { *out = RenderSettingsRecord().m_AmbientSkyColor; }
// Goes through the record's method and not the m_ field. Assigning the field here would change
// what the getter returns but skip the refresh that belongs to the value. The other setters of
// this record keep to the same rule.
void RenderSettings_set_ambientSkyColor(const ColorRGBA* value) { RenderSettingsRecord().SetAmbientSkyColor(*value); }
void RenderSettings_get_ambientEquatorColor(ColorRGBA* out) { *out = RenderSettingsRecord().m_AmbientEquatorColor; }
void RenderSettings_set_ambientEquatorColor(const ColorRGBA* value) { RenderSettingsRecord().SetAmbientEquatorColor(*value); }
void RenderSettings_get_ambientGroundColor(ColorRGBA* out) { *out = RenderSettingsRecord().m_AmbientGroundColor; }
void RenderSettings_set_ambientGroundColor(const ColorRGBA* value) { RenderSettingsRecord().SetAmbientGroundColor(*value); }
// Numbers and booleans go by value, so these calls have no pointer to fill and their script names
// carry no _Injected ending.
float RenderSettings_get_ambientIntensity() { return RenderSettingsRecord().m_AmbientIntensity; }
void RenderSettings_set_ambientIntensity(float value) { RenderSettingsRecord().SetAmbientIntensity(value); }
// The mode crosses as a plain int32_t. This layer neither names its values nor tests them; the
// number goes to SetAmbientMode as the script gave it.
int32_t RenderSettings_get_ambientMode() { return RenderSettingsRecord().m_AmbientMode; }
void RenderSettings_set_ambientMode(int32_t value) { RenderSettingsRecord().SetAmbientMode(value); }
void RenderSettings_get_subtractiveShadowColor(ColorRGBA* out) { *out = RenderSettingsRecord().m_SubtractiveShadowColor; }
void RenderSettings_set_subtractiveShadowColor(const ColorRGBA* value) { RenderSettingsRecord().SetSubtractiveShadowColor(*value); }

// Reads the stored switch alone. The fog's mode, colour, density and distances are separate
// values, and they can be read and written while fog is off.
bool RenderSettings_get_fog() { return RenderSettingsRecord().m_Fog; }
void RenderSettings_set_fog(bool value) { RenderSettingsRecord().SetUseFog(value); }
int32_t RenderSettings_get_fogMode() { return RenderSettingsRecord().m_FogMode; }
void RenderSettings_set_fogMode(int32_t value) { RenderSettingsRecord().SetFogMode(value); }
void RenderSettings_get_fogColor(ColorRGBA* out) { *out = RenderSettingsRecord().m_FogColor; }
void RenderSettings_set_fogColor(const ColorRGBA* value) { RenderSettingsRecord().SetFogColor(*value); }
float RenderSettings_get_fogDensity() { return RenderSettingsRecord().m_FogDensity; }
void RenderSettings_set_fogDensity(float value) { RenderSettingsRecord().SetFogDensity(value); }
// The script's start and end distances are the record's m_LinearFogStart and m_LinearFogEnd; look
// for those names when following a value further. Density is a field of its own and is not derived
// from them.
float RenderSettings_get_fogStartDistance() { return RenderSettingsRecord().m_LinearFogStart; }
// Start and end arrive in separate calls, and neither call here looks at the other value. A script
// moving the range from 10-20 to 30-40 passes through 30-20 if it sets the start first.
void RenderSettings_set_fogStartDistance(float value) { RenderSettingsRecord().SetLinearFogStart(value); }
float RenderSettings_get_fogEndDistance() { return RenderSettingsRecord().m_LinearFogEnd; }
void RenderSettings_set_fogEndDistance(float value) { RenderSettingsRecord().SetLinearFogEnd(value); }

float RenderSettings_get_haloStrength() { return RenderSettingsRecord().m_HaloStrength; }
// Halo strength, flare strength and flare fade speed are handed to the record as given, with no
// clamp at this level.
void RenderSettings_set_haloStrength(float value) { RenderSettingsRecord().SetHaloStrength(value); }
float RenderSettings_get_flareStrength() { return RenderSettingsRecord().m_FlareStrength; }
void RenderSettings_set_flareStrength(float value) { RenderSettingsRecord().SetFlareStrength(value); }
float RenderSettings_get_flareFadeSpeed() { return RenderSettingsRecord().m_FlareFadeSpeed; }
void RenderSettings_set_flareFadeSpeed(float value) { RenderSettingsRecord().SetFlareFadeSpeed(value); }

// The record holds the skybox as an instance ID, not as a pointer, so the managed object is looked
// up from the ID on each read.
ManagedObjectPtr RenderSettings_get_skybox() { return WrapInstanceID(RenderSettingsRecord().m_SkyboxMaterial); }
// A script's skybox lights the scene at once: a live one gives the ambient probe (and
// with it the specular colour) anew; without one the default reflection, the custom
// cubemap in the custom mode, goes to the reflection probes again (the store itself
// hands over the generated one in the skybox mode).
void RenderSettings_set_skybox(ManagedObjectPtr material)
{
    // Fetched once so that the store, the mode test and the refresh all work on the same record.
    RenderSettings& settings = RenderSettingsRecord();
    // From here on only the ID is used, for the store as well as for the lookup. The managed
    // wrapper itself is not kept by this function.
    const int32_t instanceID = WrapperInstanceID(material);
    // The store comes first because the refresh calls below take no material: they work from the
    // record, which must hold the new ID by then. Run the other way round, they would see the
    // previous skybox.
    settings.SetSkyboxMaterial(instanceID);
    // Looks the ID up among the objects to tell a skybox that is really there from an ID with
    // nothing behind it. The stored ID stays in the record either way; the result only picks the
    // refresh.
    const Object* skybox = InstanceIDToObject(instanceID);
    // Both tests are needed: the first guards the call in the second, and the second rules out an
    // object that is not a Material. Passing a live material leads to the probe update, whatever
    // the reflection mode. Passing null in mode 1 leads to ApplyDefaultReflection, and passing
    // null in any other mode does nothing beyond the store.
    if (skybox != nullptr && skybox->IsDerivedFrom(&Material::s_TypeRecord))
        settings.UpdateSkyboxAmbientProbe();
    else if (settings.m_DefaultReflectionMode == 1)
        settings.ApplyDefaultReflection();
}
ManagedObjectPtr RenderSettings_get_sun() { return WrapInstanceID(RenderSettingsRecord().m_Sun); }
// Kept as an instance ID like the skybox, but without a lookup or type test here: the ID goes to
// SetSun as it is, and this function starts no refresh of its own.
void RenderSettings_set_sun(ManagedObjectPtr light) { RenderSettingsRecord().SetSun(WrapperInstanceID(light)); }

float RenderSettings_get_reflectionIntensity() { return RenderSettingsRecord().m_ReflectionIntensity; }
// Intensity and bounces go to the record as given. Neither setter here looks at the default
// reflection mode, so they can be set in any mode.
void RenderSettings_set_reflectionIntensity(float value) { RenderSettingsRecord().SetReflectionIntensity(value); }
int32_t RenderSettings_get_reflectionBounces() { return RenderSettingsRecord().m_ReflectionBounces; }
void RenderSettings_set_reflectionBounces(int32_t value) { RenderSettingsRecord().SetReflectionBounces(value); }
// The value that set_skybox compares with 1. Changing the mode therefore also changes what a later
// set_skybox without a live material will do.
int32_t RenderSettings_get_defaultReflectionMode() { return RenderSettingsRecord().m_DefaultReflectionMode; }
void RenderSettings_set_defaultReflectionMode(int32_t value) { RenderSettingsRecord().SetDefaultReflectionMode(value); }
int32_t RenderSettings_get_defaultReflectionResolution() { return RenderSettingsRecord().m_DefaultReflectionResolution; }
// The resolution is passed on without rounding or a limit at this level, so a script's 100 arrives
// at the record's method as 100.
void RenderSettings_set_defaultReflectionResolution(int32_t value) { RenderSettingsRecord().SetDefaultReflectionResolution(value); }

// Ties each property name to its function, one call per name. The names in the strings carry the
// contract with the scripts: a wrong letter still compiles, because nothing here compares a string
// with a declaration. The same goes for the signatures, as functions of differing types all pass
// through Fn. A new property needs its function above and its rows here.
void RegisterRenderSettingsPerNameBindings()
{
    // The rows ending in _Injected are the colour properties, whose functions take a pointer to
    // the colour instead of passing it by value.
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientSkyColor_Injected", Fn(RenderSettings_get_ambientSkyColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientSkyColor_Injected", Fn(RenderSettings_set_ambientSkyColor));
    // ambientLight has no field of its own. It is a second name for the sky colour: both names
    // read m_AmbientSkyColor and both write through SetAmbientSkyColor, so a write to one shows in
    // the other.
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientLight_Injected", Fn(RenderSettings_get_ambientSkyColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientLight_Injected", Fn(RenderSettings_set_ambientSkyColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientEquatorColor_Injected", Fn(RenderSettings_get_ambientEquatorColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientEquatorColor_Injected", Fn(RenderSettings_set_ambientEquatorColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientGroundColor_Injected", Fn(RenderSettings_get_ambientGroundColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientGroundColor_Injected", Fn(RenderSettings_set_ambientGroundColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientIntensity", Fn(RenderSettings_get_ambientIntensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientIntensity", Fn(RenderSettings_set_ambientIntensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_ambientMode", Fn(RenderSettings_get_ambientMode));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_ambientMode", Fn(RenderSettings_set_ambientMode));
    scripting::RegisterInternalCall(
        "QuarnEngine.RenderSettings::get_subtractiveShadowColor_Injected", Fn(RenderSettings_get_subtractiveShadowColor));
    scripting::RegisterInternalCall(
        "QuarnEngine.RenderSettings::set_subtractiveShadowColor_Injected", Fn(RenderSettings_set_subtractiveShadowColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fog", Fn(RenderSettings_get_fog));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fog", Fn(RenderSettings_set_fog));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fogMode", Fn(RenderSettings_get_fogMode));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fogMode", Fn(RenderSettings_set_fogMode));
    // Within the fog group only the colour needs the _Injected ending; its mode, density and
    // distances are plain numbers.
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fogColor_Injected", Fn(RenderSettings_get_fogColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fogColor_Injected", Fn(RenderSettings_set_fogColor));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fogDensity", Fn(RenderSettings_get_fogDensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fogDensity", Fn(RenderSettings_set_fogDensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fogStartDistance", Fn(RenderSettings_get_fogStartDistance));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fogStartDistance", Fn(RenderSettings_set_fogStartDistance));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_fogEndDistance", Fn(RenderSettings_get_fogEndDistance));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_fogEndDistance", Fn(RenderSettings_set_fogEndDistance));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_haloStrength", Fn(RenderSettings_get_haloStrength));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_haloStrength", Fn(RenderSettings_set_haloStrength));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_flareStrength", Fn(RenderSettings_get_flareStrength));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_flareStrength", Fn(RenderSettings_set_flareStrength));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_flareFadeSpeed", Fn(RenderSettings_get_flareFadeSpeed));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_flareFadeSpeed", Fn(RenderSettings_set_flareFadeSpeed));
    // Skybox and sun cross as managed objects, not through an out pointer, so their names have no
    // ending although they are not numbers.
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_skybox", Fn(RenderSettings_get_skybox));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_skybox", Fn(RenderSettings_set_skybox));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_sun", Fn(RenderSettings_get_sun));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_sun", Fn(RenderSettings_set_sun));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_reflectionIntensity", Fn(RenderSettings_get_reflectionIntensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_reflectionIntensity", Fn(RenderSettings_set_reflectionIntensity));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_reflectionBounces", Fn(RenderSettings_get_reflectionBounces));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_reflectionBounces", Fn(RenderSettings_set_reflectionBounces));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::get_defaultReflectionMode", Fn(RenderSettings_get_defaultReflectionMode));
    scripting::RegisterInternalCall("QuarnEngine.RenderSettings::set_defaultReflectionMode", Fn(RenderSettings_set_defaultReflectionMode));
    scripting::RegisterInternalCall(
        "QuarnEngine.RenderSettings::get_defaultReflectionResolution", Fn(RenderSettings_get_defaultReflectionResolution));
    scripting::RegisterInternalCall(
        "QuarnEngine.RenderSettings::set_defaultReflectionResolution", Fn(RenderSettings_set_defaultReflectionResolution));
}

// ---- QualitySettings: the current level's fields. Without the manager or a level the
// getters read 0 (false) and the setters change nothing. ----
QualitySettings* QualityLevelsOrNull()
{
    // Asked for on each call and not cached, so a script that calls before the manager exists gets
    // the fallback then and the real values later.
    QualitySettings* quality = GetQualitySettingsPtr();
    // Both conditions must hold: the pointer is tested before GetLevelCount is called on it, and
    // the count is tested because a manager with an empty list has no current level to give.
    // Callers get one pointer to test, and a non-null result means that a current level can be
    // asked for.
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality : nullptr;
}

// The pointer to member names the field, and Value is deduced from it, so one template serves the
// int32_t, float and bool fields. Each getter below is a single call with its field, and the test
// for a missing level stands in this one place.
template<class Value>
Value QualityField(Value QualitySetting::*field)
{
    const QualitySettings* quality = QualityLevelsOrNull();
    // Value() is the zero of the field's own type: 0 for an integer, 0.0f for a float, false for a
    // bool. A script cannot tell this fallback from a level that really stores zero.
    return quality != nullptr ? quality->GetCurrent().*field : Value();
}

// A field the manager stores as given (booleans normalised by the bool argument).
template<class Value>
void StoreQualityField(Value QualitySetting::*field, Value value)
{
    // Writes through GetCurrentForWriting, while reads use GetCurrent. Value is deduced from both
    // arguments, so the field and the value must have exactly the same type; passing an int for a
    // float field does not compile.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->GetCurrentForWriting().*field = value;
}

int32_t QualitySettings_get_pixelLightCount() { return QualityField(&QualitySetting::pixelLightCount); }
// No limit is applied: a negative count is stored as it came. The value reaches the current level
// only, and this function tells nobody about the change.
void QualitySettings_set_pixelLightCount(int32_t value) { StoreQualityField(&QualitySetting::pixelLightCount, value); }
int32_t QualitySettings_get_shadows() { return QualityField(&QualitySetting::shadows); }
// Goes through the manager's method and not StoreQualityField, so the handling the manager
// attaches to this value takes place; a direct store would skip it. The level test is repeated
// because the template is not used. The other setters written out in this form follow the same
// pattern.
void QualitySettings_set_shadows(int32_t value)
{
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetShadows(value);
}
int32_t QualitySettings_get_shadowProjection() { return QualityField(&QualitySetting::shadowProjection); }
// Clamped before it is stored, so the level holds 0 or 1 and nothing else from this call: 5
// becomes 1 and -2 becomes 0. A script that writes 5 reads back 1, with no error to tell it so.
void QualitySettings_set_shadowProjection(int32_t value) { StoreQualityField(&QualitySetting::shadowProjection, std::clamp(value, 0, 1)); }
int32_t QualitySettings_get_shadowCascades() { return QualityField(&QualitySetting::shadowCascades); }
void QualitySettings_set_shadowCascades(int32_t value)
{
    // The cascade count is not checked here but handed to the manager, unlike the projection
    // above, whose range is applied in this file.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetShadowCascades(value);
}
float QualitySettings_get_shadowDistance() { return QualityField(&QualitySetting::shadowDistance); }
void QualitySettings_set_shadowDistance(float value)
{
    // Without a level the distance is dropped, not held back: a level that appears later does not
    // receive it.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetShadowDistance(value);
}
int32_t QualitySettings_get_shadowResolution() { return QualityField(&QualitySetting::shadowResolution); }
// Four values are allowed, 0 to 3, so 7 is stored as 3 and -1 as 0.
void QualitySettings_set_shadowResolution(int32_t value) { StoreQualityField(&QualitySetting::shadowResolution, std::clamp(value, 0, 3)); }
int32_t QualitySettings_get_shadowmaskMode() { return QualityField(&QualitySetting::shadowmaskMode); }
// Two modes, 0 and 1; anything above 1 ends up as 1 and anything below 0 as 0.
void QualitySettings_set_shadowmaskMode(int32_t value) { StoreQualityField(&QualitySetting::shadowmaskMode, std::clamp(value, 0, 1)); }
float QualitySettings_get_shadowNearPlaneOffset() { return QualityField(&QualitySetting::shadowNearPlaneOffset); }
void QualitySettings_set_shadowNearPlaneOffset(float value)
{
    // Only a lower bound: -2.5 is stored as 0 and 3 stays 3, with no upper limit. The argument
    // order matters for NaN: std::max returns its first argument when the comparison is false, so
    // a NaN is stored as NaN and not turned into 0.
    StoreQualityField(&QualitySetting::shadowNearPlaneOffset, std::max(value, 0.0f));
}
float QualitySettings_get_shadowCascade2Split() { return QualityField(&QualitySetting::shadowCascade2Split); }
void QualitySettings_set_shadowCascade2Split(float value)
{
    // The split goes to the manager as the script gave it; no range is applied on the way.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetShadowCascade2Split(value);
}
float QualitySettings_get_lodBias() { return QualityField(&QualitySetting::lodBias); }
void QualitySettings_set_lodBias(float value)
{
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetLODBias(value);
}
// The script's masterTextureLimit is the level's textureQuality field. The two names differ only
// across this boundary, so a search for either one should cover both.
int32_t QualitySettings_get_masterTextureLimit() { return QualityField(&QualitySetting::textureQuality); }
void QualitySettings_set_masterTextureLimit(int32_t value)
{
    // The write uses the script's name for the method, though the value is read back from
    // textureQuality.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetMasterTextureLimit(value);
}
int32_t QualitySettings_get_maximumLODLevel() { return QualityField(&QualitySetting::maximumLODLevel); }
void QualitySettings_set_maximumLODLevel(int32_t value)
{
    // A separate value from the LOD bias above: setting one leaves the other alone in this layer,
    // and each has its own method on the manager.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetMaximumLODLevel(value);
}
int32_t QualitySettings_get_particleRaycastBudget() { return QualityField(&QualitySetting::particleRaycastBudget); }
void QualitySettings_set_particleRaycastBudget(int32_t value)
{
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetParticleRaycastBudget(value);
}
bool QualitySettings_get_softParticles() { return QualityField(&QualitySetting::softParticles); }
// A bool field needs no range, so the plain store is enough and the manager's methods are not
// involved. The soft vegetation, reflection probe and billboard switches are written in the same
// way.
void QualitySettings_set_softParticles(bool value) { StoreQualityField(&QualitySetting::softParticles, value); }
bool QualitySettings_get_softVegetation() { return QualityField(&QualitySetting::softVegetation); }
void QualitySettings_set_softVegetation(bool value) { StoreQualityField(&QualitySetting::softVegetation, value); }
int32_t QualitySettings_get_vSyncCount() { return QualityField(&QualitySetting::vSyncCount); }
void QualitySettings_set_vSyncCount(int32_t value)
{
    // The count is passed on unchecked, so a script's -1 reaches the manager's method as -1.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetVSyncCount(value);
}
int32_t QualitySettings_get_antiAliasing() { return QualityField(&QualitySetting::antiAliasing); }
void QualitySettings_set_antiAliasing(int32_t value)
{
    // The sample count goes on as a plain number. This layer does not round it, so 3 arrives as 3.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetAntiAliasing(value);
}
int32_t QualitySettings_get_asyncUploadTimeSlice() { return QualityField(&QualitySetting::asyncUploadTimeSlice); }
void QualitySettings_set_asyncUploadTimeSlice(int32_t value)
{
    // Time slice and buffer size are set one at a time through separate methods, so a script that
    // changes both makes two calls and the manager sees each change alone.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetAsyncUploadTimeSlice(value);
}
int32_t QualitySettings_get_asyncUploadBufferSize() { return QualityField(&QualitySetting::asyncUploadBufferSize); }
void QualitySettings_set_asyncUploadBufferSize(int32_t value)
{
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetAsyncUploadBufferSize(value);
}
bool QualitySettings_get_realtimeReflectionProbes() { return QualityField(&QualitySetting::realtimeReflectionProbes); }
void QualitySettings_set_realtimeReflectionProbes(bool value) { StoreQualityField(&QualitySetting::realtimeReflectionProbes, value); }
bool QualitySettings_get_billboardsFaceCameraPosition() { return QualityField(&QualitySetting::billboardsFaceCameraPosition); }
void QualitySettings_set_billboardsFaceCameraPosition(bool value)
{
    StoreQualityField(&QualitySetting::billboardsFaceCameraPosition, value);
}
float QualitySettings_get_resolutionScalingFixedDPIFactor() { return QualityField(&QualitySetting::resolutionScalingFixedDPIFactor); }
void QualitySettings_set_resolutionScalingFixedDPIFactor(float value)
{
    // The factor is multiplied into nothing here; it is handed over as given, including 0 or a
    // negative number.
    if (QualitySettings* quality = QualityLevelsOrNull())
        quality->SetResolutionScalingFixedDPIFactor(value);
}
// Both the desired and the active colour space are the player settings' one.
int32_t QualitySettings_get_activeColorSpace() { return GetActiveColorSpace(); }

// The quality counterpart of the function above, with the same reliance on exact names and
// matching signatures. The names follow the script side even where the field is called otherwise,
// as with masterTextureLimit. No row has an _Injected ending, because the quality properties are
// all numbers or booleans passed by value.
void RegisterQualitySettingsPerNameBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_pixelLightCount", Fn(QualitySettings_get_pixelLightCount));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_pixelLightCount", Fn(QualitySettings_set_pixelLightCount));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadows", Fn(QualitySettings_get_shadows));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadows", Fn(QualitySettings_set_shadows));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowProjection", Fn(QualitySettings_get_shadowProjection));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowProjection", Fn(QualitySettings_set_shadowProjection));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowCascades", Fn(QualitySettings_get_shadowCascades));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowCascades", Fn(QualitySettings_set_shadowCascades));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowDistance", Fn(QualitySettings_get_shadowDistance));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowDistance", Fn(QualitySettings_set_shadowDistance));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowResolution", Fn(QualitySettings_get_shadowResolution));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowResolution", Fn(QualitySettings_set_shadowResolution));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowmaskMode", Fn(QualitySettings_get_shadowmaskMode));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowmaskMode", Fn(QualitySettings_set_shadowmaskMode));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowNearPlaneOffset", Fn(QualitySettings_get_shadowNearPlaneOffset));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowNearPlaneOffset", Fn(QualitySettings_set_shadowNearPlaneOffset));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_shadowCascade2Split", Fn(QualitySettings_get_shadowCascade2Split));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_shadowCascade2Split", Fn(QualitySettings_set_shadowCascade2Split));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_lodBias", Fn(QualitySettings_get_lodBias));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_lodBias", Fn(QualitySettings_set_lodBias));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_masterTextureLimit", Fn(QualitySettings_get_masterTextureLimit));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_masterTextureLimit", Fn(QualitySettings_set_masterTextureLimit));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_maximumLODLevel", Fn(QualitySettings_get_maximumLODLevel));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_maximumLODLevel", Fn(QualitySettings_set_maximumLODLevel));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_particleRaycastBudget", Fn(QualitySettings_get_particleRaycastBudget));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_particleRaycastBudget", Fn(QualitySettings_set_particleRaycastBudget));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_softParticles", Fn(QualitySettings_get_softParticles));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_softParticles", Fn(QualitySettings_set_softParticles));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_softVegetation", Fn(QualitySettings_get_softVegetation));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_softVegetation", Fn(QualitySettings_set_softVegetation));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_vSyncCount", Fn(QualitySettings_get_vSyncCount));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_vSyncCount", Fn(QualitySettings_set_vSyncCount));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_antiAliasing", Fn(QualitySettings_get_antiAliasing));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_antiAliasing", Fn(QualitySettings_set_antiAliasing));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_asyncUploadTimeSlice", Fn(QualitySettings_get_asyncUploadTimeSlice));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_asyncUploadTimeSlice", Fn(QualitySettings_set_asyncUploadTimeSlice));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_asyncUploadBufferSize", Fn(QualitySettings_get_asyncUploadBufferSize));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::set_asyncUploadBufferSize", Fn(QualitySettings_set_asyncUploadBufferSize));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::get_realtimeReflectionProbes", Fn(QualitySettings_get_realtimeReflectionProbes));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::set_realtimeReflectionProbes", Fn(QualitySettings_set_realtimeReflectionProbes));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::get_billboardsFaceCameraPosition", Fn(QualitySettings_get_billboardsFaceCameraPosition));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::set_billboardsFaceCameraPosition", Fn(QualitySettings_set_billboardsFaceCameraPosition));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::get_resolutionScalingFixedDPIFactor", Fn(QualitySettings_get_resolutionScalingFixedDPIFactor));
    scripting::RegisterInternalCall(
        "QuarnEngine.QualitySettings::set_resolutionScalingFixedDPIFactor", Fn(QualitySettings_set_resolutionScalingFixedDPIFactor));
    // Two names for one getter, so desired and active never differ for a script. There is no
    // setter row for either. Unlike the other getters, this one does not depend on a quality
    // level.
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_desiredColorSpace", Fn(QualitySettings_get_activeColorSpace));
    scripting::RegisterInternalCall("QuarnEngine.QualitySettings::get_activeColorSpace", Fn(QualitySettings_get_activeColorSpace));
}
} // namespace

// The one function visible outside this unnamed namespace, so both groups are registered through
// it. They share no names, as each string begins with its own class, and the order of the two
// calls therefore carries no meaning. Until this has run, none of the rows above has been
// registered by this code.
void RegisterRenderSettingsFurtherBindings()
{
    RegisterRenderSettingsPerNameBindings();
    RegisterQualitySettingsPerNameBindings();
}

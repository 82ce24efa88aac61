// The native side of QuarnEngine.Light: shadow options, render mode, cookie and event
// command buffers (the lights' own entry), and type, colour, intensity, range, biases,
// culling mask and baking output (the calls that open the lights' newer entry). Every
// setter first makes the light's shared data its own.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>

// Serves script calls on lights: reads come from the light's shared data, and writes go through
// GetWritableLightData or the light's own setters. Values that pick a mode or index an event list
// are checked first and raise an exception when out of range, while most plain numbers are stored
// as given. Cookies and flares are held as instance IDs, with 0 for none, and are turned into
// wrappers on reading. A few calls have no light of their own and work on the light manager or the
// current quality level instead. The functions are split over two tables, and each has its own
// registration function that must run before its calls can be used.
void RegisterLightNewerCalls();

using namespace binding;

namespace
{
constexpr int32_t kLightBindingLogWarning = 0x200;
// Position of the CommandBuffer class in the core class table. Light_GetCommandBuffers creates its
// array and wrappers from it, so it has to stay in step with that table's order.
constexpr int32_t kLightBindingCoreClassCommandBuffer = 125;

// The bake output as scripts hold it: two pairs of 32-bit values and the baked flag.
struct LightBindingBakingOutput
{
    int32_t probeOcclusionLightIndex;
    int32_t occlusionMaskChannel;
    int32_t lightmapBakeType;
    int32_t mixedLightingMode;
    // A byte rather than a bool: the getter writes exactly 0 or 1, and the setter takes any
    // nonzero value as true.
    uint8_t isBaked;
};
// Four 32-bit values fill 16 bytes, the flag sits at offset 16, and 4-byte alignment pads the
// total to 20. Scripts pass this record by address, so both sides must agree on every offset.
static_assert(sizeof(LightBindingBakingOutput) == 20 && offsetof(LightBindingBakingOutput, isBaked) == 16,
    "the bake output is shared with scripts");

Light& L(ManagedObjectPtr self) { return Self<Light>(self); }
// Read access only. The data may be shared between lights, so a change has to go through
// GetWritableLightData, and casting the const away here could alter other lights too.
const SharedLightData& Data(ManagedObjectPtr self) { return L(self).GetLightData(); }

// Event lists are indexes: values scripts may pass outside them are refused.
void LightBindingCheckEvent(int32_t event)
{
    // The valid range is 0 up to but not including kLightEventCount. Callers use the event as an
    // index straight after this, so they rely on the raise not returning.
    if (event < 0 || event >= SharedLightData::kLightEventCount)
        scripting::RaiseExceptionFromName(
            "System", "ArgumentOutOfRangeException", "Light event %d is outside 0..%d", event, SharedLightData::kLightEventCount - 1);
}

// ---- The lights' own entry ----
int32_t Light_get_shadows(ManagedObjectPtr self) { return Data(self).m_Shadows.m_Type; }

void Light_set_shadows(ManagedObjectPtr self, int32_t type)
{
    // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295 and is refused
    // like 3, leaving 0, 1 and 2.
    if (uint32_t(type) > 2u)
        scripting::RaiseArgumentException("Invalid value for shadows");
    L(self).SetShadows(type);
}

float Light_get_shadowStrength(ManagedObjectPtr self) { return Data(self).m_Shadows.m_Strength; }

void Light_set_shadowStrength(ManagedObjectPtr self, float strength)
{
    // NaN is handled separately because fmax and fmin return their other operand when one is NaN,
    // which would quietly turn it into 0. Here it becomes full strength.
    const float clamped = std::isnan(strength) ? 1.0f : std::fmin(std::fmax(strength, 0.0f), 1.0f);
    // True whenever the stored value will differ from the one passed: 1.5 becomes 1.0 and warns,
    // 0.4 stays and does not. NaN equals nothing, so it warns as well, which is why the test is
    // not written as a range check.
    if (!(clamped == strength))
    {
        // The light is looked up in the form that tolerates a missing native object, so the
        // warning is logged even then, with instance ID 0. The stricter lookup comes only with the
        // write below.
        Light* light = NativeOrNull<Light>(self);
        LogMessage(FormatString("Shadow strength %f was clamped to 0..1 range.", double(strength)).c_str(), 0, "", __LINE__,
            kLightBindingLogWarning, light != nullptr ? light->GetInstanceID() : 0);
    }
    L(self).GetWritableLightData().m_Shadows.m_Strength = clamped;
}

int32_t Light_get_shadowResolution(ManagedObjectPtr self) { return Data(self).m_Shadows.m_Resolution; }

void Light_set_shadowResolution(ManagedObjectPtr self, int32_t resolution)
{
    // Here -1 is a valid value, so both ends are tested on the signed number; the unsigned
    // shortcut used for shadows and renderMode would refuse it.
    if (resolution < -1 || resolution > 3)
        scripting::RaiseArgumentException("Invalid value for shadowResolution");
    L(self).GetWritableLightData().m_Shadows.m_Resolution = resolution;
}

// Soft shadows have fixed settings: reading gives them, writing is ignored.
float Light_get_shadowSoftness(ManagedObjectPtr) { return 4.0f; }
void Light_set_shadowSoftness(ManagedObjectPtr, float) {}
float Light_get_shadowSoftnessFade(ManagedObjectPtr) { return 1.0f; }
void Light_set_shadowSoftnessFade(ManagedObjectPtr, float) {}

ManagedObjectPtr Light_get_cookie(ManagedObjectPtr self)
{
    // Null comes back in two cases: no cookie is set (ID 0), or the ID no longer leads to an
    // object.
    const int32_t id = Data(self).m_Cookie;
    Object* cookie = id != 0 ? InstanceIDToObject(id) : nullptr;
    return cookie != nullptr ? Wrap(cookie) : nullptr;
}

void Light_set_cookie(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    Light& light = L(self);
    // A null texture, or a wrapper whose native object is gone, gives ID 0 and so clears the
    // cookie instead of raising.
    Object* native = NativeOrNull<Object>(texture);
    light.SetCookie(native != nullptr ? native->GetInstanceID() : 0);
}

ManagedObjectPtr Light_get_flare(ManagedObjectPtr self)
{
    const int32_t id = L(self).GetFlare();
    Object* flare = id != 0 ? InstanceIDToObject(id) : nullptr;
    ManagedObjectPtr wrapper = flare != nullptr ? Wrap(flare) : nullptr;
    if (wrapper == nullptr)
        return nullptr;
    // The property is typed Flare: an object of another class under the stored ID is
    // not handed out as one.
    const ManagedClassPtr flareClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Flare");
    // The test is made on the managed class of the wrapper. If the Flare class itself cannot be
    // found, the answer is null too, rather than an unchecked object.
    return flareClass != nullptr && scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), flareClass) ? wrapper : nullptr;
}

// The argument is read before the self check.
void Light_set_flare(ManagedObjectPtr self, ManagedObjectPtr flare)
{
    // As with the cookie, a missing native object gives ID 0, which removes the flare.
    Object* native = NativeOrNull<Object>(flare);
    const int32_t id = native != nullptr ? native->GetInstanceID() : 0;
    L(self).SetFlare(id);
}

float Light_get_cookieSize(ManagedObjectPtr self) { return Data(self).m_CookieSize; }

void Light_set_cookieSize(ManagedObjectPtr self, float size)
{
    Light& light = L(self);
    light.GetWritableLightData().m_CookieSize = size;
    // Runs after the write so that it sees the new size, and before SetDirty so that the light is
    // marked as changed only once its data is settled.
    light.CheckConsistency();
    light.SetDirty();
}

int32_t Light_get_renderMode(ManagedObjectPtr self) { return Data(self).m_RenderMode; }

void Light_set_renderMode(ManagedObjectPtr self, int32_t mode)
{
    // Same unsigned test as for shadows: only 0, 1 and 2 get through.
    if (uint32_t(mode) > 2u)
        scripting::RaiseArgumentException("Invalid value for renderMode");
    L(self).SetRenderMode(mode);
}

// Counts the buffers over the whole light, not for one event; Light_GetCommandBuffers works per
// event.
int32_t Light_get_commandBufferCount(ManagedObjectPtr self) { return Data(self).commandBuffers.GetTotalCommandBufferCount(); }

void Light_AddCommandBuffer(ManagedObjectPtr self, int32_t event, ManagedObjectPtr buffer, int32_t flags)
{
    // The order here is buffer, light, event, so when several arguments are bad the buffer is
    // looked at first. The event is checked last but still before the light's lists are touched.
    CommandBuffer& native = HandleSelf<CommandBuffer>(buffer);
    Light& light = L(self);
    LightBindingCheckEvent(event);
    light.AddCommandBuffer(event, &native, flags);
}

void Light_RemoveCommandBuffer(ManagedObjectPtr self, int32_t event, ManagedObjectPtr buffer)
{
    CommandBuffer& native = HandleSelf<CommandBuffer>(buffer);
    Light& light = L(self);
    LightBindingCheckEvent(event);
    light.RemoveCommandBuffer(event, &native);
}

void Light_RemoveCommandBuffers(ManagedObjectPtr self, int32_t event)
{
    Light& light = L(self);
    // Needed before the call because the event selects the list to be emptied.
    LightBindingCheckEvent(event);
    light.RemoveCommandBuffers(event);
}

void Light_RemoveAllCommandBuffers(ManagedObjectPtr self) { L(self).RemoveAllCommandBuffers(); }

// Returns the buffers of one event in list order. New wrappers are made on each call, so asking
// twice gives different managed objects for the same native buffer, and scripts cannot compare
// them by reference.
ManagedArrayPtr Light_GetCommandBuffers(ManagedObjectPtr self, int32_t event)
{
    const SharedLightData& data = Data(self);
    // Must come before the count is read, as the event indexes the lists there and in the loop.
    LightBindingCheckEvent(event);
    const int32_t count = data.commandBuffers.GetCommandBufferCount(event);
    ManagedClassPtr klass = GetCoreScriptingClasses().Class(kLightBindingCoreClassCommandBuffer);
    // The element size of 8 is that of one managed reference.
    ManagedArrayPtr array = scripting::CreateArray(klass, 8, count);
    for (int32_t i = 0; i < count; ++i)
    {
        // A wrapper of its own, made without a constructor, holding a reference.
        CommandBuffer* buffer = data.commandBuffers.GetCommandBuffer(event, i);
        ManagedObjectPtr wrapper = scripting::CreateObject(klass);
        // Taken before the wrapper receives the pointer, so no wrapper ever points to a buffer it
        // holds no reference to. The buffer therefore stays alive for the script even after it is
        // removed from the light.
        buffer->Retain();
        scripting::SetWrapperNativePointer(wrapper, buffer);
        scripting::SetArrayObjectElement(array, i, wrapper);
    }
    return array;
}

// The listed lights of a type whose culling mask has the layer's bit (the layer taken
// modulo 32), in the list's order.
ManagedArrayPtr Light_GetLights(int32_t type, int32_t layer)
{
    const LightManager* manager = GetLightManagerPtr();
    // The list is held by value, so the loop below walks its own copy. Without a manager it is
    // empty, and scripts get an array of length zero instead of null.
    const dynamic_array<Light*> lights = manager != nullptr ? manager->GetLights(type, layer) : dynamic_array<Light*>(kMemRenderer);
    ManagedClassPtr klass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Light");
    ManagedArrayPtr array = scripting::CreateArray(klass, 8, int32_t(lights.size()));
    for (size_t i = 0; i < lights.size(); ++i)
        scripting::SetArrayObjectElement(array, int32_t(i), Wrap(lights[i]));
    return array;
}

// The pixel light count of the current quality level: 0 to read and nothing stored
// while there is no quality manager or it has no levels.
int32_t Light_get_pixelLightCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().pixelLightCount : 0;
}

// Changes only the quality level in use now; the other levels keep their own counts, so reading
// after a level switch can give another number.
void Light_set_pixelLightCount(int32_t count)
{
    QualitySettings* quality = GetQualitySettingsPtr();
    if (quality != nullptr && quality->GetLevelCount() > 0)
        quality->GetCurrentForWriting().pixelLightCount = count;
}

// ---- Falloff tables ----
void Light_SetFalloffTable(ManagedObjectPtr self, ManagedArrayPtr table)
{
    if (table == nullptr)
        scripting::RaiseArgumentException("input array is null");
    const int32_t count = scripting::GetArrayLength(table);
    // The address of element 0 exists only when there is one. An empty table passes null and a
    // count of 0 on to SetFalloffTable, and the loop is skipped.
    const float* values = count > 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(table, 0, sizeof(float))) : nullptr;
    // The whole table is checked before any of it is stored, so a bad entry leaves the light
    // unchanged. The condition is negated so that NaN fails it too. The first bad index is
    // reported: for 0.2, 1.3, -1 that is index 1.
    for (int32_t i = 0; i < count; ++i)
        if (!(values[i] >= 0.0f && values[i] <= 1.0f))
            scripting::RaiseArgumentException("Falloff table index %d is outside of range 0.0 to 1.0", i);
    // The length is judged last, by the light itself, so a table that has both a bad value and a
    // wrong length is reported for the value.
    if (!L(self).SetFalloffTable(values, count))
        scripting::RaiseArgumentException("Array size mismatch, table size should be 13.");
}

// Taking the array by reference fixes its length at compile time, which is why the result of
// SetFalloffTable is not looked at. This is a single pass over the lights the manager knows at
// that moment and does nothing without a manager.
void LightBindingApplyFalloffToAll(const float (&table)[LightGIData::kFalloffSampleCount])
{
    if (const LightManager* manager = GetLightManagerPtr())
        manager->ForEachLight([&](Light& light) { light.SetFalloffTable(table, int32_t(LightGIData::kFalloffSampleCount)); });
}

void Light_SetAllLightsFalloffToQuarnLegacy()
{
    // These values go to the lights without the range check scripts' tables get in
    // Light_SetFalloffTable, so any edit must keep them within 0 to 1. The same holds for the
    // table in the next function.
    static const float kLegacy[LightGIData::kFalloffSampleCount] = {0.07932011f, 0.122807f, 0.1691843f, 0.21875f, 0.2718447f, 0.328859f,
        0.3902439f, 0.4565217f, 0.5283019f, 0.6062992f, 0.691358f, 0.7844827f, 0.8868778f};
    LightBindingApplyFalloffToAll(kLegacy);
}

void Light_SetAllLightsFalloffToInverseSquared()
{
    static const float kInverseSquared[LightGIData::kFalloffSampleCount] = {0.01745455f, 0.0370646f, 0.05923482f, 0.08454979f, 0.1136893f,
        0.1476266f, 0.1876626f, 0.235455f, 0.2937224f, 0.3659707f, 0.4588278f, 0.5810139f, 0.7502827f};
    LightBindingApplyFalloffToAll(kInverseSquared);
}

// Calls of the lights' own entry, registered by RegisterLightBindings. A function added above
// stays out of scripts' reach until it has a row here.
const InternalCallEntry kLightCalls[] = {
    {"QuarnEngine.Light::get_shadows", Fn(Light_get_shadows)},
    {"QuarnEngine.Light::set_shadows", Fn(Light_set_shadows)},
    {"QuarnEngine.Light::get_shadowStrength", Fn(Light_get_shadowStrength)},
    {"QuarnEngine.Light::set_shadowStrength", Fn(Light_set_shadowStrength)},
    {"QuarnEngine.Light::get_shadowResolution", Fn(Light_get_shadowResolution)},
    {"QuarnEngine.Light::set_shadowResolution", Fn(Light_set_shadowResolution)},
    {"QuarnEngine.Light::get_shadowSoftness", Fn(Light_get_shadowSoftness)},
    {"QuarnEngine.Light::set_shadowSoftness", Fn(Light_set_shadowSoftness)},
    {"QuarnEngine.Light::get_shadowSoftnessFade", Fn(Light_get_shadowSoftnessFade)},
    {"QuarnEngine.Light::set_shadowSoftnessFade", Fn(Light_set_shadowSoftnessFade)},
    {"QuarnEngine.Light::get_cookie", Fn(Light_get_cookie)},
    {"QuarnEngine.Light::set_cookie", Fn(Light_set_cookie)},
    {"QuarnEngine.Light::get_cookieSize", Fn(Light_get_cookieSize)},
    {"QuarnEngine.Light::get_flare", Fn(Light_get_flare)},
    {"QuarnEngine.Light::set_flare", Fn(Light_set_flare)},
    {"QuarnEngine.Light::set_cookieSize", Fn(Light_set_cookieSize)},
    {"QuarnEngine.Light::get_renderMode", Fn(Light_get_renderMode)},
    {"QuarnEngine.Light::set_renderMode", Fn(Light_set_renderMode)},
    {"QuarnEngine.Light::get_pixelLightCount", Fn(Light_get_pixelLightCount)},
    {"QuarnEngine.Light::set_pixelLightCount", Fn(Light_set_pixelLightCount)},
    {"QuarnEngine.Light::get_commandBufferCount", Fn(Light_get_commandBufferCount)},
    {"QuarnEngine.Light::AddCommandBuffer", Fn(Light_AddCommandBuffer)},
    {"QuarnEngine.Light::RemoveCommandBuffer", Fn(Light_RemoveCommandBuffer)},
    {"QuarnEngine.Light::RemoveCommandBuffers", Fn(Light_RemoveCommandBuffers)},
    {"QuarnEngine.Light::RemoveAllCommandBuffers", Fn(Light_RemoveAllCommandBuffers)},
    {"QuarnEngine.Light::GetCommandBuffers", Fn(Light_GetCommandBuffers)},
    {"QuarnEngine.Light::SetFalloffTable", Fn(Light_SetFalloffTable)},
    {"QuarnEngine.Light::SetAllLightsFalloffToQuarnLegacy", Fn(Light_SetAllLightsFalloffToQuarnLegacy)},
    {"QuarnEngine.Light::SetAllLightsFalloffToInverseSquared", Fn(Light_SetAllLightsFalloffToInverseSquared)},
    {"QuarnEngine.Light::GetLights", Fn(Light_GetLights)},
};

// ---- The newer entry's light calls ----
int32_t Light_get_type(ManagedObjectPtr self) { return Data(self).m_Type; }
void Light_set_type(ManagedObjectPtr self, int32_t type) { L(self).SetType(type); }
// Colours cross the boundary by address in both directions: the getter fills the caller's record
// and the setter copies from it.
void Light_get_color(ManagedObjectPtr self, ColorRGBA* out) { *out = Data(self).m_Color; }
void Light_set_color(ManagedObjectPtr self, const ColorRGBA* color) { L(self).SetColor(*color); }
float Light_get_intensity(ManagedObjectPtr self) { return Data(self).m_Intensity; }
void Light_set_intensity(ManagedObjectPtr self, float intensity) { L(self).SetIntensity(intensity); }
float Light_get_colorTemperature(ManagedObjectPtr self) { return Data(self).m_ColorTemperature; }
void Light_set_colorTemperature(ManagedObjectPtr self, float value) { L(self).GetWritableLightData().m_ColorTemperature = value; }
float Light_get_bounceIntensity(ManagedObjectPtr self) { return Data(self).m_BounceIntensity; }
void Light_set_bounceIntensity(ManagedObjectPtr self, float value) { L(self).GetWritableLightData().m_BounceIntensity = value; }
// Asks the shared data for its effective range instead of reading a stored field, so the result
// need not equal the number last given to the setter.
float Light_get_range(ManagedObjectPtr self) { return Data(self).GetEffectiveRange(); }

void Light_set_range(ManagedObjectPtr self, float range)
{
    Light& light = L(self);
    // Negative values become 0, and so does NaN, because it fails the comparison: -2 gives 0, 7.5
    // stays 7.5.
    light.SetRange(range > 0.0f ? range : 0.0f);
}

float Light_get_spotAngle(ManagedObjectPtr self) { return Data(self).m_SpotAngle; }

void Light_set_spotAngle(ManagedObjectPtr self, float angle)
{
    Light& light = L(self);
    // Follows the same three steps as the cookie size: write, let the light check its data, then
    // mark it changed.
    light.GetWritableLightData().m_SpotAngle = angle;
    light.CheckConsistency();
    light.SetDirty();
}

float Light_get_shadowBias(ManagedObjectPtr self) { return Data(self).m_Shadows.m_Bias; }
void Light_set_shadowBias(ManagedObjectPtr self, float value) { L(self).GetWritableLightData().m_Shadows.m_Bias = value; }
float Light_get_shadowNormalBias(ManagedObjectPtr self) { return Data(self).m_Shadows.m_NormalBias; }
void Light_set_shadowNormalBias(ManagedObjectPtr self, float value) { L(self).GetWritableLightData().m_Shadows.m_NormalBias = value; }
float Light_get_shadowNearPlane(ManagedObjectPtr self) { return Data(self).m_Shadows.m_NearPlane; }
void Light_set_shadowNearPlane(ManagedObjectPtr self, float value) { L(self).GetWritableLightData().m_Shadows.m_NearPlane = value; }
int32_t Light_get_shadowCustomResolution(ManagedObjectPtr self) { return Data(self).m_Shadows.m_CustomResolution; }

void Light_set_shadowCustomResolution(ManagedObjectPtr self, int32_t value)
{
    L(self).GetWritableLightData().m_Shadows.m_CustomResolution = value;
}

int32_t Light_get_cullingMask(ManagedObjectPtr self) { return int32_t(Data(self).m_CullingMask); }
// Scripts have a signed number and the light an unsigned one, but the 32 bits are the same: -1 is
// stored as 0xFFFFFFFF, every layer on, and the getter's cast turns it back into -1.
void Light_set_cullingMask(ManagedObjectPtr self, int32_t mask) { L(self).GetWritableLightData().m_CullingMask = uint32_t(mask); }

void Light_get_bakingOutput(ManagedObjectPtr self, LightBindingBakingOutput* out)
{
    // The record is filled by position, so the values must stay in the order of the fields in
    // LightBindingBakingOutput. Four of them are 32-bit integers, and swapping two would still
    // compile.
    const LightBakingOutput& output = Data(self).m_BakingOutput;
    *out = {output.probeOcclusionLightIndex, output.occlusionMaskChannel, output.lightmapBakeMode.lightmapBakeType,
        output.lightmapBakeMode.mixedLightingMode, uint8_t(output.isBaked ? 1 : 0)};
}

void Light_set_bakingOutput(ManagedObjectPtr self, const LightBindingBakingOutput* in)
{
    // The writable data is requested once and the reference kept, so all five fields land in the
    // same copy. Each call replaces the whole output; a script that wants to change one field has
    // to read the record first.
    LightBakingOutput& output = L(self).GetWritableLightData().m_BakingOutput;
    output.probeOcclusionLightIndex = in->probeOcclusionLightIndex;
    output.occlusionMaskChannel = in->occlusionMaskChannel;
    output.lightmapBakeMode.lightmapBakeType = in->lightmapBakeType;
    output.lightmapBakeMode.mixedLightingMode = in->mixedLightingMode;
    output.isBaked = in->isBaked != 0;
}

// Some script names end in _Injected while the functions here do not. Those are the calls that
// pass a record by address instead of by value.
const InternalCallEntry kLightNewerCalls[] = {
    {"QuarnEngine.Light::get_type", Fn(Light_get_type)},
    {"QuarnEngine.Light::set_type", Fn(Light_set_type)},
    {"QuarnEngine.Light::get_color_Injected", Fn(Light_get_color)},
    {"QuarnEngine.Light::set_color_Injected", Fn(Light_set_color)},
    {"QuarnEngine.Light::get_intensity", Fn(Light_get_intensity)},
    {"QuarnEngine.Light::set_intensity", Fn(Light_set_intensity)},
    {"QuarnEngine.Light::get_colorTemperature", Fn(Light_get_colorTemperature)},
    {"QuarnEngine.Light::set_colorTemperature", Fn(Light_set_colorTemperature)},
    {"QuarnEngine.Light::get_bounceIntensity", Fn(Light_get_bounceIntensity)},
    {"QuarnEngine.Light::set_bounceIntensity", Fn(Light_set_bounceIntensity)},
    {"QuarnEngine.Light::get_range", Fn(Light_get_range)},
    {"QuarnEngine.Light::set_range", Fn(Light_set_range)},
    {"QuarnEngine.Light::get_spotAngle", Fn(Light_get_spotAngle)},
    {"QuarnEngine.Light::set_spotAngle", Fn(Light_set_spotAngle)},
    {"QuarnEngine.Light::get_shadowBias", Fn(Light_get_shadowBias)},
    {"QuarnEngine.Light::set_shadowBias", Fn(Light_set_shadowBias)},
    {"QuarnEngine.Light::get_shadowNormalBias", Fn(Light_get_shadowNormalBias)},
    {"QuarnEngine.Light::set_shadowNormalBias", Fn(Light_set_shadowNormalBias)},
    {"QuarnEngine.Light::get_shadowNearPlane", Fn(Light_get_shadowNearPlane)},
    {"QuarnEngine.Light::set_shadowNearPlane", Fn(Light_set_shadowNearPlane)},
    {"QuarnEngine.Light::get_shadowCustomResolution", Fn(Light_get_shadowCustomResolution)},
    {"QuarnEngine.Light::set_shadowCustomResolution", Fn(Light_set_shadowCustomResolution)},
    {"QuarnEngine.Light::get_cullingMask", Fn(Light_get_cullingMask)},
    {"QuarnEngine.Light::set_cullingMask", Fn(Light_set_cullingMask)},
    {"QuarnEngine.Light::get_bakingOutput_Injected", Fn(Light_get_bakingOutput)},
    {"QuarnEngine.Light::set_bakingOutput_Injected", Fn(Light_set_bakingOutput)},
};
} // namespace

void RegisterLightBindings()
{
    // Covers only the first table; type, colour, range and the other newer calls stay unregistered
    // until RegisterLightNewerCalls has run as well.
    RegisterTable(kLightCalls);
}

// The light calls that open the newer entry.
void RegisterLightNewerCalls()
{
    RegisterTable(kLightNewerCalls);
}

// The graphics settings from scripts: built-in shader choices, transparency sorting,
// the light intensity rules, the tier shader defines and the render pipeline asset.
// Without the settings object the getters answer its defaults and the setters keep
// nothing.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/ShaderAsset.h"

using namespace binding;

namespace
{
int32_t GraphicsSettings_get_transparencySortMode()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Mode 0 is the answer when there is no settings object, the same value a caller might also
    // read from real settings.
    return settings != nullptr ? settings->GetTransparencySortMode() : 0;
}

void GraphicsSettings_set_transparencySortMode(int32_t mode)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // An unchanged mode stops here and does not reach the setter: with 2 stored, writing 2 does
    // nothing, writing 1 goes through.
    if (settings != nullptr && settings->GetTransparencySortMode() != mode)
        settings->SetTransparencySortMode(mode);
}

// The vector goes out through a pointer instead of the return value, and it is written on both
// paths, so the caller's variable is filled even without settings.
void GraphicsSettings_get_transparencySortAxis(Vector3f* out)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    *out = settings != nullptr ? settings->GetTransparencySortAxis() : Vector3f(0.0f, 0.0f, 1.0f);
}

void GraphicsSettings_set_transparencySortAxis(const Vector3f* axis)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The axis is compared as a whole and passed on as given; it is not normalised here. The
    // pointer is read only when settings exist.
    if (settings != nullptr && !(settings->GetTransparencySortAxis() == *axis))
        settings->SetTransparencySortAxis(*axis);
}

bool GraphicsSettings_get_lightsUseLinearIntensity()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The null test must stay on the left: the short circuit gives false without touching a
    // missing object.
    return settings != nullptr && settings->GetLightsUseLinearIntensity();
}

// Changed values make every light recompute its colour.
void GraphicsSettings_set_lightsUseLinearIntensity(bool value)
{
    // Unlike the sorting setters this one does not compare first, so even an unchanged value
    // reaches the settings object, which has to decide whether anything changed.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        settings->SetLightsUseLinearIntensity(value);
}

bool GraphicsSettings_get_lightsUseColorTemperature()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetLightsUseColorTemperature();
}

void GraphicsSettings_set_lightsUseColorTemperature(bool value)
{
    // As with linear intensity, the value is forwarded without a comparison.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        settings->SetLightsUseColorTemperature(value);
}

// Types 1 to 7 have their own records; any other type reads and writes type 0's.
int32_t GraphicsSettings_GetShaderMode(int32_t type)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Without settings the mode reads as 1, not 0. With settings, type 9 for example has no record
    // of its own and gives type 0's mode.
    return settings != nullptr ? settings->GetBuiltinShaderSettings(type).m_Mode : 1;
}

void GraphicsSettings_SetShaderMode(int32_t type, int32_t mode)
{
    // The record comes back by reference, so the assignment changes the stored settings in place.
    // Writing with an unlisted type such as 9 therefore changes what type 0 reads. The mode is
    // stored without a range test.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        settings->GetBuiltinShaderSettings(type).m_Mode = mode;
}

ManagedObjectPtr GraphicsSettings_GetCustomShader(int32_t type)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The shader is stored as an instance id, with 0 for none; a missing settings object is folded
    // into the same 0 so one path handles both.
    const int32_t id = settings != nullptr ? settings->GetBuiltinShaderSettings(type).m_Shader : 0;
    // An id of 0 skips the lookup. A non-zero id may still find no object, and that also ends as
    // null below.
    Object* shader = id != 0 ? InstanceIDToObject(id) : nullptr;
    return shader != nullptr ? Wrap(shader) : nullptr;
}

void GraphicsSettings_SetCustomShader(int32_t type, ManagedObjectPtr shader)
{
    // A null or dead wrapper resolves to null and is stored as id 0, which clears the custom
    // shader.
    const Object* native = NativeOrNull<Object>(shader);
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        settings->GetBuiltinShaderSettings(type).m_Shader = native != nullptr ? native->GetInstanceID() : 0;
}

// Unknown tiers and defines are false: the masks are never read past.
bool GraphicsSettings_HasShaderDefineImpl(int32_t tier, int32_t define)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Tier and define are passed on unchecked; the range test belongs to HasShaderDefine, so a
    // change there affects this call directly.
    return settings != nullptr && settings->HasShaderDefine(tier, define);
}

ManagedObjectPtr GraphicsSettings_GetGraphicsSettings()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr ? Wrap(settings) : nullptr;
}

ManagedObjectPtr GraphicsSettings_get_renderPipelineAsset()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The same id scheme as the custom shader: 0 means no pipeline asset, and a missing settings
    // object counts as 0 too.
    const int32_t id = settings != nullptr ? settings->GetRenderPipelineAsset() : 0;
    Object* asset = id != 0 ? InstanceIDToObject(id) : nullptr;
    // An asset whose id no longer resolves reads as null, just like an unset one; the stored id is
    // left as it is.
    return asset != nullptr ? Wrap(asset) : nullptr;
}

// The pipeline being replaced is cleaned up first.
void GraphicsSettings_set_renderPipelineAsset(ManagedObjectPtr asset)
{
    const Object* native = NativeOrNull<Object>(asset);
    // Null clears the asset by passing id 0. No comparison is made here, so setting the current
    // asset again still reaches SetRenderPipelineAsset.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
        settings->SetRenderPipelineAsset(native != nullptr ? native->GetInstanceID() : 0);
}

// The INTERNAL_ part sits differently in the names: after get_ or set_ for the pipeline asset,
// before it for the sort axis. Each must be kept as the managed declaration spells it.
const InternalCallEntry kGraphicsSettingsCalls[] = {
    {"QuarnEngine.Rendering.GraphicsSettings::SetShaderMode", Fn(GraphicsSettings_SetShaderMode)},
    {"QuarnEngine.Rendering.GraphicsSettings::GetShaderMode", Fn(GraphicsSettings_GetShaderMode)},
    {"QuarnEngine.Rendering.GraphicsSettings::SetCustomShader", Fn(GraphicsSettings_SetCustomShader)},
    {"QuarnEngine.Rendering.GraphicsSettings::GetCustomShader", Fn(GraphicsSettings_GetCustomShader)},
    {"QuarnEngine.Rendering.GraphicsSettings::HasShaderDefineImpl", Fn(GraphicsSettings_HasShaderDefineImpl)},
    {"QuarnEngine.Rendering.GraphicsSettings::GetGraphicsSettings", Fn(GraphicsSettings_GetGraphicsSettings)},
    {"QuarnEngine.Rendering.GraphicsSettings::get_INTERNAL_renderPipelineAsset", Fn(GraphicsSettings_get_renderPipelineAsset)},
    {"QuarnEngine.Rendering.GraphicsSettings::set_INTERNAL_renderPipelineAsset", Fn(GraphicsSettings_set_renderPipelineAsset)},
    {"QuarnEngine.Rendering.GraphicsSettings::get_transparencySortMode", Fn(GraphicsSettings_get_transparencySortMode)},
    {"QuarnEngine.Rendering.GraphicsSettings::set_transparencySortMode", Fn(GraphicsSettings_set_transparencySortMode)},
    {"QuarnEngine.Rendering.GraphicsSettings::INTERNAL_get_transparencySortAxis", Fn(GraphicsSettings_get_transparencySortAxis)},
    {"QuarnEngine.Rendering.GraphicsSettings::INTERNAL_set_transparencySortAxis", Fn(GraphicsSettings_set_transparencySortAxis)},
    {"QuarnEngine.Rendering.GraphicsSettings::get_lightsUseLinearIntensity", Fn(GraphicsSettings_get_lightsUseLinearIntensity)},
    {"QuarnEngine.Rendering.GraphicsSettings::set_lightsUseLinearIntensity", Fn(GraphicsSettings_set_lightsUseLinearIntensity)},
    {"QuarnEngine.Rendering.GraphicsSettings::get_lightsUseColorTemperature", Fn(GraphicsSettings_get_lightsUseColorTemperature)},
    {"QuarnEngine.Rendering.GraphicsSettings::set_lightsUseColorTemperature", Fn(GraphicsSettings_set_lightsUseColorTemperature)},
};
} // namespace

void RegisterGraphicsSettingsBindings()
{
    // The array is passed without a separate count, so adding an entry to the table needs no
    // change here.
    RegisterTable(kGraphicsSettingsCalls);
}

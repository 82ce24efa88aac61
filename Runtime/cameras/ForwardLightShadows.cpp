/*
 * Gathers the shadow-casting lights of a forward list and binds the shadow values of one of them
 * for drawing. AddShadowedLightReceiver gives a light one entry and grows its receiver bounds;
 * SetupForwardLightShadows later reads the shadow texture and matrix stored in such an entry,
 * binds them and picks the keywords. The setters taking a texture or a captured record end in
 * SetForwardLightShadowBuiltins, so the values are computed in one place.
 */
#include "Runtime/cameras/ForwardLightShadows.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <algorithm>
#include <utility>

namespace
{
// Built-in indices of one light's forward shadow values.
constexpr int32_t kForwardLightWorldToShadow0 = 6;
constexpr int32_t kForwardLightPositionRange = 42;
constexpr int32_t kForwardLightProjectionParams = 43;
constexpr int32_t kForwardLightLightmapFade = 45;
constexpr int32_t kForwardLightShadowOffsets0 = 48;
constexpr int32_t kForwardLightShadowData = 52;
} // namespace

bool SetForwardLightShadowBuiltins(const ForwardShadowSetup& setup, const SharedLightData& light, const TextureInfo& shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    builtins.SetMatrix(kForwardLightWorldToShadow0, worldToShadow);
    SetTextureFromInfo(context.properties, DeferredShadingNames::ShadowMapTexture.index, shadowTexture);
    if (light.m_Type == kLightPoint)
    {
        const Vector3f position = light.GetPosition();
        const float range = light.m_Range;
        // The fourth component is the inverse range, or 0 for a light without range, which avoids
        // a division by zero.
        builtins.SetVector(kForwardLightPositionRange, position.x, position.y, position.z, range != 0.0f ? 1.0f / range : 0.0f);
        const float f = 1.01f * range;
        // The near plane is a hundredth of the range, at most 0.1, but not less than the light's
        // own near plane. With range 10 and a light near plane of 0.2, f is 10.1, n is 0.2 and
        // depth is -9.9, so the first two terms become about -1.02 and -0.204.
        const float n = std::max(std::min(0.1f, 0.01f * range), light.m_Shadows.m_NearPlane);
        const float depth = n - f;
        builtins.SetVector(kForwardLightProjectionParams, depth != 0.0f ? f / depth : 0.0f, depth != 0.0f ? n * f / depth : 0.0f,
            light.m_Shadows.m_Bias, 0.97f);
    }
    // The same fade values go to two builtins below; a change to one must be made to the other as
    // well.
    const Vector4f fade = GetShadowFadeParameters(setup.cameraFar, light.m_Shadows.m_Strength, setup.shadowDistance, setup.fadeRadius);
    builtins.SetVector(kForwardLightLightmapFade, fade.x, fade.y, fade.z, fade.w);
    builtins.SetVector(kForwardLightShadowData, fade.x, fade.y, fade.z, fade.w);
    // Half a texel to each side, for the four taps of filtered shadows.
    const float hx = shadowTexture.width > 0.0f ? 0.5f / shadowTexture.width : 0.0f;
    const float hy = shadowTexture.height > 0.0f ? 0.5f / shadowTexture.height : 0.0f;
    builtins.SetVector(kForwardLightShadowOffsets0 + 0, -hx, -hy, 0.0f, 0.0f);
    builtins.SetVector(kForwardLightShadowOffsets0 + 1, hx, -hy, 0.0f, 0.0f);
    builtins.SetVector(kForwardLightShadowOffsets0 + 2, -hx, hy, 0.0f, 0.0f);
    builtins.SetVector(kForwardLightShadowOffsets0 + 3, hx, hy, 0.0f, 0.0f);
    return true;
}

bool SetForwardLightShadowTexture(const ForwardShadowSetup& setup, const SharedLightData& light, const Texture* shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    TextureInfo info;
    CaptureTextureInfo(info, shadowTexture);
    return SetForwardLightShadowBuiltins(setup, light, info, worldToShadow, builtins, context);
}

bool SetForwardLightShadowTextureInfo(const ForwardShadowSetup& setup, const SharedLightData& light, const TextureInfo& shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    // The id is tested first, so without a texture the builtins of the previous light stay
    // untouched.
    return shadowTexture.textureID != 0 && SetForwardLightShadowBuiltins(setup, light, shadowTexture, worldToShadow, builtins, context);
}

bool SetupForwardLightShadows(const ForwardShadowedLight& entry, const ForwardShadowSetup& setup, const SharedLightData& light, bool screenSpace,
    BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    if (entry.shadowTexture.textureID != 0 &&
        SetForwardLightShadowBuiltins(setup, light, entry.shadowTexture, entry.worldToShadow, builtins, context))
    {
        SetShadowKeywords(context, light.m_Type, light.m_Shadows.m_Type, setup.shadowProjection, screenSpace, setup.softAllowed);
        return true;
    }
    // Without this, the shadow keywords of the light set up before would stay on for an unshadowed
    // one.
    ClearShadowKeywords(context);
    return false;
}

const ForwardShadowedLight* FindShadowedLight(const dynamic_array<ForwardShadowedLight>& lights, const ActiveLight* light)
{
    // Entries match by the light's address, so the active lights must not move in memory while the
    // list is in use.
    for (const ForwardShadowedLight& entry : lights)
        if (entry.light == light)
            return &entry;
    return nullptr;
}

ForwardShadowedLight* FindShadowedLight(dynamic_array<ForwardShadowedLight>& lights, const ActiveLight* light)
{
    // Casting const away is legal here because the list came in as non-const.
    return const_cast<ForwardShadowedLight*>(FindShadowedLight(std::as_const(lights), light));
}

void AddShadowedLightReceiver(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ForwardShadowedLight>& lights, float shadowDistance)
{
    const MinMaxAABB box(bounds);
    if (ForwardShadowedLight* entry = FindShadowedLight(lights, &light))
    {
        // No distance test is needed again: it depends on the light and the camera alone, and the
        // light passed it when its entry was added.
        entry->receivers.Encapsulate(box);
        return;
    }
    if (light.lightType != kLightDirectional)
    {
        const Vector3f& p = light.position;
        const float viewDepth =
            worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y + worldToCamera.Get(2, 2) * p.z + worldToCamera.Get(2, 3);
        const float range = light.light != nullptr ? light.light->GetEffectiveRange() : light.range;
        // The camera looks down negative z, so -viewDepth is the distance ahead. A light at view z
        // -60 with range 10 starts 50 ahead and gets no entry when the shadow distance is 40.
        if (-viewDepth - range > shadowDistance)
            return;
    }
    ForwardShadowedLight entry;
    entry.light = &light;
    entry.receivers = box;
    lights.push_back(entry);
}

#pragma once

#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/TextureInfo.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RenderTexture;
class Texture;
struct ActiveLight;
struct BuiltinShaderParamValues;
struct ShaderPassContext;
struct ShadowMapJob;
struct SharedLightData;

// What the forward shadow set-up of one list reads: the camera's far plane, the shadow
// distance and fade radius (the shadow sphere's), the quality level's shadow projection
// and whether soft shadows are allowed.
struct ForwardShadowSetup
{
    float cameraFar = 0.0f;
    float shadowDistance = 0.0f;
    float fadeRadius = 0.0f;
    int32_t shadowProjection = 0;
    bool softAllowed = false;
};

// A shadow-casting light of one forward list (the main shadow light, or another): the
// receivers its map must cover, its map job while it renders, and what the passes then
// sample (the shadow map, or for a directional light its screen-space collection).
struct ForwardShadowedLight
{
    const ActiveLight* light = nullptr;
    TextureInfo shadowTexture;
    RenderTexture* shadowMap = nullptr;
    RenderTexture* screenSpace = nullptr;
    Matrix4x4f worldToShadow = Matrix4x4f::identity;
    MinMaxAABB receivers;
    ShadowMapJob* job = nullptr;
    // The entry owns its screen-space texture (released at the end of the list).
    bool ownsScreenSpace = false;
    // The map came from the camera's shadow map cache, and whether the entry's map now
    // belongs to that cache (not released with the list).
    bool cached = false;
    bool inCache = false;
    // The map's record: the cache's, or a directional light's cascades from the job that
    // rendered it here.
    ShadowCache::Record shadowRecord;
};

// Binds one light's shadow values for the passes that follow: the world-to-shadow
// matrix, the shadow texture as "_ShadowMapTexture", a point light's position, range
// and projection terms, the fade values and the four half-texel offsets. Returns true.
bool SetForwardLightShadowBuiltins(const ForwardShadowSetup& setup, const SharedLightData& light, const TextureInfo& shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context);
// The same from a texture, captured first (null binds none).
bool SetForwardLightShadowTexture(const ForwardShadowSetup& setup, const SharedLightData& light, const Texture* shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context);
// The same from a captured record; nothing without a texture (false).
bool SetForwardLightShadowTextureInfo(const ForwardShadowSetup& setup, const SharedLightData& light, const TextureInfo& shadowTexture,
    const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& builtins, ShaderPassContext& context);
// The entry's shadow values and keywords when it has a shadow texture (screenSpace: the
// texture is a screen-space collection); the keywords off otherwise. Returns whether the
// entry's shadows are on.
bool SetupForwardLightShadows(const ForwardShadowedLight& entry, const ForwardShadowSetup& setup, const SharedLightData& light, bool screenSpace,
    BuiltinShaderParamValues& builtins, ShaderPassContext& context);

// Grows the light's receiver bounds by an object's bounds, adding its entry on first
// use; a local light whose sphere lies wholly beyond the shadow distance (seen along the
// view) gets none.
void AddShadowedLightReceiver(const AABB& bounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
    dynamic_array<ForwardShadowedLight>& lights, float shadowDistance);
// The entry of a light, null when it has none.
ForwardShadowedLight* FindShadowedLight(dynamic_array<ForwardShadowedLight>& lights, const ActiveLight* light);
const ForwardShadowedLight* FindShadowedLight(const dynamic_array<ForwardShadowedLight>& lights, const ActiveLight* light);

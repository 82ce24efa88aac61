#pragma once

#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class CameraRenderLoop;
class GfxDevice;
class Material;
class RenderTexture;
struct ShadowMapJob;
struct ActiveLight;
struct DeviceStencilState;
struct RenderSurfaceBase;
struct ActiveLights;
struct RenderNode;
class LightProbeContext;
struct BuiltinShaderParamValues;
struct CullResults;
struct ShaderPassContext;
struct SharedLightData;

// The light buffer of the legacy pre-pass path and the light drawing it shares with
// deferred shading: the light list, the stencil bytes that restrict a light to the
// layers it lights and to the pixels inside its volume, the light shapes and the
// light quad. Everything here runs on the thread that renders the camera.

// Layers that some visible light does not light, each with the stencil bit (3, 2, 1
// then 0, lowest layer first) that tags the objects of that layer; layers past the
// fourth get none (-1) but are still counted.
struct LayerStencilMap
{
    uint32_t excludedLayers = 0;
    int32_t stencilBit[32];
    int32_t excludedCount = 0;

    LayerStencilMap();
};

// The complement of the AND of every non-zero culling mask of the lights; 0 when none
// takes part.
uint32_t GetLayersExcludedByLights(const ActiveLights& lights);
// Hands out the stencil bits to the layers of the mask, lowest layer first.
void BuildLayerStencilMap(uint32_t excludedLayers, LayerStencilMap& out);
// The stencil bits of the layers outside the culling mask that have one.
uint32_t GetStencilBitsForExcludedLayers(uint32_t cullingMask, const LayerStencilMap& map);

// Stencil bytes of the deferred and pre-pass paths.
constexpr uint8_t kStencilAllObjects = 0x80;
constexpr uint8_t kStencilSimpleProbes = 0x40;
constexpr uint8_t kStencilLightVolume = 0x10;
constexpr uint8_t kStencilObjectWriteMask = 0xCF;
// The stencil reference of an object's base pass: bit 7, bit 6 without a static
// lightmap (index 0xFFFE or 0xFFFF) when the probe sample mode is 0 or 1, and its
// layer's bit.
uint32_t ComputeObjectStencilBits(uint16_t staticLightmapIndex, int32_t sampleMode, int32_t layer, const LayerStencilMap& map);

// The base-pass (and G-buffer) stencil state: write the reference under mask 0xCF.
GfxStencilState MakeObjectStencilState();
// Disabled, masks 0xFF, Always, Keep.
GfxStencilState MakeNeutralStencilState();
// Marks bit 4 where scene geometry lies inside a light volume: depth-fail inverts;
// Not-equal against the reference when the light excludes layers, else Always.
// The reference is 0xC0 | excludedBits.
GfxStencilState MakeLightVolumeStencilState(uint32_t excludedBits, int32_t& outReference);
// The stencil state a light is drawn with: pixels of the path's objects (and of simple
// probe sampling for lightmap usage 1) on layers it lights; after volume marking only
// the marked pixels, clearing their mark again.
GfxStencilState MakeLightingStencilState(int32_t lightmapUsage, uint32_t excludedBits, bool afterVolumeMarking, int32_t& outReference);

// How a light's shape is drawn: as a full-screen quad (directional lights and lights
// whose volume reaches both clip planes), with front faces culled and depth test
// Greater (spot and point lights reaching the near plane only), else back faces culled
// and LessEqual.
struct LightShapeStates
{
    bool asQuad;
    // Spot and point lights in lightmap usage 0 inside both planes mark their volume.
    bool markVolume;
    int32_t cullMode;
    int32_t depthFunc;
};
LightShapeStates ChooseLightShapeStates(int32_t lightType, bool crossesNear, bool crossesFar, int32_t lightmapUsage);
// Whether a spot or point light's volume (its bounding sphere, else its position and
// range) reaches the camera's near or far plane; a flag the cull set on the light is
// kept.
void GetLightClipFlags(const Camera& camera, const ActiveLight& light, bool& outNear, bool& outFar);

// The shadow keywords of a shadowed light: the quality level's hard-only mode (1)
// makes soft lights hard; SHADOWS_SOFT for soft, SHADOWS_SPLIT_SPHERES for directional
// lights with projection 1, SHADOWS_CUBE for point lights, else SHADOWS_DEPTH.
void SetLightShadowKeywords(int32_t lightType, int32_t shadowType, int32_t qualityShadows, int32_t shadowProjection, ShaderPassContext& context);
// Bits 5 to 10 off.
void ClearLightShadowKeywords(ShaderPassContext& context);

// quarn_WorldToLight for a light: spot and directional light cookies, point light
// space; false for area lights (not written).
bool ComputeLightPassWorldToLight(const SharedLightData& light, Matrix4x4f& out);

// One light of the list: its active-light entry, the shadow map job started for it
// (null: unshadowed) and the shadow map the camera cached for it earlier, with the
// world-to-shadow matrix the map was rendered with when the cache kept one.
struct PrePassLightEntry
{
    const ActiveLight* light = nullptr;
    ShadowMapJob* shadowJob = nullptr;
    RenderTexture* cachedShadowMap = nullptr;
    Matrix4x4f cachedWorldToShadow = Matrix4x4f::identity;
    bool hasCachedWorldToShadow = false;
    // The cache's record of that map (a directional light's cascades with it).
    ShadowCache::Record cachedRecord;
};

// The visible lights other than the main light, in active-light order, and the main
// light (its entry's light is null without one). Freed by ReleasePrePassLightList.
struct PrePassLightList
{
    PrePassLightList();
    dynamic_array<PrePassLightEntry> entries;
    PrePassLightEntry mainLight;
};

// A shadowed light without a cached map starts its shadow map job over the receiver
// bounds when the quality level has shadows and the cull (the lights' own) is given.
void BuildPrePassLightList(PrePassLightList& out, const ActiveLights& lights, CullResults* shadowSource, ShadowCache* cache,
    const Vector3f& receiverMin, const Vector3f& receiverMax);
void ReleasePrePassLightList(PrePassLightList& list);

// The three light shape meshes of the built-in resources ("icosahedron.fbx",
// "icosphere.fbx", "pyramid.fbx"), remembered by instance id and looked up again
// when they went away.
void LoadLightShapeMeshes();

// The light's cookie, else the scene's spot cookie (remembered by instance id, so
// that an unloaded texture is looked up again rather than used), else the built-in
// attenuation texture, as _LightTexture0 of the material.
void SetLightCookieTexture(const SharedLightData& light, Material& material);
// Forgets the remembered spot cookie (render settings changed, tests).
void ForgetDefaultSpotCookie();
// The scene's spot cookie texture (0: the built-in attenuation texture), which the
// render settings in force give; a new one forgets the remembered one. Each light of
// the pre-pass and deferred paths sets it from the render settings before its cookie.
void SetSceneSpotCookie(int32_t textureInstanceID);

// Immediate-mode quads over the viewport rectangle at the distance, with the view
// rays of the corners in the normals.
void DrawLightQuadWithViewRays(GfxDevice& device, const Camera& camera, int32_t channels, const float rect[4], int32_t eye, float distance);
inline void DrawLightQuad(GfxDevice& device, const Camera& camera, int32_t channels, const float rect[4], float distance)
{
    DrawLightQuadWithViewRays(device, camera, channels, rect, 2, distance);
}
// The light's quad, pyramid (spot) or sphere (point: icosphere when its screen
// rectangle is taller than a quarter of the viewport, else icosahedron). A missing
// mesh draws nothing.
void DrawLightShape(GfxDevice& device, const Camera& camera, const ActiveLight& light, bool asQuad, int32_t channels);

// How a node of the lighting paths samples light probes (ComputeLightProbeSampleMode
// with the context's flags, none without one). No pass of these paths asks lightmapped
// LOD levels to sample probes: the pass flag is off.
int32_t GetLightingPathProbeSampleMode(const RenderNode& node, const LightProbeContext* probes);

// The shadow fade data both light paths start with, from the cull's shadow culling
// data (the quality level's shadow distance, no sphere, without it): the shadow
// sphere's centre and use flag (quarn_ShadowFadeCenterAndType), the shadow distance
// and the fade vector for strength 1, which fades over the last fifth of the distance
// before the sphere's radius.
struct LightPassShadowFade
{
    float centerAndUse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float shadowDistance = 0.0f;
    float fade[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
LightPassShadowFade GetLightPassShadowFade(const CullResults& results, float cameraFar);
// quarn_Ambient: the render settings' ambient sky colour, its RGB made linear in a
// linear-colour-space project, alpha as stored.
void SetLightPassAmbient(BuiltinShaderParamValues& builtins);

// The pre-pass light material (built-in shader setting 2, two passes), made on first
// use and kept until engine clean-up; null when the setting gives none.
Material* GetPrePassLightMaterial();

// What one light pass draws with: the pre-pass path makes its light buffer with the
// first light and draws pass 0 (LDR) or 1 (HDR) of its material; the deferred path
// draws pass 0 of the deferred shading material into the buffer it gives, blending
// additively in HDR and multiplicatively in LDR.
struct LightPassState
{
    CameraRenderLoop* loop = nullptr;
    Material* material = nullptr;
    GfxDevice* device = nullptr;
    ShaderPassContext* context = nullptr;
    RenderTexture* cameraTarget = nullptr;
    // The depth buffer lights are tested against; null: the camera target's.
    RenderSurfaceBase* depthSurface = nullptr;
    RenderTexture* lightBuffer = nullptr;
    const DeviceStencilState* neutral = nullptr;
    const Matrix4x4f* savedView = nullptr;
    const Matrix4x4f* savedProjection = nullptr;
    const float* fade = nullptr;
    const LayerStencilMap* map = nullptr;
    int32_t qualityShadows = 0;
    int32_t shadowProjection = 1;
    bool hdr = false;
    bool forwardReceivers = false;
    bool deferred = false;
    // Set when the pre-pass light buffer could not be made.
    bool failed = false;
};
// One light: keywords, light matrix, cookie and parameters, its shadow map from the
// camera's cache, then the stencil volume and the light shape.
void RenderLightIntoBuffer(LightPassState& state, const PrePassLightEntry& entry);
// The quality level's shadows setting (0 without quality settings) and projection.
int32_t GetLightPassQualityShadows(int32_t& outProjection);

// Draws every light of the list into the light buffer (created by the first light
// drawn, else a 16 x 16 "Fake Light Buffer" cleared to the no-light value) with camera
// events 6 and 7 around. Without the light material nothing is drawn and the buffer
// stays null (true). False when the light buffer could not be made: the caller then
// renders the camera's objects forward.
bool RenderPrePassLighting(CameraRenderLoop& loop, const PrePassLightList& list, RenderTexture* cameraTarget, int32_t depthTextureID,
    RenderTexture* normalsBuffer, RenderTexture*& outLightBuffer, const float shadowFade[4], const LayerStencilMap& map,
    bool forwardReceivers);

// Applies pass `pass` of the material's active subshader; the pass's channels, or -1
// when it cannot be applied.
int32_t ApplyMaterialPass(Material& material, int32_t pass, ShaderPassContext& context);

// Runs the camera's command buffers of a camera event (all pass masks) on the pass
// context's properties, and tells the observer (tests watch the order of events).
void FireCameraEvent(Camera& camera, int32_t event, ShaderPassContext& context);
using CameraEventObserver = void (*)(void* user, int32_t event);
void SetCameraEventObserver(CameraEventObserver observer, void* user);

// The built-in temporary texture of a kind for the camera rendering now (named, point
// filtered, created); null after the camera manager's report of a failure, or
// without a camera stack.
RenderTexture* GetLoopBuiltinTexture(int32_t kind, int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
    uint32_t flags, int32_t readWrite, const char* name);

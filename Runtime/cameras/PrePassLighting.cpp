/*
 * Draws the camera's lights into a light buffer for the legacy deferred path, and the code that
 * draws one light also has a branch for deferred shading. BuildPrePassLightList picks the visible
 * lights and starts their shadow map jobs, RenderPrePassLighting passes them one by one to
 * RenderLightIntoBuffer, and ReleasePrePassLightList ends the jobs, so the three run in that
 * order. Stencil bits tie objects to lights: BuildLayerStencilMap gives excluded layers a bit,
 * ComputeObjectStencilBits says what an object writes, and the light states test it. Shape meshes
 * and the default spot cookie are kept file-wide by instance id and resolved at each use. Lights
 * share one material, one set of keywords and one set of built-in values, so each light has to set
 * or clear what the previous one left.
 */
#include "Runtime/cameras/PrePassLighting.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/BuiltinShaderMaterial.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CommandBufferEventLists.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ScreenSpaceShadows.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Render-state values of the device descriptions.
constexpr uint8_t kFuncLEqual = 4, kFuncEqual = 3, kFuncGreater = 5, kFuncNotEqual = 6, kFuncAlways = 8;
constexpr uint8_t kStencilOpKeep = 0, kStencilOpZero = 1, kStencilOpReplace = 2, kStencilOpInvert = 5;
constexpr int32_t kCullOff = 0, kCullFront = 1, kCullBack = 2;
constexpr uint8_t kBlendZero = 0, kBlendOne = 1, kBlendOpAdd = 0;
constexpr int32_t kPrePassLightBufferKind = 8;
constexpr int32_t kPrePassEventBeforeLighting = 6;
constexpr int32_t kPrePassEventAfterLighting = 7;
constexpr int32_t kPrePassVectorLightPositionRange = 42;
constexpr int32_t kPrePassVectorLightProjectionParams = 43;
constexpr int32_t kPrePassVectorAmbient = 44;
constexpr int32_t kPrePassVectorLightmapFade = 45;
// First of four consecutive vectors: RenderLightIntoBuffer writes 48 to 51, one for each corner of
// a shadow map texel.
constexpr int32_t kPrePassVectorShadowOffsets0 = 48;
constexpr int32_t kPrePassVectorLightShadowData = 52;
constexpr int32_t kPrePassMatrixWorldToLight = 15;
constexpr int32_t kPrePassMatrixWorldToShadow0 = 6;

// The light shapes, by instance id: icosahedron, icosphere, pyramid.
int32_t s_LightShapeMeshes[3] = {0, 0, 0};
// The order is the contract with DrawLightShape: index 0 for point lights that are small on
// screen, 1 for larger ones, 2 for spots. s_LightShapeMeshes uses the same order.
const char* const kLightShapeMeshNames[3] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"};
// Null means nobody listens. The user pointer is handed back as given and is not owned here.
CameraEventObserver s_CameraEventObserver = nullptr;
void* s_CameraEventObserverUser = nullptr;
// Zero means the scene sets no spot cookie, and the built-in attenuation texture is then the
// default.
int32_t s_SceneSpotCookie = 0;
int32_t s_DefaultSpotCookie = 0;
// Tells "not looked up yet" from "looked up and found nothing", since the id is 0 in both cases.
bool s_DefaultSpotCookieLookedUp = false;
BuiltinShaderMaterial s_PrePassLightMaterial(kBuiltinShaderLegacyDeferred, 2);

// Cleanup callback: the ids are dropped so that the next LoadLightShapeMeshes fetches the meshes
// again. The scene's cookie id stays, and only the lookup made from it is forgotten.
void ForgetPrePassLightingState(void*)
{
    s_LightShapeMeshes[0] = s_LightShapeMeshes[1] = s_LightShapeMeshes[2] = 0;
    ForgetDefaultSpotCookie();
}
RegisterRuntimeInitializeAndCleanup s_PrePassLightingCleanup(nullptr, ForgetPrePassLightingState, 0);
// The handler is registered after s_PrePassLightingCleanup has been constructed, so the language
// runs it before that object is destroyed.
[[maybe_unused]] const int s_PrePassLightingAtExit = std::atexit([] { s_PrePassLightingCleanup.Unregister(); });

// The pass operation comes before the fail operation. A face such as (NotEqual, Keep, Keep,
// Invert) therefore changes the stencil only where the stencil test passes and the depth test
// fails.
GfxStencilFaceDesc PrePassFace(uint8_t func, uint8_t pass, uint8_t fail, uint8_t zFail)
{
    return GfxStencilFaceDesc{func, pass, fail, zFail};
}

// Both sides get the same face, so the stencil result does not depend on which way a triangle
// points. Volume marking needs this, because it draws front and back faces in one go.
GfxStencilState PrePassStencil(bool enabled, uint8_t readMask, uint8_t writeMask, GfxStencilFaceDesc face)
{
    GfxStencilState state{};
    state.stencilEnable = enabled ? 1 : 0;
    state.readMask = readMask;
    state.writeMask = writeMask;
    state.front = face;
    state.back = face;
    return state;
}

// A shadowed light's shadow map job over the receivers; null without the cull (the
// light is drawn unshadowed) or when the light has no map to render.
ShadowMapJob* StartPrePassShadowMapJob(CullResults* results, const ActiveLight& light, const Vector3f& receiverMin, const Vector3f& receiverMax)
{
    if (results == nullptr)
        return nullptr;
    MinMaxAABB receivers;
    receivers.min = receiverMin;
    receivers.max = receiverMax;
    return StartShadowMapJob(*results, light, light.shadowRecordIndex, receivers);
}

// The jobs that still read the job's caster nodes (the instance data fills of its
// draws) finish before the job, and its nodes with it, may go.
void ReleasePrePassShadowMapJob(ShadowMapJob* job)
{
    if (job == nullptr)
        return;
    job->nodes.SyncPrepareJobs();
    ReleaseShadowMapJob(job);
}

// Without a quality level there are no shadows (0), and the projection falls back to 1, the value
// that turns on the split-sphere keyword. A result of 0 stops shadow jobs from being started and
// shadow textures from being fetched.
int32_t PrePassQualityShadows(int32_t& projection)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    if (quality == nullptr || quality->GetLevelCount() == 0)
    {
        projection = 1;
        return 0;
    }
    projection = quality->GetCurrent().shadowProjection;
    return quality->GetCurrent().shadows;
}

int32_t PrePassShadowmaskMode()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowmaskMode : 0;
}

// Chooses where the light's shadows come from. A map already in the camera's cache wins; otherwise
// a job is started if the light has a shadow record and the quality level has shadows. Fields are
// written only in the branches that apply, so the entry must come in default-constructed. It keeps
// a pointer to the light, whose array must stay in place while the entry is used.
void PrePassFillEntry(PrePassLightEntry& entry, const ActiveLight& light, CullResults* results, ShadowCache* cache, int32_t qualityShadows,
    const Vector3f& receiverMin, const Vector3f& receiverMax)
{
    entry.light = &light;
    const ShadowCache::Record* record =
        cache != nullptr && light.light != nullptr ? cache->FindRecord(ShadowCache::LightKey(light.light->ownerInstanceID)) : nullptr;
    entry.cachedShadowMap = record != nullptr ? record->texture : nullptr;
    // The record is copied, not pointed to, because lights drawn earlier in the list may insert
    // their own maps into the same cache before this entry is used.
    if (entry.cachedShadowMap != nullptr)
        entry.cachedRecord = *record;
    // The record can be read here without its own null test, since a non-null cached map can only
    // have come out of it.
    if (entry.cachedShadowMap != nullptr && record->hasShadowData)
    {
        entry.cachedWorldToShadow = record->worldToShadow;
        entry.hasCachedWorldToShadow = true;
    }
    if (entry.cachedShadowMap == nullptr && light.shadowRecordIndex != -1 && qualityShadows != 0)
        entry.shadowJob = StartPrePassShadowMapJob(results, light, receiverMin, receiverMax);
}

// Gives null for id 0, for an object that is gone and for one that is not a mesh. Callers then
// skip the draw.
Mesh* PrePassResolveMesh(int32_t id)
{
    return id != 0 ? dynamic_cast<Mesh*>(InstanceIDToObject(id)) : nullptr;
}

// Written as a negated "greater than" so that a NaN size counts as empty, as zero and negative
// sizes do. {0.2, 0.3, 0, 0.5} is empty because its width is 0.
bool PrePassRectIsEmpty(const float rect[4])
{
    return !(rect[2] > 0.0f) || !(rect[3] > 0.0f);
}
} // namespace

LayerStencilMap::LayerStencilMap()
{
    // Zero is a real bit index, so a layer without a bit has to be marked with -1.
    for (int32_t& bit : stencilBit)
        bit = -1;
}

// Returns the layers that at least one light leaves out. A layer stays in the running mask only
// while each light counted so far includes it. With masks 0xFFFFFFFF and 0xFFFFFEFF the mask ends
// as 0xFFFFFEFF and the result is 0x100, which is layer 8.
uint32_t GetLayersExcludedByLights(const ActiveLights& lights)
{
    uint32_t lit = 0xFFFFFFFFu;
    bool any = false;
    for (const ActiveLight& light : lights.lights)
    {
        // A light with an empty mask lights nothing. Counting it would clear the whole running
        // mask and report all 32 layers as excluded.
        if (light.cullingMask == 0)
            continue;
        lit &= light.cullingMask;
        any = true;
    }
    // With no light counted there is nothing to exclude, so the result is 0.
    return any ? ~lit : 0u;
}

// Hands the four low stencil bits to the excluded layers, lowest layer first and highest bit
// first. For layers 8, 10 and 12 (mask 0x1500), layer 8 gets bit 3, layer 10 bit 2 and layer 12
// bit 1.
void BuildLayerStencilMap(uint32_t excludedLayers, LayerStencilMap& out)
{
    out = LayerStencilMap();
    out.excludedLayers = excludedLayers;
    for (int32_t layer = 0; layer < 32; ++layer)
    {
        if ((excludedLayers & (1u << layer)) == 0)
            continue;
        // A fifth and later excluded layer keeps -1, but it is still counted below. An
        // excludedCount above 4 thus says that some layers have no bit.
        if (out.excludedCount < 4)
            out.stencilBit[layer] = 3 - out.excludedCount;
        ++out.excludedCount;
    }
}

// Turns a light's culling mask into the stencil bits its draw has to reject. If layer 8 holds bit
// 3, a light without layer 8 gets 0x08. Layers without a bit add nothing, so the result stays
// within 0x0F and clear of the bits used for lightmap usage.
uint32_t GetStencilBitsForExcludedLayers(uint32_t cullingMask, const LayerStencilMap& map)
{
    uint32_t bits = 0;
    for (int32_t layer = 0; layer < 32; ++layer)
        if ((cullingMask & (1u << layer)) == 0 && map.stencilBit[layer] >= 0)
            bits |= 1u << map.stencilBit[layer];
    return bits;
}

// The stencil reference an object is drawn with: the common object bit, the simple-probes bit when
// the object has no static lightmap and a sample mode of at most 1, and the bit of its layer if
// the map gave it one. The light states below test these bits, so both sides must be built from
// the same map.
uint32_t ComputeObjectStencilBits(uint16_t staticLightmapIndex, int32_t sampleMode, int32_t layer, const LayerStencilMap& map)
{
    uint32_t bits = kStencilAllObjects;
    // Both 0xFFFF and 0xFFFE count as having no static lightmap.
    const bool lightmapped = staticLightmapIndex != 0xFFFF && staticLightmapIndex != 0xFFFE;
    if (!lightmapped && sampleMode <= 1)
        bits |= kStencilSimpleProbes;
    // The range test guards both the array index and the shift below it.
    if (layer >= 0 && layer < 32 && map.stencilBit[layer] >= 0)
        bits |= 1u << map.stencilBit[layer];
    return bits;
}

// Replaces without testing the old value, but only where the depth test passes. The write mask
// keeps the other bits of the pixel. The reference is not part of the state, so the caller has to
// supply the value from ComputeObjectStencilBits.
GfxStencilState MakeObjectStencilState()
{
    return PrePassStencil(true, 0xFF, kStencilObjectWriteMask, PrePassFace(kFuncAlways, kStencilOpReplace, kStencilOpKeep, kStencilOpKeep));
}

GfxStencilState MakeNeutralStencilState()
{
    return PrePassStencil(false, 0xFF, 0xFF, PrePassFace(kFuncAlways, kStencilOpKeep, kStencilOpKeep, kStencilOpKeep));
}

// Marks the pixels whose surface lies inside a light's closed shape, by inverting the volume bit
// at each face that fails the depth test. Surface inside: the back face alone fails, one flip, bit
// set. Surface in front of the shape: both faces fail, two flips, bit as before. Surface beyond
// the shape: both pass, no flip. This needs both faces drawn, no depth writes, and the bit clear
// at the start.
GfxStencilState MakeLightVolumeStencilState(uint32_t excludedBits, int32_t& outReference)
{
    outReference = int32_t(0xC0u | excludedBits);
    // With excluded bits, pixels whose whole stencil value equals the reference stay unmarked. For
    // excluded bits 0x08 the reference is 0xC8. Without them there is nothing to compare, and all
    // pixels take part.
    const uint8_t func = excludedBits != 0 ? kFuncNotEqual : kFuncAlways;
    return PrePassStencil(true, 0xFF, kStencilLightVolume, PrePassFace(func, kStencilOpKeep, kStencilOpKeep, kStencilOpInvert));
}

// Lets a light reach only the pixels that carry the base bits and none of its excluded layer bits.
// With usage 0 and excluded bits 0x08 the read mask is 0x88 and the reference 0x80: an object
// value of 0xC0 masks to 0x80 and is lit, while 0x88 stays 0x88 and is rejected.
GfxStencilState MakeLightingStencilState(int32_t lightmapUsage, uint32_t excludedBits, bool afterVolumeMarking, int32_t& outReference)
{
    // Usage 1 asks for both upper bits; the other usages ask for the top bit alone and so accept
    // pixels with or without the second one.
    const uint32_t base = lightmapUsage == 1 ? 0xC0u : 0x80u;
    if (!afterVolumeMarking)
    {
        outReference = int32_t(base);
        return PrePassStencil(true, uint8_t(base | excludedBits), 0xFF, PrePassFace(kFuncEqual, kStencilOpKeep, kStencilOpKeep, kStencilOpKeep));
    }
    outReference = int32_t(base | kStencilLightVolume);
    // After marking, the volume bit must be set as well. All three operations write zero and the
    // write mask covers just that bit, so drawing the light also wipes its mark. A mark left
    // behind would start the next light's inversions from the wrong value.
    return PrePassStencil(true, uint8_t(base | excludedBits | kStencilLightVolume), kStencilLightVolume,
        PrePassFace(kFuncEqual, kStencilOpZero, kStencilOpZero, kStencilOpZero));
}

// Starts from the flags culling stored and, for spot and point lights, widens them with a sphere
// test. A flag can be turned on here but not off. Other light types keep the stored flags.
void GetLightClipFlags(const Camera& camera, const ActiveLight& light, bool& outNear, bool& outFar)
{
    outNear = light.crossesNearPlane != 0;
    outFar = light.crossesFarPlane != 0;
    if (light.light == nullptr || (light.light->m_Type != kLightSpot && light.light->m_Type != kLightPoint))
        return;
    const SharedLightData& data = *light.light;
    // A bounding sphere with a positive radius is preferred; otherwise the sphere is built from
    // the light's position and range.
    const bool sphere = light.boundingSphere[3] > 0.0f;
    const Vector3f centre = sphere ? Vector3f(light.boundingSphere[0], light.boundingSphere[1], light.boundingSphere[2]) : data.GetPosition();
    const float radius = sphere ? light.boundingSphere[3] : data.GetEffectiveRange();
    // The camera looks down -z of its world-to-camera matrix.
    const float depth = -camera.GetWorldToCameraMatrix().MultiplyPoint3(centre).z;
    // With a view depth of 5, a radius of 6 and a near plane of 0.3, 5 - 6 = -1 is below 0.3, so
    // the light crosses the near plane. It reaches to 11 and crosses the far plane only if that is
    // nearer than 11.
    outNear = outNear || depth - radius < camera.GetNear();
    outFar = outFar || depth + radius > camera.GetFar();
}

// Picks how a light is rasterized. Directional lights, and lights that cut both clip planes,
// become a screen quad because no face of their shape is sure to survive clipping. The rest draw
// their mesh, with front or back faces depending on where the camera stands.
LightShapeStates ChooseLightShapeStates(int32_t lightType, bool crossesNear, bool crossesFar, int32_t lightmapUsage)
{
    const bool local = lightType == kLightSpot || lightType == kLightPoint;
    LightShapeStates states;
    states.asQuad = lightType == kLightDirectional || (crossesNear && crossesFar);
    // Marking counts faces in pairs, so it is allowed only when neither plane can cut one away. It
    // is also limited to local lights of usage 0.
    states.markVolume = !crossesNear && !crossesFar && lightmapUsage == 0 && local;
    // When the near plane cuts the shape its front faces may be missing. The back faces are drawn
    // instead, and pass where they lie behind the surface. In the other cases the front faces are
    // drawn and pass in front of it.
    const bool inside = local && crossesNear && !crossesFar;
    states.cullMode = inside ? kCullFront : kCullBack;
    states.depthFunc = inside ? kFuncGreater : kFuncLEqual;
    return states;
}

// Clears the whole run of keyword bits from kKeywordShadowsDepth through 10, so that a light
// without shadows does not inherit the keywords of the one before. A shadow keyword placed outside
// this run would not be cleared here.
void ClearLightShadowKeywords(ShaderPassContext& context)
{
    for (int32_t bit = kKeywordShadowsDepth; bit <= 10; ++bit)
        context.keywords.Disable(bit);
}

// Sets one keyword for the kind of shadow map (screen space, cube or depth), and adds the soft and
// split-sphere ones where they apply. Clearing first makes the result independent of the previous
// light.
void SetLightShadowKeywords(int32_t lightType, int32_t shadowType, int32_t qualityShadows, int32_t shadowProjection, ShaderPassContext& context)
{
    ClearLightShadowKeywords(context);
    // A quality level of hard shadows lowers soft to hard, but does not give shadows to a light
    // that has none.
    if (qualityShadows == kLightShadowsHard && shadowType != kLightShadowsNone)
        shadowType = kLightShadowsHard;
    if (shadowType == kLightShadowsSoft)
        context.keywords.Enable(kKeywordShadowsSoft);
    if (lightType == kLightDirectional)
    {
        context.keywords.Enable(kKeywordShadowsScreen);
        if (shadowProjection == 1)
            context.keywords.Enable(kKeywordShadowsSplitSpheres);
    }
    else if (lightType == kLightPoint)
        context.keywords.Enable(kKeywordShadowsCube);
    else
        context.keywords.Enable(kKeywordShadowsDepth);
}

// Builds the matrix from world space to the space in which the light's cookie and falloff are
// looked up. The products apply from right to left, starting with worldToLocal. On false `out` is
// left unwritten, and RenderLightIntoBuffer then leaves the built-in matrix alone.
bool ComputeLightPassWorldToLight(const SharedLightData& light, Matrix4x4f& out)
{
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    Matrix4x4f scale;
    switch (light.m_Type)
    {
    case kLightSpot:
    {
        Matrix4x4f projection;
        projection.SetPerspectiveCotan(light.spotCotangent, 0.0f, light.m_Range);
        scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        // The shift by 0.5 is multiplied by w, so after the perspective divide it moves the halved
        // -0.5 to 0.5 range onto 0 to 1.
        out = translate * projection * scale * light.worldToLocal;
        return true;
    }
    case kLightDirectional:
    {
        // With a cookie size of 10, a point 5 units to the side of the light maps to 5 * 0.1 + 0.5
        // = 1, the edge of the cookie. Depth along the light is flattened to 0. The size must not
        // be zero.
        const float inverse = 1.0f / light.m_CookieSize;
        scale.SetScale(Vector3f(inverse, inverse, 0.0f));
        out = translate * scale * light.worldToLocal;
        return true;
    }
    case kLightPoint:
        out = light.worldToLocal;
        return true;
    default:
        return false;
    }
}

PrePassLightList::PrePassLightList() : entries(kMemTempAlloc)
{
}

// Fills the list for one camera and starts the shadow jobs it needs. Entries point into
// lights.lights, so that array must not be changed until the list is released. A list that was
// used before has to be released first, because clearing it here drops job pointers without ending
// the jobs.
void BuildPrePassLightList(PrePassLightList& out, const ActiveLights& lights, CullResults* shadowSource, ShadowCache* cache,
    const Vector3f& receiverMin, const Vector3f& receiverMax)
{
    out.entries.clear();
    out.mainLight = PrePassLightEntry();
    int32_t projection = 1;
    const int32_t qualityShadows = PrePassQualityShadows(projection);
    // The main light sits at index 0 and is kept out of the entries. With three lights and a main
    // light, the loop visits 1 and 2. The test for an empty array also keeps the unsigned
    // subtraction below from wrapping.
    const size_t first = lights.hasMainLight && !lights.lights.empty() ? 1 : 0;
    out.entries.reserve(lights.lights.size() - first);
    for (size_t i = first; i < lights.lights.size(); ++i)
    {
        const ActiveLight& light = lights.lights[i];
        if (!light.visible)
            continue;
        PrePassFillEntry(out.entries.emplace_back(), light, shadowSource, cache, qualityShadows, receiverMin, receiverMax);
    }
    // The main light goes into its own slot so that it can be drawn after the others. Its visible
    // flag is not consulted here.
    if (first == 1)
        PrePassFillEntry(out.mainLight, lights.lights[0], shadowSource, cache, qualityShadows, receiverMin, receiverMax);
}

// Ends the list's shadow jobs and must come after the lights were drawn, since
// RenderLightIntoBuffer reads the jobs' matrices and splits. Resetting the entries and the main
// light means a second call finds no job to release.
void ReleasePrePassLightList(PrePassLightList& list)
{
    for (PrePassLightEntry& entry : list.entries)
        ReleasePrePassShadowMapJob(entry.shadowJob);
    ReleasePrePassShadowMapJob(list.mainLight.shadowJob);
    list.entries.clear();
    list.entries.shrink_to_fit();
    list.mainLight = PrePassLightEntry();
}

// Fetches the shape meshes that are missing and can be called for every pass, since meshes that
// still resolve are skipped. A failed load leaves 0: the draw of that shape is skipped, and the
// next call tries again.
void LoadLightShapeMeshes()
{
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    for (int i = 0; i < 3; ++i)
    {
        if (s_LightShapeMeshes[i] != 0 && InstanceIDToObject(s_LightShapeMeshes[i]) != nullptr)
            continue;
        Object* mesh = resources != nullptr ? resources->GetResource(&Mesh::s_TypeRecord, EngineString(kLightShapeMeshNames[i])) : nullptr;
        s_LightShapeMeshes[i] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    }
}

// RenderLightIntoBuffer calls this for each light, so an unchanged id returns at once and keeps
// the lookup. A new id throws away the default found for the old one.
void SetSceneSpotCookie(int32_t textureInstanceID)
{
    if (textureInstanceID == s_SceneSpotCookie)
        return;
    s_SceneSpotCookie = textureInstanceID;
    ForgetDefaultSpotCookie();
}

// Returns the channels to draw with, or -1 when the material has no shader. Callers treat -1 as
// "do not draw".
int32_t ApplyMaterialPass(Material& material, int32_t pass, ShaderPassContext& context)
{
    const Shader* shader = material.GetShader();
    return shader != nullptr ? material.SetPass(pass, context, shader->GetActiveSubShaderIndex(), false) : -1;
}

// The observer is told after the event's command buffers have run, so it sees their effect.
void FireCameraEvent(Camera& camera, int32_t event, ShaderPassContext& context)
{
    camera.GetCommandBuffers().ExecuteEvent(event, -1, context, nullptr);
    if (s_CameraEventObserver != nullptr)
        s_CameraEventObserver(s_CameraEventObserverUser, event);
}

void SetCameraEventObserver(CameraEventObserver observer, void* user)
{
    s_CameraEventObserver = observer;
    s_CameraEventObserverUser = user;
}

void ForgetDefaultSpotCookie()
{
    s_DefaultSpotCookie = 0;
    s_DefaultSpotCookieLookedUp = false;
}

// Tries the light's own cookie, then the scene's spot cookie, then the built-in attenuation
// texture. A cookie id that no longer resolves to a texture counts as no cookie.
void SetLightCookieTexture(const SharedLightData& light, Material& material)
{
    Texture* cookie = light.m_Cookie != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(light.m_Cookie)) : nullptr;
    if (cookie == nullptr)
    {
        // The scene's spot cookie is looked up once and kept by instance id: a texture
        // unloaded since resolves to nothing rather than to freed memory.
        if (!s_DefaultSpotCookieLookedUp)
        {
            const Texture* fallback = s_SceneSpotCookie == 0 ? GetBuiltinAttenuationTexture() : nullptr;
            s_DefaultSpotCookie = fallback != nullptr ? fallback->GetInstanceID() : s_SceneSpotCookie;
            // Set even when the lookup found nothing, so that it is not repeated for each light.
            // SetSceneSpotCookie with a new id clears it.
            s_DefaultSpotCookieLookedUp = true;
        }
        cookie = s_DefaultSpotCookie != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(s_DefaultSpotCookie)) : nullptr;
    }
    // A scene cookie that does not resolve (missing from the built-in resources, or
    // unloaded since) leaves the attenuation texture, as in the forward loop.
    if (cookie == nullptr)
        cookie = GetBuiltinAttenuationTexture();
    material.SetTexture(LightCookieNames::LightTexture0.index, cookie);
}

// Draws a viewport rectangle with each corner's view-space position passed in the normal. The
// rectangle {0.25, 0.5, 0.5, 0.25} gives the corners (0.25, 0.5), (0.25, 0.75), (0.75, 0.75) and
// (0.75, 0.5). The vertices are plain 0 to 1 coordinates, so the unit orthographic projection must
// already be set.
void DrawLightQuadWithViewRays(GfxDevice& device, const Camera& camera, int32_t channels, const float rect[4], int32_t, float distance)
{
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    const float corners[4][2] = {{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    device.ImmediateBegin(ImmediateModeRenderer::kQuads, channels);
    for (const auto& corner : corners)
    {
        const Vector3f world = camera.ViewportToWorldPoint(Vector3f(corner[0], corner[1], distance));
        const Vector3f ray = worldToCamera.MultiplyPoint3(world);
        // The ray is not normalized: its length carries the position of the corner at the given
        // distance.
        device.ImmediateNormal(ray.x, ray.y, ray.z);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
}

// Draws the light's mesh in world space or, for a quad, its screen rectangle.
// RenderLightIntoBuffer uses it for marking and for lighting, and both must cover the same pixels.
// A mesh that does not resolve draws nothing and does not fall back to the quad.
void DrawLightShape(GfxDevice& device, const Camera& camera, const ActiveLight& light, bool asQuad, int32_t channels)
{
    const SharedLightData& data = *light.light;
    const float range = data.GetEffectiveRange();
    if (!asQuad && data.m_Type == kLightSpot)
    {
        if (Mesh* mesh = PrePassResolveMesh(s_LightShapeMeshes[2]))
        {
            Matrix4x4f scale;
            // Dividing by the cotangent multiplies by the tangent of half the spot angle. A range
            // of 10 with a cotangent of 2 scales the pyramid by 5 sideways and by 10 along the
            // light.
            const float side = range / data.spotCotangent;
            scale.SetScale(Vector3f(side, side, range));
            DrawUtil::DrawMesh(uint32_t(channels), *mesh, data.localToWorld * scale, -1);
        }
        return;
    }
    if (!asQuad && data.m_Type == kLightPoint)
    {
        // screenRect[3] is the height as a fraction of the view, so a light taller than a quarter
        // of it takes mesh 1.
        const bool large = light.screenRect[3] > 0.25f;
        if (Mesh* mesh = PrePassResolveMesh(s_LightShapeMeshes[large ? 1 : 0]))
        {
            Matrix4x4f matrix;
            matrix.SetScale(Vector3f(range, range, range));
            const Vector3f position = data.GetPosition();
            // Writing the translation column directly gives translate times scale. The light's
            // rotation is left out, as a point light reaches equally far in all directions.
            matrix.Get(0, 3) = position.x;
            matrix.Get(1, 3) = position.y;
            matrix.Get(2, 3) = position.z;
            DrawUtil::DrawMesh(uint32_t(channels), *mesh, matrix, -1);
        }
        return;
    }
    // Directional lights cover the view; lights light culling gave no rectangle too.
    static const float kFullView[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const auto coverage = [&](const float* given) {
        return data.m_Type == kLightDirectional || PrePassRectIsEmpty(given) ? kFullView : given;
    };
    const float distance = camera.GetNear() * 1.001f;
    // Single-pass stereo draws one quad per eye, each with the rectangle the cull gave
    // that eye.
    if (device.GetSinglePassStereo() != 0)
    {
        const float* const eyeRects[2] = {light.screenRect, light.stereoScreenRect};
        for (int32_t eye = 0; eye < 2; ++eye)
            DrawLightQuadWithViewRays(device, camera, channels, coverage(eyeRects[eye]), eye, distance);
        return;
    }
    DrawLightQuad(device, camera, channels, coverage(light.screenRect), distance);
}

// No probe context is treated as a context without flags.
int32_t GetLightingPathProbeSampleMode(const RenderNode& node, const LightProbeContext* probes)
{
    return ComputeLightProbeSampleMode(probes != nullptr ? probes->flags : 0u, node, false);
}

// Takes the shadow sphere from the cull's shadow data and derives the fade terms from it. Without
// that data, the sphere has zero centre values and the quality level's shadow distance as its
// radius, or 0 if there is no quality level.
LightPassShadowFade GetLightPassShadowFade(const CullResults& results, float cameraFar)
{
    LightPassShadowFade out;
    ShadowSphereInfo sphere;
    if (results.shadowCullingData != nullptr)
        sphere = GetShadowSphere(*results.shadowCullingData);
    else
    {
        const QualitySettings* quality = GetQualitySettingsPtr();
        const float distance = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowDistance : 0.0f;
        sphere.centerAndUse = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        sphere.shadowDistance = distance;
        sphere.radius = distance;
    }
    for (int i = 0; i < 4; ++i)
        out.centerAndUse[i] = sphere.centerAndUse[i];
    out.shadowDistance = sphere.shadowDistance;
    const Vector4f fade = GetShadowFadeParameters(cameraFar, 1.0f, sphere.shadowDistance, sphere.radius);
    for (int i = 0; i < 4; ++i)
        out.fade[i] = fade[i];
    return out;
}

void SetLightPassAmbient(BuiltinShaderParamValues& builtins)
{
    ColorRGBA ambient = GetRenderSettings().GetAmbientSkyColor();
    // Only the three colour channels are converted for linear rendering; alpha is passed on as it
    // is.
    if (GetActiveColorSpace() == kLinearColorSpace)
        for (int i = 0; i < 3; ++i)
            ambient[i] = GammaToLinearSpace(ambient[i]);
    builtins.SetVector(kPrePassVectorAmbient, ambient.r, ambient.g, ambient.b, ambient.a);
}

Material* GetPrePassLightMaterial()
{
    return s_PrePassLightMaterial.Get();
}

int32_t GetLightPassQualityShadows(int32_t& outProjection)
{
    return PrePassQualityShadows(outProjection);
}

// Makes a named temporary texture tied to the state of the camera stack now rendering. It returns
// null when no stack is current or the texture cannot be had, so callers must test the result.
RenderTexture* GetLoopBuiltinTexture(int32_t kind, int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
    uint32_t flags, int32_t readWrite, const char* name)
{
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* state = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    if (state == nullptr)
        return nullptr;
    RenderTexture* texture = CreateTemporaryBuiltinRenderTexture(*state, kind, width, height, depthFormat, colorFormat, flags, readWrite, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName(name);
    texture->SetFilterMode(0);
    texture->Create();
    return texture;
}

namespace
{
// Binds the surfaces the lights draw into. Shadow rendering and collection switch targets, so this
// runs again after each of them.
void PrePassBindLightBuffer(LightPassState& s)
{
    // An explicit depth surface wins over the camera target's. Depth and stencil have to be the
    // scene's own, because the light shapes are tested against both.
    RenderSurfaceBase* depth = s.depthSurface != nullptr ? s.depthSurface : s.cameraTarget != nullptr ? s.cameraTarget->GetDepthSurface() : nullptr;
    RenderSurfaceBase* color = s.lightBuffer != nullptr ? s.lightBuffer->GetColorSurface() : nullptr;
    RenderTexture* owner = s.lightBuffer != nullptr ? s.lightBuffer : s.cameraTarget;
    // Without a light buffer colour surface, the lights go straight into the camera target.
    if (color == nullptr && s.cameraTarget != nullptr)
        color = s.cameraTarget->GetColorSurface();
    RenderTexture::SetActiveMultiple(1, &color, depth, &owner, 0, -1, 0, 4);
}

// The texture a shadowed light samples, with its keywords and built-ins set: the map
// the camera cached for it (a spot map with the matrix kept beside it; a directional
// light's collected for this view from the record), else the one its job renders now
// (a directional light's collected into screen space). A map rendered here goes into
// the camera's cache with its shadow data when the camera renders single-pass stereo,
// or when forward objects receive shadows (a directional light's only when the tier
// uses cascades); else it goes back to the pool, after the light or with its
// collection. Every screen-space texture goes back after the light: `outRelease`.
// Null (keywords off) when no texture results. Leaves the light buffer bound again.
RenderTexture* PrePassLightShadowTexture(LightPassState& s, const PrePassLightEntry& entry, RenderTexture*& outRelease)
{
    GfxDevice& device = *s.device;
    ShaderPassContext& context = *s.context;
    const SharedLightData& light = *entry.light->light;
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    const int32_t shadowType = s.qualityShadows == kLightShadowsHard && light.m_Shadows.m_Type != kLightShadowsNone ? int32_t(kLightShadowsHard)
                                                                                                                  : light.m_Shadows.m_Type;
    SetLightShadowKeywords(light.m_Type, shadowType, s.qualityShadows, s.shadowProjection, context);
    device.SetViewMatrix(s.loop->GetWorldToCamera());
    // The previous light's stencil test is still set and would otherwise cut holes in the shadow
    // map being drawn.
    device.SetStencilState(s.neutral, 0);
    const bool stereo = device.GetSinglePassStereo() != 0;
    RenderTexture* texture = entry.cachedShadowMap;
    // The caller makes sure there is a cached map or a job, so entry.shadowJob can be dereferenced
    // whenever this is true.
    const bool rendered = texture == nullptr;
    if (rendered)
    {
        // Rendering the map changes the viewport. It is put back after the light buffer is bound
        // again, so that the rebinding cannot override it.
        const RectInt viewport = device.GetViewport();
        // In single-pass stereo the map is rendered under the view that encloses both
        // eyes (the device's combined culling view, the one the camera's stereo cull
        // culled by), and the camera gets its own matrices back for the light's drawing.
        Camera& camera = s.loop->GetCamera();
        Camera::MatrixState saved;
        // Without a stereo module the map is rendered under the camera's own matrices, and there
        // is nothing to restore.
        VRDeviceModuleInterface* xr = stereo ? GetVRDeviceModule() : nullptr;
        if (xr != nullptr)
        {
            camera.GetMatrixState(saved);
            Matrix4x4f centreView;
            Matrix4x4f centreProjection;
            xr->GetCullingViewAndProjection(camera, centreView, centreProjection);
            camera.SetWorldToCameraMatrix(centreView);
            camera.SetProjectionMatrix(centreProjection);
        }
        device.ResetActiveRenderSurfaceState();
        texture = RenderShadowMap(*entry.shadowJob, context, 0);
        if (xr != nullptr)
            camera.SetMatrixState(saved);
        PrePassBindLightBuffer(s);
        device.SetViewport(viewport);
    }
    if (texture == nullptr)
    {
        ClearLightShadowKeywords(context);
        return nullptr;
    }
    if (light.m_Type == kLightPoint)
    {
        const Vector3f position = light.GetPosition();
        const float f = 1.01f * light.m_Range;
        // For a range of 10 and a shadow near plane of 0.2, f is 10.1 and n is max(min(0.1, 0.1),
        // 0.2) = 0.2. The first two terms below become 10.1 / -9.9 = -1.02 and 2.02 / -9.9 =
        // -0.204.
        const float n = std::fmax(std::fmin(0.1f, 0.01f * light.m_Range), light.m_Shadows.m_NearPlane);
        builtins.SetVector(kPrePassVectorLightPositionRange, position.x, position.y, position.z, 1.0f / light.m_Range);
        builtins.SetVector(kPrePassVectorLightProjectionParams, f / (n - f), n * f / (n - f), light.m_Shadows.m_Bias, 0.97f);
    }
    // A strength of 0.8 stores 0.2. This value serves the shadow collection that follows;
    // RenderLightIntoBuffer writes the vector again, with fade terms, before it draws the light.
    builtins.SetVector(kPrePassVectorLightShadowData, 1.0f - light.m_Shadows.m_Strength, 0.0f, 0.0f, 0.0f);
    if (!rendered)
    {
        // A directional light's map kept earlier in the render is collected for this
        // view (the second eye of a stereo render collects its own) from the record's
        // matrices and cascades, and the collection goes back to the pool after the
        // light: the light shaders read a directional light's shadows in screen space.
        if (light.m_Type == kLightDirectional)
        {
            const RectInt viewport = device.GetViewport();
            RenderTexture* screen = CollectCachedDirectionalShadows(s.loop->GetCamera(), light, entry.cachedRecord, context, 0);
            PrePassBindLightBuffer(s);
            device.SetViewport(viewport);
            // The keywords set above promise a shadow texture, so they have to go when the
            // collection gives none.
            if (screen == nullptr)
            {
                ClearLightShadowKeywords(context);
                return nullptr;
            }
            outRelease = screen;
            return screen;
        }
        // A spot map kept earlier in the render (the second eye of a stereo render finds
        // the first eye's) is sampled through its own matrix, not the one the light drawn
        // last left behind.
        if (light.m_Type == kLightSpot && entry.hasCachedWorldToShadow)
            builtins.SetMatrix(kPrePassMatrixWorldToShadow0, entry.cachedWorldToShadow);
        return texture;
    }
    const ShadowMapJob& job = *entry.shadowJob;
    if (light.m_Type == kLightDirectional)
    {
        builtins.SetMatrix(kPrePassMatrixWorldToShadow0, job.worldToShadow[0]);
        SetCascadedShadowParameters(builtins, job.worldToShadow, job.splits.count, job.splits.distances, job.splitSpheres, context);
        // The map with its cascades stays in the camera's cache in single-pass stereo,
        // and for forward receivers when the tier uses cascades (the forward loop then
        // collects it for its own view); otherwise the collection takes it. The
        // collection itself holds this view only and goes back after the light.
        ShadowCache* cache = s.loop->GetShadowCache();
        const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
        const bool cascadedTier = graphics != nullptr && graphics->GetActiveTierSettings().useCascadedShadowMaps;
        // Stereo keeps the map whatever the tier. Otherwise both a cascaded tier and forward
        // receivers are needed, and without a cache nothing can be kept.
        const bool keep = cache != nullptr && (stereo || (cascadedTier && s.forwardReceivers));
        const RectInt viewport = device.GetViewport();
        // `keep` tells the collection whether the map stays with the camera. It must match the
        // insert below, or the cache would hold a map that has already gone back to the pool.
        RenderTexture* screen = CollectScreenSpaceShadows(s.loop->GetCamera(), light, texture, shadowType, s.shadowProjection, context, 0, keep);
        PrePassBindLightBuffer(s);
        device.SetViewport(viewport);
        // Done before the result of the collection is tested, so a kept map has an owner even if
        // the collection failed.
        if (keep)
            cache->InsertDirectional(ShadowCache::LightKey(light.ownerInstanceID), texture, job);
        if (screen == nullptr)
        {
            ClearLightShadowKeywords(context);
            return nullptr;
        }
        outRelease = screen;
        return screen;
    }
    if (light.m_Type == kLightSpot)
        builtins.SetMatrix(kPrePassMatrixWorldToShadow0, job.worldToShadow[0]);
    // The map is kept with the matrix it was rendered with, for whoever takes it from
    // the cache later in the render (the second eye, the forward receivers).
    ShadowCache* cache = s.loop->GetShadowCache();
    // The map gets exactly one owner: either the cache takes it, or outRelease tells the caller to
    // return it to the pool after the light.
    if (cache != nullptr && (stereo || s.forwardReceivers))
        cache->Insert(ShadowCache::LightKey(light.ownerInstanceID), texture, job.worldToShadow[0]);
    else
        outRelease = texture;
    return texture;
}

// The per-light names of a path: deferred shading and the legacy deferred path each
// keep their own (the same strings).
struct LightPassNames
{
    const FastPropertyName& lightPos;
    const FastPropertyName& lightDir;
    const FastPropertyName& lightColor;
    const FastPropertyName& lightAsQuad;
    const FastPropertyName& shadowMapTexture;
};

const LightPassNames& GetLightPassNames(bool deferred)
{
    // The structures hold references, not copies, so the names they refer to must outlive them.
    static const LightPassNames s_Deferred{DeferredShadingNames::LightPos, DeferredShadingNames::LightDir, DeferredShadingNames::LightColor,
        DeferredShadingNames::LightAsQuad, DeferredShadingNames::ShadowMapTexture};
    static const LightPassNames s_Legacy{LegacyDeferredNames::LightPos, LegacyDeferredNames::LightDir, LegacyDeferredNames::LightColor,
        LegacyDeferredNames::LightAsQuad, LegacyDeferredNames::ShadowMapTexture};
    return deferred ? s_Deferred : s_Legacy;
}

} // namespace

// Draws one light. It binds the buffer, sets the light's keywords and constants, gets the shadow
// texture, puts the camera matrices back, optionally marks the volume in the stencil, and draws
// the shape. The order matters because the shadow step changes target, view, stencil and keywords.
// If no light buffer can be made it sets s.failed and draws nothing, and RenderPrePassLighting
// then stops its loop.
void RenderLightIntoBuffer(LightPassState& s, const PrePassLightEntry& entry)
{
    const LightPassNames& names = GetLightPassNames(s.deferred);
    GfxDevice& device = *s.device;
    ShaderPassContext& context = *s.context;
    const ActiveLight& active = *entry.light;
    const SharedLightData& light = *active.light;
    // The deferred path brings its target and binds it for each light. The legacy path makes its
    // buffer at the first light, so a camera without lights does not pay for a full one.
    if (s.deferred)
        PrePassBindLightBuffer(s);
    else if (s.lightBuffer == nullptr)
    {
        s.lightBuffer = GetLoopBuiltinTexture(kPrePassLightBufferKind, -1, -1, 0, s.hdr ? s.loop->GetCamera().GetDefaultColorFormat() : 0,
            0, 0, "Light Buffer");
        if (s.lightBuffer == nullptr)
        {
            s.failed = true;
            return;
        }
        PrePassBindLightBuffer(s);
        const ColorRGBAf start = s.hdr ? ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f} : ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f};
        device.Clear(1, start, 1.0f, 0);
    }
    SetLightKeyword(light, context);
    // Deferred lights read the shadow mask target: the light's occlusion mask channel
    // and its shadowmask keywords, mixing as the quality level's shadowmask mode says.
    if (s.deferred)
        SetOcclusionMaskState(PrePassShadowmaskMode() == 0, light, context);
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    Matrix4x4f worldToLight;
    if (ComputeLightPassWorldToLight(light, worldToLight))
        builtins.SetMatrix(kPrePassMatrixWorldToLight, worldToLight);
    // The render settings in force give the spot cookie of lights without one (they
    // change with the scene).
    SetSceneSpotCookie(GetRenderSettings().m_SpotCookie);
    SetLightCookieTexture(light, *s.material);
    bool crossesNear = false;
    bool crossesFar = false;
    GetLightClipFlags(s.loop->GetCamera(), active, crossesNear, crossesFar);
    const LightShapeStates shape = ChooseLightShapeStates(light.m_Type, crossesNear, crossesFar, active.lightmappingClass);
    ShaderPropertySheet& globals = context.properties;
    globals.SetFloat(names.lightAsQuad.index, shape.asQuad ? 1.0f : 0.0f);
    const float range = light.GetEffectiveRange();
    const Vector3f position = light.GetPosition();
    const Vector3f direction = light.GetForward();
    // The last component is one over the squared range, so a range of 5 gives 0.04. The range must
    // not be zero.
    const float lightPos[4] = {position.x, position.y, position.z, 1.0f / (range * range)};
    const float lightDir[4] = {direction.x, direction.y, direction.z, 0.0f};
    const float lightColor[4] = {light.shaderData.color.r, light.shaderData.color.g, light.shaderData.color.b, light.shaderData.color.a};
    globals.SetVector(names.lightPos.index, lightPos);
    globals.SetVector(names.lightDir.index, lightDir);
    globals.SetVector(names.lightColor.index, lightColor);
    s.material->SetTexture(FastPropertyName("_LightTextureB0").index, GetBuiltinAttenuationTexture());

    const float strength = light.m_Shadows.m_Strength;
    RenderTexture* releaseAfterLight = nullptr;
    RenderTexture* shadowTexture = nullptr;
    // This test is what lets PrePassLightShadowTexture assume that it has either a cached map or a
    // job.
    if (s.qualityShadows != 0 && (entry.cachedShadowMap != nullptr || entry.shadowJob != nullptr))
        shadowTexture = PrePassLightShadowTexture(s, entry, releaseAfterLight);
    if (shadowTexture == nullptr)
        ClearLightShadowKeywords(context);
    else
    {
        // Half a texel in texture coordinates: a map 1024 wide gives 0.5 / 1024, about 0.00049.
        // The four vectors below are the signed combinations, one for each corner around a sample.
        const float a = 0.5f / float(shadowTexture->GetWidth());
        const float b = 0.5f / float(shadowTexture->GetHeight());
        builtins.SetVector(kPrePassVectorShadowOffsets0 + 0, -a, -b, 0.0f, 0.0f);
        builtins.SetVector(kPrePassVectorShadowOffsets0 + 1, a, -b, 0.0f, 0.0f);
        builtins.SetVector(kPrePassVectorShadowOffsets0 + 2, -a, b, 0.0f, 0.0f);
        builtins.SetVector(kPrePassVectorShadowOffsets0 + 3, a, b, 0.0f, 0.0f);
        s.material->SetTexture(names.shadowMapTexture.index, shadowTexture);
    }
    // The shadow step left other matrices on the device. The camera's must be back before anything
    // of this light is drawn, and the clip planes are derived from them.
    device.SetProjectionMatrix(*s.savedProjection);
    device.SetViewMatrix(*s.savedView);
    device.RecalculateClipPlanes();
    device.SetWorldMatrixMirrored(false);

    const uint32_t excluded = GetStencilBitsForExcludedLayers(light.m_CullingMask, *s.map);
    // Read after the restore above, so the end of the method can undo the orthographic projection
    // that a quad sets.
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    const Camera& camera = s.loop->GetCamera();
    if (shape.asQuad)
        device.SetUnitOrthoProjection(0.0f, camera.GetProjectionFar());
    // A deferred quad is drawn without a forced culling mode, which would drop it.
    const bool unforceCulling = s.deferred && shape.asQuad && device.GetForcedCullMode() != -1;
    if (unforceCulling)
        device.SetForceCullMode(kCullOff);
    // First of two draws of the same shape: this one touches only the stencil, and the lighting
    // draw below then passes only where the mark was left.
    if (shape.markVolume)
    {
        Material* stencilWrite = Material::GetStencilWriteMaterial();
        const int32_t channels = stencilWrite != nullptr ? ApplyMaterialPass(*stencilWrite, 0, context) : -1;
        GfxBlendState blend{};
        for (GfxBlendTargetDesc& target : blend.renderTarget)
            target = GfxBlendTargetDesc{0xF, kBlendOne, kBlendZero, kBlendOne, kBlendZero, kBlendOpAdd, kBlendOpAdd, 0};
        // Marking must not change the light buffer, so colour writes are off for this draw and on
        // again after it, even if nothing was drawn.
        blend.renderTarget[0].writeMask = 0;
        device.SetBlendState(device.CreateBlendState(blend));
        // Culling is off because front and back faces must both take part in the inversion. Depth
        // is tested below but not written, which leaves the scene's depth intact for the later
        // lights.
        device.SetRasterState(device.CreateRasterState(GfxRasterState{kCullOff, 0, 0.0f, 1}));
        device.SetDepthState(device.CreateDepthState(GfxDepthState{0, kFuncLEqual}));
        int32_t reference = 0;
        const GfxStencilState marking = MakeLightVolumeStencilState(excluded, reference);
        device.SetStencilState(device.CreateStencilState(marking), reference);
        if (channels != -1)
            DrawLightShape(device, camera, active, false, channels);
        blend.renderTarget[0].writeMask = 0xF;
        device.SetBlendState(device.CreateBlendState(blend));
    }
    const float* fade = s.fade;
    // The last two fade terms travel with the shadow data for class 0 and with the lightmap fade
    // for the other classes. The vector that does not carry them gets zeros.
    if (active.lightmappingClass == 0)
    {
        builtins.SetVector(kPrePassVectorLightmapFade, fade[0], fade[1], 0.0f, 0.0f);
        builtins.SetVector(kPrePassVectorLightShadowData, 1.0f - strength, fade[1], fade[2], fade[3]);
    }
    else
    {
        builtins.SetVector(kPrePassVectorLightmapFade, fade[0], fade[1], fade[2], fade[3]);
        builtins.SetVector(kPrePassVectorLightShadowData, 1.0f - strength, fade[1], 0.0f, 0.0f);
    }
    // The blend factors are material properties, so they have to be set before the pass is applied
    // below.
    if (s.deferred)
    {
        s.material->SetFloat(DeferredShadingNames::SrcBlend.index, s.hdr ? 1.0f : 2.0f);
        s.material->SetFloat(DeferredShadingNames::DstBlend.index, s.hdr ? 1.0f : 0.0f);
    }
    // The deferred material has its lighting in pass 0. The legacy one has a pass for each
    // encoding, 1 for HDR and 0 otherwise.
    const int32_t channels = ApplyMaterialPass(*s.material, s.deferred ? 0 : s.hdr ? 1 : 0, context);
    int32_t reference = 0;
    // The states are set after the material pass, so that these, and not the pass's own, are in
    // force for the draw. markVolume must be the same value that decided on the marking draw, or
    // the test would look for a mark that was not made.
    const GfxStencilState lighting = MakeLightingStencilState(active.lightmappingClass, excluded, shape.markVolume, reference);
    device.SetStencilState(device.CreateStencilState(lighting), reference);
    device.SetRasterState(device.CreateRasterState(GfxRasterState{shape.cullMode, 0, 0.0f, 1}));
    device.SetDepthState(device.CreateDepthState(GfxDepthState{0, uint8_t(shape.depthFunc)}));
    if (channels != -1)
        DrawLightShape(device, camera, active, shape.asQuad, channels);
    if (unforceCulling)
        device.SetForceCullMode(-1);
    // Only after the draw may the texture go back to the pool. The material's slot is emptied as
    // well, so that it does not keep pointing at a texture someone else may take.
    if (releaseAfterLight != nullptr)
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(releaseAfterLight);
        s.material->SetTexture(names.shadowMapTexture.index, nullptr);
    }
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.RecalculateClipPlanes();
}

// Runs the whole legacy light pass between its two camera events and puts wireframe and matrices
// back. False means that no light buffer could be had. True can still come with a null
// outLightBuffer, when the material, device or context is missing, so callers have to test both.
bool RenderPrePassLighting(CameraRenderLoop& loop, const PrePassLightList& list, RenderTexture* cameraTarget, int32_t depthTextureID,
    RenderTexture* normalsBuffer, RenderTexture*& outLightBuffer, const float shadowFade[4], const LayerStencilMap& map,
    bool forwardReceivers)
{
    outLightBuffer = nullptr;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    LightPassState s;
    s.qualityShadows = PrePassQualityShadows(s.shadowProjection);
    s.material = GetPrePassLightMaterial();
    if (s.material == nullptr || device == nullptr || context == nullptr)
        return true;
    LoadLightShapeMeshes();
    Camera& camera = loop.GetCamera();
    ShaderPropertySheet& globals = context->properties;
    if (normalsBuffer != nullptr)
    {
        if (GetGraphicsCaps().canSampleDepthSurfaces)
        {
            // The depth texture is handed over by id, with the size of the normals buffer and the
            // texel size of the camera target. The normals and the depth are therefore expected to
            // match in size.
            const Vector2f texel = cameraTarget != nullptr ? cameraTarget->GetTexelSize() : Vector2f(0.0f, 0.0f);
            for (const FastPropertyName* name : {&DeferredShadingNames::CameraDepthTexture, &DeferredShadingNames::LastCameraDepthTexture})
                globals.SetTextureIDWithSize(TexturePropertyName{name->index, -1, -1, -1}, depthTextureID, normalsBuffer->GetWidth(),
                    normalsBuffer->GetHeight(), texel.x, texel.y);
        }
        RenderTexture::SetGlobalShaderProperty(normalsBuffer, DeferredShadingNames::CameraNormalsTexture.index, context);
        RenderTexture::SetGlobalShaderProperty(normalsBuffer, DeferredShadingNames::LastCameraNormalsTexture.index, context);
    }
    // Lights must fill their shapes even when the scene is drawn as wireframe. The setting is put
    // back at the end.
    const bool wireframe = device->GetWireframe();
    device->SetWireframe(false);
    device->SetWorldMatrixMirrored(false);
    const DeviceStencilState* neutral = device->CreateStencilState(MakeNeutralStencilState());
    // Saved before the event fires, because its command buffers may change the matrices.
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedProjection = device->GetProjectionMatrix();
    device->SetWorldMatrix(Matrix4x4f::identity);

    FireCameraEvent(camera, kPrePassEventBeforeLighting, *context);
    s.loop = &loop;
    s.device = device;
    s.context = context;
    s.cameraTarget = cameraTarget;
    s.neutral = neutral;
    // These pointers refer to locals of this method, so the state must not be kept beyond the
    // call.
    s.savedView = &savedView;
    s.savedProjection = &savedProjection;
    s.fade = shadowFade;
    s.map = &map;
    s.hdr = camera.IsHDR();
    s.forwardReceivers = forwardReceivers;
    // The main light is drawn last, after the other entries. The first failure ends the drawing,
    // but the closing steps below still run.
    for (size_t i = 0; i < list.entries.size() && !s.failed; ++i)
        RenderLightIntoBuffer(s, list.entries[i]);
    if (list.mainLight.light != nullptr && !s.failed)
        RenderLightIntoBuffer(s, list.mainLight);

    // The keywords, the fade vector and the stencil state are shared with whatever is drawn next,
    // so the last light's values are replaced here.
    ClearLightShadowKeywords(*context);
    device->GetBuiltinParamValues().SetVector(kPrePassVectorLightmapFade, shadowFade[0], shadowFade[1], 1.0f, 1.0f);
    device->SetStencilState(neutral, 0);
    // When no light was drawn, a 16 x 16 buffer cleared to the "no light" value takes the place of
    // the real one. Later passes can then read a light buffer without a special case.
    if (s.lightBuffer == nullptr && !s.failed)
    {
        s.lightBuffer = GetLoopBuiltinTexture(kPrePassLightBufferKind, 16, 16, 0, 0, 0, 0, "Fake Light Buffer");
        s.failed = s.lightBuffer == nullptr;
        if (!s.failed)
        {
            RenderTexture::SetActive(s.lightBuffer, 0, -1, 0, 0);
            const ColorRGBAf start = s.hdr ? ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f} : ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f};
            device->Clear(1, start, 1.0f, 0);
            // Binding the small buffer moved the device away from the camera's surfaces, so it is
            // told which depth surface belongs to the scene: the camera target's, or the back
            // buffer's without a target.
            device->SetActiveDepthSurfaceHint(s.cameraTarget != nullptr ? s.cameraTarget->GetDepthSurface() : device->GetBackBufferDepthSurface());
        }
    }
    outLightBuffer = s.lightBuffer;
    // Fires on failure too, so each "before lighting" event is followed by its partner. It runs
    // before the matrices are restored, so its command buffers start from the state the lights
    // left.
    FireCameraEvent(camera, kPrePassEventAfterLighting, *context);
    // The matrices and wireframe return to their earlier values, but the render target does not.
    // Whoever draws next has to bind its own.
    device->SetWorldMatrix(savedWorld);
    device->SetViewMatrix(savedView);
    device->SetProjectionMatrix(savedProjection);
    device->SetWireframe(wireframe);
    return !s.failed;
}

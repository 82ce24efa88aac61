/*
 * Turns a directional light's shadow map into a screen-space texture by drawing one full-screen
 * quad, and returns null when that cannot be done. The material comes from the graphics settings
 * and is cached between calls. The light's command buffers run before and after the draw, and the
 * shader keywords are switched for the draw and then set for using the result.
 * CollectCachedDirectionalShadows loads a cached record's matrices and then takes the same path.
 * The returned texture comes from the render buffer pool and is not released here.
 */
#include "Runtime/cameras/shadows/ScreenSpaceShadows.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>

namespace
{
constexpr int32_t kScreenSpaceShadowsLogWarning = 0x200;
constexpr int32_t kScreenSpaceShadowsEventBefore = 2;
constexpr int32_t kScreenSpaceShadowsEventAfter = 3;
// Built-in matrix "quarn_WorldToShadow0".
constexpr int32_t kScreenSpaceShadowsWorldToShadow0 = 6;

void ScreenSpaceShadowsKeyword(ShaderPassContext& context, int keyword, bool on)
{
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}

// Accepts null, which is how a caller that keeps its shadow map makes the release do nothing.
void ReleaseScreenSpaceInput(RenderTexture* shadowMap)
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr(); pool != nullptr && shadowMap != nullptr)
        pool->ReleaseTempBuffer(shadowMap);
}
} // namespace

// Returns a reference to the cached pointer, so callers can both fill and clear the cache through
// it.
Material*& ScreenSpaceShadowMaterial()
{
    static Material* s_Material = nullptr;
    return s_Material;
}

namespace
{
void ForgetScreenSpaceShadowMaterial(void*)
{
    // Only the pointer is dropped and the material is not destroyed here. Without this, a later
    // start would find a pointer left over from the previous run.
    ScreenSpaceShadowMaterial() = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_ScreenSpaceShadowsRegistration(nullptr, ForgetScreenSpaceShadowMaterial, 0);
} // namespace

// Sets no cascade matrices or split distances itself: they must already be in the device's
// built-in values. Unless keepShadowMap is set, the shadow map goes back to the pool on every
// path, failures included, so the caller must not use or release it afterwards.
RenderTexture* CollectScreenSpaceShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap, int32_t shadowType,
    int32_t shadowProjection, ShaderPassContext& context, uint32_t renderTargetFlags, bool keepShadowMap)
{
    // The map given back to the pool when done: none when its owner keeps it.
    RenderTexture* const input = keepShadowMap ? nullptr : shadowMap;
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Bound by reference so that GetOrCreateMaterial fills the cache itself and later calls find
    // the material there.
    Material*& material = ScreenSpaceShadowMaterial();
    if (settings != nullptr)
    {
        // Switched off, the cache keeps its material for when the slot is on again.
        const BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows);
        if (slot.m_Mode != 0)
            slot.GetOrCreateMaterial(&material, 1);
    }
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    // The mode is tested again because a material cached while the slot was on is still non-null
    // after the slot is switched off.
    if (settings == nullptr || material == nullptr || settings->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode == 0)
    {
        LogMessageOnce(EngineString("Screenspace cascaded shadow map support is disabled in graphics settings"), kScreenSpaceShadowsLogWarning, 0);
        ReleaseScreenSpaceInput(input);
        return nullptr;
    }
    if (device == nullptr || pool == nullptr)
    {
        ReleaseScreenSpaceInput(input);
        return nullptr;
    }
    ScreenSpaceShadowsKeyword(context, kKeywordShadowsSoft, false);
    // Split spheres are used only with projection 1 and a light that has shadows. These five
    // keywords hold for the collection draw; SetShadowKeywords sets the light's keywords once it
    // is done.
    ScreenSpaceShadowsKeyword(context, kKeywordShadowsSplitSpheres, shadowType != kLightShadowsNone && shadowProjection == 1);
    ScreenSpaceShadowsKeyword(context, kKeywordShadowsDepth, true);
    ScreenSpaceShadowsKeyword(context, kKeywordShadowsScreen, false);
    ScreenSpaceShadowsKeyword(context, kKeywordShadowsCube, false);

    // The camera's target size; a camera that renders both eyes in one pass collects
    // at the eye size of its viewport, into two slices when the eyes are an array.
    int32_t width = -1;
    int32_t height = -1;
    int32_t slices = 1;
    uint32_t flags = 0;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && camera.UsesSinglePassStereo())
    {
        int32_t eyeWidth = 0;
        int32_t eyeHeight = 0;
        xr->GetEyeTextureSize(eyeWidth, eyeHeight);
        const Rectf& viewport = camera.GetNormalizedViewportRect();
        // Rounds to the nearest pixel instead of cutting off: an eye width of 1001 with a viewport
        // width of 0.5 gives 500.5, hence 501.
        width = int32_t(std::lround(float(eyeWidth) * viewport.width));
        height = int32_t(std::lround(float(eyeHeight) * viewport.height));
        if (xr->GetEyeTextureDimension() == kTexDim2DArray)
        {
            flags = kTempArray;
            slices = 2;
        }
    }
    RenderTexture* target = pool->GetTempBufferWithUsage(width, height, 0, 0, flags, slices, 0, 1, 0);
    if (target == nullptr)
    {
        // Nothing may be drawn into another target: the light goes unshadowed.
        ReleaseScreenSpaceInput(input);
        return nullptr;
    }
    target->SetName("Screenspace ShadowMap");
    RenderTexture::SetActive(target, 0, -1, slices > 1 ? -1 : 0, renderTargetFlags);
    // If no pass can be set below, the quad is skipped and the returned texture keeps this colour,
    // apart from what the light's command buffers draw.
    device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 1.0f, 0.0f}, 1.0f, 0);
    Matrix4x4f ortho;
    // Maps 0 to 1 onto the whole target, so the quad's corners serve both as positions and as
    // viewport coordinates. The quad's depth of 0.1 lies inside the -1 to 100 range.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device->SetProjectionMatrix(ortho);
    device->SetViewMatrix(Matrix4x4f::identity);

    // The texture has to be on the material before SetPass applies it. The command buffers also
    // run before SetPass, so state they change cannot replace the quad's pass.
    material->SetTexture(DeferredShadingNames::ShadowMapTexture.index, shadowMap);
    light.commandBuffers.ExecuteEvent(kScreenSpaceShadowsEventBefore, -1, context, nullptr);

    const QualitySettings* qualitySettings = GetQualitySettingsPtr();
    const QualitySetting* quality = qualitySettings != nullptr && qualitySettings->GetLevelCount() > 0 ? &qualitySettings->GetCurrent() : nullptr;
    // Without a quality level the shadows are filtered hard.
    const bool soft = quality != nullptr && UseSoftScreenSpaceShadows(shadowType, quality->shadows, quality->shadowDistance);
    Camera::MatrixState state;
    camera.GetMatrixState(state);
    // The first argument is true for a camera whose projection matrix is not the implicit one.
    const bool inverse = ScreenSpaceShadowsNeedInverseProjection(!state.implicitProjection, camera.GetProjectionMatrix());
    Shader* shader = material->GetShader();
    const int32_t filterTag = GetShaderTagID(EngineString("ShadowmapFilter"));
    // Looked up beforehand so that the filter choice knows whether the shader offers the soft
    // variant with inverse projection.
    const bool hasSoftInverse =
        shader != nullptr && shader->FindSubShaderWithTagValue(filterTag, GetShaderTagID(EngineString("PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"))) >= 0;
    int32_t subShader = 0;
    if (const char* filter = ChooseScreenSpaceShadowFilter(soft, inverse, hasSoftInverse); filter != nullptr && shader != nullptr)
        subShader = std::max(shader->FindSubShaderWithTagValue(filterTag, GetShaderTagID(EngineString(filter))), 0);
    // A negative result means the pass could not be set, and the quad is then not drawn.
    const int32_t channels = material->SetPass(0, context, subShader, false);

    if (channels >= 0)
    {
        // The camera-space far-plane corners, z pointing forward.
        Matrix4x4f flip = Matrix4x4f::identity;
        // View space looks down negative z, so a point 10 units ahead has z = -10; the flip makes
        // it 10.
        flip.Get(2, 2) = -1.0f;
        const Matrix4x4f toCamera = flip * camera.GetWorldToCameraMatrix();
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        const bool stereoCoordinate = device->GetSinglePassStereo() == 2 || device->GetSinglePassStereo() == 3;
        device->SetWorldMatrix(Matrix4x4f::identity);
        device->ImmediateBegin(ImmediateModeRenderer::kQuads, channels);
        for (const auto& corner : corners)
        {
            // The four corner rays are interpolated across the quad, so each pixel receives the
            // camera-space point on the far plane that it looks at.
            const Vector3f ray = toCamera.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3f(corner[0], corner[1], camera.GetFar())));
            device->ImmediateTexCoord(0, corner[0], corner[1], 0.0f);
            device->ImmediateTexCoord(1, ray.x, ray.y, ray.z);
            // Single-pass stereo modes 2 and 3 read a third coordinate.
            if (stereoCoordinate)
                device->ImmediateTexCoord(2, 0.0f, 0.0f, 0.0f);
            // The vertex comes after its texture coordinates, as usual in immediate mode, where a
            // vertex takes the coordinates set before it.
            device->ImmediateVertex(corner[0], corner[1], 0.1f);
        }
        device->ImmediateEnd();
    }
    // Released only after the draw. Given back earlier, the map could be handed out again and
    // overwritten while the quad still needs it.
    ReleaseScreenSpaceInput(input);
    // Done before the second event, so the light's command buffers there run with the keywords for
    // the finished shadow texture.
    SetShadowKeywords(context, kLightDirectional, shadowType, shadowProjection, true, true);
    light.commandBuffers.ExecuteEvent(kScreenSpaceShadowsEventAfter, -1, context, nullptr);
    return target;
}

// Returns null when the record has no texture or no cascades, before any built-in value is
// changed.
RenderTexture* CollectCachedDirectionalShadows(Camera& camera, const SharedLightData& light, const ShadowCache::Record& record,
    ShaderPassContext& context, uint32_t renderTargetFlags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || record.texture == nullptr || record.cascadeCount == 0)
        return nullptr;
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    // The matrix and the cascade values must be in place before the collection draws, because it
    // relies on whatever the device holds.
    builtins.SetMatrix(kScreenSpaceShadowsWorldToShadow0, record.worldToShadow);
    SetCascadedShadowParameters(builtins, record.cascadeWorldToShadow, record.cascadeCount, record.splitDistances, record.splitSpheres, context);
    // The final true keeps the record's texture out of the pool: the cache still refers to it and
    // may use it again.
    return CollectScreenSpaceShadows(camera, light, record.texture, record.shadowType, record.shadowProjection, context, renderTargetFlags, true);
}

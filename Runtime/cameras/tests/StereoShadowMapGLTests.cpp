// A shadowed directional light's map drawn by the GL device (the fixture's own GLSL
// shadow caster on the software driver) in single-pass stereo, through the light
// pre-pass and the deferred light pass: the map a stereo render draws is the one the
// camera draws in mono under the view that encloses both eyes, and not the one of its
// own view or of its left eye.

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/QualitySettings.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/PrimitiveMeshes.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kStereoMapGLDepthComponent = 0x1902;
constexpr uint32_t kStereoMapGLFloat = 0x1406;
constexpr int32_t kStereoMapLightEventAfterShadowMap = 1;
constexpr int32_t kStereoMapResolution = 128;

// One shadow map as the light's after-shadow-map event saw it: the bound target's
// name, size and depth texels, and the view and projection of the camera it was drawn
// for.
struct CapturedShadowMap
{
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> depth;
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
};

// The light's plug-in event right after its map is drawn: the map is still the bound
// target, so its depth is read from the bound framebuffer (the read binding comes back
// as it was), and the current camera still has the matrices the map was drawn under.
void CaptureBoundShadowMap(int32_t, void* data)
{
    CapturedShadowMap& map = static_cast<std::vector<CapturedShadowMap>*>(data)->emplace_back();
    if (const Camera* camera = GetCameraManagerPtr() != nullptr ? GetCameraManagerPtr()->GetCurrentCamera() : nullptr)
    {
        map.view = camera->GetWorldToCameraMatrix();
        map.projection = camera->GetProjectionMatrix();
    }
    const RenderTexture* active = RenderTexture::GetActive(0);
    GLCallLayer* layer = GetCurrentGLCallLayer();
    if (active == nullptr || layer == nullptr)
        return;
    map.name = active->GetName();
    map.width = active->GetWidth();
    map.height = active->GetHeight();
    map.depth.assign(size_t(map.width) * size_t(map.height), -1.0f);
    const GLObjectRef read = layer->GetBoundFramebuffer(1);
    layer->BindFramebuffer(1, layer->GetBoundFramebuffer(0));
    layer->ReadPixels(0, 0, map.width, map.height, kStereoMapGLDepthComponent, kStereoMapGLFloat, map.depth.data());
    layer->BindFramebuffer(1, read);
}

bool SameCamera(const CapturedShadowMap& a, const CapturedShadowMap& b)
{
    for (int k = 0; k < 16; ++k)
        if (a.view[k] != b.view[k] || a.projection[k] != b.projection[k])
            return false;
    return true;
}

size_t CountCasterTexels(const CapturedShadowMap& map)
{
    size_t count = 0;
    for (float depth : map.depth)
        count += depth < 1.0f ? 1u : 0u;
    return count;
}

size_t CountDifferentTexels(const CapturedShadowMap& a, const CapturedShadowMap& b)
{
    if (a.depth.size() != b.depth.size())
        return a.depth.size() > b.depth.size() ? a.depth.size() : b.depth.size();
    size_t count = 0;
    for (size_t i = 0; i < a.depth.size(); ++i)
        count += a.depth[i] != b.depth[i] ? 1u : 0u;
    return count;
}

// The lighting-path fixture's camera (at (0, 0, -10) looking along +z, its clip planes
// those of the XR test device's projections) with the GL device over a core context on
// a small offscreen window in place of the logging device, hard shadows within 12
// units in one stable-fit cascade, and the built-in light, screen-space shadow and
// deferred shading shaders from the fixture's GLSL.
class StereoShadowMapGLTest : public LightingPathTest
{
protected:
    void SetUp() override
    {
        LightingPathTest::SetUp();
        // The target is made again by the GL device: surfaces the logging device made
        // are its own.
        camera->SetTargetTexture(nullptr);
        target->Release();
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // The GL library stays loaded for the whole binary (SDL unloads it with the last
        // GL window otherwise).
        static const bool s_StereoMapGLLibraryHeld = HoldGLLibrary();
        (void)s_StereoMapGLLibraryHeld;
        ResetGLAttributes();
        SetGLContextAttributes(GLLevelOfVersion(4, 5));
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(64, 64);
        ASSERT_NE(nullptr, window) << GetWindowSystemError();
        m_Context.window = window;
        m_Context.glContext = CreateSDLGLContext(window);
        ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
        SetMasterGraphicsContext(&m_Context);
        m_GL = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(nullptr, m_GL);
        SetRealGfxDevice(m_GL);
        SetGfxDevice(m_GL);
        RenderTextureSurfaceMap::Create();
        ASSERT_TRUE(target->Create());
        camera->SetTargetTexture(target);
        camera->SetCurrentTargetTexture(target);

        m_Quality = NewTestObject<QualitySettings>();
        m_Quality->Reset();
        for (QualitySetting& level : m_Quality->GetLevelsForWriting())
        {
            level.shadows = 1;
            level.shadowDistance = 12.0f;
            level.shadowResolution = 0;
            level.shadowProjection = 1;
            level.shadowCascades = 1;
        }
        GetManagerContext().SetManager(kManagerQualitySettings, m_Quality);
        m_Cache = ShadowCache::Create();
        SetFixtureBuiltinShader(kBuiltinShaderLegacyDeferred, FixtureShaderKind::PrePassLighting);
        SetFixtureBuiltinShader(kBuiltinShaderScreenSpaceShadows, FixtureShaderKind::ScreenSpaceShadows);
        Shader* deferred = Keep(MakeFixtureShader(FixtureShaderKind::DeferredShading));
        m_DeferredMaterial = Material::CreateMaterial(deferred, 0);
        camera->SetAllowHDR(false);
        // The clip planes of the XR device's projections: the shadowed range is the same
        // part of every view's depth.
        camera->SetNear(0.1f);
        camera->SetFar(100.0f);
    }
    void TearDown() override
    {
        if (m_Cache != nullptr)
        {
            m_Cache->Clear();
            ShadowCache::Destroy(m_Cache);
        }
        if (m_Light != nullptr)
            m_Light->RemoveAllCommandBuffers();
        if (m_CaptureBuffer != nullptr)
            m_CaptureBuffer->Release();
        if (m_DeferredMaterial != nullptr)
            DestroyObjectImmediate(m_DeferredMaterial);
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        if (m_Quality != nullptr)
            DestroyObjectImmediate(m_Quality);
        // The lighting path's teardown destroys the scene, the camera's target and the
        // pool's textures while the GL device still exists, none of them bound.
        if (m_GL != nullptr)
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        // The mesh's buffers and the shaders' programs go while the GL device is the
        // current one (the lighting path's teardown ends by setting none): destroyed
        // later, their GL objects would be left behind. Materials were kept after their
        // shaders: they go first.
        if (m_Mesh != nullptr)
            DestroyObjectImmediate(m_Mesh);
        m_Mesh = nullptr;
        for (auto object = m_Kept.rbegin(); object != m_Kept.rend(); ++object)
            DestroyObjectImmediate(*object);
        m_Kept.clear();
        LightingPathTest::TearDown();
        if (m_GL != nullptr)
        {
            RenderTextureSurfaceMap::Destroy();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_GL, kMemGfxDevice);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (m_Context.glContext != nullptr)
        {
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
    }

    template<class T>
    T* Keep(T* object)
    {
        m_Kept.push_back(object);
        return object;
    }
    void SetFixtureBuiltinShader(int32_t type, FixtureShaderKind kind)
    {
        Shader* shader = Keep(MakeFixtureShader(kind));
        BuiltinShaderSettings& slot = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(type);
        slot.m_Shader = shader->GetInstanceID();
        slot.m_Mode = 1;
    }

    // A cube caster (side 2) at (0, 0, -5), seen by the camera's own view and by the
    // views looking along -z from near the origin, under a hard-shadowed directional light
    // shining straight down; the light's map (128 texels square) is read at its
    // after-shadow-map event into m_Maps.
    void BuildScene()
    {
        Material* caster = Keep(Material::CreateMaterial(Keep(MakeFixtureShader(FixtureShaderKind::ForwardLitShadowed)), 0));
        m_Mesh = MakeBuiltinPrimitiveMesh("Cube");
        ASSERT_NE(nullptr, m_Mesh);
        GameObject* object = MakeGameObject("caster");
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, -5.0f));
        object->GetTransformPtr()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        static_cast<MeshFilter*>(AddComponent(*object, &MeshFilter::s_TypeRecord, nullptr, nullptr))->SetSharedMesh(m_Mesh);
        auto* renderer = static_cast<MeshRenderer*>(AddComponent(*object, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(caster->GetInstanceID(), 0);
        GameObject* lightObject = MakeGameObject("light");
        m_Objects.push_back(lightObject);
        lightObject->GetTransformPtr()->SetPosition(Vector3f(0.0f, 6.0f, -5.0f));
        lightObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        m_Light = static_cast<Light*>(AddComponent(*lightObject, &Light::s_TypeRecord, nullptr, nullptr));
        m_Light->SetType(kLightDirectional);
        m_Light->SetShadows(kLightShadowsHard);
        m_Light->GetWritableLightData().m_Shadows.m_CustomResolution = kStereoMapResolution;
        m_Light->SetDirty();
        m_CaptureBuffer = CommandBuffer::Create();
        m_CaptureBuffer->AddIssuePluginEventAndData(reinterpret_cast<void*>(&CaptureBoundShadowMap), 0, &m_Maps);
        m_Light->AddCommandBuffer(kStereoMapLightEventAfterShadowMap, m_CaptureBuffer);
        m_Light->EnsureUpToDate();
    }

    // Draws the culled main light through the pre-pass light buffer or the deferred
    // light pass (into the camera's target), as the camera is set now.
    void DrawLight(CullResults& results, bool deferred)
    {
        results.SyncCullingJobs();
        ASSERT_TRUE(results.activeLights.hasMainLight);
        SharedRenderData* shared = MakeLightingTestNodes({});
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->SetShadowCache(m_Cache);
        PrePassLightList list;
        BuildPrePassLightList(list, results.activeLights, &results, m_Cache, Vector3f(-10.0f, -2.0f, -10.0f), Vector3f(10.0f, 2.0f, 10.0f));
        EXPECT_NE(nullptr, list.mainLight.shadowJob);
        LayerStencilMap map;
        const float fade[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        GfxDevice& device = *GetGfxDevice();
        if (deferred)
        {
            const Matrix4x4f savedView = device.GetViewMatrix();
            const Matrix4x4f savedProjection = device.GetProjectionMatrix();
            LightPassState state;
            state.qualityShadows = GetLightPassQualityShadows(state.shadowProjection);
            state.loop = loop;
            state.material = m_DeferredMaterial;
            state.device = &device;
            state.context = &Context();
            state.cameraTarget = target;
            state.neutral = device.CreateStencilState(MakeNeutralStencilState());
            state.savedView = &savedView;
            state.savedProjection = &savedProjection;
            state.fade = fade;
            state.map = &map;
            state.deferred = true;
            RenderLightIntoBuffer(state, list.mainLight);
            ClearLightShadowKeywords(Context());
        }
        else
        {
            RenderTexture* lightBuffer = nullptr;
            EXPECT_TRUE(RenderPrePassLighting(*loop, list, target, 0, nullptr, lightBuffer, fade, map, false));
        }
        ReleasePrePassLightList(list);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        m_Cache->Clear();
    }

    // The map of a mono render, the camera under the given view and projection (its
    // own when null) for the cull and the light.
    CapturedShadowMap MonoMap(bool deferred, const Matrix4x4f* view, const Matrix4x4f* projection)
    {
        m_Maps.clear();
        if (view != nullptr)
            camera->SetWorldToCameraMatrix(*view);
        if (projection != nullptr)
            camera->SetProjectionMatrix(*projection);
        CullResults results;
        camera->CustomCull(results);
        DrawLight(results, deferred);
        camera->ResetWorldToCameraMatrix();
        camera->ResetProjectionMatrix();
        EXPECT_EQ(1u, m_Maps.size()) << "one map drawn";
        return m_Maps.empty() ? CapturedShadowMap() : m_Maps[0];
    }

    // The map of the camera's single-pass stereo render: it culls once for both eyes
    // and the light is drawn while the left eye renders, the device in single-pass
    // stereo.
    CapturedShadowMap StereoMap(bool deferred)
    {
        struct LightOnFirstEye final : StereoRenderCallbacks
        {
            void Render(Camera*, CullResults* results, uint32_t) override
            {
                if (drawn++ != 0 || results == nullptr)
                    return;
                GfxDevice& device = *GetGfxDevice();
                device.SetSinglePassStereo(1);
                test->DrawLight(*results, deferred);
                device.SetSinglePassStereo(0);
            }
            StereoShadowMapGLTest* test = nullptr;
            bool deferred = false;
            int drawn = 0;
        };
        m_Maps.clear();
        CameraTestXRDevice xr;
        xr.onePass = true;
        LightOnFirstEye callbacks;
        callbacks.test = this;
        callbacks.deferred = deferred;
        camera->RenderStereo(0, 0, &callbacks);
        EXPECT_EQ(2, callbacks.drawn) << "both eyes rendered";
        EXPECT_EQ(1u, m_Maps.size()) << "one map drawn";
        return m_Maps.empty() ? CapturedShadowMap() : m_Maps[0];
    }

    std::vector<CapturedShadowMap> m_Maps;
    ShadowCache* m_Cache = nullptr;
    Light* m_Light = nullptr;

private:
    GLContext m_Context;
    GfxDevice* m_GL = nullptr;
    QualitySettings* m_Quality = nullptr;
    Material* m_DeferredMaterial = nullptr;
    Mesh* m_Mesh = nullptr;
    CommandBuffer* m_CaptureBuffer = nullptr;
    std::vector<Object*> m_Kept;
};
} // namespace

// The stereo render's map equals, texel for texel, the mono map of the camera set to
// the view enclosing both eyes (the XR device's culling view and projection), and
// differs from the mono maps of the camera's own view and of its left eye, in the
// light pre-pass and the deferred light pass alike; while it is drawn the camera has
// that view too.
TEST_F(StereoShadowMapGLTest, ASinglePassStereoMapIsTheMapOfTheViewEnclosingBothEyes)
{
    BuildScene();
    const Matrix4x4f centreView = CameraTestXRDevice::EyeView(2);
    const Matrix4x4f centreProjection = CameraTestXRDevice::EyeProjection(120.0f);
    const Matrix4x4f leftView = CameraTestXRDevice::EyeView(0);
    const Matrix4x4f leftProjection = CameraTestXRDevice::EyeProjection(70.0f);
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred light pass" : "light pre-pass");
        const CapturedShadowMap own = MonoMap(deferred, nullptr, nullptr);
        const CapturedShadowMap centre = MonoMap(deferred, &centreView, &centreProjection);
        const CapturedShadowMap left = MonoMap(deferred, &leftView, &leftProjection);
        const CapturedShadowMap stereo = StereoMap(deferred);
        for (const CapturedShadowMap* map : {&own, &centre, &left, &stereo})
        {
            EXPECT_EQ("Shadowmap", map->name);
            EXPECT_EQ(kStereoMapResolution, map->width);
            EXPECT_EQ(kStereoMapResolution, map->height);
            // The caster is in every map, and not everywhere.
            const size_t caster = CountCasterTexels(*map);
            EXPECT_GT(caster, 0u);
            EXPECT_LT(caster, map->depth.size());
        }
        ASSERT_GT(CountDifferentTexels(own, centre), 0u) << "the views must give different maps";
        ASSERT_GT(CountDifferentTexels(left, centre), 0u) << "the eye and the enclosing view must give different maps";
        EXPECT_EQ(0u, CountDifferentTexels(stereo, centre)) << "the stereo map is the enclosing view's";
        EXPECT_NE(0u, CountDifferentTexels(stereo, own));
        EXPECT_NE(0u, CountDifferentTexels(stereo, left));
        // The light's events around the map see the camera under that view too (the
        // stereo render itself draws the light while the camera holds its left eye's).
        ASSERT_FALSE(SameCamera(left, centre));
        EXPECT_TRUE(SameCamera(stereo, centre)) << "the stereo map is drawn for the enclosing view";
    }
}

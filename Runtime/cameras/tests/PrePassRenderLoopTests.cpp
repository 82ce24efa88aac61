// The light pre-pass path: its camera events, the normals buffer and its clears, the
// depth texture it hands out per renderer, the depth-normals texture, its sort, and
// the forward fallback when its buffers cannot be had.

#include "Runtime/cameras/PrePassRenderLoop.h"

#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/ScriptMapper.h"

#include <gtest/gtest.h>

namespace
{
// The device of the case's renderer (the depth copy is made on OpenGL core only).
class RendererStateDevice : public LightingStateDevice
{
public:
    void SetRendererId(GfxRendererId id) { m_Renderer = id; }
};

// Logs each global depth bias with the number of objects drawn so far.
class DepthBiasDevice : public LightingStateDevice
{
public:
    void SetGlobalDepthBias(float bias, float slopeBias) override
    {
        Add("bias %g %g after %d draws", bias, slopeBias, s_LightingTestDraws);
        LightingStateDevice::SetGlobalDepthBias(bias, slopeBias);
    }
};
} // namespace

class PrePassRenderLoopTest : public LightingPathTest
{
protected:
    struct Result
    {
        bool drew = false;
        RenderTexture* depth = nullptr;
        RenderTexture* depthNormals = nullptr;
        bool copied = false;
        size_t forward = 0;
    };
    Result Render(const std::vector<Material*>& materials)
    {
        SharedRenderData* shared = MakeLightingTestNodes(materials);
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->Setup(false, false);
        loop->BuildObjectLists(nullptr, 0);
        CullResults results;
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        events.clear();
        device.log.clear();
        Result r;
        r.drew = DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, r.depth, r.depthNormals, r.copied);
        r.forward = forward.size();
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        return r;
    }
    void TearDown() override
    {
        m_Stack.GetState().ReleaseTextures();
        LightingPathTest::TearDown();
    }
};

TEST_F(PrePassRenderLoopTest, AnEmptyListStillClearsAndFiresItsEvents)
{
    camera->SetAllowHDR(false);
    struct Case
    {
        bool lightMaterial;
        std::vector<int32_t> events;
    } cases[] = {{false, {4, 5, 8, 9}}, {true, {4, 5, 6, 7, 8, 9}}};
    for (const Case& c : cases)
    {
        if (c.lightMaterial)
            SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
        const Result r = Render({});
        EXPECT_TRUE(r.drew);
        EXPECT_EQ(c.events, events);
        // The normals buffer is cleared with depth and stencil, and is the depth output
        // on the null device.
        EXPECT_FALSE(device.Matching("clear 7 0 0 0 0").empty());
        ASSERT_NE(nullptr, r.depth);
        EXPECT_STREQ("Deferred NormalsSpec", r.depth->GetName());
        EXPECT_FALSE(r.copied);
        m_Stack.GetState().ReleaseTextures();
    }
}

TEST_F(PrePassRenderLoopTest, BaseAndFinalPassesDrawAndOthersGoForward)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Material* forwardOnly = MakeMaterial("Test/Forward", {"ForwardBase"});
    camera->SetClearFlags(4);
    const Result r = Render({prepass, forwardOnly, prepass});
    EXPECT_TRUE(r.drew);
    EXPECT_EQ(1u, r.forward);
    // Base and final pass: two draws per pre-pass object.
    EXPECT_EQ(4, s_LightingTestDraws);
    // Clear flags 4: the normals buffer's colour only.
    EXPECT_TRUE(device.Matching("clear 7").empty());
    EXPECT_EQ("stencil 1 FF CF 8 2 0 0 ref C0", device.Matching("stencil 1 FF CF").at(0));
}

// The final pass lights with what the base pass left in the reflection probe built-ins:
// it writes no reflection probe values of its own. A value put there when the final
// pass starts (event 8) is still there after it.
TEST_F(PrePassRenderLoopTest, TheFinalPassWritesNoReflectionProbeValues)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    SetCameraEventObserver(
        [](void* user, int32_t event) {
            if (event == 8)
                static_cast<LightingStateDevice*>(user)->GetBuiltinParamValues().vectors[kBuiltinVectorSpecCube0HDR][0] = 7.0f;
        },
        &device);
    const Result r = Render({prepass});
    SetCameraEventObserver([](void* user, int32_t event) { static_cast<std::vector<int32_t>*>(user)->push_back(event); }, &events);
    EXPECT_TRUE(r.drew);
    EXPECT_EQ(2, s_LightingTestDraws);
    EXPECT_EQ(7.0f, device.GetBuiltinParamValues().vectors[kBuiltinVectorSpecCube0HDR][0]);
}

TEST_F(PrePassRenderLoopTest, OnOpenGLCoreTheDepthOutputIsTheCopy)
{
    RendererStateDevice gl;
    gl.SetRendererId(kGfxRendererOpenGLCore);
    SetRealGfxDevice(&gl);
    SetGfxDevice(&gl);
    const Result r = Render({});
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    ASSERT_NE(nullptr, r.depth);
    EXPECT_STREQ("Deferred Depth", r.depth->GetName());
    EXPECT_TRUE(r.copied);
}

// OpenGL ES 2 class devices sample no depth buffer: the base passes draw their depth
// once more into "Deferred BasePassDepth", which becomes the depth output, and no copy
// is made; other renderers keep theirs.
TEST_F(PrePassRenderLoopTest, OnOpenGLES2TheBasePassesDrawTheirOwnDepthTexture)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Material* forwardOnly = MakeMaterial("Test/Forward", {"ForwardBase"});
    struct Case
    {
        GfxRendererId renderer;
        const char* depth;
        bool copied;
        int draws;
    };
    const Case cases[] = {{kGfxRendererOpenGLES20, "Deferred BasePassDepth", true, 6}, {kGfxRendererOpenGLCore, "Deferred Depth", true, 4},
        {kGfxRendererOpenGLES3x, "Deferred Depth", true, 4}};
    for (const Case& c : cases)
    {
        RendererStateDevice gl;
        gl.SetRendererId(c.renderer);
        SetRealGfxDevice(&gl);
        SetGfxDevice(&gl);
        s_LightingTestDraws = 0;
        const Result r = Render({prepass, forwardOnly, prepass});
        const size_t baseDepthClears = gl.Matching("clear 7 0 0 0 0").size();
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        ASSERT_NE(nullptr, r.depth) << c.renderer;
        EXPECT_STREQ(c.depth, r.depth->GetName()) << c.renderer;
        EXPECT_EQ(c.copied, r.copied) << c.renderer;
        // The two pre-pass objects: base and final pass, and on ES 2 the base pass once more.
        EXPECT_EQ(c.draws, s_LightingTestDraws) << c.renderer;
        EXPECT_EQ(1u, r.forward);
        EXPECT_EQ(c.renderer == kGfxRendererOpenGLES20 ? 2u : 1u, baseDepthClears) << c.renderer;
        m_Stack.GetState().ReleaseTextures();
    }
}

// The forward objects' depth goes into the depth buffer through their shadow-caster
// passes, behind a bias of 1 on a device that asks for one on repeated depth draws.
TEST_F(PrePassRenderLoopTest, ForwardObjectsDrawTheirDepthWithTheBiasTheDeviceAsks)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Material* forwardOnly = MakeMaterial("Test/ForwardCaster", {"ForwardBase", "ShadowCaster"});
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedSampling = caps.canSampleDepthSurfaces;
    const bool savedBias = caps.wantsDepthBiasOnRepeatedDepthDraws;
    caps.canSampleDepthSurfaces = true;
    camera->SetDepthTextureMode(1);
    struct Case
    {
        bool wantsBias;
        std::vector<std::string> biases;
    } cases[] = {
        // The pre-pass object's base pass comes first, then the forward object's depth
        // under the bias, which is back at 0 after it (before the final pass).
        {true, {"bias 1 0 after 1 draws", "bias 0 0 after 2 draws"}},
        {false, {"bias 0 0 after 2 draws"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wantsBias);
        caps.wantsDepthBiasOnRepeatedDepthDraws = c.wantsBias;
        DepthBiasDevice biased;
        SetRealGfxDevice(&biased);
        SetGfxDevice(&biased);
        s_LightingTestDraws = 0;
        const Result r = Render({prepass, forwardOnly});
        const std::vector<std::string> biases = biased.Matching("bias");
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        EXPECT_TRUE(r.drew);
        EXPECT_EQ(1u, r.forward);
        EXPECT_EQ(c.biases, biases);
        m_Stack.GetState().ReleaseTextures();
    }
    camera->SetDepthTextureMode(0);
    caps.canSampleDepthSurfaces = savedSampling;
    caps.wantsDepthBiasOnRepeatedDepthDraws = savedBias;
}

// A forward object's depth is drawn with the caster pass the depth pass takes for it:
// its own sub-shader's, else the first caster of the sub-shaders that follow (a fallback
// shader's).
TEST_F(PrePassRenderLoopTest, ForwardObjectsDrawTheirDepthWithAFallbackCasterPass)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Material* fallbackCaster = MakeMaterial("Test/FallbackCaster", {"ForwardBase"}, {"ShadowCaster"});
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedSampling = caps.canSampleDepthSurfaces;
    const bool savedBias = caps.wantsDepthBiasOnRepeatedDepthDraws;
    caps.canSampleDepthSurfaces = true;
    caps.wantsDepthBiasOnRepeatedDepthDraws = true;
    camera->SetDepthTextureMode(1);
    DepthBiasDevice biased;
    SetRealGfxDevice(&biased);
    SetGfxDevice(&biased);
    s_LightingTestDraws = 0;
    const Result r = Render({prepass, fallbackCaster});
    const std::vector<std::string> biases = biased.Matching("bias");
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    EXPECT_TRUE(r.drew);
    EXPECT_EQ(1u, r.forward);
    EXPECT_EQ((std::vector<std::string>{"bias 1 0 after 1 draws", "bias 0 0 after 2 draws"}), biases);
    camera->SetDepthTextureMode(0);
    caps.canSampleDepthSurfaces = savedSampling;
    caps.wantsDepthBiasOnRepeatedDepthDraws = savedBias;
}

// The base-pass depth draws the passes of the shader's own pre-pass sub-shader, whatever
// sub-shader the record names (a replacement shader's choice).
TEST_F(PrePassRenderLoopTest, TheBasePassDepthDrawsThePathsOwnSubShader)
{
    Material* prepass = MakeMaterial("Test/PrePassTwoSubShaders", {"PrePassBase", "PrePassFinal"}, {"PrePassBase", "PrePassBase"});
    SharedRenderData* shared = MakeLightingTestNodes({prepass});
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
    shared->Release();
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    dynamic_array<RenderObjectData> objects(loop->GetOpaqueObjects());
    ASSERT_EQ(1u, objects.size());
    for (int32_t named : {-1, 1})
    {
        objects[0].subShaderIndex = named;
        s_LightingTestDraws = 0;
        EXPECT_NE(nullptr, PrePassRenderBasePassDepth(*loop, objects, *GetDefaultPassContextPtr()));
        EXPECT_EQ(1, s_LightingTestDraws) << "record's sub-shader " << named;
        m_Stack.GetState().ReleaseTextures();
    }
    ReleaseCameraRenderLoop(camera->GetRenderLoop());
}

TEST_F(PrePassRenderLoopTest, DepthNormalsAreClearedBeforeTheCombine)
{
    ScriptMapper* mapper = GetScriptMapper();
    ScriptMapper* own = nullptr;
    if (mapper == nullptr)
    {
        own = NewTestObject<ScriptMapper>();
        GetManagerContext().SetManager(4, own);
        mapper = own;
    }
    Shader* combine = BuildLightingTestShader("Hidden/Internal-CombineDepthNormals", {nullptr});
    m_Shaders.push_back(combine);
    mapper->SetShaderName(EngineString("Hidden/Internal-CombineDepthNormals"), combine->GetInstanceID());
    camera->SetDepthTextureMode(2);
    const Result r = Render({});
    ASSERT_NE(nullptr, r.depthNormals);
    EXPECT_STREQ("Camera DepthNormals", r.depthNormals->GetName());
    EXPECT_FALSE(device.Matching("clear 1 0.5 0.5 1 1").empty());
    camera->SetDepthTextureMode(0);
    if (own != nullptr)
    {
        GetManagerContext().SetManager(4, nullptr);
        DestroyObjectImmediate(own);
    }
}

TEST_F(PrePassRenderLoopTest, WithoutItsBuffersEveryObjectGoesForward)
{
    Material* prepass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    SetRenderBufferManager(nullptr);
    const Result r = Render({prepass, prepass});
    SetRenderBufferManager(&pool);
    EXPECT_FALSE(r.drew);
    EXPECT_EQ(2u, r.forward);
    EXPECT_EQ(0, s_LightingTestDraws);
    EXPECT_TRUE(events.empty());
}

TEST(PrePassSortTest, EqualDistancesTakeTheLargerDrawOrderFirst)
{
    RenderNode nodes[3];
    for (RenderNode& node : nodes)
    {
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
    }
    nodes[0].drawOrder = 1;
    nodes[1].drawOrder = 5;
    RenderObjectData records[3] = {};
    for (uint32_t i = 0; i < 3; ++i)
    {
        records[i].nodeIndex = i;
        records[i].sortDistance = -4.0f;
    }
    records[2].sortDistance = -1.0f;
    SortPrePassRecords(records, records + 3, nodes, false);
    // The larger distance first, then among equal distances the larger draw order.
    EXPECT_EQ(2u, records[0].nodeIndex);
    EXPECT_EQ(1u, records[1].nodeIndex);
    EXPECT_EQ(0u, records[2].nodeIndex);
}

// The deferred shading path: the order of its camera events, its G-buffer targets and
// clears, the classification of objects into the G-buffer or the forward list, the
// G-buffer sort, the reflection probe order, and its falls back to the forward loop.

#include "Runtime/cameras/DeferredShading.h"

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/PrePassRenderLoop.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
RenderObjectData MakeRecord(Shader* shader, uint32_t node, float viewDepth)
{
    RenderObjectData r{};
    r.shader = shader;
    r.nodeIndex = node;
    r.subShaderIndex = -1;
    r.viewDepth = viewDepth;
    r.sortDistance = -viewDepth * viewDepth;
    return r;
}
} // namespace

class DeferredShadingTest : public LightingPathTest
{
protected:
    // Renders the path over the materials' nodes; the forward list it hands back.
    bool Render(const std::vector<Material*>& materials, dynamic_array<RenderObjectData>& forward, CullResults* results = nullptr,
        const std::function<void(SharedRenderData&)>& adjust = {})
    {
        SharedRenderData* shared = MakeLightingTestNodes(materials);
        if (adjust)
            adjust(*shared);
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
        shared->Release();
        loop->Setup(false, false);
        loop->BuildObjectLists(nullptr, 0);
        CullResults own;
        RenderTexture* depth = nullptr;
        RenderTexture* depthNormals = nullptr;
        bool made = false;
        events.clear();
        device.log.clear();
        const bool drew = RenderDeferredShading(*loop, loop->GetOpaqueObjects(), forward, results != nullptr ? *results : own, depth, depthNormals, made);
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        m_Stack.GetState().ReleaseTextures();
        return drew;
    }
};

TEST_F(DeferredShadingTest, CameraEventsFireInTheirOrderAlsoWithNothingToDraw)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    struct Case
    {
        bool hdr, reflections, objects;
        std::vector<int32_t> events;
    } cases[] = {
        {false, true, true, {4, 5, 21, 22, 6, 7, 8, 9}},
        {false, true, false, {4, 5, 21, 22, 6, 7, 8, 9}},
        {true, true, true, {4, 5, 21, 22, 6, 7, 8, 9}},
        {false, false, true, {4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hdr " << c.hdr << " reflections " << c.reflections << " objects " << c.objects);
        if (c.reflections)
            SetBuiltinShader(kBuiltinShaderDeferredReflections, 2);
        else
            GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
        camera->SetAllowHDR(c.hdr);
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        s_LightingTestDraws = 0;
        EXPECT_TRUE(Render(c.objects ? std::vector<Material*>{deferred, deferred} : std::vector<Material*>{}, forward));
        EXPECT_EQ(c.events, events);
        EXPECT_TRUE(forward.empty());
        EXPECT_EQ(c.objects ? 2 : 0, s_LightingTestDraws);
        // The G-buffer targets 0-3 (2 in HDR, without the camera target) are cleared.
        EXPECT_FALSE(device.Matching("clear 7 0 0 0 0").empty());
        // Every G-buffer draw writes the object stencil under mask 0xCF.
        for (const std::string& line : device.Matching("stencil 1 FF CF"))
        {
            EXPECT_EQ("stencil 1 FF CF 8 2 0 0 ref C0", line);
        }
        EXPECT_EQ(c.objects, !device.Matching("stencil 1 FF CF").empty());
        // The reflections blend into G-buffer target 3 starts its surface state over
        // before its quad; nothing else here resets it (no light renders a map).
        const std::vector<std::string> resets = device.Matching("reset surface state");
        ASSERT_EQ(c.reflections ? 1u : 0u, resets.size());
        if (c.reflections)
        {
            const auto resetAt = std::find(device.log.begin(), device.log.end(), resets[0]);
            EXPECT_NE(device.log.end(), std::find(resetAt, device.log.end(), std::string("quad")));
        }
    }
}

// Both lighting paths hand the XR device the camera's normalised viewport before their
// first pass draws, as the forward loop does before its opaque objects.
TEST_F(DeferredShadingTest, BothPathsHandTheXRDeviceTheCameraViewport)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    camera->SetNormalizedViewportRect(Rectf{0.25f, 0.0f, 0.5f, 1.0f});
    CameraTestXRDevice xr;
    for (bool deferred : {true, false})
    {
        SCOPED_TRACE(deferred ? "deferred" : "pre-pass");
        xr.viewportRects.clear();
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        if (deferred)
            Render({}, forward);
        else
        {
            SharedRenderData* shared = MakeLightingTestNodes({});
            CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
            shared->Release();
            CullResults results;
            RenderTexture* depth = nullptr;
            RenderTexture* depthNormals = nullptr;
            bool copied = false;
            ASSERT_TRUE(DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, depth, depthNormals, copied));
            ReleaseCameraRenderLoop(camera->GetRenderLoop());
            m_Stack.GetState().ReleaseTextures();
        }
        ASSERT_EQ(1u, xr.viewportRects.size());
        EXPECT_EQ(0.25f, xr.viewportRects[0].x);
        EXPECT_EQ(0.5f, xr.viewportRects[0].width);
    }
}

// The pass that clears the G-buffer (or the legacy normals buffer) wipes its depth, so
// the headset's mask is drawn after that clear and before the first camera event of
// the pass: in HDR too, where the camera target's clear drew one that the G-buffer's
// clear then removed.
TEST_F(DeferredShadingTest, TheHeadsetsMaskIsDrawnIntoTheClearedGBufferBeforeItsObjects)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    Material* deferredMaterial = MakeMaterial("Test/Deferred", {"Deferred"});
    CameraTestXRDevice xr;
    struct Case
    {
        const char* what;
        bool deferred, hdr;
    } cases[] = {
        {"deferred", true, false},
        {"deferred HDR", true, true},
        {"pre-pass", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        camera->SetAllowHDR(c.hdr);
        // For each mask: whether the pass's clear was done and no camera event yet fired.
        std::vector<bool> masksBeforeObjects;
        xr.onOcclusionMesh = [&] {
            const bool cleared = std::find(device.log.begin(), device.log.end(), std::string("clear 7 0 0 0 0")) != device.log.end();
            masksBeforeObjects.push_back(cleared && events.empty());
        };
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        if (c.deferred)
            EXPECT_TRUE(Render({deferredMaterial}, forward));
        else
        {
            SharedRenderData* shared = MakeLightingTestNodes({});
            CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
            shared->Release();
            CullResults results;
            RenderTexture* depth = nullptr;
            RenderTexture* depthNormals = nullptr;
            bool copied = false;
            events.clear();
            device.log.clear();
            ASSERT_TRUE(DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, depth, depthNormals, copied));
            ReleaseCameraRenderLoop(camera->GetRenderLoop());
            m_Stack.GetState().ReleaseTextures();
        }
        EXPECT_EQ(1, std::count(masksBeforeObjects.begin(), masksBeforeObjects.end(), true));
        xr.onOcclusionMesh = nullptr;
    }
}

// A camera given its own depth buffer (Camera.SetTargetBuffers) draws the G-buffer and
// the lights against that buffer, leaves its colour target bound with it, and samples
// that buffer as the camera depth texture; only the reflections keep the target's own.
TEST_F(DeferredShadingTest, ASeparateDepthBufferIsTheDepthOfTheGBufferAndTheLights)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    camera->SetAllowHDR(false);
    RenderTexture* depthTexture = NewTestObject<RenderTexture>();
    depthTexture->SetWidth(64);
    depthTexture->SetHeight(64);
    depthTexture->SetDepthFormat(2);
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(depthTexture->Create());
    RenderSurfaceBase* color = target->GetColorSurface();
    RenderSurfaceBase* separate = depthTexture->GetDepthSurface();
    RenderTexture* owners[1] = {target};
    camera->SetTargetBuffers(1, &color, owners, separate, depthTexture);
    camera->SetCurrentTargetTexture(target);
    struct Bind
    {
        uint32_t count;
        RenderSurfaceBase* color;
        RenderSurfaceBase* depth;
    };
    std::vector<Bind> binds;
    device.onTargets = [&](const RenderTargetSetup& setup) { binds.push_back(Bind{setup.colorCount, setup.color[0], setup.depth}); };
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    EXPECT_TRUE(Render({deferred}, forward));
    device.onTargets = nullptr;
    // G-buffer targets 0-3 together, then every later bind but the camera's own colour
    // clear: with the separate buffer.
    const auto gbuffer = std::find_if(binds.begin(), binds.end(), [](const Bind& b) { return b.count == 4; });
    ASSERT_NE(binds.end(), gbuffer);
    for (auto it = gbuffer; it != binds.end(); ++it)
    {
        SCOPED_TRACE(testing::Message() << "bind " << (it - binds.begin()) << " of " << binds.size());
        EXPECT_EQ(separate, it->depth);
    }
    ASSERT_FALSE(binds.empty());
    EXPECT_EQ(color, binds.back().color);
    const int32_t depthIndex = Context().properties.FindProperty(DeferredShadingNames::CameraDepthTexture.index, kShaderPropTexture);
    ASSERT_GE(depthIndex, 0);
    EXPECT_EQ(int32_t(separate->textureID), Context().properties.GetTextureEntry(depthIndex).textureID);
    camera->ResetTargetBuffers();
    camera->SetTargetTexture(target);
    camera->SetCurrentTargetTexture(target);
    DestroyObjectImmediate(depthTexture);
}

TEST_F(DeferredShadingTest, ClearFlagsNothingKeepDepthAndStencilOfTheGBuffer)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    camera->SetAllowHDR(false);
    camera->SetClearFlags(4);
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    ASSERT_TRUE(Render({deferred}, forward));
    EXPECT_TRUE(device.Matching("clear 7").empty());
    EXPECT_EQ(1u, device.Matching("clear 1 0 0 0 0").size());
}

TEST_F(DeferredShadingTest, WithoutItsMaterialOrATargetEveryObjectGoesForward)
{
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    // No deferred shading material: nothing drawn here, no event, all forward.
    EXPECT_FALSE(Render({deferred, deferred}, forward));
    EXPECT_EQ(2u, forward.size());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(0, s_LightingTestDraws);

    // No texture pool: the G-buffer cannot be made.
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetRenderBufferManager(nullptr);
    forward.clear();
    EXPECT_FALSE(Render({deferred}, forward));
    SetRenderBufferManager(&pool);
    EXPECT_EQ(1u, forward.size());
    EXPECT_TRUE(events.empty());
}

TEST_F(DeferredShadingTest, TheForwardLoopDrawsWhatTheDeferredPathCannot)
{
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    Material* forwardOnly = MakeMaterial("Test/Forward", {"ForwardBase"});
    SharedRenderData* shared = MakeLightingTestNodes({deferred, forwardOnly, deferred});
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    struct Case
    {
        bool material;
        int draws;
    } cases[] = {
        // Without the material the deferred objects' passes are not forward passes:
        // only the forward object draws, and nothing is lost silently.
        {false, 1},
        {true, 3},
    };
    for (const Case& c : cases)
    {
        if (c.material)
            SetBuiltinShader(kBuiltinShaderDeferred, 2);
        shared->AddRef();
        CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        CullResults results;
        s_LightingTestDraws = 0;
        events.clear();
        CameraRenderLoop::Run(handle, kRenderPathDeferred, results, nullptr, false);
        EXPECT_EQ(c.draws, s_LightingTestDraws) << c.material;
        EXPECT_EQ(c.material, !events.empty());
        ReleaseCameraRenderLoop(handle);
        m_Stack.GetState().ReleaseTextures();
    }
    shared->Release();
}

// A camera's render starts the per-object light lists for its path: the deferred paths
// list only what their forward loops draw (the transparent objects, those without the
// path's pass, and under a mixed main light the probe-lit ones deferred shading sends
// forward); forward, and a deferred path that fell back, list every object.
TEST_F(DeferredShadingTest, EachPathListsTheLightsOfWhatItsForwardLoopsDraw)
{
    // A lit shader with both a forward and a deferred pass, as the forward loop draws
    // what a deferred path hands back.
    Material* lit = MakeMaterial("Test/Lit", {"ForwardBase", "Deferred"});
    Material* prePass = MakeMaterial("Test/PrePass", {"PrePassBase", "PrePassFinal"});
    Material* forwardOnly = MakeMaterial("Test/Forward", {"ForwardBase"});
    camera->SetAllowHDR(false);
    GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
    // A mixed sun (subtractive: lightmap usage 1) that lights every node.
    CullResults results;
    SharedLightData* sun = QUARN_NEW(SharedLightData, kMemRenderer)();
    sun->m_Type = kLightDirectional;
    sun->m_CullingMask = ~0u;
    sun->m_BakingOutput.isBaked = true;
    sun->m_BakingOutput.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingSubtractive};
    sun->Precalc();
    ASSERT_EQ(1, sun->GetLightmapUsage());
    ActiveLight& main = results.activeLights.lights.emplace_back();
    main.light = sun;
    main.lightType = kLightDirectional;
    main.lightmappingClass = 1;
    main.visible = 1;
    main.luminance = 1.0f;
    results.activeLights.hasMainLight = true;
    results.activeLights.groupCounts[ActiveLights::kDirectional] = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t targets = caps.maxMRTs;
    caps.maxMRTs = 8;
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    struct Case
    {
        const char* name;
        int32_t path;
        int32_t builtinShader;
        bool listed[5];
    } cases[] = {
        {"deferred shading", kRenderPathDeferred, kBuiltinShaderDeferred, {false, true, true, true, true}},
        {"deferred shading without its material", kRenderPathDeferred, -1, {true, true, true, true, true}},
        {"light pre-pass", kRenderPathPrePass, kBuiltinShaderLegacyDeferred, {true, false, true, true, true}},
        {"forward", kRenderPathForward, -1, {true, true, true, true, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int32_t type : {kBuiltinShaderDeferred, kBuiltinShaderLegacyDeferred})
            GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(type).m_Shader = 0;
        if (c.builtinShader >= 0)
            SetBuiltinShader(c.builtinShader, 2);
        // Nodes: 0 opaque, 1 opaque pre-pass, 2 lit in a transparent queue, 3 forward
        // only, 4 opaque and lit by the scene's light probes.
        SharedRenderData* shared = MakeLightingTestNodes({lit, prePass, lit, forwardOnly, lit});
        shared->nodes.GetNode(2).materials[0].customRenderQueue = 3000;
        shared->nodes.GetNode(4).rendererData.probeFlags = 1;
        shared->lightProbeContext.flags = 1;
        CopyActiveLights(results.activeLights, shared->activeLights);
        CreateCameraRenderLoop(*camera, shared, handle);
        CameraRenderLoop::Run(handle, c.path, results, nullptr, false);
        const PerObjectLightLists& lists = shared->GetPerObjectLightLists();
        ASSERT_EQ(6u, lists.nodeOffsets.size());
        for (uint32_t node = 0; node < 5; ++node)
        {
            EXPECT_EQ(c.listed[node] ? 1 : 0, lists.nodeOffsets[node + 1] - lists.nodeOffsets[node]) << "node " << node;
        }
        ReleaseCameraRenderLoop(handle);
        shared->Release();
        m_Stack.GetState().ReleaseTextures();
    }
    caps.maxMRTs = targets;
    ReleaseActiveLights(results.activeLights);
}

TEST_F(DeferredShadingTest, ClassificationSendsWhatCannotBeDrawnDeferredForward)
{
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    Material* forwardOnly = MakeMaterial("Test/Forward", {"ForwardBase"});
    Shader* d = deferred->GetShader();
    Shader* f = forwardOnly->GetShader();
    SharedRenderData* shared = MakeLightingTestNodes({deferred, forwardOnly, deferred, deferred, deferred, deferred, deferred},
        {0, 1, 2, 3, 4, 5, 6});
    RenderNode* nodes = shared->nodes.GetNodes();
    // Node 1 (forward-only) receives shadows within the distance; node 3 is lightmapped.
    nodes[1].rendererData.flags |= 1;
    nodes[3].rendererData.lightmapIndex[0] = 2;
    dynamic_array<RenderObjectData> objects(kMemTempAlloc);
    for (uint32_t i = 0; i < 7; ++i)
        objects.push_back(MakeRecord(i == 1 ? f : d, i, 5.0f));
    struct Case
    {
        int32_t shadowmaskMode;
        size_t forward;
        uint32_t drawnLayers;
    } cases[] = {
        {0, 1, 0x7Du},
        // Fewer than five targets for the shadowmask: lightmapped objects go forward.
        {2, 2, 0x75u},
    };
    for (const Case& c : cases)
    {
        DeferredClassifyInput input;
        input.nodes = nodes;
        input.shadowDistance = 10.0f;
        input.shadowmaskMode = c.shadowmaskMode;
        input.lightsExcludedLayers = ~0u;
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        DeferredClassifyOutput out(kMemTempAlloc);
        ClassifyDeferredObjects(objects, input, forward, out);
        EXPECT_EQ(c.forward, forward.size());
        EXPECT_TRUE(out.forwardReceivers);
        EXPECT_EQ(1u, out.forwardFlags[1]);
        EXPECT_EQ(c.drawnLayers, out.drawnLayers);
        // Receiver bounds: node 1's box.
        EXPECT_FLOAT_EQ(0.5f, out.receiverMin.x);
        EXPECT_FLOAT_EQ(1.5f, out.receiverMax.x);
        // Only the first four drawn layers that lights exclude get stencil bits.
        EXPECT_EQ(3, out.stencilMap.stencilBit[0]);
        EXPECT_EQ(-1, out.stencilMap.stencilBit[1]);
        EXPECT_EQ(-1, out.stencilMap.stencilBit[6]);
    }
    shared->Release();
}

TEST(DeferredSortTest, StaticBatchesLeadAndNearerObjectsComeFirst)
{
    SharedRenderData* shared = QUARN_NEW(SharedRenderData, kMemTempJobAlloc)();
    dynamic_array<RenderNode>& nodes = shared->nodes.GetNodeArray();
    nodes.resize_uninitialized(4);
    for (RenderNode& node : nodes)
    {
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
    }
    nodes[2].rendererData.staticBatchSubMeshCount = 1;
    shared->nodes.SetNodeCount(4);
    dynamic_array<RenderObjectData> records(kMemTempAlloc);
    const float depths[4] = {8.0f, 2.0f, 30.0f, 120.0f};
    for (uint32_t i = 0; i < 4; ++i)
        records.push_back(MakeRecord(nullptr, i, depths[i]));
    SortGBufferRecords(records.begin(), records.end(), nodes.data(), true);
    // The static-batched node first, then by the distance bucket: nearer first.
    const uint32_t expected[4] = {2, 1, 0, 3};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], records[i].nodeIndex) << i;
    // A NaN distance breaks the order but the sort stays inside the records.
    dynamic_array<RenderObjectData> many(kMemTempAlloc);
    for (uint32_t i = 0; i < 500; ++i)
    {
        RenderObjectData r = MakeRecord(nullptr, i % 4, float(i % 7));
        if (i % 3 == 0)
            r.sortDistance = std::numeric_limits<float>::quiet_NaN();
        many.push_back(r);
    }
    SortGBufferRecords(many.begin(), many.end(), nodes.data(), false);
    EXPECT_EQ(500u, many.size());
    shared->Release();
}

TEST(ReflectionProbeOrderTest, LessImportantAndLargerProbesDrawFirst)
{
    ReflectionProbeDrawInfo small{1, Vector3f(1, 1, 1)};
    ReflectionProbeDrawInfo large{1, Vector3f(4, 1, 1)};
    ReflectionProbeDrawInfo background{0, Vector3f(0.5f, 0.5f, 0.5f)};
    EXPECT_TRUE(CompareReflectionProbes(&large, &small));
    EXPECT_FALSE(CompareReflectionProbes(&small, &large));
    EXPECT_TRUE(CompareReflectionProbes(&background, &large));
    // A missing probe counts as importance 1.
    EXPECT_TRUE(CompareReflectionProbes(&background, nullptr));
    const float blends[][2] = {{0.0f, 0.001f}, {-2.0f, 0.001f}, {0.001f, 0.001f}, {0.5f, 0.5f}};
    for (const auto& b : blends)
        EXPECT_EQ(b[1], ReflectionProbeBlendDistanceValue(b[0])) << b[0];
}

TEST_F(DeferredShadingTest, BothPathsTakeTheShadowSphereAndTheAmbientColourForTheirLights)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    camera->SetAllowHDR(false);
    camera->SetFar(1000.0f);
    RenderSettings& settings = GetWritableRenderSettings();
    const ColorRGBA stored = settings.m_AmbientSkyColor;
    settings.m_AmbientSkyColor = ColorRGBA(0.5f, 1.0f, 2.0f, 0.25f);
    static int s_Space = 0;
    SetActiveColorSpaceQuery([] { return s_Space; });
    struct Case
    {
        bool deferred;
        int space;
        // quarn_Ambient's RGB: made linear in a linear project, alpha as stored.
        float ambient[3];
        // quarn_LightmapFade after the path: the fade over the last fifth of the
        // distance 10 before the sphere's radius 8 (the pre-pass path ends its lights
        // with (F.x, F.y, 1, 1)).
        float lightmapFade[4];
    } cases[] = {
        {true, 0, {0.5f, 1.0f, 2.0f}, {0.0f, 100.0f, 0.5f, -3.0f}},
        {true, 1, {0.214041f, 1.0f, 4.594794f}, {0.0f, 100.0f, 0.5f, -3.0f}},
        {false, 1, {0.214041f, 1.0f, 4.594794f}, {0.0f, 100.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.deferred ? "deferred" : "pre-pass") << " colour space " << c.space);
        s_Space = c.space;
        CullResults results;
        results.shadowCullingData = static_cast<ShadowCullingInput*>(MallocWithLabel(sizeof(ShadowCullingInput), 16, kMemTempJobAlloc));
        ShadowCullingInput& input = *new (results.shadowCullingData) ShadowCullingInput();
        input.useSphere = true;
        input.sphereCenter = Vector3f(1.0f, 2.0f, 3.0f);
        input.sphereRadius = 8.0f;
        input.shadowDistance = 10.0f;
        BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
        std::memset(builtins.vectors[44], 0, sizeof(builtins.vectors[44]));
        std::memset(builtins.vectors[62], 0, sizeof(builtins.vectors[62]));
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        if (c.deferred)
            Render({}, forward, &results);
        else
        {
            SharedRenderData* shared = MakeLightingTestNodes({});
            CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
            shared->Release();
            RenderTexture* depth = nullptr;
            RenderTexture* depthNormals = nullptr;
            bool copied = false;
            DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, depth, depthNormals, copied);
            ReleaseCameraRenderLoop(camera->GetRenderLoop());
            m_Stack.GetState().ReleaseTextures();
        }
        const float* center = builtins.vectors[62];
        EXPECT_EQ((std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}), std::vector<float>(center, center + 4));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.ambient[i], builtins.vectors[44][i], 1e-5f) << i;
        EXPECT_EQ(0.25f, builtins.vectors[44][3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.lightmapFade[i], builtins.vectors[45][i], 1e-4f) << i;
    }
    SetActiveColorSpaceQuery(nullptr);
    settings.m_AmbientSkyColor = stored;
}

TEST_F(DeferredShadingTest, ObjectsLitByProbesOrLightmapsLeaveTheSimpleProbesStencilBitClear)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    camera->SetAllowHDR(false);
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    // Node 0 samples the ambient probe, node 1 uses the scene's probes (mode 6), node 2
    // has a static lightmap, node 3 a realtime one (mode 0).
    ASSERT_TRUE(Render({deferred, deferred, deferred, deferred}, forward, nullptr, [](SharedRenderData& shared) {
        shared.lightProbeContext.flags = 3; // probes and their tetrahedra
        dynamic_array<RenderNode>& nodes = shared.nodes.GetNodeArray();
        nodes[1].rendererData.probeFlags = 1;
        nodes[2].rendererData.lightmapIndex[0] = 0;
        nodes[3].rendererData.lightmapIndex[1] = 0;
        nodes[3].rendererData.probeFlags = 1;
    }));
    EXPECT_TRUE(forward.empty());
    std::vector<std::string> refs;
    for (const std::string& line : device.Matching("stencil 1 FF CF"))
        refs.push_back(line.substr(line.size() - 2));
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ((std::vector<std::string>{"80", "80", "C0", "C0"}), refs);
}

namespace
{
// Each draw's node with the lightmap and shadow mask textures of the device's block.
struct LightmapDrawRecord
{
    uint32_t node;
    int32_t lightmap;
    int32_t shadowMask;
    bool operator==(const LightmapDrawRecord&) const = default;
};
std::vector<LightmapDrawRecord> s_DeferredLightmapDraws;
void RecordLightmapDraw(uint32_t node)
{
    const BuiltinShaderParamValues& builtins = GetGfxDevice()->GetBuiltinParamValues();
    s_DeferredLightmapDraws.push_back(
        LightmapDrawRecord{node, builtins.texEnvs[kBuiltinTexEnvLightmap].textureID, builtins.texEnvs[kBuiltinTexEnvShadowMask].textureID});
}
void LightmapSingleDraw(const RenderNodeQueue&, uint32_t node, uint32_t, int32_t)
{
    RecordLightmapDraw(node);
}
void LightmapBatchDraw(const RenderNodeQueue&, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext&, uint32_t)
{
    for (uint32_t i = 0; i < count; ++i)
        RecordLightmapDraw(items[i].nodeIndex);
}
} // namespace

// The G-buffer pass and the pre-pass final pass draw each object with its own
// lightmap; the G-buffer pass binds its shadow mask only in shadowmask mode 1 (five
// targets), the built-in white texture otherwise and for an object without a lightmap.
TEST_F(DeferredShadingTest, EachObjectDrawsWithItsOwnLightmapAndShadowMask)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    Material* material = MakeMaterial("Test/Lightmapped", {"Deferred", "PrePassBase", "PrePassFinal"});
    camera->SetAllowHDR(false);
    GetGraphicsCaps().maxMRTs = 8;
    constexpr int32_t kWhite = 7;
    device.GetBuiltinParamValues().texEnvs[kBuiltinTexEnvWhite].textureID = kWhite;
    auto adjust = [](SharedRenderData& shared) {
        SharedLightmapSettingsData* lightmaps = QUARN_NEW(SharedLightmapSettingsData, kMemDefault)();
        lightmaps->bakedTextures.push_back(LightmapTextureIDs{101, 102, 103});
        lightmaps->bakedTextures.push_back(LightmapTextureIDs{201, 202, 203});
        shared.lightmapFrameData = lightmaps;
        // Node 0 has lightmap 1, node 1 none, node 2 lightmap 0.
        dynamic_array<RenderNode>& nodes = shared.nodes.GetNodeArray();
        nodes[0].rendererData.lightmapIndex[0] = 1;
        nodes[2].rendererData.lightmapIndex[0] = 0;
        for (RenderNode& node : nodes)
        {
            node.drawCallback = LightmapSingleDraw;
            node.drawBatchCallback = LightmapBatchDraw;
        }
    };
    struct Case
    {
        bool deferred;
        bool shadowmask;
        int32_t masks[3];
    } cases[] = {
        {true, true, {203, kWhite, 103}},
        {true, false, {kWhite, kWhite, kWhite}},
        {false, false, {-1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.deferred ? "deferred" : "pre-pass") << " shadowmask " << c.shadowmask);
        CullResults results;
        results.activeLights.directionalShadowMask = c.shadowmask;
        s_DeferredLightmapDraws.clear();
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        if (c.deferred)
            ASSERT_TRUE(Render({material, material, material}, forward, &results, adjust));
        else
        {
            SharedRenderData* shared = MakeLightingTestNodes({material, material, material});
            adjust(*shared);
            CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
            shared->Release();
            loop->Setup(false, false);
            loop->BuildObjectLists(nullptr, 0);
            RenderTexture* depth = nullptr;
            RenderTexture* depthNormals = nullptr;
            bool copied = false;
            // The base pass draws first: only the final pass's draws count.
            ASSERT_TRUE(DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, depth, depthNormals, copied));
            ASSERT_EQ(6u, s_DeferredLightmapDraws.size());
            s_DeferredLightmapDraws.erase(s_DeferredLightmapDraws.begin(), s_DeferredLightmapDraws.begin() + 3);
            ReleaseCameraRenderLoop(camera->GetRenderLoop());
            m_Stack.GetState().ReleaseTextures();
        }
        ASSERT_TRUE(forward.empty());
        // The draws come in lightmap order: node 2 (lightmap 0), node 0 (lightmap 1), node 1.
        ASSERT_EQ(3u, s_DeferredLightmapDraws.size());
        const uint32_t order[3] = {2, 0, 1};
        const int32_t lightmaps[3] = {101, 201, 201};
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(order[i], s_DeferredLightmapDraws[i].node) << i;
            // An object without a lightmap leaves the last one bound (its keywords are off).
            EXPECT_EQ(lightmaps[i], s_DeferredLightmapDraws[i].lightmap) << i;
            if (c.masks[order[i]] != -1)
            {
                EXPECT_EQ(c.masks[order[i]], s_DeferredLightmapDraws[i].shadowMask) << i;
            }
        }
    }
}

namespace
{
// Every draw the nodes were asked for: "1" for a single draw, "b<count>" for a batch
// drawn without instancing, "n<count>" for one whose context does not allow dynamic
// batching, "i<count>" for an instanced one.
std::vector<std::string> s_DeferredDraws;
void SizeSingleDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    s_DeferredDraws.push_back("1");
}
void SizeBatchDraw(const RenderNodeQueue&, const DrawBatcherItem*, uint32_t count, const RenderNodeBatchContext& context, uint32_t)
{
    const char* kind = GetActiveInstancingLayout() != nullptr ? "i" : context.dynamicBatching ? "b" : "n";
    s_DeferredDraws.push_back(kind + std::to_string(count));
}
// A heap sheet with one float (which an instancing layout can carry) or with a float
// array (which it cannot); the node that takes it holds its one reference.
ShaderPropertySheet* MakeNodeSheet(bool fitsInstancing, float value)
{
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    if (fitsInstancing)
        sheet->SetFloat(FastPropertyName("_Glow").index, value);
    else
    {
        const float values[2] = {value, value};
        sheet->SetArrayProperty(FastPropertyName("_Glows").index, kShaderPropFloat, values, 2);
    }
    sheet->ComputeHash();
    return sheet;
}
} // namespace

// The G-buffer pass and both passes of the pre-pass break a batch on the nodes'
// per-object state as the forward loop does. Without instancing (the G-buffer batches
// dynamically, the pre-pass does not), a node whose property block holds other values
// is not drawn in the batch of the node before it, which would draw it with that
// node's values. An instanced batch goes on across a block its layout carries per
// instance and breaks on one it cannot carry; and a node that may not be drawn
// instanced (lit by probes, it loses its instancing bit) does not join an instanced
// batch, which the pre-pass's final pass, without a stencil byte to tell the two
// apart, would otherwise let it do.
TEST_F(DeferredShadingTest, EveryLightingPathBreaksItsBatchOnOtherPerObjectState)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderLegacyDeferred, 2);
    Material* material = MakeMaterial("Test/Blocks", {"Deferred", "PrePassBase", "PrePassFinal"});
    camera->SetAllowHDR(false);
    BuildSettings* build = NewTestObject<BuildSettings>();
    build->Reset();
    build->enableDynamicBatching = true;
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t savedCaps = caps.shaderCaps;
    const uint32_t savedSize = caps.maxConstantBufferSize;
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = 65536;
    SetupInstancingCapabilities();
    // Every pass may draw instanced, with room for eight object matrices.
    const RuntimeSubShader& subShader = material->GetShader()->GetRuntimeShader()->GetSubShader(0);
    for (RuntimePass* pass : subShader.passes)
    {
        pass->hasInstancingVariant = true;
        GpuConstantBuffer& buffer = pass->state.programs[1]->GetVariant(0)->GetMutableParameters().constantBuffers.emplace_back();
        buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
        buffer.size = 512;
        buffer.kind = 1;
        GpuValueParameter matrices{};
        matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
        matrices.arraySize = 8;
        matrices.rowCount = 4;
        matrices.columnCount = 4;
        buffer.values.push_back(matrices);
    }
    struct Case
    {
        const char* what;
        bool instanced;
        // Per node: 0 no block, 1 a block that fits the layout, 2 one that does not;
        // the value of the block is the node's index plus one.
        int blocks[2];
        // The second node samples the scene's probes.
        bool probeLit;
        // The draws of the G-buffer pass, and of the pre-pass's base pass (its final
        // pass draws the same), in sorted order.
        std::vector<std::string> gbuffer;
        std::vector<std::string> prePass;
    } cases[] = {
        // The pre-pass draws without dynamic batching: its batch callback is told so.
        {"no blocks", false, {0, 0}, false, {"b2"}, {"n2"}},
        {"another block's values", false, {0, 1}, false, {"1", "1"}, {"1", "1"}},
        {"instanced, a block the layout carries", true, {0, 1}, false, {"i2"}, {"i2"}},
        {"instanced, a block the layout cannot carry", true, {0, 2}, false, {"i1", "i1"}, {"i1", "i1"}},
        {"instanced, a node lit by probes", true, {0, 0}, true, {"1", "i1"}, {"1", "i1"}},
    };
    for (const Case& c : cases)
    {
        material->SetEnableInstancingVariants(c.instanced);
        auto adjust = [&c](SharedRenderData& shared) {
            shared.lightProbeContext.flags = 3; // probes and their tetrahedra
            dynamic_array<RenderNode>& nodes = shared.nodes.GetNodeArray();
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                RenderNode& node = nodes[i];
                // Dynamically batchable, and drawn instanced where the pass is.
                node.flags = 3;
                node.drawCallback = SizeSingleDraw;
                node.drawBatchCallback = SizeBatchDraw;
                if (i == 1 && c.probeLit)
                    node.rendererData.probeFlags = 1;
                if (c.blocks[i] == 0)
                    continue;
                ShaderPropertySheet* sheet = MakeNodeSheet(c.blocks[i] == 1, float(i + 1));
                node.rendererData.customProperties = sheet;
                node.propertySheetHashes[0] = sheet->GetHash();
                node.propertySheetHashes[1] = sheet->GetLayoutHash();
            }
        };
        for (const bool deferred : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.what << (deferred ? ", G-buffer" : ", pre-pass"));
            s_DeferredDraws.clear();
            dynamic_array<RenderObjectData> forward(kMemTempAlloc);
            CullResults results;
            if (deferred)
                ASSERT_TRUE(Render({material, material}, forward, &results, adjust));
            else
            {
                SharedRenderData* shared = MakeLightingTestNodes({material, material});
                adjust(*shared);
                CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, camera->GetRenderLoop());
                shared->Release();
                loop->Setup(false, false);
                loop->BuildObjectLists(nullptr, 0);
                RenderTexture* depth = nullptr;
                RenderTexture* depthNormals = nullptr;
                bool copied = false;
                ASSERT_TRUE(DoPrePassRenderLoop(*loop, loop->GetOpaqueObjects(), forward, results, depth, depthNormals, copied));
                ReleaseCameraRenderLoop(camera->GetRenderLoop());
                m_Stack.GetState().ReleaseTextures();
            }
            ASSERT_TRUE(forward.empty());
            std::vector<std::string> expected = deferred ? c.gbuffer : c.prePass;
            if (!deferred)
                expected.insert(expected.end(), c.prePass.begin(), c.prePass.end());
            std::sort(expected.begin(), expected.end());
            std::sort(s_DeferredDraws.begin(), s_DeferredDraws.end());
            EXPECT_EQ(expected, s_DeferredDraws);
        }
    }
    for (RuntimePass* pass : subShader.passes)
    {
        pass->state.programs[1]->GetVariant(0)->GetMutableParameters().constantBuffers.clear();
        pass->hasInstancingVariant = false;
    }
    material->SetEnableInstancingVariants(false);
    ResetInstancingCapabilities();
    caps.shaderCaps = savedCaps;
    caps.maxConstantBufferSize = savedSize;
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DestroyObjectImmediate(build);
}

// A deferred light is drawn with its occlusion mask channel and its shadowmask
// keywords: on for a mixed light baked in shadowmask mode, off for a realtime one.
TEST_F(DeferredShadingTest, ALightIsDrawnWithItsOcclusionMaskChannelAndShadowmaskKeyword)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    camera->SetAllowHDR(false);
    struct Case
    {
        bool mixedShadowmask;
        float selector[4];
    } cases[] = {{true, {0.0f, 0.0f, 1.0f, 0.0f}}, {false, {1.0f, 0.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mixedShadowmask);
        CullResults results;
        ActiveLights& lights = results.activeLights;
        ActiveLight& main = lights.lights.emplace_back();
        SharedLightData* data = QUARN_NEW(SharedLightData, kMemRenderer)();
        data->m_Type = kLightDirectional;
        data->m_CullingMask = ~0u;
        data->m_BakingOutput.occlusionMaskChannel = 2;
        data->m_BakingOutput.isBaked = c.mixedShadowmask;
        data->m_BakingOutput.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingShadowmask};
        data->Precalc();
        main.light = data;
        main.lightType = kLightDirectional;
        main.cullingMask = ~0u;
        main.visible = 1;
        lights.hasMainLight = true;
        Context().keywords.Enable(kKeywordShadowsShadowmask);
        std::vector<bool> keyword;
        std::vector<float> selector;
        device.onQuad = [&] {
            keyword.push_back(Context().keywords.IsEnabled(kKeywordShadowsShadowmask));
            const float* v = device.GetBuiltinParamValues().vectors[kBuiltinVectorOcclusionMaskSelector];
            selector.assign(v, v + 4);
        };
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        ASSERT_TRUE(Render({}, forward, &results));
        device.onQuad = nullptr;
        ReleaseActiveLights(lights);
        Context().keywords.Disable(kKeywordShadowsShadowmask);
        // The light's quad (the final pass's blit draws no quad here).
        ASSERT_FALSE(keyword.empty());
        EXPECT_EQ(c.mixedShadowmask, keyword.front());
        EXPECT_EQ(std::vector<float>(c.selector, c.selector + 4), selector);
    }
}

// A deferred light drawn as a full-screen quad is drawn with a forced culling mode
// turned off (a forced front or back cull would drop the quad); the mode is none after.
TEST_F(DeferredShadingTest, AQuadLightIsDrawnWithoutAForcedCullMode)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
    camera->SetAllowHDR(false);
    CullResults results;
    ActiveLights& lights = results.activeLights;
    ActiveLight& main = lights.lights.emplace_back();
    SharedLightData* data = QUARN_NEW(SharedLightData, kMemRenderer)();
    data->m_Type = kLightDirectional;
    data->m_CullingMask = ~0u;
    data->Precalc();
    main.light = data;
    main.lightType = kLightDirectional;
    main.cullingMask = ~0u;
    main.visible = 1;
    lights.hasMainLight = true;
    std::vector<int32_t> modes;
    device.onQuad = [&] { modes.push_back(device.GetForcedCullMode()); };
    device.SetForceCullMode(1);
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    ASSERT_TRUE(Render({}, forward, &results));
    device.onQuad = nullptr;
    const int32_t after = device.GetForcedCullMode();
    device.SetForceCullMode(-1);
    ReleaseActiveLights(lights);
    // The light's quad.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(0, modes.front());
    EXPECT_EQ(-1, after);
}

// The default reflection lights with the ambient probe of the loop's light probe
// context, LIGHTPROBE_SH on.
TEST_F(DeferredShadingTest, TheDefaultReflectionTakesTheAmbientProbe)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderDeferredReflections, 2);
    camera->SetAllowHDR(false);
    SphericalHarmonicsL2 ambient;
    ambient.SetZero();
    ambient.AddAmbientLight(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    Vector4f expected[7];
    ambient.GetShaderConstants(expected);
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    std::memset(builtins.vectors[kBuiltinVectorSHAr], 0, sizeof(float) * 4 * 7);
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    ASSERT_TRUE(Render({}, forward, nullptr, [&](SharedRenderData& shared) { shared.lightProbeContext.ambientProbe = ambient; }));
    EXPECT_EQ((std::vector<int32_t>{4, 5, 21, 22, 6, 7, 8, 9}), events);
    for (int i = 0; i < 7; ++i)
    {
        const float* v = builtins.vectors[kBuiltinVectorSHAr + i];
        EXPECT_EQ((std::vector<float>{expected[i].x, expected[i].y, expected[i].z, expected[i].w}), std::vector<float>(v, v + 4)) << i;
    }
    EXPECT_NE(0.0f, builtins.vectors[kBuiltinVectorSHAr][3]);
}

namespace
{
bool HasRun(const std::vector<std::string>& log, const std::vector<std::string>& run)
{
    return std::search(log.begin(), log.end(), run.begin(), run.end()) != log.end();
}
} // namespace

// Each enabled probe is drawn over the default reflection: as a full-view quad when its
// box holds both clip planes, as its box with front faces culled and depth Greater when
// it holds only the near plane, and through the volume-marking stencil otherwise; its
// box (without the blend distance) and blend distance reach the built-ins.
// The reflections target takes the camera's colour format: the tier's HDR mode for an
// HDR camera, else 8, else the XR eye texture's format, else 7.
TEST_F(DeferredShadingTest, TheReflectionsTargetTakesTheCameraColourFormat)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderDeferredReflections, 2);
    Material* deferred = MakeMaterial("Test/Deferred", {"Deferred"});
    GraphicsCaps& caps = GetGraphicsCaps();
    TierGraphicsSettings& tier = GetGraphicsSettingsPtr()->GetTierSettingsForWriting(caps.activeTier);
    const TierGraphicsSettings savedTier = tier;
    const bool saved8 = caps.supportsRenderTextureFormat[8];
    const bool saved22 = caps.supportsRenderTextureFormat[22];
    const bool saved2 = caps.supportsRenderTextureFormat[2];
    RenderTexture* eye = NewTestObject<RenderTexture>();
    eye->SetWidth(64);
    eye->SetHeight(64);
    eye->SetColorFormat(11);
    CameraTestXRDevice xr;
    struct Case
    {
        bool hdr, format8, xrEye;
        int32_t hdrMode;
        int32_t format;
    } cases[] = {
        {true, true, false, 2, 22},
        {true, true, false, 1, 2},
        {false, true, true, 0, 8},
        {false, false, true, 0, 11},
        // 7, the default format, which the pool makes the device's default (0).
        {false, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hdr " << c.hdr << " mode " << c.hdrMode << " format 8 " << c.format8 << " eye " << c.xrEye);
        tier.useHDR = true;
        tier.hdrMode = c.hdrMode;
        caps.supportsRenderTextureFormat[8] = c.format8;
        caps.supportsRenderTextureFormat[22] = true;
        caps.supportsRenderTextureFormat[2] = true;
        xr.eyeTexture = c.xrEye ? eye : nullptr;
        camera->SetAllowHDR(c.hdr);
        // The frame's reflections texture, as event 21 finds it.
        struct Seen
        {
            CameraStackState* state;
            int32_t format;
        } seen{&m_Stack.GetState(), -1};
        SetCameraEventObserver(
            [](void* user, int32_t event) {
                Seen& s = *static_cast<Seen*>(user);
                if (event == 21)
                    if (RenderTexture* reflections = s.state->GetBuiltinTexture(14))
                        s.format = reflections->GetColorFormat();
            },
            &seen);
        dynamic_array<RenderObjectData> forward(kMemTempAlloc);
        EXPECT_TRUE(Render({deferred}, forward));
        EXPECT_EQ(c.format, seen.format);
    }
    SetCameraEventObserver([](void* user, int32_t event) { static_cast<std::vector<int32_t>*>(user)->push_back(event); }, &events);
    xr.eyeTexture = nullptr;
    tier = savedTier;
    caps.supportsRenderTextureFormat[8] = saved8;
    caps.supportsRenderTextureFormat[22] = saved22;
    caps.supportsRenderTextureFormat[2] = saved2;
    DestroyObjectImmediate(eye);
}

TEST_F(DeferredShadingTest, TheReflectionsPassDrawsEveryEnabledProbe)
{
    SetBuiltinShader(kBuiltinShaderDeferred, 2);
    SetBuiltinShader(kBuiltinShaderDeferredReflections, 2);
    camera->SetAllowHDR(false);
    ASSERT_NE(nullptr, GetReflectionProbeManager());
    const std::vector<std::string> insideGeometry = {"stencil 1 80 FF 3 0 0 0 ref 80"};
    const std::vector<std::string> nearOnly = {"raster 1", "depth 0 5", "stencil 1 80 FF 3 0 0 0 ref 80"};
    const std::vector<std::string> marking = {"stencil 1 FF 10 8 0 0 5 ref C0"};
    const std::vector<std::string> insideVolume = {"stencil 1 90 10 3 1 1 1 ref 90"};
    struct Case
    {
        const char* name;
        Vector3f position;
        float size;
        float blend;
        int extraQuads;
        std::vector<std::string> run;
        float blendValue;
    } cases[] = {
        {"holds both planes", Vector3f(0, 0, 0), 5000.0f, 1.0f, 1, {}, 1.0f},
        {"holds the near plane", Vector3f(0, 0, -10), 10.0f, 1.0f, 0, nearOnly, 1.0f},
        {"in front of the camera", Vector3f(0, 0, 50), 2.0f, 0.0f, 0, insideVolume, 0.001f},
    };
    dynamic_array<RenderObjectData> forward(kMemTempAlloc);
    ASSERT_TRUE(Render({}, forward));
    const size_t quadsWithoutProbes = device.Matching("quad").size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* gameObject = MakeGameObject("probe");
        gameObject->GetTransformPtr()->SetPosition(c.position);
        auto* probe = static_cast<ReflectionProbe*>(AddComponent(*gameObject, &ReflectionProbe::s_TypeRecord, nullptr, nullptr));
        probe->m_BoxSize = Vector3f(c.size, c.size, c.size);
        probe->m_BlendDistance = c.blend;
        ASSERT_EQ(1u, GetReflectionProbeManager()->GetEnabledProbes().size());
        BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
        ASSERT_TRUE(Render({}, forward));
        EXPECT_EQ(quadsWithoutProbes + size_t(c.extraQuads), device.Matching("quad").size());
        if (!c.run.empty())
        {
            EXPECT_TRUE(HasRun(device.log, c.run));
        }
        EXPECT_EQ(c.run == insideVolume, HasRun(device.log, marking));
        const float h = c.size * 0.5f;
        const float* boxMin = builtins.vectors[kBuiltinVectorSpecCube0BoxMin];
        EXPECT_EQ((std::vector<float>{c.position.x - h, c.position.y - h, c.position.z - h, 1.0f}), std::vector<float>(boxMin, boxMin + 4));
        EXPECT_EQ(c.blendValue, builtins.vectors[kBuiltinVectorSpecCube1ProbePosition][3]);
        DestroyObjectImmediate(gameObject);
    }
    EXPECT_FALSE(HasRun(device.log, insideGeometry)) << "the default reflection quad waits for a default texture of the scene's own";

    // With a default reflection texture of the scene's own, one quad over the deferred
    // geometry's stencil bit draws it first.
    Texture2D* reflection = NewTestObject<Texture2D>();
    GetReflectionProbeManager()->SetDefaultTexture(reflection->GetInstanceID(), 1.0f);
    ASSERT_TRUE(Render({}, forward));
    GetReflectionProbeManager()->SetDefaultTexture(0, 1.0f);
    EXPECT_EQ(quadsWithoutProbes + 1, device.Matching("quad").size());
    EXPECT_TRUE(HasRun(device.log, {"depth 0 8", "stencil 1 80 FF 3 0 0 0 ref 80"}));
    DestroyObjectImmediate(reflection);
}

// The tree imposter atlas: its texture layout, the 0.1-degree re-render rule, the
// imposter camera's placement and the pitch factors, and where the imposters are drawn.
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TreeImposterAtlas.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{
// Radians per degree. The angles passed to the atlas functions in these tests are radians, so
// tolerances and cases given in degrees are multiplied by this first.
constexpr float kDegree = 3.14159265f / 180.0f;

// Aspects 0.5 and 2: 386 texels, 512 wide (386 is 130 past 256, 126 short of 512); one
// of aspect 1: 257 texels, 256 wide.
TEST(TreeImposterAtlasTest, TheLayoutTakesTheNearestPowerOfTwo)
{
    // The expected numbers imply 256 texels per unit of aspect, held at 256 for the aspect of 2,
    // plus one texel per prototype: 128 + 256 + 2 = 386. A single prototype of aspect 1 gives 256
    // + 1 = 257.
    const TreeImposterLayout two = ComputeTreeImposterLayout({0.5f, 2.0f});
    EXPECT_EQ(512, two.width);
    ASSERT_EQ(2u, two.rects.size());
    EXPECT_FLOAT_EQ(1.0f / 512.0f, two.rects[0].x);
    // The second rectangle starts where the first one's 128 texels end, as a fraction of the 386
    // laid out and not of the 512 allocated. One texel of the real texture is then added as an
    // inset, giving about 0.3336.
    EXPECT_FLOAT_EQ(128.0f / 386.0f + 1.0f / 512.0f, two.rects[1].x);
    // The width loses two real texels, one for each side, so that neighbouring imposters keep a
    // gap: 256/386 - 2/512 is about 0.6593.
    EXPECT_FLOAT_EQ(256.0f / 386.0f - 2.0f / 512.0f, two.rects[1].width);
    EXPECT_EQ(1.0f, two.rects[1].height);
    EXPECT_EQ(256, ComputeTreeImposterLayout({1.0f}).width);
    // With no prototypes the width is 0, not the smallest power of two, so a caller can tell that
    // there is nothing to allocate.
    EXPECT_EQ(0, ComputeTreeImposterLayout({}).width);
    std::vector<float> many(20, 1.0f);
    // Twenty prototypes need 20 * 257 = 5140 texels. The nearest power of two would be 4096, so
    // this result comes from the upper limit and not from the rounding.
    EXPECT_EQ(2048, ComputeTreeImposterLayout(many).width) << "at most 2048";
}

// The probes are half and twice the threshold (0.05 and 0.2 degrees), which keeps float rounding
// at exactly 0.1 degrees out of the result. Both components and both directions of turning are
// covered.
TEST(TreeImposterAtlasTest, OnlyTurnsOfATenthOfADegreeOrMoreRender)
{
    const Vector2f stored(0.3f, 1.0f);
    EXPECT_TRUE(ImposterAnglesUnchanged(stored, Vector2f(0.3f + 0.05f * kDegree, 1.0f)));
    EXPECT_FALSE(ImposterAnglesUnchanged(stored, Vector2f(0.3f + 0.2f * kDegree, 1.0f)));
    EXPECT_FALSE(ImposterAnglesUnchanged(stored, Vector2f(0.3f, 1.0f - 0.2f * kDegree)));
    // The difference has to be taken modulo a full turn. A plain subtraction would see 360 degrees
    // here and render again for an unchanged view.
    EXPECT_TRUE(ImposterAnglesUnchanged(stored, Vector2f(0.3f + 2.0f * 3.14159265f, 1.0f))) << "a full turn";
    // Infinity works as a stored value that matches no real angle, so the comparison must report a
    // change even though wrapping an infinite difference has no meaningful result.
    EXPECT_FALSE(ImposterAnglesUnchanged(Vector2f(INFINITY, INFINITY), stored)) << "never rendered";
}

TEST(TreeImposterAtlasTest, TheCameraBacksOffFromThePrototypeAndThePitchSetsTheFactors)
{
    PreparedTreePrototype prototype;
    prototype.m_BillboardHeight = 10.0f;
    prototype.m_BillboardWidth = 4.0f;
    prototype.m_BillboardTop = 10.0f;
    prototype.m_BillboardAspect = 0.4f;
    const ImposterCameraPlacement placement = ComputeImposterCameraPlacement(prototype, Vector3f(0, 0, 1));
    // The camera aims at the middle of the billboard: top 10 less half the height of 10 gives y =
    // 5.
    EXPECT_FLOAT_EQ(5.0f, placement.position.y);
    // The view direction is +z, so a negative z puts the camera behind the prototype, looking at
    // it.
    EXPECT_FLOAT_EQ(-28.0f, placement.position.z);
    // The orthographic size is half the visible height, so 5 makes the 10-unit billboard fill the
    // rectangle vertically. The aspect of 0.4 then matches its width of 4.
    EXPECT_FLOAT_EQ(5.0f, placement.orthographicSize);
    EXPECT_FLOAT_EQ(0.4f, placement.aspect);

    struct Case
    {
        float degrees, curve, fade;
    };
    // The curve factor is 1 - cos(pitch): 0 when level, about 0.577 at 65 degrees and 1 straight
    // down. The fade factor is still at its floor of 0.1 at 30 degrees, reaches 0.5 at 65 and 1 at
    // 90. The case of -30 shows that looking up yields the same values as looking down.
    for (const Case& c : {Case{0, 0, 0.1f}, Case{90, 1, 1}, Case{65, 1 - std::cos(65 * kDegree), 0.5f}, Case{-30, 1 - std::cos(30 * kDegree), 0.1f}})
    {
        // Both start at -1, which no case expects, so an output that the function leaves unwritten
        // fails the check.
        float curve = -1, fade = -1;
        ComputeImposterViewAngleFactors(c.degrees * kDegree, curve, fade);
        EXPECT_NEAR(c.curve, curve, 1e-5f) << c.degrees;
        EXPECT_NEAR(c.fade, fade, 1e-5f) << c.degrees;
    }
}

// The atlas keeps its prototypes' rectangles as terrain memory, as laid out.
TEST(TreeImposterAtlasTest, TheAtlasRectanglesAreTerrainMemory)
{
    // The store is filled before the atlas is built because the constructor lays out the
    // rectangles from the prepared prototypes. Being declared first, it also outlives the atlas
    // that was given it.
    TreeInstanceStore store;
    for (float aspect : {0.5f, 2.0f})
    {
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_BillboardAspect = aspect;
    }
    TreeImposterAtlas atlas(store);
    EXPECT_EQ(kMemTerrain, atlas.GetRects().get_memory_label());
    ASSERT_EQ(2u, atlas.GetRects().size());
    // This is the same offset that the layout function gives for aspects 0.5 and 2, so the atlas
    // must store the rectangles in prototype order and unmodified.
    EXPECT_FLOAT_EQ(128.0f / 386.0f + 1.0f / 512.0f, atlas.GetRects()[1].x);
}

// The atlas makes its texture and its hidden orthographic camera that culls nothing.
TEST(TreeImposterAtlasTest, TheAtlasOwnsItsTextureAndHiddenCamera)
{
    TreeInstanceStore store;
    store.m_Prepared.emplace_back();
    store.m_Prepared.back().m_BillboardAspect = 0.5f;
    store.m_Prepared.emplace_back();
    store.m_Prepared.back().m_BillboardAspect = 2.0f;
    TreeImposterAtlas atlas(store);
    ASSERT_NE(nullptr, atlas.GetTexture());
    // The width follows from the layout, 386 texels rounded to 512, while the height is 256
    // texels.
    EXPECT_EQ(512, atlas.GetTexture()->GetWidth());
    EXPECT_EQ(256, atlas.GetTexture()->GetHeight());
    EXPECT_STREQ("Tree Imposter Texture", atlas.GetTexture()->GetName());
    ASSERT_NE(nullptr, atlas.GetCamera());
    EXPECT_EQ(0u, atlas.GetCamera()->GetCullingMask());
    EXPECT_TRUE(atlas.GetCamera()->GetOrthographic());
    // The imposters are plain colour pictures: no HDR target for their camera.
    EXPECT_FALSE(atlas.GetCamera()->GetAllowHDR());
    EXPECT_EQ(2u, atlas.GetRects().size());
    EXPECT_EQ(atlas.GetTexture(), atlas.GetCurrentTexture());
}

// While the world plays, the hidden camera is in the scene that survives scene loads.
TEST(TreeImposterAtlasTest, TheHiddenCameraSurvivesSceneLoads)
{
    SceneManager* scenes = GetSceneManagerPtr();
    ASSERT_NE(nullptr, scenes);
    // A precondition of the test: the camera is expected among the surviving objects only while
    // the world plays.
    ASSERT_TRUE(IsWorldPlaying());
    TreeInstanceStore store;
    store.m_Prepared.emplace_back();
    TreeImposterAtlas atlas(store);
    ASSERT_NE(nullptr, atlas.GetCamera());
    std::set<int32_t> survivors;
    scenes->CollectDontDestroyOnLoadObjects(survivors);
    // Both the game object and its camera component must be listed, since the set holds instance
    // IDs and each of the two has its own.
    EXPECT_EQ(1u, survivors.count(atlas.GetCamera()->GetGameObjectPtr()->GetInstanceID()));
    EXPECT_EQ(1u, survivors.count(atlas.GetCamera()->GetInstanceID()));
}

// Records the colour surface each target change makes current and every viewport.
class TargetRecordingDevice final : public NullGfxDevice
{
public:
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        // A setup without colour surfaces is recorded as null, so the list still has one entry per
        // target change.
        targets.push_back(setup.colorCount > 0 ? setup.color[0] : nullptr);
        // The call is passed on to the base device after recording, so that the device's own
        // handling of targets still takes place.
        NullGfxDevice::SetRenderTargetsImpl(setup);
    }
    void SetViewport(const RectInt& rect) override { viewports.push_back(rect); }
    void BeginFrame() override
    {
        ++framesBegun;
        NullGfxDevice::BeginFrame();
    }
    int framesBegun = 0;
    std::vector<RenderSurfaceBase*> targets;
    std::vector<RectInt> viewports;
};

// Records, at every target change, the colour surface and the camera manager's
// current camera and stack state.
class CurrentCameraRecordingDevice final : public NullGfxDevice
{
public:
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        // The manager is sampled during the target change because the atlas puts the earlier
        // camera back before its update returns; reading it afterwards would not show the imposter
        // camera.
        CameraManager* manager = GetCameraManagerPtr();
        targets.push_back(setup.colorCount > 0 ? setup.color[0] : nullptr);
        cameras.push_back(manager != nullptr ? manager->GetCurrentCamera() : nullptr);
        states.push_back(manager != nullptr ? manager->GetCurrentStackState() : nullptr);
        NullGfxDevice::SetRenderTargetsImpl(setup);
    }
    // The three lists grow together in each target change, so one index describes the same moment
    // in all of them. Clear them together.
    std::vector<RenderSurfaceBase*> targets;
    std::vector<Camera*> cameras;
    std::vector<CameraStackState*> states;
};

// The imposters are drawn into the atlas's own texture, the whole of it cleared first
// and each prototype in its rectangle, and not into whatever target was current. Both
// atlas kinds open a device frame first when none is open; the camera-facing one
// re-renders for a yaw turn of 45 degrees or more.
template<class Atlas>
void CheckImpostersAreDrawnIntoTheAtlasTexture(const Vector2f& first, const Vector2f& second)
{
    TargetRecordingDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    // Render textures of every format, mipmapped.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global and are changed through the reference, so a full copy is kept
    // and written back at the end for the tests that follow.
    const GraphicsCaps savedCaps = caps;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.hasMipMappedRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    // This lies above the 2048 limit of the atlas width, so the device limit does not shrink the
    // texture.
    caps.maxRenderTextureSize = 4096;
    // The shader pass context is global too. The test creates one only if none exists, and
    // destroys only the one it created.
    const bool ownPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownPassContext)
        CreateGlobalShaderPassContext();
    {
        // The inner block ends the atlas and the store while the recording device, the changed
        // capabilities and the pass context are still in place.
        TreeInstanceStore store;
        for (float aspect : {0.5f, 1.0f})
        {
            store.m_Prepared.emplace_back();
            store.m_Prepared.back().m_BillboardAspect = aspect;
        }
        Atlas atlas(store);
        ASSERT_NE(nullptr, atlas.GetTexture());
        ASSERT_TRUE(atlas.GetTexture()->IsCreated());
        // Drops what was recorded while the atlas was being built, so that only drawing is
        // examined.
        device.targets.clear();
        device.viewports.clear();
        // Outside a frame the update opens one before it draws; inside one it opens none.
        ASSERT_FALSE(device.IsInsideFrame());
        atlas.UpdateImposters(first);
        EXPECT_EQ(1, device.framesBegun);
        // The frame stays open after the update. The second update relies on this: it must find
        // the frame open and leave the count at 1.
        EXPECT_TRUE(device.IsInsideFrame());
        // Cleared again so that the target and viewport checks below describe the second update
        // alone. They can pass only if the change of angles from first to second really causes a
        // new render.
        device.targets.clear();
        device.viewports.clear();
        atlas.UpdateImposters(second);
        EXPECT_EQ(1, device.framesBegun);
        RenderSurfaceBase* surface = atlas.GetTexture()->GetColorSurface();
        ASSERT_NE(nullptr, surface);
        // It is enough that the atlas surface was made current at some point, because other target
        // changes may surround it.
        EXPECT_NE(device.targets.end(), std::find(device.targets.begin(), device.targets.end(), surface));
        const int32_t width = atlas.GetTexture()->GetWidth(), height = atlas.GetTexture()->GetHeight();
        // A viewport covering the full texture is the sign that the whole atlas was addressed and
        // not just the rectangles of single prototypes.
        bool whole = false;
        for (const RectInt& rect : device.viewports)
            whole = whole || (rect.x == 0 && rect.y == 0 && rect.width == width && rect.height == height);
        EXPECT_TRUE(whole) << device.viewports.size() << " viewports";
    }
    if (ownPassContext)
        DestroyGlobalShaderPassContext();
    caps = savedCaps;
    SetGfxDeviceForThread(previous);
}

TEST(TreeImposterAtlasTest, ImpostersAreDrawnIntoTheAtlasTexture)
{
    {
        SCOPED_TRACE("base atlas, a pitch change");
        // The first component is the pitch: 0.2 to 0.5 radians is about 17 degrees, far beyond the
        // 0.1-degree rule of the base atlas.
        CheckImpostersAreDrawnIntoTheAtlasTexture<TreeImposterAtlas>(Vector2f(0.2f, 0.4f), Vector2f(0.5f, 0.4f));
    }
    {
        SCOPED_TRACE("camera-facing atlas, a yaw turn of about 57 degrees");
        // Here the pitch stays at 0.2 and only the yaw moves, by 1 radian, which passes the
        // 45-degree step. A smaller turn would leave the second update without the drawing that
        // the checks look for.
        CheckImpostersAreDrawnIntoTheAtlasTexture<CameraFacingTreeImposterAtlas>(Vector2f(0.2f, 0.4f), Vector2f(0.2f, 1.4f));
    }
}
// A prototype's imposter is drawn with the passes of its billboard material that the
// device supports: a grab pass on a device that cannot grab, and a pass that only names
// another, are not set up at all.
TEST(TreeImposterAtlasTest, OnlyPassesTheDeviceSupportsDrawTheImposters)
{
    TargetRecordingDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps savedCaps = caps;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.hasMipMappedRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    caps.maxRenderTextureSize = 4096;
    // With no grab capability a grab pass counts as unsupported, which the second case depends on.
    caps.grabCapabilityCount = 0;
    const bool ownPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownPassContext)
        CreateGlobalShaderPassContext();
    Shader* shader = MakeFixtureShader(FixtureShaderKind::Color);
    ASSERT_NE(nullptr, shader);
    Material* material = Material::CreateMaterial(shader, 61);
    Mesh* mesh = CreateTreeBillboardMesh();
    ASSERT_NE(nullptr, material);
    ASSERT_NE(nullptr, mesh);
    // A reference to the live pass inside the shader, not a copy. Changing its kind therefore
    // affects the material built from that shader, without building a shader per case.
    RuntimePass& pass = *shader->GetRuntimeShader()->GetActiveSubShader()->passes[0];
    // Makes sure the unmodified pass is drawable; otherwise the zero counts of the other cases
    // would prove nothing.
    ASSERT_TRUE(IsShaderPassSupportedByDevice(pass));
    const int32_t builtKind = pass.kind;
    struct Case
    {
        const char* what;
        int32_t kind;
        uint64_t passesSetUp;
    };
    const Case cases[] = {
        {"a supported pass", builtKind, 1},
        {"a grab pass without grab support", RuntimePass::kGrab, 0},
        {"a pass that names another", RuntimePass::kUsePass, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        pass.kind = c.kind;
        // Each case gets a new store and atlas. An atlas reused at the same angles would skip
        // rendering, and the count would be 0 whatever the kind of pass.
        TreeInstanceStore store;
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_Mesh = mesh->GetInstanceID();
        store.m_Prepared.back().m_BillboardMaterials.push_back(material);
        TreeImposterAtlas atlas(store);
        // The device's counter only accumulates, so the test compares the difference across the
        // update. It is read after the atlas is built, to leave construction out.
        const uint64_t before = device.GetPassCounter();
        atlas.UpdateImposters(Vector2f(0.2f, 0.4f));
        EXPECT_EQ(c.passesSetUp, device.GetPassCounter() - before);
        // The store does not own the material.
        store.m_Prepared.back().m_BillboardMaterials.clear();
    }
    // The original kind is put back before the shader is destroyed, so that clean-up sees the pass
    // as it was built.
    pass.kind = builtKind;
    DestroyObjectImmediate(mesh);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    if (ownPassContext)
        DestroyGlobalShaderPassContext();
    caps = savedCaps;
    SetGfxDeviceForThread(previous);
}

// While the imposters draw, the imposter camera is the current one with a stack of its
// own, whether a viewing camera was current or none; afterwards that is current again.
TEST(TreeImposterAtlasTest, TheImposterCameraIsCurrentWhileTheImpostersDraw)
{
    ASSERT_NE(nullptr, GetCameraManagerPtr());
    CurrentCameraRecordingDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps savedCaps = caps;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.hasMipMappedRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    caps.maxRenderTextureSize = 4096;
    const bool ownPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownPassContext)
        CreateGlobalShaderPassContext();
    GameObject* viewer = CreateGameObjectWithComponents("Viewer", "Transform", "Camera", nullptr);
    Camera* viewing = viewer->QueryComponent<Camera>();
    // Only the address of this state matters: it lets the checks tell the viewer's stack state
    // from the one used for the imposters.
    CameraStackState viewingState;
    CameraManager& manager = *GetCameraManagerPtr();
    Camera* const savedCamera = manager.GetCurrentCamera();
    CameraStackState* const savedState = manager.GetCurrentStackState();
    // The cast gives both list elements the type Camera*; a bare nullptr would keep the type of
    // the list from being deduced.
    for (Camera* before : {viewing, static_cast<Camera*>(nullptr)})
    {
        SCOPED_TRACE(before != nullptr ? "a viewing camera current" : "no camera current");
        CameraStackState* beforeState = before != nullptr ? &viewingState : nullptr;
        manager.SetCurrentCamera(before, beforeState);
        // A new atlas per round has not rendered yet, so the same angles cause drawing in both
        // rounds.
        TreeInstanceStore store;
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_BillboardAspect = 1.0f;
        TreeImposterAtlas atlas(store);
        device.targets.clear();
        device.cameras.clear();
        device.states.clear();
        atlas.UpdateImposters(Vector2f(0.2f, 0.4f));
        RenderSurfaceBase* surface = atlas.GetTexture()->GetColorSurface();
        ASSERT_NE(nullptr, surface);
        // Counts the matching target changes, because the loop's checks would pass unnoticed if
        // the atlas surface were never made current.
        size_t intoAtlas = 0;
        for (size_t i = 0; i < device.targets.size(); ++i)
        {
            if (device.targets[i] != surface)
                continue;
            ++intoAtlas;
            EXPECT_EQ(atlas.GetCamera(), device.cameras[i]) << i;
            EXPECT_NE(nullptr, device.states[i]) << i;
            // With a viewing camera current this rules out that its state was reused. With none
            // current beforeState is null, and the check equals the one above.
            EXPECT_NE(beforeState, device.states[i]) << i;
        }
        EXPECT_LT(0u, intoAtlas);
        // The camera and its stack state must come back as a pair, including the case in which
        // both were null.
        EXPECT_EQ(before, manager.GetCurrentCamera());
        EXPECT_EQ(beforeState, manager.GetCurrentStackState());
    }
    // Restores what was current before the test, ahead of destroying the viewer, so that the
    // manager is not left pointing at its camera or at the local stack state.
    manager.SetCurrentCamera(savedCamera, savedState);
    DestroyObjectImmediate(viewer);
    if (ownPassContext)
        DestroyGlobalShaderPassContext();
    caps = savedCaps;
    SetGfxDeviceForThread(previous);
}
} // namespace

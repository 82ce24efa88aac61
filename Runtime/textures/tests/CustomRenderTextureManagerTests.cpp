/*
 * Checks how the manager files, orders and draws custom render textures by recording device calls
 * instead of rendering. The recording device turns clears and draws into lines of text, and the
 * fixture installs it together with a manager and a time manager as the global ones. A test builds
 * a texture with Make, configures it, registers it with Wake and calls RunFrame, which empties the
 * record, advances time and runs Update. It then compares the recorded events or the manager's
 * lists. The frame count has to move between updates, because the manager ignores a second Update
 * in the same frame. The last test works without the fixture and covers the creation and cleanup
 * of the engine's own manager.
 */
#include "Runtime/textures/CustomRenderTextureManager.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/CustomRenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/tests/RenderTextureTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// What the passes do, in order: "clear NAME face slice", "draw NAME face slice
// vertices" with the active target's name, cube face and depth slice.
class PassRecordingDevice final : public RecordingTargetDevice
{
public:
    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil) override
    {
        // The base class keeps its own list of clears with their colours, which the fallback test
        // reads, so the call is passed on as well as recorded.
        RecordingTargetDevice::Clear(flags, color, depth, stencil);
        Record("clear");
    }
    // Only the vertex count is kept from the arguments. A zone is drawn as six vertices, two
    // triangles, which is the 6 at the end of the expected draw lines.
    void DrawNullGeometry(int, int vertexCount, int) override { Record("draw", " " + std::to_string(vertexCount)); }

    std::vector<std::string> events;

private:
    void Record(const char* what, const std::string& tail = "")
    {
        // The target is read at the moment of the call, so a line names what was bound then. "draw
        // T 2 0 6" means texture T, cube face 2, slice 0, six vertices; the face is -1 when the
        // target is not a cube.
        RenderTexture* active = RenderTexture::GetActive(0);
        events.push_back(std::string(what) + " " + (active != nullptr ? active->GetName() : "screen") + " "
            + std::to_string(GetActiveCubeFace()) + " " + std::to_string(GetActiveDepthSlice()) + tail);
    }
};

// The real manager installed over a recording render-target device, and a time
// manager stepping 1/60 s per frame.
class CustomRenderTextureManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetGraphicsCaps().Reset();
        EnableRenderTargetCaps();
        // The memory comes from the kMemGfxDevice label, so TearDown has to release it with
        // QuarnDelete under the same label and not with a plain delete.
        device = new (MallocWithLabel(sizeof(PassRecordingDevice), 16, kMemGfxDevice)) PassRecordingDevice;
        // The same object serves as client and real device, so calls reach the recorder directly
        // and are there to read as soon as Update returns.
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        // The scale factors are global, so they are set to 1 here to keep an earlier test from
        // changing the sizes this one sees.
        GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
        m_Previous = GetCustomRenderTextureManagerPtr();
        SetCustomRenderTextureManager(&manager);
        time = NewTextureTestObject<TimeManager>();
        time->Awake(0);
        time->ResetTime(true);
        // The fixed step makes the period test count frames instead of depending on the speed of
        // the machine.
        time->SetCaptureFramerate(60);
        GetManagerContext().SetManager(kManagerTimeManager, time);
        NextFrame();
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        // Shaders sit at the front of the list, so going backwards deletes them after the
        // materials that use them.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(*it);
        // The manager has a blit material only once its resources were created, and a test that
        // never runs a frame may not get that far.
        if (Material* blit = manager.GetBlitMaterial())
            DeleteObject(blit);
        GetManagerContext().SetManager(kManagerTimeManager, nullptr);
        DeleteObject(time);
        // The textures are deleted above while the manager they registered with is still
        // installed; only then does the earlier one, which may be null, come back.
        SetCustomRenderTextureManager(m_Previous);
        DestroyGlobalShaderPassContext();
        // Both global pointers are cleared before the device is freed, so neither is left
        // dangling.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        GetGraphicsCaps().Reset();
    }

    void NextFrame()
    {
        time->Update();
        time->Update();
    }
    // One frame of the manager; the device's record starts afresh.
    void RunFrame()
    {
        // Only the events are emptied here. The copies and clears kept by the base device are not,
        // so a check on their size counts from the start of the test.
        device->events.clear();
        // Time moves first, because Update does nothing while the frame count is unchanged.
        NextFrame();
        manager.Update(0);
    }

    // A texture filed by its modes once it wakes.
    CustomRenderTexture* Make(const char* name, int32_t updateMode, int32_t initMode, int32_t dimension = kTexDim2D, int32_t depth = 1)
    {
        // The texture is returned asleep and the manager does not know it yet, so a test can still
        // set material, zones or period before calling Wake. The fixture owns it and deletes it in
        // TearDown.
        auto* texture = NewTextureTestObject<CustomRenderTexture>();
        texture->SetName(name);
        texture->SetWidth(8);
        texture->SetHeight(8);
        texture->SetDimension(dimension);
        texture->SetVolumeDepth(depth);
        texture->SetUpdateMode(updateMode);
        texture->SetInitializationMode(initMode);
        m_Objects.push_back(texture);
        return texture;
    }
    CustomRenderTexture* Wake(CustomRenderTexture* texture)
    {
        texture->Awake();
        return texture;
    }
    // A material on the colour shader, which draws from null geometry.
    Material* MakeMaterial(const char* name, FixtureShaderKind kind = FixtureShaderKind::Color)
    {
        Shader* shader = MakeFixtureShader(kind);
        // Shaders go in at the front and materials at the back. Two calls give shader 2, shader 1,
        // material 1, material 2, and the backward deletion removes both materials before either
        // shader.
        m_Objects.insert(m_Objects.begin(), shader);
        Material* material = Material::CreateMaterial(shader, 61);
        material->SetName(name);
        m_Objects.push_back(material);
        return material;
    }
    size_t Count(const CustomRenderTextureManager::TextureList& list, const CustomRenderTexture* texture) const
    {
        // Counts entries and not mere presence, because a texture is listed once for every update
        // pass it still has pending.
        return size_t(std::count(list.begin(), list.end(), texture));
    }
    std::vector<std::string> Events(const char* prefix) const
    {
        std::vector<std::string> found;
        // rfind with position 0 matches only at the start of the line, so a texture whose name
        // contains the prefix is not picked up. The order of the events is kept.
        for (const std::string& event : device->events)
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        return found;
    }

    CustomRenderTextureManager manager;
    PassRecordingDevice* device = nullptr;
    TimeManager* time = nullptr;

private:
    CustomRenderTextureManager* m_Previous = nullptr;
    std::vector<Object*> m_Objects;
};

// The same three constants serve as update modes and as initialisation modes.
constexpr int32_t kOnce = kCustomRenderTextureUpdateOnce;
constexpr int32_t kContinuous = kCustomRenderTextureUpdateContinuous;
constexpr int32_t kOnRequest = kCustomRenderTextureUpdateOnRequest;
} // namespace

TEST_F(CustomRenderTextureManagerTest, TexturesAreFiledByTheirModesAndScriptRequestsQueueOnlyWhereNotContinuous)
{
    struct Case
    {
        int32_t update, init;
        size_t pendingUpdates, continuousUpdates, pendingInits, everyFrameInits;
        // After RequestUpdate(3) and RequestInitialization.
        size_t requestedUpdates, requestedInits;
    };
    // The last two columns follow from the first ones. A once texture starts with 1 pending
    // update, and RequestUpdate(3) makes it 4. A continuous one ignores requests and stays at 0.
    // An on-request one goes from 0 to 3. Initialisation requests do not add up, so their count
    // stops at 1.
    const Case cases[] = {
        {kOnce, kOnce, 1, 0, 1, 0, 4, 1},
        {kContinuous, kContinuous, 0, 1, 0, 1, 0, 0},
        {kOnRequest, kOnRequest, 0, 0, 0, 0, 3, 1},
    };
    for (const Case& c : cases)
    {
        CustomRenderTexture* texture = Wake(Make("Ripples", c.update, c.init));
        EXPECT_EQ(1u, Count(manager.GetTextures(), texture));
        EXPECT_EQ(c.pendingUpdates, Count(manager.GetPendingUpdates(), texture)) << c.update;
        EXPECT_EQ(c.continuousUpdates, Count(manager.GetContinuousUpdates(), texture)) << c.update;
        EXPECT_EQ(c.pendingInits, Count(manager.GetPendingInitializations(), texture)) << c.init;
        EXPECT_EQ(c.everyFrameInits, Count(manager.GetInitializeEveryFrame(), texture)) << c.init;
        texture->RequestUpdate(3);
        // A count of zero or less must add nothing and must not remove what is already queued.
        texture->RequestUpdate(0);
        texture->RequestUpdate(-1);
        texture->RequestInitialization();
        // The second request finds the texture already queued. Initialising twice in a row would
        // give the same result, while repeated updates each count.
        texture->RequestInitialization();
        EXPECT_EQ(c.requestedUpdates, Count(manager.GetPendingUpdates(), texture)) << c.update;
        EXPECT_EQ(c.requestedInits, Count(manager.GetPendingInitializations(), texture)) << c.init;
        manager.Register(*texture);
        EXPECT_EQ(1u, Count(manager.GetTextures(), texture)) << "registered once";

        // Unregistering leaves it in no list.
        manager.Unregister(*texture);
        // In the once case the pending updates held four entries for this texture, so a single
        // call has to remove every copy and not just the first.
        for (const auto* list : {&manager.GetTextures(), &manager.GetPendingUpdates(), &manager.GetContinuousUpdates(),
                 &manager.GetPendingInitializations(), &manager.GetInitializeEveryFrame()})
            EXPECT_EQ(0u, Count(*list, texture)) << c.update;
    }
}

TEST_F(CustomRenderTextureManagerTest, AOnceTextureIsInitialisedAndUpdatedInTheNextFrameAndAgainAfterAMaterialChange)
{
    CustomRenderTexture* texture = Make("Ripples", kOnce, kOnce);
    Material* first = MakeMaterial("Wave");
    Material* second = MakeMaterial("Swell");
    texture->SetMaterial(first->GetInstanceID());
    Wake(texture);

    RunFrame();
    // The manager makes its resources during its first Update, not when it is constructed.
    EXPECT_TRUE(manager.AreResourcesCreated());
    EXPECT_EQ((std::vector<std::string>{"clear Ripples -1 0"}), Events("clear"));
    // A single draw shows that the first sight of the material is not also counted as a change,
    // which would add a second one.
    EXPECT_EQ((std::vector<std::string>{"draw Ripples -1 0 6"}), Events("draw"));
    EXPECT_TRUE(manager.GetPendingUpdates().empty());
    EXPECT_TRUE(manager.GetPendingInitializations().empty());

    // The same frame count again does nothing; a frame without requests draws nothing.
    device->events.clear();
    manager.Update(0);
    EXPECT_TRUE(device->events.empty());
    RunFrame();
    EXPECT_TRUE(device->events.empty());

    // A new material refiles (one of each) and is seen as changed (one more update).
    texture->SetMaterial(second->GetInstanceID());
    // Both causes queue an update, hence two draws. The clear stays at one because a pending
    // initialisation is held only once.
    RunFrame();
    EXPECT_EQ(1u, Events("clear").size());
    EXPECT_EQ(2u, Events("draw").size());
    RunFrame();
    EXPECT_TRUE(device->events.empty());

    // An on-request update of three passes.
    texture->SetUpdateMode(kOnRequest);
    // This frame uses up whatever the mode change itself queued, so that the next one shows only
    // the three requested passes.
    RunFrame();
    device->events.clear();
    texture->RequestUpdate(3);
    RunFrame();
    EXPECT_EQ(3u, Events("draw").size());
}

TEST_F(CustomRenderTextureManagerTest, TexturesAreUpdatedAfterTheCustomRenderTexturesTheirMaterialsRead)
{
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    CustomRenderTexture* a = Make("A", kOnce, kOnRequest);
    CustomRenderTexture* b = Make("B", kOnce, kOnRequest);
    CustomRenderTexture* c = Make("C", kOnce, kOnRequest);
    Material* readsA = MakeMaterial("ReadsA", FixtureShaderKind::ForwardLit);
    Material* readsB = MakeMaterial("ReadsB", FixtureShaderKind::ForwardLit);
    Material* readsSelf = MakeMaterial("ReadsSelf", FixtureShaderKind::ForwardLit);
    // Registered in the order C, B, A.
    for (CustomRenderTexture* texture : {c, b, a})
        Wake(texture);
    // The chain is C reads B, B reads A, and A reads itself. The textures woke in the opposite
    // order to the one needed, so drawing them as registered would give C, B, A and fail.
    readsA->SetTexture(mainTex, a);
    readsB->SetTexture(mainTex, b);
    readsSelf->SetTexture(mainTex, a);
    c->SetMaterial(readsB->GetInstanceID());
    b->SetMaterial(readsA->GetInstanceID());
    a->SetMaterial(readsSelf->GetInstanceID());

    RunFrame();
    std::vector<std::string> order;
    // From "draw A -1 0 6", substr(5, 1) takes the "A", which works only while the texture names
    // are one letter long.
    for (const std::string& draw : Events("draw"))
        order.push_back(draw.substr(5, 1));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), order);
    EXPECT_TRUE(a->GetDependencies().empty()) << "a material reading its own texture adds no edge";
    EXPECT_EQ((std::set<int32_t>{b->GetInstanceID()}), a->GetDependents());
    // GetAllDependencies follows the chain to its end: C reads only B directly, yet A is in the
    // set as well. GetDependents above lists direct readers only, so C is missing there.
    EXPECT_EQ((std::set<int32_t>{a->GetInstanceID(), b->GetInstanceID()}), GetAllDependencies(*c));

    // Destroying A drops the edge from B, which looks at its material again.
    a->CleanupOnMainThread();
    EXPECT_TRUE(b->GetDependencies().empty());
    EXPECT_EQ(0, b->GetMaterialStateHash());
}

TEST_F(CustomRenderTextureManagerTest, PassesCoverTheFacesAndSlicesTheTextureAsks)
{
    // Only the z fields are set; the others keep their defaults, so the cases differ just in the
    // slices they reach.
    auto zone3D = [](float centerZ, float sizeZ) {
        UpdateZoneInfo zone;
        zone.updateZoneCenter.z = centerZ;
        zone.updateZoneSize.z = sizeZ;
        return zone;
    };
    struct Case
    {
        const char* what;
        int32_t dimension, depth;
        uint32_t faceMask;
        std::vector<UpdateZoneInfo> zones;
        std::vector<std::string> clears, draws;
    };
    // Mask 5 is binary 101, so faces 0 and 2 are drawn, while the clears ignore the mask and cover
    // all six. At depth 8 the zone runs from 0.375 to 0.625, which times 8 is 3 to 5 with the end
    // left out: slices 3 and 4. At depth 4 the zone runs from -0.25 to 0.25, or -1 to 1, and is
    // cut off at the volume's edge, leaving slice 0.
    const Case cases[] = {
        {"cube, face mask 5", kTexDimCube, 1, 5u, {},
            {"clear T 0 0", "clear T 1 0", "clear T 2 0", "clear T 3 0", "clear T 4 0", "clear T 5 0"},
            {"draw T 0 0 6", "draw T 2 0 6"}},
        {"3D of depth 8, zone at z 0.5 of size 0.25", kTexDim3D, 8, ~0u, {zone3D(0.5f, 0.25f)}, {}, {"draw T -1 3 6", "draw T -1 4 6"}},
        {"3D of depth 3 without zones", kTexDim3D, 3, ~0u, {}, {"clear T -1 0", "clear T -1 1", "clear T -1 2"},
            {"draw T -1 0 6", "draw T -1 1 6", "draw T -1 2 6"}},
        {"3D of depth 4, a zone reaching below the volume", kTexDim3D, 4, ~0u, {zone3D(0.0f, 0.5f)}, {}, {"draw T -1 0 6"}},
    };
    Material* material = MakeMaterial("Wave");
    for (const Case& c : cases)
    {
        CustomRenderTexture* texture = Make("T", kOnce, kOnce, c.dimension, c.depth);
        texture->SetMaterial(material->GetInstanceID());
        texture->SetCubemapFaceMask(c.faceMask);
        // Without zones the update covers the whole texture, which in the depth 3 case means all
        // three slices.
        if (!c.zones.empty())
            texture->SetUpdateZones(c.zones.data(), c.zones.size());
        Wake(texture);
        RunFrame();
        // An empty clears list means that the case does not compare them, not that no clear is
        // expected.
        if (!c.clears.empty())
        {
            EXPECT_EQ(c.clears, Events("clear")) << c.what;
        }
        EXPECT_EQ(c.draws, Events("draw")) << c.what;
        // The textures share the name T and live until TearDown, so each one leaves the manager
        // before the next case and cannot mix its events into that record.
        manager.Unregister(*texture);
    }
}

TEST_F(CustomRenderTextureManagerTest, ADoubleBufferedTextureDrawsIntoItsSecondBufferAndCopiesAtEachSwap)
{
    CustomRenderTexture* texture = Make("Ripples", kOnce, kOnce);
    texture->SetMaterial(MakeMaterial("Wave")->GetInstanceID());
    UpdateZoneInfo zones[3];
    // The first zone asks for no swap. The pass starts with one copy and these two zones add one
    // each, which makes the three copies expected below.
    zones[1].needSwap = true;
    zones[2].needSwap = true;
    texture->SetUpdateZones(zones, 3);
    texture->SetDoubleBuffered(true);
    Wake(texture);

    RunFrame();
    // The buffer appears only once the manager has run a frame, so it cannot be fetched right
    // after Wake.
    RenderTexture* second = texture->GetSecondBuffer();
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("Ripples_2", second->GetName());
    EXPECT_EQ(61u, second->GetHideFlags());
    EXPECT_EQ(8, second->GetWidth());
    EXPECT_TRUE(second->IsCreated());
    EXPECT_EQ((std::vector<std::string>{"clear Ripples_2 -1 0", "clear Ripples -1 0"}), Events("clear")) << "both buffers start equal";
    EXPECT_EQ(3u, Events("draw").size());
    // A pass cannot reliably read the target it is drawing into, so each zone draws into the
    // second buffer and the copies keep the two in step.
    for (const std::string& draw : Events("draw"))
        EXPECT_EQ("draw Ripples_2 -1 0 6", draw);
    EXPECT_EQ(3u, device->copies.size()) << "one copy before the pass and one at each later swap";

    // A new size gets a matching second buffer; switching off drops it.
    texture->Release();
    // The size is changed while the texture is released. The next frame finds a second buffer of
    // width 8 beside a texture of width 16 and has to replace it.
    texture->SetWidth(16);
    RunFrame();
    // The buffer is fetched again, because the pointer taken before the resize may no longer be
    // valid.
    ASSERT_NE(nullptr, texture->GetSecondBuffer());
    EXPECT_EQ(16, texture->GetSecondBuffer()->GetWidth());
    texture->SetDoubleBuffered(false);
    RunFrame();
    EXPECT_EQ(nullptr, texture->GetSecondBuffer());
}

TEST_F(CustomRenderTextureManagerTest, AContinuousTextureIsUpdatedOncePerPeriod)
{
    CustomRenderTexture* texture = Make("Ripples", kContinuous, kOnRequest);
    texture->SetMaterial(MakeMaterial("Wave")->GetInstanceID());
    texture->SetUpdatePeriod(0.5f);
    Wake(texture);
    size_t updates = 0;
    // A period of 0.5 s is 30 frames of 1/60 s. The 65 frames last about 1.08 s and hold two full
    // periods; the five extra frames leave room for rounding, and a third period would need 90.
    for (int frame = 0; frame < 65; ++frame)
    {
        RunFrame();
        // RunFrame empties the record each time, so the draws have to be added up frame by frame.
        updates += Events("draw").size();
    }
    EXPECT_EQ(2u, updates) << "at 60 frames per second";

    // A period of zero means an update in every frame, so three frames give three.
    texture->SetUpdatePeriod(0.0f);
    updates = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        RunFrame();
        updates += Events("draw").size();
    }
    EXPECT_EQ(3u, updates);
}

TEST_F(CustomRenderTextureManagerTest, AMaterialWithAGrabPassKeepsTheTextureUnregistered)
{
    Material* material = MakeMaterial("Frosted");
    // The first pass of the first subshader is changed in place, since one grab pass is enough to
    // have the material refused. Its kind is saved and put back at the end.
    RuntimePass& pass = *material->GetShader()->GetRuntimeShader()->GetSubShader(0).passes[0];
    const int32_t kind = pass.kind;
    pass.kind = RuntimePass::kGrab;
    struct Case
    {
        bool initialization;
        const char* message;
    };
    for (const Case& c : {Case{false, "Material Frosted used in Custom Render Texture Ripples uses Grab Pass which is not allowed with "
                                      "Custom Render Texture. Texture will not be rendered."},
             Case{true, "Initialization Material Frosted used in Custom Render Texture Ripples uses Grab Pass which is not allowed "
                        "with Custom Render Texture. Texture will not be rendered."}})
    {
        // A fresh texture is used for each case, because the message depends on which of its two
        // material slots holds the refused material.
        CustomRenderTexture* texture = Make("Ripples", kOnce, kOnce);
        if (c.initialization)
            texture->SetInitializationMaterial(material->GetInstanceID());
        else
            texture->SetMaterial(material->GetInstanceID());
        // The capture has to exist before Wake, since the check runs and logs while the texture
        // registers.
        TextureLogCapture log;
        Wake(texture);
        EXPECT_EQ(1, log.Count(c.message)) << c.initialization;
        // A refused texture is missing from the main list too, so later frames have nothing of it
        // to initialise or update.
        EXPECT_EQ(0u, Count(manager.GetTextures(), texture));
        RunFrame();
        EXPECT_TRUE(device->events.empty()) << "never drawn: " << (device->events.empty() ? "" : device->events[0]);
    }
    pass.kind = kind;
}

TEST_F(CustomRenderTextureManagerTest, AnInitialisationTextureIsBlittedTintedAndAMissingMaterialFallsBackToTheColour)
{
    // The blit material's shader comes from the shader table.
    auto* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The mapper has to be in the table before RunFrame, when the manager makes its blit material.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* blitCopy = MakeFixtureShader(FixtureShaderKind::BlitCopy);
    mapper->AddShader(*blitCopy);
    auto* source = NewTextureTestObject<Texture2D>();
    ASSERT_TRUE(source->InitTexture(4, 4, 4));

    // Updates are on request for both textures, so whatever reaches the device comes from
    // initialisation.
    CustomRenderTexture* tinted = Make("Tinted", kOnRequest, kOnce);
    tinted->SetInitializationTexture(source->GetInstanceID());
    tinted->SetInitializationColor(ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    Wake(tinted);
    CustomRenderTexture* fallback = Make("Fallback", kOnRequest, kOnce);
    fallback->SetInitializationSource(kCustomRenderTextureInitMaterialPass);
    // No material has this ID. The source asks for a material pass, but the lookup finds nothing
    // and the manager clears to the colour instead.
    fallback->SetInitializationMaterial(123456);
    fallback->SetInitializationColor(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    Wake(fallback);
    RunFrame();

    Material* blit = manager.GetBlitMaterial();
    ASSERT_NE(nullptr, blit);
    EXPECT_EQ(blitCopy, blit->GetShader());
    float tint[4];
    blit->GetColor(FastPropertyName("_Color").index, tint);
    // The blit material still holds what the tinted texture set, red at 1 and green at 0. The
    // fallback's green would show here if it had gone through the blit as well.
    EXPECT_EQ(1.0f, tint[0]);
    EXPECT_EQ(0.0f, tint[1]);
    EXPECT_EQ(source, blit->GetTexture(FastPropertyName("_MainTex").index));
    EXPECT_EQ((std::vector<std::string>{"clear Fallback -1 0"}), Events("clear")) << "the tinted texture is blitted, not cleared";
    // Exactly one clear, with green at 1, ties it to the fallback's colour.
    ASSERT_EQ(1u, device->clears.size());
    EXPECT_EQ(1.0f, device->clears[0].color.g);

    // Both textures leave the manager before the source is deleted, so no later step can look it
    // up through them.
    manager.Unregister(*tinted);
    manager.Unregister(*fallback);
    DeleteObject(source);
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    DeleteObject(mapper);
    DeleteObject(blitCopy);
}

TEST_F(CustomRenderTextureManagerTest, RecreationMakesTheResourcesAndQueuesEveryTextureOnce)
{
    // With both modes on request, waking queues nothing, so the entries found later can come only
    // from the callback.
    CustomRenderTexture* texture = Wake(Make("Ripples", kOnRequest, kOnRequest));
    EXPECT_FALSE(manager.AreResourcesCreated());
    // The callback is static and takes no arguments, so it reaches this manager through the global
    // pointer that SetUp installed.
    CustomRenderTextureManager::RecreateCallback();
    EXPECT_TRUE(manager.AreResourcesCreated());
    EXPECT_NE(nullptr, manager.GetBlitMaterial());
    EXPECT_EQ(1u, Count(manager.GetPendingInitializations(), texture));
    EXPECT_EQ(1u, Count(manager.GetPendingUpdates(), texture));
}

TEST(CustomRenderTextureManagerLifeTest, TheEngineManagerRegistersItsRecreationCallbackUnlessTheListIsFull)
{
    // The test needs a process without an installed manager, which is why the fixture puts the
    // earlier pointer back after each of its tests.
    ASSERT_EQ(nullptr, GetCustomRenderTextureManagerPtr());
    CallbackRegistry::EventCallbacks& list = GetGlobalCallbacks().engineCleanupStarted;
    // Other code may have callbacks in this list, so the checks compare with the starting count
    // and not with zero.
    const uint32_t before = list.GetCount();
    InitializeCustomRenderTextureManager();
    ASSERT_NE(nullptr, GetCustomRenderTextureManagerPtr());
    EXPECT_TRUE(list.IsRegistered(CustomRenderTextureManager::RecreateCallback));
    CleanupCustomRenderTextureManager();
    EXPECT_EQ(nullptr, GetCustomRenderTextureManagerPtr());
    // Cleanup has to take the callback out along with the manager, or the list would grow with
    // every start.
    EXPECT_EQ(before, list.GetCount());

    // A lambda without captures converts to a plain function pointer. Keeping that one pointer
    // lets the loops below find the same entry again.
    static void (*const filler)() = [] {};
    // The list accepts the same function more than once, so one filler can take up every free
    // place.
    while (list.GetCount() < CallbackRegistry::EventCallbacks::kMaxCallback)
        list.Register(filler);
    {
        // The inner scope limits the capture to this one initialisation, which must log the
        // failure exactly once.
        TextureLogCapture log;
        InitializeCustomRenderTextureManager();
        EXPECT_EQ(1, log.Count("Callback registration failed. Increase kMaxCallback."));
    }
    EXPECT_NE(nullptr, GetCustomRenderTextureManagerPtr()) << "the manager works without its callback";
    // The callback was never registered this time, so cleanup has to cope with its absence and
    // leave the other entries alone.
    CleanupCustomRenderTextureManager();
    // Repeats until no copy of the filler is left, which restores the list for later tests.
    while (list.IsRegistered(filler))
        list.Unregister(filler);
    EXPECT_EQ(before, list.GetCount());
}

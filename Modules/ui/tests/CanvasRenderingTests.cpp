// Canvases on screen: the module's registration and loop entries, the scripts' canvas
// update before the rebuilds, overlay canvases drawn per display on a recording
// device, the clip keyword, and the overlay warning under XR.

#include "Modules/ui/tests/UITestSupport.h"

#include "Modules/ui/CanvasBatching.h"
#include "Modules/ui/UIModule.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/legacy-effects/CanvasBatchIntermediateRenderer.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "platform/linux/window/DisplayTable.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Sets up a complete but small rendering world: a 320 by 240 screen, a device that records instead
// of drawing, a one-pass shader and a material. The tests build canvases in it, run the canvas
// entries of the player loop, and then read either what the device recorded or the render nodes
// queued for the cameras. Overlays go the first way, through Frame and the display hook; camera
// and world canvases go the second, through the after-render hooks. Device, screen, shader context
// and callback are process-wide, so SetUp installs them before any object is made and TearDown
// takes them out after the objects are gone.
class SizedScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 320; }
    int32_t GetHeight() const override { return 240; }
};

// Buffers backed by memory; draws, clears and viewports recorded.
class DrawingDevice : public MemoryBufferDevice
{
public:
    // Recorded as flags, a slash and the stencil value, so "4/0" is a clear with flags 4 and
    // stencil 0. Colour and depth values are dropped.
    void Clear(uint32_t flags, const ColorRGBAf&, float, uint32_t stencil) override { clears.push_back(std::to_string(flags) + "/" + std::to_string(stencil)); }
    void SetViewport(const RectInt& rect) override { viewports.push_back(rect); }
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource* streams, int, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration*,
        uint32_t) override
    {
        // One entry per range goes into each of the three lists, so equal positions describe the
        // same draw. The lists grow over all frames of a test. The keyword has to be read here,
        // during the draw, since the material gets its own state back afterwards.
        for (int i = 0; i < rangeCount; ++i)
        {
            draws.push_back(ranges[i]);
            strides.push_back(streams[0].stride);
            keywordDuringDraw.push_back(watched != nullptr && watched->IsKeywordEnabled("QUARN_UI_CLIP_RECT"));
        }
    }

    std::vector<std::string> clears;
    std::vector<RectInt> viewports;
    std::vector<DrawBuffersRange> draws;
    std::vector<uint32_t> strides;
    std::vector<bool> keywordDuringDraw;
    // Not owned. While it is null, each draw records false for the keyword, so a test has to set
    // it before the frame it wants to look at.
    Material* watched = nullptr;
};

// Stereo stays off, so a warning logged under this device depends on the device being active and
// not on stereo rendering.
class FakeXRDevice : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return active; }
    bool IsStereoEnabled() override { return false; }
    bool active = true;
};

// The least a shader needs here: one subshader with one pass, and in it one program each for the
// vertex and the fragment stage.
SerializedShader OnePassShaderForm()
{
    SerializedShader form;
    form.m_Name = "UI test shader";
    SerializedPass pass;
    pass.m_State.m_Name = "P";
    pass.m_State.zTest.val = 8.0f;
    pass.m_State.culling.val = 0.0f;
    for (int stage : {kPassProgramVertex, kPassProgramFragment})
    {
        // The mask and the program lists describe the same stages, so each stage sets its bit and
        // fills its list together.
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram sub;
        const char code[] = "ui";
        // Takes the two letters and leaves out the terminating zero, which is part of the array.
        sub.m_ProgramCode.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + 2);
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
    return form;
}

// Reads the value from the default pass context, where canvas rendering leaves it as a global
// property. A result of -1 means that it was not set at all, which keeps that case apart from the
// 8 of the overlays and the 4 of the camera canvases.
float GUIZTestMode()
{
    const ShaderPropertySheet& globals = GetDefaultPassContextPtr()->properties;
    const int32_t index = globals.FindProperty(FastPropertyName("quarn_GUIZTestMode").index, kShaderPropFloat);
    return index >= 0 ? globals.GetFloatAtIndex(index) : -1.0f;
}

// The will-render callback captures nothing, so it exchanges its results with the tests through
// these statics. The count starts at zero in each SetUp.
int s_WillRenderCalls = 0;
bool s_CanvasDirtyAtWillRender = false;
// Set by a test that wants the batch bit sampled during the callback. TearDown resets it, so the
// pointer does not outlive the canvas.
Canvas* s_WatchedCanvas = nullptr;

class CanvasRenderingTest : public UITest
{
protected:
    void SetUp() override
    {
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        // Both device slots point at a member of the fixture, so TearDown has to empty them before
        // the fixture itself goes.
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        CreateGlobalShaderPassContext();
        SetScreenManager(new SizedScreen());
        shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The form is filled in before the two awake calls, so that the shader has its pass by the
        // time it wakes and the material is made from it.
        shader->GetOrCreateParsedForm() = OnePassShaderForm();
        shader->AwakeOnLoadThread();
        shader->Awake(0);
        Shader::UseErrorShader(shader);
        material = Material::CreateMaterial(shader, 0);
        s_WillRenderCalls = 0;
        CanvasRegistry::SetWillRenderCallback([] {
            ++s_WillRenderCalls;
            // Samples the bit at the moment the scripts would run. Read after the frame it would
            // be clear in any case and would say nothing about the order.
            s_CanvasDirtyAtWillRender = s_WatchedCanvas != nullptr && (s_WatchedCanvas->GetRenderData().m_DirtyFlags & CanvasDirtyBatches) != 0;
        });
    }
    void TearDown() override
    {
        // Comes first, so that the clean-up below cannot call back into a test's canvas.
        CanvasRegistry::SetWillRenderCallback(nullptr);
        s_WatchedCanvas = nullptr;
        UITest::TearDown();
        // The scene objects went with the base class's clean-up, so nothing in the scene refers to
        // these assets any more. The material then goes before the shader it was made from.
        for (Object* object : m_Owned)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(material);
        // Takes the shader out of its role before it is destroyed, so that no pointer to it is
        // left behind.
        Shader::UseErrorShader(nullptr);
        DestroyObjectImmediate(shader);
        // The globals go last, the device at the very end, since destroying the objects above can
        // still release resources through it.
        SetScreenManager(nullptr);
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    // A new canvas is not an overlay by itself, so the mode is set here. The display defaults to
    // 0, the one that Frame draws.
    Canvas* MakeOverlay(const char* name, int32_t display = 0)
    {
        Canvas* canvas = Add<Canvas>(MakeUIObject(name));
        canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        canvas->SetTargetDisplay(display);
        return canvas;
    }
    // Adds a child with a mesh of one submesh and six indices. The count is set before the
    // material because slot 0 does not exist until then, and SetMaterial would refuse it.
    CanvasRenderer* AddQuad(Canvas* canvas, Material* quadMaterial)
    {
        GameObject* gameObject = MakeUIObject("quad", canvas->GetGameObjectPtr());
        CanvasRenderer* renderer = Add<CanvasRenderer>(gameObject);
        Mesh* mesh = MakeMesh({6});
        renderer->SetMesh(mesh);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(quadMaterial, 0);
        return renderer;
    }
    // One frame's canvas work as the loop runs it.
    void Frame(int32_t display = 0)
    {
        // The two hooks prepare the canvases of all displays; the last call draws the overlays of
        // one. It therefore has to come after them, and it can be repeated for another display
        // without preparing again.
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderA]();
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
        RunCanvasDisplayHook(display);
    }
    // Returns its argument so that it can wrap the expression that makes the object. TearDown then
    // destroys the object, so a test must not.
    template<class T>
    T* Own(T* object)
    {
        m_Owned.push_back(object);
        return object;
    }

    DrawingDevice device;
    Shader* shader = nullptr;
    Material* material = nullptr;

private:
    std::vector<Object*> m_Owned;
};

TEST_F(CanvasRenderingTest, TheModuleRegistersItsClassesAndFillsItsLoopEntries)
{
    const struct
    {
        const TypeRecord* record;
        const char* name;
        int32_t id;
    } classes[] = {{&Canvas::s_TypeRecord, "Canvas", 223}, {&CanvasGroup::s_TypeRecord, "CanvasGroup", 225}, {&CanvasRenderer::s_TypeRecord, "CanvasRenderer", 222}};
    for (const auto& c : classes)
    {
        EXPECT_STREQ("UI", c.record->module) << c.name;
        EXPECT_STREQ(c.name, c.record->className);
        EXPECT_EQ(c.id, c.record->persistentTypeID);
    }
    // The canvas entries are found by fixed positions in the loop table, so moving one there has
    // to be matched here.
    for (int32_t entry : {24, 76, 117, 118, 121})
        EXPECT_NE(nullptr, PlayerLoopTable[entry]) << entry;
    // Both sides are compared as pointers to the interface, since the registry's own address need
    // not be that of its interface part.
    EXPECT_EQ(static_cast<UIRenderingModuleInterface*>(GetCanvasRegistry()), GetUIRenderingModule());
}

// The registry is the renderer's memory, made with nothing else under that label.
TEST_F(CanvasRenderingTest, TheRegistryIsRendererMemory)
{
    // The registry already exists at this point. It has to go first, so that the creation counted
    // below is a real one.
    CanvasRegistry::Destroy();
    EXPECT_EQ(nullptr, GetUIRenderingModule());
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // The counts are zeroed and switched on right before Create and off right after it, and just
    // this thread is counted. Anything wider would let unrelated allocations into the total of
    // one.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    CanvasRegistry::Create();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemRenderer));
    // The new registry is in place again, so TearDown and the tests that follow find one.
    EXPECT_EQ(static_cast<UIRenderingModuleInterface*>(GetCanvasRegistry()), GetUIRenderingModule());
}

TEST_F(CanvasRenderingTest, SmallestSliceDrawsOneBatchOfOneSixIndexDraw)
{
    Canvas* canvas = MakeOverlay("HUD");
    // No pipeline material is set, so this makes the built-in material at the first call and
    // returns the same object at the second.
    Material* uiMaterial = GetDefaultCanvasMaterial();
    ASSERT_NE(nullptr, uiMaterial);
    EXPECT_STREQ("Default UI Material", uiMaterial->GetName());
    EXPECT_EQ(uiMaterial, GetDefaultCanvasMaterial()) << "made once";
    CanvasRenderer* quad = AddQuad(canvas, uiMaterial);
    Texture2D* white = Own(static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    white->Reset();
    quad->SetTexture(white);
    Frame();
    ASSERT_EQ(1u, canvas->GetBatchData().m_Batches.size());
    ASSERT_EQ(1u, device.draws.size());
    // One quad of six indices gives one batch and one draw, starting at the beginning of the index
    // buffer. The stride of 24 is the size of one canvas vertex in bytes.
    EXPECT_EQ(6u, device.draws[0].indexCount);
    EXPECT_EQ(0u, device.draws[0].firstIndexByte);
    EXPECT_EQ(24u, device.strides[0]);
    EXPECT_EQ((std::vector<std::string>{"4/0"}), device.clears) << "the stencil alone";
    ASSERT_EQ(1u, device.viewports.size());
    EXPECT_EQ(320, device.viewports[0].width);
    EXPECT_EQ(240, device.viewports[0].height);
    EXPECT_EQ(8.0f, GUIZTestMode());
    EXPECT_EQ(1, s_WillRenderCalls);
    // This material was made on demand and is not in m_Owned, so the test destroys it itself.
    DestroyObjectImmediate(uiMaterial);
}

// A render pipeline asset's UI materials come before the canvas's own, and are not kept:
// without them the built-in ones come back; a kind the pipeline does not give is built in.
namespace
{
Material* s_PipelineUIMaterial = nullptr;
// Gives the same material for two kinds and null for the others. The null is what makes the
// overdraw material below come from the built-in path.
Material* PipelineUIMaterials(int32_t kind)
{
    return kind == 4 || kind == 6 ? s_PipelineUIMaterial : nullptr;
}
} // namespace

TEST_F(CanvasRenderingTest, APipelinesUIMaterialsComeFirst)
{
    // The source is process-wide, so the earlier one is kept and put back as soon as the
    // pipeline's answers have been checked.
    const Material::RenderPipelineMaterialSource previous = Material::GetRenderPipelineMaterialSource();
    s_PipelineUIMaterial = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Material::SetRenderPipelineMaterialSource(PipelineUIMaterials);
    EXPECT_EQ(s_PipelineUIMaterial, GetDefaultCanvasMaterial());
    EXPECT_EQ(s_PipelineUIMaterial, GetETC1CanvasMaterial());
    Material* overdraw = GetOverdrawCanvasMaterial();
    ASSERT_NE(nullptr, overdraw);
    EXPECT_STREQ("UI Overdraw Material", overdraw->GetName());
    Material::SetRenderPipelineMaterialSource(previous);
    Material* builtin = GetDefaultCanvasMaterial();
    ASSERT_NE(nullptr, builtin);
    EXPECT_NE(s_PipelineUIMaterial, builtin) << "the pipeline's material was not kept";
    EXPECT_STREQ("Default UI Material", builtin->GetName());
    // The ETC1 getter is asked again because its earlier answer was the pipeline's material. Now
    // it gives the built-in one, which has to be destroyed along with the others.
    for (Material* material : {builtin, overdraw, GetETC1CanvasMaterial(), s_PipelineUIMaterial})
        DestroyObjectImmediate(material);
    s_PipelineUIMaterial = nullptr;
}

TEST_F(CanvasRenderingTest, ScriptsUpdateOnceBeforeAnyRebuild)
{
    Canvas* canvas = MakeOverlay("HUD");
    AddQuad(canvas, material);
    // Set before the first frame, in which the new canvas still has its batch bit when the
    // callback runs. The rebuild comes later in the same frame and clears it.
    s_WatchedCanvas = canvas;
    Frame();
    EXPECT_EQ(1, s_WillRenderCalls);
    EXPECT_TRUE(s_CanvasDirtyAtWillRender) << "the batches were rebuilt after the scripts ran";
    EXPECT_EQ(0, canvas->GetRenderData().m_DirtyFlags & CanvasDirtyBatches);
    Frame();
    EXPECT_EQ(2, s_WillRenderCalls);
    // Nothing changed between the frames, so the second callback finds the canvas without pending
    // batches. This also shows that the true of the first frame was not just the value of any
    // frame.
    EXPECT_FALSE(s_CanvasDirtyAtWillRender);
}

TEST_F(CanvasRenderingTest, OverlaysAreDrawnPerDisplayWithTheirOwnSetUp)
{
    // Two displays of 640 by 480 side by side: display 0 starts at x = 0 and display 1 at x = 640.
    // The null from the last function means that they have no names.
    const DisplaySource source = {[] { return 2; },
        [](int32_t, int32_t& width, int32_t& height, int32_t& rate) {
            width = 640;
            height = 480;
            rate = 60;
            return true;
        },
        [](int32_t display, int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
            x = display * 640;
            y = 0;
            width = 640;
            height = 480;
            return true;
        },
        [](int32_t) -> const char* { return nullptr; }};
    ASSERT_TRUE(InitDisplayTableFrom(source));
    Canvas* first = MakeOverlay("first", 1);
    Canvas* second = MakeOverlay("second", 1);
    AddQuad(first, material);
    AddQuad(second, material);
    Frame(0);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_TRUE(device.clears.empty()) << "no overlay on display 0: no set-up";
    // No hook before this one is needed, since Frame(0) has already built both canvases. The two
    // overlays give two draws but share one clear and one viewport, so the set-up is made once per
    // display and not once per canvas.
    RunCanvasDisplayHook(1);
    EXPECT_EQ(2u, device.draws.size());
    EXPECT_EQ(1u, device.clears.size());
    ASSERT_EQ(1u, device.viewports.size());
    // The width comes from the display table; the screen manager would have given 320.
    EXPECT_EQ(640, device.viewports[0].width);
    // The table is process-wide, and the tests that follow expect it without these two displays.
    ResetDisplayTable();
}

TEST_F(CanvasRenderingTest, ClipKeywordFollowsEachBatchAndIsRestored)
{
    Canvas* canvas = MakeOverlay("HUD");
    CanvasRenderer* plain = AddQuad(canvas, material);
    (void)plain;
    // The material starts with the opposite of what the unclipped quad needs, so both the switch
    // and the way back can be seen. The second half turns both around.
    material->EnableKeyword("QUARN_UI_CLIP_RECT");
    device.watched = material;
    Frame();
    ASSERT_EQ(1u, device.keywordDuringDraw.size());
    EXPECT_FALSE(device.keywordDuringDraw[0]) << "unclipped: off while drawing";
    EXPECT_TRUE(material->IsKeywordEnabled("QUARN_UI_CLIP_RECT")) << "and on again afterwards";

    material->DisableKeyword("QUARN_UI_CLIP_RECT");
    plain->EnableRectClipping(Rectf{0, 0, 50, 50});
    Frame();
    // The device still holds the first frame's draw at position 0, so the second frame is at
    // position 1.
    ASSERT_EQ(2u, device.keywordDuringDraw.size());
    EXPECT_TRUE(device.keywordDuringDraw[1]);
    EXPECT_FALSE(material->IsKeywordEnabled("QUARN_UI_CLIP_RECT"));
}

TEST_F(CanvasRenderingTest, OverlayUnderAnActiveXRDeviceWarnsOnce)
{
    FakeXRDevice xr;
    // The device lives on this test's stack, so it is taken out again before the test returns.
    SetVRDeviceModule(&xr);
    AddQuad(MakeOverlay("HUD"), material);
    AddQuad(MakeOverlay("Second"), material);
    LogCapture log;
    Frame();
    Frame();
    // Two overlays over two frames could have warned four times. One message names the first
    // canvas, and the second canvas is not named at all.
    EXPECT_EQ(1, log.Count("A Canvas named \"HUD\" with a render mode of ScreenSpaceOverlay is being used while VR is also enabled."));
    EXPECT_EQ(0, log.Count("\"Second\""));
    // The warning does not stop the drawing: two quads in each of two frames make four draws.
    EXPECT_EQ(4u, device.draws.size()) << "drawn anyway";
    // The domain's unload resets the warning, as it resets the director's state.
    GetGlobalCallbacks().beforeDomainUnload.Invoke();
    Frame();
    EXPECT_EQ(2, log.Count("A Canvas named \"HUD\" with a render mode of ScreenSpaceOverlay")) << "warned again";
    // Clears the mark that the second warning left. Otherwise the next frame would stay silent
    // because of the mark, and the check would say nothing about the inactive device.
    Registry().ResetVRWarning();
    xr.active = false;
    Frame();
    EXPECT_EQ(2, log.Count("ScreenSpaceOverlay is being used while VR")) << "not without an active device";
    SetVRDeviceModule(nullptr);
}

TEST_F(CanvasRenderingTest, ACameraCanvasWithoutItsCameraIsDrawnAsOverlay)
{
    GameObject* cameraObject = MakeUIObject("camera");
    Camera* camera = Add<Camera>(cameraObject);
    Canvas* canvas = Add<Canvas>(MakeUIObject("camera canvas"));
    canvas->SetWorldCamera(camera);
    canvas->SetRenderMode(kCanvasCameraPlane);
    AddQuad(canvas, material);
    Frame();
    EXPECT_TRUE(device.draws.empty()) << "a camera canvas is not an overlay";
    // With its camera gone the canvas keeps its render mode but is drawn as an overlay from the
    // next frame on. The canvas itself was not touched, so the choice is made from the camera's
    // state at drawing time.
    DestroyNow(cameraObject);
    Frame();
    EXPECT_EQ(1u, device.draws.size());
}

TEST_F(CanvasRenderingTest, CameraCanvasesBecomeRenderNodesOfTheirCamerasUntilTheyRendered)
{
    // The manager is local, so the previous one is put back before the test ends. The cameras
    // below are added after the switch and so register with this one.
    CameraManager manager;
    CameraManager* previous = GetCameraManagerPtr();
    SetCameraManager(&manager);
    GameObject* cameraObject = MakeUIObject("camera");
    Camera* camera = Add<Camera>(cameraObject);
    GameObject* otherObject = MakeUIObject("other camera");
    Camera* other = Add<Camera>(otherObject);
    ASSERT_EQ(2u, manager.GetOnscreenCameras().size());

    // Keeps the mode a new canvas starts with, which is world space. It belongs to no single
    // camera, so each camera gets a node for it.
    Canvas* world = Add<Canvas>(MakeUIObject("world"));
    AddQuad(world, material);
    // The different colour does not split the batch: both quads share a material and end up in one
    // draw of 12 indices.
    AddQuad(world, material)->SetColor(ColorRGBA(1, 0, 0, 1));
    Canvas* plane = Add<Canvas>(MakeUIObject("plane"));
    plane->SetWorldCamera(camera);
    plane->SetRenderMode(kCanvasCameraPlane);
    AddQuad(plane, material);
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
    PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderA]();
    PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderB]();
    EXPECT_EQ(4.0f, GUIZTestMode());

    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    ASSERT_NE(nullptr, intermediates);
    IntermediateNodeList* own = intermediates->FindList(camera->GetInstanceID());
    IntermediateNodeList* others = intermediates->FindList(other->GetInstanceID());
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, others);
    // The world canvas for both cameras, the plane canvas for its own only.
    ASSERT_EQ(2u, own->nodes.size());
    EXPECT_EQ(1u, others->nodes.size());
    std::vector<uint16_t> drawIndices;
    std::vector<uint32_t> indexCounts;
    for (const SceneNode& node : own->nodes)
    {
        const CanvasBatchIntermediateRenderer& renderer = *static_cast<const CanvasBatchIntermediateRenderer*>(node.renderer);
        // Neither canvas changed its sorting, so both nodes carry the same 64-bit key. The draw
        // index below is what tells them apart.
        EXPECT_EQ(0x80008000u, uint32_t(renderer.GetSortingData(0)));
        EXPECT_EQ(0xFFFFF000u, uint32_t(renderer.GetSortingData(0) >> 32));
        EXPECT_EQ(1u, renderer.GetSubBatches().size());
        indexCounts.push_back(renderer.GetSubBatches()[0].range.indexCount);
        drawIndices.push_back(renderer.GetDrawIndex());
    }
    // The counter runs over three nodes: the world canvas takes 1 for this camera and 2 for the
    // other, and the plane canvas then takes 3. That is why 2 is missing from this camera's list.
    EXPECT_EQ((std::vector<uint16_t>{1, 3}), drawIndices) << "one counter across the canvases and cameras of one emission";
    EXPECT_EQ((std::vector<uint32_t>{12, 6}), indexCounts) << "the world canvas's two quads in one draw, then the plane's";

    // The camera's render empties its list; the canvas's geometry stays its own.
    intermediates->ClearList(camera->GetInstanceID());
    EXPECT_TRUE(intermediates->FindList(camera->GetInstanceID())->nodes.empty());
    // Two references are left, the canvas's own and that of the other camera's node; taking off
    // the canvas's own gives 1. Clearing the second list brings the count down to the canvas
    // alone.
    EXPECT_EQ(1, world->GetBatchData().m_GeometryBuffers->referenceCount.load() - 1) << "the other camera's node still holds one";
    intermediates->ClearList(other->GetInstanceID());
    EXPECT_EQ(1, world->GetBatchData().m_GeometryBuffers->referenceCount.load());
    SetCameraManager(previous);
}

// A canvas keeps the nodes it queued for the frame: a camera's render deletes them from
// the canvas's list as well, and a canvas destroyed before its cameras rendered leaves
// nodes that draw nothing of it.
TEST_F(CanvasRenderingTest, ADestroyedCanvasReleasesTheNodesItQueued)
{
    CameraManager manager;
    CameraManager* previous = GetCameraManagerPtr();
    SetCameraManager(&manager);
    Camera* first = Add<Camera>(MakeUIObject("first camera"));
    Camera* second = Add<Camera>(MakeUIObject("second camera"));
    GameObject* worldObject = MakeUIObject("world");
    Canvas* world = Add<Canvas>(worldObject);
    AddQuad(world, material);
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
    PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderB]();
    ASSERT_EQ(2u, world->GetRenderNodes().Count()) << "one node for each camera";

    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    // A node stands in two lists, its camera's and its canvas's. Clearing the camera's list has to
    // take it out of the canvas's as well, or the canvas would keep a pointer to a deleted node.
    intermediates->ClearList(first->GetInstanceID());
    EXPECT_EQ(1u, world->GetRenderNodes().Count()) << "the rendered camera's node left the canvas's list";

    IntermediateNodeList* pending = intermediates->FindList(second->GetInstanceID());
    ASSERT_EQ(1u, pending->nodes.size());
    // The camera's list keeps the node alive, so this reference can still be read after the canvas
    // is destroyed.
    const CanvasBatchIntermediateRenderer& node = *static_cast<const CanvasBatchIntermediateRenderer*>(pending->nodes[0].renderer);
    ASSERT_EQ(1u, node.GetSubBatches().size());
    // Taken right before the destruction, so that the difference of two comes from this canvas's
    // buffers. The node shared them, and they could not have been deleted while it still held its
    // reference.
    const int buffersDeleted = device.deleted;
    DestroyNow(worldObject);
    EXPECT_TRUE(node.GetSubBatches().empty()) << "nothing of the destroyed canvas is drawn";
    EXPECT_EQ(0u, node.GetSubBatches().capacity()) << "the released node keeps no sub-batch storage";
    EXPECT_EQ(nullptr, node.GetGeometry().vertexBuffer);
    // With the owner cleared, emptying the second camera's list below does not reach into the list
    // of a canvas that no longer exists.
    EXPECT_EQ(nullptr, node.GetOwnerList());
    EXPECT_EQ(buffersDeleted + 2, device.deleted) << "the node no longer holds the canvas's buffers";
    intermediates->ClearList(second->GetInstanceID());
    SetCameraManager(previous);
}

// A camera's canvas batch is filled into its render node with the clip keyword its own
// clipping asks for, whatever the shared material holds, and the material reads as
// before once the node is made.
TEST_F(CanvasRenderingTest, ACanvasNodeDrawsWithItsBatchsClipKeywordAndLeavesTheMaterialsOwn)
{
    CameraManager manager;
    CameraManager* previous = GetCameraManagerPtr();
    SetCameraManager(&manager);
    Camera* camera = Add<Camera>(MakeUIObject("camera"));
    const int keyword = GetShaderKeywordIndex("QUARN_UI_CLIP_RECT");
    ASSERT_GE(keyword, 0);
    // All four pairings of the material's own keyword and the quad's clipping. The two where they
    // differ are the telling ones: with the keyword on and no clipping, the node must have it off
    // while the material still reads on.
    const struct
    {
        const char* name;
        bool materialOn, clip;
    } cases[] = {{"unclipped, keyword off", false, false}, {"unclipped, keyword on", true, false}, {"clipped, keyword off", false, true},
        {"clipped, keyword on", true, true}};
    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* worldObject = MakeUIObject("world");
        CanvasRenderer* quad = AddQuad(Add<Canvas>(worldObject), material);
        if (c.clip)
            quad->EnableRectClipping(Rectf{0, 0, 50, 50});
        if (c.materialOn)
            material->EnableKeyword("QUARN_UI_CLIP_RECT");
        else
            material->DisableKeyword("QUARN_UI_CLIP_RECT");
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
        PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderB]();
        IntermediateNodeList* list = intermediates->FindList(camera->GetInstanceID());
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(1u, list->nodes.size());
        CanvasBatchIntermediateRenderer& renderer = *static_cast<CanvasBatchIntermediateRenderer*>(list->nodes[0].renderer);
        EXPECT_EQ(c.clip, renderer.UsesClipping());

        // The node is filled by hand: the array gets room for one entry before slot 0 is written,
        // and the count is set afterwards so that GetNode can read it.
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(1);
        ASSERT_EQ(0, renderer.AddAsRenderNode(queue, 0.0f, 0));
        queue.SetNodeCount(1);
        const RenderNode& node = queue.GetNode(0);
        ASSERT_EQ(1, node.materialCount);
        ASSERT_NE(nullptr, node.materials[0].sharedMaterialData);
        // Looks at the data the node took with it and not at the material, which has its own
        // keyword state back by now.
        EXPECT_EQ(c.clip, node.materials[0].sharedMaterialData->keywords.IsEnabled(keyword)) << "the node draws with the batch's clipping";
        EXPECT_EQ(c.materialOn, material->IsKeywordEnabled("QUARN_UI_CLIP_RECT")) << "the material reads as before";
        // Both go before the next case, which expects exactly one node in the camera's list. A
        // canvas left over would queue a second one.
        intermediates->ClearList(camera->GetInstanceID());
        DestroyNow(worldObject);
    }
    SetCameraManager(previous);
}
} // namespace

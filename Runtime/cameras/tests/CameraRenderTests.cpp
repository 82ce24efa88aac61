// One camera's cull and render: its messages and their order, the re-entry guards,
// the clear masks, the culling parameters it fills, the render loop's object lists,
// the depth and depth-normals pass jobs, standalone renders with the state they put
// back, and stereo renders under an XR device.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/CameraDepthPasses.h"
#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/ForwardShaderRenderLoop.h"
#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/LODGroupManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace
{
// Collects, in the order they happen, the names pushed by the message recorder, the global render
// callbacks, the GI debug view, the canvas hook and the recording pipeline, so that one vector
// comparison checks both which steps ran and in what order. The tests share it: SetUp empties it,
// and a test that compares it after several renders clears it in between, or the names of the
// earlier render would still stand in front.
std::vector<std::string> s_CameraEvents;

// Records the camera's messages to its GameObject; the hook runs after recording.
class CameraMessageRecorder : public Component
{
public:
    // The address of this record is the identity of the class: GetType returns it, the type
    // registration and the message table are keyed by it, and AddCamera passes it to AddComponent.
    static TypeRecord s_TypeRecord;
    CameraMessageRecorder(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Empty unless a test sets it; then it runs inside the message, in the middle of the cull or
    // render that sent it. The lambdas capture locals of the test by reference, so a test that
    // sets a hook puts it back to null before it ends.
    std::function<void(const std::string&)> hook;
};
TypeRecord CameraMessageRecorder::s_TypeRecord;

// The message is a template argument because the callback's signature brings only the receiver, an
// integer and the message data, none of which is used here to tell the messages apart. Each
// instantiation therefore has its own name built in. The cast to the recorder holds because these
// functions are registered for the recorder's type alone.
template<const MessageDescriptor* Message>
void RecordCameraMessage(Object* receiver, int32_t, MessageData&)
{
    s_CameraEvents.push_back(Message->name);
    // The emptiness check is needed because calling an empty std::function throws
    // std::bad_function_call.
    if (auto& hook = static_cast<CameraMessageRecorder*>(receiver)->hook)
        hook(Message->name);
}

// Describes the recorder as a class derived from Component, with the generic producer as its
// factory, and connects its three messages when the class is initialized. A message that is not
// registered here leaves no trace in s_CameraEvents, so a new message to be checked needs a line
// of its own in the initializer.
void RegisterCameraMessageRecorder()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CameraMessageRecorder::s_TypeRecord, &Component::s_TypeRecord,
        "CameraMessageRecorder", "", 1000417, int32_t(sizeof(CameraMessageRecorder)), false, false);
    s_Info.factory = ProduceObjectOfClass<CameraMessageRecorder>;
    s_Info.initializeClass = [] {
        MessageDispatchTable& table = GetMessageHandler();
        table.RegisterMessageCallback(&CameraMessageRecorder::s_TypeRecord, kOnPreCull, RecordCameraMessage<&kOnPreCull>, nullptr);
        table.RegisterMessageCallback(&CameraMessageRecorder::s_TypeRecord, kOnPreRender, RecordCameraMessage<&kOnPreRender>, nullptr);
        table.RegisterMessageCallback(&CameraMessageRecorder::s_TypeRecord, kOnPostRender, RecordCameraMessage<&kOnPostRender>, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
// An object at namespace scope, so the registration function is handed over during static
// initialization, before gtest runs a test that adds the component.
const TestTypeRegistrar s_CameraRecorderClasses(RegisterCameraMessageRecorder);

void RecordBeforeCameraRender(Camera&)
{
    s_CameraEvents.push_back("beforeCameraRender");
}

// The manager's side of the camera: registrations and the current camera.
class RecordingCameraManager : public CameraManager
{
public:
    bool NeedsCameraUpdate() override { return false; }
    void UpdateCameras() override {}
    void ClearIntermediateRenderers() override {}
    void UpdateScreenAspects() override {}
    // Only writes the call down and does not pass it to the base class, so a camera added here
    // never enters the manager's own list. Tests that need a current camera therefore set it by
    // hand, and the test of a camera's queued draws installs a real CameraManager for its
    // registration.
    void AddCamera(Camera* camera) override { calls.push_back("add " + std::to_string(camera->GetInstanceID())); }
    void RemoveCamera(Camera* camera) override { calls.push_back("remove " + std::to_string(camera->GetInstanceID())); }
    std::vector<std::string> calls;
};

// A device that renders on a chosen number of threads, counts the node draws, keeps
// its viewport, scissor and sRGB write, and can be put in an invalid state.
class ThreadedNullDevice : public NullGfxDevice
{
public:
    // Answers the number a test chose, whatever the argument is. The split of a pass list into
    // jobs depends on it: 300 depth items make two jobs with four threads and a single one with
    // one thread.
    int GetParallelRenderingThreadCount(int) const override { return threads; }
    void SetViewport(const RectInt& rect) override { viewport = rect; }
    RectInt GetViewport() const override { return viewport; }
    void SetScissorRect(const RectInt& rect) override
    {
        // Setting a rectangle also switches scissoring on, and only DisableScissor switches it off
        // again. The rectangle itself survives that, so a test has to look at scissorEnabled as
        // well as at scissor.
        scissor = rect;
        scissorEnabled = true;
    }
    void DisableScissor() override { scissorEnabled = false; }
    bool IsScissorEnabled() const override { return scissorEnabled; }
    RectInt GetScissorRect() const override { return scissor; }
    void SetSRGBWrite(bool enable) override { sRGBWrite = enable; }
    bool GetSRGBWrite() override { return sRGBWrite; }
    bool IsValidState() override { return valid; }
    void Clear(uint32_t flags, const ColorRGBAf&, float, uint32_t) override
    {
        // A clear that is drawn as a quad does not come through this method. A count of 0 after a
        // camera's clear thus tells that the device was not asked, and lastClearFlags then keeps
        // the value the test reset it to.
        ++clears;
        lastClearFlags = flags;
    }
    int clears = 0;
    uint32_t lastClearFlags = 0;
    // One pixel by one pixel, the size the clear test treats as the whole target. Tests that turn
    // fractions of the view into pixels have to set a larger viewport first.
    RectInt viewport = {0, 0, 1, 1};
    RectInt scissor = {0, 0, 1, 1};
    bool scissorEnabled = false;
    bool sRGBWrite = false;
    bool valid = true;
    // Counts the jobs in both modes, before anything runs. Without deferJobs the base device
    // executes them; with it each job is kept as its function, record pointer and user data for
    // RunPendingJobs. The records are not copied, so whoever submits the jobs must keep them alive
    // until they run, which is what the deferred tests check.
    void ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence) override
    {
        executedJobs += count;
        if (!deferJobs)
        {
            NullGfxDevice::ExecuteAsync(count, function, records, userData, fence);
            return;
        }
        // The fence is waited for at submission because a pending job does not keep it:
        // RunPendingJobs would have nothing left to wait on.
        WaitForFence(fence);
        for (int i = 0; i < count; ++i)
            pendingJobs.push_back({function, records[i], userData});
    }
    // Runs the jobs held back, as a threaded device runs them after the caller returned.
    void RunPendingJobs()
    {
        for (const PendingJob& job : pendingJobs)
        {
            // Set anew for each job, since the draw callbacks ask GetGfxDevice for the device
            // instead of getting it as an argument. No job then depends on what the one before it
            // left on the thread.
            SetGfxDeviceForThread(this);
            job.function(job.record, job.userData);
        }
        // Emptied after the last job, so a second call runs nothing and no record is used twice.
        pendingJobs.clear();
    }
    int threads = 1;
    int executedJobs = 0;
    bool deferJobs = false;
    struct PendingJob
    {
        GfxAsyncCommandFunction function;
        void* record;
        void* userData;
    };
    std::vector<PendingJob> pendingJobs;
};

// Draws counted since the last reset; SetUp and the tests' loops set it to 0. Passes multiply it:
// two nodes drawn with a replacement subshader of three passes make six.
int s_NodeDraws = 0;
void CountSingleDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    ++s_NodeDraws;
}
// A batch counts as one draw when its context allows dynamic batching; otherwise its
// items are drawn one by one through their own single-draw callbacks.
void CountBatchDraw(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext& context,
    uint32_t channels)
{
    if (context.dynamicBatching)
    {
        // Counts one whatever the length of the run. A run of 300 items adds 1 here, while the
        // same run without dynamic batching adds 300 through the loop below, so s_NodeDraws shows
        // whether items were merged.
        ++s_NodeDraws;
        return;
    }
    // Goes through each node's own drawCallback instead of counting here. A test that replaces
    // that callback, as those recording scissors, probes, lightmaps or queues do, still sees every
    // item of a run that is not dynamically batched.
    for (uint32_t i = 0; i < count; ++i)
        queue.GetNode(items[i].nodeIndex).drawCallback(queue, items[i].nodeIndex, channels, int32_t(items[i].subsetIndex));
}

// A renderer of the registry drawn through the counting callbacks, with one material.
class CountedRenderer : public RendererBase
{
public:
    // The type matters beyond the draw: visibility callbacks are registered per renderer type, and
    // the recursive culling test registers its callback for this one.
    CountedRenderer() : RendererBase(kRendererIntermediate) {}
    // An instance ID of 0 means no material and gives a material count of 0. AddRenderer therefore
    // sets the ID before it registers the renderer.
    int32_t GetRendererMaterialCount() const override { return material != 0 ? 1 : 0; }
    int32_t GetRendererMaterial(int32_t) const override { return material; }
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override
    {
        // The base class writes the node and returns its index, or a negative number when there is
        // none to adjust. The counting callbacks can only go in afterwards: the index is not known
        // earlier, and they have to replace whatever the base class put there.
        const int32_t written = RendererBase::AddAsRenderNode(queue, lodFade, nodeIndex);
        if (written >= 0)
        {
            queue.GetNode(uint32_t(written)).drawCallback = CountSingleDraw;
            queue.GetNode(uint32_t(written)).drawBatchCallback = CountBatchDraw;
        }
        return written;
    }
    int32_t material = 0;
};

// Pass i of the one subshader has light mode lightModes[i] (null: none; "<grab>": a
// grab pass).
Shader* BuildShader(const char* name, std::vector<const char*> lightModes, int32_t queue)
{
    // Builds the shader from a serialized form filled in by hand. The order matters: the form is
    // completed first, then the two awake calls run on it, and only after them is the runtime
    // shader looked for to take the queue. The caller owns the result; shaders put into m_Shaders
    // are destroyed by TearDown.
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = name;
    SerializedSubShader sub;
    for (const char* lightMode : lightModes)
    {
        SerializedPass pass;
        // The null test has to come first, because constructing a std::string from a null pointer
        // is undefined. A grab pass gets neither programs nor a light mode tag and skips the rest
        // of the loop body.
        if (lightMode != nullptr && std::string(lightMode) == "<grab>")
        {
            pass.m_Type = kSerializedPassGrab;
            sub.m_Passes.push_back(pass);
            continue;
        }
        // Both stages get one subprogram with filler bytes, which is enough for a pass here since
        // the nodes' draws end in counting or recording callbacks. The program mask gets one bit
        // for each stage that has a program.
        for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
        {
            pass.m_ProgramMask |= 1u << stage;
            SerializedSubProgram program;
            const uint8_t code[] = {'c', 'o', 'd', 'e'};
            program.m_ProgramCode.assign(code, code + sizeof(code));
            program.m_Channels.m_SourceMap = 0xFF;
            pass.m_Programs[stage].m_SubPrograms.push_back(program);
        }
        // The key and the value are both stored as tag IDs. A pass that is left without the tag
        // appears as kPassAlways in the forward lists below.
        if (lightMode != nullptr)
            pass.m_State.m_Tags.tags[GetShaderTagID(EngineString("LightMode"))] = GetShaderTagID(EngineString(lightMode));
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    // Slots with a custom queue of -1 take this value, so it decides whether a material built on
    // the shader lands in the opaque or the transparent list. The pointer is checked because
    // awaking may have left no runtime shader.
    if (shader->GetRuntimeShader() != nullptr)
        shader->GetRuntimeShader()->renderQueue = queue;
    return shader;
}

// Gives each test a device, a pass context, a recording camera manager, and one opaque shader with
// a material. A test then adds a camera and renderers, or hands a render loop shared data made by
// hand, and reads the result from the device, the event log and the draw counter. What the helpers
// add is noted in the member lists, from which TearDown removes it.
class CameraRenderTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_CameraEvents.clear();
        s_NodeDraws = 0;
        // The null device's capabilities, which the device made here does not set.
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        // Both device pointers lead to a member of the fixture. TearDown has to set them to null,
        // since the device goes away with the fixture.
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        // The pass context is global and may exist already. Only a context created here is
        // destroyed in TearDown, so one that belongs to somebody else stays.
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        m_OldManager = GetCameraManagerPtr();
        SetCameraManager(&manager);
        // The untagged pass is the one the forward loop draws and the "ShadowCaster" pass is the
        // one the depth pass looks for; without the second, no depth item would be made from this
        // shader. Queue 2000 puts it in the opaque range.
        opaque = BuildShader("Test/Opaque", {nullptr, "ShadowCaster"}, 2000);
        material = NewTestObject<Material>();
        material->SetShader(opaque);
    }
    void TearDown() override
    {
        // The game objects go first, while the recording manager, the pass context and the device
        // are still installed, so that components being destroyed still find them. The material
        // goes before the shader it uses, and the device pointers are cleared last.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        // The registry was given plain pointers to the renderers owned by m_Renderers. Those are
        // freed with the fixture, after TearDown, so their handles have to leave the registry
        // here.
        RendererRegistry& registry = *GetRendererRegistryPtr();
        for (int32_t handle : m_Handles)
            registry.RemoveRenderer(handle);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(opaque);
        for (Shader* shader : m_Shaders)
            DestroyObjectImmediate(shader);
        SetCameraManager(m_OldManager);
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    // A camera at (0, 0, -10) looking along +z, with a message recorder.
    Camera* AddCamera()
    {
        GameObject* gameObject = MakeGameObject("camera");
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
        // Points at the recorder of the camera added last. A test with two cameras therefore sets
        // its hook on the second one and must add them in that order.
        recorder = static_cast<CameraMessageRecorder*>(AddComponent(*gameObject, &CameraMessageRecorder::s_TypeRecord, nullptr, nullptr));
        return static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    // A renderer of the registry: a unit box at the origin, drawn with the material.
    CountedRenderer& AddRenderer()
    {
        // Owned through a unique_ptr so that the renderer's address stays the same when the vector
        // grows; the registry holds that address.
        m_Renderers.emplace_back(new CountedRenderer());
        CountedRenderer& renderer = *m_Renderers.back();
        renderer.material = material->GetInstanceID();
        RendererRegistry& registry = *GetRendererRegistryPtr();
        const int32_t handle = registry.AddRenderer(&renderer, 0);
        // The handle is also the index into the registry's bounds, so the box can only be written
        // after the renderer is added. The second vector is the extent from the centre: 0.5 on
        // each axis makes a box one unit wide.
        registry.GetBounds()[handle] = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
        m_Handles.push_back(handle);
        return renderer;
    }
    ShaderPassContext& Context() { return *GetDefaultPassContextPtr(); }

    ThreadedNullDevice device;
    RecordingCameraManager manager;
    Shader* opaque = nullptr;
    Material* material = nullptr;
    CameraMessageRecorder* recorder = nullptr;
    // Shaders a test builds beyond the opaque one. TearDown destroys them last among the assets,
    // so a material that uses one has to be destroyed by the test itself before it returns.
    std::vector<Shader*> m_Shaders;
    std::vector<GameObject*> m_Objects;
    std::vector<std::unique_ptr<CountedRenderer>> m_Renderers;
    std::vector<int32_t> m_Handles;
    CameraManager* m_OldManager = nullptr;
    bool m_OwnsPassContext = false;
};

// The camera's clear goes through the shared target clear: the device clears when the
// viewport covers the whole (1 x 1) target, and leaves a part of it to the quad.
TEST_F(CameraRenderTest, TheCameraClearsWithTheDeviceOnlyOverTheWholeTarget)
{
    Camera* camera = AddCamera();
    // Mask 7 is colour (1) together with depth and stencil (6), and a colour-only clear keeps just
    // the 1. In the third case the viewport starts one pixel to the right and no longer covers the
    // target: the device gets no clear, and the flags stay at the 0 they were reset to.
    struct Case
    {
        RectInt viewport;
        bool colorOnly;
        int deviceClears;
        uint32_t flags;
    } cases[] = {{{0, 0, 1, 1}, false, 1, 7u}, {{0, 0, 1, 1}, true, 1, 1u}, {{1, 0, 1, 1}, false, 0, 0u}};
    for (const Case& c : cases)
    {
        device.viewport = c.viewport;
        device.clears = 0;
        device.lastClearFlags = 0;
        camera->Clear(c.colorOnly);
        EXPECT_EQ(device.clears, c.deviceClears) << c.viewport.x << " " << c.colorOnly;
        EXPECT_EQ(device.lastClearFlags, c.flags) << c.viewport.x << " " << c.colorOnly;
        EXPECT_FALSE(device.scissorEnabled);
    }
}

// Under a skybox the camera clears depth and stencil only, and colour too where the
// device says it must.
TEST_F(CameraRenderTest, ASkyboxCameraClearsColourOnlyWhereTheDeviceMust)
{
    Camera* camera = AddCamera();
    camera->SetClearFlags(kCameraClearSkybox);
    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    const auto oldSkybox = hooks.cameraSkyboxMaterial;
    static Material* s_Skybox = nullptr;
    // The lambda below captures nothing, so the material reaches it through a static. It is
    // assigned apart from its declaration because the initializer of a static runs only once, and
    // would keep the material of an earlier fixture if the test ran again.
    s_Skybox = material;
    hooks.cameraSkyboxMaterial = [](GameObject&) { return s_Skybox; };
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool oldClears = caps.clearsColorUnderSkybox;
    for (const bool clearsColor : {false, true})
    {
        caps.clearsColorUnderSkybox = clearsColor;
        device.viewport = RectInt{0, 0, 1, 1};
        device.lastClearFlags = 0;
        camera->Clear(false);
        EXPECT_EQ(device.lastClearFlags, clearsColor ? 7u : 6u) << clearsColor;
    }
    // The capabilities and the hooks belong to the whole process, not to the fixture. They have to
    // be put back here, or the tests that follow would clear under the values left by this one.
    caps.clearsColorUnderSkybox = oldClears;
    hooks.cameraSkyboxMaterial = oldSkybox;
}

// The depth-normals texture is cleared through the shared target clear, so a device
// that wants quad clears never gets a device clear for it.
TEST_F(CameraRenderTest, TheDepthNormalsTextureIsClearedThroughTheTargetClear)
{
    Camera* camera = AddCamera();
    CreateRenderBufferManager();
    GraphicsSettings* settings = NewTestObject<GraphicsSettings>();
    settings->Reset();
    GraphicsSettings* oldSettings = GetGraphicsSettingsPtr();
    GetManagerContext().SetManager(kManagerGraphicsSettings, settings);
    Shader* normals = BuildShader("Test/DepthNormals", {nullptr}, 2000);
    // The slot is pointed at a shader of the test's own by instance ID, so the depth-normals pass
    // has a shader to draw with under settings that were only just reset.
    BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals);
    slot.m_Mode = 1;
    slot.m_Shader = normals->GetInstanceID();
    GraphicsCaps& caps = GetGraphicsCaps();
    // A copy of the whole structure, because the test changes more than one of its fields and one
    // assignment at the end puts them all back.
    const GraphicsCaps oldCaps = caps;
    caps.clearHonoursViewport = true;
    manager.SetCurrentCamera(camera);
    for (const bool quads : {false, true})
    {
        caps.forceQuadClears = quads;
        device.clears = 0;
        device.lastClearFlags = 0;
        CullResults results;
        camera->CustomCull(results);
        camera->RenderDepthNormalsTexture(results, *results.GetSharedRenderData(), Context(), 0);
        ASSERT_NE(camera->GetDepthNormalsTexture(), nullptr);
        EXPECT_EQ(device.clears, quads ? 0 : 1) << "quad clears " << quads;
        EXPECT_EQ(device.lastClearFlags, quads ? 0u : 7u) << "quad clears " << quads;
        // Each round gives its textures back, so the next one has to make and clear a texture
        // under its own setting for quad clears.
        camera->ReleaseDepthTextures();
    }
    caps = oldCaps;
    manager.SetCurrentCamera(nullptr);
    // The previous settings return to the manager table before the test's own object is destroyed;
    // otherwise the table would be left pointing at a dead object.
    GetManagerContext().SetManager(kManagerGraphicsSettings, oldSettings);
    DestroyObjectImmediate(settings);
}

// Both depth passes give an eye's depth the headset's mask: once each, after their
// clear (which would wipe it).
TEST_F(CameraRenderTest, TheDepthPassesDrawTheHeadsetsMaskIntoTheirClearedTexture)
{
    Camera* camera = AddCamera();
    CreateRenderBufferManager();
    GraphicsSettings* settings = NewTestObject<GraphicsSettings>();
    settings->Reset();
    GraphicsSettings* oldSettings = GetGraphicsSettingsPtr();
    GetManagerContext().SetManager(kManagerGraphicsSettings, settings);
    Shader* normals = BuildShader("Test/DepthNormals", {nullptr}, 2000);
    BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals);
    slot.m_Mode = 1;
    slot.m_Shader = normals->GetInstanceID();
    // A reference into the global capabilities, so the same name switches the entry on and later
    // restores it. Without it the null device would render no depth texture and there would be
    // nothing to draw the mask into.
    bool& depthTextures = GetGraphicsCaps().supportsRenderTextureFormat[1];
    const bool hadDepthTextures = depthTextures;
    depthTextures = true;
    manager.SetCurrentCamera(camera);
    CameraTestXRDevice xr;
    for (const bool depthNormals : {false, true})
    {
        SCOPED_TRACE(depthNormals ? "depth normals" : "depth");
        xr.occlusionMeshes = 0;
        std::vector<int> clearsAtMask;
        // Notes how many clears had happened at the moment the mask was drawn. The expected list
        // {1} therefore says two things: there was one mask, as a second would add an entry, and
        // the clear came first, as a mask drawn before it would have noted 0.
        xr.onOcclusionMesh = [&] { clearsAtMask.push_back(device.clears); };
        device.clears = 0;
        CullResults results;
        camera->CustomCull(results);
        if (depthNormals)
            camera->RenderDepthNormalsTexture(results, *results.GetSharedRenderData(), Context(), 0);
        else
            camera->RenderDepthTexture(results, *results.GetSharedRenderData(), Context(), 0);
        const RenderTexture* texture = depthNormals ? camera->GetDepthNormalsTexture() : camera->GetDepthTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(clearsAtMask, std::vector<int>{1});
        // The callback refers to clearsAtMask, which ends with this round of the loop, while the
        // XR device lives on.
        xr.onOcclusionMesh = nullptr;
        camera->ReleaseDepthTextures();
    }
    depthTextures = hadDepthTextures;
    manager.SetCurrentCamera(nullptr);
    GetManagerContext().SetManager(kManagerGraphicsSettings, oldSettings);
    DestroyObjectImmediate(settings);
}

// Nodes with one material slot each; spec: custom queue, shadow-casting mode.
struct SlotSpec
{
    Material* material;
    // -1 keeps the queue of the material's shader; any other value replaces it for this slot.
    int32_t customQueue;
    // 1 casts shadows and 3 is shadows only. The value is shifted into the top two bits of an
    // 8-bit field, so it has to lie between 0 and 3.
    int32_t shadowCasting;
};
// Makes by hand the render data a cull would produce, with one node per spec. The caller receives
// one reference and has to release it; most tests do so as soon as a render loop or a pass has
// taken the data, and the loop keeps it alive from then on.
SharedRenderData* MakeSharedData(const std::vector<SlotSpec>& specs)
{
    SharedRenderData* shared = QUARN_NEW(SharedRenderData, kMemTempJobAlloc)();
    RenderNodeQueue& queue = shared->nodes;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    nodes.resize_uninitialized(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        RenderNode& node = nodes[i];
        // The array was grown without constructing its elements, so the bytes are cleared first
        // and RendererData is then constructed in place. The other way round the clearing would
        // wipe the defaults of that constructor, such as a lightmap index that means no lightmap,
        // where 0 is a real index.
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
        node.rendererData.typeAndShadowCasting = uint8_t(kRendererIntermediate | (specs[i].shadowCasting << 6));
        // The centres stand one unit apart along x at z = 5. Seen from AddCamera's position at z =
        // -10 looking along +z, each has a view depth of 5 + 10 = 15, a number the render loop
        // tests rely on.
        node.rendererData.transformInfo.worldAABB = AABB(Vector3f(float(i), 0.0f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f));
        // Bit 0 marks the node as dynamically batchable. Tests that need one callback for each
        // draw either clear it or switch dynamic batching off for the loop.
        node.flags = 1;
        node.drawCallback = CountSingleDraw;
        node.drawBatchCallback = CountBatchDraw;
        node.materialCount = 1;
        // The slot's memory comes from the queue's own node data, so the test has no separate
        // allocation to free.
        node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
        node.materials[0] = RenderNodeMaterial{specs[i].material->AcquireSharedMaterialData(), specs[i].customQueue};
    }
    // The queue keeps its node count apart from the size of the array, so it is set once all the
    // nodes are filled.
    queue.SetNodeCount(uint32_t(specs.size()));
    return shared;
}
} // namespace

TEST(CameraClearTest, ClearMasksFollowTheClearFlags)
{
    struct Case
    {
        uint32_t flags;
        bool skybox, deviceClearsUnderSkybox, colorOnly;
        uint32_t mask;
    } cases[] = {
        {kCameraClearSkybox, false, false, false, 7}, {kCameraClearSolidColor, false, false, false, 7},
        {kCameraClearDepth, false, false, false, 6}, {kCameraClearNothing, false, false, false, 0},
        {kCameraClearSkybox, true, false, false, 6}, {kCameraClearSkybox, true, true, false, 7},
        {kCameraClearSolidColor, false, false, true, 1}, {kCameraClearDepth, false, false, true, 0},
    };
    // The table reads as follows. A skybox flag without a skybox clears like a solid colour,
    // giving 7. With one it leaves colour out, giving 6, unless the device has to clear colour
    // anyway. Colour-only keeps just bit 0 of the mask, so a solid colour gives 7 & 1 = 1 and a
    // depth clear gives 6 & 1 = 0.
    for (const Case& c : cases)
        EXPECT_EQ(CalculateCameraClearMask(c.flags, c.skybox, c.deviceClearsUnderSkybox, c.colorOnly), c.mask)
            << c.flags << " " << c.skybox << c.deviceClearsUnderSkybox << c.colorOnly;
}

TEST(PassJobSplitTest, ItemsSplitIntoRenderJobsByCountAndThreads)
{
    struct Case
    {
        uint32_t items;
        int32_t threads;
        uint32_t jobs;
    } counts[] = {{255, 8, 1}, {256, 8, 2}, {256, 1, 1}, {10, 8, 1}, {0, 8, 1}, {5000, 4, 4}, {5000, 0, 1}};
    // The expected counts agree with items / 256 + 1, limited by the number of threads and never
    // below one. 255 items give 0 + 1 = 1 job, 256 give 1 + 1 = 2, and 5000 would give 20 but only
    // four threads are there. Zero items and zero threads still mean one job.
    for (const Case& c : counts)
        EXPECT_EQ(GetPassJobCount(c.items, c.threads), c.jobs) << c.items << " on " << c.threads;

    uint32_t firsts[3];
    uint32_t sizes[3];
    // The division rounds down and the last job takes the remainder: 10 / 3 = 3 items each,
    // starting at 0, 3 and 6, and the last job gets 10 - 6 = 4. Every item belongs to one job,
    // with no gap or overlap.
    SplitPassItemsIntoJobs(10, 3, firsts, sizes);
    EXPECT_EQ(std::vector<uint32_t>(firsts, firsts + 3), (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 3), (std::vector<uint32_t>{3, 3, 4}));
}

TEST_F(CameraRenderTest, TheDepthPassDrawsOpaqueSlotsThatCastShadows)
{
    Shader* transparent = BuildShader("Test/Transparent", {nullptr, "ShadowCaster"}, 3000);
    Shader* noCaster = BuildShader("Test/NoCaster", {nullptr}, 2000);
    m_Shaders = {transparent, noCaster};
    Material* transparentMaterial = NewTestObject<Material>();
    transparentMaterial->SetShader(transparent);
    Material* noCasterMaterial = NewTestObject<Material>();
    noCasterMaterial->SetShader(noCaster);
    // A slot has to pass three conditions: its queue is at most 2500, its renderer is not
    // shadows-only, and its shader has a shadow-caster pass. The custom queue wins over the
    // shader's: 2501 takes the opaque material out, while 2000 brings the transparent one in,
    // although its shader says 3000.
    struct Case
    {
        SlotSpec slot;
        uint32_t items;
    } cases[] = {
        {{material, -1, 1}, 1},
        {{material, 2500, 1}, 1},
        {{material, 2501, 1}, 0},
        {{transparentMaterial, -1, 1}, 0},
        {{transparentMaterial, 2000, 1}, 1},
        {{material, -1, 3}, 0}, // shadows only
        {{noCasterMaterial, -1, 1}, 0},
    };
    for (const Case& c : cases)
    {
        SharedRenderData* shared = MakeSharedData({c.slot});
        s_NodeDraws = 0;
        // A default selection means no replacement shader, so each slot's own shadow-caster pass
        // is looked up. That is why the shader without such a pass yields no item.
        const DepthPassStats stats = RenderDepthFromQueue(*shared, ReplacementShaderSelection(), false, Context());
        shared->Release();
        EXPECT_EQ(stats.items, c.items) << c.slot.customQueue << " " << c.slot.shadowCasting;
        EXPECT_EQ(stats.drawCalls, c.items);
        EXPECT_EQ(s_NodeDraws, int(c.items));
    }
    DestroyObjectImmediate(transparentMaterial);
    DestroyObjectImmediate(noCasterMaterial);
}

TEST_F(CameraRenderTest, VisibleListsDrawTheirEntriesSlots)
{
    Shader* replacement = BuildShader("Test/DepthNormals", {nullptr, nullptr}, 2000);
    m_Shaders = {replacement};
    // Node 0 opaque, node 1 shadows only, node 2 a slot moved to queue 2501.
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, -1, 3}, {material, 2501, 1}});
    // An entry names a node first and a material slot second. There are nodes 0 to 2 with one slot
    // each, so node 3, slot 1 and slot -1 all lie outside; they have to be skipped, not read. The
    // third round checks that an empty list is accepted as well.
    struct Case
    {
        const char* name;
        std::vector<VisibleListEntry> entries;
        uint32_t depthItems;
    } cases[] = {
        {"every node", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2},
        {"one entry", {{1, 0, 0}}, 1},
        {"entries outside the nodes or their slots", {{3, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 0},
        {"none", {}, 0},
    };
    for (const Case& c : cases)
    {
        dynamic_array<VisibleListEntry> visible(kMemTempAlloc);
        for (const VisibleListEntry& entry : c.entries)
            visible.push_back(entry);
        // A shadows-only renderer in a visible list is drawn: the list chose it.
        const DepthPassStats depth = RenderDepthFromVisible(visible, *shared, ReplacementShaderSelection(), false, Context());
        EXPECT_EQ(depth.items, c.depthItems) << c.name;
        // The depth-normals pass takes every valid entry, both passes of its subshader.
        const uint32_t valid = c.depthItems == 2 ? 3u : c.depthItems;
        // With all three entries the depth pass keeps two, because node 2 sits in queue 2501,
        // while this pass keeps all three. The replacement has two passes, so three entries make 3
        // * 2 = 6 draw calls.
        const DepthPassStats normals = RenderDepthNormalsFromVisible(visible, *shared, replacement, "", Context());
        EXPECT_EQ(normals.items, valid) << c.name;
        EXPECT_EQ(normals.drawCalls, 2 * valid) << c.name;
        // The same list drawn through a selection made beforehand, the shader with its subshader
        // 0, instead of a shader and a tag. It has to accept the same entries as the call above.
        const DepthPassStats selected =
            RenderDepthNormalsWithSelection(visible, *shared, ReplacementShaderSelection{replacement, 0}, Context());
        EXPECT_EQ(selected.items, valid) << c.name;
    }
    shared->Release();
}

TEST_F(CameraRenderTest, TheDepthJobsDrawStateComesFromTheItemAndItsNode)
{
    Shader* noCaster = BuildShader("Test/NoCaster", {nullptr}, 2000);
    m_Shaders = {noCaster};
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}});
    // The loops elsewhere only read the nodes; here the node is changed by hand so that the packed
    // draw state has something to show. Transform type bit 4 is read back as an odd negative
    // scale, and the negative LOD fade of -0.5 as fade mode -1.
    RenderNode& node = shared->nodes.GetNodeArray()[0];
    node.rendererData.transformInfo.transformType |= 4;
    node.lodFade = -0.5f;
    ShadowCasterDrawState state;
    // One word packs several things: the low 15 bits hold the subshader index, and the scale and
    // fade flags are read back through their own helpers. The item supplies the shader and the
    // node supplies the material, its transform and its fade, so a mix-up of the two sources would
    // show here.
    EXPECT_EQ(1, FillShadowCasterDrawState(state, node, ShadowCasterPassItem{0, 0, 0, opaque, 0}));
    EXPECT_EQ(state.material, node.materials[0].sharedMaterialData);
    EXPECT_EQ(state.shader, opaque);
    EXPECT_NE(state.pass, nullptr);
    EXPECT_TRUE(IsDepthPassOddNegativeScale(state.drawState));
    EXPECT_EQ(-1, GetDepthPassLODFadeMode(state.drawState));
    EXPECT_EQ(0u, state.drawState & 0x7FFFu) << "subshader 0";
    EXPECT_EQ(0xFFFF, state.unused[0]);
    EXPECT_EQ(0xFFFF, state.unused[1]);
    // A shader without a shadow-caster pass gives none.
    EXPECT_EQ(-1, FillShadowCasterDrawState(state, node, ShadowCasterPassItem{0, 0, 0, noCaster, 0}));
    // The same state object was filled successfully just before, so a null pass shows that a
    // failed fill clears the old pointer and does not merely return -1.
    EXPECT_EQ(state.pass, nullptr);
    shared->Release();
}

TEST_F(CameraRenderTest, PassListsRunInTheDevicesRenderJobs)
{
    struct Case
    {
        size_t items;
        int threads;
        int jobs;
    } cases[] = {{255, 4, 1}, {300, 4, 2}, {300, 1, 1}, {600, 8, 3}};
    for (const Case& c : cases)
    {
        // The device decides the upper limit and the item count the rest: 600 items on eight
        // threads give 600 / 256 + 1 = 3 jobs, and 300 on a single thread stay in one. The count
        // is checked on the device and in the returned statistics, so both have to agree.
        device.threads = c.threads;
        device.executedJobs = 0;
        SharedRenderData* shared = MakeSharedData(std::vector<SlotSpec>(c.items, SlotSpec{material, -1, 1}));
        // The third argument, true here, switches dynamic batching off for the pass.
        const DepthPassStats stats = RenderDepthFromQueue(*shared, ReplacementShaderSelection(), true, Context());
        shared->Release();
        EXPECT_EQ(device.executedJobs, c.jobs) << c.items << " on " << c.threads;
        EXPECT_EQ(stats.jobs, uint32_t(c.jobs));
        EXPECT_EQ(stats.items, uint32_t(c.items));
        // Without dynamic batching each job hands its items to the batch callback at once.
        EXPECT_EQ(stats.drawCalls, uint32_t(c.jobs));
    }
}

TEST_F(CameraRenderTest, PassJobsKeepTheirRecordsAndListUntilTheDeviceRunsThem)
{
    Shader* replacement = BuildShader("Test/DepthNormals", {nullptr}, 2000);
    m_Shaders = {replacement};
    device.threads = 2;
    // From here on the device only stores the jobs. Both passes return before anything is drawn,
    // which the count of 0 confirms before RunPendingJobs.
    device.deferJobs = true;
    SharedRenderData* shared = MakeSharedData(std::vector<SlotSpec>(300, SlotSpec{material, -1, 1}));
    const DepthPassStats depth = RenderDepthFromQueue(*shared, ReplacementShaderSelection(), true, Context());
    const DepthPassStats normals = RenderDepthNormalsFromQueue(*shared, replacement, "", Context());
    // The lists hold the render data: the caller's reference may go first.
    shared->Release();
    // Each pass has 300 items on two threads and so 300 / 256 + 1 = 2 jobs, four in total. Once
    // they run, each of the 300 nodes is drawn once for depth and once by the single pass of the
    // replacement shader, which makes 600 draws.
    EXPECT_EQ(depth.jobs + normals.jobs, 4u);
    ASSERT_EQ(device.pendingJobs.size(), 4u);
    EXPECT_EQ(s_NodeDraws, 0);
    device.RunPendingJobs();
    EXPECT_EQ(s_NodeDraws, 600);
}

TEST_F(CameraRenderTest, DepthNormalsDrawEveryPassOfTheReplacementSubshader)
{
    Shader* replacement = BuildShader("Test/DepthNormals", {nullptr, nullptr, nullptr}, 2000);
    m_Shaders = {replacement};
    // The second slot would be refused twice by the depth pass: queue 3000 lies above 2500, and
    // mode 3 is shadows only. Here both slots count, and two slots times three passes make the six
    // draws.
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, 3000, 3}});
    const DepthPassStats stats = RenderDepthNormalsFromQueue(*shared, replacement, "", Context());
    shared->Release();
    // Neither the queue nor the shadow-casting mode leaves a slot out here.
    EXPECT_EQ(stats.items, 2u);
    EXPECT_EQ(stats.drawCalls, 6u);
    EXPECT_EQ(s_NodeDraws, 6);
}

TEST_F(CameraRenderTest, OneRenderSendsItsMessagesInOrder)
{
    Camera* camera = AddCamera();
    AddRenderer();
    // Registered in the global callbacks, which outlive the test, and therefore unregistered at
    // its end; a later test would otherwise find extra names in its event list.
    GetGlobalCallbacks().beforeCameraRender.Register(RecordBeforeCameraRender);
    // The cull sends "OnPreCull" and the render sends the rest. The no-callbacks flag is given to
    // the render alone, so it drops "OnPreRender" and "OnPostRender" but cannot take back the
    // message of the cull. The global callback does not depend on the flag.
    struct Case
    {
        uint32_t flags;
        std::vector<std::string> events;
    } cases[] = {
        {kRenderFlagSetRenderTarget, {"OnPreCull", "beforeCameraRender", "OnPreRender", "OnPostRender"}},
        {kRenderFlagSetRenderTarget | kRenderFlagNoCallbacks, {"OnPreCull", "beforeCameraRender"}},
    };
    for (const Case& c : cases)
    {
        s_CameraEvents.clear();
        s_NodeDraws = 0;
        CullResults results;
        camera->CustomCull(results);
        EXPECT_TRUE(results.culled);
        EXPECT_EQ(results.visibleLists[kCullSourceDynamic].count, 1u);
        camera->RenderWithDefaultCallbacks(results, Context(), c.flags);
        EXPECT_EQ(s_CameraEvents, c.events) << c.flags;
        // The render loop drew the one visible renderer.
        EXPECT_EQ(s_NodeDraws, 1);
        // After the render neither the rendering mark nor the render loop may remain with the
        // camera, as the second case uses the same camera again.
        EXPECT_FALSE(camera->IsRendering());
        EXPECT_FALSE(camera->GetRenderLoop().HasRenderLoop());
    }
    GetGlobalCallbacks().beforeCameraRender.Unregister(RecordBeforeCameraRender);
}

// A shader the device refused during a render is set back to the default after that
// camera's post-render step, before the frame's end.
TEST_F(CameraRenderTest, ThePostRenderStepRunsTheShadersDeferredFixups)
{
    Camera* camera = AddCamera();
    AddRenderer();
    Shader* refused = BuildShader("Test/Refused", {nullptr}, 2000);
    m_Shaders = {refused};
    ASSERT_NE(refused->GetRuntimeShader(), nullptr);
    // The shader must start with a runtime shader of its own. If it already had the default one,
    // the comparison at the end would hold without any fixup having run.
    ASSERT_NE(refused->GetRuntimeShader(), Shader::GetDefaultRuntimeShader());
    // Only asks for the reset; the render below has to carry it out.
    Shader::RequestResetToDefault(refused);
    CullResults results;
    camera->CustomCull(results);
    camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
    EXPECT_EQ(refused->GetRuntimeShader(), Shader::GetDefaultRuntimeShader());
}

namespace
{
// A realtime GI manager whose debug view records its draws among the camera's events.
class RecordingDebugGI final : public RealtimeGIManager
{
public:
    // The manager has no falloff table to offer; only its debug view matters to the test.
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
    void DrawDebugVisualisation() override { s_CameraEvents.push_back("GIDebug"); }
};
void RecordExtraCallback()
{
    s_CameraEvents.push_back("extra");
}
} // namespace

// The GI debug view is part of the post-render step: after "OnPostRender", before the
// flares and the extra callback; a replacement shader or render flag 0x40 does not
// skip it; a disabled camera draws it only in a standalone render (flag 1).
TEST_F(CameraRenderTest, TheGIDebugViewDrawsInThePostRenderStep)
{
    Camera* camera = AddCamera();
    AddRenderer();
    RecordingDebugGI gi;
    RealtimeGIManager* previous = GetRealtimeGIManager();
    SetRealtimeGIManager(&gi);
    // What separates the cases is who asks. The replacement shader suppresses the extra callback
    // but not the debug view, and the no-callbacks flag suppresses the two messages but neither of
    // the later steps. For a disabled camera both later steps depend on the standalone flag, while
    // its messages are sent with or without it.
    struct Case
    {
        bool replacement;
        bool enabled;
        uint32_t flags;
        std::vector<std::string> events;
    } cases[] = {
        {false, true, kRenderFlagSetRenderTarget, {"OnPreCull", "OnPreRender", "OnPostRender", "GIDebug", "extra"}},
        {true, true, kRenderFlagSetRenderTarget, {"OnPreCull", "OnPreRender", "OnPostRender", "GIDebug"}},
        {false, true, kRenderFlagSetRenderTarget | kRenderFlagNoCallbacks, {"OnPreCull", "GIDebug", "extra"}},
        {false, false, kRenderFlagSetRenderTarget, {"OnPreCull", "OnPreRender", "OnPostRender"}},
        {false, false, kRenderFlagSetRenderTarget | kRenderFlagStandalone, {"OnPreCull", "OnPreRender", "OnPostRender", "GIDebug", "extra"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "replacement " << c.replacement << " enabled " << c.enabled << " flags " << c.flags);
        camera->SetEnabled(c.enabled);
        s_CameraEvents.clear();
        CullResults results;
        // The replacement shader enters through the cull and travels in the results; the render
        // call below has no argument for it.
        camera->StandaloneCull(c.replacement ? opaque : nullptr, "", results);
        ASSERT_TRUE(results.culled);
        camera->RenderWithDefaultCallbacks(results, Context(), c.flags, RecordExtraCallback);
        EXPECT_EQ(s_CameraEvents, c.events);
    }
    camera->SetEnabled(true);
    // The recording manager is a local of the test, so the previous one goes back before it ends.
    SetRealtimeGIManager(previous);
}

// A camera's level-of-detail choices, kept by the LOD group managers from its first
// cull, go when the camera is destroyed.
TEST_F(CameraRenderTest, ADestroyedCameraLeavesTheLODGroupManagers)
{
    // Cameras that outlive their tests (the reflection probes' camera) keep choices too,
    // and a cull drops those not asked for in the cross-fade time: held far off here, so
    // that only this camera changes the count, however long ago the others culled.
    LODGroupManager& lods = GetLODGroupManager();
    const float crossFadeTime = lods.crossFadeAnimationDuration;
    lods.crossFadeAnimationDuration = 1e9f;
    Camera* camera = AddCamera();
    // Taken after the camera is added and before its first cull, so the later comparison shows
    // that the cull is what makes the managers keep an entry for a camera, not its creation.
    const uint32_t before = lods.GetCameraCount();
    CullResults results;
    camera->CustomCull(results);
    EXPECT_EQ(before + 1, lods.GetCameraCount());
    GameObject* gameObject = camera->GetGameObjectPtr();
    // The test destroys this object itself, so it has to leave the fixture's list first, or
    // TearDown would destroy it a second time.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), gameObject));
    DestroyObjectImmediate(gameObject);
    EXPECT_EQ(before, lods.GetCameraCount());
    lods.crossFadeAnimationDuration = crossFadeTime;
}

TEST_F(CameraRenderTest, ReentryAndInvalidationAreRefusedWithTheirMessages)
{
    Camera* camera = AddCamera();
    AddRenderer();
    const char* kRendering = "Attempting to render from a camera that is currently rendering. Create a copy of the camera "
                             "(Camera.CopyFrom) if you wish to do this.";
    const char* kInvalid = "After executing OnPreRender callback Camera is no longer valid to render.";

    // Rendering the camera again from its OnPreRender: refused, the outer render goes on.
    recorder->hook = [&](const std::string& message) {
        if (message != "OnPreRender")
            return;
        CullResults inner;
        // Marked as culled by hand, so that the call is not turned down for lack of a cull and the
        // re-entry guard is what answers.
        inner.culled = true;
        camera->RenderWithDefaultCallbacks(inner, Context(), kRenderFlagSetRenderTarget);
    };
    {
        LogCapture log;
        CullResults results;
        camera->CustomCull(results);
        camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        EXPECT_EQ(log.Count(kRendering), 1);
        // Each name appears once: the refused inner render sent nothing, and the outer one still
        // reached "OnPostRender".
        EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"OnPreCull", "OnPreRender", "OnPostRender"}));
    }

    // An empty viewport from OnPreRender ends the render; the next frame renders again.
    recorder->hook = [&](const std::string& message) {
        if (message == "OnPreRender")
            camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 0.0f, 1.0f});
    };
    {
        LogCapture log;
        s_CameraEvents.clear();
        CullResults results;
        camera->CustomCull(results);
        camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        EXPECT_EQ(log.Count(kInvalid), 1);
        // "OnPostRender" is missing because the render stops right after the callback that emptied
        // the viewport. The rendering mark must be cleared on this early way out too, or the
        // camera would be refused as still rendering from then on.
        EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"OnPreCull", "OnPreRender"}));
        EXPECT_FALSE(camera->IsRendering());
    }
    recorder->hook = nullptr;
    {
        // The invalid camera neither culls nor renders, and sends nothing.
        s_CameraEvents.clear();
        CullResults results;
        camera->CustomCull(results);
        EXPECT_FALSE(results.culled);
        camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        EXPECT_TRUE(s_CameraEvents.empty());
    }
    // Nothing but the rectangle made the camera invalid. Giving it an area again is enough for a
    // full render with all three messages.
    camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 1.0f, 1.0f});
    {
        s_CameraEvents.clear();
        CullResults results;
        camera->CustomCull(results);
        camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"OnPreCull", "OnPreRender", "OnPostRender"}));
    }
}

// Culling the same camera from inside its cull (a visibility callback) is refused.
Camera* s_CullingCamera = nullptr;
// The visibility callback is a plain function with no user data, so the camera and the counter
// reach it through file-level variables. The test sets both before it registers the callback.
int s_InnerCulls = 0;
void CullAgain(RendererBase* const*, size_t, const SceneCullingParameters&)
{
    ++s_InnerCulls;
    // Runs while the outer cull of the same camera is still going on. The refused cull must leave
    // these results unfilled, and it must not reach the visibility callbacks, or this function
    // would call itself without end.
    CullResults inner;
    s_CullingCamera->CustomCull(inner);
    EXPECT_FALSE(inner.culled);
}

TEST_F(CameraRenderTest, RecursiveCullingIsRefused)
{
    Camera* camera = AddCamera();
    AddRenderer();
    s_CullingCamera = camera;
    s_InnerCulls = 0;
    // Registered for the type that CountedRenderer reports. The renderer added above is needed as
    // well: with nothing of this type visible there would be no list to hand to the callback.
    RegisterRendererTypeVisibleCallback(kRendererIntermediate, CullAgain);
    LogCapture log;
    CullResults results;
    camera->CustomCull(results);
    UnregisterRendererTypeVisibleCallback(kRendererIntermediate, CullAgain);
    EXPECT_EQ(s_InnerCulls, 1);
    EXPECT_EQ(log.Count("Recursive culling with the same camera is not possible."), 1);
    EXPECT_TRUE(results.culled);
    // The refusal leaves the outer cull undisturbed: its results are complete, and the culling
    // mark is gone after it, so the camera can cull again.
    EXPECT_FALSE(camera->IsCulling());
}

namespace
{
// An occlusion kit that answers nothing: enough for the registry to offer its
// occlusion data once it holds a tome.
class SilentOcclusionKit final : public UmbraModuleInterface
{
public:
    // The methods answer with null, zero, false or the index they were given and never look at the
    // tome. That allows the test to register an address that is not a real tome.
    OcclusionTome* LoadTome(const uint8_t*, int32_t) override { return nullptr; }
    void UnloadTome(OcclusionTome*) override {}
    int32_t GetTomeSize(const OcclusionTome*) override { return 0; }
    int32_t GetObjectCount(const OcclusionTome*) override { return 0; }
    int32_t GetObjectUserIndex(const OcclusionTome*, int32_t object) override { return object; }
    OcclusionShadowCasterBuffer* CreateShadowCasterBuffer() override { return nullptr; }
    void DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer*) override {}
    OcclusionBuffer* GetVisibilityOcclusionBuffer(const OcclusionVisibility*) override { return nullptr; }
    OcclusionVisibility* CreateVisibility(const OcclusionTome*, int32_t*, MemoryLabel) override { return nullptr; }
    void DestroyVisibility(OcclusionVisibility*, bool, MemoryLabel) override {}
    void SetGateState(const OcclusionTome*, uint32_t*, uint32_t, bool) override {}
    uint32_t* CreateGateStates(const OcclusionTome*) override { return nullptr; }
    void CullSphereIndices(const OcclusionSphereJob&, OcclusionRange&) override {}
    int32_t CullShadowCasterRange(const OcclusionShadowCasterJob&, const OcclusionRange&, int32_t) override { return 0; }
    int32_t MergeVisibilities(OcclusionCullOutput&, const OcclusionTome*, OcclusionVisibility* const*, int32_t) override { return 0; }
    bool QueryPortalVisibility(OcclusionVisibility*, const SceneCullingParameters&, uint32_t, int32_t, int32_t) override { return false; }
    int32_t QueryShadowCasters(OcclusionShadowCasterBuffer*, const OcclusionVisibility*, const SceneCullingParameters&, const float*,
        const float*, int32_t) override
    {
        return 0;
    }
    void CullBoxIndices(const AABB*, const OcclusionBuffer*, IndexList&) override {}
    void SetSphereVisibilityBits(const float*, const OcclusionBuffer*, uint64_t, uint64_t, uint8_t*, uint8_t, bool) override {}
};

void ClearCullFlags(CameraCullingRequest& request)
{
    // Clears all flags of the request, not just the one for occlusion.
    request.flags = 0;
}

void AskForOcclusion(CameraCullingRequest& request)
{
    // Adds the flag to those the camera already set, so the rest of the request stays as it was.
    request.flags |= kCullFlagOcclusionCull;
}
} // namespace

// The request decides whether the registry's occlusion data is used, whatever the
// camera's own setting: a request without the flag (the sky capture of a reflection
// probe) culls without it even for a camera that occlusion-culls.
TEST_F(CameraRenderTest, TheRequestDecidesWhetherTheCullUsesOcclusionData)
{
    Camera* camera = AddCamera();
    AddRenderer();
    SilentOcclusionKit kit;
    UmbraModuleInterface* const savedKit = GetUmbraModule();
    SetUmbraModule(&kit);
    int tomeStandIn = 0;
    RendererRegistry& registry = *GetRendererRegistryPtr();
    // The registry only needs a tome that is not null. The cast address of a local integer is
    // enough, because the kit's methods do not look at what it points to.
    registry.SetOcclusionTome(reinterpret_cast<OcclusionTome*>(&tomeStandIn));
    const struct
    {
        bool cameraOcclusion;
        void (*adjust)(CameraCullingRequest&);
        bool usesOcclusion;
    } cases[] = {
        {true, nullptr, true},
        {true, ClearCullFlags, false},
        {false, nullptr, false},
        {false, AskForOcclusion, true},
    };
    for (const auto& c : cases)
    {
        camera->SetUseOcclusionCulling(c.cameraOcclusion);
        CullResults results;
        // The adjust function gets the request after the camera's own setting has gone into it,
        // which is how it can overrule the camera both ways: cleared flags beat a camera with
        // occlusion culling, and an added flag beats a camera without it. A null function leaves
        // the camera's setting in force.
        camera->StandaloneCull(nullptr, "", results, c.adjust);
        EXPECT_TRUE(results.culled);
        EXPECT_EQ(results.sceneCullingParameters.occlusionData != nullptr, c.usesOcclusion)
            << c.cameraOcclusion << " " << (c.adjust != nullptr);
    }
    // Both the tome and the kit are locals of the test, so the registry and the module pointer let
    // go of them before it returns.
    registry.SetOcclusionTome(nullptr);
    SetUmbraModule(savedKit);
}

TEST_F(CameraRenderTest, TheCullingParametersComeFromTheCamera)
{
    Camera* camera = AddCamera();
    camera->SetNear(0.5f);
    camera->SetFar(100.0f);
    // Zero means that a layer has no distance of its own. Layer 3 alone gets one, so layer 0
    // serves below as the example of the default.
    float distances[32] = {};
    distances[3] = 20.0f;
    camera->SetLayerCullDistances(distances);
    camera->SetCullingMask(0x0Fu);
    for (bool spherical : {false, true})
    {
        camera->SetLayerCullSpherical(spherical);
        SceneCullingParameters parameters;
        camera->FillCullingParameters(parameters);
        EXPECT_EQ(parameters.cullingPlaneCount, 6);
        EXPECT_EQ(parameters.cullingMask, 0x0Fu);
        // The camera at z = -10 looks along +z: near at z = -9.5, far at z = 90.
        const Plane& nearPlane = parameters.cullingPlanes[4];
        const Plane& farPlane = parameters.cullingPlanes[5];
        EXPECT_FLOAT_EQ(nearPlane.c, 1.0f);
        // A point is inside when c * z + d is not negative. The near plane at z = -9.5 gives z +
        // 9.5 >= 0 and the far plane at z = 90 gives -z + 90 >= 0, hence the distances 9.5 and 90
        // with opposite normals.
        EXPECT_FLOAT_EQ(nearPlane.d, 9.5f);
        EXPECT_FLOAT_EQ(farPlane.c, -1.0f);
        EXPECT_FLOAT_EQ(farPlane.d, 90.0f);
        EXPECT_EQ(parameters.layerCullMode, spherical ? 2 : 1);
        // Planar: the far plane's distance for the layer, measured like the far plane.
        EXPECT_FLOAT_EQ(parameters.layerCullDistances[3], spherical ? 20.0f : 10.0f);
        // In planar mode a layer without a distance falls back to the far plane's 90. Layer 3 ends
        // 20 in front of the camera, at z = -10 + 20 = 10, and so gets 10. Spherical mode stores
        // the distances as they were set, 20 and 0, to be measured from the camera position.
        EXPECT_FLOAT_EQ(parameters.layerCullDistances[0], spherical ? 0.0f : 90.0f);
        EXPECT_FLOAT_EQ(parameters.cameraPosition.z, -10.0f);
    }
}

// With a script's view the far plane comes from the culling matrix: one scaled far past
// what its squares can hold still gives a unit far normal at the far distance.
TEST_F(CameraRenderTest, AScriptViewsFarPlaneSurvivesAScaledProjection)
{
    Camera* camera = AddCamera();
    camera->SetWorldToCameraMatrix(Matrix4x4f::identity);
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.5f, 100.0f);
    // Scaling all 16 elements alike leaves the projection itself unchanged, since the factor
    // cancels in the division by w. The square of 1e22 is 1e44, above the largest float of about
    // 3.4e38, so normalizing a plane by the plain sum of its squares would overflow to infinity.
    for (int i = 0; i < 16; ++i)
        projection.GetPtr()[i] *= 1e22f;
    camera->SetProjectionMatrix(projection);
    SceneCullingParameters parameters;
    camera->FillCullingParameters(parameters);
    const Plane& farPlane = parameters.cullingPlanes[kPlaneFrustumFar];
    EXPECT_NEAR(farPlane.a, 0.0f, 1e-6f);
    EXPECT_NEAR(farPlane.b, 0.0f, 1e-6f);
    EXPECT_NEAR(farPlane.c, 1.0f, 1e-5f) << "the view looks down -z: inside is z >= -100";
    EXPECT_NEAR(farPlane.d, 100.0f, 0.01f);
}

TEST_F(CameraRenderTest, TheRenderLoopSplitsSlotsByQueue)
{
    Camera* camera = AddCamera();
    // The boundary lies between 2500 and 2501: nodes 0 and 1 are opaque, with queue 2000 from the
    // shader and 2500 from the slot, and node 2 is transparent. Node 3 has an opaque queue but is
    // shadows only, so it belongs to neither list.
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, 2500, 1}, {material, 2501, 1}, {material, 2000, 3}});
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    // The loop takes its own hold on the shared data, so the test may release its reference right
    // after this call, here and in the tests below. The handle lives in the camera and keeps the
    // loop until ReleaseCameraRenderLoop.
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, handle);
    shared->Release();
    // Setup comes before BuildObjectLists, and the lists can be read only after both. The tests
    // that do not go through CameraRenderLoop::Run have to make the two calls themselves.
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    std::vector<uint32_t> opaqueNodes;
    for (const RenderObjectData& object : loop->GetOpaqueObjects())
        opaqueNodes.push_back(object.nodeIndex);
    ASSERT_EQ(loop->GetTransparentObjects().size(), 1u);
    EXPECT_EQ(loop->GetTransparentObjects()[0].nodeIndex, 2u);
    EXPECT_EQ(loop->GetTransparentObjects()[0].renderQueue, 2501);
    // The shadows-only node is never drawn.
    EXPECT_EQ(opaqueNodes, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(loop->GetOpaqueObjects()[0].renderQueue, 2000);
    // In front of the camera: positive view depth, nearer sorts first in perspective.
    EXPECT_FLOAT_EQ(loop->GetOpaqueObjects()[0].viewDepth, 15.0f);
    ReleaseCameraRenderLoop(handle);
    EXPECT_FALSE(handle.HasRenderLoop());
}

// The clean-up cleans the render-loop state: a loop still held (a render cut short) is
// let go, and the image filters are forgotten.
TEST_F(CameraRenderTest, TheCleanUpLetsGoOfTheRenderLoopAndTheImageFilters)
{
    Camera* camera = AddCamera();
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}});
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, handle);
    shared->Release();
    // An extra reference keeps the loop alive when the clean-up lets go of it. The final Release
    // can then report, by returning false, that no other reference was left, which a pointer to a
    // freed loop could not tell.
    loop->AddRef();
    ImageFilter filter;
    filter.owner = camera;
    camera->AddImageFilter(filter);
    ASSERT_TRUE(handle.GetImageEffects().HasFilters());
    camera->CleanupOnMainThread();
    EXPECT_FALSE(handle.HasRenderLoop());
    EXPECT_FALSE(handle.GetImageEffects().HasFilters());
    EXPECT_FALSE(loop->Release()) << "the test's reference was the last";
}

TEST_F(CameraRenderTest, ACameraJoinsAndLeavesTheManager)
{
    Camera* camera = AddCamera();
    const std::string id = std::to_string(camera->GetInstanceID());
    // Added, and re-added by its Awake so that the manager re-sorts it.
    ASSERT_FALSE(manager.calls.empty());
    EXPECT_EQ(manager.calls.back(), "add " + id);
    manager.calls.clear();
    // Switching the camera off and on has to make one removal and one addition, in this order. The
    // earlier calls were cleared, so the additions made on creation do not mix with them.
    camera->SetEnabled(false);
    camera->SetEnabled(true);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"remove " + id, "add " + id}));
    EXPECT_EQ(camera->GetVelocity(), Vector3f::zero);
}

TEST_F(CameraRenderTest, AMeshRendererWithDepthTextureModeOneDrawsOneDepthBatch)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    GameObject* shown = MakeGameObject("shown");
    m_Objects.push_back(shown);
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    auto* filter = static_cast<MeshFilter*>(AddComponent(*shown, &MeshFilter::s_TypeRecord, nullptr, nullptr));
    filter->SetSharedMesh(mesh);
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*shown, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    renderer->SetMaterialCount(1);
    renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);

    // The null device renders no depth textures of its own accord: this one does.
    CreateRenderBufferManager();
    bool& depthTextures = GetGraphicsCaps().supportsRenderTextureFormat[1];
    const bool hadDepthTextures = depthTextures;
    depthTextures = true;
    const int32_t depthTexture = FastPropertyName("_CameraDepthTexture").index;
    // Mode 0 comes first and must leave no depth texture behind. The property sheet is emptied
    // before each render, so a texture found afterwards was set by that render and not by an
    // earlier one.
    for (int32_t mode : {0, 1})
    {
        camera->SetDepthTextureMode(mode);
        Context().properties.Clear(false);
        CullResults results;
        camera->CustomCull(results);
        ASSERT_EQ(results.visibleLists[kCullSourceDynamic].count, 1u);
        camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        EXPECT_EQ(Context().properties.FindProperty(depthTexture, kShaderPropTexture) >= 0, mode == 1) << mode;
        if (mode == 1)
        {
            // Draws depth once more from the results of the render, this time to read the
            // statistics. The only renderer has one material slot with a shadow-caster pass, so
            // there is one batch with one draw call.
            const DepthPassStats stats = RenderDepthFromQueue(*results.GetSharedRenderData(), ReplacementShaderSelection(), false, Context());
            EXPECT_EQ(stats.batches, 1u);
            EXPECT_EQ(stats.drawCalls, 1u);
        }
    }
    depthTextures = hadDepthTextures;
    // Destroyed before the mesh its filter refers to. It was the last object put into the
    // fixture's list, so pop_back removes its entry and TearDown does not destroy it again.
    DestroyObjectImmediate(shown);
    m_Objects.pop_back();
    DestroyObjectImmediate(mesh);
}

TEST_F(CameraRenderTest, SetupWritesTheCameraShaderValues)
{
    Camera* camera = AddCamera();
    camera->SetNear(1.0f);
    camera->SetFar(100.0f);
    // The planes have to be unset beforehand, or their being valid afterwards would not show that
    // SetupRender wrote them.
    ASSERT_FALSE(device.AreClipPlanesValid());
    camera->SetupRender(Context(), 0);
    // The device's clip planes are the camera's frustum: the origin, 10 in front of
    // it, is inside all six; a point behind the camera is not.
    ASSERT_TRUE(device.AreClipPlanesValid());
    // A point is inside the frustum when a * x + b * y + c * z + d is not negative for all six
    // planes; one negative result is enough to put it outside.
    const auto inside = [&](const Vector3f& p) {
        for (int i = 0; i < 6; ++i)
        {
            const Plane& plane = device.GetClipPlanes()[i];
            if (plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d < 0.0f)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inside(Vector3f(0.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(inside(Vector3f(0.0f, 0.0f, -20.0f)));
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // With near 1 and far 100, "_ZBufferParams" is 1 - 100 / 1 = -99 and 100 / 1 = 100, followed
    // by both divided by far: -0.99 and 1. The orthographic values carry the half size 5,
    // multiplied by the aspect for the width, and their last component 0 stands for a perspective
    // camera.
    struct Case
    {
        int32_t index;
        float expected[4];
    } cases[] = {
        {36, {0.0f, 0.0f, -10.0f, 0.0f}},     // "_WorldSpaceCameraPos"
        {40, {-99.0f, 100.0f, -0.99f, 1.0f}}, // "_ZBufferParams"
        {41, {5.0f * camera->GetAspect(), 5.0f, 0.0f, 0.0f}}, // "quarn_OrthoParams", perspective
        // The billboard basis of a view along +z: tangent +x, normal -z, angle 3 pi / 2.
        {kBuiltinVectorBillboardNormal, {0.0f, 0.0f, -1.0f, 0.0f}},
        {kBuiltinVectorBillboardTangent, {1.0f, 0.0f, 0.0f, 0.0f}},
        {kBuiltinVectorBillboardCameraParams, {0.0f, 0.0f, -10.0f, 4.712389f}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(values.vectors[c.index][i], c.expected[i], 1e-5f) << c.index << "[" << i << "]";
    EXPECT_FLOAT_EQ(values.vectors[kBuiltinVectorProjectionParams][1], 1.0f);
    EXPECT_FLOAT_EQ(values.vectors[kBuiltinVectorProjectionParams][2], 100.0f);
    // The camera's rotation with y mirrored, in the global sheet.
    EXPECT_GE(Context().properties.FindProperty(FastPropertyName("_Reflection").index, kShaderPropMatrix), 0);
    // Compared byte for byte, since the device should hold the very matrix of the camera and not
    // one computed again with rounding.
    EXPECT_EQ(0, memcmp(device.GetViewMatrix().GetPtr(), camera->GetWorldToCameraMatrix().GetPtr(), sizeof(float) * 16));
}

TEST_F(CameraRenderTest, ReleasingTheTextureOfACamerasTargetBuffersSendsItToTheScreen)
{
    Camera* camera = AddCamera();
    RenderTexture* texture = NewTestObject<RenderTexture>();
    texture->SetWidth(64);
    texture->SetHeight(64);
    texture->SetColorFormat(0);
    ASSERT_TRUE(texture->Create());
    RenderSurfaceBase* color = texture->GetColorSurface();
    ASSERT_NE(color, nullptr);
    // The surfaces and the textures that own them go in as parallel arrays. The owner is what ties
    // a surface to its texture, so that releasing the texture can find the camera that draws into
    // it.
    RenderSurfaceBase* colors[1] = {color};
    RenderTexture* owners[1] = {texture};
    camera->SetTargetBuffers(1, colors, owners, texture->GetDepthSurface(), texture);
    ASSERT_EQ(camera->GetTargetColorBuffer(0), color);
    {
        LogCapture log;
        texture->Release();
        // No pointer to the destroyed surface stays with the camera.
        EXPECT_NE(camera->GetTargetColorBuffer(0), color);
        // The camera also has to forget that its buffers were set explicitly, and it says so in
        // one log message, as the change was not asked for by whoever set them.
        EXPECT_FALSE(camera->GetTargetBuffersSetExplicitly());
        EXPECT_EQ(log.Count("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!"), 1);
    }
    DestroyObjectImmediate(texture);
}

namespace
{
void RecordStandaloneCallback(Camera&)
{
    s_CameraEvents.push_back("beforeStandaloneCameraRender");
}
void RecordCanvasHookA()
{
    s_CameraEvents.push_back("canvas hook");
}

// The render loop hooks of standalone renders, installed for a test.
struct StandaloneHooksScope
{
    // Installed and removed by scope, so the hooks also go when a failed ASSERT returns from the
    // test early. They are global, and left in place they would write into the event lists of
    // later tests.
    StandaloneHooksScope()
    {
        GetGlobalCallbacks().beforeCameraRender.Register(RecordBeforeCameraRender);
        GetGlobalCallbacks().beforeStandaloneCameraRender.Register(RecordStandaloneCallback);
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderA] = RecordCanvasHookA;
    }
    ~StandaloneHooksScope()
    {
        GetGlobalCallbacks().beforeCameraRender.Unregister(RecordBeforeCameraRender);
        GetGlobalCallbacks().beforeStandaloneCameraRender.Unregister(RecordStandaloneCallback);
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderA] = nullptr;
    }
};

// Turns a rectangle into a vector in the order x, y, width, height, so that gtest can compare it
// and print its numbers when a comparison fails.
std::vector<int> RectValues(const RectInt& rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

// Each eye a stereo render hands on: the camera's view at that moment and the results.
struct RecordingStereoCallbacks final : StereoRenderCallbacks
{
    void Render(Camera* camera, CullResults* results, uint32_t renderFlags) override
    {
        // The view and the projection are read during the call because the camera holds them for
        // this eye only and goes back to its own afterwards. Element 5 of the projection is its
        // vertical scale, which changes with the field of view and so tells the eyes apart.
        eyes.push_back(camera->GetWorldToCameraMatrix().GetPosition().x);
        fieldsOfView.push_back(camera->GetProjectionMatrix()[5]);
        // Kept only to compare addresses: equal pointers show that two eyes shared one cull. They
        // must not be followed after the render, as the results belong to it.
        resultsSeen.push_back(results);
        flags = renderFlags;
    }
    std::vector<float> eyes;
    std::vector<float> fieldsOfView;
    std::vector<CullResults*> resultsSeen;
    uint32_t flags = 0;
};
} // namespace

namespace
{
// A scriptable pipeline that records what it is handed and, when asked, renders the
// camera it gets once more from inside its own render.
struct RecordingPipeline
{
    // The pipeline's render entry is a static function and nothing here passes it an object, so
    // the instance that records is found through this pointer. The test sets it before the first
    // render and clears it at the end.
    static RecordingPipeline* s_Active;
    std::vector<Camera*> cameras;
    std::vector<bool> renderingSeen;
    bool reenter = false;

    static void Render(const dynamic_array<Camera*>& list, void (*)(void*), void*)
    {
        RecordingPipeline& self = *s_Active;
        for (Camera* camera : list)
        {
            self.cameras.push_back(camera);
            // Taken inside the pipeline's render, where the camera has to be marked as rendering
            // already; that mark is what refuses the nested render below.
            self.renderingSeen.push_back(camera->IsRendering());
            s_CameraEvents.push_back("pipeline");
            if (self.reenter)
            {
                // The nested render gets a context of its own and leaves the one of the outer
                // render alone. It is expected to be refused before it reaches the pipeline, which
                // also keeps this function from recursing.
                ShaderPassContext context(kMemTempAlloc);
                camera->RenderScriptable(context, kRenderFlagSetRenderTarget, nullptr, nullptr);
            }
        }
    }
};
RecordingPipeline* RecordingPipeline::s_Active = nullptr;
} // namespace

TEST_F(CameraRenderTest, WithAScriptablePipelineAStandaloneRenderHandsTheCameraToIt)
{
    Camera* camera = AddCamera();
    AddRenderer();
    const StandaloneHooksScope hooks;
    RecordingPipeline pipeline;
    RecordingPipeline::s_Active = &pipeline;
    Object* asset = camera;  // any object stands for the pipeline's asset
    SetActiveScriptablePipeline(ScriptablePipeline{asset, &RecordingPipeline::Render});
    EXPECT_EQ(GetActiveRenderPipelineAsset(), asset);

    s_CameraEvents.clear();
    s_NodeDraws = 0;
    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    // No cull and no "OnPreRender"/"OnPostRender" message on this path: the pipeline draws.
    EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"canvas hook", "beforeStandaloneCameraRender", "beforeCameraRender", "pipeline"}));
    EXPECT_EQ(pipeline.cameras, (std::vector<Camera*>{camera}));
    EXPECT_EQ(pipeline.renderingSeen, (std::vector<bool>{true}));
    EXPECT_FALSE(camera->IsRendering());
    EXPECT_EQ(s_NodeDraws, 0);
    EXPECT_FALSE(device.IsInsideFrame());

    // A render of the same camera from inside the pipeline's is refused.
    {
        LogCapture log;
        pipeline.reenter = true;
        camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
        EXPECT_EQ(log.Count("Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camera.CopyFrom) if you wish to do this."), 1);
        // One entry comes from the first render and one from the second. The refused nested render
        // adds none.
        EXPECT_EQ(pipeline.cameras.size(), 2u);
        pipeline.reenter = false;
    }

    // Without a pipeline the built-in loop draws again.
    SetActiveScriptablePipeline(ScriptablePipeline{});
    EXPECT_EQ(GetActiveRenderPipelineAsset(), nullptr);
    s_NodeDraws = 0;
    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_EQ(s_NodeDraws, 1);
    // Still two, so the pipeline was not called again, while the single node draw shows that the
    // built-in loop took over.
    EXPECT_EQ(pipeline.cameras.size(), 2u);
    RecordingPipeline::s_Active = nullptr;
}

TEST_F(CameraRenderTest, StandaloneRendersSendTheirMessagesAndHooks)
{
    Camera* camera = AddCamera();
    AddRenderer();
    Shader* replacement = BuildShader("Test/Replacement", {nullptr}, 2000);
    m_Shaders = {replacement};
    const StandaloneHooksScope hooks;
    // The list of an ordinary standalone render, which a disabled camera shares. A replacement
    // shader leaves out "OnPreRender" and "OnPostRender", and the internal camera type leaves out
    // the canvas hook and the standalone callback; all four cases still cull and draw the one
    // renderer.
    const std::vector<std::string> full = {"canvas hook", "beforeStandaloneCameraRender", "OnPreCull", "beforeCameraRender",
        "OnPreRender", "OnPostRender"};
    struct Case
    {
        const char* name;
        Shader* shader;
        int32_t cameraType;
        bool enabled;
        std::vector<std::string> events;
    } cases[] = {
        {"Render", nullptr, Camera::kCameraTypeGame, true, full},
        {"a disabled camera", nullptr, Camera::kCameraTypeGame, false, full},
        {"RenderWithShader", replacement, Camera::kCameraTypeGame, true,
            {"canvas hook", "beforeStandaloneCameraRender", "OnPreCull", "beforeCameraRender"}},
        {"camera type 4", nullptr, Camera::kCameraTypeInternal, true, {"OnPreCull", "beforeCameraRender", "OnPreRender", "OnPostRender"}},
    };
    for (const Case& c : cases)
    {
        s_CameraEvents.clear();
        s_NodeDraws = 0;
        camera->SetCameraType(c.cameraType);
        camera->SetEnabled(c.enabled);
        camera->StandaloneRender(kRenderFlagSetRenderTarget, c.shader, "");
        EXPECT_EQ(s_CameraEvents, c.events) << c.name;
        EXPECT_EQ(s_NodeDraws, 1) << c.name;
        EXPECT_FALSE(camera->IsStandaloneRendering());
        EXPECT_FALSE(device.IsInsideFrame()) << "the frame it began is ended";
    }
    camera->SetCameraType(Camera::kCameraTypeGame);

    // A standalone render of the same camera from inside one is ignored.
    recorder->hook = [&](const std::string& message) {
        if (message == "OnPreRender")
            camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    };
    s_CameraEvents.clear();
    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    // The list holds each name once. Had the inner render been let in, at least the canvas hook
    // and the standalone callback would appear a second time in the middle.
    EXPECT_EQ(s_CameraEvents, full);
    recorder->hook = nullptr;

    // An invalid device: the frame is ended at once, nothing culls or draws.
    device.valid = false;
    s_CameraEvents.clear();
    s_NodeDraws = 0;
    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    // The two hooks run before the device is checked, so they are still in the list; "OnPreCull"
    // is the first thing missing. The frame and the standalone mark have to be cleaned up on this
    // way out as well.
    EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"canvas hook", "beforeStandaloneCameraRender"}));
    EXPECT_EQ(s_NodeDraws, 0);
    EXPECT_FALSE(device.IsInsideFrame());
    EXPECT_FALSE(camera->IsStandaloneRendering());
    device.valid = true;
}

TEST_F(CameraRenderTest, RenderPutsTheRenderStateBackAndRenderDontRestoreKeepsWhatTheRenderLeft)
{
    // The camera that is current before the render, distinct from the one that renders, so that
    // putting it back can be told from leaving the rendering camera in place.
    Camera* current = AddCamera();
    // The recorder (with the hook below) is this camera's.
    Camera* camera = AddCamera();
    AddRenderer();
    const int32_t depthTexture = FastPropertyName("_CameraDepthTexture").index;
    // Returns the texture ID in the global sheet, or -1 when the property is absent, so that a
    // missing entry cannot pass for one of the IDs used here. 55 is set before the render and 77
    // is what the render leaves, so the number shows whose value won.
    const auto depthTextureID = [&] {
        const int32_t index = Context().properties.FindProperty(depthTexture, kShaderPropTexture);
        return index >= 0 ? Context().properties.GetTextureEntry(index).textureID : -1;
    };
    // The render leaves a depth texture of its own in the globals.
    recorder->hook = [&](const std::string& message) {
        if (message == "OnPreRender")
            Context().properties.SetTextureID(depthTexture, 77, 2, 0);
    };
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    struct Case
    {
        uint32_t flags;
        bool restored;
    } cases[] = {{kRenderFlagSetRenderTarget, true}, {kRenderFlagSetRenderTarget | kRenderFlagDontRestoreRenderState, false}};
    for (const Case& c : cases)
    {
        manager.SetCurrentCamera(current, nullptr);
        // Eight different numbers across the two rectangles, so a swap of fields, or of the
        // viewport with the scissor, would show in the comparison.
        device.SetViewport(RectInt{1, 2, 3, 4});
        device.SetScissorRect(RectInt{5, 6, 7, 8});
        device.SetSRGBWrite(true);
        device.SetViewMatrix(view);
        Context().properties.SetTextureID(depthTexture, 55, 2, 0);
        camera->StandaloneRender(c.flags, nullptr, "");
        // The flag changes what becomes of the device and the globals: the viewport stays at the
        // rendering camera's pixels, scissoring stays off and texture 77 remains. It does not
        // change the camera stack, which is checked for both cases after the branches.
        if (c.restored)
        {
            EXPECT_EQ(RectValues(device.viewport), (std::vector<int>{1, 2, 3, 4}));
            EXPECT_TRUE(device.scissorEnabled);
            EXPECT_EQ(RectValues(device.scissor), (std::vector<int>{5, 6, 7, 8}));
            EXPECT_TRUE(device.sRGBWrite);
            EXPECT_EQ(manager.GetCurrentCamera(), current);
            EXPECT_EQ(depthTextureID(), 55);
            // The current camera's own setup ran first; the saved view matrix won.
            EXPECT_EQ(device.GetViewMatrix().GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
        }
        else
        {
            EXPECT_EQ(RectValues(device.viewport), RectValues(camera->GetPixelRectRounded(true)));
            EXPECT_FALSE(device.scissorEnabled);
            EXPECT_EQ(depthTextureID(), 77);
            EXPECT_NE(device.GetViewMatrix().GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
        }
        // The one-camera stack ends either way: the camera it saved is current again.
        EXPECT_EQ(manager.GetCurrentCamera(), current) << c.flags;
        EXPECT_EQ(manager.GetCurrentStackState(), nullptr);
    }
    recorder->hook = nullptr;
}

TEST_F(CameraRenderTest, AStereoRenderCullsOnceOrPerEyeAndRendersTheTargetEyes)
{
    Camera* camera = AddCamera();
    AddRenderer();
    // The XR device is what makes the camera stereo, and only while this object lives. The tests
    // that need a mono camera as well limit it to a scope.
    CameraTestXRDevice xr;
    ASSERT_TRUE(camera->GetStereoEnabled());
    // Field of view 70 + eye as the device's projection [5] shows it.
    const float left = CameraTestXRDevice::EyeProjection(70.0f)[5];
    const float right = CameraTestXRDevice::EyeProjection(71.0f)[5];
    // The target eye is a mask: 1 is the left eye, 2 the right and 3 both. The device's eye views
    // stand at x = 1 and x = 2 and its combined view at x = 0, so the recorded positions tell
    // which view a cull or a render used.
    struct Case
    {
        int32_t targetEye;
        bool scriptViews;
        std::vector<float> eyes;
        std::vector<float> fieldsOfView;
        bool combined;
        size_t culls;
    } cases[] = {
        {1, false, {1.0f}, {left}, false, 1},
        {2, false, {2.0f}, {right}, false, 1},
        {3, false, {1.0f, 2.0f}, {left, right}, true, 1},
        // Eye views set by a script, far apart: one cull per eye.
        {3, true, {1.0f, 2.0f}, {left, right}, false, 2},
    };
    for (const Case& c : cases)
    {
        camera->SetStereoTargetEye(c.targetEye);
        // The view matrices a script sets stay with the camera until they are reset, so each case
        // starts by dropping those of the one before.
        camera->ResetStereoViewMatrices();
        if (c.scriptViews)
        {
            camera->SetStereoViewMatrix(0, CameraTestXRDevice::EyeView(0));
            camera->SetStereoViewMatrix(1, CameraTestXRDevice::EyeView(1));
        }
        std::vector<float> culledFrom;
        // Notes where the camera stood at each "OnPreCull". The number of entries is the number of
        // culls, and their values show whether one was made from the combined view or from an eye.
        recorder->hook = [&](const std::string& message) {
            if (message == "OnPreCull")
                culledFrom.push_back(camera->GetWorldToCameraMatrix().GetPosition().x);
        };
        xr.log.clear();
        s_NodeDraws = 0;
        RecordingStereoCallbacks callbacks;
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
        EXPECT_EQ(callbacks.eyes, c.eyes) << c.targetEye << c.scriptViews;
        EXPECT_EQ(callbacks.fieldsOfView, c.fieldsOfView);
        EXPECT_EQ(callbacks.flags, uint32_t(kRenderFlagSetRenderTarget));
        ASSERT_EQ(culledFrom.size(), c.culls);
        if (c.combined)
        {
            // One cull from the device's combined view; both eyes render its results.
            EXPECT_EQ(culledFrom[0], 0.0f);
            EXPECT_EQ(callbacks.resultsSeen[0], callbacks.resultsSeen[1]);
            EXPECT_EQ(xr.log, (std::vector<std::string>{"cull combined", "eye 0", "end 0", "eye 1", "end 1"}));
        }
        else
        {
            EXPECT_EQ(culledFrom, c.eyes);
            if (c.eyes.size() == 2)
            {
                // Each eye must render the results of its own cull; the same pointer twice would
                // mean that the second eye drew what the first one saw.
                EXPECT_NE(callbacks.resultsSeen[0], callbacks.resultsSeen[1]);
            }
            // Culls of one eye each are not announced to the device: its log holds the
            // eye passes alone.
            for (const std::string& line : xr.log)
            {
                EXPECT_EQ(std::string::npos, line.find("cull")) << line;
            }
            // Each eye writes two lines, its beginning and its end: two in all for a single eye
            // and four for both.
            EXPECT_EQ(xr.log.size(), c.eyes.size() * 2);
        }
    }
    recorder->hook = nullptr;
}

TEST_F(CameraRenderTest, AStereoRenderLeavesTheCameraAsItWasWithItsTargetTexture)
{
    Camera* camera = AddCamera();
    CreateRenderBufferManager();
    RenderTexture* target = NewTestObject<RenderTexture>();
    target->SetWidth(32);
    target->SetHeight(16);
    target->Create();
    camera->SetTargetTexture(target);
    camera->SetNormalizedViewportRect(Rectf{0.25f, 0.0f, 0.5f, 1.0f});
    // The aspect, and the projection after it, are copied before any stereo render, to be compared
    // once the eyes' own values have been in use.
    const float aspect = camera->GetAspect();
    const Matrix4x4f projection = camera->GetProjectionMatrix();

    RecordingStereoCallbacks callbacks;
    // Without an XR device, or without callbacks, nothing happens.
    camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
    EXPECT_TRUE(callbacks.eyes.empty());
    {
        CameraTestXRDevice xr;
        // With a device but no callbacks there is nobody to render the eyes, so the call has to
        // return before it begins one; the device's log stays empty.
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, nullptr);
        EXPECT_TRUE(xr.log.empty());

        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
        // While it rendered, the camera took the device's eye aspect.
        EXPECT_EQ(callbacks.eyes, (std::vector<float>{1.0f, 2.0f}));
    }
    EXPECT_FALSE(camera->IsRenderingStereo());
    EXPECT_EQ(camera->GetTargetTexture(), target);
    EXPECT_EQ(camera->GetCurrentTargetTexture(), target);
    EXPECT_EQ(camera->GetTargetColorBuffer(0), target->GetColorSurface());
    EXPECT_EQ(camera->GetNormalizedViewportRect(), (Rectf{0.25f, 0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(camera->GetAspect(), aspect);
    // The eye matrices are put into the camera during the render. The three implicit flags show
    // that they were taken out again and not left as matrices set by a script, which would stop
    // the camera from following its transform and lens settings.
    Camera::MatrixState state;
    camera->GetMatrixState(state);
    EXPECT_TRUE(state.implicitWorldToCamera);
    EXPECT_TRUE(state.implicitProjection);
    EXPECT_TRUE(state.implicitSkyboxProjection);
    EXPECT_EQ(std::vector<float>(camera->GetProjectionMatrix().GetPtr(), camera->GetProjectionMatrix().GetPtr() + 16),
        std::vector<float>(projection.GetPtr(), projection.GetPtr() + 16));

    // An aspect set by a script is kept too.
    camera->SetAspect(2.5f);
    {
        // The second render starts from a camera with an explicit aspect. The camera has to
        // remember the value and that it was set by hand, and not compute it anew from the target.
        CameraTestXRDevice xr;
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
    }
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.5f);
    // The camera lets go of the texture before the texture is destroyed.
    camera->SetTargetTexture(nullptr);
    DestroyObjectImmediate(target);
}

TEST_F(CameraRenderTest, AStereoCamerasDepthTextureTakesTheEyeTextureCutToItsViewport)
{
    Camera* camera = AddCamera();
    AddRenderer();
    CreateRenderBufferManager();
    bool& depthTextures = GetGraphicsCaps().supportsRenderTextureFormat[1];
    const bool hadDepthTextures = depthTextures;
    depthTextures = true;
    camera->SetDepthTextureMode(kDepthTexDepthBit);
    // Cuts the 800 x 600 eye texture to 800 * 0.5 = 400 by 600 * 0.25 = 150 pixels, the size
    // expected for the depth texture below.
    camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 0.5f, 0.25f});
    struct Seen
    {
        int32_t width, height, dimension, slices, vrUsage;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    recorder->hook = [&](const std::string& message) {
        // Looked at in "OnPostRender", while the camera still holds the depth texture of the eye.
        // A missing texture adds no entry, so the comparison would then fail on the length of the
        // list.
        if (const RenderTexture* depth = camera->GetDepthTexture(); message == "OnPostRender" && depth != nullptr)
            seen.push_back({depth->GetWidth(), depth->GetHeight(), depth->GetDimension(), depth->GetVolumeDepth(), depth->GetVRUsage()});
    };
    // Both eyes of the 800 x 600 eye texture; eyes that are a texture array get a depth
    // texture with a slice per eye, drawn for both eyes at once (XR usage 2).
    for (int32_t dimension : {2, 5})
    {
        seen.clear();
        CameraTestXRDevice xr;
        xr.eyeTextureDimension = dimension;
        CameraManagerStereoRenderCallbacks callbacks;
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
        // Dimension 5 is the texture array, with two slices and XR usage 2; dimension 2 is a plain
        // texture with one slice and usage 0. The entry is expected twice in both cases, since the
        // message arrives once for each eye.
        const Seen expected{400, 150, dimension, dimension == 5 ? 2 : 1, dimension == 5 ? 2 : 0};
        EXPECT_EQ(seen, (std::vector<Seen>{expected, expected})) << dimension;
    }
    recorder->hook = nullptr;
    // The depth pass hands the device the camera's viewport before it draws.
    {
        CameraTestXRDevice xr;
        CullResults results;
        camera->CustomCull(results);
        camera->RenderDepthTexture(results, *results.GetSharedRenderData(), Context(), 0);
        EXPECT_EQ(xr.viewportRects, (std::vector<Rectf>{Rectf{0.0f, 0.0f, 0.5f, 0.25f}}));
        camera->ReleaseDepthTextures();
    }
    depthTextures = hadDepthTextures;
}

TEST_F(CameraRenderTest, EachEyeOfAStereoRenderDrawsIntoThatEyesTextureOfTheDevice)
{
    Camera* camera = AddCamera();
    AddRenderer();
    CreateRenderBufferManager();
    RenderTexture* eyes[2] = {};
    for (RenderTexture*& eye : eyes)
    {
        eye = NewTestObject<RenderTexture>();
        eye->SetWidth(800);
        eye->SetHeight(600);
        eye->Create();
    }
    std::vector<RenderTexture*> targets;
    recorder->hook = [&](const std::string& message) {
        if (message == "OnPostRender")
            targets.push_back(camera->GetCurrentTargetTexture());
    };
    {
        CameraTestXRDevice xr;
        xr.eyeTexture = eyes[0];
        xr.rightEyeTexture = eyes[1];
        CameraStack stack;
        // The stack is put together by hand because no camera manager renders here. It has to be
        // the manager's current state before it begins, as the stereo render looks up its eye
        // textures there.
        stack.cameraIds.push_back(camera->GetInstanceID());
        GetCameraStackTargetDescription(*camera, stack.target);
        CameraStackState state;
        manager.SetCurrentStackState(&state);
        state.BeginStack(stack, true);
        state.SetCurrentCamera(camera);
        ASSERT_EQ(kStereoTargetDeviceEyeTextures, state.GetStereoTargetType());
        EXPECT_EQ((std::vector<const Camera*>{camera}), xr.antiAliasingChecks) << "the stack asked about its eyes' samples";
        CameraManagerStereoRenderCallbacks callbacks;
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
        // The right eye's camera again, alone: it still takes the right eye's texture.
        camera->SetStereoTargetEye(2);
        // Rendering the right eye alone adds one more target and one more mask. That makes three
        // entries in the list, left, right and right, and 2 + 1 = 3 masks.
        camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
        // After the render the stack stands at the left eye again.
        EXPECT_EQ(eyes[0], state.GetIntermediateTarget());
        // Each eye's clear asked for the headset's mask.
        EXPECT_EQ(3, xr.occlusionMeshes);
        // The state is a local of this block, so its textures are released and the manager's
        // pointer to it is cleared before it goes out of scope.
        state.ReleaseTextures();
        manager.SetCurrentStackState(nullptr);
    }
    EXPECT_EQ(targets, (std::vector<RenderTexture*>{eyes[0], eyes[1], eyes[1]}));
    recorder->hook = nullptr;
    for (RenderTexture* eye : eyes)
        DestroyObjectImmediate(eye);
}

namespace
{
// An important point light as a cull hands it over: its own light record (released with
// the list) at a position with a range, and its bounding sphere.
ActiveLight& AddImportantPointLight(ActiveLights& lights, const Vector3f& position, float range)
{
    SharedLightData* lamp = QUARN_NEW(SharedLightData, kMemRenderer)();
    lamp->m_Type = kLightPoint;
    lamp->m_Range = range;
    lamp->m_RenderMode = kLightRenderImportant;
    lamp->localToWorld.SetTranslate(position);
    // Computes the values derived from the type, range and transform, so it has to come after
    // those are set.
    lamp->Precalc();
    // The reference returned to the caller points into the list and is valid only until the list
    // grows. Callers that add more lights must be finished with it by then.
    ActiveLight& point = lights.lights.emplace_back();
    point.light = lamp;
    point.lightType = kLightPoint;
    point.position = position;
    point.range = range;
    point.luminance = 1.0f;
    point.renderMode = kLightRenderImportant;
    // The centre of the sphere in the first three values and its radius, the light's range, in the
    // fourth.
    const float sphere[4] = {position.x, position.y, position.z, range};
    std::memcpy(point.boundingSphere, sphere, sizeof(sphere));
    return point;
}
} // namespace

// The render's clean-up gives back what the culled lights' command buffers took while
// they ran during the render (their shadow events): the temporaries return to the pool.
TEST_F(CameraRenderTest, TheRenderReleasesTheCulledLightsCommandBuffers)
{
    Camera* camera = AddCamera();
    AddRenderer();
    CreateRenderBufferManager();
    CommandBuffer* buffer = CommandBuffer::Create();
    // Asks for an 8 x 8 temporary and never gives it back, so it stays taken after the buffer has
    // run, until somebody releases it on the buffer's behalf.
    buffer->AddGetTemporaryRT(PropertyNameToID("_LightEventTemp"), 8, 8, 0, 0, 0, 0, 1, false, 0, false);
    CullResults results;
    camera->CustomCull(results);
    // Added to the results after the cull, so that the render finds it among the culled lights. At
    // x = -30 with range 1 it is far from the box at the origin; only its command buffers matter.
    ActiveLight& point = AddImportantPointLight(results.activeLights, Vector3f(-30.0f, 0.0f, 5.0f), 1.0f);
    SharedLightData& light = *point.light;
    light.commandBuffers.AddCommandBuffer(0, buffer);
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    const size_t takenBefore = pool.GetTakenCount();
    // Runs the buffer directly instead of through a shadow pass. The count taken just before rises
    // by one, which proves that the temporary is out before the render is asked to return it.
    light.commandBuffers.ExecuteEvent(0, -1, Context(), nullptr);
    ASSERT_EQ(takenBefore + 1, pool.GetTakenCount());
    camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
    EXPECT_EQ(takenBefore, pool.GetTakenCount());
    EXPECT_TRUE(buffer->GetOwnTempRTs().empty());
    // The light drops its buffer first and the test's own reference from Create goes second.
    light.commandBuffers.ClearAll();
    buffer->Release();
    // The temporary went back to the pool with surfaces of this test's device, which
    // goes with the test: the pool lets it go too, so no later test is handed it.
    pool.ReleaseAll();
}

TEST_F(CameraRenderTest, TheForwardLoopDrawsAnAdditivePassPerPixelLightOnlyWhereOneReaches)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* lit = BuildShader("Test/Lit", {"ForwardBase", "ForwardAdd"}, 2000);
    m_Shaders.push_back(lit);
    Material* litMaterial = NewTestObject<Material>();
    litMaterial->SetShader(lit);
    struct Case
    {
        int32_t renderingPath;
        bool pointLight;
        int draws;
    };
    // Node 0 at x = 0 is in the point light's reach, node 1 at x = 1 is not: base
    // passes for both (apart: their light blocks differ), an additive pass for node 0
    // alone. Without the point light both base passes share one dynamic batch. The
    // vertex-lit path has no pixel lights and this shader no vertex-lit subshader.
    const Case cases[] = {{1, true, 3}, {1, false, 1}, {0, true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "path " << c.renderingPath << " point light " << c.pointLight);
        CullResults results;
        ActiveLights& lights = results.activeLights;
        SharedLightData* sun = QUARN_NEW(SharedLightData, kMemRenderer)();
        sun->Precalc();
        ActiveLight& main = lights.lights.emplace_back();
        main.light = sun;
        main.lightType = kLightDirectional;
        main.luminance = 1.0f;
        lights.hasMainLight = true;
        if (c.pointLight)
        {
            // At x = -3 with range 3.2 the light ends at x = 0.2. The box of node 0 spans -0.5 to
            // 0.5 and is reached; the box of node 1 begins at 0.5 and is not. Two base passes and
            // one additive pass make the three draws.
            AddImportantPointLight(lights, Vector3f(-3.0f, 0.0f, 5.0f), 3.2f);
        }
        SharedRenderData* shared = MakeSharedData({{litMaterial, -1, 1}, {litMaterial, -1, 1}});
        // The loop draws with the lights the cull hands to its shared render data.
        CopyActiveLights(results.activeLights, shared->activeLights);
        for (uint32_t i = 0; i < 2; ++i)
        {
            // MakeSharedData fills in only the world box. The matrix and the local box are added
            // here so that all three describe the same box, as a test against a light may start
            // from either form.
            TransformInfo& transform = shared->nodes.GetNode(i).rendererData.transformInfo;
            transform.worldMatrix.SetTranslate(transform.worldAABB.m_Center);
            transform.localAABB = AABB(Vector3f::zero, transform.worldAABB.m_Extent);
        }
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        s_NodeDraws = 0;
        // Run does the set-up and builds the object lists itself, so this test does not call Setup
        // or BuildObjectLists on the loop.
        CameraRenderLoop::Run(handle, c.renderingPath, results, nullptr, false);
        EXPECT_EQ(c.draws, s_NodeDraws);
        ReleaseCameraRenderLoop(handle);
    }
    DestroyObjectImmediate(litMaterial);
}

namespace
{
// Points at the XR device's own log, so the callbacks' lines fall between the device's lines and
// one list shows the order of both.
std::vector<std::string>* s_EyeCallbackLog = nullptr;
void RecordStereoEyeRenderCallback(int32_t beforeEyeBegins, int32_t eye)
{
    s_EyeCallbackLog->push_back((beforeEyeBegins != 0 ? "before " : "after ") + std::to_string(eye));
}
} // namespace

TEST_F(CameraRenderTest, PerEyeCallbacksBracketTheDevicesBeginningOfEachEye)
{
    Camera* camera = AddCamera();
    CameraTestXRDevice xr;
    s_EyeCallbackLog = &xr.log;
    ASSERT_TRUE(RegisterStereoEyeRenderCallback(RecordStereoEyeRenderCallback));
    EXPECT_FALSE(RegisterStereoEyeRenderCallback(RecordStereoEyeRenderCallback)) << "registered once only";
    RecordingStereoCallbacks callbacks;
    camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
    EXPECT_EQ(xr.log, (std::vector<std::string>{"cull combined", "before 0", "eye 0", "after 0", "end 0", "before 1", "eye 1", "after 1",
                          "end 1"}));
    // The second render shows that nothing of the callback is left once it is unregistered. The
    // pointer to the log is cleared only after that, when no callback can use it any more.
    UnregisterStereoEyeRenderCallback(RecordStereoEyeRenderCallback);
    xr.log.clear();
    camera->RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
    EXPECT_EQ(xr.log, (std::vector<std::string>{"cull combined", "eye 0", "end 0", "eye 1", "end 1"}));
    s_EyeCallbackLog = nullptr;
}

namespace
{
// The forward list of one opaque render of the shared data, its entries built.
struct ForwardListFixture
{
    // Takes over the caller's reference to the shared data and releases it once the render loop
    // holds its own. The caller must not release it again, or use the data after this object is
    // gone.
    ForwardListFixture(Camera& camera, SharedRenderData* shared, int32_t renderingPath) : handle(&camera.GetRenderLoop())
    {
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(camera, shared, *handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        loop = ForwardShaderRenderLoop::Create(*cameraLoop, cameraLoop->GetOpaqueObjects());
        loop->BuildEntries(results, renderingPath);
    }
    ~ForwardListFixture()
    {
        // The forward list was made from the camera's render loop and its opaque objects, so it is
        // released before the loop that owns them.
        loop->Release();
        ReleaseCameraRenderLoop(*handle);
    }
    CameraRenderLoopHandle* handle;
    CullResults results;
    ForwardShaderRenderLoop* loop;
};

// The flags that describe an object's entries as a whole. The comparison is limited to them, so
// other bits in the entry flags do not disturb it.
constexpr uint32_t kEntryObjectFlags = kForwardEntryFirstPass | kForwardEntryMultiPass | kForwardEntryGrabPass | kForwardEntryNoInstancing;
} // namespace

TEST_F(CameraRenderTest, ForwardEntriesFollowThePathTheLightModesAndTheMaterial)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    struct Entry
    {
        int32_t mode;
        uint32_t flags;
        bool operator==(const Entry& other) const { return mode == other.mode && flags == other.flags; }
    };
    struct Case
    {
        const char* what;
        std::vector<const char*> modes;
        int32_t renderingPath;
        bool lightmapped;
        const char* disabled;
        std::vector<Entry> expected;
    };
    // An object is multi-pass when more than one of its entries is drawn, and the mark then stands
    // on all of them. The first-pass flag is on the first alone. A lightmapped object on the
    // vertex-lit path takes "VertexLM" instead of "Vertex", and all its entries are barred from
    // instancing.
    constexpr uint32_t first = kForwardEntryFirstPass, multi = kForwardEntryMultiPass, noInst = kForwardEntryNoInstancing;
    const Case cases[] = {
        // No pixel light reaches the object: its additive pass is not drawn.
        {"forward without pixel lights", {"ForwardBase", "ForwardAdd"}, 1, false, nullptr, {{kPassForwardBase, first}}},
        {"forward with an always pass", {"ForwardBase", nullptr, "ShadowCaster"}, 1, false, nullptr,
            {{kPassForwardBase, first | multi}, {kPassAlways, multi}}},
        {"vertex-lit", {"Vertex", "VertexLM", nullptr}, 0, false, nullptr, {{kPassVertex, first | multi}, {kPassAlways, multi}}},
        {"vertex-lit lightmapped", {"Vertex", "VertexLM", nullptr}, 0, true, nullptr,
            {{kPassVertexLM, first | multi | noInst}, {kPassAlways, multi | noInst}}},
        // A disabled pass is not drawn and does not make the object multi-pass.
        {"a disabled pass", {"ForwardBase", nullptr}, 1, false, "ForwardBase", {{kPassAlways, first}}},
        {"no subshader for the vertex-lit path", {"ForwardBase", "ForwardAdd"}, 0, false, nullptr, {}},
        {"a grab pass", {"<grab>", nullptr}, 1, false, nullptr, {{kPassAlways, first | multi}, {kPassAlways, multi}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Shader* shader = BuildShader("Test/Forward", c.modes, 2000);
        m_Shaders.push_back(shader);
        Material* forwardMaterial = NewTestObject<Material>();
        forwardMaterial->SetShader(shader);
        if (c.disabled != nullptr)
            forwardMaterial->SetShaderPassEnabled(GetShaderTagID(EngineString(c.disabled)), false);
        // One node is enough: the entries of the list then all belong to it, in the order of the
        // passes.
        SharedRenderData* shared = MakeSharedData({{forwardMaterial, -1, 1}});
        if (c.lightmapped)
            shared->nodes.GetNode(0).rendererData.lightmapIndex[0] = 0;
        {
            ForwardListFixture list(*camera, shared, c.renderingPath);
            std::vector<Entry> entries;
            // The grab flag is masked out before the comparison, so the table states only the
            // modes and the other flags. In the grab case the grab pass itself is the first entry
            // and has mode kPassAlways, like the untagged pass after it.
            for (const ForwardPassEntry& entry : list.loop->entries)
                entries.push_back(Entry{entry.GetLightMode(), entry.flags & kEntryObjectFlags & ~uint32_t(kForwardEntryGrabPass)});
            EXPECT_TRUE(entries == c.expected) << entries.size() << " entries";
        }
        // The forward list went with the inner scope, so nothing of it still uses the material
        // here.
        DestroyObjectImmediate(forwardMaterial);
    }
}

TEST_F(CameraRenderTest, ForwardDrawJobsSplitByEntriesAndThreadsAndAGrabPassDrawsInOne)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* grabbing = BuildShader("Test/Grab", {"<grab>", nullptr}, 2000);
    m_Shaders.push_back(grabbing);
    Material* grabMaterial = NewTestObject<Material>();
    grabMaterial->SetShader(grabbing);
    struct Case
    {
        size_t objects;
        int threads;
        bool grab;
        uint32_t jobs;
    };
    // At least 128 entries a job; an empty list still runs one job.
    const Case cases[] = {{0, 4, false, 1}, {100, 4, false, 1}, {300, 4, false, 3}, {300, 1, false, 1}, {300, 4, true, 1}};
    // The job allocator's frame counts start from nothing older than this test.
    for (int frame = 0; frame < 4; ++frame)
        GetMemoryManager().FrameMaintenance(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.objects << " objects on " << c.threads << (c.grab ? " with a grab pass" : ""));
        device.threads = c.threads;
        device.executedJobs = 0;
        std::vector<SlotSpec> slots(c.objects, SlotSpec{material, -1, 1});
        if (c.grab)
            slots[c.objects / 2].material = grabMaterial;
        SharedRenderData* shared = MakeSharedData(slots);
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        CullResults results;
        results.sceneCullingParameters.renderingPath = 1;
        s_NodeDraws = 0;
        // The first flag says that the list is opaque and the second switches dynamic batching
        // off.
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        EXPECT_EQ(stats.jobs, c.jobs);
        EXPECT_EQ(device.executedJobs, int(c.jobs));
        // The grabbing object has two passes, the grab and the untagged one, and so adds one entry
        // to the count. Its grab draws nothing, which is why the draws below still equal the
        // number of objects.
        EXPECT_EQ(stats.entries, uint32_t(c.objects + (c.grab ? 1 : 0)));
        // Dynamic batching off: every object draws once; the grab pass draws nothing.
        EXPECT_EQ(s_NodeDraws, int(c.objects));
        ReleaseCameraRenderLoop(handle);
    }
    // Every job record is freed once its job has run: four frames later none is left.
    LogCapture log;
    // Four frames were also run before the loop, so that older allocations had aged out before the
    // log capture began. A report in this second round would therefore come from a record this
    // test left behind.
    for (int frame = 0; frame < 4; ++frame)
        GetMemoryManager().FrameMaintenance(false);
    EXPECT_EQ(log.Count("more than 4 frames old"), 0);
    DestroyObjectImmediate(grabMaterial);
}

// A camera's grab textures live until its rendering ends: the release of its render
// loop gives them back, and the next render grabs its own picture instead of reusing the
// last one's.
TEST_F(CameraRenderTest, ReleasingTheRenderLoopGivesTheGrabTexturesBack)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    CreateRenderBufferManager();
    const size_t takenBefore = GetRenderBufferManagerPtr()->GetTakenCount();
    const int32_t named = PropertyNameToID("_NamedGrab");
    for (int render = 0; render < 2; ++render)
    {
        SCOPED_TRACE(render);
        // Starts as true, so the false expected after the first grab has to be written by the
        // call. In the second round it also shows that the texture of the first was really given
        // back.
        bool reused = true;
        ASSERT_NE(nullptr, GrabIntoTexture(*camera, named, false, false, reused));
        EXPECT_FALSE(reused);
        ASSERT_NE(nullptr, GrabIntoTexture(*camera, GetDefaultGrabTextureName(), true, false, reused));
        GrabIntoTexture(*camera, named, false, false, reused);
        EXPECT_TRUE(reused) << "within one camera's rendering a name is grabbed once";
        // Three grabs but two textures: the named one, taken once and then reused, and the default
        // one.
        EXPECT_EQ(takenBefore + 2, GetRenderBufferManagerPtr()->GetTakenCount());
        ReleaseCameraRenderLoop(camera->GetRenderLoop());
        EXPECT_EQ(takenBefore, GetRenderBufferManagerPtr()->GetTakenCount());
    }
}

// A stereo camera's prepared grab copies the whole eye texture its stack draws into,
// not the camera's rectangle on it; a stereo camera without such a texture copies
// nothing.
TEST_F(CameraRenderTest, APreparedGrabOfAStereoCameraCopiesItsWholeEyeTarget)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    CreateRenderBufferManager();
    // An LDR grab texture, which the test device can make.
    camera->SetAllowHDR(false);
    // The right half of each eye: 400 x 600 from x = 400.
    camera->SetNormalizedViewportRect(Rectf{0.5f, 0.0f, 0.5f, 1.0f});
    RenderTexture* eye = NewTestObject<RenderTexture>();
    eye->SetWidth(800);
    eye->SetHeight(600);
    eye->Create();
    RuntimePass grab(RuntimePass::kGrab);
    auto preparedRect = [&] {
        CameraGrabTextureMap map(kMemTempJobAlloc);
        EXPECT_TRUE(PrepareCameraGrabTexture(map, grab, *camera));
        // An empty map gives -1 in all fields, so that a missing record can be told from a record
        // that copies an empty rectangle, which has 0. The stereo camera without an eye texture
        // has to give the latter.
        const RectInt rect = map.records.empty() ? RectInt{-1, -1, -1, -1} : map.records[0].rect;
        // The map and the grab textures are cleared inside the lambda, so its second call prepares
        // a new texture and does not find the first one.
        ClearCameraGrabTextureMap(map);
        ReleaseGrabPassTextures();
        return rect;
    };
    {
        CameraTestXRDevice xr;
        xr.eyeTexture = eye;
        ASSERT_TRUE(camera->GetStereoEnabled());
        CameraStack stack;
        stack.cameraIds.push_back(camera->GetInstanceID());
        GetCameraStackTargetDescription(*camera, stack.target);
        CameraStackState state;
        manager.SetCurrentStackState(&state);
        state.BeginStack(stack, true);
        state.SetCurrentCamera(camera);
        ASSERT_EQ(eye, state.GetStereoTarget(false));

        // The eye texture's whole area, cut to the 400 x 600 grab texture.
        const RectInt stereo = preparedRect();
        EXPECT_EQ(0, stereo.x);
        EXPECT_EQ(0, stereo.y);
        EXPECT_EQ(400, stereo.width);
        EXPECT_EQ(600, stereo.height);

        // Without a current stack state the camera is still stereo but no eye texture can be found
        // for it, the case in which nothing is copied.
        manager.SetCurrentStackState(nullptr);
        const RectInt none = preparedRect();
        EXPECT_EQ(0, none.x);
        EXPECT_EQ(0, none.width);
        EXPECT_EQ(0, none.height);
        state.ReleaseTextures();
    }
    DestroyObjectImmediate(eye);
}

TEST_F(CameraRenderTest, HundredInstancedObjectsMakeOneDrawAndWithoutInstancingAHundred)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t savedCaps = caps.shaderCaps;
    const uint32_t savedSize = caps.maxConstantBufferSize;
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = 65536;
    // Has to come after the two capabilities are changed, as it works out what instancing can do
    // from them.
    SetupInstancingCapabilities();
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    RuntimePass* pass = opaque->GetRuntimeShader()->GetSubShader(0).passes[0];
    // The shader made by BuildShader has no instancing variant. The flag and the constant buffer
    // below are added to its pass by hand, so that the loop finds a place for the matrices of many
    // objects.
    pass->hasInstancingVariant = true;
    GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
    GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
    buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
    // Room for 128 matrices of 4 x 4 floats, 64 bytes each, which makes 8192 bytes. All 100
    // objects fit into one buffer, so a single instanced draw is enough.
    buffer.size = 128 * 64;
    buffer.kind = 1;
    GpuValueParameter matrices{};
    matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
    matrices.arraySize = 128;
    matrices.rowCount = 4;
    matrices.columnCount = 4;
    buffer.values.push_back(matrices);
    struct Case
    {
        bool instancing;
        uint32_t nodeFlags;
        int draws;
    };
    // Node flags: bit 0 dynamically batchable (off here), bit 1 may be instanced.
    const Case cases[] = {{true, 2, 1}, {false, 2, 100}, {true, 0, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "instancing " << c.instancing << " node flags " << c.nodeFlags);
        material->SetEnableInstancingVariants(c.instancing);
        SharedRenderData* shared = MakeSharedData(std::vector<SlotSpec>(100, SlotSpec{material, -1, 1}));
        for (uint32_t i = 0; i < 100; ++i)
            shared->nodes.GetNode(i).flags = c.nodeFlags;
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        CullResults results;
        results.sceneCullingParameters.renderingPath = 1;
        s_NodeDraws = 0;
        // Dynamic batching is allowed by the call, but none of the cases sets bit 0 in its nodes.
        // A merge into one draw can therefore only come from instancing, which needs both the
        // material's switch and bit 1 of the nodes.
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, false, false, 0);
        EXPECT_EQ(s_NodeDraws, c.draws);
        EXPECT_EQ(stats.drawCalls, uint32_t(c.draws));
        EXPECT_EQ(stats.instancedBatches, c.draws == 1 ? 1u : 0u);
        ReleaseCameraRenderLoop(handle);
    }
    // Undoes the changes to the pass, the material and the process-wide capabilities, the
    // instancing set-up before the values it was made from.
    parameters.constantBuffers.clear();
    pass->hasInstancingVariant = false;
    material->SetEnableInstancingVariants(false);
    ResetInstancingCapabilities();
    caps.shaderCaps = savedCaps;
    caps.maxConstantBufferSize = savedSize;
}

TEST_F(CameraRenderTest, ForwardSortersOrderEntriesByTheirKeysInTurn)
{
    Camera* camera = AddCamera();
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, -1, 1}});
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
    // These references stay valid after the release below because the render loop holds the shared
    // data until the end of the test.
    RenderNode& node0 = shared->nodes.GetNode(0);
    RenderNode& node1 = shared->nodes.GetNode(1);
    shared->Release();
    // The keys in the order they are compared, as far as the cases show it. A case leaves the
    // earlier keys equal and lets one differ; a later key is sometimes set against the result, so
    // that a wrong order of comparison would show.
    struct Object
    {
        uint32_t layering;
        int16_t queue;
        float distance;
        uint32_t sortingGroup;
        uint16_t drawOrder;
        uint16_t lightmap;
        bool firstPass;
    };
    struct Case
    {
        const char* what;
        Object a, b;
        // Whether a draws first: opaque, transparent.
        bool opaqueFirst, transparentFirst;
    };
    // The low 12 bits of a group word are the order inside the group and the rest is the group.
    // 0x1005 and 0x1003 are thus orders 5 and 3 in group 1, and the transparent list draws 3
    // first. A word from this value on belongs to no group, and its low bits do not count.
    constexpr uint32_t none = 0xFFFFF000u;
    constexpr uint16_t noMap = 0xFFFF;
    // The two lists do not mirror each other in every key. Distance and draw order run in opposite
    // directions: order 7 goes before 3 in the opaque list and after it in the transparent one.
    // Layering, queue, first pass and lightmap run the same way in both.
    const Case cases[] = {
        {"layering key first", {1, 3000, -1.0f, none, 0, noMap, true}, {2, 2000, -9.0f, none, 0, noMap, true}, true, true},
        {"then the queue", {1, 2000, -9.0f, none, 0, noMap, false}, {1, 2001, -1.0f, none, 0, noMap, true}, true, true},
        {"an object's first pass before later ones", {1, 2000, -1.0f, none, 0, noMap, true}, {1, 2000, -1.0f, none, 0, noMap, false},
            true, true},
        // Opaque: nearer first (a larger sort distance); transparent: farther first.
        {"distance", {1, 2000, -1.0f, none, 0, noMap, true}, {1, 2000, -300.0f, none, 0, noMap, true}, true, false},
        {"transparent ties by sorting group", {1, 3000, -4.0f, 0x00001005u, 0, noMap, true},
            {1, 3000, -4.0f, 0x00001003u, 0, noMap, true}, true, false},
        {"then by draw order", {1, 3000, -4.0f, none, 7, noMap, true}, {1, 3000, -4.0f, none, 3, noMap, true}, true, false},
        // Words from 0xFFFFF000 on are no group, whatever their order bits.
        {"no group whatever the order", {1, 3000, -4.0f, none | 5u, 3, noMap, true}, {1, 3000, -4.0f, none | 2u, 7, noMap, true}, false,
            true},
        {"then by lightmap", {1, 3000, -4.0f, none, 0, 2, true}, {1, 3000, -4.0f, none, 0, 1, true}, false, false},
        {"equal keys: the object index", {1, 2000, -4.0f, none, 0, noMap, true}, {1, 2000, -4.0f, none, 0, noMap, true}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dynamic_array<RenderObjectData> objects(kMemTempAlloc);
        uint32_t index = 0;
        for (const Object& spec : {c.a, c.b})
        {
            RenderObjectData& object = objects.emplace_back();
            // Clears the record before the keys are set, so that fields the cases do not mention
            // are equal in both objects and cannot decide the comparison.
            std::memset(static_cast<void*>(&object), 0, sizeof(object));
            object.shader = opaque;
            object.nodeIndex = index++;
            object.layeringKey = spec.layering;
            object.renderQueue = spec.queue;
            object.sortDistance = spec.distance;
            object.sortingGroupWord = spec.sortingGroup;
        }
        node0.drawOrder = c.a.drawOrder;
        node1.drawOrder = c.b.drawOrder;
        node0.rendererData.lightmapIndex[0] = c.a.lightmap;
        node1.rendererData.lightmapIndex[0] = c.b.lightmap;
        ForwardShaderRenderLoop* loop = ForwardShaderRenderLoop::Create(*cameraLoop, objects);
        // The second value is the object's index in the array above, 0 for a and 1 for b. It
        // breaks the last tie, so a goes first when all keys are equal.
        const ForwardPassEntry a{nullptr, 0, c.a.firstPass ? uint32_t(kForwardEntryFirstPass) : 0u};
        const ForwardPassEntry b{nullptr, 1, c.b.firstPass ? uint32_t(kForwardEntryFirstPass) : 0u};
        const ForwardOpaqueSorter opaqueSorter(*loop, true);
        const ForwardTransparentSorter transparentSorter(*loop);
        EXPECT_EQ(opaqueSorter(a, b), c.opaqueFirst);
        EXPECT_EQ(transparentSorter(a, b), c.transparentFirst);
        // A strict order: never both ways.
        EXPECT_FALSE(opaqueSorter(a, b) && opaqueSorter(b, a));
        EXPECT_FALSE(transparentSorter(a, b) && transparentSorter(b, a));
        loop->Release();
    }
    node0.rendererData.lightmapIndex[0] = noMap;
    node1.rendererData.lightmapIndex[0] = noMap;
    ReleaseCameraRenderLoop(handle);
}

namespace
{
// The vertex-light count ("quarn_VertexLightParams".x) each node was drawn with.
std::vector<std::pair<uint32_t, float>> s_VertexLightDraws;
void RecordVertexLightDraw(const RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    int params = 0;
    FindBuiltinVector("quarn_VertexLightParams", &params);
    // Reads what the device holds at the moment of the draw, which is what the node is really lit
    // with. The index is looked up by name each time, as the value has no constant in this file.
    s_VertexLightDraws.emplace_back(nodeIndex, GetGfxDevice()->GetBuiltinParamValues().vectors[params][0]);
}
} // namespace

TEST_F(CameraRenderTest, VertexLitPassesDrawWithTheLightsThatReachTheirObject)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* vertexLit = BuildShader("Test/VertexLit", {"Vertex", "VertexLM"}, 2000);
    m_Shaders.push_back(vertexLit);
    Material* vertexMaterial = NewTestObject<Material>();
    vertexMaterial->SetShader(vertexLit);
    // A point light reaching node 0 (x = 0) alone: node 0 draws its "VERTEX" pass with
    // one vertex light, node 1 (x = 3, lightmapped) its "VERTEXLM" pass with none.
    SharedLightData* lamp = QUARN_NEW(SharedLightData, kMemRenderer)();
    lamp->m_Type = kLightPoint;
    lamp->m_Range = 1.0f;
    lamp->localToWorld.SetTranslate(Vector3f(0.0f, 0.0f, 5.0f));
    lamp->Precalc();
    CullResults results;
    ActiveLight& point = results.activeLights.lights.emplace_back();
    point.light = lamp;
    point.lightType = kLightPoint;
    point.position = Vector3f(0.0f, 0.0f, 5.0f);
    point.range = 1.0f;
    point.luminance = 1.0f;
    const float sphere[4] = {0.0f, 0.0f, 5.0f, 1.0f};
    std::memcpy(point.boundingSphere, sphere, sizeof(sphere));

    // Both nodes share one material, so any difference in the pass or in the lights has to come
    // from the node.
    SharedRenderData* shared = MakeSharedData({{vertexMaterial, -1, 1}, {vertexMaterial, -1, 1}});
    // The loop draws with the lights the cull hands to its shared render data.
    CopyActiveLights(results.activeLights, shared->activeLights);
    for (uint32_t i = 0; i < 2; ++i)
    {
        RenderNode& node = shared->nodes.GetNode(i);
        TransformInfo& transform = node.rendererData.transformInfo;
        // Moves node 1 to x = 3, where its box spans 2.5 to 3.5 and the light's range of 1 around
        // x = 0 does not reach it. The matrix and the local box are derived afterwards from the
        // moved centre.
        transform.worldAABB.m_Center.x = 3.0f * float(i);
        transform.worldMatrix.SetTranslate(transform.worldAABB.m_Center);
        transform.localAABB = AABB(Vector3f::zero, transform.worldAABB.m_Extent);
        node.drawCallback = RecordVertexLightDraw;
        // Without the batchable bit each node is drawn through its own callback. In a dynamic
        // batch CountBatchDraw would count one draw and call no node's callback, and nothing would
        // be recorded.
        node.flags = 0;
    }
    shared->nodes.GetNode(1).rendererData.lightmapIndex[0] = 0;
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CreateCameraRenderLoop(*camera, shared, handle);
    shared->Release();
    s_VertexLightDraws.clear();
    CameraRenderLoop::Run(handle, 0, results, nullptr, false);
    ReleaseCameraRenderLoop(handle);
    // Sorted by node index, so the test does not depend on which node is drawn first.
    std::sort(s_VertexLightDraws.begin(), s_VertexLightDraws.end());
    EXPECT_EQ(s_VertexLightDraws, (std::vector<std::pair<uint32_t, float>>{{0, 1.0f}, {1, 0.0f}}));
    DestroyObjectImmediate(vertexMaterial);
}

namespace
{
// The scissor each draw ran under ({0, 0, 0, 0} without scissoring).
std::vector<std::vector<int>> s_ScissorDraws;
void RecordScissorDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    const GfxDevice& device = *GetGfxDevice();
    // Four zeros stand for no scissoring, so each draw gives one entry either way and a draw that
    // ran unscissored can be compared like the others.
    s_ScissorDraws.push_back(device.IsScissorEnabled() ? RectValues(device.GetScissorRect()) : std::vector<int>{0, 0, 0, 0});
}
} // namespace

TEST_F(CameraRenderTest, AdditivePassesOfLocalLightsDrawInsideTheLightsScreenRect)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* lit = BuildShader("Test/Lit", {"ForwardBase", "ForwardAdd"}, 2000);
    m_Shaders.push_back(lit);
    Material* litMaterial = NewTestObject<Material>();
    litMaterial->SetShader(lit);
    struct Case
    {
        const char* what;
        float rect[4];
        bool stereo;
        // The eye the device renders, and whether it draws both in one pass.
        int32_t eye;
        int32_t singlePass;
        std::vector<int> additive;
    };
    // The rect is a fraction of the view (200 × 100 pixels here); an empty rect (a
    // light the culling gave none) draws unscissored. A stereo cull gives each eye its
    // rect (the second eye's here {0.5, 0.25, 0.25, 0.5}): an eye drawn on its own takes
    // its own, and both eyes drawn in one pass draw unscissored.
    const Case cases[] = {
        {"a quarter of the view", {0.25f, 0.5f, 0.5f, 0.25f}, false, 0, 0, {50, 50, 100, 25}},
        {"no rect", {0.0f, 0.0f, 0.0f, 0.0f}, false, 0, 0, {0, 0, 0, 0}},
        {"stereo, first eye", {0.25f, 0.5f, 0.5f, 0.25f}, true, 0, 0, {50, 50, 100, 25}},
        {"stereo, second eye", {0.25f, 0.5f, 0.5f, 0.25f}, true, 1, 0, {100, 25, 50, 50}},
        {"stereo, both eyes in one pass", {0.25f, 0.5f, 0.5f, 0.25f}, true, 0, 2, {0, 0, 0, 0}},
    };
    // On the 200 x 100 viewport the rect {0.25, 0.5, 0.5, 0.25} becomes x = 50, y = 50, width 100
    // and height 25. The second eye's {0.5, 0.25, 0.25, 0.5} becomes 100, 25, 50 and 50, so the
    // two eyes cannot be mistaken for each other.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The XR device exists only for the stereo cases and goes at the end of the round, so the
        // next case starts with a mono camera again; the assertion below checks that.
        std::unique_ptr<CameraTestXRDevice> xr(c.stereo ? new CameraTestXRDevice() : nullptr);
        ASSERT_EQ(camera->GetStereoEnabled(), c.stereo);
        device.SetActiveStereoEye(c.eye);
        device.SetSinglePassStereo(c.singlePass);
        CullResults results;
        ActiveLight& point = AddImportantPointLight(results.activeLights, Vector3f(0.0f, 0.0f, 5.0f), 3.0f);
        // Holds the only rect of a mono cull and the first eye's rect of a stereo one. The second
        // eye's goes into stereoScreenRect, and the stereo field says that it is there.
        std::memcpy(point.screenRect, c.rect, sizeof(c.rect));
        if (c.stereo)
        {
            const float second[4] = {0.5f, 0.25f, 0.25f, 0.5f};
            std::memcpy(point.stereoScreenRect, second, sizeof(second));
            point.stereo = 1;
        }
        SharedRenderData* shared = MakeSharedData({{litMaterial, -1, 1}});
        // The loop draws with the lights the cull hands to its shared render data.
        CopyActiveLights(results.activeLights, shared->activeLights);
        RenderNode& node = shared->nodes.GetNode(0);
        node.rendererData.transformInfo.worldMatrix.SetTranslate(node.rendererData.transformInfo.worldAABB.m_Center);
        node.rendererData.transformInfo.localAABB = AABB(Vector3f::zero, node.rendererData.transformInfo.worldAABB.m_Extent);
        node.drawCallback = RecordScissorDraw;
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        results.sceneCullingParameters.renderingPath = 1;
        // The rect is a fraction of the viewport in force when the list is drawn, so the viewport
        // is set just before. With the fixture's 1 x 1 default the fractions would have no pixels
        // to show.
        device.viewport = RectInt{0, 0, 200, 100};
        device.scissorEnabled = false;
        s_ScissorDraws.clear();
        // Dynamic batching is switched off, so the node's own callback runs for the base pass and
        // again for the additive pass.
        DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        ReleaseCameraRenderLoop(handle);
        // The base pass, then the additive pass; the scissor is off again afterwards.
        EXPECT_EQ(s_ScissorDraws, (std::vector<std::vector<int>>{{0, 0, 0, 0}, c.additive}));
        EXPECT_FALSE(device.scissorEnabled);
    }
    device.SetActiveStereoEye(0);
    device.SetSinglePassStereo(0);
    DestroyObjectImmediate(litMaterial);
}

// With graphics jobs the device runs the forward list's draw jobs after the loop has
// returned, and the cull's results go before they run: the lights the jobs draw with
// (here one point light's additive pass) outlive the cull.
TEST_F(CameraRenderTest, ForwardDrawJobsRunAfterTheCullResultsWentStillSeeTheirLights)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* lit = BuildShader("Test/Lit", {"ForwardBase", "ForwardAdd"}, 2000);
    m_Shaders.push_back(lit);
    Material* litMaterial = NewTestObject<Material>();
    litMaterial->SetShader(lit);
    // The loop's job is held back by the device until RunPendingJobs, which is called after the
    // block below has ended.
    device.deferJobs = true;
    device.viewport = RectInt{0, 0, 200, 100};
    device.scissorEnabled = false;
    s_ScissorDraws.clear();
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    {
        CullResults results;
        ActiveLight& point = AddImportantPointLight(results.activeLights, Vector3f(0.0f, 0.0f, 5.0f), 3.0f);
        const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
        std::memcpy(point.screenRect, rect, sizeof(rect));
        SharedRenderData* shared = MakeSharedData({{litMaterial, -1, 1}});
        // As the cull's shared render data takes them.
        CopyActiveLights(results.activeLights, shared->activeLights);
        RenderNode& node = shared->nodes.GetNode(0);
        node.rendererData.transformInfo.worldMatrix.SetTranslate(node.rendererData.transformInfo.worldAABB.m_Center);
        node.rendererData.transformInfo.localAABB = AABB(Vector3f::zero, node.rendererData.transformInfo.worldAABB.m_Extent);
        node.drawCallback = RecordScissorDraw;
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        results.sceneCullingParameters.renderingPath = 1;
        DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        // After this line the handle has no loop, and the cull results end with the block.
        // Whatever the job still needs, its nodes and its lights, has to be held by the job
        // itself.
        ReleaseCameraRenderLoop(handle);
    }
    ASSERT_EQ(device.pendingJobs.size(), 1u);
    // Nothing was drawn before the results went, so the entries checked below come from the
    // held-back job alone.
    EXPECT_TRUE(s_ScissorDraws.empty());
    device.RunPendingJobs();
    // The base pass, then the light's additive pass inside its screen rect.
    EXPECT_EQ(s_ScissorDraws, (std::vector<std::vector<int>>{{0, 0, 0, 0}, {50, 50, 100, 25}}));
    DestroyObjectImmediate(litMaterial);
}

namespace
{
// Draws and before-queue callbacks in the order they ran: "q<queue>" for a run of
// draws of one queue (nodes 100 k to 100 k + 99 are in queue 1000 + 1000 k, capped),
// "x<queue>" for a callback.
std::vector<std::string> s_QueueLog;
int32_t ExtraNodeTestQueue(uint32_t nodeIndex)
{
    // The node index chooses the queue in steps of 100: node 250 gives 250 / 100 = 2 and so queue
    // 2400. The limit keeps larger indices on the last entry.
    const int32_t queues[] = {1000, 2000, 2400};
    return queues[std::min(nodeIndex / 100u, 2u)];
}
void RecordQueueDraw(const RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    std::string entry = "q";
    entry += std::to_string(ExtraNodeTestQueue(nodeIndex));
    // A draw in the same queue as the last entry adds nothing, so 100 draws in a row leave one
    // "q1000". A callback in between breaks the run, and the queue would then appear twice, which
    // shows a callback that ran too late.
    if (s_QueueLog.empty() || s_QueueLog.back() != entry)
        s_QueueLog.push_back(entry);
}
void RecordExtraNode(const RenderNodeQueue& queue, uint32_t extraIndex, ShaderPassContext&)
{
    // Writes the queue the callback was registered with, found through its index among the extra
    // nodes, so the log shows which of them ran.
    std::string entry = "x";
    entry += std::to_string(queue.GetExtraNode(extraIndex).renderQueue);
    s_QueueLog.push_back(entry);
}
} // namespace

TEST_F(CameraRenderTest, BeforeQueueCallbacksRunOnceBeforeTheFirstDrawOfTheirQueueInAnyJobSplit)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    struct Case
    {
        int threads;
        bool stop;
        uint32_t jobs;
        std::vector<std::string> log;
    };
    // Callbacks at 500, 1500, 2000, 2450 and 2600 around draws in queues 1000, 2000 and
    // 2400: each runs before the first draw at or above its queue, those above every
    // draw at the end of the last job, 2600 (transparent) never in the opaque list.
    const std::vector<std::string> ordered = {"x500", "q1000", "x1500", "x2000", "q2000", "q2400", "x2450"};
    const Case cases[] = {
        {1, false, 1, ordered},
        {4, false, 3, ordered},
        {4, true, 3, {"q1000", "q2000", "q2400"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.threads << " threads" << (c.stop ? ", stopped" : ""));
        device.threads = c.threads;
        std::vector<SlotSpec> slots;
        for (uint32_t i = 0; i < 300; ++i)
            slots.push_back(SlotSpec{material, ExtraNodeTestQueue(i), 1});
        SharedRenderData* shared = MakeSharedData(slots);
        for (uint32_t i = 0; i < 300; ++i)
            shared->nodes.GetNode(i).drawCallback = RecordQueueDraw;
        // Added out of order on purpose of the check: the sorted log can then only come from the
        // loop, not from the order of these calls.
        for (int32_t queue : {2600, 2000, 500, 2450, 1500})
            shared->nodes.AddExtraNode(RenderExtraNode{1, queue, RecordExtraNode, nullptr});
        // Registered for another event than the ones above. Its "x1200" is in none of the expected
        // logs, so callbacks of other events have to be passed over.
        shared->nodes.AddExtraNode(RenderExtraNode{2, 1200, RecordExtraNode, nullptr});
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        // The first argument stops the before-queue callbacks. The draws and the split into three
        // jobs are not affected by it.
        cameraLoop->Setup(c.stop, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        CullResults results;
        results.sceneCullingParameters.renderingPath = 1;
        s_QueueLog.clear();
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        EXPECT_EQ(stats.jobs, c.jobs);
        // The jobs are the same three for the last two cases, and the log with one job equals the
        // log with three. A callback on the border between two jobs must therefore run in one of
        // them only, and neither be lost nor repeated.
        EXPECT_EQ(s_QueueLog, c.log);
        ReleaseCameraRenderLoop(handle);
    }
}

namespace
{
// Per draw: the node, whether a proxy volume was on ("quarn_ProbeVolumeParams".x), its
// texel size (.z) and the first reflection probe's decode x.
struct ProbeDraw
{
    uint32_t node;
    // The disabled defaults are 0 for the switch and 1 for the texel size. A volume with a texel
    // size of 0.125 thus differs from them in both values.
    float volumeOn, texelSize, reflectionDecode;
    bool operator==(const ProbeDraw& other) const
    {
        return node == other.node && volumeOn == other.volumeOn && texelSize == other.texelSize && reflectionDecode == other.reflectionDecode;
    }
};
std::vector<ProbeDraw> s_ProbeDraws;
void RecordProbeDraw(const RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    // Read at the time of the draw, since the loop changes these values from one entry to the next
    // and only the last ones would be left afterwards.
    const BuiltinShaderParamValues& values = GetGfxDevice()->GetBuiltinParamValues();
    s_ProbeDraws.push_back(ProbeDraw{nodeIndex, values.vectors[kBuiltinVectorProbeVolumeParams][0],
        values.vectors[kBuiltinVectorProbeVolumeParams][2], values.vectors[kBuiltinVectorSpecCube0HDR][0]});
}
} // namespace

TEST_F(CameraRenderTest, EachEntryDrawsWithItsNodesProbeVolumeAndTheDefaultReflection)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    struct Case
    {
        bool volumesOn;
        std::vector<ProbeDraw> draws;
    };
    // Node 0 samples volume 0 (texel size 0.125), node 1 none (0xFFFF), node 2 an index
    // past the records: both of these the disabled defaults. Every node has the default
    // reflection (decode 1). With the frame's volumes off, no node gets one.
    const Case cases[] = {
        {true, {{0, 1.0f, 0.125f, 1.0f}, {1, 0.0f, 1.0f, 1.0f}, {2, 0.0f, 1.0f, 1.0f}}},
        {false, {{0, 0.0f, 1.0f, 1.0f}, {1, 0.0f, 1.0f, 1.0f}, {2, 0.0f, 1.0f, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.volumesOn ? "volumes on" : "volumes off");
        SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, -1, 1}, {material, -1, 1}});
        // One index for each node. A single volume is added below, so 0 is the only valid one;
        // kNoProbeIndex means none, and 5 lies past the end and must not be read.
        const uint16_t indices[] = {0, RenderNode::kNoProbeIndex, 5};
        for (uint32_t i = 0; i < 3; ++i)
        {
            shared->nodes.GetNode(i).drawCallback = RecordProbeDraw;
            shared->nodes.GetNode(i).lightProbeProxyVolumeIndex = indices[i];
        }
        ProbeVolumeShaderData volume;
        // Filled with the defaults first, so only the values that the test looks at, or that make
        // it a real volume, are set by hand.
        InitDefaultProbeVolumeData(volume);
        volume.texelSize = 0.125f;
        volume.size = Vector3f(2.0f, 2.0f, 2.0f);
        shared->probeVolumes.volumes.push_back(volume);
        // The switch for the whole frame. When it is off, node 0 has to draw with the defaults
        // although its index and the record are both valid.
        shared->probeVolumes.enabled = c.volumesOn;
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        CullResults results;
        results.sceneCullingParameters.renderingPath = 1;
        s_ProbeDraws.clear();
        DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        ReleaseCameraRenderLoop(handle);
        std::sort(s_ProbeDraws.begin(), s_ProbeDraws.end(), [](const ProbeDraw& a, const ProbeDraw& b) { return a.node < b.node; });
        EXPECT_TRUE(s_ProbeDraws == c.draws) << s_ProbeDraws.size() << " draws";
    }
}

namespace
{
// Per draw: the node, the lightmap texture bound and the light's occlusion-mask channel.
struct LightmapDraw
{
    uint32_t node;
    int32_t lightmap;
    int32_t maskChannel;
    bool operator==(const LightmapDraw& other) const
    {
        return node == other.node && lightmap == other.lightmap && maskChannel == other.maskChannel;
    }
};
std::vector<LightmapDraw> s_LightmapDraws;
void RecordLightmapDraw(const RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    const BuiltinShaderParamValues& values = GetGfxDevice()->GetBuiltinParamValues();
    const float* selector = values.vectors[kBuiltinVectorOcclusionMaskSelector];
    // The selector has a 1 in the component of the light's channel, so the position of the first 1
    // is the channel. If there is none, find returns the end and the result is 4, which is no
    // channel and would fail the comparison.
    const int32_t channel = int32_t(std::find(selector, selector + 4, 1.0f) - selector);
    s_LightmapDraws.push_back(LightmapDraw{nodeIndex, values.texEnvs[kBuiltinTexEnvLightmap].textureID, channel});
}
} // namespace

TEST_F(CameraRenderTest, ForwardPassesDrawWithTheirNodesLightmapAndEachLightsOcclusionMaskChannel)
{
    Camera* camera = AddCamera();
    manager.SetCurrentCamera(camera);
    Shader* lit = BuildShader("Test/Lit", {"ForwardBase", "ForwardAdd"}, 2000);
    m_Shaders.push_back(lit);
    Material* litMaterial = NewTestObject<Material>();
    litMaterial->SetShader(lit);
    CullResults results;
    // A mixed shadow-mask point light whose occlusion sits in the mask's third channel,
    // and a realtime sun (channel 0).
    SharedLightData* sun = QUARN_NEW(SharedLightData, kMemRenderer)();
    sun->Precalc();
    ActiveLight& main = results.activeLights.lights.emplace_back();
    main.light = sun;
    main.lightType = kLightDirectional;
    main.luminance = 1.0f;
    results.activeLights.hasMainLight = true;
    SharedLightData* lamp = QUARN_NEW(SharedLightData, kMemRenderer)();
    lamp->m_Type = kLightPoint;
    lamp->m_Range = 10.0f;
    lamp->m_RenderMode = kLightRenderImportant;
    // A channel is used only for a light whose baked output calls for it, so the channel is given
    // together with the baked flag and the mixed shadow-mask mode. The sun has none of these and
    // draws with channel 0.
    lamp->m_BakingOutput.occlusionMaskChannel = 2;
    lamp->m_BakingOutput.isBaked = true;
    lamp->m_BakingOutput.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingShadowmask};
    lamp->localToWorld.SetTranslate(Vector3f(0.5f, 0.0f, 5.0f));
    lamp->Precalc();
    ActiveLight& point = results.activeLights.lights.emplace_back();
    point.light = lamp;
    point.lightType = kLightPoint;
    point.position = Vector3f(0.5f, 0.0f, 5.0f);
    // A range of 10 around x = 0.5 takes in both nodes, so each of them gets a base pass and an
    // additive pass, four draws in all.
    point.range = 10.0f;
    point.luminance = 1.0f;
    point.renderMode = kLightRenderImportant;
    const float sphere[4] = {0.5f, 0.0f, 5.0f, 10.0f};
    std::memcpy(point.boundingSphere, sphere, sizeof(sphere));

    // Node 0 is lightmapped by lightmap 0 (texture 77); node 1 has none.
    SharedRenderData* shared = MakeSharedData({{litMaterial, -1, 1}, {litMaterial, -1, 1}});
    // The loop draws with the lights the cull hands to its shared render data.
    CopyActiveLights(results.activeLights, shared->activeLights);
    SharedLightmapSettingsData* lightmaps = QUARN_NEW(SharedLightmapSettingsData, kMemDefault)();
    // The only entry, at index 0, is the one node 0 refers to below. Its texture ID of 77 is what
    // the recorded draws have to show.
    lightmaps->bakedTextures.push_back(LightmapTextureIDs{77, 0, 0});
    shared->lightmapFrameData = lightmaps;
    for (uint32_t i = 0; i < 2; ++i)
    {
        RenderNode& node = shared->nodes.GetNode(i);
        node.drawCallback = RecordLightmapDraw;
        node.rendererData.transformInfo.worldMatrix.SetTranslate(node.rendererData.transformInfo.worldAABB.m_Center);
        node.rendererData.transformInfo.localAABB = AABB(Vector3f::zero, node.rendererData.transformInfo.worldAABB.m_Extent);
    }
    shared->nodes.GetNode(0).rendererData.lightmapIndex[0] = 0;
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
    shared->Release();
    cameraLoop->Setup(false, false);
    cameraLoop->BuildObjectLists(nullptr, 0);
    results.sceneCullingParameters.renderingPath = 1;
    s_LightmapDraws.clear();
    DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
    ReleaseCameraRenderLoop(handle);
    // Base passes first (the lightmapped node sorts first), then the additive passes; a
    // node without a lightmap leaves the last one bound.
    const std::vector<LightmapDraw> expected = {{0, 77, 0}, {1, 77, 0}, {0, 77, 2}, {1, 77, 2}};
    // Sorting by channel puts the base passes, channel 0, before the additive ones, channel 2, and
    // orders each pair by node. The order inside a pass is therefore not part of the check.
    std::sort(s_LightmapDraws.begin(), s_LightmapDraws.end(),
        [](const LightmapDraw& a, const LightmapDraw& b) { return a.maskChannel != b.maskChannel ? a.maskChannel < b.maskChannel : a.node < b.node; });
    // EXPECT_TRUE on the whole comparison would print nothing but false, so the draws are written
    // out for the failure message.
    std::string drawn;
    for (const LightmapDraw& draw : s_LightmapDraws)
        drawn += " {" + std::to_string(draw.node) + ", " + std::to_string(draw.lightmap) + ", " + std::to_string(draw.maskChannel) + "}";
    EXPECT_TRUE(s_LightmapDraws == expected) << drawn;
    DestroyObjectImmediate(litMaterial);
}

TEST_F(CameraRenderTest, NodesSortByTheirSortingGroupWithTheirFudgeAndTheirSortWordAboveTheSubset)
{
    Camera* camera = AddCamera();
    // Node 0 in sorting group 1, node 1 in group 2 (beyond the groups the data has),
    // node 2 in none, with a fudge and a sort word.
    SharedRenderData* shared = MakeSharedData({{material, -1, 1}, {material, -1, 1}, {material, -1, 1}});
    // Keys 100 to 102 keep the nodes in their own order and make it visible whether an object uses
    // its own key or that of a group.
    for (uint32_t i = 0; i < 3; ++i)
        shared->nodes.GetNode(i).rendererData.sortingKey = 100 + i;
    // The group index starts at bit 12 of the word, so 1 << 12 is group 1.
    shared->nodes.GetNode(0).rendererData.sortingGroup = 1u << 12;
    shared->nodes.GetNode(1).rendererData.sortingGroup = 2u << 12;
    shared->nodes.GetNode(2).sortingFudge = 2.0f;
    shared->nodes.GetNode(2).typeWord = 5;
    // Two groups, with the indices 0 and 1. Node 1 names group 2, which does not exist, so it has
    // to fall back to its own key of 101 and its own depth of 15 instead of reading past the end.
    shared->sortingGroups.resize_initialized(2);
    shared->sortingGroups[1].bounds = AABB(Vector3f(0.0f, 0.0f, 20.0f), Vector3f(1.0f, 1.0f, 1.0f));
    shared->sortingGroups[1].layeringKey = 77;
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, handle);
    shared->Release();
    loop->Setup(false, false);
    loop->BuildObjectLists(nullptr, 0);
    const dynamic_array<RenderObjectData>& objects = loop->GetOpaqueObjects();
    ASSERT_EQ(objects.size(), 3u);
    // The group's key and centre (z = 20, 30 in front of the camera).
    EXPECT_EQ(objects[0].layeringKey, 77u);
    EXPECT_FLOAT_EQ(objects[0].viewDepth, 30.0f);
    // The square of the view depth with its sign turned: -(30 * 30) = -900. With this sign a
    // larger number means nearer, as the sorters expect.
    EXPECT_FLOAT_EQ(objects[0].sortDistance, -900.0f);
    EXPECT_EQ(objects[1].layeringKey, 101u);
    EXPECT_FLOAT_EQ(objects[1].viewDepth, 15.0f);
    // Perspective: the distance from the camera (sqrt(4 + 225)) grows by the fudge.
    const float distance = std::sqrt(4.0f + 225.0f) + 2.0f;
    // Node 2 stands at x = 2 and 15 in front of the camera, so its distance is sqrt(229), about
    // 15.13. The fudge is added before squaring: 17.13 squared gives about -293.5.
    EXPECT_FLOAT_EQ(objects[2].sortDistance, -distance * distance);
    // The sort word fills the upper 16 bits and the subset the lower 16, so the word 5 with subset
    // 0 is 5 << 16 = 327680.
    EXPECT_EQ(objects[2].subsetAndSortWord, 5u << 16);
    EXPECT_EQ(objects[1].subsetAndSortWord, 0u);
    ReleaseCameraRenderLoop(handle);
}

TEST_F(CameraRenderTest, TheDepthTopUpDrawsTheObjectsIntoTheDepthTexturesTheCameraAsksFor)
{
    Camera* camera = AddCamera();
    RenderTexture* depth = NewTestObject<RenderTexture>();
    depth->SetWidth(64);
    depth->SetHeight(32);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool sampleable = caps.canSampleDepthSurfaces;
    // A draw needs three things at once: the depth bit in the camera's mode, a device that can
    // sample depth surfaces, and a call made with depth. Mode 2 lacks the bit. Whether the depth
    // texture was copied makes no difference to the count.
    struct Case
    {
        const char* what;
        int32_t depthTextureMode;
        bool canSampleDepth;
        bool copied;
        bool withDepth;
        int draws;
    };
    const Case cases[] = {
        {"depth asked for", 1, true, false, true, 1},
        {"a copied depth texture", 1, true, true, true, 1},
        {"no depth asked for", 2, true, false, true, 0},
        {"depth textures not sampleable", 1, false, false, true, 0},
        {"leftovers: depth-normals only", 1, true, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        camera->SetDepthTextureMode(c.depthTextureMode);
        caps.canSampleDepthSurfaces = c.canSampleDepth;
        // The custom queue 3000 puts the opaque material into the transparent list, whose objects
        // were not in the depth pass and so have to be added afterwards.
        SharedRenderData* shared = MakeSharedData({{material, 3000, 1}});
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        loop->Setup(false, false);
        loop->BuildObjectLists(nullptr, 0);
        ASSERT_EQ(loop->GetTransparentObjects().size(), 1u);
        s_NodeDraws = 0;
        loop->TopUpDepthTextures(loop->GetTransparentObjects(), c.copied, depth, nullptr, c.withDepth);
        EXPECT_EQ(s_NodeDraws, c.draws);
        ReleaseCameraRenderLoop(handle);
    }
    caps.canSampleDepthSurfaces = sampleable;
    // The top-up may have left the depth texture as the active target, so the active texture is
    // reset before it is destroyed.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    DestroyObjectImmediate(depth);
}

namespace
{
struct ForwardStageRecord
{
    std::vector<int32_t> stages;
    std::vector<bool> fog;
};
// The callback receives only the camera and the user data, so the stage it was registered for is
// built into each instantiation.
template<int32_t Stage>
void RecordForwardStage(Camera&, void* userData)
{
    ForwardStageRecord& record = *static_cast<ForwardStageRecord*>(userData);
    record.stages.push_back(Stage);
    // The fog switch is read while the list is being drawn. It is on again after the loop, so a
    // later look could not tell that it had been off.
    record.fog.push_back(GetRenderSettings().m_Fog);
}
} // namespace

TEST_F(CameraRenderTest, TheForwardListsRunTheStageCallbacksAndTellTheXRDeviceTheViewportOfOpaqueListsOnly)
{
    Camera* camera = AddCamera();
    CameraTestXRDevice xr;
    ForwardStageRecord record;
    camera->AddRenderCallback(RecordForwardStage<0>, &record, 0);
    camera->AddRenderCallback(RecordForwardStage<1>, &record, 1);
    camera->AddRenderCallback(RecordForwardStage<2>, &record, 2);
    RenderSettings& settings = GetWritableRenderSettings();
    settings.m_Fog = true;
    // An opaque list runs stage 1, and a transparent one runs stages 0 and 2. Leftovers run the
    // stage of an opaque list but do not announce the viewport again, and only those of the
    // deferred path have their fog switched off while they draw.
    struct Case
    {
        const char* what;
        // -1: an opaque list, -2: a transparent one; else leftovers of that path.
        int32_t list;
        std::vector<int32_t> stages;
        bool fogWhileDrawn;
        size_t viewportRects;
    };
    const Case cases[] = {
        {"opaque", -1, {1}, true, 1},
        {"transparent", -2, {0, 2}, true, 0},
        // Deferred shading applied the fog to what it drew; its leftovers draw without.
        {"deferred leftovers", kRenderPathDeferred, {1}, false, 0},
        {"pre-pass leftovers", kRenderPathPrePass, {1}, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        record = ForwardStageRecord();
        xr.viewportRects.clear();
        CullResults results;
        // Queue 3000 puts the single object into the transparent list and -1 leaves it in the
        // opaque one, so the list passed below is never empty.
        SharedRenderData* shared = MakeSharedData({{material, c.list == -2 ? 3000 : -1, 1}});
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* loop = CreateCameraRenderLoop(*camera, shared, handle);
        shared->Release();
        loop->Setup(false, false);
        loop->BuildObjectLists(nullptr, 0);
        results.sceneCullingParameters.renderingPath = 1;
        if (c.list == -1)
            DoForwardShaderRenderLoop(*loop, loop->GetOpaqueObjects(), results, true, false, false, 0);
        else if (c.list == -2)
            DoForwardShaderRenderLoop(*loop, loop->GetTransparentObjects(), results, false, false, false, 0);
        else
            RenderForwardLeftovers(c.list, *loop, results, false, nullptr, nullptr, loop->GetOpaqueObjects());
        ReleaseCameraRenderLoop(handle);
        EXPECT_EQ(record.stages, c.stages);
        for (bool fog : record.fog)
            EXPECT_EQ(fog, c.fogWhileDrawn);
        EXPECT_TRUE(settings.m_Fog) << "the fog comes back on";
        ASSERT_EQ(xr.viewportRects.size(), c.viewportRects);
        if (c.viewportRects != 0)
        {
            EXPECT_EQ(xr.viewportRects[0].width, camera->GetNormalizedViewportRect().width);
        }
    }
    settings.SetUseFog(false);
    // The user data is a local of the test, so all three callbacks are removed before it goes.
    camera->RemoveRenderCallback(RecordForwardStage<0>, &record, 0);
    camera->RemoveRenderCallback(RecordForwardStage<1>, &record, 1);
    camera->RemoveRenderCallback(RecordForwardStage<2>, &record, 2);
}

TEST_F(CameraRenderTest, TheRenderSettingsApplyTheirFogAndAmbientColoursToTheBuiltins)
{
    int fogParams, fogStart, fogEnd, fogDensity, fogColor, ambientSky, ambientGround, lightModel, shadowColor, indirect;
    ASSERT_TRUE(FindBuiltinVector("quarn_FogParams", &fogParams));
    ASSERT_TRUE(FindBuiltinVector("quarn_FogStart", &fogStart));
    ASSERT_TRUE(FindBuiltinVector("quarn_FogEnd", &fogEnd));
    ASSERT_TRUE(FindBuiltinVector("quarn_FogDensity", &fogDensity));
    ASSERT_TRUE(FindBuiltinVector("quarn_FogColor", &fogColor));
    ASSERT_TRUE(FindBuiltinVector("quarn_AmbientSky", &ambientSky));
    ASSERT_TRUE(FindBuiltinVector("quarn_AmbientGround", &ambientGround));
    ASSERT_TRUE(FindBuiltinVector("glstate_lightmodel_ambient", &lightModel));
    ASSERT_TRUE(FindBuiltinVector("quarn_ShadowColor", &shadowColor));
    ASSERT_TRUE(FindBuiltinVector("quarn_IndirectSpecColor", &indirect));
    const int linear = GetShaderKeywordIndex("FOG_LINEAR");
    const int exp2 = GetShaderKeywordIndex("FOG_EXP2");
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    RenderSettings& settings = *NewTestObject<RenderSettings>();
    settings.Reset();
    settings.m_FogColor = ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f);
    // Fog that is off (or of mode 0) uploads start 10000, end 20000 and density 0.
    struct Case
    {
        const char* what;
        bool fog;
        int32_t mode;
        float start, end, density;
        float params[4];
        int keyword;
    };
    // The first two parameters are the density times 1.2011224, which is 1 / sqrt(ln 2), and times
    // 1.442695, which is 1 / ln 2. The linear ones are -1 / (end - start) and end / (end - start):
    // 10 to 30 gives -0.05 and 1.5. A length of 0.00005 gives 0 for both instead of a huge
    // quotient.
    const Case cases[] = {
        {"linear", true, 1, 10.0f, 30.0f, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, -1.0f / 20.0f, 30.0f / 20.0f}, linear},
        {"linear from 10 to 110", true, 1, 10.0f, 110.0f, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, -0.01f, 1.1f}, linear},
        {"linear of no length", true, 1, 10.0f, 10.00005f, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, 0.0f, 0.0f}, linear},
        {"exponential squared", true, 3, 10.0f, 30.0f, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, 0.0f, 0.0f}, exp2},
        {"exponential squared at 0.05", true, 3, 10.0f, 30.0f, 0.05f, {0.060056f, 0.072135f, 0.0f, 0.0f}, exp2},
        {"off", false, 1, 10.0f, 30.0f, 0.5f, {0.0f, 0.0f, 0.0f, 0.0f}, -1},
        {"on in mode 0", true, 0, 10.0f, 30.0f, 0.5f, {0.0f, 0.0f, 0.0f, 0.0f}, -1},
    };
    const int exp = GetShaderKeywordIndex("FOG_EXP");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        settings.m_FogMode = c.mode;
        settings.m_LinearFogStart = c.start;
        settings.m_LinearFogEnd = c.end;
        settings.m_FogDensity = c.density;
        // Comes after the other fields, because this call uploads the values and sets the keywords
        // from what the settings hold at that moment.
        settings.SetUseFog(c.fog);
        const bool on = c.keyword != -1;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(builtins.vectors[fogParams][k], c.params[k], 1e-5f) << k;
        // Start, end and density are each checked in a different component of their vector: the
        // third, the first and the fourth.
        EXPECT_EQ(builtins.vectors[fogStart][2], on ? c.start : 10000.0f);
        EXPECT_EQ(builtins.vectors[fogEnd][0], on ? c.end : 20000.0f);
        EXPECT_EQ(builtins.vectors[fogDensity][3], on ? c.density : 0.0f);
        EXPECT_EQ(builtins.vectors[fogColor][1], 0.5f);
        // Both keywords are checked in every case, so the one switched on by the case before has
        // to be switched off when the mode changes or the fog goes.
        EXPECT_EQ(Context().keywords.IsEnabled(linear), c.keyword == linear);
        EXPECT_EQ(Context().keywords.IsEnabled(exp2), c.keyword == exp2);
        EXPECT_FALSE(Context().keywords.IsEnabled(exp));
    }
    settings.m_AmbientSkyColor = ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f);
    settings.m_IndirectSpecularColor = ColorRGBA(0.1f, 0.1f, 0.1f, 0.5f);
    settings.ApplyAmbientColors();
    // Without player settings the colour space is not linear: the colours as stored.
    EXPECT_EQ(builtins.vectors[ambientSky][1], 0.4f);
    EXPECT_EQ(builtins.vectors[ambientGround][0], settings.m_AmbientGroundColor.r);
    // The light model's ambient is half the sky colour, alpha included: 0.6 * 0.5 = 0.3 and 1.0 *
    // 0.5 = 0.5.
    EXPECT_FLOAT_EQ(builtins.vectors[lightModel][2], 0.3f);
    EXPECT_FLOAT_EQ(builtins.vectors[lightModel][3], 0.5f);
    EXPECT_EQ(builtins.vectors[shadowColor][2], settings.m_SubtractiveShadowColor.b);
    EXPECT_EQ(builtins.vectors[indirect][3], 0.5f);
    DestroyObjectImmediate(&settings);
}

TEST_F(CameraRenderTest, TheTemporaryTexturePoolTakesTheStereoModeOfTheCameraAndSetupLeavesItMono)
{
    Camera* camera = AddCamera();
    // The pool is global and may exist from an earlier test. It is created, and destroyed at the
    // end, only if there was none.
    const bool ownsPool = GetRenderBufferManagerPtr() == nullptr;
    if (ownsPool)
        CreateRenderBufferManager();
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    CameraTestXRDevice xr;
    struct Case
    {
        bool stereo;
        bool onePass;
        int32_t mode;
    };
    // Mode 0 is mono, 1 is stereo with one pass for each eye and 2 is stereo with both eyes in one
    // pass. The first case shows that a device able to draw in one pass does not matter while the
    // camera is not rendering in stereo.
    const Case cases[] = {{false, true, 0}, {true, false, 1}, {true, true, 2}};
    for (const Case& c : cases)
    {
        camera->SetIsRenderingStereo(c.stereo);
        xr.onePass = c.onePass;
        camera->SetRenderBufferStereoMode();
        EXPECT_EQ(pool.GetActiveVRUsage(), c.mode) << c.stereo << c.onePass;
        // SetupRender has to leave the pool at mono, or textures taken later for something else
        // would be made for two eyes.
        camera->SetupRender(Context(), 0);
        EXPECT_EQ(pool.GetActiveVRUsage(), 0);
    }
    camera->SetIsRenderingStereo(false);
    if (ownsPool)
        DestroyRenderBufferManager();
}

// Queued mesh draws: one for every camera reaches both cameras' culls, one for camera A
// only A's, and A's is gone once A has rendered on its own. A draw on layer 40 is culled
// as layer 0.
TEST_F(CameraRenderTest, QueuedMeshDrawsReachEveryCameraOrOnlyTheirOwn)
{
    // Looked up before the create call that follows, so the test knows whether the manager is its
    // own to destroy.
    const bool ownsIntermediates = GetIntermediateRendererManager() == nullptr;
    CreateIntermediateRendererManager();
    Camera* a = AddCamera();
    Camera* b = AddCamera();
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    const int32_t id = material->GetInstanceID();
    // The last argument chooses the audience: 0 queues the draw for every camera, while the second
    // call passes the instance ID of camera A.
    ASSERT_NE(AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, id, 40, 1, 1, 0, kIntermediateDefaultSceneMask, 0), nullptr);
    ASSERT_NE(AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, id, 0, 1, 1, 0, kIntermediateDefaultSceneMask, a->GetInstanceID()), nullptr);

    // Both draws count as layer 0, which mask 1 includes and mask 2 leaves out. Camera A sees the
    // shared draw and its own, camera B only the shared one, and A with mask 2 sees neither.
    struct Case
    {
        Camera* camera;
        uint32_t cullingMask;
        uint32_t global;
        uint32_t own;
    } cases[] = {{a, 1u, 1, 1}, {b, 1u, 1, 0}, {a, 2u, 0, 0}};
    for (const Case& c : cases)
    {
        c.camera->SetCullingMask(c.cullingMask);
        CullResults results;
        c.camera->CustomCull(results);
        EXPECT_EQ(results.visibleLists[kCullSourceGlobalIntermediate].count, c.global) << c.camera->GetInstanceID() << " " << c.cullingMask;
        EXPECT_EQ(results.visibleLists[kCullSourceCameraIntermediate].count, c.own) << c.camera->GetInstanceID() << " " << c.cullingMask;
        c.camera->RenderWithDefaultCallbacks(results, Context(), kRenderFlagSetRenderTarget);
        // Each visible draw became one mesh node with the mesh pinned for the frame.
        const RenderNodeQueue& nodes = results.GetSharedRenderData()->nodes;
        // No other renderer is registered in this test, so the nodes are just the visible queued
        // draws; for camera A with mask 1 that is 1 + 1 = 2.
        ASSERT_EQ(nodes.GetNodeCount(), c.global + c.own);
        for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
        {
            EXPECT_EQ(nodes.GetNode(i).drawCallback, &DrawMeshNodeCallback);
            EXPECT_NE(nodes.GetNode(i).customData, nullptr);
        }
    }
    // A render of A on its own empties A's list, not the one of every camera.
    a->SetCullingMask(1u);
    a->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    ASSERT_NE(GetIntermediateRendererManager()->FindList(a->GetInstanceID()), nullptr);
    // The list itself stays and is only emptied, so it is looked up first and its size checked
    // afterwards.
    EXPECT_EQ(GetIntermediateRendererManager()->FindList(a->GetInstanceID())->nodes.size(), 0u);
    EXPECT_EQ(GetRendererRegistryPtr()->GetIntermediateList().nodes.size(), 1u);
    CullResults after;
    a->CustomCull(after);
    EXPECT_EQ(after.visibleLists[kCullSourceCameraIntermediate].count, 0u);
    EXPECT_EQ(after.visibleLists[kCullSourceGlobalIntermediate].count, 1u);

    // Clears the draw that was queued for every camera. A live count of 0 then shows that the one
    // for camera A was freed earlier, with its list, and the mesh can go after the last draw that
    // used it.
    GetRendererRegistryPtr()->Clear();
    EXPECT_EQ(MeshIntermediateRenderer::GetPool().GetLiveCount(), 0u);
    DestroyObjectImmediate(mesh);
    if (ownsIntermediates)
        DestroyIntermediateRendererManager();
}

// A camera's own queued draws stay through the re-registration its Awake makes (a copy
// of another camera's settings awakes it) and go when the camera leaves the manager.
TEST_F(CameraRenderTest, ACamerasQueuedDrawsOutliveItsAwakeAndGoWhenItIsDisabled)
{
    const bool ownsIntermediates = GetIntermediateRendererManager() == nullptr;
    CreateIntermediateRendererManager();
    // The camera manager's own registration, in place of the recording one.
    CameraManager cameras;
    // Installed before the camera is added, so the camera registers with this manager and appears
    // in its list.
    SetCameraManager(&cameras);
    Camera* camera = AddCamera();
    ASSERT_TRUE(camera->IsAddedToManager());
    ASSERT_EQ(cameras.GetOnscreenCameras().size(), 1u);
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    ASSERT_NE(AddMeshIntermediateRenderer(Matrix4x4f::identity, mesh, material->GetInstanceID(), 0, 1, 1, 0, kIntermediateDefaultSceneMask,
                  camera->GetInstanceID()),
        nullptr);
    // The pointer is kept across Awake and the disabling below, because the list is emptied in
    // place and not removed from its manager.
    const IntermediateNodeList* list = GetIntermediateRendererManager()->FindList(camera->GetInstanceID());
    ASSERT_NE(list, nullptr);

    camera->Awake(kAwakeDefault);
    EXPECT_EQ(list->nodes.size(), 1u) << "Awake re-registers the camera and keeps its draws";
    camera->SetEnabled(false);
    EXPECT_EQ(list->nodes.size(), 0u) << "leaving the manager drops them";

    // The fixture's manager goes back before the local one ends. The camera was disabled just
    // above and has already left the local manager, so no camera is still registered there.
    SetCameraManager(&manager);
    DestroyObjectImmediate(mesh);
    if (ownsIntermediates)
        DestroyIntermediateRendererManager();
}

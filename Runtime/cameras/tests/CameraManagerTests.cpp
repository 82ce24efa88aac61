// The camera manager: depth order and the two lists, changes deferred while a pass
// renders, the current camera, projectors by queue and the per-frame operations over
// every camera.

#include "Runtime/cameras/CameraManager.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/HaloManager.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/legacy-effects/Projector.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include "platform/linux/window/DisplayTable.h"

#include <string>
#include <vector>

namespace
{
// Drives a camera manager owned by the fixture, adding and removing cameras and projectors and
// comparing its lists as instance IDs. The plain tests call that manager directly while the
// engine's own stays installed; the pass tests install it globally, because the render callback
// and the cameras themselves reach the manager through the global accessor. Each rendered camera
// is then noted in a record behind a static pointer, and a one-shot action in that record can
// change the manager in the middle of a pass. Whatever is swapped globally has to be put back
// before the fixture, and the manager inside it, goes away.
class CameraManagerTest : public GameObjectTest
{
protected:
    // The component is enabled as soon as it is added, so the camera joins whichever manager is
    // installed at that moment. In the plain tests that is not the fixture's manager, which sees
    // only the cameras a test adds by hand.
    Camera* MakeCamera(float depth)
    {
        GameObject* gameObject = MakeGameObject("camera");
        m_Objects.push_back(gameObject);
        Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
        camera->SetDepth(depth);
        return camera;
    }
    void TearDown() override
    {
        // Cameras go before the assets, so a render texture outlives the camera that targets it.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        for (Object* object : m_Assets)
            DestroyObjectImmediate(object);
    }
    static std::vector<int32_t> Ids(const dynamic_array<int32_t>& list) { return {list.begin(), list.end()}; }

    // A member, so its address dies with the test: a test that installs it globally must have
    // another manager in its place by the end.
    CameraManager manager;
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};
} // namespace

TEST_F(CameraManagerTest, CamerasAreOrderedByDepthAndEqualDepthsKeepTheirOrder)
{
    Camera* one = MakeCamera(1.0f);
    Camera* minusOne = MakeCamera(-1.0f);
    Camera* zero = MakeCamera(0.0f);
    Camera* secondZero = MakeCamera(0.0f);
    // Added in the order 1, -1, 0, 0, so neither the insertion order nor its reverse gives the
    // expected -1, 0, 0, 1. The two zeros differ only in when they were added, which shows that
    // the sort is stable.
    for (Camera* camera : {one, minusOne, zero, secondZero})
        manager.AddCamera(camera);
    EXPECT_EQ((std::vector<int32_t>{minusOne->GetInstanceID(), zero->GetInstanceID(), secondZero->GetInstanceID(),
                  one->GetInstanceID()}),
        Ids(manager.GetOnscreenCameras()));
    // Adding again re-sorts (the depth changed) and never lists a camera twice.
    minusOne->SetDepth(5.0f);
    manager.AddCamera(minusOne);
    // The first repeat moves the camera from the front to the back, as its depth went from -1 to
    // 5. The second has nothing to move and must still leave four entries, not five.
    manager.AddCamera(minusOne);
    EXPECT_EQ((std::vector<int32_t>{zero->GetInstanceID(), secondZero->GetInstanceID(), one->GetInstanceID(),
                  minusOne->GetInstanceID()}),
        Ids(manager.GetOnscreenCameras()));
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
}

TEST_F(CameraManagerTest, ATargetTextureMovesTheCameraToTheOffscreenListWhenItJoinsAgain)
{
    Camera* camera = MakeCamera(0.0f);
    manager.AddCamera(camera);
    RenderTexture* texture = NewTestObject<RenderTexture>();
    m_Assets.push_back(texture);
    texture->SetWidth(16);
    texture->SetHeight(16);
    camera->SetTargetTextureInstanceID(texture->GetInstanceID());
    // The list is chosen when the camera is added, so this second call has to take it out of the
    // on-screen list as well as put it in the other one. Without the first half the camera would
    // be listed twice.
    manager.AddCamera(camera);
    EXPECT_TRUE(manager.GetOnscreenCameras().empty());
    EXPECT_EQ(std::vector<int32_t>{camera->GetInstanceID()}, Ids(manager.GetOffscreenCameras()));
    manager.RemoveCamera(camera);
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
}

TEST_F(CameraManagerTest, RemovingTheCurrentCameraMakesTheFirstOnscreenCameraCurrent)
{
    Camera* first = MakeCamera(-1.0f);
    Camera* second = MakeCamera(2.0f);
    manager.AddCamera(second);
    manager.AddCamera(first);
    manager.SetCurrentCamera(second, nullptr);
    EXPECT_EQ(second, manager.GetCurrentCamera());
    // Another camera's removal leaves the current one.
    manager.RemoveCamera(MakeCamera(0.0f));
    // The camera just removed had never been added to this manager, so removing an unlisted camera
    // is accepted too.
    EXPECT_EQ(second, manager.GetCurrentCamera());
    manager.RemoveCamera(second);
    EXPECT_EQ(first, manager.GetCurrentCamera());
    manager.RemoveCamera(first);
    EXPECT_EQ(nullptr, manager.GetCurrentCamera());
    // With none current, a removal picks the first camera again.
    Camera* third = MakeCamera(0.0f);
    manager.AddCamera(third);
    // Null matches no listed camera, yet the call still goes through the step that fills an empty
    // current slot.
    manager.RemoveCamera(nullptr);
    EXPECT_EQ(third, manager.GetCurrentCamera());
}

TEST_F(CameraManagerTest, ProjectorsAreVisitedByRenderQueueKey)
{
    Material* transparent = NewTestObject<Material>();
    Material* geometry = NewTestObject<Material>();
    m_Assets.push_back(transparent);
    m_Assets.push_back(geometry);
    transparent->SetCustomRenderQueue(3000);
    geometry->SetCustomRenderQueue(2000);
    Projector* projectors[3];
    for (Projector*& projector : projectors)
    {
        projector = NewTestObject<Projector>();
        m_Assets.push_back(projector);
    }
    projectors[0]->SetMaterial(transparent);
    projectors[1]->SetMaterial(geometry);
    for (Projector* projector : projectors)
        manager.AddProjector(projector);
    std::vector<std::pair<int32_t, Projector*>> visited;
    for (const CameraManager::ProjectorEntry& entry : manager.GetProjectors())
        visited.emplace_back(entry.key, entry.projector);
    // No key is below 2501 here: the material with queue 2000 gets 2501, so does the projector
    // without a material, and 3000 stays 3000. The two equal keys keep the order in which the
    // projectors were added.
    EXPECT_EQ((std::vector<std::pair<int32_t, Projector*>>{{2501, projectors[1]}, {2501, projectors[2]}, {3000, projectors[0]}}), visited);
    // Added twice but removed once: two remaining entries show that the second add made no
    // duplicate.
    manager.AddProjector(projectors[1]);
    manager.RemoveProjector(projectors[1]);
    ASSERT_EQ(2u, manager.GetProjectors().size());
    EXPECT_EQ(projectors[2], manager.GetProjectors()[0].projector);
    // The entries hold plain pointers, so the projectors leave the manager before the tear-down
    // destroys them. One of them is already out, and removing it again must be tolerated.
    for (Projector* projector : projectors)
        manager.RemoveProjector(projector);
}

TEST_F(CameraManagerTest, MotionVectorsAskForTheMatrixHistoryOfEveryCamera)
{
    Camera* onscreen = MakeCamera(0.0f);
    Camera* other = MakeCamera(1.0f);
    manager.AddCamera(onscreen);
    manager.AddCamera(other);
    EXPECT_FALSE(manager.NeedsCameraUpdate());
    // One camera with the motion vector bit is enough, even though the other asks for nothing.
    other->SetDepthTextureMode(kDepthTexMotionVectorsBit | kDepthTexDepthBit);
    EXPECT_TRUE(manager.NeedsCameraUpdate());
    // Nobody removes the camera from the fixture's manager here, so the check itself has to pass
    // over disabled cameras.
    other->SetEnabled(false);
    EXPECT_FALSE(manager.AnyCameraUsesMotionVectors());
}

TEST_F(CameraManagerTest, TheEngineStartMakesOneManagerAndItsCleanupDestroysOnlyThat)
{
    // Made by the graphics settings' class start-up when the engine started.
    CameraManager* engine = GetCameraManagerPtr();
    ASSERT_NE(nullptr, engine);
    // With the engine's manager in place, a second create keeps the same object.
    CreateCameraManager();
    EXPECT_EQ(engine, GetCameraManagerPtr());
    // A stand-in installed in its place stays installed.
    SetCameraManager(&manager);
    DestroyCameraManager();
    EXPECT_EQ(&manager, GetCameraManagerPtr());
    CreateCameraManager();
    EXPECT_NE(nullptr, GetCameraManagerPtr());
    EXPECT_NE(&manager, GetCameraManagerPtr());
}

namespace
{
// What the clean-up had left when it reached the flares.
struct CleanupSeen
{
    // The defaults are the failing answers: if the hook never ran, the checks on the halos and the
    // camera manager would both fail.
    bool halos = false;
    CameraManager* cameras = nullptr;
    void (*destroyFlares)() = nullptr;
};
// Static because the hook is a plain function pointer: the lambda put there can't capture, so both
// its findings and the original hook are kept here.
CleanupSeen s_CleanupSeen;
} // namespace

TEST_F(CameraManagerTest, TheCleanupDestroysTheFlaresThenTheHalosThenTheManager)
{
    // The engine's managers, whatever an earlier test of the binary took down (a halo
    // test destroys the halo manager it used).
    CreateCameraManager();
    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    s_CleanupSeen = CleanupSeen{};
    s_CleanupSeen.destroyFlares = hooks.destroyFlareManager;
    // Samples the globals at the moment the flares are destroyed, when the halo and camera
    // managers must both still exist. It then calls the original hook, if there is one, so the
    // flares are really destroyed.
    hooks.destroyFlareManager = [] {
        s_CleanupSeen.halos = GetHaloManagerPtr() != nullptr;
        s_CleanupSeen.cameras = GetCameraManagerPtr();
        if (s_CleanupSeen.destroyFlares != nullptr)
            s_CleanupSeen.destroyFlares();
    };
    CameraManager* engine = GetCameraManagerPtr();
    ASSERT_NE(nullptr, engine);
    DestroyCameraManager();
    // The hooks are shared by the whole process, so the original goes back for later tests.
    hooks.destroyFlareManager = s_CleanupSeen.destroyFlares;
    EXPECT_TRUE(s_CleanupSeen.halos);
    EXPECT_EQ(engine, s_CleanupSeen.cameras);
    EXPECT_EQ(nullptr, GetHaloManagerPtr());
    EXPECT_EQ(nullptr, GetCameraManagerPtr());
    // One create brings back the halo manager along with the camera manager, so later tests find
    // both.
    CreateCameraManager();
    EXPECT_NE(nullptr, GetHaloManagerPtr());
}

namespace
{
// What the passes rendered: each render's extra callback records the current camera.
struct PassRecord
{
    std::vector<Camera*> rendered;
    // Run at a camera's render (once).
    Camera* trigger = nullptr;
    // A plain function pointer, so its lambdas can't capture; they get the record instead and find
    // the camera to act on in its subject.
    void (*action)(PassRecord&) = nullptr;
    Camera* subject = nullptr;
};
// The render callback takes no arguments, so this is how it finds the running test's record. It is
// set only between set-up and tear-down.
PassRecord* s_Pass = nullptr;

// Relies on the manager making each camera current before its render callback runs. The camera is
// noted before the action, so a change made by the action can't alter what is recorded for this
// render.
void RecordRender()
{
    Camera* camera = GetCameraManager().GetCurrentCamera();
    s_Pass->rendered.push_back(camera);
    if (camera == s_Pass->trigger && s_Pass->action != nullptr)
    {
        s_Pass->action(*s_Pass);
        // Cleared after the call, so a later pass over the same trigger camera doesn't repeat the
        // change.
        s_Pass->action = nullptr;
    }
}

// Makes cameras stereo through the screen alone, with no XR device present.
class StereoScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return false; }
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 64; }
    bool IsStereoscopic() const override { return true; }
};

// Two 64 by 64 displays side by side: display 0 starts at x = 0 and display 1 at x = 64.
const DisplaySource kTwoDisplays = {
    [] { return 2; },
    [](int32_t, int32_t& w, int32_t& h, int32_t& hz) {
        w = 64;
        h = 64;
        hz = 60;
        return true;
    },
    [](int32_t i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        x = 64 * i;
        y = 0;
        w = 64;
        h = 64;
        return true;
    },
    [](int32_t) { return "test"; },
};

// The engine's manager with the given cameras only; the pass record installed.
class CameraPassTest : public CameraManagerTest
{
protected:
    void SetUp() override
    {
        CameraManagerTest::SetUp();
        m_Engine = GetCameraManagerPtr();
        SetCameraManager(&manager);
        s_Pass = &record;
        // Must be read before the create call, after which a context always exists. The tear-down
        // destroys the context only if this fixture made it.
        m_OwnContext = GetDefaultPassContextPtr() == nullptr;
        CreateGlobalShaderPassContext();
    }
    void TearDown() override
    {
        s_Pass = nullptr;
        // The cameras joined the fixture's manager, so they are destroyed while it is still
        // installed; the engine's manager returns only afterwards.
        CameraManagerTest::TearDown();
        SetCameraManager(m_Engine);
        SetScreenManager(nullptr);
        ResetDisplayTable();
        if (m_OwnContext)
            DestroyGlobalShaderPassContext();
    }
    // A camera that joins the installed manager as an enabled camera does.
    Camera* Listed(float depth)
    {
        Camera* camera = MakeCamera(depth);
        // The camera joined inside MakeCamera before its depth was set. Adding it again sorts it
        // by the depth it has now.
        manager.AddCamera(camera);
        return camera;
    }

    PassRecord record;
    CameraManager* m_Engine = nullptr;
    bool m_OwnContext = false;
};
} // namespace

TEST_F(CameraPassTest, TheOnscreenPassRendersTheDisplaysEnabledCamerasByDepth)
{
    ASSERT_TRUE(InitDisplayTableFrom(kTwoDisplays));
    Camera* late = Listed(2.0f);
    Camera* early = Listed(-1.0f);
    Camera* disabled = Listed(0.0f);
    disabled->SetEnabled(false);
    // Offered again while disabled, so its absence from the pass doesn't depend on disabling
    // having removed it.
    manager.AddCamera(disabled);
    // Display 1 is present but the game never activated it.
    Camera* elsewhere = Listed(1.0f);
    elsewhere->SetTargetDisplay(1);
    manager.RenderCameras(0, RecordRender);
    EXPECT_EQ((std::vector<Camera*>{early, late}), record.rendered);
    record.rendered.clear();
    manager.RenderCameras(1, RecordRender);
    EXPECT_TRUE(record.rendered.empty());
    // The last camera rendered stays current; nothing is left rendering.
    EXPECT_FALSE(manager.IsRendering());
    EXPECT_EQ(nullptr, manager.GetCurrentStackState());
}

// Each camera culls with the renderer registry up to date: occlusion data released
// earlier in the frame has its occlusion nodes rebuilt before the camera renders.
TEST_F(CameraPassTest, EachCameraRendersWithTheRendererRegistryBroughtUpToDate)
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    ASSERT_NE(nullptr, registry);
    Camera* camera = Listed(0.0f);
    registry->SetOcclusionRebuildPending(true);
    record.trigger = camera;
    // Checked from inside the render: the check after the pass would also succeed if the rebuild
    // came too late.
    record.action = [](PassRecord&) { EXPECT_FALSE(GetRendererRegistryPtr()->IsOcclusionRebuildPending()) << "rebuilt before the render"; };
    manager.RenderCameras(0, RecordRender);
    EXPECT_EQ(std::vector<Camera*>{camera}, record.rendered);
    EXPECT_FALSE(registry->IsOcclusionRebuildPending());
}

TEST_F(CameraPassTest, ChangesDuringAPassWaitForItsEnd)
{
    Camera* first = Listed(0.0f);
    Camera* second = Listed(1.0f);
    // Made enabled, it joined the manager at once: out again until the pass below.
    Camera* joining = MakeCamera(-5.0f);
    manager.RemoveCamera(joining);
    record.trigger = first;
    record.subject = second;
    record.action = [](PassRecord& pass) {
        CameraManager& cameras = GetCameraManager();
        cameras.RemoveCamera(pass.subject);
        // The removal is only queued, so the list keeps both cameras and the pass still reaches
        // the second one.
        EXPECT_EQ(2u, cameras.GetOnscreenCameras().size()) << "removed during the pass";
    };
    manager.RenderCameras(0, RecordRender);
    EXPECT_EQ((std::vector<Camera*>{first, second}), record.rendered);
    EXPECT_EQ(std::vector<int32_t>{first->GetInstanceID()}, Ids(manager.GetOnscreenCameras()));

    // An addition made while the pass renders joins for the next pass; an addition
    // then a removal of the same camera in one pass leaves it out.
    static Camera* s_Joining;
    // A static local can be used in a lambda without capturing it, which keeps the lambda
    // convertible to the action's function pointer.
    s_Joining = joining;
    record.rendered.clear();
    record.trigger = first;
    record.action = [](PassRecord&) { GetCameraManager().AddCamera(s_Joining); };
    manager.RenderCameras(0, RecordRender);
    EXPECT_EQ(std::vector<Camera*>{first}, record.rendered);
    // Depth -5 puts the new camera ahead of the first one, but only in the list: the pass that was
    // running rendered just the camera it started with.
    EXPECT_EQ((std::vector<int32_t>{joining->GetInstanceID(), first->GetInstanceID()}), Ids(manager.GetOnscreenCameras()));
    record.rendered.clear();
    record.trigger = joining;
    record.action = [](PassRecord&) {
        GetCameraManager().AddCamera(s_Joining);
        GetCameraManager().RemoveCamera(s_Joining);
    };
    manager.RenderCameras(0, RecordRender);
    // The joining camera is listed from the previous pass and is itself the trigger, so it has
    // rendered by the time the add and the remove are queued. The later request wins at the end of
    // the pass.
    EXPECT_EQ((std::vector<Camera*>{joining, first}), record.rendered);
    EXPECT_EQ(std::vector<int32_t>{first->GetInstanceID()}, Ids(manager.GetOnscreenCameras()));
}

TEST_F(CameraPassTest, AStereoCameraWithoutAnXRDeviceDrawsNothingOnScreen)
{
    Camera* camera = Listed(0.0f);
    SetScreenManager(new StereoScreen);
    ASSERT_TRUE(camera->GetStereoEnabled());
    manager.RenderCameras(0, RecordRender);
    EXPECT_TRUE(record.rendered.empty());
    // The same camera renders once the stereo screen is gone, so stereo alone kept it from
    // drawing.
    SetScreenManager(nullptr);
    manager.RenderCameras(0, RecordRender);
    EXPECT_EQ(std::vector<Camera*>{camera}, record.rendered);
}

TEST_F(CameraPassTest, AStereoCameraRendersEyeByEyeWhenTheXRDeviceAgrees)
{
    Camera* camera = Listed(0.0f);
    // The device counts as active for as long as this object lives.
    CameraTestXRDevice xr;
    ASSERT_TRUE(camera->GetStereoEnabled());
    manager.RenderCameras(0, RecordRender);
    // The stereo road, not the mono one: both eyes through the device.
    EXPECT_TRUE(record.rendered.empty());
    // One cull serves both eyes; then each eye begins and ends before the next one starts.
    EXPECT_EQ(xr.log, (std::vector<std::string>{"cull combined", "eye 0", "end 0", "eye 1", "end 1"}));
    xr.log.clear();
    // When the device declines eye rendering, the camera is skipped altogether: no cull, no eyes
    // and no fallback to the mono path.
    xr.eyeRenderingEnabled = false;
    manager.RenderCameras(0, RecordRender);
    EXPECT_TRUE(xr.log.empty());
    EXPECT_TRUE(record.rendered.empty());
}

namespace
{
std::vector<std::vector<Camera*>> s_PipelineCalls;

void RecordPipelineCall(const dynamic_array<Camera*>& cameras, void (*)(void*), void*)
{
    // Copies the list, so it can be compared after the manager's call has returned.
    s_PipelineCalls.emplace_back(cameras.begin(), cameras.end());
}
} // namespace

// With a scriptable pipeline the off-screen pass does nothing and a display's pass hands
// every camera of the display, the on-screen ones first, to the pipeline at once.
TEST_F(CameraManagerTest, AScriptablePipelineTakesEveryCameraOfTheDisplay)
{
    Camera* second = MakeCamera(1.0f);
    Camera* first = MakeCamera(0.0f);
    Camera* offscreen = MakeCamera(-1.0f);
    RenderTexture* texture = NewTestObject<RenderTexture>();
    m_Assets.push_back(texture);
    texture->SetWidth(16);
    texture->SetHeight(16);
    offscreen->SetTargetTextureInstanceID(texture->GetInstanceID());
    for (Camera* camera : {second, first, offscreen})
        manager.AddCamera(camera);
    ASSERT_EQ(1u, manager.GetOffscreenCameras().size());
    // The record is static and could still hold calls from an earlier run.
    s_PipelineCalls.clear();
    SetActiveScriptablePipeline(ScriptablePipeline{texture, RecordPipelineCall});
    manager.RenderOffscreenCameras();
    EXPECT_TRUE(s_PipelineCalls.empty()) << "the off-screen cameras go with the display's";
    manager.RenderCameras(0, nullptr);
    // Reset before the checks, because a failed ASSERT leaves the test at once and would leave the
    // pipeline active for later tests.
    SetActiveScriptablePipeline(ScriptablePipeline{});
    ASSERT_EQ(1u, s_PipelineCalls.size());
    // The off-screen camera has the lowest depth, -1, yet comes last: the on-screen list goes
    // first and depth orders only within it.
    EXPECT_EQ((std::vector<Camera*>{first, second, offscreen}), s_PipelineCalls[0]);
}

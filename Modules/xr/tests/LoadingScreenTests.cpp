// The loading screen in front of the headset: the splash quad's shape, the first scene
// loading behind it with its activation held until the screen is hidden, the image
// following the head without rolling, the fade, and the device's part.
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRLoadingScreen.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Runs the loading screen, alone and through the device, against a clock, a load and a graphics
// device that the tests control. The fixture installs TestClock and TestLoader; a test then moves
// s_Now, edits the load left in s_Load and calls Update or FollowHead, so each result depends on
// set values and not on real time. The loader notes its calls and the watched objects still alive
// in file-level statics. Since those statics outlive a test, SetUp resets the clock, the load and
// the call list, while the watched IDs are cleared by the test that fills them.
double s_Now = 0.0;
// SetClock takes a plain function, so the time has to come from a static. It stands still between
// two assignments to s_Now.
double TestClock()
{
    return s_Now;
}

// The first scene's load, as far along as the test says: its progress, whether the
// loading thread has performed it (its state), and whether it is done.
class TestLoad : public PreloadOperation
{
public:
    TestLoad() : PreloadOperation(kMemDefault) {}
    // Performing does nothing: a test sets the state itself with SetState, which lets it separate
    // reported progress from finished background work.
    void Perform() override {}
    bool IsDone() const override { return done; }
    float GetProgress() const override { return progress; }
    bool GetAllowSceneActivation() const override { return allowActivation; }
    void SetAllowSceneActivation(bool allow) override { allowActivation = allow; }
    bool done = false;
    float progress = 0.0f;
    // Starts out true, so a false seen after the first Update can only have come from the screen
    // holding activation back.
    bool allowActivation = true;
};

// Set only by an asynchronous loader call; it stays null in tests that load synchronously or never
// reach the loader.
TestLoad* s_Load = nullptr;
// One entry per loader call, holding its argument. Comparing with {true} therefore checks both
// that there was exactly one call and that it was asynchronous.
std::vector<bool> s_LoaderCalls;
// How many of the watched objects still existed when the loader ran.
std::vector<int32_t> s_WatchedIDs;
// -1 means the loader has not run since the last reset, which keeps that case apart from a run
// that found 0 objects.
int s_ObjectsAtLoad = -1;
// Counts the watched objects at the moment of the call, because afterwards it could not be told
// whether they went before or during the load. A synchronous call has no operation to hand back
// and returns null.
AsyncOperation* TestLoader(bool asynchronous)
{
    s_LoaderCalls.push_back(asynchronous);
    s_ObjectsAtLoad = 0;
    for (int32_t id : s_WatchedIDs)
        s_ObjectsAtLoad += FindInstanceIDInTable(id) != nullptr ? 1 : 0;
    if (!asynchronous)
        return nullptr;
    s_Load = QUARN_NEW(TestLoad, kMemDefault)();
    // Keeps the load readable after the screen has released it, as the reference count check
    // relies on. TearDown gives this reference back.
    s_Load->AddRef(); // the test's own reference
    return s_Load;
}

class LoadingScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Gfx);
        // A start other than zero makes the tests depend on elapsed time: 104.4 on this clock is
        // 4.4 seconds into the screen.
        s_Now = 100.0;
        s_Load = nullptr;
        s_LoaderCalls.clear();
        VRLoadingScreen::SetClock(TestClock);
        SetFirstSceneLoader(TestLoader);
    }
    void TearDown() override
    {
        SetFirstSceneLoader(nullptr);
        VRLoadingScreen::SetClock(nullptr);
        // A test's local screen is already destroyed here, so this gives up the reference taken in
        // TestLoader.
        if (s_Load != nullptr)
            s_Load->Release();
        // m_Gfx is destroyed with the fixture right after TearDown, so the global device pointer
        // must be cleared first.
        SetGfxDevice(nullptr);
    }

    RecordingGfxDevice m_Gfx;
};
} // namespace

// Each expected pair is the image's size divided by its longer side: 1920x1080 gives 1080 / 1920 =
// 0.5625 for y, and the upright 1000x1500 gives 1000 / 1500 = 0.6667 for x.
TEST(VRSplashQuadTest, TheLongerSideOfTheImageIsOne)
{
    const struct
    {
        float width, height, x, y;
    } cases[] = {
        {2048.0f, 1024.0f, 1.0f, 0.5f},
        {1920.0f, 1080.0f, 1.0f, 0.5625f},
        {1000.0f, 1500.0f, 0.6666667f, 1.0f},
        {512.0f, 512.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        const Vector2f scale = VRSplashQuadScale(c.width, c.height);
        EXPECT_NEAR(c.x, scale.x, 1e-6f) << c.width << "x" << c.height;
        EXPECT_NEAR(c.y, scale.y, 1e-6f) << c.width << "x" << c.height;
    }
}

TEST_F(LoadingScreenTest, TheFirstSceneLoadsBehindTheScreenAndActivatesOnceItIsHidden)
{
    VRLoadingScreen screen(VRLoadingScreenSettings(), nullptr);
    ASSERT_NE(nullptr, screen.GetCamera());
    ASSERT_NE(nullptr, screen.GetRoot());
    // Kept here because the screen's getters return null once it has finished, and the test still
    // has to check and destroy these objects.
    GameObject* camera = screen.GetCamera();
    GameObject* root = screen.GetRoot();
    // Without an image the camera clears to the settings' grey.
    const ColorRGBA background = camera->QueryComponent<Camera>()->GetBackgroundColor();
    EXPECT_NEAR(77.0f / 255.0f, background.r, 1e-6f);

    // The first Update starts the load and forbids its activation in the same call. True means the
    // screen still needs further updates.
    EXPECT_TRUE(screen.Update(nullptr));
    ASSERT_EQ((std::vector<bool>{true}), s_LoaderCalls);
    ASSERT_NE(nullptr, s_Load);
    EXPECT_FALSE(s_Load->allowActivation);

    // One Update call: the clock and load state set before it, then its expected return value,
    // whether the screen still shows, and whether the load may activate.
    struct Step
    {
        const char* what;
        double at;
        float progress;
        bool performed;
        bool done;
        bool answer;
        bool showing;
        bool activation;
    };
    // The screen lasts 4.5 seconds, so it may hide from 104.5 on. At 104.4 a performed load does
    // not shorten it; at 104.6 and 104.65 an unperformed one prolongs it, even at progress 0.9.
    // Hiding at 104.7 and allowing activation at 104.8 take separate updates, so the scene never
    // activates in the update that hides the screen. Only a done load turns the answer false.
    const Step steps[] = {
        {"showing until the duration", 104.4, 0.95f, true, false, true, true, false},
        {"past it, the load's background work still running", 104.6, 0.5f, false, false, true, true, false},
        // The load reports its last progress before the loading thread is through.
        {"at the loaded progress, the background work still running", 104.65, 0.9f, false, false, true, true, false},
        {"the background work done: hidden", 104.7, 0.9f, true, false, true, false, false},
        {"the scene may activate", 104.8, 0.9f, true, false, true, false, true},
        {"activated: finished", 104.9, 1.0f, true, true, false, false, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        s_Now = step.at;
        s_Load->progress = step.progress;
        // Progress and state are set independently, which makes the 0.9 rows differ in the state
        // alone.
        s_Load->SetState(step.performed ? PreloadOperation::kPerformed : PreloadOperation::kQueued);
        s_Load->done = step.done;
        EXPECT_EQ(step.answer, screen.Update(nullptr));
        EXPECT_EQ(step.showing, screen.IsShowing());
        EXPECT_EQ(step.activation, s_Load->allowActivation);
    }
    // Hiding deactivates the root but does not destroy it.
    EXPECT_FALSE(root->IsActive());
    // The screen lets go of its objects (the first scene replaces their scene) and of
    // its reference to the load.
    EXPECT_EQ(nullptr, screen.GetCamera());
    EXPECT_EQ(1, s_Load->GetRefCount());
    // No real scene load replaces the objects here, so the test destroys them through the pointers
    // it saved.
    DestroyObjectImmediate(camera);
    DestroyObjectImmediate(root);
}

// Takes three updates: the first only shows, the second hides at the end of the duration, and the
// third unloads the old objects, calls the loader and reports that the screen is finished.
TEST_F(LoadingScreenTest, ASynchronousScreenLoadsTheSceneOnceHidden)
{
    VRLoadingScreenSettings settings;
    settings.asyncLoad = 0;
    VRLoadingScreen screen(settings, nullptr);
    GameObject* camera = screen.GetCamera();
    GameObject* root = screen.GetRoot();
    EXPECT_TRUE(screen.Update(nullptr));
    EXPECT_TRUE(s_LoaderCalls.empty());
    // Exactly 4.5 seconds is enough to hide this screen, which has no background load to wait for.
    s_Now += 4.5;
    EXPECT_TRUE(screen.Update(nullptr));
    EXPECT_FALSE(screen.IsShowing());
    // The IDs are read while the objects exist. After the next Update the pointers may dangle, but
    // an ID can still be looked up in the table.
    const int32_t cameraID = camera->GetInstanceID();
    const int32_t rootID = root->GetInstanceID();
    // Reset so that the 0 expected below proves the loader ran and found both objects gone.
    s_ObjectsAtLoad = -1;
    s_WatchedIDs = {cameraID, rootID};
    EXPECT_FALSE(screen.Update(nullptr));
    EXPECT_EQ((std::vector<bool>{false}), s_LoaderCalls);
    // The scene's objects, the screen's among them, were unloaded before the load.
    EXPECT_EQ(s_ObjectsAtLoad, 0);
    // The list is static and SetUp leaves it alone, so stale IDs would be counted in later tests.
    s_WatchedIDs.clear();
    // Cleans up only if the unloading did not happen; the lookup comes first because the pointer
    // may be dead.
    if (FindInstanceIDInTable(cameraID) != nullptr)
        DestroyObjectImmediate(camera);
    if (FindInstanceIDInTable(rootID) != nullptr)
        DestroyObjectImmediate(root);
}

TEST_F(LoadingScreenTest, TheImageFollowsTheHeadWithALagAndNeverRolls)
{
    VRLoadingScreenSettings settings;
    // The distance shows up again below as the length between the root's and the head's positions.
    settings.distance = 2.0f;
    VRLoadingScreen screen(settings, nullptr);
    Transform& head = *screen.GetCamera()->GetTransformPtr();
    Transform& root = *screen.GetRoot()->GetTransformPtr();
    // The head looks 30 degrees to the side, rolled 20 degrees.
    head.SetLocalRotation(EulerToQuaternion(Vector3f(0.0f, 30.0f * 0.017453292f, 20.0f * 0.017453292f), kRotationOrderZXY));
    screen.FollowHead(nullptr);
    // The first time the image jumps in front of the head, without the roll.
    const Vector3f first = QuaternionToEuler(root.GetLocalRotation(), kRotationOrderZXY);
    EXPECT_NEAR(0.0f, first.z, 1e-5f);
    EXPECT_NEAR(30.0f * 0.017453292f, first.y, 1e-4f);
    EXPECT_NEAR(2.0f, Magnitude(root.GetPosition() - head.GetPosition()), 1e-4f);
    // The head turns back to the front: the image lags behind, drifting toward it.
    head.SetLocalRotation(Quaternionf::identity);
    // Each frame's yaw becomes the upper limit for the next, so the image may stand still or come
    // closer but never swing away. Twenty frames of 0.5 seconds move the clock by 10 seconds.
    float previous = first.y;
    for (int frame = 0; frame < 20; ++frame)
    {
        s_Now += 0.5;
        screen.FollowHead(nullptr);
        const Vector3f euler = QuaternionToEuler(root.GetLocalRotation(), kRotationOrderZXY);
        EXPECT_NEAR(0.0f, euler.z, 1e-5f);
        EXPECT_LE(euler.y, previous + 1e-6f) << frame;
        previous = euler.y;
    }
    EXPECT_GT(previous, 0.0f) << "still lagging";
    EXPECT_LT(previous, first.y) << "but drifting back";
    DestroyObjectImmediate(screen.GetCamera());
    DestroyObjectImmediate(screen.GetRoot());
}

TEST_F(LoadingScreenTest, TheFadeTakesTheBackgroundToTransparentBlack)
{
    VRLoadingScreenSettings settings;
    settings.fadeDuration = 1.0f;
    VRLoadingScreen screen(settings, nullptr);
    Camera& camera = *screen.GetCamera()->QueryComponent<Camera>();
    EXPECT_TRUE(screen.Update(nullptr));
    const struct
    {
        double after;
        float grey;
        bool showing;
    } steps[] = {
        // The fade takes the last second of the 4.5.
        {3.4, 77.0f / 255.0f, true},
        {4.0, 77.0f / 255.0f * 0.5f, true},
        {4.5, 0.0f, true},
        // Past it the screen hides once the load's background work is done.
        {4.6, 0.0f, false},
    };
    const double start = s_Now;
    // The load exists only after the first Update. Marking it performed up front leaves the clock
    // as the one thing that decides when the screen hides.
    ASSERT_NE(nullptr, s_Load);
    s_Load->progress = 0.9f;
    s_Load->SetState(PreloadOperation::kPerformed);
    for (const auto& step : steps)
    {
        s_Now = start + step.after;
        EXPECT_TRUE(screen.Update(nullptr));
        EXPECT_NEAR(step.grey, camera.GetBackgroundColor().r, 1e-5f) << step.after;
        EXPECT_EQ(step.showing, screen.IsShowing()) << step.after;
    }
    // The load never becomes done in this test, so the screen still holds its objects and the
    // getters can be used.
    DestroyObjectImmediate(screen.GetCamera());
    DestroyObjectImmediate(screen.GetRoot());
}

// The back end asks for a pause the whole time. The device passes that on before and after the
// loading screen, but not while the screen exists.
TEST_F(LoadingScreenTest, TheDeviceHoldsNoPauseWhileItsScreenShows)
{
    VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
    // The configuration is shared between tests, so it is reset before use and again at the end.
    GetRecordingBackendConfig() = RecordingBackendConfig();
    GetRecordingBackendConfig().withShouldPause = true;
    GetRecordingBackendConfig().shouldPause = true;
    VRDevice device(descriptor);
    SetVRDeviceModule(&device);
    ASSERT_TRUE(device.Initialize(true));
    // No splash image in these settings: the player loads the first scene itself.
    EXPECT_FALSE(device.GetSplashImage());
    EXPECT_FALSE(device.LoadsFirstScene());
    EXPECT_FALSE(device.ShowsSplashScreen());
    EXPECT_TRUE(device.ShouldPause());
    EXPECT_EQ(1, device.LoadingScreenSettings().followMode);
    device.CreateLoadingScreen();
    ASSERT_NE(nullptr, device.GetLoadingScreen());
    // Saved now, since the device drops its screen at the end of the run and the objects remain to
    // be destroyed.
    GameObject* camera = device.GetLoadingScreen()->GetCamera();
    GameObject* root = device.GetLoadingScreen()->GetRoot();
    EXPECT_FALSE(device.ShouldPause());
    // It runs its course and goes.
    device.UpdateLoadingScreen();
    s_Load->done = true;
    s_Load->progress = 1.0f;
    // Five seconds pass the 4.5 second duration in one go.
    s_Now += 5.0;
    // Hiding, allowing activation and finishing may each need an update, hence up to three. The
    // null check ends the loop once the device has dropped the screen.
    for (int frame = 0; frame < 3 && device.GetLoadingScreen() != nullptr; ++frame)
        device.UpdateLoadingScreen();
    EXPECT_EQ(nullptr, device.GetLoadingScreen());
    EXPECT_TRUE(device.ShouldPause());
    DestroyObjectImmediate(camera);
    DestroyObjectImmediate(root);
    // Shutdown comes before the unregistering, and both before the local device goes out of scope.
    device.Shutdown();
    SetVRDeviceModule(nullptr);
    GetRecordingBackendConfig() = RecordingBackendConfig();
}

TEST_F(LoadingScreenTest, EscapeQuitsThePlayerWhenTheScreenAllowsIt)
{
    InputManager* input = static_cast<InputManager*>(
        Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    input->Reset();
    // The registered manager is remembered and put back before the test's own is destroyed, so the
    // table is not left pointing at a dead object.
    Object* const previous = GetManagerContext().GetManagerOrNull(kManagerInputManager);
    GetManagerContext().SetManager(kManagerInputManager, input);
    for (bool allowed : {false, true})
    {
        SCOPED_TRACE(allowed ? "quit on Escape" : "Escape ignored");
        // Clears a quit request left in the manager, so each pass sees only its own.
        input->CancelQuit();
        VRLoadingScreenSettings settings;
        settings.quitOnEscape = allowed ? 1 : 0;
        settings.asyncLoad = 0;
        VRLoadingScreen screen(settings, nullptr);
        GameObject* camera = screen.GetCamera();
        GameObject* root = screen.GetRoot();
        // Key 27 is Escape. The clock does not move in this test, so a false from Update can only
        // come from the key and not from the screen running out.
        input->SetKeyState(27, true);
        EXPECT_EQ(!allowed, screen.Update(nullptr));
        EXPECT_EQ(allowed, input->m_ShouldQuit);
        EXPECT_EQ(allowed, input->m_QuitRequested);
        // Released again, as the same input manager serves the next pass.
        input->SetKeyState(27, false);
        DestroyObjectImmediate(camera);
        DestroyObjectImmediate(root);
    }
    GetManagerContext().SetManager(kManagerInputManager, previous);
    DestroyObjectImmediate(input);
}

// The counterpart to the device test without an image: a splash texture in the player settings
// makes the device claim the first scene.
TEST_F(LoadingScreenTest, WithAnXRSplashImageTheDeviceTakesOverTheFirstSceneBehindItsQuad)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    Texture2D* image = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(image->InitTexture(2048, 1024, 4));
    // The settings refer to the image by instance ID, so the texture has to stay alive while the
    // device may look it up.
    settings->GetSplashScreenSettings().m_VirtualRealitySplashScreen.instanceID = image->GetInstanceID();
    Object* const previous = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    // Registered before the device is initialized, so the device finds the image in these settings
    // from the start.
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);

    VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
    VRDevice device(descriptor);
    SetVRDeviceModule(&device);
    ASSERT_TRUE(device.Initialize(true));
    EXPECT_TRUE(device.GetSplashImage());
    EXPECT_TRUE(device.LoadsFirstScene());
    EXPECT_TRUE(device.ShowsSplashScreen());
    device.StartInsteadOfFirstScene();
    ASSERT_NE(nullptr, device.GetLoadingScreen());
    // The screen belongs to the device, so this reference must not be used after Shutdown.
    VRLoadingScreen& screen = *device.GetLoadingScreen();
    GameObject* camera = screen.GetCamera();
    GameObject* root = screen.GetRoot();
    // Behind an image the camera clears to transparent black.
    EXPECT_EQ(0.0f, camera->QueryComponent<Camera>()->GetBackgroundColor().r);
    device.UpdateLoadingScreen();
    ASSERT_NE(nullptr, screen.GetQuad());
    // The 2048x1024 image gives a quad of 1 by 0.5, the same rule as VRSplashQuadScale; depth
    // keeps its scale of 1.
    const Vector3f scale = screen.GetQuad()->GetTransformPtr()->GetLocalScale();
    EXPECT_FLOAT_EQ(1.0f, scale.x);
    EXPECT_FLOAT_EQ(0.5f, scale.y);
    EXPECT_FLOAT_EQ(1.0f, scale.z);
    EXPECT_FLOAT_EQ(1.0f, screen.GetQuad()->GetTransformPtr()->GetLocalPosition().z) << "one unit ahead";
    // As a child of the root, the quad moves with it when the root follows the head.
    EXPECT_EQ(root->GetTransformPtr(), screen.GetQuad()->GetTransformPtr()->GetParent());
    EXPECT_EQ((std::vector<bool>{true}), s_LoaderCalls);

    device.Shutdown();
    EXPECT_EQ(nullptr, device.GetLoadingScreen());
    SetVRDeviceModule(nullptr);
    // The previous settings go back into the table before the test's settings are destroyed.
    GetManagerContext().SetManager(kManagerPlayerSettings, previous);
    DestroyObjectImmediate(image);
    DestroyObjectImmediate(settings);
}

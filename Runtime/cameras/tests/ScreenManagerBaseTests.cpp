// The screen manager base: resolution requests applied once, a refused change
// reported, the cursor inside the window and its locking, orientations, the closest
// resolution and the back-buffer texture object.

#include "Runtime/cameras/ScreenManager.h"

#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/LowerResBlitTexture.h"
#include "Runtime/cameras/tests/ScreenManagerChecks.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/input/InputManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A platform of fixed size whose changes succeed unless told to fail, and that keeps
// its cursor state.
class RecordingScreen final : public ScreenManager
{
public:
    // The call is logged before the refusal is looked at, so a refused attempt still counts as an
    // attempt. Size and mode change only on success, which keeps the "current" state honest for
    // the next request.
    bool SetResolutionImmediate(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override
    {
        calls.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullScreen ? " full " : " window ") +
                        std::to_string(refreshRate));
        if (refuse)
            return false;
        m_Width = width;
        m_Height = height;
        m_IsFullScreen = fullScreen;
        return true;
    }
    // The rate is 75 whatever was asked for, so a 75 in a logged call shows that the rate was
    // filled in from the current state.
    Resolution GetCurrentResolution() const override { return Resolution{m_Width, m_Height, 75}; }
    bool GetCursorVisible() const override { return m_CursorVisible; }
    // Each call is appended to `shown`, while the flag holds just the latest value. Tests use the
    // list to tell a call to the platform from a change of the flag.
    void SetCursorVisible(bool visible) override
    {
        m_CursorVisible = visible;
        shown.push_back(visible);
    }
    int32_t GetCursorLockState() const override { return m_Lock; }
    void SetCursorLockState(int32_t state) override { m_Lock = state; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }

    std::vector<std::string> calls;
    std::vector<bool> shown;
    bool refuse = false;

private:
    int32_t m_Width = 640;
    int32_t m_Height = 480;
    int32_t m_Lock = 0;
};

// Puts a fresh input manager into the global manager table for each test, because the base reads
// the mouse position from there.
class ScreenManagerBaseTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        input = static_cast<InputManager*>(
            Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        input->Reset();
        previousInput = GetManagerContext().GetManagerOrNull(kManagerInputManager);
        GetManagerContext().SetManager(kManagerInputManager, input);
    }
    void TearDown() override
    {
        // The former manager goes back into the table before the test's own is destroyed, so the
        // table does not point at a destroyed object.
        GetManagerContext().SetManager(kManagerInputManager, previousInput);
        DestroyObjectImmediate(input);
        GameObjectTest::TearDown();
    }
    InputManager* input = nullptr;
    Object* previousInput = nullptr;
};
}

TEST_F(ScreenManagerBaseTest, KeepsTheBaseBehaviour)
{
    RecordingScreen screen;
    CheckScreenManagerBaseBehaviour(screen, [this](float x, float y) { input->m_MousePosition = Vector2f(x, y); });
    // Two entries mean that the applies without a pending request never reached the platform. The
    // requests gave only the full-screen flag, so 640, 480 and 75 come from the current state.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"640x480 full 75", "640x480 window 75"}));
}

// The pixel matrices of a display take its rectangle from the screen: the screen's size
// for the main display, the platform's rendering size of another.
TEST_F(ScreenManagerBaseTest, TheDisplayRectOfThePixelMatricesIsTheScreens)
{
    // The test installs its own global screen manager and releases it at the end, so the slot has
    // to be empty beforehand.
    ASSERT_EQ(GetScreenManagerPtr(), nullptr);
    SetScreenManager(new RecordingScreen);
    // Answers for display 2 alone. Returning false leaves the size arguments untouched and tells
    // the caller that the display has no size here.
    SetDisplayRenderingSizeQuery([](int32_t display, int32_t& width, int32_t& height) {
        if (display != 2)
            return false;
        width = 300;
        height = 200;
        return true;
    });
    struct Case
    {
        int32_t display;
        float width;
        float height;
    };
    // Display 0 takes the screen's 640 x 480 and display 2 the query's 300 x 200. Display 5 is
    // refused by the query and must give an empty rectangle.
    const Case cases[] = {{0, 640.0f, 480.0f}, {2, 300.0f, 200.0f}, {5, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.display);
        const Rectf rect = GetDisplayRect(c.display);
        EXPECT_EQ(rect.x, 0.0f);
        EXPECT_EQ(rect.y, 0.0f);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);
    }
    SetDisplayRenderingSizeQuery(nullptr);
    ReleaseScreenManager();
}

TEST_F(ScreenManagerBaseTest, ARefusedChangeIsReportedAndTheRequestStillCleared)
{
    RecordingScreen screen;
    screen.refuse = true;
    // Width and rate are given, height and mode are left at -1. The platform is therefore asked
    // for 800 x 480, windowed, at 60: the 480 and the mode come from the current state.
    screen.RequestResolution(800, -1, -1, 60);
    EXPECT_FALSE(screen.ApplyRequestedResolution());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"800x480 window 60"}));
    EXPECT_EQ(screen.GetPendingRequest().width, -1);
    EXPECT_EQ(screen.GetPendingRequest().refreshRate, -1);
    // A refused request is not tried again: the second apply finds nothing pending, returns false
    // and leaves the log at one call.
    EXPECT_FALSE(screen.ApplyRequestedResolution());
    EXPECT_EQ(screen.calls.size(), 1u);
}

TEST_F(ScreenManagerBaseTest, TheCursorShowsOnlyVisibleAndUnlockedAndKeepsItsVisibleFlag)
{
    struct Case
    {
        bool visible;
        int32_t lock;
        bool shown;
    };
    // Lock state 1 hides a visible cursor, while state 2 leaves it shown. A cursor whose flag is
    // off stays hidden even when unlocked.
    const Case cases[] = {{true, 0, true}, {true, 1, false}, {true, 2, true}, {false, 0, false}};
    for (const Case& c : cases)
    {
        RecordingScreen screen;
        screen.SetCursorVisible(c.visible);
        screen.SetCursorLockState(c.lock);
        // SetCursorVisible above has already written to the log, so it is emptied to leave only
        // what entering the window causes.
        screen.shown.clear();
        screen.SetCursorInsideWindow(true);
        ASSERT_EQ(screen.shown.size(), 1u);
        EXPECT_EQ(screen.shown[0], c.shown) << c.visible << " " << c.lock;
        // With {true, 1} the platform is told false, and this screen's override stores that in the
        // flag. The flag must still read true afterwards, and with a single logged call it cannot
        // have been restored through SetCursorVisible.
        EXPECT_EQ(screen.GetCursorVisible(), c.visible) << c.visible << " " << c.lock;
    }
    // Forbidding hiding shows the cursor.
    RecordingScreen screen;
    screen.SetCursorVisible(false);
    screen.SetAllowCursorHide(false);
    EXPECT_TRUE(screen.GetCursorVisible());
}

TEST_F(ScreenManagerBaseTest, BaseDefaultsRequestsOfTheCurrentStateAndOrientations)
{
    RecordingScreen screen;
    EXPECT_EQ(screen.GetSleepTimeout(), -1);
    EXPECT_EQ(screen.GetDPI(), 0.0f);
    EXPECT_TRUE(screen.HasFocus());
    // The base ignores this setter, and the confinement setter below: the getters keep returning
    // true after being given false.
    screen.SetHasFocus(false);
    EXPECT_TRUE(screen.HasFocus());
    EXPECT_TRUE(screen.GetCursorConfinementAllowed());
    screen.SetCursorConfinementAllowed(false);
    EXPECT_TRUE(screen.GetCursorConfinementAllowed());
    EXPECT_FALSE(screen.IsStereoscopic());
    EXPECT_FALSE(screen.AreDisplaysActivated());
    screen.OnDisplayConfigurationChanged();
    EXPECT_EQ(screen.GetOrientation(), 1);
    const Rectf safe = screen.GetSafeArea();
    EXPECT_EQ(safe.width, 640.0f);
    EXPECT_EQ(safe.height, 480.0f);
    const Rectf main = screen.GetDisplayRect(0);
    EXPECT_EQ(main.width, 640.0f);
    EXPECT_EQ(screen.GetDisplayRect(3).width, 0.0f);

    // Missing parts of a pending request come from the current state.
    screen.RequestResolution(1024, -1, -1, -1);
    // Fills only the parts still at -1: the requested 1024 stays, while 480, windowed (0) and 75
    // are taken from the screen.
    screen.RequestCurrentResolution();
    EXPECT_EQ(screen.GetPendingRequest().width, 1024);
    EXPECT_EQ(screen.GetPendingRequest().height, 480);
    EXPECT_EQ(screen.GetPendingRequest().fullScreen, 0);
    EXPECT_EQ(screen.GetPendingRequest().refreshRate, 75);

    // The argument is a bit mask: 0x6 enables 0x2 and 0x4 together, and clearing 0x2 must leave
    // 0x4 enabled.
    screen.SetOrientationEnabled(0x6, true);
    screen.SetOrientationEnabled(0x2, false);
    EXPECT_FALSE(screen.IsOrientationEnabled(0x2));
    EXPECT_TRUE(screen.IsOrientationEnabled(0x4));
    // The request is stored apart from the actual orientation, which stays 1 in the base.
    screen.RequestOrientation(3);
    EXPECT_EQ(screen.GetRequestedOrientation(), 3);
    EXPECT_EQ(screen.GetOrientation(), 1);
}

TEST(FindClosestResolutionTest, SmallestSumOfDifferencesFirstOfEqualOnes)
{
    dynamic_array<Resolution> list(kMemTempAlloc);
    // An empty list has no closest entry, which is reported as -1 and not as index 0.
    EXPECT_EQ(FindClosestResolution(list, 800, 600), -1);
    for (const Resolution& r : {Resolution{800, 600, 60}, Resolution{1024, 768, 60}, Resolution{600, 800, 60}, Resolution{1280, 720, 60}})
        list.push_back(r);
    struct Case
    {
        int32_t width, height, index;
    };
    // (700, 700) is 200 from both 800 x 600 and 600 x 800: the first wins.
    const Case cases[] = {{800, 600, 0}, {700, 700, 0}, {1100, 760, 1}, {1280, 700, 3}, {0, 0, 0}, {600, 900, 2}};
    // The distance is the width difference plus the height difference. For 1100 x 760, 1024 x 768
    // is 76 + 8 = 84 away and 1280 x 720 is 180 + 40 = 220, so index 1 wins. For 0 x 0, entries 0
    // and 2 tie at 1400 and the first is taken.
    for (const Case& c : cases)
        EXPECT_EQ(FindClosestResolution(list, c.width, c.height), c.index) << c.width << " x " << c.height;
}

TEST_F(ScreenManagerBaseTest, TheBackBufferTextureIsOneHiddenObjectOfTheScreensSize)
{
    // Allocated by hand so that the test can delete the screen midway and then look at what became
    // of its texture.
    RecordingScreen* screen = new RecordingScreen;
    EXPECT_FALSE(screen->HasBackBufferTexture());
    EXPECT_EQ(screen->GetBackBufferTextureID(), 0);
    // The texture object comes into being here; until then the screen reports none and an ID of 0.
    screen->PrepareBackBufferBlit();
    LowerResBlitTexture* texture = screen->GetBackBufferTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsDerivedFrom(&LowerResBlitTexture::s_TypeRecord));
    EXPECT_EQ(texture->GetHideFlags(), 61u);
    EXPECT_EQ(texture->GetDataWidth(), 640);
    EXPECT_FLOAT_EQ(texture->GetTexelSize().x, 1.0f / 640.0f);
    EXPECT_EQ(screen->GetBackBufferTextureID(), TextureID(texture->GetTextureID()));
    // Asking again returns the same object, not a new one for each call.
    EXPECT_EQ(screen->GetBackBufferTexture(), texture);
    // The ID is read while the texture still exists, since the pointer must not be used after the
    // screen is deleted. Looking the ID up then shows that the texture went with its screen.
    const int32_t id = texture->GetInstanceID();
    delete screen;
    EXPECT_EQ(GetInstanceIDTable()->Find(id), nullptr);
}

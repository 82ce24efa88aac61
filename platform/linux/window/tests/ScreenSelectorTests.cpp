#include "platform/linux/window/ScreenSelector.h"

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/CommandLine.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The stand-in dialog's record (window/tests/dialog/TestScreenSelector.c).
struct DialogList
{
    // A begin and end pointer over raw elements whose type depends on the list. Equal pointers
    // mean an empty list, which is a different result from having no list at all.
    void* first;
    void* last;
    void* reserved;
};

// This memory belongs to the library and is reached through a cast pointer, so the order, types
// and array sizes must match the C definition exactly. Fields named save... are inputs that tests
// set before the dialog runs. The saved... fields hold what the dialog was told was stored
// earlier.
struct DialogRecord
{
    int32_t displaysToRead;
    int32_t saveWidth, saveHeight;
    uint8_t saveWindowed;
    int32_t saveQuality, saveMonitor;
    int32_t captureRequested;
    int32_t windowRuns;
    void* library;
    char title[256], icon[1024], banner[1024];
    DialogList* resolutions[4];
    int32_t savedWidth, savedHeight;
    uint8_t savedWindowed;
    DialogList* qualityNames[2];
    int32_t savedQuality;
    DialogList* displayNames;
    int32_t displayNameCount;
    // Texts are copied into the record because the lists they come from can be emptied, or their
    // source objects deleted, before the test compares them.
    char displayNameTexts[3][64];
    int32_t savedMonitor;
    char rowTexts[4][3][64];
    uint8_t captured;
    int32_t qualityNameCount;
    char qualityNameTexts[8][64];
};

// Resolution lists are read by casting their memory to this type, so it must stay two adjacent
// 32-bit integers, width first.
struct Size
{
    int32_t width;
    int32_t height;
};

// A missing list and an empty one both come back as an empty vector, so a test that cares about
// the difference has to check the pointer itself.
std::vector<Size> Sizes(const DialogList* list)
{
    if (list == nullptr)
        return {};
    return std::vector<Size>(static_cast<const Size*>(list->first), static_cast<const Size*>(list->last));
}

// Three displays: 1920 x 1080, one whose desktop cannot be read, 1280 x 1024.
const Size kDesktops[] = {{1920, 1080}, {0, 0}, {1280, 1024}};
// The count must agree with kDesktops and with the names in ThreeNames, as both are indexed
// without a range check.
int32_t ThreeDisplays()
{
    return 3;
}
bool ThreeDesktops(int32_t display, int32_t& width, int32_t& height, int32_t& refreshRate)
{
    width = kDesktops[display].width;
    height = kDesktops[display].height;
    refreshRate = 60;
    // Display 1 has width 0, so it reports failure here and plays the display whose desktop cannot
    // be read.
    return width != 0;
}
const char* ThreeNames(int32_t display)
{
    // The second name is longer than the table keeps, and the third is null to cover a display
    // without a name.
    static const char* const kNames[] = {"Main", "A display name of exactly forty letters", nullptr};
    return kNames[display];
}
const DisplaySource kThreeDisplays = {ThreeDisplays, ThreeDesktops, nullptr, ThreeNames};

int32_t SelectorPref(const char* key)
{
    // A key that was never stored reads as -99, a value no test here expects, so a missing
    // preference cannot pass for a stored 0.
    return PlayerPrefs::GetInt(EngineString(key), -99);
}

void SetSelectorCommandLine(const std::vector<const char*>& arguments)
{
    // Static, so the array handed to SetupCommandLine still exists after this function returns. It
    // holds just the pointers, so callers should pass string literals or other text that lives as
    // long. The next call replaces the contents.
    static std::vector<const char*> kept;
    kept = arguments;
    // The program name takes index 0, as in argv, so that the first real option is at index 1.
    kept.insert(kept.begin(), "player");
    SetupCommandLine(int(kept.size()), kept.data());
}

// A game folder with the stand-in dialog in its plug-in folder, player settings in
// their slot and empty preferences.
class ScreenSelectorTest : public PlatformInputTest
{
protected:
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        // The file system may already exist in this process. The flag makes TearDown destroy it
        // only when this fixture created it.
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            createdFileSystem = true;
        }
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/quarn-selector-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        root = folder;
        std::filesystem::create_directories(root + "/game_Data/Plugins/x86_64");
        std::filesystem::copy_file(QUARN_TEST_SCREEN_SELECTOR, LibraryPath());
        FILE* marker = fopen((root + "/game_Data/globalgamemanagers").c_str(), "w");
        ASSERT_NE(nullptr, marker);
        fclose(marker);
        // Dropped before the application path changes, so a data folder remembered from an earlier
        // test cannot be used in place of this one.
        ReleaseDataFolderCache();
        // No file called game is created. The path matters for its name, since the data folder
        // beside it is that name followed by _Data.
        VirtualFileSystem::SetApplicationPath((root + "/game").c_str());
        settings = static_cast<PlayerSettings*>(Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0,
            kMemBaseObject, CreationMode::Default));
        settings->Reset();
        settings->productName = EngineString("Tidal Gate");
        // With 1 the dialog appears without any command-line option, so tests get it unless they
        // choose another setting.
        settings->displayResolutionDialog = 1;
        GetManagerContext().SetManager(kManagerPlayerSettings, settings);
        PlayerPrefs::DeleteAll();
        SetSelectorCommandLine({});
        ResetDisplayTable();
    }
    void TearDown() override
    {
        // Still null when the test never called Dialog().
        if (library != nullptr)
            dlclose(library);
        ReleaseScreenSelectorLists();
        PlayerPrefs::DeleteAll();
        // The slot is emptied before the object is deleted, so the manager table never points at
        // freed settings.
        GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
        DeleteObject(settings);
        ReleaseDataFolderCache();
        std::filesystem::remove_all(root);
        if (createdFileSystem)
            DestroyVirtualFileSystem();
        PlatformInputTest::TearDown();
    }
    std::string LibraryPath() const { return root + "/game_Data/Plugins/x86_64/ScreenSelector.so"; }
    // The dialog's record; the library stays open for the test (each test's copy is
    // another library with a fresh record).
    DialogRecord& Dialog()
    {
        // Opened on first use and not in SetUp, so a test can delete the library file before
        // anything has loaded it.
        if (library == nullptr)
            library = dlopen(LibraryPath().c_str(), RTLD_NOW);
        EXPECT_NE(nullptr, library) << dlerror();
        // The library exports a function that returns the address of its record, so the symbol is
        // cast to a function pointer and called, not read as data.
        auto record = reinterpret_cast<DialogRecord* (*)()>(dlsym(library, "quarn_test_screen_selector_record"));
        return *record();
    }
    std::string root;
    PlayerSettings* settings = nullptr;
    void* library = nullptr;
    bool createdFileSystem = false;
};
} // namespace

TEST_F(ScreenSelectorTest, TheDialogGetsItsPathsAndOneResolutionListPerDisplay)
{
    // Taken before the dialog is shown. The handle held here keeps the library and its record in
    // memory after the code under test has finished with its own.
    DialogRecord& dialog = Dialog();
    // One more than the displays offered, so the dialog also asks for the list of display 3, which
    // must be null.
    dialog.displaysToRead = 4;
    EXPECT_TRUE(ShowScreenSelectorWith(kThreeDisplays));
    ASSERT_EQ(1, dialog.windowRuns);
    // dlopen gives the same handle for a file that is already open, so equal handles show that the
    // dialog was passed the library from the game's plug-in folder.
    EXPECT_EQ(library, dialog.library);
    EXPECT_STREQ("Tidal Gate Configuration", dialog.title);
    EXPECT_EQ(root + "/game_Data/Resources/QuarnPlayer.png", dialog.icon);
    EXPECT_EQ(root + "/game_Data/ScreenSelector.png", dialog.banner);
    // Each list holds only sizes that fit its own desktop; none for an unreadable one,
    // and nothing past the displays offered.
    for (size_t display : {size_t(0), size_t(2)})
    {
        const std::vector<Size> sizes = Sizes(dialog.resolutions[display]);
        ASSERT_FALSE(sizes.empty()) << display;
        // Staying within the desktop is not enough: the desktop's own size must be among those
        // offered.
        bool largest = false;
        for (const Size& size : sizes)
        {
            EXPECT_LE(size.width, kDesktops[display].width) << display;
            EXPECT_LE(size.height, kDesktops[display].height) << display;
            largest = largest || (size.width == kDesktops[display].width && size.height == kDesktops[display].height);
        }
        EXPECT_TRUE(largest) << display;
    }
    EXPECT_LT(Sizes(dialog.resolutions[2]).size(), Sizes(dialog.resolutions[0]).size());
    // The unreadable display still gets a list, just an empty one, while the index past the last
    // display gets a null pointer.
    ASSERT_NE(nullptr, dialog.resolutions[1]);
    EXPECT_TRUE(Sizes(dialog.resolutions[1]).empty());
    EXPECT_EQ(nullptr, dialog.resolutions[3]);

    // Without a filled display table the names come from the displays, cut as the
    // table cuts them.
    ASSERT_EQ(3, dialog.displayNameCount);
    EXPECT_STREQ("Main", dialog.displayNameTexts[0]);
    // The cut leaves 31 characters.
    EXPECT_STREQ("A display name of exactly forty", dialog.displayNameTexts[1]);
    EXPECT_STREQ("", dialog.displayNameTexts[2]);
    // Saving the monitor released them.
    EXPECT_EQ(dialog.displayNames->first, dialog.displayNames->last);
}

TEST_F(ScreenSelectorTest, TheSavedResolutionIsTheClosestOfferedSize)
{
    // 16:9 only: the last display (1280 x 1024) offers 854 x 480 ... 1280 x 720.
    settings->m_SupportedAspectRatios = AspectRatios{false, false, false, true, false};
    // 1300 x 800 is not an offered size, so even the default has to be matched to the list.
    settings->defaultScreenWidth = 1300;
    settings->defaultScreenHeight = 800;
    settings->defaultIsFullScreen = true;
    // Worked for the second case: 1000 x 700 differs from 1024 x 576 by 24 + 124 = 148, from 1136
    // x 640 by 136 + 60 = 196 and from 960 x 540 by 40 + 160 = 200, so 1024 x 576 is expected. The
    // windowed flag is the reverse of the fullscreen preference, so a saved 0 is expected as 1.
    const struct
    {
        int32_t savedWidth, savedHeight, savedFullscreen; // -1: nothing saved
        int32_t width, height;
        uint8_t windowed;
    } cases[] = {
        {-1, -1, -1, 1280, 720, 0},
        {1000, 700, 0, 1024, 576, 1},
        {1136, 640, 1, 1136, 640, 0},
    };
    DialogRecord& dialog = Dialog();
    for (const auto& entry : cases)
    {
        // Each case starts from empty preferences, so a size left by the previous one cannot
        // decide the result.
        PlayerPrefs::DeleteAll();
        if (entry.savedWidth >= 0)
        {
            PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Width"), entry.savedWidth);
            PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Height"), entry.savedHeight);
            PlayerPrefs::SetInt(EngineString("Screenmanager Is Fullscreen mode"), entry.savedFullscreen);
        }
        ShowScreenSelectorWith(kThreeDisplays);
        EXPECT_EQ(entry.width, dialog.savedWidth) << entry.savedWidth;
        EXPECT_EQ(entry.height, dialog.savedHeight) << entry.savedWidth;
        EXPECT_EQ(entry.windowed, dialog.savedWindowed) << entry.savedWidth;
    }
}

TEST_F(ScreenSelectorTest, TheChoicesGoToTheScreenQualityAndMonitorPreferences)
{
    DialogRecord& dialog = Dialog();
    dialog.saveWidth = 1280;
    dialog.saveHeight = 720;
    dialog.saveWindowed = 1;
    dialog.saveQuality = 3;
    dialog.saveMonitor = 1;
    PlayerPrefs::SetInt(EngineString("QuarnGraphicsQuality"), 2);
    ShowScreenSelectorWith(kThreeDisplays);
    // What was stored before, then what the dialog chose.
    EXPECT_EQ(2, dialog.savedQuality);
    // No monitor preference was stored, and the dialog is told 0 in that case.
    EXPECT_EQ(0, dialog.savedMonitor);
    EXPECT_EQ(1280, SelectorPref("Screenmanager Resolution Width"));
    EXPECT_EQ(720, SelectorPref("Screenmanager Resolution Height"));
    // The dialog speaks of windowed and the preference of fullscreen, so the chosen 1 is stored as
    // 0.
    EXPECT_EQ(0, SelectorPref("Screenmanager Is Fullscreen mode"));
    EXPECT_EQ(3, SelectorPref("QuarnGraphicsQuality"));
    EXPECT_EQ(1, SelectorPref("QuarnSelectMonitor"));
    // The quality names are one list, refilled on each call (no levels: empty).
    EXPECT_NE(nullptr, dialog.qualityNames[0]);
    // Both requests returned the same pointer, so a caller must not expect an earlier result to
    // keep its contents after a later call.
    EXPECT_EQ(dialog.qualityNames[0], dialog.qualityNames[1]);
    EXPECT_EQ(dialog.qualityNames[0]->first, dialog.qualityNames[0]->last);
}

// The dialog lists the quality levels by name, in level order.
TEST_F(ScreenSelectorTest, TheQualityListNamesEveryLevel)
{
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, quality);
    quality->Reset();
    quality->GetLevelsForWriting().resize_initialized(3, true);
    quality->GetLevelsForWriting()[0].name = EngineString("Fast");
    quality->GetLevelsForWriting()[1].name = EngineString("Good");
    quality->GetLevelsForWriting()[2].name = EngineString("A level named at some length");
    GameManagerTable& managers = GetManagerContext();
    // Whatever was in the slot is remembered and put back, leaving later tests the manager they
    // would have had.
    Object* const previous = managers.GetManagerOrNull(kManagerQualitySettings);
    managers.SetManager(kManagerQualitySettings, quality);
    DialogRecord& dialog = Dialog();
    ShowScreenSelectorWith(kThreeDisplays);
    // Restored before the delete so the slot does not refer to a dead object. The checks that
    // follow are still valid because they read the record's own copies of the names.
    managers.SetManager(kManagerQualitySettings, previous);
    DeleteObject(quality);
    ASSERT_EQ(3, dialog.qualityNameCount);
    EXPECT_STREQ("Fast", dialog.qualityNameTexts[0]);
    EXPECT_STREQ("Good", dialog.qualityNameTexts[1]);
    EXPECT_STREQ("A level named at some length", dialog.qualityNameTexts[2]);
}

TEST_F(ScreenSelectorTest, TheSettingDecidesWhetherTheDialogRunsAndTheBindingsApply)
{
    // Setting 0 hides the dialog even with the option, 1 shows it without the option, 2 shows it
    // only with the option, and 3 hides it even with the option.
    const struct
    {
        int32_t setting;
        bool option;
        bool shown;
    } cases[] = {
        {0, true, false},
        {1, false, true},
        {2, false, false},
        {2, true, true},
        {3, true, false},
    };
    DialogRecord& dialog = Dialog();
    const KeyCode space = KeyNameToKeyCode("space");
    for (const auto& entry : cases)
    {
        // The key is put back to "a" in each round. Otherwise the "space" applied by an earlier
        // round would look like a binding applied in this one.
        InputAxis& fire = input->GetAxes()[0];
        fire.m_PositiveKey = KeyNameToKeyCode("a");
        PlayerPrefs::SetString(EngineString("__Input Key Pos") + fire.GetName(), EngineString("space"));
        settings->displayResolutionDialog = entry.setting;
        SetSelectorCommandLine(entry.option ? std::vector<const char*>{"-show-screen-selector"} : std::vector<const char*>{});
        // The record lives through the whole loop and its counter keeps growing, so each round
        // compares with the count just before its call.
        const int32_t runs = dialog.windowRuns;
        // The result is true whether or not the dialog was shown, so it does not tell the two
        // apart.
        EXPECT_TRUE(ShowScreenSelectorWith(kThreeDisplays));
        EXPECT_EQ(entry.shown ? runs + 1 : runs, dialog.windowRuns) << entry.setting << entry.option;
        EXPECT_EQ(entry.shown, input->GetAxes()[0].m_PositiveKey == space) << entry.setting << entry.option;
    }
}

TEST_F(ScreenSelectorTest, AMissingDialogLibraryIsReportedAndTheBindingsStayApplied)
{
    // Dialog() must not be called in this test: it would try to load the file removed here.
    std::filesystem::remove(LibraryPath());
    InputAxis& fire = input->GetAxes()[0];
    PlayerPrefs::SetString(EngineString("__Input Key Pos") + fire.GetName(), EngineString("space"));
    InputLogCapture log;
    EXPECT_TRUE(ShowScreenSelectorWith(kThreeDisplays));
    // The text after the colon comes from the system's loader and varies, so only the part before
    // it is compared.
    EXPECT_TRUE(log.Contains("Error loading " + LibraryPath() + ": ")) << log.Text();
    EXPECT_EQ(KeyNameToKeyCode("space"), input->GetAxes()[0].m_PositiveKey);
}

TEST_F(ScreenSelectorTest, SavedBindingsReplaceOnlyTheFieldsThatParse)
{
    dynamic_array<InputAxis>& axes = input->GetAxes();
    axes.clear();
    axes.push_back(InputAxis("Fire1"));
    axes.back().SetButtonAxis(KeyNameToKeyCode("left ctrl"), KeyNameToKeyCode("mouse 0"));
    axes.push_back(InputAxis("Joy"));
    axes.back().SetJoystickAxis(3);
    axes.back().joyNum = 1;
    axes.push_back(InputAxis("Mouse X"));
    axes.back().SetMouseAxis(0);
    // Each key is a fixed prefix followed by the axis name, and the joystick prefixes end in a
    // space while the key prefixes do not. An empty text, an unknown key name and "x2" leave the
    // fields at mouse 0, 0 and 3. The mouse axis ignores its stored key although "space" is a
    // valid name.
    const struct
    {
        const char* key;
        const char* value;
    } saved[] = {
        {"__Input Key PosFire1", "space"},
        {"__Input Key Alt PosFire1", ""},
        {"__Input Key NegFire1", "no such key"},
        {"__Input Joystick Number Joy", "2"},
        {"__Input Joystick Axis Joy", "x2"},
        {"__Input Key PosMouse X", "space"},
    };
    for (const auto& entry : saved)
        PlayerPrefs::SetString(EngineString(entry.key), EngineString(entry.value));
    ApplySavedInputBindings();
    EXPECT_EQ(KeyNameToKeyCode("space"), axes[0].m_PositiveKey);
    EXPECT_EQ(KeyNameToKeyCode("mouse 0"), axes[0].m_AltPositiveKey);
    EXPECT_EQ(0, axes[0].m_NegativeKey);
    EXPECT_EQ(2, axes[1].joyNum);
    EXPECT_EQ(3, axes[1].axis);
    EXPECT_EQ(0, axes[2].m_PositiveKey);
}

TEST_F(ScreenSelectorTest, InputRowsListEachSideOfTheConfigurableAxes)
{
    dynamic_array<InputAxis>& axes = input->GetAxes();
    axes.clear();
    axes.push_back(InputAxis("Fire1"));
    axes.back().SetButtonAxis(KeyNameToKeyCode("left ctrl"), KeyNameToKeyCode("mouse 1"));
    axes.push_back(InputAxis("Mouse X"));
    axes.back().SetMouseAxis(0);
    axes.push_back(InputAxis("Horizontal"));
    // The arguments run negative, positive, alternate negative, alternate positive, which is why
    // "left" and "mouse 2" land together in the (-) row.
    axes.back().SetKeyAxis(KeyNameToKeyCode("left"), KeyNameToKeyCode("right"), KeyNameToKeyCode("mouse 2"), 0);
    axes.push_back(InputAxis("Joy"));
    axes.back().SetJoystickAxis(4);
    axes.back().joyNum = 2;
    DialogRecord& dialog = Dialog();
    ShowScreenSelectorWith(kThreeDisplays);
    // A button axis takes one row, a mouse axis none, a key axis two with the positive side first,
    // and a joystick axis one: 1 + 0 + 2 + 1 = 4. Mouse buttons 1 and 2 appear under readable
    // names, and a missing alternate is an empty text.
    const char* const expected[4][3] = {
        {"Fire1", "left ctrl", "Right Mouse"},
        {"Horizontal (+)", "right", ""},
        {"Horizontal (-)", "left", "Middle Mouse"},
        {"Joy", "joystick 2 axis 4", ""},
    };
    for (int row = 0; row < 4; ++row)
        for (int text = 0; text < 3; ++text)
            EXPECT_STREQ(expected[row][text], dialog.rowTexts[row][text]) << row << " " << text;
}

namespace
{
// The events as the window system hands them over: pushed, then polled back.
PlatformEvent PolledEvent(const SDL_Event& pushed)
{
    // Pumping first brings waiting system events into the queue, so the flush removes those as
    // well.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // SDL_PushEvent takes a pointer to a non-const event, so the caller's event is copied.
    SDL_Event copy = pushed;
    EXPECT_EQ(1, SDL_PushEvent(&copy)) << SDL_GetError();
    PlatformEvent event = {};
    // The window system may queue events of its own meanwhile: the pushed one is the
    // first of its type.
    for (int i = 0; i < 16; ++i)
        if (PollPlatformEvent(event) && event.GetType() == pushed.type)
            return event;
    ADD_FAILURE() << "event " << pushed.type << " not polled back";
    return PlatformEvent{};
}

SDL_Event KeyDown(int32_t sym)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    // Only the key symbol is filled in. The scancode stays 0, so the capture has to work from the
    // symbol.
    event.key.keysym.sym = sym;
    return event;
}

SDL_Event MouseDown(uint8_t button)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.state = SDL_PRESSED;
    event.button.button = button;
    return event;
}

SDL_Event ControllerButton(uint8_t button)
{
    SDL_Event event = {};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    // Device 5 here is expected as joystick 6 in the results, since joystick numbers in bindings
    // are one higher than SDL's id.
    event.cbutton.which = 5;
    event.cbutton.button = button;
    event.cbutton.state = SDL_PRESSED;
    return event;
}

SDL_Event ControllerAxis(uint8_t axis, int16_t value)
{
    SDL_Event event = {};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = 5;
    event.caxis.axis = axis;
    event.caxis.value = value;
    return event;
}
} // namespace

TEST_F(ScreenSelectorTest, ACaptureTakesTheFirstEventThatFitsTheRow)
{
    typedef InputCaptureResult R;
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    // SDL numbers the middle button 2 and the right one 3, but the key codes go the other way:
    // right is 324 and middle 325. Controller Y is SDL button 3 and becomes 330 + 3 = 333. Axis
    // numbers are remapped too: SDL's right stick Y, 3, becomes 4, and its left trigger, 4,
    // becomes 2. The last two cases sit on the threshold: -16384 is still too small a movement and
    // -16385 is enough.
    const struct
    {
        const char* what;
        SDL_Event event;
        bool joystickRow;
        R::Kind kind;
        int32_t key, joystick, axis;
    } cases[] = {
        {"key", KeyDown(SDLK_a), false, R::kKey, KeyNameToKeyCode("a"), 0, 0},
        {"escape on a key row", KeyDown(SDLK_ESCAPE), false, R::kKey, 27, 0, 0},
        {"right mouse", MouseDown(SDL_BUTTON_RIGHT), false, R::kKey, 324, 0, 0},
        {"middle mouse", MouseDown(SDL_BUTTON_MIDDLE), false, R::kKey, 325, 0, 0},
        {"mouse 4", MouseDown(4), false, R::kKey, 327, 0, 0},
        {"controller Y", ControllerButton(SDL_CONTROLLER_BUTTON_Y), false, R::kKey, 333, 0, 0},
        {"d-pad on a key row", ControllerButton(SDL_CONTROLLER_BUTTON_DPAD_UP), false, R::kKeepPolling, 0, 0, 0},
        {"stick on a key row", ControllerAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767), false, R::kKeepPolling, 0, 0, 0},
        {"quit", quit, false, R::kCancel, 0, 0, 0},
        {"escape on a joystick row", KeyDown(SDLK_ESCAPE), true, R::kCancel, 0, 0, 0},
        {"key on a joystick row", KeyDown(SDLK_a), true, R::kKeepPolling, 0, 0, 0},
        {"mouse on a joystick row", MouseDown(SDL_BUTTON_LEFT), true, R::kKeepPolling, 0, 0, 0},
        {"controller A on a joystick row", ControllerButton(SDL_CONTROLLER_BUTTON_A), true, R::kKeepPolling, 0, 0, 0},
        {"d-pad up", ControllerButton(SDL_CONTROLLER_BUTTON_DPAD_UP), true, R::kJoystickAxis, 0, 6, 7},
        {"d-pad left", ControllerButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT), true, R::kJoystickAxis, 0, 6, 6},
        {"right stick down", ControllerAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767), true, R::kJoystickAxis, 0, 6, 4},
        {"left trigger pulled", ControllerAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384), true, R::kJoystickAxis, 0, 6, 2},
        {"small movement", ControllerAxis(SDL_CONTROLLER_AXIS_LEFTX, -16384), true, R::kKeepPolling, 0, 0, 0},
        {"moved left", ControllerAxis(SDL_CONTROLLER_AXIS_LEFTX, -16385), true, R::kJoystickAxis, 0, 6, 0},
    };
    for (const auto& entry : cases)
    {
        const InputCaptureResult result = InterpretCaptureEvent(PolledEvent(entry.event), entry.joystickRow);
        EXPECT_EQ(entry.kind, result.kind) << entry.what;
        // Only the fields that belong to the result's kind are compared; the zeros elsewhere in
        // the table are fillers, not expected values.
        if (result.kind == R::kKey)
        {
            EXPECT_EQ(entry.key, result.key) << entry.what;
        }
        if (result.kind == R::kJoystickAxis)
        {
            EXPECT_EQ(entry.joystick, result.joystick) << entry.what;
            EXPECT_EQ(entry.axis, result.axis) << entry.what;
        }
    }
}

TEST_F(ScreenSelectorTest, ACapturedBindingGoesIntoTheAxisAndThePreferences)
{
    dynamic_array<InputAxis>& axes = input->GetAxes();
    axes.clear();
    axes.push_back(InputAxis("Horizontal"));
    axes.back().SetKeyAxis(KeyNameToKeyCode("left"), KeyNameToKeyCode("right"), KeyNameToKeyCode("a"), KeyNameToKeyCode("d"));
    axes.push_back(InputAxis("Joy"));
    axes.back().SetJoystickAxis(1);
    InputCaptureResult mouse;
    mouse.kind = InputCaptureResult::kKey;
    // The key code that is stored under the name "mouse 1".
    mouse.key = 324;
    // Row 0: Horizontal's positive side; all four key names are written.
    EXPECT_TRUE(StoreInputCapture(0, false, mouse));
    EXPECT_EQ(324, axes[0].m_PositiveKey);
    // Only the first name is new. The other three are the axis's existing keys, written out with
    // it.
    const struct
    {
        const char* key;
        const char* name;
    } stored[] = {
        {"__Input Key PosHorizontal", "mouse 1"},
        {"__Input Key NegHorizontal", "left"},
        {"__Input Key Alt PosHorizontal", "d"},
        {"__Input Key Alt NegHorizontal", "a"},
    };
    for (const auto& entry : stored)
        EXPECT_STREQ(entry.name, PlayerPrefs::GetString(EngineString(entry.key)).c_str()) << entry.key;
    // Row 1, alternate: the negative side's alternate key.
    EXPECT_TRUE(StoreInputCapture(1, true, mouse));
    EXPECT_EQ(324, axes[0].m_AltNegativeKey);
    // The alternate flag picks which key of the side changes, so the side's main key must still be
    // "left".
    EXPECT_EQ(KeyNameToKeyCode("left"), axes[0].m_NegativeKey);

    InputCaptureResult stick;
    stick.kind = InputCaptureResult::kJoystickAxis;
    stick.joystick = 2;
    stick.axis = 4;
    // Rows 0 and 1 are the two sides of Horizontal, so row 2 is Joy. The alternate flag is set on
    // purpose: a joystick axis has one binding, and it is stored all the same.
    EXPECT_TRUE(StoreInputCapture(2, true, stick));
    EXPECT_EQ(2, axes[1].joyNum);
    EXPECT_EQ(4, axes[1].axis);
    // Joystick numbers are kept as text, like the key names, and so are read with GetString.
    EXPECT_STREQ("2", PlayerPrefs::GetString(EngineString("__Input Joystick Number Joy")).c_str());
    EXPECT_STREQ("4", PlayerPrefs::GetString(EngineString("__Input Joystick Axis Joy")).c_str());

    InputCaptureResult cancel;
    cancel.kind = InputCaptureResult::kCancel;
    EXPECT_FALSE(StoreInputCapture(0, false, cancel));
    // The two axes give three rows, so row 3 is the first that does not exist. It is refused like
    // a cancel, and neither changes the axis.
    EXPECT_FALSE(StoreInputCapture(3, false, mouse));
    EXPECT_EQ(324, axes[0].m_PositiveKey);
}

TEST_F(ScreenSelectorTest, InputQueuedBeforeThePromptDoesNotCount)
{
    dynamic_array<InputAxis>& axes = input->GetAxes();
    axes.clear();
    axes.push_back(InputAxis("Fire1"));
    axes.back().SetButtonAxis(KeyNameToKeyCode("left ctrl"), 0);
    // The key pressed before the prompt is dropped; the quit that follows cancels.
    SDL_Event key = KeyDown(SDLK_a);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    // Both events are already queued when the capture starts. The key must be dropped and the quit
    // must survive, and that quit also ends the wait for input.
    ASSERT_EQ(1, SDL_PushEvent(&key));
    ASSERT_EQ(1, SDL_PushEvent(&quit));
    EXPECT_FALSE(CaptureInputBinding(0, false));
    EXPECT_EQ(KeyNameToKeyCode("left ctrl"), axes[0].m_PositiveKey);
    // A cancelled capture writes no preference either, not even the binding the axis already had.
    EXPECT_FALSE(PlayerPrefs::HasKey(EngineString("__Input Key PosFire1")));
    // A row without an axis opens nothing.
    EXPECT_FALSE(CaptureInputBinding(5, false));
}

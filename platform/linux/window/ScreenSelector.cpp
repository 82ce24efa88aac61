/*
 * Shows a settings dialog, kept in a separately loaded library, and serves as its data side.
 * ShowScreenSelectorWith decides whether the dialog is due, applies saved key bindings, loads the
 * library, registers plain function callbacks and fills the resolution lists before it opens the
 * window. The callbacks then read and write PlayerPrefs and hand out pointers to lists in
 * file-level statics, which stay owned here. Rebinding a key opens a small prompt window, polls
 * events until one fits, and stores the result both in the live InputAxis and in the preferences.
 * ApplySavedInputBindings reads those same preferences back.
 */
#include "platform/linux/window/ScreenSelector.h"

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/input/Joysticks.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// The list layout the dialog library reads: first element, one past the last, end of
// the reserved storage. The storage is the player's (malloc'd), grown by doubling.
template<class T>
struct SelectorList
{
    // The used elements run from first up to but not including last. Three null pointers are the
    // valid empty list, which is how the statics below start.
    T* first;
    T* last;
    T* reserved;
};
// The size does not depend on T, so checking one instance covers the others: three pointers of 8
// bytes each.
static_assert(sizeof(SelectorList<int>) == 24, "the dialog reads three pointers");

template<class T>
size_t SelectorListSize(const SelectorList<T>& list)
{
    // Gives 0 for the all-null list as well, since the difference of two null pointers is 0.
    return size_t(list.last - list.first);
}

// Elements are moved by realloc as raw bytes, so T must be trivially copyable. A push may move the
// storage, which makes pointers to elements taken earlier invalid.
template<class T>
void SelectorListPush(SelectorList<T>& list, const T& value)
{
    // Also true for the all-null list, so the first push allocates. The capacity goes 0, 4, 8, 16:
    // the fifth push finds 4 of 4 used and reserves 8.
    if (list.last == list.reserved)
    {
        const size_t size = SelectorListSize(list);
        const size_t capacity = size == 0 ? 4 : size * 2;
        T* storage = static_cast<T*>(realloc(static_cast<void*>(list.first), capacity * sizeof(T)));
        // A failed realloc keeps the old block, so the list stays as it was and the value is not
        // added.
        if (storage == nullptr)
            return;
        // All three pointers are set again because the block may have moved; last is rebuilt from
        // the size taken before the call.
        list.first = storage;
        list.last = storage + size;
        list.reserved = storage + capacity;
    }
    *list.last++ = value;
}

// Frees only the array itself. Elements that own memory (texts, inner lists) must be released
// before this. The reset to null makes a second call harmless and lets the list be filled again.
template<class T>
void SelectorListFree(SelectorList<T>& list)
{
    free(static_cast<void*>(list.first));
    list = SelectorList<T>{nullptr, nullptr, nullptr};
}

// Carries no refresh rate, so that part of a Resolution is dropped when the lists are built.
struct SelectorResolution
{
    int32_t width;
    int32_t height;
};
static_assert(sizeof(SelectorResolution) == 8, "the dialog reads pairs of 32-bit values");

typedef SelectorList<SelectorResolution> ResolutionList;
typedef SelectorList<char*> TextList;

// The position in the outer list is the display index, and each inner list owns its own storage.
SelectorList<ResolutionList> s_DisplayResolutions;
// The displays the dialog is offered; names come from here while the display table
// is not filled yet (the start-up fills it after the renderer is chosen).
DisplaySource s_SelectorDisplays = {};
// Working list that BuildDisplayResolutions clears and refills for each display. Afterwards it
// holds what the last display's round left, and SelectorGetSavedResolution searches that.
dynamic_array<Resolution>* s_Candidates = nullptr;
// The texts in this list and the next come from strdup or strndup and are released with free. The
// dialog receives only pointers to them.
TextList s_QualityNames;
TextList s_DisplayNames;

// Getter and saver callbacks share these keys. Changing a spelling makes choices that players have
// already stored unreachable.
const char kSelectorWidthKey[] = "Screenmanager Resolution Width";
const char kSelectorHeightKey[] = "Screenmanager Resolution Height";
const char kSelectorFullscreenKey[] = "Screenmanager Is Fullscreen mode";
const char kSelectorQualityKey[] = "QuarnGraphicsQuality";
const char kSelectorMonitorKey[] = "QuarnSelectMonitor";

// Empties the list but keeps its array for the next fill. Setting last back to first also keeps a
// second call from freeing the same texts again.
void ReleaseTexts(TextList& list)
{
    for (char** text = list.first; text != list.last; ++text)
        free(*text);
    list.last = list.first;
}

// Created on first use and kept until ReleaseScreenSelectorLists, which sets the pointer to null
// so that a later call creates a new one.
dynamic_array<Resolution>& Candidates()
{
    if (s_Candidates == nullptr)
        s_Candidates = QUARN_NEW(dynamic_array<Resolution>, kMemManager)(kMemManager);
    return *s_Candidates;
}

int32_t CurrentQualityLevel()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

// Input rows: every key or joystick axis gives a row for its positive side, and one
// right after it for its negative side when it has a negative button.
InputAxis* FindInputRowAxis(int32_t row, bool* negative)
{
    // Cleared before the first return, so a caller sees false for an unknown row too.
    if (negative != nullptr)
        *negative = false;
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || row < 0)
        return nullptr;
    // Number of the next row to hand out. With a key axis that has a negative key, a joystick axis
    // without one and a key axis without one, the rows are 0 and 1, then 2, then 3.
    int32_t next = 0;
    for (InputAxis& axis : input->GetAxes())
    {
        // Axes of other types take no row number, so a row is not an index into GetAxes().
        if (axis.type != InputAxis::kKeyOrMouseButton && axis.type != InputAxis::kJoystickAxis)
            continue;
        if (next++ == row)
            return &axis;
        // The key test comes first so that an axis without a negative key does not advance the
        // counter; otherwise the rows after it would shift by one.
        if (axis.m_NegativeKey != 0 && next++ == row)
        {
            if (negative != nullptr)
                *negative = true;
            return &axis;
        }
    }
    return nullptr;
}

// The buffer must have room for 8192 bytes: a text of 10000 bytes is cut to 8191 and the
// terminator follows. A null buffer is skipped.
void CopyRowText(char* buffer, const EngineString& text)
{
    if (buffer == nullptr)
        return;
    const size_t length = text.size() < 8191 ? text.size() : 8191;
    memcpy(buffer, text.c_str(), length);
    buffer[length] = '\0';
}

// 1
void SelectorGetInputRowTexts(int32_t row, char* name, char* primary, char* alternate)
{
    bool negative = false;
    const InputAxis* axis = FindInputRowAxis(row, &negative);
    if (axis == nullptr)
    {
        // An unknown row gives empty texts, so the caller does not read whatever its buffers held
        // before.
        CopyRowText(name, EngineString());
        CopyRowText(primary, EngineString());
        CopyRowText(alternate, EngineString());
        return;
    }
    CopyRowText(name, axis->GetDescriptiveName(negative));
    // A joystick row shows its axis in the primary column, while the alternate column still comes
    // from the key fields.
    if (axis->type == InputAxis::kJoystickAxis)
        CopyRowText(primary, JoystickAxisName(axis->joyNum, axis->axis));
    else
        CopyRowText(primary, KeyDisplayName(negative ? axis->m_NegativeKey : axis->m_PositiveKey));
    CopyRowText(alternate, KeyDisplayName(negative ? axis->m_AltNegativeKey : axis->m_AltPositiveKey));
}

// 2
uint8_t SelectorCaptureInputBinding(int32_t row, uint8_t alternate)
{
    // Blocks until the capture ends. The answer is 1 only when a binding was stored.
    return CaptureInputBinding(row, alternate != 0) ? 1 : 0;
}

// Writes all four keys even when just one has changed. The prefix and the axis name are joined
// without a space, so an axis named Fire1 uses "__Input Key PosFire1"; ApplySavedInputBindings
// must build the same key.
void StoreKeyPreferences(const InputAxis& axis)
{
    const EngineString& name = axis.GetName();
    PlayerPrefs::SetString(EngineString("__Input Key Pos") + name, KeyCodeToKeyName(axis.m_PositiveKey));
    PlayerPrefs::SetString(EngineString("__Input Key Neg") + name, KeyCodeToKeyName(axis.m_NegativeKey));
    PlayerPrefs::SetString(EngineString("__Input Key Alt Pos") + name, KeyCodeToKeyName(axis.m_AltPositiveKey));
    PlayerPrefs::SetString(EngineString("__Input Key Alt Neg") + name, KeyCodeToKeyName(axis.m_AltNegativeKey));
}

// 3
ResolutionList* SelectorGetDisplayResolutions(int32_t display)
{
    // Null for an index outside the lists. The pointer given otherwise refers into
    // s_DisplayResolutions and holds only until the lists are rebuilt or released.
    if (display < 0 || size_t(display) >= SelectorListSize(s_DisplayResolutions))
        return nullptr;
    return &s_DisplayResolutions.first[display];
}

// 4: the stored choice over the player settings' defaults, moved to the closest
// offered size (the first of equally close ones).
void SelectorGetSavedResolution(int32_t* width, int32_t* height, uint8_t* windowed)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    int32_t w = PlayerPrefs::GetInt(EngineString(kSelectorWidthKey), settings != nullptr ? settings->defaultScreenWidth : 0);
    int32_t h = PlayerPrefs::GetInt(EngineString(kSelectorHeightKey), settings != nullptr ? settings->defaultScreenHeight : 0);
    const int32_t fullscreen =
        PlayerPrefs::GetInt(EngineString(kSelectorFullscreenKey), settings != nullptr && settings->defaultIsFullScreen ? 1 : 0);
    const dynamic_array<Resolution>& candidates = Candidates();
    // A negative index means there is no match, and the stored or default size is then given
    // unchanged.
    const int32_t closest = FindClosestResolution(candidates, w, h);
    if (closest >= 0)
    {
        w = candidates[size_t(closest)].width;
        h = candidates[size_t(closest)].height;
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    // The preference stores full screen while the dialog asks for windowed, so the value is
    // inverted: a stored 1 gives 0. SelectorSaveResolution inverts it back.
    if (windowed != nullptr)
        *windowed = fullscreen == 0 ? 1 : 0;
}

// 5
void SelectorSaveResolution(int32_t width, int32_t height, uint8_t windowed)
{
    PlayerPrefs::SetInt(EngineString(kSelectorWidthKey), width);
    PlayerPrefs::SetInt(EngineString(kSelectorHeightKey), height);
    PlayerPrefs::SetInt(EngineString(kSelectorFullscreenKey), windowed != 0 ? 0 : 1);
}

// 6: a copy of every quality level's name, in level order (none without quality
// settings).
TextList* SelectorGetQualityLevelNames()
{
    // Frees the texts of the previous call, so pointers the dialog took from that call end here.
    ReleaseTexts(s_QualityNames);
    if (const QualitySettings* quality = GetQualitySettingsPtr())
        for (const EngineString& name : quality->GetLevelNames())
            SelectorListPush(s_QualityNames, strdup(name.c_str()));
    return &s_QualityNames;
}

// 7
int32_t SelectorGetSavedQualityLevel()
{
    // Without a stored choice the level now in force is offered, or 0 without quality settings.
    return PlayerPrefs::GetInt(EngineString(kSelectorQualityKey), CurrentQualityLevel());
}

// 8
void SelectorSaveQualityLevel(int32_t level)
{
    PlayerPrefs::SetInt(EngineString(kSelectorQualityKey), level);
    // Saving also frees the names, so they must be fetched again before further use.
    ReleaseTexts(s_QualityNames);
}

// 9
TextList* SelectorGetDisplayNames()
{
    // As with the quality names, the texts of an earlier call end here, and SelectorSaveMonitor
    // frees them as well.
    ReleaseTexts(s_DisplayNames);
    if (GetDisplayCount() > 0)
    {
        for (int32_t i = 0; i < GetDisplayCount(); ++i)
            if (const DisplayRecord* record = GetDisplayRecord(i))
                SelectorListPush(s_DisplayNames, strdup(record->name));
        return &s_DisplayNames;
    }
    // As the table would hold them: at most eight, each cut to 31 characters.
    const int32_t count = s_SelectorDisplays.count != nullptr ? s_SelectorDisplays.count() : 0;
    for (int32_t i = 0; i < count && i < kMaxDisplays; ++i)
    {
        const char* name = s_SelectorDisplays.name != nullptr ? s_SelectorDisplays.name(i) : nullptr;
        // A display without a name still adds an empty text, so that positions in the list keep
        // matching display indexes.
        SelectorListPush(s_DisplayNames, strndup(name != nullptr ? name : "", sizeof(DisplayRecord::name) - 1));
    }
    return &s_DisplayNames;
}

// 10
int32_t SelectorGetSavedMonitor()
{
    return PlayerPrefs::GetInt(EngineString(kSelectorMonitorKey), 0);
}

// 11
void SelectorSaveMonitor(int32_t monitor)
{
    PlayerPrefs::SetInt(EngineString(kSelectorMonitorKey), monitor);
    ReleaseTexts(s_DisplayNames);
}

// The order and types here form the binary contract with the library. The compiler checks our
// callbacks against this type, but nothing checks the type against the function dlsym finds, so
// both sides must change together.
typedef void (*SetupCallbacksFunction)(void (*)(int32_t, char*, char*, char*), uint8_t (*)(int32_t, uint8_t),
    ResolutionList* (*)(int32_t), void (*)(int32_t*, int32_t*, uint8_t*), void (*)(int32_t, int32_t, uint8_t),
    TextList* (*)(), int32_t (*)(), void (*)(int32_t), TextList* (*)(), int32_t (*)(), void (*)(int32_t));
typedef void (*LoadWindowFunction)(void* library, const char* title, const char* iconPath, const char* bannerPath);

// One list per display: the offered sizes that fit its desktop (none when the desktop
// mode cannot be read).
void BuildDisplayResolutions(const DisplaySource& displays)
{
    // The inner lists are freed first, since resetting last loses sight of them. The outer array
    // is kept for reuse.
    for (ResolutionList* list = s_DisplayResolutions.first; list != s_DisplayResolutions.last; ++list)
        SelectorListFree(*list);
    s_DisplayResolutions.last = s_DisplayResolutions.first;
    ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    const int32_t count = displays.count != nullptr ? displays.count() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        dynamic_array<Resolution>& candidates = Candidates();
        candidates.clear();
        ResolutionList list = {nullptr, nullptr, nullptr};
        int32_t width = 0;
        int32_t height = 0;
        int32_t refreshRate = 0;
        // The mode is read before the screen manager is tested, and a failure of either leaves
        // this display with an empty list.
        if (displays.desktopMode != nullptr && displays.desktopMode(i, width, height, refreshRate) && screen != nullptr)
        {
            // The list is built inside the screen manager, so it has to be copied out before the
            // next display's build replaces it.
            screen->BuildResolutionList(width, height);
            screen->GetResolutions(candidates);
            // Checks each size against this desktop once more. On 1920 x 1080, 1280 x 720 is kept
            // and 1920 x 1200 is left out because of its height.
            for (const Resolution& candidate : candidates)
                if (candidate.width <= width && candidate.height <= height)
                    SelectorListPush(list, SelectorResolution{candidate.width, candidate.height});
        }
        // Pushed even when empty, so that positions stay display indexes. The three pointers are
        // copied, and with them the outer list takes over the storage.
        SelectorListPush(s_DisplayResolutions, list);
    }
}

// Adapts the release function to the cleanup signature; the argument is not used.
void ReleaseScreenSelectorListsAtCleanup(void*)
{
    ReleaseScreenSelectorLists();
}

RegisterRuntimeInitializeAndCleanup s_ScreenSelectorListsRegistration(nullptr, ReleaseScreenSelectorListsAtCleanup);
} // namespace

bool ShowScreenSelector()
{
    // The third function is left null: the selector code calls only the count, desktop mode and
    // name functions.
    const DisplaySource displays = {GetVideoDisplayCount, GetDesktopDisplayMode, nullptr, GetDisplayName};
    return ShowScreenSelectorWith(displays);
}

// Answers true on every path. A library or symbol that cannot be found is only logged, and the
// dialog is then skipped.
bool ShowScreenSelectorWith(const DisplaySource& displays)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return true;
    const EngineString title = settings->productName + EngineString(" Configuration");
    const int32_t mode = settings->displayResolutionDialog;
    // Mode 1 shows the dialog, mode 2 only with the command-line argument, and other values never
    // do.
    if (mode != 1 && !(mode == 2 && HasCommandLineArgument(EngineString("show-screen-selector"))))
        return true;
    // Done before the dialog asks for its input rows, so that they show the player's saved
    // bindings and not the defaults.
    ApplySavedInputBindings();

    const EngineString dataFolder = GetDataFolder();
    const EngineString pluginFolder = AppendPathName(dataFolder, EngineString("Plugins/x86_64"));
    const EngineString bannerPath = AppendPathName(dataFolder, EngineString("ScreenSelector.png"));
    const EngineString iconPath = AppendPathName(dataFolder, EngineString("Resources/QuarnPlayer.png"));
    const EngineString libraryPath = AppendPathName(pluginFolder, EngineString("ScreenSelector.so"));
    // The library stays loaded: the dialog's code may still be referenced at exit.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW);
    // RTLD_NOW resolves the library's functions while loading, so a missing one is reported here
    // and not in the middle of the dialog.
    if (library == nullptr)
    {
        PrintToLog("Error loading %s: %s\n", libraryPath.c_str(), dlerror());
        return true;
    }
    const auto setup = reinterpret_cast<SetupCallbacksFunction>(dlsym(library, "SetupQuarnCallbacks"));
    if (setup == nullptr)
    {
        PrintToLog("Error looking up %s: %s\n", "SetupQuarnCallbacks", dlerror());
        return true;
    }
    setup(SelectorGetInputRowTexts, SelectorCaptureInputBinding, SelectorGetDisplayResolutions, SelectorGetSavedResolution,
        SelectorSaveResolution, SelectorGetQualityLevelNames, SelectorGetSavedQualityLevel, SelectorSaveQualityLevel,
        SelectorGetDisplayNames, SelectorGetSavedMonitor, SelectorSaveMonitor);
    const auto loadWindow = reinterpret_cast<LoadWindowFunction>(dlsym(library, "LoadScreenSelectorWindow"));
    if (loadWindow == nullptr)
    {
        PrintToLog("Error looking up %s: %s\n", "LoadScreenSelectorWindow", dlerror());
        return true;
    }
    // The callbacks read this copy and the lists built next, so both must be in place before the
    // window opens.
    s_SelectorDisplays = displays;
    BuildDisplayResolutions(displays);
    loadWindow(library, title.c_str(), iconPath.c_str(), bannerPath.c_str());
    return true;
}

// Translates one event and changes no state. An event that does not suit the kind of row leaves
// the default result, so the capture loop goes on polling.
InputCaptureResult InterpretCaptureEvent(const PlatformEvent& event, bool joystickRow)
{
    InputCaptureResult result;
    switch (event.GetType())
    {
        case PlatformEventType::kQuit:
            result.kind = InputCaptureResult::kCancel;
            break;
        case PlatformEventType::kKeyDown:
        {
            const KeyCode key = event.GetKeyCode();
            if (!joystickRow)
            {
                // On a key row escape is bound like any other key; there only a quit event
                // cancels. Joystick rows take no keys, which leaves escape free to cancel.
                result.kind = InputCaptureResult::kKey;
                result.key = key;
            }
            else if (key == 27)
            {
                result.kind = InputCaptureResult::kCancel;
            }
            break;
        }
        case PlatformEventType::kMouseButtonDown:
            if (!joystickRow)
            {
                const uint8_t button = event.GetMouseButton();
                result.kind = InputCaptureResult::kKey;
                // Key codes run left, right, middle, so these three are mapped one by one. Other
                // buttons add their own number: button 5 becomes kMouseButton0 + 5.
                result.key = button == PlatformMouseButton::kLeft    ? kMouseButton0
                             : button == PlatformMouseButton::kRight ? kMouseButton0 + 1
                             : button == PlatformMouseButton::kMiddle ? kMouseButton0 + 2
                                                                      : kMouseButton0 + button;
            }
            break;
        case PlatformEventType::kControllerButtonDown:
        {
            const int32_t button = event.GetControlIndex();
            // The directional pad counts as an axis, so it answers joystick rows and is ignored on
            // key rows.
            if (IsDpadButton(button))
            {
                if (joystickRow)
                {
                    result.kind = InputCaptureResult::kJoystickAxis;
                    result.axis = ControllerAxisToJoystickAxis(button);
                    // Joystick numbers are stored from 1 up: device 0 becomes joystick 1.
                    result.joystick = event.GetDevice() + 1;
                }
            }
            else if (!joystickRow && button >= 0 && button <= 10)
            {
                result.kind = InputCaptureResult::kKey;
                result.key = kJoystickButton0 + ControllerButtonToJoystickButton(button);
            }
            break;
        }
        case PlatformEventType::kControllerAxisMotion:
        {
            const int32_t value = event.GetAxisValue();
            // The stick must pass about half of its 16-bit range, so slight drift does not bind an
            // axis: 16383 is ignored and 16384 counts. Both directions give the same axis, as the
            // sign is not kept.
            if (joystickRow && (value < -16384 || value > 16383))
            {
                result.kind = InputCaptureResult::kJoystickAxis;
                result.axis = ControllerAxisToJoystickAxis(event.GetControlIndex());
                result.joystick = event.GetDevice() + 1;
            }
            break;
        }
        default:
            break;
    }
    return result;
}

// Looks the row up again by number, so the axes must not be reordered between the prompt and this
// call. A cancelled capture changes nothing and answers false.
bool StoreInputCapture(int32_t row, bool alternate, const InputCaptureResult& result)
{
    bool negative = false;
    InputAxis* axis = FindInputRowAxis(row, &negative);
    if (axis == nullptr)
        return false;
    if (result.kind == InputCaptureResult::kKey)
    {
        KeyCode& field = negative ? (alternate ? axis->m_AltNegativeKey : axis->m_NegativeKey)
                                  : (alternate ? axis->m_AltPositiveKey : axis->m_PositiveKey);
        // The reference points into the live axis, so the new key takes effect at once. It must be
        // set before StoreKeyPreferences, which reads the keys from the axis.
        field = result.key;
        StoreKeyPreferences(*axis);
        return true;
    }
    if (result.kind == InputCaptureResult::kJoystickAxis)
    {
        // A joystick axis has one device and one axis number, so the negative side and the
        // alternate column play no part here.
        axis->joyNum = result.joystick;
        axis->axis = result.axis;
        // Written as decimal text because ApplySavedInputBindings reads these values back as
        // strings.
        PlayerPrefs::SetString(EngineString("__Input Joystick Number ") + axis->GetName(), FormatString("%d", result.joystick));
        PlayerPrefs::SetString(EngineString("__Input Joystick Axis ") + axis->GetName(), FormatString("%d", result.axis));
        return true;
    }
    return false;
}

bool CaptureInputBinding(int32_t row, bool alternate)
{
    bool negative = false;
    const InputAxis* axis = FindInputRowAxis(row, &negative);
    if (axis == nullptr)
        return false;
    const bool joystickRow = axis->type == InputAxis::kJoystickAxis;
    const EngineString name = axis->GetDescriptiveName(negative);
    const EngineString prompt = joystickRow ? FormatString("Move the joystick axis for %s or press escape", name.c_str())
                                            : FormatString("Press a button or key for %s", name.c_str());
    SDL_Window* window = CreateCenteredWindow(prompt.c_str(), 640, 480);
    // The prompt text is the window title; the renderer only fills the window with a plain colour.
    // Without a renderer the capture still runs.
    if (SDL_Renderer* renderer = window != nullptr ? CreateWindowRenderer(window) : nullptr)
    {
        SetRenderDrawColor(renderer, 255, 0, 255, 255);
        RenderClear(renderer);
        RenderPresent(renderer);
    }
    // The size of an event is known only through a call, hence the heap buffer. If the allocation
    // fails, the loop is skipped and nothing is stored.
    PlatformEvent* event = static_cast<PlatformEvent*>(malloc(GetPlatformEventSize()));
    // Only input that comes after the prompt counts.
    PumpPlatformEventQueue();
    // The pump has to come first, so that pending input is already in the queue when it is
    // flushed. Only these four types are dropped; a waiting quit event still cancels the capture.
    for (uint32_t type : {PlatformEventType::kKeyDown, PlatformEventType::kMouseButtonDown, PlatformEventType::kControllerButtonDown,
             PlatformEventType::kControllerAxisMotion})
        FlushPlatformEvents(type);
    InputCaptureResult result;
    while (event != nullptr && result.kind == InputCaptureResult::kKeepPolling)
    {
        if (!PollPlatformEvent(*event))
            continue;
        // This loop takes events off the queue itself, so a controller connected during the prompt
        // has to be handled here.
        if (event->GetType() == PlatformEventType::kControllerDeviceAdded)
            HandleControllerAdded(*event);
        else
            result = InterpretCaptureEvent(*event, joystickRow);
    }
    free(event);
    if (window != nullptr)
        DestroyWindow(window);
    return StoreInputCapture(row, alternate, result);
}

// Values that are missing or unusable leave the axis as it is, so the project's defaults remain
// for them.
void ApplySavedInputBindings()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    for (InputAxis& axis : input->GetAxes())
    {
        const EngineString& name = axis.GetName();
        if (axis.type == InputAxis::kKeyOrMouseButton)
        {
            // Each entry pairs a preference prefix with a reference to the axis field, so
            // assigning through the table writes to the axis itself.
            const struct
            {
                const char* prefix;
                KeyCode& field;
            } keys[] = {
                {"__Input Key Pos", axis.m_PositiveKey},
                {"__Input Key Neg", axis.m_NegativeKey},
                {"__Input Key Alt Pos", axis.m_AltPositiveKey},
                {"__Input Key Alt Neg", axis.m_AltNegativeKey},
            };
            for (const auto& key : keys)
            {
                const KeyCode code = KeyNameToKeyCode(PlayerPrefs::GetString(EngineString(key.prefix) + name));
                // Code 0 stands for no usable key name and keeps the present key.
                if (code != 0)
                    key.field = code;
            }
        }
        else if (axis.type == InputAxis::kJoystickAxis)
        {
            // Unlike the key prefixes, these end in a space, as in StoreInputCapture: "__Input
            // Joystick Axis Horizontal" for an axis named Horizontal.
            const struct
            {
                const char* prefix;
                int32_t& field;
            } numbers[] = {
                {"__Input Joystick Number ", axis.joyNum},
                {"__Input Joystick Axis ", axis.axis},
            };
            for (const auto& number : numbers)
            {
                const EngineString text = PlayerPrefs::GetString(EngineString(number.prefix) + name);
                // An optional sign, then digits only.
                const char* digits = text.c_str() + (text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0);
                // strtol alone would turn an empty text into 0 and "3x" into 3. Here "-1" and "12"
                // pass, while an empty text, "+" and "3x" are skipped.
                if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits))
                    continue;
                number.field = int32_t(strtol(text.c_str(), nullptr, 10));
            }
        }
    }
}

// Contents go before the arrays that point to them. Each list ends in its all-null state, so the
// dialog can be prepared again afterwards.
void ReleaseScreenSelectorLists()
{
    for (ResolutionList* list = s_DisplayResolutions.first; list != s_DisplayResolutions.last; ++list)
        SelectorListFree(*list);
    SelectorListFree(s_DisplayResolutions);
    ReleaseTexts(s_QualityNames);
    SelectorListFree(s_QualityNames);
    ReleaseTexts(s_DisplayNames);
    SelectorListFree(s_DisplayNames);
    QuarnDelete(s_Candidates, kMemManager);
    // Without this, Candidates() would return the deleted list instead of creating a new one.
    s_Candidates = nullptr;
}

/*
 * Reports one keyboard and one mouse to the native input system and turns window events into its
 * input records. The report functions store the ids they get, and the forwarding functions stamp
 * those ids on what they queue, so the devices must be reported before events are forwarded.
 * Reporting the keyboard also fills the table that turns SDL scan codes into native key indices.
 * Records carry the time of the event itself.
 */
#include "platform/linux/input/NativeKeyboardMouse.h"

#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/utilities/UTF8.h"

#include <cstring>

namespace
{
// Zero until the device is reported, and again after ForgetNativeKeyboardMouseDevices. Forwarding
// does not check for it.
int32_t s_KeyboardId = 0;
int32_t s_MouseId = 0;

constexpr int32_t kScanCodeCount = 512;
// Indexed by scan code; 0 means no native key. It is filled by ReportKeyboardDevice, so before
// that each code maps to 0.
int32_t s_KeyIndex[kScanCodeCount] = {};

// SDL scan code ranges and the native key indices they map to, the first index of a
// range counting up with it.
struct KeyRange
{
    int32_t firstScanCode;
    int32_t lastScanCode;
    int32_t firstIndex;
};
// Both ends of a range are included: scan code 6 lies in the first one and gives 97 + (6 - 4) =
// 99, the letter c. The digit 0 needs its own entry because its scan code follows 9 while its
// index precedes 1. Codes must stay below kScanCodeCount, since filling the table does not check
// them, and if ranges overlapped the later one would win.
constexpr KeyRange kKeyRanges[] = {
    {4, 29, 97},     // a to z
    {30, 38, 49},    // 1 to 9
    {39, 39, 48},    // 0
    {40, 40, 13},    // return
    {41, 41, 27},    // escape
    {42, 42, 8},     // backspace
    {43, 43, 9},     // tab
    {44, 44, 32},    // space
    {45, 45, 45},    // minus
    {46, 46, 61},    // equals
    {47, 47, 91},    // left bracket
    {48, 48, 93},    // right bracket
    {49, 49, 92},    // backslash
    {50, 50, 35},    // non-US hash
    {51, 51, 59},    // semicolon
    {52, 52, 39},    // apostrophe
    {53, 53, 96},    // grave
    {54, 54, 44},    // comma
    {55, 55, 46},    // period
    {56, 56, 47},    // slash
    {57, 57, 301},   // caps lock
    {58, 69, 282},   // F1 to F12
    {70, 70, 316},   // print screen
    {71, 71, 302},   // scroll lock
    {72, 72, 318},   // pause
    {73, 73, 277},   // insert
    {74, 74, 278},   // home
    {75, 75, 280},   // page up
    {76, 76, 127},   // delete
    {77, 77, 279},   // end
    {78, 78, 281},   // page down
    {79, 79, 275},   // right
    {80, 80, 276},   // left
    {81, 81, 274},   // down
    {82, 82, 273},   // up
    {83, 83, 300},   // num lock / clear
    {84, 88, 267},   // keypad divide, multiply, minus, plus, enter
    {89, 97, 257},   // keypad 1 to 9
    {98, 98, 256},   // keypad 0
    {99, 99, 266},   // keypad period
    {101, 101, 319}, // application
    {103, 103, 272}, // keypad equals
    {117, 117, 315}, // help
    {154, 154, 307}, // sys req
    {156, 156, 12},  // clear
    {224, 224, 306}, // left control
    {225, 225, 304}, // left shift
    {226, 226, 308}, // left alt
    {227, 227, 310}, // left GUI
    {228, 228, 305}, // right control
    {229, 229, 303}, // right shift
    {231, 231, 309}, // right GUI
    {257, 257, 313}, // mode
};

void FillKeyIndices()
{
    for (int32_t& index : s_KeyIndex)
        index = 0;
    for (const KeyRange& range : kKeyRanges)
        for (int32_t code = range.firstScanCode; code <= range.lastScanCode; ++code)
            s_KeyIndex[code] = range.firstIndex + (code - range.firstScanCode);
}

// The members every SDL device description starts with.
void TransferCommonMembers(JSONWriteTransfer& transfer, const char* type)
{
    EngineString interfaceName("SDL"), typeName(type);
    transfer.Transfer(interfaceName, "interface");
    transfer.Transfer(typeName, "type");
    // These stay empty but are still written, so the description has the same leading members as
    // that of a game controller.
    EngineString product, manufacturer, serial, version;
    transfer.Transfer(product, "product");
    transfer.Transfer(manufacturer, "manufacturer");
    transfer.Transfer(serial, "serial");
    transfer.Transfer(version, "version");
}

double EventTime(const PlatformEvent& event)
{
    return PlatformEventTimeToSeconds(event.GetTimestamp());
}

int32_t MainWindowDisplayIndex()
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    SDL_Window* window = screen != nullptr ? screen->GetWindow() : nullptr;
    const int32_t index = window != nullptr ? GetWindowDisplayIndex(window) : 0;
    // SDL reports failure as a negative index; that and a missing window both count as display 0.
    return index > 0 ? index : 0;
}
} // namespace

EngineString GetKeyboardDescription()
{
    JSONWriteTransfer transfer;
    TransferCommonMembers(transfer, "Keyboard");
    EngineString text;
    transfer.OutputToString(text);
    return text;
}

EngineString GetMouseDescription()
{
    JSONWriteTransfer transfer;
    TransferCommonMembers(transfer, "Mouse");
    // Fixed values: the actual mouse is not asked what it has.
    int32_t buttons = 255;
    bool vertical = true, horizontal = true;
    transfer.Transfer(buttons, "numButtons");
    transfer.Transfer(vertical, "hasVerticalScrollWheel");
    transfer.Transfer(horizontal, "hasHorizontalScrollWheel");
    EngineString text;
    transfer.OutputToString(text);
    return text;
}

void ReportMouseDevice()
{
    // No device object is passed, unlike for controllers, so there is nothing for the native input
    // system to call back.
    s_MouseId = NativeInputSystem::ReportNewDevice(GetMouseDescription(), nullptr);
}

void ReportKeyboardDevice()
{
    // Done before the report, so that key events can be translated as soon as the keyboard has an
    // id.
    FillKeyIndices();
    s_KeyboardId = NativeInputSystem::ReportNewDevice(GetKeyboardDescription(), nullptr);
}

int32_t GetNativeMouseDeviceId()
{
    return s_MouseId;
}

int32_t GetNativeKeyboardDeviceId()
{
    return s_KeyboardId;
}

void ForgetNativeKeyboardMouseDevices()
{
    s_MouseId = 0;
    s_KeyboardId = 0;
}

int32_t GetNativeKeyIndex(int32_t scanCode)
{
    // Codes outside the table give 0, the same answer as for a code without a key.
    return scanCode >= 0 && scanCode < kScanCodeCount ? s_KeyIndex[scanCode] : 0;
}

uint32_t FirstCodePointOfText(const char* text)
{
    // Four bytes are enough for the longest UTF-8 sequence, and they cannot hold more than the
    // four code points there is room for. The bytes C3 A9 give 0xE9. The text must not be null; an
    // empty one gives 0.
    const int32_t byteCount = int32_t(strnlen(text, 4));
    uint32_t points[4] = {};
    int32_t count = 0;
    if (!UTF8ToUTF32Buffer(text, byteCount, points, count) || count == 0)
        return 0;
    return points[0];
}

void ForwardKeyEvent(const PlatformEvent& key)
{
    // Whatever is not a key-down counts as a release, so callers must pass key events here and
    // nothing else.
    const uint32_t type = key.GetType() == PlatformEventType::kKeyDown ? kNativeInputKeyDown : kNativeInputKeyUp;
    NativeInputSystem::QueueIntegerEvent(type, s_KeyboardId, GetNativeKeyIndex(key.GetScanCode()), EventTime(key));
}

void ForwardTextEvent(const PlatformEvent& text)
{
    NativeInputSystem::QueueIntegerEvent(kNativeInputText, s_KeyboardId, int32_t(FirstCodePointOfText(text.GetText())), EventTime(text));
}

void ForwardMouseButtonEvent(const PlatformEvent& button)
{
    const bool pressed = button.GetType() == PlatformEventType::kMouseButtonDown;
    const uint8_t number = button.GetMouseButton();
    // SDL numbers the middle button 2 and the right one 3, whereas here right is 1 and middle 2.
    // Further buttons are moved up by two: number 4 becomes 6, clear of controls 3 and 4, which
    // the wheel uses.
    const int32_t index = number == PlatformMouseButton::kLeft ? 0
        : number == PlatformMouseButton::kRight                ? 1
        : number == PlatformMouseButton::kMiddle               ? 2
                                                               : int32_t(number) + 2;
    const double time = EventTime(button);
    // A single click is queued as a plain control change to 1 or 0. From a count of two on, the
    // record carries the click count instead.
    if (button.GetClickCount() < 2)
        NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, s_MouseId, index, pressed ? 1 : 0, time, pressed ? 1.0 : 0.0);
    else
        NativeInputSystem::QueueClickEvent(kNativeInputClick, s_MouseId, index, pressed, button.GetClickCount(), time);
}

void ForwardMouseMotionEvent(const PlatformEvent& motion)
{
    const Vector2f window(float(motion.GetMouseX()), float(motion.GetMouseY()));
    const ScreenManagerLinux* linuxScreen = GetScreenManagerLinuxPtr();
    // Without a Linux screen manager the window coordinates are used unchanged.
    const Vector2f screen = linuxScreen != nullptr ? linuxScreen->WindowToScreenPoint(window) : window;
    const ScreenManager* manager = GetScreenManagerPtr();
    const float height = manager != nullptr ? float(manager->GetHeight()) : 0.0f;
    // Window y counts down from the top, while the queued position counts up from the bottom: at
    // height 1080, a y of 100 becomes 980.
    const float position[2] = {screen.x, height - screen.y};
    const float delta[2] = {float(motion.GetMouseDeltaX()), float(motion.GetMouseDeltaY())};
    NativeInputSystem::QueuePointerMoveEvent(kNativeInputPointerMove, s_MouseId, position, delta, MainWindowDisplayIndex(), EventTime(motion));
}

void ForwardMouseWheelEvent(const PlatformEvent& wheel)
{
    const double time = EventTime(wheel);
    // Horizontal steps are control 3 and vertical ones control 4. A direction that did not move
    // queues nothing, and an event with both queues two records with the same time. Steps are not
    // scaled: -2 is sent as -2 and -2.0.
    if (const int32_t x = wheel.GetWheelX(); x != 0)
        NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, s_MouseId, 3, x, time, double(x));
    if (const int32_t y = wheel.GetWheelY(); y != 0)
        NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, s_MouseId, 4, y, time, double(y));
}

void UpdateKeyboardDevice()
{
}

void UpdateMouseDevice()
{
}

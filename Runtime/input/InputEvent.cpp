/*
 * Builds input events, copies them and formats them as log text. The Make functions clear the
 * event first and then fill in what their kind needs. Mouse and scroll events share a remembered
 * position, so a mouse event's delta depends on the calls before it; key events leave that
 * position alone. The command name is a heap string owned by its event, replaced through
 * SetCommandName and freed by the destructor.
 */
#include "Runtime/input/InputEvent.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// Shared by the constructors: the last mouse position and the left button's last
// press and release times.
Vector2f s_LastMousePosition;
uint64_t s_LastLeftDown = 0;
uint64_t s_LastLeftUp = 0;

// Leaves type and modifiers as they are, so a caller has to assign both. The event must be
// constructed already, because clearing the command name frees the old one.
void ClearEvent(InputEvent& event)
{
    event.mousePosition = Vector2f();
    event.delta = Vector2f();
    event.button = 0;
    event.pressure = 0.0f;
    event.clickCount = 0;
    event.character = 0;
    event.keyCode = 0;
    event.displayIndex = 0;
    event.keyRepeat = false;
    event.SetCommandName(nullptr);
}
} // namespace

// The assignment frees the old commandName, so that member has to be null before this body runs.
InputEvent::InputEvent(const InputEvent& other)
{
    *this = other;
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    // Without this check, SetCommandName would free the very string it is about to copy.
    if (this == &other)
        return *this;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    displayIndex = other.displayIndex;
    keyRepeat = other.keyRepeat;
    SetCommandName(other.commandName);
    return *this;
}

InputEvent::~InputEvent()
{
    delete[] commandName;
}

// Stores a copy of its own, terminator included. The old string is freed first, so name must not
// point into this event's commandName. Null leaves no name, while an empty string is kept as one.
void InputEvent::SetCommandName(const char* name)
{
    delete[] commandName;
    commandName = nullptr;
    if (name == nullptr)
        return;
    const size_t length = strlen(name);
    commandName = new char[length + 1];
    memcpy(commandName, name, length + 1);
}

// Sets the fields for a command event and copies the name. The remembered mouse position and click
// times stay untouched.
void InputEvent::InitCommand(const EngineString& name, bool execute)
{
    type = execute ? kExecuteCommand : kValidateCommand;
    mousePosition = delta = Vector2f();
    button = modifiers = clickCount = displayIndex = 0;
    pressure = 0.0f;
    character = keyCode = 0;
    keyRepeat = false;
    SetCommandName(name.c_str());
}

void MakeMouseEvent(InputEvent& event, uint64_t type, const Vector2f& position, int32_t button, int32_t modifiers, uint64_t timeMs)
{
    ClearEvent(event);
    event.modifiers = modifiers;
    switch (type)
    {
        case InputEvent::kMouseDown:
        case InputEvent::kMouseUp:
        {
            event.type = type;
            event.button = button;
            event.clickCount = 1;
            if (button == 0)
            {
                // Presses and releases are timed apart, so both halves of a double click get a
                // count of 2. Left presses at 1000, 1200 and 1400 ms give 1, 2 and 2: the time is
                // stored on each press and the count goes no higher. A gap of exactly 250 ms gives
                // 1.
                uint64_t& last = type == InputEvent::kMouseDown ? s_LastLeftDown : s_LastLeftUp;
                if (timeMs - last < 250)
                    event.clickCount = 2;
                last = timeMs;
            }
            break;
        }
        case InputEvent::kMouseMove:
            event.type = type;
            event.button = 0;
            break;
        case InputEvent::kMouseDrag:
        case InputEvent::kDragUpdated:
        case InputEvent::kDragPerform:
        case InputEvent::kContextClick:
            event.type = type;
            event.button = button;
            break;
        // Other types become kIgnore, but the position below is still recorded.
        default:
            event.type = InputEvent::kIgnore;
            break;
    }
    event.mousePosition = position;
    // Must be worked out before the remembered position is replaced: from (10, 10) to (14, 7) the
    // delta is (4, -3).
    event.delta = Vector2f(position.x - s_LastMousePosition.x, position.y - s_LastMousePosition.y);
    s_LastMousePosition = position;
}

void MakeKeyEvent(InputEvent& event, uint64_t type, int32_t keyCode, uint32_t character, int32_t modifiers, const Vector2f& position)
{
    ClearEvent(event);
    event.type = type;
    event.keyCode = uint16_t(keyCode);
    event.character = uint16_t(character);
    event.modifiers = modifiers;
    event.mousePosition = position;
    // The key's own modifier is added even when the caller's modifiers lack it, and on release as
    // well as on press, since type is not looked at.
    if (keyCode == 305 || keyCode == 306)
        event.modifiers |= InputEvent::kControl;
    else if (keyCode == 303 || keyCode == 304)
        event.modifiers |= InputEvent::kShift;
    else if (keyCode == 301)
        event.modifiers |= InputEvent::kCapsLock;
    else if (keyCode == 307 || keyCode == 308)
        event.modifiers |= InputEvent::kAlt;
    else if (keyCode == 311 || keyCode == 312)
        event.modifiers |= InputEvent::kCommand;
    // This range includes the modifier keys tested above, so code 307 ends up with both kAlt and
    // kFunctionKey. These keys carry no character. For the others a carriage return (13) becomes a
    // newline (10).
    if ((keyCode >= 273 && keyCode <= 314) || keyCode == 8 || keyCode == 127)
    {
        event.modifiers |= InputEvent::kFunctionKey;
        event.character = 0;
    }
    else if (event.character == 13)
    {
        event.character = 10;
    }
}

void MakeScrollEvent(InputEvent& event, const Vector2f& position, const Vector2f& scrollDelta, int32_t modifiers)
{
    ClearEvent(event);
    event.type = InputEvent::kScrollWheel;
    event.mousePosition = position;
    // The delta is the scroll amount, not pointer movement. The position is still remembered, so
    // the next mouse event measures from here.
    event.delta = scrollDelta;
    event.modifiers = modifiers;
    s_LastMousePosition = position;
}

// Afterwards the next mouse event's delta is measured from Vector2f's default value.
void ResetMouseEventTracking()
{
    s_LastMousePosition = Vector2f();
    s_LastLeftDown = 0;
    s_LastLeftUp = 0;
}

EngineString InputEvent::DumpText() const
{
    static const char* const kNames[] = {"kMouseDown", "kMouseUp", "kMouseMove", "kMouseDrag", "kKeyDown", "kKeyUp", "kScrollWheel",
        "kRepaint", "kLayout", "kDragUpdated", "kDragPerform", "kIgnore", "kUsed", "kValidateCommand", "kExecuteCommand",
        "kContextClick", "kMouseEnterWindow", "kMouseLeaveWindow"};
    EngineString text = FormatString("Event: %s for display %d\n", type <= kMouseLeaveWindow ? kNames[type] : "<unknown>", displayIndex);
    if (type <= kMouseDrag || type == 20 || type == 21)
    {
        text += FormatString("  Pos (%f, %f) \t   Delta: (%f, %f)\n", double(mousePosition.x), double(mousePosition.y), double(delta.x),
            double(delta.y));
        text += FormatString("  Button: %d", button);
        text += FormatString("  Click count: %d", clickCount);
    }
    else if (type == kKeyDown || type == kKeyUp || type == kScrollWheel)
    {
        // Characters from 32 to 127 appear as themselves; others are given as a number, so a
        // newline shows as "code 10" and does not break the line.
        if (character >= 32 && character <= 127)
            text += FormatString("  character: '%c'\n", char(character));
        else
            text += FormatString("  character: code %d\n", int(character));
        text += FormatString("  keycode: '%d'\n", int(keyCode));
        text += FormatString("  keyRepeat: %s\n", keyRepeat ? "true" : "false");
    }
    text += "  Mod: ";
    // Indexed by bit number, so the order has to follow the modifier bits: a value of 5 has bits 0
    // and 2 set and prints "shift alt ". Higher bits are ignored, and if just those are set the
    // text says "none".
    static const char* const kWords[] = {"shift ", "ctrl ", "alt ", "cmd ", "num ", "capslock ", "fkey "};
    if ((modifiers & 127) == 0)
        text += "none ";
    for (int bit = 0; bit < 7; ++bit)
    {
        if ((modifiers & (1 << bit)) != 0)
            text += kWords[bit];
    }
    text += "\n";
    return text;
}

void InputEvent::Dump() const
{
    // The text goes in as an argument, not as the format, because it may itself contain a percent
    // sign, for instance as the typed character.
    PrintToLog("%s", DumpText().c_str());
}

#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// One event of the immediate-mode GUI: a mouse press, release, move or drag, a key, a
// scroll, a command, or one of the GUI's own events. Mouse positions of button,
// motion and touch events count from the top-left corner, those of key and scroll
// events from the bottom-left. The event owns its command name. Main thread only.
struct InputEvent
{
    enum Type : uint64_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kLayout = 8,
        kDragUpdated = 9,
        kDragPerform = 10,
        kIgnore = 11,
        kUsed = 12,
        kValidateCommand = 13,
        kExecuteCommand = 14,
        kContextClick = 15,
        kMouseEnterWindow = 16,
        kMouseLeaveWindow = 17,
    };

    enum Modifiers : int32_t
    {
        kShift = 1,
        kControl = 2,
        kAlt = 4,
        kCommand = 8,
        kNumeric = 16,
        kCapsLock = 32,
        kFunctionKey = 64,
    };

    explicit InputEvent(int32_t display = 0) : displayIndex(display) {}
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    void InitCommand(const EngineString& name, bool execute);
    // Prints the event to the log (a diagnostic; the player does not call it).
    void Dump() const;
    // The text Dump prints.
    EngineString DumpText() const;

    uint64_t type = kIgnore;
    Vector2f mousePosition;
    Vector2f delta;
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    int32_t displayIndex = 0;
    char* commandName = nullptr;
    bool keyRepeat = false;

    // Replaces the owned command name with a copy (null: none).
    void SetCommandName(const char* name);
};

// Mouse events count clicks of the left button within 250 ms (times in milliseconds)
// and carry the movement since the previous mouse or scroll event. A type that is not
// a mouse event makes the event kIgnore.
void MakeMouseEvent(InputEvent& event, uint64_t type, const Vector2f& position, int32_t button, int32_t modifiers, uint64_t timeMs);
void MakeKeyEvent(InputEvent& event, uint64_t type, int32_t keyCode, uint32_t character, int32_t modifiers, const Vector2f& position);
void MakeScrollEvent(InputEvent& event, const Vector2f& position, const Vector2f& scrollDelta, int32_t modifiers);
// Forgets the last mouse position and click times (tests).
void ResetMouseEventTracking();

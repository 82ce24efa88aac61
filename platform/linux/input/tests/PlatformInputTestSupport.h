#pragma once

#include "Runtime/input/InputManager.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <gtest/gtest.h>

class BuildSettings;

#include <string>

union SDL_Event;

// SDL's events and video (the dummy driver) and joysticks, the engine's memory,
// start-up callbacks and core classes; an input manager in its slot and a windowless
// Linux screen manager of 640 x 480 for every test; the pump's state, the event
// queue and the pause state back to their start.
class PlatformInputTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    static void Push(const SDL_Event& event);
    static void PushKey(bool down, int32_t sym, uint16_t mod = 0);
    // A key by its scan code (and key code sym), as the native back end reads it.
    static void PushScanKey(bool down, int32_t scanCode, int32_t sym = 0);
    static void PushText(const char* text);
    static void PushMotion(int32_t x, int32_t y, int32_t xrel, int32_t yrel, uint32_t state = 0);
    static void PushButton(bool down, uint8_t button, uint8_t clicks = 1);
    static void PushWheel(int32_t x, int32_t y);
    static void PushWindow(uint8_t windowEvent, int32_t data1 = 0, int32_t data2 = 0);
    static void PushQuit();
    InputManager* input = nullptr;
    BuildSettings* build = nullptr;
    ScreenManagerLinux* screen = nullptr;
};

// Collects every log line while alive.
class InputLogCapture
{
public:
    InputLogCapture();
    ~InputLogCapture();
    const std::string& Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

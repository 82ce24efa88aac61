#pragma once

// What the GUI module's tests share: the dispatcher and the eight contexts built for
// each test, and native test behaviours whose OnGUI is a C++ function run inside the
// same OnGUI scope script components get.

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/input/InputEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct TestGUIBehaviour;
using TestOnGUI = std::function<void(TestGUIBehaviour& self, GUIContext& context, InputEvent& event)>;

// The link comes first, so that the dispatcher's link leads back to the behaviour.
struct TestGUIBehaviour
{
    BehaviourListNode link;
    std::string name;
    bool usesLayout = true;
    uint32_t displayMask = 1;
    int32_t instanceID = 0;
    // Set: the OnGUI throws (after its body ran); handled: the managed side takes care.
    bool throws = false;
    bool exceptionHandled = false;
    ObjectGUIState state;
    TestOnGUI onGUI;
    // One entry per call: the event type seen and the layout mode.
    std::vector<std::pair<uint64_t, int32_t>> calls;
    std::vector<std::string>* journal = nullptr;

    TestGUIBehaviour(const char* behaviourName, TestOnGUI function, bool layout = true)
        : name(behaviourName), usesLayout(layout), onGUI(std::move(function))
    {
    }
    ~TestGUIBehaviour();
    void Join();
    void Leave();
};

class IMGUITest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    GUIDispatcher& Dispatcher() { return *GetGUIDispatcher(); }
    GUIContext& Context(int32_t display = 0) { return *GetGUIContext(display); }
    // The event the way the dispatcher hands it to a display.
    static InputEvent Mouse(uint64_t type, float x, float y, int32_t display = 0);
    static InputEvent Key(uint16_t character, int32_t modifiers = 0, int32_t display = 0);
    // Dispatches one input event and then a repaint of display 0, as a frame does.
    void Frame(const InputEvent& event);
    void Repaint(int32_t display = 0);
    void QueueEvent(const InputEvent& event);
};

/*
 * Attaches SDL's virtual joysticks and checks what the event pump passes to the old input manager:
 * axes, button keys, names and log messages. Attach and Detach pump at once, so the engine has
 * already dealt with the device when they return. Values set on a device afterwards show up after
 * the next PumpPlatformEvents. The last test checks the layout tables and name functions without a
 * device.
 */
#include "platform/linux/input/EventPump.h"
#include "platform/linux/input/Joysticks.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Virtual devices from SDL itself: attached here, reported through the pump.
class JoystickTest : public PlatformInputTest
{
protected:
    // The engine's handles are closed before the devices vanish from SDL. SDL detaches by index,
    // and indices shift as devices go, so the index is searched afresh for each instance id.
    void TearDown() override
    {
        CloseAllJoysticks();
        for (SDL_JoystickID instance : attached)
        {
            for (int index = 0; index < SDL_NumJoysticks(); ++index)
            {
                if (SDL_JoystickGetDeviceInstanceID(index) == instance)
                {
                    SDL_JoystickDetachVirtual(index);
                    break;
                }
            }
        }
        PlatformInputTest::TearDown();
    }
    // Returns the instance id, which stays with the device, because an index is good only until
    // the device list changes. The pump delivers the event for the added device, so the engine
    // opens it here.
    SDL_JoystickID Attach(SDL_JoystickType type, int axes, int buttons, int hats)
    {
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        attached.push_back(instance);
        PumpPlatformEvents();
        return instance;
    }
    // Dropping the id from the list keeps TearDown from searching for it again; the pump then lets
    // the engine see the removal.
    void Detach(SDL_JoystickID instance)
    {
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
        {
            if (SDL_JoystickGetDeviceInstanceID(index) == instance)
            {
                SDL_JoystickDetachVirtual(index);
                break;
            }
        }
        std::erase(attached, instance);
        PumpPlatformEvents();
    }
    // SDL finds a joystick by instance id only while it is open, so this relies on the pump in
    // Attach having opened it.
    static SDL_Joystick* Handle(SDL_JoystickID instance) { return SDL_JoystickFromInstanceID(instance); }
    std::vector<SDL_JoystickID> attached;
};

TEST_F(JoystickTest, PlainJoystickAxesHatsAndButtons)
{
    InputLogCapture log;
    const SDL_JoystickID stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 20, 1);
    EXPECT_TRUE(log.Contains("Joystick 1 (Virtual Joystick) is unrecognized and will use raw control indices as reported by the driver"))
        << log.Text();
    // The hat becomes two axes after the six real ones, 6 for x and 7 for y; left and up are both
    // -1.
    SDL_JoystickSetVirtualAxis(Handle(stick), 0, 32767);
    SDL_JoystickSetVirtualHat(Handle(stick), 0, SDL_HAT_LEFTUP);
    SDL_JoystickSetVirtualButton(Handle(stick), 3, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_FLOAT_EQ(1.0f, input->GetJoystickAxis(1, 0));
    EXPECT_EQ(-1.0f, input->GetJoystickAxis(1, 6));
    EXPECT_EQ(-1.0f, input->GetJoystickAxis(1, 7));
    // One button sets two keys, that of its own joystick and the one shared by all joysticks.
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick 1 button 3")));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick button 3")));
    SDL_JoystickSetVirtualAxis(Handle(stick), 0, -32768);
    PumpPlatformEvents();
    // Axis values are scaled so that 32767 gives exactly 1, which puts -32768 slightly below -1.
    // Code using the value must not count on a range of -1 to 1.
    EXPECT_LT(input->GetJoystickAxis(1, 0), -1.0f);
    dynamic_array<EngineString> names;
    GetJoystickNames(names);
    ASSERT_EQ(1u, names.size());
    EXPECT_STREQ("Virtual Joystick", names[0].c_str());
    EXPECT_FALSE(IsJoystickPreconfigured(EngineString("Virtual Joystick")));
}

TEST_F(JoystickTest, ControlsPastTheLimitsAreLoggedAndDropped)
{
    // With 29 axes and 21 buttons, the last axis (28) and the last button (20) lie past the
    // limits. The hat's axes would start at 29, so they are refused too, each with a message of
    // its own kind.
    const SDL_JoystickID stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 29, 21, 1);
    InputLogCapture log;
    SDL_JoystickSetVirtualAxis(Handle(stick), 28, 32767);
    SDL_JoystickSetVirtualButton(Handle(stick), 20, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(Handle(stick), 0, SDL_HAT_UP);
    PumpPlatformEvents();
    EXPECT_TRUE(log.Contains("Got movement for invalid axis 28")) << log.Text();
    EXPECT_TRUE(log.Contains("Got press for invalid button index 20"));
    EXPECT_TRUE(log.Contains("Got movement for invalid virtual axis 29"));
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_EQ(0.0f, input->GetJoystickAxis(1, 27));
}

TEST_F(JoystickTest, AReplugTakesTheFreeSlotAndItsRow)
{
    const SDL_JoystickID first = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    // The different type gives this device its own name, so the name list below shows which device
    // holds which slot.
    const SDL_JoystickID second = Attach(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 0);
    // Slot 1 becomes free while the second device keeps slot 2. The third device must fill the gap
    // and not go to the end.
    Detach(first);
    InputLogCapture log;
    const SDL_JoystickID third = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    EXPECT_TRUE(log.Contains("Joystick 1 (Virtual Joystick)")) << log.Text();
    dynamic_array<EngineString> names;
    GetJoystickNames(names);
    ASSERT_EQ(2u, names.size());
    EXPECT_STREQ("Virtual Joystick", names[0].c_str());
    EXPECT_STREQ("Virtual Arcade Stick", names[1].c_str());

    // Every control of the new device reaches joystick 1, the second stays joystick 2.
    SDL_JoystickSetVirtualAxis(Handle(third), 1, 32767);
    SDL_JoystickSetVirtualButton(Handle(third), 2, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(Handle(second), 0, 32767);
    SDL_JoystickSetVirtualButton(Handle(second), 1, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_FLOAT_EQ(1.0f, input->GetJoystickAxis(1, 1));
    EXPECT_FLOAT_EQ(1.0f, input->GetJoystickAxis(2, 0));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick 1 button 2")));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick 2 button 1")));
}

TEST_F(JoystickTest, GameControllerLayoutAndDpad)
{
    InputLogCapture log;
    // SDL's controller order is translated to the engine's own: the left trigger goes to axis 2,
    // right stick x to axis 3 and back to button 6. The D-pad takes axes 6 and 7, as a hat does on
    // a six-axis joystick.
    const SDL_JoystickID pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_FALSE(log.Contains("unrecognized"));
    EXPECT_TRUE(IsJoystickPreconfigured(EngineString("Virtual Controller")));
    SDL_Joystick* joystick = Handle(pad);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_FLOAT_EQ(1.0f, input->GetJoystickAxis(1, 2));
    EXPECT_FLOAT_EQ(1.0f, input->GetJoystickAxis(1, 3));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick 1 button 6")));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick button 6")));
    EXPECT_EQ(-1.0f, input->GetJoystickAxis(1, 6));
    // Left is still held here; the later press decides, so the axis goes from -1 to 1.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_EQ(1.0f, input->GetJoystickAxis(1, 6));
    // Releasing left sets the axis to 0 even though right is still held.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_RELEASED);
    PumpPlatformEvents();
    EXPECT_EQ(0.0f, input->GetJoystickAxis(1, 6));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_EQ(1.0f, input->GetJoystickAxis(1, 7));
    // D-pad buttons change no key.
    EXPECT_FALSE(input->GetKeyDown(KeyNameToKeyCode("joystick 1 button 12")));
}

TEST_F(JoystickTest, APressOnAnyJoystickWinsWithinAPump)
{
    const SDL_JoystickID one = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 2, 0);
    const SDL_JoystickID two = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 2, 0);
    SDL_JoystickSetVirtualButton(Handle(one), 0, SDL_PRESSED);
    PumpPlatformEvents();
    // Ends the frame with the first joystick's button held, so the edges checked below belong to
    // the second pump.
    input->InputEndFrame();
    // The release on one joystick and the press on the other share a pump. The key common to both
    // must end up held, while the per-joystick keys show one release and one press.
    SDL_JoystickSetVirtualButton(Handle(one), 0, SDL_RELEASED);
    SDL_JoystickSetVirtualButton(Handle(two), 0, SDL_PRESSED);
    PumpPlatformEvents();
    EXPECT_TRUE(input->m_CurrentKeyState.Test(KeyNameToKeyCode("joystick button 0")));
    EXPECT_TRUE(input->GetKeyUp(KeyNameToKeyCode("joystick 1 button 0")));
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("joystick 2 button 0")));
}

TEST(JoystickLayoutTest, Tables)
{
    // Indexed by SDL's controller button: guide (5) maps to 8 and start (6) to 7, and the shoulder
    // buttons 9 and 10 map to 4 and 5.
    const int32_t kButtons[] = {0, 1, 2, 3, 6, 8, 7, 9, 10, 4, 5};
    for (int32_t b = 0; b <= 10; ++b)
        EXPECT_EQ(kButtons[b], ControllerButtonToJoystickButton(b)) << b;
    // Entries 6 to 10 are padding that the loop skips. Indices 11 to 14 are the D-pad buttons: up
    // and down give axis 7, left and right give axis 6.
    const int32_t kAxes[] = {0, 1, 3, 4, 2, 5, 0, 0, 0, 0, 0, 7, 7, 6, 6};
    for (int32_t a : {0, 1, 2, 3, 4, 5, 11, 12, 13, 14})
        EXPECT_EQ(kAxes[a], ControllerAxisToJoystickAxis(a)) << a;
    EXPECT_FALSE(IsDpadButton(10));
    EXPECT_TRUE(IsDpadButton(11));
    EXPECT_TRUE(IsDpadButton(14));
    EXPECT_FALSE(IsDpadButton(15));
    EXPECT_STREQ("joystick 3 axis 5", JoystickAxisName(3, 5).c_str());
    EXPECT_STREQ("Left Mouse", KeyDisplayName(323).c_str());
    EXPECT_STREQ("Middle Mouse", KeyDisplayName(325).c_str());
    EXPECT_STREQ("mouse 3", KeyDisplayName(326).c_str());
    EXPECT_STREQ("space", KeyDisplayName(32).c_str());
    float x, y;
    HatValueToVector(SDL_HAT_RIGHTDOWN, x, y);
    EXPECT_EQ(1.0f, x);
    EXPECT_EQ(1.0f, y);
    HatValueToVector(SDL_HAT_CENTERED, x, y);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
}
} // namespace

/*
 * Tests the path of input from key names and events to axis values. The key code tests check names
 * against numbers; the InputManager tests set raw key, mouse and joystick state, call ProcessInput
 * to compute axes and InputEndFrame to drop per-frame state, then query by name. The event tests
 * cover building, copying and printing events, and the last one covers the queue that holds them.
 * Mouse tracking outlives a single event, so the click test resets it first.
 */
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Code 0 means no key, and a name must match completely and in lower case: "Space", "spac" and
// "spaces" all give 0.
TEST(KeyCodeTest, NamesAndCodes)
{
    // Joystick names without a number use the block at 330, and joystick 16 button 19 is 330 + 16
    // * 20 + 19 = 669.
    const struct
    {
        const char* name;
        KeyCode code;
    } kCases[] = {{"space", 32}, {"[+]", 270}, {"joystick 16 button 19", 669}, {"joystick button 0", 330}, {"mouse 0", 323},
        {"world 95", 255}, {"[.]", 266}, {"scroll lock", 302}, {"undo", 322}, {"f15", 296}, {"!", 33}, {"a", 97}, {"z", 122},
        {"Space", 0}, {"A", 0}, {"%", 0}, {"", 0}, {"joystick 17 button 0", 0}, {"spac", 0}, {"spaces", 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(c.code, KeyNameToKeyCode(c.name)) << c.name;
    // 37 is the character code of the percent sign, which has no key name. Codes outside the range
    // give an empty string too, not null, so callers can print the result directly.
    EXPECT_STREQ("", KeyCodeName(37));
    EXPECT_STREQ("", KeyCodeName(670));
    EXPECT_STREQ("", KeyCodeName(-1));
    EXPECT_STREQ("", KeyCodeName(0));
    EXPECT_STREQ("mouse 0", KeyCodeToKeyName(323).c_str());
    EXPECT_STREQ("joystick 1 button 0", KeyCodeName(350));
    // Every named code comes back from its name, and 578 codes have one.
    int named = 0;
    // Walks every code, so two codes sharing one name would show up as a failed round trip.
    for (KeyCode code = 0; code < kKeyCodeCount; ++code)
    {
        if (KeyCodeName(code)[0] == '\0')
            continue;
        ++named;
        EXPECT_EQ(code, KeyNameToKeyCode(KeyCodeName(code))) << code;
    }
    // Adding or removing a key name means changing this count.
    EXPECT_EQ(578, named);
}

// The code is 330 + 20 * joystick + button, with joystick 0 as the block without a number.
TEST(KeyCodeTest, JoystickButtonKeyCodes)
{
    EXPECT_EQ(333, JoystickButtonKeyCode(0, 3));
    EXPECT_EQ(350, JoystickButtonKeyCode(1, 0));
    EXPECT_EQ(669, JoystickButtonKeyCode(16, 19));
    EXPECT_EQ(0, JoystickButtonKeyCode(17, 0));
    // Button 20 has to be refused: by the formula joystick 1 button 20 would be 370, which is
    // joystick 2 button 0.
    EXPECT_EQ(0, JoystickButtonKeyCode(1, 20));
    EXPECT_EQ(0, JoystickButtonKeyCode(-1, 0));
}

// Gives each test a new InputManager holding the default axes; tests that need a clean list clear
// m_Axes first.
class InputManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { input = NewPlayerTestObject<InputManager>(); }
    void TearDown() override { DeleteObject(input); }
    // Adds an axis reading the given column of the given joystick. The reference points into
    // m_Axes, so don't keep it across another addition.
    InputAxis& AddJoystickAxis(const char* name, int32_t joyNum, int32_t column)
    {
        InputAxis& axis = input->m_Axes.emplace_back(name);
        axis.SetJoystickAxis(column);
        axis.joyNum = joyNum;
        return axis;
    }
    InputManager* input = nullptr;
};

// Two kinds of state are covered: whether a key is down now, and whether it went down or up during
// this frame.
TEST_F(InputManagerTest, KeyStateWithinAFrame)
{
    input->SetKeyState(32, true);
    // Press and release arrive before the frame ends, so both events must be remembered although
    // the current state is already up.
    input->SetKeyState(32, false);
    EXPECT_TRUE(input->GetAnyKeyDown());
    EXPECT_TRUE(input->GetKeyUp(32));
    EXPECT_FALSE(input->m_CurrentKeyState.Test(32));
    EXPECT_TRUE(input->GetKey(32)); // pressed and released in this frame still counts as held
    // The second argument is the length of the name. Space is bound to the default "Jump" axis, so
    // the button reports the same as the key.
    EXPECT_TRUE(input->GetButton("Jump", 4));
    EXPECT_TRUE(input->GetButtonDown("Jump", 4));
    EXPECT_TRUE(input->GetButtonUp("Jump", 4));
    // Ends the frame: the down and up marks go, and since the key was released nothing counts as
    // held any more.
    input->InputEndFrame();
    EXPECT_FALSE(input->GetAnyKey());

    input->SetKeyState(97, true);
    // A repeated press while the key is held changes nothing.
    input->SetKeyState(97, true);
    input->m_InputString = "a";
    EXPECT_TRUE(input->GetKeyDown(97));
    input->InputEndFrame();
    // The press belongs to the frame in which it came, while the held state lasts until a release.
    EXPECT_FALSE(input->GetKeyDown(97));
    EXPECT_TRUE(input->GetKey(97));
    EXPECT_TRUE(input->m_InputString.empty());
    input->SetKeyState(0, true); // no key: nothing
    // Releasing a key that was not held must not count as a key going up.
    input->SetKeyState(98, false);
    EXPECT_FALSE(input->GetAnyKeyDown());
    EXPECT_FALSE(input->GetKeyUp(98));
}

// Pins the built-in axes by index, because the upgrade of older stored data and the other tests
// depend on their order.
TEST_F(InputManagerTest, DefaultAxes)
{
    ASSERT_EQ(18u, input->m_Axes.size());
    const InputAxis& horizontal = input->m_Axes[0];
    EXPECT_STREQ("Horizontal", horizontal.m_Name.c_str());
    EXPECT_EQ(275, horizontal.m_PositiveKey);
    EXPECT_EQ(276, horizontal.m_NegativeKey);
    // Letter keys use their character codes: 100 is d and 97 is a.
    EXPECT_EQ(100, horizontal.m_AltPositiveKey);
    EXPECT_EQ(97, horizontal.m_AltNegativeKey);
    EXPECT_TRUE(horizontal.snap);
    EXPECT_EQ(2, input->m_Axes[10].type);
    EXPECT_TRUE(input->m_Axes[10].invert);
    EXPECT_FLOAT_EQ(0.19f, input->m_Axes[10].dead);
    EXPECT_EQ(2, input->m_Axes[8].axis);
    EXPECT_FLOAT_EQ(0.0f, input->m_Axes[8].dead);
    EXPECT_STREQ("Cancel", input->m_Axes[17].m_Name.c_str());
    EXPECT_EQ(331, input->m_Axes[17].m_AltPositiveKey);
    // Horizontal tells its two directions apart by a suffix, while Jump gives its bare name.
    EXPECT_STREQ("Horizontal (+)", horizontal.GetDescriptiveName(false).c_str());
    EXPECT_STREQ("Horizontal (-)", horizontal.GetDescriptiveName(true).c_str());
    EXPECT_STREQ("Jump", input->m_Axes[5].GetDescriptiveName(false).c_str());
}

// Beyond the dead zone the rest of the range is stretched back to 0 to 1. With the dead zone of
// 0.19, an input of 0.595 gives (0.595 - 0.19) / (1 - 0.19) = 0.5.
TEST_F(InputManagerTest, JoystickDeadZoneAndClamp)
{
    input->m_Axes.clear();
    AddJoystickAxis("Stick", 1, 0);
    const struct
    {
        // 1.2 would come out near 1.25 and is clamped to 1; 0.19, right on the edge, still gives
        // 0. Negative input mirrors this.
        float in, out;
    } kCases[] = {{0.19f, 0.0f}, {0.595f, 0.5f}, {1.2f, 1.0f}, {-0.595f, -0.5f}, {-1.2f, -1.0f}, {0.1f, 0.0f}};
    for (const auto& c : kCases)
    {
        input->SetJoystickAxis(1, 0, c.in);
        // Zero time is enough, as joystick axes follow their input at once.
        input->ProcessInput(0.0f);
        EXPECT_NEAR(c.out, input->GetAxis("Stick", 5), 1e-6f) << c.in;
        EXPECT_NEAR(c.out, input->GetAxisRaw("Stick", 5), 1e-6f); // the value, for joystick axes
        // The raw field keeps the input before dead zone and clamping, so it can exceed 1.
        EXPECT_FLOAT_EQ(c.in, input->m_Axes[0].m_RawValue);
    }
    // Row 0 holds the largest magnitude over all joysticks; lower rows win ties.
    input->SetJoystickAxis(1, 0, 0.5f);
    // Joysticks 2 and 3 tie at magnitude 0.7, so joystick 2 wins and its sign is kept, giving
    // -0.7.
    input->SetJoystickAxis(2, 0, -0.7f);
    input->SetJoystickAxis(3, 0, 0.7f);
    input->ProcessInput(0.0f);
    EXPECT_FLOAT_EQ(-0.7f, input->GetJoystickAxis(0, 0));
    // Out of range: ignored and read as 0.
    input->SetJoystickAxis(17, 0, 1.0f);
    input->SetJoystickAxis(1, 28, 1.0f);
    input->SetJoystickAxis(-1, 0, 1.0f);
    EXPECT_EQ(0.0f, input->GetJoystickAxis(17, 0));
    EXPECT_EQ(0.0f, input->GetJoystickAxis(1, -1));
}

// A key axis moves over time: toward the held direction by sensitivity * dt, back to 0 by gravity
// * dt. The smoothed value and the raw value are checked separately.
TEST_F(InputManagerTest, KeyAxesMoveSnapAndInvert)
{
    // Processing must come before the end of the frame, which clears the per-frame key marks.
    auto frame = [this](float dt) {
        input->ProcessInput(dt);
        input->InputEndFrame();
    };
    // Default "Horizontal": sensitivity 3, gravity 3, snap.
    input->SetKeyState(275, true);
    // 3 * 0.1 = 0.3 of the way to 1, while the raw value jumps to 1 immediately.
    frame(0.1f);
    EXPECT_NEAR(0.3f, input->GetAxis("Horizontal", 10), 1e-6f);
    EXPECT_EQ(1.0f, input->GetAxisRaw("Horizontal", 10));
    input->SetKeyState(276, true); // both held: raw 0, the value stays
    frame(0.1f);
    EXPECT_NEAR(0.3f, input->GetAxis("Horizontal", 10), 1e-6f);
    EXPECT_EQ(0.0f, input->GetAxisRaw("Horizontal", 10));
    // Key 276 is now held alone and pulls toward -1 while the value is still 0.3. The snap takes
    // this whole frame, so the result is exactly 0.
    input->SetKeyState(275, false); // the opposite direction snaps to 0 first
    frame(0.1f);
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal", 10));
    frame(0.0f); // no time: only snapping changes a key axis
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal", 10));
    // 3 * 0.5 would reach -1.5, so the value stops at -1.
    frame(0.5f);
    EXPECT_EQ(-1.0f, input->GetAxis("Horizontal", 10));
    input->SetKeyState(276, false);
    // No key is held, so gravity moves the value back by 3 * 0.2 = 0.6, from -1 to -0.4.
    frame(0.2f);
    EXPECT_NEAR(-0.4f, input->GetAxis("Horizontal", 10), 1e-6f);

    input->m_Axes[0].invert = true;
    // Clears the value and key state left by the steps above, so the inverted axis starts from 0.
    input->ResetInputAxes();
    input->SetKeyState(275, true);
    frame(0.1f);
    EXPECT_NEAR(-0.3f, input->m_Axes[0].m_Value, 1e-6f);
    EXPECT_EQ(-1.0f, input->m_Axes[0].m_RawValue);
    frame(0.1f);
    // The second frame goes on from -0.3 to -0.6: inversion sets the direction and must not flip
    // the accumulated value on each frame.
    EXPECT_NEAR(-0.6f, input->m_Axes[0].m_Value, 1e-6f);
}

// Several axes may share a name; a lookup by name returns the value with the largest magnitude
// among them.
TEST_F(InputManagerTest, LargestMagnitudeWinsAndTiesKeepTheFirst)
{
    input->m_Axes.clear();
    AddJoystickAxis("Turn", 1, 0);
    AddJoystickAxis("Turn", 2, 0);
    AddJoystickAxis("Other", 3, 0);
    input->SetJoystickAxis(1, 0, -1.0f);
    input->SetJoystickAxis(2, 0, 1.0f);
    input->SetJoystickAxis(3, 0, 1.0f);
    input->ProcessInput(0.0f);
    // Both "Turn" axes have magnitude 1, so the first one added wins with -1. "Other" also reads 1
    // but has another name and plays no part.
    EXPECT_EQ(-1.0f, input->GetAxis("Turn", 4));
    // 0.5 becomes about 0.38 after the dead zone, so the second axis now wins with 1.
    input->SetJoystickAxis(1, 0, 0.5f);
    input->ProcessInput(0.0f);
    EXPECT_EQ(1.0f, input->GetAxis("Turn", 4));
    // An unknown name gives 0 or false instead of an error.
    EXPECT_EQ(0.0f, input->GetAxis("Nothing", 7));
    EXPECT_FALSE(input->GetButton("Nothing", 7));
    EXPECT_EQ(0.0f, input->GetAxis("turn", 4)); // names are case-sensitive
}

// Index 0 and 1 read the horizontal and vertical mouse movement, 2 the vertical scroll and 3 the
// horizontal scroll; index 7 reads the vertical scroll like 2.
TEST_F(InputManagerTest, MouseAxesReadTheirInput)
{
    input->m_Axes.clear();
    const int32_t kIndexes[] = {0, 1, 2, 3, 7};
    const char* const kNames[] = {"m0", "m1", "m2", "m3", "m7"};
    for (int i = 0; i < 5; ++i)
    {
        InputAxis& axis = input->m_Axes.emplace_back(kNames[i]);
        axis.SetMouseAxis(kIndexes[i]);
        // With a factor of 1 the inputs arrive unchanged, and since the four inputs differ, each
        // expected value shows which one was read.
        axis.sensitivity = 1.0f;
    }
    input->m_MouseDelta = Vector2f(1.0f, 2.0f);
    input->m_MouseScrollDelta = Vector2f(3.0f, 4.0f);
    input->ProcessInput(0.0f);
    EXPECT_EQ(1.0f, input->GetAxis("m0", 2));
    EXPECT_EQ(2.0f, input->GetAxis("m1", 2));
    EXPECT_EQ(4.0f, input->GetAxis("m2", 2));
    EXPECT_EQ(3.0f, input->GetAxis("m3", 2));
    EXPECT_EQ(4.0f, input->GetAxis("m7", 2));
}

// A reset drops held keys, axis values, joystick input and mouse movement, but keeps the pointer
// position, which is a place and not an action.
TEST_F(InputManagerTest, ResetClearsKeysAxesAndJoysticks)
{
    input->SetKeyState(275, true);
    input->SetJoystickAxis(4, 2, 0.5f);
    input->m_MouseDelta = Vector2f(1.0f, 1.0f);
    input->m_MousePosition = Vector2f(5.0f, 6.0f);
    input->ProcessInput(0.1f);
    input->ResetInputAxes();
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal", 10));
    EXPECT_EQ(0.0f, input->GetJoystickAxis(4, 2));
    EXPECT_TRUE(input->m_MouseDelta == Vector2f());
    EXPECT_TRUE(input->m_MousePosition == Vector2f(5.0f, 6.0f));
}

TEST_F(InputManagerTest, StoredFormRoundTripsAndVersion1GainsSubmitAndCancel)
{
    input->m_Axes[0].m_PositiveKey = 302;
    // SetName keeps the name's hash in step with the text, and lookups by name depend on that
    // hash.
    input->m_Axes[0].SetName("Steer");
    const std::vector<uint8_t> stream = WriteDirect(*input);
    const TypeTree tree = GenerateTree(*input, "InputManager");
    // The first pass reads the bytes directly in the current layout, the second matches them
    // through the type tree; both must give the same object.
    for (int reader = 0; reader < 2; ++reader)
    {
        InputManager* read = NewPlayerTestObject<InputManager>();
        // Removes the default axes, so a read that fills nothing can't pass by accident.
        read->m_Axes.clear();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "InputManager", tree, stream);
        // Leftover or overrun bytes would mean that reader and writer disagree on the layout.
        EXPECT_EQ(stream.size(), used);
        ASSERT_EQ(18u, read->m_Axes.size());
        EXPECT_EQ(302, read->m_Axes[0].m_PositiveKey);
        EXPECT_EQ(97, read->m_Axes[0].m_AltNegativeKey);
        EXPECT_TRUE(read->m_Axes[10].invert);
        read->SetKeyState(302, true);
        EXPECT_TRUE(read->GetButton("Steer", 5)); // the name hash came with the name
        DeleteObject(read);
    }

    // Cuts the list down to its first 15 entries to imitate version 1 data. Shrinking creates no
    // elements, so none is left uninitialised.
    input->m_Axes.resize_uninitialized(15);
    const std::vector<uint8_t> old = WriteDirect(*input);
    TypeTree oldTree = GenerateTree(*input, "InputManager");
    // The root node carries the version of the whole object, and setting it to 1 makes the reader
    // apply the upgrade.
    oldTree.m_Nodes[0].m_Version = 1;
    InputManager* read = NewPlayerTestObject<InputManager>();
    ReadThroughTree(*read, "InputManager", oldTree, old);
    // 15 stored axes plus the 3 added by the upgrade make 18, at indexes 15 to 17.
    ASSERT_EQ(18u, read->m_Axes.size());
    EXPECT_STREQ("Submit", read->m_Axes[15].m_Name.c_str());
    EXPECT_STREQ("Cancel", read->m_Axes[17].m_Name.c_str());
    DeleteObject(read);
}

// A press counts as a further click when it comes less than 250 ms after the previous press of the
// same button.
TEST(InputEventTest, ClickCountsAndDeltas)
{
    // Click times and the last position are kept between events, so what earlier tests left behind
    // has to go.
    ResetMouseEventTracking();
    InputEvent event;
    MakeMouseEvent(event, InputEvent::kMouseDown, Vector2f(10, 10), 0, 0, 1000);
    EXPECT_EQ(1, event.clickCount);
    // 1249 - 1000 = 249 ms, just inside the window. The delta is the new position minus the last:
    // 13 - 10 = 3 and 6 - 10 = -4.
    MakeMouseEvent(event, InputEvent::kMouseDown, Vector2f(13, 6), 0, 0, 1249);
    EXPECT_EQ(2, event.clickCount);
    EXPECT_TRUE(event.delta == Vector2f(3, -4));
    MakeMouseEvent(event, InputEvent::kMouseDown, Vector2f(13, 6), 1, 0, 1300); // right: 1, the left window stays
    EXPECT_EQ(1, event.clickCount);
    MakeMouseEvent(event, InputEvent::kMouseDown, Vector2f(13, 6), 0, 0, 1499);
    EXPECT_EQ(1, event.clickCount); // 250 ms after the last left press
    // Releases are counted apart from presses: the first gives 1, and the next, 249 ms later,
    // gives 2.
    MakeMouseEvent(event, InputEvent::kMouseUp, Vector2f(13, 6), 0, 0, 1500);
    EXPECT_EQ(1, event.clickCount);
    MakeMouseEvent(event, InputEvent::kMouseUp, Vector2f(13, 6), 0, 0, 1749);
    EXPECT_EQ(2, event.clickCount);
    // A scroll event also updates the last position, so the move after it is measured from 20, 20.
    MakeScrollEvent(event, Vector2f(20, 20), Vector2f(0, 1), 0);
    MakeMouseEvent(event, InputEvent::kMouseMove, Vector2f(21, 22), 3, 0, 0);
    EXPECT_TRUE(event.delta == Vector2f(1, 2));
    // A move carries no button, so the 3 passed in is dropped.
    EXPECT_EQ(0, event.button);
    // A type that isn't a mouse event turns the event into one to ignore, which the queue then
    // refuses.
    MakeMouseEvent(event, InputEvent::kKeyDown, Vector2f(21, 22), 0, 0, 0);
    EXPECT_EQ(uint64_t(InputEvent::kIgnore), event.type);
}

// Carriage return, 13, becomes newline, 10. Keys such as 273 lose their character and gain the
// function key modifier.
TEST(InputEventTest, KeyEventsCharactersAndModifiers)
{
    InputEvent event;
    MakeKeyEvent(event, InputEvent::kKeyDown, 13, 13, 0, Vector2f());
    EXPECT_EQ(10, event.character);
    MakeKeyEvent(event, InputEvent::kKeyDown, 273, 273, 0, Vector2f());
    EXPECT_EQ(0, event.character);
    EXPECT_EQ(InputEvent::kFunctionKey, event.modifiers);
    // Code 304 is a shift key: its own press already reports shift, together with the function key
    // mark.
    MakeKeyEvent(event, InputEvent::kKeyDown, 304, 0, 0, Vector2f());
    EXPECT_EQ(InputEvent::kShift | InputEvent::kFunctionKey, event.modifiers);
    MakeKeyEvent(event, InputEvent::kKeyDown, 97, 0x1F600, 2, Vector2f());
    // The character is kept in 16 bits, so 0x1F600 is cut to 0xF600.
    EXPECT_EQ(0xF600, event.character);
    EXPECT_EQ(2, event.modifiers);
}

// An event owns its command name. Copying has to duplicate the text, or two events would free the
// same memory.
TEST(InputEventTest, CommandNamesAreOwnedCopies)
{
    InputEvent a;
    a.InitCommand(EngineString("Copy"), true);
    InputEvent b;
    b.InitCommand(EngineString("Paste"), false);
    EXPECT_EQ(uint64_t(InputEvent::kValidateCommand), b.type);
    // b already owns "Paste", so this covers assignment over an existing name.
    b = a;
    EXPECT_STREQ("Copy", b.commandName);
    EXPECT_NE(a.commandName, b.commandName);
    // Assigning an event without a command drops the old name and leaves null.
    b = InputEvent();
    EXPECT_EQ(nullptr, b.commandName);
    InputEvent c(a);
    EXPECT_STREQ("Copy", c.commandName);
}

// Compares the whole text, including the trailing space after the modifiers, so any change of
// format shows here.
TEST(InputEventTest, Dump)
{
    InputEvent key;
    MakeKeyEvent(key, InputEvent::kKeyDown, 97, 'a', 0, Vector2f());
    EXPECT_STREQ("Event: kKeyDown for display 0\n  character: 'a'\n  keycode: '97'\n  keyRepeat: false\n  Mod: none \n", key.DumpText().c_str());
    InputEvent mouse;
    mouse.type = InputEvent::kMouseUp;
    mouse.button = 1;
    mouse.clickCount = 1;
    mouse.modifiers = InputEvent::kShift | InputEvent::kFunctionKey;
    EXPECT_STREQ("Event: kMouseUp for display 0\n  Pos (0.000000, 0.000000) \t   Delta: (0.000000, 0.000000)\n  Button: 1  Click count: 1  Mod: shift fkey \n",
        mouse.DumpText().c_str());
    // An unknown type prints just the header and modifiers, even though button and click count are
    // still set.
    mouse.type = 19;
    mouse.modifiers = 0;
    EXPECT_STREQ("Event: <unknown> for display 0\n  Mod: none \n", mouse.DumpText().c_str());
}

// Builds a mouse move whose x coordinate serves as a tag, so tests can tell events apart by
// position.
InputEvent EventAt(int32_t display, float x)
{
    InputEvent event(display);
    event.type = InputEvent::kMouseMove;
    event.mousePosition = Vector2f(x, 0);
    return event;
}

// Events are kept in blocks of 8, come out in the order they went in, and can be erased from any
// place.
TEST(InputEventQueueTest, BlocksOrderAndErase)
{
    InputEventQueue queue;
    InputEvent ignored;
    // A default event has the ignore type and is not queued. Entering the window is dropped as
    // well, while leaving it is kept.
    queue.Push(ignored);
    ignored.type = InputEvent::kMouseEnterWindow;
    queue.Push(ignored);
    EXPECT_EQ(0u, queue.Count());
    ignored.type = InputEvent::kMouseLeaveWindow;
    queue.Push(ignored);
    EXPECT_EQ(1u, queue.Count());
    queue.Clear();

    // Nine events need a second block; after eight pops the first block is gone and one remains.
    for (int i = 0; i < 9; ++i)
        queue.Push(EventAt(0, float(i)));
    EXPECT_EQ(2u, queue.BlockCount());
    InputEvent out;
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(queue.PopFront(out));
        EXPECT_EQ(float(i), out.mousePosition.x);
    }
    EXPECT_EQ(1u, queue.BlockCount());
    EXPECT_EQ(8.0f, queue.At(0).mousePosition.x);
    ASSERT_TRUE(queue.PopFront(out));
    // A marker value: a failed pop must leave the output event untouched.
    out.mousePosition.x = -1;
    EXPECT_FALSE(queue.PopFront(out));
    EXPECT_EQ(-1.0f, out.mousePosition.x);

    // Covers the first, last and middle position, which shift the remaining events differently.
    for (int erase : {0, 2, 1})
    {
        queue.Clear();
        for (int i = 0; i < 3; ++i)
            queue.Push(EventAt(0, float(i)));
        queue.EraseAt(size_t(erase));
        ASSERT_EQ(2u, queue.Count());
        // Index in the queue after the erase. With erase at 1, event 0 stays at index 0 and event
        // 2 moves to index 1.
        int next = 0;
        for (int i = 0; i < 3; ++i)
        {
            if (i == erase)
                continue;
            EXPECT_EQ(float(i), queue.At(size_t(next++)).mousePosition.x) << erase;
        }
    }

    queue.Clear();
    queue.Push(EventAt(0, 1));
    queue.Push(EventAt(1, 2));
    queue.Push(EventAt(0, 3));
    // The search runs per display and returns the newest match: display 0 has events 1 and 3, so 3
    // is found even though display 1 lies between them.
    ASSERT_NE(nullptr, queue.FindLastForDisplay(0));
    EXPECT_EQ(3.0f, queue.FindLastForDisplay(0)->mousePosition.x);
    EXPECT_EQ(2.0f, queue.FindLastForDisplay(1)->mousePosition.x);
    EXPECT_EQ(nullptr, queue.FindLastForDisplay(2));
    queue.Clear();
    EXPECT_EQ(0u, queue.Count());
    // Repeated calls must return the one shared queue, so that code adding events and code taking
    // them meet.
    EXPECT_EQ(&GetInputEventQueue(), &GetInputEventQueue());
}
} // namespace

#include "platform/linux/SDLKeyTranslation.h"

#include <gtest/gtest.h>

#include <cstdint>

// SDL key codes are written out as SDL2 publishes them, so the table is checked
// against the numbers the events carry rather than against itself.
namespace
{
struct KeyCase
{
    uint32_t sdlKeyCode;
    int expected;
    const char* what;
};

constexpr uint32_t Scancode(uint32_t n)
{
    return 0x40000000u | n;
}
}

TEST(SDLKeyTranslationTest, TranslatesEveryKindOfKey)
{
    const KeyCase cases[] = {
        {8, 8, "backspace"},
        {9, 9, "tab"},
        {13, 13, "return"},
        {27, 27, "escape"},
        {28, 28, "first of the plain range"},
        {32, 32, "space"},
        {'0', '0', "digit"},
        {'a', 'a', "lower-case letter"},
        {'A', 'a', "upper-case letter folds"},
        {'Z', 'z', "last upper-case letter"},
        {'[', '[', "just past the letters"},
        {'@', '@', "just before the letters"},
        {127, 127, "delete"},
        {128, 0, "past the plain range"},
        {Scancode(0x39), 301, "caps lock"},
        {Scancode(0x3A), 282, "f1"},
        {Scancode(0x45), 293, "f12"},
        {Scancode(0x46), 316, "print screen"},
        {Scancode(0x48), 19, "pause"},
        {Scancode(0x49), 277, "insert"},
        {Scancode(0x4A), 278, "home"},
        {Scancode(0x4B), 280, "page up"},
        {Scancode(0x4C), 0, "delete scancode, not in the table"},
        {Scancode(0x4D), 279, "end"},
        {Scancode(0x4E), 281, "page down"},
        {Scancode(0x4F), 275, "right"},
        {Scancode(0x50), 276, "left"},
        {Scancode(0x51), 274, "down"},
        {Scancode(0x52), 273, "up"},
        {Scancode(0x53), 300, "numlock"},
        {Scancode(0x54), 267, "[/]"},
        {Scancode(0x55), 268, "[*]"},
        {Scancode(0x56), 269, "[-]"},
        {Scancode(0x57), 270, "[+]"},
        {Scancode(0x58), 271, "enter"},
        {Scancode(0x59), 257, "[1]"},
        {Scancode(0x5D), 261, "[5]"},
        {Scancode(0x61), 265, "[9]"},
        {Scancode(0x62), 256, "[0]"},
        {Scancode(0x64), 0, "non-US backslash is not in the table"},
        {Scancode(0x66), 320, "power"},
        {Scancode(0x67), 272, "keypad equals"},
        {Scancode(0x68), 294, "f13"},
        {Scancode(0x6A), 296, "f15"},
        {Scancode(0x6B), 0, "f16"},
        {Scancode(0x75), 315, "help"},
        {Scancode(0x76), 319, "menu"},
        {Scancode(0x7A), 322, "undo"},
        {Scancode(0x9A), 317, "sys req"},
        {Scancode(0x9C), 12, "clear"},
        {Scancode(0xE0), 306, "left ctrl"},
        {Scancode(0xE1), 304, "left shift"},
        {Scancode(0xE2), 308, "left alt"},
        {Scancode(0xE3), 310, "left cmd"},
        {Scancode(0xE4), 305, "right ctrl"},
        {Scancode(0xE5), 303, "right shift"},
        {Scancode(0xE6), 307, "right alt"},
        {Scancode(0xE7), 309, "right cmd"},
        {Scancode(0x101), 313, "alt gr"},
        {Scancode(0x102), 0, "past mode switch"},
        {0x40u, '@', "scancode bit alone is not a scancode key"},
        {0xFFFFFFFFu, 0, "garbage"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(TranslateKeySym(c.sdlKeyCode), c.expected) << c.what << " (0x" << std::hex << c.sdlKeyCode << ")";
}

TEST(SDLKeyTranslationTest, ControlCodesWithoutAKeyGiveNoKey)
{
    for (uint32_t code = 0; code < 28; ++code)
    {
        const bool ownCode = code == 8 || code == 9 || code == 13 || code == 27;
        EXPECT_EQ(TranslateKeySym(code), ownCode ? int(code) : 0) << code;
    }
}

// Scroll lock and keypad period carry the codes their key names stand for, so they
// neither type a character nor alias keypad divide.
TEST(SDLKeyTranslationTest, ScrollLockAndKeypadPeriodHaveTheirOwnCodes)
{
    EXPECT_EQ(TranslateKeySym(Scancode(0x47)), 302);
    EXPECT_EQ(TranslateKeySym(Scancode(0x63)), 266);
    EXPECT_NE(TranslateKeySym(Scancode(0x63)), TranslateKeySym(Scancode(0x54)));
    EXPECT_EQ(KeyCharacterOfKeySym(Scancode(0x47)), 302);
}

TEST(SDLKeyTranslationTest, KeypadKeysTypeTheirCharacters)
{
    const KeyCase cases[] = {
        {9, '\t', "tab"},
        {Scancode(0x54), '/', "keypad divide"},
        {Scancode(0x55), '*', "keypad multiply"},
        {Scancode(0x56), '-', "keypad minus"},
        {Scancode(0x57), '+', "keypad plus"},
        {Scancode(0x58), '\n', "keypad enter"},
        {Scancode(0x59), '1', "keypad 1"},
        {Scancode(0x5D), '5', "keypad 5"},
        {Scancode(0x61), '9', "keypad 9"},
        {Scancode(0x62), '0', "keypad 0"},
        {Scancode(0x63), '.', "keypad period"},
        {Scancode(0x67), '=', "keypad equals"},
        {Scancode(0x3A), 282, "f1 gives its key code"},
        {'A', 'a', "letters give their key code"},
        {13, 13, "return"},
        {Scancode(0x4C), 0, "unknown keys give nothing"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(KeyCharacterOfKeySym(c.sdlKeyCode), c.expected) << c.what;
}

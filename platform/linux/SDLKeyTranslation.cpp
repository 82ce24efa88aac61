#include "platform/linux/SDLKeyTranslation.h"

#include <SDL_keycode.h>

namespace
{
struct ScancodeKey
{
    uint32_t sdlKeyCode;
    int keyCode;
};

// Keys SDL derives from scancodes (bit 30 set). Anything not listed has no engine code.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDLK_CAPSLOCK, 301},
    {SDLK_PRINTSCREEN, 316},
    // "scroll lock", the code stored axes use (203 would type a character).
    {SDLK_SCROLLLOCK, 302},
    {SDLK_PAUSE, 19},
    {SDLK_INSERT, 277},
    {SDLK_HOME, 278},
    {SDLK_PAGEUP, 280},
    {SDLK_END, 279},
    {SDLK_PAGEDOWN, 281},
    {SDLK_RIGHT, 275},
    {SDLK_LEFT, 276},
    {SDLK_DOWN, 274},
    {SDLK_UP, 273},
    {SDLK_NUMLOCKCLEAR, 300},
    {SDLK_KP_DIVIDE, 267},
    {SDLK_KP_MULTIPLY, 268},
    {SDLK_KP_MINUS, 269},
    {SDLK_KP_PLUS, 270},
    {SDLK_KP_ENTER, 271},
    {SDLK_KP_0, 256},
    // "[.]", its own code rather than keypad divide's.
    {SDLK_KP_PERIOD, 266},
    {SDLK_POWER, 320},
    {SDLK_KP_EQUALS, 272},
    {SDLK_HELP, 315},
    {SDLK_MENU, 319},
    {SDLK_UNDO, 322},
    {SDLK_SYSREQ, 317},
    {SDLK_CLEAR, 12},
    {SDLK_LCTRL, 306},
    {SDLK_LSHIFT, 304},
    {SDLK_LALT, 308},
    {SDLK_LGUI, 310},
    {SDLK_RCTRL, 305},
    {SDLK_RSHIFT, 303},
    {SDLK_RALT, 307},
    {SDLK_RGUI, 309},
    {SDLK_MODE, 313},
};

// SDL numbers these runs consecutively, and so does the engine.
constexpr bool InRun(uint32_t code, uint32_t first, uint32_t last)
{
    return code >= first && code <= last;
}
}

int TranslateKeySym(uint32_t sdlKeyCode)
{
    switch (sdlKeyCode)
    {
        case SDLK_BACKSPACE:
        case SDLK_TAB:
        case SDLK_RETURN:
        case SDLK_ESCAPE:
            return int(sdlKeyCode);
        default:
            break;
    }
    if (sdlKeyCode >= 28 && sdlKeyCode <= 127)
    {
        // SDL reports letters in lower case already; upper-case codes fold onto them.
        if (sdlKeyCode >= 'A' && sdlKeyCode <= 'Z')
            return int(sdlKeyCode) + 32;
        return int(sdlKeyCode);
    }
    if (InRun(sdlKeyCode, SDLK_F1, SDLK_F12))
        return 282 + int(sdlKeyCode - SDLK_F1);
    if (InRun(sdlKeyCode, SDLK_F13, SDLK_F15))
        return 294 + int(sdlKeyCode - SDLK_F13);
    if (InRun(sdlKeyCode, SDLK_KP_1, SDLK_KP_9))
        return 257 + int(sdlKeyCode - SDLK_KP_1);
    for (const ScancodeKey& key : kScancodeKeys)
    {
        if (key.sdlKeyCode == sdlKeyCode)
            return key.keyCode;
    }
    return 0;
}

int KeyCharacterOfKeySym(uint32_t sdlKeyCode)
{
    switch (sdlKeyCode)
    {
        case SDLK_TAB: return '\t';
        case SDLK_KP_DIVIDE: return '/';
        case SDLK_KP_MULTIPLY: return '*';
        case SDLK_KP_MINUS: return '-';
        case SDLK_KP_PLUS: return '+';
        case SDLK_KP_ENTER: return '\n';
        case SDLK_KP_0: return '0';
        case SDLK_KP_PERIOD: return '.';
        case SDLK_KP_EQUALS: return '=';
        default: break;
    }
    if (InRun(sdlKeyCode, SDLK_KP_1, SDLK_KP_9))
        return '1' + int(sdlKeyCode - SDLK_KP_1);
    return TranslateKeySym(sdlKeyCode);
}

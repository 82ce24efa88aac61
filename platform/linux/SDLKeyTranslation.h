#pragma once

#include <cstdint>

// The one translation between SDL key codes (SDL2's published SDL_Keycode values)
// and the engine's KeyCode numbers. Every key event of the window layer goes through
// it, so the codes stored in axes and the names shown for them always agree.

// The engine KeyCode of an SDL key code; 0 when the key has no engine code.
int TranslateKeySym(uint32_t sdlKeyCode);

// The character a keypad key (or tab) types; for every other key its TranslateKeySym.
int KeyCharacterOfKeySym(uint32_t sdlKeyCode);

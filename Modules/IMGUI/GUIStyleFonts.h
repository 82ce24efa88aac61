#pragma once

#include <cstdint>

class Font;
class Object;
struct GUIStyle;

// Which font a style draws with, and the built-in skin. Fonts and skins are held by
// instance id only; a stale id resolves to none and is looked up again. Main thread.

// The style's font, else the default style font, else the built-in GUI font; null when
// none of them exists.
Font* ResolveGUIStyleFont(const GUIStyle& style);
// "Arial.ttf" of the built-in resources; logs "Couldn't load default font or font
// material!" and gives null while it is missing.
Font* GetBuiltinGUIFont();
void SetDefaultStyleFont(Font* font);
Font* GetDefaultStyleFont();
// The skin table: entry 0 is the default skin "GameSkin/GameSkin.guiskin", loaded on
// every call while missing; the other entries and indices outside 0..2 give null.
Object* GetBuiltinGUISkin(int32_t index);
inline Object* GetDefaultGUISkin()
{
    return GetBuiltinGUISkin(0);
}

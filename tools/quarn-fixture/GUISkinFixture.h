#pragma once

#include <cstdint>

class SerializedFileWriter;

// The immediate-mode GUI's default skin as this project draws it, for the built-in
// resources: "GameSkin/GameSkin.guiskin", a script object of the managed GUISkin
// (script "GUISkin" of "QuarnEngine.IMGUIModule.dll") whose font is the built-in
// "Arial.ttf" and whose box, label, button, toggle and window styles draw over small
// RGBA32 textures of the "GameSkin/" rows:
//   box     a dark, half-transparent panel with a light outline, text upper centre;
//   label   no background, light text upper left;
//   button  a grey face with a dark outline, lighter under the mouse, darker pressed,
//           text centred;
//   toggle  a 16 x 16 check box at the left of a 32 x 16 texture (its right half
//           transparent), filled when on, text after it;
//   window  the box's panel, more opaque, its caption upper centre.
// Textures are point filtered; backgrounds are nine-sliced by the styles' borders.

constexpr int64_t kBuiltinGUISkinLocalID = 11000;
constexpr int64_t kBuiltinGUISkinScriptLocalID = 12001;

// Adds the skin, its script and its textures to the writer at their local ids (the
// skin naming the font at kBuiltinFontLocalID of the same file). Needs the fixture
// engine; false when a texture cannot be made.
bool AddBuiltinGUISkinResources(SerializedFileWriter& writer);

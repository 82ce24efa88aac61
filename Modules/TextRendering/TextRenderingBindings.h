#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Color.h"

// The managed classes and the texture-rebuilt method of "QuarnEngine.TextRenderingModule.dll"
// (namespace QuarnEngine), looked up on first use and again after every domain load;
// null where the assembly lacks one.
struct TextRenderingScriptingClasses
{
    ManagedClassPtr characterInfo = nullptr;
    ManagedMethodPtr invokeTextureRebuilt = nullptr;
    ManagedClassPtr textGenerator = nullptr;
    ManagedClassPtr uiCharInfo = nullptr;
    ManagedClassPtr uiLineInfo = nullptr;
    ManagedClassPtr uiVertex = nullptr;
};
TextRenderingScriptingClasses& GetTextRenderingScriptingClasses();

// The 78 internal calls of Font, TextMesh, GUIText and TextGenerator, and the script
// notification of rebuilt font textures. Once the scripting domain exists.
void RegisterTextRenderingInternalCalls();

// A script colour as the packed colour of the text objects: each channel clamped to
// [0, 1], times 255, rounded half up.
ColorRGBA32 PackScriptColor(float r, float g, float b, float a);

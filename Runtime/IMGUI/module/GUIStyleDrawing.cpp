/*
 * Packs float colour channels into one 32-bit word, red in the lowest byte and alpha in the
 * highest.
 */
#include "Runtime/IMGUI/module/GUIStyleDrawing.h"

#include "Runtime/IMGUI/module/GUIContext.h"
#include "Runtime/IMGUI/GUIStyle.h"

#include <algorithm>

uint32_t PackGUIColor(float r, float g, float b, float a)
{
    // Adding 0.5 before truncating rounds to nearest: (1, 0.5, 0, 1) gives 255, 128, 0, 255,
    // packed as 0xFF0080FF.
    auto channel = [](float v) { return uint32_t(uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f)); };
    return channel(r) | channel(g) << 8 | channel(b) << 16 | channel(a) << 24;
}

void PaintGUIStyleWithFlags(GUIStyle&, const Rectf&, const GUIContent&, bool, bool, bool, bool) {}

void PaintGUIStyleForControl(GUIStyle&, const Rectf&, const GUIContent&, int32_t, bool) {}

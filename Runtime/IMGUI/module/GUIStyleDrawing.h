#pragma once

#include "Runtime/objects/RectTransform.h"

#include <cstdint>

struct GUIContent;
struct GUIStyle;

// Drawing of GUI styles on repaint events, in the current GUI context's clip.
// The content in the rectangle with the given state flags.
void PaintGUIStyleWithFlags(GUIStyle& style, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on, bool keyboardFocus);
// The state flags derived from the control: hover while the mouse is over it and hover
// is allowed, active while it is the hot control, keyboard focus while it has it.
void PaintGUIStyleForControl(GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t controlID, bool on);
// Colours packed for GUI quads: each channel clamped to [0, 1], times 255, plus 0.5.
uint32_t PackGUIColor(float r, float g, float b, float a);

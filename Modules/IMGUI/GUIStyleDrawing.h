#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"

#include <cstdint>

class Font;
struct GUIContent;
struct GUIStyle;
struct GUIStyleState;
class TextMeshGenerator;
class UTF16String;

// Drawing and measuring of GUI styles in the current GUI context (its colours, enabled
// flag, keyboard control, the event's mouse and its clip stack). Drawing does not look
// at the event type: callers draw on repaint events. Main thread only.

// Colours packed for GUI quads: each channel clamped to [0, 1], times 255, plus 0.5.
uint32_t PackGUIColor(float r, float g, float b, float a);
inline uint32_t PackGUIColor(const ColorRGBA& c)
{
    return PackGUIColor(c.r, c.g, c.b, c.a);
}

// The content in the rectangle with the given state flags.
void PaintGUIStyleWithFlags(GUIStyle& style, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on, bool keyboardFocus);
// The state flags derived from the control: hover while the mouse is over it and hover
// is allowed, active while it is the hot control, keyboard focus while it has it.
void PaintGUIStyleForControl(GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t controlID, bool on);
// The state whose background and text colour are drawn for the flags.
const GUIStyleState& ChooseGUIStyleDrawState(const GUIStyle& style, bool hover, bool active, bool on, bool keyboardFocus);

// Places the image and the text inside the content rectangle by the image position and
// alignment; the image size may shrink to fit. Out: both rectangles and the total size.
void LayoutImageAndText(const Rectf& contentRect, Vector2f& imageSize, const Vector2f& textSize, Rectf& imageRect, Rectf& textRect,
    float& totalWidth, float& totalHeight, int32_t imagePosition, int32_t alignment, const Vector2f& offset);

// Draws the laid-out text at its anchor point in the rectangle with the clip-text
// material (the font's atlas as its texture).
void PaintGUIGeneratorText(const Rectf& rect, TextMeshGenerator& generator, Font* font);

// The caret before character index (one pixel wide, a line high).
void PaintGUIStyleCaret(GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t index, const ColorRGBA& cursorColor);
// A text field: the background, the selection (or the composition underline) from
// firstIndex to lastIndex while it has keyboard focus, then the content.
void PaintGUIStyleWithSelection(GUIStyle& style, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
    bool keyboardFocus, bool drawSelectionAsComposition, int32_t firstIndex, int32_t lastIndex, const ColorRGBA& cursorColor,
    const ColorRGBA& selectionColor);

// Measuring.
Vector2f MeasureGUIStyleSizeWithConstraints(const GUIStyle& style, const GUIContent& content, const Vector2f& constraints);
Vector2f GUIStyleCaretPixelPosition(const GUIStyle& style, const Rectf& rect, const GUIContent& content, int32_t index);
int32_t GUIStyleCaretIndexAtPoint(const GUIStyle& style, const Rectf& rect, const GUIContent& content, const Vector2f& point);
Vector2f MeasureGUIStyleSize(const GUIStyle& style, const GUIContent& content);
float MeasureGUIStyleHeight(const GUIStyle& style, const GUIContent& content, float width);
void MeasureGUIStyleMinMaxWidth(const GUIStyle& style, const GUIContent& content, float& minWidth, float& maxWidth);
float ComputeGUIStyleLineHeight(const GUIStyle& style);
// The text module's count of the text's leading characters that fit the width inside
// the padding (-1 when a character has no advance); 0 without a module or a font.
int32_t CountGUIStyleCharactersFitting(const GUIStyle& style, const UTF16String& text, float width);
// The laid-out text the style draws or measures with; null without a text module or a font.
TextMeshGenerator* RequestGUIStyleTextGenerator(const GUIStyle& style, const Rectf& rect, const GUIContent& content, uint32_t color);
TextMeshGenerator* RequestGUIStyleMeasureGenerator(const GUIStyle& style, const Rectf& rect, const GUIContent& content);

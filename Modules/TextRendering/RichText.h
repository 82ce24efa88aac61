#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Inline rich-text tags of displayed strings: b, i, color, size, material and quad.
// The tags stay in the text (the layout gives them empty quads); ParseFormatChanges
// lists them in text order, and a text whose tags do not nest gets no list at all.

// Kind bits of a change, and the bit of a closing tag.
enum FormatChangeFlags : uint32_t
{
    kFormatBold = 1,
    kFormatItalic = 2,
    kFormatColor = 4,
    kFormatSize = 8,
    kFormatMaterial = 16,
    kFormatQuad = 32,
    kFormatClosing = 0x8000,
};

// One tag occurrence: where it starts (its '<'), how many characters it covers, its
// values, its kind.
struct FormatChange
{
    int32_t position = 0;
    int32_t length = 0;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    int32_t size = 0;
    int32_t material = 0;
    float quadX = 0.0f;
    float quadY = 0.0f;
    float quadWidth = 1.0f;
    float quadHeight = 1.0f;
    uint32_t flags = 0;

    bool IsClosing() const { return (flags & kFormatClosing) != 0; }
};

typedef dynamic_array<FormatChange> FormatChangeList;

// Replaces the list with the text's tags; an empty list when their nesting is broken.
void ParseFormatChanges(const uint16_t* text, int32_t length, FormatChangeList& changes);
// Every closing tag closes the innermost open one of its kind, and none stays open.
bool ValidateFormatNesting(const FormatChangeList& changes);

// Name indices: "b", "i", "color", "size", "material", "quad" (the tags), then "x",
// "y", "width", "height" (quad attributes only).
enum RichTextName : int32_t
{
    kRichTextBold,
    kRichTextItalic,
    kRichTextColor,
    kRichTextSize,
    kRichTextMaterial,
    kRichTextQuad,
    kRichTextX,
    kRichTextY,
    kRichTextWidth,
    kRichTextHeight,
    kRichTextNameCount,
};
// The tag name at `position` ('<' there); on success the position is moved past the name.
int32_t MatchTagName(const uint16_t* text, int32_t length, int32_t& position, bool& closing);
// The attribute name directly followed by '=' at `position`, or -1.
int32_t MatchAttributeName(const uint16_t* text, int32_t length, int32_t position);
// The value after '=' at `position` (up to '>', a space when asked, or the end), one
// byte per code unit, matching quotes removed; `position` ends on the stopping character.
EngineString ReadTagValue(const uint16_t* text, int32_t length, int32_t& position, bool stopAtSpace);
void ParseQuadAttributes(const uint16_t* text, int32_t length, int32_t& position, FormatChange& change);

// The format in effect while a text is walked: style bits, colour, size (0: the
// font's), material index, and four floats pushes copy unchanged.
struct TextFormat
{
    uint32_t style = 0;
    ColorRGBA32 color;
    int32_t size = 0;
    int32_t material = 0;
    float values[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

class TextFormatStack
{
public:
    TextFormatStack();
    void Init(ColorRGBA32 color, int32_t size, uint32_t style);
    // A closing change pops; any other pushes a copy of the top with the change applied.
    void Push(const FormatChange& change);
    const TextFormat& Top() const { return m_Entries[m_Entries.size() - 1]; }
    size_t GetDepth() const { return m_Entries.size(); }

private:
    dynamic_array<TextFormat> m_Entries;
};

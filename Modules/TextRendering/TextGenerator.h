#pragma once

#include "Modules/TextRendering/TextLayout.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FontCore;

// What one population of a script TextGenerator leaves: the vertices (y up), one
// record per character and per line, the size actually used.
struct TextGeneratorData
{
    dynamic_array<UIVertex> vertices{kMemDynamicArray};
    dynamic_array<UICharInfo> characters{kMemDynamicArray};
    dynamic_array<UILineInfo> lines{kMemDynamicArray};
    bool valid = false;
    Vector2f extentsUsed;
    int32_t vertexCount = 0;
    int32_t fontSizeUsed = 0;
};

// The settings of one population, as the script TextGenerator hands them over.
struct TextGenerationSettings
{
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    bool richText = true;
    bool bestFit = false;
    int32_t minSize = 10;
    int32_t maxSize = 40;
    int32_t verticalOverflow = 0;   // 1: unlimited
    int32_t horizontalOverflow = 0; // 1: unlimited (no wrapping)
    bool updateBounds = false;
    int32_t anchor = 0;
    Vector2f extents;
    Vector2f pivot;
    bool keepOverflow = false;
    bool alignByGeometry = false;
};

// The default UIVertex of new slots: normal (0, 0, -1), white, tangent (1, 0, 0, -1).
UIVertex MakeDefaultUIVertex();

// The native side of the script TextGenerator.
namespace TextGenerator
{
// Lays the text out inside the rectangle of the settings (searching the largest size
// that fits for best fit), placed by anchor and pivot with y up, into the result. The
// error word (may be null) gets 4 without a font, and the font's override bits.
void Populate(TextGeneratorData& result, const EngineString& text, FontCore* font, const TextGenerationSettings& settings, uint32_t* errorWord);
} // namespace TextGenerator

#pragma once

#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Vector2.h"

#include <cstdint>

class Font;
class TextMeshGenerator;
class UTF16String;

// The text module's services to the immediate-mode GUI and the engine's shutdown, in
// slot order (GetTextRenderingModule; null while the module is absent, every caller
// tests first). Main thread only.
class TextRenderingModuleInterface
{
public:
    virtual ~TextRenderingModuleInterface() = default;
    // The cached laid-out text for these settings (anchor 9: any; alignment 3: the
    // anchor's column; font size 0: the font's own). A null `font` is the module's own
    // built-in font (the GUI painter's caret query asks so); null when that is missing.
    virtual TextMeshGenerator* GetTextMeshGenerator(const UTF16String& text, Font* font, int32_t anchor, int32_t alignment, bool richText,
        bool pixelCorrect, float wrapWidth, float tabSize, float lineSpacing, float characterSize, uint32_t color, int32_t fontSize,
        int32_t fontStyle) = 0;
    virtual Vector2f GetCursorPosition(TextMeshGenerator* generator, const Rectf& rect, int32_t characterIndex) = 0;
    virtual int32_t GetCursorIndex(TextMeshGenerator* generator, const Rectf& rect, const Vector2f& position) = 0;
    // Destroys every cached generator.
    virtual void FlushTextMeshGenerators() = 0;
    // How many leading characters fit in the width; -1 when a character has no advance.
    virtual int32_t GetCharacterCountThatFits(Font* font, const UTF16String& text, int32_t fontSize, int32_t fontStyle, float width) = 0;
};

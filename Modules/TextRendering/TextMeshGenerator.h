#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/UTF16String.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FontCore;
class Mesh;
class TextLayout;
struct StaticVertexFormat;

// One cached laid-out text with its mesh. The cache holds every generator looked up
// recently; the render-buffer stage ages it every frame and level loads and engine
// shutdown flush it. Callers look entries up every time they draw or query and keep no
// pointer across frames. Main thread only.
class TextMeshGenerator
{
public:
    // Generators not looked up for more than this many frames are destroyed by GarbageCollect.
    static constexpr int32_t kMaxUnusedFrames = 5;

    // The entry for the text and settings, made and laid out when new. A null font
    // means the built-in "Arial.ttf"; null when that is missing too. Anchor 9 matches any
    // anchor and alignment; alignment 3 is the anchor's column.
    static TextMeshGenerator* Get(const UTF16String& text, FontCore* font, int32_t anchor, int32_t alignment, bool richText,
        bool pixelCorrect, float wrapWidth, float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize,
        int32_t fontStyle);
    // Destroys every cached generator.
    static void Flush();
    // Destroys the generators unused for more than kMaxUnusedFrames rendered frames.
    static void GarbageCollect();
    // The number of cached generators (0 before run-time start-up).
    static size_t GetCacheSize();

    // The cursor before character `index` inside the rectangle (by the anchor).
    Vector2f GetCursorPosition(const Rectf& rect, int32_t index) const;
    // The character whose cursor is nearest the point inside the rectangle.
    int32_t GetCursorIndex(const Rectf& rect, const Vector2f& point) const;

    Mesh* GetMesh() const { return m_Mesh; }
    const Rectf& GetBounds() const { return m_Bounds; }
    int32_t GetFontInstanceID() const { return m_Font; }
    int32_t GetLastUsedFrame() const { return m_LastUsedFrame; }
    const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    int32_t GetAnchor() const { return m_Anchor; }

    ~TextMeshGenerator();

private:
    friend class TextLayout;
    TextMeshGenerator(const UTF16String& text, FontCore& font, int32_t anchor, int32_t alignment, bool richText, bool pixelCorrect,
        float wrapWidth, float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize, int32_t fontStyle);
    void Generate(FontCore& font);
    bool Matches(const UTF16String& text, int32_t font, int32_t anchor, int32_t alignment, bool richText, bool pixelCorrect, float wrapWidth,
        float tabSize, float lineSpacing, float characterSize, ColorRGBA32 color, int32_t fontSize, int32_t fontStyle) const;
    Vector2f AnchorBase(const Rectf& rect) const;

    Mesh* m_Mesh = nullptr;
    int32_t m_Font;
    Rectf m_Bounds;
    int32_t m_Anchor;
    bool m_PixelCorrect;
    float m_WrapWidth;
    int32_t m_Alignment;
    float m_LineSpacing;
    float m_TabSize;
    bool m_RichText;
    int32_t m_FontSize;
    float m_CharacterSize;
    int32_t m_FontStyle;
    ColorRGBA32 m_Color;
    UTF16String m_Text;
    dynamic_array<Vector2f> m_CursorPositions;
    int32_t m_LastUsedFrame = 0;
};

// The cache's list object: allocated (label Utility) by the run-time start-up, freed
// by its clean-up; null outside.
std::vector<TextMeshGenerator*>* GetTextMeshGeneratorList();

// The static vertex format of text meshes: position, colour, first uv (mask 13). Its
// format is filled when graphics start.
StaticVertexFormat& GetTextMeshVertexFormat();

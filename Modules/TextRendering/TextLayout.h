#pragma once

#include "Modules/TextRendering/RichText.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/UTF16String.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FontCore;
class TextMeshGenerator;

// One vertex of laid-out text, shared with managed code (field order and sizes fixed).
struct UIVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv0;
    Vector2f uv1;
    Vector2f uv2;
    Vector2f uv3;
    float tangent[4];
};
static_assert(sizeof(UIVertex) == 76, "the managed UIVertex layout");

// One line of laid-out text.
struct UILineInfo
{
    int32_t startCharIdx;
    int32_t height;
    float topY;
    float leading;
};

// One character's cursor position and advance.
struct UICharInfo
{
    Vector2f cursorPos;
    float charWidth;
};

// One layout pass: a UTF-16 text with optional rich-text tags into one quad of four
// vertices per character (corners top-left, top-right, bottom-right, bottom-left), one
// 16-bit index list per material, the cursor position and width of every character and
// one record per line. x grows rightwards, y downwards; the first line's top is at 0.
// Lives on its caller's stack for one generation; the vertex buffer is the caller's,
// sized 4 x length + 4. Main thread.
class TextLayout
{
public:
    static constexpr int32_t kMaxMaterials = 8;
    static constexpr int32_t kMaxCharacters = 16382;

    TextLayout(const UTF16String& text, FontCore& font, ColorRGBA32 color, int32_t size, const Vector2f& extents, float tagSizeMultiplier,
        float lineSpacing, float pixelUnit, float sizeScale, bool richText, int32_t fontStyle, int32_t alignment, float tabSize,
        bool pixelSnapping, bool keepOverflow, bool alignByGeometry, dynamic_array<UIVertex>& output);

    // Has the first material's triangles laid out in room the caller keeps for the
    // layout's life (capacity in indices). The layout never frees it and moves out of
    // it into a block of its own only when it is too small. Before Prepare.
    void UseFirstIndexRoom(uint16_t* room, size_t capacity) { m_Indices[0].assign_external(room, 0, capacity); }
    // Parses the tags, requests the glyphs, sizes the per-character records. Always true.
    bool Prepare();
    // Lays every character out; false when a line went past the vertical limit or a
    // word had to be broken. Bits 0 and 1 of the error word report ignored size and
    // style overrides of an imported font.
    bool Run(uint32_t& errorWord);
    Rectf GetBounds() const;
    // The laid-out text into the generator's mesh (made on first use) and cursor positions.
    void FillMesh(TextMeshGenerator& generator);

    int32_t GetCharacterLimit() const { return m_CharacterLimit; }
    int32_t GetMaterialCount() const { return m_MaterialCount; }
    // Vertices written (4 per laid-out character).
    size_t GetVertexCount() const { return size_t(m_Write - m_Output.data()); }
    const dynamic_array<uint16_t>& GetIndices(int32_t material) const { return m_Indices[material]; }
    const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    const dynamic_array<float>& GetCharacterWidths() const { return m_CharacterWidths; }
    const dynamic_array<UILineInfo>& GetLines() const { return m_Lines; }
    const FormatChangeList& GetFormatChanges() const { return m_FormatChanges; }

private:
    float Snap(float value) const;
    // The font metric scaled to a size (at most 500); unchanged for size 0 or a font of size 0.
    float ScaleMetric(float metric, float size) const;
    void EmptyQuad(const Vector3f& left, const Vector3f& right);
    void AddIndices(int32_t material, int32_t character);
    bool AddImageQuad(const FormatChange& change);
    bool AddCharacter(uint16_t code, uint32_t& errorWord);
    void AddSpace();
    bool AddTab();
    bool NewLine();
    bool WrapLine();
    void AlignLine(int32_t first, int32_t last, int32_t end);
    bool FinishLine(int32_t first, int32_t end, float* yOffset = nullptr);
    void MoveCharacters(int32_t first, int32_t end, float dx, float dy);
    UIVertex* VerticesOf(int32_t character) { return m_Output.data() + 4 * size_t(character); }

    FormatChangeList m_FormatChanges;
    dynamic_array<uint16_t> m_Indices[kMaxMaterials];
    dynamic_array<UIVertex>& m_Output;
    FontCore& m_Font;
    int32_t m_BaseSize;
    float m_TagSizeMultiplier;
    UTF16String m_Text;
    int32_t m_Alignment;
    Vector2f m_Extents;
    bool m_RichText;
    bool m_PixelSnapping;
    int32_t m_FontStyle;
    int32_t m_TabWidth = 0;
    float m_TabSize;
    float m_LineSpacing;
    float m_SizeScale;
    float m_PixelUnit;
    bool m_KeepOverflow;
    bool m_AlignByGeometry;
    size_t m_NextFormatChange = 0;
    int32_t m_Current = 0;
    int32_t m_PreviousCharacter = -1;
    int32_t m_WordStart = 0;
    int32_t m_LineStart = 0;
    int32_t m_LastVisible = 0;
    int32_t m_CharacterLimit = 0;
    int32_t m_MaterialCount = 1;
    float m_MinY = 3.4028235e38f;
    float m_MaxY = 0.0f;
    float m_PreviousDescent = 0.0f;
    float m_LineWidth = 0.0f;
    float m_WordWidth = 0.0f;
    float m_WordStartX = 0.0f;
    int32_t m_PendingWordStart = 0;
    float m_WidestLine = 0.0f;
    Vector3f m_Pen;
    TextFormatStack m_Formats;
    bool m_AllFit = true;
    dynamic_array<Vector2f> m_CursorPositions;
    dynamic_array<float> m_CharacterWidths;
    dynamic_array<float> m_CharacterHeights;
    dynamic_array<UILineInfo> m_Lines;
    UIVertex* m_Write = nullptr;
};

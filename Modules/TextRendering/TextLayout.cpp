/*
 * Turns a text into positioned quads, one per UTF-16 unit, by moving a pen along the line and
 * correcting earlier characters once more is known. The caller uses Prepare, then Run once, then
 * reads the results. Run hands each character to its handler; what passes the right edge goes to
 * WrapLine and a line break to NewLine. Both close the line through AlignLine, which shifts it
 * sideways, and FinishLine, which moves it down to its baseline. Hidden tag text, spaces and
 * breaks get flat quads too, so character i owns vertices 4i to 4i + 3.
 */
#include "Modules/TextRendering/TextLayout.h"
#include "Modules/TextRendering/SaturatedInt.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kLogErrorMode = 1;
constexpr int32_t kLogWarningMode = 512;
constexpr uint16_t kLineBreak = 10;
} // namespace

// The base size is rounded to the nearest integer because the scale may be a quotient: 30 * (23 /
// 30) can come out just below 23 and must still give 23. Size 0 takes the font's own size.
TextLayout::TextLayout(const UTF16String& text, FontCore& font, ColorRGBA32 color, int32_t size, const Vector2f& extents,
    float tagSizeMultiplier, float lineSpacing, float pixelUnit, float sizeScale, bool richText, int32_t fontStyle, int32_t alignment,
    float tabSize, bool pixelSnapping, bool keepOverflow, bool alignByGeometry, dynamic_array<UIVertex>& output)
    : m_FormatChanges(kMemDynamicArray)
    , m_Output(output)
    , m_Font(font)
    , m_BaseSize(SaturatedInt32(std::floor(float(size == 0 ? font.GetOwner().GetFontSize() : size) * sizeScale + 0.5f)))
    , m_TagSizeMultiplier(tagSizeMultiplier)
    , m_Text(text)
    , m_Alignment(alignment)
    , m_Extents(extents)
    , m_RichText(richText)
    , m_PixelSnapping(pixelSnapping)
    , m_FontStyle(fontStyle)
    , m_TabSize(tabSize)
    , m_LineSpacing(lineSpacing)
    , m_SizeScale(sizeScale)
    , m_PixelUnit(pixelUnit)
    , m_KeepOverflow(keepOverflow)
    , m_AlignByGeometry(alignByGeometry)
    , m_Pen{0.0f, 0.0f, 0.0f}
    , m_CursorPositions(kMemDynamicArray)
    , m_CharacterWidths(kMemDynamicArray)
    , m_CharacterHeights(kMemDynamicArray)
    , m_Lines(kMemDynamicArray)
{
    for (dynamic_array<uint16_t>& indices : m_Indices)
        indices.set_memory_label(kMemDynamicArray);
    m_Formats.Init(color, m_BaseSize, uint32_t(fontStyle));
}

float TextLayout::Snap(float value) const
{
    // Rounds to the nearest multiple of 1 / m_PixelUnit: with a unit of 2, 3.3 becomes floor(7.1)
    // / 2 = 3.5.
    return m_PixelSnapping ? std::floor(value * m_PixelUnit + 0.5f) / m_PixelUnit : value;
}

float TextLayout::ScaleMetric(float metric, float size) const
{
    const int32_t fontSize = m_Font.GetOwner().GetFontSize();
    if (size == 0.0f || fontSize == 0)
        return metric;
    // An ascent of 18 in a font of size 16 becomes 36 at size 32.
    return metric * std::min(size, float(FontCore::kMaxFontSize)) / float(fontSize);
}

bool TextLayout::Prepare()
{
    if (m_RichText)
        ParseFormatChanges(m_Text.GetText(), m_Text.GetLength(), m_FormatChanges);
    m_MaterialCount = 1;
    // Tag sizes and materials are settled before the glyphs are requested, because the font is
    // handed this same list.
    for (FormatChange& change : m_FormatChanges)
    {
        // Size 0 stands for the base size, which already contains m_SizeScale; an explicit size
        // still needs it. A tag size of 20 with multiplier 2 and scale 0.5 ends as 20.
        if (change.flags & kFormatSize)
            change.size = change.size == 0 ? SaturatedInt32(float(m_BaseSize) * m_TagSizeMultiplier)
                                            : SaturatedInt32(float(change.size) * m_TagSizeMultiplier * m_SizeScale);
        if (change.flags & (kFormatMaterial | kFormatQuad))
        {
            if (change.material < 0 || change.material >= kMaxMaterials)
            {
                LogMessage(FormatString("Only %d materials are allowed per TextMesh.", kMaxMaterials).c_str(), 0, "", __LINE__,
                    kLogWarningMode);
                change.material = 0;
            }
            m_MaterialCount = std::max(m_MaterialCount, change.material + 1);
        }
    }
    {
        // Requesting glyphs may refresh text meshes; nothing may be destroyed meanwhile.
        const uint32_t saved = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
        // The space is requested by itself because the tab width is derived from its advance even
        // when the text contains none.
        const uint16_t space = ' ';
        m_Font.CacheFontForText(&space, 1, m_BaseSize, m_PixelUnit, uint32_t(m_FontStyle));
        m_Font.CacheFontForText(m_Text.GetText(), m_Text.GetLength(), m_BaseSize, m_PixelUnit, uint32_t(m_FontStyle), &m_FormatChanges);
        SetRestrictedOperations(saved);
    }
    float spaceAdvance = m_Font.GetCharacterAdvance(' ', m_BaseSize, m_FontStyle, m_PixelUnit, nullptr);
    if (spaceAdvance == 0.0f)
        spaceAdvance = 4.0f;
    m_MinY = 3.4028235e38f;
    m_MaxY = 0.0f;
    m_PreviousDescent = 0.0f;
    m_Pen = Vector3f{0.0f, 0.0f, 0.0f};
    m_TabWidth = SaturatedInt32(m_TabSize * spaceAdvance);
    // One quad is held back for the closing line break that Run lays out at index
    // m_CharacterLimit; the per-character records get the same extra entry.
    const int64_t room = m_Output.size() >= 4 ? int64_t(m_Output.size() - 4) / 4 : 0;
    m_CharacterLimit = int32_t(std::min<int64_t>(m_Text.GetLength(), room));
    // Indices have 16 bits: 16382 characters plus the closing quad take 65532 vertices, while one
    // character more would take 65536.
    if (4 * int64_t(m_CharacterLimit) + 4 > 65535)
    {
        LogMessage("String too long for TextMeshGenerator. Cutting off characters.", 0, "", __LINE__, kLogErrorMode);
        m_CharacterLimit = kMaxCharacters;
    }
    m_CursorPositions.resize_initialized(size_t(m_CharacterLimit) + 1);
    m_CharacterWidths.resize_initialized(size_t(m_CharacterLimit) + 1);
    m_CharacterHeights.resize_initialized(size_t(m_CharacterLimit) + 1);
    m_AllFit = true;
    m_Write = m_Output.data();
    return true;
}

// A quad without height and without indices draws nothing, yet it keeps the vertex numbering in
// step with the text.
void TextLayout::EmptyQuad(const Vector3f& left, const Vector3f& right)
{
    UIVertex* quad = VerticesOf(m_Current);
    quad[0].position = left;
    quad[1].position = right;
    quad[2].position = right;
    quad[3].position = left;
    m_Write = quad + 4;
}

void TextLayout::AddIndices(int32_t material, int32_t character)
{
    // Character 3 gives 13, 14, 12 and 14, 15, 12: two triangles sharing the diagonal from
    // top-left to bottom-right.
    const uint16_t base = uint16_t(4 * character);
    dynamic_array<uint16_t>& list = m_Indices[material];
    for (uint16_t offset : {1, 2, 0, 2, 3, 0})
        list.push_back(uint16_t(base + offset));
}

void TextLayout::MoveCharacters(int32_t first, int32_t last, float dx, float dy)
{
    // The last character is included, unlike the end passed to FinishLine. Cursor positions travel
    // with the quads but the pen does not, so a caller that goes on writing the same line must
    // adjust it.
    last = std::min(last, m_CharacterLimit);
    for (int32_t i = std::max(first, 0); i <= last; i++)
    {
        UIVertex* quad = VerticesOf(i);
        for (int corner = 0; corner < 4; corner++)
        {
            quad[corner].position.x += dx;
            quad[corner].position.y += dy;
        }
        m_CursorPositions[size_t(i)].x += dx;
        m_CursorPositions[size_t(i)].y += dy;
    }
}

bool TextLayout::Run(uint32_t& errorWord)
{
    const FormatChangeList& changes = m_FormatChanges;
    // The extra step at m_CharacterLimit acts as a line break, so the last line is closed like the
    // others and an empty text still goes through NewLine. The place in the change list and the
    // line records are not reset here, hence one Run per layout.
    for (m_Current = 0; m_Current <= m_CharacterLimit; m_Current++)
    {
        while (m_NextFormatChange < changes.size() && changes[m_NextFormatChange].position <= m_Current)
        {
            const FormatChange& change = changes[m_NextFormatChange++];
            m_Formats.Push(change);
            int32_t first = m_Current;
            if ((change.flags & kFormatQuad) != 0 && !change.IsClosing())
            {
                if (!AddImageQuad(change))
                    return false;
                first = m_Current + 1;
            }
            // The characters of the tag itself get flat quads at the pen with width and height 0,
            // so they neither advance the line nor raise it. An image occupies the tag's first
            // character, so the loop then starts one later.
            const int32_t end = std::min(change.position + change.length, m_CharacterLimit);
            for (int32_t i = first; i < end; i++)
            {
                // EmptyQuad writes at m_Current, which is therefore redirected for the call and
                // put back.
                const int32_t saved = m_Current;
                m_Current = i;
                EmptyQuad(m_Pen, m_Pen);
                m_CursorPositions[size_t(i)] = Vector2f(m_Pen.x, m_Pen.y);
                m_CharacterWidths[size_t(i)] = 0.0f;
                m_CharacterHeights[size_t(i)] = 0.0f;
                m_Current = saved;
            }
            // Jumping to the tag's end lets the loop apply a tag that follows directly before the
            // next character is read.
            if (change.length > 0)
                m_Current = std::max(m_Current, end);
        }
        const TextFormat& format = m_Formats.Top();
        // Line breaks record a size as well, which gives an empty line its height.
        m_CharacterHeights[size_t(m_Current)] = float(format.size);
        const uint16_t code = m_Current == m_CharacterLimit ? kLineBreak : m_Text.GetText()[m_Current];
        const float ascent = Snap(ScaleMetric(m_Font.m_Ascent, float(format.size)));
        // The pen still stands on the previous line's baseline; FinishLine adds the drop once the
        // largest size in the line is known.
        m_CursorPositions[size_t(m_Current)] = Vector2f(m_Pen.x, m_Pen.y - ascent);
        bool ok = true;
        if (code == kLineBreak)
            ok = NewLine();
        else if (code == ' ')
            AddSpace();
        else if (code == '\t')
            ok = AddTab();
        else
            ok = AddCharacter(code, errorWord);
        if (!ok)
            return false;
    }
    return m_AllFit;
}

bool TextLayout::AddImageQuad(const FormatChange& change)
{
    const TextFormat& format = m_Formats.Top();
    float height = Snap(float(format.size));
    if (height == 0.0f)
        height = Snap(m_Font.GetOwner().GetFontSize() != 0 ? float(m_Font.GetOwner().GetFontSize()) : m_Font.m_Ascent);
    // The tag's width and height matter here as a ratio: 2 by 1 at a height of 20 becomes 40 wide.
    const float width = Snap(change.quadWidth / change.quadHeight * height);
    UIVertex* quad = VerticesOf(m_Current);
    quad[0].position = Vector3f{m_Pen.x, m_Pen.y - height, 0.0f};
    quad[1].position = Vector3f{m_Pen.x + width, m_Pen.y - height, 0.0f};
    quad[2].position = Vector3f{m_Pen.x + width, m_Pen.y, 0.0f};
    quad[3].position = Vector3f{m_Pen.x, m_Pen.y, 0.0f};
    quad[0].uv0 = Vector2f(change.quadX, change.quadY + change.quadHeight);
    quad[1].uv0 = Vector2f(change.quadX + change.quadWidth, change.quadY + change.quadHeight);
    quad[2].uv0 = Vector2f(change.quadX + change.quadWidth, change.quadY);
    quad[3].uv0 = Vector2f(change.quadX, change.quadY);
    for (int corner = 0; corner < 4; corner++)
        quad[corner].color = format.color;
    AddIndices(format.material, m_Current);
    m_Write = quad + 4;
    m_CursorPositions[size_t(m_Current)] = Vector2f(m_Pen.x, m_Pen.y);
    m_CharacterWidths[size_t(m_Current)] = width;
    m_CharacterHeights[size_t(m_Current)] = height;
    // The first visible item after whitespace starts a word; WrapLine later carries everything
    // from this point to the next line.
    if (m_PendingWordStart > 0)
    {
        m_WordStartX = m_Pen.x;
        m_WordStart = m_Current;
        m_PendingWordStart = 0;
    }
    // The quad is already written, since WrapLine moves quads up to and including m_Current. The
    // width is added afterwards, so it counts towards the line the image ends up on.
    if (m_Extents.x > 0.0f && m_Pen.x + width > m_Extents.x && !WrapLine())
        return false;
    // The next kerning lookup pairs with code 0 instead of the character before the image.
    m_PreviousCharacter = 0;
    m_WordWidth += width;
    m_LineWidth += width;
    m_Pen.x += width;
    return true;
}

bool TextLayout::AddCharacter(uint16_t code, uint32_t& errorWord)
{
    const TextFormat& format = m_Formats.Top();
    // One lookup serves the render info and the advance (a miss: empty rectangles, no advance).
    const CharacterInfo* found = m_Font.FindCharacter(code, format.size, int32_t(format.style), m_PixelUnit, &errorWord);
    Rectf vert = found != nullptr ? found->vert : Rectf();
    Rectf uv = found != nullptr ? found->uv : Rectf();
    const bool flipped = found != nullptr && found->flipped;
    const float advance = Snap(found != nullptr ? found->advance * m_Font.m_Tracking : 0.0f);
    m_CharacterWidths[size_t(m_Current)] = advance;
    // A glyph without width, or a missing one, becomes a flat quad as wide as its advance.
    if (vert.width == 0.0f)
    {
        vert.width = advance;
        vert.height = 0.0f;
    }
    float left = Snap(vert.x);
    float right = Snap(vert.x + vert.width);
    // Glyph rectangles have y up and the layout has y down, hence the signs: y 12 with height -14
    // gives top -12 and bottom 2.
    float top = Snap(-vert.y);
    float bottom = Snap(-(vert.y + vert.height));

    const std::vector<KerningEntry>& kerning = m_Font.m_KerningValues;
    if (!kerning.empty() && m_PreviousCharacter != -1)
    {
        const std::pair<uint16_t, uint16_t> pair(uint16_t(m_PreviousCharacter), code);
        // The binary search relies on the kerning list being sorted by character pair.
        auto found = std::lower_bound(kerning.begin(), kerning.end(), pair,
            [](const KerningEntry& entry, const std::pair<uint16_t, uint16_t>& key) { return entry.first < key; });
        if (found != kerning.end() && found->first == pair)
        {
            float k = found->second;
            const int32_t fontSize = m_Font.GetOwner().GetFontSize();
            // Kerning is stored for the font's own size: -2 at font size 16 becomes -4 at size 32.
            // Both widths change together with the pen, because WrapLine uses them to rebuild the
            // line.
            if (m_BaseSize != 0)
                k *= format.size != 0 && fontSize != 0 ? float(format.size) / float(fontSize) : 1.0f;
            k = Snap(k);
            m_Pen.x += k;
            m_LineWidth += k;
            m_WordWidth += k;
        }
    }
    // The quad grows by half a pixel and its uv rectangle by half a texel on each side, and the
    // two must stay matched. In a texture 256 wide, a uv range of 8 texels starting at 10 becomes
    // 9 texels starting at 9.5; the signs make a negative range grow outwards too.
    if (m_Font.m_CharacterPadding == 0)
    {
        if (const Texture* texture = PPtr<Texture>(m_Font.GetOwner().GetTexture()).Get())
        {
            const float half = 0.5f / m_PixelUnit;
            left -= half;
            right += half;
            top -= half;
            bottom += half;
            const float du = (uv.width < 0.0f ? -1.0f : 1.0f) / float(texture->GetDataWidth());
            const float dv = (uv.height < 0.0f ? -1.0f : 1.0f) / float(texture->GetDataHeight());
            uv.x -= du / 2.0f;
            uv.width += du;
            uv.y -= dv / 2.0f;
            uv.height += dv;
        }
    }
    UIVertex* quad = VerticesOf(m_Current);
    quad[0].position = Vector3f{m_Pen.x + left, m_Pen.y + top, 0.0f};
    quad[1].position = Vector3f{m_Pen.x + right, m_Pen.y + top, 0.0f};
    quad[2].position = Vector3f{m_Pen.x + right, m_Pen.y + bottom, 0.0f};
    quad[3].position = Vector3f{m_Pen.x + left, m_Pen.y + bottom, 0.0f};
    if (!flipped)
    {
        quad[0].uv0 = Vector2f(uv.x, uv.y + uv.height);
        quad[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
        quad[2].uv0 = Vector2f(uv.x + uv.width, uv.y);
        quad[3].uv0 = Vector2f(uv.x, uv.y);
    }
    else
    {
        // In a flipped glyph the texture axes are swapped: going right along the quad changes v,
        // going up changes u.
        quad[0].uv0 = Vector2f(uv.x + uv.width, uv.y);
        quad[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
        quad[2].uv0 = Vector2f(uv.x, uv.y + uv.height);
        quad[3].uv0 = Vector2f(uv.x, uv.y);
    }
    for (int corner = 0; corner < 4; corner++)
        quad[corner].color = format.color;
    AddIndices(format.material, m_Current);
    m_Write = quad + 4;
    if (m_PendingWordStart > 0)
    {
        m_WordStartX = m_Pen.x;
        m_WordStart = m_Current;
        m_PendingWordStart = 0;
    }
    // An extent of 0 or less turns wrapping off. The advance is compared, not the quad, so a
    // glyph's overhang does not cause a wrap.
    if (m_Extents.x > 0.0f && m_Pen.x + advance > m_Extents.x && !WrapLine())
        return false;
    m_PreviousCharacter = code;
    m_WordWidth += advance;
    m_LineWidth += advance;
    m_Pen.x += advance;
    return true;
}

void TextLayout::AddSpace()
{
    const TextFormat& format = m_Formats.Top();
    const float advance = Snap(m_Font.GetCharacterAdvance(' ', format.size, int32_t(format.style), m_PixelUnit, nullptr));
    EmptyQuad(m_Pen, Vector3f{m_Pen.x + advance, m_Pen.y, 0.0f});
    m_CharacterWidths[size_t(m_Current)] = advance;
    // The first space of a run fixes the last visible character, so trailing spaces do not count
    // when the line is aligned. There is no wrap test here: spaces may run past the edge, and the
    // next visible character triggers the wrap.
    if (m_PendingWordStart == 0)
        m_LastVisible = m_Current - 1;
    m_PendingWordStart++;
    m_WordWidth = 0.0f;
    m_LineWidth += advance;
    m_Pen.x += advance;
}

bool TextLayout::AddTab()
{
    if (m_PendingWordStart == 0)
        m_LastVisible = m_Current;
    m_PendingWordStart++;
    // A tab width of 0 (tab size 0) keeps the pen where it is rather than dividing by it.
    const float n = m_TabWidth > 0 ? std::floor(m_Pen.x / float(m_TabWidth)) + 1.0f : 0.0f;
    // The pen goes to the next stop even when it stands on one: with a tab width of 20, both 20
    // and 25 lead to 40.
    const float stop = m_TabWidth > 0 ? Snap(float(m_TabWidth) * n) : m_Pen.x;
    m_CharacterWidths[size_t(m_Current)] = stop - m_Pen.x;
    m_Pen.x = stop;
    m_LineWidth = stop;
    EmptyQuad(m_Pen, m_Pen);
    m_WordWidth = 0.0f;
    if (m_Extents.x > 0.0f && float(m_TabWidth) * n > m_Extents.x)
        return WrapLine();
    return true;
}

bool TextLayout::NewLine()
{
    EmptyQuad(m_Pen, m_Pen);
    m_CharacterWidths[size_t(m_Current)] = 0.0f;
    // A line holding nothing but its break has no characters to align.
    if (m_LineStart <= m_Current - 1)
        AlignLine(m_LineStart, m_Current - 1, m_Current);
    m_WidestLine = std::max(m_WidestLine, m_LineWidth);
    // The range includes the break itself, so its size counts towards the line's height.
    if (!FinishLine(m_LineStart, m_Current + 1))
        return false;
    m_Pen.x = 0.0f;
    m_LineWidth = 0.0f;
    m_PendingWordStart = 0;
    m_LineStart = m_WordStart = m_LastVisible = m_Current + 1;
    return true;
}

bool TextLayout::WrapLine()
{
    // The line has no earlier word to break after, so the word itself is split before the current
    // character, and the layout reports that not everything fitted.
    if (m_WordStart == m_LineStart)
    {
        m_WordWidth = 0.0f;
        m_WordStartX = m_Pen.x;
        m_AllFit = false;
        m_WordStart = m_Current;
        m_LastVisible = m_Current - 1;
    }
    if (m_LineStart <= m_LastVisible)
        AlignLine(m_LineStart, m_LastVisible, m_WordStart - 1);
    m_WidestLine = std::max(m_WidestLine, m_WordStartX);
    float yOffset = 0.0f;
    if (!FinishLine(m_LineStart, m_WordStart, &yOffset))
        return false;
    // With characters 10 wide and an extent of 45, "ab cd" overflows at d, where the pen is at 40
    // and the word started at 30. Both c and d move left by 30, the pen goes to 10 and the line
    // width becomes 10 for c; the caller then adds d.
    MoveCharacters(m_WordStart, m_Current, -m_WordStartX, yOffset);
    m_Pen.x -= m_WordStartX;
    m_WordStartX = 0.0f;
    m_LineStart = m_LastVisible = m_WordStart;
    m_LineWidth = m_WordWidth;
    return true;
}

// Measures from first to last but moves everything up to end, so trailing spaces follow their line
// without affecting its width.
void TextLayout::AlignLine(int32_t first, int32_t last, int32_t end)
{
    float left = m_CursorPositions[size_t(first)].x;
    float right = m_CursorPositions[size_t(last)].x + m_CharacterWidths[size_t(last)];
    if (m_AlignByGeometry)
    {
        left = VerticesOf(first)[0].position.x;
        right = VerticesOf(last)[1].position.x;
    }
    // The chosen point of the line lands on x 0: a line from 0 to 60 runs from -30 to 30 when
    // centred and from -60 to 0 when right-aligned.
    float offset = 0.0f;
    if (m_Alignment == 1)
        offset = (left + right) / 2.0f;
    else if (m_Alignment == 2)
        offset = right;
    else if (m_Alignment == 0)
        offset = left;
    offset = Snap(offset);
    MoveCharacters(first, end, -offset, 0.0f);
}

bool TextLayout::FinishLine(int32_t first, int32_t end, float* yOffsetOut)
{
    float size = 0.0f;
    for (int32_t i = first; i < end && i <= m_CharacterLimit; i++)
        size = std::max(size, m_CharacterHeights[size_t(i)]);
    // Heights are kept as floats: a quad's snapped height may be fractional, and the
    // line's metrics follow it exactly.
    const Font& owner = m_Font.GetOwner();
    const float ascent = Snap(ScaleMetric(m_Font.m_Ascent, size));
    const float descent = Snap(ScaleMetric(m_Font.m_Descent, size));
    const float spacing = Snap(ScaleMetric(owner.GetLineSpacing(), size));
    const float leading = spacing - (ascent - descent);
    // With ascent 14, descent -4 and line spacing 20, leading is 2. The first baseline is at 14,
    // which puts the line's top at 0; the next drops by (14 + 4) + 2 = 20 to 34, before the line
    // spacing factor.
    const float yOffset = m_Lines.empty() ? ascent : Snap(((ascent - m_PreviousDescent) + leading) * m_LineSpacing);
    MoveCharacters(first, end - 1, 0.0f, yOffset);
    m_Pen.y += yOffset;
    if (yOffsetOut != nullptr)
        *yOffsetOut = yOffset;
    const float bottom = m_Pen.y - descent;
    if (bottom > m_Extents.y)
    {
        m_AllFit = false;
        if (!m_KeepOverflow)
        {
            // The line that does not fit is dropped whole: the write position and the records go
            // back to its first character, and the false result ends Run.
            m_Write = VerticesOf(first);
            m_CursorPositions.resize_initialized(size_t(first));
            m_CharacterWidths.resize_initialized(size_t(first));
            m_CharacterHeights.resize_initialized(size_t(first));
            return false;
        }
    }
    if (m_AlignByGeometry)
    {
        // The line has reached its final height by now, so its corners can be measured directly.
        for (int32_t i = first; i < end && i <= m_CharacterLimit; i++)
            for (int corner = 0; corner < 4; corner++)
            {
                m_MinY = std::min(m_MinY, VerticesOf(i)[corner].position.y);
                m_MaxY = std::max(m_MaxY, VerticesOf(i)[corner].position.y);
            }
    }
    else
    {
        m_MaxY = std::max(m_MaxY, bottom);
        m_MinY = std::min(m_MinY, m_Pen.y - ascent - (m_Font.m_UseLegacyBoundsCalculation ? leading : 0.0f));
    }
    m_PreviousDescent = descent;
    // Added last, because the empty list is what marks the first line in the offset computed
    // above.
    m_Lines.push_back(UILineInfo{first, SaturatedInt32(ScaleMetric(owner.GetLineSpacing(), size)), m_Pen.y - ascent, leading});
    return true;
}

Rectf TextLayout::GetBounds() const
{
    Rectf bounds;
    bounds.y = Snap(m_MinY);
    bounds.height = Snap(m_MaxY - m_MinY);
    const float widest = Snap(m_WidestLine);
    switch (m_Alignment)
    {
        // The horizontal origin mirrors AlignLine: lines centred on 0 start at minus half the
        // widest width, right-aligned ones at minus the whole width.
        case 1:
            bounds.x = -Snap(m_WidestLine / 2.0f);
            bounds.width = widest;
            break;
        case 2:
            bounds.width = widest;
            bounds.x = -bounds.width;
            break;
        case 0:
            bounds.width = widest;
            break;
        default: break;
    }
    return bounds;
}

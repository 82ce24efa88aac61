#include "Modules/TextRendering/TextLayout.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/textures/Texture2D.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// An imported font of size 10: every printable ASCII character a 6 x 10 quad whose top
// is 8 above the baseline and advance 7 ('W' 12), the space 5; ascent 8, descent -2,
// line spacing 12.
Font* MakeGridFont()
{
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetFontSize(10);
    font->SetLineSpacing(12.0f);
    FontCore& core = font->GetCore();
    core.m_Ascent = 8.0f;
    core.m_Descent = -2.0f;
    for (int32_t code = 32; code < 127; code++)
    {
        CharacterInfo info;
        info.index = code;
        info.vert = code == ' ' ? Rectf() : Rectf{0.0f, 8.0f, 6.0f, -10.0f};
        info.uv = Rectf{0.25f, 0.5f, 0.125f, -0.25f};
        info.advance = code == ' ' ? 5.0f : (code == 'W' ? 12.0f : 7.0f);
        core.m_CharacterRects.push_back(info);
    }
    font->Awake(0);
    return font;
}

struct Layout
{
    Layout(Font& font, const char* utf8, float wrapWidth = 0.0f, int32_t alignment = 0, bool richText = true, bool snapping = false,
        float height = FLT_MAX, float tabSize = 4.0f, float pixelUnit = 1.0f)
        : text(utf8)
        , vertices(size_t(4 * text.GetLength() + 4), kMemTempAlloc)
        , layout(text, font.GetCore(), ColorRGBA32(255, 255, 255, 255), 0, Vector2f(wrapWidth, height), 1.0f, 1.0f, pixelUnit, 1.0f, richText, 0,
              alignment, tabSize, snapping, false, false, vertices)
    {
        layout.Prepare();
        fit = layout.Run(errors);
    }
    float CursorX(int32_t i) const { return layout.GetCursorPositions()[size_t(i)].x; }
    const UIVertex* Quad(int32_t i) const { return vertices.data() + 4 * i; }

    UTF16String text;
    dynamic_array<UIVertex> vertices;
    TextLayout layout;
    uint32_t errors = 0;
    bool fit = false;
};

class TextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Font = MakeGridFont(); }
    void TearDown() override { DestroyObjectImmediate(m_Font); }
    Font* m_Font = nullptr;
};
} // namespace

TEST_F(TextLayoutTest, QuadsLinesAndBounds)
{
    Layout empty(*m_Font, "");
    EXPECT_TRUE(empty.fit);
    EXPECT_EQ(empty.layout.GetVertexCount(), 4u);
    ASSERT_EQ(empty.layout.GetLines().size(), 1u);
    EXPECT_EQ(empty.layout.GetLines()[0].height, 12);

    Layout two(*m_Font, "AB\nC");
    ASSERT_EQ(two.layout.GetLines().size(), 2u);
    EXPECT_EQ(two.layout.GetLines()[1].startCharIdx, 3);
    // First line: the baseline at the ascent; the quad of 'B' from its pen.
    const UIVertex* b = two.Quad(1);
    EXPECT_FLOAT_EQ(b[0].position.x, 7.0f);
    EXPECT_FLOAT_EQ(b[0].position.y, 0.0f);  // top: baseline 8 minus 8
    EXPECT_FLOAT_EQ(b[2].position.y, 10.0f); // bottom: 2 below the baseline
    EXPECT_FLOAT_EQ(b[1].position.x, 13.0f);
    EXPECT_FLOAT_EQ(b[0].uv0.y, 0.25f);
    // Second line: (ascent - previous descent) + leading = 10 + 2 below.
    EXPECT_FLOAT_EQ(two.Quad(3)[3].position.y, 8.0f + 12.0f + 2.0f);
    EXPECT_FLOAT_EQ(two.layout.GetCursorPositions()[3].y, 12.0f);
    const dynamic_array<uint16_t>& indices = two.layout.GetIndices(0);
    ASSERT_EQ(indices.size(), 6u * 3u); // A, B, C; spaces and breaks carry no triangles
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{1, 2, 0, 2, 3, 0}));
    const Rectf bounds = two.layout.GetBounds();
    EXPECT_FLOAT_EQ(bounds.x, 0.0f);
    EXPECT_FLOAT_EQ(bounds.width, 14.0f);
    EXPECT_FLOAT_EQ(bounds.y, 0.0f);
    EXPECT_FLOAT_EQ(bounds.height, 22.0f);
}

TEST_F(TextLayoutTest, TabStops)
{
    struct Case
    {
        const char* text;
        int32_t index;
        float x;
    };
    for (const Case& c : {Case{"A\tB", 2, 20.0f}, Case{"\t\tB", 2, 40.0f}, Case{"AAA\tB", 4, 40.0f}, Case{"\tB", 1, 20.0f}})
    {
        Layout layout(*m_Font, c.text);
        EXPECT_FLOAT_EQ(layout.CursorX(c.index), c.x) << c.text;
    }
}

TEST_F(TextLayoutTest, WrappingAndAlignment)
{
    // "AAA AAA": 21 + 5 + 21; a width of 40 breaks at the space.
    Layout wrapped(*m_Font, "AAA AAA", 40.0f);
    EXPECT_TRUE(wrapped.fit);
    ASSERT_EQ(wrapped.layout.GetLines().size(), 2u);
    EXPECT_EQ(wrapped.layout.GetLines()[1].startCharIdx, 4);
    EXPECT_FLOAT_EQ(wrapped.CursorX(4), 0.0f);
    EXPECT_FLOAT_EQ(wrapped.Quad(4)[3].position.y, 8.0f + 12.0f + 2.0f);
    // Right-aligned: the first line's extent ends before its trailing space.
    Layout right(*m_Font, "AAA AAA", 40.0f, 2);
    EXPECT_FLOAT_EQ(right.CursorX(0), -21.0f);
    EXPECT_FLOAT_EQ(right.CursorX(4), -21.0f);
    Layout centred(*m_Font, "AAA\nA", 0.0f, 1);
    EXPECT_FLOAT_EQ(centred.CursorX(0), -10.5f);
    EXPECT_FLOAT_EQ(centred.CursorX(4), -3.5f);
    EXPECT_FLOAT_EQ(centred.layout.GetBounds().x, -10.5f);

    // One word wider than the width breaks before the character that passes it.
    Layout broken(*m_Font, "AAAAAAAA", 30.0f);
    EXPECT_FALSE(broken.fit);
    ASSERT_GE(broken.layout.GetLines().size(), 2u);
    EXPECT_EQ(broken.layout.GetLines()[1].startCharIdx, 4);
    EXPECT_FLOAT_EQ(broken.CursorX(4), 0.0f);

    // A vertical limit drops the line that passes it.
    Layout limited(*m_Font, "A\nB\nC", 0.0f, 0, true, false, 25.0f);
    EXPECT_FALSE(limited.fit);
    EXPECT_EQ(limited.layout.GetLines().size(), 2u);
    EXPECT_EQ(limited.layout.GetVertexCount(), 16u);
}

TEST_F(TextLayoutTest, KerningAppliesAcrossASpace)
{
    m_Font->GetCore().m_KerningValues = {{{'A', 'V'}, -3.0f}, {{'V', 'A'}, -2.0f}};
    Layout kerned(*m_Font, "A V");
    EXPECT_FLOAT_EQ(kerned.CursorX(2), 12.0f); // the cursor before the pair's adjustment
    EXPECT_FLOAT_EQ(kerned.Quad(2)[0].position.x, 12.0f - 3.0f);
    Layout pair(*m_Font, "VA");
    EXPECT_FLOAT_EQ(pair.Quad(1)[0].position.x, 7.0f - 2.0f);
    Layout none(*m_Font, "AB");
    EXPECT_FLOAT_EQ(none.Quad(1)[0].position.x, 7.0f);
}

TEST_F(TextLayoutTest, TagsInTheLayout)
{
    Layout colored(*m_Font, "<color=#ff000080>a</color>b");
    EXPECT_EQ(colored.layout.GetVertexCount(), 4u * 28u);
    const UIVertex* a = colored.Quad(17);
    EXPECT_EQ(a[0].color, ColorRGBA32(255, 0, 0, 128));
    EXPECT_FLOAT_EQ(a[0].position.x, 0.0f);
    EXPECT_EQ(colored.Quad(26)[0].color, ColorRGBA32(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(colored.CursorX(26), 7.0f);
    // Tag characters are empty quads at the pen.
    const UIVertex* tag = colored.Quad(3);
    EXPECT_FLOAT_EQ(tag[0].position.x, tag[2].position.x);
    EXPECT_FLOAT_EQ(colored.layout.GetCharacterWidths()[3], 0.0f);

    // Unbalanced tags are shown as text.
    Layout shown(*m_Font, "<b>x");
    EXPECT_FLOAT_EQ(shown.CursorX(3), 21.0f);
    EXPECT_FLOAT_EQ(shown.Quad(0)[1].position.x, 6.0f);
    // Without rich text the tags are text too.
    Layout plain(*m_Font, "<b>x</b>", 0.0f, 0, false);
    EXPECT_FLOAT_EQ(plain.CursorX(3), 21.0f);

    // An imported font ignores size and style and says so.
    Layout styled(*m_Font, "<b><size=20>x</size></b>");
    EXPECT_EQ(styled.errors, uint32_t(kFontSizeOverrideIgnored | kFontStyleOverrideIgnored));

    TextLogCapture log;
    Layout material(*m_Font, "<material=9>x</material><material=3>y</material>");
    EXPECT_EQ(log.Count("Only 8 materials are allowed per TextMesh."), 1);
    EXPECT_EQ(material.layout.GetMaterialCount(), 4);
    EXPECT_EQ(material.layout.GetIndices(0).size(), 6u);
    EXPECT_EQ(material.layout.GetIndices(3).size(), 6u);

    Layout quad(*m_Font, "a<quad size=20 x=0.5 y=0 width=0.5 height=1>b");
    const UIVertex* image = quad.Quad(1);
    EXPECT_FLOAT_EQ(image[0].position.x, 7.0f);
    EXPECT_FLOAT_EQ(image[1].position.x, 17.0f); // 0.5 wide for 1 high at size 20
    EXPECT_FLOAT_EQ(image[2].position.y - image[0].position.y, 20.0f);
    EXPECT_FLOAT_EQ(image[1].uv0.x, 1.0f);
    EXPECT_FLOAT_EQ(quad.CursorX(int32_t(quad.text.GetLength()) - 1), 17.0f);
}

TEST_F(TextLayoutTest, SnappingAndHalfTexels)
{
    CharacterInfo& a = m_Font->GetCore().m_CharacterRects['A' - 32];
    a.vert = Rectf{0.3f, 8.4f, 6.2f, -10.3f};
    a.advance = 7.4f;
    m_Font->Awake(0);
    Layout snapped(*m_Font, "AA", 0.0f, 0, true, true);
    for (int corner = 0; corner < 8; corner++)
    {
        const Vector3f& p = snapped.vertices[size_t(corner)].position;
        EXPECT_FLOAT_EQ(p.x, std::floor(p.x)) << corner;
        EXPECT_FLOAT_EQ(p.y, std::floor(p.y)) << corner;
    }
    EXPECT_FLOAT_EQ(snapped.CursorX(1), 7.0f);

    // Without padding around the glyphs the quad reaches half a pixel past its snapped
    // edges, and the uv half a texel.
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(64, 32, 4));
    m_Font->SetTexture(texture->GetInstanceID());
    m_Font->GetCore().m_CharacterPadding = 0;
    Layout padded(*m_Font, "A", 0.0f, 0, true, true);
    EXPECT_FLOAT_EQ(padded.vertices[0].position.x, -0.5f);
    EXPECT_FLOAT_EQ(padded.vertices[0].position.y, -0.5f);
    EXPECT_FLOAT_EQ(padded.vertices[2].position.x, 7.5f); // 0.3 + 6.2 snaps to 7
    EXPECT_FLOAT_EQ(padded.vertices[3].uv0.x, 0.25f - 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(padded.vertices[0].uv0.y, 0.5f + 0.5f / 32.0f - 0.25f - 1.0f / 32.0f);
    m_Font->SetTexture(0);
    DestroyObjectImmediate(texture);
}

// A line sized by a quad whose snapped height is fractional (13 at a pixel unit of 1.5
// snaps to 13.33) takes its metrics from that height, not from its whole part: spacing
// 12 x 1.333 = 16 rather than 15.6.
TEST_F(TextLayoutTest, AQuadsSnappedHeightSizesItsLine)
{
    struct Case
    {
        float pixelUnit;
        float quadHeight;
        int32_t lineHeight;
        float leading;
    };
    const Case cases[] = {
        {1.0f, 13.0f, 15, 16.0f - (10.0f + 3.0f)},
        {1.5f, 40.0f / 3.0f, 16, 16.0f - (32.0f / 3.0f + 8.0f / 3.0f)},
    };
    for (const Case& c : cases)
    {
        Layout line(*m_Font, "<quad size=13 x=0 y=0 width=1 height=1>", 0.0f, 0, true, true, FLT_MAX, 4.0f, c.pixelUnit);
        EXPECT_FLOAT_EQ(line.Quad(0)[3].position.y - line.Quad(0)[0].position.y, c.quadHeight) << c.pixelUnit;
        ASSERT_EQ(line.layout.GetLines().size(), 1u) << c.pixelUnit;
        EXPECT_EQ(line.layout.GetLines()[0].height, c.lineHeight) << c.pixelUnit;
        EXPECT_NEAR(line.layout.GetLines()[0].leading, c.leading, 1e-5f) << c.pixelUnit;
    }
}

// Prepare takes no room for the first material's triangles: its list grows as it is
// filled, or works in room its caller gives, which it never frees; past that room the
// triangles move to a block of its own, whole.
TEST_F(TextLayoutTest, TheFirstMaterialsTrianglesGoWhereTheCallerSays)
{
    UTF16String text("ab c");
    dynamic_array<UIVertex> vertices(size_t(4 * text.GetLength() + 4), kMemTempAlloc);
    const uint16_t expected[] = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4, 13, 14, 12, 14, 15, 12};
    struct Case
    {
        size_t room;
        bool inRoom;
    };
    for (const Case& c : {Case{0, false}, Case{18, true}, Case{7, false}})
    {
        TextLayout layout(text, m_Font->GetCore(), ColorRGBA32(255, 255, 255, 255), 0, Vector2f(0.0f, FLT_MAX), 1.0f, 1.0f, 1.0f, 1.0f, true,
            0, 0, 4.0f, false, false, false, vertices);
        std::vector<uint16_t> room(c.room);
        if (c.room != 0)
            layout.UseFirstIndexRoom(room.data(), room.size());
        layout.Prepare();
        EXPECT_EQ(layout.GetIndices(0).capacity(), c.room) << c.room;
        uint32_t errors = 0;
        layout.Run(errors);
        const dynamic_array<uint16_t>& indices = layout.GetIndices(0);
        ASSERT_EQ(indices.size(), 18u) << c.room;
        EXPECT_EQ(indices.data() == room.data() && !indices.owns_data(), c.inRoom) << c.room;
        for (size_t i = 0; i < 18; i++)
            EXPECT_EQ(indices[i], expected[i]) << c.room << " at " << i;
    }
}

TEST_F(TextLayoutTest, TheCharacterLimit)
{
    TextLogCapture log;
    std::string longText(16383, 'A');
    Layout layout(*m_Font, longText.c_str(), 0.0f, 0, false);
    EXPECT_EQ(log.Count("String too long for TextMeshGenerator. Cutting off characters."), 1);
    EXPECT_EQ(layout.layout.GetCharacterLimit(), 16382);
    EXPECT_EQ(layout.layout.GetVertexCount(), 4u * 16383u);
}

TEST(TextLayoutDynamic, HelloWorldOnDejaVuSans)
{
    TemporaryFontTree tree;
    SetOSFontRoot(tree.Root().c_str());
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, ReadDejaVuFile("DejaVuSans.ttf"));
    Texture2D* atlas = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->Reset();
    font->SetTexture(atlas->GetInstanceID());
    font->Awake(0);
    Layout layout(*font, "Hello <b>World</b>");
    // 18 characters and the final line break, the tags as empty quads.
    EXPECT_EQ(layout.layout.GetVertexCount(), 76u);
    EXPECT_TRUE(layout.fit);
    float x = 0.0f;
    for (const char c : std::string("Hello "))
    {
        RenderedGlyph glyph;
        RenderGlyph(font->GetCore(), glyph, 1.0f, uint32_t(c), 16, 0);
        x += glyph.advance;
    }
    EXPECT_FLOAT_EQ(layout.CursorX(9), x); // 'W', after "<b>"
    RenderedGlyph bold;
    RenderGlyph(font->GetCore(), bold, 1.0f, 'W', 16, kFontStyleBold);
    EXPECT_FLOAT_EQ(layout.CursorX(10) - layout.CursorX(9), bold.advance);
    DestroyObjectImmediate(font);
    DestroyObjectImmediate(atlas);
    SetOSFontRoot(kNoInstalledFontsRoot);
}

#include "Modules/TextRendering/FontEngine.h"

#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontNames.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/MemoryManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstring>
#include <cmath>
#include <set>
#include <string>

namespace
{
// What FreeType itself renders for one character of one file, as RenderGlyph is
// expected to hand it on (with the engine's own emboldening or shear applied here).
struct ReferenceGlyph
{
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    int32_t left = 0;
    int32_t top = 0;
    float advance = 0;
    std::vector<uint8_t> pixels;
};

ReferenceGlyph RenderWithFreeType(const std::string& path, uint32_t character, float pixelSize, FT_Int32 flags, FT_Pos shear,
    float emboldenStrength)
{
    ReferenceGlyph result;
    FT_Library library = GetFreeTypeLibrary();
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    if (face == nullptr)
        return result;
    FT_Matrix matrix = {0x10000, shear, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    FT_Set_Char_Size(face, 0, FT_F26Dot6(pixelSize * 64.0f), 72, 72);
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, character), flags), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_Render_Mode(flags >> 16)), 0);
    if (emboldenStrength > 0.0f)
        FT_Bitmap_Embolden(library, &face->glyph->bitmap, FT_Pos(emboldenStrength * 64.0f), FT_Pos(emboldenStrength * 64.0f));
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    result.width = bitmap.width;
    result.height = bitmap.rows;
    result.pitch = bitmap.pitch;
    result.left = face->glyph->bitmap_left;
    result.top = face->glyph->bitmap_top;
    result.advance = std::floor(float(face->glyph->metrics.horiAdvance) / 64.0f + 0.5f);
    result.pixels.assign(bitmap.buffer, bitmap.buffer + size_t(bitmap.rows) * size_t(std::abs(bitmap.pitch)));
    FT_Done_Face(face);
    return result;
}

void ExpectSameGlyph(const RenderedGlyph& glyph, const ReferenceGlyph& reference, float extraTop)
{
    ASSERT_NE(glyph.pixels, nullptr);
    EXPECT_EQ(glyph.width, reference.width);
    EXPECT_EQ(glyph.height, reference.height);
    EXPECT_EQ(glyph.pitch, reference.pitch);
    EXPECT_FLOAT_EQ(glyph.vert[0], float(reference.left));
    EXPECT_FLOAT_EQ(glyph.vert[1], float(reference.top) + extraTop);
    EXPECT_FLOAT_EQ(glyph.vert[2], float(reference.width));
    EXPECT_FLOAT_EQ(glyph.vert[3], -float(reference.height));
    EXPECT_FLOAT_EQ(glyph.advance, reference.advance);
    const std::vector<uint8_t> pixels(glyph.pixels, glyph.pixels + reference.pixels.size());
    EXPECT_EQ(pixels, reference.pixels);
}

// Each test walks its own tree: the installed-face map is rebuilt for it.
class FontEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { SetOSFontRoot(m_Tree.Root().c_str()); }
    void TearDown() override
    {
        for (Font* font : m_Fonts)
            DestroyFont(font);
        SetOSFontRoot(kNoInstalledFontsRoot);
    }
    Font* Make(const std::vector<std::string>& names, int32_t size, const std::vector<char>& data = {})
    {
        m_Fonts.push_back(MakeDynamicFont(names, size, data));
        return m_Fonts.back();
    }
    // Lets the tree's map be rebuilt after files were added.
    void Rescan() { SetOSFontRoot(m_Tree.Root().c_str()); }

    TemporaryFontTree m_Tree;
    std::vector<Font*> m_Fonts;
};
} // namespace

TEST_F(FontEngineTest, StyleWordsInANameSelectTheInstalledStyledFace)
{
    const std::string regular = m_Tree.Copy("DejaVuSans.ttf", "a/DejaVuSans.ttf");
    const std::string bold = m_Tree.Copy("DejaVuSans-Bold.ttf", "a/DejaVuSans-Bold.ttf");
    const std::string boldItalic = m_Tree.Copy("DejaVuSans-BoldOblique.ttf", "b/DejaVuSans-BoldOblique.ttf");
    Rescan();
    struct Case
    {
        const char* name;
        std::string expectedFile;
    };
    for (const Case& c : {Case{"DejaVu Sans", regular}, Case{"DejaVu Sans Bold", bold}, Case{"DejaVu Sans Bold Italic", boldItalic}})
    {
        SCOPED_TRACE(c.name);
        Font* font = Make({c.name}, 16);
        RenderedGlyph glyph;
        RenderGlyph(font->GetCore(), glyph, 1.0f, 'R', 0, kFontStyleNormal);
        ExpectSameGlyph(glyph, RenderWithFreeType(c.expectedFile, 'R', 16.0f, FT_LOAD_NO_HINTING, 0, 0.0f), 0.0f);
    }
}

TEST_F(FontEngineTest, MissingStylesAreSynthesisedFromTheRegularFace)
{
    const std::string regular = m_Tree.Copy("DejaVuSans.ttf", "DejaVuSans.ttf");
    Rescan();
    struct Case
    {
        int32_t size;
        int32_t style;
        FT_Pos shear;
        float strength; // max(1, p / 55); 0: not emboldened
    };
    for (const Case& c : {Case{16, kFontStyleBold, 0, 1.0f}, Case{110, kFontStyleBold, 0, 2.0f}, Case{20, kFontStyleItalic, 0x4000, 0.0f},
             Case{24, kFontStyleBoldAndItalic, 0x4000, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " style " << c.style);
        Font* font = Make({"DejaVu Sans"}, c.size);
        RenderedGlyph glyph;
        RenderGlyph(font->GetCore(), glyph, 1.0f, 'k', 0, c.style);
        ExpectSameGlyph(glyph, RenderWithFreeType(regular, 'k', float(c.size), FT_LOAD_NO_HINTING, c.shear, c.strength), c.strength);
    }
}

TEST_F(FontEngineTest, RenderingModesAndScale)
{
    const std::string regular = m_Tree.Copy("DejaVuSans.ttf", "DejaVuSans.ttf");
    Rescan();
    Font* font = Make({"DejaVu Sans"}, 20);
    font->GetCore().m_FontRenderingMode = 2;
    RenderedGlyph glyph;
    ASSERT_NE(RenderGlyph(font->GetCore(), glyph, 1.0f, 'W', 0, 0), nullptr);
    EXPECT_EQ(glyph.pitch % 4, 0);
    EXPECT_GE(uint32_t(glyph.pitch), glyph.width);
    // The row padding beyond the width is not coverage.
    std::set<uint8_t> values;
    for (uint32_t row = 0; row < glyph.height; row++)
        values.insert(glyph.pixels + size_t(row) * size_t(glyph.pitch), glyph.pixels + size_t(row) * size_t(glyph.pitch) + glyph.width);
    EXPECT_EQ(values, (std::set<uint8_t>{0, 255}));

    // Mode 1 is FreeType's hinted default; a scale renders larger and reports in font pixels.
    font->GetCore().m_FontRenderingMode = 1;
    RenderGlyph(font->GetCore(), glyph, 1.0f, 'W', 0, 0);
    ExpectSameGlyph(glyph, RenderWithFreeType(regular, 'W', 20.0f, FT_LOAD_DEFAULT, 0, 0.0f), 0.0f);
    font->GetCore().m_FontRenderingMode = 0;
    RenderGlyph(font->GetCore(), glyph, 2.0f, 'W', 0, 0);
    const ReferenceGlyph doubled = RenderWithFreeType(regular, 'W', 40.0f, FT_LOAD_NO_HINTING, 0, 0.0f);
    EXPECT_EQ(glyph.width, doubled.width);
    EXPECT_FLOAT_EQ(glyph.vert[2], float(doubled.width) / 2.0f);
    EXPECT_FLOAT_EQ(glyph.advance, std::floor(doubled.advance / 2.0f + 0.5f));

    TextLogCapture log;
    font->GetCore().m_FontRenderingMode = 7;
    RenderGlyph(font->GetCore(), glyph, 1.0f, 'W', 0, 0);
    EXPECT_EQ(log.Count("Unknown font rendering mode."), 1);
    ExpectSameGlyph(glyph, RenderWithFreeType(regular, 'W', 20.0f, FT_LOAD_NO_HINTING, 0, 0.0f), 0.0f);
}

TEST_F(FontEngineTest, CharactersComeFromTheFallbackNamesAndMissingOnesGiveNull)
{
    const std::string regular = m_Tree.Copy("DejaVuSans.ttf", "DejaVuSans.ttf");
    Rescan();
    // No face is named like this: "DejaVu Sans", a default fallback family, answers.
    Font* font = Make({"No Such Family"}, 16);
    RenderedGlyph glyph;
    RenderGlyph(font->GetCore(), glyph, 1.0f, 'g', 0, 0);
    ExpectSameGlyph(glyph, RenderWithFreeType(regular, 'g', 16.0f, FT_LOAD_NO_HINTING, 0, 0.0f), 0.0f);
    EXPECT_EQ(RenderGlyph(font->GetCore(), glyph, 1.0f, 0x10FFFD, 0, 0), nullptr);
    // A space has an advance and no pixels.
    EXPECT_EQ(RenderGlyph(font->GetCore(), glyph, 1.0f, ' ', 0, 0), nullptr);
    EXPECT_GT(glyph.advance, 0.0f);
}

TEST_F(FontEngineTest, InstalledFaceNamesAndTheCanonicalStyleRule)
{
    // DejaVu Sans's regular face calls its style "Book", its italic "Oblique": neither
    // canonical, so a second copy never replaces the first; "Bold" is canonical, so the
    // last copy wins.
    const std::string firstBook = m_Tree.Copy("DejaVuSans.ttf", "a/DejaVuSans.ttf");
    m_Tree.Copy("DejaVuSans.ttf", "b/DejaVuSans.ttf");
    m_Tree.Copy("DejaVuSans-Bold.ttf", "a/DejaVuSans-Bold.ttf");
    const std::string lastBold = m_Tree.Copy("DejaVuSans-Bold.ttf", "b/DejaVuSans-Bold.ttf");
    m_Tree.Copy("DejaVuSans-Oblique.ttf", "c/DejaVuSans-Oblique.ttf");
    m_Tree.Copy("DejaVuSans-BoldOblique.ttf", "c/DejaVuSans-BoldOblique.ttf");
    Rescan();
    dynamic_array<EngineString> names(kMemFont);
    GetOSInstalledFontNames(names);
    std::vector<std::string> listed;
    for (const EngineString& name : names)
        listed.emplace_back(name.c_str());
    EXPECT_EQ(listed, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Italic", "DejaVu Sans Bold Italic"}));

    // Which file each key kept shows in what a font of that name opens.
    Font* font = Make({"DejaVu Sans"}, 16);
    RenderedGlyph glyph;
    RenderGlyph(font->GetCore(), glyph, 1.0f, 'a', 0, 0);
    FT_Face face = nullptr;
    FontFaceKey key{EngineString("DejaVu Sans"), 0};
    ASSERT_TRUE(FindCachedFontFace(font->GetCore().GetFaceCache(), key, &face));
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->style_name, "Book");
    Font* bold = Make({"DejaVu Sans"}, 16);
    RenderGlyph(bold->GetCore(), glyph, 1.0f, 'a', 0, kFontStyleBold);
    key.style = kFontStyleBold;
    ASSERT_TRUE(FindCachedFontFace(bold->GetCore().GetFaceCache(), key, &face));
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->style_name, "Bold");
    (void)firstBook;
    (void)lastBold;
}

TEST_F(FontEngineTest, EmbeddedFontData)
{
    // A bold embedded face is entered under its own style and under style 0; its family
    // goes to the front of the names.
    Font* font = Make({"Other"}, 16, ReadDejaVuFile("DejaVuSans-Bold.ttf"));
    LoadFontFromMemory(font->GetCore());
    const FontCore& core = font->GetCore();
    ASSERT_EQ(core.m_FontNames.size(), 2u);
    EXPECT_STREQ(core.m_FontNames[0].c_str(), "DejaVu Sans");
    EXPECT_STREQ(core.m_FontNames[1].c_str(), "Other");
    FT_Face face = nullptr;
    for (int32_t style : {kFontStyleNormal, kFontStyleBold})
    {
        ASSERT_TRUE(FindCachedFontFace(font->GetCore().GetFaceCache(), FontFaceKey{EngineString("DejaVu Sans"), style}, &face));
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(face->style_name, "Bold");
    }
    // The ascent and line spacing come from the face at the font's size.
    EXPECT_GT(core.m_Ascent, 10.0f);
    EXPECT_LT(core.m_Ascent, 16.0f);
    EXPECT_GT(font->GetLineSpacing(), 16.0f);
    // A second load opens nothing again (the cache is no longer empty).
    LoadFontFromMemory(font->GetCore());
    EXPECT_EQ(core.m_FontNames.size(), 2u);

    TextLogCapture log;
    Font* broken = Make({"DejaVu Sans"}, 16, std::vector<char>(64, 'x'));
    LoadFontFromMemory(broken->GetCore());
    EXPECT_EQ(log.Count("Failed to load font from memory"), 1);
    EXPECT_TRUE(IsFontFaceCacheEmpty(broken->GetCore().GetFaceCache()));
}

TEST_F(FontEngineTest, AnEmbeddedFaceWithoutAFamilyName)
{
    // The table directory's "name" entry renamed: FreeType opens the face without names.
    std::vector<char> data = ReadDejaVuFile("DejaVuSans.ttf");
    const uint16_t tables = uint16_t((uint8_t(data[4]) << 8) | uint8_t(data[5]));
    bool renamed = false;
    for (size_t i = 0; i < tables; i++)
    {
        char* tag = data.data() + 12 + 16 * i;
        if (std::memcmp(tag, "name", 4) == 0)
        {
            tag[0] = 'x';
            renamed = true;
        }
    }
    ASSERT_TRUE(renamed);
    Font* font = Make({}, 16, data);
    LoadFontFromMemory(font->GetCore());
    ASSERT_EQ(font->GetCore().m_FontNames.size(), 1u);
    EXPECT_STREQ(font->GetCore().m_FontNames[0].c_str(), "Unreadeable font name.");
    // The face still renders under that name.
    RenderedGlyph glyph;
    EXPECT_NE(RenderGlyph(font->GetCore(), glyph, 1.0f, 'x', 0, 0), nullptr);
}

TEST(FontEngine, FreeTypeThatCannotAllocateIsReported)
{
    struct Failing
    {
        static void* Allocate(FT_MemoryRec_*, long) { return nullptr; }
    };
    FT_Library library = nullptr;
    const FreeTypeMemoryWords failing = {nullptr, Failing::Allocate, FreeTypeFree, FreeTypeRealloc};
    EXPECT_NE(InitFreeTypeWithEngineMemory(&library, failing), 0);

    TextLogCapture log;
    CleanupFontEngine();
    InitializeFontEngine(failing);
    EXPECT_EQ(log.Count("Could not initialize FreeType"), 1);
    EXPECT_EQ(GetFreeTypeLibrary(), nullptr);
    CleanupFontEngine();
    InitializeFontEngine();
    EXPECT_NE(GetFreeTypeLibrary(), nullptr);
    // The clean-up forgot the tests' installed-font root with everything else.
    EXPECT_STREQ(GetOSFontRoot().c_str(), "/usr/share/fonts");
    SetOSFontRoot(kNoInstalledFontsRoot);

    // FreeType's own blocks go through the words it was made with.
    struct Counting
    {
        static int& Count()
        {
            static int s_Count = 0;
            return s_Count;
        }
        static void* Allocate(FT_MemoryRec_* memory, long size)
        {
            Count()++;
            return FreeTypeAlloc(memory, size);
        }
    };
    const FreeTypeMemoryWords counting = {nullptr, Counting::Allocate, FreeTypeFree, FreeTypeRealloc};
    ASSERT_EQ(InitFreeTypeWithEngineMemory(&library, counting), 0);
    const int afterCreation = Counting::Count();
    EXPECT_GT(afterCreation, 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, (std::string(kDejaVuFolder) + "/DejaVuSans.ttf").c_str(), 0, &face), 0);
    EXPECT_GT(Counting::Count(), afterCreation);
    FT_Done_Face(face);
    EXPECT_EQ(DoneFreeTypeWithEngineMemory(library), 0);
    EXPECT_EQ(DoneFreeTypeWithEngineMemory(nullptr), 0);
}

// The engine's own library: everything FreeType allocates while it opens a face, renders
// a glyph and closes the face again is counted under label Font (35), nothing under any
// other label. FreeType works on the calling thread, and only that thread's requests are
// counted: the process's other threads (a worker that starts, a loader) may allocate
// meanwhile.
TEST(FontEngine, FreeTypeBlocksAreCountedUnderTheFontLabel)
{
    EXPECT_EQ(int(kMemFont), 35);
    FT_Library library = GetFreeTypeLibrary();
    ASSERT_NE(library, nullptr);
    const std::string path = std::string(kDejaVuFolder) + "/DejaVuSans.ttf";

    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    FT_Face face = nullptr;
    const FT_Error opened = FT_New_Face(library, path.c_str(), 0, &face);
    const FT_Error sized = opened == 0 ? FT_Set_Pixel_Sizes(face, 0, 40) : opened;
    const FT_Error rendered = sized == 0 ? FT_Load_Char(face, 'g', FT_LOAD_RENDER) : sized;
    if (face != nullptr)
        FT_Done_Face(face);
    memory.SetLabelCounting(false);
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(sized, 0);
    ASSERT_EQ(rendered, 0);

    EXPECT_GT(memory.GetLabelAllocationCount(kMemFont), 0u);
    std::string elsewhere;
    for (MemoryLabel label = 0; label <= kMemLabelCount; ++label)
    {
        if (label == kMemFont)
            continue;
        if (const uint64_t count = memory.GetLabelAllocationCount(label))
            elsewhere += std::string(" ") + GetMemoryLabelName(label) + " " + std::to_string(count);
    }
    EXPECT_EQ(elsewhere, "");
    memory.ResetLabelAllocationCounts();
}

TEST(FontFaceKey, OrdersByUnsignedBytesThenLengthThenStyle)
{
    const FontFaceKey a{EngineString("Ab"), 3};
    const FontFaceKey b{EngineString("Abc"), 0};
    const FontFaceKey c{EngineString("Ab\xE9"), 0};
    const FontFaceKey d{EngineString("Ab"), -1};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c); // 0xE9 above 'c' as unsigned
    EXPECT_TRUE(a < d); // style -1 compares as unsigned
    EXPECT_FALSE(a < a);
}

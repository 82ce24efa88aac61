/*
 * Checks how a font is stored, loaded and looked up, mostly without rendering anything. Stored
 * bytes are written and read back both directly and through a type tree, and OldFont writes the
 * layouts of earlier versions so that their conversion can be checked. Loading fills the character
 * table, and Awake or CacheRects then completes its entries and builds the sorted cache from it.
 * Lookups go through that cache, so the later tests compare it with one formed by plain insertion
 * and then query it for imported and dynamic fonts.
 */
#include "Modules/TextRendering/Font.h"

#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Only resets the font to its defaults. Awake is left to the tests, since fields such as the size,
// table and texture have to be set before it.
Font* NewFont()
{
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    return font;
}

// Size, style and scale keep their defaults here. Only the uv's x varies in the rectangles, which
// is enough to tell entries apart.
CharacterInfo Character(int32_t index, float x, float advance, bool flipped)
{
    CharacterInfo info;
    info.index = index;
    info.uv = Rectf{x, 0.5f, 0.125f, -0.25f};
    info.vert = Rectf{1.0f, 12.0f, 9.0f, -13.0f};
    info.advance = advance;
    info.flipped = flipped;
    return info;
}

// An imported font with every stored field away from its default.
void FillImported(Font& font)
{
    font.SetName("Imported");
    font.SetLineSpacing(18.5f);
    font.SetFontSize(16);
    font.SetDefaultMaterial(0);
    FontCore& core = font.GetCore();
    core.m_AsciiStartOffset = 32;
    core.m_Tracking = 1.25f;
    core.m_CharacterSpacing = 2;
    core.m_CharacterPadding = 3;
    core.m_ConvertCase = 1;
    core.m_CharacterRects.push_back(Character(33, 0.25f, 10.0f, false));
    // An index of -1 means the entry's position in the table. It is stored as it is, because
    // nothing has built the cache yet.
    core.m_CharacterRects.push_back(Character(-1, 0.5f, 11.0f, true));
    // The same two codes in both orders with different values, so a pair read back the wrong way
    // round would be noticed.
    core.m_KerningValues = {{{65, 86}, -1.5f}, {{86, 65}, -1.25f}};
    core.m_PixelScale = 0.5f;
    // Five bytes do not end on a four-byte boundary, so reader and writer must agree on where
    // m_Ascent, the next field, begins.
    const char data[] = {1, 2, 3, 4, 5};
    core.m_FontData.assign(data, data + 5);
    core.m_Ascent = 12.5f;
    core.m_Descent = -3.5f;
    core.m_DefaultStyle = 2;
    core.m_FontNames.push_back(EngineString("First Face"));
    core.m_FontNames.push_back(EngineString("Second"));
    core.m_FallbackFonts.push_back(PPtr<Font>(0));
    core.m_FontRenderingMode = 3;
    core.m_UseLegacyBoundsCalculation = true;
}

// The old stored layout of a font (versions 1 to 4): no descent at 4 and below, the
// grid-font fields after the rendering mode at 3 and below.
struct OldFont
{
    // Decides both the version written and which fields follow, so one struct can stand in for
    // each of the old layouts.
    int32_t version = 3;
    float lineSpacing = 14.0f;
    float fontSize = 16.0f;
    float ascent = 11.0f;
    int32_t asciiStart = 0;
    bool gridFont = true;
    int32_t countX = 16;
    int32_t countY = 16;
    std::vector<std::pair<int32_t, float>> perCharacterKerning;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version is declared before any field, as it describes the layout that follows.
        transfer.SetVersion(version);
        // A local is enough, since the struct is only used to build a type tree and to write and
        // never to read back.
        EngineString name("Old");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(asciiStart, "m_AsciiStartOffset");
        transfer.Transfer(ascent, "m_Ascent");
        int32_t mode = 0;
        transfer.Transfer(mode, "m_FontRenderingMode");
        if (version <= 3)
        {
            transfer.Transfer(gridFont, "m_GridFont");
            // The flag takes a single byte, so the stream is padded before the integers that
            // follow it.
            transfer.Align();
            transfer.Transfer(countX, "m_FontCountX");
            transfer.Transfer(countY, "m_FontCountY");
            transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
        }
    }
};

std::vector<uint8_t> Streamed(Font& font, bool swap)
{
    // The bytes of the font in either byte order. Comparing whole streams also covers fields that
    // no test names.
    return WriteDirect(font, 0, swap);
}

class FontAssetTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    Font* Make()
    {
        // The fixture owns the font from here on, so it is destroyed even when a failed assertion
        // ends the test early.
        m_Objects.push_back(NewFont());
        return static_cast<Font*>(m_Objects.back());
    }
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(FontAssetTest, WriteReadWriteGivesTheSameBytes)
{
    for (bool dynamic : {false, true})
    {
        for (bool swap : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (dynamic ? "dynamic" : "imported") << (swap ? " swapped" : ""));
            Font* font = Make();
            FillImported(*font);
            // The two characters are already in the table at this point. Marking the font as
            // dynamic must keep them out of the stream, not remove them from memory.
            if (dynamic)
                font->GetCore().m_ConvertCase = FontCore::kDynamicConvertCase;
            const std::vector<uint8_t> first = Streamed(*font, swap);

            Font* streamed = Make();
            ReadDirect(*streamed, first, 0, swap);
            // Writing the loaded font again must give the same bytes, which shows that no stored
            // field was lost or altered on the way.
            EXPECT_EQ(Streamed(*streamed, swap), first);
            for (const EngineString& name : streamed->GetCore().m_FontNames)
                EXPECT_EQ(name.get_memory_label(), kMemFont) << name.c_str();

            // The second way of reading matches fields by the type tree instead of relying on the
            // current layout, so it has to arrive at the same result separately.
            Font* throughTree = Make();
            const TypeTree tree = GenerateTree(*font, "Font");
            ReadThroughTree(*throughTree, "Font", tree, first, swap ? uint32_t(kSwapEndianess) : 0u);
            EXPECT_EQ(Streamed(*throughTree, swap), first);

            const FontCore& core = throughTree->GetCore();
            EXPECT_STREQ(throughTree->GetName(), "Imported");
            EXPECT_EQ(throughTree->GetFontSize(), 16);
            EXPECT_FLOAT_EQ(throughTree->GetLineSpacing(), 18.5f);
            EXPECT_EQ(core.m_KerningValues, font->GetCore().m_KerningValues);
            ASSERT_EQ(core.m_FontNames.size(), 2u);
            EXPECT_STREQ(core.m_FontNames[1].c_str(), "Second");
            // Names read from a file are held under the font label, as every other name.
            for (const EngineString& name : core.m_FontNames)
                EXPECT_EQ(name.get_memory_label(), kMemFont) << name.c_str();
            EXPECT_EQ(core.m_FontData.size(), 5u);
            EXPECT_EQ(core.m_FontRenderingMode, 3);
            EXPECT_TRUE(core.m_UseLegacyBoundsCalculation);
            // A dynamic font's glyph table is never stored.
            EXPECT_EQ(core.m_CharacterRects.size(), dynamic ? 0u : 2u);
            if (!dynamic)
            {
                EXPECT_TRUE(core.m_CharacterRects[1].flipped);
                // Still -1 after loading, because the position is only filled in when the cache is
                // built.
                EXPECT_EQ(core.m_CharacterRects[1].index, -1);
                EXPECT_FLOAT_EQ(core.m_CharacterRects[0].advance, 10.0f);
            }
        }
    }
}

TEST_F(FontAssetTest, TheStoredLayout)
{
    Font* font = Make();
    FillImported(*font);
    const TypeTree tree = GenerateTree(*font, "Font");
    std::vector<std::string> fields;
    // Walks the direct children of the root, so the list below pins the names, the types and the
    // order of the fields.
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        fields.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name:string", "m_LineSpacing:float", "m_DefaultMaterial:PPtr<Material>",
                          "m_FontSize:float", "m_Texture:PPtr<Texture>", "m_AsciiStartOffset:int", "m_Tracking:float",
                          "m_CharacterSpacing:int", "m_CharacterPadding:int", "m_ConvertCase:int", "m_CharacterRects:vector",
                          "m_KerningValues:map", "m_PixelScale:float", "m_FontData:vector", "m_Ascent:float", "m_Descent:float",
                          "m_DefaultStyle:unsigned int", "m_FontNames:vector", "m_FallbackFonts:vector", "m_FontRenderingMode:int",
                          "m_UseLegacyBoundsCalculation:bool"}));
    EXPECT_EQ(tree.Root()->m_Version, 5);
    // 44 bytes a stored character.
    Font* empty = Make();
    // The size is taken as a difference, so the rest of the font does not matter. An index, two
    // rectangles of four floats, an advance and a flag make 4 + 16 + 16 + 4 + 1 = 41 bytes, which
    // padding brings to 44.
    const size_t without = Streamed(*empty, false).size();
    empty->GetCore().m_CharacterRects.push_back(Character(1, 0, 1, false));
    EXPECT_EQ(Streamed(*empty, false).size(), without + 44);
}

TEST_F(FontAssetTest, OlderVersionsAreConverted)
{
    struct Case
    {
        int32_t version;
        float lineSpacing; // after reading
        float descent;     // after reading
    };
    // These versions have no descent, so it is worked out as ascent less line spacing: 11 - 14 =
    // -3. Version 1 also has its spacing raised by 1, from 14 to 15, before that, which gives 11 -
    // 15 = -4.
    for (const Case& c : {Case{1, 15.0f, 11.0f - 15.0f}, Case{3, 14.0f, 11.0f - 14.0f}, Case{4, 14.0f, 11.0f - 14.0f}})
    {
        SCOPED_TRACE(c.version);
        OldFont old;
        old.version = c.version;
        // Keeps the grid conversion out of these cases. At version 4 the field is not written at
        // all.
        old.gridFont = false;
        Font* font = Make();
        // The tree is generated from OldFont and not from the font, so the reader is told the old
        // layout and has to convert from it.
        ReadThroughTree(*font, "Font", GenerateTree(old, "Font"), WriteDirect(old));
        EXPECT_FLOAT_EQ(font->GetLineSpacing(), c.lineSpacing);
        EXPECT_FLOAT_EQ(font->GetCore().m_Descent, c.descent);
        EXPECT_EQ(font->GetFontSize(), 16);
    }
}

TEST_F(FontAssetTest, AGridFontBecomesPixelCharacters)
{
    OldFont old;
    // Two values for the same code, to see which of them the cell keeps.
    old.perCharacterKerning = {{65, 0.5f}, {65, 0.75f}};
    Font* font = Make();
    ReadThroughTree(*font, "Font", GenerateTree(old, "Font"), WriteDirect(old));
    ASSERT_EQ(font->GetCore().m_CharacterRects.size(), 256u);
    // The negative scale stays only until Awake, which knows the texture's size and replaces it.
    EXPECT_FLOAT_EQ(font->GetCore().m_PixelScale, -16.0f);

    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(texture);
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(256, 256, 4));
    // The conversion to pixels needs the texture, so it has to be attached before Awake.
    font->SetTexture(texture->GetInstanceID());
    font->Awake(0);
    const FontCore& core = font->GetCore();
    // A texture 256 pixels wide with 16 columns has cells of 16 pixels, and 1 / 16 = 0.0625.
    // Dividing by this scale turns the unit cells into pixels and the line spacing of 14 into 224.
    EXPECT_FLOAT_EQ(core.m_PixelScale, 0.0625f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(), 14.0f / 0.0625f);
    const CharacterInfo& a = core.m_CharacterRects[65];
    EXPECT_FLOAT_EQ(a.vert.width, 16.0f);
    EXPECT_FLOAT_EQ(a.vert.height, -16.0f);
    // The last stored value of the cell wins.
    EXPECT_FLOAT_EQ(a.advance, 0.75f * 16.0f);
    // No pair names code 66, so its advance is one full cell.
    EXPECT_FLOAT_EQ(core.m_CharacterRects[66].advance, 16.0f);
    // Cell 65: column 1, row 4 of a 16 x 16 grid.
    EXPECT_FLOAT_EQ(a.uv.x, 1.0f / 16.0f);
    // The uv count from the bottom, so the lower edge of row 4 is 1 - 5 / 16 = 0.6875. The height
    // is positive here, unlike in a dynamic atlas.
    EXPECT_FLOAT_EQ(a.uv.y, 1.0f - 5.0f / 16.0f);
    EXPECT_FLOAT_EQ(a.uv.height, 1.0f / 16.0f);
    // 'A' is code 65 and the start offset is 0, so the lookup ends at cell 65 with its advance of
    // 0.75 x 16 = 12.
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance('A', 0, 0), 12.0f);
}

// The grid cells of an old font as loading describes them: cell i of X by Y, advance 1
// or the value of the last per-character pair whose code minus the start offset is i.
std::vector<CharacterInfo> DescribedGridCells(int32_t countX, int32_t countY, int32_t start, const std::vector<std::pair<int32_t, float>>& kerning)
{
    std::vector<CharacterInfo> cells;
    const float cw = 1.0f / float(countX);
    const float ch = 1.0f / float(countY);
    // Cells run row by row from the top: with 4 columns, cell 6 is column 2 of row 1.
    for (int32_t i = 0; i < countX * countY; i++)
    {
        CharacterInfo info;
        info.index = i;
        info.uv.x = float(int16_t(i % countX)) * cw;
        const float top = 1.0f - float(int16_t(i / countX)) * ch;
        info.uv.y = top - ch;
        // Not simplified to cw, because adding and subtracting x can change the last bit of the
        // result and the cells are compared exactly.
        info.uv.width = (cw + info.uv.x) - info.uv.x;
        info.uv.height = top - info.uv.y;
        info.vert = Rectf{0.0f, 0.0f, 1.0f, -1.0f};
        info.advance = 1.0f;
        // The loop runs to its end without stopping at a match, which is what lets the last pair
        // of a code win.
        for (const std::pair<int32_t, float>& pair : kerning)
        {
            // The difference is taken in 64 bits. In 32 bits the lowest code less the highest
            // start offset would wrap round to 1 and give that cell a value that is not its own.
            if (int64_t(pair.first) - start == i)
                info.advance = pair.second;
        }
        cells.push_back(info);
    }
    return cells;
}

// Grids of a few cells, start offsets on both sides of zero, repeated, unordered and
// out-of-grid codes, and codes so far from the start offset that their difference
// does not fit 32 bits (the last of them would wrap round onto cell 4): each cell is
// exactly the described one.
TEST_F(FontAssetTest, GridCellsTakeTheLastValueOfTheirCode)
{
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case
    {
        const char* name;
        int32_t countX, countY, start;
        std::vector<std::pair<int32_t, float>> kerning;
    };
    // An advance of 9 marks the pairs that must be dropped. In the second case the start of 32
    // puts code 40 in cell 8 with its later value 0.75 and code 43 in cell 11, the last one, while
    // 31 and 44 fall just outside at -1 and 12.
    const Case cases[] = {
        {"no pairs", 4, 3, 0, {}},
        {"repeated and unordered", 4, 3, 32, {{40, 0.5f}, {33, 0.25f}, {40, 0.75f}, {31, 9.0f}, {44, 9.0f}, {43, 0.125f}}},
        {"negative start", 3, 2, -5, {{-5, 2.0f}, {0, 3.0f}, {-6, 9.0f}, {0, 4.0f}}},
        {"far codes", 4, 2, -1, {{kMax, 9.0f}, {kMin, 9.0f}, {2, 0.5f}}},
        {"wrapping codes", 4, 2, kMax, {{kMin + 3, 9.0f}, {kMin, 9.0f}}},
        {"far start", 4, 2, kMin, {{kMax, 9.0f}, {kMin + 1, 0.5f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OldFont old;
        old.countX = c.countX;
        old.countY = c.countY;
        old.asciiStart = c.start;
        old.perCharacterKerning = c.kerning;
        Font* font = Make();
        // Awake is not called, so the cells still have unit size and can be compared with the
        // described ones before any conversion to pixels.
        ReadThroughTree(*font, "Font", GenerateTree(old, "Font"), WriteDirect(old));
        const dynamic_array<CharacterInfo>& cells = font->GetCore().m_CharacterRects;
        const std::vector<CharacterInfo> described = DescribedGridCells(c.countX, c.countY, c.start, c.kerning);
        ASSERT_EQ(cells.size(), described.size());
        for (size_t i = 0; i < described.size(); i++)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(cells[i].index, described[i].index);
            // Compared without tolerance, so the description has to round in the same way as the
            // loading code.
            EXPECT_EQ(cells[i].uv, described[i].uv);
            EXPECT_EQ(cells[i].vert, described[i].vert);
            EXPECT_EQ(cells[i].advance, described[i].advance);
            EXPECT_EQ(cells[i].size, 0);
            EXPECT_EQ(cells[i].style, 0u);
            EXPECT_EQ(cells[i].scale, 1.0f);
            EXPECT_FALSE(cells[i].flipped);
        }
    }
}

namespace
{
// The character cache as adding the table's entries one by one in order forms it:
// sorted by key, the first of equal keys kept.
std::vector<CharacterInfo> CacheByInsertion(const dynamic_array<CharacterInfo>& table)
{
    std::vector<CharacterInfo> cache;
    for (const CharacterInfo& entry : table)
    {
        // Finds the first entry whose key is not less than the new one. If that key is equal the
        // new entry is dropped, which keeps the earliest.
        auto at = std::lower_bound(cache.begin(), cache.end(), entry, [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
        if (at == cache.end() || !at->KeyEquals(entry))
            cache.insert(at, entry);
    }
    return cache;
}

// The advance is not part of the key, so it can serve as a mark that shows which of several equal
// entries was kept.
CharacterInfo Keyed(int32_t index, int32_t size, uint32_t style, float scale, float advance)
{
    CharacterInfo info = Character(index, 0.0f, advance, false);
    info.size = size;
    info.style = style;
    info.scale = scale;
    return info;
}
} // namespace

// The cache rebuilt from a table in ascending, descending and mixed order with equal
// keys (entries told apart by their advance) is the one adding them one by one forms;
// positions and the font size fill indices of -1 and sizes of 0 first.
TEST_F(FontAssetTest, TheRebuiltCacheIsTheOneAddingEachEntryForms)
{
    struct Case
    {
        const char* name;
        std::vector<CharacterInfo> table;
    };
    std::vector<CharacterInfo> ascending;
    std::vector<CharacterInfo> descending;
    for (int32_t i = 0; i < 64; i++)
    {
        ascending.push_back(Keyed(i, 16, 0, 1.0f, float(i)));
        descending.push_back(Keyed(63 - i, 16, 0, 1.0f, float(i)));
    }
    // In the last case the entries become 0, 0, 2, 1 and 2, all at size 16. The second and fifth
    // are then duplicates, and the cache holds advances 1, 4 and 3 for indices 0, 1 and 2.
    const Case cases[] = {
        {"ascending", ascending},
        {"descending", descending},
        {"equal keys", {Keyed(5, 16, 0, 1.0f, 1.0f), Keyed(3, 16, 0, 1.0f, 2.0f), Keyed(5, 16, 0, 1.0f, 3.0f), Keyed(3, 16, 0, 1.0f, 4.0f),
                           Keyed(5, 16, 0, 1.0f, 5.0f)}},
        {"key parts", {Keyed(7, 20, 0, 1.0f, 1.0f), Keyed(7, 16, 2, 1.0f, 2.0f), Keyed(7, 16, 1, 2.0f, 3.0f), Keyed(7, 16, 1, 0.5f, 4.0f),
                          Keyed(7, 16, 1, 2.0f, 5.0f), Keyed(6, 500, 9, 9.0f, 6.0f), Keyed(7, 20, 0, 1.0f, 7.0f)}},
        {"positions and font size", {Keyed(-1, 0, 0, 1.0f, 1.0f), Keyed(0, 16, 0, 1.0f, 2.0f), Keyed(-1, 16, 0, 1.0f, 3.0f),
                                        Keyed(1, 0, 0, 1.0f, 4.0f), Keyed(2, 0, 0, 1.0f, 5.0f)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Font* font = Make();
        font->SetFontSize(16);
        FontCore& core = font->GetCore();
        core.m_CharacterRects.assign(c.table.data(), c.table.data() + c.table.size());
        core.CacheRects();
        // Indices and sizes filled in are written back into the table.
        dynamic_array<CharacterInfo> filled(kMemTempAlloc);
        // Repeats the filling on a separate copy. It has to come before any keys are compared,
        // since entries can become equal only through it.
        filled.assign(c.table.data(), c.table.data() + c.table.size());
        for (size_t i = 0; i < filled.size(); i++)
        {
            filled[i].index = filled[i].index == -1 ? int32_t(i) : filled[i].index;
            filled[i].size = filled[i].size == 0 ? 16 : filled[i].size;
            EXPECT_EQ(core.m_CharacterRects[i].index, filled[i].index);
            EXPECT_EQ(core.m_CharacterRects[i].size, filled[i].size);
        }
        const std::vector<CharacterInfo> expected = CacheByInsertion(filled);
        const dynamic_array<CharacterInfo>& cache = core.GetCache();
        ASSERT_EQ(cache.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++)
        {
            EXPECT_TRUE(cache[i].KeyEquals(expected[i])) << i;
            // Equal keys alone would not show which duplicate survived, and the advance does.
            EXPECT_EQ(cache[i].advance, expected[i].advance) << i;
        }
    }
}

// Rebuilding the cache of a large table stored in descending order does not open a
// place for each entry in front of those already cached (that moved every cached entry
// once per entry, quadratic in the table); entries added one at a time still do.
TEST_F(FontAssetTest, RebuildingTheCacheMovesNoEntryPerInsertion)
{
    constexpr int32_t kCount = 4096;
    Font* font = Make();
    font->SetFontSize(16);
    FontCore& core = font->GetCore();
    // Each entry sorts before all those already added, the worst order for insertion: 4096 x 4095
    // / 2 = 8,386,560 moves if they were inserted one by one.
    for (int32_t i = 0; i < kCount; i++)
        core.m_CharacterRects.push_back(Keyed(kCount - 1 - i, 16, 0, 1.0f, 1.0f));
    // The counter keeps running for the font, so only differences between two readings are
    // compared.
    const size_t before = core.GetCacheInsertionMoves();
    core.CacheRects();
    ASSERT_EQ(core.GetCacheSize(), size_t(kCount));
    EXPECT_LE(core.GetCacheInsertionMoves() - before, size_t(kCount));
    // Index 4095 is stored first in the table and last in the cache, so finding it shows that the
    // cache really is in order.
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance(uint16_t(kCount - 1), 0, 0), 1.0f);

    // One entry added before all of them moves every one.
    const size_t rebuilt = core.GetCacheInsertionMoves();
    // Index -5 is below every cached one, so all 4096 entries shift by one place. This also shows
    // that the counter works.
    core.AddToCache(Keyed(-5, 16, 0, 1.0f, 1.0f));
    EXPECT_EQ(core.GetCacheInsertionMoves() - rebuilt, size_t(kCount));
}

TEST_F(FontAssetTest, CharacterLookups)
{
    Font* font = Make();
    font->SetFontSize(16);
    FontCore& core = font->GetCore();
    core.m_CharacterRects.push_back(Character(65, 0.25f, 10.0f, false));
    core.m_CharacterRects.push_back(Character(65, 0.75f, 99.0f, false)); // equal key: the first wins
    core.m_CharacterRects.push_back(Character(-1, 0.5f, 7.0f, true));    // indexed by position: 2
    // Tracking multiplies the advance, so the stored 10 is answered as 20.
    core.m_Tracking = 2.0f;
    font->Awake(0);
    // Three entries in the table, of which the two for 65 share a key and leave one in the cache.
    EXPECT_EQ(core.GetCacheSize(), 2u);
    EXPECT_EQ(core.m_CharacterRects[2].index, 2);
    // The size of 0 was replaced by the font's own, so a request for size 0 and one for size 16
    // come to the same key.
    EXPECT_EQ(core.m_CharacterRects[2].size, 16);
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance('A', 0, 0), 20.0f);

    // An imported font answers at its own size only, without style, and says so.
    uint32_t flags = 0;
    // Another size fails the lookup, while a style, as the next call shows, is merely ignored. The
    // flags tell the caller which of the two was not honoured.
    EXPECT_FALSE(core.HasCharacterInTexture('A', 20, 0, 1.0f, &flags));
    EXPECT_EQ(flags, uint32_t(kFontSizeOverrideIgnored));
    // Cleared so that the next check sees only what its own call reports.
    flags = 0;
    EXPECT_TRUE(core.HasCharacterInTexture('A', 16, 1, 1.0f, &flags));
    EXPECT_EQ(flags, uint32_t(kFontStyleOverrideIgnored));
    Rectf vert;
    Rectf uv;
    bool flipped = false;
    // Code 2 finds the entry that was given its index by position.
    EXPECT_TRUE(core.GetCharacterRenderInfo(2, 0, 0, 1.0f, vert, uv, flipped));
    EXPECT_TRUE(flipped);
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    EXPECT_FALSE(core.GetCharacterRenderInfo('B', 0, 0, 1.0f, vert, uv, flipped));
    // A failed lookup empties the rectangle, so values from the successful call before it are not
    // left behind.
    EXPECT_EQ(vert, Rectf());
    EXPECT_FALSE(core.GetCharacterRenderInfo('A', 0, 0, 2.0f, vert, uv, flipped)); // the scale is part of the key

    // Case conversion works on 8 bits: 353 has the low byte of 'a'.
    struct Case
    {
        int32_t convertCase;
        int32_t start;
        uint16_t code;
        int32_t index;
    };
    // With conversion the code is cut to a signed byte: 353 is 256 + 97 and becomes 'a', then 'A',
    // while 233 becomes -23 and has no upper case. Without conversion 353 keeps all its bits. The
    // last two cases expect the subtraction of the start offset to wrap round: 32 less the lowest
    // integer gives the lowest integer plus 32.
    for (const Case& c : {Case{1, 0, 'a', 'A'}, Case{1, 32, 'a', 'A' - 32}, Case{1, 0, 353, 'A'}, Case{1, 0, 233, -23}, Case{2, 0, 'Q', 'q'},
             Case{0, 0, 353, 353}, Case{-2, 5, 'a', 'a' - 5}, Case{0, INT32_MIN, 32, INT32_MIN + 32}, Case{0, INT32_MAX, 0, INT32_MIN + 1}})
    {
        core.m_ConvertCase = c.convertCase;
        core.m_AsciiStartOffset = c.start;
        EXPECT_EQ(core.CharToIndex(c.code), c.index) << c.convertCase << " " << c.code;
    }
}

TEST_F(FontAssetTest, DynamicFontsKeepSizeAndStyleCappedAt500)
{
    Font* font = Make();
    font->SetFontSize(16);
    FontCore& core = font->GetCore();
    // Marks the font as dynamic without waking it, so no face is looked up and the cache holds
    // just the entry added below.
    core.m_ConvertCase = FontCore::kDynamicConvertCase;
    CharacterInfo big = Character('x', 0.0f, 30.0f, false);
    big.size = 500;
    big.style = 1;
    core.AddToCache(big);
    // The size asked for is capped before the lookup, so 800 finds the entry stored at 500.
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance('x', 800, 1), 30.0f);
    // The style is part of a dynamic font's lookup, unlike an imported one's, so without it there
    // is no entry and the advance is 0.
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance('x', 800, 0), 0.0f);
    // The space was never added to the cache, so a dynamic font answers for it without a placed
    // glyph. The control code 31 is refused.
    EXPECT_TRUE(core.HasCharacter(' ', 0, 0));
    EXPECT_FALSE(core.HasCharacter(31, 0, 0));
}

TEST_F(FontAssetTest, ADynamicFontWithoutNamesTakesArial)
{
    // Has to exist before Awake, which logs the message.
    TextLogCapture log;
    Font* font = Make();
    font->SetFontSize(16);
    font->GetCore().m_ConvertCase = FontCore::kDynamicConvertCase;
    // Awake finds the list of names empty, reports it once and puts in a default, so the font
    // still has a face to ask for.
    font->Awake(0);
    EXPECT_EQ(log.Count("Font does not contain font names!"), 1);
    ASSERT_EQ(font->GetCore().m_FontNames.size(), 1u);
    EXPECT_STREQ(font->GetCore().m_FontNames[0].c_str(), "Arial");
}

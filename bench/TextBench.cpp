// The text module's hot paths, each against the least work it has to do:
// - laying out 16,382 characters whose glyphs are already in the atlas against summing
//   their advances through the font's character lookup;
// - requesting 1,000 characters that are all in the atlas against the binary searches
//   of their keys in the same sorted cache;
// - filling an atlas with 2,000 new glyphs against FreeType loading and rendering them;
// - finding the last of 200 cached generators against comparing its key with each;
// - rebuilding the character cache of a 200,000-entry table stored in descending order
//   against a stable sort of the same entries;
// - reading an old 16 x 16 grid font with 400,000 per-character values against reading
//   the same stored fields into a plain record.
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/TextLayout.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/UTF16String.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Times benchmarks in pairs: one side drives the font, layout or mesh generator code, the other
// does a bare version of that work on matching input. The helpers build the input: a started
// engine, a font with its own atlas, texts, character codes, a descending table and a stored grid
// font. Setup stays ahead of the timed loops, which hold the measured work plus whatever must be
// renewed on each pass. StartText has to run before an object is produced or the FreeType library
// is used, so the helpers and benchmarks that depend on it reach it first.
const char* const kDejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The first call does the work and later calls return at once, so a benchmark can run alone or
// after others. The flag is a plain bool without a lock, so calls must come from one thread.
void StartText()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    GetMemoryManager().InitializeMainThread();
    StartBenchEngine();
    // Skipped when the engine start has already left a FreeType library in place.
    if (GetFreeTypeLibrary() == nullptr)
        InitializeFontEngine();
    SetOSFontRoot("/nonexistent/quarn-text-bench");
    // No device: the atlas may grow to the largest size a device would offer.
    GetGraphicsCaps().maxTextureSize = 4096;
}

// A dynamic DejaVu Sans font with its own atlas texture (no device: nothing uploaded).
Font* MakeDejaVuFont(int32_t size)
{
    StartText();
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, not
    // an error. The extra parentheses around the first iterator keep the line from being parsed as
    // a function declaration.
    std::ifstream file(kDejaVuPath, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Texture2D* atlas = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->Reset();
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetFontSize(size);
    font->GetCore().m_ConvertCase = FontCore::kDynamicConvertCase;
    font->GetCore().m_FontNames.push_back(EngineString("DejaVu Sans"));
    font->GetCore().m_FontData.assign(data.data(), data.data() + data.size());
    // The font is given the atlas by instance ID, not by pointer. Size, names, font data and
    // texture are all set before Awake runs.
    font->SetTexture(atlas->GetInstanceID());
    font->Awake(0);
    return font;
}

// Printable ASCII repeated: words of 1 to 9 letters with spaces and line breaks.
UTF16String MakeText(int32_t length)
{
    // Seven letters and one separator make a block of eight characters, and every tenth separator
    // (i = 69, 139, ...) is a line break. A length of 16,382 is 2,047 blocks and six letters of
    // the next word. Only 28 different characters can occur: 26 letters, the space and the line
    // break.
    std::string text;
    for (int32_t i = 0; int32_t(text.size()) < length; i++)
    {
        text += char('a' + i % 26);
        if (i % 7 == 6)
            text += (i % 70 == 69) ? '\n' : ' ';
    }
    // The loop can overshoot by one, because a letter and its separator are added in the same
    // step. For length 7, i = 6 adds the seventh letter and then a space, and this cuts the 8
    // characters back to 7.
    text.resize(size_t(length));
    return UTF16String(text.c_str());
}

// The first `count` characters DejaVu Sans has, from the space up.
std::vector<uint16_t> DejaVuCharacters(size_t count)
{
    // The library handle used below exists only after this call. BM_FreeTypeLoadRender relies on
    // it too, since it opens its own face right after calling this function.
    StartText();
    std::vector<uint16_t> codes;
    FT_Face face = nullptr;
    if (FT_New_Face(GetFreeTypeLibrary(), kDejaVuPath, 0, &face) != 0)
        return codes;
    // Starts at 33, just past the space, and stops below 0xFFFF, so each code fits in 16 bits.
    // Glyph index 0 means the face has no glyph for the code. The result is shorter than `count`
    // if the face runs out of characters, and empty if it cannot be opened.
    for (uint32_t code = 33; code < 0xFFFF && codes.size() < count; code++)
        if (FT_Get_Char_Index(face, code) != 0)
            codes.push_back(uint16_t(code));
    FT_Done_Face(face);
    return codes;
}

void BM_TextLayoutCached(benchmark::State& state)
{
    // The benchmark library may call this function several times while it settles on an iteration
    // count; the static keeps one font, and its filled atlas, across those calls. Each benchmark
    // has its own static, so their atlases are not shared.
    static Font* s_Font = MakeDejaVuFont(16);
    const UTF16String text = MakeText(int32_t(state.range(0)));
    // Four vertices per character plus four spare: 4 * 16,382 + 4 = 65,532. Allocated once outside
    // the loop, so this allocation is not timed.
    dynamic_array<UIVertex> vertices(size_t(4 * text.GetLength() + 4), kMemTempAlloc);
    for (auto _ : state)
    {
        // A new layout is built on each pass, so construction and Prepare are timed along with
        // Run.
        TextLayout layout(text, s_Font->GetCore(), ColorRGBA32(255, 255, 255, 255), 0, Vector2f(400.0f, FLT_MAX), 1.0f, 1.0f, 1.0f, 1.0f,
            true, 0, 0, 4.0f, true, false, false, vertices);
        layout.Prepare();
        uint32_t errors = 0;
        benchmark::DoNotOptimize(layout.Run(errors));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TextLayoutCached)->Arg(16382)->Unit(benchmark::kMicrosecond);

void BM_SumGlyphAdvances(benchmark::State& state)
{
    static Font* s_Font = MakeDejaVuFont(16);
    const UTF16String text = MakeText(int32_t(state.range(0)));
    // Puts the glyphs in the atlas before timing, so the loop measures lookups and not rendering.
    s_Font->GetCore().CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int32_t i = 0; i < text.GetLength(); i++)
            sum += s_Font->GetCore().GetCharacterAdvance(text.GetText()[i], 0, 0, 1.0f, nullptr);
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SumGlyphAdvances)->Arg(16382)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TextLayoutCached, BM_SumGlyphAdvances, 8.0);

void BM_CacheFontForTextHit(benchmark::State& state)
{
    static Font* s_Font = MakeDejaVuFont(16);
    const UTF16String text = MakeText(int32_t(state.range(0)));
    s_Font->GetCore().CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0);
    // The arguments repeat those of the warm-up call above; a different size, style or scale would
    // ask for other glyphs and no longer measure hits.
    for (auto _ : state)
        benchmark::DoNotOptimize(s_Font->GetCore().CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CacheFontForTextHit)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_LowerBoundGlyphKeys(benchmark::State& state)
{
    static Font* s_Font = MakeDejaVuFont(16);
    const UTF16String text = MakeText(int32_t(state.range(0)));
    FontCore& core = s_Font->GetCore();
    core.CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0);
    // The copy is taken after the warm-up call, so it holds the glyphs of this text. It is sorted
    // with the same KeyLess that the search uses, as lower_bound requires.
    std::vector<CharacterInfo> cache(core.m_CharacterRects.begin(), core.m_CharacterRects.end());
    std::sort(cache.begin(), cache.end(), [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
    for (auto _ : state)
    {
        int found = 0;
        for (int32_t i = 0; i < text.GetLength(); i++)
        {
            CharacterInfo key;
            key.index = text.GetText()[i];
            // Has to agree with the size given to MakeDejaVuFont above, because the key is
            // compared as a whole.
            key.size = 16;
            key.style = 0;
            key.scale = 1.0f;
            auto at = std::lower_bound(cache.begin(), cache.end(), key, [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
            // lower_bound gives the first entry not less than the key, which may be a different
            // character or the end, so the end is ruled out before KeyEquals reads the entry.
            found += at != cache.end() && at->KeyEquals(key) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LowerBoundGlyphKeys)->Arg(1000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CacheFontForTextHit, BM_LowerBoundGlyphKeys, 3.0);

void BM_DynamicAtlasFill(benchmark::State& state)
{
    static Font* s_Font = MakeDejaVuFont(16);
    const std::vector<uint16_t> codes = DejaVuCharacters(size_t(state.range(0)));
    for (auto _ : state)
    {
        // Reset inside the loop, so its cost is timed; without it, passes after the first would
        // find the glyphs already cached.
        s_Font->GetCore().ResetCachedTexture();
        benchmark::DoNotOptimize(s_Font->GetCore().CacheFontForText(codes.data(), int32_t(codes.size()), 0, 1.0f, 0));
    }
    // Counts the codes found and not the requested number, as DejaVuCharacters may return fewer.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}
BENCHMARK(BM_DynamicAtlasFill)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_FreeTypeLoadRender(benchmark::State& state)
{
    const std::vector<uint16_t> codes = DejaVuCharacters(size_t(state.range(0)));
    FT_Face face = nullptr;
    FT_New_Face(GetFreeTypeLibrary(), kDejaVuPath, 0, &face);
    // Sizes are in 1/64 point, so 16 * 64 is 16 points, and at 72 dpi a point is one pixel: 16
    // pixels high, matching the font size of the paired benchmark. A width of 0 means the same as
    // the height.
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    for (auto _ : state)
    {
        for (uint16_t code : codes)
        {
            // Each load overwrites the face's single glyph slot, so a glyph must be rendered
            // before the next one is loaded.
            FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}
BENCHMARK(BM_FreeTypeLoadRender)->Arg(2000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_DynamicAtlasFill, BM_FreeTypeLoadRender, 1.3);

// 200 texts of the same length that differ in their last character.
std::vector<UTF16String> GeneratorTexts(int32_t count)
{
    // Counting from 100000 keeps the number at six digits, so each text has 23 characters. For 200
    // texts the numbers run from 100000 to 100199, and a difference shows only in the last three
    // digits.
    std::vector<UTF16String> texts;
    for (int32_t i = 0; i < count; i++)
        texts.emplace_back(("Score board line " + std::to_string(100000 + i)).c_str());
    return texts;
}

void BM_TextMeshGeneratorGet(benchmark::State& state)
{
    static Font* s_Font = MakeDejaVuFont(16);
    const std::vector<UTF16String> texts = GeneratorTexts(int32_t(state.range(0)));
    // Drops generators left by earlier calls, so the list holds just the texts added below, with
    // the wanted one added last.
    TextMeshGenerator::Flush();
    for (const UTF16String& text : texts)
        TextMeshGenerator::Get(text, &s_Font->GetCore(), 0, 0, true, false, 0.0f, 4.0f, 1.0f, 1.0f, ColorRGBA32(255, 255, 255, 255), 0, 0);
    // Apart from the text, the arguments must equal those of the filling loop; a changed one would
    // make a different key and time a miss.
    for (auto _ : state)
        benchmark::DoNotOptimize(TextMeshGenerator::Get(texts.back(), &s_Font->GetCore(), 0, 0, true, false, 0.0f, 4.0f, 1.0f, 1.0f,
            ColorRGBA32(255, 255, 255, 255), 0, 0));
    // The generators were made from this font's core; they are cleared so that later benchmarks do
    // not start with them.
    TextMeshGenerator::Flush();
}
BENCHMARK(BM_TextMeshGeneratorGet)->Arg(200)->Unit(benchmark::kNanosecond);

void BM_MemcmpGeneratorKeys(benchmark::State& state)
{
    const std::vector<UTF16String> texts = GeneratorTexts(int32_t(state.range(0)));
    // Refers to the last element itself, so the scan passes 199 texts before it matches. The
    // length test never rejects here, because the lengths are equal, and each candidate gets a
    // memcmp over up to 46 bytes.
    const UTF16String& wanted = texts.back();
    for (auto _ : state)
    {
        const UTF16String* found = nullptr;
        for (const UTF16String& text : texts)
            if (text.GetLength() == wanted.GetLength() &&
                std::memcmp(text.GetText(), wanted.GetText(), size_t(wanted.GetLength()) * sizeof(uint16_t)) == 0)
            {
                found = &text;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MemcmpGeneratorKeys)->Arg(200)->Unit(benchmark::kNanosecond);
QUARN_BENCHMARK_PAIR(BM_TextMeshGeneratorGet, BM_MemcmpGeneratorKeys, 3.0);

// A font table of `count` entries whose indices descend.
dynamic_array<CharacterInfo> DescendingTable(int32_t count)
{
    dynamic_array<CharacterInfo> table(kMemTempAlloc);
    for (int32_t i = 0; i < count; i++)
    {
        CharacterInfo info;
        // For count 200,000 the indices run from 199,999 down to 0. They are all different, so no
        // two keys are equal, and the order is the exact reverse of the sorted one.
        info.index = count - 1 - i;
        info.size = 16;
        info.advance = float(i);
        table.push_back(info);
    }
    return table;
}

void BM_FontCacheRectsDescending(benchmark::State& state)
{
    StartText();
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->SetFontSize(16);
    const dynamic_array<CharacterInfo> table = DescendingTable(int32_t(state.range(0)));
    // The table is stored once, and each timed pass rebuilds the cache from it. The font needs no
    // atlas or font file for this.
    font->GetCore().m_CharacterRects.assign(table.begin(), table.end());
    for (auto _ : state)
    {
        font->GetCore().CacheRects();
        benchmark::DoNotOptimize(font->GetCore().GetCacheSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DestroyObjectImmediate(font);
}
BENCHMARK(BM_FontCacheRectsDescending)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_StableSortCharacterKeys(benchmark::State& state)
{
    const dynamic_array<CharacterInfo> table = DescendingTable(int32_t(state.range(0)));
    dynamic_array<CharacterInfo> cache(kMemTempAlloc);
    for (auto _ : state)
    {
        // Copied afresh on each pass, because the sort works in place and a second pass would
        // otherwise start from sorted entries. The copy is therefore part of the measured time.
        cache.assign(table.begin(), table.end());
        std::stable_sort(cache.begin(), cache.end(), [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
        benchmark::DoNotOptimize(cache.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StableSortCharacterKeys)->Arg(200000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_FontCacheRectsDescending, BM_StableSortCharacterKeys, 2.0);

// The stored fields of a version-3 grid font: 16 x 16 cells and their per-character values.
struct StoredGridFont
{
    // The defaults describe 16 * 16 = 256 cells; the benchmarks leave them as they are.
    int32_t countX = 16;
    int32_t countY = 16;
    std::vector<std::pair<int32_t, float>> perCharacterKerning;

    // One function describes the type tree, writes the stream and reads it back, so the order of
    // the calls is the order of the stored fields. The bool is local: it is written as true, and a
    // value read into it is dropped. Align follows it so that the integers after the single byte
    // start on an aligned position.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        bool gridFont = true;
        transfer.Transfer(gridFont, "m_GridFont");
        transfer.Align();
        transfer.Transfer(countX, "m_FontCountX");
        transfer.Transfer(countY, "m_FontCountY");
        transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
    }
};

StoredGridFont GridFontWithPairs(int64_t count)
{
    StoredGridFont stored;
    // Keys cycle through 0 to 299, so they repeat and some lie beyond the 256 cells of the grid.
    // With 400,000 pairs, keys 0 to 99 occur 1,334 times and the others 1,333 times; the vector
    // keeps every duplicate.
    for (int64_t i = 0; i < count; i++)
        stored.perCharacterKerning.emplace_back(int32_t(i % 300), 0.5f);
    return stored;
}

void BM_GridFontRead(benchmark::State& state)
{
    StartText();
    StoredGridFont stored = GridFontWithPairs(state.range(0));
    // Tree and stream are made once, before timing. The tree carries the name \"Font\" so that the
    // record's fields can be read into a real Font.
    const TypeTree tree = GenerateTree(stored, "Font");
    const std::vector<uint8_t> stream = WriteDirect(stored);
    for (auto _ : state)
    {
        // Each pass reads into a new font and destroys it, so fonts do not pile up; both steps are
        // included in the time.
        Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        ReadThroughTree(*font, "Font", tree, stream);
        benchmark::DoNotOptimize(font->GetCore().m_CharacterRects.size());
        DestroyObjectImmediate(font);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GridFontRead)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_GridFieldsRead(benchmark::State& state)
{
    StartText();
    StoredGridFont stored = GridFontWithPairs(state.range(0));
    const TypeTree tree = GenerateTree(stored, "Font");
    const std::vector<uint8_t> stream = WriteDirect(stored);
    for (auto _ : state)
    {
        // A new record per pass makes the vector grow from empty each time, as repeated reads into
        // one record could reuse its storage. The tree and stream are built the same way as in
        // BM_GridFontRead, so the two differ only in what receives the data.
        StoredGridFont read;
        ReadThroughTree(read, "Font", tree, stream);
        benchmark::DoNotOptimize(read.perCharacterKerning.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GridFieldsRead)->Arg(400000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_GridFontRead, BM_GridFieldsRead, 2.0);
} // namespace

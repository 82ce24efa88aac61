// Fuzz target of the text module's inputs. The first byte picks a mode:
//   0-3: the rest is a Font's stored form, read streamed or through the Font's type tree,
//        in either byte order; 4: through the tree of the version-3 layout (the grid-font
//        conversion). The font is then woken over FreeType (its font data is opened as a
//        face), asked for the characters of a tagged string and laid out.
//   5: the rest is UTF-16 text (either byte order by the next byte), parsed for tags and
//        laid out with the DejaVu font of the machine's fonts-dejavu-core.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (a dynamic font with the DejaVu bytes, a version-3 grid font, an imported font
// with characters and kerning, tagged strings) into that folder instead of fuzzing.

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/RichText.h"
#include "Modules/TextRendering/TextLayout.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/UTF16String.h"

#include <cfloat>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int kFontModes = 5;
constexpr int kTextMode = 5;
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kTaggedText = "Hello <b>W<i>o</i>rld</b> <color=#ff000080>red</color>\t<size=30>big</size><quad size=12 width=2>\n!";

// The version-3 layout of a font (the fields the conversions read): a grid font.
struct OldGridFont
{
    float lineSpacing = 14.0f;
    float fontSize = 16.0f;
    int32_t countX = 16;
    int32_t countY = 16;
    std::vector<std::pair<int32_t, float>> perCharacterKerning{{65, 0.75f}};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        EngineString name("Grid");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(fontSize, "m_FontSize");
        int32_t mode = 0;
        transfer.Transfer(mode, "m_FontRenderingMode");
        bool grid = true;
        transfer.Transfer(grid, "m_GridFont");
        transfer.Align();
        transfer.Transfer(countX, "m_FontCountX");
        transfer.Transfer(countY, "m_FontCountY");
        transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
    }
};

TypeTree s_FontTree;
TypeTree s_OldTree;
Font* s_TextFont = nullptr;
Texture2D* s_Atlas = nullptr;

std::vector<char> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void StartEngine()
{
    StartFuzzEngine();
    // Faces come from the fonts' own data only.
    SetOSFontRoot("/nonexistent/quarn-font-fuzzer");
    Font* font = NewFuzzObject<Font>();
    TypeTreeGenerateTransfer generate(s_FontTree, 0, font, 0);
    font->VirtualTransfer(generate);
    DeleteObject(font);
    OldGridFont old;
    TypeTreeGenerateTransfer generateOld(s_OldTree, 0, &old, int32_t(sizeof(old)));
    generateOld.BeginTransfer(CommonString::Base(), "Font", &old, 0);
    old.Transfer(generateOld);
    generateOld.EndTransfer();
    s_Atlas = NewFuzzObject<Texture2D>();
    s_TextFont = NewFuzzObject<Font>();
    s_TextFont->SetFontSize(16);
    FontCore& core = s_TextFont->GetCore();
    core.m_ConvertCase = FontCore::kDynamicConvertCase;
    const std::vector<char> data = ReadFile(kDejaVu);
    core.m_FontData.assign(data.data(), data.data() + data.size());
    s_TextFont->SetTexture(s_Atlas->GetInstanceID());
    s_TextFont->Awake(0);
}

void LayOut(Font& font, const UTF16String& text)
{
    dynamic_array<UIVertex> vertices(size_t(4 * text.GetLength() + 4), kMemTempAlloc);
    TextLayout layout(text, font.GetCore(), ColorRGBA32(255, 255, 255, 255), 0, Vector2f(120.0f, FLT_MAX), 1.0f, 1.0f, 1.0f, 1.0f, true, 0, 1,
        4.0f, true, false, false, vertices);
    layout.Prepare();
    uint32_t errors = 0;
    layout.Run(errors);
    (void)layout.GetBounds();
}

void ReadFont(Font& font, int mode, const uint8_t* data, size_t size)
{
    const bool swap = (mode & 1) != 0;
    if (mode < 2)
        ReadFuzzStream(font, data, size, swap);
    else
        ReadFuzzThroughTree(font, mode == 4 ? s_OldTree : s_FontTree, data, size, swap);
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int mode = data[0] % (kFontModes + 1);
    if (mode == kTextMode)
    {
        const bool swap = (data[1] & 1) != 0;
        // Texts as long as the input allows: a text's characters are requested from the
        // font with one sort and merge, so even every distinct unit stays well inside
        // the time limit.
        const size_t count = (size - 2) / 2;
        std::vector<uint16_t> units(count);
        for (size_t i = 0; i < count; i++)
        {
            const uint8_t a = data[2 + 2 * i];
            const uint8_t b = data[3 + 2 * i];
            units[i] = swap ? uint16_t((a << 8) | b) : uint16_t(a | (b << 8));
        }
        FormatChangeList changes;
        ParseFormatChanges(units.data(), int32_t(units.size()), changes);
        UTF16String text;
        uint16_t* owned = static_cast<uint16_t*>(MallocWithLabel((count + 1) * sizeof(uint16_t), 16, kMemUTF16String));
        for (size_t i = 0; i < count; i++)
            owned[i] = units[i];
        owned[count] = 0;
        text.TakeOwnership(owned, int32_t(count));
        LayOut(*s_TextFont, text);
        return 0;
    }
    Font* font = NewFuzzObject<Font>();
    ReadFont(*font, mode, data + 1, size - 1);
    // The atlas texture is the fuzzer's; stored references name nothing here.
    font->SetTexture(s_Atlas->GetInstanceID());
    font->Awake(0);
    const UTF16String tagged(kTaggedText);
    FormatChangeList changes;
    ParseFormatChanges(tagged.GetText(), tagged.GetLength(), changes);
    font->GetCore().CacheFontForText(tagged.GetText(), tagged.GetLength(), 0, 1.0f, 0, &changes);
    LayOut(*font, tagged);
    (void)WriteFuzzStream(*font, false);
    DeleteObject(font);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    // The built-in dynamic font: DejaVu Sans's bytes and its name.
    Font* dynamic = NewFuzzObject<Font>();
    dynamic->SetName("Arial");
    dynamic->SetFontSize(16);
    dynamic->GetCore().m_ConvertCase = FontCore::kDynamicConvertCase;
    dynamic->GetCore().m_FontNames.push_back(EngineString("DejaVu Sans"));
    const std::vector<char> bytes = ReadFile(kDejaVu);
    dynamic->GetCore().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    // An imported font with characters and kerning.
    Font* imported = NewFuzzObject<Font>();
    imported->SetFontSize(10);
    for (int32_t code = 32; code < 127; code++)
    {
        CharacterInfo info;
        info.index = code;
        info.vert = Rectf{0.0f, 8.0f, 6.0f, -10.0f};
        info.uv = Rectf{float(code % 16) / 16.0f, 0.5f, 0.0625f, -0.0625f};
        info.advance = 7.0f;
        imported->GetCore().m_CharacterRects.push_back(info);
    }
    imported->GetCore().m_KerningValues = {{{'A', 'V'}, -1.0f}, {{'W', 'o'}, -0.5f}};
    int index = 0;
    for (Font* font : {dynamic, imported})
    {
        for (int mode = 0; mode < 4; mode++)
        {
            const dynamic_array<uint8_t> stream = WriteFuzzStream(*font, (mode & 1) != 0);
            if (!WriteFuzzSeedFile(folder + "/font-" + std::to_string(index) + "-" + std::to_string(mode), uint8_t(mode), stream.data(), stream.size()))
                return 1;
            ++written;
        }
        ++index;
    }
    DeleteObject(dynamic);
    DeleteObject(imported);
    // A version-3 grid font.
    {
        OldGridFont old;
        dynamic_array<uint8_t> stream(kMemTempAlloc);
        ByteArrayCacheWriter cache(stream);
        DirectWriteTransfer transfer(0, -2, 0, 0, false);
        transfer.GetCachedWriter().InitWrite(&cache);
        old.Transfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
        if (!WriteFuzzSeedFile(folder + "/grid-font", 4, stream.data(), stream.size()))
            return 1;
        ++written;
    }
    // Tagged strings as UTF-16, both byte orders.
    const char* const texts[] = {kTaggedText, "<B>bold</b><i>x", "<color='red'>a</color><material=9>m</material>", "A\tB\t\tC\nD E F G H I J K"};
    for (int t = 0; t < 4; t++)
    {
        const UTF16String text(texts[t]);
        for (int swap = 0; swap < 2; swap++)
        {
            std::vector<uint8_t> payload{uint8_t(swap)};
            for (int32_t i = 0; i < text.GetLength(); i++)
            {
                const uint16_t unit = text.GetText()[i];
                payload.push_back(swap ? uint8_t(unit >> 8) : uint8_t(unit));
                payload.push_back(swap ? uint8_t(unit) : uint8_t(unit >> 8));
            }
            if (!WriteFuzzSeedFile(folder + "/text-" + std::to_string(t) + "-" + std::to_string(swap), uint8_t(kTextMode), payload.data(), payload.size()))
                return 1;
            ++written;
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}

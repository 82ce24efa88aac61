/*
 * Drives a dynamic font's glyph atlas against a device that draws nothing and records what is
 * uploaded. The fixture installs that device, a private font folder holding one face and a counter
 * for rebuild callbacks, and takes all of them down again after each test. Tests make a font whose
 * Awake clears the atlas, request text, then compare the font's glyph table with the recorded
 * uploads and with glyphs rendered directly. The atlas starts at 256 x 256, and a request that
 * does not fit makes it grow, clear and refill, which moves glyphs already handed out. Several
 * tests therefore follow a TextMesh across such a rebuild.
 */
#include "Modules/TextRendering/FontCore.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/RichText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/UTF16String.h"

#include <algorithm>
#include <map>
#include <string>

namespace
{
// Every upload the atlas makes, checked against the size its texture was given.
class RecordingAtlasDevice : public NullGfxDevice
{
public:
    // One partial upload. The bytes are copied because the pointer passed to the device belongs to
    // the caller and is only read during the call.
    struct SubUpload
    {
        TextureID texture;
        int x, y, width, height, format;
        std::vector<uint8_t> bytes;
    };
    void UploadTexture2D(TextureID texture, int, const uint8_t*, size_t, int width, int height, int, int, uint32_t, int) override
    {
        // A later full upload of the same texture replaces its size, so partial uploads are judged
        // against the latest dimensions.
        sizes[texture] = std::make_pair(width, height);
        fullUploads++;
    }
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int, int x, int y, int width, int height, int format,
        int) override
    {
        // Copying allocates from the general heap, so a test that counts heap allocations switches
        // it off. The bounds check below runs either way.
        if (keepsBytes)
            subUploads.push_back({texture, x, y, width, height, format, std::vector<uint8_t>(data, data + size)});
        // A texture with no recorded full upload counts as outside too. The far edges are
        // exclusive: in a 256-wide texture, x 250 with width 6 is inside and width 7 is not.
        const auto found = sizes.find(texture);
        if (found == sizes.end() || x < 0 || y < 0 || x + width > found->second.first || y + height > found->second.second)
            outside++;
    }
    std::map<TextureID, std::pair<int, int>> sizes;
    std::vector<SubUpload> subUploads;
    int outside = 0;
    int fullUploads = 0;
    bool keepsBytes = true;
};

// CountRebuilt is a plain function with no access to the fixture, so its count lives at file scope
// and has to be zeroed for each test.
int s_Rebuilt = 0;
void CountRebuilt(Font&)
{
    s_Rebuilt++;
}

class DynamicFontAtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device limit is set well above the 4096 at which the atlas is expected to stop, so
        // that stop cannot come from the device here.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.Reset();
        caps.maxTextureSize = 16384;
        for (bool& supported : caps.supportsTextureFormat)
            supported = true;
        // Allocated under the graphics device label, and TearDown must release it with the same
        // label.
        m_Device = new (MallocWithLabel(sizeof(RecordingAtlasDevice), 16, kMemGfxDevice)) RecordingAtlasDevice;
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        // The face has to be in the folder before the folder becomes the root that installed fonts
        // are looked up in.
        m_Tree.Copy("DejaVuSans.ttf", "DejaVuSans.ttf");
        SetOSFontRoot(m_Tree.Root().c_str());
        SetFontTextureRebuiltCallback(CountRebuilt);
        s_Rebuilt = 0;
    }
    void TearDown() override
    {
        // Objects are destroyed while the device their textures were uploaded to is still
        // installed. The device is deleted only after both global pointers to it are cleared.
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        SetFontTextureRebuiltCallback(nullptr);
        SetOSFontRoot(kNoInstalledFontsRoot);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(m_Device, kMemGfxDevice);
        GetGraphicsCaps().Reset();
    }
    // A dynamic font on DejaVu Sans with an atlas texture, awake (its atlas reset).
    Font* Make(int32_t size)
    {
        Texture2D* texture = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        texture->Reset();
        // The texture is pushed before its font, so right after Make it is the second to last
        // entry. The reload test finds the atlas by that position.
        m_Objects.push_back(texture);
        Font* font = MakeDynamicFont({"DejaVu Sans"}, size);
        m_Objects.push_back(font);
        font->SetName("Atlas");
        // The font holds its texture by instance id. It must be set before Awake, because Awake
        // already uploads the cleared atlas into it.
        font->SetTexture(texture->GetInstanceID());
        font->Awake(0);
        return font;
    }
    // Places the characters of a UTF-8 string at scale 1. A size of 0 stands for the font's own
    // size, and the result is false when the characters do not all fit.
    static bool Request(Font& font, const char* utf8, int32_t size = 0, uint32_t style = 0)
    {
        UTF16String text(utf8);
        return font.GetCore().CacheFontForText(text.GetText(), text.GetLength(), size, 1.0f, style);
    }
    static const CharacterInfo* Placed(const Font& font, uint16_t code)
    {
        // Matches on the code alone, so with several sizes or styles of one character the first in
        // the table is returned. The pointer leads into the table itself and should not be kept
        // across a request that can add or move entries.
        for (const CharacterInfo& entry : font.GetCore().m_CharacterRects)
            if (entry.index == code)
                return &entry;
        return nullptr;
    }

    RecordingAtlasDevice* m_Device = nullptr;
    TemporaryFontTree m_Tree;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(DynamicFontAtlasTest, TheFirstResetSizesTheTiles)
{
    // The packing extent may be smaller than the atlas: size 8 starts with 64 and size 16 with
    // 128, while size 40 takes the full 256. The texture is 256 x 256 in every case.
    struct Case
    {
        int32_t fontSize;
        uint32_t extent;
    };
    for (const Case& c : {Case{16, 128}, Case{40, 256}, Case{8, 64}})
    {
        Font* font = Make(c.fontSize);
        const FontCore& core = font->GetCore();
        EXPECT_EQ(core.GetAtlasWidth(), 256u);
        EXPECT_EQ(core.GetAtlasHeight(), 256u);
        EXPECT_EQ(core.GetPackingExtent(), c.extent) << c.fontSize;
    }
    // Awake cleared the texture with one upload of the whole atlas and told scripts once.
    EXPECT_EQ(m_Device->subUploads[0].width, 256);
    // The device reads an upload's format as a texture format: coverage bytes land in
    // the atlas only as its own 8-bit alpha (texture format 1).
    for (const RecordingAtlasDevice::SubUpload& upload : m_Device->subUploads)
        EXPECT_EQ(GetGraphicsFormat(upload.format, 0), GetGraphicsFormat(1, 0)) << "texture format " << upload.format;
    // One for each of the three fonts made in the loop. No text was requested, so the count comes
    // from Awake alone.
    EXPECT_EQ(s_Rebuilt, 3);
}

TEST_F(DynamicFontAtlasTest, GlyphsArePlacedAsRendered)
{
    Font* font = Make(16);
    FontCore& core = font->GetCore();
    // Drops the clear that Awake uploaded, so that index 0 below is the first glyph.
    m_Device->subUploads.clear();
    ASSERT_TRUE(Request(*font, "AA\n\t A"));
    // 'A' once, the space as an empty cell, no control characters.
    ASSERT_EQ(core.m_CharacterRects.size(), 2u);
    // Two table entries but one upload: the space has a cell and no pixels to send.
    ASSERT_EQ(m_Device->subUploads.size(), 1u);
    RenderedGlyph glyph;
    // Renders the same glyph outside the atlas as the reference for its size, pixels and metrics.
    const uint8_t* pixels = RenderGlyph(core, glyph, 1.0f, 'A', 16, 0);
    ASSERT_NE(pixels, nullptr);
    const RecordingAtlasDevice::SubUpload& upload = m_Device->subUploads[0];
    EXPECT_EQ(uint32_t(upload.width), glyph.width);
    EXPECT_EQ(uint32_t(upload.height), glyph.height);
    // The space's 2 x 2 cell came first (codes in order); 'A' starts below it.
    EXPECT_EQ(upload.x, 1);
    // Two rows for the space's cell and one pixel of padding above the glyph give 2 + 1 = 3.
    EXPECT_EQ(upload.y, 3);
    std::vector<uint8_t> expected;
    // Rendered rows lie pitch bytes apart, which can be more than the glyph's width, while the
    // upload is expected tightly packed. Only the first width bytes of each row are therefore
    // compared.
    for (uint32_t row = 0; row < glyph.height; row++)
        expected.insert(expected.end(), pixels + row * glyph.pitch, pixels + row * glyph.pitch + glyph.width);
    EXPECT_EQ(upload.bytes, expected);

    const CharacterInfo* a = Placed(*font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->flipped);
    // The uv cover the padded cell, one pixel more than the glyph on each side, so they start at 0
    // although the pixels start at 1.
    EXPECT_FLOAT_EQ(a->uv.x, 0.0f);
    EXPECT_FLOAT_EQ(a->uv.width, float(glyph.width + 2) / 256.0f);
    // The uv's y is the cell's lower edge and the height runs back up from it. A glyph 12 pixels
    // high would have y = (2 + 12 + 2) / 256 = 16 / 256 and height -14 / 256, which leads back to
    // row 2.
    EXPECT_FLOAT_EQ(a->uv.y, float(2 + glyph.height + 2) / 256.0f);
    EXPECT_FLOAT_EQ(a->uv.height, -float(glyph.height + 2) / 256.0f);
    // The quad grows by the same pixel on each side as the uv. Without that the padded cell would
    // be squeezed into the glyph's own rectangle.
    EXPECT_FLOAT_EQ(a->vert.x, glyph.vert[0] - 1.0f);
    EXPECT_FLOAT_EQ(a->vert.width, glyph.vert[2] + 2.0f);
    EXPECT_FLOAT_EQ(a->advance, glyph.advance);
    const CharacterInfo* space = Placed(*font, ' ');
    ASSERT_NE(space, nullptr);
    // An empty cell still moves the pen, so the space needs its entry for the advance alone.
    EXPECT_GT(space->advance, 0.0f);
    EXPECT_FLOAT_EQ(space->uv.width, 2.0f / 256.0f);
    EXPECT_FLOAT_EQ(core.GetCharacterAdvance('A', 0, 0), glyph.advance);
    EXPECT_EQ(m_Device->outside, 0);
    // Asked again: nothing new is rendered.
    ASSERT_TRUE(Request(*font, "A A"));
    // Both characters are already in the table at this size and style, so the count of uploads
    // stays at 1.
    EXPECT_EQ(m_Device->subUploads.size(), 1u);
}

TEST_F(DynamicFontAtlasTest, WideGlyphsAreStoredTurned)
{
    Font* font = Make(16);
    ASSERT_TRUE(Request(*font, "\xE2\x80\x94")); // an em dash: wider than tall
    const CharacterInfo* dash = Placed(*font, 0x2014);
    ASSERT_NE(dash, nullptr);
    // The flag tells whoever builds the quad that the cell is turned, since the uv rectangle by
    // itself does not show it.
    EXPECT_TRUE(dash->flipped);
    RenderedGlyph glyph;
    RenderGlyph(font->GetCore(), glyph, 1.0f, 0x2014, 16, 0);
    ASSERT_GT(glyph.width, glyph.height);
    const RecordingAtlasDevice::SubUpload& upload = m_Device->subUploads.back();
    // Width and height change places in the uploaded pixels, and in the uv below, where the
    // padding of 2 is added after the swap.
    EXPECT_EQ(uint32_t(upload.width), glyph.height);
    EXPECT_EQ(uint32_t(upload.height), glyph.width);
    EXPECT_FLOAT_EQ(dash->uv.width, float(glyph.height + 2) / 256.0f);
    EXPECT_FLOAT_EQ(dash->uv.height, -float(glyph.width + 2) / 256.0f);
    // The quad keeps the glyph's own orientation.
    EXPECT_FLOAT_EQ(dash->vert.width, float(glyph.width) + 2.0f);
}

TEST_F(DynamicFontAtlasTest, GrowthAndTheRebuildEstimate)
{
    Font* font = Make(16);
    FontCore& core = font->GetCore();
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (int i = 0; i < 3; i++)
    {
        // Each call with this small amount makes one doubling, the height first and then the width
        // in turn: 256 x 512, 512 x 512, 512 x 1024.
        core.GrowTexture(10);
        sizes.emplace_back(core.GetAtlasWidth(), core.GetAtlasHeight());
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{256, 512}, {512, 512}, {512, 1024}}));

    // Four 500-pixel glyphs on an empty atlas: 4 x 500² / 2 x 1.1 = 550,000 square pixels
    // grows 256 x 256 four times before the one rebuild.
    Font* big = Make(16);
    // Making the font already reported a rebuild, which must not count towards the one expected
    // from the request.
    s_Rebuilt = 0;
    ASSERT_TRUE(Request(*big, "ABCD", 800)); // served at 500
    // Doubling from 65,536 square pixels gives 131,072, 262,144, 524,288 and 1,048,576. The fourth
    // is the first to reach 550,000, hence 1024 x 1024.
    EXPECT_EQ(big->GetCore().GetAtlasWidth(), 1024u);
    EXPECT_EQ(big->GetCore().GetAtlasHeight(), 1024u);
    EXPECT_EQ(s_Rebuilt, 1);
    const CharacterInfo* a = Placed(*big, 'A');
    ASSERT_NE(a, nullptr);
    // The entry is stored under the capped size and not under the 800 asked for, so a lookup has
    // to apply the same cap to find it.
    EXPECT_EQ(a->size, 500);
    EXPECT_EQ(m_Device->outside, 0);
}

TEST_F(DynamicFontAtlasTest, StyledAndSizedRequestsThroughTags)
{
    Font* font = Make(16);
    UTF16String text("a<b>a</b><size=30>a</size>");
    FormatChangeList changes;
    // The changes refer to this very text, so the list is parsed from the same characters that are
    // passed to the request along with it.
    ParseFormatChanges(text.GetText(), text.GetLength(), changes);
    ASSERT_TRUE(font->GetCore().CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0, &changes));
    std::vector<std::pair<int32_t, uint32_t>> keys;
    // The pairs leave out the character code on purpose: a tag character placed by mistake, such
    // as '<' or 'b', would show up as an extra pair.
    for (const CharacterInfo& entry : font->GetCore().m_CharacterRects)
        keys.emplace_back(entry.size, entry.style);
    // Tag characters are not requested.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::pair<int32_t, uint32_t>>{{16, 0}, {16, 1}, {30, 0}}));
}

// A character in the atlas at one size and style is placed again for each other one,
// and only once for each.
TEST_F(DynamicFontAtlasTest, APlacedCharacterIsPlacedAgainForEachOtherSizeAndStyle)
{
    struct Case
    {
        int32_t size;
        uint32_t style;
        // The running total of entries for 'a' after this request, not the number it adds.
        size_t placed;
    };
    const Case cases[] = {
        {0, 0, 1}, // the font's own size, 16: the glyph already there
        {16, 0, 1},
        {16, 1, 2},
        {16, 2, 3},
        {30, 0, 4},
        {30, 0, 4},
        {30, 1, 5},
    };
    Font* font = Make(16);
    // Places 'a' at size 16 without style, the one entry the first two cases are expected to find.
    ASSERT_TRUE(Request(*font, "a"));
    for (const Case& c : cases)
    {
        // Three equal characters in one request also check that a glyph first met in this request
        // is not placed once per occurrence.
        ASSERT_TRUE(Request(*font, "aaa", c.size, c.style));
        const size_t placed = size_t(std::count_if(font->GetCore().m_CharacterRects.begin(), font->GetCore().m_CharacterRects.end(),
            [](const CharacterInfo& entry) { return entry.index == 'a'; }));
        EXPECT_EQ(placed, c.placed) << "size " << c.size << ", style " << c.style;
    }
}

TEST_F(DynamicFontAtlasTest, CountingWhatFits)
{
    Font* font = Make(16);
    FontCore& core = font->GetCore();
    UTF16String text("Hi!");
    float total = 0.0f;
    // The advances are read from placed glyphs, so the text has to be requested before they are
    // summed.
    core.CacheFontForText(text.GetText(), text.GetLength(), 0, 1.0f, 0);
    // Summed from left to right, because the first case passes exactly this total as the width and
    // a sum in another order could round differently.
    for (int32_t i = 0; i < text.GetLength(); i++)
        total += core.GetCharacterAdvance(text.GetText()[i], 0, 0);
    struct Case
    {
        float width;
        int32_t count;
    };
    // A width equal to the total still fits all three characters, and half a pixel less loses the
    // last one.
    for (const Case& c : {Case{total, 3}, Case{total - 0.5f, 2}, Case{0.0f, 0}})
        EXPECT_EQ(core.GetCharacterCountThatFits(text.GetText(), text.GetLength(), 0, 0, c.width), c.count) << c.width;
    UTF16String withControl("H\n");
    // The line feed has no glyph, and the answer is -1 although the width would be ample. An empty
    // text is no such failure and gives 0.
    EXPECT_EQ(core.GetCharacterCountThatFits(withControl.GetText(), withControl.GetLength(), 0, 0, 1000.0f), -1);
    EXPECT_EQ(core.GetCharacterCountThatFits(text.GetText(), 0, 0, 0, 10.0f), 0);
}

TEST_F(DynamicFontAtlasTest, AnAtlasOverTheMaximumIsReportedAndResetBeforeItIsUsedAgain)
{
    Font* font = Make(16);
    // A label showing 'x' at the font's own size, there to see whether its mesh follows the later
    // rebuild.
    GameObject* object = CreateGameObjectWithComponents("Label", "Transform", nullptr);
    TextMesh* label = static_cast<TextMesh*>(AddComponent(*object, &TextMesh::s_TypeRecord));
    label->SetFont(font->GetInstanceID());
    label->SetText(EngineString("x"));
    TextLogCapture log;
    // 286 glyphs of 500 pixels need far more than 4096 x 4096.
    std::vector<uint16_t> codes;
    // 94 codes here and 192 in the next loop make the 286. By the rebuild estimate they need 286 x
    // 500² / 2 x 1.1 = 39,325,000 square pixels, against 16,777,216 in a 4096 x 4096 atlas.
    for (uint16_t c = '!'; c <= '~'; c++)
        codes.push_back(c);
    for (uint16_t c = 0xC0; c < 0x180; c++)
        codes.push_back(c);
    EXPECT_FALSE(font->GetCore().CacheFontForText(codes.data(), int32_t(codes.size()), 500, 1.0f, 0));
    EXPECT_EQ(log.Count("Failed to update dynamic font (Atlas) texture; all the needed characters do not fit onto a single texture "
                        "(max size 4096). Try using less text or a smaller font size."),
        1);
    // The failed request leaves the atlas at its largest size and only marks the reset as due. The
    // recorded size and the texture's contents agree again once the next request has carried it
    // out.
    EXPECT_EQ(font->GetCore().GetAtlasWidth(), 4096u);
    EXPECT_EQ(font->GetCore().GetAtlasHeight(), 4096u);
    EXPECT_TRUE(font->GetCore().IsAtlasResetPending());

    // The next request re-creates the atlas at the clamped size before placing anything:
    // no glyph lands outside the texture, and uv are those of the new size.
    m_Device->subUploads.clear();
    s_Rebuilt = 0;
    ASSERT_TRUE(Request(*font, "x"));
    EXPECT_EQ(m_Device->outside, 0);
    EXPECT_FALSE(font->GetCore().IsAtlasResetPending());
    // The clear of the whole 4096 x 4096 texture, then the glyph.
    ASSERT_EQ(m_Device->subUploads.size(), 2u);
    EXPECT_EQ(m_Device->subUploads[0].width, 4096);
    const CharacterInfo* x = Placed(*font, 'x');
    ASSERT_NE(x, nullptr);
    // The uv give the padded cell's left edge in pixels, and the glyph itself is uploaded one
    // pixel further right.
    EXPECT_EQ(int32_t(x->uv.x * 4096.0f) + 1, m_Device->subUploads[1].x);
    // That clear is a rebuild: the TextMesh's glyph follows it to its new place, and
    // scripts hear of it once.
    EXPECT_EQ(s_Rebuilt, 1);
    dynamic_array<Vector2f> uvs(label->GetMesh()->GetVertexCount(), kMemTempAlloc);
    label->GetMesh()->GetUVs(0, reinterpret_cast<float*>(uvs.data()), 2);
    // The mesh's fourth vertex is the corner that carries the entry's own uv.x and uv.y, so it can
    // be compared without adding the width or height.
    EXPECT_FLOAT_EQ(uvs[3].x, x->uv.x);
    EXPECT_FLOAT_EQ(uvs[3].y, x->uv.y);
    // The GameObject is not in m_Objects, so TearDown would not destroy it. It goes here, before
    // the font that its TextMesh uses.
    DestroyObjectImmediate(object);
    TextMeshGenerator::Flush();
}

TEST_F(DynamicFontAtlasTest, ChangingTheNamesClearsTheAtlasOnlyWhenTheyDiffer)
{
    Font* font = Make(16);
    FontCore& core = font->GetCore();
    ASSERT_TRUE(Request(*font, "ab"));
    ASSERT_EQ(core.m_CharacterRects.size(), 2u);
    struct Case
    {
        std::vector<const char*> names;
        bool clears;
    };
    // The cases build on each other: each list is compared with the one the case before it left.
    // The comparison is by exact spelling, so "DejaVu sans" after "DejaVu Sans" counts as a
    // change.
    for (const Case& c : {Case{{"DejaVu Sans"}, false}, Case{{"DejaVu sans"}, true}, Case{{"DejaVu sans", "Other"}, true},
             Case{{"DejaVu sans", "Other"}, false}, Case{{}, true}})
    {
        // Fills the table again after a case that cleared it, since an empty table could not show
        // whether the next change clears anything.
        Request(*font, "ab");
        dynamic_array<EngineString> names;
        for (const char* name : c.names)
            names.push_back(EngineString(name));
        core.SetFontNames(names);
        EXPECT_EQ(core.m_CharacterRects.empty(), c.clears) << c.names.size();
        ASSERT_EQ(core.m_FontNames.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); i++)
            EXPECT_STREQ(core.m_FontNames[i].c_str(), c.names[i]);
    }
    TextLogCapture log;
    Font* imported = MakeDynamicFont({"Kept"}, 16);
    m_Objects.push_back(imported);
    // The convert case field is what marks a font as dynamic. Setting it to 0 turns this one into
    // an imported font, which must refuse the new names, log once and keep "Kept".
    imported->GetCore().m_ConvertCase = 0;
    imported->GetCore().SetFontNames(dynamic_array<EngineString>());
    EXPECT_EQ(log.Count("Font.names can only be set for dynamic fonts."), 1);
    EXPECT_EQ(imported->GetCore().m_FontNames.size(), 1u);
}

TEST_F(DynamicFontAtlasTest, FontsFromInstalledFaces)
{
    struct Case
    {
        int32_t size;
        int32_t stored;
    };
    // The stored size is held between 1 and 500: 900 becomes 500, while -3 and 0 both become 1.
    for (const Case& c : {Case{900, 500}, Case{24, 24}, Case{-3, 1}, Case{0, 1}})
    {
        dynamic_array<EngineString> names;
        names.push_back(EngineString("DejaVu Sans"));
        // The call creates a texture and a material along with the font. All three are put into
        // m_Objects so that TearDown destroys them.
        Font* font = Font::CreateDynamicFontFromOSFont(names, c.size);
        ASSERT_NE(font, nullptr);
        m_Objects.push_back(font);
        Object* texture = PPtr<Texture2D>(font->GetTexture()).Get();
        Object* material = PPtr<Material>(font->GetDefaultMaterial()).Get();
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(material, nullptr);
        m_Objects.push_back(texture);
        m_Objects.push_back(material);
        EXPECT_EQ(font->GetFontSize(), c.stored) << c.size;
        EXPECT_TRUE(font->GetCore().IsDynamic());
        for (Object* object : {static_cast<Object*>(font), texture, material})
            EXPECT_STREQ(object->GetName(), "DejaVu Sans");
        EXPECT_GT(font->GetCore().m_Ascent, 0.0f);
        EXPECT_TRUE(Request(*font, "Q"));
        EXPECT_NE(Placed(*font, 'Q'), nullptr);
        // Without its own texture the font asks its material, whose shader (none here:
        // no built-in resources in these tests) has no "_MainTex".
        const int32_t textureID = font->GetTexture();
        font->SetTexture(0);
        EXPECT_EQ(font->GetTexture(), 0);
        // Puts the atlas reference back after the check with none.
        font->SetTexture(textureID);
    }
}

TEST_F(DynamicFontAtlasTest, PlacedCellsNeverOverlap)
{
    Font* font = Make(16);
    std::vector<uint16_t> codes;
    for (uint16_t c = '!'; c <= '~'; c++)
        codes.push_back(c);
    for (uint16_t c = 0xC0; c < 0x250; c++)
        codes.push_back(c);
    ASSERT_TRUE(font->GetCore().CacheFontForText(codes.data(), int32_t(codes.size()), 0, 1.0f, 0));
    // The first 40 codes at size 30 and style 1. They must be added without pushing out any of the
    // 494 entries placed before.
    ASSERT_TRUE(font->GetCore().CacheFontForText(codes.data(), 40, 30, 1.0f, 1)); // other sizes and styles, same atlas
    const FontCore& core = font->GetCore();
    // Read after both requests, because uv are fractions of the atlas as it now is and growth
    // changes the divisor.
    const float width = float(core.GetAtlasWidth());
    const float height = float(core.GetAtlasHeight());
    struct Box
    {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const CharacterInfo& entry : core.m_CharacterRects)
    {
        // uv back to the glyph's padded pixels: y is the lower edge, the height negative.
        const Box box{int(std::lround(entry.uv.x * width)), int(std::lround((entry.uv.y + entry.uv.height) * height)),
            int(std::lround((entry.uv.x + entry.uv.width) * width)), int(std::lround(entry.uv.y * height))};
        EXPECT_GE(box.x0, 0);
        EXPECT_GE(box.y0, 0);
        EXPECT_LE(box.x1, int(width));
        EXPECT_LE(box.y1, int(height));
        boxes.push_back(box);
    }
    ASSERT_EQ(boxes.size(), 534u); // every request: 494 codes, 40 of them again at another size and style
    int overlaps = 0;
    // Compares each of the 142,311 pairs once. The tests are strict, so cells sharing an edge,
    // such as 0 to 10 and 10 to 20, do not overlap.
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++)
            overlaps += boxes[i].x0 < boxes[j].x1 && boxes[j].x0 < boxes[i].x1 && boxes[i].y0 < boxes[j].y1 && boxes[j].y0 < boxes[i].y1;
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(m_Device->outside, 0);
}

// The packing state (free corners, placed cells and what they cover) is the font's own
// memory: placing glyphs and resetting the atlas take nothing from the general heap.
TEST_F(DynamicFontAtlasTest, ThePackingStateIsHeldUnderTheFontLabel)
{
    Font* font = Make(16);
    // Requested before counting starts, so that whatever a first request sets up once is left out
    // of the counts.
    ASSERT_TRUE(Request(*font, "Warm up"));
    m_Device->keepsBytes = false; // the recording is this test's own heap use
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // The results are kept in variables and checked after counting has stopped, because the test
    // macros could allocate from the general heap themselves.
    const bool placed = Request(*font, "Quarn glyphs");
    const bool reset = font->GetCore().ResetCachedTexture();
    const bool placedAgain = Request(*font, "ABC");
    memory.SetLabelCounting(false);
    EXPECT_TRUE(placed && reset && placedAgain);
    // Shows that the counting was on and reached the font's memory. Without it the zero below
    // would also hold if nothing had been counted.
    EXPECT_GT(memory.GetLabelAllocationCount(kMemFont), 0u);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemNewDelete), 0u);
}

TEST_F(DynamicFontAtlasTest, ARebuildRefreshesEveryTextMeshAndTellsScriptsOnce)
{
    Font* font = Make(16);
    GameObject* object = CreateGameObjectWithComponents("Title", "Transform", nullptr);
    TextMesh* text = static_cast<TextMesh*>(AddComponent(*object, &TextMesh::s_TypeRecord));
    text->SetFont(font->GetInstanceID());
    text->SetText(EngineString("Quarn"));
    // Reads the mesh afresh on each call and returns a copy, so the value taken before the rebuild
    // stays valid. 'Q' is the first character, so vertex 3 belongs to its quad.
    auto uvOfQ = [&]() {
        dynamic_array<Vector2f> uvs(text->GetMesh()->GetVertexCount(), kMemTempAlloc);
        text->GetMesh()->GetUVs(0, reinterpret_cast<float*>(uvs.data()), 2);
        return uvs[3];
    };
    const Vector2f before = uvOfQ();
    EXPECT_FLOAT_EQ(before.x, Placed(*font, 'Q')->uv.x);
    // Big glyphs overflow the atlas: it grows, is cleared and refilled; the TextMesh's
    // glyphs move with it and scripts hear of it once.
    s_Rebuilt = 0;
    // Eight glyphs of 200 pixels come to 8 x 200² / 2 x 1.1 = 176,000 square pixels. That is more
    // than 256 x 512 = 131,072, so the width has to double as well as the height.
    ASSERT_TRUE(Request(*font, "ABCDEFGH", 200));
    EXPECT_EQ(s_Rebuilt, 1);
    EXPECT_GT(font->GetCore().GetAtlasWidth(), 256u);
    const CharacterInfo* q = Placed(*font, 'Q');
    ASSERT_NE(q, nullptr); // used in this frame: placed again
    const Vector2f after = uvOfQ();
    EXPECT_FLOAT_EQ(after.x, q->uv.x);
    EXPECT_FLOAT_EQ(after.y, q->uv.y);
    DestroyObjectImmediate(object);
    TextMeshGenerator::Flush();
}

TEST_F(DynamicFontAtlasTest, ReloadingTexturesLeavesTheGlyphsOnTheDevice)
{
    // The glyphs exist only in the device texture: a reload from the blank CPU copy
    // would wipe them while the character cache still points at them.
    Font* font = Make(16);
    // Relies on Make pushing the texture just before the font, and the next line confirms it
    // through the instance id.
    Texture2D* atlas = static_cast<Texture2D*>(m_Objects[m_Objects.size() - 2]);
    ASSERT_EQ(atlas->GetInstanceID(), font->GetTexture());
    ASSERT_TRUE(Request(*font, "Quarn"));
    // The limit is shared by all textures, so it is read first and put back once the loop is done.
    const int32_t limit = Texture::GetMasterTextureLimit();
    for (int reload = 0; reload < 2; reload++)
    {
        // Both ways of reloading are tried, a direct reload of everything and a changed size
        // limit. Neither may send the atlas to the device again, and it must still count as
        // uploaded.
        const int uploads = m_Device->fullUploads;
        if (reload == 0)
            Texture::ReloadAll(true, true, false);
        else
            Texture::SetMasterTextureLimit(limit + 1, true);
        EXPECT_TRUE(atlas->IsUploaded()) << reload;
        EXPECT_EQ(m_Device->fullUploads, uploads) << reload;
    }
    Texture::SetMasterTextureLimit(limit, false);
    EXPECT_NE(Placed(*font, 'Q'), nullptr);
}

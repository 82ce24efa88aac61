/*
 * Tests atlas packing at three depths: whole textures through PackTextures, a single AtlasPackNode
 * tree, and bare sizes through PackRectsIntoAtlases. The texture tests fill their inputs with
 * seeded byte patterns, pack them, then use the returned rectangles, which are fractions of the
 * atlas, to find each input's bytes in the result. The atlas is itself a texture that starts at
 * 4x4 and takes its new size and format from the packing. The fixture owns inputs and atlases
 * alike and deletes them before the base teardown.
 */
#include "Runtime/textures/TextureAtlas.h"

#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
class TextureAtlasTest : public TextureDeviceTest
{
protected:
    void TearDown() override
    {
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }
    Texture2D* Make(int32_t width, int32_t height, int32_t format, uint32_t flags = kTexInitNone, uint8_t seed = 1)
    {
        Texture2D* texture = NewTextureTestObject<Texture2D>();
        // Registered before InitTexture is checked, so TearDown deletes the texture even when that
        // check fails.
        m_Textures.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(width, height, format, flags));
        SharedTextureData* data = texture->GetSharedTextureData();
        // Bytes step by 3 from the seed and wrap at 256, so textures with different seeds differ
        // and copied blocks can be recognised.
        for (uint64_t i = 0; i < data->GetImagesSize(); ++i)
            data->GetData()[i] = uint8_t(seed + i * 3);
        return texture;
    }
    std::vector<Texture2D*> m_Textures;
};

bool SameRect(const Rectf& rect, float x, float y, float width, float height)
{
    // Exact comparison is fine for the 0 and 1 used here, which floats hold without rounding.
    return rect.x == x && rect.y == y && rect.width == width && rect.height == height;
}
} // namespace

TEST_F(TextureAtlasTest, TheAtlasSizeAndFormatFollowItsTextures)
{
    struct Case
    {
        const char* what;
        std::vector<Texture2D*> textures;
        int32_t maximumSize;
        int32_t width, height, format;
        bool mips;
    };
    // The limit is rounded up to a power of two: 5 gives 8, so the 16x16 texture shrinks to 8x8,
    // and 300 gives 512, so two 256 squares fit side by side. Format 10 is kept when it is alone
    // and becomes 12 when a format 12 texture joins it. Three 32x32 textures cover 3072 texels,
    // too many for 64x32, hence 64x64. If only some inputs have mips, the atlas has them and falls
    // back to format 5.
    const Case cases[] = {
        {"a limit of 5 is 8, bigger textures are halved", {Make(16, 16, 4)}, 5, 8, 8, 5, false},
        {"a limit of 300 is 512", {Make(256, 256, 4), Make(256, 256, 4)}, 300, 512, 256, 5, false},
        {"one DXT1 texture", {Make(64, 64, 10)}, 2048, 64, 64, 10, false},
        {"DXT1 with DXT5", {Make(32, 32, 10), Make(32, 32, 10), Make(32, 32, 12)}, 2048, 64, 64, 12, false},
        {"mips with and without", {Make(32, 32, 10, kTexInitMipChain), Make(32, 32, 10)}, 2048, 64, 32, 5, true},
    };
    for (const Case& c : cases)
    {
        Texture2D* atlas = Make(4, 4, 4);
        std::vector<Rectf> rects(c.textures.size());
        ASSERT_TRUE(atlas->PackTextures(c.maximumSize, int32_t(c.textures.size()), c.textures.data(), rects.data(), 0, false, false)) << c.what;
        EXPECT_EQ(c.width, atlas->GetDataWidth()) << c.what;
        EXPECT_EQ(c.height, atlas->GetDataHeight()) << c.what;
        EXPECT_EQ(c.format, atlas->GetTextureFormat()) << c.what;
        EXPECT_EQ(c.mips, atlas->GetMipmapCount() > 1) << c.what;
        // The rectangles are fractions of the atlas, so this sum is the share of it in use; above
        // zero means at least one input was given room.
        float covered = 0.0f;
        for (const Rectf& rect : rects)
            covered += rect.width * rect.height;
        EXPECT_GT(covered, 0.0f) << c.what;
    }
}

TEST_F(TextureAtlasTest, BlocksArePlacedAsTheyAreAndDXT1GetsOpaqueAlpha)
{
    Texture2D* only = Make(64, 64, 10, kTexInitNone, 5);
    Texture2D* atlas = Make(4, 4, 4);
    Rectf rect;
    ASSERT_TRUE(atlas->PackTextures(2048, 1, &only, &rect, 0, false, false));
    EXPECT_TRUE(SameRect(rect, 0, 0, 1, 1));
    // 64 * 64 / 2 is the whole DXT1 image at half a byte per texel. Equal bytes mean the blocks
    // were copied and not decoded and compressed again.
    EXPECT_EQ(0, memcmp(only->GetSharedTextureData()->GetData(), atlas->GetSharedTextureData()->GetData(), 64 * 64 / 2));

    Texture2D* dxt1 = Make(32, 32, 10, kTexInitNone, 9);
    Texture2D* dxt5 = Make(32, 32, 12, kTexInitNone, 7);
    // The same texture is passed twice to show that both entries receive one shared rectangle.
    Texture2D* inputs[3] = {dxt1, dxt5, dxt1};
    Rectf rects[3];
    Texture2D* mixed = Make(4, 4, 4);
    ASSERT_TRUE(mixed->PackTextures(2048, 3, inputs, rects, 0, false, false));
    EXPECT_EQ(12, mixed->GetTextureFormat());
    EXPECT_TRUE(rects[0] == rects[2]) << "a repeated texture is packed once";
    EXPECT_FALSE(rects[0] == rects[1]);
    // The DXT1 texture's first block, wherever it went.
    const int32_t bx = int32_t(rects[0].x * 64) / 4, by = int32_t(rects[0].y * 64) / 4;
    // A row has 64 / 4 = 16 blocks, and a DXT5 block takes 16 bytes: 8 for alpha, then 8 for
    // color.
    const uint8_t* block = mixed->GetSharedTextureData()->GetData() + size_t(by * 16 + bx) * 16;
    // Eight 0xFF bytes make a DXT5 block opaque: both end values are 255 and every index is 7,
    // which stands for 255 when the first end value is not above the second. The DXT1 color bytes
    // follow unchanged.
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), std::vector<uint8_t>(block, block + 8));
    EXPECT_EQ(0, memcmp(dxt1->GetSharedTextureData()->GetData(), block + 8, 8));

    // Null inputs get empty rectangles; all null packs nothing and succeeds.
    Texture2D* none[2] = {nullptr, nullptr};
    // Filled with ones first, so the zeros checked below must have been written by the call.
    Rectf empty[2] = {Rectf{1, 1, 1, 1}, Rectf{1, 1, 1, 1}};
    EXPECT_TRUE(atlas->PackTextures(2048, 2, none, empty, 0, false, false));
    EXPECT_TRUE(SameRect(empty[0], 0, 0, 0, 0));
}

// In an uncompressed atlas a texture without a CPU copy is reported and leaves its area
// zero, even right after a compressed texture went through the same work image.
TEST_F(TextureAtlasTest, AnUnreadableTextureLeavesItsAreaEmpty)
{
    Texture2D* compressed = Make(16, 16, 10, kTexInitNone, 3);
    Texture2D* plain = Make(8, 8, 4, kTexInitNone, 5);
    Texture2D* unreadable = Make(8, 8, 4, kTexInitNone, 7);
    // Drops the CPU copy, as the null shared data on the next line confirms, while the texture can
    // still be packed by its size.
    unreadable->Apply(false, true);
    ASSERT_EQ(nullptr, unreadable->GetSharedTextureData());
    // The order matters: the compressed texture comes directly before the unreadable one, so
    // leftovers of its decoded pixels would show up in the area checked below.
    Texture2D* inputs[3] = {compressed, unreadable, plain};
    Rectf rects[3];
    Texture2D* atlas = Make(4, 4, 4);
    TextureLogCapture log;
    // One unreadable input does not fail the packing; it still gets a rectangle, and the problem
    // is only logged.
    ASSERT_TRUE(atlas->PackTextures(2048, 3, inputs, rects, 0, false, false));
    ASSERT_EQ(5, atlas->GetTextureFormat());
    EXPECT_EQ(1, log.Count("Texture is not accessible."));
    const int32_t width = atlas->GetDataWidth();
    const int32_t x = int32_t(rects[1].x * float(width)), y = int32_t(rects[1].y * float(atlas->GetDataHeight()));
    const uint8_t* pixels = atlas->GetSharedTextureData()->GetData();
    for (int32_t row = 0; row < 8; ++row)
    {
        // Row y + row of the atlas, then x texels in, at 4 bytes per texel; the 8 texels from
        // there are one row of the unreadable texture's area.
        const uint8_t* start = pixels + (size_t(y + row) * size_t(width) + size_t(x)) * 4;
        EXPECT_EQ(std::vector<uint8_t>(8 * 4, 0), std::vector<uint8_t>(start, start + 8 * 4)) << "row " << row;
    }
}

TEST(AtlasPackNodeTest, PaddingGivesWayAtTheFarEdgesAndAlignedCutsAbsorbStrips)
{
    AtlasPackNode root;
    root.width = 10.0f;
    root.height = 10.0f;
    float w = 10.0f, h = 6.0f;
    // 10 wide plus 2 of padding exceeds the 10 available, yet the rectangle fits because padding
    // is not required against the far edge.
    AtlasPackNode* placed = AtlasPackNode::Insert(root, w, h, false, false, 2.0f, 2.0f);
    ASSERT_NE(nullptr, placed) << "flush with the right edge without its padding";
    EXPECT_EQ(0.0f, placed->x);
    w = 11.0f;
    h = 1.0f;
    // 11 is wider than the root even with no padding, so no node can take it and the result is
    // null.
    EXPECT_EQ(nullptr, AtlasPackNode::Insert(root, w, h, false, false, 0.0f, 0.0f));

    AtlasPackNode aligned;
    aligned.width = 16.0f;
    aligned.height = 16.0f;
    w = 14.0f;
    h = 13.0f;
    // The leftovers are 16 - 14 = 2 and 16 - 13 = 3 texels, too thin for a 4-texel block, so the
    // root is not split and becomes the leaf itself.
    placed = AtlasPackNode::Insert(aligned, w, h, true, false, 0.0f, 0.0f);
    ASSERT_EQ(&aligned, placed) << "strips under 4 texels both ways go with the leaf";
}

TEST(PackRectsIntoAtlasesTest, SizesSpreadOverAtlasesAndOversizedOnesShrink)
{
    dynamic_array<Vector2f> sizes(kMemTempAlloc);
    sizes.push_back(Vector2f(64, 64));
    sizes.push_back(Vector2f(64, 64));
    sizes.push_back(Vector2f(200, 100));
    dynamic_array<Vector2f> positions(kMemTempAlloc);
    dynamic_array<int32_t> atlases(kMemTempAlloc);
    // Starts at -1, a value no successful call gives, so the 2 below must come from the packing.
    int32_t count = -1;
    // Each atlas is at most 64 wide and 128 high. The two squares stack up and fill the first, the
    // second square at y 64, so the third size opens another atlas. It is too wide even for an
    // empty one and is scaled by 64 / 200 = 0.32, turning 200x100 into 64x32. The new size is
    // written back into sizes.
    ASSERT_TRUE(PackRectsIntoAtlases(sizes, 64, 128, positions, atlases, count, 0, nullptr));
    EXPECT_EQ(2, count);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1}), std::vector<int32_t>(atlases.begin(), atlases.end()));
    EXPECT_EQ(64.0f, positions[1].y);
    EXPECT_FLOAT_EQ(64.0f, sizes[2].x) << "scaled to the empty atlas";
    EXPECT_FLOAT_EQ(32.0f, sizes[2].y);

    const bool cancel = true;
    // A cancel flag that is already set makes the call return false; a null pointer, as in the
    // other calls, means there is no flag to look at.
    EXPECT_FALSE(PackRectsIntoAtlases(sizes, 64, 128, positions, atlases, count, 0, &cancel));
    // A negative seventh argument is refused, although the same sizes were packed with 0.
    EXPECT_FALSE(PackRectsIntoAtlases(sizes, 64, 128, positions, atlases, count, -1, nullptr));
    // A size no atlas can take (not a number) fails instead of making atlases forever.
    dynamic_array<Vector2f> broken(kMemTempAlloc);
    broken.push_back(Vector2f(std::nanf(""), 4.0f));
    EXPECT_FALSE(PackRectsIntoAtlases(broken, 64, 128, positions, atlases, count, 0, nullptr));
    dynamic_array<Vector2f> none(kMemTempAlloc);
    // No sizes at all is a success with zero atlases, unlike the failures above.
    EXPECT_TRUE(PackRectsIntoAtlases(none, 64, 128, positions, atlases, count, 0, nullptr));
    EXPECT_EQ(0, count);
}

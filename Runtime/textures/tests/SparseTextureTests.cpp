/*
 * Tries sparse textures against a device that deals in 128 x 128 tiles and keeps the tile uploads
 * it is given. A texture must first be created, which checks its arguments and makes the device
 * report the tile size; after that tiles are uploaded or unloaded one at a time. The fixture swaps
 * this device in for the one its base installed, so that creation parameters and tiles can be read
 * back through sparse. The colour space query and the master texture limit are global and are
 * reset by the tests that change them.
 */
#include "Runtime/textures/SparseTexture.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Tiles of 128 x 128 texels; every tile upload kept.
class SparseDevice : public RecordingTextureDevice
{
public:
    // A copy of one upload, since the caller's buffer need not outlive the call. Null data is kept
    // as empty bytes with unload set.
    struct Tile
    {
        int x, y, mip;
        std::vector<uint8_t> bytes;
        bool unload;
        int rowPitch;
    };
    void CreateSparseTexture(TextureID, int, int, int graphicsFormat, int mipCount, int& tileWidth, int& tileHeight) override
    {
        createdFormat = graphicsFormat;
        createdMips = mipCount;
        tileWidth = 128;
        tileHeight = 128;
    }
    void UploadSparseTextureTile(TextureID, int x, int y, int mip, const uint8_t* data, size_t size, int rowPitch) override
    {
        tiles.push_back({x, y, mip, data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>(), data == nullptr, rowPitch});
    }
    int createdFormat = -1;
    int createdMips = 0;
    std::vector<Tile> tiles;
};

class SparseTextureTest : public TextureDeviceTest
{
protected:
    // The base fixture's own device is unregistered before it is deleted, then replaced. Assigning
    // device as well as sparse leaves the base TearDown with the new object.
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        sparse = new (MallocWithLabel(sizeof(SparseDevice), 16, kMemGfxDevice)) SparseDevice;
        device = sparse;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        GetGraphicsCaps().sparseTextures = 1;
    }
    // Textures go while the device is still there to delete them from.
    void TearDown() override
    {
        for (SparseTexture* texture : m_Textures)
            DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }
    SparseTexture* Make()
    {
        m_Textures.push_back(NewTextureTestObject<SparseTexture>());
        return m_Textures.back();
    }
    SparseDevice* sparse = nullptr;
    std::vector<SparseTexture*> m_Textures;
};
} // namespace

TEST_F(SparseTextureTest, CreationChecksItsArgumentsAndClampsTheMipCount)
{
    struct Case
    {
        int32_t width, height, format, mips;
        bool supported;
        const char* message; // null: created
        int32_t expectedMips;
    };
    // 1024 is 2 to the 10th, so its full chain has 11 levels: -1 asks for all of it, 20 is cut to
    // it and 0 is raised to 1. The width limit lies between 16384 and 16385.
    const Case cases[] = {
        {1024, 512, 4, -1, true, nullptr, 11},
        {1024, 512, 4, 0, true, nullptr, 1},
        {1024, 512, 4, 20, true, nullptr, 11},
        {16384, 128, 4, 1, true, nullptr, 1},
        {16385, 128, 4, 1, true, "SparseTexture has out of range width / height", 0},
        {0, 128, 4, 1, true, "SparseTexture has out of range width / height", 0},
        {128, 128, 37, 1, true, "Invalid texture format for SparseTexture", 0},
        {128, 128, 4, 1, false, "Sparse textures are not supported", 0},
    };
    for (const Case& c : cases)
    {
        // Set on each pass, as the capability carries over from row to row.
        GetGraphicsCaps().sparseTextures = c.supported ? 1 : 0;
        SparseTexture* texture = Make();
        TextureLogCapture log;
        EXPECT_EQ(c.message == nullptr, texture->Create(c.width, c.height, c.format, c.mips, 1)) << c.width << " " << c.mips;
        if (c.message != nullptr)
        {
            ASSERT_EQ(1u, log.Messages().size());
            EXPECT_EQ(c.message, log.Messages()[0]);
            EXPECT_FALSE(texture->IsCreated());
            continue;
        }
        EXPECT_TRUE(texture->IsCreated());
        EXPECT_EQ(c.expectedMips, texture->GetMipmapCount());
        EXPECT_EQ(c.expectedMips, sparse->createdMips);
        EXPECT_EQ(128, texture->GetTileWidth());
        EXPECT_EQ(texture, TextureIdMap::Find(texture->GetTextureID()));
    }
    GetGraphicsCaps().sparseTextures = 1;
    // Support for sparse textures is on again, so the refusal comes from the format alone.
    GetGraphicsCaps().supportsTextureFormat[4] = false;
    TextureLogCapture log;
    EXPECT_FALSE(Make()->Create(128, 128, 4, 1, 1));
    EXPECT_EQ(1, log.Count("SparseTexture format is not supported on this platform"));
}

// The device gets the graphics format: the sRGB one only for a texture stored as sRGB
// in a linear project, the linear one for a format without an sRGB variant.
TEST_F(SparseTextureTest, TheDeviceFormatFollowsTheColorSpaces)
{
    struct Case
    {
        ActiveColorSpaceQuery project;
        int32_t format, colorSpace;
        bool sRGB;
    };
    const ActiveColorSpaceQuery linear = [] { return int(kLinearColorSpace); };
    const ActiveColorSpaceQuery gamma = [] { return int(kGammaColorSpace); };
    const Case cases[] = {
        {linear, 4, 1, true},
        {linear, 4, 0, false},
        {gamma, 4, 1, false},
        {linear, 10, 1, true},
        {linear, 18, 1, false}, // RFloat: no sRGB variant
    };
    for (const Case& c : cases)
    {
        SetActiveColorSpaceQuery(c.project);
        ASSERT_TRUE(Make()->Create(256, 256, c.format, 1, c.colorSpace));
        EXPECT_EQ(int(GetTextureGraphicsFormat(c.format, c.sRGB)), sparse->createdFormat) << c.format << " " << c.colorSpace;
        // Rules out both sides being 0, which would satisfy the comparison above without a real
        // format.
        EXPECT_NE(0, sparse->createdFormat);
    }
    SetActiveColorSpaceQuery(nullptr);
}

TEST_F(SparseTextureTest, TilesAreCheckedOnTheMipZeroGridThenUploadedOrUnloaded)
{
    SparseTexture* early = Make();
    TextureLogCapture log;
    // Even an unload, with null data, is refused before Create.
    early->UpdateTileRaw(0, 0, 0, nullptr, 0);
    EXPECT_EQ(1, log.Count("Uploading sparse texture tile before the texture is initialized!"));

    SparseTexture* texture = Make();
    // 1024 / 128 makes 8 tiles a side, so indexes run from 0 to 7; the 11 levels are 0 to 10.
    // Format 3 takes three bytes a texel.
    ASSERT_TRUE(texture->Create(1024, 1024, 3, -1, 1));
    log.Clear();
    const std::vector<uint8_t> tile(128 * 128 * 3, 9);
    // At mip 3 the level is 128 texels wide, a single tile, yet index 7 passes because the check
    // uses the grid of mip 0.
    texture->UpdateTileRaw(7, 7, 3, tile.data(), tile.size());
    texture->UpdateTileRaw(8, 0, 3, tile.data(), tile.size());
    texture->UpdateTileRaw(0, 8, 0, tile.data(), tile.size());
    texture->UpdateTileRaw(0, 0, 11, tile.data(), tile.size());
    // One byte short of 49152 is refused; the next call passes no data and so counts as an unload.
    texture->UpdateTileRaw(0, 0, 0, tile.data(), tile.size() - 1);
    texture->UpdateTileRaw(1, 1, 0, nullptr, 5);
    EXPECT_EQ((std::vector<std::string>{"Invalid tile X index for sparse texture tile upload", "Invalid tile Y index for sparse texture tile upload",
                  "Invalid mip level for sparse texture tile upload", "Not enough data passed for sparse texture tile upload"}),
        log.Messages());
    ASSERT_EQ(2u, sparse->tiles.size());
    EXPECT_EQ(3, sparse->tiles[0].mip);
    EXPECT_EQ(128 * 3, sparse->tiles[0].rowPitch) << "a 128-texel level fills the tile";
    EXPECT_TRUE(sparse->tiles[1].unload) << "no data unloads without a size check";

    // Colours convert to the texture's format; fewer than the tile's texels fail.
    std::vector<ColorRGBA32> colors(128 * 128, ColorRGBA32{10, 20, 30, 40});
    // 16384 colours of four bytes become 49152 bytes at three a texel, so alpha is dropped and 10,
    // 20, 30 remain.
    texture->UpdateTile(0, 0, 0, colors.data(), int32_t(colors.size()));
    ASSERT_EQ(3u, sparse->tiles.size());
    EXPECT_EQ(size_t(128 * 128 * 3), sparse->tiles[2].bytes.size());
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30}), std::vector<uint8_t>(sparse->tiles[2].bytes.begin(), sparse->tiles[2].bytes.begin() + 3));
    log.Clear();
    // The count is in colours, 100 against the 16384 a tile needs.
    texture->UpdateTile(0, 0, 0, colors.data(), 100);
    EXPECT_EQ(1, log.Count("Not enough data passed for sparse texture tile upload"));

    SparseTexture* compressed = Make();
    ASSERT_TRUE(compressed->Create(256, 256, 10, 1, 1));
    log.Clear();
    compressed->UpdateTile(0, 0, 0, colors.data(), int32_t(colors.size()));
    EXPECT_EQ(1, log.Count("Can't upload color data into a compressed sparse texture"));
    // Still three: neither the short array nor the compressed texture got a tile to the device.
    EXPECT_EQ(3u, sparse->tiles.size());
}

TEST_F(SparseTextureTest, SizeDimensionAndCopiesBeforeAndAfterCreation)
{
    SparseTexture* texture = Make();
    EXPECT_EQ(0, texture->GetDataWidth());
    EXPECT_EQ(0, texture->GetDataHeight());
    // The dimension is known before creation, unlike the sizes, which are 0 until then.
    EXPECT_EQ(2, texture->GetDimension());
    ASSERT_TRUE(texture->Create(512, 256, 4, 1, 1));
    EXPECT_EQ(512, texture->GetDataWidth());
    EXPECT_EQ(256, texture->GetDataHeight());
    EXPECT_EQ(512, texture->GetGPUWidth());
    EXPECT_EQ(256, texture->GetGPUHeight());
    EXPECT_EQ(2, texture->GetDimension());

    // No CPU pixels: reading into an image leaves every byte as it was.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x5A);
    ImageReference destination(8, 8, 8 * 4, 4, pixels.data());
    EXPECT_FALSE(texture->ExtractImage(destination, 0));
    EXPECT_EQ(std::vector<uint8_t>(8 * 8 * 4, 0x5A), pixels);

    // Uploading asks nothing of the device and keeps the texture created.
    const int uploads = sparse->uploadCalls;
    // Counts taken before the call, because creation may have added to them.
    const size_t deleted = sparse->deleted.size();
    texture->UploadToGfxDevice();
    EXPECT_EQ(uploads, sparse->uploadCalls);
    EXPECT_EQ(deleted, sparse->deleted.size());
    EXPECT_TRUE(sparse->tiles.empty());
    EXPECT_TRUE(texture->IsCreated());
}

TEST_F(SparseTextureTest, ReloadingAtANewMasterLimitLeavesItUncreated)
{
    SparseTexture* texture = Make();
    ASSERT_TRUE(texture->Create(512, 256, 4, 1, 1));
    // The limit is global, so the old value is kept to be put back below.
    const int32_t limit = Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(limit + 1, true);
    EXPECT_FALSE(texture->IsCreated());
    // The reload deletes the device texture once, and the object keeps its id.
    EXPECT_EQ(1, std::count(sparse->deleted.begin(), sparse->deleted.end(), texture->GetTextureID()));
    EXPECT_TRUE(sparse->tiles.empty());
    // Going back to the old limit does not bring the texture back; only another Create does.
    Texture::SetMasterTextureLimit(limit, true);
    EXPECT_FALSE(texture->IsCreated());
    ASSERT_TRUE(texture->Create(512, 256, 4, 1, 1));
    EXPECT_TRUE(texture->IsCreated());
}

#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/objects/Object.h"

#include <vector>

namespace
{
struct PixelTexture
{
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ~PixelTexture() { DeleteObject(texture); }
    Texture2D* operator->() { return texture; }
};

using Texture2DPixelsTest = TextureDeviceTest;
} // namespace

TEST_F(Texture2DPixelsTest, SinglePixelsWrapOrClampByTheTexturesWrapModes)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(4, 4, 4));
    std::vector<ColorRGBA32> texels(16);
    for (int i = 0; i < 16; ++i)
        texels[size_t(i)] = ColorRGBA32{uint8_t(i * 10), 0, 0, 255};
    texture->SetAllPixels32(0, texels.data(), 16);
    const struct
    {
        int32_t wrap;
        int32_t x, y;
        int texel;
    } cases[] = {{kTexWrapRepeat, -1, 0, 3}, {kTexWrapClamp, -1, 0, 0}, {kTexWrapMirror, -1, 0, 0}, {kTexWrapRepeat, 5, 6, 9}};
    for (const auto& c : cases)
    {
        texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = c.wrap;
        EXPECT_NEAR(float(c.texel * 10) / 255.0f, texture->GetPixel(0, c.x, c.y).r, 1e-4f) << c.wrap << " " << c.x;
    }
    TextureLogCapture log;
    EXPECT_EQ(1.0f, texture->GetPixel(1, 0, 0).g);
    EXPECT_EQ(1, log.Count("GetPixel called on an undefined image (valid values are 0 - 0"));

    PixelTexture empty;
    EXPECT_EQ(1.0f, empty->GetPixel(0, 0, 0).r);
    EXPECT_EQ(1.0f, empty->GetPixel(0, 0, 0).r);
    EXPECT_EQ(1, log.Count("has no data"));
}

TEST_F(Texture2DPixelsTest, Pixels32RoundTripAndRefuseShortBuffers)
{
    PixelTexture texture;
    ASSERT_TRUE(texture->InitTexture(8, 4, 3, kTexInitMipChain));
    std::vector<ColorRGBA32> colors(32, ColorRGBA32{10, 20, 30, 255});
    colors[5] = ColorRGBA32{200, 100, 50, 255};
    TextureLogCapture log;
    texture->SetAllPixels32(0, colors.data(), 31);
    EXPECT_EQ(1, log.Count("SetPixels32 called with invalid number of pixels in the array"));
    texture->SetAllPixels32(0, colors.data(), 32);
    std::vector<ColorRGBA32> read(32);
    ASSERT_TRUE(texture->GetPixels32(0, read.data(), 32));
    EXPECT_EQ(200, read[5].r);
    EXPECT_EQ(30, read[0].b);
    EXPECT_FALSE(texture->GetPixels32(0, read.data(), 31));
    EXPECT_EQ(1, log.Count("GetPixels32 failed: insufficent pixel buffer size (31), must be at least 8 x 4"));

    // Compressed levels below the block size still come back whole blocks.
    PixelTexture compressed;
    ASSERT_TRUE(compressed->InitTexture(256, 256, 12, kTexInitMipChain));
    std::vector<ColorRGBA32> block(16);
    ASSERT_TRUE(compressed->GetPixels32(8, block.data(), 16));
    EXPECT_FALSE(compressed->GetPixels32(8, block.data(), 1));
    EXPECT_EQ(1, log.Count("GetPixels32 failed: insufficent pixel buffer size (1), must be at least 4 x 4"));
}

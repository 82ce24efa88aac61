/*
 * Loads PNG, JPG and broken bytes into textures and checks the size, format, pixels and uploads
 * that result. The test images are encoded on the spot from a known gradient, so expected texels
 * can be worked out by hand. Bytes that cannot be decoded must still leave a usable 8 × 8
 * fallback, with the failure told by the return value or the decoded flag.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"

namespace
{
// A 12 × 6 RGBA32 image whose pixel (x, y) is (20x, 40y, 90, 255), as PNG or JPG bytes.
std::vector<uint8_t> EncodeTestImage(bool png)
{
    // With 12 × 6 pixels the largest values are 20 × 11 = 220 and 40 × 5 = 200, so the gradient
    // never wraps in a byte.
    Image image(12, 6, 4);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 12; ++x)
        {
            uint8_t* pixel = image.GetRowPtr(y) + x * 4;
            pixel[0] = uint8_t(20 * x);
            pixel[1] = uint8_t(40 * y);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    dynamic_array<uint8_t> bytes;
    const bool encoded = png ? ConvertImageToPNGBuffer(image, bytes) : ConvertImageToJPGBuffer(image, bytes, 95);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and this function
    // has to return one.
    EXPECT_TRUE(encoded);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct LoadedTexture
{
    // Deleted by the destructor, so the texture is released even when a failed ASSERT leaves the
    // test early.
    Texture2D* texture = NewTextureTestObject<Texture2D>();
    ~LoadedTexture() { DeleteObject(texture); }
    Texture2D* operator->() { return texture; }
};

using Texture2DImageLoadingTest = TextureDeviceTest;
} // namespace

// Bytes that decode to nothing used to answer true: they answer false now, with the
// fallback image in the texture.
TEST_F(Texture2DImageLoadingTest, BytesThatDoNotDecodeLeaveTheFallbackAndAnswerFalse)
{
    // Begins with 0xFF like a JPG, but the second byte is not the 0xD8 that a JPG needs.
    const uint8_t notAJpeg[] = {0xFF, 0x00, 0x12, 0x34};
    const uint8_t unknown[] = {'G', 'I', 'F', '8'};
    const struct
    {
        const uint8_t* data;
        size_t size;
    } cases[] = {{nullptr, 0}, {unknown, 0}, {unknown, sizeof(unknown)}, {notAJpeg, sizeof(notAJpeg)}};
    for (const auto& c : cases)
    {
        LoadedTexture texture;
        // The recorded uploads add up over the loop, so they are cleared to count those of one
        // case.
        device->uploads.clear();
        EXPECT_FALSE(texture->LoadImage(c.data, c.size, 0, false));
        EXPECT_EQ(8, texture->GetDataWidth());
        EXPECT_EQ(8, texture->GetDataHeight());
        EXPECT_EQ(3, texture->GetCurrentFormat());
        const uint8_t* pixels = texture->GetSharedTextureData()->GetData();
        // Memory row 0 holds the dot of the question sign at pixels 3 and 4.
        EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255, 0, 0}), std::vector<uint8_t>(pixels + 6, pixels + 12));
        EXPECT_EQ(1u, device->uploads.size()); // the fallback still reaches the device
    }
}

TEST_F(Texture2DImageLoadingTest, APNGSetsSizeAndFormatOnceAndIsReusedAfter)
{
    const std::vector<uint8_t> png = EncodeTestImage(true);
    LoadedTexture texture;
    // Starts with another size and format, so the values below can only come from the image.
    ASSERT_TRUE(texture->InitTexture(32, 32, 4));
    ASSERT_TRUE(texture->LoadImage(png.data(), png.size(), 0, false));
    EXPECT_EQ(12, texture->GetDataWidth());
    EXPECT_EQ(6, texture->GetDataHeight());
    EXPECT_EQ(5, texture->GetCurrentFormat());
    // The encoder writes memory row 0 as the bottom row and the decoder reads it back
    // there: ARGB32 texels of the source.
    ImageReference level;
    ASSERT_TRUE(texture->GetImageReference(level, 0, 0));
    // Pixel 1 of row 5: alpha 255, red 20 × 1, green 40 × 5 = 200, blue 90.
    EXPECT_EQ((std::vector<uint8_t>{255, 20, 200, 90}), std::vector<uint8_t>(level.GetRowPtr(5) + 4, level.GetRowPtr(5) + 8));

    // The same size and format again: the pixel data record is kept.
    const SharedTextureData* first = texture->GetSharedTextureData();
    ASSERT_TRUE(texture->LoadImage(png.data(), png.size(), 0, false));
    EXPECT_EQ(first, texture->GetSharedTextureData());
    // The last argument makes the texture unreadable after its upload, which drops the pixels. The
    // three uploads are one for each load; InitTexture sent none.
    ASSERT_TRUE(texture->LoadImage(png.data(), png.size(), 0, true));
    EXPECT_EQ(3u, device->uploads.size());
    EXPECT_FALSE(texture->GetIsReadable());
    EXPECT_FALSE(texture->HasPixelData());
}

TEST_F(Texture2DImageLoadingTest, AJPGIntoADXTTextureIsCompressedWhenTheDeviceHasDXT5)
{
    const std::vector<uint8_t> jpg = EncodeTestImage(false);
    LoadedTexture compressed;
    ASSERT_TRUE(compressed->InitTexture(4, 4, 10, kTexInitMipChain));
    ASSERT_TRUE(compressed->LoadImage(jpg.data(), jpg.size(), 2, false));
    EXPECT_EQ(12, compressed->GetCurrentFormat());
    EXPECT_EQ(12, compressed->GetDataWidth());
    // The full chain for the image's 12 × 6, not the 4 × 4 the texture began with: widths 12, 6, 3
    // and 1.
    EXPECT_EQ(4, compressed->GetMipmapCount());

    // Without format 12 on the device the same load has to stay uncompressed, at 3 bytes a pixel.
    GetGraphicsCaps().supportsTextureFormat[12] = false;
    LoadedTexture plain;
    ASSERT_TRUE(plain->InitTexture(4, 4, 10));
    ASSERT_TRUE(plain->LoadImage(jpg.data(), jpg.size(), 2, false));
    EXPECT_EQ(3, plain->GetCurrentFormat());
    ImageReference level;
    ASSERT_TRUE(plain->GetImageReference(level, 0, 0));
    // Blue is 90 across the source image, so the row order does not matter. Byte 5 × 3 + 2 is the
    // blue of pixel 5, and the margin of 12 allows for JPG loss.
    EXPECT_NEAR(90, level.GetRowPtr(2)[5 * 3 + 2], 12);
}

TEST_F(Texture2DImageLoadingTest, NewTexturesFromImageBytesAreNotUploaded)
{
    const std::vector<uint8_t> png = EncodeTestImage(true);
    bool decoded = false;
    Texture2D* texture = CreateTextureFromImageData(png.data(), png.size(), false, &decoded);
    ASSERT_NE(nullptr, texture);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(5, texture->GetCurrentFormat());
    EXPECT_EQ(1, texture->GetStoredColorSpace());
    EXPECT_TRUE(device->uploads.empty());
    // The caller owns the texture it gets back, also when decoding failed.
    DeleteObject(texture);

    // The first byte is that of a PNG, but three bytes are too few for its signature of eight.
    const uint8_t junk[] = {0x89, 1, 2};
    texture = CreateTextureFromImageData(junk, sizeof(junk), true, &decoded);
    ASSERT_NE(nullptr, texture);
    // The flag still held true from the first call, so this shows that a failure writes it too. A
    // texture comes back either way, and a null check alone would not tell the caller.
    EXPECT_FALSE(decoded);
    EXPECT_EQ(8, texture->GetDataWidth());
    EXPECT_FALSE(texture->GetIsReadable());
    DeleteObject(texture);
}

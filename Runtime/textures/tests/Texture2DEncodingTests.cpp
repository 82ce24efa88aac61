/*
 * Encodes textures to PNG, JPG and EXR and checks either the file signature or the exact error
 * logged. One table drives the supported formats and the failures, a second test follows float
 * texels through a PNG and back, and a last one checks how JPG quality is clamped. Textures come
 * from the fixture's Make, which keeps them in a list that TearDown deletes, so tests never delete
 * them themselves.
 */
#include "Runtime/textures/Texture2D.h"

#include "Modules/ImageConversion/ImageConversionModule.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
class Texture2DEncodingTest : public TextureDeviceTest
{
protected:
    void TearDown() override
    {
        // Runs before the base TearDown, so the textures are deleted before the base fixture takes
        // down what it set up.
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        TextureDeviceTest::TearDown();
    }
    Texture2D* Make(int32_t width, int32_t height, int32_t format)
    {
        Texture2D* texture = NewTextureTestObject<Texture2D>();
        m_Textures.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(width, height, format));
        SharedTextureData* data = texture->GetSharedTextureData();
        // Clears the pixels so the encoders read defined bytes and give the same result on each
        // run.
        memset(data->GetData(), 0, size_t(data->GetImagesSize()));
        return texture;
    }
    std::vector<Texture2D*> m_Textures;
};
} // namespace

TEST_F(Texture2DEncodingTest, EachFormatAndKindEncodesOrSaysWhyNot)
{
    Texture2D* gpuOnly = Make(4, 4, 4);
    gpuOnly->SetIsReadable(false);
    // After this upload of a texture marked as not readable, EncodeTo finds no image to read,
    // which is the "no pixels" case.
    gpuOnly->UploadTexture(false);
    // Pixels wider than the JPG encoder takes, behind a texture of its own size.
    Texture2D* wide = Make(4, 4, 3);
    wide->SetIsReadable(false);
    wide->UploadTexture(false);
    // One row of 65501 pixels at 3 bytes each. The texture was made as 4 × 4, so the encoder must
    // be taking its width from the shared data for this case to fail.
    SharedTextureData* widePixels = SharedTextureData::Create(kMemTexture, 65501, 1, 3, 65501 * 3, 1, 1, true, true);
    ASSERT_TRUE(wide->ShareTextureData(widePixels));
    // Gives up the reference from Create; the texture holds its own from ShareTextureData.
    widePixels->Release();
    struct Case
    {
        const char* what;
        Texture2D* texture;
        int32_t kind;
        int32_t value;
        const char* message; // null: encodes
        const uint8_t* signature;
    };
    static const uint8_t kPNG[4] = {0x89, 'P', 'N', 'G'};
    // Only three bytes of the JPG signature are fixed. The zero in fourth place marks that, and
    // the comparison below then covers three bytes instead of four.
    static const uint8_t kJPG[4] = {0xFF, 0xD8, 0xFF, 0};
    static const uint8_t kEXR[4] = {0x76, 0x2F, 0x31, 0x01};
    const Case cases[] = {
        {"RGBA32 as PNG", Make(4, 4, 4), 0, 0, nullptr, kPNG},
        {"RGB24 as JPG", Make(8, 8, 3), 1, 75, nullptr, kJPG},
        {"RGBAHalf as EXR", Make(4, 4, 17), 2, 0, nullptr, kEXR},
        {"DXT5", Make(8, 8, 12), 0, 0, "Unsupported texture format - Texture2D::EncodeTo functions do not support compressed texture formats.", nullptr},
        {"RGBA32 as EXR", Make(4, 4, 4), 2, 0, "Unsupported texture format - Texture2D::EncodeToEXR needs an uncompressed HDR texture format.",
            nullptr},
        {"no pixels", gpuOnly, 0, 0, "Unable to retrieve image reference", nullptr},
        {"failing encoder", wide, 1, 75, "Failed to encode to JPG", nullptr},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so the message count and the first message belong to this
        // call alone.
        TextureLogCapture log;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        const bool encoded = c.texture->EncodeTo(bytes, c.kind, c.value);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(encoded) << c.what;
            ASSERT_GE(bytes.size(), 4u) << c.what;
            EXPECT_EQ(0, memcmp(c.signature, bytes.data(), c.signature[3] == 0 ? 3 : 4)) << c.what;
            EXPECT_TRUE(log.Messages().empty()) << c.what;
        }
        else
        {
            EXPECT_FALSE(encoded) << c.what;
            ASSERT_EQ(1u, log.Messages().size()) << c.what;
            EXPECT_EQ(c.message, log.Messages()[0]) << c.what;
            // The error must also name the texture as its object, so that the log leads back to
            // it.
            EXPECT_EQ(c.texture->GetInstanceID(), log.Objects()[0]) << c.what;
        }
    }
}

TEST_F(Texture2DEncodingTest, FloatTexelsReachThePNGAsRGBA32)
{
    Texture2D* texture = Make(2, 2, 20);
    float* texels = reinterpret_cast<float*>(texture->GetSharedTextureData()->GetData());
    // Values chosen to show rounding: 0.5 × 255 = 127.5 becomes 128 and 0.25 × 255 = 63.75 becomes
    // 64, where cutting off would give 127 and 63.
    const float texel[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // All four texels are alike, so the order of rows in the PNG does not affect the result.
    for (int i = 0; i < 4; ++i)
        memcpy(texels + i * 4, texel, sizeof(texel));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(texture->EncodeTo(bytes, 0, 0));
    PNGImageDecoder decoder;
    decoder.OpenMemory(bytes.data(), bytes.size());
    ASSERT_FALSE(decoder.IsFailed());
    uint8_t decoded[2 * 2 * 4];
    // The row stride of 8 is 2 pixels at 4 bytes each. Failure is asked for again afterwards,
    // since a header can open well and the pixel data still be bad.
    decoder.ReadImage(decoded, 8, false, 4);
    ASSERT_FALSE(decoder.IsFailed());
    EXPECT_EQ((std::vector<int>{255, 128, 0, 64}), (std::vector<int>{decoded[0], decoded[1], decoded[2], decoded[3]}));
}

TEST(ImageConversionScriptTest, JPGQualityIsClampedToZeroToAHundred)
{
    // Input on the left, expected quality on the right, with both ends of the range included as
    // values that must pass unchanged.
    const int32_t cases[][2] = {{150, 100}, {100, 100}, {75, 75}, {0, 0}, {-5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], ClampJPGQuality(c[0])) << c[0];
}

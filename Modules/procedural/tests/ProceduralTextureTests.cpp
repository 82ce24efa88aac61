// The procedural texture: its stored form, what reaches the device for the
// placeholder, a baked image and generated images, the readable copy behind
// GetPixels32 and the look-up of a material's generated textures.
#include "Runtime/textures/ProceduralTexture.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace
{
// Counts the 2D uploads and deletions that reach the device and keeps the last
// upload's size and format.
class CountingDevice : public NullGfxDevice
{
public:
    // The pixel pointer and byte count are ignored, so tests learn the shape of an upload from
    // here and never its contents.
    void UploadTexture2D(TextureID, int, const uint8_t*, size_t, int width, int height, int format, int mipCount, uint32_t,
        int) override
    {
        ++uploads;
        lastWidth = width;
        lastHeight = height;
        lastFormat = format;
        lastMipCount = mipCount;
    }
    void DeleteTexture(TextureID) override { ++deletions; }

    int uploads = 0;
    int deletions = 0;
    int lastWidth = 0;
    int lastHeight = 0;
    int lastFormat = 0;
    int lastMipCount = 0;
};

// Puts a counting device in place of the real one and keeps the objects each test makes, so a test
// can compare what a texture records with what it sent to the device.
class ProceduralTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        SetRealGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // Objects go while the device is still set, so device work caused by deleting them still
        // finds m_Device.
        for (Object* object : m_Objects)
            DeleteObject(object);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }

    ProceduralTexture* MakeTexture()
    {
        auto* texture = static_cast<ProceduralTexture*>(
            Object::Produce(&ProceduralTexture::s_TypeRecord, &ProceduralTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(texture);
        return texture;
    }
    ProceduralMaterial* MakeMaterial(bool readable)
    {
        auto* material = static_cast<ProceduralMaterial*>(
            Object::Produce(&ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The GetPixels32 messages contain this name, so changing it breaks their expected text.
        material->SetName("Rock");
        material->SetReadable(readable);
        m_Objects.push_back(material);
        return material;
    }

    CountingDevice m_Device;
    std::vector<Object*> m_Objects;
};

// A generated image over pixels the test owns.
struct OwnedImage
{
    // Eight bytes a pixel plus 16 leave room for an RGBA image of four bytes a pixel and its
    // smaller levels in the sizes used here. The image points into the vector, so a test that
    // resizes pixels must set the pointer again, and a copy of this struct would still point at
    // the first one's buffer.
    OwnedImage(uint16_t width, uint16_t height, uint8_t pixelFormat, uint8_t mipCount)
        : pixels(size_t(width) * height * 8 + 16, uint8_t(0x7F))
    {
        image.pixels = pixels.data();
        image.width = width;
        image.height = height;
        image.pixelFormat = pixelFormat;
        image.mipCount = mipCount;
    }
    std::vector<uint8_t> pixels;
    GeneratedOutputImage image;
};

// The stored fields of a procedural texture with the Format written as given, for
// values the texture itself never writes.
struct StoredProceduralTexture
{
    ProceduralTexture* texture = nullptr;
    int32_t format = 0;

    // The order, types and alignment here must match what the texture reads, since the bytes hold
    // no names to recover by. A field moved or left out shifts everything after it.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The qualified call writes the fields of the base class alone, so that the derived ones
        // can follow by hand.
        texture->Texture::Transfer(transfer);
        ReferenceByID<kStoredMaterialType> material;
        transfer.Transfer(material, "m_SubstanceMaterial");
        // Two numbers in one: 5 in the upper 32 bits and 9 in the lower, which the test reads back
        // as the package and linked identifiers.
        uint64_t uid = 0x0000000500000009ull;
        transfer.Transfer(uid, "m_SubstanceTextureUID");
        int32_t type = 3, alphaSource = 0, mipmaps = 0;
        transfer.Transfer(type, "Type");
        transfer.Transfer(alphaSource, "AlphaSource");
        uint64_t alphaUID = 0;
        transfer.Transfer(alphaUID, "m_AlphaSourceUID");
        bool grayscale = true, inverted = false;
        transfer.Transfer(grayscale, "AlphaSourceIsGrayscale");
        transfer.Transfer(inverted, "m_AlphaSourceIsInverted");
        // The two bools before this take two bytes, and the next integer has to start on an
        // aligned offset.
        transfer.Align();
        transfer.Transfer(mipmaps, "m_Mipmaps");
        transfer.Transfer(format, "Format");
        transfer.Transfer(texture->GetSettings(), "m_TextureSettings");
        std::vector<uint8_t> baked;
        transfer.Transfer(baked, "m_BakedData");
        transfer.Align();
        ProceduralTextureParameters bakedParameters, parameters;
        transfer.Transfer(bakedParameters, "m_BakedParameters");
        transfer.Transfer(parameters, "m_TextureParameters");
        int32_t usage = 0, colorSpace = 0;
        transfer.Transfer(usage, "m_LightmapFormat");
        transfer.Transfer(colorSpace, "m_ColorSpace");
    }
    // A string literal cannot itself be a template argument, so the type name needs a named array
    // with static storage.
    static constexpr char kStoredMaterialType[] = "PPtr<ProceduralMaterial>";
};
} // namespace

TEST_F(ProceduralTextureTest, AStoredFormatOutsideTheFourReadsAsCompressed)
{
    struct Case
    {
        int32_t stored;
        int32_t read;
    };
    // Values from 0 to 3 are kept, while 4, 7 and -1 become 0, so the range is checked at both
    // ends.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        StoredProceduralTexture stored;
        stored.texture = MakeTexture();
        stored.format = c.stored;
        const std::vector<uint8_t> bytes = WriteDirect(stored);
        ProceduralTexture* read = MakeTexture();
        ReadDirect(*read, bytes);
        EXPECT_EQ(read->GetOutputRecord().format, c.read);
        EXPECT_EQ(read->GetOutputRecord().type, 3) << "the fields around it are read in place";
        EXPECT_EQ(read->GetOutputRecord().GetPackageUID(), 5u);
        EXPECT_EQ(read->GetOutputRecord().GetLinkedUID(), 9u);
    }
}

TEST_F(ProceduralTextureTest, FieldsSurviveARoundTrip)
{
    ProceduralTexture* source = MakeTexture();
    source->SetName("Rock_Diffuse");
    source->SetSubstanceMaterial(0);
    ProceduralOutputRecord& record = source->GetOutputRecord();
    record.type = 2;
    record.format = kProceduralOutputRAW;
    record.alphaSource = 6;
    record.alphaSourceIsInverted = true;
    // Both halves are filled, so a field cut to 32 bits on the way would show.
    record.substanceTextureUID = 0x1234567800000042ull;
    record.alphaSourceUID = 0x9ull << 32;
    // The parameters are width, height, mip count and texture format: 2 × 1 pixels at four bytes
    // make the eight bytes given.
    source->SetBakedImage({2, 1, 1, 4}, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<uint8_t> bytes = WriteDirect(*source);

    ProceduralTexture* read = MakeTexture();
    // The texture read here is not awakened, as a successful upload would empty the baked bytes
    // that are compared below.
    ReadDirect(*read, bytes);
    EXPECT_STREQ(read->GetName(), "Rock_Diffuse");
    EXPECT_EQ(read->GetOutputRecord().type, 2);
    EXPECT_EQ(read->GetOutputRecord().format, kProceduralOutputRAW);
    EXPECT_EQ(read->GetOutputRecord().alphaSource, 6);
    EXPECT_TRUE(read->GetOutputRecord().alphaSourceIsInverted);
    // Never set on the source, so this checks that the default of true is stored and read too.
    EXPECT_TRUE(read->GetOutputRecord().alphaSourceIsGrayscale);
    EXPECT_EQ(read->GetOutputRecord().substanceTextureUID, 0x1234567800000042ull);
    EXPECT_EQ(read->GetOutputRecord().alphaSourceUID, 0x9ull << 32);
    EXPECT_EQ(read->GetBakedParameters(), (ProceduralTextureParameters{2, 1, 1, 4}));
    EXPECT_EQ(read->GetBakedData(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(read->HasBakedData());
}

TEST_F(ProceduralTextureTest, DeviceFormatFollowsTheOutputFormatAndTheUsageMode)
{
    struct Case
    {
        int32_t format;
        int32_t usageMode;
        int32_t deviceFormat;
        bool hasAlpha;
    };
    // Usage modes 3 and 4 turn the compressed format without alpha from 10 into 12, while mode 2
    // leaves it at 10. HasAlpha follows the output format alone and stays false even where the
    // device format is 12.
    const Case cases[] = {
        {kProceduralOutputCompressed, 0, 12, true},
        {kProceduralOutputRAW, 0, 4, true},
        {kProceduralOutputCompressedNoAlpha, 0, 10, false},
        {kProceduralOutputRAWNoAlpha, 0, 4, false},
        {kProceduralOutputCompressedNoAlpha, 3, 12, false},
        {kProceduralOutputCompressedNoAlpha, 4, 12, false},
        {kProceduralOutputCompressedNoAlpha, 2, 10, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.usageMode);
        ProceduralTexture* texture = MakeTexture();
        texture->GetOutputRecord().format = c.format;
        texture->GetOutputRecord().usageMode = c.usageMode;
        // The device format is worked out in this call, so the format and usage mode must be set
        // before it.
        texture->AwakeOnLoadThread();
        EXPECT_EQ(texture->GetOutputRecord().deviceFormat, c.deviceFormat);
        EXPECT_EQ(texture->GetScriptFormat(), c.deviceFormat) << "without a baked owner";
        EXPECT_EQ(texture->HasAlpha(), c.hasAlpha);
    }
}

TEST_F(ProceduralTextureTest, AwakeningWithoutBakedDataShowsTheOnePixelPlaceholder)
{
    ProceduralTexture* texture = MakeTexture();
    texture->Awake(0);
    EXPECT_EQ(texture->GetOutputRecord().state, kProceduralTexturePlaceholder);
    // The record refers to the texture by its instance identifier, and a clone has to get its own.
    EXPECT_EQ(texture->GetOutputRecord().texture, texture->GetInstanceID());
    EXPECT_NE(texture->GetOutputRecord().flags & kProceduralOutputHasDeviceTexture, 0u);
    EXPECT_EQ(m_Device.uploads, 1);
    EXPECT_EQ(m_Device.lastWidth, 1);
    EXPECT_EQ(m_Device.lastFormat, 5);
    EXPECT_EQ(TextureIdMap::Find(texture->GetOwnTextureID()), texture);
    // The placeholder on the device does not count as a generated image.
    EXPECT_FALSE(texture->HasBeenGenerated());
    texture->Awake(0);
    EXPECT_EQ(m_Device.uploads, 1) << "a placeholder on the device stays";
}

TEST_F(ProceduralTextureTest, TheBakedImageIsUploadedOnceThenOnlyItsFileRestoresIt)
{
    ProceduralTexture* texture = MakeTexture();
    // One level of 4 × 2 pixels at four bytes is 32 bytes, exactly what the parameters ask for;
    // any other size would be refused.
    texture->SetBakedImage({4, 2, 1, 4}, std::vector<uint8_t>(4 * 2 * 4, 9));
    texture->Awake(0);
    EXPECT_EQ(texture->GetOutputRecord().state, kProceduralTextureBaked);
    EXPECT_EQ(m_Device.uploads, 1);
    EXPECT_EQ(m_Device.lastWidth, 4);
    EXPECT_EQ(texture->GetTextureParameters(), (ProceduralTextureParameters{4, 2, 1, 4}));
    // The upload empties the bytes, so HasBakedData turns false although the state stays baked.
    // Code that needs to know whether the image is shown must look at the state.
    EXPECT_TRUE(texture->GetBakedData().empty());
    EXPECT_FALSE(texture->HasBakedData());
    EXPECT_FALSE(texture->HasMipMap());

    texture->Awake(0);
    // A direct request takes the same path as the second Awake: there are no bytes left to send,
    // and the texture must not fall back to the placeholder.
    texture->UploadToGfxDevice();
    EXPECT_EQ(m_Device.uploads, 1) << "the emptied bytes are not uploaded again; a texture without a file has nothing to reload";
    EXPECT_EQ(texture->GetOutputRecord().state, kProceduralTextureBaked);
}

TEST_F(ProceduralTextureTest, BakedDataOfAnotherSizeThanItsParametersIsRefused)
{
    struct Case
    {
        size_t bytes;
        bool uploaded;
    };
    // 4 × 2 RGBA with two mips: 32 + 8 bytes.
    const Case cases[] = {{40, true}, {39, false}, {41, false}, {32, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        m_Device.uploads = 0;
        ProceduralTexture* texture = MakeTexture();
        // The size must match exactly. 39 is one byte short, 41 one too many, and 32 covers the
        // first level but not the second.
        texture->SetBakedImage({4, 2, 2, 4}, std::vector<uint8_t>(c.bytes, 1));
        LogCapture log;
        texture->Awake(0);
        EXPECT_EQ(texture->GetOutputRecord().state, c.uploaded ? kProceduralTextureBaked : kProceduralTexturePlaceholder);
        // A refused image leaves the 1 pixel placeholder on the device, so the texture always has
        // something to show.
        EXPECT_EQ(m_Device.lastWidth, c.uploaded ? 4 : 1);
        // Each refusal logs something and an accepted image logs nothing.
        EXPECT_EQ(log.Messages().empty(), c.uploaded);
    }
}

// A stored mip count beyond the image's full chain is refused before any size is worked
// out from it: a count near the top of the int range had the size sum its levels one by
// one for seconds on every load.
TEST_F(ProceduralTextureTest, BakedDataWithMoreMipsThanTheFullChainIsRefused)
{
    struct Case
    {
        int32_t mipLevels;
        size_t bytes;
        bool uploaded;
    };
    // 4 × 2 RGBA: levels of 32, 8, 4 bytes, then 1 × 1 levels of 4 bytes past the chain.
    const Case cases[] = {{3, 44, true}, {4, 48, false}, {std::numeric_limits<int32_t>::max(), 48, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mipLevels);
        ProceduralTexture* texture = MakeTexture();
        // For four mips the 48 bytes are exactly 32 + 8 + 4 + 4, so the size check would pass and
        // only the limit on the mip count can refuse it. The full chain of 4 × 2 is 4 × 2, 2 × 1
        // and 1 × 1.
        texture->SetBakedImage({4, 2, c.mipLevels, 4}, std::vector<uint8_t>(c.bytes, 1));
        LogCapture log;
        texture->Awake(0);
        EXPECT_EQ(texture->GetOutputRecord().state, c.uploaded ? kProceduralTextureBaked : kProceduralTexturePlaceholder);
        EXPECT_EQ(log.Messages().empty(), c.uploaded);
    }
}

TEST_F(ProceduralTextureTest, GeneratedImagesKeepTheDeviceTextureOnlyWhileTheirSizeAndFormatHold)
{
    ProceduralTexture* texture = MakeTexture();
    texture->Awake(0);
    struct Step
    {
        uint16_t width;
        uint16_t height;
        uint8_t pixelFormat;
        bool invalidateFirst;
        int deletions;
    };
    // All steps run on one texture, so each is compared with the image before it and their order
    // matters. The fourth step changes only the pixel format, and the last changes nothing but
    // still replaces the device texture because of the invalidation.
    const Step steps[] = {
        {64, 16, 0, false, 1}, // the placeholder is replaced
        {64, 16, 0, false, 0}, // equal: kept
        {32, 16, 0, false, 1}, // changed size
        {32, 16, 17, false, 1}, // changed format
        {32, 16, 17, true, 1}, // equal, after the parameters were invalidated
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.width << " " << int(step.pixelFormat));
        if (step.invalidateFirst)
            texture->InvalidateGeneratedParameters();
        // Reset in each step so that the count covers this upload alone.
        m_Device.deletions = 0;
        OwnedImage owned(step.width, step.height, step.pixelFormat, 1);
        texture->UploadGeneratedImage(owned.image);
        EXPECT_EQ(m_Device.deletions, step.deletions);
        EXPECT_TRUE(texture->HasBeenGenerated());
        // The upload makes the parameters valid again, which also ends the effect of the
        // invalidation in the last step.
        EXPECT_TRUE(texture->GetGeneratedParametersValid());
    }
    // Pixel format 17 is recorded as texture format 12, so these parameters hold the translated
    // format and not the engine's code.
    EXPECT_EQ(texture->GetTextureParameters(), (ProceduralTextureParameters{32, 16, 1, 12}));
}

TEST_F(ProceduralTextureTest, AGeneratedImageWithoutAMipCountGetsTheFullChain)
{
    struct Case
    {
        uint16_t width;
        uint16_t height;
        uint8_t mipCount;
        uint8_t expected;
    };
    // A count of 0 asks for the full chain, halving the longer side down to 1 and rounding down:
    // 300, 150, 75, 37, 18, 9, 4, 2, 1 makes nine levels. A count that is given, such as 3, is
    // used as it is.
    const Case cases[] = {{64, 16, 0, 7}, {1, 1, 0, 1}, {300, 2, 0, 9}, {64, 16, 3, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        ProceduralTexture* texture = MakeTexture();
        OwnedImage owned(c.width, c.height, 0, c.mipCount);
        // Resizing may move the storage, so the pointer in the image has to be set again before
        // the upload reads from it.
        owned.pixels.resize(size_t(c.width) * c.height * 8 + 64);
        owned.image.pixels = owned.pixels.data();
        texture->UploadGeneratedImage(owned.image);
        // The upload writes the count back into the caller's record, so a caller that uses the
        // same record again passes on the filled in value.
        EXPECT_EQ(owned.image.mipCount, c.expected) << "the image record is filled in";
        EXPECT_EQ(texture->GetMipmapCount(), c.expected);
    }
}

TEST_F(ProceduralTextureTest, PixelFormatCodesMapToTextureFormatsAndAnUnknownOneUploadsAsRGBA)
{
    // Each pair is the engine's pixel format and the texture format it becomes. Code 5 is the
    // unknown one: it falls back to 4, as code 0 does, and is the only case that may log the
    // message.
    const std::pair<uint8_t, int32_t> cases[] = {{0, 4}, {1, 10}, {7, 33}, {11, 34}, {17, 12}, {64, 20}, {80, 19}, {5, 4}};
    for (const auto& [code, format] : cases)
    {
        SCOPED_TRACE(int(code));
        ProceduralTexture* texture = MakeTexture();
        OwnedImage owned(8, 8, code, 1);
        // Sixteen bytes a pixel is more than any of these formats reads for 8 × 8, so one size
        // serves every case.
        owned.pixels.resize(8 * 8 * 16);
        owned.image.pixels = owned.pixels.data();
        LogCapture log;
        texture->UploadGeneratedImage(owned.image);
        EXPECT_EQ(texture->GetTextureParameters().textureFormat, format);
        // Compares two truth values, so the message has to appear for code 5 and must be absent
        // for the others.
        EXPECT_EQ((log.Count("Substance output format 5 is not supposed to be generated by the Substance engine") > 0), code == 5);
    }
}

TEST_F(ProceduralTextureTest, AReadableMaterialKeepsTheFirstLevelOfRGBAOutputsOnly)
{
    struct Case
    {
        bool readable;
        uint8_t pixelFormat;
        size_t kept;
    };
    // The kept size of 128 bytes is the first level alone, 8 × 4 at four bytes, although the
    // upload makes a full chain. A compressed output keeps nothing even when the material is
    // readable.
    const Case cases[] = {{true, 0, 8 * 4 * 4}, {true, 17, 0}, {false, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.readable << " " << int(c.pixelFormat));
        ProceduralMaterial* material = MakeMaterial(c.readable);
        ProceduralTexture* texture = MakeTexture();
        // The texture learns from its owner whether to keep a readable copy, so the owner must be
        // set before the upload.
        texture->SetOwnerIfMissing(material->GetInstanceID());
        OwnedImage owned(8, 4, c.pixelFormat, 0);
        texture->UploadGeneratedImage(owned.image);
        EXPECT_EQ(texture->GetBakedData().size(), c.kept);
        if (c.kept != 0)
        {
            // The count of 4 describes the full chain of 8 × 4 while the bytes hold only one
            // level, so the size of this copy cannot be worked out from its parameters.
            EXPECT_EQ(texture->GetBakedParameters(), (ProceduralTextureParameters{8, 4, 4, 4})) << "the image's mip count is recorded";
        }
    }
}

TEST_F(ProceduralTextureTest, GetPixels32NeedsARawOutputOfAReadableMaterial)
{
    struct Case
    {
        int32_t format;
        bool readable;
        bool filled;
        const char* message;
    };
    // The output must be RAW with alpha: RAWNoAlpha is refused with the same message as a
    // compressed output. With the right format, a material that is not readable gets a message of
    // its own.
    const Case cases[] = {
        {kProceduralOutputRAW, true, true, nullptr},
        {kProceduralOutputRAWNoAlpha, true, false, "Substance Rock should be set to RAW in order to use GetPixels32 on its texture outputs."},
        {kProceduralOutputCompressed, true, false, "Substance Rock should be set to RAW in order to use GetPixels32 on its texture outputs."},
        {kProceduralOutputRAW, false, false,
            "The isReadable property of Substance Rock should be set to true in order to use GetPixels32 on its texture outputs."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.readable);
        // The material starts readable in every case so that the upload keeps a copy. Readability
        // is changed afterwards, so a refusal comes from the flag and not from missing pixels.
        ProceduralMaterial* material = MakeMaterial(true);
        ProceduralTexture* texture = MakeTexture();
        texture->SetOwnerIfMissing(material->GetInstanceID());
        texture->GetOutputRecord().format = c.format;
        OwnedImage owned(2, 2, 0, 1);
        for (size_t i = 0; i < 16; ++i)
            owned.pixels[i] = uint8_t(i);
        texture->UploadGeneratedImage(owned.image);
        material->SetReadable(c.readable);
        // The fill value is none of the 0 to 15 in the image, so even a partial write by a refused
        // call would show.
        std::vector<uint8_t> destination(16, 0xEE);
        LogCapture log;
        EXPECT_EQ(texture->GetPixels32(destination.data(), destination.size()), c.filled);
        if (c.filled)
            EXPECT_EQ(destination, std::vector<uint8_t>(owned.pixels.begin(), owned.pixels.begin() + 16));
        else
            EXPECT_EQ(destination, std::vector<uint8_t>(16, 0xEE));
        // The null check comes first, so Count is never called without a text; a case without a
        // message passes whatever the log holds.
        EXPECT_EQ(c.message != nullptr && (log.Count(c.message) > 0), c.message != nullptr);
    }
}

TEST_F(ProceduralTextureTest, AnImageOfAnotherLayoutIsReadThroughOneGITemporary)
{
    ProceduralMaterial* material = MakeMaterial(true);
    ProceduralTexture* texture = MakeTexture();
    texture->SetOwnerIfMissing(material->GetInstanceID());
    texture->GetOutputRecord().format = kProceduralOutputRAW;
    // The bytes 0 to 15 all differ, so a row copied to the wrong place would be noticed.
    OwnedImage owned(2, 2, 0, 1);
    for (size_t i = 0; i < 16; ++i)
        owned.pixels[i] = uint8_t(i);
    texture->UploadGeneratedImage(owned.image);
    material->SetReadable(true);
    // Rows wider than the pixels: the layout differs, so the pixels go through a temporary.
    std::vector<uint8_t> destination(24, 0xEE);
    // Each row holds 8 bytes of pixels and 4 of padding, so two rows need 24 bytes and the second
    // starts at 12.
    ImageReference image(2, 2, 12, 4, destination.data());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // Only this call runs while allocations are counted, so the single one found under kMemGI is
    // the temporary.
    const bool read = texture->ExtractImage(image, 0);
    memory.SetLabelCounting(false);
    EXPECT_TRUE(read);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemGI), 1u);
    EXPECT_TRUE(std::equal(owned.pixels.begin(), owned.pixels.begin() + 8, destination.begin()));
    // The second row is packed at 8 in the source and lands at 12 here, so the row length of the
    // destination was respected.
    EXPECT_TRUE(std::equal(owned.pixels.begin() + 8, owned.pixels.begin() + 16, destination.begin() + 12));
}

TEST_F(ProceduralTextureTest, GetPixels32NeverWritesPastTheDestination)
{
    ProceduralMaterial* material = MakeMaterial(true);
    ProceduralTexture* texture = MakeTexture();
    texture->SetOwnerIfMissing(material->GetInstanceID());
    texture->GetOutputRecord().format = kProceduralOutputRAW;
    // A readable copy larger than the texture's own size, as a stored file may carry.
    texture->SetBakedImage({4, 4, 1, 4}, std::vector<uint8_t>(64, 3));
    // The call is told of 16 bytes, and the 8 behind them are a guard. The copy holds 64, so it
    // must refuse and leave all 24 as they were, not fill the part that fits.
    std::vector<uint8_t> destination(16 + 8, 0xEE);
    EXPECT_FALSE(texture->GetPixels32(destination.data(), 16));
    EXPECT_EQ(destination, std::vector<uint8_t>(24, 0xEE));
    // A copy shorter than its parameters is not read past its end either.
    texture->SetBakedImage({4, 4, 1, 4}, std::vector<uint8_t>(60, 3));
    // With room for all 64 bytes the destination is no longer the reason to refuse: what fails is
    // the copy, 60 bytes long where its parameters call for 64.
    std::vector<uint8_t> large(64, 0xEE);
    EXPECT_FALSE(texture->GetPixels32(large.data(), large.size()));
}

TEST_F(ProceduralTextureTest, TheScriptArrayHasAtLeastOneColour)
{
    ProceduralTexture* texture = MakeTexture();
    // A texture that has had no image would give a count of 0, which is raised to 1. After the
    // upload the count is the plain product, 3 × 2.
    EXPECT_EQ(ProceduralPixels32Count(*texture), 1u) << "a 0 × 0 texture";
    OwnedImage owned(3, 2, 0, 1);
    texture->UploadGeneratedImage(owned.image);
    EXPECT_EQ(ProceduralPixels32Count(*texture), 6u);
}

TEST_F(ProceduralTextureTest, TheMaterialFindsItsGeneratedTexturesByExactName)
{
    ProceduralMaterial* material = MakeMaterial(false);
    ProceduralTexture* diffuse = MakeTexture();
    diffuse->SetName("Rock_Diffuse");
    ProceduralTexture* normal = MakeTexture();
    normal->SetName("Rock_Normal");
    // The list mixes an empty reference and the material's own identifier with the two textures.
    // The result keeps the list's order, which the comparison of vectors checks as well.
    material->GetTextures() = {0, diffuse->GetInstanceID(), material->GetInstanceID(), normal->GetInstanceID()};
    EXPECT_EQ(GetGeneratedTextures(*material), (std::vector<ProceduralTexture*>{diffuse, normal}))
        << "empty references and other classes are skipped";
    EXPECT_EQ(FindGeneratedTexture(*material, "Rock_Normal"), normal);
    // Differs from the stored name in case only, so the comparison is case sensitive, and a name
    // that is not found gives null.
    EXPECT_EQ(FindGeneratedTexture(*material, "rock_normal"), nullptr);
    EXPECT_EQ(FindGeneratedTexture(*material, "Missing"), nullptr);
}

TEST_F(ProceduralTextureTest, TheOwnerIsKeptWhileItResolvesAndTheBakedBehavioursAnswerTheStoredFormat)
{
    ProceduralMaterial* first = MakeMaterial(false);
    ProceduralMaterial* second = MakeMaterial(false);
    ProceduralTexture* texture = MakeTexture();
    texture->SetOwnerIfMissing(first->GetInstanceID());
    // The first owner still resolves, so this call changes nothing.
    texture->SetOwnerIfMissing(second->GetInstanceID());
    EXPECT_EQ(texture->GetOwnerMaterial(), first);
    texture->AwakeOnLoadThread();
    OwnedImage owned(4, 4, 17, 1);
    texture->UploadGeneratedImage(owned.image);
    // The owner's behaviour selects which format is reported. Under bake and discard it is that of
    // the uploaded image, where pixel format 17 became 12.
    first->SetLoadingBehavior(kProceduralBakeAndDiscard);
    EXPECT_EQ(texture->GetScriptFormat(), 12);
    first->SetLoadingBehavior(kProceduralGenerateAtLoad);
    texture->GetOutputRecord().format = kProceduralOutputRAW;
    // Works out the device format again for RAW, giving 4 while the uploaded image is still
    // recorded as 12. The two now differ, so the answer shows which of them was used.
    texture->AwakeOnLoadThread();
    EXPECT_EQ(texture->GetScriptFormat(), 4) << "the device format otherwise";
}

TEST_F(ProceduralTextureTest, AClonePointsAtItsOwnerAndRebindsOnItsFirstGeneratedImage)
{
    ProceduralMaterial* source = MakeMaterial(false);
    ProceduralMaterial* copyOwner = MakeMaterial(false);
    ProceduralTexture* texture = MakeTexture();
    texture->SetName("Rock_Diffuse");
    texture->SetOwnerIfMissing(source->GetInstanceID());
    texture->GetOutputRecord().type = 7;
    texture->GetOutputRecord().substanceTextureUID = 0x500000009ull;
    // Set on the source so that its absence from the clone proves it was cleared there, and not
    // just never set.
    texture->GetOutputRecord().flags |= kProceduralOutputClearedByClone;
    texture->Awake(0);
    // Taken after the source has shown its own placeholder, so the one extra upload belongs to the
    // clone.
    const int uploadsBefore = m_Device.uploads;

    ProceduralTexture* copy = texture->Clone(copyOwner);
    ASSERT_NE(copy, nullptr);
    m_Objects.push_back(copy);
    EXPECT_NE(copy->GetInstanceID(), texture->GetInstanceID());
    EXPECT_EQ(m_Device.uploads, uploadsBefore + 1) << "the copy shows its own placeholder";
    EXPECT_STREQ(copy->GetName(), "Rock_Diffuse");
    EXPECT_EQ(copy->GetOwnerMaterial(), copyOwner);
    EXPECT_EQ(copy->GetSubstanceMaterial(), copyOwner->GetInstanceID());
    EXPECT_EQ(copy->GetOutputRecord().texture, copy->GetInstanceID());
    EXPECT_EQ(copy->GetOutputRecord().type, 7);
    EXPECT_EQ(copy->GetOutputRecord().substanceTextureUID, 0x500000009ull);
    // The clone remembers the texture it came from while its record already points to itself. The
    // rebind flag stays set until the first generated image arrives.
    EXPECT_EQ(copy->GetSourceTextureID(), texture->GetTextureID());
    EXPECT_EQ(copy->GetOutputRecord().flags & kProceduralOutputClearedByClone, 0u);
    EXPECT_NE(copy->GetOutputRecord().flags & kProceduralOutputRebindAfterUpload, 0u);

    OwnedImage owned(4, 4, 0, 1);
    // The first image clears the rebind flag, so later uploads no longer find it.
    copy->UploadGeneratedImage(owned.image);
    EXPECT_EQ(copy->GetOutputRecord().flags & kProceduralOutputRebindAfterUpload, 0u) << "the rebind happens once";
    // Cloning without an owner is allowed and leaves the copy with none, instead of keeping the
    // source's.
    ProceduralTexture* orphan = texture->Clone(nullptr);
    m_Objects.push_back(orphan);
    EXPECT_EQ(orphan->GetOwnerMaterial(), nullptr);
}

TEST_F(ProceduralTextureTest, AnEntryTheAlphaSourceResetAddsIsSubstanceMemory)
{
    ProceduralMaterial* material = MakeMaterial(false);
    ProceduralTexture* texture = MakeTexture();
    texture->SetOwnerIfMissing(material->GetInstanceID());
    // The upper half, 9, is the key looked up in the owner's table. The table is empty, so the
    // reset has to add an entry.
    texture->GetOutputRecord().substanceTextureUID = 0x0000000900000013ull;
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // Counting covers this call alone, so the objects made above do not add to the total.
    texture->ResetAlphaSource();
    memory.SetLabelCounting(false);
    EXPECT_EQ(material->GetKeptOutputUIDs().count(9), 1u);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemSubstance), 1u) << "one node for the added entry";
}

TEST_F(ProceduralTextureTest, ResettingTheAlphaSourceMakesTheOutputItsOwnThroughTheOwnersTable)
{
    ProceduralMaterial* material = MakeMaterial(false);
    // Only key 4 is present, with the value 1. The first case finds it and the second, with key 9,
    // does not.
    material->GetKeptOutputUIDs()[4] = 1;
    struct Case
    {
        uint64_t uid;
        bool grayscale;
    };
    // The value in the table becomes the grayscale flag: 1 gives true, and the 0 of a newly added
    // entry gives false.
    const Case cases[] = {{0x0000000400000012ull, true}, {0x0000000900000013ull, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uid);
        ProceduralTexture* texture = MakeTexture();
        texture->SetOwnerIfMissing(material->GetInstanceID());
        ProceduralOutputRecord& record = texture->GetOutputRecord();
        record.substanceTextureUID = c.uid;
        record.alphaSource = 5;
        record.alphaSourceIsInverted = true;
        // Starts as the opposite of the expected value, so the check passes only if the reset
        // writes the flag.
        record.alphaSourceIsGrayscale = !c.grayscale;
        record.alphaSourceUID = 0x0000007700000021ull;
        texture->ResetAlphaSource();
        // Only the upper half is taken from the output's own identifier: in the first case
        // 0x0000007700000021 becomes 0x0000000400000021.
        EXPECT_EQ(record.alphaSourceUID >> 32, c.uid >> 32);
        EXPECT_EQ(uint32_t(record.alphaSourceUID), 0x21u) << "the linked half stays";
        EXPECT_EQ(record.alphaSource, 0);
        EXPECT_FALSE(record.alphaSourceIsInverted);
        EXPECT_EQ(record.alphaSourceIsGrayscale, c.grayscale);
    }
    // The entry for 4 keeps its value, so a reset adds what is missing and does not change what is
    // there.
    EXPECT_EQ(material->GetKeptOutputUIDs(), (ProceduralMaterial::KeptOutputUIDs{{4, 1}, {9, 0}})) << "a missing entry is added";

    ProceduralTexture* orphan = MakeTexture();
    orphan->GetOutputRecord().alphaSource = 5;
    // The table belongs to the owner, so without one the reset returns with every field as it was,
    // even those that do not need the table.
    orphan->ResetAlphaSource();
    EXPECT_EQ(orphan->GetOutputRecord().alphaSource, 5) << "nothing without an owner";
}

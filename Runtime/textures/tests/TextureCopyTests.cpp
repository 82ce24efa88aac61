/*
 * Checks the copy and conversion functions without a GPU, by looking at three things: the first
 * log message, the bytes in the textures' CPU memory, and the copy calls that the recording device
 * collected. Refused calls must log, return false and leave no trace in any of them. Accepted
 * calls must update the readable data where both sides have it and then issue the expected device
 * copies. Conversions are followed through the pooled render texture they draw into, which must be
 * back in the pool afterwards. The recorded copies pile up within a test, so tests clear the list
 * before counting again.
 */
#include "Runtime/textures/TextureCopy.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/tests/RenderTextureTestSupport.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Copies and conversions on a recording device: the order of the argument checks,
// the readable copies kept in step and the device calls made.

namespace
{
// The base class supplies the recording device used below as device. This class adds the render
// buffer pool that conversions draw from and the list of textures to delete.
class TextureCopyTest : public RenderTargetTest
{
protected:
    void SetUp() override
    {
        RenderTargetTest::SetUp();
        // Turns on the five low capability bits. The "C1" case clears 0x10 alone and
        // ConvertTexture then refuses, so that bit has to be set for any conversion to run.
        GetGraphicsCaps().copyTextureSupport = 0x1F;
        CreateRenderBufferManager();
    }
    void TearDown() override
    {
        // The pool is emptied and destroyed while the base fixture's device still stands; the base
        // TearDown comes last for the same reason.
        GetRenderBufferManagerPtr()->ReleaseAll();
        DestroyRenderBufferManager();
        for (Texture* texture : m_Textures)
            DeleteObject(texture);
        RenderTargetTest::TearDown();
    }

    // Hands the texture to the fixture for deletion in TearDown and returns it, so factories can
    // wrap their creation call and tests can leave early without leaking.
    template<typename T>
    T* Keep(T* texture)
    {
        m_Textures.push_back(texture);
        return texture;
    }
    // A readable texture whose bytes count up from seed.
    Texture2D* Make2D(int32_t width, int32_t height, int32_t format = 4, uint32_t flags = kTexInitNone, uint8_t seed = 0)
    {
        Texture2D* texture = Keep(NewTextureTestObject<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(width, height, format, flags));
        // Writes only the CPU side. The copies under test compare those bytes, and the recording
        // device needs just the texture's ID.
        Fill(*texture, seed);
        return texture;
    }
    Cubemap* MakeCube(int32_t size, uint32_t flags = kTexInitNone, uint8_t seed = 0)
    {
        Cubemap* cube = Keep(NewTextureTestObject<Cubemap>());
        EXPECT_TRUE(cube->InitTexture(size, size, 4, flags));
        Fill(*cube, seed);
        return cube;
    }
    // Covers every image and mip, and takes cubemaps as well. Bytes step by 7 and wrap at 256:
    // seed 3 at index 40 gives 283, stored as 27. Two textures filled from different seeds differ
    // at each byte with the same index, so a copy that did nothing is noticed.
    static void Fill(Texture2D& texture, uint8_t seed)
    {
        SharedTextureData* data = texture.GetSharedTextureData();
        for (uint64_t i = 0; i < data->GetImagesSize(); ++i)
            data->GetData()[i] = uint8_t(seed + i * 7);
    }
    // Size and format must be set before Awake. Format 1 gives a target the copy functions treat
    // as a depth resource, format 0 a colour one.
    RenderTexture* MakeTarget(int32_t width, int32_t height, int32_t colorFormat)
    {
        RenderTexture* texture = Keep(NewTextureTestObject<RenderTexture>());
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(colorFormat);
        texture->Awake();
        return texture;
    }
    // An image is one face together with its mips, so face n starts n image sizes into the data.
    // The pointer is borrowed from the texture and is good while the texture keeps its pixel data.
    static const uint8_t* Image(Texture2D& texture, int32_t image)
    {
        const SharedTextureData* data = texture.GetSharedTextureData();
        return data->GetData() + uint64_t(image) * data->m_ImageSize;
    }

    std::vector<Texture*> m_Textures;
};
} // namespace

TEST_F(TextureCopyTest, EachCheckStopsTheOperationWithItsMessageInOrder)
{
    // This pair agrees in type, size, mips and format, so a case that uses both fails only through
    // the argument it gets wrong.
    Texture2D* a = Make2D(8, 8);
    Texture2D* b = Make2D(8, 8);
    Texture2D* small = Make2D(4, 4);
    // Same size as a but with levels 8, 4, 2 and 1, so the mip count check is the first to object.
    Texture2D* mips = Make2D(8, 8, 4, kTexInitMipChain);
    // Three bytes per texel make 8 * 8 * 3 = 192 bytes against 256 for a. Only the data size check
    // can tell the two apart.
    Texture2D* rgb = Make2D(8, 8, 3);
    // Format 1 has no render texture format to convert through, which is what "C4" needs.
    Texture2D* alpha = Make2D(8, 8, 1);
    Cubemap* cube = MakeCube(8);
    RenderTexture* target = MakeTarget(8, 8, 0);
    RenderTexture* depth = MakeTarget(8, 8, 1);
    // Format 10 is stored in 4x4 blocks. At 16x16 there is room for regions that lie inside the
    // texture yet off the block grid, so the bounds checks pass and the block check answers.
    Texture2D* dxt = Make2D(16, 16, 10);
    Texture2D* otherDxt = Make2D(16, 16, 10);
    Texture2D* wideRGBA = Make2D(16, 16);
    // Two separate volumes of one size: the mismatch checks find nothing, and the conversion is
    // refused for the texture type itself.
    Texture3D* volume = Keep(NewTextureTestObject<Texture3D>());
    Texture3D* otherVolume = Keep(NewTextureTestObject<Texture3D>());
    ASSERT_TRUE(volume->InitTexture(4, 4, 4, 4, false));
    ASSERT_TRUE(otherVolume->InitTexture(4, 4, 4, 4, false));
    const int32_t none = 0;
    struct Case
    {
        const char* call;
        // Deferred, so that the call runs inside the loop with its own log capture, not while the
        // table is being built.
        std::function<bool()> run;
        std::string message;
        // The object the message is logged against. That is the destination when its mip or
        // element index is at fault, otherwise the source, and 0 when the message names no object.
        int32_t object;
    };
    // Many cases break more than one rule, and the message shows which check comes first. A null
    // source with a render texture destination reports the destination, for instance. In "M16
    // wrapping" 4 + 2147483647 does not fit 32 signed bits, so a bounds test on a wrapped sum
    // would let it pass. In "M17" 6 + 4 = 10 exceeds the width of 8. In "blocks, source size" the
    // width 6 is no multiple of 4, and 4 + 6 = 10 does not reach the edge at 16.
    const Case cases[] = {
        {"M1", [&] { return CopyTexture(nullptr, b); }, "Graphics.CopyTexture called with null source texture", none},
        {"M2", [&] { return CopyTexture(a, nullptr); }, "Graphics.CopyTexture called with null destination texture", none},
        {"M8", [&] { return CopyTexture(a, cube); }, "Graphics.CopyTexture called with mismatching texture types (src=2 dst=4)",
            a->GetInstanceID()},
        {"M9", [&] { return CopyTexture(a, small); },
            "Graphics.CopyTexture called with mismatching texture sizes (src 8x8x1 dst 4x4x1)", a->GetInstanceID()},
        {"M10", [&] { return CopyTexture(a, mips); }, "Graphics.CopyTexture called with mismatching mip counts (src 1 dst 4)",
            a->GetInstanceID()},
        // Only after the type, size and mip checks.
        {"M11 small", [&] { return CopyTexture(small, small); },
            "Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture.", small->GetInstanceID()},
        {"M12", [&] { return CopyTexture(a, rgb); },
            "Graphics.CopyTexture called with mismatching texture data sizes, perhaps formats are incompatible? (srcsize=256 dstsize=192)",
            a->GetInstanceID()},
        {"M3", [&] { return CopyTextureSlice(a, 0, 1, b, 0, 0); },
            "Graphics.CopyTexture called with invalid source mip level (got 1, have 1 mips)", a->GetInstanceID()},
        {"M4", [&] { return CopyTextureSlice(a, 0, 0, b, 0, -1); },
            "Graphics.CopyTexture called with invalid destination mip level (got -1, have 1 mips)", b->GetInstanceID()},
        {"M5", [&] { return CopyTextureSlice(a, 1, 0, b, 0, 0); },
            "Graphics.CopyTexture called with invalid source element index (got 1, have 1 elements/layers)", a->GetInstanceID()},
        {"M6", [&] { return CopyTextureSlice(a, 0, 0, cube, 6, 0); },
            "Graphics.CopyTexture called with invalid destination element index (got 6, have 6 elements/layers)", cube->GetInstanceID()},
        {"M7", [&] { return CopyTextureSlice(cube, 2, 0, cube, 2, 0); },
            "Graphics.CopyTexture called with identical source and destination element (srcElement 2, srcMip 0, dstElement 2, dstMip 0).",
            cube->GetInstanceID()},
        {"M13", [&] { return CopyTextureSlice(a, 0, 0, small, 0, 0); },
            "Graphics.CopyTexture called with mismatching sizes (src 8x8 dst 4x4)", a->GetInstanceID()},
        {"M14", [&] { return CopyTextureSlice(a, 0, 0, rgb, 0, 0); },
            "Graphics.CopyTexture called with mismatching mip data sizes, perhaps formats are incompatible? (srcsize=256 dstsize=192)",
            a->GetInstanceID()},
        {"M10 all mips", [&] { return CopyTextureSliceAllMips(a, 0, mips, 0); },
            "Graphics.CopyTexture called with mismatching mip counts (src 1 dst 4)", a->GetInstanceID()},
        {"M7 all mips", [&] { return CopyTextureSliceAllMips(cube, 1, cube, 1); },
            "Graphics.CopyTexture called with identical source and destination element (srcElement 1, srcMip 0, dstElement 1, dstMip 0).",
            cube->GetInstanceID()},
        {"M15", [&] { return CopyTextureRegion(a, 0, 0, 0, 0, 2, -2, b, 0, 0, 1, 1); },
            "Graphics.CopyTexture called with negative region coordinate or size (srcX 0, srcY 0, srcWidth 2, srcHeight -2, dstX 1, dstY 1)",
            a->GetInstanceID()},
        {"M16", [&] { return CopyTextureRegion(a, 0, 0, 9, 0, 0, 0, b, 0, 0, 0, 0); },
            "Graphics.CopyTexture called with region not fitting in source element (srcX 9, srcY 0, srcWidth 0, srcHeight 0, srcMip 0)",
            a->GetInstanceID()},
        {"M16 wrapping", [&] { return CopyTextureRegion(a, 0, 0, 4, 0, 2147483647, 1, b, 0, 0, 0, 0); },
            "Graphics.CopyTexture called with region not fitting in source element (srcX 4, srcY 0, srcWidth 2147483647, srcHeight 1, srcMip 0)",
            a->GetInstanceID()},
        {"M17", [&] { return CopyTextureRegion(a, 0, 0, 0, 0, 4, 4, b, 0, 0, 6, 0); },
            "Graphics.CopyTexture called with region not fitting in destination element (dstX 6, dstY 0, srcWidth 4, srcHeight 4, dstMip 0)",
            a->GetInstanceID()},
        // A block-compressed region copies whole blocks: offsets and sizes are multiples
        // of the block, or the size reaches the mip's edge.
        {"blocks, source", [&] { return CopyTextureRegion(dxt, 0, 0, 1, 1, 3, 3, otherDxt, 0, 0, 2, 2); },
            "Graphics.CopyTexture called with region not on the 4x4 blocks of the source's compressed format (srcX 1, srcY 1, srcWidth 3, srcHeight 3, srcMip 0)",
            dxt->GetInstanceID()},
        {"blocks, source size", [&] { return CopyTextureRegion(dxt, 0, 0, 4, 0, 6, 4, otherDxt, 0, 0, 0, 0); },
            "Graphics.CopyTexture called with region not on the 4x4 blocks of the source's compressed format (srcX 4, srcY 0, srcWidth 6, srcHeight 4, srcMip 0)",
            dxt->GetInstanceID()},
        {"blocks, destination", [&] { return CopyTextureRegion(dxt, 0, 0, 4, 4, 8, 8, otherDxt, 0, 0, 2, 4); },
            "Graphics.CopyTexture called with region not on the 4x4 blocks of the destination's compressed format (dstX 2, dstY 4, srcWidth 8, srcHeight 8, dstMip 0)",
            dxt->GetInstanceID()},
        {"blocks, destination only compressed", [&] { return CopyTextureRegion(wideRGBA, 0, 0, 0, 0, 4, 4, otherDxt, 0, 0, 6, 4); },
            "Graphics.CopyTexture called with region not on the 4x4 blocks of the destination's compressed format (dstX 6, dstY 4, srcWidth 4, srcHeight 4, dstMip 0)",
            wideRGBA->GetInstanceID()},
        {"M20", [&] { return CopyTextureRegion(depth, 0, 0, 0, 0, 4, 4, target, 0, 0, 0, 0); },
            "Graphics.CopyTexture called with depth resource with region not fitting whole subresource", depth->GetInstanceID()},
        {"C1",
            [&] {
                // Clears only bit 0x10. It is set again before the lambda returns, because the
                // conversion cases after this one must get past the capability check.
                GetGraphicsCaps().copyTextureSupport = 0xF;
                const bool result = ConvertTexture(a, b);
                GetGraphicsCaps().copyTextureSupport = 0x1F;
                return result;
            },
            "Graphics.ConvertTexture is not supported on the target device.", none},
        {"M1 both null", [&] { return ConvertTexture(nullptr, nullptr); }, "Graphics.CopyTexture called with null source texture", none},
        {"M2 convert", [&] { return ConvertTexture(a, nullptr); }, "Graphics.CopyTexture called with null destination texture", none},
        {"C2 null source", [&] { return ConvertTexture(nullptr, target); },
            "Graphics.ConvertTexture called with a RenderTexture destination.  Please use Graphics.Blit instead.", none},
        {"C2", [&] { return ConvertTextureSlice(a, 0, target, 0); },
            "Graphics.ConvertTexture called with a RenderTexture destination.  Please use Graphics.Blit instead.", a->GetInstanceID()},
        {"M1 convert", [&] { return ConvertTextureSlice(nullptr, 0, b, 0); }, "Graphics.CopyTexture called with null source texture", none},
        {"C3", [&] { return ConvertTexture(a, cube); }, "Graphics.ConvertTexture called with mismatched texture types (src=2 dst=4)",
            a->GetInstanceID()},
        {"C4", [&] { return ConvertTexture(a, alpha); },
            "Unsupported destination format in Graphics.ConvertTexture (1). This is likely because the device does not support this format as a rendertarget format.",
            a->GetInstanceID()},
        {"C5 volume", [&] { return ConvertTexture(volume, otherVolume); },
            "Graphics.ConvertTexture called with unsupported source and destination texture types (src=3 dst=3)", volume->GetInstanceID()},
        {"C5 cube into 2D", [&] { return ConvertTextureSlice(cube, 3, b, 0); },
            "Graphics.ConvertTexture called with unsupported source and destination texture types (src=4 dst=2)", cube->GetInstanceID()},
    };
    // A snapshot of b, 8 * 8 * 4 = 256 bytes, taken before the first case and compared once after
    // the last.
    const std::vector<uint8_t> bBytes(Image(*b, 0), Image(*b, 0) + 256);
    for (const Case& c : cases)
    {
        // A fresh capture per case, so index 0 below is the first message of this call and not one
        // left from an earlier case.
        TextureLogCapture log;
        EXPECT_FALSE(c.run()) << c.call;
        // The lines below index element 0, so an empty log has to stop the test here.
        ASSERT_FALSE(log.Messages().empty()) << c.call;
        EXPECT_EQ(c.message, log.Messages()[0]) << c.call;
        EXPECT_EQ(c.object, log.Objects()[0]) << c.call;
        EXPECT_EQ(1, log.Modes()[0]) << c.call << ": an error";
        EXPECT_TRUE(device->copies.empty()) << c.call;
        // A conversion that fails after taking a temporary must still give it back.
        EXPECT_EQ(0u, GetRenderBufferManagerPtr()->GetTakenCount()) << c.call << ": nothing kept from the pool";
        // Keeps one unexpected copy from failing the cases that follow as well.
        device->copies.clear();
    }
    EXPECT_EQ(0, memcmp(bBytes.data(), Image(*b, 0), bBytes.size())) << "no failed check wrote the readable copy";
}

TEST_F(TextureCopyTest, AWholeCopyKeepsTheReadableCopiesInStepThenCopiesOnTheDevice)
{
    // Every face of a cubemap, not only the first.
    Cubemap* from = MakeCube(8, kTexInitNone, 3);
    // The seeds 3 and 90 make the cubes differ throughout before the copy.
    Cubemap* to = MakeCube(8, kTexInitNone, 90);
    ASSERT_TRUE(CopyTexture(from, to));
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(0, memcmp(Image(*from, face), Image(*to, face), 256)) << "face " << face;
    // The whole cube goes to the device as one "full" copy, not as one call per face.
    ASSERT_EQ(1u, device->copies.size());
    EXPECT_EQ("full", device->copies[0].kind);
    EXPECT_EQ(from->GetTextureID(), device->copies[0].source);
    EXPECT_EQ(to->GetTextureID(), device->copies[0].destination);

    // Equal data sizes copy the bytes unconverted, whatever the formats.
    Texture2D* rgba = Make2D(8, 8, 4, kTexInitNone, 1);
    // Formats 4 and 5 both take four bytes per texel, so the size check passes. The raw bytes are
    // expected to match, which means the channel order is not translated.
    Texture2D* argb = Make2D(8, 8, 5, kTexInitNone, 50);
    ASSERT_TRUE(CopyTexture(rgba, argb));
    EXPECT_EQ(0, memcmp(Image(*rgba, 0), Image(*argb, 0), 256));

    // A destination without a CPU copy is copied on the device only.
    Texture2D* gpuOnly = Make2D(8, 8, 4);
    gpuOnly->SetIsReadable(false);
    // The CPU copy is dropped during this upload, and only because the texture was marked
    // unreadable first. The ASSERT below confirms it, since the rest of the test depends on it.
    gpuOnly->UploadTexture(false);
    ASSERT_FALSE(gpuOnly->HasPixelData());
    device->copies.clear();
    EXPECT_TRUE(CopyTexture(rgba, gpuOnly));
    EXPECT_EQ(1u, device->copies.size());
    // The other direction: a source without CPU data also succeeds and adds a second device copy.
    // The list was not cleared in between, hence the count of 2.
    EXPECT_TRUE(CopyTexture(gpuOnly, argb));
    EXPECT_EQ(2u, device->copies.size());
}

TEST_F(TextureCopyTest, SliceCopiesMoveOneLevelOrEveryLevelOfOneElement)
{
    Cubemap* from = MakeCube(8, kTexInitMipChain, 5);
    Cubemap* to = MakeCube(8, kTexInitMipChain, 77);
    // 8, 4, 2 and 1 texels. The mip counts and the loop below rely on these four levels.
    ASSERT_EQ(4, from->GetMipmapCount());
    const uint64_t level2 = from->GetSharedTextureData()->GetMipOffset(2);
    ASSERT_TRUE(CopyTextureSlice(from, 3, 2, to, 5, 2));
    // Level 2 is 8 >> 2 = 2 texels wide, so 2 * 2 texels of 4 bytes are compared, 16 in total, at
    // the same offset inside face 3 and face 5.
    EXPECT_EQ(0, memcmp(Image(*from, 3) + level2, Image(*to, 5) + level2, 4 * 2 * 2));
    EXPECT_NE(0, memcmp(Image(*from, 3), Image(*to, 5), 4 * 8 * 8)) << "level 0 stays";
    ASSERT_EQ(1u, device->copies.size());
    // Refers into the device's list, so it must not be used once the list is cleared further down.
    const RecordingTextureDevice::Copy& slice = device->copies[0];
    EXPECT_EQ("slice", slice.kind);
    EXPECT_EQ(3, slice.sourceElement);
    EXPECT_EQ(2, slice.sourceMip);
    // The device is told the full mip count of both textures along with the single level to copy.
    EXPECT_EQ(4, slice.sourceMipCount);
    EXPECT_EQ(5, slice.destinationElement);
    EXPECT_EQ(2, slice.destinationMip);
    EXPECT_EQ(4, slice.destinationMipCount);

    device->copies.clear();
    ASSERT_TRUE(CopyTextureSliceAllMips(from, 1, to, 0));
    // The image size spans the whole mip chain, so this one comparison covers all four levels of
    // the face.
    EXPECT_EQ(0, memcmp(Image(*from, 1), Image(*to, 0), size_t(from->GetSharedTextureData()->m_ImageSize)));
    // The device gets one slice copy per level, from the largest down.
    ASSERT_EQ(4u, device->copies.size());
    for (int mip = 0; mip < 4; ++mip)
        EXPECT_EQ(mip, device->copies[size_t(mip)].sourceMip);
}

TEST_F(TextureCopyTest, RegionCopiesConvertReadableTexelsAndKeepToTheirBounds)
{
    Texture2D* rgba = Make2D(8, 8, 4, kTexInitNone, 0);
    ImageReference level;
    ASSERT_TRUE(rgba->GetWritableImageReference(level, 0, 0));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // Red and green encode the texel's own position, so a copied texel tells where it came
            // from. The largest value is 7 * 10 = 70, well inside a byte.
            texel[0] = uint8_t(x * 10);
            texel[1] = uint8_t(y * 10);
            texel[2] = 200;
            texel[3] = 255;
        }
    Texture2D* rgb = Make2D(8, 8, 3, kTexInitNone, 0);
    // Starts from zero, so any texel written outside the rectangle shows up.
    memset(rgb->GetSharedTextureData()->GetData(), 0, 8 * 8 * 3);
    // Takes 3 x 2 texels from (2, 1) to (4, 5) and drops alpha on the way. Unlike a whole copy, a
    // region converts between formats, so 4 byte and 3 byte texels may be mixed.
    ASSERT_TRUE(CopyTextureRegion(rgba, 0, 0, 2, 1, 3, 2, rgb, 0, 0, 4, 5));
    const uint8_t* rgbBytes = Image(*rgb, 0);
    const auto texel = [&](int x, int y) { return std::vector<int>{rgbBytes[(y * 8 + x) * 3], rgbBytes[(y * 8 + x) * 3 + 1], rgbBytes[(y * 8 + x) * 3 + 2]}; };
    EXPECT_EQ((std::vector<int>{20, 10, 200}), texel(4, 5));
    // Destination (6, 6) is offset (2, 1) in the rectangle, so it comes from source (4, 2), which
    // holds 40 and 20. The two checks after it sit just right of column 6 and just above row 6.
    EXPECT_EQ((std::vector<int>{40, 20, 200}), texel(6, 6));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), texel(7, 6)) << "outside the rectangle";
    EXPECT_EQ((std::vector<int>{0, 0, 0}), texel(4, 7));
    ASSERT_EQ(1u, device->copies.size());
    const RecordingTextureDevice::Copy& region = device->copies[0];
    EXPECT_EQ("region", region.kind);
    EXPECT_EQ((std::vector<int>{2, 1, 3, 2, 4, 5}),
        (std::vector<int>{region.x, region.y, region.width, region.height, region.destinationX, region.destinationY}));

    // The bound itself passes with an empty rectangle.
    EXPECT_TRUE(CopyTextureRegion(rgba, 0, 0, 8, 8, 0, 0, rgb, 0, 0, 8, 8));

    // Compressed formats warn and copy on the device only.
    Texture2D* dxt = Make2D(8, 8, 10);
    Texture2D* otherDxt = Make2D(8, 8, 10, kTexInitNone, 9);
    // 8 x 8 texels are four 4x4 blocks, 32 bytes in this format.
    const std::vector<uint8_t> before(Image(*otherDxt, 0), Image(*otherDxt, 0) + 32);
    device->copies.clear();
    // Created after the textures, so the single message counted below must come from the copy.
    TextureLogCapture log;
    EXPECT_TRUE(CopyTextureRegion(dxt, 0, 0, 0, 0, 4, 4, otherDxt, 0, 0, 4, 4));
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ("Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (source texture format 10)",
        log.Messages()[0]);
    // Not the 1 that refused calls log with: this message accompanies a copy that succeeds.
    EXPECT_EQ(0x200, log.Modes()[0]);
    EXPECT_EQ(0, memcmp(before.data(), Image(*otherDxt, 0), before.size()));
    EXPECT_EQ(1u, device->copies.size());

    // Whole blocks, and a size reaching the mip's edge, are copied: 8 x 8 texels from
    // (4, 4) to (4, 8), and the 2 x 2 last mips of 16 x 16 textures whole.
    Texture2D* wide = Make2D(16, 16, 10, kTexInitMipChain);
    Texture2D* otherWide = Make2D(16, 16, 10, kTexInitMipChain, 9);
    device->copies.clear();
    EXPECT_TRUE(CopyTextureRegion(wide, 0, 0, 4, 4, 8, 8, otherWide, 0, 0, 4, 8));
    // Mip 3 of a 16 texel texture is 16 >> 3 = 2 texels wide. A size of 2 is no multiple of 4 but
    // ends at the mip's edge, so it counts as whole blocks.
    EXPECT_TRUE(CopyTextureRegion(wide, 0, 3, 0, 0, 2, 2, otherWide, 0, 3, 0, 0));
    // 12 + 4 = 16 reaches the source's edge, and the destination is the opposite corner.
    EXPECT_TRUE(CopyTextureRegion(wide, 0, 0, 12, 12, 4, 4, otherWide, 0, 0, 0, 0));
    EXPECT_EQ(3u, device->copies.size());

    // A depth source copies only whole levels, as a slice.
    RenderTexture* depth = MakeTarget(8, 8, 1);
    RenderTexture* target = MakeTarget(8, 8, 1);
    device->copies.clear();
    // The region spans the full 8 x 8 level at both ends. The same kind of source with a 4 x 4
    // region is refused in the "M20" case.
    EXPECT_TRUE(CopyTextureRegion(depth, 0, 0, 0, 0, 8, 8, target, 0, 0, 0, 0));
    ASSERT_EQ(1u, device->copies.size());
    EXPECT_EQ("slice", device->copies[0].kind);
}

TEST_F(TextureCopyTest, ConversionsCopyOutOfAPooledTargetOfTheDestinationsFormat)
{
    // The built-in blit shaders, registered by name.
    ScriptMapper* mapper = static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Installed before the conversion, since the blit materials find their shaders through this
    // manager.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* blit = MakeFixtureShader(FixtureShaderKind::BlitCopy);
    Shader* convert = MakeFixtureShader(FixtureShaderKind::ConvertTexture);
    mapper->AddShader(*blit);
    mapper->AddShader(*convert);
    // A local object rather than code at the end of the test, so an ASSERT that returns early
    // still runs the cleanup. It finishes before the fixture's TearDown removes the pool and the
    // textures.
    struct Cleanup
    {
        ~Cleanup()
        {
            // The materials are deleted while the table can still return them;
            // CleanupBlitMaterials then clears the table.
            for (int index : {kBlitMaterialCopy, kBlitMaterialConvertTexture})
                DeleteObject(GetBlitMaterial(index));
            CleanupBlitMaterials();
            // Clears the manager slot before the loop below deletes the mapper it points to.
            GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
            for (Object* object : objects)
                DeleteObject(object);
        }
        std::vector<Object*> objects;
    } cleanup{{blit, convert, mapper}};

    Texture2D* source = Make2D(8, 8);
    Texture2D* destination = Make2D(8, 8, 7);
    TextureLogCapture log;
    ASSERT_TRUE(ConvertTexture(source, destination));
    // This message would mean that the blit found no usable material, and the copy would then
    // carry nothing.
    EXPECT_EQ(0, log.Count("Unable to blit"));
    ASSERT_EQ(1u, device->copies.size());
    EXPECT_EQ("full", device->copies[0].kind);
    EXPECT_EQ(destination->GetTextureID(), device->copies[0].destination);
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    EXPECT_EQ(0u, pool.GetTakenCount());
    // One texture was taken and returned. The pool keeps it for reuse instead of deleting it,
    // which lets the next lines identify it.
    ASSERT_EQ(1u, pool.GetFreeCount());
    // The same request takes the returned texture again.
    RenderTexture* temporary = pool.GetTempBufferFromFlags(8, 8, 0, 4, 2, 1, 1, 0);
    // Format 4 in the request is the render texture format that texture format 7 maps to. Getting
    // the same texture back shows that the conversion had asked for that size and format.
    ASSERT_NE(nullptr, temporary);
    EXPECT_EQ(device->copies[0].source, temporary->GetTextureID()) << "RGB565 renders through its render-texture format";
    EXPECT_EQ(0u, temporary->GetFlags() & kRTFlagAutoGenerateMips);
    // Taken by the test itself, so it must be returned before the taken count is checked again
    // near the end.
    pool.ReleaseTempBuffer(temporary);
    // The destination has a single level, so there was no reason to generate mips on the
    // temporary.
    EXPECT_TRUE(device->mipGenerations.empty());

    // Into face 5 of a cubemap with mips: face 3 of the pooled cube, level by level.
    Cubemap* cube = MakeCube(8, kTexInitNone, 1);
    Cubemap* mipCube = MakeCube(8, kTexInitMipChain, 2);
    device->copies.clear();
    ASSERT_TRUE(ConvertTextureSlice(cube, 3, mipCube, 5));
    // The source has one level and the destination four, so the lower levels come from one mip
    // generation on the temporary, followed by four slice copies.
    EXPECT_EQ(1u, device->mipGenerations.size());
    ASSERT_EQ(4u, device->copies.size());
    for (int mip = 0; mip < 4; ++mip)
    {
        const RecordingTextureDevice::Copy& copy = device->copies[size_t(mip)];
        EXPECT_EQ("slice", copy.kind);
        // The temporary is a cube as well, and the face drawn into it keeps the source's index.
        // The change from 3 to 5 happens only in the copy.
        EXPECT_EQ(3, copy.sourceElement);
        EXPECT_EQ(5, copy.destinationElement);
        EXPECT_EQ(mip, copy.sourceMip);
        EXPECT_EQ(4, copy.sourceMipCount);
        EXPECT_EQ(mipCube->GetTextureID(), copy.destination);
    }
    EXPECT_EQ(0u, pool.GetTakenCount());
    EXPECT_FALSE(device->sRGBWrite) << "the sRGB-write state is restored";
}

// Needs no fixture, because the mapping depends on nothing but its argument.
TEST(TextureConvertFormatTest, FormatsMapToTheirRenderTextureFormats)
{
    // Pairs of texture format and expected render texture format. Formats 3, 4 and 5 share result
    // 0, so several sources may map to one target. Result 28 stands for formats without a
    // counterpart, such as 1, which ConvertTexture refuses in the "C4" case, the block-compressed
    // 10, and the out of range -1.
    const int32_t expected[][2] = {{2, 5}, {3, 0}, {4, 0}, {5, 0}, {6, 2}, {7, 4}, {13, 5}, {15, 15}, {16, 13}, {17, 2}, {18, 14}, {19, 12},
        {20, 11}, {62, 25}, {63, 16}, {1, 28}, {10, 28}, {14, 28}, {64, 28}, {-1, 28}};
    for (const auto& pair : expected)
        EXPECT_EQ(pair[1], GetConvertRenderTextureFormat(pair[0])) << pair[0];
}

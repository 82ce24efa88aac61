/*
 * Checks how the GL device stores, uploads, copies, shares and frees textures. Tests on
 * FakeTextureTest run a device over a recording fake and judge it by the GL calls it sent, which
 * lets them pretend to other versions, extensions and limits. Tests on RealTextureTest use a real
 * context and judge by texels or bindings read back from GL. Both go from a TextureID through the
 * device to the record that FindGLTexture returns. Caps, contexts and the texture map outlive a
 * test, so the order of set-up and clean-up matters.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

#include "platform/linux/WindowSystemCalls.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
constexpr int kTextureFormatBGRA32 = 14;

// Runs a device with no driver behind it. A test first sets the fake's version, extensions and
// limits, then calls Create, then reads the recorded calls.
class FakeTextureTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        // No window system stands behind m_Context, so activation is replaced by a stub that
        // reports success for whatever context it is given.
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
    }
    void TearDown() override
    {
        // The texture's record lives in the process-wide texture map, which a later
        // test of the same process may free along with a device: deleted here, it
        // never outlives the map.
        if (m_Device != nullptr)
            m_Device->DeleteTexture(m_Texture);
        // The device goes while the fake and the master context are still in place, because
        // destroying it may still make GL calls.
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
    // Makes the device and one texture id. The assertion leaves only this helper when creation
    // fails, not the calling test. The record is cleared last, so a test's counts leave out the
    // calls of device creation.
    void Create(GfxRendererId renderer)
    {
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(renderer, 0));
        ASSERT_NE(m_Device, nullptr);
        m_Texture = m_Device->CreateTextureID();
        fake.ClearCalls();
    }

    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
    TextureID m_Texture = 0;
};

// A 512 x 512 chain of 10 levels runs 512, 256, 128, 64, 32, 16, 8, 4, 2, 1. DXT5 blocks are 4 x 4
// texels, so the last two levels are smaller than a block and 10 - 2 = 8 remain.
TEST_F(FakeTextureTest, BlockFormatStorageDropsTheLevelsSmallerThanABlock)
{
    Create(kGfxRendererOpenGLCore);
    const GraphicsFormat format = GetGraphicsFormat(kTextureFormatDXT5, 0);
    const std::vector<uint8_t> data(size_t(ComputeMipChainSize(512, 512, 1, format, 10, 1, false)));
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, data.data(), data.size(), 512, 512, kTextureFormatDXT5, 10, 0, 0);
    const GLTextureObject* object = FindGLTexture(m_Texture);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mipCount, 8u);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args[1], 8);
    EXPECT_EQ(fake.Count("glCompressedTexSubImage2D"), 8u);
    // A single level is kept for a block format, and a format without blocks keeps all 10 levels,
    // since even 1 x 1 holds a whole texel.
    EXPECT_EQ(GetStorageMipCount(format, 1), 1u);
    EXPECT_EQ(GetStorageMipCount(GetGraphicsFormat(kTextureFormatRGBA32, 0), 10), 10u);
    m_Device->DeleteTexture(m_Texture);
    EXPECT_EQ(FindGLTexture(m_Texture), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
}

// Where the driver allows levels smaller than a block the storage holds the whole
// requested chain; the levels recorded and uploaded stay those down to the block.
TEST_F(FakeTextureTest, StorageHoldsTheLevelsBelowABlockWhereTheDriverAllowsThem)
{
    for (bool allowed : {false, true})
    {
        Create(kGfxRendererOpenGLCore);
        GetGraphicsCaps().allowsMipLevelsBelowBlockSize = allowed;
        const GraphicsFormat format = GetGraphicsFormat(kTextureFormatDXT5, 0);
        const std::vector<uint8_t> data(size_t(ComputeMipChainSize(512, 512, 1, format, 10, 1, false)));
        m_Device->UploadTexture2D(m_Texture, kTexDim2D, data.data(), data.size(), 512, 512, kTextureFormatDXT5, 10, 0, 0);
        const GLTextureObject* object = FindGLTexture(m_Texture);
        ASSERT_NE(object, nullptr) << allowed;
        EXPECT_EQ(object->mipCount, 8u) << allowed;
        ASSERT_NE(fake.Last("glTexStorage2D"), nullptr) << allowed;
        // Only the storage differs: levels 8 and 9 (2 x 2 and 1 x 1) are reserved when allowed but
        // get no data, so mipCount and the upload count stay 8.
        EXPECT_EQ(fake.Last("glTexStorage2D")->args[1], allowed ? 10 : 8) << allowed;
        EXPECT_EQ(fake.Count("glCompressedTexSubImage2D"), 8u) << allowed;
        GetGraphicsCaps().allowsMipLevelsBelowBlockSize = false;
        m_Device->DeleteTexture(m_Texture);
        QuarnDelete(m_Device, kMemGfxDevice);
        // TearDown looks at this pointer before it deletes the texture, so after the last pass it
        // must not name the deleted device.
        m_Device = nullptr;
    }
}

// Without immutable storage each level is defined by its own call, so the levels below a block are
// not dropped: all 10 are recorded and sent, down to 1 x 1.
TEST_F(FakeTextureTest, WithoutImmutableStorageEveryLevelIsKept)
{
    // The fake has to answer as an ES 2.0 driver before Create, because the caps checked below are
    // settled once the device is made.
    fake.major = 2;
    fake.minor = 0;
    fake.version = "OpenGL ES 2.0 X";
    fake.extensionString = "GL_EXT_texture_compression_s3tc";
    Create(kGfxRendererOpenGLES20);
    ASSERT_FALSE(GetGLCaps().hasTextureStorage);
    const GraphicsFormat format = GetGraphicsFormat(kTextureFormatDXT5, 0);
    const std::vector<uint8_t> data(size_t(ComputeMipChainSize(512, 512, 1, format, 10, 1, false)));
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, data.data(), data.size(), 512, 512, kTextureFormatDXT5, 10, 0, 0);
    EXPECT_EQ(FindGLTexture(m_Texture)->mipCount, 10u);
    EXPECT_EQ(fake.Count("glCompressedTexImage2D"), 10u);
    EXPECT_EQ(fake.Count("glTexStorage2D"), 0u);
}

// Immutable storage keeps its size for ever: a re-upload of another shape must not
// write into it.
TEST_F(FakeTextureTest, ReuploadOfAnotherShapeMakesANewTexture)
{
    Create(kGfxRendererOpenGLCore);
    std::vector<uint8_t> pixels(16 * 16 * 4, 7);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, kTextureFormatRGBA32, 1, 0, 0);
    const uint32_t first = FindGLTexture(m_Texture)->name;
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(FindGLTexture(m_Texture)->name, first);
    EXPECT_EQ(fake.Count("glTexStorage2D"), 1u);
    // Now 8 x 4, read from the first 128 bytes of the same buffer. The 16 x 16 storage cannot
    // shrink, so a new name takes over and the old one is deleted.
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), 8 * 4 * 4, 8, 4, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_NE(FindGLTexture(m_Texture)->name, first);
    EXPECT_EQ(fake.Count("glTexStorage2D"), 2u);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args, (std::vector<double>{0x0DE1, 1, 0x8058, 8, 4}));
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
    EXPECT_EQ(FindGLTexture(m_Texture)->width, 8);
    m_Device->DeleteTexture(m_Texture);
}

// Runs the device on a real driver. The base opens the context in SetUp; each test then makes its
// own device and deletes or releases its texture before it ends.
class RealTextureTest : public RealGLTest
{
protected:
    void TearDown() override
    {
        // The device needs its context while it is destroyed, so it goes before the base closes
        // the context.
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    // Returns level 0 of m_Texture, four bytes per texel, or an empty vector when the texture or
    // glGetTexImage is not found, which fails the comparison. The size must be that of level 0:
    // glGetTexImage is told no buffer size and writes the whole level.
    std::vector<uint8_t> ReadBack(int width, int height)
    {
        typedef void (*GetTexImage)(unsigned, int, unsigned, unsigned, void*);
        auto getTexImage = reinterpret_cast<GetTexImage>(GetGLProcAddress("glGetTexImage"));
        const GLTextureObject* object = FindGLTexture(m_Texture);
        // Filled with 0xCD so that texels GL did not write show up as a mismatch rather than as
        // plausible zeros.
        std::vector<uint8_t> pixels(size_t(width * height * 4), 0xCD);
        if (object == nullptr || getTexImage == nullptr)
            return {};
        // Bound through the call layer, not by a raw GL call, so that the layer's record of unit 0
        // stays true for the uploads that follow.
        m_Device->GetCallLayer().SetActiveTextureUnit(0);
        m_Device->GetCallLayer().BindTexture(object->name, object->target);
        getTexImage(0x0DE1, 0, 0x1908, 0x1401, pixels.data());
        return pixels;
    }
    GfxDeviceGLES* m_Device = nullptr;
    TextureID m_Texture = 0;
};

TEST_F(RealTextureTest, UploadsReadBackByteExactAlsoAfterAResize)
{
    m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(m_Device, nullptr);
    m_Texture = m_Device->CreateTextureID();
    std::vector<uint8_t> pixels(16 * 16 * 4);
    // Neighbouring bytes differ by 7 and wrap at 256 (byte 36 is 255, byte 37 is 6), so a shifted
    // row or a swapped channel changes the result.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 3);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(ReadBack(16, 16), pixels);

    std::vector<uint8_t> small(8 * 4 * 4);
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = uint8_t(255 - i);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, small.data(), small.size(), 8, 4, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(ReadBack(8, 4), small);

    const uint8_t patch[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Writes 2 x 2 texels at x 2, y 1. In the 8-wide image the patch rows start at bytes (1 * 8 +
    // 2) * 4 = 40 and (2 * 8 + 2) * 4 = 72; all other bytes must stay.
    m_Device->UploadTextureSubData2D(m_Texture, patch, sizeof(patch), 0, 2, 1, 2, 2, kTextureFormatRGBA32, 0);
    std::vector<uint8_t> expected = small;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 8; ++i)
            expected[size_t(((1 + row) * 8 + 2) * 4 + i)] = patch[row * 8 + i];
    EXPECT_EQ(ReadBack(8, 4), expected);
    m_Device->DeleteTexture(m_Texture);
}

// A texture taken over from its native GL name may already have immutable storage:
// an upload of its shape writes the levels and asks GL for no new storage (which GL
// refuses with an error for an immutable texture).
TEST_F(RealTextureTest, ANativeTextureWithImmutableStorageIsWrittenNotReallocated)
{
    m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(m_Device, nullptr);
    GLCallLayer& layer = m_Device->GetCallLayer();
    GLuint native = 0;
    const GLFunctionTable& t = layer.Table();
    GL_CALL(t, glGenTextures)(1, &native);
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(native, GL_TEXTURE_2D);
    GL_CALL(t, glTexStorage2D)(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
    ASSERT_TRUE(layer.CheckErrors(nullptr, "", 0));

    m_Texture = m_Device->CreateTextureID();
    // Puts the GL name under the id without handing over ownership: the id is released at the end
    // and the test itself deletes the name it generated.
    m_Device->UpdateExternalTextureFromNative(m_Texture, intptr_t(native), kTexDim2D);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 5 + 1);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_TRUE(layer.CheckErrors(nullptr, "", 0));
    EXPECT_EQ(ReadBack(16, 16), pixels);
    EXPECT_EQ(FindGLTexture(m_Texture)->name, native) << "the native texture is kept";
    m_Device->ReleaseExternalTexture(m_Texture);
    GL_CALL(t, glDeleteTextures)(1, &native);
}

// A native cube map taken over for a texture id is bound as a cube map, so a draw
// samples it: GL refuses to bind a cube texture name to GL_TEXTURE_2D.
TEST_F(RealTextureTest, ANativeCubeMapIsBoundAsACubeMap)
{
    m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(m_Device, nullptr);
    GLCallLayer& layer = m_Device->GetCallLayer();
    const GLFunctionTable& t = layer.Table();
    GLuint native = 0;
    GL_CALL(t, glGenTextures)(1, &native);
    layer.SetActiveTextureUnit(0);
    // The first bind fixes a name's target for good, so this makes it a cube map.
    layer.BindTexture(native, GL_TEXTURE_CUBE_MAP);
    GL_CALL(t, glTexStorage2D)(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4, 4);
    layer.BindTexture(0, GL_TEXTURE_CUBE_MAP);
    ASSERT_TRUE(layer.CheckErrors(nullptr, "", 0));

    m_Texture = m_Device->CreateTextureID();
    m_Device->UpdateExternalTextureFromNative(m_Texture, intptr_t(native), kTexDimCube);
    // The leading 3 is the texture unit queried below. It is not unit 0, where the set-up bound
    // the cube, so the binding found there comes from SetTextures.
    const GfxTextureParam binding = {3, -1, 0, {}, m_Texture};
    m_Device->SetTextures(0, 1, &binding);
    EXPECT_TRUE(layer.CheckErrors(nullptr, "", 0));
    // GL_TEXTURE_BINDING_CUBE_MAP is read for the active unit, so unit 3 has to be selected first.
    layer.SetActiveTextureUnit(3);
    GLint bound = 0;
    GL_CALL(t, glGetIntegerv)(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(GLuint(bound), native);
    m_Device->ReleaseExternalTexture(m_Texture);
    GL_CALL(t, glDeleteTextures)(1, &native);
}

// A format the device cannot sample is stored converted to its fallback: BGRA texels
// read back as RGBA, for whole uploads and for rectangles.
TEST_F(RealTextureTest, AnUnsampleableFormatIsConvertedToItsFallback)
{
    m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(m_Device, nullptr);
    m_Texture = m_Device->CreateTextureID();
    const GraphicsFormat bgra = GetGraphicsFormat(kTextureFormatBGRA32, 0);
    ASSERT_EQ(GetGraphicsFormatDesc(bgra).fallbackFormat, GetGraphicsFormat(kTextureFormatRGBA32, 0));
    // A reference into the live caps table, so the change acts on the device already made; the old
    // value is put back at the end.
    uint32_t& bgraCaps = GetGraphicsCaps().formatCaps[bgra];
    const uint32_t savedCaps = bgraCaps;
    // Clearing this bit makes the device treat BGRA32 as not sampleable, which forces the
    // conversion even where the driver could take the format.
    bgraCaps &= ~0x2u;
    std::vector<uint8_t> pixels(8 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 5 + 1);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 8, 4, kTextureFormatBGRA32, 1, 0, 0);
    // BGRA to RGBA swaps bytes 0 and 2 of a texel: the first, 1 6 11 16, becomes 11 6 1 16.
    std::vector<uint8_t> expected = pixels;
    for (size_t i = 0; i < expected.size(); i += 4)
        std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(ReadBack(8, 4), expected);

    const uint8_t patch[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Covers x 3 to 4 in the last two rows, from bytes (2 * 8 + 3) * 4 = 76 and (3 * 8 + 3) * 4 =
    // 108. The patch is converted too: texel 1 2 3 4 is stored as 3 2 1 4.
    m_Device->UploadTextureSubData2D(m_Texture, patch, sizeof(patch), 0, 3, 2, 2, 2, kTextureFormatBGRA32, 0);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 8; i += 4)
        {
            uint8_t* texel = &expected[size_t(((2 + row) * 8 + 3) * 4 + i)];
            const uint8_t* from = &patch[row * 8 + i];
            texel[0] = from[2];
            texel[1] = from[1];
            texel[2] = from[0];
            texel[3] = from[3];
        }
    EXPECT_EQ(ReadBack(8, 4), expected);
    bgraCaps = savedCaps;
    m_Device->DeleteTexture(m_Texture);
}
}

namespace
{
// A surface cloned under a second id shares the storage; its id names the source's
// GL texture, and a later alias replaces the earlier one.
TEST_F(FakeTextureTest, SharedSurfaceAliasesTheSourceTextureAndALaterAliasReplacesIt)
{
    Create(kGfxRendererOpenGLCore);
    const TextureID sourceID = m_Device->CreateTextureID();
    RenderSurfaceBase* source = m_Device->CreateRenderColorSurface(sourceID, 16, 16, 1, 1, kTexDim2D, 0, 0);
    const TextureID aliasID = m_Device->CreateTextureID();
    RenderSurfaceBase* alias = CloneRenderSurfaceWithTextureID(*m_Device, aliasID, source);
    EXPECT_EQ(*static_cast<GLRenderSurface*>(alias)->sharedCount, 2) << "cloning shares the storage";
    ASSERT_NE(FindGLTexture(aliasID), nullptr);
    EXPECT_EQ(FindGLTexture(aliasID)->name, FindGLTexture(sourceID)->name);

    const TextureID otherID = m_Device->CreateTextureID();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    m_Device->UploadTexture2D(otherID, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTextureFormatRGBA32, 1, 0, 0);
    // Points the alias id at another texture while the cloned surface still shares the source's
    // storage; the width changes from 16 to 4 with the name.
    EXPECT_TRUE(AliasGLTexture(aliasID, otherID));
    EXPECT_EQ(FindGLTexture(aliasID)->name, FindGLTexture(otherID)->name);
    EXPECT_EQ(FindGLTexture(aliasID)->width, 4);

    // The alias goes without touching GL; the last user deletes the storage.
    fake.ClearCalls();
    // Removes the alias record, which by now names the other texture. That texture belongs to
    // otherID, so no GL name may be deleted here.
    m_Device->DestroyRenderSurface(alias);
    EXPECT_EQ(FindGLTexture(aliasID), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 0u);
    m_Device->DestroyRenderSurface(source);
    EXPECT_EQ(FindGLTexture(sourceID), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
    m_Device->DeleteTexture(otherID);
}

// Sparse textures take the driver's page size as tile size and refuse other sizes;
// the mip tail is committed at creation, a tile with data is committed and
// uploaded (clamped to the level's size), one without is decommitted.
TEST_F(FakeTextureTest, SparseTexturesCommitTilesOfTheirPageSize)
{
    fake.extensions = {"GL_ARB_sparse_texture"};
    fake.integers[0x9195] = 128;
    fake.integers[0x9196] = 64;
    fake.integers[0x91AA] = 3;
    Create(kGfxRendererOpenGLCore);
    LogCapture capture;
    int tileWidth = 0;
    int tileHeight = 0;
    // Refused, as 1000 is a multiple of neither 128 nor 64: the tile size comes back as 1 x 1 and
    // no storage is made.
    m_Device->CreateSparseTexture(m_Texture, 1000, 1000, GetGraphicsFormat(kTextureFormatRGBA32, 0), 5, tileWidth, tileHeight);
    EXPECT_EQ(tileWidth, 1);
    EXPECT_EQ(tileHeight, 1);
    EXPECT_EQ(capture.CountMessages("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is 128x64; "
                                    "trying to create texture of size 1000x1000"),
        1u);
    EXPECT_EQ(fake.Count("glTexStorage2D"), 0u);

    // 512 / 128 = 4 and 256 / 64 = 4 fit. The five levels are 512 x 256, 256 x 128, 128 x 64, 64 x
    // 32 and 32 x 16; level 3 is the first smaller than a page, so the tail starts there.
    m_Device->CreateSparseTexture(m_Texture, 512, 256, GetGraphicsFormat(kTextureFormatRGBA32, 0), 5, tileWidth, tileHeight);
    EXPECT_EQ(tileWidth, 128);
    EXPECT_EQ(tileHeight, 64);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args, (std::vector<double>{GL_TEXTURE_2D, 5, GL_RGBA8, 512, 256}));
    // The tail from level 3 on: 64 x 32.
    EXPECT_EQ(fake.Last("glTexPageCommitment")->args, (std::vector<double>{GL_TEXTURE_2D, 3, 0, 0, 0, 64, 32, 1, 1}));

    fake.ClearCalls();
    const std::vector<uint8_t> tile(128 * 64 * 4, 7);
    // Tile coordinates are turned into texels: tile 2, 1 starts at 2 * 128 = 256, 1 * 64 = 64. The
    // final 1 of the commitment's arguments means commit.
    m_Device->UploadSparseTextureTile(m_Texture, 2, 1, 0, tile.data(), tile.size(), 128 * 4);
    EXPECT_EQ(fake.Last("glTexPageCommitment")->args, (std::vector<double>{GL_TEXTURE_2D, 0, 256, 64, 0, 128, 64, 1, 1}));
    ASSERT_NE(fake.Last("glTexSubImage2D"), nullptr);
    EXPECT_EQ(std::vector<double>(fake.Last("glTexSubImage2D")->args.begin(), fake.Last("glTexSubImage2D")->args.begin() + 6),
        (std::vector<double>{GL_TEXTURE_2D, 0, 256, 64, 128, 64}));
    // Level 4 lies in the tail: 32 x 16, uploaded without a commitment.
    m_Device->UploadSparseTextureTile(m_Texture, 0, 0, 4, tile.data(), tile.size(), 128 * 4);
    // Still the one from the tile at level 0, as the tail was committed when the texture was
    // created.
    EXPECT_EQ(fake.Count("glTexPageCommitment"), 1u);
    EXPECT_EQ(fake.Last("glTexSubImage2D")->args[4], 32);
    EXPECT_EQ(fake.Last("glTexSubImage2D")->args[5], 16);
    // Null data takes a tile back: tile 1, 0 of level 1 starts at texel 128, 0 and the last
    // argument is 0 for decommit.
    m_Device->UploadSparseTextureTile(m_Texture, 1, 0, 1, nullptr, 0, 0);
    EXPECT_EQ(fake.Last("glTexPageCommitment")->args, (std::vector<double>{GL_TEXTURE_2D, 1, 128, 0, 0, 128, 64, 1, 0}));

    // Deleted: its tiles are no longer known.
    m_Device->DeleteTexture(m_Texture);
    fake.ClearCalls();
    m_Device->UploadSparseTextureTile(m_Texture, 0, 0, 0, tile.data(), tile.size(), 128 * 4);
    EXPECT_TRUE(fake.calls.empty());
}

// An image copy needs both GL textures and formats whose blocks have one size: each
// refusal is said, and nothing reaches GL.
TEST_F(FakeTextureTest, ImageCopiesNeedBothTexturesAndOneBlockSize)
{
    constexpr int kAlpha8 = 1;
    fake.extensions = {"GL_ARB_copy_image"};
    Create(kGfxRendererOpenGLCore);
    const std::vector<uint8_t> pixels(8 * 8 * 4, 5);
    const TextureID same = m_Device->CreateTextureID();
    const TextureID narrow = m_Device->CreateTextureID();
    // An id alone has no GL texture; this one gets no upload, so copies from or to it are refused.
    const TextureID missing = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 8, 8, kTextureFormatRGBA32, 1, 0, 0);
    m_Device->UploadTexture2D(same, kTexDim2D, pixels.data(), pixels.size(), 8, 8, kTextureFormatRGBA32, 1, 0, 0);
    m_Device->UploadTexture2D(narrow, kTexDim2D, pixels.data(), 8 * 8, 8, 8, kAlpha8, 1, 0, 0);
    fake.ClearCalls();
    const std::string noSource =
        "Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that is not created yet?";
    const std::string noDestination =
        "Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture that is not created yet?";
    const std::string otherGroup = "Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal formats: src=32856, "
                                   "blockSize=4 ; dst=33321, blockSize=1)";
    LogCapture capture;
    m_Device->CopyTexture(missing, m_Texture);
    m_Device->CopyTexture(m_Texture, missing);
    // Blocks of 4 bytes against blocks of 1: the whole-texture, slice and region copies each have
    // to check this, hence three messages of one text.
    m_Device->CopyTexture(m_Texture, narrow);
    m_Device->CopyTextureSlice(m_Texture, 0, 0, 1, narrow, 0, 0, 1);
    m_Device->CopyTextureRegion(m_Texture, 0, 0, 1, 0, 0, 4, 4, narrow, 0, 0, 1, 0, 0);
    EXPECT_EQ(capture.CountMessages(noSource), 1u);
    EXPECT_EQ(capture.CountMessages(noDestination), 1u);
    EXPECT_EQ(capture.CountMessages(otherGroup), 3u);
    EXPECT_EQ(fake.Count("glCopyImageSubData"), 0u);

    capture.Clear();
    m_Device->CopyTexture(m_Texture, same);
    m_Device->CopyTextureRegion(m_Texture, 0, 0, 1, 2, 2, 4, 4, same, 0, 0, 1, 0, 0);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(fake.Count("glCopyImageSubData"), 2u);
    m_Device->DeleteTexture(same);
    m_Device->DeleteTexture(narrow);
}

// A plug-in's texture update: it learns the texture's shape, may give level 0's
// pixels, which are uploaded, and hears of the end; unknown textures call nothing.
TEST_F(FakeTextureTest, ATextureUpdateCallbackFillsLevelZero)
{
    Create(kGfxRendererOpenGLCore);
    const std::vector<uint8_t> pixels(8 * 4 * 4, 9);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 8, 4, kTextureFormatRGBA32, 1, 0, 0);
    struct Seen
    {
        std::vector<int32_t> events;
        TextureUploadUpdate first = {};
    };
    // Static because the callback must convert to a plain function pointer: a lambda with captures
    // cannot, but one without may still use static locals. They outlive the test, hence the reset
    // below.
    static Seen seen;
    static std::vector<uint8_t> given(8 * 4 * 4, 3);
    seen = Seen();
    const TextureUpdateCallback callback = [](int32_t event, void* data) {
        TextureUploadUpdate* update = static_cast<TextureUploadUpdate*>(data);
        if (seen.events.empty())
            seen.first = *update;
        seen.events.push_back(event);
        if (event == kTextureUpdateEventBegin)
            update->data = given.data();
    };
    TextureUploadUpdate update = {};
    update.textureID = m_Texture;
    // Any non-null pointer would do: it lets the check on first.data show that the device clears
    // the field before the begin event.
    update.data = &update;
    fake.ClearCalls();
    m_Device->IssueTextureUpdateCallback(reinterpret_cast<void*>(callback), &update);
    EXPECT_EQ(seen.events, (std::vector<int32_t>{kTextureUpdateEventBegin, kTextureUpdateEventEnd}));
    EXPECT_EQ(seen.first.data, nullptr);
    EXPECT_EQ(seen.first.width, 8u);
    EXPECT_EQ(seen.first.height, 4u);
    EXPECT_EQ(seen.first.bytesPerPixel, 4u);
    ASSERT_NE(fake.Last("glTexSubImage2D"), nullptr);
    EXPECT_EQ(std::vector<double>(fake.Last("glTexSubImage2D")->args.begin(), fake.Last("glTexSubImage2D")->args.begin() + 6),
        (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 8, 4}));

    seen = Seen();
    // A new id without a GL texture: neither event is sent, not even the end.
    update.textureID = m_Device->CreateTextureID();
    m_Device->IssueTextureUpdateCallback(reinterpret_cast<void*>(callback), &update);
    EXPECT_TRUE(seen.events.empty());
}

// The driver workaround: one glFinish per process, before the first upload into a
// texture that already has a GL name; none without the workaround.
TEST_F(FakeTextureTest, TheFinishWorkaroundRunsOncePerProcess)
{
    struct Case
    {
        bool workaround;
        size_t finishes;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}})
    {
        Create(kGfxRendererOpenGLCore);
        // The done mark is kept for the process, so it is reset for each case; otherwise an
        // earlier upload could have used up the one finish.
        ResetGLFirstUploadFinish();
        GetGraphicsCaps().finishBeforeFirstTextureUpload = c.workaround;
        const std::vector<uint8_t> pixels(4 * 4 * 4, 1);
        // The first upload creates the GL name, so the finish comes before the second; the third
        // and the rectangle add none.
        for (int i = 0; i < 3; ++i)
            m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTextureFormatRGBA32, 1, 0, 0);
        m_Device->UploadTextureSubData2D(m_Texture, pixels.data(), pixels.size(), 0, 0, 0, 2, 2, kTextureFormatRGBA32, 0);
        EXPECT_EQ(fake.Count("glFinish"), c.finishes) << c.workaround;
        m_Device->DeleteTexture(m_Texture);
        QuarnDelete(m_Device, kMemGfxDevice);
        m_Device = nullptr;
    }
    ResetGLFirstUploadFinish();
}
}

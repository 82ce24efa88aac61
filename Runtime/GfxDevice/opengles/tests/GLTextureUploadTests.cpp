/*
 * Checks what texture uploads, sampler settings and format lookups send to GL. The fake-GL tests
 * share a fixture that owns a device and one texture id; a test uploads through them, then reads
 * the recorded calls back, comparing argument lists, call order and source pointers. Because GL
 * version and extensions are plain fields of the fake, a test sets them first and creates the
 * device afterwards. The dimension test calls lookup functions without a device, and the real-GL
 * test reads texels back to compare bytes. A separate part replaces the compressed 3D entry points
 * with functions that log mip levels.
 */
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

// Has to stand before the include: glcorearb.h declares its function prototypes only if the macro
// is already defined when the header is read.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace
{
constexpr int kTextureFormatAlpha8 = 1;

// A pointer argument as the fake records it.
template<typename T>
double Arg(T value)
{
    // The branch is chosen at compile time, so the reinterpret_cast is not instantiated for
    // integer types. A double represents integers up to 2^53 exactly, so an address below that
    // keeps its byte offset and can be compared with EXPECT_EQ.
    if constexpr (std::is_pointer_v<T>)
        return double(reinterpret_cast<uintptr_t>(value));
    else
        return double(value);
}
// Owns the device and the texture id that the fake-GL tests upload into. The device is not made in
// SetUp, because tests first choose the GL version and extensions the fake reports and then call
// Create.
class FakeTextureUploadTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        // The context here is a bare object with no window behind it, so activation is replaced by
        // a function that reports success.
        SetGLContextActivator([](const GLContext*) { return true; });
        // Has to be set before Create, since device creation fails without a master context.
        SetMasterGraphicsContext(&m_Context);
    }
    void TearDown() override
    {
        // Null when a test never called Create or has already deleted its device. The texture must
        // go first, as deleting it needs the device.
        if (m_Device != nullptr)
            m_Device->DeleteTexture(m_Texture);
        QuarnDelete(m_Device, kMemGfxDevice);
        // m_Context is a member of the fixture, so global pointers to it must be cleared before
        // the fixture object is destroyed. This comes after the device is gone, because deleting
        // the device may still need the context.
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
    // Call it after setting up the fake's version, extensions and overrides. Clearing the record
    // comes last, so the calls made while the device starts up do not count towards what a test
    // expects.
    void Create(GfxRendererId renderer = kGfxRendererOpenGLCore)
    {
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(renderer, 0));
        ASSERT_NE(m_Device, nullptr);
        m_Texture = m_Device->CreateTextureID();
        fake.ClearCalls();
    }
    // The value a texture parameter was last set to, or -1.
    double LastParameter(GLenum name) const
    {
        // The loop runs on after a match, so a later call overrides an earlier one, as it would in
        // GL. In both calls argument 0 is the target, 1 the parameter name and 2 the value. GL
        // enums are not negative, so for enum parameters -1 can only mean the parameter was not
        // set.
        double value = -1;
        for (const FakeGLCall& call : fake.calls)
            if ((call.name == "glTexParameteri" || call.name == "glTexParameterf") && call.args[1] == name)
                value = call.args[2];
        return value;
    }

    GLContext m_Context;
    GfxDeviceGLES* m_Device = nullptr;
    TextureID m_Texture = 0;
};

TEST_F(FakeTextureUploadTest, CubeFacesComeFromConsecutiveStridesInFaceOrder)
{
    Create();
    // One face with its two mips: 256 + 64 = 320 bytes. Six of them, 1920 bytes, lie back to back
    // in the source.
    const size_t face = 8 * 8 * 4 + 4 * 4 * 4;
    std::vector<uint8_t> data(face * 6);
    m_Device->UploadTextureCube(m_Texture, data.data(), data.size(), 8, kTextureFormatRGBA32, 2, 0, 0);
    const GLTextureObject* object = FindGLTexture(m_Texture);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->target, uint32_t(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(object->depth, 6);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args, (std::vector<double>{GL_TEXTURE_CUBE_MAP, 2, GL_RGBA8, 8, 8}));
    const std::vector<FakeGLCall> uploads = fake.CallsOf("glTexSubImage2D");
    // Six faces times two levels. The loop below indexes up to 11, so a wrong count has to stop
    // the test here.
    ASSERT_EQ(uploads.size(), 12u);
    const double base = Arg(data.data());
    for (int f = 0; f < 6; ++f)
    {
        // Uploads run face by face, so face f owns entries 2f and 2f + 1, and the six GL face
        // enums are consecutive. For f = 2 these are entries 4 and 5, aimed at positive Y, with
        // mip 0 read from base + 640 and mip 1 from base + 640 + 256 = base + 896. The last
        // argument of glTexSubImage2D is the source pointer.
        EXPECT_EQ(uploads[size_t(f * 2)].args[0], GL_TEXTURE_CUBE_MAP_POSITIVE_X + f);
        EXPECT_EQ(uploads[size_t(f * 2)].args.back(), base + double(face) * f);
        EXPECT_EQ(uploads[size_t(f * 2 + 1)].args[1], 1); // mip 1 follows mip 0 of the same face
        EXPECT_EQ(uploads[size_t(f * 2 + 1)].args.back(), base + double(face) * f + 8 * 8 * 4);
    }
}

// An upload into a texture that image writes changed since the last texture-update
// barrier issues that barrier first, once per write; a texture nothing wrote to, or one
// whose write a barrier already covered, uploads without one.
TEST_F(FakeTextureUploadTest, AnUploadIssuesTheTextureUpdateBarrierForImageWritesFirst)
{
    Create();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    // The full upload creates the texture's record and storage, which the partial uploads in the
    // loop then write into.
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTextureFormatRGBA32, 1, 0, 0);
    GLTextureObject* object = FindGLTexture(m_Texture);
    ASSERT_NE(object, nullptr);
    struct Case
    {
        uint64_t writtenAt; // 0: never written; barrier clock values, from 1
        bool barrier;
    };
    // The rows are a sequence and depend on their order, because the barrier state carries over
    // from one to the next. The first 1 is a new write and needs a barrier, the second 1 is
    // already covered by it, and 2 is newer than that barrier and needs another.
    const Case cases[] = {{0, false}, {1, true}, {1, false}, {2, true}, {2, false}};
    for (const Case& c : cases)
    {
        // Sets the write stamp by hand, in place of a shader writing to the texture.
        object->lastWrittenAt = c.writtenAt;
        // Drops the previous row's calls, so the counts below describe a single upload.
        fake.ClearCalls();
        m_Device->UploadTextureSubData2D(m_Texture, pixels.data(), pixels.size(), 0, 0, 0, 4, 4, kTextureFormatRGBA32, 0);
        const std::vector<FakeGLCall> barriers = fake.CallsOf("glMemoryBarrier");
        // Asserted, not just expected, because barriers[0] is read further down when a barrier is
        // due.
        ASSERT_EQ(barriers.size(), c.barrier ? 1u : 0u) << c.writtenAt;
        ASSERT_EQ(fake.Count("glTexSubImage2D"), 1u) << c.writtenAt;
        if (!c.barrier)
            continue;
        EXPECT_EQ(barriers[0].args[0], GL_TEXTURE_UPDATE_BARRIER_BIT);
        // Finds the first call of that name. Iterators into the same record compare by position,
        // so "less than" below means "issued earlier". Both names are known to be present by then,
        // as their counts were asserted.
        const auto at = [&](const char* name) {
            return std::find_if(fake.calls.begin(), fake.calls.end(), [&](const FakeGLCall& call) { return call.name == name; });
        };
        EXPECT_LT(at("glMemoryBarrier"), at("glTexSubImage2D")) << c.writtenAt;
    }
}

TEST_F(FakeTextureUploadTest, VolumeAndArrayUploadsAddressTheirSlices)
{
    Create();
    // 3D: one storage of the whole volume, each level at z 0 with its own depth.
    std::vector<uint8_t> volume(size_t(ComputeMipChainSize(4, 4, 4, 8, 3, 1, false)));
    m_Device->UploadTexture3D(m_Texture, volume.data(), volume.size(), 4, 4, 4, kTextureFormatRGBA32, 3, 0);
    EXPECT_EQ(fake.Last("glTexStorage3D")->args, (std::vector<double>{GL_TEXTURE_3D, 3, GL_RGBA8, 4, 4, 4}));
    std::vector<FakeGLCall> uploads = fake.CallsOf("glTexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    // Level 2 starts after level 0, which has 4 slices of 64 bytes, and level 1, which has 2 x 2 x
    // 2 = 8 texels of 4 bytes: 256 + 32 = 288 bytes in. Its size is 1 x 1 x 1, since depth halves
    // along with width and height in a 3D texture.
    EXPECT_EQ(uploads[2].args, (std::vector<double>{GL_TEXTURE_3D, 2, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, Arg(volume.data()) + 4 * 64 + 4 * 8}));

    // A 2D array of three slices: each slice at its own z with depth 1.
    const TextureID array = m_Device->CreateTextureID();
    // Without this the three volume uploads above would be counted along with the array's.
    fake.ClearCalls();
    std::vector<uint8_t> slices(3 * 16 * 16 * 4);
    m_Device->UploadTexture2DArray(array, slices.data(), slices.size(), 16, 16, 3, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(fake.Last("glTexStorage3D")->args, (std::vector<double>{GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 16, 16, 3}));
    uploads = fake.CallsOf("glTexSubImage3D");
    ASSERT_EQ(uploads.size(), 3u);
    // A slice is 16 * 16 * 4 = 1024 bytes, so slice 2 is written at z 2 from 2048 bytes into the
    // source. Unlike a volume's depth, the layer count is the z range and each call covers one
    // layer.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(uploads[size_t(s)].args, (std::vector<double>{GL_TEXTURE_2D_ARRAY, 0, 0, 0, double(s), 16, 16, 1, GL_RGBA,
            GL_UNSIGNED_BYTE, Arg(slices.data()) + s * 16 * 16 * 4}));
    EXPECT_EQ(FindGLTexture(array)->depth, 3);

    // Re-uploading the array with another slice count needs new immutable storage.
    const uint32_t first = FindGLTexture(array)->name;
    // Two thirds of the data, 2048 of 3072 bytes, matches the new count of two slices.
    m_Device->UploadTexture2DArray(array, slices.data(), slices.size() / 3 * 2, 16, 16, 2, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_NE(FindGLTexture(array)->name, first);
    // TearDown deletes m_Texture alone, so a test that creates another id has to delete it itself.
    m_Device->DeleteTexture(array);
}

TEST_F(FakeTextureUploadTest, SwizzleComesFromTheFormatsChannelSelectors)
{
    Create();
    // One byte per texel, 16 in all.
    std::vector<uint8_t> data(4 * 4);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, data.data(), data.size(), 4, 4, kTextureFormatAlpha8, 1, 0, 0);
    // The alpha-only format is stored as one red channel that reads as alpha.
    EXPECT_EQ(fake.Last("glTexStorage2D")->args[2], GL_R8);
    // Red, green and blue read as zero, and alpha takes the stored red channel. A shader sampling
    // the texture therefore sees (0, 0, 0, a).
    EXPECT_EQ(LastParameter(GL_TEXTURE_SWIZZLE_R), GL_ZERO);
    EXPECT_EQ(LastParameter(GL_TEXTURE_SWIZZLE_G), GL_ZERO);
    EXPECT_EQ(LastParameter(GL_TEXTURE_SWIZZLE_B), GL_ZERO);
    EXPECT_EQ(LastParameter(GL_TEXTURE_SWIZZLE_A), GL_RED);
}

TEST_F(FakeTextureUploadTest, SamplerSettingsBecomeTextureParameters)
{
    struct Case
    {
        int major, minor;
        GfxTextureParams sampler;
        // Doubles, to be compared with what LastParameter returns. A compareMode of -1 says the
        // parameter must not be sent at all.
        double minFilter, wrapS, compareMode;
    };
    // The first two rows have the same sampler and differ in GL version: 4.5 gets the mirror-once
    // wrap mode, while 4.1 falls back to plain mirrored repeat. The first and third share a filter
    // mode but not the mip flag, which turns GL_LINEAR into GL_LINEAR_MIPMAP_LINEAR. The last
    // expects no compare mode call.
    const Case cases[] = {
        // Trilinear without mips filters linearly; mirror once needs 4.4.
        {4, 5, {kTexDim2D, 2, 3, 1, 0, 1, 0.0f, false, 0, 1}, GL_LINEAR, GL_MIRROR_CLAMP_TO_EDGE, GL_NONE},
        {4, 1, {kTexDim2D, 2, 3, 1, 0, 1, 0.0f, false, 0, 1}, GL_LINEAR, GL_MIRRORED_REPEAT, GL_NONE},
        {4, 5, {kTexDim2D, 2, 0, 1, 0, 1, 0.0f, true, 0, 0}, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_COMPARE_REF_TO_TEXTURE},
        {4, 5, {kTexDim2D, 0, 1, 1, 0, 1, 0.0f, true, 0, 7}, GL_NEAREST_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, -1},
    };
    for (const Case& c : cases)
    {
        // Set before Create, so that this row's device is initialised against this version.
        fake.major = c.major;
        fake.minor = c.minor;
        Create();
        m_Device->SetTextureParams(m_Texture, kTexDim2D, &c.sampler);
        EXPECT_EQ(LastParameter(GL_TEXTURE_MIN_FILTER), c.minFilter) << c.minor;
        EXPECT_EQ(LastParameter(GL_TEXTURE_WRAP_S), c.wrapS) << c.minor;
        EXPECT_EQ(LastParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE) << c.minor;
        EXPECT_EQ(LastParameter(GL_TEXTURE_COMPARE_MODE), c.compareMode) << c.minor;
        EXPECT_EQ(LastParameter(GL_TEXTURE_MAG_FILTER), c.sampler.filterMode == 0 ? GL_NEAREST : GL_LINEAR) << c.minor;
        // Create emptied the record, so the count covers this row alone.
        EXPECT_EQ(fake.Count("glGenTextures"), 1u); // the parameters create the GL texture
        m_Device->DeleteTexture(m_Texture);
        QuarnDelete(m_Device, kMemGfxDevice);
        // The row has deleted both texture and device. Left as it was, the pointer would make
        // TearDown delete them a second time.
        m_Device = nullptr;
    }
}

TEST_F(FakeTextureUploadTest, AnisotropyIsClampedToTheDeviceMaximum)
{
    fake.extensions = {"GL_EXT_texture_filter_anisotropic"};
    // The extension and its limit are both in place before Create, so the device finds them while
    // it starts up.
    fake.integers[0x84FF] = 8; // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
    Create();
    GfxTextureParams sampler = {kTexDim2D, 1, 0, 0, 0, 16, 0.5f, false, 0, 1};
    m_Device->SetTextureParams(m_Texture, kTexDim2D, &sampler);
    // The sampler asks for 16 and the fake allows 8, so 8 is what must reach GL.
    EXPECT_EQ(LastParameter(0x84FE), 8);
    EXPECT_EQ(LastParameter(GL_TEXTURE_LOD_BIAS), 0.5);
}

// ES 3.0 samples no S3TC: the texture is decoded into its fallback format level by
// level, all levels through one buffer, with the decompression warning.
TEST_F(FakeTextureUploadTest, ACompressedFormatTheDeviceCannotSampleIsDecompressed)
{
    fake.major = 3;
    fake.minor = 0;
    fake.version = "OpenGL ES 3.0 X";
    Create(kGfxRendererOpenGLES3x);
    const GraphicsFormat source = GetGraphicsFormat(kTextureFormatDXT5, 0);
    // The expected format comes from the source format's own description. The assertion below then
    // confirms that this device really falls back to it; if DXT5 were sampleable here, no decoding
    // would take place and the rest would test nothing.
    const GraphicsFormat destination = GetGraphicsFormatDesc(source).fallbackFormat;
    ASSERT_EQ(FindSampleableFormat(source), destination);
    // Has to exist before the upload, so that the warning is captured.
    LogCapture capture;
    const std::vector<uint8_t> data(size_t(ComputeMipChainSize(16, 16, 1, source, 3, 1, false)), 0x5A);
    // Calls the upload function directly instead of going through the device, because the test
    // needs its return value. The slice stride is 0, as there is one slice.
    const size_t uploaded = UploadGLTextureLevels(m_Device->GetCallLayer(), m_Texture, GL_TEXTURE_2D, data.data(), data.size(), 0,
        16, 16, 1, source, 3);
    // The result counts decoded bytes: 1024 + 256 + 64 = 1344. DXT5 stores a 4 x 4 block in 16
    // bytes, a quarter of its RGBA size, so the input is much smaller.
    EXPECT_EQ(uploaded, size_t((16 * 16 + 8 * 8 + 4 * 4) * 4));
    ASSERT_NE(FindGLTexture(m_Texture), nullptr);
    EXPECT_EQ(FindGLTexture(m_Texture)->format, destination);
    EXPECT_EQ(FindGLTexture(m_Texture)->mipCount, 3u); // no block levels dropped in the stored format
    EXPECT_EQ(fake.Count("glCompressedTexSubImage2D") + fake.Count("glCompressedTexImage2D"), 0u);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args, (std::vector<double>{GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16}));
    const std::vector<FakeGLCall> levels = fake.CallsOf("glTexSubImage2D");
    ASSERT_EQ(levels.size(), 3u);
    for (size_t mip = 0; mip < levels.size(); ++mip)
    {
        // The arguments are target, level, x, y, width, height, format, type and pixels. Widths go
        // 16, 8, 4, and the pointer must differ from the source data, which holds undecoded
        // blocks.
        EXPECT_EQ(levels[mip].args[1], double(mip));
        EXPECT_EQ(levels[mip].args[4], double(16 >> mip));
        EXPECT_EQ(levels[mip].args[6], GL_RGBA);
        EXPECT_EQ(levels[mip].args[7], GL_UNSIGNED_BYTE);
        EXPECT_EQ(levels[mip].args[8], levels[0].args[8]); // one buffer for every level
        EXPECT_NE(levels[mip].args[8], Arg(data.data()));
    }
    bool warned = false;
    // Matches a fragment, so the text around it in the log line may vary.
    for (const std::string& line : capture.Printed())
        warned = warned || line.find("format is not supported, decompressing texture") != std::string::npos;
    EXPECT_TRUE(warned);
}

// The texture map holds the back end's records: a native texture gets a record
// naming it, and releasing it leaves the GL texture to its creator.
TEST_F(FakeTextureUploadTest, NativeTexturesAreRecordsAndReleaseDeletesNothing)
{
    Create();
    // 77 plays the part of a GL name made outside the device, which did not generate it itself.
    m_Device->UpdateExternalTextureFromNative(m_Texture, 77, kTexDim2D);
    EXPECT_EQ(m_Device->GetNativeTexturePointer(m_Texture), 77);
    ASSERT_NE(FindGLTexture(m_Texture), nullptr);
    m_Device->ReleaseExternalTexture(m_Texture);
    // The record is gone but the id remains in m_Texture, so TearDown passes an id without a
    // record to DeleteTexture.
    EXPECT_EQ(FindGLTexture(m_Texture), nullptr);
    EXPECT_EQ(m_Device->GetNativeTexturePointer(m_Texture), 0);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 0u);
}

TEST_F(FakeTextureUploadTest, FormatTableOnES2FollowsStorageAndSRGBSupport)
{
    struct Case
    {
        const char* extensions;
        uint32_t internalFormat, format;
    };
    // The internal format is the same in both rows. Only the upload format depends on GL_EXT_sRGB:
    // with it the two are equal, without it the data is sent as GL_RGBA.
    const Case cases[] = {
        {"GL_EXT_sRGB", 0x8C42, 0x8C42},
        {"", 0x8C42, GL_RGBA},
    };
    for (const Case& c : cases)
    {
        fake.major = 2;
        fake.minor = 0;
        fake.version = "OpenGL ES 2.0 X";
        fake.extensionString = c.extensions;
        // The format table is reached through an initialised call layer, so no device is created
        // and m_Device stays null.
        GLCallLayer layer;
        InitLayer(layer, kGLLevelES20);
        // The expectations below hold for a GL without texture storage, so this has to be true
        // before they mean anything.
        ASSERT_FALSE(GetGLCaps().hasTextureStorage);
        const GLFormatRecord record = GetGLFormat(4);
        EXPECT_EQ(record.internalFormat, c.internalFormat) << c.extensions;
        EXPECT_EQ(record.format, c.format) << c.extensions;
        EXPECT_EQ(record.type, uint32_t(GL_UNSIGNED_BYTE));
        // Without swizzles the alpha-only format is GL's own alpha format, never immutable.
        EXPECT_EQ(GetGLFormat(61).internalFormat, 0x1906u);
        EXPECT_FALSE(GetGLFormat(61).immutable);
        EXPECT_EQ(GetGLFormat(117).internalFormat, 0x8D64u); // ETC1 on ES 2.0
    }
    // The opposite direction, from a GL internal format back to the engine's format number.
    EXPECT_EQ(GLGraphicsFormatFromInternalFormat(GL_COMPRESSED_SRGB8_ETC2), 8);
    EXPECT_EQ(GLGraphicsFormatFromInternalFormat(GL_DEPTH24_STENCIL8), 89);
    EXPECT_EQ(GLGraphicsFormatFromInternalFormat(0x93D7), 134); // sRGB ASTC 8x8
}

// Targets give their dimension directly, sampler types through the sorted map: every
// type must be found by the binary search.
TEST(GLTextureDimensionTest, TargetsAndSamplerTypesGiveTheirDimension)
{
    // value is passed to both lookups. dimension is what the general one returns, samplerDimension
    // what the one limited to sampler types returns, and -1 stands for "none" in either.
    struct Case
    {
        uint32_t value;
        int32_t dimension;
        int32_t samplerDimension;
    };
    // A texture target such as GL_TEXTURE_2D has a dimension but is no sampler type, hence 2 and
    // -1; GL_SAMPLER_2D gives 2 in both. The values 0 and 0xFFFFFFFF lie below and above all the
    // others, so they drive the search to the two ends of the map.
    const Case cases[] = {
        {GL_TEXTURE_2D, 2, -1}, {GL_TEXTURE_2D_MULTISAMPLE, 2, -1}, {GL_TEXTURE_3D, 3, -1}, {GL_TEXTURE_CUBE_MAP, 4, -1},
        {GL_TEXTURE_2D_ARRAY, 5, -1}, {GL_TEXTURE_CUBE_MAP_ARRAY, 6, -1}, {GL_TEXTURE_BUFFER, 7, -1},
        {0x8D65 /* GL_TEXTURE_EXTERNAL_OES */, -1, -1}, {GL_SAMPLER_1D, -1, -1}, {0, -1, -1}, {0xFFFFFFFFu, -1, -1},
        {GL_SAMPLER_2D, 2, 2}, {GL_SAMPLER_2D_SHADOW, 2, 2}, {GL_SAMPLER_2D_MULTISAMPLE, 2, 2}, {GL_INT_SAMPLER_2D, 2, 2},
        {GL_INT_SAMPLER_2D_MULTISAMPLE, 2, 2}, {GL_UNSIGNED_INT_SAMPLER_2D, 2, 2},
        {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 2, 2}, {GL_SAMPLER_3D, 3, 3}, {GL_INT_SAMPLER_3D, 3, 3},
        {GL_UNSIGNED_INT_SAMPLER_3D, 3, 3}, {GL_SAMPLER_CUBE, 4, 4}, {GL_SAMPLER_CUBE_SHADOW, 4, 4},
        {GL_INT_SAMPLER_CUBE, 4, 4}, {GL_UNSIGNED_INT_SAMPLER_CUBE, 4, 4}, {GL_SAMPLER_2D_ARRAY, 5, 5},
        {GL_SAMPLER_CUBE_MAP_ARRAY, 6, 6}, {GL_SAMPLER_BUFFER, 7, 7}, {GL_INT_SAMPLER_BUFFER, 7, 7},
        {GL_UNSIGNED_INT_SAMPLER_BUFFER, 7, 7},
        // Shadow and integer arrays: the cross compiler writes them for array textures.
        {GL_SAMPLER_2D_ARRAY_SHADOW, 5, 5}, {GL_INT_SAMPLER_2D_ARRAY, 5, 5}, {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 5, 5},
        {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 6, 6}, {GL_INT_SAMPLER_CUBE_MAP_ARRAY, 6, 6},
        {GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, 6, 6},
    };
    for (const Case& c : cases)
    {
        // Prints the value in hex on failure, the way GL headers list it.
        EXPECT_EQ(GetGLTextureDimension(c.value), c.dimension) << std::hex << c.value;
        EXPECT_EQ(GetGLSamplerTypeDimension(c.value), c.samplerDimension) << std::hex << c.value;
    }
    EXPECT_TRUE(IsGLMultisampleSamplerType(GL_SAMPLER_2D_MULTISAMPLE));
    EXPECT_FALSE(IsGLMultisampleSamplerType(GL_INT_SAMPLER_2D_MULTISAMPLE));
    EXPECT_FALSE(IsGLMultisampleSamplerType(GL_SAMPLER_2D));
}

// Runs against a real context, so the device has to be deleted before the base class tears that
// context down. Textures are deleted by the test itself.
class RealTextureUploadTest : public RealGLTest
{
protected:
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(RealTextureUploadTest, CubeFacesAndArraySlicesReadBackByteExact)
{
    m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    ASSERT_NE(m_Device, nullptr);
    typedef void (*GetTexImage)(unsigned, int, unsigned, unsigned, void*);
    // Looked up at run time, so a driver that does not supply it ends the test here and not in a
    // call through null.
    auto getTexImage = reinterpret_cast<GetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"));
    ASSERT_NE(getTexImage, nullptr);
    GLCallLayer& layer = m_Device->GetCallLayer();

    const TextureID cube = m_Device->CreateTextureID();
    std::vector<uint8_t> faces(6 * 4 * 4 * 4);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint8_t(i * 13 + 1);
    m_Device->UploadTextureCube(cube, faces.data(), faces.size(), 4, kTextureFormatRGBA32, 1, 0, 0);
    // glGetTexImage reads whatever is bound to the active unit, so unit and binding are set
    // through the layer first.
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(FindGLTexture(cube)->name, GL_TEXTURE_CUBE_MAP);
    for (int f = 0; f < 6; ++f)
    {
        // The filler shows up in the comparison if the read leaves bytes untouched.
        std::vector<uint8_t> pixels(4 * 4 * 4, 0xCD);
        getTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(f), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Face f occupies bytes 64f up to 64(f + 1), so face 1 is bytes 64 to 127.
        EXPECT_EQ(pixels, std::vector<uint8_t>(faces.begin() + f * 64, faces.begin() + (f + 1) * 64)) << f;
    }
    m_Device->DeleteTexture(cube);

    const TextureID array = m_Device->CreateTextureID();
    std::vector<uint8_t> slices(3 * 2 * 2 * 4);
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i] = uint8_t(200 - i);
    m_Device->UploadTexture2DArray(array, slices.data(), slices.size(), 2, 2, 3, kTextureFormatRGBA32, 1, 0, 0);
    layer.BindTexture(FindGLTexture(array)->name, GL_TEXTURE_2D_ARRAY);
    std::vector<uint8_t> pixels(slices.size(), 0xCD);
    // For an array target GL returns all layers in one call, one after another: 3 * 16 = 48 bytes.
    // A row is 8 bytes, which already meets GL's default 4-byte row alignment, so no padding
    // appears.
    getTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels, slices);
    m_Device->DeleteTexture(array);
}
}

namespace
{
// The fake GL lacks the compressed 3D entry points; these count the levels they get.
std::vector<int> s_CompressedLevels;
// Allocations and uploads go into one list to keep their relative order. An allocation is stored
// as -1 - level, so level 0 becomes -1 and level 2 would be -3, which cannot be confused with an
// upload's level of 0 or more.
void APIENTRY CompressedTexImage3D(GLenum, GLint level, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*)
{
    s_CompressedLevels.push_back(-1 - level);
}
// Parameters and calling convention must match the GL entry point exactly, because the function is
// called through a cast pointer.
void APIENTRY CompressedTexSubImage3D(GLenum, GLint level, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei, const void*)
{
    s_CompressedLevels.push_back(level);
}

// Without texture storage an array texture gets only as many levels as the format's
// blocks allow (its maximum level says so): a 4x4-block format of 16x16 with five mips
// keeps three, and only those three are uploaded per slice.
TEST_F(FakeTextureUploadTest, AnArrayWithoutTextureStorageUploadsTheLevelsItsBlocksAllow)
{
    fake.major = 3;
    fake.minor = 3;
    fake.version = "3.3 (Core Profile) Fake 1.0";
    fake.overrides["glCompressedTexImage3D"] = reinterpret_cast<GLProc>(&CompressedTexImage3D);
    fake.overrides["glCompressedTexSubImage3D"] = reinterpret_cast<GLProc>(&CompressedTexSubImage3D);
    // The list outlives a single test run, so leftovers have to be removed first.
    s_CompressedLevels.clear();
    Create();
    ASSERT_FALSE(GetGLCaps().hasTextureStorage);
    const GraphicsFormat format = GetGraphicsFormat(kTextureFormatDXT5, 0);
    // The opposite of the decompression test: this device samples the blocks directly, so the
    // compressed entry points are the ones used.
    ASSERT_EQ(FindSampleableFormat(format), format);
    const std::vector<uint8_t> data(size_t(ComputeMipChainSize(16, 16, 1, format, 5, 2, false)), 0x5A);
    // The stride spans all five levels of a slice. The second slice therefore starts after the two
    // small levels that are present in the data but not uploaded.
    const size_t slice = data.size() / 2;
    UploadGLTextureLevels(m_Device->GetCallLayer(), m_Texture, GL_TEXTURE_2D_ARRAY, data.data(), data.size(), slice, 16, 16, 2,
        format, 5);
    ASSERT_NE(FindGLTexture(m_Texture), nullptr);
    EXPECT_EQ(FindGLTexture(m_Texture)->mipCount, 3u);
    // The maximum level is an index, so three levels give 2.
    EXPECT_EQ(LastParameter(GL_TEXTURE_MAX_LEVEL), 2);
    EXPECT_EQ(s_CompressedLevels, (std::vector<int>{-1, 0, 1, 2, 0, 1, 2})) << "level 0 allocated, then three levels per slice";
}
} // namespace

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/GraphicsFormat.h"

#include "platform/linux/WindowSystemCalls.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
constexpr int kTextureFormatRGBA32 = 4;
constexpr int kTextureFormatDXT5 = 12;
constexpr int kTextureFormatBGRA32 = 14;

class FakeTextureTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        SetGLContextActivator([](const GLContext*) { return true; });
        SetMasterGraphicsContext(&m_Context);
    }
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        SetGLContextActivator(nullptr);
        FakeGLTest::TearDown();
    }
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
    EXPECT_EQ(GetStorageMipCount(format, 1), 1u);
    EXPECT_EQ(GetStorageMipCount(GetGraphicsFormat(kTextureFormatRGBA32, 0), 10), 10u);
    m_Device->DeleteTexture(m_Texture);
    EXPECT_EQ(FindGLTexture(m_Texture), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
}

TEST_F(FakeTextureTest, WithoutImmutableStorageEveryLevelIsKept)
{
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
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), 8 * 4 * 4, 8, 4, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_NE(FindGLTexture(m_Texture)->name, first);
    EXPECT_EQ(fake.Count("glTexStorage2D"), 2u);
    EXPECT_EQ(fake.Last("glTexStorage2D")->args, (std::vector<double>{0x0DE1, 1, 0x8058, 8, 4}));
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
    EXPECT_EQ(FindGLTexture(m_Texture)->width, 8);
    m_Device->DeleteTexture(m_Texture);
}

class RealTextureTest : public RealGLTest
{
protected:
    void TearDown() override
    {
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    std::vector<uint8_t> ReadBack(int width, int height)
    {
        typedef void (*GetTexImage)(unsigned, int, unsigned, unsigned, void*);
        auto getTexImage = reinterpret_cast<GetTexImage>(GetGLProcAddress("glGetTexImage"));
        const GLTextureObject* object = FindGLTexture(m_Texture);
        std::vector<uint8_t> pixels(size_t(width * height * 4), 0xCD);
        if (object == nullptr || getTexImage == nullptr)
            return {};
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
    m_Device->UploadTextureSubData2D(m_Texture, patch, sizeof(patch), 0, 2, 1, 2, 2, kTextureFormatRGBA32, 0);
    std::vector<uint8_t> expected = small;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 8; ++i)
            expected[size_t(((1 + row) * 8 + 2) * 4 + i)] = patch[row * 8 + i];
    EXPECT_EQ(ReadBack(8, 4), expected);
    m_Device->DeleteTexture(m_Texture);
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
    uint32_t& bgraCaps = GetGraphicsCaps().formatCaps[bgra];
    const uint32_t savedCaps = bgraCaps;
    bgraCaps &= ~0x2u;
    std::vector<uint8_t> pixels(8 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 5 + 1);
    m_Device->UploadTexture2D(m_Texture, kTexDim2D, pixels.data(), pixels.size(), 8, 4, kTextureFormatBGRA32, 1, 0, 0);
    std::vector<uint8_t> expected = pixels;
    for (size_t i = 0; i < expected.size(); i += 4)
        std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(ReadBack(8, 4), expected);

    const uint8_t patch[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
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
    EXPECT_EQ(m_Device->ShareRenderSurface(alias, sourceID), 2);
    ASSERT_NE(FindGLTexture(aliasID), nullptr);
    EXPECT_EQ(FindGLTexture(aliasID)->name, FindGLTexture(sourceID)->name);

    const TextureID otherID = m_Device->CreateTextureID();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    m_Device->UploadTexture2D(otherID, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTextureFormatRGBA32, 1, 0, 0);
    EXPECT_TRUE(AliasGLTexture(aliasID, otherID));
    EXPECT_EQ(FindGLTexture(aliasID)->name, FindGLTexture(otherID)->name);
    EXPECT_EQ(FindGLTexture(aliasID)->width, 4);

    // The alias goes without touching GL; the last user deletes the storage.
    fake.ClearCalls();
    m_Device->DestroyRenderSurface(alias);
    EXPECT_EQ(FindGLTexture(aliasID), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 0u);
    m_Device->DestroyRenderSurface(source);
    EXPECT_EQ(FindGLTexture(sourceID), nullptr);
    EXPECT_EQ(fake.Count("glDeleteTextures"), 1u);
    m_Device->DeleteTexture(otherID);
}
}

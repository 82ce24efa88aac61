// Render textures on the software driver: cleared, resolved and grabbed targets read
// back through Texture2D::ReadPixels.
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"

#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"

#include <array>

namespace
{
// Make, a clear and a read-back form the path of these tests: a texture is made the active target,
// filled through the device, then read by ReadCentre from whatever target is active at that
// moment. The fixture owns the textures from Make, so a test must not delete them.
class GLRenderTextureTest : public GLDrawTest
{
protected:
    void SetUp() override
    {
        GLDrawTest::SetUp();
        RenderTextureSurfaceMap::Create();
    }
    void TearDown() override
    {
        // No texture may still be the active target when it is deleted, so the binding goes first.
        // The base fixture is torn down last, after the textures have been cleaned up.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        for (RenderTexture* texture : m_Textures)
        {
            texture->CleanupOnMainThread();
            delete texture;
        }
        GLDrawTest::TearDown();
    }

    // Only sets the texture up and does not call Create, so a test can still change its dimension
    // or depth. The tests get it created by SetActive, GrabPixels or Create.
    RenderTexture* Make(int size, int samples)
    {
        RenderTexture* texture = new RenderTexture();
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetAntiAliasing(samples);
        texture->Awake();
        m_Textures.push_back(texture);
        return texture;
    }

    // Alpha is fixed at 1, so a texel cleared here reads back with 255 in its last place.
    void ClearActive(float r, float g, float b)
    {
        m_Device->Clear(kGfxClearAll, ColorRGBAf{r, g, b, 1.0f}, 1.0f, 0);
    }

    // The centre texel of the active target, read into an RGBA32 texture.
    std::array<int, 4> ReadCentre(int size)
    {
        // The checks in this method are EXPECT and not ASSERT, because a fatal gtest assertion can
        // only stand in a function returning void.
        Texture2D texture(kMemBaseObject, CreationMode::Default);
        EXPECT_TRUE(texture.InitTexture(size, size, 4));
        texture.ReadPixels(0, 0, 0, size, size, 0, 0, false, false);
        ImageReference image;
        EXPECT_TRUE(texture.GetImageReference(image, 0, 0));
        // Four bytes a texel: for size 16 this is row 8, byte 32 of the row. The values are copied
        // out before the texture is cleaned up.
        const uint8_t* texel = image.GetRowPtr(size / 2) + 4 * (size / 2);
        std::array<int, 4> result = {texel[0], texel[1], texel[2], texel[3]};
        texture.CleanupOnMainThread();
        return result;
    }

    std::vector<RenderTexture*> m_Textures;
};

using Texel = std::array<int, 4>;
} // namespace

TEST_F(GLRenderTextureTest, ARenderTextureClearedRedReadsRed)
{
    RenderTexture* target = Make(16, 1);
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    ASSERT_TRUE(target->IsCreated());
    ClearActive(1.0f, 0.0f, 0.0f);
    EXPECT_EQ((Texel{255, 0, 0, 255}), ReadCentre(16));

    // ClearContents of another texture leaves this one bound and red.
    RenderTexture* other = Make(16, 1);
    RenderTexture::ClearContents(other);
    EXPECT_EQ(target, RenderTexture::GetActive(0));
    EXPECT_EQ((Texel{255, 0, 0, 255}), ReadCentre(16));
    RenderTexture::SetActive(other, 0, -1, 0, 0);
    // Alpha 0 tells the contents left by ClearContents from a ClearActive, which would leave 255.
    EXPECT_EQ((Texel{0, 0, 0, 0}), ReadCentre(16));
}

TEST_F(GLRenderTextureTest, AFourTimesMultisampledTargetResolves)
{
    RenderTexture* msaa = Make(16, 4);
    RenderTexture::SetActive(msaa, 0, -1, 0, 0);
    ASSERT_TRUE(msaa->IsCreated());
    ASSERT_EQ(4, msaa->GetColorSurface()->samples);
    ASSERT_NE(nullptr, msaa->GetResolvedColorSurface());
    ClearActive(0.0f, 0.0f, 1.0f);

    // Binding another target resolves it into its own texture surface.
    RenderTexture* other = Make(16, 1);
    RenderTexture::SetActive(other, 0, -1, 0, 0);
    RenderSurfaceBase* resolved = msaa->GetResolvedColorSurface();
    RenderTexture* owners[1] = {nullptr};
    // Binds the resolve surface itself as the colour target, with automatic resolving off, so the
    // read sees the texels that the switch to the other target produced.
    RenderTexture::SetActiveMultiple(1, &resolved, other->GetDepthSurface(), owners, 0, -1, 0, kRTNoAutoResolve);
    EXPECT_EQ((Texel{0, 0, 255, 255}), ReadCentre(16));

    // And into another render texture on request.
    msaa->ResolveAntiAliasedSurface(other);
    // Nothing in this test clears this texture, so blue can only have come from the requested
    // resolve.
    RenderTexture::SetActive(other, 0, -1, 0, 0);
    EXPECT_EQ((Texel{0, 0, 255, 255}), ReadCentre(16));
}

TEST_F(GLRenderTextureTest, AGrabCopiesTheActiveTarget)
{
    RenderTexture* source = Make(16, 1);
    RenderTexture::SetActive(source, 0, -1, 0, 0);
    ClearActive(0.0f, 1.0f, 0.0f);
    RenderTexture* grabbed = Make(16, 1);
    grabbed->GrabPixels(0, 0, 16, 16);
    ASSERT_TRUE(grabbed->IsCreated());
    // Without this switch the read would return the source's own green and prove nothing about the
    // copy.
    RenderTexture::SetActive(grabbed, 0, -1, 0, 0);
    EXPECT_EQ((Texel{0, 255, 0, 255}), ReadCentre(16));
}

TEST_F(GLRenderTextureTest, TheDriverReportsItsRenderTargetsAndTheyAreMade)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.hasRenderToCubemap);
    EXPECT_TRUE(caps.hasRenderTo3DTexture);
    EXPECT_TRUE(caps.has2DArrayTextures);
    EXPECT_TRUE(caps.canSampleDepthSurfaces);
    EXPECT_TRUE(caps.hasMultisampledRenderTextures);
    // Bit 4 of the mask, value 16, is the one for four samples.
    EXPECT_NE(0u, caps.renderTextureSampleCounts[0][0] & (uint64_t(1) << 4));
    EXPECT_NE(0u, caps.depthSampleCounts[2] & (uint64_t(1) << 4));
    for (int dimension : {kTexDimCube, kTexDim3D, kTexDim2DArray})
    {
        RenderTexture* texture = Make(16, 1);
        texture->SetDimension(dimension);
        texture->SetVolumeDepth(4);
        LogCapture log;
        EXPECT_TRUE(texture->Create()) << dimension;
        EXPECT_FALSE(log.HasMessage("RenderTexture.Create failed")) << dimension;
        // A cube is bound by one face, here face 0; the other dimensions pass -1 like the plain
        // textures.
        RenderTexture::SetActive(texture, 0, dimension == kTexDimCube ? 0 : -1, 0, 0);
        ClearActive(1.0f, 1.0f, 0.0f);
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        texture->Release();
    }
}

#include "Runtime/textures/Texture2D.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/dynamic_array.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The textures of the "textures" set drawn by the forward shader on the software
// driver, direct and through the worker thread, against the golden images that
// texture-probe also compares with.

namespace
{
class Texture2DGLDrawTest : public RealGLTest, public ::testing::WithParamInterface<GfxThreadingMode>
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        SetGfxThreadingMode(GetParam());
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        CreateGlobalShaderPassContext();
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
    }
    void TearDown() override
    {
        DeleteObject(m_Error);
        Shader::UseErrorShader(nullptr);
        DestroyGlobalShaderPassContext();
        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        m_Context.Activate(nullptr);
        SetGfxThreadingMode(kGfxThreadingDirect);
        RealGLTest::TearDown();
    }

    GfxDevice* m_Device = nullptr;
    Shader* m_Error = nullptr;
};
} // namespace

TEST_P(Texture2DGLDrawTest, EachFixtureTextureOnAQuadMatchesItsGoldenImage)
{
    dynamic_array<uint8_t> png(kMemTempAlloc);
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    ASSERT_EQ(3u, textures.size());
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    Material* material = Material::CreateMaterial(shader, 0);
    ASSERT_TRUE(shader->IsSupported());
    for (Texture2D* texture : textures)
    {
        texture->UploadTexture(false);
        const std::string name = texture->GetName();
        const std::string golden = TestSourcePath(("Runtime/textures/tests/golden/" + name + ".png").c_str(), __FILE__,
            ("golden/" + name + ".png").c_str());
        const std::vector<uint8_t> image = DrawTextureQuad(*m_Device, *material, *texture);
        std::string why;
        EXPECT_TRUE(MatchesTextureGoldenImage(golden, image, kTextureQuadSize, kTextureQuadSize, why)) << name << ": " << why;
    }
    DeleteObject(material);
    DeleteObject(shader);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
}

INSTANTIATE_TEST_SUITE_P(Modes, Texture2DGLDrawTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

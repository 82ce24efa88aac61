/*
 * Runs the custom render texture manager on a real OpenGL core device, once per threading mode,
 * and checks the pixels it leaves behind. The fixture creates the device and installs its own
 * manager in place of the global one. A test configures a texture, wakes it so that the manager
 * files it, and calls Update(0) to run the queued initialisation and update work. The result is
 * then drawn on a quad and read back as bytes. Objects made by a test pass through Keep, so that
 * they are deleted while the device and the manager are still there.
 */
#include "Runtime/textures/CustomRenderTexture.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

// A custom render texture filled and redrawn by the manager on the software driver,
// direct and through the worker thread, then drawn on a quad against its golden image.

namespace
{
class CustomRenderTextureGLTest : public RealGLTest, public ::testing::WithParamInterface<GfxThreadingMode>
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        // The mode is global state and is set before the device is created, so that the test
        // parameter decides how the client device runs.
        SetGfxThreadingMode(GetParam());
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
        m_Previous = GetCustomRenderTextureManagerPtr();
        SetCustomRenderTextureManager(&m_Manager);
    }
    void TearDown() override
    {
        // The last pass may have left one of the test's textures bound, so the target is unbound
        // before any texture is deleted.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        // Deleting in reverse order removes a material before the shader it was made from.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(*it);
        // The manager makes this material itself and it never passes through Keep, so it needs its
        // own deletion.
        DeleteObject(m_Manager.GetBlitMaterial());
        SetCustomRenderTextureManager(m_Previous);
        DeleteObject(m_Error);
        Shader::UseErrorShader(nullptr);
        DestroyGlobalShaderPassContext();
        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        // Ownership of the real device returns to the calling thread, so that a threaded run hands
        // the next test the same state as a direct one.
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        m_Context.Activate(nullptr);
        SetGfxThreadingMode(kGfxThreadingDirect);
        RealGLTest::TearDown();
    }
    // Returns its argument, so a creation call can be wrapped in place. Keep a shader before the
    // materials that use it, since deletion runs backwards.
    template<typename T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

    GfxDevice* m_Device = nullptr;
    Shader* m_Error = nullptr;
    CustomRenderTextureManager m_Manager;
    CustomRenderTextureManager* m_Previous = nullptr;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_P(CustomRenderTextureGLTest, ATextureInitialisedByColourAndUpdatedByAPassMatchesItsGoldenImage)
{
    // The colour shader's update pass draws an opaque red triangle over the blue
    // initial colour.
    Shader* colorShader = Keep(MakeFixtureShader(FixtureShaderKind::Color));
    Material* wave = Keep(Material::CreateMaterial(colorShader, 61));
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    wave->SetColor(FastPropertyName("_Color").index, red);

    auto* texture = Keep(static_cast<CustomRenderTexture*>(
        Object::Produce(&CustomRenderTexture::s_TypeRecord, &CustomRenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    texture->SetName("Ripples");
    texture->SetWidth(16);
    texture->SetHeight(16);
    texture->SetInitializationMode(kCustomRenderTextureUpdateOnce);
    texture->SetInitializationColor(ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f));
    texture->SetMaterial(wave->GetInstanceID());
    // Awake comes after the setters, so the manager files the texture with its final modes, size
    // and material.
    texture->Awake();
    // One Update has to do both steps in order: the blue initialisation, then the red pass. The
    // other way round the blue would cover the triangle.
    m_Manager.Update(0);
    ASSERT_TRUE(texture->IsCreated());

    Shader* forward = Keep(MakeFixtureShader(FixtureShaderKind::ForwardLit));
    Material* quad = Keep(Material::CreateMaterial(forward, 61));
    const std::vector<uint8_t> image = DrawTextureQuad(*m_Device, *quad, *texture);
    ASSERT_EQ(size_t(kTextureQuadSize * kTextureQuadSize * 4), image.size());
    // Rows are kTextureQuadSize pixels of four bytes, so texel(2, 1) starts at byte
    // (kTextureQuadSize + 2) * 4. The size check above keeps this index in range.
    auto texel = [&](int x, int y) {
        const uint8_t* p = &image[size_t((y * kTextureQuadSize + x) * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), texel(kTextureQuadSize / 2, kTextureQuadSize / 2)) << "the pass";
    EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), texel(0, kTextureQuadSize - 1)) << "the initial colour";
    const std::string golden = TestSourcePath("Runtime/textures/tests/golden/custom-render-texture.png", __FILE__,
        "golden/custom-render-texture.png");
    std::string why;
    EXPECT_TRUE(MatchesTextureGoldenImage(golden, image, kTextureQuadSize, kTextureQuadSize, why)) << why;
}

// The initialisation texture (white) reaches every texel through the blit material,
// tinted by the initialisation colour.
TEST_P(CustomRenderTextureGLTest, ATextureInitialisedFromATextureIsTintedByTheColour)
{
    auto* mapper = Keep(static_cast<ScriptMapper*>(
        Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    // The blit material takes its shader from this table, so the mapper has to be installed before
    // Update needs that material.
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* blitCopy = Keep(MakeFixtureShader(FixtureShaderKind::BlitCopy));
    mapper->AddShader(*blitCopy);
    auto* white = Keep(static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    ASSERT_TRUE(white->InitTexture(4, 4, 4));
    // The fill covers 4 * 4 texels of four bytes, 64 in all. White multiplied by the tint (1, 0,
    // 0, 1) gives exactly 255, 0, 0, 255.
    memset(white->GetSharedTextureData()->GetData(), 255, 4 * 4 * 4);
    white->UploadTexture(false);

    auto* texture = Keep(static_cast<CustomRenderTexture*>(
        Object::Produce(&CustomRenderTexture::s_TypeRecord, &CustomRenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    texture->SetName("Tinted");
    texture->SetWidth(16);
    texture->SetHeight(16);
    texture->SetInitializationMode(kCustomRenderTextureUpdateOnce);
    // With updates only on request no pass is queued, so the pixels checked below come from the
    // initialisation alone.
    texture->SetUpdateMode(kCustomRenderTextureUpdateOnRequest);
    texture->SetInitializationTexture(white->GetInstanceID());
    texture->SetInitializationColor(ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    texture->Awake();
    m_Manager.Update(0);

    Shader* forward = Keep(MakeFixtureShader(FixtureShaderKind::ForwardLit));
    Material* quad = Keep(Material::CreateMaterial(forward, 61));
    const std::vector<uint8_t> image = DrawTextureQuad(*m_Device, *quad, *texture);
    ASSERT_EQ(size_t(kTextureQuadSize * kTextureQuadSize * 4), image.size());
    // Nine samples, at the corners, edge middles and centre, show a blit that covers only part of
    // the texture.
    for (int y : {0, kTextureQuadSize / 2, kTextureQuadSize - 1})
        for (int x : {0, kTextureQuadSize / 2, kTextureQuadSize - 1})
        {
            const uint8_t* p = &image[size_t((y * kTextureQuadSize + x) * 4)];
            EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), (std::vector<int>{p[0], p[1], p[2], p[3]})) << x << ", " << y;
        }
    // The table must not keep pointing at the mapper, which TearDown deletes.
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
}

// Each test runs once per mode. The suffix is built from the enum's integer because gtest allows
// only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Modes, CustomRenderTextureGLTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

// The lighting paths' built-in light shaders (the fixture's own GLSL) on the software
// GL driver: a directional light through the deferred shading shader into the light
// target, additive in HDR and encoded as exp2(-light) in LDR, the LDR target decoded
// by its final pass, the pre-pass light shader into an LDR light buffer, a point
// light's pixel positions from its volume and from a quad's camera rays, and a spot
// light lighting only what lies before it; a texture made between two draws (as the
// screen-space shadow target is between the lights) leaves the later draw its own; two
// renderers of one forward batch each read their own block of the realtime lightmap.

#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kLightShaderSize = 64;
constexpr int kLightShaderRGBA32 = 4;

// A core GL context on a 64 x 64 offscreen window with the GL device over it.
class LightingShadersGLTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        static const bool s_LightingShadersGLLibraryHeld = HoldGLLibrary();
        (void)s_LightingShadersGLLibraryHeld;
        ResetGLAttributes();
        SetGLContextAttributes(GLLevelOfVersion(4, 5));
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(kLightShaderSize, kLightShaderSize);
        ASSERT_NE(nullptr, window) << GetWindowSystemError();
        m_Context.window = window;
        m_Context.glContext = CreateSDLGLContext(window);
        ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
        SetMasterGraphicsContext(&m_Context);
        m_Device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(nullptr, m_Device);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        m_Device->SetViewport(RectInt{0, 0, kLightShaderSize, kLightShaderSize});
        m_Device->SetProjectionMatrix(Matrix4x4f::identity);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetWorldMatrix(Matrix4x4f::identity);
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        if (m_Device != nullptr)
        {
            for (TextureID texture : m_Textures)
                m_Device->DeleteTexture(texture);
            for (GfxBuffer* buffer : m_Buffers)
                m_Device->DeleteBuffer(buffer);
            RenderTextureSurfaceMap::Destroy();
            if (m_OwnsPassContext)
                DestroyGlobalShaderPassContext();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (m_Context.glContext != nullptr)
        {
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
        GameObjectTest::TearDown();
    }

    Material* MaterialFor(FixtureShaderKind kind)
    {
        Shader* shader = MakeFixtureShader(kind);
        m_Objects.push_back(shader);
        Material* material = Material::CreateMaterial(shader, 0);
        m_Objects.insert(m_Objects.begin(), material);
        return material;
    }
    // A screen-sized texture of one colour, bound as a global texture of the name.
    void BindFilled(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        std::vector<uint8_t> texels(size_t(kLightShaderSize) * kLightShaderSize * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i] = r;
            texels[i + 1] = g;
            texels[i + 2] = b;
            texels[i + 3] = a;
        }
        const TextureID texture = m_Device->CreateTextureID();
        m_Textures.push_back(texture);
        m_Device->UploadTexture2D(texture, kTexDim2D, texels.data(), texels.size(), kLightShaderSize, kLightShaderSize, kLightShaderRGBA32, 1,
            0, 0);
        Context().properties.SetTextureID(FastPropertyName(name).index, int32_t(texture), kTexDim2D, 0);
    }
    void SetGlobalVector(const char* name, float x, float y, float z, float w)
    {
        const float value[4] = {x, y, z, w};
        Context().properties.SetVector(FastPropertyName(name).index, value);
    }
    // A clip-space triangle over the middle of the view, its normals the view rays
    // (every corner's the same).
    void DrawTriangle(float rayX = 0.0f, float rayZ = 1.0f)
    {
        const float vertices[3][8] = {
            {-1.0f, -1.0f, 0.0f, rayX, 0.0f, rayZ, 0.0f, 0.0f},
            {0.0f, 1.0f, 0.0f, rayX, 0.0f, rayZ, 0.0f, 0.0f},
            {1.0f, -1.0f, 0.0f, rayX, 0.0f, rayZ, 0.0f, 0.0f},
        };
        GfxBufferDesc desc;
        desc.size = sizeof(vertices);
        desc.target = 1;
        GfxBuffer* buffer = m_Device->CreateBuffer(desc, vertices);
        m_Buffers.push_back(buffer);
        VertexChannelLayout layout = {};
        layout.channels[0] = ChannelInfo{0, 0, 0, 3};
        layout.channels[1] = ChannelInfo{0, 12, 0, 3};
        layout.channels[3] = ChannelInfo{0, 24, 0, 2};
        VertexStreamSource stream;
        stream.buffer = buffer;
        stream.stride = 32;
        DrawBuffersRange range;
        range.topology = 0;
        range.vertexCount = 3;
        m_Device->DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, m_Device->GetVertexDeclaration(layout), 0xB);
    }
    std::vector<int> Centre()
    {
        std::vector<uint8_t> rgba(size_t(kLightShaderSize) * kLightShaderSize * 4);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kLightShaderSize, kLightShaderSize, rgba.data()));
        const size_t p = (size_t(kLightShaderSize / 2) * kLightShaderSize + size_t(kLightShaderSize / 2)) * 4;
        return std::vector<int>{rgba[p], rgba[p + 1], rgba[p + 2]};
    }
    // The light of every test: shining along +z onto normals facing -z, colour 0.8.
    void SetDirectionalLight()
    {
        SetGlobalVector("_LightDir", 0.0f, 0.0f, 1.0f, 0.0f);
        SetGlobalVector("_LightColor", 0.8f, 0.8f, 0.8f, 1.0f);
        SetGlobalVector("_LightPos", 0.0f, 0.0f, 0.0f, 1.0f);
        Context().properties.SetFloat(FastPropertyName("_LightAsQuad").index, 1.0f);
        // (0.5, 0.5, 0) decodes to the normal (0, 0, -1).
        BindFilled("_CameraGBufferTexture2", 128, 128, 0, 255);
        BindFilled("_CameraNormalsTexture", 128, 128, 0, 255);
    }
    static int Byte(float value) { return int(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f)); }
    static void ExpectNear(const std::vector<int>& expected, const std::vector<int>& actual)
    {
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(expected[i], actual[i], 3) << "channel " << i;
    }
    ShaderPassContext& Context() { return *GetDefaultPassContextPtr(); }
    std::vector<uint8_t> Capture()
    {
        std::vector<uint8_t> rgba(size_t(kLightShaderSize) * kLightShaderSize * 4);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kLightShaderSize, kLightShaderSize, rgba.data()));
        return rgba;
    }
    static std::vector<int> Pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        const size_t p = (size_t(y) * kLightShaderSize + size_t(x)) * 4;
        return std::vector<int>{rgba[p], rgba[p + 1], rgba[p + 2]};
    }
    TextureID MakeTexture(const uint8_t* texels, int width)
    {
        const TextureID texture = m_Device->CreateTextureID();
        m_Textures.push_back(texture);
        m_Device->UploadTexture2D(texture, kTexDim2D, texels, size_t(width) * 4, width, 1, kLightShaderRGBA32, 1, 0, 0);
        return texture;
    }
    void SetBuiltinVector(const char* name, float x, float y, float z, float w)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(name, &index)) << name;
        m_Device->GetBuiltinParamValues().SetVector(index, x, y, z, w);
    }
    // A render node's draw: the triangle under the world matrix the batcher set.
    static void DrawNodeTriangle(const RenderNodeQueue&, uint32_t, uint32_t, int32_t) { s_Drawing->DrawTriangle(); }

    GfxDevice* m_Device = nullptr;
    static LightingShadersGLTest* s_Drawing;

private:
    GLContext m_Context;
    std::vector<Object*> m_Objects;
    std::vector<TextureID> m_Textures;
    std::vector<GfxBuffer*> m_Buffers;
    bool m_OwnsPassContext = false;
};

LightingShadersGLTest* LightingShadersGLTest::s_Drawing = nullptr;
} // namespace

TEST_F(LightingShadersGLTest, TheDeferredLightAddsInHDRAndMultipliesItsEncodingInLDR)
{
    Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(2, material->GetPassCount());
    SetDirectionalLight();
    BindFilled("_CameraGBufferTexture0", 255, 128, 64, 255);
    const float albedo[3] = {1.0f, 128.0f / 255.0f, 64.0f / 255.0f};
    struct Case
    {
        bool hdr;
        float clear;
    } cases[] = {{true, 0.0f}, {false, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hdr ? "HDR" : "LDR");
        material->SetFloat(FastPropertyName("_SrcBlend").index, c.hdr ? 1.0f : 2.0f);
        material->SetFloat(FastPropertyName("_DstBlend").index, c.hdr ? 1.0f : 0.0f);
        m_Device->Clear(kGfxClearAll, ColorRGBAf{c.clear, c.clear, c.clear, 1.0f}, 1.0f, 0);
        ASSERT_NE(-1, material->SetPass(0, Context(), 0, true));
        DrawTriangle();
        // HDR: the light added to black; LDR: exp2(-light) times the white start.
        std::vector<int> expected;
        for (float a : albedo)
            expected.push_back(Byte(c.hdr ? a * 0.8f : std::exp2(-a * 0.8f)));
        ExpectNear(expected, Centre());
    }
}

TEST_F(LightingShadersGLTest, TheDeferredFinalPassDecodesTheLDRLightTarget)
{
    Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
    // The light target holds exp2(-light) for the light (0.5, 0.25, 1).
    BindFilled("_LightBuffer", Byte(std::exp2(-0.5f)), Byte(std::exp2(-0.25f)), Byte(std::exp2(-1.0f)), 255);
    material->SetFloat(FastPropertyName("_StencilNonBackground").index, 128.0f);
    // The pass draws only where the G-buffer pass set stencil bit 7.
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 128);
    ASSERT_NE(-1, material->SetPass(1, Context(), 0, true));
    DrawTriangle();
    ExpectNear({Byte(0.5f), Byte(0.25f), Byte(1.0f)}, Centre());
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    ASSERT_NE(-1, material->SetPass(1, Context(), 0, true));
    DrawTriangle();
    ExpectNear({0, 0, 0}, Centre());
}

TEST_F(LightingShadersGLTest, ThePrePassLightMultipliesItsEncodingIntoTheLDRBuffer)
{
    Material* material = MaterialFor(FixtureShaderKind::PrePassLighting);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(2, material->GetPassCount());
    SetDirectionalLight();
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    ASSERT_NE(-1, material->SetPass(0, Context(), 0, true));
    // Two lights: the buffer holds exp2(-(l1 + l2)).
    DrawTriangle();
    DrawTriangle();
    const int expected = Byte(std::exp2(-1.6f));
    ExpectNear({expected, expected, expected}, Centre());
}

TEST_F(LightingShadersGLTest, APointLightVolumeLightsThePixelItsDepthPutsInRange)
{
    Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
    // The camera at the origin looking down -z; the drawn volume face and the scene
    // pixel behind it both at depth 5, the light 1 in front of the pixel.
    Matrix4x4f squash;
    squash.SetScale(Vector3f(1.0f, 1.0f, 0.1f));
    m_Device->SetProjectionMatrix(squash);
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    Matrix4x4f volume;
    volume.SetTranslate(Vector3f(0.0f, 0.0f, -5.0f));
    m_Device->SetWorldMatrix(volume);
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    int index = -1;
    ASSERT_TRUE(FindBuiltinMatrix("quarn_CameraToWorld", &index));
    m_Device->GetBuiltinParamValues().SetMatrix(index, cameraToWorld);
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", &index));
    m_Device->GetBuiltinParamValues().SetVector(index, 0.0f, 0.0f, 0.0f, 0.2f);
    BindFilled("_CameraDepthTexture", 128, 0, 0, 255);
    BindFilled("_CameraGBufferTexture0", 255, 255, 255, 255);
    // The normal (0, 0, 1) faces the light.
    BindFilled("_CameraGBufferTexture2", 128, 128, 255, 255);
    BindFilled("_LightTextureB0", 255, 255, 255, 255);
    SetGlobalVector("_LightPos", 0.0f, 0.0f, -4.0f, 1.0f / 16.0f);
    SetGlobalVector("_LightColor", 0.5f, 0.25f, 0.75f, 1.0f);
    Context().properties.SetFloat(FastPropertyName("_LightAsQuad").index, 0.0f);
    Context().keywords.Enable(GetShaderKeywordIndex("POINT"));
    material->SetFloat(FastPropertyName("_SrcBlend").index, 1.0f);
    material->SetFloat(FastPropertyName("_DstBlend").index, 1.0f);
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    ASSERT_NE(-1, material->SetPass(0, Context(), 0, true));
    DrawTriangle();
    Context().keywords.Disable(GetShaderKeywordIndex("POINT"));
    ExpectNear({Byte(0.5f), Byte(0.25f), Byte(0.75f)}, Centre());
}

TEST_F(LightingShadersGLTest, APointLightQuadFindsThePixelAlongItsCameraSpaceRay)
{
    Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
    // The camera at the origin looking down -z. The quad's rays are camera-space
    // points (z negative, towards the view's right here): the pixel at depth 5 lies at
    // (5, 0, -5), 1 in front of the light; its mirror image (-5, 0, -5) is out of range.
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    int index = -1;
    ASSERT_TRUE(FindBuiltinMatrix("quarn_CameraToWorld", &index));
    m_Device->GetBuiltinParamValues().SetMatrix(index, cameraToWorld);
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", &index));
    m_Device->GetBuiltinParamValues().SetVector(index, 0.0f, 0.0f, 0.0f, 0.2f);
    BindFilled("_CameraDepthTexture", 128, 0, 0, 255);
    BindFilled("_CameraGBufferTexture0", 255, 255, 255, 255);
    BindFilled("_CameraGBufferTexture2", 128, 128, 255, 255);
    BindFilled("_LightTextureB0", 255, 255, 255, 255);
    SetGlobalVector("_LightPos", 5.0f, 0.0f, -4.0f, 1.0f / 16.0f);
    SetGlobalVector("_LightColor", 0.5f, 0.25f, 0.75f, 1.0f);
    Context().properties.SetFloat(FastPropertyName("_LightAsQuad").index, 1.0f);
    Context().keywords.Enable(GetShaderKeywordIndex("POINT"));
    material->SetFloat(FastPropertyName("_SrcBlend").index, 1.0f);
    material->SetFloat(FastPropertyName("_DstBlend").index, 1.0f);
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    ASSERT_NE(-1, material->SetPass(0, Context(), 0, true));
    DrawTriangle(1.0f, -1.0f);
    Context().keywords.Disable(GetShaderKeywordIndex("POINT"));
    ExpectNear({Byte(0.5f), Byte(0.25f), Byte(0.75f)}, Centre());
}

TEST_F(LightingShadersGLTest, ASpotLightLightsOnlyWhatLiesInFrontOfIt)
{
    // The pixel at (0, 0, -5), the spot 1 before it at the middle of its cone (every
    // point projects to the cone's centre), pointing at the pixel or away from it.
    struct Case
    {
        float directionZ;
        bool lit;
    };
    for (const Case c : {Case{-1.0f, true}, Case{1.0f, false}})
    {
        SCOPED_TRACE(c.directionZ);
        Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
        Matrix4x4f cameraToWorld;
        cameraToWorld.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        int index = -1;
        ASSERT_TRUE(FindBuiltinMatrix("quarn_CameraToWorld", &index));
        m_Device->GetBuiltinParamValues().SetMatrix(index, cameraToWorld);
        Matrix4x4f coneCentre;
        coneCentre.SetIdentity();
        coneCentre.Get(0, 0) = coneCentre.Get(1, 1) = coneCentre.Get(2, 2) = 0.0f;
        coneCentre.Get(0, 3) = coneCentre.Get(1, 3) = 0.5f;
        ASSERT_TRUE(FindBuiltinMatrix("quarn_WorldToLight", &index));
        m_Device->GetBuiltinParamValues().SetMatrix(index, coneCentre);
        ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", &index));
        m_Device->GetBuiltinParamValues().SetVector(index, 0.0f, 0.0f, 0.0f, 0.2f);
        BindFilled("_CameraDepthTexture", 128, 0, 0, 255);
        BindFilled("_CameraGBufferTexture0", 255, 255, 255, 255);
        BindFilled("_CameraGBufferTexture2", 128, 128, 255, 255);
        BindFilled("_LightTextureB0", 255, 255, 255, 255);
        SetGlobalVector("_LightPos", 0.0f, 0.0f, -4.0f, 1.0f / 16.0f);
        SetGlobalVector("_LightDir", 0.0f, 0.0f, c.directionZ, 0.0f);
        SetGlobalVector("_LightColor", 0.5f, 0.25f, 0.75f, 1.0f);
        Context().properties.SetFloat(FastPropertyName("_LightAsQuad").index, 1.0f);
        Context().keywords.Enable(GetShaderKeywordIndex("SPOT"));
        material->SetFloat(FastPropertyName("_SrcBlend").index, 1.0f);
        material->SetFloat(FastPropertyName("_DstBlend").index, 1.0f);
        m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        ASSERT_NE(-1, material->SetPass(0, Context(), 0, true));
        DrawTriangle(0.0f, -1.0f);
        Context().keywords.Disable(GetShaderKeywordIndex("SPOT"));
        ExpectNear(c.lit ? std::vector<int>{Byte(0.5f), Byte(0.25f), Byte(0.75f)} : std::vector<int>{0, 0, 0}, Centre());
    }
}

TEST_F(LightingShadersGLTest, ATextureMadeBetweenTwoDrawsLeavesTheLaterDrawItsOwnTextures)
{
    Material* material = MaterialFor(FixtureShaderKind::DeferredShading);
    BindFilled("_LightBuffer", Byte(std::exp2(-0.5f)), Byte(std::exp2(-0.25f)), Byte(std::exp2(-1.0f)), 255);
    material->SetFloat(FastPropertyName("_StencilNonBackground").index, 128.0f);
    for (int draw = 0; draw < 2; ++draw)
    {
        SCOPED_TRACE(draw);
        m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 128);
        ASSERT_NE(-1, material->SetPass(1, Context(), 0, true));
        DrawTriangle();
        ExpectNear({Byte(0.5f), Byte(0.25f), Byte(1.0f)}, Centre());
        // A new texture's upload binds it on unit 0, where the light buffer was bound.
        if (draw == 0)
            BindFilled("_AnotherTexture", 255, 255, 255, 255);
    }
}

TEST_F(LightingShadersGLTest, TwoRenderersOfOneForwardBatchEachReadTheirOwnBlockOfTheRealtimeLightmap)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, MakeTexture(white, 1), kTexDim2D);
    // A two-texel RGBM atlas: (0.2, 0.4, 0.6) on the left, (0.6, 0.2, 0.1) on the right.
    const uint8_t atlas[8] = {51, 102, 153, 51, 153, 51, 26, 51};
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvDynamicLightmap, MakeTexture(atlas, 2), kTexDim2D);
    Material* material = MaterialFor(FixtureShaderKind::ForwardLit);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    const float albedo[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    material->SetColor(FastPropertyName("_Color").index, albedo);
    SetBuiltinVector("glstate_lightmodel_ambient", 0.2f, 0.2f, 0.2f, 1.0f);
    // Turned away from the triangles' +z normals: only the lightmap lights them.
    SetBuiltinVector("_WorldSpaceLightPos0", 0.0f, 0.0f, -1.0f, 0.0f);
    SetBuiltinVector("_LightColor0", 0.8f, 0.8f, 0.7f, 1.0f);
    SetGlobalVector("quarn_DynamicLightmap_HDR", 5.0f, 1.0f, 0.0f, 0.0f);

    // Two renderers of one material, a half-size triangle each on the left and the
    // right half of the view, alike but for their realtime lightmap scale-offset.
    RenderNodeQueue queue(kMemTempAlloc);
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    nodes.resize_uninitialized(2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        RenderNode& node = nodes[i];
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
        Matrix4x4f& world = node.rendererData.transformInfo.worldMatrix;
        world.SetIdentity();
        world.Get(0, 0) = world.Get(1, 1) = 0.5f;
        world.Get(0, 3) = i == 0 ? -0.5f : 0.5f;
        node.rendererData.lightmapIndex[1] = 0;
        node.flags = 1;
        node.drawCallback = DrawNodeTriangle;
        node.materialCount = 1;
        node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
        node.materials[0] = RenderNodeMaterial{material->AcquireSharedMaterialData(), -1};
    }
    queue.SetNodeCount(2);
    s_Drawing = this;

    // albedo x (0.2, 0.4, 0.6) from the left texel, x (0.6, 0.2, 0.1) from the right.
    const std::vector<int> leftTexel = {51, 51, 38};
    const std::vector<int> rightTexel = {153, 26, 6};
    const struct
    {
        float offsets[2];
        std::vector<int> expected[2];
    } cases[] = {
        {{0.25f, 0.75f}, {leftTexel, rightTexel}},
        {{0.75f, 0.25f}, {rightTexel, leftTexel}},
    };
    ShaderPassContext& context = Context();
    Shader* shader = material->GetShader();
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    for (const auto& c : cases)
    {
        // A zero scale holds every fragment on the texel at the offset.
        for (uint32_t i = 0; i < 2; ++i)
            nodes[i].rendererData.lightmapST[1] = Vector4f(0.0f, 0.0f, c.offsets[i], 0.5f);
        m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.1f, 1.0f}, 1.0f, 0);
        // As the forward loop draws them: the pass applied once for the first node, its
        // scale-offset set before, the second's between the two draws.
        DrawBatcher batcher(nullptr, queue, false, false);
        LightmapSTState lightmapST;
        lightmapST.Init(batcher, &context);
        context.keywords.Enable(kKeywordDynamicLightmapOn);
        lightmapST.Apply(nodes[0]);
        ASSERT_NE(-1, batcher.ApplyShaderPass(context, *nodes[0].materials[0].sharedMaterialData, shader, pass, 0, 0));
        batcher.Add(DrawBatcherItem{0, 0});
        lightmapST.Apply(nodes[1]);
        batcher.Add(DrawBatcherItem{1, 0});
        batcher.EndBatch();
        context.keywords.Disable(kKeywordDynamicLightmapOn);
        EXPECT_EQ(2u, batcher.GetStats().drawCalls);
        const std::vector<uint8_t> image = Capture();
        ExpectNear(c.expected[0], Pixel(image, kLightShaderSize / 4, kLightShaderSize / 2));
        ExpectNear(c.expected[1], Pixel(image, kLightShaderSize * 3 / 4, kLightShaderSize / 2));
    }
    s_Drawing = nullptr;
}

/*
 * Draws small pictures with materials on a real OpenGL device and compares the pixels read back
 * with golden images or with values worked out by hand. The fixture makes the device, sets
 * identity matrices and keeps the objects that need releasing. A test then sets built-in values,
 * context properties and keywords, clears, calls SetPass, issues the draw and captures the
 * viewport. That order matters: SetPass settles the variant and state that the following draw
 * uses. Built-in values live in the device and keywords and properties in the shared pass context,
 * so a later draw in the same test sees what an earlier one left there unless it is reset.
 */
#include "Runtime/shaders/Material.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLGoldenImages.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Materials drawing on the software driver, with the device direct (mode 0), through
// the client (1) and with the worker thread (2): the project's own shaders against
// golden images.

namespace
{
// Width and height of the viewport and of the captures. The tests depend on 64 in their literals:
// pixel (32, 32) is next to the centre, row 63 is the last, 31.5 is the middle column and one unit
// of clip space spans 32 pixels. A change here also needs new golden images.
constexpr int kSize = 64;
// The texture format of 8-bit RGBA texels.
constexpr int kRGBA32 = 4;

// Passes the path in two forms, from the source root and relative to this source file. The
// temporary strings live until the full expression ends, so the c_str() pointers stay valid during
// the call.
std::string Golden(const char* name)
{
    return TestSourcePath((std::string("Runtime/shaders/tests/golden/") + name).c_str(), __FILE__, (std::string("golden/") + name).c_str());
}

// The fixture runs each test once per threading mode. It releases the shaders, materials and
// vertex buffers made through its helpers; textures are not tracked, so a test that creates one
// deletes it itself.
class ShaderGLDrawTest : public RealGLTest, public ::testing::WithParamInterface<GfxThreadingMode>
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        // Set before the device is created, because CreateClientGfxDevice is not given the mode as
        // an argument.
        SetGfxThreadingMode(GetParam());
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
        // With projection, view and world all identity, vertex positions pass through as clip
        // coordinates. The tests' pixel positions and expected shifts are computed on that basis.
        Matrix4x4f identity;
        identity.SetIdentity();
        // As a camera sets them: the view-projection is made when the view is set.
        m_Device->SetProjectionMatrix(identity);
        m_Device->SetViewMatrix(identity);
        m_Device->SetWorldMatrix(identity);
        CreateGlobalShaderPassContext();
        // The fallback for passes that have no runnable variant. It is registered for every test,
        // and its magenta makes an unwanted fallback easy to tell from the colours the tests
        // expect.
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
    }
    void TearDown() override
    {
        // The list holds materials before shaders, so no shader goes while a material made from it
        // still exists.
        for (Object* object : m_Objects)
            DeleteObject(object);
        DeleteObject(m_Error);
        Shader::UseErrorShader(nullptr);
        DestroyGlobalShaderPassContext();
        // Buffers belong to the device and have to go before DestroyGfxDevice.
        for (GfxBuffer* buffer : m_Buffers)
            m_Device->DeleteBuffer(buffer);
        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        // In the threaded mode a worker has been driving the real device. A GL context is current
        // per thread, so ownership returns to this thread and the context is activated here again
        // before the base class tears down.
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        m_Context.Activate(nullptr);
        // The mode is process-wide state rather than a member, so it is put back to direct and the
        // next test does not inherit it.
        SetGfxThreadingMode(kGfxThreadingDirect);
        RealGLTest::TearDown();
    }
    // The fixture owns both the shader and the returned material. Shaders are appended and
    // materials inserted at the front: after two calls the list reads material 2, material 1,
    // shader 1, shader 2, which is the order TearDown needs.
    Material* MaterialFor(FixtureShaderKind kind)
    {
        Shader* shader = MakeFixtureShader(kind);
        m_Objects.push_back(shader);
        Material* material = Material::CreateMaterial(shader, 0);
        m_Objects.insert(m_Objects.begin(), material);
        return material;
    }
    // Reads the whole viewport as 64 x 64 x 4 = 16384 bytes of RGBA. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value; after a
    // failed capture the buffer is still returned and the caller's pixel checks run on it.
    std::vector<uint8_t> Capture()
    {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, rgba.data()));
        return rgba;
    }
    // Returns the four bytes of one pixel; (32, 32) starts at byte (32 x 64 + 32) x 4 = 8320.
    // Nothing checks the range, so x and y must lie in 0 to 63.
    static std::vector<uint8_t> At(const std::vector<uint8_t>& image, int x, int y)
    {
        const size_t p = (size_t(y) * kSize + size_t(x)) * 4;
        return std::vector<uint8_t>(image.begin() + long(p), image.begin() + long(p) + 4);
    }
    // Depth 1 is the far plane, so triangles at z 0 pass an ordinary depth test afterwards. Alpha
    // is fixed at 1, which the expected alpha of untouched and blended pixels relies on.
    void Clear(float r, float g, float b) { m_Device->Clear(kGfxClearAll, ColorRGBAf{r, g, b, 1.0f}, 1.0f, 0); }
    // A clockwise triangle in clip space: position, normal and uv per vertex.
    void DrawLitTriangle()
    {
        const float vertices[3][8] = {
            {-0.75f, -0.75f, 0.0f, -0.5f, -0.2f, -1.0f, 0.0f, 0.0f},
            {0.0f, 0.75f, 0.0f, 0.0f, 0.6f, -1.0f, 0.5f, 1.0f},
            {0.75f, -0.75f, 0.0f, 0.5f, -0.2f, -1.0f, 1.0f, 0.0f},
        };
        GfxBufferDesc desc;
        desc.size = sizeof(vertices);
        desc.target = 1;
        // A new buffer is made on each call and kept until TearDown, so a test may draw as often
        // as it likes without managing buffers.
        GfxBuffer* buffer = m_Device->CreateBuffer(desc, vertices);
        m_Buffers.push_back(buffer);
        // Position takes bytes 0 to 11, the normal 12 to 23 and the uv 24 to 31, which gives the
        // stride of 32. Channel 2 stays zeroed and unused, hence the mask 0xB in the draw call:
        // bits 0, 1 and 3. Layout, stride, mask and the vertex array have to change together.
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
    // Writes straight into the device's built-in values, where the vector stays until it is
    // overwritten. The tests call it before SetPass. An unknown name fails the test, but the
    // ASSERT returns from this helper only and the calling test runs on.
    void SetBuiltinVector(const char* name, float x, float y, float z, float w)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(name, &index)) << name;
        float* value = m_Device->GetBuiltinParamValues().vectors[index];
        value[0] = x;
        value[1] = y;
        value[2] = z;
        value[3] = w;
    }

    GfxDevice* m_Device = nullptr;
    Shader* m_Error = nullptr;
    // Materials first, then shaders; MaterialFor keeps this order and TearDown relies on it. The
    // error shader is held apart and deleted after them.
    std::vector<Object*> m_Objects;
    std::vector<GfxBuffer*> m_Buffers;
};

// Interned when used (the registry starts after static initialisation).
int32_t ColorID()
{
    return FastPropertyName("_Color").index;
}
} // namespace

TEST_P(ShaderGLDrawTest, AMaterialDrawsTheGoldenTriangleAndItsNewColourNextTime)
{
    Material* material = MaterialFor(FixtureShaderKind::Color);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    // The expected centre follows from these values: 0.2 x 0.5 x 255 = 25.5, stored as 26, and
    // likewise 51 and 77. Alpha is blended too: 0.5 x 0.5 + 1 x 0.5 = 0.75, stored as 191.
    const float color[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    material->SetColor(ColorID(), color);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    Clear(0.0f, 0.0f, 0.0f);
    material->SetPass(0, context, 0, true);
    // Three vertices are drawn with no vertex buffer, so the positions have to come from the
    // shader itself.
    m_Device->DrawNullGeometry(0, 3, 1);
    const std::vector<uint8_t> image = Capture();
    EXPECT_TRUE(MatchesGoldenImage(Golden("color-triangle.png"), image, kSize, kSize));
    // Source alpha 0.5 over black (blend 5/10): half the colour.
    EXPECT_EQ(At(image, 32, 32), (std::vector<uint8_t>{26, 51, 77, 191}));
    EXPECT_EQ(At(image, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The same material is used again on purpose: a SetColor after an earlier SetPass has to reach
    // the next one. Alpha 1 replaces the black entirely, so the centre is pure red.
    material->SetColor(ColorID(), red);
    Clear(0.0f, 0.0f, 0.0f);
    material->SetPass(0, context, 0, true);
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 0, 0, 255})) << "the changed colour shows at the next draw";

    // A variant that does not compile is retried with the one that does.
    context.keywords.Enable(GetShaderKeywordIndex("FIXTURE_BROKEN"));
    Clear(0.0f, 0.0f, 0.0f);
    material->SetPass(0, context, 0, true);
    // SetPass has already settled the variant, so the keyword can be dropped before the draw.
    context.keywords.Reset();
    m_Device->DrawNullGeometry(0, 3, 1);
    // Red shows that the retry stayed within the material's own shader and kept its colour; the
    // error shader would have given (255, 0, 255).
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// With no variant left to retry, SetPass falls back on the shader that SetUp passed to
// UseErrorShader. The magenta pixel shows that the draw still takes place instead of being
// skipped.
TEST_P(ShaderGLDrawTest, APassWithoutARunnableVariantDrawsTheErrorShadersColour)
{
    Material* material = MaterialFor(FixtureShaderKind::Broken);
    Clear(0.0f, 0.0f, 0.0f);
    material->SetPass(0, *GetDefaultPassContextPtr(), 0, true);
    DrawLitTriangle();
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST_P(ShaderGLDrawTest, TheForwardShaderLightsATriangleAndATurnedAwayLightLeavesTheAmbient)
{
    // The built-in "white" texture stands in for the unset _MainTex.
    const TextureID white = m_Device->CreateTextureID();
    // A single white texel samples as 1, so the surface colour comes from _Color alone.
    const uint8_t texel[4] = {255, 255, 255, 255};
    m_Device->UploadTexture2D(white, kTexDim2D, texel, sizeof(texel), 1, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, white, kTexDim2D);

    Material* material = MaterialFor(FixtureShaderKind::ForwardLit);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(material->GetPassCount(), 2);
    const float albedo[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    material->SetColor(ColorID(), albedo);
    SetBuiltinVector("glstate_lightmodel_ambient", 0.2f, 0.2f, 0.2f, 1.0f);
    SetBuiltinVector("_WorldSpaceLightPos0", 0.3f, 0.4f, -1.0f, 0.0f);
    SetBuiltinVector("_LightColor0", 0.8f, 0.8f, 0.7f, 1.0f);
    Clear(0.0f, 0.0f, 0.1f);
    // The pass reads positions, normals and the first UV channel.
    EXPECT_EQ(material->SetPass(0, *GetDefaultPassContextPtr(), 0, true), 0xB);
    DrawLitTriangle();
    const std::vector<uint8_t> image = Capture();
    EXPECT_TRUE(MatchesGoldenImage(Golden("forward-lit.png"), image, kSize, kSize));
    // The ambient term alone gives 51 in red here, so a value above 150 can only come with the
    // light's contribution.
    EXPECT_GT(At(image, 32, 32)[0], 150);

    // The normals point towards negative z, about (0, 0.2, -1) at the centre. The first light,
    // (0.3, 0.4, -1), has a positive dot product with that; this one gives -1, so its diffuse term
    // is clamped to nothing.
    SetBuiltinVector("_WorldSpaceLightPos0", 0.0f, 0.0f, 1.0f, 0.0f);
    Clear(0.0f, 0.0f, 0.1f);
    material->SetPass(0, *GetDefaultPassContextPtr(), 0, true);
    DrawLitTriangle();
    // albedo x ambient: (0.2, 0.1, 0.05).
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{51, 26, 13, 255}));
    m_Device->DeleteTexture(white);
}

TEST_P(ShaderGLDrawTest, TheForwardShadersRealtimeLightmapVariantReadsTheRenderersTexelOfTheAtlas)
{
    const TextureID white = m_Device->CreateTextureID();
    const uint8_t whiteTexel[4] = {255, 255, 255, 255};
    m_Device->UploadTexture2D(white, kTexDim2D, whiteTexel, sizeof(whiteTexel), 1, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, white, kTexDim2D);
    // A two-texel RGBM atlas: (0.2, 0.4, 0.6) on the left, (0.6, 0.2, 0.1) on the right
    // (alpha x 5 is the range).
    const TextureID atlas = m_Device->CreateTextureID();
    const uint8_t texels[8] = {51, 102, 153, 51, 153, 51, 26, 51};
    m_Device->UploadTexture2D(atlas, kTexDim2D, texels, sizeof(texels), 2, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvDynamicLightmap, atlas, kTexDim2D);

    Material* material = MaterialFor(FixtureShaderKind::ForwardLit);
    const float albedo[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    material->SetColor(ColorID(), albedo);
    SetBuiltinVector("glstate_lightmodel_ambient", 0.2f, 0.2f, 0.2f, 1.0f);
    // Turned away: only the ambient or the lightmap lights the triangle.
    SetBuiltinVector("_WorldSpaceLightPos0", 0.0f, 0.0f, 1.0f, 0.0f);
    SetBuiltinVector("_LightColor0", 0.8f, 0.8f, 0.7f, 1.0f);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    // The 5 scales the texel's alpha: 51 / 255 = 0.2, and 0.2 x 5 = 1, so the atlas colours arrive
    // with their RGB unchanged.
    const float decode[4] = {5.0f, 1.0f, 0.0f, 0.0f};
    context.properties.SetVector(FastPropertyName("quarn_DynamicLightmap_HDR").index, decode);

    const struct
    {
        const char* what;
        bool keyword;
        // The u coordinate to read. In an atlas two texels wide, 0.25 and 0.75 are the texel
        // centres, so filtering would not mix in the neighbour.
        float offsetX;
        // For the right texel, (1 x 0.6, 0.5 x 0.2, 0.25 x 0.1) = (0.6, 0.1, 0.025), which is 153,
        // 26 and 6. No ambient is added to this: with the keyword on, the lightmap takes the place
        // of the ambient term.
        std::vector<uint8_t> pixel;
    } cases[] = {
        // albedo x ambient, the atlas unread.
        {"without the keyword", false, 0.75f, {51, 26, 13, 255}},
        // albedo x (0.6, 0.2, 0.1) and x (0.2, 0.4, 0.6): the scale-offset picks the texel.
        {"the right texel", true, 0.75f, {153, 26, 6, 255}},
        {"the left texel", true, 0.25f, {51, 51, 38, 255}},
    };
    for (const auto& entry : cases)
    {
        // A zero scale holds every fragment on the texel at the offset.
        SetBuiltinVector("quarn_DynamicLightmapST", 0.0f, 0.0f, entry.offsetX, 0.5f);
        if (entry.keyword)
            context.keywords.Enable(kKeywordDynamicLightmapOn);
        Clear(0.0f, 0.0f, 0.1f);
        EXPECT_EQ(material->SetPass(0, context, 0, true), 0xB) << entry.what;
        // Reset inside the loop so that the keyword of one case does not carry over to the next.
        // The draw below still uses the variant SetPass chose.
        context.keywords.Reset();
        DrawLitTriangle();
        const std::vector<uint8_t> pixel = At(Capture(), 32, 32);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(pixel[c], entry.pixel[c], 1) << entry.what << ", channel " << c;
    }
    m_Device->DeleteTexture(atlas);
    m_Device->DeleteTexture(white);
}

TEST_P(ShaderGLDrawTest, TheStencilWriteShaderReadsPositionsOnlyAndDrawsBlack)
{
    Material* material = MaterialFor(FixtureShaderKind::StencilWrite);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(material->GetPassCount(), 1);
    // Red keeps the background distinct from the black the shader writes. The expected alpha of 0
    // also shows that the pixel is replaced, since the clear left alpha at 1.
    Clear(1.0f, 0.0f, 0.0f);
    // Bit 0 alone: the pass asks for positions. DrawLitTriangle supplies normals and a uv all the
    // same, and the pass does not need them.
    EXPECT_EQ(material->SetPass(0, *GetDefaultPassContextPtr(), 0, true), 0x1);
    DrawLitTriangle();
    const std::vector<uint8_t> image = Capture();
    EXPECT_EQ(At(image, 32, 32), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The centre of column 0 lies at clip x = -63/64, left of the triangle's corner at -0.75, so
    // this pixel keeps the clear colour in whichever order the rows are stored.
    EXPECT_EQ(At(image, 0, 63), (std::vector<uint8_t>{255, 0, 0, 255})) << "outside the triangle";
}

TEST_P(ShaderGLDrawTest, TheXRDistortionShaderDrawsTheEyeTintedByItsColourWithoutDepthTest)
{
    const TextureID white = m_Device->CreateTextureID();
    const uint8_t whiteTexel[4] = {255, 255, 255, 255};
    m_Device->UploadTexture2D(white, kTexDim2D, whiteTexel, sizeof(whiteTexel), 1, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, white, kTexDim2D);
    Material* material = MaterialFor(FixtureShaderKind::VRDistortion);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ("Hidden/VR/Internal-VRDistortion", std::string(material->GetShader()->GetName()));
    const float tint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    material->SetColor(ColorID(), tint);
    // A depth buffer cleared to the near plane hides nothing of the mirror.
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0);
    // Here -1 means that no pass was set. Which vertex channels the shader reads is left open.
    EXPECT_NE(material->SetPass(0, *GetDefaultPassContextPtr(), 0, true), -1);
    // The triangle's z of 0 lands at depth 0.5, behind the cleared 0. A depth test that keeps the
    // nearer fragment would reject it and leave the centre red.
    DrawLitTriangle();
    const std::vector<uint8_t> image = Capture();
    const std::vector<uint8_t> inside = At(image, 32, 32);
    const std::vector<uint8_t> tinted = {51, 102, 153, 255};
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(inside[c], tinted[c], 1) << "channel " << c;
    EXPECT_EQ(At(image, 0, 63), (std::vector<uint8_t>{255, 0, 0, 255})) << "outside the triangle";
    m_Device->DeleteTexture(white);
}

// The XR eye blits into depth build on GL core, multisampled sources included. The plain
// one writes its source's first channel as the depth and no colour: with 0.2 written
// inside the triangle, the error colour drawn after it at depth 0.5 shows only outside.
TEST_P(ShaderGLDrawTest, TheXRDepthBlitsBuildAndTheirSourcesFirstChannelBecomesTheDepth)
{
    // These four are built and their passes counted; of them, just the plain BlitToDepth is drawn
    // further down.
    for (FixtureShaderKind kind : {FixtureShaderKind::BlitToDepth, FixtureShaderKind::BlitToDepthMSAA, FixtureShaderKind::VRBlitTexArraySliceToDepth,
             FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA})
    {
        Material* material = MaterialFor(kind);
        EXPECT_TRUE(material->GetShader()->IsSupported()) << material->GetShader()->GetName();
        EXPECT_EQ(material->GetPassCount(), 1) << material->GetShader()->GetName();
    }
    // The source is the unset _MainTex's default, the built-in "white", here one texel of red 0.2.
    const TextureID source = m_Device->CreateTextureID();
    const uint8_t texel[4] = {51, 0, 0, 255};
    m_Device->UploadTexture2D(source, kTexDim2D, texel, sizeof(texel), 1, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, source, kTexDim2D);
    Material* toDepth = MaterialFor(FixtureShaderKind::BlitToDepth);
    // The error shader serves as a probe: its magenta appears wherever its depth of 0.5 passes the
    // depth test.
    Material* probe = MaterialFor(FixtureShaderKind::Error);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    Clear(0.0f, 0.0f, 1.0f);
    ASSERT_NE(toDepth->SetPass(0, context, 0, true), -1);
    DrawLitTriangle();
    const std::vector<uint8_t> written = Capture();
    // Still the clear's blue, so whatever the probe does next depends on depth and not on a colour
    // left by the blit.
    EXPECT_EQ(At(written, 32, 32), (std::vector<uint8_t>{0, 0, 255, 255})) << "no colour written";
    ASSERT_NE(probe->SetPass(0, context, 0, true), -1);
    DrawLitTriangle();
    // Clip depth 0 is 0.5 in the depth buffer.
    const std::vector<uint8_t> probed = Capture();
    EXPECT_EQ(At(probed, 32, 32), (std::vector<uint8_t>{0, 0, 255, 255})) << "hidden behind the written depth";
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    m_Device->Clear(kGfxClearDepth, ColorRGBAf{}, 1.0f, 0);
    // The counter-check: the same probe over depth 1 does show magenta. The blue pixel before it
    // is therefore due to the written 0.2 and not to a probe that fails to draw.
    ASSERT_NE(probe->SetPass(0, context, 0, true), -1);
    DrawLitTriangle();
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 0, 255, 255})) << "shown over the cleared depth";
    m_Device->DeleteTexture(source);
}

namespace
{
// The wind sheet's names in the order the wind module lays them out.
const char* const kWindVectorNames[15] = {"_ST_WindVector", "_ST_WindGlobal", "_ST_WindBranch", "_ST_WindBranchTwitch",
    "_ST_WindBranchWhip", "_ST_WindBranchAnchor", "_ST_WindBranchAdherences", "_ST_WindTurbulences", "_ST_WindLeaf1Ripple",
    "_ST_WindLeaf1Tumble", "_ST_WindLeaf1Twitch", "_ST_WindLeaf2Ripple", "_ST_WindLeaf2Tumble", "_ST_WindLeaf2Twitch",
    "_ST_WindFrondRipple"};

// One replacement in the wind sheet: vector is an index from 0 to 14 into kWindVectorNames, and
// value overwrites all four components of that vector.
struct WindVectorValue
{
    int vector;
    float value[4];
};

// The covered pixels (lit red over the dark blue clear) and the mean of their columns.
struct Coverage
{
    int count = 0;
    double meanX = 0.0;
};

// The clear used with this leaves red at 0, so a red above 50 marks a pixel of the lit triangle.
// An image with no such pixel returns a count and mean of 0, without dividing by zero.
Coverage CoverageOf(const std::vector<uint8_t>& image)
{
    Coverage coverage;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (image[(size_t(y) * kSize + size_t(x)) * 4] > 50)
            {
                ++coverage.count;
                coverage.meanX += x;
            }
    if (coverage.count > 0)
        coverage.meanX /= coverage.count;
    return coverage;
}
} // namespace

// The tree triangle's apex stands 0.75 above its base (h 0 there): a term that moves the
// apex by d along x moves the triangle's centroid by d / 3, 32 / 3 d pixels. Every case
// starts from the constants of a switched-off wind and changes only its own vectors, so
// a shader that ignored a vector, the quality or the switch draws the unbent picture.
TEST_P(ShaderGLDrawTest, TheSpeedTreeShaderBendsTheTreeByTheWindSheetAndDrawsItUnbentWithoutWind)
{
    const TextureID white = m_Device->CreateTextureID();
    const uint8_t texel[4] = {255, 255, 255, 255};
    m_Device->UploadTexture2D(white, kTexDim2D, texel, sizeof(texel), 1, 1, kRGBA32, 1, 0, 0);
    SetBuiltinTexture(m_Device->GetBuiltinParamValues(), kBuiltinTexEnvWhite, white, kTexDim2D);
    Material* material = MaterialFor(FixtureShaderKind::SpeedTreeWind);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_TRUE(material->HasProperty(FastPropertyName("_WindQuality").index));
    ShaderPassContext& context = *GetDefaultPassContextPtr();

    // Draws one picture from a complete sheet of 15 vectors. The switch and the vectors go into
    // the pass context, while the quality is a property of the material. The context's properties
    // are cleared before and after, so no case sees the values of another.
    const auto draw = [&](float enabled, float quality, const std::vector<WindVectorValue>& changes) {
        // As a switched-off wind writes them: only the unit terms set.
        float vectors[15][4] = {};
        // The wind blows along +x; the case against x sets this to -1 and expects the opposite
        // shift.
        vectors[0][0] = 1.0f;
        // The inverse height and the exponent of the global lean. At 1 they leave the height as it
        // is, and a case that replaces this vector has to give them again, as lean does.
        vectors[1][2] = vectors[1][3] = 1.0f;
        vectors[8][2] = vectors[11][2] = 1.0f;
        vectors[14][3] = 1.0f;
        for (const WindVectorValue& change : changes)
            std::copy(change.value, change.value + 4, vectors[change.vector]);
        context.properties.Clear(true);
        context.properties.SetFloat(FastPropertyName("_WindEnabled").index, enabled);
        for (int v = 0; v < 15; ++v)
            context.properties.SetVector(FastPropertyName(kWindVectorNames[v]).index, vectors[v]);
        material->SetFloat(FastPropertyName("_WindQuality").index, quality);
        Clear(0.0f, 0.0f, 0.1f);
        EXPECT_EQ(material->SetPass(0, context, 0, true), 0xB);
        DrawLitTriangle();
        std::vector<uint8_t> image = Capture();
        context.properties.Clear(true);
        return image;
    };
    const std::vector<uint8_t> unbent = draw(0.0f, 0.0f, {});
    const Coverage still = CoverageOf(unbent);
    // The full triangle covers about 48 x 48 / 2 = 1152 pixels. The lower bound keeps an empty or
    // mostly dark picture from serving as the reference for the cases below.
    ASSERT_GT(still.count, 600);
    // The triangle is symmetrical about clip x 0, and the mean of columns 0 to 63 is 31.5.
    EXPECT_NEAR(still.meanX, 31.5, 0.5);

    // A quarter turn of the sway s used in the table. The expected shifts fix s(0) = 1 and s(pi /
    // 2) = 1.5: 0.5 x 0.75 x 1.5 = 0.5625 for the lean, and 0.4 x 1.5 x 2 x 0.75 = 0.9 for the
    // branch twitch.
    const float kHalfPi = 1.5707964f;
    const WindVectorValue lean = {1, {0.0f, 0.5f, 1.0f, 1.0f}};
    const WindVectorValue branch = {2, {0.0f, 0.4f, 0.0f, 0.0f}};
    const WindVectorValue tumble = {9, {0.0f, 0.3f, 0.2f, 0.0f}};
    // The rows climb through the quality levels: the global lean is tested at 1, the branches at
    // 2, the leaves and the frond at 3. The rows named "below" give a vector one level too few and
    // expect no bend at all.
    const struct
    {
        const char* what;
        float enabled;
        float quality;
        std::vector<WindVectorValue> changes;
        // The apex's move along x; NaN: moved along its normal, the columns kept.
        float apexShift;
    } cases[] = {
        {"switched off, a lean in the sheet", 0.0f, 3.0f, {lean}, 0.0f},
        {"quality 0, a lean in the sheet", 1.0f, 0.0f, {lean}, 0.0f},
        {"the switched-off constants", 1.0f, 3.0f, {}, 0.0f},
        // 0.5 x 0.75 x s(0).
        {"the global lean", 1.0f, 1.0f, {lean}, 0.375f},
        {"the global lean against x", 1.0f, 1.0f, {lean, {0, {-1.0f, 0.0f, 0.0f, 1.0f}}}, -0.375f},
        {"the global lean at phase pi / 2", 1.0f, 1.0f, {{1, {kHalfPi, 0.5f, 1.0f, 1.0f}}}, 0.5625f},
        // (0.75 x 2)^2 x 0.2: the inverse height and the exponent.
        {"the global lean's height terms", 1.0f, 1.0f, {{1, {0.0f, 0.2f, 2.0f, 2.0f}}}, 0.45f},
        {"branches below quality 2", 1.0f, 1.0f, {branch}, 0.0f},
        // 0.4 x 0.75.
        {"the first branch level", 1.0f, 2.0f, {branch}, 0.3f},
        {"the second branch level", 1.0f, 2.0f, {{2, {0.0f, 0.0f, 0.0f, 0.4f}}}, 0.3f},
        // 0.4 x s(pi / 2) x (1 + 1 x sin(pi / 2 x 1)) x 0.75.
        {"the branch twitch", 1.0f, 2.0f, {{2, {kHalfPi, 0.4f, 0.0f, 0.0f}}, {3, {1.0f, 1.0f, 0.0f, 0.0f}}}, 0.9f},
        {"the branch whip", 1.0f, 2.0f, {{4, {0.2f, 0.2f, 0.0f, 0.0f}}}, 0.3f},
        {"the turbulences", 1.0f, 2.0f, {branch, {7, {0.5f, 0.0f, 0.0f, 0.0f}}}, 0.45f},
        // The swing turned fully to an anchor against x.
        {"the anchor adherence", 1.0f, 2.0f, {branch, {5, {-1.0f, 0.0f, 0.0f, 0.0f}}, {6, {1.0f, 0.0f, 0.0f, 0.0f}}}, -0.3f},
        {"the anchor's length", 1.0f, 2.0f, {{5, {1.0f, 0.0f, 0.0f, 0.5f}}, {6, {0.0f, 0.5f, 0.5f, 0.0f}}}, 0.375f},
        {"leaves below quality 3", 1.0f, 2.0f, {tumble}, 0.0f},
        // 0.5 x 0.75.
        {"the first leaves' tumble", 1.0f, 3.0f, {tumble}, 0.375f},
        {"the second leaves' tumble adherence", 1.0f, 3.0f, {{12, {0.0f, 0.0f, 0.0f, 0.5f}}}, 0.375f},
        {"the first leaves' twitch", 1.0f, 3.0f, {{10, {0.25f, 1.0f, 0.0f, 0.0f}}}, 0.375f},
        {"the second leaves' twitch", 1.0f, 3.0f, {{13, {0.5f, 0.0f, 0.0f, 0.0f}}}, 0.375f},
        {"the first leaves' ripple", 1.0f, 3.0f, {{8, {0.0f, 0.4f, 1.0f, 0.0f}}}, NAN},
        {"the second leaves' ripple", 1.0f, 3.0f, {{11, {0.0f, 0.4f, 1.0f, 0.0f}}}, NAN},
        {"the frond ripple", 1.0f, 3.0f, {{14, {0.0f, 0.4f, 0.0f, 1.0f}}}, NAN},
    };
    // A shift of 0.375 should move the mean column by 0.375 x 32 / 3 = 4 pixels, and the smallest
    // one tested, 0.3, by 3.2. The tolerance of 0.6 is well under both.
    for (const auto& entry : cases)
    {
        const std::vector<uint8_t> image = draw(entry.enabled, entry.quality, entry.changes);
        const Coverage coverage = CoverageOf(image);
        // NaN has to be caught first: it compares unequal to 0, so it would fall through to the
        // last branch, where no measured shift could match it.
        if (std::isnan(entry.apexShift))
        {
            // The apex normal, (0, 0.6, -1), leans upwards, so moving along it makes the triangle
            // taller. The covered area grows while the symmetry keeps the mean column in place.
            EXPECT_GT(coverage.count, still.count + 20) << entry.what << ": the apex rises along its normal";
            EXPECT_NEAR(coverage.meanX, still.meanX, 0.6) << entry.what;
        }
        else if (entry.apexShift == 0.0f)
            EXPECT_TRUE(image == unbent) << entry.what << ": drawn bent";
        else
            EXPECT_NEAR(coverage.meanX - still.meanX, entry.apexShift * 32.0f / 3.0f, 0.6) << entry.what;
    }
    m_Device->DeleteTexture(white);
}

// Names the runs Mode0, Mode1 and Mode2. gtest requires the suffixes to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, ShaderGLDrawTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

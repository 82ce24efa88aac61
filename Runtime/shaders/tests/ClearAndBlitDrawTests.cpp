// The quad clear and the XR occlusion mask with the built-in clear shader, and the XR
// eye blits, on the GL device (software GL driver) and the Vulkan device (lavapipe
// under the validation layer): a clear of part of the target writes only inside the
// viewport, and only what its flags name; a blit copies an array's layer or writes its
// source as depth.

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Modules/xr/VREyeBlit.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kClearOnGL = 17;
constexpr int32_t kClearOnVulkan = 21;
constexpr int32_t kClearTargetSize = 32;
constexpr int32_t kClearTexDim2D = 2;
constexpr uint32_t kClearColor = 1, kClearDepth = 2, kClearStencil = 4;

using ClearPixel = std::vector<uint8_t>;
const ClearPixel kRed = {255, 0, 0, 255};
const ClearPixel kBlue = {0, 0, 255, 255};
const ClearPixel kMagenta = {255, 0, 255, 255};
const ClearPixel kTransparentBlack = {0, 0, 0, 0};

class QuadClearDraw : public RealGLTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    void SetUp() override
    {
        if (GetParam() == kClearOnGL)
        {
            RealGLTest::SetUp();
            m_Device = CreateGfxDeviceGLES(kClearOnGL, 0);
            ASSERT_NE(nullptr, m_Device);
            SetRealGfxDevice(m_Device);
        }
        else
        {
            GfxDeviceTest::SetUp();
            m_Lavapipe = std::make_unique<LavapipeScope>();
            m_Device = m_Lavapipe->CreateDevice(true);
            ASSERT_NE(nullptr, m_Device);
        }
        SetGfxDevice(m_Device);
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
        m_Probe = Material::CreateMaterial(m_Error, 0);

        // The built-in resources as the player has them, "Internal-Clear.shader" among them.
        char folder[] = "/tmp/quad-clear-tests.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
        m_OwnFiles = !VirtualFileSystemExists();
        if (m_OwnFiles)
            CreateVirtualFileSystem();
        m_OwnReader = GetAsyncReadManager() == nullptr;
        if (m_OwnReader)
            CreateAsyncReadManager();
        m_PreviousDirectory = VirtualFileSystem::SetCurrentDirectory(folder);
        m_ChangedDirectory = true;
        const std::string written = WriteBuiltinShaderResources(m_Folder, false);
        ASSERT_FALSE(written.empty());
        CreateStoredObjectManager();
        m_MadeStore = true;
        GetStoredObjectManager().AddPathRemap("Library/quarn default resources", EngineString((m_Folder + "/" + written).c_str()));
        if (GetBuiltinResourceManagerPtr() == nullptr)
            CreateBuiltinResourceManager();
        GetBuiltinResourceManager().InitializeResources();

        const TextureID texture = m_Device->CreateTextureID();
        m_Textures.push_back(texture);
        m_Color = m_Device->CreateRenderColorSurface(texture, kClearTargetSize, kClearTargetSize, 1, 1, kClearTexDim2D, 0, 0);
        m_Depth = m_Device->CreateRenderDepthSurface(0, kClearTargetSize, kClearTargetSize, 1, 1, kClearTexDim2D, 2, 0);
        ASSERT_TRUE(m_Color != nullptr && m_Depth != nullptr);
        UseOwnTarget();
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetProjectionMatrix(identity);
        m_Device->SetViewMatrix(identity);
        m_Device->SetWorldMatrix(identity);
    }

    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            RenderTargetSetup back;
            back.color[0] = m_Device->GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = m_Device->GetBackBufferDepthSurface();
            m_Device->SetRenderTargets(back);
            m_Device->PresentFrame();
            for (RenderSurfaceBase* surface : {m_Color, m_Depth})
                if (surface != nullptr)
                    m_Device->DestroyRenderSurface(surface);
            for (TextureID texture : m_Textures)
                m_Device->DeleteTexture(texture);
        }
        if (GetBuiltinResourceManagerPtr() != nullptr)
            GetBuiltinResourceManager().DestroyAllResources();
        if (m_MadeStore)
            DestroyStoredObjectManager();
        if (m_OwnReader)
            DestroyAsyncReadManager();
        if (m_ChangedDirectory)
            VirtualFileSystem::SetCurrentDirectory(m_PreviousDirectory.c_str());
        if (m_OwnFiles)
            DestroyVirtualFileSystem();
        if (!m_Folder.empty())
            system(("rm -rf '" + m_Folder + "'").c_str());
        if (m_Probe != nullptr)
            DeleteObject(m_Probe);
        // Forgets the clear shader too, whose object went with the built-in resources.
        Shader::UseErrorShader(nullptr);
        if (m_Error != nullptr)
            DeleteObject(m_Error);
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        if (GetParam() == kClearOnGL)
        {
            SetRealGfxDevice(nullptr);
            if (m_Device != nullptr)
                QuarnDelete(m_Device, kMemGfxDevice);
            RealGLTest::TearDown();
            return;
        }
        m_Lavapipe.reset();
        GfxDeviceTest::TearDown();
    }

    void UseOwnTarget()
    {
        RenderTargetSetup setup;
        setup.color[0] = m_Color;
        setup.colorCount = 1;
        setup.depth = m_Depth;
        m_Device->SetRenderTargets(setup);
    }
    std::vector<uint8_t> Read()
    {
        std::vector<uint8_t> pixels(kClearTargetSize * kClearTargetSize * 4, 0x5A);
        ImageReference image(kClearTargetSize, kClearTargetSize, kClearTargetSize * 4, TextureFormat(4), pixels.data());
        EXPECT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kClearTargetSize, kClearTargetSize, 0, 0));
        return pixels;
    }
    static ClearPixel At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const size_t at = (size_t(y) * kClearTargetSize + size_t(x)) * 4;
        return ClearPixel(pixels.begin() + long(at), pixels.begin() + long(at) + 4);
    }
    // The whole target red, its depth at a quarter and its stencil at `stencil`.
    void Reset(int32_t stencil)
    {
        m_Device->SetViewport(RectInt{0, 0, kClearTargetSize, kClearTargetSize});
        m_Device->Clear(kClearColor | kClearDepth | kClearStencil, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 0.25f, stencil);
    }
    // The whole target in clip space at depth z, the UV 0 to 1 across it, with the pass
    // of the material set.
    void DrawQuad(Material& material, float z)
    {
        m_Device->SetViewport(RectInt{0, 0, kClearTargetSize, kClearTargetSize});
        ASSERT_NE(-1, material.SetPass(0, *GetDefaultPassContextPtr(), 0, true));
        m_Device->ImmediateBegin(2, 1 | 8);
        const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
        for (const auto& corner : corners)
        {
            m_Device->ImmediateTexCoord(0, corner[0] * 0.5f + 0.5f, corner[1] * 0.5f + 0.5f, 0.0f);
            m_Device->ImmediateVertex(corner[0], corner[1], z);
        }
        m_Device->ImmediateEnd();
    }
    // The magenta error colour over the whole target at clip depth 0.5, depth-tested
    // less-or-equal: it shows only where the depth was cleared beyond it.
    void DrawProbe() { DrawQuad(*m_Probe, 0.5f); }

    GfxDevice* m_Device = nullptr;
    std::unique_ptr<LavapipeScope> m_Lavapipe;
    Shader* m_Error = nullptr;
    Material* m_Probe = nullptr;
    RenderSurfaceBase* m_Color = nullptr;
    RenderSurfaceBase* m_Depth = nullptr;
    std::vector<TextureID> m_Textures;
    bool m_OwnsPassContext = false;
    bool m_OwnFiles = false;
    bool m_OwnReader = false;
    bool m_MadeStore = false;
    std::string m_Folder;
    EngineString m_PreviousDirectory;
    bool m_ChangedDirectory = false;
};

// The viewport is the middle 16 x 16 of 32 x 32 (symmetric, so either row order reads
// the same). Each pass writes the colour only with the colour flag and the far depth
// only with the depth flag, and nothing outside the viewport.
TEST_P(QuadClearDraw, AClearOfPartOfTheTargetWritesOnlyInsideTheViewportAndOnlyWhatItsFlagsName)
{
    ASSERT_NE(nullptr, Shader::GetClearShader());
    struct Case
    {
        uint32_t flags;
        ClearPixel inside;
        bool depthCleared;
    };
    const Case cases[] = {
        {0, kRed, false},
        {kClearColor, kBlue, false},
        {kClearDepth, kRed, true},
        {kClearColor | kClearDepth, kBlue, true},
        {kClearStencil, kRed, false},
        {kClearColor | kClearDepth | kClearStencil, kBlue, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        // Twice, as two frames of a camera would clear, the device's clear of the whole
        // target (which writes every channel for itself) between.
        for (int frame = 0; frame < 2; ++frame)
        {
            Reset(0);
            m_Device->SetViewport(RectInt{8, 8, 16, 16});
            ClearWithQuad(c.flags, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 0, *GetDefaultPassContextPtr(), 1.0f);
        }
        const std::vector<uint8_t> cleared = Read();
        for (const auto& [x, y] : {std::pair{8, 8}, std::pair{23, 23}, std::pair{16, 12}})
            EXPECT_EQ(c.inside, At(cleared, x, y)) << "inside at " << x << ", " << y;
        for (const auto& [x, y] : {std::pair{7, 16}, std::pair{24, 16}, std::pair{16, 7}, std::pair{0, 31}})
            EXPECT_EQ(kRed, At(cleared, x, y)) << "outside at " << x << ", " << y;

        DrawProbe();
        const std::vector<uint8_t> probed = Read();
        EXPECT_EQ(c.depthCleared ? kMagenta : c.inside, At(probed, 16, 16)) << "the depth inside";
        EXPECT_EQ(kRed, At(probed, 2, 2)) << "the depth outside";
    }
}

// The device's occlusion mesh drawn with the clear shader's last pass: transparent
// black, with a depth in front of everything, where the mesh lies (here the triangle
// over the lower-left half of the unit square, scaled by 1); nothing elsewhere.
TEST_P(QuadClearDraw, TheOcclusionMaskHidesWhatItCoversAndNothingElse)
{
    const float points[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    const int32_t indices[] = {0, 1, 2};
    Reset(0);
    // Far depth everywhere: only the mask stops the probe.
    ClearWithQuad(kClearDepth, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 0, *GetDefaultPassContextPtr(), 1.0f);
    VRDrawMaskMesh(points, indices, 3, 1.0f);
    const std::vector<uint8_t> masked = Read();
    // The triangle's corners are (0, 0), (0, 1) and (1, 0): x + y < 1 in the unit
    // square. Whichever way the rows are read back it holds one corner of the target
    // (the two beside it lie on the diagonal) and the middle of the left edge.
    int covered = 0;
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{2, 29}, std::pair{29, 2}, std::pair{29, 29}})
        covered += At(masked, x, y) == kTransparentBlack ? 1 : 0;
    EXPECT_EQ(covered, 1) << "one of the four corners lies under the mask";
    EXPECT_EQ(kTransparentBlack, At(masked, 2, 16));
    EXPECT_EQ(kRed, At(masked, 29, 16));
    DrawProbe();
    const std::vector<uint8_t> probed = Read();
    int hidden = 0, shown = 0;
    for (int32_t y = 0; y < kClearTargetSize; ++y)
        for (int32_t x = 0; x < kClearTargetSize; ++x)
        {
            const ClearPixel pixel = At(probed, x, y);
            hidden += pixel == kTransparentBlack ? 1 : 0;
            shown += pixel == kMagenta ? 1 : 0;
        }
    // Half the target each, give or take the diagonal's texels.
    EXPECT_NEAR(hidden, kClearTargetSize * kClearTargetSize / 2, kClearTargetSize);
    EXPECT_EQ(hidden + shown, kClearTargetSize * kClearTargetSize);
    EXPECT_EQ(kTransparentBlack, At(probed, 2, 16));
}

// The array layer blit copies layer _ArraySliceIndex of its 2D array; the depth blits
// write their source's first channel (of that layer for an array) as the depth and no
// colour, so the probe at the middle depth stays hidden behind a near one.
TEST_P(QuadClearDraw, TheXRBlitsCopyAnArrayLayerAndWriteTheirSourceAsDepth)
{
    const ClearPixel layers[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    Texture2DArray* array =
        static_cast<Texture2DArray*>(Object::Produce(&Texture2DArray::s_TypeRecord, &Texture2DArray::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(array->InitTexture(4, 4, 3, 4, false));
    for (int32_t layer = 0; layer < 3; ++layer)
    {
        const ClearPixel& c = layers[layer];
        const std::vector<ColorRGBA32> texels(16, ColorRGBA32(c[0], c[1], c[2], c[3]));
        array->SetPixels32(16, texels.data(), layer, 0);
    }
    array->SetFilterMode(0);
    array->Apply(false);
    Shader* sliceShader = MakeFixtureShader(FixtureShaderKind::VRBlitTexArraySlice);
    Shader* depthShader = MakeFixtureShader(FixtureShaderKind::BlitToDepth);
    ASSERT_TRUE(sliceShader->IsSupported() && depthShader->IsSupported());
    Material* slice = Material::CreateMaterial(sliceShader, 0);
    Material* toDepth = Material::CreateMaterial(depthShader, 0);
    slice->SetTexture(FastPropertyName("_MainTex").index, array);
    for (int32_t layer : {1, 2, 0})
    {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        Reset(0);
        slice->SetFloat(FastPropertyName("_ArraySliceIndex").index, float(layer));
        DrawQuad(*slice, 0.0f);
        const std::vector<uint8_t> copied = Read();
        EXPECT_EQ(layers[layer], At(copied, 1, 1));
        EXPECT_EQ(layers[layer], At(copied, 30, 17));
    }

    // The depth blit's source: one texel of red 0.2 from the near plane, in the device's
    // depth convention (Vulkan's runs from 1 near to 0 far): the blit copies depth as
    // stored.
    const float nearDepth = GetGraphicsCaps().usesReverseZ ? 0.8f : 0.2f;
    Texture2D* source =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(source->InitTexture(1, 1, 4));
    source->SetPixel(0, 0, 0, ColorRGBA(nearDepth, 0.0f, 0.0f, 1.0f));
    source->SetFilterMode(0);
    source->Apply(false, false);
    toDepth->SetTexture(FastPropertyName("_MainTex").index, source);
    // Far depth first, so that only the blit's depth can stop the probe.
    Reset(0);
    ClearWithQuad(kClearDepth, ColorRGBAf{}, 0, *GetDefaultPassContextPtr(), 1.0f);
    DrawQuad(*toDepth, 0.0f);
    EXPECT_EQ(kRed, At(Read(), 16, 16)) << "no colour written";
    DrawProbe();
    EXPECT_EQ(kRed, At(Read(), 16, 16)) << "the probe behind the written depth";

    // The array layer blit into depth: of the layers far, near, far only layer 1 hides the
    // probe.
    const float farDepth = GetGraphicsCaps().usesReverseZ ? 0.0f : 1.0f;
    Texture2DArray* depths =
        static_cast<Texture2DArray*>(Object::Produce(&Texture2DArray::s_TypeRecord, &Texture2DArray::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(depths->InitTexture(4, 4, 3, 4, false));
    for (int32_t layer = 0; layer < 3; ++layer)
    {
        const uint8_t red = uint8_t(std::lround((layer == 1 ? nearDepth : farDepth) * 255.0f));
        const std::vector<ColorRGBA32> texels(16, ColorRGBA32(red, 0, 0, 255));
        depths->SetPixels32(16, texels.data(), layer, 0);
    }
    depths->SetFilterMode(0);
    depths->Apply(false);
    Shader* sliceDepthShader = MakeFixtureShader(FixtureShaderKind::VRBlitTexArraySliceToDepth);
    ASSERT_TRUE(sliceDepthShader->IsSupported());
    Material* sliceToDepth = Material::CreateMaterial(sliceDepthShader, 0);
    sliceToDepth->SetTexture(FastPropertyName("_MainTex").index, depths);
    for (int32_t layer : {1, 0, 2})
    {
        SCOPED_TRACE(testing::Message() << "depth layer " << layer);
        Reset(0);
        ClearWithQuad(kClearDepth, ColorRGBAf{}, 0, *GetDefaultPassContextPtr(), 1.0f);
        sliceToDepth->SetFloat(FastPropertyName("_ArraySliceIndex").index, float(layer));
        DrawQuad(*sliceToDepth, 0.0f);
        DrawProbe();
        EXPECT_EQ(layer == 1 ? kRed : kMagenta, At(Read(), 16, 16));
    }
    DeleteObject(sliceToDepth);
    DeleteObject(sliceDepthShader);
    DeleteObject(depths);
    DeleteObject(toDepth);
    DeleteObject(source);
    DeleteObject(slice);
    DeleteObject(depthShader);
    DeleteObject(sliceShader);
    DeleteObject(array);

    // The multisampled blit into depth reads a texture bound as multisampled: four
    // samples of the near value.
    RenderTexture* samples =
        static_cast<RenderTexture*>(Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    samples->SetWidth(4);
    samples->SetHeight(4);
    samples->SetDepthFormat(0);
    samples->SetAntiAliasing(4);
    samples->SetBindTextureMS(true);
    ASSERT_TRUE(samples->Create());
    ASSERT_TRUE(RenderTexture::SetActive(samples, 0, -1, 0, 0));
    m_Device->Clear(kClearColor, ColorRGBAf{nearDepth, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    UseOwnTarget();
    Shader* samplesShader = MakeFixtureShader(FixtureShaderKind::BlitToDepthMSAA);
    ASSERT_TRUE(samplesShader->IsSupported());
    Material* samplesToDepth = Material::CreateMaterial(samplesShader, 0);
    samplesToDepth->SetTexture(FastPropertyName("_MainTex").index, samples);
    Reset(0);
    ClearWithQuad(kClearDepth, ColorRGBAf{}, 0, *GetDefaultPassContextPtr(), 1.0f);
    DrawQuad(*samplesToDepth, 0.0f);
    DrawProbe();
    EXPECT_EQ(kRed, At(Read(), 16, 16)) << "the probe behind the multisampled texture's depth";
    DeleteObject(samplesToDepth);
    DeleteObject(samplesShader);
    DeleteObject(samples);

}

// A texture the device has no image for (made, never applied) reads as GL's unbound
// texture unit reads, opaque black, through a binding of each kind the shaders declare:
// the kind is the binding's, not the texture's (a 2D texture stands in for each).
TEST_P(QuadClearDraw, ATextureWithoutAnImageReadsOpaqueBlackThroughEachKindOfBinding)
{
    const ClearPixel kOpaqueBlack = {0, 0, 0, 255};
    Texture2D* unapplied =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_TRUE(unapplied->InitTexture(4, 4, 4));
    // A 2D and a 2D array binding.
    const FixtureShaderKind kinds[] = {FixtureShaderKind::BlitCopy, FixtureShaderKind::VRBlitTexArraySlice};
    for (FixtureShaderKind kind : kinds)
    {
        SCOPED_TRACE(testing::Message() << "shader kind " << int(kind));
        Shader* shader = MakeFixtureShader(kind);
        ASSERT_TRUE(shader->IsSupported());
        Material* material = Material::CreateMaterial(shader, 0);
        material->SetTexture(FastPropertyName("_MainTex").index, unapplied);
        Reset(0);
        DrawQuad(*material, 0.0f);
        const std::vector<uint8_t> drawn = Read();
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{16, 16}, std::pair{30, 17}})
            EXPECT_EQ(kOpaqueBlack, At(drawn, x, y)) << "at " << x << ", " << y;
        DeleteObject(material);
        DeleteObject(shader);
    }
    DeleteObject(unapplied);
}

std::string ClearRendererName(const ::testing::TestParamInfo<int32_t>& info)
{
    return info.param == kClearOnGL ? "GLCore" : "Vulkan";
}

INSTANTIATE_TEST_SUITE_P(Renderers, QuadClearDraw, ::testing::Values(kClearOnGL, kClearOnVulkan), ClearRendererName);
} // namespace

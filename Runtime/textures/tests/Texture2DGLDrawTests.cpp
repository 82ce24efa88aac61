#include "Runtime/textures/Texture2D.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/dynamic_array.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// The same textures with their bytes in resource files, streamed through the upload
// manager, draw the same images.
TEST_P(Texture2DGLDrawTest, EachFixtureTextureStreamedThroughTheUploadManagerMatchesItsGoldenImage)
{
    const bool ownFileSystem = !VirtualFileSystemExists();
    if (ownFileSystem)
        CreateVirtualFileSystem();
    const bool ownReadManager = GetAsyncReadManager() == nullptr;
    if (ownReadManager)
        CreateAsyncReadManager();
    char root[] = "/tmp/quarn-streamed-draw-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string folder = std::string(root) + "/data";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const std::string savedDirectory = VirtualFileSystem::SetCurrentDirectory(folder.c_str()).c_str();
    auto* manager = new (MallocWithLabel(sizeof(AsyncUploadManager), 16, kMemManager)) AsyncUploadManager;

    dynamic_array<uint8_t> png(kMemTempAlloc);
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    ASSERT_EQ(3u, textures.size());
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    Material* material = Material::CreateMaterial(shader, 0);
    for (Texture2D* source : textures)
    {
        const std::string name = source->GetName();
        const SharedTextureData& data = *source->GetSharedTextureData();
        const size_t size = size_t(data.GetImagesSize());
        std::ofstream(folder + "/" + name + ".resS", std::ios::binary).write(reinterpret_cast<const char*>(data.GetData()), std::streamsize(size));

        auto* streamed = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        ASSERT_TRUE(streamed->InitTexture(source->GetDataWidth(), source->GetDataHeight(), source->GetTextureFormat(),
            source->HasMipMap() ? kTexInitMipChain : kTexInitNone, 1, source->GetMipmapCount()));
        streamed->SetName(name.c_str());
        streamed->GetSettings() = source->GetSettings();
        streamed->SetStoredColorSpaceNoApply(source->GetStoredColorSpace());
        streamed->SetIsReadable(false);
        StreamingInfo& stream = streamed->GetStreamData();
        stream.path = EngineString((name + ".resS").c_str());
        stream.offset = 0;
        stream.size = uint32_t(size);
        SetAsyncUploadManager(manager);
        streamed->AwakeOnLoadThread();
        const AsyncUploadHandle handle = streamed->GetAsyncUploadHandle();
        EXPECT_FALSE(handle.IsEmpty()) << name;
        streamed->Awake(0);
        SetAsyncUploadManager(nullptr);
        // Through the worker thread the request may be recycled a little later; the
        // texture itself has been told.
        EXPECT_TRUE(streamed->IsUploaded()) << name;
        EXPECT_FALSE(streamed->HasPixelData()) << name << " was not read into memory";

        const std::string golden = TestSourcePath(("Runtime/textures/tests/golden/" + name + ".png").c_str(), __FILE__,
            ("golden/" + name + ".png").c_str());
        const std::vector<uint8_t> image = DrawTextureQuad(*m_Device, *material, *streamed);
        std::string why;
        EXPECT_TRUE(MatchesTextureGoldenImage(golden, image, kTextureQuadSize, kTextureQuadSize, why)) << name << ": " << why;
        DeleteObject(streamed);
    }
    DeleteObject(material);
    DeleteObject(shader);
    for (Texture2D* texture : textures)
        DeleteObject(texture);

    QuarnDelete(manager, kMemManager);
    VirtualFileSystem::SetCurrentDirectory(savedDirectory.c_str());
    if (ownReadManager)
        DestroyAsyncReadManager();
    if (ownFileSystem)
        DestroyVirtualFileSystem();
    EXPECT_EQ(0, system(("rm -rf '" + std::string(root) + "'").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Modes, Texture2DGLDrawTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

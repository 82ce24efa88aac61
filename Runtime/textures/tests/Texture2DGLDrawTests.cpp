/*
 * Draws fixture textures on a quad through a real OpenGL device and compares the result with
 * stored images, once for each threading mode. The first test uploads pixels from memory. The
 * second writes the same bytes to files and has the upload manager stream them, then does so again
 * with the DXT1 texture in crunched form. Both look up the golden image by texture name, so each
 * route has to produce the same picture.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/dynamic_array.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
        // The mode comes before the device is created, so that the client device is made for the
        // mode under test.
        SetGfxThreadingMode(GetParam());
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        // The shader pass context and the error shader are global state that drawing relies on;
        // TearDown takes both down again before the device goes.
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
        // The threaded mode can leave the device owned by another thread. Ownership is taken back
        // and the GL context made active on this thread, so that the base TearDown can work with
        // it here.
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        m_Context.Activate(nullptr);
        // The mode is global, so it is put back to direct for tests that run later in the same
        // process.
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
    // Checked before drawing, since an unsupported shader would turn each comparison below into a
    // misleading image mismatch.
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
    // The material was created from the shader, so it is deleted first.
    DeleteObject(material);
    DeleteObject(shader);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
}

// The same textures with their bytes in resource files, streamed through the upload
// manager (the DXT1 one also crunched), draw the same images.
TEST_P(Texture2DGLDrawTest, EachFixtureTextureStreamedThroughTheUploadManagerMatchesItsGoldenImage)
{
    // The file system and the read manager are created only when missing, and the flags make sure
    // that the end of the test destroys only what it created itself.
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
    // Stream paths below are bare file names, so the current directory has to be the folder
    // holding them. The old one is copied into a string for restoring at the end.
    const std::string savedDirectory = VirtualFileSystem::SetCurrentDirectory(folder.c_str()).c_str();
    // Created here but not yet registered as the global manager; streamAndDraw registers it only
    // while a texture loads.
    auto* manager = new (MallocWithLabel(sizeof(AsyncUploadManager), 16, kMemManager)) AsyncUploadManager;

    dynamic_array<uint8_t> png(kMemTempAlloc);
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    ASSERT_EQ(3u, textures.size());
    Shader* shader = MakeFixtureShader(FixtureShaderKind::ForwardLit);
    Material* material = Material::CreateMaterial(shader, 0);
    // Streams bytes as a texture shaped like source (in format) and draws it.
    auto streamAndDraw = [&](const Texture2D& source, const char* file, int32_t format, const std::vector<uint8_t>& bytes) {
        const std::string name = source.GetName();
        std::ofstream(folder + "/" + file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto* streamed = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Format is passed separately from the source because the crunched case keeps the size and
        // mip count of the DXT1 texture but stores its bytes in another format.
        ASSERT_TRUE(streamed->InitTexture(source.GetDataWidth(), source.GetDataHeight(), format,
            source.HasMipMap() ? kTexInitMipChain : kTexInitNone, 1, source.GetMipmapCount()));
        streamed->SetName(name.c_str());
        streamed->GetSettings() = source.GetSettings();
        streamed->SetStoredColorSpaceNoApply(source.GetStoredColorSpace());
        // The pixels are meant for the device only; the check on HasPixelData below relies on
        // this.
        streamed->SetIsReadable(false);
        StreamingInfo& stream = streamed->GetStreamData();
        stream.path = EngineString(file);
        // Each file holds the data of one texture, so the range starts at 0 and covers the whole
        // file.
        stream.offset = 0;
        stream.size = uint32_t(bytes.size());
        // The manager must be registered before AwakeOnLoadThread, which starts the read: the
        // handle that is no longer empty shows that a request was made. After Awake the texture
        // must count as uploaded, and the manager is then unregistered.
        SetAsyncUploadManager(manager);
        streamed->AwakeOnLoadThread();
        EXPECT_FALSE(streamed->GetAsyncUploadHandle().IsEmpty()) << file;
        streamed->Awake(0);
        SetAsyncUploadManager(nullptr);
        // Through the worker thread the request may be recycled a little later; the
        // texture itself has been told.
        EXPECT_TRUE(streamed->IsUploaded()) << file;
        EXPECT_FALSE(streamed->HasPixelData()) << file << " was not read into memory";

        const std::string golden = TestSourcePath(("Runtime/textures/tests/golden/" + name + ".png").c_str(), __FILE__,
            ("golden/" + name + ".png").c_str());
        const std::vector<uint8_t> image = DrawTextureQuad(*m_Device, *material, *streamed);
        std::string why;
        EXPECT_TRUE(MatchesTextureGoldenImage(golden, image, kTextureQuadSize, kTextureQuadSize, why)) << file << ": " << why;
        DeleteObject(streamed);
    };
    for (Texture2D* source : textures)
    {
        const SharedTextureData& data = *source->GetSharedTextureData();
        // GetImagesSize covers the stored images together, so the file gets the mip levels as well
        // as the first one.
        const std::vector<uint8_t> bytes(data.GetData(), data.GetData() + data.GetImagesSize());
        streamAndDraw(*source, (std::string(source->GetName()) + ".resS").c_str(), source->GetTextureFormat(), bytes);
    }

    // The DXT1 texture's blocks as crunched data (each endpoint pair and selector
    // raster a palette entry) unpack to the same blocks.
    const Texture2D& dxt1 = *textures[1];
    ASSERT_EQ(10, dxt1.GetTextureFormat());
    CrunchTestImage crunched;
    crunched.format = 0;
    crunched.width = 64;
    crunched.height = 64;
    // A single image with a single level, filled below through blocks[0][0].
    crunched.blocks.assign(1, std::vector<std::vector<CrunchTestBlock>>(1));
    std::map<uint32_t, uint16_t> endpoints, selectors;
    const uint8_t* blocks = dxt1.GetSharedTextureData()->GetData();
    // DXT1 numbers its selectors as first endpoint, second endpoint, then the two blends. The
    // crunched raster runs in order from first to second endpoint, so 0, 2, 3, 1 become 0, 1, 2,
    // 3.
    static const uint32_t kLinearIndex[4] = {0, 3, 1, 2};
    // 64 pixels are 16 blocks of 4 each way. A block takes 8 bytes: 4 for the two endpoint colors,
    // then 4 for sixteen 2-bit selectors.
    for (int b = 0; b < 16 * 16; ++b)
    {
        uint32_t endpoint = 0, selector = 0;
        memcpy(&endpoint, blocks + b * 8, 4);
        memcpy(&selector, blocks + b * 8 + 4, 4);
        uint32_t linear = 0;
        // Translates one texel at a time, keeping its place in the word. A selector word of 13
        // (texel 0 is 1, texel 1 is 3) becomes 11 (texel 0 is 3, texel 1 is 2).
        for (int i = 0; i < 16; ++i)
            linear |= kLinearIndex[(selector >> (2 * i)) & 3] << (2 * i);
        // Returns the palette index of a value, adding it on first sight. The index is the entry
        // count before the insertion, and emplace keeps an existing one: values A, B, A give 0, 1,
        // 0. With 256 blocks there are at most 256 entries, which fits 16 bits.
        auto add = [](std::map<uint32_t, uint16_t>& palette, std::vector<uint32_t>& entries, uint32_t value) {
            auto [it, added] = palette.emplace(value, uint16_t(entries.size()));
            if (added)
                entries.push_back(value);
            return it->second;
        };
        CrunchTestBlock block;
        block.color = add(endpoints, crunched.colorEndpoints, endpoint);
        block.colorSelector = add(selectors, crunched.colorSelectors, linear);
        crunched.blocks[0][0].push_back(block);
    }
    // Compares the blocks before drawing, so a mistake in building the palettes is not taken for a
    // fault in streaming or unpacking.
    const std::vector<uint8_t> expected = ExpectedCrunchBlocks(crunched, 0, 0);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), blocks)) << "the crunched form holds the same blocks";
    // Keeps the name of the DXT1 texture, and so is held to the same golden image as the plain
    // blocks.
    streamAndDraw(dxt1, "dxt1-crunched.resS", 28, WriteCrunchTestData(crunched));

    DeleteObject(material);
    DeleteObject(shader);
    for (Texture2D* texture : textures)
        DeleteObject(texture);

    // Taken down in the reverse order of creation: the manager, the current directory, the read
    // manager, then the file system. The folder is removed last, when nothing here reads from it.
    QuarnDelete(manager, kMemManager);
    VirtualFileSystem::SetCurrentDirectory(savedDirectory.c_str());
    if (ownReadManager)
        DestroyAsyncReadManager();
    if (ownFileSystem)
        DestroyVirtualFileSystem();
    EXPECT_EQ(0, system(("rm -rf '" + std::string(root) + "'").c_str()));
}

// Runs both tests in both modes; the suffix is the number of the enum value, as test names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, Texture2DGLDrawTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

/*
 * Runs texture operations on an OpenGL Core device and compares the resulting pixels with known
 * solid colours. A test paints its sources in CPU memory, uploads them, runs the operation, then
 * makes a render texture active and pulls its pixels into a readable 2D texture with ReadPixels.
 * The fixture first builds the global state these calls lean on: the device, the pass context, the
 * render buffer pool and a mapper holding the blit, conversion and cubemap shaders. Textures pass
 * through Keep, so TearDown can delete them while the device still exists. The suite is
 * instantiated for the direct and the threaded device.
 */
#include "Runtime/textures/TextureCopy.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/cameras/CubemapFilters.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Blits, copies and conversions on the software driver, direct and through the
// worker thread: what the device holds afterwards, read back through a blit.

namespace
{
using Texel = std::array<int, 4>;

// Quadrant colours of the 2D source, bottom-left, bottom-right, top-left, top-right
// (row 0 at the bottom), each exact in RGB565.
const Texel kQuadrants[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
// The faces of the cube source.
const Texel kFaces[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

// The test parameter is the threading mode. RealGLTest supplies m_Context, which SetUp leaves to
// the client device and TearDown makes current again before the base class cleans up.
class TextureCopyGLTest : public RealGLTest, public ::testing::WithParamInterface<GfxThreadingMode>
{
protected:
    // Order matters here: the device comes first, then the global objects, then the shaders made
    // on top of them. TearDown takes them apart with the textures, shaders and pool gone before
    // the device.
    void SetUp() override
    {
        RealGLTest::SetUp();
        // CreateClientGfxDevice gets no threading argument, so the mode has to be set before it is
        // called.
        SetGfxThreadingMode(GetParam());
        m_Device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The mapper must be installed before a blit or cubemap function looks up its material's
        // shader; otherwise the lookup has nowhere to find the shaders added below.
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        for (FixtureShaderKind kind : {FixtureShaderKind::BlitCopy, FixtureShaderKind::ConvertTexture, FixtureShaderKind::CubeBlend,
                 FixtureShaderKind::CubeCopy, FixtureShaderKind::CubeBlur})
        {
            // The vector owns the shader and the mapper only refers to it, which is why TearDown
            // deletes both separately.
            m_Shaders.push_back(MakeFixtureShader(kind));
            m_Mapper->AddShader(*m_Shaders.back());
        }
    }
    void TearDown() override
    {
        // Unbinds the render target first, so that no texture deleted below is still the active
        // one.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        // The table forgets its materials; the objects go with the shaders.
        for (int index : {kBlitMaterialCopy, kBlitMaterialConvertTexture})
            DeleteObject(GetBlitMaterial(index));
        CleanupBlitMaterials();
        DestroyCubemapFilterMaterials();
        // Pooled temporaries are textures too. They are released before the manager that tracks
        // them goes, and both go while the device is alive.
        GetRenderBufferManagerPtr()->ReleaseAll();
        DestroyRenderBufferManager();
        for (Texture* texture : m_Textures)
            DeleteObject(texture);
        for (Shader* shader : m_Shaders)
            DeleteObject(shader);
        // The manager table gives up its pointer before the mapper is deleted, so it never holds a
        // dangling one.
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        DeleteObject(m_Mapper);
        DeleteObject(m_Error);
        Shader::UseErrorShader(nullptr);
        DestroyGlobalShaderPassContext();
        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        // Ownership of the real device and the GL context return to the calling thread here. The
        // threaded mode may have left them with the worker, and the base TearDown runs on this
        // thread.
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetCurrentGraphicsContext(&m_Context);
        m_Context.Activate(nullptr);
        SetGfxThreadingMode(kGfxThreadingDirect);
        RealGLTest::TearDown();
    }

    // Takes ownership of a texture and hands the same pointer back, so a creation can be wrapped
    // in place. The texture then lives until TearDown, even when an ASSERT leaves the test early;
    // callers must not delete it themselves.
    template<typename T>
    T* Keep(T* texture)
    {
        m_Textures.push_back(texture);
        return texture;
    }
    // Writes four bytes per texel, so the level must be in format 4 and at least size x size.
    // Halves are split at size / 2, which needs an even size for equal quadrants.
    static void Paint(ImageReference& level, const Texel (&colors)[4], int size)
    {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // The index adds 2 for the upper half and 1 for the right half. With size 8, texel
                // (5, 2) gives 0 + 1 = 1, green, and texel (5, 6) gives 2 + 1 = 3, white.
                const Texel& color = colors[(y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0)];
                uint8_t* texel = level.GetRowPtr(y) + x * 4;
                for (int c = 0; c < 4; ++c)
                    texel[c] = uint8_t(color[size_t(c)]);
            }
    }
    Texture2D* MakeQuadrants(int size)
    {
        Texture2D* texture = Keep(NewTexture<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(size, size, 4));
        ImageReference level;
        EXPECT_TRUE(texture->GetWritableImageReference(level, 0, 0));
        Paint(level, kQuadrants, size);
        // The painting above touched only the readable copy; the device sees the colours after
        // this upload.
        texture->UploadTexture(false);
        return texture;
    }
    // With paint false the faces keep whatever InitTexture left, which suits a destination that is
    // about to be overwritten.
    Cubemap* MakeFaces(int size, int format, bool paint)
    {
        Cubemap* cube = Keep(NewTexture<Cubemap>());
        EXPECT_TRUE(cube->InitTexture(size, size, format));
        // Paint assumes four bytes per texel. The callers that ask for the two-byte format 7
        // therefore pass false.
        if (paint)
            for (int face = 0; face < 6; ++face)
            {
                ImageReference level;
                EXPECT_TRUE(cube->GetWritableImageReference(level, face, 0));
                // Four equal entries turn the quadrant painter into a solid fill.
                const Texel solid[4] = {kFaces[face], kFaces[face], kFaces[face], kFaces[face]};
                Paint(level, solid, size);
            }
        cube->UploadTexture(false);
        return cube;
    }
    template<typename T>
    static T* NewTexture()
    {
        return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }

    // The texture blitted into an RGBA32 target and read back: texels (x, y) by row
    // from the bottom.
    std::vector<Texel> Read(Texture* texture, int size)
    {
        // Both the target and the read-back texture go to Keep, so repeated calls pile up textures
        // until TearDown.
        RenderTexture* target = Keep(NewTexture<RenderTexture>());
        target->SetWidth(size);
        target->SetHeight(size);
        target->Awake();
        const float scale[2] = {1.0f, 1.0f};
        const float offset[2] = {0.0f, 0.0f};
        // Sampling through a shader brings any source format to eight bits per channel, so an
        // RGB565 texture can be compared with the same Texel constants as an RGBA one.
        BlitTexture(*GetDefaultPassContextPtr(), texture, target, 0, scale, offset, false);
        // ReadPixels takes its pixels from the active render texture. The target is bound just for
        // that call and unbound at once, so later blits start from a neutral state.
        RenderTexture::SetActive(target, 0, -1, 0, 0);
        Texture2D* read = Keep(NewTexture<Texture2D>());
        EXPECT_TRUE(read->InitTexture(size, size, 4));
        read->ReadPixels(0, 0, 0, size, size, 0, 0, false, false);
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        ImageReference image;
        EXPECT_TRUE(read->GetImageReference(image, 0, 0));
        std::vector<Texel> texels;
        // Rows are appended bottom first, so texel (x, y) lands at index y * size + x. For size 8,
        // index 27 is texel (3, 3).
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const uint8_t* texel = image.GetRowPtr(y) + x * 4;
                texels.push_back(Texel{texel[0], texel[1], texel[2], texel[3]});
            }
        return texels;
    }
    // MakeFaces uploads the cube unpainted. The readable copy survives that upload, so the faces
    // can be painted afterwards, and the second upload sends the colour to the device.
    Cubemap* MakeSolidCube(int size, const Texel& color)
    {
        Cubemap* cube = MakeFaces(size, 4, false);
        for (int face = 0; face < 6; ++face)
        {
            ImageReference level;
            EXPECT_TRUE(cube->GetWritableImageReference(level, face, 0));
            const Texel solid[4] = {color, color, color, color};
            Paint(level, solid, size);
        }
        cube->UploadTexture(false);
        return cube;
    }
    // Dimension 4 makes the target a cube. Automatic mip generation is off, so a mip holds only
    // what the operation under test wrote into it, and Create is called here instead of leaving
    // creation to the first use.
    RenderTexture* MakeCubeTarget(int size, bool mips)
    {
        RenderTexture* cube = Keep(NewTexture<RenderTexture>());
        cube->SetWidth(size);
        cube->SetHeight(size);
        cube->SetDimension(4);
        cube->SetDepthFormat(0);
        cube->SetMipMap(mips);
        cube->SetAutoGenerateMips(false);
        EXPECT_TRUE(cube->Create());
        return cube;
    }
    // Texel (x, y) of one face and mip of a cube target.
    Texel ReadFace(RenderTexture* cube, int face, int mip, int x, int y)
    {
        // The read-back texture must match the mip, not the top level: a 16 texel cube at mip 2 is
        // 16 >> 2 = 4 texels wide.
        const int size = cube->GetWidth() >> mip;
        // ReadPixels then reads this one mip and face; the coordinates x and y of the caller count
        // within that mip.
        RenderTexture::SetActive(cube, mip, face, 0, 0);
        Texture2D* read = Keep(NewTexture<Texture2D>());
        EXPECT_TRUE(read->InitTexture(size, size, 4));
        read->ReadPixels(0, 0, 0, size, size, 0, 0, false, false);
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        ImageReference image;
        EXPECT_TRUE(read->GetImageReference(image, 0, 0));
        const uint8_t* texel = image.GetRowPtr(y) + x * 4;
        return Texel{texel[0], texel[1], texel[2], texel[3]};
    }
    // Compares the four corner texels only, which is enough to catch a flip, a mirror or a swapped
    // channel. For size 8 the indices are 0, 7, 56 and 63. The ASSERT leaves just this helper when
    // the count is wrong, keeping the indexing in range; the calling test goes on.
    static void ExpectQuadrants(const std::vector<Texel>& texels, int size, const char* what)
    {
        ASSERT_EQ(size_t(size * size), texels.size()) << what;
        EXPECT_EQ(kQuadrants[0], texels[0]) << what << ": bottom left";
        EXPECT_EQ(kQuadrants[1], texels[size_t(size - 1)]) << what << ": bottom right";
        EXPECT_EQ(kQuadrants[2], texels[size_t(size * (size - 1))]) << what << ": top left";
        EXPECT_EQ(kQuadrants[3], texels[size_t(size * size - 1)]) << what << ": top right";
    }

    GfxDevice* m_Device = nullptr;
    Shader* m_Error = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    // Shaders added by a single test are pushed here as well, so that they outlive an early return
    // and are deleted in TearDown.
    std::vector<Shader*> m_Shaders;
    std::vector<Texture*> m_Textures;
};
} // namespace

TEST_P(TextureCopyGLTest, ABlitAndADeviceCopyKeepEveryTexelInPlace)
{
    Texture2D* source = MakeQuadrants(8);
    ExpectQuadrants(Read(source, 8), 8, "blit");
    Texture2D* copy = Keep(NewTexture<Texture2D>());
    ASSERT_TRUE(copy->InitTexture(8, 8, 4));
    copy->UploadTexture(false);
    // The copy was uploaded without being painted, so the quadrants read from it below can only
    // have come from this call.
    ASSERT_TRUE(CopyTexture(source, copy));
    ExpectQuadrants(Read(copy, 8), 8, "copy");
}

// Each slice of a 3D texture and each layer of a 2D array, sampled by a shader and
// read back, holds its own colour.
TEST_P(TextureCopyGLTest, VolumeSlicesAndArrayLayersSampleTheirOwnColours)
{
    constexpr int kSize = 4;
    constexpr int kSlices = 3;
    Texture3D* volume = Keep(NewTexture<Texture3D>());
    ASSERT_TRUE(volume->InitTexture(kSize, kSize, kSlices, 4, false));
    Texture2DArray* array = Keep(NewTexture<Texture2DArray>());
    ASSERT_TRUE(array->InitTexture(kSize, kSize, kSlices, 4, false));
    // Gathers the slices end to end, 3 * 16 = 48 texels, because the volume takes its whole level
    // in one call while the array takes one layer at a time.
    std::vector<ColorRGBA32> texels;
    for (int slice = 0; slice < kSlices; ++slice)
    {
        const Texel& color = kFaces[slice];
        const std::vector<ColorRGBA32> layer(kSize * kSize,
            ColorRGBA32(uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2]), uint8_t(color[3])));
        array->SetPixels32(int32_t(layer.size()), layer.data(), slice, 0);
        texels.insert(texels.end(), layer.begin(), layer.end());
    }
    volume->SetPixels32(int32_t(texels.size()), texels.data(), 0);
    // Set for both before Apply. The comparison below is exact and leaves no room for mixing
    // neighbouring slices.
    for (Texture* texture : std::initializer_list<Texture*>{volume, array})
        texture->SetFilterMode(0);
    volume->Apply(false);
    array->Apply(false);

    RenderTexture* target = Keep(NewTexture<RenderTexture>());
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    target->Awake();
    Texture2D* read = Keep(NewTexture<Texture2D>());
    ASSERT_TRUE(read->InitTexture(kSize, kSize, 4));
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    // The XR eye blit of an array layer reads it the same way, by its own property.
    struct Case
    {
        FixtureShaderKind kind;
        Texture* texture;
        // True when the shader expects the slice as a 0 to 1 texture coordinate, false when it
        // expects the layer number itself.
        bool normalized;
        const char* slice;
    };
    for (const Case& c : {Case{FixtureShaderKind::SampleVolume, volume, true, "_Slice"}, Case{FixtureShaderKind::SampleArray, array, false, "_Slice"},
             Case{FixtureShaderKind::VRBlitTexArraySlice, array, false, "_ArraySliceIndex"}})
    {
        const int32_t sliceName = FastPropertyName(c.slice).index;
        // The threaded device does not forward array uploads yet.
        if (c.texture == array && GetParam() != kGfxThreadingDirect)
            continue;
        // Handed to m_Shaders before the ASSERT, so an unsupported shader is still deleted when
        // the test stops there.
        Shader* shader = MakeFixtureShader(c.kind);
        m_Shaders.push_back(shader);
        ASSERT_TRUE(shader->IsSupported());
        Material* material = Material::CreateMaterial(shader, 61);
        material->SetTexture(mainTex, c.texture);
        for (int slice = 0; slice < kSlices; ++slice)
        {
            // A volume is sampled at the centre of a slice: for slice 1 of 3 that is (1 + 0.5) / 3
            // = 0.5. An array layer is passed as its plain index, 1.
            material->SetFloat(sliceName, c.normalized ? (float(slice) + 0.5f) / float(kSlices) : float(slice));
            // No source texture is passed, because the material already carries it in "_MainTex".
            // The same target and read texture serve all slices; each pass overwrites the previous
            // result.
            BlitWithMaterial(*GetDefaultPassContextPtr(), nullptr, target, 0, *material, 0, kBlitSetRenderTarget, -1, scale, offset);
            RenderTexture::SetActive(target, 0, -1, 0, 0);
            read->ReadPixels(0, 0, 0, kSize, kSize, 0, 0, false, false);
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            ImageReference image;
            ASSERT_TRUE(read->GetImageReference(image, 0, 0));
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    const uint8_t* texel = image.GetRowPtr(y) + x * 4;
                    EXPECT_EQ(kFaces[slice], (Texel{texel[0], texel[1], texel[2], texel[3]})) << shader->GetName() << " slice " << slice;
                }
        }
        // The material refers to the shader and the texture, which stay alive until TearDown, so
        // it can go first.
        DeleteObject(material);
    }
}

TEST_P(TextureCopyGLTest, ConvertingIntoRGB565ReadsBackConverted)
{
    Texture2D* source = MakeQuadrants(8);
    Texture2D* converted = Keep(NewTexture<Texture2D>());
    ASSERT_TRUE(converted->InitTexture(8, 8, 7));
    converted->UploadTexture(false);
    // The channels painted are 0 or 255, which map to the ends of the 5 and 6 bit ranges and back
    // without loss. That allows exact equality below instead of a tolerance.
    ASSERT_TRUE(ConvertTexture(source, converted));
    ExpectQuadrants(Read(converted, 8), 8, "RGB565");
}

TEST_P(TextureCopyGLTest, ConvertingACubemapWritesEachFaceWhereItBelongs)
{
    Cubemap* source = MakeFaces(8, 4, true);
    Cubemap* converted = MakeFaces(8, 7, false);
    ASSERT_TRUE(ConvertTexture(source, converted));
    Cubemap* single = MakeFaces(8, 7, false);
    // Source and destination faces differ on purpose: a conversion that used one index for both
    // would put the wrong colour in face 5.
    ASSERT_TRUE(ConvertTextureSlice(source, 3, single, 5));
    for (int face = 0; face < 6; ++face)
    {
        Texture2D* flat = Keep(NewTexture<Texture2D>());
        ASSERT_TRUE(flat->InitTexture(8, 8, 7));
        flat->UploadTexture(false);
        // Read blits a 2D texture, so a face is first copied into a flat one. That one also uses
        // format 7, since a slice copy needs equal data sizes.
        ASSERT_TRUE(CopyTextureSlice(converted, face, 0, flat, 0, 0));
        const std::vector<Texel> texels = Read(flat, 8);
        EXPECT_EQ(kFaces[face], texels[0]) << "face " << face;
        EXPECT_EQ(kFaces[face], texels[63]) << "face " << face;
    }
    Texture2D* flat = Keep(NewTexture<Texture2D>());
    ASSERT_TRUE(flat->InitTexture(8, 8, 7));
    flat->UploadTexture(false);
    ASSERT_TRUE(CopyTextureSlice(single, 5, 0, flat, 0, 0));
    EXPECT_EQ(kFaces[3], Read(flat, 8)[27]) << "face 3 of the source in face 5";
}

// The blit shader's "_MainTex" names "white"; the conversion shader's cube property
// meets the 2D white texture and takes the default cubemap of its dimension.
TEST_P(TextureCopyGLTest, PropertiesWithoutATextureSampleTheBuiltinDefaults)
{
    // The fixture does not create the builtin textures, so this test sets them up itself and
    // removes them at its end.
    InitializeBuiltinTextures();
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    const struct
    {
        int material;
        Texel expected;
    } cases[] = {{kBlitMaterialCopy, {255, 255, 255, 255}}, {kBlitMaterialConvertTexture, {128, 128, 128, 128}}};
    for (const auto& c : cases)
    {
        RenderTexture* target = Keep(NewTexture<RenderTexture>());
        target->SetWidth(8);
        target->SetHeight(8);
        target->Awake();
        Material* material = GetBlitMaterial(c.material);
        ASSERT_NE(nullptr, material);
        // Nothing was set on the material, so the shader samples whatever the property default
        // resolves to. The copy shader yields white, the conversion shader mid grey, 128 in all
        // four channels.
        BlitWithMaterial(*GetDefaultPassContextPtr(), nullptr, target, 0, *material, 0, kBlitSetRenderTarget, -1, scale, offset);
        Texture2D* read = Keep(NewTexture<Texture2D>());
        ASSERT_TRUE(read->InitTexture(8, 8, 4));
        read->ReadPixels(0, 0, 0, 8, 8, 0, 0, false, false);
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        ImageReference image;
        ASSERT_TRUE(read->GetImageReference(image, 0, 0));
        // Texel (4, 4): row 4, then 4 texels of 4 bytes each.
        const uint8_t* texel = image.GetRowPtr(4) + 4 * 4;
        EXPECT_EQ(c.expected, (Texel{texel[0], texel[1], texel[2], texel[3]})) << material->GetName();
    }
    // The objects are fetched and deleted while the table still lists them; the cleanup call
    // afterwards would leave no way to reach them.
    for (int32_t index = 0; index < kBuiltinTextureCount; ++index)
        if (Texture* builtin = GetBuiltinTexture(index); builtin != nullptr && index != kBuiltinTextureAny)
            DeleteObject(builtin);
    CleanupBuiltinTextures();
}

// Applies to every TEST_P of the fixture, including those defined further down. GoogleTest needs
// unique names without punctuation, hence "Mode" followed by the enum's number.
INSTANTIATE_TEST_SUITE_P(Modes, TextureCopyGLTest, ::testing::Values(kGfxThreadingDirect, kGfxThreadingThreaded),
    [](const ::testing::TestParamInfo<GfxThreadingMode>& info) { return "Mode" + std::to_string(int(info.param)); });

TEST_P(TextureCopyGLTest, BlendingCubemapsMixesEveryFaceByTheClampedBlend)
{
    Cubemap* a = MakeFaces(8, 4, true);
    // All channels are zero, alpha too, so the result is simply the first cube scaled by its
    // weight.
    Cubemap* b = MakeSolidCube(8, Texel{0, 0, 0, 0});
    RenderTexture* destination = MakeCubeTarget(8, false);
    struct Case
    {
        float blend;
        float weightOfA;
    };
    // Blend 1.5 is clamped to 1 and leaves only b, and -0.2 is clamped to 0 and leaves only a. At
    // 0.5 a full channel comes to 127.5, which is stored as 127 or 128; the tolerance of 1 accepts
    // both.
    for (const Case c : {Case{1.5f, 0.0f}, Case{-0.2f, 1.0f}, Case{0.5f, 0.5f}})
    {
        ASSERT_TRUE(BlendCubemap(a, b, destination, c.blend));
        for (int face = 0; face < 6; ++face)
        {
            // The faces are solid, so one inner texel stands for the whole face.
            const Texel texel = ReadFace(destination, face, 0, 3, 5);
            for (size_t channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(float(kFaces[face][channel]) * c.weightOfA, float(texel[channel]), 1.0f)
                    << "blend " << c.blend << " face " << face << " channel " << channel;
        }
    }
}

TEST_P(TextureCopyGLTest, AGlossyConvolutionFinishesWithTheLastFaceAndKeepsAFlatCubeFlat)
{
    Cubemap* red = MakeSolidCube(8, kFaces[0]);
    // The mips are 16, 8, 4, 2 and 1 texels wide. The final loop reads mips 1 and 2, that is 8 and
    // 4.
    RenderTexture* a = MakeCubeTarget(16, true);
    RenderTexture* b = MakeCubeTarget(16, true);
    // Blending a cube with itself is used to fill level 0 of the target; the convolution has only
    // that to work from.
    ASSERT_TRUE(BlendCubemap(red, red, a, 0.0f));
    for (int face = 0; face < 6; ++face)
    {
        // The work is spread over six calls, one face bit each. The first five report 0 and leave
        // the filter mode alone; the call holding bit 5 reports 1 and switches it to 2.
        EXPECT_EQ(face == 5 ? 1 : 0, ConvolveCubemap(a, b, false, 1u << face, 1, 4, true)) << face;
        EXPECT_EQ(face == 5 ? 2 : 0, a->GetSettings().m_FilterMode) << "trilinear only once the last face is done";
    }
    // The blurred and glossy mips of a flat cube stay flat (mips of 4 texels and up are
    // compared).
    for (int face = 0; face < 6; ++face)
        for (int mip = 1; mip < 3; ++mip)
            EXPECT_EQ(kFaces[0], ReadFace(a, face, mip, 0, 0)) << "face " << face << " mip " << mip;
}

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/CubemapArray.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/tests/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What the three layered texture kinds share must stay what each did on its own: the
// stored form (layout and bytes), and the messages and objects of every refusal a
// script can provoke. The expected values are those of the kinds as written before
// they shared any code.

namespace
{
uint64_t Fnv1a(const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= static_cast<const uint8_t*>(data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Hex(uint64_t value)
{
    char text[20];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string DumpLayout(Object& texture)
{
    TypeTree tree;
    GenerateTypeTree(texture, tree, 0);
    EngineString text;
    tree.Root().DebugDump(text, 0);
    std::string layout(text.c_str());
    layout += "versions:";
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        layout += " " + std::to_string(TypeTreeIterator(&tree, i)->m_Version);
    return layout;
}

uint64_t PixelBytes(Texture& texture)
{
    if (auto* slices = dynamic_cast<Texture2DArray*>(&texture))
        return slices->GetDataSize();
    if (auto* cubes = dynamic_cast<CubemapArray*>(&texture))
        return cubes->GetDataSize();
    return dynamic_cast<Texture3D&>(texture).GetDataSize();
}

class ArrayTextureTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.has2DArrayTextures = true;
        caps.hasCubeArrayTextures = true;
        caps.has3DTextures = true;
        caps.maxTextureArraySlices = 2048;
    }
};

// One kind's texture, made and filled the same way each run, and deleted with the row.
struct Kind
{
    const char* name;
    std::function<Texture*()> make;
    size_t storedSize;
    uint64_t storedHash;
    uint64_t layoutHash;
    // Written again after reading the stored form with four bytes fewer of pixel data
    // than its layout needs.
    uint64_t droppedHash;
};

// Made readable (with a name, settings and a colour space off their defaults) with
// every byte of its copy numbered.
template<class T, class Init>
Texture* MakeNumbered(Init init)
{
    T* texture = NewTextureTestObject<T>();
    texture->SetName("layers");
    if (!init(*texture))
        return texture;
    for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
        texture->GetPixelData()[i] = uint8_t(i * 7 + 3);
    texture->SetStoredColorSpaceNoApply(1);
    texture->GetSettings().m_Aniso = 3;
    texture->GetSettings().m_WrapU = 1;
    return texture;
}

std::vector<Kind> Kinds()
{
    return {
        {"Texture2DArray",
            [] { return MakeNumbered<Texture2DArray>([](Texture2DArray& t) { return t.InitTexture(4, 2, 3, 4, true); }); },
            224, 0x1ed2d31bbf4cd940ull, 0x1b6d0e4752c136e3ull, 0xee8251cf1e4a25d0ull},
        {"CubemapArray",
            [] { return MakeNumbered<CubemapArray>([](CubemapArray& t) { return t.InitTexture(4, 4, 2, 4, true); }); },
            1096, 0xe1adb18fd7dec337ull, 0x90261325503ce060ull, 0x02937670cc7d9b83ull},
        {"Texture3D", [] { return MakeNumbered<Texture3D>([](Texture3D& t) { return t.InitTexture(4, 2, 2, 4, true); }); }, 164,
            0x748af35b204184d0ull, 0x230d8ec58a291d1dull, 0x17b8d0f8fd177860ull},
    };
}
} // namespace

TEST_F(ArrayTextureTest, EachKindStoresTheSameLayoutAndBytesAndReadsThemBack)
{
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        Texture* texture = kind.make();
        ASSERT_NE(nullptr, texture->GetImageCount() > 0 ? texture : nullptr);
        const std::vector<uint8_t> stored = WriteStoredObject(*texture);
        const std::string layout = DumpLayout(*texture);
        EXPECT_EQ(kind.storedSize, stored.size());
        EXPECT_EQ(Hex(kind.storedHash), Hex(Fnv1a(stored.data(), stored.size())));
        EXPECT_EQ(Hex(kind.layoutHash), Hex(Fnv1a(layout.data(), layout.size()))) << layout;

        // Read into a fresh object and written again: the same bytes.
        Texture* copy = kind.make();
        ReadStoredObject(*copy, stored);
        EXPECT_EQ(stored, WriteStoredObject(*copy));

        // The byte count before the numbered pixels, four less and four bytes gone (the
        // alignment kept): the copy is dropped with an error naming the texture and the count.
        std::vector<uint8_t> forged = stored;
        const uint32_t dataSize = uint32_t(PixelBytes(*texture));
        const uint8_t head[6] = {uint8_t(dataSize), uint8_t(dataSize >> 8), uint8_t(dataSize >> 16), uint8_t(dataSize >> 24), 3, 10};
        auto at = std::search(forged.begin(), forged.end(), head, head + 6);
        ASSERT_NE(forged.end(), at);
        at[0] = uint8_t(dataSize - 4);
        forged.erase(at + 4, at + 8);
        TextureLogCapture log;
        ReadStoredObject(*copy, forged);
        ASSERT_EQ(1u, log.Messages().size()) << ::testing::PrintToString(log.Messages());
        EXPECT_EQ(std::string(kind.name) + " 'layers' stores a size, format and mip count that do not describe its "
                + std::to_string(dataSize - 4) + " bytes of pixel data: the pixel data is dropped.",
            log.Messages()[0]);
        EXPECT_EQ(copy->GetInstanceID(), log.Objects()[0]);
        const std::vector<uint8_t> dropped = WriteStoredObject(*copy);
        EXPECT_EQ(Hex(kind.droppedHash), Hex(Fnv1a(dropped.data(), dropped.size())));
        DeleteObject(copy);
        DeleteObject(texture);
    }
}

namespace
{
// Every message logged while `calls` runs on a fresh texture of the kind, with its mode
// and whether it names the texture: "mode|own|text".
template<class T>
std::vector<std::string> Refusals(const std::function<void(T&)>& calls)
{
    T* texture = NewTextureTestObject<T>();
    std::vector<std::string> lines;
    {
        TextureLogCapture log;
        calls(*texture);
        for (size_t i = 0; i < log.Messages().size(); ++i)
            lines.push_back(std::to_string(log.Modes()[i]) + "|" + (log.Objects()[i] == texture->GetInstanceID() ? "own" : "other") + "|"
                + log.Messages()[i]);
    }
    DeleteObject(texture);
    return lines;
}
} // namespace

TEST_F(ArrayTextureTest, EachKindRefusesWithTheSameMessagesInTheSameOrder)
{
    ColorRGBA32 colors32[64] = {};
    ColorRGBA colors[64] = {};
    const std::vector<std::string> slices = Refusals<Texture2DArray>([&](Texture2DArray& t) {
        t.GetPixels32(4, colors32, 0, 0);
        t.InitTexture(4, 2, 0, 4, true);
        t.InitTexture(4, 2, 2, 99, true);
        t.InitTexture(4, 2, 2, 4, true);
        t.SetPixels32(3, colors32, 0, 0);
        t.GetPixels(3, colors, 1, 0);
        t.GetPixels32(3, colors32, 1, 1);
        t.SetPixels(8, colors, 2, 0);
        t.SetPixels(8, colors, 0, 3);
        t.InitTexture(8, 8, 2, 10, true);
        t.RebuildMipMap();
        GetGraphicsCaps().has2DArrayTextures = false;
        t.InitTexture(4, 2, 2, 4, true);
        GetGraphicsCaps().has2DArrayTextures = true;
    });
    const std::vector<std::string> cubes = Refusals<CubemapArray>([&](CubemapArray& t) {
        t.GetPixels32(4, colors32, 0, 0, 0);
        t.InitTexture(4, 4, 0, 4, true);
        t.InitTexture(4, 4, 2, 99, true);
        t.InitTexture(4, 4, 2, 4, true);
        t.SetPixels32(3, colors32, 0, 0, 0);
        t.GetPixels(3, colors, 1, 0, 0);
        t.GetPixels32(3, colors32, 5, 1, 1);
        t.SetPixels(16, colors, 6, 0, 0);
        t.SetPixels(16, colors, 0, 2, 0);
        t.SetPixels(16, colors, 0, 0, 3);
        t.InitTexture(8, 8, 1, 10, true);
        t.RebuildMipMap();
        GetGraphicsCaps().hasCubeArrayTextures = false;
        t.InitTexture(4, 4, 2, 4, true);
        GetGraphicsCaps().hasCubeArrayTextures = true;
    });
    const std::vector<std::string> volumes = Refusals<Texture3D>([&](Texture3D& t) {
        t.GetPixels32(colors32, 0);
        t.InitTexture(4, 2, 2, 99, true);
        t.InitTexture(4, 2, 2, 10, true);
        t.InitTexture(4, 2, 2, 4, true);
        t.SetPixels32(3, colors32, 0);
        t.SetPixels(8, colors, 5);
        t.SetIsReadable(false);
        t.Apply(false);
        t.SetPixels32(16, colors32, 0);
        t.RebuildMipMap();
    });
    const std::vector<std::string> expectedSlices = {
        "1|own|Texture2DArray has no data",
        "1|own|Texture2DArray has out of range depth (got 0 max supported 2048)",
        "1|own|Invalid texture format (99) for Texture2DArray",
        "1|own|SetPixels32 called with invalid number of pixels in the array",
        "1|own|GetPixels called with insufficient pixel buffer size (3), must be at least 4x2",
        "1|own|Invalid Texture2DArray array element (has 2 elements, got index 2)",
        "1|own|Invalid Texture2DArray mip level (has 3 mips, got mip 3)",
        "1|own|Rebuilding mipmaps of compressed 2DArray textures is not supported",
        "1|own|Texture2DArray is not supported on this platform/GPU",
    };
    const std::vector<std::string> expectedCubes = {
        "1|own|CubemapArray has no data",
        "1|own|TextureCubeArray has out of range cubemap count (got 0 max supported 341)",
        "1|own|Invalid texture format (99) for TextureCubeArray",
        "1|own|SetPixels32 called with invalid number of pixels in the array",
        "1|own|GetPixels called with insufficient pixel buffer size (3), must be at least 4x4",
        "1|own|GetPixels32 called with insufficient pixel buffer size (3), must be at least 2x2",
        "1|own|Invalid CubemapArray face 6",
        "1|own|Invalid CubemapArray array element (has 2 elements, got index 2)",
        "1|own|Invalid CubemapArray mip level (has 3 mips, got mip 3)",
        "1|own|Rebuilding mipmaps of compressed CubemapArray textures is not supported",
        "1|own|TextureCubeArray is not supported on this platform/GPU",
    };
    const std::vector<std::string> expectedVolumes = {
        "1|own|Texture has no data",
        "1|own|Invalid texture format (99) for Texture3D",
        "1|own|Texture3D does not support compressed formats (format 10)",
        "1|own|SetPixels32 called with invalid number of pixels in the array",
        "1|own|Invalid mip level",
        "1|own|Texture has no data",
    };
    EXPECT_EQ(expectedSlices, slices);
    EXPECT_EQ(expectedCubes, cubes);
    EXPECT_EQ(expectedVolumes, volumes);
}

namespace
{
// The fields a kind fills into a streamed upload request, as one line.
std::string DescribeRequest(const AsyncUploadRequest& request)
{
    return "format " + std::to_string(request.format) + ", " + std::to_string(request.width) + "x" + std::to_string(request.height)
        + ", slice " + std::to_string(request.sliceSize) + ", cubes " + std::to_string(request.cubeCount) + ", depth " + std::to_string(request.depth)
        + ", bytes " + std::to_string(request.dataSize) + ", offset " + std::to_string(request.fileOffset) + ", flags "
        + std::to_string(request.flags) + ", path '" + request.path.c_str() + "'";
}
} // namespace

// The upload of an unreadable texture and the request of a streamed one: what each kind
// hands the device, the id map and the loader, and what it keeps.
TEST_F(ArrayTextureTest, EachKindUploadsAndFillsItsStreamedRequestAsBefore)
{
    const char* const expectedRequests[] = {
        "format 4, 4x2, slice 44, cubes 0, depth 3, bytes 120, offset 0, flags 19, path ''",
        "format 4, 4x4, slice 84, cubes 2, depth 12, bytes 960, offset 0, flags 19, path ''",
        "format 4, 4x2, slice 0, cubes 0, depth 2, bytes 72, offset 0, flags 19, path ''",
    };
    const std::vector<Kind> kinds = Kinds();
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        SCOPED_TRACE(kinds[k].name);
        Texture* texture = kinds[k].make();
        AsyncUploadRequest request;
        request.dataWidth = 4;
        request.dataHeight = 2;
        request.SetMipCount(2);
        request.SetFlag(AsyncUploadRequest::kNeedsConversion, true);
        request.SetFlag(AsyncUploadRequest::kHasSecondTexture, true);
        request.SetFlag(AsyncUploadRequest::kColorSpaceMask, true);
        texture->PrepareAsyncUpload(request, 1);
        EXPECT_EQ(expectedRequests[k], DescribeRequest(request));
        texture->UnloadFromGfxDevice(true);

        device->names.clear();
        device->params.clear();
        if (auto* slices = dynamic_cast<Texture2DArray*>(texture))
        {
            slices->SetIsReadable(false);
            slices->Apply(false);
        }
        else if (auto* cubes = dynamic_cast<CubemapArray*>(texture))
        {
            cubes->SetIsReadable(false);
            cubes->Apply(false);
        }
        else
        {
            auto& volume = dynamic_cast<Texture3D&>(*texture);
            volume.SetIsReadable(false);
            volume.Apply(false);
        }
        EXPECT_EQ(std::vector<std::string>{std::to_string(texture->GetOwnTextureID()) + ":layers"}, device->names);
        EXPECT_EQ(1u, device->params.size());
        EXPECT_EQ(texture, TextureIdMap::Find(texture->GetOwnTextureID()));
        EXPECT_EQ(0u, PixelBytes(*texture));
        EXPECT_FALSE(texture->GetIsReadable());
        DeleteObject(texture);
    }
}

// A script's Apply that makes the texture no longer readable leaves the device texture
// as the only copy: the device-wide unload and reload passes keep it (only a forced
// unload drops it), where a texture merely not readable would be dropped and reloaded
// from a file it may not have.
TEST_F(ArrayTextureTest, EachKindMadeNoLongerReadableKeepsItsDeviceTextureThroughUnloadAndReload)
{
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        Texture* texture = kind.make();
        auto& layered = dynamic_cast<ArrayTexture&>(*texture);
        layered.Apply(false, true);
        EXPECT_FALSE(texture->GetIsReadable());
        EXPECT_EQ(0u, PixelBytes(*texture));
        ASSERT_TRUE(layered.IsUploaded());

        device->deleted.clear();
        device->names.clear();
        texture->UnloadFromGfxDevice(false);
        texture->UploadToGfxDevice();
        EXPECT_TRUE(layered.IsUploaded());
        EXPECT_TRUE(device->deleted.empty());
        // Nothing was sent again (each upload names its device texture).
        EXPECT_TRUE(device->names.empty());

        texture->UnloadFromGfxDevice(true);
        EXPECT_FALSE(layered.IsUploaded());
        EXPECT_EQ(std::vector<TextureID>{texture->GetOwnTextureID()}, device->deleted);
        DeleteObject(texture);
    }
}

namespace
{
void PutUint32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}
} // namespace

// A stored array may hold fewer mip levels than the full chain. Rebuilding its mips
// writes each image's stored levels only: the next image's first level stays as it
// was, nothing is written past the copy (the sanitizers see that), and each level
// rebuilt is the one a full chain would get from the same first level.
TEST_F(ArrayTextureTest, EachArrayKindRebuildsAStoredPartialChainInsideItsImages)
{
    struct Row
    {
        const char* name;
        std::function<Texture*()> make;
        uint32_t images;
    };
    const Row rows[] = {
        {"Texture2DArray",
            [] { return MakeNumbered<Texture2DArray>([](Texture2DArray& t) { return t.InitTexture(16, 16, 2, 4, true); }); }, 2},
        {"CubemapArray", [] { return MakeNumbered<CubemapArray>([](CubemapArray& t) { return t.InitTexture(16, 16, 1, 4, true); }); },
            6},
    };
    // 16 x 16 texels of format 4: five levels (1024 + 256 + 64 + 16 + 4 bytes), two of
    // them stored; the three missing ones are more than the copy's alignment slack.
    const uint32_t fullImage = 1364, storedImage = 1280, levelZero = 1024;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Texture* texture = row.make();
        std::vector<uint8_t> stored = WriteStoredObject(*texture);
        const uint32_t fullSize = fullImage * row.images, storedSize = storedImage * row.images;

        // Format 4, mip count 5, the data size: rewritten as two levels of each image.
        const uint8_t sizes[12] = {4, 0, 0, 0, 5, 0, 0, 0, uint8_t(fullSize), uint8_t(fullSize >> 8), 0, 0};
        auto at = std::search(stored.begin(), stored.end(), sizes, sizes + 12);
        ASSERT_NE(stored.end(), at);
        at[4] = 2;
        PutUint32(&at[8], storedSize);
        // The image data's byte count before the numbered pixels, and its bytes cut to
        // the stored size (a multiple of 4: the alignment holds).
        const uint8_t head[6] = {uint8_t(fullSize), uint8_t(fullSize >> 8), 0, 0, 3, 10};
        auto data = std::search(stored.begin(), stored.end(), head, head + 6);
        ASSERT_NE(stored.end(), data);
        PutUint32(&data[0], storedSize);
        stored.erase(data + 4 + storedSize, data + 4 + fullSize);

        Texture* copy = NewTextureTestObject<Texture2DArray>();
        if (dynamic_cast<CubemapArray*>(texture) != nullptr)
        {
            DeleteObject(copy);
            copy = NewTextureTestObject<CubemapArray>();
        }
        auto& layered = dynamic_cast<ArrayTexture&>(*copy);
        {
            TextureLogCapture log;
            ReadStoredObject(*copy, stored);
            EXPECT_TRUE(log.Messages().empty()) << ::testing::PrintToString(log.Messages());
        }
        ASSERT_EQ(storedSize, layered.GetDataSize());
        ASSERT_EQ(2, copy->GetMipmapCount());
        const std::vector<uint8_t> before(layered.GetPixelData(), layered.GetPixelData() + storedSize);

        {
            TextureLogCapture log;
            layered.RebuildMipMap();
            EXPECT_TRUE(log.Messages().empty()) << ::testing::PrintToString(log.Messages());
        }
        for (uint32_t image = 0; image < row.images; ++image)
        {
            SCOPED_TRACE(image);
            const uint8_t* mine = layered.GetPixelData() + image * storedImage;
            EXPECT_EQ(0, memcmp(before.data() + image * storedImage, mine, levelZero));

            Texture2DArray* reference = NewTextureTestObject<Texture2DArray>();
            ASSERT_TRUE(reference->InitTexture(16, 16, 1, 4, true));
            memcpy(reference->GetPixelData(), mine, levelZero);
            reference->RebuildMipMap();
            EXPECT_EQ(0, memcmp(reference->GetPixelData() + levelZero, mine + levelZero, storedImage - levelZero));
            DeleteObject(reference);
        }
        DeleteObject(copy);
        DeleteObject(texture);
    }
}

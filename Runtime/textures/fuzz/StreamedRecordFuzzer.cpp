// Fuzz target of the cube, volume and array texture stored forms: the first byte picks
// the class (modulo 4: Cubemap, Texture3D, Texture2DArray, CubemapArray), the rest is
// read as its record by the direct back end into a new texture, whose pixels are then
// used as scripts use them and which is uploaded to a null device that takes every
// shape. Small cubes are smoothed and uploaded; small volumes and arrays are read level
// by level, their mips rebuilt and uploaded. The result must survive its own stored form (written, read and written
// again, the bytes are the same).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the "streamed" fixture set's cube, a mipmapped 4 × 4 × 4 volume, a readable
// cube, a 2D array and a cube array with their bytes) into that folder instead of
// fuzzing.

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/CubemapArray.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "tools/quarn-fixture/StreamedFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
}

const TypeRecord* const kKinds[4] = {&Cubemap::s_TypeRecord, &Texture3D::s_TypeRecord, &Texture2DArray::s_TypeRecord,
    &CubemapArray::s_TypeRecord};

Texture* NewTexture(int kind)
{
    return static_cast<Texture*>(Object::Produce(kKinds[kind], kKinds[kind], 0, kMemBaseObject, CreationMode::Default));
}

dynamic_array<uint8_t> WriteRecord(Texture& texture)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    texture.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

void ReadRecord(Texture& texture, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    texture.VirtualTransfer(transfer);
}

// Bounded work per input: mips are rebuilt only for small textures.
bool IsSmall(int32_t a, int32_t b, int32_t c)
{
    return uint32_t(a) <= 64 && uint32_t(b) <= 64 && uint32_t(c) <= 16;
}

void UseVolume(Texture3D& volume)
{
    if (!IsSmall(volume.GetDataWidth(), volume.GetDataHeight(), volume.GetDepth() / 4))
        return;
    std::vector<ColorRGBA32> colors(size_t(volume.GetDataWidth() + 1) * size_t(volume.GetDataHeight() + 1) * size_t(volume.GetDepth() + 1));
    for (int32_t mip = 0; mip < volume.GetMipmapCount() && mip < 16; ++mip)
        volume.GetPixels32(colors.data(), mip);
    volume.Apply(true);
}

// The index of the last of count elements as the caller asks for it; a stored count
// may be any value, INT_MIN included, whose predecessor does not exist.
int32_t LastIndex(int32_t count)
{
    return count > INT32_MIN ? count - 1 : count;
}

void UseArray(Texture2DArray& array)
{
    std::vector<ColorRGBA32> colors(64 * 64);
    for (int32_t mip = 0; mip < array.GetMipmapCount() && mip < 16; ++mip)
        array.GetPixels32(int32_t(colors.size()), colors.data(), LastIndex(array.GetDepth()), mip);
    array.Apply(IsSmall(array.GetDataWidth(), array.GetDataHeight(), array.GetDepth()));
}

void UseCubeArray(CubemapArray& array)
{
    std::vector<ColorRGBA32> colors(64 * 64);
    for (int32_t mip = 0; mip < array.GetMipmapCount() && mip < 16; ++mip)
        array.GetPixels32(int32_t(colors.size()), colors.data(), 5, LastIndex(array.GetCubemapCount()), mip);
    array.Apply(IsSmall(array.GetDataWidth(), array.GetDataWidth(), array.GetCubemapCount()));
}

void UseCube(Cubemap& cube)
{
    const SharedTextureData* pixels = cube.GetSharedTextureData();
    if (pixels == nullptr || !IsSmall(pixels->m_Width, pixels->m_Height, 1))
        return;
    cube.SmoothEdges(2);
    cube.Apply(false, false);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    NullGfxDevice* device = new (MallocWithLabel(sizeof(NullGfxDevice), 16, kMemGfxDevice)) NullGfxDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.has3DTextures = caps.has2DArrayTextures = caps.hasCubeArrayTextures = true;
    caps.maxTextureArraySlices = 2048;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size < 2)
        return 0;
    const int kind = data[0] & 3;
    Texture* texture = NewTexture(kind);
    ReadRecord(*texture, data + 1, size - 1);
    switch (kind)
    {
    case 0: UseCube(static_cast<Cubemap&>(*texture)); break;
    case 1: UseVolume(static_cast<Texture3D&>(*texture)); break;
    case 2: UseArray(static_cast<Texture2DArray&>(*texture)); break;
    default: UseCubeArray(static_cast<CubemapArray&>(*texture)); break;
    }
    const dynamic_array<uint8_t> written = WriteRecord(*texture);
    Texture* again = NewTexture(kind);
    ReadRecord(*again, written.data(), written.size());
    const dynamic_array<uint8_t> rewritten = WriteRecord(*again);
    if (rewritten.size() != written.size() || memcmp(rewritten.data(), written.data(), written.size()) != 0)
        abort();
    DeleteObject(again);
    DeleteObject(texture);
    return 0;
}

namespace
{
bool WriteSeed(const std::string& folder, int index, uint8_t kind, Texture& texture)
{
    const dynamic_array<uint8_t> bytes = WriteRecord(texture);
    const std::string path = folder + "/seed-" + std::to_string(index);
    FILE* file = fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && fwrite(&kind, 1, 1, file) == 1 && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file != nullptr && fclose(file) == 0 && ok;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.has2DArrayTextures = caps.hasCubeArrayTextures = true;
    caps.maxTextureArraySlices = 2048;
    Cubemap* streamed = MakeStreamedFixtureCubemap("", 6 * 8 * 8 * 4);
    Texture3D* volume = static_cast<Texture3D*>(NewTexture(1));
    Cubemap* readable = static_cast<Cubemap*>(NewTexture(0));
    Texture2DArray* array = static_cast<Texture2DArray*>(NewTexture(2));
    CubemapArray* cubes = static_cast<CubemapArray*>(NewTexture(3));
    if (streamed == nullptr || !volume->InitTexture(4, 4, 4, 4, true) || !readable->InitTexture(8, 8, 4, kTexInitMipChain)
        || !array->InitTexture(4, 2, 3, 4, true) || !cubes->InitTexture(4, 4, 2, 4, true))
        return 1;
    for (uint64_t i = 0; i < volume->GetDataSize(); ++i)
        volume->GetPixelData()[i] = uint8_t(i * 3);
    const bool written = WriteSeed(folder, 0, 0, *streamed) && WriteSeed(folder, 1, 1, *volume) && WriteSeed(folder, 2, 0, *readable)
        && WriteSeed(folder, 3, 2, *array) && WriteSeed(folder, 4, 3, *cubes);
    DeleteObject(streamed);
    DeleteObject(volume);
    DeleteObject(readable);
    DeleteObject(array);
    DeleteObject(cubes);
    return written ? 0 : 1;
}

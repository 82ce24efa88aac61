// Fuzz target of the Texture2D stored form: every input is read as a streamed
// Texture2D record into a new texture, whose pixels are then read as scripts read
// them and which is uploaded to a null device with restricted capabilities (so that
// the padded and scaled copies are made); the result must survive its own stored form
// (written, read and written again, the bytes are the same).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the records of the "textures" fixture set) into that folder instead of
// fuzzing.

#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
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
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "tools/quarn-fixture/TextureFixtures.h"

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

Texture2D* NewTexture()
{
    return static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

dynamic_array<uint8_t> WriteTexture(Texture2D& texture)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    texture.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

void ReadTexture(Texture2D& texture, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    texture.VirtualTransfer(transfer);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    // Reset capabilities: no non-power-of-two support, 256-texel maximum.
    NullGfxDevice* device = new (MallocWithLabel(sizeof(NullGfxDevice), 16, kMemGfxDevice)) NullGfxDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size == 0)
        return 0;
    Texture2D* texture = NewTexture();
    ReadTexture(*texture, data, size);
    const SharedTextureData* pixels = texture->GetSharedTextureData();
    // Bounded work per input: small textures are read and uploaded whole.
    if (pixels != nullptr && int64_t(pixels->m_Width) * pixels->m_Height <= 256 * 256)
    {
        std::vector<ColorRGBA32> colors(size_t(pixels->m_Width + 16) * size_t(pixels->m_Height + 16));
        for (int32_t mip = 0; mip < texture->GetMipmapCount() && mip < 16; ++mip)
            texture->GetPixels32(mip, colors.data(), int32_t(colors.size()));
        texture->GetPixel(0, 3, -2);
        texture->Apply(false, false);
    }
    const dynamic_array<uint8_t> written = WriteTexture(*texture);
    Texture2D* again = NewTexture();
    ReadTexture(*again, written.data(), written.size());
    const dynamic_array<uint8_t> rewritten = WriteTexture(*again);
    if (rewritten.size() != written.size() || memcmp(rewritten.data(), written.data(), written.size()) != 0)
        abort();
    DeleteObject(again);
    DeleteObject(texture);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    dynamic_array<uint8_t> png;
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    if (textures.empty())
        return 1;
    int index = 0;
    for (Texture2D* texture : textures)
    {
        const dynamic_array<uint8_t> bytes = WriteTexture(*texture);
        const std::string path = folder + "/seed-" + std::to_string(index++);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return 1;
        fclose(file);
        DeleteObject(texture);
    }
    return 0;
}

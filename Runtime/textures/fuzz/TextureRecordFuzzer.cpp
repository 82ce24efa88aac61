// Fuzz target of the Texture2D stored form: every input is read as a streamed
// Texture2D record into a new texture, whose pixels are then read as scripts read
// them and which is uploaded to a null device with restricted capabilities (so that
// the padded and scaled copies are made); the result must survive its own stored form
// (written, read and written again, the bytes are the same).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the records of the "textures" fixture set) into that folder instead of
// fuzzing.

#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "tools/quarn-fixture/TextureFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.postInitializers = true});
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
    Texture2D* texture = ProduceFuzzObject<Texture2D>();
    ReadFuzzStream(*texture, data, size);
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
    const dynamic_array<uint8_t> written = WriteFuzzStream(*texture);
    Texture2D* again = ProduceFuzzObject<Texture2D>();
    ReadFuzzStream(*again, written.data(), written.size());
    const dynamic_array<uint8_t> rewritten = WriteFuzzStream(*again);
    if (rewritten.size() != written.size() || memcmp(rewritten.data(), written.data(), written.size()) != 0)
        abort();
    DeleteObject(again);
    DeleteObject(texture);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.postInitializers = true});
    dynamic_array<uint8_t> png;
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    if (textures.empty())
        return 1;
    int index = 0;
    for (Texture2D* texture : textures)
    {
        const dynamic_array<uint8_t> bytes = WriteFuzzStream(*texture);
        const std::string path = folder + "/seed-" + std::to_string(index++);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return 1;
        fclose(file);
        DeleteObject(texture);
    }
    return 0;
}

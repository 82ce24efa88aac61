// Fuzz target of the procedural output cache's files: each input is written as one cache
// file and loaded with an image size read from its own header (as the output's record
// would give it when the file is its own) and with a fixed size; whatever the bytes, a
// file is refused and deleted or read whole, and every pixel buffer read is freed.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (files of the cache's own writer) into that folder instead of fuzzing.
#include "Modules/procedural/ProceduralOutputCache.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string s_Path;

int WriteSeedCorpus(const std::string& folder)
{
    GetMemoryManager().InitializeMainThread();
    const uint16_t sizes[][2] = {{1, 1}, {4, 4}, {16, 8}};
    int index = 0;
    for (const auto& size : sizes)
    {
        std::vector<uint8_t> pixels(size_t(size[0]) * size[1] * 4 * 2);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 31 % 251);
        ProceduralCacheImage image;
        image.pixels = pixels.data();
        image.width = size[0];
        image.height = size[1];
        image.mipCount = 1;
        const std::string path = folder + "/cache-" + std::to_string(index++);
        if (!WriteProceduralCacheFile(path.c_str(), image, pixels.size()))
            return 1;
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    GetMemoryManager().InitializeMainThread();
    char folder[] = "/tmp/quarn-procedural-cache-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    s_Path = std::string(folder) + "/0.cache";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t storedSize = 0;
    if (size >= 20)
        std::memcpy(&storedSize, data + 16, sizeof(storedSize));
    for (size_t expected : {size_t(storedSize), size_t(64)})
    {
        FILE* file = std::fopen(s_Path.c_str(), "wb");
        if (file == nullptr)
            return 0;
        const bool written = std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (!written)
            return 0;
        IsProceduralCacheFileValid(s_Path.c_str());
        ProceduralCacheImage image;
        // A stored size past what a 2048 x 2048 float image with mips can need is not
        // one an output's record gives.
        if (expected <= size_t(2048) * 2048 * 16 * 2 && LoadProceduralCacheFile(s_Path.c_str(), expected, image))
        {
            volatile uint8_t sink = image.pixels[expected - 1];
            (void)sink;
            FreeProceduralCacheImage(image);
        }
        std::remove(s_Path.c_str());
    }
    return 0;
}

// libFuzzer target over DecrunchTextureData: every input is crunched data, unpacked
// for the texture its own header describes (so that the levels are decoded), in the
// engine format picked by its last byte. Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a
// folder, it writes its seed corpus there instead: data of the tests' crunch writer in
// every decodable format.
#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

static int WriteSeedCorpus(const std::string& folder)
{
    const struct
    {
        uint32_t format, width, height, levels, faces, palette;
    } shapes[] = {{0, 16, 16, 5, 1, 6}, {0, 9, 5, 2, 6, 3}, {2, 12, 8, 3, 1, 4}, {7, 8, 8, 1, 1, 2}, {9, 4, 12, 2, 1, 3},
        {10, 8, 8, 4, 1, 5}, {11, 8, 4, 1, 1, 2}, {12, 16, 8, 2, 1, 4}, {12, 8, 8, 1, 6, 2}};
    int index = 0;
    for (const auto& s : shapes)
    {
        const std::vector<uint8_t> data = WriteCrunchTestData(MakeCrunchTestImage(s.format, s.width, s.height, s.levels, s.faces, s.palette));
        const std::string path = folder + "/crunch-" + std::to_string(index++) + ".crn";
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        fwrite(data.data(), 1, data.size(), file);
        fclose(file);
    }
    return 0;
}

namespace
{
bool SilenceDecrunchLog(LogOutputKind, const char*, va_list)
{
    return false;
}

uint32_t ReadBigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetLogOutputHook(SilenceDecrunchLog);
    if (size < 20)
        return 0;
    const int32_t width = int32_t(ReadBigEndian(data + 12, 2));
    const int32_t height = int32_t(ReadBigEndian(data + 14, 2));
    if (int64_t(width) * height > (int64_t(1) << 22))
        return 0;
    static const int32_t kFormats[] = {28, 29, 64, 65};
    int32_t format = kFormats[data[size - 1] & 3];
    // The high bit of the last byte asks for one mip level more than the header has.
    const int32_t mipCount = int32_t(data[16]) + ((data[size - 1] & 0x80) != 0 ? 1 : 0);
    const int32_t imageCount = data[17];
    uint64_t bytes = size;
    uint8_t* plain = DecrunchTextureData(data, bytes, format, mipCount, width, height, imageCount, kMemTempAlloc);
    if (plain != nullptr)
        FreeWithLabel(plain, kMemTempAlloc);
    return 0;
}

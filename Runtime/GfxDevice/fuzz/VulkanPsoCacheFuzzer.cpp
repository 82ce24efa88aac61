// Fuzz target of the Vulkan pipeline cache file: each input is the file that
// VKPipelineCache::Load reads, against the properties of the scripted driver's
// device. Whatever the bytes, the load either leaves the data empty or hands back
// exactly the size the file names, starting with a header of this device, and it
// never allocates more than the file holds.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (files the cache's own save writes over the scripted driver) into that folder
// instead of fuzzing.

#include "Runtime/GfxDevice/vulkan/VKPipelineCache.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string s_InputPath;

VkPhysicalDeviceProperties DeviceProperties(uint32_t vendor)
{
    VkPhysicalDeviceProperties properties = {};
    properties.vendorID = vendor;
    properties.deviceID = 0x1234;
    properties.driverVersion = 77;
    for (uint32_t i = 0; i < VK_UUID_SIZE; ++i)
        properties.pipelineCacheUUID[i] = uint8_t(0xA0 + i);
    return properties;
}

// The loads' messages are not the fuzzer's output.
bool Silence(LogOutputKind, const char*, va_list)
{
    return true;
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// The driver's data as a device of the vendor would hand it over.
std::vector<uint8_t> DriverData(uint32_t vendor, size_t payload)
{
    std::vector<uint8_t> bytes;
    PutU32(bytes, 32);
    PutU32(bytes, 1);
    PutU32(bytes, vendor);
    PutU32(bytes, 0x1234);
    for (uint32_t i = 0; i < VK_UUID_SIZE; ++i)
        bytes.push_back(uint8_t(0xA0 + i));
    for (size_t i = 0; i < payload; ++i)
        bytes.push_back(uint8_t(i * 13));
    return bytes;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    char path[] = "/tmp/quarn-pso-fuzz-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0)
        abort();
    close(file);
    s_InputPath = path;
    atexit([] { unlink(s_InputPath.c_str()); });
    SetLogOutputHook(Silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fopen(s_InputPath.c_str(), "wb");
    if (file == nullptr)
        abort();
    if (size != 0 && fwrite(data, 1, size, file) != size)
        abort();
    fclose(file);
    // The ARM form skips the header version; the others compare it.
    for (uint32_t vendor : {0x10DEu, 0x13B5u})
    {
        VKPipelineCache cache(VK_NULL_HANDLE, DeviceProperties(vendor), s_InputPath.c_str());
        dynamic_array<uint8_t> loaded(kMemTempAlloc);
        cache.Load(loaded);
        if (loaded.empty())
        {
            if (cache.GetStoredSize() != 0)
                abort();
            continue;
        }
        uint32_t sizeField = 0;
        memcpy(&sizeField, data + 24, 4);
        if (loaded.size() != sizeField || cache.GetStoredSize() != sizeField || size < 32 + size_t(sizeField))
            abort();
        if (memcmp(loaded.data(), data + 32, loaded.size()) != 0)
            abort();
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    VulkanFake fake;
    if (!LoadVulkanLibrary())
        return 1;
    LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&fake));
    int written = 0;
    const struct
    {
        uint32_t vendor;
        size_t payload;
    } seeds[] = {{0x10DE, 1}, {0x10DE, 64}, {0x10DE, 1000}, {0x13B5, 16}};
    for (const auto& seed : seeds)
    {
        const std::string path = folder + "/seed-" + std::to_string(written);
        VKPipelineCache cache(VulkanFake::DeviceHandle(), DeviceProperties(seed.vendor), path.c_str());
        cache.Create();
        fake.pipelineCacheData = DriverData(seed.vendor, seed.payload);
        cache.Save();
        FILE* check = fopen(path.c_str(), "rb");
        if (check == nullptr)
            return 1;
        fclose(check);
        ++written;
    }
    std::printf("%d pipeline cache files written\n", written);
    return 0;
}

/*
 * Carries a Vulkan pipeline cache from one run to the next through a file. Create loads the file's
 * data, if it fits this engine version and device, and builds the cache from it; otherwise the
 * cache starts empty. Save extracts the cache's data and rewrites the file when the header differs
 * or the data has grown. The stored header and size, set by Load and Save, are what that
 * comparison uses. The destructor does not save, so Save has to be called before it.
 */
#include "Runtime/GfxDevice/vulkan/VKPipelineCache.h"

#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/Version.h"

#include <cstdio>
#include <cstring>

namespace
{
// Has to change with the layout of the file header; Load drops a file carrying another number.
constexpr uint32_t kPipelineCacheFileVersion = 1;
// Compared with the device's vendorID for two exceptions: the first leaves the header version out
// of the comparison, the second makes Save ask for a larger buffer.
constexpr uint32_t kPipelineCacheVendorARM = 0x13B5;
constexpr uint32_t kPipelineCacheVendorQualcomm = 0x5143;

// Copies the bytes because the offset need not be aligned for a uint32_t. Byte order is the
// host's, as in WriteU32.
uint32_t ReadU32(const uint8_t* bytes, size_t offset)
{
    uint32_t value = 0;
    memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

void WriteU32(uint8_t* bytes, size_t offset, uint32_t value)
{
    memcpy(bytes + offset, &value, sizeof(value));
}

// The header compared field by field: vendor, device, the header version (not on
// ARM devices) and the cache UUID; the header size is not compared.
bool HeadersMatch(const uint8_t* header, uint32_t version, uint32_t vendor, uint32_t device, const uint8_t* uuid, bool compareVersion)
{
    // The offsets follow Vulkan's cache header: its length at 0, version at 4, vendor at 8, device
    // at 12 and the UUID from 16 to 31.
    return ReadU32(header, 8) == vendor && ReadU32(header, 12) == device && (!compareVersion || ReadU32(header, 4) == version)
        && memcmp(header + 16, uuid, VK_UUID_SIZE) == 0;
}

// Closes the file on every return path of Load and Save. Check IsOpen before any other call, since
// those use the handle directly.
class File
{
public:
    File(const char* path, const char* mode) : m_File(fopen(path, mode)) {}
    ~File()
    {
        if (m_File != nullptr)
            fclose(m_File);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_File != nullptr; }
    // A short read counts as failure, so a truncated file is not taken for a complete one.
    bool Read(void* data, size_t size) { return fread(data, 1, size, m_File) == size; }
    bool Write(const void* data, size_t size) { return size == 0 || fwrite(data, 1, size, m_File) == size; }
    // Bytes from the current position to the end, or -1.
    long long Remaining()
    {
        const long position = ftell(m_File);
        if (position < 0 || fseek(m_File, 0, SEEK_END) != 0)
            return -1;
        const long end = ftell(m_File);
        // Goes back to the old position so that the next Read continues where the last one
        // stopped.
        if (end < 0 || fseek(m_File, position, SEEK_SET) != 0)
            return -1;
        return static_cast<long long>(end - position);
    }

private:
    FILE* m_File;
};
}

VKPipelineCache::VKPipelineCache(VkDevice device, const VkPhysicalDeviceProperties& properties, const EngineString& path)
    : m_Device(device), m_Path(path), m_Properties(properties)
{
}

VKPipelineCache::~VKPipelineCache()
{
    if (m_Cache != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyPipelineCache(m_Device, m_Cache, nullptr);
}

EngineString VKPipelineCache::GetDefaultPath()
{
    // Without a cache folder there is no file (never one in the file system's root).
    EngineString path = GetTemporaryCachePath();
    if (path.size() == 0)
        return path;
    path.append("/vulkan_pso_cache.bin");
    return path;
}

// Fills the five numbers that Save writes and Load compares byte by byte, so a file from another
// engine version is dropped.
void VKPipelineCache::GetEngineVersionRecord(int32_t record[5])
{
    // The version is the text before the revision.
    const char* text = GetEngineVersionWithRevision();
    const char* space = strchr(text, ' ');
    const EngineString version = space != nullptr ? EngineString(text, size_t(space - text)) : EngineString(text);
    Version parsed;
    ParseVersion(parsed, version.c_str());
    record[0] = parsed.m_Major;
    record[1] = parsed.m_Minor;
    record[2] = parsed.m_Revision;
    record[3] = parsed.m_ReleaseType;
    record[4] = parsed.m_Increment;
}

// Applied to the file's header before its data reaches the driver, and to the driver's own header
// before it is saved.
bool VKPipelineCache::MatchesDevice(const uint8_t* header) const
{
    return HeadersMatch(header, 1, m_Properties.vendorID, m_Properties.deviceID, m_Properties.pipelineCacheUUID,
        m_Properties.vendorID != kPipelineCacheVendorARM);
}

// After a failed Load the stored header is all zero, which a real device's header does not match,
// so the next Save writes the file.
bool VKPipelineCache::MatchesStored(const uint8_t* header) const
{
    return HeadersMatch(header, ReadU32(m_StoredHeader, 4), ReadU32(m_StoredHeader, 8), ReadU32(m_StoredHeader, 12), m_StoredHeader + 16,
        m_Properties.vendorID != kPipelineCacheVendorARM);
}

// Call it once, before Save. The driver copies the initial data during creation, so the temporary
// array may go when this returns.
void VKPipelineCache::Create()
{
    dynamic_array<uint8_t> data(kMemTempAlloc);
    Load(data);
    VkPipelineCacheCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    g_Vulkan.vkCreatePipelineCache(m_Device, &info, nullptr, &m_Cache);
}

// Checks the file header, then the Vulkan header, then the size, before allocating anything. Each
// failure leaves data empty, which Create takes as a cache without initial data.
void VKPipelineCache::Load(dynamic_array<uint8_t>& data)
{
    data.clear();
    // Cleared first so that an early return leaves nothing stored from a previous load.
    memset(m_StoredHeader, 0, sizeof(m_StoredHeader));
    m_StoredSize = 0;
    const char* path = m_Path.c_str();
    File file(path, "rb");
    if (!file.IsOpen())
    {
        PrintToLog("Vulkan PSO: cache data not found [path=%s]\n", path);
        return;
    }
    uint8_t fileHeader[kFileHeaderSize];
    if (!file.Read(fileHeader, sizeof(fileHeader)))
    {
        PrintToLog("Vulkan PSO: Failed to read from cache data file [path=%s]\n", path);
        return;
    }
    int32_t version[5];
    GetEngineVersionRecord(version);
    const uint32_t size = ReadU32(fileHeader, 24);
    // The size at offset 24 counts the Vulkan header too, so it must exceed that header; this also
    // keeps the subtraction below from wrapping. A size of 1000 leaves 968 bytes after the 32-byte
    // header.
    if (size <= kVulkanHeaderSize || ReadU32(fileHeader, 0) != kPipelineCacheFileVersion || memcmp(fileHeader + 4, version, sizeof(version)) != 0)
    {
        PrintToLog("Vulkan PSO: Invalid or outdated quarn cache header [path=%s]\n", path);
        return;
    }
    uint8_t header[kVulkanHeaderSize];
    if (!file.Read(header, sizeof(header)))
    {
        PrintToLog("Vulkan PSO: Failed to read header from cache data file [path=%s]\n", path);
        return;
    }
    if (!MatchesDevice(header))
    {
        PrintToLog("Vulkan PSO: Incompatible header found [Size=%lld] [Version=%d] [Vendor=%x] [Device=%x]\n", 32LL,
            int32_t(ReadU32(header, 4)), ReadU32(header, 8), ReadU32(header, 12));
        return;
    }
    // A damaged size field must not decide how much is allocated: the data has to be
    // in the file.
    const uint64_t rest = uint64_t(size) - kVulkanHeaderSize;
    const long long remaining = file.Remaining();
    if (remaining < 0 || uint64_t(remaining) < rest)
    {
        PrintToLog("Vulkan PSO: Failed to read cache data [path=%s]\n", path);
        return;
    }
    data.resize_uninitialized(size);
    // The header has already been read from the file but is part of what the driver expects, so it
    // goes back in front of the rest.
    memcpy(data.data(), header, sizeof(header));
    if (!file.Read(data.data() + kVulkanHeaderSize, size_t(rest)))
    {
        PrintToLog("Vulkan PSO: Failed to read cache data [path=%s]\n", path);
        data.clear();
        data.shrink_to_fit();
        return;
    }
    // Recorded only once all the data is in, so Save never compares against a file that was
    // rejected.
    memcpy(m_StoredHeader, header, sizeof(header));
    m_StoredSize = size;
    PrintToLog("Vulkan PSO: Cache data successfully loaded [size=%d,path=%s]\n", int32_t(size), path);
}

void VKPipelineCache::Save()
{
    if (m_Cache == VK_NULL_HANDLE)
        return;
    size_t available = 0;
    // With a null pointer the call only reports how many bytes there are.
    g_Vulkan.vkGetPipelineCacheData(m_Device, m_Cache, &available, nullptr);
    if (available <= kVulkanHeaderSize)
    {
        PrintToLog("Vulkan PSO: No pipeline cache data available, skipping save to disk size[%lld]\n", static_cast<long long>(available));
        return;
    }
    uint8_t header[kVulkanHeaderSize] = {};
    size_t headerSize = sizeof(header);
    // The buffer holds just the header, so the driver cuts the data off there; an incomplete
    // result is expected and not checked.
    g_Vulkan.vkGetPipelineCacheData(m_Device, m_Cache, &headerSize, header);
    if (headerSize != ReadU32(header, 0) || headerSize != kVulkanHeaderSize)
    {
        PrintToLog("Vulkan PSO: Inconsistent pipeline cache header size[%lld], newDataSize[%lld]\n", static_cast<long long>(headerSize),
            static_cast<long long>(available));
        return;
    }
    if (!MatchesDevice(header))
    {
        PrintToLog("Vulkan PSO: Invalid vulkan pipeline cache header, skipping save to disk\n");
        return;
    }
    // For the one vendor the buffer has room for the stored size on top. With 5000 available and
    // 3000 stored it asks for 8000, so the early exit below cannot apply and the decision falls to
    // the extracted size.
    size_t requested = available;
    if (m_Properties.vendorID == kPipelineCacheVendorQualcomm)
        requested += m_StoredSize;
    const bool headerChanged = !MatchesStored(header);
    // Only growth counts as a change; the contents are not compared. With an equal header, 5000
    // stored and 4800 available, nothing is extracted.
    if (!headerChanged && m_StoredSize >= requested)
    {
        PrintToLog("Vulkan PSO: Pipeline cache has not changed skipping save handle[%x]\n", uint32_t(uintptr_t(m_Cache)));
        return;
    }
    dynamic_array<uint8_t> data(kMemTempAlloc);
    data.resize_uninitialized(requested);
    size_t written = requested;
    // The size goes in as the buffer's capacity and comes back as the bytes written. If the cache
    // has grown since the first query, the result is incomplete and the part that fits is used.
    const VkResult result = g_Vulkan.vkGetPipelineCacheData(m_Device, m_Cache, &written, requested != 0 ? data.data() : nullptr);
    if (written > requested)
        written = requested;
    PrintToLog("Vulkan PSO: data extracted [first call size=%d, new size=%d, old size=%d, incomplete=%d]\n", int32_t(available),
        int32_t(written), int32_t(m_StoredSize), result == VK_INCOMPLETE ? 1 : 0);
    // Decided again with the real size, which can be below the requested one: 5000 stored and 4000
    // written is no change, 6000 written is.
    const bool sizeChanged = m_StoredSize < written;
    if (!headerChanged && !sizeChanged)
    {
        PrintToLog("Vulkan PSO: Pipeline cache has not changed skipping save handle[%x]\n", uint32_t(uintptr_t(m_Cache)));
        return;
    }
    // Opening for writing empties the old file, so this waits until the data is extracted and
    // every reason to skip has been ruled out.
    File file(m_Path.c_str(), "wb");
    if (!file.IsOpen())
    {
        PrintToLog("Vulkan PSO: Failed to open pipeline cache data file for writing path[%s]\n", m_Path.c_str());
        return;
    }
    uint8_t fileHeader[kFileHeaderSize];
    int32_t version[5];
    GetEngineVersionRecord(version);
    WriteU32(fileHeader, 0, kPipelineCacheFileVersion);
    memcpy(fileHeader + 4, version, sizeof(version));
    WriteU32(fileHeader, 24, uint32_t(written));
    // Load does not compare this field; it relies on the engine version and the Vulkan header.
    WriteU32(fileHeader, 28, m_Properties.driverVersion);
    const bool success = file.Write(fileHeader, sizeof(fileHeader)) && file.Write(data.data(), written);
    PrintToLog("Vulkan PSO: Saved size[%d] path[%s] success=%d headerChanged=%d sizeChanged=%d\n", int32_t(written), m_Path.c_str(),
        success ? 1 : 0, headerChanged ? 1 : 0, sizeChanged ? 1 : 0);
    memcpy(m_StoredHeader, header, sizeof(header));
    m_StoredSize = uint32_t(written);
}

#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The device's one VkPipelineCache and its file between runs ("/vulkan_pso_cache.bin"
// in the temporary cache folder). Create seeds the driver's cache with the file's
// data when its header matches this player and this device; Save, once when the
// device goes, writes the driver's data back when its header or size changed. Every
// step is logged with a "Vulkan PSO: " line; no failure is fatal (a missing, foreign,
// short or damaged file gives an empty cache). One thread.
//
// File: uint32 version 1, the player's version record (five int32: major, minor,
// revision, release type a=0 b=1 f=2 p=3 x=4, build number), uint32 size n of the
// data, uint32 driverVersion of the writer, then the n bytes of the driver's data,
// which start with its 32-byte pipeline cache header.
class VKPipelineCache
{
public:
    static constexpr uint32_t kFileHeaderSize = 32;
    static constexpr uint32_t kVulkanHeaderSize = 32;

    // The properties are those of the GPU in use (kept as a copy).
    VKPipelineCache(VkDevice device, const VkPhysicalDeviceProperties& properties, const EngineString& path);
    // Destroys the driver's cache; nothing is saved.
    ~VKPipelineCache();
    VKPipelineCache(const VKPipelineCache&) = delete;
    VKPipelineCache& operator=(const VKPipelineCache&) = delete;

    // The temporary cache folder followed by "/vulkan_pso_cache.bin"; empty (no file
    // is read or written) when there is no such folder.
    static EngineString GetDefaultPath();
    // The running player's version record as the file stores it.
    static void GetEngineVersionRecord(int32_t record[5]);

    // Loads the file and makes the driver's cache from it (or empty).
    void Create();
    // Fills data with the file's driver data, remembering its header and size, or
    // leaves it empty. A size field beyond the file's own length is refused before
    // anything is allocated.
    void Load(dynamic_array<uint8_t>& data);
    void Save();

    VkPipelineCache GetPipelineCache() const { return m_Cache; }
    uint32_t GetStoredSize() const { return m_StoredSize; }
    const EngineString& GetPath() const { return m_Path; }

private:
    bool MatchesDevice(const uint8_t* header) const;
    bool MatchesStored(const uint8_t* header) const;

    VkDevice m_Device;
    VkPipelineCache m_Cache = VK_NULL_HANDLE;
    uint8_t m_StoredHeader[kVulkanHeaderSize] = {};
    uint32_t m_StoredSize = 0;
    EngineString m_Path;
    VkPhysicalDeviceProperties m_Properties;
};

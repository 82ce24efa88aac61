/*
 * Keeps a process-wide list of named webcam creators and resolves device names for webcam
 * textures. Register, Unregister, Contains and Create share one lookup over that list, and
 * AppendDevices merges it into a caller's device list. The platform's own list is empty here, and
 * Play starts no capture: it resolves a name and logs an error.
 */
#include "Modules/video/WebCamTexture.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

TypeRecord WebCamTexture::s_TypeRecord;

namespace
{
struct WebCamRegistryEntry
{
    EngineString name;
    bool frontFacing;
    WebCamDeviceRegistry::CreateFunction create;
};

std::vector<WebCamRegistryEntry>& WebCamRegistryEntries()
{
    // Built on the first call, so a registration made during static initialization finds a
    // constructed list.
    static std::vector<WebCamRegistryEntry> s_Entries;
    return s_Entries;
}

std::vector<WebCamRegistryEntry>::iterator FindWebCamRegistryEntry(const char* name)
{
    std::vector<WebCamRegistryEntry>& entries = WebCamRegistryEntries();
    // A null name is looked up as the empty string; comparing lengths first keeps memcmp within
    // both strings.
    const size_t length = name != nullptr ? strlen(name) : 0;
    return std::find_if(entries.begin(), entries.end(), [&](const WebCamRegistryEntry& entry) {
        return entry.name.size() == length && memcmp(entry.name.c_str(), name != nullptr ? name : "", length) == 0;
    });
}
} // namespace

WebCamTexture::WebCamTexture(MemoryLabel label, CreationMode mode) : BaseVideoTexture(label, mode)
{
}

WebCamTexture::~WebCamTexture()
{
    DestroyImageBuffer();
}

void WebCamTexture::Play()
{
    const EngineString device = GetWebCamDeviceName(*this);
    LogMessage(FormatString("Cannot start webcam '%s': there is no such capture device", device.c_str()).c_str(), 0, "", 0, 0x1,
        GetInstanceID());
}

std::vector<WebCamDeviceInfo> GetPlatformWebCamDevices()
{
    return {};
}

void WebCamDeviceRegistry::Register(const char* name, bool frontFacing, CreateFunction create)
{
    // The first registration of a name stays; a later one is dropped, creator included.
    if (name == nullptr || Contains(name))
        return;
    WebCamRegistryEntries().push_back({EngineString(name), frontFacing, create});
}

void WebCamDeviceRegistry::Unregister(const char* name)
{
    auto entry = FindWebCamRegistryEntry(name);
    if (entry != WebCamRegistryEntries().end())
        WebCamRegistryEntries().erase(entry);
}

bool WebCamDeviceRegistry::Contains(const char* name)
{
    return FindWebCamRegistryEntry(name) != WebCamRegistryEntries().end();
}

WebCamTexture* WebCamDeviceRegistry::Create(const char* name)
{
    auto entry = FindWebCamRegistryEntry(name);
    if (entry == WebCamRegistryEntries().end() || entry->create == nullptr)
        return nullptr;
    return entry->create(name);
}

void WebCamDeviceRegistry::AppendDevices(std::vector<WebCamDeviceInfo>& devices)
{
    for (const WebCamRegistryEntry& entry : WebCamRegistryEntries())
    {
        // A name already in the caller's list keeps its entry and facing flag.
        const bool listed = std::any_of(devices.begin(), devices.end(), [&](const WebCamDeviceInfo& device) { return device.name == entry.name; });
        if (!listed)
            devices.push_back({entry.name, entry.frontFacing ? 1u : 0u});
    }
}

EngineString GetWebCamDeviceName(const WebCamTexture& texture)
{
    if (!texture.GetDeviceName().empty())
        return texture.GetDeviceName();
    const std::vector<WebCamDeviceInfo> devices = GetPlatformWebCamDevices();
    // With no name set and an empty platform list, Play logs 'no camera available.' as the device.
    return devices.empty() ? EngineString("no camera available.") : devices.front().name;
}

#include "Runtime/GfxDevice/PluginInterfaces.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
struct RegisteredPluginInterface
{
    PluginInterfaceGUID guid;
    void* interface;
};

bool GUIDLess(const PluginInterfaceGUID& a, const PluginInterfaceGUID& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Ordered by key; the first registration of a key stays.
dynamic_array<RegisteredPluginInterface>* s_PluginInterfaces = nullptr;
dynamic_array<RenderingExtensionEntry>* s_RenderingExtensions = nullptr;

size_t PluginInterfaceLowerBound(const PluginInterfaceGUID& guid)
{
    size_t low = 0;
    size_t high = s_PluginInterfaces->size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (GUIDLess((*s_PluginInterfaces)[middle].guid, guid))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void* FindPluginInterfaceByHalves(uint64_t high, uint64_t low)
{
    if (s_PluginInterfaces == nullptr)
        return nullptr;
    const PluginInterfaceGUID guid = {high, low};
    const size_t index = PluginInterfaceLowerBound(guid);
    if (index == s_PluginInterfaces->size() || GUIDLess(guid, (*s_PluginInterfaces)[index].guid))
        return nullptr;
    return (*s_PluginInterfaces)[index].interface;
}

void AddPluginInterfaceByHalves(uint64_t high, uint64_t low, void* interface)
{
    if (s_PluginInterfaces == nullptr)
        return;
    const PluginInterfaceGUID guid = {high, low};
    const size_t index = PluginInterfaceLowerBound(guid);
    if (index < s_PluginInterfaces->size() && !GUIDLess(guid, (*s_PluginInterfaces)[index].guid))
        return;
    const RegisteredPluginInterface entry = {guid, interface};
    s_PluginInterfaces->insert(s_PluginInterfaces->begin() + index, entry);
}

void* FindPluginInterface(const PluginInterfaceGUID* guid)
{
    return guid != nullptr ? FindPluginInterfaceByHalves(guid->high, guid->low) : nullptr;
}

void AddPluginInterface(const PluginInterfaceGUID* guid, void* interface)
{
    if (guid != nullptr)
        AddPluginInterfaceByHalves(guid->high, guid->low, interface);
}

PluginInterfaceRegistryTable s_PluginInterfaceTable = {
    FindPluginInterface, AddPluginInterface, FindPluginInterfaceByHalves, AddPluginInterfaceByHalves};

void CreatePluginInterfaceRegistry(void*)
{
    s_PluginInterfaces = QUARN_NEW(dynamic_array<RegisteredPluginInterface>, kMemPermanent)(kMemPermanent);
}

void DestroyPluginInterfaceRegistry(void*)
{
    QuarnDelete(s_PluginInterfaces, kMemPermanent);
    s_PluginInterfaces = nullptr;
}

void CreateRenderingExtensionList(void*)
{
    s_RenderingExtensions = QUARN_NEW(dynamic_array<RenderingExtensionEntry>, kMemRenderer)(kMemDynamicArray);
}

void DestroyRenderingExtensionList(void*)
{
    QuarnDelete(s_RenderingExtensions, kMemRenderer);
    s_RenderingExtensions = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_PluginInterfaceRegistration(CreatePluginInterfaceRegistry, DestroyPluginInterfaceRegistry, -1);
RegisterRuntimeInitializeAndCleanup s_RenderingExtensionRegistration(CreateRenderingExtensionList, DestroyRenderingExtensionList, 0);
} // namespace

PluginInterfaceRegistryTable* GetPluginInterfaceRegistry()
{
    return s_PluginInterfaces != nullptr ? &s_PluginInterfaceTable : nullptr;
}

void RegisterRenderingExtension(void* plugin, RenderingExtEventFunc event, RenderingExtQueryFunc query)
{
    if (s_RenderingExtensions == nullptr || (event == nullptr && query == nullptr))
        return;
    const RenderingExtensionEntry entry = {plugin, event, query};
    s_RenderingExtensions->push_back(entry);
}

const RenderingExtensionEntry* GetRenderingExtensions(size_t& count)
{
    count = s_RenderingExtensions != nullptr ? s_RenderingExtensions->size() : 0;
    return count != 0 ? s_RenderingExtensions->data() : nullptr;
}

/*
 * Fills and empties g_Vulkan, the table through which Vulkan commands are called. Loading goes in
 * two stages, since the instance commands are resolved with vkGetInstanceProcAddr, itself one of
 * the table's entries. VulkanEntryPoints.inc is included with different macro definitions to
 * generate the code of each stage. Library access goes through s_LibraryOps, so it can be
 * replaced.
 */
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include "Runtime/threads/Log.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

VulkanEntryPoints g_Vulkan;

namespace
{
void* OpenLibrary(const char* name)
{
    return dlopen(name, RTLD_NOW);
}

void* FindSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

void CloseLibrary(void* library)
{
    dlclose(library);
}

const VulkanLibraryOps kSystemLibraryOps = {OpenLibrary, FindSymbol, CloseLibrary};
const VulkanLibraryOps* s_LibraryOps = &kSystemLibraryOps;
bool s_UnloadRegistered = false;

// Keeps the library handle across the wipe, so that UnloadVulkanLibrary can still close it
// afterwards.
void ClearEntries()
{
    void* library = g_Vulkan.library;
    memset(&g_Vulkan, 0, sizeof(g_Vulkan));
    g_Vulkan.library = library;
}

void UnloadAtExit()
{
    UnloadVulkanLibrary();
}

// The entries in table order, as the generic function-pointer type.
PFN_vkVoidFunction* EntryArray()
{
    // Skips the library handle, the first member; the static_assert below guards the assumption
    // that only pointers follow it.
    return reinterpret_cast<PFN_vkVoidFunction*>(reinterpret_cast<char*>(&g_Vulkan) + sizeof(void*));
}
}

static_assert(sizeof(VulkanEntryPoints) == sizeof(void*) * (1 + kVulkanEntryCount), "every entry is one pointer");

bool LoadVulkanLibrary()
{
    if (g_Vulkan.library != nullptr)
        return true;
    ClearEntries();
    g_Vulkan.library = s_LibraryOps->open("libvulkan.so.1");
    if (g_Vulkan.library == nullptr)
        return false;
    // The first missing symbol turns this false, and the remaining lookups are then skipped.
    bool complete = true;
#define QUARN_VK_BOOTSTRAP(name)                                                                          \
    if (complete)                                                                                         \
    {                                                                                                     \
        g_Vulkan.name = reinterpret_cast<PFN_##name>(s_LibraryOps->symbol(g_Vulkan.library, #name));          \
        complete = g_Vulkan.name != nullptr;                                                                \
    }
// Left empty so that this pass over the list generates code for the bootstrap commands alone.
#define QUARN_VK_INSTANCE(name)
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.inc"
#undef QUARN_VK_BOOTSTRAP
#undef QUARN_VK_INSTANCE
    if (!complete)
    {
        PrintToLog("Failed to load bootstrap Vulkan functions.\n");
        UnloadVulkanLibrary();
        return false;
    }
    // The library can be unloaded and loaded again, but the exit handler is registered just once.
    if (!s_UnloadRegistered)
    {
        s_UnloadRegistered = true;
        atexit(UnloadAtExit);
    }
    return true;
}

void LoadVulkanInstanceFunctions(VkInstance instance)
{
    // Null until LoadVulkanLibrary has succeeded, and again after an unload.
    if (g_Vulkan.vkGetInstanceProcAddr == nullptr)
        return;
#define QUARN_VK_BOOTSTRAP(name)
#define QUARN_VK_INSTANCE(name) g_Vulkan.name = reinterpret_cast<PFN_##name>(g_Vulkan.vkGetInstanceProcAddr(instance, #name));
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.inc"
#undef QUARN_VK_BOOTSTRAP
#undef QUARN_VK_INSTANCE
}

void UnloadVulkanLibrary()
{
    // Entries are emptied before the close, as they point into the library. A second call finds a
    // null handle and closes nothing.
    ClearEntries();
    if (g_Vulkan.library != nullptr)
    {
        s_LibraryOps->close(g_Vulkan.library);
        g_Vulkan.library = nullptr;
    }
}

PFN_vkVoidFunction GetVulkanEntryAt(int index)
{
    return index >= 0 && index < kVulkanEntryCount ? EntryArray()[index] : nullptr;
}

void SetVulkanLibraryOps(const VulkanLibraryOps* ops)
{
    s_LibraryOps = ops != nullptr ? ops : &kSystemLibraryOps;
}

#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

// The process-wide table of Vulkan entry points. The loader library is opened at
// run time; LoadVulkanLibrary takes the seven bootstrap commands by symbol and
// LoadVulkanInstanceFunctions resolves the others through vkGetInstanceProcAddr on
// the created instance, so device-level commands are the loader's dispatching
// entries and serve any device of that instance. An entry that was not resolved is
// null.
//
// Written on the main thread during renderer selection, device creation and exit,
// before any other Vulkan thread exists; only read afterwards, without a lock.
struct VulkanEntryPoints
{
    // The loader library; null while it is not open.
    void* library;
#define QUARN_VK_BOOTSTRAP(name) PFN_##name name;
#define QUARN_VK_INSTANCE(name) PFN_##name name;
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.inc"
#undef QUARN_VK_BOOTSTRAP
#undef QUARN_VK_INSTANCE
};

extern VulkanEntryPoints g_Vulkan;

// The number of commands in the table: the bootstrap ones and all of them.
constexpr int kVulkanBootstrapEntryCount = 7;
constexpr int kVulkanEntryCount = 160;

// Opens "libvulkan.so.1" and fills the bootstrap entries. True at once when the
// library is already open. False without a message when the library cannot be
// opened; false after logging "Failed to load bootstrap Vulkan functions." (with
// the table emptied and the library closed again) when one of the seven is missing.
bool LoadVulkanLibrary();
// Fills the other 153 entries from the instance; nothing is checked.
void LoadVulkanInstanceFunctions(VkInstance instance);
// Empties all entries and closes the library. Registered with atexit after a
// successful load.
void UnloadVulkanLibrary();

// The entry at a table position (0 ... kVulkanEntryCount - 1), for checks that the
// whole table is empty or filled.
PFN_vkVoidFunction GetVulkanEntryAt(int index);

// How the loader library is opened. The real one uses dlopen, dlsym and dlclose;
// tests install a scripted loader in its place (null restores the real one).
struct VulkanLibraryOps
{
    void* (*open)(const char* name);
    void* (*symbol)(void* library, const char* name);
    void (*close)(void* library);
};
void SetVulkanLibraryOps(const VulkanLibraryOps* ops);

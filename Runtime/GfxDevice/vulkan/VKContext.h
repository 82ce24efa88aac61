#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The process-wide record of the Vulkan objects the back end creates everything
// from: the instance, the chosen GPU, the logical device with its graphics queue,
// and what was enabled on them. InitializeVKContext builds it once when the Vulkan
// device is created; afterwards every thread of the back end reads it without a
// lock and nothing writes it. The device and the instance live until the process
// ends. The name lists do not own their strings: layer names are static, extension
// names point into the requested-extension lists below.
struct VKContext
{
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkQueue presentQueue = VK_NULL_HANDLE;
    // 0xFFFFFFFF when the GPU has no graphics queue family.
    uint32_t queueFamilyIndex = 0;
    dynamic_array<const char*> enabledLayers{kMemGfxDevice};
    dynamic_array<const char*> enabledInstanceExtensions{kMemGfxDevice};
    dynamic_array<const char*> enabledDeviceExtensions{kMemGfxDevice};
    VkPhysicalDeviceFeatures enabledFeatures = {};

    // True when the name is among the enabled device extensions.
    bool HasDeviceExtension(const char* name) const;
};

// The one context.
VKContext& GetVKContext();

constexpr uint32_t kVKNoQueueFamily = 0xFFFFFFFFu;

// Extensions other modules need enabled when the driver offers them (the XR back
// end's compositor asks for some). Main thread, before the instance (respectively
// the device) is created: later requests do not take effect. A name already listed
// is not added again (exact comparison). The lists live from runtime start-up to
// runtime clean-up and only grow; each string keeps its address for their lifetime.
void RequestVulkanInstanceExtension(const char* name);
void RequestVulkanDeviceExtension(const char* name);
const dynamic_array<EngineString*>& GetRequestedInstanceExtensions();
const dynamic_array<EngineString*>& GetRequestedDeviceExtensions();

// Rebuilds the context's enabled-layer and enabled-instance-extension lists and
// creates the instance; null (after the error report) when that fails. With the
// option "force-vulkan-layers" the installed validation layers are enabled.
VkInstance CreateVKInstance();

// Fills out with pointers to the requested names that an available entry carries,
// each once, logging "[Vulkan init] extensions: count=%d\n" and a
// "[Vulkan init] extensions: name=%s, enabled=%d\n" line per available entry
// (entries repeating an enabled name are skipped without a line).
void MatchVKExtensions(const VkExtensionProperties* available, uint32_t availableCount,
    const dynamic_array<EngineString*>& requested, dynamic_array<const char*>& out);

// Chooses the GPU (the preferred one when it is enumerated, else the first) and its
// graphics queue family and creates the device and its queue into the context. A
// failed creation is reported and leaves a null device and null queues.
void CreateVKDevice(VkInstance instance, VkPhysicalDevice preferred);

// Builds the context: loader, instance, every entry point, device, and the format
// table's features of the chosen GPU. Null when the loader cannot be opened, the
// instance cannot be made or no GPU is listed. Call once, from the creation of the
// Vulkan device.
VKContext* InitializeVKContext();

// The GPU another module needs the device on (the XR runtime's, asked with
// renderer 21), or null. Asked before the instance is made, since the module may
// request extensions while it answers. Device creation registers the query with
// the adapter the XR device answered before the Vulkan renderer was tried; without
// one no GPU is preferred.
typedef VkPhysicalDevice (*VKPreferredPhysicalDeviceQuery)();
void SetVKPreferredPhysicalDeviceQuery(VKPreferredPhysicalDeviceQuery query);
// The registered query's answer (null without a query).
VkPhysicalDevice QueryVKPreferredPhysicalDevice();

// Destroys the context's device and instance and zeroes it, for tests that build
// the context more than once in one process (the player never does).
void DestroyVKContextForTests();

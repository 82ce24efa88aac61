#include "Runtime/GfxDevice/vulkan/VKContext.h"

#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKDetection.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/WindowSystemCalls.h"

#include <cstring>
#include <set>
#include <string>

namespace
{
constexpr const char* kVKContextReportSource = "Runtime/GfxDevice/vulkan/VKContext";

VKContext s_Context;
dynamic_array<EngineString*>* s_RequestedInstanceExtensions = nullptr;
dynamic_array<EngineString*>* s_RequestedDeviceExtensions = nullptr;
VKPreferredPhysicalDeviceQuery s_PreferredPhysicalDeviceQuery = nullptr;

// VK_KHR_get_physical_device_properties2: what the depth-resolve chain below needs of a
// Vulkan 1.0 instance.
const char* const kInstanceExtensions[] = {"VK_KHR_surface", "VK_KHR_display", "VK_KHR_get_physical_device_properties2"};
// Every window surface the swap chain can make, for an instance made without SDL's video
// (tools, tests): then no video driver says which one a window would need.
const char* const kAnyWindowSurfaceExtensions[] = {"VK_KHR_xlib_surface", "VK_KHR_wayland_surface"};
// VK_KHR_maintenance1: negative viewport heights, with which the back buffer is drawn bottom-up.
// VK_KHR_depth_stencil_resolve with what it builds on: multisampled depth resolved into a
// single-sampled image at a render pass's end (enabled only as a whole chain).
const char* const kDeviceExtensions[] = {"VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_maintenance1",
    "VK_KHR_multiview", "VK_KHR_maintenance2", "VK_KHR_create_renderpass2", "VK_KHR_depth_stencil_resolve"};
const char* const kDepthResolveChain[] = {"VK_KHR_multiview", "VK_KHR_maintenance2", "VK_KHR_create_renderpass2", "VK_KHR_depth_stencil_resolve"};

const char* const kStandardValidationLayer = "VK_LAYER_LUNARG_standard_validation";
// The one validation layer of current SDKs (and of Debian's package), which took the
// place of the LunarG ones: enabled when none of those is installed.
const char* const kKhronosValidationLayer = "VK_LAYER_KHRONOS_validation";
// Tried in this order when the standard-validation layer is not installed.
const char* const kIndividualValidationLayers[] = {
    "VK_LAYER_GOOGLE_threading",
    "VK_LAYER_LUNARG_parameter_validation",
    "VK_LAYER_LUNARG_object_tracker",
    "VK_LAYER_LUNARG_core_validation",
    "VK_LAYER_LUNARG_device_limits",
    "VK_LAYER_LUNARG_image",
    "VK_LAYER_LUNARG_swapchain",
    "VK_LAYER_GOOGLE_unique_objects",
};

dynamic_array<EngineString*>* CreateList()
{
    return QUARN_NEW(dynamic_array<EngineString*>, kMemGfxDevice)(kMemGfxDevice);
}

void DestroyList(dynamic_array<EngineString*>*& list)
{
    if (list == nullptr)
        return;
    for (EngineString* name : *list)
        QuarnDelete(name, kMemGfxDevice);
    QuarnDelete(list, kMemGfxDevice);
    list = nullptr;
}

void ReleaseNameList(dynamic_array<const char*>& list)
{
    dynamic_array<const char*> empty(kMemGfxDevice);
    list.swap(empty);
}

void CreateRequestedExtensionLists(void*)
{
    if (s_RequestedInstanceExtensions == nullptr)
        s_RequestedInstanceExtensions = CreateList();
    if (s_RequestedDeviceExtensions == nullptr)
        s_RequestedDeviceExtensions = CreateList();
}

// The context's lists point into the requested lists, so they go with them.
void DestroyRequestedExtensionLists(void*)
{
    ReleaseNameList(s_Context.enabledInstanceExtensions);
    ReleaseNameList(s_Context.enabledDeviceExtensions);
    ReleaseNameList(s_Context.enabledLayers);
    DestroyList(s_RequestedInstanceExtensions);
    DestroyList(s_RequestedDeviceExtensions);
}

RegisterRuntimeInitializeAndCleanup s_RegisterRequestedExtensions(CreateRequestedExtensionLists, DestroyRequestedExtensionLists);

dynamic_array<EngineString*>& RequestedList(dynamic_array<EngineString*>*& list)
{
    if (list == nullptr)
        list = CreateList();
    return *list;
}

void AddUnique(dynamic_array<EngineString*>& list, const char* name)
{
    for (const EngineString* listed : list)
    {
        if (strcmp(listed->c_str(), name) == 0)
            return;
    }
    list.push_back(QUARN_NEW(EngineString, kMemGfxDevice)(name));
}

// The extensions the instance offers, then those of each enabled layer in order.
void GatherInstanceExtensions(const dynamic_array<const char*>& layers, dynamic_array<VkExtensionProperties>& out)
{
    auto append = [&out](const char* layer) {
        uint32_t count = 0;
        g_Vulkan.vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
        if (count == 0)
            return;
        const size_t start = out.size();
        out.resize_initialized(start + count, true);
        g_Vulkan.vkEnumerateInstanceExtensionProperties(layer, &count, out.data() + start);
    };
    append(nullptr);
    for (const char* layer : layers)
        append(layer);
}

// Each instance creation chooses afresh and names every layer it enables; a layer that is
// not installed is skipped without a message.
void ChooseValidationLayers(const dynamic_array<VkLayerProperties>& available, dynamic_array<const char*>& out)
{
    std::set<std::string> installed;
    for (const VkLayerProperties& layer : available)
        installed.insert(layer.layerName);
    if (installed.count(kStandardValidationLayer) != 0)
    {
        out.push_back(kStandardValidationLayer);
    }
    else
    {
        for (const char* layer : kIndividualValidationLayers)
        {
            if (installed.count(layer) != 0)
                out.push_back(layer);
        }
    }
    // Kept beyond the LunarG names: no current package installs any of them, and without
    // it the option would switch nothing on.
    if (out.empty() && installed.count(kKhronosValidationLayer) != 0)
        out.push_back(kKhronosValidationLayer);
    for (const char* layer : out)
        PrintToLog("[Vulkan init] layer enabled: %s\n", layer);
}

// The window surface extensions: those SDL's video driver names while it runs (under
// X11 the Xlib or XCB surface), so that the loader and the driver probe no other window
// system (a Wayland probe under X11 writes errors of its own to standard error); a
// driver that makes no Vulkan surfaces (dummy, offscreen) asks for none.
void RequestWindowSurfaceExtensions(dynamic_array<EngineString*>& requested)
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    const char* driver = GetCurrentVideoDriverName();
    if (GetVulkanSurfaceInstanceExtensions(names))
    {
        for (const EngineString& name : names)
            AddUnique(requested, name.c_str());
        // The swap chain makes Xlib surfaces of X11 windows; SDL may have named the XCB one.
        if (driver != nullptr && strcmp(driver, "x11") == 0)
            AddUnique(requested, "VK_KHR_xlib_surface");
        return;
    }
    if (driver != nullptr)
        return;
    for (const char* name : kAnyWindowSurfaceExtensions)
        AddUnique(requested, name);
}

// A list that is empty is passed as count 0 with a null pointer.
const char* const* NamesOrNull(const dynamic_array<const char*>& list)
{
    return list.empty() ? nullptr : list.data();
}

void CopyEnabledFeatures(const VkPhysicalDeviceFeatures& reported, VkPhysicalDeviceFeatures& enabled)
{
    enabled = VkPhysicalDeviceFeatures{};
#define QUARN_COPY_FEATURE(name) enabled.name = reported.name;
    QUARN_COPY_FEATURE(robustBufferAccess)
    QUARN_COPY_FEATURE(imageCubeArray)
    QUARN_COPY_FEATURE(independentBlend)
    QUARN_COPY_FEATURE(geometryShader)
    QUARN_COPY_FEATURE(tessellationShader)
    QUARN_COPY_FEATURE(logicOp)
    QUARN_COPY_FEATURE(depthClamp)
    QUARN_COPY_FEATURE(fillModeNonSolid)
    QUARN_COPY_FEATURE(samplerAnisotropy)
    QUARN_COPY_FEATURE(textureCompressionETC2)
    QUARN_COPY_FEATURE(textureCompressionASTC_LDR)
    QUARN_COPY_FEATURE(textureCompressionBC)
    QUARN_COPY_FEATURE(fragmentStoresAndAtomics)
    QUARN_COPY_FEATURE(shaderTessellationAndGeometryPointSize)
    QUARN_COPY_FEATURE(shaderImageGatherExtended)
    QUARN_COPY_FEATURE(shaderStorageImageExtendedFormats)
    QUARN_COPY_FEATURE(shaderStorageImageMultisample)
    QUARN_COPY_FEATURE(shaderStorageImageReadWithoutFormat)
    QUARN_COPY_FEATURE(shaderStorageImageWriteWithoutFormat)
    QUARN_COPY_FEATURE(shaderUniformBufferArrayDynamicIndexing)
    QUARN_COPY_FEATURE(shaderSampledImageArrayDynamicIndexing)
    QUARN_COPY_FEATURE(shaderStorageBufferArrayDynamicIndexing)
    QUARN_COPY_FEATURE(shaderStorageImageArrayDynamicIndexing)
    QUARN_COPY_FEATURE(shaderClipDistance)
    QUARN_COPY_FEATURE(shaderCullDistance)
    QUARN_COPY_FEATURE(shaderFloat64)
    QUARN_COPY_FEATURE(shaderInt64)
    QUARN_COPY_FEATURE(shaderResourceResidency)
    QUARN_COPY_FEATURE(shaderResourceMinLod)
    QUARN_COPY_FEATURE(sparseBinding)
    QUARN_COPY_FEATURE(sparseResidencyBuffer)
    QUARN_COPY_FEATURE(sparseResidencyImage2D)
    QUARN_COPY_FEATURE(sparseResidencyImage3D)
    QUARN_COPY_FEATURE(sparseResidency2Samples)
    QUARN_COPY_FEATURE(sparseResidency4Samples)
    QUARN_COPY_FEATURE(sparseResidency8Samples)
    QUARN_COPY_FEATURE(sparseResidency16Samples)
    QUARN_COPY_FEATURE(sparseResidencyAliased)
#undef QUARN_COPY_FEATURE
}
}

bool VKContext::HasDeviceExtension(const char* name) const
{
    for (const char* enabled : enabledDeviceExtensions)
    {
        if (strcmp(enabled, name) == 0)
            return true;
    }
    return false;
}

VKContext& GetVKContext()
{
    return s_Context;
}

void RequestVulkanInstanceExtension(const char* name)
{
    AddUnique(RequestedList(s_RequestedInstanceExtensions), name);
}

void RequestVulkanDeviceExtension(const char* name)
{
    AddUnique(RequestedList(s_RequestedDeviceExtensions), name);
}

const dynamic_array<EngineString*>& GetRequestedInstanceExtensions()
{
    return RequestedList(s_RequestedInstanceExtensions);
}

const dynamic_array<EngineString*>& GetRequestedDeviceExtensions()
{
    return RequestedList(s_RequestedDeviceExtensions);
}

void MatchVKExtensions(const VkExtensionProperties* available, uint32_t availableCount,
    const dynamic_array<EngineString*>& requested, dynamic_array<const char*>& out)
{
    out.clear();
    PrintToLog("[Vulkan init] extensions: count=%d\n", int(availableCount));
    for (uint32_t i = 0; i < availableCount; ++i)
    {
        const char* name = available[i].extensionName;
        bool alreadyEnabled = false;
        for (const char* enabled : out)
            alreadyEnabled = alreadyEnabled || strcmp(enabled, name) == 0;
        if (alreadyEnabled)
            continue;
        bool enabled = false;
        for (const EngineString* wanted : requested)
        {
            if (strcmp(wanted->c_str(), name) == 0)
            {
                out.push_back(wanted->c_str());
                enabled = true;
            }
        }
        PrintToLog("[Vulkan init] extensions: name=%s, enabled=%d\n", name, enabled ? 1 : 0);
    }
}

VkInstance CreateVKInstance()
{
    VkApplicationInfo application = {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Quarn";
    application.applicationVersion = 1;
    application.pEngineName = "Quarn";
    application.engineVersion = 1;
    application.apiVersion = VK_MAKE_VERSION(1, 0, 0);

    uint32_t layerCount = 0;
    g_Vulkan.vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    dynamic_array<VkLayerProperties> layers(layerCount, VkLayerProperties{}, kMemGfxDevice);
    VKCheckResult(g_Vulkan.vkEnumerateInstanceLayerProperties(&layerCount, layers.data()), kVKContextReportSource);

    s_Context.enabledLayers.clear();
    if (HasCommandLineArgument("force-vulkan-layers"))
        ChooseValidationLayers(layers, s_Context.enabledLayers);

    dynamic_array<VkExtensionProperties> extensions(kMemGfxDevice);
    GatherInstanceExtensions(s_Context.enabledLayers, extensions);
    dynamic_array<EngineString*>& requested = RequestedList(s_RequestedInstanceExtensions);
    for (const char* name : kInstanceExtensions)
        AddUnique(requested, name);
    RequestWindowSurfaceExtensions(requested);
    MatchVKExtensions(extensions.data(), uint32_t(extensions.size()), requested, s_Context.enabledInstanceExtensions);

    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = uint32_t(s_Context.enabledLayers.size());
    info.ppEnabledLayerNames = NamesOrNull(s_Context.enabledLayers);
    info.enabledExtensionCount = uint32_t(s_Context.enabledInstanceExtensions.size());
    info.ppEnabledExtensionNames = NamesOrNull(s_Context.enabledInstanceExtensions);
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = g_Vulkan.vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS)
    {
        VKCheckResult(result, kVKContextReportSource);
        return VK_NULL_HANDLE;
    }
    return instance;
}

int DetectVulkan()
{
    int detection = 0;
    if (LoadVulkanLibrary())
    {
        VkInstance instance = CreateVKInstance();
        if (instance != VK_NULL_HANDLE)
        {
            uint32_t count = 0;
            const VkResult result = g_Vulkan.vkEnumeratePhysicalDevices(instance, &count, nullptr);
            g_Vulkan.vkDestroyInstance(instance, nullptr);
            if (result == VK_SUCCESS && count >= 1)
                detection = 2;
        }
    }
    PrintToLog("Vulkan detection: %d\n", detection);
    return detection;
}

void CreateVKDevice(VkInstance instance, VkPhysicalDevice preferred)
{
    uint32_t gpuCount = 0;
    g_Vulkan.vkEnumeratePhysicalDevices(instance, &gpuCount, nullptr);
    dynamic_array<VkPhysicalDevice> gpus(gpuCount, VkPhysicalDevice(VK_NULL_HANDLE), kMemGfxDevice);
    g_Vulkan.vkEnumeratePhysicalDevices(instance, &gpuCount, gpus.data());
    s_Context.physicalDevice = gpuCount != 0 ? gpus[0] : VK_NULL_HANDLE;
    for (uint32_t i = 0; i < gpuCount && preferred != VK_NULL_HANDLE; ++i)
    {
        if (gpus[i] == preferred)
            s_Context.physicalDevice = preferred;
    }
    VkPhysicalDevice gpu = s_Context.physicalDevice;

    uint32_t familyCount = 0;
    g_Vulkan.vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, nullptr);
    dynamic_array<VkQueueFamilyProperties> families(familyCount, VkQueueFamilyProperties{}, kMemGfxDevice);
    g_Vulkan.vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, families.data());
    // The one queue records the device's dispatches as well as its draws, so the first
    // family that does both is taken (a device with graphics has one); without it the
    // first graphics family.
    s_Context.queueFamilyIndex = kVKNoQueueFamily;
    for (uint32_t i = 0; i < familyCount; ++i)
    {
        const VkQueueFlags flags = families[i].queueFlags;
        if ((flags & VK_QUEUE_GRAPHICS_BIT) == 0)
            continue;
        if (s_Context.queueFamilyIndex == kVKNoQueueFamily)
            s_Context.queueFamilyIndex = i;
        if ((flags & VK_QUEUE_COMPUTE_BIT) != 0)
        {
            s_Context.queueFamilyIndex = i;
            break;
        }
    }

    const float priority = 0.0f;
    VkDeviceQueueCreateInfo queueInfo = {};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = s_Context.queueFamilyIndex;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    VkPhysicalDeviceFeatures reported = {};
    g_Vulkan.vkGetPhysicalDeviceFeatures(gpu, &reported);
    CopyEnabledFeatures(reported, s_Context.enabledFeatures);

    // Listed but not used: the device takes the instance's layers.
    uint32_t deviceLayerCount = 0;
    g_Vulkan.vkEnumerateDeviceLayerProperties(gpu, &deviceLayerCount, nullptr);
    dynamic_array<VkLayerProperties> deviceLayers(deviceLayerCount, VkLayerProperties{}, kMemGfxDevice);
    g_Vulkan.vkEnumerateDeviceLayerProperties(gpu, &deviceLayerCount, deviceLayers.data());

    uint32_t extensionCount = 0;
    g_Vulkan.vkEnumerateDeviceExtensionProperties(gpu, nullptr, &extensionCount, nullptr);
    dynamic_array<VkExtensionProperties> extensions(extensionCount, VkExtensionProperties{}, kMemGfxDevice);
    g_Vulkan.vkEnumerateDeviceExtensionProperties(gpu, nullptr, &extensionCount, extensions.data());
    dynamic_array<EngineString*>& requested = RequestedList(s_RequestedDeviceExtensions);
    for (const char* name : kDeviceExtensions)
        AddUnique(requested, name);
    // The depth-resolve chain goes whole or not at all (a 1.0 instance names its
    // properties extension too): decided from what is offered before the names are
    // matched, so that the log says enabled=1 only of what the device is made with.
    bool chainComplete = false;
    for (const char* enabled : s_Context.enabledInstanceExtensions)
        chainComplete = chainComplete || strcmp(enabled, "VK_KHR_get_physical_device_properties2") == 0;
    for (const char* name : kDepthResolveChain)
    {
        bool offered = false;
        for (const VkExtensionProperties& extension : extensions)
            offered = offered || strcmp(extension.extensionName, name) == 0;
        chainComplete = chainComplete && offered;
    }
    dynamic_array<EngineString*> matched(kMemTempAlloc);
    for (EngineString* name : requested)
    {
        bool inChain = false;
        for (const char* link : kDepthResolveChain)
            inChain = inChain || strcmp(name->c_str(), link) == 0;
        if (chainComplete || !inChain)
            matched.push_back(name);
    }
    MatchVKExtensions(extensions.data(), extensionCount, matched, s_Context.enabledDeviceExtensions);

    VkDeviceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    info.enabledLayerCount = uint32_t(s_Context.enabledLayers.size());
    info.ppEnabledLayerNames = NamesOrNull(s_Context.enabledLayers);
    info.enabledExtensionCount = uint32_t(s_Context.enabledDeviceExtensions.size());
    info.ppEnabledExtensionNames = NamesOrNull(s_Context.enabledDeviceExtensions);
    info.pEnabledFeatures = &s_Context.enabledFeatures;
    s_Context.device = VK_NULL_HANDLE;
    VKCheckResult(g_Vulkan.vkCreateDevice(gpu, &info, nullptr, &s_Context.device), kVKContextReportSource);

    // No queue comes from a device that was not made.
    s_Context.queue = VK_NULL_HANDLE;
    if (s_Context.device != VK_NULL_HANDLE)
        g_Vulkan.vkGetDeviceQueue(s_Context.device, s_Context.queueFamilyIndex, 0, &s_Context.queue);
    s_Context.presentQueue = s_Context.queue;
}

VKContext* InitializeVKContext()
{
    if (!LoadVulkanLibrary())
        return nullptr;
    // Asked first: the answer's module may request extensions while it is asked.
    const VkPhysicalDevice preferred = QueryVKPreferredPhysicalDevice();
    s_Context.instance = CreateVKInstance();
    if (s_Context.instance == VK_NULL_HANDLE)
        return nullptr;
    LoadVulkanInstanceFunctions(s_Context.instance);
    uint32_t gpuCount = 0;
    if (g_Vulkan.vkEnumeratePhysicalDevices(s_Context.instance, &gpuCount, nullptr) != VK_SUCCESS || gpuCount == 0)
        return nullptr;
    CreateVKDevice(s_Context.instance, preferred);
    // The format table learns the chosen GPU's features once.
    if (s_Context.device != VK_NULL_HANDLE)
        InitializeVKFormatSupport(s_Context.physicalDevice);
    return &s_Context;
}

void SetVKPreferredPhysicalDeviceQuery(VKPreferredPhysicalDeviceQuery query)
{
    s_PreferredPhysicalDeviceQuery = query;
}

VkPhysicalDevice QueryVKPreferredPhysicalDevice()
{
    return s_PreferredPhysicalDeviceQuery != nullptr ? s_PreferredPhysicalDeviceQuery() : VK_NULL_HANDLE;
}

void DestroyVKContextForTests()
{
    ResetVKFormatSupportForTests();
    if (s_Context.device != VK_NULL_HANDLE && g_Vulkan.vkDestroyDevice != nullptr)
        g_Vulkan.vkDestroyDevice(s_Context.device, nullptr);
    if (s_Context.instance != VK_NULL_HANDLE && g_Vulkan.vkDestroyInstance != nullptr)
        g_Vulkan.vkDestroyInstance(s_Context.instance, nullptr);
    s_Context.instance = VK_NULL_HANDLE;
    s_Context.physicalDevice = VK_NULL_HANDLE;
    s_Context.device = VK_NULL_HANDLE;
    s_Context.queue = VK_NULL_HANDLE;
    s_Context.presentQueue = VK_NULL_HANDLE;
    s_Context.queueFamilyIndex = 0;
    s_Context.enabledLayers.clear();
    s_Context.enabledInstanceExtensions.clear();
    s_Context.enabledDeviceExtensions.clear();
    s_Context.enabledFeatures = VkPhysicalDeviceFeatures{};
}

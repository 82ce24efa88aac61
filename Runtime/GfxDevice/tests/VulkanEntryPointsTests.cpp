#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
int CountFilledEntries()
{
    int filled = 0;
    for (int i = 0; i < kVulkanEntryCount; ++i)
        filled += GetVulkanEntryAt(i) != nullptr ? 1 : 0;
    return filled;
}

size_t CountPrinted(const LogCapture& capture, const std::string& text)
{
    return size_t(std::count(capture.Printed().begin(), capture.Printed().end(), text));
}

TEST(VulkanEntryPoints, ASecondLoadKeepsTheOpenLibrary)
{
    VulkanFake fake;
    ASSERT_TRUE(LoadVulkanLibrary());
    void* library = g_Vulkan.library;
    EXPECT_NE(nullptr, library);
    EXPECT_TRUE(LoadVulkanLibrary());
    EXPECT_EQ(library, g_Vulkan.library);
    EXPECT_EQ(1, fake.libraryOpenCount);
    EXPECT_EQ("open libvulkan.so.1", fake.calls.front());
    EXPECT_EQ(kVulkanBootstrapEntryCount, CountFilledEntries());
}

TEST(VulkanEntryPoints, AMissingBootstrapCommandEmptiesTheTableAndClosesTheLibrary)
{
    const char* const bootstrap[] = {"vkGetInstanceProcAddr", "vkCreateInstance", "vkDestroyInstance",
        "vkEnumerateInstanceExtensionProperties", "vkEnumerateInstanceLayerProperties", "vkEnumeratePhysicalDevices",
        "vkGetPhysicalDeviceProperties"};
    for (const char* missing : bootstrap)
    {
        VulkanFake fake;
        fake.missingSymbols.insert(missing);
        LogCapture capture;
        EXPECT_FALSE(LoadVulkanLibrary()) << missing;
        EXPECT_EQ(1u, CountPrinted(capture, "Failed to load bootstrap Vulkan functions.\n")) << missing;
        EXPECT_EQ(nullptr, g_Vulkan.library) << missing;
        EXPECT_EQ(nullptr, g_Vulkan.vkGetInstanceProcAddr) << missing;
        EXPECT_EQ(0, CountFilledEntries()) << missing;
        EXPECT_EQ("close", fake.calls.back()) << missing;

        // A later load starts over.
        fake.missingSymbols.clear();
        EXPECT_TRUE(LoadVulkanLibrary()) << missing;
        EXPECT_EQ(kVulkanBootstrapEntryCount, CountFilledEntries()) << missing;
    }
}

TEST(VulkanEntryPoints, ALibraryThatDoesNotOpenFailsWithoutAMessage)
{
    VulkanFake fake;
    fake.libraryOpens = false;
    LogCapture capture;
    EXPECT_FALSE(LoadVulkanLibrary());
    EXPECT_TRUE(capture.Printed().empty());
    EXPECT_EQ(0, CountFilledEntries());
}

TEST(VulkanEntryPoints, InstanceCommandsComeThroughTheInstanceAndUnloadEmptiesAll)
{
    VulkanFake fake;
    fake.missingSymbols.insert("vkGetDeviceQueue");
    ASSERT_TRUE(LoadVulkanLibrary());
    LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&fake));
    EXPECT_NE(nullptr, g_Vulkan.vkCreateDevice);
    EXPECT_NE(nullptr, g_Vulkan.vkGetPhysicalDeviceQueueFamilyProperties);
    // What the instance does not offer stays null, without a message.
    EXPECT_EQ(nullptr, g_Vulkan.vkGetDeviceQueue);
    EXPECT_EQ(nullptr, g_Vulkan.vkCreateSharedSwapchainsKHR);
    UnloadVulkanLibrary();
    EXPECT_EQ(nullptr, g_Vulkan.library);
    EXPECT_EQ(0, CountFilledEntries());
}

TEST(VulkanEntryPoints, TheSystemLoaderFillsTheWholeTableOnLavapipe)
{
    UnloadVulkanLibrary();
    ASSERT_TRUE(LoadVulkanLibrary());
    EXPECT_EQ(kVulkanBootstrapEntryCount, CountFilledEntries());
    VkApplicationInfo application = {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_MAKE_VERSION(1, 0, 0);
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkCreateInstance(&info, nullptr, &instance));
    LoadVulkanInstanceFunctions(instance);
    // The core commands resolve; the surface and display extension commands were
    // not enabled on this instance and may stay null.
    const int firstExtensionEntry = int(reinterpret_cast<PFN_vkVoidFunction*>(&g_Vulkan.vkDestroySurfaceKHR) -
        reinterpret_cast<PFN_vkVoidFunction*>(&g_Vulkan.vkGetInstanceProcAddr));
    EXPECT_EQ(137, firstExtensionEntry);
    for (int i = 0; i < firstExtensionEntry; ++i)
        EXPECT_NE(nullptr, GetVulkanEntryAt(i)) << i;
    g_Vulkan.vkDestroyInstance(instance, nullptr);
    UnloadVulkanLibrary();
    EXPECT_EQ(0, CountFilledEntries());
}

TEST(VKCheckResult, EveryResultButSuccessWritesOneReportLine)
{
    const struct
    {
        int32_t result;
        const char* expected;
    } cases[] = {
        {0, nullptr},
        {2, "Vulkan error VK_TIMEOUT (2) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {1, "Vulkan error VK_NOT_READY (1) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {-4, "Vulkan error VK_ERROR_DEVICE_LOST (-4) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {-12, "Vulkan error Unknown error (-12) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {1000001003, "Vulkan error VK_SUBOPTIMAL_KHR (1000001003) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {-1000001004,
            "Vulkan error VK_ERROR_OUT_OF_DATE_KHR (-1000001004) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
        {-1000012000,
            "Vulkan error VK_ERROR_INVALID_SHADER_NV (-1000012000) file: Runtime/GfxDevice/vulkan/VKFence, line: 7\n"},
    };
    for (const auto& test : cases)
    {
        LogCapture capture;
        VKReportResult(test.result, "Runtime/GfxDevice/vulkan/VKFence", 7);
        if (test.expected == nullptr)
        {
            EXPECT_TRUE(capture.Printed().empty()) << test.result;
            continue;
        }
        ASSERT_EQ(1u, capture.Printed().size()) << test.result;
        EXPECT_EQ(test.expected, capture.Printed()[0]);
    }
}

TEST(VKCheckResult, TheCheckReportsItsOwnLine)
{
    LogCapture capture;
    const int line = __LINE__ + 1;
    VKCheckResult(VK_ERROR_OUT_OF_HOST_MEMORY, "Runtime/GfxDevice/vulkan/VKContext");
    ASSERT_EQ(1u, capture.Printed().size());
    EXPECT_EQ("Vulkan error VK_ERROR_OUT_OF_HOST_MEMORY (-1) file: Runtime/GfxDevice/vulkan/VKContext, line: " +
                  std::to_string(line) + "\n",
        capture.Printed()[0]);
}

TEST(VKCheckResult, NamesOutsideTheTableAreUnknown)
{
    // VK_ERROR_FRAGMENTED_POOL came later than the table.
    const int32_t unknown[] = {-12, 6, -1000069000, 1000001002, -1000001003};
    for (int32_t result : unknown)
        EXPECT_STREQ("Unknown error", VKResultToString(result)) << result;
    EXPECT_STREQ("VK_ERROR_VALIDATION_FAILED_EXT", VKResultToString(-1000011001));
}
}

/*
 * Drives Vulkan start-up against a scripted fake driver, and in the last two tests against the
 * real loader. A test fills the fake's fields first, then creates an instance, runs detection or
 * initializes the context, and compares what the driver was handed with what the context and the
 * log say. The context, the loaded entry points, the command line and the preferred-GPU query are
 * process-wide, so the fixture and the loops over cases put them back before the next case starts.
 * A context has to be destroyed while the fake it was made with is still alive.
 */
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDetection.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Names;

// Holds the fake driver and the storage behind the command line. Tests that loop over cases often
// declare a local fake instead, so that one case's results and counters cannot reach the next.
class VKContextTest : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the context still finds m_Fake alive when it gives
    // back its device and instance.
    void TearDown() override
    {
        DestroyVKContextForTests();
        // A query left installed would be asked again by the next test that initializes a context,
        // and would steer its choice of GPU.
        SetVKPreferredPhysicalDeviceQuery(nullptr);
        // The command line keeps pointers to its arguments: leave it on static ones.
        static const char* const kNoArguments[] = {"test"};
        SetupCommandLine(1, const_cast<const char**>(kNoArguments));
    }

    // Copies the arguments behind a program name and hands over pointers into those copies.
    // {"-force-vulkan-layers"} becomes argc 2 with the option at index 1; an empty list becomes
    // argc 1, which is how a test switches the option off.
    void SetCommandLine(const Names& arguments)
    {
        m_Arguments = arguments;
        // Has to come before the pointers are taken: inserting at the front moves the strings and
        // may reallocate the vector.
        m_Arguments.insert(m_Arguments.begin(), "test");
        // The old pointers refer to strings the assignment above has replaced.
        m_Argv.clear();
        for (const std::string& argument : m_Arguments)
            m_Argv.push_back(argument.c_str());
        SetupCommandLine(int(m_Argv.size()), m_Argv.data());
    }

    // Counts whole entries, not substrings: the text has to carry the trailing newline of the
    // logged line.
    static size_t CountPrinted(const LogCapture& capture, const std::string& text)
    {
        return size_t(std::count(capture.Printed().begin(), capture.Printed().end(), text));
    }

    // Keeps log order and duplicates, so comparing the result with a list also checks how often
    // and in what order the lines came. A line shorter than the prefix does not match.
    static Names PrintedStartingWith(const LogCapture& capture, const std::string& prefix)
    {
        Names found;
        for (const std::string& line : capture.Printed())
        {
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        }
        return found;
    }

    // Turns the context's C strings into std::string, so that lists compare by text and not by
    // pointer.
    static Names ContextNames(const dynamic_array<const char*>& list)
    {
        return Names(list.begin(), list.end());
    }

    VulkanFake m_Fake;

private:
    // Owns the text that m_Argv points into; neither may change while the command line is in use,
    // except through SetCommandLine.
    Names m_Arguments;
    std::vector<const char*> m_Argv;
};

// The layers chosen and what the log says of them: every instance creation chooses afresh
// and names each layer it enables (the probe instance and the context's instance alike);
// a layer that is not installed is skipped without a word.
TEST_F(VKContextTest, ValidationLayersFollowTheOption)
{
    // With the option on, the standard validation layer is enabled alone even where single layers
    // are installed beside it. Without it the single layers are taken, in a fixed order: image and
    // threading are installed in that order in the third row, yet threading is enabled first. The
    // Khronos layer gives way even to one single LunarG layer, as the object tracker row shows.
    const struct
    {
        bool option;
        Names installed;
        Names enabled;
    } cases[] = {
        {false, {"VK_LAYER_LUNARG_standard_validation", "VK_LAYER_GOOGLE_threading"}, {}},
        {true, {"VK_LAYER_GOOGLE_threading", "VK_LAYER_LUNARG_standard_validation", "VK_LAYER_LUNARG_image"},
            {"VK_LAYER_LUNARG_standard_validation"}},
        {true, {"VK_LAYER_LUNARG_image", "VK_LAYER_GOOGLE_threading"}, {"VK_LAYER_GOOGLE_threading", "VK_LAYER_LUNARG_image"}},
        // The only layer Debian ships: taken when none of the LunarG names is there.
        {true, {"VK_LAYER_MESA_device_select", "VK_LAYER_KHRONOS_validation"}, {"VK_LAYER_KHRONOS_validation"}},
        {true, {"VK_LAYER_KHRONOS_validation", "VK_LAYER_LUNARG_object_tracker"}, {"VK_LAYER_LUNARG_object_tracker"}},
        {true, {"VK_LAYER_MESA_device_select"}, {}},
        {true, {}, {}},
    };
    for (const auto& test : cases)
    {
        // Each row starts without the context that the row before it left behind.
        DestroyVKContextForTests();
        SetCommandLine(test.option ? Names{"-force-vulkan-layers"} : Names{});
        m_Fake.layers = test.installed;
        ASSERT_TRUE(LoadVulkanLibrary());
        LogCapture capture;
        Names logged;
        // The second creation catches a list that is appended to instead of rebuilt: the context
        // would then name the layer twice.
        for (int creation = 0; creation < 2; ++creation)
        {
            VkInstance instance = CreateVKInstance();
            ASSERT_NE(VK_NULL_HANDLE, instance);
            EXPECT_EQ(test.enabled, m_Fake.instanceLayers) << test.option << " " << creation;
            EXPECT_EQ(test.enabled, ContextNames(GetVKContext().enabledLayers));
            // CreateVKInstance leaves the instance to its caller, so the test destroys it before
            // making the next one.
            g_Vulkan.vkDestroyInstance(instance, nullptr);
            for (const std::string& layer : test.enabled)
                logged.push_back("[Vulkan init] layer enabled: " + layer + "\n");
        }
        // Nothing else of the layers is said: the log names the option only in its lines.
        Names found = PrintedStartingWith(capture, "[Vulkan init] layer");
        // No such line is expected. Adding the matches to the found list makes one that does
        // appear fail the comparison below, for instance a complaint that no layer was found.
        const Names said = PrintedStartingWith(capture, "[Vulkan init] -force-vulkan-layers");
        found.insert(found.end(), said.begin(), said.end());
        EXPECT_EQ(logged, found) << test.option << " " << test.installed.size();
    }
}

// Checks that an extension is enabled when it is both requested and offered, and once only,
// however often it is requested or offered. The enabled list follows the order in which the
// extensions were offered.
TEST_F(VKContextTest, InstanceDescriptionAndExtensionMatching)
{
    // The layer has to be enabled for its own two extensions to join the four of the instance,
    // which gives the count of 6 in the log.
    SetCommandLine({"-force-vulkan-layers"});
    m_Fake.layers = {"VK_LAYER_LUNARG_standard_validation"};
    // No Wayland surface here; the debug-report extension is offered by the
    // instance and by the layer, and the unrequested one twice as well.
    m_Fake.instanceExtensions[""] = {"VK_KHR_surface", "VK_EXT_debug_report", "VK_KHR_xlib_surface", "VK_EXT_unasked"};
    m_Fake.instanceExtensions["VK_LAYER_LUNARG_standard_validation"] = {"VK_EXT_debug_report", "VK_EXT_unasked"};
    RequestVulkanInstanceExtension("VK_EXT_debug_report");
    RequestVulkanInstanceExtension("VK_EXT_debug_report");
    // The list holds pointers to strings, so the lambda compares the text behind them. Two
    // requests for one name leave a single entry.
    const auto& requested = GetRequestedInstanceExtensions();
    EXPECT_EQ(1, std::count_if(requested.begin(), requested.end(),
                     [](const EngineString* name) { return *name == "VK_EXT_debug_report"; }));

    ASSERT_TRUE(LoadVulkanLibrary());
    LogCapture capture;
    VkInstance instance = CreateVKInstance();
    ASSERT_NE(VK_NULL_HANDLE, instance);
    EXPECT_EQ(VK_MAKE_VERSION(1, 0, 0), m_Fake.instanceApiVersion);
    EXPECT_EQ("Quarn", m_Fake.applicationName);
    EXPECT_EQ((Names{"VK_KHR_surface", "VK_EXT_debug_report", "VK_KHR_xlib_surface"}), m_Fake.instanceExtensionsEnabled);
    EXPECT_EQ(m_Fake.instanceExtensionsEnabled, ContextNames(GetVKContext().enabledInstanceExtensions));
    // Five names follow a count of six: the second offer of the debug-report extension gets no
    // line of its own, while the unrequested extension is logged for both of its offers.
    const Names expectedLines = {
        "[Vulkan init] extensions: count=6\n",
        "[Vulkan init] extensions: name=VK_KHR_surface, enabled=1\n",
        "[Vulkan init] extensions: name=VK_EXT_debug_report, enabled=1\n",
        "[Vulkan init] extensions: name=VK_KHR_xlib_surface, enabled=1\n",
        "[Vulkan init] extensions: name=VK_EXT_unasked, enabled=0\n",
        "[Vulkan init] extensions: name=VK_EXT_unasked, enabled=0\n",
    };
    EXPECT_EQ(expectedLines, PrintedStartingWith(capture, "[Vulkan init] extensions"));
    g_Vulkan.vkDestroyInstance(instance, nullptr);
}

// Two things go wrong in one creation. The incomplete layer enumeration is reported but does not
// stop it; the refused instance is reported after that and makes the result null.
TEST_F(VKContextTest, AFailedInstanceCreationIsReportedAndGivesNull)
{
    m_Fake.createInstanceResult = VK_ERROR_INCOMPATIBLE_DRIVER;
    m_Fake.layerEnumerationResult = VK_INCOMPLETE;
    m_Fake.layers = {"VK_LAYER_GOOGLE_threading"};
    ASSERT_TRUE(LoadVulkanLibrary());
    LogCapture capture;
    EXPECT_EQ(VK_NULL_HANDLE, CreateVKInstance());
    const Names reports = PrintedStartingWith(capture, "Vulkan error");
    // An assertion and not an expectation, because the lines below index both reports.
    ASSERT_EQ(2u, reports.size());
    // Finding the text at position 0 makes this a prefix check, so the source line number that
    // follows may change freely.
    EXPECT_EQ(0u, reports[0].find("Vulkan error VK_INCOMPLETE (5) file: Runtime/GfxDevice/vulkan/VKContext, line: "));
    EXPECT_EQ(0u, reports[1].find("Vulkan error VK_ERROR_INCOMPATIBLE_DRIVER (-9) file: Runtime/GfxDevice/vulkan/VKContext"));
}

// Detection answers 2 or 0 here. A single failing step, from opening the loader to enumerating the
// GPUs, is enough for 0, and the answer is logged exactly once either way.
TEST_F(VKContextTest, DetectionAnswersTwoOnlyForAnInstanceWithAGpu)
{
    // The failing rows still offer a GPU, except the one about having none, so the 0 can only come
    // from the step the row breaks.
    const struct
    {
        const char* name;
        bool libraryOpens;
        const char* missingSymbol;
        VkResult createInstance;
        VkResult enumerate;
        size_t gpus;
        int expected;
    } cases[] = {
        {"one GPU", true, nullptr, VK_SUCCESS, VK_SUCCESS, 1, 2},
        {"two GPUs", true, nullptr, VK_SUCCESS, VK_SUCCESS, 2, 2},
        {"no GPU", true, nullptr, VK_SUCCESS, VK_SUCCESS, 0, 0},
        {"no loader", false, nullptr, VK_SUCCESS, VK_SUCCESS, 1, 0},
        {"incomplete loader", true, "vkEnumeratePhysicalDevices", VK_SUCCESS, VK_SUCCESS, 1, 0},
        {"no instance", true, nullptr, VK_ERROR_INITIALIZATION_FAILED, VK_SUCCESS, 1, 0},
        {"failed enumeration", true, nullptr, VK_SUCCESS, VK_ERROR_OUT_OF_HOST_MEMORY, 1, 0},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        fake.libraryOpens = test.libraryOpens;
        if (test.missingSymbol != nullptr)
            fake.missingSymbols.insert(test.missingSymbol);
        fake.createInstanceResult = test.createInstance;
        fake.enumerateGpusResult = test.enumerate;
        for (size_t i = 0; i < test.gpus; ++i)
            fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        LogCapture capture;
        EXPECT_EQ(test.expected, DetectVulkan()) << test.name;
        EXPECT_EQ(1u, CountPrinted(capture, "Vulkan detection: " + std::to_string(test.expected) + "\n")) << test.name;
        // The probe instance never outlives the detection; the loader stays open.
        EXPECT_EQ(0, fake.liveInstances) << test.name;
        // A loader that opens but lacks a needed symbol counts as not loaded: the library pointer
        // is null, just as when it never opened.
        EXPECT_EQ(test.libraryOpens && test.missingSymbol == nullptr, g_Vulkan.library != nullptr) << test.name;
    }
}

// The answer for PreferredGpu, which takes no arguments; it has to be set before the context is
// initialized.
VkPhysicalDevice s_PreferredGpu = VK_NULL_HANDLE;

// Stands in for an XR module: it requests its extensions as a side effect of being asked for a
// GPU. The instance extension can be enabled only if this runs before the instance is created.
VkPhysicalDevice PreferredGpu()
{
    RequestVulkanDeviceExtension("VK_KHR_xr_device_extension");
    RequestVulkanInstanceExtension("VK_KHR_xr_instance_extension");
    return s_PreferredGpu;
}

// The queue records dispatches too: a graphics family that cannot compute is passed over
// for a later one that can, and taken only when no family does both.
TEST_F(VKContextTest, TheQueueFamilyDrawsAndComputesWhereAFamilyCan)
{
    const VkQueueFlags graphicsOnly = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
    const VkQueueFlags both = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    // In the second row family 0 cannot draw and family 1 cannot compute, so 2 is chosen. In the
    // third no family does both, so the search falls back to the graphics family at index 1.
    const struct
    {
        const char* name;
        std::vector<VkQueueFlags> families;
        uint32_t expected;
    } cases[] = {
        {"graphics only, then both", {graphicsOnly, both}, 1},
        {"compute only, graphics only, both", {VK_QUEUE_COMPUTE_BIT, graphicsOnly, both}, 2},
        {"graphics only", {VK_QUEUE_TRANSFER_BIT, graphicsOnly}, 1},
        {"both first", {both, graphicsOnly}, 0},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        fake.gpus.push_back(VulkanFake::MakeGpu(0x5143, "only"));
        // MakeGpu brings families of its own; they have to go for the indices to match the row.
        fake.gpus[0].families.clear();
        for (VkQueueFlags flags : test.families)
        {
            VkQueueFamilyProperties family = {};
            family.queueFlags = flags;
            family.queueCount = 1;
            fake.gpus[0].families.push_back(family);
        }
        VKContext* context = InitializeVKContext();
        ASSERT_NE(nullptr, context) << test.name;
        EXPECT_EQ(test.expected, context->queueFamilyIndex) << test.name;
        // The context's index and the one the device was created with must agree, since the queue
        // is fetched from that family.
        EXPECT_EQ(test.expected, fake.deviceQueueFamily) << test.name;
        // Has to happen inside the loop, before this row's fake goes out of scope.
        DestroyVKContextForTests();
    }
}

// A GPU named by the query wins only if it is among those enumerated. Handle 7 is not one of the
// two here, so the first GPU is taken, as it is for a null answer.
TEST_F(VKContextTest, TheContextTakesThePreferredOrFirstGpuAndItsGraphicsFamily)
{
    VkQueueFamilyProperties transferOnly = {};
    transferOnly.queueFlags = VK_QUEUE_TRANSFER_BIT;
    transferOnly.queueCount = 2;
    const struct
    {
        const char* name;
        bool xr;
        VkPhysicalDevice preferred;
        size_t expectedGpu;
    } cases[] = {
        {"no XR", false, VK_NULL_HANDLE, 0},
        {"XR names the second GPU", true, VulkanFake::GpuHandle(1), 1},
        {"XR names no GPU", true, VK_NULL_HANDLE, 0},
        {"XR names an unknown GPU", true, VulkanFake::GpuHandle(7), 0},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        // The XR instance extension is offered in the row without XR too, so whether it is enabled
        // depends on the request alone.
        fake.instanceExtensions[""] = {"VK_KHR_surface", "VK_KHR_xr_instance_extension"};
        fake.gpus.push_back(VulkanFake::MakeGpu(0x5143, "first"));
        fake.gpus.push_back(VulkanFake::MakeGpu(0x13B5, "second"));
        // The second GPU's family 0 only transfers.
        fake.gpus[1].families.insert(fake.gpus[1].families.begin(), transferOnly);
        // Only this GPU offers the XR and mirror-clamp extensions, so their presence in the
        // context also tells which GPU the device was made for.
        fake.gpus[1].extensions = {"VK_KHR_xr_device_extension", "VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge"};
        s_PreferredGpu = test.preferred;
        SetVKPreferredPhysicalDeviceQuery(test.xr ? PreferredGpu : nullptr);

        VKContext* context = InitializeVKContext();
        ASSERT_NE(nullptr, context) << test.name;
        EXPECT_EQ(VulkanFake::GpuHandle(test.expectedGpu), context->physicalDevice) << test.name;
        EXPECT_EQ(context->physicalDevice, fake.deviceGpu) << test.name;
        // The transfer family inserted in front pushes the second GPU's graphics family to index
        // 1; on the first GPU it is at 0.
        const uint32_t family = test.expectedGpu == 1 ? 1 : 0;
        EXPECT_EQ(family, context->queueFamilyIndex) << test.name;
        EXPECT_EQ(family, fake.deviceQueueFamily) << test.name;
        EXPECT_EQ(1u, fake.deviceQueueCount) << test.name;
        EXPECT_NE(VK_NULL_HANDLE, context->device) << test.name;
        EXPECT_NE(VK_NULL_HANDLE, context->queue) << test.name;
        EXPECT_EQ(context->queue, context->presentQueue) << test.name;
        // One fetch serves both roles: the present queue is the same handle, not a second queue.
        EXPECT_EQ(1, std::count(fake.calls.begin(), fake.calls.end(), "vkGetDeviceQueue")) << test.name;
        EXPECT_TRUE(context->HasDeviceExtension("VK_KHR_swapchain")) << test.name;
        EXPECT_EQ(test.expectedGpu == 1, context->HasDeviceExtension("VK_KHR_sampler_mirror_clamp_to_edge")) << test.name;
        // What the XR module asked for while it was asked is enabled where offered.
        const Names instanceExtensions = ContextNames(context->enabledInstanceExtensions);
        // The requests count even when the query's answer is null or unknown, so this follows
        // test.xr and not the chosen GPU.
        EXPECT_EQ(test.xr, std::find(instanceExtensions.begin(), instanceExtensions.end(), "VK_KHR_xr_instance_extension") !=
                               instanceExtensions.end())
            << test.name;
        EXPECT_EQ(test.expectedGpu == 1, context->HasDeviceExtension("VK_KHR_xr_device_extension")) << test.name;
        DestroyVKContextForTests();
        // Read after the context is gone but while the fake still exists: device and instance must
        // both have been given back.
        EXPECT_EQ(0, fake.liveDevices) << test.name;
        EXPECT_EQ(0, fake.liveInstances) << test.name;
    }
}

// A feature is enabled only if the engine wants it and the GPU reports it. Vulkan refuses to
// create a device that asks for an unsupported feature, so wanting it is not enough.
TEST_F(VKContextTest, OnlyTheListedFeaturesAreSwitchedOn)
{
    m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x1002, "featured"));
    // Refers into the vector of GPUs, so no GPU may be added while it is in use.
    VkPhysicalDeviceFeatures& reported = m_Fake.gpus[0].features;
    reported.multiDrawIndirect = VK_TRUE;
    reported.wideLines = VK_TRUE;
    reported.samplerAnisotropy = VK_TRUE;
    reported.textureCompressionBC = VK_TRUE;
    reported.sparseResidencyAliased = VK_TRUE;
    reported.shaderInt16 = VK_TRUE;
    reported.robustBufferAccess = VK_FALSE;

    VKContext* context = InitializeVKContext();
    ASSERT_NE(nullptr, context);
    const struct
    {
        const char* name;
        // A pointer to member lets one row read the same feature from the structure the driver
        // received and from the context's copy.
        VkBool32 VkPhysicalDeviceFeatures::*feature;
        VkBool32 expected;
    } cases[] = {
        {"multiDrawIndirect", &VkPhysicalDeviceFeatures::multiDrawIndirect, VK_FALSE},
        {"wideLines", &VkPhysicalDeviceFeatures::wideLines, VK_FALSE},
        {"shaderInt16", &VkPhysicalDeviceFeatures::shaderInt16, VK_FALSE},
        {"samplerAnisotropy", &VkPhysicalDeviceFeatures::samplerAnisotropy, VK_TRUE},
        {"textureCompressionBC", &VkPhysicalDeviceFeatures::textureCompressionBC, VK_TRUE},
        {"sparseResidencyAliased", &VkPhysicalDeviceFeatures::sparseResidencyAliased, VK_TRUE},
        {"robustBufferAccess", &VkPhysicalDeviceFeatures::robustBufferAccess, VK_FALSE},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(test.expected, m_Fake.deviceFeatures.*test.feature) << test.name;
        EXPECT_EQ(test.expected, context->enabledFeatures.*test.feature) << test.name;
    }
}

// The depth-resolve chain is enabled whole or not at all, and the log says of each of its
// names what the device was made with.
TEST_F(VKContextTest, TheDepthResolveChainIsEnabledAndLoggedWhole)
{
    // The order matters: the device's list is expected to hold these names in this order after the
    // swapchain extension.
    const Names chain = {"VK_KHR_multiview", "VK_KHR_maintenance2", "VK_KHR_create_renderpass2", "VK_KHR_depth_stencil_resolve"};
    // The second row lacks one link, and the three names that are offered stay off. The third
    // offers the full chain but no properties2 on the instance, which multiview depends on in
    // Vulkan 1.0.
    const struct
    {
        const char* name;
        bool instanceProperties2;
        Names offered;
        bool enabled;
    } cases[] = {
        {"whole chain", true, chain, true},
        {"no create_renderpass2", true, {"VK_KHR_multiview", "VK_KHR_maintenance2", "VK_KHR_depth_stencil_resolve"}, false},
        {"instance without properties2", false, chain, false},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        fake.instanceExtensions[""] = {"VK_KHR_surface"};
        if (test.instanceProperties2)
            fake.instanceExtensions[""].push_back("VK_KHR_get_physical_device_properties2");
        fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        fake.gpus[0].extensions = {"VK_KHR_swapchain"};
        fake.gpus[0].extensions.insert(fake.gpus[0].extensions.end(), test.offered.begin(), test.offered.end());
        LogCapture capture;
        VKContext* context = InitializeVKContext();
        ASSERT_NE(nullptr, context) << test.name;
        Names expectedEnabled = {"VK_KHR_swapchain"};
        if (test.enabled)
            expectedEnabled.insert(expectedEnabled.end(), chain.begin(), chain.end());
        EXPECT_EQ(expectedEnabled, fake.deviceExtensionsEnabled) << test.name;
        EXPECT_EQ(expectedEnabled, ContextNames(context->enabledDeviceExtensions)) << test.name;
        // Goes over the offered names only; in the second row that makes three lines, each with
        // enabled=0.
        for (const std::string& name : test.offered)
        {
            const std::string line = "[Vulkan init] extensions: name=" + name + ", enabled=" + (test.enabled ? "1" : "0") + "\n";
            EXPECT_EQ(1u, CountPrinted(capture, line)) << test.name << ": " << line;
        }
        DestroyVKContextForTests();
    }
}

// The context itself is still returned here, with null handles in it, so a non-null context does
// not prove that there is a device.
TEST_F(VKContextTest, AGpuWithoutGraphicsGetsNoDeviceAndNoQueue)
{
    VulkanFake::Gpu gpu = VulkanFake::MakeGpu(0x8086, "compute only");
    // Takes graphics away from the family that MakeGpu set up.
    gpu.families[0].queueFlags = VK_QUEUE_COMPUTE_BIT;
    m_Fake.gpus.push_back(gpu);
    LogCapture capture;
    VKContext* context = InitializeVKContext();
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(kVKNoQueueFamily, context->queueFamilyIndex);
    EXPECT_EQ(VK_NULL_HANDLE, context->device);
    EXPECT_EQ(VK_NULL_HANDLE, context->queue);
    EXPECT_EQ(VK_NULL_HANDLE, context->presentQueue);
    EXPECT_EQ(0, std::count(m_Fake.calls.begin(), m_Fake.calls.end(), "vkGetDeviceQueue"));
    const Names reports = PrintedStartingWith(capture, "Vulkan error");
    // The missing family is reported once, as a failed initialization, though no driver call was
    // scripted to fail.
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(0u, reports[0].find("Vulkan error VK_ERROR_INITIALIZATION_FAILED (-3) file: Runtime/GfxDevice/vulkan/VKContext"));
}

// Unlike a GPU without graphics, these failures give no context at all, and device creation is
// never attempted.
TEST_F(VKContextTest, NoContextWithoutLoaderInstanceOrGpu)
{
    const struct
    {
        const char* name;
        bool libraryOpens;
        VkResult createInstance;
        size_t gpus;
    } cases[] = {
        {"no loader", false, VK_SUCCESS, 1},
        {"no instance", true, VK_ERROR_INITIALIZATION_FAILED, 1},
        {"no GPU", true, VK_SUCCESS, 0},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        fake.libraryOpens = test.libraryOpens;
        fake.createInstanceResult = test.createInstance;
        for (size_t i = 0; i < test.gpus; ++i)
            fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        EXPECT_EQ(nullptr, InitializeVKContext()) << test.name;
        EXPECT_EQ(0, std::count(fake.calls.begin(), fake.calls.end(), "vkCreateDevice")) << test.name;
        // Called after a null result too, so it has to cope with a context that was never
        // completed.
        DestroyVKContextForTests();
    }
}

// The real loader and Mesa's software driver, with the Khronos validation layer
// switched on through the loader.
TEST(VKContextOnLavapipe, DetectsAndBuildsTheContext)
{
    LavapipeScope lavapipe;
    // Detection runs first, so the context is then built with a loader that has already made and
    // dropped a probe instance.
    EXPECT_EQ(2, DetectVulkan());
    const std::vector<std::string>& printed = lavapipe.Log().Printed();
    EXPECT_EQ(1u, std::count(printed.begin(), printed.end(), std::string("Vulkan detection: 2\n")));
    VKContext* context = InitializeVKContext();
    ASSERT_NE(nullptr, context);
    EXPECT_NE(VK_NULL_HANDLE, context->device);
    EXPECT_NE(VK_NULL_HANDLE, context->queue);
    EXPECT_EQ(context->queue, context->presentQueue);
    EXPECT_NE(kVKNoQueueFamily, context->queueFamilyIndex);
    EXPECT_TRUE(context->HasDeviceExtension("VK_KHR_swapchain"));
    // Stays off with a real driver as with the fake, whatever the driver reports.
    EXPECT_EQ(VK_FALSE, context->enabledFeatures.multiDrawIndirect);
    lavapipe.Finish();
}

// The real loader without any driver: the failed instance is reported, detection
// answers 0.
TEST(VKContextOnLavapipe, NoDriverDetectsZero)
{
    // An earlier test may have left the loader open; closing it makes detection open it again with
    // the variable below in place.
    UnloadVulkanLibrary();
    // The variable tells the loader which driver manifests to read. The path does not exist, so no
    // driver is found; the last argument replaces a value already set.
    setenv("VK_ICD_FILENAMES", "/nonexistent", 1);
    LogCapture capture;
    EXPECT_EQ(0, DetectVulkan());
    EXPECT_EQ(1u, std::count(capture.Printed().begin(), capture.Printed().end(), std::string("Vulkan detection: 0\n")));
    // The context goes before the library, whose functions it needs for its cleanup.
    DestroyVKContextForTests();
    UnloadVulkanLibrary();
    // The environment belongs to the whole process, so later tests would find no driver either if
    // this stayed set.
    unsetenv("VK_ICD_FILENAMES");
}
}

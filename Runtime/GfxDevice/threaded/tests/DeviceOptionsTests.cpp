/*
 * Checks how command-line options, player settings and the machine decide the threading mode and
 * the renderer, and what device creation then leaves behind. Parse turns a list of arguments into
 * the global requests, InitializeGfxDevice or TryCreateGfxDevice acts on them, and the tests read
 * back the mode, the log and the current device. Real back ends are replaced by plain functions
 * given to SetRealGfxDeviceCreator, which record their calls in file-level variables because they
 * can carry no state of their own. Those variables, the requests and the creator are global, so
 * they have to be reset between cases.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// As the player creates the device: no built renderers, the render textures bind the
// back buffer last.
GfxDeviceCreationArgs CreationArgs()
{
    GfxDeviceCreationArgs args;
    // SetActive with a null texture selects the back buffer. The registry and fence test compares
    // the active surfaces with the back buffer's after InitializeGfxDevice, so it depends on this
    // callback.
    args.bindDefaultTargets = [] { RenderTexture::SetActive(nullptr, 0, -1, 0, 0); };
    return args;
}

class DeviceOptionsTest : public ThreadedDeviceTest
{
protected:
    // The command line is pointed at other storage before the fixture dies, since m_Arguments and
    // m_Argv go with it. The requests return to their neutral values so that a forced renderer
    // does not leak into the next test.
    void TearDown() override
    {
        // Static because the command line goes on pointing at this array after TearDown has
        // returned.
        static const char* const kNoArguments[] = {"test"};
        SetupCommandLine(1, const_cast<const char**>(kNoArguments));
        RequestedGfxThreadingMode = kGfxThreadingAuto;
        ForcedGfxRenderer = kGfxRendererNone;
        ForcedGLLevel = 0;
        ThreadedDeviceTest::TearDown();
    }

    // Builds an argv with "test" in the program's place, so {"-force-gfx-st"} becomes two entries.
    // The requests are reset before parsing, which keeps one row's options out of the next. It
    // also means that a test assigning ForcedGfxRenderer by hand must do so after Parse.
    void Parse(const std::vector<std::string>& arguments)
    {
        m_Arguments = arguments;
        m_Arguments.insert(m_Arguments.begin(), "test");
        m_Argv.clear();
        // The pointers are taken only once m_Arguments has its final size: the insert above moves
        // strings and may reallocate, which would leave earlier c_str() results dangling.
        for (const std::string& argument : m_Arguments)
            m_Argv.push_back(argument.c_str());
        SetupCommandLine(int(m_Argv.size()), m_Argv.data());
        RequestedGfxThreadingMode = kGfxThreadingAuto;
        ForcedGfxRenderer = kGfxRendererNone;
        ForcedGLLevel = 0;
        ParseGfxDeviceOptions();
    }

    // The command line keeps pointers into these until the next Parse or the tear-down.
    std::vector<std::string> m_Arguments;
    std::vector<const char*> m_Argv;
};

// The rows also fix precedence. Direct wins over the multithreaded option, "off" after
// "-force-gfx-jobs" gives 2 even beside "-force-gfx-st", and Vulkan wins over OpenGL core while
// the level 12 set by "-force-glcore" stays. Option names ignore case, but the kind of jobs does
// not: "native" gives 4, whereas "Native" gives 5, the same as no kind.
TEST_F(DeviceOptionsTest, OptionsSetTheRequestedModeRendererAndLevel)
{
    const struct
    {
        std::vector<std::string> arguments;
        // Plain numbers, so renumbering the modes or renderers fails here even if every named
        // constant still matches itself.
        int mode;
        int renderer;
        int level;
    } cases[] = {
        {{}, 6, -1, 0},
        {{"-force-gfx-direct", "-force-gfx-mt"}, 0, -1, 0},
        {{"-force-gfx-st"}, 1, -1, 0},
        {{"-force-gfx-mt"}, 2, -1, 0},
        {{"-force-gfx-st", "-force-gfx-jobs", "off"}, 2, -1, 0},
        {{"-force-gfx-jobs", "native"}, 4, -1, 0},
        {{"-force-gfx-jobs", "Native"}, 5, -1, 0},
        {{"-force-gfx-jobs", "legacy"}, 3, -1, 0},
        {{"-force-gfx-jobs"}, 5, -1, 0},
        {{"-force-glcore45", "-force-glcore32"}, 6, 17, 5},
        {{"-force-glcore", "-force-vulkan"}, 6, 21, 12},
        {{"-force-opengl"}, 6, 17, 12},
        {{"-FORCE-VULKAN"}, 6, 21, 0},
    };
    for (const auto& test : cases)
    {
        Parse(test.arguments);
        // Only the first argument labels a failure, so the four "-force-gfx-jobs" rows look alike
        // in the output; the expected values tell them apart.
        const std::string label = test.arguments.empty() ? "(none)" : test.arguments[0];
        EXPECT_EQ(test.mode, RequestedGfxThreadingMode) << label;
        EXPECT_EQ(test.renderer, ForcedGfxRenderer) << label;
        EXPECT_EQ(test.level, ForcedGLLevel) << label;
    }
}

// The return value says whether the option was present, not whether it had a value. A following
// argument that is itself an option is not taken as the value: "-automation-web -force-gfx-st"
// yields true and an empty string.
TEST_F(DeviceOptionsTest, TheAutomationWebOptionGivesItsValue)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool given;
        const char* value;
    } cases[] = {
        {{}, false, "unset"},
        {{"-automation-web", "http://127.0.0.1:8080/"}, true, "http://127.0.0.1:8080/"},
        {{"-automation-web"}, true, ""},
        {{"-automation-web", "-force-gfx-st"}, true, ""},
    };
    for (const auto& test : cases)
    {
        Parse(test.arguments);
        // The marker text separates a value left untouched, expected when the option is absent,
        // from one set to empty, expected when the option has no value.
        EngineString value = "unset";
        const std::string label = test.arguments.size() > 1 ? test.arguments[1] : "(no value)";
        EXPECT_EQ(test.given, GetAutomationWebOption(value)) << label;
        EXPECT_STREQ(test.value, value.c_str()) << label;
    }
}

// Neighbouring calls differ in little, to isolate one input. With an automatic request, raising
// the last argument from 1 to 2 turns direct into threaded, and a true third argument then gives
// native jobs. A false second argument gives client-only even with 8 as the last. An explicit
// threaded request is kept although the last argument is 1.
TEST_F(DeviceOptionsTest, TheEffectiveModeFollowsTheRequestTheRunAndTheMachine)
{
    EXPECT_EQ(kGfxThreadingClientOnly, DecideGfxThreadingMode(kGfxThreadingAuto, false, true, 0, 8));
    EXPECT_EQ(kGfxThreadingDirect, DecideGfxThreadingMode(kGfxThreadingAuto, true, false, 0, 1));
    EXPECT_EQ(kGfxThreadingThreaded, DecideGfxThreadingMode(kGfxThreadingAuto, true, false, 0, 2));
    EXPECT_EQ(kGfxThreadingNativeJobs, DecideGfxThreadingMode(kGfxThreadingAuto, true, true, 0, 2));
    EXPECT_EQ(kGfxThreadingLegacyJobs, DecideGfxThreadingMode(kGfxThreadingJobsFromSettings, true, false, 1, 2));
    EXPECT_EQ(kGfxThreadingThreaded, DecideGfxThreadingMode(kGfxThreadingThreaded, false, false, 0, 1));
}

// Of the renderers asked for native jobs here, only 21, Vulkan, keeps them; 17 and 4 fall back to
// legacy jobs and 11 to threaded. The last two rows show that legacy jobs and plain threading can
// be lowered as well.
TEST_F(DeviceOptionsTest, NativeJobsBecomeWhatEachRendererCanRun)
{
    const struct
    {
        GfxThreadingMode from;
        GfxRendererId renderer;
        GfxThreadingMode to;
    } cases[] = {
        {kGfxThreadingNativeJobs, 17, kGfxThreadingLegacyJobs},
        {kGfxThreadingNativeJobs, 11, kGfxThreadingThreaded},
        {kGfxThreadingNativeJobs, 21, kGfxThreadingNativeJobs},
        {kGfxThreadingNativeJobs, 4, kGfxThreadingLegacyJobs},
        {kGfxThreadingLegacyJobs, 8, kGfxThreadingThreaded},
        {kGfxThreadingThreaded, 3, kGfxThreadingDirect},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.to, AdjustGfxThreadingModeForRenderer(test.from, test.renderer)) << test.renderer;
}

// Fails for whatever renderer it is asked, which drives TryCreateGfxDevice into its failure path.
GfxDevice* CreateNoDevice(GfxRendererId)
{
    return nullptr;
}

TEST_F(DeviceOptionsTest, TryCreateGfxDeviceSetsTheModeAndRestoresItOnFailure)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    GfxDevice* device = TryCreateGfxDevice(kGfxRendererNull);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(kGfxThreadingLegacyJobs, GetGfxThreadingMode());
    // DestroyGfxDevice takes no argument and works on the current device, so the returned one is
    // made current first.
    SetGfxDevice(device);
    DestroyGfxDevice();

    SetRealGfxDeviceCreator(&CreateNoDevice);
    // The successful creation above left the mode at legacy jobs. Setting native jobs again lets
    // the last check tell a restored mode from the one adjusted for the null renderer.
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    EXPECT_EQ(nullptr, TryCreateGfxDevice(kGfxRendererNull));
    EXPECT_EQ(kGfxThreadingNativeJobs, GetGfxThreadingMode());
}

TEST_F(DeviceOptionsTest, InitializeGfxDeviceForcingTheNullDevice)
{
    UseRecordingGfxDevice(false);
    Parse({"-force-gfx-st"});
    // Must follow Parse, which resets the forced renderer to none.
    ForcedGfxRenderer = kGfxRendererNull;
    LogCapture capture;
    GfxDevice* device = InitializeGfxDevice(CreationArgs());
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(device, GetGfxDevice());
    EXPECT_EQ(kGfxThreadingClientOnly, GetGfxThreadingMode());
    const std::vector<std::string>& printed = capture.Printed();
    EXPECT_NE(printed.end(), std::find(printed.begin(), printed.end(), "Forcing GfxDevice: Null\n"));
    EXPECT_NE(printed.end(), std::find(printed.begin(), printed.end(), "NullGfxDevice:\n"));
}

// A null device whose capabilities offer GPU fences.
class FencingNullDevice : public NullGfxDevice
{
public:
    // Runs after the NullGfxDevice constructor, so this value stands over whatever the base wrote
    // to the shared capabilities.
    FencingNullDevice() { GetGraphicsCaps().supportsGPUFence = true; }
};

GfxDevice* CreateFencingNullDevice(GfxRendererId)
{
    // Constructed in place in labelled memory, not with plain new, so whoever destroys it has to
    // run the destructor and free the memory through the matching allocator.
    return new (MallocWithLabel(sizeof(FencingNullDevice), 16, kMemGfxDevice)) FencingNullDevice;
}

int s_CapsReadyCalls = 0;
void CountCapsReady()
{
    ++s_CapsReadyCalls;
}

TEST_F(DeviceOptionsTest, ACreatedDeviceGetsItsRegistryItsFencePoolAndTheBackBufferBound)
{
    UseRecordingGfxDevice(false);
    GetGlobalCallbacks().graphicsCapsInitialized.Register(CountCapsReady);
    // Both passes go through the same creation and destruction; only the capability differs. The
    // fence pool must exist exactly when fences are offered, while the surface map must exist in
    // either case, and both must be gone after DestroyGfxDevice.
    for (const bool fences : {false, true})
    {
        SetRealGfxDeviceCreator(fences ? &CreateFencingNullDevice : nullptr);
        Parse({"-force-gfx-direct"});
        ForcedGfxRenderer = kGfxRendererNull;
        s_CapsReadyCalls = 0;
        GfxDevice* device = InitializeGfxDevice(CreationArgs());
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(1, s_CapsReadyCalls) << fences;
        EXPECT_TRUE(RenderTextureSurfaceMap::Exists()) << fences;
        EXPECT_EQ(fences, GetGPUFencePool() != nullptr);
        EXPECT_EQ(device->GetBackBufferColorSurface(), device->GetActiveRenderColorSurface(0)) << fences;
        EXPECT_EQ(device->GetBackBufferDepthSurface(), device->GetActiveRenderDepthSurface()) << fences;
        EXPECT_EQ(1, device->GetActiveRenderTargetCount()) << fences;
        DestroyGfxDevice();
        EXPECT_FALSE(RenderTextureSurfaceMap::Exists()) << fences;
        EXPECT_EQ(nullptr, GetGPUFencePool()) << fences;
    }
    GetGlobalCallbacks().graphicsCapsInitialized.Unregister(CountCapsReady);
    SetRealGfxDeviceCreator(nullptr);
}

// Renderers in the order the creator was asked for them, failed attempts included. s_Announcements
// interleaves the same attempts with the notices before them, which is what shows their relative
// order.
std::vector<GfxRendererId> s_AskedRenderers;
std::vector<std::string> s_Announcements;
// Refuses Vulkan, so a build listing Vulkan first has to fall through to OpenGL core, where a null
// device stands in.
GfxDevice* CreateOnlyTheNullDevice(GfxRendererId renderer)
{
    s_AskedRenderers.push_back(renderer);
    std::string line = "create " + std::to_string(renderer);
    // The GPU the Vulkan context would be made on.
    if (renderer == kGfxRendererVulkan)
        line += " gpu " + std::to_string(reinterpret_cast<uintptr_t>(QueryVKPreferredPhysicalDevice()));
    s_Announcements.push_back(line);
    return renderer == kGfxRendererOpenGLCore ? CreateNullGfxDevice() : nullptr;
}
void* AnnounceRenderer(int32_t renderer)
{
    s_Announcements.push_back("before " + std::to_string(renderer));
    return nullptr;
}
// An XR headset that needs the Vulkan device on the GPU of handle 0x40.
void* AnnounceWithAnAdapter(int32_t renderer)
{
    s_Announcements.push_back("before " + std::to_string(renderer));
    return renderer == kGfxRendererVulkan ? reinterpret_cast<void*>(uintptr_t(0x40)) : nullptr;
}

// Each InitializeGfxDevice is paired with a DestroyGfxDevice, and the records are cleared before a
// run whose order is checked. The options of the last Parse stay in force across runs, so the
// final call still forces OpenGL core.
TEST_F(DeviceOptionsTest, TheBuildsRenderersAreTriedInOrderAndMayBeForced)
{
    const int32_t built[] = {kGfxRendererVulkan, kGfxRendererOpenGLCore};
    GfxDeviceCreationArgs choices = CreationArgs();
    choices.builtRenderers = built;
    choices.builtRendererCount = 2;
    SetRealGfxDeviceCreator(&CreateOnlyTheNullDevice);

    Parse({"-force-gfx-direct"});
    s_AskedRenderers.clear();
    ASSERT_NE(nullptr, InitializeGfxDevice(choices));
    EXPECT_EQ((std::vector<GfxRendererId>{kGfxRendererVulkan, kGfxRendererOpenGLCore}), s_AskedRenderers);
    DestroyGfxDevice();

    // Whoever asked is told of each renderer before it is tried.
    choices.beforeRendererCreated = AnnounceRenderer;
    s_Announcements.clear();
    ASSERT_NE(nullptr, InitializeGfxDevice(choices));
    EXPECT_EQ((std::vector<std::string>{"before 21", "create 21 gpu 0", "before 17", "create 17"}), s_Announcements);
    DestroyGfxDevice();
    // The adapter the announcement answers for Vulkan is the GPU the context takes;
    // the next announcement without one leaves the driver's choice again.
    choices.beforeRendererCreated = AnnounceWithAnAdapter;
    s_Announcements.clear();
    ASSERT_NE(nullptr, InitializeGfxDevice(choices));
    // The handle 0x40 is never dereferenced here; it is only printed in decimal, hence 64.
    EXPECT_EQ((std::vector<std::string>{"before 21", "create 21 gpu 64", "before 17", "create 17"}), s_Announcements);
    DestroyGfxDevice();
    choices.beforeRendererCreated = AnnounceRenderer;
    s_Announcements.clear();
    ASSERT_NE(nullptr, InitializeGfxDevice(choices));
    EXPECT_EQ((std::vector<std::string>{"before 21", "create 21 gpu 0", "before 17", "create 17"}), s_Announcements);
    DestroyGfxDevice();
    choices.beforeRendererCreated = nullptr;

    // Forcing a renderer the game was built for needs no override.
    Parse({"-force-gfx-direct", "-force-glcore"});
    LogCapture capture;
    s_AskedRenderers.clear();
    ASSERT_NE(nullptr, InitializeGfxDevice(choices));
    EXPECT_FALSE(capture.HasMessage("was not built from editor"));
    EXPECT_EQ((std::vector<GfxRendererId>{kGfxRendererOpenGLCore}), s_AskedRenderers);
    DestroyGfxDevice();

    // The array still holds both renderers, but a count of 1 hides OpenGL core. The forced
    // renderer is now outside the build, so no device results, and Vulkan is not used in its
    // place.
    choices.builtRendererCount = 1;
    EXPECT_EQ(nullptr, InitializeGfxDevice(choices));
    EXPECT_TRUE(capture.HasMessage("Forced GfxDevice 'OpenGL Core' was not built from editor, shaders will not be available"));

    SetRealGfxDeviceCreator(nullptr);
}

// Lets the Vulkan rows run without a GPU. The mode is still adjusted for the renderer asked for,
// Vulkan, which keeps native jobs; asking for the null renderer would lower them to legacy jobs.
GfxDevice* CreateANullDeviceForAnyRenderer(GfxRendererId)
{
    return CreateNullGfxDevice();
}

// The player settings' graphics jobs reach the threading decision: "force-gfx-jobs"
// without a kind takes the settings' kind, and an automatic interactive run with
// graphics jobs wanted runs them.
TEST_F(DeviceOptionsTest, TheGraphicsJobsOfThePlayerSettingsChooseTheMode)
{
    UseRecordingGfxDevice(false);
    SetRealGfxDeviceCreator(&CreateANullDeviceForAnyRenderer);
    const int32_t built[] = {kGfxRendererVulkan};
    const struct
    {
        std::vector<std::string> arguments;
        bool graphicsJobs;
        // 1 selects legacy jobs and 0 native ones. It counts only when jobs are wanted by the
        // settings or by the option: the last row passes 1 with neither, and the processor count
        // decides instead.
        int32_t graphicsJobMode;
        GfxThreadingMode mode;
    } cases[] = {
        {{"-force-vulkan", "-force-gfx-jobs"}, false, 1, kGfxThreadingLegacyJobs},
        {{"-force-vulkan", "-force-gfx-jobs"}, false, 0, kGfxThreadingNativeJobs},
        {{"-force-vulkan"}, true, 1, kGfxThreadingLegacyJobs},
        {{"-force-vulkan"}, true, 0, kGfxThreadingNativeJobs},
        {{"-force-vulkan"}, false, 1, GetProcessorCount() >= 2 ? kGfxThreadingThreaded : kGfxThreadingDirect},
    };
    for (const auto& test : cases)
    {
        Parse(test.arguments);
        // A precondition of the rows without "-force-gfx-jobs": an automatic request in a run that
        // is not interactive would give client-only.
        ASSERT_TRUE(IsInteractiveSession());
        GfxDeviceCreationArgs args = CreationArgs();
        args.builtRenderers = built;
        args.builtRendererCount = 1;
        args.graphicsJobs = test.graphicsJobs;
        args.graphicsJobMode = test.graphicsJobMode;
        ASSERT_NE(nullptr, InitializeGfxDevice(args));
        EXPECT_EQ(test.mode, GetGfxThreadingMode()) << test.arguments.size() << " " << test.graphicsJobs << " " << test.graphicsJobMode;
        DestroyGfxDevice();
    }
    SetRealGfxDeviceCreator(nullptr);
}

// The window's device: the null device says in one line that it draws nothing into
// the window; every renderer that draws says nothing.
TEST_F(DeviceOptionsTest, OnlyTheNullDeviceIsReportedAsDrawingNothingIntoTheWindow)
{
    const struct
    {
        GfxRendererId renderer;
        size_t lines;
    } kCases[] = {{kGfxRendererNull, 1}, {kGfxRendererOpenGLCore, 0}, {kGfxRendererVulkan, 0}, {11, 0}, {8, 0}};
    for (const auto& test : kCases)
    {
        // Created anew for each renderer, so the line count starts from zero.
        LogCapture capture;
        ReportRendererForWindow(test.renderer);
        // Fatal on a mismatch, because the first printed line is indexed below.
        ASSERT_EQ(test.lines, capture.Printed().size()) << test.renderer;
        EXPECT_TRUE(capture.Messages().empty()) << test.renderer;
        if (test.lines == 1)
        {
            const std::string& line = capture.Printed()[0];
            EXPECT_EQ(0u, line.find("GfxDevice: Null draws nothing into the window")) << line;
            EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
        }
    }
}

TEST_F(DeviceOptionsTest, RendererChecks)
{
    LogCapture capture;
    EXPECT_TRUE(CheckRendererSupported(kGfxRendererNull, 0, nullptr));
    EXPECT_FALSE(CheckRendererSupported(3, 0, nullptr));
    EXPECT_TRUE(capture.HasMessage("Unknown renderer 3"));
    EXPECT_FALSE(CheckRendererSupported(kGfxRendererOpenGLCore, 0, nullptr));
    ASSERT_FALSE(capture.Printed().empty());
    EXPECT_EQ(0u, capture.Printed().back().find("Failed to create valid graphics context"));

    // The window layer's probe answers for OpenGL core; level 0 asks for the highest (12).
    static int s_ProbedLevel;
    // Static, as is the level, because a lambda that captures nothing can still reach static
    // locals and can be passed as a plain function pointer.
    static bool s_Answer;
    SetGLCoreSupportProbe([](int level, void*) {
        s_ProbedLevel = level;
        return s_Answer;
    });
    for (const auto& [level, answer] : {std::pair{0, true}, std::pair{7, true}, std::pair{5, false}})
    {
        s_Answer = answer;
        EXPECT_EQ(answer, CheckRendererSupported(kGfxRendererOpenGLCore, level, nullptr)) << level;
        // Level 0 reaches the probe as 12, while 7 and 5 arrive unchanged.
        EXPECT_EQ(level == 0 ? 12 : level, s_ProbedLevel);
    }
    // Removes the probe, so that a later check of OpenGL core finds none installed, as the first
    // one in this test did.
    SetGLCoreSupportProbe(nullptr);
}

TEST_F(DeviceOptionsTest, VulkanDetectionThroughTheLoader)
{
    const char* saved = getenv("VK_ICD_FILENAMES");
    // Copied because setenv may invalidate the pointer getenv returned. An unset variable and an
    // empty one both give an empty copy, so the end of the test looks at the pointer's nullness to
    // choose between unsetting and restoring.
    const std::string restore = saved != nullptr ? saved : "";
    const struct
    {
        const char* icd;
        int expected;
    } cases[] = {
        {"/nonexistent", 0},
        {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 2},
    };
    // The variable changes between rows within one process, so detection has to read it afresh on
    // each call. The second row needs that driver manifest, and the driver it names, installed on
    // the machine.
    for (const auto& test : cases)
    {
        setenv("VK_ICD_FILENAMES", test.icd, 1);
        LogCapture capture;
        EXPECT_EQ(test.expected, DetectVulkanSupport()) << test.icd;
        const std::string line = "Vulkan detection: " + std::to_string(test.expected) + "\n";
        EXPECT_NE(capture.Printed().end(), std::find(capture.Printed().begin(), capture.Printed().end(), line));
        // Only a detection result of 2 makes Vulkan count as supported. The check runs while the
        // row's variable is still set.
        EXPECT_EQ(test.expected == 2, CheckRendererSupported(kGfxRendererVulkan, 0, nullptr));
    }
    if (saved != nullptr)
        setenv("VK_ICD_FILENAMES", restore.c_str(), 1);
    else
        unsetenv("VK_ICD_FILENAMES");
}
}


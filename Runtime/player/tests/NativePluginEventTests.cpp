#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/player/tests/plugins/GraphicsPluginState.h"
#include "Runtime/shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Counts the plug-in render hooks; the probe reads whether a hook bracket is open.
class HookCountingDevice : public NullGfxDevice
{
public:
    void BeforePluginRender() override { ++before; }
    void AfterPluginRender() override { ++after; }
    int before = 0;
    int after = 0;
};

HookCountingDevice* s_HookDevice = nullptr;
int s_ProbeSequence = 0;

int InsideHookBracket()
{
    return s_HookDevice->before - s_HookDevice->after;
}

int NextInSequence()
{
    return ++s_ProbeSequence;
}

// Loads a further plug-in from inside the first one's device entry, once.
int LoadAnotherPlugin()
{
    static bool loaded = false;
    if (!loaded)
    {
        loaded = true;
        LoadNativePlugin("walk_late", nullptr);
    }
    return 0;
}

int OwnsTheRealDevice()
{
    return IsRealGfxDeviceThreadOwner() ? 1 : 0;
}

std::string ReadPluginFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PluginEventTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        for (const char* folder : {"game_Data", "game_Data/Plugins", "game_Data/Plugins/x86_64"})
            ASSERT_EQ(0, mkdir(Path(folder).c_str(), 0755));
        WriteFile(Path("game_Data/globalgamemanagers"), "");
        ReleaseDataFolderCache();
        VirtualFileSystem::SetApplicationPath(Path("game").c_str());
    }

    void TearDown() override
    {
        DestroyGfxDevice();
        SetGfxDeviceForThread(nullptr);
        SetRealGfxDevice(nullptr);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        SetGfxThreadingMode(kGfxThreadingDirect);
        s_HookDevice = nullptr;
        SetPluginRendererId(kGfxRendererNull);
        ReleaseDataFolderCache();
        FileSystemTest::TearDown();
    }

    // A fresh copy of the graphics plug-in under the name, opened so that the test can
    // set it up before the player loads it (the player's open gives the same handle).
    GraphicsPluginState* PreparePlugin(const std::string& name, void*& handle)
    {
        const std::string path = Path("game_Data/Plugins/x86_64/lib" + name + ".so");
        WriteFile(path, ReadPluginFile(QUARN_TEST_PLUGIN_GRAPHICS));
        handle = dlopen(path.c_str(), RTLD_NOW);
        EXPECT_NE(nullptr, handle) << dlerror();
        if (handle == nullptr)
            return nullptr;
        typedef GraphicsPluginState* (*StateFunction)();
        auto state = reinterpret_cast<StateFunction>(dlsym(handle, "quarn_test_plugin_graphics_state"));
        return state != nullptr ? state() : nullptr;
    }

    GraphicsPluginState* LoadPlugin(const std::string& name, void*& handle)
    {
        GraphicsPluginState* state = PreparePlugin(name, handle);
        void* loaded = nullptr;
        LoadNativePlugin(name.c_str(), &loaded);
        EXPECT_EQ(handle, loaded) << name;
        return state;
    }

    void MakeHookCountingDevice()
    {
        s_HookDevice = QUARN_NEW(HookCountingDevice, kMemGfxDevice)();
        SetGfxDevice(s_HookDevice);
        SetRealGfxDevice(s_HookDevice);
    }
};

size_t IndexOfPlugin(void* handle)
{
    size_t count = 0;
    const NativePluginRecord* plugins = GetNativePlugins(count);
    for (size_t i = 0; i < count; ++i)
        if (plugins[i].handle == handle)
            return i;
    return count;
}
} // namespace

TEST_F(PluginEventTest, DeviceEventsReachTheCallbacksThenThePluginsInLoadOrder)
{
    void* firstHandle = nullptr;
    void* secondHandle = nullptr;
    GraphicsPluginState* first = LoadPlugin("events_first", firstHandle);
    GraphicsPluginState* second = LoadPlugin("events_second", secondHandle);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The plug-ins found the graphics interface by its GUID and added their callbacks.
    EXPECT_EQ(GetGfxPluginInterface(), first->graphics);
    EXPECT_EQ(0, first->callbackCalls);
    // Loaded twice, listed once: it hears every event once.
    LoadNativePlugin("events_first", nullptr);
    first->probe = second->probe = NextInSequence;

    int device = 0;
    const struct
    {
        void* device;
        int renderer;
        int event;
        int rendererAfter;
    } events[] = {
        // The callbacks already see the renderer of an initialise event.
        {nullptr, 21, 0, 21},
        // A shutdown leaves the renderer of the last initialise.
        {nullptr, 17, 1, 21},
        {&device, 8, 5, 21},
        {nullptr, 17, 0, 17},
    };
    int calls = 0;
    for (const auto& entry : events)
    {
        SendGraphicsDeviceEvent(entry.device, entry.renderer, entry.event);
        ++calls;
        EXPECT_EQ(entry.rendererAfter, GetGfxPluginInterface()->GetRendererId()) << entry.event;
        for (GraphicsPluginState* state : {first, second})
        {
            ASSERT_EQ(calls, state->callbackCalls) << entry.event;
            EXPECT_EQ(entry.event, state->callbackEvents[calls - 1]);
            EXPECT_EQ(entry.rendererAfter, state->callbackRenderers[calls - 1]) << entry.event;
            EXPECT_EQ(calls, state->deviceCalls);
            EXPECT_EQ(entry.device, state->lastDevice);
            EXPECT_EQ(entry.renderer, state->lastRenderer);
            EXPECT_EQ(entry.event, state->lastEvent);
        }
        EXPECT_LT(first->deviceProbe, second->deviceProbe) << entry.event;
    }
    first->probe = second->probe = nullptr;
}

TEST_F(PluginEventTest, APluginListedDuringTheWalkIsToldToo)
{
    void* earlyHandle = nullptr;
    void* lateHandle = nullptr;
    GraphicsPluginState* early = LoadPlugin("walk_early", earlyHandle);
    GraphicsPluginState* late = PreparePlugin("walk_late", lateHandle);
    ASSERT_NE(nullptr, early);
    ASSERT_NE(nullptr, late);
    early->probe = LoadAnotherPlugin;
    SendGraphicsDeviceEvent(nullptr, 17, 0);
    early->probe = nullptr;
    EXPECT_EQ(1, late->loads);
    // Listed after the callbacks had run: its entry hears the event, its callback not.
    EXPECT_EQ(1, late->deviceCalls);
    EXPECT_EQ(17, late->lastRenderer);
    EXPECT_EQ(0, late->callbackCalls);
}

TEST_F(PluginEventTest, PreloadedPluginsAreToldOfTheNullRendererThroughTheirCallbacksToo)
{
    void* handle = nullptr;
    GraphicsPluginState* state = PreparePlugin("preloaded", handle);
    ASSERT_NE(nullptr, state);
    SetPluginRendererId(21);
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    build->preloadedPlugins.push_back(EngineString("preloaded"));
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    LoadPreloadedPlugins();
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
    EXPECT_EQ(1, state->loads);
    ASSERT_EQ(1, state->callbackCalls);
    EXPECT_EQ(0, state->callbackEvents[0]);
    EXPECT_EQ(kGfxRendererNull, state->callbackRenderers[0]);
    EXPECT_EQ(1, state->deviceCalls);
    EXPECT_EQ(kGfxRendererNull, state->lastRenderer);
}

TEST_F(PluginEventTest, RenderEventsRunInsideTheRealDevicesHooksAndNeedADevice)
{
    void* handle = nullptr;
    GraphicsPluginState* state = LoadPlugin("render", handle);
    ASSERT_NE(nullptr, state);
    SendPluginRenderEvent(7);
    EXPECT_EQ(0, state->renderCalls);

    MakeHookCountingDevice();
    state->probe = InsideHookBracket;
    // Through the device's plug-in event, as scripts issue it.
    GetGfxDevice()->IssuePluginEvent(7);
    state->probe = nullptr;
    EXPECT_EQ(1, state->renderCalls);
    EXPECT_EQ(7, state->lastRenderEvent);
    EXPECT_EQ(1, state->renderProbe);
    // One bracket per plug-in with the entry, none for the others.
    size_t count = 0;
    const NativePluginRecord* plugins = GetNativePlugins(count);
    int withEntry = 0;
    for (size_t i = 0; i < count; ++i)
        withEntry += plugins[i].renderEvent != nullptr ? 1 : 0;
    EXPECT_EQ(withEntry, s_HookDevice->before);
    EXPECT_EQ(withEntry, s_HookDevice->after);
}

TEST_F(PluginEventTest, AudioEffectDefinitionsAreAskedByIndex)
{
    void* handle = nullptr;
    ASSERT_NE(nullptr, LoadPlugin("audio", handle));
    const size_t index = IndexOfPlugin(handle);
    ASSERT_LT(index, GetNativePluginCount());
    void* untouched = nullptr;
    void** definitions = &untouched;
    EXPECT_EQ(0, GetNativePluginAudioEffectDefinitions(GetNativePluginCount(), &definitions));
    EXPECT_EQ(&untouched, definitions);
    EXPECT_EQ(3, GetNativePluginAudioEffectDefinitions(index, &definitions));
    ASSERT_NE(&untouched, definitions);
    EXPECT_NE(nullptr, definitions[0]);
}

TEST_F(PluginEventTest, AShaderCompilerExtensionIsListedOnlyWithAKeyword)
{
    void* silentHandle = nullptr;
    GraphicsPluginState* silent = LoadPlugin("compiler_silent", silentHandle);
    void* handle = nullptr;
    GraphicsPluginState* state = PreparePlugin("compiler", handle);
    ASSERT_NE(nullptr, silent);
    ASSERT_NE(nullptr, state);
    state->keyword = "QUARN_TEST_PLUGIN_KEYWORD";
    state->firstMask = 1u << 3;
    state->secondMask = 0x20;
    LoadNativePlugin("compiler", nullptr);
    EXPECT_EQ(1, silent->declareCalls);
    EXPECT_EQ(1, state->declareCalls);

    size_t count = 0;
    const ShaderCompilerExtensionEntry* entries = GetShaderCompilerExtensions(count);
    int listedSilent = 0;
    const ShaderCompilerExtensionEntry* listed = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        listedSilent += entries[i].plugin == silentHandle ? 1 : 0;
        if (entries[i].plugin == handle)
            listed = &entries[i];
    }
    EXPECT_EQ(0, listedSilent);
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ(dlsym(handle, "QuarnShaderCompilerExtEvent"), reinterpret_cast<void*>(listed->event));
    EXPECT_EQ(1u << 3, listed->firstMask);
    EXPECT_EQ(0x20u, listed->secondMask);
    ShaderKeywordSet keywords;
    keywords.Enable(GetShaderKeywordIndex("QUARN_TEST_PLUGIN_KEYWORD"));
    EXPECT_TRUE(ShaderCompilerExtensionsHaveKeyword(keywords));
    EXPECT_TRUE(ShaderCompilerExtensionsHaveFirstMaskBit(3 + 32));

    // A program of the claimed type goes to the plug-in.
    const char source[] = "program text";
    void* program = nullptr;
    bool handled = true;
    DispatchShaderCompilerExtension(&program, source, sizeof(source) - 1, 0x20, 99, handled);
    EXPECT_TRUE(handled);
    EXPECT_NE(nullptr, program);
    EXPECT_EQ(1, state->compileCalls);
    EXPECT_EQ(&program, state->lastRequest.result);
    EXPECT_EQ(source, state->lastRequest.source);
    EXPECT_EQ(sizeof(source) - 1, state->lastRequest.sourceLength);
    EXPECT_EQ(0x60u, state->lastRequest.programType);
    EXPECT_EQ(99u, state->lastRequest.value);
}

TEST_F(PluginEventTest, APluginLoadedWhileTheDeviceRunsThreadedIsStartedOnTheMainThreadOwningTheDevice)
{
    SetGfxThreadingMode(kGfxThreadingThreaded);
    GfxDevice* client = CreateClientGfxDevice(kGfxRendererNull, 0);
    ASSERT_NE(nullptr, client);
    SetGfxDevice(client);
    ASSERT_TRUE(static_cast<GfxDeviceClient*>(client)->IsThreaded());
    // The device worker owns the real device.
    ASSERT_FALSE(IsRealGfxDeviceThreadOwner());

    void* handle = nullptr;
    GraphicsPluginState* state = PreparePlugin("threaded", handle);
    ASSERT_NE(nullptr, state);
    state->probe = OwnsTheRealDevice;
    LoadNativePlugin("threaded", nullptr);
    state->probe = nullptr;
    const uint64_t mainThread = uint64_t(pthread_self());
    EXPECT_EQ(1, state->loads);
    EXPECT_EQ(mainThread, state->loadThread);
    EXPECT_EQ(1, state->loadProbe);
    // Told of the running device at once, under the same rule.
    EXPECT_EQ(1, state->deviceCalls);
    EXPECT_EQ(mainThread, state->deviceThread);
    EXPECT_EQ(1, state->deviceProbe);
    EXPECT_EQ(kGfxRendererNull, state->lastRenderer);
    EXPECT_EQ(0, state->lastEvent);
    // The ownership went back to the worker.
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner());

    // Render and rendering-extension events run on the worker, which owns the device.
    state->probe = OwnsTheRealDevice;
    client->IssuePluginEvent(7);
    GfxPluginBlitParameters data = {};
    data.userData = 5;
    IssueRenderingExtEventOnDevice(&data);
    client->FinishRendering();
    state->probe = nullptr;
    EXPECT_EQ(1, state->renderCalls);
    EXPECT_EQ(7, state->lastRenderEvent);
    EXPECT_NE(mainThread, state->renderThread);
    EXPECT_EQ(1, state->renderProbe);
    EXPECT_EQ(1, state->extensionCalls);
    EXPECT_EQ(6, state->lastExtensionEvent);
    // The blit parameters travelled as a copy for the device's thread.
    EXPECT_NE(nullptr, state->lastExtensionData);
    EXPECT_EQ(state->renderThread, state->extensionThread);
}

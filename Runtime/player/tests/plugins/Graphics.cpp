// A plug-in that uses the graphics interface, the device and render events, audio
// effects and the shader-compiler extension, recording what it saw. It is built apart
// from the engine and declares the engine's tables itself, as any plug-in does.
#include <pthread.h>

#include <cstdint>

#include "GraphicsPluginState.h"

// The engine's object: outside an anonymous namespace, since the compiler would take
// a class of this file alone for the whole hierarchy and call its pure entries.
class ExtensionConfig
{
public:
    virtual ~ExtensionConfig();
    virtual void AddKeyword(const char* name) = 0;
    virtual void AddFirstMaskBits(uint32_t bits) = 0;
    virtual void AddSecondMaskBits(uint32_t bits) = 0;
};

namespace
{
struct Registry
{
    void* (*FindInterface)(const void* guid);
    void (*AddInterface)(const void* guid, void* interface);
    void* (*FindInterfaceByHalves)(uint64_t high, uint64_t low);
    void (*AddInterfaceByHalves)(uint64_t high, uint64_t low, void* interface);
};

struct GraphicsInterface
{
    int (*GetRendererId)();
    void (*AddDeviceEventCallback)(void (*callback)(int eventType));
    void (*RemoveDeviceEventCallback)(void (*callback)(int eventType));
    int (*ReserveEventIds)(int count);
};

// The graphics interface the registry hands out.
GraphicsInterface* s_Graphics = nullptr;
GraphicsPluginState s_State;
int s_Program;
void* s_EffectDefinitions[3] = {&s_State, &s_Program, &s_State};

int Probe()
{
    return s_State.probe != nullptr ? s_State.probe() : 0;
}

void OnDeviceEvent(int eventType)
{
    const int i = s_State.callbackCalls++;
    if (i >= kGraphicsPluginRecordedEvents)
        return;
    s_State.callbackEvents[i] = eventType;
    s_State.callbackRenderers[i] = s_Graphics->GetRendererId();
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) GraphicsPluginState* quarn_test_plugin_graphics_state()
{
    return &s_State;
}

__attribute__((visibility("default"))) void QuarnPluginLoad(Registry* registry)
{
    ++s_State.loads;
    s_State.loadThread = uint64_t(pthread_self());
    s_State.loadProbe = Probe();
    s_Graphics = static_cast<GraphicsInterface*>(registry->FindInterfaceByHalves(0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull));
    s_State.graphics = s_Graphics;
    if (s_Graphics != nullptr)
        s_Graphics->AddDeviceEventCallback(OnDeviceEvent);
}

__attribute__((visibility("default"))) void QuarnSetGraphicsDevice(void* device, int renderer, int event)
{
    ++s_State.deviceCalls;
    s_State.lastDevice = device;
    s_State.lastRenderer = renderer;
    s_State.lastEvent = event;
    s_State.deviceThread = uint64_t(pthread_self());
    s_State.deviceProbe = Probe();
}

__attribute__((visibility("default"))) void QuarnRenderEvent(int event)
{
    ++s_State.renderCalls;
    s_State.lastRenderEvent = event;
    s_State.renderProbe = Probe();
    s_State.renderThread = uint64_t(pthread_self());
}

__attribute__((visibility("default"))) void QuarnRenderingExtEvent(int event, void* data)
{
    ++s_State.extensionCalls;
    s_State.lastExtensionEvent = event;
    s_State.lastExtensionData = data;
    s_State.extensionThread = uint64_t(pthread_self());
}

__attribute__((visibility("default"))) int QuarnGetAudioEffectDefinitions(void*** definitions)
{
    *definitions = s_EffectDefinitions;
    return 3;
}

__attribute__((visibility("default"))) void QuarnShaderCompilerExtEvent(int event, void* data)
{
    if (event == 4)
    {
        ++s_State.declareCalls;
        ExtensionConfig* config = static_cast<ExtensionConfig*>(data);
        config->AddKeyword(s_State.keyword);
        config->AddFirstMaskBits(s_State.firstMask);
        config->AddSecondMaskBits(s_State.secondMask);
    }
    else if (event == 2)
    {
        ++s_State.compileCalls;
        GraphicsPluginProgramRequest* request = static_cast<GraphicsPluginProgramRequest*>(data);
        s_State.lastRequest = *request;
        *request->result = &s_Program;
    }
}
}

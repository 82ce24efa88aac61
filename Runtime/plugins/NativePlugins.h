#pragma once

#include "Runtime/GfxDevice/PluginInterfaces.h"

#include <cstddef>
#include <cstdint>

// Native plug-ins: shared libraries a game ships that its scripts call, some taking
// part in rendering or audio through entry points with fixed names. A plug-in is
// opened once by name, its entry points are looked up, and it stays in the
// process-wide plug-in list for the rest of the run (nothing is ever unloaded).

typedef void (*PluginSetGraphicsDeviceFunc)(void* device, int32_t renderer, int32_t event);
typedef void (*PluginRenderEventFunc)(int32_t eventID);
typedef int32_t (*PluginGetAudioEffectDefinitionsFunc)(void*** definitions);
typedef void (*PluginLoadFunc)(PluginInterfaceRegistryTable* registry);
typedef void (*PluginUnloadFunc)();
typedef void (*PluginShaderCompilerExtEventFunc)(int32_t eventID, void* data);

// One opened plug-in; an entry point the library does not export is null.
struct NativePluginRecord
{
    void* handle;
    PluginSetGraphicsDeviceFunc setGraphicsDevice;         // "QuarnSetGraphicsDevice"
    PluginRenderEventFunc renderEvent;                     // "QuarnRenderEvent"
    PluginGetAudioEffectDefinitionsFunc getAudioEffects;   // "QuarnGetAudioEffectDefinitions"
    PluginLoadFunc pluginLoad;                             // "QuarnPluginLoad"
    PluginUnloadFunc pluginUnload;                         // "QuarnPluginUnload"
    RenderingExtEventFunc renderingExtEvent;               // "QuarnRenderingExtEvent"
    RenderingExtQueryFunc renderingExtQuery;               // "QuarnRenderingExtQuery"
    PluginShaderCompilerExtEventFunc shaderCompilerEvent;  // "QuarnShaderCompilerExtEvent"
};

// Finds, opens and registers the plug-in of a name a script or a setting gives, and
// answers the path chosen for it. Each name is searched for once per process: first
// "<data>/MonoBleedingEdge/x86_64/<file>" (the "Mono" folder for the legacy runtime),
// then the plug-in folders (FindNativePluginPath), else the name as given. A name
// whose path is the name itself (or empty) is tried once only; later requests answer
// the path without opening anything. A library that does not open logs
// "Plugins: Couldn't open %s, error: %s". The out handle, when given, receives the
// library handle when it opened, else null. Null before the runtime start-up.
const char* LoadNativePlugin(const char* name, void** handle);

// Adds an opened library to the plug-in list unless its handle is listed already,
// calls its "QuarnPluginLoad" with the plug-in interface registry, tells it an
// existing graphics device ("QuarnSetGraphicsDevice" with event 0) and hands its
// rendering and shader-compiler extension entries to the graphics layer. Both device
// calls hold the real device's thread ownership when the calling thread lacks it.
void RegisterNativePlugin(const NativePluginRecord& record);

// The build settings' preloaded plug-ins, in order: each is loaded, then the device
// event of the null renderer is sent (no device, renderer 4, event 0).
void LoadPreloadedPlugins();

// The device layer's SendGraphicsDeviceEvent and SendPluginRenderEvent reach every
// listed plug-in while the plug-in list exists; plug-ins listed during a walk are told
// too.
// For the audio mixer: the number of listed plug-ins, and by index the effect
// definitions a plug-in offers ("QuarnGetAudioEffectDefinitions" sets *definitions
// and answers the count). 0, with *definitions untouched, past the count or without
// the entry.
size_t GetNativePluginCount();
int32_t GetNativePluginAudioEffectDefinitions(size_t index, void*** definitions);

// The list in registration order; count 0 before the runtime start-up. Read on the
// main thread while no other thread loads a plug-in.
const NativePluginRecord* GetNativePlugins(size_t& count);

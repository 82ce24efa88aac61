#pragma once

#include <cstddef>
#include <cstdint>

// What native plug-ins reach of the engine: interfaces looked up by a 128-bit GUID
// (two 64-bit halves, high half first), the graphics interface registered there, and
// the list of the plug-ins' rendering extension entry points with the operations that
// call them. The tables exist between the runtime start-up and its clean-up.
//
// Threads: plug-ins load on the main thread and on the threads that resolve native
// imports, so the registry and the device-event callback list take a lock of their
// own; the rendering extension list is written while plug-ins load and read by
// rendering on the main thread.

struct PluginInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

// The table handed to every plug-in's "QuarnPluginLoad" entry, in this order. A key
// added twice keeps its first interface; a key never added finds null.
struct PluginInterfaceRegistryTable
{
    void* (*FindInterface)(const PluginInterfaceGUID* guid);
    void (*AddInterface)(const PluginInterfaceGUID* guid, void* interface);
    void* (*FindInterfaceByHalves)(uint64_t high, uint64_t low);
    void (*AddInterfaceByHalves)(uint64_t high, uint64_t low, void* interface);
};

// Null before the runtime start-up callbacks have run and after their clean-up.
PluginInterfaceRegistryTable* GetPluginInterfaceRegistry();

// Device events: other values are further device events, passed on unchanged.
enum GfxDeviceEventType : int32_t
{
    kGfxDeviceEventInitialize = 0,
    kGfxDeviceEventShutdown = 1,
};
typedef void (*GfxDeviceEventCallback)(int32_t eventType);

// The graphics interface, registered under kGfxPluginInterfaceGUID, in this order:
// - GetRendererId: the renderer of the last device initialise event (4, the null
//   device, before any);
// - AddDeviceEventCallback: appends the callback to the device-event list; a full list
//   (65) logs "Callback registration failed. Increase kMaxCallback." and adds nothing;
// - RemoveDeviceEventCallback: removes the first entry of the callback, the others keep
//   their order;
// - ReserveEventIds: adds the count to the event-id counter (9 at start-up) and answers
//   its new value; atomic, any thread.
struct GfxPluginInterface
{
    int32_t (*GetRendererId)();
    void (*AddDeviceEventCallback)(GfxDeviceEventCallback callback);
    void (*RemoveDeviceEventCallback)(GfxDeviceEventCallback callback);
    int32_t (*ReserveEventIds)(int32_t count);
};

constexpr PluginInterfaceGUID kGfxPluginInterfaceGUID = {0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull};

GfxPluginInterface* GetGfxPluginInterface();

// The renderer GetRendererId answers. Set by the device events (initialise only).
void SetPluginRendererId(int32_t renderer);
int32_t GetPluginRendererId();

// Runs the device-event callbacks in list order with the event type; a callback a
// callback adds runs later in the same pass.
void InvokeDeviceEventCallbacks(int32_t eventType);

// Tells the device-event callbacks (event type alone) and then every loaded plug-in's
// "QuarnSetGraphicsDevice" (the three values as given) of a device event. An initialise
// event first records the renderer the graphics interface reports; other events leave
// it. The back ends send event 0 once they are initialised and event 1 as they shut
// down, on the thread that starts or stops the device.
void SendGraphicsDeviceEvent(void* device, int32_t renderer, int32_t eventType);
// Sends a render event to every listed plug-in with "QuarnRenderEvent", each call
// between the real device's BeforePluginRender and AfterPluginRender. Dropped while no
// graphics device exists.
void SendPluginRenderEvent(int32_t eventID);

// How the two sends above reach the loaded plug-ins: the plug-in list (which the
// device layer does not own) sets these while it exists; null sends reach no plug-in.
typedef void (*PluginDeviceEventNotifier)(void* device, int32_t renderer, int32_t eventType);
typedef void (*PluginRenderEventNotifier)(int32_t eventID);
void SetNativePluginNotifiers(PluginDeviceEventNotifier deviceEvent, PluginRenderEventNotifier renderEvent);

typedef void (*RenderingExtEventFunc)(int32_t eventID, void* data);
typedef bool (*RenderingExtQueryFunc)(int32_t queryID);

struct RenderingExtensionEntry
{
    void* plugin;
    RenderingExtEventFunc event;
    RenderingExtQueryFunc query;
};

// Appends an entry unless both entry points are null.
void RegisterRenderingExtension(void* plugin, RenderingExtEventFunc event, RenderingExtQueryFunc query);
// The entries in registration order; count 0 (and null) when there are none.
const RenderingExtensionEntry* GetRenderingExtensions(size_t& count);

// Calls every event entry in list order with the event id and data, on this thread.
void InvokeRenderingExtEvent(int32_t eventID, void* data);
// Hands every event entry with the data to this thread's device, which runs it with
// event id 6 on the thread that owns the real device. Nothing without a device.
void IssueRenderingExtEventOnDevice(void* data);

enum GfxPluginQueryMode : int32_t
{
    kGfxPluginQueryAllFalse = 0, // true when no entry answered true
    kGfxPluginQueryAnyTrue = 1,  // true when some entry answered true
    kGfxPluginQueryIgnore = 2,   // every entry is asked, the answer is false
};
// Asks every query entry in list order. Another mode, or no entry, answers false
// without asking anything.
bool InvokeGfxPluginCallbacks(int32_t queryID, int32_t mode);

// Per-eye render callbacks: a stereo camera calls each, in registration order, with
// (1, eye) before the XR device begins the eye and with (0, eye) after. Main thread.
// Registering a callback twice, or past the 16 the list holds, adds nothing and
// answers false.
typedef void (*StereoEyeRenderCallback)(int32_t beforeEyeBegins, int32_t eye);
bool RegisterStereoEyeRenderCallback(StereoEyeRenderCallback callback);
void UnregisterStereoEyeRenderCallback(StereoEyeRenderCallback callback);
void InvokeStereoEyeRenderCallbacks(int32_t beforeEyeBegins, int32_t eye);

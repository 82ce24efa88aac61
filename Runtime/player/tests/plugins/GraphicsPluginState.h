#pragma once

// What the graphics test plug-in records, read by the tests through its
// "quarn_test_plugin_graphics_state" entry. The plug-in is built apart from the
// engine, so the record uses plain types only.

#include <cstdint>

// The shader-compiler extension's compile request, as the plug-in receives it.
struct GraphicsPluginProgramRequest
{
    void** result;
    const char* source;
    uint32_t sourceLength;
    uint32_t programType;
    uint32_t value;
};

constexpr int kGraphicsPluginRecordedEvents = 8;

struct GraphicsPluginState
{
    // Set by a test before the plug-in loads: asked in every entry, its answer kept.
    int (*probe)();
    const char* keyword; // declared to the shader-compiler extension; null: none
    uint32_t firstMask;
    uint32_t secondMask;

    int loads;
    uint64_t loadThread;
    int loadProbe;
    // The graphics interface the registry handed out.
    void* graphics;

    int deviceCalls;
    void* lastDevice;
    int lastRenderer;
    int lastEvent;
    uint64_t deviceThread;
    int deviceProbe;

    int callbackCalls;
    int callbackEvents[kGraphicsPluginRecordedEvents];
    int callbackRenderers[kGraphicsPluginRecordedEvents];

    int renderCalls;
    int lastRenderEvent;
    int renderProbe;
    uint64_t renderThread;

    int extensionCalls;
    int lastExtensionEvent;
    void* lastExtensionData;
    uint64_t extensionThread;

    int declareCalls;
    int compileCalls;
    GraphicsPluginProgramRequest lastRequest;
};

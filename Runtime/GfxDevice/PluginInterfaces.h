#pragma once

#include <cstddef>
#include <cstdint>

// What native plug-ins reach of the engine: interfaces looked up by a 128-bit GUID
// (two 64-bit halves, high half first), and the list of the plug-ins' rendering
// extension entry points. Registration runs on the main thread while plug-ins load.

struct PluginInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

// The table handed to every plug-in's "QuarnPluginLoad" entry, in this order.
struct PluginInterfaceRegistryTable
{
    void* (*FindInterface)(const PluginInterfaceGUID* guid);
    void (*AddInterface)(const PluginInterfaceGUID* guid, void* interface);
    void* (*FindInterfaceByHalves)(uint64_t high, uint64_t low);
    void (*AddInterfaceByHalves)(uint64_t high, uint64_t low, void* interface);
};

// Null before the runtime start-up callbacks have run and after their clean-up.
PluginInterfaceRegistryTable* GetPluginInterfaceRegistry();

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

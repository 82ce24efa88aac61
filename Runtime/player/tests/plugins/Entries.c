/* A plug-in with every entry point the player looks up; it records how it was called. */
#include <stdbool.h>
#include <stdint.h>

/* Load and graphics-device calls raise counters and overwrite the last arguments in one static
   record, handed out by address; the remaining entries keep nothing. */
typedef struct
{
    /* Calls go by slot position, so this order must match the table the caller passes in. */
    void* (*FindInterface)(const void* guid);
    void (*AddInterface)(const void* guid, void* interface);
    void* (*FindInterfaceByHalves)(uint64_t high, uint64_t low);
    void (*AddInterfaceByHalves)(uint64_t high, uint64_t low, void* interface);
} Registry;

typedef struct
{
    int loads;
    void* registry;
    int deviceCalls;
    void* lastDevice;
    int lastRenderer;
    int lastEvent;
    void* offered;
} Record;

static Record s_Record;
static int s_Interface;

Record* quarn_test_plugin_entries_record(void)
{
    /* This is the live record: later calls show through the same pointer, and nothing here resets
       the counts. */
    return &s_Record;
}

void QuarnPluginLoad(Registry* registry)
{
    ++s_Record.loads;
    s_Record.registry = registry;
    /* What a plug-in offers the others goes into the registry. */
    s_Record.offered = &s_Interface;
    /* The key's low half is the address of s_Interface, so a lookup needs the pointer kept in
       offered. */
    if (registry != 0)
        registry->AddInterfaceByHalves(0x51A7E5u, (uint64_t)(uintptr_t)&s_Interface, &s_Interface);
}

void QuarnSetGraphicsDevice(void* device, int renderer, int event)
{
    ++s_Record.deviceCalls;
    s_Record.lastDevice = device;
    s_Record.lastRenderer = renderer;
    s_Record.lastEvent = event;
}

void QuarnPluginUnload(void) {}
void QuarnRenderEvent(int event) { (void)event; }
/* Returns 0 and leaves *definitions unwritten. */
int QuarnGetAudioEffectDefinitions(void*** definitions) { (void)definitions; return 0; }
void QuarnRenderingExtEvent(int event, void* data) { (void)event; (void)data; }
bool QuarnRenderingExtQuery(int query) { return query == 1; }
void QuarnShaderCompilerExtEvent(int event, void* data) { (void)event; (void)data; }

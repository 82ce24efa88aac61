/*
 * Connects native plug-ins to the graphics device. A sorted table maps 128-bit keys to interface
 * pointers; the graphics interface is entered there at start-up, and through it plug-ins read the
 * renderer, reserve event numbers and add device-event callbacks. Device events travel from
 * SendGraphicsDeviceEvent to those callbacks and then to one installed notifier. Rendering
 * extensions and stereo eye callbacks are separate lists, called in order of registration. The
 * interface table and the device-event list have their own mutexes, while the extension and stereo
 * lists are used without a lock.
 */
#include "Runtime/GfxDevice/PluginInterfaces.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>

namespace
{
struct RegisteredPluginInterface
{
    PluginInterfaceGUID guid;
    void* interface;
};

// A strict order on the high half first, then the low: {1, 9} comes before {2, 0}. Two keys are
// equal when neither is less than the other, which is how the lookups test for a match.
bool GUIDLess(const PluginInterfaceGUID& a, const PluginInterfaceGUID& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

struct PluginInterfaceTable
{
    // Ordered by key; the first registration of a key stays.
    dynamic_array<RegisteredPluginInterface> interfaces{kMemPermanent};
    Mutex mutex;
};

PluginInterfaceTable* s_PluginInterfaces = nullptr;
dynamic_array<RenderingExtensionEntry>* s_RenderingExtensions = nullptr;

// Guards the device-event list of the callback registry: plug-ins add their callbacks
// from whichever thread loads them. Recursive, so callbacks may add and remove.
Mutex* s_DeviceEventCallbacksMutex = nullptr;
// Atomic because plug-ins may ask for the renderer from a thread other than the one that sends
// device events.
std::atomic<int32_t> s_PluginRendererId{kGfxRendererNull};
constexpr int32_t kFirstPluginEventId = 9;
std::atomic<int32_t> s_PluginEventIds{kFirstPluginEventId};

// Gives the first position whose key is not less than the one sought, or the size when there is
// none. With high halves 1, 3 and 5, seeking 4 gives 2, the place to insert it. The caller must
// hold the table's mutex.
size_t PluginInterfaceLowerBound(const PluginInterfaceGUID& guid)
{
    const dynamic_array<RegisteredPluginInterface>& interfaces = s_PluginInterfaces->interfaces;
    size_t low = 0;
    size_t high = interfaces.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (GUIDLess(interfaces[middle].guid, guid))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void* FindPluginInterfaceByHalves(uint64_t high, uint64_t low)
{
    if (s_PluginInterfaces == nullptr)
        return nullptr;
    const PluginInterfaceGUID guid = {high, low};
    MutexAutoLock lock(s_PluginInterfaces->mutex);
    const dynamic_array<RegisteredPluginInterface>& interfaces = s_PluginInterfaces->interfaces;
    const size_t index = PluginInterfaceLowerBound(guid);
    // The position found may belong to a larger key, so the reverse comparison is needed to tell a
    // match from a gap.
    if (index == interfaces.size() || GUIDLess(guid, interfaces[index].guid))
        return nullptr;
    return interfaces[index].interface;
}

// Stores the bare pointer, so the interface must live as long as it can be looked up. A second
// registration under the same key is dropped without notice.
void AddPluginInterfaceByHalves(uint64_t high, uint64_t low, void* interface)
{
    if (s_PluginInterfaces == nullptr)
        return;
    const PluginInterfaceGUID guid = {high, low};
    MutexAutoLock lock(s_PluginInterfaces->mutex);
    dynamic_array<RegisteredPluginInterface>& interfaces = s_PluginInterfaces->interfaces;
    const size_t index = PluginInterfaceLowerBound(guid);
    if (index < interfaces.size() && !GUIDLess(guid, interfaces[index].guid))
        return;
    const RegisteredPluginInterface entry = {guid, interface};
    // Inserting at the position found keeps the order that the binary search relies on; appending
    // would break later lookups.
    interfaces.insert(interfaces.begin() + index, entry);
}

void* FindPluginInterface(const PluginInterfaceGUID* guid)
{
    return guid != nullptr ? FindPluginInterfaceByHalves(guid->high, guid->low) : nullptr;
}

void AddPluginInterface(const PluginInterfaceGUID* guid, void* interface)
{
    if (guid != nullptr)
        AddPluginInterfaceByHalves(guid->high, guid->low, interface);
}

// The entries are matched to the table's members by position, so their order must follow the
// declaration of the structure.
PluginInterfaceRegistryTable s_PluginInterfaceTable = {
    FindPluginInterface, AddPluginInterface, FindPluginInterfaceByHalves, AddPluginInterfaceByHalves};

int32_t GfxPluginGetRendererId()
{
    return GetPluginRendererId();
}

// Registers for later events only: a plug-in loaded after the device was initialised gets no
// replay and can ask for the renderer id instead.
void GfxPluginAddDeviceEventCallback(GfxDeviceEventCallback callback)
{
    if (s_DeviceEventCallbacksMutex == nullptr)
        return;
    MutexAutoLock lock(*s_DeviceEventCallbacksMutex);
    GetGlobalCallbacks().graphicsDeviceEvent.Register(callback);
}

void GfxPluginRemoveDeviceEventCallback(GfxDeviceEventCallback callback)
{
    if (s_DeviceEventCallbacksMutex == nullptr)
        return;
    MutexAutoLock lock(*s_DeviceEventCallbacksMutex);
    GetGlobalCallbacks().graphicsDeviceEvent.Unregister(callback);
}

int32_t GfxPluginReserveEventIds(int32_t count)
{
    // One atomic step moves the counter, so reservations made on two threads cannot overlap. The
    // result is the counter after the step: a first call with 3 returns 9 + 3 = 12.
    return s_PluginEventIds.fetch_add(count) + count;
}

GfxPluginInterface s_GfxPluginInterface = {
    GfxPluginGetRendererId, GfxPluginAddDeviceEventCallback, GfxPluginRemoveDeviceEventCallback, GfxPluginReserveEventIds};

void CreatePluginInterfaceRegistry(void*)
{
    s_PluginInterfaces = QUARN_NEW(PluginInterfaceTable, kMemPermanent)();
}

void DestroyPluginInterfaceRegistry(void*)
{
    QuarnDelete(s_PluginInterfaces, kMemPermanent);
    s_PluginInterfaces = nullptr;
}

// After the registry exists: the graphics interface and the empty extension list.
void CreateGfxPluginTables(void*)
{
    s_DeviceEventCallbacksMutex = QUARN_NEW(Mutex, kMemRenderer)();
    // Set again at each start, so a second initialisation in the same process does not continue
    // from the old numbers.
    s_PluginEventIds = kFirstPluginEventId;
    s_PluginRendererId = kGfxRendererNull;
    AddPluginInterface(&kGfxPluginInterfaceGUID, &s_GfxPluginInterface);
    s_RenderingExtensions = QUARN_NEW(dynamic_array<RenderingExtensionEntry>, kMemRenderer)(kMemDynamicArray);
}

// Pointers are cleared after deletion because the functions here take null to mean that the tables
// do not exist, and then do nothing or work without the lock.
void DestroyGfxPluginTables(void*)
{
    QuarnDelete(s_RenderingExtensions, kMemRenderer);
    s_RenderingExtensions = nullptr;
    QuarnDelete(s_DeviceEventCallbacksMutex, kMemRenderer);
    s_DeviceEventCallbacksMutex = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_PluginInterfaceRegistration(CreatePluginInterfaceRegistry, DestroyPluginInterfaceRegistry, -1);
// The order values matter: this step adds the graphics interface to the table made by the step at
// -1, and without that table the addition would be silently skipped.
RegisterRuntimeInitializeAndCleanup s_GfxPluginTablesRegistration(CreateGfxPluginTables, DestroyGfxPluginTables, 0);
} // namespace

PluginInterfaceRegistryTable* GetPluginInterfaceRegistry()
{
    return s_PluginInterfaces != nullptr ? &s_PluginInterfaceTable : nullptr;
}

GfxPluginInterface* GetGfxPluginInterface()
{
    return &s_GfxPluginInterface;
}

void SetPluginRendererId(int32_t renderer)
{
    s_PluginRendererId.store(renderer);
}

int32_t GetPluginRendererId()
{
    return s_PluginRendererId.load();
}

// The lock is held while the callbacks run, so another thread cannot change the list during the
// walk but has to wait for all of them to return.
void InvokeDeviceEventCallbacks(int32_t eventType)
{
    if (s_DeviceEventCallbacksMutex == nullptr)
    {
        GetGlobalCallbacks().graphicsDeviceEvent.Invoke(eventType);
        return;
    }
    MutexAutoLock lock(*s_DeviceEventCallbacksMutex);
    GetGlobalCallbacks().graphicsDeviceEvent.Invoke(eventType);
}

namespace
{
std::atomic<PluginDeviceEventNotifier> s_PluginDeviceEventNotifier{nullptr};
std::atomic<PluginRenderEventNotifier> s_PluginRenderEventNotifier{nullptr};
}

void SetNativePluginNotifiers(PluginDeviceEventNotifier deviceEvent, PluginRenderEventNotifier renderEvent)
{
    s_PluginDeviceEventNotifier.store(deviceEvent);
    s_PluginRenderEventNotifier.store(renderEvent);
}

// Only the initialise event changes the stored renderer id; any other event leaves it as it was.
// The callbacks hear of the event before the notifier does.
void SendGraphicsDeviceEvent(void* device, int32_t renderer, int32_t eventType)
{
    // First, so that a listener asking the graphics interface sees the new renderer.
    if (eventType == kGfxDeviceEventInitialize)
        SetPluginRendererId(renderer);
    InvokeDeviceEventCallbacks(eventType);
    // The pointer is loaded once, so the one tested is the one called even if another thread
    // replaces it in between.
    if (PluginDeviceEventNotifier notifier = s_PluginDeviceEventNotifier.load())
        notifier(device, renderer, eventType);
}

void SendPluginRenderEvent(int32_t eventID)
{
    if (PluginRenderEventNotifier notifier = s_PluginRenderEventNotifier.load())
        notifier(eventID);
}

// One of the two functions may be null, but not both. Duplicates are not filtered: an extension
// registered twice is called twice.
void RegisterRenderingExtension(void* plugin, RenderingExtEventFunc event, RenderingExtQueryFunc query)
{
    if (s_RenderingExtensions == nullptr || (event == nullptr && query == nullptr))
        return;
    const RenderingExtensionEntry entry = {plugin, event, query};
    s_RenderingExtensions->push_back(entry);
}

// The pointer leads into the list's own storage, so a later registration may move it; it should
// not be kept beyond immediate use.
const RenderingExtensionEntry* GetRenderingExtensions(size_t& count)
{
    count = s_RenderingExtensions != nullptr ? s_RenderingExtensions->size() : 0;
    return count != 0 ? s_RenderingExtensions->data() : nullptr;
}

namespace
{
// Entry i, read afresh: an entry point may load a further plug-in, which appends.
bool GetRenderingExtension(size_t i, RenderingExtensionEntry& entry)
{
    if (s_RenderingExtensions == nullptr || i >= s_RenderingExtensions->size())
        return false;
    // Copied out rather than referred to, because an append during the call may move the array.
    entry = (*s_RenderingExtensions)[i];
    return true;
}
} // namespace

void InvokeRenderingExtEvent(int32_t eventID, void* data)
{
    RenderingExtensionEntry entry;
    for (size_t i = 0; GetRenderingExtension(i, entry); ++i)
        if (entry.event != nullptr)
            entry.event(eventID, data);
}

// Hands each event function to the device instead of calling it here as InvokeRenderingExtEvent
// does. Without a device nothing is issued.
void IssueRenderingExtEventOnDevice(void* data)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderingExtensionEntry entry;
    for (size_t i = 0; GetRenderingExtension(i, entry); ++i)
        if (entry.event != nullptr)
            device->IssuePluginCustomBlit(entry.event, data);
}

// Asks every extension, without stopping at the first true, and combines the answers by mode.
// Answers false and true give true for kGfxPluginQueryAnyTrue and false for
// kGfxPluginQueryAllFalse. With no extensions, or a mode out of range, the result is false in
// every mode.
bool InvokeGfxPluginCallbacks(int32_t queryID, int32_t mode)
{
    RenderingExtensionEntry entry;
    if (!GetRenderingExtension(0, entry) || mode < kGfxPluginQueryAllFalse || mode > kGfxPluginQueryIgnore)
        return false;
    bool anyTrue = false;
    for (size_t i = 0; GetRenderingExtension(i, entry); ++i)
        if (entry.query != nullptr && entry.query(queryID))
            anyTrue = true;
    if (mode == kGfxPluginQueryAnyTrue)
        return anyTrue;
    if (mode == kGfxPluginQueryAllFalse)
        return !anyTrue;
    return false;
}

namespace
{
constexpr size_t kMaxStereoEyeRenderCallbacks = 16;
// The used entries stay packed at the front in order of registration; slots from the count onward
// are null.
StereoEyeRenderCallback s_StereoEyeRenderCallbacks[kMaxStereoEyeRenderCallbacks] = {};
size_t s_StereoEyeRenderCallbackCount = 0;
} // namespace

// False means that nothing was added: the callback is null, already present, or would be the
// seventeenth.
bool RegisterStereoEyeRenderCallback(StereoEyeRenderCallback callback)
{
    if (callback == nullptr || s_StereoEyeRenderCallbackCount == kMaxStereoEyeRenderCallbacks)
        return false;
    for (size_t i = 0; i < s_StereoEyeRenderCallbackCount; ++i)
        if (s_StereoEyeRenderCallbacks[i] == callback)
            return false;
    s_StereoEyeRenderCallbacks[s_StereoEyeRenderCallbackCount++] = callback;
    return true;
}

void UnregisterStereoEyeRenderCallback(StereoEyeRenderCallback callback)
{
    for (size_t i = 0; i < s_StereoEyeRenderCallbackCount; ++i)
    {
        if (s_StereoEyeRenderCallbacks[i] != callback)
            continue;
        // Closes the gap while keeping the order: removing A from A, B, C gives B, C, C, and the
        // next line clears the spare last slot. An unknown callback changes nothing.
        std::copy(s_StereoEyeRenderCallbacks + i + 1, s_StereoEyeRenderCallbacks + s_StereoEyeRenderCallbackCount, s_StereoEyeRenderCallbacks + i);
        s_StereoEyeRenderCallbacks[--s_StereoEyeRenderCallbackCount] = nullptr;
        return;
    }
}

void InvokeStereoEyeRenderCallbacks(int32_t beforeEyeBegins, int32_t eye)
{
    for (size_t i = 0; i < s_StereoEyeRenderCallbackCount; ++i)
        s_StereoEyeRenderCallbacks[i](beforeEyeBegins, eye);
}

/*
 * Keeps one process-wide record of the graphics devices, reached through State(): a per-thread
 * slot, the main device, the real device with its owner thread, the threading mode and the id
 * counters. SetGfxDevice fills the main pointer and the calling thread's slot together, while
 * GetGfxDevice reads the slot alone, so a thread that was given no device gets null. Apart from
 * the atomic members the fields are plain, and callers must order writes against reads on other
 * threads. DestroyGfxDevice takes the main device down in a fixed order: hook, pointers, device,
 * then the shared maps and the fence pool.
 */
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <atomic>
#include <pthread.h>

namespace
{
struct RegistryState
{
    pthread_key_t deviceKey;
    GfxDevice* mainDevice = nullptr;
    GfxDevice* realDevice = nullptr;
    uint64_t realDeviceOwner = 0;
    GfxThreadingMode threadingMode = kGfxThreadingDirect;
    std::atomic<int32_t> textureIDs{0};
    std::atomic<int32_t> computeBufferIDs{0};
    std::atomic<GfxDeviceTeardownHook> teardownHook{nullptr};

    RegistryState()
    {
        // The key has no destructor function, so a thread that exits with a device in its slot
        // does not delete that device.
        pthread_key_create(&deviceKey, nullptr);
        realDeviceOwner = GetCurrentGfxThreadID();
    }
    ~RegistryState() { pthread_key_delete(deviceKey); }
};

RegistryState& State()
{
    // A function-local static is built on the first call, so State() also works for static
    // initialisers that run before s_Starter.
    static RegistryState s_State;
    return s_State;
}

// Created by the static initialiser, so the owner recorded is the main thread.
struct RegistryStarter
{
    RegistryStarter() { State(); }
} s_Starter;

// The runtime's start (ahead of ordinary start-up steps) makes the device slot
// anew, so that no thread keeps a device from an earlier run; the key itself is
// deleted at process exit with the state.
void RecreateDeviceKey(void*)
{
    RegistryState& state = State();
    // A newly created key reads as null in every thread, so each thread, the main one included,
    // has to set its device again after this.
    pthread_key_delete(state.deviceKey);
    pthread_key_create(&state.deviceKey, nullptr);
}
ScopedRuntimeInitializeAndCleanup s_DeviceKeyReset(RecreateDeviceKey, nullptr, -1000000);

// Indexed directly by renderer id: 4 gives "Null" and 21 gives "Vulkan". A new id needs both a new
// entry here and a higher bound in GetGfxDeviceTypeName.
const char* const kRendererNames[24] = {
    "", "", "Direct3D 11", "", "Null", "", "", "", "OpenGL ES 2", "", "", "OpenGL ES 3",
    "PS Vita", "PS4", "Xbox One", "", "Metal", "OpenGL Core", "Direct3D 12", "Nintendo 3DS", "Wii U", "Vulkan",
    "Nintendo Switch (NVN)", "Xbox One D3D12",
};
}

uint64_t GetCurrentGfxThreadID()
{
    return uint64_t(pthread_self());
}

GfxDevice* GetGfxDevice()
{
    return static_cast<GfxDevice*>(pthread_getspecific(State().deviceKey));
}

GfxDevice* GetCurrentOrMainGfxDevice()
{
    // The thread's own device wins; the main device is only the fallback for threads with an empty
    // slot, and the result is null when neither is set.
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device : State().mainDevice;
}

bool IsGfxDevice()
{
    return State().mainDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    State().mainDevice = device;
    SetGfxDeviceForThread(device);
}

void SetGfxDeviceForThread(GfxDevice* device)
{
    pthread_setspecific(State().deviceKey, device);
}

bool IsMainGfxDeviceOnThisThread()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr && device == State().mainDevice;
}

GfxDevice* GetRealGfxDevice()
{
    return State().realDevice;
}

GfxDevice* GetRealGfxDeviceUnchecked()
{
    return State().realDevice;
}

void SetRealGfxDevice(GfxDevice* device)
{
    State().realDevice = device;
}

// The owner is recorded even while no real device exists. A device stored later through
// SetRealGfxDevice is not told about it, since that call only swaps the pointer.
void SetRealGfxDeviceOwner(uint64_t threadID)
{
    State().realDeviceOwner = threadID;
    if (State().realDevice != nullptr)
        State().realDevice->SetOwnerThread(threadID);
}

uint64_t GetRealGfxDeviceOwner()
{
    return State().realDeviceOwner;
}

bool IsRealGfxDeviceThreadOwner()
{
    return pthread_equal(pthread_t(State().realDeviceOwner), pthread_self()) != 0;
}

void DestroyRealGfxDevice()
{
    // The pointer is cleared before the delete, so code reached from the device's destructor finds
    // no real device instead of a half-destroyed one.
    GfxDevice* device = State().realDevice;
    State().realDevice = nullptr;
    QuarnDelete(device, kMemGfxDevice);
}

void SetGfxThreadingMode(GfxThreadingMode mode)
{
    State().threadingMode = mode;
}

GfxThreadingMode GetGfxThreadingMode()
{
    return State().threadingMode;
}

const char* GetGfxDeviceTypeName(GfxRendererId renderer)
{
    if (renderer < 0 || renderer > 23)
        return "Unknown device type";
    return kRendererNames[renderer];
}

void SyncGfxDevicePendingJobs()
{
    if (GfxDevice* device = GetGfxDevice())
        device->SyncPendingJobs();
}

void GfxDeviceFrameStep()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || device->StepsFrameInRender())
        return;
    // Pending jobs are finished first, so the dynamic vertex buffer moves on to the new frame
    // number only after them.
    device->SyncPendingJobs();
    device->AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    GPUFencePool::ProcessPending();
}

void SetGfxDeviceTeardownHook(GfxDeviceTeardownHook hook)
{
    State().teardownHook.store(hook, std::memory_order_release);
}

void DestroyGfxDevice()
{
    RegistryState& state = State();
    if (state.mainDevice == nullptr)
        return;
    GfxDevice* device = state.mainDevice;
    // The pooled graphics-job clients go first: they record for the main device's worker.
    if (GfxDeviceTeardownHook hook = state.teardownHook.load(std::memory_order_acquire))
        hook(device);
    // In the unthreaded case both pointers name the same device, and a leftover real pointer would
    // dangle after the delete. A separate real device is not touched here.
    if (state.realDevice == device)
        state.realDevice = nullptr;
    state.mainDevice = nullptr;
    // Only the calling thread's slot can be emptied; slots of other threads keep their value.
    if (GetGfxDevice() == device)
        SetGfxDeviceForThread(nullptr);
    QuarnDelete(device, kMemGfxDevice);
    GetGraphicsCaps().ClearTexts();
    DestroyDeviceTextureMap();
    RenderTextureSurfaceMap::Destroy();
    DestroyGPUFencePool();
}

TextureID CreateGlobalTextureID()
{
    // fetch_add returns the old value, so the first caller gets 0 + 1 = 1. Relaxed order is enough
    // because callers need distinct numbers, not ordering of other memory.
    return State().textureIDs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ComputeBufferID CreateGlobalComputeBufferID()
{
    return State().computeBufferIDs.fetch_add(1, std::memory_order_relaxed) + 1;
}

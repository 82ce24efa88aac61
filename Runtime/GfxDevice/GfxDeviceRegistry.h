#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;

// Which device a thread talks to, and which device really executes.
//
// Every thread reaches its device through GetGfxDevice (a thread-local slot, no
// lock). The main device is the main thread's device; the real device is the back
// end that executes (the main device itself when unthreaded) and is owned by one
// thread at a time. These globals are written during start-up, shut-down and the
// worker's hand-over; readers rely on that ordering.

GfxDevice* GetGfxDevice();
GfxDevice* GetCurrentOrMainGfxDevice();
bool IsGfxDevice();
// Stores the main device and puts it into the calling thread's slot.
void SetGfxDevice(GfxDevice* device);
// Puts a device into the calling thread's slot only.
void SetGfxDeviceForThread(GfxDevice* device);
bool IsMainGfxDeviceOnThisThread();

GfxDevice* GetRealGfxDevice();
GfxDevice* GetRealGfxDeviceUnchecked();
void SetRealGfxDevice(GfxDevice* device);
// Also tells an existing real device through GfxDevice::SetOwnerThread.
void SetRealGfxDeviceOwner(uint64_t threadID);
uint64_t GetRealGfxDeviceOwner();
bool IsRealGfxDeviceThreadOwner();
uint64_t GetCurrentGfxThreadID();
// Destroys and frees the real device and forgets it.
void DestroyRealGfxDevice();

void SetGfxThreadingMode(GfxThreadingMode mode);
GfxThreadingMode GetGfxThreadingMode();

// "Unknown device type" for ids above 23 and below 0; an empty text for ids
// without a name.
const char* GetGfxDeviceTypeName(GfxRendererId renderer);

void SyncGfxDevicePendingJobs();
// The end-of-frame device step for frames whose render stage did not run it.
void GfxDeviceFrameStep();
// Tears the graphics device down; nothing happens without a main device.
void DestroyGfxDevice();
// What goes before the main device when it is torn down, installed by the area that
// makes devices on top of it (the threaded device's pooled graphics-job clients, which
// record for the main device's worker). A second installation replaces the first.
typedef void (*GfxDeviceTeardownHook)(GfxDevice* mainDevice);
void SetGfxDeviceTeardownHook(GfxDeviceTeardownHook hook);

// The process-wide id counters (first id 1).
TextureID CreateGlobalTextureID();
ComputeBufferID CreateGlobalComputeBufferID();

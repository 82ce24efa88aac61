#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/tests/RecordingGfxDevice.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

// Back ends made by client creation are RecordingGfxDevice; the threading mode and the
// device registry are put back afterwards.
class ThreadedDeviceTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        UseRecordingGfxDevice(true);
    }
    void TearDown() override
    {
        UseRecordingGfxDevice(false);
        GfxDeviceTest::TearDown();
    }

    // Creates the device in the mode as the player does and makes it the main device.
    GfxDevice* CreateInMode(GfxThreadingMode mode)
    {
        SetGfxThreadingMode(mode);
        GfxDevice* device = CreateClientGfxDevice(kGfxRendererNull, 0);
        if (device != nullptr)
            SetGfxDevice(device);
        return device;
    }
};

// A ring whose published read position a test can see.
class PeekRing : public CommandRingBuffer
{
public:
    PeekRing(Mode mode, uint32_t size) : CommandRingBuffer(mode, size, kMemGfxThread) {}
    uint32_t PublishedReadPosition() const { return __atomic_load_n(&m_ReadPosition.value, __ATOMIC_ACQUIRE); }
};

inline int32_t WordAt(const uint8_t* buffer, size_t offset)
{
    int32_t value;
    memcpy(&value, buffer + offset, 4);
    return value;
}

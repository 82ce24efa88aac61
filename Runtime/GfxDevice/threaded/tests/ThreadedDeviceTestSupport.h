#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTest.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/tests/RecordingGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderGlobals.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Back ends made by client creation are RecordingGfxDevice; the threading mode and the
// device registry are put back afterwards. The stage values with fallback look values up
// as the player's do (the shader runtime's resolver).
class ThreadedDeviceTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        InstallShaderPropertyResolver();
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

    // What a play gave: what the caller got back, then what the back end received.
    using ModePlay = std::function<std::vector<std::string>(GfxDevice&, RecordingGfxDevice&)>;

    // Plays the calls on a device made in each mode from 0 to 3, the back end's log,
    // draws and buffer counts cleared first. Mode 0's answer is the reference, which
    // checkDirect checks; every other mode gives the same, and in modes 2 and 3 the main
    // thread never takes the back end.
    void ExpectAlikeInModesZeroToThree(const ModePlay& play, const std::function<void(const std::vector<std::string>&)>& checkDirect)
    {
        std::vector<std::string> reference;
        for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded, kGfxThreadingLegacyJobs})
        {
            GfxDevice* device = CreateInMode(mode);
            ASSERT_NE(nullptr, device);
            RecordingGfxDevice* backEnd = GetLastRecordingDevice();
            device->FinishRendering();
            backEnd->ClearLog();
            backEnd->draws.clear();
            backEnd->createdBuffers = backEnd->deletedBuffers = 0;
            const int acquires = backEnd->acquireCount.load();
            const std::vector<std::string> seen = play(*device, *backEnd);
            if (mode == kGfxThreadingDirect)
            {
                reference = seen;
                checkDirect(reference);
                // A fatal check on the reference ends the test, as it would in its body.
                if (HasFatalFailure())
                    return;
            }
            else
            {
                EXPECT_EQ(reference, seen) << "mode " << mode;
            }
            if (mode == kGfxThreadingThreaded || mode == kGfxThreadingLegacyJobs)
            {
                EXPECT_EQ(acquires, backEnd->acquireCount.load()) << "the main thread never took the back end, mode " << mode;
            }
            DestroyGfxDevice();
        }
    }
};

// A client in mode 2 whose worker thread is not started: the test reads the ring's
// bytes and runs the worker's commands on the test thread.
struct UnstartedWorkerClient
{
    UnstartedWorkerClient()
    {
        SetGfxThreadingMode(kGfxThreadingThreaded);
        device = NewRecordingGfxDevice();
        client = new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, 0, 64 * 1024);
        client->GetWorker()->SetRealDevice(device);
        client->AttachRealDevice(device);
        ring = client->GetCurrentQueue();
        bytes = ring->GetReadBuffer();
    }
    ~UnstartedWorkerClient() { DestroyClientGfxDevice(client); }
    UnstartedWorkerClient(const UnstartedWorkerClient&) = delete;
    UnstartedWorkerClient& operator=(const UnstartedWorkerClient&) = delete;

    // Runs what was recorded up to the last command of that id.
    void RunUntil(GfxCommand id)
    {
        client->SubmitCommands();
        GfxDeviceWorker& worker = *client->GetWorker();
        const uint32_t target = worker.GetCommandRunCount(id) + 1;
        while (worker.GetCommandRunCount(id) < target)
            worker.RunCommand(*ring);
    }
    // Where the next command goes (the ring has not wrapped in these tests).
    uint32_t WritePosition()
    {
        client->SubmitCommands();
        return PublishedWrite::Of(*ring);
    }
    // What the worker may read so far, without publishing anything.
    uint32_t PublishedPosition() const { return PublishedWrite::Of(*ring); }
    uint64_t Word64At(size_t offset) const
    {
        uint64_t value;
        memcpy(&value, bytes + offset, 8);
        return value;
    }
    static uint64_t AddressOf(const void* pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

    RecordingGfxDevice* device;
    GfxDeviceClient* client;
    CommandRingBuffer* ring;
    const uint8_t* bytes;

private:
    struct PublishedWrite : CommandRingBuffer
    {
        static uint32_t Of(const CommandRingBuffer& ring)
        {
            return __atomic_load_n(&(ring.*(&PublishedWrite::m_WritePosition)).value, __ATOMIC_ACQUIRE);
        }
    };
};

// A ring whose published read position a test can see.
class PeekRing : public CommandRingBuffer
{
public:
    PeekRing(Mode mode, uint32_t size) : CommandRingBuffer(mode, size, kMemGfxThread) {}
    uint32_t PublishedReadPosition() const { return __atomic_load_n(&m_ReadPosition.value, __ATOMIC_ACQUIRE); }
};

// The back end's buffer behind one a device handed out: the client record's, or the
// buffer itself on a device made without a client.
inline GfxBuffer* BackEndBufferOf(GfxDevice& device, GfxBuffer* buffer)
{
    return dynamic_cast<GfxDeviceClient*>(&device) != nullptr ? RealBufferOf(buffer) : buffer;
}

// A back-end buffer's bytes as "1,2,3,"; empty for none.
inline std::string BufferBytesText(GfxBuffer* buffer)
{
    std::string text;
    if (buffer != nullptr)
        for (uint8_t byte : static_cast<MemoryGfxBuffer*>(buffer)->bytes)
            text += std::to_string(byte) + ",";
    return text;
}

inline int32_t WordAt(const uint8_t* buffer, size_t offset)
{
    int32_t value;
    memcpy(&value, buffer + offset, 4);
    return value;
}

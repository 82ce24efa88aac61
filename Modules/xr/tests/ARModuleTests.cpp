// The AR module's services: the Tango device reported once to the native input system
// and reconnected under its id, its description, the class cache of a domain without the
// AR assembly, and the base coordinate frame.
#include "Modules/xr/ARModule.h"

#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the AR module's device against what the native input system reports to its listener. The
// fixture installs two recording callbacks, one for discovered devices and one for batches of
// events, and both append text lines to the vectors below. A test reports and disconnects the
// device, calls SendEvents and compares the vectors, so order and repeats count. SetUp empties the
// vectors because they outlive a single test.
std::vector<std::string> s_ARDevices;
std::vector<std::string> s_AREvents;

void RecordARDevice(int32_t id, const EngineString& description)
{
    s_ARDevices.push_back(std::to_string(id) + " " + description.c_str());
}

void RecordAREvents(int32_t count, const void* first)
{
    const uint8_t* cursor = static_cast<const uint8_t*>(first);
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t type, size;
        int32_t device;
        // The events come as raw bytes, where reading through a cast pointer could be misaligned,
        // so the fields are copied out: type at byte 0, size at 4, device id at 8.
        std::memcpy(&type, cursor, 4);
        std::memcpy(&size, cursor + 4, 4);
        std::memcpy(&device, cursor + 8, 4);
        s_AREvents.push_back(std::string(type == kNativeInputDeviceConnect ? "DCON " : type == kNativeInputDeviceDisconnect ? "DDIS " : "? ") +
                             std::to_string(device));
        // The step is the event's own size, so events of different lengths can follow each other
        // in one batch.
        cursor += size;
    }
}

NativeInputNotifications s_ARNotifications = {RecordARDevice, RecordAREvents, nullptr};
const NativeInputNotifications* ARNotifications()
{
    return &s_ARNotifications;
}

class ARModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_ARDevices.clear();
        s_AREvents.clear();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        SetNativeInputNotificationProvider(ARNotifications);
        NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    }
    void TearDown() override
    {
        SetNativeInputNotificationProvider(nullptr);
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
    }
};
} // namespace

TEST_F(ARModuleTest, TheTangoDeviceIsReportedOnceAndThenReconnectedUnderItsId)
{
    ARInputDeviceState state;
    state.Initialize();
    // Never reported: disconnecting queues nothing.
    ARInputDeviceState::Disconnect(state);
    ReportTangoDevice(state);
    ReportTangoDevice(state);
    ARInputDeviceState::Disconnect(state);
    ReportTangoDevice(state);
    NativeInputSystem::SendEvents();
    EXPECT_EQ(std::vector<std::string>{
                  R"(1 {"interface":"AR","type":"Handheld","product":"Tango","manufacturer":"Google","serial":"","version":"1"})"},
        s_ARDevices);
    // The second report in a row adds no event, while the report after the disconnect gives a
    // second DCON with the same id 1.
    EXPECT_EQ((std::vector<std::string>{"DCON 1", "DDIS 1", "DCON 1"}), s_AREvents);
    EXPECT_EQ(1u, state.deviceId);
    EXPECT_EQ(2, state.secondValue);
}

TEST_F(ARModuleTest, TheBaseCoordinateFrameIsEleven)
{
    EXPECT_EQ(11, GetTangoBaseCoordinateFrame());
}

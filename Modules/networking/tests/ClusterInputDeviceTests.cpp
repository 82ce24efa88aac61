/*
 * Runs the input device registry against a VRPN server inside the test and checks when reports
 * become visible, how reads share devices and which slot numbers are kept out. The order of calls
 * matters: the first read of a key makes its remote, Welcome lets the server take in the
 * subscriber, Send puts a report on its way and Update reads it. A getter answers from what
 * earlier updates stored, so a step left out shows as a default value.
 */
#include "Modules/networking/Socket.h"
#include "Modules/networking/cluster/ClusterInputDeviceRegistry.h"
#include "Modules/networking/cluster/VrpnReports.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/VrpnDeviceServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

using namespace networking;

namespace
{
// Ties the global registry to a test's scope, so that it is destroyed even when a failed ASSERT
// leaves the test early, and the next test starts without devices.
struct Registry
{
    Registry() { ClusterInputDeviceRegistry::Create(); }
    ~Registry() { ClusterInputDeviceRegistry::Destroy(); }
    ClusterInputDeviceRegistry& operator*() { return *ClusterInputDeviceRegistry::Get(); }
    ClusterInputDeviceRegistry* operator->() { return ClusterInputDeviceRegistry::Get(); }
};
} // namespace

TEST(ClusterInputDevices, AReportIsSeenAtTheReadAfterTheNextUpdate)
{
    DeviceServer server;
    // Declared after the server, so it is destroyed first and the remotes go before the server
    // they talk to.
    Registry registry;
    // This read is needed although it can only answer false: it makes the remote that Welcome
    // expects.
    EXPECT_FALSE(registry->GetButton("buttonpad", "pad", server.Url(), 3));
    EXPECT_FALSE(registry->IsConnected("buttonpad"));
    ASSERT_EQ(1, server.Welcome());
    server.Send("pad", WriteVrpnButtonReport("pad", 3, 1));
    // Arrived, but not read yet: this frame's value is still the old one.
    EXPECT_FALSE(registry->GetButton("buttonpad", "pad", server.Url(), 3));
    registry->Update();
    EXPECT_TRUE(registry->GetButton("buttonpad", "pad", server.Url(), 3));
    // The report named button 3 alone, so its neighbour must stay unpressed.
    EXPECT_FALSE(registry->GetButton("buttonpad", "pad", server.Url(), 2));
    EXPECT_TRUE(registry->IsConnected("buttonpad"));

    // These numbers are exact in float as well as in double, which is why the exact comparisons
    // below hold after the conversion.
    const double position[3] = {1.5, -2.0, 3.25};
    const double rotation[4] = {0.0, 0.5, 0.0, 0.75};
    // Called for its effect, the making of the tracker's remote; the value is not used.
    registry->GetTrackerPosition("trackerhead", "head", server.Url(), 1);
    server.Welcome();
    server.Send("head", WriteVrpnTrackerReport("head", 1, position, rotation));
    registry->Update();
    const Vector3f read = registry->GetTrackerPosition("trackerhead", "head", server.Url(), 1);
    const Quaternionf turned = registry->GetTrackerRotation("trackerhead", "head", server.Url(), 1);
    EXPECT_EQ(-2.0f, read.y);
    EXPECT_EQ(0.75f, turned.w);
    // Sensor 0 never reported, so it reads as the identity rotation: x 0 and w 1.
    EXPECT_EQ(0.0f, registry->GetTrackerRotation("trackerhead", "head", server.Url(), 0).x);
    EXPECT_EQ(1.0f, registry->GetTrackerRotation("trackerhead", "head", server.Url(), 0).w);
}

TEST(ClusterInputDevices, OneRemotePerKeyAndNoneWithoutAServer)
{
    DeviceServer server;
    Registry registry;
    registry->GetButton("buttonpad", "pad", server.Url(), 0);
    // The button number is not part of the key, so buttons 0 and 5 share one remote.
    registry->GetButton("buttonpad", "pad", server.Url(), 5);
    EXPECT_EQ(1u, registry->GetDeviceCount());
    // The same device read as an axis is another key, so another remote.
    registry->GetAxis("axispad", "pad", server.Url(), 0);
    EXPECT_EQ(2u, registry->GetDeviceCount());
    server.Welcome();
    // Both remotes name the same device, yet each subscribes for itself.
    EXPECT_EQ(2u, server.SubscriberCount());
    // Another server under a known key reads the first one's record.
    EXPECT_FALSE(registry->GetButton("buttonpad", "pad", "127.0.0.1:9", 0));
    EXPECT_EQ(2u, registry->GetDeviceCount());

    EXPECT_FALSE(registry->GetButton("buttonother", "other", "", 0));
    EXPECT_EQ(0.0f, registry->GetAxis("axisother", "other", "", 0));
    EXPECT_EQ(1.0f, registry->GetTrackerRotation("trackerother", "other", "", 0).w);
    EXPECT_EQ(2u, registry->GetDeviceCount());
    EXPECT_FALSE(registry->IsConnected("buttonother"));

    // A server nobody runs: the remote stays unconnected.
    registry->GetButton("buttonghost", "ghost", "127.0.0.1:9", 0);
    registry->Update();
    EXPECT_FALSE(registry->IsConnected("buttonghost"));
}

TEST(ClusterInputDevices, NumbersOutsideTheThirtyTwoSlotsNeverReachARecord)
{
    DeviceServer server;
    Registry registry;
    registry->GetButton("buttonpad", "pad", server.Url(), 0);
    registry->GetAxis("axisstick", "stick", server.Url(), 0);
    registry->GetTrackerPosition("trackerhead", "head", server.Url(), 0);
    server.Welcome();
    const double position[3] = {9, 9, 9};
    const double rotation[4] = {0, 0, 0, 1};
    // 32 is the first number past the last slot, 31, and 0x80000000 becomes the smallest int32.
    for (int32_t number : {32, 40, -1, int32_t(0x80000000u)})
    {
        server.Send("pad", WriteVrpnButtonReport("pad", number, 1));
        server.Send("head", WriteVrpnTrackerReport("head", number, position, rotation));
    }
    // 40 channels for 32 slots: the first 32 must be kept and the other 8 left out. Each value
    // names its channel, so slot 31 must read 31.5, and the added half keeps channel 0 apart from
    // the default 0.
    std::vector<double> channels(40);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = double(i) + 0.5;
    server.Send("stick", WriteVrpnAnalogReport("stick", channels));
    // A channel count of 2^31 - 1 with two channels behind it is a damaged report.
    BitStream lying;
    lying.WriteInt32(0x7FFFFFFF);
    lying.WriteUInt64(0);
    lying.WriteUInt64(0);
    // Sent after the good report, so the loop below also shows that it overwrites nothing: had its
    // two zero channels been taken, slots 0 and 1 would read 0.
    server.Send("stick", WriteVrpnDatagram(kVrpnAnalog, "stick",
                                           std::vector<uint8_t>(lying.GetData(), lying.GetData() + lying.GetNumberOfBytesUsed())));
    registry->Update();

    // Reads each slot because a wrong number could land in any of them: wrapped around, 32 would
    // hit slot 0 and 40 slot 8.
    for (int32_t index = 0; index < ClusterInputDeviceRegistry::kSlots; ++index)
    {
        EXPECT_FALSE(registry->GetButton("buttonpad", "pad", server.Url(), index)) << index;
        EXPECT_EQ(0.0f, registry->GetTrackerPosition("trackerhead", "head", server.Url(), index).x) << index;
        EXPECT_EQ(float(index) + 0.5f, registry->GetAxis("axisstick", "stick", server.Url(), index)) << index;
    }
    // The reading side has the same bounds: an index outside them answers the default, not a
    // neighbouring value.
    for (int32_t index : {32, -1, 1000})
    {
        EXPECT_FALSE(registry->GetButton("buttonpad", "pad", server.Url(), index));
        EXPECT_EQ(0.0f, registry->GetAxis("axisstick", "stick", server.Url(), index));
        EXPECT_EQ(1.0f, registry->GetTrackerRotation("trackerhead", "head", server.Url(), index).w);
    }
}

#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_DeviceResourceSteps;
void ReleaseFirstUser() { s_DeviceResourceSteps.push_back("release first"); }
void RecreateFirstUser() { s_DeviceResourceSteps.push_back("recreate first"); }
void ReleaseSecondUser() { s_DeviceResourceSteps.push_back("release second"); }
void RecreateSecondUser() { s_DeviceResourceSteps.push_back("recreate second"); }

class DeviceResourceCallbacksTest : public GfxDeviceTest
{
protected:
    void TearDown() override
    {
        UnregisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
        UnregisterDeviceResourceCallbacks(ReleaseSecondUser, RecreateSecondUser);
        s_DeviceResourceSteps.clear();
        GfxDeviceTest::TearDown();
    }
};
} // namespace

TEST_F(DeviceResourceCallbacksTest, AReloadReleasesEveryUsersObjectsBeforeAnyAreMadeAgain)
{
    RegisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
    RegisterDeviceResourceCallbacks(ReleaseSecondUser, RecreateSecondUser);
    RegisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
    ReloadGraphicsResources(0);
    EXPECT_EQ((std::vector<std::string>{"release first", "release second", "recreate first", "recreate second"}),
        s_DeviceResourceSteps);
    s_DeviceResourceSteps.clear();
    UnregisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
    ReloadGraphicsResources(0);
    EXPECT_EQ((std::vector<std::string>{"release second", "recreate second"}), s_DeviceResourceSteps);
}

/*
 * Checks how ReloadGraphicsResources runs the registered release and recreate pairs. The callbacks
 * write what they did into shared state, a list of steps or a counter, and the tests compare that
 * with what they registered. Registration goes through free functions, not the fixture, so the
 * pairs are taken out again in the tear-down or at a test's end.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
    // A repeat of the first pair: the expected steps name it once and still ahead of the second,
    // so registering it again neither adds a call nor moves it.
    RegisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
    ReloadGraphicsResources(0);
    EXPECT_EQ((std::vector<std::string>{"release first", "release second", "recreate first", "recreate second"}),
        s_DeviceResourceSteps);
    s_DeviceResourceSteps.clear();
    UnregisterDeviceResourceCallbacks(ReleaseFirstUser, RecreateFirstUser);
    ReloadGraphicsResources(0);
    EXPECT_EQ((std::vector<std::string>{"release second", "recreate second"}), s_DeviceResourceSteps);
}

namespace
{
int s_NumberedCalls = 0;
template <int N>
void NumberedRelease()
{
    ++s_NumberedCalls;
}
template <int N>
void NumberedRecreate()
{
}
// Each N gives its own two functions. One pair given 70 times would count as a repeat, as in the
// test above, and would not fill the list.
template <int... N>
constexpr std::pair<GfxDeviceResourceCallback, GfxDeviceResourceCallback> s_NumberedPairs[] = { { NumberedRelease<N>, NumberedRecreate<N> }... };
template <int... N>
const auto& NumberedPairs(std::integer_sequence<int, N...>)
{
    return s_NumberedPairs<N...>;
}
} // namespace

// The list holds at most 65 entries: adding to a full list logs the error and adds
// nothing, so a release reaches only the callbacks that found a place.
TEST_F(DeviceResourceCallbacksTest, AFullListRefusesTheEntryWithAnError)
{
    const auto& pairs = NumberedPairs(std::make_integer_sequence<int, 70>());
    size_t refused = 0;
    {
        LogCapture log;
        for (const auto& pair : pairs)
            RegisterDeviceResourceCallbacks(pair.first, pair.second);
        for (const LogCapture::Message& message : log.Messages())
            refused += message.text.find("Callback registration failed. Increase kMaxCallback.") != std::string::npos ? 1 : 0;
    }
    // Only the release half counts, so after one reload the counter equals the number of these
    // pairs that found a place.
    s_NumberedCalls = 0;
    ReloadGraphicsResources(0);
    // A lower bound, because pairs already registered take places too: with 3 there before, 62 of
    // the 70 fit and 8 are refused.
    EXPECT_LE(5u, refused) << "70 new entries cannot all fit";
    EXPECT_EQ(70u, size_t(s_NumberedCalls) + refused) << "every entry either has a place or was refused";
    for (const auto& pair : pairs)
        UnregisterDeviceResourceCallbacks(pair.first, pair.second);
}

// The VR module's services: the built-in back ends' registration with the placeholder
// "None", and the screen orientation the device saves, forces and restores.
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRDeviceRegistration.h"

#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts the orientation requests that arrive through the virtual call and still forwards each to
// the base class, so GetRequestedOrientation keeps reporting the latest value.
class CountingScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 640; }
    int32_t GetHeight() const override { return 360; }
    void RequestOrientation(int32_t orientation) override
    {
        ++requests;
        ScreenManager::RequestOrientation(orientation);
    }
    int32_t requests = 0;
};

// Copies the device names in list order. A null list gives an empty vector, so callers can compare
// the result without a check of their own.
std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    const VRDeviceDescriptorList* list = GetVRDeviceDescriptors();
    for (size_t i = 0; list != nullptr && i < list->size(); ++i)
        names.push_back((*list)[i].deviceName);
    return names;
}

TEST(VRModuleTest, BuiltinDevicesRegisterInOrderWithTheNonePlaceholderLast)
{
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The manager table outlives this test, so the previous entry is kept and put back at the end.
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    // The enabled order deliberately differs from the expected one: "None" comes first here but
    // must be registered last, and "split" precedes "stereo" here but follows it in the result.
    for (const char* name : {"None", "split", "stereo"})
        build->enabledVRDevices.push_back(EngineString(name));
    // Descriptors left by earlier code would show up in the exact list comparisons below.
    ClearVRDeviceDescriptors();

    RegisterBuiltinVRDevices();
    EXPECT_EQ((std::vector<std::string>{"stereo", "split", "None"}), RegisteredNames());
    // The lower-case key must find the entry registered as "None", so the lookup may not depend on
    // case.
    const VRDeviceDescriptor* none = FindVRDeviceDescriptor(EngineString("none"));
    ASSERT_NE(nullptr, none);
    EXPECT_STREQ("None", none->displayName);
    EXPECT_EQ(nullptr, none->initialize);

    // A second start-up (as after a device was loaded) registers the same placeholder
    // again: the real devices keep their descriptors and entries.
    RegisterBuiltinVRDevices();
    EXPECT_EQ((std::vector<std::string>{"stereo", "split", "None"}), RegisteredNames());
    const VRDeviceDescriptor* split = FindVRDeviceDescriptor(EngineString("split"));
    ASSERT_NE(nullptr, split);
    EXPECT_STREQ("Mock HMD - Vive", split->displayName);
    EXPECT_NE(nullptr, split->initialize);

    ClearVRDeviceDescriptors();
    // The table gets its old entry back before build is destroyed, so it never points at a dead
    // object.
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DestroyObjectImmediate(build);
}

TEST(VRModuleTest, OrientationIsSavedFromTheRequestAndForcedOnlyWhenItDiffers)
{
    struct Case
    {
        const char* what;
        int32_t requested;
        int32_t current;
        int32_t saved;      // what SaveScreenOrientation stores
        int32_t set;        // value handed to SetScreenOrientation
        int32_t requests;   // requests it makes
    };
    // A request is skipped only when the requested and the current orientation both equal the new
    // value. With 0 requested and 3 current, setting 3 still makes one request.
    const Case cases[] = {
        {"no request: the current orientation", 0, 1, 1, 3, 1},
        {"a request wins over the current one", 4, 1, 4, 4, 1},
        {"both already 3: no request", 3, 3, 3, 3, 0},
        {"nothing requested, current 3: requests 3", 0, 3, 3, 3, 1},
        {"requested 3, current 1: requests again", 3, 1, 3, 3, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CountingScreen* screen = new CountingScreen();
        SetScreenManager(screen);
        // The qualified call bypasses the counting override, so the starting request leaves the
        // counter at 0.
        screen->ScreenManager::RequestOrientation(c.requested);
        screen->SetCurrentOrientation(c.current);
        int32_t saved = -1;
        SaveScreenOrientation(saved);
        EXPECT_EQ(c.saved, saved);
        SetScreenOrientation(c.set);
        EXPECT_EQ(c.requests, screen->requests);
        // Without a new request the starting value must remain, as in the third case, where it
        // stays 3.
        EXPECT_EQ(c.requests > 0 ? c.set : c.requested, screen->GetRequestedOrientation());
        // Restoring is the same rule with the saved value.
        screen->SetCurrentOrientation(screen->GetRequestedOrientation());
        // Current and requested now agree, so restoring that same value must leave the count
        // unchanged.
        const int32_t before = screen->requests;
        RestoreScreenOrientation(screen->GetRequestedOrientation());
        EXPECT_EQ(before, screen->requests);
    }
    SetScreenManager(nullptr);
    // Without a screen manager nothing is saved and nothing fails.
    int32_t saved = -1;
    SaveScreenOrientation(saved);
    // The output is written even here: the initial -1 becomes 0.
    EXPECT_EQ(0, saved);
    SetScreenOrientation(3);
}
} // namespace

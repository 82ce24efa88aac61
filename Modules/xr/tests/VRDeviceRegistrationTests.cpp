// Registration of XR back ends: the build's list of enabled devices, replacement by
// name, look-up ignoring case, the plug-in interface and the stereo display.
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/backends/OpenVR.h"
#include "Modules/xr/backends/Vuforia.h"

#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Stands as the start entry of the descriptors made here. The tests in this file register and look
// up those descriptors but don't start them, so the record is left as it came.
bool BackendInitialize(VRDeviceBackendRecord*)
{
    return true;
}

// Builds a descriptor with just a name, a version and a start entry. The copy stops one byte short
// of the field, so the last byte keeps the 0 from the memset and the name stays terminated; a
// longer name is cut.
VRDeviceDescriptor MakeDescriptor(const char* name, int32_t version = 0)
{
    VRDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    std::strncpy(descriptor.deviceName, name, sizeof(descriptor.deviceName) - 1);
    descriptor.version = version;
    descriptor.initialize = &BackendInitialize;
    return descriptor;
}

// Copies the names in list order, treating a missing list like an empty one. Each name is read up
// to its terminating 0, so the test that fills the whole field uses look-ups instead of this
// helper.
std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    const VRDeviceDescriptorList* list = GetVRDeviceDescriptors();
    for (size_t i = 0; list != nullptr && i < list->size(); ++i)
        names.push_back((*list)[i].deviceName);
    return names;
}

// A build settings manager with the given enabled devices, put in place for one test.
class VRDeviceRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Build = static_cast<BuildSettings*>(
            Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Kept so that TearDown can put back whatever was there, including nothing.
        m_PreviousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
        GetManagerContext().SetManager(kManagerBuildSettings, m_Build);
        ClearVRDeviceDescriptors();
    }

    // The table gets its former manager back before m_Build is destroyed, so it doesn't point at a
    // dead object in between.
    void TearDown() override
    {
        ClearVRDeviceDescriptors();
        GetManagerContext().SetManager(kManagerBuildSettings, m_PreviousBuild);
        DestroyObjectImmediate(m_Build);
    }

    // Replaces the whole list and does not add to it. The tests call it before they register, so
    // that the list is in place when a descriptor arrives.
    void Enable(std::initializer_list<const char*> names)
    {
        m_Build->enabledVRDevices.clear();
        for (const char* name : names)
            m_Build->enabledVRDevices.push_back(EngineString(name));
    }

    // Registers through the plug-in interface, the way every back end does.
    static void RegisterThroughInterface(const VRDeviceDescriptor& descriptor)
    {
        PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
        // A failed assertion here returns from this helper only; the calling test runs on and
        // reports again at its own checks.
        ASSERT_NE(nullptr, registry);
        auto* registration = static_cast<VRDeviceRegistrationInterface*>(
            registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow));
        ASSERT_NE(nullptr, registration);
        registration->registerDevice(descriptor);
    }

    BuildSettings* m_Build = nullptr;
    Object* m_PreviousBuild = nullptr;
};

TEST_F(VRDeviceRegistrationTest, TheBuildListDecidesWhichDescriptorsAreKept)
{
    struct Case
    {
        const char* what;
        // The two lists merely refer to arrays that live as long as the table below, so a Case
        // must not be kept beyond it.
        std::initializer_list<const char*> enabled;
        std::initializer_list<const char*> registered;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"case is ignored, unlisted names are dropped", {"OpenVR"}, {"openvr", "stereo"}, {"openvr"}},
        {"an empty list keeps none", {}, {"OpenVR", "stereo", "split"}, {}},
        {"registration order is kept, not the list's", {"split", "stereo"}, {"stereo", "split"}, {"stereo", "split"}},
        {"a longer or shorter name is another name", {"Open"}, {"OpenVR", "Ope"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClearVRDeviceDescriptors();
        Enable(c.enabled);
        for (const char* name : c.registered)
            RegisterThroughInterface(MakeDescriptor(name));
        // The kept name has the spelling it was registered with: the first row enables "OpenVR",
        // registers "openvr" and expects "openvr".
        EXPECT_EQ(c.kept, RegisteredNames());
    }
    // The stereo display goes through the same filter.
    ClearVRDeviceDescriptors();
    Enable({"OpenVR"});
    // The name is returned even though the filter drops the display, so the return value does not
    // tell whether it was registered.
    EXPECT_STREQ("stereo", RegisterStereoDisplayBackend());
    EXPECT_TRUE(RegisteredNames().empty());
}

TEST_F(VRDeviceRegistrationTest, ASecondRegistrationOfANameReplacesTheFirstAtTheEnd)
{
    Enable({"OpenVR", "split", "stereo"});
    RegisterThroughInterface(MakeDescriptor("OpenVR", 1));
    RegisterThroughInterface(MakeDescriptor("split", 2));
    RegisterThroughInterface(MakeDescriptor("stereo", 3));
    // Matches "OpenVR" when case is ignored, so the entry at position 0 goes. "split" and "stereo"
    // move up to 0 and 1, and the new descriptor lands at 2 with version 4.
    RegisterThroughInterface(MakeDescriptor("OPENVR", 4));
    EXPECT_EQ((std::vector<std::string>{"split", "stereo", "OPENVR"}), RegisteredNames());
    const VRDeviceDescriptor* found = FindVRDeviceDescriptor(EngineString("openVR"));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(4, found->version);
    EXPECT_EQ(2u, FindVRDeviceDescriptorPosition(EngineString("OpenVR")));
    EXPECT_EQ(nullptr, FindVRDeviceDescriptor(EngineString("Vuforia")));
    // A name that is not listed gets the list's size as its position, here 3, so a caller must
    // compare with the size before indexing.
    EXPECT_EQ(3u, FindVRDeviceDescriptorPosition(EngineString("Vuforia")));
}

TEST_F(VRDeviceRegistrationTest, AFoundDescriptorStaysValidThroughLaterRegistrations)
{
    // The list's storage doubles as it grows and a replacement removes an entry: a
    // descriptor handed out before must still read its own fields afterwards.
    Enable({"first", "second", "third", "fourth", "fifth"});
    RegisterVRDeviceDescriptor(MakeDescriptor("first", 11));
    const VRDeviceDescriptor* first = FindVRDeviceDescriptor(EngineString("first"));
    ASSERT_NE(nullptr, first);
    for (const char* name : {"second", "third", "fourth", "fifth"})
        RegisterVRDeviceDescriptor(MakeDescriptor(name));
    EXPECT_STREQ("first", first->deviceName);
    EXPECT_EQ(11, first->version);

    const VRDeviceDescriptor* third = FindVRDeviceDescriptor(EngineString("third"));
    // Removes the entry ahead of "third", which moves from position 2 to 1. The pointer taken
    // above has to follow the descriptor, not the slot it was found in.
    RegisterVRDeviceDescriptor(MakeDescriptor("first", 12));
    EXPECT_STREQ("third", third->deviceName);
    // The replaced descriptor is no longer listed but still reads as it was.
    EXPECT_EQ(11, first->version);
    EXPECT_EQ(12, FindVRDeviceDescriptor(EngineString("first"))->version);
    EXPECT_EQ((std::vector<std::string>{"second", "third", "fourth", "fifth", "first"}), RegisteredNames());
}

TEST_F(VRDeviceRegistrationTest, TheStereoDisplayRendersThroughAStereoWindowWithNothingElse)
{
    Enable({"stereo"});
    EXPECT_STREQ("stereo", RegisterStereoDisplayBackend());
    const VRDeviceDescriptor* stereo = FindVRDeviceDescriptor(EngineString("Stereo"));
    ASSERT_NE(nullptr, stereo);
    EXPECT_STREQ("Stereo Display (non head-mounted)", stereo->displayName);
    EXPECT_EQ(1, stereo->usesStereoWindow);
    EXPECT_EQ(nullptr, stereo->getGraphicsAdapter);
    ASSERT_NE(nullptr, stereo->isPresent);
    EXPECT_TRUE(stereo->isPresent());

    VRDeviceBackendRecord record;
    // The back end writes just the fields it needs, so the record must start as zeros for the byte
    // comparison at the end to mean anything.
    std::memset(&record, 0, sizeof(record));
    ASSERT_TRUE(stereo->initialize(&record));
    EXPECT_EQ(1, record.skyboxAtFarPlane);
    EXPECT_EQ(1, record.flipEyeOffset);
    // No tracking, no eye texture request, no mirror view: every other byte stays zero.
    record.skyboxAtFarPlane = record.flipEyeOffset = 0;
    const VRDeviceBackendRecord zero = {};
    // Comparing the whole record and not chosen fields makes the test fail as soon as the stereo
    // back end sets something further.
    EXPECT_EQ(0, std::memcmp(&zero, &record, sizeof(record)));
}

TEST_F(VRDeviceRegistrationTest, InvalidatingEyeTexturesReachesTheCurrentDeviceOnly)
{
    VRDeviceRegistrationInterface* registration = GetVRDeviceRegistrationInterface();
    ASSERT_NE(nullptr, registration);
    // No device: nothing happens.
    registration->invalidateEyeTextures();
    // The invalidator is a plain function, so its lambda cannot capture and counts in a static.
    // The reset below keeps the count right if the test runs again in the same process.
    static int s_Invalidations = 0;
    s_Invalidations = 0;
    SetVRDeviceEyeTextureInvalidator([] { ++s_Invalidations; });
    registration->invalidateEyeTextures();
    SetVRDeviceEyeTextureInvalidator(nullptr);
    registration->invalidateEyeTextures();
    // Three calls were made, but just the middle one found an invalidator in place.
    EXPECT_EQ(1, s_Invalidations);
}

TEST_F(VRDeviceRegistrationTest, ANameFillingTheWholeFieldIsReadToItsEnd)
{
    // A plug-in's name without a terminating 0 is read as its 64 bytes, never past them.
    const std::string full(64, 'x');
    // "x" is enabled as well, so the failed look-up of "x" below comes from the stored name being
    // another one, not from the build's filter.
    Enable({full.c_str(), "x"});
    VRDeviceDescriptor descriptor = MakeDescriptor("");
    // Overwrites the terminating 0 that MakeDescriptor leaves, which its bounded copy could not
    // do.
    std::memset(descriptor.deviceName, 'x', sizeof(descriptor.deviceName));
    RegisterVRDeviceDescriptor(descriptor);
    EXPECT_EQ(nullptr, FindVRDeviceDescriptor(EngineString("x")));
    ASSERT_NE(nullptr, FindVRDeviceDescriptor(EngineString(full.c_str())));
}
} // namespace

TEST_F(VRDeviceRegistrationTest, TheBackEndsRegisterTheirDescriptorsAndAnswerTheirDeviceNames)
{
    struct Case
    {
        const char* name;
        const char* (*registerBackend)();
    };
    // Each function returns the name it registers under. Enabling exactly that name shows that the
    // returned name and the descriptor's own name agree, since otherwise the filter would leave
    // the list empty.
    const Case cases[] = {{"OpenVR", RegisterOpenVRBackend}, {"Vuforia", RegisterVuforiaBackend}};
    for (const Case& c : cases)
    {
        ClearVRDeviceDescriptors();
        Enable({c.name});
        EXPECT_STREQ(c.name, c.registerBackend()) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.name}, RegisteredNames()) << c.name;
    }
}

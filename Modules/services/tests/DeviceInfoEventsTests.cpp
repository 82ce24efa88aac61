// The device events: the device-info hash and the check that decides whether a
// "deviceInfo" is due, the members each event writes, and the version text split.
#include "Modules/services/connect/DeviceInfoEvents.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <string>

namespace
{
// Serializes an event to a plain string that tests can compare whole. The time stamp is pinned to
// 5 so the text does not depend on the clock. Version 0 passes no prefix and gives a flat object
// such as {"type":"deviceInfo",...,"ts":5}; version 1 passes "analytics" and gives
// "analytics.deviceStatus.v1" with the members nested under "msg".
std::string Text(ServiceEvent& event, uint32_t version = 0)
{
    event.ts = 5;
    EngineString text;
    SerializeServiceEvent(event, text, version, version != 0 ? "analytics" : nullptr);
    return text.c_str();
}

// A headset with fixed answers, so the report's text can be compared character for character. The
// fractions (1.25, 0.0625, -1.5) are exact in binary and print without rounding digits. The one
// thing a test changes is the active flag.
class TestXRDevice : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return active; }
    bool IsStereoEnabled() override { return false; }
    float GetFieldOfView() override { return 90.0f; }
    void GetDeviceName(EngineString& name) override { name = "Visor"; }
    void GetDeviceModel(EngineString& model) override { model = "V1"; }
    float GetRefreshRate() override { return 90.0f; }
    float GetAspectRatio() override { return 0.0f; }
    Vector3f GetPlayAreaDimensions() override { return Vector3f(2.0f, 0.0f, 3.0f); }
    void GetPlayAreaGeometry(dynamic_array<Vector3f>& points) override { points.push_back(Vector3f(1.0f, 0.0f, -1.5f)); }
    float GetRenderScale() override { return 1.25f; }
    uint8_t GetMirrorViewMode() override { return 2; }
    float GetTrackedEyeSeparation() override { return 0.0625f; }
    bool active = true;
};

// Registers its own member as the XR device for as long as it lives. The module table is given a
// plain pointer, so the destructor has to clear it before the device goes away; otherwise later
// tests would reach a dead object.
struct ScopedXRDevice
{
    ScopedXRDevice() { SetVRDeviceModule(&device); }
    ~ScopedXRDevice() { SetVRDeviceModule(nullptr); }
    TestXRDevice device;
};
} // namespace

// The expected text is the fields joined with no separators, each bool as one digit: "1.0",
// "2.0q1", rooted "0", debugBuild "1" and "Visor" run together as "1.02.0q101Visor". Reordering
// the fields, or adding a separator, changes the hash and so makes a stored one stop matching. The
// length leaves out the terminating zero.
TEST(DeviceInfoEvents, TheHashCoversTheDescribedFieldsInOrder)
{
    DeviceInfoEvent event;
    event.osVer = "Linux 6.1 Debian 12 64bit";
    event.appVer = "1.0";
    event.engineVersion = "2.0q1";
    event.rooted = false;
    event.debugBuild = true;
    event.vrDeviceName = "Visor";
    event.vrDeviceModel = "V1";
    const char text[] = "Linux 6.1 Debian 12 64bit1.02.0q101VisorV1";
    EXPECT_EQ(XXH32(text, sizeof(text) - 1, 0x8F37154Bu), event.ComputeHash());
    // The model is the last field joined, so a different hash here shows that the input is read to
    // its end.
    event.vrDeviceModel = "V2";
    EXPECT_NE(XXH32(text, sizeof(text) - 1, 0x8F37154Bu), event.ComputeHash());
}

// Each processor feature has its own bit of "flags"; SSE and SSE2 and bit 11 have none.
TEST(DeviceInfoEvents, EachProcessorFeatureSetsItsFlagsBit)
{
    const struct
    {
        bool ProcessorFeatures::*feature;
        uint32_t bit;
    } cases[] = {{&ProcessorFeatures::sse41, 8}, {&ProcessorFeatures::sse42, 9}, {&ProcessorFeatures::avx, 10},
        {&ProcessorFeatures::sse3, 12}, {&ProcessorFeatures::ssse3, 13}, {&ProcessorFeatures::avx2, 14},
        {&ProcessorFeatures::avx512f, 15}, {&ProcessorFeatures::f16c, 16}, {&ProcessorFeatures::fma, 17}};
    // One feature is switched on at a time from an all-false record, and the whole word is
    // compared, so a feature that also set a second bit would fail. For example avx alone must
    // give 1 << 10 and nothing else.
    for (const auto& c : cases)
    {
        ProcessorFeatures features = {};
        features.*c.feature = true;
        EXPECT_EQ(1u << c.bit, ProcessorFeatureBits(features)) << c.bit;
    }
    ProcessorFeatures baseline = {};
    baseline.sse = baseline.sse2 = true;
    EXPECT_EQ(0u, ProcessorFeatureBits(baseline));
}

// Update takes the event and the persisted hash, and returns the hash to persist. It fills the
// event's details when a report is due, so an empty model means that nothing is due. Each
// DeviceInfoCache object stands for one run of the player.
TEST(DeviceInfoEvents, ThePersistedHashDecidesTheFirstCheckOfARunAndTheCacheTheRest)
{
    // First run: nothing stored, the event is due and carries its details.
    DeviceInfoCache firstRun;
    DeviceInfoEvent first;
    const uint32_t stored = firstRun.Update(first, 0);
    EXPECT_EQ(first.deviceInfoHash, stored);
    EXPECT_STREQ("PC", first.model.c_str());
    EXPECT_STREQ("0 x 0", first.screen.c_str());
    EXPECT_NE(0u, first.cpuCount);
    // No audio module in these tests, and no sensors on this platform.
    EXPECT_EQ(0u, first.sensors);
    // The mask leaves out bits 8 to 23. Bits 8 to 17 are the processor features, which differ
    // between machines, so the next line compares them with the features of the machine running
    // the test.
    EXPECT_EQ((1u << 6) | (1u << 7) | (1u << 31), first.flags & 0xff0000ffu);
    EXPECT_EQ(ProcessorFeatureBits(GetProcessorFeatures()), first.flags & 0x3ff00u);

    // A second session of the same run: unchanged, the stored hash stays whatever it is.
    DeviceInfoEvent again;
    // 12345 matches no hash computed here. Had this second check compared against it, the event
    // would have been due; it is compared with the hash cached by the first check, and the
    // argument comes back unchanged.
    EXPECT_EQ(12345u, firstRun.Update(again, 12345u));
    EXPECT_TRUE(again.model.empty());

    // The next run with the same values: the persisted hash matches, nothing is due.
    DeviceInfoCache secondRun;
    DeviceInfoEvent second;
    EXPECT_EQ(stored, secondRun.Update(second, stored));
    EXPECT_TRUE(second.model.empty());

    // A changed application version within the run is due.
    DeviceInfoEvent upgraded;
    // The version is assigned after construction, so the hash has to be computed again before the
    // check. The result differs from the hash this cache took on in the previous call, which makes
    // the event due.
    upgraded.appVer = "upgraded";
    upgraded.deviceInfoHash = upgraded.ComputeHash();
    EXPECT_EQ(upgraded.deviceInfoHash, secondRun.Update(upgraded, stored));
    EXPECT_NE(stored, upgraded.deviceInfoHash);
    EXPECT_STREQ("PC", upgraded.model.c_str());
}

TEST(DeviceInfoEvents, TheDetailedEventWritesItsMembersInOrder)
{
    DeviceInfoEvent event;
    // Filled directly, without a cache, so the detailed form is written whatever hash was seen
    // before.
    event.FillDetails();
    const std::string text = Text(event);
    EXPECT_EQ(0u, text.find(R"({"type":"deviceInfo","os_ver":)")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("screen":"0 x 0","app_resolution":"0 x 0","dpi":0,)")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("model":"PC","device_name":)")) << text;
    EXPECT_NE(std::string::npos, text.find(R"(,"ts":5})")) << text;
    EXPECT_LT(text.find("\"device_info_hash\""), text.find("\"model\""));
    EXPECT_LT(text.find("\"app_build_ver\""), text.find("\"gfx_device_id\""));
    EXPECT_LT(text.find("\"max_cubemap_size\""), text.find("\"render_target_count\""));
    // Members that must stay out of this form in this setup. "adsid" belongs to the advertising
    // form, and "vr_device_name" is not written although the hash covers that field.
    for (const char* never : {"ar_plugin_loaded", "ui_scale", "win8_ui_scaling", "vr_device_name", "adsid"})
        EXPECT_EQ(std::string::npos, text.find(never)) << never;
}

// The application version is the player settings' bundle version: the device event's
// "app_ver" follows it, and it is empty while there are no player settings.
TEST(DeviceInfoEvents, TheApplicationVersionIsThePlayerSettingsBundleVersion)
{
    ASSERT_NE(nullptr, GetApplicationInfo());
    PlayerSettings* player = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    player->bundleVersion = "3.1.4";
    GetManagerContext().SetManager(kManagerPlayerSettings, player);
    EXPECT_STREQ("3.1.4", GetApplicationInfo()->GetApplicationVersion().c_str());
    // The event picks up the version while it is being constructed, so the settings have to be
    // registered before this line.
    DeviceInfoEvent event;
    EXPECT_STREQ("3.1.4", event.appVer.c_str());

    // The slot is cleared before the object is destroyed, so the manager table does not keep a
    // pointer to a destroyed object.
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    DestroyObjectImmediate(player);
    EXPECT_STREQ("", GetApplicationInfo()->GetApplicationVersion().c_str());
}

// Bits 9, 19 and 22 of "gfx_flags": sRGB textures from the record, motion vectors as
// the cameras answer, and raw shadow-depth sampling only when the record, the build's
// shadows and the device's shadow support all say yes.
TEST(DeviceInfoEvents, TheGraphicsFlagsCarrySRGBMotionVectorsAndRawShadowDepth)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are global and are edited in place below, so a copy is put back at the end. The
    // checks in between are EXPECTs, which carry on after a failure; an ASSERT would return early
    // and leave the edited caps to later tests.
    const GraphicsCaps saved = caps;
    const struct
    {
        const char* name;
        bool sRGB, motionVectors, rawShadowDepth, shadowsInBuild, shadowMaps;
        uint32_t bits;
    } cases[] = {
        {"none", false, false, false, true, true, 0},
        {"sRGB", true, false, false, true, true, 1u << 9},
        {"motion vectors", false, true, false, true, true, 1u << 19},
        {"raw shadow depth", false, false, true, true, true, 1u << 22},
        {"raw shadow depth, shadows left out of the build", false, false, true, false, true, 0},
        {"raw shadow depth, no shadow maps", false, false, true, true, false, 0},
        {"all", true, true, true, true, true, (1u << 9) | (1u << 19) | (1u << 22)},
    };
    const uint32_t kThree = (1u << 9) | (1u << 19) | (1u << 22);
    for (const auto& c : cases)
    {
        caps.hasSRGBTextures = c.sRGB;
        caps.hasRawShadowDepthSampling = c.rawShadowDepth;
        // The device's shadow support is spread over three fields, which are switched together so
        // that a row means either full support or none.
        caps.hasShadowMapTargets = c.shadowMaps;
        caps.hasShadowMapSampling = c.shadowMaps;
        caps.shadowSupportLevel = c.shadowMaps ? 2 : 0;
        const uint32_t bits = GraphicsFeatureBits(caps, c.motionVectors, c.shadowsInBuild);
        EXPECT_EQ(c.bits, bits & kThree) << c.name;
        // Bits 0, 11 and 14 are set in every row, whatever the three inputs under test are.
        EXPECT_EQ(1u | (1u << 11) | (1u << 14), bits & ((1u << 0) | (1u << 11) | (1u << 14))) << c.name;
    }

    // The event's own answer: no build settings object keeps shadows out, and without
    // graphics settings there are no motion vectors.
    caps.hasSRGBTextures = true;
    // The caps still hold the last row's values, with raw shadow depth and shadow maps on. Bits 19
    // and 22 are therefore missing because of the settings objects and not because of the device.
    caps.hasMotionVectors = true;
    DeviceInfoEvent event;
    event.FillDetails();
    EXPECT_EQ(1u << 9, event.gfxFlags & kThree);
    caps = saved;
}

// The tracking value 0x100 is not zero, yet it is written as false: its low byte is zero. A plain
// test against zero would write true.
TEST(DeviceInfoEvents, TheAdvertisingFormWritesOnlyItsTwoMembers)
{
    const struct
    {
        int32_t tracking;
        const char* text;
    } cases[] = {
        {1, R"({"type":"deviceInfo","adsid":"ad-1","ads_tracking":true,"ts":5})"},
        {0x100, R"({"type":"deviceInfo","adsid":"ad-1","ads_tracking":false,"ts":5})"},
    };
    for (const auto& c : cases)
    {
        DeviceInfoEvent event(EngineString("ad-1"), c.tracking);
        EXPECT_EQ(c.text, Text(event));
        EXPECT_EQ(2u, event.GetDispatchFlags());
    }
}

TEST(DeviceInfoEvents, TheDriverTextLeavesTheVersionOnlyFromIndexTwoOn)
{
    const struct
    {
        const char* version;
        const char* driver;
        const char* expected;
    } cases[] = {
        {"4.5 Mesa 23.2", "Mesa 23.2", "4.5"},
        {"4.5 Mesa 23.2 (core)", "Mesa 23.2", "4.5 (core)"},
        {"Mesa 23.2", "Mesa 23.2", "Mesa 23.2"},
        {"xMesa 23.2", "Mesa 23.2", "xMesa 23.2"},
        {"4.5 core", "Mesa", "4.5 core"},
        {"4.5", "", "4.5"},
        {"4.5", "longer than it", "4.5"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, StripDriverFromVersion(EngineString(c.version), EngineString(c.driver)).c_str()) << c.version;
}

TEST(DeviceInfoEvents, TheXRReportWritesWhatAnActiveDeviceAnswers)
{
    {
        // With no device registered, the report still serializes, with just its type and time
        // stamp. The scope ends before the test device is registered.
        XRDeviceInfoEvent none;
        EXPECT_EQ(R"({"type":"xrDeviceInfo","ts":5})", Text(none));
    }
    ScopedXRDevice xr;
    XRDeviceInfoEvent active;
    // A zero answer is still written, as "vr_aspectratio":0.0 shows; a value of zero does not
    // count as absent.
    EXPECT_EQ(R"({"type":"xrDeviceInfo","xr_device_name":"Visor","xr_device_model":"V1","vr_refresh_rate":90.0,)"
              R"("vr_play_area_dimension":{"x":2.0,"y":0.0,"z":3.0},"vr_play_area_geometry":[{"x":1.0,"y":0.0,"z":-1.5}],)"
              R"("vr_render_scale":1.25,"vr_aspectratio":0.0,"vr_field_of_view":90.0,"vr_user_device_ipd":0.0625,)"
              R"("vr_device_mirror_mode":2,"ts":5})",
        Text(active));
    // The device stays registered and merely turns inactive. Its name, refresh rate and eye
    // separation drop out, while the render scale is still reported, so the members do not all
    // depend on the same condition.
    xr.device.active = false;
    XRDeviceInfoEvent inactive;
    const std::string text = Text(inactive);
    for (const char* absent : {"xr_device_name", "vr_refresh_rate", "vr_user_device_ipd"})
        EXPECT_EQ(std::string::npos, text.find(absent)) << absent;
    EXPECT_NE(std::string::npos, text.find("\"vr_render_scale\":1.25")) << text;
}

// Comparing the whole text shows that a setter adds its own member and no other: the ratio event
// has no controller list, and the controller event has no ratio. The names keep the order in which
// they were pushed.
TEST(DeviceInfoEvents, AStatusEventCarriesTheOneValueItWasGiven)
{
    DeviceStatusEvent ratio;
    ratio.SetAspectRatio(1.5f);
    // The body becomes the event's object, as the back end's versioned form nests it.
    EXPECT_EQ(R"({"type":"analytics.deviceStatus.v1","msg":{"vr_aspect_ratio":1.5,"ts":5}})", Text(ratio, 1));
    DeviceStatusEvent controllers;
    dynamic_array<EngineString> names;
    names.push_back(EngineString("left"));
    names.push_back(EngineString("right"));
    controllers.SetActiveControllers(names);
    EXPECT_EQ(R"({"type":"analytics.deviceStatus.v1","msg":{"vr_active_controllers":["left","right"],"ts":5}})", Text(controllers, 1));
    // A status event has no dispatch flags, unlike the advertising form of the device event, which
    // answers 2.
    EXPECT_EQ(0u, controllers.GetDispatchFlags());
}

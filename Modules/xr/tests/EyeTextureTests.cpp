// Eye textures: what the device makes for the mock headset's request, their names and
// sizes under the render scale, the intermediate set, the per-frame choice of set, the
// depth formats, and what a request without a size gets from the window.
#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Checks how a back end's request becomes eye textures, partly on EyeTextureManager alone and
// partly through a VRDevice with its start, frame hook and shutdown. With the manager the usual
// order is SetRenderSettings, SetRequest, CreateEyeTextures, SelectFrame before eye queries, and
// ReleaseEyeTextures. The fixture's recording graphics device notes surfaces and clears, and the
// global graphics caps steer layout, sharing and flipping. Some tests also swap in global objects,
// such as this 1920 x 1080 screen, the VR device module or a settings manager, and take them out
// again before they end.
class FixedScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 1920; }
    int32_t GetHeight() const override { return 1080; }
};

// A missing texture gets the name "(none)", so a table row can expect absence with the same string
// comparison as a real name, and a failure prints something readable.
std::string NameOf(const RenderTexture* texture)
{
    return texture != nullptr ? texture->GetName() : "(none)";
}

// The size is that of one eye, so a double-wide texture made from it is 2 x 1512 = 3024 wide.
// Layouts and flags are bit masks, while sets is a count. Fields not set here stay zero, the depth
// format key among them, and key 0 means the 24 bit depth buffer.
EyeTextureRequest MockSizedRequest(uint32_t layouts, uint32_t sets, uint32_t flags = 0)
{
    EyeTextureRequest request = {};
    request.m_SupportedLayouts = layouts;
    request.m_Width = 1512;
    request.m_Height = 1680;
    request.m_DeviceSetCount = sets;
    request.m_RequestFlags = flags;
    return request;
}

class EyeTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration is a single object handed out by reference. Without this assignment a
        // setting changed by an earlier test would still hold in the next one.
        GetRecordingBackendConfig() = RecordingBackendConfig();
        SetGfxDevice(&m_Gfx);
        // A device that makes render textures of every format up to 8192 pixels.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.Reset();
        // Both npot caps are set because 1512 x 1680 is not a power of two in either direction.
        // The size limits of 8192 leave room for the 3024 pixels of the double-wide texture.
        caps.npotSupport = 2;
        caps.npotRenderTextureSupport = 2;
        caps.maxTextureSize = 8192;
        caps.maxRenderTextureSize = 8192;
        caps.has2DArrayTextures = true;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
    }
    void TearDown() override
    {
        GetGraphicsCaps().Reset();
        // The device set in SetUp is a member of the fixture and dies with it, so the global
        // pointer has to be cleared here, before the member is destroyed.
        SetGfxDevice(nullptr);
    }

    RecordingGfxDevice m_Gfx;
};

TEST_F(EyeTextureTest, TheMockHeadsetGetsOneSetOfSeparateTexturesOfItsSize)
{
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The manager table is global, so the entry found here is kept and put back at the end of the
    // test. The test's own settings object is destroyed only after that, when the table no longer
    // points to it.
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    build->enabledVRDevices.push_back(EngineString("split"));
    // The list is emptied first, so the descriptor named "split" found below can come only from
    // the registration on the next line.
    ClearVRDeviceDescriptors();
    RegisterMockHMDBackend();
    const VRDeviceDescriptor* split = FindVRDeviceDescriptor(EngineString("split"));
    ASSERT_NE(nullptr, split);

    VRDevice* device = new VRDevice(*split);
    SetVRDeviceModule(device);
    ASSERT_TRUE(device->Initialize(true));
    ASSERT_TRUE(device->IsActive());
    const EyeTextureManager* textures = device->GetEyeTextureManager();
    ASSERT_NE(nullptr, textures);
    EXPECT_FALSE(textures->UsesIntermediate());
    const EyeTextureSet* set = textures->GetDeviceSet(0);
    ASSERT_NE(nullptr, set);
    // One set was asked for, so index 1 lies past the end. The accessor answers that with null,
    // which is how the tests here count the sets.
    EXPECT_EQ(nullptr, textures->GetDeviceSet(1));
    EXPECT_EQ(uint32_t(kEyeTextureSeparate), set->layout);
    EXPECT_EQ("RTDeviceEyeTextureLeft0", NameOf(set->textures[0]));
    EXPECT_EQ("RTDeviceEyeTextureRight0", NameOf(set->textures[1]));
    EXPECT_EQ(1512, set->textures[1]->GetWidth());
    EXPECT_EQ(1680, set->textures[1]->GetHeight());
    int32_t width = 0;
    int32_t height = 0;
    device->GetEyeTextureSize(width, height);
    EXPECT_EQ(1512, width);
    EXPECT_EQ(1680, height);
    // A camera stack's own eye textures are one per eye, 2D like these.
    EXPECT_EQ(2, device->GetEyeTexturesPerStack());
    int32_t dimension = 0, volumeDepth = 0;
    uint32_t flags = 0;
    // Dimension 2 with a volume depth of 1 describes a plain 2D texture. An array layout reports
    // dimension 5 with a depth of 2 instead, one slice per eye.
    device->GetEyeTextureDescription(dimension, volumeDepth, flags);
    EXPECT_EQ(2, dimension);
    EXPECT_EQ(1, volumeDepth);

    // Cameras find the textures once the frame has chosen its set.
    EXPECT_EQ(nullptr, device->GetEyeTexture(0));
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    EXPECT_EQ(set->textures[0], device->GetEyeTexture(0));
    EXPECT_EQ(set->textures[1], device->GetEyeTexture(1));

    // A new render scale rebuilds them at the next late update.
    device->SetRenderScale(0.5f);
    // The rebuild may replace what the set pointer refers to, so from here on the textures are
    // asked from the device again. The expected size is the request times the scale: 1512 x 0.5 =
    // 756 and 1680 x 0.5 = 840.
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
    ASSERT_NE(nullptr, device->GetEyeTexture(0));
    EXPECT_EQ(756, device->GetEyeTexture(0)->GetWidth());
    EXPECT_EQ(840, device->GetEyeTexture(0)->GetHeight());

    // Leaving VR mode deletes them.
    device->SetEnabled(false);
    EXPECT_EQ(nullptr, device->GetEyeTextureManager());
    EXPECT_EQ(nullptr, device->GetEyeTexture(0));

    // Teardown goes from user to used: the device shuts down while it is still the current module,
    // the module pointer is cleared, and only then is the device deleted. The descriptor list and
    // the build settings it was started from go last.
    device->Shutdown();
    SetVRDeviceModule(nullptr);
    delete device;
    ClearVRDeviceDescriptors();
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DestroyObjectImmediate(build);
}

TEST_F(EyeTextureTest, LayoutsScalesAndTheIntermediateSetDecideNamesAndSizes)
{
    struct Case
    {
        const char* what;
        uint32_t requested;
        EyeTextureRequest request;
        float scale;
        bool intermediate;
        const char* deviceName; // texture 0 of device set 0
        int32_t deviceWidth;
        const char* intermediateName;
        int32_t intermediateWidth;
        int32_t intermediateHeight;
    };
    // Supported layouts 3 cover separate and double-wide but not the array, so the array request
    // splits: the cameras get an intermediate array, the back end separate textures. Flag value 16
    // is bit 4; with it the device textures stay 1512 wide and only the intermediate set shrinks.
    // Sizes are rounded to the nearest pixel: 1512 x 0.01 = 15.12 gives 15, and 1680 x 0.01 = 16.8
    // gives 17, where cutting off would give 16.
    const Case cases[] = {
        {"double-wide, rendered directly", kEyeTextureDoubleWide, MockSizedRequest(3, 1), 1.0f, false,
            "RTDeviceEyeTextureDoubleWide0", 3024, "(none)", 0, 0},
        {"an array the back end cannot take: separate device textures", kEyeTextureArray, MockSizedRequest(3, 1), 1.0f, true,
            "RTDeviceEyeTextureLeft0", 1512, "RTQuarnEyeTextureArray0", 1512, 1680},
        {"flag 0 always renders through the intermediate set", kEyeTextureSeparate, MockSizedRequest(1, 1, 1), 1.0f, true,
            "RTDeviceEyeTextureLeft0", 1512, "RTQuarnEyeTextureLeft0", 1512, 1680},
        {"device textures that keep their size, scale 0.01", kEyeTextureSeparate, MockSizedRequest(1, 1, 16), 0.01f, true,
            "RTDeviceEyeTextureLeft0", 1512, "RTQuarnEyeTextureLeft0", 15, 17},
        {"scale 0 becomes 0.01", kEyeTextureSeparate, MockSizedRequest(1, 1, 16), 0.0f, true, "RTDeviceEyeTextureLeft0", 1512,
            "RTQuarnEyeTextureLeft0", 15, 17},
        {"without flag 4 the scale sizes the device textures", kEyeTextureSeparate, MockSizedRequest(1, 1), 0.01f, false,
            "RTDeviceEyeTextureLeft0", 15, "(none)", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EyeTextureManager manager;
        manager.SetRenderSettings(c.requested, false, 1);
        manager.SetRequest(c.request);
        EXPECT_TRUE(manager.CreateEyeTextures(false, c.scale));
        EXPECT_EQ(c.intermediate, manager.UsesIntermediate());
        const EyeTextureSet* set = manager.GetDeviceSet(0);
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(c.deviceName, NameOf(set->textures[0]));
        ASSERT_NE(nullptr, set->textures[0]);
        EXPECT_EQ(c.deviceWidth, set->textures[0]->GetWidth());
        const RenderTexture* intermediate = manager.GetIntermediateSet().textures[0];
        EXPECT_EQ(c.intermediateName, NameOf(intermediate));
        if (intermediate != nullptr)
        {
            EXPECT_EQ(c.intermediateWidth, intermediate->GetWidth());
            EXPECT_EQ(c.intermediateHeight, intermediate->GetHeight());
            // Device textures that only receive copies have no depth of their own.
            EXPECT_EQ(0, set->textures[0]->GetDepthFormat());
        }
        // The result tells whether there was anything to release. A repeated call is therefore
        // allowed and answers false.
        EXPECT_TRUE(manager.ReleaseEyeTextures());
        EXPECT_FALSE(manager.ReleaseEyeTextures());
    }
    EyeTextureManager manager;
    manager.SetRequest(MockSizedRequest(1, 1));
    // This is the upper end of the clamp whose lower end, 0.01, is in the table: 50 becomes 10.
    // Only the stored scale is checked, since 1512 x 10 = 15120 pixels is beyond the 8192 limit
    // set by the fixture.
    manager.CreateEyeTextures(false, 50.0f);
    EXPECT_EQ(10.0f, manager.GetResolutionScale());
}

TEST_F(EyeTextureTest, EachFrameRendersIntoTheSetOfItsIndex)
{
    EyeTextureManager manager;
    manager.SetRenderSettings(kEyeTextureDoubleWide, false, 1);
    EyeTextureRequest request = MockSizedRequest(kEyeTextureDoubleWide, 3);
    request.m_Width = 8;
    request.m_Height = 8;
    manager.SetRequest(request);
    ASSERT_TRUE(manager.CreateEyeTextures(false, 1.0f));
    // Creating the textures does not choose a set. Until SelectFrame has run, the eye query
    // answers null even though all three sets exist.
    EXPECT_EQ(nullptr, manager.GetEyeTexture(0));
    manager.SelectFrame(7);
    // Both eyes share the double-wide texture of set 7 mod 3.
    EXPECT_EQ("RTDeviceEyeTextureDoubleWide1", NameOf(manager.GetEyeTexture(0)));
    EXPECT_EQ(manager.GetEyeTexture(0), manager.GetEyeTexture(1));
    // The eyes are 0 and 1. An index past them gives null and does not fall back to the shared
    // double-wide texture.
    EXPECT_EQ(nullptr, manager.GetEyeTexture(2));
    EXPECT_EQ(uint32_t(kEyeTextureDoubleWide), manager.GetCurrentLayout());
}

// A back end may ask for any number of device sets: each gets its own, and the frame
// index picks among all of them, so the set cameras draw into is the one the back end
// consumes for that frame. A later creation with fewer sets drops the rest.
TEST_F(EyeTextureTest, EveryDeviceSetAskedForIsMadeAndTheFrameIndexPicksAmongAll)
{
    // One manager serves the whole table on purpose: the counts go 12, 12, 9, 2, so the later rows
    // also show that sets left over from a larger request are gone.
    EyeTextureManager manager;
    manager.SetRenderSettings(kEyeTextureDoubleWide, false, 1);
    struct Case
    {
        uint32_t sets, frame;
        const char* texture;
    } cases[] = {
        {12, 9, "RTDeviceEyeTextureDoubleWide9"},
        {12, 23, "RTDeviceEyeTextureDoubleWide11"},
        {9, 8, "RTDeviceEyeTextureDoubleWide8"},
        {2, 5, "RTDeviceEyeTextureDoubleWide1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sets << " sets, frame " << c.frame);
        EyeTextureRequest request = MockSizedRequest(kEyeTextureDoubleWide, c.sets);
        request.m_Width = 8;
        request.m_Height = 8;
        manager.SetRequest(request);
        // The textures of the previous row go before new ones are made. In the first row there is
        // nothing to release, so the result is not checked.
        manager.ReleaseEyeTextures();
        ASSERT_TRUE(manager.CreateEyeTextures(false, 1.0f));
        ASSERT_NE(nullptr, manager.GetDeviceSet(c.sets - 1));
        EXPECT_NE(nullptr, manager.GetDeviceSet(c.sets - 1)->textures[0]);
        // Asking for the set just past the last one pins the exact count. After going from 12 sets
        // to 9, index 9 has to be null although it was in use one row earlier.
        EXPECT_EQ(nullptr, manager.GetDeviceSet(c.sets));
        manager.SelectFrame(c.frame);
        EXPECT_EQ(c.texture, NameOf(manager.GetEyeTexture(0)));
    }
    manager.ReleaseEyeTextures();
}

TEST_F(EyeTextureTest, DepthFormatKeysAndAnUnknownKey)
{
    // Indexed by the back end's key. Keys 0 and 1 both give format 2, the 24 bit buffer; key 2
    // gives 1, the 16 bit one; key 3 gives 0, no depth buffer.
    const int32_t expected[] = {2, 2, 1, 0};
    for (int32_t key = 0; key < 4; ++key)
    {
        EyeTextureManager manager;
        EyeTextureRequest request = {};
        request.m_DepthFormatKey = key;
        manager.SetRequest(request);
        EXPECT_EQ(expected[key], manager.GetDepthBufferFormat()) << key;
    }
    // The capture has to exist before the request is set and queried, because it can count only
    // messages logged during its lifetime. Key 7 is outside the four known ones and ends up at the
    // same format as key 0.
    LogCapture log;
    EyeTextureManager manager;
    EyeTextureRequest request = {};
    request.m_DepthFormatKey = 7;
    manager.SetRequest(request);
    EXPECT_EQ(2, manager.GetDepthBufferFormat());
    EXPECT_EQ(1, log.Count("The assigned VR depth buffer format is invalid.  Defaulting to a 24 bit depth buffer."));
}

TEST_F(EyeTextureTest, ARequestWithoutASizeGetsHalfTheWindowPerEye)
{
    SetScreenManager(new FixedScreen());
    VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
    VRDevice* device = new VRDevice(descriptor);
    SetVRDeviceModule(device);
    // Before VR mode the eye size is the window's, unscaled.
    int32_t width = 0;
    int32_t height = 0;
    device->GetEyeTextureSize(width, height);
    EXPECT_EQ(1920, width);
    EXPECT_EQ(1080, height);
    // The recording back end asks for no eye textures; this one asks for one set.
    descriptor.initialize = [](VRDeviceBackendRecord* record) {
        record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
        record->eyeTextureRequest.m_DeviceSetCount = 1;
        return true;
    };
    device->Shutdown();
    SetVRDeviceModule(nullptr);
    delete device;

    device = new VRDevice(descriptor);
    SetVRDeviceModule(device);
    ASSERT_TRUE(device->Initialize(true));
    // The size worked out from the window is written back into the device's own record, so later
    // readers of the request see it too. The width is split between the eyes, 1920 / 2 = 960,
    // while each eye keeps the full height of 1080.
    EXPECT_EQ(960u, device->GetBackendRecord().eyeTextureRequest.m_Width);
    EXPECT_EQ(1080u, device->GetBackendRecord().eyeTextureRequest.m_Height);
    ASSERT_NE(nullptr, device->GetEyeTextureManager());
    const EyeTextureSet* set = device->GetEyeTextureManager()->GetDeviceSet(0);
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, set->textures[0]);
    EXPECT_EQ(960, set->textures[0]->GetWidth());
    device->Shutdown();
    SetVRDeviceModule(nullptr);
    delete device;
    SetScreenManager(nullptr);
}
} // namespace

TEST_F(EyeTextureTest, LaterDeviceSetsShareTheFirstSetsMultisampledColourAndOnRequestItsDepth)
{
    // A device that resolves multisampled eye textures itself (of the layout's kind)
    // renders each set's texture multisampled: there is no colour surface to share.
    struct Case
    {
        const char* what;
        uint32_t layout;
        int32_t samples;
        uint32_t flags;
        bool resolves2D;
        bool resolvesArrays;
        bool colourShared;
        bool depthShared;
    };
    // Flag value 64 is bit 6, and in these rows it alone decides whether depth is shared, whatever
    // the sample count. Colour is shared only with more than one sample. A double-wide texture
    // counts as 2D, so a device that resolves arrays does not stop its sharing, and in the same
    // way resolving 2D textures does not matter to an array.
    const Case cases[] = {
        {"single-sampled sets keep their own surfaces", kEyeTextureSeparate, 1, 0, false, false, false, false},
        {"multisampled sets share the colour", kEyeTextureSeparate, 4, 0, false, false, true, false},
        {"flag 6 shares the depth too", kEyeTextureSeparate, 4, 64, false, false, true, true},
        {"flag 6 alone shares the depth", kEyeTextureSeparate, 1, 64, false, false, false, true},
        {"a device resolving 2D eyes itself shares no colour", kEyeTextureSeparate, 4, 64, true, false, false, true},
        {"a device resolving arrays itself still shares 2D colour", kEyeTextureDoubleWide, 4, 0, false, true, true, false},
        {"multisampled arrays share the colour", kEyeTextureArray, 4, 0, true, false, true, false},
        {"a device resolving arrays itself shares no array colour", kEyeTextureArray, 4, 0, false, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both caps are written in every row, so no row inherits the previous one's values. The
        // fixture's TearDown resets them after the last row.
        GetGraphicsCaps().hasImplicitResolve2D = c.resolves2D;
        GetGraphicsCaps().hasImplicitResolve2DArray = c.resolvesArrays;
        int made[2][2] = {}; // [one set, three sets][colour, depth]
        // The same request is made twice, with one set and with three, and the number of surfaces
        // is compared. That way the test needs no fixed count of surfaces per set, which differs
        // with layout and samples.
        for (int three = 0; three < 2; ++three)
        {
            // The counters add up over the life of the fixture's device, so they are zeroed before
            // each run and read before the next one starts.
            m_Gfx.colorSurfacesMade = m_Gfx.depthSurfacesMade = 0;
            EyeTextureManager manager;
            manager.SetRenderSettings(c.layout, false, c.samples);
            EyeTextureRequest request = MockSizedRequest(c.layout, three ? 3 : 1, c.flags);
            request.m_Width = 64;
            request.m_Height = 32;
            manager.SetRequest(request);
            ASSERT_TRUE(manager.CreateEyeTextures(false, 1.0f));
            made[three][0] = m_Gfx.colorSurfacesMade;
            made[three][1] = m_Gfx.depthSurfacesMade;
            manager.ReleaseEyeTextures();
        }
        // Counts of zero would let the depth comparison below hold without showing anything, so
        // both kinds of surface must have been made in the run with one set.
        ASSERT_GT(made[0][0], 0);
        ASSERT_GT(made[0][1], 0);
        // Unshared, three sets make three times the surfaces of one; the shared ones
        // are made once.
        EXPECT_EQ(c.colourShared, made[1][0] < 3 * made[0][0]);
        EXPECT_EQ(c.depthShared ? made[0][1] : 3 * made[0][1], made[1][1]);
    }
}

// One kind of set can be made on its own, in the layout given and left uncleared; the
// slot an eye draws into then follows the layout of the set selected.
TEST_F(EyeTextureTest, OneKindOfSetIsMadeAloneUnclearedAndEachEyeFindsItsSlot)
{
    struct Case
    {
        bool deviceSets;
        uint32_t layout;
        // The slot of the set's texture array that the right eye uses. Separate textures have one
        // slot per eye; double-wide and array textures hold both eyes in slot 0.
        int32_t rightSlot;
    } cases[] = {
        {true, kEyeTextureSeparate, 1},
        {true, kEyeTextureDoubleWide, 0},
        {false, kEyeTextureArray, 0},
        {false, kEyeTextureSeparate, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.deviceSets ? "device sets" : "intermediate set") << ", layout " << c.layout);
        m_Gfx.clears.clear();
        EyeTextureManager manager;
        manager.SetRenderSettings(c.layout, false, 1);
        // For the intermediate case flag bit 0 is set, which makes the manager render through an
        // intermediate set. The device case leaves it clear, so the cameras draw straight into the
        // device sets.
        manager.SetRequest(MockSizedRequest(kEyeTextureSeparate | kEyeTextureDoubleWide | kEyeTextureArray, 2, c.deviceSets ? 0u : 1u));
        ASSERT_TRUE(manager.CreateEyeTexturesOfKind(c.layout, c.deviceSets, 1, false));
        // CreateEyeTextures clears what it makes, but this call records no clear at all. Whoever
        // uses it has to clear or fill the textures before their content is read.
        EXPECT_TRUE(m_Gfx.clears.empty());
        EXPECT_EQ(!c.deviceSets, manager.GetIntermediateSet().textures[0] != nullptr);
        if (c.deviceSets)
        {
            ASSERT_NE(nullptr, manager.GetDeviceSet(1));
            EXPECT_NE(nullptr, manager.GetDeviceSet(1)->textures[0]);
            EXPECT_EQ(c.layout, manager.GetDeviceSet(0)->layout);
            // With two sets, frame 1 selects set 1. Choosing a frame other than 0 shows that the
            // eye's texture comes from the selected set and not simply from the first.
            manager.SelectFrame(1);
            EXPECT_EQ(0, manager.GetTextureIndexForEye(0));
            EXPECT_EQ(c.rightSlot, manager.GetTextureIndexForEye(1));
            EXPECT_EQ(manager.GetDeviceSet(1)->textures[c.rightSlot], manager.GetEyeTexture(1));
        }
        else
        {
            // The two kinds do not bring each other along: after making the intermediate set
            // alone, even index 0 of the device sets is empty.
            EXPECT_EQ(nullptr, manager.GetDeviceSet(0)) << "no device set made";
            EXPECT_EQ(c.layout, manager.GetIntermediateSet().layout);
        }
        manager.ReleaseEyeTextures();
    }
}

TEST_F(EyeTextureTest, NewEyeTexturesAreClearedAndTheActiveTargetKept)
{
    for (uint32_t flags : {0u, 1u})
    {
        SCOPED_TRACE(flags == 0 ? "direct" : "through the intermediate set");
        m_Gfx.clears.clear();
        EyeTextureManager manager;
        manager.SetRenderSettings(kEyeTextureSeparate, false, 1);
        manager.SetRequest(MockSizedRequest(kEyeTextureSeparate, 2, flags));
        ASSERT_TRUE(manager.CreateEyeTextures(false, 0.1f));
        // The list is built in the order the clears must come: device set 0 left and right, device
        // set 1 left and right, then the intermediate pair. Because whole vectors are compared, a
        // missing, repeated or reordered clear fails: 4 entries are expected when rendering
        // directly and 6 through the intermediate set.
        std::vector<RenderSurfaceBase*> expected;
        for (uint32_t index = 0; index < 2; ++index)
        {
            // Each slot is dereferenced without a null check, which holds only because the
            // separate layout fills both. A double-wide or array layout would need a check here.
            for (RenderTexture* texture : manager.GetDeviceSet(index)->textures)
                expected.push_back(texture->GetColorSurface());
        }
        if (flags != 0)
        {
            for (RenderTexture* texture : manager.GetIntermediateSet().textures)
                expected.push_back(texture->GetColorSurface());
        }
        std::vector<RenderSurfaceBase*> cleared;
        for (const RecordingGfxDevice::ClearCall& clear : m_Gfx.clears)
        {
            EXPECT_EQ(uint32_t(kGfxClearAll), clear.flags);
            cleared.push_back(clear.target);
        }
        EXPECT_EQ(expected, cleared);
        // Clearing a texture makes it the render target for a moment. If the earlier target were
        // not put back, whatever is drawn next would land in the last eye texture instead of the
        // back buffer.
        EXPECT_EQ(m_Gfx.GetBackBufferColorSurface(), m_Gfx.GetActiveRenderColorSurface(0));
        manager.ReleaseEyeTextures();
    }
}

TEST_F(EyeTextureTest, TheGraphicsDeviceRegistersTheSurfacesOfDeviceSetsByTheirTextures)
{
    // Has to be set before the textures are made: the depth surface gets a texture id of its own
    // only when depth can be sampled, and the depth case below is matched by that id.
    GetGraphicsCaps().canSampleDepthSurfaces = true;
    EyeTextureManager manager;
    manager.SetRenderSettings(kEyeTextureSeparate, false, 1);
    manager.SetRequest(MockSizedRequest(kEyeTextureSeparate, 2, 1));
    ASSERT_TRUE(manager.CreateEyeTextures(true, 0.1f));
    const EyeTextureSet& second = *manager.GetDeviceSet(1);
    ASSERT_NE(0, second.textures[0]->GetSecondaryTextureID());

    // These surfaces carry just a texture id and the mark for colour, which is enough for the
    // manager to find the eye and the set. The depth surface leaves the mark false, and its entry
    // is expected among the depth surfaces.
    RenderSurfaceBase rightColour = {};
    rightColour.textureID = second.textures[1]->GetTextureID();
    rightColour.colorSurface = true;
    RenderSurfaceBase leftDepth = {};
    leftDepth.textureID = second.textures[0]->GetSecondaryTextureID();
    RenderSurfaceBase stranger = {};
    // This id belongs to a texture of the same manager, but to the intermediate set. It has to be
    // refused, because only surfaces of device sets are registered.
    stranger.textureID = manager.GetIntermediateSet().textures[0]->GetTextureID();
    stranger.colorSurface = true;
    struct Case
    {
        RenderSurfaceBase* surface;
        bool found;
        uint32_t eye;
        // Points at the slot inside the set, not at the surface, so it is read after the
        // registration has filled the slot. This is why second is a reference to the manager's set
        // and not a copy.
        RenderSurfaceBase* const* entry;
    };
    const Case cases[] = {
        {&rightColour, true, 1, &second.colorSurfaces[1]},
        {&leftDepth, true, 0, &second.depthSurfaces[0]},
        {&stranger, false, 0, nullptr},
        {nullptr, false, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // The out values start at 9, which is neither a valid eye nor one of the two sets, so a
        // value the manager failed to write cannot pass for a right answer. The third starts false
        // and must become true, since request flag bit 0 is set.
        uint32_t eye = 9, setIndex = 9;
        bool alwaysIntermediate = false;
        EXPECT_EQ(c.found, manager.RegisterDeviceSurface(c.surface, eye, setIndex, alwaysIntermediate));
        uint32_t foundEye = 9, foundSet = 9;
        // The lookup comes after the registration of the same surface and has to give the same eye
        // and set back. For the refused surfaces it must not find anything either.
        EXPECT_EQ(c.found, manager.FindDeviceSurface(c.surface, foundEye, foundSet));
        if (!c.found)
            continue;
        EXPECT_EQ(c.eye, eye);
        EXPECT_EQ(1u, setIndex);
        EXPECT_TRUE(alwaysIntermediate);
        EXPECT_EQ(c.surface, *c.entry);
        EXPECT_EQ(c.eye, foundEye);
        EXPECT_EQ(1u, foundSet);
    }
    // Set 0 recorded nothing.
    const EyeTextureSet& first = *manager.GetDeviceSet(0);
    EXPECT_EQ(nullptr, first.colorSurfaces[1]);
    EXPECT_EQ(nullptr, first.depthSurfaces[0]);
    manager.ReleaseEyeTextures();
}

TEST_F(EyeTextureTest, CopiesFlipByTheRequestTheTexturesFlipAndTheStoredOrientation)
{
    RenderTexture* plain = NewTestObject<RenderTexture>();
    struct Case
    {
        uint32_t flags;
        bool ownTexture; // the manager's device texture, else a plain one that keeps its flip
        bool upright;    // render textures stored in OpenGL's orientation
        bool flip;
    };
    // Flag value 2 is bit 1 of the request. Without it the copy flips exactly when textures are
    // stored upright. With it the manager's own texture flips exactly when they are not, and the
    // plain texture, which still has its projection flip, is not flipped in either case.
    const Case cases[] = {
        {0, true, false, false},
        {0, true, true, true},
        {2, true, false, true},
        {2, true, true, false},
        {2, false, true, false},
        {2, false, false, false},
    };
    for (const Case& c : cases)
    {
        EyeTextureManager manager;
        manager.SetRequest(MockSizedRequest(kEyeTextureSeparate, 1, c.flags));
        ASSERT_TRUE(manager.CreateEyeTextures(false, 0.1f));
        RenderTexture* texture = c.ownTexture ? manager.GetDeviceSet(0)->textures[0] : plain;
        if (c.ownTexture)
        {
            // The manager takes the projection flip off its own textures when request bit 1 is set
            // and leaves it on otherwise. The copy has to make up for that, which is what the last
            // column states.
            EXPECT_EQ(c.flags == 0, (texture->GetFlags() & kRTFlagProjectionFlip) != 0);
        }
        // The orientation is changed after creation and set back before the release, so that only
        // the GetBlitFlip calls see it and the next row creates its textures under the same
        // conditions.
        GetGraphicsCaps().usesOpenGLTextureCoords = c.upright;
        EXPECT_EQ(c.flip, manager.GetBlitFlip(texture)) << c.flags << c.ownTexture << c.upright;
        EXPECT_FALSE(manager.GetBlitFlip(nullptr));
        GetGraphicsCaps().usesOpenGLTextureCoords = false;
        manager.ReleaseEyeTextures();
    }
    DestroyObjectImmediate(plain);
}

namespace
{
// A graphics plug-in that takes over the eye copies while asked to, keeping each event's
// data.
bool s_PluginCopiesEyes = false;
// Each entry holds the event id and a copy of the data. The pointer passed with an event is not
// kept, because nothing here shows that it stays valid after the call.
std::vector<std::pair<int32_t, PluginEyeBlitParams>> s_PluginEyeBlits;
bool EyeBlitQuery(int32_t queryID)
{
    // The answer follows the flag at the moment of the question. The test turns the flag on only
    // after the plug-in is registered and still expects events, so the answer must not be
    // remembered from registration.
    return s_PluginCopiesEyes && queryID == 32;
}
void EyeBlitEvent(int32_t eventID, void* data)
{
    // The plug-in stays registered after its test, so the flag also keeps it quiet elsewhere. It
    // should be on only around the eye copies, since the cast takes the data of whatever event
    // arrives to be eye copy parameters.
    if (s_PluginCopiesEyes)
        s_PluginEyeBlits.emplace_back(eventID, *static_cast<const PluginEyeBlitParams*>(data));
}
} // namespace

TEST_F(EyeTextureTest, APluginThatCopiesTheEyesGetsEventSixWithTheSetsTextureAndLayout)
{
    static int plugin = 0;
    // The static makes the registration happen once per process, even if the test is repeated, and
    // the static integer gives the plug-in an address that stays valid as long.
    static const bool registered = (RegisterRenderingExtension(&plugin, EyeBlitEvent, EyeBlitQuery), true);
    ASSERT_TRUE(registered);
    SetScreenManager(new FixedScreen());
    struct Case
    {
        uint32_t layout;
        int32_t mirrorMode;
        int32_t sourceSlot; // of the device set
        uint32_t rightEyeOnly;
    };
    const Case cases[] = {
        {kEyeTextureSeparate, 3, 1, 0},
        {kEyeTextureSeparate, 2, 1, 1},
        {kEyeTextureDoubleWide, 2, 0, 1},
    };
    for (const Case& c : cases)
    {
        EyeTextureManager manager;
        manager.SetRenderSettings(c.layout, false, 1);
        // Through the intermediate set: the copy names the device set's texture, the
        // mirror the intermediate set's.
        manager.SetRequest(MockSizedRequest(c.layout, 1, 1));
        ASSERT_TRUE(manager.CreateEyeTextures(false, 0.1f));
        manager.SelectFrame(0);
        // The ids are in the order of the two calls below, first the copy and then the mirror, so
        // index i matches event i. The check that they differ matters: with equal ids a mix-up of
        // the two sources would go unnoticed.
        const uint32_t ids[2] = {uint32_t(manager.GetDeviceSet(0)->textures[c.sourceSlot]->GetTextureID()),
            uint32_t(manager.GetIntermediateSet().textures[c.sourceSlot]->GetTextureID())};
        ASSERT_NE(ids[0], ids[1]);
        VRDeviceBackendRecord record = {};
        const Rectf whole{0.0f, 0.0f, 1.0f, 1.0f};
        s_PluginEyeBlits.clear();
        // Without the plug-in asking for them, no events.
        manager.CopyToDeviceTextures(false);
        manager.MirrorEyes(record, c.mirrorMode, false, whole, whole, nullptr);
        EXPECT_TRUE(s_PluginEyeBlits.empty());
        s_PluginCopiesEyes = true;
        manager.CopyToDeviceTextures(false);
        manager.MirrorEyes(record, c.mirrorMode, false, whole, whole, nullptr);
        s_PluginCopiesEyes = false;
        // There is one event per call, not one per eye: even with separate textures the copy and
        // the mirror together give two. The event then names the texture in slot 1, while a
        // double-wide set has only slot 0 to name.
        ASSERT_EQ(2u, s_PluginEyeBlits.size());
        for (size_t i = 0; i < 2; ++i)
        {
            const PluginEyeBlitParams& params = s_PluginEyeBlits[i].second;
            EXPECT_EQ(6, s_PluginEyeBlits[i].first);
            EXPECT_EQ(ids[i], params.sourceTextureID);
            EXPECT_EQ(c.layout, params.layout);
            // The copy never shows one eye only; the mirror does in mode 2.
            EXPECT_EQ(i == 0 ? 0u : c.rightEyeOnly, params.rightEyeOnly);
        }
        manager.ReleaseEyeTextures();
    }
    SetScreenManager(nullptr);
}

// Both functions get everything they decide on as arguments, so this test needs neither the
// fixture nor a graphics device.
TEST(EyeTextureLayoutTest, TheStereoPathAndTheDevicesCapabilitiesDecideLayoutAndSamples)
{
    VREyeTextureCapabilities doubleWide;
    doubleWide.multisampled2D = true;
    VREyeTextureCapabilities arrays = doubleWide;
    arrays.singlePassLayout = 2;
    arrays.textureArrayStereo = true;
    VREyeTextureCapabilities multiview = arrays;
    multiview.singlePassLayout = 3;
    VREyeTextureCapabilities unknown = doubleWide;
    unknown.singlePassLayout = 9;
    struct Case
    {
        const char* what;
        int32_t path;
        uint32_t flags;
        // A reference to one of the local records above, so a change to a record also changes the
        // rows that name it. The multiview record is therefore altered only after the loop.
        const VREyeTextureCapabilities& caps;
        int32_t quality, tierPath;
        uint32_t layout;
        int32_t samples;
    };
    // In the rows, path 0 is multi-pass, 1 single pass and 2 instanced. A quality of 0 still means
    // one sample, and tier paths 2 and 3, deferred and light pre-pass, drop to one sample whatever
    // the quality is. Flag value 4 is bit 2, by which the back end accepts multiview; without it
    // the layout falls back to separate textures.
    const Case cases[] = {
        {"multi-pass", 0, 0, arrays, 4, 1, kEyeTextureSeparate, 4},
        {"single pass, double-wide", 1, 0, doubleWide, 4, 1, kEyeTextureDoubleWide, 4},
        {"single pass into an array", 1, 0, arrays, 2, 1, kEyeTextureArray, 2},
        {"multiview the back end takes", 1, 4, multiview, 4, 1, kEyeTextureArray, 1},
        {"multiview it does not", 1, 0, multiview, 4, 1, kEyeTextureSeparate, 4},
        {"an unknown single-pass layout", 1, 0, unknown, 4, 1, kEyeTextureDoubleWide, 4},
        {"instanced with arrays", 2, 0, arrays, 4, 1, kEyeTextureArray, 4},
        {"instanced without", 2, 0, doubleWide, 4, 1, kEyeTextureSeparate, 4},
        {"no anti-aliasing", 0, 0, doubleWide, 0, 1, kEyeTextureSeparate, 1},
        {"deferred", 0, 0, doubleWide, 4, 2, kEyeTextureSeparate, 1},
        {"light pre-pass", 0, 0, doubleWide, 4, 3, kEyeTextureSeparate, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.layout, VRChooseEyeTextureLayout(c.path, c.flags, c.caps)) << c.what;
        EXPECT_EQ(c.samples, VRChooseEyeTextureSamples(c.path, c.flags, c.quality, c.tierPath, c.caps)) << c.what;
    }
    // Multiview arrays multisample only where arrays do.
    multiview.multisampledArray = true;
    // These are the arguments of the row "multiview the back end takes", which expected 1 sample.
    // The changed capability alone raises it to the quality's 4.
    EXPECT_EQ(4, VRChooseEyeTextureSamples(1, 4, 4, 1, multiview));
}

TEST_F(EyeTextureTest, TheEyeTextureDescriptionFollowsTheLayoutTheFlipAndSRGB)
{
    struct Case
    {
        uint32_t layout;
        uint32_t requestFlags;
        bool srgb;
        int32_t width, volumeDepth, dimension, vrUsage;
        uint32_t flags;
    };
    // At scale 0.5 an eye is 756 x 840, so double-wide is 1512 wide, while the array stays 756
    // wide with a depth of 2. The flag sums are 136 = 128 + 8 and 140 = 128 + 8 + 4, the 4
    // appearing in the sRGB row; 8 lacks the 128 in the row whose request has bit 1 set.
    const Case cases[] = {
        {kEyeTextureSeparate, 0, false, 756, 1, 2, 1, 136},
        {kEyeTextureDoubleWide, 0, true, 1512, 1, 2, 2, 140},
        {kEyeTextureArray, 2, false, 756, 2, 5, 2, 8},
    };
    for (const Case& c : cases)
    {
        EyeTextureManager manager;
        manager.SetRenderSettings(c.layout, c.srgb, 1);
        EyeTextureRequest request = MockSizedRequest(7, 1, c.requestFlags);
        request.m_DepthFormatKey = 2;
        manager.SetRequest(request);
        ASSERT_TRUE(manager.CreateEyeTextures(false, 0.5f));
        RenderTextureDesc desc;
        manager.GetEyeTextureDesc(desc);
        EXPECT_EQ(c.width, desc.width) << c.layout;
        EXPECT_EQ(840, desc.height) << c.layout;
        EXPECT_EQ(c.volumeDepth, desc.volumeDepth) << c.layout;
        EXPECT_EQ(c.dimension, desc.dimension) << c.layout;
        EXPECT_EQ(c.vrUsage, desc.vrUsage) << c.layout;
        EXPECT_EQ(c.flags, desc.flags) << c.layout;
        EXPECT_EQ(1, desc.depthFormat) << "key 2: 16 bits";
        EXPECT_EQ(1, desc.antiAliasing);
        // A negative size divides the scaled request's.
        manager.FillEyeTextureDesc(desc, -2, -4, 9, 0, kEyeTextureSeparate);
        // The layout passed is separate in every row, so the width starts from one eye's 756 even
        // when the manager is double-wide: 756 / 2 = 378 and 840 / 4 = 210.
        EXPECT_EQ(378, desc.width);
        EXPECT_EQ(210, desc.height);
        EXPECT_EQ(9, desc.colorFormat);
        EXPECT_EQ(0, desc.depthFormat);
        manager.ReleaseEyeTextures();
    }
}

namespace
{
// What the camera stacks are told of the eye textures: their dimension (multisampled eyes
// go straight to the device only where the device resolves that dimension), 2D for
// separate textures and before there are any, a 2D array for instanced stereo; and
// whether depth goes with them (request flag bit 5), so that a stack's own eye textures
// get a depth texture to copy from.
TEST_F(EyeTextureTest, WhatTheCameraStacksAreToldOfTheEyeTextures)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    Object* const previousSettings = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    // The initialize hook is a plain function pointer, so its lambda cannot capture the row. These
    // statics carry the row's values into it and have to be set before Initialize runs the hook.
    static int32_t s_Sets;
    static uint32_t s_Flags;
    struct Case
    {
        const char* what;
        int32_t stereoPath;
        int32_t sets;
        uint32_t flags;
        int32_t dimension;
        bool depth;
    };
    // The first row asks for instanced stereo and still expects 2D: with a set count of 0 there is
    // no texture manager, and the path alone does not make the dimension an array. Only the third
    // row, the same path with one set, gives 5.
    const Case cases[] = {
        {"no eye textures", 2, 0, 0, 2, false},
        {"separate textures", 0, 1, 0, 2, false},
        {"an array for instanced stereo", 2, 1, 0, 5, false},
        {"separate textures with depth", 0, 1, 1u << 5, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        settings->m_StereoRenderingPath = c.stereoPath;
        s_Sets = c.sets;
        s_Flags = c.flags;
        VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
        descriptor.initialize = [](VRDeviceBackendRecord* record) {
            record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate | kEyeTextureArray;
            record->eyeTextureRequest.m_Width = 32;
            record->eyeTextureRequest.m_Height = 32;
            record->eyeTextureRequest.m_DeviceSetCount = uint32_t(s_Sets);
            record->eyeTextureRequest.m_RequestFlags = s_Flags;
            return true;
        };
        VRDevice* device = new VRDevice(descriptor);
        SetVRDeviceModule(device);
        ASSERT_TRUE(device->Initialize(true));
        EXPECT_EQ(c.sets != 0, device->GetEyeTextureManager() != nullptr);
        EXPECT_EQ(c.dimension, GetVRDeviceModule()->GetEyeTextureDimension());
        EXPECT_EQ(c.depth, GetVRDeviceModule()->WantsEyeDepth());
        device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete device;
    }
    // The table gets its previous entry back before the settings are destroyed, so it never points
    // to a deleted object.
    GetManagerContext().SetManager(kManagerPlayerSettings, previousSettings);
    DestroyObjectImmediate(settings);
    TakeXRJournal();
}

// The device's own eye texture queries, by the stereo rendering path and what the
// graphics device renders: the single-pass mode, the layout in use, the two eyes'
// textures (either out pointer may be null), the request's flags 5 and 6, and eye depth
// that the device may stop handing over.
TEST_F(EyeTextureTest, TheDevicesEyeTextureQueriesFollowThePathTheCapsAndTheRequest)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    Object* const previousSettings = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    static int32_t s_Sets;
    static uint32_t s_Flags;
    struct Case
    {
        const char* what;
        int32_t stereoPath;
        bool arrays;
        int32_t sets;
        uint32_t flags;
        int32_t singlePassMode;
        uint32_t layout;
        bool flag5;
        bool flag6;
    };
    // The single-pass mode follows the path and the array capability, the layout follows the
    // textures that exist. So the last row keeps mode 1 but has no layout, and instanced stereo
    // without arrays falls back to mode 0 with separate textures. The last two columns repeat bits
    // 5 and 6 of the request.
    const Case cases[] = {
        {"one eye at a time", 0, true, 1, 0, 0, kEyeTextureSeparate, false, false},
        {"single pass, double-wide", 1, true, 1, 1u << 5, 1, kEyeTextureDoubleWide, true, false},
        {"instanced into an array", 2, true, 1, 1u << 6, 2, kEyeTextureArray, false, true},
        {"instanced without arrays", 2, false, 1, (1u << 5) | (1u << 6), 0, kEyeTextureSeparate, true, true},
        {"no eye textures", 1, true, 0, 0, 1, kEyeTextureNone, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        settings->m_StereoRenderingPath = c.stereoPath;
        // Set before the device starts, because the layout is chosen while its textures are made.
        // The fixture's TearDown resets the cap after the last row.
        GetGraphicsCaps().has2DArrayTextures = c.arrays;
        s_Sets = c.sets;
        s_Flags = c.flags;
        VRDeviceDescriptor descriptor = MakeRecordingDescriptor("recorder");
        descriptor.initialize = [](VRDeviceBackendRecord* record) {
            record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate | kEyeTextureDoubleWide | kEyeTextureArray;
            record->eyeTextureRequest.m_Width = 32;
            record->eyeTextureRequest.m_Height = 32;
            record->eyeTextureRequest.m_DeviceSetCount = uint32_t(s_Sets);
            record->eyeTextureRequest.m_RequestFlags = s_Flags;
            return true;
        };
        VRDevice* device = new VRDevice(descriptor);
        SetVRDeviceModule(device);
        ASSERT_TRUE(device->Initialize(true));
        // The hook selects the frame's set. Without it the eye textures would still be null in the
        // rows that have sets, and the comparison with c.sets below would fail.
        PlayerLoopTable[kPlayerLoopHookXRBeforeRender]();
        EXPECT_EQ(c.singlePassMode, device->GetSinglePassStereoMode());
        EXPECT_EQ(c.layout, device->GetEffectiveEyeLayout());
        EXPECT_EQ(c.flag5, device->GetRequestFlag5());
        EXPECT_EQ(c.flag6, device->GetRequestFlag6());
        // Only a non-null marker, never dereferenced. In the row without eye textures the call has
        // to overwrite it with null, which a variable starting at null could not show.
        RenderTexture* const none = reinterpret_cast<RenderTexture*>(&m_Gfx);
        RenderTexture* left = none;
        RenderTexture* right = none;
        device->GetEyeTextures(&left, &right);
        EXPECT_EQ(c.sets != 0, left != nullptr);
        EXPECT_EQ(device->GetEyeTexture(0), left);
        EXPECT_EQ(device->GetEyeTexture(1), right);
        // The marker is put back before each further call. Otherwise the value left by the call
        // before would satisfy the check even if this one wrote nothing.
        right = none;
        device->GetEyeTextures(nullptr, &right);
        EXPECT_EQ(device->GetEyeTexture(1), right);
        left = none;
        device->GetEyeTextures(&left, nullptr);
        EXPECT_EQ(device->GetEyeTexture(0), left);
        // Eye depth goes with the textures only while the device submits it.
        EXPECT_EQ(c.flag5, device->WantsEyeDepth());
        // The answer is the request's bit 5 and the device's own switch together. Turning the
        // switch off silences a request that has the bit, and turning it on again does not create
        // depth for a request without it.
        device->SetSubmitDepth(false);
        EXPECT_FALSE(device->WantsEyeDepth());
        device->SetSubmitDepth(true);
        EXPECT_EQ(c.flag5, device->WantsEyeDepth());
        device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete device;
    }
    GetManagerContext().SetManager(kManagerPlayerSettings, previousSettings);
    DestroyObjectImmediate(settings);
    TakeXRJournal();
}
} // namespace

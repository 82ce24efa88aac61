/*
 * Checks the small helpers that renderers use while drawing: stencil states for mask interaction,
 * stereo texture pairs, and the billboard camera values with their shader keyword. A recording
 * device and a log handler catch what the helpers create, bind or report, so the tests compare
 * those records. The billboard values are tested through the plain set-up function and through a
 * scope that must put back what it found. The device, the log handler and the keyword registry are
 * shared state: the first two are detached again by their tests, and the registry is filled up in
 * a child process only.
 */
#include "Runtime/renderers/RendererDrawingUtilities.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Keeps the stencil descriptions it is asked for and what is bound.
class StencilRecordingDevice : public NullGfxDevice
{
public:
    // The description is recorded before the null device makes the state, whose result goes back
    // to the caller as usual.
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override
    {
        created.push_back(state);
        return NullGfxDevice::CreateStencilState(state);
    }
    // Remembers the call without passing it on. The reference starts at -1, so a check for 1
    // cannot succeed before something was bound.
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        bound = state;
        boundReference = reference;
    }
    std::vector<GfxStencilState> created;
    const DeviceStencilState* bound = nullptr;
    int32_t boundReference = -1;
};

std::vector<std::string> s_UtilityMessages;

void CollectUtilityMessage(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    std::string text = message.c_str();
    // One trailing newline is dropped so that tests can compare exact texts. The test for empty
    // comes first because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    s_UtilityMessages.push_back(text);
}

TEST(RendererDrawingUtilitiesTest, MaskInteractionStencilStates)
{
    StencilRecordingDevice device;
    SetGfxDeviceForThread(&device);
    struct Case
    {
        int32_t interaction;
        bool made;
        uint8_t enabled, readMask, writeMask, compare;
    };
    // Interactions 1 and 2 differ in the compare function alone. Both have a write mask of 0, so
    // drawing with them tests the stencil but cannot change it. Values on either side of the range
    // 0 to 2 give null, and the device must not be asked for a state.
    const Case cases[] = {
        {0, true, 0, 255, 255, 8},
        {1, true, 1, 255, 0, 4},
        {2, true, 1, 255, 0, 5},
        {3, false, 0, 0, 0, 0},
        {-1, false, 0, 0, 0, 0},
    };
    for (const Case& test : cases)
    {
        device.created.clear();
        const DeviceStencilState* state = CreateMaskInteractionStencilState(test.interaction);
        EXPECT_EQ(test.made, state != nullptr) << test.interaction;
        // This stops the test on a mismatch, since the first entry is read below.
        ASSERT_EQ(test.made ? 1u : 0u, device.created.size()) << test.interaction;
        if (!test.made)
            continue;
        const GfxStencilState& made = device.created[0];
        EXPECT_EQ(test.enabled, made.stencilEnable);
        EXPECT_EQ(test.readMask, made.readMask);
        EXPECT_EQ(test.writeMask, made.writeMask);
        for (const GfxStencilFaceDesc& face : {made.front, made.back})
        {
            EXPECT_EQ(test.compare, face.func) << test.interaction;
            EXPECT_EQ(0, face.pass);
            EXPECT_EQ(0, face.fail);
            EXPECT_EQ(0, face.zFail);
        }
        // Binding goes through the device's own helper, which must supply reference 1 by itself
        // and end in the recording override.
        device.SetMaskInteractionStencilState(state);
        EXPECT_EQ(state, device.bound);
        EXPECT_EQ(1, device.boundReference);
    }
    // The device is a local of this test, so the thread must let go of it before it is destroyed.
    SetGfxDeviceForThread(nullptr);
}

TEST(RendererDrawingUtilitiesTest, StereoPairsRefuseASecondAllocationAndReportAnEmptyCheckedRelease)
{
    s_UtilityMessages.clear();
    SetLogMessageHandler(&CollectUtilityMessage);
    StereoRenderTexture pair;
    EXPECT_TRUE(pair.IsEmpty());
    RenderTextureDesc desc;
    pair.Allocate(desc);
    EXPECT_TRUE(pair.IsAllocated());
    // The second allocation is refused with a message and leaves the pair allocated; the single
    // Release that follows is enough to empty it.
    pair.Allocate(desc);
    pair.Release();
    EXPECT_FALSE(pair.IsAllocated());
    // Release on an empty pair is silent, while ReleaseChecked logs. That is why three calls on a
    // pair in the wrong state lead to two messages.
    pair.Release();
    pair.ReleaseChecked();
    RemoveLogMessageHandler(&CollectUtilityMessage);
    EXPECT_EQ((std::vector<std::string>{"StereoRenderTexture already allocated.",
                  "Can't release a temp StereoRenderTexture that is not allocated."}),
        s_UtilityMessages);
}

TEST(RendererDrawingUtilitiesTest, BillboardCameraBasisAndKeyword)
{
    ShaderKeywordSet keywords;
    keywords.Reset();
    BillboardCameraParams params;
    SetupBillboardCameraParams(keywords, params, true, Matrix4x4f::identity, Vector3f(1, 2, 3));
    const int keyword = GetShaderKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
    EXPECT_TRUE(keywords.IsEnabled(keyword));
    EXPECT_EQ(1, params.changed);
    // Row 2 of the identity is +z: tangent -x, normal +z, angle pi / 2.
    EXPECT_FLOAT_EQ(-1.0f, params.tangent.x);
    EXPECT_FLOAT_EQ(0.0f, params.tangent.w);
    EXPECT_FLOAT_EQ(1.0f, params.normal.z);
    EXPECT_FLOAT_EQ(float(M_PI / 2), params.cameraParams.w);
    // The camera position (1, 2, 3) goes into x, y and z, next to the angle in w.
    EXPECT_FLOAT_EQ(3.0f, params.cameraParams.z);

    // Looking straight down: the tangent is the camera's x axis.
    Matrix4x4f down = Matrix4x4f::identity;
    // The four writes make a quarter turn about x. Row 2 is then purely vertical, so a tangent
    // taken from its horizontal part would have no length and another source is needed.
    down.Get(1, 1) = 0.0f;
    down.Get(1, 2) = 1.0f;
    down.Get(2, 1) = -1.0f;
    down.Get(2, 2) = 0.0f;
    SetupBillboardCameraParams(keywords, params, false, down, Vector3f(0, 0, 0));
    // Passing false must clear the keyword that the first call switched on in the same set.
    EXPECT_FALSE(keywords.IsEnabled(keyword));
    EXPECT_FLOAT_EQ(1.0f, params.tangent.x);
    // The upper bound is two pi: the angle is kept within one full turn and not negative.
    EXPECT_GE(params.cameraParams.w, 0.0f);
    EXPECT_LT(params.cameraParams.w, 6.2831855f);
}

namespace
{
// Runs in the child process and reports through its exit code: 1 when the set-up switched a
// keyword, 2 when the scope did, 3 when the output could not be redirected. A normal return means
// that both left the set alone.
void SwitchTheBillboardKeywordInAFullRegistry()
{
    // The full registry's message lists every name: not wanted in the test's output.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        _exit(3);
    CleanupShaderKeywordRegistry();
    InitShaderKeywordRegistry();
    // Registers new names until the registry answers with a negative index. The billboard name is
    // not asked for before that, so it finds no room.
    for (int i = 0; GetShaderKeywordIndex(("QUARN_TEST_FILL_" + std::to_string(i)).c_str()) >= 0; ++i)
    {
    }
    ShaderKeywordSet keywords;
    BillboardCameraParams params;
    SetupBillboardCameraParams(keywords, params, true, Matrix4x4f::identity, Vector3f(1, 2, 3));
    if (!keywords.IsEmpty())
        _exit(1);
    // Bit 63 of word 3 is keyword 3 * 64 + 63 = 255, the one that -1 & 255 would reach. It is set
    // when the scope starts and cleared inside it, so a scope that took -1 for a real index would
    // remember it as on and switch it back on at the end.
    keywords.words[3] = uint64_t(1) << 63;
    BuiltinShaderParamValues values;
    values.Reset();
    {
        BillboardViewStateScope scope(keywords, values);
        scope.SetUp(true, Matrix4x4f::identity, Vector3f(0, 4, 0));
        keywords.words[3] = 0;
    }
    if (!keywords.IsEmpty())
        _exit(2);
}
} // namespace

// A registry that has no room for the billboard keyword answers -1 for it: neither the
// set-up nor the view scope may then switch another keyword (the set masks the index,
// so -1 was bit 255). Run in a child: the registry is made again and filled there.
TEST(RendererDrawingUtilitiesDeathTest, AFullKeywordRegistrySwitchesNoKeywordForTheBillboard)
{
    // In this style the child runs the test program afresh up to this statement, instead of going
    // on from a forked copy of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        SwitchTheBillboardKeywordInAFullRegistry();
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

TEST(RendererDrawingUtilitiesTest, TheBillboardViewScopeSetsAViewAndPutsBackWhatItFound)
{
    const int keyword = GetShaderKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
    for (const bool keywordBefore : {false, true})
    {
        SCOPED_TRACE(keywordBefore ? "keyword set before" : "keyword clear before");
        ShaderKeywordSet keywords;
        if (keywordBefore)
            keywords.Enable(keyword);
        BuiltinShaderParamValues values;
        values.Reset();
        // Twelve different numbers, so that a swapped vector or component shows up in the
        // comparison at the end.
        values.SetVector(kBuiltinVectorBillboardNormal, 1, 2, 3, 4);
        values.SetVector(kBuiltinVectorBillboardTangent, 5, 6, 7, 8);
        values.SetVector(kBuiltinVectorBillboardCameraParams, 9, 10, 11, 12);
        {
            // Without a set-up the scope writes nothing, not even the changed flag.
            values.changed = false;
            BillboardViewStateScope unused(keywords, values);
        }
        EXPECT_FALSE(values.changed);
        {
            // A point light's cube face: keyword on, identity view, the light's position.
            BillboardViewStateScope scope(keywords, values);
            // The scope is given the opposite of the earlier keyword state, so in both passes it
            // has something to switch and something to restore.
            scope.SetUp(!keywordBefore, Matrix4x4f::identity, Vector3f(0, 4, 0));
            EXPECT_EQ(!keywordBefore, keywords.IsEnabled(keyword));
            EXPECT_TRUE(values.changed);
            EXPECT_FLOAT_EQ(-1.0f, values.vectors[kBuiltinVectorBillboardTangent][0]);
            EXPECT_FLOAT_EQ(1.0f, values.vectors[kBuiltinVectorBillboardNormal][2]);
            EXPECT_FLOAT_EQ(0.0f, values.vectors[kBuiltinVectorBillboardNormal][3]);
            EXPECT_FLOAT_EQ(4.0f, values.vectors[kBuiltinVectorBillboardCameraParams][1]);
            EXPECT_FLOAT_EQ(float(M_PI / 2), values.vectors[kBuiltinVectorBillboardCameraParams][3]);
            // Cleared here so that the check after the block sees the flag raised by the
            // restoring, not the one left by SetUp.
            values.changed = false;
        }
        EXPECT_TRUE(values.changed);
        EXPECT_EQ(keywordBefore, keywords.IsEnabled(keyword));
        const float expected[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
        // The order has to match the rows of the expected values: normal, tangent, camera
        // parameters.
        const int32_t slots[3] = {kBuiltinVectorBillboardNormal, kBuiltinVectorBillboardTangent, kBuiltinVectorBillboardCameraParams};
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(expected[i][c], values.vectors[slots[i]][c]) << i << "," << c;
    }
}

TEST(RendererDrawingUtilitiesTest, ColorGamutIsSRGB)
{
    EXPECT_EQ(0, GetActiveColorGamut());
}
}

// The device's stereo state block (its buffer images, the uploads and draws it hands
// its client, eye switching, save and restore) and the fixed-depth matrix stack.

#include "Runtime/GfxDevice/DeviceStateBlock.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Adjusts projections visibly (doubles them) and reports scissoring as asked.
class StereoTestDevice : public NullGfxDevice
{
public:
    // Doubling a float brings in no rounding, so the tests can compare matrices that went through
    // it with exact equality. Both flags are ignored, so the result does not depend on what the
    // block passes for them.
    void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool, bool) const override
    {
        for (int i = 0; i < 16; ++i)
            matrix[i] *= 2.0f;
    }
    bool IsScissorEnabled() const override { return scissor; }
    bool scissor = false;
};

// Every client call as one line of text.
class RecordingStereoClient : public StereoStateClient
{
public:
    // Of a rectangle only x goes into the text. Where it matters whose rectangle arrived, the
    // tests give the eyes different values, such as viewports 10 and 11 and scissors 20 and 21.
    void SetEyeViewport(const RectInt& rect) override { Add("viewport " + std::to_string(rect.x)); }
    void OnScissorRectsChanged(const RectInt rects[2]) override
    {
        Add("scissors " + std::to_string(rects[0].x) + " " + std::to_string(rects[1].x));
    }
    void SetEyeScissor(const RectInt& rect) override { Add("scissor " + std::to_string(rect.x)); }
    void SetActiveEye(int eye, bool switching) override { Add("eye " + std::to_string(eye) + (switching ? " switch" : "")); }
    void ReservedStereoOperation() override { Add("reserved"); }
    // Keeps a copy of the image so that a test can compare it after the call. The next
    // whole-buffer upload overwrites it, and uploads of single matrices or vectors do not change
    // it.
    void UploadBuffer(int buffer, const StereoGlobalsImage& image) override
    {
        Add("buffer " + std::to_string(buffer));
        lastBuffer = image;
    }
    void UploadMatrix(int buffer, uint32_t offset, const Matrix4x4f& matrix) override
    {
        Add("matrix " + std::to_string(buffer) + " " + std::to_string(offset));
        matrices.push_back(matrix);
    }
    void UploadVector(int buffer, uint32_t offset, const float value[4]) override
    {
        Add("vector " + std::to_string(buffer) + " " + std::to_string(offset));
        // The size is that of the member array, 16 bytes. The parameter is a pointer in spite of
        // its [4], so its own sizeof would be the size of a pointer.
        memcpy(lastVector, value, sizeof(lastVector));
    }
    // The arguments are dropped. The flag alone tells the draw of mode 2, "draw 1", from those of
    // modes 0, 1 and 3, "draw 0".
    void Draw(const StereoDrawArguments&, uint8_t flag) override { Add("draw " + std::to_string(flag)); }

    void Add(const std::string& call) { calls.push_back(call); }
    std::vector<std::string> calls;
    std::vector<Matrix4x4f> matrices;
    StereoGlobalsImage lastBuffer{};
    float lastVector[4] = {};
};

// Sixteen consecutive values make a transposed or shifted copy differ from the source. Starting at
// 1 gives 1 to 16, none of them zero, so the matrix also differs from the zeros of an unused
// image.
Matrix4x4f NumberedMatrix(float first)
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = first + float(i);
    return Matrix4x4f(values);
}

// Translations keep the expected results exact: the inverse of (1, 2, 3) is (-1, -2, -3), and a
// product of two translations adds their offsets.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.SetPosition(Vector3f(x, y, z));
    return m;
}

// Compares element by element as floats, without a tolerance. Zero and minus zero count as equal,
// which memcmp would tell apart, and a NaN in either matrix makes the result false.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Reads 64 bytes, sixteen floats, at a byte offset into the image. With images of 1088 bytes the
// offset may be at most 1024.
Matrix4x4f ImageMatrix(const DeviceStateBlock& block, int image, uint32_t offset)
{
    Matrix4x4f m;
    memcpy(m.GetPtr(), block.GetBufferImage(image).bytes + offset, 64);
    return m;
}

RectInt RectAt(int x)
{
    RectInt rect;
    rect.x = x;
    return rect;
}

// A graphics plug-in's query entry: records the ids it is asked and answers as set.
// The extension list only grows, so it is registered once a process (again after a
// test made the runtime's tables anew) and answers false outside its test.
int s_StereoPlugin;
bool s_StereoPluginAnswer = false;
std::vector<int32_t> s_StereoPluginQueries;

bool StereoPluginQuery(int32_t queryID)
{
    s_StereoPluginQueries.push_back(queryID);
    return s_StereoPluginAnswer;
}

void RegisterStereoPlugin()
{
    // The address of s_StereoPlugin is the key the entries are searched for; the integer's value
    // is never read. Registering without this search would add a second entry, and one draw could
    // then record its query twice.
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    for (size_t i = 0; i < count; ++i)
        if (entries[i].plugin == &s_StereoPlugin)
            return;
    RegisterRenderingExtension(&s_StereoPlugin, nullptr, StereoPluginQuery);
}

class DeviceStateBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetRealGfxDevice(&device);
        block.Initialize(&client, &device);
        // Drops whatever Initialize sent to the client, so that a test sees only the calls it
        // causes itself and can check for an empty list.
        client.calls.clear();
    }
    // The registry holds a plain pointer to a member of this fixture, so it is cleared before the
    // fixture is destroyed.
    void TearDown() override { SetRealGfxDevice(nullptr); }

    StereoTestDevice device;
    RecordingStereoClient client;
    DeviceStateBlock block;
};
}

TEST_F(DeviceStateBlockTest, BufferImagesHaveTheBuiltInBuffersLayout)
{
    EXPECT_EQ(sizeof(StereoGlobalsImage), 1088u);
    EXPECT_STREQ(StereoGlobals::kBufferName, "QuarnStereoGlobals");
    EXPECT_STREQ(StereoGlobals::kLeftRightBufferName, "QuarnStereoGlobals_LeftRight");

    // Each kind lands at its offset, eye 1 one matrix further, eye 2 in image 0.
    struct Case
    {
        int kind;
        uint32_t offset;
    };
    // A kind takes two matrices of 64 bytes, one per eye, so the kinds listed here lie 128 bytes
    // apart from 512 to 896. The camera-to-world matrix of eye 1 is therefore at 896 + 64 = 960.
    const Case cases[] = {{kStereoMatrixWorldToCamera, 768}, {kStereoMatrixCameraToWorld, 896}, {kStereoMatrixCameraProjection, 512},
        {kStereoMatrixCameraInvProjection, 640}};
    for (const Case& c : cases)
    {
        for (int eye : {0, 1, 2})
        {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " eye " << eye);
            client.calls.clear();
            // The start value changes with the kind and the eye, so a matrix left over from an
            // earlier round cannot pass for the one just set.
            const Matrix4x4f m = NumberedMatrix(float(c.kind * 10 + eye));
            block.SetStereoMatrix(eye, c.kind, m);
            // Eye 2 stands for both eyes and goes to image 0, at the offset of eye 0; eyes 0 and 1
            // share image 1.
            const int buffer = eye == 2 ? 0 : 1;
            const uint32_t offset = c.offset + (eye == 1 ? 64 : 0);
            ASSERT_FALSE(client.calls.empty());
            // Only the first call is compared, because the camera-to-world kind sends a vector
            // after its matrix.
            EXPECT_EQ(client.calls[0], "matrix " + std::to_string(buffer) + " " + std::to_string(offset));
            EXPECT_TRUE(SameMatrix(ImageMatrix(block, buffer, offset), m));
            Matrix4x4f out;
            block.GetStereoMatrix(eye, c.kind, out);
            EXPECT_TRUE(SameMatrix(out, m));
        }
    }
    // The camera-to-world matrix also gives the eye's camera position, w = 1.
    client.calls.clear();
    block.SetStereoMatrix(1, kStereoMatrixCameraToWorld, Translation(3, 4, 5));
    // The vector is the last upload of the set, so it is looked for at the end of the list and not
    // at the front.
    EXPECT_EQ(client.calls.back(), "vector 1 1040");
    const float expected[4] = {3, 4, 5, 1};
    EXPECT_EQ(memcmp(client.lastVector, expected, 16), 0);
    EXPECT_EQ(memcmp(block.GetBufferImage(1).bytes + 1040, expected, 16), 0);
}

TEST_F(DeviceStateBlockTest, AViewUploadsItsInverseAndTheViewProjection)
{
    const Matrix4x4f projection = NumberedMatrix(1);
    // The projection has to be there before the view is set, since setting the view multiplies the
    // two. Its calls are then cleared, so that the list holds only what the view causes.
    block.SetStereoMatrix(1, kStereoMatrixProjection, projection);
    client.calls.clear();
    client.matrices.clear();
    const Matrix4x4f view = Translation(1, 2, 3);
    block.SetStereoMatrix(1, kStereoMatrixView, view);

    // The device-side view-projection uses the device-adjusted projection.
    Matrix4x4f adjusted = projection;
    // Runs the same override the block uses, so the expectation holds the doubled projection, 2 to
    // 32 in place of 1 to 16.
    device.CalculateDeviceProjectionMatrix(adjusted, true, false);
    EXPECT_TRUE(SameMatrix(block.GetEyeMatrix(DeviceStateBlock::kEyeView, 1), view));
    EXPECT_TRUE(SameMatrix(block.GetEyeMatrix(DeviceStateBlock::kEyeViewProjection, 1), adjusted * view));
    // The last three uploads: view, inverse view and view-projection of eye 1.
    ASSERT_GE(client.calls.size(), 3u);
    const std::vector<std::string> last(client.calls.end() - 3, client.calls.end());
    // All three offsets are the second halves of their pairs: 128 + 64 for the view, 256 + 64 for
    // its inverse and 384 + 64 for the view-projection. The order is part of the check.
    EXPECT_EQ(last, (std::vector<std::string>{"matrix 1 192", "matrix 1 320", "matrix 1 448"}));
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 320), Translation(-1, -2, -3)));
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 448), adjusted * view));
    // Eye 0 is untouched.
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 128), Matrix4x4f(std::vector<float>(16, 0.0f).data())));

    // The projection reads back as passed in, not as the device adjusted it.
    Matrix4x4f out;
    // Two forms of the projection are kept. The one passed in is handed back to the caller, while
    // the device form goes into the image, at offset 64 for eye 1, and into the view-projection.
    block.GetStereoMatrix(1, kStereoMatrixProjection, out);
    EXPECT_TRUE(SameMatrix(out, projection));
    EXPECT_TRUE(SameMatrix(block.GetEyeMatrix(DeviceStateBlock::kEyeDeviceProjection, 1), adjusted));
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 64), adjusted));
}

TEST_F(DeviceStateBlockTest, SinglePassStereoGivesBothEyesTheSharedView)
{
    for (bool singlePass : {false, true})
    {
        SCOPED_TRACE(singlePass);
        // A new block for each round, so that a right-eye view set in one round cannot show up in
        // the other.
        DeviceStateBlock fresh;
        fresh.Initialize(&client, &device);
        fresh.SetSinglePassStereo(singlePass);
        const Matrix4x4f view = Translation(7, 0, 0);
        fresh.SetStereoMatrix(2, kStereoMatrixView, view);
        Matrix4x4f left, right;
        fresh.GetStereoMatrix(0, kStereoMatrixView, left);
        fresh.GetStereoMatrix(1, kStereoMatrixView, right);
        EXPECT_TRUE(SameMatrix(left, view));
        // Compares two booleans, so it checks both ways: with single-pass stereo the right eye has
        // the view, and without it the right eye must not have it.
        EXPECT_EQ(SameMatrix(right, view), singlePass);
        EXPECT_TRUE(SameMatrix(ImageMatrix(fresh, 0, 128), view));
        // The other kinds set for both eyes leave the eyes' views alone.
        for (int kind : {int(kStereoMatrixProjection), int(kStereoMatrixWorldToCamera), int(kStereoMatrixCameraToWorld),
                 int(kStereoMatrixCameraProjection), int(kStereoMatrixCameraInvProjection)})
        {
            SCOPED_TRACE(kind);
            // This translation differs from the view's (7, 0, 0), so a kind that wrote into the
            // eyes' views would be noticed.
            fresh.SetStereoMatrix(2, kind, Translation(0, 3, 0));
            fresh.GetStereoMatrix(0, kStereoMatrixView, left);
            fresh.GetStereoMatrix(1, kStereoMatrixView, right);
            EXPECT_TRUE(SameMatrix(left, view));
            EXPECT_EQ(SameMatrix(right, view), singlePass);
        }
    }
}

TEST_F(DeviceStateBlockTest, UnsupportedKindsAreLoggedAndChangeNothing)
{
    LogCapture capture;
    // The output starts with known values, which shows that a refused get leaves the caller's
    // matrix as it was.
    Matrix4x4f out = NumberedMatrix(5);
    block.GetStereoMatrix(0, 2, out);
    EXPECT_EQ(capture.Count("Trying to get an unsupported stereo matrix."), 1);
    EXPECT_TRUE(SameMatrix(out, NumberedMatrix(5)));

    // Each of the four kinds logs both messages, hence a count of 4 for each. The list includes
    // one value below zero, which must not be used as an index.
    for (int kind : {3, 2, 18, -1})
        block.SetStereoMatrix(0, kind, NumberedMatrix(1));
    EXPECT_EQ(capture.Count("Trying to set an unsupported stereo matrix."), 4);
    EXPECT_EQ(capture.Count("Invalid param to SetStereoMatrix()"), 4);
    EXPECT_TRUE(client.calls.empty());
    block.GetStereoMatrix(0, kStereoMatrixViewProjection, out);
    EXPECT_TRUE(SameMatrix(out, Matrix4x4f(std::vector<float>(16, 0.0f).data())));
}

TEST_F(DeviceStateBlockTest, ViewportsAndScissorsGoToTheClientForTheCurrentEye)
{
    // Applied at once only undeferred, in stereo mode 1 and for the current eye (2).
    struct Case
    {
        int mode, eye;
        bool defer, applied;
    };
    // The first row meets all three conditions and each row after it breaks just one: the
    // deferral, the mode, then the eye. The rectangle is stored in every case, which the getter
    // shows.
    const Case cases[] = {{1, 2, false, true}, {1, 2, true, false}, {0, 2, false, false}, {1, 0, false, false}};
    for (const Case& c : cases)
    {
        device.SetSinglePassStereo(c.mode);
        client.calls.clear();
        block.SetStereoViewport(c.eye, RectAt(40), c.defer);
        EXPECT_EQ(!client.calls.empty(), c.applied) << c.mode << " " << c.eye << " " << c.defer;
        EXPECT_EQ(block.GetStereoViewport(c.eye).x, 40);
    }
    device.SetSinglePassStereo(0);
    // Deferred, so that the rectangles are stored for the eyes without a client call; the switches
    // below then send them.
    block.SetStereoViewport(1, RectAt(11), true);
    block.SetStereoViewport(0, RectAt(10), true);

    client.calls.clear();
    const RectInt scissors[2] = {RectAt(20), RectAt(21)};
    // The pair goes out first, then the rectangle of the current eye. The current eye is still 2
    // here, for which the left rectangle, x = 20, is used.
    block.SetStereoScissorRects(scissors);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"scissors 20 21", "scissor 20"}));

    // From eye 2 the switch selects eye 0, then alternates; the scissor follows only
    // while scissoring is on.
    struct Switch
    {
        bool scissor;
        std::vector<std::string> calls;
    };
    const Switch switches[] = {
        {false, {"viewport 10", "eye 0 switch"}},
        {true, {"viewport 11", "scissor 21", "eye 1 switch"}},
    };
    // The two rounds use one block, so the eye carries over: 2 becomes 0 in the first round and 0
    // becomes 1 in the second.
    int expectedEye = 0;
    for (const Switch& s : switches)
    {
        device.scissor = s.scissor;
        client.calls.clear();
        block.SwitchEye();
        EXPECT_EQ(block.GetCurrentEye(), expectedEye);
        EXPECT_EQ(client.calls, s.calls);
        expectedEye = 1;
    }
}

TEST_F(DeviceStateBlockTest, StereoDrawsFollowTheModeAndTheActiveEyes)
{
    struct Case
    {
        int mode, mask;
        std::vector<std::string> calls;
    };
    // The rows with mode 1 vary the mask. Eye 2 counts as bit 1, so mask 2 draws without a switch.
    // Mask 1 lacks that bit, so the block first switches to eye 0 and then draws once. Mask 0
    // draws nothing.
    const Case cases[] = {
        {0, 3, {"draw 0"}},
        {3, 3, {"draw 0"}},
        {2, 3, {"draw 1"}},
        {5, 3, {}},
        // From eye 2 (bit 1): draw, switch to eye 0, draw.
        {1, 3, {"draw 0", "viewport 0", "eye 0 switch", "draw 0"}},
        {1, 2, {"draw 0"}},
        {1, 1, {"viewport 0", "eye 0 switch", "draw 0"}},
        {1, 0, {}},
    };
    StereoDrawArguments arguments;
    for (const Case& c : cases)
    {
        // Drawing in mode 1 can leave the block on another eye, so each case takes a new block,
        // which starts at eye 2.
        DeviceStateBlock fresh;
        fresh.Initialize(&client, &device);
        // The mode and the mask are set after Initialize because Initialize sets the device's eye
        // mask to 3 and would undo the case's mask.
        device.SetSinglePassStereo(c.mode);
        device.SetStereoEyeMask(c.mask);
        client.calls.clear();
        fresh.DrawStereo(arguments);
        EXPECT_EQ(client.calls, c.calls) << c.mode << " " << c.mask;
    }
    device.SetSinglePassStereo(0);
}

// With both eyes active in one-pass-per-eye mode the graphics plug-ins are asked query 8;
// one answering true takes both eyes in a single draw. Other masks ask nothing.
TEST_F(DeviceStateBlockTest, AGraphicsPluginCanTakeBothEyesInOneDraw)
{
    RegisterStereoPlugin();
    // The third row has a plug-in that would answer true, yet no query is recorded: with a single
    // active eye there is no second draw to save.
    const struct
    {
        int mask;
        bool answer;
        std::vector<int32_t> queries;
        std::vector<std::string> calls;
    } cases[] = {
        {3, true, {8}, {"draw 0"}},
        {3, false, {8}, {"draw 0", "viewport 0", "eye 0 switch", "draw 0"}},
        {2, true, {}, {"draw 0"}},
    };
    StereoDrawArguments arguments;
    for (const auto& c : cases)
    {
        DeviceStateBlock fresh;
        fresh.Initialize(&client, &device);
        device.SetSinglePassStereo(1);
        device.SetStereoEyeMask(c.mask);
        s_StereoPluginAnswer = c.answer;
        s_StereoPluginQueries.clear();
        client.calls.clear();
        fresh.DrawStereo(arguments);
        EXPECT_EQ(c.calls, client.calls) << c.mask << " " << c.answer;
        EXPECT_EQ(c.queries, s_StereoPluginQueries) << c.mask << " " << c.answer;
    }
    // The registration outlives this test. Left at true, the answer would take away the second
    // draw that StereoDrawsFollowTheModeAndTheActiveEyes expects for mode 1 with mask 3.
    s_StereoPluginAnswer = false;
    device.SetSinglePassStereo(0);
}

TEST_F(DeviceStateBlockTest, SaveAndRestoreCopyImageOne)
{
    // Without a save the saved copy is what Reset left: zeros.
    block.SetStereoMatrix(0, kStereoMatrixWorldToCamera, NumberedMatrix(1));
    // A restore without a save is carried out all the same: the non-zero matrix just set is
    // replaced by zeros, in image 1 and in the upload.
    block.RestoreBuiltinParameters();
    EXPECT_EQ(client.calls.back(), "buffer 1");
    const StereoGlobalsImage zero{};
    EXPECT_EQ(memcmp(&client.lastBuffer, &zero, sizeof(zero)), 0);
    EXPECT_EQ(memcmp(&block.GetBufferImage(1), &zero, sizeof(zero)), 0);

    block.SetStereoMatrix(0, kStereoMatrixWorldToCamera, NumberedMatrix(1));
    block.SaveBuiltinParameters();
    EXPECT_TRUE(block.HasSavedBuiltinParameters());
    // Overwrites the saved values, 1 to 16, with 50 to 65, so that the restore has something to
    // bring back. The restore also uses up the save, so the flag is false afterwards.
    block.SetStereoMatrix(0, kStereoMatrixWorldToCamera, NumberedMatrix(50));
    block.RestoreBuiltinParameters();
    EXPECT_FALSE(block.HasSavedBuiltinParameters());
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 768), NumberedMatrix(1)));
    // Reads the same matrix out of the uploaded image, to show that the client received the
    // restored content and not the one from before.
    EXPECT_TRUE(SameMatrix(ImageMatrix(block, 1, 768), [&] {
        Matrix4x4f m;
        memcpy(m.GetPtr(), client.lastBuffer.bytes + 768, 64);
        return m;
    }()));
}

TEST_F(DeviceStateBlockTest, ResetInitializeAndCopyKeepTheirShares)
{
    // These four calls move the block away from its starting state: a view for eye 1, a viewport
    // at x = 5, current eye 0 instead of 2, and a save. The checks below tell by them what is
    // copied, reset or kept.
    block.SetStereoMatrix(1, kStereoMatrixView, Translation(1, 0, 0));
    block.SetStereoViewport(1, RectAt(5), true);
    block.SwitchEye();
    block.SaveBuiltinParameters();

    DeviceStateBlock copy;
    // Gives the copy a viewport of its own. It still reads 9 and not 5 after CopyFrom, so the
    // viewports are not among the copied state.
    copy.SetStereoViewport(1, RectAt(9), true);
    copy.CopyFrom(block);
    EXPECT_EQ(copy.GetClient(), &client);
    EXPECT_EQ(copy.GetCurrentEye(), 0);
    EXPECT_TRUE(copy.HasSavedBuiltinParameters());
    EXPECT_EQ(copy.GetStereoViewport(1).x, 9);
    EXPECT_EQ(memcmp(&copy.GetBufferImage(1), &block.GetBufferImage(1), sizeof(StereoGlobalsImage)), 0);

    // Reset puts back the client, the viewports and the images, but the current eye, the mark of a
    // save and the eyes' matrices stay. The view of eye 1 is thus still readable while image 1 is
    // all zeros.
    block.Reset();
    EXPECT_EQ(block.GetClient(), &GetNullStereoStateClient());
    EXPECT_EQ(block.GetStereoViewport(1).x, 0);
    EXPECT_EQ(block.GetInstanceMultiplierFlag(), 1);
    EXPECT_EQ(block.GetCurrentEye(), 0);
    EXPECT_TRUE(block.HasSavedBuiltinParameters());
    EXPECT_TRUE(SameMatrix(block.GetEyeMatrix(DeviceStateBlock::kEyeView, 1), Translation(1, 0, 0)));
    const StereoGlobalsImage zero{};
    EXPECT_EQ(memcmp(&block.GetBufferImage(1), &zero, sizeof(zero)), 0);

    // Initialize without a client keeps the null one; it selects both eyes.
    device.SetStereoEyeMask(1);
    // The mask was just set to 1 so that the change to 3 can be seen. Initialize also drops the
    // mark of a save, which Reset left alone.
    block.Initialize(nullptr, &device);
    EXPECT_EQ(block.GetClient(), &GetNullStereoStateClient());
    EXPECT_EQ(block.GetCurrentEye(), 2);
    EXPECT_FALSE(block.HasSavedBuiltinParameters());
    EXPECT_EQ(device.GetStereoEyeMask(), 3);
}

TEST(MatrixStackTest, DepthLimitsAndPushForms)
{
    LogCapture capture;
    MatrixStack stack;
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_TRUE(stack.GetTop().IsIdentity());
    // The first entry can't be popped: the call logs and the depth stays at 1.
    stack.Pop();
    EXPECT_EQ(capture.Count("Matrix stack empty"), 1);
    EXPECT_EQ(stack.GetDepth(), 1);

    stack.SetTop(Translation(1, 0, 0));
    // Fifteen pushes on top of the first entry reach the limit of 16 without a message. Push
    // copies the top, so the translation is still there at the last level.
    for (int i = 0; i < 15; ++i)
        stack.Push();
    EXPECT_EQ(capture.Count("Matrix stack full depth reached"), 0);
    EXPECT_EQ(stack.GetDepth(), 16);
    EXPECT_TRUE(SameMatrix(stack.GetTop(), Translation(1, 0, 0)));
    // At full depth both forms of push log and do nothing else; the matrix (9, 9, 9) is not
    // stored.
    stack.Push();
    stack.PushMatrix(Translation(9, 9, 9));
    EXPECT_EQ(capture.Count("Matrix stack full depth reached"), 2);
    EXPECT_EQ(stack.GetDepth(), 16);
    EXPECT_TRUE(SameMatrix(stack.GetTop(), Translation(1, 0, 0)));

    // PushMatrix: the old top takes the matrix, the new top keeps its last entry.
    MatrixStack pushed;
    // Leaves (2, 0, 0) behind in entry 1 while the depth goes back to 1. PushMatrix then writes
    // (3, 0, 0) to entry 0 and raises the depth, so the top is the old content of entry 1.
    pushed.Push();
    pushed.SetTop(Translation(2, 0, 0));
    pushed.Pop();
    pushed.PushMatrix(Translation(3, 0, 0));
    EXPECT_TRUE(SameMatrix(pushed.GetEntry(0), Translation(3, 0, 0)));
    EXPECT_TRUE(SameMatrix(pushed.GetTop(), Translation(2, 0, 0)));
    pushed.MultMatrix(Translation(0, 5, 0));
    EXPECT_TRUE(SameMatrix(pushed.GetTop(), Translation(2, 5, 0)));
    pushed.LoadIdentity();
    EXPECT_TRUE(pushed.GetTop().IsIdentity());
}

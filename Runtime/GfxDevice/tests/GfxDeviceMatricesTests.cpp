/*
 * Checks how a graphics device keeps its matrices and other small state, and how the frame
 * statistics add up, without drawing anything. The matrix tests share a fixture that registers a
 * null device as the real one; they call a setter, then read the result back through getters, the
 * change mask and the builtin parameter values. Two of them set the global caps first, because the
 * device projection depends on those flags. Tests that need to see which virtual call the base
 * makes derive a local device that records it. The last two tests use the statistics type
 * directly, one of them with a clock set by hand.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <cstring>
#include <vector>

namespace
{
// The null device ignores SetInvertProjectionMatrix; this one keeps the base's.
class MatrixDevice : public NullGfxDevice
{
public:
    void SetInvertProjectionMatrix(bool enable) override { GfxDevice::SetInvertProjectionMatrix(enable); }
};

// Sixteen different non-zero values, so a swapped row, a transposed matrix or a flipped sign on
// one element shows up in a comparison. With an identity matrix, negating one of its zeros would
// still pass a float comparison.
Matrix4x4f Numbered()
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i + 1);
    return Matrix4x4f(values);
}

class MatrixTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // The registry gets a pointer to a fixture member, so the registration must not be used
        // once the fixture is gone. gtest builds a new fixture for each test, which is why
        // FreshDeviceState can expect untouched values.
        SetRealGfxDevice(&m_Device);
    }
    MatrixDevice m_Device;
};
}

TEST_F(MatrixTest, FreshDeviceState)
{
    EXPECT_EQ(m_Device.GetSinglePassStereo(), 0);
    EXPECT_EQ(m_Device.GetStereoEyeMask(), 3);
    EXPECT_EQ(m_Device.GetActiveCubeFace(), -1);
    EXPECT_FALSE(m_Device.IsInsideRenderPass());
    EXPECT_EQ(m_Device.GetDeviceStateBlock().GetCurrentEye(), 2);
    EXPECT_EQ(m_Device.GetDefaultHDRRenderTextureFormat(), 2);
    EXPECT_EQ(m_Device.GetMinItemsPerRenderJob(), 128);
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SetGfxThreadingMode(mode);
        // Even 1000 items, far above the 128 that make up a render job, get a single thread in
        // each of the three threading modes.
        EXPECT_EQ(m_Device.GetParallelRenderingThreadCount(1000), 1);
    }
}

TEST_F(MatrixTest, DeviceProjectionAdjustment)
{
    // This is a reference to the global caps, so the writes below are seen by the device's next
    // call.
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        bool openGL;
        bool reversedZ;
        bool invert;
    };
    // No case pairs openGL with invert, so the expectation below says nothing about that mix.
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{false, false, true}, Case{true, true, false}, Case{true, false, false}})
    {
        caps.usesReverseZ = c.reversedZ;
        const Matrix4x4f source = Numbered();
        Matrix4x4f m = source;
        m_Device.CalculateDeviceProjectionMatrix(m, c.openGL, c.invert);
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 4; ++row)
            {
                // The expected value is rebuilt from the untouched source. Without OpenGL
                // conventions, row 2 becomes half of itself plus half of row 3, which moves depth
                // from -1..1 to 0..1. A row-2 entry of 3 over a row-3 entry of 4 gives 3.5, or 0.5
                // with reversed Z, where the first half is negated. With OpenGL conventions the
                // range stays and reversed Z just negates the row.
                float expected = source.Get(row, column);
                if (c.openGL)
                {
                    if (row == 2 && c.reversedZ)
                        expected = -expected;
                }
                else if (row == 1 && c.invert)
                    expected = -expected;
                else if (row == 2)
                    expected = (c.reversedZ ? -0.5f : 0.5f) * source.Get(2, column) + 0.5f * source.Get(3, column);
                EXPECT_FLOAT_EQ(m.Get(row, column), expected) << row << "," << column;
            }
        }
    }
    // The edge column: row-2 and row-3 entries -1 and -1 give -1; 1 and 0 give 0.5.
    caps.usesReverseZ = false;
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(2, 2) = -1.0f;
    m.Get(3, 2) = -1.0f;
    m.Get(2, 3) = 1.0f;
    m.Get(3, 3) = 0.0f;
    m_Device.CalculateDeviceProjectionMatrix(m, false, false);
    EXPECT_FLOAT_EQ(m.Get(2, 2), -1.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), 0.5f);
}

TEST_F(MatrixTest, SetProjectionAdjustsAndKeepsTheCallersMatrix)
{
    // Makes the device take the same path as the explicit call below, which passes false for
    // openGL; otherwise the byte comparison would compare two different conventions.
    GetGraphicsCaps().usesOpenGLTextureCoords = false;
    const Matrix4x4f projection = Numbered();
    // The mask must start empty, since the test expects the projection bit and no other after the
    // call.
    m_Device.ClearChangeMask();
    m_Device.SetProjectionMatrix(projection);
    // 64 bytes are the sixteen floats. The caller's matrix comes back unadjusted, while the
    // adjusted one is kept separately as the device projection.
    EXPECT_EQ(memcmp(m_Device.GetProjectionMatrix().GetPtr(), projection.GetPtr(), 64), 0);
    Matrix4x4f adjusted = projection;
    m_Device.CalculateDeviceProjectionMatrix(adjusted, false, false);
    EXPECT_EQ(memcmp(m_Device.GetDeviceProjectionMatrix().GetPtr(), adjusted.GetPtr(), 64), 0);
    EXPECT_EQ(m_Device.GetChangeMask(), uint32_t(kGfxChangedProjection));
    EXPECT_TRUE(m_Device.GetBuiltinParamValues().changed);
}

TEST_F(MatrixTest, InvertProjectionTwiceFlipsOnceAndFalseRestores)
{
    m_Device.SetProjectionMatrix(Numbered());
    // This has to be a copy, because the calls below change the device's own matrix and the test
    // later checks that these exact bytes return.
    const Matrix4x4f before = m_Device.GetDeviceProjectionMatrix();
    m_Device.SetInvertProjectionMatrix(true);
    // The second call asks for the state already set and must not negate again, which would undo
    // the first flip.
    m_Device.SetInvertProjectionMatrix(true);
    const Matrix4x4f& inverted = m_Device.GetDeviceProjectionMatrix();
    // Elements 5 and 13 change sign while element 1 keeps its value. This differs from
    // CalculateDeviceProjectionMatrix with invert set, where the whole of row 1 is negated.
    EXPECT_FLOAT_EQ(inverted[5], -before[5]);
    EXPECT_FLOAT_EQ(inverted[13], -before[13]);
    EXPECT_FLOAT_EQ(inverted[1], before[1]);
    EXPECT_FLOAT_EQ(m_Device.GetBuiltinParamValues().GetProjectionSign(), -1.0f);
    m_Device.SetInvertProjectionMatrix(false);
    EXPECT_EQ(memcmp(m_Device.GetDeviceProjectionMatrix().GetPtr(), before.GetPtr(), 64), 0);
    EXPECT_FLOAT_EQ(m_Device.GetBuiltinParamValues().GetProjectionSign(), 1.0f);
}

TEST_F(MatrixTest, ViewMatrixResetsTheWorldAndFeedsWorldView)
{
    Matrix4x4f world = Matrix4x4f::identity;
    world.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    // The world matrix is set before the mask is cleared, so its own change does not count, and it
    // is not identity, so the reset done by SetViewMatrix can be seen.
    m_Device.SetWorldMatrix(world);
    Matrix4x4f view = Matrix4x4f::identity;
    view.SetPosition(Vector3f(0.0f, 0.0f, -5.0f));
    m_Device.ClearChangeMask();
    m_Device.SetViewMatrix(view);
    EXPECT_TRUE(m_Device.GetWorldMatrix().IsIdentity());
    EXPECT_EQ(memcmp(m_Device.GetWorldViewMatrix().GetPtr(), view.GetPtr(), 64), 0);
    // Only the view bit is expected, although the call also put the world matrix back to identity.
    EXPECT_EQ(m_Device.GetChangeMask(), uint32_t(kGfxChangedView));
    const Matrix4x4f& inverse = m_Device.GetBuiltinParamValues().matrices[kBuiltinMatrixInverseView];
    EXPECT_FLOAT_EQ(inverse[14], 5.0f);

    // The world must be set again after the view, since setting the view dropped it. The
    // translations then add up: x is 1 + 0 = 1 and z is 3 - 5 = -2.
    m_Device.SetWorldMatrix(world);
    const Matrix4x4f worldView = m_Device.GetWorldViewMatrix();
    EXPECT_FLOAT_EQ(worldView[12], 1.0f);
    EXPECT_FLOAT_EQ(worldView[14], -2.0f);
}

TEST_F(MatrixTest, ContextDataSavesAndRestoresAsOneRecord)
{
    m_Device.SetGlobalDepthBias(1.5f, 2.5f);
    m_Device.SetStereoEyeMask(1);
    GfxDeviceContextData saved;
    m_Device.SaveBuiltinValues(saved);
    // Different values are written over the saved ones, so the checks below pass only if the
    // restore really brings them back.
    m_Device.SetGlobalDepthBias(0.0f, 0.0f);
    m_Device.SetStereoEyeMask(2);
    m_Device.RestoreBuiltinValues(saved);
    float bias = 0.0f;
    float slope = 0.0f;
    m_Device.GetGlobalDepthBias(bias, slope);
    EXPECT_FLOAT_EQ(bias, 1.5f);
    EXPECT_FLOAT_EQ(slope, 2.5f);
    EXPECT_EQ(m_Device.GetStereoEyeMask(), 1);

    MatrixDevice other;
    other.CopyContextDataFrom(m_Device);
    other.GetGlobalDepthBias(bias, slope);
    EXPECT_FLOAT_EQ(bias, 1.5f);
    EXPECT_EQ(other.GetStereoEyeMask(), 1);
}

TEST_F(MatrixTest, StereoMatrixKinds)
{
    LogCapture capture;
    const Matrix4x4f m = Numbered();
    // Kind 7 is refused with two messages, the unsupported kind first and the invalid parameter
    // second.
    m_Device.SetStereoMatrix(0, 7, m);
    EXPECT_EQ(capture.Messages().size(), 2u);
    EXPECT_TRUE(capture.HasMessage("Trying to set an unsupported stereo matrix."));
    EXPECT_TRUE(capture.HasMessage("Invalid param to SetStereoMatrix()"));
    EXPECT_EQ(capture.Messages()[0].mode, 1);
    capture.Clear();

    Matrix4x4f out = Matrix4x4f::identity;
    m_Device.GetStereoMatrix(0, 2, out);
    EXPECT_TRUE(capture.HasMessage("Trying to get an unsupported stereo matrix."));
    // An unsupported kind leaves the output argument as it was, so a caller sees its own earlier
    // value and not a cleared matrix.
    EXPECT_TRUE(out.IsIdentity());
    capture.Clear();

    m_Device.SetStereoMatrix(1, kStereoMatrixKind16, m);
    m_Device.GetStereoMatrix(1, kStereoMatrixKind16, out);
    EXPECT_EQ(memcmp(out.GetPtr(), m.GetPtr(), 64), 0);
    Matrix4x4f view = Matrix4x4f::identity;
    view.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    m_Device.SetStereoMatrix(0, kStereoMatrixProjection, Matrix4x4f::identity);
    m_Device.SetStereoMatrix(0, kStereoMatrixView, view);
    // No view-projection was set for eye 0: it is derived from the projection and view stored just
    // before. The projection goes through the device adjustment first, so the expected product
    // repeats that step with the same caps flag and multiplies in the same order, which the byte
    // comparison needs.
    m_Device.GetStereoMatrix(0, kStereoMatrixViewProjection, out);
    Matrix4x4f deviceProjection = Matrix4x4f::identity;
    m_Device.CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesOpenGLTextureCoords, false);
    const Matrix4x4f expected = deviceProjection * view;
    EXPECT_EQ(memcmp(out.GetPtr(), expected.GetPtr(), 64), 0);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(MatrixTest, WorldMatrixTypeBit4MirrorsAndStatsSaveRestore)
{
    class MirrorDevice : public MatrixDevice
    {
    public:
        void SetWorldMatrixMirrored(bool mirrored) override { lastMirrored = mirrored; }
        bool lastMirrored = false;
    };
    MirrorDevice device;
    // The value 4 in the type marks a mirrored matrix. 4 | 1 is 5 and has it; 1 | 2 | 8 is 11 and
    // does not, and that second call must overwrite the true left by the first.
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 4 | 1);
    EXPECT_TRUE(device.lastMirrored);
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 1 | 2 | 8);
    EXPECT_FALSE(device.lastMirrored);

    device.CountSetPassCall();
    device.CountSetPassCall();
    // Two calls are saved and a third brings the count to 3; restoring goes back to 2, dropping
    // what was counted since the save.
    device.SaveDrawStats();
    device.CountSetPassCall();
    EXPECT_EQ(device.GetFrameStats().m_Draw.setPassCalls, 3u);
    device.RestoreDrawStats();
    EXPECT_EQ(device.GetFrameStats().m_Draw.setPassCalls, 2u);
    device.ResetFrameStats();
    EXPECT_EQ(device.GetFrameStats().m_Draw.setPassCalls, 0u);
}

TEST_F(MatrixTest, DrawBuffersPassesTheIndexStride)
{
    class DrawDevice : public MatrixDevice
    {
    public:
        void DrawBuffersImpl(GfxBuffer*, uint32_t indexStride, const VertexStreamSource*, int, const DrawBuffersRange*, int,
            VertexDeclaration*, uint32_t) override
        {
            strides.push_back(indexStride);
        }
        std::vector<uint32_t> strides;
    };
    DrawDevice device;
    DrawBuffersRange range;
    // Without an index buffer the stride passed on is 2; with one, it is the stride from the
    // buffer's description, here 4.
    device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
    GfxBufferDesc desc;
    desc.stride = 4;
    NullGfxBuffer indices(desc);
    device.DrawBuffers(&indices, nullptr, 0, &range, 1, nullptr, 0);
    EXPECT_EQ(device.strides, (std::vector<uint32_t>{2, 4}));
}

TEST(GfxDeviceStatsTest, ScreenFigures)
{
    GfxDeviceStats stats;
    EXPECT_EQ(stats.screenBytes, 49152);
    stats.SetScreen(1920, 1080, 4, 4, 4);
    EXPECT_EQ(stats.screenBytes, int64_t(1920) * 1080 * 12);
    // Negative sizes count as 4 bytes: the total per pixel is 4 + 8 + 4 = 16.
    stats.SetScreen(100, 100, -1, 8, -5);
    EXPECT_EQ(stats.screenBytesPerPixel[0], 8);
    EXPECT_EQ(stats.screenBytesPerPixel[1], 4);
    EXPECT_EQ(stats.screenBytes, int64_t(100) * 100 * 16);
    stats.mainThreadTime = 2.0f;
    stats.m_Draw.setPassCalls = 9;
    stats.m_Counters[7] = 3;
    // Reset clears the per-frame counts but keeps the screen figures and the measured main thread
    // time.
    stats.Reset();
    EXPECT_EQ(stats.screenBytes, int64_t(100) * 100 * 16);
    EXPECT_FLOAT_EQ(stats.mainThreadTime, 2.0f);
    EXPECT_EQ(stats.m_Draw.setPassCalls, 0u);
    EXPECT_EQ(stats.m_Counters[7], 0u);
}

TEST(GfxDeviceStatsTest, TimingAddsTheElapsedClock)
{
    // Being static, the variable can be read by a lambda without captures, and it outlives every
    // call to the clock.
    static double s_Now = 0.0;
    SetGfxDeviceStatsClock([] { return s_Now; });
    s_Now = 10.0;
    GfxDeviceStats stats;
    s_Now = 11.0;
    stats.BeginTiming();
    EXPECT_TRUE(stats.timing);
    s_Now = 11.25;
    stats.EndTiming();
    EXPECT_FALSE(stats.timing);
    EXPECT_FLOAT_EQ(stats.mainThreadTime, 0.25f);
    s_Now = 12.0;
    stats.BeginTiming();
    s_Now = 12.5;
    // Ends the interval that began at 12.0 but books the 0.5 to the render thread; the main thread
    // time stays at 0.25.
    stats.EndRenderTiming();
    EXPECT_FLOAT_EQ(stats.renderThreadTime, 0.5f);
    EXPECT_FLOAT_EQ(stats.mainThreadTime, 0.25f);
    SetGfxDeviceStatsClock(nullptr);
    GfxWaitTimer& timer = GetClientWaitTimer();
    // A start of -2 means the client timer is not running. Passing true starts it, and passing
    // false stops it and puts -2 back.
    EXPECT_EQ(timer.start, -2);
    ClientWaitTimer(true);
    EXPECT_NE(timer.start, -2);
    ClientWaitTimer(false);
    EXPECT_EQ(timer.start, -2);
    EXPECT_GE(timer.accumulated, 0);
}

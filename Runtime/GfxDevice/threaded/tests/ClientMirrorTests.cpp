/*
 * Checks the state a client device keeps on its own side, so that it can answer queries without
 * asking the back end: scissor, bound targets, target size, content marks and projection values.
 * The fixture creates a client with four surfaces, and tests bind them by index, act, and compare
 * the client's answers with the surface records. Where the back end or the worker matters too, the
 * log or the command counts are read after FinishRendering. Start and Stop bracket each mode, so
 * no surface or device carries over to the next.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
// What the client answers from its own mirrors, in modes 1 and 2. Records 0-2 are
// 256 x 256 colour surfaces, 3 a depth surface of the same size.
class ClientMirrorTest : public ThreadedDeviceTest
{
protected:
    void TearDown() override
    {
        // The scale factors are global and outlive the device, so they are reset even when no
        // client is left. The client is still set here when a failed ASSERT ended the test before
        // Stop; the surfaces then have to go before their device.
        GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
        if (m_Client != nullptr)
        {
            for (RenderSurfaceBase* surface : m_Surfaces)
                m_Client->DestroyRenderSurface(surface);
            DestroyGfxDevice();
        }
        ThreadedDeviceTest::TearDown();
    }

    void Start(GfxThreadingMode mode)
    {
        m_Client = static_cast<GfxDeviceClient*>(CreateInMode(mode));
        ASSERT_NE(nullptr, m_Client);
        // The order of creation fixes the indices that Record and Bind take: colours get 0 to 2,
        // and the depth surface pushed last gets 3.
        for (int i = 0; i < 3; ++i)
            m_Surfaces.push_back(m_Client->CreateRenderColorSurface(0, 256, 256, 1, 1, 2, 0, 0));
        m_Surfaces.push_back(m_Client->CreateRenderDepthSurface(0, 256, 256, 1, 1, 2, 2, 0));
    }
    void Stop()
    {
        for (RenderSurfaceBase* surface : m_Surfaces)
            m_Client->DestroyRenderSurface(surface);
        // An empty list makes the next Start count from 0 again, and the null client below keeps
        // TearDown from destroying the same device twice.
        m_Surfaces.clear();
        DestroyGfxDevice();
        m_Client = nullptr;
    }

    ClientRenderSurface& Record(int index) { return *static_cast<ClientRenderSurface*>(m_Surfaces[size_t(index)]); }

    void Bind(std::initializer_list<int> colors, int depth = -1)
    {
        RenderTargetSetup setup;
        uint32_t count = 0;
        // List order becomes slot order: Bind({1, 0}) puts record 1 in colour slot 0 and record 0
        // in slot 1. A negative depth index binds no depth surface.
        for (int color : colors)
            setup.color[count++] = m_Surfaces[size_t(color)];
        setup.colorCount = count;
        setup.depth = depth < 0 ? nullptr : m_Surfaces[size_t(depth)];
        m_Client->SetRenderTargets(setup);
    }

    GfxDeviceClient* m_Client = nullptr;
    std::vector<RenderSurfaceBase*> m_Surfaces;
};

TEST_F(ClientMirrorTest, ScissorStateAndUnchangedValuesRecordNothing)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        Start(mode);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        EXPECT_FALSE(m_Client->IsScissorEnabled()) << "a new client has no scissor state";
        m_Client->SetScissorRect(RectInt{1, 2, 3, 4});
        EXPECT_TRUE(m_Client->IsScissorEnabled());
        m_Client->DisableScissor();
        EXPECT_FALSE(m_Client->IsScissorEnabled());

        m_Client->FinishRendering();
        backEnd->ClearLog();
        // The flag is cleared after the finish, so what follows starts from an unchanged state.
        // Writing back the current projection flag and the stereo value 0 must not set it. Of the
        // two later calls with 2 only the first is recorded, hence a single line in the log.
        m_Client->ClearStateChanged();
        m_Client->SetInvertProjectionMatrix(m_Client->GetInvertProjectionMatrix());
        m_Client->SetSinglePassStereo(0);
        EXPECT_FALSE(m_Client->IsStateChanged()) << "mode " << mode;
        m_Client->SetSinglePassStereo(2);
        EXPECT_TRUE(m_Client->IsStateChanged()) << "mode " << mode;
        m_Client->SetSinglePassStereo(2);
        m_Client->SetStereoTarget(1);
        m_Client->FinishRendering();
        EXPECT_EQ(std::vector<std::string>({"SetSinglePassStereo 2", "SetStereoTarget 1", "FinishRendering"}), backEnd->GetLog())
            << "mode " << mode;
        Stop();
    }
}

// The size of the first active colour record: its own, its real surface's when it has
// none, scaled and rounded up when the record scales dynamically.
TEST_F(ClientMirrorTest, TheTargetSizeComesFromTheFirstColourRecord)
{
    // The odd width makes the rounding visible: 101 * 0.5 = 50.5, which becomes 51. Without the
    // dynamic-scale flag the factor is ignored, and a width of 0 falls back to the 256 of the real
    // surface.
    const struct
    {
        const char* what;
        int width;
        uint32_t flags;
        float factor;
        int expected;
    } cases[] = {
        {"scaled", 101, kSurfaceCreateDynamicScale, 0.5f, 51},
        {"not scaled", 101, 0, 0.5f, 101},
        {"scaled by 1", 101, kSurfaceCreateDynamicScale, 1.0f, 101},
        {"no size of its own", 0, 0, 1.0f, 256},
    };
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        Start(mode);
        m_Client->FinishRendering();
        for (const auto& test : cases)
        {
            Record(1).width = test.width;
            Record(1).flags = test.flags;
            GetScalableBufferManager().SetScaleFactorsForTests(test.factor, test.factor);
            // Record 1 is bound first on purpose. Record 0 is 256 wide, so an answer taken from it
            // would miss the 51 or 101 that the first three cases expect.
            Bind({1, 0});
            EXPECT_EQ(test.expected, m_Client->GetCurrentTargetWidth()) << test.what << " mode " << mode;
            EXPECT_FALSE(m_Client->IsCurrentTargetBackBuffer());
        }
        Record(1).width = 256;
        Record(1).flags = 0;
        GetScalableBufferManager().SetScaleFactorsForTests(1.0f, 1.0f);
        Stop();
    }
}

// Inside a render pass the sub-pass answers: past its colour count, null. Outside it
// an index outside 0 to 7 is null too.
TEST_F(ClientMirrorTest, InsideARenderPassTheSubPassNamesTheTargets)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        Start(mode);
        RenderPassSetup pass;
        for (int i : {0, 1, 3})
        {
            RenderPassAttachment attachment;
            attachment.surface = m_Surfaces[size_t(i)];
            pass.attachments.push_back(attachment);
        }
        // An index into the pass's attachments, not into m_Surfaces. The list holds surfaces 0, 1
        // and 3, so attachment 2 is surface 3, the depth surface.
        pass.depthAttachmentIndex = 2;
        RenderPassSubPass subPass;
        // The colours are named in reverse order, so slot 0 must answer surface 1 and slot 1
        // surface 0. Answers in attachment order would fail the checks below.
        subPass.colorAttachments.push_back(1);
        subPass.colorAttachments.push_back(0);
        pass.subPasses.push_back(subPass);
        m_Client->BeginRenderPass(pass);
        ASSERT_TRUE(m_Client->IsInsideRenderPass());
        EXPECT_EQ(2, m_Client->GetActiveRenderTargetCount());
        EXPECT_EQ(m_Surfaces[1], m_Client->GetActiveRenderColorSurface(0));
        EXPECT_EQ(m_Surfaces[0], m_Client->GetActiveRenderColorSurface(1));
        EXPECT_EQ(nullptr, m_Client->GetActiveRenderColorSurface(2)) << "the sub-pass's colour count";
        EXPECT_EQ(m_Surfaces[3], m_Client->GetActiveRenderDepthSurface());
        m_Client->EndRenderPass();
        // No device here has native passes: the pass went as target bindings.
        if (mode == kGfxThreadingThreaded)
        {
            m_Client->FinishRendering();
            EXPECT_EQ(0u, m_Client->GetWorker()->GetCommandRunCount(kGfxCmdBeginRenderPass));
            EXPECT_LT(0u, m_Client->GetWorker()->GetCommandRunCount(kGfxCmdSetRenderTargets));
        }
        EXPECT_EQ(nullptr, m_Client->GetActiveRenderColorSurface(8));
        EXPECT_EQ(nullptr, m_Client->GetActiveRenderColorSurface(-1));
        Stop();
    }
}

// Clears and draws mark the bound records only while the frame is timed; a depth clear
// leaves the colour records alone.
TEST_F(ClientMirrorTest, ContentStatesFollowClearsAndDrawsWhileTheFrameIsTimed)
{
    // The expected states are 0 for untouched or dropped contents, 1 after a clear and 2 after a
    // draw. Clear flag 1 reaches the colour records, while 2 and 4 both reach the depth record.
    // The last three cases draw first, so their 0 shows that the second call took the mark away.
    // The depth surface hint does so for the colour records too.
    const struct
    {
        const char* what;
        bool timed;
        void (*action)(GfxDevice& device);
        int color;
        int depth;
    } cases[] = {
        {"colour clear", true, [](GfxDevice& device) { device.Clear(1, ColorRGBAf{0, 0, 0, 0}, 1.0f, 0); }, 1, 0},
        {"depth clear", true, [](GfxDevice& device) { device.Clear(2, ColorRGBAf{0, 0, 0, 0}, 1.0f, 0); }, 0, 1},
        {"stencil clear", true, [](GfxDevice& device) { device.Clear(4, ColorRGBAf{0, 0, 0, 0}, 1.0f, 0); }, 0, 1},
        {"draw", true, [](GfxDevice& device) { device.BeforeDrawCall(); }, 2, 2},
        {"untimed clear", false, [](GfxDevice& device) { device.Clear(7, ColorRGBAf{0, 0, 0, 0}, 1.0f, 0); }, 0, 0},
        {"untimed draw", false, [](GfxDevice& device) { device.BeforeDrawCall(); }, 0, 0},
        {"ignored contents", true,
            [](GfxDevice& device) {
                device.BeforeDrawCall();
                device.IgnoreActiveTargetsContents();
            },
            0, 0},
        {"surface state reset", true,
            [](GfxDevice& device) {
                device.BeforeDrawCall();
                device.ResetActiveRenderSurfaceState();
            },
            0, 0},
        {"depth surface hint", true,
            [](GfxDevice& device) {
                device.BeforeDrawCall();
                device.SetActiveDepthSurfaceHint(device.GetActiveRenderDepthSurface());
            },
            0, 0},
    };
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        Start(mode);
        // Record 2 stays unbound, so a mark that spreads past the bound targets shows up there.
        Bind({0, 1}, 3);
        for (const auto& test : cases)
        {
            for (int i = 0; i < 4; ++i)
                Record(i).contentState = 0;
            if (test.timed)
                m_Client->BeginFrameStats();
            test.action(*m_Client);
            if (test.timed)
                m_Client->EndFrameStats();
            EXPECT_EQ(test.color, Record(0).contentState) << test.what << " mode " << mode;
            EXPECT_EQ(test.color, Record(1).contentState) << test.what << " mode " << mode;
            EXPECT_EQ(0, Record(2).contentState) << test.what << " not bound";
            EXPECT_EQ(test.depth, Record(3).contentState) << test.what << " mode " << mode;
        }
        // Set by hand, since draws do not mark an unbound record. IgnoreSurfaceContents works on
        // the surface it is given, bound or not.
        Record(2).contentState = 2;
        m_Client->IgnoreSurfaceContents(m_Surfaces[2]);
        EXPECT_EQ(0, Record(2).contentState);
        Stop();
    }
}

// Turning the projection (as a render texture's target does where textures start at the
// top) turns the client's own shader values, which the values made on the main thread
// read: _ProjectionParams.x and the device projection, back and forth, whichever comes
// first; the back end is told once per change.
TEST_F(ClientMirrorTest, TheInvertedProjectionTurnsTheClientsOwnShaderValues)
{
    Matrix4x4f ortho;
    // With y running from 0 to 1, an orthographic projection moves y by -(1 + 0) / (1 - 0) = -1. A
    // centred range would give 0, and a turned 0 could not be told from an upright one.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        Start(mode);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        m_Client->SetProjectionMatrix(ortho);
        const BuiltinShaderValues& values = m_Client->GetBuiltinParamValues();
        // A copy, taken before the first turn. values is a reference and follows each later
        // change, so a reference here would compare the matrix with itself.
        const Matrix4x4f upright = values.matrices[kBuiltinMatrixProjection];
        ASSERT_NE(0.0f, upright[13]) << "the off-centre projection moves y";
        m_Client->FinishRendering();
        backEnd->ClearLog();

        struct Step
        {
            bool invert;
            bool projectionFirst;
            float sign;
        };
        // Each step flips the flag left by the one before, starting from upright. The first two
        // set the flag before the matrix, so SetProjectionMatrix has to apply it; the last two set
        // the matrix first, so the flag's setter has to turn what is already stored.
        const Step steps[] = {{true, false, -1.0f}, {false, false, 1.0f}, {true, true, -1.0f}, {false, true, 1.0f}};
        for (const Step& step : steps)
        {
            if (step.projectionFirst)
                m_Client->SetProjectionMatrix(ortho);
            m_Client->SetInvertProjectionMatrix(step.invert);
            if (!step.projectionFirst)
                m_Client->SetProjectionMatrix(ortho);
            const Matrix4x4f& projection = values.matrices[kBuiltinMatrixProjection];
            EXPECT_EQ(step.sign, values.GetProjectionSign()) << "mode " << mode << " invert " << step.invert;
            EXPECT_EQ(step.sign * upright[5], projection[5]) << "mode " << mode << " invert " << step.invert;
            EXPECT_EQ(step.sign * upright[13], projection[13]) << "mode " << mode << " invert " << step.invert;
            // Told again without a change, the values stay as they are.
            m_Client->SetInvertProjectionMatrix(step.invert);
            EXPECT_EQ(step.sign, values.GetProjectionSign()) << "mode " << mode << " invert " << step.invert;
            EXPECT_EQ(step.sign * upright[5], projection[5]) << "mode " << mode << " invert " << step.invert;
        }
        m_Client->FinishRendering();
        const std::vector<std::string> log = backEnd->GetLog();
        // Each of the four steps calls the setter twice, 8 calls in all, but the second call
        // repeats the value and is not passed on. Both spellings are added up to give one line per
        // change.
        EXPECT_EQ(4, std::count(log.begin(), log.end(), std::string("SetInvertProjectionMatrix 1")) +
                         std::count(log.begin(), log.end(), std::string("SetInvertProjectionMatrix 0")))
            << "mode " << mode;
        Stop();
    }
}

TEST_F(ClientMirrorTest, ContextDataFromItselfChangesNothingFromAnotherClientUnbindsTheTargets)
{
    Start(kGfxThreadingClientOnly);
    Bind({0, 1}, 3);
    m_Client->SetSRGBWrite(true);
    // Source and destination are the same object here. Dropping the targets, as happens for
    // another client below, would lose the very state that is being copied.
    m_Client->CopyContextDataFrom(*m_Client);
    EXPECT_EQ(2, m_Client->GetActiveRenderTargetCount());
    EXPECT_EQ(m_Surfaces[1], m_Client->GetActiveRenderColorSurface(1));
    EXPECT_TRUE(m_Client->GetSRGBWrite());

    GfxDeviceClient* other =
        new (MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice)) GfxDeviceClient(kMemGfxDevice, 0, 64 * 1024);
    other->CopyContextDataFrom(*m_Client);
    EXPECT_EQ(0, other->GetActiveRenderTargetCount());
    EXPECT_TRUE(other->GetSRGBWrite()) << "the sRGB-write flag comes along";
    // Slot 0 still answers with a surface although the target count is 0: with nothing bound, the
    // client names its own back buffer.
    EXPECT_EQ(other->GetBackBufferColorSurface(), other->GetActiveRenderColorSurface(0));
    DestroyClientGfxDevice(other);
    Stop();
}
} // namespace

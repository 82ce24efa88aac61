/*
 * Checks how a client device binds render targets: its surface records are swapped for the back
 * end's own, content states change when a record leaves its slot, and mismatched colour and depth
 * sizes are logged. The fixture's Start creates the device and four surfaces, and the tests then
 * bind them by index into that shared list. The translation test needs no device and calls the
 * translating function on hand-made records. Start must run before Bind or Record, which use the
 * client and surfaces it stores.
 */
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ClientRenderTargetTest : public ThreadedDeviceTest
{
protected:
    void TearDown() override
    {
        // Null when Start never ran or when a test has already destroyed its device, so nothing is
        // destroyed twice.
        if (m_Client != nullptr)
        {
            // The surfaces are destroyed through the client, so they have to go before the device
            // does.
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
        // The order of creation fixes the indices that Bind and Record take. The depth surface is
        // 256x128 against 256x256 for the colours, which is the mismatch the size test relies on.
        for (int i = 0; i < 3; ++i)
            m_Surfaces.push_back(m_Client->CreateRenderColorSurface(0, 256, 256, 1, 1, 2, 0, 0));
        m_Surfaces.push_back(m_Client->CreateRenderDepthSurface(0, 256, 128, 1, 1, 2, 2, 0));
    }

    ClientRenderSurface& Record(int index) { return *static_cast<ClientRenderSurface*>(m_Surfaces[size_t(index)]); }

    // Slots follow list order: {2, 0} puts surface 2 in slot 0 and surface 0 in slot 1. A negative
    // index leaves its slot null but still counts towards colorCount.
    void Bind(std::initializer_list<int> colors, int depth = -1)
    {
        RenderTargetSetup setup;
        uint32_t count = 0;
        for (int color : colors)
            setup.color[count++] = color < 0 ? nullptr : m_Surfaces[size_t(color)];
        setup.colorCount = count;
        setup.depth = depth < 0 ? nullptr : m_Surfaces[size_t(depth)];
        m_Client->SetRenderTargets(setup);
    }

    GfxDeviceClient* m_Client = nullptr;
    std::vector<RenderSurfaceBase*> m_Surfaces;
};
}

// The worker's translation hands the back end its own records for the first colour
// count slots, the count read as signed (none for 0 or less, at most 8); no client
// record reaches the back end in the slots it leaves, which stay empty.
TEST(ClientRenderTargetTranslation, TheColourCountIsReadAsSignedAndClampedToEight)
{
    // The extra last element stands for the depth surface, as the colour slots use up the others.
    RenderSurfaceBase real[kMaxSupportedRenderTargets + 1] = {};
    ClientRenderSurface client[kMaxSupportedRenderTargets + 1] = {};
    RenderTargetSetup setup;
    for (int i = 0; i <= kMaxSupportedRenderTargets; ++i)
    {
        client[i].realSurface = &real[i];
        if (i < kMaxSupportedRenderTargets)
            setup.color[i] = &client[i];
    }
    setup.depth = &client[kMaxSupportedRenderTargets];
    struct Case
    {
        uint32_t count;
        uint32_t translated;
    };
    // As signed 32-bit values the first two counts are -2147483648 and -1, so no slot is
    // translated; 9 is cut to 8.
    for (const Case& c : {Case{0x80000000u, 0}, Case{0xFFFFFFFFu, 0}, Case{0, 0}, Case{2, 2}, Case{8, 8}, Case{9, 8}})
    {
        setup.colorCount = c.count;
        const RenderTargetSetup translated = TranslateRenderTargets(setup);
        for (uint32_t i = 0; i < uint32_t(kMaxSupportedRenderTargets); ++i)
            EXPECT_EQ(translated.color[i], i < c.translated ? &real[i] : nullptr) << c.count << " slot " << i;
        EXPECT_EQ(translated.depth, &real[kMaxSupportedRenderTargets]) << c.count;
    }
}

// Records 0-2 are colour surfaces, 3 a depth surface of another size.
TEST_F(ClientRenderTargetTest, ATimedFrameMarksRecordsWithContentThatLeaveTheirSlotAsUnbound)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> before;
        std::initializer_list<int> after;
        int state0, state1;
    };
    // In the second case record 0 is bound again in slot 1, yet it becomes 3 because record 2 took
    // its slot 0.
    const Case cases[] = {
        {"the same record at the same slot", {0}, {0}, 2, 2},
        {"a record moved from slot 0 to 1", {0}, {2, 0}, 3, 2},
        {"the colour count from 2 to 1", {0, 1}, {0}, 2, 3},
        {"another record in slot 0", {0}, {2}, 3, 2},
    };
    Start(kGfxThreadingThreaded);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bind(c.before);
        // Set after the first binding, so every case starts from the same states whatever the
        // previous one left.
        Record(0).contentState = 2;
        Record(1).contentState = 2;
        Record(2).contentState = 0;
        m_Client->BeginFrameStats();
        Bind(c.after);
        m_Client->EndFrameStats();
        EXPECT_EQ(c.state0, Record(0).contentState);
        EXPECT_EQ(c.state1, Record(1).contentState);
        EXPECT_EQ(0, Record(2).contentState) << "a record without content keeps 0";
    }

    // Outside the timed frame nothing changes.
    Bind({0, 1});
    Record(1).contentState = 1;
    Bind({0});
    EXPECT_EQ(1, Record(1).contentState);
}

TEST_F(ClientRenderTargetTest, AColourAndDepthOfOtherSizesAreReportedOncePerBindingAndStillBound)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(mode);
        Start(mode);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        LogCapture log;
        Bind({0}, 3);
        Bind({0}, 3);
        RenderTargetSetup window;
        window.color[0] = m_Client->GetBackBufferColorSurface();
        window.depth = m_Surfaces[3];
        window.colorCount = 1;
        m_Client->SetRenderTargets(window);
        m_Client->FinishRendering();
        // The first binding logs one message, its exact repeat none, and the window's colour with
        // the same depth another: 1 + 0 + 1 = 2.
        EXPECT_EQ(2u, log.CountMessages("Dimensions of color surface does not match dimensions of depth surface"));
        EXPECT_EQ(m_Surfaces[3], m_Client->GetActiveRenderDepthSurface());
        // The back end was handed its own records.
        m_Client->AcquireThreadOwnership();
        EXPECT_EQ(RealSurfaceOf(m_Surfaces[3]), backEnd->GetActiveRenderDepthSurface());
        m_Client->ReleaseThreadOwnership();
        for (RenderSurfaceBase* surface : m_Surfaces)
            m_Client->DestroyRenderSurface(surface);
        // Start appends, so without this index 3 would still name the previous mode's destroyed
        // depth surface.
        m_Surfaces.clear();
        DestroyGfxDevice();
        m_Client = nullptr;
    }
}

/*
 * Checks how render textures are bound, resolved, released and listed, using a null device that
 * records the calls reaching it. The fixture installs that device and the surface map; its tests
 * then build textures with ready-made surfaces, bind them through RenderTexture or the device, and
 * compare the recorded setup, viewport, resolves and destroyed surfaces. Because the lists of
 * resolves and destroyed surfaces pile up, tests clear them just before the step they measure. The
 * last test uses no device and has two threads read the map while the main thread changes it.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Records what binding targets asks of the device.
class TargetDevice : public NullGfxDevice
{
public:
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override
    {
        NullGfxDevice::SetRenderTargetsImpl(setup);
        // Kept as a copy, so a test can still read the mip level, actions and flags after the
        // caller's setup has gone out of scope.
        lastSetup = setup;
        ++bindings;
    }
    void SetViewport(const RectInt& rect) override
    {
        viewport = rect;
        ++viewports;
    }
    // Returns the last recorded rectangle, so code that asks for the current viewport sees what
    // SetViewport was given.
    RectInt GetViewport() const override { return viewport; }
    void SetInvertProjectionMatrix(bool enable) override { inverted = enable; }
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int) override
    {
        resolves.emplace_back(source, destination);
    }
    void DestroyRenderSurface(RenderSurfaceBase*& surface) override
    {
        // Recorded before the base call: the pointer arrives by reference, so the base may change
        // it, and the tests compare the original address.
        destroyed.push_back(surface);
        NullGfxDevice::DestroyRenderSurface(surface);
    }

    RenderTargetSetup lastSetup;
    int bindings = 0;
    // No real viewport has a width of -1, so finding it after a bind means SetViewport was not
    // called.
    RectInt viewport = {-1, -1, -1, -1};
    int viewports = 0;
    bool inverted = true;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> resolves;
    std::vector<RenderSurfaceBase*> destroyed;
};

// A render texture given its surfaces directly, as surface creation will.
class SurfacedRenderTexture : public RenderTexture
{
public:
    // Builds colour and depth surfaces, plus a single-sample resolve target when samples is above
    // 1. A multisampled texture therefore owns three surfaces and a plain one two, which the
    // destruction counts below rely on.
    SurfacedRenderTexture(GfxDevice& device, int size, int samples = 1, int mipCount = 1, uint32_t surfaceFlags = 0)
    {
        m_Width = m_Height = size;
        m_AntiAliasing = samples;
        m_MipCount = mipCount;
        m_ColorSurface = device.CreateRenderColorSurface(device.CreateTextureID(), size, size, samples, 1, kTexDim2D, 0, surfaceFlags);
        if (samples > 1)
            m_ResolvedColorSurface = device.CreateRenderColorSurface(device.CreateTextureID(), size, size, 1, 1, kTexDim2D, 0, 0);
        m_DepthSurface = device.CreateRenderDepthSurface(0, size, size, samples, 1, kTexDim2D, 2, surfaceFlags);
        // Colour and depth are both registered with this texture as owner. The resolve surface is
        // not, so even a multisampled texture adds just two map entries.
        RenderTextureSurfaceMap::Insert(m_ColorSurface, this);
        RenderTextureSurfaceMap::Insert(m_DepthSurface, this);
        Awake();
        // Awake derives the mip count from the mipmap flag; these surfaces bring their own.
        m_MipCount = mipCount;
    }
    // Clean-up takes the texture off the global list while the object still exists. A test may
    // already have called it by hand, so a second run has to be harmless.
    ~SurfacedRenderTexture() override { CleanupOnMainThread(); }

    // Overwrites the whole flag word rather than adding to it, so passing 0 also drops the
    // projection flip that a new texture is expected to have.
    void SetFlags(uint32_t flags) { m_Flags = flags; }
};

class RenderTextureTargetTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // The block must be sized for TargetDevice, not its base, because the recording fields
        // live in the derived part. The fixture keeps a plain pointer and doesn't delete the
        // device itself.
        m_Device = new (MallocWithLabel(sizeof(TargetDevice), 16, kMemGfxDevice)) TargetDevice;
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        RenderTextureSurfaceMap::Create();
        RenderSurfaceBase* backBuffer = m_Device->GetBackBufferColorSurface();
        // A back buffer width of 640 differs from that of every test texture, so a viewport width
        // alone tells which target was bound.
        backBuffer->width = 640;
        backBuffer->height = 480;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the map goes first, then the base fixture cleans up what it set
        // up before the map existed.
        RenderTextureSurfaceMap::Destroy();
        GfxDeviceTest::TearDown();
    }

    TargetDevice* m_Device = nullptr;
};
} // namespace

TEST_F(RenderTextureTargetTest, SetActiveBindsTheTextureOrTheBackBufferAtAClampedMipLevel)
{
    SurfacedRenderTexture plain(*m_Device, 64);
    SurfacedRenderTexture mipmapped(*m_Device, 256, 1, 9);
    // The requested mip is clamped to the last level of the target. With 9 levels, mip 12 becomes
    // 8 and the viewport is 256 >> 8 = 1 wide; mip 1 gives 128. The back buffer and the
    // single-level texture fall back to mip 0.
    const struct
    {
        RenderTexture* texture;
        int mip;
        uint32_t flags;
        int boundMip;
        int viewportWidth;
        bool inverted;
        bool viewportSet;
    } cases[] = {
        {nullptr, 2, 0, 0, 640, false, true},
        {&plain, 3, 0, 0, 64, true, true},
        {&mipmapped, 12, 0, 8, 1, true, true},
        {&mipmapped, 1, 0, 1, 128, true, true},
        {&plain, 0, kRTKeepViewport, 0, -1, true, false},
    };
    for (const auto& test : cases)
    {
        m_Device->viewport = RectInt{-1, -1, -1, -1};
        // Starting from the opposite value makes the check fail if the bind never sets the
        // inversion, instead of passing on a leftover from the previous case.
        m_Device->inverted = !test.inverted;
        EXPECT_TRUE(RenderTexture::SetActive(test.texture, test.mip, -1, 0, test.flags));
        RenderSurfaceBase* color = test.texture != nullptr ? test.texture->GetColorSurface() : m_Device->GetBackBufferColorSurface();
        RenderSurfaceBase* depth = test.texture != nullptr ? test.texture->GetDepthSurface() : m_Device->GetBackBufferDepthSurface();
        EXPECT_EQ(color, m_Device->GetActiveRenderColorSurface(0)) << test.mip;
        EXPECT_EQ(depth, m_Device->GetActiveRenderDepthSurface()) << test.mip;
        EXPECT_EQ(test.boundMip, m_Device->lastSetup.mipLevel) << test.mip;
        EXPECT_EQ(test.viewportWidth, m_Device->viewport.width) << test.mip;
        EXPECT_EQ(test.inverted, m_Device->inverted) << test.mip;
        EXPECT_EQ(test.texture, RenderTexture::GetActive(0)) << test.mip;
    }
    // Without the flip option a texture renders upright; with OpenGL's coordinates too.
    plain.SetFlags(0);
    RenderTexture::SetActive(&plain, 0, -1, 0, 0);
    EXPECT_FALSE(m_Device->inverted);
    // The flip flag is put back so that the OpenGL setting alone accounts for the upright result
    // that follows.
    plain.SetFlags(kRTFlagProjectionFlip);
    GetGraphicsCaps().usesOpenGLTextureCoords = true;
    RenderTexture::SetActive(&plain, 0, -1, 0, 0);
    EXPECT_FALSE(m_Device->inverted);
}

TEST_F(RenderTextureTargetTest, BindingTakesThePendingActionsExceptFromMemorylessSurfaces)
{
    SurfacedRenderTexture plain(*m_Device, 32);
    SurfacedRenderTexture memoryless(*m_Device, 32, 1, 1, kSurfaceCreateMemoryless);
    for (RenderTexture* texture : {static_cast<RenderTexture*>(&plain), static_cast<RenderTexture*>(&memoryless)})
    {
        // Gives both textures the same pending actions, so any difference after binding comes from
        // the memoryless creation flag.
        texture->GetColorSurface()->loadAction = 1;
        texture->GetColorSurface()->storeAction = 1;
        texture->GetDepthSurface()->loadAction = 1;
    }
    RenderTexture::SetActive(&plain, 0, -1, 0, kRTDontLoadColor);
    // The bind flag overrides the pending colour load, turning 1 into 2, while the colour store
    // and depth load pass through as 1.
    EXPECT_EQ(2, m_Device->lastSetup.colorLoadAction[0]);
    EXPECT_EQ(1, m_Device->lastSetup.colorStoreAction[0]);
    EXPECT_EQ(1, m_Device->lastSetup.depthLoadAction);
    EXPECT_EQ(0x1u, m_Device->lastSetup.flags);
    // Binding used up the pending load actions, so a later bind of this texture starts again from
    // 0.
    EXPECT_EQ(0, plain.GetColorSurface()->loadAction);
    EXPECT_EQ(0, plain.GetDepthSurface()->loadAction);

    RenderTexture::SetActive(&memoryless, 0, -1, 0, kRTDontLoadDepth);
    EXPECT_EQ(1, m_Device->lastSetup.colorLoadAction[0]);
    EXPECT_EQ(2, m_Device->lastSetup.depthLoadAction);
    // A memoryless surface keeps its pending 1, even for depth, where the bind flag sent 2 to the
    // device. Its actions are read but not reset.
    EXPECT_EQ(1, memoryless.GetColorSurface()->loadAction);
    EXPECT_EQ(1, memoryless.GetDepthSurface()->loadAction);
}

TEST_F(RenderTextureTargetTest, AMultisampledTargetResolvesWhenReplacedUnlessTold)
{
    SurfacedRenderTexture msaa(*m_Device, 64, 4);
    SurfacedRenderTexture other(*m_Device, 64);
    // The resolve can be suppressed from either side: by a flag on the multisampled texture being
    // replaced, or by a flag passed with the bind that replaces it.
    const struct
    {
        uint32_t textureFlags;
        uint32_t bindFlags;
        bool resolves;
    } cases[] = {
        {0, 0, true},
        {0, kRTNoAutoResolve, false},
        {kRTFlagNoResolveSurface, 0, false},
    };
    for (const auto& test : cases)
    {
        msaa.SetFlags(test.textureFlags);
        RenderTexture::SetActive(&msaa, 0, -1, 0, 0);
        // Cleared once the multisampled texture is bound, so the list holds just what the next
        // bind causes.
        m_Device->resolves.clear();
        RenderTexture::SetActive(&other, 0, -1, 0, test.bindFlags);
        // A resolve is recorded as source then destination: the multisampled colour surface, then
        // its single-sample counterpart. An empty list means no resolve at all, not merely a
        // different one.
        const std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> expected =
            test.resolves ? std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>>{{msaa.GetColorSurface(), msaa.GetResolvedColorSurface()}}
                          : std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>>{};
        EXPECT_EQ(expected, m_Device->resolves) << test.textureFlags << " " << test.bindFlags;
    }
    // Binding the same target again resolves nothing: it stays bound.
    msaa.SetFlags(0);
    RenderTexture::SetActive(&msaa, 0, -1, 0, 0);
    m_Device->resolves.clear();
    RenderTexture::SetActive(&msaa, 0, -1, 0, 0);
    EXPECT_TRUE(m_Device->resolves.empty());
}

TEST_F(RenderTextureTargetTest, ReleasingABoundTextureWarnsAndBindsTheBackBuffer)
{
    // Each case puts the texture in one slot and leaves the back buffer in the others. Colour slot
    // 0 counts as the active texture and has its own message, so the colour surface warning needs
    // slot 1.
    const struct
    {
        const char* bind; // "active", "color1", "depth", "none"
        const char* warning;
    } cases[] = {
        {"active", "Releasing render texture that is set to be RenderTexture.active!"},
        {"color1", "Releasing render texture that has a target bound as an active color surface!"},
        {"depth", "Releasing render texture that has a target bound as an active depth surface!"},
        {"none", nullptr},
    };
    for (const auto& test : cases)
    {
        SurfacedRenderTexture texture(*m_Device, 32);
        const std::string bind = test.bind;
        RenderTargetSetup setup;
        // Slot 1 takes part just in the color1 case, where the count must be 2 to cover it.
        setup.colorCount = bind == "color1" ? 2 : 1;
        setup.color[0] = bind == "active" ? texture.GetColorSurface() : m_Device->GetBackBufferColorSurface();
        setup.color[1] = bind == "color1" ? texture.GetColorSurface() : nullptr;
        setup.depth = bind == "depth" ? texture.GetDepthSurface() : m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(setup);
        // The addresses are saved now because the texture no longer holds these surfaces once it
        // is released.
        RenderSurfaceBase* color = texture.GetColorSurface();
        RenderSurfaceBase* depth = texture.GetDepthSurface();
        m_Device->destroyed.clear();

        // Capturing starts after the bind, so the messages counted come from Release.
        LogCapture capture;
        texture.Release();
        EXPECT_EQ(test.warning != nullptr ? 1u : 0u, capture.Messages().size()) << bind;
        if (test.warning != nullptr && !capture.Messages().empty())
        {
            EXPECT_EQ(test.warning, capture.Messages()[0].text);
            EXPECT_EQ(m_Device->GetBackBufferColorSurface(), m_Device->GetActiveRenderColorSurface(0));
            EXPECT_EQ(m_Device->GetBackBufferDepthSurface(), m_Device->GetActiveRenderDepthSurface());
        }
        EXPECT_FALSE(texture.IsCreated()) << bind;
        // Colour must go before depth. There are two entries because a single-sample texture has
        // no resolve surface.
        EXPECT_EQ((std::vector<RenderSurfaceBase*>{color, depth}), m_Device->destroyed) << bind;
        EXPECT_EQ(0u, RenderTextureSurfaceMap::GetCount()) << bind;
        // Resets the binding so that the next case doesn't inherit this one's targets.
        m_Device->SetRenderTargets(RenderTargetSetup{});
    }
}

TEST_F(RenderTextureTargetTest, ReleaseAllBindsTheBackBufferThenReleasesEveryTextureFrontToBack)
{
    SurfacedRenderTexture first(*m_Device, 16);
    // Created last, so it stands at the front of the list and is released first. Its 4 samples
    // give it a third surface.
    SurfacedRenderTexture second(*m_Device, 32, 4);
    RenderSurfaceBase* firstColor = first.GetColorSurface();
    RenderSurfaceBase* secondColor = second.GetColorSurface();
    RenderTexture::SetActive(&second, 0, -1, 0, 0);
    m_Device->destroyed.clear();
    m_Device->resolves.clear();

    LogCapture capture;
    RenderTexture::ReleaseAll();
    // The back buffer is bound first (resolving the multisampled target it replaces),
    // so no release finds its texture bound.
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(m_Device->GetBackBufferColorSurface(), m_Device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(640, m_Device->viewport.width);
    EXPECT_FALSE(m_Device->inverted);
    EXPECT_EQ(1u, m_Device->resolves.size());
    // Five is three surfaces of the second texture plus two of the first, which puts the first
    // texture's colour at index 3. The assertion stops the test before a shorter list could be
    // indexed.
    ASSERT_EQ(5u, m_Device->destroyed.size());
    EXPECT_EQ(secondColor, m_Device->destroyed[0]);
    EXPECT_EQ(firstColor, m_Device->destroyed[3]);
    EXPECT_FALSE(first.IsCreated());
    EXPECT_FALSE(second.IsCreated());
    EXPECT_EQ(0u, RenderTextureSurfaceMap::GetCount());
    // Released render textures stay listed until their clean-up.
    EXPECT_EQ(2, RenderTexture::CountAll());
}

TEST_F(RenderTextureTargetTest, AReloadAfterALostContextReleasesTheSurfacesWhenAsked)
{
    SurfacedRenderTexture texture(*m_Device, 16);
    // This value must leave the surfaces alone, while 1 below releases them. The order matters:
    // after a release there would be nothing left to show that 4 keeps them.
    ReloadGraphicsResources(4);
    EXPECT_TRUE(texture.IsCreated());
    ReloadGraphicsResources(1);
    EXPECT_FALSE(texture.IsCreated());
    EXPECT_EQ(0u, RenderTextureSurfaceMap::GetCount());
}

TEST_F(RenderTextureTargetTest, TheListHoldsEachTextureOnceUntilItsCleanUp)
{
    EXPECT_EQ(0, RenderTexture::CountAll());
    {
        SurfacedRenderTexture texture(*m_Device, 8);
        // The constructor has already called Awake, so this second call checks that a listed
        // texture is not added again.
        texture.Awake();
        EXPECT_EQ(1, RenderTexture::CountAll());
        SurfacedRenderTexture another(*m_Device, 8);
        EXPECT_EQ(2, RenderTexture::CountAll());
        // Taken off the list early. Its destructor repeats the clean-up at the end of the scope,
        // and the count must then reach 0, not go below it.
        another.CleanupOnMainThread();
        EXPECT_EQ(1, RenderTexture::CountAll());
    }
    EXPECT_EQ(0, RenderTexture::CountAll());
    // Without a device nothing is bound or destroyed, and nothing fails.
    SetGfxDevice(nullptr);
    RenderTexture::ReleaseAll();
    EXPECT_TRUE(RenderTexture::SetActive(nullptr, 0, -1, 0, 0));
    // The device is put back before TearDown runs, so the base fixture finds the same current
    // device that SetUp installed.
    SetGfxDevice(m_Device);
}

TEST(RenderTextureSurfaceMapConcurrency, ReadersFindTheKeptEntriesWhileAWriterChurns)
{
    // There is no fixture here, so the test creates the map itself and must destroy it at the end.
    RenderTextureSurfaceMap::Create();
    auto surface = [](uintptr_t n) { return reinterpret_cast<const RenderSurfaceBase*>(n * 64); };
    auto owner = [](uintptr_t n) { return reinterpret_cast<RenderTexture*>(n * 16 + 0x1000); };
    constexpr uintptr_t kKept = 100;
    // The kept entries are all in place before the readers start, so any miss or wrong owner is an
    // error, not a matter of timing. Their numbers, 1 to 100, never meet the writer's, which run
    // from 1000 to 10999.
    for (uintptr_t i = 1; i <= kKept; ++i)
        RenderTextureSurfaceMap::Insert(surface(i), owner(i));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto read = [&] {
        while (!done.load(std::memory_order_acquire))
        {
            for (uintptr_t i = 1; i <= kKept; ++i)
                wrong += RenderTextureSurfaceMap::Find(surface(i)) != owner(i);
        }
    };
    std::thread first(read);
    std::thread second(read);
    // Growth, erasures and rebuilds while the readers look.
    for (uintptr_t round = 0; round < 50; ++round)
    {
        for (uintptr_t i = 0; i < 200; ++i)
            RenderTextureSurfaceMap::Insert(surface(1000 + round * 200 + i), owner(i));
        // Erases the 200 entries just added, so the table swings between 100 and 300 live entries
        // and uses new keys every round.
        for (uintptr_t i = 0; i < 200; ++i)
            RenderTextureSurfaceMap::Erase(surface(1000 + round * 200 + i));
    }
    done.store(true, std::memory_order_release);
    // Both readers must have stopped before the error count is final and before Destroy removes
    // the map they search.
    first.join();
    second.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(unsigned(kKept), RenderTextureSurfaceMap::GetCount());
    RenderTextureSurfaceMap::Destroy();
}

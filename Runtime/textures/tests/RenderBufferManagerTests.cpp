/*
 * Exercises the temporary render texture pool with a recording device beneath it: matching and
 * reuse, refused requests, ageing out, refused releases and the surface hooks. A texture moves
 * between the pool's taken and free sets, and the tests follow it through the two counts, its
 * instance ID, its numbered name and the calls the device recorded. The render target caps must be
 * on before the first request. The pool must be emptied while the device fixture still stands.
 */
#include "Runtime/textures/RenderBufferManager.h"

#include "Runtime/textures/tests/RenderTextureTestSupport.h"
#include "Runtime/objects/Object.h"

#include <string>

namespace
{
// The pool is a member, so a test starts with an empty one. The expected names depend on that: the
// first texture made is number 1.
class RenderBufferManagerTest : public TextureDeviceTest
{
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        EnableRenderTargetCaps();
    }
    void TearDown() override
    {
        // The member pool outlives TearDown, so its textures are released here, before the base
        // fixture is taken down.
        pool.ReleaseAll();
        TextureDeviceTest::TearDown();
    }

    // Sets the size alone. The other fields keep their defaults, so two calls with the same size
    // make matching requests.
    static RenderTextureDesc Desc(int32_t width, int32_t height)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        return desc;
    }

    RenderBufferManager pool;
};
} // namespace

TEST_F(RenderBufferManagerTest, AReleasedTextureIsReusedForAMatchingRequest)
{
    RenderTexture* first = pool.GetTempBuffer(Desc(256, 256));
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("TempBuffer 1 256x256", first->GetName());
    EXPECT_EQ(61u, first->GetHideFlags());
    const int32_t id = first->GetInstanceID();
    // These settings are changed so that the reuse below has something to reset.
    first->GetSettings().m_WrapU = kTexWrapRepeat;
    first->GetSettings().m_Aniso = 4;
    pool.ReleaseTempBuffer(first);
    EXPECT_EQ(1u, pool.GetFreeCount());

    // Mip flags are not compared.
    RenderTextureDesc mipmapped = Desc(256, 256);
    mipmapped.flags |= kRTFlagUseMipMap;
    RenderTexture* again = pool.GetTempBuffer(mipmapped);
    // The pointer and the instance ID are both compared, because a new object could have been
    // given the old address.
    ASSERT_EQ(first, again);
    EXPECT_EQ(id, again->GetInstanceID());
    EXPECT_EQ(kTexWrapClamp, again->GetSettings().m_WrapU);
    EXPECT_EQ(0, again->GetSettings().m_Aniso);
    // Reuse keeps the name given at creation and uses up no number, which is why the next new
    // texture is number 2.
    EXPECT_STREQ("TempBuffer 1 256x256", again->GetName());
    EXPECT_EQ(1u, pool.GetTakenCount());

    // Another size or random write makes a new one.
    RenderTextureDesc randomWrite = Desc(256, 256);
    randomWrite.flags |= kRTFlagEnableRandomWrite;
    // Given back first, so a free texture of the right size exists when random write is asked for.
    // The free count staying at 1 shows it was passed over.
    pool.ReleaseTempBuffer(again);
    RenderTexture* other = pool.GetTempBuffer(randomWrite);
    EXPECT_NE(first, other);
    EXPECT_STREQ("TempBuffer 2 256x256", other->GetName());
    EXPECT_EQ(1u, pool.GetFreeCount());
}

TEST_F(RenderBufferManagerTest, RequestsThatCannotBeMetAnswerNull)
{
    // A cube needs more than equal edges: 100 x 100 is refused, 128 x 100 is refused, and 128 x
    // 128 is accepted.
    RenderTextureDesc cube = Desc(100, 100);
    cube.dimension = kTexDimCube;
    EXPECT_EQ(nullptr, pool.GetTempBuffer(cube));
    cube.width = 128;
    EXPECT_EQ(nullptr, pool.GetTempBuffer(cube));
    cube.height = 128;
    EXPECT_NE(nullptr, pool.GetTempBuffer(cube));
    RenderTextureDesc noSamples = Desc(16, 16);
    noSamples.antiAliasing = 0;
    EXPECT_EQ(nullptr, pool.GetTempBuffer(noSamples));
    // Camera-relative sizes need a current camera.
    EXPECT_EQ(nullptr, pool.GetTempBuffer(Desc(-2, 0)));
    // The array flag picks the dimension, and the 4 after the flags comes back as the volume
    // depth.
    RenderTexture* array = pool.GetTempBufferWithUsage(32, 32, 0, 0, kTempArray | kTempRandomWrite, 4, 1, 1, 0);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(kTexDim2DArray, array->GetDimension());
    EXPECT_EQ(4, array->GetVolumeDepth());
    EXPECT_NE(0u, array->GetFlags() & kRTFlagEnableRandomWrite);
}

TEST_F(RenderBufferManagerTest, CollectionsDestroyTexturesFreeForTooLong)
{
    RenderTexture* texture = pool.GetTempBuffer(Desc(64, 64));
    const int32_t id = texture->GetInstanceID();
    pool.ReleaseTempBuffer(texture);
    // Fifteen collections with a limit of 15 leave the free texture alive, and the sixteenth
    // destroys it. Existence is checked through the ID because the pointer may dangle by then.
    for (int i = 0; i < 15; ++i)
        pool.GarbageCollect(15);
    EXPECT_NE(nullptr, InstanceIDToObject(id));
    pool.GarbageCollect(15);
    EXPECT_EQ(nullptr, InstanceIDToObject(id));
    EXPECT_EQ(0u, pool.GetFreeCount());

    RenderTexture* next = pool.GetTempBuffer(Desc(64, 64));
    const int32_t nextID = next->GetInstanceID();
    pool.ReleaseTempBuffer(next);
    // With a limit of 0 the first collection after the release destroys it.
    pool.GarbageCollect(0);
    EXPECT_EQ(nullptr, InstanceIDToObject(nextID));
}

TEST_F(RenderBufferManagerTest, ReleasingATextureThePoolDidNotGiveLogsAnError)
{
    TextureLogCapture log;
    // Made directly and not by the pool, so the refused release leaves it with the test, which
    // deletes it below.
    RenderTexture* own = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    pool.ReleaseTempBuffer(own);
    EXPECT_EQ(1, log.Count("Attempting to release RenderTexture that were not gotten as a temp buffer"));
    RenderTexture* pooled = pool.GetTempBuffer(Desc(8, 8));
    pool.ReleaseTempBuffer(pooled);
    // After the first release the texture is free and no longer taken, so the second is refused
    // like a foreign one. The free count of 1 shows it was not listed twice.
    pool.ReleaseTempBuffer(pooled);
    EXPECT_EQ(2, log.Count("Attempting to release RenderTexture that were not gotten as a temp buffer"));
    EXPECT_EQ(1u, pool.GetFreeCount());
    pool.ReleaseTempBuffer(nullptr);
    DeleteObject(own);

    // A pooled texture destroyed elsewhere is skipped.
    DeleteObject(pooled);
    RenderTexture* fresh = pool.GetTempBuffer(Desc(8, 8));
    // Number 2 proves that a new texture was made and the deleted one was not handed out.
    EXPECT_STREQ("TempBuffer 2 8x8", fresh->GetName());
}

// The device hears of every surface a pooled texture has when the pool hands it out
// and when it comes back; a lazy texture without surfaces gives the device nothing.
TEST_F(RenderBufferManagerTest, HandOutAndReturnRunTheDeviceSurfaceHooks)
{
    // Four samples add a resolved surface beside the colour one, and the depth format adds a
    // third, so a hand-out reports three surfaces.
    RenderTextureDesc desc = Desc(64, 64);
    desc.antiAliasing = 4;
    desc.depthFormat = 2;
    RenderTexture* texture = pool.GetTempBuffer(desc);
    ASSERT_NE(nullptr, texture);
    ASSERT_NE(nullptr, texture->GetResolvedColorSurface());
    struct Expected
    {
        const char* kind;
        RenderSurfaceBase* surface;
    };
    // Compares the hooks in order, then clears them so the next step sees its own calls alone. A
    // wrong count returns before the clear, so later checks would fail too. The printed index
    // starts at 1.
    auto check = [&](const char* when, std::initializer_list<Expected> expected) {
        ASSERT_EQ(expected.size(), device->surfaceHooks.size()) << when;
        size_t i = 0;
        for (const Expected& e : expected)
        {
            const RecordingTextureDevice::SurfaceHook& hook = device->surfaceHooks[i++];
            EXPECT_STREQ(e.kind, hook.kind) << when << " " << i;
            EXPECT_EQ(e.surface, hook.surface) << when << " " << i;
            EXPECT_EQ(0, hook.selector) << when << " " << i;
            EXPECT_FALSE(hook.flag) << when << " " << i;
            if (std::string(hook.kind).find("reuse") != std::string::npos)
            {
                EXPECT_EQ(0, hook.first) << when << " " << i;
                EXPECT_EQ(1, hook.second) << when << " " << i;
                EXPECT_EQ(0, hook.third) << when << " " << i;
                EXPECT_EQ(1.0f, hook.fourth) << when << " " << i;
            }
        }
        device->surfaceHooks.clear();
    };
    // Fetched once and compared after release and reuse, since a pooled texture keeps its
    // surfaces.
    RenderSurfaceBase* color = texture->GetColorSurface();
    RenderSurfaceBase* resolved = texture->GetResolvedColorSurface();
    RenderSurfaceBase* depth = texture->GetDepthSurface();
    check("made", {{"color reuse", color}, {"color reuse", resolved}, {"depth reuse", depth}});
    pool.ReleaseTempBuffer(texture);
    check("released", {{"color pool", color}, {"color pool", resolved}, {"depth pool", depth}});
    ASSERT_EQ(texture, pool.GetTempBuffer(desc));
    check("reused", {{"color reuse", color}, {"color reuse", resolved}, {"depth reuse", depth}});
    // A release the pool refuses reaches no hook.
    pool.ReleaseTempBuffer(texture);
    TextureLogCapture log;
    pool.ReleaseTempBuffer(texture);
    check("released twice", {{"color pool", color}, {"color pool", resolved}, {"depth pool", depth}});

    RenderTextureDesc lazy = Desc(32, 32);
    // This flag makes the pool hand the texture out without creating its surfaces.
    lazy.flags |= kRTFlagScriptCreated;
    RenderTexture* uncreated = pool.GetTempBuffer(lazy);
    ASSERT_NE(nullptr, uncreated);
    ASSERT_FALSE(uncreated->IsCreated());
    pool.ReleaseTempBuffer(uncreated);
    check("lazy", {});
}

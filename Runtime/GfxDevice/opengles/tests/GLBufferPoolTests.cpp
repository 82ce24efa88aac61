/*
 * Takes buffers from a pool, hands them back and advances frames on a fake GL, checking which
 * buffer is reused, when a used one becomes free and when GL is told to delete it. Without fences,
 * time is nothing but the number of AdvanceFrame calls: a released buffer that was stamped as used
 * waits as pending, then joins the free list of its usage, and a later collection deletes it once
 * it has been idle long enough. The fence test drives the process-wide pool through free functions
 * instead.
 */
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The pool on a GL without fences: buffers are free again four frames after their
// last use.
class GLBufferPoolTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        // The version has to be in place before InitAndReset, which derives the capabilities from
        // it. The assertion below makes sure that the frame-counting path is the one under test.
        fake.major = 2;
        fake.version = "OpenGL ES 2.0 X";
        InitAndReset(layer, kGLLevelES20);
        ASSERT_FALSE(GetGLCaps().hasFenceSync);
    }
    void TearDown() override
    {
        // The buffers are deleted while the fake GL is still installed, so this comes before the
        // base class's TearDown.
        pool.DeleteAll();
        FakeGLTest::TearDown();
    }

    // Leaves a buffer as a draw would: SetData gives it storage and StampUsed ties it to the
    // current frame. Without the stamp a release makes the buffer free at once, and nothing would
    // ever be pending.
    DataBufferGLES* Used(uint64_t size, int32_t usage)
    {
        DataBufferGLES* buffer = pool.Acquire(size, usage, false);
        buffer->SetData(buffer->GetSize(), nullptr);
        buffer->StampUsed();
        return buffer;
    }

    // Declared before the pool, so it is destroyed after it.
    GLCallLayer layer;
    GLBufferPool pool;
};

// A request for 100 bytes accepts free buffers of up to 150: the one of 120 is taken, the one of
// 200 is not, although it is the only one left for the second request.
TEST_F(GLBufferPoolTest, ReusesBuffersUpToHalfAgainTheRequest)
{
    DataBufferGLES* a = pool.Acquire(120, kGLBufferUsageDynamicVertex, false);
    DataBufferGLES* b = pool.Acquire(200, kGLBufferUsageDynamicVertex, false);
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(pool.Acquire(100, kGLBufferUsageDynamicVertex, false), a);
    DataBufferGLES* fresh = pool.Acquire(100, kGLBufferUsageDynamicVertex, false);
    EXPECT_NE(fresh, b);
    EXPECT_EQ(fresh->GetSize(), 100u);
    pool.Release(a);
    pool.Release(fresh);
}

TEST_F(GLBufferPoolTest, SmallestBufferIsSixtyFourBytesExceptForCompute)
{
    DataBufferGLES* small = pool.Acquire(40, kGLBufferUsageDynamicVertex, false);
    DataBufferGLES* compute = pool.Acquire(40, kGLBufferUsageCompute, false);
    EXPECT_EQ(small->GetSize(), 64u);
    EXPECT_EQ(compute->GetSize(), 40u);
    // Acquire only settles the size; no GL object exists until data is set.
    EXPECT_EQ(small->GetName(), 0u);
    pool.Release(compute);
    // The half-again allowance does not hold for compute buffers: 40 is below 39 * 1.5 = 58.5, yet
    // the free buffer is passed over.
    DataBufferGLES* other = pool.Acquire(39, kGLBufferUsageCompute, false);
    EXPECT_NE(other, compute);
    pool.Release(small);
    pool.Release(other);
    // Free buffers still count towards the total, since the pool keeps their memory.
    EXPECT_EQ(pool.TotalBytes(), 64u + 40u + 39u);
}

TEST_F(GLBufferPoolTest, BufferInUseComesFreeAtTheFourthAdvance)
{
    DataBufferGLES* buffer = Used(100, kGLBufferUsageStaticVertex);
    pool.Release(buffer);
    EXPECT_EQ(pool.PendingCount(), 1u);
    for (int advance = 1; advance <= 3; ++advance)
    {
        pool.AdvanceFrame();
        EXPECT_EQ(pool.PendingCount(), 1u) << advance;
    }
    pool.AdvanceFrame();
    EXPECT_EQ(pool.PendingCount(), 0u);
    EXPECT_EQ(pool.FreeCount(kGLBufferUsageStaticVertex), 1u);
}

TEST_F(GLBufferPoolTest, CollectionAtMultiplesOfTenWeighsSizeAndIdleFrames)
{
    DataBufferGLES* large = Used(300000, kGLBufferUsageStaticVertex);
    // A different usage puts this buffer on another free list, so each count below speaks of one
    // buffer.
    DataBufferGLES* small = Used(1000, kGLBufferUsageStaticIndex);
    pool.Release(large);
    pool.Release(small);
    // The current frame starts at 4: frame 10 is the first collection, frame 13 is 9
    // frames after the last use, so frame 20 is the first to find the large buffer
    // idle long enough.
    while (pool.GetCurrentFrame() < 19)
        pool.AdvanceFrame();
    EXPECT_EQ(pool.FreeCount(kGLBufferUsageStaticVertex), 1u);
    // Cleared just before frame 20, so that the one deletion counted below belongs to that
    // collection.
    fake.ClearCalls();
    pool.AdvanceFrame();
    EXPECT_EQ(pool.GetCurrentFrame(), 20u);
    EXPECT_EQ(pool.FreeCount(kGLBufferUsageStaticVertex), 0u);
    EXPECT_EQ(fake.Count("glDeleteBuffers"), 1u);
    // 1,000 bytes score one frame less than their idle count: 58 idle frames survive.
    while (pool.GetCurrentFrame() < 60)
        pool.AdvanceFrame();
    EXPECT_EQ(pool.FreeCount(kGLBufferUsageStaticIndex), 1u);
    // The buffer was last used in frame 4, so it has been idle for 56 frames at the collection of
    // frame 60 and for 66 at that of frame 70, which takes it.
    while (pool.GetCurrentFrame() < 70)
        pool.AdvanceFrame();
    EXPECT_EQ(pool.FreeCount(kGLBufferUsageStaticIndex), 0u);
}

TEST_F(GLBufferPoolTest, WritesAndStamps)
{
    DataBufferGLES* buffer = pool.Acquire(256, kGLBufferUsageDynamicVertex, false);
    const uint8_t bytes[256] = {};
    fake.ClearCalls();
    // A write that covers all 256 bytes replaces the storage through glBufferData; only the
    // partial write further down uses glBufferSubData.
    buffer->SetSubData(0, 256, bytes);
    EXPECT_EQ(fake.Count("glBufferData"), 1u);
    EXPECT_EQ(fake.Count("glBufferSubData"), 0u);
    buffer->SetSubData(16, 16, bytes);
    EXPECT_EQ(fake.Count("glBufferSubData"), 1u);
    // The frame moves on before the stamp is read. Otherwise a read mapping that wrongly stamped
    // the buffer would write the same number and go unnoticed.
    pool.AdvanceFrame();
    const uint32_t updated = buffer->GetLastUpdateFrame();
    buffer->Map(0, 16, 1 /* GL_MAP_READ_BIT */);
    buffer->Unmap();
    EXPECT_EQ(buffer->GetLastUpdateFrame(), updated);
    buffer->Map(0, 16, 2 /* GL_MAP_WRITE_BIT */);
    buffer->Unmap();
    EXPECT_EQ(buffer->GetLastUpdateFrame(), pool.GetCurrentFrame());
    pool.Release(buffer);
}

TEST_F(GLBufferPoolTest, InvalidUsageIsReported)
{
    LogCapture capture;
    DataBufferGLES* buffer = pool.Acquire(16, 11, false);
    EXPECT_TRUE(capture.HasMessage("ERROR: Invalid DataBufferGLES usage: 11"));
    EXPECT_EQ(buffer->GetGLUsage(), 0x88E8u); // GL_DYNAMIC_DRAW
    // No free list takes such a buffer back: releasing it deletes it, once the GPU is done.
    buffer->SetData(64, nullptr);
    buffer->StampUsed();
    pool.Release(buffer);
    EXPECT_EQ(pool.PendingCount(), 1u);
    fake.ClearCalls();
    for (int frame = 0; frame < 4; ++frame)
        pool.AdvanceFrame();
    EXPECT_EQ(pool.PendingCount(), 0u);
    EXPECT_EQ(pool.TotalBytes(), 0u);
    EXPECT_EQ(fake.Count("glDeleteBuffers"), 1u);
    // Never stamped, so the release deletes it at once and no advance is needed before the total
    // is 0.
    DataBufferGLES* idle = pool.Acquire(16, 11, false);
    pool.Release(idle);
    EXPECT_EQ(pool.TotalBytes(), 0u);
}
}

namespace
{
TEST_F(GLBufferPoolTest, ManyPairsOfMixedSizesReuseAFewBuffers)
{
    // The sizes cycle through eight values, 64 to 176 in steps of 16. Each buffer is back before
    // the next request, so there is no need for more than one buffer per size.
    for (int i = 0; i < 10000; ++i)
    {
        DataBufferGLES* buffer = pool.Acquire(uint64_t(64 + (i & 7) * 16), kGLBufferUsageDynamicVertex, false);
        pool.Release(buffer);
    }
    EXPECT_LE(pool.FreeCount(kGLBufferUsageDynamicVertex), 8u);
    pool.ForgetAll();
    EXPECT_EQ(pool.TotalBytes(), 0u);
}
}

namespace
{
// Has no pool member: the free functions used below work on the process-wide pool, which the test
// has to destroy itself.
class GLBufferPoolFenceTest : public FakeGLTest
{
};

// With fences, each advance leaves the newest frame's fence behind: the pool deletes
// what is left of them when it goes, as it deletes the signalled ones on the way.
TEST_F(GLBufferPoolFenceTest, DestroyingThePoolDeletesItsRemainingFences)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore32);
    ASSERT_TRUE(GetGLCaps().hasFenceSync);
    AdvanceGLBufferPoolFrame();
    AdvanceGLBufferPoolFrame();
    AdvanceGLBufferPoolFrame();
    // Two fences were made and one is already deleted, so one is left for the destruction to
    // delete, which brings the deletions level with the creations.
    ASSERT_EQ(2u, fake.Count("glFenceSync"));
    EXPECT_EQ(1u, fake.Count("glDeleteSync")) << "the first frame's fence, signalled at the second advance";
    DestroyGLBufferPool();
    EXPECT_EQ(2u, fake.Count("glDeleteSync"));
}
} // namespace

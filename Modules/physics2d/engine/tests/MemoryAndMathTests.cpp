/*
 * Pins down the exact behaviour of the engine's allocators, vector and matrix math, stop watch and
 * rope. The allocator tests count heap requests with b2AllocCounter, which is reset once set-up is
 * done so that only the calls under test are counted. Most cases sit right at a boundary, such as
 * the largest block class or a full buffer, where an error of one would show.
 */
#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2DebugDrawer.h"
#include "Modules/physics2d/engine/b2Math.h"
#include "Modules/physics2d/engine/b2Rope.h"
#include "Modules/physics2d/engine/b2StackAllocator.h"
#include "Modules/physics2d/engine/b2StopWatch.h"
#include "Modules/physics2d/engine/tests/Physics2DTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(Physics2DBlockAllocator, SizeClassesAndLargeRequests)
{
    b2AllocCounter counter;
    b2BlockAllocator allocator;
    EXPECT_EQ(allocator.Allocate(0), nullptr);
    EXPECT_EQ(b2BlockAllocator::ClassSizeFor(640), 640);
    // Sizes are rounded up to the next class, so 1 takes a 16-byte block and 97 no longer fits the
    // class below 128.
    EXPECT_EQ(b2BlockAllocator::ClassSizeFor(1), 16);
    EXPECT_EQ(b2BlockAllocator::ClassSizeFor(97), 128);

    counter.Reset();
    void* small = allocator.Allocate(1);
    EXPECT_EQ(counter.Count(), 1); // the first chunk of the 16-byte class
    void* small2 = allocator.Allocate(16);
    EXPECT_EQ(counter.Count(), 1);
    // Both blocks come from one chunk and are handed out in address order.
    EXPECT_EQ(static_cast<char*>(small2) - static_cast<char*>(small), 16);

    // One byte above the largest class goes straight to the heap with its exact size instead of
    // taking a chunk.
    void* large = allocator.Allocate(641);
    EXPECT_EQ(counter.Count(), 2);
    EXPECT_EQ(counter.LastSize(), 641);
    // The size passed back must match the request, since it decides where the memory is returned.
    allocator.Release(large, 641);
    allocator.Release(small2, 16);
    EXPECT_EQ(allocator.Allocate(16), small2); // a freed block is reused first
}

TEST(Physics2DBlockAllocator, BlocksPerChunk)
{
    struct Case
    {
        int32_t size;
        int32_t blocksPerChunk;
    };
    // Both counts come from 16,384-byte chunks: 640 x 25 is 16,000 and a 26th block would not fit,
    // while 16 x 1024 fills the chunk exactly.
    for (Case c : { Case{ 640, 25 }, Case{ 16, 1024 } })
    {
        b2BlockAllocator allocator;
        for (int32_t i = 0; i < c.blocksPerChunk; ++i)
            allocator.Allocate(c.size);
        EXPECT_EQ(allocator.ChunkCount(), 1) << c.size;
        allocator.Allocate(c.size);
        EXPECT_EQ(allocator.ChunkCount(), 2) << c.size;
    }
}

TEST(Physics2DBlockAllocator, ChunkArrayGrowsBy128KeepingChunks)
{
    b2BlockAllocator allocator;
    std::vector<void*> firstBlocks;
    for (int32_t i = 0; i < 128; ++i)
    {
        firstBlocks.push_back(allocator.Allocate(640));
        // Uses up the other 24 blocks, so that each outer round needs a new chunk.
        for (int32_t j = 1; j < 25; ++j)
            allocator.Allocate(640);
    }
    EXPECT_EQ(allocator.ChunkCapacity(), 128);
    allocator.Allocate(640); // the 129th chunk
    EXPECT_EQ(allocator.ChunkCount(), 129);
    EXPECT_EQ(allocator.ChunkCapacity(), 256);
    // The first chunks are still owned: writing their blocks is sound under ASan.
    for (void* block : firstBlocks)
        static_cast<char*>(block)[639] = 1;
    // Frees the chunks but keeps the grown array. The pointers in firstBlocks are invalid from
    // here on.
    allocator.Reset();
    EXPECT_EQ(allocator.ChunkCount(), 0);
    EXPECT_EQ(allocator.ChunkCapacity(), 256);
}

TEST(Physics2DStackAllocator, FullBufferSpillsToHeap)
{
    b2AllocCounter counter;
    auto stack = std::make_unique<b2StackAllocator>();
    counter.Reset();
    // Takes the whole buffer, so even a single byte more has to come from the heap.
    void* all = stack->Push(102400);
    EXPECT_EQ(counter.Count(), 0);
    void* extra = stack->Push(1);
    EXPECT_EQ(counter.Count(), 1);
    // The peak includes the part that spilled to the heap: 102,400 + 1.
    EXPECT_EQ(stack->PeakUsage(), 102401);
    // Entries must be popped in the reverse order of pushing.
    stack->Pop(extra); // freed through b2Free: LeakSanitizer would report it otherwise
    stack->Pop(all);
    EXPECT_EQ(stack->Allocation(), 0);
    EXPECT_EQ(stack->EntryCount(), 0);
}

TEST(Physics2DMath, SweepNormalizeAngles)
{
    struct Case
    {
        float a0;
        float shift;
    };
    // The start angle is brought into 0 to 2 pi and the end angle moves by the same amount, so the
    // turn of 0.5 between them is kept. For example, 7.0 becomes about 0.717.
    for (Case c : { Case{ -0.1f, b2_twoPi }, Case{ 7.0f, -b2_twoPi }, Case{ 1.0f, 0.0f } })
    {
        b2Sweep sweep;
        sweep.a0 = c.a0;
        sweep.a = c.a0 + 0.5f;
        sweep.NormalizeAngles();
        EXPECT_NEAR(sweep.a0, c.a0 + c.shift, 1e-5f) << c.a0;
        EXPECT_NEAR(sweep.a, c.a0 + 0.5f + c.shift, 1e-5f) << c.a0;
    }
}

TEST(Physics2DMath, SweepTransformAndAdvance)
{
    b2Sweep sweep;
    sweep.localCenter = b2Vec2(1.0f, 0.0f);
    sweep.c0 = b2Vec2(0.0f, 0.0f);
    sweep.c = b2Vec2(4.0f, 0.0f);
    sweep.a0 = 0.0f;
    sweep.a = b2_pi;
    b2Transform xf = sweep.TransformAt(0.5f);
    EXPECT_NEAR(xf.p.x, 2.0f, 1e-5f); // centre (2, 0) minus the rotated (0, 1)
    EXPECT_NEAR(xf.p.y, -1.0f, 1e-5f);
    sweep.AdvanceTo(0.5f);
    EXPECT_NEAR(sweep.c0.x, 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sweep.alpha0, 0.5f);
    // The argument is a fraction of the whole sweep, not of what is left. From 0.5 to 0.75 is half
    // of the remainder, so the centre goes from 2 halfway to 4, which is 3.
    sweep.AdvanceTo(0.75f);
    EXPECT_NEAR(sweep.c0.x, 3.0f, 1e-6f);
}

TEST(Physics2DMath, Matrix3Solves)
{
    b2Matrix3 singular;
    singular.ex = b2Vec3(1.0f, 2.0f, 3.0f);
    // Twice the first column, so the determinant is zero. The solver then returns the zero vector
    // instead of dividing by it.
    singular.ey = b2Vec3(2.0f, 4.0f, 6.0f);
    singular.ez = b2Vec3(0.0f, 1.0f, 1.0f);
    b2Vec3 zero = singular.Solve3(b2Vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    b2Matrix3 m;
    m.ex = b2Vec3(2.0f, 0.0f, 0.0f);
    m.ey = b2Vec3(0.0f, 4.0f, 1.0f);
    m.ez = b2Vec3(0.0f, 1.0f, 3.0f);
    b2Vec3 b(2.0f, 5.0f, 4.0f);
    b2Vec3 x = m.Solve3(b);
    b2Vec3 back = b2Mul(m, x);
    EXPECT_NEAR(back.x, b.x, 1e-5f);
    EXPECT_NEAR(back.y, b.y, 1e-5f);
    EXPECT_NEAR(back.z, b.z, 1e-5f);
    // Uses only the upper left 2 x 2 part: 2x = 2 and 4y = 8.
    b2Vec2 x2 = m.Solve2(b2Vec2(2.0f, 8.0f));
    EXPECT_NEAR(x2.x, 1.0f, 1e-6f);
    EXPECT_NEAR(x2.y, 2.0f, 1e-6f);
    b2Matrix3 inverse;
    // Valid for this matrix because it is symmetric.
    m.SymmetricInverse3(&inverse);
    b2Vec3 viaInverse = b2Mul(inverse, b);
    EXPECT_NEAR(viaInverse.y, x.y, 1e-5f);
    m.Inverse2(&inverse);
    EXPECT_EQ(inverse.ez.z, 0.0f);
    EXPECT_NEAR(inverse.ex.x, 0.5f, 1e-6f);
}

// The microsecond part goes down across the boundary, so its difference has to be signed: 1000 ms
// - 999.8 ms = 0.2 ms.
TEST(Physics2DStopWatch, ElapsedAcrossSecondBoundary)
{
    // 0.9 s + 999,900 us then 1.0 s + 100 us: 0.2 ms.
    EXPECT_NEAR(b2StopWatch::ElapsedBetween(5, 999900, 6, 100), 0.2f, 1e-3f);
    b2StopWatch watch;
    EXPECT_GE(watch.ElapsedMilliseconds(), 0.0f);
}

TEST(Physics2DRope, TwoPointsAndZeroStep)
{
    const b2Vec2 points[2] = { b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f) };
    // A mass of zero pins the first point in place.
    const float masses[2] = { 0.0f, 1.0f };
    b2RopeSetup setup;
    setup.points = points;
    setup.count = 2;
    setup.masses = masses;
    setup.gravity = b2Vec2(0.0f, -10.0f);
    b2Rope rope;
    rope.Initialize(setup);
    // Bending needs three points in a row, so a two-point rope has only its one distance
    // constraint.
    rope.SetAngle(1.0f); // no bend constraints: nothing to set
    // A zero step must leave before any work is done, so the free point has not moved at all.
    rope.Step(0.0f, 4);
    EXPECT_EQ(rope.GetPositions()[1].y, 0.0f);
    rope.Step(1.0f / 60.0f, 4);
    // The free point falls but keeps its distance to the pinned one.
    EXPECT_LT(rope.GetPositions()[1].y, 0.0f);
    EXPECT_NEAR(b2Distance(rope.GetPositions()[0], rope.GetPositions()[1]), 1.0f, 1e-4f);
    EXPECT_EQ(rope.GetPositions()[0].y, 0.0f);

    b2RecordingDrawer drawer;
    rope.Draw(drawer);
    // One segment for each pair of neighbouring points.
    ASSERT_EQ(drawer.calls.size(), 1u);
    EXPECT_EQ(drawer.calls[0].kind, "segment");
}

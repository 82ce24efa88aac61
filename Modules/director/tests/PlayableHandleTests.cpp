/*
 * Checks the pool behind playable handles, where a handle pairs a node pointer with the version
 * that node had when the handle was made. A node's version moves on between one issue and the
 * next, so an old handle stops matching even though its pointer still leads to a live node. The
 * fixture rebuilds the free lists before its tests, which lets them assert exact counts and
 * versions. The last test repeats the take and release cycle from several threads against one
 * shared list.
 */
#include "Modules/director/PlayableHandles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A fresh set of free lists for each test: the first 128 playable nodes come made ahead.
class PlayableHandleNodes : public testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first drops nodes left over from earlier tests; without it the exact
        // counts below would depend on test order.
        ShutdownPlayableHandleNodes();
        InitializePlayableHandleNodes();
    }
    void TearDown() override
    {
        for (PlayableHandleNode* node : m_Held)
            ReleasePlayableHandleNode(kPlayableHandleNodePlayable, node);
    }

    PlayableHandleNode* Take(PlayableHandleNodeKind kind = kPlayableHandleNodePlayable)
    {
        PlayableHandleNode* node = AllocatePlayableHandleNode(kind);
        // TearDown releases with the playable kind, so only those nodes are recorded. A test must
        // release graph and output nodes itself, and must not release a recorded one, or it would
        // go back twice.
        if (kind == kPlayableHandleNodePlayable)
            m_Held.push_back(node);
        return node;
    }

    std::vector<PlayableHandleNode*> m_Held;
};

TEST_F(PlayableHandleNodes, TheFirst128PlayableNodesAreMadeAheadAtVersion11ThenNewOnesStartAt10)
{
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodePlayable), 128);
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodeGraph), 0);
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodeOutput), 0);
    for (int i = 0; i < 128; ++i)
    {
        PlayableHandleNode* node = Take();
        ASSERT_EQ(node->version, 11) << "node " << i;
        ASSERT_EQ(node->target, nullptr);
    }
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodePlayable), 0);
    // The 129th take finds the list empty, so the node is made on demand and shows the starting
    // version.
    EXPECT_EQ(Take()->version, 10);
    // Graph and output nodes are never made ahead.
    PlayableHandleNode* graph = AllocatePlayableHandleNode(kPlayableHandleNodeGraph);
    EXPECT_EQ(graph->version, 10);
    ReleasePlayableHandleNode(kPlayableHandleNodeGraph, graph);
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodeGraph), 1);
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodePlayable), 0) << "a node serves its own kind only";
}

TEST_F(PlayableHandleNodes, AKeptHandleStaysInvalidAfterItsNodeIsReused)
{
    int first = 0, second = 0;
    PlayableHandleNode* node = AllocatePlayableHandleNode(kPlayableHandleNodeOutput);
    node->target = &first;
    const PlayableOutputHandle kept = {node, node->version};
    ASSERT_TRUE(kept.IsValid());
    EXPECT_EQ(kept.Resolve(), static_cast<void*>(&first));

    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, node);
    EXPECT_FALSE(kept.IsValid());
    EXPECT_EQ(kept.Resolve(), nullptr);
    // Reading the node after its release works because it goes back to a list and its memory is
    // kept.
    EXPECT_EQ(node->target, nullptr);

    // The last released node comes back first, one version on.
    PlayableHandleNode* reused = AllocatePlayableHandleNode(kPlayableHandleNodeOutput);
    // The version comparison below means something only if this is the same node, hence the
    // assert.
    ASSERT_EQ(reused, node);
    reused->target = &second;
    const PlayableOutputHandle fresh = {reused, reused->version};
    EXPECT_EQ(fresh.version, kept.version + 1);
    EXPECT_TRUE(fresh.IsValid());
    // The node has a target again, so only the version tells the handles apart: kept holds 10, the
    // node now 11.
    EXPECT_FALSE(kept.IsValid());
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, reused);
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, nullptr); // ignored
    EXPECT_EQ(CountFreePlayableHandleNodes(kPlayableHandleNodeOutput), 1);
}

TEST(PlayableHandleValues, NullAndNeverIssuedHandlesAreInvalid)
{
    struct Case
    {
        PlayableHandle handle;
        const char* what;
    };
    const Case cases[] = {
        {{nullptr, 0}, "default"},
        {PlayableHandle::Null, "the null playable"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.handle.IsValid()) << c.what;
        EXPECT_EQ(c.handle.Resolve(), nullptr) << c.what;
    }
    // A newly made node also has version 10, so the number alone does not mark a handle as null.
    EXPECT_EQ(PlayableHandle::Null.version, 10);
    EXPECT_EQ(PlayableGraphHandle::Null.version, 69);
    EXPECT_EQ(PlayableGraphHandle::Null.node, nullptr);
    EXPECT_FALSE(PlayableGraphHandle::Null.IsValid());
    // The managed value types read {node, version} at these offsets.
    static_assert(sizeof(PlayableHandle) == 16 && offsetof(PlayableHandle, version) == 8);
    // With 8-byte pointers the version lands at offset 8 and alignment rounds the size up to 16;
    // another layout stops the build.
    static_assert(sizeof(PlayableGraphHandle) == 16 && sizeof(PlayableOutputHandle) == 16);
}

// Nodes are taken and retired on several threads at once; every node comes back to
// its list once and no handle issued during the run survives its release.
TEST_F(PlayableHandleNodes, ThreadsTakeAndRetireNodesWithoutALock)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> stale{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&] {
            // Each thread counts itself in and spins until all four have arrived, so that their
            // loops overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
            {
            }
            for (int i = 0; i < kRounds; ++i)
            {
                PlayableHandleNode* node = AllocatePlayableHandleNode(kPlayableHandleNodeGraph);
                const PlayableGraphHandle handle = {node, node->version};
                ReleasePlayableHandleNode(kPlayableHandleNodeGraph, node);
                // Another thread may already have been issued this node again; the old handle must
                // fail even then.
                if (handle.IsValid())
                    stale.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(stale.load(), 0);
    const int32_t free = CountFreePlayableHandleNodes(kPlayableHandleNodeGraph);
    // The first take finds an empty list and makes a node, so at least one remains. Each thread
    // holds one node at a time, so 4 × 2000 rounds should need no more than four.
    EXPECT_GE(free, 1);
    EXPECT_LE(free, kThreads);
}
}

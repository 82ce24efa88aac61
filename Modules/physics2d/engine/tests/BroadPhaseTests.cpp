/*
 * Checks the bounding box tree, the broad phase built on it and the ray test against a single box.
 * The tree tests follow leaf ids, slot counts and enlarged boxes through inserts, moves, pool
 * growth and a rebuild, then use queries and ray casts to see which leaves are reached. The broad
 * phase tests fill the move buffer by inserting or flagging proxies and let CollectPairs turn it
 * into pairs, which a recorder stores.
 */
#include "Modules/physics2d/engine/b2BroadPhase.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
b2AABB Box(float x0, float y0, float x1, float y1)
{
    b2AABB box;
    box.lower = b2Vec2(x0, y0);
    box.upper = b2Vec2(x1, y1);
    return box;
}

// Receiver for CollectPairs, which hands over the user data of both proxies. Repeats are stored
// too, so a pair reported twice would show in the size.
struct PairRecorder
{
    std::vector<std::pair<void*, void*>> pairs;
    void OnProxyPair(void* a, void* b) { pairs.emplace_back(a, b); }
};

// Just the addresses matter, as user data that tells the proxies apart.
int tagA = 1, tagB = 2, tagC = 3;
} // namespace

TEST(Physics2DTree, RootHeightsAndMoves)
{
    b2DynamicTree tree;
    EXPECT_EQ(tree.Height(), 0);
    int32_t first = tree.InsertProxy(Box(0, 0, 1, 1), &tagA);
    EXPECT_EQ(tree.Root(), first);
    EXPECT_EQ(tree.Height(), 0);
    // The second leaf forces an inner node above both, which becomes the root with the older leaf
    // as its first child.
    int32_t second = tree.InsertProxy(Box(3, 0, 4, 1), &tagB);
    EXPECT_EQ(tree.Height(), 1);
    EXPECT_EQ(tree.Slot(tree.Root()).child1, first);
    EXPECT_EQ(tree.Slot(tree.Root()).child2, second);

    // The stored box is 0.1 larger on each side, so it reaches x = 1.1. A move to 1.05 stays
    // inside and changes nothing, while one to 1.2 leaves it and the leaf is placed anew.
    EXPECT_FALSE(tree.UpdateProxy(first, Box(0.05f, 0, 1.05f, 1), b2Vec2(0.05f, 0)));
    EXPECT_TRUE(tree.UpdateProxy(first, Box(0.2f, 0, 1.2f, 1), b2Vec2(0.2f, 0)));
    // The new box is stretched by twice the displacement, 0.4, on the side it moves towards. The
    // side behind gets the 0.1 margin alone.
    EXPECT_NEAR(tree.GetFatBox(first).upper.x, 1.2f + 0.1f + 0.4f, 1e-5f);
    EXPECT_NEAR(tree.GetFatBox(first).lower.x, 0.2f - 0.1f, 1e-5f);

    tree.TranslateOrigin(b2Vec2(10.0f, 0.0f));
    EXPECT_NEAR(tree.GetFatBox(second).lower.x, 2.9f - 10.0f, 1e-5f);
}

TEST(Physics2DTree, PoolGrowthKeepsIds)
{
    b2DynamicTree tree;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 8; ++i)
        ids.push_back(tree.InsertProxy(Box(float(i) * 3, 0, float(i) * 3 + 1, 1), &tagA));
    // A tree with n leaves uses 2n - 1 slots. Eight leaves take 15 of 16, and the ninth needs 17,
    // so the pool doubles to 32.
    EXPECT_EQ(tree.SlotCapacity(), 16);
    EXPECT_EQ(tree.SlotCount(), 15);
    ids.push_back(tree.InsertProxy(Box(30, 0, 31, 1), &tagB));
    EXPECT_EQ(tree.SlotCapacity(), 32);
    EXPECT_EQ(tree.SlotCount(), 17);
    // Ids must still lead to the same leaves after the pool has grown, because callers hold on to
    // them.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(tree.GetFatBox(ids[i]).lower.x, float(i) * 3 - 0.1f, 1e-5f);
    EXPECT_LE(tree.MaxBalance(), 1);
    EXPECT_EQ(tree.ComputeHeight(tree.Root()), tree.Height());
    float quality = tree.AreaRatio();
    tree.RebuildFromLeaves();
    EXPECT_EQ(tree.SlotCount(), 17);
    EXPECT_GT(quality, 1.0f);
    int found = 0;
    // Returning true keeps the query going, so the count shows that all nine leaves survived the
    // rebuild.
    tree.Query([&](int32_t) { ++found; return true; }, Box(-100, -100, 100, 100));
    EXPECT_EQ(found, 9);
}

TEST(Physics2DTree, RayCastCallbacks)
{
    b2DynamicTree tree;
    for (int32_t i = 0; i < 5; ++i)
        tree.InsertProxy(Box(float(i) * 2, -0.5f, float(i) * 2 + 1, 0.5f), &tagA);
    b2RayInput input;
    input.p1 = b2Vec2(-1, 0);
    input.p2 = b2Vec2(11, 0);
    int visits = 0;
    // A returned 0 ends the cast, so one leaf is visited although the ray crosses all five.
    tree.CastRay([&](const b2RayInput&, int32_t) { ++visits; return 0.0f; }, input);
    EXPECT_EQ(visits, 1);

    // Clipping at the nearest leaf's entry: no leaf beyond it is visited after.
    std::vector<float> entries;
    tree.CastRay([&](const b2RayInput& in, int32_t id) {
        float entry = (tree.GetFatBox(id).lower.x - in.p1.x) / (in.p2.x - in.p1.x);
        entries.push_back(entry);
        // A positive fraction shortens the ray to that point, and a negative one ignores the leaf
        // and goes on.
        return entry < in.maxFraction ? entry : -1.0f;
    }, input);
    ASSERT_FALSE(entries.empty());
    float nearest = entries.front();
    for (float e : entries)
        nearest = std::fmin(nearest, e);
    // The first enlarged box starts at x = -0.1, which is 0.9 from the ray's start on a length of
    // 12.
    EXPECT_NEAR(nearest, 0.9f / 12.0f, 1e-5f);
    visits = 0;
    tree.CastRay([&](const b2RayInput&, int32_t) { ++visits; return -1.0f; }, input);
    EXPECT_EQ(visits, 5);
}

TEST(Physics2DBroadPhase, PairsOnceAndMoveBuffer)
{
    b2BroadPhase broadPhase;
    int32_t a = broadPhase.InsertProxy(Box(0, 0, 1, 1), &tagA);
    int32_t b = broadPhase.InsertProxy(Box(0.5f, 0, 1.5f, 1), &tagB);
    broadPhase.InsertProxy(Box(10, 0, 11, 1), &tagC);
    // Now a is in the buffer twice, and b finds the same overlap from its side. The pair must
    // still come out once, with a first.
    broadPhase.FlagMoved(a); // moved twice
    PairRecorder recorder;
    broadPhase.CollectPairs(&recorder);
    ASSERT_EQ(recorder.pairs.size(), 1u);
    EXPECT_EQ(recorder.pairs[0].first, &tagA);
    EXPECT_EQ(recorder.pairs[0].second, &tagB);
    EXPECT_EQ(broadPhase.MoveCount(), 0);

    broadPhase.UpdateProxy(a, Box(0.05f, 0, 1.05f, 1), b2Vec2(0.05f, 0));
    EXPECT_EQ(broadPhase.MoveCount(), 0);
    broadPhase.FlagMoved(b);
    broadPhase.FlagMoved(b);
    // Removal has to clear both entries of b, or the next pair search would look up a proxy that
    // no longer exists.
    broadPhase.RemoveProxy(b);
    EXPECT_EQ(broadPhase.MoveCount(), 0);
    EXPECT_EQ(broadPhase.ProxyCount(), 2);
}

TEST(Physics2DBroadPhase, PairBufferGrows)
{
    b2BroadPhase broadPhase;
    // Sized up front so that the element addresses given out as user data stay valid.
    std::vector<int> tags(20);
    for (int i = 0; i < 20; ++i)
        broadPhase.InsertProxy(Box(0, 0, 1, 1), &tags[i]);
    PairRecorder recorder;
    broadPhase.CollectPairs(&recorder);
    // All boxes coincide, so each of the 20 pairs with the 19 others: 190 pairs, well past 16.
    EXPECT_EQ(recorder.pairs.size(), 20u * 19u / 2u);
    EXPECT_GT(broadPhase.PairCapacity(), 16);
}

TEST(Physics2DBroadPhase, BoxCastRaySlab)
{
    b2RayInput input;
    input.p1 = b2Vec2(-2, 0.5f);
    input.p2 = b2Vec2(2, 0.5f);
    b2RayHit hit;
    ASSERT_TRUE(b2BoxCastRay(Box(0, 0, 1, 1), &hit, input));
    // The ray is 4 long and meets the face at x = 0 after 2 units. The normal points back towards
    // its start.
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-6f);
    EXPECT_EQ(hit.normal.x, -1.0f);
    // This ray runs parallel to the x axis at y = 2, above the box, so the y range alone rules out
    // a hit.
    input.p1 = b2Vec2(-2, 2);
    input.p2 = b2Vec2(2, 2);
    EXPECT_FALSE(b2BoxCastRay(Box(0, 0, 1, 1), &hit, input));
}

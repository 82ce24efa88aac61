/*
 * Checks a pool that lends port nodes by size class, class n having room for 4 << n ports, and
 * takes them back for reuse. Acquiring uses a waiting node or creates one, growing moves the ports
 * to a larger class or enlarges the last class in place, and a refill creates nodes ahead of need.
 * After growing, callers must go on with the returned node, and nodes must be released for the
 * in-use count to fall back to zero.
 */
#include "Modules/director/PlayablePortPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A pool of its own per test, set up as the manager sets up the process's pool.
class PortPool : public testing::Test
{
protected:
    // A factor of 1 makes a refill add as many nodes as the class already has, which is the
    // doubling tested below.
    void SetUp() override { m_Pool.Initialize(1.0f); }

    // Values follow the index, input i weighing i and output i weighing -i, so a port lost,
    // reordered or moved to the wrong side shows after a grow.
    static void AddPorts(PortNode* node, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            node->inputs.push_back({float(i), nullptr, i});
            node->outputs.push_back({float(-i), nullptr, 0});
        }
    }

    PlayablePortPool m_Pool;
};

TEST_F(PortPool, GrowingMovesThePortsToTheNextClassUpTo64ThenDoublesInPlace)
{
    struct Case
    {
        int ports;
        int32_t classBefore, classAfter;
        size_t capacityAfter;
    };
    const Case cases[] = {
        {4, 0, 1, 8},     // a fifth port: class 1, the class-0 node goes back
        {8, 1, 2, 16},
        {32, 3, 4, 64},
        {64, 4, 4, 128},  // a 65th port keeps class 4
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ports << " ports");
        PortNode* node = m_Pool.AcquirePortNode(c.classBefore);
        ASSERT_EQ(node->inputs.capacity(), size_t(4) << c.classBefore);
        AddPorts(node, c.ports);
        const int32_t inUseBefore = m_Pool.GetInUseCount(c.classBefore);
        // When the class changes, the old node is already back in the pool, so from here its
        // pointer is only compared, not read through.
        PortNode* grown = m_Pool.GrowPortNode(node);
        EXPECT_EQ(grown->sizeClass, c.classAfter);
        EXPECT_GE(grown->inputs.capacity(), c.capacityAfter);
        EXPECT_GE(grown->outputs.capacity(), c.capacityAfter);
        ASSERT_EQ(grown->inputs.size(), size_t(c.ports));
        ASSERT_EQ(grown->outputs.size(), size_t(c.ports));
        for (int i = 0; i < c.ports; ++i)
        {
            ASSERT_EQ(grown->inputs[size_t(i)].weight, float(i));
            ASSERT_EQ(grown->inputs[size_t(i)].peerPort, i);
            ASSERT_EQ(grown->outputs[size_t(i)].weight, float(-i));
        }
        if (c.classAfter != c.classBefore)
        {
            EXPECT_NE(grown, node);
            EXPECT_EQ(m_Pool.GetInUseCount(c.classBefore), inUseBefore - 1);
            // The old node is the next one handed out of its class, emptied.
            PortNode* again = m_Pool.AcquirePortNode(c.classBefore);
            EXPECT_EQ(again, node);
            EXPECT_EQ(again->inputs.size(), 0u);
            EXPECT_EQ(again->outputs.size(), 0u);
            m_Pool.ReleasePortNode(again);
        }
        else
        {
            // Class 4 grows in place, so pointers to the node itself stay good.
            EXPECT_EQ(grown, node);
        }
        m_Pool.ReleasePortNode(grown);
    }
    EXPECT_EQ(m_Pool.CountInUse(), 0);
}

TEST_F(PortPool, ANodeAlwaysComesOutEmptyWhateverItHeld)
{
    PortNode* node = m_Pool.AcquirePortNode(0);
    AddPorts(node, 3);
    m_Pool.ReleasePortNode(node);
    PortNode* again = m_Pool.AcquirePortNode(0);
    ASSERT_EQ(again, node);
    EXPECT_EQ(again->inputs.size(), 0u);
    EXPECT_EQ(again->outputs.size(), 0u);
    EXPECT_GE(again->inputs.capacity(), 4u);
    m_Pool.ReleasePortNode(again);
}

TEST_F(PortPool, ARefillDoublesEveryClassThatRanDryAndOnlyThose)
{
    EXPECT_FALSE(m_Pool.IsRefillNeeded());
    std::vector<PortNode*> held;
    // Nothing is waiting yet, so each of the ten is created on demand, which is what asks for the
    // refill.
    for (int i = 0; i < 10; ++i)
        held.push_back(m_Pool.AcquirePortNode(0));
    held.push_back(m_Pool.AcquirePortNode(2));
    m_Pool.ReleasePortNode(held.back()); // class 2 has a node waiting again
    held.pop_back();
    EXPECT_TRUE(m_Pool.IsRefillNeeded());
    EXPECT_EQ(m_Pool.GetCreatedCount(0), 10);
    EXPECT_EQ(m_Pool.GetInUseCount(0), 10);

    m_Pool.Refill();
    EXPECT_FALSE(m_Pool.IsRefillNeeded());
    EXPECT_EQ(m_Pool.GetCreatedCount(0), 20);
    EXPECT_EQ(m_Pool.GetInUseCount(0), 10) << "refilled nodes wait on the list";
    EXPECT_EQ(m_Pool.GetCreatedCount(2), 1) << "class 2 did not run dry";
    EXPECT_EQ(m_Pool.GetCreatedCount(1), 0);

    // The next ten come from the list: no creation, no refill asked.
    for (int i = 0; i < 10; ++i)
        held.push_back(m_Pool.AcquirePortNode(0));
    EXPECT_EQ(m_Pool.GetCreatedCount(0), 20);
    // All 20 nodes are now in use and none waits, yet an empty list alone asks for nothing.
    EXPECT_FALSE(m_Pool.IsRefillNeeded());
    m_Pool.Refill(); // nothing asked: nothing made
    EXPECT_EQ(m_Pool.GetCreatedCount(0), 20);

    for (PortNode* node : held)
        m_Pool.ReleasePortNode(node);
    EXPECT_EQ(m_Pool.CountInUse(), 0);
}

TEST_F(PortPool, AGrowthFactorScalesTheRefill)
{
    // Replaces the factor of 1 from SetUp before any node is taken.
    m_Pool.Initialize(0.5f);
    std::vector<PortNode*> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(m_Pool.AcquirePortNode(1));
    m_Pool.Refill();
    EXPECT_EQ(m_Pool.GetCreatedCount(1), 5 + 2); // 5 x 0.5, truncated
    for (PortNode* node : held)
        m_Pool.ReleasePortNode(node);
}
}

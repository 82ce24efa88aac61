#include "Runtime/sprites/SortingGroup.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class SortingGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeSortingGroupManager();
        manager = GetSortingGroupManager();
    }
    // The groups leave the manager while their hierarchies are whole; then the
    // hierarchies go.
    void TearDown() override
    {
        for (SortingGroup* group : m_Groups)
            group->SetEnabled(false);
        for (size_t i = m_Roots.size(); i-- > 0;)
            DeleteGameObjectSubtree(m_Roots[i]);
    }
    GameObject* Root(const char* name)
    {
        GameObject* root = MakeGameObject(name);
        m_Roots.push_back(root);
        return root;
    }
    SortingGroup* AddGroup(GameObject& gameObject, int16_t order)
    {
        auto* group = static_cast<SortingGroup*>(AddComponent(gameObject, &SortingGroup::s_TypeRecord));
        group->SetSortingOrder(order);
        m_Groups.push_back(group);
        return group;
    }
    SpriteRenderer* AddRenderer(GameObject* parent, int16_t order)
    {
        GameObject* gameObject = MakeGameObject("renderer", parent);
        auto* renderer = static_cast<SpriteRenderer*>(AddComponent(*gameObject, &SpriteRenderer::s_TypeRecord));
        renderer->SetSortingOrder(order);
        return renderer;
    }
    static std::string Orders(const std::vector<Renderer*>& renderers)
    {
        std::string text;
        for (const Renderer* renderer : renderers)
            text += std::to_string(renderer->GetSortingGroupIndex(0) == kNoSortingGroup ? -1 : int32_t(renderer->GetSortingGroupIndex(0))) + ":" +
                    std::to_string(renderer->GetSortingGroupOrder(0)) + " ";
        return text;
    }

    SortingGroupManager* manager = nullptr;
    std::vector<GameObject*> m_Roots;
    std::vector<SortingGroup*> m_Groups;
};

// A group's direct contents in key order, a nested active group's own contents right
// after its order; a disabled nested group hands its renderers to the enclosing one.
// The stage takes the frame's sorting-group entry, the one after the skinned meshes'
// entry and the empty one behind it, and leaves that empty entry alone.
TEST_F(SortingGroupTest, TheStageFillsTheSortingGroupEntryOfTheFrame)
{
    EXPECT_NE(PlayerLoopTable[91], nullptr);
    EXPECT_EQ(PlayerLoopTable[90], nullptr);
}

TEST_F(SortingGroupTest, NestedGroupsFollowTheirOrderAndDisabledOnesHandTheirRenderersUp)
{
    GameObject* outer = Root("outer");
    SortingGroup* group = AddGroup(*outer, 0);
    Renderer* a = AddRenderer(outer, 0);
    Renderer* b = AddRenderer(outer, 5);
    GameObject* inner = MakeGameObject("inner", outer);
    SortingGroup* nested = AddGroup(*inner, 1);
    Renderer* c = AddRenderer(inner, 9);
    Renderer* d = AddRenderer(inner, -3);
    Renderer* outside = AddRenderer(nullptr, 0);
    m_Roots.push_back(outside->GetGameObjectPtr());
    manager->Update();
    const std::string g = std::to_string(group->GetIndex());
    EXPECT_EQ(g + ":1 " + g + ":5 " + g + ":4 " + g + ":3 -1:0 ", Orders({a, b, c, d, outside}));
    EXPECT_EQ(2, nested->GetSortingGroupOrder());
    EXPECT_EQ(group->GetIndex(), nested->GetSortingGroupID());
    EXPECT_EQ(0u, manager->GetDirtyCount());

    nested->SetEnabled(false);
    manager->Update();
    // d (-3), a (0), b (5), c (9).
    EXPECT_EQ(g + ":2 " + g + ":3 " + g + ":4 " + g + ":1 ", Orders({a, b, c, d}));

    // The outer group disabled: nobody orders them any more.
    group->SetEnabled(false);
    manager->Update();
    EXPECT_EQ(kNoSortingGroup, a->GetSortingGroupIndex(0));
    EXPECT_EQ(kNoSortingGroup, c->GetSortingGroupIndex(0));
}

// Removing a group other than the last moves the last one into its slot and reorders
// it; the records of outermost groups carry their keys.
TEST_F(SortingGroupTest, RemovalSwapsTheLastGroupInAndTheRecordsFollow)
{
    GameObject* first = Root("first");
    SortingGroup* one = AddGroup(*first, 3);
    GameObject* second = Root("second");
    SortingGroup* two = AddGroup(*second, -2);
    Renderer* member = AddRenderer(second, 0);
    manager->Update();
    ASSERT_EQ(0, one->GetIndex());
    ASSERT_EQ(1, two->GetIndex());
    dynamic_array<SortingGroupRenderData> records(kMemTempAlloc);
    manager->CopySortingGroupData(records);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(0x80008003u, records[0].layeringKey);
    EXPECT_EQ(0x80007FFEu, records[1].layeringKey);

    one->SetEnabled(false);
    EXPECT_EQ(0, two->GetIndex());
    EXPECT_EQ(int32_t(kNoSortingGroup), one->GetIndex());
    EXPECT_TRUE(two->IsDirty());
    manager->Update();
    EXPECT_EQ(0u, member->GetSortingGroupIndex(0));
    manager->CopySortingGroupData(records);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0x80007FFEu, records[0].layeringKey);
}

TEST_F(SortingGroupTest, MoreThanTheLimitLogsAndAssignsNothing)
{
    struct Case
    {
        int renderers;
        bool ordered;
    };
    for (const Case c : {Case{4094, true}, Case{4095, false}})
    {
        GameObject* root = Root("big");
        AddGroup(*root, 0);
        std::vector<Renderer*> renderers;
        for (int i = 0; i < c.renderers; ++i)
            renderers.push_back(AddRenderer(root, int16_t(i % 7)));
        LogCapture log;
        manager->Update();
        EXPECT_EQ(c.ordered ? 0 : 1, log.Count("Number of renderers and sorting groups handled (4096) is greater than the limit (4095), Sorting Group is disabled."))
            << c.renderers;
        EXPECT_EQ(c.ordered, renderers.back()->GetSortingGroupOrder(0) != 0) << c.renderers;
    }
}

TEST_F(SortingGroupTest, AnUnknownLayerIDLogsAndChangesNothing)
{
    GameObject* root = Root("layered");
    SortingGroup* group = AddGroup(*root, 4);
    LogCapture log;
    group->SetSortingLayerID(12345);
    EXPECT_EQ(1, log.Count("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list)."));
    EXPECT_EQ(0, group->m_SortingLayer);
    group->SetSortingLayerID(0);
    EXPECT_EQ(1, log.Count("Invalid layer id."));
}
} // namespace

namespace
{
// A renderer's new order reaches its group's next pass.
TEST_F(SortingGroupTest, ARenderersNewOrderIsSortedAtTheNextUpdate)
{
    GameObject* root = Root("group");
    AddGroup(*root, 0);
    Renderer* a = AddRenderer(root, 1);
    Renderer* b = AddRenderer(root, 2);
    manager->Update();
    EXPECT_EQ(1u, a->GetSortingGroupOrder(0));
    a->SetSortingOrder(3);
    EXPECT_EQ(1u, manager->GetDirtyCount());
    manager->Update();
    EXPECT_EQ(2u, a->GetSortingGroupOrder(0));
    EXPECT_EQ(1u, b->GetSortingGroupOrder(0));
}
} // namespace

namespace
{
// Hierarchy changes reach the groups through their two systems: a group moved out
// from under another finds its place again, a new renderer below a group dirties it.
TEST_F(SortingGroupTest, HierarchyChangesReorderTheGroupsTheyTouch)
{
    GameObject* outer = Root("outer");
    SortingGroup* group = AddGroup(*outer, 0);
    GameObject* inner = MakeGameObject("inner", outer);
    SortingGroup* nested = AddGroup(*inner, 1);
    Renderer* member = AddRenderer(inner, 0);
    manager->Update();
    ASSERT_EQ(group->GetIndex(), nested->GetSortingGroupID());
    ASSERT_EQ(group->GetIndex(), int32_t(member->GetSortingGroupIndex(0)));

    // Moved to the root: the nested group is outermost now and orders its renderer.
    GameObject* elsewhere = Root("elsewhere");
    inner->GetTransformPtr()->SetParent(elsewhere->GetTransformPtr());
    EXPECT_EQ(kNoSortingGroup, uint32_t(nested->GetSortingGroupID())) << "at once";
    manager->Update();
    EXPECT_EQ(nested->GetIndex(), int32_t(member->GetSortingGroupIndex(0)));
    EXPECT_EQ(1, member->GetSortingGroupOrder(0));

    // A renderer added below the outer group is ordered at the next update.
    ASSERT_EQ(0u, manager->GetDirtyCount());
    Renderer* added = AddRenderer(outer, 2);
    EXPECT_GE(manager->GetDirtyCount(), 1u);
    manager->Update();
    EXPECT_EQ(group->GetIndex(), int32_t(added->GetSortingGroupIndex(0)));
}

// A group about to be destroyed disables itself and hands its renderers up; the
// second reset step takes the default layer and order.
TEST_F(SortingGroupTest, AGroupAboutToBeDestroyedHandsItsRenderersUpAndResetClearsItsKey)
{
    GameObject* outer = Root("outer");
    SortingGroup* group = AddGroup(*outer, 0);
    GameObject* inner = MakeGameObject("inner", outer);
    SortingGroup* nested = AddGroup(*inner, 4);
    Renderer* member = AddRenderer(inner, 0);
    manager->Update();
    nested->OnWillDestroy();
    EXPECT_FALSE(nested->GetEnabled());
    EXPECT_EQ(kNoSortingGroup, uint32_t(nested->GetIndex()));
    manager->Update();
    EXPECT_EQ(group->GetIndex(), int32_t(member->GetSortingGroupIndex(0)));

    group->ResetWithContext();
    EXPECT_EQ(0, group->GetSortingOrder());
    EXPECT_EQ(0, group->m_SortingLayer);
    EXPECT_EQ((32768u << 16) | 32768u, group->GetSortingKey());
}

// The stored fields carry the flags renderers give the same fields: the layer id
// 0x800001, the layer value and the order 1.
TEST_F(SortingGroupTest, TheStoredFieldsCarryTheirMetaFlags)
{
    SortingGroup* group = AddGroup(*Root("stored"), 3);
    const TypeTree tree = GenerateObjectTree(*group);
    std::vector<std::string> fields;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        if (std::string(child.GetName()).rfind("m_Sorting", 0) == 0)
            fields.push_back(std::string(child.GetName()) + " " + child.GetTypeName() + " " + std::to_string(child->m_MetaFlag & ~0x4000u));
    EXPECT_EQ(fields, (std::vector<std::string>{"m_SortingLayerID int 8388609", "m_SortingLayer SInt16 1", "m_SortingOrder SInt16 1"}));
}
} // namespace

namespace
{
// The entry sorts order keys as std::sort does, across its insertion-sort, ninther and
// heapsort thresholds, with many equal keys, sorted and reversed runs.
TEST(SortingGroupEntries, TheSortOrdersKeysAsStdSortDoes)
{
    uint32_t state = 12345u;
    auto random = [&]() { return state = state * 1664525u + 1013904223u; };
    struct Case
    {
        size_t count;
        uint32_t distinct; // 0: any key
        int shape;         // 0 random, 1 ascending, 2 descending, 3 organ pipe
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {31, 0, 0}, {32, 0, 0}, {65, 3, 0}, {66, 0, 0}, {1000, 2, 0}, {4095, 0, 0}, {4095, 0, 1},
        {4095, 0, 2}, {4095, 0, 3}, {4095, 1, 0}, {4095, 7, 3}};
    for (const Case& c : cases)
    {
        std::vector<SortingGroupOrderEntry> entries(c.count);
        for (size_t i = 0; i < c.count; ++i)
        {
            uint32_t key = c.distinct != 0 ? random() % c.distinct : random();
            if (c.shape == 1)
                key = uint32_t(i);
            else if (c.shape == 2)
                key = 0xFFFFFFFFu - uint32_t(i);
            else if (c.shape == 3)
                key = uint32_t(std::min(i, c.count - i)) % (c.distinct != 0 ? c.distinct : 0xFFFFFFFFu);
            entries[i] = SortingGroupOrderEntry{reinterpret_cast<void*>(i + 1), key, int32_t(i)};
        }
        std::vector<SortingGroupOrderEntry> expected = entries;
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        // The radix route the ordering takes gives the keys of the described sort.
        std::vector<SortingGroupOrderEntry> radix = entries;
        RadixSortSortingGroupEntries(radix.data(), radix.size());
        SortSortingGroupEntries(entries.data(), entries.size());
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(entries[i].key, radix[i].key) << c.count << " radix at " << i;
        std::vector<int32_t> seen;
        for (size_t i = 0; i < c.count; ++i)
        {
            ASSERT_EQ(expected[i].key, entries[i].key) << c.count << " at " << i;
            ASSERT_EQ(uintptr_t(entries[i].item) + 1, reinterpret_cast<uintptr_t>(entries[i].object)) << "entries move whole";
            seen.push_back(entries[i].item);
        }
        std::sort(seen.begin(), seen.end());
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(int32_t(i), seen[i]) << "every entry once";
    }
}
} // namespace

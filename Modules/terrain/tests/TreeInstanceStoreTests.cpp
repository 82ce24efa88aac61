// The tree store: positions clamped, instances of missing prototypes dropped, adding,
// removing by radius, overwriting one instance, re-seating on the heights, and the
// scaled-prefab upgrade.
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Records the "OnTerrainChanged" flags its GameObject receives.
class TreeChangeListener : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TreeChangeListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    std::vector<int32_t> received;
};
TypeRecord TreeChangeListener::s_TypeRecord;

void RecordTreeChange(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TreeChangeListener*>(receiver)->received.push_back(data.GetInt());
}

void RegisterTreeChangeListener()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TreeChangeListener::s_TypeRecord, &Component::s_TypeRecord,
        "TreeChangeListener", "", 1000442, int32_t(sizeof(TreeChangeListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<TreeChangeListener>;
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TreeChangeListener::s_TypeRecord, kOnTerrainChanged, RecordTreeChange, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_TreeChangeListenerRegistrar(RegisterTreeChangeListener);

TreeInstance Tree(float x, float y, float z, int32_t prototype)
{
    TreeInstance tree;
    tree.position = Vector3f(x, y, z);
    tree.index = prototype;
    tree.widthScale = 1.0f;
    tree.heightScale = 1.0f;
    return tree;
}

struct TreeStoreTest : ::testing::Test
{
    TerrainData* data = nullptr;
    TreeInstanceStore* store = nullptr;
    GameObject* user = nullptr;
    TreeChangeListener* listener = nullptr;
    std::vector<Object*> made;

    void SetUp() override
    {
        data = CreateTerrainData();
        store = &data->GetTreeInstanceStore();
        store->m_TreePrototypes.resize_initialized(2);
        user = CreateGameObjectWithComponents("Trees user", "TreeChangeListener", nullptr);
        listener = user->QueryComponent<TreeChangeListener>();
        data->AddUser(user);
        made = {user, data};
    }
    void TearDown() override
    {
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    std::vector<int32_t> Indices() const
    {
        std::vector<int32_t> indices;
        for (const TreeInstance& tree : store->m_TreeInstances)
            indices.push_back(tree.index);
        return indices;
    }
};

TEST_F(TreeStoreTest, PositionsAreClampedAndInstancesOfMissingPrototypesDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    store->m_TreeInstances.push_back(Tree(1.3f, -0.2f, nan, 1));
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, 5));
    store->m_TreeInstances.push_back(Tree(0.25f, 0.5f, 0.75f, 7));
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, 5));
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, -3));
    store->m_TreeInstances.push_back(Tree(0.1f, 0.2f, 0.3f, 0));
    store->m_TreeInstances[0].temporaryDistance = 77;

    LogCapture log;
    data->CheckConsistency();
    const std::vector<std::string> messages = log.Messages();
    std::vector<std::string> removals;
    for (const std::string& message : messages)
        if (message.find("Tree removed: invalid prototype") != std::string::npos)
            removals.push_back(message);
    // Each index once, ascending; negative indices are reported as well.
    ASSERT_EQ(3u, removals.size());
    EXPECT_NE(std::string::npos, removals[0].find("invalid prototype -3"));
    EXPECT_NE(std::string::npos, removals[1].find("invalid prototype 5"));
    EXPECT_NE(std::string::npos, removals[2].find("invalid prototype 7"));

    EXPECT_EQ((std::vector<int32_t>{1, 0}), Indices());
    const TreeInstance& clamped = store->m_TreeInstances[0];
    EXPECT_EQ(1.0f, clamped.position.x);
    EXPECT_EQ(0.0f, clamped.position.y);
    EXPECT_EQ(0.0f, clamped.position.z);
    EXPECT_EQ(77u, clamped.temporaryDistance);
    EXPECT_FLOAT_EQ(0.3f, store->m_TreeInstances[1].position.z);
}

TEST_F(TreeStoreTest, AddingSeatsTheTreeOnTheHeightsAndRefusesMissingPrototypes)
{
    data->GetHeightmap().SetSize(Vector3f(100.0f, 50.0f, 100.0f));
    std::vector<float> half(33 * 33, 0.5f);
    data->GetHeightmap().SetHeights(0, 0, 33, 33, half.data(), false);
    listener->received.clear();

    EXPECT_TRUE(store->AddTree(Tree(0.5f, 0.9f, 0.25f, 1)));
    ASSERT_EQ(1u, store->m_TreeInstances.size());
    EXPECT_NEAR(0.5f, store->m_TreeInstances[0].position.y, 1e-4f);
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged}), listener->received);

    for (int32_t index : {2, -1})
    {
        LogCapture log;
        EXPECT_FALSE(store->AddTree(Tree(0.5f, 0.5f, 0.5f, index)));
        EXPECT_EQ(1, log.Count("Cannot add tree instance: invalid prototype index " + std::to_string(index)));
    }
    EXPECT_EQ(1u, store->m_TreeInstances.size());
    EXPECT_EQ(1u, listener->received.size());

    // Heights written afterwards re-seat every tree through the heightmap write.
    std::vector<float> quarter(33 * 33, 0.25f);
    data->GetHeightmap().SetHeights(0, 0, 33, 33, quarter.data(), false);
    store->RecalculateTreePositions();
    EXPECT_NEAR(0.25f, store->m_TreeInstances[0].position.y, 1e-4f);
    EXPECT_EQ(kTerrainTreesChanged, listener->received.back());
}

TEST_F(TreeStoreTest, RemovingTakesTheTreesOfThePrototypeWithinTheRadius)
{
    struct Case
    {
        const char* what;
        Vector2f position;
        int32_t prototype;
        float radius;
        int32_t removed;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"any prototype in the radius", Vector2f(0.5f, 0.5f), -1, 0.2f, 3, {1}},
        {"one prototype in the radius", Vector2f(0.5f, 0.5f), 0, 0.2f, 2, {1, 1}},
        {"radius 0 takes the tree exactly there", Vector2f(0.5f, 0.5f), -1, 0.0f, 1, {0, 1, 1}},
        {"radius 0 beside every tree", Vector2f(0.51f, 0.5f), -1, 0.0f, 0, {0, 0, 1, 1}},
        {"nothing of the prototype", Vector2f(0.5f, 0.5f), 1, 0.05f, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        store->m_TreeInstances.clear();
        store->m_TreeInstances.push_back(Tree(0.5f, 0.0f, 0.5f, 0));
        store->m_TreeInstances.push_back(Tree(0.6f, 0.0f, 0.5f, 0));
        store->m_TreeInstances.push_back(Tree(0.5f, 0.0f, 0.65f, 1));
        store->m_TreeInstances.push_back(Tree(0.9f, 0.0f, 0.9f, 1));
        listener->received.clear();
        EXPECT_EQ(c.removed, store->RemoveTrees(c.position, c.prototype, c.radius));
        EXPECT_EQ(c.left, Indices());
        // Only a removal tells the users.
        EXPECT_EQ(c.removed > 0 ? 1u : 0u, listener->received.size());
    }
}

TEST_F(TreeStoreTest, OverwritingAndReplacingTellTheUsers)
{
    store->m_TreeInstances.push_back(Tree(0.5f, 0.0f, 0.5f, 0));
    listener->received.clear();
    TreeInstance changed = store->m_TreeInstances[0];
    changed.widthScale = 3.0f;
    changed.temporaryDistance = 12345;
    store->SetTreeInstance(0, changed);
    EXPECT_EQ(3.0f, store->m_TreeInstances[0].widthScale);
    EXPECT_EQ(12345u, store->m_TreeInstances[0].temporaryDistance);
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged}), listener->received);

    store->m_TreeInstances.push_back(Tree(2.0f, 0.0f, 0.5f, 9));
    LogCapture log;
    store->OnTreeInstancesReplaced();
    EXPECT_EQ(1, log.Count("Tree removed: invalid prototype 9"));
    EXPECT_EQ(1u, store->m_TreeInstances.size());
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged, kTerrainTreesChanged}), listener->received);

    // New prototypes drop the trees that no longer have one.
    dynamic_array<TreePrototype> none(kMemTerrain);
    store->SetTreePrototypes(none);
    EXPECT_TRUE(store->m_TreeInstances.empty());

    LogCapture editorOnly;
    store->RemoveTreePrototype(0);
    EXPECT_EQ(1, editorOnly.Count("only implemented in editor"));
}

TEST_F(TreeStoreTest, AScaledPrefabNeedsTheUpgradeOnlyWhileScaleIsIgnored)
{
    GameObject* prefab = CreateGameObjectWithComponents("Scaled tree", "Transform", nullptr);
    made.insert(made.begin(), prefab);
    store->m_TreePrototypes[1].prefab.instanceID = prefab->GetInstanceID();
    store->m_TreePrototypes[0].prefab.instanceID = 987654321;

    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    store->m_IgnorePrefabScale = true;
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    prefab->QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 1.0f, 1.000001f));
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    prefab->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    EXPECT_TRUE(store->NeedUpgradeScaledTreePrototypes());
    store->UpgradeScaledTreePrototype();
    EXPECT_FALSE(store->m_IgnorePrefabScale);
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
}
} // namespace

// The tree store: positions clamped, instances of missing prototypes dropped, adding,
// removing by radius, overwriting one instance, re-seating on the heights, and the
// scaled-prefab upgrade.
#include "Modules/terrain/TerrainData.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Records the "OnTerrainChanged" flags its GameObject receives.
class TreeChangeListener : public Component
{
public:
    // The address of this static record is the type's identity: GetType returns it, and both the
    // registration and the message callback below are keyed by it.
    static TypeRecord s_TypeRecord;
    TreeChangeListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Flags in the order of delivery. Tests clear the list just before the step they check, so
    // messages from their preparation don't count.
    std::vector<int32_t> received;
};
TypeRecord TreeChangeListener::s_TypeRecord;

// The cast needs no type check because the callback is registered for TreeChangeListener's own
// type record. The change flag travels as the integer payload of the message.
void RecordTreeChange(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TreeChangeListener*>(receiver)->received.push_back(data.GetInt());
}

void RegisterTreeChangeListener()
{
    // A function-local static, so the info is built once and outlives the call that hands it to
    // the type registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TreeChangeListener::s_TypeRecord, &Component::s_TypeRecord,
        "TreeChangeListener", "", 1000442, int32_t(sizeof(TreeChangeListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<TreeChangeListener>;
    s_Info.initializeClass = [] {
        // Without this callback the component could still be created, but received would stay
        // empty however many changes the terrain sends.
        GetMessageHandler().RegisterMessageCallback(&TreeChangeListener::s_TypeRecord, kOnTerrainChanged, RecordTreeChange, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
// Constructed during static initialization, before any test body runs, because SetUp creates the
// component by its type name.
TestTypeRegistrar s_TreeChangeListenerRegistrar(RegisterTreeChangeListener);

// Positions are fractions of the terrain, 0 to 1 on each axis, not world units. The helper does
// not restrict them, so tests can pass values outside the range. Fields not set here keep what
// TreeInstance's own initialization gives them.
TreeInstance Tree(float x, float y, float z, int32_t prototype)
{
    TreeInstance tree;
    tree.position = Vector3f(x, y, z);
    tree.index = prototype;
    tree.widthScale = 1.0f;
    tree.heightScale = 1.0f;
    return tree;
}

// Connects a terrain to a listening GameObject: the object is added as a user of the data, so
// changes made through the store show up in listener->received.
struct TreeStoreTest : ::testing::Test
{
    TerrainData* data = nullptr;
    TreeInstanceStore* store = nullptr;
    GameObject* user = nullptr;
    TreeChangeListener* listener = nullptr;
    // Destroyed from front to back. The user comes before the data, and prefabs are inserted at
    // the front so that they go before the meshes, materials and data behind them.
    std::vector<Object*> made;

    void SetUp() override
    {
        data = CreateTerrainData();
        store = &data->GetTreeInstanceStore();
        // Makes 0 and 1 the valid prototype indices. The slots have no prefab yet, and the array
        // is resized directly instead of going through SetTreePrototypes.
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
    // Prototype indices in storage order, so a comparison checks which trees survived and also
    // that their order was kept.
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
    // One bad value of each sort: 1.3 must become 1, -0.2 must become 0 and NaN must become 0. NaN
    // is the delicate one, as every ordered comparison with it is false and a plain min/max clamp
    // may let it through.
    store->m_TreeInstances.push_back(Tree(1.3f, -0.2f, nan, 1));
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, 5));
    store->m_TreeInstances.push_back(Tree(0.25f, 0.5f, 0.75f, 7));
    // Prototype 5 is used a second time, with 7 in between, so the report has to merge duplicates
    // that are not adjacent.
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, 5));
    store->m_TreeInstances.push_back(Tree(0.5f, 0.5f, 0.5f, -3));
    store->m_TreeInstances.push_back(Tree(0.1f, 0.2f, 0.3f, 0));
    // A marker on the first tree. Finding 77 after the check shows that the surviving instance
    // kept its other data when its position was corrected.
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

    // Of six trees the first and the last remain, in their original order; the four between them
    // had indices 5, 7, 5 and -3.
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
    // One value per sample of the 33 by 33 region written below. Heights are fractions of the
    // terrain's height, so 0.5 means 25 units on this 50 unit high terrain.
    std::vector<float> half(33 * 33, 0.5f);
    data->GetHeightmap().SetHeights(0, 0, 33, 33, half.data(), false);
    // Drops whatever the size and height changes reported, so the next comparison sees the add
    // alone.
    listener->received.clear();

    // The y of 0.9 is deliberately off the ground. The stored tree has to end at 0.5, the height
    // found at its x and z, which shows that the caller's y is replaced.
    EXPECT_TRUE(store->AddTree(Tree(0.5f, 0.9f, 0.25f, 1)));
    ASSERT_EQ(1u, store->m_TreeInstances.size());
    EXPECT_NEAR(0.5f, store->m_TreeInstances[0].position.y, 1e-4f);
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged}), listener->received);

    // The two nearest invalid indices: 2 is one past the last prototype and -1 is one before the
    // first.
    for (int32_t index : {2, -1})
    {
        LogCapture log;
        EXPECT_FALSE(store->AddTree(Tree(0.5f, 0.5f, 0.5f, index)));
        EXPECT_EQ(1, log.Count("Cannot add tree instance: invalid prototype index " + std::to_string(index)));
    }
    EXPECT_EQ(1u, store->m_TreeInstances.size());
    // Still the single message of the successful add: a refused tree leaves both the array and the
    // users alone.
    EXPECT_EQ(1u, listener->received.size());

    // Heights written afterwards re-seat every tree through the heightmap write.
    std::vector<float> quarter(33 * 33, 0.25f);
    data->GetHeightmap().SetHeights(0, 0, 33, 33, quarter.data(), false);
    store->RecalculateTreePositions();
    EXPECT_NEAR(0.25f, store->m_TreeInstances[0].position.y, 1e-4f);
    // Looks at the last flag only, since the height write before it may have sent messages of its
    // own.
    EXPECT_EQ(kTerrainTreesChanged, listener->received.back());
}

TEST_F(TreeStoreTest, RemovingTakesTheTreesOfThePrototypeWithinTheRadius)
{
    struct Case
    {
        const char* what;
        // Compared with a tree's x and z; its height plays no part.
        Vector2f position;
        // -1 matches every prototype, any other value just the trees with that index.
        int32_t prototype;
        float radius;
        int32_t removed;
        std::vector<int32_t> left;
    };
    // From (0.5, 0.5) the four trees below lie 0, 0.1, 0.15 and about 0.57 away. Radius 0.2
    // therefore reaches the first three, two of them of prototype 0. The last case finds nothing
    // because the nearest tree of prototype 1 is 0.15 away, outside 0.05, while the tree at the
    // centre belongs to prototype 0.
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
        // Each case starts from the same four trees. They are pushed straight into the array, so
        // no add logic moves them or notifies the listener before the removal.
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

// The instance and prototype arrays are counted under "NewDelete", also once a removal
// or a prototype list has replaced them.
TEST_F(TreeStoreTest, TheTreeArraysAreCountedUnderNewDelete)
{
    EXPECT_EQ(kMemNewDelete, store->m_TreeInstances.get_memory_label());
    EXPECT_EQ(kMemNewDelete, store->m_TreePrototypes.get_memory_label());
    store->m_TreeInstances.push_back(Tree(0.5f, 0.0f, 0.5f, 0));
    // Lies outside the removal radius of 0.1, so the array still holds a tree when its label is
    // checked again.
    store->m_TreeInstances.push_back(Tree(0.9f, 0.0f, 0.9f, 0));
    ASSERT_EQ(1, store->RemoveTrees(Vector2f(0.5f, 0.5f), -1, 0.1f));
    EXPECT_EQ(kMemNewDelete, store->m_TreeInstances.get_memory_label());
    // A separate copy, so that SetTreePrototypes does not get the very array it is about to
    // replace as its source.
    const dynamic_array<TreePrototype> prototypes(store->m_TreePrototypes);
    store->SetTreePrototypes(prototypes);
    EXPECT_EQ(kMemNewDelete, store->m_TreePrototypes.get_memory_label());
}

TEST_F(TreeStoreTest, OverwritingAndReplacingTellTheUsers)
{
    store->m_TreeInstances.push_back(Tree(0.5f, 0.0f, 0.5f, 0));
    listener->received.clear();
    TreeInstance changed = store->m_TreeInstances[0];
    changed.widthScale = 3.0f;
    // Set together with the width to show that the overwrite takes the field as given and does not
    // reset it.
    changed.temporaryDistance = 12345;
    store->SetTreeInstance(0, changed);
    EXPECT_EQ(3.0f, store->m_TreeInstances[0].widthScale);
    EXPECT_EQ(12345u, store->m_TreeInstances[0].temporaryDistance);
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged}), listener->received);

    // Pushed past the store's own methods, with an x of 2.0 and a prototype that does not exist.
    // OnTreeInstancesReplaced is the call that has to follow such direct edits: it drops the
    // invalid tree and tells the users.
    store->m_TreeInstances.push_back(Tree(2.0f, 0.0f, 0.5f, 9));
    LogCapture log;
    store->OnTreeInstancesReplaced();
    EXPECT_EQ(1, log.Count("Tree removed: invalid prototype 9"));
    EXPECT_EQ(1u, store->m_TreeInstances.size());
    // One more flag than before: dropping the tree and announcing the replacement together make a
    // single message.
    EXPECT_EQ((std::vector<int32_t>{kTerrainTreesChanged, kTerrainTreesChanged}), listener->received);

    // New prototypes drop the trees that no longer have one.
    dynamic_array<TreePrototype> none(kMemTerrain);
    // With an empty list even index 0 is out of range, so the one remaining tree has to go.
    store->SetTreePrototypes(none);
    EXPECT_TRUE(store->m_TreeInstances.empty());

    LogCapture editorOnly;
    store->RemoveTreePrototype(0);
    EXPECT_EQ(1, editorOnly.Count("only implemented in editor"));
}

TEST_F(TreeStoreTest, AScaledPrefabNeedsTheUpgradeOnlyWhileScaleIsIgnored)
{
    GameObject* prefab = CreateGameObjectWithComponents("Scaled tree", "Transform", nullptr);
    // At the front, so the prefab is destroyed before the terrain data that refers to it by
    // instance ID.
    made.insert(made.begin(), prefab);
    store->m_TreePrototypes[1].prefab.instanceID = prefab->GetInstanceID();
    // Slot 0 names a prefab that cannot be found. The query has to pass over it and still examine
    // slot 1.
    store->m_TreePrototypes[0].prefab.instanceID = 987654321;

    // m_IgnorePrefabScale is still off here, and without it the answer is no whatever the prefabs
    // look like.
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    store->m_IgnorePrefabScale = true;
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    // Differs from 1 by a millionth on one axis. The scale test has to be approximate, or rounding
    // noise alone would ask for an upgrade.
    prefab->QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 1.0f, 1.000001f));
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    prefab->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    EXPECT_TRUE(store->NeedUpgradeScaledTreePrototypes());
    // The upgrade turns the flag off, which is enough for the query to answer no from then on.
    store->UpgradeScaledTreePrototype();
    EXPECT_FALSE(store->m_IgnorePrefabScale);
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
}

// Prefabs made of a root with a mesh (a box from (-1, 0, -2) to (1, 4, 2)) and a
// renderer whose materials have no shader, so no billboard shader either.
struct TreePrefabTest : TreeStoreTest
{
    Mesh* mesh = nullptr;
    // MeshTree reads this member when it is called, so a test can assign another material first
    // and have its prefabs use that one.
    Material* material = nullptr;

    void SetUp() override
    {
        TreeStoreTest::SetUp();
        mesh = NewTestObject<Mesh>();
        const Vector3f corners[2] = {Vector3f(-1.0f, 0.0f, -2.0f), Vector3f(1.0f, 4.0f, 2.0f)};
        // Two opposite corners and no triangles: these tests need the mesh for its bounds, and two
        // points are enough to define the box.
        mesh->SetVertices(corners, 2);
        mesh->RecalculateBounds();
        material = Material::CreateMaterial(nullptr, 0);
        // Appended at the back, so the mesh and the material outlive the prefabs that use them
        // during teardown.
        made.push_back(mesh);
        made.push_back(material);
    }
    void TearDown() override
    {
        // Has to come before the base teardown, which destroys the terrain data; store points into
        // that data and can't be used afterwards.
        store->DestroyPreparedMaterials();
        TreeStoreTest::TearDown();
    }
    // Fills every slot with the same material. A count of 0 gives a renderer without materials,
    // which one of the failure cases relies on.
    GameObject* MeshTree(const char* name, int32_t materials)
    {
        GameObject* prefab = CreateGameObjectWithComponents(name, "Transform", "MeshFilter", "MeshRenderer", nullptr);
        made.insert(made.begin(), prefab);
        prefab->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer* renderer = prefab->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(materials);
        for (int32_t i = 0; i < materials; ++i)
            renderer->SetMaterialPPtrAt(material->GetInstanceID(), i);
        return prefab;
    }
    // The root's renderer in LOD 0, an optional billboard renderer in LOD billboardLOD.
    GameObject* LODTree(const char* name, int32_t lodCount, int32_t billboardLOD)
    {
        GameObject* prefab = MeshTree(name, 1);
        LODGroup* group = static_cast<LODGroup*>(AddComponent(*prefab, &LODGroup::s_TypeRecord));
        // The thresholds fall from level to level: three levels get 0.5, 0.25 and about 0.167.
        // Levels given no renderer below stay empty.
        std::vector<LOD> lods(static_cast<size_t>(lodCount));
        for (int32_t i = 0; i < lodCount; ++i)
            lods[size_t(i)].screenRelativeHeight = 0.5f / float(i + 1);
        lods[0].renderers.emplace_back().instanceID = prefab->QueryComponent<MeshRenderer>()->GetInstanceID();
        // A negative value means no billboard. Otherwise it indexes lods directly, so it has to be
        // smaller than lodCount.
        if (billboardLOD >= 0)
        {
            GameObject* holder = CreateGameObjectWithComponents("Billboard", "Transform", "BillboardRenderer", nullptr);
            made.insert(made.begin(), holder);
            lods[size_t(billboardLOD)].renderers.emplace_back().instanceID = holder->QueryComponent<BillboardRenderer>()->GetInstanceID();
        }
        group->SetLODs(lods.data(), lods.size());
        return prefab;
    }
    // Replaces the store's whole prototype list with this one prefab; null becomes instance ID 0,
    // the missing prefab. The result refers into the store's prepared list, so read it before
    // preparing again.
    const PreparedTreePrototype& Prepare(GameObject* prefab, float bendFactor = 1.0f)
    {
        dynamic_array<TreePrototype> prototypes(kMemTerrain);
        prototypes.resize_initialized(1);
        prototypes[0].prefab.instanceID = prefab != nullptr ? prefab->GetInstanceID() : 0;
        prototypes[0].bendFactor = bendFactor;
        store->SetTreePrototypes(prototypes);
        return store->GetPreparedPrototypes().at(0);
    }
};

TEST_F(TreePrefabTest, AMeshTreeKeepsItsBoundsBillboardSizeAndMaterialCopies)
{
    LogCapture log;
    listener->received.clear();
    // The box is 4 high with its centre at y = 2, which gives the billboard height, its top and
    // the bounds checked below. The aspect is width over height: 3.8 / 4 = 0.95.
    const PreparedTreePrototype& tree = Prepare(MeshTree("Oak", 2), 0.7f);
    EXPECT_EQ(1, tree.m_Kind);
    EXPECT_EQ(mesh->GetInstanceID(), tree.m_Mesh);
    EXPECT_FLOAT_EQ(4.0f, tree.m_BillboardHeight);
    EXPECT_FLOAT_EQ(4.0f, tree.m_BillboardTop);
    EXPECT_FLOAT_EQ(3.8f, tree.m_BillboardWidth);
    EXPECT_FLOAT_EQ(0.95f, tree.m_BillboardAspect);
    EXPECT_FLOAT_EQ(0.7f, tree.m_BendFactor);
    EXPECT_FLOAT_EQ(2.0f, tree.m_Bounds.m_Center.y);
    ASSERT_EQ(2u, tree.m_Materials.size());
    ASSERT_EQ(2u, tree.m_BillboardMaterials.size());
    for (size_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(nullptr, tree.m_Materials[i]);
        // The prepared tree must hold copies, separate from the prefab's material and from the
        // billboard set, so that changing one does not alter the others.
        EXPECT_NE(material, tree.m_Materials[i]);
        EXPECT_NE(tree.m_Materials[i], tree.m_BillboardMaterials[i]);
        EXPECT_EQ(61u, tree.m_Materials[i]->GetHideFlags());
    }
    // No billboard shader: still a mesh tree, warned once per material.
    EXPECT_EQ(2, log.Count("The tree Oak must use the Nature/Soft Occlusion shader."));
    EXPECT_EQ((std::vector<int32_t>{kTerrainFullRefresh}), listener->received);

    // A rebuild destroys the previous copies.
    const int32_t copy = tree.m_Materials[0]->GetInstanceID();
    // The copy is remembered by instance ID because a pointer or the tree reference could dangle
    // after the rebuild. An ID can still be looked up, and null then proves that the object is
    // gone.
    store->PreparePrototypes();
    EXPECT_EQ(nullptr, InstanceIDToObject(copy));
}

// A prefab read with its data from one file can wake after the data: its material's
// shader still waits for its build when the prototypes are prepared. The copies still
// get the shader's properties with the material's values, the first one as the rest.
TEST_F(TreePrefabTest, CopiesOfAMaterialWhoseShaderWaitsForItsBuildKeepTheirValues)
{
    // Produced but not woken, which leaves the shader with a parsed form and no runtime form; the
    // assertion further down checks this starting point.
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    made.push_back(shader);
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = "Test/Tree";
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Type = kSerializedPropColor;
    // The shader's default is white, 1 in every channel. None of the material's first three values
    // is 1, so a copy that fell back to the default would be noticed.
    for (float& value : color.m_DefValue)
        value = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    // One pass of a vertex and a fragment program (the null device takes any code).
    SerializedPass& pass = form.m_SubShaders.emplace_back().m_Passes.emplace_back();
    pass.m_State.m_Name = "TREE";
    const char* const codes[2] = {"vertex", "fragment"};
    for (int32_t stage : {int32_t(kPassProgramVertex), int32_t(kPassProgramFragment)})
    {
        // The mask bit and the program entry are set for the same stage, so the mask names exactly
        // the stages that have code.
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram& program = pass.m_Programs[stage].m_SubPrograms.emplace_back();
        const char* code = codes[stage == kPassProgramVertex ? 0 : 1];
        // Copies the characters without the terminating zero.
        program.m_ProgramCode.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + std::strlen(code));
    }
    // Not woken: no runtime form yet.
    ASSERT_EQ(nullptr, shader->GetRuntimeShader());

    Material* leaves = Material::CreateMaterial(shader, 0);
    made.insert(made.begin(), leaves);
    const int32_t colorName = FastPropertyName("_Color").index;
    // Stored directly under the name's index, so setting the value does not depend on the shader
    // having been built.
    leaves->GetSavedProperties().colors[colorName] = MaterialColor{0.25f, 0.5f, 0.75f, 1.0f};
    // Must happen before MeshTree is called below, which takes the material from this member. The
    // fixture's original material stays in made and is still destroyed.
    material = leaves;
    const PreparedTreePrototype& tree = Prepare(MeshTree("Pine", 2));
    ASSERT_EQ(1, tree.m_Kind);
    ASSERT_EQ(2u, tree.m_Materials.size());
    // Both copies are checked because they share one source: making the first may be what gets the
    // shader built, so only the second would be sure to find it ready.
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, tree.m_Materials[i]);
        ASSERT_TRUE(tree.m_Materials[i]->HasProperty(colorName));
        float value[4];
        tree.m_Materials[i]->GetColor(colorName, value);
        EXPECT_FLOAT_EQ(0.25f, value[0]);
        EXPECT_FLOAT_EQ(0.75f, value[2]);
        EXPECT_FLOAT_EQ(0.5f, tree.m_Colors[i].g);
    }
}

// The log type of every report whose text contains a fragment.
class LogTypeCapture
{
public:
    // Registers this object's address, so the object must stay where it is until the destructor
    // unregisters the same function and pointer. That is why copying is deleted.
    LogTypeCapture() { GetGlobalCallbacks().logMessage.Register(&LogTypeCapture::Receive, this); }
    ~LogTypeCapture() { GetGlobalCallbacks().logMessage.Unregister(&LogTypeCapture::Receive, this); }
    LogTypeCapture(const LogTypeCapture&) = delete;
    LogTypeCapture& operator=(const LogTypeCapture&) = delete;

    // Returns one entry per matching report, so comparing with a one-element list checks the count
    // as well as the type.
    std::vector<LogType> TypesOf(const std::string& fragment) const
    {
        std::vector<LogType> types;
        for (const auto& record : m_Records)
            if (record.first.find(fragment) != std::string::npos)
                types.push_back(record.second);
        return types;
    }

private:
    // Static because the callback is a plain function; the registered pointer comes back as self.
    static void Receive(void* self, const LogMessageData& record, LogType type, bool)
    {
        static_cast<LogTypeCapture*>(self)->m_Records.emplace_back(record.m_Message, type);
    }
    std::vector<std::pair<std::string, LogType>> m_Records;
};

TEST_F(TreePrefabTest, UnusablePrefabsAreWarnedAndStayKindZero)
{
    struct Case
    {
        const char* what;
        // Deferred, so each prefab is built when the loop reaches its case and not while the table
        // is set up.
        std::function<GameObject*()> make;
        const char* message;
        int32_t kind;
        // Cases that leave this out expect a warning; the missing prefab is the one that overrides
        // it with an error.
        LogType type = LogType_Warning;
    };
    const Case cases[] = {
        {"no material", [&] { return MeshTree("Bare", 0); }, "The tree Bare couldn't be instanced because it has no material.", 0},
        {"missing material",
            [&] {
                GameObject* prefab = MeshTree("Lost", 2);
                // Slot 0 keeps a valid material, so a single unresolved slot has to be enough to
                // reject the tree.
                prefab->QueryComponent<MeshRenderer>()->SetMaterialPPtrAt(987654321, 1);
                return prefab;
            },
            "The tree Lost couldn't be instanced because one of the materials is missing.", 0},
        {"no mesh filter",
            [&] {
                GameObject* prefab = CreateGameObjectWithComponents("Empty", "Transform", "MeshRenderer", nullptr);
                made.insert(made.begin(), prefab);
                return prefab;
            },
            "The tree Empty couldn't be instanced because the prefab contains no valid mesh renderer.", 0},
        {"billboard before the last LOD", [&] { return LODTree("Early", 3, 1); },
            "The tree Early couldn't be instanced because billboard can only appear as the last LOD.", 0},
        {"an empty LOD slot",
            [&] {
                GameObject* prefab = LODTree("Gap", 2, -1);
                LODGroup* group = prefab->QueryComponent<LODGroup>();
                std::vector<LOD> lods(group->GetLODs().begin(), group->GetLODs().end());
                // An entry that names no renderer. It has to be rejected like a renderer of the
                // wrong type instead of being skipped.
                lods[1].renderers.emplace_back();
                group->SetLODs(lods.data(), lods.size());
                return prefab;
            },
            "The tree Gap couldn't be instanced because one of its LODs contains renderer of type other than MeshRenderer and BillboardRenderer.", 0},
        {"no bounds",
            [&] {
                GameObject* prefab = LODTree("Void", 1, -1);
                // The renderer and its material stay in place, so the group passes the other
                // checks and fails for lack of a mesh to measure.
                prefab->QueryComponent<MeshFilter>()->SetSharedMesh(nullptr);
                return prefab;
            },
            "The tree Void couldn't be instanced because bounds could not be determined.", 0},
        {"missing prefab", [] { return static_cast<GameObject*>(nullptr); }, "A tree couldn't be loaded because the prefab is missing.", 0,
            LogType_Error},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built before the two captures start, so they hold only what preparing the prototype
        // reports.
        GameObject* prefab = c.make();
        LogCapture log;
        LogTypeCapture types;
        const PreparedTreePrototype& tree = Prepare(prefab);
        EXPECT_EQ(c.kind, tree.m_Kind);
        EXPECT_EQ(1, log.Count(c.message));
        EXPECT_EQ(std::vector<LogType>{c.type}, types.TypesOf(c.message));
        // A rejected tree keeps the height of 1 it was constructed with. The missing mesh case
        // aside, the fixture's box would have given 4.
        EXPECT_FLOAT_EQ(1.0f, tree.m_BillboardHeight);
    }
}

TEST_F(TreePrefabTest, AnLODTreeTakesItsGroupsBoundsAndLastBillboard)
{
    // Two levels with the billboard in level 1, the last one, which is the position the failure
    // case with three levels violates.
    const PreparedTreePrototype& tree = Prepare(LODTree("Pine", 2, 1));
    ASSERT_EQ(2, tree.m_Kind);
    EXPECT_NE(0, tree.m_BillboardRenderer);
    EXPECT_NE(0, tree.m_LODGroup);
    EXPECT_FLOAT_EQ(2.0f, tree.m_Bounds.m_Center.y);
    EXPECT_FLOAT_EQ(2.0f, tree.m_Bounds.m_Extent.z);
    // LOD trees keep the construction billboard values.
    EXPECT_FLOAT_EQ(1.0f, tree.m_BillboardWidth);
    // Prepare passes a bend factor of 1, yet an LOD tree stays at 0: the value is taken over for
    // mesh trees only.
    EXPECT_FLOAT_EQ(0.0f, tree.m_BendFactor);
}

TEST_F(TreePrefabTest, IgnoredPrefabScaleLeavesBoundsUnscaledUntilTheUpgrade)
{
    GameObject* prefab = MeshTree("Tall", 1);
    prefab->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    // Must be set before Prepare, because the scale is applied to the bounds while the prototype
    // is being prepared.
    store->m_IgnorePrefabScale = true;
    const PreparedTreePrototype& ignored = Prepare(prefab);
    // Half of the mesh's height of 4. The prefab's scale of 2 is left out, and the recorded prefab
    // scale is 1 to match.
    EXPECT_FLOAT_EQ(2.0f, ignored.m_Bounds.m_Extent.y);
    EXPECT_FLOAT_EQ(1.0f, ignored.m_PrefabScale.x);
    EXPECT_TRUE(store->NeedUpgradeScaledTreePrototypes());
    store->UpgradeScaledTreePrototype();
    EXPECT_FALSE(store->NeedUpgradeScaledTreePrototypes());
    // Prepares again with the flag now off and fetches the entry anew, as the earlier reference
    // belongs to the replaced list. Extent and centre both double from 2 to 4.
    store->PreparePrototypes();
    const PreparedTreePrototype& scaled = store->GetPreparedPrototypes().at(0);
    EXPECT_FLOAT_EQ(4.0f, scaled.m_Bounds.m_Extent.y);
    EXPECT_FLOAT_EQ(4.0f, scaled.m_Bounds.m_Center.y);
    EXPECT_FLOAT_EQ(2.0f, scaled.m_PrefabScale.z);
}

// An XR device whose active query the test sets, installed for its lifetime.
class FakeTreeXRDevice final : public VRDeviceModuleInterface
{
public:
    explicit FakeTreeXRDevice(bool active) : m_Active(active) { SetVRDeviceModule(this); }
    // Sets the module to null instead of restoring an earlier one, so two of these devices must
    // not overlap.
    ~FakeTreeXRDevice() override { SetVRDeviceModule(nullptr); }
    FakeTreeXRDevice(const FakeTreeXRDevice&) = delete;
    FakeTreeXRDevice& operator=(const FakeTreeXRDevice&) = delete;
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return m_Active; }
    // False for both kinds of device, so the keyword checked below can only follow from
    // IsDeviceActive.
    bool IsStereoEnabled() override { return false; }

private:
    bool m_Active;
};

TEST_F(TreePrefabTest, AnActiveXRDeviceMakesTheDrawCopiesFaceTheCameraPosition)
{
    for (bool active : {false, true})
    {
        SCOPED_TRACE(active ? "active device" : "inactive device");
        // Lives for one pass of the loop, so the first device is uninstalled before the second is
        // installed. It has to exist before Prepare, where the keyword is decided.
        FakeTreeXRDevice device(active);
        const PreparedTreePrototype& tree = Prepare(MeshTree("Birch", 1));
        ASSERT_EQ(1u, tree.m_Materials.size());
        EXPECT_EQ(active, tree.m_Materials[0]->IsKeywordEnabled("BILLBOARD_FACE_CAMERA_POS"));
        // The billboard copies never get the keyword, even with an active device; it belongs to
        // the draw copies.
        EXPECT_FALSE(tree.m_BillboardMaterials[0]->IsKeywordEnabled("BILLBOARD_FACE_CAMERA_POS"));
    }
    // The loop's last device is gone by now, so this covers having no device module at all, which
    // has to count as inactive. It also shows that the keyword from the active pass does not
    // linger.
    const PreparedTreePrototype& none = Prepare(MeshTree("Beech", 1));
    EXPECT_FALSE(none.m_Materials[0]->IsKeywordEnabled("BILLBOARD_FACE_CAMERA_POS"));
}
} // namespace

// The terrain collider: its class, the height-field shape over the terrain data's
// heightmap, trigger refusal, changes of data and heights, and the module's service.
#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"
#include "Modules/cloth-vehicles/VehiclesModule.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainPhysicsModuleInterface.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// TerrainCollider is registered last, after physics::Collider, the base type that the first test
// checks it derives from.
void RegisterTerrainPhysicsTestTypes()
{
    physics::RegisterPhysicsManagerType();
    physics::RegisterColliderTypes();
    physics::RegisterRigidbodyTypes();
    physics::RegisterPhysicMaterialType();
    RegisterTerrainModule();
    RegisterTerrainColliderType();
}
TestTypeRegistrar s_TerrainPhysicsRegistrar(RegisterTerrainPhysicsTestTypes);

// Fixture that installs the real physics module for each test and destroys the objects a test
// made. A test that creates an object itself must put it into m_Made, at the front if it is a
// GameObject.
class TerrainColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept so that TearDown can put back whatever module was installed before, which may be
        // none.
        m_PreviousPhysics = GetPhysicsModule();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
    }
    void TearDown() override
    {
        // Runs front to back, so the order of m_Made is the order of destruction: GameObjects sit
        // in front of the terrain data and materials they refer to, and go first.
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
        // Restored after the loop, so that the colliders are destroyed while the physics module
        // they were built with is still installed.
        SetPhysicsModule(m_PreviousPhysics);
    }
    // A 33 x 33 map of the given world size.
    TerrainData& MakeData(const Vector3f& size)
    {
        TerrainData* data = CreateTerrainData();
        // Appended, while GameObjects are inserted at the front, so the data outlives the
        // colliders that use it.
        m_Made.push_back(data);
        // The tests rely on 33 samples a side: that makes 32 intervals, so a world size of 32 puts
        // the samples exactly 1 unit apart.
        data->GetHeightmap().SetSize(size);
        return *data;
    }
    TerrainCollider& MakeCollider(const char* name)
    {
        // The nullptr ends the list of component names.
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "TerrainCollider", nullptr);
        m_Made.insert(m_Made.begin(), object);
        // Dereferenced without a check: the type must be registered by name, which the registrar
        // above takes care of.
        return *object->QueryComponent<TerrainCollider>();
    }
    // Looks the shape up in the physics world by the collider's id. The tests assert the result
    // before using it where the shape might not be there.
    static const physics::Shape* ShapeOf(const TerrainCollider& collider)
    {
        return physics::GetPhysicsManager().GetWorld().GetShape(collider.GetShape());
    }
    // Casts from y 1000 over a length of 5000, so it ends at y -4000. Surfaces under test must lie
    // between the two, and anything placed lower, such as the tree prefabs at -5000, stays out of
    // reach. On a miss y keeps its old value.
    static bool RayDown(float x, float z, float& y)
    {
        physics::Hit hit;
        if (!physics::GetPhysicsManager().GetWorld().Raycast(Vector3f(x, 1000.0f, z), Vector3f(0.0f, -1.0f, 0.0f), 5000.0f, physics::QueryFilter(), hit))
            return false;
        y = hit.point.y;
        return true;
    }
    PhysicsModuleInterface* m_PreviousPhysics = nullptr;
    std::vector<Object*> m_Made;
};
} // namespace

TEST_F(TerrainColliderTest, TheClassIsRegisteredInItsModule)
{
    // Looked up by number and then compared by address, which shows that the registry holds the
    // class's own record and not another one of the same name.
    const TypeRecord* type = FindTypeByClassID(154);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(&TerrainCollider::s_TypeRecord, type);
    EXPECT_STREQ("TerrainCollider", type->className);
    EXPECT_STREQ("TerrainPhysics", type->module);
    EXPECT_TRUE(type->IsDerivedFrom(&physics::Collider::s_TypeRecord));
}

TEST_F(TerrainColliderTest, AHeightFieldShapeAtTheSampledHeights)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    // A ramp along x: sample row i at i / 32 of the full height.
    std::vector<float> ramp(33 * 33);
    // Rows follow one another with x running fastest, so sample (x, y) is at y * 33 + x. Every row
    // is the same ramp: x = 8 gives 0.25 and x = 32 gives 1.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            ramp[size_t(y * 33 + x)] = float(x) / 32.0f;
    data.GetHeightmap().SetHeights(0, 0, 33, 33, ramp.data(), false);

    TerrainCollider& collider = MakeCollider("Terrain");
    EXPECT_EQ(physics::kInvalidId, collider.GetShape()); // no data, no shape
    // Moved before the data is set, so the shape has to be built at this position; there is no
    // sync before the first rays.
    collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 10.0f, -50.0f));
    collider.SetTerrainData(data.GetInstanceID());
    const physics::Shape* shape = ShapeOf(collider);
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(physics::ShapeKind::kHeightField, shape->desc.kind);
    // One height step is 600 / 32766, about 0.0183 units, so a stored sample of 32766 stands for
    // the full height of 600.
    EXPECT_FLOAT_EQ(600.0f / 32766.0f, shape->desc.heightScale);
    // Rows run along x and columns along z, each scale being the world size over 32 intervals: 32
    // / 32 = 1.
    EXPECT_EQ(1.0f, shape->desc.rowScale);
    EXPECT_EQ(1.0f, shape->desc.columnScale);

    // 0 and 32 are the terrain's edges, where a ray must still hit, and 20.5 falls between two
    // samples. The z of 7.25 lies between rows as well.
    for (float x : {0.0f, 8.0f, 20.5f, 32.0f})
    {
        float y = 0.0f;
        ASSERT_TRUE(RayDown(100.0f + x, -50.0f + 7.25f, y)) << x;
        // The heightmap takes coordinates from 0 to 1, hence the division by 32. The tolerance of
        // 0.02 is just over one height step, so the shape and the heightmap may differ by rounding
        // and no more.
        EXPECT_NEAR(10.0f + data.GetHeightmap().GetInterpolatedHeight(x / 32.0f, 7.25f / 32.0f), y, 0.02f) << x;
        // The same height from the ramp itself: x = 8 gives 10 + 600 * 8 / 32 = 160, and x = 20.5
        // gives 394.375.
        EXPECT_NEAR(10.0f + 600.0f * x / 32.0f, y, 0.05f) << x;
    }

    // Heights changed in place reach the shape on refresh; the shape stays.
    const physics::ShapeId before = collider.GetShape();
    std::vector<float> flat(33 * 33, 0.5f);
    data.GetHeightmap().SetHeights(0, 0, 33, 33, flat.data(), false);
    collider.RefreshHeightFieldGeometry();
    EXPECT_EQ(before, collider.GetShape());
    float y = 0.0f;
    // World (110, -40) is (10, 10) from the terrain's corner at (100, -50), well inside it.
    ASSERT_TRUE(RayDown(110.0f, -40.0f, y));
    // The terrain's y of 10 plus half of 600.
    EXPECT_NEAR(310.0f, y, 0.05f);

    // Moving the GameObject moves the terrain.
    collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 20.0f, -50.0f));
    // RayDown asks the physics world directly, so the new transform has to be passed on to the
    // body first.
    physics::GetPhysicsManager().SyncTransforms();
    ASSERT_TRUE(RayDown(110.0f, -40.0f, y));
    EXPECT_NEAR(320.0f, y, 0.05f);
}

// A ray hit's texture coordinate on a terrain is the hit point over the terrain's
// extent from its origin; without data there is none to map into.
TEST_F(TerrainColliderTest, AHitsTextureCoordinateIsThePointOverTheTerrain)
{
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 10.0f, -50.0f));
    // Seen from the terrain's origin this is (16, 2, 8). The height plays no part in the result.
    const Vector3f point(116.0f, 12.0f, -42.0f);
    // The barycentric pair (0.5, 0.5) and the triangle index 3 must leave no trace in the result:
    // without data it is zero, and with data it comes from the point alone.
    Vector2f uv = physics::CalculateRaycastTexCoord(&collider, Vector2f(0.5f, 0.5f), point, 3, 0);
    EXPECT_EQ(0.0f, uv.x);
    EXPECT_EQ(0.0f, uv.y);

    // The extents along x and z differ so that a mix-up of the axes would show: 16 / 64 and 8 / 32
    // are both 0.25, while 16 / 32 would be 0.5.
    TerrainData& data = MakeData(Vector3f(64.0f, 100.0f, 32.0f));
    collider.SetTerrainData(data.GetInstanceID());
    // Both texture channels give the same coordinate.
    for (const int32_t channel : {0, 1})
    {
        uv = physics::CalculateRaycastTexCoord(&collider, Vector2f(0.5f, 0.5f), point, 3, channel);
        EXPECT_FLOAT_EQ(0.25f, uv.x) << channel;
        EXPECT_FLOAT_EQ(0.25f, uv.y) << channel;
    }
    // The far corner: 164 - 100 = 64 and -18 + 50 = 32, the full extents, so both come out as 1. A
    // triangle index of -1 and a point below the terrain's origin change nothing.
    uv = physics::CalculateRaycastTexCoord(&collider, Vector2f(), Vector3f(164.0f, 0.0f, -18.0f), -1, 0);
    EXPECT_FLOAT_EQ(1.0f, uv.x);
    EXPECT_FLOAT_EQ(1.0f, uv.y);
}

TEST_F(TerrainColliderTest, ScalesAtZeroTakeTheMinimums)
{
    // The width and the height are zero and the depth is not. A shape must still be made, with
    // small positive scales in place of the two zeros, while the column scale stays 32 / 32 = 1.
    TerrainData& data = MakeData(Vector3f(0.0f, 0.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Flat");
    collider.SetTerrainData(data.GetInstanceID());
    const physics::Shape* shape = ShapeOf(collider);
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(1.5259022e-9f, shape->desc.heightScale);
    EXPECT_EQ(1e-8f, shape->desc.rowScale);
    EXPECT_EQ(1.0f, shape->desc.columnScale);
}

TEST_F(TerrainColliderTest, SameDataKeepsTheShapeNullRemovesIt)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    const physics::ShapeId shape = collider.GetShape();
    ASSERT_NE(physics::kInvalidId, shape);
    // The id alone would not show a second shape left behind in the world, so the total count is
    // compared too.
    const size_t shapes = physics::GetPhysicsManager().GetWorld().GetShapeCount();
    collider.SetTerrainData(data.GetInstanceID());
    EXPECT_EQ(shape, collider.GetShape());
    EXPECT_EQ(shapes, physics::GetPhysicsManager().GetWorld().GetShapeCount());
    // An instance id of 0 stands for no data. There are no trees here, so exactly one shape goes
    // away.
    collider.SetTerrainData(0);
    EXPECT_EQ(physics::kInvalidId, collider.GetShape());
    EXPECT_EQ(shapes - 1, physics::GetPhysicsManager().GetWorld().GetShapeCount());
    EXPECT_EQ(nullptr, collider.GetTerrainData());
}

TEST_F(TerrainColliderTest, TriggersAreRefusedWithAWarning)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    LogCapture log;
    // Turning the flag off asks for nothing that is refused, so it must not warn.
    collider.SetIsTrigger(false);
    EXPECT_EQ(0, log.Count("TerrainColliders can no longer act as triggers since Quarn 5.0"));
    // Called through the base type, as code that holds a plain Collider would do, to show that the
    // refusal holds there too.
    static_cast<physics::Collider&>(collider).SetIsTrigger(true);
    EXPECT_EQ(1, log.Count("TerrainColliders can no longer act as triggers since Quarn 5.0"));
    EXPECT_FALSE(collider.GetIsTrigger());
    EXPECT_FALSE(collider.SupportsTrigger());
    // The flag is checked on the shape in the physics world as well as on the collider, since the
    // two are stored apart.
    EXPECT_FALSE(ShapeOf(collider)->desc.trigger);
}

TEST_F(TerrainColliderTest, TheModuleGivesNewTerrainsTheirCollider)
{
    // This test replaces the global interface, so the one found here is put back at the end.
    TerrainPhysicsModuleInterface* previous = GetTerrainPhysicsModule();
    // The interface is the module's own memory.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counts the calling thread alone, so that allocations on other threads cannot disturb the
    // exact count of one.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    CreateTerrainPhysicsModule();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemTerrainPhysics));
    memory.ResetLabelAllocationCounts();
    ASSERT_NE(nullptr, GetTerrainPhysicsModule());
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainManagerModule manager;
    GameObject* terrain = manager.CreateTerrainGameObject(&data);
    ASSERT_NE(nullptr, terrain);
    // CreateTerrainGameObject is not one of the fixture's helpers, so the object is handed to
    // TearDown here, in front of its data.
    m_Made.insert(m_Made.begin(), terrain);
    TerrainCollider* collider = terrain->QueryComponent<TerrainCollider>();
    ASSERT_NE(nullptr, collider);
    EXPECT_EQ(data.GetInstanceID(), collider->GetTerrainDataID());
    EXPECT_NE(physics::kInvalidId, collider->GetShape());

    // Null data: a collider without data.
    GameObject* bare = CreateGameObjectWithComponents("Bare", "Transform", nullptr);
    m_Made.insert(m_Made.begin(), bare);
    GetTerrainPhysicsModule()->CreateTerrainCollider(*bare, nullptr);
    ASSERT_NE(nullptr, bare->QueryComponent<TerrainCollider>());
    EXPECT_EQ(0, bare->QueryComponent<TerrainCollider>()->GetTerrainDataID());
    // Destroying the module clears the interface, so the previous one can be restored only after
    // this.
    DestroyTerrainPhysicsModule();
    EXPECT_EQ(nullptr, GetTerrainPhysicsModule());
    SetTerrainPhysicsModule(previous);
}

namespace
{
// Named arrays with static storage, because C++ does not accept a string literal as a template
// argument. The text is the type name of the reference in the type tree.
inline constexpr char kGameObjectReference[] = "PPtr<GameObject>";
inline constexpr char kPhysicMaterialReference[] = "PPtr<PhysicMaterial>";
inline constexpr char kTerrainDataReference[] = "PPtr<TerrainData>";

// A terrain collider's stored layout, written by hand: the collider base's reference,
// material and enabled flag, then the collider's own two fields.
struct StoredTerrainCollider
{
    static const char* GetTypeString() { return "TerrainCollider"; }
    ReferenceByID<kGameObjectReference> gameObject;
    ReferenceByID<kPhysicMaterialReference> material;
    uint8_t enabled = 1;
    ReferenceByID<kTerrainDataReference> data;
    bool trees = true;
    // The order of these calls is the byte layout, so it must match the collider's own transfer
    // call for call; the test below compares the bytes of the two.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(material, "m_Material");
        transfer.Transfer(enabled, "m_Enabled");
        // The enabled flag takes a single byte. The padding after it brings the next reference
        // back to an aligned position, and leaving it out would shift all the fields that follow.
        transfer.Align();
        transfer.Transfer(data, "m_TerrainData");
        transfer.Transfer(trees, "m_EnableTreeColliders");
    }
};
} // namespace

// The stored form is the collider base's (its reference, its physic material, its
// enabled flag; no trigger flag for terrains) and the collider's own fields: a saved
// material comes back, and data without a type tree in that order reads field by field.
TEST_F(TerrainColliderTest, TheStoredFormKeepsTheMaterialHasNoTriggerAndRoundTrips)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    physics::PhysicMaterial* material = physics::CreatePhysicMaterial("Grass");
    m_Made.push_back(material);
    TerrainCollider& source = MakeCollider("Terrain");
    source.SetTerrainData(data.GetInstanceID());
    // Set to false, the opposite of the hand-written layout's default, so that a field lost on the
    // way would show in the copy.
    source.SetEnableTreeColliders(false);
    source.SetMaterialID(material->GetInstanceID());
    const TypeTree tree = GenerateObjectTree(source);
    std::vector<std::string> names;
    // Walks the root's direct children alone, so the parts inside each reference are not listed. A
    // trigger field would appear here as an extra entry.
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    EXPECT_EQ((std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Material:PPtr<PhysicMaterial>", "m_Enabled:UInt8",
                  "m_TerrainData:PPtr<TerrainData>", "m_EnableTreeColliders:bool"}),
        names);

    const std::vector<uint8_t> bytes = WriteObject(source);
    // The same bytes are read in two ways: matched against the stored type tree, and straight
    // through in the order of the transfer calls.
    for (const bool throughTree : {true, false})
    {
        SCOPED_TRACE(throughTree ? "through the tree" : "without a tree");
        TerrainCollider& copy = MakeCollider("Copy");
        // The bytes name the writer's GameObject; the copy stays on its own.
        GameObject* own = copy.GetGameObjectPtr();
        if (throughTree)
            ReadObjectThroughTree(copy, tree, bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(copy, bytes));
        // Reading replaced the owner with the source's GameObject. It is set back before the copy
        // is used further or destroyed.
        copy.SetGameObjectInternal(own);
        EXPECT_EQ(material->GetInstanceID(), copy.GetMaterialID());
        EXPECT_EQ(data.GetInstanceID(), copy.GetTerrainDataID());
        EXPECT_FALSE(copy.GetEnableTreeColliders());
    }

    StoredTerrainCollider stored;
    stored.gameObject.instanceID = source.GetGameObjectPtr()->GetInstanceID();
    stored.material.instanceID = material->GetInstanceID();
    stored.data.instanceID = data.GetInstanceID();
    stored.trees = false;
    // Byte equality shows that the hand-written layout is the real one, which is what gives the
    // second read below its worth.
    EXPECT_EQ(WriteDirect(stored), bytes);
    TerrainCollider& read = MakeCollider("Read");
    // This time the bytes name the reader's own GameObject, so no owner has to be put back after
    // the read.
    stored.gameObject.instanceID = read.GetGameObjectPtr()->GetInstanceID();
    // A new collider is enabled, so a stored 0 shows that the flag is really read.
    stored.enabled = 0;
    const std::vector<uint8_t> handMade = WriteDirect(stored);
    EXPECT_EQ(handMade.size(), ReadObject(read, handMade));
    EXPECT_EQ(material->GetInstanceID(), read.GetMaterialID());
    EXPECT_FALSE(read.GetEnabled());
    EXPECT_EQ(data.GetInstanceID(), read.GetTerrainDataID());
    EXPECT_FALSE(read.GetEnableTreeColliders());
}

TEST_F(TerrainColliderTest, TheDataBeingDestroyedRemovesTheShapeOtherChangesDoNot)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    // Users are told of changes through their GameObject, which passes them on to its components.
    data.AddUser(collider.GetGameObjectPtr());
    data.UpdateUsers(kTerrainHeightmapChanged);
    EXPECT_NE(physics::kInvalidId, collider.GetShape());
    // Only the notice is sent: the data itself still exists, so the shape goes because of the
    // message and not because its data is gone.
    data.UpdateUsers(kTerrainBeingDestroyed);
    EXPECT_EQ(physics::kInvalidId, collider.GetShape());
    // TearDown destroys the GameObject before the data, so the data must not still list it as a
    // user by then.
    data.RemoveUser(collider.GetGameObjectPtr());
}

namespace
{
// A tree prefab far below the terrain: a box at the root (layer 3), a capsule on a child
// (layer 5, moved up by 2) and a mesh collider on another child.
GameObject& MakeTreePrefab(std::vector<Object*>& made)
{
    GameObject& root = *CreateGameObjectWithComponents("Tree", "Transform", "BoxCollider", nullptr);
    GameObject& trunk = *CreateGameObjectWithComponents("Trunk", "Transform", "CapsuleCollider", nullptr);
    GameObject& leaves = *CreateGameObjectWithComponents("Leaves", "Transform", "MeshCollider", nullptr);
    // The children come before the root, so each is destroyed while its parent still exists.
    made.insert(made.begin(), {&leaves, &trunk, &root});
    // Keeps the prefab's own shapes out of the tests' downward rays, which end at y -4000; what
    // those rays hit belongs to the terrain.
    root.GetTransformPtr()->SetPosition(Vector3f(0.0f, -5000.0f, 0.0f));
    trunk.GetTransformPtr()->SetParent(root.GetTransformPtr());
    trunk.GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 2.0f, 0.0f));
    leaves.GetTransformPtr()->SetParent(root.GetTransformPtr());
    // Two different layers let a test tell from a shape's layer which object of the prefab it came
    // from.
    root.SetLayer(3);
    trunk.SetLayer(5);
    return root;
}

// Fills the tree store directly with instances of a single prefab. Positions are fractions of the
// terrain's size, so 0.5 is the middle. The tests call this before SetTerrainData, which is where
// the tree shapes get built.
void PlantTrees(TerrainData& data, GameObject& prefab, const std::vector<Vector3f>& positions)
{
    TreeInstanceStore& trees = data.GetTreeInstanceStore();
    trees.m_TreePrototypes.resize_initialized(1);
    trees.m_TreePrototypes[0].prefab.instanceID = prefab.GetInstanceID();
    // Lets a test plant again on the same data without keeping the earlier trees.
    trees.m_TreeInstances.clear();
    for (const Vector3f& position : positions)
    {
        TreeInstance tree;
        tree.position = position;
        tree.widthScale = tree.heightScale = 1.0f;
        trees.m_TreeInstances.push_back(tree);
    }
}

// Lays the trees out in rows of eight: x runs from 0.1 to 0.8, and z grows by 0.8 / 9 per row.
// With 65 trees the last one starts a ninth row at z of about 0.81, and all four cells of a 2 x 2
// grid hold trees.
std::vector<Vector3f> Grove(int count)
{
    std::vector<Vector3f> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(Vector3f(0.1f + 0.8f * float(i % 8) / 8.0f, 0.0f, 0.1f + 0.8f * float(i / 8) / 9.0f));
    return positions;
}
} // namespace

TEST_F(TerrainColliderTest, TreeGridsCellsAndTheGridsSide)
{
    struct GridCase
    {
        size_t trees;
        int32_t side;
    };
    // The expected side is the smallest one that leaves at most 64 trees per cell on average: 65
    // trees need 2, and 10000 need 13, since 12 * 12 * 64 = 9216 is too few and 13 * 13 * 64 =
    // 10816 is enough. No trees give no grid.
    for (const GridCase& c : {GridCase{0, 0}, {1, 1}, {64, 1}, {65, 2}, {256, 2}, {257, 3}, {10000, 13}})
        EXPECT_EQ(c.side, TreeColliderGridSize(c.trees)) << c.trees;
    struct CellCase
    {
        Vector3f position;
        int32_t side;
        int32_t cell;
    };
    // The cell is column + row * side, with columns along x and rows along z: (0.75, 0.25) on side
    // 2 is 1 + 0 * 2 = 1. It is the final index that is held in range: (1, 1) gives 2 + 2 * 2 = 6,
    // cut to 3, and (-0.5, -0.5) goes to 0, while (1, 0) gives 2 and stays.
    for (const CellCase& c : {CellCase{{0.0f, 0.0f, 0.0f}, 2, 0}, {{0.75f, 0.0f, 0.25f}, 2, 1}, {{0.25f, 0.0f, 0.75f}, 2, 2},
             {{1.0f, 0.0f, 0.0f}, 2, 2}, {{-0.5f, 0.0f, -0.5f}, 2, 0}, {{1.0f, 0.0f, 1.0f}, 2, 3}, {{0.5f, 0.0f, 0.5f}, 1, 0}})
        EXPECT_EQ(c.cell, TreeColliderCell(c.position, c.side)) << c.position.x << " " << c.position.z << " " << c.side;
}

TEST_F(TerrainColliderTest, TreesGetTheirPrefabsBoxesAndCapsulesOnAGridOfActors)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    GameObject& prefab = MakeTreePrefab(m_Made);
    physics::World& world = physics::GetPhysicsManager().GetWorld();
    struct Case
    {
        int trees;
        size_t cells;
    };
    // 65 and 64 lie on either side of the step from one cell to a 2 x 2 grid.
    for (const Case& c : {Case{65, 4}, Case{64, 1}, Case{1, 1}})
    {
        PlantTrees(data, prefab, Grove(c.trees));
        TerrainCollider& collider = MakeCollider("Terrain");
        collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 10.0f, -50.0f));
        LogCapture log;
        // Taken after the prefab and the still empty collider exist, so the prefab's own shapes
        // are part of the base count.
        const size_t before = world.GetShapeCount();
        collider.SetTerrainData(data.GetInstanceID());
        // One warning for the whole build, even with 65 trees that each have the mesh collider.
        EXPECT_EQ(1, log.Count("TerrainCollider: MeshCollider is not supported on terrain at the moment.")) << c.trees;
        ASSERT_EQ(c.cells, collider.GetTreeCellActors().size()) << c.trees;
        // The height field and a box and a capsule per tree.
        EXPECT_EQ(before + 1 + 2 * size_t(c.trees), world.GetShapeCount()) << c.trees;
        for (physics::ActorId actor : collider.GetTreeCellActors())
        {
            ASSERT_NE(physics::kInvalidId, actor) << c.trees;
            const physics::Body* body = world.GetBody(actor);
            // Each cell's actor sits at the terrain's origin, so the offsets of the single trees
            // are held in their shapes.
            EXPECT_EQ(Vector3f(100.0f, 10.0f, -50.0f), body->pose.position);
            for (physics::ShapeId id : body->shapes)
            {
                const physics::Shape* shape = world.GetShape(id);
                // The terrain collider owns the tree shapes, so a hit on a tree is reported as a
                // hit on the terrain.
                EXPECT_EQ(&collider, shape->desc.owner);
                EXPECT_EQ(shape->desc.kind == physics::ShapeKind::kBox ? 3 : 5, shape->desc.layer);
            }
        }
        // A ray onto the first tree hits its box (on the ground at the tree's base); the
        // capsule sits 2 above it.
        const Vector3f first = Grove(c.trees)[0];
        physics::Hit hit;
        // The first tree is at fraction 0.1 on both axes, 3.2 units in, so the ray goes down at
        // world (103.2, -46.8). Coming from above, it meets the capsule before the box.
        ASSERT_TRUE(world.Raycast(Vector3f(100.0f + first.x * 32.0f, 1000.0f, -50.0f + first.z * 32.0f), Vector3f(0.0f, -1.0f, 0.0f), 5000.0f,
            physics::QueryFilter(), hit));
        EXPECT_NEAR(10.0f + 2.0f + 1.0f, hit.point.y, 1e-3f) << c.trees; // the capsule's top: 2 up, radius 0.5, half height 0.5
        // A contact offset given to the terrain reaches its trees when they are built again.
        collider.SetContactOffset(0.25f);
        // Setting the same data again would keep the existing shapes, so the data is cleared first
        // to force a new build.
        collider.SetTerrainData(0);
        collider.SetTerrainData(data.GetInstanceID());
        ASSERT_EQ(c.cells, collider.GetTreeCellActors().size()) << c.trees;
        for (physics::ActorId actor : collider.GetTreeCellActors())
            for (physics::ShapeId id : world.GetBody(actor)->shapes)
                EXPECT_EQ(0.25f, world.GetShape(id)->desc.contactOffset) << c.trees;
        // Null data removes the shape and every tree actor.
        collider.SetTerrainData(0);
        EXPECT_TRUE(collider.GetTreeCellActors().empty());
        EXPECT_EQ(before, world.GetShapeCount());
    }
}

// The grid of tree actors is the collider's own memory: building trees makes one block
// under the collider's label more than building the same terrain without them.
TEST_F(TerrainColliderTest, TheTreeCellsAreUnderTheCollidersOwnLabel)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    GameObject& prefab = MakeTreePrefab(m_Made);
    PlantTrees(data, prefab, Grove(65));
    MemoryManager& memory = GetMemoryManager();
    const auto allocationsOfABuild = [&](bool trees, MemoryLabel& label) {
        TerrainCollider& collider = MakeCollider(trees ? "Trees" : "Bare");
        // Set before the data, because the trees are built inside SetTerrainData.
        collider.SetEnableTreeColliders(trees);
        label = collider.GetMemoryLabel();
        LogCapture log;
        // Reset after the collider has been created, so that the build is all that gets counted.
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        collider.SetTerrainData(data.GetInstanceID());
        memory.SetLabelCounting(false);
        EXPECT_EQ(trees ? 4u : 0u, collider.GetTreeCellActors().size());
        return memory.GetLabelAllocationCount(label);
    };
    MemoryLabel bareLabel, treesLabel;
    const uint64_t bare = allocationsOfABuild(false, bareLabel);
    const uint64_t trees = allocationsOfABuild(true, treesLabel);
    // The two counts can be compared only if both colliders allocate under the same label.
    ASSERT_EQ(bareLabel, treesLabel);
    // The one extra block holds all four actors of the 2 x 2 grid.
    EXPECT_EQ(bare + 1u, trees);
}

TEST_F(TerrainColliderTest, TheColliderFollowsItsGameObjectsPositionOnly)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    GameObject& prefab = MakeTreePrefab(m_Made);
    PlantTrees(data, prefab, Grove(65));
    TerrainCollider& collider = MakeCollider("Terrain");
    Transform& transform = *collider.GetGameObjectPtr()->GetTransformPtr();
    // Rotated before the build, then moved and scaled after it, so both building and syncing have
    // to leave the rotation out.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.0f));
    collider.SetTerrainData(data.GetInstanceID());
    physics::World& world = physics::GetPhysicsManager().GetWorld();
    transform.SetPosition(Vector3f(5.0f, 6.0f, 7.0f));
    transform.SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
    physics::GetPhysicsManager().SyncTransforms();
    std::vector<physics::ActorId> actors(collider.GetTreeCellActors().begin(), collider.GetTreeCellActors().end());
    // The height field's actor is separate from those of the tree cells, so it is added to get the
    // same checks.
    actors.push_back(world.GetShape(collider.GetShape())->actor);
    for (physics::ActorId actor : actors)
    {
        EXPECT_EQ(Vector3f(5.0f, 6.0f, 7.0f), world.GetBody(actor)->pose.position);
        EXPECT_EQ(Quaternionf::identity, world.GetBody(actor)->pose.rotation);
    }
    // The scale does not reach the height field: it still spans 32 along x.
    float y = 0.0f;
    EXPECT_TRUE(RayDown(5.0f + 31.0f, 7.0f + 31.0f, y));
    // 40 units in is past the real width of 32 but would lie inside a terrain scaled to 96, so a
    // miss shows that the scale was ignored.
    EXPECT_FALSE(RayDown(5.0f + 40.0f, 7.0f + 16.0f, y));
}

TEST_F(TerrainColliderTest, TheHeightmapTellsItsCollidersOfHeightsAndANewHeightField)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    // Being on this list is how the collider hears of height changes; unlike in the earlier test,
    // nothing here calls RefreshHeightFieldGeometry.
    ASSERT_TRUE(collider.IsListedOnHeightmap());
    const physics::ShapeId shape = collider.GetShape();
    // Heights set on the heightmap reach the shape without a rebuild.
    std::vector<float> flat(33 * 33, 0.25f);
    data.GetHeightmap().SetHeights(0, 0, 33, 33, flat.data(), false);
    EXPECT_EQ(shape, collider.GetShape());
    float y = 0.0f;
    ASSERT_TRUE(RayDown(10.0f, 10.0f, y));
    EXPECT_NEAR(150.0f, y, 0.05f);
    // A block of heights moves only its own vertices: x 8 ... 11, y 20 ... 23 (world x
    // and z) at the full height, the rest stays at a quarter.
    std::vector<float> block(4 * 4, 1.0f);
    data.GetHeightmap().SetHeights(8, 20, 4, 4, block.data(), false);
    EXPECT_EQ(shape, collider.GetShape());
    // Between samples 9 and 10 along x and 21 and 22 along z, so all the samples around the ray
    // belong to the block.
    ASSERT_TRUE(RayDown(9.5f, 21.5f, y));
    EXPECT_NEAR(600.0f, y, 0.05f);
    // The same point with x and z swapped. It would be at full height if the block were written
    // with its axes exchanged.
    ASSERT_TRUE(RayDown(21.5f, 9.5f, y));
    EXPECT_NEAR(150.0f, y, 0.05f);
    // A block reaching past the grid is cut at its edge.
    data.GetHeightmap().SetHeights(30, 30, 8, 8, std::vector<float>(64, 0.5f).data(), false);
    ASSERT_TRUE(RayDown(31.5f, 31.5f, y));
    EXPECT_NEAR(300.0f, y, 0.05f);

    // A new height field (a new size) builds the collider again on it.
    data.GetHeightmap().SetSize(Vector3f(64.0f, 600.0f, 64.0f));
    ASSERT_NE(physics::kInvalidId, collider.GetShape());
    // 60 lies beyond the old extent of 32 and within the new 64, so a hit proves that the shape
    // was rebuilt at the new size.
    EXPECT_TRUE(RayDown(60.0f, 60.0f, y));
    // Cleaned up: off the list.
    collider.SetTerrainData(0);
    EXPECT_FALSE(collider.IsListedOnHeightmap());
}

TEST_F(TerrainColliderTest, ActivationBuildsTheShapeDeactivationAndDisablingRemoveIt)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    GameObject& gameObject = *collider.GetGameObjectPtr();
    gameObject.SetActive(false);
    // On an inactive object the data is remembered but no shape is made. Activation then builds it
    // without the data being set again.
    collider.SetTerrainData(data.GetInstanceID());
    EXPECT_EQ(physics::kInvalidId, collider.GetShape());
    gameObject.SetActive(true);
    EXPECT_NE(physics::kInvalidId, collider.GetShape());
    EXPECT_TRUE(collider.IsListedOnHeightmap());
    collider.SetEnabled(false);
    EXPECT_EQ(physics::kInvalidId, collider.GetShape());
    EXPECT_FALSE(collider.IsListedOnHeightmap());
    collider.SetEnabled(true);
    EXPECT_NE(physics::kInvalidId, collider.GetShape());

    // "ForceRecreateCollider" builds the terrain's own way again: the height field,
    // listed on the heightmap for its height changes.
    collider.Cleanup();
    ASSERT_EQ(physics::kInvalidId, collider.GetShape());
    MessageData message;
    gameObject.SendMessage(physics::kForceRecreateCollider, message);
    EXPECT_NE(physics::kInvalidId, collider.GetShape());
    EXPECT_TRUE(collider.IsListedOnHeightmap());
}

TEST_F(TerrainColliderTest, WheelsOnATreeShapeLoseTheirContactWithTheTerrainCollider)
{
    CreateVehiclesModule();
    TerrainData& data = MakeData(Vector3f(32.0f, 600.0f, 32.0f));
    // One flat-topped tree: a 10 x 1 x 10 box on the ground at the terrain's middle.
    GameObject& prefab = *CreateGameObjectWithComponents("Table", "Transform", "BoxCollider", nullptr);
    m_Made.insert(m_Made.begin(), &prefab);
    prefab.GetTransformPtr()->SetPosition(Vector3f(0.0f, -5000.0f, 0.0f));
    prefab.QueryComponent<physics::BoxCollider>()->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    // With a height of 1 and its center at 0.5 the box spans y 0 to 1, so it stands on the flat
    // ground.
    prefab.QueryComponent<physics::BoxCollider>()->SetCenter(Vector3f(0.0f, 0.5f, 0.0f));
    PlantTrees(data, prefab, {Vector3f(0.5f, 0.0f, 0.5f)});
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    ASSERT_EQ(1u, collider.GetTreeCellActors().size());

    GameObject& car = *CreateGameObjectWithComponents("Car", "Transform", "Rigidbody", nullptr);
    m_Made.insert(m_Made.begin(), &car);
    car.QueryComponent<physics::Rigidbody>()->SetMass(1000.0f);
    // The middle of the table, which covers 11 to 21 on both axes. The wheels, at most 1.5 from
    // the car's center, are all above it.
    car.GetTransformPtr()->SetPosition(Vector3f(16.0f, 1.7f, 16.0f));
    std::vector<WheelCollider*> wheels;
    for (const Vector3f& at : {Vector3f(-1, 0, 1.5f), Vector3f(1, 0, 1.5f), Vector3f(-1, 0, -1.5f), Vector3f(1, 0, -1.5f)})
    {
        GameObject& wheel = *CreateGameObjectWithComponents("Wheel", "Transform", nullptr);
        m_Made.insert(m_Made.begin(), &wheel);
        // Parented and placed before the WheelCollider is added, so that the component starts out
        // beneath the car's Rigidbody.
        wheel.GetTransformPtr()->SetParent(car.GetTransformPtr());
        wheel.GetTransformPtr()->SetLocalPosition(at);
        wheels.push_back(static_cast<WheelCollider*>(AddComponent(wheel, &WheelCollider::s_TypeRecord)));
    }
    // 100 steps of 0.02 make two seconds, in which the car comes to rest on the table.
    for (int i = 0; i < 100; ++i)
        physics::GetPhysicsManager().Simulate(0.02f);
    for (WheelCollider* wheel : wheels)
    {
        WheelGroundContact hit;
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        // The wheel stands on a tree shape, and that shape's owner is the terrain collider.
        EXPECT_EQ(&collider, hit.collider);
        EXPECT_NEAR(1.0f, hit.point.y, 1e-3f); // on the table, not the ground
    }
    // No simulation step follows, so the wheels' last contacts must be dropped by the removal of
    // the tree shapes and not by the next step.
    collider.SetTerrainData(0);
    // New shapes elsewhere take the freed shape ids: no wheel reports them.
    for (int i = 0; i < 3; ++i)
    {
        GameObject& other = *CreateGameObjectWithComponents("Elsewhere", "Transform", "BoxCollider", nullptr);
        m_Made.insert(m_Made.begin(), &other);
        other.GetTransformPtr()->SetPosition(Vector3f(500.0f + 10.0f * float(i), 0.0f, 0.0f));
    }
    for (WheelCollider* wheel : wheels)
    {
        WheelGroundContact hit;
        EXPECT_FALSE(wheel->GetGroundHit(hit));
        EXPECT_FALSE(wheel->IsGrounded());
    }
    DestroyVehiclesModule();
}

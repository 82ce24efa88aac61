// The terrain collider: its class, the height-field shape over the terrain data's
// heightmap, trigger refusal, changes of data and heights, and the module's service.
#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainPhysicsModuleInterface.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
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

class TerrainColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousPhysics = GetPhysicsModule();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
    }
    void TearDown() override
    {
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
        SetPhysicsModule(m_PreviousPhysics);
    }
    // A 33 x 33 map of the given world size.
    TerrainData& MakeData(const Vector3f& size)
    {
        TerrainData* data = CreateTerrainData();
        m_Made.push_back(data);
        data->GetHeightmap().SetSize(size);
        return *data;
    }
    TerrainCollider& MakeCollider(const char* name)
    {
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "TerrainCollider", nullptr);
        m_Made.insert(m_Made.begin(), object);
        return *object->QueryComponent<TerrainCollider>();
    }
    static const physics::Shape* ShapeOf(const TerrainCollider& collider)
    {
        return physics::GetPhysicsManager().GetWorld().GetShape(collider.GetShape());
    }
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
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            ramp[size_t(y * 33 + x)] = float(x) / 32.0f;
    data.GetHeightmap().SetHeights(0, 0, 33, 33, ramp.data(), false);

    TerrainCollider& collider = MakeCollider("Terrain");
    EXPECT_EQ(physics::kInvalidId, collider.GetShape()); // no data, no shape
    collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 10.0f, -50.0f));
    collider.SetTerrainData(data.GetInstanceID());
    const physics::Shape* shape = ShapeOf(collider);
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(physics::ShapeKind::kHeightField, shape->desc.kind);
    EXPECT_FLOAT_EQ(600.0f / 32766.0f, shape->desc.heightScale);
    EXPECT_EQ(1.0f, shape->desc.rowScale);
    EXPECT_EQ(1.0f, shape->desc.columnScale);

    for (float x : {0.0f, 8.0f, 20.5f, 32.0f})
    {
        float y = 0.0f;
        ASSERT_TRUE(RayDown(100.0f + x, -50.0f + 7.25f, y)) << x;
        EXPECT_NEAR(10.0f + data.GetHeightmap().GetInterpolatedHeight(x / 32.0f, 7.25f / 32.0f), y, 0.02f) << x;
        EXPECT_NEAR(10.0f + 600.0f * x / 32.0f, y, 0.05f) << x;
    }

    // Heights changed in place reach the shape on refresh; the shape stays.
    const physics::ShapeId before = collider.GetShape();
    std::vector<float> flat(33 * 33, 0.5f);
    data.GetHeightmap().SetHeights(0, 0, 33, 33, flat.data(), false);
    collider.RefreshHeightFieldGeometry();
    EXPECT_EQ(before, collider.GetShape());
    float y = 0.0f;
    ASSERT_TRUE(RayDown(110.0f, -40.0f, y));
    EXPECT_NEAR(310.0f, y, 0.05f);

    // Moving the GameObject moves the terrain.
    collider.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(100.0f, 20.0f, -50.0f));
    physics::GetPhysicsManager().SyncTransforms();
    ASSERT_TRUE(RayDown(110.0f, -40.0f, y));
    EXPECT_NEAR(320.0f, y, 0.05f);
}

TEST_F(TerrainColliderTest, ScalesAtZeroTakeTheMinimums)
{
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
    const size_t shapes = physics::GetPhysicsManager().GetWorld().GetShapeCount();
    collider.SetTerrainData(data.GetInstanceID());
    EXPECT_EQ(shape, collider.GetShape());
    EXPECT_EQ(shapes, physics::GetPhysicsManager().GetWorld().GetShapeCount());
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
    collider.SetIsTrigger(false);
    EXPECT_EQ(0, log.Count("TerrainColliders can no longer act as triggers since Quarn 5.0"));
    static_cast<physics::Collider&>(collider).SetIsTrigger(true);
    EXPECT_EQ(1, log.Count("TerrainColliders can no longer act as triggers since Quarn 5.0"));
    EXPECT_FALSE(collider.GetIsTrigger());
    EXPECT_FALSE(collider.SupportsTrigger());
    EXPECT_FALSE(ShapeOf(collider)->desc.trigger);
}

TEST_F(TerrainColliderTest, TheModuleGivesNewTerrainsTheirCollider)
{
    TerrainPhysicsModuleInterface* previous = GetTerrainPhysicsModule();
    CreateTerrainPhysicsModule();
    ASSERT_NE(nullptr, GetTerrainPhysicsModule());
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainManagerModule manager;
    GameObject* terrain = manager.CreateTerrainGameObject(&data);
    ASSERT_NE(nullptr, terrain);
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
    DestroyTerrainPhysicsModule();
    EXPECT_EQ(nullptr, GetTerrainPhysicsModule());
    SetTerrainPhysicsModule(previous);
}

TEST_F(TerrainColliderTest, TheStoredFormHasNoTriggerAndRoundTrips)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainCollider& source = MakeCollider("Terrain");
    source.SetTerrainData(data.GetInstanceID());
    source.SetEnableTreeColliders(false);
    const TypeTree tree = GenerateObjectTree(source);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    EXPECT_EQ((std::vector<std::string>{"m_GameObject", "m_Enabled", "m_TerrainData", "m_EnableTreeColliders"}), names);

    const std::vector<uint8_t> bytes = WriteObject(source);
    TerrainCollider& copy = MakeCollider("Copy");
    ReadObjectThroughTree(copy, tree, bytes);
    EXPECT_EQ(data.GetInstanceID(), copy.GetTerrainDataID());
    EXPECT_FALSE(copy.GetEnableTreeColliders());
}

TEST_F(TerrainColliderTest, TheDataBeingDestroyedRemovesTheShapeOtherChangesDoNot)
{
    TerrainData& data = MakeData(Vector3f(32.0f, 10.0f, 32.0f));
    TerrainCollider& collider = MakeCollider("Terrain");
    collider.SetTerrainData(data.GetInstanceID());
    data.AddUser(collider.GetGameObjectPtr());
    data.UpdateUsers(kTerrainHeightmapChanged);
    EXPECT_NE(physics::kInvalidId, collider.GetShape());
    data.UpdateUsers(kTerrainBeingDestroyed);
    EXPECT_EQ(physics::kInvalidId, collider.GetShape());
    data.RemoveUser(collider.GetGameObjectPtr());
}

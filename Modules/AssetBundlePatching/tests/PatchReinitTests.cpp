// The re-initialisation after bundle patching: the resource manager's rebuild mark and
// which loaded objects are woken again, terrain colliders among them.
#include "Modules/AssetBundlePatching/PatchReinitModule.h"

#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/shaders/Material.h"

#include <gtest/gtest.h>

TEST(PatchReinitTest, MarksTheResourcesAndWakesMaterialsButNotProceduralOnesWithoutInputs)
{
    ResourceManager* resources = static_cast<ResourceManager*>(
        Object::Produce(&ResourceManager::s_TypeRecord, &ResourceManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerResourceManager, resources);
    EXPECT_TRUE(resources->NeedsRebuild());
    resources->SetNeedsRebuild(false);
    // Nothing patched, nothing else to do: the mark is set all the same.
    ReinitializeObjectsAfterPatching();
    EXPECT_TRUE(resources->NeedsRebuild());

    Material* material = NewTestObject<Material>();
    ProceduralMaterial* procedural = NewTestObject<ProceduralMaterial>();
    for (Material* each : {material, static_cast<Material*>(procedural)})
    {
        each->Awake(0);
        // As a built material stands: waking again drops it.
        each->GetSharedState()->flags |= MaterialSharedState::kBuilt;
    }
    // The plain material is woken, the procedural one (no texture inputs) is not.
    ReinitializeObjectsAfterPatching();
    EXPECT_FALSE(material->GetSharedState()->IsBuilt());
    EXPECT_TRUE(procedural->GetSharedState()->IsBuilt());
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(procedural);
    GetManagerContext().SetManager(kManagerResourceManager, nullptr);
    DeleteObject(resources);
}

namespace
{
void RegisterTerrainColliderTestTypes()
{
    physics::RegisterPhysicsManagerType();
    physics::RegisterColliderTypes();
    physics::RegisterRigidbodyTypes();
    physics::RegisterPhysicMaterialType();
    RegisterTerrainModule();
    RegisterTerrainColliderType();
}
TestTypeRegistrar s_TerrainColliderRegistrar(RegisterTerrainColliderTestTypes);
} // namespace

// A terrain collider whose shape went (as when its data was swapped by the patch) builds
// it again; one that kept its shape is not woken: its actor stays where it was built
// although its GameObject moved since.
TEST(PatchReinitTest, WakesTheTerrainCollidersThatHaveNoShape)
{
    PhysicsModuleInterface* previousPhysics = GetPhysicsModule();
    SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
    TerrainData* data = CreateTerrainData();
    data->GetHeightmap().SetSize(Vector3f(32.0f, 600.0f, 32.0f));
    TerrainCollider* colliders[2] = {};
    for (TerrainCollider*& collider : colliders)
    {
        GameObject* object = CreateGameObjectWithComponents("Terrain", "Transform", "TerrainCollider", nullptr);
        collider = object->QueryComponent<TerrainCollider>();
        collider->SetTerrainData(data->GetInstanceID());
        ASSERT_NE(physics::kInvalidId, collider->GetShape());
    }
    TerrainCollider& shapeless = *colliders[0];
    TerrainCollider& kept = *colliders[1];
    shapeless.Cleanup();
    ASSERT_EQ(physics::kInvalidId, shapeless.GetShape());
    const physics::ShapeId keptShape = kept.GetShape();
    kept.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(5.0f, 6.0f, 7.0f));

    ReinitializeObjectsAfterPatching();
    EXPECT_NE(physics::kInvalidId, shapeless.GetShape());
    ASSERT_EQ(keptShape, kept.GetShape());
    const physics::World& world = physics::GetPhysicsManager().GetWorld();
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), world.GetBody(world.GetShape(keptShape)->actor)->pose.position);

    for (TerrainCollider* collider : colliders)
        DestroyObjectImmediate(collider->GetGameObjectPtr());
    DestroyObjectImmediate(data);
    SetPhysicsModule(previousPhysics);
}

// The re-initialisation after bundle patching: the resource manager's rebuild mark and
// which loaded objects are woken again.
#include "Modules/AssetBundlePatching/PatchReinitModule.h"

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

/*
 * Plugs the terrain classes, their script calls and the manager object into the engine.
 * RegisterTerrainModule registers the types at once and leaves three engine callbacks behind,
 * which later add the bindings, make the manager and destroy it. Two file-level pointers hold the
 * state: the manager, and a table of managed handles that is built when first asked for and then
 * follows the script domain through its own pair of callbacks.
 */
#include "Modules/terrain/TerrainModule.h"

#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpriteShapeBindings.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/Tree.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// Owned here: made and deleted only by the two functions below, while SetTerrainManagerModule is
// handed the same address.
TerrainManagerModule* s_TerrainManager = nullptr;

// Terrain, Tree and TerrainExtensions, then TerrainData; the sprite-shape generation
// is registered with them until a sprite-shape module takes it.
void RegisterTerrainModuleInternalCalls()
{
    RegisterTerrainBindings();
    RegisterTerrainDataBindings();
    RegisterSpriteShapeBindings();
}

constexpr char kTerrainModuleAssembly[] = "QuarnEngine.TerrainModule.dll";
TerrainManagedClasses* s_ManagedClasses = nullptr;

// Also runs as the domain-load callback, so it has to work both with a block still in place and
// after FreeTerrainManagedClasses has taken it away.
void BuildTerrainManagedClasses()
{
    if (s_ManagedClasses == nullptr)
        s_ManagedClasses = static_cast<TerrainManagedClasses*>(MallocWithLabel(sizeof(TerrainManagedClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__));
    TerrainManagedClasses& classes = *s_ManagedClasses;
    // The block comes raw from MallocWithLabel, so this assignment gives the handles their first
    // values; on a block that is reused it drops the handles found earlier.
    classes = TerrainManagedClasses{};
    classes.m_DetailPrototype = scripting::FindClass(kTerrainModuleAssembly, "QuarnEngine", "DetailPrototype");
    classes.m_SplatPrototype = scripting::FindClass(kTerrainModuleAssembly, "QuarnEngine", "SplatPrototype");
    classes.m_Terrain = scripting::FindClass(kTerrainModuleAssembly, "QuarnEngine", "Terrain");
    classes.m_CreateTerrainGameObject = scripting::FindMethodByNames(kTerrainModuleAssembly, "QuarnEngine", "Terrain", "CreateTerrainGameObject");
    classes.m_GetAlphamapResolutionInternal =
        scripting::FindMethodByNamesOrLogError(kTerrainModuleAssembly, "QuarnEngine", "TerrainData", "GetAlphamapResolutionInternal");
    classes.m_TreeInstance = scripting::FindClass(kTerrainModuleAssembly, "QuarnEngine", "TreeInstance");
    classes.m_TreePrototype = scripting::FindClass(kTerrainModuleAssembly, "QuarnEngine", "TreePrototype");
}

void FreeTerrainManagedClasses()
{
    FreeWithLabel(s_ManagedClasses, kMemScriptManager);
    // The null makes the next build allocate a new block instead of writing into the freed one.
    s_ManagedClasses = nullptr;
}

} // namespace

// The reference points into the block that is freed at domain unload, so ask again after a reload
// rather than keep it.
TerrainManagedClasses& GetTerrainManagedClasses()
{
    if (s_ManagedClasses == nullptr)
    {
        BuildTerrainManagedClasses();
        scripting::RegisterDomainCallbacks(BuildTerrainManagedClasses, FreeTerrainManagedClasses);
    }
    return *s_ManagedClasses;
}

namespace
{
// Does nothing without a type registry or once TerrainData has a type ID other than -1; that one
// class stands for all four, which are registered together. The infos are static, so they stay
// valid after the function returns.
void RegisterTerrainTypes()
{
    if (GetTypeRegistry() == nullptr || TerrainData::s_TypeRecord.persistentTypeID != -1)
        return;
    // In the module's class order: SpeedTreeWindAsset, Terrain, TerrainData, Tree.
    static TypeRegistrationInfo s_WindAsset = MakeTypeRegistrationInfo(&SpeedTreeWindAsset::s_TypeRecord, &NamedObject::s_TypeRecord,
        "SpeedTreeWindAsset", "", SpeedTreeWindAsset::kClassID, int32_t(sizeof(SpeedTreeWindAsset)), false, true);
    s_WindAsset.factory = ProduceObjectOfClass<SpeedTreeWindAsset>;
    s_WindAsset.module = "Terrain";
    TypeRegistry::RegisterType(s_WindAsset);
    static TypeRegistrationInfo s_Terrain = MakeTypeRegistrationInfo(&Terrain::s_TypeRecord, &Behaviour::s_TypeRecord, "Terrain", "",
        Terrain::kClassID, int32_t(sizeof(Terrain)), false, true);
    s_Terrain.factory = ProduceObjectOfClass<Terrain>;
    s_Terrain.module = "Terrain";
    TypeRegistry::RegisterType(s_Terrain);
    static TypeRegistrationInfo s_TerrainData = MakeTypeRegistrationInfo(&TerrainData::s_TypeRecord, &NamedObject::s_TypeRecord, "TerrainData", "",
        TerrainData::kClassID, int32_t(sizeof(TerrainData)), false, true);
    s_TerrainData.factory = ProduceObjectOfClass<TerrainData>;
    s_TerrainData.module = "Terrain";
    s_TerrainData.initializeClass = TerrainData::InitializeClass;
    s_TerrainData.cleanupClass = TerrainData::CleanupClass;
    TypeRegistry::RegisterType(s_TerrainData);
    static TypeRegistrationInfo s_Tree =
        MakeTypeRegistrationInfo(&Tree::s_TypeRecord, &Component::s_TypeRecord, "Tree", "", Tree::kClassID, int32_t(sizeof(Tree)), false, true);
    s_Tree.factory = ProduceObjectOfClass<Tree>;
    s_Tree.module = "Terrain";
    s_Tree.initializeClass = Tree::InitializeClass;
    s_Tree.cleanupClass = Tree::CleanupClass;
    TypeRegistry::RegisterType(s_Tree);
}
} // namespace

void CreateTerrainManagerModule()
{
    // A repeated call replaces the earlier manager instead of leaking it.
    QuarnDelete(s_TerrainManager, kMemTerrain);
    s_TerrainManager = new (NewWithLabel(sizeof(TerrainManagerModule), kMemTerrain, 16, "", __LINE__)) TerrainManagerModule();
    SetTerrainManagerModule(s_TerrainManager);
}

void DestroyTerrainManagerModule()
{
    QuarnDelete(s_TerrainManager, kMemTerrain);
    // Cleared so that a later CreateTerrainManagerModule does not delete the same object again.
    s_TerrainManager = nullptr;
    SetTerrainManagerModule(nullptr);
}

void RegisterTerrainModule()
{
    // The types do not wait for a callback, so they are registered before the engine runs any of
    // the three steps below.
    RegisterTerrainTypes();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterTerrainModuleInternalCalls);
    callbacks.initialize.Register(CreateTerrainManagerModule);
    callbacks.cleanup.Register(DestroyTerrainManagerModule);
}

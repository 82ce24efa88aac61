#include "Modules/terrain/TerrainModule.h"

#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpriteShapeBindings.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/Tree.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
TerrainManagerModule* s_TerrainManager = nullptr;

// The Terrain and TerrainData calls are not bound yet; Tree, TerrainExtensions and the
// sprite-shape generation are.
void RegisterTerrainModuleInternalCalls()
{
    RegisterTreeBindings();
    RegisterSpriteShapeBindings();
}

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
    delete s_TerrainManager;
    s_TerrainManager = new TerrainManagerModule();
    SetTerrainManagerModule(s_TerrainManager);
}

void DestroyTerrainManagerModule()
{
    delete s_TerrainManager;
    s_TerrainManager = nullptr;
    SetTerrainManagerModule(nullptr);
}

void RegisterTerrainModule()
{
    RegisterTerrainTypes();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterTerrainModuleInternalCalls);
    callbacks.initialize.Register(CreateTerrainManagerModule);
    callbacks.cleanup.Register(DestroyTerrainManagerModule);
}

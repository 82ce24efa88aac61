#include "Modules/tilemap/TilemapModule.h"

#include "Modules/grid/Grid.h"
#include "Modules/tilemap/Tilemap.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void InitializeTilemapModule() {}
void CleanupTilemapModule() {}
// The tilemap script calls join here once the module's assembly exists.
void RegisterTilemapBindings() {}

// The layout grid is looked up again and the cells' geometry announced as changed.
void OnGridDimensionsChanged(Object* receiver, int32_t, MessageData&)
{
    static_cast<Tilemap*>(receiver)->UpdateLayoutGrid();
}

void InitializeTilemapClass()
{
    GetMessageHandler().RegisterMessageCallback(&Tilemap::s_TypeRecord, kOnGridDimensionsChanged, OnGridDimensionsChanged, nullptr);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        Tilemap::s_ParentHierarchySystem = dispatch->RegisterSystem(
            "Tilemap::kSystemParentHierarchy", TransformHierarchyChangeDispatch::kParentChanged, Tilemap::OnParentHierarchyChanged);
}

void CleanupTilemapClass()
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(Tilemap::s_ParentHierarchySystem);
    Tilemap::s_ParentHierarchySystem = -1;
}

void RegisterTilemapTypes()
{
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr || Tilemap::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Tilemap = MakeTypeRegistrationInfo(
        &Tilemap::s_TypeRecord, &GridLayout::s_TypeRecord, "Tilemap", "", Tilemap::kClassID, int32_t(sizeof(Tilemap)), false, true);
    s_Tilemap.factory = ProduceObjectOfClass<Tilemap>;
    s_Tilemap.module = "Tilemap";
    s_Tilemap.initializeClass = InitializeTilemapClass;
    s_Tilemap.cleanupClass = CleanupTilemapClass;
    TypeRegistry::RegisterType(s_Tilemap);
}
} // namespace

void RegisterTilemapModule()
{
    RegisterTilemapTypes();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(InitializeTilemapModule);
    callbacks.registerBindings.Register(RegisterTilemapBindings);
    callbacks.cleanup.Register(CleanupTilemapModule);
}

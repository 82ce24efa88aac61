/*
 * Makes the grid types and script calls known to the engine. RegisterGridModule registers both
 * classes at once, then hands over callbacks for the script bindings and for the module's start
 * and end, which here have nothing to do.
 */
#include "Modules/grid/GridModule.h"

#include "Modules/grid/Grid.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void InitializeGridModule() {}
void CleanupGridModule() {}

void RegisterGridBindingsAndLayout()
{
    RegisterGridBindings();
    RegisterGridLayoutBindings();
}

void RegisterGridTypes()
{
    // Without a registry, or once Grid's persistent ID is no longer -1, neither class is
    // registered. Grid can go before its base because the base is named by its record's address.
    if (GetTypeRegistry() == nullptr || Grid::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Grid = MakeTypeRegistrationInfo(
        &Grid::s_TypeRecord, &GridLayout::s_TypeRecord, "Grid", "", Grid::kClassID, int32_t(sizeof(Grid)), false, true);
    s_Grid.factory = ProduceObjectOfClass<Grid>;
    s_Grid.module = "Grid";
    TypeRegistry::RegisterType(s_Grid);
    // Abstract: its factory makes nothing.
    static TypeRegistrationInfo s_GridLayout = MakeTypeRegistrationInfo(
        &GridLayout::s_TypeRecord, &Behaviour::s_TypeRecord, "GridLayout", "", GridLayout::kClassID, int32_t(sizeof(GridLayout)), true, false);
    s_GridLayout.module = "Grid";
    TypeRegistry::RegisterType(s_GridLayout);
}
} // namespace

void RegisterGridModule()
{
    RegisterGridTypes();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterGridBindingsAndLayout);
    callbacks.initialize.Register(InitializeGridModule);
    callbacks.cleanup.Register(CleanupGridModule);
}

// Grids, grid layouts and the immediate-mode GUI's containers from scripts. This
// player has neither a grid module nor an immediate-mode GUI module, so the module
// registration callbacks that would run these registration functions never do, and
// no grid component exists: the instance calls end at the self check. The swizzles
// are plain computations; the GUI state records are made and freed here.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/math/GridSwizzle.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"

#include <cstring>

using namespace binding;

void RegisterGridBindings();
void RegisterGridLayoutBindings();
void RegisterGUIUtilityBindings();
void RegisterGUIUtilityBindingsTwin();
void RegisterObjectGUIStateBindings();
void RegisterObjectGUIStateBindingsTwin();

namespace
{
// Fills what a grid call would write with zeros once the self check passes.
void GridSelfThenZero(ManagedObjectPtr self, void* result, size_t size)
{
    Self<Object>(self);
    if (result != nullptr)
        std::memset(result, 0, size);
}

void Grid_Swizzle_Injected(int32_t swizzle, const Vector3f* position, Vector3f* result)
{
    *result = GridSwizzle(swizzle, *position);
}

void Grid_InverseSwizzle_Injected(int32_t swizzle, const Vector3f* position, Vector3f* result)
{
    *result = GridInverseSwizzle(swizzle, *position);
}

void Grid_get_Vector3(ManagedObjectPtr self, Vector3f* result) { GridSelfThenZero(self, result, sizeof(Vector3f)); }
void Grid_set_Vector3(ManagedObjectPtr self, const Vector3f*) { Self<Object>(self); }
int32_t Grid_get_Int(ManagedObjectPtr self)
{
    Self<Object>(self);
    return 0;
}
void Grid_set_Int(ManagedObjectPtr self, int32_t) { Self<Object>(self); }
void GridLayout_Convert(ManagedObjectPtr self, const void*, Vector3f* result) { GridSelfThenZero(self, result, sizeof(Vector3f)); }
void GridLayout_GetBoundsLocal(ManagedObjectPtr self, const void*, float* bounds) { GridSelfThenZero(self, bounds, 6 * sizeof(float)); }

// An immediate-mode GUI state record; without a GUI manager there is no container stack.
struct ObjectGUIStateRecord
{
    int32_t keyboardControl = 0;
};

void GUIUtility_BeginContainerFromOwner(ManagedObjectPtr) {}
void GUIUtility_BeginContainer(ManagedObjectPtr) {}
void GUIUtility_Internal_EndContainer() {}

void* ObjectGUIState_Internal_Create()
{
    return QUARN_NEW(ObjectGUIStateRecord, kMemScriptManager)();
}

void ObjectGUIState_Internal_Destroy(void* state)
{
    QuarnDelete(static_cast<ObjectGUIStateRecord*>(state), kMemScriptManager);
}

void RegisterGUIUtilityCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::BeginContainerFromOwner", Fn(GUIUtility_BeginContainerFromOwner));
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::BeginContainer", Fn(GUIUtility_BeginContainer));
    scripting::RegisterInternalCall("QuarnEngine.GUIUtility::Internal_EndContainer", Fn(GUIUtility_Internal_EndContainer));
}

void RegisterObjectGUIStateCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.ObjectGUIState::Internal_Create", Fn(ObjectGUIState_Internal_Create));
    scripting::RegisterInternalCall("QuarnEngine.ObjectGUIState::Internal_Destroy", Fn(ObjectGUIState_Internal_Destroy));
}
} // namespace

void RegisterGridBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellSize_Injected", Fn(Grid_get_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellSize_Injected", Fn(Grid_set_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellGap_Injected", Fn(Grid_get_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellGap_Injected", Fn(Grid_set_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellLayout", Fn(Grid_get_Int));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellLayout", Fn(Grid_set_Int));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellSwizzle", Fn(Grid_get_Int));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellSwizzle", Fn(Grid_set_Int));
    scripting::RegisterInternalCall("QuarnEngine.Grid::Swizzle_Injected", Fn(Grid_Swizzle_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::InverseSwizzle_Injected", Fn(Grid_InverseSwizzle_Injected));
}

void RegisterGridLayoutBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellSize_Injected", Fn(Grid_get_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellGap_Injected", Fn(Grid_get_Vector3));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellLayout", Fn(Grid_get_Int));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellSwizzle", Fn(Grid_get_Int));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::GetBoundsLocal_Injected", Fn(GridLayout_GetBoundsLocal));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToLocal_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToCell_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToLocalInterpolated_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToCellInterpolated_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToWorld_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::WorldToCell_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToWorld_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::WorldToLocal_Injected", Fn(GridLayout_Convert));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::GetLayoutCellCenter_Injected", Fn(Grid_get_Vector3));
}

void RegisterGUIUtilityBindings()
{
    RegisterGUIUtilityCalls();
}

void RegisterGUIUtilityBindingsTwin()
{
    RegisterGUIUtilityCalls();
}

void RegisterObjectGUIStateBindings()
{
    RegisterObjectGUIStateCalls();
}

void RegisterObjectGUIStateBindingsTwin()
{
    RegisterObjectGUIStateCalls();
}

// QuarnEngine.Grid and QuarnEngine.GridLayout from scripts. Every GridLayout call goes
// through the layout's virtual operation, so the same call serves a Grid and a
// tilemap; the swizzles involve no object.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/grid/Grid.h"
#include "Modules/grid/GridModule.h"
#include "Runtime/math/GridSwizzle.h"

using namespace binding;

namespace
{
// A managed Bounds: centre, then extent.
struct ManagedBounds
{
    // The member order is what the script side reads from the raw memory: the first twelve bytes
    // are the centre, the next twelve the half size.
    Vector3f center;
    Vector3f extent;
};
// Two vectors of three 4-byte floats make 24 bytes. Padding or another member would shift what is
// written through the caller's pointer, so it stops the build instead.
static_assert(sizeof(ManagedBounds) == 24, "the managed Bounds is six floats");

// Needs no grid, so there is no self argument. Swizzle 3 turns (1, 2, 3) into (2, 3, 1).
void Grid_Swizzle_Injected(int32_t swizzle, const Vector3f* position, Vector3f* result)
{
    *result = GridSwizzle(swizzle, *position);
}

// Undoes the call above for the same swizzle: with 3, (2, 3, 1) becomes (1, 2, 3) again.
void Grid_InverseSwizzle_Injected(int32_t swizzle, const Vector3f* position, Vector3f* result)
{
    *result = GridInverseSwizzle(swizzle, *position);
}

// Vectors cross the script boundary by pointer, with the result written into the caller's storage,
// while integers are passed and returned directly. The calls below keep to this split.
void Grid_get_cellSize_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Self<Grid>(self).GetCellSize(); }
// A NaN or infinite component leaves the old size in place and the script gets no error; it can
// only notice by reading the size back.
void Grid_set_cellSize_Injected(ManagedObjectPtr self, const Vector3f* size) { Self<Grid>(self).SetCellSize(*size); }
void Grid_get_cellGap_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Self<Grid>(self).GetCellGap(); }
void Grid_set_cellGap_Injected(ManagedObjectPtr self, const Vector3f* gap) { Self<Grid>(self).SetCellGap(*gap); }
int32_t Grid_get_cellLayout(ManagedObjectPtr self) { return Self<Grid>(self).GetCellLayout(); }
// The number is stored as given, so a script that sets 9 reads 9 back although cells still convert
// as rectangles.
void Grid_set_cellLayout(ManagedObjectPtr self, int32_t layout) { Self<Grid>(self).SetCellLayout(layout); }
int32_t Grid_get_cellSwizzle(ManagedObjectPtr self) { return Self<Grid>(self).GetCellSwizzle(); }
void Grid_set_cellSwizzle(ManagedObjectPtr self, int32_t swizzle) { Self<Grid>(self).SetCellSwizzle(swizzle); }

// Resolves self as GridLayout rather than Grid, so that any derived layout can answer. Only
// reading is offered at this level; the setters exist for Grid alone.
void GridLayout_get_cellSize_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Self<GridLayout>(self).GetCellSize(); }
void GridLayout_get_cellGap_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Self<GridLayout>(self).GetCellGap(); }
int32_t GridLayout_get_cellLayout(ManagedObjectPtr self) { return Self<GridLayout>(self).GetCellLayout(); }
int32_t GridLayout_get_cellSwizzle(ManagedObjectPtr self) { return Self<GridLayout>(self).GetCellSwizzle(); }
void GridLayout_GetBoundsLocal_Injected(ManagedObjectPtr self, const Vector3Int* cell, ManagedBounds* result)
{
    // The box is copied member by member into the managed form, so the two types need not share a
    // memory layout. On a grid with size 1 and no gap, cell (1, 1, 0) gives centre (1, 1, 0) and
    // extent 0.5 on each axis.
    const AABB bounds = Self<GridLayout>(self).GetBoundsLocal(*cell);
    *result = {bounds.m_Center, bounds.m_Extent};
}
void GridLayout_CellToLocal_Injected(ManagedObjectPtr self, const Vector3Int* cell, Vector3f* result)
{
    *result = Self<GridLayout>(self).CellToLocal(*cell);
}
// Rounds down to a whole cell, so -0.5 on a grid of size 1 lies in cell -1.
void GridLayout_LocalToCell_Injected(ManagedObjectPtr self, const Vector3f* position, Vector3Int* result)
{
    *result = Self<GridLayout>(self).LocalToCell(*position);
}
void GridLayout_CellToLocalInterpolated_Injected(ManagedObjectPtr self, const Vector3f* cell, Vector3f* result)
{
    *result = Self<GridLayout>(self).CellToLocalInterpolated(*cell);
}
// Keeps the fraction: with size 2 and gap 0.5, position 6.25 gives 2.5, where the call for whole
// cells would give 2.
void GridLayout_LocalToCellInterpolated_Injected(ManagedObjectPtr self, const Vector3f* position, Vector3f* result)
{
    *result = Self<GridLayout>(self).LocalToCellInterpolated(*position);
}
// CellToWorld is not virtual itself, but reaches the layout's own CellToLocal before it applies
// the Transform. Cell (2, 1, 0) of a unit grid at x = 10 with scale 2 lands at (14, 2, 0).
void GridLayout_CellToWorld_Injected(ManagedObjectPtr self, const Vector3Int* cell, Vector3f* result)
{
    *result = Self<GridLayout>(self).CellToWorld(*cell);
}
void GridLayout_WorldToCell_Injected(ManagedObjectPtr self, const Vector3f* position, Vector3Int* result)
{
    *result = Self<GridLayout>(self).WorldToCell(*position);
}
void GridLayout_LocalToWorld_Injected(ManagedObjectPtr self, const Vector3f* position, Vector3f* result)
{
    *result = Self<GridLayout>(self).LocalToWorld(*position);
}
void GridLayout_WorldToLocal_Injected(ManagedObjectPtr self, const Vector3f* position, Vector3f* result)
{
    *result = Self<GridLayout>(self).WorldToLocal(*position);
}
// A Grid answers (0.5, 0.5, 0.5) whatever its size and gap, so the value is a fraction of a cell
// and not a local distance.
void GridLayout_GetLayoutCellCenter_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Self<GridLayout>(self).GetLayoutCellCenter(); }
} // namespace

// Each string is the key by which the script side finds its function, so it has to match the
// managed method's full name. The suffix _Injected marks the calls that pass vectors by pointer.
void RegisterGridBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellSize_Injected", Fn(Grid_get_cellSize_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellSize_Injected", Fn(Grid_set_cellSize_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellGap_Injected", Fn(Grid_get_cellGap_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellGap_Injected", Fn(Grid_set_cellGap_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellLayout", Fn(Grid_get_cellLayout));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellLayout", Fn(Grid_set_cellLayout));
    scripting::RegisterInternalCall("QuarnEngine.Grid::get_cellSwizzle", Fn(Grid_get_cellSwizzle));
    scripting::RegisterInternalCall("QuarnEngine.Grid::set_cellSwizzle", Fn(Grid_set_cellSwizzle));
    scripting::RegisterInternalCall("QuarnEngine.Grid::Swizzle_Injected", Fn(Grid_Swizzle_Injected));
    scripting::RegisterInternalCall("QuarnEngine.Grid::InverseSwizzle_Injected", Fn(Grid_InverseSwizzle_Injected));
}

// Kept apart from the Grid calls because the managed class name is part of the key. Both functions
// have to run for scripts to have the full set.
void RegisterGridLayoutBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellSize_Injected", Fn(GridLayout_get_cellSize_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellGap_Injected", Fn(GridLayout_get_cellGap_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellLayout", Fn(GridLayout_get_cellLayout));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::get_cellSwizzle", Fn(GridLayout_get_cellSwizzle));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::GetBoundsLocal_Injected", Fn(GridLayout_GetBoundsLocal_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToLocal_Injected", Fn(GridLayout_CellToLocal_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToCell_Injected", Fn(GridLayout_LocalToCell_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToLocalInterpolated_Injected", Fn(GridLayout_CellToLocalInterpolated_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToCellInterpolated_Injected", Fn(GridLayout_LocalToCellInterpolated_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::CellToWorld_Injected", Fn(GridLayout_CellToWorld_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::WorldToCell_Injected", Fn(GridLayout_WorldToCell_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::LocalToWorld_Injected", Fn(GridLayout_LocalToWorld_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::WorldToLocal_Injected", Fn(GridLayout_WorldToLocal_Injected));
    scripting::RegisterInternalCall("QuarnEngine.GridLayout::GetLayoutCellCenter_Injected", Fn(GridLayout_GetLayoutCellCenter_Injected));
}

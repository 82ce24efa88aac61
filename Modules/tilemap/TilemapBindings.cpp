// QuarnEngine.Tilemaps.Tilemap and QuarnEngine.Tilemaps.TilemapRenderer from scripts.
// Object arguments become instance ids (0 for null or a destroyed object), object
// results the wrappers of the ids; a destroyed component raises NullReferenceException
// before anything changes.
#include "Modules/tilemap/TilemapScripting.h"

#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"

#include <vector>

using namespace binding;

namespace
{
// Scripts hand in the address of such a struct and get_localBounds_Injected fills it, so the order
// here, centre first and then extent, is part of the contract with the script side.
struct ManagedBounds
{
    Vector3f center;
    Vector3f extent;
};

// A managed object array as instance ids, null elements (and a null array) as none;
// under "DynamicArray", freed when the call returns.
TilemapVector<int32_t, kMemDynamicArray> InstanceIDsOf(ManagedArrayPtr array)
{
    // Each element keeps its position and a null element becomes 0 instead of being dropped. The
    // callers pair ids with cells by index, so leaving nulls out would shift every later tile onto
    // the wrong cell.
    TilemapVector<int32_t, kMemDynamicArray> ids(size_t(scripting::GetArrayLength(array)));
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = WrapperInstanceID(scripting::GetArrayObjectElement(array, int32_t(i)));
    return ids;
}

// The tilemap calls below reach their component through here, which is where a destroyed one
// raises. Resolve it before changing anything in a new call too.
Tilemap& Map(ManagedObjectPtr self)
{
    return Self<Tilemap>(self);
}

// The layout grid is a null pointer while no enabled Grid lies on or above the tilemap, so Wrap
// can be handed null here.
ManagedObjectPtr get_layoutGrid(ManagedObjectPtr self) { return Wrap(Map(self).GetLayoutGrid()); }
// The calls ending in _Injected pass structs by address: arguments come in as const pointers, and
// a struct result goes out through the last parameter. Each pointer is dereferenced directly, so
// it must point to real storage.
void get_localBounds_Injected(ManagedObjectPtr self, ManagedBounds* result)
{
    const Tilemap& tilemap = Map(self);
    const Vector3Int& o = tilemap.GetOrigin();
    const Vector3Int& s = tilemap.GetSize();
    // The float overload takes a block as origin and size in cells, while the Vector3Int overload
    // would give the box of one cell. With origin (-2, 0, 0) and size (4, 3, 1) it is asked for
    // the box of 4 by 3 by 1 cells that starts at x = -2.
    const AABB bounds = tilemap.GetBoundsLocal(Vector3f(float(o.x), float(o.y), float(o.z)), Vector3f(float(s.x), float(s.y), float(s.z)));
    *result = {bounds.m_Center, bounds.m_Extent};
}
float get_animationFrameRate(ManagedObjectPtr self) { return Map(self).GetAnimationFrameRate(); }
// The setter behind this only stores the rate: no range is enforced and no change message is sent.
void set_animationFrameRate(ManagedObjectPtr self, float rate) { Map(self).SetAnimationFrameRate(rate); }
void get_color_Injected(ManagedObjectPtr self, ColorRGBA* result) { *result = Map(self).GetTilemapColor(); }
void set_color_Injected(ManagedObjectPtr self, const ColorRGBA* color) { Map(self).SetTilemapColor(*color); }
void get_origin_Injected(ManagedObjectPtr self, Vector3Int* result) { *result = Map(self).GetOrigin(); }
void set_origin_Injected(ManagedObjectPtr self, const Vector3Int* origin) { Map(self).SetOrigin(*origin); }
void get_size_Injected(ManagedObjectPtr self, Vector3Int* result) { *result = Map(self).GetSize(); }
void set_size_Injected(ManagedObjectPtr self, const Vector3Int* size) { Map(self).SetSize(*size); }
void get_tileAnchor_Injected(ManagedObjectPtr self, Vector3f* result) { *result = Map(self).GetTileAnchor(); }
void set_tileAnchor_Injected(ManagedObjectPtr self, const Vector3f* anchor) { Map(self).SetTileAnchor(*anchor); }
int32_t get_orientation(ManagedObjectPtr self) { return Map(self).GetTileOrientation(); }
void set_orientation(ManagedObjectPtr self, int32_t orientation) { Map(self).SetTileOrientation(orientation); }
// This reads the matrix in effect, not the stored custom one: while the orientation is 0 to 5 the
// result is that orientation's preset, and a custom matrix shows up only for other values.
void get_orientationMatrix_Injected(ManagedObjectPtr self, Matrix4x4f* result) { *result = Map(self).GetOrientationMatrix(); }
void set_orientationMatrix_Injected(ManagedObjectPtr self, const Matrix4x4f* matrix) { Map(self).SetTileOrientationMatrix(*matrix); }

ManagedObjectPtr GetTileAsset_Injected(ManagedObjectPtr self, const Vector3Int* cell) { return WrapInstanceID(Map(self).GetTileAsset(*cell)); }
ManagedArrayPtr GetTileAssetsBlock_Injected(ManagedObjectPtr self, const Vector3Int* position, const Vector3Int* size)
{
    // The ids come z fastest, then x, then y. For size (2, 3, 1) that is 6 ids, and the cell at
    // offset (1, 2, 0) is at 0 + 1 * (1 + 2 * 2) = 5. A size with a negative component gives an
    // empty array.
    const auto ids = Map(self).GetTileAssetsBlock(*position, *size);
    // The count fits the cast, because GetTileAssetsBlock returns nothing for more cells than an
    // int32 counts. The element class is that of the base Object type, not of a particular tile
    // class.
    return scripting::InstanceIDsToManagedArray(ids.data(), int32_t(ids.size()), scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord));
}
void SetTileAsset_Injected(ManagedObjectPtr self, const Vector3Int* cell, ManagedObjectPtr tile)
{
    // A null tile arrives as asset id 0, the same id GetTileAsset gives for a cell that holds
    // nothing.
    Map(self).SetTileAsset(*cell, WrapperInstanceID(tile));
}
void SetTileAssets(ManagedObjectPtr self, ManagedArrayPtr cells, ManagedArrayPtr tiles)
{
    // The component is resolved before the ids are collected, so a destroyed one raises while no
    // native array has been allocated yet.
    Tilemap& tilemap = Map(self);
    const TilemapVector<int32_t, kMemDynamicArray> ids = InstanceIDsOf(tiles);
    // The cells are read in place.
    const int32_t count = scripting::GetArrayLength(cells);
    // An empty array has no element 0 whose address could be taken, so it goes down as a null
    // pointer with count 0. The address is taken after all tile elements have been read and is not
    // kept past this call. Both lengths are passed because the two arrays may differ in length.
    const Vector3Int* positions = count > 0 ? static_cast<const Vector3Int*>(scripting::GetArrayElementAddress(cells, 0, sizeof(Vector3Int))) : nullptr;
    tilemap.SetTileAssets(positions, size_t(count), ids.data(), ids.size());
}
void INTERNAL_CALL_SetTileAssetsBlock_Injected(ManagedObjectPtr self, const Vector3Int* position, const Vector3Int* size, ManagedArrayPtr tiles)
{
    Tilemap& tilemap = Map(self);
    const TilemapVector<int32_t, kMemDynamicArray> ids = InstanceIDsOf(tiles);
    // The id count travels beside the block size, so the tilemap can tell how many ids it really
    // has: size (4, 4, 1) names 16 cells whatever the length of the script's array.
    tilemap.SetTileAssetsBlock(*position, *size, ids.data(), ids.size());
}
void RefreshTile_Injected(ManagedObjectPtr self, const Vector3Int* cell) { Map(self).RefreshTile(*cell); }
void RefreshAllTiles(ManagedObjectPtr self) { Map(self).RefreshAllTiles(); }
void SwapTileAsset(ManagedObjectPtr self, ManagedObjectPtr changed, ManagedObjectPtr replacement)
{
    // Both objects become ids in their own statements, ahead of the component lookup. Nothing in
    // the tilemap has changed by the time that lookup can raise.
    const int32_t changedID = WrapperInstanceID(changed);
    const int32_t replacementID = WrapperInstanceID(replacement);
    Map(self).SwapTileAsset(changedID, replacementID);
}
bool ContainsTileAsset(ManagedObjectPtr self, ManagedObjectPtr tile) { return Map(self).ContainsTileAsset(WrapperInstanceID(tile)); }
int32_t GetUsedTilesCount(ManagedObjectPtr self) { return Map(self).GetUsedTilesCount(); }
int32_t Internal_GetUsedTilesNonAlloc(ManagedObjectPtr self, ManagedArrayPtr array) { return FillUsedTilesArray(Map(self), array); }
ManagedObjectPtr GetSprite_Injected(ManagedObjectPtr self, const Vector3Int* cell) { return WrapInstanceID(Map(self).GetSprite(*cell)); }
void GetTransformMatrix_Injected(ManagedObjectPtr self, const Vector3Int* cell, Matrix4x4f* result) { *result = Map(self).GetTransformMatrix(*cell); }
void SetTransformMatrix_Injected(ManagedObjectPtr self, const Vector3Int* cell, const Matrix4x4f* matrix) { Map(self).SetTransformMatrix(*cell, *matrix); }
void GetColor_Injected(ManagedObjectPtr self, const Vector3Int* cell, ColorRGBA* result) { *result = Map(self).GetColor(*cell); }
void SetColor_Injected(ManagedObjectPtr self, const Vector3Int* cell, const ColorRGBA* color) { Map(self).SetColor(*cell, *color); }
// Flags are unsigned in the tilemap and signed in scripts. The casts keep all 32 bits: LockColor
// with LockTransform is 3 on both sides, and -1 from a script arrives as 0xFFFFFFFF.
int32_t GetTileFlags_Injected(ManagedObjectPtr self, const Vector3Int* cell) { return int32_t(Map(self).GetTileFlags(*cell)); }
void SetTileFlags_Injected(ManagedObjectPtr self, const Vector3Int* cell, int32_t flags) { Map(self).SetTileFlags(*cell, uint32_t(flags)); }
void AddTileFlags_Injected(ManagedObjectPtr self, const Vector3Int* cell, int32_t flags) { Map(self).AddTileFlags(*cell, uint32_t(flags)); }
void RemoveTileFlags_Injected(ManagedObjectPtr self, const Vector3Int* cell, int32_t flags) { Map(self).RemoveTileFlags(*cell, uint32_t(flags)); }
ManagedObjectPtr GetInstantiatedObject_Injected(ManagedObjectPtr self, const Vector3Int* cell)
{
    // A cell without an instantiated object yields id 0.
    return WrapInstanceID(Map(self).GetInstantiatedObject(*cell));
}
void SetColliderType_Injected(ManagedObjectPtr self, const Vector3Int* cell, int32_t type) { Map(self).SetColliderType(*cell, type); }
int32_t GetColliderType_Injected(ManagedObjectPtr self, const Vector3Int* cell) { return Map(self).GetColliderType(*cell); }
void FloodFillTileAsset_Injected(ManagedObjectPtr self, const Vector3Int* cell, ManagedObjectPtr tile)
{
    Map(self).FloodFillTileAsset(*cell, WrapperInstanceID(tile));
}
// The cell is where the fill starts; the four integers bound the area as start x, start y, end x,
// end y. They are passed on in the order received, with no sorting of start against end.
void BoxFillTileAsset_Injected(ManagedObjectPtr self, const Vector3Int* cell, ManagedObjectPtr tile, int32_t startX, int32_t startY, int32_t endX,
    int32_t endY)
{
    Map(self).BoxFillTileAsset(*cell, WrapperInstanceID(tile), startX, startY, endX, endY);
}
void ClearAllTiles(ManagedObjectPtr self) { Map(self).ClearAllTiles(); }
void ResizeBounds(ManagedObjectPtr self) { Map(self).ResizeBounds(); }
void CompressBounds(ManagedObjectPtr self) { Map(self).CompressBounds(); }

// The counterpart of Map for the renderer component: the calls below raise here when it was
// destroyed.
TilemapRenderer& Renderer(ManagedObjectPtr self)
{
    return Self<TilemapRenderer>(self);
}
void get_chunkSize_Injected(ManagedObjectPtr self, Vector3Int* result) { *result = Renderer(self).GetChunkSize(); }
void set_chunkSize_Injected(ManagedObjectPtr self, const Vector3Int* size) { Renderer(self).SetChunkSize(*size); }
int32_t get_maxChunkCount(ManagedObjectPtr self) { return int32_t(Renderer(self).GetMaxChunkCount()); }
// The renderer keeps its counts and ages unsigned, so a negative value from a script reaches it as
// a large one: -1 becomes 4294967295.
void set_maxChunkCount(ManagedObjectPtr self, int32_t count) { Renderer(self).SetMaxChunkCount(uint32_t(count)); }
int32_t get_maxFrameAge(ManagedObjectPtr self) { return int32_t(Renderer(self).GetMaxFrameAge()); }
void set_maxFrameAge(ManagedObjectPtr self, int32_t age) { Renderer(self).SetMaxFrameAge(uint32_t(age)); }
int32_t get_sortOrder(ManagedObjectPtr self) { return Renderer(self).GetSortOrder(); }
void set_sortOrder(ManagedObjectPtr self, int32_t order) { Renderer(self).SetSortOrder(order); }
int32_t get_maskInteraction(ManagedObjectPtr self) { return Renderer(self).GetMaskInteraction(); }
void set_maskInteraction(ManagedObjectPtr self, int32_t interaction) { Renderer(self).SetMaskInteraction(interaction); }

// The function's own name is turned into the string scripts bind to. Renaming a function above
// therefore changes the registered call, which is why odd names such as
// INTERNAL_CALL_SetTileAssetsBlock_Injected have to stay.
#define TILEMAP_CALL(name) {"QuarnEngine.Tilemaps.Tilemap::" #name, Fn(name)}
#define RENDERER_CALL(name) {"QuarnEngine.Tilemaps.TilemapRenderer::" #name, Fn(name)}
// A function becomes reachable from scripts through its row here; defining it above is not enough.
const InternalCallEntry kTilemapCalls[] = {
    TILEMAP_CALL(get_layoutGrid),
    TILEMAP_CALL(get_localBounds_Injected),
    TILEMAP_CALL(get_animationFrameRate),
    TILEMAP_CALL(set_animationFrameRate),
    TILEMAP_CALL(get_color_Injected),
    TILEMAP_CALL(set_color_Injected),
    TILEMAP_CALL(get_origin_Injected),
    TILEMAP_CALL(set_origin_Injected),
    TILEMAP_CALL(get_size_Injected),
    TILEMAP_CALL(set_size_Injected),
    TILEMAP_CALL(get_tileAnchor_Injected),
    TILEMAP_CALL(set_tileAnchor_Injected),
    TILEMAP_CALL(get_orientation),
    TILEMAP_CALL(set_orientation),
    TILEMAP_CALL(get_orientationMatrix_Injected),
    TILEMAP_CALL(set_orientationMatrix_Injected),
    TILEMAP_CALL(GetTileAsset_Injected),
    TILEMAP_CALL(GetTileAssetsBlock_Injected),
    TILEMAP_CALL(SetTileAsset_Injected),
    TILEMAP_CALL(SetTileAssets),
    TILEMAP_CALL(INTERNAL_CALL_SetTileAssetsBlock_Injected),
    TILEMAP_CALL(RefreshTile_Injected),
    TILEMAP_CALL(RefreshAllTiles),
    TILEMAP_CALL(SwapTileAsset),
    TILEMAP_CALL(ContainsTileAsset),
    TILEMAP_CALL(GetUsedTilesCount),
    TILEMAP_CALL(Internal_GetUsedTilesNonAlloc),
    TILEMAP_CALL(GetSprite_Injected),
    TILEMAP_CALL(GetTransformMatrix_Injected),
    TILEMAP_CALL(SetTransformMatrix_Injected),
    TILEMAP_CALL(GetColor_Injected),
    TILEMAP_CALL(SetColor_Injected),
    TILEMAP_CALL(GetTileFlags_Injected),
    TILEMAP_CALL(SetTileFlags_Injected),
    TILEMAP_CALL(AddTileFlags_Injected),
    TILEMAP_CALL(RemoveTileFlags_Injected),
    TILEMAP_CALL(GetInstantiatedObject_Injected),
    TILEMAP_CALL(SetColliderType_Injected),
    TILEMAP_CALL(GetColliderType_Injected),
    TILEMAP_CALL(FloodFillTileAsset_Injected),
    TILEMAP_CALL(BoxFillTileAsset_Injected),
    TILEMAP_CALL(ClearAllTiles),
    TILEMAP_CALL(ResizeBounds),
    TILEMAP_CALL(CompressBounds),
    RENDERER_CALL(get_chunkSize_Injected),
    RENDERER_CALL(set_chunkSize_Injected),
    RENDERER_CALL(get_maxChunkCount),
    RENDERER_CALL(set_maxChunkCount),
    RENDERER_CALL(get_maxFrameAge),
    RENDERER_CALL(set_maxFrameAge),
    RENDERER_CALL(get_sortOrder),
    RENDERER_CALL(set_sortOrder),
    RENDERER_CALL(get_maskInteraction),
    RENDERER_CALL(set_maskInteraction),
};
#undef TILEMAP_CALL
#undef RENDERER_CALL
// Adding or removing a call means changing this number as well. It catches a lost row, but not a
// row that names the wrong function.
static_assert(sizeof(kTilemapCalls) / sizeof(kTilemapCalls[0]) == 54, "44 tilemap and 10 renderer calls");
} // namespace

// The table has static storage, so its entries stay valid after this returns.
void RegisterTilemapInternalCalls()
{
    RegisterTable(kTilemapCalls);
}

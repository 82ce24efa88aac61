// QuarnEngine.Terrain from scripts: the active terrains, the terrain's fields and the
// Terrain and manager operations. Plain setters store the value unchanged; the ones
// with rules of their own go through the Terrain's setters.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

using namespace binding;

namespace
{
// Script calls on a terrain land here as free functions that take managed references and plain
// values. Per-terrain calls turn the script's reference into the native Terrain through TerrainOf,
// then read or write a field or forward to a method; calls without a terrain go through
// TerrainManager, which may yield null. Structs cross the boundary by pointer, objects as wrappers
// or instance IDs, and booleans as one byte. No state is kept here: the functions become callable
// once RegisterTerrainBindings hands over the table that pairs each one with its script name.
typedef uint8_t ManagedBool;

// The cast is unchecked, so it relies on the registered module really being a
// TerrainManagerModule. A null module stays null through the cast, which is why each caller tests
// the result before using it.
TerrainManagerModule* TerrainManager()
{
    return static_cast<TerrainManagerModule*>(GetTerrainManagerModule());
}

// Per-terrain calls all resolve their object here, so what happens for a null or destroyed self is
// decided in one place, by Self. Callers get a reference and have no null of their own to test.
Terrain& TerrainOf(ManagedObjectPtr self)
{
    return Self<Terrain>(self);
}

// Without a manager module the script gets null, not an exception.
ManagedObjectPtr Terrain_get_activeTerrain()
{
    TerrainManagerModule* manager = TerrainManager();
    return manager != nullptr ? Wrap(manager->GetFirstActiveTerrain()) : nullptr;
}

// The element class is needed for the empty result as much as for the filled one, so it is checked
// before the manager is asked for.
ManagedArrayPtr Terrain_get_activeTerrains()
{
    const TerrainManagedClasses& classes = GetTerrainManagedClasses();
    // An array cannot be created without its element class, so a missing one is an error even when
    // there are no terrains to list. Nothing with a destructor is alive at this point, which
    // matters because raising does not unwind native objects.
    if (classes.m_Terrain == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    TerrainManagerModule* manager = TerrainManager();
    // No manager gives an array of length zero, not null, so a script can loop over the result
    // without a test. The elements are object references, hence the pointer-sized element.
    if (manager == nullptr)
        return scripting::CreateArray(classes.m_Terrain, sizeof(void*), 0);
    const dynamic_array<int32_t>& ids = manager->GetActiveTerrains();
    // The manager lists instance IDs, not pointers; they are turned into managed objects only
    // here, in the order of the manager's list.
    return scripting::InstanceIDsToManagedArray(ids.data(), int32_t(ids.size()), classes.m_Terrain);
}

// A null data argument is passed on as a null TerrainData, leaving the manager to decide what that
// means. With no manager nothing is created and null comes back.
ManagedObjectPtr Terrain_CreateTerrainGameObject(ManagedObjectPtr data)
{
    TerrainManagerModule* manager = TerrainManager();
    return manager != nullptr ? Wrap(manager->CreateTerrainGameObject(NativeOrNull<TerrainData>(data))) : nullptr;
}

// The terrain refers to its data by instance ID, so the object is looked up again on each read and
// no native pointer is held on the script's behalf.
ManagedObjectPtr Terrain_get_terrainData(ManagedObjectPtr self) { return WrapInstanceID<TerrainData>(TerrainOf(self).GetTerrainDataID()); }
// Only the ID is taken from the wrapper; the TerrainData itself is not resolved here. The change
// goes through the setter, not straight to a field, so the terrain can react to it.
void Terrain_set_terrainData(ManagedObjectPtr self, ManagedObjectPtr value) { TerrainOf(self).SetTerrainData(WrapperInstanceID(value)); }
ManagedObjectPtr Terrain_get_materialTemplate(ManagedObjectPtr self) { return WrapInstanceID(TerrainOf(self).GetMaterialTemplate()); }
void Terrain_set_materialTemplate(ManagedObjectPtr self, ManagedObjectPtr value) { TerrainOf(self).SetMaterialTemplate(WrapperInstanceID(value)); }
int32_t Terrain_get_materialType(ManagedObjectPtr self) { return TerrainOf(self).GetMaterialType(); }
void Terrain_set_materialType(ManagedObjectPtr self, int32_t value) { TerrainOf(self).SetMaterialType(value); }
// The stored colour has a different type from the one scripts use, so it is converted into the
// caller's struct on the way out.
void Terrain_get_legacySpecular_Injected(ManagedObjectPtr self, ColorRGBA* out) { *out = TerrainOf(self).GetLegacySpecular().ToColorRGBA(); }
void Terrain_set_legacySpecular_Injected(ManagedObjectPtr self, const ColorRGBA* value) { TerrainOf(self).SetLegacySpecular(*value); }
// The read takes the field directly while the write goes through SetLegacyShininess, so a value
// read back is whatever that setter chose to store.
float Terrain_get_legacyShininess(ManagedObjectPtr self) { return TerrainOf(self).m_LegacyShininess; }
void Terrain_set_legacyShininess(ManagedObjectPtr self, float value) { TerrainOf(self).SetLegacyShininess(value); }

// A null block is not filtered out here: it reaches the terrain as a null sheet, unlike in the
// getter below, where null ends the call.
void Terrain_SetSplatMaterialPropertyBlock(ManagedObjectPtr self, ManagedObjectPtr block)
{
    Terrain& terrain = TerrainOf(self);
    terrain.SetSplatMaterialPropertyBlock(NativeOrNull<ShaderPropertySheet>(block));
}

void Terrain_Internal_GetSplatMaterialPropertyBlock(ManagedObjectPtr self, ManagedObjectPtr block)
{
    // The terrain is resolved before the block is looked at, so self is handled the same way
    // whether or not a block was given.
    Terrain& terrain = TerrainOf(self);
    // The properties are written into a block the script already owns, so nothing is allocated or
    // returned. A null block makes the call do nothing.
    if (ShaderPropertySheet* destination = NativeOrNull<ShaderPropertySheet>(block))
        terrain.GetSplatMaterialPropertyBlock(*destination);
}

float Terrain_get_treeDistance(ManagedObjectPtr self) { return TerrainOf(self).m_TreeDistance; }
// The number lands in the field exactly as given, negative or NaN included, and no other code is
// told of the change. The other setters that assign a field directly behave the same way.
void Terrain_set_treeDistance(ManagedObjectPtr self, float value) { TerrainOf(self).m_TreeDistance = value; }
float Terrain_get_treeBillboardDistance(ManagedObjectPtr self) { return TerrainOf(self).m_TreeBillboardDistance; }
void Terrain_set_treeBillboardDistance(ManagedObjectPtr self, float value) { TerrainOf(self).m_TreeBillboardDistance = value; }
float Terrain_get_treeCrossFadeLength(ManagedObjectPtr self) { return TerrainOf(self).m_TreeCrossFadeLength; }
void Terrain_set_treeCrossFadeLength(ManagedObjectPtr self, float value) { TerrainOf(self).m_TreeCrossFadeLength = value; }
int32_t Terrain_get_treeMaximumFullLODCount(ManagedObjectPtr self) { return TerrainOf(self).m_TreeMaximumFullLODCount; }
void Terrain_set_treeMaximumFullLODCount(ManagedObjectPtr self, int32_t value) { TerrainOf(self).m_TreeMaximumFullLODCount = value; }
float Terrain_get_treeLODBiasMultiplier(ManagedObjectPtr self) { return TerrainOf(self).GetTreeLODBiasMultiplier(); }
// Read and written through accessors, unlike the tree fields above, so any rule the terrain has
// for this value applies to scripts too.
void Terrain_set_treeLODBiasMultiplier(ManagedObjectPtr self, float value) { TerrainOf(self).SetTreeLODBiasMultiplier(value); }

// The instance points at the script's own struct, so its layout has to match the native
// TreeInstance field for field.
void Terrain_AddTreeInstance_Injected(ManagedObjectPtr self, const TreeInstance* instance)
{
    TerrainOf(self).AddTreeInstance(*instance);
}

void Terrain_RemoveTrees_Injected(ManagedObjectPtr self, const Vector2f* position, int32_t prototypeIndex, float radius)
{
    TerrainOf(self).RemoveTrees(*position, prototypeIndex, radius);
}

float Terrain_get_detailObjectDistance(ManagedObjectPtr self) { return TerrainOf(self).m_DetailObjectDistance; }
void Terrain_set_detailObjectDistance(ManagedObjectPtr self, float value) { TerrainOf(self).m_DetailObjectDistance = value; }
float Terrain_get_detailObjectDensity(ManagedObjectPtr self) { return TerrainOf(self).GetDetailObjectDensity(); }
void Terrain_set_detailObjectDensity(ManagedObjectPtr self, float value) { TerrainOf(self).SetDetailObjectDensity(value); }
ManagedBool Terrain_get_collectDetailPatches(ManagedObjectPtr self) { return TerrainOf(self).m_CollectDetailPatches; }
// Any nonzero byte counts as true: a 2 from the caller is stored as true, not as the number 2. The
// other boolean setters normalise in the same way.
void Terrain_set_collectDetailPatches(ManagedObjectPtr self, ManagedBool value) { TerrainOf(self).m_CollectDetailPatches = value != 0; }

float Terrain_get_heightmapPixelError(ManagedObjectPtr self) { return TerrainOf(self).m_HeightmapPixelError; }
void Terrain_set_heightmapPixelError(ManagedObjectPtr self, float value) { TerrainOf(self).m_HeightmapPixelError = value; }
int32_t Terrain_get_heightmapMaximumLOD(ManagedObjectPtr self) { return TerrainOf(self).m_HeightmapMaximumLOD; }
// The level is stored without a range check, so a negative or very large number is kept as it is.
void Terrain_set_heightmapMaximumLOD(ManagedObjectPtr self, int32_t value) { TerrainOf(self).m_HeightmapMaximumLOD = value; }
float Terrain_get_basemapDistance(ManagedObjectPtr self) { return TerrainOf(self).m_SplatMapDistance; }
void Terrain_set_basemapDistance(ManagedObjectPtr self, float value) { TerrainOf(self).m_SplatMapDistance = value; }
void Terrain_get_patchBoundsMultiplier_Injected(ManagedObjectPtr self, Vector3f* out) { *out = TerrainOf(self).GetPatchBoundsMultiplier(); }
void Terrain_set_patchBoundsMultiplier_Injected(ManagedObjectPtr self, const Vector3f* value) { TerrainOf(self).SetPatchBoundsMultiplier(*value); }

// A null side is passed on as a null Terrain. The four arguments share one type, so the compiler
// would not notice a swapped pair; the order is left, top, right, bottom from the script through
// to the native call.
void Terrain_SetNeighbors(ManagedObjectPtr self, ManagedObjectPtr left, ManagedObjectPtr top, ManagedObjectPtr right, ManagedObjectPtr bottom)
{
    TerrainOf(self).SetNeighbors(NativeOrNull<Terrain>(left), NativeOrNull<Terrain>(top), NativeOrNull<Terrain>(right), NativeOrNull<Terrain>(bottom));
}

void Terrain_Flush(ManagedObjectPtr self) { TerrainOf(self).Flush(); }

// The stored 16-bit index, none (65535) read as -1.
int32_t TerrainLightmapIndex(const Terrain& terrain, int32_t which)
{
    // Both indices share one 32-bit word: the lower half is the lightmap index and the upper half
    // the realtime one.
    const uint32_t packed = terrain.GetLightmapIndices();
    // For a packed value of 0xFFFF0003, which 0 gives 3 and which 1 gives 65535. The word is
    // unsigned, so the shift brings in zeros and needs no mask. Any which other than 0 selects the
    // upper half.
    const uint32_t index = which == 0 ? (packed & 0xFFFFu) : (packed >> 16);
    // The test has to come before the conversion: 65535 fits in an int32, so without it scripts
    // would see a large valid-looking index instead of -1. The highest real index is 65534.
    return index == Terrain::kNoLightmap ? -1 : int32_t(index);
}

// The selector 0 here and 1 in the realtime pair must agree between getter and setter, and with
// the scale and offset calls below, or an index would be combined with the other map's placement.
int32_t Terrain_get_lightmapIndex(ManagedObjectPtr self) { return TerrainLightmapIndex(TerrainOf(self), 0); }
// The script's number is passed on unchanged, so turning it into the stored 16-bit form, -1
// included, is left to SetLightmapIndex.
void Terrain_set_lightmapIndex(ManagedObjectPtr self, int32_t value) { TerrainOf(self).SetLightmapIndex(value, 0); }
int32_t Terrain_get_realtimeLightmapIndex(ManagedObjectPtr self) { return TerrainLightmapIndex(TerrainOf(self), 1); }
void Terrain_set_realtimeLightmapIndex(ManagedObjectPtr self, int32_t value) { TerrainOf(self).SetLightmapIndex(value, 1); }
void Terrain_get_lightmapScaleOffset_Injected(ManagedObjectPtr self, Vector4f* out) { *out = TerrainOf(self).GetLightmapScaleOffset(0); }
void Terrain_set_lightmapScaleOffset_Injected(ManagedObjectPtr self, const Vector4f* value) { TerrainOf(self).SetLightmapScaleOffset(*value, 0); }
void Terrain_get_realtimeLightmapScaleOffset_Injected(ManagedObjectPtr self, Vector4f* out) { *out = TerrainOf(self).GetLightmapScaleOffset(1); }
void Terrain_set_realtimeLightmapScaleOffset_Injected(ManagedObjectPtr self, const Vector4f* value) { TerrainOf(self).SetLightmapScaleOffset(*value, 1); }
ManagedBool Terrain_get_castShadows(ManagedObjectPtr self) { return TerrainOf(self).m_CastShadows; }
void Terrain_set_castShadows(ManagedObjectPtr self, ManagedBool value) { TerrainOf(self).m_CastShadows = value != 0; }
int32_t Terrain_get_reflectionProbeUsage(ManagedObjectPtr self) { return TerrainOf(self).m_ReflectionProbeUsage; }
// Kept as a plain integer, without a check that it is one of the known usage values.
void Terrain_set_reflectionProbeUsage(ManagedObjectPtr self, int32_t value) { TerrainOf(self).m_ReflectionProbeUsage = value; }

// The probes the terrain's world box blends, best first, by its probe usage; the list
// then holds exactly those (none with the usage off: the native query leaves its fresh
// temporary array empty, and the list takes that array's count).
void Terrain_GetClosestReflectionProbes(ManagedObjectPtr self, ManagedObjectPtr result)
{
    Terrain& terrain = TerrainOf(self);
    // Raising skips destructors, so a null list is refused before the temporary probe array below
    // exists and could be left unfreed.
    if (result == nullptr)
        scripting::RaiseArgumentNullException("result");
    // Holds the native query's answer only for the length of this call; its memory goes back when
    // the function returns.
    dynamic_array<ReflectionProbeBlendInfo> probes(kMemTempAlloc);
    terrain.GetClosestReflectionProbes(probes);
    // Mirrors the managed struct as it lies in the array, so field order and types must stay in
    // step with the script side. With 8-byte references the weight sits at offset 8 and the size
    // is 16, padding included, and that size is also the step from one element to the next.
    struct ManagedBlendInfo
    {
        ManagedObjectPtr probe;
        float weight;
    };
    // The managed element class is found by name, and the size and count passed with it set how
    // the array is laid out. The callback fills one element per index and reads probes by
    // reference, so probes has to outlive the call.
    FillManagedList(result, scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine.Rendering", "ReflectionProbeBlendInfo"),
        sizeof(ManagedBlendInfo), int32_t(probes.size()), [&](ManagedArrayPtr array, int32_t i) {
            // The address is asked for anew for each element, from the array handed to the
            // callback, so no pointer into managed memory is kept between elements.
            auto* element = static_cast<ManagedBlendInfo*>(scripting::GetArrayElementAddress(array, i, sizeof(ManagedBlendInfo)));
            // Probe and weight are taken from the same index, which keeps each pair together and
            // preserves the order of the query.
            element->probe = scripting::GetManagedWrapper(probes[size_t(i)].probe);
            element->weight = probes[size_t(i)].weight;
        });
}

ManagedBool Terrain_get_drawHeightmap(ManagedObjectPtr self) { return TerrainOf(self).m_DrawHeightmap; }
void Terrain_set_drawHeightmap(ManagedObjectPtr self, ManagedBool value) { TerrainOf(self).m_DrawHeightmap = value != 0; }
ManagedBool Terrain_get_drawTreesAndFoliage(ManagedObjectPtr self) { return TerrainOf(self).m_DrawTreesAndFoliage; }
void Terrain_set_drawTreesAndFoliage(ManagedObjectPtr self, ManagedBool value) { TerrainOf(self).m_DrawTreesAndFoliage = value != 0; }
int32_t Terrain_get_editorRenderFlags(ManagedObjectPtr self) { return TerrainOf(self).m_EditorRenderFlags; }
// The whole integer is replaced, so a script that wants to change one bit has to read the value,
// edit it and write it back.
void Terrain_set_editorRenderFlags(ManagedObjectPtr self, int32_t value) { TerrainOf(self).m_EditorRenderFlags = value; }
ManagedBool Terrain_get_freeUnusedRenderingResources(ManagedObjectPtr self) { return TerrainOf(self).m_FreeUnusedRenderingResources; }
void Terrain_set_freeUnusedRenderingResources(ManagedObjectPtr self, ManagedBool value) { TerrainOf(self).m_FreeUnusedRenderingResources = value != 0; }

// The position comes in by pointer because it is a struct, while the height goes back as an
// ordinary return value.
float Terrain_SampleHeight_Injected(ManagedObjectPtr self, const Vector3f* worldPosition) { return TerrainOf(self).SampleHeight(*worldPosition); }
void Terrain_GetPosition_Injected(ManagedObjectPtr self, Vector3f* out) { *out = TerrainOf(self).GetPosition(); }
void Terrain_ApplyDelayedHeightmapModification(ManagedObjectPtr self) { TerrainOf(self).ApplyDelayedHeightmapModification(); }

// Each row binds a script method to its native function by name, so a misspelt string is not
// caught by the compiler. The _Injected suffix marks the calls in which a struct such as a vector
// or colour passes by pointer; a function that gains or loses such an argument needs its name
// changed to match.
const InternalCallEntry kTerrainCalls[] = {
    {"QuarnEngine.Terrain::get_activeTerrain", Fn(Terrain_get_activeTerrain)},
    {"QuarnEngine.Terrain::get_activeTerrains", Fn(Terrain_get_activeTerrains)},
    {"QuarnEngine.Terrain::CreateTerrainGameObject", Fn(Terrain_CreateTerrainGameObject)},
    {"QuarnEngine.Terrain::get_terrainData", Fn(Terrain_get_terrainData)},
    {"QuarnEngine.Terrain::set_terrainData", Fn(Terrain_set_terrainData)},
    {"QuarnEngine.Terrain::get_materialTemplate", Fn(Terrain_get_materialTemplate)},
    {"QuarnEngine.Terrain::set_materialTemplate", Fn(Terrain_set_materialTemplate)},
    {"QuarnEngine.Terrain::get_materialType", Fn(Terrain_get_materialType)},
    {"QuarnEngine.Terrain::set_materialType", Fn(Terrain_set_materialType)},
    {"QuarnEngine.Terrain::get_legacySpecular_Injected", Fn(Terrain_get_legacySpecular_Injected)},
    {"QuarnEngine.Terrain::set_legacySpecular_Injected", Fn(Terrain_set_legacySpecular_Injected)},
    {"QuarnEngine.Terrain::get_legacyShininess", Fn(Terrain_get_legacyShininess)},
    {"QuarnEngine.Terrain::set_legacyShininess", Fn(Terrain_set_legacyShininess)},
    {"QuarnEngine.Terrain::SetSplatMaterialPropertyBlock", Fn(Terrain_SetSplatMaterialPropertyBlock)},
    {"QuarnEngine.Terrain::Internal_GetSplatMaterialPropertyBlock", Fn(Terrain_Internal_GetSplatMaterialPropertyBlock)},
    {"QuarnEngine.Terrain::get_treeDistance", Fn(Terrain_get_treeDistance)},
    {"QuarnEngine.Terrain::set_treeDistance", Fn(Terrain_set_treeDistance)},
    {"QuarnEngine.Terrain::get_treeBillboardDistance", Fn(Terrain_get_treeBillboardDistance)},
    {"QuarnEngine.Terrain::set_treeBillboardDistance", Fn(Terrain_set_treeBillboardDistance)},
    {"QuarnEngine.Terrain::get_treeCrossFadeLength", Fn(Terrain_get_treeCrossFadeLength)},
    {"QuarnEngine.Terrain::set_treeCrossFadeLength", Fn(Terrain_set_treeCrossFadeLength)},
    {"QuarnEngine.Terrain::get_treeMaximumFullLODCount", Fn(Terrain_get_treeMaximumFullLODCount)},
    {"QuarnEngine.Terrain::set_treeMaximumFullLODCount", Fn(Terrain_set_treeMaximumFullLODCount)},
    {"QuarnEngine.Terrain::get_treeLODBiasMultiplier", Fn(Terrain_get_treeLODBiasMultiplier)},
    {"QuarnEngine.Terrain::set_treeLODBiasMultiplier", Fn(Terrain_set_treeLODBiasMultiplier)},
    {"QuarnEngine.Terrain::AddTreeInstance_Injected", Fn(Terrain_AddTreeInstance_Injected)},
    {"QuarnEngine.Terrain::RemoveTrees_Injected", Fn(Terrain_RemoveTrees_Injected)},
    {"QuarnEngine.Terrain::get_detailObjectDistance", Fn(Terrain_get_detailObjectDistance)},
    {"QuarnEngine.Terrain::set_detailObjectDistance", Fn(Terrain_set_detailObjectDistance)},
    {"QuarnEngine.Terrain::get_detailObjectDensity", Fn(Terrain_get_detailObjectDensity)},
    {"QuarnEngine.Terrain::set_detailObjectDensity", Fn(Terrain_set_detailObjectDensity)},
    {"QuarnEngine.Terrain::get_collectDetailPatches", Fn(Terrain_get_collectDetailPatches)},
    {"QuarnEngine.Terrain::set_collectDetailPatches", Fn(Terrain_set_collectDetailPatches)},
    {"QuarnEngine.Terrain::get_heightmapPixelError", Fn(Terrain_get_heightmapPixelError)},
    {"QuarnEngine.Terrain::set_heightmapPixelError", Fn(Terrain_set_heightmapPixelError)},
    {"QuarnEngine.Terrain::get_heightmapMaximumLOD", Fn(Terrain_get_heightmapMaximumLOD)},
    {"QuarnEngine.Terrain::set_heightmapMaximumLOD", Fn(Terrain_set_heightmapMaximumLOD)},
    {"QuarnEngine.Terrain::get_basemapDistance", Fn(Terrain_get_basemapDistance)},
    {"QuarnEngine.Terrain::set_basemapDistance", Fn(Terrain_set_basemapDistance)},
    {"QuarnEngine.Terrain::get_patchBoundsMultiplier_Injected", Fn(Terrain_get_patchBoundsMultiplier_Injected)},
    {"QuarnEngine.Terrain::set_patchBoundsMultiplier_Injected", Fn(Terrain_set_patchBoundsMultiplier_Injected)},
    {"QuarnEngine.Terrain::SetNeighbors", Fn(Terrain_SetNeighbors)},
    {"QuarnEngine.Terrain::Flush", Fn(Terrain_Flush)},
    {"QuarnEngine.Terrain::get_lightmapIndex", Fn(Terrain_get_lightmapIndex)},
    {"QuarnEngine.Terrain::set_lightmapIndex", Fn(Terrain_set_lightmapIndex)},
    {"QuarnEngine.Terrain::get_realtimeLightmapIndex", Fn(Terrain_get_realtimeLightmapIndex)},
    {"QuarnEngine.Terrain::set_realtimeLightmapIndex", Fn(Terrain_set_realtimeLightmapIndex)},
    {"QuarnEngine.Terrain::get_lightmapScaleOffset_Injected", Fn(Terrain_get_lightmapScaleOffset_Injected)},
    {"QuarnEngine.Terrain::set_lightmapScaleOffset_Injected", Fn(Terrain_set_lightmapScaleOffset_Injected)},
    {"QuarnEngine.Terrain::get_realtimeLightmapScaleOffset_Injected", Fn(Terrain_get_realtimeLightmapScaleOffset_Injected)},
    {"QuarnEngine.Terrain::set_realtimeLightmapScaleOffset_Injected", Fn(Terrain_set_realtimeLightmapScaleOffset_Injected)},
    {"QuarnEngine.Terrain::get_castShadows", Fn(Terrain_get_castShadows)},
    {"QuarnEngine.Terrain::set_castShadows", Fn(Terrain_set_castShadows)},
    {"QuarnEngine.Terrain::get_reflectionProbeUsage", Fn(Terrain_get_reflectionProbeUsage)},
    {"QuarnEngine.Terrain::set_reflectionProbeUsage", Fn(Terrain_set_reflectionProbeUsage)},
    {"QuarnEngine.Terrain::GetClosestReflectionProbes", Fn(Terrain_GetClosestReflectionProbes)},
    {"QuarnEngine.Terrain::get_drawHeightmap", Fn(Terrain_get_drawHeightmap)},
    {"QuarnEngine.Terrain::set_drawHeightmap", Fn(Terrain_set_drawHeightmap)},
    {"QuarnEngine.Terrain::get_drawTreesAndFoliage", Fn(Terrain_get_drawTreesAndFoliage)},
    {"QuarnEngine.Terrain::set_drawTreesAndFoliage", Fn(Terrain_set_drawTreesAndFoliage)},
    {"QuarnEngine.Terrain::get_editorRenderFlags", Fn(Terrain_get_editorRenderFlags)},
    {"QuarnEngine.Terrain::set_editorRenderFlags", Fn(Terrain_set_editorRenderFlags)},
    {"QuarnEngine.Terrain::get_freeUnusedRenderingResources", Fn(Terrain_get_freeUnusedRenderingResources)},
    {"QuarnEngine.Terrain::set_freeUnusedRenderingResources", Fn(Terrain_set_freeUnusedRenderingResources)},
    {"QuarnEngine.Terrain::SampleHeight_Injected", Fn(Terrain_SampleHeight_Injected)},
    {"QuarnEngine.Terrain::GetPosition_Injected", Fn(Terrain_GetPosition_Injected)},
    {"QuarnEngine.Terrain::ApplyDelayedHeightmapModification", Fn(Terrain_ApplyDelayedHeightmapModification)},
};
// Dividing the table's size by that of one row gives the number of rows, so a line dropped or
// added by accident stops the build. A new call needs this number raised along with its row. It
// does not notice a name paired with the wrong function.
static_assert(sizeof(kTerrainCalls) / sizeof(kTerrainCalls[0]) == 67, "the Terrain calls");
} // namespace

// Also registers the tree bindings, so one call from startup code covers both sets.
void RegisterTerrainBindings()
{
    RegisterTable(kTerrainCalls);
    RegisterTreeBindings();
}

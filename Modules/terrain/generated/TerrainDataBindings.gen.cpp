// QuarnEngine.TerrainData from scripts: the heightmap, the splat, detail and tree
// layers. Rectangles, array lengths and indices are checked against the stored sizes
// here as well as by the managed class, so no call reads or writes outside the data or
// the script's arrays: a bad rectangle or length raises System.ArgumentException, a bad
// index System.IndexOutOfRangeException. Exceptions are made inside a call's body and
// raised after everything it made is gone.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/objects/GameObject.h"

#include <cstring>

using namespace binding;

namespace
{
// A managed bool is one byte wide, so flags cross the boundary in this type rather than as C++
// bool. HasUser's result converts to 0 or 1 on the way out, and SetBasemapDirty treats every
// nonzero byte as true.
typedef uint8_t ManagedBool;

// Tree instances are copied as raw bytes in both directions, and managed arrays are created with
// this size as their element size. A field added on one side only would shift every record after
// the first, so both sides have to change together.
static_assert(sizeof(TreeInstance) == 40, "a managed TreeInstance is the 40-byte record");

// The managed prototype classes' fields after the object header, in declaration order.
struct ManagedTreePrototype
{
    // The reference comes first and the float after it, as in the managed class. The native
    // prototype keeps an instance ID here instead of a pointer, so the getter and the setter
    // convert this field.
    ManagedObjectPtr prefab;
    float bendFactor;
};

// The lightmap factor is the stored prototype's own: scripts neither see nor set it.
struct ManagedDetailPrototype
{
    // Both references are converted to and from instance IDs, while the fields below them are
    // plain values copied as they are.
    ManagedObjectPtr prototype;
    ManagedObjectPtr prototypeTexture;
    ColorRGBA healthyColor;
    ColorRGBA dryColor;
    // Values are copied to and from the native record by name, so this order need not match
    // DetailPrototype. It does have to match the managed class, because fields are found by offset
    // alone.
    float minWidth, maxWidth, minHeight, maxHeight, noiseSpread, bendFactor;
    int32_t renderMode;
    // This is a full 32-bit integer and not a ManagedBool. Narrowing it would break the match with
    // the managed class.
    int32_t usePrototypeMesh;
};
// With 8-byte pointers this adds up as 16 for the two references, 32 for the two colours, 24 for
// the six floats and 8 for the two integers. The check notices a field added or resized, but not
// two fields of the same size changing places.
static_assert(sizeof(ManagedDetailPrototype) == 80, "a managed DetailPrototype holds the 80-byte record");

// The splat layer's counterpart of the structs above, read and written through ManagedFields. The
// two references lead and smoothness closes the record, so a field added to the managed class has
// to be added here at the same place.
struct ManagedSplatPrototype
{
    ManagedObjectPtr texture;
    ManagedObjectPtr normalMap;
    Vector2f tileSize;
    Vector2f tileOffset;
    Vector4f specularMetallic;
    float smoothness;
};

// Gives a typed view of an object's fields by stepping over the object header. Nothing is copied:
// writing through the reference sets the managed object's own fields. The type is taken on trust
// and null is not tested, so callers pass either an object they have just created from the
// matching class or an array element that FirstNullPrototype has already found to be present.
template<class T>
T& ManagedFields(ManagedObjectPtr object)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + kManagedObjectHeaderSize);
}

// Nearly every call starts here, turning the managed self into the native object before any
// argument is looked at. The result is a reference, so callers go on without a null test of their
// own.
TerrainData& DataOf(ManagedObjectPtr self)
{
    return Self<TerrainData>(self);
}

// Ends the calls that collect their failure in a local variable. Null means success and does
// nothing, so a body can finish with this call on both paths and needs a single place that raises.
void RaiseTerrainDataException(ManagedExceptionPtr exception)
{
    if (exception != nullptr)
        scripting::RaiseException(exception);
}

// Null when the rectangle lies inside limitX x limitY.
ManagedExceptionPtr CheckTerrainRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t limitX, int32_t limitY)
{
    // The sums are made in 64 bits because the arguments come straight from a script. With x =
    // 2147483647 and width = 1, a 32-bit sum would wrap to a negative number and pass. Touching
    // the edge is allowed: against a limit of 513, x = 512 with width 1 gives 513 and passes,
    // width 2 gives 514 and fails. An empty rectangle at x = 513 passes too.
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > limitX || int64_t(y) + height > limitY)
        return scripting::CreateArgumentException("The rectangle %d, %d, %d x %d lies outside %d x %d.", x, y, width, height, limitX, limitY);
    return nullptr;
}

// Demands the exact length, so a longer array is refused just as a shorter one is. For an array of
// several dimensions the total number of elements is what counts: a 4 x 3 rectangle needs 12
// values.
ManagedExceptionPtr CheckTerrainArrayLength(ManagedArrayPtr array, int64_t expected)
{
    // The 32-bit length is widened for the comparison, so an expected count beyond the 32-bit
    // range is compared at its true value and simply fails to match.
    const int32_t length = scripting::GetArrayLength(array);
    if (length != expected)
        return scripting::CreateArgumentException("The array holds %d values where %lld are needed.", length, static_cast<long long>(expected));
    return nullptr;
}

// Looks up the runtime's class for a built-in element type such as Single or Int32, for the calls
// that return arrays of plain numbers. The terrain's own classes come from
// GetTerrainManagedClasses instead.
ManagedClassPtr CommonManagedClass(CommonManagedClassTable::Index index)
{
    return GetCommonScriptingClasses().Class(index);
}

// ---- static calls and users

int32_t TerrainData_GetBoundaryValue(int32_t type) { return TerrainData::GetBoundaryValue(type); }

// Gives a freshly constructed managed TerrainData its native half. The order matters: the object
// is first put into a defined state, then tied to its managed wrapper, and only then awakened, so
// Awake already finds the two connected.
void TerrainData_Internal_Create(ManagedObjectPtr managed)
{
    auto* data = static_cast<TerrainData*>(
        Object::Produce(&TerrainData::s_TypeRecord, &TerrainData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // When no native object could be produced, the managed one is left without a binding and no
    // exception is raised from here.
    if (data == nullptr)
        return;
    data->Reset();
    // This has to follow Reset, so that the resolution asked for here is the one that stands when
    // the object is bound and awakened.
    data->GetHeightmap().SetResolution(0);
    scripting::BindManagedWrapper(managed, data);
    data->Awake(4);
}

// The user goes through NativeOrNull, not through Self as the data does, so a null user is handed
// on as a null pointer and TerrainData decides what it means. The same holds for AddUser and
// RemoveUser.
ManagedBool TerrainData_HasUser(ManagedObjectPtr self, ManagedObjectPtr user) { return DataOf(self).HasUser(NativeOrNull<GameObject>(user)); }
void TerrainData_AddUser(ManagedObjectPtr self, ManagedObjectPtr user) { DataOf(self).AddUser(NativeOrNull<GameObject>(user)); }
void TerrainData_RemoveUser(ManagedObjectPtr self, ManagedObjectPtr user) { DataOf(self).RemoveUser(NativeOrNull<GameObject>(user)); }

// ---- the heightmap

int32_t TerrainData_get_heightmapWidth(ManagedObjectPtr self) { return DataOf(self).GetHeightmap().GetWidth(); }
int32_t TerrainData_get_heightmapHeight(ManagedObjectPtr self) { return DataOf(self).GetHeightmap().GetHeight(); }
// The resolution is a single number and is read from the width, so it equals what
// get_heightmapWidth returns.
int32_t TerrainData_get_internalHeightmapResolution(ManagedObjectPtr self) { return DataOf(self).GetHeightmap().GetWidth(); }
// Nothing is tested or rounded at this level. A script that wants to know the size a request leads
// to can ask GetAdjustedSize.
void TerrainData_set_internalHeightmapResolution(ManagedObjectPtr self, int32_t value) { DataOf(self).GetHeightmap().SetResolution(value); }
// Structs do not cross as return values. The managed side passes the address of its own variable
// and the result is written there, which is what the calls ending in _Injected have in common.
// Setters of this kind receive a pointer to const and copy from it.
void TerrainData_get_heightmapScale_Injected(ManagedObjectPtr self, Vector3f* out) { *out = DataOf(self).GetHeightmap().GetScale(); }
void TerrainData_get_size_Injected(ManagedObjectPtr self, Vector3f* out) { *out = DataOf(self).GetHeightmap().GetSize(); }
void TerrainData_set_size_Injected(ManagedObjectPtr self, const Vector3f* value) { DataOf(self).GetHeightmap().SetSize(*value); }

// Asks for the one patch 0, 0 at level GetLevels() and uses its box as the box of the whole data,
// rather than walking over the patches.
void TerrainData_get_bounds_Injected(ManagedObjectPtr self, AABB* out)
{
    // A heightmap without patch heights has nothing to ask for bounds, so the answer is then a box
    // of zero size at the origin.
    const Heightmap& map = DataOf(self).GetHeightmap();
    *out = map.GetMinMaxPatchHeights().empty() ? AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)) : map.GetPatchBounds(0, 0, map.GetLevels());
}

float TerrainData_get_thickness(ManagedObjectPtr self) { return DataOf(self).GetHeightmap().GetThickness(); }
void TerrainData_set_thickness(ManagedObjectPtr self, float value) { DataOf(self).GetHeightmap().SetThickness(value); }
float TerrainData_GetHeight(ManagedObjectPtr self, int32_t x, int32_t y) { return DataOf(self).GetHeightmap().GetHeight(x, y); }
float TerrainData_GetInterpolatedHeight(ManagedObjectPtr self, float x, float y) { return DataOf(self).GetHeightmap().GetInterpolatedHeight(x, y); }

// Returns a new two-dimensional array, so a script may change it freely; the heightmap changes
// only when the values are passed back to one of the SetHeights calls.
ManagedArrayPtr TerrainData_Internal_GetHeights(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
    const Heightmap& map = DataOf(self).GetHeightmap();
    // The rectangle is checked before the array is created, so a huge or negative size ends as an
    // argument error and never reaches the allocation.
    ManagedExceptionPtr exception = CheckTerrainRectangle(xBase, yBase, width, height, map.GetWidth(), map.GetHeight());
    ManagedArrayPtr heights = nullptr;
    if (exception == nullptr)
    {
        // Height is the first dimension, so scripts index the result as [y, x]. Managed arrays are
        // laid out row by row: with width 3, element [1, 2] is flat position 1 * 3 + 2 = 5, which
        // lets the whole rectangle be filled through one pointer.
        heights = scripting::CreateArray2D(CommonManagedClass(CommonManagedClassTable::kSingle), sizeof(float), height, width);
        map.GetHeights(xBase, yBase, width, height, static_cast<float*>(scripting::GetArrayElementAddress(heights, 0, sizeof(float))));
    }
    // After a failed check heights is still null, and no array has been created for the garbage
    // collector to clear away.
    RaiseTerrainDataException(exception);
    return heights;
}

// The shared body of both SetHeights calls, which differ only in delayLOD. Both checks come before
// the first write, so a refused call leaves the heightmap and the trees as they were.
void WriteHeights(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, ManagedArrayPtr heights, bool delayLOD)
{
    TerrainData& data = DataOf(self);
    Heightmap& map = data.GetHeightmap();
    ManagedExceptionPtr exception = CheckTerrainRectangle(xBase, yBase, width, height, map.GetWidth(), map.GetHeight());
    // The length is compared only once the rectangle has been accepted. Otherwise -2 x -3 would
    // ask for 6 values and an array of 6 would seem to fit. The product is made in 64 bits: 65536
    // x 65536 would come out as 0 in 32.
    if (exception == nullptr)
        exception = CheckTerrainArrayLength(heights, int64_t(width) * height);
    if (exception == nullptr)
    {
        // An empty rectangle is a write as well (users told, trees re-placed); its
        // array has no element to take the address of.
        const float* values =
            width > 0 && height > 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(heights, 0, sizeof(float))) : nullptr;
        map.SetHeights(xBase, yBase, width, height, values, delayLOD);
        // Trees stand on the surface, so they are placed again after the new heights are in; doing
        // it earlier would use the old ones. A delayed write leaves this out, and a script can ask
        // for it later through RecalculateTreePositions.
        if (!delayLOD)
            data.GetTreeInstanceStore().RecalculateTreePositions();
    }
    RaiseTerrainDataException(exception);
}

void TerrainData_Internal_SetHeights(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, ManagedArrayPtr heights)
{
    WriteHeights(self, xBase, yBase, width, height, heights, false);
}

// Takes the same checks and writes the same samples as the call above, but leaves the
// level-of-detail work and the placing of trees for later.
void TerrainData_Internal_SetHeightsDelayLOD(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, ManagedArrayPtr heights)
{
    WriteHeights(self, xBase, yBase, width, height, heights, true);
}

float TerrainData_GetSteepness(ManagedObjectPtr self, float x, float y) { return DataOf(self).GetHeightmap().GetSteepness(x, y); }
void TerrainData_GetInterpolatedNormal_Injected(ManagedObjectPtr self, float x, float y, Vector3f* out) { *out = DataOf(self).GetHeightmap().GetInterpolatedNormal(x, y); }
int32_t TerrainData_GetAdjustedSize(ManagedObjectPtr self, int32_t size)
{
    // The result is not used, since the adjusted size depends on the argument alone. The call is
    // kept for what resolving self does, so that this method treats its self like the others do.
    DataOf(self);
    return Heightmap::GetAdjustedSize(size);
}

// ---- waving grass: stored only

float TerrainData_get_wavingGrassStrength(ManagedObjectPtr self) { return DataOf(self).GetDetailDatabase().m_WavingGrassStrength; }
// These setters assign the field and do nothing else: no detail patch is marked or rebuilt by
// them.
void TerrainData_set_wavingGrassStrength(ManagedObjectPtr self, float value) { DataOf(self).GetDetailDatabase().m_WavingGrassStrength = value; }
float TerrainData_get_wavingGrassAmount(ManagedObjectPtr self) { return DataOf(self).GetDetailDatabase().m_WavingGrassAmount; }
void TerrainData_set_wavingGrassAmount(ManagedObjectPtr self, float value) { DataOf(self).GetDetailDatabase().m_WavingGrassAmount = value; }
float TerrainData_get_wavingGrassSpeed(ManagedObjectPtr self) { return DataOf(self).GetDetailDatabase().m_WavingGrassSpeed; }
void TerrainData_set_wavingGrassSpeed(ManagedObjectPtr self, float value) { DataOf(self).GetDetailDatabase().m_WavingGrassSpeed = value; }
void TerrainData_get_wavingGrassTint_Injected(ManagedObjectPtr self, ColorRGBA* out) { *out = DataOf(self).GetDetailDatabase().m_WavingGrassTint; }
void TerrainData_set_wavingGrassTint_Injected(ManagedObjectPtr self, const ColorRGBA* value) { DataOf(self).GetDetailDatabase().m_WavingGrassTint = *value; }

// ---- details

int32_t DetailResolutionOf(const DetailDatabase& details)
{
    // Details are square, and their resolution is derived rather than stored: 64 patches a side
    // with 16 samples each give 1024. If either factor is 0 the resolution is 0, and then only an
    // empty rectangle at 0, 0 passes the checks below.
    return details.m_PatchCount * details.m_PatchSamples;
}

// Width, height and resolution all return the same product, because one patch count serves both
// directions.
int32_t TerrainData_get_detailWidth(ManagedObjectPtr self) { return DetailResolutionOf(DataOf(self).GetDetailDatabase()); }
int32_t TerrainData_get_detailHeight(ManagedObjectPtr self) { return DetailResolutionOf(DataOf(self).GetDetailDatabase()); }
int32_t TerrainData_get_detailResolution(ManagedObjectPtr self) { return DetailResolutionOf(DataOf(self).GetDetailDatabase()); }
int32_t TerrainData_get_detailResolutionPerPatch(ManagedObjectPtr self) { return DataOf(self).GetDetailDatabase().m_PatchSamples; }
// Takes the number of patches per side, not the total resolution. For 1024 samples at 16 per patch
// the argument is 64; passing 1024 would ask for 16384 samples a side.
void TerrainData_Internal_SetDetailResolution(ManagedObjectPtr self, int32_t patchCount, int32_t resolutionPerPatch)
{
    DataOf(self).GetDetailDatabase().SetDetailResolution(patchCount, resolutionPerPatch);
}
void TerrainData_ResetDirtyDetails(ManagedObjectPtr self) { DataOf(self).GetDetailDatabase().ResetDirtyDetails(); }

// The detail templates and atlas are rebuilt, the tree prototypes prepared again.
void TerrainData_RefreshPrototypes(ManagedObjectPtr self)
{
    TerrainData& data = DataOf(self);
    data.GetDetailDatabase().RefreshPrototypes();
    data.GetTreeInstanceStore().PreparePrototypes();
}

// Builds a new array of new objects on every read. Changing a field of a returned prototype
// therefore has no effect on the terrain until the array is assigned back through the setter. The
// tree and splat getters work in the same way.
ManagedArrayPtr TerrainData_get_detailPrototypes(ManagedObjectPtr self)
{
    const dynamic_array<DetailPrototype>& prototypes = DataOf(self).GetDetailDatabase().m_DetailPrototypes;
    ManagedClassPtr klass = GetTerrainManagedClasses().m_DetailPrototype;
    // Tested before anything is created. The code below relies on RaiseException not returning,
    // since it would otherwise build an array from a null class.
    if (klass == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    // The prototypes are managed classes, so the array holds references and an element is
    // pointer-sized, whatever the size of the record behind it.
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(void*), int32_t(prototypes.size()));
    for (size_t i = 0; i < prototypes.size(); ++i)
    {
        const DetailPrototype& native = prototypes[i];
        ManagedObjectPtr element = scripting::CreateObject(klass);
        ManagedDetailPrototype& fields = ManagedFields<ManagedDetailPrototype>(element);
        // The stored prototype knows its prefab and texture by instance ID only, so the managed
        // wrapper has to be looked up for each element.
        fields.prototype = WrapInstanceID(native.prototype.instanceID);
        fields.prototypeTexture = WrapInstanceID(native.prototypeTexture.instanceID);
        fields.minWidth = native.minWidth;
        fields.maxWidth = native.maxWidth;
        fields.minHeight = native.minHeight;
        fields.maxHeight = native.maxHeight;
        fields.noiseSpread = native.noiseSpread;
        fields.bendFactor = native.bendFactor;
        // Each field is assigned by name instead of copying the block, because the native record
        // holds instance IDs where the managed one holds references, and has a lightmap factor
        // besides.
        fields.healthyColor = native.healthyColor;
        fields.dryColor = native.dryColor;
        fields.renderMode = native.renderMode;
        fields.usePrototypeMesh = native.usePrototypeMesh;
        // The reference goes in through the runtime's own setter. A block copy, as used for tree
        // instances, suits inline records but not references to objects.
        scripting::SetArrayObjectElement(array, int32_t(i), element);
    }
    return array;
}

// The index of the first null element, -1 when there is none.
int32_t FirstNullPrototype(ManagedArrayPtr array)
{
    // The position is returned rather than a yes or no so that the error can name the element.
    // Index 0 is a valid finding, hence the callers' test for >= 0. An empty array gives -1 and is
    // accepted as an empty list.
    const int32_t length = scripting::GetArrayLength(array);
    for (int32_t i = 0; i < length; ++i)
        if (scripting::GetArrayObjectElement(array, i) == nullptr)
            return i;
    return -1;
}

// Used by the three prototype setters, so that they word the error alike: a null third element
// reads as "Element 2 is null".
ManagedExceptionPtr NullPrototypeException(int32_t index)
{
    return scripting::CreateNullReferenceException("Element %d is null", index);
}

// Works in three steps: look for null elements, convert all elements into a temporary list, hand
// the list over in one call. An array with a null in it is refused as a whole, and the stored
// prototypes stay as they were.
void TerrainData_set_detailPrototypes(ManagedObjectPtr self, ManagedArrayPtr value)
{
    TerrainData& data = DataOf(self);
    const int32_t nullIndex = FirstNullPrototype(value);
    // Raised here, before the temporary list exists. Raising from inside the block below could
    // leave the list's memory behind, as a managed exception does not run C++ destructors.
    if (nullIndex >= 0)
        scripting::RaiseException(NullPrototypeException(nullIndex));
    {
        DetailDatabase& details = data.GetDetailDatabase();
        const int32_t length = scripting::GetArrayLength(value);
        // The list comes from temporary memory and is gone at the end of this block, so
        // SetDetailPrototypes has to take over the contents and must not keep a reference to the
        // list.
        dynamic_array<DetailPrototype> prototypes(kMemTempAlloc);
        for (int32_t i = 0; i < length; ++i)
        {
            // Stepping over the header is valid for each element here, because the null check
            // above has covered the whole array.
            const ManagedDetailPrototype& fields = ManagedFields<ManagedDetailPrototype>(scripting::GetArrayObjectElement(value, i));
            // Fields without a managed counterpart, such as the lightmap factor, are not assigned
            // below. In the list handed over they hold what DetailPrototype's own construction
            // gives them.
            DetailPrototype native;
            // Only the ID is kept, so the terrain holds no pointer to a managed wrapper that the
            // garbage collector could remove or move.
            native.prototype.instanceID = WrapperInstanceID(fields.prototype);
            native.prototypeTexture.instanceID = WrapperInstanceID(fields.prototypeTexture);
            native.minWidth = fields.minWidth;
            native.maxWidth = fields.maxWidth;
            native.minHeight = fields.minHeight;
            native.maxHeight = fields.maxHeight;
            native.noiseSpread = fields.noiseSpread;
            native.bendFactor = fields.bendFactor;
            native.healthyColor = fields.healthyColor;
            native.dryColor = fields.dryColor;
            native.renderMode = fields.renderMode;
            native.usePrototypeMesh = fields.usePrototypeMesh;
            prototypes.push_back(native);
        }
        details.SetDetailPrototypes(prototypes);
    }
}

// Returns the numbers of the layers found in the rectangle. The length is not known beforehand, so
// the database is asked twice: once for the count and once for the values.
ManagedArrayPtr TerrainData_GetSupportedLayers(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
    const DetailDatabase& details = DataOf(self).GetDetailDatabase();
    ManagedClassPtr int32Class = CommonManagedClass(CommonManagedClassTable::kInt32);
    // This can be raised on the spot, since only references and pointers exist so far and nothing
    // needs to be destroyed.
    if (int32Class == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    ManagedExceptionPtr exception = width < 0 || height < 0 ? scripting::CreateArgumentException("The rectangle's size must not be negative.") : nullptr;
    ManagedArrayPtr layers = nullptr;
    if (exception == nullptr)
    {
        // A null buffer asks for the count only. The second call uses the same arguments on
        // unchanged data and so fills exactly the array sized from this count.
        const int32_t count = details.GetSupportedLayers(xBase, yBase, width, height, nullptr);
        layers = scripting::CreateArray(int32Class, sizeof(int32_t), count);
        // With no layer found the script gets an empty array, not null, and the second pass is
        // skipped because there is no element to point to.
        if (count > 0)
            details.GetSupportedLayers(xBase, yBase, width, height, static_cast<int32_t*>(scripting::GetArrayElementAddress(layers, 0, sizeof(int32_t))));
    }
    RaiseTerrainDataException(exception);
    return layers;
}

// Null when the rectangle lies inside the detail resolution and the layer names a
// prototype.
ManagedExceptionPtr CheckDetailLayerArguments(const DetailDatabase& details, int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer)
{
    // The same limit serves both directions, as details have one resolution for width and height.
    const int32_t resolution = DetailResolutionOf(details);
    // A non-null exception is the failure here, so the branch is taken when the rectangle is bad.
    // If both arguments are wrong, the rectangle is the one reported.
    if (ManagedExceptionPtr exception = CheckTerrainRectangle(xBase, yBase, width, height, resolution, resolution))
        return exception;
    // Negative values are sorted out first, because converting -1 to size_t would make it a huge
    // number. Without any prototypes every layer is out of range, even for an empty rectangle.
    if (layer < 0 || size_t(layer) >= details.m_DetailPrototypes.size())
        return scripting::CreateIndexOutOfRangeException("layer");
    return nullptr;
}

// Copies one layer's counts out of the database into a new array, so later changes to the array do
// not touch the details.
ManagedArrayPtr TerrainData_GetDetailLayer(ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer)
{
    const DetailDatabase& details = DataOf(self).GetDetailDatabase();
    ManagedExceptionPtr exception = CheckDetailLayerArguments(details, xBase, yBase, width, height, layer);
    ManagedArrayPtr counts = nullptr;
    if (exception == nullptr)
    {
        // Indexed [y, x] like the heights: for 4 wide and 2 high the array is int[2, 4].
        counts = scripting::CreateArray2D(CommonManagedClass(CommonManagedClassTable::kInt32), sizeof(int32_t), height, width);
        // For an empty rectangle the empty array is returned as it is and the database is not
        // asked.
        if (width > 0 && height > 0)
            details.GetDetailLayer(xBase, yBase, width, height, layer, static_cast<int32_t*>(scripting::GetArrayElementAddress(counts, 0, sizeof(int32_t))));
    }
    RaiseTerrainDataException(exception);
    return counts;
}

// Uses the reader's checks and adds one for the array's length. All of them are done before the
// database is touched, so a refused call changes nothing and notifies nobody.
void TerrainData_Internal_SetDetailLayer(
    ManagedObjectPtr self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, ManagedArrayPtr values)
{
    DetailDatabase& details = DataOf(self).GetDetailDatabase();
    ManagedExceptionPtr exception = CheckDetailLayerArguments(details, xBase, yBase, width, height, layer);
    // As with heights, the product is only meaningful once negative sizes have been ruled out, so
    // the order of the two checks has to stay.
    if (exception == nullptr)
        exception = CheckTerrainArrayLength(values, int64_t(width) * height);
    if (exception == nullptr)
    {
        // An empty rectangle is a write as well (its users are told the details
        // changed); its array has no element to take the address of.
        const int32_t* counts =
            width > 0 && height > 0 ? static_cast<const int32_t*>(scripting::GetArrayElementAddress(values, 0, sizeof(int32_t))) : nullptr;
        details.SetDetailLayer(xBase, yBase, width, height, layer, counts);
    }
    RaiseTerrainDataException(exception);
}

// ---- trees

ManagedArrayPtr TerrainData_Internal_GetTreeInstances(ManagedObjectPtr self)
{
    const dynamic_array<TreeInstance>& instances = DataOf(self).GetTreeInstanceStore().m_TreeInstances;
    ManagedClassPtr klass = GetTerrainManagedClasses().m_TreeInstance;
    if (klass == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    // A managed TreeInstance is a struct stored inline, so the element size is the full record and
    // one copy moves them all: three trees are 3 * 40 = 120 bytes.
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(TreeInstance), int32_t(instances.size()));
    // With no trees there is no first element whose address could be taken, and nothing to copy.
    if (!instances.empty())
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(TreeInstance)), instances.data(), instances.size() * sizeof(TreeInstance));
    return array;
}

// Replaces the whole list of trees; nothing is merged with the earlier ones. The records are taken
// over byte for byte, without looking at their values here.
void TerrainData_Internal_SetTreeInstances(ManagedObjectPtr self, ManagedArrayPtr instances)
{
    TreeInstanceStore& store = DataOf(self).GetTreeInstanceStore();
    // A null array is an error and not a way to remove the trees. An empty array does that.
    if (instances == nullptr)
        scripting::RaiseException(scripting::CreateArgumentNullException("instances"));
    const int32_t count = scripting::GetArrayLength(instances);
    // The new elements are left unset because the copy below overwrites all of them. Nothing may
    // read the list between the two steps.
    store.m_TreeInstances.resize_uninitialized(size_t(count));
    if (count > 0)
        std::memcpy(store.m_TreeInstances.data(), scripting::GetArrayElementAddress(instances, 0, sizeof(TreeInstance)), size_t(count) * sizeof(TreeInstance));
    // Told last, when the list is complete, and also for an empty array, so that whatever is
    // derived from the trees follows when they are all removed.
    store.OnTreeInstancesReplaced();
}

// Shared by the calls that read and write a single tree. The last valid index is size - 1, and
// with no trees every index is refused.
ManagedExceptionPtr CheckTreeInstanceIndex(const TreeInstanceStore& store, int32_t index)
{
    if (index < 0 || size_t(index) >= store.m_TreeInstances.size())
        return scripting::CreateIndexOutOfRangeException("index");
    return nullptr;
}

// The record is written straight into the caller's variable. If the index is bad, that variable is
// left untouched and the exception tells the script.
void TerrainData_Internal_GetTreeInstance_Injected(ManagedObjectPtr self, int32_t index, TreeInstance* out)
{
    const TreeInstanceStore& store = DataOf(self).GetTreeInstanceStore();
    ManagedExceptionPtr exception = CheckTreeInstanceIndex(store, index);
    if (exception == nullptr)
        std::memcpy(static_cast<void*>(out), &store.m_TreeInstances[size_t(index)], sizeof(TreeInstance));
    RaiseTerrainDataException(exception);
}

// Updates one tree in place. Its prototype and position are fixed: the script has to pass them
// back unchanged, and only the remaining fields may differ. The usual way is to read the tree,
// edit it and write it back.
void TerrainData_SetTreeInstance_Injected(ManagedObjectPtr self, int32_t index, const TreeInstance* instance)
{
    TreeInstanceStore& store = DataOf(self).GetTreeInstanceStore();
    ManagedExceptionPtr exception = CheckTreeInstanceIndex(store, index);
    if (exception == nullptr)
    {
        // The reference may only be bound after the index check. Two indices are in play here: the
        // parameter is the tree's slot in the list, while the index inside the record says which
        // prototype it uses.
        const TreeInstance& stored = store.m_TreeInstances[size_t(index)];
        // Exact comparisons: NaN counts as a change.
        if (instance->index != stored.index)
            exception = scripting::CreateArgumentException("Cannot change the tree prototype.");
        else if (!(instance->position.x == stored.position.x && instance->position.y == stored.position.y && instance->position.z == stored.position.z))
            exception = scripting::CreateArgumentException("Cannot change the tree position.");
        else
            store.SetTreeInstance(index, *instance);
    }
    RaiseTerrainDataException(exception);
}

int32_t TerrainData_get_treeInstanceCount(ManagedObjectPtr self) { return int32_t(DataOf(self).GetTreeInstanceStore().m_TreeInstances.size()); }

// Follows the pattern of the detail prototypes' getter: new objects on each read, stored IDs
// turned into wrappers, and the class tested before the array is created.
ManagedArrayPtr TerrainData_get_treePrototypes(ManagedObjectPtr self)
{
    const dynamic_array<TreePrototype>& prototypes = DataOf(self).GetTreeInstanceStore().m_TreePrototypes;
    ManagedClassPtr klass = GetTerrainManagedClasses().m_TreePrototype;
    if (klass == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(void*), int32_t(prototypes.size()));
    for (size_t i = 0; i < prototypes.size(); ++i)
    {
        ManagedObjectPtr element = scripting::CreateObject(klass);
        ManagedTreePrototype& fields = ManagedFields<ManagedTreePrototype>(element);
        // Just the prefab needs converting; the bend factor is the same float on both sides.
        fields.prefab = WrapInstanceID(prototypes[i].prefab.instanceID);
        fields.bendFactor = prototypes[i].bendFactor;
        scripting::SetArrayObjectElement(array, int32_t(i), element);
    }
    return array;
}

// Same order as for details: find nulls and raise first, then convert, then replace the list in
// one call. Tree instances name their prototype by number, so the order of the elements matters
// and is kept.
void TerrainData_set_treePrototypes(ManagedObjectPtr self, ManagedArrayPtr value)
{
    TreeInstanceStore& store = DataOf(self).GetTreeInstanceStore();
    const int32_t nullIndex = FirstNullPrototype(value);
    if (nullIndex >= 0)
        scripting::RaiseException(NullPrototypeException(nullIndex));
    {
        const int32_t length = scripting::GetArrayLength(value);
        dynamic_array<TreePrototype> prototypes(kMemTempAlloc);
        // The final length is known, so memory is taken once and the loop's push_back calls do not
        // have to grow the list.
        prototypes.reserve(size_t(length));
        for (int32_t i = 0; i < length; ++i)
        {
            const ManagedTreePrototype& fields = ManagedFields<ManagedTreePrototype>(scripting::GetArrayObjectElement(value, i));
            TreePrototype native;
            native.prefab.instanceID = WrapperInstanceID(fields.prefab);
            native.bendFactor = fields.bendFactor;
            prototypes.push_back(native);
        }
        store.SetTreePrototypes(prototypes);
    }
}

void TerrainData_RemoveTreePrototype(ManagedObjectPtr self, int32_t index) { DataOf(self).GetTreeInstanceStore().RemoveTreePrototype(index); }
// The companion of SetHeightsDelayLOD, which does not place the trees itself. It can be called
// once after a series of such writes.
void TerrainData_RecalculateTreePositions(ManagedObjectPtr self) { DataOf(self).GetTreeInstanceStore().RecalculateTreePositions(); }

// Removing prototypes is not available in the player: the same error as for trees.
void TerrainData_RemoveDetailPrototype(ManagedObjectPtr self, int32_t index) { DataOf(self).GetDetailDatabase().RemoveDetailPrototype(index); }

ManagedBool TerrainData_NeedUpgradeScaledTreePrototypes(ManagedObjectPtr self) { return DataOf(self).GetTreeInstanceStore().NeedUpgradeScaledTreePrototypes(); }
void TerrainData_UpgradeScaledTreePrototype(ManagedObjectPtr self) { DataOf(self).GetTreeInstanceStore().UpgradeScaledTreePrototype(); }
void TerrainData_AddTree(ManagedObjectPtr self, const TreeInstance* tree) { DataOf(self).GetTreeInstanceStore().AddTree(*tree); }

int32_t TerrainData_RemoveTrees_Injected(ManagedObjectPtr self, const Vector2f* position, float radius, int32_t prototypeIndex)
{
    // The script passes the radius before the prototype index, the store takes them the other way
    // round. Numbers convert silently between int and float, so the compiler would not necessarily
    // object if the two were swapped.
    return DataOf(self).GetTreeInstanceStore().RemoveTrees(*position, prototypeIndex, radius);
}

// ---- splat layers and alphamaps

int32_t TerrainData_get_alphamapLayers(ManagedObjectPtr self) { return DataOf(self).GetSplatDatabase().GetLayerCount(); }

// Returns the weights of all splat layers for the rectangle as a new array. The number of layers
// is not an argument; it is taken from the database at the time of the call.
ManagedArrayPtr TerrainData_Internal_GetAlphamaps(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const SplatDatabase& splats = DataOf(self).GetSplatDatabase();
    // Alphamaps are square, so the one resolution limits both x and y.
    ManagedExceptionPtr exception = CheckTerrainRectangle(x, y, width, height, splats.m_AlphamapResolution, splats.m_AlphamapResolution);
    ManagedArrayPtr weights = nullptr;
    if (exception == nullptr)
    {
        // Indexed [y, x, layer], with the layer running fastest in memory. With width 4 and 3
        // layers, element [1, 2, 0] is flat position (1 * 4 + 2) * 3 = 18.
        weights = scripting::CreateArray3D(CommonManagedClass(CommonManagedClassTable::kSingle), sizeof(float), height, width, splats.GetLayerCount());
        // The total length is tested instead of width and height, because a terrain without splat
        // layers also gives an empty array, even for a rectangle that is not empty.
        if (scripting::GetArrayLength(weights) > 0)
            splats.GetAlphamaps(x, y, width, height, static_cast<float*>(scripting::GetArrayElementAddress(weights, 0, sizeof(float))));
    }
    RaiseTerrainDataException(exception);
    return weights;
}

// The array has to carry a weight for every layer; a single layer cannot be written alone. As with
// the other writers, both checks precede the write.
void TerrainData_Internal_SetAlphamaps(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, ManagedArrayPtr map)
{
    SplatDatabase& splats = DataOf(self).GetSplatDatabase();
    ManagedExceptionPtr exception = CheckTerrainRectangle(x, y, width, height, splats.m_AlphamapResolution, splats.m_AlphamapResolution);
    // The cast on width makes the whole product 64-bit, as it is evaluated from left to right. A
    // 512 x 512 rectangle with 4 layers needs 1048576 values, and an array made for 3 layers is
    // refused.
    if (exception == nullptr)
        exception = CheckTerrainArrayLength(map, int64_t(width) * height * splats.GetLayerCount());
    if (exception == nullptr)
    {
        // No weights to write still marks the base map stale, as any weight write does.
        const float* weights =
            scripting::GetArrayLength(map) > 0 ? static_cast<const float*>(scripting::GetArrayElementAddress(map, 0, sizeof(float))) : nullptr;
        splats.SetAlphamaps(x, y, width, height, weights);
    }
    RaiseTerrainDataException(exception);
}

// The same number as the integer getter below returns, converted because the managed declaration
// of this call returns a float.
float TerrainData_GetAlphamapResolutionInternal(ManagedObjectPtr self) { return float(DataOf(self).GetSplatDatabase().m_AlphamapResolution); }
int32_t TerrainData_get_Internal_alphamapResolution(ManagedObjectPtr self) { return DataOf(self).GetSplatDatabase().m_AlphamapResolution; }
void TerrainData_set_Internal_alphamapResolution(ManagedObjectPtr self, int32_t value) { DataOf(self).GetSplatDatabase().SetAlphamapResolution(value); }
int32_t TerrainData_get_Internal_baseMapResolution(ManagedObjectPtr self) { return DataOf(self).GetSplatDatabase().m_BaseMapResolution; }
void TerrainData_set_Internal_baseMapResolution(ManagedObjectPtr self, int32_t value) { DataOf(self).GetSplatDatabase().SetBaseMapResolution(value); }
// Works together with the stale mark: writing weights or calling SetBasemapDirty sets it, and this
// call is where a script asks for the rebuild that depends on it.
void TerrainData_RecalculateBasemapIfDirty(ManagedObjectPtr self) { DataOf(self).GetSplatDatabase().RecalculateBasemapIfDirty(); }
void TerrainData_SetBasemapDirty(ManagedObjectPtr self, ManagedBool dirty) { DataOf(self).GetSplatDatabase().SetBasemapDirty(dirty != 0); }

ManagedObjectPtr TerrainData_GetAlphamapTexture(ManagedObjectPtr self, int32_t index)
{
    const SplatDatabase& splats = DataOf(self).GetSplatDatabase();
    // Raised at once instead of at the end, since nothing here has to be destroyed first. The line
    // below relies on this not returning for a bad index.
    if (index < 0 || size_t(index) >= splats.m_AlphaTextures.size())
        scripting::RaiseException(scripting::CreateIndexOutOfRangeException("index"));
    return Wrap(splats.GetAlphamapTexture(index));
}

// This is the upper limit for GetAlphamapTexture's index. It counts textures, not layers, so
// get_alphamapLayers is no substitute for it.
int32_t TerrainData_get_alphamapTextureCount(ManagedObjectPtr self) { return int32_t(DataOf(self).GetSplatDatabase().m_AlphaTextures.size()); }

// The splat version of the prototype getters, with two texture references per element to turn from
// IDs into wrappers. An empty list gives an empty array.
ManagedArrayPtr TerrainData_get_splatPrototypes(ManagedObjectPtr self)
{
    const dynamic_array<SplatPrototype>& prototypes = DataOf(self).GetSplatDatabase().m_Splats;
    ManagedClassPtr klass = GetTerrainManagedClasses().m_SplatPrototype;
    if (klass == nullptr)
        scripting::RaiseException(scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
    ManagedArrayPtr array = scripting::CreateArray(klass, sizeof(void*), int32_t(prototypes.size()));
    for (size_t i = 0; i < prototypes.size(); ++i)
    {
        const SplatPrototype& native = prototypes[i];
        ManagedObjectPtr element = scripting::CreateObject(klass);
        ManagedSplatPrototype& fields = ManagedFields<ManagedSplatPrototype>(element);
        fields.texture = WrapInstanceID(native.texture.instanceID);
        fields.normalMap = WrapInstanceID(native.normalMap.instanceID);
        fields.tileSize = native.tileSize;
        fields.tileOffset = native.tileOffset;
        fields.specularMetallic = native.specularMetallic;
        fields.smoothness = native.smoothness;
        scripting::SetArrayObjectElement(array, int32_t(i), element);
    }
    return array;
}

// The splat version of the prototype setters. The elements keep their order, and the whole list is
// replaced even if only one element was changed.
void TerrainData_set_splatPrototypes(ManagedObjectPtr self, ManagedArrayPtr value)
{
    SplatDatabase& splats = DataOf(self).GetSplatDatabase();
    const int32_t nullIndex = FirstNullPrototype(value);
    if (nullIndex >= 0)
        scripting::RaiseException(NullPrototypeException(nullIndex));
    {
        // From here to the end of the block the temporary list is alive, so the checks that can
        // raise an exception have been made before it.
        const int32_t length = scripting::GetArrayLength(value);
        dynamic_array<SplatPrototype> prototypes(kMemTempAlloc);
        prototypes.reserve(size_t(length));
        for (int32_t i = 0; i < length; ++i)
        {
            const ManagedSplatPrototype& fields = ManagedFields<ManagedSplatPrototype>(scripting::GetArrayObjectElement(value, i));
            SplatPrototype native;
            // Textures are stored by ID, as with the prefabs, so reading the prototypes back goes
            // through WrapInstanceID again.
            native.texture.instanceID = WrapperInstanceID(fields.texture);
            native.normalMap.instanceID = WrapperInstanceID(fields.normalMap);
            native.tileSize = fields.tileSize;
            native.tileOffset = fields.tileOffset;
            native.specularMetallic = fields.specularMetallic;
            native.smoothness = fields.smoothness;
            prototypes.push_back(native);
        }
        splats.SetSplatPrototypes(prototypes);
    }
}

// Ties each managed method's full name to its function. The names are matched as text and the
// functions share one entry type, so neither a misspelt name nor a signature that differs from the
// managed declaration shows up when compiling. Mono reports a method it cannot find only when a
// script calls it. A new call needs its function above, its row here and the count below.
const InternalCallEntry kTerrainDataCalls[] = {
    {"QuarnEngine.TerrainData::GetBoundaryValue", Fn(TerrainData_GetBoundaryValue)},
    {"QuarnEngine.TerrainData::Internal_Create", Fn(TerrainData_Internal_Create)},
    {"QuarnEngine.TerrainData::HasUser", Fn(TerrainData_HasUser)},
    {"QuarnEngine.TerrainData::AddUser", Fn(TerrainData_AddUser)},
    {"QuarnEngine.TerrainData::RemoveUser", Fn(TerrainData_RemoveUser)},
    {"QuarnEngine.TerrainData::get_heightmapWidth", Fn(TerrainData_get_heightmapWidth)},
    {"QuarnEngine.TerrainData::get_heightmapHeight", Fn(TerrainData_get_heightmapHeight)},
    {"QuarnEngine.TerrainData::get_internalHeightmapResolution", Fn(TerrainData_get_internalHeightmapResolution)},
    {"QuarnEngine.TerrainData::set_internalHeightmapResolution", Fn(TerrainData_set_internalHeightmapResolution)},
    {"QuarnEngine.TerrainData::get_heightmapScale_Injected", Fn(TerrainData_get_heightmapScale_Injected)},
    {"QuarnEngine.TerrainData::get_size_Injected", Fn(TerrainData_get_size_Injected)},
    {"QuarnEngine.TerrainData::set_size_Injected", Fn(TerrainData_set_size_Injected)},
    {"QuarnEngine.TerrainData::get_bounds_Injected", Fn(TerrainData_get_bounds_Injected)},
    {"QuarnEngine.TerrainData::get_thickness", Fn(TerrainData_get_thickness)},
    {"QuarnEngine.TerrainData::set_thickness", Fn(TerrainData_set_thickness)},
    {"QuarnEngine.TerrainData::GetHeight", Fn(TerrainData_GetHeight)},
    {"QuarnEngine.TerrainData::GetInterpolatedHeight", Fn(TerrainData_GetInterpolatedHeight)},
    {"QuarnEngine.TerrainData::Internal_GetHeights", Fn(TerrainData_Internal_GetHeights)},
    {"QuarnEngine.TerrainData::Internal_SetHeights", Fn(TerrainData_Internal_SetHeights)},
    {"QuarnEngine.TerrainData::Internal_SetHeightsDelayLOD", Fn(TerrainData_Internal_SetHeightsDelayLOD)},
    {"QuarnEngine.TerrainData::GetSteepness", Fn(TerrainData_GetSteepness)},
    {"QuarnEngine.TerrainData::GetInterpolatedNormal_Injected", Fn(TerrainData_GetInterpolatedNormal_Injected)},
    {"QuarnEngine.TerrainData::GetAdjustedSize", Fn(TerrainData_GetAdjustedSize)},
    {"QuarnEngine.TerrainData::get_wavingGrassStrength", Fn(TerrainData_get_wavingGrassStrength)},
    {"QuarnEngine.TerrainData::set_wavingGrassStrength", Fn(TerrainData_set_wavingGrassStrength)},
    {"QuarnEngine.TerrainData::get_wavingGrassAmount", Fn(TerrainData_get_wavingGrassAmount)},
    {"QuarnEngine.TerrainData::set_wavingGrassAmount", Fn(TerrainData_set_wavingGrassAmount)},
    {"QuarnEngine.TerrainData::get_wavingGrassSpeed", Fn(TerrainData_get_wavingGrassSpeed)},
    {"QuarnEngine.TerrainData::set_wavingGrassSpeed", Fn(TerrainData_set_wavingGrassSpeed)},
    {"QuarnEngine.TerrainData::get_wavingGrassTint_Injected", Fn(TerrainData_get_wavingGrassTint_Injected)},
    {"QuarnEngine.TerrainData::set_wavingGrassTint_Injected", Fn(TerrainData_set_wavingGrassTint_Injected)},
    {"QuarnEngine.TerrainData::get_detailWidth", Fn(TerrainData_get_detailWidth)},
    {"QuarnEngine.TerrainData::get_detailHeight", Fn(TerrainData_get_detailHeight)},
    {"QuarnEngine.TerrainData::Internal_SetDetailResolution", Fn(TerrainData_Internal_SetDetailResolution)},
    {"QuarnEngine.TerrainData::get_detailResolution", Fn(TerrainData_get_detailResolution)},
    {"QuarnEngine.TerrainData::get_detailResolutionPerPatch", Fn(TerrainData_get_detailResolutionPerPatch)},
    {"QuarnEngine.TerrainData::ResetDirtyDetails", Fn(TerrainData_ResetDirtyDetails)},
    {"QuarnEngine.TerrainData::RefreshPrototypes", Fn(TerrainData_RefreshPrototypes)},
    {"QuarnEngine.TerrainData::get_detailPrototypes", Fn(TerrainData_get_detailPrototypes)},
    {"QuarnEngine.TerrainData::set_detailPrototypes", Fn(TerrainData_set_detailPrototypes)},
    {"QuarnEngine.TerrainData::GetSupportedLayers", Fn(TerrainData_GetSupportedLayers)},
    {"QuarnEngine.TerrainData::GetDetailLayer", Fn(TerrainData_GetDetailLayer)},
    {"QuarnEngine.TerrainData::Internal_SetDetailLayer", Fn(TerrainData_Internal_SetDetailLayer)},
    {"QuarnEngine.TerrainData::Internal_GetTreeInstances", Fn(TerrainData_Internal_GetTreeInstances)},
    {"QuarnEngine.TerrainData::Internal_SetTreeInstances", Fn(TerrainData_Internal_SetTreeInstances)},
    {"QuarnEngine.TerrainData::Internal_GetTreeInstance_Injected", Fn(TerrainData_Internal_GetTreeInstance_Injected)},
    {"QuarnEngine.TerrainData::SetTreeInstance_Injected", Fn(TerrainData_SetTreeInstance_Injected)},
    {"QuarnEngine.TerrainData::get_treeInstanceCount", Fn(TerrainData_get_treeInstanceCount)},
    {"QuarnEngine.TerrainData::get_treePrototypes", Fn(TerrainData_get_treePrototypes)},
    {"QuarnEngine.TerrainData::set_treePrototypes", Fn(TerrainData_set_treePrototypes)},
    {"QuarnEngine.TerrainData::RemoveTreePrototype", Fn(TerrainData_RemoveTreePrototype)},
    {"QuarnEngine.TerrainData::RecalculateTreePositions", Fn(TerrainData_RecalculateTreePositions)},
    {"QuarnEngine.TerrainData::RemoveDetailPrototype", Fn(TerrainData_RemoveDetailPrototype)},
    {"QuarnEngine.TerrainData::NeedUpgradeScaledTreePrototypes", Fn(TerrainData_NeedUpgradeScaledTreePrototypes)},
    {"QuarnEngine.TerrainData::UpgradeScaledTreePrototype", Fn(TerrainData_UpgradeScaledTreePrototype)},
    {"QuarnEngine.TerrainData::get_alphamapLayers", Fn(TerrainData_get_alphamapLayers)},
    {"QuarnEngine.TerrainData::Internal_GetAlphamaps", Fn(TerrainData_Internal_GetAlphamaps)},
    {"QuarnEngine.TerrainData::GetAlphamapResolutionInternal", Fn(TerrainData_GetAlphamapResolutionInternal)},
    {"QuarnEngine.TerrainData::get_Internal_alphamapResolution", Fn(TerrainData_get_Internal_alphamapResolution)},
    {"QuarnEngine.TerrainData::set_Internal_alphamapResolution", Fn(TerrainData_set_Internal_alphamapResolution)},
    {"QuarnEngine.TerrainData::get_Internal_baseMapResolution", Fn(TerrainData_get_Internal_baseMapResolution)},
    {"QuarnEngine.TerrainData::set_Internal_baseMapResolution", Fn(TerrainData_set_Internal_baseMapResolution)},
    {"QuarnEngine.TerrainData::Internal_SetAlphamaps", Fn(TerrainData_Internal_SetAlphamaps)},
    {"QuarnEngine.TerrainData::RecalculateBasemapIfDirty", Fn(TerrainData_RecalculateBasemapIfDirty)},
    {"QuarnEngine.TerrainData::SetBasemapDirty", Fn(TerrainData_SetBasemapDirty)},
    {"QuarnEngine.TerrainData::GetAlphamapTexture", Fn(TerrainData_GetAlphamapTexture)},
    {"QuarnEngine.TerrainData::get_alphamapTextureCount", Fn(TerrainData_get_alphamapTextureCount)},
    {"QuarnEngine.TerrainData::get_splatPrototypes", Fn(TerrainData_get_splatPrototypes)},
    {"QuarnEngine.TerrainData::set_splatPrototypes", Fn(TerrainData_set_splatPrototypes)},
    {"QuarnEngine.TerrainData::AddTree", Fn(TerrainData_AddTree)},
    {"QuarnEngine.TerrainData::RemoveTrees_Injected", Fn(TerrainData_RemoveTrees_Injected)},
};
// Makes a row lost or added by accident a build error. The number has to be raised together with
// each intended new row.
static_assert(sizeof(kTerrainDataCalls) / sizeof(kTerrainDataCalls[0]) == 71, "the TerrainData calls");
} // namespace

// The one function visible outside; everything above is in the unnamed namespace and is reached
// through the table. It has to run before a script uses TerrainData, whose constructor already
// needs Internal_Create.
void RegisterTerrainDataBindings()
{
    // The table has static storage, so its entries and names stay valid for as long as the program
    // runs.
    RegisterTable(kTerrainDataCalls);
}

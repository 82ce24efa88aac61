// The native side of QuarnEngine.Mesh: creation, channel arrays, submeshes and their
// indices, bounds, recalculation, upload, native buffers and combining.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshCombine.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace binding;

namespace
{
// The common way from a managed Mesh to the native one. It returns a reference, so the calls below
// do not test self for null themselves.
Mesh& MeshSelf(ManagedObjectPtr self)
{
    return Self<Mesh>(self);
}

ManagedObjectPtr Mesh_FromInstanceID(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    // An id can belong to any kind of object, so the type is checked before wrapping; an unknown
    // id and an object that is not a mesh both give null.
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? Wrap(object) : nullptr;
}

void Mesh_Internal_Create(ManagedObjectPtr self)
{
    // Produce returns a general Object. The cast holds because the Mesh type record is what was
    // asked for.
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->Reset();
    // The wrapper is bound after Reset and before Awake, so by the time Awake runs the native mesh
    // already has both its reset state and its managed object.
    scripting::BindManagedWrapper(self, mesh);
    mesh->Awake(kAwakeComponentCreation);
}

// Both names, canAccess and isReadable, report the same flag.
bool Mesh_get_canAccess(ManagedObjectPtr self) { return MeshSelf(self).IsReadable(); }
bool Mesh_get_isReadable(ManagedObjectPtr self) { return MeshSelf(self).IsReadable(); }
int32_t Mesh_get_vertexCount(ManagedObjectPtr self) { return int32_t(MeshSelf(self).GetVertexCount()); }
int32_t Mesh_GetBindposeCount(ManagedObjectPtr self) { return int32_t(MeshSelf(self).GetBindposeCount()); }
bool Mesh_HasChannel(ManagedObjectPtr self, int32_t channel) { return MeshSelf(self).HasChannel(channel); }
void Mesh_PrintErrorCantAccessChannel(ManagedObjectPtr self, int32_t channel) { MeshSelf(self).PrintErrorCantAccessChannel(channel); }

int32_t Mesh_get_subMeshCount(ManagedObjectPtr self) { return MeshSelf(self).GetSubMeshCount(); }
void Mesh_set_subMeshCount(ManagedObjectPtr self, int32_t count)
{
    Mesh& mesh = MeshSelf(self);
    // Refused here because SetSubMeshCount takes an unsigned count: -1 would become 4294967295.
    // The error is logged against this mesh and the old count stays; nothing is raised.
    if (count < 0)
    {
        LogMessage("subMeshCount can't be set to negative value", 0, "", __LINE__, 1, mesh.GetInstanceID());
        return;
    }
    mesh.SetSubMeshCount(uint32_t(count), true);
}

int32_t Mesh_get_indexFormat(ManagedObjectPtr self) { return MeshSelf(self).GetIndexFormat(); }
void Mesh_set_indexFormat(ManagedObjectPtr self, int32_t format) { MeshSelf(self).SetIndexFormat(format); }

// The submesh's record; the managed side checks the index first, this only keeps a
// bad one from reading past the list.
const SubMesh& SubMeshOf(ManagedObjectPtr self, int32_t submesh)
{
    Mesh& mesh = MeshSelf(self);
    // With 3 submeshes, 0 to 2 are accepted and -1 or 3 raises. The getters below all come through
    // here, so none of them repeats the check.
    if (submesh < 0 || submesh >= mesh.GetSubMeshCount())
        scripting::RaiseArgumentException("Specified sub mesh is out of range. Must be greater or equal to 0 and less than subMeshCount.");
    // A reference into the mesh's own list, meant to be read at once and not kept across a change
    // of the submeshes.
    return mesh.GetSubMesh(submesh);
}

uint32_t Mesh_GetIndexStartImpl(ManagedObjectPtr self, int32_t submesh)
{
    const SubMesh& sm = SubMeshOf(self, submesh);
    // The record holds a byte offset while scripts expect an index position: byte 24 is position
    // 12 with 2-byte indices and 6 with 4-byte ones.
    return sm.firstByte / MeshSelf(self).GetSharedMeshData().GetIndexSize();
}
uint32_t Mesh_GetIndexCountImpl(ManagedObjectPtr self, int32_t submesh) { return SubMeshOf(self, submesh).indexCount; }
uint32_t Mesh_GetBaseVertexImpl(ManagedObjectPtr self, int32_t submesh) { return SubMeshOf(self, submesh).baseVertex; }
int32_t Mesh_GetTopologyImpl(ManagedObjectPtr self, int32_t submesh) { return SubMeshOf(self, submesh).topology; }

// Channel arrays: colours as 4-byte or 4-float colours, any other channel as 2, 3 or 4 floats.
size_t ChannelElementSize(int32_t channel, bool colorsAsBytes, int32_t dimension)
{
    // For colours the dimension is ignored; the flag alone chooses between 4 and 16 bytes.
    if (channel == kShaderChannelColor)
        return colorsAsBytes ? sizeof(ColorRGBA32) : sizeof(ColorRGBA);
    // Zero means the dimension is not supported, and both channel getters take it as a reason to
    // stop. A dimension of 3 gives 12 bytes.
    return dimension >= 2 && dimension <= 4 ? sizeof(float) * size_t(dimension) : 0;
}

const char* ChannelElementClassName(int32_t channel, bool colorsAsBytes, int32_t dimension)
{
    if (channel == kShaderChannelColor)
        return colorsAsBytes ? "Color32" : "Color";
    // Anything other than 2 or 3 is named Vector4, so the caller has to reject bad dimensions
    // through ChannelElementSize first. The two functions must agree for each channel, or the
    // array's element size would not fit its class.
    return dimension == 2 ? "Vector2" : dimension == 3 ? "Vector3" : "Vector4";
}

// Writes one element per vertex to out without checking room, so the callers make sure the buffer
// holds the vertex count times the element size. A channel out of range writes nothing.
void FillChannel(const Mesh& mesh, int32_t channel, bool colorsAsBytes, int32_t dimension, void* out)
{
    if (channel == kShaderChannelColor)
    {
        if (colorsAsBytes)
            mesh.GetColors32(static_cast<ColorRGBA32*>(out));
        else
            mesh.GetColors(static_cast<ColorRGBA*>(out));
        return;
    }
    if (channel < 0 || channel >= kShaderChannelCount)
        return;
    // Any channel reads as "Float" x dimension, as texture coordinates do.
    const int set = channel - kShaderChannelTexCoord0;
    // The four texture coordinate sets go straight to the caller's buffer, since GetUVs takes the
    // dimension itself. The other channels have a fixed width and pass through a staging buffer.
    if (set >= 0 && set <= 3)
    {
        mesh.GetUVs(set, static_cast<float*>(out), dimension);
        return;
    }
    // Four floats per vertex, the widest case, so that one copy loop at the end serves tangents
    // with four components and positions or normals with three.
    std::vector<float> values(size_t(mesh.GetVertexCount()) * 4);
    if (channel == kShaderChannelTangent)
        mesh.GetTangents(reinterpret_cast<Vector4f*>(values.data()));
    else
    {
        std::vector<Vector3f> three(mesh.GetVertexCount());
        if (channel == kShaderChannelVertex)
            mesh.GetVertices(three.data());
        else
            mesh.GetNormals(three.data());
        // Three components are spread to a stride of four with a zero last: the position (1, 2, 3)
        // read with dimension 4 gives 1, 2, 3, 0, and with dimension 2 just 1, 2.
        for (size_t v = 0; v < three.size(); ++v)
        {
            values[4 * v] = three[v].x;
            values[4 * v + 1] = three[v].y;
            values[4 * v + 2] = three[v].z;
            values[4 * v + 3] = 0.0f;
        }
    }
    float* dst = static_cast<float*>(out);
    // The staging stride stays 4 while the output stride is the dimension: for dimension 3,
    // component 1 of vertex 2 moves from slot 9 to slot 7.
    for (size_t v = 0; v < mesh.GetVertexCount(); ++v)
        for (int32_t k = 0; k < dimension; ++k)
            dst[v * size_t(dimension) + size_t(k)] = values[4 * v + size_t(k)];
}

ManagedArrayPtr Mesh_GetAllocArrayFromChannelImpl(ManagedObjectPtr self, int32_t channel, bool colorsAsBytes, int32_t dimension)
{
    const Mesh& mesh = MeshSelf(self);
    const size_t elementSize = ChannelElementSize(channel, colorsAsBytes, dimension);
    // Stops before an array is created with an element size of zero. The caller gets null, as it
    // does when the class is not found.
    if (elementSize == 0)
        return nullptr;
    // The element class is looked up in the image that holds self's own class, so no assembly name
    // is needed here.
    ManagedClassPtr elementClass = scripting::ClassFromName(scripting::GetClassImage(scripting::GetObjectClass(self)), "QuarnEngine",
        ChannelElementClassName(channel, colorsAsBytes, dimension));
    if (elementClass == nullptr)
        return nullptr;
    ManagedArrayPtr array = scripting::CreateArray(elementClass, elementSize, int32_t(mesh.GetVertexCount()));
    // A mesh without vertices gives an array of length 0. The address of element 0 is taken only
    // when that element exists.
    if (mesh.GetVertexCount() != 0)
        FillChannel(mesh, channel, colorsAsBytes, dimension, scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)));
    return array;
}

// Fills an array the caller already owns. An array longer than the vertex count has only its front
// part written; the elements after it keep their values.
void Mesh_GetArrayFromChannelImpl(ManagedObjectPtr self, int32_t channel, bool colorsAsBytes, int32_t dimension, ManagedArrayPtr array)
{
    const Mesh& mesh = MeshSelf(self);
    const size_t elementSize = ChannelElementSize(channel, colorsAsBytes, dimension);
    // The managed side sizes the array; a shorter one is left alone rather than overrun.
    if (elementSize == 0 || array == nullptr || uint32_t(scripting::GetArrayLength(array)) < mesh.GetVertexCount() || mesh.GetVertexCount() == 0)
        return;
    FillChannel(mesh, channel, colorsAsBytes, dimension, scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)));
}

void Mesh_SetArrayForChannelImpl(ManagedObjectPtr self, int32_t channel, bool colorsAsBytes, int32_t dimension, ManagedArrayPtr array,
    int32_t count)
{
    Mesh& mesh = MeshSelf(self);
    // Checked before anything else because the default case below takes any remaining channel for
    // a texture coordinate set.
    if (channel < 0 || channel >= kShaderChannelCount)
        return;
    const size_t elementSize = ChannelElementSize(channel, colorsAsBytes, channel == kShaderChannelColor ? 4 : dimension);
    // Never more values than the array holds.
    const int32_t length = scripting::GetArrayLength(array);
    // A count of 10 with an array of 4 gives 4. A null array or a count of zero or less gives 0,
    // and the setter is then still called, with a null pointer and no values.
    const uint32_t n = array != nullptr && count > 0 ? uint32_t(count < length ? count : length) : 0;
    const void* values = n != 0 && elementSize != 0 ? scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)) : nullptr;
    // Each named channel has a setter with its own element type, so here the dimension matters
    // only to the texture coordinates; for colours the byte flag picks the setter.
    switch (channel)
    {
    case kShaderChannelVertex:
        mesh.SetVertices(static_cast<const Vector3f*>(values), n);
        return;
    case kShaderChannelNormal:
        mesh.SetNormals(static_cast<const Vector3f*>(values), n);
        return;
    case kShaderChannelColor:
        if (colorsAsBytes)
            mesh.SetColors32(static_cast<const ColorRGBA32*>(values), n);
        else
            mesh.SetColors(static_cast<const ColorRGBA*>(values), n);
        return;
    case kShaderChannelTangent:
        mesh.SetTangents(static_cast<const Vector4f*>(values), n);
        return;
    default:
        // The set number is the distance from the first texture coordinate channel. Only
        // dimensions 2 to 4 are forwarded, the same range ChannelElementSize accepts, so any other
        // leaves the set unchanged.
        if (dimension >= 2 && dimension <= 4)
            mesh.SetUVs(channel - kShaderChannelTexCoord0, static_cast<const float*>(values), dimension, n);
        return;
    }
}

void Mesh_SetIndicesImpl(ManagedObjectPtr self, int32_t submesh, int32_t topology, ManagedArrayPtr indices, int32_t count, bool calculateBounds,
    int32_t baseVertex)
{
    Mesh& mesh = MeshSelf(self);
    // The index -1 stands for the whole mesh: it is first reduced to a single submesh, and the
    // indices then go into submesh 0. The count has to be set first so that this submesh exists.
    if (submesh == -1)
    {
        mesh.SetSubMeshCount(1, true);
        submesh = 0;
    }
    const int32_t length = scripting::GetArrayLength(indices);
    // As with the channels, the count is cut to the array's length and a negative one becomes 0,
    // which leaves source null.
    const uint32_t n = count > 0 ? uint32_t(count < length ? count : length) : 0;
    const void* source = n != 0 ? scripting::GetArrayElementAddress(indices, 0, sizeof(int32_t)) : nullptr;
    // The collision flag is set either way. Only the bounds differ: the extra flag is added when
    // the caller did not ask for them, because the mesh's option is worded as not recalculating.
    const uint32_t flags = calculateBounds ? Mesh::kMarkCollisionChanged : Mesh::kMarkCollisionChanged | Mesh::kDontRecalculateBounds;
    mesh.SetTriangles(source, n, submesh, topology, flags, uint32_t(baseVertex));
}

ManagedArrayPtr IntArray(ManagedObjectPtr self, const dynamic_array<uint32_t>& list)
{
    ManagedClassPtr intClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32);
    // The array is created even for an empty list, so scripts get length 0 rather than null.
    ManagedArrayPtr array = scripting::CreateArray(intClass, sizeof(int32_t), int32_t(list.size()));
    (void)self;
    // The indices are unsigned here and signed in the managed array, but both are 4 bytes wide, so
    // a plain memory copy will do. The test keeps the address of element 0 from being taken in an
    // empty array.
    if (!list.empty())
        memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(int32_t)), list.data(), list.size() * sizeof(uint32_t));
    return array;
}

ManagedArrayPtr Mesh_GetIndicesImpl(ManagedObjectPtr self, int32_t submesh, bool applyBaseVertex)
{
    // The indices are gathered in temporary native memory first, since their number must be known
    // before the managed array is created.
    dynamic_array<uint32_t> list(kMemTempAlloc);
    MeshSelf(self).GetIndices(list, submesh, applyBaseVertex);
    return IntArray(self, list);
}

ManagedArrayPtr Mesh_GetTrianglesImpl(ManagedObjectPtr self, int32_t submesh, bool applyBaseVertex)
{
    dynamic_array<uint32_t> list(kMemTempAlloc);
    // Here -1 asks for the triangles of the whole mesh. That call has no base vertex option, so
    // applyBaseVertex matters only for a single submesh.
    if (submesh == -1)
        MeshSelf(self).GetAllTriangles(list);
    else
        MeshSelf(self).GetTriangles(list, submesh, applyBaseVertex);
    return IntArray(self, list);
}

// The list forms: the given List<int> holds the result afterwards. The non-allocating
// index getters take the List<int> that Mesh.GetTriangles/GetIndices(List<int>, ...)
// hand over (their managed declarations say so), not an int[] to copy into: filling
// the caller's list to the exact count is what lets those overloads skip allocation
// when the list is already big enough, and an int[] would have to be presized blindly.
void FillIntList(ManagedObjectPtr list, const dynamic_array<uint32_t>& values)
{
    if (list == nullptr)
        scripting::RaiseArgumentNullException("list");
    ManagedClassPtr intClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32);
    // The element address is worked out from the array passed to the callback, which may be a new
    // one when the list's own was too short, so no pointer may be taken before the fill.
    FillManagedList(list, intClass, sizeof(int32_t), int32_t(values.size()), [&](ManagedArrayPtr array, int32_t i) {
        *static_cast<uint32_t*>(scripting::GetArrayElementAddress(array, i, sizeof(int32_t))) = values[size_t(i)];
    });
}

void Mesh_GetIndicesNonAllocImpl(ManagedObjectPtr self, ManagedObjectPtr list, int32_t submesh, bool applyBaseVertex)
{
    // Checked ahead of the mesh, so a null list raises before self is resolved or any index is
    // gathered. FillIntList makes the same test for its own sake.
    if (list == nullptr)
        scripting::RaiseArgumentNullException("list");
    dynamic_array<uint32_t> values(kMemTempAlloc);
    MeshSelf(self).GetIndices(values, submesh, applyBaseVertex);
    FillIntList(list, values);
}

void Mesh_GetTrianglesNonAllocImpl(ManagedObjectPtr self, ManagedObjectPtr list, int32_t submesh, bool applyBaseVertex)
{
    if (list == nullptr)
        scripting::RaiseArgumentNullException("list");
    dynamic_array<uint32_t> values(kMemTempAlloc);
    // The same meaning of -1 as in the array form, so both overloads return the same indices for
    // the same arguments.
    if (submesh == -1)
        MeshSelf(self).GetAllTriangles(values);
    else
        MeshSelf(self).GetTriangles(values, submesh, applyBaseVertex);
    FillIntList(list, values);
}

void Mesh_ClearImpl(ManagedObjectPtr self, bool keepVertexLayout) { MeshSelf(self).Clear(keepVertexLayout); }
void Mesh_RecalculateBoundsImpl(ManagedObjectPtr self) { MeshSelf(self).RecalculateBounds(); }
void Mesh_RecalculateNormalsImpl(ManagedObjectPtr self) { MeshSelf(self).RecalculateNormals(); }
void Mesh_RecalculateTangentsImpl(ManagedObjectPtr self) { MeshSelf(self).RecalculateTangents(); }
void Mesh_MarkDynamicImpl(ManagedObjectPtr self) { MeshSelf(self).MarkDynamic(); }
void Mesh_UploadMeshDataImpl(ManagedObjectPtr self, bool markNoLongerReadable) { MeshSelf(self).UploadMeshData(markNoLongerReadable); }
// The bounds cross by pointer in both directions, so the managed struct must have the same layout
// as AABB.
void Mesh_get_bounds_Injected(ManagedObjectPtr self, AABB* bounds) { *bounds = MeshSelf(self).GetLocalAABB(); }
void Mesh_set_bounds_Injected(ManagedObjectPtr self, const AABB* bounds) { MeshSelf(self).SetBounds(*bounds); }

// The mesh's draw buffers for its own channels (uploading a changed readable mesh).
MeshBuffers OwnDrawBuffers(Mesh& mesh)
{
    MeshBuffers buffers;
    // The mesh's own channels are requested so that the streams described are the ones it really
    // has, not those of some shader.
    mesh.GetMeshBuffers(buffers, mesh.GetAvailableChannels(), nullptr, false);
    return buffers;
}

// Not a plain field read: the count comes from the draw buffers, so asking for it can cause the
// upload mentioned above.
int32_t Mesh_get_vertexBufferCount(ManagedObjectPtr self) { return OwnDrawBuffers(MeshSelf(self)).streamCount; }

void* Mesh_GetNativeVertexBufferPtr(ManagedObjectPtr self, int32_t index)
{
    const MeshBuffers buffers = OwnDrawBuffers(MeshSelf(self));
    // With 2 streams, index 0 and 1 are valid and 2 raises. The test comes before the device
    // check, so a bad index raises even when there is no device.
    if (index < 0 || index >= buffers.streamCount)
        scripting::RaiseArgumentException("Invalid buffer index - got %i, should be [0,%i)", index, buffers.streamCount);
    GfxDevice* device = GetGfxDevice();
    // Without a graphics device the caller gets a null pointer, not an exception.
    return device != nullptr ? device->GetNativeBufferPointer(buffers.streams[index].buffer) : nullptr;
}

void* Mesh_GetNativeIndexBufferPtr(ManagedObjectPtr self)
{
    const MeshBuffers buffers = OwnDrawBuffers(MeshSelf(self));
    GfxDevice* device = GetGfxDevice();
    // A mesh may have no index buffer at this point, so that case gives null as well, before the
    // device is asked about it.
    return device != nullptr && buffers.indexBuffer != nullptr ? device->GetNativeBufferPointer(buffers.indexBuffer) : nullptr;
}

// The managed CombineInstance as it crosses: 104 bytes.
struct ManagedCombineInstance
{
    // The order of the fields is the layout of the managed struct, so they must not be moved: two
    // 4-byte integers, a 64-byte matrix and two 16-byte vectors make 4 + 4 + 64 + 16 + 16 = 104.
    // The mesh crosses as an instance id, not as a pointer.
    int32_t meshInstanceID;
    int32_t subMeshIndex;
    Matrix4x4f transform;
    Vector4f lightmapScaleOffset;
    Vector4f realtimeLightmapScaleOffset;
};
// This catches a change of size but not two fields of equal size changing places.
static_assert(sizeof(ManagedCombineInstance) == 104, "a managed combine instance is 104 bytes");

void Mesh_CombineMeshesImpl(ManagedObjectPtr self, ManagedArrayPtr combine, bool mergeSubMeshes, bool useMatrices, bool hasLightmapData)
{
    Mesh& target = MeshSelf(self);
    const int32_t count = scripting::GetArrayLength(combine);
    // The entries start out default-built, one per managed record. The test on count keeps a
    // negative number from turning into a huge unsigned size.
    std::vector<CombineInstance> entries(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedCombineInstance managed;
        // Each record is copied whole into a local first, so the fields are read from native
        // memory and not through a typed pointer into the managed array.
        std::memcpy(&managed, scripting::GetArrayElementAddress(combine, i, sizeof(ManagedCombineInstance)), sizeof(managed));
        CombineInstance& entry = entries[size_t(i)];
        Object* mesh = InstanceIDToObject(managed.meshInstanceID);
        // An id that is unknown or names another kind of object leaves a null mesh but keeps its
        // slot, so entry i still belongs to managed record i.
        entry.mesh = mesh != nullptr && mesh->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(mesh) : nullptr;
        entry.subMeshIndex = managed.subMeshIndex;
        entry.transform = managed.transform;
        // Without lightmap data the managed vectors are not taken over, and the entry keeps the
        // values it was constructed with.
        if (hasLightmapData)
        {
            entry.lightmapScaleOffset = managed.lightmapScaleOffset;
            entry.realtimeLightmapScaleOffset = managed.realtimeLightmapScaleOffset;
        }
    }
    CombineMeshes(entries.data(), entries.size(), target, mergeSubMeshes, useMatrices);
}

// The mesh of an instance id (loaded if need be); an object of another class is none.
Mesh* MeshFromInstanceID(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
}

// Static batching's records as they cross: a whole mesh (108 bytes) and a submesh
// (80 bytes) of the batch.
struct ManagedStaticBatchMesh
{
    // The layout again fixes the order: 3 integers, a matrix and two vectors make 12 + 64 + 32 =
    // 108 bytes. The field named unused has to stay, because removing it would shift everything
    // after it by 4 bytes.
    int32_t meshInstanceID;
    int32_t unused;
    int32_t additionalVertexStreamsInstanceID;
    Matrix4x4f transform;
    Vector4f lightmapScaleOffset;
    Vector4f realtimeLightmapScaleOffset;
};
static_assert(sizeof(ManagedStaticBatchMesh) == 108, "a managed static-batch mesh instance is 108 bytes");

struct ManagedStaticBatchSubMesh
{
    // Four integers and a matrix, 16 + 64 = 80 bytes. Here too the field named unused holds the
    // place between vertexOffset and subMeshIndex.
    int32_t meshInstanceID;
    int32_t vertexOffset;
    int32_t unused;
    int32_t subMeshIndex;
    Matrix4x4f transform;
};
static_assert(sizeof(ManagedStaticBatchSubMesh) == 80, "a managed static-batch submesh instance is 80 bytes");

// The size of Record is both the step between array elements and the number of bytes copied, so a
// struct that did not match its managed twin would misread every record after the first. The size
// checks above guard against this.
template<class Record>
Record ReadStaticBatchRecord(ManagedArrayPtr array, int32_t i)
{
    Record record;
    std::memcpy(&record, scripting::GetArrayElementAddress(array, i, sizeof(Record)), sizeof(record));
    return record;
}

// A new mesh holding the vertices of whole meshes, each moved by its transform.
ManagedObjectPtr StaticBatchingHelper_InternalCombineVertices(ManagedArrayPtr meshes, ManagedStringPtr name)
{
    const int32_t count = scripting::GetArrayLength(meshes);
    std::vector<CombineInstance> entries(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
    {
        const ManagedStaticBatchMesh managed = ReadStaticBatchRecord<ManagedStaticBatchMesh>(meshes, i);
        CombineInstance& entry = entries[size_t(i)];
        entry.mesh = MeshFromInstanceID(managed.meshInstanceID);
        // The extra vertex streams are optional: an id that names no mesh gives null, the same
        // result as for the main mesh.
        entry.additionalVertexStreams = MeshFromInstanceID(managed.additionalVertexStreamsInstanceID);
        entry.transform = managed.transform;
        entry.lightmapScaleOffset = managed.lightmapScaleOffset;
        entry.realtimeLightmapScaleOffset = managed.realtimeLightmapScaleOffset;
    }
    // This mesh starts in native code, so unlike Mesh_Internal_Create there is no managed object
    // to bind yet; Wrap supplies one at the end.
    Mesh* combined = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    combined->Reset();
    // The mesh is awake before it receives any vertices, so the combine step works on a fully
    // initialised object.
    combined->Awake(kAwakeDefault);
    {
        // The inner block limits the life of the converted name to the combine call, and it is
        // released before the managed object is made.
        const MarshalledString text(name);
        CombineVertices(entries.data(), entries.size(), text.c_str(), *combined, true, true);
    }
    return Wrap(combined);
}

// The batch's submeshes, one combined submesh each, their indices offset by where
// their mesh's vertices start; the combined mesh is then uploaded and keeps only its
// indices on the CPU.
void StaticBatchingHelper_InternalCombineIndices(ManagedArrayPtr submeshes, ManagedObjectPtr combinedMesh)
{
    // The target is resolved before the records are read, so an invalid combined mesh raises
    // before any of the work below.
    Mesh& combined = MeshSelf(combinedMesh);
    const int32_t count = scripting::GetArrayLength(submeshes);
    std::vector<CombineInstance> entries(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
    {
        const ManagedStaticBatchSubMesh managed = ReadStaticBatchRecord<ManagedStaticBatchSubMesh>(submeshes, i);
        CombineInstance& entry = entries[size_t(i)];
        entry.mesh = MeshFromInstanceID(managed.meshInstanceID);
        entry.subMeshIndex = managed.subMeshIndex;
        // Where this submesh's vertices begin in the combined mesh. If an earlier mesh supplied
        // 100 vertices, the next one has offset 100 and its index 5 must end up as 105.
        entry.vertexOffset = managed.vertexOffset;
        entry.transform = managed.transform;
    }
    CombineIndices(entries.data(), entries.size(), combined, false, true);
    // Both flags are set before Awake so that it runs with the final choice: the mesh is no longer
    // readable, but its indices are kept. They also come after CombineIndices, which still has to
    // write to the mesh.
    combined.SetIsReadable(false);
    combined.SetKeepIndices(true);
    combined.Awake(kAwakeDefault);
}

// Bind poses and bone weights as managed arrays of 64- and 32-byte records.
ManagedArrayPtr RecordArray(ManagedObjectPtr self, const char* className, size_t elementSize, const void* data, size_t count)
{
    // As with the channel arrays, the class comes from the image of self's own class, and a name
    // not found there gives null instead of an array.
    ManagedClassPtr klass = scripting::ClassFromName(scripting::GetClassImage(scripting::GetObjectClass(self)), "QuarnEngine", className);
    if (klass == nullptr)
        return nullptr;
    ManagedArrayPtr array = scripting::CreateArray(klass, elementSize, int32_t(count));
    // The records are copied as raw bytes, so elementSize must be the size of the native record
    // and of the managed struct alike. With no records the array has length 0 and nothing is
    // copied.
    if (count != 0)
        memcpy(scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)), data, elementSize * count);
    return array;
}

// The array forms: as many records as both the array and the mesh hold.
void CopyRecordsInto(ManagedArrayPtr array, size_t elementSize, const void* data, size_t count)
{
    if (array == nullptr)
        scripting::RaiseArgumentNullException("array");
    // An array of 10 for 4 records receives 4 and keeps its other elements; an array of 2 receives
    // the first 2 without an error.
    const size_t n = std::min(size_t(scripting::GetArrayLength(array)), count);
    if (n != 0)
        memcpy(scripting::GetArrayElementAddress(array, 0, int64_t(elementSize)), data, elementSize * n);
}

void Mesh_GetBoneWeightsNonAllocImpl(ManagedObjectPtr self, ManagedArrayPtr array)
{
    // A reference to the mesh's shared data, so the only copy made is the one into the managed
    // array.
    const BoneWeights4Array& weights = MeshSelf(self).GetSharedMeshData().m_BoneWeights;
    CopyRecordsInto(array, sizeof(BoneWeights4), weights.data(), weights.size());
}

void Mesh_GetBindposesNonAllocImpl(ManagedObjectPtr self, ManagedArrayPtr array)
{
    // The same path as for the weights, with 64-byte matrices in place of 32-byte records.
    const BindposeArray& poses = MeshSelf(self).GetSharedMeshData().m_Bindposes;
    CopyRecordsInto(array, sizeof(Matrix4x4f), poses.data(), poses.size());
}

int32_t Mesh_GetBoneWeightCount(ManagedObjectPtr self) { return int32_t(MeshSelf(self).GetSharedMeshData().m_BoneWeights.size()); }

ManagedArrayPtr Mesh_get_boneWeights(ManagedObjectPtr self)
{
    const BoneWeights4Array& weights = MeshSelf(self).GetSharedMeshData().m_BoneWeights;
    // Returns a new array on each call, so a script that changes an element has to assign the
    // array back for the mesh to see it.
    return RecordArray(self, "BoneWeight", sizeof(BoneWeights4), weights.data(), weights.size());
}

void Mesh_set_boneWeights(ManagedObjectPtr self, ManagedArrayPtr weights)
{
    const int32_t count = scripting::GetArrayLength(weights);
    // An empty array becomes a null pointer with count 0, so the address of element 0 is not asked
    // for when there is none.
    const void* data = count > 0 ? scripting::GetArrayElementAddress(weights, 0, sizeof(BoneWeights4)) : nullptr;
    MeshSelf(self).SetBoneWeights(static_cast<const BoneWeights4*>(data), uint32_t(count > 0 ? count : 0));
}

ManagedArrayPtr Mesh_get_bindposes(ManagedObjectPtr self)
{
    const BindposeArray& poses = MeshSelf(self).GetSharedMeshData().m_Bindposes;
    // The managed Matrix4x4 is filled from the native matrices byte for byte, so both must store
    // their 16 floats in the same order.
    return RecordArray(self, "Matrix4x4", sizeof(Matrix4x4f), poses.data(), poses.size());
}

void Mesh_set_bindposes(ManagedObjectPtr self, ManagedArrayPtr poses)
{
    const int32_t count = scripting::GetArrayLength(poses);
    // The same handling of an empty array as for the bone weights: null data with count 0 reaches
    // the mesh.
    const void* data = count > 0 ? scripting::GetArrayElementAddress(poses, 0, sizeof(Matrix4x4f)) : nullptr;
    MeshSelf(self).SetBindposes(static_cast<const Matrix4x4f*>(data), uint32_t(count > 0 ? count : 0));
}

// Blend shapes. Index checks raise before anything is read.
const BlendShapeData& ShapesOf(ManagedObjectPtr self) { return MeshSelf(self).GetBlendShapeData(); }

// Gives the checked channel record for the calls below. It is a reference into the mesh's blend
// shapes and should not be held across a call that clears or adds shapes.
const MeshBlendShapeChannel& ShapeChannel(ManagedObjectPtr self, int32_t channel)
{
    const BlendShapeData& shapes = ShapesOf(self);
    // With 2 channels, 0 and 1 pass and 2 raises.
    if (channel < 0 || channel >= shapes.GetChannelCount())
        scripting::RaiseArgumentException("Blend shape index out of range.");
    return shapes.channels[size_t(channel)];
}

int32_t ShapeFrame(const MeshBlendShapeChannel& channel, int32_t frame)
{
    // The frame number counts within its channel, so the limit is that channel's own frame count
    // and not the total over all channels.
    if (frame < 0 || frame >= channel.frameCount)
        scripting::RaiseArgumentException("Blend shape frame index out of range.");
    // Handed back unchanged so that the check can sit inside an index expression, as the weight
    // getter does.
    return frame;
}

int32_t Mesh_get_blendShapeCount(ManagedObjectPtr self) { return ShapesOf(self).GetChannelCount(); }
void Mesh_ClearBlendShapes(ManagedObjectPtr self) { MeshSelf(self).ClearBlendShapes(); }
ManagedStringPtr Mesh_GetBlendShapeName(ManagedObjectPtr self, int32_t channel) { return ReturnString(ShapeChannel(self, channel).name.c_str()); }

int32_t Mesh_GetBlendShapeIndex(ManagedObjectPtr self, ManagedStringPtr name)
{
    const BlendShapeData& shapes = ShapesOf(self);
    const MarshalledString text(name);
    // The answer of GetChannelIndex is passed on as it is, including whatever it gives for a name
    // that is not there.
    return shapes.GetChannelIndex(text.c_str());
}

int32_t Mesh_GetBlendShapeFrameCount(ManagedObjectPtr self, int32_t channel) { return ShapeChannel(self, channel).frameCount; }

float Mesh_GetBlendShapeFrameWeight(ManagedObjectPtr self, int32_t channel, int32_t frame)
{
    const MeshBlendShapeChannel& record = ShapeChannel(self, channel);
    // The weights of all channels lie in one flat list, and frameIndex is where this channel's
    // part begins: with frameIndex 5, frame 2 is entry 7.
    return ShapesOf(self).fullWeights[size_t(record.frameIndex + ShapeFrame(record, frame))];
}

// A delta array argument: null when not given; raises when given with another length.
Vector3f* DeltaArray(ManagedArrayPtr array, uint32_t vertexCount, const char* message)
{
    if (array == nullptr)
        return nullptr;
    // The length must match exactly, so an array that is too long is refused as well as one that
    // is too short.
    if (uint32_t(scripting::GetArrayLength(array)) != vertexCount)
        scripting::RaiseArgumentException("%s", message);
    // For a mesh without vertices this returns null even though an array was given, since there is
    // no first element to point at.
    return vertexCount != 0 ? static_cast<Vector3f*>(scripting::GetArrayElementAddress(array, 0, sizeof(Vector3f))) : nullptr;
}

void Mesh_GetBlendShapeFrameVertices(ManagedObjectPtr self, int32_t channel, int32_t frame, ManagedArrayPtr positions, ManagedArrayPtr normals,
    ManagedArrayPtr tangents)
{
    Mesh& mesh = MeshSelf(self);
    const MeshBlendShapeChannel& record = ShapeChannel(self, channel);
    // Called only for its range check; the frame number itself is passed on further down.
    ShapeFrame(record, frame);
    const uint32_t vertexCount = mesh.GetVertexCount();
    const char* message = "GetBlendShapeFrameVertices() output arrays size must match mesh vertex count";
    // The positions are required, while DeltaArray accepts null for an optional array, so this
    // case has to be caught before it is used.
    if (positions == nullptr)
        scripting::RaiseArgumentException("%s", message);
    // All three arrays are checked before anything is written, so a tangents array of the wrong
    // length raises with the positions still untouched.
    Vector3f* outPositions = DeltaArray(positions, vertexCount, message);
    Vector3f* outNormals = DeltaArray(normals, vertexCount, message);
    Vector3f* outTangents = DeltaArray(tangents, vertexCount, message);
    mesh.GetBlendShapeData().GetFrameVertices(channel, frame, outPositions, outNormals, outTangents, vertexCount);
}

void Mesh_AddBlendShapeFrame(ManagedObjectPtr self, ManagedStringPtr name, float weight, ManagedArrayPtr positions, ManagedArrayPtr normals,
    ManagedArrayPtr tangents)
{
    Mesh& mesh = MeshSelf(self);
    // Arrays of another length are refused by the frame's own check (their count is passed).
    const auto values = [](ManagedArrayPtr array) {
        // Null and empty arrays both become a null pointer, so the frame call sees them as not
        // given.
        return array != nullptr && scripting::GetArrayLength(array) > 0
            ? static_cast<const Vector3f*>(scripting::GetArrayElementAddress(array, 0, sizeof(Vector3f)))
            : nullptr;
    };
    const int32_t count = scripting::GetArrayLength(positions);
    // Normals and tangents may be left out, and a missing array counts as matching. A given one
    // must be as long as the positions.
    const bool normalsMatch = normals == nullptr || scripting::GetArrayLength(normals) == count;
    const bool tangentsMatch = tangents == nullptr || scripting::GetArrayLength(tangents) == count;
    const char* error = nullptr;
    {
        const MarshalledString text(name);
        // One count is passed for all three arrays. When they disagree it is 4294967295, which
        // cannot equal the mesh's vertex count, so the mismatch is reported through the same error
        // as a wrong length.
        error = mesh.AddBlendShapeFrame(text.c_str(), weight, values(positions), values(normals), values(tangents),
            normalsMatch && tangentsMatch ? uint32_t(count > 0 ? count : 0) : uint32_t(~0u));
    }
    // Raised only after the block above has released the converted name, so the error text must
    // not point into it. The "%s" keeps a percent sign in the message from being read as a format.
    if (error != nullptr)
        scripting::RaiseArgumentException("%s", error);
}

// Each entry ties a managed method name to its function. The name is only text and the function's
// signature must fit the managed declaration, so a change on either side has to be made on both.
const InternalCallEntry kMeshCalls[] = {
    {"QuarnEngine.Mesh::Internal_Create", Fn(Mesh_Internal_Create)},
    {"QuarnEngine.Mesh::FromInstanceID", Fn(Mesh_FromInstanceID)},
    {"QuarnEngine.Mesh::get_canAccess", Fn(Mesh_get_canAccess)},
    {"QuarnEngine.Mesh::HasChannel", Fn(Mesh_HasChannel)},
    {"QuarnEngine.Mesh::PrintErrorCantAccessChannel", Fn(Mesh_PrintErrorCantAccessChannel)},
    {"QuarnEngine.Mesh::get_subMeshCount", Fn(Mesh_get_subMeshCount)},
    {"QuarnEngine.Mesh::set_subMeshCount", Fn(Mesh_set_subMeshCount)},
    {"QuarnEngine.Mesh::get_indexFormat", Fn(Mesh_get_indexFormat)},
    {"QuarnEngine.Mesh::set_indexFormat", Fn(Mesh_set_indexFormat)},
    {"QuarnEngine.Mesh::GetIndexStartImpl", Fn(Mesh_GetIndexStartImpl)},
    {"QuarnEngine.Mesh::GetIndexCountImpl", Fn(Mesh_GetIndexCountImpl)},
    {"QuarnEngine.Mesh::GetBaseVertexImpl", Fn(Mesh_GetBaseVertexImpl)},
    {"QuarnEngine.Mesh::GetTopologyImpl", Fn(Mesh_GetTopologyImpl)},
    {"QuarnEngine.Mesh::GetAllocArrayFromChannelImpl", Fn(Mesh_GetAllocArrayFromChannelImpl)},
    {"QuarnEngine.Mesh::GetArrayFromChannelImpl", Fn(Mesh_GetArrayFromChannelImpl)},
    {"QuarnEngine.Mesh::SetArrayForChannelImpl", Fn(Mesh_SetArrayForChannelImpl)},
    {"QuarnEngine.Mesh::SetIndicesImpl", Fn(Mesh_SetIndicesImpl)},
    {"QuarnEngine.Mesh::GetIndicesImpl", Fn(Mesh_GetIndicesImpl)},
    {"QuarnEngine.Mesh::GetTrianglesImpl", Fn(Mesh_GetTrianglesImpl)},
    {"QuarnEngine.Mesh::GetIndicesNonAllocImpl", Fn(Mesh_GetIndicesNonAllocImpl)},
    {"QuarnEngine.Mesh::GetTrianglesNonAllocImpl", Fn(Mesh_GetTrianglesNonAllocImpl)},
    {"QuarnEngine.Mesh::GetBoneWeightsNonAllocImpl", Fn(Mesh_GetBoneWeightsNonAllocImpl)},
    {"QuarnEngine.Mesh::GetBindposesNonAllocImpl", Fn(Mesh_GetBindposesNonAllocImpl)},
    {"QuarnEngine.Mesh::ClearImpl", Fn(Mesh_ClearImpl)},
    {"QuarnEngine.Mesh::RecalculateBoundsImpl", Fn(Mesh_RecalculateBoundsImpl)},
    {"QuarnEngine.Mesh::RecalculateNormalsImpl", Fn(Mesh_RecalculateNormalsImpl)},
    {"QuarnEngine.Mesh::RecalculateTangentsImpl", Fn(Mesh_RecalculateTangentsImpl)},
    {"QuarnEngine.Mesh::MarkDynamicImpl", Fn(Mesh_MarkDynamicImpl)},
    {"QuarnEngine.Mesh::UploadMeshDataImpl", Fn(Mesh_UploadMeshDataImpl)},
    {"QuarnEngine.Mesh::set_bounds_Injected", Fn(Mesh_set_bounds_Injected)},
    {"QuarnEngine.Mesh::get_vertexBufferCount", Fn(Mesh_get_vertexBufferCount)},
    {"QuarnEngine.Mesh::GetNativeVertexBufferPtr", Fn(Mesh_GetNativeVertexBufferPtr)},
    {"QuarnEngine.Mesh::GetNativeIndexBufferPtr", Fn(Mesh_GetNativeIndexBufferPtr)},
    {"QuarnEngine.Mesh::CombineMeshesImpl", Fn(Mesh_CombineMeshesImpl)},
    {"QuarnEngine.Mesh::GetBoneWeightCount", Fn(Mesh_GetBoneWeightCount)},
    {"QuarnEngine.Mesh::get_boneWeights", Fn(Mesh_get_boneWeights)},
    {"QuarnEngine.Mesh::set_boneWeights", Fn(Mesh_set_boneWeights)},
    {"QuarnEngine.Mesh::get_bindposes", Fn(Mesh_get_bindposes)},
    {"QuarnEngine.Mesh::set_bindposes", Fn(Mesh_set_bindposes)},
    {"QuarnEngine.Mesh::get_blendShapeCount", Fn(Mesh_get_blendShapeCount)},
    {"QuarnEngine.Mesh::ClearBlendShapes", Fn(Mesh_ClearBlendShapes)},
    {"QuarnEngine.Mesh::GetBlendShapeName", Fn(Mesh_GetBlendShapeName)},
    {"QuarnEngine.Mesh::GetBlendShapeIndex", Fn(Mesh_GetBlendShapeIndex)},
    {"QuarnEngine.Mesh::GetBlendShapeFrameCount", Fn(Mesh_GetBlendShapeFrameCount)},
    {"QuarnEngine.Mesh::GetBlendShapeFrameWeight", Fn(Mesh_GetBlendShapeFrameWeight)},
    {"QuarnEngine.Mesh::GetBlendShapeFrameVertices", Fn(Mesh_GetBlendShapeFrameVertices)},
    {"QuarnEngine.Mesh::AddBlendShapeFrame", Fn(Mesh_AddBlendShapeFrame)},
    {"QuarnEngine.Mesh::get_vertexCount", Fn(Mesh_get_vertexCount)},
    {"QuarnEngine.Mesh::get_isReadable", Fn(Mesh_get_isReadable)},
    {"QuarnEngine.Mesh::GetBindposeCount", Fn(Mesh_GetBindposeCount)},
    {"QuarnEngine.Mesh::get_bounds_Injected", Fn(Mesh_get_bounds_Injected)},
};

// A table of its own because these calls belong to another managed class, although they share the
// mesh helpers and combine records above.
const InternalCallEntry kStaticBatchingCalls[] = {
    {"QuarnEngine.StaticBatchingHelper::InternalCombineVertices", Fn(StaticBatchingHelper_InternalCombineVertices)},
    {"QuarnEngine.StaticBatchingHelper::InternalCombineIndices", Fn(StaticBatchingHelper_InternalCombineIndices)},
};

void RegisterMeshCallBindings()
{
    RegisterTable(kMeshCalls);
}
} // namespace

// The core table's entry: the Mesh calls, then static batching's.
void RegisterMeshBindings()
{
    RegisterMeshCallBindings();
    RegisterTable(kStaticBatchingCalls);
}

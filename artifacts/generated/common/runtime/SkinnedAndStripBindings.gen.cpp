// The native side of QuarnEngine.SkinnedMeshRenderer, the line and trail strips'
// plain properties and positions, QuarnEngine.BillboardRenderer and
// QuarnEngine.BillboardAsset. The calls that marshal curves, gradients and position
// arrays are the graphics table's. Registered with the renderer family's entry.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstring>

using namespace binding;

// Exposes skinned mesh renderers, line and trail renderers and billboards to managed code through
// two tables that pair a managed method name with a native function. A call arrives with the
// managed object as its first argument, Self resolves it to the native object, and most functions
// then forward to a single native method. What is left to do here is conversion: object references
// are wrapped and unwrapped, structs travel through pointers, and arrays and lists are copied or
// read in place. Lines and trails share the Strip templates, which are instantiated for both types
// where the table names them. No mutable state is kept at this level, as the data lives in the
// native objects.
void RegisterSkinnedAndStripCalls();

namespace
{
// ---- SkinnedMeshRenderer ----
int32_t SkinnedMeshRenderer_get_quality(ManagedObjectPtr self) { return Self<SkinnedMeshRenderer>(self).GetQuality(); }
// The quality travels as a plain integer in both directions, and no range check is made at this
// level, so an out-of-range value reaches SetQuality as it is.
void SkinnedMeshRenderer_set_quality(ManagedObjectPtr self, int32_t value) { Self<SkinnedMeshRenderer>(self).SetQuality(value); }
bool SkinnedMeshRenderer_get_updateWhenOffscreen(ManagedObjectPtr self) { return Self<SkinnedMeshRenderer>(self).GetUpdateWhenOffscreen(); }
void SkinnedMeshRenderer_set_updateWhenOffscreen(ManagedObjectPtr self, bool value)
{
    Self<SkinnedMeshRenderer>(self).SetUpdateWhenOffscreen(value);
}
ManagedObjectPtr SkinnedMeshRenderer_get_rootBone(ManagedObjectPtr self)
{
    // The native side may hold no root bone, and that case is answered with a managed null without
    // calling Wrap.
    Transform* root = Self<SkinnedMeshRenderer>(self).GetRootBone();
    return root != nullptr ? Wrap(root) : nullptr;
}
// A null bone is a legal argument: it reaches SetRootBone as a null pointer and does not raise
// here, unlike the null target of BakeMesh.
void SkinnedMeshRenderer_set_rootBone(ManagedObjectPtr self, ManagedObjectPtr bone)
{
    Self<SkinnedMeshRenderer>(self).SetRootBone(NativeOrNull<Transform>(bone));
}
ManagedObjectPtr SkinnedMeshRenderer_get_sharedMesh(ManagedObjectPtr self)
{
    // This hands out the mesh the renderer refers to, not a copy, so changes made through the
    // returned object are changes to that same mesh.
    Mesh* mesh = Self<SkinnedMeshRenderer>(self).GetMesh();
    return mesh != nullptr ? Wrap(mesh) : nullptr;
}
void SkinnedMeshRenderer_set_sharedMesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    // As with the root bone, a null mesh is passed on, which lets managed code leave the renderer
    // without a mesh.
    Self<SkinnedMeshRenderer>(self).SetMesh(NativeOrNull<Mesh>(mesh));
}
bool SkinnedMeshRenderer_get_skinnedMotionVectors(ManagedObjectPtr self) { return Self<SkinnedMeshRenderer>(self).GetSkinnedMotionVectors(); }
void SkinnedMeshRenderer_set_skinnedMotionVectors(ManagedObjectPtr self, bool value)
{
    Self<SkinnedMeshRenderer>(self).SetSkinnedMotionVectors(value);
}
// The index is signed and goes through unchecked, so negative or too large values are left for the
// renderer's own method to deal with. The same holds for the setter below.
float SkinnedMeshRenderer_GetBlendShapeWeight(ManagedObjectPtr self, int32_t index)
{
    return Self<SkinnedMeshRenderer>(self).GetBlendShapeWeight(index);
}
void SkinnedMeshRenderer_SetBlendShapeWeight(ManagedObjectPtr self, int32_t index, float value)
{
    Self<SkinnedMeshRenderer>(self).SetBlendShapeWeight(index, value);
}
// The box is too large for a plain return value in this calling scheme, so the caller supplies the
// storage and the result is written through the pointer. The setter reads its box through a
// pointer in the same way, and neither tests that pointer for null.
void SkinnedMeshRenderer_GetLocalAABB_Injected(ManagedObjectPtr self, AABB* out) { *out = Self<SkinnedMeshRenderer>(self).GetLocalAABB(); }
void SkinnedMeshRenderer_SetLocalAABB_Injected(ManagedObjectPtr self, const AABB* box) { Self<SkinnedMeshRenderer>(self).SetLocalAABB(*box); }
void SkinnedMeshRenderer_BakeMesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    SkinnedMeshRenderer& renderer = Self<SkinnedMeshRenderer>(self);
    // NativeOrNull is used in place of Self so that a missing target can be told apart and
    // reported with its own message, while a bad renderer has already been dealt with by Self on
    // the line before.
    Mesh* target = NativeOrNull<Mesh>(mesh);
    // This test has to stay ahead of the call below, which turns the pointer into a reference. The
    // code relies on the raise not returning, since nothing else stops a null target from being
    // dereferenced.
    if (target == nullptr)
        scripting::RaiseNullReferenceException("The mesh to bake into is null");
    renderer.BakeMesh(*target);
}

// ---- Lines and trails: the parameters' fields (the setters write on the renderer's
// own copy, unclamped), the widths and colours, and the positions. ----
template<class Line> float StripGetWidthMultiplier(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().widthMultiplier; }
// Reads go through GetParameters and writes through GetWritableParameters. Keep that split when
// adding a field: a setter needs the renderer's own block, while a getter has no reason to ask for
// one.
template<class Line> void StripSetWidthMultiplier(ManagedObjectPtr self, float value) { Self<Line>(self).GetWritableParameters().widthMultiplier = value; }
template<class Line> int32_t StripGetNumCornerVertices(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().numCornerVertices; }
// A value of -3 is stored as -3 and read back as -3 by the getter above. Code that builds geometry
// from this field therefore cannot assume that the setter has limited it.
template<class Line> void StripSetNumCornerVertices(ManagedObjectPtr self, int32_t value) { Self<Line>(self).GetWritableParameters().numCornerVertices = value; }
template<class Line> int32_t StripGetNumCapVertices(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().numCapVertices; }
template<class Line> void StripSetNumCapVertices(ManagedObjectPtr self, int32_t value) { Self<Line>(self).GetWritableParameters().numCapVertices = value; }
template<class Line> int32_t StripGetAlignment(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().alignment; }
// The alignment is stored as the bare integer that managed code sends, so a number outside the
// managed enumeration is kept too. The texture mode below works the same way.
template<class Line> void StripSetAlignment(ManagedObjectPtr self, int32_t value) { Self<Line>(self).GetWritableParameters().alignment = value; }
template<class Line> int32_t StripGetTextureMode(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().textureMode; }
template<class Line> void StripSetTextureMode(ManagedObjectPtr self, int32_t value) { Self<Line>(self).GetWritableParameters().textureMode = value; }
// The field is an integer flag, so the comparison with zero turns it into a real bool. A stored 1
// gives true, and so would any other nonzero value.
template<class Line> bool StripGetGenerateLightingData(ManagedObjectPtr self) { return Self<Line>(self).GetParameters().generateLightingData != 0; }
template<class Line> void StripSetGenerateLightingData(ManagedObjectPtr self, bool value)
{
    // Writing exactly 1 or 0 keeps the stored flag in one form, whatever route the bool took to
    // get here.
    Self<Line>(self).GetWritableParameters().generateLightingData = value ? 1 : 0;
}
// The start and end widths and colours are reached through the renderer's own methods, not by
// touching a field of the parameter block as the properties above do. Going straight to the block
// here would bypass whatever those methods do.
template<class Line> float StripGetStartWidth(ManagedObjectPtr self) { return Self<Line>(self).GetStartWidth(); }
template<class Line> void StripSetStartWidth(ManagedObjectPtr self, float value) { Self<Line>(self).SetStartWidth(value); }
template<class Line> float StripGetEndWidth(ManagedObjectPtr self) { return Self<Line>(self).GetEndWidth(); }
template<class Line> void StripSetEndWidth(ManagedObjectPtr self, float value) { Self<Line>(self).SetEndWidth(value); }
// Colours cross the boundary by pointer in both directions, which is why the table lists these
// four functions under names ending in _Injected.
template<class Line> void StripGetStartColor(ManagedObjectPtr self, ColorRGBA* out) { *out = Self<Line>(self).GetStartColor(); }
template<class Line> void StripSetStartColor(ManagedObjectPtr self, const ColorRGBA* value) { Self<Line>(self).SetStartColor(*value); }
template<class Line> void StripGetEndColor(ManagedObjectPtr self, ColorRGBA* out) { *out = Self<Line>(self).GetEndColor(); }
template<class Line> void StripSetEndColor(ManagedObjectPtr self, const ColorRGBA* value) { Self<Line>(self).SetEndColor(*value); }
// Reading the count and a single position is common to lines and trails, so both are templates.
// The matching writes exist in this table for lines only.
template<class Line> int32_t StripGetPositionCount(ManagedObjectPtr self) { return Self<Line>(self).GetPositionCount(); }
// The index is not compared with the position count here, so the bounds are up to GetPosition. The
// result is written to storage owned by the caller.
template<class Line> void StripGetPosition(ManagedObjectPtr self, int32_t index, Vector3f* out) { *out = Self<Line>(self).GetPosition(index); }

// The count is passed on as a signed integer without a test for negative values. Note that the
// native setter is spelled SetPositionsCount while the getter is GetPositionCount.
void LineRenderer_set_positionCount(ManagedObjectPtr self, int32_t count) { Self<LineRenderer>(self).SetPositionsCount(count); }
void LineRenderer_SetPosition_Injected(ManagedObjectPtr self, int32_t index, const Vector3f* position)
{
    // The position is dereferenced here, so the pointer must be valid for the length of the call;
    // it comes from a managed struct passed by reference.
    Self<LineRenderer>(self).SetPosition(index, *position);
}
void LineRenderer_Simplify(ManagedObjectPtr self, float tolerance) { Self<LineRenderer>(self).Simplify(tolerance); }
bool LineRenderer_get_useWorldSpace(ManagedObjectPtr self) { return Self<LineRenderer>(self).GetUseWorldSpace(); }
void LineRenderer_set_useWorldSpace(ManagedObjectPtr self, bool value) { Self<LineRenderer>(self).SetUseWorldSpace(value); }
bool LineRenderer_get_loop(ManagedObjectPtr self) { return Self<LineRenderer>(self).GetLoop(); }
void LineRenderer_set_loop(ManagedObjectPtr self, bool value) { Self<LineRenderer>(self).SetLoop(value); }

float TrailRenderer_get_time(ManagedObjectPtr self) { return Self<TrailRenderer>(self).GetTime(); }
// The time and the minimum vertex distance are forwarded as given, with no test here for negative
// or non-finite values.
void TrailRenderer_set_time(ManagedObjectPtr self, float value) { Self<TrailRenderer>(self).SetTime(value); }
float TrailRenderer_get_minVertexDistance(ManagedObjectPtr self) { return Self<TrailRenderer>(self).GetMinVertexDistance(); }
void TrailRenderer_set_minVertexDistance(ManagedObjectPtr self, float value) { Self<TrailRenderer>(self).SetMinVertexDistance(value); }
bool TrailRenderer_get_autodestruct(ManagedObjectPtr self) { return Self<TrailRenderer>(self).GetAutodestruct(); }
void TrailRenderer_set_autodestruct(ManagedObjectPtr self, bool value) { Self<TrailRenderer>(self).SetAutodestruct(value); }
void TrailRenderer_Clear(ManagedObjectPtr self) { Self<TrailRenderer>(self).Clear(); }

// ---- BillboardRenderer and BillboardAsset ----
ManagedObjectPtr BillboardRenderer_get_billboard(ManagedObjectPtr self)
{
    // The renderer refers to its asset by instance ID and not by pointer, so the reference has to
    // be turned into an object before it can be wrapped.
    return WrapInstanceID<BillboardAsset>(Self<BillboardRenderer>(self).GetBillboardPPtr());
}
void BillboardRenderer_set_billboard(ManagedObjectPtr self, ManagedObjectPtr asset)
{
    BillboardAsset* native = NativeOrNull<BillboardAsset>(asset);
    // A null asset is stored as instance ID 0, the form this code uses for no asset. An asset
    // whose ID is 52 stores 52, and passing null afterwards stores 0.
    Self<BillboardRenderer>(self).SetBillboard(native != nullptr ? native->GetInstanceID() : 0);
}

// Builds the native half of a billboard asset whose managed half already exists. Self cannot be
// used on the argument as elsewhere, because the managed object has no native object bound to it
// until the last line.
void BillboardAsset_Internal_Create(ManagedObjectPtr self)
{
    // The cast needs no check of the type because the object is produced from BillboardAsset's own
    // type record. Changing the record without changing the cast would break that pairing.
    auto* asset = static_cast<BillboardAsset*>(
        Object::Produce(&BillboardAsset::s_TypeRecord, &BillboardAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The order matters: Reset comes before Awake so that the object is not awakened with fields
    // that have not been set up.
    asset->Reset();
    asset->Awake(kAwakeComponentCreation);
    // Binding comes last, so the managed object does not lead to the native one until both steps
    // above have finished. Calls that use Self on this asset depend on this link.
    scripting::BindManagedWrapper(self, asset);
}
float BillboardAsset_get_width(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetWidth(); }
void BillboardAsset_set_width(ManagedObjectPtr self, float value) { Self<BillboardAsset>(self).SetWidth(value); }
float BillboardAsset_get_height(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetHeight(); }
void BillboardAsset_set_height(ManagedObjectPtr self, float value) { Self<BillboardAsset>(self).SetHeight(value); }
float BillboardAsset_get_bottom(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetBottom(); }
void BillboardAsset_set_bottom(ManagedObjectPtr self, float value) { Self<BillboardAsset>(self).SetBottom(value); }
// The three counts have no setters in the table. Managed code changes the contents through the
// array and list setters further down.
int32_t BillboardAsset_get_imageCount(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetImageCount(); }
int32_t BillboardAsset_get_vertexCount(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetVertexCount(); }
int32_t BillboardAsset_get_indexCount(ManagedObjectPtr self) { return Self<BillboardAsset>(self).GetIndexCount(); }
ManagedObjectPtr BillboardAsset_get_material(ManagedObjectPtr self)
{
    // The material is held by instance ID like the renderer's billboard, and is resolved to an
    // object each time the property is read.
    return WrapInstanceID<Material>(Self<BillboardAsset>(self).GetMaterialPPtr());
}
void BillboardAsset_set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Material* native = NativeOrNull<Material>(material);
    // Null is turned into ID 0 before storing, so clearing the material needs no separate call and
    // the null pointer is never asked for its ID.
    Self<BillboardAsset>(self).SetMaterialPPtr(native != nullptr ? native->GetInstanceID() : 0);
}

// A new managed array of count elements copied from values.
template<class Element>
ManagedArrayPtr BillboardBindingCopyOut(ManagedClassPtr elementClass, const Element* values, size_t count)
{
    // The managed element must have the same size and layout as Element, since the bytes are
    // copied without conversion. The count is narrowed to int32_t, which is the length type of
    // managed arrays here.
    ManagedArrayPtr array = scripting::CreateArray(elementClass, sizeof(Element), int32_t(count));
    // With no values there is no element 0 to take the address of, and the source pointer may be
    // null, so the copy is skipped. The caller still gets an array of length 0 and not null. With
    // 3 elements of 8 bytes, 24 bytes are copied in one go.
    if (count != 0)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Element)), values, count * sizeof(Element));
    return array;
}

// Looks the value type up by name on each call. The name must match the native element type used
// beside it, as nothing ties the two together at compile time.
ManagedClassPtr BillboardBindingCoreClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

ManagedArrayPtr BillboardAsset_GetImageTexCoords(ManagedObjectPtr self)
{
    // The data is bound by reference, so nothing is copied until the managed array is filled. The
    // array handed out is then independent of the asset: editing it changes nothing until it is
    // passed to the matching setter.
    const BillboardAssetData& data = Self<BillboardAsset>(self).GetData();
    return BillboardBindingCopyOut(BillboardBindingCoreClass("Vector4"), data.imageTexCoords.data(), data.imageTexCoords.size());
}
ManagedArrayPtr BillboardAsset_GetVertices(ManagedObjectPtr self)
{
    const BillboardAssetData& data = Self<BillboardAsset>(self).GetData();
    // Element is deduced from the vertices pointer while the class is named by hand. If the native
    // vertex type ever changes, the class name has to change with it, or the sizes will disagree.
    return BillboardBindingCopyOut(BillboardBindingCoreClass("Vector2"), data.vertices.data(), data.vertices.size());
}
ManagedArrayPtr BillboardAsset_GetIndices(ManagedObjectPtr self)
{
    const BillboardAssetData& data = Self<BillboardAsset>(self).GetData();
    // The index class comes from the shared table of common classes, not from the lookup by name,
    // because it is a basic type of the managed runtime and not one of the engine's own.
    return BillboardBindingCopyOut(GetCommonScriptingClasses().Class(CommonManagedClassTable::kUInt16), data.indices.data(), data.indices.size());
}

// Gives direct access to the contents of a managed array and reports its length through count. The
// pointer leads into the array itself and not to a copy, so it is meant to be used at once, as the
// three setters below do, and not stored.
template<class Element>
const Element* BillboardBindingArrayIn(ManagedArrayPtr array, size_t& count, const char* name)
{
    // The null test comes before the length is read. The name given is the one the exception
    // reports, so it should stay equal to the managed parameter's name.
    if (array == nullptr)
        scripting::RaiseArgumentNullException(name);
    count = size_t(scripting::GetArrayLength(array));
    // An empty array is valid input and yields a null pointer with a count of 0, which avoids
    // asking for the address of an element that does not exist. Receivers must look at the count
    // before the pointer.
    return count != 0 ? static_cast<const Element*>(scripting::GetArrayElementAddress(array, 0, sizeof(Element))) : nullptr;
}
void BillboardAsset_SetImageTexCoords(ManagedObjectPtr self, ManagedArrayPtr values)
{
    size_t count = 0;
    // The array is checked before Self resolves the asset on the next line, so a null array is
    // reported first when both arguments are bad.
    const Vector4f* data = BillboardBindingArrayIn<Vector4f>(values, count, "imageTexCoords");
    Self<BillboardAsset>(self).SetImageTexCoords(data, count);
}
void BillboardAsset_SetVertices(ManagedObjectPtr self, ManagedArrayPtr values)
{
    size_t count = 0;
    const Vector2f* data = BillboardBindingArrayIn<Vector2f>(values, count, "vertices");
    Self<BillboardAsset>(self).SetVertices(data, count);
}
void BillboardAsset_SetIndices(ManagedObjectPtr self, ManagedArrayPtr values)
{
    size_t count = 0;
    const uint16_t* data = BillboardBindingArrayIn<uint16_t>(values, count, "indices");
    // The indices are handed on without being compared with the number of vertices, so the two
    // setters can be called in either order as far as this code is concerned.
    Self<BillboardAsset>(self).SetIndices(data, count);
}

// The list forms: a null list raises; the list's items are refilled (a new array when
// too short), its size set and its version increased; the setters read its items up to
// its size.
template<class Element>
void BillboardBindingFillList(ManagedObjectPtr list, ManagedClassPtr elementClass, const dynamic_array<Element>& values)
{
    // A null list raises the general argument exception with a message, whereas the array forms
    // raise the argument-null exception with a parameter name. Managed callers that catch a
    // specific type will notice the difference.
    if (list == nullptr)
        scripting::RaiseArgumentException("list is null");
    // The lambda holds values by reference, which is enough because the vector outlives this call.
    // It takes the array as a parameter, as the one the list ends up with may not be the one it
    // started with.
    FillManagedList(list, elementClass, sizeof(Element), int32_t(values.size()), [&values](ManagedArrayPtr array, int32_t i) {
        // Copies one element as raw bytes, so the class passed in must match Element in size, just
        // as in the array form. For i equal to 2, the third value goes to the third slot.
        std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(Element)), &values[size_t(i)], sizeof(Element));
    });
}
void BillboardAsset_GetImageTexCoordsInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    // The arguments are evaluated before the helper runs, so here the asset is resolved before the
    // list is tested for null. The list setters below do it the other way round.
    BillboardBindingFillList(list, BillboardBindingCoreClass("Vector4"), Self<BillboardAsset>(self).GetData().imageTexCoords);
}
void BillboardAsset_GetVerticesInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    BillboardBindingFillList(list, BillboardBindingCoreClass("Vector2"), Self<BillboardAsset>(self).GetData().vertices);
}
void BillboardAsset_GetIndicesInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    BillboardBindingFillList(list, GetCommonScriptingClasses().Class(CommonManagedClassTable::kUInt16), Self<BillboardAsset>(self).GetData().indices);
}
// The list counterpart of BillboardBindingArrayIn, with the same contract: a pointer into the
// managed storage, to be used at once, or null with a count of 0 when there is nothing to read.
template<class Element>
const Element* BillboardBindingListIn(ManagedObjectPtr list, size_t& count)
{
    // The view is built on the list in the next statement, so a null list has to be turned away
    // first.
    if (list == nullptr)
        scripting::RaiseArgumentException("list is null");
    const ManagedListView view(list);
    const int32_t size = view.Size();
    // A list's backing array is usually longer than the list, so its length alone would include
    // unused slots. With size 3 and an array of 8 the count is 3; with size 5 and an array of 4 it
    // is 4, which keeps the read inside the array. A missing array or a size of zero or less gives
    // 0, and testing the sign first stops a negative size from becoming a huge size_t.
    count = view.Items() != nullptr && size > 0 ? size_t(std::min(size, scripting::GetArrayLength(view.Items()))) : 0;
    return count != 0 ? static_cast<const Element*>(scripting::GetArrayElementAddress(view.Items(), 0, sizeof(Element))) : nullptr;
}
void BillboardAsset_SetImageTexCoordsInternalList(ManagedObjectPtr self, ManagedObjectPtr list)
{
    size_t count = 0;
    // Once the pointer and count are known, the list form ends in the same native setter as the
    // array form, so both leave the asset with the same result for the same values.
    const Vector4f* data = BillboardBindingListIn<Vector4f>(list, count);
    Self<BillboardAsset>(self).SetImageTexCoords(data, count);
}
void BillboardAsset_SetVerticesInternalList(ManagedObjectPtr self, ManagedObjectPtr list)
{
    size_t count = 0;
    const Vector2f* data = BillboardBindingListIn<Vector2f>(list, count);
    Self<BillboardAsset>(self).SetVertices(data, count);
}
void BillboardAsset_SetIndicesInternalList(ManagedObjectPtr self, ManagedObjectPtr list)
{
    size_t count = 0;
    const uint16_t* data = BillboardBindingListIn<uint16_t>(list, count);
    Self<BillboardAsset>(self).SetIndices(data, count);
}

// The asset's image table and size, and the camera's billboard basis, into the block.
void BillboardAsset_MakeMaterialProperties(ManagedObjectPtr self, ManagedObjectPtr properties, ManagedObjectPtr camera)
{
    BillboardAsset& asset = Self<BillboardAsset>(self);
    // The camera is resolved with Self and not with NativeOrNull, so this function has no branch
    // of its own for a missing camera.
    const Camera& view = Self<Camera>(camera);
    const GameObject* owner = view.GetGameObjectPtr();
    // The position belongs to the transform, which is reached through the camera's game object.
    // Either link may be absent, and each is tested before it is followed.
    const Transform* transform = owner != nullptr ? owner->GetTransformPtr() : nullptr;
    // Without a transform the camera is taken to be at the origin, so the block is still filled
    // and no error is raised.
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // The property block is resolved with HandleSelf and not with Self, unlike the asset and the
    // camera, so the two helpers are not interchangeable here. The matrix and the position are
    // passed separately, and the position can be the fallback from above.
    MakeBillboardMaterialProperties(HandleSelf<ShaderPropertySheet>(properties), view.GetWorldToCameraMatrix(), position, asset.GetData());
}

// Each entry pairs the full managed name with its function. The compiler cannot check one against
// the other, so a misspelt name or a function with the wrong parameters still builds. A new strip
// property needs an entry for the line and another for the trail, and naming the template there is
// also what instantiates it.
const InternalCallEntry kSkinnedAndStripCalls[] = {
    {"QuarnEngine.SkinnedMeshRenderer::get_quality", Fn(SkinnedMeshRenderer_get_quality)},
    {"QuarnEngine.SkinnedMeshRenderer::set_quality", Fn(SkinnedMeshRenderer_set_quality)},
    {"QuarnEngine.SkinnedMeshRenderer::get_updateWhenOffscreen", Fn(SkinnedMeshRenderer_get_updateWhenOffscreen)},
    {"QuarnEngine.SkinnedMeshRenderer::set_updateWhenOffscreen", Fn(SkinnedMeshRenderer_set_updateWhenOffscreen)},
    {"QuarnEngine.SkinnedMeshRenderer::get_rootBone", Fn(SkinnedMeshRenderer_get_rootBone)},
    {"QuarnEngine.SkinnedMeshRenderer::set_rootBone", Fn(SkinnedMeshRenderer_set_rootBone)},
    {"QuarnEngine.SkinnedMeshRenderer::get_sharedMesh", Fn(SkinnedMeshRenderer_get_sharedMesh)},
    {"QuarnEngine.SkinnedMeshRenderer::set_sharedMesh", Fn(SkinnedMeshRenderer_set_sharedMesh)},
    {"QuarnEngine.SkinnedMeshRenderer::get_skinnedMotionVectors", Fn(SkinnedMeshRenderer_get_skinnedMotionVectors)},
    {"QuarnEngine.SkinnedMeshRenderer::set_skinnedMotionVectors", Fn(SkinnedMeshRenderer_set_skinnedMotionVectors)},
    {"QuarnEngine.SkinnedMeshRenderer::GetBlendShapeWeight", Fn(SkinnedMeshRenderer_GetBlendShapeWeight)},
    {"QuarnEngine.SkinnedMeshRenderer::SetBlendShapeWeight", Fn(SkinnedMeshRenderer_SetBlendShapeWeight)},
    {"QuarnEngine.SkinnedMeshRenderer::GetLocalAABB_Injected", Fn(SkinnedMeshRenderer_GetLocalAABB_Injected)},
    {"QuarnEngine.SkinnedMeshRenderer::SetLocalAABB_Injected", Fn(SkinnedMeshRenderer_SetLocalAABB_Injected)},
    {"QuarnEngine.SkinnedMeshRenderer::BakeMesh", Fn(SkinnedMeshRenderer_BakeMesh)},

    {"QuarnEngine.LineRenderer::get_positionCount", Fn(StripGetPositionCount<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_positionCount", Fn(LineRenderer_set_positionCount)},
    {"QuarnEngine.LineRenderer::SetPosition_Injected", Fn(LineRenderer_SetPosition_Injected)},
    {"QuarnEngine.LineRenderer::GetPosition_Injected", Fn(StripGetPosition<LineRenderer>)},
    {"QuarnEngine.LineRenderer::Simplify", Fn(LineRenderer_Simplify)},
    {"QuarnEngine.LineRenderer::get_useWorldSpace", Fn(LineRenderer_get_useWorldSpace)},
    {"QuarnEngine.LineRenderer::set_useWorldSpace", Fn(LineRenderer_set_useWorldSpace)},
    {"QuarnEngine.LineRenderer::get_loop", Fn(LineRenderer_get_loop)},
    {"QuarnEngine.LineRenderer::set_loop", Fn(LineRenderer_set_loop)},
    {"QuarnEngine.LineRenderer::get_widthMultiplier", Fn(StripGetWidthMultiplier<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_widthMultiplier", Fn(StripSetWidthMultiplier<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_numCornerVertices", Fn(StripGetNumCornerVertices<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_numCornerVertices", Fn(StripSetNumCornerVertices<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_numCapVertices", Fn(StripGetNumCapVertices<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_numCapVertices", Fn(StripSetNumCapVertices<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_alignment", Fn(StripGetAlignment<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_alignment", Fn(StripSetAlignment<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_textureMode", Fn(StripGetTextureMode<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_textureMode", Fn(StripSetTextureMode<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_generateLightingData", Fn(StripGetGenerateLightingData<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_generateLightingData", Fn(StripSetGenerateLightingData<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_startWidth", Fn(StripGetStartWidth<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_startWidth", Fn(StripSetStartWidth<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_endWidth", Fn(StripGetEndWidth<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_endWidth", Fn(StripSetEndWidth<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_startColor_Injected", Fn(StripGetStartColor<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_startColor_Injected", Fn(StripSetStartColor<LineRenderer>)},
    {"QuarnEngine.LineRenderer::get_endColor_Injected", Fn(StripGetEndColor<LineRenderer>)},
    {"QuarnEngine.LineRenderer::set_endColor_Injected", Fn(StripSetEndColor<LineRenderer>)},

    {"QuarnEngine.TrailRenderer::get_time", Fn(TrailRenderer_get_time)},
    {"QuarnEngine.TrailRenderer::set_time", Fn(TrailRenderer_set_time)},
    {"QuarnEngine.TrailRenderer::get_minVertexDistance", Fn(TrailRenderer_get_minVertexDistance)},
    {"QuarnEngine.TrailRenderer::set_minVertexDistance", Fn(TrailRenderer_set_minVertexDistance)},
    {"QuarnEngine.TrailRenderer::get_autodestruct", Fn(TrailRenderer_get_autodestruct)},
    {"QuarnEngine.TrailRenderer::set_autodestruct", Fn(TrailRenderer_set_autodestruct)},
    {"QuarnEngine.TrailRenderer::get_positionCount", Fn(StripGetPositionCount<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::GetPosition_Injected", Fn(StripGetPosition<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::Clear", Fn(TrailRenderer_Clear)},
    {"QuarnEngine.TrailRenderer::get_widthMultiplier", Fn(StripGetWidthMultiplier<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_widthMultiplier", Fn(StripSetWidthMultiplier<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_numCornerVertices", Fn(StripGetNumCornerVertices<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_numCornerVertices", Fn(StripSetNumCornerVertices<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_numCapVertices", Fn(StripGetNumCapVertices<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_numCapVertices", Fn(StripSetNumCapVertices<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_alignment", Fn(StripGetAlignment<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_alignment", Fn(StripSetAlignment<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_textureMode", Fn(StripGetTextureMode<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_textureMode", Fn(StripSetTextureMode<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_generateLightingData", Fn(StripGetGenerateLightingData<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_generateLightingData", Fn(StripSetGenerateLightingData<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_startWidth", Fn(StripGetStartWidth<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_startWidth", Fn(StripSetStartWidth<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_endWidth", Fn(StripGetEndWidth<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_endWidth", Fn(StripSetEndWidth<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_startColor_Injected", Fn(StripGetStartColor<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_startColor_Injected", Fn(StripSetStartColor<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::get_endColor_Injected", Fn(StripGetEndColor<TrailRenderer>)},
    {"QuarnEngine.TrailRenderer::set_endColor_Injected", Fn(StripSetEndColor<TrailRenderer>)},
};

// The billboard file: its own entry of the core table.
const InternalCallEntry kBillboardCalls[] = {
    {"QuarnEngine.BillboardRenderer::get_billboard", Fn(BillboardRenderer_get_billboard)},
    {"QuarnEngine.BillboardRenderer::set_billboard", Fn(BillboardRenderer_set_billboard)},
    {"QuarnEngine.BillboardAsset::Internal_Create", Fn(BillboardAsset_Internal_Create)},
    {"QuarnEngine.BillboardAsset::get_width", Fn(BillboardAsset_get_width)},
    {"QuarnEngine.BillboardAsset::set_width", Fn(BillboardAsset_set_width)},
    {"QuarnEngine.BillboardAsset::get_height", Fn(BillboardAsset_get_height)},
    {"QuarnEngine.BillboardAsset::set_height", Fn(BillboardAsset_set_height)},
    {"QuarnEngine.BillboardAsset::get_bottom", Fn(BillboardAsset_get_bottom)},
    {"QuarnEngine.BillboardAsset::set_bottom", Fn(BillboardAsset_set_bottom)},
    {"QuarnEngine.BillboardAsset::get_imageCount", Fn(BillboardAsset_get_imageCount)},
    {"QuarnEngine.BillboardAsset::get_vertexCount", Fn(BillboardAsset_get_vertexCount)},
    {"QuarnEngine.BillboardAsset::get_indexCount", Fn(BillboardAsset_get_indexCount)},
    {"QuarnEngine.BillboardAsset::get_material", Fn(BillboardAsset_get_material)},
    {"QuarnEngine.BillboardAsset::set_material", Fn(BillboardAsset_set_material)},
    {"QuarnEngine.BillboardAsset::GetImageTexCoords", Fn(BillboardAsset_GetImageTexCoords)},
    {"QuarnEngine.BillboardAsset::GetVertices", Fn(BillboardAsset_GetVertices)},
    {"QuarnEngine.BillboardAsset::GetIndices", Fn(BillboardAsset_GetIndices)},
    {"QuarnEngine.BillboardAsset::SetImageTexCoords", Fn(BillboardAsset_SetImageTexCoords)},
    {"QuarnEngine.BillboardAsset::SetVertices", Fn(BillboardAsset_SetVertices)},
    {"QuarnEngine.BillboardAsset::SetIndices", Fn(BillboardAsset_SetIndices)},
    {"QuarnEngine.BillboardAsset::MakeMaterialProperties", Fn(BillboardAsset_MakeMaterialProperties)},
    {"QuarnEngine.BillboardAsset::GetImageTexCoordsInternal", Fn(BillboardAsset_GetImageTexCoordsInternal)},
    {"QuarnEngine.BillboardAsset::GetVerticesInternal", Fn(BillboardAsset_GetVerticesInternal)},
    {"QuarnEngine.BillboardAsset::GetIndicesInternal", Fn(BillboardAsset_GetIndicesInternal)},
    {"QuarnEngine.BillboardAsset::SetImageTexCoordsInternalList", Fn(BillboardAsset_SetImageTexCoordsInternalList)},
    {"QuarnEngine.BillboardAsset::SetVerticesInternalList", Fn(BillboardAsset_SetVerticesInternalList)},
    {"QuarnEngine.BillboardAsset::SetIndicesInternalList", Fn(BillboardAsset_SetIndicesInternalList)},
};
} // namespace

// Registers the skinned mesh, line and trail calls together. Billboard calls are not included and
// need the function below.
void RegisterSkinnedAndStripCalls()
{
    RegisterTable(kSkinnedAndStripCalls);
}

// Registers the billboard renderer and asset calls on their own, independently of the table above.
// Neither function depends on the other having run.
void RegisterBillboardBindings()
{
    RegisterTable(kBillboardCalls);
}

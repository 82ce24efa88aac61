// The native side of QuarnEngine.Renderer's newer calls: its materials, bounds, shadow,
// probe, sorting, static-batch and lightmap settings. Each call makes the self check,
// then one operation on the renderer; none tests the thread, only the self check raises.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererBounds.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

// This declaration sits outside the unnamed namespace, so the registration function has external
// linkage. The functions inside the namespace have internal linkage, and the managed side reaches
// them through the pointers registered at the end.
void RegisterRendererNewerCalls();

using namespace binding;

namespace
{
constexpr int32_t kRendererBindingLogWarning = 0x200;

// Yields a reference, so callers use the renderer with no null test of their own. Calls that need
// it more than once keep the reference in a local and run the check a single time.
Renderer& RendererSelf(ManagedObjectPtr self)
{
    return Self<Renderer>(self);
}

// Supplies the element class for both material getters that return arrays. The lookup goes by
// assembly, namespace and class name on each call, and nothing is cached here.
ManagedClassPtr RendererBindingMaterialClass()
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "Material");
}

// Turns a null material into a managed null, so Wrap is reached only with a real object. It serves
// the getters that hold a native pointer; those that hold an instance id go through WrapInstanceID
// instead.
ManagedObjectPtr WrapMaterial(Material* material)
{
    return material != nullptr ? Wrap(material) : nullptr;
}

// ---- materials ----
// Slot 0 as the renderer's own copy (a copy of the default material in a new slot when
// there is none).
ManagedObjectPtr Renderer_GetMaterial(ManagedObjectPtr self) { return WrapMaterial(RendererSelf(self).GetInstantiatedMaterial(0, false)); }

// Reads slot 0 without instantiating anything, which is why a const reference is enough.
// Renderer_GetMaterial, by contrast, may give the renderer a copy of its own.
ManagedObjectPtr Renderer_GetSharedMaterial(ManagedObjectPtr self)
{
    const Renderer& renderer = RendererSelf(self);
    // The count is tested first because a renderer may have no slots, and slot 0 may be read only
    // when it exists. An empty renderer gives null and is left unchanged.
    return renderer.GetMaterialCount() > 0 ? WrapInstanceID(renderer.GetMaterial(0)) : nullptr;
}

// Asks for the renderer's own copy in each slot, so reading this array can change the renderer.
// Renderer_GetSharedMaterialArray reads the same slots and leaves them as they are.
ManagedArrayPtr Renderer_GetMaterialArray(ManagedObjectPtr self)
{
    Renderer& renderer = RendererSelf(self);
    // Read once, so the array length and the loop bound are the same number. With 0 slots the loop
    // does not run, so the result is an empty array and no default copy is added, unlike
    // Renderer_GetMaterial on an empty renderer.
    const int32_t count = renderer.GetMaterialCount();
    // The elements are references to managed objects, so the element size is that of a managed
    // pointer and not of a native Material.
    ManagedArrayPtr array = scripting::CreateArray(RendererBindingMaterialClass(), sizeof(ManagedObjectPtr), count);
    for (int32_t i = 0; i < count; ++i)
        scripting::SetArrayObjectElement(array, i, WrapMaterial(renderer.GetInstantiatedMaterial(i, false)));
    return array;
}

// Builds the array from the instance ids in the slots, in slot order, with no copies made. Element
// i always stands for slot i, so a slot whose id wraps to null still keeps its place.
ManagedArrayPtr Renderer_GetSharedMaterialArray(ManagedObjectPtr self)
{
    const Renderer& renderer = RendererSelf(self);
    const int32_t count = renderer.GetMaterialCount();
    ManagedArrayPtr array = scripting::CreateArray(RendererBindingMaterialClass(), sizeof(ManagedObjectPtr), count);
    for (int32_t i = 0; i < count; ++i)
        scripting::SetArrayObjectElement(array, i, WrapInstanceID(renderer.GetMaterial(i)));
    return array;
}

// At least one slot; slot 0 gets the material (0 for null).
void Renderer_SetMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Renderer& renderer = RendererSelf(self);
    // Grows an empty renderer to one slot, since slot 0 must exist before it is written. A count
    // of 0 becomes 1, while a count of 3 stays 3, so slots 1 and 2 are not dropped.
    renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), 1));
    // The id comes first and the slot index second. Both are integers, so swapping them could
    // compile without complaint.
    renderer.SetMaterialPPtrAt(WrapperInstanceID(material), 0);
}

// Each slot takes its element's native object's instance id (0 for a null element or a
// destroyed wrapper) straight from the array: a temporary list of the native objects
// would only be copied from once.
void Renderer_SetMaterialArrayImpl(ManagedObjectPtr self, ManagedArrayPtr materials)
{
    Renderer& renderer = RendererSelf(self);
    // The array length becomes the new slot count, whatever the renderer had before. Two elements
    // given to a renderer with three slots leave it with two, and an empty array leaves it with
    // none.
    const int32_t count = scripting::GetArrayLength(materials);
    // Resizing has to come before the loop, which writes indices 0 to count - 1 and relies on
    // those slots being there.
    renderer.SetMaterialCount(count);
    for (int32_t i = 0; i < count; ++i)
        renderer.SetMaterialPPtrAt(WrapperInstanceID(scripting::GetArrayObjectElement(materials, i)), i);
}

// ---- state ----
void Renderer_get_bounds(ManagedObjectPtr self, AABB* out) { *out = GetRendererBoundsOrEmpty(&RendererSelf(self)); }
bool Renderer_get_enabled(ManagedObjectPtr self) { return RendererSelf(self).GetEnabled(); }
void Renderer_set_enabled(ManagedObjectPtr self, bool enabled) { RendererSelf(self).SetEnabled(enabled); }
// Has no setter among these calls: the managed side can read visibility but not assign it.
bool Renderer_get_isVisible(ManagedObjectPtr self) { return RendererSelf(self).IsVisibleInScene(); }
int32_t Renderer_get_shadowCastingMode(ManagedObjectPtr self) { return RendererSelf(self).GetShadowCastingMode(); }
// The mode arrives as a plain integer and is passed on as it is. This layer does no range check,
// here or in the motion vector and probe usage setters below.
void Renderer_set_shadowCastingMode(ManagedObjectPtr self, int32_t mode) { RendererSelf(self).SetShadowCastingMode(mode); }
bool Renderer_get_receiveShadows(ManagedObjectPtr self) { return RendererSelf(self).GetReceiveShadows(); }
void Renderer_set_receiveShadows(ManagedObjectPtr self, bool receive) { RendererSelf(self).SetReceiveShadows(receive); }
// The native getter and setter have differently shaped names, GetMotionVectorMode and
// SetMotionVectorGenerationMode, though they serve one managed property.
int32_t Renderer_get_motionVectorGenerationMode(ManagedObjectPtr self) { return RendererSelf(self).GetMotionVectorMode(); }
void Renderer_set_motionVectorGenerationMode(ManagedObjectPtr self, int32_t mode) { RendererSelf(self).SetMotionVectorGenerationMode(mode); }
int32_t Renderer_get_lightProbeUsage(ManagedObjectPtr self) { return RendererSelf(self).GetLightProbeUsage(); }
void Renderer_set_lightProbeUsage(ManagedObjectPtr self, int32_t usage) { RendererSelf(self).SetLightProbeUsage(usage); }
int32_t Renderer_get_reflectionProbeUsage(ManagedObjectPtr self) { return RendererSelf(self).GetReflectionProbeUsage(); }
void Renderer_set_reflectionProbeUsage(ManagedObjectPtr self, int32_t usage) { RendererSelf(self).SetReflectionProbeUsage(usage); }
// The managed property goes by another name natively: allowing occlusion when dynamic is the
// renderer's dynamic occludee setting, passed through without inversion.
bool Renderer_get_allowOcclusionWhenDynamic(ManagedObjectPtr self) { return RendererSelf(self).GetDynamicOccludee(); }
void Renderer_set_allowOcclusionWhenDynamic(ManagedObjectPtr self, bool allow) { RendererSelf(self).SetDynamicOccludee(allow); }

// ---- sorting ----
int32_t Renderer_get_sortingLayerID(ManagedObjectPtr self) { return RendererSelf(self).GetSortingLayerID(); }
// The layer can be set by id here or by name below. Neither setter checks in this layer that such
// a sorting layer exists.
void Renderer_set_sortingLayerID(ManagedObjectPtr self, int32_t id) { RendererSelf(self).SetSortingLayerID(id); }
ManagedStringPtr Renderer_get_sortingLayerName(ManagedObjectPtr self) { return ReturnString(RendererSelf(self).GetSortingLayerName()); }
void Renderer_set_sortingLayerName(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The self check runs before the string is converted, so a bad self raises before any work is
    // done on the name.
    Renderer& renderer = RendererSelf(self);
    // Held in a named local so that the converted text outlives the SetSortingLayerName call that
    // reads it.
    const MarshalledString text(name);
    renderer.SetSortingLayerName(text.Get());
}
// May not give back the number that was assigned, because the setter below narrows it first. An
// order of 40000 is handed to the renderer as 40000 - 65536 = -25536, and 65536 is handed over as
// 0.
int32_t Renderer_get_sortingOrder(ManagedObjectPtr self) { return RendererSelf(self).GetSortingOrder(); }
// The low 16 bits, as a signed value.
void Renderer_set_sortingOrder(ManagedObjectPtr self, int32_t order) { RendererSelf(self).SetSortingOrder(int16_t(uint16_t(uint32_t(order)))); }
int32_t Renderer_get_sortingGroupID(ManagedObjectPtr self) { return int32_t(RendererSelf(self).GetSortingGroupIndex(0)); }
// The renderer takes this as unsigned and the managed side sees it as signed. The casts keep all
// 32 bits, so -1 goes in as 4294967295 and the getter's cast turns that back into -1.
void Renderer_set_sortingGroupID(ManagedObjectPtr self, int32_t id) { RendererSelf(self).SetSortingGroupIndex(0, uint32_t(id)); }
int32_t Renderer_get_sortingGroupOrder(ManagedObjectPtr self) { return int32_t(RendererSelf(self).GetSortingGroupOrder(0)); }
// Unlike sortingOrder, this value is not cut to 16 bits here: 40000 is passed on as 40000. A
// negative order crosses as its unsigned equivalent, so -5 becomes 4294967291.
void Renderer_set_sortingGroupOrder(ManagedObjectPtr self, int32_t order) { RendererSelf(self).SetSortingGroupOrder(0, uint32_t(order)); }

// ---- static batches and the rendering transform ----
ManagedObjectPtr Renderer_get_staticBatchRootTransform(ManagedObjectPtr self) { return WrapInstanceID(RendererSelf(self).GetStaticBatchRoot()); }
void Renderer_set_staticBatchRootTransform(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    // The root is handed over as an instance id, not a pointer. A null transform gives id 0, which
    // is how the managed side clears the root.
    RendererSelf(self).SetStaticBatchRoot(WrapperInstanceID(transform));
}
int32_t Renderer_get_staticBatchIndex(ManagedObjectPtr self) { return RendererSelf(self).GetStaticBatchIndex(); }
// Passes both numbers in one call, so the pair is replaced together. The batch index and the
// membership test have getters only.
void Renderer_SetStaticBatchInfo(ManagedObjectPtr self, int32_t firstSubMesh, int32_t subMeshCount)
{
    RendererSelf(self).SetStaticBatchInfo(firstSubMesh, subMeshCount);
}
bool Renderer_get_isPartOfStaticBatch(ManagedObjectPtr self) { return RendererSelf(self).IsPartOfStaticBatch(); }
// The matrix is written through a pointer supplied by the caller, which must be valid because it
// is not tested. If the self check raises, nothing is written to it.
void Renderer_get_worldToLocalMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = RendererSelf(self).GetWorldToLocalMatrix(); }
void Renderer_get_localToWorldMatrix(ManagedObjectPtr self, Matrix4x4f* out) { *out = RendererSelf(self).GetLocalToWorldMatrix(); }

// ---- probes ----
ManagedObjectPtr Renderer_get_probeAnchor(ManagedObjectPtr self) { return WrapInstanceID(RendererSelf(self).GetRendererData().probeAnchor); }
// Writing goes through the renderer's setter, although the getter reads the field straight from
// the renderer data. Null is passed as id 0.
void Renderer_set_probeAnchor(ManagedObjectPtr self, ManagedObjectPtr transform) { RendererSelf(self).SetProbeAnchor(WrapperInstanceID(transform)); }
ManagedObjectPtr Renderer_get_lightProbeProxyVolumeOverride(ManagedObjectPtr self)
{
    // The field holds an instance id, so a managed wrapper is obtained from it on each read.
    return WrapInstanceID(RendererSelf(self).GetRendererData().lightProbeVolumeOverride);
}
void Renderer_set_lightProbeProxyVolumeOverride(ManagedObjectPtr self, ManagedObjectPtr gameObject)
{
    // Only the id crosses to the renderer, and this layer does not check what kind of object it
    // belongs to.
    RendererSelf(self).SetLightProbeVolumeOverride(WrapperInstanceID(gameObject));
}

// ---- lightmaps: 0 the static record, 1 the realtime one ----
int32_t Renderer_GetLightmapIndex(ManagedObjectPtr self, int32_t which) { return RendererSelf(self).GetLightmapIndexInt(which); }
// The value comes before the record selector. Both are int32_t, so a swapped pair would compile
// and write the wrong index to the wrong record.
void Renderer_SetLightmapIndex(ManagedObjectPtr self, int32_t value, int32_t which) { RendererSelf(self).SetLightmapIndex(value, which); }
// Here the selector precedes the output pointer, while the setter below takes the vector first and
// the selector last.
void Renderer_GetLightmapST(ManagedObjectPtr self, int32_t which, Vector4f* out) { *out = RendererSelf(self).GetLightmapScaleOffset(which); }
// Accepts either record and gives no warning for static batches; Renderer_SetStaticLightmapST is
// the variant that does.
void Renderer_SetLightmapST(ManagedObjectPtr self, const Vector4f* scaleOffset, int32_t which) { RendererSelf(self).SetLightmapST(*scaleOffset, which); }

// A static batch has the scale and offset burnt into its UVs: stored all the same.
void Renderer_SetStaticLightmapST(ManagedObjectPtr self, const Vector4f* scaleOffset)
{
    Renderer& renderer = RendererSelf(self);
    // Only warns and does not return, so the store below happens for batched and unbatched
    // renderers alike. The instance id goes with the message, which ties the log entry to this
    // renderer as well as naming it.
    if (renderer.IsPartOfStaticBatch())
        LogMessage(FormatString("The renderer %s is a part of a static batch. Setting the lightmap scale and offset will not affect the "
                                "rendering. The scale and offset is already burnt into the lightmapping UVs in the static batch.",
                       renderer.GetName())
                       .c_str(),
            0, "", __LINE__, kRendererBindingLogWarning, renderer.GetInstanceID());
    // Index 0 selects the static record, so this call leaves the realtime one alone.
    renderer.SetLightmapST(*scaleOffset, 0);
}
} // namespace

// Pairs each managed method name with its native function. The names are plain text, so the
// compiler cannot catch a misspelling or a getter paired with a setter's name; a renamed or added
// call needs its entry here changed as well.
void RegisterRendererNewerCalls()
{
    // The names ending in _Injected belong to the calls that pass a struct by pointer: the bounds,
    // the two matrices and the lightmap scale and offset. The native functions leave that suffix
    // out, so the two names differ here on purpose.
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_bounds_Injected", Fn(Renderer_get_bounds));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetStaticLightmapST_Injected", Fn(Renderer_SetStaticLightmapST));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetMaterial", Fn(Renderer_GetMaterial));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetSharedMaterial", Fn(Renderer_GetSharedMaterial));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetMaterialArray", Fn(Renderer_GetMaterialArray));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetSharedMaterialArray", Fn(Renderer_GetSharedMaterialArray));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetMaterial", Fn(Renderer_SetMaterial));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetMaterialArrayImpl", Fn(Renderer_SetMaterialArrayImpl));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_enabled", Fn(Renderer_get_enabled));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_enabled", Fn(Renderer_set_enabled));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_isVisible", Fn(Renderer_get_isVisible));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_shadowCastingMode", Fn(Renderer_get_shadowCastingMode));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_shadowCastingMode", Fn(Renderer_set_shadowCastingMode));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_receiveShadows", Fn(Renderer_get_receiveShadows));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_receiveShadows", Fn(Renderer_set_receiveShadows));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_motionVectorGenerationMode", Fn(Renderer_get_motionVectorGenerationMode));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_motionVectorGenerationMode", Fn(Renderer_set_motionVectorGenerationMode));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_lightProbeUsage", Fn(Renderer_get_lightProbeUsage));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_lightProbeUsage", Fn(Renderer_set_lightProbeUsage));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_reflectionProbeUsage", Fn(Renderer_get_reflectionProbeUsage));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_reflectionProbeUsage", Fn(Renderer_set_reflectionProbeUsage));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_sortingLayerID", Fn(Renderer_get_sortingLayerID));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_sortingLayerID", Fn(Renderer_set_sortingLayerID));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_sortingLayerName", Fn(Renderer_get_sortingLayerName));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_sortingLayerName", Fn(Renderer_set_sortingLayerName));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_sortingOrder", Fn(Renderer_get_sortingOrder));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_sortingOrder", Fn(Renderer_set_sortingOrder));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_sortingGroupID", Fn(Renderer_get_sortingGroupID));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_sortingGroupID", Fn(Renderer_set_sortingGroupID));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_sortingGroupOrder", Fn(Renderer_get_sortingGroupOrder));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_sortingGroupOrder", Fn(Renderer_set_sortingGroupOrder));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_allowOcclusionWhenDynamic", Fn(Renderer_get_allowOcclusionWhenDynamic));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_allowOcclusionWhenDynamic", Fn(Renderer_set_allowOcclusionWhenDynamic));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_staticBatchRootTransform", Fn(Renderer_get_staticBatchRootTransform));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_staticBatchRootTransform", Fn(Renderer_set_staticBatchRootTransform));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_staticBatchIndex", Fn(Renderer_get_staticBatchIndex));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetStaticBatchInfo", Fn(Renderer_SetStaticBatchInfo));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_isPartOfStaticBatch", Fn(Renderer_get_isPartOfStaticBatch));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_worldToLocalMatrix_Injected", Fn(Renderer_get_worldToLocalMatrix));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_localToWorldMatrix_Injected", Fn(Renderer_get_localToWorldMatrix));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::get_probeAnchor", Fn(Renderer_get_probeAnchor));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::set_probeAnchor", Fn(Renderer_set_probeAnchor));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetLightmapIndex", Fn(Renderer_GetLightmapIndex));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetLightmapIndex", Fn(Renderer_SetLightmapIndex));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::GetLightmapST_Injected", Fn(Renderer_GetLightmapST));
    scripting::RegisterInternalCall("QuarnEngine.Renderer::SetLightmapST_Injected", Fn(Renderer_SetLightmapST));
    scripting::RegisterInternalCall(
        "QuarnEngine.Renderer::get_lightProbeProxyVolumeOverride", Fn(Renderer_get_lightProbeProxyVolumeOverride));
    scripting::RegisterInternalCall(
        "QuarnEngine.Renderer::set_lightProbeProxyVolumeOverride", Fn(Renderer_set_lightProbeProxyVolumeOverride));
}

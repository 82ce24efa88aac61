// The native side of QuarnEngine.Canvas, QuarnEngine.CanvasGroup,
// QuarnEngine.CanvasRenderer, QuarnEngine.RectTransformUtility and
// QuarnEngine.UISystemProfilerApi. Instance calls on a null or detached receiver raise
// System.NullReferenceException with an empty message before anything else happens;
// null object arguments pass on as none. Main thread.
#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Modules/ui/PixelSnapping.h"
#include "Modules/ui/UIModule.h"
#include "Modules/ui/UIVertexStreams.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <cstddef>
#include <cstdint>

using namespace binding;

namespace
{

namespace CanvasCalls
{
// Resolves the managed receiver to its native Canvas. The instance calls in this namespace go
// through it before they touch anything else, so a bad receiver is what gets reported, whatever
// the other arguments are.
Canvas& C(ManagedObjectPtr self)
{
    return Self<Canvas>(self);
}
// A static call on the script side, so there is no receiver to resolve. The trailing underscore
// keeps the name apart from the global function it calls; without it the inner call would find
// this function and recurse.
ManagedObjectPtr GetDefaultCanvasMaterial_() { return Wrap(GetDefaultCanvasMaterial()); }
ManagedObjectPtr GetETC1SupportedCanvasMaterial_() { return Wrap(GetETC1CanvasMaterial()); }
// The mode crosses the boundary as a plain int32_t, as the additional shader channels do, and
// reaches the canvas exactly as the script gave it.
int32_t get_renderMode(ManagedObjectPtr self) { return C(self).GetRenderMode(); }
void set_renderMode(ManagedObjectPtr self, int32_t mode) { C(self).SetRenderMode(mode); }
// ManagedBool is handled as a number on this side: results are written as 1 or 0, and the setters
// test with != 0, so a nonzero value other than 1 still counts as true.
ManagedBool get_isRootCanvas(ManagedObjectPtr self) { return C(self).IsRootCanvas() ? 1 : 0; }
ManagedObjectPtr get_rootCanvas(ManagedObjectPtr self) { return Wrap(C(self).GetRootCanvas()); }
ManagedObjectPtr get_worldCamera(ManagedObjectPtr self) { return Wrap(C(self).GetWorldCamera()); }
void set_worldCamera(ManagedObjectPtr self, ManagedObjectPtr camera)
{
    // The receiver is resolved in a statement of its own, ahead of the argument's conversion. That
    // fixes the order: with a null canvas the call ends before the camera is looked at. The other
    // setters that take objects, strings or struct pointers follow the same pattern.
    Canvas& canvas = C(self);
    canvas.SetWorldCamera(NativeOrNull<Camera>(camera));
}
float get_planeDistance(ManagedObjectPtr self) { return C(self).GetPlaneDistance(); }
void set_planeDistance(ManagedObjectPtr self, float value) { C(self).SetPlaneDistance(value); }
float get_scaleFactor(ManagedObjectPtr self) { return C(self).GetScaleFactor(); }
void set_scaleFactor(ManagedObjectPtr self, float value) { C(self).SetScaleFactor(value); }
float get_referencePixelsPerUnit(ManagedObjectPtr self) { return C(self).GetReferencePixelsPerUnit(); }
void set_referencePixelsPerUnit(ManagedObjectPtr self, float value) { C(self).SetReferencePixelsPerUnit(value); }
ManagedBool get_pixelPerfect(ManagedObjectPtr self) { return C(self).GetPixelPerfect() ? 1 : 0; }
void set_pixelPerfect(ManagedObjectPtr self, ManagedBool value) { C(self).SetPixelPerfect(value != 0); }
ManagedBool get_overridePixelPerfect(ManagedObjectPtr self) { return C(self).GetOverridePixelPerfect() ? 1 : 0; }
void set_overridePixelPerfect(ManagedObjectPtr self, ManagedBool value) { C(self).SetOverridePixelPerfect(value != 0); }
ManagedBool get_overrideSorting(ManagedObjectPtr self) { return C(self).GetOverrideSorting() ? 1 : 0; }
void set_overrideSorting(ManagedObjectPtr self, ManagedBool value) { C(self).SetOverrideSorting(value != 0); }
int32_t get_sortingOrder(ManagedObjectPtr self) { return C(self).GetSortingOrder(); }
void set_sortingOrder(ManagedObjectPtr self, int32_t value) { C(self).SetSortingOrder(value); }
int32_t get_sortingLayerID(ManagedObjectPtr self) { return C(self).GetSortingLayerID(); }
void set_sortingLayerID(ManagedObjectPtr self, int32_t value) { C(self).SetSortingLayerID(value); }
// The native name is converted to a managed string on each read; nothing is kept here between
// calls.
ManagedStringPtr get_sortingLayerName(ManagedObjectPtr self) { return scripting::CreateStringFromEngineString(C(self).GetSortingLayerName()); }
void set_sortingLayerName(ManagedObjectPtr self, ManagedStringPtr name)
{
    Canvas& canvas = C(self);
    EngineString text;
    // A null name skips the conversion and leaves text as constructed. The setter below still
    // runs, so passing null sets an empty name instead of being ignored.
    if (name != nullptr)
        scripting::ConvertStringToUTF8Into(text, name);
    canvas.SetSortingLayerName(text);
}
// Read-only for scripts: the table below has a getter for this value and no setter.
int32_t get_cachedSortingLayerValue(ManagedObjectPtr self) { return C(self).GetCachedSortingLayerValue(); }
int32_t get_targetDisplay(ManagedObjectPtr self) { return C(self).GetTargetDisplay(); }
void set_targetDisplay(ManagedObjectPtr self, int32_t value) { C(self).SetTargetDisplay(value); }
// Two script properties with similar names lead to different native accessors: this pair carries
// the float form, the sortingGridNormalizedSize pair below the integer form. Keep them apart when
// editing the table, since the compiler would not notice swapped rows.
float get_normalizedSortingGridSize(ManagedObjectPtr self) { return C(self).GetNormalizedSortingGridSize(); }
void set_normalizedSortingGridSize(ManagedObjectPtr self, float value) { C(self).SetNormalizedSortingGridSize(value); }
int32_t get_sortingGridNormalizedSize(ManagedObjectPtr self) { return C(self).GetSortingGridSizeInteger(); }
void set_sortingGridNormalizedSize(ManagedObjectPtr self, int32_t value) { C(self).SetSortingGridSizeInteger(value); }
int32_t get_additionalShaderChannels(ManagedObjectPtr self) { return C(self).GetAdditionalShaderChannels(); }
void set_additionalShaderChannels(ManagedObjectPtr self, int32_t value) { C(self).SetAdditionalShaderChannels(value); }
// The rectangle goes back through a pointer from the caller instead of a return value. When the
// receiver is bad, nothing is written to it.
void INTERNAL_get_pixelRect(ManagedObjectPtr self, Rectf* out) { *out = C(self).GetPixelRect(); }
int32_t get_renderOrder(ManagedObjectPtr self)
{
    // Resolved before the registry is fetched, so a null receiver raises even when there is no
    // registry. With a good receiver and no registry the order is 0.
    Canvas& canvas = C(self);
    CanvasRegistry* registry = GetCanvasRegistry();
    return registry != nullptr ? registry->GetRootCanvasIndex(&canvas) : 0;
}
// The three profiler calls are bound but do nothing; their arguments are unnamed and dropped.
// Their rows must stay in the table so that a script calling them finds a function.
void BeginSample(int32_t) {}
void EndSample(int32_t) {}
void AddMarker(ManagedStringPtr, ManagedObjectPtr) {}

// Pairs each managed method's full name with its native function. The names are plain strings, so
// a misspelt one or a signature that differs from the managed declaration compiles without
// complaint. The default material and the default text material share one function, so scripts get
// the same material from both.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.Canvas::GetDefaultCanvasMaterial", Fn(GetDefaultCanvasMaterial_)},
    {"QuarnEngine.Canvas::GetDefaultCanvasTextMaterial", Fn(GetDefaultCanvasMaterial_)},
    {"QuarnEngine.Canvas::GetETC1SupportedCanvasMaterial", Fn(GetETC1SupportedCanvasMaterial_)},
    {"QuarnEngine.Canvas::get_renderMode", Fn(get_renderMode)},
    {"QuarnEngine.Canvas::set_renderMode", Fn(set_renderMode)},
    {"QuarnEngine.Canvas::get_isRootCanvas", Fn(get_isRootCanvas)},
    {"QuarnEngine.Canvas::get_rootCanvas", Fn(get_rootCanvas)},
    {"QuarnEngine.Canvas::get_worldCamera", Fn(get_worldCamera)},
    {"QuarnEngine.Canvas::set_worldCamera", Fn(set_worldCamera)},
    {"QuarnEngine.Canvas::get_planeDistance", Fn(get_planeDistance)},
    {"QuarnEngine.Canvas::set_planeDistance", Fn(set_planeDistance)},
    {"QuarnEngine.Canvas::get_scaleFactor", Fn(get_scaleFactor)},
    {"QuarnEngine.Canvas::set_scaleFactor", Fn(set_scaleFactor)},
    {"QuarnEngine.Canvas::get_referencePixelsPerUnit", Fn(get_referencePixelsPerUnit)},
    {"QuarnEngine.Canvas::set_referencePixelsPerUnit", Fn(set_referencePixelsPerUnit)},
    {"QuarnEngine.Canvas::get_pixelPerfect", Fn(get_pixelPerfect)},
    {"QuarnEngine.Canvas::set_pixelPerfect", Fn(set_pixelPerfect)},
    {"QuarnEngine.Canvas::get_overridePixelPerfect", Fn(get_overridePixelPerfect)},
    {"QuarnEngine.Canvas::set_overridePixelPerfect", Fn(set_overridePixelPerfect)},
    {"QuarnEngine.Canvas::get_overrideSorting", Fn(get_overrideSorting)},
    {"QuarnEngine.Canvas::set_overrideSorting", Fn(set_overrideSorting)},
    {"QuarnEngine.Canvas::get_sortingOrder", Fn(get_sortingOrder)},
    {"QuarnEngine.Canvas::set_sortingOrder", Fn(set_sortingOrder)},
    {"QuarnEngine.Canvas::get_sortingLayerID", Fn(get_sortingLayerID)},
    {"QuarnEngine.Canvas::set_sortingLayerID", Fn(set_sortingLayerID)},
    {"QuarnEngine.Canvas::get_sortingLayerName", Fn(get_sortingLayerName)},
    {"QuarnEngine.Canvas::set_sortingLayerName", Fn(set_sortingLayerName)},
    {"QuarnEngine.Canvas::get_cachedSortingLayerValue", Fn(get_cachedSortingLayerValue)},
    {"QuarnEngine.Canvas::get_targetDisplay", Fn(get_targetDisplay)},
    {"QuarnEngine.Canvas::set_targetDisplay", Fn(set_targetDisplay)},
    {"QuarnEngine.Canvas::get_normalizedSortingGridSize", Fn(get_normalizedSortingGridSize)},
    {"QuarnEngine.Canvas::set_normalizedSortingGridSize", Fn(set_normalizedSortingGridSize)},
    {"QuarnEngine.Canvas::get_sortingGridNormalizedSize", Fn(get_sortingGridNormalizedSize)},
    {"QuarnEngine.Canvas::set_sortingGridNormalizedSize", Fn(set_sortingGridNormalizedSize)},
    {"QuarnEngine.Canvas::get_additionalShaderChannels", Fn(get_additionalShaderChannels)},
    {"QuarnEngine.Canvas::set_additionalShaderChannels", Fn(set_additionalShaderChannels)},
    {"QuarnEngine.Canvas::INTERNAL_get_pixelRect", Fn(INTERNAL_get_pixelRect)},
    {"QuarnEngine.Canvas::get_renderOrder", Fn(get_renderOrder)},
    {"QuarnEngine.UISystemProfilerApi::BeginSample", Fn(BeginSample)},
    {"QuarnEngine.UISystemProfilerApi::EndSample", Fn(EndSample)},
    {"QuarnEngine.UISystemProfilerApi::AddMarker", Fn(AddMarker)},
};
} // namespace CanvasCalls

namespace CanvasGroupCalls
{
// The CanvasGroup counterpart of the receiver lookup above, with the same rule: each call in this
// namespace resolves its receiver through it.
CanvasGroup& G(ManagedObjectPtr self)
{
    return Self<CanvasGroup>(self);
}
// Alpha is passed in both directions unchanged; no range is applied in this layer.
float get_alpha(ManagedObjectPtr self) { return G(self).GetAlpha(); }
void set_alpha(ManagedObjectPtr self, float value) { G(self).SetAlpha(value); }
ManagedBool get_interactable(ManagedObjectPtr self) { return G(self).GetInteractable() ? 1 : 0; }
void set_interactable(ManagedObjectPtr self, ManagedBool value) { G(self).SetInteractable(value != 0); }
ManagedBool get_blocksRaycasts(ManagedObjectPtr self) { return G(self).GetBlocksRaycasts() ? 1 : 0; }
void set_blocksRaycasts(ManagedObjectPtr self, ManagedBool value) { G(self).SetBlocksRaycasts(value != 0); }
ManagedBool get_ignoreParentGroups(ManagedObjectPtr self) { return G(self).GetIgnoreParentGroups() ? 1 : 0; }
void set_ignoreParentGroups(ManagedObjectPtr self, ManagedBool value) { G(self).SetIgnoreParentGroups(value != 0); }

// Getters and setters are separate rows, so a new read-write property needs two functions above
// and two rows here.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.CanvasGroup::get_alpha", Fn(get_alpha)},
    {"QuarnEngine.CanvasGroup::set_alpha", Fn(set_alpha)},
    {"QuarnEngine.CanvasGroup::get_interactable", Fn(get_interactable)},
    {"QuarnEngine.CanvasGroup::set_interactable", Fn(set_interactable)},
    {"QuarnEngine.CanvasGroup::get_blocksRaycasts", Fn(get_blocksRaycasts)},
    {"QuarnEngine.CanvasGroup::set_blocksRaycasts", Fn(set_blocksRaycasts)},
    {"QuarnEngine.CanvasGroup::get_ignoreParentGroups", Fn(get_ignoreParentGroups)},
    {"QuarnEngine.CanvasGroup::set_ignoreParentGroups", Fn(set_ignoreParentGroups)},
};
} // namespace CanvasGroupCalls

namespace CanvasRendererCalls
{
// Resolves the receiver for the renderer calls. The stream conversions further down take only
// lists and do not use it.
CanvasRenderer& R(ManagedObjectPtr self)
{
    return Self<CanvasRenderer>(self);
}
// Neither isMask call looks at its receiver: the getter answers false and the setter drops the
// value, so a script that sets it to true still reads false.
ManagedBool get_isMask(ManagedObjectPtr) { return 0; }
void set_isMask(ManagedObjectPtr, ManagedBool) {}
// The colour arrives by address, as struct arguments do in these tables, and is read only after
// the receiver has been resolved.
void INTERNAL_CALL_SetColor(ManagedObjectPtr self, const ColorRGBA* color)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetColor(*color);
}
void INTERNAL_CALL_GetColor(ManagedObjectPtr self, ColorRGBA* out) { *out = R(self).GetColor(); }
// Alpha has no storage of its own here: it is the a component of the renderer's colour, so
// SetColor changes what this returns.
float GetAlpha(ManagedObjectPtr self) { return R(self).GetColor().a; }
void SetAlpha(ManagedObjectPtr self, float alpha)
{
    CanvasRenderer& renderer = R(self);
    // Reads the whole colour, replaces one component and writes it back, so red, green and blue
    // survive. A colour of (1, 0.5, 0, 1) with alpha 0.25 becomes (1, 0.5, 0, 0.25).
    ColorRGBA color = renderer.GetColor();
    color.a = alpha;
    renderer.SetColor(color);
}
ManagedBool get_cull(ManagedObjectPtr self) { return R(self).GetCull() ? 1 : 0; }
void set_cull(ManagedObjectPtr self, ManagedBool value) { R(self).SetCull(value != 0); }
ManagedBool get_hasRectClipping(ManagedObjectPtr self) { return R(self).HasRectClipping() ? 1 : 0; }
// Passing a rectangle is what turns clipping on; there is no separate flag to set.
// DisableRectClipping is the way to turn it off, not an empty rectangle.
void INTERNAL_CALL_EnableRectClipping(ManagedObjectPtr self, const Rectf* rect)
{
    CanvasRenderer& renderer = R(self);
    renderer.EnableRectClipping(*rect);
}
void DisableRectClipping(ManagedObjectPtr self) { R(self).DisableRectClipping(); }
ManagedBool get_hasPopInstruction(ManagedObjectPtr self) { return R(self).GetHasPopInstruction() ? 1 : 0; }
void set_hasPopInstruction(ManagedObjectPtr self, ManagedBool value) { R(self).SetHasPopInstruction(value != 0); }
int32_t get_materialCount(ManagedObjectPtr self) { return R(self).GetMaterialCount(); }
// A count is a size: a negative one is refused with the argument exception and
// changes nothing.
void set_materialCount(ManagedObjectPtr self, int32_t count)
{
    // Comes before the range test, so a null receiver with a negative count gives the null
    // reference exception, not the argument one.
    CanvasRenderer& renderer = R(self);
    // The raise does not come back, which is why no return follows it: SetMaterialCount is reached
    // only with counts of 0 or more. A count of 0 is accepted.
    if (count < 0)
        scripting::RaiseArgumentException("Material count cannot be negative (%d).", count);
    renderer.SetMaterialCount(count);
}
int32_t get_popMaterialCount(ManagedObjectPtr self) { return R(self).GetPopMaterialCount(); }
void set_popMaterialCount(ManagedObjectPtr self, int32_t count)
{
    CanvasRenderer& renderer = R(self);
    // The same rule as for the ordinary material count, with its own wording so that a script can
    // tell which of the two was refused.
    if (count < 0)
        scripting::RaiseArgumentException("Pop material count cannot be negative (%d).", count);
    renderer.SetPopMaterialCount(count);
}
// The managed order is material first, then index. The index is handed to the renderer as it came,
// and a null material is passed on as null, so the setter still runs for that slot.
void SetMaterial(ManagedObjectPtr self, ManagedObjectPtr material, int32_t index)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetMaterial(NativeOrNull<Material>(material), index);
}
// The native material is wrapped as a managed object before it goes back; the script never sees
// the native pointer.
ManagedObjectPtr GetMaterial(ManagedObjectPtr self, int32_t index) { return Wrap(R(self).GetMaterial(index)); }
// Pop materials are a list apart from the ordinary ones, with their own count; index 0 here and
// index 0 in SetMaterial name different slots.
void SetPopMaterial(ManagedObjectPtr self, ManagedObjectPtr material, int32_t index)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetPopMaterial(NativeOrNull<Material>(material), index);
}
ManagedObjectPtr GetPopMaterial(ManagedObjectPtr self, int32_t index) { return Wrap(R(self).GetPopMaterial(index)); }
// A null texture is not skipped: it reaches the renderer as a null pointer, and the same holds for
// the alpha texture and the mesh below.
void SetTexture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetTexture(NativeOrNull<Texture>(texture));
}
void SetAlphaTexture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetAlphaTexture(NativeOrNull<Texture>(texture));
}
void SetMesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    CanvasRenderer& renderer = R(self);
    renderer.SetMesh(NativeOrNull<Mesh>(mesh));
}
void Clear(ManagedObjectPtr self) { R(self).Clear(); }
ManagedBool get_hasMoved(ManagedObjectPtr self) { return R(self).HasMoved() ? 1 : 0; }
int32_t get_absoluteDepth(ManagedObjectPtr self) { return R(self).GetAbsoluteDepth(); }

// The vertex-stream conversions between separate channel lists and a list of UI
// vertices (76 bytes each: position, normal, colour, four uv sets, tangent).
ManagedClassPtr UIVertexClass()
{
    // The text-rendering module's class when it is loaded, else the UI module's.
    if (ManagedClassPtr text = scripting::FindClass("QuarnEngine.TextRenderingModule.dll", "QuarnEngine", "UIVertex"))
        return text;
    // Reached only when the first lookup finds nothing. The class has to be looked up by assembly,
    // because the list written with it needs the element type that the running scripts use.
    return scripting::FindClass("QuarnEngine.UIModule.dll", "QuarnEngine", "UIVertex");
}

// Looks up an element class in the core module by its bare name, such as Vector3 or Color32, for
// the lists that WriteList fills.
ManagedClassPtr CoreValueClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// Gives a direct pointer to the elements of a managed list, without copying, and their number in
// count. T must have the size and layout of the list's element, because addresses are worked out
// from sizeof(T). The pointer refers to the array the list holds now, so finish reading before
// that list is written.
template<class T>
const T* ListElements(ManagedObjectPtr list, int32_t& count)
{
    // Set first so that the early return for a null list leaves a count of 0 to go with the null
    // pointer.
    count = 0;
    if (list == nullptr)
        return nullptr;
    const ManagedListView view(list);
    count = view.Size();
    ManagedArrayPtr items = view.Items();
    // A list without an array or without elements is reported just like a null list: null pointer
    // and count 0. The vertex conversions then treat it as an empty stream.
    if (items == nullptr || count <= 0)
    {
        count = 0;
        return nullptr;
    }
    // The list's size and its array's length are stored separately. The smaller one wins, so a
    // size of 6 over an array of 4 yields 4 and reads stay inside the array.
    count = std::min(count, scripting::GetArrayLength(items));
    return static_cast<const T*>(scripting::GetArrayElementAddress(items, 0, int64_t(sizeof(T))));
}

// Replaces a managed list's contents with native values. It takes both dynamic_array and
// std::vector, since it needs only value_type, size and indexing. elementClass must describe the
// managed type whose layout is T.
template<class Values>
void WriteList(ManagedObjectPtr list, ManagedClassPtr elementClass, const Values& values)
{
    using T = typename Values::value_type;
    // A null list means the caller does not want this output, so it is skipped without an
    // exception.
    if (list == nullptr)
        return;
    FillManagedList(list, elementClass, sizeof(T), int32_t(values.size()), [&](ManagedArrayPtr array, int32_t i) {
        // Elements are copied as raw bytes, with sizeof(T) as both stride and length. That works
        // for plain value structs; a type holding managed references would not fit this path.
        memcpy(scripting::GetArrayElementAddress(array, i, int64_t(sizeof(T))), &values[size_t(i)], sizeof(T));
    });
}

// Every index is checked against every non-empty stream first: an index past a
// stream raises ArgumentOutOfRangeException and nothing is written (empty streams
// give zeros).
void CreateUIVertexStreamInternal(ManagedObjectPtr vertices, ManagedObjectPtr positions, ManagedObjectPtr colors, ManagedObjectPtr uv0s,
    ManagedObjectPtr uv1s, ManagedObjectPtr uv2s, ManagedObjectPtr uv3s, ManagedObjectPtr normals, ManagedObjectPtr tangents,
    ManagedObjectPtr indices)
{
    // Each ListElements call below returns the pointer and fills the matching count through its
    // reference, so the two belong together. A null or empty list leaves its stream empty, which
    // the build accepts.
    UIVertexStreamLists streams;
    streams.positions.values = ListElements<Vector3f>(positions, streams.positions.count);
    streams.colors.values = ListElements<ColorRGBA32>(colors, streams.colors.count);
    streams.uv0s.values = ListElements<Vector2f>(uv0s, streams.uv0s.count);
    streams.uv1s.values = ListElements<Vector2f>(uv1s, streams.uv1s.count);
    streams.uv2s.values = ListElements<Vector2f>(uv2s, streams.uv2s.count);
    streams.uv3s.values = ListElements<Vector2f>(uv3s, streams.uv3s.count);
    streams.normals.values = ListElements<Vector3f>(normals, streams.normals.count);
    streams.tangents.values = ListElements<Vector4f>(tangents, streams.tangents.count);
    // The index list is read like the channels; when it is null or empty the build succeeds with
    // no vertices.
    int32_t indexCount = 0;
    const int32_t* index = ListElements<int32_t>(indices, indexCount);
    // The vertices are gathered in native memory first. The managed list is written only at the
    // end, so a refused index leaves it as it was, and reading the channels is finished before any
    // managed list changes.
    dynamic_array<UIVertexRecord> out(kMemTempAlloc);
    UIVertexStreamIndexError error;
    // The message gives the bad value and its place in the index list. With four positions and
    // indices 0, 1, 7 it reads: Index 7 (at 2) is outside a vertex stream.
    if (!CreateUIVertexStream(streams, index, indexCount, out, error))
        scripting::RaiseExceptionFromName("System", "ArgumentOutOfRangeException", "Index %d (at %d) is outside a vertex stream.", error.index, error.at);
    // Reached only after a successful build. The class chosen must match the 76-byte record, as
    // the bytes are copied unchanged.
    WriteList(vertices, UIVertexClass(), out);
}

// The reverse of the build: one list per channel, each as long as the vertex list. No indices are
// involved here; SplitIndicesStreamsInternal produces them in a call of its own.
void SplitUIVertexStreamsInternal(ManagedObjectPtr vertices, ManagedObjectPtr positions, ManagedObjectPtr colors, ManagedObjectPtr uv0s,
    ManagedObjectPtr uv1s, ManagedObjectPtr uv2s, ManagedObjectPtr uv3s, ManagedObjectPtr normals, ManagedObjectPtr tangents)
{
    int32_t count = 0;
    // Steps through the managed array in records of 76 bytes, so vertex 2 begins 152 bytes after
    // vertex 0. A null vertex list gives a count of 0, and the output lists are then filled with
    // no elements.
    const UIVertexRecord* source = ListElements<UIVertexRecord>(vertices, count);
    UIVertexSplitStreams split;
    // Everything is copied into native lists before the first managed list is written, so the
    // writes below cannot disturb vertices that are still to be read.
    SplitUIVertexStream(source, count, split);
    // Each class name must agree with the element type of the vector beside it: Vector3f goes with
    // Vector3, ColorRGBA32 with Color32. The compiler does not check this pairing. Channels whose
    // list is null are left out by WriteList.
    WriteList(positions, CoreValueClass("Vector3"), split.positions);
    WriteList(normals, CoreValueClass("Vector3"), split.normals);
    WriteList(colors, CoreValueClass("Color32"), split.colors);
    WriteList(uv0s, CoreValueClass("Vector2"), split.uv0s);
    WriteList(uv1s, CoreValueClass("Vector2"), split.uv1s);
    WriteList(uv2s, CoreValueClass("Vector2"), split.uv2s);
    WriteList(uv3s, CoreValueClass("Vector2"), split.uv3s);
    WriteList(tangents, CoreValueClass("Vector4"), split.tangents);
}

// Produces the index list that goes with split channels. The split keeps one entry per vertex in
// order, so the indices simply count up: four vertices give 0, 1, 2, 3.
void SplitIndicesStreamsInternal(ManagedObjectPtr vertices, ManagedObjectPtr indices)
{
    // Only the count matters, so the element pointer is dropped. Going through ListElements gives
    // the same count as the split, including its limit to the array's length.
    int32_t count = 0;
    (void)ListElements<UIVertexRecord>(vertices, count);
    WriteList(indices, scripting::FindClass("mscorlib.dll", "System", "Int32"), SequentialUIVertexIndices(count));
}
// A receiver call like those above the stream functions, so it does raise for a null renderer.
int32_t get_relativeDepth(ManagedObjectPtr self) { return R(self).GetRelativeDepth(); }

// The three stream rows are static methods on the managed class, so their functions begin with the
// first list instead of a receiver. The isMask rows stay bound although their functions keep no
// state.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.CanvasRenderer::get_isMask", Fn(get_isMask)},
    {"QuarnEngine.CanvasRenderer::set_isMask", Fn(set_isMask)},
    {"QuarnEngine.CanvasRenderer::INTERNAL_CALL_SetColor", Fn(INTERNAL_CALL_SetColor)},
    {"QuarnEngine.CanvasRenderer::INTERNAL_CALL_GetColor", Fn(INTERNAL_CALL_GetColor)},
    {"QuarnEngine.CanvasRenderer::GetAlpha", Fn(GetAlpha)},
    {"QuarnEngine.CanvasRenderer::SetAlpha", Fn(SetAlpha)},
    {"QuarnEngine.CanvasRenderer::get_cull", Fn(get_cull)},
    {"QuarnEngine.CanvasRenderer::set_cull", Fn(set_cull)},
    {"QuarnEngine.CanvasRenderer::get_hasRectClipping", Fn(get_hasRectClipping)},
    {"QuarnEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping", Fn(INTERNAL_CALL_EnableRectClipping)},
    {"QuarnEngine.CanvasRenderer::DisableRectClipping", Fn(DisableRectClipping)},
    {"QuarnEngine.CanvasRenderer::get_hasPopInstruction", Fn(get_hasPopInstruction)},
    {"QuarnEngine.CanvasRenderer::set_hasPopInstruction", Fn(set_hasPopInstruction)},
    {"QuarnEngine.CanvasRenderer::get_materialCount", Fn(get_materialCount)},
    {"QuarnEngine.CanvasRenderer::set_materialCount", Fn(set_materialCount)},
    {"QuarnEngine.CanvasRenderer::get_popMaterialCount", Fn(get_popMaterialCount)},
    {"QuarnEngine.CanvasRenderer::set_popMaterialCount", Fn(set_popMaterialCount)},
    {"QuarnEngine.CanvasRenderer::SetMaterial", Fn(SetMaterial)},
    {"QuarnEngine.CanvasRenderer::GetMaterial", Fn(GetMaterial)},
    {"QuarnEngine.CanvasRenderer::SetPopMaterial", Fn(SetPopMaterial)},
    {"QuarnEngine.CanvasRenderer::GetPopMaterial", Fn(GetPopMaterial)},
    {"QuarnEngine.CanvasRenderer::SetTexture", Fn(SetTexture)},
    {"QuarnEngine.CanvasRenderer::SetAlphaTexture", Fn(SetAlphaTexture)},
    {"QuarnEngine.CanvasRenderer::SetMesh", Fn(SetMesh)},
    {"QuarnEngine.CanvasRenderer::Clear", Fn(Clear)},
    {"QuarnEngine.CanvasRenderer::get_hasMoved", Fn(get_hasMoved)},
    {"QuarnEngine.CanvasRenderer::get_absoluteDepth", Fn(get_absoluteDepth)},
    {"QuarnEngine.CanvasRenderer::get_relativeDepth", Fn(get_relativeDepth)},
    {"QuarnEngine.CanvasRenderer::CreateUIVertexStreamInternal", Fn(CreateUIVertexStreamInternal)},
    {"QuarnEngine.CanvasRenderer::SplitUIVertexStreamsInternal", Fn(SplitUIVertexStreamsInternal)},
    {"QuarnEngine.CanvasRenderer::SplitIndicesStreamsInternal", Fn(SplitIndicesStreamsInternal)},
};
} // namespace CanvasRendererCalls

namespace RectTransformUtilityCalls
{
// These utility calls are static, so there is no receiver check; each object argument may be null
// and is passed on that way. A null camera is meaningful here: it selects the test that takes the
// rectangle directly in screen coordinates.
ManagedBool INTERNAL_CALL_RectangleContainsScreenPoint(ManagedObjectPtr rect, const Vector2f* point, ManagedObjectPtr camera)
{
    return RectangleContainsScreenPoint(NativeOrNull<RectTransform>(rect), *point, NativeOrNull<Camera>(camera)) ? 1 : 0;
}
// The element is taken as a Transform, while the rectangle call below asks for a RectTransform,
// because only that has a rectangle to adjust. Both answers go back through out.
void INTERNAL_CALL_PixelAdjustPoint(const Vector2f* point, ManagedObjectPtr element, ManagedObjectPtr canvas, Vector2f* out)
{
    *out = PixelAdjustPoint(*point, NativeOrNull<Transform>(element), NativeOrNull<Canvas>(canvas));
}
void INTERNAL_CALL_PixelAdjustRect(ManagedObjectPtr rect, ManagedObjectPtr canvas, Rectf* out)
{
    *out = PixelAdjustRect(NativeOrNull<RectTransform>(rect), NativeOrNull<Canvas>(canvas));
}

// Keep the argument order of these functions in step with the managed declarations: the point
// comes first in one call and second in another, and no type check spans the two sides.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint", Fn(INTERNAL_CALL_RectangleContainsScreenPoint)},
    {"QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint", Fn(INTERNAL_CALL_PixelAdjustPoint)},
    {"QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", Fn(INTERNAL_CALL_PixelAdjustRect)},
};
} // namespace RectTransformUtilityCalls
} // namespace

// Run through the registerBindings callback that RegisterUIModule sets up, not called directly
// there. A new row in an existing table needs no change here, but a new table must be added to
// this list or its methods stay unbound.
void RegisterUIInternalCalls()
{
    // The four tables share the name kCalls and are told apart by their namespaces.
    RegisterTable(CanvasCalls::kCalls);
    RegisterTable(CanvasGroupCalls::kCalls);
    RegisterTable(CanvasRendererCalls::kCalls);
    RegisterTable(RectTransformUtilityCalls::kCalls);
}

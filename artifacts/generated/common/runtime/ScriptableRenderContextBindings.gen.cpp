// The native side of a scriptable pipeline's render loop: QuarnEngine.Experimental.
// Rendering.ScriptableRenderContext (recording draws, shadow draws, command buffer
// executions, camera set-up and render passes, and submitting them), CullResults,
// VisibleLight, VisibleReflectionProbe, ShaderPassName, DrawRendererSettings and
// RenderPassAttachment, and the user data of QuarnEngine.Playables.PlayableOutputHandle.
// Each of the four files has its own entry of the core table.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/ComputeBufferBinding_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/director/Playable.h"
#include "Modules/director/PlayableHandles.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/RenderPassAttachment.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// Lets a scriptable render pipeline cull, record rendering work and submit it from managed code. A
// cull writes the native results into the managed struct, fills its lists and hands the results to
// the context; later draws receive the same results as the first word of their renderer set. The
// recording calls add work to a ScriptableRenderContext, naming cameras by instance ID, and Submit
// comes after them. Render passes are packed into fixed-size commands that point to attachment
// objects, which scripts create and edit through their own calls. Accessors for the user data of
// playable outputs stand apart from this flow.
constexpr int32_t kRenderContextBindingLogError = 1;
// The limit for one kind of attachment. It keeps RenderContextBindingAttachments from writing past
// the arrays inside the render pass commands.
constexpr size_t kRenderContextBindingMaxAttachments = 8;

// The managed CullResults: the three lists first, then the native results twice.
struct RenderContextBindingCullResults
{
    // Each of the three lists may be null, in which case the cull skips it.
    ManagedObjectPtr visibleLights;
    ManagedObjectPtr visibleOffscreenVertexLights;
    ManagedObjectPtr visibleReflectionProbes;
    // A cull writes the same pointer here and to the field below, or null to both when it fails.
    CullResults* cullResults;
    CullResults* allocatedResults;
};
// Three references of 8 bytes put the first pointer at 24 and the second at 32. The numbers hold
// only for 8-byte pointers, and the build stops if a field is added, moved or resized in a way
// that shifts these two.
static_assert(offsetof(RenderContextBindingCullResults, cullResults) == 24 && offsetof(RenderContextBindingCullResults, allocatedResults) == 32,
    "the cull results are shared with scripts");

// The managed context arrives by address and its first field is the native pointer, hence the
// extra dereference. The render pass calls further down receive the native pointer itself and do
// not go through here.
ScriptableRenderContext& RenderContextBindingContext(void* const* context) { return *static_cast<ScriptableRenderContext*>(*context); }

// The camera argument of the recording calls: a null camera (or one whose object is
// gone) is recorded as camera 0, a command that does nothing at Submit, so the script
// goes on. Only the cull's parameters raise for a null camera.
int32_t RenderContextBindingCameraID(ManagedObjectPtr camera)
{
    const Camera* native = NativeOrNull<Camera>(camera);
    // The ID is recorded rather than the pointer, so a recorded command does not hold on to the
    // address of a camera that may be destroyed before Submit.
    return native != nullptr ? native->GetInstanceID() : 0;
}

// The renderer set's first word is its cull results.
CullResults* RenderContextBindingRendererSet(const void* filterResults)
{
    CullResults* results = nullptr;
    // Copying the bytes reads the pointer without having to declare the rest of the managed struct
    // or rely on its type.
    std::memcpy(&results, filterResults, sizeof(results));
    return results;
}

// ---- Binding file 1 ----
int32_t ShaderPassName_Init(ManagedStringPtr name)
{
    const MarshalledString text(name);
    // An empty name gives 0 without asking the tag table, so no tag is looked up for it.
    return text.size() == 0 ? 0 : GetShaderTagID(text.Get());
}

void DrawRendererSettings_InitializeSortSettings(ManagedObjectPtr camera, DrawRendererSortSettings* out)
{
    Camera& native = Self<Camera>(camera);
    // The whole struct is cleared first, so bytes that no line below sets, padding included, reach
    // the script as zeros.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->worldToCameraMatrix = native.GetWorldToCameraMatrix();
    // A camera without a GameObject or a Transform sorts from the world origin instead of failing.
    const Transform* transform = native.GetGameObjectPtr() != nullptr ? native.GetGameObjectPtr()->GetTransformPtr() : nullptr;
    out->cameraPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    const int32_t sortMode = native.GetTransparencySortMode();
    // Sort mode 1 forces the flag to 0 and mode 2 forces it to 1, whatever the camera is. With any
    // other mode the camera's own projection decides.
    out->orthographic = sortMode == 1 ? 0 : (sortMode == 2 ? 1 : (native.GetOrthographic() ? 1 : 0));
    out->previousVPMatrix = native.GetPreviousViewProjectionMatrix();
    // This is a local copy because the device conversion below changes the matrix in place.
    Matrix4x4f projection = native.GetNonJitteredProjectionMatrix();
    // Without a graphics device the projection is used unconverted, so the call still gives a
    // result.
    if (GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr)
    {
        // Both flags of the conversion come from this one capability, and exactly one of them is
        // true.
        const bool openGL = GetGraphicsCaps().usesOpenGLTextureCoords;
        device->CalculateDeviceProjectionMatrix(projection, openGL, !openGL);
    }
    // The projection stands on the left, so a point goes through the world-to-camera matrix first.
    // This has to follow the conversion, or the result would hold the unconverted projection.
    MultiplyMatrices4x4(projection, out->worldToCameraMatrix, out->nonJitteredVPMatrix);
}

void ScriptableRenderContext_Submit_Internal(void* const* context) { RenderContextBindingContext(context).Submit(); }

void ScriptableRenderContext_DrawRenderers_Internal(void* const* context, const void* filterResults,
    const DrawRendererSettings* settings, const DrawFilterSettings* filter)
{
    // The cull results are dug out of the renderer set anew for each draw, so the set must come
    // from a cull that succeeded.
    RenderContextBindingContext(context).DrawRenderers(RenderContextBindingRendererSet(filterResults), *settings, *filter);
}

void ScriptableRenderContext_DrawRenderers_StateBlock_Internal(void* const* context, const void* filterResults,
    const DrawRendererSettings* settings, const DrawFilterSettings* filter, const void* stateBlock)
{
    // The entry starts as zeros and only its state block is filled, which leaves its other fields
    // at zero.
    RenderStateEntry entry{};
    // The size comes from the native field, so the managed state block must have at least that
    // many bytes in the same layout.
    std::memcpy(entry.stateBlock, stateBlock, sizeof(entry.stateBlock));
    // The single block is passed as a list of one mapping. The entry lives only until this
    // function returns, so its address must not be kept.
    RenderContextBindingContext(context).DrawRenderers(RenderContextBindingRendererSet(filterResults), *settings, *filter, &entry, 1);
}

// The count is cut to the array: no mapping past its end is copied.
void ScriptableRenderContext_DrawRenderers_StateMap_Internal(void* const* context, const void* filterResults,
    const DrawRendererSettings* settings, const DrawFilterSettings* filter, ManagedArrayPtr mappings, int32_t count)
{
    const int32_t length = mappings != nullptr ? scripting::GetArrayLength(mappings) : 0;
    // With four mappings, a count of 10 becomes 4 and a count of -1 becomes 0. A null array has
    // length 0, so any count becomes 0.
    count = std::clamp(count, 0, length);
    // The address of element 0 is asked for only when something is to be read, because an empty
    // array has no such element.
    const auto* first =
        count != 0 ? static_cast<const RenderStateEntry*>(scripting::GetArrayElementAddress(mappings, 0, sizeof(RenderStateEntry))) : nullptr;
    RenderContextBindingContext(context).DrawRenderers(RenderContextBindingRendererSet(filterResults), *settings, *filter, first, size_t(count));
}

void ScriptableRenderContext_DrawShadows_Internal(void* const* context, const DrawShadowsSettings* settings)
{
    RenderContextBindingContext(context).DrawShadows(*settings);
}

void ScriptableRenderContext_ExecuteCommandBuffer_Internal(void* const* context, ManagedObjectPtr buffer)
{
    RenderContextBindingContext(context).ExecuteCommandBuffer(HandleSelf<CommandBuffer>(buffer));
}

void ScriptableRenderContext_ExecuteCommandBufferAsync_Internal(void* const* context, ManagedObjectPtr buffer, int32_t queue)
{
    // The queue number goes to the context as the script gave it; no range is checked here.
    RenderContextBindingContext(context).ExecuteCommandBufferAsync(HandleSelf<CommandBuffer>(buffer), queue);
}

void ScriptableRenderContext_SetupCameraProperties_Internal(void* const* context, ManagedObjectPtr camera, bool stereo)
{
    RenderContextBindingContext(context).SetupCameraProperties(RenderContextBindingCameraID(camera), stereo);
}

void ScriptableRenderContext_StereoEndRender_Internal(void* const* context, ManagedObjectPtr camera)
{
    RenderContextBindingContext(context).StereoEndRender(RenderContextBindingCameraID(camera));
}

void ScriptableRenderContext_StartMultiEye_Internal(void* const* context, ManagedObjectPtr camera)
{
    RenderContextBindingContext(context).StartMultiEye(RenderContextBindingCameraID(camera));
}

void ScriptableRenderContext_StopMultiEye_Internal(void* const* context, ManagedObjectPtr camera)
{
    RenderContextBindingContext(context).StopMultiEye(RenderContextBindingCameraID(camera));
}

void ScriptableRenderContext_DrawSkybox_Internal(void* const* context, ManagedObjectPtr camera)
{
    RenderContextBindingContext(context).DrawSkybox(RenderContextBindingCameraID(camera));
}

// Objects of the table only: nothing is loaded for a lookup.
ManagedObjectPtr RenderContextBindingObjectInMemory(int32_t instanceID)
{
    // ID 0 stands for no object and skips the table. An ID whose object is not in memory gives
    // null as well, so scripts must expect null for both.
    Object* object = instanceID != 0 ? FindInstanceIDInTable(instanceID) : nullptr;
    return object != nullptr ? Wrap(object) : nullptr;
}

// This call and the two probe calls below share one lookup, and it does not check the kind of
// object: the ID alone decides what comes back.
ManagedObjectPtr VisibleLight_GetLightObject(int32_t instanceID) { return RenderContextBindingObjectInMemory(instanceID); }
ManagedObjectPtr VisibleReflectionProbe_GetTextureObject(int32_t instanceID) { return RenderContextBindingObjectInMemory(instanceID); }
ManagedObjectPtr VisibleReflectionProbe_GetReflectionProbeObject(int32_t instanceID) { return RenderContextBindingObjectInMemory(instanceID); }

bool CullResults_GetCullingParameters_Internal(ManagedObjectPtr camera, bool stereoAware, ScriptableCullingParameters* out)
{
    // The parameters written here are the input of Internal_Cull, and the result tells the script
    // what the camera answered.
    return Self<Camera>(camera).GetCullingParameters(stereoAware, *out);
}

ManagedClassPtr RenderContextBindingClass(const char* name)
{
    // Both list fills use this to name the element class of the managed array they write to.
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine.Experimental.Rendering", name);
}

void RenderContextBindingFillLights(ManagedObjectPtr list, const CullResults& results, int32_t which)
{
    // A script that passes no list skips the work of gathering these lights altogether.
    if (list == nullptr)
        return;
    dynamic_array<ScriptVisibleLight> lights(kMemTempAlloc);
    // The selector is 0 for the visible lights and 1 for the offscreen vertex lights, as
    // Internal_Cull passes it.
    results.FillVisibleLightLists(which, lights);
    FillManagedList(list, RenderContextBindingClass("VisibleLight"), sizeof(ScriptVisibleLight), int32_t(lights.size()),
        [&](ManagedArrayPtr array, int32_t i) {
            // Elements are copied as raw bytes with the native size as stride, so
            // ScriptVisibleLight must match the managed VisibleLight field by field. A field
            // changed on one side alone would garble the values that scripts read.
            std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(ScriptVisibleLight)), &lights[size_t(i)], sizeof(ScriptVisibleLight));
        });
}

void RenderContextBindingFillProbes(ManagedObjectPtr list, const ScriptableCullingParameters& parameters, const CullResults& results)
{
    if (list == nullptr)
        return;
    dynamic_array<ScriptVisibleReflectionProbe> probes(kMemTempAlloc);
    // Unlike the lights, the probes need the culling parameters besides the results, which is why
    // this function takes both.
    results.FillVisibleReflectionProbes(parameters, probes);
    FillManagedList(list, RenderContextBindingClass("VisibleReflectionProbe"), sizeof(ScriptVisibleReflectionProbe), int32_t(probes.size()),
        [&](ManagedArrayPtr array, int32_t i) {
            std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(ScriptVisibleReflectionProbe)), &probes[size_t(i)],
                sizeof(ScriptVisibleReflectionProbe));
        });
}

// Parameters the cull refuses store null results and leave the three lists as they were.
void CullResults_Internal_Cull(const ScriptableCullingParameters* parameters, void* const* context, RenderContextBindingCullResults* out)
{
    CullResults* results = CullResults::Cull(RenderContextBindingContext(context), *parameters);
    // Both pointers are written before the null test, so a failed cull also replaces those left in
    // the struct by an earlier one.
    out->cullResults = results;
    out->allocatedResults = results;
    if (results == nullptr)
        return;
    RenderContextBindingFillLights(out->visibleLights, *results, 0);
    RenderContextBindingFillLights(out->visibleOffscreenVertexLights, *results, 1);
    RenderContextBindingFillProbes(out->visibleReflectionProbes, *parameters, *results);
    // The context receives the results only after a successful cull, and only once the lists have
    // been read from them.
    RenderContextBindingContext(context).AddCullResults(results);
}

bool CullResults_GetShadowCasterBounds(CullResults* results, int32_t lightIndex, AABB* out)
{
    return results->GetShadowCasterBounds(lightIndex, *out);
}

int32_t CullResults_GetLightIndicesCount(CullResults* results) { return results->GetLightIndicesCount(); }

// The buffer goes through ComputeBufferOrNull, so a missing one reaches the results as null and is
// not refused here.
void CullResults_FillLightIndices(CullResults* results, ManagedObjectPtr buffer) { results->FillLightIndices(ComputeBufferOrNull(buffer)); }

ManagedArrayPtr CullResults_GetLightIndexMap(CullResults* results)
{
    dynamic_array<int32_t> map(kMemTempAlloc);
    results->GetLightIndexMap(map);
    const int32_t count = int32_t(map.size());
    // The array is created even for an empty map, so the script gets an array of length 0 rather
    // than null.
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32), sizeof(int32_t), count);
    // The guard is needed because an empty array has no element 0 whose address could be taken.
    if (count != 0)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(int32_t)), map.data(), size_t(count) * sizeof(int32_t));
    return array;
}

// The map holds one entry per visible light: the renumbering of the per-object lists reads
// the entry of every visible light, and the map read back has that length. So the first
// entries of a longer array are taken, and a shorter array, which cannot give an entry to
// every light, is refused with an error and changes nothing (rather than reading past its
// end or keeping a map some lights have no entry in).
void CullResults_SetLightIndexMap(CullResults* results, ManagedArrayPtr values)
{
    // A null array is treated like an empty one. With three visible lights, five entries are
    // accepted and the first three used, while two entries are refused.
    const int32_t count = values != nullptr ? scripting::GetArrayLength(values) : 0;
    const int32_t* data = count != 0 ? static_cast<const int32_t*>(scripting::GetArrayElementAddress(values, 0, sizeof(int32_t))) : nullptr;
    // The refusal is logged and not raised, so the script goes on with the map it had before.
    if (!results->SetLightIndexMap(data, count))
        LogMessage("The light index map needs one entry per visible light.", 0, "", __LINE__, kRenderContextBindingLogError);
}

bool CullResults_ComputeSpotShadowMatricesAndCullingPrimitives(
    CullResults* results, int32_t lightIndex, Matrix4x4f* view, Matrix4x4f* projection, ShadowSplitData* split)
{
    return results->ComputeSpotShadowMatricesAndCullingPrimitives(lightIndex, *view, *projection, *split);
}

bool CullResults_ComputePointShadowMatricesAndCullingPrimitives(CullResults* results, int32_t lightIndex, int32_t face,
    float fieldOfViewBias, Matrix4x4f* view, Matrix4x4f* projection, ShadowSplitData* split)
{
    // The bias comes before the output pointers in the managed signature but last in the native
    // call. Take care with the order when either side changes.
    return results->ComputePointShadowMatricesAndCullingPrimitives(lightIndex, face, *view, *projection, *split, fieldOfViewBias);
}

bool CullResults_ComputeDirectionalShadowMatricesAndCullingPrimitives(CullResults* results, int32_t lightIndex, int32_t splitIndex,
    int32_t splitCount, const Vector3f* splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f* view, Matrix4x4f* projection,
    ShadowSplitData* split)
{
    // The split ratio is a struct and therefore arrives by pointer; it is read here and passed on
    // by value or reference, never as a pointer.
    return results->ComputeDirectionalShadowMatricesAndCullingPrimitives(
        lightIndex, splitIndex, splitCount, *splitRatio, shadowResolution, nearPlaneOffset, *view, *projection, *split);
}

// The registered name often differs from the function's own, as with INTERNAL_CALL_Internal_Cull
// for CullResults_Internal_Cull. The string is what has to match the managed declaration, so
// renaming the function alone changes nothing for scripts.
const InternalCallEntry kScriptableRenderContextCalls[] = {
    {"QuarnEngine.Experimental.Rendering.ShaderPassName::Init", Fn(ShaderPassName_Init)},
    {"QuarnEngine.Experimental.Rendering.DrawRendererSettings::InitializeSortSettings", Fn(DrawRendererSettings_InitializeSortSettings)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::Submit_Internal", Fn(ScriptableRenderContext_Submit_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::INTERNAL_CALL_DrawRenderers_Internal", Fn(ScriptableRenderContext_DrawRenderers_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::INTERNAL_CALL_DrawRenderers_StateBlock_Internal",
        Fn(ScriptableRenderContext_DrawRenderers_StateBlock_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::INTERNAL_CALL_DrawRenderers_StateMap_Internal",
        Fn(ScriptableRenderContext_DrawRenderers_StateMap_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::DrawShadows_Internal", Fn(ScriptableRenderContext_DrawShadows_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::ExecuteCommandBuffer_Internal", Fn(ScriptableRenderContext_ExecuteCommandBuffer_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::ExecuteCommandBufferAsync_Internal",
        Fn(ScriptableRenderContext_ExecuteCommandBufferAsync_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::SetupCameraProperties_Internal",
        Fn(ScriptableRenderContext_SetupCameraProperties_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::StereoEndRender_Internal", Fn(ScriptableRenderContext_StereoEndRender_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::StartMultiEye_Internal", Fn(ScriptableRenderContext_StartMultiEye_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::StopMultiEye_Internal", Fn(ScriptableRenderContext_StopMultiEye_Internal)},
    {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::DrawSkybox_Internal", Fn(ScriptableRenderContext_DrawSkybox_Internal)},
    {"QuarnEngine.Experimental.Rendering.VisibleLight::GetLightObject", Fn(VisibleLight_GetLightObject)},
    {"QuarnEngine.Experimental.Rendering.VisibleReflectionProbe::GetTextureObject", Fn(VisibleReflectionProbe_GetTextureObject)},
    {"QuarnEngine.Experimental.Rendering.VisibleReflectionProbe::GetReflectionProbeObject", Fn(VisibleReflectionProbe_GetReflectionProbeObject)},
    {"QuarnEngine.Experimental.Rendering.CullResults::GetCullingParameters_Internal", Fn(CullResults_GetCullingParameters_Internal)},
    {"QuarnEngine.Experimental.Rendering.CullResults::INTERNAL_CALL_Internal_Cull", Fn(CullResults_Internal_Cull)},
    {"QuarnEngine.Experimental.Rendering.CullResults::GetShadowCasterBounds", Fn(CullResults_GetShadowCasterBounds)},
    {"QuarnEngine.Experimental.Rendering.CullResults::GetLightIndicesCount", Fn(CullResults_GetLightIndicesCount)},
    {"QuarnEngine.Experimental.Rendering.CullResults::FillLightIndices", Fn(CullResults_FillLightIndices)},
    {"QuarnEngine.Experimental.Rendering.CullResults::GetLightIndexMap", Fn(CullResults_GetLightIndexMap)},
    {"QuarnEngine.Experimental.Rendering.CullResults::SetLightIndexMap", Fn(CullResults_SetLightIndexMap)},
    {"QuarnEngine.Experimental.Rendering.CullResults::ComputeSpotShadowMatricesAndCullingPrimitives",
        Fn(CullResults_ComputeSpotShadowMatricesAndCullingPrimitives)},
    {"QuarnEngine.Experimental.Rendering.CullResults::ComputePointShadowMatricesAndCullingPrimitives",
        Fn(CullResults_ComputePointShadowMatricesAndCullingPrimitives)},
    {"QuarnEngine.Experimental.Rendering.CullResults::INTERNAL_CALL_ComputeDirectionalShadowMatricesAndCullingPrimitives",
        Fn(CullResults_ComputeDirectionalShadowMatricesAndCullingPrimitives)},
};

// ---- Binding file 2: render passes ----
// The attachments' native objects in order (null for a null element); more than the
// command has room for are refused.
size_t RenderContextBindingAttachments(ManagedArrayPtr array, RenderPassAttachmentObject** out)
{
    const int32_t count = scripting::GetArrayLength(array);
    // Eight attachments pass and nine raise. The check stands before the loop so that nothing is
    // written to the output array when the count is too large.
    if (size_t(count) > kRenderContextBindingMaxAttachments)
        scripting::RaiseArgumentException("A render pass takes at most %d attachments of a kind (given %d)", int(kRenderContextBindingMaxAttachments), count);
    for (int32_t i = 0; i < count; ++i)
        out[i] = NativeOrNull<RenderPassAttachmentObject>(scripting::GetArrayObjectElement(array, i));
    // Null elements are counted too, so each attachment keeps the index it had in the managed
    // array.
    return size_t(count);
}

void ScriptableRenderContext_BeginRenderPassInternal(
    void* context, int32_t width, int32_t height, int32_t samples, ManagedArrayPtr colors, ManagedObjectPtr depth)
{
    // The command is copied as raw bytes, so it starts zeroed: unused colour slots are null.
    RenderPassCommand command{};
    command.width = width;
    command.height = height;
    // The sample count is kept in eight bits, so it has to lie between 0 and 255.
    command.samples = uint8_t(samples);
    // The count is stored one higher than it is: no colours give 1 and eight give 9. Code that
    // reads the command must subtract the one again.
    command.colorCountPlusOne = uint8_t(RenderContextBindingAttachments(colors, command.colors) + 1);
    // A pass without a depth attachment is allowed and stores null.
    command.depth = NativeOrNull<RenderPassAttachmentObject>(depth);
    // The command is a local variable and is passed with its size, so its bytes must be taken
    // before this function returns.
    static_cast<ScriptableRenderContext*>(context)->AddPayloadCommand(kRenderLoopBeginRenderPass, &command, sizeof(command));
}

void ScriptableRenderContext_BeginSubPassInternal(void* context, ManagedArrayPtr colors, ManagedArrayPtr inputs, bool readOnlyDepth)
{
    RenderSubPassCommand command{};
    // Here the colour count is stored as it is, without the extra one that BeginRenderPassInternal
    // adds.
    command.colorCount = uint8_t(RenderContextBindingAttachments(colors, command.colors));
    // The top bit carries the read-only flag and the lower bits the count: three inputs with
    // read-only depth give 0x83, without it 0x03. The limit of eight keeps the count clear of bit
    // 7.
    command.inputCountAndReadOnlyDepth = uint8_t(RenderContextBindingAttachments(inputs, command.inputs) | (readOnlyDepth ? 0x80u : 0u));
    static_cast<ScriptableRenderContext*>(context)->AddPayloadCommand(kRenderLoopBeginSubPass, &command, sizeof(command));
}

void ScriptableRenderContext_EndRenderPassInternal(void* context)
{
    // Ending a pass has no data of its own, so a single placeholder byte serves as the payload.
    const uint8_t unread = 1;
    static_cast<ScriptableRenderContext*>(context)->AddPayloadCommand(kRenderLoopEndRenderPass, &unread, sizeof(unread));
}

// ---- Binding file 3: RenderPassAttachmentObject ----
RenderPassAttachmentObject& RenderContextBindingAttachment(ManagedObjectPtr self) { return Self<RenderPassAttachmentObject>(self); }

// The accessors from here on read and write the native object's fields directly. Values are stored
// unchecked, and a pass refers to the attachment object itself, not to a copy of its settings.
int32_t RenderPassAttachment_get_loadAction(ManagedObjectPtr self) { return RenderContextBindingAttachment(self).m_LoadAction; }
void RenderPassAttachment_set_loadAction(ManagedObjectPtr self, int32_t value) { RenderContextBindingAttachment(self).m_LoadAction = value; }
int32_t RenderPassAttachment_get_storeAction(ManagedObjectPtr self) { return RenderContextBindingAttachment(self).m_StoreAction; }
void RenderPassAttachment_set_storeAction(ManagedObjectPtr self, int32_t value) { RenderContextBindingAttachment(self).m_StoreAction = value; }
int32_t RenderPassAttachment_get_format(ManagedObjectPtr self) { return RenderContextBindingAttachment(self).m_Format; }
void RenderPassAttachment_set_format(ManagedObjectPtr self, int32_t value) { RenderContextBindingAttachment(self).m_Format = value; }

void RenderPassAttachment_get_loadStoreTarget(ManagedObjectPtr self, void* out)
{
    // The target is handled as an opaque block of kTargetSize bytes, so the script's struct must
    // have at least that size or the copy would write past it.
    std::memcpy(out, RenderContextBindingAttachment(self).m_LoadStoreTarget, RenderPassAttachmentObject::kTargetSize);
}

void RenderPassAttachment_set_loadStoreTarget(ManagedObjectPtr self, const void* value)
{
    // The same size rule holds for the source: kTargetSize bytes are read from the script's struct
    // whatever it contains.
    std::memcpy(RenderContextBindingAttachment(self).m_LoadStoreTarget, value, RenderPassAttachmentObject::kTargetSize);
}

void RenderPassAttachment_get_resolveTarget(ManagedObjectPtr self, void* out)
{
    std::memcpy(out, RenderContextBindingAttachment(self).m_ResolveTarget, RenderPassAttachmentObject::kTargetSize);
}

void RenderPassAttachment_set_resolveTarget(ManagedObjectPtr self, const void* value)
{
    std::memcpy(RenderContextBindingAttachment(self).m_ResolveTarget, value, RenderPassAttachmentObject::kTargetSize);
}

// The colour is a struct and so travels by pointer in both directions, unlike the scalar clear
// values below.
void RenderPassAttachment_get_clearColor(ManagedObjectPtr self, ColorRGBA* out) { *out = RenderContextBindingAttachment(self).m_ClearColor; }
void RenderPassAttachment_set_clearColor(ManagedObjectPtr self, const ColorRGBA* value) { RenderContextBindingAttachment(self).m_ClearColor = *value; }
float RenderPassAttachment_get_clearDepth(ManagedObjectPtr self) { return RenderContextBindingAttachment(self).m_ClearDepth; }
void RenderPassAttachment_set_clearDepth(ManagedObjectPtr self, float value) { RenderContextBindingAttachment(self).m_ClearDepth = value; }
uint32_t RenderPassAttachment_get_clearStencil(ManagedObjectPtr self) { return RenderContextBindingAttachment(self).m_ClearStencil; }
void RenderPassAttachment_set_clearStencil(ManagedObjectPtr self, uint32_t value) { RenderContextBindingAttachment(self).m_ClearStencil = value; }

void RenderPassAttachment_Internal_CreateAttachment(ManagedObjectPtr self)
{
    Object* attachment =
        Object::Produce(&RenderPassAttachmentObject::s_TypeRecord, &RenderPassAttachmentObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    // Reset and Awake run before the wrapper is bound, so the managed object never points to an
    // attachment that has not been set up.
    attachment->Reset();
    attachment->Awake(kAwakeComponentCreation);
    // From here on the wrapper resolves to the new native object, which the property calls above
    // depend on.
    scripting::BindManagedWrapper(self, attachment);
}

// ---- Binding file 4: the outputs' user data ----
ManagedObjectPtr PlayableOutputHandle_GetInternalUserData(const PlayableOutputHandle* handle)
{
    // The handle is validated first because the next line uses what it resolves to without a
    // further test.
    PlayableOutputHandle::ValidateOrThrow(*handle);
    return handle->Resolve()->GetUserData();
}

void PlayableOutputHandle_SetInternalUserData(const PlayableOutputHandle* handle, ManagedObjectPtr object)
{
    // The setter follows the same order as the getter: a stale handle raises before any output is
    // touched.
    PlayableOutputHandle::ValidateOrThrow(*handle);
    handle->Resolve()->SetUserData(object);
}
} // namespace

// Binds the main table only. The render pass calls and the attachment calls are bound by the
// functions that follow.
void RegisterScriptableRenderContextBindings()
{
    RegisterTable(kScriptableRenderContextCalls);
}

// The render pass calls; their twin below is the same registration.
void RegisterScriptableRenderContextFurtherBindings()
{
    // These entries are bound one at a time, which does for each what a table does for its rows.
    scripting::RegisterInternalCall(
        "QuarnEngine.Experimental.Rendering.ScriptableRenderContext::BeginRenderPassInternal", Fn(ScriptableRenderContext_BeginRenderPassInternal));
    scripting::RegisterInternalCall(
        "QuarnEngine.Experimental.Rendering.ScriptableRenderContext::BeginSubPassInternal", Fn(ScriptableRenderContext_BeginSubPassInternal));
    scripting::RegisterInternalCall(
        "QuarnEngine.Experimental.Rendering.ScriptableRenderContext::EndRenderPassInternal", Fn(ScriptableRenderContext_EndRenderPassInternal));
}

void RegisterRenderPassAttachmentBindings()
{
// The class prefix is joined to the name by literal concatenation, so "get_format" becomes the
// full name ending in RenderPassAttachment::get_format. The name must therefore be a string
// literal and not a variable.
#define QUARN_ATTACHMENT_CALL(name, function) \
    scripting::RegisterInternalCall("QuarnEngine.Experimental.Rendering.RenderPassAttachment::" name, Fn(function))
    QUARN_ATTACHMENT_CALL("get_loadAction", RenderPassAttachment_get_loadAction);
    QUARN_ATTACHMENT_CALL("set_loadAction", RenderPassAttachment_set_loadAction);
    QUARN_ATTACHMENT_CALL("get_storeAction", RenderPassAttachment_get_storeAction);
    QUARN_ATTACHMENT_CALL("set_storeAction", RenderPassAttachment_set_storeAction);
    QUARN_ATTACHMENT_CALL("get_format", RenderPassAttachment_get_format);
    QUARN_ATTACHMENT_CALL("set_format", RenderPassAttachment_set_format);
    // The _Injected suffix belongs to the properties whose value is a struct passed by pointer:
    // the two targets and the clear colour. Scalar properties keep their plain names.
    QUARN_ATTACHMENT_CALL("get_loadStoreTarget_Injected", RenderPassAttachment_get_loadStoreTarget);
    QUARN_ATTACHMENT_CALL("set_loadStoreTarget_Injected", RenderPassAttachment_set_loadStoreTarget);
    QUARN_ATTACHMENT_CALL("get_resolveTarget_Injected", RenderPassAttachment_get_resolveTarget);
    QUARN_ATTACHMENT_CALL("set_resolveTarget_Injected", RenderPassAttachment_set_resolveTarget);
    QUARN_ATTACHMENT_CALL("get_clearColor_Injected", RenderPassAttachment_get_clearColor);
    QUARN_ATTACHMENT_CALL("set_clearColor_Injected", RenderPassAttachment_set_clearColor);
    QUARN_ATTACHMENT_CALL("get_clearDepth", RenderPassAttachment_get_clearDepth);
    QUARN_ATTACHMENT_CALL("set_clearDepth", RenderPassAttachment_set_clearDepth);
    QUARN_ATTACHMENT_CALL("get_clearStencil", RenderPassAttachment_get_clearStencil);
    QUARN_ATTACHMENT_CALL("set_clearStencil", RenderPassAttachment_set_clearStencil);
    // This is the call that gives a managed attachment its native object, so it has to run before
    // the other calls are used on it.
    QUARN_ATTACHMENT_CALL("Internal_CreateAttachment", RenderPassAttachment_Internal_CreateAttachment);
#undef QUARN_ATTACHMENT_CALL
}

void RegisterPlayableOutputHandleFirstBindings()
{
    // The handle is itself a struct and is passed by pointer, while the user data travels as a
    // plain object reference.
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_GetInternalUserData", Fn(PlayableOutputHandle_GetInternalUserData));
    scripting::RegisterInternalCall("QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_SetInternalUserData", Fn(PlayableOutputHandle_SetInternalUserData));
}

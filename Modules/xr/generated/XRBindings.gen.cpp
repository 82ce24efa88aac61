// QuarnEngine.XR (XRSettings, XRDevice, XRStats, InputTracking),
// QuarnEngine.Experimental.XR.Boundary and QuarnEngine.Internal.VR.VRTestMock from
// scripts. Almost every call forwards to the loaded XR device, the device manager or the
// back end's record; with no device loaded getters answer fixed defaults and setters do
// nothing. Main thread only.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRInputDevices.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/XRStats.h"
#include "Modules/xr/XRScriptBindings.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <cstring>

using namespace binding;

namespace
{
constexpr const char* kVRModuleAssembly = "QuarnEngine.VRModule.dll";
// Index into the core class table for the element type of the array
// Boundary_TryGetGeometryInternal creates. It has to stay in step with that table's order.
constexpr int32_t kXRCoreClassVector3 = 160;

// The managed XRNodeState, element by element of a managed array.
struct ManagedXRNodeState
{
    int32_t nodeType;
    uint32_t availableFields;
    float position[3];
    float rotation[4];
    float velocity[3];
    float angularVelocity[3];
    float acceleration[3];
    float angularAcceleration[3];
    // Holds 0 or 1 in a full 32-bit word, which also brings the 64-bit id after it to an 8-byte
    // boundary without padding.
    int32_t tracked;
    uint64_t uniqueId;
};
// Elements are copied into the managed array as raw bytes, so the layout must match exactly. Two
// words (8 bytes) and nineteen floats (76 bytes) put tracked at 84, its four bytes put uniqueId at
// 88, and eight more make 96, with no padding anywhere.
static_assert(sizeof(ManagedXRNodeState) == 96 && offsetof(ManagedXRNodeState, tracked) == 84 && offsetof(ManagedXRNodeState, uniqueId) == 88);

// The managed RenderTextureDescriptor: twelve 32-bit words.
static_assert(sizeof(RenderTextureDesc) == 48);

// Null covers two cases, no device manager and a manager with no device, so callers need one test.
// The bindings ask again on every call instead of keeping the pointer, so a device change between
// two script calls is picked up.
VRDevice* LoadedDevice()
{
    const VRDeviceManager* manager = GetVRDeviceManager();
    return manager != nullptr ? manager->GetDevice() : nullptr;
}

// The node records of the last refresh, read from the device at most once a frame.
struct NodeStateCache
{
    dynamic_array<VRNodeRecord> nodes;
    // Starts at -1 so that a first refresh in frame 0 does not look like a repeat.
    int32_t frame = -1;
};

// One cache shared by GetNodeName and GetNodeStatesInternal. It is constructed on first use and
// lives until the program ends, and access is not locked.
NodeStateCache& GetNodeStateCache()
{
    static NodeStateCache s_Cache;
    return s_Cache;
}

// Falls back to 0 without a time manager. That still differs from the cache's initial -1, so the
// first refresh reads the device.
int32_t CurrentFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Skips the device when the cache already carries the current frame number. Two
// GetNodeStatesInternal calls in frame 120 cost one device read; a call in frame 121 reads again.
// An empty answer is cached in the same way, because the test looks at the frame and not at the
// node count.
void RefreshNodeStates(const VRDevice& device)
{
    NodeStateCache& cache = GetNodeStateCache();
    const int32_t frame = CurrentFrame();
    if (cache.frame == frame)
        return;
    device.GetNodeStates(cache.nodes);
    cache.frame = frame;
}

// The three managed types of the module, found once per domain.
struct InputTrackingScriptingClasses
{
    ManagedClassPtr inputTracking;
    // Null when the class or the method is not found, in which case InvokeTrackingEvent returns
    // without calling anything.
    ManagedMethodPtr invokeTrackingEvent;
    // Element class for the list that GetNodeStatesInternal fills; while it is null that call
    // leaves the list as it was.
    ManagedClassPtr xrNodeState;
};

// Owned here and allocated under kMemScriptManager. It is null before the first use, after the
// destroy callback has run, and when the allocation failed.
InputTrackingScriptingClasses* s_InputTrackingClasses = nullptr;

// Serves both as a domain callback and as the first step of creation, so it has to accept a null
// pointer. Clearing the pointer after the free lets a repeated call do nothing and makes the next
// getter call look the types up again instead of reading freed memory.
void DestroyInputTrackingScriptingClasses()
{
    if (s_InputTrackingClasses != nullptr)
        FreeWithLabel(s_InputTrackingClasses, kMemScriptManager);
    s_InputTrackingClasses = nullptr;
}

// Drops the old record first, so running it again for a new domain neither leaks nor keeps handles
// from the previous one. The signature takes and returns nothing because it is also registered as
// a domain callback.
void CreateInputTrackingScriptingClasses()
{
    DestroyInputTrackingScriptingClasses();
    void* memory = MallocWithLabel(sizeof(InputTrackingScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    // The memory comes raw from the allocator and no constructor runs, so each field must be
    // assigned below before anyone reads it. A field added to the struct needs its own assignment
    // here.
    InputTrackingScriptingClasses* classes = static_cast<InputTrackingScriptingClasses*>(memory);
    classes->inputTracking = scripting::FindClassOrLogError(kVRModuleAssembly, "QuarnEngine.XR", "InputTracking");
    // The method is looked up only once its class is known, so a missing class does not lead to a
    // second logged error for the method.
    classes->invokeTrackingEvent = classes->inputTracking != nullptr
        ? scripting::FindMethodByNamesOrLogError(kVRModuleAssembly, "QuarnEngine.XR", "InputTracking", "InvokeTrackingEvent")
        : nullptr;
    classes->xrNodeState = scripting::FindClass(kVRModuleAssembly, "QuarnEngine.XR", "XRNodeState");
    // Published last, when all the fields are filled in.
    s_InputTrackingClasses = classes;
}

// Creates the record on first use and registers the create and destroy pair, so the handles follow
// the script domain from then on. The reference points into memory the destroy callback frees, so
// use it within the current call and do not store it.
const InputTrackingScriptingClasses& GetInputTrackingScriptingClasses()
{
    if (s_InputTrackingClasses == nullptr)
    {
        CreateInputTrackingScriptingClasses();
        scripting::RegisterDomainCallbacks(CreateInputTrackingScriptingClasses, DestroyInputTrackingScriptingClasses);
    }
    // Stand-by record with all handles null, returned when the allocation failed. Callers can
    // therefore test the one handle they need and do not have to check the record itself.
    static const InputTrackingScriptingClasses kNone{};
    return s_InputTrackingClasses != nullptr ? *s_InputTrackingClasses : kNone;
}

// The tracking state's events reach the scripts here, naming the node by its native
// input device id (0 for a node that is no reported device).
void SendTrackingEventToScripts(int32_t kind, int32_t nodeType, uint64_t uniqueId, bool tracked)
{
    // Set beforehand because the lookup's result is not checked: a lookup that writes nothing
    // leaves 0.
    uint32_t id = 0;
    VRInputDeviceRegistry::Get().FindDeviceId(uniqueId, id);
    // The id is widened from unsigned, so large values stay positive: 0x80000000 arrives as
    // 2147483648. Passing no exception slot leaves exception logging on, as no native caller here
    // would look at the exception.
    InvokeTrackingEvent(kind, nodeType, int64_t(id), tracked, nullptr);
}

// Replaces the contents of out and keeps the order of the array. A null array counts as length 0,
// so out ends up empty.
void StringArrayToEngineStrings(ManagedArrayPtr array, dynamic_array<EngineString>& out)
{
    out.clear();
    const int32_t count = array != nullptr ? scripting::GetArrayLength(array) : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        EngineString name;
        scripting::ConvertStringToUTF8Checked(name, scripting::GetArrayStringElement(array, i));
        out.push_back(name);
    }
}

// Shared by the name, family and model getters; the member pointer chooses which device method
// fills the text. Without a device the script receives an empty string, not null. loadedDeviceName
// and family both pass GetDeviceName, so they report the same text.
ManagedStringPtr DeviceString(void (VRDevice::*get)(EngineString&))
{
    VRDevice* device = LoadedDevice();
    if (device == nullptr)
        return ReturnString("");
    EngineString text;
    (device->*get)(text);
    return ReturnString(text);
}

// ---- XRSettings
bool XRSettings_get_enabled()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->IsEnabled();
}
// Goes straight to SetVRDeviceEnabled without looking up the device, unlike the setters around it,
// so the case with no device is decided there.
void XRSettings_set_enabled(bool value) { SetVRDeviceEnabled(value); }
bool XRSettings_get_isDeviceActive()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->IsActive();
}
bool XRSettings_get_showDeviceView()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->GetShowDeviceView();
}
void XRSettings_set_showDeviceView(bool value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetShowDeviceView(value);
}
// The call table binds this getter, and the setter below, to both renderScale and
// eyeTextureResolutionScale, so a change here affects both script properties.
float XRSettings_get_renderScale()
{
    VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetRenderScale() : 0.0f;
}
void XRSettings_set_renderScale(float value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetRenderScale(value);
}
int32_t XRSettings_get_eyeTextureWidth()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetEyeTextureWidth() : 0;
}
int32_t XRSettings_get_eyeTextureHeight()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetEyeTextureHeight() : 0;
}
// The descriptor is written through the pointer the script side passes in, which must have room
// for its 48 bytes. It is written on both paths, so the caller does not read stale contents.
void XRSettings_INTERNAL_get_eyeTextureDesc(RenderTextureDesc* value)
{
    const VRDevice* device = LoadedDevice();
    if (device != nullptr)
    {
        *value = device->GetEyeTextureDesc();
        return;
    }
    // With no device just the size is forced to zero; the other fields keep what constructing a
    // RenderTextureDesc gives them.
    RenderTextureDesc desc;
    desc.width = 0;
    desc.height = 0;
    *value = desc;
}
float XRSettings_get_renderViewportScaleInternal()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetRenderViewportScale() : 0.0f;
}
void XRSettings_set_renderViewportScaleInternal(float value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetRenderViewportScale(value);
}
float XRSettings_get_occlusionMaskScale()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetOcclusionMaskScale() : 0.0f;
}
void XRSettings_set_occlusionMaskScale(float value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetOcclusionMaskScale(value);
}
bool XRSettings_get_useOcclusionMesh()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->GetUseOcclusionMesh();
}
void XRSettings_set_useOcclusionMesh(bool value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetUseOcclusionMesh(value);
}
ManagedStringPtr XRSettings_get_loadedDeviceName() { return DeviceString(&VRDevice::GetDeviceName); }
void XRSettings_LoadDeviceByName(ManagedArrayPtr names)
{
    dynamic_array<EngineString> list;
    StringArrayToEngineStrings(names, list);
    // The enabled state of the current device is carried into the request, so switching devices
    // does not by itself change it. With nothing loaded the flag is false.
    const VRDevice* device = LoadedDevice();
    RequestVRDeviceLoad(list, device != nullptr && device->IsEnabled(), true);
}
// Builds a new managed array on each call, so a script that changes the result does not affect the
// engine's list.
ManagedArrayPtr XRSettings_get_supportedDevices()
{
    dynamic_array<EngineString> names;
    GetSupportedVRDevices(names);
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    // The array holds string references, which is why the element size is that of a pointer.
    ManagedArrayPtr array = scripting::CreateArray(stringClass, sizeof(ManagedStringPtr), int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), scripting::CreateString(names[i].c_str()));
    return array;
}

// ---- XRDevice
bool XRDevice_get_isPresent()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->IsPresent();
}
// Answers -1 without a device, where the other integer getters answer 0, so a script can tell this
// case from a presence value of 0.
int32_t XRDevice_get_userPresence()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetUserPresence() : -1;
}
ManagedStringPtr XRDevice_get_family() { return DeviceString(&VRDevice::GetDeviceName); }
ManagedStringPtr XRDevice_get_model() { return DeviceString(&VRDevice::GetDeviceModel); }
float XRDevice_get_refreshRate()
{
    VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetRefreshRate() : 0.0f;
}
int32_t XRDevice_GetTrackingSpaceType()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetTrackingSpaceType() : 0;
}
bool XRDevice_SetTrackingSpaceType(int32_t type)
{
    VRDevice* device = LoadedDevice();
    return device != nullptr && device->SetTrackingSpaceType(type);
}
// The result is itself a pointer, handed back through value. It is null with no device, so value
// is written either way.
void XRDevice_INTERNAL_CALL_GetNativePtr(void** value)
{
    const VRDevice* device = LoadedDevice();
    *value = device != nullptr ? device->GetNativePtr() : nullptr;
}
// A null camera is passed on as instance id 0, not rejected here.
void XRDevice_DisableAutoXRCameraTrackingInternal(ManagedObjectPtr camera, bool disabled)
{
    if (VRDevice* device = LoadedDevice())
        device->DisableAutoCameraTracking(camera != nullptr ? scripting::GetInstanceIDOfManagedObject(camera) : 0, disabled);
}
// Falls back to 1, the factor that leaves the zoom unchanged, while the scale getters above fall
// back to 0.
float XRDevice_get_fovZoomFactor()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr ? device->GetFovZoomFactor() : 1.0f;
}
void XRDevice_set_fovZoomFactor(float value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetFovZoomFactor(value);
}

// ---- XRStats
XRStatsRef LoadedStats()
{
    const VRDevice* device = LoadedDevice();
    return XRStatsRef(device != nullptr ? device->GetStatsRecord() : nullptr);
}
// These three turn the script's pointer into a reference before the call, so it must point at
// valid storage even when the answer turns out to be false.
bool XRStats_TryGetGPUTimeLastFrame(float* value) { return XRStatsTryGetGPUTimeLastFrame(LoadedStats(), *value); }
bool XRStats_TryGetDroppedFrameCount(int32_t* value) { return XRStatsTryGetDroppedFrameCount(LoadedStats(), *value); }
bool XRStats_TryGetFramePresentCount(int32_t* value) { return XRStatsTryGetFramePresentCount(LoadedStats(), *value); }

// ---- InputTracking
void InputTracking_INTERNAL_CALL_GetLocalPosition(int32_t node, Vector3f* value)
{
    const VRDevice* device = LoadedDevice();
    *value = device != nullptr ? device->GetNodeLocalPosition(node) : Vector3f::zero;
}
// The default is the identity, not four zeros, because an all-zero quaternion does not describe a
// rotation.
void InputTracking_INTERNAL_CALL_GetLocalRotation(int32_t node, Quaternionf* value)
{
    const VRDevice* device = LoadedDevice();
    *value = device != nullptr ? device->GetNodeLocalRotation(node) : Quaternionf::identity;
}
void InputTracking_Recenter()
{
    if (VRDevice* device = LoadedDevice())
        device->Recenter();
}
// Answers from the records of the last refresh, whichever frame they belong to, and asks for a
// refresh only when there are none. If this frame's read has already come back empty,
// RefreshNodeStates returns at once and the device is not asked again.
ManagedStringPtr InputTracking_GetNodeName(uint64_t uniqueId)
{
    NodeStateCache& cache = GetNodeStateCache();
    if (cache.nodes.empty())
        if (const VRDevice* device = LoadedDevice())
            RefreshNodeStates(*device);
    // The search is linear and the first match wins. The length is bounded by the size of the name
    // buffer, so a name that fills it without a terminator does not read past its end.
    for (const VRNodeRecord& node : cache.nodes)
        if (node.uniqueId == uniqueId)
            return scripting::CreateStringWithLength(node.name, int32_t(strnlen(node.name, sizeof(node.name))));
    // An unknown id gives null, which a script can tell apart from a node whose name is empty.
    return nullptr;
}
// Copies this frame's node records into the script's own list. Without a device, a list or the
// managed element class it returns early and leaves the list untouched, so earlier contents stay
// in it.
void InputTracking_GetNodeStatesInternal(ManagedObjectPtr list)
{
    const VRDevice* device = LoadedDevice();
    if (device == nullptr || list == nullptr)
        return;
    RefreshNodeStates(*device);
    // A reference into the shared cache, not a copy. It holds because nothing in the fill below
    // refreshes the cache again.
    const dynamic_array<VRNodeRecord>& nodes = GetNodeStateCache().nodes;
    const ManagedClassPtr elementClass = GetInputTrackingScriptingClasses().xrNodeState;
    if (elementClass == nullptr)
        return;
    // The lambda fills one element at a time: it assembles the record on the native stack and then
    // copies it into the array as one block. It captures by reference, so it must not outlive this
    // call.
    FillManagedList(list, elementClass, sizeof(ManagedXRNodeState), int32_t(nodes.size()), [&](ManagedArrayPtr array, int32_t i) {
        const VRNodeRecord& node = nodes[size_t(i)];
        // Left uninitialized on purpose of speed or not, every field is assigned below and the
        // struct has no padding, so no indeterminate bytes reach the script. A new field needs an
        // assignment here too.
        ManagedXRNodeState state;
        state.nodeType = node.nodeType;
        state.availableFields = node.availableFields;
        std::memcpy(state.position, node.position, sizeof(state.position));
        std::memcpy(state.rotation, node.rotation, sizeof(state.rotation));
        std::memcpy(state.velocity, node.velocity, sizeof(state.velocity));
        std::memcpy(state.angularVelocity, node.angularVelocity, sizeof(state.angularVelocity));
        std::memcpy(state.acceleration, node.acceleration, sizeof(state.acceleration));
        std::memcpy(state.angularAcceleration, node.angularAcceleration, sizeof(state.angularAcceleration));
        // Any nonzero native value becomes exactly 1.
        state.tracked = node.tracked != 0 ? 1 : 0;
        state.uniqueId = node.uniqueId;
        // The address is computed from the index and the 96-byte element size, so element 2 starts
        // 192 bytes after element 0. Another element size would shift every record after the
        // first.
        std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(ManagedXRNodeState)), &state, sizeof(state));
    });
}
bool InputTracking_get_disablePositionalTracking()
{
    const VRDevice* device = LoadedDevice();
    return device != nullptr && device->GetDisablePositionalTracking();
}
void InputTracking_set_disablePositionalTracking(bool value)
{
    if (VRDevice* device = LoadedDevice())
        device->SetDisablePositionalTracking(value);
}

// ---- Boundary
bool Boundary_TryGetDimensionsInternal(Vector3f* value, int32_t kind)
{
    // A null device is passed on as it is; the Boundary functions here leave that case to the
    // helpers they call.
    return BoundaryTryGetDimensions(LoadedDevice(), value, kind);
}
// Writes the boundary points directly into the fields of the script's list. When it answers false
// the list has not been touched, because the points are first gathered in a native array.
bool Boundary_TryGetGeometryInternal(ManagedObjectPtr list, int32_t kind)
{
    if (list == nullptr)
        return false;
    // Scratch storage from the temporary allocator, released when the call returns.
    dynamic_array<Vector3f> points(kMemTempAlloc);
    if (!BoundaryTryGetGeometry(LoadedDevice(), points, kind))
        return false;
    const ManagedListView view(list);
    const int32_t count = int32_t(points.size());
    // Size and Items give access to the list's own fields, so assigning to them changes the
    // managed object.
    view.Size() = count;
    // An existing backing array is reused when it is long enough. With room for 8 and 5 points to
    // store, the array stays and the size becomes 5; with 10 points a new array of exactly 10
    // replaces it. A list without an array gets one even for zero points.
    if (view.Items() == nullptr || scripting::GetArrayLength(view.Items()) < count)
        view.Items() = scripting::CreateArray(GetCoreScriptingClasses().Class(kXRCoreClassVector3), sizeof(Vector3f), count);
    // Skipped for zero points, since element 0 may not exist then. Items is read again here so
    // that the copy goes to a newly created array if there is one. A plain byte copy is enough
    // because the elements are values and hold no references.
    if (count > 0)
        std::memcpy(scripting::GetArrayElementAddress(view.Items(), 0, sizeof(Vector3f)), points.data(), size_t(count) * sizeof(Vector3f));
    return true;
}
bool Boundary_get_visible() { return BoundaryGetVisible(LoadedDevice()); }
void Boundary_set_visible(bool value) { BoundarySetVisible(LoadedDevice(), value); }
bool Boundary_get_configured() { return BoundaryGetConfigured(LoadedDevice()); }

// ---- VRTestMock: this player has no such mock; every call does nothing.
void VRTestMock_Nothing() {}

// Pairs full managed method names with their native functions. The compiler cannot compare a
// function's parameters with its managed declaration, so a change to either side has to be made by
// hand on the other.
const InternalCallEntry kXRCalls[] = {
    {"QuarnEngine.XR.XRSettings::get_enabled", Fn(XRSettings_get_enabled)},
    {"QuarnEngine.XR.XRSettings::set_enabled", Fn(XRSettings_set_enabled)},
    {"QuarnEngine.XR.XRSettings::get_isDeviceActive", Fn(XRSettings_get_isDeviceActive)},
    {"QuarnEngine.XR.XRSettings::get_showDeviceView", Fn(XRSettings_get_showDeviceView)},
    {"QuarnEngine.XR.XRSettings::set_showDeviceView", Fn(XRSettings_set_showDeviceView)},
    {"QuarnEngine.XR.XRSettings::get_renderScale", Fn(XRSettings_get_renderScale)},
    {"QuarnEngine.XR.XRSettings::set_renderScale", Fn(XRSettings_set_renderScale)},
    {"QuarnEngine.XR.XRSettings::get_eyeTextureResolutionScale", Fn(XRSettings_get_renderScale)},
    {"QuarnEngine.XR.XRSettings::set_eyeTextureResolutionScale", Fn(XRSettings_set_renderScale)},
    {"QuarnEngine.XR.XRSettings::get_eyeTextureWidth", Fn(XRSettings_get_eyeTextureWidth)},
    {"QuarnEngine.XR.XRSettings::get_eyeTextureHeight", Fn(XRSettings_get_eyeTextureHeight)},
    {"QuarnEngine.XR.XRSettings::INTERNAL_get_eyeTextureDesc", Fn(XRSettings_INTERNAL_get_eyeTextureDesc)},
    {"QuarnEngine.XR.XRSettings::get_renderViewportScaleInternal", Fn(XRSettings_get_renderViewportScaleInternal)},
    {"QuarnEngine.XR.XRSettings::set_renderViewportScaleInternal", Fn(XRSettings_set_renderViewportScaleInternal)},
    {"QuarnEngine.XR.XRSettings::get_occlusionMaskScale", Fn(XRSettings_get_occlusionMaskScale)},
    {"QuarnEngine.XR.XRSettings::set_occlusionMaskScale", Fn(XRSettings_set_occlusionMaskScale)},
    {"QuarnEngine.XR.XRSettings::get_useOcclusionMesh", Fn(XRSettings_get_useOcclusionMesh)},
    {"QuarnEngine.XR.XRSettings::set_useOcclusionMesh", Fn(XRSettings_set_useOcclusionMesh)},
    {"QuarnEngine.XR.XRSettings::get_loadedDeviceName", Fn(XRSettings_get_loadedDeviceName)},
    {"QuarnEngine.XR.XRSettings::LoadDeviceByName", Fn(XRSettings_LoadDeviceByName)},
    {"QuarnEngine.XR.XRSettings::get_supportedDevices", Fn(XRSettings_get_supportedDevices)},
    {"QuarnEngine.XR.XRDevice::get_isPresent", Fn(XRDevice_get_isPresent)},
    {"QuarnEngine.XR.XRDevice::get_userPresence", Fn(XRDevice_get_userPresence)},
    {"QuarnEngine.XR.XRDevice::get_family", Fn(XRDevice_get_family)},
    {"QuarnEngine.XR.XRDevice::get_model", Fn(XRDevice_get_model)},
    {"QuarnEngine.XR.XRDevice::get_refreshRate", Fn(XRDevice_get_refreshRate)},
    {"QuarnEngine.XR.XRDevice::GetTrackingSpaceType", Fn(XRDevice_GetTrackingSpaceType)},
    {"QuarnEngine.XR.XRDevice::SetTrackingSpaceType", Fn(XRDevice_SetTrackingSpaceType)},
    {"QuarnEngine.XR.XRDevice::INTERNAL_CALL_GetNativePtr", Fn(XRDevice_INTERNAL_CALL_GetNativePtr)},
    {"QuarnEngine.XR.XRDevice::DisableAutoXRCameraTrackingInternal", Fn(XRDevice_DisableAutoXRCameraTrackingInternal)},
    {"QuarnEngine.XR.XRDevice::get_fovZoomFactor", Fn(XRDevice_get_fovZoomFactor)},
    {"QuarnEngine.XR.XRDevice::set_fovZoomFactor", Fn(XRDevice_set_fovZoomFactor)},
    {"QuarnEngine.XR.XRStats::TryGetGPUTimeLastFrame", Fn(XRStats_TryGetGPUTimeLastFrame)},
    {"QuarnEngine.XR.XRStats::TryGetDroppedFrameCount", Fn(XRStats_TryGetDroppedFrameCount)},
    {"QuarnEngine.XR.XRStats::TryGetFramePresentCount", Fn(XRStats_TryGetFramePresentCount)},
    {"QuarnEngine.XR.InputTracking::INTERNAL_CALL_GetLocalPosition", Fn(InputTracking_INTERNAL_CALL_GetLocalPosition)},
    {"QuarnEngine.XR.InputTracking::INTERNAL_CALL_GetLocalRotation", Fn(InputTracking_INTERNAL_CALL_GetLocalRotation)},
    {"QuarnEngine.XR.InputTracking::Recenter", Fn(InputTracking_Recenter)},
    {"QuarnEngine.XR.InputTracking::GetNodeName", Fn(InputTracking_GetNodeName)},
    {"QuarnEngine.XR.InputTracking::GetNodeStatesInternal", Fn(InputTracking_GetNodeStatesInternal)},
    {"QuarnEngine.XR.InputTracking::get_disablePositionalTracking", Fn(InputTracking_get_disablePositionalTracking)},
    {"QuarnEngine.XR.InputTracking::set_disablePositionalTracking", Fn(InputTracking_set_disablePositionalTracking)},
    {"QuarnEngine.Experimental.XR.Boundary::TryGetDimensionsInternal", Fn(Boundary_TryGetDimensionsInternal)},
    {"QuarnEngine.Experimental.XR.Boundary::TryGetGeometryInternal", Fn(Boundary_TryGetGeometryInternal)},
    {"QuarnEngine.Experimental.XR.Boundary::get_visible", Fn(Boundary_get_visible)},
    {"QuarnEngine.Experimental.XR.Boundary::set_visible", Fn(Boundary_set_visible)},
    {"QuarnEngine.Experimental.XR.Boundary::get_configured", Fn(Boundary_get_configured)},
};
// Stops the build when a row is lost or added without notice; update the count together with the
// table.
static_assert(std::size(kXRCalls) == 47);

// All rows share one empty function, so scripts that call the mock find a binding for each of
// these names and nothing happens.
const InternalCallEntry kVRTestMockCalls[] = {
    {"QuarnEngine.Internal.VR.VRTestMock::Reset", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::AddTrackedDevice", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateTrackedDevice", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateLeftEye", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateRightEye", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateCenterEye", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateHead", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateLeftHand", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::INTERNAL_CALL_UpdateRightHand", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::AddController", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::UpdateControllerAxis", Fn(VRTestMock_Nothing)},
    {"QuarnEngine.Internal.VR.VRTestMock::UpdateControllerButton", Fn(VRTestMock_Nothing)},
};
static_assert(std::size(kVRTestMockCalls) == 12);
} // namespace

// Calls the managed event method with its four arguments. If a caller passes an exception slot, it
// receives the exception and logging is switched off, leaving the handling to that caller. If it
// passes null, logging stays as it is and the exception goes into a local that is dropped.
void InvokeTrackingEvent(int32_t kind, int32_t nodeType, int64_t uniqueId, bool tracked, ManagedObjectPtr* exception)
{
    const InputTrackingScriptingClasses& classes = GetInputTrackingScriptingClasses();
    // A missing class or method ends the call quietly, and the caller's exception slot is not
    // written.
    if (classes.invokeTrackingEvent == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(classes.invokeTrackingEvent);
    // Arguments are added by position, so this order has to follow the parameter order of the
    // managed method.
    call.AddEnum(kind);
    call.AddEnum(nodeType);
    call.AddInt64(uniqueId);
    call.AddBoolean(tracked);
    // Gives InvokeVoid a place to store an exception when the caller supplied none.
    ManagedObjectPtr local = nullptr;
    if (exception != nullptr)
        call.SetLogExceptions(false);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}

void RegisterXRInternalCalls()
{
    RegisterTable(kXRCalls);
}

// Kept apart from RegisterXRInternalCalls, so the mock's names can be registered without the main
// table, or left out.
void RegisterVRTestMockInternalCalls()
{
    RegisterTable(kVRTestMockCalls);
}

namespace
{
// Null until a registration function is supplied. The indirection means this code needs no direct
// reference to whatever registers the holographic calls.
void (*s_RegisterHolographicSettings)() = nullptr;
} // namespace

// Stores the function without running it, so it has to be called before
// RegisterXRHolographicSettingsCalls to have an effect. A later call replaces the earlier
// function, and null removes it.
void SetXRHolographicSettingsRegistration(void (*registerCalls)())
{
    s_RegisterHolographicSettings = registerCalls;
}

// Does nothing when no function has been stored.
void RegisterXRHolographicSettingsCalls()
{
    if (s_RegisterHolographicSettings != nullptr)
        s_RegisterHolographicSettings();
}

// Connects the tracking state's event sink to SendTrackingEventToScripts, which looks up the
// device id and then goes through InvokeTrackingEvent.
void InstallXRTrackingEventsForScripts()
{
    SetXRTrackingEventSink(SendTrackingEventToScripts);
}

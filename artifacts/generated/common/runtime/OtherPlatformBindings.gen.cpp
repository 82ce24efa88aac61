// The bindings of platforms and devices this Linux desktop player does not serve: the
// augmented-reality device calls and the holographic settings, registered only by the
// XR module (which this player does not have), and the accessibility module's class
// lookup. Every body answers a neutral value or does nothing. The Android Java bridge
// and Windows speech have binding files of their own, which nothing registers.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/xr/ARModule.h"
#include "Modules/xr/XRScriptBindings.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"

using namespace binding;

// Gives scripts callable native endpoints for devices that are absent, so that a call finds a
// function and gets an answer instead of failing to resolve. The mesh, tracking and device calls
// hold no state: setters drop their argument, and queries report failure, zero or null.
// RegisterTangoBindings publishes the server and tracking calls and goes on to the device calls,
// while the holographic pair has two entry points that share one helper. Separate from these is a
// cached class lookup, the only state here: its cell is filled on first use and then kept in step
// with the script domain through two callbacks.
void RegisterTangoBindings();
void RegisterTangoDeviceBindings();
void RegisterMeshReconstructionServerEarlierBindings();
void RegisterHolographicSettingsBindings();
void RegisterHolographicSettingsBindingsTwin();
ManagedClassPtr* GetVisionUtilityClass();

namespace
{
// The unnamed pointer is the server the script passes in. It is never read, so null is accepted
// here and in the server calls that follow.
void MeshReconstructionServer_Internal_ClearMeshes(void*)
{
}

// The flag is dropped: after a call with true, Internal_GetEnabled still answers false.
void MeshReconstructionServer_Internal_SetEnabled(void*, bool)
{
}

// There is nothing to free, because Internal_Create_Injected never hands out a server.
void MeshReconstructionServer_Destroy(void*)
{
}

void MeshReconstructionServer_DestroyThreaded(void*)
{
}

// The managed argument is left as it came, so the script receives no changed segments from this
// call.
void MeshReconstructionServer_Internal_GetChangedSegments(void*, ManagedObjectPtr)
{
}

// No request is started and none of the managed arguments is kept or called. That agrees with
// Internal_GetNumGenerationRequests, which stays at 0.
void MeshReconstructionServer_Internal_GenerateSegmentAsync_Injected(void*, const void*, ManagedObjectPtr, ManagedObjectPtr, ManagedObjectPtr, bool, bool, bool)
{
}

bool MeshReconstructionServer_Internal_GetEnabled(void*)
{
    return false;
}

// Null is the only answer, so a caller that passes this context to native code must test it first.
void* MeshReconstructionServer_Internal_GetNativeReconstructionContextPtr(void*)
{
    return nullptr;
}

int32_t MeshReconstructionServer_Internal_GetNumGenerationRequests(void*)
{
    return 0;
}

// Null tells the script that no server was made. The int32_t the last parameter points to is not
// written and keeps the value the caller gave it.
void* MeshReconstructionServer_Internal_Create_Injected(ManagedObjectPtr, const void*, int32_t*)
{
    return nullptr;
}

// False means no pose. The output behind the last pointer stays untouched, so its contents mean
// nothing unless the call answers true.
bool TangoInputTracking_Internal_TryGetPoseAtTime(double, int32_t, int32_t, void*)
{
    return false;
}

// The one device query that is not a constant: the frame is read from the AR module.
int32_t TangoDevice_get_baseCoordinateFrame()
{
    return GetTangoBaseCoordinateFrame();
}

// Dropped, and not forwarded to the AR module, so a write here does not change what the getter
// reads.
void TangoDevice_set_baseCoordinateFrame(int32_t)
{
}

void TangoDevice_Disconnect()
{
}

void TangoDevice_SetRenderMode(int32_t)
{
}

// Has no effect on the getter: a script that sets 30 still reads 0.
void TangoDevice_set_depthCameraRate(int32_t)
{
}

void TangoDevice_set_synchronizeFramerateWithColorCamera(bool)
{
}

// The material is not stored, so this call keeps no reference to it.
void TangoDevice_SetBackgroundMaterial(ManagedObjectPtr)
{
}

// The counterpart of Internal_TryAcquireLatestPointCloud. That call never succeeds, so no point
// cloud is ever waiting for release.
void TangoDevice_Internal_ReleasePointCloud(void*)
{
}

void TangoDevice_Internal_ReleaseImageBuffer(void*)
{
}

// The configuration object is not read: the answer is false whatever it contains.
bool TangoDevice_Connect(ManagedObjectPtr)
{
    return false;
}

// Returns without writing the float. The caller must look at the bool before using the angle.
bool TangoDevice_TryGetHorizontalFov(float*)
{
    return false;
}

bool TangoDevice_TryGetVerticalFov(float*)
{
    return false;
}

bool TangoDevice_get_synchronizeFramerateWithColorCamera()
{
    return false;
}

// Neither the list nor the count and the time stamp behind the pointers is changed, so a count set
// beforehand is still there after the call.
bool TangoDevice_TryGetLatestPointCloudInternal(ManagedObjectPtr, int32_t*, double*)
{
    return false;
}

bool TangoDevice_TryGetLatestImageDataInternal(ManagedObjectPtr, void*)
{
    return false;
}

// Agrees with Connect: as no connection can succeed, none is ever reported.
bool TangoDevice_get_isServiceConnected()
{
    return false;
}

bool TangoDevice_get_isServiceAvailable()
{
    return false;
}

// The buffer record behind the pointer is not filled, so there is nothing in it to pass to
// Internal_ReleaseImageBuffer.
bool TangoDevice_Internal_TryAcquireLatestImageBuffer(void*)
{
    return false;
}

bool TangoDevice_Internal_TryAcquireLatestPointCloud(void*)
{
    return false;
}

int32_t TangoDevice_get_depthCameraRate()
{
    return 0;
}

// Constant, since the setter below stores nothing: writing true and reading back gives false.
bool HolographicSettings_get_IsContentProtectionEnabled()
{
    return false;
}

void HolographicSettings_set_IsContentProtectionEnabled(bool) {}

// Kept apart so that both public holographic entry points register the same two functions from a
// single list.
void RegisterHolographicCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.XR.WSA.HolographicSettings::get_IsContentProtectionEnabled", Fn(HolographicSettings_get_IsContentProtectionEnabled));
    scripting::RegisterInternalCall("QuarnEngine.XR.WSA.HolographicSettings::set_IsContentProtectionEnabled", Fn(HolographicSettings_set_IsContentProtectionEnabled));
}

// The accessibility module's one-entry class table, made again after each domain load
// and freed before each unload.
ManagedClassPtr* s_VisionUtilityClass = nullptr;

// Serves both as the first fill and as the callback for a domain load. The lookup is repeated each
// time, because a class pointer belongs to the domain it was found in.
void FillVisionUtilityClass()
{
    // A cell is allocated only when there is none. An existing one is overwritten in place, so
    // pointers already handed out by GetVisionUtilityClass see the new class.
    if (s_VisionUtilityClass == nullptr)
        s_VisionUtilityClass = QUARN_NEW(ManagedClassPtr, kMemScriptManager)(nullptr);
    *s_VisionUtilityClass = scripting::FindClass("QuarnEngine.AccessibilityModule.dll", "QuarnEngine.Accessibility", "VisionUtility");
}

// The unload callback. Pointers obtained earlier from GetVisionUtilityClass end here and must be
// fetched again after the next load.
void ForgetVisionUtilityClass()
{
    QuarnDelete(s_VisionUtilityClass, kMemScriptManager);
    // Needed after the delete: the fill tests this pointer, and would otherwise write the next
    // class into freed memory.
    s_VisionUtilityClass = nullptr;
}
} // namespace

// Registers the ten server calls and the input tracking call, then the device's.
void RegisterTangoBindings()
{
    // The names and signatures here are those the scripts declare; the parameters must match even
    // though the bodies ignore them.
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_ClearMeshes", Fn(MeshReconstructionServer_Internal_ClearMeshes));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_SetEnabled", Fn(MeshReconstructionServer_Internal_SetEnabled));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Destroy", Fn(MeshReconstructionServer_Destroy));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::DestroyThreaded", Fn(MeshReconstructionServer_DestroyThreaded));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetChangedSegments", Fn(MeshReconstructionServer_Internal_GetChangedSegments));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GenerateSegmentAsync_Injected", Fn(MeshReconstructionServer_Internal_GenerateSegmentAsync_Injected));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetEnabled", Fn(MeshReconstructionServer_Internal_GetEnabled));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetNativeReconstructionContextPtr", Fn(MeshReconstructionServer_Internal_GetNativeReconstructionContextPtr));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetNumGenerationRequests", Fn(MeshReconstructionServer_Internal_GetNumGenerationRequests));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_Create_Injected", Fn(MeshReconstructionServer_Internal_Create_Injected));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoInputTracking::Internal_TryGetPoseAtTime", Fn(TangoInputTracking_Internal_TryGetPoseAtTime));
    // Chained here, so a caller of this function must not also register the device calls
    // separately.
    RegisterTangoDeviceBindings();
}

// Also declared on its own at the top, so the device calls can be registered without the server
// calls.
void RegisterTangoDeviceBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::get_baseCoordinateFrame", Fn(TangoDevice_get_baseCoordinateFrame));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::set_baseCoordinateFrame", Fn(TangoDevice_set_baseCoordinateFrame));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Disconnect", Fn(TangoDevice_Disconnect));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::SetRenderMode", Fn(TangoDevice_SetRenderMode));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::set_depthCameraRate", Fn(TangoDevice_set_depthCameraRate));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::set_synchronizeFramerateWithColorCamera", Fn(TangoDevice_set_synchronizeFramerateWithColorCamera));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::SetBackgroundMaterial", Fn(TangoDevice_SetBackgroundMaterial));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Internal_ReleasePointCloud", Fn(TangoDevice_Internal_ReleasePointCloud));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Internal_ReleaseImageBuffer", Fn(TangoDevice_Internal_ReleaseImageBuffer));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Connect", Fn(TangoDevice_Connect));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::TryGetHorizontalFov", Fn(TangoDevice_TryGetHorizontalFov));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::TryGetVerticalFov", Fn(TangoDevice_TryGetVerticalFov));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::get_synchronizeFramerateWithColorCamera", Fn(TangoDevice_get_synchronizeFramerateWithColorCamera));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::TryGetLatestPointCloudInternal", Fn(TangoDevice_TryGetLatestPointCloudInternal));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::TryGetLatestImageDataInternal", Fn(TangoDevice_TryGetLatestImageDataInternal));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::get_isServiceConnected", Fn(TangoDevice_get_isServiceConnected));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::get_isServiceAvailable", Fn(TangoDevice_get_isServiceAvailable));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Internal_TryAcquireLatestImageBuffer", Fn(TangoDevice_Internal_TryAcquireLatestImageBuffer));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::Internal_TryAcquireLatestPointCloud", Fn(TangoDevice_Internal_TryAcquireLatestPointCloud));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.TangoDevice::get_depthCameraRate", Fn(TangoDevice_get_depthCameraRate));
}

// The older form of the server registration, for nine of its calls; nothing calls it.
void RegisterMeshReconstructionServerEarlierBindings()
{
    // Uses the same names and functions as RegisterTangoBindings. The call it leaves out is
    // Internal_Create_Injected.
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_ClearMeshes", Fn(MeshReconstructionServer_Internal_ClearMeshes));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_SetEnabled", Fn(MeshReconstructionServer_Internal_SetEnabled));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Destroy", Fn(MeshReconstructionServer_Destroy));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::DestroyThreaded", Fn(MeshReconstructionServer_DestroyThreaded));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetChangedSegments", Fn(MeshReconstructionServer_Internal_GetChangedSegments));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GenerateSegmentAsync_Injected", Fn(MeshReconstructionServer_Internal_GenerateSegmentAsync_Injected));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetEnabled", Fn(MeshReconstructionServer_Internal_GetEnabled));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetNativeReconstructionContextPtr", Fn(MeshReconstructionServer_Internal_GetNativeReconstructionContextPtr));
    scripting::RegisterInternalCall("QuarnEngine.XR.Tango.MeshReconstructionServer::Internal_GetNumGenerationRequests", Fn(MeshReconstructionServer_Internal_GetNumGenerationRequests));
}

// Has the same effect as the twin below; one of the two is enough to publish the holographic
// calls.
void RegisterHolographicSettingsBindings()
{
    RegisterHolographicCalls();
}

void RegisterHolographicSettingsBindingsTwin()
{
    RegisterHolographicCalls();
}


// Returns the address of the cell and not the class. The caller reads through it, and finds null
// there when the class was not found.
ManagedClassPtr* GetVisionUtilityClass()
{
    // A null pointer means no cell exists, which is different from a cell that holds a null class.
    // A failed lookup therefore is not repeated on every call.
    if (s_VisionUtilityClass == nullptr)
    {
        // Filled directly, because the domain is already loaded at this point and the callback
        // serves later loads.
        FillVisionUtilityClass();
        // Without these callbacks the cell would keep a class pointer of a domain that has since
        // been unloaded.
        scripting::RegisterDomainCallbacks(FillVisionUtilityClass, ForgetVisionUtilityClass);
    }
    return s_VisionUtilityClass;
}

/*
 * Registers three empty callbacks for the AR module and provides the Tango pieces: connect and
 * disconnect events for the native input system, a cached table of managed classes, and the call
 * of the managed tracking event. The first GetTangoScriptingClasses builds the table and ties its
 * creation and destruction to the scripting domain, so InvokeTangoTrackingEvent asks that getter
 * each time and keeps no pointer of its own.
 */
#include "Modules/xr/ARModule.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr const char* kARModuleAssembly = "QuarnEngine.ARModule.dll";
constexpr const char* kTangoNamespace = "QuarnEngine.XR.Tango";

void ARModuleNothing() {}

TangoScriptingClasses* s_TangoClasses = nullptr;

// Clears the pointer after freeing, so a second call in a row does nothing.
void DestroyTangoScriptingClasses()
{
    if (s_TangoClasses != nullptr)
        FreeWithLabel(s_TangoClasses, kMemScriptManager);
    s_TangoClasses = nullptr;
}

void CreateTangoScriptingClasses()
{
    // A table that still exists is freed first, so a repeated create replaces it and does not leak
    // it.
    DestroyTangoScriptingClasses();
    void* memory = MallocWithLabel(sizeof(TangoScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    TangoScriptingClasses* classes = static_cast<TangoScriptingClasses*>(memory);
    // The block is raw memory with no constructor run; zeroing makes each entry null until its
    // lookup fills it.
    std::memset(classes, 0, sizeof(*classes));
    s_TangoClasses = classes;
    classes->coordinateFramePair = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "CoordinateFramePair");
    classes->gridIndex = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "GridIndex");
    // The slash is Mono's notation for a nested class: PlaneInfo inside ImageData.
    classes->planeInfo = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "ImageData/PlaneInfo");
    classes->meshReconstructionConfig = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "MeshReconstructionConfig");
    classes->meshReconstructionServer = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "MeshReconstructionServer");
    classes->poseData = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "PoseData");
    classes->tangoInputTracking = scripting::FindClass(kARModuleAssembly, kTangoNamespace, "TangoInputTracking");
    classes->invokeTangoTrackingEvent =
        scripting::FindMethodByNames(kARModuleAssembly, kTangoNamespace, "TangoInputTracking", "InvokeTangoTrackingEvent");
}
} // namespace

void RegisterModule_AR()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(ARModuleNothing);
    callbacks.initialize.Register(ARModuleNothing);
    callbacks.cleanup.Register(ARModuleNothing);
}

void ARInputDeviceState::Initialize()
{
    deviceId = 0;
    resetValue = 0;
    secondValue = 2;
}

void ARInputDeviceState::Connect(ARInputDeviceState& state, ARInputDeviceState& holder, const InputDeviceDescription& description)
{
    // A known device gets only the event; its id and resetValue stay as they are.
    if (state.deviceId != 0)
    {
        NativeInputSystem::QueueDeviceConnectEvent(int32_t(state.deviceId), NativeInputSystem::GetCurrentTime());
        return;
    }
    // The test above reads state but the new id goes to holder, so the next Connect sees it only
    // when both are the same object, as in ReportTangoDevice.
    holder.deviceId = uint32_t(NativeInputSystem::ReportNewDevice(description.ToJson(), nullptr));
    state.resetValue = 0;
}

void ARInputDeviceState::Disconnect(ARInputDeviceState& state)
{
    if (state.deviceId == 0)
        return;
    // Because the id survives, a later Connect queues an event for the same device and does not
    // report a second one.
    NativeInputSystem::QueueDeviceDisconnectEvent(int32_t(state.deviceId), NativeInputSystem::GetCurrentTime());
    state.resetValue = 0;
}

InputDeviceDescription MakeTangoDeviceDescription()
{
    InputDeviceDescription description;
    description.interfaceName = "AR";
    description.type = "Handheld";
    description.product = "Tango";
    description.manufacturer = "Google";
    description.version = FormatString("%i", 1);
    return description;
}

void ReportTangoDevice(ARInputDeviceState& state)
{
    ARInputDeviceState::Connect(state, state, MakeTangoDeviceDescription());
}

TangoScriptingClasses* GetTangoScriptingClasses()
{
    if (s_TangoClasses == nullptr)
    {
        CreateTangoScriptingClasses();
        // Class and method pointers belong to the domain they were found in, so the same two
        // functions serve as its callbacks.
        scripting::RegisterDomainCallbacks(CreateTangoScriptingClasses, DestroyTangoScriptingClasses);
    }
    return s_TangoClasses;
}

void InvokeTangoTrackingEvent(int32_t first, int32_t second, ManagedObjectPtr* exception)
{
    const TangoScriptingClasses* classes = GetTangoScriptingClasses();
    // The table is null when its allocation failed, the method when the lookup found nothing.
    if (classes == nullptr || classes->invokeTangoTrackingEvent == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(classes->invokeTangoTrackingEvent);
    call.AddEnum(first);
    call.AddEnum(second);
    // Without a slot from the caller the exception lands in this local and is dropped, while
    // logging keeps the call's default.
    ManagedObjectPtr local = nullptr;
    if (exception != nullptr)
        call.SetLogExceptions(false);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}

int32_t GetTangoBaseCoordinateFrame()
{
    return 11;
}

#pragma once

#include "Modules/xr/VRInputDevices.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

// The AR module behind "QuarnEngine.ARModule.dll" (namespace "QuarnEngine.XR.Tango"): it
// joins the engine with three callbacks that do nothing, and holds the services a Tango
// provider would use: the device's description for the native input system, a cache of
// the managed Tango classes, the tracking-event dispatch and the base coordinate frame.
// This player has no Tango provider, so nothing calls them. Main thread only.

// Keeps the name ModuleRegistration calls.
void RegisterModule_AR();

// One AR device as the native input system knows it.
struct ARInputDeviceState
{
    uint32_t deviceId = 0; // 0: not reported yet
    int32_t resetValue = 0;
    int32_t secondValue = 2;

    void Initialize();
    // Reports the device the first time (storing its id in holder); later only its
    // device-added event for the same id.
    static void Connect(ARInputDeviceState& state, ARInputDeviceState& holder, const InputDeviceDescription& description);
    // A device-removed event for a reported device; the id is kept.
    static void Disconnect(ARInputDeviceState& state);
};

// "AR", "Handheld", "Tango", "Google", "", "1".
InputDeviceDescription MakeTangoDeviceDescription();
void ReportTangoDevice(ARInputDeviceState& state);

// The managed Tango classes, found once per domain (null entries when missing).
struct TangoScriptingClasses
{
    ManagedClassPtr coordinateFramePair;
    ManagedClassPtr gridIndex;
    ManagedClassPtr planeInfo;
    ManagedClassPtr meshReconstructionConfig;
    ManagedClassPtr meshReconstructionServer;
    ManagedClassPtr poseData;
    ManagedClassPtr tangoInputTracking;
    ManagedMethodPtr invokeTangoTrackingEvent;
};
TangoScriptingClasses* GetTangoScriptingClasses();
// TangoInputTracking.InvokeTangoTrackingEvent(first, second); nothing without the method.
// With an exception slot a managed exception lands there unlogged.
void InvokeTangoTrackingEvent(int32_t first, int32_t second, ManagedObjectPtr* exception);

// The base coordinate frame a Tango device answers: 11.
int32_t GetTangoBaseCoordinateFrame();
// (The Tango internal calls are the core bindings' RegisterTangoBindings; no module
// registration of this player installs them.)

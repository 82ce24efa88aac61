#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>
#include <string>

class VRDevice;
class LoadAwakeQueue;

// Picks, loads and unloads the one XR device. The device list is the build's
// "enabledVRDevices", preceded by the comma-separated names of the "vrmode" option; an
// empty build list means "None" and the option is then ignored. The first device with a
// descriptor is created before the graphics device (so graphics can ask it for an
// adapter and a stereo window) and initialised before the first scene; the scripts'
// load and enable requests are carried out in the XR early-update stage of the next
// frame. Each device's render scales are remembered under its name across unloads.
//
// Main thread only; no lock.
class VRDeviceManager
{
public:
    VRDeviceManager() = default;
    ~VRDeviceManager();
    VRDeviceManager(const VRDeviceManager&) = delete;
    VRDeviceManager& operator=(const VRDeviceManager&) = delete;

    static void BuildDeviceList(dynamic_array<EngineString>& names);
    void UnloadDevice();
    void LoadDeviceFromList(const dynamic_array<EngineString>& names, bool initialize);

    void CreateDeviceBeforeGraphics();
    void InitializeDeviceForFirstScene();
    void EarlyUpdate();
    void WhilePaused();
    void OnSceneLoaded(int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
    void OnAudioConfigurationChanged();
    void StopDeviceRendering();

    void SetDeviceEnabled(bool enabled);
    void RequestDeviceLoad(const dynamic_array<EngineString>& names, bool enableAfterLoad, bool warnIfAlreadyLoaded);

    VRDevice* GetDevice() const { return m_Device; }
    const EngineString& GetLoadedDeviceName() const { return m_LoadedName; }
    bool IsDeviceInitialized() const { return m_DeviceInitialized; }
    bool IsLoadRequested() const { return m_LoadRequested; }
    bool IsEnableRequested() const { return m_EnableRequested; }

private:
    void DestroyDevice();
    bool InitializeEnabledState() const { return m_LoadRequested ? m_EnableRequested : true; }

    VRDevice* m_Device = nullptr;
    EngineString m_LoadedName = EngineString("None");
    bool m_DeviceInitialized = false;
    bool m_LoadRequested = false;
    bool m_EnableRequested = false;
    bool m_WarnIfAlreadyLoaded = false;
    dynamic_array<EngineString> m_RequestedDevices;
    struct SavedScales
    {
        float renderScale;
        float renderViewportScale;
    };
    std::map<std::string, SavedScales> m_SavedSettings;
};

// Start-up and shut-down of the manager (the VR module's initialise and clean-up): the
// start-up hooks, the early-update stage and the scene-load hook.
void InitializeVRDeviceManager();
void CleanupVRDeviceManager();
// Null before start-up and after shut-down.
VRDeviceManager* GetVRDeviceManager();

// The script side's requests; each does nothing without a manager.
void SetVRDeviceEnabled(bool enabled);
void RequestVRDeviceLoad(const dynamic_array<EngineString>& names, bool enableAfterLoad, bool warnIfAlreadyLoaded);
void GetSupportedVRDevices(dynamic_array<EngineString>& names);

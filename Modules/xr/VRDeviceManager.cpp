/*
 * Chooses, creates, initialises and replaces the one XR device the engine has loaded. Callbacks
 * and an early-update stage forward to a single manager, which keeps the device, its name, the
 * scales saved for earlier devices and the pending load and enable requests. At startup the device
 * is created before the graphics device and initialised before the first scene. Later requests are
 * only recorded when made, and carried out in the next early update. Both paths walk a list of
 * names in order of preference, in which a "None" entry means running without a device.
 */
#include "Modules/xr/VRDeviceManager.h"

#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRTrackingState.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringUtilities.h"

#include <cstring>

namespace
{
// The XR early-update stage of the player loop.
constexpr int32_t kXREarlyUpdateEntry = 4;
constexpr int32_t kLogWarning = 0x200;

VRDeviceManager* s_Manager = nullptr;

// Folds only A to Z and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string AsciiLower(const EngineString& text)
{
    std::string lowered(text.c_str(), text.size());
    for (char& c : lowered)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lowered;
}

// Looks at the descriptor's own name, not the name that was asked for; the case must match
// exactly.
bool IsNoneDescriptor(const VRDeviceDescriptor& descriptor)
{
    return std::strncmp(descriptor.deviceName, "None", 64) == 0;
}

// The hooks: each does nothing without a manager, so the ones left registered after
// shut-down are harmless.
void HookCreateDeviceBeforeGraphics()
{
    if (s_Manager != nullptr)
        s_Manager->CreateDeviceBeforeGraphics();
}

void HookInitializeDeviceForFirstScene()
{
    if (s_Manager != nullptr)
        s_Manager->InitializeDeviceForFirstScene();
}

void HookWhilePaused()
{
    if (s_Manager != nullptr)
        s_Manager->WhilePaused();
}

void HookAudioConfigurationChanged()
{
    if (s_Manager != nullptr)
        s_Manager->OnAudioConfigurationChanged();
}

void HookStopDeviceRendering()
{
    if (s_Manager != nullptr)
        s_Manager->StopDeviceRendering();
}

void HookSceneLoaded(int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode)
{
    if (s_Manager != nullptr)
        s_Manager->OnSceneLoaded(sceneHandle, queue, loadMode);
}

// Tracking events reach scripts once the objects of a loaded scene have woken, whether or
// not a device is loaded then (VRTrackingState.h says why the hook is the manager's).
void HookSceneAwoken(int32_t, LoadAwakeQueue&, int32_t)
{
    SetXRTrackingEventsEnabled(true);
}

void StageEarlyUpdate()
{
    if (s_Manager != nullptr)
        s_Manager->EarlyUpdate();
}

// Most hooks stay registered after CleanupVRDeviceManager, so a second InitializeVRDeviceManager
// meets them again. Without the check each would then run twice per callback.
template<typename List, typename Function>
void RegisterOnce(List& list, Function function)
{
    if (!list.IsRegistered(function))
        list.Register(function);
}
} // namespace

// UnloadDevice may run twice: after CleanupVRDeviceManager has called it, it finds no device here
// and only resets the name and the flag.
VRDeviceManager::~VRDeviceManager()
{
    UnloadDevice();
}

// Names from the command line go in front of the build's own, and duplicates stay. With A and B in
// the build settings and "C,A" as the option's value, the list becomes C, A, B, A. The loader
// stops at the first name that works, so a repeated name matters only when the earlier attempts
// failed.
void VRDeviceManager::BuildDeviceList(dynamic_array<EngineString>& names)
{
    names.clear();
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        for (const EngineString& name : build->enabledVRDevices)
            names.push_back(name);
    }
    // This return comes before the command line is read, so the option cannot bring in a device
    // when the build enables none. It also means that callers get at least one name.
    if (names.empty())
    {
        names.push_back(EngineString("None"));
        return;
    }
    const EngineString option("vrmode");
    if (!HasCommandLineArgument(option))
        return;
    const EngineString value = GetFirstValueForCommandLineArgument(option);
    if (value.empty())
        return;
    dynamic_array<EngineString> requested(kMemTempAlloc);
    SplitString(value, ',', requested);
    dynamic_array<EngineString> combined(kMemTempAlloc);
    for (const EngineString& name : requested)
        combined.push_back(name);
    for (const EngineString& name : names)
        combined.push_back(name);
    names.clear();
    for (const EngineString& name : combined)
        names.push_back(name);
}

// Needs a loaded device. The member is cleared before Shutdown, so a hook that fires meanwhile
// finds no device in the manager, while GetVRDeviceModule still answers the device until Shutdown
// has returned.
void VRDeviceManager::DestroyDevice()
{
    VRDevice* device = m_Device;
    m_Device = nullptr;
    device->Shutdown();
    SetVRDeviceModule(nullptr);
    QuarnDelete(device, kMemVR);
}

void VRDeviceManager::UnloadDevice()
{
    m_LoadedName = EngineString("None");
    m_DeviceInitialized = false;
    if (m_Device == nullptr)
        return;
    // The scales are kept under the device's name, so that a later load of it can restore them: a
    // device unloaded at render scale 1.5 comes back at 1.5 instead of the default 1.
    const std::string name = m_Device->GetDeviceNameString().c_str();
    m_SavedSettings[name] = SavedScales{m_Device->GetRenderScaleValue(), m_Device->GetRenderViewportScale()};
    DestroyDevice();
}

// Replaces the loaded device with the first name in the list that works. Unknown names are
// skipped, and a device that refuses to initialise is destroyed before the next name is tried.
// When no name works, the state UnloadDevice left stands: no device, and the name "None".
void VRDeviceManager::LoadDeviceFromList(const dynamic_array<EngineString>& names, bool initialize)
{
    // Copied first, because UnloadDevice resets m_LoadedName to "None" and the warning below
    // compares with the old name.
    const EngineString previous = m_LoadedName;
    UnloadDevice();
    for (const EngineString& name : names)
    {
        const VRDeviceDescriptor* descriptor = FindVRDeviceDescriptor(name);
        if (descriptor == nullptr)
            continue;
        // "None" ends the search, so names after it are not tried.
        if (IsNoneDescriptor(*descriptor))
        {
            m_LoadedName = EngineString(descriptor->deviceName);
            m_DeviceInitialized = false;
            break;
        }
        const auto saved = m_SavedSettings.find(std::string(name.c_str(), name.size()));
        // Only a warning: the device has already been unloaded above and is loaded again all the
        // same.
        if (m_WarnIfAlreadyLoaded && !name.empty() && AsciiLower(previous) == AsciiLower(name))
        {
            const EngineString message = FormatString(
                "Invalid request to load VR Device %s that is already loaded. This might cause the device to unload on some "
                "device configurations.",
                name.c_str());
            LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning);
        }
        m_Device = QUARN_NEW(VRDevice, kMemVR)(*descriptor);
        // Published before Initialize, so that code running during initialisation can already
        // reach the device through GetVRDeviceModule.
        SetVRDeviceModule(m_Device);
        if (initialize && !m_Device->Initialize(InitializeEnabledState()))
        {
            // DestroyDevice rather than UnloadDevice: the latter would save the fresh device's
            // default scales over those saved from an earlier run.
            DestroyDevice();
            continue;
        }
        m_LoadedName = EngineString(descriptor->deviceName);
        m_DeviceInitialized = initialize;
        if (saved != m_SavedSettings.end())
        {
            m_Device->SetRenderScale(saved->second.renderScale);
            m_Device->SetRenderViewportScale(saved->second.renderViewportScale);
        }
        if (initialize)
            PrintToLog("[VRDevice] Successfully created device %s.\n", name.c_str());
        break;
    }
    m_WarnIfAlreadyLoaded = false;
}

// Only creates the device; it stays uninitialised until InitializeDeviceForFirstScene. As nothing
// can refuse here, the first name with a descriptor is taken, and falling back to later names is
// left to that second step.
void VRDeviceManager::CreateDeviceBeforeGraphics()
{
    RegisterBuiltinVRDevices();
    dynamic_array<EngineString> names(kMemTempAlloc);
    BuildDeviceList(names);
    UnloadDevice();
    for (const EngineString& name : names)
    {
        const VRDeviceDescriptor* descriptor = FindVRDeviceDescriptor(name);
        if (descriptor == nullptr)
            continue;
        if (IsNoneDescriptor(*descriptor))
        {
            m_LoadedName = EngineString(descriptor->deviceName);
            break;
        }
        m_Device = QUARN_NEW(VRDevice, kMemVR)(*descriptor);
        SetVRDeviceModule(m_Device);
        m_LoadedName = EngineString(descriptor->deviceName);
        const auto saved = m_SavedSettings.find(std::string(name.c_str(), name.size()));
        if (saved != m_SavedSettings.end())
        {
            m_Device->SetRenderScale(saved->second.renderScale);
            m_Device->SetRenderViewportScale(saved->second.renderViewportScale);
        }
        break;
    }
    m_WarnIfAlreadyLoaded = false;
}

void VRDeviceManager::InitializeDeviceForFirstScene()
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    BuildDeviceList(names);
    // The device made before graphics is kept only if it is the first choice of the list. With the
    // list A, B and no descriptor for A, B was created; it is unloaded here and the whole list is
    // walked again below.
    if (m_Device != nullptr && !(names.empty() ? false : m_Device->GetDeviceNameString() == names[0]))
        UnloadDevice();
    if (m_DeviceInitialized)
        return;
    if (m_Device != nullptr)
    {
        m_DeviceInitialized = m_Device->Initialize(InitializeEnabledState());
        if (m_DeviceInitialized)
            return;
    }
    // Reached without a device or after a refusal. The loader unloads a refused device itself,
    // then starts again from the front of the list.
    LoadDeviceFromList(names, true);
}

// Loading comes before enabling, so a request that asks for both can enter VR mode in the same
// frame.
void VRDeviceManager::EarlyUpdate()
{
    WhilePaused();
    if (m_Device != nullptr)
        m_Device->UpdatePresence();
    if (m_LoadRequested && IsGfxDevice() && GetGfxDevice()->GetRenderer() != kGfxRendererNull)
    {
        // The list is copied: a request made while loading replaces m_RequestedDevices.
        dynamic_array<EngineString> names(kMemTempAlloc);
        for (const EngineString& name : m_RequestedDevices)
            names.push_back(name);
        LoadDeviceFromList(names, true);
    }
    // Cleared even when the load was skipped: without a graphics device, or with the null
    // renderer, the request is dropped and not tried again next frame.
    m_LoadRequested = false;
    if (m_EnableRequested && m_Device != nullptr)
    {
        if (!m_Device->IsActive())
            m_Device->StartRendering();
        // The request stays set until the device is really active, so a start that did not succeed
        // is repeated each frame.
        if (m_Device->IsActive())
            m_EnableRequested = false;
    }
    if (m_Device != nullptr)
        m_Device->UpdateLoadingScreen();
}

// Runs from the early update and also from the whilePaused callback, so the back end is still
// polled while the player is paused. A true answer from CallWhileActiveEntry is taken as a wish to
// quit, and the pause state is then left alone.
void VRDeviceManager::WhilePaused()
{
    if (m_Device == nullptr)
        return;
    if (m_Device->CallWhileActiveEntry())
    {
        if (InputManager* input = GetInputManagerPtr())
            input->RequestQuit();
    }
    else
    {
        m_Device->UpdatePauseState();
    }
}

void VRDeviceManager::OnSceneLoaded(int32_t, LoadAwakeQueue&, int32_t loadMode)
{
    if (m_Device != nullptr && loadMode == 0)
        m_Device->ResetCameraTracking();
}

void VRDeviceManager::OnAudioConfigurationChanged()
{
    if (m_Device != nullptr)
        m_Device->ApplyAudioDevices();
}

// The device leaves VR mode but stays loaded; CleanupVRDeviceManager unloads it later.
void VRDeviceManager::StopDeviceRendering()
{
    if (m_Device != nullptr)
        m_Device->StopRenderingIfActive();
}

// Without a device the call is lost, not remembered; enabling a device still to be loaded goes
// through RequestDeviceLoad's enableAfterLoad.
void VRDeviceManager::SetDeviceEnabled(bool enabled)
{
    if (m_Device == nullptr)
        return;
    if (m_Device->CannotDisableOrUnload())
    {
        const EngineString message =
            FormatString("VRDevice %s cannot be disabled on this platform.", m_Device->GetDescriptor().deviceName);
        LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning);
        return;
    }
    m_Device->SetEnabled(enabled);
}

// Only records the request, so the current device is not destroyed under the caller. A later
// request before the next early update replaces the earlier one whole, list and both flags; a
// refused one leaves a pending request untouched.
void VRDeviceManager::RequestDeviceLoad(const dynamic_array<EngineString>& names, bool enableAfterLoad, bool warnIfAlreadyLoaded)
{
    if (m_Device != nullptr && m_Device->CannotDisableOrUnload())
    {
        const EngineString message = FormatString(
            "VRDevice %s cannot be unloaded on this platform. Requested VRDevice %s will not be loaded.",
            m_Device->GetDescriptor().deviceName, names.empty() ? "" : names[0].c_str());
        LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning);
        return;
    }
    m_LoadRequested = true;
    m_RequestedDevices.clear();
    for (const EngineString& name : names)
        m_RequestedDevices.push_back(name);
    m_EnableRequested = enableAfterLoad;
    m_WarnIfAlreadyLoaded = warnIfAlreadyLoaded;
}

void InitializeVRDeviceManager()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = QUARN_NEW(VRDeviceManager, kMemVR)();
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    RegisterOnce(callbacks.beforeGraphicsDeviceCreated, HookCreateDeviceBeforeGraphics);
    // The player's quit list: it runs once quitting is allowed, before the engine is
    // cleaned up.
    RegisterOnce(callbacks.applicationQuit, HookStopDeviceRendering);
    RegisterOnce(callbacks.beforeFirstSceneLoad, HookInitializeDeviceForFirstScene);
    RegisterOnce(callbacks.whilePaused, HookWhilePaused);
    RegisterOnce(callbacks.audioConfigurationChanged, HookAudioConfigurationChanged);
    PlayerLoopTable[kXREarlyUpdateEntry] = StageEarlyUpdate;
    // Registered without the check, since this is the one callback CleanupVRDeviceManager
    // unregisters.
    callbacks.sceneObjectsLoaded.Register(HookSceneLoaded);
    RegisterOnce(callbacks.sceneObjectsAwoken, HookSceneAwoken);
}

void CleanupVRDeviceManager()
{
    GetGlobalCallbacks().sceneObjectsLoaded.Unregister(HookSceneLoaded);
    // The early-update stage would otherwise stay filled with a stage that has nothing
    // to run.
    if (PlayerLoopTable[kXREarlyUpdateEntry] == StageEarlyUpdate)
        PlayerLoopTable[kXREarlyUpdateEntry] = nullptr;
    VRDeviceManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    // Unloaded while s_Manager is still set, then the pointer is cleared before the delete, so no
    // hook can reach a manager that is being destroyed.
    manager->UnloadDevice();
    s_Manager = nullptr;
    QuarnDelete(manager, kMemVR);
}

VRDeviceManager* GetVRDeviceManager()
{
    return s_Manager;
}

void SetVRDeviceEnabled(bool enabled)
{
    if (s_Manager != nullptr)
        s_Manager->SetDeviceEnabled(enabled);
}

void RequestVRDeviceLoad(const dynamic_array<EngineString>& names, bool enableAfterLoad, bool warnIfAlreadyLoaded)
{
    if (s_Manager != nullptr)
        s_Manager->RequestDeviceLoad(names, enableAfterLoad, warnIfAlreadyLoaded);
}

// Works without a manager. The names are those that would be tried, in that order: they may
// repeat, include "None" or have no registered descriptor.
void GetSupportedVRDevices(dynamic_array<EngineString>& names)
{
    VRDeviceManager::BuildDeviceList(names);
}

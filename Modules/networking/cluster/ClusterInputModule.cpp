/*
 * Connects script calls to the cluster input manager and ties the device registry to the engine's
 * start-up, frame loop and clean-up. A Script_ function checks that cluster input is running,
 * converts its strings and calls the matching ClusterInput function, which looks the entry up by
 * name. RegisterClusterInputModule only installs callbacks; the registry and the frame stage
 * appear later, when StartClusterInputModule runs after graphics initialization.
 */
#include "Modules/networking/cluster/ClusterInputModule.h"

#include "Modules/networking/cluster/ClusterInputDeviceRegistry.h"
#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace networking
{
namespace
{
using binding::Fn;
using binding::InternalCallEntry;
using binding::MarshalledString;
using binding::RegisterTable;

// The frame's cluster input stage: the third of a frame (entry 3 is called before
// entry 2, the cluster-rendering stage, which sends what this one read).
constexpr int32_t kClusterInputEntry = 3;

// Fetches the registry anew each frame and does nothing without one. It updates the registry
// itself; copying device values into the entries is the work of ClusterInputManager::UpdateInputs.
void ClusterInputStage()
{
    if (ClusterInputDeviceRegistry* registry = ClusterInputDeviceRegistry::Get())
        registry->Update();
}

// The entry a script call works on: null while cluster input is not running or no
// entry has the name.
ClusterInput* FindForScript(const EngineString& name)
{
    ClusterInputManager* manager = GetClusterInputManagerOrNull();
    // Without the cluster renderer module even an existing entry is reported as absent, so scripts
    // read neutral values.
    if (manager == nullptr || GetClusterRendererModule() == nullptr)
        return nullptr;
    return manager->FindInput(name);
}

// Guards the setters: a script may write just to custom entries. Setting the axis of a type 1
// entry is silently ignored, while on a type 3 entry the value is kept, because no device update
// overwrites it.
ClusterInput* FindCustom(const EngineString& name)
{
    ClusterInput* input = FindForScript(name);
    return input != nullptr && input->m_Type == kClusterInputCustom ? input : nullptr;
}

// Applies the same two conditions as FindForScript but without a name, for calls that need the
// manager itself or want to stop early.
ClusterInputManager* ManagerForScript()
{
    ClusterInputManager* manager = GetClusterInputManagerOrNull();
    return manager != nullptr && GetClusterRendererModule() != nullptr ? manager : nullptr;
}

// ---- The managed calls

float Script_GetAxis(ManagedStringPtr name)
{
    // Tested before the string is converted, so a call made while cluster input is off skips that
    // work.
    if (ManagerForScript() == nullptr)
        return 0.0f;
    // The temporary MarshalledString lives until the end of the full expression, so the text it
    // hands out stays valid for the whole call.
    return ClusterInputGetAxis(MarshalledString(name).Get());
}
bool Script_GetButton(ManagedStringPtr name)
{
    if (ManagerForScript() == nullptr)
        return false;
    return ClusterInputGetButton(MarshalledString(name).Get());
}
// The result goes out through a pointer. It is set to the neutral value first, so the caller gets
// a defined position on every path.
void Script_GetTrackerPosition(ManagedStringPtr name, Vector3f* position)
{
    *position = Vector3f{0.0f, 0.0f, 0.0f};
    if (ManagerForScript() != nullptr)
        *position = ClusterInputGetTrackerPosition(MarshalledString(name).Get());
}
// The neutral value is the identity rotation, with w = 1; four zeros would not be a valid
// rotation.
void Script_GetTrackerRotation(ManagedStringPtr name, Quaternionf* rotation)
{
    *rotation = Quaternionf{0.0f, 0.0f, 0.0f, 1.0f};
    if (ManagerForScript() != nullptr)
        *rotation = ClusterInputGetTrackerRotation(MarshalledString(name).Get());
}
void Script_SetAxis(ManagedStringPtr name, float value)
{
    if (ManagerForScript() != nullptr)
        ClusterInputSetAxis(MarshalledString(name).Get(), value);
}
void Script_SetButton(ManagedStringPtr name, bool value)
{
    if (ManagerForScript() != nullptr)
        ClusterInputSetButton(MarshalledString(name).Get(), value);
}
// The pointer is read only once the manager is known to be there.
void Script_SetTrackerPosition(ManagedStringPtr name, const Vector3f* position)
{
    if (ManagerForScript() != nullptr)
        ClusterInputSetTrackerPosition(MarshalledString(name).Get(), *position);
}
void Script_SetTrackerRotation(ManagedStringPtr name, const Quaternionf* rotation)
{
    if (ManagerForScript() != nullptr)
        ClusterInputSetTrackerRotation(MarshalledString(name).Get(), *rotation);
}
bool Script_AddInput(ManagedStringPtr name, ManagedStringPtr deviceName, ManagedStringPtr serverUrl, int32_t index,
                     int32_t type)
{
    if (ManagerForScript() == nullptr)
        return false;
    // All three converted strings live until the call returns, and the manager copies them into
    // the entry it adds.
    return ClusterInputAddInput(MarshalledString(name).Get(), MarshalledString(deviceName).Get(),
                                MarshalledString(serverUrl).Get(), index, type);
}
bool Script_EditInput(ManagedStringPtr name, ManagedStringPtr deviceName, ManagedStringPtr serverUrl, int32_t index,
                      int32_t type)
{
    if (ManagerForScript() == nullptr)
        return false;
    return ClusterInputEditInput(MarshalledString(name).Get(), MarshalledString(deviceName).Get(),
                                 MarshalledString(serverUrl).Get(), index, type);
}
bool Script_CheckConnectionToServer(ManagedStringPtr name)
{
    // A false answer here means cluster input is off, which a script cannot tell apart from an
    // unknown name or a lost connection.
    if (ManagerForScript() == nullptr)
        return false;
    return ClusterInputCheckConnectionToServer(MarshalledString(name).Get());
}

// Pairs each managed method name with its native function. The names and parameter lists must
// agree with the managed declarations, so change both sides together. The calls that pass a vector
// or quaternion by pointer are the ones with the INTERNAL_CALL_ prefix.
const InternalCallEntry kClusterInputCalls[] = {
    {"QuarnEngine.ClusterInput::GetAxis", Fn(&Script_GetAxis)},
    {"QuarnEngine.ClusterInput::GetButton", Fn(&Script_GetButton)},
    {"QuarnEngine.ClusterInput::INTERNAL_CALL_GetTrackerPosition", Fn(&Script_GetTrackerPosition)},
    {"QuarnEngine.ClusterInput::INTERNAL_CALL_GetTrackerRotation", Fn(&Script_GetTrackerRotation)},
    {"QuarnEngine.ClusterInput::SetAxis", Fn(&Script_SetAxis)},
    {"QuarnEngine.ClusterInput::SetButton", Fn(&Script_SetButton)},
    {"QuarnEngine.ClusterInput::INTERNAL_CALL_SetTrackerPosition", Fn(&Script_SetTrackerPosition)},
    {"QuarnEngine.ClusterInput::INTERNAL_CALL_SetTrackerRotation", Fn(&Script_SetTrackerRotation)},
    {"QuarnEngine.ClusterInput::AddInput", Fn(&Script_AddInput)},
    {"QuarnEngine.ClusterInput::EditInput", Fn(&Script_EditInput)},
    {"QuarnEngine.ClusterInput::CheckConnectionToServer", Fn(&Script_CheckConnectionToServer)},
};

void RegisterClusterInputBindings()
{
    RegisterTable(kClusterInputCalls);
}

// Defers the real start to the end of graphics initialization. The check keeps a second run from
// adding the start callback twice.
void InitializeClusterInputModule()
{
    CallbackRegistry::EventCallbacks& initialized = GetGlobalCallbacks().engineGraphicsInitialized;
    if (!initialized.IsRegistered(StartClusterInputModule))
        initialized.Register(StartClusterInputModule);
}
} // namespace

// The entry's type is not checked: asking a button entry for its axis returns whatever m_AxisValue
// holds, 0 unless something has written it.
float ClusterInputGetAxis(const EngineString& name)
{
    const ClusterInput* input = FindForScript(name);
    return input != nullptr ? input->m_AxisValue : 0.0f;
}

bool ClusterInputGetButton(const EngineString& name)
{
    const ClusterInput* input = FindForScript(name);
    return input != nullptr && input->m_ButtonValue;
}

Vector3f ClusterInputGetTrackerPosition(const EngineString& name)
{
    const ClusterInput* input = FindForScript(name);
    return input != nullptr ? input->m_TrackerPosition : Vector3f{0.0f, 0.0f, 0.0f};
}

// Falls back to the identity rotation, so a missing entry leaves an object unrotated.
Quaternionf ClusterInputGetTrackerRotation(const EngineString& name)
{
    const ClusterInput* input = FindForScript(name);
    return input != nullptr ? input->m_TrackerRotation : Quaternionf{0.0f, 0.0f, 0.0f, 1.0f};
}

// Stores the value as given, without clamping it to a range.
void ClusterInputSetAxis(const EngineString& name, float value)
{
    if (ClusterInput* input = FindCustom(name))
        input->m_AxisValue = value;
}

void ClusterInputSetButton(const EngineString& name, bool value)
{
    if (ClusterInput* input = FindCustom(name))
        input->m_ButtonValue = value;
}

void ClusterInputSetTrackerPosition(const EngineString& name, const Vector3f& position)
{
    if (ClusterInput* input = FindCustom(name))
        input->m_TrackerPosition = position;
}

// The quaternion is stored as passed; it is not normalized here.
void ClusterInputSetTrackerRotation(const EngineString& name, const Quaternionf& rotation)
{
    if (ClusterInput* input = FindCustom(name))
        input->m_TrackerRotation = rotation;
}

// Looks the manager up again because this function can also be called directly, without the check
// in Script_AddInput. False means either that cluster input is off or that the name is taken.
bool ClusterInputAddInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl,
                          int32_t index, int32_t type)
{
    ClusterInputManager* manager = ManagerForScript();
    return manager != nullptr && manager->AddInput(name, deviceName, serverUrl, index, type);
}

// Changes run-time entries only; the manager refuses a stored one.
bool ClusterInputEditInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl,
                           int32_t index, int32_t type)
{
    ClusterInputManager* manager = ManagerForScript();
    return manager != nullptr && manager->EditInput(name, deviceName, serverUrl, index, type);
}

bool ClusterInputCheckConnectionToServer(const EngineString& name)
{
    ClusterInputManager* manager = ManagerForScript();
    return manager != nullptr && manager->CheckConnectionToServer(name);
}

void StartClusterInputModule()
{
    // The registry is created before the stage goes into the loop, so the stage's first run
    // already finds it.
    ClusterInputDeviceRegistry::Create();
    PlayerLoopTable[kClusterInputEntry] = ClusterInputStage;
}

// Undoes the start in reverse: first the frame stage goes, then the registry it uses.
void CleanupClusterInputModule()
{
    // Clears the slot only while it still holds this stage, so a function installed there by
    // someone else stays.
    if (PlayerLoopTable[kClusterInputEntry] == ClusterInputStage)
        PlayerLoopTable[kClusterInputEntry] = nullptr;
    // Clean-up can run without a start, for example when graphics never initialized, and then
    // there is no registry to destroy.
    if (ClusterInputDeviceRegistry::Get() != nullptr)
        ClusterInputDeviceRegistry::Destroy();
    // Removes the start callback, so a later graphics initialization does not bring the module
    // back after clean-up.
    GetGlobalCallbacks().engineGraphicsInitialized.Unregister(StartClusterInputModule);
}
} // namespace networking

void RegisterClusterInputModule()
{
    // Registers the class right away, while the three callbacks below wait for the engine to reach
    // their phase.
    RegisterClusterInputManagerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(networking::InitializeClusterInputModule);
    callbacks.registerBindings.Register(networking::RegisterClusterInputBindings);
    callbacks.cleanup.Register(networking::CleanupClusterInputModule);
}

#include "Runtime/application/PlayerState.h"

#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/input/InputManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

MessageDescriptor kOnApplicationPause("OnApplicationPause", MessageOption::ScriptCallable, &MessageParameterTypes::Bool);
MessageDescriptor kOnApplicationFocus("OnApplicationFocus", MessageOption::ScriptCallable, &MessageParameterTypes::Bool);
MessageDescriptor kOnApplicationQuit("OnApplicationQuit", MessageOption::ScriptCallable);

namespace
{
PlayerPauseState s_PauseState = kPlayerRunning;
bool s_Focused = false;

void SendBoolToEveryActiveGameObject(const MessageDescriptor& message, bool value)
{
    MessageData data;
    data.SetBool(&MessageParameterTypes::Bool, value);
    SendMessageToEveryActiveGameObject(message, data);
}

void CallResetInputAxes()
{
    if (ResetInputAxesFunction reset = GetResetInputAxesFunction())
        reset();
}
} // namespace

PlayerPauseState GetPlayerPauseState()
{
    return s_PauseState;
}

void SetPlayerPauseStateValue(PlayerPauseState state)
{
    s_PauseState = state;
}

void SetPlayerPauseState(PlayerPauseState state, bool notify)
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (xr != nullptr && !xr->AllowPauseStateChange(s_PauseState, state))
        return;
    if (state == s_PauseState || (s_PauseState == kPlayerPaused && state == kPlayerPausing))
        return;
    if (GetBuildSettingsPtr() == nullptr)
        return;

    const bool paused = state != kPlayerRunning;
    if (AudioModuleInterface* audio = GetAudioModule())
        audio->SetPlayerPause(paused);
    if (VideoModuleInterface* video = GetVideoModule())
        video->SetPaused(paused);
    if (PlayableManagerInterface* playables = GetPlayableManagerInterface())
        playables->SetPaused(paused);
    if (TimeManager* time = GetTimeManagerPtr())
        time->OnPauseStateChanged();
    if (state == kPlayerPaused)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            screen->SetCursorInsideWindow(false);
            screen->SetAllowCursorLock(false);
        }
    }
    if (state == kPlayerRunning)
        CallResetInputAxes();
    s_PauseState = state;

    if (state == kPlayerPausing)
        return;
    const bool nowPaused = state == kPlayerPaused;
    if (notify)
    {
        GetGlobalCallbacks().pauseChanged.Invoke(nowPaused);
        SendBoolToEveryActiveGameObject(kOnApplicationPause, nowPaused);
    }
    if (xr != nullptr)
        xr->SetPlayerPaused(nowPaused);
}

void SetApplicationFocus(bool focused)
{
    if (GetBuildSettingsPtr() == nullptr)
        return;
    s_Focused = focused;
    if (!focused)
        CallResetInputAxes();
    SendBoolToEveryActiveGameObject(kOnApplicationFocus, focused);
}

bool IsApplicationFocused()
{
    return s_Focused;
}

void SendApplicationPauseAndFocus()
{
    SendBoolToEveryActiveGameObject(kOnApplicationPause, s_PauseState == kPlayerPaused);
    // A player without a screen manager (no window yet) counts as focused.
    const ScreenManager* screen = GetScreenManagerPtr();
    SetApplicationFocus(screen == nullptr || screen->HasFocus());
}

bool CanRunInBackground()
{
    if (GetPlayerSettingsPtr() == nullptr)
        return false;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->WantsRunInBackground())
        return true;
    return GetPlayerSettingsPtr()->runInBackground;
}

bool GetRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}

void SetRunInBackground(bool runInBackground)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || runInBackground == settings->runInBackground)
        return;
    settings->runInBackground = runInBackground;
    if (runInBackground)
        SetPlayerPauseState(kPlayerRunning, true);
}

bool NotifyApplicationQuit(bool forced)
{
    if (GetManagerContext().GetManagerOrNull(kManagerPlayerSettings) == nullptr)
        return true;
    RequestApplicationQuit();
    MessageData noData;
    SendMessageToEveryActiveGameObject(kOnApplicationQuit, noData);
    const InputManager* input = GetInputManagerPtr();
    const bool cancelled = input != nullptr && !input->m_ShouldQuit && !input->m_QuitRequested;
    if (!forced && cancelled)
        return false;

    if (AudioModuleInterface* audio = GetAudioModule())
        audio->StopVideoTextures();
    if (NetworkManager* network = GetNetworkManagerPtr())
        network->NetworkShutdown();
    if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
        masterServer->NetworkShutdown();
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->SetCursorVisible(true);
        screen->SetCursorInsideWindow(false);
        screen->SetCursorLockState(0);
        screen->SetAllowCursorLock(false);
    }
    StopPreloading();
    if (SceneManager* scenes = GetSceneManagerPtr())
    {
        dynamic_array<Scene*> loaded(kMemTempAlloc);
        scenes->GetLoadedScenes(loaded);
        for (Scene* scene : loaded)
            scenes->UnloadSceneContents(*scene);
        // The preload queue is stopped: scenes still loading never finish.
        scenes->UnloadLoadingScenes();
    }
    return true;
}

void RequestApplicationQuit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestQuit();
}

void CancelApplicationQuit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->CancelQuit();
}

bool IsQuitRequested()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->m_QuitRequested;
}

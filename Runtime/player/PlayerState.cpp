/*
 * Keeps the pause state and passes an application quit through an optional answer callback on to
 * the input manager, which holds the request that IsQuitRequested reads back.
 */
#include "Runtime/player/PlayerState.h"

#include "Runtime/player/settings/ThinManagers.h"

namespace
{
PlayerPauseState s_PauseState = kPlayerRunning;
QuitAnswer s_QuitAnswer = nullptr;
}

PlayerPauseState GetPlayerPauseState()
{
    return s_PauseState;
}

void SetPlayerPauseState(PlayerPauseState state, bool)
{
    s_PauseState = state;
}

bool NotifyApplicationQuit(bool forced)
{
    // A forced quit goes ahead without the callback being called at all.
    if (!forced && s_QuitAnswer != nullptr && !s_QuitAnswer())
    {
        if (InputManager* input = GetInputManagerPtr())
            input->CancelQuit();
        return false;
    }
    RequestApplicationQuit();
    return true;
}

void SendApplicationPauseAndFocus()
{
}

void RequestApplicationQuit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestQuit();
}

bool IsQuitRequested()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->m_QuitRequested;
}

void SetQuitAnswerForTests(QuitAnswer answer)
{
    s_QuitAnswer = answer;
}

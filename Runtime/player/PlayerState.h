#pragma once

#include <cstdint>

// Pause state of the player: 0 running, 1 pausing, 2 paused.
enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPausing = 1,
    kPlayerPaused = 2,
};
PlayerPauseState GetPlayerPauseState();
void SetPlayerPauseState(PlayerPauseState state, bool notify = false);

// Sends the quit to the game; false when a script cancelled it. Until scripts can
// cancel, it agrees, and it leaves both quit flags of the input manager set.
bool NotifyApplicationQuit(bool forced);
// The initial pause and focus messages after the first scene is in.
void SendApplicationPauseAndFocus();

// Sets both quit flags of the input manager (no input manager: nothing).
void RequestApplicationQuit();
// The input manager's m_QuitRequested; false without an input manager.
bool IsQuitRequested();

// The test hook that stands for a script answering the quit message: returns whether
// the quit may go ahead. Null (the default) always agrees.
typedef bool (*QuitAnswer)();
void SetQuitAnswerForTests(QuitAnswer answer);

#pragma once

#include "Runtime/objects/MessageDescriptor.h"

#include <cstdint>

// Pause, focus and quit. The player pauses when its window loses the focus and the
// game may not run in the background, and resumes when the focus returns; scripts
// hear of it through OnApplicationPause and OnApplicationFocus. A quit sends
// OnApplicationQuit first, and a script may cancel it there. Main thread only.

// Pause state of the player: 0 running, 1 pausing (requested, not yet applied; the
// main loop applies it before its next frame), 2 paused.
enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPausing = 1,
    kPlayerPaused = 2,
};
PlayerPauseState GetPlayerPauseState();
// Stores the state without telling anyone (the quit path).
void SetPlayerPauseStateValue(PlayerPauseState state);
// Tells the XR, audio and video modules, the playable manager and the time manager,
// and with notify (for the states 0 and 2) the pause-changed callbacks and every
// active game object. Going back from 2 to 1 and setting the current state do
// nothing; so does any change without build settings.
void SetPlayerPauseState(PlayerPauseState state, bool notify = false);

// From the event pump: stores the focus, resets the input axes when it is lost and
// sends OnApplicationFocus. Nothing without build settings.
void SetApplicationFocus(bool focused);
bool IsApplicationFocused();
// The initial pause and focus messages once the first scene is in.
void SendApplicationPauseAndFocus();

// False without player settings; true while an XR device asks for it; else the
// player settings' runInBackground.
bool CanRunInBackground();
bool GetRunInBackground();
// Turning it on while paused resumes the player.
void SetRunInBackground(bool runInBackground);

// Sends the quit to the game: true when the quit goes ahead (then the audio output
// stops and the scenes are unloaded), false when a script cancelled it (unless
// forced). True at once without player settings.
bool NotifyApplicationQuit(bool forced);

// Sets both quit flags of the input manager (no input manager: nothing).
void RequestApplicationQuit();
// Clears both (a script's Application.CancelQuit).
void CancelApplicationQuit();
// The input manager's m_QuitRequested; false without an input manager.
bool IsQuitRequested();

// Sent to every active game object: a bool (paused, focused), and no argument.
extern MessageDescriptor kOnApplicationPause;
extern MessageDescriptor kOnApplicationFocus;
extern MessageDescriptor kOnApplicationQuit;

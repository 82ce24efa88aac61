#pragma once

// The start-up sequence of the game: a background (the player settings' colour or
// picture) with, one after the other, the configured logos, optionally above the
// engine's own logo, each fading and zooming in, then a half-second fade-out of the
// whole overlay. It runs while the first scene loads and scripts can start it again.
//
// One set of global state, main thread only. Times are GetTimeSinceStartup seconds.
// States: 0 idle (never begun), 1 showing logos (one phase per logo entry, at least 2 s
// each, or one 2 s phase for the engine logo alone), 2 fading out (0.5 s), 3 finished.
// Drawing is in screen pixels (origin lower left) through the device's immediate mode
// with the material of "Hidden/Internal-GUITexture".
namespace SplashScreen
{
// State 1 from now, the sequence restarted from the first logo; loads the engine logo
// ("QuarnSplash-cube.png") and, once, the splash material.
void Begin();
// Advances the state machine by the time; begins first when idle.
void Update();
// Advances the state machine (never begins). Before any begin: true unless the player
// settings ask for the splash screen.
bool IsFinished();
// State 2 or 3.
bool IsFadingOut();
// The half-second fade-out from now.
void FadeOut();
void Finish();
// Freezes the timing; resuming moves the current phase on by the time paused.
void SetPaused(bool paused);
// Updates, then draws one frame (cleared to the settings' background colour when
// clear is set) and presents it. An XR device that shows the splash itself finishes
// the sequence instead; an invalid device skips the frame.
void Draw(bool clear);
// The splash's part of every display's frame (after the cameras and overlays): draws
// while the sequence runs, and unloads the engine logo once it is over.
void RenderDisplayHook();
// Unloads the engine logo's sprite and texture; the material stays.
void Cleanup();
// Back to the state at program start: idle, the engine logo unloaded and the material
// destroyed.
void ResetForTests();
} // namespace SplashScreen

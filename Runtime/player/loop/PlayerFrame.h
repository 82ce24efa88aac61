#pragma once

#include <cstdint>

// The player's frame over the loop table (Runtime/services/loop/PlayerLoop.h): the
// call of the filled entries in their fixed order, the present and the frame pacing.
// Main thread only.

// Plays one frame. A call made while a frame is playing logs an error and plays
// nothing.
void PlayerLoop();

// Writes the player's own entries.
void RegisterPlayerLoopStages();

// Presents the last rendered frame (nothing when an active XR device presents by
// itself) and clears the present-at-next-frame-start flag.
void PresentFrame();
// The presenting steps of PresentFrame whatever an XR device does: the render stage's
// present-now form (its frame goes to the window at once).
void PresentFrameToWindow();
// Whether the main device hands its commands to a worker thread.
bool IsGfxDeviceThreaded();

// The rate the frame pacing aims at this frame (without waiting); -1 for none. The
// answer of GetEffectiveTargetFrameRate once the stages are registered.
float ComputeEffectiveTargetFrameRate();

// What the frame pacing decides from.
struct FramePacingInputs
{
    // An XR device module is present, and its device is active.
    bool xrPresent = false;
    bool xrActive = false;
    bool hasQualitySettings = false;
    // The current quality level's vertical-sync count.
    int32_t vSyncCount = 0;
    // The screen's refresh rate; 0 or less when it reports none.
    int32_t refreshRate = 0;
    // The largest vertical-sync count the device supports.
    int32_t maxDeviceVSyncCount = 0;
    int32_t scriptTargetFrameRate = -1;
};

// The target rate: the script target unless vertical sync paces the screen, then the
// refresh rate (60 when none) divided by the count; 0 or less gives -1, and no rate
// exceeds 1000.
float ComputeTargetFrameRate(const FramePacingInputs& inputs);
// The rate the frame waits for, given the target; -1 when the frame does not wait
// (an active XR device, or vertical sync the device paces by itself).
float ComputeFrameWaitRate(const FramePacingInputs& inputs, float targetFrameRate);
// The inputs as the engine reports them now.
FramePacingInputs GatherFramePacingInputs();

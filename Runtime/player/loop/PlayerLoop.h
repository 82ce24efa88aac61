#pragma once

#include <cstdint>

// One frame of the player is one call of PlayerLoop. The frame is a fixed sequence
// of stages, each an entry of PlayerLoopTable: the player fills some entries with its
// own stage functions (RegisterPlayerLoopStages) and every engine module fills the
// entries it needs from its registration function, so that an absent module leaves
// its entries empty. PlayerLoop calls the non-empty entries in an order fixed in its
// code, with the fixed-timestep block repeated as often as the time manager allows.
//
// A few entries are hooks rather than stages: player stages (and the hook runners
// below) call them so that a module can add work inside a player stage.
//
// The table is written during engine start, before the first frame, and only read
// afterwards; the per-frame flags are plain variables. Main thread only.

typedef void (*PlayerLoopFunction)();

constexpr int32_t kPlayerLoopEntryCount = 129;

// Entries that other areas fill or that the player's stages call.
enum PlayerLoopEntry : int32_t
{
    kPlayerLoopFramePacing = 0,
    kPlayerLoopEarlyPresent = 16,
    kPlayerLoopGfxDeviceUpdate = 72,
    kPlayerLoopTransformChanges = 80,
    kPlayerLoopRender = 95,
    kPlayerLoopScreenCapture = 98,
    kPlayerLoopLatePresent = 99,
    kPlayerLoopHookXRAfterRender = 101,
    kPlayerLoopHookCanvasBeforeRenderA = 117,
    kPlayerLoopHookCanvasBeforeRenderB = 118,
    kPlayerLoopHookCanvasAfterRenderB = 119,
    kPlayerLoopHookCanvasAfterRenderA = 120,
    kPlayerLoopHookCanvasDisplay = 121,
    kPlayerLoopHookImmediateGui = 122,
    kPlayerLoopHookXRBeforeRender = 123,
    kPlayerLoopHookXREndOfFrame = 124,
    kPlayerLoopHookNativeInput = 125,
    kPlayerLoopHookBeforeRender = 126,
    kPlayerLoopHookTextRendering = 128,
};

// Every entry is null at process start.
extern PlayerLoopFunction PlayerLoopTable[kPlayerLoopEntryCount];

// Plays one frame. A call made while a frame is playing logs an error and plays
// nothing.
void PlayerLoop();

// The world's playing state as sampled at the start of the current frame.
bool IsWorldPlayingThisFrame();
// Rendering stages run only while graphics are enabled (the start value).
bool IsGraphicsEnabled();
void SetGraphicsEnabled(bool enabled);

// The scripts' frame-rate target; -1 means none.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t frameRate);
// The rate the frame pacing aims at this frame (without waiting); -1 for none.
float GetEffectiveTargetFrameRate();

// Presents the last rendered frame (nothing when an active XR device presents by
// itself) and clears the present-at-next-frame-start flag.
void PresentFrame();
// Set by the render stage when a rendered frame waits to be presented.
void SetPresentAtNextFrameStart(bool pending);
bool GetPresentAtNextFrameStart();

// Whether the main device hands its commands to a worker thread.
bool IsGfxDeviceThreaded();

// Writes the player's own entries.
void RegisterPlayerLoopStages();
// Empties every entry.
void ClearPlayerLoopTable();
// The per-frame flags back to their start values (an engine started again, tests).
void ResetPlayerLoopFlags();

// For code that renders outside the loop (a camera rendering by itself, a screen
// capture): each calls only the hooks that are filled.
void RunCanvasHooksBeforeRender(); // hooks 117, 118
void RunCanvasHooksAfterRender();  // hooks 120, 119
void RunCanvasDisplayHook();       // hook 121
void RunImmediateGuiHook();        // hook 122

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

#pragma once

#include <cstdint>

// One frame of the player is one call of PlayerLoop (Runtime/player/loop/PlayerFrame.h).
// The frame is a fixed sequence of stages, each an entry of PlayerLoopTable: the player
// fills some entries with its own stage functions (RegisterPlayerLoopStages) and every
// engine module fills the entries it needs from its registration function, so that an
// absent module leaves its entries empty. PlayerLoop calls the non-empty entries in an
// order fixed in its code, with the fixed-timestep block repeated as often as the time
// manager allows.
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

// The world's playing state as sampled at the start of the current frame.
bool IsWorldPlayingThisFrame();
void SetWorldPlayingThisFrame(bool playing);
// Rendering stages run only while graphics are enabled (the start value).
bool IsGraphicsEnabled();
void SetGraphicsEnabled(bool enabled);

// The scripts' frame-rate target; -1 means none.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t frameRate);

// The rate the frame pacing aims at this frame (without waiting), -1 for none: from the
// quality level's vertical sync and the screen's refresh rate, else the scripts'
// target, at most 1000. The player's frame pacing answers it (set with its stages);
// until then the scripts' target is the answer, as without quality settings.
typedef float (*EffectiveTargetFrameRateFunction)();
void SetEffectiveTargetFrameRateFunction(EffectiveTargetFrameRateFunction function);
float GetEffectiveTargetFrameRate();

// Set by the render stage when a rendered frame waits to be presented.
void SetPresentAtNextFrameStart(bool pending);
bool GetPresentAtNextFrameStart();

// Empties every entry.
void ClearPlayerLoopTable();
// The per-frame flags back to their start values (an engine started again, tests).
void ResetPlayerLoopFlags();

// The frame's own bookkeeping, kept with the other flags so that ResetPlayerLoopFlags
// restores it too: whether a frame is playing, and whether the late present of a
// device that is not threaded still owes its one present of the very first frame.
bool IsInsidePlayerLoop();
void SetInsidePlayerLoop(bool inside);
bool IsFirstLatePresentPending();
void SetFirstLatePresentPending(bool pending);

// For code that renders outside the loop (a camera rendering by itself, a screen
// capture): each calls only the hooks that are filled.
void RunCanvasHooksBeforeRender(); // hooks 117, 118
void RunCanvasHooksAfterRender();  // hooks 120, 119
// hook 121, for one display: the hook reads the index from GetCanvasDisplayHookIndex.
void RunCanvasDisplayHook(int32_t displayIndex = 0);
int32_t GetCanvasDisplayHookIndex();
// hook 122, for one display: the hook reads the index from GetImmediateGuiHookDisplay.
void RunImmediateGuiHook(int32_t displayIndex = 0);
int32_t GetImmediateGuiHookDisplay();

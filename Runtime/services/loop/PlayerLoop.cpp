/*
 * Holds the main loop's state as file-level variables and runs the hooks that others put in a
 * shared function table. Hooks are called without arguments, so a value such as the display index
 * is parked in a static for the length of the call and read back through a getter. The table and
 * the flags are reset by separate functions, and neither touches the other's state.
 */
#include "Runtime/services/loop/PlayerLoop.h"

#include <cstring>

PlayerLoopFunction PlayerLoopTable[kPlayerLoopEntryCount] = {};

namespace
{
bool s_InsidePlayerLoop = false;
bool s_WorldPlayingThisFrame = false;
bool s_GraphicsEnabled = true;
bool s_PresentAtNextFrameStart = true;
bool s_PresentLateOnce = true;
int32_t s_TargetFrameRate = -1;
EffectiveTargetFrameRateFunction s_EffectiveTargetFrameRate = nullptr;

// An empty entry is skipped, so a hook nobody installed costs nothing. The entry is not
// range-checked and must be below kPlayerLoopEntryCount.
inline void CallHook(int32_t entry)
{
    if (PlayerLoopFunction function = PlayerLoopTable[entry])
        function();
}
} // namespace

bool IsWorldPlayingThisFrame()
{
    return s_WorldPlayingThisFrame;
}

void SetWorldPlayingThisFrame(bool playing)
{
    s_WorldPlayingThisFrame = playing;
}

bool IsInsidePlayerLoop()
{
    return s_InsidePlayerLoop;
}

void SetInsidePlayerLoop(bool inside)
{
    s_InsidePlayerLoop = inside;
}

bool IsFirstLatePresentPending()
{
    return s_PresentLateOnce;
}

void SetFirstLatePresentPending(bool pending)
{
    s_PresentLateOnce = pending;
}

bool IsGraphicsEnabled()
{
    return s_GraphicsEnabled;
}

void SetGraphicsEnabled(bool enabled)
{
    s_GraphicsEnabled = enabled;
}

int32_t GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetTargetFrameRate(int32_t frameRate)
{
    s_TargetFrameRate = frameRate;
}

void SetEffectiveTargetFrameRateFunction(EffectiveTargetFrameRateFunction function)
{
    s_EffectiveTargetFrameRate = function;
}

// An installed function decides alone, and its answer is passed on without the limits below.
// Otherwise zero or a negative setting gives -1, 60 gives 60 and 5000 is capped to 1000.
float GetEffectiveTargetFrameRate()
{
    if (s_EffectiveTargetFrameRate != nullptr)
        return s_EffectiveTargetFrameRate();
    if (s_TargetFrameRate <= 0)
        return -1.0f;
    return s_TargetFrameRate > 1000 ? 1000.0f : float(s_TargetFrameRate);
}

bool GetPresentAtNextFrameStart()
{
    return s_PresentAtNextFrameStart;
}

void SetPresentAtNextFrameStart(bool pending)
{
    s_PresentAtNextFrameStart = pending;
}

void ClearPlayerLoopTable()
{
    memset(PlayerLoopTable, 0, sizeof(PlayerLoopTable));
    // With the function gone, the effective rate falls back to s_TargetFrameRate, which is kept.
    s_EffectiveTargetFrameRate = nullptr;
}

void RunCanvasHooksBeforeRender()
{
    CallHook(kPlayerLoopHookCanvasBeforeRenderA);
    CallHook(kPlayerLoopHookCanvasBeforeRenderB);
}

void RunCanvasHooksAfterRender()
{
    CallHook(kPlayerLoopHookCanvasAfterRenderA);
    CallHook(kPlayerLoopHookCanvasAfterRenderB);
}

namespace
{
int32_t s_CanvasDisplayHookIndex = 0;
}

void RunCanvasDisplayHook(int32_t displayIndex)
{
    s_CanvasDisplayHookIndex = displayIndex;
    CallHook(kPlayerLoopHookCanvasDisplay);
    // Back to 0 once the hook returns, so a later read can't tell "no hook running" from display
    // 0. A nested call would also leave 0 for the rest of the outer hook.
    s_CanvasDisplayHookIndex = 0;
}

int32_t GetCanvasDisplayHookIndex()
{
    return s_CanvasDisplayHookIndex;
}

namespace
{
int32_t s_ImmediateGuiHookDisplay = 0;
}

void RunImmediateGuiHook(int32_t displayIndex)
{
    s_ImmediateGuiHookDisplay = displayIndex;
    CallHook(kPlayerLoopHookImmediateGui);
    s_ImmediateGuiHookDisplay = 0;
}

int32_t GetImmediateGuiHookDisplay()
{
    return s_ImmediateGuiHookDisplay;
}

// Restores the same values the variables start with; installed hooks and the effective rate
// function stay in place.
void ResetPlayerLoopFlags()
{
    s_InsidePlayerLoop = false;
    s_WorldPlayingThisFrame = false;
    s_GraphicsEnabled = true;
    s_PresentAtNextFrameStart = true;
    s_PresentLateOnce = true;
    s_TargetFrameRate = -1;
}

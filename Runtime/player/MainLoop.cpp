#include "Runtime/player/MainLoop.h"

#include "Runtime/application/PlayerState.h"
#include "Runtime/application/SplashScreen.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"

int RunMainLoop(const MainLoopHooks& hooks, MainLoopState& state)
{
    bool quit = false;
    int iterations = 0;
    while (!quit)
    {
        ++iterations;
        if (IsQuitRequested())
        {
            // A quit already pending here (for example one a script made while the
            // first scene loaded) still goes through PlayerCleanup below, so that
            // the game hears of it and the engine is torn down; a refusal keeps the
            // loop going.
        }
        else if (state.splashActive)
        {
            GetPreloadQueue().IntegrateQueuedOperations();
            SplashScreen::Draw(!SplashScreen::IsFadingOut());
            if (SplashScreen::IsFadingOut() && state.pendingFirstScene != nullptr)
            {
                state.pendingFirstScene->SetAllowSceneActivation(true);
                GetPreloadQueue().FinishAllQueuedOperations();
                state.pendingFirstScene->Release();
                state.pendingFirstScene = nullptr;
                SendApplicationPauseAndFocus();
                SplashScreen::FadeOut();
            }
            if (SplashScreen::IsFinished())
                state.splashActive = false;
        }
        else
        {
            hooks.pumpEvents();
            if (GetPlayerPauseState() == kPlayerPaused)
            {
                GetGlobalCallbacks().whilePaused.Invoke();
            }
            else
            {
                if (GetPlayerPauseState() == kPlayerPausing)
                {
                    SetPlayerPauseState(kPlayerPaused, true);
                    if (hooks.enableScreenSaver != nullptr)
                        hooks.enableScreenSaver();
                }
                SetIsBatchMode(state.batchMode);
                hooks.playFrame();
            }
        }
        if (IsQuitRequested())
            quit = hooks.cleanup(false);
    }
    return iterations;
}

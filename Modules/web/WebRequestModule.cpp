/*
 * Ties the web request module to the engine's start-up, frame loop and clean-up. The Register
 * functions add callbacks to the engine's lists for script bindings, initialisation and clean-up.
 * The core module's callbacks bring up the shared manager and put UpdateWebRequests in the player
 * loop, while the submodules share one helper that registers an empty initialise and clean-up
 * call.
 */
#include "Modules/web/WebRequestModule.h"

#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestScripting.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// After the cloud job stage (10), before the main-thread job stage.
constexpr int32_t kPlayerLoopWebRequestUpdate = 11;

void InitializeWebRequests()
{
    // The manager is initialised before the entry is filled, so the stage cannot reach it through
    // the table any earlier.
    GetWebRequestManager().Initialize();
    PlayerLoopTable[kPlayerLoopWebRequestUpdate] = UpdateWebRequests;
}

void CleanupWebRequests()
{
    GetWebRequestManager().Shutdown();
    // Only this module's own function is taken out; a different one placed in the entry since
    // start-up stays.
    if (PlayerLoopTable[kPlayerLoopWebRequestUpdate] == UpdateWebRequests)
        PlayerLoopTable[kPlayerLoopWebRequestUpdate] = nullptr;
}

void WebRequestSubmoduleNothing() {}

// The smaller web request modules bring only their script calls.
void RegisterWebRequestSubmodule(void (*registerBindings)())
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(registerBindings);
    callbacks.initialize.Register(WebRequestSubmoduleNothing);
    callbacks.cleanup.Register(WebRequestSubmoduleNothing);
}
} // namespace

void UpdateWebRequests()
{
    GetWebRequestManager().UpdateScriptHandlers();
}

void RegisterWebRequestModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterWebRequestInternalCalls);
    callbacks.initialize.Register(InitializeWebRequests);
    callbacks.cleanup.Register(CleanupWebRequests);
}

void RegisterModule_WebRequestAudio()
{
    RegisterWebRequestSubmodule(RegisterWebRequestAudioInternalCalls);
}

void RegisterModule_WebRequestTexture()
{
    RegisterWebRequestSubmodule(RegisterWebRequestTextureInternalCalls);
}

void RegisterModule_WebRequestWWW()
{
    RegisterWebRequestSubmodule(RegisterWebRequestWWWInternalCalls);
}

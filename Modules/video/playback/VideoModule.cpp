#include "Modules/video/playback/VideoModule.h"

#include "Modules/video/playback/VideoBindings.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoManager.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void RegisterVideoModuleBindings()
{
    RegisterVideoClipBindings();
    RegisterVideoPlayerBindings();
    RegisterVideoClipPlayableBindings();
}

// The manager itself is the VideoPlayer class's (its start-up and clean-up).
void InitializeVideoModule()
{
    InstallVideoStages();
}

// Shut-down clears the late stage only.
void CleanupVideoModule()
{
    RemoveVideoLateStage();
}
} // namespace

// The video module ("Video"): the VideoClip and VideoPlayer classes, the video manager with its two
// player-loop stages, and the VideoClip and VideoPlayer script calls.
void RegisterModule_Video()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(VideoClip::kClassID) == nullptr)
        RegisterVideoClipType();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(VideoPlayer::kClassID) == nullptr)
        RegisterVideoPlayerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterVideoModuleBindings);
    callbacks.initialize.Register(InitializeVideoModule);
    callbacks.cleanup.Register(CleanupVideoModule);
}

#include "Modules/video/playback/VideoModule.h"

#include "Modules/video/playback/VideoClip.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void VideoModuleNothing() {}
} // namespace

// The video module ("Video"): the VideoClip class, and (until its manager and script
// calls exist) nothing in its three module callbacks.
void RegisterModule_Video()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(VideoClip::kClassID) == nullptr)
        RegisterVideoClipType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(VideoModuleNothing);
    callbacks.initialize.Register(VideoModuleNothing);
    callbacks.cleanup.Register(VideoModuleNothing);
}

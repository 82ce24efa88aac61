// The native side of QuarnEngine.Experimental.Video.VideoClipPlayable. Handles arrive by
// reference; each call but the creation and the type test checks its handle first and
// raises the playable layer's exception for a null, never-made or destroyed one. A
// handle of another playable than a video clip's gets the neutral answer.
#include "Modules/video/playback/VideoBindings.h"

#include "Modules/director/Playable.h"
#include "Modules/director/PlayableHandles.h"
#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoClipPlayable.h"
#include "Modules/video/playback/VideoScriptingClasses.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/PPtr.h"

#include <cstdint>

namespace
{
namespace VideoClipPlayableCalls
{
using binding::Fn;
using ManagedBool = uint8_t;

// Gives the video clip playable behind a handle, or null when the handle is valid but belongs to
// another kind of playable. Callers must test the result before use; that test is what yields the
// neutral answers.
VideoClipPlayable* CheckedPlayable(const PlayableHandle* handle)
{
    // A null pointer is replaced by the Null handle, so it takes the same path through
    // ValidateOrThrow as a handle that was never made, and nothing dereferences the pointer.
    const PlayableHandle checked = handle != nullptr ? *handle : PlayableHandle::Null;
    PlayableHandle::ValidateOrThrow(checked);
    // The cast is dynamic because validation says nothing about the node's type; a static cast
    // would treat another playable as a video clip's.
    return dynamic_cast<VideoClipPlayable*>(checked.Resolve());
}

// Looks up the clip by the instance ID in its managed wrapper. ID 0 gives null without a lookup,
// so callers can pass on "no clip"; unlike the handle, a missing clip raises nothing here.
VideoClip* ClipArgument(ManagedObjectPtr clip)
{
    const int32_t id = binding::WrapperInstanceID(clip);
    return id != 0 ? PPtr<VideoClip>(id).Get() : nullptr;
}

ManagedObjectPtr GetClipInternal(const PlayableHandle* handle)
{
    VideoClipPlayable* playable = CheckedPlayable(handle);
    // Another kind of playable is answered with the wrapper of a null clip.
    return binding::Wrap(playable != nullptr ? playable->GetClip() : nullptr);
}

void SetClipInternal(const PlayableHandle* handle, ManagedObjectPtr clip)
{
    // For another kind of playable the setters do nothing, and the clip argument is not even
    // looked up.
    if (VideoClipPlayable* playable = CheckedPlayable(handle))
        playable->SetClip(ClipArgument(clip));
}

ManagedBool GetLoopedInternal(const PlayableHandle* handle)
{
    VideoClipPlayable* playable = CheckedPlayable(handle);
    // The test comes first, so GetLooped is not reached through a null pointer; the bool then
    // converts to the byte 1 or 0.
    return playable != nullptr && playable->GetLooped();
}

void SetLoopedInternal(const PlayableHandle* handle, ManagedBool looped)
{
    // Any byte other than 0 counts as true: 1 and 2 both turn looping on.
    if (VideoClipPlayable* playable = CheckedPlayable(handle))
        playable->SetLooped(looped != 0);
}

ManagedBool GetIsPlayingInternal(const PlayableHandle* handle)
{
    VideoClipPlayable* playable = CheckedPlayable(handle);
    return playable != nullptr && playable->IsPlaying();
}

double GetStartDelayInternal(const PlayableHandle* handle)
{
    VideoClipPlayable* playable = CheckedPlayable(handle);
    // 0.0 is also a possible real delay, so a script can't tell from it that the handle was of
    // another kind.
    return playable != nullptr ? playable->GetStartDelay() : 0.0;
}

void SetStartDelayInternal(const PlayableHandle* handle, double delay)
{
    if (VideoClipPlayable* playable = CheckedPlayable(handle))
        playable->SetStartDelay(delay);
}

double GetPauseDelayInternal(const PlayableHandle* handle)
{
    VideoClipPlayable* playable = CheckedPlayable(handle);
    return playable != nullptr ? playable->GetPauseDelay() : 0.0;
}

void SetPauseDelayInternal(const PlayableHandle* handle, double delay)
{
    if (VideoClipPlayable* playable = CheckedPlayable(handle))
        playable->SetPauseDelay(delay);
}

// Whether the graph handle was valid (the playable layer raises for one that is not).
ManagedBool InternalCreateVideoClipPlayable(const PlayableGraphHandle* graph, ManagedObjectPtr clip, ManagedBool looped, PlayableHandle* handle)
{
    // The same replacement as in CheckedPlayable, here for the graph: null becomes the Null handle
    // before validation.
    const PlayableGraphHandle checked = graph != nullptr ? *graph : PlayableGraphHandle::Null;
    if (!PlayableGraph::ValidateOrThrow(checked))
        return false;
    // Resolve is dereferenced straight away, which relies on the validation above having passed.
    VideoClipPlayable* playable = CreateVideoClipPlayable(*checked.Resolve(), ClipArgument(clip), looped != 0);
    // The playable is created in the graph even when the caller gave no place for its handle. On
    // the false return above, the handle is left as it was.
    if (handle != nullptr)
        *handle = playable->GetHandle();
    return true;
}

// Checked without raising: a valid handle whose node answers to the video clip
// playable's class.
ManagedBool ValidateType(const PlayableHandle* handle)
{
    // IsValid is used in place of ValidateOrThrow, so a bad handle is a plain false.
    if (handle == nullptr || !handle->IsValid())
        return false;
    const Playable* playable = handle->Resolve();
    const VideoScriptingClasses* classes = GetVideoScriptingClasses();
    const void* clipClass = classes != nullptr ? classes->videoClipPlayable : nullptr;
    // The class must be non-null as well as equal: with no scripting classes loaded clipClass is
    // null, and a node whose class is null too would otherwise match.
    return playable != nullptr && clipClass != nullptr && playable->GetScriptingClass() == clipClass;
}

#define QUARN_VIDEO_PLAYABLE_CALL(name, function) {"QuarnEngine.Experimental.Video.VideoClipPlayable::" name, Fn(function)}
// The names are matched as text with the managed side, so renaming a function here is harmless
// while changing its string is not.
const binding::InternalCallEntry kVideoClipPlayableCalls[] = {
    QUARN_VIDEO_PLAYABLE_CALL("GetClipInternal", GetClipInternal),
    QUARN_VIDEO_PLAYABLE_CALL("SetClipInternal", SetClipInternal),
    QUARN_VIDEO_PLAYABLE_CALL("GetLoopedInternal", GetLoopedInternal),
    QUARN_VIDEO_PLAYABLE_CALL("SetLoopedInternal", SetLoopedInternal),
    QUARN_VIDEO_PLAYABLE_CALL("GetIsPlayingInternal", GetIsPlayingInternal),
    QUARN_VIDEO_PLAYABLE_CALL("GetStartDelayInternal", GetStartDelayInternal),
    QUARN_VIDEO_PLAYABLE_CALL("SetStartDelayInternal", SetStartDelayInternal),
    QUARN_VIDEO_PLAYABLE_CALL("GetPauseDelayInternal", GetPauseDelayInternal),
    QUARN_VIDEO_PLAYABLE_CALL("SetPauseDelayInternal", SetPauseDelayInternal),
    QUARN_VIDEO_PLAYABLE_CALL("InternalCreateVideoClipPlayable", InternalCreateVideoClipPlayable),
    QUARN_VIDEO_PLAYABLE_CALL("ValidateType", ValidateType),
};
#undef QUARN_VIDEO_PLAYABLE_CALL
} // namespace VideoClipPlayableCalls
} // namespace

void RegisterVideoClipPlayableBindings()
{
    binding::RegisterTable(VideoClipPlayableCalls::kVideoClipPlayableCalls);
}

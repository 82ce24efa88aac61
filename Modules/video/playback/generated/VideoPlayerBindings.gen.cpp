// The native side of QuarnEngine.Video.VideoPlayer: every call but the static track
// maximum checks its player first (System.NullReferenceException for a null or
// destroyed one) and then forwards to the component.
#include "Modules/video/playback/VideoBindings.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlayer.h"
#include "Modules/video/playback/VideoScriptingClasses.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/textures/Texture2D.h"

#include <cstdint>

namespace
{
namespace VideoPlayerCalls
{
using binding::Fn;
using binding::ReturnString;
using binding::WrapperInstanceID;
using ManagedBool = uint8_t;

// Turns the managed self argument into the native component. It gives a reference, so the calls
// below have no null test of their own and rely on the check made here.
VideoPlayer& Player(ManagedObjectPtr self)
{
    return binding::Self<VideoPlayer>(self);
}

// The way back from a stored instance ID to a managed object. ID 0 stands for nothing assigned and
// becomes a managed null without a lookup, so an unset camera, clip or texture reads as null.
ManagedObjectPtr WrapID(int32_t instanceID)
{
    return instanceID != 0 ? binding::WrapInstanceID(instanceID) : nullptr;
}

// Static on the managed side, so there is no self to check. It answers the same constant that
// set_controlledAudioTrackCount tests against, which keeps the limit scripts read and the limit
// enforced in step.
int32_t get_controlledAudioTrackMaxCount()
{
    return VideoPlayer::kMaxAudioTracks;
}
void Prepare(ManagedObjectPtr self) { Player(self).Prepare(); }
// Registered under its bare name, while Prepare, Play, Pause and Stop are registered with the
// INTERNAL_CALL_ prefix.
void StepForward(ManagedObjectPtr self) { Player(self).StepForward(); }
void Play(ManagedObjectPtr self) { Player(self).Play(); }
void Pause(ManagedObjectPtr self) { Player(self).Pause(); }
void Stop(ManagedObjectPtr self) { Player(self).Stop(); }
float get_playbackSpeed(ManagedObjectPtr self) { return Player(self).GetPlaybackSpeed(); }
void set_playbackSpeed(ManagedObjectPtr self, float speed) { Player(self).SetPlaybackSpeed(speed); }
// Flags leave as one byte, 1 or 0, converted from the component's bool.
ManagedBool get_isLooping(ManagedObjectPtr self) { return Player(self).GetLooping(); }
// Flags arrive as a byte, and any value but 0 counts as true; the comparison turns it into a real
// bool before it reaches the component.
void set_isLooping(ManagedObjectPtr self, ManagedBool looping) { Player(self).SetLooping(looping != 0); }
ManagedBool get_canSetPlaybackSpeed(ManagedObjectPtr self)
{
    // The returned reference is dropped: the call is made for its check alone, so a null or
    // destroyed player raises instead of answering 1.
    Player(self);
    return 1;
}
ManagedBool get_isPlaying(ManagedObjectPtr self) { return Player(self).IsPlaying(); }
// The frame is signed here, while get_frameCount answers an unsigned 64-bit count; a negative
// frame is passed on and left to the component.
void set_frame(ManagedObjectPtr self, int64_t frame) { Player(self).SetFrame(frame); }
int64_t get_frame(ManagedObjectPtr self) { return Player(self).GetFrame(); }
// The WebM playback seeks and steps whenever it exists.
ManagedBool get_canStep(ManagedObjectPtr self) { return Player(self).GetPlayback() != nullptr; }
// Depends on the playback object, not on the player's settings, so the answer can change over the
// player's life and should not be kept by a caller.
ManagedBool get_canSetTime(ManagedObjectPtr self) { return Player(self).GetPlayback() != nullptr; }
// Only an answer for scripts: set_skipOnDrop forwards its value whether or not a playback exists.
ManagedBool get_canSetSkipOnDrop(ManagedObjectPtr self) { return Player(self).GetPlayback() != nullptr; }
// No direct sound output in this playback.
ManagedBool get_canSetDirectAudioVolume(ManagedObjectPtr self)
{
    // As above, called only so that a bad player raises before the fixed answer.
    Player(self);
    return 0;
}
double get_time(ManagedObjectPtr self) { return Player(self).GetTime(); }
// Does not consult get_canSetTime; a time set without a playback still reaches the component's
// SetTime.
void set_time(ManagedObjectPtr self, double seconds) { Player(self).SetTime(seconds); }
ManagedBool get_waitForFirstFrame(ManagedObjectPtr self) { return Player(self).GetWaitForFirstFrame(); }
void set_waitForFirstFrame(ManagedObjectPtr self, ManagedBool value) { Player(self).SetWaitForFirstFrame(value != 0); }
ManagedBool get_playOnAwake(ManagedObjectPtr self) { return Player(self).GetPlayOnAwake(); }
void set_playOnAwake(ManagedObjectPtr self, ManagedBool value) { Player(self).SetPlayOnAwake(value != 0); }
// The layout crosses as a plain int32_t, with no range check in this layer. The same holds for the
// time reference, source, render mode, aspect ratio and audio output mode below.
int32_t get_targetCamera3DLayout(ManagedObjectPtr self) { return Player(self).GetTargetCamera3DLayout(); }
void set_targetCamera3DLayout(ManagedObjectPtr self, int32_t layout) { Player(self).SetTargetCamera3DLayout(layout); }
ManagedBool get_isPrepared(ManagedObjectPtr self) { return Player(self).IsPrepared(); }
// Goes with the two time source calls below: the answer is fixed at 0 because a set value is
// dropped.
ManagedBool get_canSetTimeSource(ManagedObjectPtr self)
{
    Player(self);
    return 0;
}
// The only time source: the playback's own clock.
int32_t get_timeSource(ManagedObjectPtr self)
{
    Player(self);
    return 1;
}
// The value has no name because it is not used: the player is checked and nothing is stored. A
// script that sets 0 raises no error and still reads 1 back from get_timeSource.
void set_timeSource(ManagedObjectPtr self, int32_t) { Player(self); }
int32_t get_timeReference(ManagedObjectPtr self) { return Player(self).GetTimeReference(); }
void set_timeReference(ManagedObjectPtr self, int32_t reference) { Player(self).SetTimeReference(reference); }
double get_externalReferenceTime(ManagedObjectPtr self) { return Player(self).GetExternalReferenceTime(); }
void set_externalReferenceTime(ManagedObjectPtr self, double seconds) { Player(self).SetExternalReferenceTime(seconds); }
// The component calls this GetDataSource but its setter SetSource; both serve the managed property
// source.
int32_t get_source(ManagedObjectPtr self) { return Player(self).GetDataSource(); }
void set_source(ManagedObjectPtr self, int32_t source) { Player(self).SetSource(source); }
int32_t get_renderMode(ManagedObjectPtr self) { return Player(self).GetRenderMode(); }
void set_renderMode(ManagedObjectPtr self, int32_t mode) { Player(self).SetRenderMode(mode); }
int32_t get_aspectRatio(ManagedObjectPtr self) { return Player(self).GetAspectRatio(); }
void set_aspectRatio(ManagedObjectPtr self, int32_t aspect) { Player(self).SetAspectRatio(aspect); }
float get_targetCameraAlpha(ManagedObjectPtr self) { return Player(self).GetTargetCameraAlpha(); }
void set_targetCameraAlpha(ManagedObjectPtr self, float alpha) { Player(self).SetTargetCameraAlpha(alpha); }
ManagedBool get_sendFrameReadyEvents(ManagedObjectPtr self) { return Player(self).GetFrameReadyEventEnabled(); }
// The player's events reach scripts through the handler that RegisterVideoPlayerBindings installs;
// this call only forwards the switch to the component.
void set_sendFrameReadyEvents(ManagedObjectPtr self, ManagedBool value) { Player(self).SetFrameReadyEventEnabled(value != 0); }
ManagedBool get_skipOnDrop(ManagedObjectPtr self) { return Player(self).GetSkipOnDrop(); }
void set_skipOnDrop(ManagedObjectPtr self, ManagedBool value) { Player(self).SetSkipOnDrop(value != 0); }
uint64_t get_frameCount(ManagedObjectPtr self) { return Player(self).GetFrameCount(); }
// Narrowed to float, unlike the clip's frame rate, which stays a double. A rate of 30000/1001 is
// therefore rounded to the nearest float, and comparing the two properties for equality can fail;
// 30.0 is exact in both.
float get_frameRate(ManagedObjectPtr self) { return float(Player(self).GetFrameRate()); }
// The count of tracks in the media, as opposed to the controlled count below, which scripts can
// set.
uint16_t get_audioTrackCount(ManagedObjectPtr self) { return Player(self).GetAudioTrackCount(); }
uint16_t get_controlledAudioTrackCount(ManagedObjectPtr self) { return Player(self).GetControlledAudioTrackCount(); }
void set_controlledAudioTrackCount(ManagedObjectPtr self, uint16_t count)
{
    // The player is resolved before the count is looked at, so a null player with a bad count
    // raises for the player.
    VideoPlayer& player = Player(self);
    // The limit itself is allowed: a count equal to kMaxAudioTracks passes, one more raises the
    // argument exception. Zero passes too, and a negative count can't arrive because the type is
    // unsigned.
    if (count > VideoPlayer::kMaxAudioTracks)
        scripting::RaiseArgumentException("Cannot control more than %d tracks.", int(VideoPlayer::kMaxAudioTracks));
    // Scripts go through a setter of their own, not the SetControlledAudioTrackCount that native
    // code can call directly.
    player.SetControlledAudioTrackCountFromScript(count);
}
int32_t get_audioOutputMode(ManagedObjectPtr self) { return Player(self).GetAudioOutputMode(); }
void set_audioOutputMode(ManagedObjectPtr self, int32_t mode) { Player(self).SetAudioOutputMode(mode); }
// The track index goes to the component unchecked, here and in the other calls that take one, so
// the answer for a track out of range is decided there.
ManagedBool IsAudioTrackEnabled(ManagedObjectPtr self, uint16_t track) { return Player(self).IsAudioTrackEnabled(track); }
void EnableAudioTrack(ManagedObjectPtr self, uint16_t track, ManagedBool enabled) { Player(self).EnableAudioTrack(track, enabled != 0); }
uint16_t GetAudioChannelCount(ManagedObjectPtr self, uint16_t track) { return Player(self).GetAudioChannelCount(track); }
float GetDirectAudioVolume(ManagedObjectPtr self, uint16_t track) { return Player(self).GetDirectAudioVolume(track); }
// Still forwarded although get_canSetDirectAudioVolume answers 0; that answer informs scripts and
// does not block the call.
void SetDirectAudioVolume(ManagedObjectPtr self, uint16_t track, float volume) { Player(self).SetDirectAudioVolume(track, volume); }
ManagedBool GetDirectAudioMute(ManagedObjectPtr self, uint16_t track) { return Player(self).GetDirectAudioMute(track); }
void SetDirectAudioMute(ManagedObjectPtr self, uint16_t track, ManagedBool mute) { Player(self).SetDirectAudioMute(track, mute != 0); }
void SetTargetAudioSource(ManagedObjectPtr self, uint16_t track, ManagedObjectPtr source)
{
    // Object references are handed to the component as instance IDs, not as pointers. The setters
    // for renderer, clip, camera and texture follow the same pattern, and their getters turn the
    // ID back with WrapID.
    Player(self).SetTargetAudioSource(track, WrapperInstanceID(source));
}
ManagedObjectPtr GetTargetAudioSource(ManagedObjectPtr self, uint16_t track) { return WrapID(Player(self).GetTargetAudioSource(track)); }
void set_targetMaterialRenderer(ManagedObjectPtr self, ManagedObjectPtr renderer)
{
    Player(self).SetTargetMaterialRenderer(WrapperInstanceID(renderer));
}
ManagedObjectPtr get_targetMaterialRenderer(ManagedObjectPtr self) { return WrapID(Player(self).GetTargetMaterialRendererID()); }
// No type test is made on the object here; only its ID goes on to SetClip.
void set_clip(ManagedObjectPtr self, ManagedObjectPtr clip) { Player(self).SetClip(WrapperInstanceID(clip)); }
ManagedObjectPtr get_clip(ManagedObjectPtr self) { return WrapID(Player(self).GetVideoClipID()); }
void set_targetCamera(ManagedObjectPtr self, ManagedObjectPtr camera) { Player(self).SetTargetCamera(WrapperInstanceID(camera)); }
ManagedObjectPtr get_targetCamera(ManagedObjectPtr self) { return WrapID(Player(self).GetTargetCameraID()); }
void set_targetTexture(ManagedObjectPtr self, ManagedObjectPtr texture) { Player(self).SetTargetTexture(WrapperInstanceID(texture)); }
ManagedObjectPtr get_targetTexture(ManagedObjectPtr self) { return WrapID(Player(self).GetTargetTextureID()); }
// Wraps the object itself where the neighbouring getters go through an ID: the component hands out
// its texture as a pointer.
ManagedObjectPtr get_texture(ManagedObjectPtr self) { return binding::Wrap(Player(self).GetTexture()); }
// The component's string becomes a managed one through ReturnString, as with the material property
// and the language code.
ManagedStringPtr get_url(ManagedObjectPtr self) { return ReturnString(Player(self).GetUrl()); }
void set_url(ManagedObjectPtr self, ManagedStringPtr url)
{
    // Checked before the text is converted, so a null or destroyed player raises before any work
    // is done on the string.
    VideoPlayer& player = Player(self);
    // Holds the native form of the managed string. It has to be a named local that outlives the
    // setter, since text.Get() is read from it.
    const binding::MarshalledString text(url);
    player.SetUrlFromScript(text.Get());
}
ManagedStringPtr get_targetMaterialProperty(ManagedObjectPtr self) { return ReturnString(Player(self).GetTargetMaterialProperty()); }
void set_targetMaterialProperty(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The same order as in set_url: player first, then the text.
    VideoPlayer& player = Player(self);
    const binding::MarshalledString text(name);
    player.SetTargetMaterialPropertyName(text.Get());
}
ManagedStringPtr GetAudioLanguageCode(ManagedObjectPtr self, uint16_t track) { return ReturnString(Player(self).GetAudioLanguageCode(track)); }

// Joins the class prefix and the name at compile time: "StepForward" becomes
// "QuarnEngine.Video.VideoPlayer::StepForward".
#define QUARN_VIDEO_CALL(name, function) {"QuarnEngine.Video.VideoPlayer::" name, Fn(function)}
// The entries are not in the order of the functions above, so search by name when adding one. The
// prefix INTERNAL_CALL_ belongs to the registered name alone, and which calls have it can only be
// read off here.
const binding::InternalCallEntry kVideoPlayerCalls[] = {
    QUARN_VIDEO_CALL("get_controlledAudioTrackMaxCount", get_controlledAudioTrackMaxCount),
    QUARN_VIDEO_CALL("INTERNAL_CALL_Prepare", Prepare),
    QUARN_VIDEO_CALL("StepForward", StepForward),
    QUARN_VIDEO_CALL("INTERNAL_CALL_Play", Play),
    QUARN_VIDEO_CALL("INTERNAL_CALL_Pause", Pause),
    QUARN_VIDEO_CALL("INTERNAL_CALL_Stop", Stop),
    QUARN_VIDEO_CALL("get_playbackSpeed", get_playbackSpeed),
    QUARN_VIDEO_CALL("set_playbackSpeed", set_playbackSpeed),
    QUARN_VIDEO_CALL("get_isLooping", get_isLooping),
    QUARN_VIDEO_CALL("get_canSetPlaybackSpeed", get_canSetPlaybackSpeed),
    QUARN_VIDEO_CALL("get_isPlaying", get_isPlaying),
    QUARN_VIDEO_CALL("set_frame", set_frame),
    QUARN_VIDEO_CALL("get_canStep", get_canStep),
    QUARN_VIDEO_CALL("get_canSetTime", get_canSetTime),
    QUARN_VIDEO_CALL("get_time", get_time),
    QUARN_VIDEO_CALL("set_time", set_time),
    QUARN_VIDEO_CALL("get_frame", get_frame),
    QUARN_VIDEO_CALL("get_waitForFirstFrame", get_waitForFirstFrame),
    QUARN_VIDEO_CALL("get_playOnAwake", get_playOnAwake),
    QUARN_VIDEO_CALL("set_targetCamera3DLayout", set_targetCamera3DLayout),
    QUARN_VIDEO_CALL("get_isPrepared", get_isPrepared),
    QUARN_VIDEO_CALL("get_canSetTimeSource", get_canSetTimeSource),
    QUARN_VIDEO_CALL("get_timeSource", get_timeSource),
    QUARN_VIDEO_CALL("set_timeSource", set_timeSource),
    QUARN_VIDEO_CALL("get_timeReference", get_timeReference),
    QUARN_VIDEO_CALL("set_timeReference", set_timeReference),
    QUARN_VIDEO_CALL("get_externalReferenceTime", get_externalReferenceTime),
    QUARN_VIDEO_CALL("set_externalReferenceTime", set_externalReferenceTime),
    QUARN_VIDEO_CALL("get_canSetSkipOnDrop", get_canSetSkipOnDrop),
    QUARN_VIDEO_CALL("set_source", set_source),
    QUARN_VIDEO_CALL("get_renderMode", get_renderMode),
    QUARN_VIDEO_CALL("set_renderMode", set_renderMode),
    QUARN_VIDEO_CALL("get_aspectRatio", get_aspectRatio),
    QUARN_VIDEO_CALL("set_aspectRatio", set_aspectRatio),
    QUARN_VIDEO_CALL("get_targetCameraAlpha", get_targetCameraAlpha),
    QUARN_VIDEO_CALL("set_targetCameraAlpha", set_targetCameraAlpha),
    QUARN_VIDEO_CALL("get_targetCamera3DLayout", get_targetCamera3DLayout),
    QUARN_VIDEO_CALL("get_sendFrameReadyEvents", get_sendFrameReadyEvents),
    QUARN_VIDEO_CALL("get_skipOnDrop", get_skipOnDrop),
    QUARN_VIDEO_CALL("get_frameCount", get_frameCount),
    QUARN_VIDEO_CALL("get_frameRate", get_frameRate),
    QUARN_VIDEO_CALL("get_audioTrackCount", get_audioTrackCount),
    QUARN_VIDEO_CALL("get_controlledAudioTrackCount", get_controlledAudioTrackCount),
    QUARN_VIDEO_CALL("get_audioOutputMode", get_audioOutputMode),
    QUARN_VIDEO_CALL("set_audioOutputMode", set_audioOutputMode),
    QUARN_VIDEO_CALL("get_canSetDirectAudioVolume", get_canSetDirectAudioVolume),
    QUARN_VIDEO_CALL("get_source", get_source),
    QUARN_VIDEO_CALL("set_skipOnDrop", set_skipOnDrop),
    QUARN_VIDEO_CALL("INTERNAL_CALL_IsAudioTrackEnabled", IsAudioTrackEnabled),
    QUARN_VIDEO_CALL("set_waitForFirstFrame", set_waitForFirstFrame),
    QUARN_VIDEO_CALL("set_playOnAwake", set_playOnAwake),
    QUARN_VIDEO_CALL("INTERNAL_CALL_GetAudioChannelCount", GetAudioChannelCount),
    QUARN_VIDEO_CALL("INTERNAL_CALL_GetDirectAudioVolume", GetDirectAudioVolume),
    QUARN_VIDEO_CALL("INTERNAL_CALL_SetDirectAudioVolume", SetDirectAudioVolume),
    QUARN_VIDEO_CALL("INTERNAL_CALL_GetDirectAudioMute", GetDirectAudioMute),
    QUARN_VIDEO_CALL("set_sendFrameReadyEvents", set_sendFrameReadyEvents),
    QUARN_VIDEO_CALL("set_isLooping", set_isLooping),
    QUARN_VIDEO_CALL("INTERNAL_CALL_SetDirectAudioMute", SetDirectAudioMute),
    QUARN_VIDEO_CALL("INTERNAL_CALL_EnableAudioTrack", EnableAudioTrack),
    QUARN_VIDEO_CALL("set_targetMaterialRenderer", set_targetMaterialRenderer),
    QUARN_VIDEO_CALL("set_clip", set_clip),
    QUARN_VIDEO_CALL("set_targetCamera", set_targetCamera),
    QUARN_VIDEO_CALL("set_targetTexture", set_targetTexture),
    QUARN_VIDEO_CALL("INTERNAL_CALL_SetTargetAudioSource", SetTargetAudioSource),
    QUARN_VIDEO_CALL("get_targetCamera", get_targetCamera),
    QUARN_VIDEO_CALL("get_targetTexture", get_targetTexture),
    QUARN_VIDEO_CALL("get_texture", get_texture),
    QUARN_VIDEO_CALL("get_targetMaterialRenderer", get_targetMaterialRenderer),
    QUARN_VIDEO_CALL("get_clip", get_clip),
    QUARN_VIDEO_CALL("GetTargetAudioSource", GetTargetAudioSource),
    QUARN_VIDEO_CALL("get_url", get_url),
    QUARN_VIDEO_CALL("get_targetMaterialProperty", get_targetMaterialProperty),
    QUARN_VIDEO_CALL("set_controlledAudioTrackCount", set_controlledAudioTrackCount),
    QUARN_VIDEO_CALL("GetAudioLanguageCode", GetAudioLanguageCode),
    QUARN_VIDEO_CALL("set_targetMaterialProperty", set_targetMaterialProperty),
    QUARN_VIDEO_CALL("set_url", set_url),
};
#undef QUARN_VIDEO_CALL
// Stops the build when an entry is added or dropped without changing the number. It compares the
// count alone: a name listed twice in place of another, or paired with the wrong function, still
// passes.
static_assert(sizeof(kVideoPlayerCalls) / sizeof(kVideoPlayerCalls[0]) == 76, "every VideoPlayer call is in the table");
} // namespace VideoPlayerCalls
} // namespace

// Makes the calls available to scripts and routes player events to them. The handler is set on the
// class, not on one player, so one call serves them all; registering the table without it would
// leave scripts able to drive players but without this route for their events.
void RegisterVideoPlayerBindings()
{
    binding::RegisterTable(VideoPlayerCalls::kVideoPlayerCalls);
    // The players' events go to their scripts from now on.
    VideoPlayer::SetEventHandler(DispatchVideoPlayerEventToScripts);
}

// The native side of QuarnEngine.Video.VideoClip: the clip's description, each call
// checking its clip first (System.NullReferenceException for a null or destroyed one).
#include "Modules/video/playback/VideoBindings.h"

#include "Modules/video/playback/VideoClip.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

namespace
{
namespace VideoClipCalls
{
using binding::Fn;
using binding::ReturnString;

// Turns the managed self argument into the native clip. The calls below go through it before they
// touch the clip, so a new call that skips it would lose the null and destroyed check.
VideoClip& Clip(ManagedObjectPtr self)
{
    return binding::Self<VideoClip>(self);
}

ManagedStringPtr get_originalPath(ManagedObjectPtr self) { return ReturnString(Clip(self).GetOriginalPath()); }
uint64_t get_frameCount(ManagedObjectPtr self) { return Clip(self).GetFrameCount(); }
double get_frameRate(ManagedObjectPtr self) { return Clip(self).GetFrameRate(); }
double get_length(ManagedObjectPtr self) { return Clip(self).GetLength(); }
// Width and height come from the clip's proxy size: after SetProxySize(64, 48) they are expected
// to answer 64 and 48.
uint32_t get_width(ManagedObjectPtr self) { return Clip(self).GetProxyWidth(); }
uint32_t get_height(ManagedObjectPtr self) { return Clip(self).GetProxyHeight(); }
uint32_t get_pixelAspectRatioNumerator(ManagedObjectPtr self) { return Clip(self).GetPixelAspectRatioNumerator(); }
uint32_t get_pixelAspectRatioDenominator(ManagedObjectPtr self) { return Clip(self).GetPixelAspectRatioDenominator(); }
uint16_t get_audioTrackCount(ManagedObjectPtr self) { return Clip(self).GetAudioTrackCount(); }
// The track index is handed on as it came; this layer has no range check, so the answer for a
// track past the count is the clip's own.
uint16_t GetAudioChannelCount(ManagedObjectPtr self, uint16_t track) { return Clip(self).GetAudioChannelCount(track); }
uint32_t GetAudioSampleRate(ManagedObjectPtr self, uint16_t track) { return Clip(self).GetAudioSampleRate(track); }
ManagedStringPtr GetAudioLanguage(ManagedObjectPtr self, uint16_t track)
{
    // The named local keeps the string alive until ReturnString has made the managed one from it.
    const EngineString language = Clip(self).GetAudioLanguage(track);
    return ReturnString(language);
}

// Adjacent literals join, so the name "get_width" becomes
// "QuarnEngine.Video.VideoClip::get_width"; name therefore has to be a string literal, not a
// variable.
#define QUARN_VIDEO_CLIP_CALL(name, function) {"QuarnEngine.Video.VideoClip::" name, Fn(function)}
// Each entry pairs a managed name with its function. Two names carry the INTERNAL_CALL_ prefix
// while their functions do not, so a name can't be derived from the function's; a function left
// out of this table is not registered by it.
const binding::InternalCallEntry kVideoClipCalls[] = {
    QUARN_VIDEO_CLIP_CALL("get_originalPath", get_originalPath),
    QUARN_VIDEO_CLIP_CALL("get_frameCount", get_frameCount),
    QUARN_VIDEO_CLIP_CALL("get_frameRate", get_frameRate),
    QUARN_VIDEO_CLIP_CALL("get_length", get_length),
    QUARN_VIDEO_CLIP_CALL("get_width", get_width),
    QUARN_VIDEO_CLIP_CALL("get_height", get_height),
    QUARN_VIDEO_CLIP_CALL("get_pixelAspectRatioNumerator", get_pixelAspectRatioNumerator),
    QUARN_VIDEO_CLIP_CALL("get_pixelAspectRatioDenominator", get_pixelAspectRatioDenominator),
    QUARN_VIDEO_CLIP_CALL("get_audioTrackCount", get_audioTrackCount),
    QUARN_VIDEO_CLIP_CALL("INTERNAL_CALL_GetAudioChannelCount", GetAudioChannelCount),
    QUARN_VIDEO_CLIP_CALL("INTERNAL_CALL_GetAudioSampleRate", GetAudioSampleRate),
    QUARN_VIDEO_CLIP_CALL("GetAudioLanguage", GetAudioLanguage),
};
#undef QUARN_VIDEO_CLIP_CALL
} // namespace VideoClipCalls
} // namespace

void RegisterVideoClipBindings()
{
    binding::RegisterTable(VideoClipCalls::kVideoClipCalls);
}

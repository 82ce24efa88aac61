// The native side of QuarnEngine.AudioSource: its 84 calls. Most read or write one
// setting or call one playback operation; the removed volume settings, the delayed
// Play, pitch values that are not finite and unknown curve types are reported here.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/math/AnimationCurve.h"

#include <cmath>

using namespace audio_binding;

namespace
{
namespace AudioSourceCalls
{
// A PropertyName as it crosses: its 32-bit id.
struct ManagedPropertyName
{
    // The struct's only field, so it is exactly as wide as one int32_t. The extension calls below
    // read and write it through pointers handed over by managed code, so a field added on one side
    // alone would break the match.
    int32_t id;
};

// Turns the managed handle into a native reference for the calls below. It is resolved anew on
// each call and not kept, so no call depends on a pointer left over from an earlier one. How a
// handle without a native object is treated is decided in Self, not here.
AudioSource& Source(ManagedObjectPtr self)
{
    return Self<AudioSource>(self);
}

// The settings that are gone: an error, and 0 from the getter.
constexpr const char* kMinVolumeGone = "minVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead.";
constexpr const char* kMaxVolumeGone = "maxVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead.";
constexpr const char* kRolloffFactorGone = "rolloffFactor is not supported anymore. Use min-, maxDistance and rolloffMode instead.";

// Shared body of the six accessors below. It touches no setting; the source is needed only for the
// instance ID that ties the error to an object. The getters pass its 0 on, the setters drop it.
float RemovedSetting(ManagedObjectPtr self, const char* message)
{
    // Source runs while the arguments are being built, so the handle is resolved before anything
    // is logged.
    LogBindingError(message, Source(self).GetInstanceID());
    return 0.0f;
}

float get_minVolume(ManagedObjectPtr self) { return RemovedSetting(self, kMinVolumeGone); }
// The float has no name because it is dropped: after set_minVolume(0.5) the error is logged,
// nothing is stored, and get_minVolume still answers 0 with an error of its own.
void set_minVolume(ManagedObjectPtr self, float) { RemovedSetting(self, kMinVolumeGone); }
float get_maxVolume(ManagedObjectPtr self) { return RemovedSetting(self, kMaxVolumeGone); }
void set_maxVolume(ManagedObjectPtr self, float) { RemovedSetting(self, kMaxVolumeGone); }
float get_rolloffFactor(ManagedObjectPtr self) { return RemovedSetting(self, kRolloffFactorGone); }
void set_rolloffFactor(ManagedObjectPtr self, float) { RemovedSetting(self, kRolloffFactorGone); }

// Read straight from the member, like the other getters of this group. The table has no matching
// setter, so scripts can look at this state but not change it.
ManagedBool get_isVirtual(ManagedObjectPtr self) { return Source(self).m_IsVirtual; }
ManagedBool get_ignoreListenerVolume(ManagedObjectPtr self) { return Source(self).m_IgnoreListenerVolume; }
// The flag crosses as a number and is compared with 0, so 1 and any other nonzero value both mean
// true; the other ManagedBool setters do the same. The write goes through the method although the
// getter reads the member, so whatever the method does besides storing is not bypassed.
void set_ignoreListenerVolume(ManagedObjectPtr self, ManagedBool value) { Source(self).SetIgnoreListenerVolume(value != 0); }
ManagedBool get_playOnAwake(ManagedObjectPtr self) { return Source(self).m_PlayOnAwake; }
void set_playOnAwake(ManagedObjectPtr self, ManagedBool value) { Source(self).SetPlayOnAwake(value != 0); }
ManagedBool get_ignoreListenerPause(ManagedObjectPtr self) { return Source(self).m_IgnoreListenerPause; }
void set_ignoreListenerPause(ManagedObjectPtr self, ManagedBool value) { Source(self).SetIgnoreListenerPause(value != 0); }
int32_t get_velocityUpdateMode(ManagedObjectPtr self) { return Source(self).m_VelocityUpdateMode; }
// The one setter here that assigns a member itself instead of calling a method. The integer is
// stored as it comes, with no check against the known modes, and the source is not told of the
// change.
void set_velocityUpdateMode(ManagedObjectPtr self, int32_t mode) { Source(self).m_VelocityUpdateMode = mode; }

void INTERNAL_CALL_Pause(ManagedObjectPtr self) { Source(self).Pause(); }
void INTERNAL_CALL_UnPause(ManagedObjectPtr self) { Source(self).UnPause(); }
ManagedBool get_isPlaying(ManagedObjectPtr self) { return Source(self).IsPlaying(); }
// Both scheduled times stay doubles all the way and are passed on unchanged. The clamping of
// negative times in PlayScheduled does not apply to these two calls.
void SetScheduledStartTime(ManagedObjectPtr self, double time) { Source(self).SetScheduledStartTime(time); }
void SetScheduledEndTime(ManagedObjectPtr self, double time) { Source(self).SetScheduledEndTime(time); }
// The managed call has no argument for this flag; true is fixed here, so scripts cannot choose the
// other variant.
void Stop(ManagedObjectPtr self) { Source(self).Stop(true); }
float get_time(ManagedObjectPtr self) { return Source(self).GetTime(); }
void set_time(ManagedObjectPtr self, float seconds) { Source(self).SetTime(seconds); }
// The position crosses as a signed 32-bit integer although the native setter is given an unsigned
// one. The two readings agree from 0 up to 2147483647.
int32_t get_timeSamples(ManagedObjectPtr self) { return int32_t(Source(self).GetTimeSamples()); }
// The cast comes without a range check: 48000 stays 48000, but -1 would arrive as 4294967295.
// Callers are expected to pass a position of 0 or more.
void set_timeSamples(ManagedObjectPtr self, int32_t position) { Source(self).SetTimeSamples(uint32_t(position)); }

ManagedBool get_loop(ManagedObjectPtr self) { return Source(self).GetLoop(); }
void set_loop(ManagedObjectPtr self, ManagedBool value) { Source(self).SetLoop(value != 0); }
// From here to rolloffMode the calls are plain forwards. Apart from set_pitch, which filters its
// value, numbers reach the AudioSource setters as the script gave them, so any clamping has to
// happen there.
float get_panStereo(ManagedObjectPtr self) { return Source(self).GetPanStereo(); }
void set_panStereo(ManagedObjectPtr self, float value) { Source(self).SetPanStereo(value); }
float get_spatialBlend(ManagedObjectPtr self) { return Source(self).GetSpatialBlend(); }
void set_spatialBlend(ManagedObjectPtr self, float value) { Source(self).SetSpatialBlend(value); }
ManagedBool get_spatializeInternal(ManagedObjectPtr self) { return Source(self).GetSpatialize(); }
void set_spatializeInternal(ManagedObjectPtr self, ManagedBool value) { Source(self).SetSpatialize(value != 0); }
float get_volume(ManagedObjectPtr self) { return Source(self).GetVolume(); }
void set_volume(ManagedObjectPtr self, float value) { Source(self).SetVolume(value); }
float get_pitch(ManagedObjectPtr self) { return Source(self).GetPitch(); }
// Values that are not finite are refused with a warning, also on a destroyed source.
void set_pitch(ManagedObjectPtr self, float value)
{
    // Looked up in the form that may give null, because the warning below has to work without a
    // native object too. This pointer serves only the log; the actual write resolves the handle
    // again.
    AudioSource* source = NativeOrNull<AudioSource>(self);
    // Tested before the source is used, so a bad value ends in the warning whatever state the
    // handle is in. Positive and negative infinity are both caught by isinf; a finite value such
    // as -1 or 0 passes.
    if (std::isinf(value) || std::isnan(value))
    {
        // Only two cases can get here, so a value that is not infinite must be NaN. Without a
        // native object the warning is filed under instance ID 0, that is, under no particular
        // object.
        LogBindingWarning(std::isinf(value) ? "Attempt to set pitch to infinite value from script ignored!" : "Attempt to set pitch to NaN value from script ignored!",
            source != nullptr ? source->GetInstanceID() : 0);
        // The pitch set earlier stays in force; the script gets the warning but no other sign that
        // the value was refused.
        return;
    }
    // Goes through Source and not the pointer above, which may be null. A finite value on a
    // destroyed source is therefore treated like any other setter call on one.
    Source(self).SetPitch(value);
}
ManagedBool get_spatializePostEffects(ManagedObjectPtr self) { return Source(self).GetSpatializePostEffects(); }
void set_spatializePostEffects(ManagedObjectPtr self, ManagedBool value) { Source(self).SetSpatializePostEffects(value != 0); }
float get_reverbZoneMix(ManagedObjectPtr self) { return Source(self).GetReverbZoneMix(); }
void set_reverbZoneMix(ManagedObjectPtr self, float value) { Source(self).SetReverbZoneMix(value); }
ManagedBool get_bypassEffects(ManagedObjectPtr self) { return Source(self).GetBypassEffects(); }
void set_bypassEffects(ManagedObjectPtr self, ManagedBool value) { Source(self).SetBypassEffects(value != 0); }
ManagedBool get_bypassListenerEffects(ManagedObjectPtr self) { return Source(self).GetBypassListenerEffects(); }
void set_bypassListenerEffects(ManagedObjectPtr self, ManagedBool value) { Source(self).SetBypassListenerEffects(value != 0); }
ManagedBool get_bypassReverbZones(ManagedObjectPtr self) { return Source(self).GetBypassReverbZones(); }
void set_bypassReverbZones(ManagedObjectPtr self, ManagedBool value) { Source(self).SetBypassReverbZones(value != 0); }
float get_dopplerLevel(ManagedObjectPtr self) { return Source(self).GetDopplerLevel(); }
void set_dopplerLevel(ManagedObjectPtr self, float value) { Source(self).SetDopplerLevel(value); }
float get_spread(ManagedObjectPtr self) { return Source(self).GetSpread(); }
void set_spread(ManagedObjectPtr self, float value) { Source(self).SetSpread(value); }
int32_t get_priority(ManagedObjectPtr self) { return Source(self).GetPriority(); }
void set_priority(ManagedObjectPtr self, int32_t value) { Source(self).SetPriority(value); }
ManagedBool get_mute(ManagedObjectPtr self) { return Source(self).GetMute(); }
void set_mute(ManagedObjectPtr self, ManagedBool value) { Source(self).SetMute(value != 0); }
float get_minDistance(ManagedObjectPtr self) { return Source(self).GetMinDistance(); }
void set_minDistance(ManagedObjectPtr self, float value) { Source(self).SetMinDistance(value); }
float get_maxDistance(ManagedObjectPtr self) { return Source(self).GetMaxDistance(); }
void set_maxDistance(ManagedObjectPtr self, float value) { Source(self).SetMaxDistance(value); }
int32_t get_rolloffMode(ManagedObjectPtr self) { return Source(self).GetRolloffMode(); }
// The mode crosses as a bare integer and is not compared with the known modes here, unlike the
// curve types further down. The same holds for the priority.
void set_rolloffMode(ManagedObjectPtr self, int32_t mode) { Source(self).SetRolloffMode(mode); }

int32_t GetNumExtensionProperties(ManagedObjectPtr self) { return Source(self).GetNumExtensionProperties(); }
// The extension name arrives by pointer, not by value, and is read without a null check, so the
// managed side must pass the address of a real PropertyName. Only its id goes on to the source.
int32_t INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(ManagedObjectPtr self, const ManagedPropertyName* extension)
{
    return Source(self).GetNumExtensionPropertiesForThisExtension(extension->id);
}
// The answer is written to the caller's PropertyName instead of being returned. The index is
// passed on unchecked, as in the next two calls, so its limits are a matter for AudioSource.
void INTERNAL_CALL_ReadExtensionName(ManagedObjectPtr self, int32_t index, ManagedPropertyName* name)
{
    name->id = Source(self).ReadExtensionName(index);
}
void INTERNAL_CALL_ReadExtensionPropertyName(ManagedObjectPtr self, int32_t index, ManagedPropertyName* name)
{
    name->id = Source(self).ReadExtensionPropertyName(index);
}
float ReadExtensionPropertyValue(ManagedObjectPtr self, int32_t index) { return Source(self).ReadExtensionPropertyValue(index); }
// 0 when the source holds no such property.
float INTERNAL_CALL_ReadExtensionProperty(ManagedObjectPtr self, const ManagedPropertyName* extension, const ManagedPropertyName* property)
{
    // The local receives the value because the managed signature returns a plain float and has no
    // place for a found flag.
    float value = 0.0f;
    // The flag decides, not the content of the local: on false the answer is 0 even if the method
    // had already written something. A script therefore cannot tell a missing property from one
    // stored as 0.
    return Source(self).ReadExtensionProperty(extension->id, property->id, &value) ? value : 0.0f;
}
// Takes the extension's id only, so a script cannot name a single property to remove through this
// call.
void INTERNAL_CALL_ClearExtensionProperties(ManagedObjectPtr self, const ManagedPropertyName* extension)
{
    Source(self).ClearExtensionProperties(extension->id);
}

// The optional delay counts samples at 44100 Hz, whatever the output rate.
void Play(ManagedObjectPtr self, uint64_t delay)
{
    // Resolved once and kept for the whole call, since both the warning and the start need it.
    AudioSource& source = Source(self);
    // Warns only when a delay is really given, and then carries on: the deprecated form still
    // plays.
    if (delay != 0)
        LogBindingWarning("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!", source.GetInstanceID());
    // AudioSource::Play takes one number for three cases: 0 starts at once, a negative value is a
    // delay in seconds, a positive one a scheduled time. Hence the minus sign: a delay of 22050
    // samples becomes -0.5 and 44100 becomes -1.0. The conversion to double comes before the
    // division, so fractions of a second survive.
    source.Play(delay != 0 ? -(double(delay) / 44100.0) : 0.0);
}
// Uses the same negative form, but the delay is already in seconds: 2.5 is passed as -2.5. A
// negative delay becomes 0 and starts at once; without that test, -3 would turn into +3 and be
// taken for a scheduled time.
void PlayDelayed(ManagedObjectPtr self, float delay) { Source(self).Play(delay < 0.0f ? 0.0 : -double(delay)); }
// The mirror image of PlayDelayed: the time stays positive, so 12.0 is passed as 12.0. A negative
// time has to be cut to 0, since Play would otherwise take -3 for a delay of three seconds. A time
// of 0 is the same as a plain Play.
void PlayScheduled(ManagedObjectPtr self, double time) { Source(self).Play(time < 0.0 ? 0.0 : time); }
// A missing clip returns before the source is looked at.
void PlayOneShotHelper(ManagedObjectPtr self, ManagedObjectPtr clip, float volumeScale)
{
    // The clip may be null or destroyed, and the call then ends silently, with no warning or
    // error.
    AudioClip* native = NativeOrNull<AudioClip>(clip);
    if (native == nullptr)
        return;
    // PlayOneShot takes the clip by reference, which is why the null test has to come first. The
    // volume scale is passed on unchanged.
    Source(self).PlayOneShot(*native, volumeScale);
}

ManagedBool SetSpatializerFloat(ManagedObjectPtr self, int32_t index, float value) { return Source(self).SetSpatializerFloat(index, value); }
// The caller's pointer goes straight to the source, and nothing is stored through it here. The
// returned flag is the only word on whether the value can be used; the ambisonic getter works the
// same way.
ManagedBool GetSpatializerFloat(ManagedObjectPtr self, int32_t index, float* value) { return Source(self).GetSpatializerFloat(index, value); }
ManagedBool SetAmbisonicDecoderFloat(ManagedObjectPtr self, int32_t index, float value) { return Source(self).SetAmbisonicDecoderFloat(index, value); }
ManagedBool GetAmbisonicDecoderFloat(ManagedObjectPtr self, int32_t index, float* value) { return Source(self).GetAmbisonicDecoderFloat(index, value); }

// A null or destroyed clip is a valid argument here and reaches SetClip as nullptr, which is how a
// script takes the clip away.
void set_clip(ManagedObjectPtr self, ManagedObjectPtr clip) { Source(self).SetClip(NativeOrNull<AudioClip>(clip)); }
// Starts from the stored instance ID, not from a native pointer, so the lookup of the clip and its
// managed object is left to WrapInstanceID.
ManagedObjectPtr get_clip(ManagedObjectPtr self) { return WrapInstanceID<AudioClip>(Source(self).m_AudioClip.instanceID); }
// The group travels as an instance ID in both directions, so this code never needs a native
// pointer to it.
void set_outputAudioMixerGroup(ManagedObjectPtr self, ManagedObjectPtr group) { Source(self).SetOutputAudioMixerGroup(InstanceIDArgument(group)); }
ManagedObjectPtr get_outputAudioMixerGroup(ManagedObjectPtr self)
{
    // Wrapped as the base type Object, so no mixer group type has to be known here.
    return WrapInstanceID<Object>(Source(self).m_OutputAudioMixerGroup.instanceID);
}

// The length of the managed array is the number of samples asked for. The source writes straight
// into the array's own memory, so the script finds the result in the array it passed, and nothing
// is returned.
void GetOutputDataHelper(ManagedObjectPtr self, ManagedArrayPtr samples, int32_t channel)
{
    AudioSource& source = Source(self);
    const int32_t count = scripting::GetArrayLength(samples);
    // An empty array has no element 0 whose address could be taken, so the call ends without
    // asking the source for anything.
    if (count != 0)
        source.GetOutputData(static_cast<float*>(scripting::GetArrayElementAddress(samples, 0, sizeof(float))), count, channel);
}
// Works like GetOutputDataHelper, with the array length as the count and the result written in
// place. The channel and the window type are bare integers passed on unchecked.
void GetSpectrumDataHelper(ManagedObjectPtr self, ManagedArrayPtr samples, int32_t channel, int32_t window)
{
    AudioSource& source = Source(self);
    const int32_t count = scripting::GetArrayLength(samples);
    if (count != 0)
        source.GetSpectrumData(static_cast<float*>(scripting::GetArrayElementAddress(samples, 0, sizeof(float))), count, channel, window);
}

// Tests a range, not a list, so it relies on the curve types being numbered without gaps from
// kCustomRolloffCurve to kSpreadCurve. A new type placed outside these two would be refused by
// both calls below.
bool IsKnownCurveType(int32_t type)
{
    return type >= AudioSource::kCustomRolloffCurve && type <= AudioSource::kSpreadCurve;
}
ManagedObjectPtr GetCustomCurve(ManagedObjectPtr self, int32_t type)
{
    AudioSource& source = Source(self);
    // Checked before the source is asked, so GetCustomCurve sees known types only. The script gets
    // an error and null for the rest.
    if (!IsKnownCurveType(type))
    {
        LogBindingError("Unknown AudioSourceCurveType passed to AudioSource.GetCustomCurve.", source.GetInstanceID());
        return nullptr;
    }
    return NewManagedCurve(source.GetCustomCurve(type));
}
void SetCustomCurve(ManagedObjectPtr self, int32_t type, ManagedObjectPtr managedCurve)
{
    AudioSource& source = Source(self);
    // Null when no native curve can be had from the managed object; the next test treats that like
    // a curve without keys.
    const AnimationCurve* curve = CurveOf(managedCurve);
    // The order matters: the null test shields the key count. Both cases share one message, and
    // the curve set before stays in place.
    if (curve == nullptr || curve->GetKeyCount() == 0)
    {
        LogBindingError("AudioSource.SetCustomCurve must be passed an AnimationCurve with at least 1 element.", source.GetInstanceID());
        return;
    }
    // Comes after the curve test, so a call with an empty curve and an unknown type reports only
    // the curve.
    if (!IsKnownCurveType(type))
    {
        LogBindingError("Unknown AudioSourceCurveType passed to AudioSource.SetCustomCurve.", source.GetInstanceID());
        return;
    }
    // Reached only with a known type and a curve of at least one key, so SetCustomCurve need not
    // expect anything else from scripts.
    source.SetCustomCurve(type, *curve);
}

// Ties each managed method name to its function. The names are plain strings, so the compiler
// cannot notice a misspelt one, and a signature changed here must be changed on the managed side
// too. Methods declared there with the INTERNAL_CALL_ prefix must keep it in the string. A new
// call needs both a function above and a row here.
const CallEntry kAudioSourceCalls[] = {
    {"QuarnEngine.AudioSource::get_minVolume", Fn(get_minVolume)},
    {"QuarnEngine.AudioSource::set_minVolume", Fn(set_minVolume)},
    {"QuarnEngine.AudioSource::get_maxVolume", Fn(get_maxVolume)},
    {"QuarnEngine.AudioSource::set_maxVolume", Fn(set_maxVolume)},
    {"QuarnEngine.AudioSource::get_rolloffFactor", Fn(get_rolloffFactor)},
    {"QuarnEngine.AudioSource::set_rolloffFactor", Fn(set_rolloffFactor)},
    {"QuarnEngine.AudioSource::get_isVirtual", Fn(get_isVirtual)},
    {"QuarnEngine.AudioSource::get_ignoreListenerVolume", Fn(get_ignoreListenerVolume)},
    {"QuarnEngine.AudioSource::set_ignoreListenerVolume", Fn(set_ignoreListenerVolume)},
    {"QuarnEngine.AudioSource::get_playOnAwake", Fn(get_playOnAwake)},
    {"QuarnEngine.AudioSource::set_playOnAwake", Fn(set_playOnAwake)},
    {"QuarnEngine.AudioSource::get_ignoreListenerPause", Fn(get_ignoreListenerPause)},
    {"QuarnEngine.AudioSource::set_ignoreListenerPause", Fn(set_ignoreListenerPause)},
    {"QuarnEngine.AudioSource::get_velocityUpdateMode", Fn(get_velocityUpdateMode)},
    {"QuarnEngine.AudioSource::set_velocityUpdateMode", Fn(set_velocityUpdateMode)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_Pause", Fn(INTERNAL_CALL_Pause)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_UnPause", Fn(INTERNAL_CALL_UnPause)},
    {"QuarnEngine.AudioSource::get_isPlaying", Fn(get_isPlaying)},
    {"QuarnEngine.AudioSource::SetScheduledStartTime", Fn(SetScheduledStartTime)},
    {"QuarnEngine.AudioSource::SetScheduledEndTime", Fn(SetScheduledEndTime)},
    {"QuarnEngine.AudioSource::Stop", Fn(Stop)},
    {"QuarnEngine.AudioSource::get_time", Fn(get_time)},
    {"QuarnEngine.AudioSource::set_time", Fn(set_time)},
    {"QuarnEngine.AudioSource::get_timeSamples", Fn(get_timeSamples)},
    {"QuarnEngine.AudioSource::set_timeSamples", Fn(set_timeSamples)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_ClearExtensionProperties", Fn(INTERNAL_CALL_ClearExtensionProperties)},
    {"QuarnEngine.AudioSource::get_loop", Fn(get_loop)},
    {"QuarnEngine.AudioSource::set_loop", Fn(set_loop)},
    {"QuarnEngine.AudioSource::get_panStereo", Fn(get_panStereo)},
    {"QuarnEngine.AudioSource::set_panStereo", Fn(set_panStereo)},
    {"QuarnEngine.AudioSource::get_spatialBlend", Fn(get_spatialBlend)},
    {"QuarnEngine.AudioSource::set_spatialBlend", Fn(set_spatialBlend)},
    {"QuarnEngine.AudioSource::get_spatializeInternal", Fn(get_spatializeInternal)},
    {"QuarnEngine.AudioSource::set_spatializeInternal", Fn(set_spatializeInternal)},
    {"QuarnEngine.AudioSource::get_volume", Fn(get_volume)},
    {"QuarnEngine.AudioSource::set_volume", Fn(set_volume)},
    {"QuarnEngine.AudioSource::get_pitch", Fn(get_pitch)},
    {"QuarnEngine.AudioSource::set_pitch", Fn(set_pitch)},
    {"QuarnEngine.AudioSource::get_spatializePostEffects", Fn(get_spatializePostEffects)},
    {"QuarnEngine.AudioSource::set_spatializePostEffects", Fn(set_spatializePostEffects)},
    {"QuarnEngine.AudioSource::get_reverbZoneMix", Fn(get_reverbZoneMix)},
    {"QuarnEngine.AudioSource::set_reverbZoneMix", Fn(set_reverbZoneMix)},
    {"QuarnEngine.AudioSource::get_bypassEffects", Fn(get_bypassEffects)},
    {"QuarnEngine.AudioSource::set_bypassEffects", Fn(set_bypassEffects)},
    {"QuarnEngine.AudioSource::get_bypassListenerEffects", Fn(get_bypassListenerEffects)},
    {"QuarnEngine.AudioSource::set_bypassListenerEffects", Fn(set_bypassListenerEffects)},
    {"QuarnEngine.AudioSource::get_bypassReverbZones", Fn(get_bypassReverbZones)},
    {"QuarnEngine.AudioSource::set_bypassReverbZones", Fn(set_bypassReverbZones)},
    {"QuarnEngine.AudioSource::get_dopplerLevel", Fn(get_dopplerLevel)},
    {"QuarnEngine.AudioSource::set_dopplerLevel", Fn(set_dopplerLevel)},
    {"QuarnEngine.AudioSource::get_spread", Fn(get_spread)},
    {"QuarnEngine.AudioSource::set_spread", Fn(set_spread)},
    {"QuarnEngine.AudioSource::get_priority", Fn(get_priority)},
    {"QuarnEngine.AudioSource::set_priority", Fn(set_priority)},
    {"QuarnEngine.AudioSource::get_mute", Fn(get_mute)},
    {"QuarnEngine.AudioSource::set_mute", Fn(set_mute)},
    {"QuarnEngine.AudioSource::get_minDistance", Fn(get_minDistance)},
    {"QuarnEngine.AudioSource::set_minDistance", Fn(set_minDistance)},
    {"QuarnEngine.AudioSource::get_maxDistance", Fn(get_maxDistance)},
    {"QuarnEngine.AudioSource::set_maxDistance", Fn(set_maxDistance)},
    {"QuarnEngine.AudioSource::get_rolloffMode", Fn(get_rolloffMode)},
    {"QuarnEngine.AudioSource::set_rolloffMode", Fn(set_rolloffMode)},
    {"QuarnEngine.AudioSource::GetNumExtensionProperties", Fn(GetNumExtensionProperties)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension", Fn(INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_ReadExtensionPropertyName", Fn(INTERNAL_CALL_ReadExtensionPropertyName)},
    {"QuarnEngine.AudioSource::ReadExtensionPropertyValue", Fn(ReadExtensionPropertyValue)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_ReadExtensionName", Fn(INTERNAL_CALL_ReadExtensionName)},
    {"QuarnEngine.AudioSource::INTERNAL_CALL_ReadExtensionProperty", Fn(INTERNAL_CALL_ReadExtensionProperty)},
    {"QuarnEngine.AudioSource::Play", Fn(Play)},
    {"QuarnEngine.AudioSource::PlayDelayed", Fn(PlayDelayed)},
    {"QuarnEngine.AudioSource::PlayScheduled", Fn(PlayScheduled)},
    {"QuarnEngine.AudioSource::PlayOneShotHelper", Fn(PlayOneShotHelper)},
    {"QuarnEngine.AudioSource::SetSpatializerFloat", Fn(SetSpatializerFloat)},
    {"QuarnEngine.AudioSource::GetSpatializerFloat", Fn(GetSpatializerFloat)},
    {"QuarnEngine.AudioSource::SetAmbisonicDecoderFloat", Fn(SetAmbisonicDecoderFloat)},
    {"QuarnEngine.AudioSource::GetAmbisonicDecoderFloat", Fn(GetAmbisonicDecoderFloat)},
    {"QuarnEngine.AudioSource::set_clip", Fn(set_clip)},
    {"QuarnEngine.AudioSource::get_clip", Fn(get_clip)},
    {"QuarnEngine.AudioSource::set_outputAudioMixerGroup", Fn(set_outputAudioMixerGroup)},
    {"QuarnEngine.AudioSource::get_outputAudioMixerGroup", Fn(get_outputAudioMixerGroup)},
    {"QuarnEngine.AudioSource::GetOutputDataHelper", Fn(GetOutputDataHelper)},
    {"QuarnEngine.AudioSource::GetSpectrumDataHelper", Fn(GetSpectrumDataHelper)},
    {"QuarnEngine.AudioSource::GetCustomCurve", Fn(GetCustomCurve)},
    {"QuarnEngine.AudioSource::SetCustomCurve", Fn(SetCustomCurve)},
};
} // namespace AudioSourceCalls
} // namespace

// The table and its functions are local to this source file, so this is the way for other code to
// make them known. Scripts can reach the calls only once it has run.
void RegisterBindings_AudioSource()
{
    RegisterTable(AudioSourceCalls::kAudioSourceCalls);
}

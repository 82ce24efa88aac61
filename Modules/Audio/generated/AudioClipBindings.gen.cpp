// The native side of QuarnEngine.AudioClip: clips made by scripts (their samples
// written by the managed reader), the clip's description and load state, and sample
// data in and out. SetData checks its offset and array before anything is touched.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

using namespace audio_binding;

namespace
{
namespace AudioClipCalls
{
// Instance calls on a clip reach it through here before doing anything else, so a receiver without
// a native clip raises and none of the code after the call runs.
AudioClip& Clip(ManagedObjectPtr self)
{
    return Self<AudioClip>(self);
}

// Gives the address of element 0, so the clip reads or fills the script's own array in place with
// no buffer between. The pointer carries no length; callers pass a count beside it, and with an
// empty array that count is 0 and the address must not be read.
float* FloatsOf(ManagedArrayPtr data)
{
    return static_cast<float*>(scripting::GetArrayElementAddress(data, 0, sizeof(float)));
}

// Makes only the native object and its wrapper. The name, length, channel count and frequency
// arrive later through Init_Internal.
ManagedObjectPtr Construct_Internal()
{
    AudioClip* clip = static_cast<AudioClip*>(
        Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (clip == nullptr)
        return nullptr;
    // Reset comes before the wrapper is handed out, so script code cannot reach a clip that has
    // not been through it.
    clip->Reset();
    return scripting::GetManagedWrapper(clip);
}

void Init_Internal(ManagedObjectPtr self, ManagedStringPtr name, int32_t lengthSamples, int32_t channels, int32_t frequency, ManagedBool stream)
{
    // The receiver is resolved before the string is built, because a raise does not come back and
    // would skip the destructor of text.
    AudioClip& clip = Clip(self);
    EngineString text;
    scripting::MarshalStringArgument(text, &name);
    // The C string belongs to text and is valid only until this function returns. The channel
    // count is passed on as 16 bits and has to fit them.
    clip.CreateUserSound(text.c_str(), lengthSamples, int16_t(channels), frequency, stream != 0);
}

float get_length(ManagedObjectPtr self) { return Clip(self).GetLengthSec(); }
int32_t get_samples(ManagedObjectPtr self) { return int32_t(Clip(self).GetSampleCount()); }
int32_t get_channels(ManagedObjectPtr self) { return Clip(self).GetChannelCount(); }
int32_t get_frequency(ManagedObjectPtr self) { return Clip(self).GetFrequency(); }
ManagedBool get_isReadyToPlay(ManagedObjectPtr self) { return Clip(self).IsReadyToPlay(); }
int32_t get_loadType(ManagedObjectPtr self) { return Clip(self).m_LoadType; }
ManagedBool get_loadInBackground(ManagedObjectPtr self) { return Clip(self).m_LoadInBackground; }
ManagedBool get_ambisonic(ManagedObjectPtr self) { return Clip(self).m_Ambisonic; }
ManagedBool get_preloadAudioData(ManagedObjectPtr self) { return Clip(self).m_PreloadAudioData; }
ManagedBool LoadAudioData(ManagedObjectPtr self) { return Clip(self).LoadAudioData(); }
ManagedBool UnloadAudioData(ManagedObjectPtr self) { return Clip(self).UnloadAudioData(); }

// 0 unloaded, 1 loading, 2 loaded, 3 failed.
int32_t get_loadState(ManagedObjectPtr self)
{
    AudioClip& clip = Clip(self);
    // A clip with legacy data is judged by readiness alone, so it answers 2 or 0 here and does not
    // report loading or failure.
    if (clip.GetLegacyData() != nullptr)
        return clip.IsReadyToPlay() ? 2 : 0;
    switch (clip.GetLoadState())
    {
    // The clip's own numbering differs from the one scripts see: its 1 and 2 both mean loading,
    // its 3 becomes 2 and its 4 becomes 3. Its 0 and any number not listed answer 0.
    case 1:
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

ManagedBool GetData(ManagedObjectPtr self, ManagedArrayPtr data, int32_t offsetSamples)
{
    AudioClip& clip = Clip(self);
    // This check also guards the division below, which would otherwise divide by zero.
    if (clip.GetChannelCount() <= 0)
    {
        LogBindingError(FormatString("AudioClip.GetData failed; AudioClip %s contains no data", clip.GetName()).c_str(), clip.GetInstanceID());
        return false;
    }
    // An empty array still asks the clip: a readable clip answers true, a streamed or
    // compressed one says why it cannot be read.
    const int32_t length = scripting::GetArrayLength(data);
    // The array length counts floats over all channels, while the clip wants samples per channel:
    // 1000 floats of a stereo clip ask for 500. The division rounds down, so 7 floats with 2
    // channels ask for 3.
    return clip.GetData(FloatsOf(data), uint32_t(length / clip.GetChannelCount()), uint32_t(offsetSamples));
}

ManagedBool SetData(ManagedObjectPtr self, ManagedArrayPtr data, int32_t offsetSamples)
{
    AudioClip& clip = Clip(self);
    // Tested before the arguments, so a clip without channels logs and answers false even when the
    // offset or the array would have raised.
    if (clip.GetChannelCount() <= 0)
    {
        LogBindingError(FormatString("AudioClip.SetData failed; AudioClip %s contains no data", clip.GetName()).c_str(), clip.GetInstanceID());
        return false;
    }
    // The sign is tested before the cast, since -1 as unsigned is 4294967295. An offset equal to
    // the sample count is refused too: with 1000 samples the last one accepted is 999, and a clip
    // with no samples refuses any offset.
    if (offsetSamples < 0 || uint32_t(offsetSamples) >= clip.GetSampleCount())
        scripting::RaiseArgumentException("AudioClip.SetData failed; invalid offsetSamples");
    const int32_t length = scripting::GetArrayLength(data);
    // An empty array raises here, unlike in GetData, where it is a valid question.
    if (length == 0)
        scripting::RaiseArgumentException("AudioClip.SetData failed; invalid data");
    return clip.SetData(FloatsOf(data), uint32_t(length / clip.GetChannelCount()), uint32_t(offsetSamples));
}

// The strings are the keys by which the runtime finds these functions, so they must match the
// managed declarations exactly; the C++ names are free to change.
const CallEntry kAudioClipCalls[] = {
    {"QuarnEngine.AudioClip::Construct_Internal", Fn(Construct_Internal)},
    {"QuarnEngine.AudioClip::Init_Internal", Fn(Init_Internal)},
    {"QuarnEngine.AudioClip::get_length", Fn(get_length)},
    {"QuarnEngine.AudioClip::get_samples", Fn(get_samples)},
    {"QuarnEngine.AudioClip::get_channels", Fn(get_channels)},
    {"QuarnEngine.AudioClip::get_frequency", Fn(get_frequency)},
    {"QuarnEngine.AudioClip::get_isReadyToPlay", Fn(get_isReadyToPlay)},
    {"QuarnEngine.AudioClip::get_loadType", Fn(get_loadType)},
    {"QuarnEngine.AudioClip::get_loadInBackground", Fn(get_loadInBackground)},
    {"QuarnEngine.AudioClip::get_ambisonic", Fn(get_ambisonic)},
    {"QuarnEngine.AudioClip::get_preloadAudioData", Fn(get_preloadAudioData)},
    {"QuarnEngine.AudioClip::get_loadState", Fn(get_loadState)},
    {"QuarnEngine.AudioClip::LoadAudioData", Fn(LoadAudioData)},
    {"QuarnEngine.AudioClip::UnloadAudioData", Fn(UnloadAudioData)},
    {"QuarnEngine.AudioClip::GetData", Fn(GetData)},
    {"QuarnEngine.AudioClip::SetData", Fn(SetData)},
};
} // namespace AudioClipCalls
} // namespace

void RegisterBindings_AudioClip()
{
    RegisterTable(AudioClipCalls::kAudioClipCalls);
}

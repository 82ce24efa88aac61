// The native side of the filter components' script calls: a getter answers the
// member of its name, a setter stores it and writes the whole filter to its unit at
// once. The echo delay is kept in whole milliseconds, the chorus feedback is gone
// (reads 0, set does nothing), the reverb preset goes through the preset setter, and
// the low-pass filter's cutoff is the first key of its curve.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Runtime/math/AnimationCurve.h"

using namespace audio_binding;

namespace
{
namespace AudioFilterCalls
{
// Stores a member of the receiver and writes the filter to its unit.
template<class T, class Value>
void StoreAndApply(ManagedObjectPtr self, Value T::*member, Value value)
{
    // A receiver without a native filter raises here, before the member is written.
    T& filter = Self<T>(self);
    // The value is stored as it comes, with no clamping at this point, so what a script passes is
    // what the member holds when Update starts.
    filter.*member = value;
    // Update has to follow the store, as it sends the members as they stand. Called first, it
    // would send the old value and the new one would wait for the next setter.
    filter.Update();
}

// AudioHighPassFilter
float HighPass_get_cutoffFrequency(ManagedObjectPtr self) { return Self<AudioHighPassFilter>(self).m_CutoffFrequency; }
// Both template arguments come from the member pointer: &AudioHighPassFilter::m_CutoffFrequency
// makes T the high-pass filter, which is also the class the receiver is resolved as, and Value a
// float. The member's type and the argument's type must be the same, so a member that is not a
// float cannot be set this way from a float argument without a compile error.
void HighPass_set_cutoffFrequency(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioHighPassFilter::m_CutoffFrequency, value); }
// Getters here read the component and do not ask the unit, so they answer the stored setting and
// change nothing.
float HighPass_get_highpassResonanceQ(ManagedObjectPtr self) { return Self<AudioHighPassFilter>(self).m_HighpassResonanceQ; }
// Since Update writes the whole filter, setting the resonance sends the cutoff along with it. A
// script that sets both properties causes two full writes.
void HighPass_set_highpassResonanceQ(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioHighPassFilter::m_HighpassResonanceQ, value); }

// AudioLowPassFilter
float LowPass_get_cutoffFrequency(ManagedObjectPtr self) { return Self<AudioLowPassFilter>(self).GetCutoffFrequency(); }
// The cutoff has no float member to point at, because it lives in the curve, so StoreAndApply
// cannot serve it. The same three steps are written out instead: resolve, store through the
// filter's setter, apply.
void LowPass_set_cutoffFrequency(ManagedObjectPtr self, float value)
{
    AudioLowPassFilter& filter = Self<AudioLowPassFilter>(self);
    filter.SetCutoffFrequency(value);
    // SetCutoffFrequency is followed by Update for the same reason as in StoreAndApply: the unit
    // has to be told after the curve has changed.
    filter.Update();
}
float LowPass_get_lowpassResonanceQ(ManagedObjectPtr self) { return Self<AudioLowPassFilter>(self).m_LowpassResonanceQ; }
// The resonance is a plain float beside the curve, so it takes the common path and leaves the
// curve out of its store.
void LowPass_set_lowpassResonanceQ(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioLowPassFilter::m_LowpassResonanceQ, value); }
// A copy: the managed curve frees what it holds when it is finalised, and the
// filter's own curve must outlive it.
ManagedObjectPtr LowPass_get_customCutoffCurve(ManagedObjectPtr self)
{
    AudioLowPassFilter& filter = Self<AudioLowPassFilter>(self);
    // A curve without keys is answered as null, so a script gets either null or a curve with at
    // least one key. Because the result is a copy, editing its keys in a script does not change
    // the filter; the curve has to be assigned back through the setter.
    return filter.GetCustomCutoffCurve().GetKeyCount() != 0 ? NewManagedCurve(filter.CopyCustomCutoffCurve()) : nullptr;
}
// Takes a curve only when it has at least one key, since the cutoff is read from the first key. A
// null argument and an empty curve are refused alike.
void LowPass_set_customCutoffCurve(ManagedObjectPtr self, ManagedObjectPtr managedCurve)
{
    // The receiver is resolved first because the refusal below needs the filter's instance id, and
    // so that a missing filter raises whatever the curve is.
    AudioLowPassFilter& filter = Self<AudioLowPassFilter>(self);
    // CurveOf answers null both for a null argument and for a wrapper that holds no native curve,
    // so the one null test below covers the two cases. It must stay in front of the key count,
    // which reads through the pointer.
    const AnimationCurve* curve = CurveOf(managedCurve);
    if (curve == nullptr || curve->GetKeyCount() == 0)
    {
        // The refusal is logged and not raised, so the script carries on after the assignment.
        LogBindingError("AudioLowPassFilter.customCutoffCurve must be passed an AnimationCurve with at least 1 element.", filter.GetInstanceID());
        // Leaving here keeps the curve the filter had, and the unit is not written because nothing
        // has changed.
        return;
    }
    // From here on the curve is known to exist and to have a first key. It is passed as const and
    // is still owned by its managed wrapper.
    filter.SetCustomCutoffCurve(*curve);
    filter.Update();
}

// AudioEchoFilter
float Echo_get_delay(ManagedObjectPtr self) { return float(Self<AudioEchoFilter>(self).m_Delay); }
// The delay goes through SetDelay because the script hands over a float while the filter keeps
// whole milliseconds. A script that sets 250.5 therefore reads back a whole number, and comparing
// the property with the value just set can fail.
void Echo_set_delay(ManagedObjectPtr self, float value)
{
    AudioEchoFilter& filter = Self<AudioEchoFilter>(self);
    filter.SetDelay(value);
    // SetDelay is paired with Update here, so a change to one of these steps must keep their
    // order.
    filter.Update();
}
float Echo_get_decayRatio(ManagedObjectPtr self) { return Self<AudioEchoFilter>(self).m_DecayRatio; }
// The other echo settings are floats and are kept as given, so they read back unchanged by any
// rounding in this layer. Applying one of them also sends the current delay.
void Echo_set_decayRatio(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioEchoFilter::m_DecayRatio, value); }
float Echo_get_dryMix(ManagedObjectPtr self) { return Self<AudioEchoFilter>(self).m_DryMix; }
void Echo_set_dryMix(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioEchoFilter::m_DryMix, value); }
float Echo_get_wetMix(ManagedObjectPtr self) { return Self<AudioEchoFilter>(self).m_WetMix; }
// Dry and wet mix are separate members: setting one does not adjust the other here, so a script
// that wants them to add up to a given total has to set both.
void Echo_set_wetMix(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioEchoFilter::m_WetMix, value); }

// AudioDistortionFilter
float Distortion_get_distortionLevel(ManagedObjectPtr self) { return Self<AudioDistortionFilter>(self).m_DistortionLevel; }
// This filter has a single setting in this table, so one set is also one complete write.
void Distortion_set_distortionLevel(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioDistortionFilter::m_DistortionLevel, value); }

// AudioChorusFilter
float Chorus_get_dryMix(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_DryMix; }
// A script that sets the dry mix and the three wet mixes runs Update four times, and the first
// three of these writes carry a mixture of new and old values.
void Chorus_set_dryMix(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_DryMix, value); }
float Chorus_get_wetMix1(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_WetMix1; }
// The three wet mixes are independent members that differ only in the member pointer passed. A
// mistaken pointer would still compile, as they are all floats of the same class, so the pointer
// and the function's name have to be kept in step by hand.
void Chorus_set_wetMix1(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_WetMix1, value); }
float Chorus_get_wetMix2(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_WetMix2; }
void Chorus_set_wetMix2(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_WetMix2, value); }
float Chorus_get_wetMix3(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_WetMix3; }
void Chorus_set_wetMix3(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_WetMix3, value); }
float Chorus_get_delay(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_Delay; }
// Unlike the echo delay, this one is a float member and takes the common path, so 40.5 is stored
// as 40.5 and not as a whole number.
void Chorus_set_delay(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_Delay, value); }
float Chorus_get_rate(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_Rate; }
void Chorus_set_rate(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_Rate, value); }
float Chorus_get_depth(ManagedObjectPtr self) { return Self<AudioChorusFilter>(self).m_Depth; }
// Rate, depth and delay are each applied at once; there is no call in this table that holds back
// the writes until a group of settings is complete.
void Chorus_set_depth(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioChorusFilter::m_Depth, value); }
// Kept so that scripts which still read the property find a function behind it.
float Chorus_get_feedback(ManagedObjectPtr self)
{
    // The result is dropped on purpose: the call is made for its check, so a missing filter raises
    // here as it does in the other getters and is not answered with 0.
    Self<AudioChorusFilter>(self);
    return 0.0f;
}
// The value has no name because it is not used. After a script sets 0.5, the getter still answers
// 0.
void Chorus_set_feedback(ManagedObjectPtr self, float)
{
    // Only the receiver check remains. No Update follows, as there is no changed member to send.
    Self<AudioChorusFilter>(self);
}

// AudioReverbFilter
float Reverb_get_dryLevel(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_DryLevel; }
// Stores this one level and applies the filter. The preset number is a separate member that this
// store does not write; choosing a preset is the business of set_reverbPreset alone.
void Reverb_set_dryLevel(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_DryLevel, value); }
float Reverb_get_room(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_Room; }
void Reverb_set_room(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_Room, value); }
float Reverb_get_roomHF(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_RoomHF; }
void Reverb_set_roomHF(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_RoomHF, value); }
float Reverb_get_roomLF(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_RoomLF; }
void Reverb_set_roomLF(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_RoomLF, value); }
float Reverb_get_decayTime(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_DecayTime; }
// The reverb's float settings share this path, and each set sends the complete reverb. Setting
// many of them one after another repeats that whole write each time, where a preset is a single
// call.
void Reverb_set_decayTime(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_DecayTime, value); }
float Reverb_get_decayHFRatio(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_DecayHFRatio; }
void Reverb_set_decayHFRatio(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_DecayHFRatio, value); }
float Reverb_get_reflectionsLevel(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_ReflectionsLevel; }
void Reverb_set_reflectionsLevel(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_ReflectionsLevel, value); }
float Reverb_get_reflectionsDelay(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_ReflectionsDelay; }
void Reverb_set_reflectionsDelay(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_ReflectionsDelay, value); }
float Reverb_get_reverbLevel(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_ReverbLevel; }
void Reverb_set_reverbLevel(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_ReverbLevel, value); }
float Reverb_get_reverbDelay(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_ReverbDelay; }
// The reflections and the reverb each have a level and a delay, four members of the same type with
// similar names, so a swapped member pointer would compile and only show in the sound.
void Reverb_set_reverbDelay(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_ReverbDelay, value); }
float Reverb_get_diffusion(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_Diffusion; }
void Reverb_set_diffusion(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_Diffusion, value); }
float Reverb_get_density(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_Density; }
void Reverb_set_density(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_Density, value); }
float Reverb_get_hfReference(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_HFReference; }
void Reverb_set_hfReference(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_HFReference, value); }
float Reverb_get_lfReference(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_LFReference; }
// The high and low frequency references are stored independently; this layer does not check that
// one lies above the other.
void Reverb_set_lfReference(ManagedObjectPtr self, float value) { StoreAndApply(self, &AudioReverbFilter::m_LFReference, value); }
// Answers the stored preset number as a plain integer, which is how the managed enum crosses the
// call.
int32_t Reverb_get_reverbPreset(ManagedObjectPtr self) { return Self<AudioReverbFilter>(self).m_ReverbPreset; }
// The one reverb setter that avoids StoreAndApply. There is no Update here, so whatever has to
// follow a change of preset belongs in SetReverbPreset; writing m_ReverbPreset directly would
// bypass it.
void Reverb_set_reverbPreset(ManagedObjectPtr self, int32_t preset) { Self<AudioReverbFilter>(self).SetReverbPreset(preset); }

// One table serves five filter classes. The class prefix on the C++ functions keeps equal property
// names apart, such as the delay of the echo and of the chorus. Nothing compares a key with the
// function beside it, so a new row needs its class, its accessor and its function checked by eye.
const CallEntry kAudioFilterCalls[] = {
    {"QuarnEngine.AudioHighPassFilter::get_cutoffFrequency", Fn(HighPass_get_cutoffFrequency)},
    {"QuarnEngine.AudioHighPassFilter::set_cutoffFrequency", Fn(HighPass_set_cutoffFrequency)},
    {"QuarnEngine.AudioHighPassFilter::get_highpassResonanceQ", Fn(HighPass_get_highpassResonanceQ)},
    {"QuarnEngine.AudioHighPassFilter::set_highpassResonanceQ", Fn(HighPass_set_highpassResonanceQ)},
    {"QuarnEngine.AudioLowPassFilter::get_cutoffFrequency", Fn(LowPass_get_cutoffFrequency)},
    {"QuarnEngine.AudioLowPassFilter::set_cutoffFrequency", Fn(LowPass_set_cutoffFrequency)},
    {"QuarnEngine.AudioLowPassFilter::get_lowpassResonanceQ", Fn(LowPass_get_lowpassResonanceQ)},
    {"QuarnEngine.AudioLowPassFilter::set_lowpassResonanceQ", Fn(LowPass_set_lowpassResonanceQ)},
    {"QuarnEngine.AudioLowPassFilter::get_customCutoffCurve", Fn(LowPass_get_customCutoffCurve)},
    {"QuarnEngine.AudioLowPassFilter::set_customCutoffCurve", Fn(LowPass_set_customCutoffCurve)},
    {"QuarnEngine.AudioEchoFilter::get_delay", Fn(Echo_get_delay)},
    {"QuarnEngine.AudioEchoFilter::set_delay", Fn(Echo_set_delay)},
    {"QuarnEngine.AudioEchoFilter::get_decayRatio", Fn(Echo_get_decayRatio)},
    {"QuarnEngine.AudioEchoFilter::set_decayRatio", Fn(Echo_set_decayRatio)},
    {"QuarnEngine.AudioEchoFilter::get_dryMix", Fn(Echo_get_dryMix)},
    {"QuarnEngine.AudioEchoFilter::set_dryMix", Fn(Echo_set_dryMix)},
    {"QuarnEngine.AudioEchoFilter::get_wetMix", Fn(Echo_get_wetMix)},
    {"QuarnEngine.AudioEchoFilter::set_wetMix", Fn(Echo_set_wetMix)},
    {"QuarnEngine.AudioDistortionFilter::get_distortionLevel", Fn(Distortion_get_distortionLevel)},
    {"QuarnEngine.AudioDistortionFilter::set_distortionLevel", Fn(Distortion_set_distortionLevel)},
    {"QuarnEngine.AudioChorusFilter::get_dryMix", Fn(Chorus_get_dryMix)},
    {"QuarnEngine.AudioChorusFilter::set_dryMix", Fn(Chorus_set_dryMix)},
    {"QuarnEngine.AudioChorusFilter::get_wetMix1", Fn(Chorus_get_wetMix1)},
    {"QuarnEngine.AudioChorusFilter::set_wetMix1", Fn(Chorus_set_wetMix1)},
    {"QuarnEngine.AudioChorusFilter::get_wetMix2", Fn(Chorus_get_wetMix2)},
    {"QuarnEngine.AudioChorusFilter::set_wetMix2", Fn(Chorus_set_wetMix2)},
    {"QuarnEngine.AudioChorusFilter::get_wetMix3", Fn(Chorus_get_wetMix3)},
    {"QuarnEngine.AudioChorusFilter::set_wetMix3", Fn(Chorus_set_wetMix3)},
    {"QuarnEngine.AudioChorusFilter::get_delay", Fn(Chorus_get_delay)},
    {"QuarnEngine.AudioChorusFilter::set_delay", Fn(Chorus_set_delay)},
    {"QuarnEngine.AudioChorusFilter::get_rate", Fn(Chorus_get_rate)},
    {"QuarnEngine.AudioChorusFilter::set_rate", Fn(Chorus_set_rate)},
    {"QuarnEngine.AudioChorusFilter::get_depth", Fn(Chorus_get_depth)},
    {"QuarnEngine.AudioChorusFilter::set_depth", Fn(Chorus_set_depth)},
    {"QuarnEngine.AudioChorusFilter::get_feedback", Fn(Chorus_get_feedback)},
    {"QuarnEngine.AudioChorusFilter::set_feedback", Fn(Chorus_set_feedback)},
    {"QuarnEngine.AudioReverbFilter::get_dryLevel", Fn(Reverb_get_dryLevel)},
    {"QuarnEngine.AudioReverbFilter::set_dryLevel", Fn(Reverb_set_dryLevel)},
    {"QuarnEngine.AudioReverbFilter::get_room", Fn(Reverb_get_room)},
    {"QuarnEngine.AudioReverbFilter::set_room", Fn(Reverb_set_room)},
    {"QuarnEngine.AudioReverbFilter::get_roomHF", Fn(Reverb_get_roomHF)},
    {"QuarnEngine.AudioReverbFilter::set_roomHF", Fn(Reverb_set_roomHF)},
    {"QuarnEngine.AudioReverbFilter::get_roomLF", Fn(Reverb_get_roomLF)},
    {"QuarnEngine.AudioReverbFilter::set_roomLF", Fn(Reverb_set_roomLF)},
    {"QuarnEngine.AudioReverbFilter::get_decayTime", Fn(Reverb_get_decayTime)},
    {"QuarnEngine.AudioReverbFilter::set_decayTime", Fn(Reverb_set_decayTime)},
    {"QuarnEngine.AudioReverbFilter::get_decayHFRatio", Fn(Reverb_get_decayHFRatio)},
    {"QuarnEngine.AudioReverbFilter::set_decayHFRatio", Fn(Reverb_set_decayHFRatio)},
    {"QuarnEngine.AudioReverbFilter::get_reflectionsLevel", Fn(Reverb_get_reflectionsLevel)},
    {"QuarnEngine.AudioReverbFilter::set_reflectionsLevel", Fn(Reverb_set_reflectionsLevel)},
    {"QuarnEngine.AudioReverbFilter::get_reflectionsDelay", Fn(Reverb_get_reflectionsDelay)},
    {"QuarnEngine.AudioReverbFilter::set_reflectionsDelay", Fn(Reverb_set_reflectionsDelay)},
    {"QuarnEngine.AudioReverbFilter::get_reverbLevel", Fn(Reverb_get_reverbLevel)},
    {"QuarnEngine.AudioReverbFilter::set_reverbLevel", Fn(Reverb_set_reverbLevel)},
    {"QuarnEngine.AudioReverbFilter::get_reverbDelay", Fn(Reverb_get_reverbDelay)},
    {"QuarnEngine.AudioReverbFilter::set_reverbDelay", Fn(Reverb_set_reverbDelay)},
    {"QuarnEngine.AudioReverbFilter::get_diffusion", Fn(Reverb_get_diffusion)},
    {"QuarnEngine.AudioReverbFilter::set_diffusion", Fn(Reverb_set_diffusion)},
    {"QuarnEngine.AudioReverbFilter::get_density", Fn(Reverb_get_density)},
    {"QuarnEngine.AudioReverbFilter::set_density", Fn(Reverb_set_density)},
    {"QuarnEngine.AudioReverbFilter::get_hfReference", Fn(Reverb_get_hfReference)},
    {"QuarnEngine.AudioReverbFilter::set_hfReference", Fn(Reverb_set_hfReference)},
    {"QuarnEngine.AudioReverbFilter::get_lfReference", Fn(Reverb_get_lfReference)},
    {"QuarnEngine.AudioReverbFilter::set_lfReference", Fn(Reverb_set_lfReference)},
    {"QuarnEngine.AudioReverbFilter::get_reverbPreset", Fn(Reverb_get_reverbPreset)},
    {"QuarnEngine.AudioReverbFilter::set_reverbPreset", Fn(Reverb_set_reverbPreset)},
};
} // namespace AudioFilterCalls
} // namespace

// The five classes are registered together in a single step, so a row added to the table needs no
// change here.
void RegisterBindings_AudioFilters()
{
    RegisterTable(AudioFilterCalls::kAudioFilterCalls);
}

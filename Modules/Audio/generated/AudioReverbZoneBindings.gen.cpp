// The native side of QuarnEngine.AudioReverbZone: the distances and the preset through
// the zone's own setters; every other property is stored, then the zone's properties
// are brought into their ranges and applied.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioReverbZone.h"

using namespace audio_binding;

namespace
{
namespace AudioReverbZoneCalls
{
// Yields a reference, so the accessors below have no null case of their own; turning a managed
// object into its zone, and dealing with one that has none, is left to Self.
AudioReverbZone& Zone(ManagedObjectPtr self)
{
    return Self<AudioReverbZone>(self);
}

// Shared path for the setters that write a zone field directly. Value is deduced from both the
// member pointer and the argument, so the two types must match exactly: an int32_t field set with
// a float does not compile.
template<class Value>
void StoreValidateAndApply(ManagedObjectPtr self, Value AudioReverbZone::*member, Value value)
{
    AudioReverbZone& zone = Zone(self);
    // The raw value goes into the field before any check, so it may be out of range until
    // ValidateProperties has run.
    zone.*member = value;
    // Must come between the store and the apply: with the order swapped, an out-of-range value
    // would be applied uncorrected.
    zone.ValidateProperties();
    // Runs on each set, also when the value is unchanged, so setting ten properties from script
    // validates and applies the zone ten times.
    zone.ApplyProperties();
}

float get_minDistance(ManagedObjectPtr self) { return Zone(self).GetMinDistance(); }
// The distances go through setters of the zone, so whatever it ties to a change is not bypassed;
// writing the field as the properties below do would skip it.
void set_minDistance(ManagedObjectPtr self, float value) { Zone(self).SetMinDistance(value); }
float get_maxDistance(ManagedObjectPtr self) { return Zone(self).GetMaxDistance(); }
void set_maxDistance(ManagedObjectPtr self, float value) { Zone(self).SetMaxDistance(value); }
int32_t get_reverbPreset(ManagedObjectPtr self) { return Zone(self).GetReverbPreset(); }
void set_reverbPreset(ManagedObjectPtr self, int32_t preset) { Zone(self).SetReverbPreset(preset); }
// Reads the stored field, so after a set it returns what validation left there, which can differ
// from the value script passed in.
int32_t get_room(ManagedObjectPtr self) { return Zone(self).m_Room; }
// Typical of the setters from here to density: the member pointer picks the field. set_room(self,
// -500) writes -500 to m_Room, then validates and applies the whole zone.
void set_room(ManagedObjectPtr self, int32_t value) { StoreValidateAndApply(self, &AudioReverbZone::m_Room, value); }
int32_t get_roomHF(ManagedObjectPtr self) { return Zone(self).m_RoomHF; }
void set_roomHF(ManagedObjectPtr self, int32_t value) { StoreValidateAndApply(self, &AudioReverbZone::m_RoomHF, value); }
int32_t get_roomLF(ManagedObjectPtr self) { return Zone(self).m_RoomLF; }
void set_roomLF(ManagedObjectPtr self, int32_t value) { StoreValidateAndApply(self, &AudioReverbZone::m_RoomLF, value); }
float get_decayTime(ManagedObjectPtr self) { return Zone(self).m_DecayTime; }
// The float properties take the same path, with Value deduced as float instead of int32_t.
void set_decayTime(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_DecayTime, value); }
float get_decayHFRatio(ManagedObjectPtr self) { return Zone(self).m_DecayHFRatio; }
void set_decayHFRatio(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_DecayHFRatio, value); }
int32_t get_reflections(ManagedObjectPtr self) { return Zone(self).m_Reflections; }
void set_reflections(ManagedObjectPtr self, int32_t value) { StoreValidateAndApply(self, &AudioReverbZone::m_Reflections, value); }
float get_reflectionsDelay(ManagedObjectPtr self) { return Zone(self).m_ReflectionsDelay; }
void set_reflectionsDelay(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_ReflectionsDelay, value); }
// m_Reverb and m_Reflections are both int32_t, so mixing them up in an accessor would still
// compile; the same goes for the two float delays.
int32_t get_reverb(ManagedObjectPtr self) { return Zone(self).m_Reverb; }
void set_reverb(ManagedObjectPtr self, int32_t value) { StoreValidateAndApply(self, &AudioReverbZone::m_Reverb, value); }
float get_reverbDelay(ManagedObjectPtr self) { return Zone(self).m_ReverbDelay; }
void set_reverbDelay(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_ReverbDelay, value); }
// The capital letters carry over to the script property's name, so the strings in the table below
// have to keep them.
float get_HFReference(ManagedObjectPtr self) { return Zone(self).m_HFReference; }
void set_HFReference(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_HFReference, value); }
float get_LFReference(ManagedObjectPtr self) { return Zone(self).m_LFReference; }
void set_LFReference(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_LFReference, value); }
float get_diffusion(ManagedObjectPtr self) { return Zone(self).m_Diffusion; }
void set_diffusion(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_Diffusion, value); }
float get_density(ManagedObjectPtr self) { return Zone(self).m_Density; }
void set_density(ManagedObjectPtr self, float value) { StoreValidateAndApply(self, &AudioReverbZone::m_Density, value); }

const CallEntry kAudioReverbZoneCalls[] = {
    {"QuarnEngine.AudioReverbZone::get_minDistance", Fn(get_minDistance)},
    {"QuarnEngine.AudioReverbZone::set_minDistance", Fn(set_minDistance)},
    {"QuarnEngine.AudioReverbZone::get_maxDistance", Fn(get_maxDistance)},
    {"QuarnEngine.AudioReverbZone::set_maxDistance", Fn(set_maxDistance)},
    {"QuarnEngine.AudioReverbZone::get_reverbPreset", Fn(get_reverbPreset)},
    {"QuarnEngine.AudioReverbZone::set_reverbPreset", Fn(set_reverbPreset)},
    {"QuarnEngine.AudioReverbZone::get_room", Fn(get_room)},
    {"QuarnEngine.AudioReverbZone::set_room", Fn(set_room)},
    {"QuarnEngine.AudioReverbZone::get_roomHF", Fn(get_roomHF)},
    {"QuarnEngine.AudioReverbZone::set_roomHF", Fn(set_roomHF)},
    {"QuarnEngine.AudioReverbZone::get_roomLF", Fn(get_roomLF)},
    {"QuarnEngine.AudioReverbZone::set_roomLF", Fn(set_roomLF)},
    {"QuarnEngine.AudioReverbZone::get_decayTime", Fn(get_decayTime)},
    {"QuarnEngine.AudioReverbZone::set_decayTime", Fn(set_decayTime)},
    {"QuarnEngine.AudioReverbZone::get_decayHFRatio", Fn(get_decayHFRatio)},
    {"QuarnEngine.AudioReverbZone::set_decayHFRatio", Fn(set_decayHFRatio)},
    {"QuarnEngine.AudioReverbZone::get_reflections", Fn(get_reflections)},
    {"QuarnEngine.AudioReverbZone::set_reflections", Fn(set_reflections)},
    {"QuarnEngine.AudioReverbZone::get_reflectionsDelay", Fn(get_reflectionsDelay)},
    {"QuarnEngine.AudioReverbZone::set_reflectionsDelay", Fn(set_reflectionsDelay)},
    {"QuarnEngine.AudioReverbZone::get_reverb", Fn(get_reverb)},
    {"QuarnEngine.AudioReverbZone::set_reverb", Fn(set_reverb)},
    {"QuarnEngine.AudioReverbZone::get_reverbDelay", Fn(get_reverbDelay)},
    {"QuarnEngine.AudioReverbZone::set_reverbDelay", Fn(set_reverbDelay)},
    {"QuarnEngine.AudioReverbZone::get_HFReference", Fn(get_HFReference)},
    {"QuarnEngine.AudioReverbZone::set_HFReference", Fn(set_HFReference)},
    {"QuarnEngine.AudioReverbZone::get_LFReference", Fn(get_LFReference)},
    {"QuarnEngine.AudioReverbZone::set_LFReference", Fn(set_LFReference)},
    {"QuarnEngine.AudioReverbZone::get_diffusion", Fn(get_diffusion)},
    {"QuarnEngine.AudioReverbZone::set_diffusion", Fn(set_diffusion)},
    {"QuarnEngine.AudioReverbZone::get_density", Fn(get_density)},
    {"QuarnEngine.AudioReverbZone::set_density", Fn(set_density)},
};
} // namespace AudioReverbZoneCalls
} // namespace

void RegisterBindings_AudioReverbZone()
{
    RegisterTable(AudioReverbZoneCalls::kAudioReverbZoneCalls);
}

#pragma once

struct TypeRecord;

// Class records of the audio module's classes whose objects come with their own
// subsystems: the mixers, abstract and without a factory, so stored objects of these
// classes are known by id and name but not made; and the video textures
// (Modules/video), which the audio module registers.
extern TypeRecord g_AudioMixerType;
extern TypeRecord g_AudioMixerGroupType;
extern TypeRecord g_AudioMixerSnapshotType;

// Registers the records whose class id no other class holds yet; the video textures
// only over a registered Texture record.
void RegisterAudioClassRecords();

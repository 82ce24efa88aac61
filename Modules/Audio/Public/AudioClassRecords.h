#pragma once

struct TypeRecord;

// Class records of the audio module's classes whose objects come with their own
// subsystems (reverb zones, mixers, the video textures): abstract and without a
// factory, so stored objects of these classes are known by id and name but not made.
extern TypeRecord g_AudioMixerType;
extern TypeRecord g_AudioMixerGroupType;
extern TypeRecord g_AudioMixerSnapshotType;
extern TypeRecord g_BaseVideoTextureType;
extern TypeRecord g_MovieTextureType;
extern TypeRecord g_WebCamTextureType;

// Registers the records whose class id no other class holds yet; the video textures
// only over a registered Texture record.
void RegisterAudioClassRecords();

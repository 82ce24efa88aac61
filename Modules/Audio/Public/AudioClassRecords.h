#pragma once

struct TypeRecord;

// Class records of the audio module's classes kept outside its components: the
// mixers (Public/mixer; the mixer and its groups without a factory until their stored
// forms exist, so stored objects of them are known by id and name but not made; the
// snapshot with its own) and the video textures (video-textures/), which the audio
// module registers.

// Registers the records whose class id no other class holds yet; the video textures
// only over a registered Texture record.
void RegisterAudioClassRecords();

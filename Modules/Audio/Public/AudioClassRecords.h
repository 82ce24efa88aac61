#pragma once

struct TypeRecord;

// Class records of the audio module's classes kept outside its components: the
// mixers (Public/mixer: the mixer, its groups and its snapshots, each with its factory)
// and the video textures (video-textures/), which the audio module registers.

// Registers the records whose class id no other class holds yet; the video textures
// only over a registered Texture record.
void RegisterAudioClassRecords();

#pragma once

// The sample's audio mixer (--audio-mixer), stored in "sharedassets0.assets": the
// mixer "SampleMixer" with the groups "Master" and "Music" (under the master) and the
// snapshots "Loud" (Music at 0 dB) and "Quiet" (Music at -20 dB), starting at Quiet.

#include <cstdint>

class SerializedFileWriter;

constexpr int64_t kSampleMixerLocalID = 80;
constexpr int64_t kSampleMasterGroupLocalID = 81;
constexpr int64_t kSampleMusicGroupLocalID = 82;
constexpr int64_t kSampleLoudSnapshotLocalID = 83;
constexpr int64_t kSampleQuietSnapshotLocalID = 84;

// Adds the mixer's five objects to the shared assets' writer; false when they could
// not be made.
bool AddSampleAudioMixer(SerializedFileWriter& writer);

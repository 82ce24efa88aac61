#pragma once

// The sample's audio mixer (--audio-mixer), stored in "sharedassets0.assets": the
// mixer "SampleMixer" with the groups "Master" and "Music" (under the master) and the
// snapshots "Loud" (Music at 0 dB) and "Quiet" (Music at -20 dB), starting at Quiet.

#include <cstdint>

class SerializedFileWriter;

constexpr int64_t kSampleMixerLocalID = 70;
constexpr int64_t kSampleMasterGroupLocalID = 71;
constexpr int64_t kSampleMusicGroupLocalID = 72;
constexpr int64_t kSampleLoudSnapshotLocalID = 73;
constexpr int64_t kSampleQuietSnapshotLocalID = 74;

// Adds the mixer's five objects to the shared assets' writer; false when they could
// not be made.
bool AddSampleAudioMixer(SerializedFileWriter& writer);

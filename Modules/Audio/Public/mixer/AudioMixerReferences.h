#pragma once

// The stored type names of references to the mixer's objects.

inline constexpr char kAudioMixerReferenceTypeString[] = "PPtr<AudioMixer>";
inline constexpr char kAudioMixerGroupReferenceTypeString[] = "PPtr<AudioMixerGroup>";
inline constexpr char kAudioMixerSnapshotReferenceTypeString[] = "PPtr<AudioMixerSnapshot>";

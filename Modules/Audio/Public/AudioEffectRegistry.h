#pragma once

// The effects that the loaded native plug-ins offer, one entry per definition name,
// refreshed from the plug-ins each time it is asked (plug-ins load at any time and
// are never unloaded). Entries are AudioEffectHandle values of native descriptions;
// the list belongs to the audio manager. Main thread.

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class AudioEffectHandle;

class AudioEffectRegistry
{
public:
    AudioEffectRegistry();
    ~AudioEffectRegistry();
    AudioEffectRegistry(const AudioEffectRegistry&) = delete;
    AudioEffectRegistry& operator=(const AudioEffectRegistry&) = delete;

    // Adds the entries of definitions first reported (the first plug-in's wins a
    // name), and drops those no plug-in reports any more (the last entry moves into
    // the gap).
    void Refresh();
    AudioEffectHandle* const* GetEntries(size_t& count) const;
    // Destroys every entry and frees the list's storage (the audio manager's clean-up).
    void Clear();

private:
    dynamic_array<AudioEffectHandle*> m_Entries;
};

// The refreshed list of the audio manager's registry; count 0 and null while audio is
// disabled, without an audio manager or without entries.
AudioEffectHandle* const* GetAudioEffectDefinitions(size_t& count);
// The first entry of the given name in the given list, or in the refreshed one when
// no list or a count of 0 is given; null when none.
const AudioEffectHandle* FindAudioEffectDefinition(const char* name, AudioEffectHandle* const* entries, size_t count);
// Appends every refreshed entry whose flags share a bit with the mask.
void CollectAudioEffectDefinitions(uint64_t flagMask, dynamic_array<const AudioEffectHandle*>& entries);
// An entry's definition flags and parameter count (0 for the engine's own effects).
uint64_t GetAudioEffectFlags(const AudioEffectHandle& handle);
int32_t GetAudioEffectParameterCount(const AudioEffectHandle& handle);

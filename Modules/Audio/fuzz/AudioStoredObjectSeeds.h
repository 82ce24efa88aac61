#pragma once

#include <string>
#include <vector>

// Stored files of the audio classes for the stored-object fuzzer: an AudioManager, an
// AudioClip and an AudioSource of the current version (4), plus sources of versions 1
// and 2 described by their own type trees.

// Registers the audio classes the files hold (before the type registry is finished).
void RegisterAudioStoredObjectClasses();
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteAudioStoredObjectSeeds(const std::string& folder);

#pragma once

#include <string>
#include <vector>

// Stored files of the video classes for the stored-object fuzzer: a VideoClip with two
// audio tracks and its data location and a VideoPlayer playing it, little- and
// big-endian.
std::vector<std::string> WriteVideoStoredObjectSeeds(const std::string& folder);

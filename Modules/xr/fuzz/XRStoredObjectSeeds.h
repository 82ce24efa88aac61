#pragma once

#include <string>
#include <vector>

// Stored files for the stored-object fuzzer: build settings whose "enabledVRDevices"
// lists the mock head-mounted display "split", little and big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteXRStoredObjectSeeds(const std::string& folder);

#pragma once

#include <string>
#include <vector>

// Stored files of the legacy networking classes for the stored-object fuzzer: a
// GameObject whose network view (a scene view ID, group 5, unreliable) observes its
// Transform, and the network manager's settings with a prefab table of two rows, one
// naming the GameObject in the file and one an object of the file's external; little
// and big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteNetworkStoredObjectSeeds(const std::string& folder);

#pragma once

#include <string>
#include <vector>

// Stored files of the cluster input manager for the stored-object fuzzer: a manager with
// an entry of every input type (an unknown one among them) and a manager with none;
// little and big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteClusterStoredObjectSeeds(const std::string& folder);

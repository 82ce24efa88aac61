#pragma once

#include <string>
#include <vector>

// Stored files of the legacy networking's managers for the stored-object fuzzer: a
// NetworkManager whose prefab table names a GameObject in the file (twice), one in
// another file and one that resolves nowhere, and a MasterServerInterface; little and
// big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteNetworkStoredObjectSeeds(const std::string& folder);

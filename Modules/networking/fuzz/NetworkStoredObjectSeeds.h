#pragma once

#include <string>
#include <vector>

// Stored files of the legacy networking classes for the stored-object fuzzer: a
// GameObject whose network view (a scene view ID, group 5, unreliable) observes its
// Transform, with the network manager's settings whose prefab table has one row naming
// the GameObject in the file and one an object of the file's external; and the
// managers on their own: a NetworkManager whose prefab table names a GameObject in the
// file (twice), one in another file and one that resolves nowhere, beside a
// MasterServerInterface. Each little and big endian.
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteNetworkStoredObjectSeeds(const std::string& folder);

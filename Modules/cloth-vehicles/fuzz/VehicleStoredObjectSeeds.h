#pragma once

#include <string>
#include <vector>

// Stored files of the terrain collider and the wheel collider for the stored-object
// fuzzer: a TerrainCollider naming a TerrainData of the file, and wheels whose friction
// curves have zero and negative slips and whose sizes are out of range; little and big
// endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteVehicleStoredObjectSeeds(const std::string& folder);

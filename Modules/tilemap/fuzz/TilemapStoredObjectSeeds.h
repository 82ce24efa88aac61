#pragma once

#include <string>
#include <vector>

// Stored files of the grid and tilemap classes for the stored-object fuzzer: a Grid, a
// Tilemap with cells, palettes and an animated cell whose assets and sprites are in the
// file and in another, its renderer and its collider; little and big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteTilemapStoredObjectSeeds(const std::string& folder);

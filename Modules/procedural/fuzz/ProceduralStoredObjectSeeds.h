#pragma once

#include <string>
#include <vector>

// Stored files of the procedural classes for the stored-object fuzzer: a procedural
// material whose textures are in the file, one of them with a baked RGBA image and one
// with a readable copy's parameters but no bytes, and the package archive it names;
// little and big endian.

// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteProceduralStoredObjectSeeds(const std::string& folder);

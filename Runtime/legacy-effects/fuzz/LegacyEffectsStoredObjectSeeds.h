#pragma once

#include <string>
#include <vector>

// Stored files of the legacy effect classes for the stored-object fuzzer: the six legacy
// particle classes, Flare, FlareLayer, Halo and HaloLayer, with defaults and with hostile
// values (a render mode outside 0 … 5, negative emission and reserves), little and big
// endian.

// Registers the classes (before they are numbered).
void RegisterLegacyEffectsStoredObjectClasses();
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteLegacyEffectsStoredObjectSeeds(const std::string& folder);

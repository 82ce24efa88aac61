#pragma once

#include <string>
#include <vector>

// Stored files of the occlusion classes for the stored-object fuzzer: occlusion data
// with a whole and with a cut-short tome, a settings manager (and one of version 1 that
// kept its own data), a portal and an area.

// Registers the settings manager's class (the module's) and puts the module's kit in
// place, so that read data makes tomes.
void RegisterOcclusionStoredObjectClasses();
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteOcclusionStoredObjectSeeds(const std::string& folder);

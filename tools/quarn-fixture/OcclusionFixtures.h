#pragma once

#include <string>
#include <vector>

// The occlusion set (also seeds of the stored-object fuzzer): occlusion data with a
// tome of the occlusion module's kit and with none, a settings manager (and one of
// version 1 that kept its own data), a portal and an area.

// Registers the settings manager's class (the module's) and puts the module's kit in
// place, so that read data makes tomes.
void RegisterOcclusionStoredObjectClasses();
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteOcclusionStoredObjectSeeds(const std::string& folder);

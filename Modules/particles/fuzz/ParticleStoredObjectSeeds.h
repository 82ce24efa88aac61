#pragma once

#include <string>
#include <vector>

// Stored files of the particle classes for the stored-object fuzzer: a system with its
// renderer, little and big endian.

// Registers ParticleSystem and ParticleSystemRenderer (before the classes are numbered).
void RegisterParticleStoredObjectClasses();
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteParticleStoredObjectSeeds(const std::string& folder);

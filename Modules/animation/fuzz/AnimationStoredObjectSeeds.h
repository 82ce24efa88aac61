#pragma once

#include <string>
#include <vector>

class AnimationClip;

// Stored files of the clip and legacy Animation classes for the stored-object fuzzer,
// and the clip both animation fuzzers seed with.

// A legacy, looping clip "Slide" on the paths "", "Arm" and "Arm/Hand": position,
// rotation, scale and a GameObject's m_IsActive, events at 0.5 s and 1 s; 60 frames a
// second, or 30. Delete it with DestroyObjectImmediate.
AnimationClip* MakeAnimationSeedClip(bool thirtyFrames);
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteAnimationStoredObjectSeeds(const std::string& folder);

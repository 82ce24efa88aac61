#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AnimationClip;
class Animator;
class AnimatorController;
class AnimatorOverrideController;

// Stored files of the clip and legacy Animation classes for the stored-object fuzzer,
// and the clip both animation fuzzers seed with.

// A legacy, looping clip "Slide" on the paths "", "Arm" and "Arm/Hand": position,
// rotation, scale and a GameObject's m_IsActive, events at 0.5 s and 1 s; 60 frames a
// second, or 30. Delete it with DestroyObjectImmediate.
AnimationClip* MakeAnimationSeedClip(bool thirtyFrames);
// An animator controller "CubeController" of one layer whose machine has the states
// "Rest" (playing the controller's clip 0) and "Turn" (clip 1), listing the two clips.
AnimatorController* MakeAnimationSeedController(int32_t firstClipID, int32_t secondClipID);
// An override controller over the controller, playing the override in place of the
// original clip; an Animator playing the controller (its culling mode 1, root motion on).
AnimatorOverrideController* MakeAnimationSeedOverride(AnimatorController& base, int32_t originalClipID, int32_t overrideClipID);
Animator* MakeAnimationSeedAnimator(int32_t controllerID);
// Writes the files into folder; answers the file names written.
std::vector<std::string> WriteAnimationStoredObjectSeeds(const std::string& folder);

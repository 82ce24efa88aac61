#pragma once

// What the Animator tests share: the animation module's classes registered once for the
// binary, a controller of one looping state that plays clip 0, controllers made awake
// from a constant and a clip list, and one frame of the stages an Animator in the
// normal update mode is evaluated at.

#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

namespace animtest
{
// One state (its name, path and full path hash the id) that plays clip 0, looping, in
// one layer at weight 1.
ControllerConstant* OneStateController(RuntimeAllocator& heap, uint32_t stateID = 11);
// A new awake controller of the constant and clips (by instance id); the caller
// destroys it.
AnimatorController* MakeController(const char* name, const ControllerConstant& constant, const dynamic_array<int32_t>& clips);
// The update and evaluation stages of the normal update mode, by the delta.
void RunAnimatorFrame(double delta);
} // namespace animtest

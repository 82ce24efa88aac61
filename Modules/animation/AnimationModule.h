#pragma once

// Registers the animation module (module "Animation"): its classes (Motion,
// AnimationClip, Animation) and the runtime core's start-up and clean-up as module callbacks.
void RegisterModule_Animation();

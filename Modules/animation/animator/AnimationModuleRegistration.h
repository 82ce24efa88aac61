#pragma once

// Registers the animation module (module "Animation"): its nine classes (Motion,
// AnimationClip, Animation, RuntimeAnimatorController, AnimatorController,
// AnimatorOverrideController, Animator, Avatar, AvatarMask), its script calls and the
// module's start-up and clean-up as module callbacks. It sits with the Animator, above
// the playables core, so that it can register every class of the module.
void RegisterModule_Animation();

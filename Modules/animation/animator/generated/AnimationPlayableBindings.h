#pragma once

// The script calls of the QuarnEngine.Animations playables, one registration per
// managed class, and the two controller-playable calls the animation module registers
// with its own (the clip-info list and the parameter array). Run once by the animation
// module's binding step.
void RegisterBindings_AnimationClipPlayable();
void RegisterBindings_AnimationLayerMixerPlayable();
void RegisterBindings_AnimationMixerPlayable();
void RegisterBindings_AnimationMotionXToDeltaPlayable();
void RegisterBindings_AnimationOffsetPlayable();
void RegisterBindings_AnimationPlayableExtensions();
void RegisterBindings_AnimationPlayableGraphExtensions();
void RegisterBindings_AnimationPlayableOutput();
void RegisterBindings_AnimatorControllerPlayable();
void RegisterAnimatorControllerPlayableListCalls();
// All of the above, in that order.
void RegisterAnimationPlayableBindings();

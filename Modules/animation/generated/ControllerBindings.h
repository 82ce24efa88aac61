#pragma once

// The script calls of QuarnEngine.AnimatorOverrideController and
// QuarnEngine.RuntimeAnimatorController::get_animationClips, in that order. Run once by
// the animation module's binding step.
void RegisterControllerBindings();

#pragma once

// The script calls of QuarnEngine.AnimationClip, QuarnEngine.Animation and
// QuarnEngine.AnimationState, registered in that order (each class's calls in the
// order of its table). Run once by the animation module's binding step.
void RegisterAnimationBindings();

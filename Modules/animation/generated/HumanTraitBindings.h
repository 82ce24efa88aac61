#pragma once

// The script calls of QuarnEngine.Avatar (10) and QuarnEngine.HumanTrait (12), in that
// order. Bones cross as trait indices; an index outside 0 to 54 answers the neutral
// value of the call. Run by the animation module's binding step.
void RegisterHumanTraitAndAvatarBindings();
// The 4 calls of QuarnEngine.HumanPoseHandler: the native handler made and disposed
// through the managed object; the pose calls answer false without a handler and for a
// muscle array shorter than 95 elements.
void RegisterHumanPoseHandlerBindings();

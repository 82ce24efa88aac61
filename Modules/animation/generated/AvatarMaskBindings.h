#pragma once

// The script calls of QuarnEngine.AvatarMask (12) and QuarnEngine.Motion (9), each
// class's calls in the order of its table. Run by the animation module's binding step
// after the clip and legacy calls.
void RegisterAvatarMaskBindings();
void RegisterMotionBindings();

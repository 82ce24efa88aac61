#pragma once

// The humanoid steps of an avatar evaluation: the retargeting of the blended human pose
// onto the human skeleton (with foot IK), the IK pass, and the output pose of the avatar
// skeleton. Each returns at once for an avatar without a human skeleton.

#include "Modules/animation/runtime/avatar/AvatarRecords.h"

void AvatarRetarget(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory, AvatarWorkspace& workspace,
    bool massCentre);
void AvatarIKPass(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory, AvatarWorkspace& workspace,
    bool hintsFromPose);
void AvatarWriteSkeletonPose(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, const AvatarMemory& memory,
    AvatarWorkspace& workspace);

// The motion preparation of the root-motion pass: the step's delta time, and unless the
// velocities were blended linearly, the blended deltas turned into velocities.
void AvatarPrepareMotion(const AvatarInput& input, MotionOutput& motion);

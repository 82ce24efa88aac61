#pragma once

// Moving the avatar as a whole: the body transform of a step with the feet pivot kept in
// place, the integration of root motion into the avatar's transform, and the foot IK of
// one foot that pins its goal and, with stabilize-feet, limits its motion per step.

#include "Modules/animation/runtime/avatar/AvatarRecords.h"

void AvatarComputeBodyX(const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, AvatarWorkspace& workspace, AvatarOutput& output);
void AvatarIntegrateRootMotion(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
    const AvatarWorkspace& workspace);
// Without a positive delta time the per-step limit is skipped.
void AvatarStabilizeFoot(bool left, const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, const AvatarWorkspace& workspace,
    AvatarOutput& output);

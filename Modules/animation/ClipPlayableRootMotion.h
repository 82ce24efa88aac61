#pragma once

// The root-motion step of a clip player: the clip evaluated at the previous and the
// current time, and the step's root motion extracted from the two.

#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"

// The player's side of one step; times in seconds of the clip's playing range.
struct ClipPlayableRootMotionStep
{
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    float m_Speed = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    bool m_AccumulateCycles = false;
    bool m_RelativeToStart = true;
    // The gravity weight a clip that does not bake its height hands on.
    float m_ControllerGravityWeight = 0.0f;
};

// previous and current are outputs of the constant's clip; input is filled for the step.
void ClipPlayableEvaluateRootMotion(const ClipMuscleConstant& constant, const ClipPlayableRootMotionStep& step, ClipMemory& memory,
    ClipOutput& previous, ClipOutput& current, ClipMuscleInput& input, MotionOutput& motion, bool humanFlag);

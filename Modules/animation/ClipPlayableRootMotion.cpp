/*
 * Turns a player's step in seconds into normalised clip input, samples the clip at the previous
 * and current time, and extracts the root motion between the two samples.
 */
#include "Modules/animation/ClipPlayableRootMotion.h"

#include "Modules/animation/runtime/clip/ClipTime.h"

void ClipPlayableEvaluateRootMotion(const ClipMuscleConstant& constant, const ClipPlayableRootMotionStep& step, ClipMemory& memory,
    ClipOutput& previous, ClipOutput& current, ClipMuscleInput& input, MotionOutput& motion, bool humanFlag)
{
    const float duration = constant.m_StopTime - constant.m_StartTime;
    // A clip without a range stays at its start.
    const float toNormalized = duration > 0.0f ? 1.0f / duration : 0.0f;
    // A clip playing from 2 to 6 seconds has a duration of 4, so a step time of 1 second becomes
    // 0.25.
    input.m_Time = step.m_Time * toNormalized;
    input.m_PreviousTime = step.m_PreviousTime * toNormalized;
    input.m_Speed = step.m_Speed;
    input.m_Mirror = step.m_Mirror;
    input.m_CycleOffset = step.m_CycleOffset;
    input.m_AccumulateCycles = step.m_AccumulateCycles;
    input.m_RelativeToStart = step.m_RelativeToStart;

    // The sign of the current time is used for both conversions below, even if the previous time
    // lies on the other side of zero. Their position and cycle results are not used here.
    const bool negative = input.m_Time < 0.0f;
    const float cycleOffset = constant.m_CycleOffset + input.m_CycleOffset;
    float position = 0.0f, cycle = 0.0f;
    const float previousTime = ComputeClipTime(constant.m_LoopTime, position, cycle, negative, input.m_PreviousTime, constant.m_StartTime,
        constant.m_StopTime, cycleOffset, input.m_Speed);
    const float time = ComputeClipTime(constant.m_LoopTime, position, cycle, negative, input.m_Time, constant.m_StartTime, constant.m_StopTime,
        cycleOffset, input.m_Speed);
    // Without a clip, both outputs keep the values the caller left in them.
    if (!constant.m_Clip.IsNull())
    {
        EvaluateClip(*constant.m_Clip, previousTime, memory, previous);
        EvaluateClip(*constant.m_Clip, time, memory, current);
    }
    constant.EvaluateRootMotion(input, previous.m_Values, current.m_Values, motion, humanFlag);
    // Set after the extraction so that this weight is the one that stands.
    motion.m_GravityWeight = constant.m_LoopBlendPositionY ? 1.0f : step.m_ControllerGravityWeight;
}

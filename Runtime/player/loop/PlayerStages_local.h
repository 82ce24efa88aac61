#pragma once

class TimeManager;

// The player's own stage functions that more than one file of the loop needs (used
// only inside the loop's folder).
namespace PlayerStages
{
// The delayed calls are timed by the clocks the time manager has active now.
void SyncFrameClocks(const TimeManager& time);
void EarlyPresent();
void LatePresent();
void ResetFrameStatsUnthreaded();
void ResetFrameStatsThreaded();
} // namespace PlayerStages

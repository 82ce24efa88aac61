// The native side of QuarnEngine.Time: the TimeManager's clocks, as floats.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/services/TimeManager.h"

using namespace binding;

namespace
{
// Looks the active clock up again on each call, so a getter built on it follows whichever record
// the TimeManager has current at that moment. Don't cache the reference across calls: a later
// GetActiveClock may pick another record.
const TimeRecord& Active() { return GetTimeManager().GetActiveClock(); }

// The result reaches script as a float whatever the field's own precision. With 24 significant
// bits, values from 16384 up to 32768 are 1/512 (about 0.002) apart, so small differences between
// two late readings get lost.
float Time_get_time() { return float(Active().m_Time); }
// Asks for the fixed clock by name instead of going through Active(), so the answer doesn't depend
// on which clock is current.
float Time_get_fixedTime() { return float(GetTimeManager().GetFixedClock().m_Time); }
float Time_get_unscaledTime() { return float(Active().m_UnscaledTime); }
float Time_get_fixedUnscaledTime() { return float(GetTimeManager().GetFixedClock().m_UnscaledTime); }
float Time_get_timeSinceLevelLoad() { return float(GetTimeManager().GetTimeSinceLevelLoad()); }
float Time_get_deltaTime() { return Active().m_DeltaTime; }
float Time_get_smoothDeltaTime() { return Active().m_SmoothDeltaTime; }
float Time_get_unscaledDeltaTime() { return Active().m_UnscaledDeltaTime; }
// The step comes from the manager's own setting, the one the setter below changes, whereas the
// unscaled variant on the next line reads the fixed clock's record.
float Time_get_fixedDeltaTime() { return GetTimeManager().GetFixedDeltaTime(); }
float Time_get_fixedUnscaledDeltaTime() { return GetTimeManager().GetFixedClock().m_UnscaledDeltaTime; }
float Time_get_maximumDeltaTime() { return GetTimeManager().GetMaximumDeltaTime(); }
float Time_get_maximumParticleDeltaTime() { return GetTimeManager().GetMaximumParticleDeltaTime(); }
float Time_get_timeScale() { return GetTimeManager().GetTimeScale(); }
int32_t Time_get_frameCount() { return GetTimeManager().GetFrameCount(); }
int32_t Time_get_renderedFrameCount() { return GetTimeManager().GetRenderedFrameCount(); }
bool Time_get_inFixedTimeStep() { return GetTimeManager().IsInFixedStep(); }
int32_t Time_get_captureFramerate() { return GetTimeManager().GetCaptureFramerate(); }
void Time_set_captureFramerate(int32_t value) { GetTimeManager().SetCaptureFramerate(value); }
float Time_get_realtimeSinceStartup() { return float(GetTimeManager().GetRealtime()); }
// This and the other setters forward the value as received, with no range check at this layer;
// zero, negative or NaN input arrives at the TimeManager unchanged.
void Time_set_fixedDeltaTime(float value) { GetTimeManager().SetFixedDeltaTime(value); }
void Time_set_maximumDeltaTime(float value) { GetTimeManager().SetMaximumDeltaTime(value); }
void Time_set_maximumParticleDeltaTime(float value) { GetTimeManager().SetMaximumParticleDeltaTime(value); }
void Time_set_timeScale(float value) { GetTimeManager().SetTimeScale(value); }

// Pairs each managed method name with its native function. The functions have internal linkage, so
// this table is their only way out: a new one needs a row here, and its string must match the
// managed declaration.
const InternalCallEntry kTimeCalls[] = {
    {"QuarnEngine.Time::get_time", Fn(Time_get_time)},
    {"QuarnEngine.Time::get_fixedTime", Fn(Time_get_fixedTime)},
    {"QuarnEngine.Time::get_unscaledTime", Fn(Time_get_unscaledTime)},
    {"QuarnEngine.Time::get_fixedUnscaledTime", Fn(Time_get_fixedUnscaledTime)},
    {"QuarnEngine.Time::get_timeSinceLevelLoad", Fn(Time_get_timeSinceLevelLoad)},
    {"QuarnEngine.Time::get_deltaTime", Fn(Time_get_deltaTime)},
    {"QuarnEngine.Time::get_smoothDeltaTime", Fn(Time_get_smoothDeltaTime)},
    {"QuarnEngine.Time::get_unscaledDeltaTime", Fn(Time_get_unscaledDeltaTime)},
    {"QuarnEngine.Time::get_fixedDeltaTime", Fn(Time_get_fixedDeltaTime)},
    {"QuarnEngine.Time::get_fixedUnscaledDeltaTime", Fn(Time_get_fixedUnscaledDeltaTime)},
    {"QuarnEngine.Time::get_maximumDeltaTime", Fn(Time_get_maximumDeltaTime)},
    {"QuarnEngine.Time::get_maximumParticleDeltaTime", Fn(Time_get_maximumParticleDeltaTime)},
    {"QuarnEngine.Time::get_timeScale", Fn(Time_get_timeScale)},
    {"QuarnEngine.Time::get_frameCount", Fn(Time_get_frameCount)},
    {"QuarnEngine.Time::get_renderedFrameCount", Fn(Time_get_renderedFrameCount)},
    {"QuarnEngine.Time::get_inFixedTimeStep", Fn(Time_get_inFixedTimeStep)},
    {"QuarnEngine.Time::get_captureFramerate", Fn(Time_get_captureFramerate)},
    {"QuarnEngine.Time::set_captureFramerate", Fn(Time_set_captureFramerate)},
    {"QuarnEngine.Time::get_realtimeSinceStartup", Fn(Time_get_realtimeSinceStartup)},
    {"QuarnEngine.Time::set_fixedDeltaTime", Fn(Time_set_fixedDeltaTime)},
    {"QuarnEngine.Time::set_maximumDeltaTime", Fn(Time_set_maximumDeltaTime)},
    {"QuarnEngine.Time::set_maximumParticleDeltaTime", Fn(Time_set_maximumParticleDeltaTime)},
    {"QuarnEngine.Time::set_timeScale", Fn(Time_set_timeScale)},
};
// Adding or removing a row stops the build until 23 is updated. Only the count is checked, so a
// row pairing a name with the wrong function still compiles.
static_assert(sizeof(kTimeCalls) / sizeof(kTimeCalls[0]) == 23, "the Time binding file holds 23 calls");
} // namespace

// The one symbol here with external linkage; the table is handed over only when this runs.
void RegisterTimeBindings()
{
    RegisterTable(kTimeCalls);
}

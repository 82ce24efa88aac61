#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class DirectReadTransfer;
class DirectWriteTransfer;

// One clock of the time manager. Times are doubles in seconds, deltas floats.
struct TimeRecord
{
    double m_Time = 0.0;         // game time of the current step
    double m_PrevTime = 0.0;     // game time of the previous step
    double m_UnscaledTime = 0.0; // real seconds since the real-time origin, matching m_Time
    float m_DeltaTime = 0.0f;    // m_Time - m_PrevTime; the fixed clock keeps its timestep here
    float m_UnscaledDeltaTime = 0.0f;
    float m_SmoothDeltaTime = 0.0f;
    float m_SmoothWeight = 0.0f; // 0 after a reset, rising towards 1
    float m_InvDeltaTime = 0.0f;
};

// 1/dt when dt is above 1e-5, else 1.
float CalcInvDeltaTime(float dt);

// Every clock of the player: the frame clock, the fixed-step clock, the real time,
// the time scale, the capture frame rate, the frame counters and the wait that holds
// frames to a target rate. One instance, in manager slot 7, read from
// "globalgamemanagers". Every clock reading comes from GetTimeSinceStartup. Main
// thread only; Update, StepFixedTime and the setters allocate nothing.
class TimeManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 5;
    // The size of the state written by WriteState.
    static constexpr size_t kStateSize = 197;

    TimeManager(MemoryLabel label, CreationMode mode);
    ~TimeManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The per-frame advance, once a frame after WaitForTargetFrameRate.
    virtual void Update();
    // True when a fixed step was taken (the fixed clock is active); false when none is
    // due (the frame clock is active again). Called until it returns false.
    bool StepFixedTime();
    bool IsFixedStepDue() const;
    // Blocks until the frame's share of 1/target seconds has passed; a target of 0 or
    // below (or not a number) never waits, nor does a frame whose start is ahead of the
    // clock (a snapshot of another process): the next frame is measured from now.
    void WaitForTargetFrameRate(float targetFrameRate);
    void ResetTime(bool playing);
    // After a single-scene load: skip one update, then a nominal step; the time since
    // the level load counts from the frame time now.
    void ResetLevelTime();
    // The first frame after a pause change is a nominal step with fresh smoothing.
    void OnPauseStateChanged() { m_NominalNextStep = true; }

    void SetFixedDeltaTime(float value);
    void SetMaximumDeltaTime(float value);
    void SetMaximumParticleDeltaTime(float value);
    // Accepts 0 to 100; anything else is logged as an error and ignored.
    void SetTimeScale(float value);
    void SetCaptureFramerate(int32_t value) { m_CaptureFramerate = value; }

    double GetRealtime() const;
    // The start-up clock reading at the last reset: the origin of the unscaled times.
    double GetRealtimeOrigin() const { return m_RealtimeOrigin; }
    const TimeRecord& GetActiveClock() const { return m_ActiveClock; }
    const TimeRecord& GetFrameClock() const { return m_FrameClock; }
    const TimeRecord& GetFixedClock() const { return m_FixedClock; }
    double GetTimeSinceLevelLoad() const { return m_ActiveClock.m_Time + m_LevelLoadOffset; }
    float GetFixedDeltaTime() const { return m_FixedClock.m_DeltaTime; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetMaximumParticleDeltaTime() const { return m_MaximumParticleTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    int32_t GetCaptureFramerate() const { return m_CaptureFramerate; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    int32_t GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    bool IsInFixedStep() const { return m_InFixedStep; }

    // The state snapshot: raw little-endian values, no alignment, kStateSize bytes.
    void WriteState(DirectWriteTransfer& transfer);
    // Takes another manager's snapshot (a cluster master's frame) whole, or leaves every
    // field as it was: when the stream ends inside it (or was damaged before it), or when
    // its values are none a running clock has: a flag byte other than 0 or 1, a frame or
    // rendered-frame count below 0 or one the next frame cannot count (the largest
    // int32_t), a real number that is not finite, a value outside the setters'
    // invariants (the fixed timestep and time scale in their ranges, the maximum
    // timestep at or above the fixed one, the particle maximum at or above the
    // smallest), a frame or fixed clock beyond 2^32 s, or more than 2^22 fixed steps due
    // with those of the frame its next update may advance.
    void ReadState(DirectReadTransfer& transfer);

    // The sleep of the frame wait; tests replace it with a recorder (null restores
    // Thread::Sleep).
    typedef void (*Sleeper)(double seconds);
    static void SetSleeper(Sleeper sleeper);

private:
    template<class Stream>
    void TransferState(Stream& stream);

    TimeRecord m_FixedClock;
    TimeRecord m_FrameClock;
    TimeRecord m_ActiveClock;
    bool m_SkipNextAdvance = false;
    bool m_NominalNextStep = false;
    bool m_FirstFixedStepPending = false;
    int32_t m_FrameCount = 0;
    int32_t m_RenderedFrameCount = 0;
    int32_t m_Reserved = 0; // travels only in the state snapshot
    int32_t m_CaptureFramerate = 0;
    double m_ZeroTime = 0.0;
    double m_RealtimeOrigin = 0.0;
    double m_LevelLoadOffset = 0.0;
    // While set, Update only counts the frame; arrives only through the snapshot.
    bool m_Frozen = false;
    bool m_InFixedStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = 0.33333334f;
    float m_MaximumParticleTimestep = 0.03f;
    double m_LastFrameStart = 0.0;
};

TimeManager& GetTimeManager();
// Null while slot 7 is empty.
TimeManager* GetTimeManagerPtr();
void RegisterTimeManagerType();

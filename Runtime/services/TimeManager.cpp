#include "Runtime/services/TimeManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <immintrin.h>

TypeRecord TimeManager::s_TypeRecord;

namespace
{
// The bounds of the fixed timestep; the lower one is the float nearest 1e-4.
constexpr float kMinimumFixedTimestep = 1e-4f;
constexpr float kMaximumFixedTimestep = 10.0f;
// The advance of a nominal step before scaling.
constexpr float kNominalStep = 0.02f;
// The smallest advance of a measured frame before scaling.
constexpr float kMinimumStep = 1e-5f;
// A stopped clock ends the spin of the frame wait after this many spins.
constexpr int kSpinsPerProgressCheck = 1000;

void SleepWithThread(double seconds)
{
    Thread::Sleep(seconds);
}

TimeManager::Sleeper s_Sleeper = SleepWithThread;
} // namespace

float CalcInvDeltaTime(float dt)
{
    return dt > 1e-5f ? 1.0f / dt : 1.0f;
}

void TimeManager::SetSleeper(Sleeper sleeper)
{
    s_Sleeper = sleeper != nullptr ? sleeper : SleepWithThread;
}

TimeManager::TimeManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    m_FixedClock.m_DeltaTime = kNominalStep;
    ResetTime(IsWorldPlaying());
}

TimeManager::~TimeManager() = default;

void TimeManager::Reset()
{
    GlobalGameManager::Reset();
    m_FixedClock.m_DeltaTime = kNominalStep;
    m_MaximumTimestep = 0.33333334f;
    m_TimeScale = 1.0f;
    m_MaximumParticleTimestep = 0.03f;
}

void TimeManager::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    m_FixedClock.m_SmoothDeltaTime = m_FixedClock.m_DeltaTime;
    m_FixedClock.m_InvDeltaTime = CalcInvDeltaTime(m_FixedClock.m_DeltaTime);
}

void TimeManager::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    float& fixed = m_FixedClock.m_DeltaTime;
    // A stored NaN would pass the bounds below; it becomes the lower bound.
    fixed = std::isnan(fixed) ? kMinimumFixedTimestep : std::clamp(fixed, kMinimumFixedTimestep, kMaximumFixedTimestep);
    m_MaximumTimestep = std::max(m_MaximumTimestep, fixed);
    m_MaximumParticleTimestep = std::max(m_MaximumParticleTimestep, fixed);
}

template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_FixedClock.m_DeltaTime, "Fixed Timestep");
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep");
    transfer.Transfer(m_TimeScale, "m_TimeScale");
    transfer.Transfer(m_MaximumParticleTimestep, "Maximum Particle Timestep");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TimeManager)
// The transfer is small enough to be inlined everywhere above; callers outside
// (tools, tests) stream the object through these.
template void TimeManager::Transfer(DirectWriteTransfer&);
template void TimeManager::Transfer(DirectReadTransfer&);
template void TimeManager::Transfer(TypeTreeGenerateTransfer&);
template void TimeManager::Transfer(TypeTreeReadTransfer&);

// A frame count stays at its largest once there: a count a master's state left near the
// top, or a very long run, never wraps to a negative frame.
static void CountFrame(int32_t& count)
{
    if (count < std::numeric_limits<int32_t>::max())
        ++count;
}

void TimeManager::Update()
{
    CountFrame(m_FrameCount);
    CountFrame(m_RenderedFrameCount);
    if (m_Frozen)
        return;

    const double now = GetTimeSinceStartup();
    const double real = now - m_RealtimeOrigin;
    m_FrameClock.m_UnscaledDeltaTime = float(real - m_FrameClock.m_UnscaledTime);
    m_FrameClock.m_UnscaledTime = real;

    const double cur = m_FrameClock.m_Time;
    const float scale = m_TimeScale;
    double t;
    if (m_CaptureFramerate > 0)
        t = cur + double((1.0f / float(m_CaptureFramerate)) * scale);
    else if (m_SkipNextAdvance)
    {
        m_SkipNextAdvance = false;
        return;
    }
    else if (m_NominalNextStep)
        t = cur + double(kNominalStep * scale);
    else
    {
        const double candidate = now - m_ZeroTime;
        const double d = candidate - cur;
        if (d > double(m_MaximumTimestep))
            t = cur + double(m_MaximumTimestep * scale);
        else if (!(d >= double(kMinimumStep)))
            t = cur + double(kMinimumStep * scale);
        else if (std::fabs(scale - 1.0f) <= 1e-6f)
            t = candidate;
        else
            t = cur + double(float(d) * scale);
    }

    const float delta = float(t - cur);
    m_FrameClock.m_PrevTime = cur;
    m_FrameClock.m_Time = t;
    m_FrameClock.m_DeltaTime = delta;
    m_FrameClock.m_InvDeltaTime = CalcInvDeltaTime(delta);
    // Re-anchored every frame: time cut by the cap, changed by the scale or spent
    // paused is never caught up.
    m_ZeroTime = now - t;

    const float weight = 0.8f * m_FrameClock.m_SmoothWeight + 0.2f;
    m_FrameClock.m_SmoothWeight = weight;
    const float k = 0.2f / weight;
    m_FrameClock.m_SmoothDeltaTime = delta * k + m_FrameClock.m_SmoothDeltaTime * (1.0f - k);

    m_ActiveClock = m_FrameClock;
    if (m_NominalNextStep)
    {
        m_NominalNextStep = false;
        m_FrameClock.m_SmoothWeight = 0.0f;
    }
}

bool TimeManager::IsFixedStepDue() const
{
    return m_FixedClock.m_Time + double(m_FixedClock.m_DeltaTime) <= m_FrameClock.m_Time || m_FirstFixedStepPending;
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedClock.m_Time + double(m_FixedClock.m_DeltaTime);
    if (next > m_FrameClock.m_Time && !m_FirstFixedStepPending)
    {
        m_InFixedStep = false;
        m_ActiveClock = m_FrameClock;
        return false;
    }
    m_FixedClock.m_PrevTime = m_FixedClock.m_Time;
    if (!m_FirstFixedStepPending)
        m_FixedClock.m_Time = next;
    if (m_TimeScale != 0.0f)
    {
        const double unscaled = (m_FixedClock.m_Time - m_FrameClock.m_Time) / double(m_TimeScale) + m_FrameClock.m_UnscaledTime;
        m_FixedClock.m_UnscaledDeltaTime = float(unscaled - m_FixedClock.m_UnscaledTime);
        m_FixedClock.m_UnscaledTime = unscaled;
    }
    m_InFixedStep = true;
    m_FirstFixedStepPending = false;
    m_ActiveClock = m_FixedClock;
    return true;
}

void TimeManager::WaitForTargetFrameRate(float targetFrameRate)
{
    const double now = GetTimeSinceStartup();
    if (!(targetFrameRate > 0.0f))
    {
        m_LastFrameStart = GetTimeSinceStartup();
        return;
    }
    const double duration = 1.0 / double(targetFrameRate) - 0.0001;
    const double elapsed = now - m_LastFrameStart;
    if (std::fabs(elapsed) <= 1e-6 && IsInteractiveSession())
    {
        m_LastFrameStart = GetTimeSinceStartup();
        return;
    }
    // An anchor ahead of this clock is not one of its readings (a frame state of another
    // process put it there): waiting for it could take any time, so the cadence starts
    // again from now, as after a frame that took too long.
    if (!(duration > elapsed) || elapsed < 0.0)
    {
        m_LastFrameStart = GetTimeSinceStartup();
        return;
    }

    s_Sleeper(duration - elapsed);
    double checkpoint = GetTimeSinceStartup();
    for (int spins = 1;; ++spins)
    {
        const double reading = GetTimeSinceStartup();
        _mm_pause();
        if (reading - m_LastFrameStart >= duration)
            break;
        if (spins % kSpinsPerProgressCheck == 0)
        {
            // A clock that has not moved in a thousand spins would hang the frame.
            if (reading == checkpoint)
            {
                m_LastFrameStart = GetTimeSinceStartup();
                return;
            }
            checkpoint = reading;
        }
    }
    // Keeps the cadence exact instead of restarting from the current time.
    m_LastFrameStart += duration;
}

void TimeManager::ResetTime(bool playing)
{
    m_FrameClock.m_Time = 0.0;
    m_FrameClock.m_PrevTime = 0.0;
    m_FrameClock.m_UnscaledTime = 0.0;
    if (playing)
    {
        m_FrameClock.m_DeltaTime = kNominalStep;
        m_FrameClock.m_InvDeltaTime = 50.0f;
        m_FrameClock.m_UnscaledDeltaTime = kNominalStep;
    }
    else
    {
        m_FrameClock.m_DeltaTime = 0.0f;
        m_FrameClock.m_InvDeltaTime = 0.0f;
    }
    m_FrameClock.m_SmoothDeltaTime = 0.0f;
    m_FrameClock.m_SmoothWeight = 0.0f;

    m_FixedClock.m_Time = 0.0;
    m_FixedClock.m_PrevTime = 0.0;
    m_FixedClock.m_UnscaledTime = 0.0;
    m_FixedClock.m_UnscaledDeltaTime = m_FixedClock.m_DeltaTime;
    m_FixedClock.m_InvDeltaTime = CalcInvDeltaTime(m_FixedClock.m_DeltaTime);

    m_ActiveClock = m_FrameClock;
    m_SkipNextAdvance = true;
    m_NominalNextStep = true;
    m_FirstFixedStepPending = true;
    m_FrameCount = 0;
    m_RenderedFrameCount = 0;
    m_CaptureFramerate = 0;
    m_LevelLoadOffset = 0.0;
    const double now = GetTimeSinceStartup();
    m_ZeroTime = now;
    m_RealtimeOrigin = now;
}

void TimeManager::ResetLevelTime()
{
    m_SkipNextAdvance = true;
    m_NominalNextStep = true;
    m_LevelLoadOffset = -m_FrameClock.m_Time;
}

void TimeManager::SetFixedDeltaTime(float value)
{
    value = std::isnan(value) ? kMinimumFixedTimestep : std::clamp(value, kMinimumFixedTimestep, kMaximumFixedTimestep);
    m_FixedClock.m_DeltaTime = value;
    m_FixedClock.m_SmoothDeltaTime = value;
    m_MaximumTimestep = std::max(m_MaximumTimestep, value);
    m_FixedClock.m_InvDeltaTime = 1.0f / value;
}

void TimeManager::SetMaximumDeltaTime(float value)
{
    m_MaximumTimestep = std::max(m_FixedClock.m_DeltaTime, value);
}

void TimeManager::SetMaximumParticleDeltaTime(float value)
{
    m_MaximumParticleTimestep = std::max(m_FixedClock.m_DeltaTime, value);
}

void TimeManager::SetTimeScale(float value)
{
    if (value >= 0.0f && value <= 100.0f)
        m_TimeScale = value;
    else
        LogMessage("Time.timeScale is out of range. Needs to be between 0 and 100.", 0, "", __LINE__, 0x1);
}

double TimeManager::GetRealtime() const
{
    return GetTimeSinceStartup() - m_RealtimeOrigin;
}

namespace
{
template<class Stream>
void TransferClockState(TimeRecord& clock, Stream& stream)
{
    stream.TransferBasicData(clock.m_Time);
    stream.TransferBasicData(clock.m_PrevTime);
    stream.TransferBasicData(clock.m_UnscaledTime);
    stream.TransferBasicData(clock.m_DeltaTime);
    stream.TransferBasicData(clock.m_UnscaledDeltaTime);
    stream.TransferBasicData(clock.m_SmoothDeltaTime);
    stream.TransferBasicData(clock.m_SmoothWeight);
    stream.TransferBasicData(clock.m_InvDeltaTime);
}
} // namespace

template<class Stream>
void TimeManager::TransferState(Stream& stream)
{
    stream.TransferBasicData(m_SkipNextAdvance);
    stream.TransferBasicData(m_NominalNextStep);
    stream.TransferBasicData(m_FirstFixedStepPending);
    stream.TransferBasicData(m_FrameCount);
    stream.TransferBasicData(m_RenderedFrameCount);
    stream.TransferBasicData(m_Reserved);
    stream.TransferBasicData(m_CaptureFramerate);
    stream.TransferBasicData(m_ZeroTime);
    stream.TransferBasicData(m_RealtimeOrigin);
    stream.TransferBasicData(m_LevelLoadOffset);
    stream.TransferBasicData(m_Frozen);
    stream.TransferBasicData(m_InFixedStep);
    stream.TransferBasicData(m_TimeScale);
    stream.TransferBasicData(m_MaximumTimestep);
    stream.TransferBasicData(m_MaximumParticleTimestep);
    stream.TransferBasicData(m_LastFrameStart);
    TransferClockState(m_FrameClock, stream);
    TransferClockState(m_FixedClock, stream);
    TransferClockState(m_ActiveClock, stream);
}

void TimeManager::WriteState(DirectWriteTransfer& transfer)
{
    TransferState(transfer);
}

namespace
{
// The state's fields, copied out before a read and back when the read is refused, in
// the order TransferState visits them.
class StateCopy
{
public:
    template<class T>
    void TransferBasicData(T& value)
    {
        if (m_Restoring)
            memcpy(&value, m_Bytes + m_Position, sizeof(T));
        else
            memcpy(m_Bytes + m_Position, &value, sizeof(T));
        m_Position += sizeof(T);
    }
    void Restore()
    {
        m_Restoring = true;
        m_Position = 0;
    }

private:
    uint8_t m_Bytes[TimeManager::kStateSize];
    size_t m_Position = 0;
    bool m_Restoring = false;
};

// Whether every real number the state carries is finite: each one can reach a clock.
class FiniteCheck
{
public:
    template<class T>
    void TransferBasicData(T& value)
    {
        if constexpr (std::is_floating_point_v<T>)
            m_Finite = m_Finite && std::isfinite(value);
    }
    bool IsFinite() const { return m_Finite; }

private:
    bool m_Finite = true;
};

// Reads the state from the stream, a flag through its byte: whether each holds 0 or
// 1 is known before any becomes a bool, which another byte would make undefined to
// read.
class StateReader
{
public:
    explicit StateReader(DirectReadTransfer& transfer) : m_Transfer(transfer) {}
    template<class T>
    void TransferBasicData(T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            m_Transfer.TransferBasicData(byte);
            m_Flags = m_Flags && byte <= 1;
            value = byte == 1;
        }
        else
            m_Transfer.TransferBasicData(value);
    }
    bool AreFlags() const { return m_Flags; }

private:
    DirectReadTransfer& m_Transfer;
    bool m_Flags = true;
};

// A frame count a running clock has: from 0 up, and one its next frame can still count.
bool IsCountableFrame(int32_t count)
{
    return count >= 0 && count < std::numeric_limits<int32_t>::max();
}

// Below this many seconds a fixed step of the smallest timestep still moves a clock
// (its spacing there is about 1e-6 s); a clock beyond it would step in place for ever.
constexpr double kLargestStateClockTime = 4294967296.0;
// The most fixed steps a state may leave due, with those of the frame its own update
// advances next (at most the larger of its maximum timestep and 1 s, a capture frame's
// most, at its time scale): a master that took more in one frame would have stood still
// itself, while a state beyond it would hold its reader in the frame's fixed-step loop
// without end.
constexpr double kMostFixedStepsDue = 4194304.0;
} // namespace

void TimeManager::ReadState(DirectReadTransfer& transfer)
{
    StateCopy own;
    TransferState(own);
    StateReader flags(transfer);
    TransferState(flags);
    FiniteCheck finite;
    TransferState(finite);
    const float fixedStep = m_FixedClock.m_DeltaTime;
    const double nextAdvance = std::max(double(m_MaximumTimestep), 1.0) * double(m_TimeScale);
    // The setters' invariants first: the particle systems divide their steps by the
    // particle maximum, the update scales its advance by the time scale.
    const bool sound = !transfer.GetCachedReader().IsOutOfBounds() && finite.IsFinite() && flags.AreFlags() &&
                       IsCountableFrame(m_FrameCount) && IsCountableFrame(m_RenderedFrameCount) &&
                       fixedStep >= kMinimumFixedTimestep && fixedStep <= kMaximumFixedTimestep &&
                       m_TimeScale >= 0.0f && m_TimeScale <= 100.0f && m_MaximumTimestep >= fixedStep &&
                       m_MaximumParticleTimestep >= kMinimumFixedTimestep &&
                       std::fabs(m_FrameClock.m_Time) <= kLargestStateClockTime &&
                       std::fabs(m_FixedClock.m_Time) <= kLargestStateClockTime &&
                       (m_FrameClock.m_Time - m_FixedClock.m_Time + nextAdvance) / double(fixedStep) <= kMostFixedStepsDue;
    if (sound)
        return;
    own.Restore();
    TransferState(own);
}

TimeManager* GetTimeManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerTimeManager);
    return manager != nullptr && manager->IsDerivedFrom(&TimeManager::s_TypeRecord) ? static_cast<TimeManager*>(manager) : nullptr;
}

TimeManager& GetTimeManager()
{
    return *GetTimeManagerPtr();
}

void RegisterTimeManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TimeManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "TimeManager", "", TimeManager::kClassID, int32_t(sizeof(TimeManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<TimeManager>;
    TypeRegistry::RegisterType(s_Info);
}

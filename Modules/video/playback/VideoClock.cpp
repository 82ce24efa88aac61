#include "Modules/video/playback/VideoClock.h"

#include "Runtime/services/TimeManager.h"

#include <algorithm>
#include <cmath>

void VideoClock::Start()
{
    const State previous = m_State;
    m_DriftSeekUnderWay = false;
    m_SeekUnderWay = false;
    m_State = kRunning;
    if (m_Reference != nullptr)
    {
        // Resuming moves the offset on by the reference time that passed while paused,
        // so the reference position does not jump.
        if (previous == kPaused)
            m_Offset += m_Reference->GetTime() - m_PauseReference;
        else if (previous == kStopped)
            m_Offset = m_Reference->GetTime();
    }
    OnStarted(previous);
}

void VideoClock::Pause()
{
    const State previous = m_State;
    m_State = kPaused;
    m_PauseReference = ReferenceTimeOrZero();
    OnPaused(previous);
}

void VideoClock::Stop()
{
    const State previous = m_State;
    m_State = kStopped;
    OnStopped(previous);
}

void VideoClock::SetReference(VideoReferenceTime* reference)
{
    m_Reference = reference;
    if (m_State == kRunning)
    {
        m_DriftSeekUnderWay = false;
        m_SeekUnderWay = false;
        OnStarted(kRunning);
    }
    else if (m_State == kPaused)
    {
        m_PauseReference = ReferenceTimeOrZero();
        OnPaused(kPaused);
    }
}

void VideoClock::SetTime(double seconds)
{
    m_SeekUnderWay = false;
    const double rate = GetRate();
    if (!(rate > 0.0))
        return;
    const double position = seconds / rate;
    if (!m_DriftSeekUnderWay)
    {
        if (m_State == kPaused)
            m_Offset = m_PauseReference - position;
        else
            m_Offset = m_Reference != nullptr ? m_Reference->GetTime() - position : -position;
    }
    OnSetTime(position);
}

double VideoClock::GetReferencePosition() const
{
    if (m_State == kPaused)
        return GetRate() * (m_PauseReference - m_Offset);
    if (m_Reference != nullptr)
        return GetRate() * (m_Reference->GetTime() - m_Offset);
    return 0.0;
}

bool VideoClock::ComputeDrift(double duration, bool looping, double& drift) const
{
    if (m_DriftSeekUnderWay || m_SeekUnderWay || m_Reference == nullptr)
        return false;
    const double reference = GetReferencePosition();
    const double time = GetTime();
    if (!looping)
    {
        drift = std::min(reference, duration) - time;
        return true;
    }
    // Over a loop the shorter way round counts: a reference just past the loop point
    // and a clock just before it are close, not a whole clip apart. A clock that has
    // wrapped ahead of a reference still before the loop point is ahead: its drift is
    // negative, so that the correction holds it back rather than pushing it further.
    const double wrapped = std::fmod(reference, duration);
    const double delta = wrapped - time;
    drift = delta;
    if (wrapped > time && wrapped + delta > duration && time - delta < 0.0)
        drift = -((duration - wrapped) + time);
    else if (time > wrapped && time - delta > duration && delta + wrapped < 0.0)
        drift = (duration - time) + wrapped;
    return true;
}

namespace
{
double TimeManagerRealtime()
{
    TimeManager* manager = GetTimeManagerPtr();
    return manager != nullptr ? manager->GetRealtime() : 0.0;
}
} // namespace

RealTimeVideoClock::RealTimeVideoClock(NowFunction now) : m_Now(now)
{
}

bool RealTimeVideoClock::Now(double& now) const
{
    if (m_Now != nullptr)
    {
        now = m_Now();
        return true;
    }
    if (GetTimeManagerPtr() == nullptr)
        return false;
    now = TimeManagerRealtime();
    return true;
}

double RealTimeVideoClock::GetTime() const
{
    double now = 0.0;
    if (!Now(now))
        return 0.0;
    switch (GetState())
    {
    case kPaused:
        return (m_PauseTime - m_StartTime) * m_Rate;
    case kRunning:
        return (now - m_StartTime) * m_Rate;
    default:
        return 0.0;
    }
}

void RealTimeVideoClock::OnStarted(State previous)
{
    double now = 0.0;
    if (!Now(now))
        return;
    if (previous == kPaused)
        m_StartTime += now - m_PauseTime;
    else if (previous == kStopped)
        m_StartTime = now;
}

void RealTimeVideoClock::OnPaused(State previous)
{
    double now = 0.0;
    if (!Now(now) || previous == kPaused)
        return;
    m_PauseTime = now;
    if (previous == kStopped)
        m_StartTime = now;
}

void RealTimeVideoClock::OnSetTime(double position)
{
    double now = 0.0;
    if (!Now(now))
        return;
    m_StartTime = (GetState() == kPaused ? m_PauseTime : now) - position;
}

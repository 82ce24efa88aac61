#pragma once

#include <atomic>
#include <cstdint>

// A time that somebody else drives and clocks may follow: the video manager's shared
// time, a player's external reference set by scripts, a video playable's graph time.
// State 1 is paused; any other value counts as running.
class VideoReferenceTime
{
public:
    double GetTime() const { return m_Time; }
    void SetTime(double seconds) { m_Time = seconds; }
    // Moves the time on unless paused.
    void Advance(double delta)
    {
        if (m_State != kPaused)
            m_Time += delta;
    }
    void SetRunning() { m_State = kRunning; }
    void SetPaused() { m_State = kPaused; }
    bool IsPaused() const { return m_State == kPaused; }

private:
    static constexpr int32_t kPaused = 1;
    static constexpr int32_t kRunning = 2;
    int32_t m_State = kRunning;
    double m_Time = 0.0;
};

// The clock a playback keeps time with: its own time source (GetTime, GetRate) and,
// optionally, a reference time it follows and measures its drift from. Not locked:
// used by the playback's owner on the main thread.
class VideoClock
{
public:
    enum State : int32_t
    {
        kStopped = 0,
        kPaused = 1,
        kRunning = 2
    };

    virtual ~VideoClock() = default;

    // The clock's own position in seconds, and its speed factor (1 = normal speed).
    virtual double GetTime() const = 0;
    virtual double GetRate() const = 0;

    void Start();
    void Pause();
    void Stop();
    // Null: free running. A running clock stays running (its flags cleared); a paused
    // one takes the new reference's time as its pause reference.
    void SetReference(VideoReferenceTime* reference);
    // Positions the clock at t seconds of media time (t / rate of the time source).
    void SetTime(double seconds);
    // Where the reference says the playback should be, in media seconds (0 when
    // running free).
    double GetReferencePosition() const;
    // The reference position minus the clock's, over a clip of the duration (wrapped
    // around the loop point when looping). False without a reference or while a seek
    // is under way.
    bool ComputeDrift(double duration, bool looping, double& drift) const;

    State GetState() const { return m_State; }
    VideoReferenceTime* GetReference() const { return m_Reference; }
    bool IsDriftSeekUnderWay() const { return m_DriftSeekUnderWay; }
    void SetDriftSeekUnderWay(bool value) { m_DriftSeekUnderWay = value; }
    bool IsSeekUnderWay() const { return m_SeekUnderWay; }
    void SetSeekUnderWay(bool value) { m_SeekUnderWay = value; }

protected:
    // Hooks after a change of state (with the state before it) and after SetTime (with
    // the position in time-source seconds).
    virtual void OnStarted(State previous) { (void)previous; }
    virtual void OnPaused(State previous) { (void)previous; }
    virtual void OnStopped(State previous) { (void)previous; }
    virtual void OnSetTime(double position) { (void)position; }

private:
    double ReferenceTimeOrZero() const { return m_Reference != nullptr ? m_Reference->GetTime() : 0.0; }

    // Read by the decode threads' scheduler.
    std::atomic<State> m_State{kStopped};
    VideoReferenceTime* m_Reference = nullptr;
    // The reference time at which the position was 0.
    double m_Offset = 0.0;
    // The reference time when the clock was paused (0 without reference).
    double m_PauseReference = 0.0;
    bool m_DriftSeekUnderWay = false;
    bool m_SeekUnderWay = false;
};

// A clock over the time manager's real time, scaled by the playback speed. Without a
// time manager every operation answers 0 or does nothing. The now-function can be
// replaced (tests drive it by hand).
class RealTimeVideoClock : public VideoClock
{
public:
    typedef double (*NowFunction)();
    explicit RealTimeVideoClock(NowFunction now = nullptr);

    double GetTime() const override;
    double GetRate() const override { return m_Rate; }
    void SetRate(double rate) { m_Rate = rate; }

protected:
    void OnStarted(State previous) override;
    void OnPaused(State previous) override;
    void OnSetTime(double position) override;

private:
    // False without a time source.
    bool Now(double& now) const;

    NowFunction m_Now;
    double m_StartTime = 0.0;
    double m_PauseTime = 0.0;
    double m_Rate = 1.0;
};

#pragma once

#include "Modules/video/playback/VideoAudioOutput.h"
#include "Modules/video/playback/VideoClock.h"
#include "Modules/video/playback/VideoMediaMemoryOutput.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class Texture;
class VideoMediaSource;

// The playback behind a video player or playable: one opened video, decoded on the
// decode threads (DecodeStep), presented and kept in time on the main thread. Callbacks
// run on the main thread with their user data.
class VideoPlayback : public VideoOutputHost
{
public:
    typedef void (*Callback)(void* userData);
    typedef void (*TimeCallback)(void* userData, double time);

    ~VideoPlayback() override = default;

    virtual bool CanSetTime() const = 0;
    virtual double GetTime() const = 0;
    virtual bool CanStep() const = 0;
    virtual void SetLooping(bool looping) = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual int32_t GetAlphaLayout() const = 0;
    // 0 no error, 2 the media source was not created or failed to open.
    virtual int32_t GetError() const = 0;
    virtual bool IsPrepared() = 0;
    // Presents the frame for the time into the texture; the shown index out.
    virtual bool UpdateTexture(double time, Texture* texture, int64_t* frameIndex) = 0;
    bool UpdateTextureSkipping(Texture* texture, int64_t* frameIndex) { return UpdateTexture(GetTime(), texture, frameIndex); }
    // Presents every frame in turn: the first ready one while it is not later than the
    // playback time.
    virtual bool UpdateTextureNoSkip(Texture* texture, int64_t* frameIndex) { return UpdateTextureSkipping(texture, frameIndex); }
    virtual uint16_t GetAudioChannelCount(uint16_t track) const = 0;
    virtual uint32_t GetAudioSampleRate(uint16_t track) const = 0;
    // The track's language as the media states it; empty without media.
    virtual EngineString GetAudioLanguageCode(uint16_t track) const = 0;
    // The media's pixel aspect ratio; 1 / 1 without media.
    // Sound the playback plays itself, not through an AudioSource: whether it can, and
    // each track's volume and mute.
    virtual bool CanSetDirectAudioVolume() const = 0;
    virtual float GetDirectAudioVolume(uint16_t track) const = 0;
    virtual void SetDirectAudioVolume(uint16_t track, float volume) = 0;
    virtual bool GetDirectAudioMute(uint16_t track) const = 0;
    virtual void SetDirectAudioMute(uint16_t track, bool mute) = 0;
    virtual uint32_t GetPixelAspectRatioNumerator() const { return 1; }
    virtual uint32_t GetPixelAspectRatioDenominator() const { return 1; }
    virtual void Update();
    virtual VideoClock& GetClock() = 0;

    void Play();
    void Pause();
    void Stop();
    bool IsStarted();
    // Seeks; the callback follows once the seek completed.
    void SeekToTime(double seconds, Callback callback, void* userData);
    void SeekToFrame(int64_t frame, Callback callback, void* userData);
    void StepForward();
    double GetPlaybackSpeed() const override { return GetSpeedImpl(); }
    // The position does not jump.
    void SetPlaybackSpeed(double speed);
    // Null: free running. The callback follows each drift correction with the time.
    void SetReferenceTime(VideoReferenceTime* reference, TimeCallback callback, void* userData);

    // Routes a track to a feed (null: none); the feed is the caller's.
    void SetAudioTrackTarget(uint16_t track, bool enabled, VideoAudioFeed* feed);
    // Routes a track to an AudioSource (by instance id, 0: none): the playback makes the
    // source's feed once the track's format is known, and releases it when it goes.
    void SetAudioTrackSource(uint16_t track, bool enabled, int32_t sourceInstanceID);
    bool IsAudioTrackEnabled(uint16_t track) const override;
    // Free room of the track's ring in sample frames.
    uint32_t GetAudioTrackFreeFrames(uint16_t track) const;
    bool WriteVideoAudioSamples(uint16_t track, const float* samples, uint32_t frames);
    // Moves the playback toward its reference when it drifted more than five frames.
    void CorrectDrift();
    double GetDriftStepFactor() const { return m_DriftStepFactor; }

protected:
    virtual void OnPlay() {}
    virtual void OnPause() {}
    virtual void OnStop() {}
    virtual void SeekToTimeImpl(double seconds, Callback callback, void* userData) = 0;
    virtual void SeekToFrameImpl(int64_t frame, Callback callback, void* userData) = 0;
    virtual void StepForwardImpl() = 0;
    virtual double GetSpeedImpl() const = 0;
    virtual void SetSpeedImpl(double speed) = 0;
    virtual void UpdateAudioTrackOutput(uint16_t track) { (void)track; }
    // Completes an owner's seek: the clock moves to the playback's time.
    static void OwnerSeekCompleted(void* self);
    static void DriftSeekCompleted(void* self);

    // Frees the feeds this playback made for its sources.
    void ReleaseOwnedFeeds();
    // Refreshes whether each track's source can play, and frees the feeds whose source
    // is gone.
    void UpdateAudioTracks();

public:
    // Guards the media, the output, the seek fields and the track records against the
    // decode threads (which feed the tracks as they decode). Held by the decode thread
    // that works on the playback.
    std::recursive_mutex m_Mutex;

protected:
    // One entry per routed track index each; they grow together and never shrink.
    dynamic_array<VideoAudioTrackOutput> m_AudioOutputs{kMemVideo};
    dynamic_array<uint8_t> m_AudioEnabled{kMemVideo};
    dynamic_array<int32_t> m_AudioSourceIDs{kMemVideo};
    dynamic_array<uint8_t> m_OwnsFeed{kMemVideo};
    double m_DriftStepFactor = 0.5;
    TimeCallback m_ReferenceChanged = nullptr;
    void* m_ReferenceChangedData = nullptr;
    Callback m_SeekCompleted = nullptr;
    void* m_SeekCompletedData = nullptr;
};

// The playback the player uses: opened on a background job (completed by a
// main-thread job), decoded by whichever decode thread claims it, presented on the
// main thread.
class ThreadedVideoPlayback : public VideoPlayback
{
public:
    struct OpenOptions
    {
        std::string path;
        // Handed to the media's open beside the path: the clip's source path, or the URL
        // again.
        std::string originalPath;
        uint64_t offset = 0;
        uint64_t size = 0;
        // The media format; 6 is found from the path.
        int32_t format = 6;
        bool splitAlpha = false;
        bool renderTexture = false;
        uint32_t framePoolSize = 16;
        // Called on the main thread at the end (or each pass of the loop point).
        Callback endCallback = nullptr;
        void* endUserData = nullptr;
        // Called once, on the decode thread that first works on the playback.
        Callback openCallback = nullptr;
        void* openUserData = nullptr;
        // The clock's time source (null: the time manager's real time).
        RealTimeVideoClock::NowFunction now = nullptr;
    };

    explicit ThreadedVideoPlayback(const OpenOptions& options);
    ~ThreadedVideoPlayback() override;

    bool IsPlaying() const override { return m_Clock.GetState() == VideoClock::kRunning; }
    bool CanSetTime() const override { return true; }
    double GetTime() const override;
    bool CanStep() const override { return true; }
    bool IsLooping() const override { return m_Looping; }
    void SetLooping(bool looping) override { m_Looping = looping; }
    uint32_t GetWidth() const override { return m_Width; }
    uint32_t GetHeight() const override { return m_Height; }
    double GetFrameRate() const override;
    double GetDuration() const override;
    int64_t GetFrameCount() const override;
    int32_t GetAlphaLayout() const override;
    int32_t GetError() const override { return m_Status; }
    bool IsPrepared() override;
    bool UpdateTexture(double time, Texture* texture, int64_t* frameIndex) override;
    bool UpdateTextureNoSkip(Texture* texture, int64_t* frameIndex) override;
    uint16_t GetAudioTrackCount() const override;
    uint16_t GetAudioChannelCount(uint16_t track) const override;
    uint32_t GetAudioSampleRate(uint16_t track) const override;
    EngineString GetAudioLanguageCode(uint16_t track) const override;
    // Its sound goes through AudioSources only: no direct output, volume 0, never muted,
    // and settings are not kept.
    bool CanSetDirectAudioVolume() const override { return false; }
    float GetDirectAudioVolume(uint16_t track) const override
    {
        (void)track;
        return 0.0f;
    }
    void SetDirectAudioVolume(uint16_t track, float volume) override
    {
        (void)track;
        (void)volume;
    }
    bool GetDirectAudioMute(uint16_t track) const override
    {
        (void)track;
        return false;
    }
    void SetDirectAudioMute(uint16_t track, bool mute) override
    {
        (void)track;
        (void)mute;
    }
    uint32_t GetPixelAspectRatioNumerator() const override;
    uint32_t GetPixelAspectRatioDenominator() const override;
    void Update() override;
    VideoClock& GetClock() override { return m_Clock; }
    void SeekToTimeKeepPaused(double seconds) override;

    // Decode thread: performs a pending seek or decodes the next frame; true when a
    // frame was decoded.
    bool DecodeStep();
    bool IsReady() const { return m_Ready; }
    bool IsOpenCompleted() const { return m_OpenCompleted; }
    bool IsLoopRestartPending() const { return m_LoopRestart; }
    int64_t GetPendingSeekFrame() const { return m_PendingSeekFrame; }
    // The memory output (null for the forwarding output of a source that presents
    // itself), and the output whichever it is.
    VideoMediaMemoryOutput* GetOutput() { return dynamic_cast<VideoMediaMemoryOutput*>(m_Output); }
    VideoOutput* GetVideoOutput() { return m_Output; }
    // Played frames' count of buffered ones (the manager's priority).
    uint32_t GetReadyFrameCount();
    bool NeedsFrames();
    // Whether a decode thread has work here: a pending seek, a loop restart, or an
    // output that wants frames.
    bool NeedsWork();
    // Released before the open completed: the open's completion hands it back.
    bool IsReadyForRelease() const { return m_OpenCompleted; }
    // The hook gets the playback and the owner that deferred the release.
    typedef void (*ReleaseHook)(ThreadedVideoPlayback* playback, void* owner);
    void DeferRelease(ReleaseHook hook, void* owner)
    {
        m_DeferredRelease = hook;
        m_DeferredReleaseOwner = owner;
    }

    // The manager's scheduling state, read and written under its lock.
    int32_t m_HistoryCount = 0;
    const void* m_ClaimingThread = nullptr;
    float m_SchedulingWeight = 1.0f;

protected:
    void OnStop() override;
    void SeekToTimeImpl(double seconds, Callback callback, void* userData) override;
    void SeekToFrameImpl(int64_t frame, Callback callback, void* userData) override;
    void StepForwardImpl() override;
    double GetSpeedImpl() const override { return m_Clock.GetRate(); }
    void SetSpeedImpl(double speed) override { m_Clock.SetRate(speed); }
    void UpdateAudioTrackOutput(uint16_t track) override;

private:
    struct SeekCompletion
    {
        Callback callback;
        void* userData;
        double time;
    };

    // Shared by the playback and its main-thread open job: a playback destroyed before
    // the job ran leaves it detached, and the job only frees it.
    struct OpenState
    {
        ThreadedVideoPlayback* playback;
    };
    static void OpenJob(void* state);
    static void OpenCompletedJob(void* state);
    void Open();
    void CompleteOpen();
    void FeedAudio(const VideoFrameBase* frame);
    // Feeds, in decode order, the sound of every decoded frame not fed yet, up to and
    // including the given one (null: all of them). Playback locked.
    void FeedPendingAudio(const VideoFrameBase* through);
    void PerformSeek();

    OpenOptions m_Options;
    VideoMediaSource* m_Media = nullptr;
    VideoOutput* m_Output = nullptr;
    RealTimeVideoClock m_Clock;
    // Read by the decode threads' scheduler without the playback's lock.
    std::atomic<int64_t> m_PendingSeekFrame{-1};
    std::atomic<bool> m_LoopRestart{false};
    bool m_KeepPaused = false;
    dynamic_array<SeekCompletion> m_Completions{kMemVideo};
    Callback m_SeekCallback = nullptr;
    void* m_SeekUserData = nullptr;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    bool m_Looping = false;
    // Read by the decode threads' scheduler without the playback's lock.
    std::atomic<bool> m_Ready{false};
    bool m_OpenSucceeded = false;
    bool m_OpenCompleted = false;
    int32_t m_Status = 0;
    double m_LastUpdateTime = -1.0;
    OpenState* m_OpenState = nullptr;
    ReleaseHook m_DeferredRelease = nullptr;
    void* m_DeferredReleaseOwner = nullptr;
    JobWaitHandle m_OpenJob;
};

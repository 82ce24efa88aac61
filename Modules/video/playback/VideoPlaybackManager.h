#pragma once

#include "Modules/video/playback/VideoPlayback.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <mutex>

class Thread;

// The owner of every threaded playback and of the "QuarnVideo" decode threads, which
// run while at least one playback exists. Creation, release and the update run on the
// main thread; the decode threads take the lock only to choose their next playback,
// and then work on it under its own lock.
class VideoPlaybackManager
{
public:
    explicit VideoPlaybackManager(uint32_t threadCount);
    ~VideoPlaybackManager();

    // Null for an empty path or a playback that failed at once. The original path is the
    // clip's source path (handed to the media's open); the open callback runs once on
    // the decode thread that first works on the playback, the end callback on the main
    // thread; both get the user data.
    ThreadedVideoPlayback* CreateFromFile(const char* path, const char* originalPath, uint64_t offset, uint64_t size, int32_t format,
        bool renderTexture, bool splitAlpha, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData,
        RealTimeVideoClock::NowFunction now = nullptr);
    ThreadedVideoPlayback* CreateFromUrl(const char* url, int32_t format, bool renderTexture, VideoPlayback::Callback openCallback,
        VideoPlayback::Callback endCallback, void* userData);
    // Stops and forgets the playback (destroyed once no thread works on it); one still
    // opening is released when its open completes.
    void Release(ThreadedVideoPlayback* playback);
    void Update();
    // A second pause asks for one frame step at the next update.
    void Pause();
    void Resume();

    // Decode thread: the playback to work on next (now claimed by the thread), or null.
    ThreadedVideoPlayback* Schedule(const void* thread);
    // Starts the threads when there are none; joins those asked to stop first.
    void EnsureThreads(uint32_t count);

    uint32_t GetRunningThreadCount();
    // The threads held, running or finished and not yet joined.
    size_t GetThreadCount() const { return m_Threads.size(); }
    // The threads were asked to quit and not all of them have been joined.
    bool IsStopping() const { return m_Stopping; }
    size_t GetActiveCount();
    size_t GetHistorySize();
    bool IsPaused() const { return m_Paused; }
    bool IsStepRequested() const { return m_StepRequested; }
    uint32_t GetFramePoolSize() const { return m_FramePoolSize; }

private:
    struct DecodeThread;
    static void* DecodeThreadMain(void* userData);
    static void ReleaseWhenOpened(ThreadedVideoPlayback* playback, void* manager);
    ThreadedVideoPlayback* Add(ThreadedVideoPlayback* playback);
    void StopThreads();
    void JoinThreads();

    dynamic_array<DecodeThread*> m_Threads{kMemVideo};
    dynamic_array<ThreadedVideoPlayback*> m_Active{kMemVideo};
    dynamic_array<ThreadedVideoPlayback*> m_Released{kMemDynamicArray};
    // Most recent pick first.
    dynamic_array<ThreadedVideoPlayback*> m_History{kMemVideo};
    // The scheduler's scratch arrays (under the lock).
    dynamic_array<ThreadedVideoPlayback*> m_Candidates{kMemVideo};
    dynamic_array<double> m_Buffered{kMemVideo};
    dynamic_array<double> m_Weights{kMemVideo};
    // The update's copy of the active list and its list of playbacks to destroy.
    dynamic_array<ThreadedVideoPlayback*> m_UpdateScratch{kMemVideo};
    dynamic_array<ThreadedVideoPlayback*> m_DestroyScratch{kMemVideo};
    std::mutex m_Mutex;
    uint32_t m_FramePoolSize = 16;
    uint32_t m_ThreadCount;
    bool m_Paused = false;
    bool m_StepRequested = false;
    bool m_Stopping = false;
};

// The one manager, made on first use with the platform hooks' thread count.
// The owners' error raiser is not taken: a playback that fails reports it through its
// status, which the owner reads.
ThreadedVideoPlayback* CreateVideoPlaybackFromFile(const char* path, const char* originalPath, uint64_t offset, uint64_t size, int32_t format,
    bool renderTexture, bool splitAlpha, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData);
ThreadedVideoPlayback* CreateVideoPlaybackFromUrl(
    const char* url, bool renderTexture, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData);
void ReleaseVideoPlayback(ThreadedVideoPlayback* playback);
void UpdateVideoPlaybacks();
void PauseVideoPlaybacks();
void ResumeVideoPlaybacks();
// Null until the first playback was created.
VideoPlaybackManager* GetVideoPlaybackManager();
void DestroyVideoPlaybackManager();

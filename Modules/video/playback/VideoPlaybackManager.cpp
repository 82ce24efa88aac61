/*
 * Shares one set of decode threads among the threaded playbacks of the process. A created playback
 * joins the active list, where the decode threads claim it for one step at a time through Schedule
 * while the main thread's Update advances it. Release moves it to a second list, and a later
 * Update destroys it once no thread's claim is left on it. The lists, the pick history and the
 * claims are guarded by m_Mutex; decoding itself runs outside that lock, under the playback's own.
 * When the active list runs empty the threads are told to quit, and they are joined before new
 * ones start.
 */
#include "Modules/video/playback/VideoPlaybackManager.h"

#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaKind.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"

#include <algorithm>
#include <utility>

struct VideoPlaybackManager::DecodeThread
{
    // Set before the thread runs, because the thread's main function reads it at once and without
    // a lock.
    VideoPlaybackManager* manager = nullptr;
    Thread thread;
};

namespace
{
// Made by ManagerOnFirstUse and reset by DestroyVideoPlaybackManager; while it is null, releasing,
// updating, pausing and resuming do nothing.
VideoPlaybackManager* s_Manager = nullptr;

// The manager, its threads' records and its playbacks are video memory aligned to 16
// bytes (freed with QuarnDelete under the same label).
template<typename T, typename... Args>
T* NewVideoObject(Args&&... args)
{
    return new (NewWithLabel(sizeof(T), kMemVideo, 16, "", __LINE__)) T(std::forward<Args>(args)...);
}
} // namespace

VideoPlaybackManager::VideoPlaybackManager(uint32_t threadCount) : m_ThreadCount(threadCount)
{
}

// A playback still opening is destroyed with the manager that holds it, so the open's
// completion never reaches a manager that is gone.
VideoPlaybackManager::~VideoPlaybackManager()
{
    // The threads must be gone before the playbacks are deleted, since one of them may be in the
    // middle of a decode step. Every thread gets the signal before the first join, so they wind
    // down side by side.
    StopThreads();
    JoinThreads();
    for (ThreadedVideoPlayback* playback : m_Active)
        QuarnDelete(playback, kMemVideo);
    for (ThreadedVideoPlayback* playback : m_Released)
        QuarnDelete(playback, kMemVideo);
}

ThreadedVideoPlayback* VideoPlaybackManager::Add(ThreadedVideoPlayback* playback)
{
    // The playback is in no list yet, so no decode thread can know it and it can be deleted
    // without the lock.
    if (playback->GetError() != 0)
    {
        QuarnDelete(playback, kMemVideo);
        return nullptr;
    }
    // Called before the lock is taken: it may join threads that still need m_Mutex to finish their
    // loop, and holding the mutex here would deadlock.
    EnsureThreads(m_ThreadCount);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Active.push_back(playback);
    return playback;
}

ThreadedVideoPlayback* VideoPlaybackManager::CreateFromFile(const char* path, const char* originalPath, uint64_t offset, uint64_t size,
    int32_t format, bool renderTexture, bool splitAlpha, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData,
    RealTimeVideoClock::NowFunction now)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    ThreadedVideoPlayback::OpenOptions options;
    options.path = path;
    options.originalPath = originalPath != nullptr ? originalPath : "";
    options.offset = offset;
    options.size = size;
    options.format = format;
    options.renderTexture = renderTexture;
    options.splitAlpha = splitAlpha;
    options.framePoolSize = m_FramePoolSize;
    options.endCallback = endCallback;
    options.endUserData = userData;
    options.openCallback = openCallback;
    options.openUserData = userData;
    options.now = now;
    return Add(NewVideoObject<ThreadedVideoPlayback>(options));
}

ThreadedVideoPlayback* VideoPlaybackManager::CreateFromUrl(
    const char* url, int32_t format, bool renderTexture, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData)
{
    // A URL is its own second path.
    return CreateFromFile(url, url, 0, 0, format, renderTexture, false, openCallback, endCallback, userData);
}

// Back to the manager that made the playback: another one's lists never hold it.
void VideoPlaybackManager::ReleaseWhenOpened(ThreadedVideoPlayback* playback, void* manager)
{
    static_cast<VideoPlaybackManager*>(manager)->Release(playback);
}

void VideoPlaybackManager::Release(ThreadedVideoPlayback* playback)
{
    if (playback == nullptr)
        return;
    // Until its open completes the playback stays in m_Active, which also keeps the decode threads
    // from being stopped. The deferred call comes back through this method and then takes the path
    // below.
    if (!playback->IsReadyForRelease())
    {
        playback->DeferRelease(ReleaseWhenOpened, this);
        return;
    }
    playback->Stop();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Active.erase(std::remove(m_Active.begin(), m_Active.end(), playback), m_Active.end());
    // One playback can stand in the history many times. Every entry has to go, because Schedule
    // later writes through the oldest entries when it trims the list, and this playback may be
    // destroyed by then.
    m_History.erase(std::remove(m_History.begin(), m_History.end(), playback), m_History.end());
    // The count mirrors the number of the playback's entries in m_History, now none.
    playback->m_HistoryCount = 0;
    // A decode thread may still hold its claim, so deletion is left to Update.
    m_Released.push_back(playback);
    // With the last playback gone the threads are asked to quit but not joined here; m_Stopping
    // records that a join is still owed.
    if (m_Active.empty())
    {
        m_Stopping = true;
        for (DecodeThread* thread : m_Threads)
            thread->thread.SignalQuit();
    }
}

void VideoPlaybackManager::StopThreads()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stopping = true;
    for (DecodeThread* thread : m_Threads)
        thread->thread.SignalQuit();
}

// Must be called without m_Mutex and after the quit signal. A thread sees the signal at the top of
// its loop, so the wait lasts until it has finished its current step or sleep.
void VideoPlaybackManager::JoinThreads()
{
    for (DecodeThread* thread : m_Threads)
    {
        thread->thread.WaitForExit(true);
        QuarnDelete(thread, kMemVideo);
    }
    m_Threads.Deallocate();
}

void VideoPlaybackManager::EnsureThreads(uint32_t count)
{
    // Threads told to quit cannot be put back to work. Joining them empties m_Threads, so the
    // check below lets a fresh set start.
    if (m_Stopping)
    {
        JoinThreads();
        m_Stopping = false;
    }
    // A count of 0 makes the call a plain join of stopping threads, which is how
    // ReleaseVideoPlayback uses it.
    if (!m_Threads.empty() || count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        DecodeThread* thread = NewVideoObject<DecodeThread>();
        thread->manager = this;
        thread->thread.SetName("QuarnVideo");
        m_Threads.push_back(thread);
        thread->thread.Run(DecodeThreadMain, thread);
    }
}

void* VideoPlaybackManager::DecodeThreadMain(void* userData)
{
    DecodeThread& self = *static_cast<DecodeThread*>(userData);
    VideoPlaybackManager& manager = *self.manager;
    GetVideoPlatformHooks().OnDecodeThreadStart("QuarnVideo");
    while (!self.thread.IsQuitSignaled())
    {
        ThreadedVideoPlayback* playback = manager.Schedule(&self);
        if (playback != nullptr)
        {
            bool decoded = false;
            {
                // The playback's lock is dropped before the manager's is taken, so the two are not
                // nested here and other threads can schedule during a long decode.
                std::lock_guard<std::recursive_mutex> lock(playback->m_Mutex);
                decoded = playback->DecodeStep();
            }
            {
                std::lock_guard<std::mutex> lock(manager.m_Mutex);
                // Cleared under the manager's lock because Schedule and Update read claims under
                // it. From here on Update may destroy a released playback, so the thread must not
                // touch it again.
                playback->m_ClaimingThread = nullptr;
            }
            // A step without progress is followed by a short sleep, which keeps the thread from
            // spinning on the same playback.
            if (!decoded)
                Thread::Sleep(0.001);
            continue;
        }
        bool playing = false;
        {
            std::lock_guard<std::mutex> lock(manager.m_Mutex);
            for (ThreadedVideoPlayback* active : manager.m_Active)
                playing = playing || (active->IsPlaying() && active->IsReady());
        }
        // Work may come soon while something plays.
        Thread::Sleep(playing ? 0.001 : 0.1);
    }
    GetVideoPlatformHooks().OnDecodeThreadStop();
    return nullptr;
}

ThreadedVideoPlayback* VideoPlaybackManager::Schedule(const void* thread)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Scratch arrays kept with the manager (the lock is held): no allocation once they
    // have grown to the number of playbacks.
    dynamic_array<ThreadedVideoPlayback*>& candidates = m_Candidates;
    candidates.clear();
    // The first pass takes playbacks that are playing, the second also those that are not, and it
    // runs only if the first found nothing. With one playing and two paused playbacks in need of
    // work, the playing one is the sole candidate.
    for (const bool needPlaying : {true, false})
    {
        for (ThreadedVideoPlayback* playback : m_Active)
        {
            if (playback->IsReady() && playback->m_ClaimingThread == nullptr && (!needPlaying || playback->IsPlaying()) && playback->NeedsWork())
                candidates.push_back(playback);
        }
        if (!candidates.empty())
            break;
    }
    if (candidates.empty())
        return nullptr;
    // Less video buffered and fewer recent picks both raise a playback's score.
    double historySum = 0.0;
    // Starting at 1.0 keeps the divisor below at 2.0 or more, even when nothing is buffered.
    double mostBuffered = 1.0;
    dynamic_array<double>& buffered = m_Buffered;
    buffered.resize_uninitialized(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        ThreadedVideoPlayback& playback = *candidates[i];
        const double rate = playback.GetFrameRate();
        // Seconds of video ready to show: 15 frames at 30 per second give 0.5. During a pending
        // seek, or without a usable frame rate, it counts as 0.0, which gives the playback the
        // largest factor.
        buffered[i] = playback.GetPendingSeekFrame() < 0 && rate > 0.0 ? double(playback.GetReadyFrameCount()) / rate : 0.0;
        historySum += playback.m_HistoryCount;
        mostBuffered = std::max(mostBuffered, buffered[i]);
    }
    // Avoids a division by zero while no candidate has been picked yet.
    if (historySum <= 1.0)
        historySum = 1.0;
    dynamic_array<double>& weights = m_Weights;
    weights.resize_uninitialized(candidates.size());
    double weightSum = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // The factor runs from 1.0 for an empty buffer down to 0.5 for the fullest. With 0.0 and
        // 0.5 seconds buffered and mostBuffered at 1.0 the factors are 1.0 and 0.75, so equal
        // scheduling weights end up as shares of about 0.57 and 0.43.
        weights[i] = candidates[i]->m_SchedulingWeight * (2.0 * mostBuffered - buffered[i]) / (2.0 * mostBuffered);
        weightSum += weights[i];
    }
    ThreadedVideoPlayback* winner = nullptr;
    double best = -1.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // Share of the weight minus share of the recent picks. Two equal playbacks picked 3 times
        // and once score 0.5 - 0.75 = -0.25 and 0.5 - 0.25 = 0.25, so the second one wins.
        const double score = (weightSum > 0.0 ? weights[i] / weightSum : 0.0) - candidates[i]->m_HistoryCount / historySum;
        // On a tie the candidate that comes first in m_Active keeps the lead.
        if (score > best)
        {
            best = score;
            winner = candidates[i];
        }
    }
    if (winner == nullptr)
        return nullptr;
    winner->m_ClaimingThread = thread;
    // A lone playback has nobody to share with, so its picks are not recorded.
    if (m_Active.size() > 1)
    {
        m_History.insert(m_History.begin(), winner);
        ++winner->m_HistoryCount;
        // The history holds up to 60 picks per active playback, 120 for two. Each entry dropped
        // lowers its playback's count, which keeps counts and list in step.
        while (m_History.size() > 60 * m_Active.size())
        {
            --m_History.back()->m_HistoryCount;
            m_History.pop_back();
        }
    }
    return winner;
}

void VideoPlaybackManager::Update()
{
    // A playback's update may call back into its owner, which may release playbacks:
    // the walk goes over a copy, kept with the manager so that it grows only once.
    dynamic_array<ThreadedVideoPlayback*>& active = m_UpdateScratch;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        active.assign(m_Active.begin(), m_Active.end());
    }
    // While the threads are stopping the active list is empty, because Add joins them before it
    // adds a playback.
    if (!m_Stopping)
    {
        for (ThreadedVideoPlayback* playback : active)
        {
            // A playback released by a callback during this walk is not deleted before the end of
            // the update, so the copied pointers stay valid.
            playback->Update();
            if (m_StepRequested && playback->CanStep())
                playback->StepForward();
        }
        // Cleared after the walk, so one request steps every playback in it that can step.
        m_StepRequested = false;
    }
    else
    {
        // Only the threads that have left their loop are joined: the main thread never
        // waits here for one still finishing its step or its sleep.
        for (auto it = m_Threads.begin(); it != m_Threads.end();)
        {
            if (!(*it)->thread.IsRunning())
            {
                (*it)->thread.WaitForExit(true);
                QuarnDelete(*it, kMemVideo);
                it = m_Threads.erase(it);
            }
            else
                ++it;
        }
        // Stays set until the last thread has been joined; later updates try again.
        m_Stopping = !m_Threads.empty();
    }
    // Released playbacks no thread works on are destroyed (outside the lock), here on
    // the main thread rather than by a background job: only playbacks whose open has
    // completed reach the release list, so there is no open job to wait for, and a
    // manager destroyed at shut-down leaves no destruction job queued behind it.
    dynamic_array<ThreadedVideoPlayback*>& destroy = m_DestroyScratch;
    destroy.clear();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Released.begin(); it != m_Released.end();)
        {
            // A released playback is no longer in m_Active, so Schedule cannot claim it anew: once
            // its claim is null it stays null.
            if ((*it)->m_ClaimingThread == nullptr)
            {
                destroy.push_back(*it);
                it = m_Released.erase(it);
            }
            else
                ++it;
        }
    }
    for (ThreadedVideoPlayback* playback : destroy)
        QuarnDelete(playback, kMemVideo);
    destroy.clear();
    active.clear();
}

void VideoPlaybackManager::Pause()
{
    if (m_Paused)
        m_StepRequested = true;
    m_Paused = true;
}

void VideoPlaybackManager::Resume()
{
    m_Paused = false;
    // A step asked for but not yet carried out is dropped with the pause.
    m_StepRequested = false;
}

uint32_t VideoPlaybackManager::GetRunningThreadCount()
{
    uint32_t count = 0;
    for (DecodeThread* thread : m_Threads)
        count += thread->thread.IsRunning() ? 1u : 0u;
    return count;
}

size_t VideoPlaybackManager::GetActiveCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Active.size();
}

size_t VideoPlaybackManager::GetHistorySize()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_History.size();
}

namespace
{
VideoPlaybackManager& ManagerOnFirstUse()
{
    // A negative thread count becomes 0 before the conversion, since -1 would turn into 4294967295
    // threads. With 0 no decode thread is started.
    if (s_Manager == nullptr)
        s_Manager = NewVideoObject<VideoPlaybackManager>(uint32_t(std::max(GetVideoPlatformHooks().GetDecodeThreadCount(), 0)));
    return *s_Manager;
}
} // namespace

ThreadedVideoPlayback* CreateVideoPlaybackFromFile(const char* path, const char* originalPath, uint64_t offset, uint64_t size, int32_t format,
    bool renderTexture, bool splitAlpha, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData)
{
    return ManagerOnFirstUse().CreateFromFile(path, originalPath, offset, size, format, renderTexture, splitAlpha, openCallback, endCallback, userData);
}

ThreadedVideoPlayback* CreateVideoPlaybackFromUrl(
    const char* url, bool renderTexture, VideoPlayback::Callback openCallback, VideoPlayback::Callback endCallback, void* userData)
{
    const int32_t format = GetVideoMediaFormat(url);
    return ManagerOnFirstUse().CreateFromUrl(url, format, renderTexture, openCallback, endCallback, userData);
}

void ReleaseVideoPlayback(ThreadedVideoPlayback* playback)
{
    if (playback == nullptr || s_Manager == nullptr)
        return;
    s_Manager->Release(playback);
    // Asks for no threads but joins those the last release told to quit. A release that was
    // deferred leaves its playback active, and then nothing is joined.
    if (s_Manager->GetActiveCount() == 0)
        s_Manager->EnsureThreads(0);
}

void UpdateVideoPlaybacks()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

void PauseVideoPlaybacks()
{
    if (s_Manager != nullptr)
        s_Manager->Pause();
}

void ResumeVideoPlaybacks()
{
    if (s_Manager != nullptr)
        s_Manager->Resume();
}

VideoPlaybackManager* GetVideoPlaybackManager()
{
    return s_Manager;
}

void DestroyVideoPlaybackManager()
{
    QuarnDelete(s_Manager, kMemVideo);
    // Later calls to release or update then find no manager instead of a deleted one.
    s_Manager = nullptr;
}

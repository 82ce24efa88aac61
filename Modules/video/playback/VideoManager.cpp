/*
 * Drives the registered video players once a frame and keeps the reference time they may share.
 * Two player-loop stages enter here: the update stage advances that time, then steps the playbacks
 * and the players, and the late stage has the players present their pictures. A pause remembers
 * which players it stopped so that the resume restarts just those. The single manager is created
 * and destroyed by the free functions, which also publish it as the video module.
 */
#include "Modules/video/playback/VideoManager.h"

#include "Modules/video/playback/VideoDecodePasses.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>

namespace
{
VideoManager* s_VideoManager = nullptr;

void EraseFirst(dynamic_array<VideoManagedPlayer*>& players, VideoManagedPlayer* player)
{
    auto it = std::find(players.begin(), players.end(), player);
    if (it != players.end())
        players.erase(it);
}

// The loop entry can outlive the manager, so a null manager makes this a no-op.
void VideoUpdateStage()
{
    if (s_VideoManager != nullptr)
        s_VideoManager->Update();
}

// Presenting writes the players' textures: only with a device that can take them (not
// while it is lost or being reset).
void VideoLateStage()
{
    if (!IsGraphicsEnabled())
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->IsValidState())
        return;
    if (VideoModuleInterface* module = GetVideoModule())
        module->PresentAll();
}
} // namespace

double VideoManager::Now() const
{
    if (m_Now != nullptr)
        return m_Now();
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtime() : 0.0;
}

// A player's step may add or remove players: the walks go over a copy in temporary
// memory.
void VideoManager::PresentAll()
{
    const dynamic_array<VideoManagedPlayer*> players(m_Players, kMemTempAlloc);
    for (VideoManagedPlayer* player : players)
        player->Present();
}

// The reference time moves first, so playbacks and players stepped below see this frame's time. A
// negative m_LastRealTime marks a fresh start: the first update, or the first after a resume,
// advances by 0 instead of by the whole time since.
void VideoManager::Update()
{
    const double now = Now();
    if (m_LastRealTime < 0.0)
        m_LastRealTime = now;
    m_ReferenceTime.Advance(now - m_LastRealTime);
    m_LastRealTime = now;
    UpdateVideoPlaybacks();
    const dynamic_array<VideoManagedPlayer*> players(m_Players, kMemTempAlloc);
    for (VideoManagedPlayer* player : players)
        player->Update();
}

void VideoManager::SetPaused(bool paused)
{
    if (paused)
    {
        for (VideoManagedPlayer* player : m_Players)
        {
            // Players that were already stopped stay off the list, so the resume does not start
            // them.
            if (!player->IsPlaying())
                continue;
            player->Pause();
            if (player->IsAddedToManager())
                m_PausedPlayers.push_back(player);
        }
        PauseVideoPlaybacks();
        TimeManager* time = GetTimeManagerPtr();
        m_ReferenceTime.Advance(time != nullptr ? double(time->GetActiveClock().m_DeltaTime) : 0.0);
        return;
    }
    // Swapping empties the member list before the first player is called, so a second resume finds
    // nobody to restart.
    dynamic_array<VideoManagedPlayer*> resumed(kMemVideo);
    resumed.swap(m_PausedPlayers);
    for (VideoManagedPlayer* player : resumed)
        player->ResumeAfterPause();
    resumed.Deallocate();
    ResumeVideoPlaybacks();
    m_ReferenceTime.SetRunning();
    // The paused span is not counted.
    m_LastRealTime = -1.0;
}

void VideoManager::AddVideoPlayer(VideoManagedPlayer* player)
{
    if (player == nullptr || std::find(m_Players.begin(), m_Players.end(), player) != m_Players.end())
    {
        LogMessage("VideoManager::AddVideoPlayer() : Invalid VideoPlayer", 0, "", 0, 0x1);
        return;
    }
    m_Players.push_back(player);
}

// Clears both lists, since a pointer left in the paused one would be called at the next resume. An
// unknown player changes nothing.
void VideoManager::RemoveVideoPlayer(VideoManagedPlayer* player)
{
    EraseFirst(m_Players, player);
    EraseFirst(m_PausedPlayers, player);
}

void CreateVideoManager()
{
    if (s_VideoManager != nullptr)
        return;
    s_VideoManager = QUARN_NEW(VideoManager, kMemVideo)();
    SetVideoModule(s_VideoManager);
    // The decode material goes at engine shut-down.
    CallbackRegistry::EventCallbacks& cleanup = GetGlobalCallbacks().engineCleanupStarted;
    // Destroying the manager does not unregister the callback, so a second creation would
    // otherwise add it twice.
    if (!cleanup.IsRegistered(&ReleaseVideoDecodeResources))
        cleanup.Register(&ReleaseVideoDecodeResources);
}

void DestroyVideoManager()
{
    if (s_VideoManager == nullptr)
        return;
    // The module pointer is cleared before the delete so that the late stage cannot reach a
    // deleted manager, and only if it is still this one, leaving another module installed.
    if (GetVideoModule() == s_VideoManager)
        SetVideoModule(nullptr);
    QuarnDelete(s_VideoManager, kMemVideo);
    s_VideoManager = nullptr;
    DestroyVideoPlaybackManager();
}

VideoManager* GetVideoManager()
{
    return s_VideoManager;
}

void InstallVideoStages()
{
    PlayerLoopTable[kPlayerLoopVideoUpdate] = VideoUpdateStage;
    PlayerLoopTable[kPlayerLoopVideoLateUpdate] = VideoLateStage;
}

// Clears the entry only while it still holds this file's stage. The update entry stays in the
// table.
void RemoveVideoLateStage()
{
    if (PlayerLoopTable[kPlayerLoopVideoLateUpdate] == VideoLateStage)
        PlayerLoopTable[kPlayerLoopVideoLateUpdate] = nullptr;
}

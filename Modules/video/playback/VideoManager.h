#pragma once

#include "Modules/video/playback/VideoClock.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/dynamic_array.h"


// What the video manager asks of each player it drives (the VideoPlayer component).
class VideoManagedPlayer
{
public:
    virtual ~VideoManagedPlayer() = default;
    virtual bool IsPlaying() = 0;
    virtual void Pause() = 0;
    // Plays again after the player-wide pause.
    virtual void ResumeAfterPause() = 0;
    virtual void Update() = 0;
    virtual void Present() = 0;
    virtual bool IsAddedToManager() const = 0;
};

// The video module's service object: every active player, the shared reference time
// that players may follow, the playback manager driven once a frame, and the pause
// and resume of all video with the player. Main thread.
class VideoManager : public VideoModuleInterface
{
public:
    typedef double (*NowFunction)();
    // Null: the time manager's real time.
    explicit VideoManager(NowFunction now = nullptr) : m_Now(now) {}

    void PresentAll() override;
    void SetPaused(bool paused) override;
    void Update() override;

    // A null or already added player logs "VideoManager::AddVideoPlayer() : Invalid
    // VideoPlayer" and changes nothing.
    void AddVideoPlayer(VideoManagedPlayer* player);
    void RemoveVideoPlayer(VideoManagedPlayer* player);
    VideoReferenceTime& GetReferenceTime() { return m_ReferenceTime; }
    size_t GetPlayerCount() const { return m_Players.size(); }
    size_t GetPausedPlayerCount() const { return m_PausedPlayers.size(); }

private:
    double Now() const;

    NowFunction m_Now;
    dynamic_array<VideoManagedPlayer*> m_Players{kMemVideo};
    dynamic_array<VideoManagedPlayer*> m_PausedPlayers{kMemVideo};
    double m_LastRealTime = -1.0;
    VideoReferenceTime m_ReferenceTime;
};

// The one manager (also the video module interface) while the module runs.
void CreateVideoManager();
void DestroyVideoManager();
VideoManager* GetVideoManager();

// The player-loop entries of the video stages: the update after the fixed steps,
// before the scripts' Update; the presentation late in the update block, after the
// audio module's video textures and before the playables' graphics stage (entry 93,
// which is the director's).
constexpr int32_t kPlayerLoopVideoUpdate = 59;
constexpr int32_t kPlayerLoopVideoLateUpdate = 79;
void InstallVideoStages();
void RemoveVideoLateStage();

#pragma once

#include "Modules/director/TexturePlayables.h"
#include "Modules/video/playback/VideoClock.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ThreadedVideoPlayback;
class VideoClip;

// A VideoClip as a node of a playable graph: the graph's time, play state and delays
// drive a playback that follows the node's own reference time. Work that needs the
// main thread is queued as commands (1 create the playback, 2 match its play state to
// the node's, 3 destroy it) and carried out at the start of ProcessFrame. Has no
// inputs. Main thread.
class VideoClipPlayable : public TexturePlayable
{
public:
    enum Command : int32_t
    {
        kCreatePlayback = 1,
        kSyncPlayState = 2,
        kDestroyPlayback = 3
    };

    VideoClipPlayable() = default;
    ~VideoClipPlayable() override;

    void SetTime(double time) override;
    // The queued commands, then the frame of the playback's time into the output
    // texture while the playback is started.
    void ProcessFrame(const PlayableFrameData& frame) override;
    // The video module's QuarnEngine.Experimental.Video.VideoClipPlayable; it also
    // answers to the plain playable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void OnPlayablesPaused(bool paused) override;
    void OnPlayStateChanged(int32_t state) override;
    void Cleanup() override;
    void AdvanceTime(double delta) override;
    bool ConnectInput(int32_t port, Playable* source, int32_t sourceOutputPort, float weight) override;

    void SetClip(VideoClip* clip);
    VideoClip* GetClip() const;
    void SetLooped(bool looped);
    bool GetLooped() const { return m_Looped; }
    // A playback exists and is started (playing or paused).
    bool IsPlaying() const;
    double GetStartDelay() const { return m_StartDelay; }
    void SetStartDelay(double seconds) { m_StartDelay = seconds; }
    double GetPauseDelay() const { return m_PauseDelay; }
    void SetPauseDelay(double seconds) { m_PauseDelay = seconds; }
    double GetClipLength() const { return m_ClipLength; }

    // Carries out the queued commands in order (also run by ProcessFrame).
    void ProcessCommands();
    const dynamic_array<int32_t>& GetQueuedCommands() const { return m_Commands; }
    void QueueCommand(int32_t command) { m_Commands.push_back(command); }
    // Drops the queued commands without carrying them out.
    void DiscardQueuedCommands() { m_Commands.clear(); }
    ThreadedVideoPlayback* GetPlayback() const { return m_Playback; }
    VideoReferenceTime& GetReferenceTime() { return m_ReferenceTime; }

private:
    void PresentFrame();
    void CreatePlayback();
    void SyncPlayState();
    void DestroyPlayback();
    static void PresentAfterSeek(void* self);

    int32_t m_Clip = 0;
    bool m_Looped = false;
    double m_StartDelay = 0.0;
    double m_PauseDelay = 0.0;
    double m_ClipLength = 0.0;
    // First in, first out; video memory.
    dynamic_array<int32_t> m_Commands{kMemVideo};
    ThreadedVideoPlayback* m_Playback = nullptr;
    VideoReferenceTime m_ReferenceTime;
};

// A node of the clip (or none) in the graph, with one output; the graph is flagged as
// holding script playables unless the node is native only.
VideoClipPlayable* CreateVideoClipPlayable(PlayableGraph& graph, VideoClip* clip, bool looped);

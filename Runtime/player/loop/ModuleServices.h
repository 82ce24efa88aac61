#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

#include <atomic>
#include <cstdint>

// What the player's loop, pause and quit logic ask of optional modules and systems
// that have not landed in this player yet: only the calls the player makes. Each is
// reached through a getter that answers null while the module is absent, and the
// player then skips the call. A module that lands derives its interface from these
// (or takes the class over) and installs it from its registration function.

// The audio module (GetAudioModule): its operations in slot order. The base answers
// as the module does without a sound system (nothing, 0, false or null), so that a
// stand-in overrides only what it records.
class AudioCustomFilter;
class MonoBehaviour;
class MovieTexture;
class AudioClip;
struct FMOD_GUID;
namespace FMOD
{
    class DSP;
}

class AudioModuleInterface
{
public:
    virtual ~AudioModuleInterface() = default;
    // The script-side pause of all audio.
    virtual void SetListenerPause(bool paused) { (void)paused; }
    // Whenever the player's pause state changes.
    virtual void SetPlayerPause(bool paused) { (void)paused; }
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual uint64_t GetDSPClock() { return 0; }
    virtual int32_t GetOutputSampleRate() { return 0; }
    virtual uint32_t GetDSPBufferSize() { return 0; }
    // When a quit goes ahead.
    virtual void StopVideoTextures() {}
    virtual void UpdateVideoTextures() {}
    // When a single or first-scene load is about to destroy the scenes it replaces.
    virtual void OnSceneReplaced() {}
    virtual void PauseVideoTextures() {}
    virtual void RunVideoTextureHookA() {}
    virtual void RunVideoTextureHookB() {}
    virtual MovieTexture* CreateMovieTextureFromStream(void* downloadSource) { (void)downloadSource; return nullptr; }
    virtual AudioClip* CreateAudioClipFromStream(void* downloadSource, int32_t soundType, bool stream, bool compressed, int32_t a, int32_t b)
    {
        (void)downloadSource, (void)soundType, (void)stream, (void)compressed, (void)a, (void)b;
        return nullptr;
    }
    virtual bool IsStreamingSupportedForExtension(const char* extension) { (void)extension; return false; }
    virtual FMOD::DSP* GetFilterDSP(AudioCustomFilter* filter) { (void)filter; return nullptr; }
    virtual AudioCustomFilter* CreateCustomFilter(MonoBehaviour* behaviour) { (void)behaviour; return nullptr; }
    virtual void DestroyCustomFilter(AudioCustomFilter* filter) { (void)filter; }
    virtual FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) { (void)filter; return nullptr; }
    virtual void SetDSPBypass(FMOD::DSP* dsp, bool bypass) { (void)dsp, (void)bypass; }
    virtual void SpareOperation0() {}
    virtual void SpareOperation1() {}
    virtual void SpareOperation2() {}
    virtual void AwakeManager(int32_t mode) { (void)mode; }
    virtual bool SetOutputDevice(const FMOD_GUID* device) { (void)device; return false; }
    virtual void SetPreferredRecordDevice(const FMOD_GUID* device) { (void)device; }
    virtual int32_t GetNumOutputDrivers() { return 0; }
    virtual bool IsAudioDisabled() { return true; }
};

// The video module (GetVideoModule).
class VideoModuleInterface
{
public:
    virtual ~VideoModuleInterface() = default;
    virtual void SetPaused(bool paused) = 0;
};

// The XR device module (GetVRDeviceModule): present while an XR device is in use.
class VRDeviceModuleInterface
{
public:
    virtual ~VRDeviceModuleInterface() = default;
    // Asked before every pause change; false refuses it.
    virtual bool AllowPauseStateChange(int32_t currentState, int32_t newState) = 0;
    // Told after a change to running or paused.
    virtual void SetPlayerPaused(bool paused) = 0;
    // The device wants the player to keep running without the focus.
    virtual bool WantsRunInBackground() = 0;
    // The device is active (it paces and presents frames by itself).
    virtual bool IsDeviceActive() = 0;
    // The device's settings ask for stereo rendering: the window gets a stereo GL visual.
    virtual bool IsStereoEnabled() = 0;
    // The device loads the first scene itself (through LoadFirstSceneFromBuildSettings)
    // once started; the player then loads none of its own.
    virtual bool LoadsFirstScene() { return false; }
    // Starts the device in place of the player's first-scene load.
    virtual void StartInsteadOfFirstScene() {}
    // The device shows the splash screen itself (the player's splash then finishes at
    // once).
    virtual bool ShowsSplashScreen() { return false; }
};

// The cluster-rendering module (GetClusterRendererModule): present while this player
// renders one part of a cluster, whose nodes show each frame together.
class ClusterRendererModuleInterface
{
public:
    virtual ~ClusterRendererModuleInterface() = default;
    // The two readiness queries: this node may start its frame as the cluster's
    // server, or as one of its clients. A frame with neither is skipped.
    virtual bool IsReadyAsServer() = 0;
    virtual bool IsReadyAsClient() = 0;
};

// The legacy networking's two game managers (the network manager and the master
// server interface), each null while the networking module is absent.
class NetworkManager
{
public:
    virtual ~NetworkManager() = default;
    // Once a frame while the world plays.
    virtual void NetworkUpdate() = 0;
    // When a quit goes ahead: connections are closed.
    virtual void NetworkShutdown() = 0;
};
NetworkManager* GetNetworkManagerPtr();
void SetNetworkManager(NetworkManager* manager);

class MasterServerInterface
{
public:
    virtual ~MasterServerInterface() = default;
    virtual void NetworkUpdate() = 0;
    virtual void NetworkShutdown() = 0;
};
MasterServerInterface* GetMasterServerInterfacePtr();
void SetMasterServerInterface(MasterServerInterface* masterServer);

// The playables and director system.
class PlayableManager
{
public:
    virtual ~PlayableManager() = default;
    virtual void SetPaused(bool paused) = 0;
};
PlayableManager* GetPlayableManager();
void SetPlayableManager(PlayableManager* manager);

// The procedural material system.
class SubstanceSystem
{
public:
    virtual ~SubstanceSystem() = default;
    virtual void ProcessQueue(int32_t mode) = 0;
    // Counts the loads whose Perform has begun (scene loads, on the loading thread).
    void IncrementLoadCounter() { m_LoadCounter.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetLoadCounter() const { return m_LoadCounter.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_LoadCounter{0};
};
SubstanceSystem* GetSubstanceSystem();
void SetSubstanceSystem(SubstanceSystem* system);


#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

#include <atomic>
#include <cstdint>

// What the player's loop, pause and quit logic ask of optional modules and systems
// that have not landed in this player yet: only the calls the player makes. Each is
// reached through a getter that answers null while the module is absent, and the
// player then skips the call. A module that lands derives its interface from these
// (or takes the class over) and installs it from its registration function.

// The audio module (GetAudioModule).
class AudioModuleInterface
{
public:
    virtual ~AudioModuleInterface() = default;
    // Whenever the player's pause state changes.
    virtual void SetPaused(bool paused) = 0;
    // When a quit goes ahead.
    virtual void StopOutput() = 0;
    // When a single or first-scene load is about to destroy the scenes it replaces.
    virtual void OnSceneReplaced() {}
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
};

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

// The per-frame scene preparation before cameras render. There are no cameras or
// probes to prepare in this player yet, so it has nothing to do.
void PrepareSceneForRendering();

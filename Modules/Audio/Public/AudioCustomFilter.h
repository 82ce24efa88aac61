#pragma once

// The kit effect unit of a script's "OnAudioFilterRead": sources and listeners put it
// into their effect chains like a built-in filter's unit. Main thread, except the
// unit's read callback (the kit's mixer thread).

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstdint>

namespace FMOD
{
    class DSP;
}
class AudioSource;
class AudioListener;
class Component;
class MonoBehaviour;

class AudioCustomFilter
{
public:
    explicit AudioCustomFilter(MonoBehaviour* behaviour);
    virtual ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    // The filter a unit's user data names, or null for a unit of another kind.
    static AudioCustomFilter* FromUserData(void* userData);

    FMOD::DSP* GetOrCreateDSP();
    FMOD::DSP* GetDSP() const { return m_DSP; }
    // Stops the source that plays through the unit first, then releases the unit.
    void ReleaseDSP();
    void WaitForCallbackToFinish() const;

    void* m_Domain = nullptr;
    FMOD::DSP* m_DSP = nullptr;
    MonoBehaviour* m_Behaviour = nullptr;
    std::atomic<bool> m_InCallback{false};
    bool m_SavedBypassState = false;
    // The source whose chain holds the unit, and its instance id: the source may be
    // destroyed first (it comes before the script on its GameObject).
    void SetPlayingSource(AudioSource* source);
    AudioSource* m_PlayingSource = nullptr;
    int32_t m_PlayingSourceID = 0;
    AudioListener* m_PlayingListener = nullptr;

private:
    void CreateDSP();
    uint32_t m_Tag;
};

// Two managed float arrays made once, because the mixer and stream threads cannot
// allocate managed memory: one for every script filter's block, one for script-read
// clips. A caller holds the array's mutex while it uses the array; one needing both
// takes the filter mutex first.
class ScriptBufferPair
{
public:
    static constexpr int32_t kPCMReadLength = 4096;

    ScriptBufferPair();
    ScriptBufferPair(const ScriptBufferPair&) = delete;
    ScriptBufferPair& operator=(const ScriptBufferPair&) = delete;

    // Makes both arrays at the running system's sizes: the filter array holds one
    // block at the largest channel count.
    void Recreate();
    // Gives the arrays back their allocated lengths and lets them go.
    void Release();
    // The array shortened in place to count elements; null when count is negative or
    // above the allocation, which is never granted.
    MonoArray* GetPCMReadArray(int32_t count);
    MonoArray* GetFilterArray(int32_t count);

    Mutex& FilterMutex() { return m_FilterMutex; }
    Mutex& PCMMutex() { return m_PCMMutex; }
    int32_t GetFilterLength() const { return m_FilterLength; }

private:
    ManagedReference m_PCMReadArray;
    int32_t m_PCMReadLength = 0;
    ManagedReference m_FilterArray;
    int32_t m_FilterLength = 0;
    Mutex m_FilterMutex;
    Mutex m_PCMMutex;
};

// The script filter unit of a component (a script with "OnAudioFilterRead"): made on
// demand when create is true, else only an existing one; null for other components.
FMOD::DSP* GetScriptFilterDSP(Component* component, bool create);
void ReleaseScriptFilterDSP(Component* component);

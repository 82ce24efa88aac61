#pragma once

// The kit effect unit of a script's "OnAudioFilterRead": sources and listeners put it
// into their effect chains like a built-in filter's unit. Main thread, except the
// unit's read callback (the kit's mixer thread).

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
    AudioSource* m_PlayingSource = nullptr;
    AudioListener* m_PlayingListener = nullptr;

private:
    void CreateDSP();
    uint32_t m_Tag;
};

// The script filter unit of a component (a script with "OnAudioFilterRead"): made on
// demand when create is true, else only an existing one; null for other components.
FMOD::DSP* GetScriptFilterDSP(Component* component, bool create);
void ReleaseScriptFilterDSP(Component* component);

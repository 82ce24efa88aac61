/*
 * Gives a mixing playable a kit unit whose output connection carries the playable's weight. The
 * unit is created at the first attach, moved between groups by later attaches, and released in
 * Cleanup. Its connection is valid for one place in the network, so it is dropped at each move and
 * has to be resolved again before ApplyInputWeight can use it.
 */
#include "Modules/Audio/Public/Director/AudioMixerPlayable.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
    const char kAudioMixerPlayablePath[] = "Modules/Audio/Public/Director/AudioMixerPlayable";
#define QUARN_MIXER_PLAYABLE_CALL(call) ReportKitError(kAudioMixerPlayablePath, __LINE__, #call, (call))
// A call through a handle that may be missing: the kit's invalid-handle error then.
#define QUARN_MIXER_PLAYABLE_CALL_ON(valid, call) ReportKitError(kAudioMixerPlayablePath, __LINE__, #call, (valid) ? (call) : FMOD_ERR_INVALID_HANDLE)
}

AudioMixerPlayable::AudioMixerPlayable() = default;

AudioMixerPlayable::~AudioMixerPlayable() = default;

const void* AudioMixerPlayable::GetScriptingClass() const
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses();
    return classes != nullptr ? classes->audioMixerPlayable : nullptr;
}

bool AudioMixerPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // A null class is refused first, since GetScriptingClass may itself return null.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || managedClass == AudioPlayable::GetScriptingClass());
}

void AudioMixerPlayable::Cleanup()
{
    // The unit leaves the group before the base clean-up releases a group this playable owns.
    ReleaseDSP();
    AudioPlayable::Cleanup();
}

void AudioMixerPlayable::AttachToChannelGroup(FMOD::System* fmodSystem)
{
    if (m_DSP == nullptr)
        QUARN_MIXER_PLAYABLE_CALL_ON(fmodSystem != nullptr, fmodSystem->createDSPByType(FMOD_DSP_TYPE_MIXER, &m_DSP));
    // The unit may still be in its former group, so it is taken out before being added to the
    // current one. If creation failed, both calls report an invalid handle and m_DSP is not
    // dereferenced.
    QUARN_MIXER_PLAYABLE_CALL_ON(m_DSP != nullptr, m_DSP->remove());
    QUARN_MIXER_PLAYABLE_CALL_ON(m_ChannelGroup != nullptr && m_DSP != nullptr, m_ChannelGroup->addDSP(m_DSP, NULL));
}

void AudioMixerPlayable::ResolveDSPConnection(FMOD::System*)
{
    // Cleared first, so a failed lookup cannot leave a connection from an earlier place in the
    // network.
    m_DSPConnection = nullptr;
    QUARN_MIXER_PLAYABLE_CALL_ON(m_DSP != nullptr, m_DSP->getOutput(0, NULL, &m_DSPConnection));
}

void AudioMixerPlayable::ResetDSPConnection(FMOD::System*)
{
    m_DSPConnection = nullptr;
}

void AudioMixerPlayable::DetachFromChannelGroup(FMOD::System*)
{
    if (m_DSP != nullptr)
        QUARN_MIXER_PLAYABLE_CALL(m_DSP->remove());
    m_DSPConnection = nullptr;
}

void AudioMixerPlayable::ApplyInputWeight(float attenuation)
{
    // Needs a successful ResolveDSPConnection since the last attach or detach; otherwise the call
    // is reported as an invalid handle and the weight is not applied.
    QUARN_MIXER_PLAYABLE_CALL_ON(m_DSPConnection != nullptr, m_DSPConnection->setMix(attenuation));
}

void AudioMixerPlayable::ReleaseDSP()
{
    // Without an audio manager no kit call is made and both pointers keep their values. After a
    // release they are null, so a second call does nothing.
    if (m_DSP == nullptr || GetAudioManagerIfExists() == nullptr)
        return;
    QUARN_MIXER_PLAYABLE_CALL(m_DSP->remove());
    QUARN_MIXER_PLAYABLE_CALL(m_DSP->release());
    m_DSP = nullptr;
    m_DSPConnection = nullptr;
}

AudioMixerPlayable* CreateAudioMixerPlayable(PlayableGraph& graph, int32_t inputCount)
{
    // From the director's memory, which the graph frees it with.
    AudioMixerPlayable* playable = new (NewWithLabel(sizeof(AudioMixerPlayable), kMemDirector, 16, __FILE__, __LINE__)) AudioMixerPlayable();
    graph.AddPlayableMadeByGraph(playable);
    playable->SetOutputCount(1);
    // With more than one input, the graph walk marks the inputs as mixed, and
    // ConnectChannelGroupsVisit gives each audio input a group of its own.
    playable->SetInputCount(inputCount);
    return playable;
}

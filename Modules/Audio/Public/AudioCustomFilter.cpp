#include "Modules/Audio/Public/AudioCustomFilter.h"

#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/threads/Thread.h"

namespace
{
    constexpr const char* kAudioCustomFilterSource = "Modules/Audio/Public/AudioCustomFilter";
    constexpr uint32_t kCustomFilterTag = 0x41434654; // marks the user data of script filter units

    FMOD_RESULT CustomFilterRead(FMOD_DSP_STATE* state, float*, float*, unsigned int, int, int)
    {
        // The unit's output block already holds its input: a filter whose script does
        // not run passes the sound on unchanged.
        (void)state;
        return FMOD_OK;
    }
}

AudioCustomFilter::AudioCustomFilter(MonoBehaviour* behaviour) : m_Behaviour(behaviour), m_Tag(kCustomFilterTag)
{
    CreateDSP();
}

AudioCustomFilter::~AudioCustomFilter()
{
    ReleaseDSP();
    m_Tag = 0;
}

AudioCustomFilter* AudioCustomFilter::FromUserData(void* userData)
{
    AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
    return filter != nullptr && filter->m_Tag == kCustomFilterTag ? filter : nullptr;
}

void AudioCustomFilter::CreateDSP()
{
    if (m_DSP != nullptr || !IsAudioRunning())
        return;
    FMOD_DSP_DESCRIPTION description{};
    description.read = CustomFilterRead;
    description.userdata = this;
    ReportKitError(kAudioCustomFilterSource, __LINE__, "GetAudioManager().GetFMODSystem()->createDSP(&dspdesc, &m_DSP)",
        GetAudioManager().GetFMODSystem()->createDSP(&description, &m_DSP));
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

FMOD::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    CreateDSP();
    return m_DSP;
}

void AudioCustomFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    if (m_PlayingSource != nullptr)
        m_PlayingSource->Stop(true);
    ReportKitError(kAudioCustomFilterSource, __LINE__, "m_DSP->release()", m_DSP->release());
    m_DSP = nullptr;
}

void AudioCustomFilter::WaitForCallbackToFinish() const
{
    while (m_InCallback.load(std::memory_order_acquire))
        Thread::Sleep(0.01);
}

FMOD::DSP* GetScriptFilterDSP(Component* component, bool create)
{
    (void)component;
    (void)create;
    return nullptr;
}

void ReleaseScriptFilterDSP(Component* component)
{
    (void)component;
}

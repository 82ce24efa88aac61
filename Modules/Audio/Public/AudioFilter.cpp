/*
 * Gives the built-in filter components their shared life cycle around one kit unit, which is made
 * on demand and bypassed, not destroyed, when the component is disabled. GetOrCreateDSP and
 * AddToManager both go through CreateDSP, which leaves an existing unit alone. Update is the
 * virtual hook by which a derived filter pushes its parameters, and CleanupOnMainThread releases
 * the unit before the base class cleans up.
 */
#include "Modules/Audio/Public/AudioFilter.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord AudioFilter::s_TypeRecord;

bool IsAudioRunning()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr && !manager->IsAudioDisabled() && manager->GetFMODSystem() != nullptr;
}

AudioFilter::AudioFilter(MemoryLabel label, CreationMode mode, int32_t dspType) : Behaviour(label, mode), m_DSPType(dspType)
{
}

AudioFilter::~AudioFilter()
{
}

template<class TransferFunction>
void AudioFilter::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioFilter)
template void AudioFilter::Transfer(DirectWriteTransfer&);
template void AudioFilter::Transfer(DirectReadTransfer&);
template void AudioFilter::Transfer(PPtrRemapTransfer&);
template void AudioFilter::Transfer(TypeTreeGenerateTransfer&);
template void AudioFilter::Transfer(TypeTreeReadTransfer&);

void AudioFilter::CreateDSP()
{
    if (!IsAudioRunning() || m_DSP != nullptr || m_DSPType == kNoDSPType)
        return;
    // A refused unit stays null; the filter then has no effect.
    GetAudioManager().GetFMODSystem()->createDSPByType(FMOD_DSP_TYPE(m_DSPType), &m_DSP);
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
}

FMOD::DSP* AudioFilter::GetOrCreateDSP()
{
    CreateDSP();
    return m_DSP;
}

void AudioFilter::ReleaseDSP()
{
    if (m_DSP != nullptr)
        m_DSP->release();
    // Cleared so that a second release does nothing and a later GetOrCreateDSP makes a new unit.
    m_DSP = nullptr;
}

void AudioFilter::CleanupOnMainThread()
{
    ReleaseDSP();
    Behaviour::CleanupOnMainThread();
}

void AudioFilter::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    Update();
}

void AudioFilter::AddToManager()
{
    if (!IsAudioRunning())
        return;
    // The order matters: the unit must exist before Update can write to it, and the parameters are
    // written before the bypass is lifted, so the sound never passes through with stale settings.
    CreateDSP();
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

void AudioFilter::RemoveFromManager()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

void RegisterAudioFilterType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioFilter::s_TypeRecord, &Behaviour::s_TypeRecord, "AudioFilter", "",
        AudioFilter::kClassID, int32_t(sizeof(AudioFilter)), true, false);
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}

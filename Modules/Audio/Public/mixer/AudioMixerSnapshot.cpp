/*
 * Streams a snapshot's mixer reference and GUID after its base class data, makes a new GUID when
 * Awake runs with the creation flag, and resolves the mixer reference on request.
 */
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"

#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"

TypeRecord AudioMixerSnapshot::s_TypeRecord;

AudioMixerSnapshot::AudioMixerSnapshot(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}

AudioMixerSnapshot::~AudioMixerSnapshot() = default;

void AudioMixerSnapshot::Awake(int32_t mode)
{
    if ((mode & kAwakeComponentCreation) != 0)
        GenerateGUID(m_SnapshotID);
}

template<class TransferFunction>
void AudioMixerSnapshot::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_AudioMixer, "m_AudioMixer");
    // The GUID streams through a StoredGUID copy, so a read has to assign it back to the member.
    StoredGUID id{m_SnapshotID};
    transfer.Transfer(id, "m_SnapshotID");
    if constexpr (TransferFunction::IsReading())
        m_SnapshotID = id.value;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioMixerSnapshot)
// Tools and tests stream snapshots through these.
template void AudioMixerSnapshot::Transfer(DirectWriteTransfer&);
template void AudioMixerSnapshot::Transfer(DirectReadTransfer&);
template void AudioMixerSnapshot::Transfer(PPtrRemapTransfer&);

AudioMixer* AudioMixerSnapshot::GetAudioMixer() const
{
    // Instance ID 0 means no mixer and returns null without a lookup; other IDs are resolved on
    // each call, not cached here.
    return m_AudioMixer.instanceID != 0 ? PPtr<AudioMixer>(m_AudioMixer.instanceID).Get() : nullptr;
}

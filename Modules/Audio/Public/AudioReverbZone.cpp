/*
 * Gives each reverb zone an FMOD reverb object of its own, placed at its game object and bounded
 * by a minimum and a maximum distance. The sound comes from a built-in preset row or, with a
 * preset number outside the table, from the zone's own fields; GetReverbProperties makes that
 * choice and ApplyProperties sends the result. AddToManager creates or reactivates the reverb and
 * links the zone into the manager's list, RemoveFromManager only silences and unlinks it, and
 * clean-up releases it. Calls on the reverb are guarded by m_KitReverb, so a zone can be loaded
 * and edited without a sound system.
 */
#include "Modules/Audio/Public/AudioReverbZone.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/ReverbPresets.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <algorithm>

TypeRecord AudioReverbZone::s_TypeRecord;

namespace
{
// The zone checks its preset against kPresetCount and then indexes kReverbPresets, so a larger
// count here would read past the table.
static_assert(AudioReverbZone::kPresetCount == kReverbPresetCount, "a zone's presets are the built-in ones");

// The rest of each row the kit receives: the environment is the row less one; these
// rows differ from the usual diffusion 1, modulation (0.25 s, 0) and flags 0x3f.
struct ReverbZonePresetExtra
{
    int32_t preset;
    float envDiffusion, modulationTime, modulationDepth;
    uint32_t flags;
};
// Looked up by the preset field, not by position, so the order is free and presets with the usual
// values are simply absent. Preset 23, for example, gets modulation 1.18 and 0.348 in place of
// 0.25 and 0.
constexpr ReverbZonePresetExtra kReverbZonePresetExtras[] = {
    {0, 1.0f, 0.25f, 0.0f, 0x33f}, {9, 1.0f, 0.25f, 0.0f, 0x1f}, {15, 0.3f, 0.25f, 0.0f, 0x3f}, {16, 0.3f, 0.25f, 0.0f, 0x3f},
    {17, 0.5f, 0.25f, 0.0f, 0x3f}, {18, 0.27f, 0.25f, 0.0f, 0x1f}, {20, 0.21f, 0.25f, 0.0f, 0x3f}, {21, 1.0f, 0.25f, 0.0f, 0x1f},
    {22, 0.8f, 0.25f, 0.0f, 0x3f}, {23, 1.0f, 1.18f, 0.348f, 0x3f}, {24, 0.5f, 0.25f, 0.0f, 0x1f}, {25, 0.6f, 0.25f, 0.31f, 0x1f},
    {26, 0.5f, 0.25f, 0.0f, 0x1f},
};

} // namespace

AudioReverbZone::AudioReverbZone(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
}

// CleanupOnMainThread may have released the reverb already; ReleaseReverb clears the pointer, so
// the second call does nothing.
AudioReverbZone::~AudioReverbZone()
{
    ReleaseReverb();
}

namespace
{
    // Folds two cases into null, no manager and audio disabled, so callers need a single test.
    FMOD::System* EnabledAudioSystem()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled() ? manager->GetFMODSystem() : nullptr;
    }
}

// Without a game object or a transform the zone sits at the world origin.
FMOD_VECTOR AudioReverbZone::WorldPosition() const
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->QueryComponent<Transform>() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    return FMOD_VECTOR{position.x, position.y, position.z};
}

// With a preset in range the values come straight from the table, and the zone's own fields are
// ignored even if they were changed since. Only a preset outside the range makes the fields count.
FMOD_REVERB_PROPERTIES AudioReverbZone::GetReverbProperties() const
{
    // Members that are not assigned below stay zero.
    FMOD_REVERB_PROPERTIES p{};
    if (m_ReverbPreset >= 0 && m_ReverbPreset < kPresetCount)
    {
        const ReverbPreset& row = kReverbPresets[m_ReverbPreset];
        p.Environment = m_ReverbPreset - 1;
        p.EnvDiffusion = 1.0f;
        p.Room = row.room;
        p.RoomHF = row.roomHF;
        p.RoomLF = 0;
        p.DecayTime = row.decayTime;
        p.DecayHFRatio = row.decayHFRatio;
        p.DecayLFRatio = 1.0f;
        p.Reflections = row.reflections;
        p.ReflectionsDelay = row.reflectionsDelay;
        p.Reverb = row.reverb;
        p.ReverbDelay = row.reverbDelay;
        p.ModulationTime = 0.25f;
        p.ModulationDepth = 0.0f;
        p.HFReference = 5000.0f;
        p.LFReference = 250.0f;
        p.Diffusion = row.diffusion;
        p.Density = row.density;
        p.Flags = 0x3f;
        // Runs after the usual values are set and overwrites them only for a listed preset.
        for (const ReverbZonePresetExtra& extra : kReverbZonePresetExtras)
        {
            if (extra.preset != m_ReverbPreset)
                continue;
            p.EnvDiffusion = extra.envDiffusion;
            p.ModulationTime = extra.modulationTime;
            p.ModulationDepth = extra.modulationDepth;
            p.Flags = extra.flags;
        }
        return p;
    }
    // Environment -1 and flags 0x33f are also what preset 0 sends, so custom values differ from it
    // only in the numbers.
    p.Environment = -1;
    p.EnvDiffusion = 1.0f;
    p.Room = m_Room;
    p.RoomHF = m_RoomHF;
    p.RoomLF = m_RoomLF;
    p.DecayTime = m_DecayTime;
    p.DecayHFRatio = m_DecayHFRatio;
    p.DecayLFRatio = 1.0f;
    p.Reflections = m_Reflections;
    p.ReflectionsDelay = m_ReflectionsDelay;
    p.Reverb = m_Reverb;
    p.ReverbDelay = m_ReverbDelay;
    p.ModulationTime = 0.25f;
    p.ModulationDepth = 0.0f;
    p.HFReference = m_HFReference;
    p.LFReference = m_LFReference;
    p.Diffusion = m_Diffusion;
    p.Density = m_Density;
    p.Flags = 0x33f;
    return p;
}

// Does nothing until StartReverb has made a reverb. Values set earlier are not lost, because
// StartReverb calls this once the reverb exists.
void AudioReverbZone::ApplyProperties()
{
    if (m_KitReverb == nullptr)
        return;
    const FMOD_VECTOR position = WorldPosition();
    m_KitReverb->set3DAttributes(&position, m_MinDistance, m_MaxDistance);
    const FMOD_REVERB_PROPERTIES properties = GetReverbProperties();
    m_KitReverb->setProperties(&properties);
}

// Having no usable sound system is not an error, so the answer is then FMOD_OK. Otherwise the
// result is that of the final system update; a failed creation is logged and leaves the zone
// without a reverb.
FMOD_RESULT AudioReverbZone::StartReverb()
{
    FMOD::System* system = EnabledAudioSystem();
    if (system == nullptr)
        return FMOD_OK;
    if (m_KitReverb == nullptr)
    {
        // Without a reverb no kit call is made for it until one is made.
        if (const FMOD_RESULT result = system->createReverb(&m_KitReverb); result != FMOD_OK)
        {
            // Later methods take a non-null pointer as a live reverb, so it is cleared whatever
            // the failed call left in it.
            m_KitReverb = nullptr;
            LogMessage(FMOD_ErrorString(result), 0, "", 0, 1, GetInstanceID());
        }
    }
    // Also wakes a reverb that RemoveFromManager had switched off, which is why an existing one is
    // not created again.
    if (m_KitReverb != nullptr)
        m_KitReverb->setActive(true);
    // No null test is needed: the system above was obtained from this same manager.
    GetAudioManagerIfExists()->RerouteSFXReverb();
    ApplyProperties();
    return system->update();
}

FMOD_RESULT AudioReverbZone::Init()
{
    return StartReverb();
}

void AudioReverbZone::AddToManager()
{
    StartReverb();
    // StartReverb also returns normally without a manager, so it is tested here. The zone joins
    // the list even when no reverb could be made.
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->m_ReverbZones.PushFront(m_ListNode);
}

// The reverb is switched off but kept, so adding the zone again needs no new one.
void AudioReverbZone::RemoveFromManager()
{
    if (m_KitReverb != nullptr)
        m_KitReverb->setActive(false);
    m_ListNode.Unlink();
}

// Follows the transform by sending position and distances alone; the reverb properties are sent
// only when they change.
void AudioReverbZone::Update()
{
    if (m_KitReverb == nullptr || EnabledAudioSystem() == nullptr)
        return;
    const FMOD_VECTOR position = WorldPosition();
    m_KitReverb->set3DAttributes(&position, m_MinDistance, m_MaxDistance);
}

void AudioReverbZone::ReleaseReverb()
{
    if (m_KitReverb != nullptr)
        m_KitReverb->release();
    m_KitReverb = nullptr;
}

void AudioReverbZone::CleanupOnMainThread()
{
    ReleaseReverb();
    // The list node is part of the zone, so leaving it linked would keep a pointer to a destroyed
    // object in the manager's list.
    m_ListNode.Unlink();
    Behaviour::CleanupOnMainThread();
}

// Writes the preset's numbers into the zone's fields. An out-of-range preset leaves them alone, so
// a zone switched from a preset to custom values starts from that preset's numbers.
void AudioReverbZone::CopyPreset()
{
    if (m_ReverbPreset < 0 || m_ReverbPreset >= kPresetCount)
        return;
    const ReverbPreset& row = kReverbPresets[m_ReverbPreset];
    m_Room = row.room;
    m_RoomHF = row.roomHF;
    m_RoomLF = 0;
    m_DecayTime = row.decayTime;
    m_DecayHFRatio = row.decayHFRatio;
    m_Reflections = row.reflections;
    m_ReflectionsDelay = row.reflectionsDelay;
    m_Reverb = row.reverb;
    m_ReverbDelay = row.reverbDelay;
    // The rows hold no reference frequencies; these must match the constants GetReverbProperties
    // uses for presets.
    m_HFReference = 5000.0f;
    m_LFReference = 250.0f;
    m_Diffusion = row.diffusion;
    m_Density = row.density;
}

void AudioReverbZone::Reset()
{
    Behaviour::Reset();
    m_MinDistance = 10.0f;
    m_MaxDistance = 15.0f;
    // Set before CopyPreset, which fills the remaining fields from this row.
    m_ReverbPreset = 1;
    CopyPreset();
    ApplyProperties();
}

void AudioReverbZone::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // With a preset in range the table wins over the values loaded for the single fields, so
    // stored numbers matter only for a custom zone.
    CopyPreset();
    ApplyProperties();
}

void AudioReverbZone::CheckConsistency()
{
    Behaviour::CheckConsistency();
    ValidateProperties();
}

// Brings every value into its range. The minimum distance is settled first because the maximum is
// then raised to it: a minimum of 20 with a maximum of 15 gives 20 for both.
void AudioReverbZone::ValidateProperties()
{
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    m_Room = std::clamp(m_Room, -10000, 0);
    m_RoomHF = std::clamp(m_RoomHF, -10000, 0);
    m_RoomLF = std::clamp(m_RoomLF, -10000, 0);
    m_DecayTime = std::clamp(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = std::clamp(m_DecayHFRatio, 0.1f, 2.0f);
    m_Reflections = std::clamp(m_Reflections, -10000, 1000);
    m_ReflectionsDelay = std::clamp(m_ReflectionsDelay, 0.0f, 0.3f);
    m_Reverb = std::clamp(m_Reverb, -10000, 2000);
    m_ReverbDelay = std::clamp(m_ReverbDelay, 0.0f, 0.1f);
    m_HFReference = std::clamp(m_HFReference, 1000.0f, 20000.0f);
    m_LFReference = std::clamp(m_LFReference, 20.0f, 1000.0f);
    m_Diffusion = std::clamp(m_Diffusion, 0.0f, 100.0f);
    m_Density = std::clamp(m_Density, 0.0f, 100.0f);
}

// The minimum pushes the maximum along: with 10 and 15, setting 18 gives 18 and 18. Negative input
// becomes 0.
void AudioReverbZone::SetMinDistance(float distance)
{
    m_MinDistance = std::max(distance, 0.0f);
    if (m_MaxDistance < m_MinDistance)
        m_MaxDistance = m_MinDistance;
    ValidateProperties();
    ApplyProperties();
}

// The maximum never pulls the minimum down: with a minimum of 10, setting 4 gives 10.
void AudioReverbZone::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    ValidateProperties();
    ApplyProperties();
}

void AudioReverbZone::SetReverbPreset(int32_t preset)
{
    // Choosing the current preset again does nothing, so fields edited since are not overwritten.
    if (preset == m_ReverbPreset)
        return;
    m_ReverbPreset = preset;
    CopyPreset();
    ApplyProperties();
}

template<class TransferFunction>
void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // A remap pass is concerned with object references, and the zone adds none of its own to those
    // of Behaviour.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        // Direct reading and writing follow the order of these calls, so moving, adding or
        // dropping one changes the layout of the stored data.
        transfer.Transfer(m_MinDistance, "m_MinDistance");
        transfer.Transfer(m_MaxDistance, "m_MaxDistance");
        transfer.Transfer(m_ReverbPreset, "m_ReverbPreset", kPPtrMemberFlags);
        transfer.Transfer(m_Room, "m_Room", kPPtrMemberFlags);
        transfer.Transfer(m_RoomHF, "m_RoomHF", kPPtrMemberFlags);
        transfer.Transfer(m_DecayTime, "m_DecayTime", kPPtrMemberFlags);
        transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio", kPPtrMemberFlags);
        transfer.Transfer(m_Reflections, "m_Reflections", kPPtrMemberFlags);
        transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay", kPPtrMemberFlags);
        transfer.Transfer(m_Reverb, "m_Reverb", kPPtrMemberFlags);
        transfer.Transfer(m_ReverbDelay, "m_ReverbDelay", kPPtrMemberFlags);
        transfer.Transfer(m_HFReference, "m_HFReference", kPPtrMemberFlags);
        transfer.Transfer(m_Diffusion, "m_Diffusion", kPPtrMemberFlags);
        transfer.Transfer(m_Density, "m_Density", kPPtrMemberFlags);
        transfer.Transfer(m_LFReference, "m_LFReference", kPPtrMemberFlags);
        transfer.Transfer(m_RoomLF, "m_RoomLF", kPPtrMemberFlags);
    }
}

// The body of Transfer is visible only in this source file, so each transfer type that other code
// uses with it must be instantiated here.
QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioReverbZone)
template void AudioReverbZone::Transfer(DirectWriteTransfer&);
template void AudioReverbZone::Transfer(TypeTreeGenerateTransfer&);
template void AudioReverbZone::Transfer(DirectReadTransfer&);

void RegisterAudioReverbZoneType()
{
    // Static, so the record outlives this call. The factory and the module name are filled in
    // before RegisterType receives it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioReverbZone::s_TypeRecord, &Behaviour::s_TypeRecord, "AudioReverbZone", "",
        AudioReverbZone::kClassID, int32_t(sizeof(AudioReverbZone)), false, true);
    s_Info.factory = ProduceObjectOfClass<AudioReverbZone>;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}

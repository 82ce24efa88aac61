#include "Modules/Audio/Public/mixer/AudioMixer.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

TypeRecord AudioMixer::s_TypeRecord;
TypeRecord AudioMixerGroup::s_TypeRecord;

namespace
{
    constexpr int32_t kAudioMixerLogError = 0x1;
    constexpr int32_t kAudioMixerLogWarning = 0x200;

    void AudioMixerLog(const EngineString& message, int32_t mode, int32_t instanceID)
    {
        LogMessage(message.c_str(), 0, "", 0, mode, instanceID);
    }

    FMOD::System* AudioMixerSystem()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled() ? manager->GetFMODSystem() : nullptr;
    }

    // The live mixers, in the order they were made.
    std::vector<AudioMixer*>& LiveAudioMixers()
    {
        static std::vector<AudioMixer*> s_LiveAudioMixers;
        return s_LiveAudioMixers;
    }

    template<class T>
    T* AudioMixerResolve(int32_t instanceID)
    {
        return instanceID != 0 ? PPtr<T>(instanceID).Get() : nullptr;
    }

    template<class T>
    T* AudioMixerCreateObject(const char* name)
    {
        Object* object = ProduceObjectOfClass<T>(kMemBaseObject, CreationMode::Default);
        if (object == nullptr)
            return nullptr;
        Object::AssignNewInstanceID(object);
        object->SetName(name);
        return static_cast<T*>(object);
    }
}

void* AudioMixerHeapAllocator::Allocate(size_t size, size_t alignment)
{
    return MallocWithLabel(size, alignment < 16 ? 16 : alignment, kMemAudio, 0, __FILE__, __LINE__);
}

void AudioMixerHeapAllocator::Deallocate(void* pointer)
{
    FreeWithLabel(pointer, kMemAudio);
}

AudioMixer::AudioMixer(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
    LiveAudioMixers().push_back(this);
}

AudioMixer::~AudioMixer()
{
    ReleaseRuntime();
    DestroyConstant();
    std::vector<AudioMixer*>& live = LiveAudioMixers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void UpdateAllAudioMixers(float scaledDeltaTime, float unscaledDeltaTime)
{
    // Mixers not given a constant yet are passed over.
    for (AudioMixer* mixer : LiveAudioMixers())
    {
        if (mixer->GetConstant() != nullptr)
            mixer->Update(scaledDeltaTime, unscaledDeltaTime);
    }
}

void ReleaseAllAudioMixerRuntimes()
{
    for (AudioMixer* mixer : LiveAudioMixers())
        mixer->ReleaseRuntime();
}

void PrepareAllAudioMixerRecordingSinks()
{
    for (AudioMixer* mixer : LiveAudioMixers())
        mixer->PrepareGroupRecordingSinks();
}

void ClearAllAudioMixerRecordingSinks()
{
    for (AudioMixer* mixer : LiveAudioMixers())
        mixer->ClearGroupRecordingSinks();
}

bool AudioMixer::AddGroupRecordingSink(const GUID& groupID, float* buffer, int32_t length)
{
    if (buffer == nullptr || length <= 0 || !EnsureRuntime())
        return false;
    const int32_t group = FindMixerGroupIndex(*m_Constant, groupID);
    if (group < 0)
        return false;
    // A group added twice in a frame records into the last buffer given.
    for (RecordingSink& sink : m_RecordingSinks)
    {
        if (sink.group == group)
        {
            sink.buffer = buffer;
            sink.length = length;
            return true;
        }
    }
    m_RecordingSinks.push_back({group, buffer, length});
    return true;
}

void AudioMixer::PrepareGroupRecordingSinks()
{
    if (m_Runtime == nullptr)
        return;
    for (const RecordingSink& sink : m_RecordingSinks)
    {
        MixerFaderMeterState& fader = m_Runtime->groupFaders[sink.group];
        fader.sinkBuffer = sink.buffer;
        fader.sinkCapacity = sink.length;
        fader.sinkWritten = 0;
    }
}

void AudioMixer::ClearGroupRecordingSinks()
{
    if (m_Runtime != nullptr)
    {
        for (const RecordingSink& sink : m_RecordingSinks)
        {
            MixerFaderMeterState& fader = m_Runtime->groupFaders[sink.group];
            fader.sinkBuffer = nullptr;
            fader.sinkCapacity = fader.sinkWritten = 0;
        }
    }
    m_RecordingSinks.clear();
}

void AudioMixer::CleanupOnMainThread()
{
    ReleaseRuntime();
    DestroyConstant();
    NamedObject::CleanupOnMainThread();
}

AudioMixer* AudioMixer::Create(const char* name)
{
    return AudioMixerCreateObject<AudioMixer>(name);
}

void AudioMixer::DestroyConstant()
{
    if (m_Constant != nullptr && m_ConstantAllocator != nullptr)
        DestroyAudioMixerConstant(m_Constant, *m_ConstantAllocator);
    m_Constant = nullptr;
    m_ConstantAllocator = nullptr;
}

void AudioMixer::SetConstant(AudioMixerConstant* constant, RuntimeAllocator* allocator)
{
    ReleaseRuntime();
    DestroyConstant();
    m_Constant = constant;
    m_ConstantAllocator = allocator;
}

void AudioMixer::ReleaseRuntime()
{
    if (m_Runtime == nullptr)
        return;
    if (AudioMixerSystem() != m_RuntimeSystem)
    {
        // The sound system the runtime was built on is gone and its kit objects with
        // it: only the runtime's own memory is left to free.
        const AudioMixerConstant& c = *m_Constant;
        for (uint32_t e = 0; m_Runtime->effects != nullptr && e < c.effectCount; ++e)
            m_Runtime->effects[e].dsp = nullptr;
        for (uint32_t g = 0; g < c.groupCount; ++g)
        {
            if (m_Runtime->vuFaders != nullptr)
                m_Runtime->vuFaders[g] = nullptr;
            if (m_Runtime->channelGroups != nullptr)
                m_Runtime->channelGroups[g] = nullptr;
        }
        m_Runtime->muteGroup = nullptr;
        m_RuntimeSystem = nullptr;
    }
    DestroyAudioMixerRuntime(m_Runtime, *m_Constant, m_RuntimeSystem, m_Allocator);
    m_Runtime = nullptr;
    m_RuntimeSystem = nullptr;
}

bool AudioMixer::EnsureRuntime()
{
    if (m_Runtime != nullptr)
        return true;
    FMOD::System* system = AudioMixerSystem();
    if (m_Constant != nullptr && system != nullptr)
    {
        const AudioMixerSnapshot* start = AudioMixerResolve<AudioMixerSnapshot>(m_StartSnapshot);
        const int32_t startIndex = start != nullptr ? FindMixerSnapshotIndex(*m_Constant, start->GetName()) : 0;
        m_Runtime = CreateAudioMixerRuntime(*m_Constant, system, m_Allocator, startIndex, m_EnableSuspend);
    }
    if (m_Runtime == nullptr)
    {
        AudioMixerLog("Mixer is not initialized", kAudioMixerLogError, GetInstanceID());
        return false;
    }
    m_RuntimeSystem = system;
    RebuildOutputRouting();
    UpdateMuteSolo();
    UpdateMixerEffectBypass(*m_Constant, m_Runtime);
    return true;
}

void AudioMixer::MakeReady()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    // A chain that loops (which SetOutputGroup refuses) ends after every mixer once.
    std::vector<const AudioMixer*> seen;
    for (AudioMixer* mixer = this; mixer != nullptr;)
    {
        for (const AudioMixer* earlier : seen)
        {
            if (earlier == mixer)
                return;
        }
        seen.push_back(mixer);
        mixer->EnsureRuntime();
        const AudioMixerGroup* output = AudioMixerResolve<AudioMixerGroup>(mixer->m_OutputGroup);
        mixer = output != nullptr ? output->GetAudioMixer() : nullptr;
    }
}

void AudioMixer::Update(float scaledDeltaTime, float unscaledDeltaTime)
{
    if (!EnsureRuntime())
        return;
    const float deltaTime = m_UpdateMode == 0 ? scaledDeltaTime : unscaledDeltaTime;
    const float threshold = m_EnableSuspend ? std::pow(10.0f, m_SuspendThreshold / 10.0f) : 0.0f;
    UpdateAudioMixerRuntime(*m_Constant, m_Runtime, m_RuntimeSystem, deltaTime, threshold);
}

bool AudioMixer::SetOutputGroup(int32_t groupInstanceID)
{
    // Follow the chain from the new group's mixer: reaching this mixer would loop.
    const AudioMixerGroup* group = AudioMixerResolve<AudioMixerGroup>(groupInstanceID);
    std::vector<const AudioMixer*> seen;
    for (const AudioMixer* mixer = group != nullptr ? group->GetAudioMixer() : nullptr; mixer != nullptr;)
    {
        if (mixer == this)
        {
            AudioMixerLog(FormatString("Cannot set Output Mixer for AudioMixer: %s, creates curcular routing.", GetName()), kAudioMixerLogError,
                GetInstanceID());
            return false;
        }
        for (const AudioMixer* earlier : seen)
        {
            if (earlier == mixer)
                mixer = nullptr;
        }
        if (mixer == nullptr)
            break;
        seen.push_back(mixer);
        const AudioMixerGroup* output = AudioMixerResolve<AudioMixerGroup>(mixer->m_OutputGroup);
        mixer = output != nullptr ? output->GetAudioMixer() : nullptr;
    }
    m_OutputGroup = groupInstanceID;
    if (m_Runtime != nullptr)
        RebuildOutputRouting();
    return true;
}

void AudioMixer::RebuildOutputRouting()
{
    if (m_Runtime == nullptr)
        return;
    AudioManager* manager = GetAudioManagerIfExists();
    FMOD::ChannelGroup* parent = manager != nullptr ? manager->GetChannelGroupFXUseVolume() : nullptr;
    if (m_OutputGroup != 0)
    {
        const AudioMixerGroup* group = AudioMixerResolve<AudioMixerGroup>(m_OutputGroup);
        AudioMixer* mixer = group != nullptr ? group->GetAudioMixer() : nullptr;
        parent = mixer != nullptr && mixer != this ? mixer->GetGroupChannelGroup(group->m_GroupID) : nullptr;
        if (parent == nullptr)
        {
            AudioMixerLog(FormatString("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", GetName()),
                kAudioMixerLogError, GetInstanceID());
        }
    }
    if (parent == nullptr && m_RuntimeSystem != nullptr)
        m_RuntimeSystem->getMasterChannelGroup(&parent);
    AttachAudioMixerRuntime(m_Runtime, parent);
}

FMOD::ChannelGroup* AudioMixer::GetGroupChannelGroup(const GUID& groupID)
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled() || !EnsureRuntime())
        return nullptr;
    return GetMixerGroupChannelGroup(*m_Constant, m_Runtime, groupID);
}

void AudioMixer::UpdateMuteSolo()
{
    if (m_Runtime == nullptr)
        return;
    const AudioMixerConstant& c = *m_Constant;
    bool anySolo = false;
    for (uint32_t g = 0; g < c.groupCount; ++g)
        anySolo = anySolo || c.groups[g].solo != 0;
    // Parents come before their children in a valid constant, so one pass carries the
    // ancestors' flags down.
    std::vector<uint8_t> soloed(c.groupCount, 0), muted(c.groupCount, 0);
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        const int32_t parent = c.groups[g].parentConstantIndex;
        soloed[g] = uint8_t(c.groups[g].solo != 0 || (parent >= 0 && soloed[size_t(parent)] != 0));
        muted[g] = uint8_t(c.groups[g].mute != 0 || (parent >= 0 && muted[size_t(parent)] != 0));
        SetMixerGroupMuted(c, m_Runtime, int32_t(g), anySolo ? soloed[g] == 0 : muted[g] != 0);
    }
}

int32_t AudioMixer::ResolveSnapshotIndex(int32_t snapshotInstanceID) const
{
    const AudioMixerSnapshot* snapshot = AudioMixerResolve<AudioMixerSnapshot>(snapshotInstanceID);
    const char* name = snapshot != nullptr ? snapshot->GetName() : "";
    const int32_t index = FindMixerSnapshotIndex(*m_Constant, name);
    if (index < 0)
        AudioMixerLog(FormatString("Snapshot name does not exist: %s", name), kAudioMixerLogError, GetInstanceID());
    return index;
}

void AudioMixer::TransitionToSnapshot(const AudioMixerSnapshot* snapshot, float timeToReach)
{
    if (!EnsureRuntime())
        return;
    const int32_t index = ResolveSnapshotIndex(snapshot != nullptr ? snapshot->GetInstanceID() : 0);
    TransitionToMixerSnapshot(m_Runtime, index < 0 ? 0 : index, timeToReach);
}

void AudioMixer::TransitionToSnapshots(const int32_t* snapshotInstanceIDs, const float* weights, int32_t count, float timeToReach)
{
    if (!EnsureRuntime())
        return;
    std::vector<int32_t> indices(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < indices.size(); ++i)
    {
        indices[i] = ResolveSnapshotIndex(snapshotInstanceIDs[i]);
        if (indices[i] < 0)
            return;
    }
    TransitionToMixerSnapshotBlend(*m_Constant, m_Runtime, indices.data(), weights, int32_t(indices.size()), timeToReach);
}

int32_t AudioMixer::FindSnapshot(const char* name) const
{
    for (int32_t id : m_Snapshots)
    {
        const AudioMixerSnapshot* snapshot = AudioMixerResolve<AudioMixerSnapshot>(id);
        if (snapshot != nullptr && std::strcmp(snapshot->GetName(), name) == 0)
            return id;
    }
    return 0;
}

int32_t AudioMixer::ExposedParameterIndex(const char* name)
{
    if (!EnsureRuntime())
        return -1;
    const int32_t index = FindExposedParameterIndex(*m_Constant, name);
    if (index < 0)
        AudioMixerLog(FormatString("Exposed name does not exist: %s", name), kAudioMixerLogWarning, GetInstanceID());
    return index;
}

bool AudioMixer::SetFloat(const char* name, float value)
{
    const int32_t index = ExposedParameterIndex(name);
    if (index < 0)
        return false;
    SetExposedParameter(m_Runtime, index, value);
    return true;
}

bool AudioMixer::ClearFloat(const char* name)
{
    const int32_t index = ExposedParameterIndex(name);
    if (index < 0)
        return false;
    ClearExposedParameter(m_Runtime, index);
    return true;
}

bool AudioMixer::GetFloat(const char* name, float& value)
{
    const int32_t index = ExposedParameterIndex(name);
    if (index < 0)
        return false;
    value = GetExposedParameter(m_Runtime, index);
    return value != -std::numeric_limits<float>::infinity();
}

void AudioMixer::FindMatchingGroups(const char* subPath, std::vector<int32_t>& groups)
{
    groups.clear();
    if (!EnsureRuntime())
        return;
    std::vector<GUID> found;
    FindMatchingMixerGroups(*m_Constant, subPath, found);
    for (const GUID& guid : found)
    {
        int32_t match = 0;
        for (int32_t id : m_Groups)
        {
            const AudioMixerGroup* group = AudioMixerResolve<AudioMixerGroup>(id);
            if (group != nullptr && group->m_GroupID == guid)
            {
                match = id;
                break;
            }
        }
        groups.push_back(match);
    }
}

void AudioMixer::AddSnapshot(AudioMixerSnapshot* snapshot)
{
    snapshot->m_AudioMixer.instanceID = GetInstanceID();
    m_Snapshots.push_back(snapshot->GetInstanceID());
}

void AudioMixer::AddGroup(AudioMixerGroup* group)
{
    group->m_AudioMixer = GetInstanceID();
    m_Groups.push_back(group->GetInstanceID());
}

AudioMixerGroup::AudioMixerGroup(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}

AudioMixerGroup::~AudioMixerGroup() = default;

AudioMixerGroup* AudioMixerGroup::Create(const char* name, AudioMixer* mixer, const GUID& groupID)
{
    AudioMixerGroup* group = AudioMixerCreateObject<AudioMixerGroup>(name);
    if (group == nullptr)
        return nullptr;
    group->m_GroupID = groupID;
    if (mixer != nullptr)
        mixer->AddGroup(group);
    return group;
}

AudioMixer* AudioMixerGroup::GetAudioMixer() const
{
    return AudioMixerResolve<AudioMixer>(m_AudioMixer);
}

FMOD::ChannelGroup* AudioMixerGroup::GetChannelGroup() const
{
    AudioMixer* mixer = GetAudioMixer();
    return mixer != nullptr ? mixer->GetGroupChannelGroup(m_GroupID) : nullptr;
}

bool AudioMixerGroup::AddRecordingSink(float* buffer, int32_t length, bool flag)
{
    (void)flag;
    AudioMixer* mixer = GetAudioMixer();
    return mixer != nullptr && mixer->AddGroupRecordingSink(m_GroupID, buffer, length);
}

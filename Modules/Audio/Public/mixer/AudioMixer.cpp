/*
 * Holds a mixer asset and the live mixer made from it. The constant is the stored description,
 * read with the asset or built when missing; the runtime is the set of kit objects created from it
 * when a call first needs them. Public calls go through EnsureRuntime and hand both to free
 * functions that do the mixing work. The runtime is walked by the constant's counts, so it must be
 * released before the constant changes. Mixers and groups refer to each other by instance id, and
 * walks along those references guard against loops. Sinks copy a group's signal into a caller's
 * buffer.
 */
#include "Modules/Audio/Public/mixer/AudioMixer.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixerConstantTransfer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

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

    bool AudioDisabled()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr;
    }

    // Answers null in exactly the cases where AudioDisabled answers true. ReleaseRuntime relies on
    // this: with audio turned off, the answer differs from the system the runtime was built on.
    FMOD::System* AudioMixerSystem()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled() ? manager->GetFMODSystem() : nullptr;
    }

    // References are kept as ids and looked up at each use, so callers must be ready for null; id
    // 0 means no reference and is not looked up.
    template<class T>
    T* AudioMixerResolve(int32_t instanceID)
    {
        return instanceID != 0 ? PPtr<T>(instanceID).Get() : nullptr;
    }

    // Gives the object its instance id at once, because AddSnapshot and AddGroup link objects by
    // id. Reset and Awake are left to the caller.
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

    // The mixer a group belongs to, through the group's reference.
    AudioMixer* OwningMixer(int32_t groupInstanceID)
    {
        const AudioMixerGroup* group = AudioMixerResolve<AudioMixerGroup>(groupInstanceID);
        return group != nullptr ? group->GetAudioMixer() : nullptr;
    }

    bool Contains(const std::vector<const void*>& seen, const void* item)
    {
        return std::find(seen.begin(), seen.end(), item) != seen.end();
    }

    uint32_t NameHash(const char* name)
    {
        return CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
    }
}

// Raises small alignments to 16: a request for 8 gets 16, one for 32 stays 32. The block must be
// freed through Deallocate, which passes the same label.
void* AudioMixerHeapAllocator::Allocate(size_t size, size_t alignment)
{
    return MallocWithLabel(size, alignment < 16 ? 16 : alignment, m_Label, 0, __FILE__, __LINE__);
}

void AudioMixerHeapAllocator::Deallocate(void* pointer)
{
    FreeWithLabel(pointer, m_Label);
}

AudioMixer::AudioMixer(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), m_ConstantHeap(label) {}

AudioMixer::~AudioMixer()
{
    // Mixers destroyed without their main-thread clean-up still give their kit
    // objects and blocks back.
    ReleaseRuntime();
    // ReleaseRuntime returns early when there is no runtime, so sinks added before one was built
    // are still here to be freed.
    ReleaseSinks();
    DestroyConstant();
}

void AudioMixer::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->AddMixer(*this);
}

// Unloads while the mixer is still in the manager's list, and leaves the list afterwards.
void AudioMixer::CleanupOnMainThread()
{
    Unload();
    if (m_ListNode.IsLinked())
    {
        if (AudioManager* manager = GetAudioManagerIfExists())
            manager->RemoveMixer(*this);
        // Runs even when no manager is left, so the node does not stay linked after the mixer is
        // gone.
        m_ListNode.Unlink();
    }
    NamedObject::CleanupOnMainThread();
}

void AudioMixer::Reset()
{
    NamedObject::Reset();
    m_SuspendThreshold = -80.0f;
    m_EnableSuspend = true;
}

// Keeps a start snapshot that can still be found. Otherwise the first listed snapshot takes its
// place, or 0 when the list is empty.
void AudioMixer::CheckConsistency()
{
    NamedObject::CheckConsistency();
    if (m_StartSnapshot != 0 && AudioMixerResolve<AudioMixerSnapshot>(m_StartSnapshot) != nullptr)
        return;
    m_StartSnapshot = m_Snapshots.empty() ? 0 : m_Snapshots.front();
}

// One body serves reading, writing, id remapping and type tree generation, with the differences
// chosen at compile time. The order of the calls is the order of the stored fields, so moving one
// changes the format.
template<class TransferFunction>
void AudioMixer::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    using GroupReference = ReferenceByID<kAudioMixerGroupReferenceTypeString>;
    using SnapshotReference = ReferenceByID<kAudioMixerSnapshotReferenceTypeString>;
    GroupReference output{m_OutputGroup};
    transfer.Transfer(output, "m_OutputGroup");
    GroupReference master{m_MasterGroup};
    transfer.Transfer(master, "m_MasterGroup");
    std::vector<SnapshotReference> snapshots;
    // Remapping needs the present ids as its input, so the list is filled for every mode but
    // reading, where it starts empty and the transfer fills it.
    if constexpr (!TransferFunction::IsReading())
    {
        snapshots.reserve(m_Snapshots.size());
        for (int32_t id : m_Snapshots)
            snapshots.push_back(SnapshotReference{id});
    }
    transfer.Transfer(snapshots, "m_Snapshots");
    transfer.Align();
    SnapshotReference start{m_StartSnapshot};
    transfer.Transfer(start, "m_StartSnapshot");
    transfer.Transfer(m_SuspendThreshold, "m_SuspendThreshold");
    transfer.Transfer(m_EnableSuspend, "m_EnableSuspend");
    transfer.Align();
    transfer.Transfer(m_UpdateMode, "m_UpdateMode");
    transfer.Align();
    // The references went through temporaries, so ids that were read or remapped must be copied
    // back. Other modes leave the members as they are.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        m_OutputGroup = output.instanceID;
        m_MasterGroup = master.instanceID;
        m_StartSnapshot = start.instanceID;
        m_Snapshots.clear();
        for (const SnapshotReference& snapshot : snapshots)
            m_Snapshots.push_back(snapshot.instanceID);
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // the constant holds no references
    else if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        // A type tree needs just the shape of the data, so a zeroed prototype stands in and the
        // mixer's own constant is not touched.
        AudioMixerConstant prototype;
        std::memset(static_cast<void*>(&prototype), 0, sizeof(prototype));
        transfer.Transfer(prototype, "m_MixerConstant");
        transfer.Align();
    }
    else if constexpr (TransferFunction::IsReading())
    {
        // A constant read again replaces the old one, whose runtime goes first.
        ReleaseRuntime();
        DestroyConstant();
        m_ConstantAllocator = &m_ConstantHeap;
        m_Constant = CreateAudioMixerConstant(m_ConstantHeap);
        // If no constant could be allocated, the stored data must still be read past, so it goes
        // into this zeroed scratch, whose arrays are released afterwards.
        AudioMixerConstant scratch;
        std::memset(static_cast<void*>(&scratch), 0, sizeof(scratch));
        AudioMixerConstant& target = m_Constant != nullptr ? *m_Constant : scratch;
        // The arrays inside the constant get their memory from this allocator, the same one that
        // later frees them. It is taken off again as soon as the constant is through.
        transfer.SetUserData(static_cast<RuntimeAllocator*>(&m_ConstantHeap));
        transfer.Transfer(target, "m_MixerConstant");
        transfer.SetUserData(nullptr);
        transfer.Align();
        if (m_Constant == nullptr)
            ReleaseAudioMixerConstantArrays(scratch, m_ConstantHeap);
        // Arrays that share one count but were stored with different counts would send
        // the runtime past the shorter one: such a constant is dropped for an empty one,
        // which no runtime is built from.
        else if (!HasEqualPairedCounts(*m_Constant))
        {
            DestroyConstant();
            m_ConstantAllocator = &m_ConstantHeap;
            m_Constant = CreateAudioMixerConstant(m_ConstantHeap);
        }
    }
    else
    {
        // A mixer put together in memory may have no constant yet, so writing builds one. An
        // existing constant is written as it stands.
        if (m_Constant == nullptr)
        {
            m_Constant = BuildConstant();
            if (m_Constant == nullptr)
            {
                AudioMixerLog(FormatString("Unable to generate valid runtime data for serialization of AudioMixer: %s.", GetName()),
                    kAudioMixerLogError, GetInstanceID());
                // The empty constant written stays the mixer's: later writes store it
                // without complaint, and no runtime is built from it.
                m_Constant = CreateAudioMixerConstant(m_ConstantHeap);
            }
            if (m_Constant != nullptr)
                m_ConstantAllocator = &m_ConstantHeap;
        }
        // Written when even the empty constant could not be allocated, so the field is present in
        // the output in every case.
        AudioMixerConstant empty;
        std::memset(static_cast<void*>(&empty), 0, sizeof(empty));
        transfer.SetUserData(static_cast<RuntimeAllocator*>(&m_ConstantHeap));
        transfer.Transfer(m_Constant != nullptr ? *m_Constant : empty, "m_MixerConstant");
        transfer.SetUserData(nullptr);
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioMixer)

QUARN_INSTANTIATE_TRANSFERS(AudioMixer);

AudioMixer* AudioMixer::Create(const char* name)
{
    AudioMixer* mixer = AudioMixerCreateObject<AudioMixer>(name);
    if (mixer != nullptr)
    {
        mixer->Reset();
        mixer->Awake(kAwakeComponentCreation);
    }
    return mixer;
}

void AudioMixer::ReportNotInitialized() const
{
    AudioMixerLog("Mixer is not initialized", kAudioMixerLogError, GetInstanceID());
}

// Frees the constant through the allocator it came with. The two members change together; a
// constant set without an allocator is let go without being freed.
void AudioMixer::DestroyConstant()
{
    if (m_Constant != nullptr && m_ConstantAllocator != nullptr)
        DestroyAudioMixerConstant(m_Constant, *m_ConstantAllocator);
    m_Constant = nullptr;
    m_ConstantAllocator = nullptr;
}

// Takes over the constant: with an allocator given, the mixer frees it later. The old runtime goes
// first because its release still reads the old constant; the next call that needs a runtime
// builds one from the new constant.
void AudioMixer::SetConstant(AudioMixerConstant* constant, RuntimeAllocator* allocator)
{
    ReleaseRuntime();
    DestroyConstant();
    m_Constant = constant;
    m_ConstantAllocator = allocator;
}

// Takes down the runtime in one of two ways. While the system it was built on still runs, its kit
// objects are released; otherwise their pointers are cleared first, so that none of them is
// touched.
void AudioMixer::ReleaseRuntime()
{
    if (m_Runtime == nullptr)
        return;
    if (AudioMixerSystem() != m_RuntimeSystem)
    {
        // The kit freed the sinks' units with the rest of its objects.
        for (MixerGroupSink* sink : m_Sinks)
            sink->m_DSP = nullptr;
    }
    // Sinks go before the runtime because their units sit on the runtime's channel groups. The
    // records are freed too, so a sink must be added again to record from a later runtime.
    ReleaseSinks();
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
    // Needs the constant for the counts of groups and effects, so m_Constant must still be the one
    // the runtime was built from.
    DestroyAudioMixerRuntime(m_Runtime, *m_Constant, m_RuntimeSystem, m_Allocator);
    m_Runtime = nullptr;
    m_RuntimeSystem = nullptr;
}

void AudioMixer::UnloadWithoutFeeders()
{
    ReleaseRuntime();
    DestroyConstant();
}

// Also has the manager unload the mixers that feed this one, since their runtimes were attached to
// channel groups that have just been released.
void AudioMixer::Unload()
{
    UnloadWithoutFeeders();
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->UnloadMixersRoutedInto(*this);
}

// Builds the runtime on first use and answers true at once when it exists. False means that audio
// is off, no constant could be had or the runtime could not be created.
bool AudioMixer::EnsureRuntime()
{
    if (AudioDisabled())
        return false;
    if (m_Runtime != nullptr)
        return true;
    if (!EnsureConstant())
        return false;
    FMOD::System* system = AudioMixerSystem();
    m_Runtime = CreateAudioMixerRuntime(*m_Constant, system, m_Allocator, GetStartSnapshotIndex(), m_EnableSuspend);
    if (m_Runtime == nullptr)
        return false;
    // Must be set before ProcessSinks, which creates its units on this system. ProcessSinks calls
    // EnsureRuntime again, but m_Runtime is already set, so that call returns at once.
    m_RuntimeSystem = system;
    ProcessSinks();
    OnRuntimeBuilt();
    // Ends in UpdateRouting, which is what attaches the new runtime to its output.
    UpdateMuteSolo();
    if (!AudioDisabled())
        UpdateMixerEffectBypass(*m_Constant, m_Runtime);
    return true;
}

// Wakes this mixer and then each mixer further along its output chain, because the sound has to
// pass through all of them. With A routed into B, A wakes first and then B. The walk stops at the
// first mixer without a runtime.
void AudioMixer::WakeUp()
{
    // A stored chain that loops ends at the first mixer met again.
    std::vector<const void*> seen;
    for (AudioMixer* mixer = this; mixer != nullptr && !AudioDisabled() && !Contains(seen, mixer);)
    {
        seen.push_back(mixer);
        if (!mixer->EnsureRuntime())
        {
            mixer->ReportNotInitialized();
            return;
        }
        SetAudioMixerRuntimeSuspended(mixer->m_Runtime, false);
        mixer = OwningMixer(mixer->m_OutputGroup);
    }
}

// Does not build a runtime: a mixer without one counts as suspended, as does every mixer while
// audio is off.
bool AudioMixer::IsSuspended()
{
    if (AudioDisabled() || m_Runtime == nullptr)
        return true;
    return IsAudioMixerRuntimeSuspended(m_Runtime);
}

void AudioMixer::ApplyEffectBypass()
{
    if (!AudioDisabled() && m_Runtime != nullptr)
        UpdateMixerEffectBypass(*m_Constant, m_Runtime);
}

// Builds the runtime if needed, then moves it on by deltaTime. With suspending turned off, the
// threshold is ignored and a ratio of 0 is passed.
void AudioMixer::Update(float deltaTime)
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    const float ratio = m_EnableSuspend ? MixerSuspendRatio(m_SuspendThreshold) : 0.0f;
    UpdateAudioMixerRuntime(*m_Constant, m_Runtime, m_RuntimeSystem, deltaTime, ratio);
}

// Tells whether sound entering group ends up in mixer, by going from the group to its mixer and on
// to that mixer's output group. With A into B and B into C, a group of A routes into C. A group of
// mixer itself also counts, which keeps a mixer from being its own output.
bool AudioMixer::RoutesInto(const AudioMixer* mixer, const AudioMixerGroup* group)
{
    if (mixer == nullptr)
        return false;
    std::vector<const void*> seen;
    while (group != nullptr)
    {
        const AudioMixer* owner = group->GetAudioMixer();
        if (owner == nullptr)
            return false;
        if (owner == mixer)
            return true;
        // Stored outputs can loop without reaching mixer: each mixer is followed once.
        if (Contains(seen, owner))
            return false;
        seen.push_back(owner);
        group = AudioMixerResolve<AudioMixerGroup>(owner->m_OutputGroup);
    }
    return false;
}

bool AudioMixer::SetOutputGroup(int32_t groupInstanceID)
{
    if (AudioDisabled() || groupInstanceID == m_OutputGroup)
        return true;
    // If A already feeds B, giving B an output group in A is refused: the walk goes from A's group
    // to A and on to B, which is this mixer. Id 0 resolves to no group, so removing the output
    // passes.
    if (RoutesInto(this, AudioMixerResolve<AudioMixerGroup>(groupInstanceID)))
    {
        AudioMixerLog(FormatString("Cannot set Output Mixer for AudioMixer: %s, creates curcular routing.", GetName()), kAudioMixerLogError,
            GetInstanceID());
        return false;
    }
    m_OutputGroup = groupInstanceID;
    UpdateRouting();
    return true;
}

// Picks the kit group this mixer plays into and attaches the runtime to it. The manager's effects
// group is the default, a usable output group replaces it, and the system's master group is the
// last resort.
void AudioMixer::ApplyOutputRouting()
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    AudioManager* manager = GetAudioManagerIfExists();
    FMOD::ChannelGroup* target = manager->GetChannelGroupFXUseVolume();
    if (const AudioMixerGroup* group = AudioMixerResolve<AudioMixerGroup>(m_OutputGroup))
    {
        // A stored output that leads back into this mixer would loop the kit's group
        // graph: it is treated as an output that cannot be had.
        AudioMixer* owner = group->GetAudioMixer();
        FMOD::ChannelGroup* found = nullptr;
        // The loop check has to come before GetGroupChannelGroup. That call may build the owner's
        // runtime, which routes the owner into its own output in turn, so a looping chain must be
        // turned away first.
        if (owner != nullptr && owner != this && !RoutesInto(this, AudioMixerResolve<AudioMixerGroup>(owner->m_OutputGroup)))
            found = owner->GetGroupChannelGroup(group->m_GroupID);
        if (found != nullptr)
            target = found;
        else
            AudioMixerLog(FormatString("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", GetName()),
                kAudioMixerLogError, GetInstanceID());
    }
    if (target == nullptr && m_RuntimeSystem != nullptr)
        m_RuntimeSystem->getMasterChannelGroup(&target);
    AttachAudioMixerRuntime(m_Runtime, target);
}

// On a mixer without a runtime, EnsureRuntime comes back here through UpdateMuteSolo. By then
// m_Runtime is set, so the inner call goes straight on to the routing and does not build again.
void AudioMixer::UpdateRouting()
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    ApplyOutputRouting();
    GetAudioManagerIfExists()->RefreshMixerRouting(this);
}

FMOD::ChannelGroup* AudioMixer::GetGroupChannelGroup(const GUID& groupID)
{
    if (AudioDisabled())
        return nullptr;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return nullptr;
    }
    return GetMixerGroupChannelGroup(*m_Constant, m_Runtime, groupID);
}

bool AudioMixer::GetGroupLevels(const GUID& groupID, bool effectFader, float* levels)
{
    if (AudioDisabled())
        return false;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return false;
    }
    return GetMixerGroupLevels(*m_Constant, m_Runtime, groupID, effectFader, levels) != 0;
}

// Needs the constant alone, so names can be read while audio is off and no runtime is built.
// GetGroupPath works the same way.
EngineString AudioMixer::GetGroupName(const GUID& groupID)
{
    if (!EnsureConstant())
        return EngineString();
    return EngineString(GetMixerGroupName(*m_Constant, groupID));
}

EngineString AudioMixer::GetGroupPath(const GUID& groupID)
{
    if (!EnsureConstant())
        return EngineString();
    const AudioMixerConstant& c = *m_Constant;
    // Up the parent chain first (bounded: a stored chain may loop), then the names from
    // the master group down.
    std::vector<uint32_t> chain;
    // For Drums under Music under Master the chain holds Drums, Music, Master, and reading it
    // backwards gives /Master/Music/Drums. An id that is not found gives a negative index and so
    // an empty path.
    for (int32_t group = FindMixerGroupIndex(c, groupID); group >= 0 && uint32_t(group) < c.groupCount && chain.size() <= c.groupCount;
         group = c.groups[uint32_t(group)].parentConstantIndex)
        chain.push_back(uint32_t(group));
    EngineString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const char* name = GetMixerPackedName(c.groupNameBuffer.Get(), c.groupNameBufferSize, *it);
        path += '/';
        path.append(name != nullptr ? name : "");
    }
    return path;
}

// Writes into the constant itself and neither needs nor builds a runtime. Indices outside the
// snapshot list or its values are refused.
bool AudioMixer::SetSnapshotValue(int32_t snapshotIndex, int32_t valueIndex, float value)
{
    if (m_Constant == nullptr || snapshotIndex < 0 || uint32_t(snapshotIndex) >= m_Constant->snapshotCount)
        return false;
    SnapshotConstant& snapshot = m_Constant->snapshots[uint32_t(snapshotIndex)];
    if (valueIndex < 0 || uint32_t(valueIndex) >= snapshot.valueCount)
        return false;
    snapshot.values[uint32_t(valueIndex)] = value;
    return true;
}

bool AudioMixer::EnsureConstant()
{
    if (m_Constant != nullptr)
        return true;
    m_Constant = BuildConstant();
    if (m_Constant == nullptr)
        return false;
    m_ConstantAllocator = &m_ConstantHeap;
    return true;
}

// Works out afresh which groups are silent. As soon as one group is soloed, mute flags no longer
// count and a group stays open only if it or an ancestor is soloed. With Music soloed beside SFX,
// Music and the groups below it stay open and SFX is muted. Without a solo, a group is muted when
// it or an ancestor is.
void AudioMixer::UpdateMuteSolo()
{
    if (m_Runtime == nullptr)
        return;
    const AudioMixerConstant& c = *m_Constant;
    bool anySolo = false;
    for (uint32_t g = 0; g < c.groupCount; ++g)
        anySolo = anySolo || c.groups[g].solo != 0;
    // A group takes the flags of its ancestors; the groups may be stored in any order,
    // and a constant with a runtime has no cycles, so each walk up ends at the master.
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        bool soloed = false, muted = false;
        for (int32_t at = int32_t(g); at >= 0; at = c.groups[uint32_t(at)].parentConstantIndex)
        {
            soloed = soloed || c.groups[uint32_t(at)].solo != 0;
            muted = muted || c.groups[uint32_t(at)].mute != 0;
        }
        SetMixerGroupMuted(c, m_Runtime, int32_t(g), anySolo ? !soloed : muted);
    }
    // The mixer this one plays into renews its routing first, then this one. A mixer whose output
    // is itself is left out and goes through the single call below.
    if (AudioMixer* output = OwningMixer(m_OutputGroup); output != nullptr && output != this)
        output->UpdateRouting();
    UpdateRouting();
}

// Matches by the CRC32 of the name, not by object. A null snapshot gives index 0 silently and an
// unknown name gives 0 with an error logged, so callers get index 0 rather than a failure.
int32_t AudioMixer::GetSnapshotIndex(const AudioMixerSnapshot* snapshot) const
{
    if (m_Constant == nullptr || snapshot == nullptr)
        return 0;
    const uint32_t hash = NameHash(snapshot->GetName());
    for (uint32_t s = 0; s < m_Constant->snapshotCount; ++s)
    {
        if (m_Constant->snapshots[s].nameHash == hash)
            return int32_t(s);
    }
    AudioMixerLog(FormatString("Snapshot name does not exist: %s", snapshot->GetName()), kAudioMixerLogError, GetInstanceID());
    return 0;
}

int32_t AudioMixer::GetStartSnapshotIndex() const
{
    return GetSnapshotIndex(AudioMixerResolve<AudioMixerSnapshot>(m_StartSnapshot));
}

void AudioMixer::TransitionToSnapshot(const AudioMixerSnapshot* snapshot, float timeToReach)
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    // Asked for timed transitions and for SetFloat. TransitionToSnapshotImmediate does not ask, so
    // ResetToStartSnapshot gets through whatever the answer is.
    if (!CanDriveValues())
        return;
    TransitionToMixerSnapshot(m_Runtime, GetSnapshotIndex(snapshot), timeToReach);
    OnSnapshotTransitioned(snapshot, timeToReach);
}

void AudioMixer::TransitionToSnapshotImmediate(const AudioMixerSnapshot* snapshot)
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    TransitionToMixerSnapshot(m_Runtime, GetSnapshotIndex(snapshot), 0.0f);
    OnSnapshotTransitioned(snapshot, 0.0f);
}

// Blends several snapshots by weight. All names are resolved before the runtime is touched, so one
// unknown name leaves the mix as it was, whereas the single transition falls back to index 0. An
// id without an object is looked up under an empty name, and a negative count is taken as 0. Both
// arrays must hold count entries.
void AudioMixer::TransitionToSnapshots(const int32_t* snapshotInstanceIDs, const float* weights, int32_t count, float timeToReach)
{
    if (AudioDisabled())
        return;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    if (!CanDriveValues())
        return;
    dynamic_array<int32_t> indices(kMemDynamicArray);
    indices.resize_uninitialized(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < indices.size(); ++i)
    {
        const AudioMixerSnapshot* snapshot = AudioMixerResolve<AudioMixerSnapshot>(snapshotInstanceIDs[i]);
        const char* name = snapshot != nullptr ? snapshot->GetName() : "";
        indices[i] = FindMixerSnapshotIndex(*m_Constant, name);
        if (indices[i] < 0)
        {
            AudioMixerLog(FormatString("Snapshot name does not exist: %s", name), kAudioMixerLogError, GetInstanceID());
            return;
        }
    }
    TransitionToMixerSnapshotBlend(*m_Constant, m_Runtime, indices.data(), weights, int32_t(indices.size()), timeToReach);
}

// Searches the snapshot objects by exact name and answers an instance id, not an index into the
// constant; 0 means not found. Entries that no longer resolve are skipped, and name must not be
// null.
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

void AudioMixer::ClearExposedValues()
{
    if (m_Runtime != nullptr)
        ClearExposedParameters(*m_Constant, m_Runtime);
}

// Drops the exposed values first, then jumps to the start snapshot. The update with zero time
// follows at once, so the runtime does not wait for the next regular one.
void AudioMixer::ResetToStartSnapshot()
{
    if (m_Runtime != nullptr)
        ClearExposedValues();
    TransitionToSnapshotImmediate(AudioMixerResolve<AudioMixerSnapshot>(m_StartSnapshot));
    Update(0.0f);
}

// Shared lookup of the exposed value calls, which may build the runtime. It answers -1 when audio
// is off, when there is no runtime or when the name is unknown; the last logs just a warning.
int32_t AudioMixer::ExposedParameterIndex(const char* name)
{
    if (AudioDisabled())
        return -1;
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return -1;
    }
    const int32_t index = FindExposedParameterIndex(*m_Constant, name);
    if (index < 0)
        AudioMixerLog(FormatString("Exposed name does not exist: %s", name), kAudioMixerLogWarning, GetInstanceID());
    return index;
}

bool AudioMixer::SetFloat(const char* name, float value)
{
    if (!CanDriveValues())
        return false;
    const int32_t index = ExposedParameterIndex(name);
    if (index < 0)
        return false;
    SetExposedParameter(m_Runtime, index, value);
    return true;
}

// Unlike SetFloat this does not ask CanDriveValues, so an exposed value can be given up even while
// setting one is refused.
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
    // Negative infinity marks a parameter without a value to report. It has then already been
    // stored in value, whereas an unknown name leaves value as it was.
    return value != -std::numeric_limits<float>::infinity();
}

// Works in two steps: the constant turns subPath into group GUIDs, then the tree of group objects
// turns those into instance ids. The result is emptied first, so it holds nothing old when no
// runtime can be had.
void AudioMixer::FindMatchingGroups(const char* subPath, std::vector<int32_t>& groups)
{
    groups.clear();
    groups.shrink_to_fit();
    if (!EnsureRuntime())
        return;
    std::vector<GUID> found;
    FindMatchingMixerGroups(*m_Constant, subPath, found);
    AudioMixerGroup::CollectMatchingGroups(AudioMixerResolve<AudioMixerGroup>(m_MasterGroup), found, groups);
}

// Links both ways by instance id, so the snapshot must already have one. The first snapshot added
// becomes the start snapshot. A constant that already exists is not changed here, nor is it in
// AddGroup.
void AudioMixer::AddSnapshot(AudioMixerSnapshot* snapshot)
{
    snapshot->m_AudioMixer.instanceID = GetInstanceID();
    m_Snapshots.push_back(snapshot->GetInstanceID());
    if (m_StartSnapshot == 0)
        m_StartSnapshot = snapshot->GetInstanceID();
}

// The first group added without a parent becomes the master; a later one without a parent is put
// below the master. Adding Master, then Music with no parent, makes Music a child of Master.
void AudioMixer::AddGroup(AudioMixerGroup* group, AudioMixerGroup* parent)
{
    group->m_AudioMixer = GetInstanceID();
    if (parent == nullptr && m_MasterGroup == 0)
    {
        m_MasterGroup = group->GetInstanceID();
        return;
    }
    if (parent == nullptr)
        parent = AudioMixerResolve<AudioMixerGroup>(m_MasterGroup);
    if (parent != nullptr)
        parent->m_Children.push_back(group->GetInstanceID());
}

namespace
{
    constexpr const char* kAudioMixerSourcePath = "Modules/Audio/Public/AudioMixer";

    void ReportMixerFMODError(FMOD_RESULT result, int32_t line, const char* callText)
    {
        AudioMixerLog(FormatString("%s(%d) : Error executing %s (%s)", kAudioMixerSourcePath, line, callText, FMOD_ErrorString(result)),
            kAudioMixerLogError, 0);
    }

    void ReleaseSinkDSP(AudioMixer::MixerGroupSink& sink)
    {
        if (sink.m_DSP == nullptr)
            return;
        if (const FMOD_RESULT result = sink.m_DSP->release(); result != FMOD_OK)
            ReportMixerFMODError(result, __LINE__, "sink->m_DSP->release()");
        // Cleared even when the release reports an error, so the same unit is not released twice.
        sink.m_DSP = nullptr;
    }
}

// Runs on the mixer thread and adds each block to the sink's buffer until it is full. With 3584 of
// 4096 floats written, a block of 1024 stereo frames (2048 floats) stores its first 512. The rest
// is not recorded but still goes on to the output.
int32_t MixerGroupSinkProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels)
{
    (void)outputChannels;
    AudioMixer::MixerGroupSink& sink = *static_cast<AudioMixer::MixerGroupSink*>(state->effectData);
    const uint32_t n = length * uint32_t(inputChannels > 0 ? inputChannels : 0);
    // The recording comes before the output is written: input and output may be the same memory,
    // and silencing it first would record silence.
    if (sink.buffer != nullptr && sink.written < sink.capacity)
    {
        const uint32_t copied = std::min(n, sink.capacity - sink.written);
        std::memcpy(sink.buffer + sink.written, input, size_t(copied) * sizeof(float));
        sink.written += copied;
    }
    if (sink.excludeFromMix)
        std::memset(output, 0, size_t(n) * sizeof(float));
    else if (output != input)
        std::memcpy(output, input, size_t(n) * sizeof(float));
    return 0;
}

// Keeps one sink per group: a second call for the same group swaps the buffer and starts again
// from 0. The buffer stays the caller's, its capacity counts floats, and it must live until it is
// cleared or replaced. A new sink gets its unit in ProcessSinks, not here.
bool AudioMixer::AddSink(AudioMixerGroup* group, float* buffer, uint32_t capacity, bool excludeFromMix)
{
    for (MixerGroupSink* sink : m_Sinks)
    {
        if (sink->group == group)
        {
            sink->buffer = buffer;
            sink->capacity = capacity;
            sink->excludeFromMix = excludeFromMix;
            sink->written = 0;
            return true;
        }
    }
    // Each record has a block of its own because its unit keeps a pointer to it; records held by
    // value in the vector would move when it grows.
    void* memory = MallocWithLabel(sizeof(MixerGroupSink), 16, kMemAudio, 0, __FILE__, __LINE__);
    m_Sinks.push_back(new (memory) MixerGroupSink{group, buffer, capacity, 0, nullptr, excludeFromMix});
    return true;
}

// Brings the kit units in line with the sink list: sinks without a buffer are removed, and new
// ones get a unit on their group's channel group.
void AudioMixer::ProcessSinks()
{
    if (!EnsureRuntime())
    {
        ReportNotInitialized();
        return;
    }
    for (size_t i = 0; i < m_Sinks.size();)
    {
        MixerGroupSink* sink = m_Sinks[i];
        if (sink->buffer == nullptr)
        {
            // Not renewed since the last render: its unit goes, then the record (the
            // unit read it until then); the last sink takes its place in the list, gets
            // its unit below if it has none, and has its buffer looked at with the next
            // render.
            ReleaseSinkDSP(*sink);
            FreeWithLabel(sink, kMemAudio);
            m_Sinks[i] = m_Sinks.back();
            m_Sinks.pop_back();
            // The removed sink was the last in the list, so no other moved into its place.
            if (i == m_Sinks.size())
                break;
            sink = m_Sinks[i];
        }
        if (sink->m_DSP == nullptr)
        {
            AudioEffectDefinition definition{};
            definition.structSize = 136;
            definition.parameterStructSize = 64;
            std::strcpy(definition.name, "Mixer");
            definition.process = MixerGroupSinkProcess;
            // The handle and its definition can be locals, since CreateDSP copies the definition
            // into the unit's record. The sink goes along as effectData, which is where
            // MixerGroupSinkProcess finds it.
            const AudioEffectHandle handle(definition);
            sink->m_DSP = AudioEffectHandle::CreateDSP(handle, m_RuntimeSystem, sink, nullptr, nullptr, nullptr);
            FMOD::ChannelGroup* outputGroup = sink->group != nullptr ? GetGroupChannelGroup(sink->group->m_GroupID) : nullptr;
            if (sink->m_DSP != nullptr && outputGroup != nullptr)
            {
                if (const FMOD_RESULT result = outputGroup->addDSP(sink->m_DSP, nullptr); result != FMOD_OK)
                    ReportMixerFMODError(result, __LINE__, "outputGroup->addDSP(sink->m_DSP, NULL)");
            }
        }
        ++i;
    }
}

// Releases each unit before freeing its record, because the unit's process step reads the record
// for as long as the unit exists.
void AudioMixer::ReleaseSinks()
{
    for (MixerGroupSink* sink : m_Sinks)
    {
        ReleaseSinkDSP(*sink);
        FreeWithLabel(sink, kMemAudio);
    }
    m_Sinks.clear();
    m_Sinks.shrink_to_fit();
}

// Marks every sink as not renewed. Those that AddSink does not give a buffer again are dropped by
// a later ProcessSinks, so a recorder has to renew its sinks for each render.
void AudioMixer::ClearSinkBuffers()
{
    for (MixerGroupSink* sink : m_Sinks)
        sink->buffer = nullptr;
}

AudioMixerGroup::AudioMixerGroup(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}

AudioMixerGroup::~AudioMixerGroup() = default;

void AudioMixerGroup::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    // Makes a new id just for a group created afresh; a loaded group must keep its stored one, by
    // which the constant finds it.
    if ((mode & kAwakeComponentCreation) != 0)
        GenerateGUID(m_GroupID);
}

// Follows the same pattern as the mixer: references go through temporaries and are copied back
// when read or remapped. The group's GUID is plain data, so it is transferred directly.
template<class TransferFunction>
void AudioMixerGroup::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    using GroupReference = ReferenceByID<kAudioMixerGroupReferenceTypeString>;
    ReferenceByID<kAudioMixerReferenceTypeString> mixer{m_AudioMixer};
    transfer.Transfer(mixer, "m_AudioMixer");
    transfer.Transfer(m_GroupID, "m_GroupID");
    std::vector<GroupReference> children;
    if constexpr (!TransferFunction::IsReading())
    {
        children.reserve(m_Children.size());
        for (int32_t id : m_Children)
            children.push_back(GroupReference{id});
    }
    transfer.Transfer(children, "m_Children");
    transfer.Align();
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        m_AudioMixer = mixer.instanceID;
        m_Children.clear();
        for (const GroupReference& child : children)
            m_Children.push_back(child.instanceID);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioMixerGroup)

QUARN_INSTANTIATE_TRANSFERS(AudioMixerGroup);

// Does not run Awake, which in creation mode would put a new GUID in place of the given one. With
// a null mixer the group belongs to none, and parent is then ignored.
AudioMixerGroup* AudioMixerGroup::Create(const char* name, AudioMixer* mixer, const GUID& groupID, AudioMixerGroup* parent)
{
    AudioMixerGroup* group = AudioMixerCreateObject<AudioMixerGroup>(name);
    if (group == nullptr)
        return nullptr;
    group->m_GroupID = groupID;
    if (mixer != nullptr)
        mixer->AddGroup(group, parent);
    return group;
}

AudioMixer* AudioMixerGroup::GetAudioMixer() const
{
    return AudioMixerResolve<AudioMixer>(m_AudioMixer);
}

// May build the mixer's runtime as a side effect, and answers null for a group without a mixer.
FMOD::ChannelGroup* AudioMixerGroup::GetChannelGroup() const
{
    AudioMixer* mixer = GetAudioMixer();
    return mixer != nullptr ? mixer->GetGroupChannelGroup(m_GroupID) : nullptr;
}

bool AudioMixerGroup::AddSink(float* buffer, uint32_t capacity, bool excludeFromMix)
{
    // A group whose mixer is gone has nowhere to record from.
    AudioMixer* mixer = GetAudioMixer();
    return mixer != nullptr && mixer->AddSink(this, buffer, capacity, excludeFromMix);
}

// Answers instance ids in the order of the tree, not in the order of guids. Children that no
// longer resolve are skipped, and a null root gives nothing.
void AudioMixerGroup::CollectMatchingGroups(const AudioMixerGroup* root, const std::vector<GUID>& guids, std::vector<int32_t>& out)
{
    // Depth first, each group before its children; a group met again (a stored tree
    // that loops) is not searched twice.
    std::vector<const AudioMixerGroup*> stack;
    std::vector<const void*> seen;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty())
    {
        const AudioMixerGroup* group = stack.back();
        stack.pop_back();
        if (Contains(seen, group))
            continue;
        seen.push_back(group);
        for (const GUID& guid : guids)
        {
            if (guid == group->m_GroupID)
                out.push_back(group->GetInstanceID());
        }
        // Pushed from last to first because the stack hands back the newest entry first: children
        // A and B go on as B, A and come off as A, B.
        for (size_t i = group->m_Children.size(); i-- > 0;)
        {
            if (const AudioMixerGroup* child = AudioMixerResolve<AudioMixerGroup>(group->m_Children[i]))
                stack.push_back(child);
        }
    }
}

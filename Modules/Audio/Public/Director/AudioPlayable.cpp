/*
 * Maps a playable graph onto the kit's tree of channel groups. TraverseAudioPlayables walks the
 * graph depth first, handing down weights, play state and the nearest audio parent, and the visit
 * functions do one stage each: connect groups, refresh their contents, resolve connections, apply
 * weights, update, detach and release. A playable owns a group when its parent mixes several
 * inputs and otherwise shares the group above it. Groups are muted while they are rearranged and
 * opened again once weights are applied.
 */
#include "Modules/Audio/Public/Director/AudioPlayable.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioPlayableTraversal.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
    const char kAudioPlayablePath[] = "Modules/Audio/Public/Director/AudioPlayable";
    const char kAudioPlayableWalkPath[] = "Modules/Audio/Public/Director/AudioPlayableTraversal";

#define QUARN_AUDIO_PLAYABLE_CALL(call) ReportKitError(kAudioPlayablePath, __LINE__, #call, (call))
// A call through a handle that may be missing: the kit's invalid-handle error then.
#define QUARN_AUDIO_PLAYABLE_CALL_ON(valid, call) ReportKitError(kAudioPlayablePath, __LINE__, #call, (valid) ? (call) : FMOD_ERR_INVALID_HANDLE)
#define QUARN_AUDIO_WALK_CALL(call) ReportKitError(kAudioPlayableWalkPath, __LINE__, #call, (call))
// A call through a handle that may be missing: the kit's invalid-handle error then.
#define QUARN_AUDIO_WALK_CALL_ON(valid, call) ReportKitError(kAudioPlayableWalkPath, __LINE__, #call, (valid) ? (call) : FMOD_ERR_INVALID_HANDLE)

    FMOD::System* AudioPlayableSystemIfAny()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr ? manager->GetFMODSystem() : nullptr;
    }
}

// Sets the level on the connection that leaves the group's head unit, so the group's own volume
// setting is not touched. Each handle is tested before use: a null group yields three reports and
// changes nothing.
void SetChannelGroupOutputMix(FMOD::ChannelGroup* group, float mix)
{
    FMOD::DSP* headDSP = nullptr;
    FMOD::DSPConnection* outputConnection = nullptr;
    QUARN_AUDIO_PLAYABLE_CALL_ON(group != nullptr, group->getDSPHead(&headDSP));
    QUARN_AUDIO_PLAYABLE_CALL_ON(headDSP != nullptr, headDSP->getOutput(0, NULL, &outputConnection));
    QUARN_AUDIO_PLAYABLE_CALL_ON(outputConnection != nullptr, outputConnection->setMix(mix));
}

// The kind is what TraverseAudioPlayables tests before treating a node as an AudioPlayable, so the
// casts in the visit functions depend on it.
AudioPlayable::AudioPlayable() : Playable(kPlayableKindAudio) {}

AudioPlayable::~AudioPlayable() = default;

const void* AudioPlayable::GetScriptingClass() const
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    return scripting::FindClassInAssembly("QuarnEngine.CoreModule.dll", "QuarnEngine.Playables", "Playable");
}

bool AudioPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // The qualified call avoids the virtual one, which would give a derived playable's class
    // instead of the general one.
    return managedClass != nullptr && (managedClass == AudioPlayable::GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

void AudioPlayable::Cleanup()
{
    // A shared group is used by others as well, so it is just forgotten here, not released.
    if (m_ChannelGroup != nullptr && m_OwnsChannelGroup && GetAudioManagerIfExists() != nullptr)
        QUARN_AUDIO_PLAYABLE_CALL(m_ChannelGroup->release());
    m_ChannelGroup = nullptr;
    m_OwnsChannelGroup = false;
    m_MixesInputs = false;
    Playable::Cleanup();
}

bool AudioPlayable::DisconnectOutput(int32_t port)
{
    const bool disconnected = Playable::DisconnectOutput(port);
    FMOD::System* system = AudioPlayableSystemIfAny();
    // The group and its ownership are noted before the walk, which may clear both fields. Muting
    // comes first so that taking the subtree apart is not heard.
    FMOD::ChannelGroup* saved = m_ChannelGroup;
    const bool shared = !m_OwnsChannelGroup;
    if (saved != nullptr)
        SetChannelGroupOutputMix(saved, 0.0f);
    AudioPlayableTraversalData root;
    root.fmodSystem = system;
    root.playable = this;
    TraverseAudioPlayables(kReleaseWalkVisitor, root);
    // A shared group belongs to an ancestor that stays connected.
    if (saved != nullptr && shared)
        SetChannelGroupOutputMix(saved, 1.0f);
    return disconnected;
}

void AudioPlayable::MuteChannelGroupOutput()
{
    if (m_ChannelGroup != nullptr)
        SetChannelGroupOutputMix(m_ChannelGroup, 0.0f);
}

void AudioPlayable::RequestChannelGroupRefresh()
{
    // The mark is kept in the group's user data, not in the playable, so all playables sharing the
    // group can find it in RefreshChannelGroupVisit.
    ReportKitError(kAudioPlayablePath, __LINE__, "m_ChannelGroup->setUserData(CHANNELGROUP_REFRESH_REQUIRED)",
        m_ChannelGroup != nullptr ? m_ChannelGroup->setUserData(reinterpret_cast<void*>(CHANNELGROUP_REFRESH_REQUIRED)) : FMOD_ERR_INVALID_HANDLE);
}

// Visits a node before and after its inputs, calling the visitor for audio nodes alone; other
// nodes are passed through and just shape the data. A port of -1 follows all inputs, a port from 0
// up follows the input of that number if it exists, and any other value follows none.
void TraverseAudioPlayables(const AudioPlayableVisitor& visitor, AudioPlayableTraversalData& data)
{
    Playable* node = data.playable;
    if (node == nullptr)
        return;
    const bool audio = node->GetKind() == kPlayableKindAudio;
    if (audio && visitor.preVisit != nullptr)
        visitor.preVisit(data);
    const int32_t n = node->GetInputCount();
    const bool many = n > 1;
    int32_t first = 0, last = n;
    if (data.port >= 0)
    {
        first = data.port < n ? data.port : n;
        last = data.port < n ? data.port + 1 : n;
    }
    else if (data.port != -1)
    {
        first = last = n;
    }
    for (int32_t i = first; i < last; ++i)
    {
        const PortEntry& input = node->GetInput(i);
        // Each input gets its own copy, so what is worked out for one branch does not leak into
        // the next.
        AudioPlayableTraversalData child = data;
        child.playable = input.peer;
        if (audio)
        {
            // Below an audio node the weight starts afresh, because that node's own weight is
            // applied at its own level.
            child.parent = static_cast<AudioPlayable*>(node);
            child.weight = input.weight;
            child.mixed = many;
        }
        else
        {
            // A non-audio node has no group to carry its weight, so it is multiplied into the
            // child's: 0.5 above and 0.4 here give 0.2. Mixing anywhere between two audio nodes
            // counts as mixing for the lower one.
            child.weight = data.weight * input.weight;
            child.mixed = many || data.mixed;
        }
        // The chain weight runs on through single inputs and restarts at a node with several: 0.5
        // at a mixer input, then 0.8 through a single input, gives 0.4.
        child.chainWeight = many ? child.weight : data.chainWeight * input.weight;
        // One node that is not playing, or an empty input, makes this false for the whole branch
        // below.
        child.allPlaying = data.allPlaying && input.peer != nullptr && input.peer->GetPlayState() == kPlayablePlaying;
        // A source with several output ports passes through: only its input of the
        // output port that feeds this node is followed.
        child.port = -1;
        if (input.peer != nullptr && input.peer->GetOutputCount() > 1)
        {
            for (int32_t k = 0; k < input.peer->GetOutputCount(); ++k)
            {
                if (input.peer->GetOutput(k).peer == node)
                    child.port = k;
            }
        }
        // An empty input ends at the null test at the top of the call.
        TraverseAudioPlayables(visitor, child);
    }
    if (audio && visitor.postVisit != nullptr)
        visitor.postVisit(data);
}

// Picks the group that curr should feed, then handles four cases by whether curr owns a group and
// whether its parent mixes. The target is read from the parent's m_ChannelGroup, so the parent has
// to be connected before its inputs.
void ConnectChannelGroupsVisit(AudioPlayableTraversalData& data)
{
    AudioPlayable* curr = static_cast<AudioPlayable*>(data.playable);
    // 1.
    FMOD::ChannelGroup* targetChannelGroup = nullptr;
    if (data.parent != nullptr && data.parent->m_ChannelGroup != nullptr)
        targetChannelGroup = data.parent->m_ChannelGroup;
    else
    {
        if (data.targetSource != nullptr)
        {
            data.targetSource->SetupGroups();
            targetChannelGroup = data.targetSource->m_dryGroup;
        }
        if (targetChannelGroup == nullptr)
        {
            AudioManager* manager = GetAudioManagerIfExists();
            targetChannelGroup = manager != nullptr ? manager->GetChannelGroupNoFXUseVolume() : nullptr;
        }
    }
    // 2.
    if (data.parent != nullptr)
        data.parent->m_MixesInputs = data.mixed;
    // 3.
    if (!curr->m_OwnsChannelGroup && data.mixed)
    {
        // The group shared until now is silenced before it is swapped for a new one, which lets
        // this input be weighted apart from its siblings.
        curr->MuteChannelGroupOutput();
        FMOD::ChannelGroup* newGroup = nullptr;
        QUARN_AUDIO_WALK_CALL_ON(data.fmodSystem != nullptr, data.fmodSystem->createChannelGroup("AudioPlayable Group", &newGroup));
        QUARN_AUDIO_WALK_CALL_ON(targetChannelGroup != nullptr, targetChannelGroup->addGroup(newGroup));
        curr->m_OwnsChannelGroup = true;
        curr->m_ChannelGroup = newGroup;
        // The new group starts silent; ApplyWeightsVisit opens it after the weights are set, when
        // restoreMix asks for it.
        if (newGroup != nullptr)
            SetChannelGroupOutputMix(newGroup, 0.0f);
        curr->RequestChannelGroupRefresh();
    }
    else if (!curr->m_OwnsChannelGroup)
    {
        // Already sharing the right group, so no mute and no refresh are needed.
        if (curr->m_ChannelGroup == targetChannelGroup)
            return;
        curr->MuteChannelGroupOutput();
        curr->m_ChannelGroup = targetChannelGroup;
        if (targetChannelGroup != nullptr)
            SetChannelGroupOutputMix(targetChannelGroup, 0.0f);
        curr->RequestChannelGroupRefresh();
    }
    else if (!data.mixed)
    {
        if (curr->m_ChannelGroup != nullptr)
        {
            // The group is no longer needed but may still hold voices and units until the refresh
            // moves them. It is therefore silenced and handed to the caller's list rather than
            // released here.
            SetChannelGroupOutputMix(curr->m_ChannelGroup, 0.0f);
            if (data.retiredGroups != nullptr)
                data.retiredGroups->push_back(curr->m_ChannelGroup);
        }
        curr->m_ChannelGroup = targetChannelGroup;
        curr->m_OwnsChannelGroup = false;
        if (targetChannelGroup != nullptr)
            SetChannelGroupOutputMix(targetChannelGroup, 0.0f);
        curr->RequestChannelGroupRefresh();
    }
    else
    {
        // An owned group that stays is at most hung under another parent. Its contents move with
        // it, so no refresh is requested.
        FMOD::ChannelGroup* existingParent = nullptr;
        QUARN_AUDIO_WALK_CALL_ON(curr->m_ChannelGroup != nullptr, curr->m_ChannelGroup->getParentGroup(&existingParent));
        if (existingParent == targetChannelGroup)
            return;
        QUARN_AUDIO_WALK_CALL_ON(targetChannelGroup != nullptr, targetChannelGroup->addGroup(curr->m_ChannelGroup));
    }
}

void RefreshChannelGroupVisit(AudioPlayableTraversalData& data)
{
    AudioPlayable* curr = static_cast<AudioPlayable*>(data.playable);
    FMOD::ChannelGroup* group = curr->m_ChannelGroup;
    void* check = nullptr;
    QUARN_AUDIO_WALK_CALL_ON(group != nullptr, group->getUserData(&check));
    if (reinterpret_cast<uintptr_t>(check) != CHANNELGROUP_REFRESH_REQUIRED)
        return;
    curr->AttachToChannelGroup(data.fmodSystem);
    // Attaching changes the place in the network, so the old connection is dropped;
    // ResolveDSPConnectionVisit has to run before weights are applied.
    curr->ResetDSPConnection(data.fmodSystem);
    // A playable that shares the group leaves the mark standing for the others; the owner clears
    // it.
    if (curr->m_OwnsChannelGroup)
        ReportKitError(kAudioPlayableWalkPath, __LINE__, "group->setUserData(CHANNELGROUP_REFRESH_CLEARED)",
            group->setUserData(reinterpret_cast<void*>(CHANNELGROUP_REFRESH_CLEARED)));
}

void ResolveDSPConnectionVisit(AudioPlayableTraversalData& data)
{
    static_cast<AudioPlayable*>(data.playable)->ResolveDSPConnection(data.fmodSystem);
}

void ApplyWeightsVisit(AudioPlayableTraversalData& data)
{
    AudioPlayable* curr = static_cast<AudioPlayable*>(data.playable);
    // The weight reaches the voice or the mixer unit first, and the group is opened last, so it is
    // not heard at an outdated level.
    curr->ApplyInputWeight(data.weight);
    if (curr->m_MixesInputs)
    {
        // Here the group gets the product along the chain, not just the weight of the nearest
        // link.
        QUARN_AUDIO_WALK_CALL_ON(curr->m_ChannelGroup != nullptr, curr->m_ChannelGroup->setAudibilityFactor(data.chainWeight));
    }
    if (data.restoreMix && curr->m_OwnsChannelGroup)
        SetChannelGroupOutputMix(curr->m_ChannelGroup, 1.0f);
}

void UpdateAudioVisit(AudioPlayableTraversalData& data)
{
    static_cast<AudioPlayable*>(data.playable)->UpdateAudio(data.fmodSystem, data.targetSource, data.allPlaying, data.dspClock, data.sampleRate);
}

void DetachFromChannelGroupVisit(AudioPlayableTraversalData& data)
{
    static_cast<AudioPlayable*>(data.playable)->DetachFromChannelGroup(data.fmodSystem);
}

void ReleaseChannelGroupVisit(AudioPlayableTraversalData& data)
{
    AudioPlayable* curr = static_cast<AudioPlayable*>(data.playable);
    // Voices and units should have left through DetachFromChannelGroupVisit by now. Clearing the
    // fields makes the next connect visit start as for a new playable.
    if (curr->m_OwnsChannelGroup)
        QUARN_AUDIO_WALK_CALL_ON(curr->m_ChannelGroup != nullptr, curr->m_ChannelGroup->release());
    curr->m_ChannelGroup = nullptr;
    curr->m_OwnsChannelGroup = false;
    curr->m_MixesInputs = false;
}

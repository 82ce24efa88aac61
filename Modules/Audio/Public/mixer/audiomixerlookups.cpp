/*
 * Answers questions about an audio mixer by name or GUID: it turns them into indices in the
 * mixer's constant and uses those indices to read the runtime state's channel groups, meters and
 * effect units. The index functions scan linearly and return -1 when nothing matches; the
 * functions built on them turn that into an empty name, a null pointer, false or 0. One index
 * serves both the constant and the runtime arrays, so a state must be passed together with the
 * constant it was created from.
 */
#include "Modules/Audio/Public/mixer/audiomixerruntime.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/utilities/CRC32.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
    // Snapshot and parameter names are compared by this hash alone, because the constant stores
    // their hashes for lookup; the terminating zero is not hashed.
    uint32_t MixerLookupCRC(const char* name)
    {
        return CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
    }

    int32_t MixerLookupGUID(const GUID* guids, uint32_t count, const GUID& guid)
    {
        // A null array reads as empty whatever count says, so a constant without GUIDs gives -1.
        for (uint32_t i = 0; guids != nullptr && i < count; ++i)
        {
            if (guids[i] == guid)
                return int32_t(i);
        }
        return -1;
    }

    const char* MixerLookupGroupName(const AudioMixerConstant& c, uint32_t group)
    {
        const char* name = GetMixerPackedName(c.groupNameBuffer.Get(), c.groupNameBufferSize, group);
        return name != nullptr ? name : "";
    }

    // Walks the group tree depth first and adds a group before its children. Paths start with a
    // slash, so a group Music under a root Master is tested as /Master/Music. A match on Master
    // therefore also brings in the groups below it, because their paths contain it. The recursion
    // relies on the parent indices forming a tree.
    void MixerLookupMatch(const AudioMixerConstant& c, uint32_t group, const std::string& parentPath, const char* subPath, std::vector<GUID>& out)
    {
        const std::string path = parentPath + "/" + MixerLookupGroupName(c, group);
        if (path.find(subPath) != std::string::npos)
            out.push_back(c.groupGUIDs[group]);
        // Children are found by their parent index, in whatever order they are stored; group 0 is
        // the root, so the scan starts at 1.
        for (uint32_t child = 1; child < c.groupCount; ++child)
        {
            if (c.groups[child].parentConstantIndex == int32_t(group))
                MixerLookupMatch(c, child, path, subPath, out);
        }
    }

    // Turns a mean square into decibels: 0.25 has the root 0.5, which gives about -6.02. The floor
    // test also keeps the zero of a silent channel away from the logarithm.
    float MixerLookupLevel(float meanSquare, float floor)
    {
        const float root = std::sqrt(meanSquare);
        return root < floor ? -80.0f : 20.0f * std::log10(root);
    }
}

int32_t FindMixerSnapshotIndex(const AudioMixerConstant& c, const char* name)
{
    if (name == nullptr || c.snapshots.IsNull())
        return -1;
    const uint32_t hash = MixerLookupCRC(name);
    for (uint32_t i = 0; i < c.snapshotCount; ++i)
    {
        if (c.snapshots[i].nameHash == hash)
            return int32_t(i);
    }
    return -1;
}

bool IsValidMixerSnapshotIndex(const AudioMixerConstant& c, int32_t index)
{
    return index >= 0 && uint32_t(index) < c.snapshotCount;
}

int32_t FindExposedParameterIndex(const AudioMixerConstant& c, const char* name)
{
    if (name == nullptr || c.exposedParameterNames.IsNull())
        return -1;
    const uint32_t hash = MixerLookupCRC(name);
    for (uint32_t i = 0; i < c.exposedParameterCount; ++i)
    {
        if (c.exposedParameterNames[i] == hash)
            return int32_t(i);
    }
    return -1;
}

int32_t FindMixerGroupIndex(const AudioMixerConstant& c, const GUID& guid)
{
    return MixerLookupGUID(c.groupGUIDs.Get(), c.groupGUIDCount, guid);
}

int32_t FindMixerEffectIndex(const AudioMixerConstant& c, const GUID& guid)
{
    return MixerLookupGUID(c.effectGUIDs.Get(), c.effectGUIDCount, guid);
}

const char* GetMixerGroupName(const AudioMixerConstant& c, const GUID& guid)
{
    const int32_t group = FindMixerGroupIndex(c, guid);
    return group < 0 ? "" : MixerLookupGroupName(c, uint32_t(group));
}

// Joins the names from the group up to the root, each followed by a slash: Music under Master
// gives Music/Master/. An unknown GUID gives an empty path.
EngineString GetMixerGroupPath(const AudioMixerConstant& c, const GUID& guid)
{
    EngineString path;
    int32_t group = FindMixerGroupIndex(c, guid);
    // Parents come before their children in a valid constant, so the walk ends.
    for (uint32_t steps = 0; group >= 0 && steps <= c.groupCount; ++steps)
    {
        path.append(MixerLookupGroupName(c, uint32_t(group)));
        path += '/';
        group = c.groups[uint32_t(group)].parentConstantIndex;
    }
    return path;
}

void FindMatchingMixerGroups(const AudioMixerConstant& c, const char* subPath, std::vector<GUID>& groups)
{
    groups.clear();
    if (c.groupCount == 0 || c.groupGUIDs.IsNull())
        return;
    // An empty search text is found in each path, so a null subPath lists the whole tree.
    MixerLookupMatch(c, 0, std::string(), subPath != nullptr ? subPath : "", groups);
}

FMOD::ChannelGroup* GetMixerGroupChannelGroup(const AudioMixerConstant& c, AudioMixerRuntimeState* state, const GUID& guid)
{
    const int32_t group = FindMixerGroupIndex(c, guid);
    if (state == nullptr || group < 0)
        return nullptr;
    // While a group is flagged as muted, callers are handed the shared mute group in place of the
    // group's own channel group.
    return state->mutedFlags[group] != 0 ? state->muteGroup : state->channelGroups[group];
}

// Needs room for 18 floats in levels: 0 to 7 per channel and 8 the loudest, then 9 to 16 and 17
// the held values of the same. Returns the speaker mode's channel count, or 0 with levels
// untouched when the state, group or array is missing.
int32_t GetMixerGroupLevels(const AudioMixerConstant& c, AudioMixerRuntimeState* state, const GUID& guid, bool effectFader, float* levels)
{
    const int32_t group = FindMixerGroupIndex(c, guid);
    if (state == nullptr || group < 0 || levels == nullptr)
        return 0;
    static const float kFloor = std::pow(10.0f, -80.0f / 20.0f);
    const MixerFaderMeterState& effectRecord = state->effectFaders[group];
    const MixerFaderMeterState& record =
        effectFader && (effectRecord.flags & MixerFaderMeterState::kApplyGain) != 0 ? effectRecord : state->groupFaders[group];
    AudioManager* manager = GetAudioManagerIfExists();
    const int32_t channels = manager != nullptr ? manager->GetSpeakerModeChannelCount() : 0;
    FMOD::DSP* head = nullptr;
    bool active = false;
    if (state->channelGroups[0] == nullptr || state->channelGroups[0]->getDSPHead(&head) != FMOD_OK || head == nullptr ||
        head->getActive(&active) != FMOD_OK || !active)
    {
        // With an inactive head the mixer is not being processed and the records would only repeat
        // old levels, so silence is reported.
        for (int i = 0; i < 18; ++i)
            levels[i] = -80.0f;
        return channels;
    }
    // Each value is read atomically but on its own, so one result may combine values from
    // different moments.
    auto load = [](const float& field) { return std::atomic_ref<float>(const_cast<float&>(field)).load(std::memory_order_relaxed); };
    for (int i = 0; i < 8; ++i)
    {
        levels[i] = MixerLookupLevel(load(record.channels[i].meanSquare), kFloor);
        levels[9 + i] = MixerLookupLevel(load(record.channels[i].heldMeanSquare), kFloor);
    }
    levels[8] = MixerLookupLevel(load(record.loudestMeanSquare), kFloor);
    levels[17] = MixerLookupLevel(load(record.loudestHeldMeanSquare), kFloor);
    return channels;
}

bool GetMixerEffectFloatBuffer(const AudioMixerConstant& c, AudioMixerRuntimeState* state, const GUID& guid, const char* name, float* buffer,
    int32_t count)
{
    const int32_t effect = FindMixerEffectIndex(c, guid);
    if (state == nullptr || effect < 0)
        return false;
    AudioEffectState* unit = GetAudioEffectState(state->effects[effect].dsp);
    if (unit == nullptr || unit->definition->getFloatBuffer == nullptr)
        return false;
    // The effect's callback reports success as 0.
    return unit->definition->getFloatBuffer(unit, name, buffer, count) == 0;
}

float GetMixerEffectUnitStatistic(const AudioMixerConstant& c, AudioMixerRuntimeState* state, const GUID& guid)
{
    const int32_t effect = FindMixerEffectIndex(c, guid);
    if (state == nullptr || effect < 0 || state->effects[effect].dsp == nullptr)
        return 0.0f;
    unsigned short share = 0;
    if (state->effects[effect].dsp->getMixShare(&share) != FMOD_OK)
        return 0.0f;
    return float(share);
}

/*
 * Turns plain lists of groups, effects, snapshots and exposed parameters into one
 * AudioMixerConstant whose arrays are separate blocks from the caller's allocator. Parameters have
 * no list of their own: a parameter is a position in each snapshot's values, so adding one extends
 * all snapshots together. Build only reads the lists and translates them as they are, without
 * validating, which lets tests produce broken constants on purpose. The counting allocator then
 * shows whether each block was returned.
 */
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"

#include "Runtime/utilities/CRC32.h"

#include <cstdlib>
#include <cstring>

void* CountingMixerAllocator::Allocate(size_t size, size_t alignment)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 take (20 + 15) / 16 * 16 = 32. m_Requested still adds the 20.
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory != nullptr)
    {
        ++m_Live;
        m_Requested += size;
    }
    return memory;
}

void CountingMixerAllocator::Deallocate(void* pointer)
{
    // Allocate does not count a null result, so a null must not lower the live count either.
    if (pointer == nullptr)
        return;
    --m_Live;
    std::free(pointer);
}

namespace
{
    template <typename T>
    T* MixerBuilderCopy(RuntimeAllocator& allocator, const T* from, size_t count)
    {
        // An empty list becomes a null pointer and no block, so it adds nothing to the allocator's
        // live count.
        if (count == 0)
            return nullptr;
        T* to = static_cast<T*>(allocator.Allocate(sizeof(T) * count, 16));
        // The copy is bytewise, so T must be trivially copyable.
        std::memcpy(static_cast<void*>(to), from, sizeof(T) * count);
        return to;
    }

    template <typename T>
    T* MixerBuilderZeroed(RuntimeAllocator& allocator, size_t count)
    {
        if (count == 0)
            return nullptr;
        T* to = static_cast<T*>(allocator.Allocate(sizeof(T) * count, 16));
        // Fields that Build does not assign stay zero or null.
        std::memset(static_cast<void*>(to), 0, sizeof(T) * count);
        return to;
    }

    // Packs the names one after another, each with its own terminator: "Master" and "Music" give 7
    // + 6 = 13 bytes. The size goes out through the reference, and an empty list gives size 0 and
    // null.
    char* MixerBuilderNames(RuntimeAllocator& allocator, const std::vector<std::string>& names, uint32_t& size)
    {
        std::string packed;
        for (const std::string& name : names)
            packed.append(name).push_back('\0');
        size = uint32_t(packed.size());
        return MixerBuilderCopy(allocator, packed.data(), packed.size());
    }

    uint32_t MixerBuilderCRC(const std::string& text)
    {
        // Hashes the characters without the terminator.
        return CRC32End(CRC32Update(CRC32Begin(), text.data(), text.size()));
    }

    // The kind keeps the tables apart (1 groups, 2 effects, 3 snapshots) and the index the
    // entries, so group 0 and effect 0 have different GUIDs. The same position gets the same GUID
    // in each build.
    GUID MixerBuilderGUID(uint32_t kind, uint32_t index)
    {
        GUID guid{};
        guid.data[0] = 0x51A7u;
        guid.data[1] = kind;
        guid.data[2] = index;
        guid.data[3] = 0x1234u + index;
        return guid;
    }
}

MixerConstantBuilder MixerConstantBuilder::WithMaster(size_t parameterCount)
{
    MixerConstantBuilder b;
    b.groups.push_back({"Master", -1, 0, 1});
    Snapshot snapshot{"Snapshot", std::vector<float>(parameterCount, 0.0f), {}, {}};
    // The master's pitch index is fixed at 1, which has a value only from two parameters on.
    if (parameterCount > 1)
        snapshot.values[1] = 1.0f;
    b.snapshots.push_back(snapshot);
    return b;
}

// The index is read off the first snapshot, so all snapshots must have the same length. A snapshot
// pushed by hand must already hold a value for each parameter added before it. Without snapshots
// the value is dropped and the answer is 0.
uint32_t MixerConstantBuilder::AddParameter(float value)
{
    for (Snapshot& snapshot : snapshots)
        snapshot.values.push_back(value);
    return uint32_t(snapshots.empty() ? 0 : snapshots[0].values.size() - 1);
}

// On a fresh WithMaster() the first group gets index 1 with volume 2 and pitch 3, the next one
// index 2 with 4 and 5. The parent is stored unchecked, so it may name a group that is added
// later.
uint32_t MixerConstantBuilder::AddGroup(const std::string& name, int32_t parent, float volume)
{
    const uint32_t volumeIndex = AddParameter(volume);
    const uint32_t pitchIndex = AddParameter(1.0f);
    groups.push_back({name, parent, volumeIndex, pitchIndex});
    return uint32_t(groups.size() - 1);
}

AudioMixerConstant* MixerConstantBuilder::Build(RuntimeAllocator& allocator) const
{
    AudioMixerConstant* c = MixerBuilderZeroed<AudioMixerConstant>(allocator, 1);
    c->groupCount = uint32_t(groups.size());
    GroupConstant* groupArray = MixerBuilderZeroed<GroupConstant>(allocator, groups.size());
    std::vector<std::string> groupNames;
    std::vector<GUID> groupGUIDs;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        const Group& g = groups[i];
        // Positional initialisation, which depends on the order of GroupConstant's fields.
        groupArray[i] = {g.parent, g.volumeIndex, g.pitchIndex, uint8_t(g.mute), uint8_t(g.solo), uint8_t(g.bypassEffects)};
        groupNames.push_back(g.name);
        groupGUIDs.push_back(MixerBuilderGUID(1, uint32_t(i)));
    }
    c->groups = groupArray;
    c->groupGUIDCount = c->groupCount;
    c->groupGUIDs = MixerBuilderCopy(allocator, groupGUIDs.data(), groupGUIDs.size());
    c->groupNameBuffer = MixerBuilderNames(allocator, groupNames, c->groupNameBufferSize);

    c->effectCount = uint32_t(effects.size());
    EffectConstant* effectArray = MixerBuilderZeroed<EffectConstant>(allocator, effects.size());
    std::vector<GUID> effectGUIDs;
    for (size_t i = 0; i < effects.size(); ++i)
    {
        const Effect& e = effects[i];
        EffectConstant& to = effectArray[i];
        to.type = e.type;
        to.groupConstantIndex = e.group;
        to.sendTargetEffectIndex = e.sendTarget;
        to.wetMixLevelIndex = e.wetMixLevelIndex;
        to.prevEffectIndex = e.prevEffectIndex;
        to.bypass = uint8_t(e.bypass);
        to.parameterIndexCount = uint32_t(e.parameterIndices.size());
        to.parameterIndices = MixerBuilderCopy(allocator, e.parameterIndices.data(), e.parameterIndices.size());
        effectGUIDs.push_back(MixerBuilderGUID(2, uint32_t(i)));
    }
    c->effects = effectArray;
    c->effectGUIDCount = c->effectCount;
    c->effectGUIDs = MixerBuilderCopy(allocator, effectGUIDs.data(), effectGUIDs.size());
    // Copied as stated and not derived from the effects, so a test can state too few or too many.
    c->numSideChainBuffers = numSideChainBuffers;

    c->snapshotCount = uint32_t(snapshots.size());
    SnapshotConstant* snapshotArray = MixerBuilderZeroed<SnapshotConstant>(allocator, snapshots.size());
    std::vector<std::string> snapshotNames;
    std::vector<GUID> snapshotGUIDs;
    for (size_t i = 0; i < snapshots.size(); ++i)
    {
        const Snapshot& s = snapshots[i];
        SnapshotConstant& to = snapshotArray[i];
        to.nameHash = MixerBuilderCRC(s.name);
        to.valueCount = uint32_t(s.values.size());
        to.values = MixerBuilderCopy(allocator, s.values.data(), s.values.size());
        // The shorter list decides, so neither copy reads past its source: three types with two
        // indices give two transitions.
        to.transitionCount = uint32_t(std::min(s.transitionTypes.size(), s.transitionIndices.size()));
        to.transitionTypes = MixerBuilderCopy(allocator, s.transitionTypes.data(), to.transitionCount);
        to.transitionIndexCount = to.transitionCount;
        to.transitionIndices = MixerBuilderCopy(allocator, s.transitionIndices.data(), to.transitionCount);
        snapshotNames.push_back(s.name);
        snapshotGUIDs.push_back(MixerBuilderGUID(3, uint32_t(i)));
    }
    c->snapshots = snapshotArray;
    c->snapshotGUIDCount = c->snapshotCount;
    c->snapshotGUIDs = MixerBuilderCopy(allocator, snapshotGUIDs.data(), snapshotGUIDs.size());
    c->snapshotNameBuffer = MixerBuilderNames(allocator, snapshotNames, c->snapshotNameBufferSize);
    c->pluginEffectNameBuffer = MixerBuilderNames(allocator, pluginNames, c->pluginEffectNameBufferSize);

    // Two parallel arrays: the hash at position i belongs to the parameter index at position i.
    std::vector<uint32_t> names, indices;
    for (const Exposed& e : exposed)
    {
        names.push_back(MixerBuilderCRC(e.name));
        indices.push_back(e.parameterIndex);
    }
    c->exposedParameterCount = c->exposedParameterIndexCount = uint32_t(exposed.size());
    c->exposedParameterNames = MixerBuilderCopy(allocator, names.data(), names.size());
    c->exposedParameterIndices = MixerBuilderCopy(allocator, indices.data(), indices.size());
    return c;
}

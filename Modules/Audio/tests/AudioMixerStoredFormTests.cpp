// The stored mixer: the AudioMixer asset and its compiled constant through the streamed
// and type-tree back ends, what a read does with a damaged constant, the groups'
// stored form and identity, and what stored references that loop do to the mixer
// chain (wake-up, routing, unloading, the group search).
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerConstantTransfer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/CRC32.h"

#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Nothing here records the new object for destruction. Each caller hands it to Keep or pushes
    // it on an object list, and TearDown destroys what is listed there.
    template<class T>
    T* Produce()
    {
        return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }

    // The stored layout of a mixer written field by field, with the constant's arrays
    // as plain vectors: counts the writer would never write (paired arrays of unequal
    // length) and outputs that loop can be stored with it.
    struct StoredMixer
    {
        using GroupReference = ReferenceByID<kAudioMixerGroupReferenceTypeString>;
        using SnapshotReference = ReferenceByID<kAudioMixerSnapshotReferenceTypeString>;
        EngineString name;
        GroupReference output, master;
        std::vector<SnapshotReference> snapshots;
        SnapshotReference start;
        float suspendThreshold = -80.0f;
        bool enableSuspend = true;
        int32_t updateMode = 0;
        // Groups and their GUIDs are separate vectors, each stored with its own count, so a test
        // can make the two lengths differ. The same holds for effects, snapshots, exposed
        // parameters and each snapshot's transitions.
        std::vector<GroupConstant> groups;
        std::vector<GUID> groupGUIDs;
        struct Effect
        {
            // The same type name the type-tree test expects for the elements of the mixer's own
            // effects array.
            static const char* GetTypeString() { return "EffectConstant"; }
            int32_t type = -1;
            uint32_t group = 0, sendTarget = 0, wetMix = 0, previous = 0;
            bool bypass = false;
            std::vector<uint32_t> parameterIndices;
            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(type, "type");
                transfer.Transfer(group, "groupConstantIndex");
                transfer.Transfer(sendTarget, "sendTargetEffectIndex");
                transfer.Transfer(wetMix, "wetMixLevelIndex");
                transfer.Transfer(previous, "prevEffectIndex");
                transfer.Transfer(bypass, "bypass");
                // Pads after the bool so that the count of parameterIndices starts where the
                // mixer's own layout has it. Without it the bytes that follow would be read
                // shifted.
                transfer.Align();
                transfer.Transfer(parameterIndices, "parameterIndices");
            }
        };
        std::vector<Effect> effects;
        std::vector<GUID> effectGUIDs;
        uint32_t numSideChainBuffers = 0;
        struct Snapshot
        {
            static const char* GetTypeString() { return "SnapshotConstant"; }
            uint32_t nameHash = 0;
            std::vector<float> values;
            std::vector<uint32_t> transitionTypes, transitionIndices;
            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(nameHash, "nameHash");
                transfer.Transfer(values, "values");
                transfer.Transfer(transitionTypes, "transitionTypes");
                transfer.Transfer(transitionIndices, "transitionIndices");
            }
        };
        std::vector<Snapshot> snapshotRecords;
        std::vector<GUID> snapshotGUIDs;
        std::vector<char> groupNames, snapshotNames, pluginNames;
        std::vector<uint32_t> exposedNames, exposedIndices;

        // The order of these calls is the stored layout. The rewrite test reads a real mixer's
        // bytes through it and compares what it writes back, so a field moved, dropped or resized
        // here fails there. The constant's fields follow the mixer's own directly: the
        // m_MixerConstant node seen in the type tree adds no bytes of its own.
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(name, "m_Name");
            transfer.Transfer(output, "m_OutputGroup");
            transfer.Transfer(master, "m_MasterGroup");
            transfer.Transfer(snapshots, "m_Snapshots");
            transfer.Align();
            transfer.Transfer(start, "m_StartSnapshot");
            transfer.Transfer(suspendThreshold, "m_SuspendThreshold");
            transfer.Transfer(enableSuspend, "m_EnableSuspend");
            // Padding after the bool, so that m_UpdateMode is read from an aligned offset.
            transfer.Align();
            transfer.Transfer(updateMode, "m_UpdateMode");
            transfer.Align();
            transfer.Transfer(groups, "groups");
            transfer.Transfer(groupGUIDs, "groupGUIDs");
            transfer.Transfer(effects, "effects");
            transfer.Transfer(effectGUIDs, "effectGUIDs");
            transfer.Transfer(numSideChainBuffers, "numSideChainBuffers");
            transfer.Transfer(snapshotRecords, "snapshots");
            transfer.Transfer(snapshotGUIDs, "snapshotGUIDs");
            transfer.Transfer(groupNames, "groupNameBuffer");
            // The name buffers are arrays of single bytes and may end off alignment: "Master" with
            // its terminator takes 7 bytes. Each is padded before the next count is transferred.
            transfer.Align();
            transfer.Transfer(snapshotNames, "snapshotNameBuffer");
            transfer.Align();
            transfer.Transfer(pluginNames, "pluginEffectNameBuffer");
            transfer.Align();
            transfer.Transfer(exposedNames, "exposedParameterNames");
            transfer.Transfer(exposedIndices, "exposedParameterIndices");
        }

        // One master group ("Master", volume 0, pitch 1) and one snapshot ("Snap").
        static StoredMixer Minimal(const char* mixerName)
        {
            StoredMixer m;
            m.name = mixerName;
            // Value-initialised, so volumeIndex is 0 and the flags are false; only the fields that
            // differ from zero are set below.
            GroupConstant master{};
            // A parent of -1 marks the root of the group tree. Other groups name their parent by
            // its index in the array.
            master.parentConstantIndex = -1;
            master.pitchIndex = 1;
            m.groups.push_back(master);
            // Pairs with the group pushed above. Each minimal mixer carries this same GUID, and
            // MasterOf gives it to the group object it makes.
            m.groupGUIDs.push_back(GUID(1, 0, 0, 0));
            Snapshot snapshot;
            // The hash covers the four characters without the terminator, while the packed name
            // buffer below does store the terminator.
            snapshot.nameHash = CRC32End(CRC32Update(CRC32Begin(), "Snap", 4));
            // Slots in the order the group's indices name them: volumeIndex 0 finds 0 dB,
            // pitchIndex 1 finds a pitch of 1.
            snapshot.values = {0.0f, 1.0f};
            m.snapshotRecords.push_back(snapshot);
            m.snapshotGUIDs.push_back(GUID(2, 0, 0, 0));
            m.groupNames = {'M', 'a', 's', 't', 'e', 'r', 0};
            m.snapshotNames = {'S', 'n', 'a', 'p', 0};
            return m;
        }
    };

    // Gives each test a running audio manager and an object list. Tests make mixers and groups
    // through the helpers, which put them on the list, and TearDown destroys them while the
    // manager still exists.
    class AudioMixerStored : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Type registration outlasts one fixture, so the module is registered only when the
            // AudioMixer type cannot be found yet.
            if (FindTypeByClassID(AudioMixer::kClassID) == nullptr)
                RegisterAudioModule();
            m_Manager = MakeAudioManagerInSlot();
            // Set before Awake, after which the FMOD system has to exist.
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            // Objects go before the manager, since mixers hold FMOD channel groups that belong to
            // its system. The allocator is checked last: a constant built with it and still alive
            // after its mixer is gone shows up here as a leak.
            for (Object* object : m_Objects)
                DestroyObjectImmediate(object);
            DestroyAudioManagerInSlot(m_Manager);
            EXPECT_EQ(0, m_Allocator.Live());
        }

        // Returns the pointer it was given so that it can wrap a creation call. The list holds raw
        // pointers, so a kept object must not also be destroyed by the test itself.
        template<class T>
        T* Keep(T* object)
        {
            m_Objects.push_back(object);
            return object;
        }

        // A stored mixer read into a new, awake mixer.
        AudioMixer* ReadMixer(StoredMixer stored)
        {
            AudioMixer* mixer = Keep(Produce<AudioMixer>());
            const std::vector<uint8_t> bytes = WriteDirect(stored);
            // The read has to consume every byte, for damaged constants too: a mismatch of counts
            // must not stop the read halfway through the stream.
            EXPECT_EQ(bytes.size(), ReadDirect(*mixer, bytes));
            mixer->Awake(kAwakeFromLoad);
            return mixer;
        }
        // A group of mixer with the constant's GUID of its group index.
        AudioMixerGroup* MasterOf(AudioMixer* mixer)
        {
            // The group object is tied to the constant's group 0 by GUID, not by name. The mixer
            // therefore needs a constant with at least one group before this is called.
            AudioMixerGroup* group = Keep(AudioMixerGroup::Create("Master", mixer, mixer->GetConstant()->groupGUIDs[0]));
            mixer->SetMasterGroup(group->GetInstanceID());
            return group;
        }
        // The runtime is used without a check, so it must have been built before. channelGroups[0]
        // belongs to group 0, the master.
        FMOD::ChannelGroup* ParentOfMaster(AudioMixer* mixer)
        {
            FMOD::ChannelGroup* parent = nullptr;
            mixer->GetRuntime()->channelGroups[0]->getParentGroup(&parent);
            return parent;
        }

        // Declared first, so it is constructed before the other members and destroyed after them;
        // it is still there while TearDown takes the manager down.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        CountingMixerAllocator m_Allocator;
        std::vector<Object*> m_Objects;
    };

    // A mixer of three groups (Master, Music under it, Drums under Music), an effect
    // with parameters, two snapshots with transitions, a plug-in name and two exposed
    // parameters, with its snapshot objects.
    AudioMixer* MakeFullMixer(CountingMixerAllocator& allocator, std::vector<Object*>& objects)
    {
        // The group indices come out as Master 0, Music 1 and Drums 2, and the tests below rely on
        // those numbers.
        MixerConstantBuilder b = MixerConstantBuilder::WithMaster();
        const uint32_t music = b.AddGroup("Music", 0);
        b.AddGroup("Drums", int32_t(music));
        // AddParameter returns the index of a new parameter slot with the value 0.5, and the
        // effect refers to its parameter by that index.
        b.effects.push_back(MixerConstantBuilder::Effect(kMixerEffectEmbeddedFader, music, kMixerNoIndex, {b.AddParameter(0.5f)}));
        b.effects.back().bypass = true;
        b.snapshots[0].name = "Loud";
        b.snapshots[0].transitionTypes = {2};
        b.snapshots[0].transitionIndices = {1};
        // Copied only after the groups, the parameter and the transition are in place, so both
        // snapshots have the same number of values. A slot added later would have to reach both.
        // Quiet differs from Loud just in its name and Music's volume.
        MixerConstantBuilder::Snapshot quiet = b.snapshots[0];
        quiet.name = "Quiet";
        quiet.values[b.groups[music].volumeIndex] = -20.0f;
        b.snapshots.push_back(quiet);
        b.pluginNames.push_back("Echo Plug");
        b.exposed.push_back({"MusicVolume", b.groups[music].volumeIndex});
        b.exposed.push_back({"MusicPitch", b.groups[music].pitchIndex});
        b.numSideChainBuffers = 3;
        AudioMixer* mixer = AudioMixer::Create("Full");
        objects.push_back(mixer);
        // The allocator goes along with the constant it built, so the mixer can give the memory
        // back to it. TearDown counts on that.
        mixer->SetConstant(b.Build(allocator), &allocator);
        // The snapshot objects are added in the order of the constant's snapshots and under the
        // same names, so index 0 is Loud and index 1 is Quiet in both lists.
        for (const char* name : {"Loud", "Quiet"})
        {
            AudioMixerSnapshot* snapshot = Produce<AudioMixerSnapshot>();
            snapshot->SetName(name);
            mixer->AddSnapshot(snapshot);
            objects.push_back(snapshot);
        }
        // The second snapshot, not the first, so a start reference that was lost and fell back to
        // the first one can be told from one that was kept.
        mixer->SetStartSnapshot(mixer->GetSnapshots()[1]);
        // This and the next setting differ from the -80 and true that a new mixer writes, so a
        // read that skipped them would be noticed.
        mixer->m_SuspendThreshold = -60.0f;
        mixer->m_EnableSuspend = false;
        mixer->m_UpdateMode = 1;
        return mixer;
    }

    const char* GroupName(const AudioMixerConstant& c, uint32_t index)
    {
        return GetMixerPackedName(c.groupNameBuffer.Get(), c.groupNameBufferSize, index);
    }
}

// Writes a full mixer, reads it into a new one and writes that again. Equal bytes alone could hide
// a mistake made the same way in reading and writing, so the fields are checked one by one too,
// and then the layout is checked against StoredMixer.
TEST_F(AudioMixerStored, AMixerRewritesByteForByteInBothByteOrdersAndThroughItsTypeTree)
{
    AudioMixer* mixer = MakeFullMixer(m_Allocator, m_Objects);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "byte-swapped" : "native order");
        const std::vector<uint8_t> written = WriteDirect(*mixer, 0, swap);
        AudioMixer* read = Keep(Produce<AudioMixer>());
        // The size returned is the number of bytes consumed. It must equal the whole stream, or
        // the reader and writer disagree on the layout.
        EXPECT_EQ(written.size(), ReadDirect(*read, written, 0, swap));
        EXPECT_EQ(written, WriteDirect(*read, 0, swap));

        const AudioMixerConstant& c = *read->GetConstant();
        EXPECT_EQ(3u, c.groupCount);
        // Drums names its parent by index, here 1 for Music.
        EXPECT_EQ(1, c.groups[2].parentConstantIndex);
        EXPECT_STREQ("Drums", GroupName(c, 2));
        EXPECT_EQ(1u, c.effectCount);
        EXPECT_EQ(1, c.effects[0].bypass);
        EXPECT_EQ(1u, c.effects[0].parameterIndexCount);
        EXPECT_EQ(3u, c.numSideChainBuffers);
        EXPECT_EQ(2u, c.snapshotCount);
        EXPECT_EQ(1u, c.snapshots[1].transitionCount);
        EXPECT_EQ(2u, c.snapshots[1].transitionTypes[0]);
        // transitionType is no part of the stored form, which has just the lists of types and
        // indices, so a read leaves it zero.
        EXPECT_EQ(0, c.snapshots[1].transitionType);
        EXPECT_EQ(2u, c.exposedParameterCount);
        EXPECT_STREQ("Echo Plug", c.pluginEffectNameBuffer.Get());
        EXPECT_EQ(mixer->GetStartSnapshot(), read->GetStartSnapshot());
        // Both lists are copied into std::vector so that they can be compared and printed.
        // References are stored as instance IDs, so the read mixer names the same snapshot
        // objects.
        EXPECT_EQ(std::vector<int32_t>(mixer->GetSnapshots().begin(), mixer->GetSnapshots().end()),
            std::vector<int32_t>(read->GetSnapshots().begin(), read->GetSnapshots().end()));
        EXPECT_EQ(-60.0f, read->m_SuspendThreshold);
        EXPECT_FALSE(read->m_EnableSuspend);
        EXPECT_EQ(1, read->m_UpdateMode);
    }

    const std::vector<uint8_t> written = WriteDirect(*mixer);
    // The tree describes the very layout the bytes were written with, so this read takes the
    // type-tree back end without any field having changed. Writing the result directly must still
    // give the same bytes.
    const TypeTree tree = GenerateTree(*mixer, "AudioMixer");
    AudioMixer* read = Keep(Produce<AudioMixer>());
    EXPECT_EQ(written.size(), ReadThroughTree(*read, "AudioMixer", tree, written));
    EXPECT_EQ(written, WriteDirect(*read));

    // The writer's layout is the one a hand-written stored form of the same fields has.
    StoredMixer stored;
    EXPECT_EQ(written.size(), ReadDirect(stored, written));
    EXPECT_EQ(written, WriteDirect(stored));
    EXPECT_EQ(3u, stored.groups.size());
    EXPECT_EQ(stored.groups.size(), stored.groupGUIDs.size());
    // Names hash their bytes alone: "Quiet" is five bytes.
    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), "Quiet", 5)), stored.snapshotRecords[1].nameHash);

    // A mixer's constant is held under the mixer's own label, its snapshot list under
    // "DynamicArray".
    AudioMixer* labelled = Keep(static_cast<AudioMixer*>(
        Object::Produce(&AudioMixer::s_TypeRecord, &AudioMixer::s_TypeRecord, 0, kMemTerrain, CreationMode::Default)));
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting is limited to this thread and to the read between the two calls, so allocations
    // made elsewhere, such as on FMOD's threads, do not disturb the numbers.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    EXPECT_EQ(written.size(), ReadDirect(*labelled, written));
    memory.SetLabelCounting(false);
    // The mixer was produced under kMemTerrain, so memory counted there follows the object's own
    // label. A constant allocated under a fixed audio label would show in the next check.
    EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemTerrain));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemAudio));
    EXPECT_LE(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
}

// Writing a mixer that has no constant still gives a complete stream: each array is stored with a
// count of zero, and the log names the mixer.
TEST_F(AudioMixerStored, AMixerWithoutAConstantWritesAnEmptyOneAndSaysWhy)
{
    AudioMixer* fresh = Keep(Produce<AudioMixer>());
    fresh->SetName("Fresh");
    AudioLogCapture log;
    const std::vector<uint8_t> written = WriteDirect(*fresh);
    EXPECT_EQ(1, log.Count("Unable to generate valid runtime data for serialization of AudioMixer: Fresh."));

    StoredMixer stored;
    EXPECT_EQ(written.size(), ReadDirect(stored, written));
    EXPECT_TRUE(stored.groups.empty() && stored.groupGUIDs.empty() && stored.effects.empty() && stored.effectGUIDs.empty() &&
        stored.snapshotRecords.empty() && stored.snapshotGUIDs.empty() && stored.groupNames.empty() && stored.snapshotNames.empty() &&
        stored.pluginNames.empty() && stored.exposedNames.empty() && stored.exposedIndices.empty());
    EXPECT_EQ(0u, stored.numSideChainBuffers);
    EXPECT_EQ(-80.0f, stored.suspendThreshold);
    EXPECT_TRUE(stored.enableSuspend);

    AudioMixer* read = Keep(Produce<AudioMixer>());
    EXPECT_EQ(written.size(), ReadDirect(*read, written));
    // A stored empty constant reads back as a constant with zero counts, not as a null pointer.
    ASSERT_NE(nullptr, read->GetConstant());
    EXPECT_EQ(0u, read->GetConstant()->groupCount);
    EXPECT_EQ(written, WriteDirect(*read));
    // The count is still one after the read mixer was written. Its name was read as "Fresh" too,
    // so a complaint from it would have made this 2.
    EXPECT_EQ(1, log.Count("Unable to generate valid runtime data for serialization of AudioMixer: Fresh."));
}

// Writing is not free of side effects here: it gives the mixer the empty constant that it stored.
TEST_F(AudioMixerStored, AMixerKeepsTheEmptyConstantItWroteForWantOfOne)
{
    AudioMixer* fresh = Keep(Produce<AudioMixer>());
    fresh->SetName("Fresh");
    AudioLogCapture log;
    const std::vector<uint8_t> first = WriteDirect(*fresh);
    ASSERT_NE(nullptr, fresh->GetConstant());
    EXPECT_EQ(0u, fresh->GetConstant()->groupCount);
    EXPECT_EQ(0u, fresh->GetConstant()->snapshotCount);
    EXPECT_EQ(0u, fresh->GetConstant()->numSideChainBuffers);
    // The kept constant is the one written from then on: no second complaint.
    EXPECT_EQ(first, WriteDirect(*fresh));
    EXPECT_EQ(1, log.Count("Unable to generate valid runtime data for serialization of AudioMixer: Fresh."));
    // An empty constant builds no runtime.
    EXPECT_FALSE(fresh->EnsureRuntime());
}

TEST_F(AudioMixerStored, TheConstantsTypeTreeNamesEveryFieldsStoredType)
{
    AudioMixer* mixer = MakeFullMixer(m_Allocator, m_Objects);
    const TypeTree tree = GenerateTree(*mixer, "AudioMixer");
    // The type of the first node of that name, or of its container's elements.
    auto typeOf = [&](const char* name, bool element) -> std::string {
        // Nodes are searched in tree order and the first exact name wins. A name added earlier in
        // the tree with another type would change what a case below checks.
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const TypeTreeIterator node(&tree, i);
            if (std::strcmp(node.GetName(), name) != 0)
                continue;
            // A node that is no array has no element node. The text returned then makes the case
            // fail with a readable reason.
            const TypeTreeIterator typed = element ? node.ArrayElement() : node;
            return typed ? typed.GetTypeName() : "(no elements)";
        }
        return "(missing)";
    };
    struct Case
    {
        const char* name;
        bool element;
        const char* type;
    };
    // Where the flag is true, the type checked is that of the array's elements, not of the array
    // node itself.
    const Case cases[] = {
        {"m_MixerConstant", false, "AudioMixerConstant"},
        {"groups", true, "GroupConstant"},
        {"parentConstantIndex", false, "int"},
        {"volumeIndex", false, "unsigned int"},
        {"pitchIndex", false, "unsigned int"},
        {"mute", false, "bool"},
        {"solo", false, "bool"},
        {"bypassEffects", false, "bool"},
        {"groupGUIDs", true, "GUID"},
        {"effects", true, "EffectConstant"},
        {"type", false, "int"},
        {"groupConstantIndex", false, "unsigned int"},
        {"sendTargetEffectIndex", false, "unsigned int"},
        {"wetMixLevelIndex", false, "unsigned int"},
        {"prevEffectIndex", false, "unsigned int"},
        {"bypass", false, "bool"},
        {"parameterIndices", true, "unsigned int"},
        {"effectGUIDs", true, "GUID"},
        {"numSideChainBuffers", false, "unsigned int"},
        {"snapshots", true, "SnapshotConstant"},
        {"nameHash", false, "unsigned int"},
        {"values", true, "float"},
        {"transitionTypes", true, "unsigned int"},
        {"transitionIndices", true, "unsigned int"},
        {"snapshotGUIDs", true, "GUID"},
        {"groupNameBuffer", true, "char"},
        {"snapshotNameBuffer", true, "char"},
        {"pluginEffectNameBuffer", true, "char"},
        {"exposedParameterNames", true, "unsigned int"},
        {"exposedParameterIndices", true, "unsigned int"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, typeOf(c.name, c.element)) << c.name;
}

// Arrays that belong together must have equal counts. One bad pair discards the whole constant,
// even when the damage is in a single snapshot's transitions; nothing is cut to the shorter
// length.
TEST_F(AudioMixerStored, PairedArraysOfUnequalStoredCountsLeaveAnEmptyConstant)
{
    struct Case
    {
        const char* name;
        void (*damage)(StoredMixer&);
    };
    // Each case breaks one pair of the minimal mixer. The first makes it 1 group against 2 GUIDs,
    // the second 1 against 0, and the last two 0 names or types against 1 index.
    const Case cases[] = {
        {"group GUIDs longer", [](StoredMixer& m) { m.groupGUIDs.push_back(GUID(9, 9, 9, 9)); }},
        {"group GUIDs missing", [](StoredMixer& m) { m.groupGUIDs.clear(); }},
        {"snapshot GUIDs longer", [](StoredMixer& m) { m.snapshotGUIDs.push_back(GUID(7, 0, 0, 0)); }},
        {"exposed indices longer", [](StoredMixer& m) { m.exposedIndices.push_back(0); }},
        {"transition indices longer", [](StoredMixer& m) { m.snapshotRecords[0].transitionIndices.push_back(0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's damage does not carry over into the next.
        StoredMixer stored = StoredMixer::Minimal("Damaged");
        c.damage(stored);
        AudioMixer* mixer = ReadMixer(stored);
        ASSERT_NE(nullptr, mixer->GetConstant());
        // The groups are gone as well in the cases that damaged only the snapshot GUIDs, the
        // exposed indices or the transitions.
        EXPECT_EQ(0u, mixer->GetConstant()->groupCount);
        EXPECT_EQ(0u, mixer->GetConstant()->groupGUIDCount);
        EXPECT_EQ(0u, mixer->GetConstant()->snapshotCount);
        AudioLogCapture log;
        mixer->Update(0.01f);
        EXPECT_EQ(1, log.Count("Mixer is not initialized"));
        mixer->Update(0.01f);
        // The message comes with each update and not just the first; the failed attempt leaves no
        // runtime behind.
        EXPECT_EQ(2, log.Count("Mixer is not initialized"));
        EXPECT_EQ(nullptr, mixer->GetRuntime());
    }
    // Undamaged, the same stored mixer runs.
    AudioMixer* intact = ReadMixer(StoredMixer::Minimal("Intact"));
    EXPECT_TRUE(intact->EnsureRuntime());
}

TEST_F(AudioMixerStored, TheStartSnapshotFallsBackToTheFirstSnapshot)
{
    AudioMixer* mixer = MakeFullMixer(m_Allocator, m_Objects);
    const int32_t loud = mixer->GetSnapshots()[0];
    const int32_t quiet = mixer->GetSnapshots()[1];
    struct Case
    {
        int32_t start;
        bool keepSnapshots;
        int32_t expected;
    };
    // In order: a listed snapshot is kept; no reference gives the first snapshot; an ID that no
    // listed snapshot has gives the first as well; and with an empty list there is nothing to fall
    // back to, so the result is 0.
    const Case cases[] = {{quiet, true, quiet}, {0, true, loud}, {0x7FFFF00F, true, loud}, {0x7FFFF00F, false, 0}};
    for (const Case& c : cases)
    {
        StoredMixer stored;
        // Each case starts from a fresh copy of the full mixer's stored form and changes just the
        // start reference and, in the last case, the snapshot list.
        ReadDirect(stored, WriteDirect(*mixer));
        stored.start.instanceID = c.start;
        if (!c.keepSnapshots)
            stored.snapshots.clear();
        AudioMixer* read = ReadMixer(stored);
        read->CheckConsistency();
        EXPECT_EQ(c.expected, read->GetStartSnapshot()) << c.start << " " << c.keepSnapshots;
    }
    // Built from the start snapshot: Quiet's -20 dB on Music at once.
    ASSERT_TRUE(mixer->EnsureRuntime());
    // groups[1] is Music, and its volumeIndex picks the slot in the runtime's parameters. The
    // value is there with no update in between, so the start snapshot is applied when the runtime
    // is built and not faded in.
    EXPECT_EQ(-20.0f, GetMixerParameterValue(mixer->GetRuntime(), int32_t(mixer->GetConstant()->groups[1].volumeIndex)));
}

TEST_F(AudioMixerStored, GroupsStoreTheirFieldsAndOnlyCodeMadeOnesGetANewIdentity)
{
    AudioMixerGroup* group = Keep(Produce<AudioMixerGroup>());
    group->SetName("Music");
    // Plain numbers serve as references here. No objects are made for 41, 51 and 52, and the read
    // must return the IDs unchanged all the same.
    group->m_AudioMixer = 41;
    group->m_GroupID = GUID(0xA, 0xB, 0xC, 0xD);
    const int32_t children[] = {51, 52};
    group->m_Children.assign(children, children + 2);
    const std::vector<uint8_t> written = WriteDirect(*group);
    // m_Name, then the mixer reference (12 bytes), the GUID (16) and the children
    // (a count and 12 bytes each).
    AudioMixerGroup* childless = Keep(Produce<AudioMixerGroup>());
    childless->SetName("Music");
    // The childless group still stores its count of zero, so the two sizes differ by the children
    // alone: 2 times 12 bytes, or 24.
    ASSERT_EQ(written.size() - 24, WriteDirect(*childless).size());
    uint32_t word = 0;
    // Counted back from the end: 24 bytes of children, 4 of their count and 16 of GUID put the
    // GUID's first word 44 bytes before the end.
    std::memcpy(&word, written.data() + written.size() - 4 - 24 - 16, 4);
    EXPECT_EQ(0xAu, word);

    for (int32_t mode : {int32_t(kAwakeFromLoad), 3, int32_t(kAwakeComponentCreation)})
    {
        AudioMixerGroup* read = Keep(Produce<AudioMixerGroup>());
        ASSERT_EQ(written.size(), ReadDirect(*read, written));
        EXPECT_EQ(41, read->m_AudioMixer);
        EXPECT_EQ((std::vector<int32_t>{51, 52}), std::vector<int32_t>(read->m_Children.begin(), read->m_Children.end()));
        // Compared before Awake, which may replace the GUID and with it the bytes written.
        EXPECT_EQ(written, WriteDirect(*read));
        read->Awake(mode);
        // The mode is tested as a set of bits. With kAwakeComponentCreation the group must get a
        // GUID other than the stored one; without it the stored GUID stays, which keeps the group
        // tied to its entry in the constant.
        EXPECT_EQ((mode & kAwakeComponentCreation) == 0, read->m_GroupID == group->m_GroupID) << mode;
        EXPECT_FALSE(read->m_GroupID.IsEmpty());
    }
}

TEST_F(AudioMixerStored, TheGroupSearchWalksTheTreeOnceFromTheMasterGroup)
{
    AudioMixer* mixer = MakeFullMixer(m_Allocator, m_Objects);
    const AudioMixerConstant& c = *mixer->GetConstant();
    AudioMixerGroup* master = Keep(AudioMixerGroup::Create("Master", mixer, c.groupGUIDs[0]));
    AudioMixerGroup* music = Keep(AudioMixerGroup::Create("Music", mixer, c.groupGUIDs[1], master));
    AudioMixerGroup* drums = Keep(AudioMixerGroup::Create("Drums", mixer, c.groupGUIDs[2], music));
    std::vector<int32_t> found;
    mixer->FindMatchingGroups("", found);
    EXPECT_EQ((std::vector<int32_t>{master->GetInstanceID(), music->GetInstanceID(), drums->GetInstanceID()}), found);

    // A child matched alone; the root before its child; a GUID named twice gives its
    // group twice.
    AudioMixerGroup::CollectMatchingGroups(master, {c.groupGUIDs[1]}, found = {});
    EXPECT_EQ((std::vector<int32_t>{music->GetInstanceID()}), found);
    // The GUIDs are asked for as Drums, Master but found as Master, Drums: the order of the result
    // is that of the tree, not of the request. Assigning {} to found empties it before it is
    // passed on, so earlier hits are not counted again.
    AudioMixerGroup::CollectMatchingGroups(master, {c.groupGUIDs[2], c.groupGUIDs[0]}, found = {});
    EXPECT_EQ((std::vector<int32_t>{master->GetInstanceID(), drums->GetInstanceID()}), found);
    AudioMixerGroup::CollectMatchingGroups(master, {c.groupGUIDs[1], c.groupGUIDs[1]}, found = {});
    EXPECT_EQ((std::vector<int32_t>{music->GetInstanceID(), music->GetInstanceID()}), found);

    // Stored children that loop back to the master, and one that is gone: each group
    // is searched once, the missing one skipped.
    const int32_t looped[] = {master->GetInstanceID(), 0x7FFFF00E};
    // The children now run Master, Music, Drums and back to Master. A search that did not remember
    // the groups it had visited would not end.
    drums->m_Children.assign(looped, looped + 2);
    AudioMixerGroup::CollectMatchingGroups(master, {c.groupGUIDs[0], c.groupGUIDs[2]}, found = {});
    EXPECT_EQ((std::vector<int32_t>{master->GetInstanceID(), drums->GetInstanceID()}), found);
}

TEST_F(AudioMixerStored, StoredOutputsThatLoopEndEveryWalkOfTheChain)
{
    // A and B output into each other's master group, as only a stored form can say.
    AudioMixer* a = ReadMixer(StoredMixer::Minimal("A"));
    AudioMixer* b = ReadMixer(StoredMixer::Minimal("B"));
    AudioMixerGroup* aMaster = MasterOf(a);
    AudioMixerGroup* bMaster = MasterOf(b);
    // The masters had to exist first, because the stored output is the other group's instance ID.
    // SetOutputGroup refuses an output that closes a loop, as shown further down, so the loop is
    // written into the stored form and read back into the same mixers.
    for (AudioMixer* mixer : {a, b})
    {
        StoredMixer stored;
        ReadDirect(stored, WriteDirect(*mixer));
        stored.output.instanceID = (mixer == a ? bMaster : aMaster)->GetInstanceID();
        ReadDirect(*mixer, WriteDirect(stored));
    }

    // Opened before the runtimes are built, as the message about the output comes from routing the
    // new runtime.
    AudioLogCapture log;
    // Built and routed: neither master hangs under the other's group.
    ASSERT_TRUE(a->EnsureRuntime());
    ASSERT_TRUE(b->EnsureRuntime());
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), ParentOfMaster(a));
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), ParentOfMaster(b));
    EXPECT_TRUE(log.Has("Invalid AudioMixerGroup output for mixer: A, routing directly to device output."));

    // Wake-up resumes both once and ends.
    SetAudioMixerRuntimeSuspended(a->GetRuntime(), true);
    SetAudioMixerRuntimeSuspended(b->GetRuntime(), true);
    a->WakeUp();
    // Waking A alone is enough for B, since A outputs into B. B leads back to A, where the walk
    // has to stop.
    EXPECT_FALSE(a->IsSuspended());
    EXPECT_FALSE(b->IsSuspended());

    // A third mixer may not join the loop; the cycle test itself ends.
    AudioMixer* c = ReadMixer(StoredMixer::Minimal("C"));
    AudioMixerGroup* cMaster = MasterOf(c);
    EXPECT_TRUE(AudioMixer::RoutesInto(a, bMaster));
    // C outputs nowhere yet, and neither A nor B outputs into it, so no route joins C with A's
    // group.
    EXPECT_FALSE(AudioMixer::RoutesInto(c, aMaster));
    // Feeding the loop from outside is allowed, since C itself does not become part of a cycle.
    EXPECT_TRUE(c->SetOutputGroup(aMaster->GetInstanceID()));
    // C outputs into A by now, so this would close a cycle from A to C and back. The setter
    // returns false.
    EXPECT_FALSE(a->SetOutputGroup(cMaster->GetInstanceID()));

    // Unloading one unloads the loop and what feeds it, each once.
    a->Unload();
    // B and C both output into A, so they lose their runtime and constant with it. The mixer
    // objects themselves stay until TearDown.
    for (AudioMixer* mixer : {a, b, c})
    {
        EXPECT_EQ(nullptr, mixer->GetRuntime());
        EXPECT_EQ(nullptr, mixer->GetConstant());
    }
}

// The chain runs Bottom to Middle to Top, and the two operations follow it in opposite directions:
// waking goes from a mixer up to what it outputs into, unloading from a mixer down to those that
// feed it. Apart belongs to no chain and must stay untouched.
TEST_F(AudioMixerStored, UnloadingCascadesDownTheChainAndWakingUpResumesIt)
{
    AudioMixer* top = ReadMixer(StoredMixer::Minimal("Top"));
    AudioMixer* middle = ReadMixer(StoredMixer::Minimal("Middle"));
    AudioMixer* bottom = ReadMixer(StoredMixer::Minimal("Bottom"));
    AudioMixer* apart = ReadMixer(StoredMixer::Minimal("Apart"));
    AudioMixerGroup* topMaster = MasterOf(top);
    AudioMixerGroup* middleMaster = MasterOf(middle);
    MasterOf(bottom);
    MasterOf(apart);
    ASSERT_TRUE(middle->SetOutputGroup(topMaster->GetInstanceID()));
    ASSERT_TRUE(bottom->SetOutputGroup(middleMaster->GetInstanceID()));
    // No EnsureRuntime call is made for these mixers, so the calls above must have built the
    // runtimes. Middle's master now hangs directly under Top's master channel group.
    EXPECT_EQ(top->GetRuntime()->channelGroups[0], ParentOfMaster(middle));

    for (AudioMixer* mixer : {top, middle, bottom})
        SetAudioMixerRuntimeSuspended(mixer->GetRuntime(), true);
    bottom->WakeUp();
    for (AudioMixer* mixer : {top, middle, bottom})
        EXPECT_FALSE(mixer->IsSuspended()) << mixer->GetName();

    // Given a runtime before the unload, as otherwise its survival could not be seen afterwards.
    ASSERT_TRUE(apart->EnsureRuntime());
    top->Unload();
    for (AudioMixer* mixer : {top, middle, bottom})
        EXPECT_EQ(nullptr, mixer->GetConstant()) << mixer->GetName();
    EXPECT_NE(nullptr, apart->GetRuntime());
    // Nothing to rebuild from until the constants are read again.
    AudioLogCapture log;
    m_Manager->UpdateMixers(0.01f, 0.01f);
    // One message each from Top, Middle and Bottom. Apart still has its constant and adds none.
    EXPECT_EQ(3, log.Count("Mixer is not initialized"));
    // A mixer without a runtime counts as suspended.
    EXPECT_TRUE(middle->IsSuspended());
}

TEST(AudioMixerSuspendRatio, TheFastPowerIsTheDescribedApproximation)
{
    // The approximation as described: log2(10) from its exponent and a mantissa
    // polynomial, y clamped below at -127, 2^floor(y) times a quadratic in the fraction.
    const auto described = [](float decibels) {
        // 10 is 2^3 times 1.25, which gives the exponent 3 and the mantissa fraction 0.25. The
        // polynomial then yields about 3.3230, where the true log2(10) is about 3.3219.
        const float m = 0.25f;
        const float log2Of10 = 3.0f + 1.4379071f * m + m * m * (0.19438113f * m - 0.6322882f);
        // Decibels over ten is the power of ten, and log2(10) turns it into a power of two. For
        // -80 dB, y is about -26.584, so whole is -27, f is about 0.416 and the result is about
        // 9.975e-9.
        float y = 0.1f * decibels * log2Of10;
        // Written as a negated comparison so that NaN, for which every ordered comparison is
        // false, is clamped to -127 as well.
        if (!(y >= -127.0f))
            y = -127.0f;
        const float whole = std::floor(y);
        const float f = y - whole;
        // The quadratic is 1 at f = 0 and, to float precision, 2 at f = 1, so neighbouring powers
        // of two join without a step. At the clamp the result is 2^-127, which a float can hold
        // only as a subnormal.
        return std::ldexp(1.0f + 0.6822701f * f + 0.31772992f * f * f, int(whole));
    };
    int checked = 0;
    // A step of 1/16 dB is exact in binary, so db gathers no rounding error over the 14081 steps.
    for (float db = -500.0f; db <= 380.0f; db += 0.0625f)
    {
        const float fast = MixerSuspendRatio(db), slow = described(db);
        // Compared for exact equality: the fast form must round as the described one does,
        // operation by operation. The loop stops at the first difference so as not to report
        // thousands.
        if (fast != slow)
        {
            ADD_FAILURE() << db << " dB: " << fast << " against " << slow;
            break;
        }
        ++checked;
    }
    for (float db : {-382.2f, -382.3f, 0.0f, -0.0f, 385.0f, -1e30f, std::nanf("")})
        EXPECT_EQ(described(db), MixerSuspendRatio(db)) << db;
    // Where the described form's exponent no longer fits an int, the power is infinite.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), MixerSuspendRatio(1e30f));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), MixerSuspendRatio(std::numeric_limits<float>::infinity()));
    EXPECT_GT(checked, 10000);
}

TEST(AudioMixerSuspendRatio, TheFastPowerStaysCloseToThePowerOfTen)
{
    // About 1e-8 at the default -80 dB; 1 at 0 dB within the approximation.
    EXPECT_NEAR(1e-8, MixerSuspendRatio(-80.0f), 0.05e-8);
    EXPECT_NEAR(1.0, MixerSuspendRatio(0.0f), 0.01);
    double worst = 0.0;
    float worstAt = 0.0f;
    for (float db = -100.0f; db <= 20.0f; db += 0.125f)
    {
        const double exact = std::pow(10.0, double(db) / 10.0);
        // Relative and not absolute error, since the exact values run from 1e-10 at -100 dB to 100
        // at 20 dB and an absolute bound would say nothing about the small ones.
        const double error = std::fabs(double(MixerSuspendRatio(db)) - exact) / exact;
        if (error > worst)
        {
            worst = error;
            worstAt = db;
        }
    }
    std::printf("largest relative error of the fast power against std::pow: %.4f at %.3f dB\n", worst, double(worstAt));
    EXPECT_LT(worst, 0.02);
    // Far below the exponent's range the power stays at its smallest, never NaN.
    EXPECT_GT(MixerSuspendRatio(-2000.0f), 0.0f);
    // Both inputs lie far below the clamp, which starts at about -382.2 dB, so they give the same
    // smallest power.
    EXPECT_EQ(MixerSuspendRatio(-2000.0f), MixerSuspendRatio(-1300.0f));
    EXPECT_FALSE(std::isnan(MixerSuspendRatio(std::nanf(""))));
}

// A source setting up its groups wakes the mixer it plays into (a one-shot or a feed
// would otherwise play into a suspended mixer and be silent).
TEST_F(AudioMixerStored, ASourceSettingUpItsGroupsWakesItsOutputMixer)
{
    AudioMixer* mixer = ReadMixer(StoredMixer::Minimal("Music"));
    // The runtime has to exist first, as it is the runtime that carries the suspended state set
    // next.
    ASSERT_TRUE(mixer->EnsureRuntime());
    SetAudioMixerRuntimeSuspended(mixer->GetRuntime(), true);
    GameObject* speaker = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(AddComponentWithoutChecks(*speaker, &AudioSource::s_TypeRecord));
    source->Reset();
    // Set after Reset, which puts the component's defaults in place, and before Activate, so that
    // activation does not start the source playing.
    source->m_PlayOnAwake = false;
    speaker->Activate();
    source->SetOutputAudioMixerGroup(MasterOf(mixer)->GetInstanceID());
    source->SetupGroups();
    EXPECT_FALSE(mixer->IsSuspended());
    // The speaker is not on the kept list, so it is destroyed here together with its source, while
    // the mixer, the group and the manager still exist.
    DestroyObjectImmediate(speaker);
}

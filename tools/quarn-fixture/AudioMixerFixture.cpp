/*
 * Builds a small audio mixer from engine objects and hands it to a serialized file writer. A
 * builder makes the mixer's constant, while the group and snapshot objects are made one by one and
 * then registered with the mixer, the groups tied to the constant by GUID. The five objects are
 * written together or not at all. They live only for the call and are destroyed again on success
 * and on failure alike.
 */
#include "tools/quarn-fixture/AudioMixerFixture.h"

#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include <map>

namespace
{
    template<class T>
    T* MakeMixerObject(const char* name)
    {
        T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        if (object != nullptr)
        {
            object->Reset();
            object->SetName(name);
        }
        return object;
    }

    // The constant's blocks, freed when the mixer goes.
    class FixtureMixerAllocator final : public RuntimeAllocator
    {
    public:
        void* Allocate(size_t size, size_t alignment) override { return m_Heap.Allocate(size, alignment); }
        void Deallocate(void* pointer) override { m_Heap.Deallocate(pointer); }

    private:
        AudioMixerHeapAllocator m_Heap;
    };
}

bool AddSampleAudioMixer(SerializedFileWriter& writer)
{
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0);
    builder.snapshots[0].name = "Loud";
    // Quiet is copied from Loud, so the two differ only in their name and in the value at Music's
    // volume index.
    MixerConstantBuilder::Snapshot quiet = builder.snapshots[0];
    quiet.name = "Quiet";
    quiet.values[builder.groups[music].volumeIndex] = -20.0f;
    builder.snapshots.push_back(quiet);

    // Static, so the address given to SetConstant stays valid after this function returns.
    static FixtureMixerAllocator s_Allocator;
    AudioMixer* mixer = MakeMixerObject<AudioMixer>("SampleMixer");
    AudioMixerGroup* master = MakeMixerObject<AudioMixerGroup>("Master");
    AudioMixerGroup* musicGroup = MakeMixerObject<AudioMixerGroup>("Music");
    AudioMixerSnapshot* loud = MakeMixerObject<AudioMixerSnapshot>("Loud");
    AudioMixerSnapshot* quietSnapshot = MakeMixerObject<AudioMixerSnapshot>("Quiet");
    // Built only when there is a mixer to take it. If one of the other objects is missing, the
    // constant has no owner and the else branch destroys it.
    AudioMixerConstant* constant = mixer != nullptr ? builder.Build(s_Allocator) : nullptr;
    const bool made = constant != nullptr && master != nullptr && musicGroup != nullptr && loud != nullptr && quietSnapshot != nullptr;
    if (made)
    {
        mixer->SetConstant(constant, &s_Allocator);
        master->m_GroupID = constant->groupGUIDs[0];
        musicGroup->m_GroupID = constant->groupGUIDs[music];
        mixer->AddGroup(master);
        mixer->AddGroup(musicGroup, master);
        mixer->AddSnapshot(loud);
        mixer->AddSnapshot(quietSnapshot);
        mixer->SetStartSnapshot(quietSnapshot->GetInstanceID());
        mixer->m_EnableSuspend = false;
        // All five IDs are mapped before the first object is written, and the mapping stays in
        // scope through the last AddObject.
        LocalFileIdentifiers identifiers({{mixer->GetInstanceID(), kSampleMixerLocalID}, {master->GetInstanceID(), kSampleMasterGroupLocalID},
            {musicGroup->GetInstanceID(), kSampleMusicGroupLocalID}, {loud->GetInstanceID(), kSampleLoudSnapshotLocalID},
            {quietSnapshot->GetInstanceID(), kSampleQuietSnapshotLocalID}});
        writer.AddObject(kSampleMixerLocalID, *mixer);
        writer.AddObject(kSampleMasterGroupLocalID, *master);
        writer.AddObject(kSampleMusicGroupLocalID, *musicGroup);
        writer.AddObject(kSampleLoudSnapshotLocalID, *loud);
        writer.AddObject(kSampleQuietSnapshotLocalID, *quietSnapshot);
    }
    else if (constant != nullptr)
        DestroyAudioMixerConstant(constant, s_Allocator);
    // Runs on both paths and skips nulls, so a partly made set is freed too. The mixer goes last,
    // after the groups and snapshots registered with it.
    for (Object* object : {static_cast<Object*>(quietSnapshot), static_cast<Object*>(loud), static_cast<Object*>(musicGroup),
             static_cast<Object*>(master), static_cast<Object*>(mixer)})
    {
        if (object != nullptr)
        {
            object->CleanupOnMainThread();
            DeleteObject(object);
        }
    }
    return made;
}

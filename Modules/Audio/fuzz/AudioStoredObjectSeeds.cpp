/*
 * Builds small serialized files that each hold stored audio objects, and returns the names of
 * those that reached the folder. Current classes go through live objects: each is produced from
 * its type record, filled in, handed to a SerializedFileWriter and deleted after the write. Older
 * AudioSource layouts have no live class, so plain structs stand in for them and supply both a
 * type tree and raw bytes. RegisterAudioStoredObjectClasses has to run first, because producing an
 * object relies on its class's type record. One vector of names is passed through all the helpers
 * and grows with each successful write.
 */
#include "Modules/Audio/fuzz/AudioStoredObjectSeeds.h"

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioClassRecords.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

namespace
{
// Source settings as versions 1 and 2 stored them.
struct AudioSeedSourceVersion1
{
    ReferenceByID<kAudioClipReferenceTypeString> clip;
    bool playOnAwake = true;
    // The volume of 0.8 lies inside the 0.1 to 0.9 limits stored beside it.
    float volume = 0.8f, pitch = 1.0f, minVolume = 0.1f, maxVolume = 0.9f, rolloffFactor = 2.0f;
    bool loop = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The type tree and the raw bytes both come from this one function, so they agree on
        // version, field names and order. Moving or renaming a line changes the stored layout in
        // both at once.
        transfer.SetVersion(1);
        transfer.Transfer(clip, "m_audioClip");
        transfer.Transfer(playOnAwake, "m_PlayOnAwake");
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(pitch, "m_Pitch");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        // The string is the stored name and need not follow the member's: this one has no m_
        // prefix, unlike the fields above. Changing it would make the seed describe a different
        // field.
        transfer.Transfer(loop, "Loop");
    }
};

// Holds just the distance and curve fields, so a file made from it has no volume, pitch or clip
// entry for a reader to find.
struct AudioSeedSourceVersion2
{
    float maxDistance = 50.0f;
    AnimationCurve rolloff, reverb;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(maxDistance, "MaxDistance");
        transfer.Transfer(rolloff, "rolloffCustomCurve");
        transfer.Transfer(reverb, "reverbZoneMixCustomCurve");
    }
};

// The cast is unchecked, but it holds because the record and the target type both come from T. The
// caller owns the result and must end it with DeleteObject.
template<class T>
T* ProduceAudioSeedObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The name is recorded only after the write succeeds, so a failed file shows up as a name absent
// from the list. The folder is expected without a trailing slash, since one is inserted here.
bool WriteAudioSeedFile(SerializedFileWriter& writer, const std::string& folder, const std::string& name, std::vector<std::string>& written)
{
    if (!writer.WriteToFile((folder + "/" + name).c_str()))
        return false;
    written.push_back(name);
    return true;
}

template<class Stored>
void WriteOlderAudioSource(Stored& stored, const std::string& folder, const char* name, std::vector<std::string>& written)
{
    // The tree and the bytes are declared before the writer and so outlive it; the pointers given
    // to the writer stay valid through the write.
    const TypeTree tree = GenerateTree(stored, "AudioSource");
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    // Pairs the present AudioSource class ID with the old tree. The returned index ties the object
    // data added next to that tree, so the bytes are described by the old layout and not the
    // current one.
    const int32_t type = writer.AddType(AudioSource::kClassID, &tree);
    writer.AddObjectData(1, type, bytes.data(), bytes.size());
    WriteAudioSeedFile(writer, folder, name, written);
}

// One component in a file of its own, with its defaults changed by the caller.
template<class T, class Change>
void WriteAudioComponentSeed(const std::string& folder, const char* name, std::vector<std::string>& written, Change change)
{
    T* component = ProduceAudioSeedObject<T>();
    // Reset has to come before the change, or it would put the defaults back over the caller's
    // values.
    component->Reset();
    change(*component);
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    writer.AddObject(1, *component);
    WriteAudioSeedFile(writer, folder, name, written);
    // Deleted only once the file is written, because the writer was given a reference to this
    // object.
    DeleteObject(component);
}
} // namespace

void RegisterAudioStoredObjectClasses()
{
    RegisterAudioManagerType();
    RegisterAudioBehaviourType();
    RegisterAudioClipTypes();
    RegisterAudioSourceType();
    RegisterAudioListenerType();
    RegisterAudioFilterType();
    RegisterAudioLowPassFilterType();
    RegisterAudioFilterComponentTypes();
    // Registered only when its class ID is still unknown, so an earlier registration by other code
    // is left alone.
    if (FindTypeByClassID(AudioReverbZone::kClassID) == nullptr)
        RegisterAudioReverbZoneType();
    RegisterAudioClassRecords();
}

// Names come back in the order of writing, sixteen of them when every write succeeds. A failure
// does not stop the files after it.
std::vector<std::string> WriteAudioStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    {
        AudioManager* manager = ProduceAudioSeedObject<AudioManager>();
        manager->Reset();
        // Audio stays off when a fuzzed manager wakes: no output device is opened.
        manager->m_DisableAudio = true;
        SerializedFileWriter writer{SerializedFileWriteSettings()};
        writer.AddObject(1, *manager);
        WriteAudioSeedFile(writer, folder, "audio-manager.assets", written);
        DeleteObject(manager);
    }
    {
        AudioClip* clip = ProduceAudioSeedObject<AudioClip>();
        clip->SetName("tone");
        clip->m_LoadType = 1;
        clip->m_Channels = 1;
        clip->m_Frequency = 44100;
        clip->m_BitsPerSample = 16;
        clip->m_Length = 2.0f;
        clip->m_PreloadAudioData = false;
        clip->m_Resource.m_Source = EngineString("audio-clip.resource");
        clip->m_Resource.m_Offset = 0;
        // Matches the fields above: 44100 frames a second, one channel, 2 bytes a sample and 2.0
        // seconds give 44100 * 1 * 2 * 2 = 176400 bytes. Change this along with any of them to
        // keep the clip consistent.
        clip->m_Resource.m_Size = 176400;
        AudioSource* source = ProduceAudioSeedObject<AudioSource>();
        source->Reset();
        source->m_PlayOnAwake = false;
        // Clip and source get separate writers, so both can use object ID 1. The source is given
        // no reference to the clip.
        SerializedFileWriter clipWriter{SerializedFileWriteSettings()};
        clipWriter.AddObject(1, *clip);
        WriteAudioSeedFile(clipWriter, folder, "audio-clip.assets", written);
        SerializedFileWriter sourceWriter{SerializedFileWriteSettings()};
        sourceWriter.AddObject(1, *source);
        WriteAudioSeedFile(sourceWriter, folder, "audio-source-v4.assets", written);
        // CleanupOnMainThread comes before DeleteObject for each object, while it is still alive.
        source->CleanupOnMainThread();
        DeleteObject(source);
        clip->CleanupOnMainThread();
        DeleteObject(clip);
    }
    AudioSeedSourceVersion1 version1;
    WriteOlderAudioSource(version1, folder, "audio-source-v1.assets", written);
    AudioSeedSourceVersion2 version2;
    // Both curves use these keys; the second sits at 25, half of the default maxDistance of 50.
    // The + 2 below is the end of the array, so adding a key means changing both Assign calls.
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(25.0f, 0.5f)};
    version2.rolloff.Assign(keys, keys + 2);
    version2.reverb.Assign(keys, keys + 2);
    WriteOlderAudioSource(version2, folder, "audio-source-v2.assets", written);

    WriteAudioComponentSeed<AudioListener>(folder, "audio-listener.assets", written, [](AudioListener& listener) { listener.SetVelocityUpdateMode(2); });
    WriteAudioComponentSeed<AudioLowPassFilter>(folder, "audio-low-pass-filter.assets", written, [](AudioLowPassFilter& filter) {
        const Keyframe cutoff[] = {Keyframe(0.0f, 0.5f), Keyframe(1.0f, 0.1f)};
        filter.lowpassLevelCustomCurve.Assign(cutoff, cutoff + 2);
        filter.m_LowpassResonanceQ = 2.0f;
    });
    WriteAudioComponentSeed<AudioHighPassFilter>(folder, "audio-high-pass-filter.assets", written, [](AudioHighPassFilter& filter) {
        filter.m_CutoffFrequency = 1200.0f;
        filter.m_HighpassResonanceQ = 3.0f;
    });
    WriteAudioComponentSeed<AudioEchoFilter>(folder, "audio-echo-filter.assets", written, [](AudioEchoFilter& filter) {
        filter.m_Delay = 300;
        filter.m_WetMix = 0.75f;
    });
    WriteAudioComponentSeed<AudioDistortionFilter>(folder, "audio-distortion-filter.assets", written,
        [](AudioDistortionFilter& filter) { filter.m_DistortionLevel = 0.8f; });
    WriteAudioComponentSeed<AudioChorusFilter>(folder, "audio-chorus-filter.assets", written, [](AudioChorusFilter& filter) {
        filter.m_Delay = 60.0f;
        filter.m_Depth = 0.5f;
    });
    // The reverb filter with its own values, and with a preset that overwrites them when it loads.
    WriteAudioComponentSeed<AudioReverbFilter>(folder, "audio-reverb-filter.assets", written, [](AudioReverbFilter& filter) {
        filter.m_DecayTime = 4.0f;
        filter.m_ReflectionsDelay = 0.05f;
    });
    WriteAudioComponentSeed<AudioReverbFilter>(folder, "audio-reverb-filter-preset.assets", written,
        [](AudioReverbFilter& filter) { filter.m_ReverbPreset = 5; });
    // Reverb zones: a table preset, and user properties with distances out of order.
    WriteAudioComponentSeed<AudioReverbZone>(folder, "audio-reverb-zone-preset.assets", written, [](AudioReverbZone& zone) { zone.SetReverbPreset(9); });
    WriteAudioComponentSeed<AudioReverbZone>(folder, "audio-reverb-zone-user.assets", written, [](AudioReverbZone& zone) {
        // The preset is chosen first, so whatever the setter does to other properties, the values
        // assigned below are the ones stored.
        zone.SetReverbPreset(27);
        // The minimum of 30 and maximum of 4 are written straight to the fields, so no setter can
        // reorder them before they are stored.
        zone.m_MinDistance = 30.0f;
        zone.m_MaxDistance = 4.0f;
        zone.m_HFReference = 500.0f;
    });
    // A mixer of three groups with its group objects (the master and a child under it).
    {
        MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
        // The second argument is the parent's index: Music hangs under the master at 0, and Drums
        // under Music through the index returned here. That index also finds Music's GUID below.
        const uint32_t music = builder.AddGroup("Music", 0, -6.0f);
        builder.AddGroup("Drums", int32_t(music));
        // Static so that it outlives the mixer, which receives it together with the constant built
        // from it. This function never frees the constant itself.
        static AudioMixerHeapAllocator s_SeedAllocator;
        AudioMixer* mixer = ProduceAudioSeedObject<AudioMixer>();
        mixer->SetName("SeedMixer");
        AudioMixerConstant* constant = builder.Build(s_SeedAllocator);
        mixer->SetConstant(constant, &s_SeedAllocator);
        AudioMixerGroup* master = ProduceAudioSeedObject<AudioMixerGroup>();
        AudioMixerGroup* child = ProduceAudioSeedObject<AudioMixerGroup>();
        // Each group object takes its GUID from the constant, which is what ties it to its entry
        // there. Drums exists only in the constant and gets no object.
        master->m_GroupID = constant->groupGUIDs[0];
        child->m_GroupID = constant->groupGUIDs[music];
        // The master is added before the child that names it as parent.
        mixer->AddGroup(master);
        mixer->AddGroup(child, master);
        SerializedFileWriter writer{SerializedFileWriteSettings()};
        // The mixer and its groups share one file, so each needs its own ID, 1 to 3.
        writer.AddObject(1, *mixer);
        writer.AddObject(2, *master);
        writer.AddObject(3, *child);
        WriteAudioSeedFile(writer, folder, "audio-mixer.assets", written);
        // Torn down from the leaf up: child, master, then mixer. The casts give the braced list a
        // single element type, without which the loop would not compile.
        for (Object* object : {static_cast<Object*>(child), static_cast<Object*>(master), static_cast<Object*>(mixer)})
        {
            object->CleanupOnMainThread();
            DeleteObject(object);
        }
    }
    return written;
}

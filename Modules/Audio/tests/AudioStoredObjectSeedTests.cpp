/*
 * Writes one seed file per stored audio object kind or layout into a temporary folder, loads each
 * through the stored-object manager, and checks the type of its first object and, for some files,
 * a few loaded fields. The file list, the type table and the loop share one index, so a seed added
 * or moved in one must move in the others. The test creates the async reader before the manager
 * and takes them down in the opposite order, after each file's objects are destroyed.
 */
#include "Modules/Audio/fuzz/AudioStoredObjectSeeds.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
    // The objects of the file at path, loaded and integrated as the stored-object
    // fuzzer loads them.
    std::vector<Object*> LoadAudioSeed(const std::string& path)
    {
        StoredObjectManager& manager = GetStoredObjectManager();
        const EngineString stream(path.c_str());
        dynamic_array<int64_t> localIDs;
        manager.GetLocalIDsOfStream(stream, localIDs);
        dynamic_array<int32_t> ids;
        // The load call gets two raw arrays and a single count, so ids must be as long as
        // localIDs.
        ids.resize_initialized(localIDs.size(), 0);
        LoadProgress progress;
        manager.LoadStreamObjects(stream, localIDs.data(), ids.data(), int32_t(ids.size()), false, progress);
        // Integration has to come before the lookup below, which finds objects by instance ID.
        manager.IntegrateAllPending();
        std::vector<Object*> objects;
        // Results keep the order of localIDs, which the test relies on when it reads objects[0]
        // and objects[2]. An ID without an object is skipped, so a failed load shows as a smaller
        // count.
        for (int64_t localID : localIDs)
            if (Object* object = InstanceIDToObject(manager.GetInstanceIDFromPathAndLocalID(stream, localID)))
                objects.push_back(object);
        return objects;
    }
}

TEST(AudioStoredObjectSeeds, EachFileGivesBackItsAudioObject)
{
    // Only what was absent is created here and later destroyed; a reader or manager that already
    // existed is left running for its owner.
    const bool ownReader = GetAsyncReadManager() == nullptr;
    if (ownReader)
        CreateAsyncReadManager();
    const bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    if (ownManager)
        CreateStoredObjectManager();
    const std::string folder = ::testing::TempDir() + "audio_object_seeds";
    // If an earlier run left the folder behind, mkdir fails with EEXIST and the test goes on with
    // that folder.
    mkdir(folder.c_str(), 0755);
    const std::vector<std::string> names = WriteAudioStoredObjectSeeds(folder);
    // A fatal check, because names then indexes the fixed-size types array: a longer list would
    // read past its end.
    ASSERT_EQ((std::vector<std::string>{"audio-manager.assets", "audio-clip.assets", "audio-source-v4.assets", "audio-source-v1.assets",
                  "audio-source-v2.assets", "audio-listener.assets", "audio-low-pass-filter.assets", "audio-high-pass-filter.assets",
                  "audio-echo-filter.assets", "audio-distortion-filter.assets", "audio-chorus-filter.assets", "audio-reverb-filter.assets",
                  "audio-reverb-filter-preset.assets", "audio-reverb-zone-preset.assets", "audio-reverb-zone-user.assets", "audio-mixer.assets"}),
        names);
    // Entry i is the type expected from names[i]. Entries 2 to 4 are all AudioSource, for the v4,
    // v1 and v2 files in that order.
    const TypeRecord* const types[] = {&AudioManager::s_TypeRecord, &AudioClip::s_TypeRecord, &AudioSource::s_TypeRecord,
        &AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, &AudioListener::s_TypeRecord, &AudioLowPassFilter::s_TypeRecord,
        &AudioHighPassFilter::s_TypeRecord, &AudioEchoFilter::s_TypeRecord, &AudioDistortionFilter::s_TypeRecord,
        &AudioChorusFilter::s_TypeRecord, &AudioReverbFilter::s_TypeRecord, &AudioReverbFilter::s_TypeRecord, &AudioReverbZone::s_TypeRecord,
        &AudioReverbZone::s_TypeRecord, &AudioMixer::s_TypeRecord};
    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::vector<Object*> objects = LoadAudioSeed(folder + "/" + names[i]);
        // This stops the test before objects[0] is read from an empty vector. It also guarantees
        // that objects[2] exists for the mixer.
        ASSERT_EQ(names[i] == "audio-mixer.assets" ? 3u : 1u, objects.size()) << names[i];
        EXPECT_EQ(types[i], objects[0]->GetType()) << names[i];
        if (names[i] == "audio-manager.assets")
        {
            EXPECT_TRUE(static_cast<AudioManager*>(objects[0])->IsAudioDisabled());
        }
        else if (names[i] == "audio-clip.assets")
        {
            // Reloading from disk gives the clip its stored state back.
            AudioClip* clip = static_cast<AudioClip*>(objects[0]);
            // The field is moved 1000 away from its stored value first; otherwise a reload that
            // did nothing would pass too.
            const int32_t stored = clip->m_Frequency;
            clip->m_Frequency = stored + 1000;
            clip->ReloadFromDisk();
            EXPECT_EQ(stored, clip->m_Frequency);
        }
        else if (names[i] == "audio-source-v1.assets")
        {
            EXPECT_EQ(2, static_cast<AudioSource*>(objects[0])->m_RolloffMode); // the old roll-off became a curve
        }
        else if (names[i] == "audio-source-v2.assets")
        {
            // Key 1 is the second key of the curve. Exact comparison works because 0.5 has an
            // exact float form.
            EXPECT_EQ(0.5f, static_cast<AudioSource*>(objects[0])->m_RolloffCustomCurve.GetKey(1).time);
        }
        else if (names[i] == "audio-echo-filter.assets")
        {
            EXPECT_EQ(300u, static_cast<AudioEchoFilter*>(objects[0])->m_Delay);
        }
        else if (names[i] == "audio-reverb-filter-preset.assets")
        {
            EXPECT_EQ(5, static_cast<AudioReverbFilter*>(objects[0])->m_ReverbPreset);
        }
        else if (names[i] == "audio-reverb-zone-user.assets")
        {
            // Loading puts the bounds back in order.
            const AudioReverbZone* zone = static_cast<AudioReverbZone*>(objects[0]);
            EXPECT_EQ(27, zone->GetReverbPreset());
            EXPECT_EQ(30.0f, zone->GetMaxDistance());
            EXPECT_EQ(1000.0f, zone->m_HFReference);
        }
        else if (names[i] == "audio-mixer.assets")
        {
            const AudioMixer* mixer = static_cast<AudioMixer*>(objects[0]);
            // Fatal, since the next check dereferences the pointer.
            ASSERT_NE(nullptr, mixer->GetConstant());
            EXPECT_EQ(3u, mixer->GetConstant()->groupCount);
            EXPECT_EQ(&AudioMixerGroup::s_TypeRecord, objects[2]->GetType());
        }
        for (Object* object : objects)
            DestroyObjectImmediate(object);
    }
    // The streams are unloaded once the loop has destroyed their objects and while the manager
    // still exists. Cached files are closed next, before the reader goes away.
    GetStoredObjectManager().UnloadUnusedStreams();
    if (ownManager)
        DestroyStoredObjectManager();
    AsyncReadCloseAllCachedFiles();
    if (ownReader)
        DestroyAsyncReadManager();
}

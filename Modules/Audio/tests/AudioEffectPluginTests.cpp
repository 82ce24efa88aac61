/*
 * Loads a test plug-in with dlopen and checks the path from the effect definitions it offers to
 * the sound of a playing source. The plug-in's offered count can be changed, and the next registry
 * lookup takes the change in. The names in the manager's settings then select entries by kind,
 * from which sources get a spatializer and ambisonic voices get a decoder. Registered plug-ins and
 * the offered count belong to the process, not to one test, so the fixture sets the count before
 * and after each test, and tests that register further plug-ins must allow for them staying.
 */
#include "Modules/Audio/Public/AudioEffectRegistry.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/NativeAudioEffect.h"
#include "Modules/Audio/Public/NativeAudioEffectHost.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/plugins/NativePlugins.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Signature of the plug-in's exported switch for how many definitions it offers. dlsym returns
    // an untyped pointer, so this must match the export by hand.
    typedef void (*OfferAudioEffectsFunc)(int32_t count);

    // The test plug-in, opened and listed once for the process (plug-ins stay loaded).
    void* TestPluginHandle()
    {
        // A function-local static runs the lambda once, on the first call, so the plug-in is
        // registered once however many tests run.
        static void* handle = [] {
            void* opened = dlopen(QUARN_TEST_AUDIO_PLUGIN, RTLD_NOW);
            // A failed open is remembered as null as well: nothing is registered, and later tests
            // meet the same null instead of trying again.
            if (opened == nullptr)
                return opened;
            NativePluginRecord record{};
            record.handle = opened;
            record.getAudioEffects = reinterpret_cast<PluginGetAudioEffectDefinitionsFunc>(dlsym(opened, "QuarnGetAudioEffectDefinitions"));
            RegisterNativePlugin(record);
            return opened;
        }();
        return handle;
    }

    // Changes what the plug-in will report when asked, not the registry itself. Entries come and
    // go at the next GetAudioEffectDefinitions or FindAudioEffectDefinition call. SetUp checks the
    // plug-in's handle before its first use here.
    void OfferAudioEffects(int32_t count)
    {
        reinterpret_cast<OfferAudioEffectsFunc>(dlsym(TestPluginHandle(), "QuarnTestOfferAudioEffects"))(count);
    }

    // Turns a missing entry into the word "none", so tables can state the absence of an entry as
    // an ordinary expected name and a failure prints readable text.
    std::string EntryName(const AudioEffectHandle* entry)
    {
        return entry != nullptr ? std::string(entry->GetDefinition().name) : std::string("none");
    }

    // Gives each test an awake manager on a test device and an active, silent source four units
    // down the z axis. Listener, clip and voice are left to the tests, because several of them
    // check what happens before a voice exists.
    class AudioEffectPlugin : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE(nullptr, TestPluginHandle()) << dlerror();
            // An earlier test may have left another count, so the full set of four is offered
            // before this test's manager wakes.
            OfferAudioEffects(4);
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            // With a listener at the origin the distance is 4, which gives the inverse-distance
            // attenuation 1/4 = 0.25 that the attenuation test expects.
            m_Speaker = MakeObject("Speaker", Vector3f(0.0f, 0.0f, 4.0f));
            m_Source = static_cast<AudioSource*>(AddComponentWithoutChecks(*m_Speaker, &AudioSource::s_TypeRecord));
            m_Source->Reset();
            // Must be off before Activate below, so that activation does not start playback and
            // PlayTone decides when there is a voice.
            m_Source->m_PlayOnAwake = false;
            // Fully spatial, so the distance takes its full effect on the attenuation.
            m_Source->SetSpatialBlend(1.0f);
            m_Speaker->Activate();
        }
        // Goes from users to what they use: objects with their sources first, then the clip those
        // sources played, and last the manager that owns the sound system.
        void TearDown() override
        {
            // Tests end with counts such as 3 or 0; the count lives in the loaded plug-in and
            // would carry over.
            OfferAudioEffects(4);
            // The index is tested before it is decremented, so the unsigned counter runs from the
            // last object to the first and an empty list is skipped.
            for (size_t i = m_Objects.size(); i-- > 0;)
                DestroyObjectImmediate(m_Objects[i]);
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        // Records the object in m_Objects, which makes TearDown responsible for destroying it.
        // Callers add their components first and then call Activate.
        GameObject* MakeObject(const char* name, const Vector3f& position)
        {
            GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
            object->GetTransformPtr()->SetPosition(position);
            m_Objects.push_back(object);
            return object;
        }

        // Kept out of SetUp because only tests that depend on distance or on the source's place
        // need a listener.
        void AddListenerAtOrigin()
        {
            GameObject* ear = MakeObject("Ear", Vector3f::zero);
            AddComponentWithoutChecks(*ear, &AudioListener::s_TypeRecord);
            ear->Activate();
        }

        // Starts the voice and runs one manager update, after which the channel instance must
        // exist. The clip is stored in m_Clip for TearDown, which frees one clip, so call this at
        // most once per test.
        void PlayTone(bool ambisonic = false)
        {
            m_Clip = MakeToneClip("plugin_tone", 440.0f, 2.0f, 0.5f, 48000, 0.0f);
            ASSERT_NE(nullptr, m_Clip);
            // Set before the clip is assigned and played, since the voice gets its decoder as it
            // starts.
            m_Clip->m_Ambisonic = ambisonic;
            m_Source->SetClip(m_Clip);
            m_Source->Play(0.0);
            m_Manager->Update();
            ASSERT_NE(nullptr, m_Source->m_Channel.GetInstance());
        }

        // The channel group whose chain the unit sits in (its chain ends at the
        // group's head), or null.
        FMOD::ChannelGroup* GroupOf(FMOD::DSP* dsp) const
        {
            // For each group, follows output 0 from unit to unit. Reaching the group's head means
            // the unit feeds that group; running out of outputs means it does not, and the next
            // group is tried.
            for (FMOD::ChannelGroup* group : {m_Source->m_dryGroup, m_Source->m_wetGroup})
            {
                FMOD::DSP* head = nullptr;
                group->getDSPHead(&head);
                for (FMOD::DSP* at = dsp; at != nullptr;)
                {
                    // Compared before moving on, so a unit that is itself the head also counts as
                    // part of the group.
                    if (at == head)
                        return group;
                    // Null beforehand, so a unit without an output ends the walk.
                    FMOD::DSP* output = nullptr;
                    at->getOutput(0, &output, nullptr);
                    at = output;
                }
            }
            return nullptr;
        }

        // A plain member, so it is constructed before SetUp wakes the manager and outlives
        // TearDown.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        GameObject* m_Speaker = nullptr;
        AudioSource* m_Source = nullptr;
        AudioClip* m_Clip = nullptr;
        // In creation order; TearDown walks it backwards.
        std::vector<GameObject*> m_Objects;
    };
}

// Names must match in full, and a setting finds an entry only if its kind fits as well.
TEST_F(AudioEffectPlugin, TheSettingsFindThePluginsEffectsByNameAndKind)
{
    size_t count = 0;
    AudioEffectHandle* const* entries = GetAudioEffectDefinitions(count);
    ASSERT_EQ(4u, count);
    EXPECT_EQ("QuarnTestDecoder", EntryName(FindAudioEffectDefinition("QuarnTestDecoder", entries, count)));
    // With a null list the lookup goes through the registry's current entries, giving the same
    // result as passing them in.
    EXPECT_EQ("QuarnTestDecoder", EntryName(FindAudioEffectDefinition("QuarnTestDecoder", nullptr, 0)));
    EXPECT_EQ(nullptr, FindAudioEffectDefinition("QuarnTest", nullptr, 0));
    // Two parameters means the valid indices are 0 and 1, which the decoder parameter test builds
    // on.
    EXPECT_EQ(2, GetAudioEffectParameterCount(*FindAudioEffectDefinition("QuarnTestDecoder", nullptr, 0)));

    dynamic_array<const AudioEffectHandle*> spatializers(kMemTempAlloc);
    // Of the four entries one is the decoder, which leaves three. The result keeps the order of
    // the offer, and the refusing plug-in effect is listed too, since refusal shows only when a
    // unit is created.
    CollectAudioEffectDefinitions(kNativeAudioEffectSpatializer, spatializers);
    ASSERT_EQ(3u, spatializers.size());
    EXPECT_EQ("QuarnTestSpatializer", EntryName(spatializers[0]));
    EXPECT_EQ("QuarnTestSelfAttenuating", EntryName(spatializers[1]));

    struct Case
    {
        const char* setting;
        const char* spatializer;
        const char* decoder;
    };
    const Case cases[] = {
        {"", "none", "none"},
        {"QuarnTestSpatializer", "QuarnTestSpatializer", "none"},
        {"QuarnTestDecoder", "none", "QuarnTestDecoder"}, // each setting searches its own kind
        {"QuarnTestSpatializerX", "none", "none"},
    };
    for (const Case& c : cases)
    {
        // Both settings get the same name, so each row shows that one lookup accepts it while the
        // other turns it down for its kind.
        m_Manager->m_SpatializerPlugin = EngineString(c.setting);
        m_Manager->m_AmbisonicDecoderPlugin = EngineString(c.setting);
        EXPECT_EQ(c.spatializer, EntryName(m_Manager->GetSpatializerDefinition())) << c.setting;
        EXPECT_EQ(c.decoder, EntryName(m_Manager->GetAmbisonicDecoderDefinition(kNativeAudioEffectAmbisonicDecoder))) << c.setting;
        EXPECT_EQ(std::string(c.spatializer) == "none" ? "" : c.spatializer, std::string(m_Manager->GetSpatializerName().c_str()));
    }

    // Disabled audio hides the entries. The count still holds 4 from above, so the 0 shows that
    // the call writes it even when it returns null.
    m_Manager->m_DisableAudio = true;
    EXPECT_EQ(nullptr, GetAudioEffectDefinitions(count));
    EXPECT_EQ(0u, count);
    m_Manager->m_DisableAudio = false;
}

TEST_F(AudioEffectPlugin, TheManagersCleanUpDestroysTheEffectEntries)
{
    size_t count = 0;
    ASSERT_NE(nullptr, GetAudioEffectDefinitions(count));
    ASSERT_EQ(4u, count);
    m_Manager->CleanupOnMainThread();
    // The stored list is read directly. GetAudioEffectDefinitions takes in what plug-ins offer at
    // that moment and could fill the list again, hiding whether the clean-up emptied it.
    EXPECT_EQ(nullptr, m_Manager->m_EffectDefinitions.GetEntries(count));
    EXPECT_EQ(0u, count);
}

// Entries are keyed by name across plug-ins, and a lookup brings them in line with the present
// offer.
TEST_F(AudioEffectPlugin, ARefreshKeepsOneEntryPerNameAndDropsWhatIsNoLongerOffered)
{
    // A second plug-in offering the same names adds no entries.
    static int s_SecondPlugin = 0;
    NativePluginRecord second{};
    // The address of a static serves as a distinct handle that stays valid as long as the record,
    // which remains registered after this test.
    second.handle = &s_SecondPlugin;
    // The same export as the test plug-in, so both records offer the same four names: the count is
    // 4, not 8. OfferAudioEffects changes both offers together, which is why one call below can
    // make a name disappear.
    second.getAudioEffects = reinterpret_cast<PluginGetAudioEffectDefinitionsFunc>(dlsym(TestPluginHandle(), "QuarnGetAudioEffectDefinitions"));
    RegisterNativePlugin(second);
    size_t count = 0;
    GetAudioEffectDefinitions(count);
    EXPECT_EQ(4u, count);

    OfferAudioEffects(1);
    AudioEffectHandle* const* entries = GetAudioEffectDefinitions(count);
    ASSERT_EQ(1u, count);
    EXPECT_EQ("QuarnTestSpatializer", EntryName(entries[0]));
    EXPECT_EQ(nullptr, FindAudioEffectDefinition("QuarnTestDecoder", nullptr, 0));

    OfferAudioEffects(3);
    // No GetAudioEffectDefinitions call comes between the new offer and this one: the lookup by
    // name refreshes the entries itself.
    EXPECT_EQ("QuarnTestDecoder", EntryName(FindAudioEffectDefinition("QuarnTestDecoder", nullptr, 0)));
}

namespace
{
    // A plug-in of the test's own, offering what the test puts in s_OwnOffer.
    NativeAudioEffectDefinition s_OwnDefinitions[4];
    // Points into s_OwnDefinitions. Reordering these pointers changes the offer while the
    // definitions stay where they are.
    void* s_OwnOffer[4];
    // Zero until the test has filled the tables, and zero again at its end.
    int32_t s_OwnOfferCount = 0;
    // Reads the table and count afresh on every call, so the test can change its offer without
    // registering again.
    int32_t OfferOwnDefinitions(void*** definitions)
    {
        *definitions = s_OwnOffer;
        return s_OwnOfferCount;
    }
}

TEST_F(AudioEffectPlugin, ALaterPluginsNameKeepsTheFirstEntryAndADroppedEntryTakesTheLastInItsPlace)
{
    // The first name is already taken by the test plug-in, so four offered definitions add just
    // three entries.
    const char* names[4] = {"QuarnTestSpatializer", "OwnA", "OwnB", "OwnC"};
    for (int i = 0; i < 4; ++i)
    {
        // Clears what an earlier run left, flags included. The zero flags matter below, where they
        // tell this definition apart from the test plug-in's spatializer of the same name.
        s_OwnDefinitions[i] = NativeAudioEffectDefinition{};
        s_OwnDefinitions[i].structSize = sizeof(NativeAudioEffectDefinition);
        s_OwnDefinitions[i].parameterStructSize = sizeof(NativeAudioEffectParameterDefinition);
        std::strncpy(s_OwnDefinitions[i].name, names[i], sizeof(s_OwnDefinitions[i].name));
        s_OwnOffer[i] = &s_OwnDefinitions[i];
    }
    s_OwnOfferCount = 4;
    // Static for the same reason as the handle in the previous test: the record outlives the test
    // body.
    static int s_OwnPlugin = 0;
    NativePluginRecord own{};
    own.handle = &s_OwnPlugin;
    own.getAudioEffects = OfferOwnDefinitions;
    RegisterNativePlugin(own);

    // Refreshes the registry, then lists what follows the first four entries. Those four are the
    // test plug-in's, so this relies on SetUp having offered all of them.
    const auto ownNames = [] {
        size_t count = 0;
        AudioEffectHandle* const* entries = GetAudioEffectDefinitions(count);
        std::vector<std::string> out;
        for (size_t i = 4; i < count; ++i)
            out.push_back(EntryName(entries[i]));
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"OwnA", "OwnB", "OwnC"}), ownNames());
    // The name the test plug-in offered first keeps its definition (a spatializer's flags,
    // not the later plug-in's none).
    EXPECT_EQ(uint64_t(kNativeAudioEffectSpatializer), GetAudioEffectFlags(*FindAudioEffectDefinition("QuarnTestSpatializer", nullptr, 0)));

    // OwnA is no longer offered: the last entry moves into its place.
    s_OwnOffer[1] = &s_OwnDefinitions[2];
    s_OwnOffer[2] = &s_OwnDefinitions[3];
    s_OwnOfferCount = 3;
    // Before, places 4 to 6 held OwnA, OwnB, OwnC. Dropping OwnA at 4 moves OwnC from 6 into it,
    // giving OwnC, OwnB. The offer itself lists OwnB before OwnC, so surviving entries are not put
    // back into offer order, and an index into the list does not survive a refresh.
    EXPECT_EQ((std::vector<std::string>{"OwnC", "OwnB"}), ownNames());
    // The plug-in stays registered for the process: it offers nothing from now on.
    s_OwnOfferCount = 0;
    EXPECT_TRUE(ownNames().empty());
}

// Works with units directly, without a source: what CreateDSP hands back, what state the plug-in
// sees, and how long a unit lives.
TEST_F(AudioEffectPlugin, OnlyASpatializersUnitHandsBackItsBlock)
{
    const AudioEffectHandle* spatializer = FindAudioEffectDefinition("QuarnTestSpatializer", nullptr, 0);
    const AudioEffectHandle* decoder = FindAudioEffectDefinition("QuarnTestDecoder", nullptr, 0);
    ASSERT_NE(nullptr, spatializer);
    ASSERT_NE(nullptr, decoder);

    void* block = nullptr;
    // The last argument receives the spatializer block; the one before it is passed on to the
    // plug-in as creatorData, null here.
    FMOD::DSP* first = AudioEffectHandle::CreateDSP(*spatializer, m_Manager->GetFMODSystem(), nullptr, nullptr, nullptr, &block);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, block);
    const SpatializerData* data = static_cast<SpatializerData*>(block);
    for (int i = 0; i < 16; ++i)
    {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so both matrices start as the
        // identity.
        EXPECT_EQ(i % 5 == 0 ? 1.0f : 0.0f, data->listenerMatrix[i]) << i;
        EXPECT_EQ(i % 5 == 0 ? 1.0f : 0.0f, data->sourceMatrix[i]) << i;
    }
    EXPECT_NE(nullptr, data->distanceAttenuationCallback); // the plug-in's create set it
    void* userData = nullptr;
    // The unit's user data is the state shared with the plug-in, and its spatializerData is the
    // very block handed back above, not a copy.
    first->getUserData(&userData);
    const NativeAudioEffectState* state = static_cast<NativeAudioEffectState*>(userData);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(80u, state->structSize);
    EXPECT_EQ(0x10400u, state->hostAPIVersion);
    EXPECT_EQ(data, state->spatializerData);

    // Every unit has its own state and block.
    void* secondBlock = nullptr;
    FMOD::DSP* second = AudioEffectHandle::CreateDSP(*spatializer, m_Manager->GetFMODSystem(), nullptr, nullptr, nullptr, &secondBlock);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(block, secondBlock);

    // Serves twice: its address goes in as creatorData and is also the starting value of the out
    // pointer. Finding that pointer unchanged shows that nothing was written for a decoder, not
    // even null.
    int sentinel = 0;
    void* untouched = &sentinel;
    FMOD::DSP* decoding = AudioEffectHandle::CreateDSP(*decoder, m_Manager->GetFMODSystem(), nullptr, nullptr, &sentinel, &untouched);
    ASSERT_NE(nullptr, decoding);
    EXPECT_EQ(&sentinel, untouched);
    decoding->getUserData(&userData);
    EXPECT_EQ(nullptr, static_cast<NativeAudioEffectState*>(userData)->spatializerData);
    EXPECT_EQ(&sentinel, static_cast<NativeAudioEffectState*>(userData)->creatorData);

    // A plug-in whose create refuses gives no unit (and leaks nothing).
    const AudioEffectHandle* broken = FindAudioEffectDefinition("QuarnTestBrokenSpatializer", nullptr, 0);
    ASSERT_NE(nullptr, broken);
    void* noBlock = nullptr;
    // The definition is found, so the null comes from the failed creation and not from the lookup.
    // The out pointer stays null too.
    EXPECT_EQ(nullptr, AudioEffectHandle::CreateDSP(*broken, m_Manager->GetFMODSystem(), nullptr, nullptr, nullptr, &noBlock));
    EXPECT_EQ(nullptr, noBlock);

    // Units outlive their registry entry: the description stays while they run.
    OfferAudioEffects(0);
    size_t count = 0;
    // This call carries out the removal. From here on the test uses just the units, since the
    // entry pointers fetched above no longer belong to the registry.
    GetAudioEffectDefinitions(count);
    EXPECT_EQ(0u, count);
    float gain = 0.0f;
    // Setting and reading back goes through the running unit, so it shows that the description
    // still works without an entry.
    EXPECT_EQ(FMOD_OK, first->setParameter(0, 2.0f));
    EXPECT_EQ(FMOD_OK, first->getParameter(0, &gain, nullptr, 0));
    EXPECT_EQ(2.0f, gain);
    // No source owns these units, so they are released here, while the manager's sound system
    // still exists.
    for (FMOD::DSP* dsp : {first, second, decoding})
        EXPECT_EQ(FMOD_OK, dsp->release());
}

// The unit goes to the wet group only when it is to follow the effects and the effects are not
// bypassed; otherwise it sits in the dry group.
TEST_F(AudioEffectPlugin, TheSpatializerSitsDryBeforeTheFiltersUnlessAskedToFollowThem)
{
    AddComponentWithoutChecks(*m_Speaker, &AudioEchoFilter::s_TypeRecord);
    m_Manager->m_SpatializerPlugin = EngineString("QuarnTestSpatializer");
    m_Source->SetSpatialize(true);
    // Builds the groups and the spatializer without playing, which allows the check of a source
    // that has no voice.
    m_Source->SetupGroups();
    ASSERT_NE(nullptr, m_Source->m_SpatializerDSP);
    ASSERT_NE(nullptr, m_Source->m_SpatializerData);
    // Without a voice the source is virtual and its spatializer is switched off too.
    bool active = false;
    m_Source->m_SpatializerDSP->getActive(&active);
    EXPECT_TRUE(active);
    m_Source->UpdateParameters();
    m_Source->m_SpatializerDSP->getActive(&active);
    EXPECT_FALSE(active);
    struct Case
    {
        bool postEffects, bypassEffects, wet;
    };
    // The rows run on one live source, so the unit is moved from dry to wet, back to dry, and then
    // stays dry. The setters act at once; no update is needed between them and the check.
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases)
    {
        m_Source->SetSpatializePostEffects(c.postEffects);
        m_Source->SetBypassEffects(c.bypassEffects);
        EXPECT_EQ(c.wet ? m_Source->m_wetGroup : m_Source->m_dryGroup, GroupOf(m_Source->m_SpatializerDSP))
            << c.postEffects << " " << c.bypassEffects;
    }

    // Switching it off releases the unit; a name no plug-in offers warns and plays on.
    m_Source->SetSpatialize(false);
    EXPECT_EQ(nullptr, m_Source->m_SpatializerDSP);
    EXPECT_EQ(nullptr, m_Source->m_SpatializerData);
    struct Failure
    {
        const char* plugin;
        const char* warning;
    };
    // Two ways to end up without a unit: the first name has no entry at all, while the second has
    // one whose creation fails.
    const Failure failures[] = {
        {"QuarnTestMissing", "the associated plugin was not found or initialized properly"},
        {"QuarnTestBrokenSpatializer", "Please check that the project audio settings"},
    };
    for (const Failure& f : failures)
    {
        AudioLogCapture log;
        // Changed while spatialization is off, so that switching it on looks up the new name.
        m_Manager->m_SpatializerPlugin = EngineString(f.plugin);
        m_Source->SetSpatialize(true);
        EXPECT_EQ(nullptr, m_Source->m_SpatializerDSP) << f.plugin;
        bool warned = false;
        // Searches for a part of the text, as the warning may hold more than the words listed in
        // the table.
        for (const std::string& message : log.Messages())
            warned = warned || message.find(f.warning) != std::string::npos;
        EXPECT_TRUE(warned) << f.plugin;
        m_Source->SetSpatialize(false);
    }
}

// The plug-in's callback changes the attenuation for both effects; they differ in whether the
// result is multiplied into the voice's volume.
TEST_F(AudioEffectPlugin, TheSpatializerTakesTheAttenuationAndItsFlagKeepsTheVolumeUnscaled)
{
    AddListenerAtOrigin();
    m_Source->SetVolume(0.8f);
    struct Case
    {
        const char* plugin;
        float volume; // of the voice, after the inverse-distance 0.25 is halved by the plug-in
    };
    // The first row expects 0.8 * 0.125 = 0.1. The second effect's flag says it applies the
    // attenuation itself, so the voice keeps the full 0.8.
    const Case cases[] = {
        {"QuarnTestSpatializer", 0.8f * 0.125f},
        {"QuarnTestSelfAttenuating", 0.8f},
    };
    PlayTone();
    SoundChannelInstance* channel = m_Source->m_Channel.GetInstance();
    m_Source->UpdateParameters();
    // The starting point without a spatializer: 1/4 for the distance of 4, held by both the source
    // and its channel.
    EXPECT_FLOAT_EQ(0.25f, m_Source->cache.attenuation);
    EXPECT_FLOAT_EQ(0.25f, channel->m_Attenuation);
    for (const Case& c : cases)
    {
        m_Manager->m_SpatializerPlugin = EngineString(c.plugin);
        m_Source->SetSpatialize(true);
        ASSERT_NE(nullptr, m_Source->m_SpatializerDSP) << c.plugin;
        // The first update gives the block its spatial blend, the second uses it.
        m_Source->UpdateParameters();
        m_Source->UpdateParameters();
        // The plug-in turned 0.25 into 0.125. The cached value is the same for both effects, so
        // the flag affects the volume and not this calculation.
        EXPECT_FLOAT_EQ(0.125f, m_Source->cache.attenuation) << c.plugin;
        EXPECT_EQ(1.0f, channel->m_Attenuation) << c.plugin; // the kit's rolloff stays out of it
        EXPECT_FLOAT_EQ(c.volume, channel->m_Volume) << c.plugin;
        EXPECT_EQ(1.0f, m_Source->m_SpatializerData->spatialBlend);
        EXPECT_EQ(4.0f, m_Source->m_SpatializerData->sourceMatrix[14]); // the source's z
        m_Source->SetSpatialize(false);
    }

    // A blend the kit refuses as the dry group's audibility is reported by its call.
    m_Manager->m_SpatializerPlugin = EngineString("QuarnTestSelfAttenuating");
    m_Source->SetSpatialize(true);
    ASSERT_NE(nullptr, m_Source->m_SpatializerData);
    m_Source->UpdateParameters();
    // Written after one update and before the next, because an update uses the blend left in the
    // block by the previous one.
    m_Source->m_SpatializerData->spatialBlend = std::numeric_limits<float>::quiet_NaN();
    // Starts here so that the count covers the one update with the refused value.
    AudioLogCapture log;
    m_Source->UpdateParameters();
    EXPECT_EQ(1, log.Count("Error executing m_dryGroup->setAudibilityFactor(audibilityFactor)"));
    m_Source->SetSpatialize(false);
}

// The source's matrix normally arrives with an update; starting a feed and enabling the source
// must write it as well.
TEST_F(AudioEffectPlugin, AVideoFeedHandsTheSpatializerWhereTheSourceStands)
{
    AddListenerAtOrigin();
    m_Manager->m_SpatializerPlugin = EngineString("QuarnTestSpatializer");
    m_Source->SetSpatialize(true);
    ASSERT_NE(nullptr, m_Source->m_SpatializerData);
    // Nothing has updated the source yet: the block still holds the plug-in's identity.
    ASSERT_EQ(0.0f, m_Source->m_SpatializerData->sourceMatrix[14]);

    // The feed plays at once, so the block has the source's place before any update.
    VideoAudioFeed* feed = m_Source->CreateVideoAudioFeed(2, 48000);
    ASSERT_NE(nullptr, feed);
    EXPECT_EQ(4.0f, m_Source->m_SpatializerData->sourceMatrix[14]);

    // Enabled again after a move, the source hands its new place over with its feeds.
    m_Source->SetEnabled(false);
    // Moved while disabled, so the 6 read below can come only from enabling the source again.
    m_Speaker->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, 6.0f));
    m_Source->SetEnabled(true);
    EXPECT_EQ(6.0f, m_Source->m_SpatializerData->sourceMatrix[14]);

    // The test asked for this feed, and TearDown has no record of it.
    AudioSource::ReleaseVideoAudioFeed(feed);
    m_Source->SetSpatialize(false);
}

TEST_F(AudioEffectPlugin, TheSpatializersProcessAndParametersReachThePlugin)
{
    m_Manager->m_SpatializerPlugin = EngineString("QuarnTestSpatializer");
    m_Source->SetSpatialize(true);
    PlayTone();
    ASSERT_NE(nullptr, m_Source->m_SpatializerDSP);
    // First shows that the tone is audible through the spatializer, so the silence measured
    // further down means something.
    EXPECT_GT(ChannelRms(PullOutput(m_Manager, 8), 0, 256, 2048), 0.05);
    EXPECT_TRUE(m_Source->SetSpatializerFloat(0, 0.0f));
    float gain = 1.0f;
    EXPECT_TRUE(m_Source->GetSpatializerFloat(0, &gain));
    EXPECT_EQ(0.0f, gain);
    // Reading the gain back would also work if the value were merely stored. Near silence at gain
    // 0 shows that it reaches the plug-in's processing.
    EXPECT_LT(ChannelRms(PullOutput(m_Manager, 8), 0, 256, 2048), 1e-6);
    EXPECT_FALSE(m_Source->SetSpatializerFloat(1, 1.0f)); // the plug-in has one parameter
    EXPECT_FALSE(m_Source->GetSpatializerFloat(1, &gain));
}

// Parameters can be set before a decoder exists. They are kept with the source and handed over
// when an ambisonic voice starts.
TEST_F(AudioEffectPlugin, DecoderParametersAreStoredUpToTheDecodersCount)
{
    // With no voice yet, the limit comes from the definition this setting names: two parameters,
    // so index 1 is accepted and 2 refused.
    m_Manager->m_AmbisonicDecoderPlugin = EngineString("QuarnTestDecoder");
    float value = 0.0f;
    EXPECT_FALSE(m_Source->GetAmbisonicDecoderFloat(0, &value)); // never set
    EXPECT_TRUE(m_Source->SetAmbisonicDecoderFloat(1, 2.0f));
    EXPECT_FALSE(m_Source->SetAmbisonicDecoderFloat(2, 1.0f)); // at the count
    EXPECT_FALSE(m_Source->SetAmbisonicDecoderFloat(-1, 1.0f));
    EXPECT_FALSE(m_Source->GetAmbisonicDecoderFloat(2, &value));

    // An ambisonic clip makes the voice create its decoder, which takes over the values stored so
    // far.
    PlayTone(true);
    FMOD::DSP* decoder = m_Source->m_Channel.GetInstance()->m_AmbisonicDecoderDSP;
    ASSERT_NE(nullptr, decoder);
    void* userData = nullptr;
    decoder->getUserData(&userData);
    // The decoder's creatorData is the source's own ambisonic data, so the plug-in side and the
    // source work on the same object.
    EXPECT_EQ(m_Source->m_AmbisonicData, static_cast<NativeAudioEffectState*>(userData)->creatorData);
    // The stored parameter went to the decoder; the unset one came back from it.
    EXPECT_EQ(FMOD_OK, decoder->getParameter(1, &value, nullptr, 0));
    EXPECT_EQ(2.0f, value);
    // The same read failed before playback. Now the running decoder answers with its own value for
    // the parameter, 0.5.
    EXPECT_TRUE(m_Source->GetAmbisonicDecoderFloat(0, &value));
    EXPECT_EQ(0.5f, value);
    // With a decoder running, a new value reaches it at once, without restarting the voice or
    // updating the manager.
    EXPECT_TRUE(m_Source->SetAmbisonicDecoderFloat(0, 0.75f));
    EXPECT_EQ(FMOD_OK, decoder->getParameter(0, &value, nullptr, 0));
    EXPECT_EQ(0.75f, value);
    // The limit still holds once a decoder is running.
    EXPECT_FALSE(m_Source->SetAmbisonicDecoderFloat(2, 1.0f));

    m_Manager->Update();
    EXPECT_EQ(2, m_Source->m_AmbisonicData->outputChannels);
    EXPECT_GT(ChannelRms(PullOutput(m_Manager, 8), 0, 256, 2048), 0.05);
}

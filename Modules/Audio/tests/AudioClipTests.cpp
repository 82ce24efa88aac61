#include "Modules/Audio/Public/AudioClip.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
    AudioClip* MakeClip()
    {
        return static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }

    void DestroyClip(AudioClip* clip)
    {
        clip->CleanupOnMainThread();
        DeleteObject(clip);
    }

    // A bank of one mono 16-bit sub-sound of a sine, written by the project's writer.
    std::string WriteClipBank(const std::string& name, uint32_t frames)
    {
        std::vector<int16_t> samples(frames);
        for (uint32_t i = 0; i < frames; ++i)
            samples[i] = int16_t(8000.0 * std::sin(double(i) * 0.06));
        SoundBankSubSound sub{2, 1, 44100, samples.data(), frames, 0, 0};
        dynamic_array<uint8_t> bank;
        EXPECT_TRUE(WriteSoundBank(&sub, 1, bank));
        const std::string path = ::testing::TempDir() + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bank.data(), 1, bank.size(), file);
        std::fclose(file);
        return path;
    }

    void PointAt(AudioClip* clip, const std::string& path)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        clip->m_Resource.m_Source = EngineString(path.c_str());
        clip->m_Resource.m_Offset = 0;
        clip->m_Resource.m_Size = uint64_t(std::ftell(file));
        std::fclose(file);
        clip->m_Frequency = 44100;
        clip->m_Channels = 1;
        clip->m_BitsPerSample = 16;
    }

    class AudioClipLoading : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, GetSoundManager());
            m_Clip = MakeClip();
        }
        void TearDown() override
        {
            DestroyClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
    };
}

TEST(AudioClipMode, KitModeTable)
{
    struct Case
    {
        int channels, loadType;
        float length;
        int compression;
        bool tracker, background;
        FMOD_MODE mode;
        bool unshared;
    } const cases[] = {
        {2, 2, 0.4f, 1, false, false, 0x40 | 0x12 | 0x200, false},
        {2, 2, 0.5f, 1, false, false, 0x40 | 0x12 | 0x80, true},
        {1, 1, 3.0f, 0, false, false, 0x40 | 0x12 | 0x200, false},
        {1, 0, 3.0f, 0, false, true, 0x40 | 0x12 | 0x10000 | 0x100, false},
        {6, 1, 3.0f, 1, false, false, 0x40 | 0x12 | 0x80, true},
        {6, 0, 3.0f, 1, false, false, 0x40 | 0x12 | 0x100, false},
        {6, 1, 3.0f, 0, false, false, 0x40 | 0x12 | 0x200, false},
        {6, 2, 0.1f, 0, false, false, 0x40 | 0x12 | 0x80, true}, // no short-clip rule
        {2, 0, 1.0f, 4, false, false, 0x20 | 0x12 | 0x100, false},
        {2, 0, 1.0f, 5, false, false, 0x20 | 0x12 | 0x100, false},
        {2, 0, 1.0f, 6, false, false, 0x40 | 0x12 | 0x100, false},
        {2, 0, 1.0f, 7, false, false, 0x40 | 0x12 | 0x100, false},
        {2, 0, 1.0f, 8, false, false, 0x20 | 0x12 | 0x100, false},
        {2, 1, 1.0f, 0, true, false, 0x40 | 0x4012 | 0x200, true}, // unshared without a stream
        {2, 0, 1.0f, 0, true, true, 0x40 | 0x4012 | 0x100, false}, // tracker: never non-blocking
        {2, 3, 1.0f, 0, false, false, 0x40 | 0x12, false},          // unknown load type: no creation flag
    };
    AudioClip* clip = MakeClip();
    for (const Case& c : cases)
    {
        clip->m_Channels = c.channels;
        clip->m_LoadType = c.loadType;
        clip->m_Length = c.length;
        clip->m_CompressionFormat = c.compression;
        clip->m_IsTrackerFormat = c.tracker;
        clip->m_LoadInBackground = c.background;
        bool unshared = !c.unshared;
        EXPECT_EQ(c.mode, clip->CalculateFMODMode(&unshared)) << c.channels << " channels, load type " << c.loadType << ", format " << c.compression;
        EXPECT_EQ(c.unshared, unshared) << c.channels << " channels, load type " << c.loadType << ", format " << c.compression;
    }
    DestroyClip(clip);
}

TEST(AudioClipMode, BackgroundTrackerLogsOnEveryComputation)
{
    AudioClip* clip = MakeClip();
    clip->m_IsTrackerFormat = true;
    clip->m_LoadInBackground = true;
    AudioLogCapture log;
    clip->CalculateFMODMode();
    clip->CalculateFMODMode();
    EXPECT_EQ(2, log.Count("At present background loading of tracked music files is not supported"));
    DestroyClip(clip);
}

TEST(AudioClipData, WriteReadWriteIsIdentical)
{
    AudioClip* clip = MakeClip();
    clip->SetName("Tone");
    clip->m_LoadType = 1;
    clip->m_Channels = 2;
    clip->m_Frequency = 48000;
    clip->m_BitsPerSample = 16;
    clip->m_Length = 2.5f;
    clip->m_IsTrackerFormat = true;
    clip->m_Ambisonic = true;
    clip->m_SubsoundIndex = 3;
    clip->m_PreloadAudioData = false;
    clip->m_LoadInBackground = true;
    clip->m_Legacy3D = true;
    clip->m_Resource.m_Source = EngineString("sharedassets0.resource");
    clip->m_Resource.m_Offset = 0x100000000ull;
    clip->m_Resource.m_Size = 12345;
    clip->m_CompressionFormat = 1;
    const std::vector<uint8_t> first = WriteDirect(*clip);

    AudioClip* copy = MakeClip();
    EXPECT_EQ(first.size(), ReadDirect(*copy, first));
    EXPECT_EQ(first, WriteDirect(*copy));
    EXPECT_STREQ("Tone", copy->GetName());
    EXPECT_EQ(3, copy->m_SubsoundIndex);
    EXPECT_TRUE(copy->m_Resource == clip->m_Resource);
    // Name (4 + 4 padded), 5 fields, 2 bools padded, 1 field, 3 bools padded, the
    // resource (4 + 24 padded, 8, 8), the format.
    EXPECT_EQ(8u + 20 + 4 + 4 + 4 + (4 + 24) + 16 + 4, first.size());
    DestroyClip(copy);
    DestroyClip(clip);
}

// The clip's data location is one field "m_Resource" of type StreamedResource holding
// its three fields (the binary form has no framing of its own); a clip read through that
// stored layout finds its resource.
TEST(AudioClipStoredForm, TheResourceIsOneStreamedResourceField)
{
    AudioClip* clip = MakeClip();
    clip->m_Resource.m_Source = EngineString("sharedassets0.resource");
    clip->m_Resource.m_Offset = 64;
    clip->m_Resource.m_Size = 4096;
    const TypeTree tree = GenerateTree(*clip, "AudioClip");
    std::vector<std::string> fields;
    TypeTreeIterator resource;
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
    {
        fields.push_back(field.GetName());
        if (fields.back() == "m_Resource")
            resource = field;
    }
    const std::vector<std::string> expected = {"m_Name", "m_LoadType", "m_Channels", "m_Frequency", "m_BitsPerSample", "m_Length",
        "m_IsTrackerFormat", "m_Ambisonic", "m_SubsoundIndex", "m_PreloadAudioData", "m_LoadInBackground", "m_Legacy3D", "m_Resource",
        "m_CompressionFormat"};
    EXPECT_EQ(fields, expected);
    ASSERT_TRUE(resource);
    EXPECT_STREQ(resource.GetTypeName(), "StreamedResource");
    std::vector<std::string> inner;
    for (TypeTreeIterator field = resource.FirstChild(); field; field = field.NextSibling())
        inner.push_back(field.GetName());
    EXPECT_EQ(inner, (std::vector<std::string>{"m_Source", "m_Offset", "m_Size"}));

    AudioClip* copy = MakeClip();
    bool outOfBounds = true;
    const std::vector<uint8_t> bytes = WriteDirect(*clip);
    EXPECT_EQ(ReadThroughTree(*copy, "AudioClip", tree, bytes, 0, &outOfBounds), bytes.size());
    EXPECT_FALSE(outOfBounds);
    EXPECT_TRUE(copy->m_Resource == clip->m_Resource);
    DestroyClip(copy);
    DestroyClip(clip);
}

// The clip's link for its kit sounds belongs to the audio layer whatever label the clip
// itself was made under, and a sound that outlives the clip finds no clip through it.
TEST(AudioClipReference, TheClipsLinkIsAnAudioRecordThatOutlivesTheClip)
{
    AudioClip* clip = MakeClip();
    ReferenceHolder<SampleClip>* holder = clip->GetReferenceHolder();
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(kMemAudio, holder->GetMemoryLabel());
    EXPECT_EQ(clip, holder->GetOwner());
    // What a kit sound of the clip takes.
    holder->AddRef();
    DestroyClip(clip);
    EXPECT_EQ(nullptr, holder->GetOwner());
    EXPECT_EQ(1, holder->GetReferenceCount());
    holder->Release();
}

TEST_F(AudioClipLoading, AClipWithoutAResourceNeverGetsASound)
{
    EXPECT_TRUE(m_Clip->LoadAudioData());
    EXPECT_FALSE(m_Clip->CreateChannel(false, 0).IsValid());
    EXPECT_EQ(0, m_Clip->GetLoadState());
    EXPECT_FALSE(m_Clip->IsReadyToPlay());
}

TEST_F(AudioClipLoading, PreloadOnTheLoadingThreadIsTakenOverByAwake)
{
    PointAt(m_Clip, WriteClipBank("clip_preload.resource", 4410));
    m_Clip->m_Length = 0.1f;
    std::thread loader([this] { m_Clip->AwakeOnLoadThread(); });
    loader.join();
    ASSERT_NE(nullptr, m_Clip->m_PreloadedSound);
    EXPECT_EQ(m_Clip, m_Clip->m_PreloadedSound->GetSampleClip());
    EXPECT_EQ(0, m_Clip->GetLoadState());

    m_Clip->Awake(kAwakeFromLoad);
    EXPECT_EQ(nullptr, m_Clip->m_PreloadedSound);
    EXPECT_EQ(3, m_Clip->GetLoadState());
    EXPECT_TRUE(m_Clip->IsReadyToPlay());
    EXPECT_EQ(4410u, m_Clip->GetSoundHandle()->GetLengthPCM());
    SoundChannel channel = m_Clip->CreateChannel(false, 0);
    EXPECT_TRUE(channel.IsValid());
}

TEST_F(AudioClipLoading, AStreamingClipLoadsAtItsFirstChannel)
{
    PointAt(m_Clip, WriteClipBank("clip_stream.resource", 44100));
    m_Clip->m_Length = 1.0f;
    m_Clip->m_LoadType = 2;
    m_Clip->AwakeOnLoadThread();
    EXPECT_EQ(nullptr, m_Clip->m_PreloadedSound);
    m_Clip->Awake(kAwakeFromLoad);
    EXPECT_EQ(0, m_Clip->GetLoadState());
    SoundChannel channel = m_Clip->CreateChannel(true, 0);
    EXPECT_TRUE(channel.IsValid());
    EXPECT_EQ(3, m_Clip->GetLoadState());
    EXPECT_TRUE(m_Clip->GetSoundHandle().IsResourceStream());
}

// A stream plays once per open: when its voice ends, the clip lets go of that stream so
// that the next play opens a fresh one, and the old stream is released with its voice.
TEST_F(AudioClipLoading, AStreamsVoiceEndingTakesTheStreamFromTheClip)
{
    PointAt(m_Clip, WriteClipBank("clip_stream_end.resource", 44100));
    m_Clip->m_Length = 1.0f;
    m_Clip->m_LoadType = 2;
    m_Clip->Awake(kAwakeFromLoad);
    SoundChannel channel = m_Clip->CreateChannel(true, 0);
    ASSERT_TRUE(channel.IsValid());
    ASSERT_NE(nullptr, m_Clip->GetSoundHandle().GetInstance());
    ASSERT_TRUE(m_Clip->GetSoundHandle().IsResourceStream());

    channel->Stop();
    GetSoundManager()->Update();
    EXPECT_FALSE(channel.IsValid());
    EXPECT_TRUE(m_Clip->GetSoundHandle().IsNull());
    EXPECT_EQ(0, m_Clip->GetLoadState());
    // Its last handle went with the voice: the next update releases the stream.
    GetSoundManager()->Update();
    EXPECT_TRUE(GetSoundManager()->m_Loaded.Empty());
    EXPECT_TRUE(GetSoundManager()->m_Disposed.Empty());

    SoundChannel again = m_Clip->CreateChannel(true, 0);
    EXPECT_TRUE(again.IsValid());
    EXPECT_TRUE(m_Clip->GetSoundHandle().IsResourceStream());
}

// A voice of a sound the clip loaded whole ends without touching the clip's sound.
TEST_F(AudioClipLoading, AVoiceOfALoadedClipLeavesTheClipsSound)
{
    PointAt(m_Clip, WriteClipBank("clip_voice_end.resource", 4410));
    m_Clip->m_Length = 0.1f;
    ASSERT_TRUE(m_Clip->LoadAudioData());
    SoundChannel channel = m_Clip->CreateChannel(true, 0);
    ASSERT_TRUE(channel.IsValid());
    channel->Stop();
    GetSoundManager()->Update();
    EXPECT_FALSE(channel.IsValid());
    EXPECT_TRUE(m_Clip->GetSoundHandle().IsValid());
    EXPECT_EQ(3, m_Clip->GetLoadState());
}

TEST_F(AudioClipLoading, UnloadDisposesTheClipsSoundsAndHandlesBecomeEmpty)
{
    PointAt(m_Clip, WriteClipBank("clip_unload.resource", 4410));
    m_Clip->m_Length = 0.1f;
    ASSERT_TRUE(m_Clip->LoadAudioData());
    SoundHandle outside = m_Clip->GetSoundHandle();
    EXPECT_TRUE(outside.IsValid());
    EXPECT_EQ(0, GetSoundManager()->m_ModifiedClips.Count()); // preload set: loading matches the setting
    EXPECT_TRUE(m_Clip->UnloadAudioData());
    EXPECT_FALSE(outside.IsValid());
    EXPECT_EQ(0, m_Clip->GetLoadState());
    EXPECT_EQ(1, GetSoundManager()->m_ModifiedClips.Count());
}

TEST_F(AudioClipLoading, ABrokenResourceLogsAndLeavesTheClipSilent)
{
    const std::string path = ::testing::TempDir() + "clip_broken.resource";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("not a sound bank at all", file);
    std::fclose(file);
    PointAt(m_Clip, path);
    AudioLogCapture log;
    EXPECT_FALSE(m_Clip->ReloadSound());
    EXPECT_TRUE(log.Has("Error: Cannot create FMOD::Sound instance for resource " + path));
    EXPECT_FALSE(m_Clip->CreateChannel(false, 0).IsValid());
    EXPECT_FALSE(m_Clip->IsReadyToPlay());
}

// A clip's record names the file its bytes lie in: one outside the game's folder is
// refused exactly as a missing file is, even when the file exists and is readable.
TEST_F(AudioClipLoading, AResourceOutsideTheGameIsRefusedAsAMissingFileIs)
{
    const std::string inside = WriteClipBank("clip_inside.resource", 4410);
    const std::string missing = ::testing::TempDir() + "clip_missing.resource";
    // The same existing file, reached from outside the game's folder.
    const std::string kOutside[] = {"/proc/self/root" + inside, ::testing::TempDir() + "sub/../clip_inside.resource"};
    std::filesystem::create_directories(::testing::TempDir() + "sub");
    PointAt(m_Clip, inside);
    const uint64_t size = m_Clip->m_Resource.m_Size;
    m_Clip->m_Length = 0.1f;
    EXPECT_TRUE(m_Clip->ReloadSound());
    EXPECT_TRUE(m_Clip->CreateChannel(false, 0).IsValid());
    // The name relative to the game's folder reads the same file.
    m_Clip->m_Resource.m_Source = EngineString("clip_inside.resource");
    EXPECT_TRUE(m_Clip->ReloadSound());

    const std::string notFound = std::string(", (") + FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND) + ")";
    m_Clip->m_Resource.m_Source = EngineString(missing.c_str());
    {
        AudioLogCapture log;
        EXPECT_FALSE(m_Clip->ReloadSound());
        EXPECT_TRUE(log.Has("Error: Cannot create FMOD::Sound instance for resource " + missing + notFound)) << missing;
    }
    for (const std::string& outside : kOutside)
    {
        FILE* reachable = std::fopen(outside.c_str(), "rb"); // the bytes are there
        ASSERT_NE(nullptr, reachable) << outside;
        std::fclose(reachable);
        m_Clip->m_Resource.m_Source = EngineString(outside.c_str());
        m_Clip->m_Resource.m_Size = size;
        AudioLogCapture log;
        EXPECT_FALSE(m_Clip->ReloadSound()) << outside;
        EXPECT_TRUE(log.Has("Error: Cannot create FMOD::Sound instance for resource " + outside + notFound)) << outside;
        EXPECT_FALSE(m_Clip->CreateChannel(false, 0).IsValid()) << outside;
        EXPECT_FALSE(m_Clip->IsReadyToPlay()) << outside;
    }
}

// A record's offset and size are 64-bit all the way to the read: a resource file (sparse
// here) holding one bank at 0 and another beyond 4 GiB, and a size beyond 4 GiB that
// the bank's own file ends before.
TEST_F(AudioClipLoading, OffsetsAndSizesBeyondFourGiBAreKept)
{
    const std::string bankPath = WriteClipBank("clip_bank.resource", 4410);
    std::vector<char> bank(1 << 16);
    FILE* source = std::fopen(bankPath.c_str(), "rb");
    ASSERT_NE(nullptr, source);
    bank.resize(std::fread(bank.data(), 1, bank.size(), source));
    std::fclose(source);
    const uint64_t kFar = 0x100000010ull;
    const std::string path = ::testing::TempDir() + "clip_far.resource";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(bank.data(), 1, bank.size(), file);
    ASSERT_EQ(0, fseeko(file, off_t(kFar), SEEK_SET));
    std::fwrite(bank.data(), 1, bank.size(), file);
    std::fclose(file);

    const struct
    {
        const std::string& file;
        uint64_t offset, size;
    } kCases[] = {{path, kFar, bank.size()}, {path, kFar, 0}, {bankPath, 0, 0x100000000ull + 10}}; // the last: more than the file holds
    for (const auto& c : kCases)
    {
        PointAt(m_Clip, c.file);
        m_Clip->m_Resource.m_Offset = c.offset;
        m_Clip->m_Resource.m_Size = c.size;
        m_Clip->m_Length = 0.1f;
        EXPECT_TRUE(m_Clip->ReloadSound()) << c.offset << " " << c.size;
        ASSERT_TRUE(m_Clip->GetSoundHandle().IsValid());
        EXPECT_EQ(4410u, m_Clip->GetSoundHandle()->GetLengthPCM());
    }
    m_Clip->UnloadAudioData();
    std::remove(path.c_str());
}

TEST_F(AudioClipLoading, ADelayedChannelStartsAtTheDSPClock)
{
    PointAt(m_Clip, WriteClipBank("clip_delay.resource", 4410));
    m_Clip->m_Length = 0.1f;
    SoundChannel channel = m_Clip->CreateChannel(true, (uint64_t(1) << 32) + 480000);
    ASSERT_TRUE(channel.IsValid());
    unsigned int hi = 0, lo = 0;
    EXPECT_EQ(FMOD_OK, channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo));
    EXPECT_EQ(1u, hi);
    EXPECT_EQ(480000u, lo);
}

TEST_F(AudioClipLoading, SampleDataGoesThroughTheClipsSoundAndNamesTheClip)
{
    PointAt(m_Clip, WriteClipBank("clip_data.resource", 100));
    m_Clip->m_Length = 100.0f / 44100.0f;
    m_Clip->SetName("Tone");
    ASSERT_TRUE(m_Clip->LoadAudioData());
    std::vector<float> samples(150, 0.25f);
    AudioLogCapture log;
    EXPECT_TRUE(m_Clip->SetData(samples.data(), 150, 0));
    EXPECT_TRUE(log.Has("Data too long to fit the audioclip: Tone. 50 sample(s) discarded"));
    EXPECT_EQ(1, GetSoundManager()->m_ModifiedClips.Count()); // no longer matches its file
    std::vector<float> back(200, 0.0f);
    EXPECT_TRUE(m_Clip->GetData(back.data(), 200, 0));
    EXPECT_TRUE(log.Has("Data longer than the AudioClip: Tone. 100 sample(s) copied"));
    EXPECT_NEAR(0.25f, back[99], 1e-4f);
}

// Before the managed domain unloads, the clip of every loaded sound lets go of it: a
// clip whose samples a script writes goes (its sounds with it), a clip of a file stays
// loaded.
TEST_F(AudioClipLoading, BeforeTheDomainUnloadsAScriptSampleClipGoes)
{
    // Stands for the domain the clips were made in; nothing reads through it here.
    MonoDomain* const domain = reinterpret_cast<MonoDomain*>(uintptr_t(0x1000));
    PointAt(m_Clip, WriteClipBank("clip_domain.resource", 4410));
    m_Clip->m_Length = 0.1f;
    ASSERT_TRUE(m_Clip->LoadAudioData());
    m_Clip->EnsureLegacyData();
    m_Clip->GetLegacyData()->managedDomain = domain;
    // A clip of 4,410 float samples that a script's reader would write, as
    // CreateUserSound makes it (the reader is not asked while the sound is made).
    AudioClip* scripted = MakeClip();
    scripted->EnsureLegacyData();
    AudioClip::LegacyData& samples = *scripted->GetLegacyData();
    scripted->m_Frequency = 44100;
    scripted->m_Channels = 1;
    scripted->m_BitsPerSample = 32;
    samples.scriptSamples = true;
    samples.lengthSamples = 4410;
    samples.stream = false;
    samples.sampleFormat = FMOD_SOUND_FORMAT_PCMFLOAT;
    scripted->m_Sound = scripted->CreateSound();
    GetSoundManager()->Update();
    ASSERT_EQ(3, scripted->GetLoadState());
    samples.managedDomain = domain;
    const int32_t scriptedID = scripted->GetInstanceID();
    ASSERT_EQ(2, GetSoundManager()->m_Loaded.Count());

    GetGlobalCallbacks().beforeDomainUnload.Invoke();
    EXPECT_EQ(nullptr, FindInstanceIDInTable(scriptedID));
    EXPECT_EQ(1, GetSoundManager()->m_Loaded.Count());
    EXPECT_EQ(3, m_Clip->GetLoadState());
    EXPECT_EQ(nullptr, m_Clip->GetLegacyData()->managedDomain);
    if (FindInstanceIDInTable(scriptedID) != nullptr)
    {
        samples.managedDomain = nullptr;
        DestroyClip(scripted);
    }
}

// Leaving play mode puts every modified clip back as it is set: one that is not
// preloaded but was loaded is unloaded, a preloaded one that was unloaded leaves the list.
TEST_F(AudioClipLoading, LeavingPlayModePutsTheModifiedClipsBack)
{
    PointAt(m_Clip, WriteClipBank("clip_exit_loaded.resource", 4410));
    m_Clip->m_Length = 0.1f;
    m_Clip->m_PreloadAudioData = false;
    ASSERT_TRUE(m_Clip->LoadAudioData());
    AudioClip* unloaded = MakeClip();
    PointAt(unloaded, WriteClipBank("clip_exit_unloaded.resource", 4410));
    unloaded->m_Length = 0.1f;
    ASSERT_TRUE(unloaded->LoadAudioData());
    ASSERT_TRUE(unloaded->UnloadAudioData());
    ASSERT_EQ(2, GetSoundManager()->m_ModifiedClips.Count());

    GetGlobalCallbacks().exitPlayMode.Invoke();
    EXPECT_EQ(0, GetSoundManager()->m_ModifiedClips.Count());
    EXPECT_EQ(0, m_Clip->GetLoadState());
    EXPECT_EQ(0, unloaded->GetLoadState());
    DestroyClip(unloaded);
}

// Unloading a clip whose sound is still opening disposes the sound as it is: a voice
// waiting for it goes unbound and is never started. The one kit channel is taken, so
// a start of the waiting voice would be reported as a refusal.
TEST_F(AudioClipLoading, UnloadingWhileOpeningNeverStartsTheWaitingVoices)
{
    DestroyClip(m_Clip);
    DestroyAudioManagerInSlot(m_Manager);
    m_Manager = MakeAudioManagerInSlot();
    m_Manager->m_DSPBufferSize = 256;
    m_Manager->m_VirtualVoiceCount = 1;
    m_Manager->Awake(0);
    m_Clip = MakeClip();
    AudioClip* occupant = MakeClip();
    PointAt(occupant, WriteClipBank("clip_unload_occupant.resource", 4410));
    occupant->m_Length = 0.1f;
    ASSERT_TRUE(occupant->LoadAudioData());
    SoundChannel held = occupant->CreateChannel(true, 0);
    ASSERT_TRUE(held.IsValid());

    PointAt(m_Clip, WriteClipBank("clip_unload_opening.resource", 44100));
    m_Clip->m_Length = 1.0f;
    m_Clip->m_LoadInBackground = true;
    ASSERT_TRUE(m_Clip->LoadAudioData());
    ASSERT_EQ(1, m_Clip->GetLoadState());
    SoundChannel waiting = m_Clip->CreateChannel(false, 0);
    ASSERT_TRUE(waiting.IsValid());
    ASSERT_EQ(nullptr, waiting->GetFMODChannel());

    AudioLogCapture log;
    EXPECT_TRUE(m_Clip->UnloadAudioData());
    EXPECT_FALSE(waiting.IsValid());
    EXPECT_EQ(0, m_Clip->GetLoadState());
    EXPECT_EQ(0, log.Count("Ran out of virtual channels. Sound will not be played."));
    EXPECT_TRUE(GetSoundManager()->m_Loading.Empty());
    EXPECT_TRUE(GetSoundManager()->m_Disposed.Empty());
    EXPECT_TRUE(held.IsValid());
    held->Stop();
    DestroyClip(occupant);
}

// Releasing the clip's sound lets go of the managed domain the clip's script readers
// were called in, on every path that releases it.
TEST_F(AudioClipLoading, ReleasingTheSoundClearsTheManagedDomain)
{
    // Stands for the domain the clip was made in; nothing reads through it here.
    MonoDomain* const domain = reinterpret_cast<MonoDomain*>(uintptr_t(0x1000));
    struct Case
    {
        const char* path;
        void (*release)(AudioClip&);
        bool cleansUp;
    } cases[] = {
        {"ReleaseSound", [](AudioClip& clip) { clip.ReleaseSound(); }, false},
        {"ReloadSound", [](AudioClip& clip) { clip.ReloadSound(); }, false},
        {"clean-up", [](AudioClip& clip) { clip.CleanupOnMainThread(); }, true},
    };
    for (const Case& c : cases)
    {
        AudioClip* clip = MakeClip();
        PointAt(clip, WriteClipBank("clip_release_domain.resource", 4410));
        clip->m_Length = 0.1f;
        ASSERT_TRUE(clip->LoadAudioData());
        clip->EnsureLegacyData();
        clip->GetLegacyData()->managedDomain = domain;
        c.release(*clip);
        EXPECT_EQ(nullptr, clip->GetLegacyData()->managedDomain) << c.path;
        clip->GetLegacyData()->managedDomain = nullptr;
        if (c.cleansUp)
            DeleteObject(clip);
        else
            DestroyClip(clip);
    }
}

// With audio switched off no legacy clip is ready to play, whatever its kind.
TEST(AudioClipLegacy, WithAudioDisabledNoLegacyClipIsReadyToPlay)
{
    AudioManager* manager = MakeAudioManagerInSlot();
    manager->m_DisableAudio = true;
    manager->Awake(0);
    struct Case
    {
        const char* kind;
        void (*make)(AudioClip&);
    } cases[] = {
        {"a record of no kind", [](AudioClip& clip) { clip.EnsureLegacyData(); }},
        // As AudioClip.Create leaves them with audio off: the record says what the
        // script's reader gives, and no sound was made.
        {"samples a script writes",
            [](AudioClip& clip) {
                clip.EnsureLegacyData();
                clip.GetLegacyData()->scriptSamples = true;
            }},
        {"samples a script streams",
            [](AudioClip& clip) {
                clip.EnsureLegacyData();
                clip.GetLegacyData()->scriptSamples = true;
                clip.GetLegacyData()->stream = true;
            }},
        {"a movie's sound that never came",
            [](AudioClip& clip) {
                clip.EnsureLegacyData();
                clip.GetLegacyData()->streamed = true;
            }},
    };
    for (const Case& c : cases)
    {
        AudioClip* clip = MakeClip();
        c.make(*clip);
        EXPECT_FALSE(clip->IsReadyToPlay()) << c.kind;
        EXPECT_EQ(0, clip->GetLoadState()) << c.kind;
        DestroyClip(clip);
    }
    DestroyAudioManagerInSlot(manager);
}

/*
 * Tests how audio bytes that arrive over time become a playable clip. A download stream, or a fake
 * provider, holds the bytes and knows how many have arrived; FMOD's file callbacks open, read and
 * seek through a cursor on it and report when they outrun it. InitStream chooses the sound type
 * and takes a reference to the stream, and IsReadyToPlay creates the sound later if it could not
 * be made at once. Movie clips have no stream: their queued PCM is pulled by the kit's read
 * callback. Clips have to be destroyed before the stream and the manager they use.
 */
#include "Modules/Audio/Public/AudioClip.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/DownloadStreamFileCallbacks.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Modules/web/AudioDownloadStream.h"
#include "Modules/web/DownloadHandlerAudio.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace DownloadStreamFileCallbacks;

namespace
{
    // A provider whose bytes, announced size and held count the test sets, counting
    // its locks.
    class FakeProvider final : public SoundDataProvider
    {
    public:
        // Reference counting does nothing because the provider is a local variable of the test; a
        // release must not delete it.
        void AddRef() override {}
        void Release() override {}
        bool IsDone() override { return available == bytes.size(); }
        // Counted so that the tests can show each lock was matched by an unlock, on the failing
        // paths too.
        void Lock() override { ++locks; }
        void Unlock() override { ++unlocks; }
        uint64_t GetSize() override { return size; }
        const uint8_t* GetData() override { return bytes.data(); }
        uint64_t GetAvailable() override { return available; }

        // The bytes held, the announced size and the arrived count are independent. A test can
        // announce 100 while 10 have arrived, or hold 200 and still announce 100.
        std::vector<uint8_t> bytes;
        uint64_t size = 0;
        uint64_t available = 0;
        int locks = 0;
        int unlocks = 0;
    };

    // Byte i has the value i, so the value read tells which offset it came from. The available
    // count stays 0: nothing has arrived until the test says so.
    FakeProvider MakeCountingProvider(size_t count)
    {
        FakeProvider provider;
        for (size_t i = 0; i < count; ++i)
            provider.bytes.push_back(uint8_t(i));
        provider.size = count;
        return provider;
    }

    // Comparing this with an empty string makes a failing test print the messages that were
    // logged, which a count would not.
    std::string Joined(AudioLogCapture& log)
    {
        std::string text;
        for (const std::string& message : log.Messages())
            text += message + "\n";
        return text;
    }

    // FMOD hands an open callback a name, and these callbacks expect the provider's address in its
    // place. The pointer is only carried through and must not be read as text.
    const char* AsName(SoundDataProvider* provider) { return reinterpret_cast<const char*>(provider); }

    AudioClip* MakeDownloadClip()
    {
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Creates the data that the download, queue and movie calls work on. Without it a clip
        // refuses them with a "non-legacy AudioClip" message, as the plain clips below show.
        clip->EnsureLegacyData();
        return clip;
    }

    void DestroyDownloadClip(AudioClip* clip)
    {
        // The clean-up gives back the clip's stream reference, so it has to run before the object
        // is deleted.
        clip->CleanupOnMainThread();
        DeleteObject(clip);
    }

    // A sine with peak 12000 that advances 0.05 radians per sample, about 382 Hz at 48000. It is
    // loud enough for the peak checks and does not clip.
    std::vector<int16_t> Tone(uint32_t frames)
    {
        std::vector<int16_t> samples(frames);
        for (uint32_t i = 0; i < frames; ++i)
            samples[i] = int16_t(12000.0 * std::sin(double(i) * 0.05));
        return samples;
    }

    // Feeds the bytes to the stream in pieces of the given size.
    void Feed(AudioDownloadStream* stream, const uint8_t* bytes, size_t count, size_t piece)
    {
        // The last piece is cut to what remains: 2500 bytes in pieces of 1000 go out as 1000, 1000
        // and 500. The piece size must be above zero or the loop would not advance. A failed
        // assertion leaves only this helper, not the test that called it.
        for (size_t at = 0; at < count; at += piece)
            ASSERT_TRUE(stream->ReceiveData(bytes + at, std::min(piece, count - at)));
    }

    class AudioClipDownload : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, GetSoundManager());
            // Starts with one reference, owned by the fixture. The reference counts in the tests
            // are that one plus one for each clip holding the stream.
            m_Stream = AudioDownloadStream::Create();
        }
        void TearDown() override
        {
            // Clips go first because they hold stream references and sounds of the manager's
            // system. A test that destroys a clip itself has to take it off this list, or it would
            // be deleted twice.
            for (AudioClip* clip : m_Clips)
                DestroyDownloadClip(clip);
            m_Stream->Release();
            DestroyAudioManagerInSlot(m_Manager);
        }
        AudioClip* Clip()
        {
            m_Clips.push_back(MakeDownloadClip());
            return m_Clips.back();
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioDownloadStream* m_Stream = nullptr;
        std::vector<AudioClip*> m_Clips;
    };
}

TEST(DownloadStreamFileCallbacks, OpenWaitsForTheFirstByteAndTakesTheTotalSize)
{
    // Starts at 7 so that a failed open which still wrote the size would be noticed.
    unsigned long long size = 7;
    void* handle = nullptr;
    void* cursor = nullptr;
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, SoundDataOpen(nullptr, 0, &size, &handle, &cursor));

    FakeProvider provider = MakeCountingProvider(100);
    EXPECT_EQ(FMOD_ERR_NOTREADY, SoundDataOpen(AsName(&provider), 0, &size, &handle, &cursor));
    EXPECT_EQ(nullptr, cursor); // no cursor made
    EXPECT_EQ(7u, size);

    // One byte is enough to open, yet the size reported is the announced 100 and not the 1 that
    // has arrived.
    provider.available = 1;
    ASSERT_EQ(FMOD_OK, SoundDataOpen(AsName(&provider), 0, &size, &handle, &cursor));
    EXPECT_EQ(100u, size);
    EXPECT_EQ(&provider, handle);
    EXPECT_NE(nullptr, cursor);
    EXPECT_EQ(FMOD_OK, SoundDataClose(handle, cursor));
    // The two opens that had a provider lock once each; the null one has nothing to lock, and
    // closing adds none.
    EXPECT_EQ(2, provider.locks);
    EXPECT_EQ(provider.locks, provider.unlocks);
}

TEST(DownloadStreamFileCallbacks, ReadsAndSeeksStayWithinTheBytesThatArrived)
{
    FakeProvider provider = MakeCountingProvider(100);
    provider.available = 10;
    unsigned long long size = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
    ASSERT_EQ(FMOD_OK, SoundDataOpen(AsName(&provider), 0, &size, &handle, &cursor));

    uint8_t buffer[16] = {};
    // A value that no read here can return, so a count left unwritten shows up.
    unsigned int read = 99;
    EXPECT_EQ(FMOD_OK, SoundDataRead(handle, buffer, 4, &read, cursor));
    EXPECT_EQ(4u, read);
    EXPECT_EQ(3, buffer[3]);
    // More than has arrived: what is there, then end of file.
    EXPECT_EQ(FMOD_ERR_FILE_EOF, SoundDataRead(handle, buffer, 16, &read, cursor));
    // The first read moved the cursor to 4, so 10 - 4 = 6 bytes remain, with values 4 to 9. The
    // partial count is set even though the result is end of file.
    EXPECT_EQ(6u, read);
    EXPECT_EQ(4, buffer[0]);
    EXPECT_EQ(9, buffer[5]);

    // The limit is the arrived count, here 10. Seeking to 10 itself is allowed, as the position
    // just after the last byte, while 100 is refused although it equals the announced size.
    struct SeekCase
    {
        unsigned int position;
        FMOD_RESULT result;
    } const seeks[] = {{10, FMOD_OK}, {11, FMOD_ERR_FILE_COULDNOTSEEK}, {0, FMOD_OK}, {100, FMOD_ERR_FILE_COULDNOTSEEK}};
    for (const SeekCase& c : seeks)
        EXPECT_EQ(c.result, SoundDataSeek(handle, c.position, cursor)) << c.position;

    // More bytes arrive: the cursor reads on from where it stands.
    provider.available = 100;
    // This position was out of reach a moment ago and now works with the same cursor. From 95,
    // five bytes remain before the total of 100, so a request for 16 returns 5.
    ASSERT_EQ(FMOD_OK, SoundDataSeek(handle, 95, cursor));
    EXPECT_EQ(FMOD_ERR_FILE_EOF, SoundDataRead(handle, buffer, 16, &read, cursor));
    EXPECT_EQ(5u, read);
    EXPECT_EQ(99, buffer[4]);
    // Never past the total size, even with more bytes held.
    provider.bytes.resize(200);
    provider.available = 200;
    EXPECT_EQ(FMOD_ERR_FILE_COULDNOTSEEK, SoundDataSeek(handle, 150, cursor));
    // A cursor beyond the bytes held (a provider that dropped bytes) is not ready.
    provider.available = 50;
    // The read from 95 left the cursor at 100, past the 50 bytes now held. The answer is not-ready
    // rather than end of file, because the missing bytes may still come.
    EXPECT_EQ(FMOD_ERR_NOTREADY, SoundDataRead(handle, buffer, 1, &read, cursor));

    // A null provider is refused by all three callbacks. The refused close must leave the cursor
    // alone, since it is closed properly just below.
    for (FMOD_RESULT result : {SoundDataRead(nullptr, buffer, 1, &read, cursor), SoundDataSeek(nullptr, 0, cursor), SoundDataClose(nullptr, cursor)})
        EXPECT_EQ(FMOD_ERR_INVALID_PARAM, result);
    EXPECT_EQ(FMOD_OK, SoundDataClose(handle, cursor));
    EXPECT_EQ(provider.locks, provider.unlocks);
}

TEST(AudioClipDownloadTypes, ExtensionsGiveTheKitsSoundTypes)
{
    // The lookup is case-sensitive: "ogg" gives 14 but "OGG" gives 0. Having a type does not imply
    // streaming, as mp2 and mp3 show with type 13 and no streaming support.
    struct Case
    {
        const char* extension;
        int32_t type;
        bool streams;
    } const cases[] = {{"it", 10, true}, {"mod", 12, true}, {"mp2", 13, false}, {"mp3", 13, false}, {"ogg", 14, true}, {"s3m", 17, true},
        {"wav", 20, true}, {"xm", 21, true}, {"OGG", 0, false}, {"aiff", 0, false}, {"", 0, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.type, GetAudioTypeFromExtension(c.extension)) << c.extension;
        EXPECT_EQ(c.streams, IsStreamingSupportedForExtension(c.extension)) << c.extension;
    }
}

TEST_F(AudioClipDownload, TheURLOrTheGivenTypeDecidesWhetherTheDownloadIsTaken)
{
    // A type of 0 means that the URL's extension decides; another value overrides it, so a.mp3
    // given as 20 is taken. Theme.OGG gives 14, so the URL's extension is matched without regard
    // to case, unlike in the plain lookup.
    struct Case
    {
        const char* url;
        int32_t type;
        bool realtime;
        int32_t audioType;
        const char* message; // null: taken
    } const cases[] = {
        {"http://host/music/Theme.OGG", 0, true, 14, nullptr},
        {"http://host/a.mp3", 0, false, 13, "Streaming of 'mp3' on this platform is not supported"},
        {"http://host/a.mp3", 20, true, 20, nullptr},
        {"http://host/song.xm", 0, true, 21, "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play."},
        {"http://host/song.xm", 0, false, 21, nullptr},
        {"http://host/a.it", 0, true, 10, "Tracker files (XM/IT/MOD/S3M)"},
        {"http://host/a.mod", 0, true, 12, "Tracker files (XM/IT/MOD/S3M)"},
        {"http://host/a.s3m", 0, true, 17, "Tracker files (XM/IT/MOD/S3M)"},
        {"http://host/a.wav", 12, true, 12, "Tracker files (XM/IT/MOD/S3M)"},
        {"http://host/sound", 0, false, 0, "Unable to determine the audio type from the URL (http://host/sound) . Please specify the type."},
    };
    for (const Case& c : cases)
    {
        AudioLogCapture log;
        AudioClip* clip = Clip();
        // Refusal depends on type and mode together: a tracker file is refused in realtime but
        // taken as a full download, and a .wav given as type 12 is refused like a tracker.
        const bool taken = clip->InitStream(m_Stream, c.url, nullptr, c.realtime, false, c.type);
        EXPECT_EQ(c.message == nullptr, taken) << c.url;
        // A realtime stream tries its open at once (and fails on no bytes): only the
        // refusals count here.
        const int refusals = log.Count("Streaming of") + log.Count("Tracker files") + log.Count("Unable to determine");
        // Adds up the three kinds of refusal, so a case that logged two of them, or the wrong one
        // as well, fails.
        EXPECT_EQ(c.message != nullptr ? 1 : 0, refusals) << c.url;
        if (c.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.message)) << c.url;
        }
        // The type is stored even when the clip is refused, but the stream only when it is taken.
        // A refused clip therefore holds no reference.
        EXPECT_EQ(c.audioType, clip->GetLegacyData()->audioType) << c.url;
        EXPECT_EQ(taken ? m_Stream : nullptr, clip->GetLegacyData()->downloadStream) << c.url;
    }
    // Each taken clip holds one reference, given back at its clean-up.
    EXPECT_EQ(1 + 3, m_Stream->GetReferenceCount());
    // Destroyed by hand so that the stream's count can be checked while the stream still exists.
    // The list is then cleared to keep TearDown from deleting the clips again.
    for (AudioClip* clip : m_Clips)
        DestroyDownloadClip(clip);
    m_Clips.clear();
    EXPECT_EQ(1, m_Stream->GetReferenceCount());
}

TEST_F(AudioClipDownload, TheModuleDeletesARefusedClip)
{
    // Remembers whether this test set the module up. Only then does it run the cleanup callbacks
    // at the end, so a module registered by an earlier test stays in place.
    const bool registered = GetAudioModule() == nullptr;
    if (registered)
    {
        RegisterAudioModule();
        GetEngineModuleCallbacks()->initialize.Invoke();
    }
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(nullptr, module);
    {
        AudioLogCapture log;
        EXPECT_EQ(nullptr, module->CreateAudioClipFromStream(m_Stream, "http://host/a.mp3", false, false, 0));
        EXPECT_TRUE(log.Has("Streaming of 'mp3' on this platform is not supported"));
    }
    // Back to the fixture's own reference: the refused clip left none behind. The accepted clip
    // below brings the count to 2.
    EXPECT_EQ(1, m_Stream->GetReferenceCount());
    AudioClip* clip = module->CreateAudioClipFromStream(m_Stream, "http://host/a.wav", false, false, 0);
    ASSERT_NE(nullptr, clip);
    EXPECT_NE(0, clip->GetInstanceID());
    EXPECT_EQ(2, m_Stream->GetReferenceCount());
    EXPECT_TRUE(module->IsStreamingSupportedForExtension("ogg"));
    EXPECT_FALSE(module->IsStreamingSupportedForExtension("mp3"));
    m_Clips.push_back(clip);
    if (registered)
        GetEngineModuleCallbacks()->cleanup.Invoke();
}

TEST_F(AudioClipDownload, TheQueueHoldsAtMost65535BytesAndHandsThemOutInOrder)
{
    AudioClip* clip = Clip();
    std::vector<uint8_t> bytes(65535);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    ASSERT_TRUE(clip->QueueAudioData(bytes.data(), 65000));
    // 65000 + 536 is 65536, one byte over the limit, and the whole request is refused instead of
    // being cut to fit. With 535 the queue is exactly full.
    EXPECT_FALSE(clip->QueueAudioData(bytes.data(), 536));
    EXPECT_EQ(65000u, clip->GetLegacyData()->queue.size());
    EXPECT_TRUE(clip->QueueAudioData(bytes.data(), 535));
    EXPECT_FALSE(clip->QueueAudioData(bytes.data(), 1));

    std::vector<uint8_t> out(65535);
    void* at = out.data();
    EXPECT_FALSE(clip->GetQueuedAudioData(&at, 65536)); // more than is queued: nothing taken
    EXPECT_EQ(65535u, clip->GetLegacyData()->queue.size());
    // Leaves 536 bytes queued. The next request for 2 takes the last byte of the first piece and
    // the first byte of the second, which leaves 534.
    ASSERT_TRUE(clip->GetQueuedAudioData(&at, 64999));
    EXPECT_EQ(bytes[64998], out[64998]);
    // The pointer passed by address is not advanced by a read, so this one writes to the start of
    // the buffer again.
    ASSERT_TRUE(clip->GetQueuedAudioData(&at, 2));
    EXPECT_EQ(bytes[64999], out[0]);
    EXPECT_EQ(bytes[0], out[1]); // the second piece follows the first
    EXPECT_EQ(534u, clip->GetLegacyData()->queue.size());
    clip->ClearQueue();
    EXPECT_EQ(0u, clip->GetLegacyData()->queue.size());
    EXPECT_TRUE(clip->QueueAudioData(bytes.data(), 65535));

    // Made without legacy data, so it has no queue: each of the three calls must refuse and report
    // itself by its full signature.
    AudioClip* plain = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Clips.push_back(plain);
    AudioLogCapture log;
    EXPECT_FALSE(plain->QueueAudioData(bytes.data(), 1));
    EXPECT_FALSE(plain->GetQueuedAudioData(&at, 1));
    plain->ClearQueue();
    for (const char* signature : {"bool AudioClip::QueueAudioData(const void*, unsigned int)", "bool AudioClip::GetQueuedAudioData(void**, unsigned int)",
             "void AudioClip::ClearQueue()"})
        EXPECT_EQ(1, log.Count(std::string("Trying to call ") + signature + " on non-legacy AudioClip!")) << signature;
}

TEST_F(AudioClipDownload, ADownloadArrivingInPiecesPlaysOnceComplete)
{
    const std::vector<int16_t> tone = Tone(4800);
    const SoundBankSubSound sound{2, 1, 48000, tone.data(), uint32_t(tone.size()), 0, 0};
    std::vector<float> floats(tone.size());
    // Dividing by 32768 gives the scale in which the sound returns its samples, so they can be
    // compared directly.
    for (size_t i = 0; i < tone.size(); ++i)
        floats[i] = float(tone[i]) / 32768.0f;
    dynamic_array<uint8_t> wav, vorbis, tracker;
    ASSERT_TRUE(WriteWav(sound, wav));
    ASSERT_TRUE(EncodeVorbis(floats.data(), uint32_t(floats.size()), 1, 48000, 0.4f, vorbis));
    ASSERT_TRUE(WriteTrackerModule(4, tracker));
    struct Case
    {
        const char* url;
        const dynamic_array<uint8_t>* bytes;
        int32_t channels;
    } const cases[] = {{"http://host/tone.wav", &wav, 1}, {"http://host/tone.ogg", &vorbis, 1}, {"http://host/tune.mod", &tracker, 2}};
    for (const Case& c : cases)
    {
        // Each case needs a stream of its own, because completing a download cannot be undone for
        // the next one.
        AudioDownloadStream* stream = AudioDownloadStream::Create();
        stream->ReceiveContentLength(c.bytes->size());
        const size_t half = c.bytes->size() / 2;
        Feed(stream, c.bytes->data(), half, 1000);
        AudioClip* clip = Clip();
        AudioLogCapture log;
        // Taken with half the bytes and without realtime, so the sound is put off until the
        // download is complete.
        ASSERT_TRUE(clip->InitStream(stream, c.url, nullptr, false, false, 0)) << c.url;
        stream->Release(); // the clip keeps its own
        EXPECT_FALSE(clip->IsReadyToPlay()) << c.url;
        EXPECT_FALSE(clip->GetSoundHandle().IsValid()) << c.url;
        Feed(stream, c.bytes->data() + half, c.bytes->size() - half, 1000);
        EXPECT_FALSE(clip->IsReadyToPlay()) << c.url; // every byte, but not yet done
        stream->CompleteContent();
        // This call does the work: it finds the stream complete, creates the sound and then
        // reports ready. The earlier calls returned false and left nothing in the log.
        ASSERT_TRUE(clip->IsReadyToPlay()) << c.url;
        EXPECT_EQ("", Joined(log)) << c.url;
        const SoundHandle& handle = clip->GetSoundHandle();
        EXPECT_EQ(c.channels, handle->GetChannelCount()) << c.url;
        // Only the WAV is compared sample by sample. Vorbis is lossy and the tracker file is
        // synthesized, so those two are judged by their channel count and peak.
        if (c.bytes == &wav)
        {
            // The bytes came through whole: the samples read back as written.
            std::vector<float> back(tone.size());
            ASSERT_TRUE(handle->GetData(back.data(), uint32_t(back.size()), 0));
            EXPECT_FLOAT_EQ(floats[1234], back[1234]);
            EXPECT_FLOAT_EQ(floats[4799], back[4799]);
        }
        SoundChannel channel = clip->CreateChannel(false, 0);
        ASSERT_TRUE(channel.IsValid()) << c.url;
        const std::vector<float> out = PullOutput(m_Manager, 8);
        float peak = 0.0f;
        for (float sample : out)
            peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.05f) << c.url;
        // Stopped so that this sound does not add to the peak measured for the next case.
        channel->Stop();
    }
}

TEST_F(AudioClipDownload, AWebDownloadBecomesAClipWhileItArrives)
{
    const bool registered = GetAudioModule() == nullptr;
    if (registered)
    {
        RegisterAudioModule();
        GetEngineModuleCallbacks()->initialize.Invoke();
    }
    const std::vector<int16_t> tone = Tone(4800);
    const SoundBankSubSound sound{2, 1, 48000, tone.data(), uint32_t(tone.size()), 0, 0};
    dynamic_array<uint8_t> wav;
    ASSERT_TRUE(WriteWav(sound, wav));
    // The web request's handler: half the body has arrived when the script asks.
    DownloadHandlerAudioClip* handler = DownloadHandlerAudioClip::Create(nullptr, "http://host/tone.wav", 0);
    handler->ReceiveContentLength(wav.size());
    const size_t half = wav.size() / 2;
    for (size_t at = 0; at < half; at += 1000)
        handler->ReceiveData(wav.data() + at, std::min<size_t>(1000, half - at));
    AudioLogCapture log;
    AudioClip* clip = handler->GetAudioClip();
    ASSERT_NE(nullptr, clip);
    // Asking twice has to return the same clip, or a script that reads the property repeatedly
    // would make a new one each time.
    EXPECT_EQ(clip, handler->GetAudioClip());
    EXPECT_FALSE(clip->IsReadyToPlay());
    for (size_t at = half; at < wav.size(); at += 1000)
        handler->ReceiveData(wav.data() + at, std::min<size_t>(1000, wav.size() - at));
    handler->CompleteContent();
    // The script lets its handler go; the clip's stream keeps the bytes.
    handler->Release();
    ASSERT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ("", Joined(log));
    const SoundHandle& handle = clip->GetSoundHandle();
    EXPECT_EQ(1, handle->GetChannelCount());
    std::vector<float> back(tone.size());
    ASSERT_TRUE(handle->GetData(back.data(), uint32_t(back.size()), 0));
    // Sample 4321 starts more than 8600 bytes into about 9600 bytes of samples, so it belongs to
    // the half that arrived after the clip was made.
    EXPECT_FLOAT_EQ(float(tone[4321]) / 32768.0f, back[4321]);
    m_Clips.push_back(clip);
    if (registered)
        GetEngineModuleCallbacks()->cleanup.Invoke();
}

TEST_F(AudioClipDownload, ARealtimeStreamThatEndsShortFailsItsOpenUnderTheClipsName)
{
    const std::vector<int16_t> tone = Tone(4800);
    const SoundBankSubSound sound{2, 1, 48000, tone.data(), uint32_t(tone.size()), 0, 0};
    dynamic_array<uint8_t> wav;
    ASSERT_TRUE(WriteWav(sound, wav));
    m_Stream->ReceiveContentLength(wav.size());
    Feed(m_Stream, wav.data(), 5000, 5000);

    AudioClip* clip = Clip();
    // Named before InitStream because the failed open reports the clip's name and not the URL.
    clip->SetName("Radio");
    {
        AudioLogCapture log;
        // InitStream accepts the stream even though the immediate open fails for lack of bytes.
        // The clip stays pending and can try again.
        ASSERT_TRUE(clip->InitStream(m_Stream, "http://host/radio.wav", nullptr, true, false, 0));
        EXPECT_EQ(1, log.Count(std::string("Error: Cannot create FMOD::Sound instance for resource Radio, (") + FMOD_ErrorString(FMOD_ERR_FILE_EOF) + ")"));
        EXPECT_FALSE(clip->IsReadyToPlay());
        EXPECT_EQ(3, clip->GetLegacyData()->pending);
        EXPECT_EQ(FMOD_ERR_FILE_EOF, m_Manager->GetLastErrorCode());
    }
    // Only the remaining bytes are delivered; the stream is not marked complete. A realtime clip
    // needs just enough bytes to open, unlike the full downloads above.
    Feed(m_Stream, wav.data() + 5000, wav.size() - 5000, 4096);
    // A new capture, so that the error from the first attempt does not count against the retry,
    // which has to be silent.
    AudioLogCapture log;
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(0, clip->GetLegacyData()->pending);
    EXPECT_EQ("", Joined(log));
    EXPECT_EQ(4800u, clip->GetSoundHandle()->GetLengthPCM());
    EXPECT_TRUE(clip->CreateChannel(false, 0).IsValid());
}

TEST_F(AudioClipDownload, TheKitsQueueReadTakesWholeRequestsFromTheClipsQueue)
{
    const std::vector<int16_t> tone = Tone(480);
    const SoundBankSubSound sound{2, 1, 48000, tone.data(), uint32_t(tone.size()), 0, 0};
    dynamic_array<uint8_t> wav;
    ASSERT_TRUE(WriteWav(sound, wav));
    // The whole file arrives and is completed before InitStream, so the sound exists as soon as
    // that call returns.
    Feed(m_Stream, wav.data(), wav.size(), wav.size());
    m_Stream->CompleteContent();
    AudioClip* clip = Clip();
    ASSERT_TRUE(clip->InitStream(m_Stream, "http://host/a.wav", nullptr, false, false, 0));
    FMOD_SOUND* kitSound = reinterpret_cast<FMOD_SOUND*>(clip->GetSoundHandle()->GetFMODSound());
    ASSERT_NE(nullptr, kitSound);

    const uint8_t queued[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(clip->QueueAudioData(queued, sizeof(queued)));
    uint8_t block[6] = {};
    // Takes 6 of the 8 queued bytes. The next request for 6 finds only 2, gets not-ready and
    // leaves those 2 in the queue.
    EXPECT_EQ(FMOD_OK, AudioClip::moviepcmread(kitSound, block, sizeof(block)));
    EXPECT_EQ(6, block[5]);
    EXPECT_EQ(FMOD_ERR_NOTREADY, AudioClip::moviepcmread(kitSound, block, sizeof(block)));
    EXPECT_EQ(2u, clip->GetLegacyData()->queue.size());
    // Once the clip is gone its sound finds no clip.
    SoundHandle kept = clip->GetSoundHandle(); // keeps the kit sound alive
    // Cleared before the clip is destroyed here, so that TearDown does not destroy it a second
    // time.
    m_Clips.clear();
    DestroyDownloadClip(clip);
    // The extra handle keeps the FMOD sound valid after the clip is gone. The callback must then
    // find no clip, instead of following a pointer to the deleted one.
    EXPECT_EQ(FMOD_ERR_FILE_NOTFOUND, AudioClip::moviepcmread(kitSound, block, sizeof(block)));
}

TEST_F(AudioClipDownload, AMoviesQueuedPCMPlaysThroughItsSourceAndSilenceFollowsWhenTheQueueRunsDry)
{
    MoviePlayback movie;
    movie.SetAudioFormat(2, 48000);
    movie.SetLoop(true);
    AudioClip* clip = Clip();
    {
        AudioLogCapture log;
        // With a movie there is neither stream nor URL: the channel count, rate and sample format
        // come from the movie.
        ASSERT_TRUE(clip->InitStream(nullptr, nullptr, &movie, false, false, 0));
        EXPECT_EQ("", Joined(log));
    }
    const AudioClip::LegacyData* legacy = clip->GetLegacyData();
    EXPECT_EQ(2, clip->m_Channels);
    EXPECT_EQ(48000, clip->m_Frequency);
    EXPECT_EQ(16, clip->m_BitsPerSample);
    EXPECT_EQ(16, legacy->audioType);
    EXPECT_EQ(2, legacy->sampleFormat);
    EXPECT_TRUE(legacy->streamed);
    EXPECT_EQ(0, legacy->pending); // the kit's stream exists at once
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(&movie, clip->GetMoviePlayback());

    GameObject* screen = CreateGameObjectWithHideFlags("Screen", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(
        Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->Reset();
    source->m_PlayOnAwake = false;
    source->SetClip(clip);
    screen->AddComponentInternal(source);
    screen->Activate();
    source->Play(0.0);
    // The movie holds the voice; handed a live voice, the movie makes it loop as it does
    // (the source's own loop setting came after it at Play).
    SoundChannelInstance* voice = movie.GetAudioChannel().GetInstance();
    ASSERT_NE(nullptr, voice);
    EXPECT_EQ(voice, source->m_Channel.GetInstance());
    m_Manager->Update();
    ASSERT_NE(nullptr, voice->m_FMODChannel);
    FMOD_MODE mode = 0;
    voice->m_FMODChannel->getMode(&mode);
    // Looping is off at first, from the source's own setting. It comes on only when the movie is
    // handed the live channel below.
    EXPECT_EQ(0u, mode & FMOD_LOOP_NORMAL);
    movie.SetAudioChannel(source->m_Channel);
    voice->m_FMODChannel->getMode(&mode);
    EXPECT_NE(0u, mode & FMOD_LOOP_NORMAL);

    // One window of the kit's stream (4,096 frames): left +8000, right -8000.
    std::vector<int16_t> frames(4096 * 2);
    for (size_t i = 0; i < frames.size(); i += 2)
    {
        // Opposite signs make the channels distinguishable: swapped or mixed channels would fail
        // the two sign checks below.
        frames[i] = 8000;
        frames[i + 1] = -8000;
    }
    ASSERT_TRUE(clip->QueueAudioData(frames.data(), uint32_t(frames.size() * sizeof(int16_t))));
    // Twelve blocks of 256 are 3072 frames, fewer than the 4096 queued, so the sound should last
    // to the end of what is pulled here.
    const std::vector<float> heard = PullOutput(m_Manager, 12);
    EXPECT_GT(ChannelRms(heard, 0, 512, 3072), 0.05);
    EXPECT_LT(heard[2048 * 2 + 1], -0.05f);
    EXPECT_GT(heard[2048 * 2], 0.05f);
    // The queue ran dry: the next windows are silent, not the last one again.
    const std::vector<float> after = PullOutput(m_Manager, 40);
    float peak = 0.0f;
    // The first 2048 frames are skipped because the rest of the queued window is still playing:
    // 3072 + 2048 = 5120 is past its 4096 frames. From there on the output must be exactly zero.
    for (size_t i = size_t(2048) * 2; i < after.size(); ++i)
        peak = std::max(peak, std::fabs(after[i]));
    EXPECT_EQ(0.0f, peak);
    EXPECT_EQ(0u, clip->GetLegacyData()->queue.size());

    DestroyObjectImmediate(screen);
    // Replaces the movie's channel with an empty one, so it does not keep the voice after its
    // source is gone.
    movie.SetAudioChannel(SoundChannel());

    // Setting a movie takes its format without making the sound; a plain clip has none.
    MoviePlayback mono;
    mono.SetAudioFormat(1, 22050);
    AudioClip* later = Clip();
    later->SetMoviePlayback(&mono);
    EXPECT_EQ(1, later->m_Channels);
    EXPECT_EQ(22050, later->m_Frequency);
    // Setting a movie stores only the format; the clip stays pending with no sound until
    // IsReadyToPlay creates it. InitStream with a movie creates it at once.
    EXPECT_EQ(3, later->GetLegacyData()->pending);
    EXPECT_FALSE(later->GetSoundHandle().IsValid());
    EXPECT_TRUE(later->IsReadyToPlay());
    EXPECT_TRUE(later->GetSoundHandle().IsValid());

    AudioClip* plain = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Clips.push_back(plain);
    AudioLogCapture log;
    // The two getters differ for a plain clip: this one returns null silently, the next returns
    // null and logs. Hence exactly one message.
    EXPECT_EQ(nullptr, plain->GetMoviePlaybackIfAny());
    EXPECT_EQ(nullptr, plain->GetMoviePlayback());
    EXPECT_EQ(1, log.Count("Trying to call MoviePlayback* AudioClip::GetMoviePlayback() const on non-legacy AudioClip!"));
}

// A movie's clip answers its length from the movie, not from fields describing a
// resource it does not have.
TEST_F(AudioClipDownload, AMoviesClipAnswersItsLengthFromTheMovie)
{
    MoviePlayback movie;
    movie.SetAudioFormat(2, 44100);
    movie.SetDuration(1.0f);
    AudioClip* clip = Clip();
    clip->SetMoviePlayback(&movie);
    // A deliberately wrong value in the resource field. If the clip used it, the length would read
    // 5 seconds instead of the movie's 1.
    clip->m_Length = 5.0f;
    // The count covers both channels: 1 second * 44100 * 2 = 88200.
    EXPECT_EQ(88200u, clip->GetSampleCount());
    EXPECT_EQ(1.0f, clip->GetLengthSec());
    movie.SetDuration(-1.0f); // not known yet
    EXPECT_EQ(0u, clip->GetSampleCount());
    // The movie is a local and is gone before TearDown cleans the clip up, so the clip has to let
    // go of it first.
    clip->SetMoviePlayback(nullptr);
}

// A script's clip with audio switched off is left as it was: no name and no format it
// would answer with.
TEST(AudioClipUserSound, WithAudioSwitchedOffTheClipIsLeftAsItWas)
{
    AudioManager* manager = MakeAudioManagerInSlot();
    // Set before Awake, so no sound system exists. The fixture is not used because its manager
    // starts with audio on.
    manager->m_DisableAudio = true;
    manager->Awake(0);
    AudioClip* clip = MakeDownloadClip();
    // The refusal must come before the name and format are stored; otherwise the clip would
    // describe a sound it does not have.
    EXPECT_FALSE(clip->CreateUserSound("switched off", 1000, 2, 44100, false));
    EXPECT_STREQ("", clip->GetName());
    EXPECT_EQ(0, clip->GetChannelCount());
    EXPECT_EQ(0, clip->GetFrequency());
    EXPECT_FALSE(clip->GetLegacyData()->scriptSamples);
    DestroyDownloadClip(clip);
    DestroyAudioManagerInSlot(manager);
}

// A channel count the kit refuses still reaches it, and its refusal is reported.
TEST_F(AudioClipDownload, AUserSoundOfNoChannelsReportsTheKitsRefusal)
{
    // The expected text includes the source location and the failing expression, so moving or
    // rewording that call in AudioClip means updating this string.
    const std::string refusal = std::string("Modules/Audio/Public/AudioClip(883) : Error executing "
                                            "GetSoundManager()->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this) (") +
        FMOD_ErrorString(FMOD_ERR_INVALID_PARAM) + ")";
    for (const int16_t channels : {int16_t(0), int16_t(-1)})
    {
        SCOPED_TRACE(channels);
        AudioLogCapture log;
        AudioClip* clip = Clip();
        // Returns true although no sound was made: the kit's refusal shows only in the log and in
        // the missing instance. With audio switched off the same call returns false.
        EXPECT_TRUE(clip->CreateUserSound("no channels", 1000, channels, 44100, false));
        EXPECT_EQ(nullptr, clip->GetSoundHandle().GetInstance());
        EXPECT_EQ(1, log.Count(refusal));
    }
}

/*
 * Drives the sound layer from files on disk down to the kit's mixer. Tests write small banks or
 * WAV files to the temp directory, open them through the sound manager as handles, create channels
 * from those and compare what the layer reports with what the FMOD objects beneath it hold. The
 * fixture gives each test its own audio manager, which must be awake before a sound is opened.
 * Finished loads, failed loads and disposals take effect in the sound manager's Update, and
 * playback advances when a test pulls blocks, so the order of these calls decides what a test
 * sees. Refusals are checked through captured log text.
 */
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/kit/SoundBankFormat.h"
#include "Modules/Audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Appends the lowest byte first whatever the host's byte order: 44100, which is 0xAC44,
    // becomes 44 AC 00 00.
    void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }

    // A bank of sub-sounds of one format (each frames × channels samples of zeros).
    std::vector<uint8_t> LayerBank(FMOD_SOUND_FORMAT format, int channels, const std::vector<uint32_t>& frames)
    {
        const uint32_t bytesPerSample = format == FMOD_SOUND_FORMAT_PCM8 ? 1 : format == FMOD_SOUND_FORMAT_PCM16 ? 2 : format == FMOD_SOUND_FORMAT_PCM24 ? 3 : 4;
        std::vector<uint8_t> out{'Q', 'S', 'B', '1'};
        AppendLittleEndian32(out, uint32_t(frames.size()));
        // Sample data starts behind the header and the whole entry table, so the first offset
        // depends on the number of sub-sounds. Three mono 16-bit sounds of 10, 20 and 30 frames
        // take 20, 40 and 60 bytes and start 0, 20 and 60 bytes into the data.
        uint32_t offset = soundbank::kHeaderSize + uint32_t(frames.size()) * soundbank::kEntrySize;
        for (uint32_t count : frames)
        {
            const uint32_t size = count * bytesPerSample * uint32_t(channels);
            // One entry is eight 32-bit fields in this order: format, channels, rate, frames,
            // offset, size in bytes and two zeros. The list must fill exactly kEntrySize bytes, or
            // the offsets computed above would miss the data.
            for (uint32_t v : {uint32_t(format), uint32_t(channels), 44100u, count, offset, size, 0u, 0u})
                AppendLittleEndian32(out, v);
            offset += size;
        }
        // By now offset is the end of the last sound, so one resize adds the silent samples of all
        // of them.
        out.resize(offset, 0);
        return out;
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = ::testing::TempDir() + name;
        // Truncates an existing file, so a name used again by a later test starts from nothing.
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    StreamedResource Resource(const std::string& path, uint64_t size)
    {
        StreamedResource resource;
        resource.m_Source = EngineString(path.c_str());
        // The resource spans the whole file, hence offset 0 and the full byte count as size.
        resource.m_Offset = 0;
        resource.m_Size = size;
        return resource;
    }

    class SoundLayer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            // Set before Awake, and equal to the frame count of the blocks that Pull hands to the
            // mixer. Change both together.
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, GetSoundManager());
        }
        void TearDown() override { DestroyAudioManagerInSlot(m_Manager); }

        // Writes a new file for each call, so two opens within a test never name the same
        // resource. Tests that want a shared or a non-blocking sound call GetHandle themselves.
        SoundHandle Open(FMOD_SOUND_FORMAT format, int channels, std::vector<uint32_t> frames, int32_t subSound = 0, FMOD_MODE mode = FMOD_SOFTWARE | FMOD_2D)
        {
            const std::vector<uint8_t> bytes = LayerBank(format, channels, frames);
            const std::string path = WriteFile("sound_layer_" + std::to_string(m_Files++) + ".resource", bytes);
            return GetSoundManager()->GetHandle(Resource(path, bytes.size()), subSound, mode, 0, nullptr, false);
        }

        void Pull(int blocks)
        {
            // Room for 256 frames of two output channels. The mixed samples are thrown away; what
            // counts is that the voices move on.
            std::vector<float> block(256 * 2);
            for (int i = 0; i < blocks; ++i)
                m_Manager->GetFMODSystem()->mixPulledBlock(block.data());
        }

        // A member, so it is built before SetUp and destroyed after TearDown and outlives the
        // manager.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        // Starts at 0 again in each test, because the framework builds a new fixture object per
        // test.
        int m_Files = 0;
    };
}

TEST(SoundUserData, TagsAreTheChecksumsOfTheTypeTexts)
{
    // Compared with literals, so that a change in how a tag is computed fails here instead of
    // passing unnoticed.
    EXPECT_EQ(0x3da3bab9u, GetSoundInstanceUserDataTag());
    EXPECT_EQ(0xcb64458au, GetSoundChannelUserDataTag());
}

TEST(SoundConversion, FloatsSaturateAtTheEndsOfEachWidth)
{
    // Stored form after writing, and the float it reads back as.
    struct Case
    {
        FMOD_SOUND_FORMAT format;
        float in;
        // The signed integer the bytes stand for. Full scale is not symmetric: 1.0 in 8 bits would
        // be 128 and is held at 127, while -1.0 fits as -128. NaN is stored as 0.
        int32_t stored;
        float readBack;
    } cases[] = {
        {FMOD_SOUND_FORMAT_PCM8, 1.0f, 127, 127.0f / 128.0f},
        {FMOD_SOUND_FORMAT_PCM8, -1.0f, -128, -1.0f},
        {FMOD_SOUND_FORMAT_PCM8, 3.0f, 127, 127.0f / 128.0f},
        {FMOD_SOUND_FORMAT_PCM16, 1.0f, 32767, 32767.0f / 32768.0f},
        {FMOD_SOUND_FORMAT_PCM16, -2.0f, -32768, -1.0f},
        {FMOD_SOUND_FORMAT_PCM16, 0.5f, 16384, 0.5f},
        {FMOD_SOUND_FORMAT_PCM24, 1.0f, 8388607, 8388607.0f / 8388608.0f},
        {FMOD_SOUND_FORMAT_PCM24, -1.0f, -8388608, -1.0f},
        {FMOD_SOUND_FORMAT_PCM16, std::nanf(""), 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        // The table holds no wider format than PCM24, so whatever is left takes 3 bytes.
        const uint32_t width = c.format == FMOD_SOUND_FORMAT_PCM8 ? 1 : c.format == FMOD_SOUND_FORMAT_PCM16 ? 2 : 3;
        uint8_t bytes[4] = {};
        // One sample's worth of bytes; the rest of the array stays zero.
        ConvertFloatToPCM(c.format, &c.in, width, bytes);
        int32_t stored = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16);
        // Extends the sign from the sample's width to 32 bits. For one byte 0x80, the shift left
        // by 24 gives 0x80000000 and the shift back gives -128.
        stored = (stored << (32 - 8 * int(width))) >> (32 - 8 * int(width));
        EXPECT_EQ(c.stored, stored) << c.format << " " << c.in;
        // Starts at a value no conversion yields, so an output left untouched cannot pass.
        float back = 9.0f;
        ConvertPCMToFloat(c.format, bytes, width, &back);
        EXPECT_FLOAT_EQ(c.readBack, back) << c.format << " " << c.in;
    }
}

TEST_F(SoundLayer, SubSoundIndexPicksFromTheContainer)
{
    struct Case
    {
        int32_t index;
        // True where the index lies within the three sub-sounds, 0 to 2. The instance then keeps
        // the container in m_FSB beside the sub-sound in m_Sound. For -1 and 7 the open still
        // succeeds, with m_FSB null and the container as m_Sound.
        bool container;
        uint32_t length;
    } cases[] = {{2, true, 30}, {-1, false, 0}, {7, false, 0}, {0, true, 10}};
    for (const Case& c : cases)
    {
        SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {10, 20, 30}, c.index);
        ASSERT_TRUE(handle.IsValid()) << c.index;
        SoundHandle::Instance* instance = handle.GetInstance();
        EXPECT_EQ(SoundHandleShared::kLoadStateLoaded, handle->GetLoadState());
        EXPECT_EQ(c.container, instance->m_FSB != nullptr) << c.index;
        EXPECT_NE(nullptr, instance->m_Sound);
        // The container itself holds no frames of its own.
        EXPECT_EQ(c.length, handle->GetLengthPCM()) << c.index;
    }
}

TEST_F(SoundLayer, HandlesShareALoadedSoundAndTheLastOneDisposesAtTheNextUpdate)
{
    SoundHandle first = Open(FMOD_SOUND_FORMAT_PCM16, 1, {100});
    const SoundHandle::Instance* instance = first.GetInstance();
    // Same resource, sub-sound and mode as the first open, so the manager answers with the
    // instance it already has.
    SoundHandle second = GetSoundManager()->GetHandle(instance->m_Resource, 0, FMOD_SOFTWARE | FMOD_2D, 0, nullptr, false);
    EXPECT_EQ(instance, second.GetInstance());
    first.Release();
    EXPECT_FALSE(instance->m_Disposed);
    // A copy counts as a handle of its own, so it takes both releases to let go of the last
    // reference.
    SoundHandle view = second;
    view.Release();
    second.Release();
    // Disposing only queues the instance. It can still be read here, but the Update below destroys
    // it, and the raw pointer must not be used after that.
    EXPECT_TRUE(instance->m_Disposed);
    EXPECT_EQ(1, GetSoundManager()->m_Disposed.Count());
    GetSoundManager()->Update();
    EXPECT_TRUE(GetSoundManager()->m_Disposed.Empty());
    EXPECT_TRUE(GetSoundManager()->m_Loaded.Empty());
}

TEST_F(SoundLayer, NonBlockingLoadsFinishInUpdateAndKeepTheirInstanceWithoutHandles)
{
    const std::vector<uint8_t> bytes = LayerBank(FMOD_SOUND_FORMAT_PCM16, 1, {64});
    const StreamedResource resource = Resource(WriteFile("sound_layer_nonblocking.resource", bytes), bytes.size());
    const FMOD_MODE mode = FMOD_SOFTWARE | FMOD_2D | FMOD_NONBLOCKING;
    SoundHandle handle = GetSoundManager()->GetHandle(resource, 0, mode, 0, nullptr, false);
    SoundHandle::Instance* instance = handle.GetInstance();
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(0u, handle->GetLengthPCM()); // still loading
    // A channel may be asked for before the load ends. It is valid at once but has no kit channel
    // yet.
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_EQ(nullptr, channel->GetFMODChannel());
    handle.Release();
    EXPECT_FALSE(instance->m_Disposed); // the last handle of a loading sound disposes nothing
    // Waits on the manager's own list rather than for a length of time. Only Update takes a
    // finished load off that list, so the loop has to keep calling it.
    while (!GetSoundManager()->m_Loading.Empty())
    {
        GetSoundManager()->Update();
        std::this_thread::yield();
    }
    // Read through the raw pointer with no handle left, which works because the release during
    // loading left the instance alive.
    EXPECT_EQ(SoundHandleShared::kLoadStateLoaded, instance->m_LoadState);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_NE(nullptr, channel->GetFMODChannel()); // bound by the update that saw the load end
    // The loaded instance is found again by its resource, so no second load starts.
    SoundHandle again = GetSoundManager()->GetHandle(resource, 0, mode, 0, nullptr, false);
    EXPECT_EQ(instance, again.GetInstance());
    channel->Stop();
    EXPECT_FALSE(channel.IsValid());
}

TEST_F(SoundLayer, AFailedNonBlockingOpenIsDestroyedByTheUpdateThatSeesIt)
{
    AudioLogCapture log;
    SoundHandle handle = GetSoundManager()->GetHandle(Resource(::testing::TempDir() + "missing.resource", 10), 0, FMOD_SOFTWARE | FMOD_NONBLOCKING, 0, nullptr, false);
    ASSERT_TRUE(handle.IsValid());
    // The handle itself tells when the failure has been handled: it turns invalid once the update
    // has destroyed the instance.
    while (handle.IsValid())
    {
        GetSoundManager()->Update();
        std::this_thread::yield();
    }
    // An invalid handle can still be used through its arrow. It reports that nothing is loaded,
    // and creating a channel from it gives an invalid one.
    EXPECT_EQ(SoundHandleShared::kLoadStateNone, handle->GetLoadState());
    EXPECT_FALSE(handle.CreateChannel(false).IsValid());

    // A blocking open that fails is reported and gives no handle.
    SoundHandle broken = GetSoundManager()->GetHandle(Resource(::testing::TempDir() + "missing.resource", 10), 0, FMOD_SOFTWARE, 0, nullptr, false);
    EXPECT_FALSE(broken.IsValid());
    // The capture spans both opens, so a count of 1 also shows that the non-blocking failure did
    // not log this text.
    EXPECT_EQ(1, log.Count("Error: Cannot create FMOD::Sound instance for resource "));
}

TEST_F(SoundLayer, SetDataSplitsAtTheEndAndGetDataClipsToTheLength)
{
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 2, {1000});
    std::vector<float> in(2000);
    // Multiples of 1/2048 below 0.5 are exact in 16 bits, since each step is 16 units of 1/32768.
    // The round trip therefore loses nothing, whatever the rounding.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i % 1000) / 2048.0f;
    AudioLogCapture log;
    // Writes 1000 frames from frame 200 on. Only 800 fit before the end, and the other 200 wrap
    // round to the start.
    ASSERT_TRUE(handle->SetData(in.data(), 1000, 200));
    EXPECT_FALSE(log.Has("Data too long"));
    // Sized for the 1500 frames asked for below, and filled with a marker that shows which floats
    // were written. The clip has 1000 stereo frames, so only 2000 floats may change.
    std::vector<float> out(3000, -9.0f);
    ASSERT_TRUE(handle->GetData(out.data(), 1500, 0));
    EXPECT_TRUE(log.Has("Data longer than the AudioClip: [UNLOADED]. 1000 sample(s) copied"));
    // Frames 200..999 hold the first 1600 floats, frames 0..199 the last 400.
    EXPECT_FLOAT_EQ(in[0], out[400]);
    EXPECT_FLOAT_EQ(in[1599], out[1999]);
    EXPECT_FLOAT_EQ(in[1600], out[0]);
    EXPECT_FLOAT_EQ(in[1999], out[399]);
    EXPECT_EQ(-9.0f, out[2000]); // nothing past the clip
}

TEST_F(SoundLayer, SampleDataRefusals)
{
    // Not compressed at all, yet refused with the same message as compressed data.
    SoundHandle pcm32 = Open(FMOD_SOUND_FORMAT_PCM32, 1, {16});
    SoundHandle stream = Open(FMOD_SOUND_FORMAT_PCM16, 1, {16}, 0, FMOD_SOFTWARE | FMOD_CREATESTREAM);
    SoundHandle pcm16 = Open(FMOD_SOUND_FORMAT_PCM16, 1, {16});
    // Stands for a handle that never had a sound. Calls through it must fail without logging.
    SoundHandle empty;
    std::vector<float> buffer(64);
    struct Case
    {
        SoundHandle* handle;
        // Counted in frames. The sounds have 16 frames, so offset 16 is the first one past the
        // end.
        int64_t offset;
        // Part of the expected message, or null where the refusal has to be silent.
        const char* logged;
        // The default lets a case leave the count out; only the last one sets it, to 0.
        uint32_t frames = 4;
    } cases[] = {
        {&pcm32, 0, "Cannot get data on compressed samples."},
        {&stream, 0, "Cannot get data from streamed samples."},
        {&empty, 0, nullptr},
        // Offsets counted in 64 bits: 2^31 frames of 2 bytes no longer wraps to 0, and
        // a script's -1 is refused; both fail the lock and are reported.
        {&pcm16, int64_t(1) << 31, "m_Sound->lock("},
        {&pcm16, -1, "m_Sound->lock("},
        {&pcm16, 16, "m_Sound->lock("},
        // No frames (a script's array shorter than one frame) still asks the kit for
        // the region, which refuses an empty one.
        {&pcm16, 0, "m_Sound->lock(", 0},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        AudioLogCapture log;
        EXPECT_FALSE((*c.handle)->GetData(buffer.data(), c.frames, c.offset)) << c.offset << " " << c.frames;
        EXPECT_FALSE((*c.handle)->SetData(buffer.data(), c.frames, c.offset)) << c.offset << " " << c.frames;
        if (c.logged != nullptr)
            EXPECT_TRUE(log.Has(c.logged)) << c.logged << " " << c.frames;
        else
            EXPECT_TRUE(log.Messages().empty());
    }
}

TEST_F(SoundLayer, VoicesPlayBufferAndEnd)
{
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {300});
    // Both voices are created paused, so nothing plays until the end of the test lifts the pause.
    SoundChannel a = handle.CreateChannel(true);
    SoundChannel b = handle.CreateChannel(true);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(2, handle.GetInstance()->m_Channels.Count());
    EXPECT_EQ(a->GetSound().GetInstance(), b->GetSound().GetInstance());

    // Bound: the kit gets the composed frequency and the pause.
    a->m_Pitch = 2.0f;
    a->UpdatePitch();
    float frequency = 0.0f;
    a->GetFMODChannel()->getFrequency(&frequency);
    EXPECT_FLOAT_EQ(88200.0f, frequency);

    // A foreign END or a virtual-voice report destroys nothing.
    static SoundUserDataGeneric s_Foreign{0x12345678u, nullptr, "other"};
    FMOD::Channel* kitChannel = b->GetFMODChannel();
    void* own = nullptr;
    // Kept so that it can be put back after the foreign data has been tried.
    kitChannel->getUserData(&own);
    SoundChannelInstance::FMODChannelCallback(reinterpret_cast<FMOD_CHANNEL*>(kitChannel), FMOD_CHANNEL_CALLBACKTYPE_VIRTUALVOICE, nullptr, nullptr);
    EXPECT_TRUE(b.IsValid());
    kitChannel->setUserData(&s_Foreign);
    SoundChannelInstance::FMODChannelCallback(reinterpret_cast<FMOD_CHANNEL*>(kitChannel), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    EXPECT_TRUE(b.IsValid());
    // The real end of b further down finds the voice through this pointer. Without it, b would
    // still be valid after playback.
    kitChannel->setUserData(own);

    // Invalidate turns every handle invalid at once; the voice lives to its end.
    SoundChannel other = a;
    a.Invalidate();
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(2, handle.GetInstance()->m_Channels.Count());

    // Unpaused, both play to the end; the END inside the kit's update destroys them.
    b->m_Paused = false;
    b->UpdatePauseState();
    // After Invalidate no handle leads to the first voice, so the instance's list is walked
    // instead. It holds b as well, which is simply unpaused a second time.
    for (AudioListNode<SoundChannelInstance>* node = handle.GetInstance()->m_Channels.First(); node != nullptr;
         node = handle.GetInstance()->m_Channels.Next(node))
    {
        node->owner->m_Paused = false;
        node->owner->UpdatePauseState();
    }
    // Two blocks make 512 output frames for a sound of 300. The voice at double pitch runs out
    // even sooner.
    Pull(2);
    m_Manager->Update();
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(handle.GetInstance()->m_Channels.Empty());
}

TEST_F(SoundLayer, UnboundVoicesBufferUntilBoundAndStopAtOnce)
{
    const std::vector<uint8_t> bytes = LayerBank(FMOD_SOUND_FORMAT_PCM16, 1, {4096});
    const StreamedResource resource = Resource(WriteFile("sound_layer_buffered.resource", bytes), bytes.size());
    SoundHandle handle = GetSoundManager()->GetHandle(resource, 0, FMOD_SOFTWARE | FMOD_3D | FMOD_NONBLOCKING, 0, nullptr, false);
    SoundChannel voice = handle.CreateChannel(false);
    SoundChannel stopped = handle.CreateChannel(false);
    ASSERT_TRUE(voice.IsValid());
    // None of these calls has a kit channel to go to yet. The values wait in the voice's parameter
    // buffer until the load ends.
    voice->setPan(-1.0f);
    voice->setPriority(7);
    voice->set3DMinMaxDistance(-5.0f, -10.0f);
    voice->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, 512);
    unsigned int hi = 9, lo = 9;
    // Answered from the buffer, as no kit channel exists that could be asked.
    voice->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ(512u, lo);
    bool isVirtual = false;
    voice->isVirtual(&isVirtual);
    // A voice without a kit channel counts as virtual.
    EXPECT_TRUE(isVirtual);
    stopped->Stop(); // unbound: gone at once
    EXPECT_FALSE(stopped.IsValid());
    // Only the first voice is left waiting, because the stopped one took itself off the list.
    EXPECT_EQ(1, handle.GetInstance()->m_PendingChannels.Count());
    // A velocity buffered alone goes to the kit only with a buffered position.
    SoundChannel velocityOnly = handle.CreateChannel(false);
    const FMOD_VECTOR velocity{3.0f, 0.0f, 0.0f};
    // A null position means that only the velocity is given.
    velocityOnly->set3DAttributes(nullptr, &velocity);
    // The update that sees the load end also binds the waiting voices and plays their buffers into
    // the kit.
    while (voice->GetFMODChannel() == nullptr)
    {
        GetSoundManager()->Update();
        std::this_thread::yield();
    }
    int priority = 0;
    voice->GetFMODChannel()->getPriority(&priority);
    EXPECT_EQ(7, priority);
    unsigned int kitHi = 9, kitLo = 9;
    voice->GetFMODChannel()->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &kitHi, &kitLo);
    EXPECT_EQ(512u, kitLo);
    // Binding uses the buffer up, so a later update has nothing to send twice.
    EXPECT_FALSE(voice->m_ParameterBuffer.anyPending);
    ASSERT_NE(nullptr, velocityOnly->GetFMODChannel());
    FMOD_VECTOR kitPosition{9.0f, 9.0f, 9.0f}, kitVelocity{9.0f, 9.0f, 9.0f};
    velocityOnly->GetFMODChannel()->get3DAttributes(&kitPosition, &kitVelocity);
    // The kit still has its own 0, not the 3 that was buffered.
    EXPECT_EQ(0.0f, kitVelocity.x);
    // No flag stays up for the velocity that was not handed over.
    EXPECT_FALSE(velocityOnly->m_ParameterBuffer.velPending);
    velocityOnly->Stop();
}

TEST_F(SoundLayer, OutOfVirtualChannels)
{
    // SetUp has already woken a manager, and the voice count has to be in place before Awake, so a
    // new one takes its place. It goes into m_Manager again, where TearDown finds it.
    DestroyAudioManagerInSlot(m_Manager);
    m_Manager = MakeAudioManagerInSlot();
    m_Manager->m_VirtualVoiceCount = 1;
    m_Manager->Awake(0);
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {300});
    SoundChannel first = handle.CreateChannel(true);
    EXPECT_TRUE(first.IsValid());
    // Started after the first voice, so the message counted below can only come from the second.
    AudioLogCapture log;
    SoundChannel second = handle.CreateChannel(true);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(1, log.Count("Ran out of virtual channels. Sound will not be played."));
    // The refused voice is not left behind in the instance's list.
    EXPECT_EQ(1, handle.GetInstance()->m_Channels.Count());
}

TEST_F(SoundLayer, TheProjectsWritersGiveSoundsTheKitReadsBack)
{
    const int16_t stereo[6] = {100, -100, 2000, -2000, 32767, -32768};
    const int8_t mono8[3] = {-128, 0, 127};
    // The first field goes with the sample width: 2 for the 16-bit data, 1 for the signed 8-bit
    // data. The count of 3 is in frames, so the stereo sound supplies six samples.
    const SoundBankSubSound sounds[] = {{2, 2, 44100, stereo, 3, 0, 2}, {1, 1, 8000, mono8, 3, 0, 0}};
    dynamic_array<uint8_t> bank;
    ASSERT_TRUE(WriteSoundBank(sounds, 2, bank));
    const std::string path = WriteFile("sound_layer_written.resource", std::vector<uint8_t>(bank.begin(), bank.end()));
    for (int32_t sub = 0; sub < 2; ++sub)
    {
        SoundHandle handle = GetSoundManager()->GetHandle(Resource(path, bank.size()), sub, FMOD_SOFTWARE | FMOD_2D, 0, nullptr, false);
        ASSERT_TRUE(handle.IsValid());
        EXPECT_EQ(3u, handle->GetLengthPCM());
        EXPECT_EQ(sounds[sub].channels, handle->GetChannelCount());
        EXPECT_EQ(float(sounds[sub].frequency), handle->GetFrequency());
        float out[6] = {};
        ASSERT_TRUE(handle->GetData(out, 3, 0));
        // Looks at the last sample, where a wrong stride or offset would show. In stereo that is
        // out[5], -32768 read as -1.0; in mono it is out[2], 127 read as 127/128.
        EXPECT_FLOAT_EQ(sub == 0 ? -1.0f : 127.0f / 128.0f, sub == 0 ? out[5] : out[2]);
    }
    dynamic_array<uint8_t> wav;
    ASSERT_TRUE(WriteWav(sounds[1], wav));
    FMOD_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    // A sound opened from memory has no file size to go by, so the kit must be told the length.
    exinfo.length = unsigned(wav.size());
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(FMOD_OK, m_Manager->GetFMODSystem()->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_OPENMEMORY, &exinfo, &sound));
    void* p1 = nullptr;
    void* p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    // The range is in bytes; three mono 8-bit frames are 3 bytes.
    ASSERT_EQ(FMOD_OK, sound->lock(0, 3, &p1, &p2, &l1, &l2));
    // WAV files keep 8-bit samples unsigned, so equality with the signed input shows that the
    // writer's shift and the reader's cancel out.
    EXPECT_EQ(0, std::memcmp(p1, mono8, 3));
    sound->unlock(p1, p2, l1, l2);
    sound->release();
    // Uses the format code of the Vorbis test but leaves out the encoded size that follows there.
    // The writer refuses it and adds nothing to the output.
    const SoundBankSubSound refused = {8, 1, 8000, mono8, 3, 0, 0};
    dynamic_array<uint8_t> none;
    EXPECT_FALSE(WriteSoundBank(&refused, 1, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(SoundLayer, VorbisSubSoundsDecodeByTheBanksOwnField)
{
    const uint32_t frames = 22050;
    std::vector<float> tone(frames);
    for (uint32_t i = 0; i < frames; ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 44100.0));
    dynamic_array<uint8_t> stream;
    ASSERT_TRUE(EncodeVorbis(tone.data(), frames, 1, 44100, 0.4f, stream));
    // For encoded data the frame count is still the decoded length. The last field gives the size
    // of the stream in bytes, which cannot be worked out from the frames.
    SoundBankSubSound sub = {8, 1, 44100, stream.data(), frames, 0, 0, uint32_t(stream.size())};
    dynamic_array<uint8_t> bank;
    ASSERT_TRUE(WriteSoundBank(&sub, 1, bank));
    const std::string path = WriteFile("sound_layer_vorbis.resource", std::vector<uint8_t>(bank.begin(), bank.end()));

    // Decompressed on load: 16-bit samples that hold the tone.
    SoundHandle sample = GetSoundManager()->GetHandle(Resource(path, bank.size()), 0, FMOD_SOFTWARE | FMOD_CREATESAMPLE, 0, nullptr, false);
    ASSERT_TRUE(sample.IsValid());
    EXPECT_EQ(frames, sample->GetLengthPCM());
    EXPECT_EQ(16, sample->GetBitsPerSample());
    std::vector<float> out(frames);
    ASSERT_TRUE(sample->GetData(out.data(), frames, 0));
    int crossings = 0;
    float peak = 0.0f;
    for (uint32_t i = 1; i < frames; ++i)
    {
        // A sine changes sign twice per period, so 220 periods give about 440 changes. This checks
        // the pitch without comparing samples, which a lossy codec does not keep exactly.
        crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_NEAR(440, crossings, 6); // 220 periods in half a second
    EXPECT_NEAR(0.5f, peak, 0.05f);

    // Kept compressed: no sample data to take.
    SoundHandle compressed = GetSoundManager()->GetHandle(Resource(path, bank.size()), 0, FMOD_SOFTWARE | FMOD_CREATECOMPRESSEDSAMPLE, 0, nullptr, false);
    ASSERT_TRUE(compressed.IsValid());
    AudioLogCapture log;
    EXPECT_FALSE(compressed->GetData(out.data(), 16, 0));
    EXPECT_TRUE(log.Has("Cannot get data on compressed samples."));
    // Refusing its sample data does not stop the sound from being played.
    EXPECT_TRUE(compressed.CreateChannel(true).IsValid());
}

TEST_F(SoundLayer, CompressionFormat7SkipsTheEncoderDelayInItsLoopWindow)
{
    // 2.1 s of 44100 Hz mono in a WAV file: a sound of its own, no container.
    std::vector<int16_t> samples(92610, 100);
    SoundBankSubSound wav{2, 1, 44100, samples.data(), uint32_t(samples.size()), 0, 0};
    dynamic_array<uint8_t> bytes;
    ASSERT_TRUE(WriteWav(wav, bytes));
    const std::string path = WriteFile("sound_layer_delay.resource", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->m_Frequency = 44100;
    // Shorter than the 2.1 s in the file, which leaves room for the shifted window: 2112 + 2.0 ×
    // 44100 = 90312, still below 92610.
    clip->m_Length = 2.0f;
    for (int32_t format : {0, 7})
    {
        clip->m_CompressionFormat = format;
        SoundHandle handle = GetSoundManager()->GetHandle(Resource(path, bytes.size()), 0, FMOD_SOFTWARE | FMOD_2D, 0, clip, true);
        ASSERT_TRUE(handle.IsValid());
        unsigned int start = 0, end = 0;
        ASSERT_EQ(FMOD_OK, handle.GetInstance()->m_Sound->getLoopPoints(&start, FMOD_TIMEUNIT_PCM, &end, FMOD_TIMEUNIT_PCM));
        // The clip's format alone moves the window, as both rounds read the same file. With format
        // 0 the loop covers the whole sound, from frame 0 to the last one, 92609.
        EXPECT_EQ(format == 7 ? 2112u : 0u, start) << format;
        EXPECT_EQ(format == 7 ? 90312u : 92609u, end) << format;
    }
    // The test made the clip itself, so it also has to clean it up and delete it, in this order.
    clip->CleanupOnMainThread();
    DeleteObject(clip);
}

TEST_F(SoundLayer, AVoiceGetsNoAmbisonicDecoderWithoutARegisteredOne)
{
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {300});
    SoundChannel voice = handle.CreateChannel(true);
    ASSERT_TRUE(voice.IsValid());
    for (const char* plugin : {"", "Absent Decoder"})
    {
        m_Manager->m_AmbisonicDecoderPlugin = EngineString(plugin);
        // Checked together with the cached member below: a failed lookup must not leave a decoder
        // behind for the next call.
        EXPECT_EQ(nullptr, voice->GetOrCreateAmbisonicDecoderDSP(4, nullptr)) << plugin;
        EXPECT_EQ(nullptr, voice->m_AmbisonicDecoderDSP) << plugin;
    }
}

TEST_F(SoundLayer, FrameParametersLeaveTheBufferAndKitOfTheSingleCalls)
{
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {4096}, 0, FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_NORMAL);
    SoundChannel single = handle.CreateChannel(true);
    SoundChannel batched = handle.CreateChannel(true);
    ASSERT_TRUE(single.IsValid() && batched.IsValid());
    ASSERT_NE(nullptr, batched->GetFMODChannel());
    for (SoundChannelInstance* voice : {single.GetInstance(), batched.GetInstance()})
    {
        voice->m_Flags |= 1u; // a one-shot: its volume scale applies
        voice->m_VolumeScale = 0.5f;
    }
    // Values the wrapper clamps or composes before the kit sees them.
    const SoundChannelInstance::FrameParameters frame{{1, 2, 3}, {4, 5, 6}, 1.5f, -30.0f, true, -0.5f, -2.0f, -4.0f, -602, 1.25f, 2.0f, 0.8f, true, 9};
    // From here on, one voice gets the frame's values call by call. The other receives them in a
    // single ApplyFrameParameters, and both must end up in the same state.
    single->set3DAttributes(&frame.pos, &frame.vel);
    single->set3DPanLevel(frame.panlevel);
    single->set3DSpread(frame.spread);
    single->setPan(frame.pan);
    single->set3DMinMaxDistance(frame.minDist, frame.maxDist);
    FMOD_REVERB_CHANNELPROPERTIES props{};
    // Read first and written back with only Room changed, so the other reverb properties keep
    // their values.
    single->getReverbProperties(&props);
    props.Room = frame.reverbRoom;
    single->setReverbProperties(&props);
    // Both pitch factors are stored before UpdatePitch, which then sends one composed frequency.
    single->m_DopplerPitch = frame.dopplerPitch;
    single->m_Pitch = frame.pitch;
    single->UpdatePitch();
    single->m_Volume = frame.volume;
    single->UpdateVolume();
    single->setMute(frame.mute);
    single->setPriority(frame.priority);
    bool isVirtual = true;
    ASSERT_TRUE(batched->ApplyFrameParameters(frame, isVirtual));
    bool kitVirtual = true;
    batched->GetFMODChannel()->isVirtual(&kitVirtual);
    EXPECT_EQ(kitVirtual, isVirtual);

    const SoundChannelInstance::ParameterBuffer& a = single->m_ParameterBuffer;
    const SoundChannelInstance::ParameterBuffer& b = batched->m_ParameterBuffer;
    // Compares the buffers as a whole, so the pending flags have to agree as well as the values.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    EXPECT_EQ(single->m_DopplerPitch, batched->m_DopplerPitch);
    EXPECT_EQ(single->m_Pitch, batched->m_Pitch);
    EXPECT_EQ(single->m_Volume, batched->m_Volume);
    float volumes[2] = {}, frequencies[2] = {};
    int priorities[2] = {};
    bool mutes[2] = {};
    FMOD_VECTOR positions[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        FMOD::Channel* kit = (i == 0 ? single : batched)->GetFMODChannel();
        kit->getVolume(&volumes[i]);
        kit->getFrequency(&frequencies[i]);
        kit->getPriority(&priorities[i]);
        kit->getMute(&mutes[i]);
        kit->get3DAttributes(&positions[i], nullptr);
    }
    // The frame's volume times the one-shot's scale: 0.8 × 0.5 = 0.4. The absolute value matters,
    // since two equal but unscaled volumes would pass the next check.
    EXPECT_FLOAT_EQ(0.4f, volumes[1]);
    EXPECT_EQ(volumes[0], volumes[1]);
    EXPECT_EQ(frequencies[0], frequencies[1]);
    EXPECT_EQ(priorities[0], priorities[1]);
    EXPECT_EQ(mutes[0], mutes[1]);
    EXPECT_EQ(0, std::memcmp(&positions[0], &positions[1], sizeof(FMOD_VECTOR)));

    // A refused value changes nothing here either: the caller falls back to the single calls.
    SoundChannelInstance::FrameParameters refused = frame;
    refused.pitch = INFINITY;
    // Valid and different from the frame's 9, so that a refusal after part of the values were
    // applied could be noticed.
    refused.priority = 3;
    // A copy, unlike b, which refers to the live buffer and would change along with it.
    const SoundChannelInstance::ParameterBuffer kept = b;
    EXPECT_FALSE(batched->ApplyFrameParameters(refused, isVirtual));
    EXPECT_EQ(0, std::memcmp(&kept, &batched->m_ParameterBuffer, sizeof(kept)));
    EXPECT_EQ(frame.pitch, batched->m_Pitch);
}

TEST_F(SoundLayer, AKitRefusalOfAClampedSetterNamesTheCallersValues)
{
    // The setters hand the kit a clamped copy; the refusal still names the call as the
    // caller wrote it. The kit voice is ended behind the voice's back (no end report),
    // so the kit refuses every call on it.
    SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {300}, 0, FMOD_SOFTWARE | FMOD_3D);
    SoundChannel voice = handle.CreateChannel(true);
    ASSERT_TRUE(voice.IsValid());
    FMOD::Channel* kit = voice->GetFMODChannel();
    ASSERT_NE(nullptr, kit);
    kit->setCallback(nullptr);
    ASSERT_EQ(FMOD_OK, kit->stop());
    struct Case
    {
        // A plain function pointer is enough because the lambdas capture nothing; the voice comes
        // in as the argument.
        FMOD_RESULT (*set)(SoundChannelInstance&);
        const char* text;
    } cases[] = {
        {[](SoundChannelInstance& c) { return c.set3DMinMaxDistance(-1.0f, -2.0f); }, "Error executing m_FMODChannel->set3DMinMaxDistance(minDist, maxDist) ("},
        {[](SoundChannelInstance& c) { return c.set3DPanLevel(2.0f); }, "Error executing m_FMODChannel->set3DPanLevel(panlevel) ("},
        {[](SoundChannelInstance& c) { return c.set3DSpread(400.0f); }, "Error executing m_FMODChannel->set3DSpread(spread) ("},
    };
    for (const Case& c : cases)
    {
        AudioLogCapture log;
        // The wrapper passes the kit's own error on to the caller as well as logging it.
        EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, c.set(*voice.GetInstance())) << c.text;
        EXPECT_EQ(1, log.Count(c.text)) << c.text;
    }
    // Detached first, so that Stop treats the voice as unbound and drops it at once instead of
    // turning to a kit channel that has already ended.
    voice->SetFMODChannel(nullptr);
    voice->Stop();
    EXPECT_FALSE(voice.IsValid());
}

// Every operation of the sound layer reports a call off the main thread under its own
// signature and then goes on. The worker runs each case alone, joined before the next.
TEST_F(SoundLayer, CallsOffTheMainThreadAreReportedUnderTheirOwnSignature)
{
    struct Case
    {
        const char* signature;
        // Gets the handle by reference, because some cases release it or dispose of its instance.
        void (*run)(SoundHandle&);
    } cases[] = {
        {"SoundManager::SoundManager()", [](SoundHandle&) { delete new SoundManager(); }},
        {"SoundManager::~SoundManager()", [](SoundHandle&) { delete new SoundManager(); }},
        {"static void SoundManager::OnExitPlayModeStatic()", [](SoundHandle&) { SoundManager::OnExitPlayModeStatic(); }},
        {"static void SoundManager::OnBeforeDomainUnloadStatic()", [](SoundHandle&) { SoundManager::OnBeforeDomainUnloadStatic(); }},
        {"void SoundHandle::Instance::UpdateLoadState()", [](SoundHandle& h) { h.GetInstance()->UpdateLoadState(); }},
        {"void SoundHandle::Instance::ReleaseIfNotReferenced()", [](SoundHandle& h) { h.GetInstance()->ReleaseIfNotReferenced(); }},
        {"void SoundHandle::Instance::Dispose()", [](SoundHandle& h) { h.GetInstance()->Dispose(); }},
        {"SoundHandle::Instance::~Instance()",
            [](SoundHandle& h) {
                // Dispose only queues the instance; the Update that follows on the same worker
                // runs the destructor there.
                h.GetInstance()->Dispose();
                GetSoundManager()->Update();
            }},
        {"SoundHandle::SoundHandle(SoundHandle::Instance*)", [](SoundHandle& h) { SoundHandle other(h.GetInstance()); }},
        {"SoundHandle::SoundHandle(const SoundHandle&)", [](SoundHandle& h) { SoundHandle other(h); }},
        {"SoundHandle::~SoundHandle()", [](SoundHandle& h) { SoundHandle other(h); }},
        {"SoundHandle& SoundHandle::operator=(const SoundHandle&)",
            [](SoundHandle& h) {
                SoundHandle other;
                other = h;
            }},
        {"void SoundHandle::Release()", [](SoundHandle& h) { h.Release(); }},
        {"void SoundHandle::ReleaseFromClip()", [](SoundHandle& h) { h.ReleaseFromClip(); }},
        {"bool SoundHandle::IsResourceStream() const", [](SoundHandle& h) { (void)h.IsResourceStream(); }},
        {"int SoundHandleAPI::GetMusicChannelCount() const", [](SoundHandle& h) { (void)h->GetMusicChannelCount(); }},
    };
    for (const Case& c : cases)
    {
        // Opened on the main thread and anew for each case, since an earlier case may have used up
        // its sound.
        SoundHandle handle = Open(FMOD_SOUND_FORMAT_PCM16, 1, {64});
        ASSERT_TRUE(handle.IsValid()) << c.signature;
        const std::string expected = std::string("Function ") + c.signature + " may only be called from main thread!";
        // Starts after the open and before the worker, so it holds only what the case reports.
        AudioLogCapture log;
        std::thread worker([&c, &handle] { c.run(handle); });
        worker.join();
        // A case may set off other reports too, as a copied handle is also destroyed on the
        // worker. Only its own signature is counted, and it must appear exactly once.
        EXPECT_EQ(1, log.Count(expected)) << c.signature;
        // Nothing of the call is left to the main thread's next update but the release.
        GetSoundManager()->Update();
    }
}

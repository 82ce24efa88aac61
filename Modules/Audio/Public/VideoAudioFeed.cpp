/*
 * Carries a video's decoded sound to the mixer. WriteSamples puts frames into a lock-free ring,
 * and the kit pulls them out on the mixer thread through ReadCallback and ReadSamples, which also
 * fades around gaps and skips. The ring serves one writer and one reader, each moving just its own
 * counter. CreateChannel plays a custom unit that holds a plain pointer to the feed, so
 * ReleaseChannel must run before the feed goes away.
 */
#include "Modules/Audio/Public/VideoAudioFeed.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr const char* kVideoAudioFeedSource = "Modules/Audio/Public/VideoAudioFeed";
}

// Ring.

SampleRingBuffer::SampleRingBuffer(uint32_t capacityBytes, uint32_t frameBytes) : m_Capacity(capacityBytes), m_FrameBytes(std::max(4u, frameBytes))
{
    // The capacity must be a power of two, since positions are masked with capacity - 1. The
    // counters run on freely and wrap at 2^32, and their unsigned difference is the number of
    // bytes in use.
    if (capacityBytes >= m_FrameBytes)
        m_Data = static_cast<uint8_t*>(MallocWithLabel(capacityBytes, 16, kMemAudio, 0, __FILE__, __LINE__));
    // Without storage the ring reads, writes and drops nothing.
    if (m_Data == nullptr)
        m_Capacity = 0;
}

SampleRingBuffer::~SampleRingBuffer()
{
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, kMemAudio);
}

// Copies as many whole frames as fit and returns their number; it never waits for the reader.
uint32_t SampleRingBuffer::Write(const float* samples, uint32_t frames)
{
    if (m_Data == nullptr)
        return 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
    uint32_t write = m_Write.load(std::memory_order_relaxed);
    // Acquire pairs with the reader's release store, so space counted as free has already been
    // copied out.
    const uint32_t read = m_Read.load(std::memory_order_acquire);
    uint32_t free = m_Capacity - (write - read);
    uint32_t written = 0;
    while (written < frames)
    {
        const uint32_t index = write & (m_Capacity - 1);
        const uint32_t contiguous = m_Capacity - index;
        // Six channels at 48000 Hz make 24-byte frames in a ring of 2097152 bytes, which leaves a
        // tail of 8. Frame sizes that are powers of two leave none.
        if (contiguous < m_FrameBytes)
        {
            // A tail too short for a frame: both sides step over it, the writer as soon
            // as the reader has left it (even when no frame fits after it yet).
            if (free < contiguous)
                break;
            write += contiguous;
            free -= contiguous;
            continue;
        }
        const uint32_t count = std::min({frames - written, std::min(free, contiguous) / m_FrameBytes});
        if (count == 0)
            break;
        std::memcpy(m_Data + index, in + size_t(written) * m_FrameBytes, size_t(count) * m_FrameBytes);
        write += count * m_FrameBytes;
        free -= count * m_FrameBytes;
        written += count;
    }
    // Release publishes the copied samples before the counter that announces them.
    m_Write.store(write, std::memory_order_release);
    return written;
}

uint32_t SampleRingBuffer::Read(float* out, uint32_t maxFrames)
{
    if (m_Data == nullptr)
        return 0;
    uint8_t* to = reinterpret_cast<uint8_t*>(out);
    uint32_t read = m_Read.load(std::memory_order_relaxed);
    const uint32_t write = m_Write.load(std::memory_order_acquire);
    uint32_t done = 0;
    while (done < maxFrames)
    {
        const uint32_t available = write - read;
        const uint32_t index = read & (m_Capacity - 1);
        const uint32_t contiguous = m_Capacity - index;
        // The tail is stepped over only once the writer has passed it. Until then the frame count
        // below comes out as 0 and the loop ends.
        if (contiguous < m_FrameBytes && available >= contiguous)
        {
            read += contiguous;
            continue;
        }
        const uint32_t count = std::min(maxFrames - done, std::min(available, contiguous) / m_FrameBytes);
        if (count == 0)
            break;
        std::memcpy(to + size_t(done) * m_FrameBytes, m_Data + index, size_t(count) * m_FrameBytes);
        read += count * m_FrameBytes;
        done += count;
    }
    m_Read.store(read, std::memory_order_release);
    return done;
}

// Moves the read counter as Read does but copies nothing, so it belongs on the reader's thread.
uint64_t SampleRingBuffer::Drop(uint64_t frames)
{
    if (m_Data == nullptr)
        return 0;
    uint32_t read = m_Read.load(std::memory_order_relaxed);
    const uint32_t write = m_Write.load(std::memory_order_acquire);
    uint64_t dropped = 0;
    // At most two contiguous regions (and a short tail between them).
    for (int region = 0; region < 3 && dropped < frames; ++region)
    {
        const uint32_t available = write - read;
        const uint32_t index = read & (m_Capacity - 1);
        const uint32_t contiguous = m_Capacity - index;
        if (contiguous < m_FrameBytes && available >= contiguous)
        {
            read += contiguous;
            continue;
        }
        const uint64_t count = std::min<uint64_t>(frames - dropped, std::min(available, contiguous) / m_FrameBytes);
        if (count == 0)
            break;
        read += uint32_t(count) * m_FrameBytes;
        dropped += count;
    }
    m_Read.store(read, std::memory_order_release);
    return dropped;
}

// Feed.

uint32_t VideoAudioFeed::RingCapacity(int channels, int sampleRate)
{
    if (channels < 1 || sampleRate < 1)
        return 0;
    // Channels × rate above 2^29 makes 8 × channels × rate − 1 reach 2^32: a ring
    // above 2^31 bytes (and the product stays far from overflowing 64 bits).
    const uint64_t product = uint64_t(channels) * uint64_t(sampleRate);
    if (product > (1ull << 29))
        return 0;
    const uint64_t bound = 8 * product - 1;
    uint64_t capacity = 1;
    while (capacity * 2 <= bound)
        capacity *= 2;
    return uint32_t(capacity);
}

VideoAudioFeed::VideoAudioFeed(int channels, int sampleRate, int32_t sourceInstanceID)
    : m_Channels(channels)
    , m_Ring(RingCapacity(channels, sampleRate), uint32_t(std::max(1, channels)) * 4u)
    , m_SampleRate(sampleRate)
    , m_SourceInstanceID(sourceInstanceID)
{
    m_Fader.channels = uint16_t(std::clamp(channels, 1, 65535));
    // The first sound is treated like sound after a gap, so it fades in.
    m_Fader.fadeInPending = true;
}

VideoAudioFeed::~VideoAudioFeed()
{
    // The mixer may be reading through the unit, so it has to go before the ring and fader are
    // destroyed.
    ReleaseChannel();
}

uint32_t VideoAudioFeed::WriteSamples(const float* samples, uint32_t frames)
{
    if (IsDetached())
        return 0;
    const uint32_t written = m_Ring.Write(samples, frames);
    // Frames that do not fit are lost, not queued; the caller gets the number kept.
    if (written < frames)
        LogMessage(FormatString("VideoPlayback audio buffer overflow.  %u sample frames discarded.", frames - written).c_str(), 0, "", 0, 0x200, 0);
    return written;
}

void VideoAudioFeed::SkipBufferedSamples()
{
    // Just adds to a count that ReadSamples works off, because the read counter belongs to the
    // mixer thread.
    m_SkipFrames.fetch_add(m_Ring.BufferedBytes() / (uint32_t(m_Channels) * 4u), std::memory_order_acq_rel);
}

// Fills count samples, with silence where sound is lacking. A pending skip fades out and drops the
// old audio first; otherwise a pending fade-in first puts in up to 64 silent frames. New audio
// then follows, and its end is faded out if the ring has nothing left for the next block.
void VideoAudioFeed::ReadSamples(float* block, uint32_t count)
{
    const uint32_t channels = uint32_t(m_Channels);
    const uint32_t fadeLength = uint32_t(GetFadeLength(m_Fader));
    if (m_Ring.BufferedBytes() < channels * 4u)
    {
        std::memset(block, 0, size_t(count) * sizeof(float));
        return;
    }
    float* at = block;
    uint32_t left = count;
    const uint64_t skip = m_SkipFrames.load(std::memory_order_acquire);
    if (skip > 0)
    {
        // The old audio fades out over at most 64 frames, the rest of it is dropped.
        const uint32_t wanted = uint32_t(std::min<uint64_t>({skip * channels, fadeLength, left})) / channels;
        // With 1000 stereo frames to skip and a block of 2048 samples, 64 frames are read and
        // faded and the other 936 dropped.
        const uint32_t read = m_Ring.Read(at, wanted);
        FadeOut(m_Fader, at, size_t(read) * channels, at);
        at += size_t(read) * channels;
        left -= read * channels;
        const uint64_t dropped = m_Ring.Drop(skip - std::min<uint64_t>(skip, read));
        // Subtracting what was consumed, instead of storing zero, keeps a skip that another thread
        // adds meanwhile.
        m_SkipFrames.fetch_sub(std::min<uint64_t>(skip, read + dropped), std::memory_order_acq_rel);
    }
    else if (m_Fader.fadeInPending)
    {
        const uint32_t silent = std::min(fadeLength, left);
        std::memset(at, 0, size_t(silent) * sizeof(float));
        at += silent;
        left -= silent;
    }
    const uint32_t got = m_Ring.Read(at, left / channels) * channels;
    // After a skip the fade-out has just set the flag, so new audio fades in within the same
    // block. With nothing read the flag stays set for a later block.
    if (m_Fader.fadeInPending && got > 0)
        FadeIn(m_Fader, at, got);
    // A filled block is not enough: another frame must be waiting too, or the next block would cut
    // to silence without a fade.
    if (got == left - left % channels && m_Ring.BufferedBytes() >= channels * 4u)
    {
        std::memset(at + got, 0, size_t(left - got) * sizeof(float));
        return;
    }
    // The ring ran dry: the tail fades out in place, silence after it.
    const uint32_t tailFrames = std::min(got / channels, 64u);
    // With 500 frames read, the destination is frame 436, where FadeOut also starts reading. With
    // none read, the call still marks a fade-in as due.
    FadeOut(m_Fader, at, got, at + (got / channels - tailFrames) * channels);
    std::memset(at + got, 0, size_t(left - got) * sizeof(float));
}

FMOD_RESULT VideoAudioFeed::ReadCallback(FMOD_DSP_STATE* state, float*, float* out, unsigned int length, int inchannels, int)
{
    FMOD::DSP* dsp = reinterpret_cast<FMOD::DSP*>(state->instance);
    VideoAudioFeed* feed = nullptr;
    if (dsp->getUserData(reinterpret_cast<void**>(&feed)) != FMOD_OK || feed == nullptr)
        return FMOD_OK;
    // The kit counts length in frames, ReadSamples in samples: 1024 stereo frames are 2048.
    feed->ReadSamples(out, length * uint32_t(inchannels));
    return FMOD_OK;
}

bool VideoAudioFeed::CreateChannel()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr || !m_Ring.IsValid())
        return false;
    FMOD::System* system = manager->GetFMODSystem();
    // Zeroing the description also leaves the name terminated, as the copy stops one byte short of
    // its end.
    FMOD_DSP_DESCRIPTION description{};
    std::strncpy(description.name, "Video Audio", sizeof(description.name) - 1);
    description.channels = m_Channels;
    description.read = &VideoAudioFeed::ReadCallback;
    description.userdata = this;
    FMOD::DSP* dsp = nullptr;
    ReportKitError(kVideoAudioFeedSource, __LINE__, "system->createDSP(&dspDesc, &customdsp)", system->createDSP(&description, &dsp));
    if (dsp == nullptr)
        return false;
    FMOD::Channel* channel = nullptr;
    // The channel starts paused so that its mode and rate are set before it is heard.
    ReportKitError(kVideoAudioFeedSource, __LINE__, "system->playDSP(FMOD_CHANNEL_FREE, customdsp, true, &customchannel)",
        system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel));
    if (channel == nullptr)
    {
        // The unit is not yet in m_Dsp, so ReleaseChannel would not find it; it is released here.
        dsp->release();
        return false;
    }
    ReportKitError(kVideoAudioFeedSource, __LINE__, "customchannel->setMode(mode)", channel->setMode(FMOD_LOOP_NORMAL | FMOD_3D | FMOD_SOFTWARE));
    ReportKitError(kVideoAudioFeedSource, __LINE__, "customchannel->setFrequency(m_SampleRate)", channel->setFrequency(float(m_SampleRate)));
    m_Dsp = dsp;
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    SoundChannelInstance* instance = m_Channel.GetInstance();
    instance->SetFMODChannel(channel);
    instance->m_Paused = false;
    instance->UpdatePauseState();
    return true;
}

void VideoAudioFeed::ReleaseChannel()
{
    // The channel stops before the unit it plays is released. Clearing m_Dsp afterwards keeps a
    // later call, such as the destructor's, from releasing the unit twice.
    if (SoundChannelInstance* instance = m_Channel.GetInstance())
        instance->Stop();
    m_Channel.Release();
    if (m_Dsp != nullptr)
        ReportKitError(kVideoAudioFeedSource, __LINE__, "m_Dsp->release()", m_Dsp->release());
    m_Dsp = nullptr;
}

#include "Modules/Audio/video-textures/MoviePlayback.h"

#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// A Theora page whose packets are not all taken: its granule position and how many of
// the packets completed on it are still in the stream.
struct TheoraPageTimes
{
    int64_t granule;
    int32_t packets;
};

// The libraries' states, in one block allocated with the playback, and the times of
// the Theora pages queued into their stream (oldest first from pageHead).
struct MovieCodecState
{
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state theoraStream;
    theora_info theoraInfo;
    theora_comment theoraComment;
    theora_state theoraDecoder;
    ogg_stream_state vorbisStream;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state vorbisDsp;
    vorbis_block vorbisBlock;
    dynamic_array<TheoraPageTimes> theoraPages{kMemVideo};
    size_t pageHead = 0;
    // The time of the last Theora packet taken.
    double lastPacketTime = 0.0;
};

namespace
{
constexpr double kClockTolerance = 1e-6;
constexpr uint32_t kMaxFrameSide = 8192;

// The value of the first comment starting with exactly "DURATION=".
const char* FindVorbisDuration(const vorbis_comment& comments)
{
    static constexpr char kTag[] = "DURATION=";
    for (int i = 0; i < comments.comments; ++i)
    {
        const char* comment = comments.user_comments[i];
        if (comment != nullptr && std::strncmp(comment, kTag, sizeof(kTag) - 1) == 0)
            return comment + sizeof(kTag) - 1;
    }
    return nullptr;
}

// A Theora page just added to its stream: how many of its packets come out with its
// granule position's time (none for a page on which no packet ends).
void NoteTheoraPage(MovieCodecState& codec)
{
    const int packets = ogg_page_packets(&codec.page);
    if (packets <= 0)
        return;
    dynamic_array<TheoraPageTimes>& pages = codec.theoraPages;
    // Taken records are dropped in one move once they are half the array, so that its
    // room is reused rather than grown.
    if (codec.pageHead > 0 && codec.pageHead * 2 >= pages.size())
    {
        pages.erase(pages.begin(), pages.begin() + ptrdiff_t(codec.pageHead));
        codec.pageHead = 0;
    }
    pages.push_back(TheoraPageTimes{ogg_page_granulepos(&codec.page), packets});
}

// The time of the next Theora packet in the stream, its page's granule position less
// the packets behind it on that page. A page with no position (-1) is timed by counting
// on from the packet before. Positions before zero (a cut's pictures ahead of its
// start) count as far back.
double NextTheoraPacketTime(MovieCodecState& codec)
{
    const theora_info& info = codec.theoraInfo;
    const double frameSeconds = info.fps_numerator != 0 ? double(info.fps_denominator) / double(info.fps_numerator) : 0.0;
    if (codec.pageHead >= codec.theoraPages.size() || codec.theoraPages[codec.pageHead].granule == -1)
        return codec.lastPacketTime + frameSeconds;
    const TheoraPageTimes& page = codec.theoraPages[codec.pageHead];
    // The keyframe's number above the shift, the frames since it below (in doubles:
    // a damaged position may be near either end of the range).
    const int shift = std::clamp(theora_granule_shift(&codec.theoraInfo), 0, 31);
    const int64_t sinceKeyframe = page.granule & ((int64_t(1) << shift) - 1);
    double frames = double(page.granule >> shift) + double(sinceKeyframe) - double(page.packets - 1);
    // Streams before 3.2.1 number their frames from 0, later ones count them.
    const bool countsFrames = info.version_major > 3 ||
        (info.version_major == 3 && (info.version_minor > 2 || (info.version_minor == 2 && info.version_subminor >= 1)));
    if (!countsFrames)
        frames += 1.0;
    return frames * frameSeconds;
}

// One packet taken from the Theora stream: one fewer of its page's.
void PassTheoraPacket(MovieCodecState& codec)
{
    if (codec.pageHead < codec.theoraPages.size() && --codec.theoraPages[codec.pageHead].packets <= 0)
        ++codec.pageHead;
}

// The next Theora packet and its picture's time; false when none is complete (or the
// stream reports a gap, which the next call passes).
bool TakeTheoraPacket(MovieCodecState& codec, ogg_packet& packet, double& time)
{
    if (ogg_stream_packetout(&codec.theoraStream, &packet) != 1)
        return false;
    time = NextTheoraPacketTime(codec);
    codec.lastPacketTime = time;
    PassTheoraPacket(codec);
    return true;
}

void ForgetTheoraPages(MovieCodecState& codec)
{
    codec.theoraPages.clear();
    codec.pageHead = 0;
    codec.lastPacketTime = 0.0;
}
} // namespace

MoviePlayback::MoviePlayback()
{
    // Value-initialised: the libraries' states start zeroed.
    m_Codec = new (MallocWithLabel(sizeof(MovieCodecState), alignof(MovieCodecState), kMemVideo)) MovieCodecState();
    m_AudioBuffer = static_cast<uint8_t*>(MallocWithLabel(kAudioBufferBytes, 16, kMemAudioData));
    ogg_sync_init(&m_Codec->sync);
    m_AudioChannel.Release();
}

MoviePlayback::~MoviePlayback()
{
    Cleanup();
    DetachAudioClip();
    FreeWithLabel(m_AudioBuffer, kMemAudioData);
    ogg_sync_clear(&m_Codec->sync);
    if (m_Stream != nullptr)
        m_Stream->Release();
    m_Codec->~MovieCodecState();
    FreeWithLabel(m_Codec, kMemVideo);
    m_AudioChannel.Release();
}

int16_t MoviePlayback::ConvertSample(float sample)
{
    const double scaled = std::floor(double(sample) * 32767.0 + 0.5);
    // A NaN sample is silence rather than an undefined conversion.
    if (!(scaled == scaled))
        return 0;
    return int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

bool MoviePlayback::FeedSyncLayer()
{
    if (m_Data == nullptr || m_ReadPosition >= m_DataSize)
        return false;
    const size_t count = size_t(std::min<int64_t>(int64_t(kReadSize), m_DataSize - m_ReadPosition));
    char* buffer = ogg_sync_buffer(&m_Codec->sync, long(count));
    if (buffer == nullptr)
        return false;
    std::memcpy(buffer, m_Data + m_ReadPosition, count);
    ogg_sync_wrote(&m_Codec->sync, long(count));
    m_ReadPosition += int64_t(count);
    return true;
}

void MoviePlayback::QueuePage()
{
    if (m_TheoraStreamFound && ogg_stream_pagein(&m_Codec->theoraStream, &m_Codec->page) == 0)
        NoteTheoraPage(*m_Codec);
    if (m_VorbisStreamFound)
        ogg_stream_pagein(&m_Codec->vorbisStream, &m_Codec->page);
}

bool MoviePlayback::QueuePages()
{
    bool queued = false;
    while (ogg_sync_pageout(&m_Codec->sync, &m_Codec->page) > 0)
    {
        QueuePage();
        m_EndOfData = false;
        queued = true;
    }
    return queued;
}

bool MoviePlayback::LoadMovieData(const uint8_t* data, size_t size)
{
    if (m_Loaded)
        Cleanup();
    if (data == nullptr)
    {
        LogMessage("MoviePlayback::LoadMovieData got NULL!", 0, "", 0, 0x1, 0);
        return false;
    }
    MovieCodecState& codec = *m_Codec;
    theora_info_init(&codec.theoraInfo);
    theora_comment_init(&codec.theoraComment);
    vorbis_info_init(&codec.vorbisInfo);
    vorbis_comment_init(&codec.vorbisComment);
    m_Data = data;
    m_DataSize = int64_t(size);
    m_ReadPosition = 0;
    m_Loaded = true;
    ogg_sync_reset(&codec.sync);
    ForgetTheoraPages(codec);

    // The beginning-of-stream pages: the first Theora and the first Vorbis stream win.
    int32_t theoraHeaders = 0;
    int32_t vorbisHeaders = 0;
    bool discovering = true;
    while (discovering)
    {
        if (!FeedSyncLayer())
        {
            Cleanup();
            return false;
        }
        while (ogg_sync_pageout(&codec.sync, &codec.page) > 0)
        {
            if (ogg_page_bos(&codec.page) == 0)
            {
                QueuePage();
                discovering = false;
                break;
            }
            ogg_stream_state trial;
            ogg_stream_init(&trial, ogg_page_serialno(&codec.page));
            ogg_packet packet;
            if (ogg_stream_pagein(&trial, &codec.page) != 0 || ogg_stream_packetout(&trial, &packet) != 1)
            {
                ogg_stream_clear(&trial);
                Cleanup();
                return false;
            }
            if (!m_TheoraStreamFound && theora_decode_header(&codec.theoraInfo, &codec.theoraComment, &packet) >= 0)
            {
                codec.theoraStream = trial;
                m_TheoraStreamFound = true;
                NoteTheoraPage(codec);
                PassTheoraPacket(codec);
                theoraHeaders = 1;
            }
            else if (!m_VorbisStreamFound && vorbis_synthesis_headerin(&codec.vorbisInfo, &codec.vorbisComment, &packet) >= 0)
            {
                codec.vorbisStream = trial;
                m_VorbisStreamFound = true;
                vorbisHeaders = 1;
            }
            else
                ogg_stream_clear(&trial);
        }
    }

    // The remaining headers: three of each found stream.
    while ((m_TheoraStreamFound && theoraHeaders < 3) || (m_VorbisStreamFound && vorbisHeaders < 3))
    {
        ogg_packet packet;
        int result = 0;
        while (m_TheoraStreamFound && theoraHeaders < 3 && (result = ogg_stream_packetout(&codec.theoraStream, &packet)) != 0)
        {
            if (result < 0 || theora_decode_header(&codec.theoraInfo, &codec.theoraComment, &packet) < 0)
            {
                PrintToLog("Error parsing Theora stream headers; corrupt stream?\n");
                Cleanup();
                return false;
            }
            PassTheoraPacket(codec);
            ++theoraHeaders;
        }
        while (m_VorbisStreamFound && vorbisHeaders < 3 && (result = ogg_stream_packetout(&codec.vorbisStream, &packet)) != 0)
        {
            if (result < 0 || vorbis_synthesis_headerin(&codec.vorbisInfo, &codec.vorbisComment, &packet) < 0)
            {
                PrintToLog("Error parsing Vorbis stream headers; corrupt stream?\n");
                Cleanup();
                return false;
            }
            ++vorbisHeaders;
        }
        if ((!m_TheoraStreamFound || theoraHeaders >= 3) && (!m_VorbisStreamFound || vorbisHeaders >= 3))
            break;
        if (ogg_sync_pageout(&codec.sync, &codec.page) > 0)
            QueuePage();
        else if (!FeedSyncLayer())
        {
            std::fputs("End of file while searching for codec headers.\n", stderr);
            Cleanup();
            return false;
        }
    }

    if (m_TheoraStreamFound)
    {
        // A frame past any texture's size is refused before the decoder sizes its
        // frames by it (a damaged header can state a million pixels a side), and so is
        // a chroma layout other than the three the conversion knows, or no frame rate.
        if (codec.theoraInfo.width > kMaxFrameSide || codec.theoraInfo.height > kMaxFrameSide ||
            codec.theoraInfo.fps_numerator == 0 || codec.theoraInfo.fps_denominator == 0 ||
            (codec.theoraInfo.pixelformat != OC_PF_420 && codec.theoraInfo.pixelformat != OC_PF_422 && codec.theoraInfo.pixelformat != OC_PF_444) ||
            theora_decode_init(&codec.theoraDecoder, &codec.theoraInfo) != 0)
        {
            PrintToLog("Error parsing Theora stream headers; corrupt stream?\n");
            Cleanup();
            return false;
        }
        char tag[] = "DURATION";
        if (const char* value = theora_comment_query(&codec.theoraComment, tag, 0))
            std::sscanf(value, "%f", &m_Duration);
        m_HasVideo = true;
        m_MovieWidth = int32_t(codec.theoraInfo.frame_width);
        m_MovieHeight = int32_t(codec.theoraInfo.frame_height);
    }
    else
    {
        theora_info_clear(&codec.theoraInfo);
        theora_comment_clear(&codec.theoraComment);
    }

    if (m_VorbisStreamFound)
    {
        vorbis_synthesis_init(&codec.vorbisDsp, &codec.vorbisInfo);
        vorbis_block_init(&codec.vorbisDsp, &codec.vorbisBlock);
        if (const char* value = FindVorbisDuration(codec.vorbisComment))
            std::sscanf(value, "%f", &m_Duration);
        m_HasAudio = true;
        m_AudioChannels = codec.vorbisInfo.channels;
        m_AudioSampleRate = int32_t(codec.vorbisInfo.rate);
        const uint32_t frameBytes = 2u * uint32_t(std::max(m_AudioChannels, 1));
        m_AudioBufferSize = frameBytes * (kAudioBufferBytes / frameBytes);
    }
    else
    {
        vorbis_info_clear(&codec.vorbisInfo);
        vorbis_comment_clear(&codec.vorbisComment);
        m_AudioBufferSize = 0;
    }

    ResetDecodingState();

    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && m_HasAudio && m_AudioChannels > 0 && !clip->IsReadyToPlay())
    {
        clip->InitStream(nullptr, nullptr, this, false, false, 0);
        return clip->IsReadyToPlay();
    }
    return true;
}

void MoviePlayback::ResetDecodingState()
{
    m_Started = false;
    m_VideoFrameReady = false;
    m_AudioBufferReady = false;
    m_EndOfData = false;
    m_AudioBufferFill = 0;
    m_AudioGranule = -1;
    m_VideoFrameTime = 0.0;
    m_LastMovieTime = 0.0;
    m_LastAudioTime = 0.0;
}

bool MoviePlayback::LoadMovieDataFromStream(SoundDataProvider* stream)
{
    if (stream != m_Stream)
    {
        if (m_Stream != nullptr)
            m_Stream->Release();
        m_Stream = stream;
        if (m_Stream != nullptr)
            m_Stream->AddRef();
    }
    if (m_Stream == nullptr)
        return false;
    m_Stream->Lock();
    const uint64_t available = m_Stream->GetAvailable();
    const uint8_t* bytes = m_Stream->GetData();
    if (available < kMinimumStreamBytes || bytes == nullptr)
    {
        m_Stream->Unlock();
        return false;
    }
    const bool loaded = LoadMovieData(bytes, size_t(available));
    m_Stream->Unlock();
    return loaded;
}

void MoviePlayback::RefreshFromStream()
{
    if (m_Stream == nullptr)
        return;
    const uint8_t* bytes = m_Stream->GetData();
    if (bytes == nullptr)
        return;
    m_Data = bytes;
    m_DataSize = int64_t(m_Stream->GetAvailable());
}

double MoviePlayback::RealTime() const
{
    if (m_TimeSource != nullptr)
        return m_TimeSource->GetRealTime();
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtime() : 0.0;
}

double MoviePlayback::GameTime() const
{
    if (m_TimeSource != nullptr)
        return m_TimeSource->GetGameTime();
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameClock().m_Time : 0.0;
}

int32_t MoviePlayback::CaptureFramerate() const
{
    if (m_TimeSource != nullptr)
        return m_TimeSource->GetCaptureFramerate();
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCaptureFramerate() : 0;
}

double MoviePlayback::GetMovieTime(bool audioPlaying)
{
    // No time runs before the movie starts: the pictures found while it gets ready are
    // none of them late.
    double movieTime = 0.0;
    if (!m_Started)
        movieTime = 0.0;
    else if (m_HasAudio && audioPlaying)
    {
        // The PCM queued ahead in the audio layer (about 64 KiB) has not been heard yet.
        const double rate = double(m_AudioSampleRate);
        movieTime = std::max(0.0, double(m_AudioGranule) / rate) - 65536.0 / (2.0 * rate * double(m_AudioChannels)) +
            (RealTime() - m_StartTime - m_LastAudioTime);
    }
    else
    {
        const double base = CaptureFramerate() > 0 ? GameTime() : RealTime();
        movieTime = base - m_StartTime;
        // A hitch, or time running backwards, moves the movie on by a tenth of a second.
        // Readings of one instant that differ by rounding alone are the same time.
        if (movieTime > m_LastMovieTime + 0.1 || movieTime < m_LastMovieTime - kClockTolerance)
        {
            m_StartTime += movieTime - m_LastMovieTime - 0.1;
            movieTime = m_LastMovieTime + 0.1;
        }
        movieTime = std::max(movieTime, m_LastMovieTime);
    }
    m_LastMovieTime = movieTime;
    return movieTime;
}

AudioClip* MoviePlayback::GetAudioClip() const
{
    return m_AudioClipID != 0 ? PPtr<AudioClip>(m_AudioClipID).Get() : nullptr;
}

bool MoviePlayback::IsAudioPlaying() const
{
    if (m_AudioClipID == 0 || m_AudioChannel.GetInstance() == nullptr || GetAudioClip() == nullptr)
        return false;
    bool playing = false;
    m_AudioChannel->isPlaying(&playing);
    return playing;
}

bool MoviePlayback::DecodeAudio(bool audioPlaying)
{
    (void)audioPlaying;
    MovieCodecState& codec = *m_Codec;
    bool decoded = false;
    while (!m_AudioBufferReady)
    {
        float** pcm = nullptr;
        const int pending = vorbis_synthesis_pcmout(&codec.vorbisDsp, &pcm);
        if (pending > 0)
        {
            const int channels = m_AudioChannels;
            const int room = int((m_AudioBufferSize - uint32_t(m_AudioBufferFill)) / 2u / uint32_t(channels));
            const int count = std::min(pending, room);
            int16_t* out = reinterpret_cast<int16_t*>(m_AudioBuffer + m_AudioBufferFill);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    *out++ = ConvertSample(pcm[c][i]);
            vorbis_synthesis_read(&codec.vorbisDsp, count);
            m_AudioBufferFill += count * channels * 2;
            if (uint32_t(m_AudioBufferFill) >= m_AudioBufferSize)
                m_AudioBufferReady = true;
            m_AudioGranule = codec.vorbisDsp.granulepos >= 0 ? codec.vorbisDsp.granulepos - pending + count : m_AudioGranule + count;
            m_LastAudioTime = RealTime() - m_StartTime;
            decoded = true;
            continue;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&codec.vorbisStream, &packet) <= 0)
            break;
        // A packet that fails synthesis is skipped.
        if (vorbis_synthesis(&codec.vorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&codec.vorbisDsp, &codec.vorbisBlock);
    }
    return decoded;
}

bool MoviePlayback::DecodeNextPicture()
{
    ogg_packet packet;
    double time = 0.0;
    if (!TakeTheoraPacket(*m_Codec, packet, time))
        return false;
    m_VideoFrameTime = time;
    // A picture that fails to decode is not shown, nor one that ends at or before the
    // movie's start (a cut's pictures from the keyframe before its first, there to be
    // decoded).
    m_VideoFrameReady = theora_decode_packetin(&m_Codec->theoraDecoder, &packet) == 0 && time > 0.0;
    return true;
}

void MoviePlayback::OutputFrame()
{
    yuv_buffer planes;
    if (m_Texture == nullptr || m_Texture->GetImageBuffer() == nullptr || theora_decode_YUVout(&m_Codec->theoraDecoder, &planes) != 0)
        return;
    const theora_info& info = m_Codec->theoraInfo;
    VideoYCbCr420Frame frame;
    frame.y = planes.y;
    frame.cb = planes.u;
    frame.cr = planes.v;
    frame.width = int32_t(info.frame_width);
    frame.height = int32_t(info.frame_height);
    frame.lumaStride = planes.y_stride;
    frame.chromaStride = planes.uv_stride;
    frame.xOffset = int32_t(info.offset_x);
    frame.yOffset = int32_t(info.offset_y);
    frame.chromaStep = 1;
    // 4:2:0 halves the chroma planes both ways, 4:2:2 across only, 4:4:4 not at all.
    const int32_t shiftX = info.pixelformat == OC_PF_444 ? 0 : 1;
    const int32_t shiftY = info.pixelformat == OC_PF_420 ? 1 : 0;
    m_Texture->ConvertPlanarYCbCr(frame, shiftX, shiftY);
}

bool MoviePlayback::Update()
{
    if (m_Data == nullptr || !(m_HasAudio || m_HasVideo))
        return false;
    MovieCodecState& codec = *m_Codec;
    const bool audioPlaying = IsAudioPlaying();
    bool produced = false;
    for (;;)
    {
        bool progressed = false;
        if (m_HasAudio && audioPlaying)
            progressed |= DecodeAudio(audioPlaying);

        // The waiting picture is shown in the step its time falls in; once playing, a
        // due one gives way to the next when that is due as well (decoded and dropped).
        while (m_HasVideo)
        {
            if (m_VideoFrameReady)
            {
                if (!m_Started || m_VideoFrameTime > GetMovieTime(audioPlaying))
                    break;
                ogg_packet next;
                if (ogg_stream_packetpeek(&codec.theoraStream, &next) != 1 || NextTheoraPacketTime(codec) > GetMovieTime(audioPlaying))
                    break;
            }
            if (!DecodeNextPicture())
                break;
            progressed = true;
        }

        if (!m_VideoFrameReady && !(m_AudioBufferReady && audioPlaying) && m_ReadPosition >= m_DataSize)
        {
            // Pages the headers' search left in the sync layer are data too.
            if (!QueuePages())
            {
                // The picture this step showed was the last: the next step finds the end.
                if (produced)
                    return true;
                m_EndOfData = true;
                return false;
            }
            progressed = true;
        }
        if ((m_HasVideo && !m_VideoFrameReady) || (m_HasAudio && audioPlaying && !m_AudioBufferReady))
        {
            if (FeedSyncLayer())
                progressed = true;
            QueuePages();
        }

        if (m_Started)
        {
            if (m_HasAudio && audioPlaying && m_AudioBufferReady)
            {
                AudioClip* clip = GetAudioClip();
                if (clip != nullptr && clip->QueueAudioData(m_AudioBuffer, m_AudioBufferSize))
                {
                    m_AudioBufferFill = 0;
                    m_AudioBufferReady = false;
                    progressed = true;
                }
            }
            if (m_VideoFrameReady && GetMovieTime(audioPlaying) >= m_VideoFrameTime)
            {
                OutputFrame();
                m_VideoFrameReady = false;
                produced = true;
                progressed = true;
            }
        }

        if (!m_Started && (((!m_HasVideo || m_VideoFrameReady) && (!m_HasAudio || !audioPlaying || m_AudioBufferReady)) || m_ReadPosition >= m_DataSize))
        {
            m_Started = true;
            m_StartTime = RealTime();
        }

        if (m_Started)
        {
            // A shown picture is followed by the next one decoded, so that the step its
            // time falls in finds it ready. Nothing left to decode or read while a
            // picture waits for its time: the sound waits for the next frame too.
            const bool wantsMore = (m_HasAudio && audioPlaying && !m_AudioBufferReady) || (m_HasVideo && !m_VideoFrameReady);
            if (!wantsMore || !progressed)
                return produced;
        }
        else if (!progressed && m_ReadPosition >= m_DataSize)
            return false;
    }
}

bool MoviePlayback::MovieUpdate()
{
    if (!(m_HasVideo || m_HasAudio) || !m_Playing)
        return false;
    if (m_Stream != nullptr)
    {
        m_Stream->Lock();
        RefreshFromStream();
    }
    const bool result = Update() && m_Texture != nullptr && m_Texture->GetImageBuffer() != nullptr;
    if (m_Stream != nullptr)
        m_Stream->Unlock();
    const bool ended = m_EndOfData && (m_Stream == nullptr || m_Stream->IsDone());
    if (ended)
    {
        if (m_Loop)
            Rewind();
        else
        {
            m_Playing = false;
            if (SoundChannelInstance* channel = m_AudioChannel.GetInstance())
                channel->Stop();
            m_AudioChannel.Release();
            if (AudioClip* clip = GetAudioClip())
                clip->ClearQueue();
        }
    }
    return result;
}

void MoviePlayback::Play()
{
    m_Playing = true;
    if (m_AudioClipID != 0 && m_AudioChannel.GetInstance() != nullptr)
    {
        m_AudioChannel->m_Paused = false;
        m_AudioChannel->UpdatePauseState();
    }
}

void MoviePlayback::Pause()
{
    m_Playing = false;
    if (m_AudioChannel.GetInstance() != nullptr)
    {
        m_AudioChannel->m_Paused = true;
        m_AudioChannel->UpdatePauseState();
    }
}

void MoviePlayback::Stop()
{
    m_Playing = false;
    if (m_AudioChannel.GetInstance() != nullptr)
        m_AudioChannel->Stop();
    m_AudioChannel.Release();
    if (AudioClip* clip = GetAudioClip())
        clip->ClearQueue();
    Rewind();
}

void MoviePlayback::Rewind()
{
    if (m_Loaded)
        Cleanup();
    ogg_sync_reset(&m_Codec->sync);
    if (m_Stream != nullptr)
    {
        m_Stream->Lock();
        RefreshFromStream();
        if (m_Data != nullptr)
            LoadMovieData(m_Data, size_t(m_DataSize));
        m_Stream->Unlock();
    }
    else if (m_Data != nullptr)
        LoadMovieData(m_Data, size_t(m_DataSize));
    m_StartTime = GameTime();
}

void MoviePlayback::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_AudioChannel.GetInstance() != nullptr)
        m_AudioChannel->SetLoop(loop);
}

void MoviePlayback::SetAudioChannel(const SoundChannel& channel)
{
    m_AudioChannel = channel;
    if (m_AudioChannel.GetInstance() != nullptr)
        m_AudioChannel->SetLoop(m_Loop);
}

void MoviePlayback::SetAudioClip(AudioClip* clip)
{
    m_AudioClipID = clip != nullptr ? clip->GetInstanceID() : 0;
    if (clip != nullptr)
        clip->SetMoviePlayback(this);
}

void MoviePlayback::DetachAudioClip()
{
    if (AudioClip* clip = GetAudioClip(); clip != nullptr && clip->GetMoviePlaybackIfAny() == this)
        clip->SetMoviePlayback(nullptr);
    m_AudioClipID = 0;
}

int32_t MoviePlayback::GetBitrate() const
{
    if (!m_HasVideo)
        return 0;
    int32_t bitrate = m_Codec->theoraInfo.target_bitrate > 0 ? m_Codec->theoraInfo.target_bitrate : 500000;
    if (m_HasAudio)
    {
        const vorbis_info& info = m_Codec->vorbisInfo;
        if (info.bitrate_nominal > 0)
            bitrate += int32_t(info.bitrate_nominal);
        else if (info.bitrate_upper > 0)
            bitrate += int32_t(info.bitrate_upper);
    }
    return bitrate;
}

void MoviePlayback::Cleanup()
{
    if (!m_Loaded)
        return;
    MovieCodecState& codec = *m_Codec;
    if (m_HasAudio)
    {
        vorbis_block_clear(&codec.vorbisBlock);
        vorbis_dsp_clear(&codec.vorbisDsp);
    }
    if (m_VorbisStreamFound)
        ogg_stream_clear(&codec.vorbisStream);
    if (m_HasVideo)
        theora_clear(&codec.theoraDecoder);
    if (m_TheoraStreamFound)
        ogg_stream_clear(&codec.theoraStream);
    vorbis_comment_clear(&codec.vorbisComment);
    vorbis_info_clear(&codec.vorbisInfo);
    theora_comment_clear(&codec.theoraComment);
    theora_info_clear(&codec.theoraInfo);
    m_Loaded = false;
    m_HasAudio = false;
    m_VorbisStreamFound = false;
    m_HasVideo = false;
    m_TheoraStreamFound = false;
}

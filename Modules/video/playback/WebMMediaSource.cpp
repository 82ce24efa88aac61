/*
 * Turns a WebM stream into decoded VP8 pictures and Vorbis samples. Both ways of opening end in
 * one routine that parses the container, picks the tracks, settles the frame rate and starts the
 * decoders; its failures go through a cleanup that leaves the source closed. After that a single
 * block cursor drives everything: each step forward fills the video and alpha packets and decodes
 * the audio blocks it passes into per-track buffers, which callers collect separately. Picture
 * calls decode those packets, while seeking and skipping run them through the decoders without
 * converting, because later frames are predicted from earlier ones. The current frame and time
 * describe the next picture to be given, so a seek must set them together with the cursor.
 */
#include "Modules/video/playback/WebMMediaSource.h"

#include "Modules/video/playback/VideoByteStream.h"
#include "Modules/video/playback/VideoFrameConversion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <vorbis/codec.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kLogError = 0x1;
constexpr TextureFormat kFormatAlpha8 = 1;
constexpr TextureFormat kFormatRGBA32 = 4;
constexpr double kNanoseconds = 1e9;
// The largest picture side the source accepts (VP8 itself stops at 16383).
constexpr int64_t kMaxPictureSide = 16384;

// Relaxed order is enough here, as the count guards no other data.
std::atomic<int32_t> s_LiveSources{0};

void LogOpenError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogError);
}

// A codec id as messages print it: "V_VP9" as "VP9", but "V_" alone unchanged.
std::string PrintedCodecId(const std::string& codecId, char kind)
{
    // The length test comes first, so both characters looked at exist.
    if (codecId.size() > 2 && codecId[0] == kind && codecId[1] == '_')
        return codecId.substr(2);
    return codecId;
}

bool BeginsWith(const std::string& text, const char* prefix)
{
    // The compare is limited to the prefix's length, so an id with something after "V_VP8" matches
    // too, and a text shorter than the prefix compares unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

// The colour decoder and the optional alpha decoder of one open source. The two flags record which
// contexts were really initialised, and Close destroys just those.
struct WebMDecoders
{
    vpx_codec_ctx_t colour;
    vpx_codec_ctx_t alpha;
    bool hasColour = false;
    bool hasAlpha = false;
    // The last picture each decoder gave: its memory stays the decoder's until its next
    // decode, which forgets it first. Shown again at the end of the stream.
    vpx_image_t* lastColour = nullptr;
    vpx_image_t* lastAlpha = nullptr;
};

// One Vorbis track of the container, decoded through libvorbis's synthesis interface
// into interleaved floats.
struct WebMAudioTrack
{
    // The number the container's blocks carry, which is not the track's index in the source's
    // list.
    uint64_t number = 0;
    EngineString language{kMemVideo};
    // The last packet number given to libvorbis. The three headers take 0, 1 and 2, and raising it
    // before use makes the first audio packet 3.
    int64_t packetCounter = 0;
    bool ready = false;
    // Blocks of a disabled track are passed over without being read or decoded.
    bool enabled = true;
    dynamic_array<uint8_t> packet{kMemVideo};
    // Decoded samples not yet taken, with the channels interleaved. Its size counts floats, so
    // 1024 stereo samples are 2048 entries.
    dynamic_array<float> samples{kMemVideo};
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool dspInitialised = false;
    bool blockInitialised = false;

    WebMAudioTrack()
    {
        // The info and comment structures have to be initialised before headers are read into
        // them, and they are cleared whatever happens. The other two get real contents later, so
        // flags tell the destructor whether they need clearing.
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        std::memset(&dsp, 0, sizeof(dsp));
        std::memset(&block, 0, sizeof(block));
    }

    ~WebMAudioTrack()
    {
        // The order matters: the block refers to the decoder state and the state refers to the
        // info, so each is cleared before what it relies on.
        if (blockInitialised)
            vorbis_block_clear(&block);
        if (dspInitialised)
            vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    void Restart()
    {
        // Vorbis overlaps neighbouring packets, so after a jump the old half-window must be
        // forgotten or it would be mixed into the new place. Samples decoded before the jump are
        // dropped for the same reason; the packet counter runs on.
        if (ready)
            vorbis_synthesis_restart(&dsp);
        samples.clear();
    }
};

namespace
{
// A ready decoder for the track, or null (the track is then not decoded).
WebMAudioTrack* SetUpVorbisTrack(const WebMContainer::Track& source)
{
    WebMAudioTrack* track = QUARN_NEW(WebMAudioTrack, kMemVideo)();
    track->number = source.number;
    track->language = source.language.c_str();
    const uint8_t* packets[3] = {};
    size_t sizes[3] = {};
    // The packets point into the track's codec private data and are not copied, so that data must
    // stay alive until the headers are read.
    bool ok = SplitXiphLacedHeaders(source.codecPrivate, packets, sizes);
    for (int32_t i = 0; ok && i < 3; ++i)
    {
        ogg_packet packet;
        std::memset(&packet, 0, sizeof(packet));
        packet.packet = const_cast<unsigned char*>(packets[i]);
        packet.bytes = long(sizes[i]);
        // libvorbis accepts the identification header only in a packet marked as the beginning of
        // the stream.
        packet.b_o_s = i == 0 ? 1 : 0;
        packet.packetno = track->packetCounter;
        if (i == 0 && vorbis_synthesis_idheader(&packet) != 1)
            ok = false;
        else if (vorbis_synthesis_headerin(&track->info, &track->comment, &packet) != 0)
            ok = false;
        // Not raised after the third header, because the audio decoding raises the counter before
        // it uses it.
        if (ok && i < 2)
            ++track->packetCounter;
    }
    if (ok)
    {
        // Each flag follows the success of its own step, so deleting a half-built track clears
        // exactly what was set up.
        ok = vorbis_synthesis_init(&track->dsp, &track->info) == 0;
        track->dspInitialised = ok;
    }
    if (ok)
    {
        ok = vorbis_block_init(&track->dsp, &track->block) == 0;
        track->blockInitialised = ok;
    }
    if (!ok)
    {
        QuarnDelete(track, kMemVideo);
        return nullptr;
    }
    track->ready = true;
    return track;
}

// Copies a decoded plane (top row first) bottom row first, as images are stored, into
// the destination (at a column, or cropped to it), reading the decoder's rows in place:
// the conversion path allocates nothing.
void CopyPlaneBottomUp(const uint8_t* plane, int64_t stride, int32_t width, int32_t height, ImageReference& destination, int32_t atColumn)
{
    // A stride below the width also covers negative strides. The upper bound keeps the narrowing
    // to 32 bits below exact.
    if (width <= 0 || height <= 0 || stride < width || stride > INT32_MAX)
        return;
    // Read only: the view's pointer is not const.
    const ImageReference source(width, height, int32_t(stride), kFormatAlpha8, const_cast<uint8_t*>(plane));
    // A column of zero or more places the plane there in the destination; -1 asks for the plain
    // flipped copy.
    if (atColumn >= 0)
        ImageReference::BlitImageFlippedAt(destination, atColumn, 0, source);
    else
        ImageReference::BlitImageFlipped(destination, source, 0 /* convert */);
}

// A chroma side rounded up, so an odd last row or column keeps its sample: 175 with a shift of 1
// gives 88.
int32_t ChromaSize(int32_t size, int32_t shift)
{
    return shift != 0 ? (size + 1) >> shift : size;
}
} // namespace

WebMMediaSource::WebMMediaSource()
{
    s_LiveSources.fetch_add(1, std::memory_order_relaxed);
}

WebMMediaSource::~WebMMediaSource()
{
    if (m_IsOpen)
        Close();
    DestroyAudioTracks();
    DestroyVideoByteStream(m_Stream);
    s_LiveSources.fetch_sub(1, std::memory_order_relaxed);
}

int32_t GetWebMSourceCount()
{
    return s_LiveSources.load(std::memory_order_relaxed);
}

void WebMMediaSource::DestroyAudioTracks()
{
    // The list can hold null entries for audio tracks that are not decoded.
    for (WebMAudioTrack* track : m_AudioTracks)
        QuarnDelete(track, kMemVideo);
    m_AudioTracks.clear();
}

bool WebMMediaSource::FailOpen()
{
    // Close does nothing on a source that is not open, so the flag is raised just for it to free
    // any decoders and reset the description and counters. The constant false lets the opening
    // code return this call directly.
    DestroyAudioTracks();
    DestroyVideoByteStream(m_Stream);
    m_Stream = nullptr;
    m_Container = WebMContainer();
    m_IsOpen = true;
    Close();
    return false;
}

bool WebMMediaSource::OpenRange(const char* path, uint64_t offset, uint64_t size, char mode, const VideoMediaInfo* info)
{
    // A wrong mode or a null path is refused before anything is closed, so media already open
    // stays open.
    if (mode != 'r' || path == nullptr)
        return false;
    if (m_IsOpen)
        Close();
    // 1. A "file://" prefix in any case is dropped.
    m_Path = path;
    if (m_Path.size() >= 7)
    {
        const char* text = m_Path.c_str();
        char head[8] = {};
        for (size_t i = 0; i < 7; ++i)
            head[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (std::strcmp(head, "file://") == 0)
            m_Path.erase(0, 7);
    }
    // 2. The stream; an empty one fails the header.
    OpenVideoByteStream(m_Stream, m_Path.c_str(), offset, size, &m_CancelRequested);
    return OpenOpenedStream(info);
}

bool WebMMediaSource::OpenStream(VideoByteStream* stream, const char* name, const VideoMediaInfo* info)
{
    if (m_IsOpen)
        Close();
    DestroyVideoByteStream(m_Stream);
    // The source owns the stream from here on: it is destroyed by Close, and also when this
    // opening fails.
    m_Stream = stream;
    m_Path = name != nullptr ? name : "";
    return OpenOpenedStream(info);
}

bool WebMMediaSource::OpenOpenedStream(const VideoMediaInfo* info)
{
    // Points into m_Path, which must not change while the messages below may still use it.
    const char* shownPath = m_Path.c_str();
    // 3. The container's head.
    WebMContainer::ParseResult parsed = WebMContainer::kHeaderFailed;
    // Without a stream the result keeps its starting value and is reported as a failed header.
    if (m_Stream != nullptr)
        parsed = m_Container.Parse(*m_Stream);
    if (parsed != WebMContainer::kParsed)
    {
        // Indexed by the parse result, so the order has to follow the ParseResult enum. The empty
        // first entry stands for success and is not printed.
        static const char* const kSteps[] = {"", "mkvparser::EBMLHeader::Parse() failed", "mkvparser::Segment::CreateInstance() failed",
            "mkvparser::Segment::Load() failed"};
        LogOpenError(FormatString("Error: Unable to read movie header for %s\n\n%s", shownPath, kSteps[parsed]));
        return FailOpen();
    }

    // 4-6. The first video track; every audio track in order.
    const WebMContainer::Track* video = nullptr;
    // These pointers, like the video one, refer to the container's own track list and are valid
    // only until the container is replaced, which FailOpen does.
    std::vector<const WebMContainer::Track*> audio;
    for (const WebMContainer::Track& track : m_Container.GetTracks())
    {
        // A second video track matches neither branch and is ignored.
        if (track.type == WebMContainer::kTrackVideo && video == nullptr)
            video = &track;
        else if (track.type == WebMContainer::kTrackAudio)
            audio.push_back(&track);
    }
    if (video == nullptr)
    {
        LogOpenError(FormatString("Error: No video tracks were found in %s", shownPath));
        return FailOpen();
    }
    if (!BeginsWith(video->codecId, "V_VP8"))
    {
        LogOpenError(FormatString("Error: Unsupported video codec '%s' found in %s", PrintedCodecId(video->codecId, 'V').c_str(), shownPath));
        return FailOpen();
    }
    m_VideoTrackNumber = video->number;
    // A rate stated by the file wins over one worked out from the frame duration: 40,000,000 ns
    // would give 25 frames per second. With neither, it stays 0 and is measured in step 9.
    double rate = video->frameRate;
    if (rate == 0.0 && video->defaultDurationNs > 0)
        rate = kNanoseconds / double(video->defaultDurationNs);

    // 7. Video facts.
    if (video->width <= 0 || video->height <= 0 || video->width > kMaxPictureSide || video->height > kMaxPictureSide)
        return FailOpen();
    // Both sides are known to lie between 1 and 16384 by now, so the narrowing loses nothing.
    m_TrackWidth = int32_t(video->width);
    m_TrackHeight = int32_t(video->height);
    m_HasAlphaStream = video->alphaMode != 0;
    const int64_t durationNs = m_Container.GetDurationNs();

    // 8. Audio tracks: Vorbis decoded, others reported and left out.
    for (size_t i = 0; i < audio.size(); ++i)
    {
        WebMAudioTrack* track = nullptr;
        if (BeginsWith(audio[i]->codecId, "A_VORBIS"))
            track = SetUpVorbisTrack(*audio[i]);
        else
            LogOpenError(FormatString("Error: Unsupported codec '%s' found in audio track %i of %s", PrintedCodecId(audio[i]->codecId, 'A').c_str(),
                int32_t(i), shownPath));
        // A null is stored for a track that cannot be decoded, so that an index in this list
        // remains the index of the audio track in the file, as the callers of the audio methods
        // count them.
        m_AudioTracks.push_back(track);
    }
    m_CurrentBlock = 0;
    m_NextFrameInBlock = 0;
    m_LastVideoTimeNs = 0;

    // 9. A rate outside (0, 120] is measured from the frames of the first second. Frames
    // that all share one time give no estimate: the open fails as a failed decoder does.
    if (!(rate > 0.0 && rate <= 120.0))
    {
        // Measuring only needs the block times, so audio is switched off rather than decoded and
        // thrown away.
        std::vector<bool> saved;
        SuspendAudioTracks(saved);
        int64_t read = 0;
        int64_t firstTimed = -1;
        int64_t t0 = 0;
        int64_t t1 = 0;
        // Stops after 50 frames, at the end of the stream, on a failed read, or at the first frame
        // later than one second.
        while (read < 50 && DemuxNextVideoFrame() == 0)
        {
            ++read;
            // Frames timed 0 are passed over, so the measurement starts at the first frame with a
            // time of its own.
            if (firstTimed < 0 && m_LastVideoTimeNs != 0)
            {
                firstTimed = read - 1;
                t0 = m_LastVideoTimeNs;
            }
            t1 = m_LastVideoTimeNs;
            if (m_LastVideoTimeNs > int64_t(kNanoseconds))
                break;
        }
        // The measuring moved the shared cursor, so it goes back to the first block for the real
        // decoding.
        m_CurrentBlock = 0;
        m_NextFrameInBlock = 0;
        m_LastVideoTimeNs = 0;
        RestoreAudioTracks(saved);
        if (firstTimed < 0 || t1 == t0)
            return FailOpen();
        // Counts the intervals between the two times, one less than the frames from the first to
        // the last. At 25 fps the second frame read gives t0 = 40 ms and firstTimed = 1, and the
        // 27th gives t1 = 1040 ms: (27 - 1 - 1) / 1 s = 25.
        rate = (double(read - firstTimed) * kNanoseconds - kNanoseconds) / double(t1 - t0);
        if (!(rate > 0.0) || !std::isfinite(rate))
            return FailOpen();
    }
    m_FrameRate = rate;

    // 10. Decoders.
    m_Decoders = QUARN_NEW(WebMDecoders, kMemVideo)();
    vpx_codec_dec_cfg_t config;
    config.threads = 1;
    config.w = uint32_t(m_TrackWidth);
    config.h = uint32_t(m_TrackHeight);
    // The flags are set only on success, so FailOpen can be called right after either
    // initialisation. A track with an alpha stream needs both decoders, or the opening fails.
    m_Decoders->hasColour = vpx_codec_dec_init(&m_Decoders->colour, vpx_codec_vp8_dx(), &config, 0) == VPX_CODEC_OK;
    if (m_Decoders->hasColour && m_HasAlphaStream)
        m_Decoders->hasAlpha = vpx_codec_dec_init(&m_Decoders->alpha, vpx_codec_vp8_dx(), &config, 0) == VPX_CODEC_OK;
    if (!m_Decoders->hasColour || (m_HasAlphaStream && !m_Decoders->hasAlpha))
        return FailOpen();

    // 11. The description.
    const bool splitAlpha = info != nullptr && (info->GetAlphaLayout() == kVideoAlphaSeparateStream || info->GetAlphaLayout() == kVideoAlphaSplit) &&
                            info->GetSplitAlpha() == 1 && !m_HasAlphaStream;
    // With alpha packed into the same picture only half of the columns are output: a track 1280
    // wide gives 640. A track one column wide would give 0 and is refused below.
    m_OutputWidth = splitAlpha ? m_TrackWidth >> 1 : m_TrackWidth;
    m_OutputHeight = m_TrackHeight;
    if (m_OutputWidth <= 0)
        return FailOpen();
    m_Info.SetSize(m_OutputWidth, uint32_t(m_OutputHeight));
    m_Info.SetDisplayRect(0, 0, m_OutputWidth, m_OutputHeight);
    m_Info.SetFrameRate(float(rate));
    float aspectX = float(video->displayWidth) / float(splitAlpha ? 2 * m_OutputWidth : m_OutputWidth);
    float aspectY = float(video->displayHeight) / float(m_OutputHeight);
    // The container fills in the picture's own size when no display size is given, so a 0 here was
    // stated by the file and counts as a ratio of 1.
    if (video->displayWidth == 0)
        aspectX = 1.0f;
    if (video->displayHeight == 0)
        aspectY = 1.0f;
    m_Info.SetPixelAspect(int32_t(std::fmin(aspectX, 65536.0f)), uint32_t(std::fmin(aspectY, 65536.0f)));
    // The duration times the rate, rounded: 10 s at 29.97 fps are 300 frames. A segment
    // without a duration counts its video frames.
    int64_t frameCount = 0;
    if (durationNs >= 0)
        frameCount = int64_t(std::floor(double(durationNs) / kNanoseconds * rate + 0.5));
    else
    {
        for (const WebMContainer::Block& block : m_Container.GetBlocks())
        {
            if (block.track == m_VideoTrackNumber)
                frameCount += block.frameCount;
        }
    }
    m_FrameCount = frameCount;
    m_Info.SetFrameCount(uint64_t(frameCount));
    // The caller's layout is used only for alpha inside the picture; a separate alpha stream in
    // the file takes precedence, because splitAlpha is false then.
    m_Info.SetAlphaLayout(splitAlpha ? info->GetAlphaLayout() : m_HasAlphaStream ? kVideoAlphaSeparateStream : kVideoAlphaNone);
    // Counts undecoded audio tracks as well, matching the indices of the list. Those get no
    // channel count, rate or language below.
    m_Info.SetAudioTrackCount(uint16_t(audio.size()));
    for (size_t i = 0; i < m_AudioTracks.size(); ++i)
    {
        const WebMAudioTrack* track = m_AudioTracks[i];
        if (track == nullptr)
            continue;
        m_Info.SetAudioChannelCount(uint16_t(i), uint16_t(track->info.channels));
        m_Info.SetAudioSampleRate(uint16_t(i), uint32_t(track->info.rate));
        m_Info.SetAudioLanguage(uint16_t(i), track->language);
    }

    // 12. Open for reading.
    m_OpenMode = 'r';
    // Set last, since the steps above leave through FailOpen when they fail.
    m_IsOpen = true;
    m_CurrentFrame = 0;
    m_CurrentTime = 0.0;
    return true;
}

bool WebMMediaSource::Close()
{
    // Makes a repeated Close harmless, and still true.
    if (m_IsOpen)
    {
        // Null when the opening failed before the decoders were made.
        if (m_Decoders != nullptr)
        {
            // The contexts go before the structure that holds them. The remembered last pictures
            // are the decoders' memory and end with them.
            if (m_Decoders->hasColour)
                vpx_codec_destroy(&m_Decoders->colour);
            if (m_Decoders->hasAlpha)
                vpx_codec_destroy(&m_Decoders->alpha);
            QuarnDelete(m_Decoders, kMemVideo);
            m_Decoders = nullptr;
        }
        DestroyAudioTracks();
        DestroyVideoByteStream(m_Stream);
        m_Stream = nullptr;
        m_Container = WebMContainer();
        m_Info.CopyFrom(VideoMediaInfoRecord());
        m_CurrentFrame = 0;
        m_CurrentTime = 0.0;
        m_FrameCount = -1;
        m_IsOpen = false;
        m_OpenMode = 0;
    }
    return true;
}

int32_t WebMMediaSource::AudioIndexOfTrack(uint64_t trackNumber) const
{
    // The -1 also covers blocks of other kinds of track and of audio tracks that could not be set
    // up.
    for (size_t i = 0; i < m_AudioTracks.size(); ++i)
    {
        if (m_AudioTracks[i] != nullptr && m_AudioTracks[i]->number == trackNumber)
            return int32_t(i);
    }
    return -1;
}

void WebMMediaSource::DecodeAudioBlock(WebMAudioTrack& track, const WebMContainer::Block& block)
{
    const int32_t channels = track.info.channels;
    for (uint32_t index = 0; index < block.frameCount; ++index)
    {
        // Any failure gives up the rest of this block only. Samples already appended stay, and the
        // demuxer carries on with the next block.
        if (!WebMContainer::ReadFrame(*m_Stream, m_Container.GetFrame(block, index), track.packet))
            return;
        ogg_packet packet;
        std::memset(&packet, 0, sizeof(packet));
        packet.packet = track.packet.data();
        packet.bytes = long(track.packet.size());
        packet.packetno = ++track.packetCounter;
        if (vorbis_synthesis(&track.block, &packet) != 0 || vorbis_synthesis_blockin(&track.dsp, &track.block) != 0)
            return;
        float** pcm = nullptr;
        // The count is per channel. It is 0 for the first packet after a start or restart, because
        // Vorbis needs two packets to overlap before it can give samples.
        const int32_t count = vorbis_synthesis_pcmout(&track.dsp, &pcm);
        if (count > 0)
        {
            const size_t start = track.samples.size();
            track.samples.resize_uninitialized(start + size_t(count) * size_t(channels));
            // Taken after the resize, which may move the buffer.
            float* out = track.samples.data() + start;
            for (int32_t i = 0; i < count; ++i)
            {
                for (int32_t c = 0; c < channels; ++c)
                    *out++ = pcm[c][i];
            }
        }
        // Tells libvorbis the samples were consumed; otherwise the next call would hand out the
        // same ones again.
        if (vorbis_synthesis_read(&track.dsp, count > 0 ? count : 0) != 0)
            return;
    }
}

// Returns 0 with a frame in m_VideoPacket, 1 at the end of the stream and -1 when a frame could
// not be read. Both packets are emptied first, so a frame without alpha data cannot pick up the
// previous frame's.
int32_t WebMMediaSource::DemuxNextVideoFrame()
{
    m_VideoPacket.clear();
    m_AlphaPacket.clear();
    if (m_Stream == nullptr)
        return 1;
    const std::vector<WebMContainer::Block>& blocks = m_Container.GetBlocks();
    bool read = false;
    while (m_CurrentBlock < blocks.size())
    {
        const WebMContainer::Block& block = blocks[m_CurrentBlock];
        // The frame index moves only through laced video blocks. An audio block is decoded whole
        // in one go, and the cursor then steps over it.
        if (m_NextFrameInBlock < block.frameCount)
        {
            if (block.track != m_VideoTrackNumber)
            {
                // Every audio block between two video frames travels with the first.
                const int32_t audio = AudioIndexOfTrack(block.track);
                if (audio >= 0 && m_AudioTracks[size_t(audio)]->ready && m_AudioTracks[size_t(audio)]->enabled)
                    DecodeAudioBlock(*m_AudioTracks[size_t(audio)], block);
            }
            else if (read)
                return 0;
            else
            {
                // Advanced before the read, so a frame that fails to read is not tried again by
                // the next call.
                const uint32_t index = m_NextFrameInBlock++;
                if (!WebMContainer::ReadFrame(*m_Stream, m_Container.GetFrame(block, index), m_VideoPacket))
                    return -1;
                // Frames laced into one block all get the block's time.
                m_LastVideoTimeNs = block.timeNs;
                if (block.additional >= 0)
                {
                    const std::vector<uint8_t>& additional = m_Container.GetAdditional(block);
                    m_AlphaPacket.assign(additional.data(), additional.data() + additional.size());
                }
                // The loop goes on after the frame to gather the audio that follows, and returns
                // when it meets the next video frame, leaving the cursor on it. For a block with
                // two laced frames that is the same block again.
                read = true;
                continue;
            }
        }
        m_NextFrameInBlock = 0;
        ++m_CurrentBlock;
    }
    // The last frame still returns 0 when the blocks run out behind it; the call after that
    // returns 1.
    return read ? 0 : 1;
}

namespace
{
// False for a key frame that states another size than the track's: decoding it would
// cost the time of a picture of that size only to be refused.
bool PacketFitsTrack(const dynamic_array<uint8_t>& packet, int32_t width, int32_t height)
{
    vpx_codec_stream_info_t info;
    std::memset(&info, 0, sizeof(info));
    // libvpx checks this size, so it must be set before the call.
    info.sz = sizeof(info);
    // A packet that cannot be peeked into is let through, leaving the verdict to the decoder.
    if (packet.empty() || vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), packet.data(), uint32_t(packet.size()), &info) != VPX_CODEC_OK)
        return true;
    return !info.is_kf || (int32_t(info.w) == width && int32_t(info.h) == height);
}
} // namespace

// Brings the decoders up to date with the current packets without producing an image. Seeking and
// skipping rely on it: leaving out a frame would make the following ones predict from the wrong
// picture.
bool WebMMediaSource::DecodePacketOnly()
{
    if (!PacketFitsTrack(m_VideoPacket, m_TrackWidth, m_TrackHeight))
        return false;
    m_Decoders->lastColour = nullptr;
    if (vpx_codec_decode(&m_Decoders->colour, m_VideoPacket.data(), uint32_t(m_VideoPacket.size()), nullptr, 0) != VPX_CODEC_OK)
        return false;
    // A null iterator starts a new walk over the decoded pictures; the last one given is kept.
    vpx_codec_iter_t iterator = nullptr;
    while (vpx_image_t* picture = vpx_codec_get_frame(&m_Decoders->colour, &iterator))
        m_Decoders->lastColour = picture;
    if (m_Decoders->hasAlpha)
    {
        if (!PacketFitsTrack(m_AlphaPacket, m_TrackWidth, m_TrackHeight))
            return false;
        m_Decoders->lastAlpha = nullptr;
        if (vpx_codec_decode(&m_Decoders->alpha, m_AlphaPacket.data(), uint32_t(m_AlphaPacket.size()), nullptr, 0) != VPX_CODEC_OK)
            return false;
        iterator = nullptr;
        while (vpx_image_t* picture = vpx_codec_get_frame(&m_Decoders->alpha, &iterator))
            m_Decoders->lastAlpha = picture;
    }
    return true;
}

namespace
{
// The decoded picture of the packet, as the decoder put it (top row first), also kept
// as the decoder's last picture; null on any failure.
vpx_image_t* DecodePicture(vpx_codec_ctx_t& context, const dynamic_array<uint8_t>& packet, int32_t width, int32_t height, vpx_image_t*& last)
{
    // An empty packet is a failure here, so on a track with an alpha stream a block without alpha
    // data fails its frame.
    if (packet.empty() || !PacketFitsTrack(packet, width, height))
        return nullptr;
    last = nullptr;
    if (vpx_codec_decode(&context, packet.data(), uint32_t(packet.size()), nullptr, 0) != VPX_CODEC_OK)
        return nullptr;
    vpx_codec_iter_t iterator = nullptr;
    vpx_image_t* picture = vpx_codec_get_frame(&context, &iterator);
    // Remembered before the format is checked, which is why DecodeIntoRGBA tests the format again
    // when it shows the last picture.
    last = picture;
    if (picture == nullptr || picture->fmt != VPX_IMG_FMT_I420)
        return nullptr;
    return picture;
}
} // namespace

bool WebMMediaSource::DecodeNextRGBA(ImageReference* image, VideoFrameStamp* stamp)
{
    if (!m_IsOpen || m_OpenMode != 'r' || image == nullptr || image->GetImageData() == nullptr || image->GetFormat() != kFormatRGBA32)
        return false;
    // The destination is written within the output's size only.
    if (image->GetWidth() > m_OutputWidth || image->GetHeight() > m_OutputHeight)
        return false;
    // The checks of the image come before this line, so a refused call does not use up a frame.
    const int32_t demuxed = DemuxNextVideoFrame();
    if (demuxed < 0)
        return false;
    // At the end of the stream nothing is decoded and the counters still move on: the
    // frames the clip's length promises all come (its frame count, from the container's
    // duration, can run past its last block), and the last of them starts a looping
    // playback again. The image shows the last picture again (a frame of the pool may
    // hold an older one, or nothing yet); without one it keeps its contents.
    if (demuxed == 0 && !DecodeIntoRGBA(*image, true))
        return false;
    if (demuxed == 1 && m_Decoders->lastColour != nullptr)
        DecodeIntoRGBA(*image, false);
    // The stamp is taken before the counters move: the first frame after opening gets number 0 and
    // time 0.
    if (stamp != nullptr)
        *stamp = {m_CurrentFrame, m_CurrentTime};
    ++m_CurrentFrame;
    m_CurrentTime += 1.0 / double(m_Info.GetFrameRate());
    return true;
}

bool WebMMediaSource::DecodeIntoRGBA(ImageReference& image, bool decode)
{
    WebMDecoders& decoders = *m_Decoders;
    vpx_image_t* picture = decode ? DecodePicture(decoders.colour, m_VideoPacket, m_TrackWidth, m_TrackHeight, decoders.lastColour)
                                  : decoders.lastColour;
    // A picture of another size than the track's fails the frame rather than being
    // read past its planes.
    if (picture == nullptr || picture->fmt != VPX_IMG_FMT_I420 || int32_t(picture->d_w) != m_TrackWidth || int32_t(picture->d_h) != m_TrackHeight)
        return false;
    // The planes are views of the decoder's memory with the decoder's own strides. They hold only
    // until its next decode, so the conversion has to finish in this call.
    VideoYCbCrPlanes planes;
    planes.y = picture->planes[VPX_PLANE_Y];
    planes.cb = picture->planes[VPX_PLANE_U];
    planes.cr = picture->planes[VPX_PLANE_V];
    planes.yStride = picture->stride[VPX_PLANE_Y];
    planes.cbStride = picture->stride[VPX_PLANE_U];
    planes.crStride = picture->stride[VPX_PLANE_V];
    // Images are stored bottom row first.
    planes.flipHeight = int32_t(picture->d_h);
    planes.alphaInFrame = m_Info.HasAlpha();
    if (decoders.hasAlpha)
    {
        vpx_image_t* alpha = decode ? DecodePicture(decoders.alpha, m_AlphaPacket, m_TrackWidth, m_TrackHeight, decoders.lastAlpha)
                                    : decoders.lastAlpha;
        // Its rows are read as the colour picture's (flipped at that height).
        if (alpha == nullptr || alpha->fmt != VPX_IMG_FMT_I420 || int32_t(alpha->d_w) < image.GetWidth() || alpha->d_h < picture->d_h)
            return false;
        // The alpha stream is an ordinary picture whose brightness plane holds the alpha values.
        planes.alpha = alpha->planes[VPX_PLANE_Y];
        planes.alphaStride = alpha->stride[VPX_PLANE_Y];
    }
    else if (planes.alphaInFrame && int32_t(picture->d_w) < 2 * image.GetWidth())
        return false;
    ConvertYCbCrToRGBA(planes, image);
    return true;
}

bool WebMMediaSource::DecodeNextPlanes(ImageReference* luma, ImageReference* cb, ImageReference* cr, VideoFrameStamp* stamp)
{
    if (!m_IsOpen || m_OpenMode != 'r')
        return false;
    // Unlike DecodeNextRGBA, the end of the stream is a failure here and the counters stay put.
    if (DemuxNextVideoFrame() != 0)
        return false;
    vpx_image_t* picture = DecodePicture(m_Decoders->colour, m_VideoPacket, m_TrackWidth, m_TrackHeight, m_Decoders->lastColour);
    if (picture == nullptr || int32_t(picture->d_w) != m_TrackWidth || int32_t(picture->d_h) != m_TrackHeight)
        return false;
    // With any of the three images null nothing is copied, but the frame is still decoded and
    // counted.
    if (luma != nullptr && cb != nullptr && cr != nullptr)
    {
        const int32_t width = int32_t(picture->d_w);
        const int32_t height = int32_t(picture->d_h);
        CopyPlaneBottomUp(picture->planes[VPX_PLANE_Y], picture->stride[VPX_PLANE_Y], width, height, *luma, -1);
        if (m_Decoders->hasAlpha)
        {
            vpx_image_t* alpha = DecodePicture(m_Decoders->alpha, m_AlphaPacket, m_TrackWidth, m_TrackHeight, m_Decoders->lastAlpha);
            if (alpha == nullptr)
                return false;
            // Alpha goes to the right of the brightness in the same image: for a track 320 wide it
            // starts at column 320, so the luma image needs twice the width to hold both.
            CopyPlaneBottomUp(alpha->planes[VPX_PLANE_Y], alpha->stride[VPX_PLANE_Y], int32_t(alpha->d_w), int32_t(alpha->d_h), *luma, width);
        }
        const int32_t chromaWidth = ChromaSize(width, int32_t(picture->x_chroma_shift));
        const int32_t chromaHeight = ChromaSize(height, int32_t(picture->y_chroma_shift));
        CopyPlaneBottomUp(picture->planes[VPX_PLANE_U], picture->stride[VPX_PLANE_U], chromaWidth, chromaHeight, *cb, -1);
        CopyPlaneBottomUp(picture->planes[VPX_PLANE_V], picture->stride[VPX_PLANE_V], chromaWidth, chromaHeight, *cr, -1);
    }
    if (stamp != nullptr)
        *stamp = {m_CurrentFrame, m_CurrentTime};
    ++m_CurrentFrame;
    m_CurrentTime += 1.0 / double(m_Info.GetFrameRate());
    return true;
}

void WebMMediaSource::SuspendAudioTracks(std::vector<bool>& saved)
{
    // Remembers each track's switch and turns it off, so that moving through the stream decodes no
    // audio. Each call needs its RestoreAudioTracks with the same vector.
    saved.assign(m_AudioTracks.size(), false);
    for (size_t i = 0; i < m_AudioTracks.size(); ++i)
    {
        if (m_AudioTracks[i] == nullptr)
            continue;
        saved[i] = m_AudioTracks[i]->enabled;
        m_AudioTracks[i]->enabled = false;
    }
}

void WebMMediaSource::RestoreAudioTracks(const std::vector<bool>& saved)
{
    for (size_t i = 0; i < m_AudioTracks.size() && i < saved.size(); ++i)
    {
        if (m_AudioTracks[i] == nullptr)
            continue;
        m_AudioTracks[i]->enabled = saved[i];
        // The cursor has usually moved meanwhile, so tracks that go back on start afresh, without
        // their pending samples.
        if (saved[i])
            m_AudioTracks[i]->Restart();
    }
}

void WebMMediaSource::EnableAudioTrack(uint16_t track, bool enabled)
{
    // Indices out of range and undecoded tracks are ignored. Samples decoded before a track is
    // disabled stay available.
    if (track < m_AudioTracks.size() && m_AudioTracks[track] != nullptr)
        m_AudioTracks[track]->enabled = enabled;
}

bool WebMMediaSource::TakeAudioSamples(uint16_t track, dynamic_array<float>& samples)
{
    if (!m_IsOpen || track >= m_AudioTracks.size() || m_AudioTracks[track] == nullptr)
        return false;
    // The buffers change places instead of being copied. What the caller's array held before lands
    // in the track and is cleared at once.
    samples.swap(m_AudioTracks[track]->samples);
    m_AudioTracks[track]->samples.clear();
    return true;
}

size_t WebMMediaSource::GetPendingAudioSampleCount(uint16_t track) const
{
    if (track >= m_AudioTracks.size() || m_AudioTracks[track] == nullptr)
        return 0;
    return m_AudioTracks[track]->samples.size();
}

bool WebMMediaSource::SeekToFrame(int64_t frame)
{
    if (!m_IsOpen || m_OpenMode != 'r' || frame < 0 || frame >= m_FrameCount)
        return false;
    // The current frame is the one the next decode gives, so there is nothing to move.
    if (frame == m_CurrentFrame)
        return true;
    const int64_t target = int64_t(FrameToTime(frame) * kNanoseconds);
    const std::vector<WebMContainer::Block>& blocks = m_Container.GetBlocks();
    // The key frame at or before the target: the last cue point of the video track
    // not after it; a file without cues searches its blocks.
    int64_t keyBlock = -1;
    const WebMContainer::CuePoint* found = nullptr;
    for (const WebMContainer::CuePoint& cue : m_Container.GetCuePoints())
    {
        // The cues need not be sorted, and of several with the same time the last one wins.
        if (cue.track == m_VideoTrackNumber && cue.timeNs <= target && (found == nullptr || cue.timeNs >= found->timeNs))
            found = &cue;
    }
    if (found != nullptr)
        keyBlock = m_Container.FindCueBlock(*found);
    else if (m_Container.GetCuePoints().empty())
    {
        // Runs on to the end, so the last key block that fits is taken. This search is used only
        // when the file has no cue points at all.
        for (size_t index = 0; index < blocks.size(); ++index)
        {
            if (blocks[index].track == m_VideoTrackNumber && blocks[index].isKey && blocks[index].timeNs <= target)
                keyBlock = int64_t(index);
        }
    }
    // Nothing has been changed yet, so a failed seek leaves the reading position as it was.
    if (keyBlock < 0)
        return false;
    const int64_t keyTime = blocks[size_t(keyBlock)].timeNs;
    std::vector<bool> saved;
    SuspendAudioTracks(saved);
    m_CurrentBlock = size_t(keyBlock);
    m_NextFrameInBlock = 0;
    // The frames between the key frame and the target, rounded to the nearest. At 25 fps, frame 60
    // lies at 2.4 s; with a key frame at 2.0 s, 0.4 * 25 gives 10 frames to decode, and the next
    // one is frame 60.
    const int64_t skip = TimeToFrame(double(target - keyTime) / kNanoseconds);
    for (int64_t i = 0; i < skip; ++i)
    {
        if (DemuxNextVideoFrame() != 0)
            break;
        DecodePacketOnly();
    }
    // Demuxing does not touch these two, so they are set directly to the frame asked for.
    m_CurrentTime = FrameToTime(frame);
    m_CurrentFrame = frame;
    RestoreAudioTracks(saved);
    return true;
}

bool WebMMediaSource::SkipFrames(int64_t count)
{
    if (count == 0)
        return true;
    std::vector<bool> saved;
    SuspendAudioTracks(saved);
    bool ok = true;
    for (int64_t i = 0; i < count; ++i)
    {
        const int32_t result = DemuxNextVideoFrame();
        // Ends the skip, with the counters showing the frames passed so far.
        if (result < 0)
        {
            ok = false;
            break;
        }
        // At the end of the stream there is nothing to decode, but the frame still counts, in step
        // with DecodeNextRGBA.
        if (result == 0)
            DecodePacketOnly();
        ++m_CurrentFrame;
        m_CurrentTime += 1.0 / m_FrameRate;
    }
    RestoreAudioTracks(saved);
    return ok;
}

bool WebMMediaSource::Rewind()
{
    if (!m_IsOpen || m_OpenMode != 'r')
        return false;
    const std::vector<WebMContainer::Block>& blocks = m_Container.GetBlocks();
    // The starting value for a stream without video blocks: the next demuxing then reports the
    // end.
    m_CurrentBlock = blocks.size();
    for (size_t index = 0; index < blocks.size(); ++index)
    {
        if (blocks[index].track == m_VideoTrackNumber)
        {
            m_CurrentBlock = index;
            break;
        }
    }
    m_NextFrameInBlock = 0;
    m_CurrentFrame = 0;
    m_CurrentTime = 0.0;
    // Every decodable track restarts here, whether enabled or not.
    for (WebMAudioTrack* track : m_AudioTracks)
    {
        if (track != nullptr)
            track->Restart();
    }
    return true;
}

bool WebMMediaSource::GetFrameImage(int64_t frame, ImageReference& image)
{
    // The seek leaves the cursor so that the next decode gives the wanted frame, so its order
    // before the decode matters.
    SeekToFrame(frame);
    return DecodeNextImage(image);
}

bool WebMMediaSource::GetImageAtTime(ImageReference& image, double seconds)
{
    SeekToTime(seconds);
    return DecodeNextImage(image);
}

double WebMMediaSource::GetDuration() const
{
    const float rate = m_Info.GetFrameRate();
    // Without a known rate the duration is 0 rather than a division by zero; 300 frames at 30 fps
    // give 10 s.
    return rate > 0.0f ? double(m_FrameCount) / double(rate) : 0.0;
}

int64_t WebMMediaSource::TimeToFrame(double seconds) const
{
    // Rounds to the nearest frame for times from zero up: at 25 fps, 0.39 s is 9.75 and gives
    // frame 10.
    return int64_t(double(m_Info.GetFrameRate()) * seconds + 0.5);
}

double WebMMediaSource::FrameToTime(int64_t frame) const
{
    const float rate = m_Info.GetFrameRate();
    return rate > 0.0f ? double(frame) / double(rate) : 0.0;
}

VideoMediaSource* CreateVideoMedia(int32_t mediaFormat)
{
    if (mediaFormat != kVideoMediaFormatWebM)
        return nullptr;
    // The caller owns the result and hands it back through DestroyVideoMedia, which frees it under
    // the same memory label.
    return QUARN_NEW(WebMMediaSource, kMemVideo)();
}

void DestroyVideoMedia(VideoMediaSource* media)
{
    QuarnDelete(media, kMemVideo);
}

namespace
{
// Null means that nothing is installed and the default hooks answer.
VideoPlatformHooks* s_InstalledHooks = nullptr;
VideoPlatformHooks s_DefaultHooks;
} // namespace

// Decode threads ask while the main thread may install: the pointer is read and
// written whole, and asking never writes it.
VideoPlatformHooks& GetVideoPlatformHooks()
{
    // Acquire pairs with the release in SetVideoPlatformHooks, so a thread that sees the new
    // pointer also sees what was written to the object before it was installed.
    VideoPlatformHooks* hooks = __atomic_load_n(&s_InstalledHooks, __ATOMIC_ACQUIRE);
    return hooks != nullptr ? *hooks : s_DefaultHooks;
}

void SetVideoPlatformHooks(VideoPlatformHooks* hooks)
{
    // Only the pointer is stored, so the hooks object must outlive its use by other threads,
    // including references they already hold.
    __atomic_store_n(&s_InstalledHooks, hooks, __ATOMIC_RELEASE);
}

void ResetVideoPlatformHooks()
{
    __atomic_store_n(&s_InstalledHooks, static_cast<VideoPlatformHooks*>(nullptr), __ATOMIC_RELEASE);
}

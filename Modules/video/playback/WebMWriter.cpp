/*
 * Builds a complete WebM clip in memory from a set of options: VP8 pictures drawn by callbacks,
 * with an optional alpha stream, and Vorbis tones for the audio tracks. The encoders run first and
 * append their output to one shared packet list, which is then sorted by time and cut into
 * clusters. EBML puts an element's size before its content, so nested elements are built from the
 * inside out: each body is filled in its own buffer and then copied into its parent. The caller's
 * buffer receives the header and the segment only at the very end, so a failed encode leaves it
 * empty.
 */
#include "Modules/video/playback/WebMWriter.h"

#include <vorbis/vorbisenc.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
typedef std::vector<uint8_t> Bytes;

// EBML element ids.
constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7, kEbmlMaxIdLength = 0x42F2,
                   kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282, kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285;
constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTimecodeScale = 0x2AD7B1, kDuration = 0x4489, kMuxingApp = 0x4D80,
                   kWritingApp = 0x5741;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83, kCodecId = 0x86,
                   kCodecPrivate = 0x63A2, kDefaultDuration = 0x23E383, kLanguage = 0x22B59C, kVideo = 0xE0, kPixelWidth = 0xB0,
                   kPixelHeight = 0xBA, kDisplayWidth = 0x54B0, kDisplayHeight = 0x54BA, kAlphaMode = 0x53C0, kFrameRate = 0x2383E3, kAudio = 0xE1, kSamplingFrequency = 0xB5, kChannels = 0x9F;
constexpr uint32_t kCluster = 0x1F43B675, kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1, kBlockAdditions = 0x75A1,
                   kBlockMore = 0xA6, kBlockAddId = 0xEE, kBlockAdditional = 0xA5, kReferenceBlock = 0xFB;
constexpr uint32_t kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTime = 0xB3, kCueTrackPositions = 0xB7, kCueTrack = 0xF7,
                   kCueClusterPosition = 0xF1;

// Writes the id's significant bytes, high byte first. The id constants already contain their EBML
// length marker bits, so they go out unchanged: 0x4286 gives 42 86 and 0xA3 gives the single byte
// A3.
void PutId(Bytes& out, uint32_t id)
{
    for (int32_t shift = 24; shift >= 0; shift -= 8)
    {
        if ((id >> shift) != 0 || shift == 0)
        {
            for (; shift >= 0; shift -= 8)
                out.push_back(uint8_t(id >> shift));
            return;
        }
    }
}

// The leading 0x01 announces an eight-byte size, which leaves 56 bits for the value. A size of 300
// becomes 01 00 00 00 00 00 01 2C.
void PutSize(Bytes& out, uint64_t size)
{
    // Eight-byte sizes throughout: simple, and valid EBML.
    out.push_back(0x01);
    for (int32_t shift = 48; shift >= 0; shift -= 8)
        out.push_back(uint8_t(size >> shift));
}

// Appends id, size and content. The body must be a different buffer from the output, because it is
// inserted from its own iterators while the output grows.
void PutElement(Bytes& out, uint32_t id, const Bytes& body)
{
    PutId(out, id);
    PutSize(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// Stores the value big-endian in as few bytes as hold it: 1000000 takes three, 0F 42 40. Zero
// still takes one byte, because the count starts at 1.
void PutUnsigned(Bytes& out, uint32_t id, uint64_t value)
{
    Bytes body;
    int32_t bytes = 1;
    // The limit of 8 is tested first, so the shift never reaches 64 bits, which would be
    // undefined.
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    for (int32_t i = bytes - 1; i >= 0; --i)
        body.push_back(uint8_t(value >> (8 * i)));
    PutElement(out, id, body);
}

// Always writes an eight-byte float: the bit pattern of the double, high byte first. Integer
// arguments such as the sample rate are converted to double by the call.
void PutFloat(Bytes& out, uint32_t id, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Bytes body;
    for (int32_t i = 7; i >= 0; --i)
        body.push_back(uint8_t(bits >> (8 * i)));
    PutElement(out, id, body);
}

void PutString(Bytes& out, uint32_t id, const std::string& text)
{
    PutElement(out, id, Bytes(text.begin(), text.end()));
}

// One block's payload: track number (one-byte vint), 16-bit relative time, flags.
Bytes BlockPayload(uint64_t track, int16_t time, uint8_t flags, const Bytes& frame)
{
    Bytes body(4 + frame.size());
    // The top bit marks a one-byte track number, so the number has to fit in the seven bits below
    // it; track 1 becomes 0x81.
    body[0] = uint8_t(0x80 | track);
    // The time is relative to the cluster's timecode and is stored big-endian: 300 ms gives 01 2C.
    body[1] = uint8_t(uint16_t(time) >> 8);
    body[2] = uint8_t(uint16_t(time) & 0xFF);
    body[3] = flags;
    std::copy(frame.begin(), frame.end(), body.begin() + 4);
    return body;
}

// One encoded frame or sound packet waiting to be put into a cluster. Its time is in milliseconds
// from the start of the clip and becomes cluster-relative only when the block is written.
struct Packet
{
    uint64_t track = 0;
    int64_t timeMs = 0;
    // Set for video only. Sound packets leave it false, yet their blocks are written with the key
    // flag.
    bool key = false;
    bool video = false;
    Bytes data;
    // Empty when the frame has no alpha; this decides between a SimpleBlock and a BlockGroup.
    Bytes alpha;
};

// A libvpx VP8 encoder together with the I420 picture it reads from. Init must succeed first; then
// the caller fills Image() and calls Encode once per frame, with rising times.
class Vp8Encoder
{
public:
    bool Init(const WebMWriterOptions& options)
    {
        vpx_codec_enc_cfg_t config;
        if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
            return false;
        config.g_w = uint32_t(options.width);
        config.g_h = uint32_t(options.height);
        // Ticks of 1/1000 s, so the times and durations passed to Encode are milliseconds.
        config.g_timebase.num = 1;
        config.g_timebase.den = 1000;
        // Without lag the encoder returns each frame's data from the same call. Encode relies on
        // this, since it treats a call that yields no bytes as a failure.
        config.g_lag_in_frames = 0;
        config.g_threads = 1;
        config.rc_end_usage = VPX_CBR;
        config.rc_target_bitrate = 2000;
        config.rc_min_quantizer = 0;
        config.rc_max_quantizer = uint32_t(std::max(options.maxQuantizer, 0));
        // Turns off automatic key frame placement, so that key frames follow the flag given to
        // Encode and the packets' key marks agree with the stream.
        config.kf_mode = VPX_KF_DISABLED;
        if (vpx_codec_enc_init(&m_Context, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
            return false;
        m_Initialised = true;
        return vpx_img_alloc(&m_Image, VPX_IMG_FMT_I420, uint32_t(options.width), uint32_t(options.height), 1) != nullptr;
    }

    ~Vp8Encoder()
    {
        if (m_Initialised)
        {
            vpx_codec_destroy(&m_Context);
            vpx_img_free(&m_Image);
        }
    }

    vpx_image_t& Image() { return m_Image; }

    // The frame's compressed bytes (all packets the encoder gives for it).
    bool Encode(int64_t timeMs, int64_t durationMs, bool key, Bytes& out)
    {
        out.clear();
        if (vpx_codec_encode(&m_Context, &m_Image, timeMs, uint64_t(durationMs), key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK)
            return false;
        vpx_codec_iter_t iterator = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&m_Context, &iterator))
        {
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            const uint8_t* data = static_cast<const uint8_t*>(packet->data.frame.buf);
            // The packet's memory belongs to the encoder and is reused by later calls, so the
            // bytes are copied out here.
            out.insert(out.end(), data, data + packet->data.frame.sz);
        }
        return !out.empty();
    }

private:
    vpx_codec_ctx_t m_Context;
    vpx_image_t m_Image;
    bool m_Initialised = false;
};

// Source planes are tightly packed, while the image's rows are a stride apart that may exceed the
// width, hence the copy row by row. Chroma sizes round up: a 5x3 picture has 3x2 chroma planes.
void CopyIntoImage(vpx_image_t& image, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, int32_t height)
{
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaHeight = (height + 1) / 2;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(image.planes[VPX_PLANE_Y] + row * image.stride[VPX_PLANE_Y], y + row * width, size_t(width));
    for (int32_t row = 0; row < chromaHeight; ++row)
    {
        std::memcpy(image.planes[VPX_PLANE_U] + row * image.stride[VPX_PLANE_U], cb + row * chromaWidth, size_t(chromaWidth));
        std::memcpy(image.planes[VPX_PLANE_V] + row * image.stride[VPX_PLANE_V], cr + row * chromaWidth, size_t(chromaWidth));
    }
}

// Encodes every frame and appends one packet for each. A failure can leave earlier frames in the
// list, so the caller must drop it when the answer is false.
bool EncodeVideo(const WebMWriterOptions& options, std::vector<Packet>& packets)
{
    Vp8Encoder colour;
    Vp8Encoder alpha;
    // The alpha encoder is initialised only when there is an alpha callback; otherwise it stays
    // unused and its destructor does nothing.
    if (!colour.Init(options) || (options.fillAlpha && !alpha.Init(options)))
        return false;
    const int32_t width = options.width;
    const int32_t height = options.height;
    const int32_t chromaSize = ((width + 1) / 2) * ((height + 1) / 2);
    Bytes y(size_t(width) * size_t(height));
    Bytes cb(static_cast<size_t>(chromaSize));
    Bytes cr(static_cast<size_t>(chromaSize));
    Bytes a(size_t(width) * size_t(height));
    // Alpha is encoded as the luma plane of a second VP8 stream, and its chroma planes are held at
    // the neutral 128.
    Bytes neutral(size_t(chromaSize), 128);
    for (int32_t frame = 0; frame < options.frameCount; ++frame)
    {
        // The planes are reset for each frame, so a callback that draws only part of the picture
        // gets mid grey elsewhere and not the previous frame's pixels.
        std::fill(y.begin(), y.end(), uint8_t(128));
        std::fill(cb.begin(), cb.end(), uint8_t(128));
        std::fill(cr.begin(), cr.end(), uint8_t(128));
        if (options.fillFrame)
            options.fillFrame(frame, y.data(), cb.data(), cr.data());
        const int64_t timeMs = options.zeroBlockTimes ? 0 : int64_t(std::llround(frame * 1000.0 / options.frameRate));
        // The duration is the difference of two rounded times, so rounding errors don't add up: at
        // 30 frames per second the frames start at 0, 33, 67 and 100 ms and last 33, 34 and 33 ms.
        const int64_t nextMs = int64_t(std::llround((frame + 1) * 1000.0 / options.frameRate));
        // An interval of 10 gives key frames at 0, 10, 20 and so on. Intervals of 1 or less make
        // every frame a key frame, and testing them first also keeps zero out of the modulo.
        const bool key = options.keyFrameInterval <= 1 || frame % options.keyFrameInterval == 0;
        Packet packet;
        packet.track = 1;
        packet.timeMs = timeMs;
        packet.key = key;
        packet.video = true;
        CopyIntoImage(colour.Image(), y.data(), cb.data(), cr.data(), width, height);
        // Computed apart from the block time, because libvpx needs rising timestamps even when
        // zeroBlockTimes writes 0 into every video block.
        const int64_t encodeTime = int64_t(std::llround(frame * 1000.0 / options.frameRate));
        if (!colour.Encode(encodeTime, nextMs - encodeTime, key, packet.data))
            return false;
        if (options.fillAlpha)
        {
            // Opaque unless the callback changes it.
            std::fill(a.begin(), a.end(), uint8_t(255));
            options.fillAlpha(frame, a.data());
            CopyIntoImage(alpha.Image(), a.data(), neutral.data(), neutral.data(), width, height);
            // Uses the colour frame's times and key flag, so that both streams can be decoded from
            // the same key frames.
            if (!alpha.Encode(encodeTime, nextMs - encodeTime, key, packet.alpha))
                return false;
        }
        packets.push_back(std::move(packet));
    }
    return true;
}

// A Vorbis tone for the clip's length; its three headers in Xiph lacing.
bool EncodeVorbis(const WebMWriterAudioTrack& track, uint64_t trackNumber, double seconds, Bytes& codecPrivate, std::vector<Packet>& packets)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, track.channels, track.sampleRate, 0.4f) != 0)
    {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    if (track.commentBytes > 0)
    {
        const std::string text(size_t(track.commentBytes), 'q');
        vorbis_comment_add_tag(&comment, "NOTE", text.c_str());
    }
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_packet headers[3];
    vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    codecPrivate.clear();
    // Lacing starts with the number of headers minus one. Only the first two sizes follow; the
    // third header takes whatever remains.
    codecPrivate.push_back(2);
    for (int32_t i = 0; i < 2; ++i)
    {
        long size = headers[i].bytes;
        // A size is written as a run of 255s and a final smaller byte: 600 gives 255, 255, 90. An
        // exact 255 gives 255, 0, since the final byte is always needed to end the run.
        while (size >= 255)
        {
            codecPrivate.push_back(255);
            size -= 255;
        }
        codecPrivate.push_back(uint8_t(size));
    }
    for (const ogg_packet& header : headers)
        codecPrivate.insert(codecPrivate.end(), header.packet, header.packet + header.bytes);

    // Rounded to the nearest whole sample. One second at 44100 Hz is fed as 43 chunks of 1024 and
    // a last one of 68.
    const int64_t total = int64_t(seconds * track.sampleRate + 0.5);
    const int32_t chunk = 1024;
    int64_t written = 0;
    bool ended = false;
    while (!ended)
    {
        const int32_t count = int32_t(std::min<int64_t>(chunk, total - written));
        if (count > 0)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int32_t i = 0; i < count; ++i)
            {
                // Time is counted from the start of the clip, not of the chunk, so the sine runs
                // on without a jump at chunk borders.
                const double t = double(written + i) / track.sampleRate;
                const float value = track.toneHz > 0.0 ? float(0.5 * std::sin(2.0 * M_PI * track.toneHz * t)) : 0.0f;
                for (int32_t c = 0; c < track.channels; ++c)
                    buffer[c][i] = value;
            }
            vorbis_analysis_wrote(&dsp, count);
            written += count;
        }
        else
        {
            // Writing zero samples tells libvorbis that the input has ended. The loop below still
            // runs in this pass and drains the remaining blocks.
            vorbis_analysis_wrote(&dsp, 0);
            ended = true;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
            {
                Packet out;
                out.track = trackNumber;
                // The granule position counts samples, so dividing by the rate gives milliseconds,
                // rounded down: 1024 at 48000 Hz gives 21. Negative positions are taken as 0.
                const int64_t granule = std::max<int64_t>(packet.granulepos, 0);
                out.timeMs = granule * 1000 / track.sampleRate;
                out.data.assign(packet.packet, packet.packet + packet.bytes);
                packets.push_back(std::move(out));
            }
        }
    }
    // The info is cleared last because the analysis state keeps a pointer to it.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}
} // namespace

// Returns a frame callback that paints every frame in one colour. The values are captured by copy,
// so it can outlive this call. The size given here must match the clip's, since it decides how
// many bytes are written into the planes.
std::function<void(int32_t, uint8_t*, uint8_t*, uint8_t*)> SolidWebMFrames(int32_t width, int32_t height, uint8_t y, uint8_t cb, uint8_t cr)
{
    return [=](int32_t, uint8_t* luma, uint8_t* blue, uint8_t* red)
    {
        const size_t chroma = size_t((width + 1) / 2) * size_t((height + 1) / 2);
        std::memset(luma, y, size_t(width) * size_t(height));
        std::memset(blue, cb, chroma);
        std::memset(red, cr, chroma);
    };
}

bool WriteWebMClip(const WebMWriterOptions& options, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const double seconds = options.frameRate > 0.0 ? options.frameCount / options.frameRate : 0.0;
    std::vector<Packet> packets;
    if (options.writeVideo && !EncodeVideo(options, packets))
        return false;

    Bytes tracks;
    if (options.writeVideo)
    {
        Bytes entry, video;
        PutUnsigned(entry, kTrackNumber, 1);
        PutUnsigned(entry, kTrackUid, 1);
        PutUnsigned(entry, kTrackType, 1);
        PutString(entry, kCodecId, options.videoCodecId);
        if (options.writeDefaultDuration && options.frameRate > 0.0)
            PutUnsigned(entry, kDefaultDuration, uint64_t(std::llround(1e9 / options.frameRate)));
        // The track size options change only what the header states; the pictures are still
        // encoded at width by height.
        PutUnsigned(video, kPixelWidth, uint64_t(options.trackWidth > 0 ? options.trackWidth : options.width));
        PutUnsigned(video, kPixelHeight, uint64_t(options.trackHeight > 0 ? options.trackHeight : options.height));
        if (options.displayWidth > 0)
            PutUnsigned(video, kDisplayWidth, uint64_t(options.displayWidth));
        if (options.displayHeight > 0)
            PutUnsigned(video, kDisplayHeight, uint64_t(options.displayHeight));
        if (options.fillAlpha)
            PutUnsigned(video, kAlphaMode, 1);
        if (options.writeTrackFrameRate)
            PutFloat(video, kFrameRate, options.frameRate);
        PutElement(entry, kVideo, video);
        PutElement(tracks, kTrackEntry, entry);
    }
    for (size_t i = 0; i < options.audioTracks.size(); ++i)
    {
        const WebMWriterAudioTrack& track = options.audioTracks[i];
        // Video keeps number 1 even when it isn't written, so the first audio track is always 2.
        const uint64_t number = 2 + i;
        Bytes entry, audio, codecPrivate;
        // Tracks with another codec id get a header entry but no packets. If the clip has no
        // length from its frames, the tone lasts one second.
        if (track.codecId == "A_VORBIS" && !EncodeVorbis(track, number, seconds > 0.0 ? seconds : 1.0, codecPrivate, packets))
            return false;
        PutUnsigned(entry, kTrackNumber, number);
        PutUnsigned(entry, kTrackUid, number);
        PutUnsigned(entry, kTrackType, 2);
        PutString(entry, kCodecId, track.codecId);
        // Replaces only the codec headers; packets already encoded for this track stay in the
        // clip.
        if (!track.codecPrivateOverride.empty())
            codecPrivate = track.codecPrivateOverride;
        if (!codecPrivate.empty())
            PutElement(entry, kCodecPrivate, codecPrivate);
        if (!track.language.empty())
            PutString(entry, kLanguage, track.language);
        PutFloat(audio, kSamplingFrequency, track.sampleRate);
        PutUnsigned(audio, kChannels, uint64_t(track.channels));
        PutElement(entry, kAudio, audio);
        PutElement(tracks, kTrackEntry, entry);
    }
    // Stable by time, video first at equal times: each frame's sound follows it.
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b)
        { return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : (a.video && !b.video); });

    Bytes segment;
    Bytes info;
    // One tick is 1000000 ns, that is 1 ms. Cluster times, cue times and the duration below all
    // use this unit, so 2.5 s is written as 2500.
    PutUnsigned(info, kTimecodeScale, 1000000);
    if (options.writeDuration)
        PutFloat(info, kDuration, (options.durationSeconds >= 0.0 ? options.durationSeconds : seconds) * 1000.0);
    PutString(info, kMuxingApp, "QuarnPlayer");
    PutString(info, kWritingApp, "QuarnPlayer");
    PutElement(segment, kInfo, info);
    PutElement(segment, kTracks, tracks);

    // Clusters: a new one at every video key frame (and every 30 s of sound).
    Bytes cues;
    Bytes cluster;
    int64_t clusterTime = 0;
    bool open = false;
    // Closes the open cluster by appending it to the segment. With none open it only resets, which
    // lets the first packet take the same path as the others.
    auto flush = [&]()
    {
        if (open)
            PutElement(segment, kCluster, cluster);
        cluster.clear();
        open = false;
    };
    for (const Packet& packet : packets)
    {
        // The 30000 ms limit also keeps relative times within the signed 16 bits of a block, whose
        // maximum is 32767. The packets are sorted, so the difference is never negative.
        if (!open || (packet.video && packet.key) || packet.timeMs - clusterTime > 30000)
        {
            flush();
            clusterTime = packet.timeMs;
            PutUnsigned(cluster, kTimecode, uint64_t(clusterTime));
            open = true;
            if (packet.video && packet.key)
            {
                Bytes point, positions;
                PutUnsigned(point, kCueTime, uint64_t(packet.timeMs));
                PutUnsigned(positions, kCueTrack, packet.track);
                // After the flush, the segment's size is the offset at which this cluster will
                // begin, counted from the segment's first content byte. Nothing else may be
                // appended to the segment before the next flush, or the cue would point to the
                // wrong place.
                PutUnsigned(positions, kCueClusterPosition, segment.size());
                PutElement(point, kCueTrackPositions, positions);
                PutElement(cues, kCuePoint, point);
            }
        }
        const int16_t relative = int16_t(packet.timeMs - clusterTime);
        if (packet.alpha.empty() && !packet.video)
            PutElement(cluster, kSimpleBlock, BlockPayload(packet.track, relative, 0x80, packet.data));
        else if (packet.alpha.empty())
            PutElement(cluster, kSimpleBlock, BlockPayload(packet.track, relative, packet.key ? 0x80 : 0x00, packet.data));
        else
        {
            Bytes group, additions, more;
            // A Block inside a group has no key flag. A frame counts as a key frame when its group
            // has no ReferenceBlock, so the other frames get one below, holding a one-byte signed
            // -1.
            PutElement(group, kBlock, BlockPayload(packet.track, relative, 0, packet.data));
            // Id 1 marks the additional data as the alpha stream, matching the AlphaMode entry in
            // the track header.
            PutUnsigned(more, kBlockAddId, 1);
            PutElement(more, kBlockAdditional, packet.alpha);
            PutElement(additions, kBlockMore, more);
            PutElement(group, kBlockAdditions, additions);
            if (!packet.key)
            {
                PutElement(group, kReferenceBlock, Bytes{0xFF});
            }
            PutElement(cluster, kBlockGroup, group);
        }
    }
    // The last cluster is still open after the loop and would be lost without this.
    flush();
    // Cues come after the clusters, so writing them doesn't shift the offsets they hold. A clip
    // without video has none, since only video key frames add cue points.
    if (options.writeCues && !cues.empty())
        PutElement(segment, kCues, cues);

    Bytes header;
    PutUnsigned(header, kEbmlVersion, 1);
    PutUnsigned(header, kEbmlReadVersion, 1);
    PutUnsigned(header, kEbmlMaxIdLength, 4);
    PutUnsigned(header, kEbmlMaxSizeLength, 8);
    PutString(header, kDocType, "webm");
    PutUnsigned(header, kDocTypeVersion, 2);
    PutUnsigned(header, kDocTypeReadVersion, 2);
    PutElement(bytes, kEbml, header);
    PutElement(bytes, kSegment, segment);
    return true;
}

/*
 * Builds an Ogg movie in memory from up to two Theora streams and one Vorbis stream, each held by
 * a struct that owns its encoder and its Ogg stream state. WriteOggMovie opens the streams,
 * gathers their first header pages in one buffer and the remaining headers in another, and joins
 * the two before any data. It then encodes picture by picture, following each with the sound up to
 * that picture's end. Within a stream the order is Open, WriteHeaders, then the encoding calls.
 */
#include "Modules/Audio/video-textures/OggMovieWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace
{
// The header and body are separate pieces of memory owned by the Ogg stream, so both are copied
// before the next call on that stream can reuse them.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// ogg_stream_flush gives out a page even when it is only partly filled, so after this the stream
// holds no pending packets. Used wherever a page has to end: after headers, after a picture and at
// the end.
void FlushPages(std::vector<uint8_t>& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);
}

// ogg_stream_pageout waits until enough data has gathered, so small packets may stay in the stream
// until a later call or a FlushPages.
void WritePages(std::vector<uint8_t>& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_pageout(&stream, &page) != 0)
        AppendPage(out, page);
}

// One Theora stream: its encoder, its Ogg stream and the planes of the next frame.
struct TheoraStream
{
    TheoraStream() = default;
    // A copy would free the same encoder and stream buffers twice.
    TheoraStream(const TheoraStream&) = delete;
    TheoraStream& operator=(const TheoraStream&) = delete;
    // Also runs after a failed Open: the stream member starts zeroed, so ogg_stream_clear finds
    // nothing to free.
    ~TheoraStream()
    {
        if (encoder != nullptr)
            th_encode_free(encoder);
        ogg_stream_clear(&stream);
    }

    bool Open(const OggMovieWriterOptions& options, int serial)
    {
        th_info info;
        th_info_init(&info);
        // Theora codes whole 16 x 16 blocks, so sizes round up: 24 gives 39 & ~15 = 32, and 32
        // stays 32. The pic fields keep the real size, which is what a player shows.
        info.frame_width = uint32_t((options.width + 15) & ~15);
        info.frame_height = uint32_t((options.height + 15) & ~15);
        info.pic_width = uint32_t(options.width);
        info.pic_height = uint32_t(options.height);
        info.pic_x = 0;
        info.pic_y = 0;
        info.fps_numerator = uint32_t(options.frameRate);
        info.fps_denominator = 1;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        info.colorspace = TH_CS_UNSPECIFIED;
        // The shifts must agree with pixel_fmt below: 4:4:4 gives 0 and 0, 4:2:2 gives 1 and 0,
        // 4:2:0 gives 1 and 1.
        shiftX = options.chromaLayout == OggChromaLayout::k444 ? 0 : 1;
        shiftY = options.chromaLayout == OggChromaLayout::k420 ? 1 : 0;
        info.pixel_fmt = options.chromaLayout == OggChromaLayout::k444 ? TH_PF_444 : options.chromaLayout == OggChromaLayout::k422 ? TH_PF_422 : TH_PF_420;
        // Quality runs from 0 to 63 in libtheora. A nonzero target bit rate turns on rate control
        // instead.
        info.quality = options.videoBitrate > 0 ? 0 : 63;
        info.target_bitrate = options.videoBitrate;
        // The low 6 bits of a granule position count the frames since the last keyframe, which
        // allows at most 64 frames between keyframes.
        info.keyframe_granule_shift = 6;
        encoder = th_encode_alloc(&info);
        // The encoder keeps its own copy of the settings, so they are released here whether or not
        // it was made.
        th_info_clear(&info);
        if (encoder == nullptr)
            return false;
        ogg_stream_init(&stream, serial);
        width = options.width;
        height = options.height;
        frameWidth = (width + 15) & ~15;
        frameHeight = (height + 15) & ~15;
        // EncodeFrame writes only the picture's part of these planes, so the padding keeps this
        // 128 for the whole movie. For 32 x 24 that is luma rows 24 to 31.
        luma.assign(size_t(frameWidth) * size_t(frameHeight), 128);
        cb.assign(size_t(frameWidth >> shiftX) * size_t(frameHeight >> shiftY), 128);
        cr.assign(cb.size(), 128);
        return true;
    }

    // The first header on its own page (the stream's first page), then the others.
    bool WriteHeaders(std::vector<uint8_t>& first, std::vector<uint8_t>& rest, const std::vector<std::string>& comments)
    {
        th_comment comment;
        th_comment_init(&comment);
        // The cast meets libtheora's non-const parameter; the text is copied, not changed.
        for (const std::string& text : comments)
            th_comment_add(&comment, const_cast<char*>(text.c_str()));
        ogg_packet packet;
        bool ok = th_encode_flushheader(encoder, &comment, &packet) > 0;
        if (ok)
        {
            ogg_stream_packetin(&stream, &packet);
            FlushPages(first, stream);
            while (th_encode_flushheader(encoder, &comment, &packet) > 0)
                ogg_stream_packetin(&stream, &packet);
            FlushPages(rest, stream);
        }
        th_comment_clear(&comment);
        return ok;
    }

    // Has the callback fill packed planes, copies them into the padded ones and encodes those. The
    // index goes only to the callback: the encoder numbers frames by the order of calls.
    void EncodeFrame(std::vector<uint8_t>& out, int32_t index, bool last,
        const std::function<void(int32_t, uint8_t*, uint8_t*, uint8_t*)>& fill)
    {
        // Odd sizes round up when halved: 21 gives (21 + 1) >> 1 = 11, and with shift 0 it stays
        // 21.
        const int32_t chromaWidth = (width + shiftX) >> shiftX;
        const int32_t chromaHeight = (height + shiftY) >> shiftY;
        const int32_t chromaStride = frameWidth >> shiftX;
        // Fresh planes for each frame, so whatever the callback leaves alone is grey rather than
        // the previous picture.
        std::vector<uint8_t> y(size_t(width) * size_t(height), 128);
        std::vector<uint8_t> u(size_t(chromaWidth) * size_t(chromaHeight), 128);
        std::vector<uint8_t> v(u.size(), 128);
        if (fill)
            fill(index, y.data(), u.data(), v.data());
        // Copied row by row because the strides differ: at width 24, row 1 starts at 24 in the
        // packed plane and at 32 in the padded one.
        for (int32_t row = 0; row < height; ++row)
            std::copy_n(y.data() + size_t(row) * size_t(width), width, luma.data() + size_t(row) * size_t(frameWidth));
        for (int32_t row = 0; row < chromaHeight; ++row)
        {
            std::copy_n(u.data() + size_t(row) * size_t(chromaWidth), chromaWidth, cb.data() + size_t(row) * size_t(chromaStride));
            std::copy_n(v.data() + size_t(row) * size_t(chromaWidth), chromaWidth, cr.data() + size_t(row) * size_t(chromaStride));
        }
        th_ycbcr_buffer planes;
        planes[0] = {frameWidth, frameHeight, frameWidth, luma.data()};
        planes[1] = {chromaStride, frameHeight >> shiftY, chromaStride, cb.data()};
        planes[2] = {chromaStride, frameHeight >> shiftY, chromaStride, cr.data()};
        th_encode_ycbcr_in(encoder, planes);
        ogg_packet packet;
        // The last flag marks the final packet as the end of the stream.
        while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
            ogg_stream_packetin(&stream, &packet);
        // A page a picture: pictures and sound interleave closely, as players expect.
        FlushPages(out, stream);
    }

    th_enc_ctx* encoder = nullptr;
    ogg_stream_state stream{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    // The chroma planes' subsampling: 1 halves, 0 keeps the luma's resolution.
    int32_t shiftX = 1;
    int32_t shiftY = 1;
    std::vector<uint8_t> luma, cb, cr;
};

// One Vorbis stream. The dsp state points at info and the block points at the dsp state, so the
// struct must stay where it was opened, and it is torn down in the reverse order.
struct VorbisStream
{
    VorbisStream() = default;
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;
    ~VorbisStream()
    {
        // Only a completed Open sets up the block, dsp and stream; info is cleared either way.
        if (open)
        {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
            ogg_stream_clear(&stream);
        }
        vorbis_info_clear(&info);
    }

    bool Open(const OggMovieWriterOptions& options, int serial)
    {
        vorbis_info_init(&info);
        if (vorbis_encode_init_vbr(&info, options.audioChannels, options.audioSampleRate, 0.4f) != 0)
            return false;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, serial);
        open = true;
        channels = options.audioChannels;
        rate = options.audioSampleRate;
        toneHz = options.toneHz;
        // Rounded to whole sample frames: 0.25 s at 8000 Hz is 2000.
        totalFrames = int64_t(std::llround(options.audioSeconds * options.audioSampleRate));
        return true;
    }

    void WriteHeaders(std::vector<uint8_t>& first, std::vector<uint8_t>& rest, const std::vector<std::string>& comments)
    {
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        for (const std::string& text : comments)
            vorbis_comment_add(&comment, text.c_str());
        ogg_packet identification, commentPacket, codebooks;
        vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
        ogg_stream_packetin(&stream, &identification);
        FlushPages(first, stream);
        // The comment and codebook packets end their own page, so sound data starts on a fresh one
        // as Vorbis in Ogg requires.
        ogg_stream_packetin(&stream, &commentPacket);
        ogg_stream_packetin(&stream, &codebooks);
        FlushPages(rest, stream);
        vorbis_comment_clear(&comment);
    }

    // Encodes the tone up to sample frame `until` (the end closes the stream).
    void EncodeUntil(std::vector<uint8_t>& out, int64_t until)
    {
        // Pictures may run longer than the sound, so later requests are cut to its end.
        until = std::min(until, totalFrames);
        while (written < until)
        {
            // At 48000 Hz and 30 pictures a second, one picture's 1600 sample frames go in as 1024
            // and then 576.
            const int32_t count = int32_t(std::min<int64_t>(1024, until - written));
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int32_t i = 0; i < count; ++i)
            {
                // Time comes from the position in the whole stream, so the sine runs on without a
                // jump between chunks and calls.
                const double t = double(written + i) / rate;
                const float sample = toneHz > 0.0 ? float(0.5 * std::sin(2.0 * std::numbers::pi * toneHz * t)) : 0.0f;
                for (int32_t c = 0; c < channels; ++c)
                    buffer[c][i] = sample;
            }
            vorbis_analysis_wrote(&dsp, count);
            written += count;
            Drain(out);
        }
        // The flag keeps the end from being signalled again when WriteOggMovie makes its final
        // call.
        if (written == totalFrames && !ended)
        {
            ended = true;
            // A count of zero tells libvorbis that no more samples follow, which lets it release
            // its last blocks.
            vorbis_analysis_wrote(&dsp, 0);
            Drain(out);
            FlushPages(out, stream);
        }
    }

    // Takes each block the encoder has ready through analysis and the bitrate manager, which hands
    // back the packets, then writes the pages that are full.
    void Drain(std::vector<uint8_t>& out)
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
                ogg_stream_packetin(&stream, &packet);
        }
        WritePages(out, stream);
    }

    vorbis_info info{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool open = false;
    bool ended = false;
    int32_t channels = 0;
    int32_t rate = 0;
    double toneHz = 0.0;
    int64_t totalFrames = 0;
    int64_t written = 0;
};
} // namespace

std::vector<uint8_t> WriteOggMovie(const OggMovieWriterOptions& options)
{
    const bool video = options.width > 0 && options.height > 0 && options.frameRate > 0;
    const bool audio = options.audioChannels > 0 && options.audioSampleRate > 0;
    // Owned by pointer so that every early return frees the encoders opened so far.
    std::unique_ptr<TheoraStream> theora, second;
    std::unique_ptr<VorbisStream> vorbis;
    std::vector<uint8_t> first, rest, out;
    if (video)
    {
        theora = std::make_unique<TheoraStream>();
        // Each stream needs a serial number of its own, since a reader tells interleaved pages
        // apart by it.
        if (!theora->Open(options, 0x7101) || !theora->WriteHeaders(first, rest, options.videoComments))
            return {};
    }
    if (audio)
    {
        vorbis = std::make_unique<VorbisStream>();
        if (!vorbis->Open(options, 0x7102))
            return {};
        vorbis->WriteHeaders(first, rest, options.audioComments);
    }
    if (video && options.fillSecondStream)
    {
        second = std::make_unique<TheoraStream>();
        if (!second->Open(options, 0x7103) || !second->WriteHeaders(first, rest, {}))
            return {};
    }
    // Ogg wants the first page of every stream before any other page, hence the two buffers.
    out = first;
    out.insert(out.end(), rest.begin(), rest.end());
    if (video)
    {
        for (int32_t frame = 0; frame < options.frameCount; ++frame)
        {
            const bool last = frame + 1 == options.frameCount;
            theora->EncodeFrame(out, frame, last, options.fillFrame);
            if (second)
                second->EncodeFrame(out, frame, last, options.fillSecondStream);
            // Counted from the movie's start, so rounding does not add up: at 44100 Hz and 24
            // pictures a second the ends are 1837, then 3675.
            if (vorbis)
                vorbis->EncodeUntil(out, int64_t(frame + 1) * options.audioSampleRate / options.frameRate);
        }
        FlushPages(out, theora->stream);
        if (second)
            FlushPages(out, second->stream);
    }
    // Writes sound that outlasts the pictures, or all of it when there are none.
    if (vorbis)
        vorbis->EncodeUntil(out, vorbis->totalFrames);
    return out;
}

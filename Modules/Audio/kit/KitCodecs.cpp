// The audio kit's compressed formats: Ogg Vorbis (libvorbisfile) and tracker modules
// (libxmp), decoded whole into 16-bit PCM when a sound is opened.

#include "Modules/Audio/kit/KitCodecs.h"

#include <vorbis/vorbisfile.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>

namespace audiokit
{
    namespace
    {
        // The longest sound a codec decodes (frames): ten minutes at 48 kHz.
        constexpr uint64_t kMaxDecodedFrames = uint64_t(48000) * 600;

        // Turns a compressed sound held in memory into interleaved 16-bit samples. DecodeVorbis
        // lets libvorbisfile pull bytes through the Stream callbacks, which move a MemoryStream
        // over the caller's buffer, and converts its float output with ToPcm16. DecodeTracker has
        // libxmp render a module frame by frame. Both append to DecodedPcm until the data ends or
        // kMaxDecodedFrames would be passed; reaching that limit shortens the sound but is no
        // error. The caller's bytes are neither copied into the stream nor freed.
        struct MemoryStream
        {
            const uint8_t* bytes;
            size_t size;
            size_t at;
        };

        size_t StreamRead(void* out, size_t size, size_t count, void* source)
        {
            MemoryStream* s = static_cast<MemoryStream*>(source);
            if (size == 0)
                return 0;
            // Counts whole items, as fread does: with 10 bytes left and items of 4, it copies 8
            // bytes and returns 2. At the end it returns 0. The subtraction cannot wrap because at
            // never exceeds size.
            const size_t n = std::min(count, (s->size - s->at) / size);
            std::memcpy(out, s->bytes + s->at, n * size);
            s->at += n * size;
            return n;
        }

        int StreamSeek(void* source, ogg_int64_t offset, int whence)
        {
            MemoryStream* s = static_cast<MemoryStream*>(source);
            int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->at) : int64_t(s->size);
            const int64_t to = base + offset;
            // Seeking exactly to the end is allowed, and libvorbisfile does so to find the length.
            // A refused seek leaves at unchanged.
            if (to < 0 || to > int64_t(s->size))
                return -1;
            s->at = size_t(to);
            return 0;
        }

        long StreamTell(void* source)
        {
            return long(static_cast<MemoryStream*>(source)->at);
        }

        int16_t ToPcm16(float value)
        {
            const float scaled = value * 32768.0f;
            // Only NaN differs from itself. It would pass through the clamp, and converting it to
            // an integer is undefined.
            if (!(scaled == scaled))
                return 0;
            // Full scale does not fit on the positive side: 1.0 scales to 32768 and is held at
            // 32767, while -1.0 gives exactly -32768.
            return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
        }
    }

    FMOD_RESULT DecodeVorbis(const uint8_t* bytes, size_t size, DecodedPcm& out)
    {
        MemoryStream stream{bytes, size, 0};
        OggVorbis_File file;
        // The close callback is null because the bytes belong to the caller.
        const ov_callbacks callbacks = {StreamRead, StreamSeek, nullptr, StreamTell};
        if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0)
            return FMOD_ERR_FORMAT;
        const vorbis_info* info = ov_info(&file, -1);
        if (info == nullptr || info->channels < 1 || info->channels > 8 || info->rate <= 0 || info->rate > 1000000)
        {
            ov_clear(&file);
            return FMOD_ERR_FORMAT;
        }
        out.channels = info->channels;
        out.frequency = float(info->rate);
        out.samples.clear();
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        // The stated length only sizes the reservation. The loop below goes by what really
        // decodes, and a length over the limit reserves nothing.
        if (total > 0 && uint64_t(total) <= kMaxDecodedFrames)
            out.samples.reserve(size_t(total) * size_t(out.channels));
        FMOD_RESULT result = FMOD_OK;
        int section = 0;
        for (;;)
        {
            float** pcm = nullptr;
            // Yields up to 4096 frames as one float array per channel. The arrays belong to the
            // library and hold only until the next call, so they are interleaved into samples at
            // once.
            const long frames = ov_read_float(&file, &pcm, 4096, &section);
            if (frames == 0)
                break;
            if (frames < 0)
            {
                // A hole in the stream is skipped; a broken one ends the sound here.
                if (frames == OV_HOLE)
                    continue;
                break;
            }
            const vorbis_info* now = ov_info(&file, section);
            if (now == nullptr || now->channels != out.channels)
                break; // a chained stream with another layout ends the sound
            // A block that would pass the limit is dropped whole, and the sound keeps what came
            // before it.
            if (out.samples.size() / size_t(out.channels) + size_t(frames) > kMaxDecodedFrames)
                break;
            try
            {
                for (long f = 0; f < frames; ++f)
                    for (int c = 0; c < out.channels; ++c)
                        out.samples.push_back(ToPcm16(pcm[c][f]));
            }
            catch (const std::bad_alloc&)
            {
                result = FMOD_ERR_MEMORY;
                break;
            }
        }
        ov_clear(&file);
        // Headers with no audio behind them, or audio that is all holes, is no sound.
        if (result == FMOD_OK && out.samples.empty())
            result = FMOD_ERR_FILE_BAD;
        return result;
    }

    FMOD_RESULT DecodeTracker(const uint8_t* bytes, size_t size, DecodedPcm& out)
    {
        if (size < 64)
            return FMOD_ERR_FORMAT;
        xmp_context context = xmp_create_context();
        if (context == nullptr)
            return FMOD_ERR_MEMORY;
        if (xmp_load_module_from_memory(context, bytes, long(size)) != 0)
        {
            xmp_free_context(context);
            return FMOD_ERR_FORMAT;
        }
        constexpr int kRate = 44100;
        FMOD_RESULT result = FMOD_OK;
        // The failure is kept in result instead of returned, so the loop is skipped and the shared
        // cleanup at the end still runs.
        if (xmp_start_player(context, kRate, 0) != 0)
            result = FMOD_ERR_FORMAT;
        xmp_module_info module{};
        xmp_get_module_info(context, &module);
        out.musicChannels = module.mod != nullptr ? module.mod->chn : 0;
        out.channels = 2;
        out.frequency = float(kRate);
        out.samples.clear();
        while (result == FMOD_OK && xmp_play_frame(context) == 0)
        {
            xmp_frame_info info;
            xmp_get_frame_info(context, &info);
            // Many modules repeat without end, so this test is what stops the loop for them. It
            // comes before the copy, leaving out the frame that begins the repeat.
            if (info.loop_count > 0)
                break; // one pass of the song
            // buffer_size is in bytes and covers both channels: 3528 bytes are 1764 samples, or
            // 882 stereo frames. Hence the division by 2 in the limit below.
            const size_t samples = size_t(info.buffer_size) / sizeof(int16_t);
            if ((out.samples.size() + samples) / 2 > kMaxDecodedFrames)
                break;
            const int16_t* pcm = static_cast<const int16_t*>(info.buffer);
            try
            {
                // The buffer is libxmp's own and is reused by the next xmp_play_frame, so it has
                // to be copied now.
                out.samples.insert(out.samples.end(), pcm, pcm + samples);
            }
            catch (const std::bad_alloc&)
            {
                // The loop condition sees this and ends the loop, so cleanup follows as usual.
                result = FMOD_ERR_MEMORY;
            }
        }
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
        return result;
    }
}

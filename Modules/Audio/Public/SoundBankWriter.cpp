/*
 * Serialises sound data into byte arrays: sample banks, WAV files, a small tracker module and Ogg
 * Vorbis streams. Each writer appends after whatever the array already holds, mostly through the
 * little-endian Put helpers. The bank and WAV writers work out their sizes in 64 bits before the
 * first byte goes out, because the formats store them in 32. A stream from EncodeVorbis can go
 * into a bank as the samples of a format 8 entry.
 */
#include "Modules/Audio/Public/SoundBankWriter.h"

#include "Modules/Audio/kit/SoundBankFormat.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    // Zero also means "not raw samples": Vorbis (8) lands there, which is how Valid turns it away.
    uint32_t SampleBytes(int32_t format)
    {
        switch (format)
        {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4:
        case 5: return 4;
        default: return 0;
        }
    }

    // Shifting out the bytes makes the order independent of the host: 0x01020304 is stored as 04
    // 03 02 01.
    void PutU32(dynamic_array<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }

    void PutU16(dynamic_array<uint8_t>& out, uint32_t value)
    {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }

    // The source must not lie inside out, since growing the array may move its storage.
    void PutBytes(dynamic_array<uint8_t>& out, const void* bytes, size_t size)
    {
        const size_t at = out.size();
        out.resize_uninitialized(at + size);
        if (size != 0)
            std::memcpy(out.data() + at, bytes, size);
    }

    bool Valid(const SoundBankSubSound& sound)
    {
        return SampleBytes(sound.format) != 0 && sound.channels >= 1 && sound.channels <= 8 && sound.frequency > 0;
    }

    uint64_t EntryBytes(const SoundBankSubSound& sound)
    {
        if (sound.format == 8)
            return sound.encodedBytes;
        // Widening frames first keeps the product from wrapping: 2^32 frames of 4 bytes in 8
        // channels still need just 37 bits.
        return uint64_t(sound.frames) * SampleBytes(sound.format) * uint32_t(sound.channels);
    }
}

bool WriteSoundBank(const SoundBankSubSound* subSounds, uint32_t count, dynamic_array<uint8_t>& out)
{
    if (count == 0 || count > soundbank::kMaxSubSounds)
        return false;
    // The first pass checks the sub-sounds and adds up the size of the whole bank, so a refusal
    // comes before anything is appended.
    uint64_t offset = soundbank::kHeaderSize + uint64_t(count) * soundbank::kEntrySize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoundBankSubSound& s = subSounds[i];
        // Vorbis needs its own test because it has no fixed sample size; an empty stream is
        // refused.
        const bool vorbis = s.format == 8 && s.encodedBytes != 0 && s.channels >= 1 && s.channels <= 8 && s.frequency > 0;
        if (!vorbis && !Valid(s))
            return false;
        offset += EntryBytes(s);
    }
    if (offset > 0xFFFFFFFFu)
        return false;
    const size_t start = out.size();
    PutBytes(out, soundbank::kMagic, 4);
    PutU32(out, count);
    // Data offsets count from the start of the bank, not of out, so a bank appended after other
    // bytes stays valid by itself.
    uint32_t at = soundbank::kHeaderSize + count * soundbank::kEntrySize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoundBankSubSound& s = subSounds[i];
        const uint32_t size = uint32_t(EntryBytes(s));
        for (uint32_t v : {uint32_t(s.format), uint32_t(s.channels), uint32_t(s.frequency), s.frames, at, size, s.loopStart, s.loopEnd})
            PutU32(out, v);
        at += size;
    }
    // The data follows back to back in table order, without padding, which is what the offsets
    // above assume.
    for (uint32_t i = 0; i < count; ++i)
        PutBytes(out, subSounds[i].samples, size_t(EntryBytes(subSounds[i])));
    // The bytes written are 8 for the header and 32 per entry plus the data; this comparison fails
    // if kHeaderSize or kEntrySize stop agreeing with that.
    return out.size() - start == offset;
}

// For 4 channels the parts are 950 bytes of title and sample headers, 134 of song data, a
// 1024-byte pattern and 64 bytes of sample, 2172 in all.
bool WriteTrackerModule(int32_t channels, dynamic_array<uint8_t>& out)
{
    if (channels < 4 || channels > 9)
        return false;
    const size_t start = out.size();
    // Title, then 31 sample headers: name, length in words (big-endian), fine-tune,
    // volume, loop start and loop length in words.
    out.resize_initialized(start + 20 + 31 * 30, uint8_t(0));
    std::memcpy(out.data() + start, "quarn module", 12);
    // This pointer is used up before the next push_back, which may move the storage. The fields
    // are big-endian words, so small values go into their second byte.
    uint8_t* sample = out.data() + start + 20;
    sample[23] = 32; // 32 words
    sample[25] = 64; // full volume
    sample[29] = 1;  // a loop of one word: none
    out.push_back(1);   // song length
    out.push_back(127); // restart byte
    out.resize_initialized(out.size() + 128, uint8_t(0)); // every order plays pattern 0
    char signature[5] = "M.K.";
    // The signature must be exactly four characters, which a one-digit channel count ensures.
    if (channels != 4)
        std::snprintf(signature, sizeof(signature), "%dCHN", int(channels));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(signature[i]));
    // 64 rows of a note per channel: sample 1 at period 428 on row 0 of channel 0.
    const size_t pattern = out.size();
    out.resize_initialized(pattern + size_t(64) * size_t(channels) * 4, uint8_t(0));
    constexpr int kPeriod = 428;
    // A note takes four bytes: 428 is 0x1AC, giving 01 and AC, and the high half of the third byte
    // holds the low bits of the sample number.
    out[pattern] = uint8_t(kPeriod >> 8);
    out[pattern + 1] = uint8_t(kPeriod & 0xFF);
    out[pattern + 2] = 1 << 4;
    // Signed 8-bit samples, 32 at +96 and 32 at -96: the 64 bytes that the 32-word length in the
    // header promises.
    for (int i = 0; i < 64; ++i)
        out.push_back(i < 32 ? 0x60 : 0xA0);
    return true;
}

bool WriteWav(const SoundBankSubSound& sound, dynamic_array<uint8_t>& out)
{
    if (!Valid(sound))
        return false;
    const uint32_t sampleBytes = SampleBytes(sound.format);
    const uint64_t dataBytes = uint64_t(sound.frames) * sampleBytes * uint32_t(sound.channels);
    // The RIFF size field counts the data plus 36 bytes: 4 for the form type, 24 for the format
    // chunk and 8 for the data chunk's header.
    if (dataBytes > 0xFFFFFFFFu - 36)
        return false;
    PutBytes(out, "RIFF", 4);
    PutU32(out, uint32_t(36 + dataBytes));
    PutBytes(out, "WAVEfmt ", 8);
    PutU32(out, 16);
    // Format tag 3 marks IEEE float samples, 1 integer PCM.
    PutU16(out, sound.format == 5 ? 3 : 1);
    PutU16(out, uint32_t(sound.channels));
    PutU32(out, uint32_t(sound.frequency));
    PutU32(out, uint32_t(sound.frequency) * sampleBytes * uint32_t(sound.channels));
    PutU16(out, sampleBytes * uint32_t(sound.channels));
    PutU16(out, sampleBytes * 8);
    PutBytes(out, "data", 4);
    PutU32(out, uint32_t(dataBytes));
    const size_t at = out.size();
    PutBytes(out, sound.samples, size_t(dataBytes));
    // WAV keeps 8-bit samples unsigned.
    if (sound.format == 1)
    {
        // Flipping the top bit adds 128: silence goes from 0x00 to 0x80 and -128 becomes 0.
        // Starting at the data leaves the header and earlier contents alone.
        for (size_t i = at; i < out.size(); ++i)
            out[i] = uint8_t(out[i] ^ 0x80);
    }
    return true;
}

bool EncodeVorbis(const float* samples, uint32_t frames, int32_t channels, int32_t frequency, float quality, dynamic_array<uint8_t>& out)
{
    if (channels < 1 || channels > 8 || frequency <= 0)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, frequency, quality) != 0)
    {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x51534231); // any serial number: one stream per file
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing puts the three headers out at once, so the audio packets start on a fresh page as
    // Ogg Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        PutBytes(out, page.header, size_t(page.header_len));
        PutBytes(out, page.body, size_t(page.body_len));
    }
    constexpr uint32_t kChunk = 1024;
    uint32_t done = 0;
    bool finished = false;
    while (!finished)
    {
        // 2500 frames go in as 1024, 1024 and 452; the next turn finds n at 0, which tells the
        // encoder that the input has ended.
        const uint32_t n = frames - done < kChunk ? frames - done : kChunk;
        if (n == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            // The encoder takes one plane per channel, so the interleaved samples are split here.
            for (uint32_t f = 0; f < n; ++f)
                for (int32_t c = 0; c < channels; ++c)
                    buffer[c][f] = samples[size_t(done + f) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        // A chunk may complete no block or several, so each stage is drained before more input
        // goes in. Page bytes are copied at once because the page points into the stream's own
        // memory.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    PutBytes(out, page.header, size_t(page.header_len));
                    PutBytes(out, page.body, size_t(page.body_len));
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
        // Ends the loop after the closing turn even if no page carried the end-of-stream mark.
        if (n == 0)
            finished = true;
    }
    // The block goes before the analysis state it belongs to, and the info last, because that
    // state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

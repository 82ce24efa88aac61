#include "Modules/Audio/Public/SoundBankWriter.h"

#include "Modules/Audio/kit/SoundBankFormat.h"

#include <cstring>

namespace
{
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
}

bool WriteSoundBank(const SoundBankSubSound* subSounds, uint32_t count, dynamic_array<uint8_t>& out)
{
    if (count == 0 || count > soundbank::kMaxSubSounds)
        return false;
    uint64_t offset = soundbank::kHeaderSize + uint64_t(count) * soundbank::kEntrySize;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!Valid(subSounds[i]))
            return false;
        offset += uint64_t(subSounds[i].frames) * SampleBytes(subSounds[i].format) * uint32_t(subSounds[i].channels);
    }
    if (offset > 0xFFFFFFFFu)
        return false;
    const size_t start = out.size();
    PutBytes(out, soundbank::kMagic, 4);
    PutU32(out, count);
    uint32_t at = soundbank::kHeaderSize + count * soundbank::kEntrySize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoundBankSubSound& s = subSounds[i];
        const uint32_t size = s.frames * SampleBytes(s.format) * uint32_t(s.channels);
        for (uint32_t v : {uint32_t(s.format), uint32_t(s.channels), uint32_t(s.frequency), s.frames, at, size, s.loopStart, s.loopEnd})
            PutU32(out, v);
        at += size;
    }
    for (uint32_t i = 0; i < count; ++i)
        PutBytes(out, subSounds[i].samples, size_t(subSounds[i].frames) * SampleBytes(subSounds[i].format) * size_t(subSounds[i].channels));
    return out.size() - start == offset;
}

bool WriteWav(const SoundBankSubSound& sound, dynamic_array<uint8_t>& out)
{
    if (!Valid(sound))
        return false;
    const uint32_t sampleBytes = SampleBytes(sound.format);
    const uint64_t dataBytes = uint64_t(sound.frames) * sampleBytes * uint32_t(sound.channels);
    if (dataBytes > 0xFFFFFFFFu - 36)
        return false;
    PutBytes(out, "RIFF", 4);
    PutU32(out, uint32_t(36 + dataBytes));
    PutBytes(out, "WAVEfmt ", 8);
    PutU32(out, 16);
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
        for (size_t i = at; i < out.size(); ++i)
            out[i] = uint8_t(out[i] ^ 0x80);
    }
    return true;
}

#pragma once

#include <cstdint>

// The project's sound bank: a container of sub-sounds, the sound type 8 of the audio
// kit. Little-endian:
//   header  "QSB1", uint32 sub-sound count
//   entries one per sub-sound, SoundBankEntry as below
//   data    each entry's bytes at its offset (from the start of the bank)
// PCM entries hold frames × channels samples of their format, interleaved; a Vorbis
// entry (format 8) holds an Ogg Vorbis stream.
namespace soundbank
{
    constexpr char kMagic[4] = {'Q', 'S', 'B', '1'};
    constexpr uint32_t kHeaderSize = 8;
    constexpr uint32_t kEntrySize = 32;
    constexpr uint32_t kMaxSubSounds = 65536;

    struct Entry
    {
        uint32_t format;    // FMOD_SOUND_FORMAT: 1 PCM8 (signed), 2 PCM16, 3 PCM24, 4 PCM32, 5 float, 8 Vorbis
        uint32_t channels;  // 1 to 8
        uint32_t frequency; // frames per second
        uint32_t frames;
        uint32_t offset;
        uint32_t size;
        uint32_t loopStart;
        uint32_t loopEnd;   // inclusive; 0 means the last frame
    };
}

#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Writes the project's sound files: the sound bank the clips keep their samples in
// (Modules/Audio/kit/SoundBankFormat.h) and plain WAV files.
struct SoundBankSubSound
{
    int32_t format;     // FMOD_SOUND_FORMAT of the samples: 1 PCM8 (signed), 2 PCM16, 3 PCM24, 4 PCM32, 5 float
    int32_t channels;
    int32_t frequency;
    const void* samples; // frames × channels samples of the format, interleaved
    uint32_t frames;
    uint32_t loopStart;
    uint32_t loopEnd;   // inclusive; 0 for the last frame
};

// Appends a bank of the sub-sounds to out; false (out unchanged) for a format other
// than the PCM ones or a channel count outside 1 to 8.
bool WriteSoundBank(const SoundBankSubSound* subSounds, uint32_t count, dynamic_array<uint8_t>& out);
// Appends a RIFF WAVE file of one sound (PCM or float) to out.
bool WriteWav(const SoundBankSubSound& sound, dynamic_array<uint8_t>& out);

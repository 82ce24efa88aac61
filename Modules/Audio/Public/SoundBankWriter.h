#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Writes the project's sound files: the sound bank the clips keep their samples in
// (Modules/Audio/kit/SoundBankFormat.h) and plain WAV files.
struct SoundBankSubSound
{
    int32_t format;     // FMOD_SOUND_FORMAT of the samples: 1 PCM8 (signed), 2 PCM16, 3 PCM24, 4 PCM32, 5 float, 8 Vorbis
    int32_t channels;
    int32_t frequency;
    const void* samples; // frames × channels samples of the format, interleaved (Vorbis: the stream)
    uint32_t frames;
    uint32_t loopStart;
    uint32_t loopEnd;   // inclusive; 0 for the last frame
    uint32_t encodedBytes = 0; // Vorbis: the stream's size
};

// Appends a bank of the sub-sounds to out; false (out unchanged) for another format
// or a channel count outside 1 to 8.
bool WriteSoundBank(const SoundBankSubSound* subSounds, uint32_t count, dynamic_array<uint8_t>& out);
// Appends a RIFF WAVE file of one sound (PCM or float) to out.
bool WriteWav(const SoundBankSubSound& sound, dynamic_array<uint8_t>& out);

// Appends a one-pattern tracker module of 4 to 9 channels (signature "M.K." for 4,
// "<n>CHN" above) whose one sample, a short square wave, is struck on the first row
// of channel 0; false (out unchanged) for another channel count.
bool WriteTrackerModule(int32_t channels, dynamic_array<uint8_t>& out);

// Encodes interleaved float samples as an Ogg Vorbis stream (libvorbisenc, variable
// bit rate at the quality, -0.1 to 1) appended to out; a bank keeps such a stream as
// a sub-sound of format 8.
bool EncodeVorbis(const float* samples, uint32_t frames, int32_t channels, int32_t frequency, float quality, dynamic_array<uint8_t>& out);

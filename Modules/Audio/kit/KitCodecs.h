#pragma once

// The audio kit's decoders of compressed formats (KitCodecs.cpp); only the kit's
// sources include this header.

#include "Modules/Audio/kit/KitInternal.h"

namespace audiokit
{
    struct DecodedPcm
    {
        int channels = 0;
        float frequency = 0.0f;
        int musicChannels = 0; // a tracker module's own channel count
        Vector<int16_t, FMOD_MEMORY_SAMPLEDATA> samples; // interleaved
    };

    // Ogg Vorbis bytes to 16-bit PCM; FMOD_ERR_FORMAT for anything else, and
    // FMOD_ERR_FILE_BAD for a stream of which no sample frame decodes.
    FMOD_RESULT DecodeVorbis(const uint8_t* bytes, size_t size, DecodedPcm& out);
    // A tracker module (any format libxmp reads), one pass of its song, to 16-bit
    // stereo PCM at 44100 Hz; FMOD_ERR_FORMAT for anything else.
    FMOD_RESULT DecodeTracker(const uint8_t* bytes, size_t size, DecodedPcm& out);
}

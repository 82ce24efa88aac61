#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a movie's Theora chroma planes are subsampled: halved both ways, across only, or
// not at all.
enum class OggChromaLayout
{
    k420,
    k422,
    k444,
};

// Writes small Ogg movies: Theora pictures through libtheora's encoder and a Vorbis
// tone through libvorbisenc, interleaved by time. For the movie textures' tests and
// the movie fuzzer's seeds.
struct OggMovieWriterOptions
{
    // Picture size (0 x 0: no Theora stream). The coded frame is rounded up to 16.
    int32_t width = 32;
    int32_t height = 24;
    int32_t frameRate = 30;
    int32_t frameCount = 30;
    // The encoder's target bit rate (0: constant quality), stated in the header.
    int32_t videoBitrate = 0;
    OggChromaLayout chromaLayout = OggChromaLayout::k420;
    // Fills a frame's planes (packed: strides width and the chroma planes' width, which
    // is (width + 1) / 2 unless 4:4:4), top row first. Default: mid grey.
    std::function<void(int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr)> fillFrame;
    // Comments of the Theora stream ("KEY=value").
    std::vector<std::string> videoComments;
    // A second Theora stream of the same size after the first, filled by this.
    std::function<void(int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr)> fillSecondStream;

    // Vorbis channels (0: no Vorbis stream), rate and length.
    int32_t audioChannels = 2;
    int32_t audioSampleRate = 48000;
    double audioSeconds = 1.0;
    // A sine of this frequency at half scale (0: silence).
    double toneHz = 440.0;
    std::vector<std::string> audioComments;
};

// The movie's bytes; empty when an encoder refuses the options.
std::vector<uint8_t> WriteOggMovie(const OggMovieWriterOptions& options);

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes small WebM clips: the project's own EBML writer around libvpx's VP8 encoder
// and libvorbisenc. For the sample game's clips, the fixtures of the tests and the
// fuzzers' seeds. Clusters start at key frames (one a second unless set otherwise),
// each with a cue point.
struct WebMWriterAudioTrack
{
    // "A_VORBIS" encodes a tone; any other codec id writes the track's head only.
    std::string codecId = "A_VORBIS";
    int32_t channels = 2;
    int32_t sampleRate = 48000;
    // A sine of this frequency for the clip's length (0: silence).
    double toneHz = 440.0;
    std::string language;
    // A comment of this many bytes in the comment header (a long header is laced in
    // several size bytes).
    int32_t commentBytes = 0;
    // Written in place of the encoded headers when not empty.
    std::vector<uint8_t> codecPrivateOverride;
};

struct WebMWriterOptions
{
    // No video track at all (an audio-only file).
    bool writeVideo = true;
    int32_t width = 64;
    int32_t height = 48;
    double frameRate = 30.0;
    int32_t frameCount = 30;
    // The codec id written for the VP8 stream ("V_VP9" writes a misnamed one).
    std::string videoCodecId = "V_VP8";
    // Fills a frame's 4:2:0 planes (packed: strides width and (width + 1) / 2), top
    // row first. Default: mid grey.
    std::function<void(int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr)> fillFrame;
    // With a fill: a second VP8 stream of these alpha values in each block's
    // BlockAdditional data (alpha mode 1).
    std::function<void(int32_t frame, uint8_t* alpha)> fillAlpha;
    std::vector<WebMWriterAudioTrack> audioTracks;
    // Which timing the file states: the track's FrameRate, its DefaultDuration, the
    // segment's Duration. Block times always follow the frame rate.
    bool writeTrackFrameRate = false;
    bool writeDefaultDuration = true;
    bool writeDuration = true;
    bool writeCues = true;
    // Every block time is written as 0 (a file whose frames share one time).
    bool zeroBlockTimes = false;
    int32_t keyFrameInterval = 30;
    // Highest quantizer of the encoder (low: pictures close to their source).
    int32_t maxQuantizer = 4;
    // The segment's Duration in seconds; negative: frame count / frame rate.
    double durationSeconds = -1.0;
    // The size the track states (0: the encoded size).
    int32_t trackWidth = 0;
    int32_t trackHeight = 0;
    // The display size the track states (0: none written).
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
};

// False when an encoder refused its settings.
bool WriteWebMClip(const WebMWriterOptions& options, std::vector<uint8_t>& bytes);

// Fills one solid colour given as Y, Cb, Cr.
std::function<void(int32_t, uint8_t*, uint8_t*, uint8_t*)> SolidWebMFrames(int32_t width, int32_t height, uint8_t y, uint8_t cb, uint8_t cr);

#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VideoAudioFeed;

// One audio track of a playback as its output sees it: the feed of the AudioSource it
// plays through (null when not routed), its channel count, and whether the source is
// active.
struct VideoAudioTrackOutput
{
    VideoAudioFeed* feed = nullptr;
    uint16_t channels = 0;
    bool sourceActive = false;
};

// Writes the sample frames that travel with a video frame into the track's ring: a
// ring too full keeps what fits (whole frames, never straddling its end) and logs
// "VideoPlayback audio buffer overflow.  %u sample frames discarded." with the frames
// left out. Answers whether the track's source is active (false: nothing written,
// also for a track out of range, without a feed or with a detached one).
bool WriteVideoAudioSamples(dynamic_array<VideoAudioTrackOutput>& outputs, uint32_t track, const float* samples, uint32_t sampleFrames);

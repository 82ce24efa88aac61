/*
 * Passes a track's samples to its audio feed when the source is active and the feed is attached.
 */
#include "Modules/video/playback/VideoAudioOutput.h"

#include "Modules/Audio/Public/VideoAudioFeed.h"

bool WriteVideoAudioSamples(dynamic_array<VideoAudioTrackOutput>& outputs, uint32_t track, const float* samples, uint32_t sampleFrames)
{
    const uint16_t index = uint16_t(track);
    if (index >= outputs.size())
        return false;
    const VideoAudioTrackOutput& output = outputs[index];
    if (!output.sourceActive || output.feed == nullptr || output.feed->IsDetached())
        return false;
    // The source is known to be active here, so an empty write answers true without touching the
    // feed.
    if (sampleFrames == 0 || output.channels == 0)
        return output.sourceActive;
    // The feed logs the frames that did not fit.
    output.feed->WriteSamples(samples, sampleFrames);
    return output.sourceActive;
}

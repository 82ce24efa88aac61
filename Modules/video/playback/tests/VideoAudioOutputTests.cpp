/*
 * Checks how audio frames get from WriteVideoAudioSamples through a track's feed into its ring
 * buffer. One test drives the ring alone; the others fill an array of track outputs, write by
 * track index and compare the ring's byte count with what should have arrived.
 */
#include "Modules/video/playback/VideoAudioOutput.h"

#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "VideoTestSupport.h"

#include <vector>

TEST(VideoAudioRing, AWriteAcrossTheEndContinuesAtTheStart)
{
    // Stereo frames in 4096 bytes, both positions at 4088: one frame before the end.
    SampleRingBuffer ring(4096, 8);
    // 511 frames of 8 bytes bring both positions to 4088, so the four frames written next split: 8
    // bytes at the end, 24 at the start.
    std::vector<float> filler(511 * 2, 0.0f);
    ASSERT_EQ(ring.Write(filler.data(), 511), 511u);
    ASSERT_EQ(ring.Read(filler.data(), 511), 511u);
    const float frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ring.Write(frames, 4), 4u);
    EXPECT_EQ(ring.BufferedBytes(), 32u);
    float out[8] = {};
    EXPECT_EQ(ring.Read(out, 4), 4u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], frames[i]);
}

class VideoAudioOutputTest : public VideoTest
{
};

TEST_F(VideoAudioOutputTest, AFullRingDropsWhatDoesNotFitAndSaysHowMuch)
{
    // Six channels (24-byte frames) in a 64-byte ring.
    VideoAudioFeed feed(6, 2, 0);
    // 64 is no multiple of 24: two frames take 48 bytes and leave 16, which the third write relies
    // on.
    ASSERT_EQ(feed.GetRing().GetCapacity(), 64u);
    dynamic_array<VideoAudioTrackOutput> outputs(kMemVideo);
    outputs.resize_initialized(1, VideoAudioTrackOutput());
    outputs[0].feed = &feed;
    outputs[0].channels = 6;
    outputs[0].sourceActive = true;
    const float frame[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(WriteVideoAudioSamples(outputs, 0, frame, 1));
    EXPECT_TRUE(WriteVideoAudioSamples(outputs, 0, frame, 1));
    EXPECT_EQ(feed.GetRing().BufferedBytes(), 48u);
    EXPECT_TRUE(TakeLog().empty());
    // The third: 16 bytes to the end hold no frame; the writer steps past them and
    // finds no room after.
    EXPECT_TRUE(WriteVideoAudioSamples(outputs, 0, frame, 1));
    // The 16 skipped bytes count as buffered, so the ring reads full (48 + 16) with only two
    // frames in it.
    EXPECT_EQ(feed.GetRing().BufferedBytes(), 64u);
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "VideoPlayback audio buffer overflow.  1 sample frames discarded.");
}

TEST_F(VideoAudioOutputTest, InactiveOrMissingTracksTakeNothing)
{
    VideoAudioFeed feed(2, 48000, 0);
    dynamic_array<VideoAudioTrackOutput> outputs(kMemVideo);
    outputs.resize_initialized(2, VideoAudioTrackOutput());
    outputs[0].feed = &feed;
    outputs[0].channels = 2;
    outputs[0].sourceActive = false;
    // Track 1 is active but gets no feed, and index 2 below lies past the array.
    outputs[1].channels = 2;
    outputs[1].sourceActive = true;
    const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(WriteVideoAudioSamples(outputs, 0, frames, 2));
    EXPECT_FALSE(WriteVideoAudioSamples(outputs, 1, frames, 2));
    EXPECT_FALSE(WriteVideoAudioSamples(outputs, 2, frames, 2));
    // The track index is taken as 16 bits.
    outputs[0].sourceActive = true;
    // 0x10000 cut to 16 bits is 0, so this lands in track 0: 2 frames of 2 floats are 16 bytes.
    EXPECT_TRUE(WriteVideoAudioSamples(outputs, 0x10000, frames, 2));
    EXPECT_EQ(feed.GetRing().BufferedBytes(), 16u);
    EXPECT_TRUE(WriteVideoAudioSamples(outputs, 0, frames, 0));
    EXPECT_EQ(feed.GetRing().BufferedBytes(), 16u);
}

/*
 * Fills media info records through their setters and reads them back through the getters, with no
 * clip opened. The cases go from the unset state, through growing and shrinking the audio track
 * list, to carrying values into another object. Copying and cloning both take over the size, rates
 * and tracks, but the media format belongs to the object's class: a plain record copied from a
 * WebM one stays undetermined, while a clone is again a WebM one.
 */
#include "Modules/video/playback/VideoMediaInfo.h"

#include "Runtime/memory/Allocation.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

TEST(VideoMediaInfo, SetSizeMakesTheDisplayRectangleThePicture)
{
    VideoMediaInfoRecord info;
    int32_t x, y, width, height;
    info.GetDisplayRect(x, y, width, height);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(height, -1);
    info.SetSize(640, 360);
    info.GetDisplayRect(x, y, width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(info.GetMediaFormat(), kVideoMediaFormatUndetermined);
}

TEST(VideoMediaInfo, ShrinkingTheTracksForgetsTheDroppedOnes)
{
    VideoMediaInfoRecord info;
    // The track records are video memory.
    EXPECT_GE(CountLabelAllocations(kMemVideo, [&] { info.SetAudioTrackCount(3); }), 1u);
    for (uint16_t track = 0; track < 3; ++track)
    {
        // Channel counts become 1, 2 and 3, so no used track holds the 0 that a missing track
        // reads as.
        info.SetAudioChannelCount(track, uint16_t(track + 1));
        info.SetAudioSampleRate(track, 44100u + track);
        info.SetAudioLanguage(track, EngineString(track == 2 ? "fra" : "eng"));
    }
    EXPECT_EQ(info.GetAudioLanguage(2), "fra");
    info.SetAudioTrackCount(1);
    EXPECT_EQ(info.GetAudioTrackCount(), 1);
    EXPECT_EQ(info.GetAudioChannelCount(2), 0);
    EXPECT_EQ(info.GetAudioSampleRate(2), 0u);
    EXPECT_EQ(info.GetAudioLanguage(2), "");
    // Out-of-range setters change nothing; growing again gives empty tracks.
    info.SetAudioChannelCount(5, 9);
    info.SetAudioTrackCount(2);
    // Track 0 keeps its 1 channel through both resizes. Track 1 had 2 channels and "eng" before
    // the shrink, so 0 and "" show that growing does not bring old values back.
    EXPECT_EQ(info.GetAudioChannelCount(0), 1);
    EXPECT_EQ(info.GetAudioChannelCount(1), 0);
    EXPECT_EQ(info.GetAudioLanguage(1), "");
}

TEST(VideoMediaInfo, CopyAndCloneKeepTheFormatOfTheirClass)
{
    WebMMediaInfo source;
    source.SetSize(320, 240);
    source.SetFrameRate(29.97f);
    source.SetFrameCount(300);
    source.SetPixelAspect(4, 3);
    source.SetAlphaLayout(kVideoAlphaSplit);
    source.SetSplitAlpha(0);
    source.SetValueA(7);
    source.SetValueD(9);
    source.SetAudioTrackCount(1);
    source.SetAudioChannelCount(0, 2);
    source.SetAudioLanguage(0, EngineString("deu"));
    EXPECT_EQ(source.GetMediaFormat(), kVideoMediaFormatWebM);
    EXPECT_TRUE(source.HasAlpha());

    VideoMediaInfoRecord copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetMediaFormat(), kVideoMediaFormatUndetermined);
    int32_t width;
    uint32_t height;
    copy.GetSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240u);
    EXPECT_FLOAT_EQ(copy.GetFrameRate(), 29.97f);
    EXPECT_EQ(copy.GetFrameCount(), 300u);
    EXPECT_EQ(copy.GetAlphaLayout(), kVideoAlphaSplit);
    EXPECT_EQ(copy.GetSplitAlpha(), 0);
    EXPECT_EQ(copy.GetValueA(), 7);
    EXPECT_EQ(copy.GetValueD(), 9);
    EXPECT_EQ(copy.GetAudioLanguage(0), "deu");

    VideoMediaInfo* clone = source.Clone(kMemVideo);
    EXPECT_EQ(clone->GetMediaFormat(), kVideoMediaFormatWebM);
    EXPECT_EQ(clone->GetAudioChannelCount(0), 2);
    // The caller owns the clone and deletes it under the label it was cloned with.
    QuarnDelete(clone, kMemVideo);
}

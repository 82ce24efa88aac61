#include "Modules/video/playback/VideoMediaMemoryOutput.h"

#include "Modules/video/playback/VideoDecodePasses.h"
#include "Modules/video/playback/WebMMediaSource.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/RenderTexture.h"
#include "VideoTestSupport.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
class TestHost : public VideoOutputHost
{
public:
    double GetDuration() const override { return duration; }
    double GetPlaybackSpeed() const override { return speed; }
    double GetFrameRate() const override { return rate; }
    int64_t GetFrameCount() const override { return frames; }
    bool IsLooping() const override { return looping; }
    bool IsPlaying() const override { return playing; }
    void SeekToTimeKeepPaused(double seconds) override { seeks.push_back(seconds); }
    uint16_t GetAudioTrackCount() const override { return tracks; }
    bool IsAudioTrackEnabled(uint16_t track) const override { return track == 0; }

    double duration = 10.0;
    double speed = 1.0;
    double rate = 30.0;
    int64_t frames = 300;
    bool looping = false;
    bool playing = true;
    uint16_t tracks = 0;
    std::vector<double> seeks;
};

// Marks frames of the list ready at the times, in list order (negative: left free).
void MakeReady(VideoFrameList& list, const std::vector<double>& times)
{
    std::vector<VideoFrame*> frames = list.Snapshot();
    for (size_t i = 0; i < times.size() && i < frames.size(); ++i)
    {
        if (times[i] < 0.0)
            continue;
        VideoFrame* frame = list.AcquireFree();
        frame->time = times[i];
        frame->index = int64_t(i);
        list.Finish(frame, true);
    }
}

class VideoMemoryOutputTest : public VideoTest
{
};
} // namespace

TEST(VideoFrameList, SelectionTable)
{
    struct Case
    {
        std::vector<double> ready;
        double time;
        double period;
        int32_t chosen;
    };
    const Case cases[] = {
        // The latest frame not after the time.
        {{0.0, 0.1, 0.2, 0.3}, 0.25, 10.0, 2},
        // Exactly on a timestamp (the caller adds 1 % of a frame).
        {{0.0, 0.1, 0.2}, 0.1 + 0.0003, 10.0, 1},
        // Nothing at or before the time.
        {{0.5, 0.6}, 0.2, 10.0, -1},
        // Wrapped around the loop point: 9.9 s then 0.0 s, at 0.02 s the 0.0 s frame.
        {{9.9, 0.0}, 0.02, 10.0, 1},
        {{9.9, 0.0}, 9.95, 10.0, 0},
        // More than half a period back does not count.
        {{0.0}, 6.0, 10.0, -1},
    };
    for (const Case& test : cases)
    {
        VideoFrameList list;
        list.Fill(uint32_t(test.ready.size()), 2, 2);
        MakeReady(list, test.ready);
        const std::vector<VideoFrame*> frames = list.Snapshot();
        VideoFrame* chosen = list.SelectFrameForTime(test.time, test.period);
        EXPECT_EQ(chosen, test.chosen < 0 ? nullptr : frames[size_t(test.chosen)]) << test.time;
    }
}

TEST(VideoFrameList, AFreeFrameIsNeitherInUseNorReady)
{
    VideoFrameList list;
    list.Fill(3, 2, 2);
    const std::vector<VideoFrame*> frames = list.Snapshot();
    MakeReady(list, {0.0});
    // The ready frame 0 has not been shown: the next frame taken is 1.
    EXPECT_EQ(list.AcquireFree(), frames[1]);
    EXPECT_EQ(list.AcquireFree(), frames[2]);
    EXPECT_EQ(list.AcquireFree(), nullptr);
    EXPECT_EQ(list.ReadyCount(), 1u);
}

TEST(VideoFrameList, ReleasingTheThirdMovesTheFirstThreeBehind)
{
    VideoFrameList list;
    list.Fill(5, 2, 2);
    const std::vector<VideoFrame*> before = list.Snapshot();
    MakeReady(list, {0.0, 0.1, 0.2, 0.3, 0.4});
    list.ReleaseThrough(before[2]);
    const std::vector<VideoFrame*> after = list.Snapshot();
    EXPECT_EQ(after, (std::vector<VideoFrame*>{before[3], before[4], before[0], before[1], before[2]}));
    EXPECT_EQ(list.ReadyCount(), 2u);
    EXPECT_FALSE(before[2]->ready);
}

// The pool is its frames linked through themselves: making, filling, cycling and
// emptying it allocates nothing through plain new but the frames' pictures (one each).
TEST(VideoFrameList, ThePoolAllocatesNothingButItsFramesAndPictures)
{
    std::optional<VideoFrameList> list;
    EXPECT_EQ(CountLabelAllocations(kMemNewDelete, [&] {
        list.emplace();
        list->Fill(80, 2, 2);
    }), 80u);
    ASSERT_EQ(list->GetCount(), 80u);
    std::vector<double> times(80);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = double(i) / 30.0;
    MakeReady(*list, times);
    const std::vector<VideoFrame*> frames = list->Snapshot();
    EXPECT_EQ(CountLabelAllocations(kMemNewDelete, [&] {
        list->ReleaseThrough(frames[79]);
        list->Clear();
        list.reset();
    }), 0u);
}

TEST_F(VideoMemoryOutputTest, PoolLevelsLateFramesAndSkips)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 60;
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(WriteClip("pool.webm", options).c_str(), 'r', nullptr));
    VideoMediaMemoryOutput output(source, 4);
    EXPECT_EQ(output.GetFrames().GetCount(), 4u);
    EXPECT_TRUE(output.NeedsFrames());
    EXPECT_FALSE(output.HasEnoughFrames());
    TestHost host;
    host.duration = 2.0;
    host.frames = 60;
    int64_t index = -1;
    ASSERT_TRUE(output.DecodeNextFrame(host, &index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(output.HasEnoughFrames());
    ASSERT_TRUE(output.DecodeNextFrame(host, &index));
    EXPECT_TRUE(output.HasEnoughFrames());
    EXPECT_TRUE(output.NeedsFrames());
    ASSERT_TRUE(output.DecodeNextFrame(host, &index));
    ASSERT_TRUE(output.DecodeNextFrame(host, &index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(output.NeedsFrames());
    // The pool is full of frames not yet shown.
    EXPECT_FALSE(output.DecodeNextFrame(host, &index));
    double first = 0.0;
    ASSERT_TRUE(output.GetFirstReadyTime(first));
    EXPECT_EQ(first, 0.0);

    // On time: the frame; showing it returns it (and those before) to the pool.
    VideoFrame* frame = nullptr;
    ASSERT_TRUE(output.GetFrameForTime(host, frame, 1.0 / 30.0));
    EXPECT_EQ(frame->index, 1);
    int64_t shown = -1;
    EXPECT_TRUE(output.PresentVideoFrame(nullptr, frame, host, &shown));
    EXPECT_EQ(output.GetReadyFrameCount(), 2u);
    EXPECT_TRUE(host.seeks.empty());
    // Far behind the last frame (more than five frames late): a seek twenty frames on.
    EXPECT_FALSE(output.GetFrameForTime(host, frame, 0.5));
    ASSERT_EQ(host.seeks.size(), 1u);
    EXPECT_NEAR(host.seeks[0], 0.5 + 20.0 / 30.0, 1e-9);
    // At the last frame nothing is skipped; a non-looping seek stops at the duration.
    EXPECT_FALSE(VideoMediaMemoryOutput::SkipAhead(host, 59, 1.99, 1.0 / 30.0));
    EXPECT_TRUE(VideoMediaMemoryOutput::SkipAhead(host, 50, 1.9, 1.0 / 30.0));
    EXPECT_EQ(host.seeks.back(), 2.0);
    host.looping = true;
    EXPECT_TRUE(VideoMediaMemoryOutput::SkipAhead(host, 50, 1.9, 1.0 / 30.0));
    EXPECT_NEAR(host.seeks.back(), std::fmod(1.9 + 20.0 / 30.0, 2.0), 1e-9);
}

TEST_F(VideoMemoryOutputTest, FramesCarryTheSoundOfTheirEnabledTracks)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    options.audioTracks.resize(2);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(WriteClip("sound.webm", options).c_str(), 'r', nullptr));
    VideoMediaMemoryOutput output(source, 8);
    TestHost host;
    host.tracks = 2;
    size_t samples = 0;
    // The first frame's sample buffer of its one enabled track is made then.
    EXPECT_GE(CountLabelAllocations(kMemDynamicArray, [&] { ASSERT_TRUE(output.DecodeNextFrame(host, nullptr)); }), 1u);
    for (int32_t i = 1; i < 8; ++i)
        ASSERT_TRUE(output.DecodeNextFrame(host, nullptr));
    for (VideoFrame* frame : output.GetFrames().Snapshot())
    {
        const dynamic_array<float>* first = output.GetFrameAudio(frame, 0);
        ASSERT_NE(first, nullptr);
        samples += first->size();
        EXPECT_EQ(output.GetFrameAudio(frame, 1), nullptr);
        EXPECT_EQ(output.GetFrameAudio(frame, 2), nullptr);
    }
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(output.GetFrameAudio(nullptr, 0), nullptr);
    // A paused host keeps the shown frame in the pool.
    host.playing = false;
    VideoFrame* frame = output.GetFrames().FirstReady();
    EXPECT_TRUE(output.PresentVideoFrame(nullptr, frame, host, nullptr));
    EXPECT_EQ(output.GetReadyFrameCount(), 8u);
}

namespace
{
// A source that presents its frames itself: its answers are set by the test, and it
// counts what it is asked.
class DirectSource : public WebMMediaSource
{
public:
    bool SupportsDirectOutput() const override { return true; }
    bool HasEnoughFrames() override { return enough; }
    bool IsReady() override { return ready; }
    bool NeedsFrames() override { return needs; }
    uint32_t GetReadyFrameCount() override { return readyCount; }
    bool DecodeNextFrame(int64_t* decodedIndex) override
    {
        ++decodes;
        if (decodedIndex != nullptr)
            *decodedIndex = next;
        return false;
    }
    bool PresentVideoFrame(Texture*, int64_t* shownIndex, VideoOutputHost&) override
    {
        ++presents;
        if (shownIndex != nullptr)
            *shownIndex = next;
        return presentResult;
    }
    bool GetNextFrame(int64_t& frame) override
    {
        if (next < 0)
            return false;
        frame = next;
        return true;
    }
    bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) override
    {
        askedTrack = track;
        askedSize = samples.size();
        for (float& value : samples)
            value = 0.5f;
        return true;
    }

    bool enough = true;
    bool ready = false;
    bool needs = true;
    uint32_t readyCount = 3;
    int64_t next = -1;
    bool presentResult = true;
    int decodes = 0;
    int presents = 0;
    uint16_t askedTrack = 99;
    size_t askedSize = 0;
};
} // namespace

// Everything goes to the media: its pool levels, its decode (reported done even when it
// fails), its presentation (not while a loop restart is pending), its next frame's time,
// and its sound, taken only when no frame is named.
TEST_F(VideoMemoryOutputTest, TheForwardingOutputAsksTheMedia)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    DirectSource media;
    ASSERT_TRUE(media.Open(WriteClip("direct.webm", options).c_str(), 'r', nullptr));
    media.GetInfo().SetAudioTrackCount(1);
    media.GetInfo().SetAudioChannelCount(0, 2);
    VideoForwardingOutput output(media);
    TestHost host;
    EXPECT_TRUE(output.HasEnoughFrames());
    EXPECT_FALSE(output.IsReady());
    EXPECT_TRUE(output.NeedsFrames());
    EXPECT_EQ(output.GetReadyFrameCount(), 3u);
    EXPECT_FALSE(output.CanPresent());
    EXPECT_EQ(output.GetStatus(), 0);

    int64_t index = -7;
    media.next = 4;
    EXPECT_TRUE(output.DecodeNextFrame(host, &index));
    EXPECT_EQ(media.decodes, 1);
    EXPECT_EQ(index, 4);

    int64_t shown = -1;
    EXPECT_FALSE(output.PresentVideoFrame(nullptr, &output, host, true, &shown));
    EXPECT_EQ(media.presents, 0);
    EXPECT_TRUE(output.PresentVideoFrame(nullptr, &output, host, false, &shown));
    EXPECT_EQ(media.presents, 1);
    EXPECT_EQ(shown, 4);
    media.presentResult = false;
    EXPECT_FALSE(output.PresentVideoFrame(nullptr, &output, host, false, &shown));

    double first = -1.0;
    media.next = 15;
    ASSERT_TRUE(output.GetFirstReadyTime(first));
    EXPECT_NEAR(first, 0.5, 1e-9);
    media.next = -1;
    EXPECT_FALSE(output.GetFirstReadyTime(first));

    const VideoFrameBase* someFrame = &output;
    EXPECT_EQ(output.GetFrameAudio(someFrame, 0, 64), nullptr);
    EXPECT_EQ(media.askedSize, 0u);
    const dynamic_array<float>* samples = output.GetFrameAudio(nullptr, 0, 64);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(media.askedTrack, 0);
    EXPECT_EQ(media.askedSize, 128u);
    EXPECT_EQ(samples->size(), 128u);
    EXPECT_EQ(output.DropFramesBefore(host, 1.0, 2.0), nullptr);
}

// The frame for a time is the output itself; a playback more than five frames behind the
// media's next frame skips twenty frames ahead (none to show), except at the last frame.
TEST_F(VideoMemoryOutputTest, TheForwardingOutputSkipsAheadOfALateMedia)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    DirectSource media;
    ASSERT_TRUE(media.Open(WriteClip("late.webm", options).c_str(), 'r', nullptr));
    struct Case
    {
        int64_t next;
        double time;
        bool shown;
        double seek;
    };
    // 30 frames a second: a frame is 1/30 s, late is 5/30 s, the jump 20/30 s.
    const Case cases[] = {
        {-1, 3.0, true, -1.0},
        {30, 1.1, true, -1.0},
        {30, 1.5, false, 1.5 + 20.0 / 30.0},
        // The last frame (the host has 300) is never skipped past.
        {299, 12.0, true, -1.0},
    };
    for (const Case& test : cases)
    {
        VideoForwardingOutput output(media);
        TestHost host;
        media.next = test.next;
        VideoFrameBase* frame = nullptr;
        EXPECT_EQ(output.GetFrameForTime(host, frame, test.time), test.shown) << test.next << " at " << test.time;
        EXPECT_EQ(frame, static_cast<VideoFrameBase*>(&output));
        if (test.seek < 0.0)
            EXPECT_TRUE(host.seeks.empty()) << test.next;
        else
        {
            ASSERT_EQ(host.seeks.size(), 1u) << test.next;
            EXPECT_NEAR(host.seeks[0], test.seek, 1e-9);
        }
    }
}

// Decoding on the GPU without the decode shader (status 8): a frame whose planes went
// up is still reported shown when the pass cannot draw, and goes back to the pool; with
// a plane texture gone nothing is copied and no index is reported, but the frame is
// given back all the same.
TEST_F(VideoMemoryOutputTest, APlanesFrameIsReportedShownWhenItsPassCannotDraw)
{
    ReleaseVideoDecodeResources();
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(WriteClip("planes.webm", options).c_str(), 'r', nullptr));
    VideoMediaMemoryOutput output(source, 4, true);
    ASSERT_TRUE(output.UsesGPUDecoding());
    output.Start();
    EXPECT_EQ(output.GetStatus(), VideoMediaMemoryOutput::kStatusNoDecodeShader);
    TestHost host;
    host.frames = 10;
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(output.DecodeNextFrame(host, nullptr));
    RenderTexture* target = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(target, nullptr);

    int64_t shown = -1;
    VideoFrame* frame = output.GetFrames().FirstReady();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(output.PresentVideoFrame(target, frame, host, &shown));
    EXPECT_EQ(shown, frame->index);
    EXPECT_EQ(output.GetReadyFrameCount(), 2u);

    DeleteObject(InstanceIDToObject(output.GetPlaneTextureID(2)));
    shown = -1;
    frame = output.GetFrames().FirstReady();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(output.PresentVideoFrame(target, frame, host, &shown));
    EXPECT_EQ(shown, -1);
    EXPECT_EQ(output.GetReadyFrameCount(), 1u);
    DeleteObject(target);
    TakeLog();
    ReleaseVideoDecodeResources();
}

// A clip whose stated length runs past its last block (25 frames, 1 s at 30 fps: 30
// frames counted): in pictures, the frames up to the count still come, the last picture
// held, so a looping playback reaches the last frame and starts again.
TEST_F(VideoMemoryOutputTest, PictureFramesRunToTheClipsFrameCount)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 25;
    options.durationSeconds = 1.0;
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(WriteClip("short.webm", options).c_str(), 'r', nullptr));
    ASSERT_EQ(source.GetFrameCount(), 30);
    VideoMediaMemoryOutput output(source, 40);
    ASSERT_EQ(output.GetFrames().GetCount(), 30u);
    TestHost host;
    host.duration = 1.0;
    host.frames = 30;
    for (int64_t frame = 0; frame < 30; ++frame)
    {
        int64_t index = -1;
        ASSERT_TRUE(output.DecodeNextFrame(host, &index));
        EXPECT_EQ(index, frame);
    }
    EXPECT_EQ(output.GetReadyFrameCount(), 30u);
    const std::vector<VideoFrame*> frames = output.GetFrames().Snapshot();
    EXPECT_EQ(frames[29]->index, 29);
    EXPECT_NEAR(frames[29]->time, 29.0 / 30.0, 1e-9);
    EXPECT_EQ(0, std::memcmp(frames[29]->image.GetImageData(), frames[24]->image.GetImageData(),
        size_t(frames[24]->image.GetRowBytes()) * size_t(frames[24]->image.GetHeight())));
}

// The Ogg movie decoder: streams found in a movie's headers, its clock, pictures paced
// against it into the movie texture, the end of a movie, and the readiness of a
// download.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/video-textures/OggMovieWriter.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // The times a movie reads, set by the test.
    struct SteppedClock final : MovieTimeSource
    {
        double GetRealTime() override { return realTime; }
        double GetGameTime() override { return gameTime; }
        int32_t GetCaptureFramerate() override { return captureFramerate; }
        double realTime = 0.0;
        double gameTime = 0.0;
        int32_t captureFramerate = 0;
    };

    // Solid planes: the top half one colour, the bottom half another (Y, Cb, Cr).
    struct Halves
    {
        uint8_t top[3];
        uint8_t bottom[3];
    };
    constexpr Halves kRedOverBlue = {{81, 90, 240}, {41, 240, 110}};
    constexpr Halves kWhite = {{235, 128, 128}, {235, 128, 128}};

    OggMovieWriterOptions VideoOnly(int32_t frames, Halves colours = kRedOverBlue, int32_t width = 32, int32_t height = 24)
    {
        OggMovieWriterOptions options;
        options.frameCount = frames;
        options.width = width;
        options.height = height;
        options.audioChannels = 0;
        options.fillFrame = [colours, width = options.width, height = options.height](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr) {
            for (int32_t row = 0; row < height; ++row)
                std::memset(y + row * width, row < height / 2 ? colours.top[0] : colours.bottom[0], size_t(width));
            for (int32_t row = 0; row < height / 2; ++row)
            {
                const bool top = row < height / 4;
                std::memset(cb + row * (width / 2), top ? colours.top[1] : colours.bottom[1], size_t(width / 2));
                std::memset(cr + row * (width / 2), top ? colours.top[2] : colours.bottom[2], size_t(width / 2));
            }
        };
        return options;
    }

    OggMovieWriterOptions AudioOnly(int32_t channels)
    {
        OggMovieWriterOptions options;
        options.width = 0;
        options.height = 0;
        options.audioChannels = channels;
        options.audioSampleRate = 22050;
        options.audioSeconds = 0.5;
        return options;
    }

    // The pixel (R, G, B) at column x of image row `row` (row 0 is the bottom).
    std::vector<int> PixelAt(const BaseVideoTexture& texture, int32_t x, int32_t row)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texture.GetImageBuffer() + size_t(row) * size_t(texture.GetDataWidth()) + size_t(x));
        return {bytes[0], bytes[1], bytes[2]};
    }

    ::testing::AssertionResult Near(const std::vector<int>& expected, const std::vector<int>& actual, int tolerance)
    {
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::abs(expected[i] - actual[i]) > tolerance)
                return ::testing::AssertionFailure()
                    << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        return ::testing::AssertionSuccess();
    }

    MovieTexture* MakeMovie(const std::vector<uint8_t>& bytes, SteppedClock* clock)
    {
        auto* movie = static_cast<MovieTexture*>(
            Object::Produce(&MovieTexture::s_TypeRecord, &MovieTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        movie->GetPlayback().SetTimeSource(clock);
        movie->SetMovieData(bytes.data(), bytes.size());
        movie->Awake(0);
        return movie;
    }

    // Lines printed to the log (the header errors) while it lives.
    class PrintCapture
    {
    public:
        PrintCapture() : m_Previous(GetLogOutputHook())
        {
            s_Lines = &m_Lines;
            SetLogOutputHook(&Hook);
        }
        ~PrintCapture()
        {
            SetLogOutputHook(m_Previous);
            s_Lines = nullptr;
        }
        std::string Joined() const
        {
            std::string all;
            for (const std::string& line : m_Lines)
                all += line;
            return all;
        }

    private:
        static bool Hook(LogOutputKind, const char* format, va_list args)
        {
            char text[512];
            std::vsnprintf(text, sizeof(text), format, args);
            if (s_Lines != nullptr)
                s_Lines->push_back(text);
            return false;
        }
        static inline std::vector<std::string>* s_Lines = nullptr;
        LogOutputHook m_Previous;
        std::vector<std::string> m_Lines;
    };

    // A download of the given bytes: all of them held, with its progress and remaining
    // time as the test sets them.
    class FakeDownload final : public SoundDataProvider
    {
    public:
        explicit FakeDownload(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
        void AddRef() override { ++references; }
        void Release() override { --references; }
        bool IsDone() override { return done; }
        void Lock() override { ++locks; }
        void Unlock() override { --locks; }
        uint64_t GetSize() override { return m_Bytes.size(); }
        const uint8_t* GetData() override { return m_Bytes.data(); }
        uint64_t GetAvailable() override { return m_Bytes.size(); }
        float GetProgress() override { return progress; }
        double GetEstimatedTimeRemaining() override { return remaining; }
        int references = 1;
        int locks = 0;
        bool done = false;
        float progress = 0.0f;
        double remaining = 0.0;

    private:
        std::vector<uint8_t> m_Bytes;
    };

    // A folder of its own for the files Debian's tools write in one test, removed with it.
    class ToolFolder
    {
    public:
        ToolFolder()
        {
            std::string pattern = ::testing::TempDir() + "movie_tools_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr)
                m_Path = pattern;
        }
        ~ToolFolder()
        {
            if (!m_Path.empty())
            {
                std::error_code ignored;
                std::filesystem::remove_all(m_Path, ignored);
            }
        }
        std::string File(const char* name) const { return m_Path + "/" + name; }
        bool IsMade() const { return !m_Path.empty(); }

    private:
        std::string m_Path;
    };

    bool HasTool(const char* tool)
    {
        return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Runs a command line of fixed words and paths in the test's own folder; its
    // messages go to the test's log only when it fails.
    ::testing::AssertionResult RunTool(const std::string& command, const ToolFolder& folder)
    {
        const std::string log = folder.File("tool.log");
        if (std::system((command + " >'" + log + "' 2>&1").c_str()) == 0)
            return ::testing::AssertionSuccess();
        std::ifstream in(log);
        return ::testing::AssertionFailure() << command << " failed:\n" << std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<uint8_t> ReadWholeFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The peak signal-to-noise ratio (dB) of the texture's picture against a top-down
    // RGB24 picture of the same size.
    double PictureSnr(const BaseVideoTexture& texture, const uint8_t* rgb, int32_t width, int32_t height)
    {
        double squares = 0.0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const std::vector<int> pixel = PixelAt(texture, x, height - 1 - y);
                for (int c = 0; c < 3; ++c)
                {
                    const double error = double(pixel[size_t(c)]) - double(rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]);
                    squares += error * error;
                }
            }
        const double mean = squares / (double(width) * double(height) * 3.0);
        return mean > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean) : 99.0;
    }

    // Re-seals the Ogg page that holds `offset` after its bytes were changed.
    void ResealPageAt(std::vector<uint8_t>& bytes, size_t offset)
    {
        size_t page = 0;
        for (;;)
        {
            const size_t segments = bytes[page + 26];
            size_t body = 0;
            for (size_t i = 0; i < segments; ++i)
                body += bytes[page + 27 + i];
            const size_t header = 27 + segments;
            if (offset < page + header + body)
            {
                ogg_page sealed{bytes.data() + page, long(header), bytes.data() + page + header, long(body)};
                ogg_page_checksum_set(&sealed);
                return;
            }
            page += header + body;
        }
    }
}

TEST(MoviePlayback, TheHeadersTellWhichStreamsPlayAndTheirFormat)
{
    OggMovieWriterOptions both = VideoOnly(4);
    both.audioChannels = 2;
    both.audioSampleRate = 22050;
    const struct
    {
        const char* name;
        OggMovieWriterOptions options;
        bool video;
        bool audio;
        int32_t width;
        int32_t height;
        int32_t channels;
        uint32_t bufferBytes;
    } kCases[] = {
        {"Vorbis only, mono: 8192 frames", AudioOnly(1), false, true, 0, 0, 1, 16384},
        {"Vorbis only, 6 channels: 1365 frames", AudioOnly(6), false, true, 0, 0, 6, 16380},
        {"Theora only", VideoOnly(4), true, false, 32, 24, 0, 0},
        {"Theora and Vorbis", both, true, true, 32, 24, 2, 16384},
    };
    for (const auto& row : kCases)
    {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> bytes = WriteOggMovie(row.options);
        ASSERT_FALSE(bytes.empty());
        MoviePlayback playback;
        EXPECT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
        EXPECT_EQ(row.video, playback.HasVideo());
        EXPECT_EQ(row.audio, playback.HasAudio());
        EXPECT_EQ(row.width, playback.GetMovieWidth());
        EXPECT_EQ(row.height, playback.GetMovieHeight());
        EXPECT_EQ(row.bufferBytes, playback.GetAudioBufferSize());
        if (row.audio)
        {
            EXPECT_EQ(row.channels, playback.GetAudioChannelCount());
            EXPECT_EQ(22050, playback.GetAudioSampleRate());
        }
        EXPECT_FALSE(playback.HasStarted());
        EXPECT_EQ(-1.0f, playback.GetDuration());
    }
}

TEST(MoviePlayback, TheDurationCommentIsExactInVorbisAndIgnoresCaseInTheora)
{
    const struct
    {
        bool inVideo;
        const char* comment;
        float duration;
    } kCases[] = {
        {false, "DURATION=12.5", 12.5f},
        {false, "duration=12.5", -1.0f},
        {false, "DURATIONS=3", -1.0f},
        {true, "DURATION=12.5", 12.5f},
        {true, "duration=12.5", 12.5f},
    };
    for (const auto& row : kCases)
    {
        SCOPED_TRACE(row.comment);
        OggMovieWriterOptions options = row.inVideo ? VideoOnly(2) : AudioOnly(2);
        (row.inVideo ? options.videoComments : options.audioComments).push_back(row.comment);
        const std::vector<uint8_t> bytes = WriteOggMovie(options);
        MoviePlayback playback;
        ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
        EXPECT_EQ(row.duration, playback.GetDuration());
    }
}

TEST(MoviePlayback, BadBytesLeaveItEmptyWithTheirMessage)
{
    MoviePlayback playback;
    {
        AudioLogCapture log;
        EXPECT_FALSE(playback.LoadMovieData(nullptr, 10));
        EXPECT_EQ(1, log.Count("MoviePlayback::LoadMovieData got NULL!"));
    }
    EXPECT_FALSE(playback.IsLoaded());

    // Cut inside the Vorbis headers, after the pages that name the streams: the end of
    // the file is reported on standard error.
    OggMovieWriterOptions options = VideoOnly(4);
    options.audioChannels = 2;
    const std::vector<uint8_t> whole = WriteOggMovie(options);
    const uint8_t vorbisComment[] = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto vorbisAt = std::search(whole.begin(), whole.end(), std::begin(vorbisComment), std::end(vorbisComment));
    ASSERT_NE(whole.end(), vorbisAt);
    const std::vector<uint8_t> cut(whole.begin(), vorbisAt + 4);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(playback.LoadMovieData(cut.data(), cut.size()));
    EXPECT_EQ("End of file while searching for codec headers.\n", ::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(playback.IsLoaded());

    // A Theora comment header that is not one (its page sealed again): the log line.
    std::vector<uint8_t> corrupt = whole;
    const uint8_t commentHeader[] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
    const auto found = std::search(corrupt.begin(), corrupt.end(), std::begin(commentHeader), std::end(commentHeader));
    ASSERT_NE(corrupt.end(), found);
    found[1] = 'x';
    ResealPageAt(corrupt, size_t(found - corrupt.begin()));
    {
        PrintCapture printed;
        EXPECT_FALSE(playback.LoadMovieData(corrupt.data(), corrupt.size()));
        EXPECT_EQ("Error parsing Theora stream headers; corrupt stream?\n", printed.Joined());
    }
    EXPECT_FALSE(playback.IsLoaded());
    EXPECT_FALSE(playback.Update());

    // A frame stated as 8208 x 8208 (513 macroblocks a side) is refused the same way,
    // before the decoder would size its frames by it.
    std::vector<uint8_t> huge = whole;
    const uint8_t identification[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    const auto header = std::search(huge.begin(), huge.end(), std::begin(identification), std::end(identification));
    ASSERT_NE(huge.end(), header);
    const uint8_t size[] = {0x02, 0x01, 0x02, 0x01, 0x00, 0x20, 0x10, 0x00, 0x20, 0x10, 0x00, 0x00};
    std::copy(std::begin(size), std::end(size), header + 10);
    ResealPageAt(huge, size_t(header - huge.begin()));
    {
        PrintCapture printed;
        EXPECT_FALSE(playback.LoadMovieData(huge.data(), huge.size()));
        EXPECT_EQ("Error parsing Theora stream headers; corrupt stream?\n", printed.Joined());
    }
    EXPECT_FALSE(playback.IsLoaded());

    // The intact movie still loads in the same playback.
    EXPECT_TRUE(playback.LoadMovieData(whole.data(), whole.size()));
    EXPECT_TRUE(playback.HasVideo());
    EXPECT_TRUE(playback.HasAudio());
}

TEST(MoviePlayback, SamplesBecomeSixteenBitsRoundedAndClamped)
{
    const struct
    {
        float sample;
        int16_t expected;
    } kCases[] = {
        {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32768}, {0.5f, 16384}, {-0.5f, -16383}, {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& row : kCases)
        EXPECT_EQ(row.expected, MoviePlayback::ConvertSample(row.sample)) << row.sample;
}

TEST(MoviePlayback, TheClockOnRealTimeMovesATenthOfASecondAtMostAStep)
{
    const std::vector<uint8_t> bytes = WriteOggMovie(VideoOnly(60));
    SteppedClock clock;
    MoviePlayback playback;
    playback.SetTimeSource(&clock);
    ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
    clock.realTime = 10.0;
    playback.Update();
    ASSERT_TRUE(playback.HasStarted());
    // Real time, then a 2 s hitch, then time running backwards (a second reading of
    // the same instant is the same time); under a capture frame rate the game's time
    // drives it.
    const struct
    {
        double realTime;
        double gameTime;
        int32_t captureFramerate;
        double movieTime;
    } kSteps[] = {
        {10.05, 0.0, 0, 0.05}, {12.05, 0.0, 0, 0.15}, {12.05, 0.0, 0, 0.15}, {12.10, 0.0, 0, 0.20}, {11.0, 0.0, 0, 0.30},
        {11.0, 0.0, 0, 0.30}, {11.05, 0.0, 0, 0.35},
        {50.0, 11.10, 30, 0.40},
    };
    for (const auto& step : kSteps)
    {
        clock.realTime = step.realTime;
        clock.gameTime = step.gameTime;
        clock.captureFramerate = step.captureFramerate;
        EXPECT_NEAR(step.movieTime, playback.GetMovieTime(false), 1e-9) << step.realTime;
    }
}

TEST(MoviePlayback, PicturesArriveAtTheirTimesTheRightWayUp)
{
    // With a sound track no voice plays, so the pictures keep to real time; the sound
    // makes the movie longer than what its headers' search reads.
    OggMovieWriterOptions options = VideoOnly(30);
    options.audioChannels = 2;
    options.audioSeconds = 4.0;
    const std::vector<uint8_t> bytes = WriteOggMovie(options);
    SteppedClock clock;
    clock.realTime = 5.0;
    MovieTexture* movie = MakeMovie(bytes, &clock);
    ASSERT_TRUE(movie->IsLoaded());
    ASSERT_EQ(32, movie->GetDataWidth());
    ASSERT_EQ(24, movie->GetDataHeight());
    movie->Play();
    // The first step starts the movie; a game at twice the movie's rate then shows a
    // picture every other frame, none dropped at the start (the movie was loaded long
    // before it plays).
    MoviePlayback& playback = movie->GetPlayback();
    EXPECT_FALSE(playback.MovieUpdate());
    EXPECT_TRUE(playback.HasStarted());
    std::string pattern;
    for (int frame = 1; frame <= 60; ++frame)
    {
        clock.realTime = 5.0 + frame / 60.0 + 1e-6;
        pattern += playback.MovieUpdate() ? 'x' : '.';
    }
    std::string everyOther;
    for (int i = 0; i < 30; ++i)
        everyOther += ".x";
    EXPECT_EQ(everyOther, pattern);
    // Image rows are bottom-up: the picture's blue bottom half in row 0.
    EXPECT_TRUE(Near({255, 0, 0}, PixelAt(*movie, 3, 23), 12));
    EXPECT_TRUE(Near({0, 0, 255}, PixelAt(*movie, 3, 0), 12));
    EXPECT_TRUE(Near({255, 0, 0}, PixelAt(*movie, 28, 13), 12));
    EXPECT_TRUE(Near({0, 0, 255}, PixelAt(*movie, 28, 10), 12));
    DestroyObjectImmediate(movie);
}

TEST(MoviePlayback, OnlyTheFirstTheoraStreamIsShown)
{
    OggMovieWriterOptions options = VideoOnly(3);
    options.fillSecondStream = VideoOnly(3, kWhite).fillFrame;
    const std::vector<uint8_t> bytes = WriteOggMovie(options);
    SteppedClock clock;
    MovieTexture* movie = MakeMovie(bytes, &clock);
    ASSERT_TRUE(movie->IsLoaded());
    movie->Play();
    int shown = 0;
    for (int frame = 0; frame <= 3; ++frame)
    {
        clock.realTime = frame / 30.0 + 1e-6;
        shown += movie->GetPlayback().MovieUpdate() ? 1 : 0;
    }
    EXPECT_EQ(3, shown);
    EXPECT_TRUE(Near({255, 0, 0}, PixelAt(*movie, 3, 23), 12));
    EXPECT_TRUE(Near({0, 0, 255}, PixelAt(*movie, 3, 0), 12));
    DestroyObjectImmediate(movie);
}

TEST(MoviePlayback, AtTheEndALoopingMovieRewindsAndAnotherStops)
{
    const std::vector<uint8_t> bytes = WriteOggMovie(VideoOnly(5));
    for (const bool loop : {true, false})
    {
        SCOPED_TRACE(loop ? "looping" : "once");
        SteppedClock clock;
        MovieTexture* movie = MakeMovie(bytes, &clock);
        movie->SetLoop(loop);
        movie->Play();
        MoviePlayback& playback = movie->GetPlayback();
        int shown = 0;
        int frame = 0;
        for (; frame < 20 && playback.IsPlaying() && !(loop && shown == 5); ++frame)
        {
            clock.realTime = frame / 30.0 + 1e-6;
            shown += playback.MovieUpdate() ? 1 : 0;
        }
        EXPECT_EQ(5, shown);
        // One more step finds the data used up.
        clock.realTime = frame / 30.0 + 1e-6;
        playback.MovieUpdate();
        EXPECT_EQ(loop, playback.IsPlaying());
        if (loop)
        {
            // Rewound: the pictures come again from the first.
            EXPECT_FALSE(playback.HasStarted());
            EXPECT_FALSE(playback.IsAtEndOfData());
            int again = 0;
            for (int more = 1; more <= 6; ++more)
            {
                clock.realTime += 1.0 / 30.0;
                again += playback.MovieUpdate() ? 1 : 0;
            }
            EXPECT_GE(again, 4);
        }
        DestroyObjectImmediate(movie);
    }
}

TEST(MovieTexture, NewBytesReplaceALoadedMovie)
{
    const std::vector<uint8_t> first = WriteOggMovie(VideoOnly(3));
    std::vector<uint8_t> second = WriteOggMovie(VideoOnly(3, kWhite, 16, 8));
    SteppedClock clock;
    MovieTexture* movie = MakeMovie(first, &clock);
    ASSERT_TRUE(movie->IsLoaded());
    movie->Play();
    movie->GetPlayback().MovieUpdate();
    // The playback reads the movie's own copy of the new bytes, never the old ones.
    movie->SetMovieData(second.data(), second.size());
    std::fill(second.begin(), second.end(), uint8_t(0));
    EXPECT_TRUE(movie->IsLoaded());
    EXPECT_EQ(16, movie->GetPlayback().GetMovieWidth());
    EXPECT_EQ(16, movie->GetDataWidth());
    EXPECT_EQ(8, movie->GetDataHeight());
    int shown = 0;
    for (int frame = 0; frame <= 6; ++frame)
    {
        clock.realTime = frame / 60.0 + 1e-6;
        shown += movie->GetPlayback().MovieUpdate() ? 1 : 0;
    }
    EXPECT_EQ(3, shown);
    EXPECT_TRUE(Near({255, 255, 255}, PixelAt(*movie, 2, 2), 12));
    DestroyObjectImmediate(movie);
}

TEST(MovieTexture, AMovieWithSoundOnlyPlaysWithoutAnImage)
{
    const std::vector<uint8_t> bytes = WriteOggMovie(AudioOnly(2));
    SteppedClock clock;
    MovieTexture* movie = MakeMovie(bytes, &clock);
    EXPECT_TRUE(movie->IsLoaded());
    EXPECT_TRUE(movie->IsReadyToPlay());
    EXPECT_EQ(nullptr, movie->GetImageBuffer());
    EXPECT_EQ(16, movie->GetDataWidth());
    movie->Play();
    EXPECT_TRUE(movie->IsPlaying());
    movie->Pause();
    EXPECT_FALSE(movie->IsPlaying());
    movie->Play();
    movie->Stop();
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_TRUE(movie->IsLoaded());
    DestroyObjectImmediate(movie);
}

TEST(MovieTexture, ADownloadIsReadyWhenItsRemainingTimeIsBelowTheEstimatedDuration)
{
    // 1,000,000 bytes received at half the download and 800,000 bits a second: 20 s,
    // ready below 22 s left.
    OggMovieWriterOptions options = VideoOnly(2);
    options.videoBitrate = 800000;
    std::vector<uint8_t> bytes = WriteOggMovie(options);
    ASSERT_LT(bytes.size(), 1000000u);
    bytes.resize(1000000, 0);
    const struct
    {
        float progress;
        double remaining;
        bool ready;
        float duration;
    } kCases[] = {
        {0.5f, 21.9, true, 20.0f},
        {0.5f, 22.1, false, 20.0f},
        // Nothing arrived yet by the download's count: no estimate, not ready.
        {0.0f, 0.0, false, -1.0f},
    };
    for (const auto& row : kCases)
    {
        SCOPED_TRACE(row.progress);
        FakeDownload download(bytes);
        download.progress = row.progress;
        download.remaining = row.remaining;
        MovieTexture* movie = CreateMovieTextureFromStream(&download);
        ASSERT_NE(nullptr, movie);
        EXPECT_EQ(row.ready, movie->IsReadyToPlay());
        EXPECT_FLOAT_EQ(row.duration, movie->GetDuration());
        EXPECT_EQ(0, download.locks);
        AudioClip* clip = movie->GetAudioClip();
        DestroyObjectImmediate(movie);
        if (clip != nullptr)
            DestroyObjectImmediate(clip);
        // The movie's reference and its playback's are both given back.
        EXPECT_EQ(0, download.references);
    }

    // Sound only: no bit rate, so the estimated length is unbounded and the movie is
    // ready however long the rest takes, once anything arrived; its duration stays
    // unknown.
    std::vector<uint8_t> sound = WriteOggMovie(AudioOnly(2));
    sound.resize(std::max<size_t>(sound.size(), 20000), 0);
    const struct
    {
        float progress;
        double remaining;
        bool ready;
    } kSoundCases[] = {{0.5f, 1.0e6, true}, {0.0f, 0.0, false}};
    for (const auto& row : kSoundCases)
    {
        SCOPED_TRACE(row.progress);
        FakeDownload download(sound);
        download.progress = row.progress;
        download.remaining = row.remaining;
        MovieTexture* movie = CreateMovieTextureFromStream(&download);
        ASSERT_TRUE(movie->IsLoaded());
        EXPECT_EQ(row.ready, movie->IsReadyToPlay());
        EXPECT_EQ(-1.0f, movie->GetDuration());
        EXPECT_EQ(0, download.locks);
        AudioClip* clip = movie->GetAudioClip();
        DestroyObjectImmediate(movie);
        if (clip != nullptr)
            DestroyObjectImmediate(clip);
    }
}

TEST(MovieTexture, TheSoundOfAPlayingMovieReachesItsClipAndDrivesItsClock)
{
    TestAudioDevice device;
    AudioManager* manager = MakeAudioManagerInSlot();
    manager->m_DSPBufferSize = 256;
    manager->Awake(0);
    OggMovieWriterOptions options = AudioOnly(2);
    options.audioSeconds = 1.0;
    const std::vector<uint8_t> bytes = WriteOggMovie(options);
    SteppedClock clock;
    clock.realTime = 3.0;
    MovieTexture* movie = MakeMovie(bytes, &clock);
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->EnsureLegacyData();
    movie->SetAudioClip(clip);
    movie->Reload();
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(2, clip->GetChannelCount());
    EXPECT_EQ(22050, clip->GetFrequency());

    GameObject* screen = CreateGameObjectWithHideFlags("Screen", false, 0, "Transform", nullptr);
    AudioSource* source = static_cast<AudioSource*>(
        Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->Reset();
    source->m_PlayOnAwake = false;
    source->SetClip(clip);
    screen->AddComponentInternal(source);
    screen->Activate();
    source->Play(0.0);
    manager->Update();
    ASSERT_NE(nullptr, movie->GetPlayback().GetAudioChannel().GetInstance());
    movie->Play();
    movie->GetPlayback().MovieUpdate();

    // Whole buffers of 16-bit stereo went to the clip: the 440 Hz tone at half scale.
    std::vector<int16_t> queued(clip->GetLegacyData()->queue.size() / 2);
    ASSERT_GE(queued.size(), size_t(2 * 4096));
    EXPECT_EQ(0u, queued.size() % (2 * 4096));
    std::memcpy(queued.data(), clip->GetLegacyData()->queue.data(), queued.size() * 2);
    int crossings = 0;
    int16_t peak = 0;
    for (size_t i = 2; i < queued.size(); i += 2)
    {
        crossings += (queued[i - 2] < 0) != (queued[i] < 0) ? 1 : 0;
        peak = std::max(peak, queued[i]);
        EXPECT_EQ(queued[i], queued[i + 1]);
    }
    const double seconds = double(queued.size() / 2) / 22050.0;
    EXPECT_NEAR(440.0, crossings / 2.0 / seconds, 10.0);
    EXPECT_NEAR(16384, peak, 1200);
    // Real time stood still; the clock moved with the sound decoded, less what the audio
    // layer holds ahead of the listener (64 KiB).
    EXPECT_GT(movie->GetPlayback().GetAudioGranule(), 4096);
    EXPECT_NEAR(double(movie->GetPlayback().GetAudioGranule()) / 22050.0 - 65536.0 / (2.0 * 22050.0 * 2.0),
        movie->GetPlayback().GetMovieTime(true), 1e-9);

    movie->Stop();
    EXPECT_EQ(nullptr, movie->GetPlayback().GetAudioChannel().GetInstance());
    EXPECT_EQ(0u, clip->GetLegacyData()->queue.size());
    DestroyObjectImmediate(screen);
    DestroyObjectImmediate(movie);
    clip->CleanupOnMainThread();
    DeleteObject(clip);
    DestroyAudioManagerInSlot(manager);
}

TEST(MoviePlayback, EveryTheoraPixelFormatIsConvertedAsItIsCoded)
{
    // ffmpeg codes its test picture (sharp colour bars) in each chroma layout, in a
    // coded frame of whole macroblocks and in one larger than the picture; the movie's
    // first picture matches ffmpeg's own decode of it.
    if (!HasTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-dependencies.sh installs it)";
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{56, 36}})
        for (const char* format : {"yuv420p", "yuv422p", "yuv444p"})
        {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(width) + "x" + std::to_string(height));
            ToolFolder folder;
            ASSERT_TRUE(folder.IsMade());
            const std::string movie = folder.File("movie.ogv");
            const std::string picture = folder.File("picture.rgb");
            ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                    ":rate=30 -t 0.5 -c:v libtheora -q:v 10 -pix_fmt " + format + " '" + movie + "'", folder));
            ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + movie + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + picture + "'", folder));
            const std::vector<uint8_t> bytes = ReadWholeFile(movie);
            const std::vector<uint8_t> reference = ReadWholeFile(picture);
            ASSERT_EQ(size_t(width * height * 3), reference.size());

            SteppedClock clock;
            MovieTexture* texture = MakeMovie(bytes, &clock);
            ASSERT_TRUE(texture->IsLoaded());
            ASSERT_EQ(width, texture->GetDataWidth());
            ASSERT_EQ(height, texture->GetDataHeight());
            texture->Play();
            MoviePlayback& playback = texture->GetPlayback();
            EXPECT_FALSE(playback.MovieUpdate());
            clock.realTime = 1.0 / 30.0 + 1e-6;
            ASSERT_TRUE(playback.MovieUpdate());
            EXPECT_GT(PictureSnr(*texture, reference.data(), width, height), 30.0);
            DestroyObjectImmediate(texture);
        }
}

TEST(MoviePlayback, FullResolutionChromaKeepsItsOwnColumnsAndRows)
{
    // Red and blue stripes four pixels wide (4:4:4, chroma at every column) or four
    // rows high (4:2:2, chroma at every row), coded by libtheora: each stripe keeps its
    // colour and its place.
    const struct
    {
        const char* name;
        OggChromaLayout layout;
        bool acrossRows;
    } kCases[] = {{"4:4:4", OggChromaLayout::k444, false}, {"4:2:2", OggChromaLayout::k422, true}};
    for (const auto& row : kCases)
    {
        SCOPED_TRACE(row.name);
        OggMovieWriterOptions options = VideoOnly(2, kRedOverBlue, 32, 32);
        options.chromaLayout = row.layout;
        const bool acrossRows = row.acrossRows;
        options.fillFrame = [acrossRows](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr) {
            const int32_t chromaWidth = acrossRows ? 16 : 32;
            for (int32_t line = 0; line < 32; ++line)
                for (int32_t x = 0; x < 32; ++x)
                {
                    const Halves& colours = kRedOverBlue;
                    const bool red = ((acrossRows ? line : x) / 4) % 2 == 0;
                    y[line * 32 + x] = red ? colours.top[0] : colours.bottom[0];
                    if (x < chromaWidth)
                    {
                        cb[line * chromaWidth + x] = red ? colours.top[1] : colours.bottom[1];
                        cr[line * chromaWidth + x] = red ? colours.top[2] : colours.bottom[2];
                    }
                }
        };
        const std::vector<uint8_t> bytes = WriteOggMovie(options);
        ASSERT_FALSE(bytes.empty());
        SteppedClock clock;
        MovieTexture* movie = MakeMovie(bytes, &clock);
        ASSERT_TRUE(movie->IsLoaded());
        movie->Play();
        EXPECT_FALSE(movie->GetPlayback().MovieUpdate());
        clock.realTime = 1.0 / 30.0 + 1e-6;
        ASSERT_TRUE(movie->GetPlayback().MovieUpdate());
        int wrong = 0;
        for (int32_t stripe = 0; stripe < 8; ++stripe)
            for (int32_t along = 0; along < 32; along += 5)
            {
                // The middle of the stripe, on picture row `line` (image rows are bottom-up).
                const int32_t x = acrossRows ? along : stripe * 4 + 2;
                const int32_t line = acrossRows ? stripe * 4 + 2 : along;
                const std::vector<int> expected = stripe % 2 == 0 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 0, 255};
                if (!Near(expected, PixelAt(*movie, x, 31 - line), 40))
                    ++wrong;
            }
        EXPECT_EQ(0, wrong);
        DestroyObjectImmediate(movie);
    }
}

TEST(MoviePlayback, EachStepShowsThePictureWhoseTimeFellInIt)
{
    // 85 pictures at 30 a second, each showing its number in seven black or white
    // blocks; the game steps slower than, close above and at twice the movie's rate.
    constexpr int32_t kFrames = 85;
    OggMovieWriterOptions options;
    options.width = 64;
    options.height = 48;
    options.frameCount = kFrames;
    options.audioChannels = 0;
    options.fillFrame = [](int32_t frame, uint8_t* y, uint8_t*, uint8_t*) {
        for (int32_t row = 0; row < 48; ++row)
            for (int32_t x = 0; x < 64; ++x)
                y[row * 64 + x] = x < 56 && ((frame >> (x / 8)) & 1) != 0 ? 235 : 16;
    };
    const std::vector<uint8_t> bytes = WriteOggMovie(options);
    ASSERT_FALSE(bytes.empty());
    for (const int stepsPerSecond : {15, 29, 61})
    {
        SCOPED_TRACE(stepsPerSecond);
        SteppedClock clock;
        MovieTexture* movie = MakeMovie(bytes, &clock);
        ASSERT_TRUE(movie->IsLoaded());
        movie->Play();
        MoviePlayback& playback = movie->GetPlayback();
        EXPECT_FALSE(playback.MovieUpdate());
        // Picture k (from 0) is due at (k + 1) / 30 s, its granule position's time.
        std::string wrongSteps;
        int shown = 0;
        int last = -1;
        for (int step = 1; step <= 3 * stepsPerSecond && playback.IsPlaying(); ++step)
        {
            clock.realTime = double(step) / stepsPerSecond + 1e-6;
            const int due = std::min(kFrames, int(std::floor(clock.realTime * 30.0))) - 1;
            const bool produced = playback.MovieUpdate();
            int number = -1;
            if (produced)
            {
                number = 0;
                for (int bit = 0; bit < 7; ++bit)
                    number |= PixelAt(*movie, bit * 8 + 4, 24)[0] > 128 ? 1 << bit : 0;
                ++shown;
            }
            const int expected = due > last ? due : -1;
            if (number != expected)
                wrongSteps += " step " + std::to_string(step) + " showed " + std::to_string(number) + " for " + std::to_string(expected) + ";";
            last = std::max(last, due);
        }
        EXPECT_EQ("", wrongSteps);
        // Every step a picture's time fell in showed one.
        EXPECT_EQ(stepsPerSecond < 30 ? (kFrames * stepsPerSecond + 29) / 30 : kFrames, shown);
        DestroyObjectImmediate(movie);
    }
}

TEST(MoviePlayback, PictureTimesComeFromThePagesGranulePositions)
{
    // A 2.4 s movie, and two copies ffmpeg makes of it: one without pictures 11 to 40
    // (the pictures after the gap keep their times, and the movie lasts its 2.4 s), and
    // a cut from 0.6 s for 1.2 s (its pictures from the keyframe before the cut are
    // timed before the start, decoded and not shown).
    if (!HasTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-dependencies.sh installs it)";
    ToolFolder folder;
    ASSERT_TRUE(folder.IsMade());
    const std::string whole = folder.File("whole.ogv");
    const std::string gap = folder.File("gap.ogv");
    const std::string cut = folder.File("cut.ogv");
    const std::string pictures = folder.File("whole.rgb");
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=30 -t 2.4 -c:v libtheora -q:v 7 -g 10 '" + whole + "'", folder));
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + whole + "' -c copy -bsf:v 'noise=drop=between(n\\,10\\,39)' '" + gap + "'", folder));
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -ss 0.6 -i '" + whole + "' -c copy -t 1.2 '" + cut + "'", folder));
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + whole + "' -f rawvideo -pix_fmt rgb24 '" + pictures + "'", folder));
    const std::vector<uint8_t> wholePictures = ReadWholeFile(pictures);
    constexpr size_t kPictureBytes = 64 * 48 * 3;
    ASSERT_EQ(72 * kPictureBytes, wholePictures.size());

    const struct
    {
        const char* name;
        std::string path;
        // The steps (sixtieths of a second) that show a picture, and the pictures of the
        // whole movie they show, given as (step, picture) at some of them.
        size_t shown;
        std::vector<std::pair<size_t, int>> at;
        int endStep;
    } kCases[] = {
        // Pictures 1 to 10 at 2 to 20 sixtieths, picture 41 at 82, the last (72) at 144.
        {"gap", gap, 42, {{0, 0}, {9, 9}, {10, 40}, {41, 71}}, 146},
        // The cut's first picture is the whole movie's at 0.6 s (its 19th).
        {"cut", cut, 36, {{0, 18}, {35, 53}}, 74},
    };
    for (const auto& row : kCases)
    {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> bytes = ReadWholeFile(row.path);
        SteppedClock clock;
        MovieTexture* movie = MakeMovie(bytes, &clock);
        ASSERT_TRUE(movie->IsLoaded());
        movie->Play();
        MoviePlayback& playback = movie->GetPlayback();
        EXPECT_FALSE(playback.MovieUpdate());
        std::vector<int> shownAtStep;
        std::vector<int> shownPicture;
        int step = 1;
        for (; step <= 240 && playback.IsPlaying(); ++step)
        {
            clock.realTime = step / 60.0 + 1e-6;
            if (!playback.MovieUpdate())
                continue;
            shownAtStep.push_back(step);
            // At the checked pictures: the whole movie's picture this one matches best.
            int best = -1;
            const bool checked = std::any_of(row.at.begin(), row.at.end(), [&](const auto& at) { return at.first + 1 == shownAtStep.size(); });
            double bestSnr = 0.0;
            for (int picture = 0; checked && picture < 72; ++picture)
            {
                const double snr = PictureSnr(*movie, wholePictures.data() + size_t(picture) * kPictureBytes, 64, 48);
                if (snr > bestSnr)
                {
                    bestSnr = snr;
                    best = picture;
                }
            }
            shownPicture.push_back(best);
        }
        ASSERT_EQ(row.shown, shownAtStep.size());
        for (const auto& [index, picture] : row.at)
        {
            // Picture p of the whole movie is due at (p + 1) / 30 s there; a copy keeps
            // the times its pages give, less where the cut starts.
            EXPECT_EQ(picture, shownPicture[index]) << index;
            const int offset = row.path == cut ? 18 : 0;
            EXPECT_EQ(2 * (picture - offset + 1), shownAtStep[index]) << index;
        }
        // The step after the last picture finds the data used up.
        EXPECT_EQ(row.endStep, step);
        DestroyObjectImmediate(movie);
    }
}

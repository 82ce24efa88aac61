/*
 * Drives the WebM video source with small clips and checks what comes out: description, errors,
 * colours, stamps, seeks, sound and allocations. Many tests write a clip of known colours, open
 * it, decode into a TestImage and look at single pixels; others patch the clip's bytes or parse it
 * with WebMContainer directly. Two tests have ffmpeg encode and decode a clip and demand identical
 * pictures. A decode or seek moves the source's position, so the order of calls within a test
 * matters. The source fills images bottom row first and ffmpeg top row first, so the comparison
 * helpers flip the rows.
 */
#include "Modules/video/playback/WebMMediaSource.h"

#include "Modules/video/playback/VideoByteStream.h"
#include "Modules/video/playback/WebMContainer.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/textures/ImageReference.h"
#include "VideoTestSupport.h"

#include "Modules/video/playback/VideoFrameConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
constexpr TextureFormat kFormatAlpha8 = 1;
constexpr TextureFormat kFormatRGBA32 = 4;

// An RGBA32 image of its own.
struct TestImage
{
    // An RGBA32 image of 64 x 48 gets rows of 256 bytes and a buffer of 12288 + 16. Everything
    // starts as 0x5A, so a pixel the source did not write does not pass for black or opaque.
    TestImage(int32_t width, int32_t height, TextureFormat format = kFormatRGBA32)
        : bytes(size_t(width) * size_t(height) * (format == kFormatRGBA32 ? 4 : 1) + 16, 0x5A),
          image(width, height, width * (format == kFormatRGBA32 ? 4 : 1), format, bytes.data())
    {
    }
    // Counts rows from the start of the memory, so y = 0 is the bottom row of a picture the source
    // wrote. In a 64-wide RGBA32 image, Pixel(10, 10) is at byte 256 * 10 + 4 * 10 = 2600.
    const uint8_t* Pixel(int32_t x, int32_t y) const { return bytes.data() + size_t(image.GetRowBytes()) * size_t(y) + size_t(x) * (image.GetFormat() == kFormatRGBA32 ? 4 : 1); }
    // Declared before image because members are built in this order and image is given this
    // buffer's address. Resizing it later could move the memory away from under the image.
    std::vector<uint8_t> bytes;
    ImageReference image;
};

::testing::AssertionResult NearColour(const uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, int tolerance = 8)
{
    // The bytes are promoted to int before the subtraction, so a darker pixel gives a negative
    // difference and not a wrapped one. Alpha is not compared; tests that need it read byte 3
    // themselves.
    if (std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance && std::abs(pixel[2] - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2]) << ") is not near (" << int(r) << ", "
                                         << int(g) << ", " << int(b) << ")";
}

// One second each of red, green and blue at 30 fps, 64 x 48, with 440 Hz stereo sound.
WebMWriterOptions ThreeColourClip()
{
    // Size and rate are not set here, so they are the options' defaults. The fill below and the
    // tests count on 64 x 48 at 30 fps, and a change of those defaults would break both.
    WebMWriterOptions options;
    options.frameCount = 90;
    options.fillFrame = [](int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr)
    {
        // Frames 0 to 29 are red, 30 to 59 green and the rest blue, so a picture's colour tells
        // which second it came from. A test that cuts frameCount below 30 gets red alone.
        const VideoTestColour& colour = frame < 30 ? kVideoTestRed : frame < 60 ? kVideoTestGreen : kVideoTestBlue;
        SolidWebMFrames(64, 48, colour.y, colour.cb, colour.cr)(frame, y, cb, cr);
    };
    WebMWriterAudioTrack sound;
    sound.language = "eng";
    options.audioTracks.push_back(sound);
    return options;
}


// Debian's ffmpeg makes clips as a standard encoder writes them and decodes them its
// own way, for the tests to compare against.
bool HaveFfmpeg()
{
    // The shell answers with a non-zero status when it finds no such program, so a missing ffmpeg
    // gives false.
    return std::system("ffmpeg -hide_banner -loglevel quiet -version > /dev/null 2>&1") == 0;
}

// The arguments go to the shell unquoted, so a path in them must not hold spaces. With -nostdin
// ffmpeg can't ask before it overwrites a file, and -y answers for it: the damaged-cluster test
// decodes to the same raw file twice.
bool RunFfmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -hide_banner -loglevel quiet -nostdin -y " + arguments + " > /dev/null 2>&1").c_str()) == 0;
}

// A file that can't be opened gives an empty vector; the callers' checks of size or element count
// then stop the test.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's own decode of a clip: every picture as packed 4:2:0 planes, top row first.
std::vector<uint8_t> FfmpegPictures(const std::string& clip)
{
    const std::string raw = clip + ".yuv";
    // Passthrough writes each decoded picture once, with none repeated or dropped to hold a steady
    // rate. Without it the number of pictures would not show what was really decoded.
    if (!RunFfmpeg("-i " + clip + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw))
        return {};
    return ReadWholeFile(raw);
}

// Chroma planes are half the picture's size, rounded up. A 65 x 49 picture has 3185 bytes of luma
// and two planes of 33 x 25 = 825, which makes 4835.
size_t PictureBytes(int32_t width, int32_t height)
{
    return size_t(width) * size_t(height) + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
}

// How far an RGBA picture of the source (bottom row first) is from ffmpeg's picture put
// through the same colour conversion: the largest difference of any channel (0: the
// same picture), with the PSNR for the message.
struct PictureDifference
{
    int32_t largest = 0;
    double psnr = 0.0;
};

// Both sides end as RGBA, and a difference in any colour channel counts. The planes in yuv must
// lie back to back without padding, as PictureBytes counts them.
PictureDifference CompareWithFfmpeg(const TestImage& decoded, const uint8_t* yuv, int32_t width, int32_t height)
{
    VideoYCbCrPlanes planes;
    const int32_t chromaWidth = (width + 1) / 2;
    planes.y = yuv;
    planes.cb = yuv + size_t(width) * size_t(height);
    // For 65 x 49 the Cb plane starts at byte 3185 and the Cr plane at 3185 + 825 = 4010.
    planes.cr = planes.cb + size_t(chromaWidth) * size_t((height + 1) / 2);
    planes.yStride = width;
    planes.cbStride = chromaWidth;
    planes.crStride = chromaWidth;
    TestImage expected(width, height);
    // The planes are handed over top row first, so the expected image keeps ffmpeg's row order.
    ConvertYCbCrToRGBAScalar(planes, expected.image);
    PictureDifference difference;
    double squares = 0.0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t channel = 0; channel < 3; ++channel)
            {
                // Row y of ffmpeg's picture is row height - 1 - y of the source's: with 48 rows,
                // row 0 is compared with row 47.
                const int32_t delta = int32_t(decoded.Pixel(x, height - 1 - y)[channel]) - int32_t(expected.Pixel(x, y)[channel]);
                difference.largest = std::max(difference.largest, std::abs(delta));
                squares += double(delta * delta);
            }
    const double mean = squares / (3.0 * width * height);
    // A mean squared error of 1 gives about 48.1 dB. Equal pictures have a mean of 0, which can't
    // be divided by, so they get a fixed 99.
    difference.psnr = mean > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean) : 99.0;
    return difference;
}

// The largest difference between a plane the source gave (bottom row first) and one of
// ffmpeg's (top row first).
int32_t LargestPlaneDifference(const TestImage& decoded, const uint8_t* plane, int32_t width, int32_t height)
{
    // Serves luma and chroma alike: width and height are the plane's own, 33 x 25 for the chroma
    // of a 65 x 49 picture, and the width is also the stride of ffmpeg's packed rows.
    int32_t largest = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            largest = std::max(largest, std::abs(int32_t(*decoded.Pixel(x, height - 1 - y)) - int32_t(plane[size_t(y) * size_t(width) + size_t(x)])));
    return largest;
}

// One EBML element of a file: its id, where it starts, where its body starts and its size.
struct EbmlElement
{
    // Keeps the length marker bits, so it compares directly with ids in their usual spelling, such
    // as 0xA3.
    uint32_t id = 0;
    // Offset of the first id byte, where a test starts when it overwrites an element in place.
    size_t position = 0;
    size_t body = 0;
    // Counts the body alone, without the bytes of the id and of the size field itself.
    uint64_t size = 0;
};

// The elements from start to end, one level (sizes known, as ffmpeg writes a file).
std::vector<EbmlElement> EbmlChildren(const std::vector<uint8_t>& bytes, size_t start, size_t end)
{
    // Reads one variable-length number and moves the position past it. The leading zero bits of
    // the first byte, plus one, give its length: 0x42 starts with 01, so 0x42 0x82 is two bytes
    // long. An id keeps the marker bit and reads as 0x4282; a size drops it, so 0x40 0x08 reads as
    // 8.
    auto number = [&](size_t& at, bool keepMarker)
    {
        const uint8_t first = bytes[at];
        int32_t length = 1;
        // Stops at eight bytes, the longest size field, even when the first byte is zero and has
        // no marker at all.
        while (length < 8 && (first & (0x80 >> (length - 1))) == 0)
            ++length;
        uint64_t value = keepMarker ? first : first & ((0x80 >> (length - 1)) - 1);
        for (int32_t i = 1; i < length; ++i)
            value = (value << 8) | bytes[at + size_t(i)];
        at += size_t(length);
        return value;
    };
    std::vector<EbmlElement> elements;
    for (size_t at = start; at < end;)
    {
        EbmlElement element;
        element.position = at;
        // The id must be read before the size, since both calls move the same position.
        element.id = uint32_t(number(at, true));
        element.size = number(at, false);
        element.body = at;
        elements.push_back(element);
        // Jumps over the body to the next sibling. Children are not entered here; EbmlChildrenOf
        // goes one level down.
        at += size_t(element.size);
    }
    return elements;
}

std::vector<EbmlElement> EbmlChildrenOf(const std::vector<uint8_t>& bytes, const EbmlElement& parent)
{
    return EbmlChildren(bytes, parent.body, parent.body + size_t(parent.size));
}

// Replaces an unsigned element of eleven bytes (one-byte id, eight-byte size, two-byte
// value, as the project's writer puts a time below 65536) with the same id and an
// eight-byte value, in the same eleven bytes.
bool WidenUnsignedElement(std::vector<uint8_t>& bytes, uint8_t id, uint16_t value, uint64_t wide)
{
    // 0x01 opens an eight-byte size field whose value here is 2. For id 0xE7 and 2000 the search
    // is for E7, 01, six zeros, 02, 07, D0.
    const uint8_t narrow[] = {id, 0x01, 0, 0, 0, 0, 0, 0, 0x02, uint8_t(value >> 8), uint8_t(value)};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(narrow), std::end(narrow));
    // Only the first match is replaced. False tells the caller that the clip has no such element
    // in this layout, so a test can't go on with an unchanged clip.
    if (found == bytes.end())
        return false;
    // 0x40 0x08 is a two-byte size of 8, so 1 + 2 + 8 bytes fill the same eleven. Nothing behind
    // the element moves, and the sizes and positions stated elsewhere in the file stay right.
    uint8_t widened[11] = {id, 0x40, 0x08};
    // EBML stores numbers with the highest byte first, hence the shift from 56 down to 0.
    for (int32_t i = 0; i < 8; ++i)
        widened[3 + i] = uint8_t(wide >> (8 * (7 - i)));
    std::copy(std::begin(widened), std::end(widened), found);
    return true;
}

// Adds nothing to VideoTest; TEST_F takes the suite's name from the fixture class.
class WebMMediaSourceTest : public VideoTest
{
};
} // namespace

TEST_F(WebMMediaSourceTest, OpensAndDescribesTheClip)
{
    const std::string path = WriteClip("clip.webm", ThreeColourClip());
    // The count is compared with its value before the test, so a source alive elsewhere in the
    // process does not upset it.
    const int32_t live = GetWebMSourceCount();
    VideoMediaSource* media = CreateVideoMedia(kVideoMediaFormatWebM);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(GetWebMSourceCount(), live + 1);
    EXPECT_EQ(CreateVideoMedia(kVideoMediaFormatOgg), nullptr);
    ASSERT_TRUE(media->Open(path.c_str(), 'r', nullptr)) << ::testing::PrintToString(TakeLog());
    // This reference is read again after Close and the media is then reopened, so the info has to
    // live as long as the media object and not just as long as the open clip.
    VideoMediaInfo& info = media->GetInfo();
    int32_t width;
    uint32_t height;
    info.GetSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48u);
    EXPECT_FLOAT_EQ(info.GetFrameRate(), 30.0f);
    EXPECT_EQ(info.GetFrameCount(), 90u);
    EXPECT_EQ(media->GetFrameCount(), 90);
    // 90 frames at 30 fps are 3 s; TimeToFrame and FrameToTime below use the same rate, 1.5 * 30 =
    // 45.
    EXPECT_DOUBLE_EQ(media->GetDuration(), 3.0);
    EXPECT_EQ(info.GetMediaFormat(), kVideoMediaFormatWebM);
    EXPECT_EQ(info.GetAlphaLayout(), kVideoAlphaNone);
    int32_t numerator;
    uint32_t denominator;
    info.GetPixelAspect(numerator, denominator);
    EXPECT_EQ(numerator, 1);
    EXPECT_EQ(denominator, 1u);
    ASSERT_EQ(info.GetAudioTrackCount(), 1);
    EXPECT_EQ(info.GetAudioChannelCount(0), 2);
    EXPECT_EQ(info.GetAudioSampleRate(0), 48000u);
    EXPECT_EQ(info.GetAudioLanguage(0), "eng");
    EXPECT_EQ(media->TimeToFrame(1.5), 45);
    EXPECT_DOUBLE_EQ(media->FrameToTime(45), 1.5);
    // Sources are only for reading: the mode 'w' is refused even for a path that has just opened
    // with 'r'.
    EXPECT_FALSE(media->Open(path.c_str(), 'w', nullptr));
    media->Close();
    // Closing resets the frame count to -1 and drops the tracks, but the media format stays, as it
    // belongs to the source and not to the clip.
    EXPECT_EQ(media->GetFrameCount(), -1);
    EXPECT_EQ(info.GetAudioTrackCount(), 0);
    EXPECT_EQ(info.GetMediaFormat(), kVideoMediaFormatWebM);
    // A closed source opens again; a "file://" prefix in any case is dropped.
    const std::string prefixed = "FILE://" + path;
    ASSERT_TRUE(media->Open(prefixed.c_str(), 'r', nullptr));
    EXPECT_STREQ(media->GetPath(), path.c_str());
    DestroyVideoMedia(media);
    EXPECT_EQ(GetWebMSourceCount(), live);
    // Neither the refused Ogg request nor the refused 'w' logs anything.
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WebMMediaSourceTest, OpenErrorsNameThePathAndTheCodec)
{
    struct Case
    {
        const char* name;
        std::function<void(WebMWriterOptions&)> change;
        const char* message;
    };
    // The message names the codec without its "V_" prefix, as VP9 for V_VP9. A bare "V_" would
    // leave nothing to name, so it is printed whole.
    const Case cases[] = {
        {"vp9.webm", [](WebMWriterOptions& o) { o.videoCodecId = "V_VP9"; }, "Error: Unsupported video codec 'VP9' found in "},
        {"bare.webm", [](WebMWriterOptions& o) { o.videoCodecId = "V_"; }, "Error: Unsupported video codec 'V_' found in "},
        {"audio.webm", [](WebMWriterOptions& o) { o.writeVideo = false; }, "Error: No video tracks were found in "},
    };
    for (const Case& test : cases)
    {
        WebMWriterOptions options = ThreeColourClip();
        options.frameCount = 3;
        test.change(options);
        const std::string path = WriteClip(test.name, options);
        WebMMediaSource source;
        EXPECT_FALSE(source.Open(path.c_str(), 'r', nullptr));
        // Taking the log empties it, so the next case counts its own messages alone.
        const std::vector<std::string> log = TakeLog();
        ASSERT_EQ(log.size(), 1u) << test.name;
        EXPECT_EQ(log[0], test.message + path) << test.name;
        EXPECT_FALSE(source.IsOpen());
    }
    // Not a WebM file at all.
    const std::string junk = WriteFile("junk.webm", std::vector<uint8_t>(100, 0x42));
    WebMMediaSource source;
    EXPECT_FALSE(source.Open(junk.c_str(), 'r', nullptr));
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // The parser's own reason follows the path after a blank line.
    EXPECT_EQ(log[0], "Error: Unable to read movie header for " + junk + "\n\nmkvparser::EBMLHeader::Parse() failed");
}

TEST_F(WebMMediaSourceTest, AnElementLongerThanTheStreamIsRefusedUnread)
{
    // The clip's header and its DocType say they hold petabytes: the container refuses
    // them rather than making room for them.
    WebMWriterOptions options = ThreeColourClip();
    options.frameCount = 3;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteWebMClip(options, bytes));
    // The DocType element as the writer puts it: the id 0x4282, an eight-byte size field with the
    // value 4, then the text.
    const uint8_t docType[] = {0x42, 0x82, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 'w', 'e', 'b', 'm'};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(docType), std::end(docType));
    ASSERT_NE(found, bytes.end());
    // Changes the second byte of the size field, just behind the 0x01 marker. The size goes from 4
    // to 0x5E000000000004, about 26 petabytes.
    found[3] = 0x5E;
    // The header's id takes bytes 0 to 3, so its size field starts at byte 4. The patch below
    // writes eight bytes and fits only if the field is that long.
    ASSERT_EQ(0x01, bytes[4]) << "the header's size is written in eight bytes";
    // States about 71 petabytes, more than the DocType's 26, so the DocType still lies inside its
    // parent by the sizes they state.
    const uint8_t headerSize[] = {0x01, 0xFA, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x50};
    std::copy(std::begin(headerSize), std::end(headerSize), bytes.begin() + 4);
    WebMMediaSource source;
    EXPECT_FALSE(source.Open(WriteFile("oversized.webm", bytes).c_str(), 'r', nullptr));
    EXPECT_FALSE(source.IsOpen());
    // Open may log why it refused the file; only a message about allocating fails the test, since
    // it would mean the stated size had been used.
    for (const std::string& line : TakeLog())
        EXPECT_EQ(std::string::npos, line.find("allocate")) << line;
}

TEST_F(WebMMediaSourceTest, AnOpusTrackIsReportedAndLeftOut)
{
    WebMWriterOptions options = ThreeColourClip();
    options.frameCount = 6;
    WebMWriterAudioTrack opus;
    opus.codecId = "A_OPUS";
    opus.language = "fra";
    // Put in front, so the Opus track is audio track 0 and the Vorbis track moves to 1.
    options.audioTracks.insert(options.audioTracks.begin(), opus);
    const std::string path = WriteClip("opus.webm", options);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Error: Unsupported codec 'OPUS' found in audio track 0 of " + path);
    VideoMediaInfo& info = source.GetInfo();
    // The track left out keeps its place with 0 channels, 0 Hz and no language. If it were
    // removed, the index of the track behind it would shift.
    ASSERT_EQ(info.GetAudioTrackCount(), 2);
    EXPECT_EQ(info.GetAudioChannelCount(0), 0);
    EXPECT_EQ(info.GetAudioSampleRate(0), 0u);
    EXPECT_EQ(info.GetAudioLanguage(0), "");
    EXPECT_EQ(info.GetAudioChannelCount(1), 2);
    EXPECT_EQ(info.GetAudioLanguage(1), "eng");
    dynamic_array<float> samples;
    EXPECT_FALSE(source.TakeAudioSamples(0, samples));
    TestImage image(64, 48);
    // Decoding a picture also reads the sound that goes with it, so one frame is enough for track
    // 1 to have samples.
    EXPECT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
    EXPECT_TRUE(source.TakeAudioSamples(1, samples));
}

TEST_F(WebMMediaSourceTest, FrameRateAndFrameCountFromTheFile)
{
    struct Case
    {
        const char* name;
        double rate;
        int32_t frames;
        bool trackRate;
        bool defaultDuration;
        double duration;
        float expectedRate;
        int64_t expectedFrames;
    };
    // The two flags choose which rate the file states. 40,000,000 ns a frame are 1,000,000,000 /
    // 40,000,000 = 25 fps. The last case writes only 12 frames and still reports 300, since 10 *
    // 29.97 = 299.7 is rounded: a stated duration counts for more than the frames present.
    const Case cases[] = {
        // The track's default duration of 40,000,000 ns.
        {"25.webm", 25.0, 10, false, true, -1.0, 25.0f, 10},
        // The track's own rate.
        {"30.webm", 30.0, 10, true, false, -1.0, 30.0f, 10},
        // No stated rate, or one past 120: measured from the frames' times.
        {"none.webm", 24.0, 30, false, false, -1.0, 24.0f, 30},
        {"240.webm", 240.0, 60, true, false, -1.0, 240.0f, 60},
        // 10 s at 29.97 fps are 300 frames: the duration times the rate, rounded.
        {"2997.webm", 29.97, 12, true, false, 10.0, 29.97f, 300},
    };
    for (const Case& test : cases)
    {
        WebMWriterOptions options;
        options.width = 16;
        options.height = 16;
        options.frameRate = test.rate;
        options.frameCount = test.frames;
        options.writeTrackFrameRate = test.trackRate;
        options.writeDefaultDuration = test.defaultDuration;
        options.durationSeconds = test.duration;
        const std::string path = WriteClip(test.name, options);
        WebMMediaSource source;
        ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr)) << test.name;
        // A rate measured from block times in whole milliseconds comes out close to the true one,
        // not equal to it.
        EXPECT_NEAR(source.GetInfo().GetFrameRate(), test.expectedRate, 0.05f) << test.name;
        EXPECT_EQ(source.GetFrameCount(), test.expectedFrames) << test.name;
        // The estimate rewinds: the first frame is still next.
        VideoFrameStamp stamp;
        TestImage image(16, 16);
        ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp)) << test.name;
        EXPECT_EQ(stamp.frame, 0);
    }
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WebMMediaSourceTest, FramesThatShareOneTimeGiveNoEstimate)
{
    WebMWriterOptions options;
    options.width = 16;
    options.height = 16;
    options.frameCount = 10;
    options.writeDefaultDuration = false;
    // Ten frames then span 0 seconds, which leaves nothing to divide by for a rate.
    options.zeroBlockTimes = true;
    const std::string path = WriteClip("still.webm", options);
    WebMMediaSource source;
    EXPECT_FALSE(source.Open(path.c_str(), 'r', nullptr));
    EXPECT_FALSE(source.IsOpen());
    // Open fails here without a message, unlike for an unsupported codec.
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(WebMMediaSourceTest, DecodesColoursWithStampsAndKeepsTheLastPictureAtTheEnd)
{
    const std::string path = WriteClip("colours.webm", ThreeColourClip());
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    TestImage image(64, 48);
    const VideoTestColour* expected[] = {&kVideoTestRed, &kVideoTestGreen, &kVideoTestBlue};
    for (int32_t frame = 0; frame < 90; ++frame)
    {
        VideoFrameStamp stamp;
        ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp)) << frame;
        EXPECT_EQ(stamp.frame, frame);
        EXPECT_NEAR(stamp.time, frame / 30.0, 1e-9);
        // Looks at frames 14, 29, 44, 59, 74 and 89, the middle and the end of each second. frame
        // / 30 picks the colour: 44 / 30 is 1, green.
        if (frame % 15 == 14)
        {
            const VideoTestColour& colour = *expected[frame / 30];
            EXPECT_TRUE(NearColour(image.Pixel(0, 0), colour.r, colour.g, colour.b)) << frame;
            EXPECT_TRUE(NearColour(image.Pixel(63, 47), colour.r, colour.g, colour.b)) << frame;
            EXPECT_EQ(image.Pixel(10, 10)[3], 255);
        }
    }
    // Past the end: the image keeps the last picture, and the counters still move on
    // with every call; the planes answer false and leave them.
    const std::vector<uint8_t> before = image.bytes;
    VideoFrameStamp stamp = {-5, -5.0};
    for (int32_t frame = 90; frame < 92; ++frame)
    {
        EXPECT_TRUE(source.DecodeNextRGBA(&image.image, &stamp));
        EXPECT_EQ(stamp.frame, frame);
        EXPECT_NEAR(stamp.time, frame / 30.0, 1e-9);
        // Compares the whole buffer, so a single changed byte would show that the picture was
        // written again.
        EXPECT_EQ(image.bytes, before);
    }
    // Two calls past the end moved the counter from 90 to 92, so the current time is about 3.07 s
    // in a clip of 3 s.
    EXPECT_EQ(source.GetCurrentFrame(), 92);
    EXPECT_NEAR(source.GetCurrentTime(), 92 / 30.0, 1e-9);
    TestImage luma(64, 48, kFormatAlpha8), cb(32, 24, kFormatAlpha8), cr(32, 24, kFormatAlpha8);
    // Set to values no decode gives, so that a stamp written by the failed call would show.
    stamp = {-5, -5.0};
    EXPECT_FALSE(source.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, &stamp));
    EXPECT_EQ(stamp.frame, -5);
    EXPECT_EQ(source.GetCurrentFrame(), 92);
    // Rewound, the first frame is red again.
    ASSERT_TRUE(source.Rewind());
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp));
    EXPECT_EQ(stamp.frame, 0);
    EXPECT_TRUE(NearColour(image.Pixel(5, 5), 255, 0, 0));
}

TEST_F(WebMMediaSourceTest, SeeksLandOnTheirFrame)
{
    const std::string path = WriteClip("seek.webm", ThreeColourClip());
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    TestImage image(64, 48);
    struct Case
    {
        int64_t frame;
        const VideoTestColour* colour;
    };
    // Key frames, frames between them (decoded on from the key frame), backwards.
    const Case cases[] = {{45, &kVideoTestGreen}, {60, &kVideoTestBlue}, {29, &kVideoTestRed}, {89, &kVideoTestBlue}, {0, &kVideoTestRed}};
    // The position carries over from case to case, so the order of the list is part of the test:
    // 60 to 29 and 89 to 0 are the seeks backwards.
    for (const Case& test : cases)
    {
        ASSERT_TRUE(source.SeekToFrame(test.frame)) << test.frame;
        // A seek stops in front of its frame: that frame is already the current one, and the next
        // decode returns it.
        EXPECT_EQ(source.GetCurrentFrame(), test.frame);
        VideoFrameStamp stamp;
        ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp)) << test.frame;
        EXPECT_EQ(stamp.frame, test.frame);
        EXPECT_TRUE(NearColour(image.Pixel(32, 24), test.colour->r, test.colour->g, test.colour->b)) << test.frame;
        // Sound from before the seek is gone: only what followed the frame is held.
        EXPECT_LT(source.GetPendingAudioSampleCount(0), 2u * 48000u / 10u);
    }
    // To the current frame: true at once; out of range: false.
    EXPECT_TRUE(source.SeekToFrame(source.GetCurrentFrame()));
    // Valid frames are 0 to 89; the frame count itself is already out of range.
    EXPECT_FALSE(source.SeekToFrame(90));
    EXPECT_FALSE(source.SeekToFrame(-1));
    // 2.5 s * 30 fps = frame 75. Skipping five more makes 80 the next frame to be decoded.
    ASSERT_TRUE(source.SeekToTime(2.5));
    EXPECT_EQ(source.GetCurrentFrame(), 75);
    ASSERT_TRUE(source.SkipFrames(5));
    VideoFrameStamp stamp;
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp));
    EXPECT_EQ(stamp.frame, 80);
}

TEST_F(WebMMediaSourceTest, PlanesOfTheColourAndTheAlphaStream)
{
    WebMWriterOptions options = ThreeColourClip();
    options.frameCount = 4;
    options.audioTracks.clear();
    // Fills only the luma of the alpha stream, one byte for each of the 64 x 48 pixels.
    options.fillAlpha = [](int32_t, uint8_t* alpha) { std::memset(alpha, 200, 64 * 48); };
    const std::string path = WriteClip("alpha.webm", options);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    EXPECT_EQ(source.GetInfo().GetAlphaLayout(), kVideoAlphaSeparateStream);
    TestImage image(64, 48);
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
    EXPECT_TRUE(NearColour(image.Pixel(3, 3), 255, 0, 0));
    // The alpha comes out as stored. Stretched from limited to full range like the colour's luma,
    // 200 would become about 214 and miss the tolerance of 4.
    EXPECT_NEAR(image.Pixel(3, 3)[3], 200, 4);
    // Planes: the alpha stream's luma beside the colour's in a double-width image.
    TestImage luma(128, 48, kFormatAlpha8), cb(32, 24, kFormatAlpha8), cr(32, 24, kFormatAlpha8);
    VideoFrameStamp stamp;
    ASSERT_TRUE(source.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, &stamp));
    // The RGBA decode above took frame 0, so this is frame 1: both kinds of decode share one
    // position.
    EXPECT_EQ(stamp.frame, 1);
    EXPECT_NEAR(*luma.Pixel(10, 10), kVideoTestRed.y, 4);
    // The same point of the picture as (10, 10), read from the alpha half that starts at column
    // 64.
    EXPECT_NEAR(*luma.Pixel(64 + 10, 10), 200, 4);
    EXPECT_NEAR(*cb.Pixel(5, 5), kVideoTestRed.cb, 4);
    EXPECT_NEAR(*cr.Pixel(5, 5), kVideoTestRed.cr, 4);

    // Copying the decoder's planes into the frame's images takes no memory.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // The result is kept and asserted after counting stops, so the assertion's own work is not
    // counted. A planes decode has already run above, so what the first one sets up once does not
    // count either.
    const bool decoded = source.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, &stamp);
    memory.SetLabelCounting(false);
    ASSERT_TRUE(decoded);
    // Only this label has to stay at zero; the test says nothing about allocations under other
    // labels.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_NEAR(*luma.Pixel(64 + 10, 10), 200, 4);
}

TEST_F(WebMMediaSourceTest, SplitAlphaTakesTheRightHalfOfTheLuma)
{
    WebMWriterOptions options;
    options.width = 128;
    options.height = 32;
    options.frameCount = 2;
    options.fillFrame = [](int32_t, uint8_t* y, uint8_t* cb, uint8_t* cr)
    {
        // Each luma row holds 64 columns of green's luma and 64 columns of 100. The chroma planes
        // are 64 x 16 and have one value throughout, so the halves differ in luma alone.
        for (int32_t row = 0; row < 32; ++row)
        {
            std::memset(y + row * 128, kVideoTestGreen.y, 64);
            std::memset(y + row * 128 + 64, 100, 64);
        }
        std::memset(cb, kVideoTestGreen.cb, 64 * 16);
        std::memset(cr, kVideoTestGreen.cr, 64 * 16);
    };
    const std::string path = WriteClip("split.webm", options);
    // The clip's options say nothing of split alpha. It is this record, passed to Open, that asks
    // for it.
    VideoMediaInfoRecord wanted;
    wanted.SetAlphaLayout(kVideoAlphaSplit);
    wanted.SetSplitAlpha(1);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', &wanted));
    // Half of the stored 128 columns is picture, so callers must bring images 64 wide.
    EXPECT_EQ(source.GetOutputWidth(), 64);
    int32_t width;
    uint32_t height;
    source.GetInfo().GetSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(source.GetInfo().GetAlphaLayout(), kVideoAlphaSplit);
    TestImage image(64, 32);
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
    EXPECT_TRUE(NearColour(image.Pixel(20, 10), 0, 255, 0));
    EXPECT_NEAR(image.Pixel(20, 10)[3], 100, 4);
    // The last output pixel takes its alpha from column 64 + 63 = 127, the last of the stored row.
    EXPECT_NEAR(image.Pixel(63, 31)[3], 100, 4);
}

TEST_F(WebMMediaSourceTest, APictureOfAnotherSizeThanTheTrackFailsTheFrame)
{
    WebMWriterOptions options;
    options.width = 32;
    options.height = 24;
    options.trackWidth = 64;
    options.trackHeight = 48;
    options.frameCount = 2;
    const std::string path = WriteClip("small.webm", options);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    // Open goes by the 64 x 48 the track states. That the pictures are 32 x 24 comes out only when
    // one is decoded.
    EXPECT_EQ(source.GetOutputWidth(), 64);
    TestImage image(64, 48);
    EXPECT_FALSE(source.DecodeNextRGBA(&image.image, nullptr));
    // A failed decode does not move the position, unlike a call past the end of the clip.
    EXPECT_EQ(source.GetCurrentFrame(), 0);
    // A destination larger than the output is refused too.
    TestImage large(65, 48);
    EXPECT_FALSE(source.DecodeNextRGBA(&large.image, nullptr));
}

TEST_F(WebMMediaSourceTest, VorbisSamplesTravelWithTheFrameBeforeThem)
{
    const std::string path = WriteClip("sound.webm", ThreeColourClip());
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr));
    TestImage image(64, 48);
    dynamic_array<float> samples;
    size_t total = 0;
    float peak = 0.0f;
    // The packets and the decoded samples are video memory.
    EXPECT_GE(CountLabelAllocations(kMemVideo, [&] { ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr)); }), 2u);
    // The counted decode above used up frame 0. Without going back, its sound would be missing
    // from the total.
    ASSERT_TRUE(source.Rewind());
    for (int32_t frame = 0; frame < 90; ++frame)
    {
        ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
        // Takes the sound after every frame, which leaves nothing pending, so no sample is added
        // to the total twice.
        ASSERT_TRUE(source.TakeAudioSamples(0, samples));
        // The track's own array is handed over whole, its label with it.
        if (frame == 0)
        {
            EXPECT_EQ(samples.get_memory_label(), kMemVideo);
        }
        // Left and right samples alternate, so an odd count would mean half a stereo pair.
        EXPECT_EQ(samples.size() % 2, 0u);
        EXPECT_EQ(source.GetPendingAudioSampleCount(0), 0u);
        // Should reach about 3 * 48000 * 2 = 288000 floats; the check below allows 9600 either
        // way, a tenth of a second.
        total += samples.size();
        for (float value : samples)
            peak = std::max(peak, std::abs(value));
    }
    // Three seconds of stereo at 48 kHz (the encoder's last block may fall short).
    EXPECT_NEAR(double(total), 3.0 * 48000 * 2, 48000 * 2 * 0.1);
    EXPECT_NEAR(peak, 0.5f, 0.1f);
    // Disabled, a track decodes nothing.
    ASSERT_TRUE(source.Rewind());
    // Switched off after the rewind, so the two decodes that follow would leave samples pending if
    // the track were still decoded.
    source.EnableAudioTrack(0, false);
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr));
    EXPECT_EQ(source.GetPendingAudioSampleCount(0), 0u);
}

TEST_F(WebMMediaSourceTest, VorbisHeadersInTheirLacing)
{
    WebMWriterOptions reference = ThreeColourClip();
    reference.frameCount = 3;
    // The encoder's own headers, with a comment header long enough for two size bytes.
    reference.audioTracks[0].commentBytes = 280;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteWebMClip(reference, bytes));
    const std::string longPath = WriteFile("long.webm", bytes);
    {
        WebMMediaSource source;
        ASSERT_TRUE(source.Open(longPath.c_str(), 'r', nullptr));
        EXPECT_EQ(source.GetInfo().GetAudioChannelCount(0), 2);
    }
    // The encoder's headers as the file holds them: 2, then the sizes 30 and 255 + n.
    VideoMemoryFileStream stream;
    ASSERT_TRUE(stream.Open(longPath.c_str(), 0, 0));
    WebMContainer container;
    ASSERT_EQ(container.Parse(stream), WebMContainer::kParsed);
    // Track 0 is the video and track 1 the sound, whose codecPrivate holds the Vorbis headers.
    ASSERT_EQ(container.GetTracks().size(), 2u);
    const std::vector<uint8_t> headers = container.GetTracks()[1].codecPrivate;
    ASSERT_GT(headers.size(), 4u);
    // Xiph lacing starts with the number of packets less one, so 2 stands for Vorbis' three
    // headers.
    EXPECT_EQ(headers[0], 2);
    EXPECT_EQ(headers[1], 30);
    // A byte of 255 carries the size on into the next byte, so the lacing takes four bytes: 2, 30,
    // 255 and n. The first header starts at offset 4 and the comment header at 34, and the cut
    // below keeps 100 bytes of the latter.
    EXPECT_EQ(headers[2], 255);
    // Cut inside the comment header: its stated size reaches past the data.
    const std::vector<uint8_t> cut(headers.begin(), headers.begin() + 4 + 30 + 100);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    // The first case states four packets where Vorbis has three. The second runs out of bytes
    // before a size ends, and the third asks for 200 + 100 bytes with three there.
    const Case cases[] = {
        {"count", {3, 1, 1, 0, 0, 0}},
        // Lacing that runs off the end, and sizes past the data.
        {"lacing", {2, 255, 255}},
        {"sizes", {2, 200, 100, 1, 2, 3}},
        {"cut", cut},
    };
    for (const Case& test : cases)
    {
        WebMWriterOptions options = reference;
        options.audioTracks[0].codecPrivateOverride = test.data;
        const std::string path = WriteClip(std::string(test.name) + ".webm", options);
        WebMMediaSource source;
        ASSERT_TRUE(source.Open(path.c_str(), 'r', nullptr)) << test.name;
        // The track is dropped silently; the clip plays without it.
        EXPECT_EQ(source.GetInfo().GetAudioTrackCount(), 1) << test.name;
        // The track keeps its place with no channels, like an unsupported codec's.
        EXPECT_EQ(source.GetInfo().GetAudioChannelCount(0), 0) << test.name;
        TestImage image(64, 48);
        EXPECT_TRUE(source.DecodeNextRGBA(&image.image, nullptr)) << test.name;
        dynamic_array<float> samples;
        EXPECT_FALSE(source.TakeAudioSamples(0, samples));
    }
    // Headers that can't be split leave no message, whereas the Opus track does.
    EXPECT_TRUE(TakeLog().empty());
}

// Works on bytes in memory, so it needs neither the fixture nor a clip.
TEST(WebMVorbisLacing, SizesAreCheckedAgainstTheData)
{
    struct Case
    {
        std::vector<uint8_t> data;
        bool split;
        size_t sizes[3];
    };
    // Only the first two sizes are stated; the third header gets what remains. In the first case
    // that is 9 bytes less 3 of lacing less 1 + 2, which leaves 3. Sizes of zero are accepted. {2,
    // 2, 3, 0, 0, 0, 0} is refused because it asks for 5 bytes and has 4, and so is an empty
    // vector.
    const Case cases[] = {
        {{2, 1, 2, 0xA, 0xB, 0xB, 0xC, 0xC, 0xC}, true, {1, 2, 3}},
        // A 300-byte second header: lacing bytes 255 and 45.
        {[] {
             // After the lacing, 0xA is the one-byte first header. The 304 bytes added next are
             // 300 for the second header and 4 for the third.
             std::vector<uint8_t> data = {2, 1, 255, 45, 0xA};
             data.resize(data.size() + 300 + 4, 0xB);
             return data;
         }(),
            true, {1, 300, 4}},
        {{2, 0, 0}, true, {0, 0, 0}},
        {{3, 1, 1, 0, 0, 0}, false, {}},
        {{2, 255, 255}, false, {}},
        {{2, 200, 100, 1, 2, 3}, false, {}},
        {{2, 2, 3, 0, 0, 0, 0}, false, {}},
        {{}, false, {}},
    };
    for (const Case& test : cases)
    {
        const uint8_t* packets[3] = {};
        size_t sizes[3] = {};
        ASSERT_EQ(SplitXiphLacedHeaders(test.data, packets, sizes), test.split) << ::testing::PrintToString(test.data);
        // After a refusal the outputs mean nothing to the test, so they are not looked at.
        if (!test.split)
            continue;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(sizes[i], test.sizes[i]);
        // The third header has to end exactly where the data does, with no byte left over or
        // borrowed.
        EXPECT_EQ(packets[2] + sizes[2], test.data.data() + test.data.size());
    }
}

TEST_F(WebMMediaSourceTest, AClipCutShortPlaysWhatItHolds)
{
    WebMWriterOptions options = ThreeColourClip();
    options.writeCues = false;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteWebMClip(options, bytes));
    // The cut falls wherever two thirds of the bytes end, which may be inside a block. Frames
    // differ in size, so the checks below give a range and no exact count.
    bytes.resize(bytes.size() * 2 / 3);
    WebMMediaSource source;
    ASSERT_TRUE(source.Open(WriteFile("cut.webm", bytes).c_str(), 'r', nullptr));
    // Counted in planes: past the end pictures keep coming (the last one held).
    TestImage luma(64, 48, kFormatAlpha8), cb(32, 24, kFormatAlpha8), cr(32, 24, kFormatAlpha8);
    int32_t frames = 0;
    while (source.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, nullptr))
        ++frames;
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 90);
    // The source now stands at the end of what the file holds, so the seek that follows goes
    // backwards.
    TestImage image(64, 48);
    // Without cues, seeks find their key frame among the blocks.
    ASSERT_TRUE(source.SeekToFrame(10));
    VideoFrameStamp stamp;
    ASSERT_TRUE(source.DecodeNextRGBA(&image.image, &stamp));
    EXPECT_EQ(stamp.frame, 10);
}

TEST_F(WebMMediaSourceTest, PicturesOfAnySizeAreWhereAStandardEncodersDecodePutsThem)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-dependencies.sh installs it)";
    // VP8 codes blocks of 16 x 16, and these sizes lie around that grid: 64 x 48 fills it, 65 x 49
    // is one past it and 63 x 47 one short. Odd sizes also test the rounding up of the chroma
    // planes.
    const struct
    {
        int32_t width, height;
    } kSizes[] = {{65, 49}, {64, 48}, {63, 47}, {34, 17}, {17, 10}};
    for (const auto& size : kSizes)
    {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::string clip = GetFolder() + "/" + name + ".webm";
        ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc=size=" + name + ":rate=10 -t 1 -c:v libvpx -b:v 1M " + clip)) << name;
        const std::vector<uint8_t> reference = FfmpegPictures(clip);
        const size_t pictureBytes = PictureBytes(size.width, size.height);
        // One second at 10 fps is ten pictures. A failed decode gives an empty reference and stops
        // here, before the loop reads from it.
        ASSERT_EQ(10 * pictureBytes, reference.size()) << name;
        const int32_t chromaWidth = (size.width + 1) / 2;
        const int32_t chromaHeight = (size.height + 1) / 2;

        // Every picture as RGBA, and as planes from a second source.
        WebMMediaSource colours, planes;
        ASSERT_TRUE(colours.Open(clip.c_str(), 'r', nullptr)) << name << ::testing::PrintToString(TakeLog());
        // One source can't serve both, because a decode moves it on: the planes would come from
        // the picture after the RGBA one.
        ASSERT_TRUE(planes.Open(clip.c_str(), 'r', nullptr)) << name;
        TestImage image(size.width, size.height);
        TestImage luma(size.width, size.height, kFormatAlpha8), cb(chromaWidth, chromaHeight, kFormatAlpha8), cr(chromaWidth, chromaHeight, kFormatAlpha8);
        for (int32_t picture = 0; picture < 10; ++picture)
        {
            const uint8_t* yuv = reference.data() + size_t(picture) * pictureBytes;
            ASSERT_TRUE(colours.DecodeNextRGBA(&image.image, nullptr)) << name << " picture " << picture;
            const PictureDifference difference = CompareWithFfmpeg(image, yuv, size.width, size.height);
            // VP8 decoding is defined to the bit, so no tolerance is allowed. A picture shifted by
            // one row or column would show as a large difference in the test pattern.
            EXPECT_EQ(0, difference.largest) << name << " picture " << picture << ": " << difference.psnr << " dB";

            ASSERT_TRUE(planes.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, nullptr)) << name << " picture " << picture;
            const uint8_t* cbPlane = yuv + size_t(size.width) * size_t(size.height);
            const uint8_t* crPlane = cbPlane + size_t(chromaWidth) * size_t(chromaHeight);
            EXPECT_EQ(0, LargestPlaneDifference(luma, yuv, size.width, size.height)) << name << " luma of picture " << picture;
            EXPECT_EQ(0, LargestPlaneDifference(cb, cbPlane, chromaWidth, chromaHeight)) << name << " Cb of picture " << picture;
            EXPECT_EQ(0, LargestPlaneDifference(cr, crPlane, chromaWidth, chromaHeight)) << name << " Cr of picture " << picture;
        }
        // Past the end the planes stop; the picture stays the last one.
        EXPECT_FALSE(planes.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, nullptr)) << name;
        const std::vector<uint8_t> last = image.bytes;
        EXPECT_TRUE(colours.DecodeNextRGBA(&image.image, nullptr)) << name;
        EXPECT_EQ(image.bytes, last) << name;
    }
}

TEST_F(WebMMediaSourceTest, ADamagedClusterLosesItsRestAndPlayingGoesOnAtTheNext)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-dependencies.sh installs it)";
    // Three seconds at 30 pictures a second, a cluster for each second.
    const std::string clip = GetFolder() + "/clusters.webm";
    // A group of 30 pictures and a cluster limit of 1000 ms make each cluster begin with a key
    // frame, so it can be decoded without the one before it.
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=30 -t 3 -c:v libvpx -b:v 1M -g 30 -cluster_time_limit 1000 -an " + clip));
    const std::vector<uint8_t> original = ReadWholeFile(clip);
    const std::vector<EbmlElement> top = EbmlChildren(original, 0, original.size());
    // The EBML header and the segment; the clusters are children of the latter, top[1].
    ASSERT_EQ(2u, top.size());
    std::vector<EbmlElement> clusters;
    for (const EbmlElement& element : EbmlChildrenOf(original, top[1]))
        if (element.id == 0x1F43B675)
            clusters.push_back(element);
    ASSERT_EQ(3u, clusters.size());
    std::vector<EbmlElement> blocks;
    for (const EbmlElement& element : EbmlChildrenOf(original, clusters[0]))
        if (element.id == 0xA3)
            blocks.push_back(element);
    // One block a picture, so a block's index here is also its picture's.
    ASSERT_EQ(30u, blocks.size());

    // The first cluster's seventeenth block damaged two ways; ffmpeg decodes the sixteen
    // pictures before it and the two whole clusters after it.
    const struct
    {
        const char* what;
        // Written over the start of the block, its id and size. The second entry keeps the block's
        // id and sets the size bits to ones, which is how EBML writes an unknown size.
        std::vector<uint8_t> bytes;
    } kDamage[] = {
        {"an id and size of zeros", {0, 0, 0, 0}},
        {"an unknown size inside its cluster", {0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& damage : kDamage)
    {
        // A fresh copy for each kind of damage, so the second does not add to the first.
        std::vector<uint8_t> bytes = original;
        std::copy(damage.bytes.begin(), damage.bytes.end(), bytes.begin() + ptrdiff_t(blocks[16].position));
        const std::string damaged = WriteFile("damaged.webm", bytes);
        const std::vector<uint8_t> reference = FfmpegPictures(damaged);
        const size_t pictureBytes = PictureBytes(64, 48);
        // 16 pictures before the damage and 30 from each of the two later clusters make 76. The 14
        // from the damaged block to its cluster's end are lost.
        ASSERT_EQ(76 * pictureBytes, reference.size()) << damage.what;

        WebMMediaSource source;
        ASSERT_TRUE(source.Open(damaged.c_str(), 'r', nullptr)) << damage.what << ::testing::PrintToString(TakeLog());
        TestImage image(64, 48);
        // Picture 16 here is the first of the second cluster, frame 30 of the undamaged clip. It
        // has to match as exactly as those before the gap.
        for (int32_t picture = 0; picture < 76; ++picture)
        {
            ASSERT_TRUE(source.DecodeNextRGBA(&image.image, nullptr)) << damage.what << " picture " << picture;
            const PictureDifference difference = CompareWithFfmpeg(image, reference.data() + size_t(picture) * pictureBytes, 64, 48);
            EXPECT_EQ(0, difference.largest) << damage.what << " picture " << picture << ": " << difference.psnr << " dB";
        }
        // Nothing after the 76th: the stream has ended.
        TestImage luma(64, 48, kFormatAlpha8), cb(32, 24, kFormatAlpha8), cr(32, 24, kFormatAlpha8);
        EXPECT_FALSE(source.DecodeNextPlanes(&luma.image, &cb.image, &cr.image, nullptr)) << damage.what;
        // Empties the log for the next round; what the damage logged is not checked.
        TakeLog();
    }
}

TEST_F(WebMMediaSourceTest, ABlockOrCueTimeThatDoesNotFitIsLeftOut)
{
    // The third second's cluster states a time that, times the timecode scale (1 ms),
    // leaves 64 bits: its blocks are dropped, the two seconds before it play.
    const uint64_t kTimes[] = {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x0000100000000000ull};
    // The smallest of these, 0x0000100000000000, is 2^44 ms. Times 1,000,000 it is about 1.76e19
    // ns, past the 9.2e18 that a signed 64-bit number holds. The second is too large for a signed
    // number even before it is multiplied.
    for (const uint64_t time : kTimes)
    {
        WebMWriterOptions options = ThreeColourClip();
        options.audioTracks.clear();
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteWebMClip(options, bytes));
        // 0xE7 is the id of a cluster's time, and 2000 ms picks the third cluster. Block times are
        // relative to it, so this one value spoils the whole second.
        ASSERT_TRUE(WidenUnsignedElement(bytes, 0xE7, 2000, time));
        WebMContainer container;
        VideoByteStream* stream = nullptr;
        ASSERT_EQ(1, OpenVideoByteStream(stream, WriteFile("late.webm", bytes).c_str(), 0, 0));
        ASSERT_EQ(WebMContainer::kParsed, container.Parse(*stream)) << time;
        // The blocks are read after the stream is gone, so the container has to hold the list
        // itself.
        DestroyVideoByteStream(stream);
        // Two clusters of 30 pictures remain; the last of them, frame 59, is at about 1.97 s,
        // under the limit checked below.
        EXPECT_EQ(60u, container.GetBlocks().size()) << time;
        for (const WebMContainer::Block& block : container.GetBlocks())
        {
            EXPECT_GE(block.timeNs, 0) << time;
            EXPECT_LT(block.timeNs, 2000000000) << time;
        }
    }

    // A cue point stating such a time is no place to seek to: it is left out.
    WebMWriterOptions options = ThreeColourClip();
    options.audioTracks.clear();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteWebMClip(options, bytes));
    // Changes only the cue's copy of the time, under the id 0xB3. The cluster keeps its own, which
    // is why all 90 blocks are still there.
    ASSERT_TRUE(WidenUnsignedElement(bytes, 0xB3, 2000, 0x0000100000000000ull));
    WebMContainer container;
    VideoByteStream* stream = nullptr;
    ASSERT_EQ(1, OpenVideoByteStream(stream, WriteFile("cue.webm", bytes).c_str(), 0, 0));
    ASSERT_EQ(WebMContainer::kParsed, container.Parse(*stream));
    DestroyVideoByteStream(stream);
    EXPECT_EQ(90u, container.GetBlocks().size());
    // The cue at 2 s is gone; those at 0 s and 1 s stay in their order, with their times in
    // nanoseconds.
    ASSERT_EQ(2u, container.GetCuePoints().size());
    EXPECT_EQ(0, container.GetCuePoints()[0].timeNs);
    EXPECT_EQ(1000000000, container.GetCuePoints()[1].timeNs);
}

// The video texture base: its image buffer, the list through which the player
// updates, pauses and stops every video texture, and the webcam device registry.
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
    // Counts what the list asks of it.
    class CountingVideoTexture final : public BaseVideoTexture
    {
    public:
        // The format is passed in so that one class can stand for both byte orders the tests
        // compare.
        CountingVideoTexture(MemoryLabel label, CreationMode mode, TextureFormat format) : BaseVideoTexture(label, mode), m_Format(format) {}
        void Update() override { ++updates; }
        // This and the upload below replace the base's versions without calling them, so only the
        // counters change.
        void UnloadFromGfxDevice(bool) override { ++unloads; }
        void UploadToGfxDevice() override { ++uploads; }
        TextureFormat GetBufferTextureFormat() const override { return m_Format; }
        using BaseVideoTexture::SetUseImageBuffer;
        int updates = 0;
        int unloads = 0;
        int uploads = 0;

    private:
        TextureFormat m_Format;
    };

    // Allocates with the object label and gives an instance ID, ready for DestroyObjectImmediate
    // at the end of a test. It does not call Awake, so the texture is not yet in the list of video
    // textures.
    CountingVideoTexture* MakeCountingVideoTexture(TextureFormat format = BaseVideoTexture::kVideoFormatARGB32)
    {
        void* memory = NewWithLabel(sizeof(CountingVideoTexture), kMemBaseObject, 16, __FILE__, __LINE__);
        auto* texture = new (memory) CountingVideoTexture(kMemBaseObject, CreationMode::Default, format);
        Object::AssignNewInstanceID(texture);
        return texture;
    }

    // Registers and initialises the audio module the first time; later calls find it and return
    // the same one.
    AudioModuleInterface* VideoTestAudioModule()
    {
        if (GetAudioModule() == nullptr)
        {
            RegisterAudioModule();
            GetEngineModuleCallbacks()->initialize.Invoke();
        }
        return GetAudioModule();
    }
}

TEST(BaseVideoTexture, TheImageIsOpaqueBlackWithASpareRowBeforeIt)
{
    const struct
    {
        TextureFormat format;
        // Opaque black read as a little-endian word: alpha is the first byte in ARGB, giving 0xFF,
        // and the last in RGBA, giving 0xFF000000.
        uint32_t black;
    } kCases[] = {{BaseVideoTexture::kVideoFormatARGB32, 0xFFu}, {BaseVideoTexture::kVideoFormatRGBA32, 0xFF000000u}};
    for (const auto& row : kCases)
    {
        CountingVideoTexture* texture = MakeCountingVideoTexture(row.format);
        // Before any InitVideoMemory the texture reports a width of 16 but has no buffer.
        EXPECT_EQ(16, texture->GetDataWidth());
        EXPECT_EQ(nullptr, texture->GetImageBuffer());
        texture->InitVideoMemory(5, 3);
        uint32_t* buffer = texture->GetImageBuffer();
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(5, texture->GetDataWidth());
        EXPECT_EQ(3, texture->GetDataHeight());
        // One over the width: 1 / 5 = 0.2.
        EXPECT_FLOAT_EQ(0.2f, texture->GetTexelSizeX());
        // Setting up the image already counts as an update, before any frame arrives.
        EXPECT_TRUE(texture->DidUpdateThisFrame());
        // The spare row (before the image) and the image, every pixel.
        for (int32_t i = -5; i < 15; ++i)
            EXPECT_EQ(row.black, buffer[i]) << row.format << " pixel " << i;
        // A new size replaces the buffer.
        texture->InitVideoMemory(2, 2);
        EXPECT_EQ(2, texture->GetDataWidth());
        ASSERT_NE(nullptr, texture->GetImageBuffer());
        // Only the image is counted: 2 x 2 pixels of 4 bytes are 16, while the spare row would
        // make it 24.
        EXPECT_EQ(16u, texture->GetRuntimeMemorySize());
        DestroyObjectImmediate(texture);
    }
}

TEST(BaseVideoTexture, ASizeWhoseBufferOverflowsLeavesNoImage)
{
    // The spare row adds one to the height, so INT_MAX already fails in the addition. 65536 x
    // 65536 is 2^32 pixels. 32768 x 16384 is 2^29 pixels, whose 2^31 bytes are one more than an
    // int32_t holds. A negative width is reported as a failed multiplication.
    const struct
    {
        int32_t width, height;
        const char* message;
    } kCases[] = {
        {4, INT_MAX, "integer overflow in addition"},
        {65536, 65536, "integer overflow in multiplication"},
        // Fewer than 2^31 pixels, but their four bytes each are not.
        {32768, 16384, "integer overflow in multiplication"},
        {-4, 4, "integer overflow in multiplication"},
    };
    for (const auto& row : kCases)
    {
        AudioLogCapture log;
        CountingVideoTexture* texture = MakeCountingVideoTexture();
        texture->InitVideoMemory(row.width, row.height);
        // Exactly one message: the failure is logged once and the setup goes no further.
        EXPECT_EQ(1, log.Count(row.message)) << row.width << " x " << row.height;
        EXPECT_EQ(nullptr, texture->GetImageBuffer());
        // A texture that should have an image but has none refuses the upload, unlike the one
        // without an image buffer further down.
        EXPECT_FALSE(texture->UploadTextureData());
        EXPECT_FALSE(texture->DidUpdateThisFrame());
        DestroyObjectImmediate(texture);
    }
    // A texture that keeps no image counts every upload as done.
    CountingVideoTexture* direct = MakeCountingVideoTexture();
    // Has to come before InitVideoMemory, which would otherwise make the buffer.
    direct->SetUseImageBuffer(false);
    direct->InitVideoMemory(8, 8);
    EXPECT_EQ(nullptr, direct->GetImageBuffer());
    EXPECT_TRUE(direct->UploadTextureData());
    EXPECT_TRUE(direct->DidUpdateThisFrame());
    DestroyObjectImmediate(direct);
}

// A frame is sampled bilinearly, clamped, without mip-maps and at anisotropy 1, whatever
// the quality settings force on the scene's textures.
TEST(BaseVideoTexture, FramesAreSampledAtAnisotropyOneWhateverTheQualityForces)
{
    // The capabilities are global, so the Reset at the end of the test puts them back for the
    // tests that follow.
    GetGraphicsCaps().npotSupport = 2;
    auto* device = new (MallocWithLabel(sizeof(RecordingTextureDevice), 16, kMemGfxDevice)) RecordingTextureDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    // The filtering mode is global too; it is kept here and stored again after the loop.
    const AnisotropicFilteringMode previous = GetAnisoFilteringModeValue();
    for (AnisotropicFilteringMode mode : {kAnisoDisabled, kAnisoEnabled, kAnisoForceEnabled})
    {
        StoreAnisoFilteringMode(mode);
        CountingVideoTexture* texture = MakeCountingVideoTexture();
        // Drops what the previous round recorded, so the single entry expected below belongs to
        // this texture.
        device->params.clear();
        texture->InitVideoMemory(6, 4);
        // An assertion rather than an expectation, because the lines below read the first entry.
        ASSERT_EQ(1u, device->params.size()) << mode;
        EXPECT_EQ(TextureID(texture->GetTextureID()), device->params[0].texture);
        const GfxTextureParams& params = device->params[0].params;
        EXPECT_EQ(1, params.anisoLevel) << mode;
        EXPECT_EQ(2, params.dimension);
        EXPECT_EQ(1, params.filterMode);
        EXPECT_EQ(1, params.wrapU);
        EXPECT_EQ(1, params.wrapV);
        EXPECT_EQ(1, params.wrapW);
        EXPECT_EQ(0.0f, params.mipBias);
        EXPECT_FALSE(params.hasMipMap);
        EXPECT_EQ(2, params.depthCompareMode);
        DestroyObjectImmediate(texture);
    }
    StoreAnisoFilteringMode(previous);
    // Both global pointers are cleared before the device they point at is deleted.
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    QuarnDelete(device, kMemGfxDevice);
    GetGraphicsCaps().Reset();
}

TEST(BaseVideoTexture, TheImageExtractsInTheDestinationsFormat)
{
    CountingVideoTexture* texture = MakeCountingVideoTexture();
    texture->InitVideoMemory(2, 1);
    // Two pixels as A R G B bytes with different alphas, so a swapped or dropped alpha would show.
    const uint8_t argb[8] = {255, 10, 20, 30, 128, 40, 50, 60};
    memcpy(texture->GetImageBuffer(), argb, sizeof(argb));
    uint8_t rgba[8] = {};
    // The third argument is the row's length in bytes: 2 pixels of 4 bytes.
    ImageReference destination(2, 1, 8, BaseVideoTexture::kVideoFormatRGBA32, rgba);
    ASSERT_TRUE(texture->ExtractImage(destination, 0));
    // Alpha moves from the front of each pixel to its end: 255 10 20 30 becomes 10 20 30 255.
    const uint8_t expected[8] = {10, 20, 30, 255, 40, 50, 60, 128};
    EXPECT_EQ(0, memcmp(expected, rgba, sizeof(expected)));
    // With the image gone the extraction has to report failure, though the destination is still
    // valid.
    texture->ReleaseVideoMemory();
    EXPECT_FALSE(texture->ExtractImage(destination, 0));
    DestroyObjectImmediate(texture);
}

TEST(BaseVideoTexture, ThePlayersServicesReachEveryListedTexture)
{
    AudioModuleInterface* module = VideoTestAudioModule();
    ASSERT_NE(nullptr, module);
    // The list is shared by the whole process, so the counts are compared with this one rather
    // than with zero.
    const size_t before = BaseVideoTexture::GetVideoTextureCount();
    CountingVideoTexture* playing = MakeCountingVideoTexture();
    CountingVideoTexture* idle = MakeCountingVideoTexture();
    CountingVideoTexture* unlisted = MakeCountingVideoTexture();
    playing->Awake(4);
    playing->Awake(4); // listed once
    idle->Awake(4);
    EXPECT_EQ(before + 2, BaseVideoTexture::GetVideoTextureCount());
    // InitVideoMemory sets the updated flag on both textures, so the checks below can see it
    // cleared on the idle one as well.
    playing->InitVideoMemory(2, 2);
    idle->InitVideoMemory(2, 2);
    playing->Play();
    // This texture plays but was never awakened, so the module's calls must not reach it.
    unlisted->Play();

    // The update clears every flag and updates only the playing textures.
    module->UpdateVideoTextures();
    EXPECT_EQ(1, playing->updates);
    EXPECT_EQ(0, idle->updates);
    EXPECT_EQ(0, unlisted->updates);
    EXPECT_FALSE(playing->DidUpdateThisFrame());
    EXPECT_FALSE(idle->DidUpdateThisFrame());

    module->PauseVideoTextures();
    EXPECT_FALSE(playing->IsPlaying());
    EXPECT_TRUE(unlisted->IsPlaying());
    // Started again after the pause, so that the stop has a playing texture to act on.
    playing->Play();
    module->StopVideoTextures();
    EXPECT_FALSE(playing->IsPlaying());
    // Stopping reaches idle textures as well as playing ones: both have had one unload and one
    // upload by now.
    for (CountingVideoTexture* texture : {playing, idle})
    {
        EXPECT_EQ(1, texture->unloads);
        EXPECT_EQ(1, texture->uploads);
    }
    EXPECT_EQ(0, unlisted->unloads);

    DestroyObjectImmediate(playing);
    // Destroying a listed texture takes it off the list. The unlisted one was not counted, so only
    // two removals lead back to the first count.
    EXPECT_EQ(before + 1, BaseVideoTexture::GetVideoTextureCount());
    DestroyObjectImmediate(idle);
    DestroyObjectImmediate(unlisted);
    EXPECT_EQ(before, BaseVideoTexture::GetVideoTextureCount());
}

namespace
{
    // Filled by the two functions below, which return null instead of making a texture. The prefix
    // tells which of them ran.
    std::vector<std::string> s_WebCamsMade;
    WebCamTexture* RecordWebCamNameFirst(const char* name)
    {
        s_WebCamsMade.push_back(std::string("first ") + name);
        return nullptr;
    }
    WebCamTexture* RecordWebCamNameSecond(const char* name)
    {
        s_WebCamsMade.push_back(std::string("second ") + name);
        return nullptr;
    }
}

// The packed 4:2:2 converter against its described form: the five lookup tables, the
// clamp of their sums, rows bottom first, A R G B bytes. One frame covers every Y and
// Cb with a spread of Cr, the other every Cb and Cr pair; an odd width leaves the last
// pixel of each row as it was. Rows are converted eight pairs, then four, then one at
// a time: the widths give rows with all three and with the last two alone.
TEST(BaseVideoTexture, PackedYCbCrMatchesTheLookupTables)
{
    // Fixed-point tables scaled by 256: 298 / 256 is about 1.16, the stretch from video range to
    // full range. Luma is cut without rounding, while the chroma tables add 128, which is one
    // half, before the shift.
    int32_t luma[256], crRed[256], crGreen[256], cbGreen[256], cbBlue[256];
    for (int32_t i = 0; i < 256; ++i)
    {
        luma[i] = (298 * (i - 16)) >> 8;
        crRed[i] = (409 * (i - 128) + 128) >> 8;
        crGreen[i] = (208 * (i - 128) + 128) >> 8;
        // The two green parts are rounded separately and then added. Rounding their sum instead
        // could differ by one and fail the exact comparison.
        cbGreen[i] = (100 * (i - 128) + 128) >> 8;
        cbBlue[i] = (516 * (i - 128) + 128) >> 8;
    }
    // The sums leave the byte range at both ends: luma[255] alone is 278, and luma[0] is negative.
    auto clamp = [](int32_t value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); };
    // Gives the bytes of a pair by its row and place in the row. Cb is missing because it is the
    // row number in both frames.
    struct Frame
    {
        uint8_t (*y0)(int32_t row, int32_t pair);
        uint8_t (*y1)(int32_t row, int32_t pair);
        uint8_t (*cr)(int32_t row, int32_t pair);
    };
    // With 256 pairs to a row, the first frame's Y bytes run through all 256 values on every row,
    // and so against every Cb. The second frame's Cr does the same, which covers all 65536 chroma
    // pairs. Larger values wrap in the cast to a byte.
    const Frame kFrames[] = {
        {[](int32_t, int32_t pair) { return uint8_t(pair); }, [](int32_t, int32_t pair) { return uint8_t(255 - pair); },
            [](int32_t row, int32_t pair) { return uint8_t(pair * 37 + row * 11); }},
        {[](int32_t row, int32_t pair) { return uint8_t(row * 7 + pair); }, [](int32_t row, int32_t pair) { return uint8_t(row + pair * 3); },
            [](int32_t, int32_t pair) { return uint8_t(pair); }},
    };
    // In pairs these are 256, 256, 263, 7 and 3. 263 is 32 groups of eight, one of four and three
    // single pairs; 7 is one group of four and three singles; 3 is singles alone.
    for (const int32_t width : {512, 513, 526, 14, 7})
        for (const Frame& frame : kFrames)
        {
            CountingVideoTexture* texture = MakeCountingVideoTexture();
            texture->InitVideoMemory(width, 256);
            const int32_t pairs = width / 2;
            // Rows are width pixels apart, the odd one included.
            std::vector<uint8_t> source(size_t(width) * 2 * 256, 0);
            // An odd width leaves the last two bytes of each source row at zero, as no pair covers
            // them.
            for (int32_t row = 0; row < 256; ++row)
                for (int32_t pair = 0; pair < pairs; ++pair)
                {
                    uint8_t* group = source.data() + size_t(row) * width * 2 + pair * 4;
                    group[0] = frame.y0(row, pair);
                    group[1] = uint8_t(row); // Cb
                    group[2] = frame.y1(row, pair);
                    group[3] = frame.cr(row, pair);
                }
            // Called without a stride, so the rows are taken to be the image's width apart.
            // WebCamTexture::Update passes the capture's own.
            texture->ConvertPackedYCbCr422(source.data());
            const uint8_t* image = reinterpret_cast<const uint8_t*>(texture->GetImageBuffer());
            // Counted and checked once for each frame, since a wrong converter could otherwise
            // print a failure for each of up to 134,656 pixels.
            int mismatches = 0;
            for (int32_t row = 0; row < 256; ++row)
            {
                // Rows are stored bottom first: source row 0 is compared with image row 255.
                const uint8_t* out = image + size_t(255 - row) * width * 4;
                for (int32_t pair = 0; pair < pairs; ++pair)
                {
                    const uint8_t* group = source.data() + size_t(row) * width * 2 + pair * 4;
                    for (int32_t k = 0; k < 2; ++k)
                    {
                        // The two pixels of a pair have their own Y, at bytes 0 and 2, and share
                        // Cb at byte 1 and Cr at byte 3.
                        const int32_t y = luma[group[2 * k]];
                        const uint8_t expected[4] = {255, clamp(y + crRed[group[3]]), clamp(y - (crGreen[group[3]] + cbGreen[group[1]])),
                            clamp(y + cbBlue[group[1]])};
                        mismatches += memcmp(expected, out + (2 * pair + k) * 4, 4) != 0 ? 1 : 0;
                    }
                }
                // The odd last pixel keeps the opaque black fill.
                if (width % 2 != 0)
                    mismatches += memcmp("\xFF\0\0\0", out + (width - 1) * 4, 4) != 0 ? 1 : 0;
            }
            EXPECT_EQ(0, mismatches) << width;
            DestroyObjectImmediate(texture);
        }
}

TEST(BaseVideoTexture, PlanarYCbCrColoursRowsAndLayouts)
{
    struct Colour
    {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    // Black, white and red in video range, with results as the tables of the test above give them.
    // White is (298 * 219) >> 8 = 254, not 255. Red is 75 + 179 = 254, while its green and blue
    // come out just below zero and are clamped.
    const Colour kColours[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 254, 254, 254}, {81, 90, 240, 254, 0, 0}};
    for (const TextureFormat format : {BaseVideoTexture::kVideoFormatARGB32, BaseVideoTexture::kVideoFormatRGBA32})
        for (const Colour& colour : kColours)
        {
            // A 5 x 3 picture (an odd last column and an odd last row) in a 6-wide image.
            CountingVideoTexture* texture = MakeCountingVideoTexture(format);
            texture->InitVideoMemory(6, 3);
            // The planes are wider than the picture, with strides of 8 and 4 for 5 and 3 samples,
            // so a converter that confused stride and width would read the wrong rows. The fourth
            // luma row gives the odd last row a partner.
            std::vector<uint8_t> y(8 * 4, colour.y), cb(4 * 2, colour.cb), cr(4 * 2, colour.cr);
            // The first source row is black: it lands in the last image row.
            std::fill(y.begin(), y.begin() + 8, uint8_t(16));
            VideoYCbCr420Frame frame;
            frame.y = y.data();
            frame.cb = cb.data();
            frame.cr = cr.data();
            frame.width = 5;
            frame.height = 3;
            frame.lumaStride = 8;
            frame.chromaStride = 4;
            texture->ConvertPlanarYCbCr420(frame);
            const uint8_t* image = reinterpret_cast<const uint8_t*>(texture->GetImageBuffer());
            // Where red sits in a pixel; green and blue are the next two bytes in both formats.
            const int colourByte = format == BaseVideoTexture::kVideoFormatARGB32 ? 1 : 0;
            const int alphaByte = format == BaseVideoTexture::kVideoFormatARGB32 ? 0 : 3;
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t x = 0; x < 6; ++x)
                {
                    const uint8_t* pixel = image + (row * 6 + x) * 4;
                    EXPECT_EQ(pixel[alphaByte], 255);
                    if (x == 5)
                    {
                        // Past the picture's width: the opaque black fill.
                        EXPECT_EQ(pixel[colourByte] + pixel[colourByte + 1] + pixel[colourByte + 2], 0);
                        continue;
                    }
                    // With neutral chroma, Y = 16 gives black whatever the colour of the other
                    // rows.
                    if (row == 2 && colour.cb == 128)
                    {
                        EXPECT_EQ(pixel[colourByte], 0) << "the first source row, black";
                        continue;
                    }
                    // For red the darkened row keeps its strong chroma and is neither black nor
                    // the listed colour, so its colours are not checked.
                    if (row == 2)
                        continue;
                    EXPECT_EQ(pixel[colourByte], colour.r) << int(format) << " " << row << " " << x;
                    EXPECT_EQ(pixel[colourByte + 1], colour.g);
                    EXPECT_EQ(pixel[colourByte + 2], colour.b);
                }
            // The odd last row pairs with the spare row before the image.
            const uint8_t* spare = image - 6 * 4;
            // Luma rows are converted in twos. Source row 2 is image row 0, so its partner lands
            // one row before the image. Both rows have the same samples and must give the same red
            // byte.
            EXPECT_EQ(spare[colourByte], image[colourByte]);
            DestroyObjectImmediate(texture);
        }
}

// The second "Cam" differs from the first in both flag and function, so the checks below can tell
// which registration was kept. "cam" is a different name.
TEST(WebCamDeviceRegistry, NamesAreUniqueCaseSensitiveAndListedOnce)
{
    WebCamDeviceRegistry::Register("Cam", true, RecordWebCamNameFirst);
    WebCamDeviceRegistry::Register("Cam", false, RecordWebCamNameSecond);
    WebCamDeviceRegistry::Register("cam", false, RecordWebCamNameSecond);
    EXPECT_TRUE(WebCamDeviceRegistry::Contains("Cam"));
    // Neither a shorter nor a longer name may match, which a comparison of the common part alone
    // would allow.
    EXPECT_FALSE(WebCamDeviceRegistry::Contains("Ca"));
    EXPECT_FALSE(WebCamDeviceRegistry::Contains("Cams"));
    s_WebCamsMade.clear();
    // All three calls return null, so the record is what tells them apart: the first two reach a
    // function and the unknown name reaches none.
    EXPECT_EQ(nullptr, WebCamDeviceRegistry::Create("Cam"));
    EXPECT_EQ(nullptr, WebCamDeviceRegistry::Create("cam"));
    EXPECT_EQ(nullptr, WebCamDeviceRegistry::Create("Unknown"));
    EXPECT_EQ((std::vector<std::string>{"first Cam", "second cam"}), s_WebCamsMade);

    // A device the list already holds is not added again; the first entry's flag holds.
    dynamic_array<WebCamDeviceInfo> devices(kMemWebCam);
    // "cam" is in the list beforehand, so only "Cam" is appended, at index 1. Its flag of 1 comes
    // from the first registration, made as front facing.
    devices.push_back(WebCamDeviceInfo{EngineString("cam"), 0});
    WebCamDeviceRegistry::AppendDevices(devices);
    ASSERT_EQ(2u, devices.size());
    EXPECT_STREQ("Cam", devices[1].name.c_str());
    EXPECT_EQ(1u, devices[1].flags);

    // The registry lasts as long as the process, so these names are removed for the tests that
    // follow.
    WebCamDeviceRegistry::Unregister("Cam");
    WebCamDeviceRegistry::Unregister("cam");
    EXPECT_FALSE(WebCamDeviceRegistry::Contains("Cam"));
    EXPECT_FALSE(WebCamDeviceRegistry::Contains("cam"));
}

// The name a texture opens: the one it asked for, else the platform's first camera,
// else the registry's text for none. The platform's calls answer for one scripted
// camera, "/dev/video0", or for none.
namespace
{
// Read by ScriptedStat, so each case can plug the camera in or pull it out.
bool s_ScriptedCameraPresent = false;
// Only "/dev/video0" can exist, and only while the flag is set; any other path fails with ENOENT.
int ScriptedStat(const char* path, struct stat*)
{
    errno = ENOENT;
    return s_ScriptedCameraPresent && strcmp(path, "/dev/video0") == 0 ? 0 : -1;
}
// The descriptor is just a number: close and ioctl are replaced as well, so it does not reach the
// system.
int ScriptedOpen(const char*, int) { return 100; }
int ScriptedClose(int) { return 0; }
// Answers only the question what the device is; every other request fails. That is enough for
// listing a camera, not for streaming from it.
int ScriptedIoctl(int, unsigned long request, void* argument)
{
    if (request != VIDIOC_QUERYCAP)
        return -1;
    auto* capability = static_cast<v4l2_capability*>(argument);
    // The card text is the name under which the camera is listed, and the one the third case
    // expects.
    strcpy(reinterpret_cast<char*>(capability->card), "Front Cam");
    capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    return 0;
}
} // namespace

TEST(WebCamDeviceName, TheRequestedNameElseTheFirstCameraElseNone)
{
    // Starts from the calls in use, so any member not replaced below keeps its platform function.
    VideoDeviceCalls calls = GetVideoDeviceCalls();
    calls.stat = ScriptedStat;
    calls.open = ScriptedOpen;
    calls.close = ScriptedClose;
    calls.ioctl = ScriptedIoctl;
    SetVideoDeviceCallsForTests(&calls);
    struct Case
    {
        const char* requested;
        bool camera;
        const char* expected;
    };
    // "Mine" is expected with and without a camera, which shows that a requested name is not
    // checked against the list. The empty name falls through to the camera or to the fixed text.
    for (const Case& row : {Case{"Mine", false, "Mine"}, Case{"Mine", true, "Mine"}, Case{"", true, "Front Cam"},
             Case{"", false, "no camera available."}})
    {
        SCOPED_TRACE(std::string(row.requested) + (row.camera ? " with a camera" : " without a camera"));
        s_ScriptedCameraPresent = row.camera;
        // The camera list is kept from its last scan, so without this a case would still see the
        // camera of the one before.
        ResetWebCamDeviceTable();
        void* memory = NewWithLabel(sizeof(WebCamTexture), kMemBaseObject, 16, __FILE__, __LINE__);
        auto* texture = new (memory) WebCamTexture(kMemBaseObject, CreationMode::Default);
        Object::AssignNewInstanceID(texture);
        texture->SetDeviceName(EngineString(row.requested));
        EXPECT_STREQ(row.expected, GetWebCamDeviceName(*texture).c_str());
        DestroyObjectImmediate(texture);
    }
    // Neither the scripted calls nor the list they produced may reach later tests.
    ResetWebCamDeviceTable();
    SetVideoDeviceCallsForTests(nullptr);
}

// The list of live video textures keeps its storage under "Texture": a hundred
// textures joining it grow it past whatever room earlier tests left.
TEST(BaseVideoTexture, TheListOfVideoTexturesIsTextureMemory)
{
    // All are made before the counting starts, so their own memory does not show in the counts.
    std::vector<CountingVideoTexture*> textures;
    for (int i = 0; i < 100; ++i)
        textures.push_back(MakeCountingVideoTexture());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting just this thread keeps allocations made elsewhere in the process out of the result.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    for (CountingVideoTexture* texture : textures)
        texture->Awake(4);
    memory.SetLabelCounting(false);
    // Nothing may be allocated under the general label, where a list without a label of its own
    // would show up.
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    // At least one, not an exact number, because it depends on how the list grows and on the room
    // it already had.
    EXPECT_GE(memory.GetLabelAllocationCount(kMemTexture), 1u);
    for (CountingVideoTexture* texture : textures)
        DestroyObjectImmediate(texture);
}

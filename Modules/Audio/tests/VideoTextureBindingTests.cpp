// The movie and webcam texture calls driven from the probe's scripts. No capture
// device exists here: a provider of the test's own makes 4 x 4 webcams with a known
// image.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Modules/Audio/tests/AudioScriptRuntime.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace
{
    bool VideoTextureBindingsReady()
    {
        static bool s_Registered = false;
        if (!EnsureAudioScriptRuntime())
            return false;
        if (GetAudioModule() == nullptr)
        {
            RegisterAudioModule();
            GetEngineModuleCallbacks()->initialize.Invoke();
        }
        if (!s_Registered)
        {
            RegisterAudioModuleInternalCalls();
            s_Registered = true;
        }
        return true;
    }

    // A camera of the test's own: a 4 x 4 ARGB32 image, pixel (x, y) red 10x, green
    // 10y, blue 50.
    class ProbeWebCamTexture final : public WebCamTexture
    {
    public:
        ProbeWebCamTexture(MemoryLabel label, CreationMode mode, bool readable) : WebCamTexture(label, mode)
        {
            SetIsReadable(readable);
            InitVideoMemory(4, 4);
            uint8_t* bytes = reinterpret_cast<uint8_t*>(GetImageBuffer());
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    uint8_t* pixel = bytes + (y * 4 + x) * 4;
                    pixel[0] = 255;
                    pixel[1] = uint8_t(10 * x);
                    pixel[2] = uint8_t(10 * y);
                    pixel[3] = 50;
                }
        }
        void Play() override { BaseVideoTexture::Play(); }
        // A provider's camera is open while it plays.
        bool IsDeviceOpen() const override { return IsPlaying(); }
    };

    WebCamTexture* MakeProbeWebCam(bool readable)
    {
        void* memory = NewWithLabel(sizeof(ProbeWebCamTexture), kMemBaseObject, 16, __FILE__, __LINE__);
        return new (memory) ProbeWebCamTexture(kMemBaseObject, CreationMode::Default, readable);
    }
    WebCamTexture* MakeReadableProbeWebCam(const char*) { return MakeProbeWebCam(true); }
    WebCamTexture* MakeLockedProbeWebCam(const char*) { return MakeProbeWebCam(false); }

    // The probe's cameras, registered for a test's lifetime.
    struct ProbeWebCams
    {
        ProbeWebCams()
        {
            WebCamDeviceRegistry::Register("ProbeCam", true, MakeReadableProbeWebCam);
            WebCamDeviceRegistry::Register("ProbeCamLocked", false, MakeLockedProbeWebCam);
        }
        ~ProbeWebCams()
        {
            WebCamDeviceRegistry::Unregister("ProbeCam");
            WebCamDeviceRegistry::Unregister("ProbeCamLocked");
        }
    };

    std::string VideoProbe(const char* method, const char* stringArgument, ManagedObjectPtr objectArgument)
    {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kAudioProbeAssembly, "QuarnTests", "VideoTextureProbe", method));
        if (stringArgument != nullptr)
            call.AddString(stringArgument);
        if (objectArgument != nullptr)
            call.AddObject(objectArgument);
        ManagedObjectPtr exception = nullptr;
        const EngineString result = call.InvokeReturningString(&exception);
        return exception != nullptr ? "exception" : result.c_str();
    }
}

TEST(WebCamTextureBindings, PixelReadsFollowTheRunningAndReadableStates)
{
    ASSERT_TRUE(VideoTextureBindingsReady());
    ProbeWebCams cams;
    const struct
    {
        const char* device;
        const char* seen;
        const char* refusal;
    } kCases[] = {
        {"ProbeCam", "True True True 0/0/0/0 2 True 9/9/9/9 | True 4x4 10/20/50/255 4 10/10/50/255 20/20/50/255 16 0/0/50/255 10/20/50/255 False",
            nullptr},
        {"ProbeCamLocked", "True True True 0/0/0/0 2 True 9/9/9/9 | True 4x4 0/0/0/0 4 0/0/0/0 0/0/0/0 16 0/0/0/0 0/0/0/0 False",
            "Cannot get pixels when webcam is non-readable"},
    };
    for (const auto& row : kCases)
    {
        AudioLogCapture log;
        // Stopped: an oversized or negative block is null, a 10-colour array on 4 x 4 is refused,
        // and the reads log and answer zeros or the caller's array.
        EXPECT_EQ(row.seen, VideoProbe("WebCamPixels", row.device, nullptr)) << row.device;
        EXPECT_EQ(1, log.Count("Input color array length needs to match width * height, but 10 != 4 * 4")) << row.device;
        EXPECT_EQ(3, log.Count("Cannot get pixels when webcam is not running")) << row.device;
        if (row.refusal != nullptr)
        {
            EXPECT_EQ(3, log.Count(row.refusal)) << row.device;
        }
    }
}

TEST(WebCamTextureBindings, CreationStoresTheRequestAndListsTheProviders)
{
    ASSERT_TRUE(VideoTextureBindingsReady());
    ProbeWebCams cams;
    // A second registration of a name keeps the first.
    WebCamDeviceRegistry::Register("ProbeCam", false, MakeLockedProbeWebCam);
    // Without a platform device the empty name becomes "no camera available.", and
    // that webcam does not start; a destroyed webcam raises NullReferenceException.
    // The device list a script reads is collected in webcam memory.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    EXPECT_EQ("ProbeCam 320x240@30 False 0 True Other 64x48@15 | no camera available. 16 False | ProbeCam:True ProbeCamLocked:False | "
              "NullReferenceException NullReferenceException",
        VideoProbe("WebCamSettings", nullptr, nullptr));
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemWebCam), 1u);
}

namespace
{
    // A download that has delivered nothing yet.
    class EmptyDownload final : public SoundDataProvider
    {
    public:
        void AddRef() override { ++references; }
        void Release() override { --references; }
        bool IsDone() override { return false; }
        void Lock() override {}
        void Unlock() override {}
        uint64_t GetSize() override { return 0; }
        const uint8_t* GetData() override { return nullptr; }
        uint64_t GetAvailable() override { return 0; }
        int references = 1;
    };
}

TEST(MovieTextureBindings, AMovieWithoutDecodableDataKeepsItsLoopAndNeverPlays)
{
    ASSERT_TRUE(VideoTextureBindingsReady());
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(nullptr, module);
    EmptyDownload download;
    MovieTexture* downloaded = module->CreateMovieTextureFromStream(static_cast<SoundDataProvider*>(&download));
    ASSERT_NE(nullptr, downloaded);
    MovieTexture* stored = static_cast<MovieTexture*>(
        Object::Produce(&MovieTexture::s_TypeRecord, &MovieTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, stored);
    stored->Awake(4);
    const size_t listed = BaseVideoTexture::GetVideoTextureCount();

    // The download's movie has its clip; neither movie loads, so neither is ready
    // nor plays, and the loop goes through the playback.
    EXPECT_EQ("True False -1 False True False False", VideoProbe("MovieValues", nullptr, scripting::GetManagedWrapper(downloaded)));
    EXPECT_EQ("False False -1 False True False False", VideoProbe("MovieValues", nullptr, scripting::GetManagedWrapper(stored)));
    EXPECT_TRUE(downloaded->GetPlayback().GetLoop());
    AudioClip* clip = downloaded->GetAudioClip();
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(clip->GetInstanceID(), downloaded->GetPlayback().GetAudioClipID());

    DestroyObjectImmediate(clip);
    EXPECT_EQ(nullptr, downloaded->GetAudioClip());
    DestroyObjectImmediate(downloaded);
    DestroyObjectImmediate(stored);
    EXPECT_EQ(listed - 2, BaseVideoTexture::GetVideoTextureCount());
    EXPECT_EQ(0, download.references);
}

/*
 * Checks the null device, which renders nothing but still has to answer as a complete device:
 * capabilities, shared state objects, surfaces, programs, buffers, read-backs, events and jobs.
 * Most tests use a fixture that creates the device through the factory and registers it both as
 * the current and as the real one. Others build small subclasses on the stack to reach base class
 * behaviour or to pose as another renderer. Devices, handlers and uploaders are installed in
 * global slots, so tests that install their own remove them again before those objects go.
 */
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include "Runtime/GfxDevice/GfxAsyncUploader.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// The base fixture is set up first, then the null device is made and registered. A failed creation
// stops the set-up, so the tests can use m_Device unchecked.
class NullDeviceTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        m_Device = CreateRealGfxDevice(kGfxRendererNull);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
    }

    GfxDevice* m_Device = nullptr;
};

// The record is zeroed first, so it is not marked as a back buffer; the active surface test relies
// on telling the two apart.
RenderSurfaceBase MakePlainSurface(bool color, int width = 64, int height = 64)
{
    RenderSurfaceBase surface = {};
    surface.colorSurface = color;
    surface.width = width;
    surface.height = height;
    surface.samples = 1;
    return surface;
}
}

TEST_F(GfxDeviceTest, NullDeviceCreationPrintsItsFourLinesOnce)
{
    // Capturing starts before the device is made, because the lines are printed during creation.
    LogCapture capture;
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    ASSERT_NE(device, nullptr);
    const std::vector<std::string> expected = {
        "NullGfxDevice:\n",
        "    Version:  NULL 1.0 [1.0]\n",
        "    Renderer: Null Device\n",
        std::string("    Vendor:   ") + kNullDeviceVendor + "\n",
    };
    // The whole list is compared, so an extra line fails as much as a missing one; each entry
    // carries its own line break.
    EXPECT_EQ(capture.Printed(), expected);
    SetGfxDevice(device);
}

TEST_F(NullDeviceTest, NullDeviceFillsTheCapabilities)
{
    // The capabilities are a global record that was filled when the fixture created the device;
    // nothing in this test triggers it.
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_STREQ(caps.rendererString.c_str(), "Null Device");
    EXPECT_STREQ(caps.fixedVersionString.c_str(), "NULL 1.0 [1.0]");
    EXPECT_STREQ(caps.driverVersionString.c_str(), "1.0");
    // The literal text, not a null pointer.
    EXPECT_STREQ(caps.driverLibraryString.c_str(), "(null)");
    EXPECT_EQ(caps.shaderCaps, 0xE3u);
    EXPECT_EQ(caps.maxTextureSize, 4096);
    EXPECT_EQ(caps.maxCubeMapSize, 512);
    EXPECT_EQ(caps.maxRenderTextureSize, 4096);
    EXPECT_EQ(caps.maxTexUnits, 16);
    EXPECT_FLOAT_EQ(caps.videoMemoryMB, 128.0f);
    EXPECT_TRUE(caps.supportsTextureFormat[65]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
    // Render texture formats are answered one by one: 0 is supported and 7 is not.
    EXPECT_FALSE(caps.supportsRenderTextureFormat[7]);
    EXPECT_EQ(caps.limits[12], 15);
    EXPECT_FALSE(caps.supportsGPUFence);
    // No 3D textures and no cube-map targets; what it leaves of the reset stays.
    EXPECT_FALSE(caps.has3DTextures);
    EXPECT_FALSE(caps.hasRenderToCubemap);
    EXPECT_FALSE(caps.hasRenderTo3DTexture);
    EXPECT_TRUE(caps.hasMultiSampledTextures);
    EXPECT_TRUE(caps.hasMirrorOnceWrap);
    EXPECT_TRUE(caps.hasRawShadowDepthSampling);
    EXPECT_EQ(m_Device->GetRenderer(), kGfxRendererNull);
    EXPECT_EQ(m_Device->GetMaxBufferedFrames(), -1);
}

TEST_F(NullDeviceTest, NullDeviceHasOneSharedObjectPerStateKind)
{
    GfxBlendState first = {};
    GfxBlendState second = {};
    // The two requests differ on purpose: getting the same object for both shows that the
    // description is not looked at.
    second.renderTarget[0].writeMask = 3;
    second.renderTarget[0].srcBlend = 7;
    DeviceBlendState* a = m_Device->CreateBlendState(first);
    DeviceBlendState* b = m_Device->CreateBlendState(second);
    EXPECT_EQ(a, b);
    // Each target holds the fixed values, not the mask 3 and blend 7 asked for above. Code that
    // reads sourceState back from a null device therefore does not see its own request.
    for (const GfxBlendTargetDesc& target : a->sourceState.renderTarget)
    {
        EXPECT_EQ(target.writeMask, 15);
        EXPECT_EQ(target.srcBlend, 1);
        EXPECT_EQ(target.dstBlend, 0);
    }
    EXPECT_EQ(m_Device->CreateDepthState(GfxDepthState{0, 7}), m_Device->CreateDepthState(GfxDepthState{1, 1}));
    // Function 7 was asked for, and the shared object still says 2.
    EXPECT_EQ(m_Device->CreateDepthState(GfxDepthState{0, 7})->sourceState.depthFunc, 2);
    EXPECT_EQ(m_Device->CreateStencilState(GfxStencilState{})->sourceState.front.func, 8);
    EXPECT_EQ(m_Device->CreateRasterState(GfxRasterState{})->sourceState.cullMode, 2);
    EXPECT_EQ(m_Device->CreateRasterState(GfxRasterState{0, 5, 1.0f, 0}), m_Device->CreateRasterState(GfxRasterState{}));
}

TEST_F(NullDeviceTest, NullDeviceActiveSurfacesFollowSetRenderTargets)
{
    RenderSurfaceBase* backColor = m_Device->GetBackBufferColorSurface();
    RenderSurfaceBase* backDepth = m_Device->GetBackBufferDepthSurface();
    ASSERT_NE(backColor, nullptr);
    EXPECT_TRUE(backColor->backBuffer);
    EXPECT_TRUE(backColor->colorSurface);
    EXPECT_FALSE(backDepth->colorSurface);
    EXPECT_EQ(backColor->samples, 1);
    EXPECT_EQ(backColor->dimension, kTexDim2D);
    // Before anything is set, the back buffer counts as one active target.
    EXPECT_EQ(m_Device->GetActiveRenderTargetCount(), 1);
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0), backColor);
    EXPECT_EQ(m_Device->GetActiveRenderDepthSurface(), backDepth);

    RenderSurfaceBase first = MakePlainSurface(true);
    RenderSurfaceBase second = MakePlainSurface(true);
    // The depth surface is left unset, to see what the device answers for it.
    RenderTargetSetup setup;
    setup.color[0] = &first;
    setup.color[1] = &second;
    setup.colorCount = 2;
    m_Device->SetRenderTargets(setup);
    EXPECT_EQ(m_Device->GetActiveRenderTargetCount(), 2);
    // The surfaces come back by address: the device refers to the caller's records and does not
    // copy them, so they must live as long as they are set.
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0), &first);
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(1), &second);
    // Slots 2 to 7 are empty, so they answer the back buffer; depth likewise.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(m_Device->GetActiveRenderColorSurface(i), backColor);
    EXPECT_EQ(m_Device->GetActiveRenderDepthSurface(), backDepth);
}

// A back end built on the null device whose records are larger than the base one
// (as the Vulkan device's are) keeps the null device's base-size back-buffer records.
class WideRecordDevice : public NullGfxDevice
{
public:
    // 24 bytes more than the base record, in place of the fields a real back end would add.
    size_t GetRenderSurfaceRecordSize(bool) const override { return sizeof(RenderSurfaceBase) + 24; }
};

TEST_F(GfxDeviceTest, BackBufferRecordsTakeOnlyWhatTheyHoldOfALargerRecord)
{
    WideRecordDevice device;
    RenderSurfaceBase* color = device.AllocRenderSurface(true);
    RenderSurfaceBase* depth = device.AllocRenderSurface(false);
    // Marks the part beyond the base record. The back-buffer records have no room for it, so a
    // copy of GetRenderSurfaceRecordSize bytes would write past their end.
    memset(reinterpret_cast<uint8_t*>(color) + sizeof(RenderSurfaceBase), 0xab, 24);
    color->width = 320;
    color->height = 240;
    color->samples = 4;
    depth->width = 320;
    depth->height = 240;
    RenderSurfaceBase* backColor = device.GetBackBufferColorSurface();
    RenderSurfaceBase* backDepth = device.GetBackBufferDepthSurface();
    // A snapshot by value, to compare byte for byte after the first call.
    const RenderSurfaceBase depthBefore = *backDepth;

    // Only the colour record: the depth record beside it is left as it was.
    device.SetBackBufferColorDepthSurface(color, nullptr);
    EXPECT_EQ(320, backColor->width);
    EXPECT_EQ(4, backColor->samples);
    // The fields are taken over, but the record stays a back buffer and keeps its role as the
    // colour one.
    EXPECT_TRUE(backColor->backBuffer);
    EXPECT_TRUE(backColor->colorSurface);
    EXPECT_EQ(0, memcmp(&depthBefore, backDepth, sizeof(RenderSurfaceBase)));

    device.SetBackBufferColorDepthSurface(color, depth);
    EXPECT_EQ(240, backDepth->height);
    EXPECT_TRUE(backDepth->backBuffer);
    EXPECT_FALSE(backDepth->colorSurface);
    // The records are written in place; pointers handed out earlier remain good.
    EXPECT_EQ(backColor, device.GetBackBufferColorSurface());
    device.DeallocRenderSurface(color);
    device.DeallocRenderSurface(depth);
}

TEST_F(NullDeviceTest, NullDeviceViewportIsOnePixelWhateverIsSet)
{
    m_Device->SetViewport(RectInt{10, 20, 300, 400});
    // Neither the position nor the size set above shows: the answer is fixed at one pixel at the
    // origin.
    const RectInt viewport = m_Device->GetViewport();
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, 1);
    EXPECT_EQ(viewport.height, 1);
    EXPECT_EQ(m_Device->GetScissorRect().width, 1);
    // Colour and depth records have the same size, the base one, since the null device adds no
    // fields.
    EXPECT_EQ(m_Device->GetRenderSurfaceRecordSize(true), 40u);
    EXPECT_EQ(m_Device->GetRenderSurfaceRecordSize(false), 40u);
}

TEST_F(NullDeviceTest, NullDeviceProgramsAreSupportedAndDestroyed)
{
    dynamic_array<uint8_t> bytes;
    CreateGpuProgramArgs args;
    // The type does not matter here: even 99 gives a program that says it is supported, whereas on
    // other renderers an unknown type gives null.
    for (int32_t type : {0, 4, 25, 99})
    {
        GpuProgram* program = m_Device->CreateGpuProgram(type, bytes, args);
        ASSERT_NE(program, nullptr);
        EXPECT_NE(dynamic_cast<NullGpuProgram*>(program), nullptr);
        EXPECT_TRUE(program->IsSupported());
        m_Device->DestroyGpuProgram(program);
    }
    // Type 1 is usable on the null device; the Vulkan case further down expects the opposite.
    EXPECT_FALSE(IsGpuProgramTypeUnusable(1));

    SubProgram* subProgram = QUARN_NEW(SubProgram, kMemShader)();
    // The program is attached to the sub-program, which is then handed to the device as a whole.
    subProgram->SetGpuProgram(m_Device->CreateGpuProgram(4, bytes, args));
    m_Device->DestroySubProgram(subProgram);
    // Null is accepted and does nothing.
    m_Device->DestroySubProgram(nullptr);
}

TEST_F(NullDeviceTest, NullDeviceBuffersJoinAndLeaveTheResourceList)
{
    GfxBufferDesc desc;
    desc.size = 256;
    GfxBuffer* first = m_Device->CreateBuffer(desc, nullptr);
    GfxBuffer* second = m_Device->CreateBuffer(desc, nullptr);
    // The sizes are put into the nodes by hand. The memory total is summed from them, 100 + 28 =
    // 128, and not from the two descriptions, which would give 512.
    first->GetResourceNode().byteSize = 100;
    second->GetResourceNode().byteSize = 28;
    EXPECT_EQ(first->GetDesc().size, 256u);
    EXPECT_EQ(m_Device->CountGeometryBuffers(), 2);
    EXPECT_EQ(m_Device->GetGeometryBufferMemory(), 128u);
    // The first of two is removed, so the list has to stay intact around the gap.
    m_Device->DeleteBuffer(first);
    EXPECT_EQ(m_Device->CountGeometryBuffers(), 1);
    m_Device->DeleteBuffer(second);
    EXPECT_EQ(m_Device->CountGeometryBuffers(), 0);
    m_Device->DeleteBuffer(nullptr);
}

// Nothing is rendered, but the caller's pixels are written all the same: no
// uninitialised memory reaches an image.
TEST_F(NullDeviceTest, NullDeviceReadBacksZeroFillTheCallersBuffer)
{
    // 4 x 3 pixels of 4 bytes, filled with a value that is not 0, so that a byte left untouched
    // shows up.
    std::vector<uint8_t> pixels(4 * 3 * 4, 0xAB);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, 4, 3, pixels.data()));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t value) { return value == 0; }));

    // An RGBA32 image of 4 x 4 pixels; the read-back fills 2 x 2 at (1, 1).
    std::vector<uint8_t> image(4 * 4 * 4, 0xCD);
    // Rows of 16 bytes, 4 pixels of 4 bytes each, without padding.
    ImageReference reference(4, 4, 16, 4, image.data());
    EXPECT_TRUE(m_Device->ReadbackImage(reference.AsPixelBuffer(), 0, 0, 2, 2, 1, 1));
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Both the columns and the rows 1 and 2 belong to the rectangle. Pixel (1, 1) starts
            // at byte 1 * 16 + 1 * 4 = 20; the 0xCD around it must survive, so clearing the whole
            // image would fail.
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(image[size_t(y * 16 + x * 4)], inside ? 0 : 0xCD) << x << ", " << y;
        }
    }
}

TEST_F(NullDeviceTest, NullDeviceFramesAndInvertCullingSetTheStateFlags)
{
    // Cleared before each step, so that the flag seen afterwards was raised by that step and not
    // by an earlier one.
    m_Device->ClearStateChanged();
    m_Device->BeginFrame();
    EXPECT_TRUE(m_Device->IsInsideFrame());
    EXPECT_TRUE(m_Device->IsStateChanged());
    m_Device->ClearStateChanged();
    m_Device->EndFrame();
    EXPECT_FALSE(m_Device->IsInsideFrame());
    EXPECT_TRUE(m_Device->IsStateChanged());
    m_Device->SetInvertCulling(true);
    EXPECT_TRUE(m_Device->GetInvertCulling());
    // There is no GPU to wait for: the fence is 0, and a null fence counts as passed, so waiting
    // code goes straight on.
    EXPECT_EQ(m_Device->InsertCPUFence(), 0u);
    EXPECT_TRUE(m_Device->HasGPUFencePassed(nullptr));
    EXPECT_EQ(m_Device->CreateRenderSurfaceHandle(), nullptr);
}

TEST_F(GfxDeviceTest, BackEndsRefuseTheMainThreadShaderBinding)
{
    // The null device replaces the refusal; a back end that keeps the base logs it.
    class KeepsTheBase : public NullGfxDevice
    {
    public:
        // The qualified call skips the null device's own version and runs the one of the back-end
        // base.
        void SetShadersMainThread(const GpuProgramBindings& programs) override { GfxBackendDevice::SetShadersMainThread(programs); }
    };
    KeepsTheBase device;
    LogCapture capture;
    // Zero bytes that only serve to form the reference; the call is expected to refuse, not to
    // bind them.
    alignas(16) unsigned char bindings[64] = {};
    device.SetShadersMainThread(*reinterpret_cast<const GpuProgramBindings*>(bindings));
    EXPECT_TRUE(capture.HasMessage("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead"));
}

TEST_F(GfxDeviceTest, GpuProgramsByTypeAndRenderer)
{
    class VulkanLike : public NullGfxDevice
    {
    public:
        // Only the renderer number changes. That is enough, because the program type checks look
        // at the renderer and not at the class.
        VulkanLike() { m_Renderer = kGfxRendererVulkan; }
    };
    VulkanLike vulkan;
    SetRealGfxDevice(&vulkan);
    // Set as the real device and as this thread's device, so that whichever of the two a lookup
    // goes through, it finds the Vulkan number.
    SetGfxDeviceForThread(&vulkan);
    CreateGpuProgramArgs args;
    dynamic_array<uint8_t> bytes;
    bytes.resize_initialized(43);
    GpuProgram* placeholder = CreateGpuProgramForType(25, bytes, args);
    ASSERT_NE(placeholder, nullptr);
    // Type 25 on Vulkan gives a placeholder, with -1 and 1 in its two state fields and -1 for the
    // channel attribute checked below.
    EXPECT_NE(dynamic_cast<PlaceholderGpuProgram*>(placeholder), nullptr);
    EXPECT_TRUE(placeholder->IsSupported());
    EXPECT_EQ(placeholder->m_BackendKind, -1);
    EXPECT_EQ(placeholder->m_StateWord, 1);
    EXPECT_EQ(placeholder->m_ChannelAttributes[7], -1);
    // The qualified call uses the base device's deletion, passing by the null device's override.
    vulkan.GfxDevice::DestroyGpuProgram(placeholder);
    EXPECT_FALSE(IsGpuProgramTypeUnusable(25));
    EXPECT_TRUE(IsGpuProgramTypeUnusable(4));
    EXPECT_TRUE(IsGpuProgramTypeUnusable(13));
    EXPECT_TRUE(IsGpuProgramTypeUnusable(1));
    EXPECT_FALSE(IsGpuProgramTypeUnusable(0));
    EXPECT_FALSE(IsGpuProgramTypeUnusable(26));

    LogCapture capture;
    // Type 0 is not reported as unusable above, yet creating it fails with a logged error: "not
    // unusable" is no promise that a program can be made.
    EXPECT_EQ(CreateGpuProgramForType(0, bytes, args), nullptr);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].text,
        "GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from an old Quarn version.");
    EXPECT_EQ(capture.Messages()[0].mode, 512);
    EXPECT_EQ(CreateGpuProgramForType(9, bytes, args), nullptr);
    // Type 9 also gives null but adds no message; the count is still the one from type 0.
    EXPECT_EQ(capture.Messages().size(), 1u);

    // On an OpenGL renderer a type in the capabilities' list is usable, one outside it not.
    class GLLike : public NullGfxDevice
    {
    public:
        GLLike() { m_Renderer = kGfxRendererOpenGLCore; }
    };
    GLLike gl;
    SetGfxDeviceForThread(&gl);
    // The list holds one entry and the count says so: 4 is usable, while 5 and 25 are not,
    // although 25 was usable on Vulkan.
    GetGraphicsCaps().supportedProgramTypes[0] = 4;
    GetGraphicsCaps().supportedProgramTypeCount = 1;
    EXPECT_FALSE(IsGpuProgramTypeUnusable(4));
    EXPECT_TRUE(IsGpuProgramTypeUnusable(5));
    EXPECT_TRUE(IsGpuProgramTypeUnusable(25));
    // Both devices live on the stack, so the global slots are cleared before they are destroyed.
    SetGfxDeviceForThread(nullptr);
    SetRealGfxDevice(nullptr);
}

namespace
{
// At file scope because the handler is a plain function without a user pointer. It outlives a test
// and has to be cleared before use.
std::vector<std::pair<int32_t, uint32_t>> s_VRRenderEvents;
void RecordVRRenderEvent(int32_t kind, uint32_t data)
{
    s_VRRenderEvents.emplace_back(kind, data);
}
} // namespace

TEST_F(NullDeviceTest, VRRenderEventsReachTheInstalledHandlerOnly)
{
    s_VRRenderEvents.clear();
    m_Device->IssueVRRenderEvent(2, 17u);
    EXPECT_TRUE(s_VRRenderEvents.empty()) << "no handler: the event is dropped";
    SetVRRenderEventHandler(&RecordVRRenderEvent);
    m_Device->IssueVRRenderEvent(2, 17u);
    m_Device->IssueVRRenderEvent(0, 0xFFFFFFFFu);
    // The float travels as its bit pattern: 0.5 is 0x3F000000. A conversion by value would give 0.
    m_Device->IssueVRRenderEventFloat(7, 0.5f);
    // The request goes through the same handler, recorded as {9, 0}, and answers null.
    EXPECT_EQ(nullptr, m_Device->XRDeviceRequest(9, 0));
    SetVRRenderEventHandler(nullptr);
    // Sent after the handler was removed, so it is missing from the expected four.
    m_Device->IssueVRRenderEvent(3, 1u);
    const std::vector<std::pair<int32_t, uint32_t>> expected = {{2, 17u}, {0, 0xFFFFFFFFu}, {7, 0x3F000000u}, {9, 0u}};
    EXPECT_EQ(expected, s_VRRenderEvents);
}

TEST_F(NullDeviceTest, TheActiveStereoEyeSetsTheShaderEyeIndex)
{
    EXPECT_EQ(0, m_Device->GetActiveStereoEye());
    EXPECT_EQ(0.0f, m_Device->GetStereoEyeIndex());
    // The eye is stored as given, even 2 or -1, but only 1 gives the index 1.0; the others give
    // 0.0. Eye 1 comes twice, to show that the index returns after it was reset.
    const struct
    {
        int eye;
        float index;
    } cases[] = {{1, 1.0f}, {0, 0.0f}, {2, 0.0f}, {1, 1.0f}, {-1, 0.0f}};
    for (const auto& c : cases)
    {
        m_Device->SetActiveStereoEye(c.eye);
        EXPECT_EQ(c.eye, m_Device->GetActiveStereoEye());
        EXPECT_EQ(c.index, m_Device->GetStereoEyeIndex()) << c.eye;
    }
}

namespace
{
// Counts the upload manager's steps with the settings each one was given.
class CountingUploader : public GfxAsyncUploader
{
public:
    // Stores the settings as one row {time slice, buffer size, stop texture} and the device beside
    // it, both in call order.
    void AsyncResourceUpload(GfxDevice& device, int32_t timeSliceMs, int32_t bufferSizeMB, uint32_t stopTextureID) override
    {
        steps.push_back({timeSliceMs, bufferSizeMB, int32_t(stopTextureID)});
        devices.push_back(&device);
    }
    // Nothing is ever read, so there is nothing to wait for, and below a request counts as
    // complete at once.
    void WaitForCurrentRead() override {}
    bool IsRequestComplete(const AsyncUploadRequest*, uint32_t) const override { return true; }
    std::vector<std::vector<int32_t>> steps;
    std::vector<GfxDevice*> devices;
};

// The upload settings a device is handed go to the upload manager, whose step runs
// with them on that device (no texture to stop after); without a manager nothing runs.
TEST_F(NullDeviceTest, UploadSettingsGoToTheUploadManagerOfTheDevice)
{
    // No uploader is installed yet, so this call must not turn up among the steps.
    m_Device->SetAsyncUploadSettings(5, 16, true);
    CountingUploader uploader;
    SetGfxAsyncUploader(&uploader);
    m_Device->SetAsyncUploadSettings(5, 16, true);
    m_Device->SetAsyncUploadSettings(2, 4, false);
    // The uploader is a local object; the slot is emptied before it goes.
    SetGfxAsyncUploader(nullptr);
    // The third number is the stop texture, 0 in both rows. The true and false passed above do not
    // show here.
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{5, 16, 0}, {2, 4, 0}}), uploader.steps);
    EXPECT_EQ((std::vector<GfxDevice*>{m_Device, m_Device}), uploader.devices);
}
} // namespace

// The base device runs each job in turn with itself as the thread's device, and the
// thread talks to the device it had before once the jobs are done.
TEST_F(NullDeviceTest, AsyncJobsRunWithTheDeviceAndTheThreadGetsItsOwnBack)
{
    // Collects, per job, the record's number and the device the thread had while it ran.
    struct Seen
    {
        std::vector<std::pair<int, GfxDevice*>> jobs;
    } seen;
    int indices[3] = {0, 1, 2};
    // The jobs get one pointer each from this array, in order, so the numbers 0, 1, 2 also show
    // the running order.
    void* records[3] = {&indices[0], &indices[1], &indices[2]};
    // Captures nothing, so that it can be passed as a plain function; its results go out through
    // userData.
    const auto job = [](void* record, void* userData) {
        static_cast<Seen*>(userData)->jobs.emplace_back(*static_cast<int*>(record), GetGfxDevice());
        // A job that moves the thread to another device does not move the next job.
        SetGfxDeviceForThread(nullptr);
    };
    NullGfxDevice other;
    // A device other than m_Device, because otherwise restoring the thread's device could not be
    // told from leaving the jobs' one in place.
    SetGfxDeviceForThread(&other);
    m_Device->ExecuteAsync(3, job, records, &seen, JobWaitHandle());
    // Every job sees m_Device even though the one before it set null: the device is set again
    // ahead of each job.
    const std::vector<std::pair<int, GfxDevice*>> expected = {{0, m_Device}, {1, m_Device}, {2, m_Device}};
    EXPECT_EQ(expected, seen.jobs);
    EXPECT_EQ(&other, GetGfxDevice());
    // The other device is about to be destroyed, so the thread goes back to the fixture's.
    SetGfxDeviceForThread(m_Device);
}

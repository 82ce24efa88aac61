/*
 * Checks render surfaces of the OpenGL core device against a live GL driver. Most tests make
 * surfaces, bind them through a RenderTargetSetup, clear them to a known value and read the texels
 * back, so a wrong attachment, face or level shows up as a wrong colour. The fixture holds the
 * device and the readback, while FindGLTexture leads from a TextureID to the GL name that the
 * readback binds. The eye surface test also depends on global state, namely the current device,
 * the installed handlers and a static record, which it sets before making a surface and clears at
 * the end.
 */
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

// The GL header tests this macro while it is being included, so the define has to come first.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
class RealRenderSurfaceTest : public RealGLTest
{
protected:
    void SetUp() override
    {
        // The base runs first because SDL looks up GL entry points for a current context.
        RealGLTest::SetUp();
        // The cast is unchecked and relies on the core renderer being a GfxDeviceGLES. A null
        // device passes through it and is caught by the assertion that opens each test.
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        m_GetTexImage = reinterpret_cast<GetTexImage>(SDL_GL_GetProcAddress("glGetTexImage"));
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the device goes while the base's set-up still stands.
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    // Level 0 of a texture (or one face of a cube) as the driver holds it.
    template<typename T>
    std::vector<T> Read(TextureID texture, uint32_t imageTarget, uint32_t format, uint32_t type, size_t count)
    {
        // The count is in elements of T, not in pixels: an 8x8 RGBA byte image needs 8 * 8 * 4 =
        // 256. GL writes the whole level without knowing the vector's size, so a smaller count
        // would be overrun.
        const GLTextureObject* object = FindGLTexture(texture);
        std::vector<T> values(count);
        // An unknown texture gives an empty vector, so callers check the size or the texture's
        // record before they index the result.
        if (object == nullptr)
            return {};
        // glGetTexImage reads what is bound to the active unit, so the unit is chosen before the
        // bind. For a cube the bind takes the cube target while the read names a single face.
        m_Device->GetCallLayer().SetActiveTextureUnit(0);
        m_Device->GetCallLayer().BindTexture(object->name, object->target);
        m_GetTexImage(imageTarget, 0, format, type, values.data());
        return values;
    }

    typedef void (*GetTexImage)(unsigned, int, unsigned, unsigned, void*);
    GfxDeviceGLES* m_Device = nullptr;
    GetTexImage m_GetTexImage = nullptr;
};

TEST_F(RealRenderSurfaceTest, TwoColourTargetsAndADepthTextureTakeOneClear)
{
    ASSERT_NE(m_Device, nullptr);
    ASSERT_NE(m_GetTexImage, nullptr);
    const TextureID first = m_Device->CreateTextureID();
    const TextureID second = m_Device->CreateTextureID();
    const TextureID depthTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* colors[2] = {m_Device->CreateRenderColorSurface(first, 8, 8, 1, 1, kTexDim2D, 0, 0),
        m_Device->CreateRenderColorSurface(second, 8, 8, 1, 1, kTexDim2D, 0, 0)};
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(depthTexture, 8, 8, 1, 1, kTexDim2D, 2, 0);
    ASSERT_NE(FindGLTexture(depthTexture), nullptr);
    RenderTargetSetup setup;
    setup.color[0] = colors[0];
    setup.color[1] = colors[1];
    setup.colorCount = 2;
    setup.depth = depth;
    // Capturing starts once the surfaces exist, so the check for silence covers the binding, the
    // viewport and the clear.
    LogCapture capture;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 8, 8});
    m_Device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 0.25f, 0);
    EXPECT_TRUE(capture.Messages().empty());
    for (TextureID texture : {first, second})
    {
        const std::vector<uint8_t> pixels = Read<uint8_t>(texture, GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 8 * 8 * 4);
        ASSERT_EQ(pixels.size(), 256u);
        // The last four bytes are pixel (7, 7), the corner farthest from the start of the image,
        // so a clear that covered only part of the surface would fail here.
        EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{255, 0, 0, 255})) << texture;
    }
    const std::vector<float> depths = Read<float>(depthTexture, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, GL_FLOAT, 8 * 8);
    ASSERT_EQ(depths.size(), 64u);
    // Index 27 is row 3, column 3. The tolerance leaves room for 24-bit rounding, which is off by
    // about 1.5e-8 at 0.25, but not for 16-bit depth, where 16384 / 65535 is off by about 3.8e-6.
    EXPECT_NEAR(depths[27], 0.25f, 1e-6f);

    // The back buffer takes over before the surfaces are destroyed, so none of them is a bound
    // target when it goes.
    setup.color[0] = m_Device->GetBackBufferColorSurface();
    setup.color[1] = nullptr;
    setup.colorCount = 1;
    setup.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(setup);
    for (RenderSurfaceBase* surface : {colors[0], colors[1], depth})
        m_Device->DestroyRenderSurface(surface);
    // Destroying the surface also removes the record of the texture it was made for.
    EXPECT_EQ(FindGLTexture(depthTexture), nullptr);
}

TEST_F(RealRenderSurfaceTest, ACubeFaceAndAMipLevelAreRenderTargetsOfTheirOwn)
{
    ASSERT_NE(m_Device, nullptr);
    ASSERT_NE(m_GetTexImage, nullptr);
    const TextureID cube = m_Device->CreateTextureID();
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(cube, 4, 4, 1, 1, kTexDimCube, 0, 0);
    ASSERT_NE(FindGLTexture(cube), nullptr);
    EXPECT_EQ(FindGLTexture(cube)->target, uint32_t(GL_TEXTURE_CUBE_MAP));
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    LogCapture capture;
    // Face 0 is cleared to red and face 3 to green. If the face were ignored, both clears would
    // land on the same image and one of the reads below would see the wrong colour.
    for (int face : {0, 3})
    {
        setup.cubeFace = face;
        m_Device->SetRenderTargets(setup);
        m_Device->SetViewport(RectInt{0, 0, 4, 4});
        const float green = face == 3 ? 1.0f : 0.0f;
        m_Device->Clear(kGfxClearColor, ColorRGBAf{1.0f - green, green, 0.0f, 1.0f}, 1.0f, 0);
    }
    EXPECT_TRUE(capture.Messages().empty());
    // The face targets are consecutive values starting at positive X, so adding 3 selects face 3.
    // One 4x4 RGBA face is 64 bytes.
    EXPECT_EQ(Read<uint8_t>(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, GL_RGBA, GL_UNSIGNED_BYTE, 64)[0], 0);
    EXPECT_EQ(Read<uint8_t>(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, GL_RGBA, GL_UNSIGNED_BYTE, 64)[1], 255);
    EXPECT_EQ(Read<uint8_t>(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_RGBA, GL_UNSIGNED_BYTE, 64)[0], 255);

    // A surface with mipmaps gets the whole chain; mip 1 is a target of its own.
    const TextureID mipped = m_Device->CreateTextureID();
    RenderSurfaceBase* chain = m_Device->CreateRenderColorSurface(mipped, 16, 16, 1, 1, kTexDim2D, 0, kGLSurfaceMipmaps);
    ASSERT_NE(FindGLTexture(mipped), nullptr);
    // 16, 8, 4, 2 and 1 make five levels.
    EXPECT_EQ(FindGLTexture(mipped)->mipCount, 5u);
    setup.color[0] = chain;
    // The setup still holds face 3 from the loop, which means nothing for a 2D texture.
    setup.cubeFace = -1;
    setup.mipLevel = 1;
    m_Device->SetRenderTargets(setup);
    // Level 1 of a 16x16 texture is 8x8, and the viewport has to match the level rather than the
    // surface.
    m_Device->SetViewport(RectInt{0, 0, 8, 8});
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    EXPECT_TRUE(capture.Messages().empty());
    const GLTextureObject* object = FindGLTexture(mipped);
    // Read fetches level 0 only, so level 1 is bound and read by hand.
    std::vector<uint8_t> level1(8 * 8 * 4);
    m_Device->GetCallLayer().BindTexture(object->name, GL_TEXTURE_2D);
    m_GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    EXPECT_EQ(std::vector<uint8_t>(level1.begin(), level1.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));

    setup.color[0] = m_Device->GetBackBufferColorSurface();
    // The level is reset together with the surface, since level 1 was meant for the mipmapped
    // texture alone.
    setup.mipLevel = 0;
    m_Device->SetRenderTargets(setup);
    m_Device->DestroyRenderSurface(surface);
    m_Device->DestroyRenderSurface(chain);
}

// A render texture keeps its own format: a half-float target is stored as half floats.
TEST_F(RealRenderSurfaceTest, ColourSurfacesTakeTheirRenderTextureFormat)
{
    ASSERT_NE(m_Device, nullptr);
    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(texture, 4, 4, 1, 1, kTexDim2D, 2, 0); // ARGBHalf
    ASSERT_NE(FindGLTexture(texture), nullptr);
    EXPECT_EQ(FindGLTexture(texture)->format, 48); // RGBA16 SFloat
    // The format is held in two places, as the engine's number in the texture record and as the GL
    // internal format on the surface, and both must follow the requested one.
    EXPECT_EQ(static_cast<GLRenderSurface*>(surface)->internalFormat, uint32_t(GL_RGBA16F));
    m_Device->DestroyRenderSurface(surface);
}

// A surface with automatic mipmaps gets its chain when rendering to it ends: at the
// binding of the next targets.
TEST_F(RealRenderSurfaceTest, AutomaticMipmapsAreBuiltWhenTheTargetsChange)
{
    ASSERT_NE(m_Device, nullptr);
    ASSERT_NE(m_GetTexImage, nullptr);
    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* surface =
        m_Device->CreateRenderColorSurface(texture, 16, 16, 1, 1, kTexDim2D, 0, kGLSurfaceMipmaps | kGLSurfaceAutoMipmaps);
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    setup.color[0] = m_Device->GetBackBufferColorSurface();
    m_Device->SetRenderTargets(setup);
    // Nothing is cleared or drawn after this switch, so the pending targets are applied explicitly
    // before the read.
    m_Device->ApplyPendingTargets();
    const GLTextureObject* object = FindGLTexture(texture);
    ASSERT_NE(object, nullptr);
    // The filler is neither 0 nor 255, so a read that writes nothing cannot pass for blue.
    std::vector<uint8_t> last(4, 0xCD);
    m_Device->GetCallLayer().SetActiveTextureUnit(0);
    m_Device->GetCallLayer().BindTexture(object->name, GL_TEXTURE_2D);
    // Level 4 of a 16x16 texture is a single pixel (16 >> 4 = 1), hence four bytes. Only level 0
    // was cleared, so blue here must have come down the generated chain.
    m_GetTexImage(GL_TEXTURE_2D, 4, GL_RGBA, GL_UNSIGNED_BYTE, last.data());
    EXPECT_EQ(last, (std::vector<uint8_t>{0, 0, 255, 255}));
    m_Device->DestroyRenderSurface(surface);
}

// What an XR device does with the eye surfaces it is handed: it may answer a GL texture
// of its own for them, and may keep that texture when the surface goes.
struct XREyeTextures
{
    // The handlers are static functions that receive no context pointer, so they reach the running
    // case through this. It must be set before either can be called.
    static XREyeTextures* current;
    bool ownTexture = false;
    bool keepsTexture = false;
    GLuint texture = 0;
    std::vector<uint32_t> offeredNames;
    std::vector<void*> natives;
    int fullRenderAsked = 0;
    std::vector<RenderSurfaceBase*> released;

    static uint32_t Created(uint32_t currentTexture, RenderSurfaceBase*, bool* fullRender, void* native)
    {
        current->offeredNames.push_back(currentTexture);
        current->natives.push_back(native);
        current->fullRenderAsked += fullRender != nullptr ? 1 : 0;
        // Zero declines the offer and leaves the surface with its own texture; any other name
        // replaces it.
        return current->ownTexture ? current->texture : 0;
    }
    static bool Released(RenderSurfaceBase* surface)
    {
        current->released.push_back(surface);
        // True means the texture outlives the surface.
        return current->keepsTexture;
    }
};
XREyeTextures* XREyeTextures::current = nullptr;

// An eye surface made with the XR device, on the device the engine renders with: the XR
// device is offered the surface's GL texture and record once, before storage is made;
// a texture of its own replaces the surface's (whose GL name goes) and is the one the
// surface renders into; when the surface goes, a texture the device kept survives and
// any other is deleted.
TEST_F(RealRenderSurfaceTest, EyeSurfacesTakeTheXRDevicesTextureAndLeaveWhatItKeeps)
{
    ASSERT_NE(m_Device, nullptr);
    ASSERT_NE(m_GetTexImage, nullptr);
    // The test plays the XR device with raw GL calls, so its texture is made without a TextureID.
    const auto isTexture = reinterpret_cast<GLboolean (*)(GLuint)>(SDL_GL_GetProcAddress("glIsTexture"));
    const auto genTextures = reinterpret_cast<void (*)(GLsizei, GLuint*)>(SDL_GL_GetProcAddress("glGenTextures"));
    const auto deleteTextures = reinterpret_cast<void (*)(GLsizei, const GLuint*)>(SDL_GL_GetProcAddress("glDeleteTextures"));
    const auto texImage2D = reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        SDL_GL_GetProcAddress("glTexImage2D"));
    ASSERT_TRUE(isTexture != nullptr && genTextures != nullptr && deleteTextures != nullptr && texImage2D != nullptr);
    SetGfxDevice(m_Device);
    const struct
    {
        bool ownTexture;
        bool keepsTexture;
    } cases[] = {{true, true}, {true, false}, {false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "own texture " << c.ownTexture << ", keeps it " << c.keepsTexture);
        XREyeTextures xr;
        xr.ownTexture = c.ownTexture;
        xr.keepsTexture = c.keepsTexture;
        genTextures(1, &xr.texture);
        m_Device->GetCallLayer().SetActiveTextureUnit(0);
        m_Device->GetCallLayer().BindTexture(xr.texture, GL_TEXTURE_2D);
        // glGenTextures only reserves a name; the bind above makes it a texture, and this call
        // gives it the storage that rendering needs.
        texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        XREyeTextures::current = &xr;
        VREyeSurfaceHandlers handlers;
        handlers.created = XREyeTextures::Created;
        handlers.released = XREyeTextures::Released;
        SetVREyeSurfaceHandlers(handlers);

        const TextureID texture = m_Device->CreateTextureID();
        RenderSurfaceBase* eye = m_Device->CreateRenderColorSurface(texture, 8, 8, 1, 1, kTexDim2D, 0,
            kSurfaceCreateAllocatedByVRDevice | kSurfaceCreateVRUsage);
        // Kept for comparing addresses after the destroy, when the surface must no longer be
        // dereferenced.
        RenderSurfaceBase* const made = eye;
        const GLTextureObject* object = FindGLTexture(texture);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(xr.offeredNames.size(), 1u);
        // The native pointer is the texture's own record; the cast only drops const to match the
        // handler's void pointer.
        EXPECT_EQ(xr.natives, (std::vector<void*>{const_cast<GLTextureObject*>(object)}));
        EXPECT_EQ(xr.fullRenderAsked, 0);
        const GLuint offered = xr.offeredNames[0];
        EXPECT_NE(offered, 0u);
        EXPECT_EQ(object->name, c.ownTexture ? xr.texture : offered);
        EXPECT_EQ(isTexture(offered) == GL_TRUE, !c.ownTexture) << "the surface's own GL name goes when the device's replaces it";

        RenderTargetSetup setup;
        setup.color[0] = eye;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->SetViewport(RectInt{0, 0, 8, 8});
        m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        // The read goes through the name in the record, so when the device supplied a texture this
        // looks at that one.
        const std::vector<uint8_t> pixels = Read<uint8_t>(texture, GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 8 * 8 * 4);
        ASSERT_EQ(pixels.size(), 256u);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));

        m_Device->DestroyRenderSurface(eye);
        EXPECT_EQ(xr.released, (std::vector<RenderSurfaceBase*>{made}));
        EXPECT_EQ(FindGLTexture(texture), nullptr);
        // The device's texture survives if it was kept or was never taken up: true, false and true
        // for the three cases.
        EXPECT_EQ(isTexture(xr.texture) == GL_TRUE, !c.ownTexture || c.keepsTexture);
        // The surface's first name is gone either way, at the replacement or together with the
        // surface.
        EXPECT_EQ(isTexture(offered), GL_FALSE);
        if (isTexture(xr.texture) == GL_TRUE)
            deleteTextures(1, &xr.texture);
        // The handlers are removed before xr leaves scope, as they would otherwise reach a dead
        // record through current.
        SetVREyeSurfaceHandlers(VREyeSurfaceHandlers());
        XREyeTextures::current = nullptr;
    }
    // TearDown deletes the device, so it must no longer be the registered one by then.
    SetGfxDevice(nullptr);
}
}

// A scriptable render pass over the screen on the software GL driver, which has no
// native render passes: the screen's colour and depth are stood in for by temporary
// targets while the pass runs, and its end copies both to the screen through the
// built-in "Hidden/BlitCopyWithDepth".

#include "Runtime/cameras/RenderPassAttachment.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kPassGLSize = 32;
constexpr uint32_t kPassGLDepthComponent = 0x1902;
constexpr uint32_t kPassGLFloat = 0x1406;
// The render pass attachment format of depth.
constexpr int32_t kPassGLFormatDepth = 1;

// A core GL context on an offscreen window with a depth buffer, the GL device over it,
// the temporary-target pool and a script mapper holding the depth copy's shader.
class ScriptableRenderPassGLTest : public GameObjectTest
{
protected:
    // The order runs from the window to what is built on it: window, GL context, device, then the
    // pools and the shader. A failed ASSERT leaves only this function; gtest then skips the test
    // body but still runs TearDown, so TearDown has to cope with a half-built fixture.
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // Both capability tables are global to the process, so values left by an earlier test are
        // dropped before the device is created.
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        // Without a display, SDL is pointed at its offscreen driver. The last argument 0 keeps a
        // driver already set in the environment, and this has to come before the video system
        // starts, which is when SDL picks its driver.
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // A function-local static, so the library is held once per process, however many tests use
        // this fixture.
        static const bool s_PassGLLibraryHeld = HoldGLLibrary();
        (void)s_PassGLLibraryHeld;
        // SDL reads GL attributes when the window and the context are created, so they are set
        // before both.
        ResetGLAttributes();
        SetGLContextAttributes(GLLevelOfVersion(4, 5));
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(kPassGLSize, kPassGLSize);
        ASSERT_NE(nullptr, window) << GetWindowSystemError();
        m_Context.window = window;
        m_Context.glContext = CreateSDLGLContext(window);
        ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
        SetMasterGraphicsContext(&m_Context);
        m_Device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(nullptr, m_Device);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        // Another owner may already have made the global pass context. The flag records whether
        // this fixture made it, so that TearDown destroys only its own.
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The mapper is registered and given the shader before any ScriptableRenderContext exists,
        // because constructing a context is what looks up the depth copy's shader and makes its
        // material.
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        m_Shader = MakeFixtureShader(FixtureShaderKind::BlitCopyWithDepth);
        m_Mapper->AddShader(*m_Shader);
        m_Device->SetViewport(RectInt{0, 0, kPassGLSize, kPassGLSize});
        // Without a screen manager the screen's size is its surfaces' own.
        for (RenderSurfaceBase* screen : {m_Device->GetBackBufferColorSurface(), m_Device->GetBackBufferDepthSurface()})
        {
            // A pass is refused when an attachment's size differs from its own, so the screen
            // surfaces get the same 32 x 32 that the test's pass asks for.
            screen->width = kPassGLSize;
            screen->height = kPassGLSize;
        }
    }
    void TearDown() override
    {
        // The asset objects go first, while the device and the managers they may rely on are still
        // there; the device, the GL context and the window follow in that order.
        for (RenderPassAttachmentObject* attachment : m_Attachments)
            DestroyObjectImmediate(attachment);
        // The material is shared by the whole process and outlives the context that made it. It is
        // destroyed before its shader, so that a later test does not find one that refers to a
        // dead shader.
        if (Material* copy = GetBlitCopyWithDepthMaterial())
            DestroyObjectImmediate(copy);
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        if (m_Mapper != nullptr)
            DestroyObjectImmediate(m_Mapper);
        if (m_Shader != nullptr)
            DestroyObjectImmediate(m_Shader);
        if (m_Device != nullptr)
        {
            // The pool and the surface map are released while the device is still registered; the
            // device is then unregistered before it is deleted, so the global pointers never name
            // a deleted object.
            DestroyRenderBufferManager();
            RenderTextureSurfaceMap::Destroy();
            if (m_OwnsPassContext)
                DestroyGlobalShaderPassContext();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (m_Context.glContext != nullptr)
        {
            // The context is unbound from the thread before it is deleted, and the window it draws
            // to is destroyed last.
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
        GameObjectTest::TearDown();
    }
    // An attachment cleared at the pass's start; target type 0 is transient, 2 the
    // screen's colour, 3 the screen's depth.
    RenderPassAttachmentObject* Attachment(int32_t targetType, int32_t format, int32_t storeAction)
    {
        auto* attachment = static_cast<RenderPassAttachmentObject*>(Object::Produce(
            &RenderPassAttachmentObject::s_TypeRecord, &RenderPassAttachmentObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        attachment->m_Format = format;
        attachment->m_LoadAction = 1;
        attachment->m_StoreAction = storeAction;
        RenderTargetIdentifierRecord target{};
        target.type = targetType;
        target.cubeFace = -1;
        // The attachment keeps its target as raw bytes, so the record is filled in completely and
        // then copied over them.
        std::memcpy(attachment->m_LoadStoreTarget, &target, sizeof(target));
        // The list makes the fixture responsible for destroying the attachment; callers only
        // borrow the pointer.
        m_Attachments.push_back(attachment);
        return attachment;
    }
    // The screen's centre: its colour bytes and its depth.
    std::vector<int> CentreColor()
    {
        std::vector<uint8_t> rgba(size_t(kPassGLSize) * kPassGLSize * 4);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kPassGLSize, kPassGLSize, rgba.data()));
        // Rows are tightly packed at four bytes a pixel: for the centre (16, 16) of a 32-wide
        // image the offset is (16 * 32 + 16) * 4 = 2112. Alpha is left out of the result.
        const size_t p = (size_t(kPassGLSize / 2) * kPassGLSize + size_t(kPassGLSize / 2)) * 4;
        return std::vector<int>{rgba[p], rgba[p + 1], rgba[p + 2]};
    }
    float CentreDepth()
    {
        // Starts outside the 0 to 1 depth range, so a read that writes nothing cannot pass for a
        // real depth.
        float depth = -1.0f;
        GetCurrentGLCallLayer()->ReadPixels(kPassGLSize / 2, kPassGLSize / 2, 1, 1, kPassGLDepthComponent, kPassGLFloat, &depth);
        return depth;
    }

    GfxDevice* m_Device = nullptr;
    Shader* m_Shader = nullptr;
    std::vector<RenderPassAttachmentObject*> m_Attachments;

private:
    GLContext m_Context;
    ScriptMapper* m_Mapper = nullptr;
    bool m_OwnsPassContext = false;
};
} // namespace

// A pass of the screen's depth and two colours, the second the screen's: both screen
// attachments are emulated, and the end copies the emulated colour and its depth to the
// screen, replacing what the screen held.
TEST_F(ScriptableRenderPassGLTest, AnEmulatedScreenPassEndsByCopyingItsColourAndDepthToTheScreen)
{
    ASSERT_FALSE(GetGraphicsCaps().hasNativeRenderPass);
    ASSERT_TRUE(m_Shader->IsSupported());
    // Black and depth 1 differ from the values the pass clears to, so the final checks can only
    // succeed if both colour and depth were replaced.
    m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    ASSERT_NEAR(1.0f, CentreDepth(), 1e-4f);

    // Store action 0 on the two screen attachments keeps their results; the transient one below
    // takes 3, since asking to store a transient attachment is reported as an error.
    RenderPassAttachmentObject* depth = Attachment(3, kPassGLFormatDepth, 0);
    depth->m_ClearDepth = 0.25f;
    RenderPassAttachmentObject* scratch = Attachment(0, 0, 3);
    RenderPassAttachmentObject* screen = Attachment(2, 0, 0);
    screen->m_ClearColor = ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f);
    {
        ScriptableRenderContext context;
        RenderPassCommand command{};
        command.width = kPassGLSize;
        command.height = kPassGLSize;
        command.samples = 1;
        // The count is stored one higher than the number of colours: two colours give 3. Depth is
        // passed separately and is not counted.
        command.colorCountPlusOne = 3;
        command.depth = depth;
        command.colors[0] = scratch;
        command.colors[1] = screen;
        context.AddPayloadCommand(kRenderLoopBeginRenderPass, &command, sizeof(command));
        // The sub-pass names its colours by attachment object, and each must belong to the pass
        // begun above; a stranger would be reported and replaced by index 0.
        RenderSubPassCommand sub{};
        sub.colorCount = 2;
        sub.colors[0] = scratch;
        sub.colors[1] = screen;
        context.AddPayloadCommand(kRenderLoopBeginSubPass, &sub, sizeof(sub));
        const uint8_t unread = 1;
        context.AddPayloadCommand(kRenderLoopEndRenderPass, &unread, 1);
        // Capturing begins after the context is constructed, so only messages from Submit are
        // collected, and any of them fails the test. A shader lookup that failed in the
        // constructor shows up in the material check below instead.
        LogCapture log;
        context.Submit();
        for (const std::string& message : log.Messages())
            ADD_FAILURE() << "reported: " << message;
        ASSERT_NE(nullptr, GetBlitCopyWithDepthMaterial());
    }
    // Checked after the context's scope has closed, when no target of the pass may still be taken
    // from the pool.
    EXPECT_EQ(0u, GetRenderBufferManagerPtr()->GetTakenCount()) << "the emulated and transient targets went back";
    const std::vector<int> color = CentreColor();
    // The clear colour in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, with one
    // step allowed for rounding.
    EXPECT_NEAR(51, color[0], 1);
    EXPECT_NEAR(102, color[1], 1);
    EXPECT_NEAR(153, color[2], 1);
    EXPECT_NEAR(0.25f, CentreDepth(), 1e-3f) << "the depth came with the colour";
}

// The back buffer's stand-in surfaces (a smaller full-screen resolution renders into
// them) and their stretch onto the window before the swap.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"

void GfxDeviceGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
    // The stand-in is the current context's: other contexts keep their windows.
    GLContextRecord& record = m_Contexts.GetCurrent();
    if (color != nullptr)
        record.standInColor = color->backBuffer ? nullptr : color;
    if (depth != nullptr)
        record.standInDepth = depth->backBuffer ? nullptr : depth;
    if (m_MasterContext != nullptr)
        UpdateBackBufferSetup();
}

RenderSurfaceBase* GfxDeviceGLES::GetBackBufferStandInColor()
{
    return m_Contexts.GetCurrent().standInColor;
}

void GfxDeviceGLES::TakeContextsBackBuffer()
{
    const GLContextRecord& record = m_Contexts.GetCurrent();
    RenderSurfaceBase* const standIns[2] = {record.standInColor, record.standInDepth};
    for (int i = 0; i < 2; ++i)
    {
        GLRenderSurface& own = m_OwnBackBuffer[i];
        if (standIns[i] != nullptr)
        {
            // As when the stand-in was set: the records take its description.
            CopyRenderSurfaceDesc(&own, standIns[i]);
        }
        else
        {
            // The window's own back buffer; the GL fields are kept.
            static_cast<RenderSurfaceBase&>(own) = RenderSurfaceBase{};
            own.samples = 1;
            own.dimension = kTexDim2D;
            own.colorSurface = i == 0;
        }
        own.backBuffer = true;
    }
}

bool GfxDeviceGLES::PresentScaledSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth, int sourceWidth, int sourceHeight,
    int windowWidth, int windowHeight)
{
    if (color == nullptr || color->backBuffer)
        return false;
    const GLObjectRef previousDraw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef previousRead = m_CallLayer.GetBoundFramebuffer(1);
    const GLObjectRef source = FindFramebuffer(color, depth != nullptr && !depth->backBuffer ? depth : nullptr);
    // The scissor test clips blits and clears alike.
    const bool scissor = m_ScissorEnabled;
    if (scissor)
        m_CallLayer.Disable(kGLCapScissorTest);
    // The stand-in is single-sampled: no intermediate framebuffer is needed.
    m_CallLayer.Blit(source, kGLReadBufferColor0, GLObjectRef{0, m_CallLayer.GetCurrentContext()}, GLObjectRef{0, kNoGLContext}, 0, 0,
        sourceWidth, sourceHeight, 0, 0, windowWidth, windowHeight, kGLBlitColor);
    m_CallLayer.BindFramebuffer(0, source);
    Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    if (scissor)
        m_CallLayer.Enable(kGLCapScissorTest);
    m_CallLayer.BindFramebuffer(1, previousRead);
    m_CallLayer.BindFramebuffer(0, previousDraw);
    return true;
}

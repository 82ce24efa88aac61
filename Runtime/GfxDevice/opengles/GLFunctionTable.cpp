/*
 * Resolves GL entry points by name into a table of slots and answers questions about context
 * levels from fixed rows. Load asks for the core names first, then offers extension and vendor
 * names through Fill, which writes a slot only while it is null, so the order of the calls is the
 * order of preference. Each name goes through LookupGLFunction, which uses the installed lookup or
 * else the window layer's. A replacement lookup has to be installed before Load runs, because
 * changing it does not touch slots that are already filled. The level helpers use the level number
 * as an index into parallel tables.
 */
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/utilities/CommandLine.h"

#include "platform/linux/WindowSystemCalls.h"

namespace
{
// Expands the same list that builds GLFunctionIndex, in the same order, so entry i is the GL name
// of slot i. Load depends on this match when it resolves the core slots by index.
const char* const kFunctionNames[kGLFunctionCount] = {
#define QUARN_GL_CORE(name) #name,
#define QUARN_GL_FALLBACK(name) #name,
#include "Runtime/GfxDevice/opengles/GLFunctionList.inc"
#undef QUARN_GL_CORE
#undef QUARN_GL_FALLBACK
};

// Null selects the platform's lookup. The pointer is file-wide, so a change affects later lookups
// for every table.
GLFunctionLookup s_Lookup = nullptr;

// Indexed by context level, so the rows must follow the order of GLContextLevel. Rows 3 and 4 are
// identical because ES 3.1 and ES 3.1 AEP share one version number; row 0 doubles as the answer
// for levels out of range.
const GLContextLevelInfo kLevelRows[13] = {
    {0, 0, 0},
    {2, 0, 0xE3},
    {3, 0, 0xFF7},
    {3, 1, 0xCFF7},
    {3, 1, 0xCFF7},
    {3, 2, 0x201FFF},
    {3, 3, 0x201FFF},
    {4, 0, 0x201FFF},
    {4, 1, 0x233FFF},
    {4, 2, 0x233FFF},
    {4, 3, 0x23FFFF},
    {4, 4, 0x23FFFF},
    {4, 5, 0x23FFFF},
};

const char* const kLevelSuffixes[13] = {" <OpenGL>", " <OpenGL ES 2.0>", " <OpenGL ES 3.0>", " <OpenGL ES 3.1>",
    " <OpenGL ES 3.1 AEP>", " <OpenGL 3.2>", " <OpenGL 3.3>", " <OpenGL 4.0>", " <OpenGL 4.1>", " <OpenGL 4.2>",
    " <OpenGL 4.3>", " <OpenGL 4.4>", " <OpenGL 4.5>"};

// Must stay in step with kLevelSuffixes, entry for entry, since the same level indexes both.
const char* const kClampedLevelSuffixes[13] = {" <OpenGL>", " <OpenGL ES 2.0 (no extensions)>",
    " <OpenGL ES 3.0 (no extensions)>", " <OpenGL ES 3.1 (no extensions)>", " <OpenGL ES 3.1 AEP (no extensions)>",
    " <OpenGL 3.2 (no extensions)>", " <OpenGL 3.3 (no extensions)>", " <OpenGL 4.0 (no extensions)>",
    " <OpenGL 4.1 (no extensions)>", " <OpenGL 4.2 (no extensions)>", " <OpenGL 4.3 (no extensions)>",
    " <OpenGL 4.4 (no extensions)>", " <OpenGL 4.5 (no extensions)>"};
}

const char* GetGLFunctionName(int index)
{
    return index >= 0 && index < kGLFunctionCount ? kFunctionNames[index] : "";
}

const GLContextLevelInfo& GetGLContextLevelInfo(int level)
{
    return level >= 1 && level <= 12 ? kLevelRows[level] : kLevelRows[0];
}

int FindGLLevel(int major, int minor, bool isES)
{
    const int first = isES ? 1 : 5;
    const int last = isES ? 4 : 12;
    // The first match wins, so ES 3.1 gives 3 and never 4, whose row is the same. Version 3.2
    // gives 5 for desktop but 0 for ES, because no row from 1 to 4 holds it.
    for (int level = first; level <= last; ++level)
    {
        if (kLevelRows[level].major == major && kLevelRows[level].minor == minor)
            return level;
    }
    return 0;
}

const char* GetGLContextLevelSuffix(int level)
{
    // Folding bad levels to 0 first keeps both table reads below in bounds.
    if (level < 0 || level > 12)
        level = 0;
    if (level != 0 && HasCommandLineArgument(EngineString("force-clamped")))
        return kClampedLevelSuffixes[level];
    return kLevelSuffixes[level];
}

void SetGLFunctionLookup(GLFunctionLookup lookup)
{
    s_Lookup = lookup;
}

GLProc LookupGLFunction(const char* name)
{
    // An installed lookup replaces the platform's completely: when it returns null, that null is
    // the answer and the platform is not asked.
    if (s_Lookup != nullptr)
        return s_Lookup(name);
    return reinterpret_cast<GLProc>(GetGLProcAddress(name));
}

void GLFunctionTable::Fill(GLFunctionIndex index, const char* name)
{
    // A filled slot is never replaced here, which lets Load list alternatives from most to least
    // preferred. A name that resolves to null leaves the slot open for the next candidate.
    if (slots[index] != nullptr)
        return;
    if (GLProc proc = LookupGLFunction(name))
        slots[index] = proc;
}

void GLFunctionTable::Load(int level, const GLCallLayer& layer)
{
    // Covers the names listed before glTexPageCommitment, the first index past the core range.
    // These slots are assigned directly, even with null, while the later ones are left to the
    // calls below.
    for (int i = 0; i < kGLCoreFunctionCount; ++i)
        slots[i] = LookupGLFunction(kFunctionNames[i]);

    auto has = [&layer](const char* name) { return layer.HasExtension(name); };

    if (has("GL_ARB_draw_buffers_blend"))
    {
        Fill(kGLF_glBlendFuncSeparatei, "glBlendFuncSeparateiARB");
        Fill(kGLF_glBlendEquationi, "glBlendEquationiARB");
        Fill(kGLF_glBlendEquationSeparatei, "glBlendEquationSeparateiARB");
    }
    // The EXT form of multisampled renderbuffer storage wins over the core one.
    if (GLProc proc = LookupGLFunction("glRenderbufferStorageMultisampleEXT"))
        slots[kGLF_glRenderbufferStorageMultisample] = proc;

    // These names are tried without an extension test, so the lookup's answer alone decides. For
    // renderbuffer storage the preference is EXT, then the core name, then IMG, APPLE and NV; for
    // the multisampled framebuffer texture it is EXT, then IMG.
    Fill(kGLF_glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    Fill(kGLF_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG");
    Fill(kGLF_glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG");
    Fill(kGLF_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE");
    Fill(kGLF_glResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE");
    Fill(kGLF_glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV");

    // KHR_debug exports its functions with a KHR suffix on ES and without one on desktop GL, so
    // the level picks the spelling. Level 0 belongs to neither range and gets no names here.
    if (IsGLESLevel(level))
    {
        Fill(kGLF_glDebugMessageControl, "glDebugMessageControlKHR");
        Fill(kGLF_glDebugMessageCallback, "glDebugMessageCallbackKHR");
        Fill(kGLF_glDebugMessageInsert, "glDebugMessageInsertKHR");
        Fill(kGLF_glObjectLabel, "glObjectLabelKHR");
        Fill(kGLF_glGetObjectLabel, "glGetObjectLabelKHR");
        Fill(kGLF_glPushDebugGroup, "glPushDebugGroupKHR");
        Fill(kGLF_glPopDebugGroup, "glPopDebugGroupKHR");
    }
    else if (IsGLDesktopLevel(level))
    {
        Fill(kGLF_glDebugMessageControl, "glDebugMessageControl");
        Fill(kGLF_glDebugMessageCallback, "glDebugMessageCallback");
        Fill(kGLF_glDebugMessageInsert, "glDebugMessageInsert");
        Fill(kGLF_glObjectLabel, "glObjectLabel");
        Fill(kGLF_glGetObjectLabel, "glGetObjectLabel");
        Fill(kGLF_glPushDebugGroup, "glPushDebugGroup");
        Fill(kGLF_glPopDebugGroup, "glPopDebugGroup");
    }

    Fill(kGLF_glPushGroupMarkerEXT, "glPushGroupMarkerEXT");
    Fill(kGLF_glPopGroupMarkerEXT, "glPopGroupMarkerEXT");
    Fill(kGLF_glLabelObjectEXT, "glLabelObjectEXT");
    Fill(kGLF_glGetObjectLabelEXT, "glGetObjectLabelEXT");

    // Queries: the EXT names, then the same names again with the NV 64-bit result.
    for (const char* resultName : {"glGetQueryObjectui64vEXT", "glGetQueryObjectui64vNV"})
    {
        // The second pass asks again for the first four names, but Fill ignores those already
        // found. What it adds is the NV result getter, used when the EXT one did not resolve.
        Fill(kGLF_glGenQueries, "glGenQueriesEXT");
        Fill(kGLF_glDeleteQueries, "glDeleteQueriesEXT");
        Fill(kGLF_glBeginQuery, "glBeginQueryEXT");
        Fill(kGLF_glEndQuery, "glEndQueryEXT");
        Fill(kGLF_glGetQueryObjectui64v, resultName);
    }

    // Only the first advertised extension is tried. If its name does not resolve, the chain does
    // not move on to the next extension and the slot stays as it was.
    auto viewChain = [&]() {
        if (has("GL_ARB_texture_view"))
            Fill(kGLF_glTextureView, "glTextureView");
        else if (has("GL_OES_texture_view"))
            Fill(kGLF_glTextureView, "glTextureViewOES");
        else if (has("GL_EXT_texture_view"))
            Fill(kGLF_glTextureView, "glTextureViewEXT");
    };
    // Texture views are core from desktop 4.3, so levels 10 to 12 take the plain name with no
    // extension test. The two ES 3.1 levels add the EXT buffer texture call to the extension
    // chain, and all other levels use the chain alone.
    if (level == kGLLevelES31 || level == kGLLevelES31AEP)
    {
        Fill(kGLF_glTexBuffer, "glTexBufferEXT");
        viewChain();
    }
    else if (level >= kGLLevelCore43 && level <= kGLLevelCore45)
    {
        Fill(kGLF_glTexBuffer, "glTexBuffer");
        Fill(kGLF_glTextureView, "glTextureView");
    }
    else
    {
        viewChain();
    }

    if (has("GL_OES_texture_3D"))
    {
        Fill(kGLF_glTexImage3D, "glTexImage3DOES");
        Fill(kGLF_glTexSubImage3D, "glTexSubImage3DOES");
    }
    if (has("GL_OES_vertex_array_object"))
    {
        Fill(kGLF_glBindVertexArray, "glBindVertexArrayOES");
        Fill(kGLF_glDeleteVertexArrays, "glDeleteVertexArraysOES");
        Fill(kGLF_glGenVertexArrays, "glGenVertexArraysOES");
    }
    // Where two extensions offer the same call, as here and in the pairs below, the first one
    // advertised decides and the second is not consulted.
    if (has("GL_EXT_draw_buffers"))
        Fill(kGLF_glDrawBuffers, "glDrawBuffersEXT");
    else if (has("GL_NV_draw_buffers"))
        Fill(kGLF_glDrawBuffers, "glDrawBuffersNV");
    if (has("GL_NV_read_buffer"))
        Fill(kGLF_glReadBuffer, "glReadBufferNV");
    if (has("GL_NV_framebuffer_blit"))
        Fill(kGLF_glBlitFramebuffer, "glBlitFramebufferNV");
    // glDiscardFramebufferEXT takes the same arguments as glInvalidateFramebuffer, a target, a
    // count and an attachment list, so it can share the slot.
    if (has("GL_EXT_discard_framebuffer"))
        Fill(kGLF_glInvalidateFramebuffer, "glDiscardFramebufferEXT");
    if (has("GL_EXT_map_buffer_range"))
    {
        Fill(kGLF_glMapBufferRange, "glMapBufferRangeEXT");
        Fill(kGLF_glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT");
        // Both spellings of the unmap call are offered, with OES preferred. The GL_OES_map_buffer
        // block below offers the OES name again for contexts that advertise only that extension.
        Fill(kGLF_glUnmapBuffer, "glUnmapBufferOES");
        Fill(kGLF_glUnmapBuffer, "glUnmapBufferEXT");
    }
    if (has("GL_OES_map_buffer"))
    {
        Fill(kGLF_glMapBuffer, "glMapBufferOES");
        Fill(kGLF_glUnmapBuffer, "glUnmapBufferOES");
    }
    if (has("GL_OES_get_program_binary"))
    {
        Fill(kGLF_glGetProgramBinary, "glGetProgramBinaryOES");
        Fill(kGLF_glProgramBinary, "glProgramBinaryOES");
    }
    if (has("GL_OES_copy_image"))
        Fill(kGLF_glCopyImageSubData, "glCopyImageSubDataOES");
    else if (has("GL_EXT_copy_image"))
        Fill(kGLF_glCopyImageSubData, "glCopyImageSubDataEXT");
    if (has("GL_OES_tessellation_shader"))
        Fill(kGLF_glPatchParameteri, "glPatchParameteriOES");
    else if (has("GL_EXT_tessellation_shader"))
        Fill(kGLF_glPatchParameteri, "glPatchParameteriEXT");
    if (has("GL_OES_draw_elements_base_vertex"))
    {
        Fill(kGLF_glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES");
        Fill(kGLF_glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES");
    }
    else if (has("GL_EXT_draw_elements_base_vertex"))
    {
        Fill(kGLF_glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT");
        Fill(kGLF_glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT");
    }
    if (has("GL_ARB_sparse_texture"))
        Fill(kGLF_glTexPageCommitment, "glTexPageCommitmentARB");
    else if (has("GL_EXT_sparse_texture"))
        Fill(kGLF_glTexPageCommitment, "glTexPageCommitmentEXT");
    if (has("GL_EXT_texture_storage"))
    {
        Fill(kGLF_glTexStorage2D, "glTexStorage2DEXT");
        Fill(kGLF_glTexStorage3D, "glTexStorage3DEXT");
    }
    if (has("GL_KHR_blend_equation_advanced"))
        Fill(kGLF_glBlendBarrier, "glBlendBarrierKHR");
    else if (has("GL_NV_blend_equation_advanced"))
        Fill(kGLF_glBlendBarrier, "glBlendBarrierNV");
    // Multiview is limited to levels 2 to 4, and the multisampled form needs both extensions, so
    // it is never filled without the plain multiview test passing first.
    if (level >= kGLLevelES30 && level <= kGLLevelES31AEP && has("GL_OVR_multiview"))
    {
        Fill(kGLF_glFramebufferTextureMultiviewOVR, "glFramebufferTextureMultiviewOVR");
        if (has("GL_OVR_multiview_multisampled_render_to_texture"))
            Fill(kGLF_glFramebufferTextureMultisampleMultiviewOVR, "glFramebufferTextureMultisampleMultiviewOVR");
    }

    // A last attempt by plain name for slots that are still empty, whatever the level.
    Fill(kGLF_glTexImage2DMultisample, "glTexImage2DMultisample");
    Fill(kGLF_glTexStorage2DMultisample, "glTexStorage2DMultisample");
    if (has("GL_ARB_direct_state_access"))
        Fill(kGLF_glGetTextureParameteriv, "glGetTextureParameteriv");
}

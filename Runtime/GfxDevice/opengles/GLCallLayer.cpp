/*
 * Puts GL calls behind a record of the context's state, so that calls which would change nothing
 * are not sent to the driver. Init loads the function table, detects capabilities and picks the
 * framebuffer targets; ResetState then brings GL and the record to one known state and switches
 * the cache on. After that the setters compare with the record, update it and call GL. The record
 * holds only while state changes go through this layer; after foreign GL calls ResetState has to
 * run again. Vertex arrays and framebuffers carry the context that made them, since contexts do
 * not share these objects.
 */
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstring>

namespace
{
// Not owned: Init or SetCurrentGLCallLayer sets it, and the destructor of the layer it points to
// clears it.
GLCallLayer* s_CurrentLayer = nullptr;
// When set, this replaces the platform's query for the current context.
GLContextIdentityReader s_IdentityReader = nullptr;

// Indexed by the kGLCap constants, so the order must follow theirs; the same index is the bit
// position in m_EnabledCaps.
const GLenum kCapabilityEnums[kGLCapCount] = {GL_BLEND, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS,
    GL_DEPTH_TEST, GL_DITHER, GL_FRAMEBUFFER_SRGB, GL_LINE_SMOOTH, GL_MULTISAMPLE, GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE, GL_RASTERIZER_DISCARD, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
    GL_TEXTURE_CUBE_MAP_SEAMLESS, GL_PROGRAM_POINT_SIZE, GL_DEPTH_CLAMP};

// Indexed by the kGLBuffer target constants, in step with the binding records in m_Buffers.
const GLenum kBufferTargets[kGLBufferTargetCount] = {GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER,
    GL_COPY_READ_BUFFER, GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER};

const GLenum kTopologies[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_POINTS};

const GLenum kStencilOps[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

struct VertexFormatRecord
{
    GLenum type;
    uint32_t flags; // bit 0 integer, bit 1 normalized
};

// Indexed by vertex format. Slots 2 to 6 are normalized and slots 7 to 12 stay integers: a byte of
// 255 reaches the shader as 1.0 through slot 2, but as the integer 255 through slot 7.
const VertexFormatRecord kVertexFormats[13] = {{GL_FLOAT, 0}, {GL_HALF_FLOAT, 0}, {GL_UNSIGNED_BYTE, 2},
    {GL_UNSIGNED_BYTE, 2}, {GL_BYTE, 2}, {GL_UNSIGNED_SHORT, 2}, {GL_SHORT, 2}, {GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 1},
    {GL_UNSIGNED_SHORT, 1}, {GL_SHORT, 1}, {GL_UNSIGNED_INT, 1}, {GL_INT, 1}};

// A value outside the table gives a test that passes, instead of a read past the end.
GLenum CompareFunction(uint8_t value)
{
    return value < 9 ? kCompareFunctions[value] : GL_ALWAYS;
}

GLenum StencilOp(uint8_t value)
{
    return value < 8 ? kStencilOps[value] : GL_KEEP;
}

GLenum Topology(int topology)
{
    return topology >= 0 && topology < 6 ? kTopologies[topology] : GL_TRIANGLES;
}

GLContextIdentity PlatformIdentity()
{
    PlatformGLContext context = GetCurrentGLContext();
    return context != nullptr ? reinterpret_cast<GLContextIdentity>(context) : kNoGLContext;
}
}

GLCallLayer* GetCurrentGLCallLayer()
{
    return s_CurrentLayer;
}

void SetCurrentGLCallLayer(GLCallLayer* layer)
{
    s_CurrentLayer = layer;
}

GLContextIdentity GetCurrentGLContextIdentity()
{
    return s_IdentityReader != nullptr ? s_IdentityReader() : PlatformIdentity();
}

void SetGLContextIdentityReader(GLContextIdentityReader reader)
{
    s_IdentityReader = reader;
}

// A null label leaves out the prefix; otherwise the message reads "label: text".
void ReportGLError(const char* label, const char* text, const char* file, int line)
{
    EngineString message(kMemString);
    if (label != nullptr)
    {
        message = label;
        message += ": ";
    }
    message += text;
    LogMessage(message.c_str(), 0, file, line, 2);
}

GLCallLayer::GLCallLayer()
{
    // Until Init knows whether the driver has separate draw and read targets, both slots use the
    // common one.
    m_FramebufferTargets[0] = GL_FRAMEBUFFER;
    m_FramebufferTargets[1] = GL_FRAMEBUFFER;
}

GLCallLayer::~GLCallLayer()
{
    // Another layer may have become current in the meantime; its pointer must survive.
    if (s_CurrentLayer == this)
        s_CurrentLayer = nullptr;
}

// Only notes which context is current and does not switch it. A "no context" identity is refused
// and the old one kept, since ResolveName compares object owners with this value.
bool GLCallLayer::SetCurrentContext(GLContextIdentity identity)
{
    if (identity == kNoGLContext)
        return false;
    m_CurrentContext = identity;
    return true;
}

void GLCallLayer::Init(int& level)
{
    s_CurrentLayer = this;
    m_CurrentContext = GetCurrentGLContextIdentity();
    // The extension queries choose their method by m_Level, so it is set before loading and
    // detection start. It is stored again afterwards from level, which these calls can change.
    m_Level = level;
    m_Table.Load(level, *this);
    DetectGLCapabilities(*this, GetGraphicsCaps(), level);
    m_Level = level;
    const GLCaps& caps = GetGLCaps();
    m_FramebufferTargets[0] = caps.hasSeparateReadDrawFramebuffers ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTargets[1] = caps.hasSeparateReadDrawFramebuffers ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
    // Gives every unit a valid target, so that code which restores a unit's earlier binding has
    // one to pass even if nothing was ever bound there.
    for (int unit = 0; unit < kGLMaxTextureUnits; ++unit)
        m_UnitTargets[unit] = GL_TEXTURE_2D;
    if (caps.rebindArrayBufferAfterIndexBind)
        InstallBindBufferWorkaround();
    FillLegacyFormatSupport(GetGraphicsCaps());
}

namespace
{
// The rebind-array-buffer workaround, process-wide as the table slot it fills is: the
// driver's glBindBuffer and the array buffer last bound through the wrapper.
typedef void(APIENTRY* BindBufferFunction)(GLenum, GLuint);
BindBufferFunction s_RealBindBuffer = nullptr;
GLuint s_LastArrayBuffer = 0;

void APIENTRY BindBufferRebindingArrayBuffer(GLenum target, GLuint buffer)
{
    // After an index buffer is bound, the array buffer is bound once more. Binding array buffer 5
    // and then index buffer 9 sends the driver 5, 9 and again 5.
    s_RealBindBuffer(target, buffer);
    if (target == GL_ELEMENT_ARRAY_BUFFER)
        s_RealBindBuffer(GL_ARRAY_BUFFER, s_LastArrayBuffer);
    else if (target == GL_ARRAY_BUFFER)
        s_LastArrayBuffer = buffer;
}
}

void GLCallLayer::InstallBindBufferWorkaround()
{
    GLProc& slot = m_Table.slots[kGLF_glBindBuffer];
    const GLProc wrapper = reinterpret_cast<GLProc>(&BindBufferRebindingArrayBuffer);
    // Wrapping the wrapper would make s_RealBindBuffer point at the wrapper itself, and the first
    // bind would recurse without end.
    if (slot == nullptr || slot == wrapper)
        return;
    s_RealBindBuffer = reinterpret_cast<BindBufferFunction>(slot);
    slot = wrapper;
    s_LastArrayBuffer = 0;
}

// ---- Queries ----

bool GLCallLayer::HasExtension(const char* name) const
{
    // The command-line switch makes every extension look absent, which forces the fallback paths.
    if (name == nullptr || HasCommandLineArgument(EngineString("no-extensions")))
        return false;
    // ES 2.0 offers the extensions only as one space-separated string; the later levels are asked
    // for one name at a time.
    if (m_Level == kGLLevelES20)
    {
        if (m_Table.slots[kGLF_glGetString] == nullptr)
            return false;
        const char* list = reinterpret_cast<const char*>(GL_CALL(m_Table, glGetString)(GL_EXTENSIONS));
        return ExtensionListContains(list, name);
    }
    if (m_Table.slots[kGLF_glGetStringi] == nullptr)
        return false;
    const int32_t count = GetInteger(GL_NUM_EXTENSIONS);
    for (int32_t i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(GL_CALL(m_Table, glGetStringi)(GL_EXTENSIONS, GLuint(i)));
        if (extension != nullptr && strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

EngineString GLCallLayer::GetExtensionsString() const
{
    EngineString result(kMemString);
    if (m_Level == kGLLevelES20)
    {
        if (const char* list = GetString(3))
            result = list;
        return result;
    }
    if (m_Table.slots[kGLF_glGetStringi] == nullptr)
        return result;
    const int32_t count = GetInteger(GL_NUM_EXTENSIONS);
    for (int32_t i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(GL_CALL(m_Table, glGetStringi)(GL_EXTENSIONS, GLuint(i)));
        // Each name gets a space in front, so the result starts with one, as in " A B". The ES 2.0
        // branch returns the driver's string unchanged.
        result += " ";
        if (extension != nullptr)
            result += extension;
    }
    return result;
}

// The index counts from GL_VENDOR through consecutive enums: 0 vendor, 1 renderer, 2 version, 3
// extensions. The result is null if the entry point was not loaded.
const char* GLCallLayer::GetString(int index) const
{
    if (m_Table.slots[kGLF_glGetString] == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(GL_CALL(m_Table, glGetString)(GL_VENDOR + GLenum(index)));
}

// Yields 0 when the entry point is absent or GL rejects the parameter, so loops over a queried
// count simply do not run.
int32_t GLCallLayer::GetInteger(uint32_t parameter) const
{
    GLint value = 0;
    if (m_Table.slots[kGLF_glGetIntegerv] != nullptr)
        GL_CALL(m_Table, glGetIntegerv)(parameter, &value);
    return value;
}

// ---- Reset ----

void GLCallLayer::ResetState(GLObjectRef defaultFramebuffer, GLObjectRef defaultVertexArray)
{
    const GLCaps& caps = GetGLCaps();
    const GLFunctionTable& t = m_Table;
    m_CurrentContext = GetCurrentGLContextIdentity();
    // With the cache off, every call below reaches GL whatever the record says. It is switched on
    // again as the very last step, when record and GL agree.
    m_CacheEnabled = false;
    m_EnabledCaps = 0;

    Disable(kGLCapDepthTest);
    Disable(kGLCapBlend);
    Disable(kGLCapSampleAlphaToCoverage);
    Disable(kGLCapStencilTest);
    Disable(kGLCapPolygonOffsetFill);
    Disable(kGLCapScissorTest);
    if (caps.hasSRGBWriteControl)
        Disable(kGLCapFramebufferSRGB);

    Enable(kGLCapDither);
    if (IsGLDesktopLevel(m_Level) && caps.hasMSAA)
        Enable(kGLCapMultisample);
    if (caps.hasSeamlessCubeMap)
        Enable(kGLCapTextureCubeMapSeamless);
    if (caps.hasProgramPointSize)
        Enable(kGLCapProgramPointSize);

    // The depth test stays on but passes everything and writes nothing, so depth has no effect
    // until a depth state is applied.
    GL_CALL(t, glDepthMask)(GL_FALSE);
    Enable(kGLCapDepthTest);
    GL_CALL(t, glDepthFunc)(GL_ALWAYS);
    GL_CALL(t, glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL_CALL(t, glBlendFuncSeparate)(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    GL_CALL(t, glBlendEquationSeparate)(GL_FUNC_ADD, GL_FUNC_ADD);

    for (GLenum face : {GLenum(GL_FRONT), GLenum(GL_BACK)})
    {
        GL_CALL(t, glStencilFuncSeparate)(face, GL_ALWAYS, 0, 255);
        GL_CALL(t, glStencilOpSeparate)(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    GL_CALL(t, glStencilMask)(255);
    // The stencil record applied before is no longer what GL holds.
    m_LastStencil = nullptr;
    m_LastStencilRef = 0;

    // Mode 2 is back-face culling in SetCullMode's numbering. Clockwise triangles count as front
    // faces, the reverse of GL's default.
    m_CullMode = 2;
    GL_CALL(t, glCullFace)(GL_BACK);
    Enable(kGLCapCullFace);
    GL_CALL(t, glFrontFace)(GL_CW);

    if (caps.hasPolygonMode)
    {
        m_Wireframe = false;
        Disable(kGLCapPolygonOffsetLine);
        GL_CALL(t, glPolygonMode)(GL_FRONT_AND_BACK, GL_FILL);
    }
    if (caps.hasClipDistance)
    {
        // Bit i stands for clip distance i; only those recorded as on are switched off.
        for (int i = 0; i < 32; ++i)
        {
            if ((m_ClipDistances >> i) & 1u)
                GL_CALL(t, glDisable)(GL_CLIP_DISTANCE0 + GLenum(i));
        }
        m_ClipDistances = 0;
    }

    const int unitCount = caps.maxTextureUnits < kGLMaxTextureUnits ? caps.maxTextureUnits : kGLMaxTextureUnits;
    // The invalid marker matches no real sampler, so the next BindSampler on such a unit is not
    // skipped. Units within the driver's limit get a true 0 below if sampler objects exist.
    for (int unit = 0; unit < kGLMaxTextureUnits; ++unit)
        m_UnitSamplers[unit] = kInvalidGLName;
    if (caps.hasSamplerObjects)
    {
        for (int unit = 0; unit < unitCount; ++unit)
        {
            m_UnitSamplers[unit] = 0;
            GL_CALL(t, glBindSampler)(GLuint(unit), 0);
        }
    }

    if (m_Table.slots[kGLF_glBindBuffer] == reinterpret_cast<GLProc>(&BindBufferRebindingArrayBuffer))
        s_LastArrayBuffer = 0;
    // Marked as unknown rather than 0, so that the next BindBuffer on a target always reaches GL,
    // even when it asks for 0.
    for (uint32_t& buffer : m_Buffers)
        buffer = kInvalidGLName;
    GL_CALL(t, glBindBuffer)(GL_ARRAY_BUFFER, 0);
    GL_CALL(t, glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (caps.hasDrawIndirect)
        GL_CALL(t, glBindBuffer)(GL_DRAW_INDIRECT_BUFFER, 0);
    if (caps.hasCopyBuffer)
    {
        GL_CALL(t, glBindBuffer)(GL_COPY_READ_BUFFER, 0);
        GL_CALL(t, glBindBuffer)(GL_COPY_WRITE_BUFFER, 0);
    }
    // The driver may offer more binding points than the record has room for, so the smaller count
    // is used.
    auto resetIndexed = [&t](GLenum target, uint32_t* cache, int cacheSize, int count) {
        const int limit = count < cacheSize ? count : cacheSize;
        for (int point = 0; point < limit; ++point)
        {
            cache[point] = kInvalidGLName;
            GL_CALL(t, glBindBufferBase)(target, GLuint(point), 0);
        }
    };
    if (caps.hasUniformBuffers)
        resetIndexed(GL_UNIFORM_BUFFER, m_UniformBuffers, kGLMaxUniformBufferBindings, caps.maxUniformBufferBindings);
    // No patch size equals -1, so the next SetPatchVertices is sent.
    m_PatchVertices = -1;
    if (caps.hasTransformFeedback)
        resetIndexed(GL_TRANSFORM_FEEDBACK_BUFFER, m_TransformFeedbackBuffers, kGLMaxTransformFeedbackBindings,
            caps.maxTransformFeedbackBuffers);
    if (caps.hasCompute)
    {
        resetIndexed(GL_SHADER_STORAGE_BUFFER, m_StorageBuffers, kGLMaxShaderStorageBindings,
            caps.maxShaderStorageBufferBindings);
        resetIndexed(GL_ATOMIC_COUNTER_BUFFER, m_CounterBuffers, kGLMaxAtomicCounterBindings,
            caps.maxAtomicCounterBufferBindings);
        GL_CALL(t, glBindBuffer)(GL_DISPATCH_INDIRECT_BUFFER, 0);
    }

    m_Program = 0;
    m_ProgramHasTessellation = 0;
    GL_CALL(t, glUseProgram)(0);

    m_ActiveUnit = -1;
    // Counting down leaves unit 0 active in GL, which is what m_ActiveUnit records after the loop.
    for (int unit = unitCount - 1; unit >= 0; --unit)
    {
        GL_CALL(t, glActiveTexture)(GL_TEXTURE0 + GLenum(unit));
        GL_CALL(t, glBindTexture)(GL_TEXTURE_2D, 0);
        m_UnitTextures[unit] = 0;
        m_UnitTargets[unit] = GL_TEXTURE_2D;
    }
    if (unitCount > 0)
        m_ActiveUnit = 0;

    // ES 2.0 has no row length setting and would raise an error.
    if (m_Level >= kGLLevelES30)
        GL_CALL(t, glPixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    // Rows are tightly packed. With GL's default alignment of 4, a row of three RGB8 pixels would
    // take 12 bytes instead of 9.
    GL_CALL(t, glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    GL_CALL(t, glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);

    GL_CALL(t, glBindFramebuffer)(m_FramebufferTargets[0], ResolveName(defaultFramebuffer));
    m_Framebuffers[0] = defaultFramebuffer;
    // A single framebuffer target serves drawing and reading, so one bind changes both records.
    // With separate targets, reading starts at the window's framebuffer.
    if (m_FramebufferTargets[1] == GL_FRAMEBUFFER)
    {
        m_Framebuffers[1] = defaultFramebuffer;
    }
    else
    {
        GL_CALL(t, glBindFramebuffer)(m_FramebufferTargets[1], 0);
        m_Framebuffers[1] = GLObjectRef{0, kNoGLContext};
    }

    m_DefaultVertexArray = defaultVertexArray;
    if (caps.hasVertexArrayObjects)
    {
        m_VertexArray = GLObjectRef{kInvalidGLName, kNoGLContext};
        BindVertexArray(defaultVertexArray);
    }

    // The enable flags belong to the vertex array bound just above, so this loop has to follow
    // that bind.
    const int attributes = caps.maxVertexAttributes < kGLMaxVertexAttributes ? caps.maxVertexAttributes : kGLMaxVertexAttributes;
    for (int attribute = 0; attribute < attributes; ++attribute)
        GL_CALL(t, glDisableVertexAttribArray)(GLuint(attribute));
    memset(m_Attributes, 0, sizeof(m_Attributes));
    m_EnabledAttributes = 0;

    m_CacheEnabled = true;
}

// ---- Capability state ----

void GLCallLayer::Enable(int index)
{
    // The shift keeps index within 0 to 31. The record is updated even while the cache is off, so
    // it is correct once the cache returns.
    const uint32_t bit = 1u << index;
    if (m_CacheEnabled && (m_EnabledCaps & bit) != 0)
        return;
    m_EnabledCaps |= bit;
    GL_CALL(m_Table, glEnable)(kCapabilityEnums[index]);
}

void GLCallLayer::Disable(int index)
{
    const uint32_t bit = 1u << index;
    if (m_CacheEnabled && (m_EnabledCaps & bit) == 0)
        return;
    m_EnabledCaps &= ~bit;
    GL_CALL(m_Table, glDisable)(kCapabilityEnums[index]);
}

void GLCallLayer::SetCullMode(int mode)
{
    if (m_CacheEnabled && mode == m_CullMode)
        return;
    m_CullMode = mode;
    // Mode 1 culls front faces, 2 culls back faces and 0 turns culling off.
    if (mode == 1 || mode == 2)
    {
        GL_CALL(m_Table, glCullFace)(mode == 1 ? GL_FRONT : GL_BACK);
        Enable(kGLCapCullFace);
    }
    else if (mode == 0)
    {
        Disable(kGLCapCullFace);
    }
}

void GLCallLayer::SetWireframe(bool on)
{
    // OpenGL ES has no glPolygonMode, so there the request is ignored.
    if (!GetGLCaps().hasPolygonMode)
        return;
    if (m_CacheEnabled && on == m_Wireframe)
        return;
    m_Wireframe = on;
    if (on)
    {
        // GL has separate offset switches for filled and for line polygons. The line one follows
        // the mode, or depth bias would have no effect in wireframe.
        Enable(kGLCapPolygonOffsetLine);
        GL_CALL(m_Table, glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    }
    else
    {
        Disable(kGLCapPolygonOffsetLine);
        GL_CALL(m_Table, glPolygonMode)(GL_FRONT_AND_BACK, GL_FILL);
    }
}

// Makes no capability test of its own, so only a context with tessellation may reach the call.
void GLCallLayer::SetPatchVertices(int count)
{
    if (m_CacheEnabled && count == m_PatchVertices)
        return;
    m_PatchVertices = count;
    GL_CALL(m_Table, glPatchParameteri)(GL_PATCH_VERTICES, count);
}

// Skips by record address and reference value without asking whether the cache is on. ResetState
// clears the remembered address, so the first state after a reset is always applied. A null state
// changes nothing.
void GLCallLayer::SetStencilState(const GfxStencilState* state, int32_t reference)
{
    if (state == nullptr)
        return;
    // The record address stands for its contents: state records are immutable.
    if (state == m_LastStencil && reference == m_LastStencilRef)
        return;
    m_LastStencil = state;
    m_LastStencilRef = reference;
    if (state->stencilEnable != 0)
        Enable(kGLCapStencilTest);
    else
        Disable(kGLCapStencilTest);
    // Functions, operations and masks are sent even when the test is off, so GL matches the whole
    // record that m_LastStencil points to.
    const GLFunctionTable& t = m_Table;
    GL_CALL(t, glStencilFuncSeparate)(GL_FRONT, CompareFunction(state->front.func), reference, state->readMask);
    GL_CALL(t, glStencilOpSeparate)(GL_FRONT, StencilOp(state->front.fail), StencilOp(state->front.zFail), StencilOp(state->front.pass));
    GL_CALL(t, glStencilFuncSeparate)(GL_BACK, CompareFunction(state->back.func), reference, state->readMask);
    GL_CALL(t, glStencilOpSeparate)(GL_BACK, StencilOp(state->back.fail), StencilOp(state->back.zFail), StencilOp(state->back.pass));
    // This call sets the write mask of both faces; the state holds just one.
    GL_CALL(t, glStencilMask)(state->writeMask);
}

// ---- Programs and draws ----

void GLCallLayer::UseProgram(uint32_t program, bool hasTessellation)
{
    if (m_CacheEnabled && program == m_Program)
        return;
    m_Program = program;
    // The draw calls read this flag, because GL accepts only GL_PATCHES while a program with
    // tessellation stages is in use. The caller has to pass it correctly with the program.
    m_ProgramHasTessellation = hasTessellation ? 1 : 0;
    GL_CALL(m_Table, glUseProgram)(program);
}

// Counts of 0 and 1 instances both take the plain call and draw once. With a tessellation program
// the topology argument is ignored.
void GLCallLayer::DrawArrays(int topology, int first, int count, int instances)
{
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : Topology(topology);
    if (instances > 1 && GetGLCaps().hasInstancing)
        GL_CALL(m_Table, glDrawArraysInstanced)(mode, first, count, instances);
    else
        GL_CALL(m_Table, glDrawArrays)(mode, first, count);
}

// The index offset is in bytes from the start of the bound index buffer; GL takes it in the form
// of a pointer. An index format of 4 means 32-bit indices and any other value 16-bit ones.
void GLCallLayer::DrawElements(int topology, uintptr_t indexOffset, int count, int baseVertex, int instances, int indexFormat)
{
    const GLCaps& caps = GetGLCaps();
    const bool wide = indexFormat == 4;
    // The draw is dropped with a log message, since reading 32-bit indices as 16-bit ones would
    // draw wrong triangles.
    if (wide && !caps.has32BitIndices)
    {
        LogMessage("OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call", 0, "", 0, 512);
        return;
    }
    const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : Topology(topology);
    const void* offset = reinterpret_cast<const void*>(indexOffset);
    const bool instanced = instances > 1 && caps.hasInstancing;
    // A base vertex of 0 needs no special call. Where the driver lacks these calls, baseVertex is
    // not passed on and has no effect.
    if (caps.hasBaseVertexDraws && baseVertex != 0)
    {
        if (instanced)
            GL_CALL(m_Table, glDrawElementsInstancedBaseVertex)(mode, count, type, offset, instances, baseVertex);
        else
            GL_CALL(m_Table, glDrawElementsBaseVertex)(mode, count, type, offset, baseVertex);
        return;
    }
    if (instanced)
        GL_CALL(m_Table, glDrawElementsInstanced)(mode, count, type, offset, instances);
    else
        GL_CALL(m_Table, glDrawElements)(mode, count, type, offset);
}

// The mask holds GL's own clear bits, and a value is read only if its bit is set, so color may be
// null when colour is not cleared. GL applies the scissor and the write masks to clears, so depth
// is cleared only while depth writes are on.
void GLCallLayer::Clear(uint32_t mask, const float color[4], bool alphaOnly, float depth, int32_t stencil)
{
    if (mask == 0)
        return;
    const GLFunctionTable& t = m_Table;
    // The colour mask limits the clear to alpha. Afterwards all four channels are opened, whatever
    // mask was set before the call.
    if (alphaOnly)
        GL_CALL(t, glColorMask)(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    if (mask & GL_COLOR_BUFFER_BIT)
        GL_CALL(t, glClearColor)(color[0], color[1], color[2], color[3]);
    if (mask & GL_DEPTH_BUFFER_BIT)
    {
        // The float version comes from ES and reached desktop GL with ES2 compatibility; other
        // desktop contexts have only the double one.
        if (GetGLCaps().hasES2Compatibility || IsGLESLevel(m_Level))
            GL_CALL(t, glClearDepthf)(depth);
        else
            GL_CALL(t, glClearDepth)(double(depth));
    }
    if (mask & GL_STENCIL_BUFFER_BIT)
        GL_CALL(t, glClearStencil)(stencil);
    GL_CALL(t, glClear)(mask);
    if (alphaOnly)
        GL_CALL(t, glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Mode 0 hands the queued commands to the driver without waiting, mode 1 waits until the GPU has
// finished them, and other values do nothing.
void GLCallLayer::Submit(int mode)
{
    if (mode == 0)
        GL_CALL(m_Table, glFlush)();
    else if (mode == 1)
        GL_CALL(m_Table, glFinish)();
}

void GLCallLayer::BlendBarrier()
{
    // Does nothing where the driver does not offer the entry point.
    if (m_Table.slots[kGLF_glBlendBarrier] != nullptr)
        GL_CALL(m_Table, glBlendBarrier)();
}

// ---- Buffers ----

uint32_t GLCallLayer::BindBuffer(uint32_t buffer, int targetIndex)
{
    const GLCaps& caps = GetGLCaps();
    // Without own targets every bind goes to the one update target, whatever the caller asked for.
    // That is why the enum is returned: the following GL call must name the target that was really
    // bound.
    if (!caps.useOwnBufferTargets)
        targetIndex = caps.bufferUpdateTarget;
    const GLenum target = kBufferTargets[targetIndex];
    if (m_CacheEnabled && m_Buffers[targetIndex] == buffer)
        return target;
    m_Buffers[targetIndex] = buffer;
    GL_CALL(m_Table, glBindBuffer)(target, buffer);
    return target;
}

// Always uses the element array target, as indexed draws read from there. That binding is part of
// the bound vertex array, so a real change is reported through m_IndexBindingChanged if a flag is
// installed.
void GLCallLayer::BindIndexBuffer(uint32_t buffer)
{
    if (m_CacheEnabled && m_Buffers[kGLBufferElementArray] == buffer)
        return;
    m_Buffers[kGLBufferElementArray] = buffer;
    GL_CALL(m_Table, glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffer);
    if (m_IndexBindingChanged != nullptr)
        *m_IndexBindingChanged = true;
}

// Shared by the uniform, storage and counter binders. It returns false only for a point outside
// the record array, and true also when the buffer was bound already. With 16 slots, point 15 is
// accepted and point 16 is logged and refused.
bool GLCallLayer::BindIndexed(uint32_t target, uint32_t* cache, int cacheSize, int point, uint32_t buffer, const char* kind)
{
    if (point < 0 || point >= cacheSize)
    {
        EngineString message(kMemString);
        message = "OpenGL: ";
        message += kind;
        message += " binding point out of range; buffer not bound";
        LogMessage(message.c_str(), 0, "", 0, 1);
        return false;
    }
    if (m_CacheEnabled && cache[point] == buffer)
        return true;
    cache[point] = buffer;
    // This also changes the target's general binding, for which m_Buffers has no slot.
    GL_CALL(m_Table, glBindBufferBase)(target, GLuint(point), buffer);
    return true;
}

bool GLCallLayer::BindUniformBuffer(int point, uint32_t buffer)
{
    return BindIndexed(GL_UNIFORM_BUFFER, m_UniformBuffers, kGLMaxUniformBufferBindings, point, buffer, "uniform buffer");
}

bool GLCallLayer::BindShaderStorageBuffer(int point, uint32_t buffer)
{
    return BindIndexed(GL_SHADER_STORAGE_BUFFER, m_StorageBuffers, kGLMaxShaderStorageBindings, point, buffer, "shader storage buffer");
}

bool GLCallLayer::BindAtomicCounterBuffer(int point, uint32_t buffer)
{
    return BindIndexed(GL_ATOMIC_COUNTER_BUFFER, m_CounterBuffers, kGLMaxAtomicCounterBindings, point, buffer, "atomic counter buffer");
}

uint32_t GLCallLayer::CreateBuffer()
{
    GLuint name = 0;
    GL_CALL(m_Table, glGenBuffers)(1, &name);
    return name;
}

// Replaces the caller's name with the invalid marker, so a second call with the same variable does
// nothing.
void GLCallLayer::DeleteBuffer(uint32_t& buffer)
{
    if (buffer == 0 || buffer == kInvalidGLName)
        return;
    // GL unbinds a deleted buffer itself; the cache must forget it too, or a new
    // buffer that reuses the name would be taken as already bound.
    if (m_Buffers[kGLBufferElementArray] == buffer && m_IndexBindingChanged != nullptr)
        *m_IndexBindingChanged = true;
    // The index binding test above reads this array, so it has to run before the loop wipes it.
    for (uint32_t& bound : m_Buffers)
        if (bound == buffer)
            bound = kInvalidGLName;
    for (uint32_t& bound : m_UniformBuffers)
        if (bound == buffer)
            bound = kInvalidGLName;
    for (uint32_t& bound : m_StorageBuffers)
        if (bound == buffer)
            bound = kInvalidGLName;
    for (uint32_t& bound : m_CounterBuffers)
        if (bound == buffer)
            bound = kInvalidGLName;
    for (uint32_t& bound : m_TransformFeedbackBuffers)
        if (bound == buffer)
            bound = kInvalidGLName;
    // A record left in place could make SetVertexAttribute skip the pointer call for a new buffer
    // with the same name, leaving the attribute without its data.
    for (GLVertexAttributeRecord& record : m_Attributes)
        if (record.buffer == buffer)
            record.buffer = kInvalidGLName;
    GLuint name = buffer;
    GL_CALL(m_Table, glDeleteBuffers)(1, &name);
    buffer = kInvalidGLName;
}

// ---- Vertex arrays and attributes ----

uint32_t GLCallLayer::ResolveName(GLObjectRef ref) const
{
    // Zero is valid in every context. Any other name counts only in the context that made it:
    // array 3 of one context resolves to the invalid marker in another, where 3 may be a different
    // object.
    if (ref.name == 0)
        return 0;
    return ref.context == m_CurrentContext ? ref.name : kInvalidGLName;
}

// The current context is stored with the name, so that ResolveName can tell later whether the name
// still applies.
GLObjectRef GLCallLayer::CreateVertexArray()
{
    GLuint name = 0;
    GL_CALL(m_Table, glGenVertexArrays)(1, &name);
    return GLObjectRef{name, m_CurrentContext};
}

// Attaches the buffer as the texture's storage. It borrows the active unit for this and then puts
// the unit's earlier texture back.
void GLCallLayer::SetTextureBuffer(uint32_t texture, int32_t graphicsFormat, uint32_t buffer)
{
    const int unit = m_ActiveUnit >= 0 && m_ActiveUnit < kGLMaxTextureUnits ? m_ActiveUnit : 0;
    const uint32_t previous = m_UnitTextures[unit];
    const uint32_t previousTarget = m_UnitTargets[unit];
    BindTexture(texture, GL_TEXTURE_BUFFER);
    GL_CALL(m_Table, glTexBuffer)(GL_TEXTURE_BUFFER, GetGLFormat(graphicsFormat).internalFormat, buffer);
    BindTexture(previous, previousTarget != 0 ? previousTarget : uint32_t(GL_TEXTURE_2D));
}

// Zero and the invalid marker are answered without a GL call. An array from another context also
// gives false, as its name does not resolve here.
bool GLCallLayer::IsVertexArray(GLObjectRef vertexArray) const
{
    if (vertexArray.name == 0 || vertexArray.name == kInvalidGLName)
        return false;
    return GL_CALL(m_Table, glIsVertexArray)(ResolveName(vertexArray)) == GL_TRUE;
}

void GLCallLayer::DeleteVertexArray(GLObjectRef& vertexArray)
{
    if (vertexArray.name != 0 && vertexArray.name != kInvalidGLName)
    {
        // GL ignores unknown names in a delete. An array of another context resolves to the
        // invalid marker, so no unrelated array with the same number is destroyed.
        GLuint name = ResolveName(vertexArray);
        GL_CALL(m_Table, glDeleteVertexArrays)(1, &name);
        // GL drops the binding of a deleted array, so the record becomes unknown and the next bind
        // is sent.
        if (m_VertexArray == vertexArray)
            m_VertexArray = GLObjectRef{kInvalidGLName, kNoGLContext};
    }
    vertexArray = GLObjectRef{0, kNoGLContext};
}

void GLCallLayer::BindVertexArray(GLObjectRef vertexArray)
{
    // Two zero references mean the same binding even if their contexts differ.
    if (m_CacheEnabled && ((vertexArray.name == 0 && m_VertexArray.name == 0) || vertexArray == m_VertexArray))
        return;
    m_VertexArray = vertexArray;
    GL_CALL(m_Table, glBindVertexArray)(ResolveName(vertexArray));
}

// Sets one attribute either from a buffer (non-zero stride) or as a constant for all vertices
// (stride 0). In the second case the offset does not address memory but chooses the constant.
// Indices outside the record array are ignored.
void GLCallLayer::SetVertexAttribute(int attribute, uint32_t buffer, int vertexFormat, int components, uint32_t stride, uint64_t offset)
{
    if (attribute < 0 || attribute >= kGLMaxVertexAttributes)
        return;
    const uint32_t bit = 1u << attribute;
    GLVertexAttributeRecord& record = m_Attributes[attribute];
    if (stride != 0)
    {
        if (!m_CacheEnabled || (m_EnabledAttributes & bit) == 0)
        {
            m_EnabledAttributes |= bit;
            GL_CALL(m_Table, glEnableVertexAttribArray)(GLuint(attribute));
        }
    }
    else
    {
        if (!m_CacheEnabled || (m_EnabledAttributes & bit) != 0)
        {
            m_EnabledAttributes &= ~bit;
            GL_CALL(m_Table, glDisableVertexAttribArray)(GLuint(attribute));
        }
        // Clears the earlier array settings, so that a constant is not compared with them below.
        record = GLVertexAttributeRecord{};
    }
    if (m_CacheEnabled && record.buffer == buffer && record.format == vertexFormat && record.components == components
        && record.stride == stride && record.offset == offset)
        return;
    record = GLVertexAttributeRecord{buffer, uint16_t(vertexFormat), uint16_t(components), stride, offset};
    const VertexFormatRecord& format = kVertexFormats[vertexFormat >= 0 && vertexFormat < 13 ? vertexFormat : 0];
    GLenum type = format.type;
    // The ES 2.0 half-float extension has its own enum, with a value different from the core one.
    if (vertexFormat == 1 && m_Level == kGLLevelES20)
        type = GL_HALF_FLOAT_OES;
    // The pointer call captures whichever buffer is bound to GL_ARRAY_BUFFER at that moment, so it
    // must be bound first. BindBuffer is not used because it may choose another target.
    if (m_CacheEnabled && m_Buffers[kGLBufferArray] == buffer)
    {
    }
    else
    {
        m_Buffers[kGLBufferArray] = buffer;
        GL_CALL(m_Table, glBindBuffer)(GL_ARRAY_BUFFER, buffer);
    }
    if (stride != 0)
    {
        const void* pointer = reinterpret_cast<const void*>(uintptr_t(offset));
        if (format.flags & 1u)
            GL_CALL(m_Table, glVertexAttribIPointer)(GLuint(attribute), components, type, GLsizei(stride), pointer);
        else
            GL_CALL(m_Table, glVertexAttribPointer)(GLuint(attribute), components, type, (format.flags & 2u) ? GL_TRUE : GL_FALSE,
                GLsizei(stride), pointer);
        return;
    }
    // Constants by offset: for formats other than 0, offset 0 gives (0, 0, 0, 1), 4 gives (1, 0,
    // 0, 0), 8 gives (1, 1, 1, 1) and others stay all zero. For format 0, offset 0 gives (0, 0,
    // -1, 0) and any other (1, 0, 0, -1).
    GLfloat value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (vertexFormat != 0)
    {
        if (offset == 4)
            value[0] = 1.0f;
        else if (offset == 8)
            value[0] = value[1] = value[2] = value[3] = 1.0f;
        else if (offset == 0)
            value[3] = 1.0f;
    }
    else if (offset == 0)
    {
        value[2] = -1.0f;
    }
    else
    {
        value[0] = 1.0f;
        value[3] = -1.0f;
    }
    // GL uses this value for every vertex while the attribute's array is disabled, as was done
    // above for stride 0.
    GL_CALL(m_Table, glVertexAttrib4fv)(GLuint(attribute), value);
}

// The index is not checked and must lie within the record array. Wiping the record makes a later
// SetVertexAttribute send its pointer again.
void GLCallLayer::DisableVertexAttribute(int attribute)
{
    const uint32_t bit = 1u << attribute;
    if (m_CacheEnabled && (m_EnabledAttributes & bit) == 0)
        return;
    m_EnabledAttributes &= ~bit;
    m_Attributes[attribute] = GLVertexAttributeRecord{};
    GL_CALL(m_Table, glDisableVertexAttribArray)(GLuint(attribute));
}

// ---- Texture units ----

void GLCallLayer::SetActiveTextureUnit(int unit)
{
    if (m_CacheEnabled && unit == m_ActiveUnit)
        return;
    GL_CALL(m_Table, glActiveTexture)(GL_TEXTURE0 + GLenum(unit));
    m_ActiveUnit = unit;
}

uint32_t GLCallLayer::GetTextureTarget(int dimension) const
{
    return GetGLTextureTarget(dimension);
}

// Binds on the active unit. Only one texture per unit is recorded, whatever its target; the name
// is enough to compare, since a GL texture keeps the target it was first bound to.
void GLCallLayer::BindTexture(uint32_t name, uint32_t target)
{
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    if (m_CacheEnabled && m_UnitTextures[unit] == name)
        return;
    GL_CALL(m_Table, glBindTexture)(target, name);
    m_UnitTextures[unit] = name;
    m_UnitTargets[unit] = target;
}

// The unit indexes the record directly, so it must be below kGLMaxTextureUnits.
void GLCallLayer::BindSampler(int unit, uint32_t sampler)
{
    if (m_CacheEnabled && m_UnitSamplers[unit] == sampler)
        return;
    m_UnitSamplers[unit] = sampler;
    GL_CALL(m_Table, glBindSampler)(GLuint(unit), sampler);
}

// glBindTexture acts only on the active unit, so each unit holding the texture is made active in
// turn. The unit that was active before is restored, unless none was known.
void GLCallLayer::UnbindTextureEverywhere(uint32_t name)
{
    const int previous = m_ActiveUnit;
    const int count = GetGLCaps().maxTextureUnits < kGLMaxTextureUnits ? GetGLCaps().maxTextureUnits : kGLMaxTextureUnits;
    for (int unit = 0; unit < count; ++unit)
    {
        if (m_UnitTextures[unit] != name)
            continue;
        SetActiveTextureUnit(unit);
        GL_CALL(m_Table, glBindTexture)(m_UnitTargets[unit], 0);
        m_UnitTextures[unit] = 0;
    }
    if (previous >= 0)
        SetActiveTextureUnit(previous);
}

void GLCallLayer::GenerateMipmaps(uint32_t name, uint32_t target)
{
    // GL cannot generate mipmaps for external textures.
    if (target == GL_TEXTURE_EXTERNAL_OES)
        return;
    const int unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    // Saved before the bind below overwrites the unit's record, so that the earlier texture can be
    // put back.
    const uint32_t previousName = m_UnitTextures[unit];
    const uint32_t previousTarget = m_UnitTargets[unit];
    BindTexture(name, target);
    GL_CALL(m_Table, glGenerateMipmap)(target);
    BindTexture(previousName, previousTarget);
}

void GLCallLayer::DeleteTexture(uint32_t& name)
{
    if (name == 0 || name == kInvalidGLName)
        return;
    // Clears the unit records before the name is freed. Otherwise a new texture given the same
    // name would be taken as already bound.
    UnbindTextureEverywhere(name);
    GLuint texture = name;
    GL_CALL(m_Table, glDeleteTextures)(1, &texture);
    name = kInvalidGLName;
}

// ---- Framebuffers ----

void GLCallLayer::BindFramebuffer(int targetIndex, GLObjectRef framebuffer)
{
    // Only a known state may be skipped: after plug-in rendering the cache is off
    // and the binding must reach GL even when the request matches the record.
    if (m_CacheEnabled && (framebuffer == m_Framebuffers[targetIndex] || (framebuffer.name == 0 && m_Framebuffers[targetIndex].name == 0)))
        return;
    const GLenum target = m_FramebufferTargets[targetIndex];
    // The common target sets drawing and reading at once, so both records have to follow.
    if (target == GL_FRAMEBUFFER)
    {
        m_Framebuffers[0] = framebuffer;
        m_Framebuffers[1] = framebuffer;
    }
    else
    {
        m_Framebuffers[targetIndex] = framebuffer;
    }
    GL_CALL(m_Table, glBindFramebuffer)(target, ResolveName(framebuffer));
}

void GLCallLayer::SetDrawBuffers(int count, const uint32_t* buffers)
{
    // Desktop GL takes a single buffer through glDrawBuffer, and a count of 0 turns colour output
    // off. ES has only the array call.
    if (count < 2 && IsGLDesktopLevel(m_Level))
        GL_CALL(m_Table, glDrawBuffer)(count > 0 ? buffers[0] : GLenum(GL_NONE));
    else
        GL_CALL(m_Table, glDrawBuffers)(count, buffers);
}

GLObjectRef GLCallLayer::CreateFramebuffer()
{
    GLuint name = 0;
    GL_CALL(m_Table, glGenFramebuffers)(1, &name);
    return GLObjectRef{name, m_CurrentContext};
}

// Moves the draw and read bindings that still use the framebuffer to the fallback before deleting
// it. The caller's reference always ends up invalid unless it was zero to begin with.
void GLCallLayer::DeleteFramebuffer(GLObjectRef& framebuffer, GLObjectRef fallback)
{
    if (framebuffer.name == 0 || framebuffer.name == kInvalidGLName)
        return;
    // The window's framebuffer stands in for a fallback that is going away itself.
    if (fallback == framebuffer)
        fallback = GLObjectRef{0, kNoGLContext};
    for (int index = 0; index < 2; ++index)
    {
        if (m_Framebuffers[index] == framebuffer)
            BindFramebuffer(index, fallback);
    }
    // In another context the same number may name a different framebuffer, so there the reference
    // is dropped without a GL call.
    if (framebuffer.context == m_CurrentContext)
    {
        GLuint name = framebuffer.name;
        GL_CALL(m_Table, glDeleteFramebuffers)(1, &name);
    }
    framebuffer = GLObjectRef{kInvalidGLName, kNoGLContext};
}

namespace
{
// GL_EXT_framebuffer_multisample_blit_scaled: resolves while it scales.
constexpr GLenum kScaledResolveNicest = 0x90BB;

// Indexed by Blit's mask: 0 colour, 1 depth, 2 stencil, 3 colour with depth. Bit 0 is set for
// exactly the two entries that copy depth, which the sRGB test in Blit relies on.
constexpr GLbitfield kBlitMasks[4] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};

// The read buffer a blit reads of the source (false: left alone).
bool BlitReadBuffer(GLObjectRef source, int index, GLenum& buffer)
{
    if (index == kGLReadBufferKeep || index < kGLReadBufferNone || index > kGLReadBufferColor0 + 7)
        return false;
    // The window's framebuffer has no colour attachments, so its back buffer is read whatever the
    // index. For other sources kGLReadBufferColor0 + 2 becomes GL_COLOR_ATTACHMENT2.
    if (source.name == 0 || index == kGLReadBufferBack)
        buffer = GL_BACK;
    else if (index == kGLReadBufferNone)
        buffer = GL_NONE;
    else
        buffer = GL_COLOR_ATTACHMENT0 + GLenum(index - kGLReadBufferColor0);
    return true;
}
}

// Copies a rectangle between framebuffers, scaling and resolving samples as needed, and puts both
// bindings back at the end. The intermediate framebuffer is used only when a multisampled source
// is scaled on a driver that cannot do both in one blit.
void GLCallLayer::Blit(GLObjectRef source, int readBuffer, GLObjectRef destination, GLObjectRef intermediate, int sourceX,
    int sourceY, int sourceWidth, int sourceHeight, int destinationX, int destinationY, int destinationWidth,
    int destinationHeight, int mask)
{
    const GLCaps& caps = GetGLCaps();
    const GLbitfield bits = kBlitMasks[mask >= 0 && mask < 4 ? mask : 0];
    const GLObjectRef draw = m_Framebuffers[0];
    const GLObjectRef read = m_Framebuffers[1];
    // The GL_SAMPLES query answers for the draw framebuffer, so the source is bound there for a
    // moment.
    BindFramebuffer(0, source);
    GLint samples = 0;
    GL_CALL(m_Table, glGetIntegerv)(GL_SAMPLES, &samples);
    const bool multisampled = samples > 0;
    const bool sameSize = sourceWidth == destinationWidth && sourceHeight == destinationHeight;
    // 100x50 to 100x50 copies pixels unfiltered. 100x50 to 50x25 is filtered linearly from a
    // single-sampled source, or with the scaled resolve filter from a multisampled one.
    const GLenum filter = sameSize ? GL_NEAREST : multisampled ? kScaledResolveNicest : GL_LINEAR;
    // A blit that copies depth runs with sRGB writes off.
    const bool srgbSwitched = caps.hasSRGBWrite && caps.hasSRGBWriteControl && IsEnabledCached(kGLCapFramebufferSRGB) && (mask & 1) != 0;
    if (srgbSwitched)
        Disable(kGLCapFramebufferSRGB);
    // The read buffer is the source framebuffer's own state: the source's is read here
    // and given back to the source, so that later reads of it find their attachment.
    BindFramebuffer(1, source);
    GLenum buffer = GL_NONE;
    const bool setsReadBuffer = BlitReadBuffer(source, readBuffer, buffer);
    GLint sourceReadBuffer = GL_NONE;
    if (setsReadBuffer)
    {
        GL_CALL(m_Table, glGetIntegerv)(GL_READ_BUFFER, &sourceReadBuffer);
        GL_CALL(m_Table, glReadBuffer)(buffer);
    }
    const int sourceRight = sourceX + sourceWidth;
    const int sourceTop = sourceY + sourceHeight;
    if (!sameSize && multisampled && !caps.hasBlitScaled)
    {
        // Resolved at the source's size first: such drivers only filter single-sampled
        // sources.
        BindFramebuffer(0, intermediate);
        // The resolve keeps the source's coordinates. A 100x50 rectangle at (10, 20) lands at the
        // same place in the intermediate framebuffer, which must therefore reach at least to (110,
        // 70).
        GL_CALL(m_Table, glBlitFramebuffer)(sourceX, sourceY, sourceRight, sourceTop, sourceX, sourceY, sourceRight, sourceTop, bits,
            GL_NEAREST);
        BindFramebuffer(1, intermediate);
        BindFramebuffer(0, destination);
        GL_CALL(m_Table, glBlitFramebuffer)(sourceX, sourceY, sourceRight, sourceTop, destinationX, destinationY,
            destinationX + destinationWidth, destinationY + destinationHeight, bits, GL_LINEAR);
    }
    else
    {
        BindFramebuffer(0, destination);
        GL_CALL(m_Table, glBlitFramebuffer)(sourceX, sourceY, sourceRight, sourceTop, destinationX, destinationY,
            destinationX + destinationWidth, destinationY + destinationHeight, bits, filter);
    }
    if (setsReadBuffer)
    {
        // The two-step path leaves the intermediate framebuffer bound for reading, and
        // glReadBuffer acts on the bound one, so the source has to be bound again.
        BindFramebuffer(1, source);
        GL_CALL(m_Table, glReadBuffer)(GLenum(sourceReadBuffer));
    }
    BindFramebuffer(1, read);
    BindFramebuffer(0, draw);
    if (srgbSwitched && !IsEnabledCached(kGLCapFramebufferSRGB))
        Enable(kGLCapFramebufferSRGB);
}

void GLCallLayer::BlitWhole(GLObjectRef source, int readBuffer, GLObjectRef destination, int width, int height, int mask)
{
    if (!GetGLCaps().hasBlitFramebuffer)
        return;
    // Source and destination have the same size, so Blit never reaches its two-step path and needs
    // no real intermediate framebuffer.
    Blit(source, readBuffer, destination, GLObjectRef{0, kNoGLContext}, 0, 0, width, height, 0, 0, width, height, mask);
}

GLFramebufferBits GLCallLayer::GetFramebufferBits() const
{
    // Sizes of the default framebuffer's planes; the desktop header leaves them out.
    constexpr GLenum kRedBits = 0x0D52, kGreenBits = 0x0D53, kBlueBits = 0x0D54, kAlphaBits = 0x0D55, kDepthBits = 0x0D56,
                     kStencilBits = 0x0D57, kCoverageBuffers = 0x8ED3, kCoverageSamples = 0x8ED4;
    const GLCaps& caps = GetGLCaps();
    GLFramebufferBits bits;
    const auto query = [this](GLenum parameter, int32_t& value) {
        // Starts at 0, so a query that GL rejects reports 0 bits.
        GLint answer = 0;
        GL_CALL(m_Table, glGetIntegerv)(parameter, &answer);
        value = answer;
    };
    query(kRedBits, bits.red);
    query(kGreenBits, bits.green);
    query(kBlueBits, bits.blue);
    query(kAlphaBits, bits.alpha);
    query(kDepthBits, bits.depth);
    query(kStencilBits, bits.stencil);
    // The sample counts are asked for only where the driver knows them; elsewhere the query would
    // raise a GL error and the fields keep their initial values.
    if (caps.hasMSAA)
    {
        query(GL_SAMPLES, bits.samples);
        query(GL_SAMPLE_BUFFERS, bits.sampleBuffers);
    }
    if (caps.hasCoverageSample)
    {
        query(kCoverageSamples, bits.coverageSamples);
        query(kCoverageBuffers, bits.coverageBuffers);
    }
    return bits;
}

// ---- Errors ----
// ---- Errors ----

bool GLCallLayer::CheckErrors(const char* label, const char* file, int line)
{
    // True means that no error was found, and also that errors cannot be queried at all.
    if (m_Table.slots[kGLF_glGetError] == nullptr)
        return true;
    int reported = 0;
    // GL may hold several error flags and returns one per call, so the loop runs until none is
    // left.
    for (;;)
    {
        const GLenum code = GL_CALL(m_Table, glGetError)();
        if (code == GL_NO_ERROR)
            break;
        const char* text = "Unknown error";
        switch (code)
        {
            case GL_INVALID_ENUM: text = "GL_INVALID_ENUM: enum argument out of range"; break;
            case GL_INVALID_VALUE: text = "GL_INVALID_VALUE: Numeric argument out of range"; break;
            case GL_INVALID_OPERATION: text = "GL_INVALID_OPERATION: Operation illegal in current state"; break;
            case GL_STACK_OVERFLOW_KHR: text = "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow"; break;
            case GL_STACK_UNDERFLOW_KHR: text = "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow"; break;
            case GL_OUT_OF_MEMORY: text = "GL_OUT_OF_MEMORY: Not enough memory left to execute command"; break;
            case GL_INVALID_FRAMEBUFFER_OPERATION:
                text = "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command";
                break;
            default: break;
        }
        ReportGLError(label, text, file, line);
        // Bounds the loop in case the driver keeps returning errors. The eleventh error is still
        // reported, then the limit message follows and the check ends with false.
        if (++reported == 11)
        {
            PrintToLog("GLES: error count exceeds %i, stop reporting errors\n", 10);
            return false;
        }
    }
    return reported == 0;
}

// Viewport and scissor rectangles are not recorded, so each call reaches GL.
void GLCallLayer::Viewport(int x, int y, int width, int height)
{
    GL_CALL(m_Table, glViewport)(x, y, width, height);
}

void GLCallLayer::Scissor(int x, int y, int width, int height)
{
    GL_CALL(m_Table, glScissor)(x, y, width, height);
}

// Reads from the framebuffer bound for reading. ResetState sets the pack alignment to 1, so rows
// follow each other without padding: 3x2 RGB pixels of one byte per channel need 18 bytes at the
// destination.
void GLCallLayer::ReadPixels(int x, int y, int width, int height, uint32_t format, uint32_t type, void* pixels)
{
    GL_CALL(m_Table, glReadPixels)(x, y, width, height, format, type, pixels);
}

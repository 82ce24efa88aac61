// The call layer's shader and program operations, dispatches and indirect draws.
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"

#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <vector>

namespace
{
// Indexed by the stage numbers 0 to 5 that the class declares, so the order here has to match
// them.
const GLenum kStageTypes[6] = {
    GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};

// Both 0, GL's null name, and 0xFFFFFFFF, which the Delete operations leave behind, count as no
// object, so deleting the same variable twice reaches GL once.
bool IsValidName(uint32_t name)
{
    return name != 0 && name != kInvalidGLName;
}
}

// Asks for the compile without reading its status; CheckShaderCompiled fetches the result, so
// several compiles can be started before the first check.
uint32_t GLCallLayer::CreateShader(int stage, const char* source)
{
    // A stage outside 0 to 5 falls back to a vertex shader instead of reading past the table.
    const GLuint shader = GL_CALL(m_Table, glCreateShader)(kStageTypes[stage >= 0 && stage < 6 ? stage : 0]);
    GL_CALL(m_Table, glShaderSource)(shader, 1, &source, nullptr);
    GL_CALL(m_Table, glCompileShader)(shader);
    return shader;
}

bool GLCallLayer::CheckShaderCompiled(uint32_t& shader)
{
    GLint status = 0;
    GL_CALL(m_Table, glGetShaderiv)(shader, GL_COMPILE_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    GL_CALL(m_Table, glGetShaderiv)(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        std::vector<char> text(size_t(length) + 1, '\0');
        GL_CALL(m_Table, glGetShaderInfoLog)(shader, length, nullptr, text.data());
        PrintToLog("%s\n", text.data());
    }
    else
    {
        LogMessage("GLSL compilation failed, no infolog provided", 0, "", 0, 1);
    }
    DeleteShader(shader);
    return false;
}

void GLCallLayer::DeleteShader(uint32_t& shader)
{
    if (IsValidName(shader))
        GL_CALL(m_Table, glDeleteShader)(shader);
    shader = kInvalidGLName;
}

uint32_t GLCallLayer::CreateProgram(uint32_t vertex, uint32_t control, uint32_t evaluation, uint32_t geometry, uint32_t fragment)
{
    const GLuint program = GL_CALL(m_Table, glCreateProgram)();
    // 0 marks an absent stage. The program comes back unlinked, so the caller can still set what
    // takes effect at link time, such as attribute locations, before LinkProgram.
    for (uint32_t shader : {vertex, control, evaluation, geometry, fragment})
    {
        if (shader != 0)
            GL_CALL(m_Table, glAttachShader)(program, shader);
    }
    return program;
}

uint32_t GLCallLayer::CreateComputeProgram(uint32_t compute)
{
    const GLuint program = GL_CALL(m_Table, glCreateProgram)();
    GL_CALL(m_Table, glAttachShader)(program, compute);
    GL_CALL(m_Table, glLinkProgram)(program);
    return program;
}

void GLCallLayer::LinkProgram(uint32_t program)
{
    GL_CALL(m_Table, glLinkProgram)(program);
}

// Expects the names that CreateProgram attached. GL keeps a shader that was deleted while attached
// until it is detached, so this step lets it go.
void GLCallLayer::DetachShaders(uint32_t program, uint32_t vertex, uint32_t control, uint32_t evaluation, uint32_t geometry,
    uint32_t fragment)
{
    for (uint32_t shader : {vertex, control, evaluation, geometry, fragment})
    {
        if (shader != 0)
            GL_CALL(m_Table, glDetachShader)(program, shader);
    }
}

bool GLCallLayer::CheckProgramLinked(uint32_t& program)
{
    GLint status = 0;
    GL_CALL(m_Table, glGetProgramiv)(program, GL_LINK_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    GL_CALL(m_Table, glGetProgramiv)(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        std::vector<char> text(size_t(length) + 1, '\0');
        GL_CALL(m_Table, glGetProgramInfoLog)(program, length, nullptr, text.data());
        LogMessage(FormatString("-------- GLSL link error: %s\n\n", text.data()).c_str(), 0, "", 0, 1);
    }
    else
    {
        LogMessage("-------- GLSL link failed, no info log provided.", 0, "", 0, 1);
    }
    DeleteProgram(program);
    return false;
}

void GLCallLayer::DeleteProgram(uint32_t& program)
{
    if (IsValidName(program))
    {
        // GL keeps a program that is in use alive after glDeleteProgram, so it is unbound first.
        // Clearing the cache as well stops a later program that gets the same name from being
        // taken for the one already bound.
        if (m_Program == program)
        {
            m_Program = 0;
            m_ProgramHasTessellation = 0;
            GL_CALL(m_Table, glUseProgram)(0);
        }
        GL_CALL(m_Table, glDeleteProgram)(program);
    }
    program = kInvalidGLName;
}

void GLCallLayer::SetClipDistances(uint32_t mask)
{
    if (!GetGLCaps().hasClipDistance || (m_CacheEnabled && mask == m_ClipDistances))
        return;
    // With the cache enabled only differing bits are sent: cached 0x3 and new 0x5 give 0x6, so
    // distance 1 is disabled and distance 2 enabled. Otherwise 0xFF makes the loop send all eight.
    const uint32_t changed = m_CacheEnabled ? mask ^ m_ClipDistances : 0xFFu;
    for (int i = 0; i < 8; ++i)
    {
        if (((changed >> i) & 1u) == 0)
            continue;
        if ((mask >> i) & 1u)
            GL_CALL(m_Table, glEnable)(GL_CLIP_DISTANCE0 + GLenum(i));
        else
            GL_CALL(m_Table, glDisable)(GL_CLIP_DISTANCE0 + GLenum(i));
    }
    m_ClipDistances = mask;
}

void GLCallLayer::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    GL_CALL(m_Table, glDispatchCompute)(x, y, z);
}

// The argument buffer stays bound afterwards and is remembered, so repeated dispatches from it
// bind once while the cache is enabled.
void GLCallLayer::DispatchIndirect(uint32_t buffer, uintptr_t offset)
{
    if (!m_CacheEnabled || m_Buffers[kGLBufferDispatchIndirect] != buffer)
    {
        m_Buffers[kGLBufferDispatchIndirect] = buffer;
        GL_CALL(m_Table, glBindBuffer)(GL_DISPATCH_INDIRECT_BUFFER, buffer);
    }
    GL_CALL(m_Table, glDispatchComputeIndirect)(GLintptr(offset));
}

void GLCallLayer::DrawArraysIndirect(int topology, uint32_t buffer, uintptr_t offset)
{
    if (!m_CacheEnabled || m_Buffers[kGLBufferDrawIndirect] != buffer)
    {
        m_Buffers[kGLBufferDrawIndirect] = buffer;
        GL_CALL(m_Table, glBindBuffer)(GL_DRAW_INDIRECT_BUFFER, buffer);
    }
    static const GLenum kModes[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    // A program with tessellation stages accepts nothing but patches, so its flag overrides the
    // topology. Without it, topologies 0 and 2 both draw triangle lists, and a value outside 0 to
    // 5 does as well.
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : kModes[topology >= 0 && topology < 6 ? topology : 0];
    GL_CALL(m_Table, glDrawArraysIndirect)(mode, reinterpret_cast<const void*>(offset));
}

// Binds only the indirect buffer: the index buffer has to be bound already, in the current vertex
// array. An index format of 4 selects 32-bit indices, any other value 16-bit ones.
void GLCallLayer::DrawElementsIndirect(int topology, uint32_t buffer, uintptr_t offset, int indexFormat)
{
    if (!m_CacheEnabled || m_Buffers[kGLBufferDrawIndirect] != buffer)
    {
        m_Buffers[kGLBufferDrawIndirect] = buffer;
        GL_CALL(m_Table, glBindBuffer)(GL_DRAW_INDIRECT_BUFFER, buffer);
    }
    static const GLenum kModes[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : kModes[topology >= 0 && topology < 6 ? topology : 0];
    GL_CALL(m_Table, glDrawElementsIndirect)(mode, indexFormat == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(offset));
}

#include "Runtime/GfxDevice/opengles/GLUniformCache.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"

#include <cstring>

namespace
{
// The non-square and 2x2 matrix setters are not in the function table: looked up
// once, on first use, through the same lookup (they exist on every level that has
// non-square matrices, ES 3.0 and core 3.2 on).
typedef void(APIENTRYP MatrixSetter)(GLint, GLsizei, GLboolean, const GLfloat*);
MatrixSetter FindMatrixSetter(int columns, int rows)
{
    static const char* const kNames[3][3] = {
        {"glUniformMatrix2fv", "glUniformMatrix2x3fv", "glUniformMatrix2x4fv"},
        {"glUniformMatrix3x2fv", "glUniformMatrix3fv", "glUniformMatrix3x4fv"},
        {"glUniformMatrix4x2fv", "glUniformMatrix4x3fv", "glUniformMatrix4fv"},
    };
    if (columns < 2 || columns > 4 || rows < 2 || rows > 4)
        return nullptr;
    return reinterpret_cast<MatrixSetter>(LookupGLFunction(kNames[columns - 2][rows - 2]));
}
}

uint32_t GLUniformCache::WordsPerElement(const GpuValueParameter& parameter)
{
    // A vectorized matrix keeps whole vec4 columns, as GL receives it.
    if ((parameter.flags & 2) != 0)
        return 4u * parameter.columnCount;
    return uint32_t(parameter.rowCount) * parameter.columnCount;
}

void GLUniformCache::Build(const dynamic_array<GpuValueParameter>& parameters, dynamic_array<int32_t>& locations)
{
    m_Entries.resize_uninitialized(parameters.size());
    locations.resize_uninitialized(parameters.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const GpuValueParameter& p = parameters[i];
        m_Entries[i] = {p.nameId, offset, 0};
        locations[i] = p.index;
        offset += uint32_t(p.arraySize > 0 ? p.arraySize : 1) * WordsPerElement(p);
    }
    const size_t old = m_Values.size();
    if (offset > old)
    {
        m_Values.resize_uninitialized(offset);
        for (size_t i = old; i < offset; ++i)
            m_Values[i] = 0x7FC00000u;
    }
}

bool GLUniformCache::Write(size_t entry, const uint32_t* words, size_t n, uint32_t stamp)
{
    if (entry >= m_Entries.size())
        return false;
    Entry& e = m_Entries[entry];
    uint32_t* target = m_Values.data() + e.offset;
    if (n <= 16 && memcmp(target, words, n * 4) == 0)
        return false;
    memcpy(target, words, n * 4);
    e.stamp = stamp;
    return true;
}

void GLUniformCache::Upload(GLCallLayer& layer, uint32_t stamp, const dynamic_array<GpuValueParameter>& parameters,
    const dynamic_array<int32_t>& locations) const
{
    const GLFunctionTable& t = layer.Table();
    for (size_t i = 0; i < m_Entries.size() && i < parameters.size(); ++i)
    {
        const Entry& e = m_Entries[i];
        if (e.stamp < stamp)
            continue;
        const GpuValueParameter& p = parameters[i];
        const GLsizei count = p.arraySize > 0 ? p.arraySize : 1;
        const GLint location = locations[i];
        const uint32_t* data = m_Values.data() + e.offset;
        const GLfloat* floats = reinterpret_cast<const GLfloat*>(data);
        if (p.rowCount == 1 && p.columnCount >= 1 && p.columnCount <= 4)
        {
            const int c = p.columnCount;
            if (p.type == 0)
            {
                if (c == 1) GL_CALL(t, glUniform1fv)(location, count, floats);
                else if (c == 2) GL_CALL(t, glUniform2fv)(location, count, floats);
                else if (c == 3) GL_CALL(t, glUniform3fv)(location, count, floats);
                else GL_CALL(t, glUniform4fv)(location, count, floats);
            }
            else if (p.type == 5)
            {
                if (c == 1) GL_CALL(t, glUniform1uiv)(location, count, data);
                else if (c == 2) GL_CALL(t, glUniform2uiv)(location, count, data);
                else if (c == 3) GL_CALL(t, glUniform3uiv)(location, count, data);
                else GL_CALL(t, glUniform4uiv)(location, count, data);
            }
            else
            {
                const GLint* ints = reinterpret_cast<const GLint*>(data);
                if (c == 1) GL_CALL(t, glUniform1iv)(location, count, ints);
                else if (c == 2) GL_CALL(t, glUniform2iv)(location, count, ints);
                else if (c == 3) GL_CALL(t, glUniform3iv)(location, count, ints);
                else GL_CALL(t, glUniform4iv)(location, count, ints);
            }
            continue;
        }
        if ((p.flags & 2) != 0)
        {
            GL_CALL(t, glUniform4fv)(location, GLsizei(p.columnCount) * count, floats);
            continue;
        }
        if (p.rowCount == 4 && p.columnCount == 4)
        {
            GL_CALL(t, glUniformMatrix4fv)(location, count, GL_FALSE, floats);
            continue;
        }
        if (p.rowCount == 3 && p.columnCount == 3)
        {
            GL_CALL(t, glUniformMatrix3fv)(location, count, GL_FALSE, floats);
            continue;
        }
        if (MatrixSetter setter = FindMatrixSetter(p.columnCount, p.rowCount))
            setter(location, count, GL_FALSE, floats);
    }
}

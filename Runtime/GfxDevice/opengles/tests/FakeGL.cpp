/*
 * Stands in for an OpenGL driver in tests: fake entry points report their calls for recording, and
 * those that must answer draw on the current FakeGL object or give a fixed reply. Constructing a
 * FakeGL makes it current and installs FakeLookup, through which the back end obtains the fakes;
 * destroying it brings the previous one back. A test sets versions, limits, errors or missing
 * names before the tested code asks for them, and afterwards searches the recorded calls. The
 * fakes use the current object without a null check, so one has to be alive while they run.
 */
#include "Runtime/GfxDevice/opengles/tests/FakeGL.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"

// Has to come before glcorearb.h, which declares the functions' prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// The innermost live FakeGL, or null when there is none. It is not owned: the constructor and
// destructor of FakeGL move it.
FakeGL* s_Fake = nullptr;

// Buffers, textures, framebuffers, vertex arrays, shaders, programs and fences draw on one
// counter, so a name of one kind does not equal a name of another. With nextName at 5, three names
// are 5, 6 and 7.
void GenNames(GLsizei count, GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        names[i] = s_Fake->nextName++;
}

// The memory behind mapped buffers. When the outer vector grows it moves the inner ones, which
// keep their storage, so pointers handed out earlier stay valid until the blocks are cleared.
std::vector<std::vector<uint8_t>>& MappedBlocks()
{
    static std::vector<std::vector<uint8_t>> blocks;
    return blocks;
}

// Recording fakes of the entry points that only take values.
#define FAKE_VOID(name, params, ...) \
    void APIENTRY Fake_##name params { RecordFakeGLCall(#name, ##__VA_ARGS__); }

// Each line defines a function Fake_<name> that reports its name as text, which Count, Last and
// CallsOf later match, and the listed values. Nothing else happens: glReadPixels leaves the
// destination as it was, and image or buffer uploads pass on the pointer rather than the contents.
// The delete calls report the count and the first name, so they need at least one name. The ##
// before __VA_ARGS__ drops the comma for calls without values, such as glFinish.
FAKE_VOID(glActiveTexture, (GLenum texture), texture)
FAKE_VOID(glBindBuffer, (GLenum target, GLuint buffer), target, buffer)
FAKE_VOID(glBindBufferBase, (GLenum target, GLuint index, GLuint buffer), target, index, buffer)
FAKE_VOID(glBindFramebuffer, (GLenum target, GLuint framebuffer), target, framebuffer)
FAKE_VOID(glBindSampler, (GLuint unit, GLuint sampler), unit, sampler)
FAKE_VOID(glBindTexture, (GLenum target, GLuint texture), target, texture)
FAKE_VOID(glBindVertexArray, (GLuint array), array)
FAKE_VOID(glBlendEquationSeparate, (GLenum a, GLenum b), a, b)
FAKE_VOID(glBlendFuncSeparate, (GLenum a, GLenum b, GLenum c, GLenum d), a, b, c, d)
FAKE_VOID(glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), target, size, data, usage)
FAKE_VOID(glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data), target, offset, size, data)
FAKE_VOID(glClear, (GLbitfield mask), mask)
FAKE_VOID(glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), r, g, b, a)
FAKE_VOID(glClearDepth, (GLdouble d), d)
FAKE_VOID(glClearDepthf, (GLfloat d), d)
FAKE_VOID(glClearStencil, (GLint s), s)
FAKE_VOID(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), r, g, b, a)
FAKE_VOID(glCopyBufferSubData, (GLenum r, GLenum w, GLintptr ro, GLintptr wo, GLsizeiptr size), r, w, ro, wo, size)
FAKE_VOID(glCullFace, (GLenum mode), mode)
FAKE_VOID(glDeleteBuffers, (GLsizei n, const GLuint* names), n, names[0])
FAKE_VOID(glDeleteFramebuffers, (GLsizei n, const GLuint* names), n, names[0])
FAKE_VOID(glDeleteSync, (GLsync sync), sync)
FAKE_VOID(glDeleteTextures, (GLsizei n, const GLuint* names), n, names[0])
FAKE_VOID(glDeleteVertexArrays, (GLsizei n, const GLuint* names), n, names[0])
FAKE_VOID(glDepthFunc, (GLenum f), f)
FAKE_VOID(glDepthMask, (GLboolean f), f)
FAKE_VOID(glDisable, (GLenum cap), cap)
FAKE_VOID(glDisableVertexAttribArray, (GLuint index), index)
FAKE_VOID(glDrawArrays, (GLenum mode, GLint first, GLsizei count), mode, first, count)
FAKE_VOID(glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei n), mode, first, count, n)
FAKE_VOID(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* offset), mode, count, type, offset)
FAKE_VOID(glDrawElementsBaseVertex, (GLenum mode, GLsizei count, GLenum type, const void* offset, GLint base), mode, count, type, offset, base)
FAKE_VOID(glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* offset, GLsizei n), mode, count, type, offset, n)
FAKE_VOID(glDrawElementsInstancedBaseVertex, (GLenum mode, GLsizei count, GLenum type, const void* offset, GLsizei n, GLint base), mode, count, type, offset, n, base)
FAKE_VOID(glEnable, (GLenum cap), cap)
FAKE_VOID(glEnableVertexAttribArray, (GLuint index), index)
FAKE_VOID(glFinish, ())
FAKE_VOID(glFlush, ())
FAKE_VOID(glFlushMappedBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length), target, offset, length)
FAKE_VOID(glFrontFace, (GLenum mode), mode)
FAKE_VOID(glGenerateMipmap, (GLenum target), target)
FAKE_VOID(glPatchParameteri, (GLenum p, GLint v), p, v)
FAKE_VOID(glPixelStorei, (GLenum p, GLint v), p, v)
FAKE_VOID(glPolygonMode, (GLenum face, GLenum mode), face, mode)
FAKE_VOID(glPolygonOffset, (GLfloat factor, GLfloat units), factor, units)
FAKE_VOID(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), x, y, w, h)
FAKE_VOID(glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), face, func, ref, mask)
FAKE_VOID(glStencilMask, (GLuint mask), mask)
FAKE_VOID(glStencilOpSeparate, (GLenum face, GLenum a, GLenum b, GLenum c), face, a, b, c)
FAKE_VOID(glUseProgram, (GLuint program), program)
FAKE_VOID(glVertexAttrib4fv, (GLuint index, const GLfloat* v), index, v[0], v[1], v[2], v[3])
FAKE_VOID(glVertexAttribIPointer, (GLuint index, GLint size, GLenum type, GLsizei stride, const void* p), index, size, type, stride, p)
FAKE_VOID(glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean norm, GLsizei stride, const void* p), index, size, type, norm, stride, p)
FAKE_VOID(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), x, y, w, h)
FAKE_VOID(glTexParameteri, (GLenum target, GLenum p, GLint v), target, p, v)
FAKE_VOID(glTexStorage2D, (GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h), target, levels, format, w, h)
FAKE_VOID(glTexImage2D, (GLenum target, GLint level, GLint format, GLsizei w, GLsizei h, GLint border, GLenum ef, GLenum type, const void* p), target, level, format, w, h, border, ef, type, p)
FAKE_VOID(glTexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum ef, GLenum type, const void* p), target, level, x, y, w, h, ef, type, p)
FAKE_VOID(glCompressedTexImage2D, (GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border, GLsizei size, const void* p), target, level, format, w, h, border, size, p)
FAKE_VOID(glCompressedTexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLsizei size, const void* p), target, level, x, y, w, h, format, size, p)
FAKE_VOID(glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p), x, y, w, h, f, t, p)
#undef FAKE_VOID

void APIENTRY Fake_glGenBuffers(GLsizei n, GLuint* names) { RecordFakeGLCall("glGenBuffers", n); GenNames(n, names); }
void APIENTRY Fake_glGenFramebuffers(GLsizei n, GLuint* names) { RecordFakeGLCall("glGenFramebuffers", n); GenNames(n, names); }
void APIENTRY Fake_glGenVertexArrays(GLsizei n, GLuint* names) { RecordFakeGLCall("glGenVertexArrays", n); GenNames(n, names); }
void APIENTRY Fake_glGenTextures(GLsizei n, GLuint* names) { RecordFakeGLCall("glGenTextures", n); GenNames(n, names); }

// Hands out the queued errors oldest first, then endlessError on every further call. With one
// queued error and endlessError at 0, a loop that drains errors ends on its second call; a
// non-zero endlessError imitates a context that keeps failing, which such a loop must bound
// itself.
GLenum APIENTRY Fake_glGetError()
{
    RecordFakeGLCall("glGetError");
    if (!s_Fake->errors.empty())
    {
        const GLenum code = s_Fake->errors.front();
        s_Fake->errors.pop_front();
        return code;
    }
    return s_Fake->endlessError;
}

void APIENTRY Fake_glGetIntegerv(GLenum parameter, GLint* value)
{
    RecordFakeGLCall("glGetIntegerv", parameter);
    if (parameter == GL_MAJOR_VERSION)
        *value = s_Fake->major;
    else if (parameter == GL_MINOR_VERSION)
        *value = s_Fake->minor;
    else if (parameter == GL_NUM_EXTENSIONS)
        *value = GLint(s_Fake->extensions.size());
    else
    {
        // A parameter the test has not set leaves *value untouched, so the caller sees whatever it
        // initialised the variable with.
        auto found = s_Fake->integers.find(parameter);
        if (found != s_Fake->integers.end())
            *value = found->second;
    }
}

// The text returned belongs to the FakeGL, so the pointer holds until that string is changed or
// the object is destroyed.
const GLubyte* APIENTRY Fake_glGetString(GLenum name)
{
    RecordFakeGLCall("glGetString", name);
    const std::string* text = nullptr;
    switch (name)
    {
        case GL_VENDOR: text = &s_Fake->vendor; break;
        case GL_RENDERER: text = &s_Fake->renderer; break;
        case GL_VERSION: text = &s_Fake->version; break;
        case GL_EXTENSIONS: text = &s_Fake->extensionString; break;
        default: return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(text->c_str());
}

const GLubyte* APIENTRY Fake_glGetStringi(GLenum name, GLuint index)
{
    RecordFakeGLCall("glGetStringi", name, index);
    // An index past the end gives null, as does any name but GL_EXTENSIONS. The count that
    // glGetIntegerv reports comes from the same list, so a loop over it stays in range.
    if (name != GL_EXTENSIONS || index >= s_Fake->extensions.size())
        return nullptr;
    return reinterpret_cast<const GLubyte*>(s_Fake->extensions[index].c_str());
}

// The answer is the same for every stage and precision, so no precision looks lower than another
// to the tested code.
void APIENTRY Fake_glGetShaderPrecisionFormat(GLenum shader, GLenum precision, GLint* range, GLint* bits)
{
    RecordFakeGLCall("glGetShaderPrecisionFormat", shader, precision);
    range[0] = 127;
    range[1] = 127;
    *bits = 23;
}

// Each mapping gets a fresh zeroed block of the requested length. The offset is recorded but does
// not select anything, and data written here does not show up in a later mapping.
void* APIENTRY Fake_glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    RecordFakeGLCall("glMapBufferRange", target, offset, length, access);
    MappedBlocks().emplace_back(size_t(length));
    return MappedBlocks().back().data();
}

// The block is kept, so a test can still read what was written through the pointer after the
// unmap.
GLboolean APIENTRY Fake_glUnmapBuffer(GLenum target)
{
    RecordFakeGLCall("glUnmapBuffer", target);
    return GL_TRUE;
}

// The handle is a counter value dressed as a pointer: it can be compared and recorded but must not
// be dereferenced.
GLsync APIENTRY Fake_glFenceSync(GLenum condition, GLbitfield flags)
{
    RecordFakeGLCall("glFenceSync", condition, flags);
    return reinterpret_cast<GLsync>(uintptr_t(s_Fake->nextName++));
}

// Every fence counts as passed at once, whatever the timeout, so code that polls or waits on one
// finishes at the first call.
GLenum APIENTRY Fake_glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    RecordFakeGLCall("glClientWaitSync", sync, flags, timeout);
    return GL_ALREADY_SIGNALED;
}

GLuint APIENTRY Fake_glCreateShader(GLenum stage) { RecordFakeGLCall("glCreateShader", stage); return s_Fake->nextName++; }
GLuint APIENTRY Fake_glCreateProgram() { RecordFakeGLCall("glCreateProgram"); return s_Fake->nextName++; }
// Joins the pieces into one string per call, so a test can search the whole source however it was
// split. The array of lengths is ignored, which means each piece has to end in a null character.
void APIENTRY Fake_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts, const GLint*)
{
    RecordFakeGLCall("glShaderSource", shader, count);
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text += texts[i];
    s_Fake->shaderSources.push_back(text);
}
void APIENTRY Fake_glDetachShader(GLuint program, GLuint shader) { RecordFakeGLCall("glDetachShader", program, shader); }
void APIENTRY Fake_glCompileShader(GLuint shader) { RecordFakeGLCall("glCompileShader", shader); }
void APIENTRY Fake_glLinkProgram(GLuint program) { RecordFakeGLCall("glLinkProgram", program); }
void APIENTRY Fake_glAttachShader(GLuint program, GLuint shader) { RecordFakeGLCall("glAttachShader", program, shader); }
void APIENTRY Fake_glBindAttribLocation(GLuint program, GLuint index, const GLchar* name)
{
    RecordFakeGLCall("glBindAttribLocation", program, index);
    // Kept as text apart from the recorded call, which holds just the program and index.
    s_Fake->attributeNames.push_back(name);
}
void APIENTRY Fake_glDeleteShader(GLuint shader) { RecordFakeGLCall("glDeleteShader", shader); }
void APIENTRY Fake_glDeleteProgram(GLuint program) { RecordFakeGLCall("glDeleteProgram", program); }
// Any parameter other than GL_COMPILE_STATUS is answered as the length of the info log, terminator
// included: a log of "bad" gives 4 and an empty one 0.
void APIENTRY Fake_glGetShaderiv(GLuint shader, GLenum parameter, GLint* value)
{
    RecordFakeGLCall("glGetShaderiv", shader, parameter);
    *value = parameter == GL_COMPILE_STATUS ? s_Fake->compileStatus : GLint(s_Fake->infoLog.empty() ? 0 : s_Fake->infoLog.size() + 1);
}
// Works like the shader query, with linkStatus in place of compileStatus; both share one infoLog.
void APIENTRY Fake_glGetProgramiv(GLuint program, GLenum parameter, GLint* value)
{
    RecordFakeGLCall("glGetProgramiv", program, parameter);
    *value = parameter == GL_LINK_STATUS ? s_Fake->linkStatus : GLint(s_Fake->infoLog.empty() ? 0 : s_Fake->infoLog.size() + 1);
}
// Truncates as GL does: with size 4 and the log "syntax" the text becomes "syn" and the length 3,
// the terminator not counted. The terminator is written in every case, so text needs room for at
// least one character.
void CopyInfoLog(GLsizei size, GLsizei* length, GLchar* text)
{
    const size_t count = std::min(size_t(size > 0 ? size - 1 : 0), s_Fake->infoLog.size());
    memcpy(text, s_Fake->infoLog.data(), count);
    text[count] = '\0';
    if (length != nullptr)
        *length = GLsizei(count);
}
void APIENTRY Fake_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* text)
{
    RecordFakeGLCall("glGetShaderInfoLog", shader);
    CopyInfoLog(size, length, text);
}
void APIENTRY Fake_glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* text)
{
    RecordFakeGLCall("glGetProgramInfoLog", program);
    CopyInfoLog(size, length, text);
}

// Pairs a GL name with its fake. The pointer is stored under a generic type, and the caller has to
// cast it back to the real signature before calling.
struct Implemented
{
    const char* name;
    GLProc proc;
};

// Builds the text and the function from one token, so the two cannot disagree and a name without a
// Fake_ function does not compile.
#define IMPL(name) {#name, reinterpret_cast<GLProc>(&Fake_##name)}
// FakeLookup searches this table, so a new fake needs an entry here besides its definition;
// without one the lookup goes on to the later sources.
const Implemented kImplemented[] = {IMPL(glActiveTexture), IMPL(glBindBuffer), IMPL(glBindBufferBase), IMPL(glBindFramebuffer),
    IMPL(glBindSampler), IMPL(glBindTexture), IMPL(glBindVertexArray), IMPL(glBlendEquationSeparate), IMPL(glBlendFuncSeparate),
    IMPL(glBufferData), IMPL(glBufferSubData), IMPL(glClear), IMPL(glClearColor), IMPL(glClearDepth), IMPL(glClearDepthf),
    IMPL(glClearStencil), IMPL(glColorMask), IMPL(glCopyBufferSubData), IMPL(glCullFace), IMPL(glDeleteBuffers),
    IMPL(glDeleteFramebuffers), IMPL(glDeleteSync), IMPL(glDeleteTextures), IMPL(glDeleteVertexArrays), IMPL(glDepthFunc),
    IMPL(glDepthMask), IMPL(glDisable), IMPL(glDisableVertexAttribArray), IMPL(glDrawArrays), IMPL(glDrawArraysInstanced),
    IMPL(glDrawElements), IMPL(glDrawElementsBaseVertex), IMPL(glDrawElementsInstanced), IMPL(glDrawElementsInstancedBaseVertex),
    IMPL(glEnable), IMPL(glEnableVertexAttribArray), IMPL(glFinish), IMPL(glFlush), IMPL(glFlushMappedBufferRange),
    IMPL(glFrontFace), IMPL(glGenerateMipmap), IMPL(glPatchParameteri), IMPL(glPixelStorei), IMPL(glPolygonMode),
    IMPL(glPolygonOffset), IMPL(glScissor), IMPL(glStencilFuncSeparate), IMPL(glStencilMask), IMPL(glStencilOpSeparate),
    IMPL(glUseProgram), IMPL(glVertexAttrib4fv), IMPL(glVertexAttribIPointer), IMPL(glVertexAttribPointer), IMPL(glViewport),
    IMPL(glTexParameteri), IMPL(glTexStorage2D), IMPL(glTexImage2D), IMPL(glTexSubImage2D), IMPL(glCompressedTexImage2D),
    IMPL(glCompressedTexSubImage2D), IMPL(glReadPixels), IMPL(glGenBuffers), IMPL(glGenFramebuffers), IMPL(glGenVertexArrays),
    IMPL(glGenTextures), IMPL(glGetError), IMPL(glGetIntegerv), IMPL(glGetString), IMPL(glGetStringi),
    IMPL(glGetShaderPrecisionFormat), IMPL(glMapBufferRange), IMPL(glUnmapBuffer), IMPL(glFenceSync), IMPL(glClientWaitSync),
    IMPL(glCreateShader), IMPL(glCreateProgram), IMPL(glShaderSource), IMPL(glCompileShader), IMPL(glLinkProgram),
    IMPL(glAttachShader), IMPL(glDetachShader), IMPL(glBindAttribLocation), IMPL(glDeleteShader), IMPL(glDeleteProgram), IMPL(glGetShaderiv),
    IMPL(glGetProgramiv), IMPL(glGetShaderInfoLog), IMPL(glGetProgramInfoLog)};
#undef IMPL

// The order of the steps decides who wins: a name in missing is null even if it is overridden, and
// an override beats the built-in fake. Every request is noted first, including those that end in
// null, so a test can check what was asked for.
GLProc FakeLookup(const char* name)
{
    FakeGL* fake = s_Fake;
    fake->lookups.push_back(name);
    if (fake->missing.count(name) != 0)
        return nullptr;
    auto overridden = fake->overrides.find(name);
    if (overridden != fake->overrides.end())
        return overridden->second;
    for (const Implemented& entry : kImplemented)
        if (strcmp(entry.name, name) == 0)
            return entry.proc;
    // Names not in the table above are looked for in the additional list, which therefore cannot
    // replace a built-in fake.
    size_t furtherCount = 0;
    const FakeGLEntryPoint* further = GetFurtherFakeGLEntryPoints(furtherCount);
    for (size_t i = 0; i < furtherCount; ++i)
        if (strcmp(further[i].name, name) == 0)
            return further[i].proc;
    // With mesaStyle on, an unknown name still gets a non-null address, so the tested code cannot
    // take a pointer as proof of support. Otherwise just the names in exported get one.
    if (fake->mesaStyle || fake->exported.count(name) != 0)
        return FakeGL::TokenFor(name);
    return nullptr;
}

// The identity is the same for every FakeGL, so nested fakes look like one and the same context.
GLContextIdentity FakeIdentity()
{
    return kFakeGLContext;
}
}

GLProc FakeGL::TokenFor(const std::string& name)
{
    // Distinct addresses that are compared, never called.
    static std::map<std::string, std::unique_ptr<char>> tokens;
    // The first request for a name creates an empty entry, which is then filled; later ones return
    // the same address. The tokens live as long as the process, so no address is reused for
    // another name.
    std::unique_ptr<char>& token = tokens[name];
    if (!token)
        token.reset(new char(0));
    return reinterpret_cast<GLProc>(token.get());
}

FakeGL* FakeGL::Current()
{
    return s_Fake;
}

// Fakes can nest: the one current until now is remembered and the new one takes its place. The
// limits are filled in last, and a test may change them afterwards.
FakeGL::FakeGL()
{
    m_Previous = s_Fake;
    s_Fake = this;
    SetGLFunctionLookup(&FakeLookup);
    SetGLContextIdentityReader(&FakeIdentity);
    // A null string stands for no GLX extensions at all.
    SetGLXExtensionsReader([]() -> const char* { return nullptr; });
    SetDesktopLimits();
}

// Fakes have to be destroyed in the reverse order of their construction, or the remembered pointer
// no longer matches what is current. While an outer fake remains, the hooks stay installed, since
// they look up the current object at each call.
FakeGL::~FakeGL()
{
    s_Fake = m_Previous;
    if (m_Previous != nullptr)
        return;
    SetGLFunctionLookup(nullptr);
    SetGLContextIdentityReader(nullptr);
    SetGLXExtensionsReader(nullptr);
    // Pointers from glMapBufferRange end here, when the outermost fake goes, and not with a nested
    // one.
    MappedBlocks().clear();
}

// Sets just the entries listed, so calling it again resets these limits and leaves other integers
// alone.
void FakeGL::SetDesktopLimits()
{
    integers[GL_MAX_VERTEX_ATTRIBS] = 16;
    integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 96;
    integers[GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS] = 16;
    integers[GL_MAX_TEXTURE_SIZE] = 16384;
    integers[GL_MAX_CUBE_MAP_TEXTURE_SIZE] = 16384;
    integers[GL_MAX_RENDERBUFFER_SIZE] = 16384;
    integers[GL_MAX_COLOR_ATTACHMENTS] = 8;
    integers[GL_MAX_SAMPLES] = 4;
    integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 90;
    integers[GL_MAX_UNIFORM_BLOCK_SIZE] = 65536;
    integers[GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS] = 80;
    integers[GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS] = 8;
    integers[GL_MAX_IMAGE_UNITS] = 32;
    integers[GL_MAX_TRANSFORM_FEEDBACK_BUFFERS] = 4;
    // These two describe one limit in different units and should change together: 4096 components
    // are 1024 vectors of four.
    integers[GL_MAX_VERTEX_UNIFORM_COMPONENTS] = 4096;
    integers[GL_MAX_VERTEX_UNIFORM_VECTORS] = 1024;
}

// Matches the full GL name exactly, so counting glDrawArrays leaves out glDrawArraysInstanced.
size_t FakeGL::Count(const std::string& name) const
{
    size_t count = 0;
    for (const FakeGLCall& call : calls)
        count += call.name == name ? 1 : 0;
    return count;
}

// Searches from the newest call backwards and gives null if there was none. The result points into
// the record itself, so it should be used before calls is cleared or changed.
const FakeGLCall* FakeGL::Last(const std::string& name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

// Returns copies in the order the calls were made, which stay usable when more calls are recorded;
// without a match the list is empty.
std::vector<FakeGLCall> FakeGL::CallsOf(const std::string& name) const
{
    std::vector<FakeGLCall> result;
    for (const FakeGLCall& call : calls)
        if (call.name == name)
            result.push_back(call);
    return result;
}

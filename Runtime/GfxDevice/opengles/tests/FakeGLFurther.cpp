// Recorded entry points of the texture, render-target and blitter tests, beside the
// fake's own.
#include "Runtime/GfxDevice/opengles/tests/FakeGL.h"

// Has to stand before the GL header, which declares its function prototypes only when this is
// defined. The functions below drop the gl prefix, so they do not clash with those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>


namespace
{
// The float widens to double exactly, so an expected 0.1f must be written as double(0.1f); the
// literal 0.1 would not compare equal.
void APIENTRY TexParameterf(GLenum target, GLenum p, GLfloat v) { RecordFakeGLCall("glTexParameterf", target, p, v); }
void APIENTRY TexStorage3D(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h, GLsizei d)
{
    RecordFakeGLCall("glTexStorage3D", target, levels, format, w, h, d);
}
void APIENTRY TexImage3D(GLenum target, GLint level, GLint format, GLsizei w, GLsizei h, GLsizei d, GLint border, GLenum ef,
    GLenum type, const void* p)
{
    // The pixel pointer is kept as an address and never read. A null upload, which only allocates
    // storage, shows up as 0 in the last argument.
    RecordFakeGLCall("glTexImage3D", target, level, format, w, h, d, border, ef, type, p);
}
void APIENTRY TexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLenum ef,
    GLenum type, const void* p)
{
    RecordFakeGLCall("glTexSubImage3D", target, level, x, y, z, w, h, d, ef, type, p);
}
void APIENTRY FramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    RecordFakeGLCall("glFramebufferTexture2D", target, attachment, textarget, texture, level);
}
void APIENTRY FramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer)
{
    RecordFakeGLCall("glFramebufferTextureLayer", target, attachment, texture, level, layer);
}
void APIENTRY FramebufferTexture(GLenum target, GLenum attachment, GLuint texture, GLint level)
{
    RecordFakeGLCall("glFramebufferTexture", target, attachment, texture, level);
}
void APIENTRY FramebufferTextureMultiview(GLenum target, GLenum attachment, GLuint texture, GLint level, GLint base, GLsizei views)
{
    // Recorded under the full name with its OVR suffix, which is the name a test has to count.
    RecordFakeGLCall("glFramebufferTextureMultiviewOVR", target, attachment, texture, level, base, views);
}
void APIENTRY FramebufferTextureMultisampleMultiview(GLenum target, GLenum attachment, GLuint texture, GLint level, GLsizei samples,
    GLint base, GLsizei views)
{
    // The sample count sits before the base view, so base and views are arguments 5 and 6 here but
    // 4 and 5 in the plain multiview call.
    RecordFakeGLCall("glFramebufferTextureMultisampleMultiviewOVR", target, attachment, texture, level, samples, base, views);
}
void APIENTRY MemoryBarrier(GLbitfield barriers)
{
    RecordFakeGLCall("glMemoryBarrier", barriers);
}
void APIENTRY FramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum rbtarget, GLuint rb)
{
    RecordFakeGLCall("glFramebufferRenderbuffer", target, attachment, rbtarget, rb);
}
// Reads buffers[0] unconditionally, so n must be at least 1. The record has three arguments
// whatever n is: one buffer gives {1, buffer, 0}, and a third buffer would show only in n.
void APIENTRY DrawBuffers(GLsizei n, const GLenum* buffers) { RecordFakeGLCall("glDrawBuffers", n, buffers[0], n > 1 ? buffers[1] : 0u); }
GLint APIENTRY GetUniformLocation(GLuint program, const GLchar*)
{
    RecordFakeGLCall("glGetUniformLocation", program);
    FakeGL* fake = FakeGL::Current();
    // The length of the call log, already including this query, serves as the location: after four
    // recorded calls the query is the fifth and returns 5. Locations are therefore above zero and
    // differ between queries, even for the same name, until ClearCalls starts the count again. The
    // uniform's name is neither used nor recorded.
    return fake != nullptr ? GLint(fake->calls.size()) : 0;
}
void APIENTRY Uniform1i(GLint location, GLint v) { RecordFakeGLCall("glUniform1i", location, v); }
// Only the first vector is recorded, whatever count says, so v must point to at least four floats.
void APIENTRY Uniform4fv(GLint location, GLsizei count, const GLfloat* v) { RecordFakeGLCall("glUniform4fv", location, count, v[0], v[1], v[2], v[3]); }

void APIENTRY GenRenderbuffers(GLsizei n, GLuint* names)
{
    RecordFakeGLCall("glGenRenderbuffers", n);
    FakeGL* fake = FakeGL::Current();
    // Names come from the fake's shared counter, which starts at 1, so 0 stays free to mean no
    // renderbuffer. Asking for two when the counter is 1 hands out 1 and 2 and leaves it at 3.
    for (GLsizei i = 0; i < n; ++i)
        names[i] = fake != nullptr ? fake->nextName++ : 0;
}
// Records the count and the first name only, so n must be at least 1 and later names in a batch do
// not show.
void APIENTRY DeleteRenderbuffers(GLsizei n, const GLuint* names) { RecordFakeGLCall("glDeleteRenderbuffers", n, names[0]); }
void APIENTRY BindRenderbuffer(GLenum target, GLuint name) { RecordFakeGLCall("glBindRenderbuffer", target, name); }
void APIENTRY RenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h) { RecordFakeGLCall("glRenderbufferStorage", target, format, w, h); }
void APIENTRY RenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei w, GLsizei h)
{
    // The sample count comes second, which moves the format from argument 1 to argument 2 compared
    // with glRenderbufferStorage.
    RecordFakeGLCall("glRenderbufferStorageMultisample", target, samples, format, w, h);
}
void APIENTRY ReadBuffer(GLenum buffer) { RecordFakeGLCall("glReadBuffer", buffer); }
void APIENTRY BlitFramebuffer(GLint x0, GLint y0, GLint x1, GLint y1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,
    GLenum filter)
{
    // Arguments 0 to 3 are the source corners, 4 to 7 the destination corners, 8 the mask and 9
    // the filter.
    RecordFakeGLCall("glBlitFramebuffer", x0, y0, x1, y1, dx0, dy0, dx1, dy1, mask, filter);
}

GLenum APIENTRY CheckFramebufferStatus(GLenum target)
{
    RecordFakeGLCall("glCheckFramebufferStatus", target);
    // Reports every framebuffer as complete, whatever was attached, so callers that test the
    // status go on as on a working driver.
    return GL_FRAMEBUFFER_COMPLETE;
}

// Stringizes the GL name for the lookup and erases the function's type. A caller must cast the
// pointer back to the exact signature, calling convention included.
#define FURTHER(name, function) {#name, reinterpret_cast<GLProc>(&function)}
// The target, the count and the first four attachments (0 beyond the count).
void APIENTRY InvalidateFramebuffer(GLenum target, GLsizei count, const GLenum* attachments)
{
    // Copied out because the record would otherwise hold only the array's address. The zero fill
    // keeps the record at six arguments: one attachment gives {target, 1, attachment, 0, 0, 0}.
    GLenum first[4] = {};
    for (GLsizei i = 0; i < count && i < 4; ++i)
        first[i] = attachments[i];
    RecordFakeGLCall("glInvalidateFramebuffer", target, count, first[0], first[1], first[2], first[3]);
}

// Queries answered from the fake's integers by parameter name.
void APIENTRY GetInternalformativ(GLenum target, GLenum format, GLenum pname, GLsizei, GLint* value)
{
    // Target and format are recorded but do not affect the answer: every format gets the same
    // value for a given parameter. One integer is written, 0 when the test has set none.
    RecordFakeGLCall("glGetInternalformativ", target, format, pname);
    FakeGL* fake = FakeGL::Current();
    // The empty iterator only gives both branches one type. It is never compared, since the null
    // check on the fake comes first in the next statement.
    const auto found = fake != nullptr ? fake->integers.find(pname) : std::map<uint32_t, int32_t>::const_iterator();
    *value = fake != nullptr && found != fake->integers.end() ? found->second : 0;
}
void APIENTRY GetTexParameteriv(GLenum target, GLenum pname, GLint* value)
{
    // Reads the same map as glGetInternalformativ, so a value set for a parameter name answers
    // both queries.
    RecordFakeGLCall("glGetTexParameteriv", target, pname);
    FakeGL* fake = FakeGL::Current();
    const auto found = fake != nullptr ? fake->integers.find(pname) : std::map<uint32_t, int32_t>::const_iterator();
    *value = fake != nullptr && found != fake->integers.end() ? found->second : 0;
}
void APIENTRY TexPageCommitment(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLboolean commit)
{
    // Looked up as glTexPageCommitmentARB but recorded without the suffix, so tests count the
    // shorter name. The last argument is 1 for commit and 0 for release.
    RecordFakeGLCall("glTexPageCommitment", target, level, x, y, z, w, h, d, commit);
}

void APIENTRY CopyImageSubData(GLuint sourceName, GLenum sourceTarget, GLint sourceLevel, GLint sourceX, GLint sourceY, GLint sourceZ,
    GLuint destinationName, GLenum destinationTarget, GLint destinationLevel, GLint destinationX, GLint destinationY, GLint destinationZ,
    GLsizei width, GLsizei height, GLsizei depth)
{
    // Arguments 0 to 5 describe the source, 6 to 11 the destination, and 12 to 14 the size.
    RecordFakeGLCall("glCopyImageSubData", sourceName, sourceTarget, sourceLevel, sourceX, sourceY, sourceZ, destinationName,
        destinationTarget, destinationLevel, destinationX, destinationY, destinationZ, width, height, depth);
}

GLboolean APIENTRY IsVertexArray(GLuint name)
{
    // Leaves no record, so these checks do not disturb call counts. Any nonzero name counts as a
    // vertex array, even one never generated, unless the test lists it as lost.
    FakeGL* fake = FakeGL::Current();
    return name != 0 && fake != nullptr && fake->lostVertexArrays.count(name) == 0 ? GL_TRUE : GL_FALSE;
}

// A new entry point must be added here to be found by name. The name in the table is for lookup
// only; the one in the call log is the string its function passes on.
const FakeGLEntryPoint kFurther[] = {FURTHER(glIsVertexArray, IsVertexArray),FURTHER(glGetInternalformativ, GetInternalformativ),
    FURTHER(glGetTexParameteriv, GetTexParameteriv), FURTHER(glTexPageCommitmentARB, TexPageCommitment),FURTHER(glInvalidateFramebuffer, InvalidateFramebuffer),FURTHER(glTexParameterf, TexParameterf), FURTHER(glTexStorage3D, TexStorage3D),
    FURTHER(glTexImage3D, TexImage3D), FURTHER(glTexSubImage3D, TexSubImage3D), FURTHER(glFramebufferTexture2D, FramebufferTexture2D),
    FURTHER(glFramebufferTextureLayer, FramebufferTextureLayer), FURTHER(glFramebufferTexture, FramebufferTexture),
    FURTHER(glMemoryBarrier, MemoryBarrier),
    FURTHER(glFramebufferTextureMultiviewOVR, FramebufferTextureMultiview),
    FURTHER(glFramebufferTextureMultisampleMultiviewOVR, FramebufferTextureMultisampleMultiview), FURTHER(glFramebufferRenderbuffer, FramebufferRenderbuffer),
    FURTHER(glDrawBuffers, DrawBuffers), FURTHER(glGetUniformLocation, GetUniformLocation), FURTHER(glUniform1i, Uniform1i),
    FURTHER(glUniform4fv, Uniform4fv), FURTHER(glCheckFramebufferStatus, CheckFramebufferStatus),
    FURTHER(glGenRenderbuffers, GenRenderbuffers), FURTHER(glDeleteRenderbuffers, DeleteRenderbuffers),
    FURTHER(glBindRenderbuffer, BindRenderbuffer), FURTHER(glRenderbufferStorage, RenderbufferStorage),
    FURTHER(glRenderbufferStorageMultisample, RenderbufferStorageMultisample), FURTHER(glReadBuffer, ReadBuffer),
    FURTHER(glBlitFramebuffer, BlitFramebuffer), FURTHER(glCopyImageSubData, CopyImageSubData)};
#undef FURTHER
}

const FakeGLEntryPoint* GetFurtherFakeGLEntryPoints(size_t& count)
{
    // The count follows the table's own size, so adding an entry needs no change here. The table
    // is static, so the returned pointer stays valid and the caller must not free it.
    count = sizeof(kFurther) / sizeof(kFurther[0]);
    return kFurther;
}

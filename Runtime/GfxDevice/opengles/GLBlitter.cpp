/*
 * Copies a texture rectangle to the current target by drawing one large triangle with a small
 * shader program. The device route needs a successful Prepare with the device first, then BlitRect
 * binds pending targets and calls Draw, which goes through the device's state objects. The call
 * layer route prepares itself and switches the GL capabilities directly, putting them back
 * afterwards. Both share the program, its uniform locations and the two buffers, and a non-zero
 * m_Program means that all of these exist.
 */
#include "Runtime/GfxDevice/opengles/GLBlitter.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
// The shader texts: templates filled with the version line and the defines of the
// context's GLSL flavour (OpenGL ES 2.0's attribute/varying form, or in/out), and for
// the fragment shader the sRGB encoding function and the colour expression.
const char* const kVertexTemplate =
    "%s\n%s\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\nVARYING_OUT vec2 texCoord;\nvoid "
    "main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n    texCoord = vertex.zw * uvOffsetAndScale.zw + "
    "uvOffsetAndScale.xy;\n}\n";
// The four placeholders are, in order, version line, defines, encoding function and colour
// expression; Prepare must pass its arguments in that order.
const char* const kFragmentTemplate =
    "%s\n%s\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n    DECLARE_FRAG_COLOR;\n#endif\nuniform "
    "sampler2D tex;\n%svoid main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = %s;\n}\n";
// DECLARE_FRAG_COLOR is left out because this GLSL form writes the built-in gl_FragColor; the
// template's #ifdef then declares no output.
const char* const kES20Defines = "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n#define "
                                 "FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n";
const char* const kDefines = "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n#define DECLARE_FRAG_COLOR out "
                             "vec4 fragColor\n#define FRAG_COLOR fragColor\n#define SAMPLE_TEXTURE_2D texture\n";
// The encoding for a target that stores what it is given: the colour leaves encoded.
const char* const kLinearToSRGB =
    "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), step(vec3(0.003130), c));\n}\n";

// "#version 150" for desktop contexts, "#version 300 es" for OpenGL ES 3.x, none for
// OpenGL ES 2.0.
const char* VersionLine(int level)
{
    // Tested from the highest level down, so each test needs only a lower bound. With the empty
    // string the shader starts with a blank line, and GLSL ES then assumes version 1.00.
    if (level >= kGLLevelCore32)
        return "#version 150";
    if (level >= kGLLevelES30)
        return "#version 300 es";
    return "";
}

// Colour mode 0 writes opaque colour, 1 copies alpha too.
const char* ColorExpression(int colorMode, bool sRGBOutput)
{
    // Alpha is never encoded, since sRGB applies to the colour channels only.
    if (sRGBOutput)
        return colorMode == 0 ? "vec4(LinearToSRGB(c.rgb), 1.0)" : "vec4(LinearToSRGB(c.rgb), c.a)";
    return colorMode == 0 ? "vec4(c.rgb, 1.0)" : "c";
}

// The driver's text of a failed compile or link, logged as an error.
void LogDriverText(GLFunctionTable& t, bool program, GLuint name, const char* what)
{
    GLint length = 0;
    if (program)
        GL_CALL(t, glGetProgramiv)(name, GL_INFO_LOG_LENGTH, &length);
    else
        GL_CALL(t, glGetShaderiv)(name, GL_INFO_LOG_LENGTH, &length);
    // Zero-filled, and GL is offered one byte less than it holds, so the text is terminated even
    // if the driver writes nothing. Longer logs are cut.
    char text[1024] = {};
    GLsizei written = 0;
    if (program)
        GL_CALL(t, glGetProgramInfoLog)(name, GLsizei(sizeof(text) - 1), &written, text);
    else
        GL_CALL(t, glGetShaderInfoLog)(name, GLsizei(sizeof(text) - 1), &written, text);
    EngineString message(kMemString);
    message = "OpenGL: the blitter's ";
    message += what;
    message += " failed: ";
    message += text;
    LogMessage(message.c_str(), 0, "", 0, 1);
}

// Returns 0 on failure with the shader already deleted and the driver's text logged, so the caller
// has nothing to clean up for it.
GLuint Compile(GLFunctionTable& t, GLenum stage, const char* text, const char* what)
{
    const GLuint shader = GL_CALL(t, glCreateShader)(stage);
    GL_CALL(t, glShaderSource)(shader, 1, &text, nullptr);
    GL_CALL(t, glCompileShader)(shader);
    GLint status = 0;
    GL_CALL(t, glGetShaderiv)(shader, GL_COMPILE_STATUS, &status);
    if (status == 0)
    {
        LogDriverText(t, false, shader, what);
        GL_CALL(t, glDeleteShader)(shader);
        return 0;
    }
    return shader;
}
}

bool GLBlitter::Prepare(GLCallLayer& layer, int colorMode, bool sRGBOutput)
{
    // The first program built is kept whatever the later arguments, so one blitter serves one
    // colour mode and one output encoding until Release.
    if (m_Program != 0)
        return true;
    GLFunctionTable& t = layer.Table();
    const int level = layer.GetLevel();
    const char* version = VersionLine(level);
    const char* defines = level == kGLLevelES20 ? kES20Defines : kDefines;
    const EngineString vertexText = FormatString(kVertexTemplate, version, defines);
    const EngineString fragmentText =
        FormatString(kFragmentTemplate, version, defines, sRGBOutput ? kLinearToSRGB : "", ColorExpression(colorMode, sRGBOutput));
    const GLuint vertex = Compile(t, GL_VERTEX_SHADER, vertexText.c_str(), "vertex shader compile");
    // Not attempted when the vertex shader failed, so one failure logs one error.
    const GLuint fragment = vertex != 0 ? Compile(t, GL_FRAGMENT_SHADER, fragmentText.c_str(), "fragment shader compile") : 0;
    if (vertex == 0 || fragment == 0)
    {
        // Only the vertex shader can be left over here, because a failed Compile deletes its own.
        if (vertex != 0)
            GL_CALL(t, glDeleteShader)(vertex);
        return false;
    }
    const GLuint program = GL_CALL(t, glCreateProgram)();
    GL_CALL(t, glAttachShader)(program, vertex);
    GL_CALL(t, glAttachShader)(program, fragment);
    // Takes effect at link time, so it has to come before glLinkProgram. Location 0 is the one
    // both draw routes feed.
    GL_CALL(t, glBindAttribLocation)(program, 0, "vertex");
    GL_CALL(t, glLinkProgram)(program);
    // The program keeps attached shaders alive, so they are only marked here and go away with it.
    GL_CALL(t, glDeleteShader)(vertex);
    GL_CALL(t, glDeleteShader)(fragment);
    GLint linked = 0;
    GL_CALL(t, glGetProgramiv)(program, GL_LINK_STATUS, &linked);
    if (linked == 0)
    {
        LogDriverText(t, true, program, "program link");
        GL_CALL(t, glDeleteProgram)(program);
        return false;
    }
    // Set only after a successful link: after a failure it stays 0 and the next Prepare tries
    // again.
    m_Program = program;
    m_TextureLocation = GL_CALL(t, glGetUniformLocation)(program, "tex");
    m_UVLocation = GL_CALL(t, glGetUniformLocation)(program, "uvOffsetAndScale");
    // One triangle that covers the viewport: (x, y, u, v) per vertex.
    static const float kVertices[12] = {-1.0f, 3.0f, 0.0f, 2.0f, -1.0f, -1.0f, 0.0f, 0.0f, 3.0f, -1.0f, 2.0f, 0.0f};
    // The corners reach 3 so that the triangle's edges fall outside the viewport. Texture
    // coordinates grow along with them, to 2 at those corners, which makes them run from exactly 0
    // to 1 across the visible part.
    static const uint16_t kIndices[3] = {0, 1, 2};
    m_VertexBuffer = layer.CreateBuffer();
    // Contents go in through the target the context updates buffers with.
    const GLenum target = layer.BindBuffer(m_VertexBuffer, 1);
    GL_CALL(t, glBufferData)(target, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    m_IndexBuffer = layer.CreateBuffer();
    layer.BindIndexBuffer(m_IndexBuffer);
    GL_CALL(t, glBufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    // Leaves no index buffer bound, as both draw routes do when they finish.
    layer.BindIndexBuffer(0);
    return true;
}

bool GLBlitter::Prepare(GfxDeviceGLES& device, int colorMode, bool sRGBOutput)
{
    if (!Prepare(device.GetCallLayer(), colorMode, sRGBOutput))
        return false;
    // Checked apart from m_Program, because the call layer route may have built the program
    // earlier without creating any device states.
    if (m_Depth == nullptr)
    {
        m_Depth = device.CreateDepthState(GfxDepthState{0, 0});
        GfxStencilState stencil = {};
        stencil.readMask = 255;
        stencil.writeMask = 255;
        stencil.front = GfxStencilFaceDesc{8, 0, 0, 0};
        stencil.back = GfxStencilFaceDesc{8, 0, 0, 0};
        m_Stencil = device.CreateStencilState(stencil);
        GfxBlendState blend = {};
        for (GfxBlendTargetDesc& target : blend.renderTarget)
            target = GfxBlendTargetDesc{15, 1, 0, 1, 0, 0, 0, 0};
        m_Blend = device.CreateBlendState(blend);
        GfxRasterState raster = {};
        raster.depthClip = 1;
        m_Raster = device.CreateRasterState(raster);
    }
    return true;
}

// Needs the context that created the objects. Assigning a fresh blitter clears the names and state
// pointers, so a later Prepare builds everything again.
void GLBlitter::Release(GLCallLayer& layer)
{
    if (m_Program != 0)
        GL_CALL(layer.Table(), glDeleteProgram)(m_Program);
    layer.DeleteBuffer(m_VertexBuffer);
    layer.DeleteBuffer(m_IndexBuffer);
    *this = GLBlitter();
}

void GLBlitter::Draw(GfxDeviceGLES& device, TextureID texture, const float uvOffsetAndScale[4])
{
    // Without a successful device Prepare nothing is drawn and no state is touched.
    if (m_Program == 0 || m_Depth == nullptr)
        return;
    GLCallLayer& layer = device.GetCallLayer();
    GLFunctionTable& t = layer.Table();
    layer.UseProgram(m_Program, false);
    // Four floats per vertex, 16 bytes apart, matching the (x, y, u, v) layout of the vertex
    // buffer.
    layer.SetVertexAttribute(0, m_VertexBuffer, 0, 4, 16, 0);
    layer.BindIndexBuffer(m_IndexBuffer);
    if (const GLTextureObject* object = FindGLTexture(texture))
        device.GetTextureUnits().BindTexture(layer, object->name, object->target, 0, 0xFFFFFFFFu);
    GL_CALL(t, glUniform1i)(m_TextureLocation, 0);
    GL_CALL(t, glUniform4fv)(m_UVLocation, 1, uvOffsetAndScale);
    // These four states stay set after the draw; BlitRect puts back only the viewport and the
    // scissor.
    device.SetBlendState(m_Blend);
    device.SetDepthState(m_Depth);
    device.SetStencilState(m_Stencil, 0);
    device.SetRasterState(m_Raster);
    layer.DrawElements(0, 0, 3, 0, 1, 0);
    layer.BindIndexBuffer(0);
}

void GLBlitter::BlitRect(GfxDeviceGLES& device, int sourceWidth, int sourceHeight, TextureID texture, int sourceX, int sourceY, int width,
    int height, const RectInt& destination)
{
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // It draws into the device's targets: they must be bound first.
    device.ApplyPendingTargets();
    // Offset and scale as fractions of the source: x 64 and width 128 in a texture 256 wide give
    // 0.25 and 0.5, so u runs from 0.25 to 0.75.
    const float uv[4] = {float(sourceX) / float(sourceWidth), float(sourceY) / float(sourceHeight), float(width) / float(sourceWidth),
        float(height) / float(sourceHeight)};
    // Read before the calls below overwrite them.
    const RectInt viewport = device.GetViewport();
    const bool scissor = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    device.SetViewport(destination);
    device.DisableScissor();
    Draw(device, texture, uv);
    device.SetViewport(viewport);
    if (scissor)
        device.SetScissorRect(scissorRect);
}

// Rectangles are x, y, width, height, and the source size must not be 0 because the coordinates
// are divided by it. Returns false only when the program cannot be built. The caller has to expect
// a changed viewport, program, vertex attribute 0 and texture binding on unit 0, since those are
// not put back.
bool GLBlitter::BlitRect(GLCallLayer& layer, uint32_t texture, const int source[4], int sourceWidth, int sourceHeight,
    const int destination[4])
{
    if (!Prepare(layer, 1, false))
        return false;
    GLFunctionTable& t = layer.Table();
    // The cached switches must be read before the Disable calls, which would otherwise hide what
    // was on.
    const bool depth = layer.IsEnabledCached(kGLCapDepthTest);
    const bool blend = layer.IsEnabledCached(kGLCapBlend);
    const bool scissor = layer.IsEnabledCached(kGLCapScissorTest);
    const int cull = layer.GetCullMode();
    layer.Disable(kGLCapDepthTest);
    layer.Disable(kGLCapBlend);
    layer.Disable(kGLCapScissorTest);
    layer.SetCullMode(0);
    layer.UseProgram(m_Program, false);
    const float uv[4] = {float(source[0]) / float(sourceWidth), float(source[1]) / float(sourceHeight),
        float(source[2]) / float(sourceWidth), float(source[3]) / float(sourceHeight)};
    // The sampler reads unit 0, so the texture has to be bound with that unit active, as happens
    // next.
    GL_CALL(t, glUniform1i)(m_TextureLocation, 0);
    GL_CALL(t, glUniform4fv)(m_UVLocation, 1, uv);
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(texture, GL_TEXTURE_2D);
    layer.SetVertexAttribute(0, m_VertexBuffer, 0, 4, 16, 0);
    layer.BindIndexBuffer(m_IndexBuffer);
    layer.Viewport(destination[0], destination[1], destination[2], destination[3]);
    layer.DrawElements(0, 0, 3, 0, 1, 0);
    layer.BindIndexBuffer(0);
    // Only what was on is switched on again; the rest is already off.
    if (depth)
        layer.Enable(kGLCapDepthTest);
    if (blend)
        layer.Enable(kGLCapBlend);
    if (scissor)
        layer.Enable(kGLCapScissorTest);
    layer.SetCullMode(cull);
    return true;
}

// GLSL texts into linked GL programs: stage extraction, instancing-size and
// clip-distance scans, per-level patches, compile, attribute binding, link.
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"

#include "Runtime/GfxDevice/GLSLProgramText.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The name has 35 characters, and lengths used further down rest on that: a stage of 34 or fewer
// cannot hold it, and its replacement is padded to 35.
const char kInstancingName[] = "QUARN_RUNTIME_INSTANCING_ARRAY_SIZE";
constexpr size_t kInstancingNameLength = sizeof(kInstancingName) - 1;

struct AttributeName
{
    const char* name;
    int channel;
};
// Rows of one channel stand together and channels rise down the table, which is what makes
// BindGLSLVertexAttributes hand out locations in channel order. Channels run from 0 to 7, matching
// the size of its locations array.
const AttributeName kAttributeNames[18] = {
    {"_glesVertex", 0}, {"in_POSITION0", 0}, {"_glesInternalTessPos", 0}, {"in_INTERNALTESSPOS0", 0},
    {"_glesNormal", 1}, {"in_NORMAL0", 1}, {"_glesColor", 2}, {"in_COLOR0", 2},
    {"_glesMultiTexCoord0", 3}, {"in_TEXCOORD0", 3}, {"_glesMultiTexCoord1", 4}, {"in_TEXCOORD1", 4},
    {"_glesMultiTexCoord2", 5}, {"in_TEXCOORD2", 5}, {"_glesMultiTexCoord3", 6}, {"in_TEXCOORD3", 6},
    {"_glesTANGENT", 7}, {"in_TANGENT0", 7},
};

// A plain substring test, not a parse: a match inside a comment or a longer identifier counts too.
bool SourceContains(const EngineString& text, const char* what)
{
    return text.find(what) != EngineString::npos;
}

// Text of nothing but blanks, tabs and newlines becomes empty, which LinkGLSLStages takes as a
// stage that is not there.
void TrimInPlace(EngineString& text)
{
    const size_t first = text.find_first_not_of(" \n\t");
    if (first == EngineString::npos)
    {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(" \n\t");
    text = text.substr(first, last - first + 1);
}

uint32_t ShaderCaps()
{
    return GetGraphicsCaps().shaderCaps;
}
}

// Pads the number with spaces to the length of the name it replaces, so that a replacement moves
// nothing behind it and the recorded positions stay valid. A size of 128 gives "128" and 32
// spaces, 35 characters in all.
EngineString MakeInstancingSizeText(uint32_t size)
{
    EngineString text = FormatString("%d", int(size));
    while (text.size() < kInstancingNameLength)
        text += " ";
    return text;
}

// Returns the offset of the first character that is neither white space, comment nor preprocessor
// directive, or length when there is none. For "#version 300 es\nfloat x;" the directive takes
// offsets 0 to 14 and the newline 15, so the answer is 16, the "f".
size_t FindGLSLCodeStart(const char* text, size_t length)
{
    size_t i = 0;
    bool inDirective = false;
    while (i < length)
    {
        const char c = text[i];
        if (c == '/' && i + 1 < length && text[i + 1] == '*')
        {
            const char* close = nullptr;
            for (size_t j = i + 2; j + 1 < length; ++j)
            {
                if (text[j] == '*' && text[j + 1] == '/')
                {
                    close = text + j;
                    break;
                }
            }
            // An unclosed comment swallows the rest of the text, so there is no code to find.
            if (close == nullptr)
                return length;
            i = size_t(close - text) + 2;
            // After a comment inside a directive the rest of that line is plain text.
            inDirective = false;
            continue;
        }
        if (inDirective)
        {
            if (c == '\n' || c == '\r')
                inDirective = false;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < length && text[i + 1] == '/')
        {
            while (i < length && text[i] != '\n' && text[i] != '\r')
                ++i;
            continue;
        }
        if (c == '#')
        {
            inDirective = true;
            ++i;
            continue;
        }
        return i;
    }
    return length;
}

// Must run before the program is linked, because GL applies attribute bindings only at the next
// link. A text with in_POSITION0, in_NORMAL0 and in_TEXCOORD0 meets channels 0, 1 and 3, which get
// locations 0, 1 and 2, and the mask becomes 1 + 2 + 8 = 11. On failure channelMask is left
// unwritten.
bool BindGLSLVertexAttributes(GLCallLayer& layer, const EngineString& vertexText, uint32_t program, uint32_t& channelMask)
{
    // One location per channel, in the order the channels are first met, which is
    // channel order: the vertex input feeds the mask's channels to 0, 1, 2 ...
    int locations[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int next = 0;
    uint32_t mask = 0;
    const int limit = GetGLCaps().maxVertexAttributes;
    for (const AttributeName& row : kAttributeNames)
    {
        if (!SourceContains(vertexText, row.name))
            continue;
        // Both spellings of a channel share one location, so a second match binds its name without
        // using up another attribute.
        if (locations[row.channel] < 0)
        {
            if (next >= limit)
            {
                LogMessage(FormatString("Shader uses too many vertex attributes for this platform (max is %i)", limit).c_str(), 0,
                    "", 0, 1);
                return false;
            }
            locations[row.channel] = next++;
        }
        GL_CALL(layer.Table(), glBindAttribLocation)(program, GLuint(locations[row.channel]), row.name);
        mask |= 1u << row.channel;
    }
    channelMask = mask;
    return true;
}

uint32_t CompileGLSLFragmentShader(GLCallLayer& layer, const EngineString& text)
{
    const int level = GetGLCaps().level;
    // GLSL ES gives fragment shaders no default precision for float, so a text that declares
    // neither form gets one here.
    if (level >= 1 && level <= 4 && !SourceContains(text, "precision highp float")
        && !SourceContains(text, "precision mediump float"))
    {
        // The statement goes in behind the leading directives: #version has to stay first, and
        // #extension lines have to come before any ordinary code.
        const size_t start = FindGLSLCodeStart(text.c_str(), text.size());
        EngineString patched(text.c_str(), start);
        patched += GetGLCaps().hasFragmentHighPrecision ? "precision highp float" : "precision mediump float";
        patched += ";\n";
        patched.append(text.c_str() + start, text.size() - start);
        return layer.CreateShader(4, patched.c_str());
    }
    return layer.CreateShader(4, text.c_str());
}

// Compiles the stages that have text, links them and deletes the shader objects whatever the
// outcome. A stage the device lacks is refused before any GL object is made, and program then
// keeps the caller's value.
bool LinkGLSLStages(GLCallLayer& layer, uint32_t& program, const EngineString* stages, uint32_t& channelMask)
{
    const GLCaps& caps = GetGLCaps();
    // Vertex and fragment are copies because a version line may be inserted below. The caller's
    // texts stay unchanged, so positions recorded in them still hold.
    EngineString vertex = stages[kGLSLVertex];
    EngineString fragment = stages[kGLSLFragment];
    const EngineString& geometry = stages[kGLSLGeometry];
    const EngineString& hull = stages[kGLSLHull];
    const EngineString& domain = stages[kGLSLDomain];
    if (caps.level >= 1 && caps.level <= 4)
    {
        if (!vertex.empty() && !SourceContains(vertex, "#version"))
            vertex.insert(0, "#version 100\n");
        if (!fragment.empty() && !SourceContains(fragment, "#version"))
            fragment.insert(0, "#version 100\n");
    }
    if (!geometry.empty() && (ShaderCaps() & 0x1000u) == 0)
        return false;
    if ((!hull.empty() || !domain.empty()) && (ShaderCaps() & 0x20000u) == 0)
        return false;

    uint32_t vs = 0, fs = 0, gs = 0, tcs = 0, tes = 0;
    if (!vertex.empty())
    {
        if (caps.hasVertexTextureUnits == 0 && (SourceContains(vertex, "texture2D") || SourceContains(vertex, "tex2D")))
        {
            LogMessage("GLES20: vprog textures are used, but not supported.\n", 0, "", 0, 1);
        }
        else
        {
            EngineString working = vertex;
            const size_t at = working.find("GL_OES_EGL_image_external");
            // Here the #extension line that names this extension is cut out of the vertex text.
            // The size test keeps size() - 10 below from wrapping around.
            if (caps.hasVertexTextureUnits == 0 && caps.isNVIDIA && at != EngineString::npos && working.size() > 9)
            {
                // Searches backwards from the extension's name for the nearest "#extension". That
                // word has 10 characters, so size() - 10 is the last offset where it still fits.
                size_t from = at < working.size() - 10 ? at : working.size() - 10;
                for (;;)
                {
                    const size_t hash = working.rfind('#', from);
                    if (hash == EngineString::npos)
                        break;
                    if (strncmp(working.c_str() + hash, "#extension", 10) == 0)
                    {
                        const size_t lineEnd = working.find('\n', hash);
                        // The newline stays, so the lines after it keep their numbers in compiler
                        // messages.
                        working.erase(hash, lineEnd == EngineString::npos ? EngineString::npos : lineEnd - hash);
                        break;
                    }
                    // Stops here because hash - 1 would wrap around to the largest size_t and
                    // restart the search from the end.
                    if (hash == 0)
                        break;
                    from = hash - 1;
                }
            }
            vs = layer.CreateShader(0, working.c_str());
        }
    }
    if (!fragment.empty())
        fs = CompileGLSLFragmentShader(layer, fragment);
    if (!geometry.empty())
        gs = layer.CreateShader(3, geometry.c_str());
    // The first argument is CreateShader's own stage number (0 vertex, 1 hull, 2 domain, 3
    // geometry, 4 fragment), not the index into stages, where fragment follows vertex directly.
    if (!hull.empty())
        tcs = layer.CreateShader(1, hull.c_str());
    if (!domain.empty())
        tes = layer.CreateShader(2, domain.c_str());

    // The loop goes on after a failure, so each shader that was made gets its check. A name of 0
    // means the stage has no shader and is skipped.
    bool compiled = true;
    for (uint32_t* shader : {&vs, &fs, &gs, &tcs, &tes})
    {
        if (*shader != 0 && !layer.CheckShaderCompiled(*shader))
            compiled = false;
    }
    if (!compiled)
    {
        for (uint32_t* shader : {&vs, &fs, &gs, &tcs, &tes})
        {
            if (*shader != 0)
                layer.DeleteShader(*shader);
        }
        program = 0;
        return false;
    }
    program = layer.CreateProgram(vs, tcs, tes, gs, fs);
    // More attributes than the platform has would leave channels unbound: the
    // program could never be fed, so the build fails (after the usual clean-up).
    const bool attributesBound = BindGLSLVertexAttributes(layer, vertex, program, channelMask);
    layer.LinkProgram(program);
    // On Adreno the hull shader is passed as 0 and so stays attached. GL keeps a shader that is
    // deleted while attached until its program lets go of it.
    layer.DetachShaders(program, vs, caps.isAdreno ? 0 : tcs, tes, gs, fs);
    bool linked = layer.CheckProgramLinked(program);
    for (uint32_t* shader : {&vs, &fs, &gs, &tcs, &tes})
    {
        if (*shader != 0)
            layer.DeleteShader(*shader);
    }
    if (linked && !attributesBound)
    {
        layer.DeleteProgram(program);
        linked = false;
    }
    return linked;
}

// Splits the combined text into stages, puts in the instancing array size, collects the
// clip-distance mask and links the result as the variant with key 0. The order matters: positions
// are recorded only once the stage texts are joined and trimmed, since either step would shift
// them.
bool BuildGLSLProgram(GLCallLayer& layer, GLGpuProgram& program, const EngineString& text, uint32_t& channelMask)
{
    program.m_BackendKind = kGLSLProgramKind;
    // The order must match the kGLSL stage constants, because a block found under a name here is
    // later read through its constant.
    static const char* const kBlockNames[kGLSLStageCount] = {"VERTEX", "FRAGMENT", "GEOMETRY", "HULL", "DOMAIN"};
    EngineString stages[kGLSLStageCount];
    EngineString rest = text;
    for (int s = 0; s < kGLSLStageCount; ++s)
    {
        // Every block of the stage, in text order: a second block of a stage left in
        // the common text would be put in front of every other stage as well.
        EngineString remainder;
        EngineString block;
        ExtractIfdefBlocks(block, EngineString(kBlockNames[s]), rest, &remainder);
        stages[s] = block;
        rest = remainder;
    }
    for (EngineString& stage : stages)
    {
        // What remains outside the blocks is common to the stages and goes in front of each. A
        // block of two characters or fewer counts as absent and gets no common text; otherwise the
        // common text alone would turn it into a stage.
        if (stage.size() > 2)
        {
            EngineString joined = rest;
            joined += stage;
            stage = joined;
        }
        TrimInPlace(stage);
    }

    bool anyInstancing = false;
    for (int s = 0; s < kGLSLStageCount; ++s)
    {
        const EngineString& stage = stages[s];
        if (stage.size() <= 34)
            continue;
        int matches = 0;
        size_t at = stage.find(kInstancingName);
        while (at != EngineString::npos)
        {
            ++matches;
            anyInstancing = true;
            // The first two occurrences in a stage are left as they are. With four in a stage,
            // only the third and fourth are recorded and replaced.
            if (matches > 2)
                program.m_InstancingPositions[s].push_back(at);
            // Fewer than 36 characters remain from this match on, so the name ends the text and
            // cannot occur again.
            if (at + 36 > stage.size())
                break;
            at = stage.find(kInstancingName, at + 1);
        }
    }
    if (anyInstancing)
    {
        const EngineString replacement = MakeInstancingSizeText(uint32_t(GetGLCaps().instancingArraySize));
        for (int s = 0; s < kGLSLStageCount; ++s)
        {
            // Kept before the replacement: this copy still has the name at the recorded positions,
            // while stages goes on with the number. Nothing is kept when no stage mentions the
            // name.
            program.m_KeptTexts[s] = stages[s];
            for (uint64_t position : program.m_InstancingPositions[s])
                stages[s].replace(size_t(position), kInstancingNameLength, replacement);
        }
    }

    program.m_ClipDistanceMask = 0;
    const EngineString& vertex = stages[kGLSLVertex];
    if (GetGLCaps().hasClipDistance && vertex.size() > 20)
    {
        const char prefix[] = "HLSLcc_ClipDistances_";
        size_t at = vertex.find(prefix);
        while (at != EngineString::npos)
        {
            // The decimal number behind the prefix is itself a bit mask, and the masks of all
            // matches are combined: suffixes 3 and 4 give 7.
            program.m_ClipDistanceMask |= uint32_t(strtol(vertex.c_str() + at + sizeof(prefix) - 1, nullptr, 10));
            // The prefix has 21 characters, so a further match needs at least 42 from here.
            if (at + 42 > vertex.size())
                break;
            at = vertex.find(prefix, at + sizeof(prefix) - 1);
        }
    }

    GLProgramVariant& variant = program.m_Variants.emplace_back();
    variant.key = 0;
    uint32_t linkedName = 0;
    const bool linked = LinkGLSLStages(layer, linkedName, stages, channelMask);
    // Stored even when linking fails, so the variant entry remains in the list; it holds 0 if a
    // stage was refused or did not compile.
    program.m_Variants.back().program = linkedName;
    if (!linked)
        return false;
    for (int s = 0; s < kGLSLStageCount; ++s)
        program.m_HasStage[s] = !stages[s].empty();
    const GLFunctionTable& t = layer.Table();
    // GL answers this query and the geometry one only for a linked program that has the stage,
    // hence their place after the link and behind m_HasStage.
    if (program.m_HasStage[kGLSLHull])
    {
        GLint vertices = 0;
        GL_CALL(t, glGetProgramiv)(linkedName, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        program.m_PatchVertexCount = vertices;
    }
    if (program.m_HasStage[kGLSLGeometry])
    {
        GLint input = 0;
        GL_CALL(t, glGetProgramiv)(linkedName, GL_GEOMETRY_INPUT_TYPE, &input);
        switch (input)
        {
        case GL_POINTS: program.m_GeometryInputTopology = 5; break;
        case GL_LINES: program.m_GeometryInputTopology = 3; break;
        case GL_LINE_STRIP: program.m_GeometryInputTopology = 4; break;
        case GL_TRIANGLES: program.m_GeometryInputTopology = 0; break;
        case GL_TRIANGLE_STRIP: program.m_GeometryInputTopology = 1; break;
        // Adjacency inputs end up here as well. The build reports failure although the program has
        // linked, and its name stays in the variant.
        default:
            LogMessage("GLSL shader program has a geometry shader with unsupported primitive input type", 0, "", 0, 1);
            return false;
        }
    }
    return true;
}

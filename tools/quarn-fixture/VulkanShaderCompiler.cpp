/*
 * Turns the text of a GL program into Vulkan GLSL plus a description of its bindings, compiles
 * both stages to SPIR-V and validates the modules. CompileGLProgramForVulkan runs the path: a
 * lookup by the whole text, StageText to cut out the stages, RewriteStage on the vertex text and
 * then the fragment text, glslang, and the SPIR-V validator. The vertex stage has to be rewritten
 * first, because the fragment stage's inputs take their locations from the outputs recorded there.
 * Results, the compiling switch and the first recorded failure are process-wide and share one
 * mutex, which is not held while a program compiles.
 */
#include "tools/quarn-fixture/VulkanShaderCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>

namespace
{
// The stage bits sit above the binding number in a binding word, so one word says where a resource
// is bound and which stages read it. A sampler at binding 2 read by both stages holds 2 | 1 << 26
// | 1 << 27.
constexpr uint32_t kVertexStageBit = 1u << 26;
constexpr uint32_t kFragmentStageBit = 1u << 27;
// Bindings 0 and 1 belong to the vertex and fragment uniform blocks.
constexpr uint32_t kFirstTextureBinding = 2;

// The attribute names the GL device binds to each vertex channel.
struct AttributeChannel
{
    const char* name;
    uint32_t channel;
};
constexpr AttributeChannel kAttributeChannels[] = {{"in_POSITION0", 0}, {"in_NORMAL0", 1}, {"in_COLOR0", 2}, {"in_TEXCOORD0", 3},
    {"in_TEXCOORD1", 4}, {"in_TEXCOORD2", 5}, {"in_TEXCOORD3", 6}, {"in_TANGENT0", 7}};

// A value of a uniform block: its std140 size and alignment and the description's shape.
struct ValueShape
{
    const char* type;
    uint32_t size;
    uint32_t alignment;
    uint32_t rows;
    bool matrix;
};
// A vec3 takes 12 bytes but aligns to 16, so a float declared after it lands in its last 4 bytes.
// A loose uniform of a non-sampler type missing here fails the rewrite, since its offset could not
// be described.
constexpr ValueShape kValueShapes[] = {{"float", 4, 4, 1, false}, {"vec2", 8, 8, 2, false}, {"vec3", 12, 16, 3, false},
    {"vec4", 16, 16, 4, false}, {"mat4", 64, 16, 4, true}};

// A sampler type's texture dimension (the engine's: 2 2D, 3 3D, 4 cube, 5 2D array, 6 cube
// array) and whether it is multisampled.
struct SamplerShape
{
    const char* type;
    uint32_t dimension;
    bool multisampled;
};
constexpr SamplerShape kSamplerShapes[] = {{"sampler2D", 2, false}, {"sampler2DShadow", 2, false}, {"sampler3D", 3, false},
    {"samplerCube", 4, false}, {"sampler2DArray", 5, false}, {"samplerCubeArray", 6, false}, {"sampler2DMS", 2, true}, {"sampler2DMSArray", 5, true}};

// A matrix output takes one location per column, so the next output has to skip that many. After a
// vec3 at 0, a mat3 covers 1 to 3 and the next output gets 4.
uint32_t VaryingLocations(const std::string& type)
{
    if (type == "mat2")
        return 2;
    if (type == "mat3")
        return 3;
    if (type == "mat4")
        return 4;
    return 1;
}

// What the rewriting of both stages shares: the samplers' bindings and the vertex
// stage's outputs, which the fragment stage's inputs take their locations from.
struct ProgramInterface
{
    // Maps a sampler's name to its index in description->textures. It lasts over both stages, so a
    // name met again in the fragment stage finds the vertex stage's entry and binding.
    std::map<std::string, size_t> textureIndex;
    std::map<std::string, uint32_t> varyingLocations;
    // Not owned; it must be set before RewriteStage runs, which appends to it without a check.
    CompiledVulkanProgram* description = nullptr;
};

// One stage's text with the Vulkan interface: declarations at file scope are read one
// statement at a time (the GL texts declare each on its own); function bodies and
// preprocessor lines are copied through.
bool RewriteStage(const std::string& text, bool fragment, ProgramInterface& shared, std::string& out, std::string& error)
{
    // Matches one declarator per statement. The groups are layout, interpolation, storage,
    // precision, type, name and array suffix; a statement that does not match, such as a constant
    // or a function prototype, is copied through as it is.
    static const std::regex declaration(
        R"(^\s*(layout\s*\([^)]*\)\s*)?((?:(?:flat|smooth|noperspective|centroid)\s+)*)(uniform|in|out)\s+(?:(highp|mediump|lowp)\s+)?(\w+)\s+(\w+)\s*(\[[^\]]*\])?\s*$)");
    static const std::regex blockStart(R"(^\s*(layout\s*\([^)]*\)\s*)?uniform\s+\w+\s*$)");
    const uint32_t stageBit = fragment ? kFragmentStageBit : kVertexStageBit;
    // A placeholder character for the uniform block, whose members and size are known only once
    // the whole stage has been read. It is replaced by the finished block near the end.
    const char* const blockMarker = "\x01";
    std::vector<FixtureBufferValue> values;
    std::string members;
    uint32_t blockSize = 0;
    uint32_t nextOutput = 0;
    out.clear();
    std::string statement;
    int depth = 0;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            const size_t end = text.find('\n', i);
            // Stops one short of the newline, so that the loop's step lands on it and it still
            // marks a line start for a following preprocessor line. Comments have to go before
            // statements are split, as a semicolon or brace inside one would be taken for code.
            i = end == std::string::npos ? text.size() : end - 1;
            continue;
        }
        if (c == '#' && lineStart)
        {
            size_t end = text.find('\n', i);
            end = end == std::string::npos ? text.size() : end;
            const std::string line = text.substr(i, end - i);
            // Text gathered so far goes out before the directive to keep the source order. A
            // declaration split by a directive would therefore not be recognised.
            out += statement;
            statement.clear();
            // The Vulkan device's depth is reversed (1 near, 0 far): a text that places
            // something at a depth plane itself reads QUARN_REVERSED_Z.
            out += line.compare(0, 8, "#version") == 0 ? std::string("#version 450\n#define QUARN_REVERSED_Z 1") : line;
            out += '\n';
            // Leaves i on the newline already written above, so the loop's step passes it and it
            // is not written twice.
            i = end;
            lineStart = true;
            continue;
        }
        lineStart = c == '\n' || (lineStart && (c == ' ' || c == '\t'));
        if (depth > 0)
        {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            out += c;
            continue;
        }
        if (c == '{')
        {
            // Only loose uniforms are gathered into the described block. A block written in the
            // text would have members and offsets that the description does not know.
            if (std::regex_match(statement, blockStart))
            {
                error = "uniform block in a " + std::string(fragment ? "fragment" : "vertex") + " stage";
                return false;
            }
            out += statement;
            out += c;
            statement.clear();
            depth = 1;
            continue;
        }
        if (c != ';')
        {
            statement += c;
            continue;
        }
        std::smatch match;
        if (!std::regex_match(statement, match, declaration))
        {
            out += statement;
            out += ';';
            statement.clear();
            continue;
        }
        // The whitespace before the declaration is written back, so the rewritten text keeps its
        // line breaks there. A match holds a non-space character, so the search finds one.
        const std::string leading = statement.substr(0, statement.find_first_not_of(" \t\r\n"));
        const std::string layout = match[1].str();
        const std::string interpolation = match[2].str();
        const std::string storage = match[3].str();
        const std::string precision = match[4].matched ? match[4].str() + " " : std::string();
        const std::string type = match[5].str();
        const std::string name = match[6].str();
        const bool array = match[7].matched;
        // The match points into the statement, so its parts are copied out above before the text
        // is cleared.
        statement.clear();
        if (array)
        {
            error = "array '" + name + "' in the stage's interface";
            return false;
        }
        out += leading;
        if (storage == "uniform")
        {
            const SamplerShape* sampler = nullptr;
            for (const SamplerShape& shape : kSamplerShapes)
                if (type == shape.type)
                    sampler = &shape;
            if (sampler != nullptr)
            {
                // The index offered is the next free slot; emplace ignores it when the name is
                // already known. The first sampler thus gets binding 2, the second 3, and a
                // repeated name keeps its first binding.
                auto [found, added] = shared.textureIndex.emplace(name, shared.description->textures.size());
                if (added)
                    shared.description->textures.push_back(
                        {name, kFirstTextureBinding + uint32_t(found->second), sampler->dimension, sampler->multisampled});
                FixtureTextureBinding& texture = shared.description->textures[found->second];
                // Adds this stage to the readers without touching the binding number in the low 16
                // bits, which the layout text below reads back.
                texture.bindingWord |= stageBit;
                out += "layout(set = 0, binding = " + std::to_string(texture.bindingWord & 0xFFFFu) + ") uniform " + precision + type + " " +
                    name + ";";
                continue;
            }
            // The second comparison catches prefixed types such as isampler2D and usampler2D.
            // Starting at index 1 is within range because a matched type has at least one
            // character.
            if (type.compare(0, 7, "sampler") == 0 || type.compare(1, 7, "sampler") == 0)
            {
                error = "sampler '" + name + "' of type " + type;
                return false;
            }
            const ValueShape* shape = nullptr;
            for (const ValueShape& candidate : kValueShapes)
                if (type == candidate.type)
                    shape = &candidate;
            if (shape == nullptr)
            {
                error = "uniform '" + name + "' of type " + type;
                return false;
            }
            // The block goes where the first loose value stood, which puts it ahead of the code
            // that reads the later ones.
            if (values.empty())
                out += blockMarker;
            // Rounds the end of the block up to the value's alignment. For float, vec3, float the
            // offsets are 0, then (4 + 15) / 16 * 16 = 16, then 28, and the block ends at 32.
            // These offsets must agree with the std140 layout the compiler gives the members, so
            // the order of values and members must stay the same.
            const uint32_t offset = (blockSize + shape->alignment - 1) / shape->alignment * shape->alignment;
            values.push_back({name, offset, shape->rows, shape->matrix});
            blockSize = offset + shape->size;
            members += "    " + precision + type + " " + name + ";\n";
            continue;
        }
        // Such a declaration is copied without being recorded: a vertex output laid out here does
        // not enter varyingLocations, so a fragment input of the same name needs its own layout
        // too.
        if (!layout.empty())
        {
            // An interface the text lays out itself (the G-buffer's targets).
            out += layout + interpolation + storage + " " + precision + type + " " + name + ";";
            continue;
        }
        uint32_t location = 0;
        if (storage == "in" && !fragment)
        {
            const AttributeChannel* attribute = nullptr;
            for (const AttributeChannel& candidate : kAttributeChannels)
                if (name == candidate.name)
                    attribute = &candidate;
            if (attribute == nullptr)
            {
                error = "vertex input '" + name + "' that no vertex channel feeds";
                return false;
            }
            location = attribute->channel;
            // The location equals the channel, so in_TEXCOORD0 gives {3, 15}.
            shared.description->channels.push_back({attribute->channel, 12 + attribute->channel});
        }
        else if (storage == "out" && !fragment)
        {
            location = nextOutput;
            shared.varyingLocations[name] = location;
            nextOutput += VaryingLocations(type);
        }
        else if (storage == "in")
        {
            // Matching goes by name alone; types are not compared here. The locations come from
            // the earlier vertex pass over the same shared object.
            const auto found = shared.varyingLocations.find(name);
            if (found == shared.varyingLocations.end())
            {
                error = "fragment input '" + name + "' that no vertex output feeds";
                return false;
            }
            location = found->second;
        }
        else
        {
            location = nextOutput;
            nextOutput += 1;
        }
        out += "layout(location = " + std::to_string(location) + ") " + interpolation + storage + " " + precision + type + " " + name + ";";
    }
    // Whatever follows the last semicolon or brace, usually whitespace, is kept.
    out += statement;
    // The window position as GL gives it, rows counted from the bottom: Vulkan counts them
    // as the target holds them, and the device says by a specialisation constant (id
    // 1024) when those run bottom-up (a render texture under the flipped projection, the
    // back buffer drawn bottom-up) and need no turning.
    static const std::regex fragCoord(R"(\bgl_FragCoord\b)");
    std::string afterBlock;
    if (fragment && std::regex_search(out, fragCoord))
    {
        // Done before the helper is put in, as its own reads of gl_FragCoord must stay as they
        // are.
        out = std::regex_replace(out, fragCoord, "quarn_FragCoord()");
        for (const char* name : {"_ScreenParams"})
        {
            bool declared = false;
            for (const FixtureBufferValue& value : values)
                declared = declared || value.name == name;
            if (declared)
                continue;
            // A stage without loose values has no placeholder yet. It goes after the define line,
            // which is 27 characters long with its newline, because #version has to stay ahead of
            // other code; without that line it goes to the start.
            if (values.empty() && out.find(blockMarker) == std::string::npos)
            {
                const size_t version = out.find("#define QUARN_REVERSED_Z 1\n");
                out.insert(version == std::string::npos ? 0 : version + 27, blockMarker);
            }
            // A vec4 aligns to 16: a block ending at 20 gets this value at 32 and then ends at 48.
            const uint32_t offset = (blockSize + 15) / 16 * 16;
            values.push_back({name, offset, 4, false});
            blockSize = offset + 16;
            members += std::string("    vec4 ") + name + ";\n";
        }
        // The helper stands right after the block because it reads _ScreenParams. With the
        // constant left false and _ScreenParams.y at 600, a row centre at 0.5 reads as 599.5.
        afterBlock = "layout(constant_id = 1024) const bool quarn_RowsBottomUp = false;\n"
                     "vec4 quarn_FragCoord()\n{\n"
                     "    return vec4(gl_FragCoord.x, quarn_RowsBottomUp ? gl_FragCoord.y : _ScreenParams.y - gl_FragCoord.y, "
                     "gl_FragCoord.zw);\n}\n";
    }
    // No placeholder means the stage has no uniform values, and then neither a block nor a
    // constant buffer entry is made.
    const size_t marker = out.find(blockMarker);
    if (marker != std::string::npos)
    {
        const char* blockName = fragment ? "PGlobals" : "VGlobals";
        const uint32_t binding = fragment ? 1 : 0;
        out.replace(marker, 1,
            "layout(std140, set = 0, binding = " + std::to_string(binding) + ") uniform " + blockName + "\n{\n" + members + "};\n" +
                afterBlock);
        // The described size is rounded up to a multiple of 16, so a block ending at 20 is given
        // as 32.
        shared.description->constantBuffers.push_back({blockName, (blockSize + 15) / 16 * 16, values, binding | stageBit});
    }
    // Vulkan GLSL lacks the GL names. The word boundaries keep longer identifiers that contain
    // them intact.
    out = std::regex_replace(out, std::regex(R"(\bgl_VertexID\b)"), "gl_VertexIndex");
    out = std::regex_replace(out, std::regex(R"(\bgl_InstanceID\b)"), "gl_InstanceIndex");
    if (!fragment)
    {
        // The text's own main runs first; the device's y-up projection is turned into
        // Vulkan's clip space after it.
        const std::regex main(R"(\bvoid\s+main\s*\(\s*(void)?\s*\))");
        if (!std::regex_search(out, main))
        {
            error = "vertex stage without main";
            return false;
        }
        // Wrapping main, instead of adding a line at its end, turns y even when the text's main
        // returns early.
        out = std::regex_replace(out, main, "void quarn_GLMain()");
        out += "void main()\n{\n    quarn_GLMain();\n    gl_Position.y = -gl_Position.y;\n}\n";
    }
    return true;
}

// The text between a stage's "#ifdef" line and the "#endif" that closes it.
bool StageText(const std::string& glText, const char* stage, std::string& text)
{
    // The stage name must be followed directly by a newline to be found.
    const std::string open = std::string("#ifdef ") + stage + "\n";
    const size_t begin = glText.find(open);
    if (begin == std::string::npos)
        return false;
    const size_t from = begin + open.size();
    // Each stage ends at the "#endif" before the next stage's "#ifdef" or at the last one.
    const size_t next = glText.find("#endif\n#ifdef ", from);
    const size_t end = next != std::string::npos ? next : glText.rfind("#endif");
    // The search from the back can hit an #endif that lies before this stage, which counts as not
    // found.
    if (end == std::string::npos || end < from)
        return false;
    text = glText.substr(from, end - from);
    return true;
}

// glslang needs its process-wide setup before shaders are parsed; the flag lets threads arrive
// together and still run it once.
void InitializeCompiler()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Guards the three variables below. The functions that take it do not call each other while
// holding it, which matters because the mutex is not recursive.
std::mutex s_Mutex;
bool s_Compiling = false;
std::string s_Failure;
// Keyed by the full program text and holding successful results only, so a text that failed is
// tried again on the next call.
std::map<std::string, CompiledVulkanProgram> s_Compiled;
} // namespace

bool RewriteGLProgramForVulkan(const std::string& glText, VulkanStageSources& sources, CompiledVulkanProgram& description,
    std::string& error)
{
    std::string vertex, fragment;
    if (!StageText(glText, "VERTEX", vertex) || !StageText(glText, "FRAGMENT", fragment))
    {
        error = "the program text has no vertex and fragment stages";
        return false;
    }
    // Clears what an earlier use left. After a failure the description may be partly filled and
    // should not be used.
    description = CompiledVulkanProgram{};
    ProgramInterface shared;
    shared.description = &description;
    // The && fixes the order: the vertex stage fills the varying locations and texture slots
    // first, and its failure keeps the fragment stage from running.
    return RewriteStage(vertex, false, shared, sources.vertex, error) && RewriteStage(fragment, true, shared, sources.fragment, error);
}

bool ValidateVulkanModule(const std::vector<uint32_t>& words, std::string& error)
{
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
    // The message is copied before the diagnostic is destroyed below. On success error keeps its
    // former content.
    if (result != SPV_SUCCESS)
        error = std::string("error: ") + (diagnostic != nullptr && diagnostic->error != nullptr ? diagnostic->error : "invalid module");
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return result == SPV_SUCCESS;
}

bool CompileVulkanStages(const VulkanStageSources& sources, std::vector<uint32_t>& vertex, std::vector<uint32_t>& fragment,
    std::string& error)
{
    InitializeCompiler();
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    // Declared before the program, so they are destroyed after it: the program keeps pointers to
    // the shaders added to it.
    glslang::TShader stages[2] = {glslang::TShader(EShLangVertex), glslang::TShader(EShLangFragment)};
    const std::string* texts[2] = {&sources.vertex, &sources.fragment};
    const char* const names[2] = {"vertex", "fragment"};
    glslang::TProgram program;
    for (int i = 0; i < 2; ++i)
    {
        const char* text = texts[i]->c_str();
        const EShLanguage language = i == 0 ? EShLangVertex : EShLangFragment;
        // glslang keeps the pointer and does not copy the text, so both the local pointer and the
        // sources must live until parse returns.
        stages[i].setStrings(&text, 1);
        stages[i].setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
        stages[i].setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        stages[i].setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        if (!stages[i].parse(GetDefaultResources(), 100, false, messages))
        {
            error = std::string(names[i]) + " stage: " + stages[i].getInfoLog();
            return false;
        }
        program.addShader(&stages[i]);
    }
    // Linking sees both stages together, so it can report mismatches between them that parsing one
    // stage cannot.
    if (!program.link(messages))
    {
        error = std::string("link: ") + program.getInfoLog();
        return false;
    }
    std::vector<uint32_t>* outputs[2] = {&vertex, &fragment};
    for (int i = 0; i < 2; ++i)
    {
        std::vector<unsigned int> words;
        glslang::GlslangToSpv(*program.getIntermediate(i == 0 ? EShLangVertex : EShLangFragment), words);
        // The module is stored before it is checked, so on a false return the outputs may hold an
        // invalid module or just one stage.
        outputs[i]->assign(words.begin(), words.end());
        if (!ValidateVulkanModule(*outputs[i], error))
        {
            // Puts the stage's name before the validator's text, giving for instance "fragment
            // stage: error: ...".
            error = std::string(names[i]) + " stage: " + error;
            return false;
        }
    }
    return true;
}

bool CompileGLProgramForVulkan(const std::string& glText, CompiledVulkanProgram& program, std::string& error)
{
    {
        // The lock covers the lookup alone, so a slow compile does not block other threads. Two
        // threads with the same new text may both compile it.
        std::lock_guard<std::mutex> lock(s_Mutex);
        const auto found = s_Compiled.find(glText);
        if (found != s_Compiled.end())
        {
            program = found->second;
            return true;
        }
    }
    VulkanStageSources sources;
    if (!RewriteGLProgramForVulkan(glText, sources, program, error))
        return false;
    if (!CompileVulkanStages(sources, program.vertex, program.fragment, error))
        return false;
    std::lock_guard<std::mutex> lock(s_Mutex);
    // If another thread stored the same text meanwhile, emplace keeps that entry; the caller still
    // gets the program compiled here.
    s_Compiled.emplace(glText, program);
    return true;
}

void SetCompilingVulkanPrograms(bool compiling)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Compiling = compiling;
    // Cleared under the same lock as the switch, so no other thread sees the new state with the
    // old failure.
    s_Failure.clear();
}

bool IsCompilingVulkanPrograms()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Compiling;
}

void RecordVulkanProgramFailure(const std::string& shaderName, const std::string& message)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    // Later failures are dropped, so the message names the one that came first.
    if (s_Failure.empty())
        s_Failure = "shader '" + shaderName + "': " + message;
}

std::string VulkanProgramFailure()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Failure;
}

bool CheckVulkanProgramsOfSet(const std::string& folder, const std::vector<std::string>& written, std::string& message)
{
    // The record covers the time since the switch was last set, not this set alone: after one
    // failure, later sets fail here too until SetCompilingVulkanPrograms is called again. On
    // success message is left as it was.
    const std::string failure = VulkanProgramFailure();
    if (failure.empty())
        return true;
    message = "could not compile the Vulkan program of " + failure;
    std::error_code error;
    // The error code overload keeps a file that is missing or cannot be removed from throwing. Its
    // result is ignored, so the loop goes on to the remaining files.
    for (const std::string& name : written)
        std::filesystem::remove(std::filesystem::path(folder) / name, error);
    return false;
}

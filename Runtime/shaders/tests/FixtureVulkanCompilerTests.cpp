#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/VulkanShaderCompiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kCompiledVertexStageBit = 1u << 26;
constexpr uint32_t kCompiledFragmentStageBit = 1u << 27;

std::string CompiledGLProgram(const std::string& vertex, const std::string& fragment)
{
    return "#ifdef VERTEX\n#version 330\n" + vertex + "#endif\n#ifdef FRAGMENT\n#version 330\n" + fragment + "#endif\n";
}

const char* const kCompiledVertex = "in vec4 in_POSITION0;\n"
                            "in vec4 in_COLOR0;\n"
                            "in vec2 in_TEXCOORD0;\n"
                            "uniform mat4 quarn_ObjectToWorld;\n"
                            "uniform float _Scale;\n"
                            "uniform mat4 quarn_MatrixVP;\n"
                            "out vec4 v_Color;\n"
                            "out vec2 v_UV;\n"
                            "void main()\n"
                            "{\n"
                            "    v_Color = in_COLOR0;\n"
                            "    v_UV = in_TEXCOORD0 * _Scale;\n"
                            "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
                            "}\n";

// The fragment stage reads its inputs in the other order than the vertex stage writes them.
const char* const kCompiledFragment = "in vec2 v_UV;\n"
                              "in vec4 v_Color;\n"
                              "uniform vec3 _Tint;\n"
                              "uniform float _Alpha;\n"
                              "uniform vec4 _Offset;\n"
                              "uniform sampler2D _MainTex;\n"
                              "uniform samplerCube _Sky;\n"
                              "out vec4 fragColor;\n"
                              "void main()\n"
                              "{\n"
                              "    vec4 texel = texture(_MainTex, v_UV) + texture(_Sky, vec3(v_UV, 1.0));\n"
                              "    fragColor = vec4(texel.rgb * _Tint + _Offset.rgb, texel.a * _Alpha) * v_Color;\n"
                              "}\n";

// The compiled program declares the interface the Vulkan device binds from the
// description: vertex channels at their own locations, each stage's values in its
// std140 block at its binding (a float packed after a vec3, a mat4 after a float at
// the next 16 bytes), samplers from binding 2 up.
TEST(FixtureVulkanCompiler, TheDescriptionNamesTheInterfaceTheDeviceBinds)
{
    CompiledVulkanProgram program;
    std::string error;
    ASSERT_TRUE(CompileGLProgramForVulkan(CompiledGLProgram(kCompiledVertex, kCompiledFragment), program, error)) << error;
    EXPECT_FALSE(program.vertex.empty());
    EXPECT_FALSE(program.fragment.empty());
    const std::vector<std::pair<uint32_t, uint32_t>> channels = {{0, 12}, {2, 14}, {3, 15}};
    EXPECT_EQ(channels, program.channels);
    ASSERT_EQ(2u, program.constantBuffers.size());
    struct Expected
    {
        const char* name;
        uint32_t offset;
        uint32_t rows;
        bool matrix;
    };
    const struct
    {
        const char* name;
        uint32_t size;
        uint32_t word;
        std::vector<Expected> values;
    } buffers[2] = {
        {"VGlobals", 144, 0u | kCompiledVertexStageBit, {{"quarn_ObjectToWorld", 0, 4, true}, {"_Scale", 64, 1, false}, {"quarn_MatrixVP", 80, 4, true}}},
        {"PGlobals", 32, 1u | kCompiledFragmentStageBit, {{"_Tint", 0, 3, false}, {"_Alpha", 12, 1, false}, {"_Offset", 16, 4, false}}},
    };
    for (size_t i = 0; i < 2; ++i)
    {
        const FixtureConstantBuffer& buffer = program.constantBuffers[i];
        EXPECT_EQ(buffers[i].name, buffer.name);
        EXPECT_EQ(buffers[i].size, buffer.size) << buffer.name;
        EXPECT_EQ(buffers[i].word, buffer.bindingWord) << buffer.name;
        ASSERT_EQ(buffers[i].values.size(), buffer.values.size()) << buffer.name;
        for (size_t v = 0; v < buffer.values.size(); ++v)
        {
            EXPECT_EQ(buffers[i].values[v].name, buffer.values[v].name);
            EXPECT_EQ(buffers[i].values[v].offset, buffer.values[v].offset) << buffer.values[v].name;
            EXPECT_EQ(buffers[i].values[v].rows, buffer.values[v].rows) << buffer.values[v].name;
            EXPECT_EQ(buffers[i].values[v].matrix, buffer.values[v].matrix) << buffer.values[v].name;
        }
    }
    ASSERT_EQ(2u, program.textures.size());
    EXPECT_EQ("_MainTex", program.textures[0].name);
    EXPECT_EQ(2u | kCompiledFragmentStageBit, program.textures[0].bindingWord);
    EXPECT_EQ(2u, program.textures[0].dimension);
    EXPECT_EQ("_Sky", program.textures[1].name);
    EXPECT_EQ(3u | kCompiledFragmentStageBit, program.textures[1].bindingWord);
    EXPECT_EQ(4u, program.textures[1].dimension);
}

// The rewritten stages: the fragment inputs take the locations of the vertex outputs
// of their names, and the vertex stage turns y around after the text's own main.
TEST(FixtureVulkanCompiler, FragmentInputsMeetTheVertexOutputsOfTheirNames)
{
    VulkanStageSources sources;
    CompiledVulkanProgram description;
    std::string error;
    ASSERT_TRUE(RewriteGLProgramForVulkan(CompiledGLProgram(kCompiledVertex, kCompiledFragment), sources, description, error)) << error;
    EXPECT_NE(std::string::npos, sources.vertex.find("layout(location = 0) out vec4 v_Color;"));
    EXPECT_NE(std::string::npos, sources.vertex.find("layout(location = 1) out vec2 v_UV;"));
    EXPECT_NE(std::string::npos, sources.fragment.find("layout(location = 1) in vec2 v_UV;"));
    EXPECT_NE(std::string::npos, sources.fragment.find("layout(location = 0) in vec4 v_Color;"));
    EXPECT_NE(std::string::npos, sources.vertex.find("gl_Position.y = -gl_Position.y;"));
}

// A fragment stage that reads the window position gets it with the rows counted from
// the bottom as on GL (as the target holds them on Vulkan, turned unless the device's
// constant says they run bottom-up): the screen size joins its block where the text
// lacks it.
TEST(FixtureVulkanCompiler, TheWindowPositionCountsRowsAsOnGL)
{
    const struct
    {
        const char* what;
        const char* fragment;
        std::vector<std::pair<const char*, uint32_t>> values;
    } cases[] = {
        {"no values of its own", "out vec4 fragColor;\nvoid main() { fragColor = vec4(gl_FragCoord.xy, 0.0, 1.0); }\n",
            {{"_ScreenParams", 0}}},
        {"the screen size its own", "uniform float _Fade;\nuniform vec4 _ScreenParams;\nout vec4 fragColor;\n"
                                    "void main() { fragColor = vec4(gl_FragCoord.xy / _ScreenParams.xy, _Fade, 1.0); }\n",
            {{"_Fade", 0}, {"_ScreenParams", 16}}},
    };
    for (const auto& c : cases)
    {
        VulkanStageSources sources;
        CompiledVulkanProgram program;
        std::string error;
        ASSERT_TRUE(CompileGLProgramForVulkan(CompiledGLProgram(kCompiledVertex, c.fragment), program, error)) << c.what << ": " << error;
        ASSERT_TRUE(RewriteGLProgramForVulkan(CompiledGLProgram(kCompiledVertex, c.fragment), sources, program, error)) << c.what;
        EXPECT_NE(std::string::npos, sources.fragment.find("layout(constant_id = 1024) const bool quarn_RowsBottomUp = false;")) << c.what;
        EXPECT_NE(std::string::npos, sources.fragment.find("quarn_RowsBottomUp ? gl_FragCoord.y : _ScreenParams.y - gl_FragCoord.y"))
            << c.what;
        const FixtureConstantBuffer* block = nullptr;
        for (const FixtureConstantBuffer& buffer : program.constantBuffers)
            if (buffer.name == "PGlobals")
                block = &buffer;
        ASSERT_NE(nullptr, block) << c.what;
        ASSERT_EQ(c.values.size(), block->values.size()) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            EXPECT_EQ(c.values[i].first, block->values[i].name) << c.what;
            EXPECT_EQ(c.values[i].second, block->values[i].offset) << c.what;
        }
        EXPECT_EQ(c.values.back().second + 16, block->size) << c.what;
    }
}

// A program that cannot become a Vulkan program fails with the message that says why:
// the compiler's own (with the stage and line), or the rewriting's for an interface it
// cannot describe to the device.
TEST(FixtureVulkanCompiler, AProgramThatDoesNotCompileFailsWithTheCompilersMessage)
{
    const struct
    {
        const char* what;
        std::string text;
        std::vector<const char*> message;
    } cases[] = {
        {"an undeclared name", CompiledGLProgram(kCompiledVertex, "in vec2 v_UV;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(missing, 1.0); }\n"),
            {"fragment stage: ", "ERROR: ", "'missing' : undeclared identifier"}},
        {"a keyword as a name",
            CompiledGLProgram("in vec4 in_POSITION0;\nvoid main() { vec2 flat = in_POSITION0.xy; gl_Position = vec4(flat, 0.0, 1.0); }\n",
                "out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n"),
            {"vertex stage: ", "ERROR: ", "syntax error"}},
        {"an input nothing feeds", CompiledGLProgram(kCompiledVertex, "in vec3 v_Normal;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(v_Normal, 1.0); }\n"),
            {"fragment input 'v_Normal' that no vertex output feeds"}},
        {"an unknown attribute", CompiledGLProgram("in vec4 in_WEIGHTS0;\nvoid main() { gl_Position = in_WEIGHTS0; }\n", kCompiledFragment),
            {"vertex input 'in_WEIGHTS0' that no vertex channel feeds"}},
        {"a uniform block", CompiledGLProgram(kCompiledVertex, "layout(std140) uniform Block { vec4 _Value; };\nout vec4 fragColor;\nvoid main() { fragColor = _Value; }\n"),
            {"uniform block in a fragment stage"}},
        {"a uniform array", CompiledGLProgram(kCompiledVertex, "uniform vec4 _Values[4];\nout vec4 fragColor;\nvoid main() { fragColor = _Values[1]; }\n"),
            {"array '_Values'"}},
        {"no stages", "#version 330\nvoid main() {}\n", {"no vertex and fragment stages"}},
    };
    for (const auto& c : cases)
    {
        CompiledVulkanProgram program;
        std::string error;
        EXPECT_FALSE(CompileGLProgramForVulkan(c.text, program, error)) << c.what;
        for (const char* part : c.message)
            EXPECT_NE(std::string::npos, error.find(part)) << c.what << ": " << error;
    }
}

// The validator's verdict: the compiler's module passes, the same module with its id
// bound cut below the ids it uses fails with the validator's message.
TEST(FixtureVulkanCompiler, AModuleThatFailsValidationFailsWithTheValidatorsMessage)
{
    CompiledVulkanProgram program;
    std::string error;
    ASSERT_TRUE(CompileGLProgramForVulkan(CompiledGLProgram(kCompiledVertex, kCompiledFragment), program, error)) << error;
    EXPECT_TRUE(ValidateVulkanModule(program.fragment, error)) << error;
    std::vector<uint32_t> broken = program.fragment;
    broken[3] = 2;
    error.clear();
    EXPECT_FALSE(ValidateVulkanModule(broken, error));
    EXPECT_EQ(0u, error.find("error: ")) << error;
    EXPECT_GT(error.size(), 7u);
}

// With compiling on (as the tool writing game data has it), every shader the fixture
// writes gets a compiled Vulkan program for its first pass, in place of a written one,
// and no failure is recorded; a failure names its shader and keeps the first message.
TEST(FixtureVulkanCompiler, EveryFixtureShaderHasVulkanProgramsWhileCompiling)
{
    const std::string written = FixtureShaderText(FixtureShaderKind::ForwardLitShadowed, 0, 18);
    ASSERT_FALSE(written.empty());
    SetCompilingVulkanPrograms(true);
    EXPECT_NE(written, FixtureShaderText(FixtureShaderKind::ForwardLitShadowed, 0, 18));
    for (int kind = 0; kind <= int(FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA); ++kind)
    {
        const FixtureShaderKind shader = FixtureShaderKind(kind);
        // Fixture/Broken's only program does not compile on purpose.
        if (shader == FixtureShaderKind::Broken)
            continue;
        EXPECT_FALSE(FixtureShaderText(shader, 0, 18).empty()) << kind;
    }
    EXPECT_EQ("", VulkanProgramFailure());
    RecordVulkanProgramFailure("A", "first");
    RecordVulkanProgramFailure("B", "second");
    EXPECT_EQ("shader 'A': first", VulkanProgramFailure());
    SetCompilingVulkanPrograms(false);
    EXPECT_EQ("", VulkanProgramFailure());
    EXPECT_TRUE(FixtureShaderText(FixtureShaderKind::UIDefault, 0, 18).empty());
    EXPECT_EQ(written, FixtureShaderText(FixtureShaderKind::ForwardLitShadowed, 0, 18));
}
// A set written while a program failed: the tool's check fails with the compiler's
// message and takes the set's files away; without a failure the files stay.
TEST(FixtureVulkanCompiler, ASetWithAFailedProgramIsNotLeftWritten)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quarn-vulkan-set-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Data");
    const std::vector<std::string> written = {"Data/level0", "Data/sharedassets0.assets"};
    for (const bool failing : {false, true})
    {
        for (const std::string& name : written)
            std::ofstream(folder / name) << "data";
        SetCompilingVulkanPrograms(true);
        if (failing)
        {
            CompiledVulkanProgram program;
            std::string error;
            ASSERT_FALSE(CompileGLProgramForVulkan(
                CompiledGLProgram(kCompiledVertex, "out vec4 fragColor;\nvoid main() { fragColor = missing; }\n"), program, error));
            RecordVulkanProgramFailure("Fixture/Failing", error);
        }
        std::string message;
        EXPECT_EQ(!failing, CheckVulkanProgramsOfSet(folder.string(), written, message)) << failing;
        if (failing)
        {
            EXPECT_EQ(0u, message.find("could not compile the Vulkan program of shader 'Fixture/Failing': fragment stage: ")) << message;
            EXPECT_NE(std::string::npos, message.find("'missing' : undeclared identifier")) << message;
        }
        for (const std::string& name : written)
            EXPECT_EQ(!failing, std::filesystem::exists(folder / name)) << name;
    }
    SetCompilingVulkanPrograms(false);
    std::filesystem::remove_all(folder);
}
} // namespace

// The built-in shaders' common pieces: the program headers, the Vulkan slices of
// compiled and written programs and the programs a plan adds.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
void AddSimplePrograms(ShaderPlan& plan, std::string (*text)(uint32_t))
{
    for (FixtureShaderSlice& slice : plan.slices)
    {
        const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
        slice.described.push_back(FixtureProgramText{text(slice.platform), type, {}});
        slice.described.push_back(FixtureProgramText{std::string(), type, {}});
    }
}

// The version line and, for fragment stages on ES, the precision.
std::string Header(uint32_t platform, bool fragment)
{
    if (platform == kCorePlatform)
        return "#version 330\n";
    return fragment ? "#version 300 es\nprecision highp float;\n" : "#version 300 es\n";
}

std::string Program(uint32_t platform, const std::string& vertex, const std::string& fragment)
{
    return "#ifdef VERTEX\n" + Header(platform, false) + vertex + "#endif\n#ifdef FRAGMENT\n" + Header(platform, true) + fragment + "#endif\n";
}

SerializedSubProgram BlobRecord(uint32_t blob)
{
    SerializedSubProgram record;
    record.m_BlobIndex = blob;
    record.m_GpuProgramType = 0;
    return record;
}

// The unlit program for Vulkan: both stages in the vertex program's blob, with the
// constant buffers and the texture its stages bind, and an empty fragment program.
FixtureShaderSlice UnlitVulkanSlice()
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()});
    FixtureProgramText program{std::string(blob.begin(), blob.end()), kVulkanProgramType, {}};
    // Position and the first UV channel to locations 0 and 3.
    program.channels = {{0, 12}, {3, 15}};
    program.constantBuffers = {
        {"VGlobals", 144, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}},
            0u | kVertexStage},
        {"PGlobals", 16, {{"_Color", 0, 4, false}}, 1u | kFragmentStage}};
    program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
    return FixtureShaderSlice{kVulkanPlatform, {}, {program, FixtureProgramText{std::string(), kVulkanProgramType, {}}}};
}

// A Vulkan slice of one program (both stages in the vertex program's blob) with
// its channels, constant buffers and textures, and the empty fragment program.
FixtureShaderSlice VulkanSliceOf(const std::vector<uint32_t>& vertex, const std::vector<uint32_t>& fragment,
    std::vector<std::pair<uint32_t, uint32_t>> channels, std::vector<FixtureConstantBuffer> constantBuffers,
    std::vector<FixtureTextureBinding> textures)
{
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {vertex, fragment});
    FixtureProgramText program{std::string(blob.begin(), blob.end()), kVulkanProgramType, {}};
    program.channels = std::move(channels);
    program.constantBuffers = std::move(constantBuffers);
    program.textures = std::move(textures);
    return FixtureShaderSlice{kVulkanPlatform, {}, {program, FixtureProgramText{std::string(), kVulkanProgramType, {}}}};
}

// The error colour over the transformed position.
FixtureShaderSlice ErrorVulkanSlice()
{
    return VulkanSliceOf(TransformedVulkanVertexStage(false), ErrorVulkanFragmentStage(), {{0, 12}},
        {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | (1u << 26)}}, {});
}

// Text programs at even blob indices, the empty fragment program after each.
void AddProgram(ShaderPlan& plan, const std::vector<std::string>& keywords, std::string (*text)(uint32_t, bool), bool broken)
{
    for (FixtureShaderSlice& slice : plan.slices)
    {
        const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
        slice.described.push_back(FixtureProgramText{text(slice.platform, broken), type, keywords});
        slice.described.push_back(FixtureProgramText{std::string(), type, keywords});
    }
}

// While the tool writing game data compiles them, the Vulkan slice holds the programs
// compiled from the GL core slice's texts, at the same indices and keywords, in place of
// the written stages (which give the same pictures; they stay what the shaders built in
// memory carry, without the compiler). A failure is recorded for the writing to stop on.
// Left out: the programs broken on purpose, and the per-instance variants, whose
// instance array the device sizes per draw in a form the compiled block does not declare.
void AddCompiledVulkanPrograms(ShaderPlan& plan)
{
    if (!IsCompilingVulkanPrograms())
        return;
    const auto slice = [&plan](uint32_t platform) -> FixtureShaderSlice* {
        for (FixtureShaderSlice& candidate : plan.slices)
            if (candidate.platform == platform)
                return &candidate;
        return nullptr;
    };
    if (slice(kCorePlatform) == nullptr)
        return;
    if (slice(kVulkanPlatform) == nullptr)
        plan.slices.push_back(FixtureShaderSlice{kVulkanPlatform, {}, {}});
    const FixtureShaderSlice* core = slice(kCorePlatform);
    FixtureShaderSlice* vulkan = slice(kVulkanPlatform);
    for (FixtureProgramText& program : vulkan->described)
        program = FixtureProgramText{std::string(), kVulkanProgramType, program.keywords};
    while (vulkan->described.size() < core->described.size())
    {
        const FixtureProgramText& gl = core->described[vulkan->described.size()];
        vulkan->described.push_back(FixtureProgramText{std::string(), kVulkanProgramType, gl.keywords});
    }
    for (size_t i = 0; i < core->described.size(); ++i)
    {
        const FixtureProgramText& gl = core->described[i];
        if (gl.code.empty() ||
            std::find(plan.brokenPrograms.begin(), plan.brokenPrograms.end(), i) != plan.brokenPrograms.end() ||
            gl.code.find("QUARN_RUNTIME_INSTANCING_ARRAY_SIZE") != std::string::npos)
            continue;
        CompiledVulkanProgram compiled;
        std::string error;
        if (!CompileGLProgramForVulkan(gl.code, compiled, error))
        {
            RecordVulkanProgramFailure(plan.name, error);
            continue;
        }
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {compiled.vertex, compiled.fragment});
        if (blob.empty())
        {
            RecordVulkanProgramFailure(plan.name, "a stage does not compress");
            continue;
        }
        FixtureProgramText& program = vulkan->described[i];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = std::move(compiled.channels);
        program.constantBuffers = std::move(compiled.constantBuffers);
        program.textures = std::move(compiled.textures);
    }
}

} // namespace builtin_shaders

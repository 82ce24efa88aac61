#pragma once

#include "tools/quarn-fixture/ShaderFixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The Vulkan twins of the GL programs, compiled from the same GLSL text: the text of a
// GL core program ("#ifdef VERTEX" / "#ifdef FRAGMENT" stages) is given the interface the
// Vulkan device binds, compiled to SPIR-V by glslangValidator and each module checked by
// the SPIR-V validator.
//
// The interface the device binds (it reads it from the program's description, not
// from the modules):
//   - vertex inputs: the attribute named for channel c (in_POSITION0 0, in_NORMAL0 1,
//     in_COLOR0 2, in_TEXCOORD0..3 3..6, in_TANGENT0 7) at location c;
//   - the stage's loose uniform values in one std140 block at set 0, binding 0
//     ("VGlobals", vertex) or 1 ("PGlobals", fragment), in declaration order;
//   - each sampler a combined image sampler at set 0 from binding 2 up, one binding for
//     a name both stages sample;
//   - the vertex stage's outputs at locations in declaration order, the fragment
//     stage's inputs at the location of the output of the same name, its outputs from
//     location 0 unless the text lays them out;
//   - gl_FragCoord read with its rows counted from the bottom as on GL (Vulkan counts
//     them from the top, except under a flipped projection): _ScreenParams and
//     _ProjectionParams join the fragment block where the text lacks them;
//   - QUARN_REVERSED_Z defined: the device's depth runs from 1 near to 0 far;
//   - gl_Position's y turned around (the device's projection has y up, Vulkan's clip
//     space down), gl_VertexID and gl_InstanceID read as Vulkan's indices.

// A compiled program: both stages' SPIR-V and what the device's description needs.
struct CompiledVulkanProgram
{
    std::vector<uint32_t> vertex;
    std::vector<uint32_t> fragment;
    // {source channel, 12 + location} for each vertex input.
    std::vector<std::pair<uint32_t, uint32_t>> channels;
    std::vector<FixtureConstantBuffer> constantBuffers;
    std::vector<FixtureTextureBinding> textures;
};

// The two stages' Vulkan GLSL with the interface above, and their description (the
// stage fields left empty). False with the reason for a text outside what the
// rewriting understands (a uniform block, an array or matrix shape the description
// cannot hold, a vertex input no channel names, a fragment input no vertex output
// feeds).
struct VulkanStageSources
{
    std::string vertex;
    std::string fragment;
};
bool RewriteGLProgramForVulkan(const std::string& glText, VulkanStageSources& sources, CompiledVulkanProgram& description,
    std::string& error);

// Compiles the two stages (linked, so that their interface is checked together) and
// validates each module for Vulkan 1.0. False with the compiler's or the validator's
// message.
bool CompileVulkanStages(const VulkanStageSources& sources, std::vector<uint32_t>& vertex, std::vector<uint32_t>& fragment,
    std::string& error);
// The SPIR-V validator's verdict on one module for Vulkan 1.0; false with its message.
bool ValidateVulkanModule(const std::vector<uint32_t>& words, std::string& error);

// A GL core program text rewritten and compiled; the same text is compiled once per
// process. False with the message.
bool CompileGLProgramForVulkan(const std::string& glText, CompiledVulkanProgram& program, std::string& error);

// Whether the stored shaders carry compiled Vulkan programs, in place of the written
// ones (VulkanPrograms.h): off unless the tool writing game data turns it on (the tests
// and fuzzers that build shaders in memory need no compiler). Turning it either way
// starts the failure record over.
void SetCompilingVulkanPrograms(bool compiling);
bool IsCompilingVulkanPrograms();
// The first compile or validation failure since compiling was turned on ("" while
// there is none): "shader 'name': message". The writing of game data stops on it.
void RecordVulkanProgramFailure(const std::string& shaderName, const std::string& message);
std::string VulkanProgramFailure();
// After a set is written into folder: true when no program failed; else false with
// "could not compile the Vulkan program of shader 'name': message", the set's written
// files (names relative to folder) removed, as game data without them would not run.
bool CheckVulkanProgramsOfSet(const std::string& folder, const std::vector<std::string>& written, std::string& message);

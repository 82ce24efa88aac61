#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Vulkan programs for the device tests, compiled at test time from GLSL by Debian's
// glslangValidator (glslang-tools, installed by tools/install-dependencies.sh).

// SPIR-V of one GLSL stage ("vert", "frag", "comp"); empty, with the compiler's output
// in `log`, when it fails.
std::vector<uint32_t> CompileGLSL(const std::string& source, const char* stage, std::string& log);
// Whether the compiler is there (a test skips without it).
bool HasGLSLCompiler();
// A stored program blob of a vertex and a fragment stage: the flags word, five
// {offset, size} stage entries, the compressed stages.
std::vector<uint8_t> VertexFragmentBlob(const std::vector<uint32_t>& vertex, const std::vector<uint32_t>& fragment);

#pragma once

#include "Runtime/shaders/ShaderProgramData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Shader;

// The "shaders" set and the pieces the shader tests use to build stored shaders
// with program slices (the engine's writer stores a shader's slices empty).

// A value a constant buffer holds: its byte offset, and its shape (a matrix of
// rows x 4 or a vector of `rows` components).
struct FixtureBufferValue
{
    std::string name;
    uint32_t offset;
    uint32_t rows;
    bool matrix;
};

// A constant buffer of a program: its name, size, values and binding word.
struct FixtureConstantBuffer
{
    std::string name;
    uint32_t size;
    std::vector<FixtureBufferValue> values;
    uint32_t bindingWord;
};

// A texture a program samples: its name, binding word, dimension and whether its
// sampler is multisampled.
struct FixtureTextureBinding
{
    std::string name;
    uint32_t bindingWord;
    uint32_t dimension;
    bool multisampled = false;
};

// One compiled program of a slice: its code, program type and keywords.
struct FixtureProgramText
{
    std::string code;
    uint32_t programType = 1;
    std::vector<std::string> keywords;
    // Vertex channels read by the program: {source channel, target (12 + attribute
    // location)}; none reads the position only.
    std::vector<std::pair<uint32_t, uint32_t>> channels = {};
    // Constant buffers and textures with their bindings (programs whose device reads
    // them from the description rather than from the compiled code).
    std::vector<FixtureConstantBuffer> constantBuffers = {};
    std::vector<FixtureTextureBinding> textures = {};
};

// One platform's compiled programs: each a GLSL text in a compiled-program
// description (of program type 1 without keywords), or fully described.
struct FixtureShaderSlice
{
    uint32_t platform;
    std::vector<std::string> programs;
    std::vector<FixtureProgramText> described{};
};

// The decoded program data of a slice: the table {n; n x {offset, length}} and the
// descriptions.
std::vector<uint8_t> MakeFixtureProgramData(const std::vector<std::string>& programs);
std::vector<uint8_t> MakeFixtureProgramData(const std::vector<FixtureProgramText>& programs);
// The slices compressed with LZ4 one after another, with the four parallel arrays.
ShaderPackedPrograms PackFixtureSlices(const std::vector<FixtureShaderSlice>& slices);
// A parsed form of one subshader with one pass whose vertex and fragment programs
// use compiled programs 0 and 1; depth clipping on, stencil comparison always and
// both stencil masks 255 set explicitly (the stored defaults are zeros).
void FillFixtureShader(Shader& shader);
// The shader's stored fields with the given packed programs in place of the empty
// ones, in the file's byte order.
std::vector<uint8_t> StoreShaderWithSlices(Shader& shader, const ShaderPackedPrograms& packed, bool bigEndian);
// The two slices of the set: platforms 15 and 18, two programs each.
std::vector<FixtureShaderSlice> FixtureShaderSlices();

// Writes folder/shader.assets: one shader at local id 1 with the set's slices, type
// tree included. Needs the fixture engine started. The written names; empty on a
// failed write.
std::vector<std::string> WriteShaderFixture(const std::string& folder);

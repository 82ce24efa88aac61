/*
 * Writes Vulkan shader stages as SPIR-V words and packs finished stages into program blobs. The
 * earlier stages spell out each instruction through SpirvModuleWriter; the later ones use
 * StageWriter, whose helpers return the ids of their results. With SpirvModuleWriter the order of
 * calls matters: instructions are appended to the current section and Finish joins the sections
 * behind a header, so preamble, entry point, decorations, declarations and body have to be written
 * in that order. MakeVulkanProgramBlob then encodes the modules behind a table of offsets and
 * sizes.
 */
#include "tools/quarn-fixture/VulkanPrograms.h"

#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"
#include "Runtime/utilities/dynamic_array.h"
#include "tools/quarn-fixture/SpirvStageWriter.h"

#include <cstring>

using namespace fixture_spirv;

namespace
{
// Has to run before other instructions are written, because a SPIR-V module opens with its
// capabilities and gives its memory model ahead of the entry point.
void Preamble(SpirvModuleWriter& module)
{
    module.Op(kOpCapability, {kCapabilityShader});
    module.Op(kOpMemoryModel, {kAddressingLogical, kMemoryGLSL450});
}

// The preamble with the GLSL.std.450 instructions imported as the given id.
void PreambleWithGLSL(SpirvModuleWriter& module, uint32_t glsl)
{
    module.Op(kOpCapability, {kCapabilityShader});
    // The import belongs between the capabilities and the memory model, so it cannot be added
    // after a call of Preamble. The same id is later an operand of each OpExtInst.
    module.OpWithString(kOpExtInstImport, {glsl}, "GLSL.std.450");
    module.Op(kOpMemoryModel, {kAddressingLogical, kMemoryGLSL450});
}

// A decoration names its target by id, so this can run before the variable is declared. It has to,
// as decorations come ahead of types and variables in a module.
void Bind(SpirvModuleWriter& module, uint32_t variable, uint32_t set, uint32_t binding)
{
    module.Op(kOpDecorate, {variable, kDecorationDescriptorSet, set});
    module.Op(kOpDecorate, {variable, kDecorationBinding, binding});
}
} // namespace

// The first word holds the instruction's length in its upper 16 bits and the opcode in its lower
// 16. The length counts that word too: a decoration with three operands has length 4, and a return
// without operands has length 1. More than 65534 operands would not fit the field.
void SpirvModuleWriter::Op(uint32_t opcode, std::initializer_list<uint32_t> operands)
{
    std::vector<uint32_t>& words = m_Words[m_Section];
    words.push_back((uint32_t(operands.size() + 1) << 16) | opcode);
    words.insert(words.end(), operands.begin(), operands.end());
}

// Does the same as Op for operand lists whose length is not fixed where the call is written.
void SpirvModuleWriter::OpWords(uint32_t opcode, const std::vector<uint32_t>& operands)
{
    std::vector<uint32_t>& words = m_Words[m_Section];
    words.push_back((uint32_t(operands.size() + 1) << 16) | opcode);
    words.insert(words.end(), operands.begin(), operands.end());
}

// Operands are taken in two groups because the string sits between them: an entry point has its
// model and function id before the name and its interface ids after it.
void SpirvModuleWriter::OpWithString(uint32_t opcode, std::initializer_list<uint32_t> before, const std::string& text,
    std::initializer_list<uint32_t> after)
{
    // The string's bytes little-endian in words, nul-terminated and padded.
    std::vector<uint32_t> packed((text.size() + 4) / 4, 0u);
    // Copying bytes straight into words gives the required order on a little-endian host. The
    // extra word or bytes stay 0 and end the string: "main" takes (4 + 4) / 4 = 2 words, the
    // second all zero, and an empty text still takes one.
    memcpy(packed.data(), text.data(), text.size());
    std::vector<uint32_t>& words = m_Words[m_Section];
    const size_t at = words.size();
    // Holds the place of the first word, which needs a length that is known only after the string
    // has been packed.
    words.push_back(0);
    words.insert(words.end(), before.begin(), before.end());
    words.insert(words.end(), packed.begin(), packed.end());
    words.insert(words.end(), after.begin(), after.end());
    // The length is counted from the placeholder, so it covers the operands on both sides and the
    // padding of the string.
    words[at] = (uint32_t(words.size() - at) << 16) | opcode;
}

std::vector<uint32_t> SpirvModuleWriter::Finish() const
{
    // The header's five words are the magic number, version 1.0, the generator, the id bound and a
    // reserved 0. The bound has to be greater than each id in use, so the next free id serves, and
    // Finish has to come after the last NewId.
    std::vector<uint32_t> module = {0x07230203u, 0x00010000u, 0u, m_NextId, 0u};
    // Sections follow one another by index, so an instruction's place in the module depends on the
    // section that was current when it was written.
    for (const std::vector<uint32_t>& words : m_Words)
        module.insert(module.end(), words.begin(), words.end());
    return module;
}

// Builds the stage by hand, with or without texture coordinates. Each place that touches them
// tests uv: interface, decorations, buffer layout, variables and body. These have to agree, since
// an id listed or decorated without being declared makes the module invalid.
std::vector<uint32_t> TransformedVulkanVertexStage(bool uv)
{
    SpirvModuleWriter m;
    // The ids are taken up front because the entry point and the decorations refer to things
    // declared further down. Without uv two of them stay unused, which SPIR-V allows, as the bound
    // is only an upper limit.
    const uint32_t main = m.NewId(), position = m.NewId(), uvIn = m.NewId(), outUV = m.NewId(), perVertex = m.NewId();
    const uint32_t globals = m.NewId(), globalsType = m.NewId(), perVertexType = m.NewId();
    Preamble(m);
    if (uv)
        m.OpWithString(kOpEntryPoint, {kModelVertex, main}, "main", {position, uvIn, outUV, perVertex});
    else
        m.OpWithString(kOpEntryPoint, {kModelVertex, main}, "main", {position, perVertex});
    m.Op(kOpDecorate, {position, kDecorationLocation, 0});
    if (uv)
    {
        // The mesh's coordinates come in at location 3, as in the lit vertex stage, but leave at
        // location 0, where the unlit fragment stage reads them.
        m.Op(kOpDecorate, {uvIn, kDecorationLocation, 3});
        m.Op(kOpDecorate, {outUV, kDecorationLocation, 0});
    }
    m.Op(kOpMemberDecorate, {perVertexType, 0, kDecorationBuiltIn, kBuiltInPosition});
    m.Op(kOpDecorate, {perVertexType, kDecorationBlock});
    m.Op(kOpDecorate, {globalsType, kDecorationBlock});
    // A uniform block needs its layout spelled out. Columns are 16 bytes apart, so a matrix takes
    // 64 bytes and the two start at 0 and 64.
    for (uint32_t member = 0; member < 2; ++member)
    {
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationColMajor});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationMatrixStride, 16});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationOffset, 64 * member});
    }
    // Follows the two matrices at 2 * 64 = 128. The member exists only in the struct declared with
    // uv, so its decoration depends on uv as well.
    if (uv)
        m.Op(kOpMemberDecorate, {globalsType, 2, kDecorationOffset, 128});
    Bind(m, globals, 0, 0);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), vec2 = m.NewId();
    const uint32_t mat4 = m.NewId(), intType = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeVector, {vec2, floatType, 2});
    m.Op(kOpTypeMatrix, {mat4, vec4, 4});
    m.Op(kOpTypeInt, {intType, 32, 1});
    if (uv)
        m.Op(kOpTypeStruct, {globalsType, mat4, mat4, vec4});
    else
        m.Op(kOpTypeStruct, {globalsType, mat4, mat4});
    m.Op(kOpTypeStruct, {perVertexType, vec4});
    const uint32_t globalsPointer = m.NewId(), inVec4 = m.NewId(), inVec2 = m.NewId(), outVec2 = m.NewId();
    const uint32_t outPerVertex = m.NewId(), outVec4 = m.NewId(), uniformMat4 = m.NewId(), uniformVec4 = m.NewId();
    m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
    m.Op(kOpTypePointer, {inVec4, kStorageInput, vec4});
    m.Op(kOpTypePointer, {inVec2, kStorageInput, vec2});
    m.Op(kOpTypePointer, {outVec2, kStorageOutput, vec2});
    m.Op(kOpTypePointer, {outPerVertex, kStorageOutput, perVertexType});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {uniformMat4, kStorageUniform, mat4});
    m.Op(kOpTypePointer, {uniformVec4, kStorageUniform, vec4});
    // The integer constants serve as member indices: an access chain takes ids of constants and
    // not plain numbers, and an index into a struct has to be a constant.
    const uint32_t zero = m.NewId(), one = m.NewId(), two = m.NewId(), oneF = m.NewId(), minusOneF = m.NewId(), flipY = m.NewId();
    m.Op(kOpConstant, {intType, zero, 0});
    m.Op(kOpConstant, {intType, one, 1});
    m.Op(kOpConstant, {intType, two, 2});
    // OpConstant takes the raw bits of the value, so float constants are passed as bit patterns
    // and not as converted numbers.
    m.Op(kOpConstant, {floatType, oneF, kOne});
    m.Op(kOpConstant, {floatType, minusOneF, kMinusOne});
    m.Op(kOpConstantComposite, {vec4, flipY, oneF, minusOneF, oneF, oneF});
    m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {inVec4, position, kStorageInput});
    if (uv)
    {
        m.Op(kOpVariable, {inVec2, uvIn, kStorageInput});
        m.Op(kOpVariable, {outVec2, outUV, kStorageOutput});
    }
    m.Op(kOpVariable, {outPerVertex, perVertex, kStorageOutput});

    // gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(position.xyz, 1)),
    // its y turned around: the device's projection has y up, Vulkan's clip space down.
    // uv = in_uv * _MainTex_ST.xy + _MainTex_ST.zw.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    const uint32_t p = m.NewId(), x = m.NewId(), y = m.NewId(), z = m.NewId(), point = m.NewId();
    m.Op(kOpLoad, {vec4, p, position});
    m.Op(kOpCompositeExtract, {floatType, x, p, 0});
    m.Op(kOpCompositeExtract, {floatType, y, p, 1});
    m.Op(kOpCompositeExtract, {floatType, z, p, 2});
    // The input's own w is replaced by 1, so the translation of the object matrix applies in full
    // whatever the vertex data holds there.
    m.Op(kOpCompositeConstruct, {vec4, point, x, y, z, oneF});
    uint32_t loaded[3] = {};
    const uint32_t members[3] = {zero, one, two};
    // Loads the buffer's members in order: object matrix, view-projection matrix and, with uv, the
    // scale and offset. Without uv the loop stops at two, as the struct has no third member to
    // point at.
    for (int i = 0; i < (uv ? 3 : 2); ++i)
    {
        const uint32_t pointer = m.NewId();
        loaded[i] = m.NewId();
        m.Op(kOpAccessChain, {i < 2 ? uniformMat4 : uniformVec4, pointer, globals, members[i]});
        m.Op(kOpLoad, {i < 2 ? mat4 : vec4, loaded[i], pointer});
    }
    const uint32_t world = m.NewId(), clip = m.NewId(), flipped = m.NewId(), positionOut = m.NewId();
    m.Op(kOpMatrixTimesVector, {vec4, world, loaded[0], point});
    m.Op(kOpMatrixTimesVector, {vec4, clip, loaded[1], world});
    // Multiplies by (1, -1, 1, 1), so only y changes: a clip position of (0.2, 0.5, 0.3, 1)
    // becomes (0.2, -0.5, 0.3, 1). Doing it after the projection leaves depth and w as the
    // matrices gave them.
    m.Op(kOpFMul, {vec4, flipped, clip, flipY});
    m.Op(kOpAccessChain, {outVec4, positionOut, perVertex, zero});
    m.Op(kOpStore, {positionOut, flipped});
    if (uv)
    {
        const uint32_t uvLoaded = m.NewId(), scale = m.NewId(), offset = m.NewId(), scaled = m.NewId(), moved = m.NewId();
        m.Op(kOpLoad, {vec2, uvLoaded, uvIn});
        // A shuffle always takes two vectors, so the same one is given twice; indices 0 to 3 pick
        // from the first. This takes the scale in xy, the next one the offset in zw.
        m.Op(kOpVectorShuffle, {vec2, scale, loaded[2], loaded[2], 0, 1});
        m.Op(kOpVectorShuffle, {vec2, offset, loaded[2], loaded[2], 2, 3});
        m.Op(kOpFMul, {vec2, scaled, uvLoaded, scale});
        // Coordinates of (0.5, 0.5) with a scale of (2, 2) and an offset of (0.1, 0) come out as
        // (1.1, 1).
        m.Op(kOpFAdd, {vec2, moved, scaled, offset});
        m.Op(kOpStore, {outUV, moved});
    }
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// The unlit shader's vertex stage is the transformed one with coordinates, so a change there
// reaches this shader too.
std::vector<uint32_t> UnlitVulkanVertexStage()
{
    return TransformedVulkanVertexStage(true);
}

// Its input at location 0 has to match the coordinates the vertex stage writes there. The buffer
// sits at binding 1 and the texture at 2, which leaves binding 0 to the vertex stage's buffer.
std::vector<uint32_t> UnlitVulkanFragmentStage()
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), uv = m.NewId(), color = m.NewId(), globals = m.NewId(), globalsType = m.NewId();
    const uint32_t texture = m.NewId();
    Preamble(m);
    m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {uv, color});
    // Vulkan requires this mode on fragment entry points; without it the module is not valid for
    // the API.
    m.Op(kOpExecutionMode, {main, kModeOriginUpperLeft});
    m.Op(kOpDecorate, {uv, kDecorationLocation, 0});
    m.Op(kOpDecorate, {color, kDecorationLocation, 0});
    m.Op(kOpDecorate, {globalsType, kDecorationBlock});
    m.Op(kOpMemberDecorate, {globalsType, 0, kDecorationOffset, 0});
    Bind(m, globals, 0, 1);
    Bind(m, texture, 0, 2);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), vec2 = m.NewId();
    const uint32_t intType = m.NewId(), image = m.NewId(), sampledImage = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeVector, {vec2, floatType, 2});
    m.Op(kOpTypeInt, {intType, 32, 1});
    // The operands after the dimension say: no depth image, not arrayed, one sample per texel,
    // used with a sampler, and no fixed format.
    m.Op(kOpTypeImage, {image, floatType, kDim2D, 0, 0, 0, 1, 0});
    m.Op(kOpTypeSampledImage, {sampledImage, image});
    m.Op(kOpTypeStruct, {globalsType, vec4});
    const uint32_t globalsPointer = m.NewId(), samplerPointer = m.NewId(), inVec2 = m.NewId(), outVec4 = m.NewId();
    const uint32_t uniformVec4 = m.NewId(), zero = m.NewId();
    m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
    // A combined image and sampler lives in the uniform constant storage class and is declared
    // without a block, unlike the buffer above.
    m.Op(kOpTypePointer, {samplerPointer, kStorageUniformConstant, sampledImage});
    m.Op(kOpTypePointer, {inVec2, kStorageInput, vec2});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {uniformVec4, kStorageUniform, vec4});
    m.Op(kOpConstant, {intType, zero, 0});
    m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {samplerPointer, texture, kStorageUniformConstant});
    m.Op(kOpVariable, {inVec2, uv, kStorageInput});
    m.Op(kOpVariable, {outVec4, color, kStorageOutput});

    // color = texture(_MainTex, uv) * _Color.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    const uint32_t sampler = m.NewId(), coordinates = m.NewId(), texel = m.NewId(), tintPointer = m.NewId(), tint = m.NewId();
    const uint32_t result = m.NewId();
    m.Op(kOpLoad, {sampledImage, sampler, texture});
    m.Op(kOpLoad, {vec2, coordinates, uv});
    // The level is chosen from the coordinates' derivatives, which exist in fragment stages; a
    // vertex stage would have to name the level itself.
    m.Op(kOpImageSampleImplicitLod, {vec4, texel, sampler, coordinates});
    m.Op(kOpAccessChain, {uniformVec4, tintPointer, globals, zero});
    m.Op(kOpLoad, {vec4, tint, tintPointer});
    m.Op(kOpFMul, {vec4, result, texel, tint});
    m.Op(kOpStore, {color, result});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Reads no input, buffer or texture, so it does not depend on the vertex stage's outputs and needs
// nothing bound for itself.
std::vector<uint32_t> ErrorVulkanFragmentStage()
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), color = m.NewId();
    Preamble(m);
    m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {color});
    m.Op(kOpExecutionMode, {main, kModeOriginUpperLeft});
    m.Op(kOpDecorate, {color, kDecorationLocation, 0});
    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), outVec4 = m.NewId();
    const uint32_t zeroF = m.NewId(), oneF = m.NewId(), magenta = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    // Zero can be given as a plain 0, because all bits of the float 0 are zero.
    m.Op(kOpConstant, {floatType, zeroF, 0});
    m.Op(kOpConstant, {floatType, oneF, kOne});
    // The whole colour is a constant of the module, so the body is a single store.
    m.Op(kOpConstantComposite, {vec4, magenta, oneF, zeroF, oneF, oneF});
    m.Op(kOpVariable, {outVec4, color, kStorageOutput});
    // color = vec4(1, 0, 1, 1).
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    m.Op(kOpStore, {color, magenta});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Takes positions that are already in clip space, apart from the direction of y, so there is no
// buffer to bind. The colour comes with the vertices and is handed on at location 0.
std::vector<uint32_t> ClearVulkanVertexStage()
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), position = m.NewId(), colorIn = m.NewId(), colorOut = m.NewId(), perVertex = m.NewId();
    const uint32_t perVertexType = m.NewId();
    Preamble(m);
    m.OpWithString(kOpEntryPoint, {kModelVertex, main}, "main", {position, colorIn, colorOut, perVertex});
    m.Op(kOpDecorate, {position, kDecorationLocation, 0});
    m.Op(kOpDecorate, {colorIn, kDecorationLocation, 1});
    m.Op(kOpDecorate, {colorOut, kDecorationLocation, 0});
    m.Op(kOpMemberDecorate, {perVertexType, 0, kDecorationBuiltIn, kBuiltInPosition});
    m.Op(kOpDecorate, {perVertexType, kDecorationBlock});
    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), intType = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeInt, {intType, 32, 1});
    m.Op(kOpTypeStruct, {perVertexType, vec4});
    const uint32_t inVec4 = m.NewId(), outVec4 = m.NewId(), outPerVertex = m.NewId();
    m.Op(kOpTypePointer, {inVec4, kStorageInput, vec4});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {outPerVertex, kStorageOutput, perVertexType});
    const uint32_t zero = m.NewId(), oneF = m.NewId(), minusOneF = m.NewId(), flipY = m.NewId();
    m.Op(kOpConstant, {intType, zero, 0});
    m.Op(kOpConstant, {floatType, oneF, kOne});
    m.Op(kOpConstant, {floatType, minusOneF, kMinusOne});
    m.Op(kOpConstantComposite, {vec4, flipY, oneF, minusOneF, oneF, oneF});
    m.Op(kOpVariable, {inVec4, position, kStorageInput});
    // Position and colour are both vec4 inputs, so one pointer type serves the two variables.
    // SPIR-V forbids declaring the same non-aggregate type twice, so types such as vec4 are
    // declared once and shared.
    m.Op(kOpVariable, {inVec4, colorIn, kStorageInput});
    m.Op(kOpVariable, {outVec4, colorOut, kStorageOutput});
    m.Op(kOpVariable, {outPerVertex, perVertex, kStorageOutput});

    // gl_Position = vec4(position.xyz, 1) with y turned around; the colour passes on.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    const uint32_t p = m.NewId(), x = m.NewId(), y = m.NewId(), z = m.NewId(), point = m.NewId(), flipped = m.NewId();
    const uint32_t positionOut = m.NewId(), color = m.NewId();
    m.Op(kOpLoad, {vec4, p, position});
    m.Op(kOpCompositeExtract, {floatType, x, p, 0});
    m.Op(kOpCompositeExtract, {floatType, y, p, 1});
    m.Op(kOpCompositeExtract, {floatType, z, p, 2});
    m.Op(kOpCompositeConstruct, {vec4, point, x, y, z, oneF});
    // Turns y with the same constant as the transformed stage, so both agree on which way is up: a
    // vertex at y = 1 leaves at -1, the top in Vulkan.
    m.Op(kOpFMul, {vec4, flipped, point, flipY});
    m.Op(kOpAccessChain, {outVec4, positionOut, perVertex, zero});
    m.Op(kOpStore, {positionOut, flipped});
    m.Op(kOpLoad, {vec4, color, colorIn});
    m.Op(kOpStore, {colorOut, color});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Its input location 0 pairs with the colour output of the clear vertex stage. With equal colours
// at all corners the interpolated value is that same colour across the shape.
std::vector<uint32_t> ClearVulkanFragmentStage()
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), colorIn = m.NewId(), color = m.NewId();
    Preamble(m);
    m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {colorIn, color});
    m.Op(kOpExecutionMode, {main, kModeOriginUpperLeft});
    m.Op(kOpDecorate, {colorIn, kDecorationLocation, 0});
    m.Op(kOpDecorate, {color, kDecorationLocation, 0});
    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId();
    const uint32_t inVec4 = m.NewId(), outVec4 = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypePointer, {inVec4, kStorageInput, vec4});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpVariable, {inVec4, colorIn, kStorageInput});
    m.Op(kOpVariable, {outVec4, color, kStorageOutput});
    // color = the interpolated vertex colour.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    const uint32_t value = m.NewId();
    m.Op(kOpLoad, {vec4, value, colorIn});
    m.Op(kOpStore, {color, value});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Feeds the lit fragment stages with normal, world position and coordinates at locations 0 to 2.
// It binds its buffer in set 0 at binding 0, and the order of that buffer's members is what the
// loop in the body relies on.
std::vector<uint32_t> LitVulkanVertexStage()
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), position = m.NewId(), normal = m.NewId(), uvIn = m.NewId(), perVertex = m.NewId();
    const uint32_t normalOut = m.NewId(), worldOut = m.NewId(), uvOut = m.NewId();
    const uint32_t globals = m.NewId(), globalsType = m.NewId(), perVertexType = m.NewId();
    Preamble(m);
    m.OpWithString(kOpEntryPoint, {kModelVertex, main}, "main", {position, normal, uvIn, normalOut, worldOut, uvOut, perVertex});
    // Location 2 is skipped: the inputs are read at 0, 1 and 3, and the vertex layout has to
    // supply them at these numbers.
    m.Op(kOpDecorate, {position, kDecorationLocation, 0});
    m.Op(kOpDecorate, {normal, kDecorationLocation, 1});
    m.Op(kOpDecorate, {uvIn, kDecorationLocation, 3});
    m.Op(kOpDecorate, {normalOut, kDecorationLocation, 0});
    m.Op(kOpDecorate, {worldOut, kDecorationLocation, 1});
    m.Op(kOpDecorate, {uvOut, kDecorationLocation, 2});
    m.Op(kOpMemberDecorate, {perVertexType, 0, kDecorationBuiltIn, kBuiltInPosition});
    m.Op(kOpDecorate, {perVertexType, kDecorationBlock});
    m.Op(kOpDecorate, {globalsType, kDecorationBlock});
    for (uint32_t member = 0; member < 2; ++member)
    {
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationColMajor});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationMatrixStride, 16});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationOffset, 64 * member});
    }
    // Uses the same 144-byte layout as the transformed stage with coordinates: two matrices of 64
    // bytes, then one vec4.
    m.Op(kOpMemberDecorate, {globalsType, 2, kDecorationOffset, 128});
    Bind(m, globals, 0, 0);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), vec3 = m.NewId(), vec2 = m.NewId();
    const uint32_t mat4 = m.NewId(), intType = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeVector, {vec3, floatType, 3});
    m.Op(kOpTypeVector, {vec2, floatType, 2});
    m.Op(kOpTypeMatrix, {mat4, vec4, 4});
    m.Op(kOpTypeInt, {intType, 32, 1});
    m.Op(kOpTypeStruct, {globalsType, mat4, mat4, vec4});
    m.Op(kOpTypeStruct, {perVertexType, vec4});
    const uint32_t globalsPointer = m.NewId(), inVec4 = m.NewId(), inVec3 = m.NewId(), inVec2 = m.NewId(), outVec3 = m.NewId();
    const uint32_t outVec2 = m.NewId(), outPerVertex = m.NewId(), outVec4 = m.NewId(), uniformMat4 = m.NewId(), uniformVec4 = m.NewId();
    m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
    m.Op(kOpTypePointer, {inVec4, kStorageInput, vec4});
    m.Op(kOpTypePointer, {inVec3, kStorageInput, vec3});
    m.Op(kOpTypePointer, {inVec2, kStorageInput, vec2});
    m.Op(kOpTypePointer, {outVec3, kStorageOutput, vec3});
    m.Op(kOpTypePointer, {outVec2, kStorageOutput, vec2});
    m.Op(kOpTypePointer, {outPerVertex, kStorageOutput, perVertexType});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {uniformMat4, kStorageUniform, mat4});
    m.Op(kOpTypePointer, {uniformVec4, kStorageUniform, vec4});
    const uint32_t zero = m.NewId(), one = m.NewId(), two = m.NewId(), zeroF = m.NewId(), oneF = m.NewId(), minusOneF = m.NewId();
    const uint32_t flipY = m.NewId();
    m.Op(kOpConstant, {intType, zero, 0});
    m.Op(kOpConstant, {intType, one, 1});
    m.Op(kOpConstant, {intType, two, 2});
    m.Op(kOpConstant, {floatType, zeroF, 0});
    m.Op(kOpConstant, {floatType, oneF, kOne});
    m.Op(kOpConstant, {floatType, minusOneF, kMinusOne});
    m.Op(kOpConstantComposite, {vec4, flipY, oneF, minusOneF, oneF, oneF});
    m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {inVec4, position, kStorageInput});
    m.Op(kOpVariable, {inVec3, normal, kStorageInput});
    m.Op(kOpVariable, {inVec2, uvIn, kStorageInput});
    m.Op(kOpVariable, {outVec3, normalOut, kStorageOutput});
    m.Op(kOpVariable, {outVec3, worldOut, kStorageOutput});
    m.Op(kOpVariable, {outVec2, uvOut, kStorageOutput});
    m.Op(kOpVariable, {outPerVertex, perVertex, kStorageOutput});

    // world = quarn_ObjectToWorld * vec4(position.xyz, 1); v_WorldPosition = world.xyz;
    // v_Normal = mat3(quarn_ObjectToWorld) * normal (the matrix on vec4(normal, 0));
    // v_UV = uv * _MainTex_ST.xy + _MainTex_ST.zw; gl_Position = quarn_MatrixVP * world,
    // y turned around.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    uint32_t loaded[3];
    const uint32_t members[3] = {zero, one, two};
    // All three members are loaded before they are used; the matrices at 0 and 1 and the vec4 at 2
    // need different pointer and value types, hence the tests on i.
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t pointer = m.NewId();
        loaded[i] = m.NewId();
        m.Op(kOpAccessChain, {i < 2 ? uniformMat4 : uniformVec4, pointer, globals, members[i]});
        m.Op(kOpLoad, {i < 2 ? mat4 : vec4, loaded[i], pointer});
    }
    const uint32_t p = m.NewId(), x = m.NewId(), y = m.NewId(), z = m.NewId(), point = m.NewId(), world = m.NewId(), worldXYZ = m.NewId();
    m.Op(kOpLoad, {vec4, p, position});
    m.Op(kOpCompositeExtract, {floatType, x, p, 0});
    m.Op(kOpCompositeExtract, {floatType, y, p, 1});
    m.Op(kOpCompositeExtract, {floatType, z, p, 2});
    m.Op(kOpCompositeConstruct, {vec4, point, x, y, z, oneF});
    m.Op(kOpMatrixTimesVector, {vec4, world, loaded[0], point});
    m.Op(kOpVectorShuffle, {vec3, worldXYZ, world, world, 0, 1, 2});
    // The world position goes out before the projection, since the fragment stage works out the
    // direction to the light from it.
    m.Op(kOpStore, {worldOut, worldXYZ});
    const uint32_t n = m.NewId(), nx = m.NewId(), ny = m.NewId(), nz = m.NewId(), direction = m.NewId(), turned = m.NewId(), turnedXYZ = m.NewId();
    m.Op(kOpLoad, {vec3, n, normal});
    m.Op(kOpCompositeExtract, {floatType, nx, n, 0});
    m.Op(kOpCompositeExtract, {floatType, ny, n, 1});
    m.Op(kOpCompositeExtract, {floatType, nz, n, 2});
    // With w = 0 the matrix's translation drops out, as a direction must not move with the object.
    // An object shifted by (5, 0, 0) keeps a normal of (0, 1, 0).
    m.Op(kOpCompositeConstruct, {vec4, direction, nx, ny, nz, zeroF});
    m.Op(kOpMatrixTimesVector, {vec4, turned, loaded[0], direction});
    m.Op(kOpVectorShuffle, {vec3, turnedXYZ, turned, turned, 0, 1, 2});
    // The result is stored without normalizing. Scaling in the matrix and interpolation both
    // change its length, so the fragment stages normalize it.
    m.Op(kOpStore, {normalOut, turnedXYZ});
    const uint32_t uvLoaded = m.NewId(), scale = m.NewId(), offset = m.NewId(), scaled = m.NewId(), moved = m.NewId();
    m.Op(kOpLoad, {vec2, uvLoaded, uvIn});
    m.Op(kOpVectorShuffle, {vec2, scale, loaded[2], loaded[2], 0, 1});
    m.Op(kOpVectorShuffle, {vec2, offset, loaded[2], loaded[2], 2, 3});
    m.Op(kOpFMul, {vec2, scaled, uvLoaded, scale});
    m.Op(kOpFAdd, {vec2, moved, scaled, offset});
    m.Op(kOpStore, {uvOut, moved});
    const uint32_t clip = m.NewId(), flipped = m.NewId(), positionOut = m.NewId();
    // Starts from the same world position that went out above, so the lighting and the drawn
    // position agree.
    m.Op(kOpMatrixTimesVector, {vec4, clip, loaded[1], world});
    m.Op(kOpFMul, {vec4, flipped, clip, flipY});
    m.Op(kOpAccessChain, {outVec4, positionOut, perVertex, zero});
    m.Op(kOpStore, {positionOut, flipped});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Builds the base pass or, with add, the pass for one more light. The two have different buffer
// layouts and a different second half: the base adds ambient light and keeps the surface's alpha,
// the other fades the light by distance and writes an alpha of 0.
std::vector<uint32_t> LitVulkanFragmentStage(bool add)
{
    SpirvModuleWriter m;
    const uint32_t glsl = m.NewId(), main = m.NewId(), normalIn = m.NewId(), worldIn = m.NewId(), uvIn = m.NewId(), color = m.NewId();
    const uint32_t globals = m.NewId(), globalsType = m.NewId(), texture = m.NewId(), lightTexture = m.NewId();
    PreambleWithGLSL(m, glsl);
    m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {normalIn, worldIn, uvIn, color});
    m.Op(kOpExecutionMode, {main, kModeOriginUpperLeft});
    m.Op(kOpDecorate, {normalIn, kDecorationLocation, 0});
    m.Op(kOpDecorate, {worldIn, kDecorationLocation, 1});
    m.Op(kOpDecorate, {uvIn, kDecorationLocation, 2});
    m.Op(kOpDecorate, {color, kDecorationLocation, 0});
    m.Op(kOpDecorate, {globalsType, kDecorationBlock});
    // Base: _Color 0, glstate_lightmodel_ambient 16, _WorldSpaceLightPos0 32,
    // _LightColor0 48. Add: _Color 0, _WorldSpaceLightPos0 16, _LightColor0 32,
    // quarn_WorldToLight 48.
    for (uint32_t member = 0; member < 4; ++member)
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationOffset, 16 * member});
    // In the add layout the fourth member is a matrix, so it needs a stride and an order. It
    // starts at 48 like the vec4 it replaces, but runs to 112.
    if (add)
    {
        m.Op(kOpMemberDecorate, {globalsType, 3, kDecorationColMajor});
        m.Op(kOpMemberDecorate, {globalsType, 3, kDecorationMatrixStride, 16});
    }
    Bind(m, globals, 0, 1);
    Bind(m, texture, 0, 2);
    if (add)
        Bind(m, lightTexture, 0, 3);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), vec3 = m.NewId(), vec2 = m.NewId();
    const uint32_t mat4 = m.NewId(), intType = m.NewId(), boolType = m.NewId(), image = m.NewId(), sampledImage = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeVector, {vec3, floatType, 3});
    m.Op(kOpTypeVector, {vec2, floatType, 2});
    m.Op(kOpTypeMatrix, {mat4, vec4, 4});
    m.Op(kOpTypeInt, {intType, 32, 1});
    m.Op(kOpTypeBool, {boolType});
    m.Op(kOpTypeImage, {image, floatType, kDim2D, 0, 0, 0, 1, 0});
    m.Op(kOpTypeSampledImage, {sampledImage, image});
    // The struct has to agree with the decorations written above: same four members, with a matrix
    // last for add.
    if (add)
        m.Op(kOpTypeStruct, {globalsType, vec4, vec4, vec4, mat4});
    else
        m.Op(kOpTypeStruct, {globalsType, vec4, vec4, vec4, vec4});
    const uint32_t globalsPointer = m.NewId(), samplerPointer = m.NewId(), inVec3 = m.NewId(), inVec2 = m.NewId(), outVec4 = m.NewId();
    const uint32_t uniformVec4 = m.NewId(), uniformMat4 = m.NewId();
    m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
    m.Op(kOpTypePointer, {samplerPointer, kStorageUniformConstant, sampledImage});
    m.Op(kOpTypePointer, {inVec3, kStorageInput, vec3});
    m.Op(kOpTypePointer, {inVec2, kStorageInput, vec2});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {uniformVec4, kStorageUniform, vec4});
    m.Op(kOpTypePointer, {uniformMat4, kStorageUniform, mat4});
    // Ids are taken in one loop and the constants written in the next, so members[i] stands for
    // the index i in the access chains.
    uint32_t members[4];
    for (uint32_t i = 0; i < 4; ++i)
        members[i] = m.NewId();
    for (uint32_t i = 0; i < 4; ++i)
        m.Op(kOpConstant, {intType, members[i], i});
    const uint32_t zeroF = m.NewId(), oneF = m.NewId();
    m.Op(kOpConstant, {floatType, zeroF, 0});
    m.Op(kOpConstant, {floatType, oneF, kOne});
    m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {samplerPointer, texture, kStorageUniformConstant});
    // The attenuation texture is declared for add alone, matching its binding above, so the base
    // pass needs nothing bound at binding 3.
    if (add)
        m.Op(kOpVariable, {samplerPointer, lightTexture, kStorageUniformConstant});
    m.Op(kOpVariable, {inVec3, normalIn, kStorageInput});
    m.Op(kOpVariable, {inVec3, worldIn, kStorageInput});
    m.Op(kOpVariable, {inVec2, uvIn, kStorageInput});
    m.Op(kOpVariable, {outVec4, color, kStorageOutput});

    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    // Writes an access chain and a load at the point of the call and returns the loaded value's
    // id. It may be called only after the function's label, as these instructions belong in a
    // block, and type has to be what pointerType points to.
    const auto member = [&](uint32_t index, uint32_t type, uint32_t pointerType) {
        const uint32_t pointer = m.NewId(), value = m.NewId();
        m.Op(kOpAccessChain, {pointerType, pointer, globals, members[index]});
        m.Op(kOpLoad, {type, value, pointer});
        return value;
    };
    const uint32_t tint = member(0, vec4, uniformVec4);
    // The add layout has no ambient member. The 0 is no valid id and stands for none; the branch
    // that uses it is built only without add.
    const uint32_t ambient = add ? 0 : member(1, vec4, uniformVec4);
    // Without the ambient member the light's members move up by one: its position is member 1 with
    // add and member 2 otherwise.
    const uint32_t lightPosition = member(add ? 1 : 2, vec4, uniformVec4);
    const uint32_t lightColor = member(add ? 2 : 3, vec4, uniformVec4);
    // n = normalize(v_Normal); l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w).
    const uint32_t normalLoaded = m.NewId(), n = m.NewId(), world = m.NewId(), lightW = m.NewId(), lightXYZ = m.NewId();
    const uint32_t worldScaled = m.NewId(), toLight = m.NewId(), l = m.NewId();
    m.Op(kOpLoad, {vec3, normalLoaded, normalIn});
    m.Op(kOpExtInst, {vec3, n, glsl, kGLSLNormalize, normalLoaded});
    m.Op(kOpLoad, {vec3, world, worldIn});
    m.Op(kOpCompositeExtract, {floatType, lightW, lightPosition, 3});
    m.Op(kOpVectorShuffle, {vec3, lightXYZ, lightPosition, lightPosition, 0, 1, 2});
    // w switches between two kinds of light. At w = 0 the world position drops out and xyz is the
    // direction itself. At w = 1 the result is the way to the light: a light at (0, 5, 0) and a
    // point at (0, 2, 0) give (0, 3, 0).
    m.Op(kOpVectorTimesScalar, {vec3, worldScaled, world, lightW});
    m.Op(kOpFSub, {vec3, toLight, lightXYZ, worldScaled});
    m.Op(kOpExtInst, {vec3, l, glsl, kGLSLNormalize, toLight});
    // albedo = texture(_MainTex, v_UV) * _Color; d = max(0, dot(n, l)).
    const uint32_t sampler = m.NewId(), uv = m.NewId(), texel = m.NewId(), albedo = m.NewId(), cosine = m.NewId(), d = m.NewId();
    m.Op(kOpLoad, {sampledImage, sampler, texture});
    m.Op(kOpLoad, {vec2, uv, uvIn});
    m.Op(kOpImageSampleImplicitLod, {vec4, texel, sampler, uv});
    m.Op(kOpFMul, {vec4, albedo, texel, tint});
    m.Op(kOpDot, {floatType, cosine, n, l});
    // A surface turned away from the light has a negative cosine; without the maximum it would
    // take light away.
    m.Op(kOpExtInst, {floatType, d, glsl, kGLSLFMax, zeroF, cosine});
    // rgb and alpha are reserved here and defined in the branch below that gets built. Each id
    // must be defined exactly once, so both branches have to set both of them.
    const uint32_t albedoRGB = m.NewId(), lightRGB = m.NewId(), rgb = m.NewId(), alpha = m.NewId(), result = m.NewId();
    m.Op(kOpVectorShuffle, {vec3, albedoRGB, albedo, albedo, 0, 1, 2});
    m.Op(kOpVectorShuffle, {vec3, lightRGB, lightColor, lightColor, 0, 1, 2});
    if (!add)
    {
        // fragColor = vec4(albedo.rgb * (ambient.rgb + d * _LightColor0.rgb), albedo.a).
        const uint32_t ambientRGB = m.NewId(), direct = m.NewId(), light = m.NewId();
        m.Op(kOpVectorShuffle, {vec3, ambientRGB, ambient, ambient, 0, 1, 2});
        m.Op(kOpVectorTimesScalar, {vec3, direct, lightRGB, d});
        m.Op(kOpFAdd, {vec3, light, ambientRGB, direct});
        // Ambient and direct light are added before the surface colour multiplies them, so the
        // texture and tint apply to both.
        m.Op(kOpFMul, {vec3, rgb, albedoRGB, light});
        m.Op(kOpCompositeExtract, {floatType, alpha, albedo, 3});
    }
    else
    {
        // A point light (w > 0) fades by the attenuation texture's alpha at the squared
        // distance in the light's space; fragColor = vec4(albedo.rgb * d *
        // _LightColor0.rgb * attenuation, 0).
        const uint32_t worldToLight = member(3, mat4, uniformMat4);
        const uint32_t wx = m.NewId(), wy = m.NewId(), wz = m.NewId(), point = m.NewId(), lightSpace = m.NewId(), coord = m.NewId();
        const uint32_t range = m.NewId(), lookup = m.NewId(), lightSampler = m.NewId(), fade = m.NewId(), fadeAlpha = m.NewId();
        const uint32_t isPoint = m.NewId(), attenuation = m.NewId(), lit = m.NewId(), tinted = m.NewId();
        m.Op(kOpCompositeExtract, {floatType, wx, world, 0});
        m.Op(kOpCompositeExtract, {floatType, wy, world, 1});
        m.Op(kOpCompositeExtract, {floatType, wz, world, 2});
        m.Op(kOpCompositeConstruct, {vec4, point, wx, wy, wz, oneF});
        m.Op(kOpMatrixTimesVector, {vec4, lightSpace, worldToLight, point});
        m.Op(kOpVectorShuffle, {vec3, coord, lightSpace, lightSpace, 0, 1, 2});
        // The light's matrix is taken to scale its range to 1, so the dot product is the squared
        // distance in those units: a point at (0.5, 0, 0) looks up 0.25. Using the square saves a
        // root.
        m.Op(kOpDot, {floatType, range, coord, coord});
        m.Op(kOpCompositeConstruct, {vec2, lookup, range, range});
        m.Op(kOpLoad, {sampledImage, lightSampler, lightTexture});
        // The same value is used for both coordinates, so the texture is read along its diagonal.
        m.Op(kOpImageSampleImplicitLod, {vec4, fade, lightSampler, lookup});
        m.Op(kOpCompositeExtract, {floatType, fadeAlpha, fade, 3});
        m.Op(kOpFOrdGreaterThan, {boolType, isPoint, lightW, zeroF});
        // The texture is sampled for a directional light too, but the select then puts 1 in place
        // of its alpha, so the light does not fade.
        m.Op(kOpSelect, {floatType, attenuation, isPoint, fadeAlpha, oneF});
        m.Op(kOpVectorTimesScalar, {vec3, lit, albedoRGB, d});
        m.Op(kOpFMul, {vec3, tinted, lit, lightRGB});
        m.Op(kOpVectorTimesScalar, {vec3, rgb, tinted, attenuation});
        // Gives the reserved alpha id its one definition. An alpha of 0 leaves the target's alpha
        // alone when the pass is blended additively.
        m.Op(kOpCopyObject, {floatType, alpha, zeroF});
    }
    const uint32_t r = m.NewId(), g = m.NewId(), b = m.NewId();
    m.Op(kOpCompositeExtract, {floatType, r, rgb, 0});
    m.Op(kOpCompositeExtract, {floatType, g, rgb, 1});
    m.Op(kOpCompositeExtract, {floatType, b, rgb, 2});
    // Joins the colour and the alpha of either branch, so both share the store and the end of the
    // function.
    m.Op(kOpCompositeConstruct, {vec4, result, r, g, b, alpha});
    m.Op(kOpStore, {color, result});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

namespace
{
// The shadow map coordinate of a world position: the cascade whose split range holds
// the view depth, from the four world-to-shadow matrices and the split vectors.
// Beyond the last cascade the coordinate is zero but for its depth, 1: the nearest
// of reversed depth, which every map texel lets through.
uint32_t CascadeShadowCoord(StageWriter& w, uint32_t world, uint32_t viewDepth, const uint32_t matrices[4], uint32_t splitsNear,
    uint32_t splitsFar)
{
    // The depth is repeated four times so that one comparison tests it against all four cascades.
    const uint32_t depth = w.Op(kOpCompositeConstruct, w.v4, {viewDepth, viewDepth, viewDepth, viewDepth});
    const uint32_t one = w.Vec4(1, 1, 1, 1), zero = w.Vec4(0, 0, 0, 0);
    // Each range takes in its near end and leaves out its far end, so a depth on a border belongs
    // to one cascade. With ends at 0, 10, 30, 60 and 100, a depth of 20 gives (1, 1, 0, 0) here,
    // (0, 1, 1, 1) below, and weights of (0, 1, 0, 0).
    const uint32_t beyondNear = w.Op(kOpSelect, w.v4, {w.Op(kOpFOrdGreaterThanEqual, w.bv4, {depth, splitsNear}), one, zero});
    const uint32_t beforeFar = w.Op(kOpSelect, w.v4, {w.Op(kOpFOrdLessThan, w.bv4, {depth, splitsFar}), one, zero});
    const uint32_t weights = w.Op(kOpFMul, w.v4, {beyondNear, beforeFar});
    uint32_t sum = 0;
    // All four matrices are applied and the weights clear the unwanted results, so the emitted
    // code needs no branch. At most one weight should be 1; overlapping ranges would add two
    // coordinates together.
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint32_t term =
            w.Op(kOpVectorTimesScalar, w.v4, {w.Op(kOpMatrixTimesVector, w.v4, {matrices[i], world}), w.Component(weights, i)});
        // The first term starts the sum, since the initial 0 is no valid id and cannot be an
        // operand.
        sum = i == 0 ? term : w.Op(kOpFAdd, w.v4, {sum, term});
    }
    // Is 0 when a cascade was found and 1 when none was, because the dot product with ones counts
    // the weights that are set.
    const uint32_t outside = w.Op(kOpFSub, w.f, {w.Float(1), w.Op(kOpDot, w.f, {weights, one})});
    // Replaces z of the summed coordinate. Inside a cascade it adds 0; at a depth of 150 past a
    // last end of 100, the sum is zero and the result is (0, 0, 1).
    return w.Op(kOpCompositeInsert, w.v3, {w.Op(kOpFAdd, w.f, {w.Component(sum, 2), outside}), w.XYZ(sum), 2});
}

// mix(_LightShadowData.x, 1, lookup): the shadow's strength over an unshadowed 1.
uint32_t ShadowStrength(StageWriter& w, uint32_t shadowData, uint32_t lookup)
{
    // With _LightShadowData.x at 0.25, a lookup of 0.5 gives 0.25 * 0.5 + 1 * 0.5 = 0.625, so
    // partly shadowed pixels lie evenly between the two ends.
    return w.Ext(w.f, kGLSLFMix, {w.Component(shadowData, 0), w.Float(1), lookup});
}
} // namespace

// Moves the shadow caster away from the light in two ways that can be used apart: a push along the
// normal in world space, and a shift of depth in clip space. Of the bias vector, z drives the
// first and x the second.
std::vector<uint32_t> ShadowCasterVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    const uint32_t position = w.Input(w.v4, 0), normal = w.Input(w.v3, 1);
    const StageWriter::Block globals = w.Uniforms(0, {{w.m4, 0}, {w.m4, 64}, {w.v4, 128}, {w.v4, 144}});
    const uint32_t objectToWorld = w.Member(globals, 0), viewProjection = w.Member(globals, 1);
    const uint32_t lightPosition = w.Member(globals, 2), bias = w.Member(globals, 3);
    const uint32_t world = w.Op(kOpMatrixTimesVector, w.v4, {objectToWorld, w.Extend(w.Load(w.v4, position), w.Float(1))});
    // n = normalize(mat3(quarn_ObjectToWorld) * normal);
    // l = normalize(_WorldSpaceLightPos0.xyz - world.xyz * _WorldSpaceLightPos0.w); c = dot(n, l);
    // with a normal bias, world.xyz -= n * (bias.z * sqrt(max(0, 1 - c * c))).
    const uint32_t turned = w.Op(kOpMatrixTimesVector, w.v4, {objectToWorld, w.Extend(w.Load(w.v3, normal), w.Float(0))});
    // Normalized because the push below is measured in world units; a scaled object would
    // otherwise change its length.
    const uint32_t n = w.Ext(w.v3, kGLSLNormalize, {w.XYZ(turned)});
    const uint32_t worldXYZ = w.XYZ(world);
    const uint32_t toLight = w.Op(kOpFSub, w.v3,
        {w.XYZ(lightPosition), w.Op(kOpVectorTimesScalar, w.v3, {worldXYZ, w.Component(lightPosition, 3)})});
    const uint32_t l = w.Ext(w.v3, kGLSLNormalize, {toLight});
    const uint32_t c = w.Op(kOpDot, w.f, {n, l});
    // The sine of the angle between normal and light. Rounding can take c * c slightly past 1, and
    // the maximum with 0 keeps the root from getting a negative number.
    const uint32_t sine = w.Ext(w.f, kGLSLSqrt, {w.Ext(w.f, kGLSLFMax, {w.Float(0), w.Op(kOpFSub, w.f, {w.Float(1), w.Op(kOpFMul, w.f, {c, c})})})});
    const uint32_t normalBias = w.Component(bias, 2);
    // A surface facing the light has c = 1 and is not pushed at all, while one edge-on to it has c
    // = 0 and moves by the whole bias. Subtracting moves it inwards, against its normal.
    const uint32_t pushed = w.Op(kOpFSub, w.v3, {worldXYZ, w.Op(kOpVectorTimesScalar, w.v3, {n, w.Op(kOpFMul, w.f, {normalBias, sine})})});
    const uint32_t moved = w.Extend(pushed, w.Component(world, 3));
    const uint32_t biased = w.Op(kOpFOrdNotEqual, w.b, {normalBias, w.Float(0)});
    // With a normal bias of 0 the untouched position is taken, so a normal or light direction that
    // has no length cannot spoil the result. The test is repeated four times to match the vec4 it
    // chooses.
    const uint32_t chosen =
        w.Op(kOpSelect, w.v4, {w.Op(kOpCompositeConstruct, w.bv4, {biased, biased, biased, biased}), moved, world});
    // clip.z += bias.x * clip.w.
    const uint32_t clip = w.Op(kOpMatrixTimesVector, w.v4, {viewProjection, chosen});
    // Scaling by w cancels the later divide, so the shift in depth is the same at each distance: z
    // = 2, w = 4 and a bias of 0.01 give 2.04 / 4 = 0.51, which is 0.5 + 0.01.
    const uint32_t depth = w.Op(kOpFAdd, w.f,
        {w.Component(clip, 2), w.Op(kOpFMul, w.f, {w.Component(bias, 0), w.Component(clip, 3)})});
    w.SetPosition(w.Op(kOpCompositeInsert, w.v4, {depth, clip, 2}));
    return w.Finish();
}

// The colour is written into the module as constants, so no buffer is needed, but each colour
// makes a module of its own.
std::vector<uint32_t> ConstantColorVulkanFragmentStage(float r, float g, float b, float a)
{
    StageWriter w(kModelFragment);
    w.Store(w.Output(w.v4, 0), w.Vec4(r, g, b, a));
    return w.Finish();
}

// Prepares the pass that gathers shadows over the screen. The corners carry rays at location 4;
// interpolation gives each pixel its own ray, so the fragment stage needs no inverse projection to
// find its position.
std::vector<uint32_t> ScreenSpaceShadowsVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    const uint32_t position = w.Input(w.v4, 0), corner = w.Input(w.v3, 3), ray = w.Input(w.v3, 4);
    const uint32_t uvOut = w.Output(w.v2, 0), rayOut = w.Output(w.v3, 1);
    const StageWriter::Block globals = w.Uniforms(0, {{w.m4, 0}, {w.m4, 64}});
    const uint32_t objectToWorld = w.Member(globals, 0), viewProjection = w.Member(globals, 1);
    // The coordinates arrive as a vec3 at location 3, and only x and y are handed on.
    w.Store(uvOut, w.XY(w.Load(w.v3, corner)));
    w.Store(rayOut, w.Load(w.v3, ray));
    const uint32_t world = w.Op(kOpMatrixTimesVector, w.v4, {objectToWorld, w.Extend(w.Load(w.v4, position), w.Float(1))});
    w.SetPosition(w.Op(kOpMatrixTimesVector, w.v4, {viewProjection, world}));
    return w.Finish();
}

// Goes from depth to view position to world position, then through the cascades to a comparison in
// the shadow map. It writes the finished shadow factor, which the lit stage for the screen-space
// shadow reads back from a texture.
std::vector<uint32_t> ScreenSpaceShadowsVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t uvIn = w.Input(w.v2, 0), rayIn = w.Input(w.v3, 1), color = w.Output(w.v4, 0);
    // Members 3 to 6 are the cascades' matrices, 64 bytes apart from 96 to 288, and 7 and 8 hold
    // the near and far ends of their ranges. The calls below use these positions.
    const StageWriter::Block globals = w.Uniforms(1,
        {{w.v4, 0}, {w.m4, 16}, {w.v4, 80}, {w.m4, 96}, {w.m4, 160}, {w.m4, 224}, {w.m4, 288}, {w.v4, 352}, {w.v4, 368}});
    const uint32_t depthTexture = w.Sampler(2, false), shadowMap = w.Sampler(3, true);
    // view = ray / (_ZBufferParams.x * depth + _ZBufferParams.y); world = quarn_CameraToWorld * vec4(view, 1).
    const uint32_t zBuffer = w.Member(globals, 0), cameraToWorld = w.Member(globals, 1), shadowData = w.Member(globals, 2);
    const uint32_t depth = w.Component(w.Texture(depthTexture, w.Load(w.v2, uvIn)), 0);
    // With x = -99 and y = 100, a depth of 1 gives a divisor of 1 and keeps the whole ray, while a
    // depth of 0 divides it by 100. The rays therefore have to reach the far plane.
    const uint32_t scale = w.Op(kOpFAdd, w.f, {w.Op(kOpFMul, w.f, {w.Component(zBuffer, 0), depth}), w.Component(zBuffer, 1)});
    const uint32_t view =
        w.Op(kOpFDiv, w.v3, {w.Load(w.v3, rayIn), w.Op(kOpCompositeConstruct, w.v3, {scale, scale, scale})});
    const uint32_t world = w.Op(kOpMatrixTimesVector, w.v4, {cameraToWorld, w.Extend(view, w.Float(1))});
    const uint32_t matrices[4] = {w.Member(globals, 3), w.Member(globals, 4), w.Member(globals, 5), w.Member(globals, 6)};
    // The view position's z is used as it is, so the rays have to run towards positive z; the
    // ranges of the cascades are compared with positive depths.
    const uint32_t coordinates = CascadeShadowCoord(w, world, w.Component(view, 2), matrices, w.Member(globals, 7), w.Member(globals, 8));
    const uint32_t shadow = ShadowStrength(w, shadowData, w.Compare(shadowMap, coordinates));
    // The factor is written to all four channels, so a reader gets it from any channel the target
    // keeps.
    w.Store(color, w.Op(kOpCompositeConstruct, w.v4, {shadow, shadow, shadow, shadow}));
    return w.Finish();
}

// Needs no buffer: x and y of the vertex are used directly as clip space coordinates.
std::vector<uint32_t> TriangleVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    const uint32_t position = w.Load(w.v4, w.Input(w.v4, 0));
    // With w = 1 the divide changes nothing, and z is 0 whatever the vertex holds.
    w.SetPosition(w.Op(kOpCompositeConstruct, w.v4, {w.Component(position, 0), w.Component(position, 1), w.Float(0), w.Float(1)}));
    return w.Finish();
}

// Reads a matrix of two columns next to a colour, so it exercises a buffer member smaller than the
// usual 4 by 4 matrix.
std::vector<uint32_t> TriangleVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    // The type is made here from the writer's vec2 and passed on to Uniforms as the type of the
    // second member.
    const uint32_t mat2 = w.NewType(kOpTypeMatrix, {w.v2, 2});
    const uint32_t color = w.Output(w.v4, 0);
    const StageWriter::Block globals = w.Uniforms(1, {{w.v4, 0}, {mat2, 16}});
    const uint32_t tint = w.Member(globals, 0), scale = w.Member(globals, 1);
    // fragColor = vec4(_ColorScale * _Color.rg, _Color.ba).
    const uint32_t scaled = w.Op(kOpMatrixTimesVector, w.v2, {scale, w.XY(tint)});
    // The matrix changes red and green only; blue and alpha are taken from the colour as they are.
    w.Store(color, w.Op(kOpCompositeConstruct, w.v4,
                       {w.Op(kOpCompositeExtract, w.f, {scaled, 0}), w.Op(kOpCompositeExtract, w.f, {scaled, 1}), w.Component(tint, 2),
                           w.Component(tint, 3)}));
    return w.Finish();
}

// Fills a storage buffer with a linear sequence, one element for each invocation along x. The
// other two parts of the invocation id are not used, so invocations that differ only in y or z
// would write the same element.
std::vector<uint32_t> FillVulkanComputeStage()
{
    StageWriter w(kModelGLCompute);
    // The arithmetic is done on unsigned integers of 32 bits, the signedness being the 0 here, so
    // the parameters and the index share one type.
    const uint32_t uint = w.NewType(kOpTypeInt, {32, 0});
    const uint32_t uvec3 = w.NewType(kOpTypeVector, {uint, 3});
    const uint32_t uvec4 = w.NewType(kOpTypeVector, {uint, 4});
    const StageWriter::Block fill = w.Uniforms(0, {{uvec4, 0}});
    const uint32_t parameters = w.Member(fill, 0);
    // values[i] = i * _Fill.x + _Fill.y.
    const uint32_t i = w.Op(kOpCompositeExtract, uint, {w.GlobalInvocationId(uvec3), 0});
    // Invocation 3 with _Fill of (2, 5) stores 3 * 2 + 5 = 11. Results past 32 bits keep their low
    // 32 bits.
    const uint32_t scaled = w.Op(kOpIMul, uint, {i, w.Op(kOpCompositeExtract, uint, {parameters, 0})});
    const uint32_t value = w.Op(kOpIAdd, uint, {scaled, w.Op(kOpCompositeExtract, uint, {parameters, 1})});
    // The index is not checked against the buffer's length, so the buffer has to hold as many
    // elements as there are invocations along x.
    w.Store(w.StorageElement(1, uint, i), value);
    return w.Finish();
}

// Copies a colour texture and a depth texture in one draw. Writing the depth output replaces the
// depth of the drawn shape, so the target's depth buffer receives the copied values if depth
// writes are on.
std::vector<uint32_t> BlitCopyWithDepthVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t uvIn = w.Input(w.v2, 0), color = w.Output(w.v4, 0), depth = w.FragDepth();
    const uint32_t mainTexture = w.Sampler(2, false), depthTexture = w.Sampler(3, false);
    const uint32_t uv = w.Load(w.v2, uvIn);
    w.Store(color, w.Texture(mainTexture, uv));
    // Depth is read from the first channel, at the same coordinates as the colour, so both copies
    // line up.
    w.Store(depth, w.Component(w.Texture(depthTexture, uv), 0));
    return w.Finish();
}

namespace
{
// The forward base pass's fragment stage: unshadowed (0), through the screen-space
// shadow (1) or through the shadow map's cascades (2); lit by the ambient colour, or
// (lightmapped) by the realtime lightmap at the fourth input, decoded by the value in
// the ambient's place (quarn_DynamicLightmap_HDR: x the scale with the alpha, y the
// power) and sampled at binding 4.
std::vector<uint32_t> LitBaseVulkanFragmentStage(int shadowKind, bool lightmapped)
{
    StageWriter w(kModelFragment);
    const uint32_t normalIn = w.Input(w.v3, 0), worldIn = w.Input(w.v3, 1), uvIn = w.Input(w.v2, 2), color = w.Output(w.v4, 0);
    // The first four members are the same in all three layouts, so the code after this reads them
    // without asking for the kind. They end at 64; the screen-space layout runs to 96 and the
    // cascades' to 432. shadowKind has to be 0, 1 or 2: another value gets the cascades' layout
    // but no shadow.
    const StageWriter::Block globals = shadowKind == 0 ? w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}, {w.v4, 32}, {w.v4, 48}})
        : shadowKind == 1
        ? w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}, {w.v4, 32}, {w.v4, 48}, {w.v4, 64}, {w.v4, 80}})
        : w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}, {w.v4, 32}, {w.v4, 48}, {w.m4, 64}, {w.v4, 128}, {w.m4, 144}, {w.m4, 208},
                            {w.m4, 272}, {w.m4, 336}, {w.v4, 400}, {w.v4, 416}});
    const uint32_t mainTexture = w.Sampler(2, false);
    const uint32_t tint = w.Member(globals, 0), ambient = w.Member(globals, 1), lightPosition = w.Member(globals, 2);
    const uint32_t lightColor = w.Member(globals, 3);
    // A constant 1 leaves the light whole, so the unshadowed kind shares the final formula without
    // a branch of its own.
    uint32_t shadow = w.Float(1);
    if (shadowKind == 1)
    {
        // The pixel's texel: gl_FragCoord.xy / _ScreenParams.xy with the rows counted
        // bottom-up as the texture holds them (Vulkan counts them as the target holds
        // them: turned unless the device's constant says they run bottom-up).
        const uint32_t shadowMap = w.Sampler(3, false);
        // Member 4 is the screen's size in this layout and the view matrix in the cascades' one,
        // so it is read inside the branch.
        const uint32_t pixel = w.FragCoord(), screenSize = w.Member(globals, 4);
        const uint32_t u = w.Op(kOpFDiv, w.f, {w.Component(pixel, 0), w.Component(screenSize, 0)});
        const uint32_t down = w.Op(kOpFDiv, w.f, {w.Component(pixel, 1), w.Component(screenSize, 1)});
        const uint32_t up = w.Op(kOpFSub, w.f, {w.Float(1), down});
        // With a height of 1080, a pixel centre at y = 270 gives down = 0.25 and up = 0.75; the
        // device's constant picks the one that matches the texture.
        const uint32_t v = w.Op(kOpSelect, w.f, {w.RowsBottomUp(), down, up});
        shadow = w.Component(w.Texture(shadowMap, w.Op(kOpCompositeConstruct, w.v2, {u, v})), 0);
    }
    else if (shadowKind == 2)
    {
        // The shadow map at the world position, through the cascade of its view depth.
        const uint32_t shadowMap = w.Sampler(3, true);
        const uint32_t world = w.Extend(w.Load(w.v3, worldIn), w.Float(1));
        const uint32_t view = w.Op(kOpMatrixTimesVector, w.v4, {w.Member(globals, 4), world});
        // View space looks along negative z here, so z is negated to get the positive depth that
        // the split ranges are given in.
        const uint32_t viewDepth = w.Op(kOpFNegate, w.f, {w.Component(view, 2)});
        const uint32_t matrices[4] = {w.Member(globals, 6), w.Member(globals, 7), w.Member(globals, 8), w.Member(globals, 9)};
        const uint32_t coordinates = CascadeShadowCoord(w, world, viewDepth, matrices, w.Member(globals, 10), w.Member(globals, 11));
        // The comparison's result is softened by the shadow's strength here. In the screen-space
        // kind the gathering pass has already done so, and its texel is used as it is.
        shadow = ShadowStrength(w, w.Member(globals, 5), w.Compare(shadowMap, coordinates));
    }
    // Stands for the ambient colour at first; a lightmap replaces it completely and does not add
    // to it.
    uint32_t indirect = w.XYZ(ambient);
    if (lightmapped)
    {
        // texel = texture(quarn_DynamicLightmap, v_LightmapUV);
        // bounced = pow(max(vec3(0), hdr.x * texel.a * texel.rgb), vec3(hdr.y)).
        const uint32_t lightmapUV = w.Input(w.v2, 3);
        // The coordinates' input is declared in this branch only, so the stage without a lightmap
        // runs over a vertex stage that has no output at location 3.
        const uint32_t texel = w.Texture(w.Sampler(4, false), w.Load(w.v2, lightmapUV));
        // A scale of 2 and an alpha of 0.5 multiply to 1, so a texel colour of 0.5 stays 0.5; with
        // a power of 2 the indirect light is then 0.25.
        const uint32_t scale = w.Op(kOpFMul, w.f, {w.Component(ambient, 0), w.Component(texel, 3)});
        const uint32_t scaled = w.Op(kOpVectorTimesScalar, w.v3, {w.XYZ(texel), scale});
        const uint32_t zero = w.Op(kOpCompositeConstruct, w.v3, {w.Float(0), w.Float(0), w.Float(0)});
        const uint32_t power = w.Component(ambient, 1);
        // The power function is undefined for a negative base, so the colour is held at 0 or above
        // first. The one power is repeated for the three channels.
        indirect = w.Ext(w.v3, kGLSLPow, {w.Ext(w.v3, kGLSLFMax, {zero, scaled}), w.Op(kOpCompositeConstruct, w.v3, {power, power, power})});
    }
    // n = normalize(v_Normal); l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w);
    // albedo = texture(_MainTex, v_UV) * _Color;
    // light = indirect + max(0, dot(n, l)) * _LightColor0.rgb * shadow; fragColor = vec4(albedo.rgb * light, albedo.a).
    const uint32_t n = w.Ext(w.v3, kGLSLNormalize, {w.Load(w.v3, normalIn)});
    // Uses the position's w as a switch, as in the hand-written lit stage: 0 leaves a direction, 1
    // gives the way from the surface to the light.
    const uint32_t toLight = w.Op(kOpFSub, w.v3,
        {w.XYZ(lightPosition), w.Op(kOpVectorTimesScalar, w.v3, {w.Load(w.v3, worldIn), w.Component(lightPosition, 3)})});
    const uint32_t l = w.Ext(w.v3, kGLSLNormalize, {toLight});
    const uint32_t albedo = w.Op(kOpFMul, w.v4, {w.Texture(mainTexture, w.Load(w.v2, uvIn)), tint});
    const uint32_t d = w.Ext(w.f, kGLSLFMax, {w.Float(0), w.Op(kOpDot, w.f, {n, l})});
    // The shadow multiplies the direct light alone, so a pixel in full shadow still shows its
    // ambient or lightmap light.
    const uint32_t direct = w.Op(kOpVectorTimesScalar, w.v3, {w.Op(kOpVectorTimesScalar, w.v3, {w.XYZ(lightColor), d}), shadow});
    const uint32_t light = w.Op(kOpFAdd, w.v3, {indirect, direct});
    const uint32_t rgb = w.Op(kOpFMul, w.v3, {w.XYZ(albedo), light});
    w.Store(color, w.Extend(rgb, w.Component(albedo, 3)));
    return w.Finish();
}

// uv * st.xy + st.zw.
uint32_t ScaleOffset(StageWriter& w, uint32_t uv, uint32_t st)
{
    // A shuffle picks the offset from z and w; both operands are the same vector because the
    // instruction asks for two.
    const uint32_t zw = w.Op(kOpVectorShuffle, w.v2, {st, st, 2, 3});
    return w.Op(kOpFAdd, w.v2, {w.Op(kOpFMul, w.v2, {uv, w.XY(st)}), zw});
}
} // namespace

// Chooses between the two shadowed kinds: the gathered screen-space texture with screen, the
// cascades otherwise. The unshadowed kind cannot be reached from here.
std::vector<uint32_t> LitShadowedVulkanFragmentStage(bool screen)
{
    return LitBaseVulkanFragmentStage(screen ? 1 : 2, false);
}

// Does the work of the lit vertex stage and adds a second set of coordinates for the lightmap at
// location 3. Its buffer grows by one vec4 at 144 for that set's scale and offset, so it ends at
// 160.
std::vector<uint32_t> LitLightmappedVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    const uint32_t position = w.Input(w.v4, 0), normal = w.Input(w.v3, 1), uv = w.Input(w.v2, 3);
    const uint32_t normalOut = w.Output(w.v3, 0), worldOut = w.Output(w.v3, 1), uvOut = w.Output(w.v2, 2), lightmapOut = w.Output(w.v2, 3);
    const StageWriter::Block globals = w.Uniforms(0, {{w.m4, 0}, {w.m4, 64}, {w.v4, 128}, {w.v4, 144}});
    const uint32_t objectToWorld = w.Member(globals, 0), viewProjection = w.Member(globals, 1);
    const uint32_t world = w.Op(kOpMatrixTimesVector, w.v4, {objectToWorld, w.Extend(w.XYZ(w.Load(w.v4, position)), w.Float(1))});
    w.Store(worldOut, w.XYZ(world));
    // A w of 0 keeps the object's translation out of the normal; the fragment stage normalizes the
    // result.
    w.Store(normalOut, w.XYZ(w.Op(kOpMatrixTimesVector, w.v4, {objectToWorld, w.Extend(w.Load(w.v3, normal), w.Float(0))})));
    const uint32_t uvLoaded = w.Load(w.v2, uv);
    w.Store(uvOut, ScaleOffset(w, uvLoaded, w.Member(globals, 2)));
    // Both sets of coordinates come from the same mesh channel and differ only in scale and
    // offset, so a mesh needs an unwrapping without overlaps for the lightmap to be distinct at
    // each point.
    w.Store(lightmapOut, ScaleOffset(w, uvLoaded, w.Member(globals, 3)));
    w.SetPosition(w.Op(kOpMatrixTimesVector, w.v4, {viewProjection, world}));
    return w.Finish();
}

// Passes the kind straight on, so it follows the numbering of the base stage: 0 without shadow, 1
// screen-space, 2 cascades.
std::vector<uint32_t> LitLightmappedVulkanFragmentStage(int shadowKind)
{
    return LitBaseVulkanFragmentStage(shadowKind, true);
}

// Draws the mesh flattened into its texture layout: the position comes from the coordinates and
// not from the vertex's place in the world. Two different scales and offsets are applied, one to
// sample the surface texture and one to place the point.
std::vector<uint32_t> MetaVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    w.Input(w.v4, 0);
    const uint32_t uv = w.Input(w.v2, 3), uvOut = w.Output(w.v2, 0);
    const StageWriter::Block globals = w.Uniforms(0, {{w.m4, 0}, {w.v4, 64}, {w.v4, 80}});
    const uint32_t uvLoaded = w.Load(w.v2, uv);
    w.Store(uvOut, ScaleOffset(w, uvLoaded, w.Member(globals, 1)));
    // gl_Position = quarn_MatrixVP * vec4(unwrapped, 0, 1).
    const uint32_t unwrapped = ScaleOffset(w, uvLoaded, w.Member(globals, 2));
    // Coordinates of (0.5, 0.25) with a scale of 1 and no offset give the point (0.5, 0.25, 0, 1).
    // The matrix then has to map the layout's area onto the target.
    const uint32_t point = w.Op(kOpCompositeConstruct, w.v4, {w.Component(unwrapped, 0), w.Component(unwrapped, 1), w.Float(0), w.Float(1)});
    w.SetPosition(w.Op(kOpMatrixTimesVector, w.v4, {w.Member(globals, 0), point}));
    return w.Finish();
}

// Writes the surface's own colour without any lighting, so that it can be collected over the
// texture layout the vertex stage draws.
std::vector<uint32_t> MetaVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t uvIn = w.Input(w.v2, 0), color = w.Output(w.v4, 0);
    const StageWriter::Block globals = w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}});
    const uint32_t albedo = w.Op(kOpFMul, w.v4, {w.Texture(w.Sampler(2, false), w.Load(w.v2, uvIn)), w.Member(globals, 0)});
    // quarn_MetaFragmentControl.x > 0 ? vec4(albedo.rgb, 1) : vec4(0, 0, 0, 1).
    const uint32_t wanted = w.Op(kOpFOrdGreaterThan, w.b, {w.Component(w.Member(globals, 1), 0), w.Float(0)});
    // The surface's alpha is dropped: both outcomes have an alpha of 1. When the control value is
    // 0 or less the pixel is black but still counts as covered.
    const uint32_t chosen = w.Op(kOpSelect, w.v4,
        {w.Op(kOpCompositeConstruct, w.bv4, {wanted, wanted, wanted, wanted}), w.Extend(w.XYZ(albedo), w.Float(1)), w.Vec4(0, 0, 0, 1)});
    w.Store(color, chosen);
    return w.Finish();
}

// Lays out the flags, then five pairs of offset and size, then the encoded stages one after
// another. The position in stages decides which pair is filled, so a caller leaves an empty entry
// for a stage the program does not have.
std::vector<uint8_t> MakeVulkanProgramBlob(uint32_t flags, const std::vector<std::vector<uint32_t>>& stages)
{
    // Four bytes of flags and five pairs of 8 bytes make 44, which is also the offset of the first
    // encoded stage.
    constexpr size_t kHeaderSize = 4 + 5 * 8;
    // The table starts as zeros, so a stage that is skipped below keeps an offset and a size of 0.
    std::vector<uint8_t> blob(kHeaderSize, 0);
    memcpy(blob.data(), &flags, 4);
    // The table has room for five stages; entries past the fifth are ignored without an error.
    for (size_t stage = 0; stage < stages.size() && stage < 5; ++stage)
    {
        if (stages[stage].empty())
            continue;
        dynamic_array<uint8_t> code(kMemTempAlloc);
        // If one stage cannot be encoded, the whole result is an empty blob, so a caller can tell
        // failure from a program without stages, which still has its 44 bytes.
        if (!SmolvEncode(stages[stage].data(), stages[stage].size(), code))
            return {};
        // The offset is the blob's size before the code is appended, so this has to come before
        // the insert. If the first stage encodes to 100 bytes, its pair is (44, 100) and the next
        // stage starts at 144, without padding.
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(code.size())};
        memcpy(&blob[4 + 8 * stage], entry, sizeof(entry));
        blob.insert(blob.end(), code.begin(), code.end());
    }
    return blob;
}

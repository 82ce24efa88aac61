/*
 * Assembles SPIR-V modules word by word for a clear quad's vertex stage and for the fragment
 * stages of a blit. Each function reserves ids first, then emits the sections in the order SPIR-V
 * demands: capabilities, memory model, entry point, execution modes, decorations, types with
 * constants and variables, and last the function body. Ids tie these sections together, so an
 * instruction may name a variable that is declared much later. The fragment function builds its
 * variants from three flags, and a flag tested in one section has to be tested the same way in the
 * others.
 */
#include "tools/quarn-fixture/VulkanBlitPrograms.h"

#include "tools/quarn-fixture/SpirvStageWriter.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

using namespace fixture_spirv;

namespace
{
// Must come before any other instruction, since SPIR-V puts capabilities first and the memory
// model before entry points. ImageQuery is declared just for modules that use OpImageQuerySize,
// which is not allowed without it.
void Preamble(SpirvModuleWriter& module, bool imageQuery = false)
{
    module.Op(kOpCapability, {kCapabilityShader});
    if (imageQuery)
        module.Op(kOpCapability, {kCapabilityImageQuery});
    module.Op(kOpMemoryModel, {kAddressingLogical, kMemoryGLSL450});
}

// Vulkan finds a resource by set and binding together, so the variable gets both decorations. Call
// it in the decoration section, before the first type is declared.
void Bind(SpirvModuleWriter& module, uint32_t variable, uint32_t set, uint32_t binding)
{
    module.Op(kOpDecorate, {variable, kDecorationDescriptorSet, set});
    module.Op(kOpDecorate, {variable, kDecorationBinding, binding});
}
} // namespace

std::vector<uint32_t> ClearQuadVulkanVertexStage()
{
    SpirvModuleWriter m;
    // These ids are taken up front because the entry point and the decorations refer to them
    // before the instructions that define them.
    const uint32_t main = m.NewId(), position = m.NewId(), colorIn = m.NewId(), colorOut = m.NewId(), perVertex = m.NewId();
    const uint32_t globals = m.NewId(), globalsType = m.NewId(), perVertexType = m.NewId();
    Preamble(m);
    // The interface list holds the Input and Output variables. The uniform block is left out, as
    // SPIR-V before 1.4 allows those two storage classes alone here.
    m.OpWithString(kOpEntryPoint, {kModelVertex, main}, "main", {position, colorIn, colorOut, perVertex});
    m.Op(kOpDecorate, {position, kDecorationLocation, 0});
    m.Op(kOpDecorate, {colorIn, kDecorationLocation, 1});
    m.Op(kOpDecorate, {colorOut, kDecorationLocation, 0});
    // Position is a member of an output block, so the decoration names member 0 of the struct type
    // instead of a variable.
    m.Op(kOpMemberDecorate, {perVertexType, 0, kDecorationBuiltIn, kBuiltInPosition});
    m.Op(kOpDecorate, {perVertexType, kDecorationBlock});
    m.Op(kOpDecorate, {globalsType, kDecorationBlock});
    // Each matrix has four columns 16 bytes apart, which is 64 bytes, so member 0 starts at 0 and
    // member 1 at 64. The offsets have to agree with the constant buffer that the caller fills.
    for (uint32_t member = 0; member < 2; ++member)
    {
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationColMajor});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationMatrixStride, 16});
        m.Op(kOpMemberDecorate, {globalsType, member, kDecorationOffset, 64 * member});
    }
    Bind(m, globals, 0, 0);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), mat4 = m.NewId();
    const uint32_t intType = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeMatrix, {mat4, vec4, 4});
    // From here each type must be declared before another one uses it: float, then vec4, then
    // mat4, then the structs built from them.
    m.Op(kOpTypeInt, {intType, 32, 1});
    m.Op(kOpTypeStruct, {globalsType, mat4, mat4});
    m.Op(kOpTypeStruct, {perVertexType, vec4});
    const uint32_t globalsPointer = m.NewId(), inVec4 = m.NewId(), outVec4 = m.NewId(), outPerVertex = m.NewId();
    const uint32_t uniformMat4 = m.NewId();
    m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
    m.Op(kOpTypePointer, {inVec4, kStorageInput, vec4});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {outPerVertex, kStorageOutput, perVertexType});
    m.Op(kOpTypePointer, {uniformMat4, kStorageUniform, mat4});
    const uint32_t zero = m.NewId(), one = m.NewId(), oneF = m.NewId(), minusOneF = m.NewId(), flipY = m.NewId();
    // The access chains below take ids, not literals, as indices, and an index into a struct has
    // to be an integer constant.
    m.Op(kOpConstant, {intType, zero, 0});
    m.Op(kOpConstant, {intType, one, 1});
    m.Op(kOpConstant, {floatType, oneF, kOne});
    m.Op(kOpConstant, {floatType, minusOneF, kMinusOne});
    // The vector (1, -1, 1, 1) multiplies the clip position component by component: (0.5, 0.25, 0,
    // 1) becomes (0.5, -0.25, 0, 1). Leaving w alone keeps the perspective divide unchanged.
    m.Op(kOpConstantComposite, {vec4, flipY, oneF, minusOneF, oneF, oneF});
    m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {inVec4, position, kStorageInput});
    m.Op(kOpVariable, {inVec4, colorIn, kStorageInput});
    m.Op(kOpVariable, {outVec4, colorOut, kStorageOutput});
    m.Op(kOpVariable, {outPerVertex, perVertex, kStorageOutput});

    // gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(position.xyz, 1)) with
    // y turned around; the colour passes on.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    // Just x, y and z are taken from the input; w is replaced by the constant 1, so the matrices'
    // translation applies whatever w the vertex data holds.
    const uint32_t p = m.NewId(), x = m.NewId(), y = m.NewId(), z = m.NewId(), point = m.NewId();
    m.Op(kOpLoad, {vec4, p, position});
    m.Op(kOpCompositeExtract, {floatType, x, p, 0});
    m.Op(kOpCompositeExtract, {floatType, y, p, 1});
    m.Op(kOpCompositeExtract, {floatType, z, p, 2});
    m.Op(kOpCompositeConstruct, {vec4, point, x, y, z, oneF});
    // Loads struct member 0 into matrices[0] and member 1 into matrices[1]. The multiplications
    // below rely on this order, the object matrix first and the view-projection matrix on its
    // result.
    uint32_t matrices[2] = {};
    const uint32_t members[2] = {zero, one};
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t pointer = m.NewId();
        matrices[i] = m.NewId();
        m.Op(kOpAccessChain, {uniformMat4, pointer, globals, members[i]});
        m.Op(kOpLoad, {mat4, matrices[i], pointer});
    }
    const uint32_t world = m.NewId(), clip = m.NewId(), flipped = m.NewId(), positionOut = m.NewId(), color = m.NewId();
    m.Op(kOpMatrixTimesVector, {vec4, world, matrices[0], point});
    m.Op(kOpMatrixTimesVector, {vec4, clip, matrices[1], world});
    m.Op(kOpFMul, {vec4, flipped, clip, flipY});
    // The store needs a pointer to the vec4 inside the block, so the chain steps from the block
    // variable to member 0.
    m.Op(kOpAccessChain, {outVec4, positionOut, perVertex, zero});
    m.Op(kOpStore, {positionOut, flipped});
    m.Op(kOpLoad, {vec4, color, colorIn});
    m.Op(kOpStore, {colorOut, color});
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

// Ids for depth and for the globals are reserved in every variant, but are defined and decorated
// just where the flags ask for them. SPIR-V accepts gaps in the numbering, while a decoration or
// interface entry for an undefined id would make the module invalid.
std::vector<uint32_t> XRBlitVulkanFragmentStage(bool array, bool multisampled, bool toDepth)
{
    SpirvModuleWriter m;
    const uint32_t main = m.NewId(), uv = m.NewId(), color = m.NewId(), depth = m.NewId(), globals = m.NewId();
    const uint32_t globalsType = m.NewId(), texture = m.NewId();
    Preamble(m, multisampled);
    if (toDepth)
        m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {uv, color, depth});
    else
        m.OpWithString(kOpEntryPoint, {kModelFragment, main}, "main", {uv, color});
    // Vulkan requires the upper-left origin for every fragment entry point. DepthReplacing has to
    // be declared as well when the shader writes FragDepth.
    m.Op(kOpExecutionMode, {main, kModeOriginUpperLeft});
    if (toDepth)
        m.Op(kOpExecutionMode, {main, kModeDepthReplacing});
    m.Op(kOpDecorate, {uv, kDecorationLocation, 0});
    m.Op(kOpDecorate, {color, kDecorationLocation, 0});
    if (toDepth)
        m.Op(kOpDecorate, {depth, kDecorationBuiltIn, kBuiltInFragDepth});
    // The block holds one float at offset 0, the layer, and exists for array sources alone; a
    // plain source needs no constant buffer at binding 1.
    if (array)
    {
        m.Op(kOpDecorate, {globalsType, kDecorationBlock});
        m.Op(kOpMemberDecorate, {globalsType, 0, kDecorationOffset, 0});
        Bind(m, globals, 0, 1);
    }
    Bind(m, texture, 0, 2);

    const uint32_t voidType = m.NewId(), function = m.NewId(), floatType = m.NewId(), vec4 = m.NewId(), vec2 = m.NewId();
    const uint32_t vec3 = m.NewId(), intType = m.NewId(), ivec2 = m.NewId(), ivec3 = m.NewId(), image = m.NewId();
    const uint32_t sampledImage = m.NewId();
    m.Op(kOpTypeVoid, {voidType});
    m.Op(kOpTypeFunction, {function, voidType});
    m.Op(kOpTypeFloat, {floatType, 32});
    m.Op(kOpTypeVector, {vec4, floatType, 4});
    m.Op(kOpTypeVector, {vec2, floatType, 2});
    m.Op(kOpTypeVector, {vec3, floatType, 3});
    m.Op(kOpTypeInt, {intType, 32, 1});
    m.Op(kOpTypeVector, {ivec2, intType, 2});
    m.Op(kOpTypeVector, {ivec3, intType, 3});
    // 2D, not a comparison image, arrayed and multisampled as asked, sampled.
    m.Op(kOpTypeImage, {image, floatType, kDim2D, 0, array ? 1u : 0u, multisampled ? 1u : 0u, 1, 0});
    // Joins image and sampler in one type, matching a combined image sampler descriptor. Its
    // variable lives in UniformConstant storage, unlike the layer's block in Uniform.
    m.Op(kOpTypeSampledImage, {sampledImage, image});
    const uint32_t globalsPointer = m.NewId(), samplerPointer = m.NewId(), inVec2 = m.NewId(), outVec4 = m.NewId();
    const uint32_t outFloat = m.NewId(), uniformFloat = m.NewId(), zero = m.NewId();
    if (array)
    {
        m.Op(kOpTypeStruct, {globalsType, floatType});
        m.Op(kOpTypePointer, {globalsPointer, kStorageUniform, globalsType});
        m.Op(kOpTypePointer, {uniformFloat, kStorageUniform, floatType});
    }
    m.Op(kOpTypePointer, {samplerPointer, kStorageUniformConstant, sampledImage});
    m.Op(kOpTypePointer, {inVec2, kStorageInput, vec2});
    m.Op(kOpTypePointer, {outVec4, kStorageOutput, vec4});
    m.Op(kOpTypePointer, {outFloat, kStorageOutput, floatType});
    // Serves twice: as the member index when the layer is read, and as the sample number of the
    // multisampled fetch.
    m.Op(kOpConstant, {intType, zero, 0});
    if (array)
        m.Op(kOpVariable, {globalsPointer, globals, kStorageUniform});
    m.Op(kOpVariable, {samplerPointer, texture, kStorageUniformConstant});
    m.Op(kOpVariable, {inVec2, uv, kStorageInput});
    m.Op(kOpVariable, {outVec4, color, kStorageOutput});
    if (toDepth)
        m.Op(kOpVariable, {outFloat, depth, kStorageOutput});

    // texel = texture(_MainTex, uv[, layer]) or texelFetch(_MainTex, ivec(uv * size)[, layer], 0);
    // color = texel; the depth = texel.r.
    m.Op(kOpFunction, {voidType, main, 0, function});
    m.Op(kOpLabel, {m.NewId()});
    const uint32_t at = m.NewId(), sampler = m.NewId(), texel = m.NewId();
    m.Op(kOpLoad, {vec2, at, uv});
    m.Op(kOpLoad, {sampledImage, sampler, texture});
    // 0 is not a valid SPIR-V id. It stands for "no layer" and is read in the array branches
    // alone, where it has been replaced by the loaded value.
    uint32_t layer = 0;
    if (array)
    {
        const uint32_t pointer = m.NewId();
        layer = m.NewId();
        m.Op(kOpAccessChain, {uniformFloat, pointer, globals, zero});
        m.Op(kOpLoad, {floatType, layer, pointer});
    }
    // Filtered sampling is not available for multisampled images, so the two cases part here; both
    // leave their result in texel. For an array the layer becomes the third float coordinate: UV
    // (0.25, 0.75) with layer 1 samples at (0.25, 0.75, 1).
    if (!multisampled)
    {
        uint32_t coordinate = at;
        if (array)
        {
            const uint32_t u = m.NewId(), v = m.NewId();
            coordinate = m.NewId();
            m.Op(kOpCompositeExtract, {floatType, u, at, 0});
            m.Op(kOpCompositeExtract, {floatType, v, at, 1});
            m.Op(kOpCompositeConstruct, {vec3, coordinate, u, v, layer});
        }
        m.Op(kOpImageSampleImplicitLod, {vec4, texel, sampler, coordinate});
    }
    else
    {
        const uint32_t raw = m.NewId(), size = m.NewId(), size2 = m.NewId(), sizeF = m.NewId(), scaled = m.NewId();
        const uint32_t pixel = m.NewId();
        // Size queries and fetches work on an image without its sampler, so the image is first
        // taken out of the combined object.
        m.Op(kOpImage, {image, raw, sampler});
        // The result type must match the image: an array also reports its layer count. For 1024 x
        // 512 with 2 layers it is (1024, 512, 2), and the shuffle keeps (1024, 512), so the UV is
        // not scaled by the layers.
        m.Op(kOpImageQuerySize, {array ? ivec3 : ivec2, size, raw});
        if (array)
            m.Op(kOpVectorShuffle, {ivec2, size2, size, size, 0, 1});
        const uint32_t planeSize = array ? size2 : size;
        // Turns the UV into whole texel coordinates, with the conversion dropping the fraction. At
        // a width of 1024, the centre of column 3 has u = 3.5 / 1024, which scales back to 3.5 and
        // becomes 3.
        m.Op(kOpConvertSToF, {vec2, sizeF, planeSize});
        m.Op(kOpFMul, {vec2, scaled, at, sizeF});
        m.Op(kOpConvertFToS, {ivec2, pixel, scaled});
        uint32_t coordinate = pixel;
        if (array)
        {
            const uint32_t x = m.NewId(), y = m.NewId(), index = m.NewId();
            coordinate = m.NewId();
            m.Op(kOpCompositeExtract, {intType, x, pixel, 0});
            m.Op(kOpCompositeExtract, {intType, y, pixel, 1});
            // A fetch takes integer coordinates, so the float layer is converted too, 1.0 becoming
            // 1.
            m.Op(kOpConvertFToS, {intType, index, layer});
            m.Op(kOpCompositeConstruct, {ivec3, coordinate, x, y, index});
        }
        // A multisampled fetch has to name its sample through the Sample operand. One sample is
        // read and nothing is averaged.
        m.Op(kOpImageFetch, {vec4, texel, raw, coordinate, kImageOperandSample, zero});
    }
    m.Op(kOpStore, {color, texel});
    // The colour has already been stored, so the depth variant writes both outputs. Having
    // declared DepthReplacing, it must write the depth on every path, which this straight-line
    // body does.
    if (toDepth)
    {
        const uint32_t red = m.NewId();
        m.Op(kOpCompositeExtract, {floatType, red, texel, 0});
        m.Op(kOpStore, {depth, red});
    }
    m.Op(kOpReturn, {});
    m.Op(kOpFunctionEnd, {});
    return m.Finish();
}

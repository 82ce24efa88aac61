/*
 * Builds one SPIR-V stage module through calls that return the ids of their results, so that a
 * caller can nest them like an expression. The constructor of StageWriter declares the common
 * types and opens the main function. Later calls add instructions to its body, and step into the
 * declaration or decoration section of the shared module writer when they need a constant, type or
 * variable there. Input and output variables are gathered along the way, because the entry point
 * has to name them. Finish must come last and once: it closes the function, writes the preamble
 * from what was gathered and returns the words.
 */
#pragma once

#include "tools/quarn-fixture/VulkanPrograms.h"

#include <cstring>
#include <map>
#include <set>

// The fixture's stage writer, shared by the files that write Vulkan programs: the
// opcodes and enumerants they use and StageWriter, which writes a stage as expressions.
namespace fixture_spirv
{
// Opcodes, decorations and enumerants the fixture's modules use.
enum : uint32_t
{
    kOpMemoryModel = 14,
    kOpEntryPoint = 15,
    kOpExecutionMode = 16,
    kOpCapability = 17,
    kOpTypeVoid = 19,
    kOpTypeInt = 21,
    kOpTypeFloat = 22,
    kOpTypeVector = 23,
    kOpTypeMatrix = 24,
    kOpTypeImage = 25,
    kOpTypeSampledImage = 27,
    kOpTypeStruct = 30,
    kOpTypePointer = 32,
    kOpTypeFunction = 33,
    kOpConstant = 43,
    kOpConstantComposite = 44,
    kOpSpecConstantFalse = 49,
    kOpFunction = 54,
    kOpFunctionEnd = 56,
    kOpVariable = 59,
    kOpLoad = 61,
    kOpCopyObject = 83,
    kOpStore = 62,
    kOpAccessChain = 65,
    kOpDecorate = 71,
    kOpMemberDecorate = 72,
    kOpVectorShuffle = 79,
    kOpCompositeConstruct = 80,
    kOpCompositeExtract = 81,
    kOpCompositeInsert = 82,
    kOpImageSampleImplicitLod = 87,
    kOpExtInstImport = 11,
    kOpExtInst = 12,
    kOpTypeBool = 20,
    kOpFAdd = 129,
    kOpFSub = 131,
    kOpFMul = 133,
    kOpVectorTimesScalar = 142,
    kOpDot = 148,
    kOpSelect = 169,
    kOpFOrdGreaterThan = 186,
    kOpMatrixTimesVector = 145,
    kOpLabel = 248,
    kOpReturn = 253,
};
enum : uint32_t
{
    kDecorationBlock = 2,
    kDecorationColMajor = 5,
    kDecorationMatrixStride = 7,
    kDecorationBuiltIn = 11,
    kDecorationLocation = 30,
    kDecorationBinding = 33,
    kDecorationDescriptorSet = 34,
    kDecorationOffset = 35,
    kDecorationSpecId = 1,
};
enum : uint32_t
{
    kStorageUniformConstant = 0,
    kStorageInput = 1,
    kStorageUniform = 2,
    kStorageOutput = 3,
};
constexpr uint32_t kCapabilityShader = 1;
constexpr uint32_t kAddressingLogical = 0;
constexpr uint32_t kMemoryGLSL450 = 1;
constexpr uint32_t kModelVertex = 0;
constexpr uint32_t kModelFragment = 4;
constexpr uint32_t kModeOriginUpperLeft = 7;
constexpr uint32_t kBuiltInPosition = 0;
constexpr uint32_t kDim2D = 1;
constexpr uint32_t kOne = 0x3F800000u;      // 1.0f
constexpr uint32_t kMinusOne = 0xBF800000u; // -1.0f
constexpr uint32_t kGLSLFMax = 40;
constexpr uint32_t kGLSLNormalize = 69;

enum : uint32_t
{
    kOpFNegate = 127,
    kOpFDiv = 136,
    kOpFOrdNotEqual = 182,
    kOpFOrdLessThan = 184,
    kOpFOrdGreaterThanEqual = 190,
    kOpImageSampleDrefImplicitLod = 89,
};
constexpr uint32_t kGLSLSqrt = 31;
constexpr uint32_t kGLSLFMix = 46;
constexpr uint32_t kGLSLPow = 26;
constexpr uint32_t kBuiltInFragCoord = 15;
constexpr uint32_t kBuiltInFragDepth = 22;
constexpr uint32_t kModeDepthReplacing = 12;
constexpr uint32_t kModeLocalSize = 17;
constexpr uint32_t kModelGLCompute = 5;
constexpr uint32_t kBuiltInGlobalInvocationId = 28;
constexpr uint32_t kDecorationArrayStride = 6;
// Used with the Uniform storage class to mark a storage buffer; kDecorationBlock in the same class
// marks a uniform block.
constexpr uint32_t kDecorationBufferBlock = 3;
constexpr uint32_t kOpTypeRuntimeArray = 29;
constexpr uint32_t kOpIAdd = 128;
constexpr uint32_t kOpIMul = 132;
constexpr uint32_t kOpImageFetch = 95;
constexpr uint32_t kOpImage = 100;
constexpr uint32_t kOpImageQuerySize = 104;
constexpr uint32_t kOpConvertFToS = 110;
constexpr uint32_t kOpConvertSToF = 111;
constexpr uint32_t kCapabilityImageQuery = 50;
// A bit of the image operands mask, not an opcode; the sample number follows the mask as a further
// operand.
constexpr uint32_t kImageOperandSample = 0x40;

// Sections of a stage module, in the module's order.
constexpr uint32_t kSectionPreamble = 0;
// Decorations stand before the declarations they refer to. SPIR-V lets them name an id that is
// defined later, so an id is taken first and then used in both sections.
constexpr uint32_t kSectionDecorations = 1;
constexpr uint32_t kSectionDeclarations = 2;
constexpr uint32_t kSectionCode = 3;

// The float's bit pattern as a word, copied rather than converted: 1.0f gives 0x3F800000, the same
// as kOne, where a cast would give 1.
inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// One stage's module written as expressions: the common types declared once,
// constants and pointer types on first use, interface variables and uniform blocks
// at set 0, and the entry point with its interface written last.
class StageWriter
{
public:
    explicit StageWriter(uint32_t model) : m_Model(model)
    {
        // Both ids are taken now although Finish writes the import and the entry point: Ext names
        // the import and the function below names main before either instruction exists.
        m_GLSL = m.NewId();
        m_Main = m.NewId();
        m.SetSection(kSectionDeclarations);
        // Types are declared from the simplest up, since each may only name ids declared before
        // it: f before v4, v4 before m4, image before sampledImage.
        voidType = Declare(kOpTypeVoid, {});
        function = m.NewId();
        m.Op(kOpTypeFunction, {function, voidType});
        f = Declare(kOpTypeFloat, {32});
        i32 = Declare(kOpTypeInt, {32, 1});
        b = Declare(kOpTypeBool, {});
        v2 = Declare(kOpTypeVector, {f, 2});
        v3 = Declare(kOpTypeVector, {f, 3});
        v4 = Declare(kOpTypeVector, {f, 4});
        bv4 = Declare(kOpTypeVector, {b, 4});
        m4 = Declare(kOpTypeMatrix, {v4, 4});
        image = Declare(kOpTypeImage, {f, kDim2D, 0, 0, 0, 1, 0});
        sampledImage = Declare(kOpTypeSampledImage, {image});
        // Differs from image only in the depth operand, 1 instead of 0, which marks it for
        // comparisons.
        depthImage = Declare(kOpTypeImage, {f, kDim2D, 1, 0, 0, 1, 0});
        sampledDepthImage = Declare(kOpTypeSampledImage, {depthImage});
        m.SetSection(kSectionCode);
        // The function stays open until Finish. From here on the code section is the current one,
        // and plain m.Op calls rely on that to land in the body.
        m.Op(kOpFunction, {voidType, m_Main, 0, function});
        m.Op(kOpLabel, {m.NewId()});
    }

    // Ids of the types the constructor declares, for callers to pass as type operands. SPIR-V
    // forbids declaring the same non-aggregate type twice, so use these and keep NewType for types
    // that are not here.
    uint32_t voidType, function, f, i32, b, v2, v3, v4, bv4, m4, image, sampledImage, depthImage, sampledDepthImage;

    // Shared by bit pattern, not by value: 0.0f and -0.0f become two constants.
    uint32_t Float(float value) { return Constant(f, FloatBits(value)); }
    // Negative values keep their two's complement bits, so Int(-1) stores 0xFFFFFFFF. The type is
    // part of the cache key, which keeps Int(0) apart from Float(0.0f) though both have zero bits.
    uint32_t Int(int32_t value) { return Constant(i32, uint32_t(value)); }
    uint32_t Vec4(float x, float y, float z, float w)
    {
        // The components are made first because a composite may only name constants that are
        // already declared. Equal components share an id: Vec4(1, -1, 1, 1) needs two scalar
        // constants.
        const uint32_t parts[4] = {Float(x), Float(y), Float(z), Float(w)};
        // Five words long, so it cannot meet the two-word keys that Constant puts in the same map.
        const std::vector<uint32_t> key = {v4, parts[0], parts[1], parts[2], parts[3]};
        auto found = m_Composites.find(key);
        if (found != m_Composites.end())
            return found->second;
        const uint32_t id = m.NewId();
        Section(kSectionDeclarations, [&] { m.Op(kOpConstantComposite, {v4, id, parts[0], parts[1], parts[2], parts[3]}); });
        m_Composites[key] = id;
        return id;
    }

    // The device's specialisation constant 1024 (false unless given): true when the
    // target's rows run bottom-up, so that gl_FragCoord counts them as GL does.
    uint32_t RowsBottomUp()
    {
        // Zero is not a valid SPIR-V id, so it can stand for "not declared yet". The constant and
        // its decoration are written once, on the first call.
        if (m_RowsBottomUp != 0)
            return m_RowsBottomUp;
        m_RowsBottomUp = m.NewId();
        Section(kSectionDecorations, [&] { m.Op(kOpDecorate, {m_RowsBottomUp, kDecorationSpecId, 1024}); });
        Section(kSectionDeclarations, [&] { m.Op(kOpSpecConstantFalse, {b, m_RowsBottomUp}); });
        return m_RowsBottomUp;
    }

    // Returns the variable, which is a pointer: read it with Load and the same type. An Output is
    // likewise written with Store.
    uint32_t Input(uint32_t type, uint32_t location) { return Interface(kStorageInput, type, location); }
    uint32_t Output(uint32_t type, uint32_t location) { return Interface(kStorageOutput, type, location); }
    uint32_t FragCoord()
    {
        // Gives the loaded value, not the variable as Input does. Each call declares a variable of
        // its own, so call it once and keep the result.
        const uint32_t variable = Variable(kStorageInput, v4);
        Section(kSectionDecorations, [&] { m.Op(kOpDecorate, {variable, kDecorationBuiltIn, kBuiltInFragCoord}); });
        m_Interface.push_back(variable);
        return Load(v4, variable);
    }
    // A type of the module's own (declared once by the caller).
    uint32_t NewType(uint32_t opcode, std::initializer_list<uint32_t> operands)
    {
        uint32_t id = 0;
        Section(kSectionDeclarations, [&] { id = Declare(opcode, operands); });
        // Remembered so that Uniforms can tell a caller's matrix type from a vector and give it
        // the layout decorations SPIR-V demands of matrices in a block.
        if (opcode == kOpTypeMatrix)
            m_Matrices.insert(id);
        return id;
    }
    // gl_GlobalInvocationID of a compute stage (a vector of three unsigned ints).
    uint32_t GlobalInvocationId(uint32_t uvec3)
    {
        // The constructor declares no unsigned types, so the caller makes uvec3 with NewType
        // first.
        const uint32_t variable = Variable(kStorageInput, uvec3);
        Section(kSectionDecorations, [&] { m.Op(kOpDecorate, {variable, kDecorationBuiltIn, kBuiltInGlobalInvocationId}); });
        m_Interface.push_back(variable);
        return Load(uvec3, variable);
    }
    // A storage buffer at set 0 of a runtime array of 4-byte elements: the pointer to
    // element index.
    uint32_t StorageElement(uint32_t binding, uint32_t elementType, uint32_t index)
    {
        // The module has one storage buffer. The first call fixes its binding and element type;
        // later calls reuse it and only their index counts, so pass the same binding and type each
        // time.
        if (m_StorageBuffer == 0)
        {
            const uint32_t array = m.NewId(), block = m.NewId();
            Section(kSectionDecorations, [&] {
                // Element i lies at byte 4 * i, so element 3 is at byte 12; elementType has to be
                // a 4-byte scalar such as i32 or f.
                m.Op(kOpDecorate, {array, kDecorationArrayStride, 4});
                m.Op(kOpDecorate, {block, kDecorationBufferBlock});
                m.Op(kOpMemberDecorate, {block, 0, kDecorationOffset, 0});
            });
            Section(kSectionDeclarations, [&] {
                m.Op(kOpTypeRuntimeArray, {array, elementType});
                m.Op(kOpTypeStruct, {block, array});
            });
            m_StorageBuffer = Variable(kStorageUniform, block);
            Bind(m_StorageBuffer, binding);
        }
        const uint32_t pointer = m.NewId();
        // Int(0) steps into the struct's only member, the array, and index then picks the element.
        // The result is a pointer for Load or Store.
        m.Op(kOpAccessChain, {Pointer(kStorageUniform, elementType), pointer, m_StorageBuffer, Int(0), index});
        return pointer;
    }
    // gl_FragDepth: the fragment stage replaces the depth.
    uint32_t FragDepth()
    {
        const uint32_t variable = Variable(kStorageOutput, f);
        Section(kSectionDecorations, [&] { m.Op(kOpDecorate, {variable, kDecorationBuiltIn, kBuiltInFragDepth}); });
        m_Interface.push_back(variable);
        // Makes Finish declare the depth-replacing mode, which SPIR-V requires of a stage that
        // writes FragDepth. The returned variable still has to be stored to.
        m_ReplacesDepth = true;
        return variable;
    }
    // gl_Position, its y turned around: the device's projection has y up, Vulkan's
    // clip space down.
    void SetPosition(uint32_t clip)
    {
        // The position is member 0 of an output block, so the built-in decoration goes on the
        // member and the store needs an access chain. Each call declares a new block: call it once
        // per vertex stage.
        const uint32_t block = m.NewId();
        Section(kSectionDecorations, [&] {
            m.Op(kOpMemberDecorate, {block, 0, kDecorationBuiltIn, kBuiltInPosition});
            m.Op(kOpDecorate, {block, kDecorationBlock});
        });
        Section(kSectionDeclarations, [&] { m.Op(kOpTypeStruct, {block, v4}); });
        const uint32_t variable = Variable(kStorageOutput, block);
        m_Interface.push_back(variable);
        const uint32_t pointer = m.NewId();
        m.Op(kOpAccessChain, {Pointer(kStorageOutput, v4), pointer, variable, Int(0)});
        // Only y changes sign: clip (0.5, 0.25, 0, 1) is stored as (0.5, -0.25, 0, 1).
        Store(pointer, Op(kOpFMul, v4, {clip, Vec4(1, -1, 1, 1)}));
    }

    // A uniform block at set 0: its members' types (vec4, mat4) at their offsets.
    struct Block
    {
        uint32_t variable;
        // In member order, so that Member can find the type to load by the member's index.
        std::vector<uint32_t> types;
    };
    Block Uniforms(uint32_t binding, std::initializer_list<std::pair<uint32_t, uint32_t>> members)
    {
        Block block;
        // Taken before anything is written because the decorations name the struct ahead of its
        // declaration.
        const uint32_t type = m.NewId();
        uint32_t index = 0;
        Section(kSectionDecorations, [&] {
            m.Op(kOpDecorate, {type, kDecorationBlock});
            for (const auto& [memberType, offset] : members)
            {
                // A matrix in a block needs its order and stride. At 16 bytes a column, column c
                // of a matrix at offset 64 starts at 64 + 16 * c, and a mat4 fills 64 bytes.
                if (memberType == m4 || m_Matrices.count(memberType) != 0)
                {
                    m.Op(kOpMemberDecorate, {type, index, kDecorationColMajor});
                    m.Op(kOpMemberDecorate, {type, index, kDecorationMatrixStride, 16});
                }
                m.Op(kOpMemberDecorate, {type, index, kDecorationOffset, offset});
                block.types.push_back(memberType);
                ++index;
            }
        });
        Section(kSectionDeclarations, [&] {
            // The number of members varies, so the operands are gathered in a vector, which Raw
            // takes.
            std::vector<uint32_t> words = {type};
            words.insert(words.end(), block.types.begin(), block.types.end());
            Raw(kOpTypeStruct, words);
        });
        // Not added to m_Interface, which holds input and output variables only.
        block.variable = Variable(kStorageUniform, type);
        Bind(block.variable, binding);
        return block;
    }
    // The index counts members, not bytes: 1 is the second pair given to Uniforms, whatever its
    // offset. SPIR-V wants a constant index into a struct, hence Int. Each call emits a fresh
    // load.
    uint32_t Member(const Block& block, uint32_t index)
    {
        const uint32_t pointer = m.NewId();
        m.Op(kOpAccessChain, {Pointer(kStorageUniform, block.types[index]), pointer, block.variable, Int(int32_t(index))});
        return Load(block.types[index], pointer);
    }
    // A combined image sampler at set 0, loaded; depth ones take comparisons.
    uint32_t Sampler(uint32_t binding, bool depth)
    {
        // Choose depth for a sampler passed to Compare and the plain kind for Texture. The result
        // is the loaded sampled image, not a pointer.
        const uint32_t type = depth ? sampledDepthImage : sampledImage;
        const uint32_t variable = Variable(kStorageUniformConstant, type);
        Bind(variable, binding);
        return Load(type, variable);
    }

    // For instructions with a result, whose words are the result type, the result id and then the
    // operands. Ones without a result, such as a store, go straight to m.Op. Nested calls run
    // first, so their instructions precede the one that uses them.
    uint32_t Op(uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> operands)
    {
        const uint32_t id = m.NewId();
        std::vector<uint32_t> words = {type, id};
        words.insert(words.end(), operands.begin(), operands.end());
        Raw(opcode, words);
        return id;
    }
    uint32_t Ext(uint32_t type, uint32_t instruction, std::initializer_list<uint32_t> operands)
    {
        const uint32_t id = m.NewId();
        std::vector<uint32_t> words = {type, id, m_GLSL, instruction};
        words.insert(words.end(), operands.begin(), operands.end());
        Raw(kOpExtInst, words);
        // Without this Finish would leave out the import that m_GLSL refers to.
        m_UsesGLSL = true;
        return id;
    }
    uint32_t Load(uint32_t type, uint32_t pointer) { return Op(kOpLoad, type, {pointer}); }
    void Store(uint32_t pointer, uint32_t value) { m.Op(kOpStore, {pointer, value}); }
    // The index is a literal number, not an id from Int. The result type is f, so the vector must
    // hold floats.
    uint32_t Component(uint32_t vector, uint32_t index) { return Op(kOpCompositeExtract, f, {vector, index}); }
    // A shuffle takes two vectors and numbers their components in a row. The same one is given
    // twice, and indices 0 to 2 stay within the first.
    uint32_t XYZ(uint32_t vector) { return Op(kOpVectorShuffle, v3, {vector, vector, 0, 1, 2}); }
    uint32_t XY(uint32_t vector) { return Op(kOpVectorShuffle, v2, {vector, vector, 0, 1}); }
    // vec4(v.xyz, w) of a vec3 or vec4.
    uint32_t Extend(uint32_t vector, uint32_t w)
    {
        return Op(kOpCompositeConstruct, v4, {Component(vector, 0), Component(vector, 1), Component(vector, 2), w});
    }
    // An implicit level of detail comes from derivatives, so this belongs in a fragment stage.
    uint32_t Texture(uint32_t sampler, uint32_t coordinates) { return Op(kOpImageSampleImplicitLod, v4, {sampler, coordinates}); }
    // The comparison of a shadow lookup: coordinates.xy sampled, against coordinates.z.
    uint32_t Compare(uint32_t sampler, uint32_t coordinates)
    {
        // Returns a single float. Coordinates (0.5, 0.25, 0.7) sample at (0.5, 0.25) with 0.7 as
        // the reference.
        return Op(kOpImageSampleDrefImplicitLod, f, {sampler, XY(coordinates), Component(coordinates, 2)});
    }

    std::vector<uint32_t> Finish()
    {
        m.SetSection(kSectionCode);
        m.Op(kOpReturn, {});
        m.Op(kOpFunctionEnd, {});
        // First in the module but written last, since the import, the interface and the modes
        // depend on what the body used. The order of the instructions below is the one SPIR-V
        // prescribes.
        m.SetSection(kSectionPreamble);
        m.Op(kOpCapability, {kCapabilityShader});
        if (m_UsesGLSL)
            m.OpWithString(kOpExtInstImport, {m_GLSL}, "GLSL.std.450");
        m.Op(kOpMemoryModel, {kAddressingLogical, kMemoryGLSL450});
        // "main", nul-terminated, then the interface.
        std::vector<uint32_t> entry = {m_Model, m_Main, 0x6E69616Du, 0u};
        entry.insert(entry.end(), m_Interface.begin(), m_Interface.end());
        m.OpWords(kOpEntryPoint, entry);
        if (m_Model == kModelFragment)
            m.Op(kOpExecutionMode, {m_Main, kModeOriginUpperLeft});
        if (m_ReplacesDepth)
            m.Op(kOpExecutionMode, {m_Main, kModeDepthReplacing});
        // Groups of 64 invocations along x: two groups dispatched in x give GlobalInvocationId x
        // values 0 to 127.
        if (m_Model == kModelGLCompute)
            m.Op(kOpExecutionMode, {m_Main, kModeLocalSize, 64, 1, 1});
        return m.Finish();
    }

private:
    // Runs write with another section selected, then always returns to the code section rather
    // than to the previous one. Sections therefore cannot nest: a call inside write that uses
    // Section itself would send the remaining instructions into the body.
    template<typename Function>
    void Section(uint32_t section, Function&& write)
    {
        m.SetSection(section);
        write();
        m.SetSection(kSectionCode);
    }
    void Raw(uint32_t opcode, const std::vector<uint32_t>& operands) { m.OpWords(opcode, operands); }
    // For types, whose result id comes first with no result type before it. Writes to the current
    // section, so the declarations must be selected beforehand.
    uint32_t Declare(uint32_t opcode, std::initializer_list<uint32_t> operands)
    {
        const uint32_t id = m.NewId();
        std::vector<uint32_t> words = {id};
        words.insert(words.end(), operands.begin(), operands.end());
        Raw(opcode, words);
        return id;
    }
    uint32_t Constant(uint32_t type, uint32_t bits)
    {
        const std::vector<uint32_t> key = {type, bits};
        auto found = m_Composites.find(key);
        if (found != m_Composites.end())
            return found->second;
        const uint32_t id = m.NewId();
        Section(kSectionDeclarations, [&] { m.Op(kOpConstant, {type, id, bits}); });
        m_Composites[key] = id;
        return id;
    }
    uint32_t Pointer(uint32_t storage, uint32_t type)
    {
        // Storage class in the upper half and type id in the lower: storage 2 with type 9 gives
        // 0x200000009.
        const uint64_t key = uint64_t(storage) << 32 | type;
        auto found = m_Pointers.find(key);
        if (found != m_Pointers.end())
            return found->second;
        const uint32_t id = m.NewId();
        Section(kSectionDeclarations, [&] { m.Op(kOpTypePointer, {id, storage, type}); });
        m_Pointers[key] = id;
        return id;
    }
    uint32_t Variable(uint32_t storage, uint32_t type)
    {
        // Fetched before Section is entered, because Pointer may switch sections itself.
        const uint32_t pointer = Pointer(storage, type);
        const uint32_t id = m.NewId();
        Section(kSectionDeclarations, [&] { m.Op(kOpVariable, {pointer, id, storage}); });
        return id;
    }
    uint32_t Interface(uint32_t storage, uint32_t type, uint32_t location)
    {
        const uint32_t variable = Variable(storage, type);
        Section(kSectionDecorations, [&] { m.Op(kOpDecorate, {variable, kDecorationLocation, location}); });
        m_Interface.push_back(variable);
        return variable;
    }
    void Bind(uint32_t variable, uint32_t binding)
    {
        Section(kSectionDecorations, [&] {
            m.Op(kOpDecorate, {variable, kDecorationDescriptorSet, 0});
            m.Op(kOpDecorate, {variable, kDecorationBinding, binding});
        });
    }
    SpirvModuleWriter m;
    uint32_t m_Model;
    uint32_t m_GLSL = 0;
    uint32_t m_RowsBottomUp = 0;
    uint32_t m_Main = 0;
    bool m_UsesGLSL = false;
    bool m_ReplacesDepth = false;
    uint32_t m_StorageBuffer = 0;
    std::set<uint32_t> m_Matrices;
    std::vector<uint32_t> m_Interface;
    // Scalar constants under {type, bits} and vectors under {v4, four component ids}.
    std::map<std::vector<uint32_t>, uint32_t> m_Composites;
    std::map<uint64_t, uint32_t> m_Pointers;
};
} // namespace fixture_spirv
